/*
 * Sets up and takes down a cursor state over a live JDBC connection and gives tests helpers to run
 * SQL and read results as text. Connect must run first, because it fills the handles and the state
 * that the other steps use. AllRows drives a statement from prepare to close and turns each
 * fetched row into text through Row. TearDown releases in reverse: cursor state first, then
 * statements, then connections.
 */
#include "tests/support/cursor_vm.h"

#include <cstdio>

#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/ss.h"
#include "scrs/dsc/dsc.h"
#include "tests/support/cursor_settings.h"
#include "tests/unit/agent_testing.h"
#include "scrs/sql/tblcoldesc.h"
#include "util/dynarr.h"
#include "util/heap.h"

void CursorVmTest::Connect(const AgentBackEnd &db, const std::string &url, bool otherUser) {
  JDBC_LibReady = 1;
  ASSERT_EQ(AgentConnect(db.classList, url.c_str(), &conn, 0, db.user, db.password), 0);
  if (otherUser) {
    ASSERT_EQ(AgentConnect(db.classList, url.c_str(), &other, 0, db.user, db.password), 0);
  }
  // The three handles start at 0, so if an assertion stops this loop half-way, TearDown can tell
  // which statements exist.
  for (uint32_t *s : {&stmt, &aux1, &aux2}) ASSERT_EQ(holder.table->DRV_AllocStmt(conn, s), 0);
  CursorState &st = f.state;
  ASSERT_EQ(TestCursorSettings(&st, stmt, conn, &holder, nullptr), 0);
  st.aux1Stmt = aux1;
  st.aux2Stmt = aux2;
  // The key and table columns are the test's own, unquoted names rather
  // than the catalog's: their name rules stay the fixture's.
  st.quoteChar = 0;
  st.identifierCase = 3;
  st.quotedIdentifierCase = 3;
  f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  DSC_Init(&f.keyset.cache);
}

void CursorVmTest::TearDown() {
  // The keyset is reset while its row buffer still exists; only then is the buffer itself freed.
  KS_Reset(&f.keyset);
  heap_Free(f.keyset.keyRows);
  f.keyset.keyRows = nullptr;
  if (f.state.valuesRows != nullptr) {
    RB_Destroy(f.state.valuesRows);
    heap_Free(f.state.valuesRows);
    f.state.valuesRows = nullptr;
  }
  DSC_Close(&f.state.valuesCache);
  RS_Free(&f.state.rowset);
  SS_Destroy(&f.state.staticResult);
  // The generated statements a dynamic fetch kept prepared.
  scs_p_DropHeldPrepares(&f.state);
  TestCursorSettingsFree(&f.state);
  for (uint32_t s : {stmt, aux1, aux2}) {
    if (s != 0) (void)holder.table->DRV_FreeStmt(s);
  }
  for (uint32_t c : {conn, other}) {
    if (c != 0) (void)holder.table->DRV_Disconnect(c);
  }
}

void CursorVmTest::Exec(uint32_t on, const std::string &sql) {
  ASSERT_EQ(AgentExec(AgentConn(on), sql.c_str()), 0) << sql;
}

std::vector<std::string> CursorVmTest::AllRows(uint32_t on, const char *sql) {
  std::vector<std::string> out;
  EXPECT_EQ(holder.table->DRV_Prepare(on, sql), 0) << sql;
  EXPECT_EQ(holder.table->DRV_Execute(on), 0) << sql;
  for (;;) {
    // Each round gets a fresh zeroed buffer, destroyed before the loop can end, so the final empty
    // block is released too. 2500 rows delivered in full blocks take four fetches: 1000, 1000, 500
    // and 0.
    RowBuffer rows{};
    const int rc = holder.table->DRV_Fetch(on, 1000, &rows);
    for (int32_t r = 0; rc == 0 && r < rows.rowCount; ++r) out.push_back(Row(&rows, r));
    const bool more = rc == 0 && rows.rowCount > 0;
    RB_Destroy(&rows);
    if (!more) break;
  }
  (void)holder.table->DRV_CloseCursor(on);
  return out;
}

void CursorVmTest::Key(const char *name, const char *table, int16_t sqlType) {
  f.Keys({name});
  // The fixture appends the column, so the last element is the new one, and its table and type are
  // filled in afterwards.
  auto *key = static_cast<TblColDesc *>(arr_At(f.keyset.keyColumns, f.keyset.keyColumns->count - 1));
  ASSERT_NE(key, nullptr);
  std::snprintf(key->table, sizeof key->table, "%s", table);
  key->sqlType = sqlType;
}

std::string CursorVmTest::FirstError(uint32_t handle) {
  const std::vector<std::string> errors = AgentErrors(handle);  // read once: reading takes them
  return errors.empty() ? std::string("no record") : errors[0];
}

std::string CursorVmTest::Row(const RowBuffer *rows, int32_t r) {
  std::string s;
  for (uint16_t c = 0; c < rows->colCount; ++c) s += (c != 0 ? "|" : "") + AgentCellText(rows, c, r);
  return s;
}

std::string CursorVmTest::HsqldbUrl(const char *prefix) {
  // Different prefixes share the counter: "a" and then "b" give names ending in a1 and b2.
  static int databases = 0;  // one database per call in this process
  return std::string(kAgentHsqldb.url) + prefix + std::to_string(++databases);
}

// A guard local to a test body runs before TearDown, while the connection is still open.
AgentSqlAtExit::~AgentSqlAtExit() { (void)AgentExec(AgentConn(conn_), sql_.c_str()); }
