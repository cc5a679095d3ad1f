// Statement options and attributes through the exported calls, over the fake
// agent: negotiation, answer widths, withdrawn pointers and the switch to
// explicit descriptors and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "odbc/desc/bind.h"
#include "odbc/desc/desc_set.h"
#include "scrs/cursor/rowset.h"
#include "odbc/handles/stmtattr.h"
#include "tests/unit/stmt_testing.h"
#include "util/rowbuf.h"

namespace {

// The exported calls take the handle number, not the object's address.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// One scripted exchange: the value asked for, what the agent answers to it, and what the set call
// and a later read must then show.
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

// The agent knows an option by 0x32030000 plus its ODBC number, so SQL_ROWSET_SIZE, which is 9,
// becomes 0x32030009. The scripted answer and the scripted read-back are both filed under that
// code.
TEST_P(Negotiation, KeepsWhatTheAgentSettled) {
  const NegotiationRow &row = GetParam();
  StmtWorld world(SQL_OV_ODBC2);
  world.conn->cn_hasMaxLength = 1;
  OdbcStmt *stmt = world.NewStmt();
  const uint32_t code = 0x32030000u + row.option;
  world.fake.SetOptionResult(code, row.agentAnswer);
  world.fake.SetInfo(code, row.settled);
  EXPECT_EQ(SQLSetStmtOption(H(stmt), row.option, static_cast<SQLULEN>(row.value)), row.rc);
  EXPECT_EQ(int32_t(stmt->errorNumber), row.error);
  // The agent goes back to accepting, so the scripted refusal or change applies to the set call
  // alone and cannot colour the read below.
  world.fake.SetOptionResult(code, 0);
  if (row.option == SQL_GET_BOOKMARK) return;  // readable only on a result
  stmt->errorNumber = 0;  // as the next call's frame leaves it
  uint64_t kept = 0;
  // The internal read fills a 64-bit variable, which lets one comparison serve every row whatever
  // width the exported call would write.
  EXPECT_EQ(StmtGetOption(stmt, row.option, &kept), SQL_SUCCESS);
  EXPECT_EQ(kept, row.kept);
}

// A change can come from the agent or from the driver. In RowsetCapped the agent turns 200 into
// 100, while in MaxLengthRaised it accepts and the kept value is still 8192 instead of 100. Both
// report SQL_SUCCESS_WITH_INFO. In CursorTypeRefused the agent's ERR_GENERAL surfaces as
// ERR_BAD_OPTION and the cursor type stays 0.
const NegotiationRow kNegotiationRows[] = {
    {"RowsetZeroIsOne", SQL_ROWSET_SIZE, 0, ERR_NONE, 0, SQL_SUCCESS, ERR_NONE, 1},
    {"RowsetCapped", SQL_ROWSET_SIZE, 200, ERR_OPTION_CHANGED, 100, SQL_SUCCESS_WITH_INFO, ERR_OPTION_CHANGED, 100},
    {"CursorTypeChanged", SQL_CURSOR_TYPE, 2, ERR_OPTION_CHANGED, 1, SQL_SUCCESS_WITH_INFO, ERR_OPTION_CHANGED, 1},
    {"CursorTypeRefused", SQL_CURSOR_TYPE, 2, ERR_GENERAL, 0, SQL_ERROR, ERR_BAD_OPTION, 0},
    {"QueryTimeoutNegative", SQL_QUERY_TIMEOUT, -5, ERR_NONE, 0, SQL_SUCCESS, ERR_NONE, 0},
    {"QueryTimeoutNotCapable", SQL_QUERY_TIMEOUT, 30, ERR_NOT_CAPABLE, 0, SQL_SUCCESS_WITH_INFO, ERR_OPTION_CHANGED, 0},
    {"MaxLengthRaised", SQL_MAX_LENGTH, 100, ERR_NONE, 0, SQL_SUCCESS_WITH_INFO, ERR_OPTION_CHANGED, 8192},
    {"BaseColumnRefused", 1052, 1, ERR_NOT_CAPABLE, 0, SQL_ERROR, ERR_BAD_OPTION, 0},
    {"UseBookmarksAnyNonZero", SQL_USE_BOOKMARKS, 5, ERR_NONE, 0, SQL_SUCCESS, ERR_NONE, 1},
    {"GetBookmarkNotSettable", SQL_GET_BOOKMARK, 1, ERR_NONE, 0, SQL_ERROR, ERR_BAD_OPTION, 0},
};
// The row's name becomes the suffix of the test name, so names within a table must be unique and
// made of letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Rows, Negotiation, ::testing::ValuesIn(kNegotiationRows),
                         [](const auto &info) { return std::string(info.param.name); });

