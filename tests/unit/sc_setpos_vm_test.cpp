// Positioned operations on HSQLDB through the JDBC agent: the cursor's
// keyset is built by the keyset code, the generated UPDATE, DELETE and
// INSERT run on auxiliary statement 1, and a second agent connection to the
// same in-memory database sees (and makes) the changes.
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
#include "scrs/cursor/sc_setpos.h"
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

uint16_t *Columns(std::initializer_list<uint16_t> list) {
  auto *out = static_cast<uint16_t *>(heap_Calloc(list.size(), sizeof(uint16_t)));
  size_t i = 0;
  for (uint16_t c : list) out[i++] = c;
  return out;
}

struct SetPosVm : KeyedVmTest {
  SetPosVm() : KeyedVmTest("setposvm") {}
  void TearDown() override {
    heap_Free(statuses);
    KeyedVmTest::TearDown();
  }

  uint16_t *statuses = nullptr;
  int32_t count = 0;

  // The compared values of the rowset (columns a and b) as fetched now.
  void ReadComparedValues() {
    f.TableColumns({"a", "b"});
    f.state.valuesRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    ASSERT_EQ(holder.table->DRV_Prepare(aux2, "SELECT a, b FROM t"), 0);
    ASSERT_EQ(holder.table->DRV_Execute(aux2), 0);
    ASSERT_EQ(holder.table->DRV_Fetch(aux2, 5, f.state.valuesRows), 0);
    (void)holder.table->DRV_CloseCursor(aux2);
  }

  int Run(int32_t row, uint16_t operation, RowBuffer *values = nullptr, uint16_t *columns = nullptr) {
    heap_Free(statuses);
    statuses = nullptr;
    count = 0;
    return scs_p_SetPosOperation(&f.state, row, operation, &statuses, &count, values, columns);
  }
  std::vector<int> Statuses() const {
    std::vector<int> out;
    for (int32_t i = 0; statuses != nullptr && i < count; ++i) out.push_back(statuses[i]);
    return out;
  }
};

// Update, delete and add, each seen by the other connection.
TEST_F(SetPosVm, UpdateDeleteAddSeenByAnotherConnection) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a, b FROM t"));
  EXPECT_EQ(Run(2, SQL_UPDATE, KeyedValues({{"new", "nb"}}), Columns({2, 3})), ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED}));
  EXPECT_EQ(f.state.rowsAffected, 1);
  EXPECT_EQ(Seen("SELECT k, a, b FROM t WHERE k = 2"), (std::vector<std::string>{"2|new|nb"}));

  EXPECT_EQ(Run(3, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_DELETED}));
  EXPECT_TRUE(Seen("SELECT k, a, b FROM t WHERE k = 3").empty());

  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_ADD, KeyedValues({{"10", "x"}, {"11", "y"}, {"12", "z"}, {"13", nullptr}, {"14", "w"}}),
                Columns({1, 2})),
            ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{4, 4, 4, 4, 4}));
  EXPECT_EQ(f.state.rowsAffected, 5);
  EXPECT_EQ(Seen("SELECT k, a, b FROM t WHERE k >= 10 ORDER BY k"),
            (std::vector<std::string>{"10|x|NULL", "11|y|NULL", "12|z|NULL", "13|NULL|NULL", "14|w|NULL"}));
}

// A row the other connection deleted: status 5, and 91 when it is the only
// row; among others it counts as not done.
TEST_F(SetPosVm, RowDeletedByAnotherConnection) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a, b FROM t"));
  ExecOther("DELETE FROM t WHERE k = 4");
  EXPECT_EQ(Run(4, SQL_DELETE), ERR_NO_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_ERROR}));
  EXPECT_EQ(Run(4, SQL_UPDATE, KeyedValues({{"x"}}), Columns({2})), ERR_NO_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_ERROR}));
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_DELETE), ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{1, 1, 1, 5, 1}));
  EXPECT_TRUE(Seen("SELECT k FROM t").empty());
}

