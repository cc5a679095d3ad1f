// Connection options and attributes through the exported calls, over the
// fake agent: the ODBC 3 filter, agent sends, bounded text copy-out, answer
// widths, settings chosen before the connect, connection-level statement
// options and the DTC checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/handles/connattr.h"
#include "tests/unit/stmt_testing.h"

namespace {

// One set call: the ODBC version and state it runs under, and the return code and error number it
// must leave. Both are checked for rows that succeed too, so ERR_NONE is a real expectation there.
struct FilterRow {
  const char *name;
  int32_t odbcVersion;
  bool odbc2Call;  // SQLSetConnectOption instead of SQLSetConnectAttr
  bool connected;
  int32_t option;
  SQLRETURN rc;
  int32_t error;
};

// Runs each row against its own StmtWorld, so an option accepted by one row cannot change the
// answer of the next.
class ConnFilter : public ::testing::TestWithParam<FilterRow> {};

TEST_P(ConnFilter, AnswersAsTheTableSays) {
  const FilterRow &row = GetParam();
  StmtWorld world(row.odbcVersion);
  // The handle is made unconnected by overwriting its state; no disconnect runs, and the fake
  // agent's side of the connection is untouched.
  if (!row.connected) world.conn->state = CONN_STATE_ALLOCATED;
  // The 5 travels as the pointer value itself, the way ODBC passes integer attributes, so nothing
  // may dereference it. The cast to 16 bits loses nothing, since the largest option number in the
  // table is 10014.
  const SQLRETURN rc = row.odbc2Call
                           ? SQLSetConnectOption(world.Dbc(), static_cast<SQLUSMALLINT>(row.option), 5)
                           : SQLSetConnectAttr(world.Dbc(), row.option, reinterpret_cast<SQLPOINTER>(5), 0);
  EXPECT_EQ(rc, row.rc);
  EXPECT_EQ(int32_t(world.conn->errorNumber), row.error);
  // The state is put back before the world is destroyed. The checks above are EXPECT and not
  // ASSERT, so this line is reached when a row fails as well.
  world.conn->state = CONN_STATE_CONNECTED;
}

// The same option can get different answers depending on the call and the version, which is why
// several options appear more than once. Option 113 gives ERR_NOT_SUPPORTED through
// SQLSetConnectAttr but ERR_BAD_OPTION through SQLSetConnectOption, and 1213 is refused through
// the first yet accepted through the second, even unconnected.
const FilterRow kFilterRows[] = {
    {"DriverOptionThroughAttr", 3, false, true, 1213, SQL_ERROR, ERR_BAD_OPTION},
    {"DriverOptionThroughOptionUnconnected", 3, true, false, 1213, SQL_SUCCESS, ERR_NONE},
    {"ConnectionTimeout", 3, false, true, 113, SQL_ERROR, ERR_NOT_SUPPORTED},
    {"AutoIpd", 3, false, true, 10001, SQL_ERROR, ERR_NOT_SUPPORTED},
    {"MetadataId", 3, false, true, 10014, SQL_ERROR, ERR_NOT_SUPPORTED},
    {"QueryTimeoutIsAStatementDefaultUnderOdbc3", 3, false, true, 0, SQL_SUCCESS, ERR_NONE},
    {"RowsetSizeFiltered", 3, false, true, 9, SQL_ERROR, ERR_BAD_OPTION},
    {"Unknown", 3, false, true, 4242, SQL_ERROR, ERR_BAD_OPTION},
    {"FailoverUnconnected", 3, false, false, 1280, SQL_ERROR, ERR_FUNCTION_SEQUENCE},
    {"FailoverNotCapable", 3, false, true, 1281, SQL_ERROR, ERR_NOT_CAPABLE},
    {"DtcUnderOdbc2", 2, true, true, 1207, SQL_ERROR, ERR_NOT_SUPPORTED},
    {"DtcWithoutXa", 3, false, true, 1207, SQL_ERROR, ERR_NOT_SUPPORTED},
    // ODBC 2: statement options reach the statements, the ODBC 2 async flag is kept.
    {"StmtOptionUnderOdbc2", 2, true, true, SQL_QUERY_TIMEOUT, SQL_SUCCESS, ERR_NONE},
    {"StmtOptionThroughAttrUnderOdbc2", 2, false, true, SQL_MAX_ROWS, SQL_SUCCESS, ERR_NONE},
    {"AsyncOptionUnderOdbc2", 2, true, true, SQL_ASYNC_ENABLE, SQL_SUCCESS, ERR_NONE},
    {"AsyncOptionUnderOdbc3", 3, true, true, SQL_ASYNC_ENABLE, SQL_ERROR, ERR_NOT_SUPPORTED},
    {"StmtOptionThroughOptionIsAStatementDefaultUnderOdbc3", 3, true, true, SQL_MAX_ROWS, SQL_SUCCESS, ERR_NONE},
    {"RowsetSizeThroughAttrUnderOdbc2", 2, false, true, SQL_ROWSET_SIZE, SQL_ERROR, ERR_BAD_OPTION},
    {"RowNumberThroughAttr", 2, false, true, SQL_ROW_NUMBER, SQL_ERROR, ERR_BAD_OPTION},
    {"GetBookmarkThroughOption", 2, true, true, SQL_GET_BOOKMARK, SQL_ERROR, ERR_BAD_OPTION},
    {"OdbcCursorsNotSettable", 2, false, true, SQL_ODBC_CURSORS, SQL_ERROR, ERR_BAD_OPTION},
    {"PacketSizeIgnored", 2, true, true, SQL_PACKET_SIZE, SQL_SUCCESS, ERR_NONE},
    {"DriverOptionOdbc2Connected", 2, true, true, 1213, SQL_SUCCESS, ERR_NONE},
    {"ConnectionTimeoutThroughOption", 2, true, true, 113, SQL_ERROR, ERR_BAD_OPTION},
    {"MetadataIdThroughOption", 2, true, true, 10014, SQL_ERROR, ERR_BAD_OPTION},
    {"AccessModeUnconnectedUnderOdbc2", 2, true, false, SQL_ACCESS_MODE, SQL_SUCCESS, ERR_NONE},
};
// The name field becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ConnFilter, ::testing::ValuesIn(kFilterRows),
                         [](const auto &info) { return std::string(info.param.name); });

