// The cursor state and the services the ODBC layer calls directly:
// initialisation, positions, the rowset start arithmetic, rowset fetches
// through the agent's scroll slots (and the forward reading while they are
// empty), bookmarks, SQLGetInfo items through the holder, and the shared
// routines of the cursor layer (analysis reset, auxiliary errors, block
// sizes, column search).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/cursor_state.h"
#include "tests/support/scripted_rows.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/handle_table.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint16_t kNext = FETCH_NEXT, kFirst = FETCH_FIRST, kLast = FETCH_LAST, kPrior = FETCH_PRIOR,
                   kAbsolute = FETCH_ABSOLUTE, kRelative = FETCH_RELATIVE, kBookmark = FETCH_BOOKMARK;

// The braces zero the state before SCS_Init runs. That matters because SCS_Init leaves some fields
// as they were (allStatic, maxParams and fetchDirections, as the next test shows), and on an
// uninitialised local they would hold stack garbage.
CursorState Fresh() {
  CursorState state{};
  SCS_Init(&state, 7, 9, nullptr, nullptr);
  return state;
}

// --- Initialisation -------------------------------------------------------------

TEST(ScsInit, WritesItsDefaultsAndNothingElse) {
  CursorState state;
  // The 0x5A pattern tells a field that SCS_Init sets to zero apart from one it skips: a written
  // zero reads 0, a skipped 32-bit field still reads 0x5A5A5A5A. With a zeroed state the two would
  // look alike.
  std::memset(&state, 0x5A, sizeof state);
  AgentHolder holder{};
  int owner = 0;
  EXPECT_EQ(SCS_Init(&state, 0x00CC0001, 0xBBBB0002u, &holder, &owner), 0);
  EXPECT_EQ(state.rowsetSize, 1);
  EXPECT_EQ(state.keysetSize, 0);
  EXPECT_EQ(state.rowCount, -1);
  EXPECT_EQ(state.cursorType, CS_FORWARD_ONLY);
  EXPECT_EQ(state.concurrency, CS_READ_ONLY);
  EXPECT_EQ(state.simulateCursor, 0u);
  EXPECT_EQ(state.useBookmarks, 0u);
  EXPECT_EQ(state.retrieveData, 1u);
  EXPECT_EQ(state.compareMode, 1u);
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.currentRow, 0);
  EXPECT_EQ(state.rowVersionCapability, 0u);
  EXPECT_EQ(state.baseColumnAttr, 0u);
  EXPECT_EQ(state.keyColumnAttr, 0u);
  EXPECT_EQ(state.agentStmt, 0x00CC0001u);
  EXPECT_EQ(state.agentConn, 0xBBBB0002u);
  EXPECT_EQ(state.holder, &holder);
  EXPECT_EQ(state.owner, &owner);
  // The all-static flag is the agent's, set before; the rest is the
  // allocator's zeroing and the layer's creation.
  EXPECT_EQ(state.allStatic, 0x5A5A5A5Au);
  EXPECT_EQ(state.maxParams, 0x5A5A5A5A);
  EXPECT_EQ(state.fetchDirections, 0x5A5A5A5Au);
}

// An ODBC statement and its connection defaults, as the hooks see them.
struct FakeOdbc {
  // The hook lambdas capture nothing, so whatever they record or answer has to live in static
  // members. These outlast a test, which is why HooksInstalled resets them before installing the
  // hooks.
  static CursorState defaults;
  // Counts calls of the collectMessages hook, so a test can tell how often the layer asked the
  // owner to pick up the agent's messages.
  static int collected;
  // The answer of the fetchesByOrientation hook. True sends a rowset fetch to DRV_ScrollFetch,
  // false to DRV_ExtendedFetch.
  static bool byOrientation;
  static int lockDepth;
  // High-water mark of lockDepth. The depth itself is back at 0 after a balanced enter and leave,
  // so this mark is what proves that the lock was taken; a value of 1 also shows that it was not
  // nested.
  static int maxLockDepth;
  static const ScsOdbcHooks hooks;
};
CursorState FakeOdbc::defaults{};
int FakeOdbc::collected = 0;
bool FakeOdbc::byOrientation = true;
int FakeOdbc::lockDepth = 0;
int FakeOdbc::maxLockDepth = 0;
const ScsOdbcHooks FakeOdbc::hooks = {
    .collectMessages = [](void *) {
      ++collected;
      return true;
    },
    .fetchesByOrientation = [](void *) { return byOrientation; },
    .connectionDefaults = [](void *) -> const CursorState * { return &defaults; },
    .connectLock =
        [](bool enter) {
          lockDepth += enter ? 1 : -1;
          if (lockDepth > maxLockDepth) maxLockDepth = lockDepth;
        },
};

// Installs the fake hooks for one scope. The constructor restores the statics to known values
// first, and the destructor removes the hooks so that a later test without this object does not
// run against them.
struct HooksInstalled {
  HooksInstalled() {
    FakeOdbc::collected = 0;
    FakeOdbc::byOrientation = true;
    FakeOdbc::lockDepth = 0;
    FakeOdbc::maxLockDepth = 0;
    SCS_Init(&FakeOdbc::defaults, 0, 0, nullptr, nullptr);
    SCS_SetOdbcHooks(&FakeOdbc::hooks);
  }
  ~HooksInstalled() { SCS_SetOdbcHooks(nullptr); }
};

TEST(ScsInit, FromConnectionTakesTheConnectionsDefaults) {
  HooksInstalled hooks;
  CursorState &d = FakeOdbc::defaults;
  SCS_Init(&d, 0, 0, nullptr, nullptr);
  d.concurrency = CS_VALUES;
  d.cursorType = CS_KEYSET_DRIVEN;
  d.keysetSize = 20;
  d.retrieveData = 0;
  d.rowsetSize = 10;
  d.simulateCursor = 2;
  d.useBookmarks = 1;
  d.compareMode = 2;  // not a default statements inherit
  AgentHolder holder{};
  int stmt = 0;

  CursorState state;
  // The pattern fill shows which fields SCS_InitFromConnection sets itself. SCS_Init leaves
  // fetchDirections untouched, so the zero expected for it below, like the null rowset and
  // rowStatusArray, comes from the clearing done by SCS_InitFromConnection.
  std::memset(&state, 0x5A, sizeof state);
  EXPECT_EQ(SCS_InitFromConnection(&state, 3, 4, &holder, &stmt), 0);
  EXPECT_EQ(state.concurrency, CS_VALUES);
  EXPECT_EQ(state.cursorType, CS_KEYSET_DRIVEN);
  EXPECT_EQ(state.keysetSize, 20);
  EXPECT_EQ(state.retrieveData, 0u);
  EXPECT_EQ(state.rowsetSize, 10);
  EXPECT_EQ(state.simulateCursor, 2u);
  EXPECT_EQ(state.useBookmarks, 1u);
  EXPECT_EQ(state.compareMode, 1u);
  EXPECT_EQ(state.fetchDirections, 0u);
  EXPECT_EQ(state.rowset, nullptr);
  EXPECT_EQ(state.rowStatusArray, nullptr);
  EXPECT_EQ(state.owner, &stmt);
  EXPECT_EQ(state.agentStmt, 3u);

  // Without an owner nothing is copied.
  EXPECT_EQ(SCS_InitFromConnection(&state, 3, 4, &holder, nullptr), 0);
  // The state still held CS_KEYSET_DRIVEN and a rowset size of 10 from the first call. Reading
  // forward-only and 1 here means that the plain defaults were written again and the connection's
  // values were not applied.
  EXPECT_EQ(state.cursorType, CS_FORWARD_ONLY);
  EXPECT_EQ(state.rowsetSize, 1);
}

