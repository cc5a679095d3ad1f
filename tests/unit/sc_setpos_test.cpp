// Positioned UPDATE, DELETE and ADD by generated SQL against scripted
// statements: the texts and parameter rows each row runs with, the statuses
// handed out and their count, the rows taken from the application's values,
// the keyset and the compared values, and the early returns (which must
// free what the operation owns).
#include "scrs/cursor/sc_setpos.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdio>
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
#include "scrs/sql/sql_analysis.h"
#include "tests/support/scripted_stmts.h"
#include "tests/unit/keyset_testing.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kStmt = 0xA0, kAux1 = 0xA1, kUpdate = 0xA3, kFill = 0xAF;

// --- The agent beyond the scripted statements --------------------------------
// Each DRV_Execute of auxiliary statement 1 or of the kept UPDATE statement
// (kUpdate, where a test gives it its own id) takes the next scripted outcome:
// a count of rows changed (1 when none is scripted), or an error.
struct Outcome {
  int rc;
  int32_t changed;
};
std::deque<Outcome> gOutcomes;
int32_t gChanged = 0;
int (*gScriptedExecute)(uint32_t) = nullptr;
struct Described {
  const char *name;
  const char *label;
  int32_t sqlType;
};
std::vector<Described> gColumns;
int gDescribeCalls = 0;

int ExecuteSlot(uint32_t stmt) {
  const int rc = gScriptedExecute(stmt);
  if ((stmt != kAux1 && stmt != kUpdate) || rc != ERR_NONE) return rc;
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

int DescribeColsSlot(uint32_t, uint16_t *outCount, ColDesc **outDescs) {
  ++gDescribeCalls;
  ColDesc *descs = ColDescs_Alloc(uint16_t(gColumns.size()));
  for (size_t i = 0; i < gColumns.size(); ++i) {
    std::strcpy(descs[i].name, gColumns[i].name);
    descs[i].label = heap_Strdup(gColumns[i].label);
    descs[i].sqlType = gColumns[i].sqlType;
    descs[i].sqlType16 = int16_t(gColumns[i].sqlType);
    descs[i].columnSize = 20;
  }
  *outCount = uint16_t(gColumns.size());
  *outDescs = descs;
  return ERR_NONE;
}

// A heap row buffer of NUL-terminated text columns (width 20); a null value
// is a NULL cell.
RowBuffer *TextRows(size_t columns, const std::vector<std::vector<const char *>> &values) {
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, uint16_t(columns)), 0);
  rows->colCount = uint16_t(columns);
  for (size_t c = 0; c < columns; ++c) {
    rows->cols[c].tag = BT_CSTR;
    rows->cols[c].width = 20;
  }
  EXPECT_EQ(RB_AllocRows(rows, int32_t(values.size() > 0 ? values.size() : 1)), 0);
  for (size_t r = 0; r < values.size(); ++r) {
    for (size_t c = 0; c < columns; ++c) {
      if (values[r][c] == nullptr) continue;
      std::strcpy(reinterpret_cast<char *>(CB_Cell(&rows->cols[c], r)), values[r][c]);
      rows->cols[c].ind[r] = kRbIndValue;
    }
  }
  rows->rowCount = int32_t(values.size());
  return rows;
}

void FreeRows(RowBuffer **rows) {
  if (*rows == nullptr) return;
  RB_Destroy(*rows);
  heap_Free(*rows);
  *rows = nullptr;
}

// The application's values of a SetPos: one text column per changed column.
RowBuffer *Values(const std::vector<std::vector<const char *>> &rows) {
  return TextRows(rows.empty() ? 1 : rows[0].size(), rows);
}

uint16_t *Columns(std::initializer_list<uint16_t> list) {
  auto *out = static_cast<uint16_t *>(heap_Calloc(list.size(), sizeof(uint16_t)));
  size_t i = 0;
  for (uint16_t c : list) out[i++] = c;
  return out;
}

void MarkIgnored(RowBuffer *values, int32_t row) { values->cols[0].ind[row] = kRbIndIgnored; }

struct SetPosTest : testing::Test {
  ScriptedStatements script;
  AgentOps ops{};
  AgentHolder holder{0, nullptr};
  KeysetFixture f;
  uint16_t *statuses = nullptr;
  int32_t count = -1;

