// Cursor names and row count over the fake agent: a name set before the
// agent statement exists survives the prepare, answers without a name,
// refusals with the agent's messages, and the agent's row count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_jdbc/agent_codes.h"
#include "odbc/handles/cursorname.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Exercises the ODBC cursor name and row count calls against a fake agent. Each test builds its
// own StmtWorld, sets what the fake holds or makes it fail, calls the ODBC function, and then
// checks the return code, the output and the diagnostic record. Some tests also look into the
// fake's statement to see what the driver sent it or left pending.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// The ODBC prototypes take non-const text even for input. The same cast serves output, where the
// argument must be a writable array and not a literal.
SQLCHAR *Text(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// The zeroed buffer makes a call that writes nothing return "". Names over 127 characters come
// back cut, so pass length to see the full size.
std::string GetName(OdbcStmt *stmt, SQLRETURN *rc, SQLSMALLINT *length = nullptr) {
  char buffer[128] = {};
  SQLSMALLINT n = -1;
  *rc = SQLGetCursorName(H(stmt), Text(buffer), sizeof buffer, &n);
  if (length != nullptr) *length = n;
  return buffer;
}

TEST(CursorName, SetBeforePrepareIsKeptAndHandedToTheAgentAgain) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  ASSERT_EQ(SQLSetCursorName(H(stmt), Text("CUR_EMP"), SQL_NTS), SQL_SUCCESS);
  // The agent forgets a name set before its statement object exists.
  w.fake.Stmt(stmt->agentStmt)->cursorName.clear();
  // The fake's copy was just cleared, so the name found there afterwards can only come from the
  // driver's own record.
  ASSERT_EQ(StmtApplyCursorName(stmt), 0);  // what the prepare does
  EXPECT_EQ(w.fake.Stmt(stmt->agentStmt)->cursorName, "CUR_EMP");
  SQLRETURN rc = SQL_ERROR;
  EXPECT_EQ(GetName(stmt, &rc), "CUR_EMP");
  EXPECT_EQ(rc, SQL_SUCCESS);

  // NameLength counts bytes up to the given length; a NULL name is "".
  ASSERT_EQ(SQLSetCursorName(H(stmt), Text("ABCDEF"), 3), SQL_SUCCESS);
  EXPECT_EQ(GetName(stmt, &rc), "ABC");
  // -5 is neither a byte count nor SQL_NTS. The read after it shows that a rejected call leaves
  // the earlier name in place.
  EXPECT_EQ(SQLSetCursorName(H(stmt), Text("X"), -5), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_LENGTH);
  EXPECT_EQ(GetName(stmt, &rc), "ABC");
}

// Without a name of the application's or a result: an ODBC 2 application
// gets S1015; an ODBC 3 one a generated name, "SQL_CUR" and the statement's
// number, the same on every call. The agent's records of "no result" are
// dropped either way.
TEST(CursorName, WithoutANameOrResultOdbc2FailsAndOdbc3GeneratesOne) {
  for (const int32_t version : {SQL_OV_ODBC2, SQL_OV_ODBC3}) {
    SCOPED_TRACE(version);
    StmtWorld w(version);
    OdbcStmt *stmt = w.NewStmt();
    const bool odbc3 = version == SQL_OV_ODBC3;
    // The 16-byte buffer below has room for the seven-character prefix, up to eight digits and the
    // terminator.
    const std::string generated = "SQL_CUR" + std::to_string(stmt->number);
    SQLRETURN rc = SQL_SUCCESS;
    char buffer[16];
    // The fill shows whether a failed call wrote to the buffer: the ODBC 2 branch expects the
    // first byte to be '#' still.
    std::memset(buffer, '#', sizeof buffer);
    SQLSMALLINT length = -1;
    rc = SQLGetCursorName(H(stmt), Text(buffer), sizeof buffer, &length);
    if (odbc3) {
      ASSERT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(std::string(buffer), generated);
      EXPECT_EQ(length, static_cast<SQLSMALLINT>(generated.size()));
    } else {
      ASSERT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(buffer[0], '#');
      EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "S1015");
    }

    // Now the agent refuses and leaves an error record. The outcome must match the first call, and
    // the PendingErrors check proves the driver consumed that record.
    w.fake.SetHook(AGENT_SLOT_DRV_GetCursorName, [&](uint32_t handle) {
      w.fake.PostError(handle, "no result", "24000");
      return 22;
    });
    const std::string again = GetName(stmt, &rc);
    EXPECT_EQ(rc, odbc3 ? SQL_SUCCESS : SQL_ERROR);
    if (odbc3) {
      EXPECT_EQ(again, generated);
    } else {
      EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "S1015");
    }
    EXPECT_EQ(w.fake.PendingErrors(stmt->agentStmt), 0u);
  }
}

