/*
 * Runs the cursor layer against a real in-memory database, with a second connection as the
 * observer. SetUp opens both connections to one database, allocates the statements, fills the
 * cursor state and creates table t. Cursor then takes a statement through analysis and preparation
 * to a built keyset, after which a test changes rows and compares them through Seen. TearDown
 * releases the cursor's data first, then the statements, then the connections they belong to.
 */
#include "tests/unit/keyed_vm_testing.h"

#include <cstring>

#include "scrs/dsc/dsc.h"
#include "scrs/cursor/keyset.h"
#include "tests/support/cursor_settings.h"
#include "tests/unit/agent_testing.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"

// The first row fixes the column count, so rows must not be empty and each row needs at least that
// many entries. A text and its NUL must fit in the 40 bytes of a cell, as strcpy does not check
// the length.
RowBuffer *KeyedValues(const std::vector<std::vector<const char *>> &rows) {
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
      // A null entry keeps the indicator that RB_AllocRows left, which stands for NULL; only a
      // copied text gets kRbIndValue.
      if (rows[r][c] == nullptr) continue;
      std::strcpy(reinterpret_cast<char *>(CB_Cell(&values->cols[c], r)), rows[r][c]);
      values->cols[c].ind[r] = kRbIndValue;
    }
  }
  values->rowCount = int32_t(rows.size());
  return values;
}

void KeyedVmTest::SetUp() {
  static int databases = 0;
  JDBC_LibReady = 1;
  // The counter is shared by the tests of the process, so the third SetUp with prefix x opens
  // database x3.
  const std::string url = std::string(kAgentHsqldb.url) + database_ + std::to_string(++databases);
  ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &conn), 0);
  ASSERT_EQ(AgentConnect(kAgentHsqldb.classList, url.c_str(), &other), 0);
  for (uint32_t *s : {&stmt, &aux1, &aux2}) ASSERT_EQ(holder.table->DRV_AllocStmt(conn, s), 0);
  ASSERT_EQ(holder.table->DRV_AllocStmt(other, &probe), 0);
  CursorState &st = f.state;
  ASSERT_EQ(TestCursorSettings(&st, stmt, conn, &holder, nullptr), 0);
  // These replace the CS_DYNAMIC and CS_READ_ONLY that the KeysetFixture constructor set.
  st.cursorType = CS_KEYSET_DRIVEN;
  st.concurrency = CS_LOCK;
  st.keysetSize = 0;
  st.aux1Stmt = aux1;
  st.aux2Stmt = aux2;
  st.rowsetSize = 5;
  st.identifierCase = 3;
  st.quotedIdentifierCase = 3;
  f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  DSC_Init(&f.keyset.cache);

  Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, a VARCHAR(10), b VARCHAR(10))");
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    // For i = 2 this gives (2, 'a2', NULL), for i = 3 it gives (3, 'a3', 'b3').
    Exec("INSERT INTO t VALUES (" + n + ", 'a" + n + "', " + (i == 2 ? std::string("NULL") : "'b" + n + "'") + ")");
  }
}

void KeyedVmTest::TearDown() {
  // KS_Reset works on the keyset while keyRows still exists; the structure itself, allocated in
  // SetUp, is freed only afterwards.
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
    // TearDown also runs when an assertion in SetUp failed, and an id that is still 0 was not
    // allocated by then.
    if (s != 0) (void)holder.table->DRV_FreeStmt(s);
  }
  for (uint32_t c : {conn, other}) {
    if (c != 0) (void)holder.table->DRV_Disconnect(c);
  }
}

// ASSERT_EQ returns from this helper only; the calling test carries on after a failed statement.
void KeyedVmTest::Exec(const std::string &sql) { ASSERT_EQ(AgentExec(AgentConn(conn), sql.c_str()), 0) << sql; }

void KeyedVmTest::ExecOther(const std::string &sql) {
  ASSERT_EQ(AgentExec(AgentConn(other), sql.c_str()), 0) << sql;
}

std::vector<std::string> KeyedVmTest::Seen(const char *sql) {
  std::vector<std::string> out;
  EXPECT_EQ(holder.table->DRV_Prepare(probe, sql), 0) << sql;
  EXPECT_EQ(holder.table->DRV_Execute(probe), 0) << sql;
  RowBuffer rows{};
  // A single fetch reads at most 100 rows, which is ample for t with its five initial rows.
  if (holder.table->DRV_Fetch(probe, 100, &rows) == 0) {
    for (int32_t r = 0; r < rows.rowCount; ++r) {
      std::string s;
      for (uint16_t c = 0; c < rows.colCount; ++c) s += (c != 0 ? "|" : "") + AgentCellText(&rows, c, r);
      out.push_back(s);
    }
  }
  RB_Destroy(&rows);
  (void)holder.table->DRV_CloseCursor(probe);
  return out;
}

void KeyedVmTest::Cursor(const char *sql) {
  // The key column has to be listed before Statement runs, because Statement sets the ordering
  // marks on the key columns it finds. The keyset is built last, from the analysed and prepared
  // statement.
  f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, f.Statement(sql));
  ASSERT_EQ(holder.table->DRV_Prepare(stmt, sql), 0);
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  f.state.currentRow = 1;
}