// One get call. The last field is what the first 32 bits of the output must hold afterwards, which
// tells a refused or silent answer from one that was really zero.
struct GetRow {
  const char *name;
  int32_t odbcVersion;
  bool odbc2Call;  // SQLGetConnectOption instead of SQLGetConnectAttr
  bool connected;
  int32_t option;
  SQLRETURN rc;
  int32_t error;
  uint32_t value;  // 0xAAAAAAAA: nothing written
};
class ConnGet : public ::testing::TestWithParam<GetRow> {};

// The connection-level query timeout default is 9; the agent answers 1 for
// driver option 1207.
TEST_P(ConnGet, AnswersAsTheTableSays) {
  const GetRow &row = GetParam();
  StmtWorld world(row.odbcVersion);
  world.conn->queryTimeoutDefault = 9;
  // Only the row DtcThroughOptionAsksTheAgent expects this 1. DriverOptionUnconnected asks for the
  // same option without a connection and must leave the output as it was, although the call
  // succeeds.
  world.fake.SetInfo(0x22030000u + 1207, 1);
  if (!row.connected) world.conn->state = CONN_STATE_ALLOCATED;
  // Two words for answers of one: the second must keep its pattern, so an answer written 8 bytes
  // wide fails the test instead of passing with the right low half.
  uint32_t value[2] = {0xAAAAAAAA, 0xAAAAAAAA};
  const SQLRETURN rc = row.odbc2Call
                           ? SQLGetConnectOption(world.Dbc(), static_cast<SQLUSMALLINT>(row.option), value)
                           : SQLGetConnectAttr(world.Dbc(), row.option, value, 0, nullptr);
  EXPECT_EQ(rc, row.rc);
  EXPECT_EQ(int32_t(world.conn->errorNumber), row.error);
  EXPECT_EQ(value[0], row.value);
  EXPECT_EQ(value[1], 0xAAAAAAAAu);
  world.conn->state = CONN_STATE_CONNECTED;
}

