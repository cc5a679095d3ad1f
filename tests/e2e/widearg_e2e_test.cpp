// Text arguments of the wide entry points, through the unixODBC Driver
// Manager into the Unicode library on H2 and PostgreSQL: a length counts
// UTF-16 characters and ends the text where it says (a statement, a native
// SQL text, a cursor name, a connect string, a data source name), SQL_NTS
// reads to the NUL, and a supplementary character written as its surrogate
// pair arrives as that one character. A lone surrogate half encodes no
// character: a statement holding one is refused with 22018 and runs
// nothing, while SQLNativeSqlW, which runs nothing, gives it back as it
// was. An absent statement text or a negative length gets HY009 or HY090
// (the Driver Manager's checks come first).
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

using WideString = std::basic_string<SQLWCHAR>;

WideString W(const std::u16string &text) { return WideString(text.begin(), text.end()); }

// The Unicode build of each back end named.
std::vector<Target> UnicodeTargets(std::initializer_list<Backend> backends) {
  std::vector<Target> out;
  for (const Target &t : TargetsOn(backends)) {
    if (t.build == Build::kUnicode) out.push_back(t);
  }
  return out;
}

enum class Call { kExecDirect, kPrepare };

// A statement text passed with a length. A query's answer is its first row,
// cells joined by '|' and read as SQL_C_WCHAR; a refused one is its
// SQLSTATE.
struct StatementCase {
  const char *name;
  Call call;
  bool absent;  // the text pointer is NULL
  std::u16string text;
  SQLINTEGER length;  // characters, or SQL_NTS
  std::u16string row;       // accepted: the first row
  const char *state;        // refused: the SQLSTATE
};

const StatementCase kStatements[] = {
    {"ExecDirectNts", Call::kExecDirect, false, u"SELECT 1 AS x, 2 AS y", SQL_NTS, u"1|2", nullptr},
    {"PrepareNts", Call::kPrepare, false, u"SELECT 1 AS x, 2 AS y", SQL_NTS, u"1|2", nullptr},
    // The length ends the statement before its second column.
    {"ExecDirectLengthEndsTheText", Call::kExecDirect, false, u"SELECT 1 AS x, 2 AS y", 13, u"1", nullptr},
    {"PrepareLengthEndsTheText", Call::kPrepare, false, u"SELECT 1 AS x, 2 AS y", 13, u"1", nullptr},
    // Characters, not bytes: read as 18 bytes the text would end inside its
    // third euro sign.
    {"LengthCountsCharacters", Call::kExecDirect, false, u"SELECT '\u00E9\u20AC\u20AC\u20AC' AS x, 2 AS y", 18,
     u"\u00E9\u20AC\u20AC\u20AC", nullptr},
    {"SurrogatePairIsOneCharacter", Call::kExecDirect, false, u"SELECT 'x\U0001F600y' AS x", SQL_NTS,
     u"x\U0001F600y", nullptr},
    {"PairInsideTheLength", Call::kPrepare, false, u"SELECT '\U0001F600' AS x, 2 AS y", 16, u"\U0001F600",
     nullptr},
    {"LoneHighSurrogateRefused", Call::kExecDirect, false, u"SELECT 'a\xD83Dz' AS x", SQL_NTS, u"", "22018"},
    {"LoneLowSurrogateRefused", Call::kPrepare, false, u"SELECT 'a\xDE00z' AS x", SQL_NTS, u"", "22018"},
    // A length that ends a pair after its high half leaves a lone half.
    {"LengthSplittingAPairRefused", Call::kExecDirect, false, u"SELECT '\U0001F600'", 9, u"", "22018"},
    {"AbsentText", Call::kExecDirect, true, u"", SQL_NTS, u"", "HY009"},
    {"AbsentTextPrepare", Call::kPrepare, true, u"", 5, u"", "HY009"},
    {"NegativeLength", Call::kExecDirect, false, u"SELECT 1", -5, u"", "HY090"},
    {"NegativeLengthPrepare", Call::kPrepare, false, u"SELECT 1", -1, u"", "HY090"},
};

class WideArgE2e : public E2eTest {
 protected:
  // The first row of the statement's result, cells as UTF-16 joined by '|'.
  std::u16string FirstRow() {
    std::u16string row;
    SQLSMALLINT columns = 0;
    if (!CheckStmt(SQLNumResultCols(stmt_, &columns), "SQLNumResultCols")) return row;
    if (!CheckStmt(SQLFetch(stmt_), "SQLFetch")) return row;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR cell[64] = {};
      SQLLEN ind = 0;
      if (!CheckStmt(SQLGetData(stmt_, static_cast<SQLUSMALLINT>(c), SQL_C_WCHAR, cell, sizeof cell, &ind),
                     "SQLGetData")) {
        break;
      }
      if (c > 1) row += u'|';
      if (ind > 0) row.append(reinterpret_cast<const char16_t *>(cell), static_cast<size_t>(ind) / 2);
    }
    return row;
  }

  // The SQLSTATE of a refused call on the statement, checked to be SQL_ERROR.
  std::string Refused(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    EXPECT_EQ(rc, SQL_ERROR);
    return FirstDiag(type, handle, target().build).state;
  }

  // A connection of its own by SQLDriverConnectW with the text and length
  // given: whether it connected (freed at once), else the SQLSTATE shown.
  std::string ConnectWith(const WideString &in, SQLSMALLINT length) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)")) return "";
    SQLWCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR *>(in.data()), length, out, 1024,
                                           &outLength, SQL_DRIVER_NOPROMPT);
    const std::string result = SQL_SUCCEEDED(rc) ? "connected" : FirstDiag(SQL_HANDLE_DBC, dbc, target().build).state;
    if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return result;
  }
};

