// SQLGetInfo and SQLGetInfoW through the exported calls, over the fake agent:
// the driver's own items, the conversion items, the caches, answer widths,
// text truncation in both forms and the diagnostics of a failing item.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "drv_jdbc/agent_codes.h"
#include "odbc/info/getinfo.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Counts the calls that reached the agent for integer and text items together. The cache tests
// compare this count to tell an answer kept by the driver from one asked again.
int AgentAsks(StmtWorld &world) { return world.fake.CallCount(AGENT_SLOT_DRV_GetInfo); }

// The SQLSTATE of the connection's first diagnostic record.
std::string State(StmtWorld &world) { return GetRec(SQL_HANDLE_DBC, world.Dbc(), 1).state; }

// --- Numbers: values, widths and the ones the driver answers itself ---------------

struct NumberRow {
  const char *name;
  bool wide;
  bool connected;
  SQLUSMALLINT item;
  // Also what the fake agent is set to answer, as an int32_t, so a value must fit in 31 bits even
  // where 8 bytes are written.
  uint64_t expected;
  int width;  // bytes written; the rest of the buffer stays untouched
};

void PrintTo(const NumberRow &row, std::ostream *os) { *os << row.name; }

class InfoNumber : public ::testing::TestWithParam<NumberRow> {};

// Checks the value, the reported length and how many bytes were really written, since a caller's
// variable may be only as wide as the item.
TEST_P(InfoNumber, WritesItsWidth) {
  const NumberRow &row = GetParam();
  StmtWorld world;
  world.fake.SetInfo(agent_GetInfoIntCode(row.item), static_cast<int32_t>(row.expected));
  // Only the state field changes; the rest of the world stays set up as for a connected handle.
  if (!row.connected) world.conn->state = CONN_STATE_ALLOCATED;
  unsigned char out[16];
  std::memset(out, 0xAA, sizeof out);
  SQLSMALLINT length = -1;
  const SQLRETURN rc = row.wide ? SQLGetInfoW(world.Dbc(), row.item, out, sizeof out, &length)
                                : SQLGetInfo(world.Dbc(), row.item, out, sizeof out, &length);
  // Put back before the first ASSERT, which may return early, so the world is torn down in the
  // connected state on every path.
  world.conn->state = CONN_STATE_CONNECTED;
  ASSERT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(length, row.width);
  uint64_t value = 0;
  // Copies only the item's own bytes into a zeroed 64-bit value. This relies on little-endian
  // order: 70000 is 0x11170, stored as 70 11 01 00, and reads back unchanged.
  std::memcpy(&value, out, static_cast<size_t>(row.width));
  EXPECT_EQ(value, row.expected);
  // A 2-byte item must leave the other 14 bytes at 0xAA. Writing 4 bytes would already fail at
  // index 2.
  for (size_t i = static_cast<size_t>(row.width); i < sizeof out; ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

// Some values are chosen to expose a wrong width: cut to 16 bits, 70000 would come back as 4464
// and 0x10002 as 2. The two SQL_CONVERT_CHAR rows differ only in the call used: SQLGetInfoW adds
// the bits 0xE00000 to 0x73FF.
const NumberRow kNumberRows[] = {
    {"ApiConformanceUnconnected", false, false, SQL_ODBC_API_CONFORMANCE, 1, 2},
    {"DtcTransitionCostUnconnected", false, false, SQL_DTC_TRANSITION_COST, 3, 4},
    {"ConvertCharNarrowUnconnected", false, false, SQL_CONVERT_CHAR, 0x73FF, 4},
    {"ConvertCharWideUnconnected", true, false, SQL_CONVERT_CHAR, 0xE073FF, 4},
    {"ConvertDateWithoutOperatorTable", false, false, SQL_CONVERT_DATE, 0, 4},
    {"SmallItem", false, true, SQL_TXN_CAPABLE, 2, 2},
    {"IntegerItem", false, true, SQL_SCROLL_OPTIONS, 70000, 4},
    {"MaxAsyncConcurrentStatementsIs32Bit", false, true, SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0x10002, 4},
    {"DriverHdbcIs64Bit", false, true, SQL_DRIVER_HDBC, 0x12345678, 8},
    {"DriverHenvIs64Bit", false, true, SQL_DRIVER_HENV, 0, 8},
    {"DriverHstmtIs64Bit", true, true, SQL_DRIVER_HSTMT, 0, 8},
    {"DriverHlibIs64Bit", false, true, SQL_DRIVER_HLIB, 0, 8},
    {"DriverHdescIs64Bit", false, true, SQL_DRIVER_HDESC, 0, 8},
};
INSTANTIATE_TEST_SUITE_P(Rows, InfoNumber, ::testing::ValuesIn(kNumberRows),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Refusals ---------------------------------------------------------------------

TEST(GetInfo, NotConnectedComesBeforeUnknownItem) {
  StmtWorld world;
  SQLUINTEGER value = 0;
  world.conn->state = CONN_STATE_ALLOCATED;
  EXPECT_EQ(SQLGetInfo(world.Dbc(), 9999, &value, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(State(world), "08003");
  EXPECT_EQ(SQLGetInfo(world.Dbc(), SQL_DBMS_NAME, &value, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(State(world), "08003");
  world.conn->state = CONN_STATE_CONNECTED;
  EXPECT_EQ(SQLGetInfo(world.Dbc(), 9999, &value, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(State(world), "HY096");
  EXPECT_EQ(AgentAsks(world), 0);
}

TEST(GetInfo, FailingItemCollectsTheAgentsMessages) {
  StmtWorld world;
  // Makes the first DRV_GetInfo call fail and leaves a message waiting at the agent.
  world.fake.FailAt(AGENT_SLOT_DRV_GetInfo, 1, ERR_GENERAL, "metadata unavailable", "S1000");
  char text[64];
  EXPECT_EQ(SQLGetInfo(world.Dbc(), SQL_DBMS_VER, text, sizeof text, nullptr), SQL_ERROR);
  // The driver must take the messages off the agent connection; any left there could turn up under
  // a later call's error.
  EXPECT_EQ(world.fake.PendingErrors(world.conn->agentConn), 0u);
  bool found = false;
  // Looks through the first three records because the test does not fix which one carries the
  // agent's text.
  for (SQLSMALLINT n = 1; n <= 3; ++n) {
    if (GetRec(SQL_HANDLE_DBC, world.Dbc(), n).text.find("metadata unavailable") != std::string::npos) found = true;
  }
  EXPECT_TRUE(found);
  // The code the agent does not know: its IM001, nothing left behind.
  EXPECT_EQ(SQLGetInfo(world.Dbc(), SQL_KEYWORDS, text, sizeof text, nullptr), SQL_ERROR);
  EXPECT_EQ(State(world), "IM001");
}

// --- Caches -----------------------------------------------------------------------

TEST(GetInfo, ItemIsAskedOnceThenServedFromTheCache) {
  StmtWorld world;
  world.fake.SetInfo(agent_GetInfoIntCode(SQL_SCROLL_OPTIONS), 70000);
  world.fake.SetInfoText(agent_GetInfoTextCode(SQL_DBMS_VER), "2.2.224");
  // Three rounds make nine calls but only two requests, one for each item.
  for (int i = 0; i < 3; ++i) {
    SQLUINTEGER value = 0;
    ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_SCROLL_OPTIONS, &value, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 70000u);
    // "2.2.224" has 7 characters: 4 bytes hold "2.2" and the terminator, while the length still
    // reports 7. Had the cut text been cached, the wide call below would report 6 bytes instead of
    // 14.
    char text[4];  // cut the first time: the whole text is kept all the same
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_DBMS_VER, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 7);
    SQLWCHAR wide[16];  // the wide call shares the cache
    ASSERT_EQ(SQLGetInfoW(world.Dbc(), SQL_DBMS_VER, wide, sizeof wide, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 14);
    EXPECT_EQ(wide[6], '4');
  }
  EXPECT_EQ(AgentAsks(world), 2);
  // Disconnect empties the caches.
  ConnResetInfoCache(world.conn);
  SQLUINTEGER value = 0;
  ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_SCROLL_OPTIONS, &value, 4, nullptr), SQL_SUCCESS);
  // One more than before: only the integer item was asked for again after the reset.
  EXPECT_EQ(AgentAsks(world), 3);
}

// The cache marks an empty slot with -1 for a 4-byte item and 0xFFFF for a 2-byte one. A real
// answer equal to its marker looks like no answer, so two items over two rounds cost four
// requests. The caller still gets the value.
TEST(GetInfo, EmptyMarkerIsAskedAgain) {
  StmtWorld world;
  world.fake.SetInfo(agent_GetInfoIntCode(SQL_SCROLL_OPTIONS), -1);
  world.fake.SetInfo(agent_GetInfoIntCode(SQL_TXN_CAPABLE), 0xFFFF);
  for (int i = 0; i < 2; ++i) {
    SQLUINTEGER value = 0;
    SQLUSMALLINT small = 0;
    ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_SCROLL_OPTIONS, &value, 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_TXN_CAPABLE, &small, 2, nullptr), SQL_SUCCESS);
    EXPECT_EQ(small, 0xFFFF);
  }
  EXPECT_EQ(AgentAsks(world), 4);
}

TEST(GetInfo, OuterJoinItemsShareASlot) {
  StmtWorld world;
  world.fake.SetInfo(agent_GetInfoIntCode(SQL_OJ_CAPABILITIES), 63);
  SQLUINTEGER value = 0;
  ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_OJ_CAPABILITIES, &value, 4, nullptr), SQL_SUCCESS);
  // Cleared so that the 63 below can only come from the second call. The agent knows just the
  // first id here, and the count of 1 shows that the second was served from the shared slot.
  value = 0;
  ASSERT_EQ(SQLGetInfo(world.Dbc(), 65003, &value, 4, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 63u);
  EXPECT_EQ(AgentAsks(world), 1);
}

// This item is not served from a cache: three calls make three requests. The empty text is a valid
// answer and gives SQL_SUCCESS.
TEST(GetInfo, DatabaseNameIsAskedEveryTime) {
  StmtWorld world;
  world.fake.SetInfoText(agent_GetInfoTextCode(SQL_DATABASE_NAME), "");
  char text[8];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_DATABASE_NAME, text, 8, nullptr), SQL_SUCCESS);
  EXPECT_EQ(AgentAsks(world), 3);
}

TEST(GetInfo, DbmsNameOverrideBypassesAgentAndCache) {
  StmtWorld world;
  world.fake.SetInfoText(agent_GetInfoTextCode(SQL_DBMS_NAME), "H2");
  char text[16];
  // The first call fills the cache with the agent's name, which the last part of the test needs to
  // find there again.
  ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "H2");
  // From here the override wins over the cached name, in the narrow and the wide call. The wide
  // length is 6 characters of 2 bytes, hence 12.
  world.conn->dbmsNameOverride = heap_Strdup("Oracle");
  ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "Oracle");
  SQLWCHAR wide[16];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfoW(world.Dbc(), SQL_DBMS_NAME, wide, sizeof wide, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 12);
  EXPECT_EQ(AgentAsks(world), 1);
  // The field holds a heap string, so the old one is freed before the pointer is replaced.
  heap_Free(world.conn->dbmsNameOverride);
  world.conn->dbmsNameOverride = heap_Strdup("");  // empty: the cached agent answer
  ASSERT_EQ(SQLGetInfo(world.Dbc(), SQL_DBMS_NAME, text, sizeof text, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "H2");
  EXPECT_EQ(AgentAsks(world), 1);
}