// --- Positions and bookmarks ------------------------------------------------------

struct PositionCase {
  const char *name;
  int32_t rowCount;
  int32_t position;
  int expected;
  int32_t newPosition;
  int32_t newCurrentRow;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on a
// failure instead of the raw bytes of the struct. The other case types below have one for the same
// purpose.
void PrintTo(const PositionCase &c, std::ostream *os) { *os << c.name; }

class ScsPositionTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(ScsPositionTest, Set) {
  const PositionCase &c = GetParam();
  CursorState state = Fresh();
  state.cursorType = CS_STATIC;
  state.rowCount = c.rowCount;
  // Position 4 and row 11 are markers for what a call leaves alone. A refused position must keep
  // both; an accepted row number replaces 4 but keeps 11.
  state.position = 4;
  state.currentRow = 11;
  EXPECT_EQ(SCS_PositionSet(&state, c.position), c.expected);
  EXPECT_EQ(state.position, c.newPosition);
  EXPECT_EQ(state.currentRow, c.newCurrentRow);
}

// Positions 0 and -3 are also written to currentRow, while -2 and a row number change position
// alone. The upper limit applies when the row count is known: with a count of 6, row 6 is accepted
// and row 7 gives 39, whereas with a count of -1 row 70 passes. Negative values other than -2 and
// -3, such as -5, give 39 and leave the state as it was.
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

// The row count of a dynamic or mixed cursor counts a short rowset or
// window, not the result: a rowset row beyond it is still a row.
TEST(ScsPosition, DynamicAndMixedRowsBeyondTheirRowCount) {
  // Keyset size 0 makes the dynamic case, and 10 on a keyset-driven cursor makes the mixed one.
  // With a row count of 1, row 2 is accepted for both; a static cursor would answer 39, as the
  // table above shows for a row beyond its count.
  for (const int32_t keysetSize : {0, 10}) {
    CursorState state = Fresh();
    state.cursorType = keysetSize == 0 ? CS_DYNAMIC : CS_KEYSET_DRIVEN;
    state.keysetSize = keysetSize;
    state.rowCount = 1;
    EXPECT_EQ(SCS_PositionSet(&state, 2), 0) << keysetSize;
    EXPECT_EQ(state.position, 2) << keysetSize;
  }
}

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
  int32_t keysetSize;
  int32_t position;
  // Zero-based row within the rowset and unsigned, so 0xFFFFFFFF is a huge row number rather than
  // -1 and fails the same upper check as row 3 of a three-row rowset.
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
  // Except for 21, the errors in the table still write the out value: 99 turns into 0 on 64, 41
  // and 43. A caller that overlooks the result therefore gets bookmark 0 and not a stale number.
  // For 21 the value is not checked, since there may be no out pointer.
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
    // A SetPos on the whole rowset keeps each row's bookmark: here the row
    // reads as in error only for want of a rowset.
    {"wholeRowset", CS_KEYSET_DRIVEN, 0, -2, 0, true, 41},
    {"dynamic", CS_DYNAMIC, 0, 1, 0, true, 43},
    {"rowBeyondRowsetUnsigned", CS_STATIC, 0, 1, 0xFFFFFFFFu, true, 21},
    {"mixed", CS_KEYSET_DRIVEN, 10, 1, 0, true, 43},
    {"forwardOnly", CS_FORWARD_ONLY, 0, 1, 0, true, 43},
    {"staticWithoutRowset", CS_STATIC, 0, 1, 2, true, 41},
    {"keysetWithoutRowset", CS_KEYSET_DRIVEN, 0, 1, 0, true, 41},
};
INSTANTIATE_TEST_SUITE_P(Bookmarks, ScsBookmarkTest, ::testing::ValuesIn(kBookmarkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// SCS_RowBookmarkGet succeeds with bookmark 0 for cursor types whose rows have no number, where
// SCS_BookmarkGet answers 43 for the same cursors.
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
InfoAgent g_info;

// Bits 24 to 27 of the code give the kind of answer and the low 16 bits the item. For 0x22040052
// the kind nibble is 2, an integer, and 0x52 is item 82; for 0x2104001D the nibble is 1, text, and
// 0x1D is item 29. Text is cut to the buffer by snprintf, but the length reported is that of the
// whole text, which is how the caller can notice the cut.
int InfoGet(uint32_t, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  g_info.lastCode = code;
  if (g_info.result != 0) return g_info.result;
  if ((code >> 24 & 0xF) == AGK_INT) {
    std::memcpy(buffer, &g_info.number, sizeof g_info.number);
    if (outLength != nullptr) *outLength = 4;
  } else {
    std::snprintf(static_cast<char *>(buffer), static_cast<size_t>(bufferLength), "%s", g_info.text);
    if (outLength != nullptr) *outLength = static_cast<uint16_t>(std::strlen(g_info.text));
  }
  return 0;
}

constexpr AgentOps kInfoOps = {.DRV_GetInfo = &InfoGet};

struct InfoCase {
  const char *name;
  uint16_t item;
  int16_t bufferLength;
  int agentResult;
  const char *agentText;
  int expected;
  uint32_t code;          // code asked of the agent, 0 = none
  // Eight bytes, including embedded zeros and the '#' bytes that must stay untouched. The test
  // builds both strings with an explicit length, because a plain C string comparison would stop at
  // the first zero.
  const char *buffer;     // expected buffer bytes (text items)
  int16_t outLength;
};
void PrintTo(const InfoCase &c, std::ostream *os) { *os << c.name; }

class ScsAgentInfoTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ScsAgentInfoTest, Answers) {
  const InfoCase &c = GetParam();
  AgentHolder holder{AGH_THREAD_SAFE, &kInfoOps};
  // The integer 0x42 is the ASCII code of B, so on a little-endian machine a four-byte answer
  // shows up in the buffer as B followed by three zeros, the form the table expects.
  g_info = InfoAgent{0, c.agentResult, 0x42, c.agentText};
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  int16_t outLength = -7;
  EXPECT_EQ(SCS_AgentInfoGet(&holder, 0xBBBB0000u, c.item, buffer, c.bufferLength, &outLength),
            c.expected);
  EXPECT_EQ(g_info.lastCode, c.code);
  if (c.buffer != nullptr) {
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(c.buffer, sizeof buffer));
  }
  EXPECT_EQ(outLength, c.outLength);
}