TEST(CursorName, AgentNamesOfAnyLengthAndAgentFailures) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // Longer than GetName's 128-byte buffer: 127 characters and a terminator fit, the call reports
  // success with info, and the length is still the full 300.
  const std::string name(300, 'c');
  w.fake.Stmt(stmt->agentStmt)->cursorName = name;
  SQLRETURN rc = SQL_ERROR;
  SQLSMALLINT length = 0;
  EXPECT_EQ(GetName(stmt, &rc, &length), std::string(127, 'c'));
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 300);

  w.fake.FailAt(AGENT_SLOT_DRV_GetCursorName, 1, ERR_GENERAL, "cursor gone");
  GetName(stmt, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_NE(GetRec(SQL_HANDLE_STMT, H(stmt), 1).text.find("cursor gone"), std::string::npos);
}

TEST(CursorName, ARefusedNameFailsWithTheAgentsMessageAndIsNotKept) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  ASSERT_EQ(SQLSetCursorName(H(stmt), Text("GOOD"), SQL_NTS), SQL_SUCCESS);
  w.fake.FailAt(AGENT_SLOT_DRV_SetCursorName, 1, ERR_GENERAL, "name in use", "34000");
  ASSERT_EQ(SQLSetCursorName(H(stmt), Text("BAD"), SQL_NTS), SQL_ERROR);
  const ReadRecord r = GetRec(SQL_HANDLE_STMT, H(stmt), 1);
  EXPECT_NE(r.text.find("name in use"), std::string::npos);
  SQLRETURN rc = SQL_ERROR;
  // Reading GOOD shows that the refused name did not replace the stored one.
  EXPECT_EQ(GetName(stmt, &rc), "GOOD");
}

TEST(CursorName, WideSetAndGet) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // Three characters but four units, because the last one is a surrogate pair; the length expected
  // below is therefore 4.
  const SQLWCHAR name[] = {'C', 0xE9, 0xD834, 0xDD1E, 0};  // C, e-acute, U+1D11E
  ASSERT_EQ(SQLSetCursorNameW(H(stmt), const_cast<SQLWCHAR *>(name), SQL_NTS), SQL_SUCCESS);
  SQLWCHAR out[8] = {};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetCursorNameW(H(stmt), out, 8, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
  // Compares all 10 bytes, so the terminator is checked as well.
  EXPECT_EQ(std::memcmp(out, name, sizeof name), 0);
  EXPECT_EQ(SQLSetCursorNameW(H(stmt), const_cast<SQLWCHAR *>(name), -7), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_LENGTH);
}

struct RowCountCase {
  const char *name;
  int32_t agentCount;
  int agentError;  // 0: the agent answers
  SQLRETURN rc;
  SQLLEN expected;
};
void PrintTo(const RowCountCase &c, std::ostream *os) { *os << c.name; }

class RowCount : public ::testing::TestWithParam<RowCountCase> {};

TEST_P(RowCount, TheAgentsCountWidened) {
  const RowCountCase &c = GetParam();
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // The agent's count is 32 bits and SQLLEN may be wider, so -1 must be sign-extended and not turn
  // into 4294967295.
  w.fake.SetInfo(AGENT_STMT_ROW_COUNT, c.agentCount);
  if (c.agentError != 0) w.fake.FailAt(AGENT_SLOT_DRV_GetInfo, 1, c.agentError, "count failed");
  // A starting value no agent count in the table uses; the agent_fails row expects it back,
  // meaning a failed call leaves the output alone.
  SQLLEN count = 77;
  EXPECT_EQ(SQLRowCount(H(stmt), &count), c.rc);
  EXPECT_EQ(count, c.expected);
  if (c.agentError != 0) {
    EXPECT_NE(GetRec(SQL_HANDLE_STMT, H(stmt), 1).text.find("count failed"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RowCount,
                         ::testing::Values(RowCountCase{"three_rows", 3, ERR_NONE, SQL_SUCCESS, 3},
                                           RowCountCase{"not_dml", -1, ERR_NONE, SQL_SUCCESS, -1},
                                           RowCountCase{"agent_fails", 3, ERR_GENERAL, SQL_ERROR, 77}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
