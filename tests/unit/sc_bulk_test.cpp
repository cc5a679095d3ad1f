// Bulk operations by bookmark against scripted statements, called through
// the cursor layer's table (DRV_BulkOperations): the generated texts and parameter
// rows, the statuses in the caller's order, the fetched rows in the
// bookmarks' order, the keys copied (never moved) out of the cursor, blocks
// sized by the bookmark count, agents that deliver one row a call, and the
// early returns, which must free what the operation owns (LSan in the
// sanitizer build).
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/dsc/dsc.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_bulk.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/scs_install.h"
#include "tests/support/scripted_stmts.h"
#include "tests/unit/keyset_testing.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kStmt = 0xB0, kAux1 = 0xB1, kAux2 = 0xB2;
constexpr uint32_t kCell = 12;  // width of every scripted text cell

// --- The agent beyond the scripted statements --------------------------------
// Each DRV_Execute of auxiliary statement 1 after the keyset was built takes
// the next scripted outcome: rows changed (1 when none is scripted), or an
// error.
struct Outcome {
  int rc;
  int32_t changed;
};
std::deque<Outcome> gOutcomes;
bool gCounting = false;
int32_t gChanged = 0;
int (*gScriptedExecute)(uint32_t) = nullptr;
CursorState *gState = nullptr;

int ExecuteSlot(uint32_t stmt) {
  const int rc = gScriptedExecute(stmt);
  if (stmt != kAux1 || rc != ERR_NONE || !gCounting) return rc;
  Outcome next{ERR_NONE, 1};
  if (!gOutcomes.empty()) {
    next = gOutcomes.front();
    gOutcomes.pop_front();
  }
  gChanged = next.changed;
  return next.rc;
}

int GetInfoSlot(uint32_t, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  if (code != AGENT_STMT_ROW_COUNT || bufferLength < 4) return ERR_NOT_CAPABLE;
  std::memcpy(buffer, &gChanged, 4);
  if (outLength != nullptr) *outLength = 4;
  return ERR_NONE;
}

// Result columns a (VARCHAR) and k (INTEGER).
int DescribeColsSlot(uint32_t, uint16_t *outCount, ColDesc **outDescs) {
  ColDesc *descs = ColDescs_Alloc(2);
  const char *names[] = {"A", "K"};
  for (int i = 0; i < 2; ++i) {
    std::strcpy(descs[i].name, names[i]);
    descs[i].label = heap_Strdup(names[i]);
    descs[i].sqlType = i == 0 ? 12 : 4;
    descs[i].sqlType16 = int16_t(descs[i].sqlType);
    descs[i].columnSize = 20;
  }
  *outCount = 2;
  *outDescs = descs;
  return ERR_NONE;
}

bool LookupStmt(uint32_t stmt, AgentStmtCursorView *out) {
  if (stmt != kStmt || gState == nullptr) return false;
  out->cursor = gState;
  return true;
}
constexpr ScsAgentLookups kLookups = {LookupStmt, [](uint32_t) { return true; }};

// A heap row buffer of one column per value of a row: NUL-terminated text
// (width 20), or long text (tag 15) when long is set; null is NULL.
RowBuffer *Rows(const std::vector<std::vector<const char *>> &values, bool longText = false) {
  const size_t columns = values.empty() ? 1 : values[0].size();
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, uint16_t(columns)), 0);
  rows->colCount = uint16_t(columns);
  for (size_t c = 0; c < columns; ++c) {
    rows->cols[c].tag = longText ? BT_LONGCHAR : BT_CSTR;
    rows->cols[c].width = longText ? 16 : 20;
  }
  EXPECT_EQ(RB_AllocRows(rows, int32_t(values.size() > 0 ? values.size() : 1)), 0);
  for (size_t r = 0; r < values.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const char *v = values[r][c];
      if (v == nullptr) continue;
      if (longText) {
        const size_t n = std::strlen(v);
        void *block = heap_Malloc(n);
        std::memcpy(block, v, n);
        CB_SetLong(&rows->cols[c], r, LongCell{int32_t(n), 0, block});
      } else {
        std::strcpy(reinterpret_cast<char *>(CB_Cell(&rows->cols[c], r)), v);
      }
      rows->cols[c].ind[r] = kRbIndValue;
    }
  }
  rows->rowCount = int32_t(values.size());
  return rows;
}

