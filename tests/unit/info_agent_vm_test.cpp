// Agent information and options with a real in-process VM on H2, HSQLDB and
// Derby: SQLGetInfo items against what DatabaseMetaData answers in a
// separate Java process (DbmdDump, compiled at build time), the constants,
// the mask and operator table, the connection settings, the scroll answers
// with and without the cursor layer, and DRV_SetOption's edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "tests/unit/agent_testing.h"
#include "util/heap.h"

namespace {

// Drives the agent's info and option calls through its function table against live in-process
// databases. The parameterised suite connects, lets a separate Java process print the matching
// metadata getters, and compares the two item by item. The H2Info tests hold one connection both
// as a handle and as its record, so they can change an option in the record and read the effect
// back through the handle. The cursor-layer switch is set without a handle and so outlives a
// connection; TearDown turns it off again.
const AgentOps &Agent() { return *JDBC_AgentTable(); }

// The value starts at -12345 so that a call that writes nothing cannot pass for a real answer such
// as 0 or 1. Pass rc when the return code matters; without it only the value is checked.
int32_t IntInfo(uint32_t handle, uint32_t code, int *rc = nullptr) {
  int32_t value = -12345;
  uint16_t length = 0;
  const int result = Agent().DRV_GetInfo(handle, code, &value, 4, &length);
  if (rc != nullptr) *rc = result;
  return value;
}

// The size is what the agent is told, while the buffer stays 4096 bytes, so a test may pass less
// to force a cut but must not pass more. The initial "?" shows up in the comparison if the call
// writes nothing.
std::string TextInfo(uint32_t handle, uint32_t code, int *rc = nullptr, int32_t size = 4096) {
  char text[4096] = "?";
  uint16_t length = 0;
  const int result = Agent().DRV_GetInfo(handle, code, text, size, &length);
  if (rc != nullptr) *rc = result;
  return text;
}

int SetInt(uint32_t handle, uint32_t code, int32_t value) { return Agent().DRV_SetOption(handle, code, &value); }

// --- Items against the Java program's view of the same database ---------------------

enum Form { INT, TEXT, YES_NO };

// The getter name does double duty: it is an argument of the Java program and the key under which
// its answer is found. The form picks the info code and the way the answer is compared.
struct ItemRow {
  uint16_t item;
  Form form;
  const char *getter;
};

// Items 13 and 17 name the same getter, since without a configured name both report the product
// name; the parsed map then holds one entry that serves both rows.
const ItemRow kItems[] = {
    {0, INT, "getMaxConnections"},          {13, TEXT, "getDatabaseProductName"},
    {17, TEXT, "getDatabaseProductName"},   {18, TEXT, "getDatabaseProductVersion"},
    {19, YES_NO, "allTablesAreSelectable"}, {20, YES_NO, "allProceduresAreCallable"},
    {21, YES_NO, "supportsStoredProcedures"}, {25, YES_NO, "isReadOnly"},
    {26, INT, "getDefaultTransactionIsolation"}, {27, YES_NO, "supportsExpressionsInOrderBy"},
    {29, TEXT, "getIdentifierQuoteString"}, {30, INT, "getMaxColumnNameLength"},
    {35, INT, "getMaxTableNameLength"},     {36, YES_NO, "supportsMultipleResultSets"},
    {38, YES_NO, "supportsOuterJoins"},     {39, TEXT, "getSchemaTerm"},
    {40, TEXT, "getProcedureTerm"},         {41, TEXT, "getCatalogSeparator"},
    {42, TEXT, "getCatalogTerm"},
    {73, YES_NO, "supportsIntegrityEnhancementFacility"}, {87, YES_NO, "supportsColumnAliasing"},
    {89, TEXT, "getSQLKeywords"},           {94, TEXT, "getExtraNameCharacters"},
    {100, INT, "getMaxColumnsInSelect"},    {103, YES_NO, "doesMaxRowSizeIncludeBlobs"},
    {104, INT, "getMaxRowSize"},            {105, INT, "getMaxStatementLength"},
    {113, YES_NO, "supportsLikeEscapeClause"},
};

// The Java program opens an in-memory database in its own process, not the one the agent is
// connected to, so only answers that don't depend on stored data can be compared.
struct DbRow {
  const AgentBackEnd *db;
  const char *dumpUrl;  // a JDBC URL of the same kind of database for the Java program
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// row.
void PrintTo(const DbRow &row, std::ostream *os) { *os << row.db->name; }

// The Java program's "getter=value" lines.
std::map<std::string, std::string> Dump(const char *url) {
  // The URL is put in single quotes because popen hands the command to a shell, and the semicolon
  // in the Derby URL would otherwise end the command there.
  std::string command = std::string(ZORA_JAVA_BIN) + " -cp " ZORA_DBMD_DIR
                        ":/usr/share/java/h2.jar:/usr/share/java/hsqldb.jar:/usr/share/java/derby.jar"
                        " -Dderby.stream.error.file=/dev/null DbmdDump '" + url + "'";
  for (const ItemRow &row : kItems) command += std::string(" ") + row.getter;
  std::map<std::string, std::string> values;
  FILE *pipe = popen(command.c_str(), "r");
  // A pipe that can't be opened gives an empty map, which the caller turns into a failed
  // assertion.
  if (pipe == nullptr) return values;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // Splitting at the first '=' keeps a value that itself holds one: "a=b=c" gives key "a" and
    // value "b=c". Output lines without '=' are skipped.
    const size_t eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  pclose(pipe);
  return values;
}

class Items : public ::testing::TestWithParam<DbRow> {};

TEST_P(Items, MatchTheDatabaseMetaData) {
  uint32_t conn = 0;
  ASSERT_EQ(AgentConnect(*GetParam().db, &conn), 0);
  const auto expected = Dump(GetParam().dumpUrl);
  ASSERT_FALSE(expected.empty());
  for (const ItemRow &row : kItems) {
    // A getter the Java program didn't answer makes at() throw, which fails the test instead of
    // comparing against an empty string.
    const std::string want = expected.at(row.getter);
    int rc = -1;
    switch (row.form) {
      // Numbers are compared as decimal text, so the map can keep every answer as the Java program
      // printed it.
      case INT: EXPECT_EQ(std::to_string(IntInfo(conn, agent_GetInfoIntCode(row.item), &rc)), want); break;
      case TEXT: EXPECT_EQ(TextInfo(conn, agent_GetInfoTextCode(row.item), &rc), want); break;
      case YES_NO:
        // Java prints a boolean as "true" or "false", while the agent answers "Y" or "N"; whatever
        // isn't "true" is expected as "N".
        EXPECT_EQ(TextInfo(conn, agent_GetInfoTextCode(row.item), &rc), want == "true" ? "Y" : "N");
        break;
    }
    EXPECT_EQ(rc, 0) << row.item;
  }
  // The function lists and the conversion items come back without an error.
  for (uint16_t item : {49, 50, 51, 52, 56, 57, 72, 91, 92, 95}) {
    // Starting from -1 makes sure that the 0 checked below was written by the call; the value
    // itself is dropped.
    int rc = -1;
    (void)IntInfo(conn, agent_GetInfoIntCode(item), &rc);
    EXPECT_EQ(rc, 0) << item;
  }
  EXPECT_EQ(Agent().DRV_Disconnect(conn), 0);
}

// The generator uses the database name as the test name suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(InProcess, Items,
                         ::testing::Values(DbRow{&kAgentH2, "jdbc:h2:mem:dump"},
                                           DbRow{&kAgentHsqldb, "jdbc:hsqldb:mem:dump"},
                                           DbRow{&kAgentDerby, "jdbc:derby:memory:dump;create=true"}),
                         [](const auto &info) { return std::string(info.param.db->name); });

// --- Constants, mask, operator table -------------------------------------------------

class H2Info : public ::testing::Test {
 protected:
  // Readiness is set by hand because the fixture doesn't go through the library's init entry. The
  // error list is drained after the connect so that a test can later demand that its own calls
  // left nothing behind.
  void SetUp() override {
    JDBC_LibReady = 1;
    ASSERT_EQ(AgentConnect(kAgentH2, &handle), 0);
    (void)AgentErrors(handle);  // whatever the connect left
    conn = AgentConn(handle);
  }
  // The cursor layer is switched off even when a test failed halfway, so the next test starts from
  // the forward-only answers.
  void TearDown() override {
    JDBC_SetCursorLayerInstalled(false);
    EXPECT_EQ(Agent().DRV_Disconnect(handle), 0);
  }
  // EXPECT is used because GoogleTest's ASSERT macros can't be used in a function that returns a
  // value; a failed allocation is reported here and the test carries on with whatever handle it
  // got.
  uint32_t NewStmt() {
    uint32_t stmt = 0;
    EXPECT_EQ(Agent().DRV_AllocStmt(handle, &stmt), 0);
    return stmt;
  }
  uint32_t handle = 0;
  AgentConnRec *conn = nullptr;
};

TEST_F(H2Info, Constants) {
  int rc = -1;
  EXPECT_EQ(TextInfo(handle, 0x21040006, &rc), "libzoradrvu.so");
  uint16_t length = 0;
  int32_t value = 9;
  EXPECT_EQ(Agent().DRV_GetInfo(handle, 0x22040006, &value, 4, &length), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(TextInfo(handle, agent_GetInfoTextCode(77)), "03.50");
  EXPECT_EQ(TextInfo(handle, agent_GetInfoTextCode(10)), "03.50.0000");
  EXPECT_EQ(TextInfo(handle, agent_GetInfoTextCode(6), nullptr, 5), "libz");  // cut, still 0
  EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(169)), 0x40);
  EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(10021)), 2);
  // Two items must agree with each other; the shared value itself is not pinned down.
  EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(115)), IntInfo(handle, agent_GetInfoIntCode(65003)));
  // Unknown codes, classes, groups and kinds.
  for (uint32_t code : {0x220400ABu, 0x22040000u + 9999, 0x22050000u, 0x23040011u, 0x22010019u}) {
    (void)IntInfo(handle, code, &rc);
    EXPECT_EQ(rc, ERR_NOT_SUPPORTED) << std::hex << code;
  }
  const auto left = AgentErrors(handle);
  // The streamed front() is evaluated only when the check fails, that is when the list has an
  // entry, so an empty list is never read. The check shows that refused codes post no error
  // record.
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_EQ(TextInfo(AgentServer(), 0x11010000, &rc), "jdbc");
  (void)IntInfo(AgentServer(), 0x12010001, &rc);
  EXPECT_EQ(rc, ERR_NOT_SUPPORTED);
  (void)IntInfo(0x1234, 0x22040000, &rc);
  // A handle that belongs to no table is reported as a bad argument, even though the code asked
  // for is a valid one.
  EXPECT_EQ(rc, ERR_BAD_ARGUMENT);
}

