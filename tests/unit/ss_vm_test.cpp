// The static result set over the JDBC agent in a Java VM: a 6000-row H2
// result read once (spilled to the dataset cache's files) and served in
// windows equals the same result read by plain forward fetches.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/ss.h"
#include "tests/unit/agent_testing.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

const AgentOps &Agent() { return *JDBC_AgentTable(); }

constexpr int32_t kRows = 6000;

// Each cell of each row as its bytes, NULL as "<null>".
void AppendRows(const RowBuffer &rows, std::vector<std::string> *out) {
  for (int32_t r = 0; r < rows.rowCount; ++r) {
    std::string line;
    for (uint16_t c = 0; c < rows.colCount; ++c) {
      char cell[256];
      uint32_t length = sizeof cell;
      ASSERT_EQ(RB_GetCell(&rows, r, c, cell, &length), 0);
      line += rows.cols[c].ind[r] == kRbIndNull ? std::string("<null>") : std::string(cell, length);
      line += '|';
    }
    out->push_back(line);
  }
}

class StaticResultVm : public testing::Test {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;
    ASSERT_EQ(AgentConnect(kAgentH2, &conn_), 0);
    ASSERT_EQ(AgentExec(AgentConn(conn_), "CREATE TABLE ss_rows(k INT PRIMARY KEY, v VARCHAR(40), n INT)"), 0);
    ASSERT_EQ(AgentExec(AgentConn(conn_),
                        "INSERT INTO ss_rows SELECT x, 'value ' || x || REPEAT('-', MOD(x, 30)), "
                        "CASEWHEN(MOD(x, 7) = 0, NULL, x * 3) FROM SYSTEM_RANGE(1, 6000)"),
              0);
  }
  void TearDown() override {
    (void)AgentExec(AgentConn(conn_), "DROP TABLE ss_rows");
    EXPECT_EQ(Agent().DRV_Disconnect(conn_), 0);
  }
  uint32_t Executed() {
    uint32_t stmt = 0;
    EXPECT_EQ(Agent().DRV_AllocStmt(conn_, &stmt), 0);
    EXPECT_EQ(Agent().DRV_Prepare(stmt, "SELECT k, v, n FROM ss_rows ORDER BY k"), 0);
    EXPECT_EQ(Agent().DRV_Execute(stmt), 0);
    return stmt;
  }
  uint32_t conn_ = 0;
};

TEST_F(StaticResultVm, SpilledResultServedInWindowsEqualsAPlainFetch) {
  std::vector<std::string> plain;
  const uint32_t forward = Executed();
  for (;;) {
    RowBuffer rows{};
    ASSERT_EQ(Agent().DRV_Fetch(forward, 250, &rows), 0);
    const int32_t got = rows.rowCount;
    AppendRows(rows, &plain);
    RB_Destroy(&rows);
    if (got < 250) break;
  }
  EXPECT_EQ(Agent().DRV_FreeStmt(forward), 0);
  ASSERT_EQ(plain.size(), static_cast<size_t>(kRows));

  // One set walked forward in 700-row pieces (windows are not a multiple of
  // it); another asked absolute ranges, back and forth across windows (a
  // forward walk that reached the end serves nothing more, by design).
  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  for (const bool forwardWalk : {true, false}) {
    SCOPED_TRACE(forwardWalk ? "forward" : "absolute");
    const uint32_t stmt = Executed();
    StaticResultSet *set = nullptr;
    ASSERT_EQ(SS_Create(&set), 0);
    int32_t count = 0;
    ASSERT_EQ(SS_GetRsltSet(set, &holder, stmt, &count), 0);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(set->windowStart, -1);  // the result went to the cache's files
    if (forwardWalk) {
      std::vector<std::string> copy;
      for (;;) {
        RowBuffer *out = nullptr;
        ASSERT_EQ(SS_GetRows(set, SS_CONTINUE, 700, &out), 0);
        const int32_t got = out->rowCount;
        AppendRows(*out, &copy);
        RB_Destroy(out);
        heap_Free(out);
        if (got < 700) break;
      }
      EXPECT_EQ(copy, plain);
    } else {
      for (const int32_t start : {5990, 0, 3001, 4095, 17}) {
        SCOPED_TRACE(start);
        RowBuffer *out = nullptr;
        ASSERT_EQ(SS_GetRows(set, start, 20, &out), 0);
        std::vector<std::string> got;
        AppendRows(*out, &got);
        RB_Destroy(out);
        heap_Free(out);
        const auto end = static_cast<long>(start + 20 < kRows ? start + 20 : kRows);
        EXPECT_EQ(got, std::vector<std::string>(plain.begin() + start, plain.begin() + end));
      }
    }
    SS_Destroy(&set);
    EXPECT_EQ(Agent().DRV_FreeStmt(stmt), 0);
  }
}

}  // namespace