// Looks at the value that reached the agent, not the one the statement kept: -5 has to be replaced
// by 0 before it is sent. SQL_ATTR_QUERY_TIMEOUT is option 0, hence the bare 0x32030000.
TEST(StmtAttr, QueryTimeoutNegativeIsSentAsZero) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(-5), 0), SQL_SUCCESS);
  EXPECT_EQ(world.fake.Stmt(stmt->agentStmt)->optionValues[0x32030000], 0);
}

// The bytes an answer wrote into an output filled with 0xAA.
bool UntouchedFrom(const unsigned char *out, int from, int size) {
  // The range is half open: from is checked, size is not. A byte that was written with the value
  // 0xAA looks untouched, so expected answers must not contain it where this check matters.
  for (int i = from; i < size; ++i) {
    if (out[i] != 0xAA) return false;
  }
  return true;
}

// Pins how many bytes each read writes, since a caller with a 4-byte variable would have its
// neighbouring memory overwritten by an 8-byte answer.
TEST(StmtAttr, AnswerWidths) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  // No byte of this value is 0xAA, so each byte that is written differs from the fill. The two
  // small values below have the same property through their zero bytes.
  stmt->queryTimeout = 0x01020304;
  stmt->cursorState.rowsetSize = 3;
  stmt->cursorState.baseColumnAttr = 1;
  // The same option can differ in width by entry point: the query timeout takes 8 bytes through
  // SQLGetStmtAttr and 4 through SQLGetStmtOption. The rowset size takes 8 through both, and
  // option 1052 takes 4 through both.
  const struct {
    bool odbc2;
    int32_t number;
    int width;
  } rows[] = {{false, SQL_ATTR_QUERY_TIMEOUT, 8}, {true, SQL_QUERY_TIMEOUT, 4},
              {true, SQL_ROWSET_SIZE, 8},         {false, SQL_ATTR_ROW_ARRAY_SIZE, 8},
              {false, 1052, 4},                   {true, 1052, 4},
              {false, SQL_ATTR_CURSOR_SCROLLABLE, 8}, {false, SQL_ATTR_ENABLE_AUTO_IPD, 8}};
  for (const auto &row : rows) {
    unsigned char out[16];
    std::memset(out, 0xAA, sizeof out);
    const SQLRETURN rc = row.odbc2 ? SQLGetStmtOption(H(stmt), static_cast<SQLUSMALLINT>(row.number), out)
                                   : SQLGetStmtAttr(H(stmt), row.number, out, 0, nullptr);
    ASSERT_EQ(rc, SQL_SUCCESS) << row.number;
    // The two checks fix the width from both sides. For a width of 4, bytes 4 to 15 must still be
    // 0xAA and byte 3 must not be.
    EXPECT_TRUE(UntouchedFrom(out, row.width, 16)) << row.number;
    EXPECT_FALSE(UntouchedFrom(out, row.width - 1, row.width)) << row.number;  // its top byte was written
  }
}

// The rows-fetched pointer is visible in two places, on the statement and on the IRD, and a null
// must clear both. The parameter status pointer is looked up on the IPD.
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

// A new statement already has all four descriptors. The two arrays below run in parallel, so
// attribute i must name descriptor i.
TEST(StmtAttr, DescriptorHandlesReadFromTheFirstStatement) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  const SQLINTEGER attributes[] = {SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC,
                                   SQL_ATTR_IMP_PARAM_DESC};
  const OdbcDesc *descs[] = {stmt->ard, stmt->apd, stmt->ird, stmt->ipd};
  for (int i = 0; i < 4; ++i) {
    SQLHDESC handle = nullptr;
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetStmtAttr(H(stmt), attributes[i], &handle, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(handle, HandleOf(descs[i]->handleValue));
    // The length reported for a handle is the marker SQL_IS_POINTER, not a count of bytes.
    EXPECT_EQ(length, SQL_IS_POINTER);
  }
}

