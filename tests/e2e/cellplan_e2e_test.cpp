// Values written by SQLSetPos (SQL_UPDATE, SQL_ADD) and SQLBulkOperations
// (SQL_ADD) follow the rule a bound parameter follows, through the unixODBC
// Driver Manager, both builds, on H2 and PostgreSQL: each value is written
// both ways and must give the same answer. A text or binary length that is
// negative but none of the lengths ODBC names is HY090, text that is not
// well-formed UTF-8 or UTF-16 is 22018, text for a binary column that is not
// hexadecimal digits is 22018, and nothing of any of them is stored; a
// surrogate pair written as two 3-byte UTF-8 halves is stored as the one
// character it encodes. A bound column converts to its result column's SQL
// type as a parameter of that type does, on keyset-driven and static
// cursors, under values and lock concurrency.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// Built as a 64-bit application sees the headers: bookmarks are 8 bytes.
static_assert(SQL_C_BOOKMARK == SQL_C_UBIGINT);

constexpr SQLLEN kBuffer = 64;  // bytes of the value buffer

enum class Path { kSetPosUpdate, kSetPosAdd, kBulkAdd };

const char *PathName(Path p) {
  return p == Path::kSetPosUpdate ? "SetPosUpdate" : p == Path::kSetPosAdd ? "SetPosAdd" : "BulkAdd";
}

std::string WideBytes(std::initializer_list<SQLWCHAR> units) {
  const std::vector<SQLWCHAR> v(units);
  return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(SQLWCHAR));
}

struct WriteCase {
  const char *name;
  SQLSMALLINT cType;
  std::string bytes;
  SQLLEN length;         // the octet length given
  const char *state;     // expected SQLSTATE; "" when the write succeeds
  std::u16string stored; // succeeds: the value read back as UTF-16
};

const WriteCase kCases[] = {
    {"charLengthMinusSeven", SQL_C_CHAR, "abc", -7, "HY090", u""},
    {"binaryLengthMinusSeven", SQL_C_BINARY, "abc", -7, "HY090", u""},
    {"charOverlongNul", SQL_C_CHAR, "a\xC0\x80", 3, "22018", u""},
    {"charLoneHighHalf", SQL_C_CHAR, "a\xED\xA0\xBDz", 5, "22018", u""},
    {"wcharLoneHighSurrogate", SQL_C_WCHAR, WideBytes({'a', 0xD83D}), 4, "22018", u""},
    {"charPairAsHalves", SQL_C_CHAR, "x\xED\xA0\xBD\xED\xB8\x80y", 8, "", u"x\U0001F600y"},
    {"charFourBytes", SQL_C_CHAR, "x\xF0\x9F\x98\x80y", 6, "", u"x\U0001F600y"},
};

// A value as the application binds it.
struct Bound {
  SQLSMALLINT cType;
  std::string bytes;  // the value's bytes (a fixed-size C type's in memory order)
  SQLLEN length;      // the octet length or indicator given
};

