// Statement options and attributes through the exported calls, over the fake
// agent: negotiation, answer widths, withdrawn pointers and the switch to
// explicit descriptors and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "odbc/bind.h"
#include "odbc/desc_set.h"
#include "odbc/stmtattr.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Turns the statement's numeric handle into the pointer form that the exported calls take.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// One option change as a script and its outcome. The first three fields are the call, agentAnswer
// and settled are what the fake agent replies, and the rest is what the application must see. An
// agent answer need not reach the application as it is: 15 for the cursor type comes out as
// SQL_ERROR with error 27.
struct NegotiationRow {
  const char *name;
  uint16_t option;
  int64_t value;
  int agentAnswer;   // DRV_SetOption's result
  int32_t settled;   // DRV_GetInfo's answer on a read-back
  SQLRETURN rc;
  int32_t error;
  uint64_t kept;     // read back through SQLGetStmtOption afterwards
};

class Negotiation : public ::testing::TestWithParam<NegotiationRow> {};

// Scripts the fake for one option code, sets the option through the exported call, then checks the
// return code, the error number and the value the statement holds. The script must be in place
// before the call, since the driver asks the agent during it.
TEST_P(Negotiation, KeepsWhatTheAgentSettled) {
  const NegotiationRow &row = GetParam();
  StmtWorld world(SQL_OV_ODBC2);
  world.conn->cn_hasMaxLength = 1;
  OdbcStmt *stmt = world.NewStmt();
  // The agent knows an option by this base plus its ODBC number. SQL_QUERY_TIMEOUT is 0 and so
  // uses 0x32030000 itself; SQL_CURSOR_TYPE is 6 and gives 0x32030006. Later tests write those
  // codes out.
  const uint32_t code = 0x32030000u + row.option;
  world.fake.SetOptionResult(code, row.agentAnswer);
  world.fake.SetInfo(code, row.settled);
  EXPECT_EQ(SQLSetStmtOption(H(stmt), row.option, static_cast<SQLULEN>(row.value)), row.rc);
  EXPECT_EQ(int32_t(stmt->errorNumber), row.error);
  // Takes back the scripted refusal or change, so that the read-back below does not run under it.
  world.fake.SetOptionResult(code, 0);
  if (row.option == SQL_GET_BOOKMARK) return;  // readable only on a result
  stmt->errorNumber = 0;  // as the next call's frame leaves it
  uint64_t kept = 0;
  // The inner function fills a full 64-bit value for every option, whereas the exported call
  // writes 4 bytes for some of them. It is called without the exported call's frame, which is why
  // errorNumber is cleared by hand above.
  EXPECT_EQ(StmtGetOption(stmt, row.option, &kept), SQL_SUCCESS);
  EXPECT_EQ(kept, row.kept);
}

// Answer 75 means the agent chose another value, so the driver reads it back: a rowset of 200 with
// a read-back of 100 ends as 100, with a warning. Answer 43 depends on the option: the query
// timeout gives a warning and stays 0, while option 1052 fails with 27. Some changes happen
// although the agent answers 0: rowset 0 becomes 1, a maximum length of 100 becomes 8192 and
// bookmarks value 5 becomes 1.
const NegotiationRow kNegotiationRows[] = {
    {"RowsetZeroIsOne", SQL_ROWSET_SIZE, 0, 0, 0, SQL_SUCCESS, 0, 1},
    {"RowsetCapped", SQL_ROWSET_SIZE, 200, 75, 100, SQL_SUCCESS_WITH_INFO, 75, 100},
    {"CursorTypeChanged", SQL_CURSOR_TYPE, 2, 75, 1, SQL_SUCCESS_WITH_INFO, 75, 1},
    {"CursorTypeRefused", SQL_CURSOR_TYPE, 2, 15, 0, SQL_ERROR, 27, 0},
    {"QueryTimeoutNegative", SQL_QUERY_TIMEOUT, -5, 0, 0, SQL_SUCCESS, 0, 0},
    {"QueryTimeoutNotCapable", SQL_QUERY_TIMEOUT, 30, 43, 0, SQL_SUCCESS_WITH_INFO, 75, 0},
    {"MaxLengthRaised", SQL_MAX_LENGTH, 100, 0, 0, SQL_SUCCESS_WITH_INFO, 75, 8192},
    {"BaseColumnRefused", 1052, 1, 43, 0, SQL_ERROR, 27, 0},
    {"UseBookmarksAnyNonZero", SQL_USE_BOOKMARKS, 5, 0, 0, SQL_SUCCESS, 0, 1},
    {"GetBookmarkNotSettable", SQL_GET_BOOKMARK, 1, 0, 0, SQL_ERROR, 27, 0},
};
// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, Negotiation, ::testing::ValuesIn(kNegotiationRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StmtAttr, QueryTimeoutNegativeIsSentAsZero) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(-5), 0), SQL_SUCCESS);
  EXPECT_EQ(world.fake.Stmt(stmt->agentStmt)->optionValues[0x32030000], 0);
}

