// ODBC's rules at the edges, through the unixODBC Driver Manager on H2 and
// PostgreSQL, both builds: SQLGetData in pieces smaller than a character,
// NULL parameters of every SQL type, NUL bytes inside character values.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

class OdbcEdges : public E2eTest {};

// The value read in pieces, and the bytes each piece must carry (without its
// terminator). A buffer too small for the next whole character still takes
// its first bytes (or UTF-16 unit), so every call makes progress and the
// pieces concatenated give the value back exactly.
struct PieceCase {
  const char *name;
  SQLSMALLINT cType;
  SQLLEN bufferLength;  // bytes, terminator included
  std::vector<std::string> pieces;
};

std::string Units(std::initializer_list<uint16_t> units) {
  std::string out;
  for (uint16_t u : units) out.append(reinterpret_cast<const char *>(&u), 2);
  return out;
}

TEST_P(OdbcEdges, GetDataInPiecesAlwaysMakesProgress) {
  const std::string value = "h\xC3\xA9\xF0\x9F\x98\x80llo";  // "hé😀llo"
  const std::string wide = Units({'h', 0xE9, 0xD83D, 0xDE00, 'l', 'l', 'o'});
  const PieceCase cases[] = {
      {"char 2 bytes", SQL_C_CHAR, 2,
       {"h", "\xC3", "\xA9", "\xF0", "\x9F", "\x98", "\x80", "l", "l", "o"}},
      {"char 3 bytes", SQL_C_CHAR, 3, {"h", "\xC3\xA9", "\xF0\x9F", "\x98\x80", "ll", "o"}},
      {"char 4 bytes", SQL_C_CHAR, 4, {"h\xC3\xA9", "\xF0\x9F\x98", "\x80ll", "o"}},
      {"char 5 bytes", SQL_C_CHAR, 5, {"h\xC3\xA9", "\xF0\x9F\x98\x80", "llo"}},
      {"wchar 1 unit", SQL_C_WCHAR, 4,
       {Units({'h'}), Units({0xE9}), Units({0xD83D}), Units({0xDE00}), Units({'l'}),
        Units({'l'}), Units({'o'})}},
      {"wchar 2 units", SQL_C_WCHAR, 6,
       {Units({'h', 0xE9}), Units({0xD83D, 0xDE00}), Units({'l', 'l'}), Units({'o'})}},
  };
  ExecQuiet("DROP TABLE oe_pieces");
  ASSERT_TRUE(Exec("CREATE TABLE oe_pieces (v VARCHAR(20))"));
  ASSERT_TRUE(Exec("INSERT INTO oe_pieces VALUES ('" + value + "')"));
  for (const PieceCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.cType == SQL_C_CHAR ? value : wide;
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT v FROM oe_pieces"), "select"));
    ASSERT_TRUE(CheckStmt(SQLFetch(stmt_), "fetch"));
    std::string joined;
    for (size_t i = 0; i < c.pieces.size(); i++) {
      char buffer[16];
      memset(buffer, 0x7E, sizeof buffer);
      SQLLEN ind = -7;
      const SQLRETURN rc = SQLGetData(stmt_, 1, c.cType, buffer, c.bufferLength, &ind);
      const bool last = i + 1 == c.pieces.size();
      ASSERT_EQ(rc, last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
          << "piece " << i << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      if (!last) {
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
      }
      // The indicator gives what is left of the value, this piece included.
      EXPECT_EQ(ind, static_cast<SQLLEN>(whole.size() - joined.size())) << "piece " << i;
      const std::string &want = c.pieces[i];
      EXPECT_EQ(std::string(buffer, want.size()), want) << "piece " << i;
      const size_t term = c.cType == SQL_C_CHAR ? 1 : 2;
      EXPECT_EQ(std::string(buffer + want.size(), term), std::string(term, '\0')) << "piece " << i;
      EXPECT_EQ(buffer[c.bufferLength], 0x7E) << "written past the buffer, piece " << i;
      joined += want;
    }
    EXPECT_EQ(joined, whole);
    char rest[16];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt_, 1, c.cType, rest, c.bufferLength, &ind), SQL_NO_DATA);
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
  Exec("DROP TABLE oe_pieces");
}

