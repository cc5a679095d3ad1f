// odbc_bench: throughput of an ODBC driver through the unixODBC Driver
// Manager. Not a test: it prints figures, it asserts nothing.
//
//   odbc_bench --conn "<connect string>" --dialect h2|pg [--rows N]
//              [--inserts N] [--calls N] [--cases fetch,getdata,insert,noop]
//              [--setup] [--nrssl] [--autocommit-off] [--insert-autocommit-on]
//
// Cases (one line "case<TAB>rows_per_second" each, then "maxrss_kb<TAB>n"):
//   fetch_bound_<n>  the whole table wide10 with bound columns, row array n
//                    (1, 100, 1000);
//   fetch_getdata    the same with one SQLGetData per cell;
//   insert_<n>       --inserts rows of 5 columns (int, int, bigint, double,
//                    varchar(40)) by parameter arrays of n, autocommit off;
//   noop_numresultcols  calls of SQLNumResultCols on a prepared statement
//                    (reported as calls per second).
// --setup (re)creates and fills wide10 with --rows rows first.
// --autocommit-off runs every case with autocommit off (a PostgreSQL JDBC
// driver then streams a result by the fetch size instead of holding it all).
// --insert-autocommit-on runs the insert cases with autocommit on instead
// (each parameter array committed on its own; without --autocommit-off).
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void Setup(const std::string &dialect, long rows) {
  Exec("drop table wide10", true);
  Exec("create table wide10 (id int primary key, c_int int, c_big bigint, c_dbl double precision, "
       "c_num numeric(12,2), c_vc varchar(40), c_txt varchar(100), c_date date, c_ts timestamp, c_bool boolean)");
  const std::string n = std::to_string(rows);
  if (dialect == "pg") {
    Exec("insert into wide10 select g, g % 1000, g * 1000000::bigint, g / 7.0, (g % 100000) / 100.0, "
         "'vc' || g, 'a somewhat longer text for row ' || g, date '2020-01-01' + (g % 3000), "
         "timestamp '2020-01-01 00:00:00' + g * interval '1 second', g % 2 = 0 from generate_series(1, " + n + ") g");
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

double FetchBound(size_t array) {
  SQLHSTMT st = NewStmt();
  Ok(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(array), 0), SQL_HANDLE_STMT, st,
     "row array size");
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  Wide w(array);
  const size_t n = array;
  SQLLEN *ind = w.ind.data();
  const double t0 = Now();
  Ok(SQLExecDirect(st, (SQLCHAR *)"select * from wide10", SQL_NTS), SQL_HANDLE_STMT, st, "select");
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

}  // namespace

int main(int argc, char **argv) {
  std::string conn, dialect = "h2", cases = "fetch,getdata,insert,noop";
  long rows = 1000000, inserts = 200000, calls = 1000000;
  bool setup = false, autocommitOff = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--conn") conn = next();
    else if (a == "--dialect") dialect = next();
    else if (a == "--rows") rows = atol(next().c_str());
    else if (a == "--inserts") inserts = atol(next().c_str());
    else if (a == "--calls") calls = atol(next().c_str());
    else if (a == "--cases") cases = next();
    else if (a == "--setup") setup = true;
    else if (a == "--autocommit-off") autocommitOff = true;
    else if (a == "--insert-autocommit-on") g_insertAutocommit = true;
    else {
      fprintf(stderr, "odbc_bench: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env);
  SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, g_env, &g_dbc);
  Ok(SQLDriverConnect(g_dbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
     SQL_HANDLE_DBC, g_dbc, "connect");
  if (setup) Setup(dialect, rows);
  if (autocommitOff) {
    Ok(SQLSetConnectAttr(g_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
       SQL_HANDLE_DBC, g_dbc, "autocommit off");
  }
  auto has = [&](const char *c) { return ("," + cases + ",").find(std::string(",") + c + ",") != std::string::npos; };
  if (has("fetch")) {
    for (size_t n : {1, 100, 1000}) printf("fetch_bound_%zu\t%.0f\n", n, FetchBound(n));
  }
  if (has("getdata")) printf("fetch_getdata\t%.0f\n", FetchGetData());
  if (has("insert")) {
    for (size_t n : {1, 100, 1000}) printf("insert_%zu\t%.0f\n", n, Insert(inserts, n));
  }
  if (has("noop")) printf("noop_numresultcols\t%.0f\n", NoOp(calls));
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  printf("maxrss_kb\t%ld\n", ru.ru_maxrss);
  SQLDisconnect(g_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, g_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, g_env);
  return 0;
}