// Cut text gives 19, stays terminated and reports its full length. The accented word is 6 bytes
// long with a two-byte character after the h: a 4-byte buffer holds h, that character and the
// terminator, while a 3-byte buffer would split the character and so keeps h alone. A zero-length
// buffer is not touched. An integer needs its four bytes, so a 2-byte buffer gives 21 with nothing
// written, and an unknown item gives 27 without asking the agent.
const InfoCase kInfoCases[] = {
    {"bookmarkPersistence", 82, 4, 0, "", 0, 0x22040052, "B\0\0\0####", 4},
    {"integerIntoTwoBytes", 44, 2, 0, "", 21, 0x2204002C, "########", -7},
    {"quoteIntoTwoBytes", 29, 2, 0, "\"", 0, 0x2104001D, "\"\0######", 1},
    {"textCutTerminated", 29, 2, 0, "ab", 19, 0x2104001D, "a\0######", 2},
    {"textCutAtWholeCharacter", 17, 4, 0, "h\xC3\xA9llo", 19, 0x21040011, "h\xC3\xA9\0####", 6},
    {"textCutBeforeSplitCharacter", 17, 3, 0, "h\xC3\xA9llo", 19, 0x21040011, "h\0######", 6},
    {"textIntoNothing", 17, 0, 0, "abc", 19, 0x21040011, "########", 3},
    {"nullCollation", 85, 4, 0, "", 0, 0x22040055, "B\0\0\0####", 4},
    {"catalogUsage", 92, 4, 0, "", 0, 0x2204005C, "B\0\0\0####", 4},
    {"agentError", 8, 4, 21, "", 21, 0x22040008, "########", -7},
    {"unknownItem", 1, 4, 0, "", 27, 0, "########", -7},
};
INSTANTIATE_TEST_SUITE_P(Items, ScsAgentInfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The rowset start arithmetic ----------------------------------------------------

struct StartCase {
  const char *name;
  // The fields follow the argument order of scs_p_NextRowsetStart. Here size is the rowset size of
  // the coming fetch and previous that of the last one; count is -1 while the number of rows is
  // unknown, and current is -3 after the end.
  uint16_t orientation;
  int32_t offset, current, count, size, previous;
  int32_t start, state;
};
void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

class ScsStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ScsStartTest, StartAndState) {
  const StartCase &c = GetParam();
  // An impossible start value shows that the function writes its out parameter in the tabled
  // cases, even for an orientation it does not know, where the expected start is 0.
  int32_t start = 12345;
  EXPECT_EQ(scs_p_NextRowsetStart(c.orientation, c.offset, c.current, c.count, c.size, c.previous, &start),
            c.state);
  EXPECT_EQ(start, c.start);
}

