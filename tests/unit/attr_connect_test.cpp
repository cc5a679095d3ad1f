// Connection settings chosen before the connect, through SQLDriverConnect on
// the core library with the fake agent: they are sent after the agent
// connect, in order, hold afterwards and across a reconnect; a refusal fails
// the connect and leaves the connection closed. The translate library name
// survives the disconnect like every other setting.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/entry/dllmain.h"
#include "odbc/core/driver_globals.h"
#include "util/handle_table.h"
#include "odbc/core/objects.h"
#include "tests/support/fake_agent.h"
#include "tests/unit/connect_testing.h"

namespace {

// Drives the ODBC entry points against a fake agent whose connect and set-option calls are wrapped
// by two spies. The fixture saves the fake's own functions, puts the spies in their place and
// installs the table before it allocates any handle. A connect empties g_sent and later option
// calls add to it, so a test sees what was sent since the last connect and compares it with the
// settings it chose. The spies and their state are global, so SetUp clears g_refuse, which makes
// one chosen option code fail.
constexpr char kIni[] =
    "[ODBC Data Sources]\nsrcA=FakeDrv\n"
    "[srcA]\nDriver=FakeDrv\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:ini\n";

// The agent's option calls after the last connect, and a code to refuse.
std::vector<std::pair<uint32_t, std::string>> g_sent;
uint32_t g_refuse = 0;
// The fake's own functions, saved by SetUp so that the spies can pass calls on to them.
int (*g_fakeSetOption)(uint32_t, uint32_t, void *) = nullptr;
int (*g_fakeConnect)(uint32_t, const AgentConnectRequest *, uint32_t *) = nullptr;

int SpySetOption(uint32_t handle, uint32_t code, void *value) {
  // The code decides what value points to: an int32_t or a NUL-terminated string. Integers are
  // recorded as decimal text, so one list holds both kinds, for example "0" and "sales".
  const bool text = agent_CodeKind(code) != AGK_INT;
  g_sent.emplace_back(code, text ? std::string(static_cast<const char *>(value))
                                 : std::to_string(*static_cast<int32_t *>(value)));
  // The call is recorded before this check, so a refused setting still appears in g_sent as the
  // last one tried.
  if (code == g_refuse) {
    // The message is posted on the handle before the error code is returned, so the driver can
    // pick it up for its diagnostics.
    FakeAgent::current()->PostError(handle, "read-only refused", "HY000");
    return 15;
  }
  return g_fakeSetOption(handle, code, value);
}
int SpyConnect(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn) {
  // Clearing comes first, so options sent during an earlier connection cannot be taken for ones
  // sent after this connect.
  g_sent.clear();
  return g_fakeConnect(server, request, outConn);
}

class PresetConnect : public ::testing::Test {
 protected:
  PresetConnect() : ini_(kIni) {}
  void SetUp() override {
    ASSERT_EQ(DrvInit(), 0);
    g_refuse = 0;
    // The originals must be read before the spies replace them; otherwise each spy would call
    // itself.
    g_fakeSetOption = fake_.ops().DRV_SetOption;
    g_fakeConnect = fake_.ops().DRV_Connect;
    fake_.ops().DRV_SetOption = &SpySetOption;
    fake_.ops().DRV_Connect = &SpyConnect;
    fake_.Install();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    // A refused connect leaves the handle unconnected, and SQLDisconnect would then return an
    // error. A connected handle, on the other hand, cannot be freed before it is disconnected.
    if (conn()->state == CONN_STATE_CONNECTED) {
      EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    DrvTerm();
  }
  OdbcConn *conn() {
    // The ODBC handle is not a pointer to the object but a 32-bit number looked up in the driver's
    // table.
    return static_cast<OdbcConn *>(
        HDL_Lookup(&DrvConnTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dbc_))));
  }
  SQLRETURN Connect() {
    char in[] = "DSN=srcA;UID=u;PWD=p";
    return SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(in), SQL_NTS, nullptr, 0, nullptr,
                            SQL_DRIVER_NOPROMPT);
  }
  // The application's choices, made while not connected.
  void ChooseSettings() {
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
              SQL_SUCCESS);
    char catalog[] = "salesXX";
    // The length of 5 takes only "sales" from the buffer, so the letters after it show whether the
    // driver respects a length without a NUL.
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, catalog, 5), SQL_SUCCESS);
  }
  // The calls after the agent connect that carry the three settings, in order.
  std::vector<std::pair<uint32_t, std::string>> PresetSends() const {
    std::vector<std::pair<uint32_t, std::string>> seen;
    for (const auto &call : g_sent) {
      // Keeps autocommit, access mode and current catalog, in that order of codes, and leaves out
      // options that the connect sends on its own account.
      if (call.first == 0x22030000 || call.first == 0x22030001 || call.first == 0x2103006D) seen.push_back(call);
    }
    return seen;
  }
  SQLUINTEGER ReadInt(SQLINTEGER attribute) {
    // 77 is not a valid value of the attributes read here, so a call that succeeds without writing
    // its output is noticed.
    SQLUINTEGER value = 77;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, attribute, &value, 0, nullptr), SQL_SUCCESS);
    return value;
  }

  IniFiles ini_;
  FakeAgent fake_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

