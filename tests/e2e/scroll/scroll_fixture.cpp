// The scroll suite's fixture (see scroll_fixture.h): the targets of a
// program run, the PostgreSQL database of the process, the text rowset
// reader and the statement, table and connection helpers.
#include "tests/e2e/scroll/scroll_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace e2e {

// With the variable unset or empty, the suite runs the Unicode build on the three backends.
// Otherwise the comma-separated names are matched exactly, spaces included, against TargetName,
// and a name that matches nothing adds no target. PgDatabase::SetUp calls this again, so the
// variable has to keep its value from test registration to the run.
std::vector<Target> ScrollTargets() {
  std::vector<Target> out;
  const char *names = getenv("ZORA_SCROLL_TARGETS");
  if (names == nullptr || *names == '\0') {
    for (Backend b : {Backend::kH2, Backend::kHsqldb, Backend::kPostgres}) out.push_back({b, Build::kUnicode});
    return out;
  }
  std::stringstream list(names);
  std::string name;
  while (std::getline(list, name, ',')) {
    for (const Target &t : AllTargets()) {
      if (TargetName(t) == name) out.push_back(t);
    }
  }
  return out;
}

// The process id keeps test programs running at the same time out of each other's tables.
// StaleDatabases reads the id back from the name, so the prefix here, its LIKE pattern and its
// strtol offset have to change together.
std::string ScrollPgDatabase() { return "zora_scroll_" + std::to_string(getpid()); }

namespace {

// The PostgreSQL database of this process: created before the first test
// through an administrative connection to the server's postgres database,
// dropped with its sessions after the last. Databases of earlier runs whose
// process is gone are dropped too.
class PgDatabase : public ::testing::Environment {
 public:
  // Leaves without setting error_ when no PostgreSQL target is selected or the backend is
  // unavailable. ScrollTest::SetUp then goes on to the base fixture instead of failing.
  void SetUp() override {
    bool wanted = false;
    for (const Target &t : ScrollTargets()) wanted = wanted || t.backend == Backend::kPostgres;
    if (!wanted || !Unavailable(Backend::kPostgres).empty()) return;
    if (!Admin("DSN=pg_ansi")) return;
    // StaleDatabases has collected the names and freed its statement before the first drop runs.
    // FORCE ends sessions still connected to a database, which would otherwise make PostgreSQL
    // refuse the drop.
    for (const std::string &stale : StaleDatabases()) (void)Run("DROP DATABASE IF EXISTS " + stale + " WITH (FORCE)");
    (void)Run("DROP DATABASE IF EXISTS " + ScrollPgDatabase() + " WITH (FORCE)");
    // PostgreSQL refuses CREATE DATABASE inside a transaction block, so the administrative
    // connection has to stay in ODBC's default autocommit mode. TearDown uses created_ to drop
    // just what this run made.
    if (Run("CREATE DATABASE " + ScrollPgDatabase())) created_ = true;
  }
  // The order matters: the drop still needs the administrative connection, the connection must be
  // disconnected before its handle is freed, and the environment can go only after its connection.
  void TearDown() override {
    if (created_) (void)Run("DROP DATABASE IF EXISTS " + ScrollPgDatabase() + " WITH (FORCE)");
    if (dbc_ != SQL_NULL_HDBC) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Static so that ScrollTest::SetUp can read it without the environment object, which GoogleTest
  // owns. Admin and Run fill it when a call fails.
  static const std::string &error() { return error_; }

 private:
  bool Admin(const std::string &in) {
    // The chain stops at the first failure. The ODBC version has to be set between the two
    // allocations, because the Driver Manager refuses a connection handle on an environment
    // without one.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      error_ = "no ODBC environment for the database of the process";
      return false;
    }
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
      // The diagnostics belong to the handle, so they are read before it is freed. Resetting dbc_
      // to null then keeps TearDown from disconnecting a handle that is gone; env_ stays for
      // TearDown to free.
      error_ = in + ": " + Diagnostics(SQL_HANDLE_DBC, dbc_, Build::kAnsi);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
      return false;
    }
    return true;
  }
  bool Run(const std::string &sql) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s))) return false;
    const bool ok = SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)sql.c_str(), SQL_NTS));
    // Has to come before the handle is freed, since the diagnostic records go with it. A later
    // failure replaces the text of an earlier one.
    if (!ok) error_ = sql + ": " + Diagnostics(SQL_HANDLE_STMT, s, Build::kAnsi);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return ok;
  }
  // Databases of this suite whose process no longer runs.
  std::vector<std::string> StaleDatabases() {
    std::vector<std::string> out;
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &s))) return out;
    // An underscore in LIKE matches any single character, so the backslashes make it literal. They
    // are doubled for the C++ string; the server sees one before each underscore.
    const char *sql = "SELECT datname FROM pg_database WHERE datname LIKE 'zora\\_scroll\\_%'";
    if (SQL_SUCCEEDED(SQLExecDirect(s, (SQLCHAR *)sql, SQL_NTS))) {
      while (SQL_SUCCEEDED(SQLFetch(s))) {
        char name[128] = {};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_CHAR, name, sizeof name, &ind))) continue;
        // The prefix is 12 characters long, so zora_scroll_4321 gives 4321. A suffix that does not
        // start with a number gives 0 and is skipped below.
        const long pid = strtol(name + strlen("zora_scroll_"), nullptr, 10);
        // Signal 0 delivers nothing and just tests whether the process exists. ESRCH means it does
        // not; EPERM means it runs under another user, so its database is kept. The pid > 0 test
        // matters because kill treats zero and negative values as process groups.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) out.push_back(name);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return out;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool created_ = false;
  static std::string error_;
};