  void SetUp() override {
    script.Fill(&ops);
    gScriptedExecute = ops.DRV_Execute;
    ops.DRV_Execute = &ExecuteSlot;
    ops.DRV_GetInfo = &GetInfoSlot;
    ops.DRV_DescribeCols = &DescribeColsSlot;
    gOutcomes.clear();
    gColumns = {{"A", "A", 12}, {"B", "B", 12}, {"K", "K", 4}};
    gDescribeCalls = 0;
    holder.table = &ops;
    CursorState &st = f.state;
    st.holder = &holder;
    st.agentStmt = kStmt;
    st.aux1Stmt = kAux1;
    // The kept UPDATE statement shares auxiliary statement 1's id, so that
    // the texts, parameters and types of every generated statement read as
    // one list in call order (KeptUpdateStatement tells them apart).
    st.updateStmt = kAux1;
    st.maxParams = 255;
    st.cursorType = CS_KEYSET_DRIVEN;
    st.concurrency = CS_LOCK;
    st.compareMode = 1;
    st.quoteChar = '"';
    st.rowsetSize = 10;
    st.currentRow = 1;
    f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    DSC_Init(&f.keyset.cache);
    f.Keys({"k"});
    ASSERT_EQ(f.Analyse("SELECT a, b, k FROM t"), ERR_NONE);
  }
  void TearDown() override {
    heap_Free(statuses);
    KS_Reset(&f.keyset);
    heap_Free(f.keyset.keyRows);
    FreeRows(&f.state.valuesRows);
    DSC_Close(&f.state.valuesCache);
    arr_Free(&f.state.selectColumns, nullptr);
    if (f.state.resultCols != nullptr) ColDescs_Free(f.state.resultCols, f.state.resultColCount);
    gOutcomes.clear();
  }

  // A keyset of n keys "1" .. "n", every status 0, all in memory.
  void KeysetOf(int32_t n) {
    KS_Reset(&f.keyset);
    std::vector<std::string> keys;
    for (int32_t i = 1; i <= n; ++i) keys.push_back(std::to_string(i));
    std::vector<std::vector<const char *>> rows;
    for (const std::string &k : keys) rows.push_back({k.c_str()});
    RowBuffer *made = TextRows(1, rows);
    *f.keyset.keyRows = *made;
    heap_Free(made);
    f.keyset.statuses = static_cast<int16_t *>(heap_Calloc(size_t(n > 0 ? n : 1), sizeof(int16_t)));
    f.keyset.statusCount = n;
    f.state.rowCount = n;
  }
  // Compared values (one row each) of the table columns given.
  void ComparedValues(std::initializer_list<const char *> columns, const std::vector<std::vector<const char *>> &rows) {
    f.TableColumns(columns);
    FreeRows(&f.state.valuesRows);
    f.state.valuesRows = TextRows(columns.size(), rows);
  }

  int Run(int32_t row, uint16_t operation, RowBuffer *values = nullptr, uint16_t *columns = nullptr) {
    heap_Free(statuses);
    statuses = nullptr;
    count = -1;
    return scs_p_SetPosOperation(&f.state, row, operation, &statuses, &count, values, columns);
  }

  std::vector<std::string> Prepared() const { return script.PreparedTexts(kAux1); }
  std::vector<std::string> Params() const { return script.ParamRows(kAux1); }
  // The SQL types of each DRV_SetParamTypes call, as "12 4 12".
  std::vector<std::string> Types() const {
    std::vector<std::string> out;
    for (const StmtCall &c : script.Of(AGENT_SLOT_DRV_SetParamTypes, kAux1)) {
      std::string s;
      for (const AgentParamType &t : c.types) s += (s.empty() ? "" : " ") + std::to_string(t.sqlType);
      out.push_back(s);
    }
    return out;
  }
  std::vector<int> Statuses() const {
    std::vector<int> out;
    for (int32_t i = 0; statuses != nullptr && i < count; ++i) out.push_back(statuses[i]);
    return out;
  }
};

