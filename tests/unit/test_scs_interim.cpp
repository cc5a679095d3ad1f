// The ODBC side's cursor services: initialisation, positions, bookmarks,
// SQLGetInfo items through the cursor's holder, and the rowset fetch's
// orientation check.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>

#include "drv_jdbc/agent_ops.h"
#include "odbc/handles/objects.h"
#include "scrs/cursor_state.h"

namespace {

// The handles 7 and 9 are arbitrary. Without a holder or an owner, the state suits tests that need
// no agent; each test then sets the fields it depends on.
CursorState Fresh() {
  CursorState state{};
  SCS_Init(&state, 7, 9, nullptr, nullptr);
  return state;
}

TEST(ScsInit, DefaultsAndHandles) {
  CursorState state;
  // The fill pattern stands for uninitialised memory: a field that SCS_Init left alone would read
  // as 0x5A bytes and fail its check below.
  std::memset(&state, 0x5A, sizeof state);
  AgentHolder holder{};
  int owner = 0;
  EXPECT_EQ(SCS_Init(&state, 0x00CC0001, 0xBBBB0002u, &holder, &owner), 0);
  EXPECT_EQ(state.rowsetSize, 1);
  EXPECT_EQ(state.keysetSize, 0);
  // A row count of -1 means the count is not known, and then SCS_PositionSet has no upper bound to
  // apply.
  EXPECT_EQ(state.rowCount, -1);
  EXPECT_EQ(state.cursorType, CS_FORWARD_ONLY);
  EXPECT_EQ(state.concurrency, CS_READ_ONLY);
  EXPECT_EQ(state.simulateCursor, 0u);
  EXPECT_EQ(state.useBookmarks, 0u);
  EXPECT_EQ(state.retrieveData, 1u);
  EXPECT_EQ(state.compareMode, 1u);
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.currentRow, 0);
  EXPECT_EQ(state.baseColumnAttr, 0u);
  EXPECT_EQ(state.keyColumnAttr, 0u);
  EXPECT_EQ(state.agentStmt, 0x00CC0001u);
  EXPECT_EQ(state.agentConn, 0xBBBB0002u);
  EXPECT_EQ(state.holder, &holder);
  EXPECT_EQ(state.owner, &owner);
}

TEST(ScsInit, FromConnectionTakesTheConnectionsDefaults) {
  OdbcConn conn{};
  // The defaults are initialised first and then changed to values that differ from what SCS_Init
  // sets, so each check below can tell an inherited value from a plain default.
  SCS_Init(&conn.cursorDefaults, 0, 0, nullptr, nullptr);
  conn.cursorDefaults.concurrency = CS_VALUES;
  conn.cursorDefaults.cursorType = CS_KEYSET_DRIVEN;
  conn.cursorDefaults.keysetSize = 20;
  conn.cursorDefaults.retrieveData = 0;
  conn.cursorDefaults.rowsetSize = 10;
  conn.cursorDefaults.simulateCursor = 2;
  conn.cursorDefaults.useBookmarks = 1;
  conn.cursorDefaults.compareMode = 2;  // not a default statements inherit
  OdbcStmt stmt{};
  // The connection is not an argument of SCS_InitFromConnection, which reaches it through the
  // statement passed as owner. This link therefore has to be set before the call.
  stmt.conn = &conn;
  AgentHolder holder{};

  CursorState state;
  std::memset(&state, 0x5A, sizeof state);
  EXPECT_EQ(SCS_InitFromConnection(&state, 3, 4, &holder, &stmt), 0);
  EXPECT_EQ(state.concurrency, CS_VALUES);
  EXPECT_EQ(state.cursorType, CS_KEYSET_DRIVEN);
  EXPECT_EQ(state.keysetSize, 20);
  EXPECT_EQ(state.retrieveData, 0u);
  EXPECT_EQ(state.rowsetSize, 10);
  EXPECT_EQ(state.simulateCursor, 2u);
  EXPECT_EQ(state.useBookmarks, 1u);
  // The connection holds 2, but the statement keeps the 1 that SCS_Init gives.
  EXPECT_EQ(state.compareMode, 1u);
  EXPECT_EQ(state.fetchDirections, 0u);
  EXPECT_EQ(state.rowset, nullptr);
  EXPECT_EQ(state.rowStatusArray, nullptr);
  EXPECT_EQ(state.owner, &stmt);
  EXPECT_EQ(state.agentStmt, 3u);
}

