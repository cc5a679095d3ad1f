// SQLConnect and SQLDriverConnect on the core library with the fake agent:
// output strings and their copy-out, the connected-handle check, flags on
// reconnect, prompting, the settings handed to the agent, and the mended
// faults (whole user name and password, braces, passwords in the trace).
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/connect/connect.h"
#include "odbc/entry/dllmain.h"
#include "odbc/core/driver_globals.h"
#include "util/errnums.h"
#include "util/handle_table.h"
#include "odbc/core/objects.h"
#include "odbc/core/trace.h"
#include "tests/support/fake_agent.h"
#include "tests/unit/connect_testing.h"
#include "util/heap.h"

namespace {

// The data source of the tests. It supplies a driver class and a URL but no user or password, and
// its URL differs from those in the connect strings, so a test can tell which source won.
constexpr char kIni[] =
    "[ODBC Data Sources]\nsrcC=FakeDrv\n"
    "[srcC]\nDriver=FakeDrv\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:ini\n";

// The output string is compared as one text, so the order, the spelling and the default of each
// keyword are all pinned; a new keyword or a changed default has to be entered here too.
constexpr char kLongDefaults[] =
    "DRIVER={X};UID=u;PWD=p;JDBC=;URL=jdbc:x;FBS=60;READONLY=;NLB=;MAXROWS=0;NOAC=FALSE;"
    "DYN_CURS_SENSITIVITY=LOW;DLF=FALSE;NRSSL=FALSE;J_DCAT=FALSE;J_DSCH=FALSE;J_SSTOFF=FALSE;"
    "J_NSQI=FALSE;PNSOSC=0;NSSSE=FALSE;SQLDBMSNAME=;MASE=;IV=;IA=;NEGPRECFIX=FALSE;Server=Tarnwick";

// The JDBC driver text of the last connect request (the fake keeps the rest).
std::string g_jdbcDriver;
// The fake's own connect function, saved by SetUp before the spy replaces it. Saved afterwards, it
// would be the spy, which would then call itself without end.
int (*g_fakeConnect)(uint32_t, const AgentConnectRequest *, uint32_t *) = nullptr;
// Forwards the call after noting the driver text, so the fake still makes its record. A null text
// is stored as a marker because a std::string cannot be built from null.
int SpyConnect(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn) {
  g_jdbcDriver = request->jdbcDriver != nullptr ? request->jdbcDriver : "<null>";
  return g_fakeConnect(server, request, outConn);
}

// Widens byte by byte, which is right for ASCII only; other characters are added as u"" literals.
std::u16string U16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }
// The pointer leads into the string itself, so the string must outlive the call and must not be
// resized meanwhile.
SQLWCHAR *W(std::u16string &text) { return reinterpret_cast<SQLWCHAR *>(text.data()); }

// Gives each test its own ini files, fake agent, environment and unconnected ODBC 3 connection
// handle, and drives the driver through the exported calls. Tests may end connected or not.
class ConnectTest : public ::testing::Test {
 protected:
  ConnectTest() : ini_(kIni) {}
  void SetUp() override {
    ASSERT_EQ(DrvInit(), 0);
    g_fakeConnect = fake_.ops().DRV_Connect;
    fake_.ops().DRV_Connect = &SpyConnect;
    fake_.Install();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  // Runs even when SetUp stopped halfway, hence the null check. The order is fixed: a connected
  // handle cannot be freed, the connection goes before its environment, and the driver is shut
  // down last.
  void TearDown() override {
    if (conn() != nullptr && conn()->state == CONN_STATE_CONNECTED) {
      EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    DrvTerm();
  }

  // The handle is a key into DrvConnTable and not a pointer to the object, so the object is looked
  // up again on each use.
  OdbcConn *conn() {
    return static_cast<OdbcConn *>(
        HDL_Lookup(&DrvConnTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dbc_))));
  }
  // Follows the current agentConn, so after a reconnect it shows the record of the new connection.
  FakeConnRecord *agent() { return fake_.Conn(conn()->agentConn); }

  SQLRETURN DriverConnect(const std::string &in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                          char *out = nullptr, SQLSMALLINT outMax = 0, SQLSMALLINT *outLength = nullptr) {
    return SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(in.c_str())),
                            SQL_NTS, reinterpret_cast<SQLCHAR *>(out), outMax, outLength, completion);
  }
  // The output string of a connect that must succeed whole.
  std::string Output(const std::string &in) {
    char out[2048];
    // Starts at -1, which no output has as its length, so a length that was never written fails
    // the comparison.
    SQLSMALLINT length = -1;
    EXPECT_EQ(DriverConnect(in, SQL_DRIVER_NOPROMPT, out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(out)));
    return out;
  }

  IniFiles ini_;
  FakeAgent fake_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// With DSN= the output repeats the given keywords and adds only the fetch size. The URL and driver