// Setting and getting are filtered separately: the query timeout can be set on an ODBC 3
// connection in the table above, but here reading it back is refused under ODBC 3 and answered
// only under ODBC 2. The 4096 and 120 are not planted by the test, so they pin the values a new
// world answers with.
const GetRow kGetRows[] = {
    {"QueryTimeoutUnderOdbc2", 2, false, true, SQL_QUERY_TIMEOUT, SQL_SUCCESS, ERR_NONE, 9},
    {"QueryTimeoutUnderOdbc3", 3, false, true, SQL_QUERY_TIMEOUT, SQL_ERROR, ERR_NOT_SUPPORTED, 0xAAAAAAAA},
    {"StmtOptionThroughOption", 2, true, true, SQL_QUERY_TIMEOUT, SQL_ERROR, ERR_BAD_OPTION, 0xAAAAAAAA},
    {"MaxRowsThroughAttr", 2, false, true, SQL_MAX_ROWS, SQL_ERROR, ERR_BAD_OPTION, 0xAAAAAAAA},
    {"DtcThroughOptionAsksTheAgent", 3, true, true, 1207, SQL_SUCCESS, ERR_NONE, 1},
    {"DtcThroughAttr", 3, false, true, 1207, SQL_ERROR, ERR_BAD_OPTION, 0xAAAAAAAA},
    {"DriverOptionUnconnected", 2, true, false, 1207, SQL_SUCCESS, ERR_NONE, 0xAAAAAAAA},
    {"FailoverThroughAttr", 3, false, true, 1280, SQL_ERROR, ERR_BAD_OPTION, 0xAAAAAAAA},
    {"ConnectionDead", 3, false, true, SQL_ATTR_CONNECTION_DEAD, SQL_SUCCESS, ERR_NONE, 0},
    {"AutoIpd", 3, false, true, SQL_ATTR_AUTO_IPD, SQL_SUCCESS, ERR_NONE, 0},
    {"MetadataId", 3, false, true, SQL_ATTR_METADATA_ID, SQL_ERROR, ERR_NOT_SUPPORTED, 0xAAAAAAAA},
    {"PacketSizeThroughOption", 2, true, true, SQL_PACKET_SIZE, SQL_SUCCESS, ERR_NONE, 4096},
    {"LoginTimeout", 2, true, true, SQL_LOGIN_TIMEOUT, SQL_SUCCESS, ERR_NONE, 120},
};
INSTANTIATE_TEST_SUITE_P(Rows, ConnGet, ::testing::ValuesIn(kGetRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConnAttr, AutocommitIsSentAndReadBack) {
  StmtWorld world;
  // SQL_AUTOCOMMIT_OFF is a literal zero and converts to a null pointer without a cast; nonzero
  // values in this file need reinterpret_cast.
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  // Looks at the fake agent's own record, because reading the attribute back would also succeed if
  // the driver had only changed its local flag.
  EXPECT_EQ(world.fake.Conn(world.conn->agentConn)->optionValues[AGENT_AUTOCOMMIT], 0);
  SQLUINTEGER value = 7;
  ASSERT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 0u);
}

// The local flag may follow only an accepted send. The first DRV_SetOption call fails here, so
// CONN_AUTOCOMMIT must still be set afterwards; otherwise the driver would report a mode that the
// agent's session does not have.
TEST(ConnAttr, AgentRefusalKeepsTheFlagAndQueuesItsMessage) {
  StmtWorld world;
  world.fake.FailAt(AGENT_SLOT_DRV_SetOption, 1, ERR_GENERAL, "no", "S1000");
  EXPECT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_GENERAL);
  EXPECT_NE(world.conn->messages, nullptr);
  EXPECT_NE(world.conn->flags & CONN_AUTOCOMMIT, 0);
}