struct BulkTest : testing::Test {
  ScriptedStatements script;
  AgentOps ops{};
  AgentHolder holder{0, nullptr};
  AgentHolder layered{0, nullptr};
  KeysetFixture f;
  int16_t *statuses = nullptr;
  int16_t count = -1;
  RowsetStatusTable *rowset = nullptr;

  void SetUp() override {
    script.Fill(&ops);
    script.CellWidth(kCell);
    gScriptedExecute = ops.DRV_Execute;
    ops.DRV_Execute = &ExecuteSlot;
    ops.DRV_GetInfo = &GetInfoSlot;
    ops.DRV_DescribeCols = &DescribeColsSlot;
    gOutcomes.clear();
    gCounting = false;
    holder.table = &ops;
    layered.table = &ops;
    ASSERT_EQ(SCS_LayerInstall(&layered), &layered);
    CursorState &st = f.state;
    st.holder = &holder;
    st.agentStmt = kStmt;
    st.aux1Stmt = kAux1;
    st.aux2Stmt = kAux2;
    st.updateStmt = kAux1;  // the kept UPDATE statement read as one list with auxiliary statement 1
    st.maxParams = 255;
    st.cursorType = CS_KEYSET_DRIVEN;
    st.concurrency = CS_LOCK;
    st.lockByUpdate = 1;
    st.compareMode = 1;
    st.quoteChar = '"';
    st.rowsetSize = 10;
    st.currentRow = 1;
    st.rowCount = -1;
    f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    DSC_Init(&f.keyset.cache);
    gState = &st;
    SCS_SetAgentLookups(&kLookups);
  }
  void TearDown() override {
    SCS_SetAgentLookups(nullptr);
    gState = nullptr;
    heap_Free(statuses);
    RS_Free(&rowset);
    KS_Reset(&f.keyset);
    heap_Free(f.keyset.keyRows);
    RowsHolder::Free(&f.state.valuesRows);
    arr_Free(&f.state.selectColumns, nullptr);
    if (f.state.resultCols != nullptr) ColDescs_Free(f.state.resultCols, f.state.resultColCount);
    gOutcomes.clear();
  }

  // The statement, key column k and a keyset of keys 1..n read by the key
  // query; the calls made so far are forgotten.
  void Keyset(const char *sql, int n) {
    f.Keys({"k"});
    ASSERT_EQ(ERR_NONE, f.Statement(sql));
    ScriptedBatch keys;
    for (int k = 1; k <= n; ++k) keys.push_back({std::to_string(k)});
    script.Batch(kAux1, keys);
    ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
    script.calls.clear();
    gCounting = true;
  }
  // The rowset statement's answer: the rows of these keys ("v<k>", k).
  void RowsetBatch(const std::vector<int> &keys) {
    ScriptedBatch b;
    for (int k : keys) b.push_back({"v" + std::to_string(k), std::to_string(k)});
    script.Batch(kStmt, b);
  }
  // The keys read again by the deleted-row walk.
  void ReReadBatch(const std::vector<int> &keys) {
    ScriptedBatch b;
    for (int k : keys) b.push_back({std::to_string(k)});
    script.Batch(kAux2, b);
  }

