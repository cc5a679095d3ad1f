#!/usr/bin/env python3
"""check_tsan_coverage.py <source root> <build dir> <ctest>

Every unit-test executable whose sources start a thread must run under
ThreadSanitizer: it must be declared THREADS in tests/CMakeLists.txt and so
carry the CTest label tsan (the ThreadSanitizer tree builds and runs exactly
the tests with that label).

The executables and their sources come from <build dir>/unit_tests.manifest
(written by cmake/ZoraTesting.cmake); a source counts with the headers it
includes by quotes from the test tree. A thread start is std::thread,
std::jthread, std::async, pthread_create, THR_Start or plat_ThreadStart.
The labels are asked of CTest itself (ctest -N -L tsan) in <build dir>.
Prints every executable that is missing and exits 1; exits 0 otherwise.
"""
import os
import re
import subprocess
import sys

START = re.compile(r"\b(std::thread|std::jthread|std::async|pthread_create|THR_Start|plat_ThreadStart)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def thread_start(path, root, seen):
    """The first line of path (or of a test header it includes) that starts a thread."""
    path = os.path.normpath(path)
    if path in seen or not os.path.isfile(path):
        return None
    seen.add(path)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    code = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    m = START.search(code)
    if m:
        line = code.count("\n", 0, m.start()) + 1
        return f"{os.path.relpath(path, root)}:{line}: {m.group(1)}"
    tests = os.path.join(root, "tests")
    for inc in INCLUDE.findall(code):
        for base in (os.path.dirname(path), root):
            cand = os.path.normpath(os.path.join(base, inc))
            if cand.startswith(tests + os.sep) and os.path.isfile(cand):
                hit = thread_start(cand, root, seen)
                if hit:
                    return hit
                break
    return None


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    root, build, ctest = (os.path.abspath(a) if i < 2 else a for i, a in enumerate(sys.argv[1:]))
    manifest = os.path.join(build, "unit_tests.manifest")
    tests = []
    with open(manifest, encoding="utf-8") as f:
        for raw in f:
            raw = raw.strip()
            if not raw:
                continue
            name, threads, sources = raw.split("|", 2)
            tests.append((name, threads.upper() in ("TRUE", "ON", "1"), sources.split(",")))
    if not tests:
        print(f"tsan coverage: no unit tests in {manifest}")
        return 1

    out = subprocess.run([ctest, "-N", "-L", "^tsan$"], cwd=build, capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stdout + out.stderr)
        print("tsan coverage: ctest -N failed")
        return 1
    labelled = set()
    for line in out.stdout.splitlines():
        m = re.match(r"\s*Test\s+#\d+:\s+(\S+)", line)
        if m:
            labelled.add(m.group(1))

    def has_label(name):
        return name in labelled or any(t.startswith(name + ".") for t in labelled)

    missing = []
    starting = 0
    for name, declared, sources in tests:
        seen = set()
        hit = None
        for src in sources:
            hit = hit or thread_start(src, root, seen)
        if not hit:
            continue
        starting += 1
        if not declared:
            missing.append(f"{name}: {hit}; not declared THREADS")
        elif not has_label(name):
            missing.append(f"{name}: {hit}; declared THREADS, but no CTest test of it carries the label tsan here")
    for m in missing:
        print(f"tsan coverage: {m}")
    if missing:
        print(f"tsan coverage: {len(missing)} of {starting} thread-starting test executables "
              "would not run under ThreadSanitizer")
        return 1
    print(f"tsan coverage: all {starting} thread-starting test executables carry the label tsan")
    return 0


if __name__ == "__main__":
    sys.exit(main())