// Both names stand for the same option number, so the entry point alone selects the flag: setting
// it through SQLSetConnectAttr must leave the one read by SQLGetConnectOption at 0.
TEST(ConnAttr, AsyncFlagsAreSeparate) {
  StmtWorld world;
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS);
  // The attribute form writes 8 bytes, as AnswerWidths pins, so a 4-byte variable here would be
  // overrun. The option form below gets a 4-byte one.
  SQLULEN attr = 0;
  ASSERT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_ASYNC_ENABLE, &attr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(attr, 1u);
  SQLUINTEGER option = 9;
  ASSERT_EQ(SQLGetConnectOption(world.Dbc(), SQL_ASYNC_ENABLE, &option), SQL_SUCCESS);
  EXPECT_EQ(option, 0u);
}

// Widths: bytes written of an output filled with 0xAA.
int BytesWritten(const unsigned char *out, int size) {
  // The result is the position after the last byte that differs from 0xAA: 01 00 00 00 followed by
  // fill gives 4, and an untouched buffer gives 0.
  int last = 0;
  // The scan runs to the end instead of stopping at the first 0xAA, so a write beyond an untouched
  // gap is still counted.
  for (int i = 0; i < size; ++i) {
    if (out[i] != 0xAA) last = i + 1;
  }
  return last;
}

TEST(ConnAttr, AnswerWidths) {
  StmtWorld world;
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_ASYNC_ENABLE, reinterpret_cast<SQLPOINTER>(1), 0),
            SQL_SUCCESS);
  const struct {
    SQLINTEGER attribute;
    int width;
  } rows[] = {{SQL_ATTR_AUTOCOMMIT, 4}, {SQL_ATTR_ASYNC_ENABLE, 8}, {SQL_ATTR_PACKET_SIZE, 4},
              {SQL_ATTR_ODBC_CURSORS, 8}};
  for (const auto &row : rows) {
    unsigned char out[16];
    // Refilled for each row, since the 8 bytes of one answer would otherwise look like an overrun
    // in a following 4-byte one.
    std::memset(out, 0xAA, sizeof out);
    ASSERT_EQ(SQLGetConnectAttr(world.Dbc(), row.attribute, out, 0, nullptr), SQL_SUCCESS);
    // The written bytes may hold zeros at the top: the untouched ones stay 0xAA.
    for (int i = row.width; i < 16; ++i) EXPECT_EQ(out[i], 0xAA) << row.attribute;
    EXPECT_LE(BytesWritten(out, 16), row.width) << row.attribute;
  }
}

// The 1000 characters are stored whole and cut only on the way out, each getter by its own limit,
// while the reported length stays that of the whole text. The spare elements after each buffer
// hold a fill pattern that shows a write past the limit.
TEST(ConnAttr, LongTranslateLibraryIsBoundedEverywhere) {
  StmtWorld world;
  const std::string name(1000, 'x');
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_TRANSLATE_LIB,
                              const_cast<char *>(name.c_str()), SQL_NTS),
            SQL_SUCCESS);
  char buffer[300 + 8];
  std::memset(buffer, 0x55, sizeof buffer);
  SQLINTEGER length = SQL_NTS;  // an output variable, whatever it held before
  // Of the 300 bytes one goes to the terminator, so 299 characters arrive and byte 300 keeps its
  // fill.
  EXPECT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_TRANSLATE_LIB, buffer, 300, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_TRUNCATED);
  EXPECT_EQ(length, 1000);
  EXPECT_EQ(std::strlen(buffer), 299u);
  EXPECT_EQ(buffer[300], 0x55);

  // SQLGetConnectOption has no length argument, so the caller must provide kConnOptionTextMax
  // bytes and the driver must cut there by itself. What arrives is 255 characters and the
  // terminator.
  char option[kConnOptionTextMax + 8];
  std::memset(option, 0x55, sizeof option);
  EXPECT_EQ(SQLGetConnectOption(world.Dbc(), SQL_TRANSLATE_DLL, option), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::strlen(option), 255u);
  EXPECT_EQ(option[kConnOptionTextMax], 0x55);

  SQLWCHAR wide[50 + 4];
  std::memset(wide, 0x55, sizeof wide);
  length = SQL_NTS;
  // The wide call counts in bytes both ways: 100 bytes are 50 units, which hold 49 characters and
  // the terminator at index 49, and the full length comes back as 1000 * 2 = 2000.
  EXPECT_EQ(SQLGetConnectAttrW(world.Dbc(), SQL_ATTR_TRANSLATE_LIB, wide, 100, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 2000);
  EXPECT_EQ(wide[49], 0);
  EXPECT_EQ(wide[50], 0x5555);
}