// The cursor a row operation runs on.
struct Cursor {
  const char *name;
  SQLULEN type;
  SQLULEN concurrency;
};
const Cursor kKeysetValues{"KeysetValues", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES};
const Cursor kStaticLock{"StaticLock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK};

class CellPlanE2e : public E2eTest {
 protected:
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      ResetStmt();
      ExecQuiet("DROP TABLE " + table_);
    }
    E2eTest::TearDown();
  }
  bool pg() const { return backend() == Backend::kPostgres; }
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
  // Table cp_rows (k, v), v text, or binary for SQL_C_BINARY; row 1 holds "xx".
  void Table(SQLSMALLINT cType) {
    ExecQuiet("DROP TABLE cp_rows");
    const std::string type = cType != SQL_C_BINARY ? "VARCHAR(20)" : pg() ? "BYTEA" : "VARBINARY(20)";
    ASSERT_TRUE(Exec("CREATE TABLE cp_rows (k INTEGER NOT NULL PRIMARY KEY, v " + type + ")"));
    ASSERT_TRUE(Exec(cType != SQL_C_BINARY ? "INSERT INTO cp_rows VALUES (1, 'xx')"
                     : pg()                ? "INSERT INTO cp_rows VALUES (1, '\\x7878'::bytea)"
                                           : "INSERT INTO cp_rows VALUES (1, X'7878')"));
  }
  // Inserts row 3 with the value through a bound parameter of sqlType and
  // size: the return code and the first SQLSTATE.
  std::string Insert(const Bound &b, SQLSMALLINT sqlType, SQLULEN size, SQLRETURN *rc) {
    *rc = SQL_ERROR;
    if (!Prepare("INSERT INTO " + table_ + " (k, v) VALUES (3, ?)")) return "<prepare>";
    std::vector<char> value(b.bytes.begin(), b.bytes.end());
    value.resize(kBuffer);
    SQLLEN length = b.length;
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, b.cType, sqlType, size, 0, value.data(), kBuffer, &length);
    *rc = SQLExecute(stmt_);
    const std::string state = *rc == SQL_ERROR ? FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state : "";
    diag_ = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    ResetStmt();
    return state;
  }
  std::string Insert(const WriteCase &c, SQLRETURN *rc) {
    const SQLSMALLINT sqlType = c.cType == SQL_C_BINARY ? SQL_VARBINARY : c.cType == SQL_C_WCHAR ? SQL_WVARCHAR
                                                                                                : SQL_VARCHAR;
    return Insert(Bound{c.cType, c.bytes, c.length}, sqlType, 20, rc);
  }
  // Writes the value by path through a cursor with bookmarks over the table
  // (update: row 1; adds: row 2): the return code and the first SQLSTATE of
  // an error.
  std::string Write(Path path, const Bound &c, const Cursor &cursor, SQLRETURN *rc) {
    *rc = SQL_ERROR;
    uint64_t mark = 0;
    SQLLEN markInd = 0;
    SQLINTEGER k = 0;
    SQLLEN kInd = 0;
    unsigned char v[kBuffer] = {};
    SQLLEN vInd = 0;
    SQLUSMALLINT status = 0;
    if (!Attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks on") ||
        !Attr(SQL_ATTR_CONCURRENCY, cursor.concurrency, "concurrency") ||
        !Attr(SQL_ATTR_CURSOR_TYPE, cursor.type, "cursor type") ||
        !Attr(SQL_ATTR_ROW_ARRAY_SIZE, 1, "rowset") ||
        !CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, &status, 0), "status array") ||
        !CheckStmt(ExecDirect(stmt_, "SELECT k, v FROM " + table_ + " ORDER BY k"), "select") ||
        !CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, &mark, sizeof mark, &markInd), "bind 0") ||
        !CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, &k, 0, &kInd), "bind k") ||
        !CheckStmt(SQLBindCol(stmt_, 2, c.cType, v, kBuffer, &vInd), "bind v") ||
        !CheckStmt(SQLFetchScroll(stmt_, SQL_FETCH_FIRST, 0), "first")) {
      return "<cursor>";
    }
    memcpy(v, c.bytes.data(), c.bytes.size());
    vInd = c.length;
    k = path == Path::kSetPosUpdate ? 1 : 2;
    kInd = path == Path::kSetPosUpdate ? SQL_COLUMN_IGNORE : 0;
    switch (path) {
      case Path::kSetPosUpdate: *rc = SQLSetPos(stmt_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); break;
      case Path::kSetPosAdd: *rc = SQLSetPos(stmt_, 1, SQL_ADD, SQL_LOCK_NO_CHANGE); break;
      case Path::kBulkAdd: *rc = SQLBulkOperations(stmt_, SQL_ADD); break;
    }
    diag_ = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    const std::string state = *rc == SQL_ERROR ? FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state : "";
    ResetStmt();
    return state;
  }
  // v of row k as UTF-16 ("<none>" without the row).
  std::u16string ReadWide(int k) {
    std::u16string out = u"<none>";
    if (!CheckStmt(ExecDirect(stmt_, "SELECT v FROM cp_rows WHERE k = " + std::to_string(k)), "select")) return out;
    if (SQLFetch(stmt_) == SQL_SUCCESS) {
      SQLWCHAR buffer[kBuffer] = {};
      SQLLEN ind = 0;
      if (CheckStmt(SQLGetData(stmt_, 1, SQL_C_WCHAR, buffer, sizeof buffer, &ind), "SQLGetData")) {
        out.assign(reinterpret_cast<const char16_t *>(buffer), static_cast<size_t>(ind) / 2);
      }
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

  std::string diag_;
  // The table the row operations write. A statement text prepared before
  // the table was made again with another type keeps its old parameter
  // types on PostgreSQL (the JDBC driver's statement cache), so a test that
  // changes v's type names a table for each type.
  std::string table_ = "cp_rows";
};

TEST_P(CellPlanE2e, RowOperationsAnswerAsParametersDo) {
  for (const WriteCase &c : kCases) {
    for (Path path : {Path::kSetPosUpdate, Path::kSetPosAdd, Path::kBulkAdd}) {
      SCOPED_TRACE(std::string(c.name) + " " + PathName(path));
      ASSERT_NO_FATAL_FAILURE(Table(c.cType));
      SQLRETURN insertRc = SQL_ERROR;
      const std::string insertState = Insert(c, &insertRc);
      SQLRETURN writeRc = SQL_ERROR;
      const std::string writeState = Write(path, Bound{c.cType, c.bytes, c.length}, kKeysetValues, &writeRc);
      EXPECT_EQ(insertState, c.state);
      EXPECT_EQ(writeState, c.state) << diag_;
      const int k = path == Path::kSetPosUpdate ? 1 : 2;
      if (*c.state != '\0') {
        // Refused: nothing of the value reached the table.
        EXPECT_EQ(insertRc, SQL_ERROR);
        EXPECT_EQ(writeRc, SQL_ERROR);
        EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM cp_rows"), "1");
        if (c.cType != SQL_C_BINARY) {
          EXPECT_EQ(OtherScalar("SELECT v FROM cp_rows WHERE k = 1"), "xx");
        }
        continue;
      }
      EXPECT_TRUE(SQL_SUCCEEDED(insertRc));
      EXPECT_TRUE(SQL_SUCCEEDED(writeRc)) << diag_;
      EXPECT_TRUE(ReadWide(3) == c.stored);
      EXPECT_TRUE(ReadWide(k) == c.stored);
    }
  }
}

// A bound column written by SQLSetPos or SQLBulkOperations is converted as
// a parameter of the column's SQL type would be: a big integer into a text
// column is its digits, an escape literal into a text column is the text as
// it stands, hexadecimal text into a binary column is the bytes it spells.
struct StoreCase {
  const char *name;
  Bound value;
  const char *h2Type;     // v's type on H2
  const char *pgType;     // v's type on PostgreSQL
  SQLSMALLINT sqlType;    // the parameter's SQL type: the column's
  SQLULEN size;           // the parameter's column size
  const char *stored;     // v read back as SQL_C_CHAR (binary as hexadecimal)
};

template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
std::string WideText(const char *ascii) {
  std::string out;
  for (const char *p = ascii; *p != '\0'; ++p) out += WideBytes({static_cast<SQLWCHAR>(*p)});
  return out;
}

const StoreCase kStores[] = {
    {"sbigintIntoVarchar", {SQL_C_SBIGINT, Bytes<int64_t>(42), 8}, "VARCHAR(40)", "VARCHAR(40)", SQL_VARCHAR, 40,
     "42"},
    {"sbigintMinimumIntoVarchar", {SQL_C_SBIGINT, Bytes<int64_t>(INT64_MIN), 8}, "VARCHAR(40)", "VARCHAR(40)",
     SQL_VARCHAR, 40, "-9223372036854775808"},
    {"ubigintIntoVarchar", {SQL_C_UBIGINT, Bytes<uint64_t>(UINT64_MAX), 8}, "VARCHAR(40)", "VARCHAR(40)",
     SQL_VARCHAR, 40, "18446744073709551615"},
    {"sbigintIntoBigint", {SQL_C_SBIGINT, Bytes<int64_t>(-7), 8}, "BIGINT", "BIGINT", SQL_BIGINT, 19, "-7"},
    {"dateEscapeIntoVarchar", {SQL_C_CHAR, "{d '2024-01-02'}", SQL_NTS}, "VARCHAR(40)", "VARCHAR(40)", SQL_VARCHAR,
     40, "{d '2024-01-02'}"},
    {"timestampEscapeIntoVarchar", {SQL_C_CHAR, "{ts '2001-02-03 04:05:06'}", SQL_NTS}, "VARCHAR(40)",
     "VARCHAR(40)", SQL_VARCHAR, 40, "{ts '2001-02-03 04:05:06'}"},
    {"wideDateEscapeIntoVarchar", {SQL_C_WCHAR, WideText("{d '2024-01-02'}"), SQL_NTS}, "VARCHAR(40)",
     "VARCHAR(40)", SQL_VARCHAR, 40, "{d '2024-01-02'}"},
    {"dateEscapeIntoDate", {SQL_C_CHAR, "{d '2024-01-02'}", SQL_NTS}, "DATE", "DATE", SQL_TYPE_DATE, 10,
     "2024-01-02"},
    {"hexIntoVarbinary", {SQL_C_CHAR, "CAFE00", SQL_NTS}, "VARBINARY(20)", "BYTEA", SQL_VARBINARY, 20, "CAFE00"},
    {"wideHexIntoVarbinary", {SQL_C_WCHAR, WideText("cafe"), SQL_NTS}, "VARBINARY(20)", "BYTEA", SQL_VARBINARY, 20,
     "CAFE"},
    {"binaryIntoVarbinary", {SQL_C_BINARY, std::string("\xCA\xFE\x00", 3), 3}, "VARBINARY(20)", "BYTEA",
     SQL_VARBINARY, 20, "CAFE00"},
};

struct StorePath {
  Path path;
  const Cursor *cursor;
};
const StorePath kStorePaths[] = {
    {Path::kSetPosUpdate, &kKeysetValues},
    {Path::kSetPosUpdate, &kStaticLock},
    {Path::kSetPosAdd, &kKeysetValues},
    {Path::kSetPosAdd, &kStaticLock},
    {Path::kBulkAdd, &kKeysetValues},
};

TEST_P(CellPlanE2e, RowOperationsStoreWhatAParameterStores) {
  for (const StoreCase &c : kStores) {
    for (const StorePath &p : kStorePaths) {
      SCOPED_TRACE(std::string(c.name) + " " + PathName(p.path) + " " + p.cursor->name);
      ExecQuiet("DROP TABLE " + table_);
      table_ = std::string("cp_") + c.name;
      ExecQuiet("DROP TABLE " + table_);
      ASSERT_TRUE(Exec("CREATE TABLE " + table_ + " (k INTEGER NOT NULL PRIMARY KEY, v " +
                       (pg() ? c.pgType : c.h2Type) + ")"));
      ASSERT_TRUE(Exec("INSERT INTO " + table_ + " (k) VALUES (1)"));
      SQLRETURN insertRc = SQL_ERROR;
      Insert(c.value, c.sqlType, c.size, &insertRc);
      EXPECT_TRUE(SQL_SUCCEEDED(insertRc)) << diag_;
      SQLRETURN writeRc = SQL_ERROR;
      Write(p.path, c.value, *p.cursor, &writeRc);
      EXPECT_TRUE(SQL_SUCCEEDED(writeRc)) << diag_;
      const int k = p.path == Path::kSetPosUpdate ? 1 : 2;
      EXPECT_EQ(OtherScalar("SELECT v FROM " + table_ + " WHERE k = 3"), c.stored);
      EXPECT_EQ(OtherScalar("SELECT v FROM " + table_ + " WHERE k = " + std::to_string(k)), c.stored);
    }
  }
}

// Character data for a binary column is hexadecimal digits and nothing else
// (ODBC's conversion of character C data to a binary SQL type: 22018 for a
// value that is not hexadecimal). A parameter, a SetPos or bulk write, and
// a parameter array with one bad row are refused alike, and nothing of the
// value is stored.
struct NonHexCase {
  const char *name;
  Bound value;
};
const NonHexCase kNonHex[] = {
    {"charNonHexDigit", {SQL_C_CHAR, "CAFG", SQL_NTS}},
    {"charSpaceBetweenBytes", {SQL_C_CHAR, "CA FE", 5}},
    {"charOddLastNotDigit", {SQL_C_CHAR, "CAFEZ", SQL_NTS}},
    {"charHexPrefix", {SQL_C_CHAR, "0xCAFE", SQL_NTS}},
    {"wcharNonHexDigit", {SQL_C_WCHAR, WideText("caxe"), SQL_NTS}},
    {"wcharBeyondAscii", {SQL_C_WCHAR, WideBytes({'c', 'a', 0x0661, 'e'}), 8}},
};

TEST_P(CellPlanE2e, TextForBinaryThatIsNotHexIsRefused) {
  for (const NonHexCase &c : kNonHex) {
    for (Path path : {Path::kSetPosUpdate, Path::kSetPosAdd, Path::kBulkAdd}) {
      SCOPED_TRACE(std::string(c.name) + " " + PathName(path));
      ASSERT_NO_FATAL_FAILURE(Table(SQL_C_BINARY));
      SQLRETURN insertRc = SQL_SUCCESS;
      EXPECT_EQ(Insert(c.value, SQL_VARBINARY, 20, &insertRc), "22018") << diag_;
      EXPECT_EQ(insertRc, SQL_ERROR);
      SQLRETURN writeRc = SQL_SUCCESS;
      EXPECT_EQ(Write(path, c.value, kKeysetValues, &writeRc), "22018") << diag_;
      EXPECT_EQ(writeRc, SQL_ERROR);
      EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM cp_rows"), "1");
      EXPECT_EQ(OtherScalar("SELECT v FROM cp_rows WHERE k = 1"), "7878");
    }
  }
}

TEST_P(CellPlanE2e, ParameterArrayWithOneNonHexRowSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Table(SQL_C_BINARY));
  for (const NonHexCase &c : kNonHex) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Prepare("INSERT INTO cp_rows (k, v) VALUES (?, ?)"));
    SQLINTEGER keys[2] = {5, 6};
    // Row 1 is good hexadecimal text of the row's C type, row 2 the bad value.
    const std::string good = c.value.cType == SQL_C_WCHAR ? WideText("CAFE") : std::string("CAFE");
    std::vector<char> values(2 * kBuffer, '\0');
    memcpy(values.data(), good.data(), good.size());
    memcpy(values.data() + kBuffer, c.value.bytes.data(), c.value.bytes.size());
    SQLLEN lengths[2] = {static_cast<SQLLEN>(good.size()), c.value.length};
    ASSERT_TRUE(Attr(SQL_ATTR_PARAMSET_SIZE, 2, "paramset size"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, keys, 0, nullptr),
                          "bind k"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.value.cType, SQL_VARBINARY, 20, 0,
                                           values.data(), kBuffer, lengths),
                          "bind v"));
    EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
    EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "22018");
    ResetStmt();
    EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM cp_rows"), "1");
  }
}

std::vector<Target> Targets() {
  std::vector<Target> out;
  for (const Target &t : AllTargets()) {
    if (t.backend == Backend::kH2 || t.backend == Backend::kPostgres) out.push_back(t);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cells, CellPlanE2e, ::testing::ValuesIn(Targets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