// --- Texts ------------------------------------------------------------------------

struct TextRow {
  const char *name;
  bool wide;
  SQLUSMALLINT item;
  const char *agentText;  // the agent's UTF-8 answer (nullptr: the driver's own item)
  // In bytes for both forms, and at most 64, the size of the test's buffer.
  SQLSMALLINT bufferLength;
  SQLRETURN rc;
  // The length of the whole text without its terminator, even when the buffer held only part of
  // it.
  SQLSMALLINT length;       // reported length in bytes
  std::u16string expected;  // what the buffer holds (narrow rows: ASCII only)
};

void PrintTo(const TextRow &row, std::ostream *os) { *os << row.name; }

class InfoText : public ::testing::TestWithParam<TextRow> {};

// Runs one copy-out and checks the return code, the full length, the text that arrived and that
// nothing was written past the stated buffer length.
TEST_P(InfoText, CopiesOut) {
  const TextRow &row = GetParam();
  StmtWorld world;
  if (row.agentText != nullptr) world.fake.SetInfoText(agent_GetInfoTextCode(row.item), row.agentText);
  unsigned char out[64];
  std::memset(out, 0xAA, sizeof out);
  SQLSMALLINT length = -1;
  const SQLRETURN rc = row.wide ? SQLGetInfoW(world.Dbc(), row.item, out, row.bufferLength, &length)
                                : SQLGetInfo(world.Dbc(), row.item, out, row.bufferLength, &length);
  EXPECT_EQ(rc, row.rc);
  EXPECT_EQ(length, row.length);
  // Cutting the text is the only warning these rows expect, so a warning must carry 01004.
  if (rc == SQL_SUCCESS_WITH_INFO) {
    EXPECT_EQ(State(world), "01004");
  }
  std::u16string got;
  if (row.wide) {
    // Reads whole 2-byte units only: with 7 bytes it looks at offsets 0, 2 and 4 and leaves the
    // odd last byte alone. Going through memcpy avoids reading the byte array through a char16_t
    // pointer.
    for (int i = 0; i + 1 < row.bufferLength; i += 2) {
      char16_t unit;
      std::memcpy(&unit, out + i, 2);
      if (unit == 0) break;
      got.push_back(unit);
    }
  } else {
    for (int i = 0; i < row.bufferLength && out[i] != 0; ++i) got.push_back(out[i]);
  }
  EXPECT_EQ(got, row.expected);
  // Starts at the length the driver was told, not at the end of the text, so an overrun by one
  // terminator shows.
  for (size_t i = static_cast<size_t>(row.bufferLength); i < sizeof out; ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

// The cut rows show that no character is split. "ab\xC3\xA9" is 4 bytes; a 4-byte buffer has room
// for 3 and a terminator, which would halve the last character, so "ab" remains. In the wide row 6
// bytes hold 2 units and a terminator, which would halve the surrogate pair, so only "a" remains.
// The length is 8 there: four units, two of them the pair.
const TextRow kTextRows[] = {
    {"DriverOdbcVerCut", false, SQL_DRIVER_ODBC_VER, nullptr, 4, SQL_SUCCESS_WITH_INFO, 5, u"03."},
    {"DriverOdbcVerWide", true, SQL_DRIVER_ODBC_VER, nullptr, 12, SQL_SUCCESS, 10, u"03.50"},
    {"DriverOdbcVerWideOddBuffer", true, SQL_DRIVER_ODBC_VER, nullptr, 7, SQL_SUCCESS_WITH_INFO, 10, u"03"},
    {"YesNoFitsTwoCharacters", false, SQL_DESCRIBE_PARAMETER, "Y", 2, SQL_SUCCESS, 1, u"Y"},
    {"YesNoFitsTwoWideCharacters", true, SQL_DESCRIBE_PARAMETER, "Y", 4, SQL_SUCCESS, 2, u"Y"},
    {"AgentTextCutAtWholeCharacter", false, SQL_DBMS_VER, "ab\xC3\xA9", 4, SQL_SUCCESS_WITH_INFO, 4, u"ab"},
    {"WideLengthCountsSurrogates", true, SQL_DBMS_VER, "a\xF0\x9F\x98\x80" "b", 64, SQL_SUCCESS, 8,
     u"a\U0001F600b"},
    {"WideCutKeepsPairsWhole", true, SQL_DBMS_VER, "a\xF0\x9F\x98\x80" "b", 6, SQL_SUCCESS_WITH_INFO, 8, u"a"},
    {"DataSourceNameBeforeConnect", false, SQL_DATA_SOURCE_NAME, nullptr, 8, SQL_SUCCESS, 0, u""},
};
INSTANTIATE_TEST_SUITE_P(Rows, InfoText, ::testing::ValuesIn(kTextRows),
                         [](const auto &info) { return std::string(info.param.name); });

// The name is stored as 5 bytes of UTF-8 and comes back as 4 units, so the length is 8 bytes. The
// last character must be the single unit 0xE9, not its two UTF-8 bytes widened one by one.
TEST(GetInfo, NonAsciiDataSourceNameComesBackWide) {
  StmtWorld world;
  world.conn->dsn = heap_Strdup("caf\xC3\xA9");
  SQLWCHAR wide[8];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfoW(world.Dbc(), SQL_DATA_SOURCE_NAME, wide, sizeof wide, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(wide[3], 0xE9);
  EXPECT_EQ(wide[4], 0);
}

// --- Date and time conversions from the operator table ------------------------------

struct ConvertRow {
  const char *name;
  int32_t odbcVersion;
  SQLUSMALLINT item;
  // The answer of SQLGetInfo; for SQLGetInfoW the test adds 0xE00000 itself.
  SQLUINTEGER expected;
};

void PrintTo(const ConvertRow &row, std::ostream *os) { *os << row.name; }

class InfoConvert : public ::testing::TestWithParam<ConvertRow> {};

// Loads the operator table first, because without it SQL_CONVERT_DATE answers 0, as a row of
// kNumberRows shows.
TEST_P(InfoConvert, ReadsTheOperatorTable) {
  const ConvertRow &row = GetParam();
  StmtWorld world(row.odbcVersion);
  world.conn->opTable.kind = 1;
  ASSERT_EQ(ConnLoadOpTable(world.conn, &world.conn->opTable), 0);
  // The start value 7 is no row's result, so a call that succeeds without writing is noticed.
  SQLUINTEGER value = 7;
  ASSERT_EQ(SQLGetInfo(world.Dbc(), row.item, &value, 4, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, row.expected);
  ASSERT_EQ(SQLGetInfoW(world.Dbc(), row.item, &value, 4, nullptr), SQL_SUCCESS);
  // The wide call reports the same conversions plus the bits 0xE00000: 0x28301 becomes 0xE28301.
  EXPECT_EQ(value, row.expected | 0xE00000);
}

// Date and timestamp are asked under both ODBC versions and must answer alike. The timestamp value
// 0x38301 is the date value 0x28301 combined with the time value 0x30301.
const ConvertRow kConvertRows[] = {
    {"DateOdbc2", SQL_OV_ODBC2, SQL_CONVERT_DATE, 0x28301},
    {"DateOdbc3", SQL_OV_ODBC3, SQL_CONVERT_DATE, 0x28301},
    {"TimeOdbc3", SQL_OV_ODBC3, SQL_CONVERT_TIME, 0x30301},
    {"TimestampOdbc3", SQL_OV_ODBC3, SQL_CONVERT_TIMESTAMP, 0x38301},
    {"TimestampOdbc2", SQL_OV_ODBC2, SQL_CONVERT_TIMESTAMP, 0x38301},
    {"VarbinaryOdbc3", SQL_OV_ODBC3, SQL_CONVERT_VARBINARY, 0x40F01},
};
INSTANTIATE_TEST_SUITE_P(Rows, InfoConvert, ::testing::ValuesIn(kConvertRows),
                         [](const auto &info) { return std::string(info.param.name); });

// With cn_hasConvertInfo set, the agent's answer replaces the driver's own. It is passed on as it
// is: even the wide call gives 0x21, without the added 0xE00000. The second round comes from the
// cache, so the agent is asked once.
TEST(GetInfo, ConversionItemsAskedOfAnAgentThatAnswersThem) {
  StmtWorld world;
  world.conn->cn_hasConvertInfo = 1;
  world.fake.SetInfo(agent_GetInfoIntCode(SQL_CONVERT_CHAR), 0x21);
  SQLUINTEGER value = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(SQLGetInfoW(world.Dbc(), SQL_CONVERT_CHAR, &value, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 0x21u);
  }
  EXPECT_EQ(AgentAsks(world), 1);
}

}  // namespace
