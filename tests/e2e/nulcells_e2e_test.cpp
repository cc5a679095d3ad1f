// A NUL inside a value is part of it on every path a cell takes, through the
// unixODBC Driver Manager, both builds: read by a bound fetch (forward-only
// and keyset-driven) and by SQLGetData, written by SQLSetPos (SQL_UPDATE,
// SQL_ADD) and SQLBulkOperations (SQL_ADD, SQL_UPDATE_BY_BOOKMARK), and sent
// and returned by an INOUT parameter. Each value is checked byte for byte
// with its length, and the server's own LENGTH of what was stored; a buffer
// too short cuts the value with 01004, never silently.
//
// H2 stores text holding U+0000; PostgreSQL's text cannot hold it, so there
// the NUL travels in bytea, and text holding one is refused by the server
// (22021) with nothing stored.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// Built as a 64-bit application sees the headers: bookmarks are 8 bytes.
static_assert(SQL_C_BOOKMARK == SQL_C_UBIGINT);

constexpr SQLLEN kBuffer = 64;  // bytes of every value buffer

// The bytes of the three characters 'a', NUL, 'b' in a C type.
std::string Value(SQLSMALLINT cType) {
  if (cType != SQL_C_WCHAR) return std::string("a\0b", 3);
  const SQLWCHAR units[] = {'a', 0, 'b'};
  return std::string(reinterpret_cast<const char *>(units), sizeof units);
}

// The bytes that end a value in a buffer of the C type (none for binary).
std::string Terminator(SQLSMALLINT cType) {
  return std::string(cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0, '\0');
}

const char *CTypeName(SQLSMALLINT cType) {
  return cType == SQL_C_CHAR ? "SQL_C_CHAR" : cType == SQL_C_WCHAR ? "SQL_C_WCHAR" : "SQL_C_BINARY";
}

// How a value reaches the table or leaves it.
enum class Path {
  kFetchBound,        // forward-only SQLBindCol + SQLFetch
  kGetData,           // SQLGetData
  kKeysetBound,       // keyset-driven cursor, bound rowset
  kSetPosUpdate,      // SQLSetPos(1, SQL_UPDATE)
  kSetPosAdd,         // SQLSetPos(1, SQL_ADD)
  kBulkAdd,           // SQLBulkOperations(SQL_ADD)
  kBulkUpdateByMark,  // SQLBulkOperations(SQL_UPDATE_BY_BOOKMARK)
};

bool Writes(Path p) { return p != Path::kFetchBound && p != Path::kGetData && p != Path::kKeysetBound; }

struct CellCase {
  const char *name;
  Path path;
  SQLSMALLINT cType;
};

const std::vector<CellCase> &CellCases() {
  static const std::vector<CellCase> cases = [] {
    const struct {
      const char *name;
      Path path;
    } paths[] = {{"FetchBound", Path::kFetchBound},   {"GetData", Path::kGetData},
                 {"KeysetBound", Path::kKeysetBound}, {"SetPosUpdate", Path::kSetPosUpdate},
                 {"SetPosAdd", Path::kSetPosAdd},     {"BulkAdd", Path::kBulkAdd},
                 {"BulkUpdateByBookmark", Path::kBulkUpdateByMark}};
    std::vector<CellCase> out;
    for (const auto &p : paths) {
      for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY}) out.push_back({p.name, p.path, cType});
    }
    return out;
  }();
  return cases;
}

