// odbc_bench: throughput of an ODBC driver through the unixODBC Driver
// Manager. Not a test: it prints figures, it asserts nothing.
//
//   odbc_bench --conn "<connect string>" --dialect h2|hsqldb|pg [--rows N]
//              [--inserts N] [--calls N] [--ops N] [--cases <list>]
//              [--setup] [--warmup] [--autocommit-off] [--insert-autocommit-on]
//
// Cases (one line "case<TAB>rows_per_second" each, then "maxrss_kb<TAB>n"):
//   fetch_bound_<n>  the whole table wide10 with bound columns, row array n
//                    (1, 100, 1000);
//   fetch_getdata    the same with one SQLGetData per cell;
//   fetch_text_100   case "text": fetch_bound_100 over wide10t, the same
//                    table with c_txt of the back end's long text type
//                    (PostgreSQL TEXT, H2 and HSQLDB CLOB), timed at its
//                    second reading of the table (see main);
//   insert_<n>       --inserts rows of 5 columns (int, int, bigint, double,
//                    varchar(40)) by parameter arrays of n, autocommit off;
//   noop_numresultcols  calls of SQLNumResultCols on a prepared statement
//                    (reported as calls per second);
//   select1          one SELECT 1, its row fetched ("select1<TAB>1"): with
//                    --cases select1 alone the process is the start-up case
//                    (connect, one query, exit), timed from outside.
// Scrollable cursors ("scroll" selects them all; each also prints
// "<case>.rss_kb" and "<case>.tmp_bytes", see Probe below), over wide10 in
// key order with bound columns:
//   fwd_scan      fwd_next_<n>: forward-only, row arrays 100 and 1000, the
//                 baseline of the scans;
//   static_scan   static_next_<n>: static read-only, NEXT, rowsets 100 and
//                 1000 (a rowset above 100 needs NRSSL=1 in the connect
//                 string), cache fill included;
//   keyset_scan   keyset_next_<n>: keyset-driven read-only, keyset build
//                 included;
//   values_scan   keyset_values_next_100: keyset-driven, SQL_CONCUR_VALUES;
//   dynamic_scan  dynamic_next_100: dynamic, the first 100,000 rows;
//   text_scan     static_text_100: static_next_100 over wide10t (see
//                 fetch_text_100), cache fill included;
//   abs           --ops random ABSOLUTE fetches of rowset 10 on static and
//                 keyset cursors (static_abs_10, keyset_abs_10) and, as their
//                 baseline, a prepared key-range SELECT of 10 rows
//                 (fwd_range_10): ".med_us" and ".p99_us" latencies;
//   update        --ops single-row SQLSetPos(SQL_UPDATE) on a keyset VALUES
//                 cursor (keyset_setpos_update) against --ops executions of a
//                 prepared UPDATE by key (fwd_prepared_update): ".us" each.
// Long statements ("longsql" selects them all; each prints "<case>.prepare_us",
// "<case>.execute_us" (execution and fetching every row), "<case>.rss_kb"
// and "<case>.tmp_bytes"), on forward-only and keyset-driven read-only
// cursors (<case>_fwd, <case>_keyset), row array 100:
//   longin     SELECT of wide10 WHERE id IN (19,000 values), 1,000 of them
//              rows of the table;
//   longorder  the first 1,000 rows of wide10 with an ORDER BY of 1,500 items.
// --setup (re)creates and fills wide10 with --rows rows first, and wide10t
// as its copy when a case reads it (or with --cases none).
// --warmup runs the scroll cases once untimed first (see main).
// --autocommit-off runs every case with autocommit off (a PostgreSQL JDBC
// driver then streams a result by the fetch size instead of holding it all).
// --insert-autocommit-on runs the insert cases with autocommit on instead
// (each parameter array committed on its own; without --autocommit-off).
// The process makes its own TMPDIR (below the inherited one) and removes it
// at the end.
#include <sql.h>
#include <sqlext.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

SQLHENV g_env;
SQLHDBC g_dbc;
bool g_insertAutocommit = false;  // --insert-autocommit-on

void Die(SQLSMALLINT type, SQLHANDLE h, const char *what) {
  SQLCHAR state[6] = {}, msg[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  fprintf(stderr, "odbc_bench: %s failed\n", what);
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS; ++i) {
    fprintf(stderr, "  %s %s\n", state, msg);
  }
  exit(1);
}

void Ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
  if (!SQL_SUCCEEDED(rc)) Die(type, h, what);
}

SQLHSTMT NewStmt() {
  SQLHSTMT st;
  Ok(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &st), SQL_HANDLE_DBC, g_dbc, "SQLAllocHandle");
  return st;
}