TEST_P(WideArgE2e, StatementTexts) {
  for (const StatementCase &c : kStatements) {
    SCOPED_TRACE(c.name);
    const WideString text = W(c.text);
    SQLWCHAR *p = c.absent ? nullptr : const_cast<SQLWCHAR *>(text.c_str());
    SQLRETURN rc;
    if (c.call == Call::kExecDirect) {
      rc = SQLExecDirectW(stmt_, p, c.length);
    } else {
      rc = SQLPrepareW(stmt_, p, c.length);
      if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt_);
    }
    if (c.state == nullptr) {
      if (CheckStmt(rc, c.name)) {
        EXPECT_TRUE(FirstRow() == c.row);
      }
    } else {
      EXPECT_EQ(Refused(rc, SQL_HANDLE_STMT, stmt_), c.state) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
  }
}

// SQLNativeSqlW: the length ends the text; length 0 is the empty text.
TEST_P(WideArgE2e, NativeSqlText) {
  const WideString text = W(u"SELECT 1 AS x, 2 AS y");
  SQLWCHAR out[128];
  SQLINTEGER outLength = -1;
  ASSERT_TRUE(CheckDbc(SQLNativeSqlW(dbc_, const_cast<SQLWCHAR *>(text.c_str()), 13, out, 128, &outLength),
                       "SQLNativeSqlW"));
  EXPECT_EQ(Narrow(out, static_cast<size_t>(outLength)), "SELECT 1 AS x");

  outLength = -1;
  ASSERT_TRUE(CheckDbc(SQLNativeSqlW(dbc_, const_cast<SQLWCHAR *>(text.c_str()), 0, out, 128, &outLength),
                       "SQLNativeSqlW length 0"));
  EXPECT_EQ(outLength, 0);
  EXPECT_EQ(out[0], 0);

  // SQLNativeSqlW runs nothing: a lone half comes back as it was given.
  const WideString lone = W(u"SELECT 'a\xD83Dz'");
  ASSERT_TRUE(CheckDbc(SQLNativeSqlW(dbc_, const_cast<SQLWCHAR *>(lone.c_str()), SQL_NTS, out, 128, &outLength),
                       "SQLNativeSqlW lone half"));
  ASSERT_EQ(outLength, static_cast<SQLINTEGER>(lone.size()));
  EXPECT_TRUE(WideString(out, static_cast<size_t>(outLength)) == lone);
}

// SQLSetCursorNameW: the 16-bit length ends the name; SQL_NTS reads it whole.
TEST_P(WideArgE2e, CursorName) {
  const WideString name = W(u"CUR_\u00C9T\u00C9_XYZ");
  SQLWCHAR out[64] = {};
  SQLSMALLINT outLength = -1;
  ASSERT_TRUE(CheckStmt(SQLSetCursorNameW(stmt_, const_cast<SQLWCHAR *>(name.c_str()), 7), "SQLSetCursorNameW 7"));
  ASSERT_TRUE(CheckStmt(SQLGetCursorNameW(stmt_, out, 64, &outLength), "SQLGetCursorNameW"));
  EXPECT_EQ(Narrow(out, static_cast<size_t>(outLength)), "CUR_\xC3\x89T\xC3\x89");

  ASSERT_TRUE(CheckStmt(SQLSetCursorNameW(stmt_, const_cast<SQLWCHAR *>(name.c_str()), SQL_NTS),
                        "SQLSetCursorNameW NTS"));
  ASSERT_TRUE(CheckStmt(SQLGetCursorNameW(stmt_, out, 64, &outLength), "SQLGetCursorNameW"));
  EXPECT_EQ(Narrow(out, static_cast<size_t>(outLength)), "CUR_\xC3\x89T\xC3\x89_XYZ");
}

// SQLDriverConnectW: what lies past the length is not read; SQL_NTS reads
// to the NUL.
TEST_P(WideArgE2e, ConnectString) {
  const std::string in = ConnectString();
  const WideString good = W(std::u16string(in.begin(), in.end()));
  const WideString withTail = W(std::u16string(in.begin(), in.end()) + u";URL=jdbc:nosuch:driver");
  EXPECT_EQ(ConnectWith(good, SQL_NTS), "connected");
  EXPECT_EQ(ConnectWith(withTail, static_cast<SQLSMALLINT>(good.size())), "connected");
  EXPECT_NE(ConnectWith(withTail, SQL_NTS), "connected");
}

// SQLConnectW: the data source name ends at its length.
TEST_P(WideArgE2e, DataSourceName) {
  const std::string dsn = DataSource(target());
  const WideString name = W(std::u16string(dsn.begin(), dsn.end()) + u"_nosuch");
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)"));
  const SQLRETURN rc = SQLConnectW(dbc, const_cast<SQLWCHAR *>(name.c_str()), static_cast<SQLSMALLINT>(dsn.size()),
                                   nullptr, 0, nullptr, 0);
  EXPECT_TRUE(Check(rc, SQL_HANDLE_DBC, dbc, "SQLConnectW " + dsn));
  if (SQL_SUCCEEDED(rc)) SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

INSTANTIATE_TEST_SUITE_P(Wide, WideArgE2e, ::testing::ValuesIn(UnicodeTargets({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