// The bytes an answer wrote into an output filled with 0xAA.
bool UntouchedFrom(const unsigned char *out, int from, int size) {
  // The range is half open: from is checked and size is not.
  for (int i = from; i < size; ++i) {
    if (out[i] != 0xAA) return false;
  }
  return true;
}

// Finds how many bytes an answer occupies by looking at which bytes of a marked buffer changed.
// The same setting can differ by entry point: the query timeout takes 8 bytes through
// SQLGetStmtAttr and 4 through SQLGetStmtOption.
TEST(StmtAttr, AnswerWidths) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  stmt->queryTimeout = 0x01020304;
  stmt->cursorState.rowsetSize = 3;
  stmt->cursorState.baseColumnAttr = 1;
  const struct {
    bool odbc2;
    int32_t number;
    int width;
  } rows[] = {{false, SQL_ATTR_QUERY_TIMEOUT, 8}, {true, SQL_QUERY_TIMEOUT, 4},
              {true, SQL_ROWSET_SIZE, 8},         {false, SQL_ATTR_ROW_ARRAY_SIZE, 8},
              {false, 1052, 4},                   {true, 1052, 4},
              {false, SQL_ATTR_CURSOR_SCROLLABLE, 8}, {false, SQL_ATTR_ENABLE_AUTO_IPD, 8}};
  for (const auto &row : rows) {
    // Twice the widest answer, so an overlong write lands in the array and is seen.
    unsigned char out[16];
    std::memset(out, 0xAA, sizeof out);
    const SQLRETURN rc = row.odbc2 ? SQLGetStmtOption(H(stmt), static_cast<SQLUSMALLINT>(row.number), out)
                                   : SQLGetStmtAttr(H(stmt), row.number, out, 0, nullptr);
    ASSERT_EQ(rc, SQL_SUCCESS) << row.number;
    // The two checks fix the width from both sides. For width 4, bytes 4 to 15 must still be 0xAA
    // and byte 3 must not. This works because no value set above has 0xAA as its top byte; the
    // timeout's is 0x01.
    EXPECT_TRUE(UntouchedFrom(out, row.width, 16)) << row.number;
    EXPECT_FALSE(UntouchedFrom(out, row.width - 1, row.width)) << row.number;  // its top byte was written
  }
}

// Both pointers are set first, so that the null calls have something to withdraw. The rows-fetched
// pointer is held in two places, the statement and its IRD, and both must be cleared or a later
// fetch could write through the stale one.
TEST(StmtAttr, NullWithdrawsPointers) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  SQLULEN fetched = 0;
  SQLUSMALLINT statuses[4];
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt->rowsFetchedPtr, nullptr);
  EXPECT_EQ(stmt->ird->rowsProcessedPtr, nullptr);
  EXPECT_EQ(stmt->ipd->arrayStatusPtr, nullptr);
}