  // DRV_BulkOperations of the layer's table.
  int Bulk(int32_t operation, const std::vector<int32_t> &bookmarks, RowBuffer *values = nullptr,
           const std::vector<int16_t> &columns = {}) {
    heap_Free(statuses);
    statuses = nullptr;
    count = -1;
    RS_Free(&rowset);
    int16_t *list = nullptr;
    if (!columns.empty()) {
      list = static_cast<int16_t *>(heap_Calloc(columns.size(), sizeof(int16_t)));
      for (size_t i = 0; i < columns.size(); ++i) list[i] = columns[i];
    }
    return layered.table->DRV_BulkOperations(kStmt, operation, bookmarks.empty() ? nullptr : bookmarks.data(),
                                             int32_t(bookmarks.size()), values, list, int(columns.size()),
                                             &statuses, &count, operation == SQL_FETCH_BY_BOOKMARK ? &rowset : nullptr);
  }

  std::vector<std::string> Prepared(uint32_t stmt) const { return script.PreparedTexts(stmt); }
  std::vector<std::string> Params(uint32_t stmt) const { return script.ParamRows(stmt); }
  std::vector<int> Statuses() const {
    std::vector<int> out;
    for (int32_t i = 0; statuses != nullptr && i < count; ++i) out.push_back(statuses[i]);
    return out;
  }
  // The fetched rowset as "status:cells" per row.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int32_t r = 0; rowset != nullptr && r < rowset->count; ++r) {
      std::string s = std::to_string(rowset->statuses[r]) + ":";
      s += r < rowset->rows->rowCount ? RowCells(rowset->rows, r) : "-";
      out.push_back(s);
    }
    return out;
  }
};