class NulCellsE2e : public E2eTest {
 protected:
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_UNBIND);
      SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
      ExecQuiet("DROP TABLE nc_rows");
    }
    E2eTest::TearDown();
  }
  bool pg() const { return backend() == Backend::kPostgres; }
  // Text columns of PostgreSQL cannot hold a NUL.
  bool Refused(SQLSMALLINT cType) const { return pg() && cType != SQL_C_BINARY; }
  bool Attr(SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }
  void ResetStmt() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_)));
  }
  // Table nc_rows (k, v) with v text, or binary for SQL_C_BINARY, and row
  // k = 1 holding "xx".
  void Table(SQLSMALLINT cType) {
    ExecQuiet("DROP TABLE nc_rows");
    const std::string type = cType != SQL_C_BINARY ? "VARCHAR(20)" : pg() ? "BYTEA" : "VARBINARY(20)";
    ASSERT_TRUE(Exec("CREATE TABLE nc_rows (k INTEGER NOT NULL PRIMARY KEY, v " + type + ")"));
    ASSERT_TRUE(SQL_SUCCEEDED(Insert(1, cType, std::string(cType == SQL_C_WCHAR ? "x\0x\0" : "xx", cType == SQL_C_WCHAR ? 4 : 2))))
        << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
  }
  // Inserts row k with v given as bytes of cType through bound parameters.
  SQLRETURN Insert(SQLINTEGER k, SQLSMALLINT cType, const std::string &bytes) {
    if (!Prepare("INSERT INTO nc_rows (k, v) VALUES (?, ?)")) return SQL_ERROR;
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    const SQLSMALLINT sqlType = cType == SQL_C_CHAR ? SQL_VARCHAR : cType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARBINARY;
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr);
    SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, cType, sqlType, 20, 0, const_cast<char *>(bytes.data()), length,
                     &length);
    const SQLRETURN rc = SQLExecute(stmt_);
    diag_ = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    ResetStmt();
    return rc;
  }
  // A keyset-driven cursor with bookmarks over nc_rows, rowset 1, with the
  // bookmark, k and v (as cType) bound; positioned on its first row.
  void Cursor(SQLSMALLINT cType) {
    ASSERT_TRUE(Attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks on"));
    ASSERT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
    ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
    ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, 1, "rowset"));
    ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, &status_, 0), "status array"));
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM nc_rows ORDER BY k"), "select"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, &mark_, sizeof mark_, &markInd_), "bind 0"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, &k_, 0, &kInd_), "bind k"));
    ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, cType, v_, kBuffer, &vInd_), "bind v"));
    ASSERT_TRUE(CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first"));
  }
  // The bound k and v hold row k and the value in cType.
  void Load(SQLINTEGER k, SQLSMALLINT cType) {
    const std::string value = Value(cType);
    memset(v_, 0x7E, sizeof v_);
    memcpy(v_, value.data(), value.size());
    k_ = k;
    kInd_ = 0;
    vInd_ = static_cast<SQLLEN>(value.size());
  }
  // Runs the write of path with the value in cType; the return code.
  SQLRETURN Write(Path path, SQLSMALLINT cType) {
    Cursor(cType);
    if (::testing::Test::HasFatalFailure()) return SQL_ERROR;
    SQLRETURN rc = SQL_ERROR;
    switch (path) {
      case Path::kSetPosUpdate:
        Load(1, cType);
        kInd_ = SQL_COLUMN_IGNORE;
        rc = SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        break;
      case Path::kSetPosAdd:
        Load(2, cType);
        rc = SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE);
        break;
      case Path::kBulkAdd:
        Load(2, cType);
        rc = SQLBulkOperations(stmt_, SQL_ADD);
        break;
      case Path::kBulkUpdateByMark:
        Load(1, cType);
        kInd_ = SQL_COLUMN_IGNORE;
        rc = SQLBulkOperations(stmt_, SQL_UPDATE_BY_BOOKMARK);
        break;
      default:
        break;
    }
    diag_ = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    ResetStmt();
    return rc;
  }
  // Reads v of row k by path (a read path; SQLGetData for the others) into a
  // buffer of bufferLength bytes filled with 0x7E: the return code, the
  // indicator and the whole buffer.
  struct Read {
    SQLRETURN rc;
    std::string state;
    SQLLEN ind;
    std::string buffer;
  };
  Read ReadBack(Path path, SQLINTEGER k, SQLSMALLINT cType, SQLLEN bufferLength = kBuffer) {
    Read r{SQL_ERROR, "", -7, ""};
    unsigned char buffer[kBuffer + 8];
    memset(buffer, 0x7E, sizeof buffer);
    const std::string sql = "SELECT v FROM nc_rows WHERE k = " + std::to_string(k);
    if (path == Path::kKeysetBound) {
      EXPECT_TRUE(Attr(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, "values concurrency"));
      EXPECT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, "keyset-driven"));
    }
    if (!CheckStmt(ExecDirect(stmt_, sql), "select")) return r;
    if (path == Path::kFetchBound || path == Path::kKeysetBound) {
      EXPECT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, cType, buffer, bufferLength, &r.ind), "bind"));
      r.rc = path == Path::kKeysetBound ? SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0) : SQLFetch(stmt_);
    } else {
      const SQLRETURN fetched = SQLFetch(stmt_);
      if (!CheckStmt(fetched, "fetch")) return r;
      r.rc = SQLGetData(stmt_, 1, cType, buffer, bufferLength, &r.ind);
    }
    if (r.rc == SQL_SUCCESS_WITH_INFO) r.state = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state;
    r.buffer.assign(reinterpret_cast<const char *>(buffer), static_cast<size_t>(kBuffer));
    ResetStmt();
    return r;
  }

  std::string diag_;
  SQLUSMALLINT status_ = 0;
  uint64_t mark_ = 0;
  SQLLEN markInd_ = 0;
  SQLINTEGER k_ = 0;
  SQLLEN kInd_ = 0;
  unsigned char v_[kBuffer] = {};
  SQLLEN vInd_ = 0;
};