// NEXT adds the previous size: 85 + 10 = 95, and since rows 95 to 104 run over 100 the state is
// PAST_END. After the end the current row counts as 101, so NEXT gives 111 and PRIOR 91. A
// negative ABSOLUTE is count + 1 + offset, so -15 gives 86. PRIOR from row 5 starts at -5 and
// still reaches rows 1 to 4, hence OVERLAP, whereas ABSOLUTE -105 starts at -4 and is BEFORE. With
// the count unknown, LAST gives 0 and a negative ABSOLUTE keeps its offset.
const StartCase kStartCases[] = {
    {"nextInside", kNext, 0, 1, 100, 10, 10, 11, CS_START_INSIDE},
    {"nextShortLast", kNext, 0, 85, 100, 10, 10, 95, CS_START_PAST_END},
    {"nextFrom91", kNext, 0, 91, 100, 10, 10, 101, CS_START_AFTER},
    {"nextUsesPreviousSize", kNext, 0, 1, 100, 5, 10, 11, CS_START_INSIDE},
    {"nextCountUnknown", kNext, 0, 1, -1, 10, 10, 11, CS_START_FORWARD},
    {"nextAfterEndCountsAsCountPlusOne", kNext, 0, -3, 100, 10, 10, 111, CS_START_AFTER},
    {"first", kFirst, 0, 50, 100, 10, 10, 1, CS_START_INSIDE},
    {"last", kLast, 0, 1, 100, 10, 10, 91, CS_START_INSIDE},
    {"lastCountUnknown", kLast, 0, 1, -1, 10, 10, 0, CS_START_INSIDE},
    {"priorWhollyBefore", kPrior, 0, 1, 100, 10, 10, -9, CS_START_BEFORE},
    {"priorOverlap", kPrior, 0, 5, 100, 10, 10, -5, CS_START_OVERLAP},
    {"priorFromAfterEnd", kPrior, 0, -3, 100, 10, 10, 91, CS_START_INSIDE},
    {"absoluteZero", kAbsolute, 0, 1, 100, 10, 10, 0, CS_START_BEFORE},
    {"absoluteMinus3", kAbsolute, -3, 1, 100, 10, 10, 98, CS_START_PAST_END},
    {"absoluteMinus15", kAbsolute, -15, 1, 100, 10, 10, 86, CS_START_INSIDE},
    {"absoluteMinus100", kAbsolute, -100, 1, 100, 10, 10, 1, CS_START_INSIDE},
    {"absoluteMinus105", kAbsolute, -105, 1, 100, 10, 10, -4, CS_START_BEFORE},
    {"absoluteMinus101BeyondOneRowset", kAbsolute, -101, 1, 100, 10, 10, 0, CS_START_BEFORE},
    {"absoluteMinus7ShortResult", kAbsolute, -7, 1, 5, 10, 10, -1, CS_START_PAST_END},
    {"absoluteNegativeCountUnknown", kAbsolute, -5, 1, -1, 10, 10, -5, CS_START_FORWARD},
    {"absolute150", kAbsolute, 150, 1, 100, 10, 10, 150, CS_START_AFTER},
    {"relativeBack", kRelative, -4, 20, 100, 10, 10, 16, CS_START_INSIDE},
    {"relativeForwardCountUnknown", kRelative, 4, 20, -1, 10, 10, 24, CS_START_FORWARD},
    {"other", 7, 3, 20, 100, 10, 10, 0, CS_START_FORWARD},
};
INSTANTIATE_TEST_SUITE_P(Starts, ScsStartTest, ::testing::ValuesIn(kStartCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Rowsets through the scroll slots ---------------------------------------------------

int32_t g_mask = 0xBF;  // the agent's SQL_FETCH_DIRECTION answer
int g_maskAsked = 0;

// Answers the fetch-direction item alone and fails for other codes. The counter lets a test check
// that the mask is cached in the state rather than asked for on each fetch.
int MaskInfo(uint32_t, uint32_t code, void *buffer, int32_t, uint16_t *outLength) {
  if (code != agent_GetInfoIntCode(8)) return 1;
  ++g_maskAsked;
  std::memcpy(buffer, &g_mask, sizeof g_mask);
  if (outLength != nullptr) *outLength = 4;
  return 0;
}

// An ODBC statement's state over a scripted 100-row result, rowset 10,
// keyset-driven, row count known.
struct Scroll : ::testing::Test {
  // Declared first on purpose of order: the hooks and connection defaults must be in place before
  // the constructor body calls SCS_InitFromConnection, and members are destroyed in reverse, so
  // the hooks are still installed while the destructor frees the rowset.
  HooksInstalled hooks;
  AgentOps ops{};
  // The holder keeps a pointer to ops, so a test can clear or replace a slot after construction
  // and the next fetch sees the change.
  AgentHolder holder{AGH_THREAD_SAFE, &ops};
  ScriptedRows script{100};
  int owner = 0;
  CursorState state{};
  Scroll() {
    g_mask = 0xBF;
    g_maskAsked = 0;
    ops.DRV_GetInfo = &MaskInfo;
    script.Fill(&ops, true);
    // The script has its own rowset size, apart from the state's. A test that changes one must
    // change the other, or the scripted agent would deliver a different number of rows than the
    // cursor asks for.
    script.rowsetSize = 10;
    SCS_InitFromConnection(&state, 7, 9, &holder, &owner);
    state.cursorType = CS_KEYSET_DRIVEN;
    state.rowsetSize = 10;
    state.rowCount = 100;
  }
  ~Scroll() override { SCS_RowsetFree(&state); }
  int Fetch(uint16_t orientation, int32_t offset, uint32_t *fetched) {
    // Clearing the log first makes scrollCalls describe the latest fetch alone, so a test can
    // expect one entry and read index 0 however many fetches came before.
    script.scrollCalls.clear();
    return SCS_GetRowset(&state, orientation, offset, fetched);
  }
  // Needs a rowset, so call it after a successful fetch. In the scripted result the first column
  // holds the row's own number, which makes this value the number of the rowset's first row.
  int32_t FirstValue() const {
    int32_t v = 0;
    std::memcpy(&v, state.rowset->rows->cols[0].data, sizeof v);
    return v;
  }
};

struct RowsetCase {
  const char *name;
  int32_t cursorType, keysetSize;
  int32_t position, currentRow;
  uint16_t orientation;
  int32_t offset;
  int expected;
  uint16_t calledOrientation;  // 0: the agent is not called
  int32_t calledRow;
  int32_t newPosition, newCurrentRow;
  uint32_t fetched;
};
void PrintTo(const RowsetCase &c, std::ostream *os) { *os << c.name; }

struct ScrollTable : Scroll, ::testing::WithParamInterface<RowsetCase> {};

// Checks three things at once: what the agent was asked, where the cursor stands afterwards and
// how many rows came back. A refused request (38) must not move the cursor, and its row count is
// left unchecked. A rowset exists after success or after ERR_BEFORE_FIRST_ROWSET and in no other
// tabled outcome.
TEST_P(ScrollTable, Fetch) {
  const RowsetCase &c = GetParam();
  state.cursorType = c.cursorType;
  state.keysetSize = c.keysetSize;
  state.position = c.position;
  state.currentRow = c.currentRow;
  uint32_t fetched = 77;
  EXPECT_EQ(Fetch(c.orientation, c.offset, &fetched), c.expected);
  if (c.calledOrientation == 0) {
    EXPECT_TRUE(script.scrollCalls.empty());
  } else {
    ASSERT_EQ(script.scrollCalls.size(), 1u);
    EXPECT_EQ(script.scrollCalls[0].slot, AGENT_SLOT_DRV_ScrollFetch);
    EXPECT_EQ(script.scrollCalls[0].orientation, c.calledOrientation);
    EXPECT_EQ(script.scrollCalls[0].row, c.calledRow);
  }
  EXPECT_EQ(state.position, c.newPosition);
  EXPECT_EQ(state.currentRow, c.newCurrentRow);
  if (c.expected != 38) {
    EXPECT_EQ(fetched, c.fetched);
  }
  EXPECT_EQ(state.rowset != nullptr, c.expected == 0 || c.expected == ERR_BEFORE_FIRST_ROWSET);
}

constexpr int32_t K = CS_KEYSET_DRIVEN;
// The arithmetic decides before the agent is called: NEXT from 91 would start at 101 of 100, so
// the answer is 82 with no call and position -3. NEXT from 85 starts at 95 and yields rows 95 to
// 100, six of them. RELATIVE -10 from row 5 lies within one rowset's distance and fetches the
// first rowset with the warning; -11 is farther and gives 82. A dynamic cursor has no row numbers:
// it passes the offset on as it is and its currentRow becomes -1.
const RowsetCase kRowsetCases[] = {
    {"nextFromStartIsFirst", K, 0, 0, 0, kNext, 0, 0, kFirst, 1, 1, 1, 10},
    {"nextShortLast", K, 0, 1, 85, kNext, 0, 0, kNext, 95, 1, 95, 6},
    {"nextFrom91PastTheEnd", K, 0, 1, 91, kNext, 0, 82, 0, 0, -3, -3, 0},
    {"nextFrom95PastTheEnd", K, 0, 1, 95, kNext, 0, 82, 0, 0, -3, -3, 0},
    {"absoluteMinus3", K, 0, 1, 1, kAbsolute, -3, 0, kAbsolute, 98, 1, 98, 3},
    {"absoluteMinus15", K, 0, 1, 1, kAbsolute, -15, 0, kAbsolute, 86, 1, 86, 10},
    {"absoluteMinus100", K, 0, 1, 1, kAbsolute, -100, 0, kAbsolute, 1, 1, 1, 10},
    {"absoluteMinus105BeforeTheStart", K, 0, 1, 1, kAbsolute, -105, 82, 0, 0, 0, 0, 0},
    {"absoluteZero", K, 0, 1, 1, kAbsolute, 0, 82, 0, 0, 0, 0, 0},
    {"priorFrom1BeforeTheStart", K, 0, 1, 1, kPrior, 0, 82, 0, 0, 0, 0, 0},
    {"priorFrom5FetchesFirstWith01S06", K, 0, 1, 5, kPrior, 0, ERR_BEFORE_FIRST_ROWSET, kFirst, 1, 1, 1, 10},
    {"priorAfterEndIsLast", K, 0, -3, -3, kPrior, 0, 0, kLast, 91, 1, 91, 10},
    {"relative5FromStartIsAbsolute", K, 0, 0, 0, kRelative, 5, 0, kAbsolute, 5, 1, 5, 10},
    {"relativeBackFromStartNoData", K, 0, 0, 0, kRelative, -5, 82, 0, 0, 0, 0, 0},
    {"relativeOnFromEndNoData", K, 0, -3, -3, kRelative, 5, 82, 0, 0, -3, -3, 0},
    {"relativeInside", K, 0, 1, 20, kRelative, -4, 0, kRelative, 16, 1, 16, 10},
    {"relativeBackWithinARowsetFetchesFirstWith01S06", K, 0, 1, 5, kRelative, -10, ERR_BEFORE_FIRST_ROWSET, kFirst,
     1, 1, 1, 10},
    {"relativeBackFartherThanARowsetNoData", K, 0, 1, 5, kRelative, -11, 82, 0, 0, 0, 0, 0},
    {"relativeBackFromRow1NoData", K, 0, 1, 1, kRelative, -1, 82, 0, 0, 0, 0, 0},
    {"bookmarkIsAbsolute", K, 0, 1, 1, kBookmark, 41, 0, kAbsolute, 41, 1, 41, 10},
    {"bookmarkZeroNoData", K, 0, 1, 1, kBookmark, 0, 82, 0, 0, 0, 0, 0},
    {"afterBulkNextRefused", K, 0, 1, -1, kNext, 0, 38, 0, 0, 1, -1, 0},
    {"afterBulkPriorRefused", K, 0, 1, -1, kPrior, 0, 38, 0, 0, 1, -1, 0},
    {"afterBulkFirst", K, 0, 1, -1, kFirst, 0, 0, kFirst, 1, 1, 1, 10},
    {"staticLast", CS_STATIC, 0, 1, 1, kLast, 0, 0, kLast, 91, 1, 91, 10},
    {"dynamicRelativeFromStartIsAbsolute", CS_DYNAMIC, 0, 0, 0, kRelative, 5, 0, kAbsolute, 5, 1, -1, 10},
    {"dynamicAbsoluteByOffset", CS_DYNAMIC, 0, 1, -1, kAbsolute, -5, 0, kAbsolute, -5, 1, -1, 10},
    {"mixedBookmarkRefused", K, 20, 1, -1, kBookmark, 5, 38, 0, 0, 1, -1, 0},
    {"dynamicMovesByOffset", CS_DYNAMIC, 0, 1, -1, kRelative, 3, 0, kRelative, 3, 1, -1, 10},
    {"forwardOnlyFirstRefused", CS_FORWARD_ONLY, 0, 0, 0, kFirst, 0, 38, 0, 0, 0, 0, 0},
    {"forwardOnlyCountsOn", CS_FORWARD_ONLY, 0, 1, 10, kNext, 0, 0, kNext, 20, 1, 20, 10},
};
INSTANTIATE_TEST_SUITE_P(Edges, ScrollTable, ::testing::ValuesIn(kRowsetCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Scroll, ASmallerRowsetSizeMovesByTheOldSizeOnce) {
  uint32_t fetched = 0;
  ASSERT_EQ(Fetch(kNext, 0, &fetched), 0);
  EXPECT_EQ(state.currentRow, 1);
  state.rowsetSize = 5;
  script.rowsetSize = 5;
  // The flag has to accompany the new size. It makes the next NEXT step over the ten rows already
  // delivered, from row 1 to 11, and not five, which would deliver rows 6 to 10 twice. The fetch
  // clears it, so the move after that is by five, to 16.
  state.flags |= CSF_ROWSET_SIZE_CHANGED;
  ASSERT_EQ(Fetch(kNext, 0, &fetched), 0);
  EXPECT_EQ(script.scrollCalls[0].row, 11);
  EXPECT_EQ(fetched, 5u);
  EXPECT_EQ(state.flags & CSF_ROWSET_SIZE_CHANGED, 0);
  ASSERT_EQ(Fetch(kNext, 0, &fetched), 0);
  EXPECT_EQ(script.scrollCalls[0].row, 16);
  EXPECT_EQ(FirstValue(), 16);
  EXPECT_EQ(state.previousRowsetSize, 5);
}

// LAST and a negative ABSOLUTE before the row count is known leave the
// start to the agent (asked with row 0 or the negative offset); the count it
// reports places the rowset, so that PRIOR and bookmarks count from the real
// first row.
TEST_F(Scroll, AStartLeftToTheAgentFollowsTheCountItReports) {
  struct Case {
    uint16_t orientation;
    int32_t offset;
    int32_t first;  // the rowset's first row once the count is known
  };
  const Case cases[] = {{kLast, 0, 91}, {kAbsolute, -15, 86}, {kAbsolute, -3, 98}, {kAbsolute, -100, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " offset " << c.offset);
    // The state is shared by the rounds of the loop, and each fetch leaves the count at 100.
    // Without going back to -1 the later cases would compute the start locally and not test the
    // path where the agent decides.
    state.rowCount = -1;
    state.position = 0;
    state.currentRow = 0;
    uint32_t fetched = 0;
    ASSERT_EQ(Fetch(c.orientation, c.offset, &fetched), 0);
    ASSERT_EQ(script.scrollCalls.size(), 1u);
    // With the count unknown the offset itself goes to the agent: 0 for LAST, or for example -15.
    // Once the agent has reported 100 rows, -15 is placed at 100 + 1 - 15 = 86, and PRIOR from
    // there asks for row 76.
    EXPECT_EQ(script.scrollCalls[0].row, c.offset);
    EXPECT_EQ(state.rowCount, 100);
    EXPECT_EQ(state.currentRow, c.first);
    int32_t bookmark = 0;
    EXPECT_EQ(SCS_BookmarkGet(&state, 0, &bookmark), 0);
    EXPECT_EQ(bookmark, c.first);
    if (c.first <= 10) continue;  // PRIOR would move before the start
    ASSERT_EQ(Fetch(kPrior, 0, &fetched), 0);
    ASSERT_EQ(script.scrollCalls.size(), 1u);
    EXPECT_EQ(script.scrollCalls[0].row, c.first - 10);
  }
}

TEST_F(Scroll, TheDirectionMaskIsAskedOnceUnderTheConnectLock) {
  uint32_t fetched = 0;
  // Set before the first fetch, because that is when the mask is read and stored. A later change
  // of g_mask would have no effect on this state.
  g_mask = 0x1 | 0x2;  // NEXT and FIRST only
  ASSERT_EQ(Fetch(kNext, 0, &fetched), 0);
  EXPECT_EQ(state.fetchDirections, 0x3u);
  EXPECT_EQ(Fetch(kLast, 0, &fetched), 38);
  EXPECT_EQ(Fetch(kPrior, 0, &fetched), 38);
  EXPECT_EQ(Fetch(kFirst, 0, &fetched), 0);
  // Four fetches, two of them refused with 38, used the one stored answer.
  EXPECT_EQ(g_maskAsked, 1);
  EXPECT_EQ(FakeOdbc::maxLockDepth, 1);
  EXPECT_EQ(FakeOdbc::lockDepth, 0);
  // A source that cannot answer is taken to fetch NEXT only.
  state.fetchDirections = 0;
  ops.DRV_GetInfo = nullptr;
  EXPECT_EQ(Fetch(kFirst, 0, &fetched), 38);
  EXPECT_EQ(state.fetchDirections, 0x1u);
}

TEST_F(Scroll, AgentAnswersBeforeStartAndBeyondEndAreNoData) {
  uint32_t fetched = 9;
  state.position = 1;
  // From row 50 of 100 both -3 and +3 land well inside the result, so the end of data below comes
  // from the agent's answer and not from the start arithmetic. Answer 85 means before the start
  // and sets position 0; 86 means beyond the end and sets -3. Both reach the caller as 82 with no
  // rows.
  state.currentRow = 50;
  script.scrollAnswer = 85;
  EXPECT_EQ(Fetch(kRelative, -3, &fetched), 82);
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.currentRow, 0);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(FakeOdbc::collected, 1);
  state.position = 1;
  state.currentRow = 50;
  script.scrollAnswer = 86;
  fetched = 9;
  EXPECT_EQ(Fetch(kRelative, 3, &fetched), 82);
  EXPECT_EQ(state.position, -3);
  EXPECT_EQ(fetched, 0u);
  // Any other error comes back after the owner collected the messages.
  state.position = 1;
  state.currentRow = 50;
  script.scrollAnswer = 54;
  EXPECT_EQ(Fetch(kRelative, 3, &fetched), 54);
  // One collection for each of the three failed agent calls, including the two that were turned
  // into 82.
  EXPECT_EQ(FakeOdbc::collected, 3);
  EXPECT_EQ(state.position, 1);
  EXPECT_EQ(state.currentRow, 50);
}

TEST_F(Scroll, WithoutOrientationFetchTheAbsoluteSlotIsUsed) {
  FakeOdbc::byOrientation = false;
  uint32_t fetched = 0;
  state.position = 1;
  state.currentRow = 1;
  ASSERT_EQ(Fetch(kAbsolute, 30, &fetched), 0);
  ASSERT_EQ(script.scrollCalls.size(), 1u);
  EXPECT_EQ(script.scrollCalls[0].slot, AGENT_SLOT_DRV_ExtendedFetch);
  EXPECT_EQ(script.scrollCalls[0].row, 30);
  EXPECT_EQ(FirstValue(), 30);
}

TEST_F(Scroll, BookmarksOfARealRowset) {
  uint32_t fetched = 0;
  ASSERT_EQ(Fetch(kAbsolute, 41, &fetched), 0);
  int32_t bookmark = 0;
  EXPECT_EQ(SCS_BookmarkGet(&state, 2, &bookmark), 0);
  EXPECT_EQ(bookmark, 43);
  RS_SetRowStatus(state.rowset, 3, RS_ROW_ERROR);
  EXPECT_EQ(SCS_BookmarkGet(&state, 2, &bookmark), 41);
  EXPECT_EQ(SCS_RowBookmarkGet(&state, 0, &bookmark), 0);
  EXPECT_EQ(bookmark, 41);
  // Once the cursor is dynamic, the next fetch gives up the row number. SCS_RowBookmarkGet then
  // reports 0 for the same row for which SCS_BookmarkGet refuses with 43.
  state.cursorType = CS_DYNAMIC;
  ASSERT_EQ(Fetch(kNext, 0, &fetched), 0);
  EXPECT_EQ(state.currentRow, -1);
  EXPECT_EQ(SCS_RowBookmarkGet(&state, 2, &bookmark), 0);
  EXPECT_EQ(bookmark, 0);
  EXPECT_EQ(SCS_BookmarkGet(&state, 2, &bookmark), 43);
}

// --- Forward reading while the scroll slots are empty ------------------------------------------

TEST_F(Scroll, EmptySlotsReadAForwardOnlyCursorForward) {
  ops.DRV_ScrollFetch = nullptr;
  ops.DRV_ExtendedFetch = nullptr;
  script.total = 25;
  // One row per call makes the forward reading loop until the rowset is full, so a rowset of ten
  // needs ten calls and the short last one ends when the 25 rows run out.
  script.perCall = 1;  // an agent that delivers one row per call
  state.cursorType = CS_FORWARD_ONLY;
  state.rowCount = -1;
  uint32_t fetched = 0;
  const int32_t firsts[] = {1, 11, 21};
  const uint32_t sizes[] = {10, 10, 5};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Fetch(kNext, 0, &fetched), 0);
    EXPECT_EQ(fetched, sizes[i]);
    EXPECT_EQ(FirstValue(), firsts[i]);
    // While a forward-only cursor reads, currentRow advances by the rowset size and not by the
    // rows received: it is 30 after the third fetch although the result has 25 rows.
    EXPECT_EQ(state.currentRow, 10 * (i + 1));
    EXPECT_EQ(RS_GetRowStatus(state.rowset, static_cast<int32_t>(sizes[i])), RS_ROW_SUCCESS);
    // The status index is 1-based. After a full rowset, index 11 lies outside and reads as an
    // error; after the short one, index 6 is inside the rowset but has no row.
    EXPECT_EQ(RS_GetRowStatus(state.rowset, static_cast<int32_t>(sizes[i]) + 1),
              sizes[i] == 10 ? RS_ROW_ERROR : RS_ROW_NOROW);
  }
  fetched = 5;
  EXPECT_EQ(Fetch(kNext, 0, &fetched), 82);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(state.position, -3);
  EXPECT_EQ(state.rowset, nullptr);

  // Every other cursor type needs the slots.
  state.cursorType = CS_KEYSET_DRIVEN;
  state.position = 0;
  EXPECT_EQ(Fetch(kNext, 0, &fetched), 43);
  // The refusal with 43 comes from the cursor layer itself, with no agent message to fetch, and
  // the end of data earlier did not collect any either.
  EXPECT_EQ(FakeOdbc::collected, 0);
}

