// Keyset-driven, mixed and dynamic cursor fetch against scripted
// statements: the rowset statement and its blocks of keys, positions in the
// keyset, rows deleted by others shown empty in their place, agents that
// deliver one row a call, short last rowsets, a spilled keyset, the key
// window of mixed cursors and the dynamic fetch's attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/support/capture.h"
#include "tests/support/scripted_stmts.h"
#include "tests/unit/keyset_testing.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kStmt = 0xA0, kAux1 = 0xA1, kAux2 = 0xA2;
constexpr uint32_t kCell = 12;  // width of every scripted text cell

int Count(const std::string &text, char ch) {
  int n = 0;
  for (char c : text) n += c == ch ? 1 : 0;
  return n;
}

// A cursor state over scripted statements: the cursor's own statement, and
// auxiliary statements 1 (key queries) and 2 (keys read again).
struct Bench {
  ScriptedStatements script;
  AgentOps ops{};
  AgentHolder holder{0, nullptr};
  KeysetFixture f;
  RowsetStatusTable *rowset = nullptr;
  int keyColumns = 1;

  Bench(const Bench &) = delete;
  Bench &operator=(const Bench &) = delete;
  Bench() {
    script.Fill(&ops);
    script.CellWidth(kCell);
    holder.table = &ops;
    CursorState &st = f.state;
    st.holder = &holder;
    st.agentStmt = kStmt;
    st.aux1Stmt = kAux1;
    st.aux2Stmt = kAux2;
    st.maxParams = 255;
    st.cursorType = CS_KEYSET_DRIVEN;
    st.keysetSize = 0;
    st.rowCount = -1;
    st.mixedWindowState = CS_MIXED_WINDOW_NONE;
    f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    DSC_Init(&f.keyset.cache);
  }
  ~Bench() {
    RS_Free(&rowset);
    KS_Reset(&f.keyset);
    heap_Free(f.keyset.keyRows);
    RowsHolder::Free(&f.state.paramCopy);
    RowsHolder::Free(&f.state.valuesRows);
    heap_Free(f.state.userParamTypes);
  }

  // Key k's key cells (k, or k and k * 10 and k * 100 for three key columns).
  std::vector<ScriptedCell> KeyCells(int k) const {
    std::vector<ScriptedCell> cells{std::to_string(k)};
    for (int c = 1; c < keyColumns; ++c) cells.push_back(std::to_string(k * (c == 1 ? 10 : 100)));
    return cells;
  }
  ScriptedBatch Keys(const std::vector<int> &keys) const {
    ScriptedBatch b;
    for (int k : keys) b.push_back(KeyCells(k));
    return b;
  }
  // Row of key k: column a holds "v<k>", then the key cells.
  ScriptedBatch Rows(const std::vector<int> &keys) const {
    ScriptedBatch b;
    for (int k : keys) {
      std::vector<ScriptedCell> row{"v" + std::to_string(k)};
      for (const ScriptedCell &c : KeyCells(k)) row.push_back(c);
      b.push_back(row);
    }
    return b;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int k = from; k <= to; ++k) v.push_back(k);
    return v;
  }
  static std::vector<int> Without(std::vector<int> keys, const std::set<int> &gone) {
    std::vector<int> v;
    for (int k : keys)
      if (gone.count(k) == 0) v.push_back(k);
    return v;
  }

  // The statement, its key columns and a whole keyset of keys 1..n, read by
  // the key query; the calls made so far are forgotten.
  void Keyset(const char *sql, std::initializer_list<const char *> keys, int n) {
    f.Keys(keys);
    keyColumns = int(keys.size());
    ASSERT_EQ(ERR_NONE, f.Statement(sql));
    script.Batch(kAux1, Keys(Range(1, n)));
    ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
    ASSERT_EQ(f.state.rowCount, n);
    script.calls.clear();
  }
  // Queues the rowset statement's answer for each block of keys.
  void RowsetBatches(const std::vector<std::vector<int>> &blocks) {
    for (const auto &b : blocks) script.Batch(kStmt, Rows(b));
  }
  void ReReadBatches(const std::vector<std::vector<int>> &blocks) {
    for (const auto &b : blocks) script.Batch(kAux2, Keys(b));
  }
  int Fetch(int32_t row) {
    RS_Free(&rowset);
    EXPECT_EQ(RS_Create(&rowset, f.state.rowsetSize), 0);
    return scs_p_FetchKeyset(&f.state, rowset, row);
  }

  std::vector<std::string> Prepared(uint32_t stmt) const { return Squeeze(script.PreparedTexts(stmt)); }
  std::vector<std::string> Params(uint32_t stmt) const { return script.ParamRows(stmt); }
  // The rowset as "status:cells" per row of its size.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < rowset->count; ++r) {
      std::string s = std::to_string(rowset->statuses[r]) + ":";
      s += r < rowset->rows->rowCount ? RowCells(rowset->rows, r) : "-";
      out.push_back(s);
    }
    return out;
  }
  // What Shown gives for these keys in this order (0 a deleted row).
  std::vector<std::string> Expect(const std::vector<int> &keys, int size) const {
    std::vector<std::string> out;
    for (int k : keys) {
      if (k == 0) {
        std::string empty = "1:NULL";
        for (int c = 0; c < keyColumns; ++c) empty += "|NULL";
        out.push_back(empty);
        continue;
      }
      std::string s = "0:v" + std::to_string(k);
      for (const ScriptedCell &c : KeyCells(k)) s += "|" + *c;
      out.push_back(s);
    }
    while (int(out.size()) < size) out.push_back("3:-");
    return out;
  }
};

struct FetchTest : testing::Test, Bench {};

// A one-row parameter row of one text cell.
RowBuffer *TextParam(const char *value) {
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, 1), 0);
  rows->colCount = 1;
  rows->cols[0].tag = BT_CSTR;
  rows->cols[0].width = 8;
  EXPECT_EQ(RB_AllocRows(rows, 1), 0);
  std::memcpy(CB_Cell(&rows->cols[0], 0), value, std::strlen(value));
  rows->cols[0].ind[0] = kRbIndValue;
  rows->rowCount = 1;
  return rows;
}

