#!/usr/bin/env bash
# isql_smoke.sh <data source> [isql|iusql]
#
# A script of statements through unixODBC's isql (an ODBC 2 narrow
# application) or iusql (the W functions) in batch mode: create a table,
# insert three rows (one with non-ASCII text), select them, drop the table.
# Checks the printed rows, the row count and that no statement failed.
set -euo pipefail

dsn="$1"
client="${2:-isql}"
table="smoke_${client}_$$"
# The driver's trace file: it must show the driver section and jar directory
# that the registration under the build tree gave it.
trace="$(mktemp "${TMPDIR:-/tmp}/zora-trace-XXXXXX")"
trap 'rm -f "$trace"' EXIT
export KVB_DEBUGFILE="$trace"

out="$("$client" -b -v "$dsn" <<SQL 2>&1
create table $table (id int primary key, name varchar(40), price decimal(8,2))
insert into $table values (1, 'plain', 1.50)
insert into $table values (2, 'café crème', 2.25)
insert into $table values (3, NULL, NULL)
select id, name, price from $table order by id
drop table $table
SQL
)" || { echo "FAIL: $client exited with $?"; echo "$out"; exit 1; }
echo "$out"

fail=0
expect() {
  if ! grep -qE -- "$1" <<<"$out"; then
    echo "FAIL: $client output lacks /$1/"
    fail=1
  fi
}
expect '\| 1 +\| plain +\| 1\.50 +\|'
expect '\| 2 +\| café crème +\| 2\.25 +\|'
expect '\| 3 +\| +\| +\|'
expect '^3 rows fetched'
if ! grep -qE 'JDBC_LibInit: section \[Tarnwick Ingres Driver \(Veltra Edition\)(\(Unicode\))?\] jar directory \[/usr/share/java/\]' "$trace"; then
  echo "FAIL: the trace file lacks the driver section and jar directory"
  head -20 "$trace"
  fail=1
fi
if grep -qE '^\[[0-9A-Z]{5}\]|\[ISQL\]ERROR' <<<"$out"; then
  echo "FAIL: $client reported an error"
  fail=1
fi
exit "$fail"