std::string PgDatabase::error_;

// Registered before main runs the tests; GoogleTest owns and deletes it.
[[maybe_unused]] ::testing::Environment *const kPgDatabase = ::testing::AddGlobalTestEnvironment(new PgDatabase);

const char *TypeName(SQLULEN type) {
  switch (type) {
    case SQL_CURSOR_FORWARD_ONLY:
      return "forward-only";
    case SQL_CURSOR_STATIC:
      return "static";
    case SQL_CURSOR_KEYSET_DRIVEN:
      return "keyset";
    case SQL_CURSOR_DYNAMIC:
      return "dynamic";
    default:
      return "cursor type ?";
  }
}

const char *ConcurrencyName(SQLULEN concurrency) {
  switch (concurrency) {
    case SQL_CONCUR_READ_ONLY:
      return "READ_ONLY";
    case SQL_CONCUR_LOCK:
      return "LOCK";
    case SQL_CONCUR_ROWVER:
      return "ROWVER";
    case SQL_CONCUR_VALUES:
      return "VALUES";
    default:
      return "concurrency ?";
  }
}

}  // namespace

// A keyset cursor with a keyset size above 0 is named mixed: keyset 7, read-only and rowset 5 give
// "mixed(7) READ_ONLY rowset 5", and keyset 0 gives "keyset READ_ONLY rowset 5". ScrollDiff uses
// this text in the keys of its refusals, so specs that differ need different names.
std::string CursorName(const CursorSpec &spec) {
  std::string name = spec.type == SQL_CURSOR_KEYSET_DRIVEN && spec.keyset > 0
                         ? "mixed(" + std::to_string(spec.keyset) + ")"
                         : TypeName(spec.type);
  name += std::string(" ") + ConcurrencyName(spec.concurrency) + " rowset " + std::to_string(spec.rowset);
  if (spec.bookmarks) name += " bookmarks";
  return name;
}

// Cells 1 and abc give "(1, abc)", and a row without cells gives "()". ScrollDiff compares
// unordered results through this text.
std::string RowText(const Row &row) {
  std::string text = "(";
  for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? ", " : "") + row[i];
  return text + ")";
}

// -- Rowset