// Each rejected value must leave the ARD as it was, so the rows can share one statement and run in
// sequence.
TEST(StmtAttr, DescriptorValuesThatNameNoUsableDescriptor) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  OdbcStmt *other = world.NewStmt();
  // The first value carries the statement's own implicit ARD in its low 32 bits with bit 32 set
  // above it; cutting the value to 32 bits before the check would wrongly accept it. The second
  // gives the same error, 138. The third names a real descriptor, but one that belongs implicitly
  // to another statement, and gets 133.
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
  // SQLBindCol takes a single pointer for both length and indicator. The inner call accepts two,
  // which lets the checks after the switch back tell whether each pointer was kept in its own
  // field.
  ASSERT_EQ(BindColCore(stmt, 1, SQL_C_SLONG, &column, 4, &length, &indicator), 0);
  ASSERT_NE(stmt->boundCols, nullptr);

  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  // The new descriptor has no records yet, so the switch leaves the statement with no bound
  // columns at all.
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
  // The size of 5 belonged to the explicit descriptor. The implicit one still holds 1, and the
  // statement takes its rowset size from whichever ARD is current.
  EXPECT_EQ(stmt->cursorState.rowsetSize, 1);

  // The second switch sets up the other way back: freeing a descriptor that is in use must return
  // the statement to its implicit ARD without a further attribute call.
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
  EXPECT_EQ(stmt->ard, stmt->implicitArd);
}

// Asking for an insensitive cursor also settles concurrency and cursor type. The agent changes the
// type to 3 and the statement follows, with concurrency 1.
TEST(StmtAttr, CursorSensitivityInsensitive) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  world.fake.SetOptionResult(0x32030006, 75);
  world.fake.SetInfo(0x32030006, 3);
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_INSENSITIVE), 0),
            SQL_SUCCESS);
  EXPECT_EQ(stmt->cursorState.concurrency, 1u);
  EXPECT_EQ(stmt->cursorState.cursorType, 3);
  // The call returns plain SQL_SUCCESS although the changed-option number stays on the statement.
  // Setting SQL_ATTR_CURSOR_SCROLLABLE differs: there a change to a static cursor leaves 0.
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_OPTION_CHANGED);
}

TEST(StmtAttr, MetadataIdAndAutoIpd) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  SQLUINTEGER value = 0;
  // The null pointer stands for the integer 0 here, so even asking for the attribute to be off is
  // refused, and reading it fails as well.
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_METADATA_ID, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_NOT_CAPABLE);
  EXPECT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_METADATA_ID, &value, 0, nullptr), SQL_ERROR);
  // Turning automatic IPD population on is not an error, but the caller is told through
  // SQL_SUCCESS_WITH_INFO that the request was not taken as given.
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_ENABLE_AUTO_IPD, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(SQLGetStmtAttr(H(stmt), 1050, &value, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_OPTION);
}

// --- Wide entry points -------------------------------------------------------------

