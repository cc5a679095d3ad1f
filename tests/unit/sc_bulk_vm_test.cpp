// Bulk operations by bookmark on HSQLDB through the JDBC agent, called by
// slot 42 of the cursor layer's table: the keyset is built by the keyset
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
#include "drv_jdbc/j_ops.h"
#include "scrs/cursor_state.h"
#include "scrs/keyset.h"
#include "scrs/rowset.h"
#include "scrs/sc_fetch.h"
#include "scrs/sc_stmt.h"
#include "scrs/scs_install.h"
#include "tests/support/cursor_settings.h"
#include "tests/unit/agent_testing.h"
#include "tests/unit/keyset_testing.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

std::string Cell(const RowBuffer *rows, uint16_t c, int32_t r) {
  const ColumnBuffer *col = &rows->cols[c];
  if (col->ind[r] == kRbIndNull) return "NULL";
  const uint8_t *cell = CB_Cell(col, uint64_t(r));
  int32_t v = 0;
  switch (col->tag) {
    case BT_I32:
      std::memcpy(&v, cell, 4);
      return std::to_string(v);
    case BT_CSTR:
      return reinterpret_cast<const char *>(cell);
    default:
      return "tag" + std::to_string(col->tag);
  }
}

// The application's values: text columns of width 40.
RowBuffer *Values(const std::vector<std::vector<const char *>> &rows) {
  const size_t columns = rows[0].size();
  auto *values = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(values, uint16_t(columns)), 0);
  values->colCount = uint16_t(columns);
  for (size_t c = 0; c < columns; ++c) {
    values->cols[c].tag = BT_CSTR;
    values->cols[c].width = 40;
  }
  EXPECT_EQ(RB_AllocRows(values, int32_t(rows.size())), 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      if (rows[r][c] == nullptr) continue;
      std::strcpy(reinterpret_cast<char *>(CB_Cell(&values->cols[c], r)), rows[r][c]);
      values->cols[c].ind[r] = kRbIndValue;
    }
  }
  values->rowCount = int32_t(rows.size());
  return values;
}

std::string HsqlUrl() {
  static int databases = 0;
  return std::string(kAgentHsqldb.url) + "bulkvm" + std::to_string(++databases);
}

CursorState *gState = nullptr;
uint32_t gStmt = 0;
bool LookupStmt(uint32_t stmt, AgentStmtCursorView *out) {
  if (stmt != gStmt || gState == nullptr) return false;
  out->cursor = gState;
  return true;
}
constexpr ScsAgentLookups kLookups = {LookupStmt, [](uint32_t) { return true; }};

struct BulkVm : testing::Test {
  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  uint32_t conn = 0, other = 0;
  uint32_t stmt = 0, aux1 = 0, aux2 = 0, probe = 0;
  KeysetFixture f;
  AgentHolder layer{AGH_THREAD_SAFE, JDBC_AgentTable()};
  int16_t *statuses = nullptr;
  int16_t count = 0;
  RowsetStatusTable *rowset = nullptr;

  void SetUp() override {
    JDBC_LibReady = 1;
    const std::string url = HsqlUrl();
    ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &conn), 0);
    ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &other), 0);
    for (uint32_t *s : {&stmt, &aux1, &aux2}) ASSERT_EQ(holder.table->DRV_AllocStmt(conn, s), 0);
    ASSERT_EQ(holder.table->DRV_AllocStmt(other, &probe), 0);
    CursorState &st = f.state;
    ASSERT_EQ(TestCursorSettings(&st, stmt, conn, &holder, nullptr), 0);
    st.cursorType = CS_KEYSET_DRIVEN;
    st.concurrency = CS_LOCK;
    st.keysetSize = 0;
    st.aux1Stmt = aux1;
    st.aux2Stmt = aux2;
    st.rowsetSize = 5;
    ASSERT_EQ(SCS_LayerInstall(&layer), &layer);
    gState = &st;
    gStmt = stmt;
    SCS_SetAgentLookups(&kLookups);
    st.identifierCase = 3;
    st.quotedIdentifierCase = 3;
    f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    DSC_Init(&f.keyset.cache);

    Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, a VARCHAR(10), b VARCHAR(10))");
    for (int i = 1; i <= 5; ++i) {
      const std::string n = std::to_string(i);
      Exec("INSERT INTO t VALUES (" + n + ", 'a" + n + "', " + (i == 2 ? std::string("NULL") : "'b" + n + "'") + ")");
    }
  }
  void TearDown() override {
    SCS_SetAgentLookups(nullptr);
    gState = nullptr;
    heap_Free(statuses);
    RS_Free(&rowset);
    KS_Reset(&f.keyset);
    heap_Free(f.keyset.keyRows);
    f.keyset.keyRows = nullptr;
    if (f.state.valuesRows != nullptr) {
      RB_Destroy(f.state.valuesRows);
      heap_Free(f.state.valuesRows);
    }
    if (f.state.resultCols != nullptr) ColDescs_Free(f.state.resultCols, f.state.resultColCount);
    TestCursorSettingsFree(&f.state);
    for (uint32_t s : {stmt, aux1, aux2, probe}) {
      if (s != 0) (void)holder.table->DRV_FreeStmt(s);
    }
    for (uint32_t c : {conn, other}) {
      if (c != 0) (void)holder.table->DRV_Disconnect(c);
    }
  }
  void Exec(const std::string &sql) { ASSERT_EQ(AgentExec(AgentConn(conn), sql.c_str()), 0) << sql; }
  void ExecOther(const std::string &sql) { ASSERT_EQ(AgentExec(AgentConn(other), sql.c_str()), 0) << sql; }

  // Every row of sql as read by the other connection, "k|a|b".
  std::vector<std::string> Seen(const char *sql) {
    std::vector<std::string> out;
    EXPECT_EQ(holder.table->DRV_Prepare(probe, sql), 0) << sql;
    EXPECT_EQ(holder.table->DRV_Execute(probe), 0) << sql;
    RowBuffer rows{};
    if (holder.table->DRV_Fetch(probe, 100, &rows) == 0) {
      for (int32_t r = 0; r < rows.rowCount; ++r) {
        std::string s;
        for (uint16_t c = 0; c < rows.colCount; ++c) s += (c != 0 ? "|" : "") + Cell(&rows, c, r);
        out.push_back(s);
      }
    }
    RB_Destroy(&rows);
    (void)holder.table->DRV_CloseCursor(probe);
    return out;
  }

  // The cursor's statement prepared on its own agent statement (for the
  // descriptions) and its keyset built; the rowset starts at row 1.
  void Cursor(const char *sql) {
    f.Keys({"k"});
    ASSERT_EQ(ERR_NONE, f.Statement(sql));
    ASSERT_EQ(holder.table->DRV_Prepare(stmt, sql), 0);
    ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
    f.state.currentRow = 1;
  }
  // Slot 42 of the layer's table on the cursor's statement.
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
    shown.push_back(std::to_string(rowset->statuses[r]) + ":" + Cell(rowset->rows, 0, r) + "|" +
                    Cell(rowset->rows, 1, r) + "|" + Cell(rowset->rows, 2, r));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"0:5|a5|b5", "0:2|a2|NULL", "1:NULL|NULL|NULL"}));
  EXPECT_EQ(f.state.rowsetSize, 5);

  EXPECT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK, {5, 2}, Values({{"new5", "x5"}, {"new2", "x2"}}), {2, 3}), ERR_NONE);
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
  EXPECT_EQ(Cell(again->rows, 1, 1), "new2");
  EXPECT_EQ(again->statuses[0], RS_ROW_DELETED);
  RS_Free(&again);
}

}  // namespace