bool Rowset::Bind(SQLHSTMT stmt, Build build, SQLULEN capacity, SQLLEN width, bool extendedFetch) {
  // Call this once the statement has a result set, since the column count comes from it. It does
  // not set the rowset size: the caller does that through OpenStmt or Resize, and it must not
  // exceed capacity, or the driver would write past the buffers.
  stmt_ = stmt;
  build_ = build;
  capacity_ = capacity;
  // One unit more than the requested width, for the terminator the driver writes. A width of 300
  // makes cells of 301 units; 5 rows of two-byte characters then take 5 * 301 * 2 = 3010 bytes per
  // column.
  width_ = width + 1;
  SQLSMALLINT columns = 0;
  rc_ = SQLNumResultCols(stmt, &columns);
  if (!SQL_SUCCEEDED(rc_)) return false;
  const SQLSMALLINT cType = build == Build::kUnicode ? SQL_C_WCHAR : SQL_C_CHAR;
  const SQLLEN unit = build == Build::kUnicode ? sizeof(SQLWCHAR) : 1;
  // The driver keeps the addresses of these arrays from SQLBindCol on. They must not be resized,
  // and this object must stay alive and in place, while the statement can still fetch.
  buffers_.assign(columns, std::vector<unsigned char>(capacity * width_ * unit));
  indicators_.assign(columns, std::vector<SQLLEN>(capacity));
  statusArray_.assign(capacity, 0);
  rc_ = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
  if (!SQL_SUCCEEDED(rc_)) return false;
  for (SQLSMALLINT c = 0; c < columns; ++c) {
    // ODBC numbers result columns from 1; 0 is the bookmark column. The length is in bytes and is
    // also the distance between rows in column-wise binding, which is why Collect finds row r at r
    // * width_ units.
    rc_ = SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), cType, buffers_[c].data(), width_ * unit,
                     indicators_[c].data());
    if (!SQL_SUCCEEDED(rc_)) return false;
  }
  extended_ = extendedFetch;
  // SQLExtendedFetch takes the row count and status array as arguments, so just the SQLFetchScroll
  // path registers them as statement attributes.
  if (!extendedFetch) {
    rc_ = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statusArray_.data(), 0);
    if (!SQL_SUCCEEDED(rc_)) return false;
    rc_ = SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetchedCount_, 0);
    if (!SQL_SUCCEEDED(rc_)) return false;
  }
  return true;
}

SQLRETURN Rowset::Fetch(SQLSMALLINT orientation, SQLLEN offset) {
  // Clears the count of the previous fetch, so that a call that does not write one cannot bring
  // old rows back through Collect.
  fetchedCount_ = 0;
  rc_ = SQLFetchScroll(stmt_, orientation, offset);
  Collect();
  return rc_;
}

SQLRETURN Rowset::ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset) {
  fetchedCount_ = 0;
  rc_ = SQLExtendedFetch(stmt_, orientation, offset, &fetchedCount_, statusArray_.data());
  Collect();
  return rc_;
}

SQLRETURN Rowset::Resize(SQLULEN rows) {
  // Refuses to grow past the arrays made in Bind, without calling the driver. A smaller size is
  // fine, because the cell width, and so the distance between rows, stays the same.
  if (rows > capacity_) return SQL_ERROR;
  // ODBC keeps two separate sizes: SQL_ROWSET_SIZE governs SQLExtendedFetch and
  // SQL_ATTR_ROW_ARRAY_SIZE governs SQLFetchScroll. Setting the wrong one would leave the next
  // fetch at its old size.
  rc_ = SQLSetStmtAttr(stmt_, extended_ ? SQL_ROWSET_SIZE : SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows),
                       0);
  return rc_;
}

SQLRETURN Rowset::Bulk(SQLUSMALLINT operation) {
  rc_ = SQLBulkOperations(stmt_, operation);
  // A fetch by bookmark refills the bound buffers, so the rows are collected again, with the row
  // array size as their count. After other operations rows() and statuses() still show the last
  // fetch.
  if (operation == SQL_FETCH_BY_BOOKMARK) {
    // Starts at 0 so that a failed read of the attribute yields no rows.
    SQLULEN arraySize = 0;
    (void)SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &arraySize, 0, nullptr);
    fetchedCount_ = arraySize;
    Collect();
  }
  return rc_;
}