// The positioned operations' cases, one row each: the rowset, the operation,
// what the database answers per row, and the texts, parameters, statuses
// and result expected.
TEST_F(SetPosTest, Cases) {
  struct Case {
    const char *name;
    const char *sql;  // the cursor's statement
    char quote;
    int32_t keys;  // keys in the keyset
    int32_t currentRow;
    int32_t row;
    uint16_t operation;
    std::vector<uint16_t> columns;
    std::vector<std::vector<const char *>> values;
    std::vector<Outcome> outcomes;
    int rc;
    std::vector<std::string> prepared;
    std::vector<std::string> params;
    std::vector<int> statuses;
    int32_t rowsAffected;
  } cases[] = {
      // clang-format off
      {"delete row 2 of the rowset at 11 deletes key row 12", "SELECT a, b, k FROM t", '"', 30, 11, 2, SQL_DELETE,
       {}, {}, {}, ERR_NONE, {"DELETE FROM t WHERE k = ?"}, {"12"}, {RS_ROW_DELETED}, 1},
      {"delete a whole rowset of 10 over 8 rows", "SELECT a, b, k FROM t", '"', 8, 1, CS_WHOLE_ROWSET, SQL_DELETE,
       {}, {}, {}, ERR_SEVERAL_ROWS_CHANGED, {"DELETE FROM t WHERE k = ?"},
       {"1", "2", "3", "4", "5", "6", "7", "8"}, {1, 1, 1, 1, 1, 1, 1, 1, 3, 3}, 8},
      {"a row another user deleted: status 5, and 91 alone", "SELECT a, b, k FROM t", '"', 5, 1, 3, SQL_DELETE,
       {}, {}, {{ERR_NONE, 0}}, ERR_NO_ROWS_CHANGED, {"DELETE FROM t WHERE k = ?"}, {"3"}, {RS_ROW_ERROR}, 0},
      {"a failing row among others: 5 for it, 92", "SELECT a, b, k FROM t", '"', 3, 1, CS_WHOLE_ROWSET,
       SQL_DELETE, {}, {}, {{ERR_NONE, 1}, {ERR_GENERAL, 0}, {ERR_NONE, 1}}, ERR_SEVERAL_ROWS_CHANGED,
       {"DELETE FROM t WHERE k = ?"}, {"1", "2", "3"}, {1, 5, 1, 3, 3, 3, 3, 3, 3, 3}, 2},
      {"owner-qualified table", "SELECT a, b, k FROM o.t", '"', 5, 1, 1, SQL_DELETE, {}, {}, {}, ERR_NONE,
       {"DELETE FROM o.t WHERE k = ?"}, {"1"}, {RS_ROW_DELETED}, 1},
      {"update of one column: no separator", "SELECT a, b, k FROM t", '"', 5, 1, 2, SQL_UPDATE, {2}, {{"x"}}, {},
       ERR_NONE, {"UPDATE t SET \"B\" = ? WHERE k = ?"}, {"x|2"}, {RS_ROW_UPDATED}, 1},
      {"update of two columns", "SELECT a, b, k FROM o.t", '"', 5, 1, 1, SQL_UPDATE, {1, 2}, {{"x", "y"}}, {},
       ERR_NONE, {"UPDATE o.t SET \"A\" = ?, \"B\" = ? WHERE k = ?"}, {"x|y|1"}, {RS_ROW_UPDATED}, 1},
      {"no quote character: bare names", "SELECT a, b, k FROM t", '\0', 5, 1, 1, SQL_UPDATE, {1, 2},
       {{"x", "y"}}, {}, ERR_NONE, {"UPDATE t SET A = ?, B = ? WHERE k = ?"}, {"x|y|1"}, {RS_ROW_UPDATED}, 1},
      {"insert of two columns", "SELECT a, b, k FROM o.t", '"', 5, 1, 1, SQL_ADD, {1, 3}, {{"x", "9"}}, {},
       ERR_NONE, {"INSERT INTO o.t ( \"A\", \"K\" ) VALUES ( ?, ? )"}, {"x|9"}, {RS_ROW_ADDED}, 1},
      {"insert, no quote character", "SELECT a, b, k FROM t", '\0', 5, 1, 1, SQL_ADD, {2}, {{"x"}}, {}, ERR_NONE,
       {"INSERT INTO t ( B ) VALUES ( ? )"}, {"x"}, {RS_ROW_ADDED}, 1},
      {"insert that fails: 81", "SELECT a, b, k FROM t", '"', 5, 1, 1, SQL_ADD, {2}, {{"x"}},
       {{ERR_GENERAL, 0}}, ERR_ERROR_IN_ROW, {"INSERT INTO t ( \"B\" ) VALUES ( ? )"}, {"x"}, {RS_ROW_ERROR}, 0},
      {"refresh is not done here", "SELECT a, b, k FROM t", '"', 5, 1, 1, SQL_REFRESH, {}, {}, {},
       ERR_NOT_CAPABLE, {}, {}, {}, -1},
      {"position does nothing", "SELECT a, b, k FROM t", '"', 5, 1, 1, SQL_POSITION, {}, {}, {}, ERR_NONE, {}, {},
       {}, -1},
      {"a join cannot be changed", "SELECT a, b, k FROM t, u", '"', 5, 1, 1, SQL_DELETE, {}, {}, {},
       ERR_JOIN_RESULT, {}, {}, {}, -1},
      {"no current rowset: nothing runs", "SELECT a, b, k FROM t", '"', 5, CS_AFTER_END, CS_WHOLE_ROWSET,
       SQL_DELETE, {}, {}, {}, ERR_NO_ROWS_CHANGED, {"DELETE FROM t WHERE k = ?"}, {}, {RS_ROW_NOROW}, 0},
      {"a column beyond the result", "SELECT a, b, k FROM t", '"', 5, 1, 1, SQL_UPDATE, {4}, {{"x"}}, {},
       ERR_BAD_COLUMN_NUMBER, {}, {}, {RS_ROW_SUCCESS}, -1},
      // clang-format on
  };

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script.calls.clear();
    ASSERT_EQ(f.Analyse(c.sql), ERR_NONE);
    f.state.quoteChar = c.quote;
    KeysetOf(c.keys);
    f.state.currentRow = c.currentRow;
    f.state.rowsAffected = -1;
    gOutcomes.assign(c.outcomes.begin(), c.outcomes.end());
    RowBuffer *values = c.values.empty() ? nullptr : Values(c.values);
    uint16_t *columns = nullptr;
    if (!c.columns.empty()) {
      columns = static_cast<uint16_t *>(heap_Calloc(c.columns.size(), sizeof(uint16_t)));
      for (size_t i = 0; i < c.columns.size(); ++i) columns[i] = c.columns[i];
    }
    EXPECT_EQ(Run(c.row, c.operation, values, columns), c.rc);
    EXPECT_EQ(Prepared(), c.prepared);
    EXPECT_EQ(Params(), c.params);
    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(f.state.rowsAffected, c.rowsAffected);
  }
}