TEST(StmtAttr, DescriptorHandlesReadFromTheFirstStatement) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  // This list and descs run in parallel, so the order of both must stay the same.
  const SQLINTEGER attributes[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                   SQL_ATTR_IMP_PARAM_DESC};
  const OdbcDesc *descs[] = {stmt->ard, stmt->apd, stmt->ird, stmt->ipd};
  for (int i = 0; i < 4; ++i) {
    SQLHDESC handle = nullptr;
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetStmtAttr(H(stmt), attributes[i], &handle, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(handle, HandleOf(descs[i]->handleValue));
    // The length reported for a handle is the SQL_IS_POINTER marker and not a byte count.
    EXPECT_EQ(length, SQL_IS_POINTER);
  }
}

// A refused value must leave the statement on its implicit ARD. The first row is a valid 32-bit
// handle with bit 32 set as well, so code that cut the value to 32 bits would wrongly find a
// descriptor. The last names a real descriptor, but one that belongs implicitly to another
// statement, and gets 133 in place of 138.
TEST(StmtAttr, DescriptorValuesThatNameNoUsableDescriptor) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  OdbcStmt *other = world.NewStmt();
  const struct {
    uint64_t value;
    int32_t error;
  } rows[] = {{0x100000000ull | stmt->implicitArd->handleValue, 138},
              {0x0DBC7777, 138},
              {other->implicitArd->handleValue, 133}};
  for (const auto &row : rows) {
    EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC,
                             reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(row.value)), 0),
              SQL_ERROR);
    EXPECT_EQ(int32_t(stmt->errorNumber), row.error);
    EXPECT_EQ(stmt->ard, stmt->implicitArd);
  }
}

TEST(StmtAttr, SwitchToAnExplicitDescriptorAndBack) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  int32_t column = 0;
  int64_t length = 0, indicator = 0;
  // Length and indicator get separate variables so that the revert below can show that neither
  // pointer was replaced by the other.
  ASSERT_EQ(BindColCore(stmt, 1, SQL_C_SLONG, &column, 4, &length, &indicator), 0);
  ASSERT_NE(stmt->boundCols, nullptr);

  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS);
  EXPECT_NE(stmt->ard, stmt->implicitArd);
  EXPECT_EQ(stmt->boundCols, nullptr);  // the old buffers are no longer written

  // An array size on the explicit descriptor sets the statement's rowset size.
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
  EXPECT_EQ(stmt->cursorState.rowsetSize, 5);

  // NULL reverts: the implicit ARD's record binds again, both pointers kept.
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt->ard, stmt->implicitArd);
  ASSERT_NE(stmt->boundCols, nullptr);
  EXPECT_EQ(stmt->boundCols->binding.octetLengthPtr, &length);
  EXPECT_EQ(stmt->boundCols->binding.indicatorPtr, &indicator);
  // The 5 went to the explicit descriptor, so the implicit one still has its own array size of 1.
  EXPECT_EQ(stmt->cursorState.rowsetSize, 1);

  // Attached again so that the descriptor is freed while in use. Freeing must move the statement
  // back to its implicit ARD, or ard would point at a freed record.
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
  EXPECT_EQ(stmt->ard, stmt->implicitArd);
}

// Asking for insensitivity also settles concurrency and cursor type. The agent changes the type
// (75, read back as 3), and the call still returns SQL_SUCCESS while 75 stays in errorNumber,
// unlike a direct cursor type change, which returns SQL_SUCCESS_WITH_INFO.
TEST(StmtAttr, CursorSensitivityInsensitive) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  world.fake.SetOptionResult(0x32030006, 75);
  world.fake.SetInfo(0x32030006, 3);
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_INSENSITIVE), 0),
            SQL_SUCCESS);
  EXPECT_EQ(stmt->cursorState.concurrency, 1u);
  EXPECT_EQ(stmt->cursorState.cursorType, 3);
  EXPECT_EQ(int32_t(stmt->errorNumber), 75);
}

// SQL_ATTR_METADATA_ID is refused for both writing and reading, automatic IPD filling is accepted
// with a warning, and reading attribute 1050 fails with 27.
TEST(StmtAttr, MetadataIdAndAutoIpd) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  SQLUINTEGER value = 0;
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_METADATA_ID, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), 43);
  EXPECT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_METADATA_ID, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_ENABLE_AUTO_IPD, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(SQLGetStmtAttr(H(stmt), 1050, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), 27);
}

}  // namespace