// --- Blocks and the rowset statement ---------------------------------------------

// Keys per statement = (maximum markers - user parameters) / key columns;
// the last block repeats its last key. The statement is prepared once per
// rowset size, with the types of the first block only.
TEST(FetchBlocks, RowsetStatementInBlocksOfKeys) {
  struct Case {
    const char *name;
    const char *sql;
    std::vector<const char *> keys;
    int32_t maxParams;
    bool userParam;
    int32_t size;
    int32_t row;
    std::vector<int> blockRows;  // keys of each block
    const char *text;            // the rowset statement, or null: checked by its markers
    std::vector<std::string> params;
  } cases[] = {
      {"one key", "SELECT a, k FROM t ORDER BY a", {"k"}, 255, false, 3, 2, {3},
       "SELECT a, k FROM t WHERE ( k = ? OR k = ? OR k = ? ) ORDER BY a, k", {"2|3|4"}},
      {"user parameter behind the keys", "SELECT a, k FROM t WHERE a > ?", {"k"}, 4, true, 7, 1, {3, 3, 1},
       "SELECT a, k FROM t WHERE ( k = ? OR k = ? OR k = ? ) AND (a > ?) ORDER BY k",
       {"1|2|3|u", "4|5|6|u", "7|7|7|u"}},
      {"two keys at rowset 300", "SELECT a, k1, k2 FROM t", {"k1", "k2"}, 255, false, 300, 1, {127, 127, 46},
       nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.f.state.maxParams = c.maxParams;
    b.f.state.rowsetSize = c.size;
    b.f.state.paramTypesRequired = 1;
    if (c.userParam) {
      b.f.state.paramCopy = TextParam("u");
      b.f.state.flags |= CSF_PARAM_COPY;
      b.f.state.userParamTypeCount = 1;
      b.f.state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(1, sizeof(AgentParamType)));
      b.f.state.userParamTypes[0].sqlType = 12;
    }
    for (const char *k : c.keys) b.f.Keys({k});
    b.f.TableColumns({"a"});
    b.keyColumns = int(c.keys.size());
    ASSERT_EQ(ERR_NONE, b.f.Statement(c.sql));
    b.script.Batch(kAux1, b.Keys(Bench::Range(1, c.size + c.row)));
    ASSERT_EQ(KS_GetKeySet_KSD(&b.f.state), ERR_NONE);
    b.script.calls.clear();
    std::vector<std::vector<int>> blocks;
    int next = c.row;
    for (int n : c.blockRows) {
      blocks.push_back(Bench::Range(next, next + n - 1));
      next += n;
    }
    // Ordered by a column outside the key, the keys of the rows read are
    // read again (on auxiliary statement 2) to place each row at its key.
    const bool reread = std::string(c.sql).find("ORDER BY a") != std::string::npos;
    b.RowsetBatches(blocks);
    if (reread) b.ReReadBatches(blocks);
    ASSERT_EQ(b.Fetch(c.row), ERR_NONE);
    EXPECT_EQ(b.f.state.currentRow, c.row);
    EXPECT_EQ(b.rowset->rows->rowCount, c.size);
    const std::vector<std::string> texts = b.Prepared(kStmt);
    ASSERT_EQ(texts.size(), 1u);
    if (c.text != nullptr) {
      EXPECT_EQ(texts[0], c.text);
    }
    const int markers = Count(texts[0], '?');
    EXPECT_LE(markers, c.maxParams);
    EXPECT_EQ(markers, c.blockRows[0] * int(c.keys.size()) + (c.userParam ? 1 : 0));
    std::vector<uint32_t> asked;
    for (const StmtCall &call : b.script.Of(AGENT_SLOT_DRV_Fetch, kStmt)) asked.push_back(call.number);
    EXPECT_EQ(asked, std::vector<uint32_t>(c.blockRows.begin(), c.blockRows.end()));
    if (!c.params.empty()) {
      EXPECT_EQ(b.Params(kStmt), c.params);
    }
    for (const std::string &p : b.Params(kStmt)) EXPECT_EQ(Count(p, '|') + 1, markers);
    ASSERT_EQ(b.script.Of(AGENT_SLOT_DRV_SetParamTypes, kStmt).size(), 1u);
    EXPECT_EQ(int(b.script.Of(AGENT_SLOT_DRV_SetParamTypes, kStmt)[0].types.size()), markers);
    EXPECT_EQ(b.script.Of(AGENT_SLOT_DRV_CloseCursor, kStmt).size(), 1u);
    for (int32_t r = 0; r < c.size; ++r) EXPECT_EQ(b.rowset->statuses[r], RS_ROW_SUCCESS) << r;
    // Nothing deleted and nothing that can move: no re-read.
    EXPECT_EQ(b.script.Of(AGENT_SLOT_DRV_Execute, kAux2).empty(), !reread);

    // The next rowset runs the prepared statement again; a new rowset size
    // builds it again from the statement's text.
    b.script.calls.clear();
    b.RowsetBatches(blocks);
    if (reread) b.ReReadBatches(blocks);
    ASSERT_EQ(b.Fetch(c.row), ERR_NONE);
    EXPECT_TRUE(b.Prepared(kStmt).empty());
    b.f.state.flags |= CSF_ROWSET_SIZE_CHANGED;
    b.RowsetBatches(blocks);
    if (reread) b.ReReadBatches(blocks);
    ASSERT_EQ(b.Fetch(c.row), ERR_NONE);
    ASSERT_EQ(b.Prepared(kStmt).size(), 1u);
    EXPECT_EQ(b.Prepared(kStmt)[0], texts[0]);
    EXPECT_EQ(b.f.state.flags & CSF_ROWSET_SIZE_CHANGED, 0);
    EXPECT_EQ(b.rowset->rows->rowCount, c.size);
  }
}