// The operation's cases, one row each: the cursor, the operation and its
// bookmarks, what the database answers, and what is expected.
TEST_F(BulkTest, Cases) {
  struct Case {
    const char *name;
    const char *sql;
    int32_t cursorType;
    uint32_t concurrency;
    int32_t operation;
    std::vector<int32_t> bookmarks;
    std::vector<int16_t> columns;
    std::vector<std::vector<const char *>> values;
    std::vector<Outcome> outcomes;       // per row changed
    std::vector<int> rowsetRows;         // the rowset statement's answer (fetch)
    std::vector<int> reRead;             // keys read again (fetch with rows gone)
    int rc;
    std::vector<std::string> prepared;   // on auxiliary statement 1
    std::vector<std::string> params;     // on auxiliary statement 1, or the cursor's for a fetch
    std::vector<int> statuses;
    std::vector<std::string> shown;      // fetch: the rowset
    int32_t rowsAffected;
  } cases[] = {
      // clang-format off
      {"SQL_ADD is not served here", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_ADD, {1}, {1}, {{"x"}},
       {}, {}, {}, ERR_GENERAL, {}, {}, {}, {}, -1},
      {"delete of three, one gone already", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_DELETE_BY_BOOKMARK,
       {2, 4, 3}, {}, {}, {{ERR_NONE, 1}, {ERR_NONE, 0}, {ERR_NONE, 1}}, {}, {}, ERR_SEVERAL_ROWS_CHANGED,
       {"DELETE FROM t WHERE k = ?"}, {"2", "4", "3"}, {1, 5, 1}, {}, 2},
      {"delete where none is left: 91", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_DELETE_BY_BOOKMARK,
       {2}, {}, {}, {{ERR_NONE, 0}}, {}, {}, ERR_NO_ROWS_CHANGED, {"DELETE FROM t WHERE k = ?"}, {"2"}, {5}, {}, 0},
      {"update of two, one failing: 92", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_UPDATE_BY_BOOKMARK,
       {6, 2}, {1}, {{"x"}, {"y"}}, {{ERR_GENERAL, 0}, {ERR_NONE, 1}}, {}, {}, ERR_SEVERAL_ROWS_CHANGED,
       {"UPDATE t SET \"A\" = ? WHERE k = ?"}, {"x|6", "y|2"}, {5, 2}, {}, 1},
      {"update of one row", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_UPDATE_BY_BOOKMARK, {3}, {1},
       {{"x"}}, {}, {}, {}, ERR_NONE, {"UPDATE t SET \"A\" = ? WHERE k = ?"}, {"x|3"}, {2}, {}, 1},
      {"owner prefix in the delete", "SELECT a, k FROM o.t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_DELETE_BY_BOOKMARK,
       {1}, {}, {}, {}, {}, {}, ERR_NONE, {"DELETE FROM o.t WHERE k = ?"}, {"1"}, {1}, {}, 1},
      {"owner prefix in the update", "SELECT a, k FROM o.t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_UPDATE_BY_BOOKMARK,
       {1}, {1, 2}, {{"x", "9"}}, {}, {}, {}, ERR_NONE, {"UPDATE o.t SET \"A\" = ?, \"K\" = ? WHERE k = ?"},
       {"x|9|1"}, {2}, {}, 1},
      {"a column beyond the result: 17", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_UPDATE_BY_BOOKMARK,
       {1}, {3}, {{"x"}}, {}, {}, {}, ERR_BAD_COLUMN_NUMBER, {}, {}, {5}, {}, 0},
      {"read-only keyset refuses a delete", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_READ_ONLY,
       SQL_DELETE_BY_BOOKMARK, {1}, {}, {}, {}, {}, {}, ERR_BAD_ARGUMENT, {}, {}, {5}, {}, 0},
      {"read-only keyset refuses an update", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_READ_ONLY,
       SQL_UPDATE_BY_BOOKMARK, {1}, {1}, {{"x"}}, {}, {}, {}, ERR_BAD_ARGUMENT, {}, {}, {5}, {}, 0},
      {"a join cannot be changed", "SELECT a, k FROM t, u", CS_KEYSET_DRIVEN, CS_LOCK, SQL_DELETE_BY_BOOKMARK, {1},
       {}, {}, {}, {}, {}, ERR_JOIN_RESULT, {}, {}, {5}, {}, 0},
      {"a bookmark outside the key rows: nothing runs", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK,
       SQL_DELETE_BY_BOOKMARK, {1, 11}, {}, {}, {}, {}, {}, ERR_GENERAL, {}, {}, {5, 5}, {}, -1},
      {"bookmark 0: nothing runs", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_FETCH_BY_BOOKMARK, {0}, {},
       {}, {}, {}, {}, ERR_GENERAL, {}, {}, {5}, {}, -1},
      {"fetch of 7, 3, 5 in that order", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_FETCH_BY_BOOKMARK,
       {7, 3, 5}, {}, {}, {}, {3, 5, 7}, {}, ERR_NONE, {}, {"3|5|7"}, {0, 0, 0}, {"0:v7|7", "0:v3|3", "0:v5|5"}, -1},
      {"fetch with bookmark 5's row gone", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK, SQL_FETCH_BY_BOOKMARK,
       {7, 3, 5}, {}, {}, {}, {3, 7}, {3, 7}, ERR_NONE, {}, {"3|5|7"}, {0, 0, 1},
       {"0:v7|7", "0:v3|3", "1:NULL|NULL"}, -1},
      {"a bookmark given twice: its second place is deleted", "SELECT a, k FROM t", CS_KEYSET_DRIVEN, CS_LOCK,
       SQL_FETCH_BY_BOOKMARK, {4, 4}, {}, {}, {}, {4}, {4}, ERR_NONE, {}, {"4|4"}, {0, 1}, {"0:v4|4", "1:NULL|NULL"},
       -1},
      // clang-format on
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KS_Reset(&f.keyset);
    DSC_Init(&f.keyset.cache);
    arr_Free(&f.keyset.keyColumns, nullptr);
    f.keyset.keyColumns = arr_New(sizeof(TblColDesc));
    f.state.flags = 0;
    f.state.cursorType = c.cursorType;
    f.state.concurrency = c.concurrency;
    gCounting = false;
    ASSERT_NO_FATAL_FAILURE(Keyset(c.sql, 10));
    f.state.rowsAffected = -1;
    gOutcomes.assign(c.outcomes.begin(), c.outcomes.end());
    if (!c.rowsetRows.empty()) RowsetBatch(c.rowsetRows);
    if (!c.reRead.empty()) ReReadBatch(c.reRead);
    RowBuffer *values = c.values.empty() ? nullptr : Rows(c.values);
    EXPECT_EQ(Bulk(c.operation, c.bookmarks, values, c.columns), c.rc);
    EXPECT_EQ(Prepared(kAux1), c.prepared);
    EXPECT_EQ(Params(c.operation == SQL_FETCH_BY_BOOKMARK ? kStmt : kAux1), c.params);
    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(f.state.rowsAffected, c.rowsAffected);
    if (c.operation == SQL_ADD) {
      EXPECT_TRUE(script.calls.empty());
    }
  }
}