// class from the ini file reach the agent without appearing in it.
TEST_F(ConnectTest, ShortOutputForm) {
  EXPECT_EQ(Output("DSN=srcC;UID=u;PWD=p"), "DSN=srcC;UID=u;PWD=p;FBS=60");
  EXPECT_EQ(agent()->url, "jdbc:fake:ini");
  EXPECT_EQ(agent()->dataSource, "srcC");
  EXPECT_EQ(g_jdbcDriver, "org.fake.Driver");
}

// DRIVER= instead of DSN= yields the long form with all defaults, and the agent is told the data
// source name "Default".
TEST_F(ConnectTest, LongOutputFormWithDriver) {
  EXPECT_EQ(Output("DRIVER={X};UID=u;PWD=p;URL=jdbc:x"), kLongDefaults);
  EXPECT_EQ(agent()->dataSource, "Default");
}

// The agent gets the bare value, while the output puts the braces back: without them the semicolon
// would end the password when the string is used for another connect.
TEST_F(ConnectTest, OutputRebracesValuesWithSemicolons) {
  EXPECT_EQ(Output("DSN=srcC;UID=u;PWD={a;b}"), "DSN=srcC;UID=u;PWD={a;b};FBS=60");
  EXPECT_EQ(agent()->password, "a;b");
}

// Ten bytes hold nine characters, "DSN=srcC;", and the terminator, while the length reports all
// 27. The cut is only a warning; the connection stands.
TEST_F(ConnectTest, NarrowCopyOutCutsAndReportsFullLength) {
  const std::string full = "DSN=srcC;UID=u;PWD=p;FBS=60";
  char out[10 + 4];
  memset(out, '#', sizeof out);
  SQLSMALLINT length = 0;
  EXPECT_EQ(DriverConnect("DSN=srcC;UID=u;PWD=p", SQL_DRIVER_NOPROMPT, out, 10, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(out), full.substr(0, 9));
  EXPECT_EQ(out[10], '#');  // nothing past the buffer
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(full.size()));
  EXPECT_EQ(int32_t(conn()->errorNumber), ERR_TRUNCATED);
}

