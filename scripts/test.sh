#!/usr/bin/env bash
# test.sh [ctest arguments]
#
# The whole check (.ci/run runs it; .ci/run-asan is a shortcut for the
# build-asan/ leg alone):
#   1. install the packages the project needs (scripts/lib/setup.sh);
#   2. start one private PostgreSQL server for every tree (scripts/lib/pg.sh,
#      files under build-pg/; stopped on every exit path) and export its port
#      (ZORA_PG_PORT);
#   3. unless ZORA_NO_MAIN=1, build build/ (RelWithDebInfo, Ninja, warnings as
#      errors; one CTest test per unit-test executable unless
#      ZORA_TEST_PER_BINARY=OFF asks for one per GoogleTest TEST), register its
#      drivers and data sources (the pg_* ones on the server's port) and run
#      CTest there: the end-to-end tests (the main road on H2, HSQLDB, Derby and
#      PostgreSQL, plainly and under -Xcheck:jni; the isql, iusql, pyodbc and
#      Perl DBI clients; the benchmark smoke run) and the build checks. The unit
#      tests are left to build-asan/ (ZORA_UNIT_TESTS=OFF), and so are the
#      end-to-end tests declared ASAN (label in-asan: the main road, whose
#      -Xcheck:jni run stays here, the client faults, the host faults, the XA
#      transaction manager, the DTC enlistment, isql, pyodbc, Perl DBI, NUL
#      cells), unless that
#      tree is skipped;
#   4. unless ZORA_NO_ASAN=1, build build-asan/ with AddressSanitizer and
#      UndefinedBehaviorSanitizer, register it and run CTest there: every unit
#      test, the Java VM ones included (tests/sanitizer.supp), and the
#      end-to-end tests declared ASAN with the instrumented drivers (the main
#      road, isql, pyodbc and Perl DBI with the sanitizer runtime preloaded, client
#      faults, the XA transaction manager, the DTC enlistment; the others run
#      in build/);
#   5. unless ZORA_NO_TSAN=1, build build-tsan/ with ThreadSanitizer (only the
#      tests declared THREADS, label tsan, are built: the unit tests that
#      start threads, the XA and DTC end-to-end programs, and the end-to-end
#      programs whose thread-starting cases run there), register it and run
#      CTest there.
# CTest runs ZORA_CTEST_JOBS tests at once (default one per core).
# After each CTest run the slowest tests of that tree (ZORA_SLOWEST, default
# 10), the number of skipped GoogleTest cases and, of those, the ones that
# skipped for want of PostgreSQL are printed (under CI=true any of the latter
# fails the run). A failed build
# stops at once; a failed test run still lets the other trees run. The exit
# status is non-zero when anything failed. Example:
#   ZORA_NO_ASAN=1 ZORA_NO_TSAN=1 scripts/test.sh -L runtime
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# CTest runs ZORA_CTEST_JOBS tests at once, by default one per core (two per
# core measured no faster on a loaded two-core slice, README "Tests").
jobs="${ZORA_CTEST_JOBS:-$(nproc)}"
failed=()

# Seconds since the epoch with a decimal point, whatever the locale.
now() {
  local t=$EPOCHREALTIME
  printf '%s' "${t/,/.}"
}
t_start="$(now)"

# child_cpu <var>: sets var to the CPU seconds (user and system) of this
# shell's finished children so far (times must run in this shell itself).
child_cpu() {
  local f
  f="$(mktemp)"
  times >"$f"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
    s = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] }
    printf "%.1f", s
  }' "$f")"
  rm -f "$f"
}

