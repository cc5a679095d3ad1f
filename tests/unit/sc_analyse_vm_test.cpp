// Statement analysis over the JDBC agent on HSQLDB: the catalog finds the
// key of a scrollable cursor's table, and the rewritten select list of a
// forward-only cursor is SQL the data source prepares. (Lowering a cursor
// needs the cursor layer's scroll-option answers, which the bare agent
// lacks: the scripted-agent tests cover it.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/cursor/ss.h"
#include "tests/support/cursor_settings.h"
#include "tests/unit/agent_testing.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

struct AnalyseHsqldb : testing::Test {
  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  uint32_t conn = 0;
  uint32_t stmt = 0;
  Keyset keyset{};
  CursorState state{};

  void SetUp() override {
    JDBC_LibReady = 1;
    static int databases = 0;  // a database of its own per test: tests may share one process
    const std::string url = std::string(kAgentHsqldb.url) + "analyse" + std::to_string(++databases);
    ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &conn), 0);
    AgentConnRec *rec = AgentConn(conn);
    for (const char *sql : {"CREATE TABLE t (k INTEGER PRIMARY KEY, x VARCHAR(10))",
                            "INSERT INTO t VALUES (1, 'a'), (2, 'b')"}) {
      ASSERT_EQ(AgentExec(rec, sql), 0) << sql;
    }
    ASSERT_EQ(holder.table->DRV_AllocStmt(conn, &stmt), 0);
    ASSERT_EQ(TestCursorSettings(&state, stmt, conn, &holder, nullptr), 0);
    DSC_Init(&keyset.cache);
    state.keyset = &keyset;
    ASSERT_EQ(SS_Create(&state.staticResult), 0);
  }
  void TearDown() override {
    scs_p_ResetAnalysis(&state);
    KS_Clear(&keyset);
    heap_Free(keyset.keyRows);
    SS_Destroy(&state.staticResult);
    arr_Free(&state.tables, scr_FreeTableRec);
    arr_Free(&state.tableColumns, nullptr);
    arr_Free(&state.orderBy, nullptr);
    arr_Free(&state.selectColumns, nullptr);
    TestCursorSettingsFree(&state);
    for (const uint32_t s : {state.aux1Stmt, state.aux2Stmt, stmt}) {
      if (s != 0) (void)holder.table->DRV_FreeStmt(s);
    }
    if (conn != 0) (void)holder.table->DRV_Disconnect(conn);
  }

  // Prepares sql on the agent statement, then analyses it.
  int Prepare(const char *sql) {
    const int rc = holder.table->DRV_Prepare(stmt, sql);
    if (rc != 0) return rc;
    return scs_p_AnalyseStatement(&state, sql);
  }

  uint16_t DescribedColumns() {
    uint16_t count = 0;
    ColDesc *descs = nullptr;
    EXPECT_EQ(holder.table->DRV_DescribeCols(stmt, &count, &descs), 0);
    if (descs != nullptr) ColDescs_Free(descs, count);
    return count;
  }

  std::string Key(uint32_t i) {
    if (keyset.keyColumns == nullptr || i >= keyset.keyColumns->count) return "";
    return static_cast<const TblColDesc *>(arr_At(keyset.keyColumns, i))->column;
  }
};

// A mixed cursor under a concurrency other than values builds the table
// columns that type a non-key ORDER BY column, as values concurrency does.
TEST_F(AnalyseHsqldb, ScrollableCursorsFindTheKeyAndTheOrdering) {
  struct Case {
    int32_t type;
    int32_t keysetSize;
    uint32_t concurrency;
    int result;
    uint16_t orderingCount;  // only dynamic and mixed cursors count
  };
  const Case cases[] = {
      {CS_KEYSET_DRIVEN, 0, CS_LOCK, 0, 0},
      {CS_KEYSET_DRIVEN, 5, CS_VALUES, 0, 2},
      {CS_KEYSET_DRIVEN, 5, CS_LOCK, 0, 2},
      {CS_DYNAMIC, 0, CS_LOCK, 0, 2},
  };
  for (const Case &c : cases) {
    state.cursorType = c.type;
    state.keysetSize = c.keysetSize;
    state.concurrency = c.concurrency;
    state.orderingCount = 0;
    ASSERT_EQ(Prepare("SELECT x, k FROM t ORDER BY 1"), c.result) << c.type << " " << c.keysetSize;
    EXPECT_EQ(state.cursorType, c.type);
    ASSERT_NE(keyset.keyColumns, nullptr);
    ASSERT_EQ(keyset.keyColumns->count, 1u);
    EXPECT_EQ(Key(0), "\"K\"");
    EXPECT_STREQ(state.text, "SELECT  x, k FROM t     ORDER BY x  ");
    EXPECT_EQ(state.orderingCount, c.orderingCount) << c.type << " " << c.keysetSize;
  }
}

// The select list with its key appended is SQL HSQLDB prepares: the agent
// statement describes both columns.
TEST_F(AnalyseHsqldb, ForwardOnlyRewriteIsPreparedByTheDataSource) {
  state.keyColumnAttr = 1;
  ASSERT_EQ(Prepare("SELECT x FROM t"), 0);
  EXPECT_NE(state.flags & CSF_SELECT_REWRITTEN, 0);
  EXPECT_EQ(DescribedColumns(), 2);
}

}  // namespace