// Rows of the keyset, 1-based, negative from the end, 0 the last full
// rowset; outside it the position moves before the start or after the end.
TEST_F(FetchTest, PositionsInTheKeyset) {
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", {"k"}, 10));
  f.state.rowsetSize = 4;
  struct Case {
    int32_t row;
    int rc;
    int first, last;  // keys shown
    int32_t currentRow, position;
  } cases[] = {
      {0, ERR_NONE, 7, 10, 7, -1},   {1, ERR_NONE, 1, 4, 1, -1},  {-3, ERR_NONE, 8, 10, 8, -1},
      {9, ERR_NONE, 9, 10, 9, -1},   {-10, ERR_NONE, 1, 4, 1, -1}, {-11, ERR_BEFORE_START, 0, 0, 0, 0},
      {11, ERR_BEYOND_END, 0, 0, -3, -3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.row);
    f.state.position = -1;
    if (c.rc == ERR_NONE) RowsetBatches({Range(c.first, c.last)});
    ASSERT_EQ(Fetch(c.row), c.rc);
    EXPECT_EQ(f.state.currentRow, c.currentRow);
    EXPECT_EQ(f.state.position, c.position);
    if (c.rc != ERR_NONE) continue;
    EXPECT_EQ(Shown(), Expect(Range(c.first, c.last), 4));
    EXPECT_EQ(Params(kStmt).back().substr(0, std::to_string(c.first).size()), std::to_string(c.first));
  }
}

// Rows are matched to keys by their value: a row whose ORDER BY value the
// other user changed since the keyset was built comes back elsewhere in its
// block, and is shown at its key's place (the keys of the rows read are read
// again in the statement's order). A key status 5 (error) is reset to 0.
TEST_F(FetchTest, RowsMatchKeysByValue) {
  f.state.rowsetSize = 5;
  f.TableColumns({"a"});
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t ORDER BY a", {"k"}, 5));
  f.keyset.statuses[4] = RS_ROW_ERROR;
  RowsetBatches({{1, 3, 4, 2, 5}});
  ReReadBatches({{1, 3, 4, 2, 5}});
  ASSERT_EQ(Fetch(1), ERR_NONE);
  EXPECT_EQ(Params(kStmt)[0], "1|2|3|4|5");
  EXPECT_EQ(Shown(), Expect({1, 2, 3, 4, 5}, 5));
  EXPECT_EQ(f.keyset.statuses[4], RS_ROW_SUCCESS);
}

// Lock concurrency with an agent that locks by " FOR UPDATE": the keyset's
// rowset statement carries the clause and its result stays open.
TEST_F(FetchTest, LockConcurrencyKeepsTheResultOpen) {
  f.state.rowsetSize = 4;
  f.state.concurrency = CS_LOCK;
  f.state.lockByUpdate = 0;
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", {"k"}, 8));
  RowsetBatches({Range(1, 4)});
  ASSERT_EQ(Fetch(1), ERR_NONE);
  ASSERT_EQ(Prepared(kStmt).size(), 1u);
  EXPECT_EQ(Prepared(kStmt)[0], "SELECT a, k FROM t WHERE ( k = ? OR k = ? OR k = ? OR k = ? ) ORDER BY k FOR UPDATE");
  EXPECT_TRUE(script.Of(AGENT_SLOT_DRV_CloseCursor, kStmt).empty());
  EXPECT_EQ(Shown(), Expect(Range(1, 4), 4));
}

// A rowset statement that cannot be built: an analysis failure is logged
// as three lines (the text, the message, what was scanned), a refused
// prepare is returned, and the next fetch builds the statement again.
TEST_F(FetchTest, RowsetStatementFailures) {
  f.state.rowsetSize = 2;
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", {"k"}, 4));
  script.FailNextPrepare(ERR_SYNTAX);
  EXPECT_EQ(Fetch(1), ERR_SYNTAX);
  EXPECT_NE(f.state.flags & CSF_ROWSET_SIZE_CHANGED, 0);
  RowsetBatches({{1, 2}});
  ASSERT_EQ(Fetch(1), ERR_NONE);
  ASSERT_EQ(Prepared(kStmt).size(), 2u);
  EXPECT_EQ(Prepared(kStmt)[1], "SELECT a, k FROM t WHERE ( k = ? OR k = ? ) ORDER BY k");
  EXPECT_EQ(Shown(), Expect({1, 2}, 2));

  const char *bad = "SELECT a % 5 FROM t";
  heap_Free(f.state.text);
  f.state.text = heap_Strdup(bad);
  f.state.flags |= CSF_ROWSET_SIZE_CHANGED;
  script.calls.clear();
  LogCapture log;
  EXPECT_EQ(Fetch(1), ERR_SYNTAX);
  const std::string lines = log.Finish();
  EXPECT_EQ(lines.rfind(std::string("SCR_AnalyseSQL failed: ") + bad + "\n", 0), 0u) << lines;
  EXPECT_EQ(Count(lines, '\n'), 3) << lines;
  EXPECT_TRUE(Prepared(kStmt).empty());
}

// --- Rows deleted by others ---------------------------------------------------------