// Every path keeps 'a', NUL, 'b' whole: stored with three characters (or
// bytes) and read back with its length, the bytes and the terminator of the
// C type, nothing written past them.
TEST_P(NulCellsE2e, NulIsPartOfTheValueOnEveryPath) {
  for (const CellCase &c : CellCases()) {
    SCOPED_TRACE(std::string(c.name) + " " + CTypeName(c.cType));
    ASSERT_NO_FATAL_FAILURE(Table(c.cType));
    const std::string value = Value(c.cType);
    // Updates change row 1; adds and the inserts of the read paths make row 2.
    const SQLINTEGER k = c.path == Path::kSetPosUpdate || c.path == Path::kBulkUpdateByMark ? 1 : 2;
    const SQLRETURN rc = Writes(c.path) ? Write(c.path, c.cType) : Insert(k, c.cType, value);
    const std::string where = " FROM nc_rows WHERE k = " + std::to_string(k);
    if (Refused(c.cType)) {
      // The server's own refusal (a row operation's row in error), and
      // nothing of the value stored: row 1 keeps "xx", no row 2.
      EXPECT_TRUE(rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << diag_;
      EXPECT_NE(diag_.find("22021"), std::string::npos) << diag_;
      EXPECT_EQ(OtherScalar("SELECT v FROM nc_rows WHERE k = 1"), "xx");
      EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM nc_rows WHERE k = 2"), "0");
      continue;
    }
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag_;
    EXPECT_EQ(OtherScalar("SELECT LENGTH(v)" + where), "3");
    const Read r = ReadBack(Writes(c.path) ? Path::kGetData : c.path, k, c.cType);
    EXPECT_EQ(r.rc, SQL_SUCCESS) << r.state;
    EXPECT_EQ(r.ind, static_cast<SQLLEN>(value.size()));
    const std::string term = Terminator(c.cType);
    EXPECT_EQ(r.buffer.substr(0, value.size() + term.size()), value + term);
    EXPECT_EQ(static_cast<unsigned char>(r.buffer[value.size() + term.size()]), 0x7E) << "written past the value";
  }
}

// A buffer too short for 'a', NUL, 'b' takes what fits with 01004 and the
// full length in the indicator: bound or through SQLGetData.
struct ShortCase {
  const char *name;
  Path path;
  SQLSMALLINT cType;
  SQLLEN bufferLength;
  std::string expected;  // the buffer's first bytes, terminator included
};

TEST_P(NulCellsE2e, ShortBufferCutsWith01004) {
  const std::string wideA(reinterpret_cast<const char *>(Value(SQL_C_WCHAR).data()), 2);
  const ShortCase cases[] = {
      {"char 3 bytes bound", Path::kFetchBound, SQL_C_CHAR, 3, std::string("a\0\0", 3)},
      {"char 3 bytes GetData", Path::kGetData, SQL_C_CHAR, 3, std::string("a\0\0", 3)},
      {"char 3 bytes keyset", Path::kKeysetBound, SQL_C_CHAR, 3, std::string("a\0\0", 3)},
      {"wchar 2 units bound", Path::kFetchBound, SQL_C_WCHAR, 4, wideA + std::string(2, '\0')},
      {"wchar 2 units GetData", Path::kGetData, SQL_C_WCHAR, 4, wideA + std::string(2, '\0')},
      {"binary 2 bytes bound", Path::kFetchBound, SQL_C_BINARY, 2, std::string("a\0", 2)},
      {"binary 2 bytes GetData", Path::kGetData, SQL_C_BINARY, 2, std::string("a\0", 2)},
      {"binary 2 bytes keyset", Path::kKeysetBound, SQL_C_BINARY, 2, std::string("a\0", 2)},
  };
  for (const ShortCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (Refused(c.cType)) continue;
    ASSERT_NO_FATAL_FAILURE(Table(c.cType));
    ASSERT_TRUE(SQL_SUCCEEDED(Insert(2, c.cType, Value(c.cType)))) << diag_;
    const Read r = ReadBack(c.path, 2, c.cType, c.bufferLength);
    EXPECT_EQ(r.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.state, "01004");
    EXPECT_EQ(r.ind, static_cast<SQLLEN>(Value(c.cType).size()));
    EXPECT_EQ(r.buffer.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(static_cast<unsigned char>(r.buffer[static_cast<size_t>(c.bufferLength)]), 0x7E)
        << "written past the buffer";
  }
}

// An INOUT parameter sends 'a', NUL, 'b' whole and takes back the routine's
// answer with 'c' appended, NUL kept, with its length; a buffer too short
// for the answer takes what fits with 01004. HSQLDB appends to text and to
// binary; PostgreSQL to bytea, and refuses text holding a NUL (22021).
class NulInOutE2e : public NulCellsE2e {
 protected:
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      ResetStmt();
      for (const char *name : {"nc_io", "nc_iob"}) ExecQuiet(std::string("DROP PROCEDURE ") + name);
    }
    NulCellsE2e::TearDown();
  }
  void Routines() {
    for (const char *name : {"nc_io", "nc_iob"}) ExecQuiet(std::string("DROP PROCEDURE ") + name);
    if (pg()) {
      ASSERT_TRUE(Exec("CREATE PROCEDURE nc_io(INOUT x text) AS $$ BEGIN x := x || 'c'; END $$ LANGUAGE plpgsql"));
      ASSERT_TRUE(Exec("CREATE PROCEDURE nc_iob(INOUT x bytea) AS $$ BEGIN x := x || '\\x63'::bytea; END $$ "
                       "LANGUAGE plpgsql"));
    } else {
      ASSERT_TRUE(Exec("CREATE PROCEDURE nc_io(INOUT x VARCHAR(20)) BEGIN ATOMIC SET x = x || 'c'; END"));
      ASSERT_TRUE(Exec("CREATE PROCEDURE nc_iob(INOUT x VARBINARY(20)) BEGIN ATOMIC SET x = x || X'63'; END"));
    }
  }
};