TEST_F(Scroll, ForwardReadingAfterCarriedRowsAndAnAgentError) {
  ops.DRV_ScrollFetch = nullptr;
  ops.DRV_ExtendedFetch = nullptr;
  state.cursorType = CS_FORWARD_ONLY;
  RowBuffer carry{};
  ASSERT_EQ(script.MakeRows(1, 4, &carry), 0);
  script.next = 4;  // the block read rows 1-4 ahead; two of them were handed out
  uint32_t fetched = 0;
  // The 2 is the number of carried rows to skip. Rows 3 and 4 come from the carry buffer and the
  // other eight, 5 to 12, from the agent, so the rowset of ten starts at 3 and ends at 12.
  ASSERT_EQ(SCS_GetRowsetAfter(&state, &carry, 2, &fetched), 0);
  EXPECT_EQ(fetched, 10u);
  EXPECT_EQ(FirstValue(), 3);
  int32_t last = 0;
  std::memcpy(&last, CB_Cell(&state.rowset->rows->cols[0], 9), sizeof last);
  EXPECT_EQ(last, 12);
  RB_Destroy(&carry);
  // Makes the very next agent fetch fail. The old rowset must not survive that: the error comes
  // back, the messages are collected once and the rowset is null.
  script.failAtCall = script.fetchCalls + 1;
  script.failError = ERR_LINK_FAILURE;
  EXPECT_EQ(SCS_GetRowset(&state, kNext, 0, &fetched), 54);
  EXPECT_EQ(FakeOdbc::collected, 1);
  EXPECT_EQ(state.rowset, nullptr);
}