TEST_F(H2Info, MaskAndOperatorTable) {
  // Cleared first to make a side effect visible: merely reading the capability mask sets this flag
  // to 1.
  conn->dynCursorsAllowed = 0;
  EXPECT_EQ(IntInfo(handle, AGENT_CAP_MASK), 0x379F);
  EXPECT_EQ(conn->dynCursorsAllowed, 1);
  conn->options.NoAutoCommit = 1;
  // NoAutoCommit takes out one bit: 0x379F - 0x100 = 0x369F.
  EXPECT_EQ(IntInfo(handle, AGENT_CAP_MASK), 0x369F);
  EXPECT_EQ(IntInfo(handle, AGENT_WIDE_TEXT), conn->wide);
  // Kind 2 is refused, and the 77 put in the count beforehand shows that a refused call leaves the
  // table untouched.
  OpTable table{2, 77, nullptr};
  EXPECT_EQ(Agent().DRV_GetOpTable(handle, &table), 43);
  EXPECT_EQ(table.count, 77);
  table.kind = 1;
  ASSERT_EQ(Agent().DRV_GetOpTable(handle, &table), 0);
  // This has to be an ASSERT, because rows[8] is read below and exists only if there are nine
  // rows.
  ASSERT_EQ(table.count, 9);
  EXPECT_EQ(table.rows[0].sqlType, 1);
  EXPECT_EQ(table.rows[0].mask, 0x2A31FEu);
  EXPECT_EQ(table.rows[8].sqlType, -2);
  EXPECT_EQ(Agent().DRV_GetOpTable(0x1234, &table), 21);
}