TEST_F(PresetConnect, ChoicesAreSentAfterTheConnectAndHold) {
  ChooseSettings();
  char remembered[16] = "?";
  SQLINTEGER length = 0;
  // Before any connect the value can come only from what the driver has stored. The length is 5,
  // without the NUL.
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, remembered, sizeof remembered, &length), SQL_SUCCESS);
  EXPECT_STREQ(remembered, "sales");
  EXPECT_EQ(length, 5);

  ASSERT_EQ(Connect(), SQL_SUCCESS);
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {0x22030000, "0"}, {0x22030001, "1"}, {0x2103006D, "sales"}};
  // Autocommit off is sent as 0 and read-only mode as 1.
  EXPECT_EQ(PresetSends(), expected);
  EXPECT_EQ(g_sent.back(), expected.back());  // after everything the connect sends itself
  EXPECT_EQ(ReadInt(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
  EXPECT_EQ(ReadInt(SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_ONLY);

  // Settings survive the disconnect and are sent again at the next connect.
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  // The spy emptied the list at this second connect, so an equal list means that the settings were
  // really sent again.
  EXPECT_EQ(PresetSends(), expected);
  EXPECT_EQ(ReadInt(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
}

TEST_F(PresetConnect, ChoiceMadeWhileConnectedHoldsAtTheNextConnect) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  EXPECT_TRUE(PresetSends().empty());  // nothing chosen: nothing overrides the agent
  // This choice goes to the open connection, but its record is wiped by the next connect. The
  // single entry expected below is therefore the repeat.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  const std::vector<std::pair<uint32_t, std::string>> expected = {{0x22030000, "0"}};
  EXPECT_EQ(PresetSends(), expected);
  EXPECT_EQ(ReadInt(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
}

TEST_F(PresetConnect, RefusalFailsTheConnectAndLeavesItClosed) {
  ChooseSettings();
  // The second of the three settings is refused, so one is accepted before it and one is still
  // waiting behind it.
  g_refuse = 0x22030001;
  EXPECT_EQ(Connect(), SQL_ERROR);
  EXPECT_EQ(conn()->state, CONN_STATE_ALLOCATED);
  EXPECT_EQ(conn()->agentConn, 0u);
  EXPECT_EQ(conn()->serverHandle, 0u);
  // The failed connect must also give back the server reference it took, not just close the
  // connection.
  EXPECT_EQ(fake_.serverRefs(), 0);
  // The catalog is never sent after the refusal.
  const std::vector<std::pair<uint32_t, std::string>> expected = {{0x22030000, "0"}, {0x22030001, "1"}};
  EXPECT_EQ(PresetSends(), expected);
  SQLCHAR state[6] = {};
  SQLCHAR text[256] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // The agent's own message must reach the application as the first diagnostic record of the
  // connection handle.
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_NE(std::strstr(reinterpret_cast<char *>(text), "read-only refused"), nullptr);

  // The same handle connects once the agent accepts.
  g_refuse = 0;
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  // The settings are not chosen again here, so the failed connect must have left them in place.
  EXPECT_EQ(ReadInt(SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_ONLY);
}

TEST_F(PresetConnect, TranslateLibrarySurvivesTheDisconnect) {
  ASSERT_EQ(Connect(), SQL_SUCCESS);
  char name[] = "libxlate.so";
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TRANSLATE_LIB, name, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  char out[32] = "?";
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TRANSLATE_LIB, out, sizeof out, &length), SQL_SUCCESS);
  EXPECT_STREQ(out, "libxlate.so");
  EXPECT_EQ(length, 11);
  char option[256] = "?";
  // The older call has no argument for the buffer size, so the buffer is given the full 256 bytes
  // that ODBC allows for an option string.
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_TRANSLATE_DLL, option), SQL_SUCCESS);
  EXPECT_STREQ(option, "libxlate.so");
}

}  // namespace
