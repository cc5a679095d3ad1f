// The cursor layer's combined operations over the JDBC agent on HSQLDB in a
// Java VM, through the table that registration stacks: a batch of DML with
// its row counts, a batch stopped by a query, the description of a query
// and of a procedure call by a zero-row fetch (which, on the call, consumes
// its output parameters), and execute-and-describe of that call.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/scs_install.h"
#include "tests/unit/agent_testing.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

int32_t IntAt(const RowBuffer &rows, uint16_t column, int32_t row) {
  int32_t v = 0;
  std::memcpy(&v, CB_Cell(&rows.cols[column], uint64_t(row)), sizeof v);
  return v;
}

// One row of integer parameters (a NULL where value is null).
RowBuffer *IntParams(const std::vector<const int32_t *> &values) {
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, uint16_t(values.size())), 0);
  rows->colCount = uint16_t(values.size());
  for (auto &col : std::span(rows->cols, rows->colCount)) {
    col.tag = BT_I32;
    col.width = 4;
  }
  EXPECT_EQ(RB_AllocRows(rows, 1), 0);
  for (size_t c = 0; c < values.size(); ++c) {
    if (values[c] == nullptr) continue;
    std::memcpy(CB_Cell(&rows->cols[c], 0), values[c], 4);
    rows->cols[c].ind[0] = kRbIndValue;
  }
  rows->rowCount = 1;
  return rows;
}

class CombinedVm : public testing::Test {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;
    SCS_RegisterLayer();
    ASSERT_EQ(JDBC_RegisterAgent(&holder_), 0);
    layer_ = holder_.table;
    ASSERT_NE(layer_, JDBC_AgentTable());
    static int databases = 0;  // a database of its own per test
    url_ = "jdbc:hsqldb:mem:combined" + std::to_string(++databases);
    AgentConnectRequest request{};
    request.jdbcDriver = const_cast<char *>(kAgentHsqldb.classList);
    request.url = const_cast<char *>(url_.c_str());
    request.user = const_cast<char *>("");
    request.password = const_cast<char *>("");
    request.options = const_cast<char *>("");
    ASSERT_EQ(layer_->DRV_Connect(AgentServer(), &request, &conn_), 0);
    ASSERT_EQ(layer_->DRV_AllocStmt(conn_, &stmt_), 0);
    Exec("CREATE TABLE T (ID INT PRIMARY KEY, V VARCHAR(10))");
    Exec("INSERT INTO T VALUES (1, 'one')");
    Exec("INSERT INTO T VALUES (2, 'two')");
    Exec("CREATE PROCEDURE TWICE(IN A INT, OUT B INT) BEGIN ATOMIC SET B = A * 2; END");
  }
  void TearDown() override {
    if (stmt_ != 0) {
      EXPECT_EQ(layer_->DRV_FreeStmt(stmt_), 0);
    }
    if (conn_ != 0) {
      EXPECT_EQ(layer_->DRV_Disconnect(conn_), 0);
    }
  }
  void Exec(const char *sql) { ASSERT_EQ(AgentExec(AgentConn(conn_), sql), 0) << sql; }
  std::string Why() {
    const std::vector<std::string> errors = AgentErrors(stmt_);
    return errors.empty() ? std::string("no record") : errors[0];
  }

  AgentHolder holder_{};
  const AgentOps *layer_ = nullptr;
  std::string url_;
  uint32_t conn_ = 0, stmt_ = 0;
};