TEST(StmtAttr, WideCallsSetAndReadLikeTheNarrowOnes) {
  StmtWorld world;
  world.conn->cn_hasParamOp = 1;  // parameter arrays
  OdbcStmt *stmt = world.NewStmt();
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttrW(H(stmt), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttrW(H(stmt), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttrW(H(stmt), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttrW(H(stmt), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0), SQL_SUCCESS);
  const struct {
    SQLINTEGER attribute;
    uint64_t expected;
  } rows[] = {{SQL_ATTR_ROW_ARRAY_SIZE, 4},
              {SQL_ATTR_PARAMSET_SIZE, 3},
              {SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<uintptr_t>(&fetched)},
              {SQL_ATTR_QUERY_TIMEOUT, 30}};
  for (const auto &row : rows) {
    // The fill makes a short write visible: if only 4 bytes of the answer 30 were stored, the
    // upper half would still hold 0xAA bytes and the comparison would fail.
    uint64_t value = 0xAAAAAAAAAAAAAAAAull;
    ASSERT_EQ(SQLGetStmtAttrW(H(stmt), row.attribute, &value, 0, nullptr), SQL_SUCCESS) << row.attribute;
    EXPECT_EQ(value, row.expected) << row.attribute;
  }
  SQLHDESC handle = nullptr;
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetStmtAttrW(H(stmt), SQL_ATTR_IMP_PARAM_DESC, &handle, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(handle, HandleOf(stmt->ipd->handleValue));
  EXPECT_EQ(length, SQL_IS_POINTER);
  // Attribute 1050 is turned down on a wide set with the same error number as on a narrow read.
  EXPECT_EQ(SQLSetStmtAttrW(H(stmt), 1050, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_OPTION);
}

// --- Reads of the cursor attributes ------------------------------------------------

struct CursorReadRow {
  const char *name;
  int32_t cursorType;
  uint32_t concurrency;
  // Follows from the cursor type alone: the forward-only rows expect SQL_NONSCROLLABLE, and the
  // keyset, dynamic and static rows expect SQL_SCROLLABLE.
  uint64_t scrollable;
  // Follows from concurrency alone: CS_READ_ONLY reads as insensitive, and the lock, values and
  // row-version settings read as sensitive.
  uint64_t sensitivity;
};
class CursorReads : public ::testing::TestWithParam<CursorReadRow> {};

// The cursor state is written straight into the statement, which bypasses negotiation with the
// agent and leaves only the derivation of the two answers under test.
TEST_P(CursorReads, FollowTypeAndConcurrency) {
  const CursorReadRow &row = GetParam();
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  stmt->cursorState.cursorType = row.cursorType;
  stmt->cursorState.concurrency = row.concurrency;
  uint64_t value = 0xAAAAAAAAAAAAAAAAull;
  ASSERT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_CURSOR_SCROLLABLE, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, row.scrollable);
  // Filled again because the previous read overwrote the variable; otherwise a second read that
  // wrote nothing could leave an old answer to be compared.
  value = 0xAAAAAAAAAAAAAAAAull;
  ASSERT_EQ(SQLGetStmtAttrW(H(stmt), SQL_ATTR_CURSOR_SENSITIVITY, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, row.sensitivity);
}

// ForwardReadOnly and ForwardRowver share a type and differ only in concurrency, while
// ForwardReadOnly and StaticReadOnly differ only in type. Together they show that neither answer
// depends on the other input.
const CursorReadRow kCursorReadRows[] = {
    {"ForwardReadOnly", CS_FORWARD_ONLY, CS_READ_ONLY, SQL_NONSCROLLABLE, SQL_INSENSITIVE},
    {"KeysetLock", CS_KEYSET_DRIVEN, CS_LOCK, SQL_SCROLLABLE, SQL_SENSITIVE},
    {"DynamicValues", CS_DYNAMIC, CS_VALUES, SQL_SCROLLABLE, SQL_SENSITIVE},
    {"StaticReadOnly", CS_STATIC, CS_READ_ONLY, SQL_SCROLLABLE, SQL_INSENSITIVE},
    {"ForwardRowver", CS_FORWARD_ONLY, CS_ROWVER, SQL_NONSCROLLABLE, SQL_SENSITIVE},
};
INSTANTIATE_TEST_SUITE_P(Rows, CursorReads, ::testing::ValuesIn(kCursorReadRows),
                         [](const auto &info) { return std::string(info.param.name); });

struct ScrollSetRow {
  const char *name;
  int agentAnswer;     // to the cursor type sent
  int32_t agentType;   // the agent's read-back
  SQLRETURN rc;
  int32_t error;
  int32_t type;
};
class ScrollableSet : public ::testing::TestWithParam<ScrollSetRow> {};

// Scrollable is not an agent option of its own: the driver sends the cursor type, option 6, as
// keyset driven and then judges the agent's answer by whether the resulting cursor can still
// scroll.
TEST_P(ScrollableSet, AsksForKeysetAndRewritesTheResult) {
  const ScrollSetRow &row = GetParam();
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  world.fake.SetOptionResult(0x32030006, row.agentAnswer);
  world.fake.SetInfo(0x32030006, row.agentType);
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
            row.rc);
  // The fake records what was sent, so this stays keyset driven even in the rows where the agent
  // settles on another type or refuses.
  EXPECT_EQ(world.fake.Stmt(stmt->agentStmt)->optionValues[0x32030006], SQL_CURSOR_KEYSET_DRIVEN);
  EXPECT_EQ(int32_t(stmt->errorNumber), row.error);
  EXPECT_EQ(stmt->cursorState.cursorType, row.type);
}

// A static cursor still scrolls, so that change counts as success and the error number is cleared
// to 0. A forward-only cursor does not, so 75 stays and the caller gets SQL_SUCCESS_WITH_INFO. A
// refusal with 15 comes out as 27, and the type remains forward-only.
const ScrollSetRow kScrollSetRows[] = {
    {"Accepted", 0, 0, SQL_SUCCESS, 0, CS_KEYSET_DRIVEN},
    {"ChangedToStatic", 75, CS_STATIC, SQL_SUCCESS, 0, CS_STATIC},
    {"ChangedToForwardOnly", 75, CS_FORWARD_ONLY, SQL_SUCCESS_WITH_INFO, 75, CS_FORWARD_ONLY},
    {"Refused", 15, 0, SQL_ERROR, 27, CS_FORWARD_ONLY},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScrollableSet, ::testing::ValuesIn(kScrollSetRows),
                         [](const auto &info) { return std::string(info.param.name); });

// --- GET_BOOKMARK and ROW_NUMBER ----------------------------------------------------

struct PositionReadRow {
  const char *name;
  int16_t state;
  uint32_t useBookmarks;
  int32_t cursorType;
  // Used only by the forward-only row of the table; the static rows leave it 0 and take their
  // number from the cursor position.
  uint64_t rowsFetched;  // the forward-only row number
  SQLRETURN bookmarkRc;
  int32_t bookmarkError;
  uint64_t bookmark;
  SQLRETURN rowNumberRc;
  int32_t rowNumberError;
  uint64_t rowNumber;
};
class PositionReads : public ::testing::TestWithParam<PositionReadRow> {};

// Static and keyset cursors stand on row 2 of a rowset of 3 whose first row
// is result row 10.
TEST_P(PositionReads, AnswerFromTheCursor) {
  // The position is planted in the statement without running a query, and both reads are then made
  // from the same state.
  const PositionReadRow &row = GetParam();
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  CursorState &cs = stmt->cursorState;
  stmt->state = row.state;
  cs.useBookmarks = row.useBookmarks;
  cs.cursorType = row.cursorType;
  cs.rowsetSize = 3;
  // Position counts from 1 within the rowset, so the row in the result is currentRow + position -
  // 1, here 10 + 2 - 1 = 11.
  cs.position = 2;
  cs.currentRow = 10;
  stmt->rowsFetched = row.rowsFetched;
  // The rowset has room for 3 row statuses to match rowsetSize, and the loop marks each as a good
  // row, so the current row is one that a position can be read from.
  ASSERT_EQ(RS_Create(&cs.rowset, 3), 0);
  for (int r = 1; r <= 3; ++r) RS_SetRowStatus(cs.rowset, r, RS_ROW_SUCCESS);

  unsigned char out[16];
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(SQLGetStmtAttr(H(stmt), SQL_GET_BOOKMARK, out, 0, nullptr),
            row.bookmarkRc);
  if (row.bookmarkRc == SQL_SUCCESS) {
    // A bookmark is 4 bytes wide even through SQLGetStmtAttr, unlike the row number below, which
    // takes 8 there.
    uint32_t value = 0;
    std::memcpy(&value, out, 4);
    EXPECT_EQ(value, row.bookmark);
    EXPECT_TRUE(UntouchedFrom(out, 4, 16));
  } else {
    EXPECT_EQ(int32_t(stmt->errorNumber), row.bookmarkError);
    // A failed read must leave the caller's variable alone from its first byte on.
    EXPECT_TRUE(UntouchedFrom(out, 0, 16));
  }

  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_ROW_NUMBER, out, 0, nullptr), row.rowNumberRc);
  if (row.rowNumberRc == SQL_SUCCESS) {
    uint64_t value = 0;
    std::memcpy(&value, out, 8);
    EXPECT_EQ(value, row.rowNumber);
    EXPECT_TRUE(UntouchedFrom(out, 8, 16));
    // The ODBC 2 variable is 32 bits wide.
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(SQLGetStmtOption(H(stmt), SQL_ROW_NUMBER, out), SQL_SUCCESS);
    uint32_t narrow = 0;
    std::memcpy(&narrow, out, 4);
    EXPECT_EQ(narrow, row.rowNumber);
    EXPECT_TRUE(UntouchedFrom(out, 4, 16));
  } else {
    EXPECT_EQ(int32_t(stmt->errorNumber), row.rowNumberError);
  }
  // The result existed only as a state value, so the statement returns to the allocated state
  // before the destructor of the world tears it down.
  stmt->state = STMT_STATE_ALLOCATED;
}

// Turning bookmarks off blocks only the bookmark; the row number is still 11. The forward-only row
// ignores the planted position and answers 7, the count in rowsFetched, while its bookmark fails
// with ERR_NOT_CAPABLE.
const PositionReadRow kPositionReadRows[] = {
    {"NoResult", STMT_STATE_ALLOCATED, 1, CS_STATIC, 0, SQL_ERROR, ERR_CURSOR_STATE, 0, SQL_ERROR, ERR_CURSOR_STATE, 0},
    {"BookmarksOff", STMT_STATE_ACTIVE, 0, CS_STATIC, 0, SQL_ERROR, ERR_INVALID_NOW, 0, SQL_SUCCESS, ERR_NONE, 11},
    {"Static", STMT_STATE_ACTIVE, 1, CS_STATIC, 0, SQL_SUCCESS, ERR_NONE, 11, SQL_SUCCESS, ERR_NONE, 11},
    {"ForwardOnlyCountsHandedOutRows", STMT_STATE_ACTIVE, 1, CS_FORWARD_ONLY, 7, SQL_ERROR, ERR_NOT_CAPABLE, 0, SQL_SUCCESS, ERR_NONE, 7},
};
INSTANTIATE_TEST_SUITE_P(Rows, PositionReads, ::testing::ValuesIn(kPositionReadRows),
                         [](const auto &info) { return std::string(info.param.name); });

// --- A scripted result for the fetch paths -------------------------------------------
// One INTEGER column holding 100 + row.

int g_rows = 0;
// Zero-based index of the next row to deliver. It lives outside the fetch function because that is
// installed as a plain function pointer, and ExecutedStmt resets it for each result.
int g_next = 0;

// Stands in for the agent's fetch. With 3 rows and maxRows 60 the first call delivers 100, 101 and
// 102; the next delivers a block with rowCount 0 and still returns 0, so the end of the result
// shows in the count and not in the return value.
int ScriptFetch(uint32_t, uint16_t maxRows, RowBuffer *rows) {
  static ColDesc desc = [] {
    ColDesc d{};
    d.sqlType = SQL_INTEGER;
    d.bufferType = BT_I32;
    d.bufferLength = 4;
    return d;
  }();
  // The buffer arrives holding the previous block, which is released before a new one is built in
  // its place.
  RB_Destroy(rows);
  int n = g_rows - g_next;
  if (n > maxRows) n = maxRows;
  if (RB_FromColDescs(&desc, 1, maxRows, rows) != 0) return 16;
  // g_next advances along with i, so the values continue across blocks: a second block after 60
  // rows would begin with 160.
  for (int i = 0; i < n; ++i, ++g_next) {
    const int32_t a = 100 + g_next;
    std::memcpy(CB_Cell(&rows->cols[0], i), &a, 4);
    rows->cols[0].ind[i] = 0;
  }
  rows->rowCount = n;
  return 0;
}

// A statement with an executed result of rows rows.
OdbcStmt *ExecutedStmt(StmtWorld &world, int rows) {
  // Both counters are shared by the whole program, so they must be set for each result or a test
  // would start where the last one stopped.
  g_rows = rows;
  g_next = 0;
  world.fake.SetResultColumns({FakeColumn{"A", SQL_INTEGER, BT_I32, 4, 10, 0, 11}});
  world.fake.ops().DRV_Fetch = &ScriptFetch;
  // The results used here have 3 or 4 rows, fewer than this, so the first fetch brings the whole
  // result over as one block and later fetches are served from it.
  world.conn->cn_fetchSize = 60;
  OdbcStmt *stmt = world.NewStmt();
  // State and flags are set by hand in place of a prepare and an execute; the fetch calls then
  // treat the statement as having an open result.
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags |= STMT_PREPARED | STMT_EXECUTED;
  return stmt;
}

TEST(StmtAttr, RowsetSizeWaitsWhileABlockIsHandedOut) {
  StmtWorld world;
  OdbcStmt *stmt = ExecutedStmt(world, 3);
  int32_t value = 0;
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &value, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(value, 100);

  // Two rows of the block are left: a larger rowset would skip them.
  world.fake.Stmt(stmt->agentStmt)->optionValues.clear();
  // Kept to show that a postponed change leaves no trace in the flags; CSF_ROWSET_SIZE_CHANGED may
  // be raised only when the size really changes.
  const uint16_t flagsBefore = stmt->cursorState.flags;
  EXPECT_EQ(SQLSetStmtOption(H(stmt), SQL_ROWSET_SIZE, 5), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_OPTION_CHANGED);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "01S02");
  EXPECT_EQ(stmt->cursorState.rowsetSize, 1);
  EXPECT_EQ(stmt->cursorState.flags, flagsBefore);
  // The recorded options were emptied just before the call, so a count of 0 proves that the driver
  // decided by itself and never sent the new size to the agent.
  EXPECT_EQ(world.fake.Stmt(stmt->agentStmt)->optionValues.count(0x32030009), 0u);
  // With the size still 1 the fetch delivers the very next row, 101, and the row number moves to
  // 2.
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(value, 101);
  uint64_t number = 0;
  ASSERT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_ROW_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 2u);

  // The last row of the block handed out: the size changes.
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(value, 102);
  EXPECT_EQ(SQLSetStmtOption(H(stmt), SQL_ROWSET_SIZE, 5), SQL_SUCCESS);
  EXPECT_EQ(stmt->cursorState.rowsetSize, 5);
  // The old size is remembered beside the new one, and the flag marks that the two differ.
  EXPECT_EQ(stmt->cursorState.previousRowsetSize, 1);
  EXPECT_NE(stmt->cursorState.flags & CSF_ROWSET_SIZE_CHANGED, 0);
  stmt->state = STMT_STATE_ALLOCATED;
}

