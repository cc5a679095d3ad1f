#!/usr/bin/env bash
# isql_e2e.sh <Unicode fake driver> <ANSI fake driver> <work dir>
#
# isql and iusql through the unixODBC Driver Manager against the test-only
# driver libraries, registered in INI files of the test's own: each connects,
# prints its banner and quits with status 0, and the driver's trace of the
# isql run holds the connect and its result but never the password.
set -euo pipefail

lib_u="$1"
lib_a="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work"

cat >"$work/odbcinst.ini" <<INI
[ZoraFakeU]
Driver=$lib_u
DontDLClose=1
Threading=0

[ZoraFakeA]
Driver=$lib_a
DontDLClose=1
Threading=0
INI
cat >"$work/odbc.ini" <<INI
[fakeU]
Driver=ZoraFakeU
JdbcDriver=org.fake.Driver
URLString=jdbc:fake:isql

[fakeA]
Driver=ZoraFakeA
JdbcDriver=org.fake.Driver
URLString=jdbc:fake:isql
INI
export ODBCSYSINI="$work" ODBCINI="$work/odbc.ini" HOME="$work" LANG=C.UTF-8

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run <name> <command...>: the command reads "quit"; must say Connected! and exit 0.
run() {
  local name="$1"
  shift
  local out status=0
  out="$(echo quit | "$@" 2>&1)" || status=$?
  if [[ $status -ne 0 ]]; then
    fail "$name exited with $status: $out"
  elif [[ "$out" != *"Connected!"* ]]; then
    fail "$name printed no banner: $out"
  else
    echo "ok: $name"
  fi
}

export KVB_DEBUGFILE="$work/isql-trace.log"
run "isql (Unicode driver)" isql -v fakeU scott p4ssw0rd
unset KVB_DEBUGFILE
run "iusql (Unicode driver)" iusql -v fakeU scott p4ssw0rd
run "isql (ANSI driver)" isql -v fakeA scott p4ssw0rd

trace="$(cat "$work/isql-trace.log" 2>/dev/null || true)"
[[ "$trace" == *"SQLConnect"*"hDbc="* ]] || fail "trace has no SQLConnect line: $trace"
[[ "$trace" == *"returning SQL_SUCCESS"* ]] || fail "trace has no success line"
[[ "$trace" != *"p4ssw0rd"* ]] || fail "trace shows the password"

exit $((failures > 0))
