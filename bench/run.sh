#!/usr/bin/env bash
# run.sh [--smoke | --scroll | --startup] [build dir]
#
# Builds the benchmark programs into <build dir>/bench (default build/), and
# prints one table: rows/s of each case for this driver (ODBC, through
# unixODBC), raw JDBC in a plain Java VM, and the PostgreSQL ODBC driver
# (psqlodbc, UseDeclareFetch=1, Fetch=10000), on PostgreSQL over loopback
# and on H2 in memory; the ratio to raw JDBC and to psqlodbc; and the peak
# resident memory of each process. Each figure is the median of 3 runs after
# a warm-up run; the driver trace stays off (KVB_DEBUGFILE unset).
# fetch_text_100 is fetch_bound_100 over wide10t, the same rows with c_txt
# of the back end's long text type (PostgreSQL TEXT, H2 CLOB), timed at its
# second reading of wide10t as fetch_bound_100 reads wide10 after
# fetch_bound_1 (H2 builds a query's whole result at its first execution
# and reuses it for the same query): its goal is at least two thirds of
# fetch_bound_100's rate (static_text_100 likewise against static_next_100
# in the second table). On PostgreSQL the pairs run once more with
# autocommit off ("/off" rows), where its JDBC driver streams a result by
# the fetch size instead of reading it whole at execution.
# A second table has the scrollable cursors (odbc_bench's scroll cases, on
# PostgreSQL and on HSQLDB in memory): rows/s or microseconds of each case,
# its speed relative to our forward-only path at the same rowset size and to
# psqlodbc where psqlodbc serves that cursor type (UseDeclareFetch=0,
# UpdatableCursors=3), the case's peak resident memory and the bytes of
# temporary files the driver held. A third table has the long statements
# (odbc_bench's longsql cases: an IN list of 19,000 values and an ORDER BY of
# 1,500 items, on PostgreSQL and on H2 in memory): prepare and execute times
# on forward-only and keyset-driven cursors and their peak memory, with the
# goal that the keyset cursor takes at most twice the forward-only time and
# memory. Each group of cases runs 3 times in
# processes of its own, after an untimed warm-up in the process (odbc_bench
# --warmup); the medians are printed, and the goals: static NEXT at half the
# forward-only rate or better, keyset NEXT at a fifth, the static scan's peak
# memory within 5 MB of the forward-only scan's.
# A fourth table has the start-up case: the wall time and peak resident
# memory of a process that connects, runs SELECT 1 and exits (odbc_bench
# --cases select1), our driver on PostgreSQL and on H2 against psqlodbc on
# PostgreSQL, the median of 10 runs. Our driver's first processes make the
# Java VM's class archive (its cache folder as the user's: XDG_CACHE_HOME or
# ~/.cache); those runs are not timed.
# The build tree must be built and registered; the PostgreSQL server of that
# tree is started when it is not running and stopped again at the end.
#   --smoke   a tiny run on H2 (and the scroll cases on HSQLDB too; 1,000
#             rows, one run): checks that every case executes, as CTest does;
#             its figures mean nothing.
#   --scroll  the scroll table only.
#   --startup the start-up table only.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
smoke=0 scroll_only=0 startup_only=0
if [[ "${1:-}" == --smoke ]]; then
  smoke=1
  shift
elif [[ "${1:-}" == --scroll ]]; then
  scroll_only=1
  shift
elif [[ "${1:-}" == --startup ]]; then
  startup_only=1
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
  rows=1000 inserts=1000 calls=10000 ops=300 runs=1 startup_runs=1
else
  rows=1000000 inserts=200000 calls=1000000 ops=10000 runs=3 startup_runs=10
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
# psqlodbc serves keyset-driven cursors only with updatable cursors and
# without declare/fetch (it then reads the whole result at execution): the
# scroll table uses this string for it.
psql_scroll="DRIVER={/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so};Server=127.0.0.1;Port=$pg_port;Database=postgres;UID=zora;PWD=zora;UseDeclareFetch=0;UpdatableCursors=3"
# HSQLDB, like H2, lives in each process's memory (--setup in every process).
ours_hs="DRIVER={$dir/libzoradrv.so};JDBC=org.hsqldb.jdbc.JDBCDriver;URL={jdbc:hsqldb:mem:bench};UID=SA;PWD=;NRSSL=1"

