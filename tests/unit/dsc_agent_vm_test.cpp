// The JDBC agent's part of the cursor state, in a Java VM on H2: a
// statement allocated on a connection that emulates multiple active
// statements carries the all-static flag, any other none.
#include <gtest/gtest.h>

#include <cstdint>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/cursor_state.h"
#include "tests/unit/agent_testing.h"
#include "util/handle_table.h"

namespace {

const AgentOps &Agent() { return *JDBC_AgentTable(); }

TEST(DscAgent, AllStaticFlagFollowsTheMultipleActiveStatementsOption) {
  JDBC_LibReady = 1;
  uint32_t conn = 0;
  ASSERT_EQ(AgentConnect(kAgentH2, &conn), 0);
  for (const int32_t emulate : {0, 1, 0}) {
    SCOPED_TRACE(emulate);
    int32_t value = emulate;
    ASSERT_EQ(Agent().DRV_SetOption(conn, AGENT_MULTI_STMT_EMUL, &value), 0);
    uint32_t stmt = 0;
    ASSERT_EQ(Agent().DRV_AllocStmt(conn, &stmt), 0);
    auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->cursor->allStatic, static_cast<uint32_t>(emulate));
    EXPECT_EQ(rec->cursor->agentStmt, stmt);  // the defaults were written as well
    EXPECT_EQ(rec->cursor->rowCount, -1);
    EXPECT_EQ(Agent().DRV_FreeStmt(stmt), 0);
  }
  EXPECT_EQ(Agent().DRV_Disconnect(conn), 0);
}

}  // namespace