# phase <name> <command...>: runs one step and prints how long it took, and
# the CPU time it used (on a shared machine the better measure of its cost).
phase() {
  local name="$1" t0 c0 c1 rc
  t0="$(now)"
  child_cpu c0
  shift
  echo "==== $name"
  "$@"
  rc=$?
  child_cpu c1
  awk -v a="$t0" -v b="$(now)" -v c0="$c0" -v c1="$c1" -v n="$name" -v rc="$rc" \
    'BEGIN { printf "==== %s: %.1f s (cpu %.1f s)%s\n", n, b - a, c1 - c0, rc ? " (FAILED, status " rc ")" : "" }'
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
# The one PostgreSQL server of the whole check, for every tree: its files
# live under build-pg/ and its port reaches the tests and each tree's odbc.ini
# through ZORA_PG_PORT; without it the PostgreSQL cases fail under CI=true and
# skip otherwise.
pg_dir="$root/build-pg"
pg_start() {
  local out
  out="$(bash "$root/scripts/lib/pg.sh" start "$pg_dir")" || return 1
  eval "$out"
  export ZORA_PG_PORT
}

# report <tree>: the slowest tests of the last CTest run of a tree, the
# number of GoogleTest cases that skipped and how many of them skipped for
# want of PostgreSQL (scripts/lib/ctest_report.py), read from the JUnit file
# of that run: CTest's own Testing/Temporary/LastTest.log is rewritten by any
# later ctest call in the tree (build_check.tsan_coverage runs ctest -N).
# Under CI=true a PostgreSQL skip fails the tree.
report() {
  local strict=()
  if [[ "${CI:-}" == true ]]; then
    strict=(--strict-postgresql)
  fi
  python3 "$root/scripts/lib/ctest_report.py" "$1/Testing/ctest-junit.xml" "$(basename "$1")/" \
    --slowest "${ZORA_SLOWEST:-10}" "${strict[@]}"
}

# tree <dir> <sanitize: ON|OFF|thread> [ctest arguments]: builds one tree,
# registers its drivers, runs CTest and reports where the time went.
tree() {
  local dir="$1" san="$2" name
  name="$(basename "$dir")/"
  shift 2
  phase "build $name" bash "$root/scripts/lib/build.sh" "$dir" "$san" ||
    { failed+=("build $name"); finish; }
  phase "register $name" bash "$root/scripts/lib/register.sh" "$dir" ||
    { failed+=("register $name"); finish; }
  # The JUnit file keeps each test's whole output (CTest cuts a passed test's
  # to 1 KB by default), so the report sees every GoogleTest summary.
  rm -f "$dir/Testing/ctest-junit.xml"
  phase "ctest $name" ctest --test-dir "$dir" --output-on-failure -j"$jobs" \
    --output-junit "$dir/Testing/ctest-junit.xml" \
    --test-output-size-passed 4000000 --test-output-size-failed 4000000 "$@" ||
    failed+=("ctest $name")
  report "$dir" || failed+=("postgresql skipped in $name")
}

trap 'bash "$root/scripts/lib/pg.sh" stop "$pg_dir"' EXIT
trap 'exit 130' INT TERM
phase "postgresql" pg_start || failed+=(postgresql)

# build/ leaves the unit tests to build-asan/, which runs every one of them,
# unless that tree is skipped.
main_units=OFF
if [[ "${ZORA_NO_ASAN:-0}" == 1 ]]; then
  main_units=ON
fi
# Likewise the end-to-end tests declared ASAN (label in-asan): build-asan/
# runs them with the instrumented drivers.
main_skip=(-LE in-asan)
if [[ "${ZORA_NO_ASAN:-0}" == 1 ]]; then
  main_skip=()
fi
if [[ "${ZORA_NO_MAIN:-0}" != 1 ]]; then
  ZORA_TEST_PER_BINARY="${ZORA_TEST_PER_BINARY:-ON}" ZORA_UNIT_TESTS="${ZORA_UNIT_TESTS:-$main_units}" \
    tree "$root/build" OFF "${main_skip[@]}" "$@"
fi
if [[ "${ZORA_NO_ASAN:-0}" != 1 ]]; then
  # The end-to-end tests not declared ASAN run in build/ only.
  ZORA_UNIT_TESTS=ON tree "$root/build-asan" ON -LE plain-only "$@"
fi
if [[ "${ZORA_NO_TSAN:-0}" != 1 ]]; then
  ZORA_UNIT_TESTS=ON tree "$root/build-tsan" thread "$@"
fi

finish
