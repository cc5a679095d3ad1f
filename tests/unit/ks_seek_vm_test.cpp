// Seek queries run on HSQLDB: a walk that moves a one-row key window
// forward from the first row (or backward from the last), one seek query per
// step, visits every row once in the statement's order, over a nullable
// column (HSQLDB sorts NULLs first in either direction: SQL_NC_START) and
// over a statement with a WHERE clause of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/ks_seek.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/sc_orderby.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/unit/agent_testing.h"
#include "tests/unit/keyset_testing.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// The text of a result's text cell, which carries its length before the text.
std::string CellText(const RowBuffer &rows, int c, int32_t r) {
  const uint8_t *cell = CB_Cell(&rows.cols[c], uint64_t(r));
  uint32_t n = 0;
  memcpy(&n, cell, sizeof n);
  return std::string(reinterpret_cast<const char *>(cell) + sizeof n, n);
}

struct SeekWalk : testing::Test {
  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  uint32_t conn = 0;
  uint32_t stmt = 0;

  void SetUp() override {
    JDBC_LibReady = 1;
    static int databases = 0;  // a database of its own per test: tests may share one process
    const std::string url = std::string(kAgentHsqldb.url) + "kseek" + std::to_string(++databases);
    ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &conn), 0);
    AgentConnRec *rec = AgentConn(conn);
    for (const char *sql :
         {"CREATE TABLE t (k VARCHAR(10) PRIMARY KEY, x VARCHAR(10))",
          "INSERT INTO t VALUES ('k1', 'b'), ('k2', NULL), ('k3', 'a'), ('k4', 'b'), ('k5', NULL), ('k6', 'c'),"
          " ('k7', 'a'), ('k8', NULL)"}) {
      ASSERT_EQ(AgentExec(rec, sql), 0) << sql;
    }
    ASSERT_EQ(holder.table->DRV_AllocStmt(conn, &stmt), 0);
  }
  void TearDown() override {
    if (stmt != 0) (void)holder.table->DRV_FreeStmt(stmt);
    if (conn != 0) (void)holder.table->DRV_Disconnect(conn);
  }

  // Runs text with the parameter row (taken over by the agent) and gives
  // its first row as {k, x} (x null for NULL) or {k} when the select list
  // holds the key alone; empty when there is none.
  std::vector<const char *> FirstRow(const char *text, RowBuffer *params, std::string *k, std::string *x) {
    EXPECT_EQ(holder.table->DRV_Prepare(stmt, text), 0) << text;
    if (params != nullptr) {
      EXPECT_EQ(holder.table->DRV_SetParamData(stmt, params), 0);
    }
    EXPECT_EQ(holder.table->DRV_Execute(stmt), 0) << text;
    RowBuffer rows{};
    const int rc = holder.table->DRV_Fetch(stmt, 1, &rows);
    std::vector<const char *> row;
    if (rc == 0 && rows.rowCount == 1) {
      EXPECT_EQ(rows.cols[0].tag, uint32_t(BT_VCHAR4));
      *k = CellText(rows, 0, 0);
      row.push_back(k->c_str());
      if (rows.colCount < 2) {
        // the select list holds the key alone
      } else if (rows.cols[1].ind[0] == kRbIndNull) {
        row.push_back(nullptr);
      } else {
        *x = CellText(rows, 1, 0);
        row.push_back(x->c_str());
      }
    }
    RB_Destroy(&rows);
    (void)holder.table->DRV_CloseCursor(stmt);
    return row;
  }

  // The keys in the order of sql, read in one go.
  std::vector<std::string> Expected(const char *sql) {
    EXPECT_EQ(holder.table->DRV_Prepare(stmt, sql), 0);
    EXPECT_EQ(holder.table->DRV_Execute(stmt), 0);
    RowBuffer rows{};
    EXPECT_EQ(holder.table->DRV_Fetch(stmt, 100, &rows), 0);
    std::vector<std::string> keys;
    for (int32_t r = 0; r < rows.rowCount; ++r) keys.push_back(CellText(rows, 0, r));
    RB_Destroy(&rows);
    (void)holder.table->DRV_CloseCursor(stmt);
    return keys;
  }

  // Walks sql from its first row (NEXT) or its last row (PRIOR) with one
  // seek query per step; the keys in the order visited.
  std::vector<std::string> Walk(const char *sql, uint16_t orientation) {
    KeysetFixture f;
    f.state.nullCollation = 2;  // SQL_NC_START
    f.Keys({"k"});
    f.TableColumns({"x"});
    EXPECT_EQ(f.Analyse(sql), ERR_NONE);
    EXPECT_EQ(scs_p_OrderByColsGet(&f.state), ERR_NONE);
    EXPECT_EQ(scs_p_BuildOrderingColumns(&f.state), ERR_NONE);
    scs_p_MarkKeyOrderBy(&f.state);
    const bool backward = orientation == FETCH_PRIOR;
    std::vector<std::string> visited;
    std::string k, x;
    for (uint16_t step = backward ? FETCH_LAST : FETCH_FIRST; visited.size() < 20; step = orientation) {
      EXPECT_EQ(SCR_AnalyseSQL(&f.state.keyAnalysis, sql, 1, 0), ERR_NONE);
      RowBuffer *params = nullptr;
      const int rc = ks_DynamicSelectBuild(&f.state, &f.state.keyAnalysis, step, 0, &params);
      EXPECT_EQ(rc, ERR_NONE);
      if (rc != ERR_NONE) break;
      std::string text = f.state.keyAnalysis.outText;
      if (backward) {
        // The rows come backwards from the boundary: the ORDER BY reversed.
        EXPECT_EQ(SCR_AnalyseSQL(&f.state.keyAnalysis, text.c_str(), 1, 0), ERR_NONE) << text;
        EXPECT_EQ(SCR_ReverseOrderBy(&f.state.keyAnalysis), ERR_NONE) << text;
        if (f.state.keyAnalysis.root == nullptr) break;
        text = f.state.keyAnalysis.root->text;
      }
      const std::vector<const char *> row = FirstRow(text.c_str(), params, &k, &x);
      if (row.empty()) break;
      visited.push_back(k);
      f.Boundary({row, row});
    }
    return visited;
  }
};