TEST_F(CombinedVm, BatchRunsDmlAndStopsAtAQuery) {
  int32_t three = 3;
  AgentParamType intType{4, 4, 10, 0, 1};
  std::vector<AgentBatchItem> items = {
      {const_cast<char *>("INSERT INTO T VALUES (?, 'three')"), 1, &intType, IntParams({&three})},
      {const_cast<char *>("UPDATE T SET V = 'many' WHERE ID > 1"), 0, nullptr, nullptr},
      {const_cast<char *>("DELETE FROM T WHERE ID = 42"), 0, nullptr, nullptr},
  };
  int16_t done = -1;
  int32_t *counts = nullptr;
  ASSERT_EQ(layer_->DRV_ExecBatch(stmt_, uint16_t(items.size()), items.data(), &done, &counts), 0) << Why();
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(done, 3);
  heap_Free(counts);

  // A query as second item: the first ran, the query did not.
  std::vector<AgentBatchItem> stopped = {
      {const_cast<char *>("DELETE FROM T WHERE ID = 1"), 0, nullptr, nullptr},
      {const_cast<char *>("SELECT ID FROM T"), 0, nullptr, nullptr},
      {const_cast<char *>("DELETE FROM T"), 0, nullptr, nullptr},
  };
  EXPECT_EQ(layer_->DRV_ExecBatch(stmt_, 3, stopped.data(), &done, &counts), ERR_DDL_DML_ONLY);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(std::vector<int32_t>(counts, counts + 3), (std::vector<int32_t>{1, 0, 0}));
  heap_Free(counts);
  const std::vector<std::string> errors = AgentErrors(stmt_);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Only DDL and DML command can be executed"), std::string::npos) << errors[0];
  uint32_t check = 0;
  ASSERT_EQ(layer_->DRV_AllocStmt(conn_, &check), 0);
  ASSERT_EQ(layer_->DRV_Prepare(check, "SELECT ID FROM T ORDER BY ID"), 0);
  ASSERT_EQ(layer_->DRV_Execute(check), 0);
  RowBuffer rows{};
  ASSERT_EQ(layer_->DRV_Fetch(check, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 2);  // rows 2 and 3 are left
  EXPECT_EQ(IntAt(rows, 0, 0), 2);
  EXPECT_EQ(IntAt(rows, 0, 1), 3);
  RB_Destroy(&rows);
  EXPECT_EQ(layer_->DRV_FreeStmt(check), 0);
}

// Over this agent, a zero-row fetch of a query brings no columns; on a
// procedure call it delivers the output parameters, which are then gone.
TEST_F(CombinedVm, DescribeFetchOfAQueryAndOfACall) {
  ASSERT_EQ(layer_->DRV_Prepare(stmt_, "SELECT ID, V FROM T"), 0) << Why();
  ASSERT_EQ(layer_->DRV_Execute(stmt_), 0) << Why();
  RowBuffer scratch{};
  uint16_t count = 99;
  ColDesc *descs = nullptr;
  ASSERT_EQ(layer_->DRV_DescribeFetch(stmt_, &count, &descs, &scratch), 0) << Why();
  EXPECT_EQ(count, 0);
  EXPECT_EQ(descs, nullptr);
  RB_Destroy(&scratch);
  ASSERT_EQ(layer_->DRV_CloseCursor(stmt_), 0);

  // Execute and describe the call: 80, with its parameters described.
  int32_t twentyOne = 21;
  AgentParamType types[] = {{4, 4, 10, 0, 1}, {4, 4, 10, 0, 4}};
  int32_t rowsetSize = 1, rowCount = -9;
  uint16_t colCount = 0, paramCount = 0;
  ColDesc *cols = nullptr, *params = nullptr;
  ASSERT_EQ(layer_->DRV_ExecDescribe(stmt_, "{call TWICE(?, ?)}", IntParams({&twentyOne, nullptr}), 2, types,
                                     &rowsetSize, &colCount, &cols, &paramCount, &params, &rowCount),
            ERR_OUTPUT_PARAMETERS)
      << Why();
  EXPECT_EQ(paramCount, 2);
  EXPECT_EQ(rowCount, 0);
  ColDescs_Free(cols, colCount);
  heap_Free(params);

  ASSERT_EQ(layer_->DRV_DescribeFetch(stmt_, &count, &descs, &scratch), 0) << Why();
  ASSERT_EQ(count, 2);
  ASSERT_NE(descs, nullptr);
  EXPECT_EQ(descs[1].bufferType, int32_t(BT_I32));
  EXPECT_EQ(descs[1].bufferLength, 4);
  ColDescs_Free(descs, count);
  ASSERT_EQ(scratch.rowCount, 1);
  EXPECT_EQ(IntAt(scratch, 1, 0), 42);  // the output parameter, consumed here
  RB_Destroy(&scratch);
}

}  // namespace