// The parameter types follow the SET columns' descriptions, then the keys.
TEST_F(SetPosTest, ParameterTypesOfSetColumnsThenKeys) {
  f.state.paramTypesRequired = 1;
  gColumns = {{"A", "A", 12}, {"D", "D", SQL_TYPE_DATE}, {"K", "K", 4}};
  KeysetOf(5);
  EXPECT_EQ(Run(1, SQL_UPDATE, Values({{"x", "2024-01-02"}}), Columns({1, 2})), ERR_NONE);
  EXPECT_EQ(Types(), (std::vector<std::string>{"12 91 4"}));
  EXPECT_EQ(Run(1, SQL_ADD, Values({{"2024-01-02"}}), Columns({2})), ERR_NONE);
  EXPECT_EQ(Types().back(), "91");
  EXPECT_EQ(gDescribeCalls, 1);  // described once, kept in the state
}

// The names written are the descriptions' column names, not their labels:
// the agent describes a select-list alias as the label, so the statement
// names the table's own column.
TEST_F(SetPosTest, SetAndInsertNamesAreColumnNamesNotLabels) {
  gColumns = {{"A", "ALIAS_OF_A", 12}, {"B", "B", 12}, {"K", "K", 4}};
  KeysetOf(5);
  EXPECT_EQ(Run(1, SQL_UPDATE, Values({{"x"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Run(1, SQL_ADD, Values({{"x"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Prepared(),
            (std::vector<std::string>{"UPDATE t SET \"A\" = ? WHERE k = ?", "INSERT INTO t ( \"A\" ) VALUES ( ? )"}));
}

// SQLSetPos(3, SQL_UPDATE) hands over one values row: the update reads it at
// index 0, not at the rowset row's index.
TEST_F(SetPosTest, SingleRowUpdateReadsValuesRowZero) {
  KeysetOf(20);
  f.state.currentRow = 11;
  EXPECT_EQ(Run(3, SQL_UPDATE, Values({{"only"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"only|13"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED}));
}

// The whole rowset over a last rowset of one row: one row runs, and the
// array handed out has exactly the count given with it.
TEST_F(SetPosTest, WholeRowsetOverLastRowsetOfOneRow) {
  KeysetOf(21);
  f.state.currentRow = 21;
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_UPDATE,
                Values({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}, {"h"}, {"i"}, {"j"}}), Columns({1})),
            ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Params(), (std::vector<std::string>{"a|21"}));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(statuses[0], RS_ROW_UPDATED);
  EXPECT_EQ(f.state.rowsAffected, 1);
}

// An update of the whole rowset skips the rows marked ignored; target row i
// takes values row i.
TEST_F(SetPosTest, WholeRowsetUpdateSkipsIgnoredRows) {
  KeysetOf(3);
  f.state.rowsetSize = 3;
  RowBuffer *values = Values({{"a"}, {"b"}, {"c"}});
  MarkIgnored(values, 1);
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_UPDATE, values, Columns({1})), ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Params(), (std::vector<std::string>{"a|1", "c|3"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED, RS_ROW_SUCCESS, RS_ROW_UPDATED}));
}

// SQL_ADD of three rows with the middle one ignored: the two others are
// added and the operation succeeds; the ignored row is "no row".
TEST_F(SetPosTest, AddWithAnIgnoredRow) {
  KeysetOf(5);
  f.state.rowsetSize = 3;
  RowBuffer *values = Values({{"a"}, {"b"}, {"c"}});
  MarkIgnored(values, 1);
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_ADD, values, Columns({1})), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_ADDED, RS_ROW_NOROW, RS_ROW_ADDED}));
  EXPECT_EQ(f.state.rowsAffected, 2);
  // A row that fails next to an ignored one still gives 81.
  values = Values({{"a"}, {"b"}, {"c"}});
  MarkIgnored(values, 0);
  gOutcomes = {{ERR_NONE, 1}, {ERR_GENERAL, 0}};
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_ADD, values, Columns({1})), ERR_ERROR_IN_ROW);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_NOROW, RS_ROW_ADDED, RS_ROW_ERROR}));
  EXPECT_EQ(f.state.rowsAffected, 1);
}