// Forward over a nullable column: the NULLs (first on HSQLDB in either
// direction) and the values each visited once, in the statement's order.
TEST_F(SeekWalk, ForwardOverANullableColumn) {
  for (const char *sql : {"SELECT k, x FROM t ORDER BY x, k", "SELECT k, x FROM t ORDER BY x DESC, k",
                          "SELECT k, x FROM t ORDER BY x DESC, k DESC"}) {
    SCOPED_TRACE(sql);
    const std::vector<std::string> expected = Expected(sql);
    ASSERT_EQ(expected.size(), 8u);
    EXPECT_EQ(Walk(sql, FETCH_NEXT), expected);
  }
}

// Backward from the last row, the statement's ORDER BY reversed for the
// scan. Only over rows with values: a reversed ORDER BY leaves HSQLDB's
// NULLs first, so a backward scan over NULLs needs the reversal to place
// them too.
TEST_F(SeekWalk, BackwardWithAWhereClauseOfItsOwn) {
  for (const char *sql : {"SELECT k, x FROM t WHERE x IS NOT NULL ORDER BY x, k",
                          "SELECT k, x FROM t WHERE x IS NOT NULL ORDER BY x DESC, k", "SELECT k, x FROM t ORDER BY k"}) {
    SCOPED_TRACE(sql);
    const std::vector<std::string> expected = Expected(sql);
    ASSERT_GE(expected.size(), 5u);
    EXPECT_EQ(Walk(sql, FETCH_NEXT), expected);
    const std::vector<std::string> backward = Walk(sql, FETCH_PRIOR);
    EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), expected);
  }
}

}  // namespace