// --- Shared routines -------------------------------------------------------------------------

TEST(ScsBlocks, KeysPerStatementSplitTheRowset) {
  struct Case {
    int32_t rows, keys, maxParams;
    uint16_t userParams;
    int expected, blocks, last, perBlock;
  };
  // The rows per block are the parameters left after the user's, divided by the key columns, but
  // no more than the rowset. 300 rows with 2 keys and 255 parameters give 127 per block: two full
  // blocks cover 254 rows and the third has 46. With 254 user parameters one is left, too few for
  // a two-column key, so the answer is 43 and the out values keep their -1. No key columns gives
  // 43 too, which also avoids dividing by zero.
  const Case cases[] = {
      {10, 1, 255, 0, 0, 1, 10, 10},
      {300, 1, 255, 0, 0, 2, 45, 255},
      {300, 2, 255, 0, 0, 3, 46, 127},
      {254, 1, 255, 0, 0, 1, 254, 254},
      {10, 0, 255, 0, 43, -1, -1, -1},
      {10, 2, 255, 254, 43, -1, -1, -1},
      {10, 1, 255, 255, 43, -1, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, " << c.keys << " keys, " << c.userParams);
    CursorState state = Fresh();
    Keyset keyset{};
    keyset.keyColumns = arr_New(sizeof(TblColDesc));
    TblColDesc column{};
    // Blank records are enough here, as the cases vary the number of key columns and not their
    // contents.
    for (int32_t k = 0; k < c.keys; ++k) ASSERT_EQ(arr_Append(keyset.keyColumns, &column), 1);
    state.keyset = &keyset;
    state.rowsetSize = c.rows;
    state.maxParams = c.maxParams;
    state.userParamTypeCount = c.userParams;
    int32_t blocks = -1, last = -1, perBlock = -1;
    EXPECT_EQ(scs_p_GetBlockSizes(&state, &blocks, &last, &perBlock), c.expected);
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(perBlock, c.perBlock);
    arr_Free(&keyset.keyColumns, nullptr);
  }
  CursorState noKeyset = Fresh();
  int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(scs_p_GetBlockSizes(&noKeyset, &a, &b, &c), 43);
}

TblColDesc Column(const char *column, const char *table, const char *owner) {
  TblColDesc d{};
  std::snprintf(d.column, sizeof d.column, "%s", column);
  std::snprintf(d.table, sizeof d.table, "%s", table);
  std::snprintf(d.owner, sizeof d.owner, "%s", owner);
  return d;
}

TEST(ScsFindColDesc, ColumnThenTableAndOwnerWhenGiven) {
  TblColDesc records[] = {Column("ID", "T1", "S1"), Column("id", "T2", "S1"), Column("ID", "T2", "S2"),
                          Column("ID", "T2", "S1")};
  struct Case {
    TblColDesc wanted;
    int index;  // -1: none
  };
  // Names compare case-sensitively, and an empty table or owner in the wanted record matches
  // whatever the candidate has. The first match wins: ID in T2 without an owner finds record 2,
  // although record 3 fits as well, and naming owner S1 is what selects record 3. Record 1 is
  // skipped there because its name is in lower case.
  const Case cases[] = {
      {Column("ID", "", ""), 0},      {Column("id", "", ""), 1},     {Column("ID", "T2", ""), 2},
      {Column("ID", "T2", "S1"), 3},  {Column("ID", "", "S2"), 2},   {Column("ID", "T3", ""), -1},
      {Column("Id", "", ""), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.wanted.column << "/" << c.wanted.table << "/" << c.wanted.owner);
    uint32_t index = 99;
    const TblColDesc *found = scs_p_FindColDesc(records, 4, &c.wanted, &index);
    if (c.index < 0) {
      EXPECT_EQ(found, nullptr);
      // Without a match the index is left as the caller set it, so the returned pointer, not the
      // index, tells whether a column was found.
      EXPECT_EQ(index, 99u);
    } else {
      EXPECT_EQ(found, &records[c.index]);
      EXPECT_EQ(index, static_cast<uint32_t>(c.index));
    }
  }
  EXPECT_EQ(scs_p_FindColDesc(records, 4, nullptr, nullptr), nullptr);
}

TEST(ScsResetAnalysis, FreesEverythingAnAnalysisLeft) {
  CursorState state = Fresh();
  state.text = heap_Strdup("SELECT 1");
  for (SqlAnalysis *a : {&state.mainAnalysis, &state.keyAnalysis, &state.aux2Analysis}) {
    // SCR_Init comes before the strings are set, so that the analysis starts from a valid state.
    // The kind is then moved to 1, because finding -1 afterwards would prove nothing if it had not
    // been changed.
    SCR_Init(a);
    a->text = heap_Strdup("SELECT 1");
    a->outText = heap_Strdup("SELECT 1 ^");
    a->message = heap_Strdup("message");
    a->kind = 1;
  }
  ASSERT_EQ(RS_Create(&state.rowset, 3), 0);
  state.resultColCount = 2;
  state.resultCols = ColDescs_Alloc(2);
  state.resultCols[0].catalog = heap_Strdup("CAT");
  state.genParamTypeCount = 2;
  state.genParamTypes = static_cast<AgentParamType *>(heap_Calloc(2, sizeof(AgentParamType)));
  state.userParamTypeCount = 1;
  state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(1, sizeof(AgentParamType)));
  state.tables = arr_New(sizeof(TblDesc));
  TblDesc table{heap_Strdup(""), heap_Strdup("S"), heap_Strdup("T"), heap_Strdup("A")};
  ASSERT_EQ(arr_Append(state.tables, &table), 1);
  TblColDesc column{};
  OrderByDesc order{};
  state.tableColumns = arr_New(sizeof(TblColDesc));
  state.selectColumns = arr_New(sizeof(TblColDesc));
  state.orderBy = arr_New(sizeof(OrderByDesc));
  ASSERT_EQ(arr_Append(state.tableColumns, &column), 1);
  ASSERT_EQ(arr_Append(state.selectColumns, &column), 1);
  ASSERT_EQ(arr_Append(state.orderBy, &order), 1);
  state.flags = CSF_ANALYSED | CSF_PARAM_COPY;
  state.aux2State = CS_AUX2_VALUES;

  scs_p_ResetAnalysis(&state);
  EXPECT_EQ(state.text, nullptr);
  for (SqlAnalysis *a : {&state.mainAnalysis, &state.keyAnalysis, &state.aux2Analysis}) {
    EXPECT_EQ(a->text, nullptr);
    EXPECT_EQ(a->kind, -1);
  }
  EXPECT_EQ(state.rowset, nullptr);
  EXPECT_EQ(state.resultCols, nullptr);
  EXPECT_EQ(state.resultColCount, 0);
  EXPECT_EQ(state.genParamTypes, nullptr);
  EXPECT_EQ(state.genParamTypeCount, 0);
  EXPECT_EQ(state.userParamTypes, nullptr);
  EXPECT_EQ(state.userParamTypeCount, 0);
  for (DynArray *list : {state.tables, state.tableColumns, state.selectColumns, state.orderBy}) {
    ASSERT_NE(list, nullptr);
    // The arrays themselves survive the reset with a count of zero, so the next analysis can
    // append without creating them again.
    EXPECT_EQ(list->count, 0u);
  }
  EXPECT_EQ(state.flags, 0);
  EXPECT_EQ(state.aux2State, 0);
  // The lists stay for the next analysis; their owner frees them.
  for (DynArray **list : {&state.tables, &state.tableColumns, &state.selectColumns, &state.orderBy}) {
    arr_Free(list, nullptr);
  }
}