void Rowset::Collect() {
  rows_.clear();
  statuses_.clear();
  // A failed call or SQL_NO_DATA gives no rows, whatever the buffers hold. The cap keeps the loop
  // inside the arrays if the reported count exceeds the capacity.
  fetched_ = SQL_SUCCEEDED(rc_) ? std::min(fetchedCount_, capacity_) : 0;
  for (SQLULEN r = 0; r < fetched_; ++r) {
    Row row;
    for (size_t c = 0; c < buffers_.size(); ++c) {
      const SQLLEN ind = indicators_[c][r];
      if (ind == SQL_NULL_DATA) {
        row.emplace_back(kNullText);
        continue;
      }
      const size_t most = static_cast<size_t>(width_ - 1);
      if (build_ == Build::kUnicode) {
        const auto *cell = reinterpret_cast<const SQLWCHAR *>(buffers_[c].data()) + r * width_;
        // The indicator counts bytes, and for a truncated value it can give the full length. With
        // 300 usable units and two-byte characters, 1000 bytes mean 500 units, cut to 300. A
        // negative value here is not NULL, which was handled above, but an unknown length such as
        // SQL_NO_TOTAL, so the usable width is taken.
        const size_t units = ind < 0 ? most : std::min(most, static_cast<size_t>(ind) / sizeof(SQLWCHAR));
        row.push_back(Narrow(cell, units));
      } else {
        const auto *cell = reinterpret_cast<const char *>(buffers_[c].data()) + r * width_;
        const size_t bytes = ind < 0 ? most : std::min(most, static_cast<size_t>(ind));
        row.emplace_back(cell, bytes);
      }
    }
    rows_.push_back(std::move(row));
    // Rows are added whatever their status, which keeps rows_ and statuses_ at the same indexes. A
    // caller has to check the status before relying on the cells.
    statuses_.push_back(statusArray_[r]);
  }
}

std::vector<std::string> Rowset::FirstColumn() const {
  std::vector<std::string> out;
  for (const Row &row : rows_) out.push_back(row.empty() ? std::string() : row[0]);
  return out;
}

void Rowset::SetCell(SQLULEN row, size_t column, const std::string &text) {
  // Rows count from 0 but columns from 1, as in ODBC. A position outside the bound arrays is
  // ignored without an error.
  if (row >= capacity_ || column == 0 || column > buffers_.size()) return;
  const size_t most = static_cast<size_t>(width_ - 1);
  if (build_ == Build::kUnicode) {
    std::basic_string<SQLWCHAR> units = Widen(text);
    // Longer text is cut to the usable width, which leaves room for the terminator written below.
    units.resize(std::min(units.size(), most));
    auto *cell = reinterpret_cast<SQLWCHAR *>(buffers_[column - 1].data()) + row * width_;
    std::copy(units.begin(), units.end(), cell);
    cell[units.size()] = 0;
    // The driver expects the length in bytes, not characters: three two-byte units are stored as
    // 6.
    indicators_[column - 1][row] = static_cast<SQLLEN>(units.size() * sizeof(SQLWCHAR));
  } else {
    const size_t bytes = std::min(text.size(), most);
    auto *cell = reinterpret_cast<char *>(buffers_[column - 1].data()) + row * width_;
    memcpy(cell, text.data(), bytes);
    cell[bytes] = '\0';
    indicators_[column - 1][row] = static_cast<SQLLEN>(bytes);
  }
}

void Rowset::IgnoreCell(SQLULEN row, size_t column) {
  if (row < capacity_ && column > 0 && column <= indicators_.size()) {
    // SQL_COLUMN_IGNORE tells a positioned or bulk update to leave this column unchanged. The next
    // fetch into this row overwrites the mark with a real length.
    indicators_[column - 1][row] = SQL_COLUMN_IGNORE;
  }
}

// -- ScrollTest

void ScrollTest::SetUp() {
  const Target &t = GetParam();
  // The failure is reported here, with the stored reason, before the base fixture tries to connect
  // to a database that may not exist. An unavailable backend is left to E2eTest::SetUp.
  if (t.backend == Backend::kPostgres && Unavailable(t.backend).empty() && !PgDatabase::error().empty()) {
    FAIL() << "no database of this process on PostgreSQL: " << PgDatabase::error();
  }
  E2eTest::SetUp();
}

void ScrollTest::TearDown() {
  // Ends a transaction the test left open, so its locks do not block the drops below, and restores
  // autocommit so that each drop takes effect by itself.
  if (connected_) {
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  }
  // Statements go before the connections they belong to. SQLDisconnect frees a connection's
  // remaining statements, and freeing those handles afterwards would touch dead ones. It also
  // closes cursors that could still hold the tables.
  for (SQLHSTMT s : stmts_) SQLFreeHandle(SQL_HANDLE_STMT, s);
  stmts_.clear();
  for (SQLHDBC d : dbcs_) {
    // SQLDisconnect fails while a transaction is open, so it is rolled back first.
    SQLEndTran(SQL_HANDLE_DBC, d, SQL_ROLLBACK);
    SQLDisconnect(d);
    SQLFreeHandle(SQL_HANDLE_DBC, d);
  }
  dbcs_.clear();
  // The handle was one of dbcs_ and has just been freed.
  other_ = SQL_NULL_HDBC;
  if (connected_ && stmt_ != SQL_NULL_HSTMT) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    // Newest first, so that a table that refers to an earlier one is dropped before it.
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) ExecQuiet("DROP TABLE " + *it);
  }
  tables_.clear();
  E2eTest::TearDown();
}