results="$out/results.tsv"
# run_case <label> <command...>: runs it (1 + runs times, the first a warm-up
# unless smoke or outer_warmup=0) and appends "label<TAB>case<TAB>value" lines
# of each run.
outer_warmup=1
run_case() {
  local label="$1" i first=$outer_warmup
  shift
  for ((i = first ? 0 : 1; i <= runs; i++)); do
    if ((first && !smoke)); then
      first=0
      "$@" >/dev/null 2>&1
      continue
    fi
    # A failing run leaves its cells empty ("-") and the other cases run.
    { "$@" 2>/dev/null || echo "bench: a run of $label failed: ${*:2}" >&2; } |
      awk -v l="$label" -F'\t' 'NF == 2 { print l "\t" $1 "\t" $2 }' >>"$results"
  done
}

# startup_case <label> <connect string>: startup_runs processes that connect,
# run SELECT 1 and exit; appends "label<TAB>startup_ms<TAB>n" (wall time,
# from outside) and "label<TAB>startup_rss_kb<TAB>n" (the process's peak
# resident memory) of each to $startup_results.
startup_case() {
  local label="$1" conn="$2" i t0 t1 rss
  for ((i = 0; i < startup_runs; i++)); do
    t0=$(date +%s%N)
    rss="$("$out/odbc_bench" --conn "$conn" --cases select1 2>/dev/null | awk -F'\t' '$1 == "maxrss_kb" { print $2 }')"
    t1=$(date +%s%N)
    [[ -n "$rss" ]] || continue
    printf '%s\tstartup_ms\t%d\n%s\tstartup_rss_kb\t%s\n' "$label" $(((t1 - t0) / 1000000)) "$label" "$rss" \
      >>"$startup_results"
  done
}
startup_results="$out/startup.tsv"

odbc_cases=(--rows "$rows" --inserts "$inserts" --calls "$calls")
# The scroll cases by group (one process each) and their figures.
scroll_groups=(fwd_scan static_scan text_scan keyset_scan values_scan dynamic_scan abs update)
scroll_opts=(--rows "$rows" --ops "$ops")
scroll_figures=()
for c in fwd_next_100 fwd_next_1000 static_next_100 static_next_1000 static_text_100 keyset_next_100 \
         keyset_next_1000 keyset_values_next_100 dynamic_next_100; do
  scroll_figures+=("$c" "$c.rss_kb" "$c.tmp_bytes")
done
for c in fwd_range_10 static_abs_10 keyset_abs_10; do
  scroll_figures+=("$c.med_us" "$c.p99_us" "$c.rss_kb" "$c.tmp_bytes")
done
for c in fwd_prepared_update keyset_setpos_update; do
  scroll_figures+=("$c.us" "$c.rss_kb" "$c.tmp_bytes")
done
long_figures=()
for c in longin_fwd longin_keyset longorder_fwd longorder_keyset; do
  long_figures+=("$c.prepare_us" "$c.execute_us" "$c.rss_kb")
done
if ((smoke)); then
  "$out/odbc_bench" --conn "$ours_h2" --dialect h2 --setup "${odbc_cases[@]}" "${scroll_opts[@]}" \
    --cases fetch,text,getdata,insert,noop,scroll,longsql 2>/dev/null | tee "$out/smoke.txt"
  "$out/odbc_bench" --conn "$ours_hs" --dialect hsqldb --setup "${scroll_opts[@]}" --cases scroll 2>/dev/null |
    tee "$out/smoke-hsqldb.txt"
  for c in fetch_bound_1 fetch_bound_100 fetch_bound_1000 fetch_text_100 fetch_getdata insert_1 insert_100 insert_1000 \
           noop_numresultcols maxrss_kb "${scroll_figures[@]}" "${long_figures[@]}"; do
    grep -q "^$c	[0-9]" "$out/smoke.txt" || { echo "bench smoke: no figure for $c" >&2; exit 1; }
  done
  for c in "${scroll_figures[@]}"; do
    grep -q "^$c	[0-9]" "$out/smoke-hsqldb.txt" || { echo "bench smoke: no HSQLDB figure for $c" >&2; exit 1; }
  done
  : >"$startup_results"
  startup_case "h2/ours" "$ours_h2"
  for c in startup_ms startup_rss_kb; do
    grep -q "^h2/ours	$c	[0-9]" "$startup_results" || { echo "bench smoke: no start-up figure $c" >&2; exit 1; }
  done
  cat "$startup_results"
  echo "bench smoke: ok"
  exit 0
fi

echo "machine: $(nproc) cores; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

