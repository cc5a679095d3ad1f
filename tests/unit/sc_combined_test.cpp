// The cursor layer's combined operations and long data, called through the
// layer table over scripted statements: batches and their classification of
// statements, allocate-and-prepare, execute-and-describe, describe by a
// zero-row fetch, long values set aside by the rowset fetch and read back in
// pieces.
//
// The layer is installed once per process over one table that every test
// fills anew; statements are records in the agent's statement table (so
// that their error lists are the agent's), each with a cursor state that
// the test's lookups hand the layer.
#include "scrs/cursor/sc_combined.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/scs_install.h"
#include "tests/support/bare_conn.h"
#include "tests/support/scripted_stmts.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/handle_table.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kRowsetSizeOption = agent_StmtOptionCode(SQL_ROWSET_SIZE);

// --- The agent under the layer ---------------------------------------------------------

// One agent statement: its record in the agent's table, the cursor state the
// agent's hook would have made, and the text the fake prepared.
struct FakeStmt {
  AgentStmtRec *rec = nullptr;
  CursorState *state = nullptr;
  std::optional<std::string> text;
  int32_t rowsetSize = 1;  // settled by DRV_SetOption
};

// A column that a long-value or shape fetch delivers.
struct FetchColumn {
  uint32_t tag = BT_CSTR;
  uint32_t width = 12;
  std::vector<std::optional<std::string>> values;  // value bytes per row; nullopt: NULL
};

struct Agent {
  ScriptedStatements script;
  std::map<uint32_t, FakeStmt> stmts;
  // Answers, in order of the calls (then 0 / 1).
  std::deque<int> executeAnswers;
  std::deque<int> setOptionAnswers;
  std::deque<int32_t> rowCounts;  // the row-count code; INT32_MIN: the call fails
  int32_t settleRowsetAt = 0;     // a rowset size above it settles there with 75 (0: never)
  int failPrepare = 0;            // the next prepare fails with this, posting a record
  int describeError = 0;          // the next DRV_DescribeCols answers this
  std::vector<std::string> columns{"A", "B"};  // DRV_DescribeCols / DRV_ColAttributes
  uint16_t params = 1;                         // DRV_DescribeParams
  // While set, DRV_Fetch delivers these columns (rows up to the number
  // asked; a fetch of 0 rows shapes them without rows).
  std::optional<std::vector<FetchColumn>> fetchColumns;
  size_t fetched = 0;
  std::vector<int32_t> slots;  // the slots called, of those below
};

Agent *g_agent = nullptr;
AgentOps g_ops{};
AgentHolder g_holder{AGH_THREAD_SAFE, &g_ops};
int (*g_scriptedAlloc)(uint32_t, uint32_t *) = nullptr;
int (*g_scriptedFree)(uint32_t) = nullptr;
int (*g_scriptedPrepare)(uint32_t, const char *) = nullptr;
int (*g_scriptedExecute)(uint32_t) = nullptr;
int (*g_scriptedFetch)(uint32_t, uint16_t, RowBuffer *) = nullptr;
int (*g_scriptedSetOption)(uint32_t, uint32_t, void *) = nullptr;

template <typename T>
T Next(std::deque<T> &answers, T otherwise) {
  if (answers.empty()) return otherwise;
  const T v = answers.front();
  answers.pop_front();
  return v;
}

int AllocStmt(uint32_t conn, uint32_t *outStmt) {
  uint32_t ignored = 0;
  (void)g_scriptedAlloc(conn, &ignored);  // recorded
  FakeStmt s;
  s.rec = static_cast<AgentStmtRec *>(heap_Calloc(1, sizeof(AgentStmtRec)));
  uint32_t handle = 0;
  if (HDL_Alloc(&JDBC_Agent.stmtTable, &handle, s.rec) != 0) return ERR_NO_MEMORY;
  s.state = static_cast<CursorState *>(heap_Calloc(1, sizeof(CursorState)));
  (void)SCS_Init(s.state, static_cast<int32_t>(handle), conn, nullptr, s.rec);
  g_agent->stmts[handle] = s;
  *outStmt = handle;
  return 0;
}

void DropStmt(uint32_t handle, FakeStmt &s, bool destroy) {
  if (destroy) SCS_Destroy(s.state);
  heap_Free(s.state);
  JDBC_ClearErrors(&s.rec->errors);
  HDL_Release(&JDBC_Agent.stmtTable, handle);
  heap_Free(s.rec);
}

int FreeStmt(uint32_t stmt) {
  (void)g_scriptedFree(stmt);
  const auto it = g_agent->stmts.find(stmt);
  if (it == g_agent->stmts.end()) return ERR_BAD_ARGUMENT;
  DropStmt(it->first, it->second, false);  // the layer destroyed the state before
  g_agent->stmts.erase(it);
  return 0;
}

int SetOption(uint32_t handle, uint32_t code, void *value) {
  (void)g_scriptedSetOption(handle, code, value);
  Agent &a = *g_agent;
  if (code == kRowsetSizeOption) {
    int32_t size = 0;
    std::memcpy(&size, value, sizeof size);
    int rc = 0;
    if (a.settleRowsetAt != 0 && size > a.settleRowsetAt) {
      size = a.settleRowsetAt;
      rc = ERR_OPTION_CHANGED;
    }
    a.stmts[handle].rowsetSize = size;
    return Next(a.setOptionAnswers, rc);
  }
  return Next(a.setOptionAnswers, 0);
}

int Prepare(uint32_t stmt, const char *sql) {
  (void)g_scriptedPrepare(stmt, sql);  // recorded
  Agent &a = *g_agent;
  if (a.failPrepare != 0) {
    const int rc = a.failPrepare;
    a.failPrepare = 0;
    JDBC_PostErrorText(JDBC_StmtErrorList(stmt), "unexpected token: FROMM", rc);
    return rc;
  }
  a.stmts[stmt].text = sql;
  return 0;
}

int Execute(uint32_t stmt) {
  (void)g_scriptedExecute(stmt);  // recorded; takes the next batch
  g_agent->fetched = 0;
  return Next(g_agent->executeAnswers, 0);
}

