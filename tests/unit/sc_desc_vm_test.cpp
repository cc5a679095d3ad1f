// Table and column lookups of the cursor layer against HSQLDB in a Java VM:
// unquoted names folded by the data source's identifier case, a quoted
// mixed-case table, a table whose name holds "_" beside one the pattern
// also matches, a missing table reported as 42S02 on the statement, and a
// rewritten select list that the database accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_int.h"
#include "tests/unit/agent_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"

namespace {

// A cursor state over the agent's own table, with the settings the layer
// reads from the data source, its auxiliary statement 1 and its statement.
struct VmDesc : testing::Test {
  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  uint32_t conn = 0;
  CursorState state{};
  Keyset keyset{};
  char userName[129] = {};

  void SetUp() override {
    JDBC_LibReady = 1;
    // A database of its own per test: tests may share one process.
    static int databases = 0;
    const std::string url = std::string(kAgentHsqldb.url) + "scdesc" + std::to_string(++databases);
    ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &conn), 0);
    AgentConnRec *rec = AgentConn(conn);
    for (const char *sql : {"CREATE TABLE t_1 (id INT PRIMARY KEY, a VARCHAR(10))",
                            "CREATE TABLE tx1 (other INT, b INT, c INT)",
                            "CREATE TABLE \"MiXed\" (\"lower\" INT, upper_col INT)"}) {
      ASSERT_EQ(AgentExec(rec, sql), 0) << sql;
    }
    uint32_t stmt = 0;
    ASSERT_EQ(holder.table->DRV_AllocStmt(conn, &stmt), 0);
    (void)SCS_Init(&state, static_cast<int32_t>(stmt), conn, &holder, nullptr);
    ASSERT_EQ(holder.table->DRV_AllocStmt(conn, &state.aux1Stmt), 0);
    SCR_Init(&state.mainAnalysis);
    int16_t length = 0;
    char quote[8] = {};
    ASSERT_EQ(SCS_AgentInfoGet(&holder, conn, 29, quote, sizeof quote, &length), 0);
    state.quoteChar = quote[0] == ' ' ? 0 : quote[0];
    ASSERT_EQ(SCS_AgentInfoGet(&holder, conn, 28, &state.identifierCase, 4, &length), 0);
    ASSERT_EQ(SCS_AgentInfoGet(&holder, conn, 93, &state.quotedIdentifierCase, 4, &length), 0);
    ASSERT_EQ(SCS_AgentInfoGet(&holder, conn, 47, userName, sizeof userName, &length), 0);
    state.userName = userName;
    state.tables = arr_New(sizeof(TblDesc));
    state.tableColumns = arr_New(sizeof(TblColDesc));
    state.selectColumns = arr_New(sizeof(TblColDesc));
    keyset.keyColumns = arr_New(sizeof(TblColDesc));
    state.keyset = &keyset;
  }
  void TearDown() override {
    SCR_Free(&state.mainAnalysis);
    arr_Free(&state.tables, scr_FreeTableRec);
    arr_Free(&state.tableColumns, nullptr);
    arr_Free(&state.selectColumns, nullptr);
    arr_Free(&keyset.keyColumns, nullptr);
    if (state.aux1Stmt != 0) (void)holder.table->DRV_FreeStmt(state.aux1Stmt);
    if (state.agentStmt != 0) (void)holder.table->DRV_FreeStmt(state.agentStmt);
    if (conn != 0) (void)holder.table->DRV_Disconnect(conn);
  }

  // The tables of text resolved; the result of the lookup.
  int Resolve(const char *text) {
    SCR_Free(&state.mainAnalysis);
    arr_Free(&state.tables, scr_FreeTableRec);
    state.tables = arr_New(sizeof(TblDesc));
    if (SCR_AnalyseSQL(&state.mainAnalysis, text, 0, 0) != 0) return -1;
    if (SCR_TablesGet(&state.mainAnalysis, state.tables, 0) != 0) return -1;
    return scs_p_GetTblDescs(&state, static_cast<TblDesc *>(state.tables->items), state.tables->count);
  }
  TblDesc *Table(uint32_t i) { return static_cast<TblDesc *>(arr_At(state.tables, i)); }
  // The column names of the resolved tables.
  std::vector<std::string> Columns() {
    std::vector<std::string> names;
    DynArray *out = arr_New(sizeof(TblColDesc));
    EXPECT_EQ(scs_p_GetTblColDescs(&state, static_cast<TblDesc *>(state.tables->items), state.tables->count, 0,
                                   out),
              0);
    for (uint32_t i = 0; out != nullptr && i < out->count; ++i) {
      names.push_back(static_cast<TblColDesc *>(arr_At(out, i))->column);
    }
    arr_Free(&out, nullptr);
    return names;
  }
};