// 25 keys, rowset 10 from row 11: each key whose row is gone gets an empty
// row with status 1 in its place, in one block and in three (the empty rows
// need room in rows appended by blocks), also the rowset's last row once
// the re-read rows are used up.
TEST(FetchDeleted, DeletedRowsShowEmptyInTheirPlace) {
  struct Case {
    const char *name;
    int32_t maxParams;  // 255: one block; 4: blocks of 4, 4 and 2
    std::set<int> gone;
  } cases[] = {
      {"key 14, one block", 255, {14}},
      {"key 14 in the first of three blocks", 4, {14}},
      {"the first row", 255, {11}},
      {"the last row", 255, {20}},
      {"the last row, three blocks", 4, {20}},
      {"two rows in different blocks", 4, {12, 19}},
      {"a whole block", 4, {15, 16, 17, 18}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.f.state.rowsetSize = 10;
    b.f.state.maxParams = c.maxParams;
    ASSERT_NO_FATAL_FAILURE(b.Keyset("SELECT a, k FROM t", {"k"}, 25));
    const int per = c.maxParams == 255 ? 10 : 4;
    std::vector<std::vector<int>> blocks;
    for (int from = 11; from <= 20; from += per)
      blocks.push_back(Bench::Without(Bench::Range(from, std::min(from + per - 1, 20)), c.gone));
    b.RowsetBatches(blocks);
    b.ReReadBatches(blocks);
    ASSERT_EQ(b.Fetch(11), ERR_NONE);
    std::vector<int> expected;
    for (int k = 11; k <= 20; ++k) expected.push_back(c.gone.count(k) != 0 ? 0 : k);
    EXPECT_EQ(b.Shown(), b.Expect(expected, 10));
    for (int k = 1; k <= 25; ++k)
      EXPECT_EQ(b.f.keyset.statuses[k - 1], c.gone.count(k) != 0 ? RS_ROW_DELETED : RS_ROW_SUCCESS) << k;
    // The keys were read again by the same blocks, the key select on aux 2.
    EXPECT_EQ(b.script.Of(AGENT_SLOT_DRV_Execute, kAux2).size(), blocks.size());
    ASSERT_FALSE(b.Prepared(kAux2).empty());
    EXPECT_EQ(b.Prepared(kAux2)[0].rfind("SELECT k FROM t WHERE ( k = ?", 0), 0u) << b.Prepared(kAux2)[0];
    // Fetched again, the rowset is the same.
    b.script.calls.clear();
    b.RowsetBatches(blocks);
    b.ReReadBatches(blocks);
    ASSERT_EQ(b.Fetch(11), ERR_NONE);
    EXPECT_EQ(b.Shown(), b.Expect(expected, 10));
  }
}

// A buffer of values appended by blocks (no spare row) keeps row k for key
// k when a key's row is gone, also at its end.
TEST_F(FetchTest, MarkDeletedRowsKeepsAnotherBufferAligned) {
  f.state.rowsetSize = 6;
  f.state.maxParams = 3;
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", {"k"}, 6));
  // Values of keys 1..6 without 2 and 6, read in two blocks and appended.
  RowBuffer values{};
  script.Batch(kAux2, Rows({1, 3}));
  script.Batch(kAux2, Rows({4, 5}));
  for (int b = 0; b < 2; ++b) {
    ASSERT_EQ(ops.DRV_Execute(kAux2), 0);
    ASSERT_EQ(scs_p_FetchRows(&ops, kAux2, 3, &values, nullptr), 0);
  }
  ASSERT_EQ(values.rowCount, 4);
  EXPECT_EQ(values.rowCapacity, values.rowCount);
  ReReadBatches({{1, 3}, {4, 5}});
  ASSERT_EQ(scs_p_MarkDeletedRows(&f.state, &values, f.keyset.keyRows, 0, 0, f.keyset.statuses), ERR_NONE);
  std::vector<std::string> rows;
  for (int32_t r = 0; r < values.rowCount; ++r) rows.push_back(RowCells(&values, r));
  EXPECT_EQ(rows, (std::vector<std::string>{"v1|1", "NULL|NULL", "v3|3", "v4|4", "v5|5", "NULL|NULL"}));
  EXPECT_EQ(f.keyset.statuses[1], RS_ROW_DELETED);
  EXPECT_EQ(f.keyset.statuses[5], RS_ROW_DELETED);
  RB_Destroy(&values);
}

// Rows read in another order than their keys (another user changed an
// ordering value after the keys were read): each row goes to its key's
// place, not to the place it came back at, and a key missing among them
// still shows an empty row.
TEST(FetchMoved, MarkDeletedRowsPutsMovedRowsAtTheirKeys) {
  struct Case {
    const char *name;
    std::vector<int> read;  // keys of the rows in the order they came back
    std::vector<std::string> shown;
    std::vector<int16_t> statuses;
  } cases[] = {
      {"first row moved last", {2, 3, 1}, {"v1|1", "v2|2", "v3|3"}, {0, 0, 0}},
      {"reversed", {3, 2, 1}, {"v1|1", "v2|2", "v3|3"}, {0, 0, 0}},
      {"moved, one gone", {3, 1}, {"v1|1", "NULL|NULL", "v3|3"}, {0, RS_ROW_DELETED, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.f.state.rowsetSize = 3;
    ASSERT_NO_FATAL_FAILURE(b.Keyset("SELECT a, k FROM t", {"k"}, 3));
    RowBuffer values{};
    b.script.Batch(kAux2, b.Rows(c.read));
    ASSERT_EQ(b.ops.DRV_Execute(kAux2), 0);
    ASSERT_EQ(scs_p_FetchRows(&b.ops, kAux2, 3, &values, nullptr), 0);
    b.ReReadBatches({c.read});
    ASSERT_EQ(scs_p_MarkDeletedRows(&b.f.state, &values, b.f.keyset.keyRows, 0, 0, b.f.keyset.statuses), ERR_NONE);
    std::vector<std::string> rows;
    for (int32_t r = 0; r < values.rowCount; ++r) rows.push_back(RowCells(&values, r));
    EXPECT_EQ(rows, c.shown);
    EXPECT_EQ(std::vector<int16_t>(b.f.keyset.statuses, b.f.keyset.statuses + 3), c.statuses);
    RB_Destroy(&values);
  }
}

// --- Agents and keysets at their limits ---------------------------------------------

// An agent that delivers one row a call (a long binary column): each block
// reads on until its rows arrived, and no row is taken for deleted.
TEST_F(FetchTest, OneRowPerAgentCallStillFillsTheRowset) {
  f.state.rowsetSize = 10;
  f.state.maxParams = 5;  // blocks of 5
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", {"k"}, 30));
  script.RowsPerFetch(1);
  RowsetBatches({Range(11, 15), Range(16, 20)});
  ASSERT_EQ(Fetch(11), ERR_NONE);
  EXPECT_EQ(Shown(), Expect(Range(11, 20), 10));
  EXPECT_EQ(script.Of(AGENT_SLOT_DRV_Fetch, kStmt).size(), 10u);
  EXPECT_TRUE(script.Of(AGENT_SLOT_DRV_Execute, kAux2).empty());
}

// Three key columns at rowset 100 give blocks of 85 and 15 keys; the last
// rowset holds 10 keys, so only the first block runs, for the rows and for
// the keys read again.
TEST_F(FetchTest, BlocksPastTheLastKeyDoNotRun) {
  f.state.rowsetSize = 100;
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k1, k2, k3 FROM t", {"k1", "k2", "k3"}, 90));
  RowsetBatches({Without(Range(81, 90), {84})});
  ReReadBatches({Without(Range(81, 90), {84})});
  ASSERT_EQ(Fetch(81), ERR_NONE);
  EXPECT_EQ(script.Of(AGENT_SLOT_DRV_Execute, kStmt).size(), 1u);
  EXPECT_EQ(script.Of(AGENT_SLOT_DRV_Execute, kAux2).size(), 1u);
  std::vector<int> expected = Range(81, 90);
  expected[3] = 0;
  EXPECT_EQ(Shown(), Expect(expected, 100));
  EXPECT_EQ(f.keyset.statuses[83], RS_ROW_DELETED);
  // The key rows past the tenth repeat the last key.
  const std::string params = Params(kStmt)[0];
  EXPECT_EQ(Count(params, '|') + 1, 255);
  EXPECT_EQ(params.substr(params.size() - 11), "90|900|9000");
}

// 6000 keys spill to the cache's files; ABSOLUTE 5500 reads keys 5500.. from
// a window loaded around them, with their statuses, and a row deleted there
// is found by its key.
TEST_F(FetchTest, SpilledKeysetPastTheFirstWindow) {
  f.state.rowsetSize = 10;
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", {"k"}, 6000));
  ASSERT_EQ(f.keyset.cache.state, DSC_SPILLED);
  ASSERT_EQ(f.keyset.statusCount, 6000);
  RowsetBatches({Without(Range(5500, 5509), {5503})});
  ReReadBatches({Without(Range(5500, 5509), {5503})});
  ASSERT_EQ(Fetch(5500), ERR_NONE);
  EXPECT_GT(f.keyset.windowStart, 0);
  EXPECT_EQ(f.state.currentRow, 5500);
  std::vector<int> expected = Range(5500, 5509);
  expected[3] = 0;
  EXPECT_EQ(Shown(), Expect(expected, 10));
  EXPECT_EQ(Params(kStmt)[0], "5500|5501|5502|5503|5504|5505|5506|5507|5508|5509");
  EXPECT_EQ(Params(kAux2)[0], Params(kStmt)[0]);
  EXPECT_EQ(f.keyset.statuses[5502], RS_ROW_DELETED);
  // The last rowset: 0 gives rows 5991 to 6000.
  RowsetBatches({Range(5991, 6000)});
  ASSERT_EQ(Fetch(0), ERR_NONE);
  EXPECT_EQ(Shown(), Expect(Range(5991, 6000), 10));
}

}  // namespace

// --- Mixed cursors ----------------------------------------------------------------------

namespace {

// One scroll of a mixed cursor and what it must show.
struct MixedStep {
  const char *name;
  uint16_t orientation;
  int32_t offset;
  std::vector<std::vector<int>> windows;  // the keys each refill's seek query answers, in its order
  int rc;
  int first, last;          // keys of the rowset shown
  int32_t windowState;
  int32_t rowCount;
};

void RunMixed(Bench &b, const std::vector<MixedStep> &steps) {
  for (const MixedStep &s : steps) {
    SCOPED_TRACE(s.name);
    b.script.calls.clear();
    for (const std::vector<int> &w : s.windows) b.script.Batch(kAux1, b.Keys(w));
    if (s.rc == ERR_NONE) b.RowsetBatches({Bench::Range(s.first, s.last)});
    RS_Free(&b.rowset);
    ASSERT_EQ(RS_Create(&b.rowset, b.f.state.rowsetSize), 0);
    ASSERT_EQ(scs_p_ScrollMixed(&b.f.state, s.offset, s.orientation, b.rowset), s.rc);
    EXPECT_EQ(b.script.Of(AGENT_SLOT_DRV_Execute, kAux1).size(), s.windows.size());
    EXPECT_EQ(b.f.state.mixedWindowState, s.windowState);
    EXPECT_EQ(b.f.state.rowCount, s.rowCount);
    if (s.rc != ERR_NONE) continue;
    EXPECT_EQ(b.Shown(), b.Expect(Bench::Range(s.first, s.last), b.f.state.rowsetSize));
    // The rowset statement bound the keys of those rows.
    std::string keys;
    for (int k = s.first; k <= s.last; ++k) keys += (k != s.first ? "|" : "") + std::to_string(k);
    ASSERT_EQ(b.Params(kStmt).size(), 1u);
    EXPECT_EQ(b.Params(kStmt)[0], keys);
  }
}

std::vector<int> Down(int from, int to) {
  std::vector<int> v;
  for (int k = from; k >= to; --k) v.push_back(k);
  return v;
}

// Keyset size 100 over a 50-row result, rowset 10: the first window holds
// the whole result, which settles the row count; NEXT past the end gives 82
// and PRIOR then shows the last rowset.
TEST(FetchMixed, WindowHoldingTheWholeResult) {
  Bench b;
  b.f.state.keysetSize = 100;
  b.f.state.rowsetSize = 10;
  b.f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t"));
  RunMixed(b, {
                  {"FIRST", FETCH_FIRST, 0, {Bench::Range(1, 50)}, ERR_NONE, 1, 10, -2, 50},
                  {"NEXT within the window", FETCH_NEXT, 0, {}, ERR_NONE, 11, 20, -2, 50},
                  {"LAST", FETCH_LAST, 0, {Down(50, 1)}, ERR_NONE, 41, 50, -3, 50},
                  {"NEXT past the end", FETCH_NEXT, 0, {{}}, ERR_NO_DATA, 0, 0, -5, 50},
                  {"PRIOR after it", FETCH_PRIOR, 0, {Down(50, 1)}, ERR_NONE, 41, 50, -3, 50},
                  {"FIRST keeps a short last window", FETCH_FIRST, 0, {}, ERR_NONE, 1, 10, -3, 50},
                  {"ABSOLUTE from the start", FETCH_ABSOLUTE, 3, {Bench::Range(1, 50)}, ERR_NONE, 3, 12, -1, 50},
                  {"ABSOLUTE from the end", FETCH_ABSOLUTE, -12, {Down(50, 1)}, ERR_NONE, 39, 48, -1, 50},
                  {"ABSOLUTE past the end", FETCH_ABSOLUTE, 51, {Bench::Range(1, 50)}, ERR_BEYOND_END, 0, 0, -5, 50},
                  {"ABSOLUTE before the start", FETCH_ABSOLUTE, -51, {Down(50, 1)}, ERR_BEFORE_START, 0, 0, -6,
                   50},
              });
  // A new keyset size makes the window unusable: FIRST reads it again.
  b.f.state.flags |= CSF_KEYSET_BY_OPTION;
  RunMixed(b, {{"FIRST after a new keyset size", FETCH_FIRST, 0, {Bench::Range(1, 50)}, ERR_NONE, 1, 10, -2, 50}});
  EXPECT_EQ(b.f.state.flags & CSF_KEYSET_BY_OPTION, 0);
}

// Keyset size 20 over a longer result, rowset 5: RELATIVE within the window
// and beyond it, PRIOR into the window before; the row count stays unknown.
TEST(FetchMixed, WindowMovingThroughALongResult) {
  Bench b;
  b.f.state.keysetSize = 20;
  b.f.state.rowsetSize = 5;
  b.f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t"));
  RunMixed(b, {
                  {"FIRST", FETCH_FIRST, 0, {Bench::Range(1, 20)}, ERR_NONE, 1, 5, -2, -1},
                  {"RELATIVE 7 within the window", FETCH_RELATIVE, 7, {}, ERR_NONE, 8, 12, -2, -1},
                  // From window row 8, 20 on: the seek reads 27 keys after key 20
                  // and keeps 20 of them from key 28.
                  {"RELATIVE 20 past the window", FETCH_RELATIVE, 20, {Bench::Range(21, 47)}, ERR_NONE, 28, 32,
                   -1, -1},
                  // Before the window's start: the 20 keys before key 28, the rowset
                  // right before it.
                  {"PRIOR before the window", FETCH_PRIOR, 0, {Down(27, 8)}, ERR_NONE, 23, 27, -1, -1},
                  {"PRIOR within the window", FETCH_PRIOR, 0, {}, ERR_NONE, 18, 22, -1, -1},
                  {"NEXT within the window", FETCH_NEXT, 0, {}, ERR_NONE, 23, 27, -1, -1},
              });
  // With no usable window, PRIOR refills RELATIVE at c - K - 1 (-5: the
  // fifth key before the window's first key 8 as it was read, then the
  // window forward from there); the rowset before the current one shows,
  // and when fewer keys than that lie before the window it is read again
  // from the start.
  b.f.state.flags |= CSF_KEYSET_BY_OPTION;
  RunMixed(b, {{"PRIOR without a window", FETCH_PRIOR, 0, {Down(7, 3), Bench::Range(3, 22)}, ERR_NONE, 18, 22, -1,
                -1}});
  ASSERT_EQ(b.Prepared(kAux1).size(), 2u);
  EXPECT_EQ(b.Prepared(kAux1)[0], "SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC");
  EXPECT_EQ(b.Prepared(kAux1)[1], "SELECT k FROM t WHERE ( k >= ? ) ORDER BY k");
  EXPECT_EQ(b.Params(kAux1), (std::vector<std::string>{"8", "3"}));
  b.f.state.mixedWindowState = CS_MIXED_WINDOW_NONE;
  // Two keys before the window: it is read again from the start, and the
  // rowset before the current one (keys 18-22) shows.
  RunMixed(b, {{"PRIOR, fewer than K keys", FETCH_PRIOR, 0, {Down(2, 1), Bench::Range(1, 20)}, ERR_NONE, 13, 17, -2,
                -1}});
  ASSERT_EQ(b.Prepared(kAux1).size(), 2u);
  EXPECT_EQ(b.Params(kAux1)[0], "3");
  EXPECT_EQ(b.Prepared(kAux1)[1], "SELECT k FROM t ORDER BY k");
}

}  // namespace

// --- Dynamic cursors --------------------------------------------------------------------

namespace {

// The orientation rules of a dynamic scroll, rowset size 10.
TEST(FetchDynamic, OrientationRules) {
  struct Case {
    const char *name;
    uint16_t orientation;
    int32_t offset;
    int32_t got;
    int32_t rowCount;
    DynamicOutcome outcome;
  } cases[] = {
      {"FIRST full", FETCH_FIRST, 0, 10, -1, DynamicOutcome::kFull},
      {"FIRST short", FETCH_FIRST, 0, 4, -1, DynamicOutcome::kRowCount},
      {"FIRST empty", FETCH_FIRST, 0, 0, -1, DynamicOutcome::kRowCount},
      {"LAST short", FETCH_LAST, 0, 3, -1, DynamicOutcome::kRowCount},
      {"NEXT empty", FETCH_NEXT, 0, 0, -1, DynamicOutcome::kAfterEnd},
      {"NEXT short", FETCH_NEXT, 0, 4, -1, DynamicOutcome::kShortForward},
      {"NEXT full", FETCH_NEXT, 0, 10, -1, DynamicOutcome::kFull},
      {"PRIOR empty", FETCH_PRIOR, 0, 0, -1, DynamicOutcome::kBeforeStart},
      {"PRIOR short", FETCH_PRIOR, 0, 4, -1, DynamicOutcome::kFirstInstead},
      {"PRIOR full", FETCH_PRIOR, 0, 10, -1, DynamicOutcome::kFull},
      {"RELATIVE -3 empty", FETCH_RELATIVE, -3, 0, -1, DynamicOutcome::kBeforeStart},
      {"RELATIVE 3 empty", FETCH_RELATIVE, 3, 0, -1, DynamicOutcome::kAfterEnd},
      {"RELATIVE 0 empty", FETCH_RELATIVE, 0, 0, -1, DynamicOutcome::kAfterEnd},
      {"RELATIVE 5 short", FETCH_RELATIVE, 5, 4, -1, DynamicOutcome::kShortForward},
      {"RELATIVE 0 short", FETCH_RELATIVE, 0, 4, -1, DynamicOutcome::kShortForward},
      {"RELATIVE -3 full", FETCH_RELATIVE, -3, 10, -1, DynamicOutcome::kFull},
      // A move of |offset| below the rowset size keeps the |offset| rows it
      // reads before the rowset and reads on from the last: fewer than
      // |offset| rows are all the rows before the rowset.
      {"RELATIVE -3, one row before", FETCH_RELATIVE, -3, 1, -1, DynamicOutcome::kFirstInstead},
      {"RELATIVE -3, two rows before", FETCH_RELATIVE, -3, 2, -1, DynamicOutcome::kFirstInstead},
      {"RELATIVE -3, end in view", FETCH_RELATIVE, -3, 3, -1, DynamicOutcome::kShortForward},
      {"RELATIVE -3, a short rowset on", FETCH_RELATIVE, -3, 8, 12, DynamicOutcome::kShortForward},
      // |offset| of a rowset or more reads |offset| rows before the rowset.
      {"RELATIVE -10, five rows before", FETCH_RELATIVE, -10, 5, -1, DynamicOutcome::kFirstInstead},
      {"RELATIVE -12, seven rows before", FETCH_RELATIVE, -12, 5, -1, DynamicOutcome::kBeforeStart},
      {"RELATIVE -12, one rowset and a row before", FETCH_RELATIVE, -12, 9, -1, DynamicOutcome::kBeforeStart},
  };
  CursorState state{};
  state.rowsetSize = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    state.rowCount = c.rowCount;
    EXPECT_EQ(int(scs_p_DynamicOutcome(&state, c.orientation, c.offset, c.got)), int(c.outcome));
  }
}

// A dynamic cursor over key k, rowset 3.
struct DynamicBench : Bench {
  DynamicBench() {
    f.state.cursorType = CS_DYNAMIC;
    f.state.rowsetSize = 3;
    f.state.keysetSize = 3;
    f.Keys({"k"});
    f.TableColumns({"a"});
  }
  int Scroll(uint16_t orientation, int32_t offset) {
    RS_Free(&rowset);
    EXPECT_EQ(RS_Create(&rowset, f.state.rowsetSize), 0);
    return scs_p_ScrollDynamic(&f.state, offset, orientation, rowset);
  }
  // Scripts one fetch: the refill's keys (in the seek query's order), the
  // rows the rowset statement answers and the compared values.
  void Script(const std::vector<int> &window, const std::vector<int> &rows) {
    script.Batch(kAux1, Keys(window));
    script.Batch(kStmt, Rows(rows));
    script.Batch(kAux2, Rows(rows));
  }
};

// An empty refill answers 82 and leaves the rowset empty: nothing is built
// over it; NEXT, PRIOR and RELATIVE then move before the start or after the
// end, FIRST and LAST settle the row count at 0.
TEST(FetchDynamic, EmptyWindow) {
  struct Case {
    const char *name;
    uint16_t orientation;
    int32_t offset;
    int rc;
    int32_t position;
    int32_t rowCount;
  } cases[] = {
      {"NEXT", FETCH_NEXT, 0, ERR_BEYOND_END, CS_AFTER_END, -1},
      {"PRIOR", FETCH_PRIOR, 0, ERR_BEFORE_START, CS_BEFORE_START, -1},
      {"RELATIVE -2", FETCH_RELATIVE, -2, ERR_BEFORE_START, CS_BEFORE_START, -1},
      {"RELATIVE 2", FETCH_RELATIVE, 2, ERR_BEYOND_END, CS_AFTER_END, -1},
      {"FIRST", FETCH_FIRST, 0, ERR_NO_DATA, 7, 0},
      {"LAST", FETCH_LAST, 0, ERR_NO_DATA, 7, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DynamicBench b;
    ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t"));
    b.Script({1, 2, 3}, {1, 2, 3});
    const int first = b.Scroll(FETCH_FIRST, 0);
    ASSERT_EQ(first, ERR_NONE);
    b.script.calls.clear();
    b.f.state.position = 7;
    b.script.Batch(kAux1, {});
    EXPECT_EQ(b.Scroll(c.orientation, c.offset), c.rc);
    EXPECT_EQ(b.f.state.position, c.position);
    EXPECT_EQ(b.f.state.rowCount, c.rowCount);
    EXPECT_EQ(b.rowset->rows->rowCount, 0);
    EXPECT_TRUE(b.Prepared(kStmt).empty());
    EXPECT_EQ(b.f.state.keysetSize, 3);
  }
}

// Rows that keep changing between the key read and the row read: the same
// window is read again (RELATIVE 0, inclusive from its first key), and
// after three reads the fetch gives up with 101.
TEST(FetchDynamic, ThreeMismatchesGiveUp) {
  DynamicBench b;
  ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t"));
  for (int attempt = 0; attempt < 3; ++attempt) {
    b.script.Batch(kAux1, b.Keys({1, 2, 3}));
    b.script.Batch(kStmt, b.Rows({1, 3}));
  }
  EXPECT_EQ(b.Scroll(FETCH_FIRST, 0), ERR_KEYSET_UPDATES);
  const std::vector<std::string> seeks = b.Prepared(kAux1);
  ASSERT_EQ(seeks.size(), 3u);
  EXPECT_EQ(seeks[0], "SELECT k FROM t ORDER BY k");
  EXPECT_EQ(seeks[1], "SELECT k FROM t WHERE ( k >= ? ) ORDER BY k");
  EXPECT_EQ(seeks[2], seeks[1]);
  EXPECT_EQ(b.Prepared(kStmt).size(), 3u);
  EXPECT_EQ(b.Prepared(kStmt)[0], "SELECT a, k FROM t WHERE ( k = ? OR k = ? OR k = ? ) ORDER BY k");
  EXPECT_TRUE(b.script.Of(AGENT_SLOT_DRV_Prepare, kAux2).empty());

  // A third read that matches ends the attempts there.
  b.script.calls.clear();
  for (int attempt = 0; attempt < 3; ++attempt) b.script.Batch(kAux1, b.Keys({1, 2, 3}));
  b.script.Batch(kStmt, b.Rows({1, 3}));
  b.script.Batch(kStmt, b.Rows({2, 3}));
  b.script.Batch(kStmt, b.Rows({1, 2, 3}));
  b.script.Batch(kAux2, b.Rows({1, 2, 3}));
  const int rc = b.Scroll(FETCH_FIRST, 0);
  EXPECT_EQ(rc, ERR_NONE);
  EXPECT_EQ(b.Prepared(kAux1).size(), 3u);
  EXPECT_EQ(b.rowset->rows->rowCount, 3);
}

// An agent that delivers one row a call: the window's rows still arrive in
// one read.
TEST(FetchDynamic, OneRowPerAgentCallReadsTheWindowOnce) {
  DynamicBench b;
  ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t"));
  b.script.RowsPerFetch(1, kStmt);
  b.Script({1, 2, 3}, {1, 2, 3});
  const int rc = b.Scroll(FETCH_FIRST, 0);
  EXPECT_EQ(rc, ERR_NONE);
  EXPECT_EQ(b.Prepared(kAux1).size(), 1u);
  EXPECT_EQ(b.rowset->rows->rowCount, 3);
  EXPECT_EQ(b.script.Of(AGENT_SLOT_DRV_Fetch, kStmt).size(), 3u);
}

// Lock concurrency with an agent that locks by " FOR UPDATE": the clause
// goes on the rowset statement and only those bytes come off the text
// again, a literal ' for update' in the user's text staying; the result is
// not closed.
TEST(FetchDynamic, ForUpdateAppendedAndCut) {
  DynamicBench b;
  b.f.state.concurrency = CS_LOCK;
  b.f.state.lockByUpdate = 0;
  ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t WHERE a <> ' for update'"));
  b.Script({1, 2, 3}, {1, 2, 3});
  const int rc = b.Scroll(FETCH_FIRST, 0);
  EXPECT_EQ(rc, ERR_NONE);
  ASSERT_EQ(b.Prepared(kStmt).size(), 1u);
  const std::string prepared = b.Prepared(kStmt)[0];
  EXPECT_EQ(prepared,
            "SELECT a, k FROM t WHERE ( k = ? OR k = ? OR k = ? ) AND (a <> ' for update') ORDER BY k FOR UPDATE");
  EXPECT_EQ(Squeeze(b.f.state.mainAnalysis.outText),
            "SELECT a, k FROM t WHERE ( k = ? OR k = ? OR k = ? ) AND (a <> ' for update') ORDER BY k");
  // Closed only before the read, never after it.
  EXPECT_EQ(b.script.Of(AGENT_SLOT_DRV_CloseCursor, kStmt).size(), 1u);
  EXPECT_EQ(b.script.calls.back().slot == AGENT_SLOT_DRV_CloseCursor && b.script.calls.back().stmt == kStmt, false);
}

// Scrolling through 8 rows, rowset 3: full and short windows, the end, and
// PRIOR that reaches the start short shows the first rowset with 01S06.
TEST(FetchDynamic, ScrollThroughTheResult) {
  DynamicBench b;
  ASSERT_EQ(ERR_NONE, b.f.Statement("SELECT a, k FROM t"));
  b.Script({1, 2, 3}, {1, 2, 3});
  int rc = b.Scroll(FETCH_FIRST, 0);
  struct Step {
    const char *name;
    uint16_t orientation;
    int32_t offset;
    std::vector<int> window;  // in the seek query's order
    std::vector<int> rows;    // then after a FIRST instead
    std::vector<int> firstRows;
    int rc;
    int32_t currentRow;
  } steps[] = {
      {"NEXT", FETCH_NEXT, 0, {4, 5, 6}, {4, 5, 6}, {}, ERR_NONE, -1},
      {"NEXT short", FETCH_NEXT, 0, {7, 8}, {7, 8}, {}, ERR_NONE, -4},
      {"NEXT past the end", FETCH_NEXT, 0, {}, {}, {}, ERR_BEYOND_END, CS_AFTER_END},
      {"LAST", FETCH_LAST, 0, {8, 7, 6}, {6, 7, 8}, {}, ERR_NONE, -1},
      {"PRIOR", FETCH_PRIOR, 0, {5, 4, 3}, {3, 4, 5}, {}, ERR_NONE, -1},
      {"PRIOR short: FIRST instead", FETCH_PRIOR, 0, {2, 1}, {1, 2}, {1, 2, 3}, ERR_BEFORE_FIRST_ROWSET, -1},
  };
  ASSERT_EQ(rc, ERR_NONE);
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    b.script.calls.clear();
    if (s.window.empty()) {
      b.script.Batch(kAux1, {});
    } else {
      b.Script(s.window, s.rows);
    }
    if (!s.firstRows.empty()) b.Script(s.firstRows, s.firstRows);
    rc = b.Scroll(s.orientation, s.offset);
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(b.f.state.currentRow, s.currentRow);
    if (rc != ERR_NONE && rc != ERR_BEFORE_FIRST_ROWSET) continue;
    const std::vector<int> &shown = s.firstRows.empty() ? s.rows : s.firstRows;
    EXPECT_EQ(b.Shown(), b.Expect(shown, 3));
  }
}

}  // namespace
