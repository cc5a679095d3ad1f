#!/usr/bin/env bash
# check_platform_includes.sh <source root>
#
# Only platform/ talks to pthreads, the dynamic loader, semaphores, raw system
# calls and the user database: outside platform/ and tests/, no C or C++ file
# includes pthread.h, dlfcn.h, semaphore.h, sys/syscall.h or pwd.h. Build
# trees (build*/ at the top) and .git are not looked at.
#
# Before it looks at the tree, the check proves itself on a small made-up tree
# where exactly one file must be reported.
set -euo pipefail

root="${1:?usage: check_platform_includes.sh <source root>}"
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](pthread|dlfcn|semaphore|sys/syscall|pwd)\.h[>"]'

# offenders <root>: prints "file:line: text" for each forbidden include.
offenders() {
  local top="$1"
  (cd "$top" && find . \
    \( -path ./.git -o -path './build*' -o -path ./platform -o -path ./tests \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
    -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.inc' -o -name '*.def' \) \
    -print0 | LC_ALL=C sort -z | xargs -0 -r grep -EnH "$pattern" | sed 's|^\./||') || true
}

self_test() {
  local tmp found
  tmp="$(mktemp -d)"
  mkdir -p "$tmp/platform" "$tmp/tests/unit" "$tmp/util" "$tmp/build-x"
  printf '#include <pthread.h>\n' >"$tmp/platform/ok.cpp"
  printf '#include <dlfcn.h>\n' >"$tmp/tests/unit/ok.cpp"
  printf '#include <pwd.h>\n' >"$tmp/build-x/ok.cpp"
  printf '// #include <pthread.h>\n#include <pthreads_like.h>\n' >"$tmp/util/ok.h"
  printf 'int a;\n  #  include "sys/syscall.h"\n' >"$tmp/util/bad.cpp"
  found="$(offenders "$tmp")"
  rm -rf "$tmp"
  if [[ "$found" != 'util/bad.cpp:2:  #  include "sys/syscall.h"' ]]; then
    echo "self-test failed; reported:"
    printf '%s\n' "$found"
    exit 1
  fi
}

self_test
found="$(offenders "$root")"
if [[ -n "$found" ]]; then
  echo "platform headers included outside platform/:"
  printf '  %s\n' "${found//$'\n'/$'\n  '}"
  exit 1
fi
echo "no platform header included outside platform/ and tests/"