void Exec(const std::string &sql, bool quiet = false) {
  SQLHSTMT st = NewStmt();
  const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS);
  if (!quiet) Ok(rc, SQL_HANDLE_STMT, st, sql.c_str());
  SQLFreeHandle(SQL_HANDLE_STMT, st);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// wide10t: wide10 again with c_txt of the back end's long text type, which
// its JDBC driver describes as unbounded (the driver makes it SQL_LONGVARCHAR).
void SetupText(const std::string &dialect) {
  Exec("drop table wide10t", true);
  const char *longText = dialect == "pg" ? "text" : "clob";
  Exec(std::string("create table wide10t (id int primary key, c_int int, c_big bigint, c_dbl double precision, "
                   "c_num numeric(12,2), c_vc varchar(40), c_txt ") +
       longText + ", c_date date, c_ts timestamp, c_bool boolean)");
  Exec("insert into wide10t select * from wide10");
  if (dialect == "pg") Exec("analyze wide10t");
}

void Setup(const std::string &dialect, long rows) {
  Exec("drop table wide10", true);
  Exec("create table wide10 (id int primary key, c_int int, c_big bigint, c_dbl double precision, "
       "c_num numeric(12,2), c_vc varchar(40), c_txt varchar(100), c_date date, c_ts timestamp, c_bool boolean)");
  const std::string n = std::to_string(rows);
  if (dialect == "pg") {
    Exec("insert into wide10 select g, g % 1000, g * 1000000::bigint, g / 7.0, (g % 100000) / 100.0, "
         "'vc' || g, 'a somewhat longer text for row ' || g, date '2020-01-01' + (g % 3000), "
         "timestamp '2020-01-01 00:00:00' + g * interval '1 second', g % 2 = 0 from generate_series(1, " + n + ") g");
    // Statistics now, so that plans (and so the figures) do not depend on
    // whether autovacuum got to the new table before a case ran.
    Exec("analyze wide10");
  } else if (dialect == "hsqldb") {
    Exec("insert into wide10 select x, mod(x, 1000), cast(x as bigint) * 1000000, x / 7.0, mod(x, 100000) / 100.0, "
         "'vc' || cast(x as varchar(10)), 'a somewhat longer text for row ' || cast(x as varchar(10)), "
         "cast(dateadd('day', mod(x, 3000), date '2020-01-01') as date), "
         "dateadd('second', x, timestamp '2020-01-01 00:00:00'), case when mod(x, 2) = 0 then true else false end "
         "from unnest(sequence_array(1, " + n + ", 1)) as t(x)");
  } else {
    Exec("insert into wide10 select x, mod(x, 1000), x * 1000000, x / 7.0, mod(x, 100000) / 100.0, "
         "concat('vc', x), concat('a somewhat longer text for row ', x), dateadd(day, mod(x, 3000), date '2020-01-01'), "
         "dateadd(second, x, timestamp '2020-01-01 00:00:00'), mod(x, 2) = 0 from system_range(1, " + n + ")");
  }
}

// Column-wise buffers for one rowset of wide10.
struct Wide {
  explicit Wide(size_t n)
      : id(n), c_int(n), c_big(n), c_dbl(n), c_num(n * 16), c_vc(n * 41), c_txt(n * 101), c_date(n), c_ts(n),
        c_bool(n), ind(n * 10) {}
  std::vector<SQLINTEGER> id, c_int;
  std::vector<SQLBIGINT> c_big;
  std::vector<double> c_dbl;
  std::vector<char> c_num, c_vc, c_txt;
  std::vector<SQL_DATE_STRUCT> c_date;
  std::vector<SQL_TIMESTAMP_STRUCT> c_ts;
  std::vector<unsigned char> c_bool;
  std::vector<SQLLEN> ind;
};

// Binds the ten columns of wide10 to w, column-wise, for a row array of n.
void BindWide(SQLHSTMT st, Wide &w, size_t n) {
  SQLLEN *ind = w.ind.data();
  SQLBindCol(st, 1, SQL_C_SLONG, w.id.data(), 0, ind);
  SQLBindCol(st, 2, SQL_C_SLONG, w.c_int.data(), 0, ind + n);
  SQLBindCol(st, 3, SQL_C_SBIGINT, w.c_big.data(), 0, ind + 2 * n);
  SQLBindCol(st, 4, SQL_C_DOUBLE, w.c_dbl.data(), 0, ind + 3 * n);
  SQLBindCol(st, 5, SQL_C_CHAR, w.c_num.data(), 16, ind + 4 * n);
  SQLBindCol(st, 6, SQL_C_CHAR, w.c_vc.data(), 41, ind + 5 * n);
  SQLBindCol(st, 7, SQL_C_CHAR, w.c_txt.data(), 101, ind + 6 * n);
  SQLBindCol(st, 8, SQL_C_TYPE_DATE, w.c_date.data(), 0, ind + 7 * n);
  SQLBindCol(st, 9, SQL_C_TYPE_TIMESTAMP, w.c_ts.data(), 0, ind + 8 * n);
  SQLBindCol(st, 10, SQL_C_BIT, w.c_bool.data(), 0, ind + 9 * n);
}