// Values concurrency: the compared values of bookmark j complete the text;
// a NULL is matched by IS NULL without a parameter and prepares anew, and so
// does the row after it. The compared values are the rowset's (bookmark -
// current row).
TEST_F(BulkTest, ValuesConcurrencyPreparesAgainAroundNulls) {
  f.state.concurrency = CS_VALUES;
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", 10));
  f.TableColumns({"a"});
  f.state.currentRow = 4;  // the rowset holds bookmarks 4..7
  f.state.valuesRows = Rows({{"c4"}, {nullptr}, {"c6"}, {"c7"}});
  EXPECT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK, {4, 5, 6, 7}, Rows({{"x4"}, {"x5"}, {"x6"}, {"x7"}}), {1}), ERR_NONE);
  const std::string base = "UPDATE t SET \"A\" = ? WHERE k = ?";
  EXPECT_EQ(Prepared(kAux1), (std::vector<std::string>{base + " AND a = ?", base + " AND a IS NULL",
                                                       base + " AND a = ?"}));
  EXPECT_EQ(Params(kAux1), (std::vector<std::string>{"x4|4|c4", "x5|5", "x6|6|c6", "x7|7|c7"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{2, 2, 2, 2}));

  // A prepare of a completed text that fails ends the operation with its
  // error: no 91 or 92, the rows after it keep status 5.
  script.calls.clear();
  script.FailNextPrepare(ERR_GENERAL);
  EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK, {4, 5}), ERR_GENERAL);
  EXPECT_EQ(Statuses(), (std::vector<int>{5, 5}));
  EXPECT_TRUE(Params(kAux1).empty());
}

// Where the compared values of a bookmark are: the rowset's values (bookmark
// - current row) for keyset-driven cursors and for static cursors comparing
// the select list; a static cursor comparing table columns keeps them for
// its result rows (bookmark - 1).
TEST_F(BulkTest, ComparedValuesOfABookmark) {
  struct Case {
    const char *name;
    int32_t cursorType;
    int32_t compareMode;
    std::string params;
  } cases[] = {
      {"keyset-driven", CS_KEYSET_DRIVEN, 1, "5|r2"},
      {"static, select list", CS_STATIC, 2, "5|r2"},
      {"static, table columns", CS_STATIC, 1, "5|r5"},
  };
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", 10));
  f.TableColumns({"a"});
  f.state.selectColumns = arr_New(sizeof(TblColDesc));
  TblColDesc a{};
  std::strcpy(a.column, "a");
  ASSERT_TRUE(arr_Append(f.state.selectColumns, &a));
  f.state.concurrency = CS_VALUES;
  f.state.currentRow = 4;
  f.state.valuesRows = Rows({{"r1"}, {"r2"}, {"r3"}, {"r4"}, {"r5"}, {"r6"}});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script.calls.clear();
    f.state.cursorType = c.cursorType;
    f.state.compareMode = c.compareMode;
    EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK, {5}), ERR_NONE);
    EXPECT_EQ(Params(kAux1), (std::vector<std::string>{c.params}));
  }
}

