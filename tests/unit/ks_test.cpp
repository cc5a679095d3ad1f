// The keyset's statements as texts, against scripted statements: the key
// select list, predicate and ORDER BY spliced into the user's statement,
// parameter rows made of key rows, the whole keyset, rows by keys in blocks,
// and the window refill (relative moves, backward scans, no row, boundary
// rows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/sc_orderby.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/support/scripted_stmts.h"
#include "tests/unit/keyset_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kAux1 = 0xA1, kAux2 = 0xA2, kStmt = 0xA0;

void FreeRows(RowBuffer *rows) {
  if (rows == nullptr) return;
  RB_Destroy(rows);
  heap_Free(rows);
}

// A heap row buffer of NUL-terminated text columns of the given widths
// (bytes with the terminator); a null value is a NULL cell.
RowBuffer *TextRows(const std::vector<uint32_t> &widths, const std::vector<std::vector<const char *>> &values) {
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, uint16_t(widths.size())), 0);
  rows->colCount = uint16_t(widths.size());
  for (size_t c = 0; c < widths.size(); ++c) {
    rows->cols[c].tag = BT_CSTR;
    rows->cols[c].width = widths[c];
  }
  EXPECT_EQ(RB_AllocRows(rows, int32_t(values.size())), 0);
  for (size_t r = 0; r < values.size(); ++r) {
    for (size_t c = 0; c < widths.size(); ++c) {
      if (values[r][c] == nullptr) continue;
      std::memcpy(CB_Cell(&rows->cols[c], r), values[r][c], std::strlen(values[r][c]));
      rows->cols[c].ind[r] = kRbIndValue;
    }
  }
  rows->rowCount = int32_t(values.size());
  return rows;
}

struct KeysetText : testing::Test {
  ScriptedStatements script;
  AgentOps ops{};
  AgentHolder holder{0, nullptr};
  KeysetFixture f;

  void SetUp() override {
    script.Fill(&ops);
    holder.table = &ops;
    CursorState &st = f.state;
    st.holder = &holder;
    st.agentStmt = kStmt;
    st.aux1Stmt = kAux1;
    st.aux2Stmt = kAux2;
    st.maxParams = 255;
    st.rowsetSize = 3;
    st.keysetSize = 3;
    f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    DSC_Init(&f.keyset.cache);
  }
  void TearDown() override {
    KS_Reset(&f.keyset);
    heap_Free(f.keyset.keyRows);
        FreeRows(f.state.paramCopy);
    heap_Free(f.state.userParamTypes);
  }

  std::vector<std::string> Prepared(uint32_t stmt) const { return Squeeze(script.PreparedTexts(stmt)); }
  std::vector<std::string> Params(uint32_t stmt) const { return script.ParamRows(stmt); }
  // The row limits set on stmt (SQL_MAX_ROWS), in order; "prepared: n" for
  // one set after a prepare of stmt.
  std::vector<std::string> Limits(uint32_t stmt) const {
    std::vector<std::string> out;
    bool prepared = false;
    for (const StmtCall &c : script.calls) {
      if (c.stmt != stmt) continue;
      if (c.slot == AGENT_SLOT_DRV_Prepare) prepared = true;
      if (c.slot != AGENT_SLOT_DRV_SetOption || c.number != AGENT_STMT_MAX_ROWS) continue;
      out.push_back((prepared ? "prepared: " : "") + std::to_string(c.value));
    }
    return out;
  }
  // The window's key rows as "k|..." strings.
  std::vector<std::string> Window() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < f.keyset.keyRows->rowCount; ++r) out.push_back(RowCells(f.keyset.keyRows, r));
    return out;
  }
  // A window of key rows (one text column) with its boundary rows.
  void SetWindow(const std::vector<const char *> &keys) {
    RB_Destroy(f.keyset.keyRows);
    std::vector<std::vector<const char *>> values;
    for (const char *k : keys) values.push_back({k});
    RowBuffer *rows = TextRows({20}, values);
    *f.keyset.keyRows = *rows;
    heap_Free(rows);
    f.Boundary(values);
  }
};