TEST_F(H2Info, Settings) {
  conn->options.SqlDbmsName = heap_Strdup("Oracle");  // the record frees it
  EXPECT_EQ(TextInfo(handle, agent_GetInfoTextCode(17)), "Oracle");
  // The configured name replaces item 17 only; item 13 still gives the real product name.
  EXPECT_EQ(TextInfo(handle, agent_GetInfoTextCode(13)), "H2");
  conn->options.JetNoSupportOfQuotedIdentifier = 1;
  // A single blank is ODBC's way of saying that quoted identifiers are not supported.
  EXPECT_EQ(TextInfo(handle, agent_GetInfoTextCode(29)), " ");
  EXPECT_EQ(SetInt(handle, AGENT_MULTI_STMT_EMUL, 1), 0);
  EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(1)), 0);
  EXPECT_EQ(SetInt(handle, AGENT_ACCESS_MODE, 1), 0);
  EXPECT_EQ(conn->readOnly, 1);
  EXPECT_EQ(IntInfo(handle, AGENT_ACCESS_MODE), 1);
  EXPECT_EQ(SetInt(handle, AGENT_TXN_ISOLATION, 2), 0);
  EXPECT_EQ(IntInfo(handle, AGENT_TXN_ISOLATION), 2);
  EXPECT_EQ(SetInt(handle, 0x2201000F, 1), 43);
}