std::string ScrollTest::ConnectString() const {
  std::string in = "DSN=" + DataSource(target());
  // PostgreSQL runs go to the database PgDatabase made for this process instead of the one in the
  // data source. The braces keep the URL one value although it contains equals signs. With
  // stringtype=unspecified the JDBC driver sends string parameters untyped and the server infers
  // their types.
  if (target().backend == Backend::kPostgres) {
    const char *port = getenv("ZORA_PG_PORT");
    in += std::string(";URL={jdbc:postgresql://127.0.0.1:") + (port != nullptr ? port : "") + "/" + ScrollPgDatabase() +
          "?stringtype=unspecified}";
  }
  return in;
}

SQLHDBC ScrollTest::ConnectWith(const std::string &extra) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)")) {
    return SQL_NULL_HDBC;
  }
  const std::string in = extra.empty() ? ConnectString() : ConnectString() + ";" + extra;
  if (!Check(DriverConnect(dbc, in, nullptr), SQL_HANDLE_DBC, dbc, "SQLDriverConnect " + in)) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }
  // Listed only once connected, because TearDown disconnects what is in the list. A handle that
  // failed to connect was freed above.
  dbcs_.push_back(dbc);
  return dbc;
}

SQLHDBC ScrollTest::Other() {
  // Opened on first use and then shared for the rest of the test. After a failure other_ stays
  // null, so the next call tries again.
  if (other_ == SQL_NULL_HDBC) other_ = ConnectWith("");
  return other_;
}

SQLHSTMT ScrollTest::OpenStmt(const CursorSpec &spec, SQLHDBC dbc) {
  if (dbc == SQL_NULL_HDBC) dbc = dbc_;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)")) {
    return SQL_NULL_HSTMT;
  }
  // Listed before the attributes are set: if one of them fails, the caller gets a null handle and
  // TearDown still frees the real one.
  stmts_.push_back(s);
  auto set = [&](SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckOn(s, SQLSetStmtAttr(s, attribute, reinterpret_cast<SQLPOINTER>(value), 0),
                   std::string(what) + " for " + CursorName(spec));
  };
  // Set before the statement is prepared, since cursor attributes cannot be changed freely
  // afterwards. A keyset size of 0 and absent bookmarks are not set at all, which leaves the
  // driver's defaults.
  const bool ok = set(SQL_ATTR_CONCURRENCY, spec.concurrency, "SQL_ATTR_CONCURRENCY") &&
                  set(SQL_ATTR_CURSOR_TYPE, spec.type, "SQL_ATTR_CURSOR_TYPE") &&
                  (spec.keyset == 0 || set(SQL_ATTR_KEYSET_SIZE, spec.keyset, "SQL_ATTR_KEYSET_SIZE")) &&
                  set(SQL_ATTR_ROW_ARRAY_SIZE, spec.rowset, "SQL_ATTR_ROW_ARRAY_SIZE") &&
                  (!spec.bookmarks || set(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "SQL_ATTR_USE_BOOKMARKS"));
  return ok ? s : SQL_NULL_HSTMT;
}

void ScrollTest::FreeStmt(SQLHSTMT stmt) {
  for (auto it = stmts_.begin(); it != stmts_.end(); ++it) {
    if (*it == stmt) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      // Taken off the list so that TearDown does not free it a second time. The return follows at
      // once because erase invalidates the iterator.
      stmts_.erase(it);
      return;
    }
  }
}