// The three builders on the statement's own analysis.
TEST_F(KeysetText, KeyStatementsSpliced) {
  struct Case {
    const char *sql;
    std::vector<const char *> keys;
    int16_t maxOrderBy;
    const char *orderBy;  // KS_KeyOrderByBuild
    const char *marks;
  } cases[] = {
      {"SELECT a, b FROM t ORDER BY b", {"k"}, 0, "SELECT a, b FROM t ORDER BY b, k", "k=0"},
      {"SELECT a, b FROM t ORDER BY a, b", {"k"}, 2, "SELECT a, b FROM t ORDER BY a, b", "k=0"},
      {"SELECT a FROM t", {"k1", "k2"}, 0, "SELECT a FROM t ORDER BY k1, k2", "k1=0 k2=0"},
      {"SELECT a FROM t", {"k1", "k2"}, 1, "SELECT a FROM t ORDER BY k1", "k1=0 k2=0"},
      // Keys (c, a, b) ordered BY a, b: a and b keep their marks, c alone is added.
      {"SELECT a, b FROM t ORDER BY a, b", {"c", "a", "b"}, 0, "SELECT a, b FROM t ORDER BY a, b, c", "c=0 a=1 b=2"},
      {"SELECT a, b FROM t ORDER BY b DESC, a", {"a", "b"}, 0, "SELECT a, b FROM t ORDER BY b DESC, a", "a=2 b=1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    KeysetFixture g;
    for (const char *k : c.keys) g.Keys({k});
    g.TableColumns({"x", "a", "b"});
    g.state.maxOrderByColumns = c.maxOrderBy;
    ASSERT_EQ(g.Analyse(c.sql), ERR_NONE);
    if ((g.state.mainAnalysis.flags & AF_ORDER_BY) != 0) {
      ASSERT_EQ(scs_p_OrderByColsGet(&g.state), ERR_NONE);
    }
    ASSERT_EQ(scs_p_BuildOrderingColumns(&g.state), ERR_NONE);
    scs_p_MarkKeyOrderBy(&g.state);
    EXPECT_EQ(g.Marks(), c.marks);
    ASSERT_EQ(KS_KeyOrderByBuild(&g.state.keyAnalysis, &g.state), ERR_NONE);
    EXPECT_EQ(Squeeze(g.state.keyAnalysis.outText), c.orderBy);
  }

  struct WhereCase {
    const char *sql;
    std::vector<const char *> keys;
    int32_t n;
    const char *select;
    const char *where;
  } whereCases[] = {
      {"SELECT a, b FROM t", {"k"}, 3, "SELECT k FROM t", "SELECT a, b FROM t WHERE ( k = ? OR k = ? OR k = ? )"},
      {"SELECT a FROM t WHERE a > 1 ORDER BY a", {"k1", "k2"}, 2, "SELECT k1, k2 FROM t WHERE a > 1 ORDER BY a",
       "SELECT a FROM t WHERE ( k1 = ? AND k2 = ? OR k1 = ? AND k2 = ? ) AND (a > 1) ORDER BY a"},
  };
  for (const WhereCase &c : whereCases) {
    SCOPED_TRACE(c.sql);
    KeysetFixture g;
    for (const char *k : c.keys) g.Keys({k});
    ASSERT_EQ(g.Analyse(c.sql), ERR_NONE);
    ASSERT_EQ(ks_KeySelectBuild(&g.state.mainAnalysis, &g.keyset), ERR_NONE);
    EXPECT_EQ(Squeeze(g.state.mainAnalysis.outText), c.select);
    ASSERT_EQ(KS_KeyWhereBuild(&g.state.keyAnalysis, &g.keyset, c.n), ERR_NONE);
    EXPECT_EQ(Squeeze(g.state.keyAnalysis.outText), c.where);
    EXPECT_EQ(KS_KeyWhereBuild(&g.state.keyAnalysis, &g.keyset, 0), ERR_GENERAL);
  }
}

TEST_F(KeysetText, RowsToParams) {
  RowBuffer *rows = TextRows({10, 10}, {{"k1", "x"}, {"key2", nullptr}, {"k3", "zz"}});
  RowBuffer *out = nullptr;
  // count 4, n 2: groups 3 and 4 repeat the second row; widths per value.
  ASSERT_EQ(KS_RowsToParams(rows, 0, 4, 2, &out), ERR_NONE);
  EXPECT_EQ(ScriptedStatements::Params(out), "k1|x|key2|NULL|key2|NULL|key2|NULL");
  EXPECT_EQ(ScriptedStatements::Shape(out), "17:3 17:2 17:5 17:1 17:5 17:1 17:5 17:1");
  FreeRows(out);
  // The end of the rows ends the groups taken as well.
  ASSERT_EQ(KS_RowsToParams(rows, 2, 3, 3, &out, 0), ERR_NONE);
  EXPECT_EQ(ScriptedStatements::Params(out), "k3|zz|k3|zz|k3|zz");
  FreeRows(out);
  // Dropping the columns that hold a NULL in a row taken.
  int32_t dropped = -1;
  int16_t *map = nullptr;
  ASSERT_EQ(KS_RowsToParams(rows, 0, 2, 2, &out, 0, 0, 1, &dropped, &map), ERR_NONE);
  EXPECT_EQ(dropped, 1);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 1);
  EXPECT_EQ(ScriptedStatements::Params(out), "k1|key2");
  heap_Free(map);
  FreeRows(out);
  // Refused: count below n, n 0, no out, a dropping call without its outs.
  EXPECT_EQ(KS_RowsToParams(rows, 0, 1, 2, &out, 0), ERR_GENERAL);
  EXPECT_EQ(KS_RowsToParams(rows, 0, 1, 0, &out, 0), ERR_GENERAL);
  EXPECT_EQ(KS_RowsToParams(rows, 0, 1, 1, nullptr, 0), ERR_GENERAL);
  EXPECT_EQ(KS_RowsToParams(rows, 0, 1, 1, &out, 0, 0, 1), ERR_GENERAL);
  EXPECT_EQ(KS_RowsToParams(rows, 3, 1, 1, &out, 0), ERR_GENERAL);
  FreeRows(rows);

  // Fixed text (no terminator in a full cell): measured within the cell,
  // one byte more for a terminator; a long value gets its own copy.
  rows = TextRows({4, 16}, {{"abcd", "long"}});
  rows->cols[0].tag = BT_FIXCHAR;
  rows->cols[1].tag = BT_LONGCHAR;
  char *block = static_cast<char *>(heap_Malloc(5));
  std::memcpy(block, "long", 5);
  CB_SetLong(&rows->cols[1], 0, LongCell{4, 0, block});
  ASSERT_EQ(KS_RowsToParams(rows, 0, 1, 1, &out, 1, 1), ERR_NONE);
  EXPECT_EQ(ScriptedStatements::Shape(out), "1:5 15:16");
  EXPECT_EQ(ScriptedStatements::Params(out), "abcd|long");
  EXPECT_NE(CB_GetLong(&out->cols[1], 0).ptr, block);
  FreeRows(out);
  ASSERT_EQ(KS_RowsToParams(rows, 0, 1, 1, &out, 0, 0), ERR_NONE);
  EXPECT_EQ(ScriptedStatements::Shape(out), "1:4 15:16");
  FreeRows(out);
  FreeRows(rows);
}