// The scroll answers: forward-only until the cursor layer is installed.
TEST_F(H2Info, ScrollAnswersFollowTheCursorLayer) {
  // Each row gives an item's answer before and after the switch. Both passes use the same
  // connection, so the answers must be worked out at each query and not fixed at connect time.
  const struct {
    uint16_t item;
    int32_t interim;
    int32_t installed;
  } rows[] = {{8, 1, 191},       {43, 1, 11},       {44, 1, 31},       {78, 0, 1},     {79, 0, 31},
              {81, 11, 15},      {82, 0, 74},       {144, 0, 0x11E47},  {145, 0, 0x407B}, {146, 1, 1},
              {147, 0x81, 0x4083}, {150, 0, 0xF1E4F}, {151, 0, 0x404B}, {167, 0, 0xF064F}, {168, 0, 0x508B}};
  for (const auto &row : rows) EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(row.item)), row.interim) << row.item;
  JDBC_SetCursorLayerInstalled(true);
  for (const auto &row : rows) EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(row.item)), row.installed) << row.item;
  conn->options.DynCursSensitivity = 2;
  // Sensitivity 2 narrows the installed answer from 31 (binary 11111) to 17 (binary 10001): the
  // bits 2, 4 and 8 go.
  EXPECT_EQ(IntInfo(handle, agent_GetInfoIntCode(44)), 17);
  EXPECT_EQ(IntInfo(handle, 0x2201000B), 0);
  conn->options.DynCursSensitivity = 1;
  EXPECT_EQ(IntInfo(handle, 0x2201000B), 1);
}

// --- Statement options --------------------------------------------------------------------

TEST_F(H2Info, CursorOptionsWithTheCursorLayer) {
  JDBC_SetCursorLayerInstalled(true);
  conn->dynCursorsAllowed = 0;
  const uint32_t stmt = NewStmt();
  // Return code 75 means that the request was replaced by a value the agent can give: type 2 is
  // asked for and type 1 is stored.
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CURSOR_TYPE, 2), 75);  // dynamic not yet allowed
  EXPECT_EQ(IntInfo(stmt, AGENT_STMT_CURSOR_TYPE), 1);
  EXPECT_EQ(SetInt(stmt, 0x32030008, 10), 75);
  EXPECT_EQ(IntInfo(stmt, 0x32030008), 0);
  (void)IntInfo(handle, AGENT_CAP_MASK);
  // Reading the capability mask just above set dynCursorsAllowed, so the request that was replaced
  // before is now taken as asked. The order of these steps is the point of the test.
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CURSOR_TYPE, 2), 0);
  EXPECT_EQ(SetInt(stmt, 0x32030008, 6000), 0);
  // This cap is silent: 6000 is stored as 5000 while the call returns 0 and not 75.
  EXPECT_EQ(IntInfo(stmt, 0x32030008), 5000);
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CONCURRENCY, 3), 75);
  EXPECT_EQ(IntInfo(stmt, AGENT_STMT_CONCURRENCY), 4);
  conn->options.DynCursSensitivity = 2;
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CURSOR_TYPE, 1), 75);
  EXPECT_EQ(IntInfo(stmt, AGENT_STMT_CURSOR_TYPE), 3);
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CURSOR_TYPE, 7), 21);
  // A refused value, unlike a replaced one, leaves the earlier setting of 3 in place.
  EXPECT_EQ(IntInfo(stmt, AGENT_STMT_CURSOR_TYPE), 3);
}