// Four bytes leave room for three and the terminator, but the third would be 0xC3, the first half
// of a two-byte character. The cut therefore moves back to "ab", and the length still reports all
// 4 bytes.
TEST(ConnAttr, TextCutsAtWholeCharacters) {
  StmtWorld world;
  const char *name = "ab\xC3\xA9";  // "abé": 4 bytes
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_TRANSLATE_LIB, const_cast<char *>(name), SQL_NTS),
            SQL_SUCCESS);
  char buffer[4];
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_TRANSLATE_LIB, buffer, 4, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(length, 4);
}

// Attributes with nothing set answer in different ways: the translate library gives SQL_NO_DATA,
// while the trace file succeeds with an empty text of length 0.
TEST(ConnAttr, GetterConstants) {
  StmtWorld world;
  char text[8] = "?";
  EXPECT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_TRANSLATE_LIB, text, sizeof text, nullptr), SQL_NO_DATA);
  SQLINTEGER length = 5;
  EXPECT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_TRACEFILE, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 0);
  // Starts as a non-null pointer, so the null checked afterwards must have been written by the
  // call.
  SQLPOINTER quiet = &length;
  EXPECT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_QUIET_MODE, &quiet, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(quiet, nullptr);
  EXPECT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_ENLIST_IN_DTC, &quiet, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_BAD_OPTION);
}

TEST(ConnAttr, CatalogIsRefusedWhileAStatementHoldsAResult) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  // The flag alone stands for an open result; no query is run. The connection has to find it by
  // looking at its statements before it changes the catalog.
  stmt->flags |= STMT_EXECUTED;
  EXPECT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_CURRENT_CATALOG, const_cast<char *>("c"), SQL_NTS),
            SQL_ERROR);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_CURSOR_STATE);
  // Cleared again so that the statement is not torn down as if it held a result. The complement is
  // an int, hence the cast back to the 16 bits of the flags.
  stmt->flags &= static_cast<uint16_t>(~STMT_EXECUTED);
}

// Records the order and values of the agent's option calls.
std::vector<std::pair<uint32_t, std::string>> g_sent;
// Takes the place of the fake's DRV_SetOption. The ops table holds plain function pointers, so the
// record goes to a global that the test must clear first. It returns 0, success, and does not
// forward the call.
int RecordingSetOption(uint32_t, uint32_t code, void *value) {
  // The kind of the code decides how the value may be read: an AGK_INT points to an int32_t, the
  // rest are read as zero-terminated text.
  const bool text = agent_CodeKind(code) != AGK_INT;
  std::string shown = text ? std::string(static_cast<const char *>(value))
                           : std::to_string(*static_cast<int32_t *>(value));
  g_sent.emplace_back(code, shown);
  return 0;
}

// Plays a connect in steps: the settings are made on an unconnected handle, the flags and state
// are then overwritten as a connect would leave them, and ConnApplyPresetSettings must send the
// remembered choices and make them win over what the connect reported.
TEST(ConnAttr, SettingsChosenBeforeTheConnectAreSentAfterIt) {
  StmtWorld world;
  world.conn->state = CONN_STATE_ALLOCATED;
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_ACCESS_MODE,
                              reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
            SQL_SUCCESS);
  SQLWCHAR catalog[] = {'c', 'a', 't', 'x', 0};
  // The length is in bytes: 6 bytes are the three units "cat", so the x that follows must not
  // become part of the name.
  ASSERT_EQ(SQLSetConnectAttrW(world.Dbc(), SQL_ATTR_CURRENT_CATALOG, catalog, 6), SQL_SUCCESS);
  char remembered[16] = {};
  ASSERT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_CURRENT_CATALOG, remembered, sizeof remembered, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(remembered, "cat");

  // What the connect reported: autocommit on, read-write.
  world.conn->flags = static_cast<int16_t>((world.conn->flags | CONN_AUTOCOMMIT) & ~CONN_READ_ONLY);
  world.conn->state = CONN_STATE_CONNECTED;
  // Cleared and hooked only now, so the list holds nothing but what ConnApplyPresetSettings sends.
  g_sent.clear();
  world.fake.ops().DRV_SetOption = &RecordingSetOption;
  ConnApplyPresetSettings(world.conn);
  ASSERT_EQ(world.conn->state, CONN_STATE_CONNECTED);
  // The order is part of the check: autocommit off, then read-only, then the catalog.
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x22030000, "0"}, {0x22030001, "1"}, {0x2103006D, "cat"}};
  EXPECT_EQ(g_sent, expected);
  // The getters must now give the chosen values, 0 and 1, and not the autocommit on and read-write
  // set above.
  SQLUINTEGER value = 9;
  ASSERT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(SQLGetConnectAttr(world.Dbc(), SQL_ATTR_ACCESS_MODE, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, 1u);
}