// Shapes rows from columns (every column, count rows from row from on):
// pointer-tag values get blocks of their own (a tag-26 value's length
// counts UTF-16 units), others are copied into their cells.
int FillRows(const std::vector<FetchColumn> &columns, size_t from, size_t count, RowBuffer *rows) {
  RB_Destroy(rows);
  if (RB_Init(rows, uint16_t(columns.size())) != 0) return ERR_NO_MEMORY;
  rows->colCount = uint16_t(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    rows->cols[c].tag = columns[c].tag;
    rows->cols[c].width = columns[c].width;
  }
  if (count == 0) return 0;
  if (RB_AllocRows(rows, int32_t(count)) != 0) return ERR_NO_MEMORY;
  for (size_t c = 0; c < columns.size(); ++c) {
    ColumnBuffer *col = &rows->cols[c];
    for (size_t r = 0; r < count; ++r) {
      const auto &v = columns[c].values[from + r];
      if (!v) continue;
      if (BT_IsPointer(col->tag)) {
        void *block = heap_Malloc(std::max<size_t>(v->size(), 1));
        std::memcpy(block, v->data(), v->size());
        const auto units = col->tag == BT_LONGWCHAR ? v->size() / 2 : v->size();
        CB_SetLong(col, r, LongCell{int32_t(units), 0, block});
      } else {
        std::memcpy(CB_Cell(col, r), v->data(), std::min<size_t>(v->size(), col->width));
      }
      col->ind[r] = kRbIndValue;
    }
  }
  rows->rowCount = int32_t(count);
  return 0;
}

int Fetch(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) {
  Agent &a = *g_agent;
  if (!a.fetchColumns) return g_scriptedFetch(stmt, maxRows, rows);
  a.slots.push_back(AGENT_SLOT_DRV_Fetch);
  const auto &columns = *a.fetchColumns;
  const size_t total = columns.empty() ? 0 : columns[0].values.size();
  const size_t count = std::min<size_t>(maxRows, total - a.fetched);
  if (maxRows != 0 && count == 0) {
    RB_Destroy(rows);
    return 0;
  }
  const int rc = FillRows(columns, a.fetched, count, rows);
  a.fetched += count;
  return rc;
}

int GetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t, uint16_t *outLength) {
  Agent &a = *g_agent;
  int32_t value = 0;
  if (code == AGENT_STMT_ROW_COUNT) {
    value = Next(a.rowCounts, int32_t{1});
    if (value == INT32_MIN) return ERR_GENERAL;
  } else if (code == kRowsetSizeOption) {
    value = a.stmts[handle].rowsetSize;
  } else {
    return ERR_NOT_CAPABLE;
  }
  std::memcpy(buffer, &value, sizeof value);
  if (outLength != nullptr) *outLength = 4;
  return 0;
}

ColDesc *Columns(const std::vector<std::string> &names) {
  ColDesc *descs = ColDescs_Alloc(uint16_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i) std::snprintf(descs[i].name, sizeof descs[i].name, "%s", names[i].c_str());
  return descs;
}

int DescribeCols(uint32_t, uint16_t *outCount, ColDesc **outDescs) {
  Agent &a = *g_agent;
  a.slots.push_back(AGENT_SLOT_DRV_DescribeCols);
  if (a.describeError != 0) {
    const int rc = a.describeError;
    a.describeError = 0;
    return rc;
  }
  *outCount = uint16_t(a.columns.size());
  *outDescs = Columns(a.columns);
  return 0;
}

int DescribeParams(uint32_t, uint16_t *outCount, ColDesc **outDescs) {
  g_agent->slots.push_back(AGENT_SLOT_DRV_DescribeParams);
  *outCount = g_agent->params;
  *outDescs = ColDescs_Alloc(g_agent->params);
  return 0;
}

int ColAttributes(uint32_t, uint16_t *outColCount, int16_t *outAttrCount, ColDesc **outCols,
                  ColAttrValue **outAttrs) {
  Agent &a = *g_agent;
  a.slots.push_back(AGENT_SLOT_DRV_ColAttributes);
  *outColCount = uint16_t(a.columns.size());
  *outCols = Columns(a.columns);
  *outAttrCount = 1;
  *outAttrs = static_cast<ColAttrValue *>(heap_Calloc(a.columns.size() + 1, sizeof(ColAttrValue)));
  return 0;
}

bool Lookup(uint32_t stmt, AgentStmtCursorView *out) {
  const auto it = g_agent->stmts.find(stmt);
  if (it == g_agent->stmts.end()) return false;
  out->record = it->second.rec;
  out->cursor = it->second.state;
  out->prepared = it->second.text.has_value();
  out->text = it->second.text ? it->second.text->c_str() : nullptr;
  out->hasMarkers = false;
  out->maxLength = 0;
  return true;
}
bool ConnLive(uint32_t) { return true; }
constexpr ScsAgentLookups kLookups = {Lookup, ConnLive};

std::vector<std::string> Messages(const AgentErrorList *list) {
  std::vector<std::string> out;
  for (const AgentError *e = list != nullptr ? list->head : nullptr; e != nullptr; e = e->next)
    out.push_back(std::string(e->sqlstate != nullptr ? e->sqlstate : "") + " " + e->message);
  return out;
}

// A one-row parameter set of one integer, as a caller hands it over.
RowBuffer *ParamRow(int32_t value) {
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, 1), 0);
  rows->colCount = 1;
  rows->cols[0].tag = BT_I32;
  rows->cols[0].width = 4;
  EXPECT_EQ(RB_AllocRows(rows, 1), 0);
  std::memcpy(CB_Cell(&rows->cols[0], 0), &value, sizeof value);
  rows->cols[0].ind[0] = kRbIndValue;
  rows->rowCount = 1;
  return rows;
}
void FreeRows(RowBuffer *rows) { RowsHolder::Free(&rows); }