// Column buffers on the heap, so that a write after their release is seen.
TEST(StmtAttr, SwitchedAwayBuffersAreNeverWritten) {
  StmtWorld world;
  OdbcStmt *stmt = ExecutedStmt(world, 4);
  auto *oldValue = new int32_t(0);
  auto *oldIndicator = new SQLLEN(0);
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, oldValue, 4, oldIndicator), SQL_SUCCESS);

  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS);
  // The old buffers are freed as soon as the switch is done, so a fetch that still used the first
  // binding would write to released memory, which a memory checker reports.
  delete oldValue;
  delete oldIndicator;

  // Bound through the explicit descriptor now; the fetch writes only there.
  int32_t newValue = 0;
  // Starts at a value no fetch would store, so the 4 found afterwards, the byte length of the
  // integer, must have come from the fetch.
  SQLLEN newIndicator = -5;
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &newValue, 4, &newIndicator), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(newValue, 100);
  EXPECT_EQ(newIndicator, 4);
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(newValue, 101);
  stmt->state = STMT_STATE_ALLOCATED;
  // The statement goes first, while the explicit descriptor it uses is still valid; the descriptor
  // can then be freed with nothing attached to it.
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, H(stmt)), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
}

// Freeing the explicit descriptor while a statement uses it: the statement
// reverts to its implicit ARD, whose bindings become live again, and the
// explicit descriptor's buffers are never written after.
TEST(StmtAttr, FreedExplicitDescriptorRevertsToTheImplicitOne) {
  StmtWorld world;
  OdbcStmt *stmt = ExecutedStmt(world, 4);
  int32_t oldValue = 0;
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &oldValue, 4, nullptr), SQL_SUCCESS);
  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS);
  auto *newValue = new int32_t(0);
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, newValue, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(*newValue, 100);
  // The first binding remains on the implicit ARD but is not live, so the fetch must not have
  // reached its variable.
  EXPECT_EQ(oldValue, 0);

  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
  delete newValue;
  EXPECT_EQ(stmt->ard, stmt->implicitArd);
  SQLHDESC current = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, &current, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(current, HandleOf(stmt->implicitArd->handleValue));
  // Changing descriptors does not move the cursor: the row after 100 arrives in the variable bound
  // at the start.
  ASSERT_EQ(SQLFetch(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(oldValue, 101);
  stmt->state = STMT_STATE_ALLOCATED;
}

// An array size the agent changes (01S02) does not abort the switch: the
// records still bind and the call reports the change.
TEST(StmtAttr, ChangedArraySizeDoesNotAbortTheSwitch) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  // The descriptor is not attached to a statement yet, so it takes 200 without question. The agent
  // is consulted about the size only when the switch below applies it.
  ASSERT_EQ(SQLSetDescField(explicitDesc, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(200), 0),
            SQL_SUCCESS);
  // Each array has 200 elements to cover the size the descriptor asks for, not just the 100 the
  // agent will allow.
  int32_t column[200];
  SQLLEN length[200], indicator[200];
  ASSERT_EQ(SQLSetDescField(explicitDesc, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_SLONG), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(explicitDesc, 1, SQL_DESC_OCTET_LENGTH_PTR, length, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(explicitDesc, 1, SQL_DESC_INDICATOR_PTR, indicator, 0), SQL_SUCCESS);
  // The data pointer is set last: under ODBC, setting it is what binds the record, and changing
  // the type afterwards would unbind it again.
  ASSERT_EQ(SQLSetDescField(explicitDesc, 1, SQL_DESC_DATA_PTR, column, 0), SQL_SUCCESS);

  world.fake.SetOptionResult(0x32030009, 75);
  world.fake.SetInfo(0x32030009, 100);
  EXPECT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "01S02");
  EXPECT_NE(stmt->ard, stmt->implicitArd);
  // The statement follows the agent's 100 and not the 200 on the descriptor.
  EXPECT_EQ(stmt->cursorState.rowsetSize, 100);
  // The column is looked up after the size was changed, which shows that the switch went on to
  // bind the records with both of their pointers.
  const BoundColumn *bound = StmtFindBoundCol(1, stmt);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->octetLengthPtr, length);
  EXPECT_EQ(bound->indicatorPtr, indicator);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
}