struct InOutCase {
  const char *name;
  SQLSMALLINT cType;
  SQLLEN bufferLength;
  SQLRETURN rc;
  std::string expected;  // the buffer's first bytes, terminator included
};

TEST_P(NulInOutE2e, InOutParameterKeepsNulBothWays) {
  ASSERT_NO_FATAL_FAILURE(Routines());
  const SQLWCHAR wide[] = {'a', 0, 'b', 'c', 0};
  const std::string wideAnswer(reinterpret_cast<const char *>(wide), sizeof wide);
  const InOutCase cases[] = {
      {"char", SQL_C_CHAR, kBuffer, SQL_SUCCESS, std::string("a\0bc\0", 5)},
      {"char 3 bytes", SQL_C_CHAR, 3, SQL_SUCCESS_WITH_INFO, std::string("a\0\0", 3)},
      {"wchar", SQL_C_WCHAR, kBuffer, SQL_SUCCESS, wideAnswer},
      {"wchar 2 units", SQL_C_WCHAR, 4, SQL_SUCCESS_WITH_INFO, wideAnswer.substr(0, 2) + std::string(2, '\0')},
      {"binary", SQL_C_BINARY, kBuffer, SQL_SUCCESS, std::string("a\0bc", 4)},
      {"binary 2 bytes", SQL_C_BINARY, 2, SQL_SUCCESS_WITH_INFO, std::string("a\0", 2)},
  };
  for (const InOutCase &c : cases) {
    SCOPED_TRACE(c.name);
    const bool binary = c.cType == SQL_C_BINARY;
    ASSERT_TRUE(Prepare(binary ? "CALL nc_iob(?)" : "CALL nc_io(?)"));
    unsigned char buffer[kBuffer + 8];
    memset(buffer, 0x7E, sizeof buffer);
    const std::string value = Value(c.cType);
    memcpy(buffer, value.data(), value.size());
    SQLLEN ind = static_cast<SQLLEN>(value.size());
    const SQLSMALLINT sqlType = binary ? SQL_VARBINARY : c.cType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARCHAR;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT_OUTPUT, c.cType, sqlType, 20, 0, buffer,
                                           c.bufferLength, &ind),
                          "bind"));
    const std::string before(reinterpret_cast<const char *>(buffer), sizeof buffer);
    const SQLRETURN rc = SQLExecute(stmt_);
    const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    if (Refused(c.cType)) {
      EXPECT_EQ(rc, SQL_ERROR) << diag;
      EXPECT_NE(diag.find("22021"), std::string::npos) << diag;
      ResetStmt();
      continue;
    }
    EXPECT_EQ(rc, c.rc) << diag;
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
    }
    const SQLLEN unit = c.cType == SQL_C_WCHAR ? 2 : 1;
    EXPECT_EQ(ind, 4 * unit);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer), c.expected.size()), c.expected);
    const size_t end = c.rc == SQL_SUCCESS ? c.expected.size() : static_cast<size_t>(c.bufferLength);
    EXPECT_EQ(buffer[end], static_cast<unsigned char>(before[end])) << "written past the value";
    ResetStmt();
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, NulCellsE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });
INSTANTIATE_TEST_SUITE_P(Routines, NulInOutE2e, ::testing::ValuesIn(TargetsOn({Backend::kHsqldb, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