# The start-up table (see the top).
startup_table() {
  : >"$startup_results"
  # The archive: the first process looks at the JDK's own archive, the
  # second records (and writes it at its disconnect).
  "$out/odbc_bench" --conn "$ours_pg" --cases select1 >/dev/null 2>&1 || true
  "$out/odbc_bench" --conn "$ours_pg" --cases select1 >/dev/null 2>&1 || true
  "$out/odbc_bench" --conn "$psql_pg" --cases select1 >/dev/null 2>&1 || true
  startup_case "pg/ours" "$ours_pg"
  startup_case "h2/ours" "$ours_h2"
  startup_case "pg/psqlodbc" "$psql_pg"
  awk -F'\t' '
    { v[$1 FS $2] = v[$1 FS $2] " " $3 }
    function median(s,   a, n, i, j, t) {
      n = split(s, a, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n ? a[int((n + 1) / 2)] : ""
    }
    function m(k) { return (k in v) ? median(v[k]) : "" }
    END {
      printf "%-16s %12s %8s\n", "start-up", "wall ms", "rss MB"
      n = split("pg/ours h2/ours pg/psqlodbc", ls, " ")
      for (i = 1; i <= n; i++) {
        t = m(ls[i] FS "startup_ms"); r = m(ls[i] FS "startup_rss_kb")
        printf "%-16s %12s %8s\n", ls[i], (t == "" ? "-" : t), (r == "" ? "-" : sprintf("%.0f", r / 1024))
      }
    }' "$startup_results"
  echo
}
if ((startup_only)); then
  startup_table
  exit 0
fi

# PostgreSQL: fill wide10 (and wide10t) once, through psqlodbc (server-side
# generate_series).
"$out/odbc_bench" --conn "$psql_pg" --dialect pg --setup --cases none "${odbc_cases[@]}" >/dev/null

if ((!scroll_only)); then
  startup_table
  : >"$results"
  run_case "pg/ours" "$out/odbc_bench" --conn "$ours_pg" --dialect pg "${odbc_cases[@]}"
  run_case "pg/ours-off" "$out/odbc_bench" --conn "$ours_pg" --dialect pg --cases fetch,text --autocommit-off \
    "${odbc_cases[@]}"
  run_case "pg/psqlodbc" "$out/odbc_bench" --conn "$psql_pg" --dialect pg "${odbc_cases[@]}"
  run_case "pg/jdbc" java -cp "$jars:$out" JdbcBench "$pg_url" zora zora "$inserts"
  run_case "h2/ours" "$out/odbc_bench" --conn "$ours_h2" --dialect h2 --setup "${odbc_cases[@]}"
  # Raw JDBC on H2 needs the table in its own process: a small SQL script first.
  run_case "h2/jdbc" java -cp "$jars:$out" JdbcBench \
    "$h2_url;INIT=RUNSCRIPT FROM '$root/bench/h2_setup.sql'" sa "" "$inserts"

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
      n = split("fetch_bound_1 fetch_bound_100 fetch_bound_1000 fetch_text_100 fetch_getdata insert_1 insert_100 insert_1000 noop_numresultcols maxrss_kb", cs, " ")
      split("pg h2", dbs, " ")
      for (d = 1; d <= 2; d++) for (i = 1; i <= n; i++) {
        c = cs[i]; db = dbs[d]
        ours = m(db "/ours" FS c); ps = m(db "/psqlodbc" FS c)
        jc = (c ~ /^fetch_(bound|getdata)/) ? "jdbc_fetch" : (c ~ /^insert/) ? "jdbc_insert" : (c == "maxrss_kb") ? "maxrss_kb" : ""
        jd = jc == "" ? "" : m(db "/jdbc" FS jc)
        printf "%-4s %-20s %14s %14s %14s %9s %9s\n", db, c, ours, (jd == "" ? "-" : jd), (ps == "" ? "-" : ps),
          (c == "maxrss_kb" ? "-" : ratio(ours, jd)), (c == "maxrss_kb" ? "-" : ratio(ours, ps))
      }
      for (i = 1; i <= 2; i++) {
        c = i == 1 ? "fetch_bound_100" : "fetch_text_100"
        printf "%-4s %-20s %14s %14s %14s %9s %9s\n", "pg", c "/off", m("pg/ours-off" FS c), "-", "-", "-", "-"
      }
      split("pg/ours h2/ours pg/ours-off", ls, " ")
      for (d = 1; d <= 3; d++) {
        t = m(ls[d] FS "fetch_text_100"); b = m(ls[d] FS "fetch_bound_100")
        r = ratio(b, t)
        printf "goal %-11s fetch_text_100 within 1.5x of fetch_bound_100: %s (%s)\n", ls[d], r,
          (r != "-" && r <= 1.5) ? "met" : "not met"
      }
    }' "$results"
  echo
fi