// A null buffer is a question about the length, so there is no truncation warning, unlike a buffer
// of size 0 in WideCopyOut.
TEST_F(ConnectTest, NarrowLengthQueryWithoutBuffer) {
  SQLSMALLINT length = 0;
  EXPECT_EQ(DriverConnect("DSN=srcC;UID=u;PWD=p", SQL_DRIVER_NOPROMPT, nullptr, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 27);
}

// The accented letter tells the units apart: it is one UTF-16 unit but two UTF-8 bytes. The
// agent's password therefore gains C3 A9, while the output length is 27 + 1 = 28 units.
TEST_F(ConnectTest, WideCopyOut) {
  std::u16string in = U16("DSN=srcC;UID=u;PWD=p") + u"\u00e9";
  SQLWCHAR out[8];
  for (SQLWCHAR &c : out) c = 0x2323;
  SQLSMALLINT length = 0;
  // outMax 0 with a buffer: nothing written, 01004, the full length in units.
  EXPECT_EQ(SQLDriverConnectW(dbc_, nullptr, W(in), SQL_NTS, out, 0, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(int32_t(conn()->errorNumber), ERR_TRUNCATED);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(out[0], 0x2323);
  EXPECT_EQ(agent()->password, "p\xC3\xA9");
  // The cut connect above did succeed, and a connected handle would refuse the next one.
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // A whole copy.
  SQLWCHAR whole[64];
  EXPECT_EQ(SQLDriverConnectW(dbc_, nullptr, W(in), SQL_NTS, whole, 64, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  std::u16string expected = U16("DSN=srcC;UID=u;PWD=p#;FBS=60");
  // Index 20 is the # placeholder, right after the 20 characters of "DSN=srcC;UID=u;PWD=p".
  expected[20] = 0xE9;
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(whole)), expected);
  EXPECT_EQ(length, 28);
}

// The refusal must come before anything is changed: the agent sees no second connect, and the user
// name and agent connection remain those of the first.
TEST_F(ConnectTest, SecondConnectIsRefused) {
  ASSERT_EQ(DriverConnect("DSN=srcC;UID=u;PWD=p"), SQL_SUCCESS);
  const uint32_t agentConn = conn()->agentConn;
  EXPECT_EQ(DriverConnect("DSN=srcC;UID=v;PWD=q"), SQL_ERROR);
  EXPECT_EQ(int32_t(conn()->errorNumber), ERR_CONNECTION_IN_USE);
  SQLCHAR dsn[] = "srcC";
  EXPECT_EQ(SQLConnect(dbc_, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(conn()->errorNumber), ERR_CONNECTION_IN_USE);
  EXPECT_EQ(conn()->state, CONN_STATE_CONNECTED);
  EXPECT_EQ(conn()->agentConn, agentConn);
  EXPECT_STREQ(conn()->uid, "u");
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 1);
}

// The same handle is used twice, so flags left from the first connect would show. IV is turned off
// explicitly, READONLY is merely absent the second time, and both flags must be clear.
TEST_F(ConnectTest, ReconnectClearsIncludeViews) {
  ASSERT_EQ(DriverConnect("DSN=srcC;UID=u;PWD=p;IV=TRUE;READONLY=yes"), SQL_SUCCESS);
  EXPECT_NE(conn()->flags & CONN_INCLUDE_VIEWS, 0);
  EXPECT_EQ(agent()->readOnly, 1);
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  ASSERT_EQ(DriverConnect("DSN=srcC;UID=u;PWD=p;IV=FALSE"), SQL_SUCCESS);
  EXPECT_EQ(conn()->flags & CONN_INCLUDE_VIEWS, 0);
  EXPECT_EQ(conn()->flags & CONN_READ_ONLY, 0);
}

// SQL_NO_DATA is the expected result where the driver wants its dialog and the prompt ends as
// cancelled.
struct PromptCase {
  const char *name;
  SQLUSMALLINT completion;
  const char *in;
  SQLRETURN expected;
};
// Found by GoogleTest through its name, so a failing case is printed by name and not as raw bytes.
void PrintTo(const PromptCase &c, std::ostream *os) { *os << c.name; }
class PromptTest : public ConnectTest, public ::testing::WithParamInterface<PromptCase> {};
TEST_P(PromptTest, DialogCancelsOrIsSkipped) {
  EXPECT_EQ(DriverConnect(GetParam().in, GetParam().completion), GetParam().expected);
  const bool connected = GetParam().expected == SQL_SUCCESS;
  // A cancelled prompt leaves the handle in state 1, with no agent call, error number or message,
  // so the application can try again.
  EXPECT_EQ(conn()->state, connected ? 2 : 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), connected ? 1 : 0);
  if (!connected) {
    EXPECT_EQ(int32_t(conn()->errorNumber), ERR_NONE);
    EXPECT_EQ(conn()->messages, nullptr);
  }
}
// A password starting with a blank counts as missing, as does an empty user name. NLB=yes
// suppresses even SQL_DRIVER_PROMPT, and SQL_DRIVER_NOPROMPT connects with neither user nor
// password.
const PromptCase kPrompts[] = {
    {"CompleteWithUserAndPassword", SQL_DRIVER_COMPLETE, "DSN=srcC;UID=u;PWD=p", SQL_SUCCESS},
    {"CompletePasswordStartsWithBlank", SQL_DRIVER_COMPLETE, "DSN=srcC;UID=u;PWD= x", SQL_NO_DATA},
    {"CompleteRequiredEmptyUser", SQL_DRIVER_COMPLETE_REQUIRED, "DSN=srcC;UID=;PWD=p", SQL_NO_DATA},
    {"PromptAlways", SQL_DRIVER_PROMPT, "DSN=srcC;UID=u;PWD=p", SQL_NO_DATA},
    {"NoLoginBoxNeverPrompts", SQL_DRIVER_PROMPT, "DSN=srcC;NLB=yes;UID=u;PWD=p", SQL_SUCCESS},
    {"NoPromptWithoutPassword", SQL_DRIVER_NOPROMPT, "DSN=srcC", SQL_SUCCESS},
};
INSTANTIATE_TEST_SUITE_P(Prompting, PromptTest, ::testing::ValuesIn(kPrompts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConnectTest, OptionsReachTheAgent) {
  ASSERT_EQ(DriverConnect("DSN=srcC;MAXROWS= -12x;DYN_CURS_SENSITIVITY=disabled;INITSQL=init.sql;"
                          "SQLDBMSNAME=Fake DB;NOAC=yes;PNSOSC=7;FBS=0"),
            SQL_SUCCESS);
  const ConnectOptions &o = agent()->options;
  // The number is read past the leading blank and up to the first character that does not belong
  // to it, so " -12x" gives -12.
  EXPECT_EQ(o.MaxRows, -12);
  EXPECT_EQ(o.DynCursSensitivity, 2);
  EXPECT_STREQ(o.InitialSQL, "init.sql");
  EXPECT_STREQ(o.SqlDbmsName, "Fake DB");
  EXPECT_EQ(o.NoAutoCommit, 1);
  EXPECT_EQ(o.patchNullSizeOfSqlChar, 7);
  // FBS=0 is not taken as a size; the default of 60 stays.
  EXPECT_EQ(conn()->cn_fetchSize, 60u);
}

// SQLConnect's password is a value, not connect-string text: ";URL=..."
// inside it changes nothing, and the URL comes from odbc.ini.
TEST_F(ConnectTest, ConnectPasswordIsTakenWhole) {
  SQLCHAR dsn[] = "srcC";
  // The user name gets the same check: its JDBC= part must stay text and not replace the driver
  // class from the ini file.
  SQLCHAR uid[] = "us;JDBC=evil.Driver";
  SQLCHAR pwd[] = "a;URL=jdbc:x";
  ASSERT_EQ(SQLConnect(dbc_, dsn, SQL_NTS, uid, SQL_NTS, pwd, SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(agent()->password, "a;URL=jdbc:x");
  EXPECT_EQ(agent()->user, "us;JDBC=evil.Driver");
  EXPECT_EQ(agent()->url, "jdbc:fake:ini");
  EXPECT_EQ(g_jdbcDriver, "org.fake.Driver");
}

TEST_F(ConnectTest, ConnectWideAndLengths) {
  std::u16string dsn = U16("srcCxx"), uid = U16("u"), pwd = U16("p");
  // Lengths count characters, not bytes: 4 cuts "srcCxx" to "srcC". SQL_NTS may be mixed with
  // explicit lengths in one call.
  ASSERT_EQ(SQLConnectW(dbc_, W(dsn), 4, W(uid), SQL_NTS, W(pwd), 1), SQL_SUCCESS);
  EXPECT_EQ(agent()->dataSource, "srcC");
  EXPECT_EQ(agent()->user, "u");
  EXPECT_EQ(agent()->agentOptions.substr(0, 1), "W");
}

// SQL_NTS is the only negative length with a meaning. Others are refused in both forms, for the
// user name as for the data source, before the agent is called.
TEST_F(ConnectTest, ConnectNegativeLengthIsRefused) {
  SQLCHAR dsn[] = "srcC";
  EXPECT_EQ(SQLConnect(dbc_, dsn, SQL_NTS, dsn, -5, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(conn()->errorNumber), ERR_BAD_LENGTH);
  std::u16string wide = U16("srcC");
  EXPECT_EQ(SQLConnectW(dbc_, W(wide), -7, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(int32_t(conn()->errorNumber), ERR_BAD_LENGTH);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Connect), 0);
}

// Braces keep a semicolon inside a value and are then removed from PWD and URL, but for JDBC they
// reach the agent as part of the text.
TEST_F(ConnectTest, BracesQuoteValuesButJdbcKeepsThem) {
  ASSERT_EQ(DriverConnect("DSN=srcC;PWD={a;b};JDBC={A;B};URL={jdbc:h2:mem:t;DB_CLOSE_DELAY=-1}"),
            SQL_SUCCESS);
  EXPECT_EQ(agent()->password, "a;b");
  EXPECT_EQ(g_jdbcDriver, "{A;B}");
  EXPECT_EQ(agent()->url, "jdbc:h2:mem:t;DB_CLOSE_DELAY=-1");
}

TEST_F(ConnectTest, TraceNeverShowsPasswords) {
  const std::string file = ini_.dir().File("trace.log");
  // Set before TRC_Open, so that the trace goes to a file the test can read back.
  setenv("KVB_DEBUGFILE", file.c_str(), 1);
  TRC_Open(TRC_ODBC);
  ASSERT_TRUE(TRC_On());
  ASSERT_EQ(DriverConnect("DSN=srcC;UID=u;PWD=Secret1"), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  // Both passwords begin with "Secret", so one search covers the two ways of connecting.
  SQLCHAR dsn[] = "srcC", uid[] = "u", pwd[] = "Secret2";
  ASSERT_EQ(SQLConnect(dbc_, dsn, SQL_NTS, uid, SQL_NTS, pwd, SQL_NTS), SQL_SUCCESS);
  // Closed before the file is read, so that the whole trace is there.
  TRC_Close(TRC_ODBC);
  const std::string trace = ReadFileText(file);
  EXPECT_EQ(trace.find("Secret"), std::string::npos) << trace;
  EXPECT_NE(trace.find("ConnStr In =DSN=srcC;UID=u;PWD=***"), std::string::npos) << trace;
  EXPECT_NE(trace.find("connStr=[DSN=srcC;UID=u;PWD=***]"), std::string::npos) << trace;
  // The 29 is the length of the masked text: the real string has 27 characters, and *** is two
  // longer than the one-letter p counted there.
  EXPECT_NE(trace.find("cmd (29)=|DSN=srcC;UID=u;PWD=***;FBS=60|"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DSN=srcC;UID=u;PWD=***\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  key=[URL] data=[jdbc:fake:ini] supplied=0"), std::string::npos) << trace;
  // Keywords are traced one per line, but PWD must have no such line at all, not even a masked
  // one.
  EXPECT_EQ(trace.find("key=[PWD]"), std::string::npos) << trace;
}

}  // namespace