double FetchBound(size_t array, const char *table = "wide10") {
  SQLHSTMT st = NewStmt();
  Ok(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(array), 0), SQL_HANDLE_STMT, st,
     "row array size");
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  Wide w(array);
  const std::string sql = std::string("select * from ") + table;
  const double t0 = Now();
  Ok(SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, "select");
  BindWide(st, w, array);
  long rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(st)) != SQL_NO_DATA) {
    Ok(rc, SQL_HANDLE_STMT, st, "fetch");
    rows += static_cast<long>(fetched);
  }
  const double secs = Now() - t0;
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return rows / secs;
}

double FetchGetData() {
  SQLHSTMT st = NewStmt();
  const double t0 = Now();
  Ok(SQLExecDirect(st, (SQLCHAR *)"select * from wide10", SQL_NTS), SQL_HANDLE_STMT, st, "select");
  long rows = 0;
  SQLINTEGER i32;
  SQLBIGINT i64;
  double dbl;
  char text[128];
  SQL_DATE_STRUCT date;
  SQL_TIMESTAMP_STRUCT ts;
  unsigned char bit;
  SQLLEN ind;
  SQLRETURN rc;
  while ((rc = SQLFetch(st)) != SQL_NO_DATA) {
    Ok(rc, SQL_HANDLE_STMT, st, "fetch");
    SQLGetData(st, 1, SQL_C_SLONG, &i32, 0, &ind);
    SQLGetData(st, 2, SQL_C_SLONG, &i32, 0, &ind);
    SQLGetData(st, 3, SQL_C_SBIGINT, &i64, 0, &ind);
    SQLGetData(st, 4, SQL_C_DOUBLE, &dbl, 0, &ind);
    SQLGetData(st, 5, SQL_C_CHAR, text, sizeof text, &ind);
    SQLGetData(st, 6, SQL_C_CHAR, text, sizeof text, &ind);
    SQLGetData(st, 7, SQL_C_CHAR, text, sizeof text, &ind);
    SQLGetData(st, 8, SQL_C_TYPE_DATE, &date, 0, &ind);
    SQLGetData(st, 9, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind);
    SQLGetData(st, 10, SQL_C_BIT, &bit, 0, &ind);
    ++rows;
  }
  const double secs = Now() - t0;
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return rows / secs;
}