// A static read-only cursor has no key rows: a change by bookmark answers
// 15 before anything runs; a fetch by bookmark reads the cursor's own copy
// of the result, which is not read yet here (24000).
TEST_F(BulkTest, StaticReadOnlyCursorHasNoKeys) {
  f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a, k FROM t"));
  f.state.cursorType = CS_STATIC;
  f.state.concurrency = CS_READ_ONLY;
  const struct {
    int32_t op;
    int rc;
  } cases[] = {{SQL_UPDATE_BY_BOOKMARK, ERR_GENERAL},
               {SQL_DELETE_BY_BOOKMARK, ERR_GENERAL},
               {SQL_FETCH_BY_BOOKMARK, ERR_CURSOR_STATE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.op);
    RowBuffer *values = c.op == SQL_UPDATE_BY_BOOKMARK ? Rows({{"x"}}) : nullptr;
    EXPECT_EQ(
        Bulk(c.op, {1}, values, c.op == SQL_UPDATE_BY_BOOKMARK ? std::vector<int16_t>{1} : std::vector<int16_t>{}),
        c.rc);
    EXPECT_EQ(Statuses(), (std::vector<int>{5}));
  }
  EXPECT_TRUE(script.calls.empty());
}

// Key rows and compared values are copied out of the cursor, not moved: a
// long key column (pointer cells) serves a bookmark given twice, and a
// second operation after the first; so do compare-mode-2 values rows with a
// long column.
TEST_F(BulkTest, LongKeysAndValuesStayInTheCursor) {
  f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a, k FROM t"));
  RowBuffer *keys = Rows({{"key-one"}, {"key-two"}, {"key-three"}}, true);
  *f.keyset.keyRows = *keys;
  heap_Free(keys);
  f.keyset.statuses = static_cast<int16_t *>(heap_Calloc(3, sizeof(int16_t)));
  f.keyset.statusCount = 3;
  gCounting = true;
  EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK, {2, 2}), ERR_NONE);
  EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK, {2}), ERR_NONE);
  EXPECT_EQ(Params(kAux1), (std::vector<std::string>{"key-two", "key-two", "key-two"}));
  const LongCell kept = CB_GetLong(&f.keyset.keyRows->cols[0], 1);
  ASSERT_NE(kept.ptr, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(kept.ptr), size_t(kept.len)), "key-two");

  script.calls.clear();
  f.state.concurrency = CS_VALUES;
  f.state.compareMode = 2;
  f.state.selectColumns = arr_New(sizeof(TblColDesc));
  TblColDesc a{};
  std::strcpy(a.column, "a");
  ASSERT_TRUE(arr_Append(f.state.selectColumns, &a));
  f.state.valuesRows = Rows({{"long-a1"}, {"long-a2"}, {"long-a3"}}, true);
  EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK, {3, 3}), ERR_NONE);
  EXPECT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK, {3}, Rows({{"new"}}), {1}), ERR_NONE);
  EXPECT_EQ(Params(kAux1), (std::vector<std::string>{"key-three|long-a3", "key-three|long-a3",
                                                     "new|key-three|long-a3"}));
}