# Scrollable cursors. Each group runs in processes of its own (its peak
# memory is its own); a case the driver does not serve (psqlodbc's dynamic
# cursor, for one) leaves its cells empty ("-").
# Their warm-up is in the process (--warmup), where the Java VM compiles.
results="$out/scroll.tsv"
: >"$results"
outer_warmup=0
for g in "${scroll_groups[@]}"; do
  run_case "pg/ours" "$out/odbc_bench" --conn "$ours_pg" --dialect pg --cases "$g" --warmup "${scroll_opts[@]}"
  if [[ "$g" == static_scan || "$g" == text_scan ]]; then
    run_case "pg/ours-off" "$out/odbc_bench" --conn "$ours_pg" --dialect pg --cases "$g" --warmup --autocommit-off \
      "${scroll_opts[@]}"
  fi
  run_case "pg/psqlodbc" "$out/odbc_bench" --conn "$psql_scroll" --dialect pg --cases "$g" --warmup "${scroll_opts[@]}"
  # HSQLDB in memory runs out of even a 6 GB heap filling a million CLOB
  # values (wide10t), so its text case stays out.
  [[ "$g" == text_scan ]] && continue
  run_case "hsqldb/ours" "$out/odbc_bench" --conn "$ours_hs" --dialect hsqldb --setup --cases "$g" --warmup \
    "${scroll_opts[@]}"