// --- The parameter side of the switch --------------------------------------------------

TEST(StmtAttr, ParameterSwitchRoundTripKeepsTimestampSizes) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  SQL_TIMESTAMP_STRUCT stamp{};
  SQLLEN octets = sizeof stamp, indicator = 0;
  // This call stores one pointer for both octet length and indicator, so the field call that
  // follows is needed to separate them.
  ASSERT_EQ(SQLBindParameter(H(stmt), 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                             &stamp, sizeof stamp, &indicator),
            SQL_SUCCESS);
  // The octet length and the indicator take separate variables.
  ASSERT_EQ(SQLSetDescField(HandleOf(stmt->apd->handleValue), 1, SQL_DESC_OCTET_LENGTH_PTR, &octets, 0),
            SQL_SUCCESS);

  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_PARAM_DESC, explicitDesc, 0), SQL_SUCCESS);
  // The application holds a handle number and the statement an object pointer, so the number goes
  // through the table before the two are compared.
  EXPECT_EQ(stmt->apd, static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, static_cast<uint32_t>(
                                                           reinterpret_cast<uintptr_t>(explicitDesc)))));
  EXPECT_EQ(StmtGetParamBinding(1, stmt), nullptr);  // the old variables are no longer read

  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_PARAM_DESC, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt->apd, stmt->implicitApd);
  const ParamBinding *binding = StmtGetParamBinding(1, stmt);
  ASSERT_NE(binding, nullptr);
  // Size 26 with 6 digits is the full timestamp text: 19 characters to the seconds, a point and 6
  // fraction digits. ODBC keeps these on the IPD, not on the APD being exchanged, so rebinding has
  // to combine both descriptors.
  EXPECT_EQ(binding->columnSize, 26u);
  EXPECT_EQ(binding->decimalDigits, 6);
  EXPECT_EQ(binding->octetLengthPtr, &octets);
  EXPECT_EQ(binding->indicatorPtr, &indicator);
  EXPECT_EQ(binding->data, &stamp);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
}