bool ScrollTest::ExecOn(SQLHDBC dbc, const std::string &sql) {
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (!Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)")) return false;
  const SQLRETURN rc = ExecDirect(s, sql);
  // SQL_NO_DATA is what an ODBC 3 application gets for an UPDATE or DELETE that matched no rows,
  // so it counts as success.
  const bool ok = rc == SQL_NO_DATA || CheckOn(s, rc, "SQLExecDirect: " + sql);
  SQLFreeHandle(SQL_HANDLE_STMT, s);
  return ok;
}

std::string ScrollTest::ScalarOn(SQLHDBC dbc, const std::string &sql) {
  const std::vector<Row> rows = Query(sql, dbc);
  // A failed query, an empty result, NULL and an empty string look the same to the caller.
  if (rows.empty() || rows[0].empty()) return "";
  return rows[0][0] == kNullText ? "" : rows[0][0];
}

bool ScrollTest::CreateTable(const std::string &name, const std::string &columns) {
  // Clears a table left by an earlier run; the error when there is none is expected. The name goes
  // into the SQL as given, so a quoted name must bring its quotes, and TearDown drops it by the
  // same text.
  ExecQuiet("DROP TABLE " + name);
  if (!Exec("CREATE TABLE " + name + " (" + columns + ")")) return false;
  tables_.push_back(name);
  return true;
}

bool ScrollTest::CreateVadeza() {
  return CreateTable("VADEZA", "HCONN CHAR(8), HCURS CHAR(8), KEYVER CHAR(32), ROWVER CHAR(32)");
}

bool ScrollTest::FillChunk(const std::string &name, const std::vector<SQLSMALLINT> &types, size_t count,
                           const std::vector<std::string> &cells, const std::vector<char> &nulls) {
  // Cells and nulls are laid out column by column: with count 4, row 1 of column 2 is at 2 * 4 + 1
  // = 9. Both need types.size() * count entries.
  const size_t columns = types.size();
  std::string sql = "INSERT INTO " + name + " VALUES (";
  for (size_t c = 0; c < columns; ++c) sql += c == 0 ? "?" : ", ?";
  sql += ")";
  SQLHSTMT s = OpenStmt(CursorSpec{});
  if (s == SQL_NULL_HSTMT) return false;
  // Column-wise parameter arrays of text (UTF-16 on the Unicode build).
  const bool w = wide();
  const SQLSMALLINT cType = w ? SQL_C_WCHAR : SQL_C_CHAR;
  const size_t unit = w ? sizeof(SQLWCHAR) : 1;
  std::vector<std::vector<unsigned char>> buffers(columns);
  std::vector<std::vector<SQLLEN>> lengths(columns, std::vector<SQLLEN>(count));
  std::vector<size_t> widths(columns, 1);
  for (size_t c = 0; c < columns; ++c) {
    std::vector<std::basic_string<SQLWCHAR>> wideCells;
    for (size_t r = 0; r < count; ++r) {
      const std::string &text = cells[c * count + r];
      // Each column is as wide as its longest cell plus one unit. The width is thus at least 1,
      // even when its cells are empty or NULL.
      widths[c] = std::max(widths[c], (w ? Widen(text).size() : text.size()) + 1);
    }
    buffers[c].assign(widths[c] * unit * count, 0);
    for (size_t r = 0; r < count; ++r) {
      const std::string &text = cells[c * count + r];
      unsigned char *cell = buffers[c].data() + r * widths[c] * unit;
      if (nulls[c * count + r] != 0) {
        lengths[c][r] = SQL_NULL_DATA;
      } else if (w) {
        const std::basic_string<SQLWCHAR> units = Widen(text);
        memcpy(cell, units.data(), units.size() * unit);
        lengths[c][r] = static_cast<SQLLEN>(units.size() * unit);
      } else {
        memcpy(cell, text.data(), text.size());
        lengths[c][r] = static_cast<SQLLEN>(text.size());
      }
    }
  }
  // With autocommit off the chunk is stored as a whole or not at all. The chain stops at the first
  // failure, and the cleanup below still runs.
  bool ok = CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                     "autocommit off") &&
            CheckOn(s, SQLSetStmtAttr(s, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0), "column-wise") &&
            CheckOn(s, SQLSetStmtAttr(s, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0),
                    "parameter array size") &&
            CheckOn(s, PrepareStmt(s, sql), "SQLPrepare: " + sql);
  for (size_t c = 0; ok && c < columns; ++c) {
    // The driver reads these buffers at SQLExecute, not here, so they have to outlive the loop.
    // The column size is in characters, while the buffer length is in bytes and sets the distance
    // between rows of the array.
    ok = CheckOn(s,
                 SQLBindParameter(s, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, cType, types[c],
                                  static_cast<SQLULEN>(widths[c]), 0, buffers[c].data(),
                                  static_cast<SQLLEN>(widths[c] * unit), lengths[c].data()),
                 "SQLBindParameter " + std::to_string(c + 1));
  }
  ok = ok && CheckOn(s, SQLExecute(s), "SQLExecute: " + sql) &&
       CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit");
  // Must come before autocommit is switched back on, because that commits an open transaction and
  // would keep part of the chunk.
  if (!ok) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  // The call stands left of && ok so that autocommit is restored after a failure too.
  ok = CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                "autocommit on") &&
       ok;
  FreeStmt(s);
  return ok;
}