class Combined : public testing::Test {
 protected:
  void SetUp() override {
    g_agent = &agent_;
    g_ops = AgentOps{};
    agent_.script.Fill(&g_ops);
    agent_.script.CellWidth(12);
    g_scriptedAlloc = g_ops.DRV_AllocStmt;
    g_scriptedFree = g_ops.DRV_FreeStmt;
    g_scriptedPrepare = g_ops.DRV_Prepare;
    g_scriptedExecute = g_ops.DRV_Execute;
    g_scriptedFetch = g_ops.DRV_Fetch;
    g_scriptedSetOption = g_ops.DRV_SetOption;
    g_ops.DRV_AllocStmt = AllocStmt;
    g_ops.DRV_FreeStmt = FreeStmt;
    g_ops.DRV_SetOption = SetOption;
    g_ops.DRV_Prepare = Prepare;
    g_ops.DRV_Execute = Execute;
    g_ops.DRV_Fetch = Fetch;
    g_ops.DRV_GetInfo = GetInfo;
    g_ops.DRV_DescribeCols = DescribeCols;
    g_ops.DRV_DescribeParams = DescribeParams;
    g_ops.DRV_ColAttributes = ColAttributes;
    ASSERT_EQ(HDL_Create(&JDBC_Agent.stmtTable, AGENT_STMT_SEED), 0);
    // The first installation keeps this table as the layer below; later
    // ones (the next test in this process) only repoint the holder.
    AgentHolder holder = g_holder;
    ASSERT_EQ(SCS_LayerInstall(&holder), &holder);
    layer_ = holder.table;
    ASSERT_EQ(SCS_LowerBinding()->table, &g_ops);
    SCS_SetAgentLookups(&kLookups);
    ASSERT_NE(conn_.handle(), 0u);
  }
  void TearDown() override {
    heap_FailAt(0);
    SCS_SetAgentLookups(nullptr);
    for (auto &[handle, s] : agent_.stmts) DropStmt(handle, s, true);
    agent_.stmts.clear();
    HDL_Destroy(&JDBC_Agent.stmtTable);
    JDBC_ClearErrors(&conn_.record()->errors);
    g_agent = nullptr;
  }

  // A statement allocated through the layer.
  uint32_t Alloc() {
    uint32_t stmt = 0;
    EXPECT_EQ(layer_->DRV_AllocStmt(conn_.handle(), &stmt), 0);
    return stmt;
  }
  CursorState *State(uint32_t stmt) { return agent_.stmts.at(stmt).state; }
  size_t Count(AgentSlot slot) const { return agent_.script.Of(slot).size(); }

  Agent agent_;
  BareAgentConn conn_;
  const AgentOps *layer_ = nullptr;
};

// --- Statement classification ---------------------------------------------------------

// The first word decides; the call test reads the text as the select test
// cut it, so a blank between '?' and '=' hides the CALL.
TEST(Classify, FirstWordsOfSelectsAndCalls) {
  struct Case {
    const char *text;
    int select;      // scs_p_IsSelect
    int callAfter;   // scs_p_IsCall on what scs_p_IsSelect left
    int callAlone;   // scs_p_IsCall on a fresh copy
  };
  const Case cases[] = {
      {"select a from t", 1, 0, 0},
      {" \t\nSeLeCt\r\fa", 1, 0, 0},
      {"(select a from t)", 1, 0, 0},
      {"select(1)", 1, 0, 0},
      {"selected", 0, 0, 0},
      {"insert into t values (1)", 0, 0, 0},
      {"call p(1)", 0, 1, 1},
      {"CALL(p)", 0, 1, 0},  // only the select test cuts at the parenthesis
      {"{call p(?)}", 0, 1, 1},
      {"{CALL p}", 0, 1, 1},
      {"?=call p(?)", 0, 1, 1},
      {"? = call p(?)", 0, 0, 1},
      {"?= call p", 0, 0, 1},
      {"{ call p}", 0, 0, 1},
      {"calls", 0, 0, 0},
      {"", 0, 0, 0},
      {" \t ", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    EXPECT_EQ(scs_p_IsSelect(text.data()), c.select);
    EXPECT_EQ(scs_p_IsCall(text.data()), c.callAfter);
    std::string fresh = c.text;
    EXPECT_EQ(scs_p_IsCall(fresh.data()), c.callAlone);
  }
  EXPECT_EQ(scs_p_IsSelect(nullptr), 0);
  EXPECT_EQ(scs_p_IsCall(nullptr), 0);
}

// --- Batches ------------------------------------------------------------------------------

struct BatchCase {
  const char *name;
  const char *prepared;                // the statement's prepared text, or null
  std::vector<const char *> items;     // item texts; null for none
  std::vector<std::string> callColumns;  // what DRV_DescribeCols gives after a CALL
  std::vector<int> executeAnswers;     // DRV_Execute's answers in order (then 0)
  std::vector<int32_t> rowCounts;      // the row-count answers (INT32_MIN: the call fails)
  int describeError;                   // DRV_DescribeCols's answer
  int result;
  int16_t done;
  std::vector<int32_t> counts;
  size_t executes;
};

TEST_F(Combined, BatchesStopAtQueriesAndFailuresAndHandOutTheirCounts) {
  const BatchCase cases[] = {
      {"all run", nullptr, {"INSERT INTO T VALUES (1)", "UPDATE T SET A = 2", "DELETE FROM T"}, {}, {}, {1, 3, -5},
       0, 0, 3, {1, 3, 0}, 3},
      {"a SELECT second", nullptr, {"INSERT INTO T VALUES (1)", "  select a from t", "DELETE FROM T"}, {}, {}, {1},
       0, ERR_DDL_DML_ONLY, 1, {1, 0, 0}, 1},
      {"a count that cannot be read", nullptr, {"INSERT INTO T VALUES (1)", "DELETE FROM T"}, {}, {},
       {INT32_MIN, 4}, 0, 0, 2, {-2, 4}, 2},
      {"a failing item", nullptr, {"INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)", "DELETE FROM T"}, {},
       {0, ERR_GENERAL}, {7}, 0, ERR_GENERAL, 1, {7, 0, 0}, 2},
      {"CALLs with parameter pseudo-columns", nullptr, {"{call p(?)}", "?=call q"}, {"*IN1", "X"}, {}, {0, 0}, 0, 0,
       2, {0, 0}, 2},
      {"a CALL without columns", nullptr, {"call p"}, {}, {}, {0}, 0, 0, 1, {0}, 1},
      {"a CALL returning rows", nullptr, {"INSERT INTO T VALUES (1)", "{call p}", "DELETE FROM T"}, {"NAME"}, {},
       {2, 0}, 0, ERR_DDL_DML_ONLY, 1, {2, 0, 0}, 2},
      {"a CALL whose first column is only a star", nullptr, {"call p"}, {"*X"}, {}, {0}, 0, ERR_DDL_DML_ONLY, 0,
       {0}, 1},
      {"a CALL whose description fails", nullptr, {"call p"}, {"*I"}, {}, {0}, ERR_GENERAL, ERR_GENERAL, 0, {0}, 1},
      {"a blank between ? and = is no CALL", nullptr, {"? = call p"}, {"NAME"}, {}, {1}, 0, 0, 1, {1}, 1},
      {"the first item without text is the prepared statement", "select a from t", {nullptr, "DELETE FROM T"}, {},
       {}, {}, 0, ERR_DDL_DML_ONLY, 0, {0, 0}, 0},
      {"later items without text are not classified", "INSERT INTO T VALUES (1)", {nullptr, nullptr}, {}, {},
       {1, 1}, 0, 0, 2, {1, 1}, 2},
  };
  for (const BatchCase &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t stmt = Alloc();
    if (c.prepared != nullptr) {
      ASSERT_EQ(layer_->DRV_Prepare(stmt, c.prepared), 0);
    }
    agent_.script.calls.clear();
    agent_.slots.clear();
    agent_.executeAnswers.assign(c.executeAnswers.begin(), c.executeAnswers.end());
    agent_.rowCounts.assign(c.rowCounts.begin(), c.rowCounts.end());
    agent_.describeError = c.describeError;
    agent_.columns = c.callColumns;
    std::vector<AgentBatchItem> items;
    std::vector<RowBuffer *> rows;
    for (const char *text : c.items) {
      rows.push_back(ParamRow(int32_t(rows.size())));
      items.push_back(AgentBatchItem{const_cast<char *>(text), 0, nullptr, rows.back()});
    }
    int16_t done = -1;
    int32_t *counts = nullptr;
    const int rc = layer_->DRV_ExecBatch(stmt, uint16_t(items.size()), items.data(), &done, &counts);
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(done, c.done);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(std::vector<int32_t>(counts, counts + items.size()), c.counts);
    heap_Free(counts);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute), c.executes);
    // The rows of the items that ran went to the agent; the rest are ours.
    EXPECT_EQ(Count(AGENT_SLOT_DRV_SetParamData), c.executes);
    for (size_t i = c.executes; i < rows.size(); ++i) FreeRows(rows[i]);
    if (rc == ERR_DDL_DML_ONLY) {
      EXPECT_EQ(Messages(JDBC_StmtErrorList(stmt)),
                std::vector<std::string>{"S1000 Only DDL and DML command can be executed"});
    }
  }
}