// Agent statements in the agent's own table, without a Java VM.
struct AgentStmts : ::testing::Test {
  std::vector<std::pair<uint32_t, AgentStmtRec *>> stmts;
  AgentStmts() { EXPECT_EQ(HDL_Create(&JDBC_Agent.stmtTable, AGENT_STMT_SEED), 0); }
  ~AgentStmts() override {
    // The order matters: the messages are freed while the record still exists, and the handle is
    // released before the record's memory goes, so the table does not point to freed memory. The
    // table itself goes last.
    for (auto &[handle, rec] : stmts) {
      JDBC_ClearErrors(&rec->errors);
      HDL_Release(&JDBC_Agent.stmtTable, handle);
      heap_Free(rec);
    }
    HDL_Destroy(&JDBC_Agent.stmtTable);
  }
  // Returns a zeroed record, so its error list starts empty, and stores its handle for the caller.
  // The fixture keeps ownership and frees the record, so a test must not.
  AgentStmtRec *New(uint32_t *handle) {
    auto *rec = static_cast<AgentStmtRec *>(heap_Calloc(1, sizeof(AgentStmtRec)));
    EXPECT_EQ(HDL_Alloc(&JDBC_Agent.stmtTable, handle, rec), 0);
    stmts.emplace_back(*handle, rec);
    return rec;
  }
  static std::vector<std::string> Messages(const AgentErrorList &list) {
    std::vector<std::string> out;
    for (const AgentError *e = list.head; e != nullptr; e = e->next) out.push_back(e->message);
    return out;
  }
};