// The whole keyset: the key statement on aux 1 with a copy of the user's
// parameters and types, every key read, statuses 0, then the same cursor
// prepared again.
TEST_F(KeysetText, WholeKeyset) {
  f.Keys({"k"});
  f.TableColumns({"a", "b"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a, b FROM t WHERE a > ? ORDER BY b"));
  f.state.paramCopy = TextRows({8}, {{"7"}});
  f.state.flags |= CSF_PARAM_COPY;
  f.state.paramTypesRequired = 1;
  f.state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(1, sizeof(AgentParamType)));
  f.state.userParamTypes[0].sqlType = 4;
  f.state.userParamTypeCount = 1;
  ScriptedBatch keys;
  for (int i = 1; i <= 10; ++i) keys.push_back({std::to_string(i)});
  script.Batch(keys);
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  EXPECT_EQ(Prepared(kAux1), std::vector<std::string>{"SELECT k FROM t WHERE a > ? ORDER BY b, k"});
  EXPECT_EQ(Params(kAux1), std::vector<std::string>{"7"});
  ASSERT_EQ(script.Of(AGENT_SLOT_DRV_SetParamTypes, kAux1).size(), 1u);
  EXPECT_EQ(script.Of(AGENT_SLOT_DRV_SetParamTypes, kAux1)[0].types.size(), 1u);
  EXPECT_EQ(script.Of(AGENT_SLOT_DRV_Execute, kAux1).size(), 1u);
  EXPECT_EQ(f.state.rowCount, 10);
  EXPECT_EQ(f.keyset.statusCount, 10);
  EXPECT_EQ(f.keyset.windowStart, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.keyset.statuses[i], 0);
  EXPECT_EQ(f.state.flags & CSF_KEYS_IN_ORDER_BY, CSF_KEYS_IN_ORDER_BY);
  // The rowset statement was prepared since: the statement is analysed
  // again, the keys added once.
  f.state.flags |= CSF_ROWSET_QUERY;
  script.Batch({{"3"}});
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  EXPECT_EQ(Prepared(kAux1).back(), "SELECT k FROM t WHERE a > ? ORDER BY b, k");
  EXPECT_EQ(f.state.rowCount, 1);
  // A prepare the database refuses is returned as it is.
  script.FailNextPrepare(ERR_SYNTAX);
  EXPECT_EQ(KS_GetKeySet_KSD(&f.state), ERR_SYNTAX);
}

// Rows by keys: blocks of keys per statement within the parameter limit,
// the key parameters before the user's, the last key repeated to fill the
// last block; 43 when not one key fits.
TEST_F(KeysetText, RowsByKeysInBlocks) {
  f.Keys({"k"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a FROM t WHERE a < ?"));
  f.state.paramCopy = TextRows({8}, {{"u"}});
  f.state.flags |= CSF_PARAM_COPY;
  f.state.userParamTypeCount = 1;
  f.state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(1, sizeof(AgentParamType)));
  f.state.maxParams = 3;  // two keys a statement beside the user's parameter
  SetWindow({"1", "2", "3", "4"});
  script.Batch({{"1"}, {"2"}});
  script.Batch({{"3"}});
  RowBuffer *rows = nullptr;
  ASSERT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 0, &rows), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2), std::vector<std::string>{"SELECT k FROM t WHERE ( k = ? OR k = ? ) AND (a < ?) ORDER BY k"});
  EXPECT_EQ(Params(kAux2), (std::vector<std::string>{"1|2|u", "3|3|u"}));
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->rowCount, 3);
  EXPECT_EQ(f.state.aux2State, CS_AUX2_ROWS_BY_KEYS);
  FreeRows(rows);
  // Prepared once for a keyset-driven cursor; again for a dynamic one.
  ASSERT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 1, &rows), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2).size(), 1u);
  EXPECT_EQ(Params(kAux2).back(), "4|4|u");
  FreeRows(rows);
  f.state.cursorType = CS_DYNAMIC;
  f.state.aux2State |= CS_AUX2_VALUES;
  ASSERT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 0, &rows), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2).size(), 2u);
  EXPECT_EQ(f.state.aux2State, CS_AUX2_ROWS_BY_KEYS);
  FreeRows(rows);
  const size_t calls = script.calls.size();
  f.state.maxParams = 1;
  EXPECT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 0, &rows), ERR_NOT_CAPABLE);
  EXPECT_EQ(script.calls.size(), calls);  // nothing prepared
  FreeRows(rows);
}