TEST_F(Combined, BatchOnAStatementThatIsNotLiveAnswers21) {
  int16_t done = -1;
  int32_t *counts = nullptr;
  AgentBatchItem item{const_cast<char *>("DELETE FROM T"), 0, nullptr, nullptr};
  EXPECT_EQ(layer_->DRV_ExecBatch(0x7777, 1, &item, &done, &counts), ERR_BAD_ARGUMENT);
  EXPECT_EQ(counts, nullptr);
  EXPECT_EQ(done, -1);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute), 0u);
}

TEST_F(Combined, BatchWithoutMemoryForItsCountsRunsNothing) {
  const uint32_t stmt = Alloc();
  AgentBatchItem item{const_cast<char *>("DELETE FROM T"), 0, nullptr, nullptr};
  int16_t done = -1;
  int32_t *counts = nullptr;
  heap_FailAt(1);
  EXPECT_EQ(layer_->DRV_ExecBatch(stmt, 1, &item, &done, &counts), ERR_NO_MEMORY);
  EXPECT_EQ(counts, nullptr);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute), 0u);
}

// --- Allocate and prepare -----------------------------------------------------------------

TEST_F(Combined, AllocPrepareSetsTheCursorAndPrepares) {
  uint32_t stmt = 0;
  ASSERT_EQ(layer_->DRV_AllocPrepare(conn_.handle(), "INSERT INTO T VALUES (1)", CS_LOCK, CS_STATIC, &stmt), 0);
  ASSERT_NE(stmt, 0u);
  std::vector<uint32_t> codes;
  for (const StmtCall &c : agent_.script.Of(AGENT_SLOT_DRV_SetOption, stmt)) codes.push_back(c.number);
  EXPECT_EQ(codes, (std::vector<uint32_t>{AGENT_STMT_CURSOR_TYPE, AGENT_STMT_CONCURRENCY}));
  ASSERT_EQ(agent_.script.Of(AGENT_SLOT_DRV_Prepare, stmt).size(), 1u);
  EXPECT_EQ(agent_.script.Of(AGENT_SLOT_DRV_Prepare, stmt)[0].text, "INSERT INTO T VALUES (1)");
  EXPECT_EQ(Count(AGENT_SLOT_DRV_FreeStmt), 0u);

  // A forward-only cursor sets no option; without a text nothing is prepared.
  agent_.script.calls.clear();
  uint32_t bare = 0;
  ASSERT_EQ(layer_->DRV_AllocPrepare(conn_.handle(), nullptr, CS_LOCK, CS_FORWARD_ONLY, &bare), 0);
  ASSERT_NE(bare, 0u);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_SetOption), 0u);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Prepare), 0u);
}