// Without the cursor layer a scrolling type or another concurrency is refused with 43 instead of
// being replaced; only the plain values, type 0 and concurrency 1, are shown to pass.
TEST_F(H2Info, CursorOptionsBeforeTheCursorLayer) {
  const uint32_t stmt = NewStmt();
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CURSOR_TYPE, 3), 43);
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CONCURRENCY, 2), 43);
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CONCURRENCY, 1), 0);
  EXPECT_EQ(SetInt(stmt, AGENT_STMT_CURSOR_TYPE, 0), 0);
  EXPECT_EQ(IntInfo(stmt, AGENT_STMT_CURSOR_TYPE), 0);
}

TEST_F(H2Info, StatementOptionCaps) {
  const uint32_t stmt = NewStmt();
  EXPECT_EQ(SetInt(stmt, 0x32030009, 101), 75);
  EXPECT_EQ(IntInfo(stmt, 0x32030009), 100);
  // The limit itself is accepted without a warning: 100 gives 0, where 101 gave 75 and was stored
  // as 100.
  EXPECT_EQ(SetInt(stmt, 0x32030009, 100), 0);
  conn->options.NoRowsetSizeLimit = 1;
  EXPECT_EQ(SetInt(stmt, 0x32030009, 1000), 0);
  EXPECT_EQ(IntInfo(stmt, 0x32030009), 1000);
  conn->options.MaxRows = 50;
  // With MaxRows at 50, a request of 0 stands for no limit and is therefore cut to 50 just like
  // 60, while 20 lies below the cap and is kept.
  const struct {
    int32_t asked;
    int rc;
    int32_t stored;
  } maxRows[] = {{0, 75, 50}, {20, 0, 20}, {60, 75, 50}};
  for (const auto &row : maxRows) {
    EXPECT_EQ(SetInt(stmt, 0x32030001, row.asked), row.rc) << row.asked;
    EXPECT_EQ(IntInfo(stmt, 0x32030001), row.stored) << row.asked;
  }
  EXPECT_EQ(SetInt(stmt, 0x3203041A, 2), 0);
  EXPECT_EQ(SetInt(stmt, 0x3203041A, 0), 21);
  EXPECT_EQ(SetInt(stmt, 0x3203041A, 3), 21);
  // The refused 0 and 3 have not disturbed the 2 set before them.
  EXPECT_EQ(IntInfo(stmt, 0x3203041A), 2);
  for (uint32_t code : {0x32030004u, 0x32030005u, 0x3203000Du, 0x3203000Eu}) EXPECT_EQ(SetInt(stmt, code, 1), 43);
  EXPECT_EQ(IntInfo(stmt, 0x32030419), 0);  // no vendor statement
}

// At the time of the set there is no Java statement, so the agent must remember the 7 and hand it
// on when the prepare creates one.
TEST_F(H2Info, QueryTimeoutSetBeforePrepareIsApplied) {
  const uint32_t stmt = NewStmt();
  EXPECT_EQ(SetInt(stmt, 0x32030000, 7), 0);
  EXPECT_EQ(IntInfo(stmt, 0x32030000), 7);
  ASSERT_EQ(DRV_Prepare(stmt, "select 1"), 0);
  auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt));
  ASSERT_NE(rec, nullptr);
  // A Java statement must exist here, or the timeout read below would only repeat the remembered
  // value.
  ASSERT_NE(rec->jStmt, nullptr);
  EXPECT_EQ(IntInfo(stmt, 0x32030000), 7);  // Statement.getQueryTimeout
  EXPECT_EQ(IntInfo(stmt, AGENT_STMT_ROW_COUNT), -1);  // a SELECT
}

}  // namespace