double Insert(long total, size_t paramset) {
  Exec("drop table ins5", true);
  Exec("create table ins5 (a int, b int, c bigint, d double precision, e varchar(40))");
  if (!g_insertAutocommit) {
    Ok(SQLSetConnectAttr(g_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
       SQL_HANDLE_DBC, g_dbc, "autocommit off");
  }
  SQLHSTMT st = NewStmt();
  Ok(SQLPrepare(st, (SQLCHAR *)"insert into ins5 values (?, ?, ?, ?, ?)", SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
  std::vector<SQLINTEGER> a(paramset), b(paramset);
  std::vector<SQLBIGINT> c(paramset);
  std::vector<double> d(paramset);
  std::vector<char> e(paramset * 41);
  std::vector<SQLLEN> e_ind(paramset, SQL_NTS);
  SQLULEN done = 0;
  SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(paramset), 0);
  SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &done, 0);
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, a.data(), 0, nullptr);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, b.data(), 0, nullptr);
  SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, c.data(), 0, nullptr);
  SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, d.data(), 0, nullptr);
  SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, e.data(), 41, e_ind.data());
  const double t0 = Now();
  for (long row = 0; row < total; row += static_cast<long>(paramset)) {
    for (size_t i = 0; i < paramset; ++i) {
      const long v = row + static_cast<long>(i);
      a[i] = static_cast<SQLINTEGER>(v);
      b[i] = static_cast<SQLINTEGER>(v % 1000);
      c[i] = v * 1000;
      d[i] = v / 3.0;
      snprintf(&e[i * 41], 41, "value %ld", v);
    }
    Ok(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
  }
  Ok(SQLEndTran(SQL_HANDLE_DBC, g_dbc, SQL_COMMIT), SQL_HANDLE_DBC, g_dbc, "commit");
  const double secs = Now() - t0;
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLSetConnectAttr(g_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  Exec("drop table ins5", true);
  return total / secs;
}

double NoOp(long calls) {
  SQLHSTMT st = NewStmt();
  Ok(SQLPrepare(st, (SQLCHAR *)"select id, c_int from wide10 where id = 1", SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
  SQLSMALLINT cols = 0;
  const double t0 = Now();
  for (long i = 0; i < calls; ++i) SQLNumResultCols(st, &cols);
  const double secs = Now() - t0;
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return calls / secs;
}


// ---- Scrollable cursors -------------------------------------------------
// Each case prints its figure, then "<case>.rss_kb" (the peak resident set
// while it ran: the kernel's high-water mark, reset when the case starts) and
// "<case>.tmp_bytes" (the largest total size seen of the files the driver
// keeps in this process's own TMPDIR; they are unlinked at creation, so they
// are found through /proc/self/fd). A case whose cursor type, concurrency or
// rowset size the driver settles otherwise prints nothing but a note on
// stderr: that driver does not serve it.

std::string g_tmpdir;  // this process's own TMPDIR (made in main)

void Fail(const char *fmt, long a, long b) {
  fprintf(stderr, "odbc_bench: ");
  fprintf(stderr, fmt, a, b);
  fputc('\n', stderr);
  exit(1);
}

// Total size of the regular files under g_tmpdir that this process holds
// open, each file counted once.
long long TmpBytes() {
  long long sum = 0;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return 0;
  std::set<ino_t> seen;
  while (const dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (strncmp(target, g_tmpdir.c_str(), g_tmpdir.size()) != 0 || target[g_tmpdir.size()] != '/') continue;
    struct stat sb {};
    if (stat(link.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && seen.insert(sb.st_ino).second) sum += sb.st_size;
  }
  closedir(d);
  return sum;
}

// Resources of one case: constructing it resets the peak resident set.
class Probe {
 public:
  Probe() {
    if (FILE *f = fopen("/proc/self/clear_refs", "w")) {
      fputs("5", f);
      fclose(f);
    }
  }
  void Sample() { tmpMax_ = std::max(tmpMax_, TmpBytes()); }
  void Print(const std::string &name) const {
    long hwm = 0;
    if (FILE *f = fopen("/proc/self/status", "r")) {
      char line[256];
      while (fgets(line, sizeof line, f) != nullptr) {
        if (strncmp(line, "VmHWM:", 6) == 0) hwm = atol(line + 6);
      }
      fclose(f);
    }
    printf("%s.rss_kb\t%ld\n", name.c_str(), hwm);
    printf("%s.tmp_bytes\t%lld\n", name.c_str(), tmpMax_);
  }

 private:
  long long tmpMax_ = 0;
};

// Asks for a cursor type, concurrency and row array size (the driver may
// settle otherwise, with 01S02).
void AskCursor(SQLHSTMT st, SQLULEN type, SQLULEN concurrency, SQLULEN array) {
  SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
  SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(array), 0);
}

// True when the executed statement kept what AskCursor asked for.
bool Served(SQLHSTMT st, SQLULEN type, SQLULEN concurrency, SQLULEN array, const std::string &name) {
  SQLULEN t = 0, c = 0, a = 0;
  SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &t, 0, nullptr);
  SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &c, 0, nullptr);
  SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &a, 0, nullptr);
  if (t == type && c == concurrency && a == array) return true;
  fprintf(stderr, "odbc_bench: %s not served: cursor type %lu, concurrency %lu, rowset %lu\n", name.c_str(),
          static_cast<unsigned long>(t), static_cast<unsigned long>(c), static_cast<unsigned long>(a));
  return false;
}

bool g_print = true;  // false during the untimed warm-up (--warmup)

// What a scan or ABSOLUTE case reads: wide10 in key order, ids 1 to rows.
struct Extent {
  std::string sql;
  long rows;
};

// All of the table (wide10 or wide10t, rows rows), or only its first `head`
// rows.
Extent Ordered(long rows, long head = 0, const std::string &table = "wide10") {
  if (head <= 0 || head >= rows) return {"select * from " + table + " order by id", rows};
  return {"select * from " + table + " where id <= " + std::to_string(head) + " order by id", head};
}