// Values concurrency: a NULL compared value is matched by IS NULL without a
// parameter; the first row, a row with NULLs and the row after it prepare
// anew, a row after one without NULLs reuses the statement. Parameters go
// SET values, keys, compared values; the types follow them.
TEST_F(SetPosTest, ValuesConcurrencyPreparesAgainAroundNulls) {
  f.state.concurrency = CS_VALUES;
  f.state.paramTypesRequired = 1;
  f.state.rowsetSize = 4;
  KeysetOf(4);
  ComparedValues({"a", "b"}, {{"a0", "b0"}, {nullptr, "b1"}, {"a2", "b2"}, {"a3", "b3"}});
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_UPDATE, Values({{"v0"}, {"v1"}, {"v2"}, {"v3"}}), Columns({2})), ERR_NONE);
  const std::string base = "UPDATE t SET \"B\" = ? WHERE k = ?";
  EXPECT_EQ(Prepared(), (std::vector<std::string>{base + " AND a = ? AND b = ?", base + " AND a IS NULL AND b = ?",
                                                  base + " AND a = ? AND b = ?"}));
  EXPECT_EQ(Params(), (std::vector<std::string>{"v0|1|a0|b0", "v1|2|b1", "v2|3|a2|b2", "v3|4|a3|b3"}));
  EXPECT_EQ(Types(), (std::vector<std::string>{"12 4 12 12", "12 4 12", "12 4 12 12", "12 4 12 12"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{2, 2, 2, 2}));

  // A row whose compared values are all NULL has only its key as parameter.
  script.calls.clear();
  FreeRows(&f.state.valuesRows);
  f.state.valuesRows = TextRows(2, {{nullptr, nullptr}});
  f.state.rowsetSize = 1;
  EXPECT_EQ(Run(1, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Prepared(), (std::vector<std::string>{"DELETE FROM t WHERE k = ? AND a IS NULL AND b IS NULL"}));
  EXPECT_EQ(Params(), (std::vector<std::string>{"1"}));
}

// A single row's compared values are those of its rowset row (row - 1),
// while its SET values are the one values row handed over.
TEST_F(SetPosTest, ComparedValuesKeepTheRowsetIndex) {
  f.state.concurrency = CS_VALUES;
  KeysetOf(20);
  f.state.currentRow = 11;
  f.state.rowsetSize = 3;
  ComparedValues({"a"}, {{"r1"}, {"r2"}, {"r3"}});
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"new"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"new|12|r2"}));
}

// The cursor's own update is the new baseline: after an UPDATE under values
// concurrency, the updated row's compared values are read again by its key
// (the values query for one key, on auxiliary statement 2) into its values
// row, and the next UPDATE of the row compares them. Rows not updated keep
// theirs.
TEST_F(SetPosTest, UpdatedRowComparesWhatWasWritten) {
  constexpr uint32_t kAux2 = 0xA2;
  f.state.aux2Stmt = kAux2;
  f.state.renewStmt = kAux2;
  f.state.concurrency = CS_VALUES;
  ASSERT_EQ(f.Statement("SELECT a, b, k FROM t"), ERR_NONE);
  KeysetOf(20);
  f.state.currentRow = 11;
  f.state.rowsetSize = 3;
  ComparedValues({"a"}, {{"r1"}, {"r2"}, {"r3"}});
  script.CellWidth(20);
  script.Batch(kAux2, {{"new"}});
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"new"}}), Columns({1})), ERR_NONE);
  std::vector<std::string> renew;
  for (const StmtCall &c : script.Of(AGENT_SLOT_DRV_Prepare, kAux2)) renew.push_back(c.text);
  ASSERT_EQ(renew.size(), 1u);
  EXPECT_NE(renew[0].find(" a FROM t WHERE ( k = ? )"), std::string::npos) << renew[0];
  ASSERT_EQ(script.Of(AGENT_SLOT_DRV_SetParamData, kAux2).size(), 1u);
  EXPECT_EQ(ScriptedStatements::Params(script.Of(AGENT_SLOT_DRV_SetParamData, kAux2)[0].params.get()), "12");
  script.calls.clear();
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"newer"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"newer|12|new"}));
  EXPECT_EQ(Run(1, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Params().back(), "11|r1");
}