// A count other than the rowset size sizes the blocks, the rowset and the
// deleted-row walk: a rowset size of 10 fetches 3 bookmarks with 3 keys, a
// rowset size of 4 fetches 12 bookmarks (one row gone) whole. The rowset
// size is the cursor's again afterwards, and its statements are built
// again for it at the next fetch.
TEST_F(BulkTest, CountOtherThanTheRowsetSize) {
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", 20));
  RowsetBatch({3, 5, 7});
  ASSERT_EQ(Bulk(SQL_FETCH_BY_BOOKMARK, {7, 3, 5}), ERR_NONE);
  EXPECT_EQ(Params(kStmt), (std::vector<std::string>{"3|5|7"}));
  EXPECT_EQ(rowset->count, 3);
  EXPECT_EQ(f.state.rowsetSize, 10);
  EXPECT_NE(f.state.flags & CSF_ROWSET_SIZE_CHANGED, 0);

  script.calls.clear();
  f.state.rowsetSize = 4;
  f.state.maxParams = 5;  // blocks of 5, 5 and 2 keys
  std::vector<int32_t> marks;
  for (int b = 12; b >= 1; --b) marks.push_back(b);
  // Key 6 is gone.
  RowsetBatch({1, 2, 3, 4, 5});
  RowsetBatch({7, 8, 9, 10});
  RowsetBatch({11, 12});
  ReReadBatch({1, 2, 3, 4, 5});
  ReReadBatch({7, 8, 9, 10});
  ReReadBatch({11, 12});
  ASSERT_EQ(Bulk(SQL_FETCH_BY_BOOKMARK, marks), ERR_NONE);
  EXPECT_EQ(Params(kStmt), (std::vector<std::string>{"1|2|3|4|5", "6|7|8|9|10", "11|12|12|12|12"}));
  ASSERT_EQ(count, 12);
  ASSERT_EQ(rowset->count, 12);
  for (int32_t i = 0; i < 12; ++i) {
    const int b = 12 - i;
    EXPECT_EQ(statuses[i], b == 6 ? RS_ROW_DELETED : RS_ROW_SUCCESS) << b;
    EXPECT_EQ(RowCells(rowset->rows, i), b == 6 ? "NULL|NULL" : "v" + std::to_string(b) + "|" + std::to_string(b));
  }
  EXPECT_EQ(f.state.rowsetSize, 4);
}

// An agent that delivers one row a call: the fetch reads on until the
// block's rows arrived, and takes none of them for deleted.
TEST_F(BulkTest, OneRowPerAgentCall) {
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", 10));
  script.RowsPerFetch(1, kStmt);
  RowsetBatch({3, 5, 7});
  ASSERT_EQ(Bulk(SQL_FETCH_BY_BOOKMARK, {7, 3, 5}), ERR_NONE);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"0:v7|7", "0:v3|3", "0:v5|5"}));
  EXPECT_GE(script.Of(AGENT_SLOT_DRV_Fetch, kStmt).size(), 3u);
  EXPECT_TRUE(script.Of(AGENT_SLOT_DRV_Execute, kAux2).empty());
}

// The exchange sort and its permutation; the reorder puts row i of the
// sorted fetch at the place of the i-th smallest bookmark.
TEST(BulkOrder, SortAndReorder) {
  uint32_t values[] = {7, 3, 5, 3};
  int32_t *p = nullptr;
  ASSERT_EQ(scs_p_SortBookmarks(values, 4, &p), ERR_NONE);
  EXPECT_EQ((std::vector<uint32_t>(values, values + 4)), (std::vector<uint32_t>{3, 3, 5, 7}));
  std::vector<int32_t> perm(p, p + 4);
  heap_Free(p);
  EXPECT_EQ(perm[2], 2);
  EXPECT_EQ(perm[3], 0);
  EXPECT_EQ(scs_p_SortBookmarks(nullptr, 1, &p), ERR_GENERAL);

  RowsetStatusTable *rowset = nullptr;
  ASSERT_EQ(RS_Create(&rowset, 3), 0);
  RowsHolder::Free(&rowset->rows);
  rowset->rows = Rows({{"r3"}, {"r5"}, {"r7"}});
  int16_t statuses[] = {0, 1, 2};
  const int32_t bookmarks[] = {7, 3, 5};
  ASSERT_EQ(scs_p_RowsToBookmarkOrder(bookmarks, 3, rowset, statuses), ERR_NONE);
  EXPECT_EQ(RowCells(rowset->rows, 0) + " " + RowCells(rowset->rows, 1) + " " + RowCells(rowset->rows, 2),
            "r7 r3 r5");
  EXPECT_EQ((std::vector<int16_t>(statuses, statuses + 3)), (std::vector<int16_t>{2, 0, 1}));
  EXPECT_EQ(rowset->statuses[0], 2);
  RS_Free(&rowset);
}