SQLRETURN ScrollTest::Run(SQLHSTMT stmt, const std::string &sql, bool prepare) {
  if (!prepare) return ExecDirect(stmt, sql);
  // A failed prepare returns its own code and skips the execute, so the diagnostics on the
  // statement are those of the step that failed.
  const SQLRETURN rc = PrepareStmt(stmt, sql);
  if (!SQL_SUCCEEDED(rc)) return rc;
  return SQLExecute(stmt);
}

bool ScrollTest::FetchAll(SQLHSTMT stmt, SQLULEN rowset, std::vector<Row> *rows, const std::string &what) {
  Rowset r;
  if (!r.Bind(stmt, target().build, rowset)) return CheckOn(stmt, r.rc(), "binding: " + what);
  // The statement may have been opened with another rowset size: Query opens it with a default
  // spec and then reads 50 rows at a time.
  if (!CheckOn(stmt, r.Resize(rowset), "rowset size: " + what)) return false;
  for (;;) {
    const SQLRETURN rc = r.Fetch(SQL_FETCH_NEXT, 0);
    if (rc == SQL_NO_DATA) return true;
    if (!CheckOn(stmt, rc, "SQLFetchScroll(NEXT): " + what)) return false;
    // Appends, so rows already in the vector stay, as do those fetched before a failure. With
    // rowset 50, 120 rows arrive as 50, 50 and 20, then SQL_NO_DATA ends the loop. The statement
    // remains bound to the local Rowset after the return, so it must not be fetched from again;
    // Query and ScrollDiff::Reference free it next.
    rows->insert(rows->end(), r.rows().begin(), r.rows().end());
  }
}

std::vector<Row> ScrollTest::Query(const std::string &sql, SQLHDBC dbc) {
  std::vector<Row> rows;
  SQLHSTMT s = OpenStmt(CursorSpec{}, dbc);
  if (s == SQL_NULL_HSTMT) return rows;
  // A failure is reported through CheckOn, and the caller gets the rows read up to then, possibly
  // none.
  if (CheckOn(s, ExecDirect(s, sql), "SQLExecDirect: " + sql)) (void)FetchAll(s, 50, &rows, sql);
  FreeStmt(s);
  return rows;
}

Settled ScrollTest::ReadSettled(SQLHSTMT stmt) {
  Settled s;
  // Reads back what the driver settled on, since ODBC lets it replace a requested cursor type,
  // concurrency or size with another. A failed read leaves the field as it was.
  auto get = [&](SQLINTEGER attribute, SQLULEN *value) {
    (void)CheckOn(stmt, SQLGetStmtAttr(stmt, attribute, value, 0, nullptr),
                  "SQLGetStmtAttr " + std::to_string(attribute));
  };
  get(SQL_ATTR_CURSOR_TYPE, &s.type);
  get(SQL_ATTR_CONCURRENCY, &s.concurrency);
  get(SQL_ATTR_ROW_ARRAY_SIZE, &s.rowset);
  get(SQL_ATTR_KEYSET_SIZE, &s.keyset);
  get(SQL_ATTR_CURSOR_SENSITIVITY, &s.sensitivity);
  get(SQL_ATTR_CURSOR_SCROLLABLE, &s.scrollable);
  return s;
}

std::string ScrollTest::Where(const CursorSpec &spec, const std::string &sql) const {
  return TargetName(target()) + " | " + CursorName(spec) + " | " + sql;
}

}  // namespace e2e