// The UPDATE runs on a statement of its own that keeps its text prepared:
// the same text again only binds and executes; another SET list, a prepare
// that failed and a forgotten state (a close, a new analysis) prepare anew.
// DELETE keeps auxiliary statement 1 and leaves the kept UPDATE alone.
TEST_F(SetPosTest, KeptUpdateStatement) {
  f.state.updateStmt = kUpdate;
  KeysetOf(5);
  auto prepared = [&](uint32_t stmt) { return script.PreparedTexts(stmt); };
  const std::string setA = "UPDATE t SET \"A\" = ? WHERE k = ?";
  const std::string setB = "UPDATE t SET \"B\" = ? WHERE k = ?";
  struct Step {
    const char *name;
    uint16_t operation;
    int32_t row;
    uint16_t column;      // the SET column of an UPDATE
    bool forget;          // the state forgets its kept statements first
    int failPrepare;      // the next prepare fails
    int rc;
    std::vector<std::string> updatePrepares;  // on the UPDATE statement, this step
    std::vector<std::string> updateParams;
    size_t aux1Prepares;
  } steps[] = {
      {"first update prepares", SQL_UPDATE, 1, 1, false, 0, ERR_NONE, {setA}, {"x|1"}, 0},
      {"same text: bind and execute", SQL_UPDATE, 2, 1, false, 0, ERR_NONE, {}, {"x|2"}, 0},
      {"another SET list", SQL_UPDATE, 3, 2, false, 0, ERR_NONE, {setB}, {"x|3"}, 0},
      {"delete on auxiliary 1", SQL_DELETE, 4, 0, false, 0, ERR_NONE, {}, {}, 1},
      {"the kept update survives the delete", SQL_UPDATE, 5, 2, false, 0, ERR_NONE, {}, {"x|5"}, 0},
      {"forgotten: prepared again", SQL_UPDATE, 1, 2, true, 0, ERR_NONE, {setB}, {"x|1"}, 0},
      {"a failed prepare keeps nothing", SQL_UPDATE, 2, 1, false, ERR_GENERAL, ERR_GENERAL, {setA}, {}, 0},
      {"so the next one prepares", SQL_UPDATE, 2, 1, false, 0, ERR_NONE, {setA}, {"x|2"}, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    script.calls.clear();
    if (s.forget) scs_p_ForgetKeptStatements(&f.state);
    if (s.failPrepare != 0) script.FailNextPrepare(s.failPrepare);
    const int rc = s.operation == SQL_UPDATE ? Run(s.row, SQL_UPDATE, Values({{"x"}}), Columns({s.column}))
                                             : Run(s.row, s.operation);
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(prepared(kUpdate), s.updatePrepares);
    EXPECT_EQ(script.ParamRows(kUpdate), s.updateParams);
    EXPECT_EQ(prepared(kAux1).size(), s.aux1Prepares);
  }
}

// Under values concurrency the updated row's compared values are read again
// on the kept renew statement, prepared once for both updates; auxiliary
// statement 2 (the fetch's) sees no call.
TEST_F(SetPosTest, RenewQueryPreparedOnce) {
  constexpr uint32_t kAux2 = 0xA2, kRenew = 0xA4;
  f.state.aux2Stmt = kAux2;
  f.state.renewStmt = kRenew;
  f.state.concurrency = CS_VALUES;
  ASSERT_EQ(f.Statement("SELECT a, b, k FROM t"), ERR_NONE);
  KeysetOf(20);
  f.state.rowsetSize = 3;
  ComparedValues({"a"}, {{"r1"}, {"r2"}, {"r3"}});
  script.CellWidth(20);
  script.Batch(kRenew, {{"new"}});
  script.Batch(kRenew, {{"newer"}});
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"new"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Run(3, SQL_UPDATE, Values({{"newer"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(script.PreparedTexts(kRenew).size(), 1u);
  EXPECT_EQ(script.ParamRows(kRenew), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(Params(), (std::vector<std::string>{"new|2|r2", "newer|3|r3"}));
  bool aux2Called = false;
  for (const StmtCall &c : script.calls) aux2Called = aux2Called || c.stmt == kAux2;
  EXPECT_FALSE(aux2Called);
  // Row 2 compares what the read brought.
  script.calls.clear();
  EXPECT_EQ(Run(2, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"2|new"}));
}

// Where the data source takes it (PostgreSQL) and the returned row cannot
// differ from the one a read by key would find, the UPDATE returns the
// updated row's compared values itself: no renew statement runs, and the
// next change of the row compares what the UPDATE returned. Otherwise the
// UPDATE is plain and the renew statement reads the values.
struct ReturningCase {
  const char *name;
  const char *dbms;
  const char *sql;
  uint16_t setColumn;  // 1 a, 3 k (a key column)
  bool returns;
};

struct SetPosReturning : SetPosTest, testing::WithParamInterface<ReturningCase> {};

TEST_P(SetPosReturning, UpdateReturnsTheComparedValuesOrTheyAreReadAgain) {
  const ReturningCase &c = GetParam();
  constexpr uint32_t kRenew = 0xA4;
  char dbms[32] = {};
  std::snprintf(dbms, sizeof dbms, "%s", c.dbms);
  f.state.dbmsName = dbms;
  f.state.identifierCase = SQL_IC_LOWER;  // as PostgreSQL keeps unquoted names
  f.state.updateStmt = kUpdate;
  f.state.renewStmt = kRenew;
  f.state.concurrency = CS_VALUES;
  ASSERT_EQ(f.Statement(c.sql), ERR_NONE);
  KeysetOf(20);
  f.state.rowsetSize = 3;
  ComparedValues({"a"}, {{"r1"}, {"r2"}, {"r3"}});
  script.CellWidth(20);
  script.Batch(c.returns ? kUpdate : kRenew, {{"stored"}});
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"new"}}), Columns({c.setColumn})), ERR_NONE);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED}));
  const std::vector<std::string> update = script.PreparedTexts(kUpdate);
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].find(" AND a = ? RETURNING a") != std::string::npos, c.returns) << update[0];
  EXPECT_EQ(script.PreparedTexts(kRenew).size(), c.returns ? 0u : 1u);
  script.calls.clear();
  EXPECT_EQ(Run(2, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"2|stored"}));
  f.state.dbmsName = nullptr;
}