// Every early return frees the values and the column list (LSan in the
// sanitizer build); statuses go out with their count once they were made.
TEST_F(BulkTest, EarlyReturnsFreeWhatTheyOwn) {
  ASSERT_NO_FATAL_FAILURE(Keyset("SELECT a, k FROM t", 5));
  struct Case {
    const char *name;
    uint32_t stmt;
    int32_t operation;
    std::vector<int32_t> bookmarks;
    bool values;
    int columnCount;
    uint32_t concurrency;
    int failPrepare;
    int rc;
    int statuses;  // statuses handed out
  } cases[] = {
      {"no such statement", 0x77, SQL_UPDATE_BY_BOOKMARK, {1}, true, 1, CS_LOCK, 0, ERR_BAD_ARGUMENT, 0},
      {"add", kStmt, SQL_ADD, {1}, true, 1, CS_LOCK, 0, ERR_GENERAL, 0},
      {"no bookmarks", kStmt, SQL_UPDATE_BY_BOOKMARK, {}, true, 1, CS_LOCK, 0, ERR_GENERAL, 0},
      {"update without values", kStmt, SQL_UPDATE_BY_BOOKMARK, {1}, false, 1, CS_LOCK, 0, ERR_GENERAL, 0},
      {"columns not matching the values", kStmt, SQL_UPDATE_BY_BOOKMARK, {1}, true, 2, CS_LOCK, 0, ERR_GENERAL, 0},
      {"a bookmark outside the keys", kStmt, SQL_UPDATE_BY_BOOKMARK, {9}, true, 1, CS_LOCK, 0, ERR_GENERAL, 1},
      {"compared values missing", kStmt, SQL_UPDATE_BY_BOOKMARK, {1}, true, 1, CS_VALUES, 0, ERR_GENERAL, 1},
      {"read-only", kStmt, SQL_UPDATE_BY_BOOKMARK, {1}, true, 1, CS_READ_ONLY, 0, ERR_BAD_ARGUMENT, 1},
      {"prepare fails", kStmt, SQL_UPDATE_BY_BOOKMARK, {1}, true, 1, CS_LOCK, ERR_GENERAL, ERR_GENERAL, 1},
      {"delete given values", kStmt, SQL_DELETE_BY_BOOKMARK, {1}, true, 1, CS_LOCK, 0, ERR_NONE, 1},
      {"fetch given values, prepare fails", kStmt, SQL_FETCH_BY_BOOKMARK, {1}, true, 1, CS_LOCK, ERR_GENERAL,
       ERR_GENERAL, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    f.state.concurrency = c.concurrency;
    f.state.flags |= CSF_ROWSET_SIZE_CHANGED;
    if (c.failPrepare != 0) script.FailNextPrepare(c.failPrepare);
    RowBuffer *values = c.values ? Rows({{"x"}, {"y"}}) : nullptr;
    auto *columns = static_cast<int16_t *>(heap_Calloc(2, sizeof(int16_t)));
    columns[0] = 1;
    columns[1] = 2;
    heap_Free(statuses);
    statuses = nullptr;
    count = -1;
    RS_Free(&rowset);
    EXPECT_EQ(layered.table->DRV_BulkOperations(c.stmt, c.operation, c.bookmarks.empty() ? nullptr : c.bookmarks.data(),
                                                int32_t(c.bookmarks.size()), values, columns, c.columnCount,
                                                &statuses, &count, &rowset),
              c.rc);
    EXPECT_EQ(statuses != nullptr ? int(count) : 0, c.statuses);
    EXPECT_EQ(rowset == nullptr, c.rc != ERR_NONE || c.operation != SQL_FETCH_BY_BOOKMARK);
  }
}

}  // namespace