// NEXT through the first maxRows rows of the extent (rows/s), with a row
// array of n; execution (and so a cache fill or keyset build done there) is
// timed. Every rowset must start at the next id.
void Scan(const std::string &name, SQLULEN type, SQLULEN concurrency, size_t array, const Extent &from,
          long maxRows) {
  Probe probe;
  SQLHSTMT st = NewStmt();
  AskCursor(st, type, concurrency, array);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  Wide w(array);
  const double t0 = Now();
  Ok(SQLExecDirect(st, (SQLCHAR *)from.sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, name.c_str());
  if (!Served(st, type, concurrency, array, name)) {
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return;
  }
  BindWide(st, w, array);
  long rows = 0, sampled = 0;
  SQLRETURN rc;
  while (rows < maxRows && (rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
    Ok(rc, SQL_HANDLE_STMT, st, "fetch next");
    if (w.id[0] != rows + 1) Fail("rowset after row %ld starts at id %ld", rows, w.id[0]);
    rows += static_cast<long>(fetched);
    if (rows - sampled >= 50000) {
      probe.Sample();
      sampled = rows;
    }
  }
  const double secs = Now() - t0;
  probe.Sample();
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  if (!g_print) return;
  printf("%s\t%.0f\n", name.c_str(), rows / secs);
  probe.Print(name);
}

// Median and 99th percentile of the latencies (microseconds).
void PrintLatency(const std::string &name, std::vector<double> &us) {
  if (!g_print) return;
  std::sort(us.begin(), us.end());
  const size_t n = us.size();
  printf("%s.med_us\t%.1f\n", name.c_str(), n ? us[n / 2] : 0.0);
  printf("%s.p99_us\t%.1f\n", name.c_str(), n ? us[std::min(n - 1, n * 99 / 100)] : 0.0);
}

constexpr SQLULEN kAbsRowset = 10;

// ops ABSOLUTE fetches of a rowset of 10 at random rows (a fixed seed, so
// every driver and run sees the same rows), after a LAST that reads the
// whole result first (not timed).
void Absolute(const std::string &name, SQLULEN type, const Extent &from, long ops) {
  Probe probe;
  SQLHSTMT st = NewStmt();
  AskCursor(st, type, SQL_CONCUR_READ_ONLY, kAbsRowset);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  Wide w(kAbsRowset);
  Ok(SQLExecDirect(st, (SQLCHAR *)from.sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, name.c_str());
  if (!Served(st, type, SQL_CONCUR_READ_ONLY, kAbsRowset, name)) {
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return;
  }
  BindWide(st, w, kAbsRowset);
  Ok(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_HANDLE_STMT, st, "fetch last");
  std::mt19937_64 rng(38);
  std::uniform_int_distribution<long> pick(1, from.rows - static_cast<long>(kAbsRowset) + 1);
  std::vector<double> us;
  us.reserve(static_cast<size_t>(ops));
  for (long i = 0; i < ops; ++i) {
    const long r = pick(rng);
    const double t = Now();
    const SQLRETURN rc = SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, r);
    us.push_back((Now() - t) * 1e6);
    Ok(rc, SQL_HANDLE_STMT, st, "fetch absolute");
    if (w.id[0] != r || fetched != kAbsRowset) Fail("absolute %ld gave id %ld", r, w.id[0]);
  }
  probe.Sample();
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  PrintLatency(name, us);
  if (g_print) probe.Print(name);
}

// The forward-only counterpart of Absolute: the same random rowsets of 10 by
// a prepared key-range SELECT, executed, fetched and closed each time.
void RangeByKey(const std::string &name, long tableRows, long ops) {
  Probe probe;
  SQLHSTMT st = NewStmt();
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kAbsRowset), 0);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  Wide w(kAbsRowset);
  SQLINTEGER lo = 0, hi = 0;
  Ok(SQLPrepare(st, (SQLCHAR *)"select * from wide10 where id between ? and ? order by id", SQL_NTS), SQL_HANDLE_STMT,
     st, "prepare range");
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &lo, 0, nullptr);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &hi, 0, nullptr);
  BindWide(st, w, kAbsRowset);
  std::mt19937_64 rng(38);
  std::uniform_int_distribution<long> pick(1, tableRows - static_cast<long>(kAbsRowset) + 1);
  std::vector<double> us;
  us.reserve(static_cast<size_t>(ops));
  for (long i = 0; i < ops; ++i) {
    const long r = pick(rng);
    lo = static_cast<SQLINTEGER>(r);
    hi = static_cast<SQLINTEGER>(r + static_cast<long>(kAbsRowset) - 1);
    const double t = Now();
    Ok(SQLExecute(st), SQL_HANDLE_STMT, st, "execute range");
    const SQLRETURN rc = SQLFetch(st);
    SQLFreeStmt(st, SQL_CLOSE);
    us.push_back((Now() - t) * 1e6);
    Ok(rc, SQL_HANDLE_STMT, st, "fetch range");
    if (w.id[0] != r || fetched != kAbsRowset) Fail("range from %ld gave id %ld", r, w.id[0]);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  PrintLatency(name, us);
  if (g_print) probe.Print(name);
}