// Every failure frees the new statement and hands out none; only a prepare
// failure keeps its messages, on the connection, in place of what was there.
TEST_F(Combined, AllocPrepareFailuresLeaveNoStatement) {
  struct Case {
    const char *name;
    std::vector<int> optionAnswers;
    int failPrepare;
    int result;
    size_t options;
  };
  const Case cases[] = {
      {"dynamic cursors not allowed", {ERR_OPTION_CHANGED}, 0, ERR_OPTION_CHANGED, 1},
      {"concurrency settled otherwise", {0, ERR_OPTION_CHANGED}, 0, ERR_OPTION_CHANGED, 2},
      {"concurrency refused", {0, ERR_NOT_CAPABLE}, 0, ERR_NOT_CAPABLE, 2},
      {"prepare fails", {}, ERR_GENERAL, ERR_GENERAL, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    agent_.script.calls.clear();
    JDBC_PostErrorText(&conn_.record()->errors, "an earlier message", ERR_GENERAL);
    agent_.setOptionAnswers.assign(c.optionAnswers.begin(), c.optionAnswers.end());
    agent_.failPrepare = c.failPrepare;
    const size_t before = agent_.stmts.size();
    uint32_t stmt = 0xBAD;
    EXPECT_EQ(layer_->DRV_AllocPrepare(conn_.handle(), "SELECT A FROMM T", CS_LOCK, CS_DYNAMIC, &stmt), c.result);
    EXPECT_EQ(stmt, 0u);
    EXPECT_EQ(agent_.stmts.size(), before);  // freed again
    EXPECT_EQ(Count(AGENT_SLOT_DRV_FreeStmt), 1u);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_SetOption), c.options);
    const std::vector<std::string> onConn = Messages(&conn_.record()->errors);
    if (c.failPrepare != 0) {
      EXPECT_EQ(onConn, std::vector<std::string>{"S1000 unexpected token: FROMM"});
    } else {
      EXPECT_EQ(onConn, std::vector<std::string>{"S1000 an earlier message"});
      EXPECT_EQ(Count(AGENT_SLOT_DRV_Prepare), 0u);
    }
    JDBC_ClearErrors(&conn_.record()->errors);
  }
}

// --- Execute and describe -------------------------------------------------------------------

struct Described {
  int32_t rowsetSize = 0;
  uint16_t colCount = 0, paramCount = 0;
  ColDesc *cols = nullptr, *params = nullptr;
  int32_t rowCount = -99;
  int16_t attrCount = 0;
  ColAttrValue *attrs = nullptr;
  Described() = default;
  Described(const Described &) = delete;
  Described &operator=(const Described &) = delete;
  ~Described() {
    ColDescs_Free(cols, colCount);
    heap_Free(params);  // the parameters' texts stay the agent's
    heap_Free(attrs);
  }
};

// A rowset size the agent lowers is read back and the call goes on; a
// negative row count reads 0.
TEST_F(Combined, ExecDescribeReadsBackASettledRowsetSize) {
  const uint32_t stmt = Alloc();
  State(stmt)->cursorType = CS_STATIC;
  agent_.settleRowsetAt = 100;
  agent_.rowCounts = {-1};
  Described d;
  d.rowsetSize = 150;
  AgentParamType type{4, 4, 10, 0, 1};
  EXPECT_EQ(layer_->DRV_ExecDescribe(stmt, "INSERT INTO T VALUES (?)", ParamRow(5), 1, &type, &d.rowsetSize,
                                     &d.colCount, &d.cols, &d.paramCount, &d.params, &d.rowCount),
            0);
  EXPECT_EQ(d.rowsetSize, 100);
  EXPECT_EQ(d.colCount, 2);
  ASSERT_NE(d.cols, nullptr);
  EXPECT_STREQ(d.cols[0].name, "A");
  EXPECT_EQ(d.paramCount, 1);
  EXPECT_EQ(d.rowCount, 0);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Prepare), 1u);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_SetParamData), 1u);
  ASSERT_EQ(agent_.script.Of(AGENT_SLOT_DRV_SetParamTypes).size(), 1u);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute), 1u);
  EXPECT_EQ(agent_.slots, (std::vector<int32_t>{AGENT_SLOT_DRV_DescribeCols, AGENT_SLOT_DRV_DescribeParams}));
}

// A procedure call whose execute leaves output parameters
// (ERR_OUTPUT_PARAMETERS) is still described, and the call answers
// ERR_OUTPUT_PARAMETERS; DRV_ExecDescribe2 describes with attributes.
TEST_F(Combined, ExecDescribeOfACallWithOutputParameters) {
  for (const bool withAttrs : {false, true}) {
    SCOPED_TRACE(withAttrs ? "DRV_ExecDescribe2" : "DRV_ExecDescribe");
    const uint32_t stmt = Alloc();
    agent_.slots.clear();
    agent_.executeAnswers = {ERR_OUTPUT_PARAMETERS};
    agent_.rowCounts = {3};
    Described d;
    d.rowsetSize = 1;
    const int rc = withAttrs
                       ? layer_->DRV_ExecDescribe2(stmt, "{call p(?)}", nullptr, 0, nullptr, &d.rowsetSize, &d.colCount,
                                                   &d.cols, &d.paramCount, &d.params, &d.rowCount, &d.attrCount,
                                                   &d.attrs)
                       : layer_->DRV_ExecDescribe(stmt, "{call p(?)}", nullptr, 0, nullptr, &d.rowsetSize,
                                                  &d.colCount, &d.cols, &d.paramCount, &d.params, &d.rowCount);
    EXPECT_EQ(rc, ERR_OUTPUT_PARAMETERS);
    EXPECT_EQ(d.colCount, 2);
    EXPECT_EQ(d.paramCount, 1);
    EXPECT_EQ(d.rowCount, 3);
    EXPECT_EQ(d.attrCount, withAttrs ? 1 : 0);
    const int32_t describe = withAttrs ? AGENT_SLOT_DRV_ColAttributes : AGENT_SLOT_DRV_DescribeCols;
    EXPECT_EQ(agent_.slots, (std::vector<int32_t>{describe, AGENT_SLOT_DRV_DescribeParams}));
  }
}

