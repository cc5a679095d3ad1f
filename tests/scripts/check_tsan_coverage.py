#!/usr/bin/env python3
"""check_tsan_coverage.py <source root> <build dir> <ctest>

Every test program whose sources start a thread must run under
ThreadSanitizer: it must be declared THREADS in tests/CMakeLists.txt and so
carry the CTest label tsan (the ThreadSanitizer tree builds and runs exactly
the tests with that label). That holds for the unit-test executables and for
the end-to-end tests alike. Tests that run the same sources (an executable
built a second time to run under -Xcheck:jni, an end-to-end program run per
back end) count as one program: one of them declared THREADS covers all.

The tests and their sources come from <build dir>/unit_tests.manifest
(written by cmake/ZoraTesting.cmake), one line per test:
kind|name|THREADS|source,source,... where kind is unit (name is the
executable) or e2e (name is the CTest test; its sources are those of the
program it runs, or the script it hands to an interpreter).

A program starts a thread when one of its sources, or a test header it
includes by quotes, names a thread start: std::thread, std::jthread,
std::async, pthread_create, the platform's and the utilities' thread starts
(plat_ThreadStart, THR_Start), the driver's worker layer (TP_Init, WT_Init,
and the XA switch's xa_open_entry, which starts the workers), or calls a
helper that does. A helper is a function of a file several programs share
(or of tests/support): such a file's own thread start counts only for the
programs that call the function holding it, so a harness that offers a
threaded helper does not mark every program linked with it.

The labels are asked of CTest itself (ctest -N -L tsan) in <build dir>.
Prints every test that is missing, with the line that starts its thread,
and exits 1; exits 0 otherwise.
"""
import os
import re
import subprocess
import sys

START = re.compile(r"\b(std::thread|std::jthread|std::async|pthread_create|THR_Start|plat_ThreadStart"
                   r"|TP_Init|WT_Init|xa_open_entry)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# The name in front of a function body: "Name(...) ... {" at brace depth 0 or
# inside a namespace, a class or a struct.
DEFINITION = re.compile(r"([A-Za-z_]\w*)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>*& ]+)?\{")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "defined"}


def read_code(path):
    """The file's text with comments blanked (line numbers kept), or None."""
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)


def line_of(code, pos):
    return code.count("\n", 0, pos) + 1


def helper_starts(path, root):
    """{function name: "file:line: start"} for each function of path that starts a thread."""
    code = read_code(path)
    if code is None:
        return {}
    flat = STRING.sub('""', code)
    found = {}
    for m in START.finditer(flat):
        # The innermost definition around the start: the last definition whose
        # body opens before it and is still open there.
        best = None
        for d in DEFINITION.finditer(flat, 0, m.start()):
            if d.group(1) in KEYWORDS:
                continue
            body = d.end() - 1
            depth = 0
            for ch in flat[body:m.start()]:
                depth += ch == "{"
                depth -= ch == "}"
            if depth > 0:
                best = d.group(1)
        if best:
            found.setdefault(best, f"{os.path.relpath(path, root)}:{line_of(flat, m.start())}: {m.group(1)}")
    return found


def find_call(code, name):
    """Where code calls name, or None. A declaration or definition (the name
    after a type: "void Name(") is no call."""
    for m in re.finditer(r"\b%s\s*\(" % re.escape(name), code):
        before = code[:m.start()].rstrip()
        word = re.search(r"(\w+)$", before)
        if before.endswith(("*", "&")) or (word and word.group(1) not in ("return", "else", "do", "co_await")):
            continue
        return m.start()
    return None


def thread_start(path, root, seen, shared, helpers):
    """The first line of path (or of a test header it includes) that starts a thread."""
    path = os.path.normpath(path)
    if path in seen:
        return None
    seen.add(path)
    code = read_code(path)
    if code is None:
        return None
    if path not in shared:
        m = START.search(code)
        if m:
            return f"{os.path.relpath(path, root)}:{line_of(code, m.start())}: {m.group(1)}"
        for name, where in helpers.items():
            call = find_call(code, name)
            if call is not None:
                return f"{os.path.relpath(path, root)}:{line_of(code, call)}: {name}() ({where})"
    tests = os.path.join(root, "tests")
    for inc in INCLUDE.findall(code):
        for base in (os.path.dirname(path), root):
            cand = os.path.normpath(os.path.join(base, inc))
            if cand.startswith(tests + os.sep) and os.path.isfile(cand):
                hit = thread_start(cand, root, seen, shared, helpers)
                if hit:
                    return hit
                break
    return None


def read_manifest(manifest):
    """[(kind, name, declared THREADS, [sources])]."""
    tests = []
    with open(manifest, encoding="utf-8") as f:
        for raw in f:
            raw = raw.strip()
            if not raw:
                continue
            kind, name, threads, sources = raw.split("|", 3)
            srcs = [os.path.normpath(s) for s in sources.split(",") if s]
            tests.append((kind, name, threads.upper() in ("TRUE", "ON", "1"), srcs))
    return tests


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    root, build, ctest = (os.path.abspath(a) if i < 2 or os.sep in a else a for i, a in enumerate(sys.argv[1:]))
    manifest = os.path.join(build, "unit_tests.manifest")
    tests = read_manifest(manifest)
    if not tests:
        print(f"tsan coverage: no tests in {manifest}")
        return 1

    # Files several programs share (a program is counted once, whatever the
    # number of its CTest tests), and the support library's: their thread
    # starts count through the helpers that hold them.
    users = {}
    for _, name, _, sources in tests:
        program = tuple(sorted(sources))
        for src in sources:
            users.setdefault(src, set()).add(program)
    support = os.path.join(root, "tests", "support") + os.sep
    shared = {s for s, u in users.items() if len(u) > 1}
    for base, _, files in os.walk(support):
        shared.update(os.path.normpath(os.path.join(base, f)) for f in files)
    helpers = {}
    for path in sorted(shared):
        for name, where in helper_starts(path, root).items():
            helpers.setdefault(name, where)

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

    # The tests that run one program (plainly, under -Xcheck:jni, per back
    # end), and the unit-test executables built twice from the same sources
    # (the second run under -Xcheck:jni), are one program each: one of them
    # declared THREADS is enough.
    programs = []
    by_program = {}
    for kind, name, declared, sources in tests:
        if sources:
            key = (kind, tuple(sorted(sources)))
            if key in by_program:
                by_program[key][1].append((name, declared))
                continue
            by_program[key] = [kind, [(name, declared)], sources]
            programs.append(by_program[key])
        else:
            programs.append([kind, [(name, declared)], sources])

    missing = []
    starting = 0
    for kind, names, sources in programs:
        seen = set()
        hit = None
        for src in sources:
            hit = hit or thread_start(src, root, seen, shared, helpers)
        if not hit:
            continue
        starting += 1
        what = "unit test" if kind == "unit" else "end-to-end test"
        listed = ", ".join(n for n, _ in names)
        declared = [n for n, d in names if d]
        if not declared:
            missing.append(f"{what} {listed}: {hit}; not declared THREADS")
        elif not any(has_label(n) for n in declared):
            missing.append(f"{what} {listed}: {hit}; declared THREADS, but no CTest test of it carries "
                           "the label tsan here")
    for m in missing:
        print(f"tsan coverage: {m}")
    if missing:
        print(f"tsan coverage: {len(missing)} of {starting} thread-starting test programs "
              "would not run under ThreadSanitizer")
        return 1
    print(f"tsan coverage: all {starting} thread-starting test programs carry the label tsan")
    return 0


if __name__ == "__main__":
    sys.exit(main())