// A NULL parameter binds whatever SQL type the application names: the JDBC
// driver is given the JDBC type the ODBC type stands for, never the ODBC
// number (-8, SQL_WCHAR, is ROWID to JDBC).
TEST_P(OdbcEdges, NullParameterOfAnySqlTypeBinds) {
  struct Case {
    const char *name;
    SQLSMALLINT sqlType;
    const char *column;
  };
  const Case cases[] = {
      {"WCHAR", SQL_WCHAR, "t"},
      {"WVARCHAR", SQL_WVARCHAR, "t"},
      {"WLONGVARCHAR", SQL_WLONGVARCHAR, "t"},
      {"GUID", SQL_GUID, "t"},
      {"CHAR", SQL_CHAR, "t"},
      {"VARCHAR", SQL_VARCHAR, "t"},
      {"LONGVARCHAR", SQL_LONGVARCHAR, "t"},
      {"INTEGER", SQL_INTEGER, "i"},
      {"BIGINT", SQL_BIGINT, "i"},
      {"DECIMAL", SQL_DECIMAL, "d"},
      {"DOUBLE", SQL_DOUBLE, "d"},
      {"TYPE_DATE", SQL_TYPE_DATE, "dt"},
      {"TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, "ts"},
      {"VARBINARY", SQL_VARBINARY, "b"},
  };
  const bool pg = backend() == Backend::kPostgres;
  ExecQuiet("DROP TABLE oe_nulls");
  ASSERT_TRUE(Exec(std::string("CREATE TABLE oe_nulls (k INT, t VARCHAR(40), i BIGINT, d DECIMAL(10,2), "
                               "dt DATE, ts TIMESTAMP, b ") +
                   (pg ? "BYTEA)" : "VARBINARY(10))")));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sql = std::string("INSERT INTO oe_nulls (k, ") + c.column + ") VALUES (?, ?)";
    ASSERT_TRUE(Prepare(sql));
    SQLINTEGER key = static_cast<SQLINTEGER>(&c - cases);
    SQLLEN nullInd = SQL_NULL_DATA;
    char unused[4] = {0};
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0,
                                           nullptr),
                          "bind key"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, 10, 0, unused,
                                           sizeof unused, &nullInd),
                          "bind NULL"));
    EXPECT_TRUE(CheckStmt(SQLExecute(stmt_), std::string("execute with a NULL of ") + c.name));
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM oe_nulls WHERE k = ") + std::to_string(key) + " AND " +
                     c.column + " IS NULL"),
              "1");
  }
  Exec("DROP TABLE oe_nulls");
}

// A NUL inside a character parameter sent with its length is part of the
// value: H2 stores all three characters; PostgreSQL, whose text cannot hold
// U+0000, refuses the value with its own error instead of storing "a".
TEST_P(OdbcEdges, NulInsideCharacterValueIsNoTerminator) {
  const bool pg = backend() == Backend::kPostgres;
  ExecQuiet("DROP TABLE oe_nul");
  ASSERT_TRUE(Exec("CREATE TABLE oe_nul (k INT, t VARCHAR(10))"));
  const char narrow[] = {'a', '\0', 'b'};
  const SQLWCHAR units[] = {'a', 0, 'b'};
  struct Case {
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    const void *data;
    SQLLEN length;
  };
  const Case cases[] = {
      {"SQL_C_CHAR", SQL_C_CHAR, SQL_VARCHAR, narrow, 3},
      {"SQL_C_WCHAR", SQL_C_WCHAR, SQL_WVARCHAR, units, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cType == SQL_C_WCHAR && !wide()) {
      // The ANSI build takes no SQL_C_WCHAR parameter yet.
      continue;
    }
    const SQLINTEGER key = static_cast<SQLINTEGER>(&c - cases);
    ASSERT_TRUE(Prepare("INSERT INTO oe_nul (k, t) VALUES (?, ?)"));
    SQLLEN length = c.length;
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                           const_cast<SQLINTEGER *>(&key), 0, nullptr),
                          "bind key"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0,
                                           const_cast<void *>(c.data), c.length, &length),
                          "bind text"));
    const SQLRETURN rc = SQLExecute(stmt_);
    const std::string diag = Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    const std::string where = " FROM oe_nul WHERE k = " + std::to_string(key);
    if (pg) {
      EXPECT_EQ(rc, SQL_ERROR) << diag;
      EXPECT_NE(diag.find("22021"), std::string::npos) << "the server's own refusal: " << diag;
      EXPECT_EQ(Scalar("SELECT COUNT(*)" + where), "0");
    } else {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag;
      EXPECT_EQ(Scalar("SELECT LENGTH(t)" + where), "3");
      EXPECT_EQ(Scalar("SELECT SUBSTRING(t, 3, 1)" + where), "b");
    }
  }
  Exec("DROP TABLE oe_nul");
}

std::vector<Target> EdgeTargets() {
  std::vector<Target> out;
  for (const Target &t : AllTargets()) {
    if (t.backend == Backend::kH2 || t.backend == Backend::kPostgres) out.push_back(t);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Edges, OdbcEdges, ::testing::ValuesIn(EdgeTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