struct PositionCase {
  const char *name;
  int32_t rowCount;
  int32_t position;
  int expected;
  int32_t newPosition;
  int32_t newCurrentRow;
};
void PrintTo(const PositionCase &c, std::ostream *os) { *os << c.name; }

class ScsPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ScsPositionTest, Set) {
  const PositionCase &c = GetParam();
  CursorState state = Fresh();
  state.rowCount = c.rowCount;
  // Position 4 and current row 11 occur in no case as input, so a refused call that changed either
  // of them would be noticed.
  state.position = 4;
  state.currentRow = 11;
  EXPECT_EQ(SCS_PositionSet(&state, c.position), c.expected);
  EXPECT_EQ(state.position, c.newPosition);
  EXPECT_EQ(state.currentRow, c.newCurrentRow);
}

// Positions 0 and -3 are also copied to the current row, while -2 and real row numbers leave it at
// 11. With a known count of 6, row 6 is accepted and 7 is refused with 39; with -1 even 70 passes.
// A refusal changes neither field.
const PositionCase kPositionCases[] = {
    {"beforeStart", -1, 0, 0, 0, 0},
    {"afterEnd", -1, -3, 0, -3, -3},
    {"wholeRowset", -1, -2, 0, -2, 11},
    {"otherNegative", -1, -5, 39, 4, 11},
    {"rowWithCountUnknown", -1, 70, 0, 70, 11},
    {"lastKnownRow", 6, 6, 0, 6, 11},
    {"beyondKnownCount", 6, 7, 39, 4, 11},
};
INSTANTIATE_TEST_SUITE_P(Positions, ScsPositionTest, ::testing::ValuesIn(kPositionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Forgetting the count matters for the next fetch position: with the old 40 still in place,
// SCS_PositionSet would refuse row 41.
TEST(ScsPosition, ResetForgetsTheRowCount) {
  CursorState state = Fresh();
  state.rowCount = 40;
  state.position = 3;
  state.currentRow = 21;
  EXPECT_EQ(SCS_PositionReset(&state), 0);
  EXPECT_EQ(state.rowCount, -1);
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.currentRow, 0);
}

struct BookmarkCase {
  const char *name;
  int32_t cursorType;
  // For a keyset-driven cursor this decides the answer: with 10 it is 43, as for a dynamic cursor,
  // while with 0 the call gets as far as the row itself and answers 41.
  int32_t keysetSize;
  int32_t position;
  // Counted from 0 and below the rowset size, so with the 3 set in the test, rows 0 to 2 are valid
  // and 3 is refused with 21.
  uint32_t row;
  bool withOut;
  int expected;
};
void PrintTo(const BookmarkCase &c, std::ostream *os) { *os << c.name; }

class ScsBookmarkTest : public ::testing::TestWithParam<BookmarkCase> {};

TEST_P(ScsBookmarkTest, Answers) {
  const BookmarkCase &c = GetParam();
  CursorState state = Fresh();
  state.rowsetSize = 3;
  state.cursorType = c.cursorType;
  state.keysetSize = c.keysetSize;
  state.position = c.position;
  state.currentRow = 41;
  int32_t bookmark = 99;
  EXPECT_EQ(SCS_BookmarkGet(&state, c.row, c.withOut ? &bookmark : nullptr), c.expected);
  // Answer 21 is left out because it covers bad arguments, where the output is not checked. For
  // the other failures the bookmark must be cleared to 0, so the 99 may not remain.
  if (c.withOut && c.expected != 21) {
    EXPECT_EQ(bookmark, 0);
  }
}

// Without a rowset every row reads as a row in error (41).
const BookmarkCase kBookmarkCases[] = {
    {"noOut", CS_STATIC, 0, 1, 0, false, 21},
    {"rowNotBelowRowsetSize", CS_STATIC, 0, 1, 3, true, 21},
    {"beforeStart", CS_STATIC, 0, 0, 0, true, 64},
    {"afterEnd", CS_STATIC, 0, -3, 0, true, 64},
    {"wholeRowset", CS_KEYSET_DRIVEN, 0, -2, 0, true, 64},
    {"dynamic", CS_DYNAMIC, 0, 1, 0, true, 43},
    {"mixed", CS_KEYSET_DRIVEN, 10, 1, 0, true, 43},
    {"forwardOnly", CS_FORWARD_ONLY, 0, 1, 0, true, 43},
    {"staticWithoutRowset", CS_STATIC, 0, 1, 2, true, 41},
    {"keysetWithoutRowset", CS_KEYSET_DRIVEN, 0, 1, 0, true, 41},
};
INSTANTIATE_TEST_SUITE_P(Bookmarks, ScsBookmarkTest, ::testing::ValuesIn(kBookmarkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The two cursor types that make SCS_BookmarkGet answer 43 are no error here: the call succeeds
// and writes 0.
TEST(ScsBookmark, RowBookmarkOfUnnumberedCursorsIsZero) {
  for (const int32_t type : {CS_FORWARD_ONLY, CS_DYNAMIC}) {
    CursorState state = Fresh();
    state.cursorType = type;
    state.position = 1;
    int32_t bookmark = 99;
    EXPECT_EQ(SCS_RowBookmarkGet(&state, 0, &bookmark), 0);
    EXPECT_EQ(bookmark, 0);
  }
}

// --- SQLGetInfo items through the holder ------------------------------------

struct InfoAgent {
  uint32_t lastCode = 0;
  int result = 0;
  int32_t number = 0;
  const char *text = "";
};
// The agent function is a plain function pointer without a context argument, so its inputs and its
// record of the call go through this global. Each test must set it afresh before calling.
InfoAgent g_info;

int InfoGet(uint32_t, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  // The code is recorded before the result is looked at, so a test can see that the agent was
  // asked even when it answers with an error.
  g_info.lastCode = code;
  if (g_info.result != 0) return g_info.result;
  // Bits 24 to 27 of the code tell the kind of value: 0x22040052 gives 2 and 0x2104001D gives 1.
  // The low bits hold the SQLGetInfo item, as 0x52 is 82 and 0x1D is 29.
  if ((code >> 24 & 0xF) == AGK_INT) {
    std::memcpy(buffer, &g_info.number, sizeof g_info.number);
    if (outLength != nullptr) *outLength = 4;
  } else {
    std::snprintf(static_cast<char *>(buffer), static_cast<size_t>(bufferLength), "%s", g_info.text);
    // The length reported is that of the full text even where snprintf cut it, so the caller can
    // detect a cut.
    if (outLength != nullptr) *outLength = static_cast<uint16_t>(std::strlen(g_info.text));
  }
  return 0;
}

// The slots not named here are null, so these tests can reach no agent function but DRV_GetInfo.
constexpr AgentOps kInfoOps = {.DRV_GetInfo = &InfoGet};

struct InfoCase {
  const char *name;
  uint16_t item;
  int16_t bufferLength;
  int agentResult;
  const char *agentText;
  int expected;
  uint32_t code;          // code asked of the agent, 0 = none
  const char *buffer;     // expected buffer bytes (text items)
  int16_t outLength;
};
void PrintTo(const InfoCase &c, std::ostream *os) { *os << c.name; }

class ScsAgentInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ScsAgentInfoTest, Answers) {
  const InfoCase &c = GetParam();
  AgentHolder holder{AGH_THREAD_SAFE, &kInfoOps};
  // The number 0x42 is the letter B, so on a little-endian machine an integer item shows up in the
  // buffer as "B\0\0\0".
  g_info = InfoAgent{0, c.agentResult, 0x42, c.agentText};
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // The -7 marks the length as untouched; cases that fail before anything is delivered expect it
  // back.
  int16_t outLength = -7;
  EXPECT_EQ(SCS_AgentInfoGet(&holder, 0xBBBB0000u, c.item, buffer, c.bufferLength, &outLength),
            c.expected);
  EXPECT_EQ(g_info.lastCode, c.code);
  if (c.buffer != nullptr) {
    // All eight bytes are compared, so a write past the given buffer length would replace one of
    // the '#' marks. Expected literals must therefore spell out eight characters.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(c.buffer, sizeof buffer));
  }
  EXPECT_EQ(outLength, c.outLength);
}

// An integer needs four bytes, so with two the answer is 21 and nothing is written, although the
// agent was asked. The text "ab" in two bytes is delivered without a terminator and answers 19,
// while a single quote fits with its terminator. An unknown item answers 27 without reaching the
// agent, so the recorded code stays 0.
const InfoCase kInfoCases[] = {
    {"bookmarkPersistence", 82, 4, 0, "", 0, 0x22040052, "B\0\0\0####", 4},
    {"integerIntoTwoBytes", 44, 2, 0, "", 21, 0x2204002C, "########", -7},
    {"quoteIntoTwoBytes", 29, 2, 0, "\"", 0, 0x2104001D, "\"\0######", 1},
    {"textCut", 29, 2, 0, "ab", 19, 0x2104001D, "ab######", 2},
    {"agentError", 8, 4, 21, "", 21, 0x22040008, "########", -7},
    {"unknownItem", 1, 4, 0, "", 27, 0, "########", -7},
};
INSTANTIATE_TEST_SUITE_P(Items, ScsAgentInfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Rowset fetch ------------------------------------------------------------

struct RowsetCase {
  const char *name;
  int32_t cursorType;
  uint16_t orientation;
  int expected;
};
void PrintTo(const RowsetCase &c, std::ostream *os) { *os << c.name; }

class ScsGetRowsetTest : public ::testing::TestWithParam<RowsetCase> {};

TEST_P(ScsGetRowsetTest, ChecksTheOrientation) {
  const RowsetCase &c = GetParam();
  CursorState state = Fresh();
  state.cursorType = c.cursorType;
  state.rowsetSize = 5;
  uint32_t fetched = 0;
  EXPECT_EQ(SCS_GetRowset(&state, c.orientation, 0, &fetched), c.expected);
  EXPECT_EQ(state.rowset, nullptr);
  // The current rowset size is noted as the previous one even when the fetch fails, and also when
  // the orientation is refused.
  EXPECT_EQ(state.previousRowsetSize, 5);
}

// A forward-only cursor accepts orientation 1 and refuses 2 and 5 with 38. The 43 in the other
// cases shows that the orientation passed and the call stopped at a later point; a static cursor
// gets there with 2 as well.
const RowsetCase kRowsetCases[] = {
    {"forwardOnlyFirst", CS_FORWARD_ONLY, 2, 38},
    {"forwardOnlyAbsolute", CS_FORWARD_ONLY, 5, 38},
    {"forwardOnlyNext", CS_FORWARD_ONLY, 1, 43},
    {"staticFirst", CS_STATIC, 2, 43},
};
INSTANTIATE_TEST_SUITE_P(Orientations, ScsGetRowsetTest, ::testing::ValuesIn(kRowsetCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Registration and settings -------------------------------------------------

TEST(AgentRegister, TestTableFillsTheHolder) {
  // The holder keeps the address of the table and not a copy, as the check below shows; static
  // storage keeps it valid beyond this test.
  static constexpr AgentOps kOps = {.DRV_GetInfo = &InfoGet};
  // The holder starts with other flags and no table, so both checks show that registration
  // overwrote them.
  AgentHolder holder{7, nullptr};
  agent_InstallTestTable(&kOps, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.table, &kOps);
  EXPECT_EQ(holder.flags, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  // The installed table is global to the process, so it is taken out again before other tests run.
  agent_InstallTestTable(nullptr, 0);
}

// Case does not matter, and a missing, empty or unknown text falls back to 0, the same value as
// "LOW".
TEST(AgentRegister, DynCursSensitivity) {
  const struct {
    const char *text;
    int value;
  } cases[] = {{nullptr, 0}, {"", 0}, {"disabled", 2}, {"High", 1}, {"LOW", 0}, {"x", 0}};
  for (const auto &c : cases) {
    // Streaming a null char pointer is undefined, so the message puts a word in its place.
    EXPECT_EQ(JDBC_ParseDynCursSensitivity(c.text), c.value) << (c.text ? c.text : "NULL");
  }
  EXPECT_STREQ(JDBC_DynCursSensitivityName(0), "LOW");
  EXPECT_STREQ(JDBC_DynCursSensitivityName(1), "HIGH");
  EXPECT_STREQ(JDBC_DynCursSensitivityName(2), "DISABLED");
}

TEST(AgentRegister, SlotNames) {
  EXPECT_STREQ(agent_SlotName(AGENT_SLOT_DRV_Fetch), "DRV_Fetch");
  // Index 65 still has a name, while 66 is past the end and gives "?" instead of null.
  EXPECT_STREQ(agent_SlotName(65), "DRV_SetParamTypesEx");
  EXPECT_STREQ(agent_SlotName(66), "?");
}

}  // namespace