done
awk -F'\t' '
  { v[$1 FS $2] = v[$1 FS $2] " " $3 }
  function median(s,   a, n, i, j, t) {
    n = split(s, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n ? a[int((n + 1) / 2)] : ""
  }
  function m(k) { return (k in v) ? median(v[k]) : "" }
  # Speed of a against b: a rate over b, or b over a for a time.
  function speed(c, a, b) {
    if (a == "" || b == "" || a <= 0 || b <= 0) return "-"
    return sprintf("%.2f", (c ~ /us$/) ? b / a : a / b)
  }
  function mb(kb) { return kb == "" ? "-" : sprintf("%.0f", kb / 1024) }
  function tmb(b) { return b == "" ? "-" : sprintf("%.1f", b / 1048576) }
  # The forward-only case each case is measured against.
  function base(c,   n) {
    if (c ~ /_text_/) { sub(/_text_/, "_next_", c); return c }
    if (c ~ /_abs_10/) { sub(/^[a-z]+_abs_10/, "fwd_range_10", c); return c }
    if (c ~ /setpos_update/) return "fwd_prepared_update.us"
    n = c; sub(/.*_/, "", n)
    return "fwd_next_" n
  }
  function stem(c) { sub(/\.(med_us|p99_us|us)$/, "", c); return c }
  END {
    printf "%-6s %-26s %12s %12s %7s %12s %7s %7s %7s %8s\n", "db", "case (rows/s or us)", "ours", "fwd-only", "x fwd",
      "psqlodbc", "x psql", "rss MB", "fwd MB", "tmp MB"
    n = split("fwd_next_100 fwd_next_1000 static_next_100 static_next_1000 static_text_100 keyset_next_100 keyset_next_1000 " \
      "keyset_values_next_100 dynamic_next_100 fwd_range_10.med_us fwd_range_10.p99_us static_abs_10.med_us " \
      "static_abs_10.p99_us keyset_abs_10.med_us keyset_abs_10.p99_us fwd_prepared_update.us keyset_setpos_update.us", cs, " ")
    split("pg hsqldb", dbs, " ")
    for (d = 1; d <= 2; d++) for (i = 1; i <= n; i++) {
      c = cs[i]; db = dbs[d]; b = base(c); fwd = (c ~ /^fwd_/)
      ours = m(db "/ours" FS c); ps = m(db "/psqlodbc" FS c); bo = m(db "/ours" FS b)
      printf "%-6s %-26s %12s %12s %7s %12s %7s %7s %7s %8s\n", db, c, (ours == "" ? "-" : ours),
        (fwd || bo == "" ? "-" : bo), (fwd ? "-" : speed(c, ours, bo)), (ps == "" ? "-" : ps), speed(c, ours, ps),
        mb(m(db "/ours" FS stem(c) ".rss_kb")), (fwd ? "-" : mb(m(db "/ours" FS stem(b) ".rss_kb"))),
        tmb(m(db "/ours" FS stem(c) ".tmp_bytes"))
    }
    print ""
    print "x fwd, x psql: speed relative to our forward-only path, to psqlodbc (above 1: faster)."
    print "static_text_100: its fwd-only and x fwd columns are static_next_100 (the same case on wide10)."
    for (d = 1; d <= 2; d++) {
      db = dbs[d]
      for (k = 100; k <= 1000; k *= 10) {
        r = speed("", m(db "/ours" FS "static_next_" k), m(db "/ours" FS "fwd_next_" k))
        printf "goal %-6s static NEXT %4d >= 0.50 of forward-only: %s (%s)\n", db, k, r, (r != "-" && r >= 0.5) ? "met" : "not met"
        r = speed("", m(db "/ours" FS "keyset_next_" k), m(db "/ours" FS "fwd_next_" k))
        printf "goal %-6s keyset NEXT %4d >= 0.20 of forward-only: %s (%s)\n", db, k, r, (r != "-" && r >= 0.2) ? "met" : "not met"
      }
      s = m(db "/ours" FS "static_next_100.rss_kb"); f = m(db "/ours" FS "fwd_next_100.rss_kb")
      dm = (s == "" || f == "") ? "" : (s - f) / 1024
      printf "goal %-6s static scan peak RSS within 5 MB of forward-only: %s MB more (%s)\n", db,
        (dm == "" ? "-" : sprintf("%.0f", dm)), (dm != "" && dm <= 5) ? "met" : "not met"
      r = speed("", m(db "/ours" FS "static_text_100"), m(db "/ours" FS "static_next_100"))
      printf "goal %-6s static_text_100 >= 0.67 of static_next_100: %s (%s)\n", db, r, (r != "-" && r >= 0.667) ? "met" : "not met"
    }
    s = m("pg/ours-off" FS "static_next_100"); t = m("pg/ours-off" FS "static_text_100")
    printf "pg, autocommit off: static_next_100 %s rows/s, static_text_100 %s rows/s\n", (s == "" ? "-" : s),
      (t == "" ? "-" : t)
    r = speed("", t, s)
    printf "goal pg/off  static_text_100 >= 0.67 of static_next_100: %s (%s)\n", r, (r != "-" && r >= 0.667) ? "met" : "not met"

  }' "$results"

# Long statements: one process per back end and run (each warms itself up).
echo
results="$out/long.tsv"
: >"$results"
long_rows=100000
# The long IN list matches 1,000 ids of a table of long_rows rows: wide10 is
# filled again at that size (the tables above have $rows rows).
"$out/odbc_bench" --conn "$psql_pg" --dialect pg --setup --cases none --rows "$long_rows" >/dev/null
run_case "pg/ours" "$out/odbc_bench" --conn "$ours_pg" --dialect pg --cases longsql --rows "$long_rows"
run_case "h2/ours" "$out/odbc_bench" --conn "$ours_h2" --dialect h2 --setup --cases longsql --rows "$long_rows"
awk -F'\t' '
  { v[$1 FS $2] = v[$1 FS $2] " " $3 }
  function median(s,   a, n, i, j, t) {
    n = split(s, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n ? a[int((n + 1) / 2)] : ""
  }
  function m(k) { return (k in v) ? median(v[k]) : "" }
  function ms(us) { return us == "" ? "-" : sprintf("%.1f", us / 1000) }
  function mb(kb) { return kb == "" ? "-" : sprintf("%.0f", kb / 1024) }
  END {
    printf "%-4s %-18s %12s %12s %7s\n", "db", "case", "prepare ms", "execute ms", "rss MB"
    split("pg h2", dbs, " ")
    n = split("longin_fwd longin_keyset longorder_fwd longorder_keyset", cs, " ")
    for (d = 1; d <= 2; d++) for (i = 1; i <= n; i++) {
      k = dbs[d] "/ours" FS cs[i]
      printf "%-4s %-18s %12s %12s %7s\n", dbs[d], cs[i], ms(m(k ".prepare_us")), ms(m(k ".execute_us")), mb(m(k ".rss_kb"))
    }
    for (d = 1; d <= 2; d++) for (i = 1; i <= n; i += 2) {
      f = dbs[d] "/ours" FS cs[i]; k = dbs[d] "/ours" FS cs[i + 1]
      ft = m(f ".prepare_us") + m(f ".execute_us"); kt = m(k ".prepare_us") + m(k ".execute_us")
      fr = m(f ".rss_kb"); kr = m(k ".rss_kb")
      ok = (ft > 0 && kt <= 2 * ft && fr > 0 && kr <= 2 * fr) ? "met" : "not met"
      printf "goal %-4s %s keyset within 2x forward-only time and memory: %.2fx time, %.2fx memory (%s)\n", dbs[d],
        cs[i + 1], (ft > 0 ? kt / ft : 0), (fr > 0 ? kr / fr : 0), ok
    }
  }' "$results"