// The window refill of a dynamic cursor over key k (keyset size 3).
// The key, rows-by-keys and seek statements replace the select list: a
// marker in it is not in their texts, and each sends the values (and, when
// the agent needs them, the types) of the markers its text keeps, its own
// key or seek markers in front of the WHERE clause's.
TEST_F(KeysetText, SelectListMarkerLeftOutWhereTheSelectListIsReplaced) {
  f.Keys({"k"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a, CAST(? AS INTEGER) AS p FROM t WHERE a > ? ORDER BY k"));
  f.state.paramCopy = TextRows({8, 8}, {{"s", "w"}});
  f.state.flags |= CSF_PARAM_COPY;
  f.state.paramTypesRequired = 1;
  f.state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(2, sizeof(AgentParamType)));
  f.state.userParamTypes[0].sqlType = 4;
  f.state.userParamTypes[1].sqlType = 12;
  f.state.userParamTypeCount = 2;
  const auto lastTypes = [&](uint32_t stmt) {
    std::vector<int32_t> out;
    const auto calls = script.Of(AGENT_SLOT_DRV_SetParamTypes, stmt);
    if (!calls.empty()) {
      for (const AgentParamType &t : calls.back().types) out.push_back(t.sqlType);
    }
    return out;
  };

  script.Batch({{"1"}, {"2"}, {"3"}, {"4"}});
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  EXPECT_EQ(Prepared(kAux1), std::vector<std::string>{"SELECT k FROM t WHERE a > ? ORDER BY k"});
  EXPECT_EQ(Params(kAux1), std::vector<std::string>{"w"});
  EXPECT_EQ(lastTypes(kAux1), std::vector<int32_t>{12});

  SetWindow({"1", "2", "3", "4"});
  f.state.maxParams = 4;  // two keys a statement beside the user's two parameters
  script.Batch({{"1"}, {"2"}});
  script.Batch({{"3"}});
  RowBuffer *rows = nullptr;
  ASSERT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 0, &rows), ERR_NONE);
  FreeRows(rows);
  EXPECT_EQ(Prepared(kAux2), std::vector<std::string>{"SELECT k FROM t WHERE ( k = ? OR k = ? ) AND (a > ?) ORDER BY k"});
  EXPECT_EQ(Params(kAux2), (std::vector<std::string>{"1|2|w", "3|3|w"}));
  const std::vector<int32_t> blockTypes = lastTypes(kAux2);
  ASSERT_EQ(blockTypes.size(), 3u);
  EXPECT_EQ(blockTypes.back(), 12);

  f.state.keysetSize = 3;
  SetWindow({"1", "2", "3"});
  script.calls.clear();
  script.Batch({{"4"}, {"5"}, {"6"}});
  ASSERT_EQ(KS_RefillWindow(&f.state, FETCH_RELATIVE, 3), ERR_NONE);
  EXPECT_EQ(Prepared(kAux1), std::vector<std::string>{"SELECT k FROM t WHERE ( k > ? ) AND (a > ?) ORDER BY k"});
  EXPECT_EQ(Params(kAux1), std::vector<std::string>{"3|w"});
  const std::vector<int32_t> seekTypes = lastTypes(kAux1);
  ASSERT_EQ(seekTypes.size(), 2u);
  EXPECT_EQ(seekTypes.back(), 12);
}