constexpr SQLULEN kUpdateRowset = 100;

// ops single-row SQLSetPos(SQL_UPDATE) calls on a keyset VALUES cursor over
// the first ops rows, each changing c_int only (id ignored), one NEXT per
// 100 rows; autocommit on. Prints microseconds per update, the open and the
// fetches included.
void SetPosUpdate(const std::string &name, long ops) {
  Probe probe;
  SQLHSTMT st = NewStmt();
  AskCursor(st, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, kUpdateRowset);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  std::vector<SQLINTEGER> id(kUpdateRowset), val(kUpdateRowset);
  std::vector<SQLLEN> idInd(kUpdateRowset), valInd(kUpdateRowset);
  const std::string sql = "select id, c_int from wide10 where id <= " + std::to_string(ops) + " order by id";
  const double t0 = Now();
  Ok(SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, name.c_str());
  if (!Served(st, SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, kUpdateRowset, name)) {
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return;
  }
  SQLBindCol(st, 1, SQL_C_SLONG, id.data(), 0, idInd.data());
  SQLBindCol(st, 2, SQL_C_SLONG, val.data(), 0, valInd.data());
  long done = 0;
  SQLRETURN rc;
  while (done < ops && (rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
    Ok(rc, SQL_HANDLE_STMT, st, "fetch next");
    for (SQLULEN i = 0; i < fetched && done < ops; ++i, ++done) {
      if (id[i] != done + 1) Fail("row %ld has id %ld", done + 1, id[i]);
      idInd[i] = SQL_COLUMN_IGNORE;
      val[i] += 1;
      Ok(SQLSetPos(st, static_cast<SQLSETPOSIROW>(i + 1), SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_HANDLE_STMT, st,
         "setpos update");
      idInd[i] = 0;  // a fetch leaves a column alone while its cell holds SQL_COLUMN_IGNORE
    }
  }
  const double secs = Now() - t0;
  probe.Sample();
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  if (done != ops) Fail("%ld of %ld rows updated", done, ops);
  if (!g_print) return;
  printf("%s.us\t%.1f\n", name.c_str(), secs * 1e6 / static_cast<double>(ops));
  probe.Print(name);
}

// The forward-only counterpart: ops executions of a prepared UPDATE by key
// (setting c_int back to id % 1000), autocommit on.
void PreparedUpdate(const std::string &name, long ops) {
  Probe probe;
  SQLHSTMT st = NewStmt();
  SQLINTEGER key = 0, val = 0;
  const double t0 = Now();
  Ok(SQLPrepare(st, (SQLCHAR *)"update wide10 set c_int = ? where id = ?", SQL_NTS), SQL_HANDLE_STMT, st,
     "prepare update");
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &val, 0, nullptr);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
  for (long k = 1; k <= ops; ++k) {
    key = static_cast<SQLINTEGER>(k);
    val = static_cast<SQLINTEGER>(k % 1000);
    Ok(SQLExecute(st), SQL_HANDLE_STMT, st, "execute update");
  }
  const double secs = Now() - t0;
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  if (!g_print) return;
  printf("%s.us\t%.1f\n", name.c_str(), secs * 1e6 / static_cast<double>(ops));
  probe.Print(name);
}

// Prepares and executes sql on a cursor of the type and fetches every row
// (row array 100), checking the count; prints the prepare and the execute
// (with the fetches) in microseconds.
void LongStatement(const std::string &name, SQLULEN type, const std::string &sql, long expectRows) {
  Probe probe;
  SQLHSTMT st = NewStmt();
  AskCursor(st, type, SQL_CONCUR_READ_ONLY, 100);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  const double t0 = Now();
  Ok(SQLPrepare(st, (SQLCHAR *)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, "prepare long statement");
  const double t1 = Now();
  Ok(SQLExecute(st), SQL_HANDLE_STMT, st, "execute long statement");
  if (!Served(st, type, SQL_CONCUR_READ_ONLY, 100, name)) {
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return;
  }
  Wide w(100);
  BindWide(st, w, 100);
  long rows = 0;
  SQLRETURN rc;
  while ((rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
    Ok(rc, SQL_HANDLE_STMT, st, "fetch next");
    rows += static_cast<long>(fetched);
  }
  const double t2 = Now();
  probe.Sample();
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  if (rows != expectRows) Fail("%ld rows instead of %ld", rows, expectRows);
  if (!g_print) return;
  printf("%s.prepare_us\t%.0f\n", name.c_str(), (t1 - t0) * 1e6);
  printf("%s.execute_us\t%.0f\n", name.c_str(), (t2 - t1) * 1e6);
  probe.Print(name);
}

// SELECT * FROM wide10 WHERE id IN (19,000 values): every 19th value is a
// row of the table (up to 1,000 of them, within the first rows rows), the
// rest are past its end.
std::string LongInList(long rows, long *matching) {
  std::string sql = "select * from wide10 where id in (";
  *matching = 0;
  for (long i = 0; i < 19000; ++i) {
    long id = rows + 1 + i;
    if (i % 19 == 0 && i / 19 + 1 <= rows) {
      id = i / 19 + 1;
      ++*matching;
    }
    sql += (i == 0 ? "" : ", ") + std::to_string(id);
  }
  return sql + ")";
}

// The first min(rows, 1000) rows of wide10 ordered by 1,500 items (the
// columns again and again, the key last).
std::string LongOrderBy(long rows, long *matching) {
  static const char *const kColumns[] = {"c_int", "c_big", "c_dbl", "c_txt"};
  std::string sql = "select * from wide10 where id <= 1000 order by ";
  for (int i = 0; i < 1499; ++i) sql += std::string(kColumns[i % 4]) + (i % 3 == 0 ? " desc, " : ", ");
  *matching = std::min(rows, 1000L);
  return sql + "id";
}

// SELECT 1 on a statement of its own; the value fetched.
long SelectOne() {
  SQLHSTMT st = NewStmt();
  Ok(SQLExecDirect(st, (SQLCHAR *)"select 1", SQL_NTS), SQL_HANDLE_STMT, st, "select 1");
  Ok(SQLFetch(st), SQL_HANDLE_STMT, st, "fetch");
  SQLINTEGER value = 0;
  Ok(SQLGetData(st, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_HANDLE_STMT, st, "getdata");
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return value;
}

// Makes this process's own TMPDIR below the inherited one (or /tmp).
void OwnTmpdir() {
  const char *base = getenv("TMPDIR");
  struct stat sb {};
  std::string dir = (base != nullptr && stat(base, &sb) == 0 && S_ISDIR(sb.st_mode)) ? base : "/tmp";
  dir += "/odbc_bench.XXXXXX";
  std::vector<char> buf(dir.begin(), dir.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return;
  g_tmpdir = buf.data();
  setenv("TMPDIR", g_tmpdir.c_str(), 1);
}

}  // namespace

int main(int argc, char **argv) {
  std::string conn, dialect = "h2", cases = "fetch,text,getdata,insert,noop";
  long rows = 1000000, inserts = 200000, calls = 1000000, ops = 10000;
  bool setup = false, autocommitOff = false, warmup = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--conn") conn = next();
    else if (a == "--dialect") dialect = next();
    else if (a == "--rows") rows = atol(next().c_str());
    else if (a == "--inserts") inserts = atol(next().c_str());
    else if (a == "--calls") calls = atol(next().c_str());
    else if (a == "--ops") ops = atol(next().c_str());
    else if (a == "--cases") cases = next();
    else if (a == "--setup") setup = true;
    else if (a == "--warmup") warmup = true;
    else if (a == "--autocommit-off") autocommitOff = true;
    else if (a == "--insert-autocommit-on") g_insertAutocommit = true;
    else {
      fprintf(stderr, "odbc_bench: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  OwnTmpdir();  // before the driver or its VM starts a thread that could read the environment
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env);
  SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, g_env, &g_dbc);
  Ok(SQLDriverConnect(g_dbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
     SQL_HANDLE_DBC, g_dbc, "connect");
  auto has = [&](const char *c) { return ("," + cases + ",").find(std::string(",") + c + ",") != std::string::npos; };
  const bool scroll = has("scroll");
  if (setup) {
    Setup(dialect, rows);
    if (has("text") || has("text_scan") || scroll || has("none")) SetupText(dialect);
  }
  if (autocommitOff) {
    Ok(SQLSetConnectAttr(g_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
       SQL_HANDLE_DBC, g_dbc, "autocommit off");
  }
  if (has("fetch")) {
    for (size_t n : {1, 100, 1000}) printf("fetch_bound_%zu\t%.0f\n", n, FetchBound(n));
  }
  if (has("text")) {
    // Timed at its second reading of wide10t, as fetch_bound_100 comes after
    // fetch_bound_1 has read wide10: H2 builds the whole result of a query at
    // its first execution (for wide10t about twice the work of wide10's)
    // and serves the same query again from it while the table stays
    // unchanged, and the Java VM has compiled the paths of the table's types.
    (void)FetchBound(100, "wide10t");
    printf("fetch_text_100\t%.0f\n", FetchBound(100, "wide10t"));
  }
  if (has("getdata")) printf("fetch_getdata\t%.0f\n", FetchGetData());
  if (has("insert")) {
    for (size_t n : {1, 100, 1000}) printf("insert_%zu\t%.0f\n", n, Insert(inserts, n));
  }
  if (has("noop")) printf("noop_numresultcols\t%.0f\n", NoOp(calls));
  if (has("select1")) printf("select1\t%ld\n", SelectOne());
  // The scroll cases; with --warmup they run once untimed first, on the first
  // 20,000 rows and a tenth of --ops, so that the Java VM has compiled the
  // paths they take.
  auto scrollCases = [&](long head, long n) {
    const Extent all = Ordered(rows, head);
    if (scroll || has("fwd_scan")) {
      for (size_t a : {100, 1000}) {
        Scan("fwd_next_" + std::to_string(a), SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, a, all, all.rows);
      }
    }
    if (scroll || has("static_scan")) {
      for (size_t a : {100, 1000}) {
        Scan("static_next_" + std::to_string(a), SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, a, all, all.rows);
      }
    }
    if (scroll || has("text_scan")) {
      const Extent text = Ordered(rows, head, "wide10t");
      Scan("static_text_100", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 100, text, text.rows);
    }
    if (scroll || has("keyset_scan")) {
      for (size_t a : {100, 1000}) {
        Scan("keyset_next_" + std::to_string(a), SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, a, all, all.rows);
      }
    }
    if (scroll || has("values_scan")) {
      Scan("keyset_values_next_100", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 100, all, all.rows);
    }
    if (scroll || has("dynamic_scan")) {
      Scan("dynamic_next_100", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 100, all, std::min(all.rows, 100000L));
    }
    if (scroll || has("abs")) {
      RangeByKey("fwd_range_10", all.rows, n);
      Absolute("static_abs_10", SQL_CURSOR_STATIC, all, n);
      Absolute("keyset_abs_10", SQL_CURSOR_KEYSET_DRIVEN, all, n);
    }
    if (scroll || has("update")) {
      SetPosUpdate("keyset_setpos_update", n);
      PreparedUpdate("fwd_prepared_update", n);
    }
  };
  if (has("longsql") || has("longin") || has("longorder")) {
    long matching = 0;
    if (has("longsql") || has("longin")) {
      const std::string sql = LongInList(rows, &matching);
      // Untimed runs warm the Java VM up first: the long statement forward
      // only, the keyset path (key columns from the catalog, key and row
      // queries) on a short list, which leaves no large heap behind for the
      // peaks after it.
      g_print = false;
      LongStatement("longin_fwd", SQL_CURSOR_FORWARD_ONLY, sql, matching);
      LongStatement("warm_keyset", SQL_CURSOR_KEYSET_DRIVEN, "select * from wide10 where id in (1, 2, 3)",
                    std::min(rows, 3L));
      g_print = true;
      LongStatement("longin_fwd", SQL_CURSOR_FORWARD_ONLY, sql, matching);
      LongStatement("longin_keyset", SQL_CURSOR_KEYSET_DRIVEN, sql, matching);
    }
    if (has("longsql") || has("longorder")) {
      const std::string sql = LongOrderBy(rows, &matching);
      g_print = false;
      LongStatement("longorder_fwd", SQL_CURSOR_FORWARD_ONLY, sql, matching);
      LongStatement("warm_keyset", SQL_CURSOR_KEYSET_DRIVEN, "select * from wide10 where id <= 3 order by c_int, id",
                    std::min(rows, 3L));
      g_print = true;
      LongStatement("longorder_fwd", SQL_CURSOR_FORWARD_ONLY, sql, matching);
      LongStatement("longorder_keyset", SQL_CURSOR_KEYSET_DRIVEN, sql, matching);
    }
  }
  if (warmup) {
    g_print = false;
    scrollCases(20000, std::max(ops / 10, 1L));
    g_print = true;
  }
  scrollCases(0, ops);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  printf("maxrss_kb\t%ld\n", ru.ru_maxrss);
  SQLDisconnect(g_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, g_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, g_env);
  // The driver's files are unlinked at creation; one left behind would keep
  // the directory and is worth a note.
  if (!g_tmpdir.empty() && rmdir(g_tmpdir.c_str()) != 0) {
    fprintf(stderr, "odbc_bench: %s not removed (files left in it)\n", g_tmpdir.c_str());
  }
  return 0;
}