TEST_F(VmDesc, HsqldbReportsItsIdentifierRules) {
  EXPECT_EQ(state.quoteChar, '"');
  EXPECT_EQ(state.identifierCase, 1u);  // stored upper case
}

TEST_F(VmDesc, UnderscoreTableResolvesBesideTheOneItsPatternMatches) {
  ASSERT_EQ(Resolve("SELECT * FROM t_1"), 0);
  EXPECT_STREQ(Table(0)->name, "\"T_1\"");
  EXPECT_STREQ(Table(0)->owner, "\"PUBLIC\"");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"\"ID\"", "\"A\""}));
}

TEST_F(VmDesc, QuotedMixedCaseAndFoldedNames) {
  ASSERT_EQ(Resolve("SELECT * FROM \"MiXed\", Tx1"), 0);
  EXPECT_STREQ(Table(0)->name, "\"MiXed\"");
  EXPECT_STREQ(Table(1)->name, "\"TX1\"");
  EXPECT_EQ(Columns(), (std::vector<std::string>{"\"lower\"", "\"UPPER_COL\"", "\"OTHER\"", "\"B\"", "\"C\""}));
  // The same name unquoted folds to MIXED, which does not exist.
  EXPECT_EQ(Resolve("SELECT * FROM mixed"), ERR_TABLE_NOT_FOUND);
  const std::vector<std::string> errors = AgentErrors(state.agentStmt);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("42S02"), std::string::npos) << errors[0];
}

// The forward-only rewrite with the key-column attribute: the key is
// appended, the column alias stays, and HSQLDB runs the statement (its
// ORDER BY names the alias).
TEST_F(VmDesc, RewrittenSelectListRunsOnTheDatabase) {
  AgentConnRec *rec = AgentConn(conn);
  ASSERT_EQ(AgentExec(rec, "INSERT INTO t_1 VALUES (1, 'x')"), 0);
  ASSERT_EQ(Resolve("SELECT a AS label, a || 'y' AS twice FROM t_1 ORDER BY label"), 0);
  ASSERT_EQ(scs_p_GetTblColDescs(&state, static_cast<TblDesc *>(state.tables->items), state.tables->count, 0,
                                 state.tableColumns),
            0);
  DynArray *items = nullptr;
  ASSERT_EQ(scs_p_SelectColsGet(&state, state.selectColumns, &items), 0);
  ASSERT_EQ(scs_p_SelectCol_ColDescComplete(&state), 0);
  ASSERT_TRUE(arr_Append(keyset.keyColumns, arr_At(state.tableColumns, 0)));  // ID
  state.keyColumnAttr = 1;
  int32_t rewritten = 0;
  const int rc = scs_p_SelListAddKeysnXpandWC(&state, items, &rewritten);
  arr_Free(&items, nullptr);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(rewritten, 1);
  const std::string text = state.mainAnalysis.outText;
  EXPECT_NE(text.find("\"A\" AS label"), std::string::npos) << text;
  EXPECT_NE(text.find(", \"ID\" FROM"), std::string::npos) << text;
  EXPECT_EQ(AgentExec(rec, text.c_str()), 0) << text;
}

}  // namespace