// The first failing step ends the call: nothing after it runs, and
// parameter rows the agent never got are freed (LSan checks).
TEST_F(Combined, ExecDescribeStopsAtTheFirstFailure) {
  struct Case {
    const char *name;
    int optionAnswer;   // the rowset size's answer
    int failPrepare;
    int executeAnswer;
    int result;
    size_t prepares, executes;
  };
  const Case cases[] = {
      {"rowset size refused", ERR_NOT_CAPABLE, 0, 0, ERR_NOT_CAPABLE, 0, 0},
      {"prepare fails", 0, ERR_GENERAL, 0, ERR_GENERAL, 1, 0},
      {"execute fails", 0, 0, ERR_FUNCTION_SEQUENCE, ERR_FUNCTION_SEQUENCE, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t stmt = Alloc();
    State(stmt)->cursorType = CS_STATIC;
    agent_.script.calls.clear();
    agent_.slots.clear();
    agent_.setOptionAnswers = {c.optionAnswer};
    agent_.failPrepare = c.failPrepare;
    agent_.executeAnswers = {c.executeAnswer};
    Described d;
    d.rowsetSize = 10;
    EXPECT_EQ(layer_->DRV_ExecDescribe(stmt, "DELETE FROM T WHERE A = ?", ParamRow(1), 0, nullptr, &d.rowsetSize,
                                       &d.colCount, &d.cols, &d.paramCount, &d.params, &d.rowCount),
              c.result);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_Prepare), c.prepares);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute), c.executes);
    EXPECT_TRUE(agent_.slots.empty());
    EXPECT_EQ(d.rowCount, -99);
    agent_.setOptionAnswers.clear();
    agent_.executeAnswers.clear();
  }
}

// --- Describe by a zero-row fetch -----------------------------------------------------------

TEST_F(Combined, DescribeFetchGivesStorageTypesAndElementLengths) {
  const uint32_t stmt = Alloc();
  agent_.fetchColumns = std::vector<FetchColumn>{
      {BT_CSTR, 13, {}},  {BT_I32, 4, {}},       {BT_FIXWCHAR, 20, {}}, {BT_WSTR, 22, {}},
      {BT_VWCHAR4, 24, {}}, {BT_LONGWCHAR, 16, {}}, {BT_VBIN4, 12, {}},
  };
  RowBuffer scratch{};
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  ASSERT_EQ(layer_->DRV_DescribeFetch(stmt, &count, &descs, &scratch), 0);
  ASSERT_EQ(count, 7);
  ASSERT_NE(descs, nullptr);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (uint16_t c = 0; c < count; ++c) got.emplace_back(descs[c].bufferType, descs[c].bufferLength);
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{
                     {BT_CSTR, 13}, {BT_I32, 4}, {BT_FIXWCHAR, 10}, {BT_WSTR, 11}, {BT_VWCHAR4, 10},
                     {BT_LONGWCHAR, 16}, {BT_VBIN4, 12}}));
  ColDescs_Free(descs, count);
  RB_Destroy(&scratch);

  // The agent's zero-row fetch of a query brings no columns: count 0 and no
  // descriptions.
  agent_.fetchColumns = std::vector<FetchColumn>{};
  count = 99;
  ColDesc stale{};
  descs = &stale;
  ASSERT_EQ(layer_->DRV_DescribeFetch(stmt, &count, &descs, &scratch), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(descs, nullptr);

  // No memory for the descriptions: 16.
  agent_.fetchColumns = std::vector<FetchColumn>{{BT_CSTR, 13, {}}};
  heap_FailAt(2);  // the fetch's column array goes first
  EXPECT_EQ(layer_->DRV_DescribeFetch(stmt, &count, &descs, &scratch), ERR_NO_MEMORY);
  EXPECT_EQ(heap_FailPending(), 0);
  EXPECT_EQ(descs, nullptr);
  RB_Destroy(&scratch);

  EXPECT_EQ(layer_->DRV_DescribeFetch(0x7777, &count, &descs, &scratch), ERR_BAD_ARGUMENT);
  EXPECT_EQ(layer_->DRV_DescribeFetch(stmt, &count, &descs, nullptr), ERR_BAD_ARGUMENT);
}

// --- Long values ------------------------------------------------------------------------------

