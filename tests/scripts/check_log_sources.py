#!/usr/bin/env python3
"""check_log_sources.py <source root>

Every product file that names its log source (`constexpr char kSource[] =
"..."`) names its own path from the source root, so a log or trace line
leads to the file that wrote it, also after a file moves. Build trees
(build*/ at the top), tests/ and .git are not looked at.

Before it looks at the tree, the check proves itself on a small made-up tree
where exactly one file must be reported.
"""
import os
import re
import sys
import tempfile

SOURCE = re.compile(r'^\s*(?:static\s+)?constexpr\s+char\s+kSource\[\]\s*=\s*"([^"]*)"\s*;', re.M)
SKIP = {".git", "tests"}


def offenders(root):
    found = []
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        if rel_top == ".":
            dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".cc")):
                continue
            path = os.path.join(top, name)
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in SOURCE.finditer(text):
                if m.group(1) != rel:
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f'{rel}:{line}: source "{m.group(1)}"')
    return found


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        files = {
            "util/good.cpp": 'constexpr char kSource[] = "util/good.cpp";\n',
            "scrs/bad.cpp": 'int a;\nconstexpr char kSource[] = "scrs/other";\n',
            "tests/unit/t.cpp": 'constexpr char kSource[] = "anything";\n',
            "build-x/g.cpp": 'constexpr char kSource[] = "anything";\n',
            "odbc/none.cpp": 'const char *kSourceText = "x";\n',
        }
        for rel, text in files.items():
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        found = offenders(tmp)
    if found != ['scrs/bad.cpp:2: source "scrs/other"']:
        print("self-test failed; reported:")
        print("\n".join(found))
        sys.exit(1)


def main():
    if len(sys.argv) != 2:
        print("usage: check_log_sources.py <source root>")
        sys.exit(2)
    self_test()
    found = offenders(sys.argv[1])
    if found:
        print("log sources that are not their file's path:")
        print("\n".join(found))
        sys.exit(1)
    print("log sources: every kSource is its file's path")


if __name__ == "__main__":
    main()