// A setting refused after the connect undoes the connect: the state falls back to allocated and
// both handles go to 0, but the agent's error number and message stay for the caller to read.
// Otherwise the application would run with autocommit on after asking for it to be off.
TEST(ConnAttr, RefusedPresetFailsTheConnect) {
  StmtWorld world;
  world.conn->state = CONN_STATE_ALLOCATED;
  ASSERT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  world.conn->state = CONN_STATE_CONNECTED;
  world.fake.FailAt(AGENT_SLOT_DRV_SetOption, 1, ERR_GENERAL, "refused", "S1000");
  ConnApplyPresetSettings(world.conn);
  EXPECT_EQ(world.conn->state, CONN_STATE_ALLOCATED);
  EXPECT_EQ(world.conn->agentConn, 0u);
  EXPECT_EQ(world.conn->serverHandle, 0u);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_GENERAL);
  EXPECT_NE(world.conn->messages, nullptr);
}

// The warning comes with the first statement's send and must not end the loop over the others.
TEST(ConnAttr, StatementOptionReachesEveryStatementAfterAWarning) {
  StmtWorld world(SQL_OV_ODBC2);
  OdbcStmt *stmts[] = {world.NewStmt(), world.NewStmt(), world.NewStmt()};
  world.fake.SetInfo(0x32030009, 7);  // what the agent settled on
  world.fake.FailAt(AGENT_SLOT_DRV_SetOption, 1, ERR_OPTION_CHANGED);
  EXPECT_EQ(SQLSetConnectOption(world.Dbc(), SQL_ROWSET_SIZE, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_OPTION_CHANGED);
  int settled = 0;
  // The test counts instead of naming a statement, so the order in which the connection visits
  // them stays free. Exactly one takes the agent's 7, the one whose send drew the warning, and a
  // size still at 1 would mean that the option never arrived.
  for (OdbcStmt *stmt : stmts) {
    EXPECT_NE(stmt->cursorState.rowsetSize, 1);
    settled += stmt->cursorState.rowsetSize == 7 ? 1 : 0;
  }
  EXPECT_EQ(settled, 1);
  // The connection's default for later statements is the requested 10, not the 7 settled for one
  // statement.
  EXPECT_EQ(world.conn->cursorDefaults.rowsetSize, 10);
}

TEST(ConnAttr, DtcChecks) {
  StmtWorld world;
  // Gets past the check that answers ERR_NOT_SUPPORTED in the row DtcWithoutXa, so the later ones
  // can be reached.
  world.conn->cn_hasXA = 1;
  EXPECT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_ENLIST_IN_DTC, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_TRANSACTION_STATE);
  // Only the address matters: it serves as a non-null transaction pointer, which fails at the
  // enlistment, while the null above fails on the transaction state.
  int transaction = 0;
  EXPECT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_ENLIST_IN_DTC, &transaction, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_DTC_ENLIST);
  world.conn->state = CONN_STATE_ALLOCATED;
  // The same pointer now gives ERR_NOT_CONNECTED, so the connection state is tested before any
  // enlistment is tried.
  EXPECT_EQ(SQLSetConnectAttr(world.Dbc(), SQL_ATTR_ENLIST_IN_DTC, &transaction, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(world.conn->errorNumber), ERR_NOT_CONNECTED);
  world.conn->state = CONN_STATE_CONNECTED;
}

}  // namespace