TEST_F(KeysetText, WindowRefill) {
  f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a FROM t"));
  SetWindow({"1", "2", "3"});
  struct Case {
    uint16_t orientation;
    int32_t offset;
    ScriptedBatch batch;
    const char *text;
    const char *params;
    uint32_t asked;
    std::vector<std::string> window;
  } cases[] = {
      {FETCH_FIRST, 0, {{"1"}, {"2"}, {"3"}}, "SELECT k FROM t ORDER BY k", "", 3, {"1", "2", "3"}},
      // RELATIVE +K: after the last row.
      {FETCH_RELATIVE, 3, {{"4"}, {"5"}, {"6"}}, "SELECT k FROM t WHERE ( k > ? ) ORDER BY k", "3", 3,
       {"4", "5", "6"}},
      // RELATIVE 0: from the first row, inclusive.
      {FETCH_RELATIVE, 0, {{"4"}, {"5"}, {"6"}}, "SELECT k FROM t WHERE ( k >= ? ) ORDER BY k", "4", 3,
       {"4", "5", "6"}},
      // RELATIVE +2: from the window's third row as it was read, inclusive.
      {FETCH_RELATIVE, 2, {{"6"}, {"7"}, {"8"}}, "SELECT k FROM t WHERE ( k >= ? ) ORDER BY k", "6", 3,
       {"6", "7", "8"}},
      // RELATIVE +4 beyond a window of 3: the second row after its last.
      {FETCH_RELATIVE, 4, {{"9"}, {"10"}, {"11"}, {"12"}}, "SELECT k FROM t WHERE ( k > ? ) ORDER BY k", "8", 4,
       {"10", "11", "12"}},
      {FETCH_RELATIVE, -4, {{"9"}, {"8"}, {"7"}, {"6"}}, "SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC", "10", 4,
       {"6", "7", "8"}},
      // PRIOR: the ORDER BY reversed, the rows put back in order.
      {FETCH_PRIOR, 0, {{"5"}, {"4"}, {"3"}}, "SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC", "6", 3,
       {"3", "4", "5"}},
      {FETCH_LAST, 0, {{"9"}, {"8"}}, "SELECT k FROM t ORDER BY k DESC", "", 3, {"8", "9"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    script.calls.clear();
    script.Batch(c.batch);
    ASSERT_EQ(KS_RefillWindow(&f.state, c.orientation, c.offset), ERR_NONE);
    EXPECT_EQ(Prepared(kAux1), std::vector<std::string>{c.text});
    const std::vector<std::string> params = Params(kAux1);
    EXPECT_EQ(params.empty() ? "" : params[0], c.params);
    // A block shorter than asked may be one the agent cut, not the end: the
    // rest is asked for once more.
    const auto fetches = script.Of(AGENT_SLOT_DRV_Fetch, kAux1);
    ASSERT_EQ(fetches.size(), c.batch.size() < static_cast<size_t>(c.asked) ? 2u : 1u);
    EXPECT_EQ(fetches[0].number, c.asked);
    EXPECT_EQ(script.Of(AGENT_SLOT_DRV_CloseCursor, kAux1).size(), 1u);
    // The seek's statement is limited to the rows asked (a back end that
    // sends a whole result at execution would otherwise send every key
    // beyond the window), and the limit lifted afterwards.
    EXPECT_EQ(Limits(kAux1), (std::vector<std::string>{std::to_string(c.asked), "prepared: 0"}));
    EXPECT_EQ(Window(), c.window);
    EXPECT_EQ(f.state.keysetSize, 3);
    ASSERT_EQ(f.keyset.statusCount, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.keyset.statuses[i], i < int32_t(c.window.size()) ? 0 : 3);
    ASSERT_NE(f.state.boundaryRows, nullptr);
    ASSERT_EQ(f.state.boundaryRows->rowCount, int32_t(c.window.size()));
    for (size_t r = 0; r < c.window.size(); ++r) EXPECT_EQ(RowCells(f.state.boundaryRows, int32_t(r)), c.window[r]);
  }
  // No row beyond: 82, the cursor closed all the same.
  script.calls.clear();
  script.Batch({});
  EXPECT_EQ(KS_RefillWindow(&f.state, FETCH_NEXT, 0), ERR_NO_DATA);
  EXPECT_EQ(script.Of(AGENT_SLOT_DRV_CloseCursor, kAux1).size(), 1u);
  EXPECT_EQ(Limits(kAux1), (std::vector<std::string>{"3", "prepared: 0"}));
}

// A backward RELATIVE move shorter than the window (keyset size 3) reads
// |offset| rows before the window's first row as it was read, then the
// window forward from the last of them; fewer rows before it are the
// window, the start of the result. A move within the window starts from
// its row as it was read, also when the database no longer holds it.
TEST_F(KeysetText, WindowRefillCountsTheWindowAsRead) {
  f.Keys({"k"});
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a FROM t"));
  struct Seek {
    const char *text;
    const char *params;
    ScriptedBatch batch;
  };
  struct Case {
    const char *name;
    std::vector<const char *> window;
    int32_t offset;
    std::vector<Seek> seeks;
    int result;
    std::vector<std::string> after;
  } cases[] = {
      {"RELATIVE -2",
       {"10", "20", "30"},
       -2,
       {{"SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC", "10", {{"8"}, {"6"}}},
        {"SELECT k FROM t WHERE ( k >= ? ) ORDER BY k", "6", {{"6"}, {"8"}, {"10"}}}},
       ERR_NONE,
       {"6", "8", "10"}},
      {"RELATIVE -1 from a short window",
       {"10", "20"},
       -1,
       {{"SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC", "10", {{"8"}}},
        {"SELECT k FROM t WHERE ( k >= ? ) ORDER BY k", "8", {{"8"}, {"10"}, {"20"}}}},
       ERR_NONE,
       {"8", "10", "20"}},
      {"RELATIVE -2 with one row before", {"10", "20", "30"}, -2,
       {{"SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC", "10", {{"8"}}}}, ERR_NONE, {"8"}},
      {"RELATIVE -2 from the first rows", {"10", "20", "30"}, -2,
       {{"SELECT k FROM t WHERE ( k < ? ) ORDER BY k DESC", "10", {}}}, ERR_NO_DATA, {}},
      // Row 20 of the window is gone: the window starts where it was.
      {"RELATIVE 1", {"10", "20", "30"}, 1,
       {{"SELECT k FROM t WHERE ( k >= ? ) ORDER BY k", "20", {{"30"}, {"40"}, {"50"}}}}, ERR_NONE,
       {"30", "40", "50"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetWindow(c.window);
    script.calls.clear();
    for (const Seek &s : c.seeks) script.Batch(s.batch);
    ASSERT_EQ(KS_RefillWindow(&f.state, FETCH_RELATIVE, c.offset), c.result);
    std::vector<std::string> texts, params;
    for (const Seek &s : c.seeks) {
      texts.push_back(s.text);
      params.push_back(s.params);
    }
    EXPECT_EQ(Prepared(kAux1), texts);
    EXPECT_EQ(Params(kAux1), params);
    EXPECT_EQ(script.Of(AGENT_SLOT_DRV_CloseCursor, kAux1).size(), c.seeks.size());
    EXPECT_EQ(f.state.keysetSize, 3);
    if (c.result != ERR_NONE) {
      // The window's boundary rows stay for the next move.
      ASSERT_NE(f.state.boundaryRows, nullptr);
      EXPECT_EQ(f.state.boundaryRows->rowCount, int32_t(c.window.size()));
      continue;
    }
    EXPECT_EQ(Window(), c.after);
    ASSERT_NE(f.state.boundaryRows, nullptr);
    EXPECT_EQ(f.state.boundaryRows->rowCount, int32_t(c.after.size()));
  }
}

// The boundary rows take every key row whole; the key rows keep the key
// columns alone.
TEST_F(KeysetText, BoundaryRows) {
  f.Keys({"k"});
  RB_Destroy(f.keyset.keyRows);
  RowBuffer *rows = TextRows({8, 8}, {{"1", "a"}, {"2", nullptr}, {"3", "c"}});
  *f.keyset.keyRows = *rows;
  heap_Free(rows);
  RowBuffer *boundary = nullptr;
  ASSERT_EQ(scs_p_BoundaryRows(&f.state, &boundary), ERR_NONE);
  ASSERT_EQ(boundary->rowCount, 3);
  EXPECT_EQ(RowCells(boundary, 0), "1|a");
  EXPECT_EQ(RowCells(boundary, 1), "2|NULL");
  EXPECT_EQ(RowCells(boundary, 2), "3|c");
  EXPECT_EQ(f.keyset.keyRows->colCount, 1);
  EXPECT_EQ(Window(), (std::vector<std::string>{"1", "2", "3"}));
  FreeRows(boundary);
}

}  // namespace

namespace {

// Created empty; destroyed with its key rows, statuses and key columns (the
// sanitizer tree checks that nothing is left behind).
TEST(KeysetLife, CreateResetDestroy) {
  EXPECT_EQ(KS_Create(nullptr), ERR_GENERAL);
  Keyset *keyset = nullptr;
  ASSERT_EQ(KS_Create(&keyset), ERR_NONE);
  ASSERT_NE(keyset, nullptr);
  EXPECT_EQ(keyset->windowStart, 0);
  EXPECT_EQ(keyset->cache.state, DSC_EMPTY);
  ASSERT_NE(keyset->keyRows, nullptr);
  RowBuffer *rows = TextRows({4}, {{"1"}, {"2"}});
  *keyset->keyRows = *rows;
  heap_Free(rows);
  keyset->statuses = static_cast<int16_t *>(heap_Calloc(2, sizeof(int16_t)));
  keyset->statusCount = 2;
  keyset->windowStart = -1;
  keyset->keyColumns = arr_New(sizeof(TblColDesc));
  KS_Reset(keyset);
  EXPECT_EQ(keyset->keyRows->rowCount, 0);
  EXPECT_EQ(keyset->statuses, nullptr);
  EXPECT_EQ(keyset->statusCount, 0);
  EXPECT_EQ(keyset->windowStart, 0);
  EXPECT_NE(keyset->keyColumns, nullptr);
  KS_Clear(keyset);
  EXPECT_EQ(keyset->keyColumns, nullptr);
  KS_Destroy(&keyset);
  EXPECT_EQ(keyset, nullptr);
  KS_Destroy(&keyset);  // a missing keyset is ignored
  KS_Reset(nullptr);
}

}  // namespace
