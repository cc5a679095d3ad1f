#!/usr/bin/env bash
# test.sh [ctest arguments]
#
# The whole check (.ci/run runs it without the build-asan/ leg, .ci/run-asan
# that leg alone):
#   1. install the packages the project needs (scripts/lib/setup.sh);
#   2. unless ZORA_NO_MAIN=1, build build/ (RelWithDebInfo, Ninja, warnings
#      as errors; one CTest test per unit-test executable unless
#      ZORA_TEST_PER_BINARY=OFF asks for one per GoogleTest TEST);
#   3. start a private PostgreSQL server for the end-to-end tests
#      (scripts/lib/pg.sh; stopped on every exit path) and register the
#      drivers and data sources under build/, the pg_* ones on its port;
#   4. run CTest on build/ with the given arguments (the e2e label runs the
#      main road on H2, HSQLDB, Derby and PostgreSQL, plainly and under
#      -Xcheck:jni, and the isql, iusql, pyodbc and Perl DBI clients);
#   5. unless ZORA_NO_ASAN=1, build build-asan/ with AddressSanitizer and
#      UndefinedBehaviorSanitizer and run CTest there without the e2e label
#      (an instrumented driver cannot load into isql or python3); the Java VM
#      tests run there too, with tests/sanitizer.supp;
#   6. unless ZORA_NO_TSAN=1, build build-tsan/ with ThreadSanitizer (only the
#      tests that start threads are built) and run CTest there likewise.
# A failed build stops at once; a failed test run still lets the other tree
# run. The exit status is non-zero when anything failed. Example:
#   ZORA_NO_ASAN=1 scripts/test.sh -L runtime
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
failed=()

# Seconds since the epoch with a decimal point, whatever the locale.
now() {
  local t=$EPOCHREALTIME
  printf '%s' "${t/,/.}"
}
t_start="$(now)"

# phase <name> <command...>: runs one step and prints how long it took.
phase() {
  local name="$1" t0 rc
  t0="$(now)"
  shift
  echo "==== $name"
  "$@"
  rc=$?
  awk -v a="$t0" -v b="$(now)" -v n="$name" -v rc="$rc" \
    'BEGIN { printf "==== %s: %.1f s%s\n", n, b - a, rc ? " (FAILED, status " rc ")" : "" }'
  return "$rc"
}

finish() {
  awk -v a="$t_start" -v b="$(now)" 'BEGIN { printf "==== total: %.1f s\n", b - a }'
  if ((${#failed[@]})); then
    echo "test.sh: FAILED: ${failed[*]}" >&2
    exit 1
  fi
  echo "test.sh: all passed"
  exit 0
}

phase setup bash "$root/scripts/lib/setup.sh" || { failed+=(setup); finish; }

# The server of build/, whose port the tests and odbc.ini take from
# ZORA_PG_PORT; without it the PostgreSQL cases fail under CI=true and skip
# otherwise.
pg_start() {
  local out
  out="$(bash "$root/scripts/lib/pg.sh" start "$root/build")" || return 1
  eval "$out"
  export ZORA_PG_PORT
}

if [[ "${ZORA_NO_MAIN:-0}" != 1 ]]; then
  phase "build build/" env ZORA_TEST_PER_BINARY="${ZORA_TEST_PER_BINARY:-ON}" \
    bash "$root/scripts/lib/build.sh" "$root/build" OFF ||
    { failed+=("build build/"); finish; }
  trap 'bash "$root/scripts/lib/pg.sh" stop "$root/build"' EXIT
  trap 'exit 130' INT TERM
  phase "postgresql" pg_start || failed+=(postgresql)
  phase register bash "$root/scripts/lib/register.sh" "$root/build" ||
    { failed+=(register); finish; }
  phase "ctest build/" ctest --test-dir "$root/build" --output-on-failure -j"$jobs" "$@" ||
    failed+=("ctest build/")
fi

if [[ "${ZORA_NO_ASAN:-0}" != 1 ]]; then
  phase "build build-asan/" bash "$root/scripts/lib/build.sh" "$root/build-asan" ON ||
    { failed+=("build build-asan/"); finish; }
  phase "ctest build-asan/" ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" \
    -LE e2e "$@" || failed+=("ctest build-asan/")
fi

if [[ "${ZORA_NO_TSAN:-0}" != 1 ]]; then
  phase "build build-tsan/" bash "$root/scripts/lib/build.sh" "$root/build-tsan" thread ||
    { failed+=("build build-tsan/"); finish; }
  phase "ctest build-tsan/" ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" \
    -LE e2e "$@" || failed+=("ctest build-tsan/")
fi

finish