// A returned row that did not come back (another user changed the row
// first) is no row changed: the row is in error and keeps its values.
TEST_F(SetPosTest, UpdateReturningNoRowIsAConflict) {
  char dbms[] = "PostgreSQL";
  f.state.dbmsName = dbms;
  f.state.updateStmt = kUpdate;
  f.state.renewStmt = 0xA4;
  f.state.concurrency = CS_VALUES;
  ASSERT_EQ(f.Statement("SELECT a, b, k FROM t"), ERR_NONE);
  KeysetOf(20);
  f.state.rowsetSize = 3;
  ComparedValues({"a"}, {{"r1"}, {"r2"}, {"r3"}});
  script.CellWidth(20);
  script.Batch(kUpdate, {});
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"new"}}), Columns({1})), ERR_NO_ROWS_CHANGED);
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_ERROR}));
  EXPECT_EQ(script.PreparedTexts(0xA4).size(), 0u);
  script.calls.clear();
  EXPECT_EQ(Run(2, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"2|r2"}));
  f.state.dbmsName = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SetPosReturning,
    testing::Values(ReturningCase{"PostgresWithoutCondition", "PostgreSQL", "SELECT a, b, k FROM t", 1, true},
                    ReturningCase{"PostgresConditionOnTheKey", "PostgreSQL", "SELECT a, b, k FROM t WHERE k > 0", 1,
                                  true},
                    ReturningCase{"PostgresConditionOnAnotherColumn", "PostgreSQL",
                                  "SELECT a, b, k FROM t WHERE b > 0", 1, false},
                    ReturningCase{"PostgresSetsTheKey", "PostgreSQL", "SELECT a, b, k FROM t", 3, false},
                    ReturningCase{"OtherDataSource", "H2", "SELECT a, b, k FROM t", 1, false}),
    [](const testing::TestParamInfo<ReturningCase> &info) { return std::string(info.param.name); });

// Static cursors: comparing the select list (mode 2), the values rows are a
// copy of the current rowset and are read at the rowset index, also on the
// second rowset; comparing table columns (mode 1), they are the values
// cache's rows, read at the row number.
TEST_F(SetPosTest, StaticCursorComparedValues) {
  f.state.cursorType = CS_STATIC;
  f.state.concurrency = CS_VALUES;
  f.state.rowsetSize = 3;
  KeysetOf(6);
  f.state.currentRow = 4;  // the second rowset
  f.state.compareMode = 2;
  f.state.selectColumns = arr_New(sizeof(TblColDesc));
  TblColDesc a{};
  std::strcpy(a.column, "a");
  ASSERT_TRUE(arr_Append(f.state.selectColumns, &a));
  FreeRows(&f.state.valuesRows);
  f.state.valuesRows = TextRows(1, {{"s4"}, {"s5"}, {"s6"}});
  EXPECT_EQ(Run(2, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"5|s5"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_DELETED}));

  script.calls.clear();
  f.state.compareMode = 1;
  ComparedValues({"a"}, {{"t1"}, {"t2"}, {"t3"}, {"t4"}, {"t5"}, {"t6"}});
  EXPECT_EQ(Run(3, SQL_DELETE), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"6|t6"}));
}