TEST_F(AgentStmts, HelperErrorsMoveToTheOwningStatementInOrder) {
  uint32_t user = 0, aux1 = 0, aux2 = 0;
  AgentStmtRec *owner = New(&user);
  AgentStmtRec *first = New(&aux1);
  AgentStmtRec *second = New(&aux2);
  scs_p_SetKeepErrors(user, 1);
  scs_p_SetKeepErrors(0x0DBC0999u, 1);  // unknown: ignored
  EXPECT_EQ(owner->errors.keepExisting, 1);
  JDBC_PostErrorText(&owner->errors, "own", 15);
  scs_p_SetKeepErrors(aux1, 1);
  JDBC_PostErrorText(&first->errors, "key query 1", 15);
  JDBC_PostErrorText(&first->errors, "key query 2", 15);
  JDBC_PostErrorText(&second->errors, "rows by keys", 15);

  CursorState state{};
  SCS_Init(&state, static_cast<int32_t>(user), 0, nullptr, nullptr);
  state.aux1Stmt = aux1;
  state.aux2Stmt = aux2;
  // The owner is still null here, so the messages stay on the auxiliary statements and the user's
  // statement keeps its single one. Setting owner below is what lets the same call move them.
  scs_p_CollectHelperErrors(&state);  // no owner: nothing moves
  EXPECT_EQ(Messages(owner->errors).size(), 1u);

  state.owner = owner;
  scs_p_CollectHelperErrors(&state);
  // The statement's own message stays in front, followed by those of the first auxiliary in
  // posting order and then those of the second. Moving empties the source lists, so calling again
  // does not add the same messages twice.
  EXPECT_EQ(Messages(owner->errors),
            (std::vector<std::string>{"own", "key query 1", "key query 2", "rows by keys"}));
  EXPECT_EQ(first->errors.head, nullptr);
  EXPECT_EQ(second->errors.head, nullptr);
  // A second auxiliary never allocated (0) or gone is skipped.
  state.aux2Stmt = 0;
  JDBC_PostErrorText(&first->errors, "again", 15);
  scs_p_CollectHelperErrors(&state);
  EXPECT_EQ(Messages(owner->errors).back(), "again");
}

}  // namespace