std::string Narrow(size_t bytes, char seed) {
  std::string v(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) v[i] = char(seed + i % 61);
  return v;
}
// The bytes of a UTF-16 text of chars units.
std::string Wide(size_t chars) {
  std::string v(2 * chars, '\0');
  for (size_t i = 0; i < chars; ++i) {
    const auto unit = uint16_t(0x0400 + i % 997);
    std::memcpy(&v[2 * i], &unit, 2);
  }
  return v;
}
std::string Int(int32_t value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

// Exactly the values above 60000 bytes are set aside: a wide value's length
// counts characters, two bytes each.
TEST(LongValues, ValuesAboveTheThresholdInBytesAreSetAside) {
  struct Case {
    uint32_t tag;
    size_t units;  // of the value: bytes, or characters for tag 26
    bool aside;
  };
  const Case cases[] = {
      {BT_LONGCHAR, 60000, false}, {BT_LONGCHAR, 60001, true},  {BT_LONGBIN, 60000, false},
      {BT_LONGBIN, 60001, true},   {BT_LONGWCHAR, 30000, false}, {BT_LONGWCHAR, 30001, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + ": " + std::to_string(c.units));
    const std::string value = c.tag == BT_LONGWCHAR ? Wide(c.units) : Narrow(c.units, 'a');
    RowBuffer rows{};
    ASSERT_EQ(FillRows({{BT_I32, 4, {Int(1), Int(2)}}, {c.tag, 16, {value, std::nullopt}}}, 0, 2, &rows), 0);
    const LongCell before = CB_GetLong(&rows.cols[1], 0);
    RowBuffer aside{};
    ASSERT_EQ(scs_p_SetLongValuesAside(&rows, &aside), 0);
    ASSERT_EQ(aside.colCount, 2);
    ASSERT_EQ(aside.rowCount, 2);
    // The other column: indicators only, all NULL, no width.
    EXPECT_EQ(aside.cols[0].tag, uint32_t(BT_I32));
    EXPECT_EQ(aside.cols[0].width, 0u);
    EXPECT_EQ(aside.cols[0].ind[0], kRbIndNull);
    EXPECT_EQ(aside.cols[0].ind[1], kRbIndNull);
    EXPECT_EQ(aside.cols[1].tag, c.tag);
    EXPECT_EQ(aside.cols[1].width, 16u);
    EXPECT_EQ(rows.cols[1].ind[1], kRbIndNull);  // a NULL stays where it is
    EXPECT_EQ(aside.cols[1].ind[1], kRbIndNull);
    if (c.aside) {
      EXPECT_EQ(rows.cols[1].ind[0], kRbIndLongAside);
      EXPECT_EQ(CB_GetLong(&rows.cols[1], 0).ptr, nullptr);
      EXPECT_EQ(CB_GetLong(&rows.cols[1], 0).len, 0);
      EXPECT_EQ(aside.cols[1].ind[0], kRbIndValue);
      EXPECT_EQ(CB_GetLong(&aside.cols[1], 0).ptr, before.ptr);  // moved, not copied
      EXPECT_EQ(CB_GetLong(&aside.cols[1], 0).len, before.len);
    } else {
      EXPECT_EQ(rows.cols[1].ind[0], kRbIndValue);
      EXPECT_EQ(CB_GetLong(&rows.cols[1], 0).ptr, before.ptr);
      EXPECT_EQ(aside.cols[1].ind[0], kRbIndNull);
    }
    RB_Destroy(&aside);
    RB_Destroy(&rows);
  }

  // Without rows or long columns there is nothing to do.
  RowBuffer rows{};
  ASSERT_EQ(FillRows({{BT_CSTR, 8, {"x"}}}, 0, 1, &rows), 0);
  RowBuffer aside{};
  EXPECT_EQ(scs_p_SetLongValuesAside(&rows, &aside), 0);
  EXPECT_EQ(aside.colCount, 0);
  RB_Destroy(&rows);
}

// Whichever allocation fails, the long-value buffer ends empty with 16 and
// the rowset keeps every value.
TEST(LongValues, NoMemoryEmptiesTheBufferAndMovesNothing) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    RowBuffer rows{};
    ASSERT_EQ(FillRows({{BT_I32, 4, {Int(1)}}, {BT_LONGCHAR, 16, {Narrow(60001, 'a')}}}, 0, 1, &rows), 0);
    RowBuffer aside{};
    heap_FailAt(n);
    const int rc = scs_p_SetLongValuesAside(&rows, &aside);
    const bool failed = heap_FailPending() == 0;
    heap_FailAt(0);
    if (!failed) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(rows.cols[1].ind[0], kRbIndLongAside);
      EXPECT_GT(n, 2);
      RB_Destroy(&aside);
      RB_Destroy(&rows);
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY);
    EXPECT_EQ(aside.colCount, 0);
    EXPECT_EQ(aside.cols, nullptr);
    EXPECT_EQ(rows.cols[1].ind[0], kRbIndValue);
    EXPECT_EQ(CB_GetLong(&rows.cols[1], 0).len, 60001);
    RB_Destroy(&rows);
  }
}

// A rowset fetch that reads forward on a scrollable cursor (a keyset-driven
// cursor over an aggregate): the rows come from the agent's fetch.
void ForwardScrollable(CursorState *state, int32_t rowsetSize) {
  state->cursorType = CS_KEYSET_DRIVEN;
  state->analysisFlagsCopy = AF_SET_FUNCTION;
  state->flags |= CSF_BY_CURSOR_LAYER;
  state->rowsetSize = rowsetSize;
}

// Reads the value at column, row in pieces of max (characters for a wide
// value) until the call after the last piece; the remaining counts before
// each piece go to *remaining.
std::string ReadPieces(const AgentOps *layer, uint32_t stmt, int32_t column, int32_t row, uint32_t max,
                       std::vector<int32_t> *remaining, int32_t *type) {
  std::string whole;
  for (int guard = 0; guard < 100; ++guard) {
    void *data = nullptr;
    int32_t length = -1, left = -9;
    EXPECT_EQ(layer->DRV_GetLongData(stmt, column, row, max, &data, &length, type, &left), 0);
    remaining->push_back(left);
    if (data == nullptr) {
      EXPECT_EQ(length, 0);
      break;
    }
    whole.append(static_cast<const char *>(data), size_t(length));
    heap_Free(data);
  }
  return whole;
}

// A wide value of 70,000 characters set aside by the long-value fetch comes
// back whole, in pieces of at most twice the maximum bytes.
TEST_F(Combined, AWideValueSetAsideComesBackWholeInPieces) {
  const uint32_t stmt = Alloc();
  ForwardScrollable(State(stmt), 2);
  const std::string wide = Wide(70000);
  agent_.fetchColumns =
      std::vector<FetchColumn>{{BT_I32, 4, {Int(1), Int(2)}}, {BT_LONGWCHAR, 16, {wide, Wide(3)}}};
  RowsetStatusTable *rowset = nullptr;
  int32_t fetched = 0, rowCount = 0;
  ASSERT_EQ(layer_->DRV_ScrollFetchLong(stmt, &rowset, 0, &fetched, &rowCount, FETCH_NEXT), 0);
  ASSERT_NE(rowset, nullptr);
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(rowset->rows->cols[1].ind[0], kRbIndLongAside);
  EXPECT_EQ(rowset->rows->cols[1].ind[1], kRbIndValue);  // 3 characters stay

  std::vector<int32_t> remaining;
  int32_t type = 0;
  EXPECT_EQ(ReadPieces(layer_, stmt, 2, 1, 30000, &remaining, &type), wide);
  EXPECT_EQ(remaining, (std::vector<int32_t>{140000, 80000, 20000, 0}));
  EXPECT_EQ(type, 24);

  // The short value was not set aside.
  void *data = nullptr;
  int32_t length = 0, left = 0;
  EXPECT_EQ(layer_->DRV_GetLongData(stmt, 2, 2, 10, &data, &length, &type, &left), ERR_NO_DATA);
  RS_Free(&rowset);

  // Execute and describe drops the values set aside before it executes
  // (the execute then refuses: nothing was prepared).
  Described d;
  d.rowsetSize = 2;
  ASSERT_EQ(layer_->DRV_ExecDescribe(stmt, nullptr, nullptr, 0, nullptr, &d.rowsetSize, &d.colCount, &d.cols,
                                     &d.paramCount, &d.params, &d.rowCount),
            ERR_FUNCTION_SEQUENCE);
  EXPECT_EQ(State(stmt)->longValues->colCount, 0);
  EXPECT_EQ(layer_->DRV_GetLongData(stmt, 2, 1, 10, &data, &length, &type, &left), ERR_NO_DATA);
}

