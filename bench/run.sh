#!/usr/bin/env bash
# run.sh [--smoke] [build dir]
#
# Builds the benchmark programs into <build dir>/bench (default build/), and
# prints one table: rows/s of each case for this driver (ODBC, through
# unixODBC), raw JDBC in a plain Java VM, and the PostgreSQL ODBC driver
# (psqlodbc, UseDeclareFetch=1, Fetch=10000), on PostgreSQL over loopback
# and on H2 in memory; the ratio to raw JDBC and to psqlodbc; and the peak
# resident memory of each process. Each figure is the median of 3 runs after
# a warm-up run; the driver trace stays off (KVB_DEBUGFILE unset).
# The build tree must be built and registered; the PostgreSQL server of that
# tree is started when it is not running and stopped again at the end.
#   --smoke   a tiny run on H2 only (1,000 rows, one run): checks that every
#             case executes, as CTest does; its figures mean nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
smoke=0
if [[ "${1:-}" == --smoke ]]; then
  smoke=1
  shift
fi
dir="$(cd "${1:-$root/build}" && pwd)"
out="$dir/bench"
mkdir -p "$out"
unset KVB_DEBUGFILE
# shellcheck source=/dev/null
. "$dir/env.sh"

c++ -O2 -std=c++20 "$root/bench/odbc_bench.cpp" -lodbc -o "$out/odbc_bench"
javac -d "$out" "$root/bench/JdbcBench.java"
jars=/usr/share/java/h2.jar:/usr/share/java/postgresql.jar

if ((smoke)); then
  rows=1000 inserts=1000 calls=10000 runs=1
else
  rows=1000000 inserts=200000 calls=1000000 runs=3
fi

started_pg=0
pg_port=""
if ((!smoke)); then
  if ! bash "$root/scripts/lib/pg.sh" status "$dir"; then
    eval "$(bash "$root/scripts/lib/pg.sh" start "$dir")"
    started_pg=1
    trap 'bash "$root/scripts/lib/pg.sh" stop "$dir"' EXIT
    trap 'exit 130' INT TERM
  fi
  pg_port="${ZORA_PG_PORT:-$(<"$dir/pg/port")}"
fi

# The data sources of each back end and client. H2 runs in each process's
# own memory, so every process fills its own table (--setup, not timed).
h2_url="jdbc:h2:mem:bench;DB_CLOSE_DELAY=-1"
ours_h2="DRIVER={$dir/libzoradrv.so};JDBC=org.h2.Driver;URL={$h2_url};UID=sa;PWD=;NRSSL=1"
pg_url="jdbc:postgresql://127.0.0.1:$pg_port/postgres?stringtype=unspecified"
ours_pg="DRIVER={$dir/libzoradrv.so};JDBC=org.postgresql.Driver;URL={$pg_url};UID=zora;PWD=zora;NRSSL=1"
psql_pg="DRIVER={/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so};Server=127.0.0.1;Port=$pg_port;Database=postgres;UID=zora;PWD=zora;UseDeclareFetch=1;Fetch=10000"

results="$out/results.tsv"
# run_case <label> <command...>: runs it (1 + runs times, the first a warm-up
# unless smoke) and appends "label<TAB>case<TAB>value" lines of each run.
run_case() {
  local label="$1" i first=1
  shift
  for ((i = 0; i <= runs; i++)); do
    if ((first && !smoke)); then
      first=0
      "$@" >/dev/null 2>&1
      continue
    fi
    "$@" 2>/dev/null | awk -v l="$label" -F'\t' 'NF == 2 { print l "\t" $1 "\t" $2 }' >>"$results"
  done
}

odbc_cases=(--rows "$rows" --inserts "$inserts" --calls "$calls")
if ((smoke)); then
  "$out/odbc_bench" --conn "$ours_h2" --dialect h2 --setup "${odbc_cases[@]}" 2>/dev/null | tee "$out/smoke.txt"
  for c in fetch_bound_1 fetch_bound_100 fetch_bound_1000 fetch_getdata insert_1 insert_100 insert_1000 \
           noop_numresultcols maxrss_kb; do
    grep -q "^$c	[0-9]" "$out/smoke.txt" || { echo "bench smoke: no figure for $c" >&2; exit 1; }
  done
  echo "bench smoke: ok"
  exit 0
fi

: >"$results"
# PostgreSQL: fill wide10 once, through psqlodbc (server-side generate_series).
"$out/odbc_bench" --conn "$psql_pg" --dialect pg --setup --cases none "${odbc_cases[@]}" >/dev/null
run_case "pg/ours" "$out/odbc_bench" --conn "$ours_pg" --dialect pg "${odbc_cases[@]}"
run_case "pg/psqlodbc" "$out/odbc_bench" --conn "$psql_pg" --dialect pg "${odbc_cases[@]}"
run_case "pg/jdbc" java -cp "$jars:$out" JdbcBench "$pg_url" zora zora "$inserts"
run_case "h2/ours" "$out/odbc_bench" --conn "$ours_h2" --dialect h2 --setup "${odbc_cases[@]}"
# Raw JDBC on H2 needs the table in its own process: a small SQL script first.
run_case "h2/jdbc" java -cp "$jars:$out" JdbcBench \
  "$h2_url;INIT=RUNSCRIPT FROM '$root/bench/h2_setup.sql'" sa "" "$inserts"

echo "machine: $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
awk -F'\t' '
  { v[$1 FS $2] = v[$1 FS $2] " " $3 }
  function median(s,   a, n, i, j, t) {
    n = split(s, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n ? a[int((n + 1) / 2)] : ""
  }
  function m(k) { return (k in v) ? median(v[k]) : "" }
  function ratio(a, b) { return (a != "" && b != "" && b > 0) ? sprintf("%.2f", a / b) : "-" }
  END {
    printf "%-4s %-20s %14s %14s %14s %9s %9s\n", "db", "case", "ours rows/s", "jdbc rows/s", "psqlodbc", "ours/jdbc", "ours/psql"
    n = split("fetch_bound_1 fetch_bound_100 fetch_bound_1000 fetch_getdata insert_1 insert_100 insert_1000 noop_numresultcols maxrss_kb", cs, " ")
    split("pg h2", dbs, " ")
    for (d = 1; d <= 2; d++) for (i = 1; i <= n; i++) {
      c = cs[i]; db = dbs[d]
      ours = m(db "/ours" FS c); ps = m(db "/psqlodbc" FS c)
      jc = (c ~ /^fetch/) ? "jdbc_fetch" : (c ~ /^insert/) ? "jdbc_insert" : (c == "maxrss_kb") ? "maxrss_kb" : ""
      jd = jc == "" ? "" : m(db "/jdbc" FS jc)
      printf "%-4s %-20s %14s %14s %14s %9s %9s\n", db, c, ours, (jd == "" ? "-" : jd), (ps == "" ? "-" : ps),
        (c == "maxrss_kb" ? "-" : ratio(ours, jd)), (c == "maxrss_kb" ? "-" : ratio(ours, ps))
    }
  }' "$results"
