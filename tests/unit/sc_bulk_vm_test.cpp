// Bulk operations by bookmark on HSQLDB through the JDBC agent, called by
// DRV_BulkOperations of the cursor layer's table: the keyset is built by the keyset
// code, the generated UPDATE and DELETE run on auxiliary statement 1, the
// rowset statement reads the bookmarks' rows on the cursor's own statement,
// and a second agent connection to the same in-memory database sees (and
// makes) the changes.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/scs_install.h"
#include "tests/support/cursor_settings.h"
#include "tests/unit/agent_testing.h"
#include "tests/unit/keyed_vm_testing.h"
#include "tests/unit/keyset_testing.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

CursorState *gState = nullptr;
uint32_t gStmt = 0;
bool LookupStmt(uint32_t stmt, AgentStmtCursorView *out) {
  if (stmt != gStmt || gState == nullptr) return false;
  out->cursor = gState;
  return true;
}
constexpr ScsAgentLookups kLookups = {LookupStmt, [](uint32_t) { return true; }};

struct BulkVm : KeyedVmTest {
  BulkVm() : KeyedVmTest("bulkvm") {}
  void SetUp() override {
    KeyedVmTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(SCS_LayerInstall(&layer), &layer);
    gState = &f.state;
    gStmt = stmt;
    SCS_SetAgentLookups(&kLookups);
  }
  void TearDown() override {
    SCS_SetAgentLookups(nullptr);
    gState = nullptr;
    heap_Free(statuses);
    RS_Free(&rowset);
    KeyedVmTest::TearDown();
  }

  AgentHolder layer{AGH_THREAD_SAFE, JDBC_AgentTable()};
  int16_t *statuses = nullptr;
  int16_t count = 0;
  RowsetStatusTable *rowset = nullptr;

  // DRV_BulkOperations of the layer's table on the cursor's statement.
  int Bulk(int32_t operation, const std::vector<int32_t> &bookmarks, RowBuffer *values = nullptr,
           std::initializer_list<int16_t> columns = {}) {
    heap_Free(statuses);
    statuses = nullptr;
    count = 0;
    RS_Free(&rowset);
    int16_t *list = nullptr;
    if (columns.size() != 0) {
      list = static_cast<int16_t *>(heap_Calloc(columns.size(), sizeof(int16_t)));
      size_t i = 0;
      for (int16_t c : columns) list[i++] = c;
    }
    return layer.table->DRV_BulkOperations(stmt, operation, bookmarks.data(), int32_t(bookmarks.size()), values,
                                           list, int(columns.size()), &statuses, &count,
                                           operation == SQL_FETCH_BY_BOOKMARK ? &rowset : nullptr);
  }
  std::vector<int> Statuses() const {
    std::vector<int> out;
    for (int32_t i = 0; statuses != nullptr && i < count; ++i) out.push_back(statuses[i]);
    return out;
  }
};

// Fetch, update and delete by bookmark over a keyset of five rows, of which
// the other connection deleted row 4: the fetch shows it as a deleted row
// in its place, the update changes exactly the rows named, and the delete
// reports the row already gone as an error among rows deleted.
TEST_F(BulkVm, FetchUpdateDeleteWithARowGone) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a, b FROM t"));
  ExecOther("DELETE FROM t WHERE k = 4");

  ASSERT_EQ(Bulk(SQL_FETCH_BY_BOOKMARK, {5, 2, 4}), ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_SUCCESS, RS_ROW_SUCCESS, RS_ROW_DELETED}));
  ASSERT_NE(rowset, nullptr);
  ASSERT_EQ(rowset->rows->rowCount, 3);
  std::vector<std::string> shown;
  for (int32_t r = 0; r < 3; ++r) {
    shown.push_back(std::to_string(rowset->statuses[r]) + ":" + AgentCellText(rowset->rows, 0, r) + "|" +
                    AgentCellText(rowset->rows, 1, r) + "|" + AgentCellText(rowset->rows, 2, r));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"0:5|a5|b5", "0:2|a2|NULL", "1:NULL|NULL|NULL"}));
  EXPECT_EQ(f.state.rowsetSize, 5);

  EXPECT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK, {5, 2}, KeyedValues({{"new5", "x5"}, {"new2", "x2"}}), {2, 3}), ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED, RS_ROW_UPDATED}));
  EXPECT_EQ(f.state.rowsAffected, 2);
  EXPECT_EQ(Seen("SELECT k, a, b FROM t ORDER BY k"),
            (std::vector<std::string>{"1|a1|b1", "2|new2|x2", "3|a3|b3", "5|new5|x5"}));

  EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK, {1, 4, 3}), ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_DELETED, RS_ROW_ERROR, RS_ROW_DELETED}));
  EXPECT_EQ(f.state.rowsAffected, 2);
  EXPECT_EQ(Seen("SELECT k FROM t ORDER BY k"), (std::vector<std::string>{"2", "5"}));

  // The cursor's own fetch still works over the rowset statement, which the
  // fetch by bookmark built for three keys.
  RowsetStatusTable *again = nullptr;
  ASSERT_EQ(RS_Create(&again, 5), 0);
  EXPECT_EQ(scs_p_FetchKeyset(&f.state, again, 1), ERR_NONE);
  EXPECT_EQ(again->rows->rowCount, 5);
  EXPECT_EQ(AgentCellText(again->rows, 1, 1), "new2");
  EXPECT_EQ(again->statuses[0], RS_ROW_DELETED);
  RS_Free(&again);
}

}  // namespace