// A dynamic cursor's key window starts with its rowset, whatever its
// current row; its updated rows keep status 2 after their compared values
// and versions were renewed.
TEST_F(SetPosTest, DynamicCursorRowsAreWindowRows) {
  f.state.cursorType = CS_DYNAMIC;
  f.state.concurrency = CS_VALUES;
  f.state.rowVersionCapability = 1;
  f.state.rowsetSize = 3;
  f.state.currentRow = -1;
  KeysetOf(3);
  ComparedValues({"a"}, {{"w1"}, {"w2"}, {"w3"}});
  EXPECT_EQ(Run(2, SQL_UPDATE, Values({{"new"}}), Columns({1})), ERR_NONE);
  EXPECT_EQ(Params(), (std::vector<std::string>{"new|2|w2"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{RS_ROW_UPDATED}));
  EXPECT_EQ(f.keyset.statuses[1], RS_ROW_UPDATED);
}

// The whole rowset near the end of a 6000-key keyset, whose keys the cache
// spilled: the range is bounded by the keyset's keys, not by the window of
// key rows in memory, and the keys come from the window that holds them.
TEST_F(SetPosTest, WholeRowsetPastTheKeyWindow) {
  ScriptedBatch keys;
  for (int i = 1; i <= 6000; ++i) keys.push_back({std::to_string(i)});
  script.Batch(std::move(keys));
  ASSERT_EQ(ops.DRV_Execute(kFill), 0);
  KS_Reset(&f.keyset);
  int32_t filled = 0;
  ASSERT_EQ(DSC_Fill(&f.keyset.cache, &holder, kFill, f.keyset.keyRows, &filled), 0);
  ASSERT_EQ(filled, 6000);
  ASSERT_EQ(f.keyset.cache.state, DSC_SPILLED);
  f.keyset.windowStart = -1;
  ASSERT_EQ(DSC_MoveWindow(&f.keyset.cache, 0, 10, &f.keyset.windowStart, f.keyset.keyRows), 0);
  ASSERT_LT(f.keyset.windowStart + f.keyset.keyRows->rowCount,
            5996);  // row 5996 is not loaded
  f.keyset.statuses = static_cast<int16_t *>(heap_Calloc(6000, sizeof(int16_t)));
  f.keyset.statusCount = 6000;
  f.state.currentRow = 5996;
  script.calls.clear();
  EXPECT_EQ(Run(CS_WHOLE_ROWSET, SQL_DELETE), ERR_SEVERAL_ROWS_CHANGED);
  EXPECT_EQ(Params(), (std::vector<std::string>{"5996", "5997", "5998", "5999", "6000"}));
  EXPECT_EQ(Statuses(), (std::vector<int>{1, 1, 1, 1, 1, 3, 3, 3, 3, 3}));
  EXPECT_EQ(f.keyset.statuses[5999], RS_ROW_DELETED);
}

// Every early return frees the values and the column list (LSan in the
// sanitizer build) and clears the state's record of them; statuses are
// handed out only with their count.
TEST_F(SetPosTest, EarlyReturnsFreeWhatTheyOwn) {
  KeysetOf(5);
  struct Case {
    const char *name;
    uint16_t operation;
    bool outs;
    bool values;
    uint32_t concurrency;
    const char *sql;
    int failPrepare;
    int rc;
  } cases[] = {
      {"refresh", SQL_REFRESH, true, true, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_NOT_CAPABLE},
      {"position", SQL_POSITION, true, true, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_NONE},
      {"update without outs", SQL_UPDATE, false, true, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_BAD_ARGUMENT},
      {"update without values", SQL_UPDATE, true, false, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_BAD_ARGUMENT},
      {"add without values", SQL_ADD, true, false, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_BAD_ARGUMENT},
      {"delete without outs", SQL_DELETE, false, true, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_BAD_ARGUMENT},
      {"delete given values", SQL_DELETE, true, true, CS_LOCK, "SELECT a, b, k FROM t", 0, ERR_NONE},
      {"update, read-only", SQL_UPDATE, true, true, CS_READ_ONLY, "SELECT a, b, k FROM t", 0, ERR_BAD_ARGUMENT},
      {"update of a union", SQL_UPDATE, true, true, CS_LOCK, "SELECT a, b, k FROM t UNION SELECT a, b, k FROM u", 0,
       ERR_UNION_RESULT},
      {"add of a join", SQL_ADD, true, true, CS_LOCK, "SELECT a, b, k FROM t, u", 0, ERR_JOIN_RESULT},
      {"update, prepare fails", SQL_UPDATE, true, true, CS_LOCK, "SELECT a, b, k FROM t", ERR_GENERAL, ERR_GENERAL},
      {"add, prepare fails", SQL_ADD, true, true, CS_LOCK, "SELECT a, b, k FROM t", ERR_GENERAL, ERR_GENERAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(f.Analyse(c.sql), ERR_NONE);
    f.state.concurrency = c.concurrency;
    if (c.failPrepare != 0) script.FailNextPrepare(c.failPrepare);
    RowBuffer *values = c.values ? Values({{"x"}}) : nullptr;
    uint16_t *columns = Columns({1});
    f.state.setPosValues = values;
    f.state.setPosColumns = columns;
    heap_Free(statuses);
    statuses = nullptr;
    count = -1;
    const int rc = scs_p_SetPosOperation(&f.state, 1, c.operation, c.outs ? &statuses : nullptr,
                                         c.outs ? &count : nullptr, values, columns);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(f.state.setPosValues, nullptr);
    EXPECT_EQ(f.state.setPosColumns, nullptr);
    if (statuses != nullptr) {
      EXPECT_EQ(count, 1);
      EXPECT_LE(statuses[0], RS_ROW_ERROR);
    }
  }
  heap_Free(statuses);
  statuses = nullptr;
  // The three operations called directly free what they own too.
  EXPECT_EQ(scs_p_SetPosUpdate(&f.state, 1, nullptr, &count, Values({{"x"}}), Columns({1})), ERR_BAD_ARGUMENT);
  EXPECT_EQ(scs_p_SetPosInsert(&f.state, 1, &statuses, nullptr, Values({{"x"}}), Columns({1})), ERR_BAD_ARGUMENT);
  EXPECT_EQ(scs_p_SetPosDelete(&f.state, 1, nullptr, &count), ERR_BAD_ARGUMENT);
}

// Result column descriptions: described once, numbered from 1.
TEST_F(SetPosTest, ResultColumnDescriptions) {
  ColDesc *desc = nullptr;
  EXPECT_EQ(scs_p_ResultColDescGet(&f.state, 1, nullptr), ERR_BAD_ARGUMENT);
  EXPECT_EQ(scs_p_ResultColDescGet(&f.state, 0, &desc), ERR_BAD_COLUMN_NUMBER);
  EXPECT_EQ(scs_p_ResultColDescGet(&f.state, 4, &desc), ERR_BAD_COLUMN_NUMBER);
  ASSERT_EQ(scs_p_ResultColDescGet(&f.state, 3, &desc), ERR_NONE);
  EXPECT_STREQ(desc->name, "K");
  ASSERT_EQ(scs_p_ResultColDescGet(&f.state, 1, &desc), ERR_NONE);
  EXPECT_STREQ(desc->name, "A");
  EXPECT_EQ(gDescribeCalls, 1);
}

}  // namespace