// The pieces of values set aside, call by call: the bytes remaining before
// each piece, a new column or row starting at the value's first byte, 82
// where nothing is set aside and 21 outside the rowset.
TEST_F(Combined, LongDataPiecesCallByCall) {
  const uint32_t stmt = Alloc();
  CursorState *state = State(stmt);
  state->cursorType = CS_STATIC;
  const std::string text = Narrow(65000, 'a'), binary = Narrow(60001, 'A'), wide = Wide(30001);
  RowBuffer rows{};
  ASSERT_EQ(FillRows({{BT_I32, 4, {Int(1), Int(2)}},
                      {BT_LONGCHAR, 16, {text, std::string("short")}},
                      {BT_LONGBIN, 16, {std::nullopt, binary}},
                      {BT_LONGWCHAR, 16, {wide, std::nullopt}}},
                     0, 2, &rows),
            0);
  ASSERT_EQ(scs_p_SetLongValuesAside(&rows, state->longValues), 0);

  struct Call {
    int32_t column, row;
    uint32_t max;
    int result;
    int32_t remaining;  // before the piece
    int32_t length;     // of the piece
    int32_t type;
    int32_t offset;     // where in the value the piece starts
  };
  const Call calls[] = {
      {2, 1, 30000, 0, 65000, 30000, 1, 0},
      {2, 1, 30000, 0, 35000, 30000, 1, 30000},
      {3, 2, 60000, 0, 60001, 60000, 14, 0},
      {2, 1, 30000, 0, 65000, 30000, 1, 0},  // back to an earlier cell: from its start
      {2, 1, 40000, 0, 35000, 35000, 1, 30000},
      {2, 1, 40000, 0, 0, 0, 0, 0},  // after the last piece: no data
      {2, 1, 40000, 0, 0, 0, 0, 0},
      {4, 1, 7, 0, 60002, 14, 24, 0},  // wide: 2 x 7 bytes
      {4, 1, 7, 0, 59988, 14, 24, 14},
      {4, 1, 0, 0, 59974, 0, 24, 28},  // a maximum of 0: an empty piece
      {2, 2, 10, ERR_NO_DATA, -4, 0, 0, 0},  // a short value stays in the rowset
      {3, 1, 10, ERR_NO_DATA, -4, 0, 0, 0},  // NULL
      {1, 1, 10, ERR_NO_DATA, -4, 0, 0, 0},  // not a long column
      {0, 1, 10, ERR_BAD_ARGUMENT, -4, 0, 0, 0},
      {5, 1, 10, ERR_BAD_ARGUMENT, -4, 0, 0, 0},
      {2, 0, 10, ERR_BAD_ARGUMENT, -4, 0, 0, 0},
      {2, 3, 10, ERR_BAD_ARGUMENT, -4, 0, 0, 0},
  };
  const std::string *values[] = {nullptr, nullptr, &text, &binary, &wide};
  int step = 0;
  for (const Call &c : calls) {
    SCOPED_TRACE("call " + std::to_string(++step));
    void *data = reinterpret_cast<void *>(1);
    int32_t length = -1, type = 0, remaining = -9;
    EXPECT_EQ(layer_->DRV_GetLongData(stmt, c.column, c.row, c.max, &data, &length, &type, &remaining), c.result);
    EXPECT_EQ(remaining, c.remaining);
    EXPECT_EQ(length, c.length);
    if (c.result != 0 || c.remaining == 0) {
      EXPECT_EQ(data, nullptr);
      continue;
    }
    EXPECT_EQ(type, c.type);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size_t(length)),
              values[c.column]->substr(size_t(c.offset), size_t(c.length)));
    heap_Free(data);
  }
  RB_Destroy(&rows);

  // No values set aside at all: 82.
  RB_Destroy(state->longValues);
  void *data = nullptr;
  int32_t length = 0, type = 0, remaining = 0;
  EXPECT_EQ(layer_->DRV_GetLongData(stmt, 1, 1, 10, &data, &length, &type, &remaining), ERR_NO_DATA);
  EXPECT_EQ(remaining, -4);
}

// A forward-only cursor sets nothing aside and asks the layer below, whose
// DRV_GetData every layer leaves empty: ERR_NOT_CAPABLE, never a call
// through it.
TEST_F(Combined, LongDataOnAForwardOnlyCursorAsksTheLayerBelow) {
  const uint32_t stmt = Alloc();
  void *data = nullptr;
  int32_t length = 7, type = 7, remaining = 7;
  EXPECT_EQ(layer_->DRV_GetLongData(stmt, 1, 1, 10, &data, &length, &type, &remaining), ERR_NOT_CAPABLE);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(remaining, 7);

  static int s_asked = 0;
  g_ops.DRV_GetData = [](uint32_t, int32_t column, int32_t row, uint32_t max, void **, int32_t *, int32_t *,
                         int32_t *outRemaining) {
    s_asked = column * 100 + row * 10 + int(max);
    *outRemaining = 5;
    return static_cast<int>(ERR_NO_DATA);
  };
  EXPECT_EQ(layer_->DRV_GetLongData(stmt, 3, 2, 1, &data, &length, &type, &remaining), ERR_NO_DATA);
  EXPECT_EQ(s_asked, 321);
  EXPECT_EQ(remaining, 5);
}

}  // namespace