// The header fields are set while the descriptor is unattached, and the statement's parameter
// attributes must then answer from it.
TEST(StmtAttr, ParameterHeaderTravelsWithTheDescriptor) {
  StmtWorld world;
  world.conn->cn_hasParamOp = 1;  // parameter arrays
  OdbcStmt *stmt = world.NewStmt();
  SQLUSMALLINT operations[3] = {};
  SQLULEN offset = 0;
  SQLHANDLE explicitDesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, world.Dbc(), &explicitDesc), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(explicitDesc, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(explicitDesc, 0, SQL_DESC_ARRAY_STATUS_PTR, operations, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(explicitDesc, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(explicitDesc, 0, SQL_DESC_BIND_TYPE, reinterpret_cast<SQLPOINTER>(16), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_PARAM_DESC, explicitDesc, 0), SQL_SUCCESS);

  // Each attribute is the statement's name for one header field: array size, status array, bind
  // offset and bind type, in the order they were set above.
  const struct {
    SQLINTEGER attribute;
    uint64_t expected;
  } rows[] = {{SQL_ATTR_PARAMSET_SIZE, 3},
              {SQL_ATTR_PARAM_OPERATION_PTR, reinterpret_cast<uintptr_t>(operations)},
              {SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<uintptr_t>(&offset)},
              {SQL_ATTR_PARAM_BIND_TYPE, 16}};
  for (const auto &row : rows) {
    uint64_t value = 0;
    ASSERT_EQ(SQLGetStmtAttr(H(stmt), row.attribute, &value, 0, nullptr), SQL_SUCCESS) << row.attribute;
    EXPECT_EQ(value, row.expected) << row.attribute;
  }
  // Reverting takes the implicit descriptor's header back.
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_APP_PARAM_DESC, nullptr, 0), SQL_SUCCESS);
  uint64_t size = 0;
  ASSERT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  // The implicit APD was never given a size, so it answers with its default of 1; the 3 stays on
  // the explicit descriptor.
  EXPECT_EQ(size, 1u);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, explicitDesc), SQL_SUCCESS);
}

// The pointer is freed right after it is withdrawn, so any copy the driver kept would refer to
// released memory.
TEST(StmtAttr, WithdrawnParamsProcessedPointerIsNotWritten) {
  StmtWorld world;
  world.conn->cn_hasParamOp = 1;  // parameter arrays
  OdbcStmt *stmt = world.NewStmt();
  auto *processed = new SQLULEN(0);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_PARAMS_PROCESSED_PTR, processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0), SQL_SUCCESS);
  delete processed;
  // A later paramset size must not install the withdrawn pointer again.
  ASSERT_EQ(SQLSetStmtAttr(H(stmt), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  SQLULEN *pointer = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(H(stmt), SQL_ATTR_PARAMS_PROCESSED_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(pointer, nullptr);
  // The read through the exported call and the field on the IPD must agree, since the IPD is where
  // the pointer is kept.
  EXPECT_EQ(stmt->ipd->rowsProcessedPtr, nullptr);
}

}  // namespace