// Values concurrency: a row the other connection changed is not updated;
// a row whose compared value is NULL is found through IS NULL.
TEST_F(SetPosVm, ValuesConcurrencyComparesFetchedValues) {
  f.state.concurrency = CS_VALUES;
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a, b FROM t"));
  ASSERT_NO_FATAL_FAILURE(ReadComparedValues());
  ExecOther("UPDATE t SET b = 'changed' WHERE k = 1");
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_UPDATE, KeyedValues({{"v1"}, {"v2"}, {"v3"}, {"v4"}, {"v5"}}), Columns({2})),
            ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{5, 2, 2, 2, 2}));
  EXPECT_EQ(Seen("SELECT k, a, b FROM t"),
            (std::vector<std::string>{"1|a1|changed", "2|v2|NULL", "3|v3|b3", "4|v4|b4", "5|v5|b5"}));
}

// An updatable static cursor comparing its select list: the compared values
// are a copy of the current rowset, read at the rowset index on the second
// rowset as on the first.
TEST_F(SetPosVm, StaticCursorSecondRowsetUnderValuesConcurrency) {
  f.state.cursorType = CS_STATIC;
  f.state.concurrency = CS_VALUES;
  f.state.compareMode = 2;
  f.state.rowsetSize = 2;
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a, b FROM t"));
  f.state.currentRow = 3;  // rows 3 and 4
  f.state.selectColumns = arr_New(sizeof(TblColDesc));
  for (const char *name : {"k", "a", "b"}) {
    TblColDesc column{};
    std::strcpy(column.column, name);
    column.sqlType = name[0] == 'k' ? 4 : 12;  // the types the select-list analysis gives them
    column.columnSize = 10;
    column.itemKind = TCD_ITEM_COLUMN;
    ASSERT_TRUE(arr_Append(f.state.selectColumns, &column));
  }
  f.state.valuesRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  ASSERT_EQ(holder.table->DRV_Prepare(aux2, "SELECT k, a, b FROM t WHERE k IN (3, 4) ORDER BY k"), 0);
  ASSERT_EQ(holder.table->DRV_Execute(aux2), 0);
  ASSERT_EQ(holder.table->DRV_Fetch(aux2, 2, f.state.valuesRows), 0);
  (void)holder.table->DRV_CloseCursor(aux2);

  EXPECT_EQ(Run(2, SQL_UPDATE, KeyedValues({{"four"}}), Columns({2})), ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED}));
  EXPECT_EQ(Run(1, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Seen("SELECT k, a, b FROM t WHERE k IN (3, 4)"), (std::vector<std::string>{"4|four|b4"}));
  arr_Free(&f.state.selectColumns, nullptr);
}

// A row the database refuses: status 5, and its message ends up on the
// cursor's own statement, none left on the auxiliary one.
TEST_F(SetPosVm, RefusedRowReportsOnTheCursorsStatement) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a, b FROM t"));
  EXPECT_EQ(Run(1, SQL_UPDATE, KeyedValues({{"much too long for ten"}}), Columns({2})), ERR_NO_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_ERROR}));
  EXPECT_FALSE(AgentErrors(stmt).empty());
  EXPECT_TRUE(AgentErrors(aux1).empty());
  EXPECT_EQ(Seen("SELECT a FROM t WHERE k = 1"), (std::vector<std::string>{"a1"}));

  // Over a whole rowset the records of every refused row are kept, in row
  // order, and replace what the cursor's statement held.
  JDBC_ErrorListPost(JDBC_StmtErrorList(stmt), ERR_GENERAL);
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_UPDATE,
                KeyedValues({{"much too long 1"}, {"ok2"}, {"much too long 3"}, {"ok4"}, {"ok5"}}), Columns({2})),
            ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{5, 2, 5, 2, 2}));
  const std::vector<std::string> errors = AgentErrors(stmt);
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string &e : errors) EXPECT_NE(e.find("right truncation"), std::string::npos) << e;
  EXPECT_TRUE(AgentErrors(aux1).empty());
}

// A select-list alias: the agent describes the column's own name, so the
// generated UPDATE names the table's column and succeeds.
TEST_F(SetPosVm, AliasedColumnIsUpdatedByItsOwnName) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT k, a AS x FROM t"));
  EXPECT_EQ(Run(5, SQL_UPDATE, KeyedValues({{"viaalias"}}), Columns({2})), ERR_NONE);
  EXPECT_EQ(Seen("SELECT a FROM t WHERE k = 5"), (std::vector<std::string>{"viaalias"}));
}

}  // namespace
