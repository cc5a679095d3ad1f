/*
 * Lets cursor code run against scripted statements, with the row counts, failures and fetch sizes
 * a test asks for. The set-up fills a slot table from the script, keeps a copy of it and puts
 * wrappers over three slots; these read the test's settings through one file-wide pointer and pass
 * the other calls on to the copy. One fixture can therefore be live at a time, and the wrapped
 * slots work only between set-up and teardown. The key helpers build row buffers whose memory
 * passes to the keyset.
 */
#include "tests/unit/values_testing.h"

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "scrs/dsc/dsc.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/ss.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

ValuesTest *current = nullptr;
AgentOps scripted{};  // the scripted slots the wrappers call

int GetInfoSlot(uint32_t stmt, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength) {
  StmtCall call{AGENT_SLOT_DRV_GetInfo, stmt};
  call.number = code;
  ScriptedStatements::current()->calls.push_back(call);
  // Any other request is refused after it was recorded, and the queue of counts stays as it was.
  if (code != AGENT_STMT_ROW_COUNT || buffer == nullptr || bufferLength < 4) return ERR_BAD_OPTION;
  int32_t count = 1;
  if (!current->rowCounts.empty()) {
    count = current->rowCounts.front();
    current->rowCounts.pop_front();
  }
  std::memcpy(buffer, &count, sizeof count);
  if (outLength != nullptr) *outLength = 4;
  return ERR_NONE;
}

int ExecuteSlot(uint32_t stmt) {
  // With failExecuteAt 2 the first call lowers it to 1 and goes through, the second reaches 0 and
  // fails; at 0 the countdown is off, so later calls go through again.
  if (current->failExecuteAt > 0 && --current->failExecuteAt == 0) {
    // The failing call bypasses the scripted slot, so it is recorded here.
    ScriptedStatements::current()->calls.push_back(StmtCall{AGENT_SLOT_DRV_Execute, stmt});
    return current->failExecute;
  }
  return scripted.DRV_Execute(stmt);
}

int FetchSlot(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) {
  if (current->failFetchAt > 0 && --current->failFetchAt == 0) return current->failFetch;
  return scripted.DRV_Fetch(stmt, current->oneRowPerFetch && maxRows > 1 ? 1 : maxRows, rows);
}

// The caller owns the buffer and its contents. Each inner vector needs at least `columns` strings,
// and each string must fit the cell width of 12, since it is copied by its own length.
RowBuffer *TextRows(uint16_t columns, const std::vector<std::vector<std::string>> &values) {
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rows, columns), 0);
  rows->colCount = columns;
  for (uint16_t c = 0; c < columns; ++c) {
    rows->cols[c].tag = BT_CSTR;
    rows->cols[c].width = 12;
  }
  EXPECT_EQ(RB_AllocRows(rows, int32_t(values.size())), 0);
  for (size_t r = 0; r < values.size(); ++r) {
    for (uint16_t c = 0; c < columns; ++c) {
      std::memcpy(CB_Cell(&rows->cols[c], r), values[r][c].data(), values[r][c].size());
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

}  // namespace

ValuesTest *CurrentValuesTest() { return current; }

void ValuesTest::SetUp() {
  current = this;
  script.Fill(&ops);
  // The copy must be taken before the wrappers go in; otherwise they would call themselves without
  // end.
  scripted = ops;
  ops.DRV_GetInfo = &GetInfoSlot;
  ops.DRV_Execute = &ExecuteSlot;
  ops.DRV_Fetch = &FetchSlot;
  holder.table = &ops;
  CursorState &st = f.state;
  st.holder = &holder;
  st.agentStmt = kStmt;
  st.aux1Stmt = kAux1;
  st.aux2Stmt = kAux2;
  st.maxParams = 255;
  st.rowsetSize = 3;
  st.keysetSize = 0;
  st.rowCount = -1;
  st.compareMode = 1;
  st.cursorType = CS_KEYSET_DRIVEN;
  st.concurrency = CS_VALUES;
  f.keyset.keyRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  DSC_Init(&f.keyset.cache);
  DSC_Init(&st.valuesCache);
}

void ValuesTest::TearDown() {
  CursorState &st = f.state;
  KS_Reset(&f.keyset);
  heap_Free(f.keyset.keyRows);
  f.keyset.keyRows = nullptr;
  FreeRows(&st.valuesRows);
  DSC_Close(&st.valuesCache);
  FreeRows(&st.paramCopy);
  heap_Free(st.userParamTypes);
  st.userParamTypes = nullptr;
  SS_Destroy(&st.staticResult);
  RS_Free(&st.rowset);
  current = nullptr;
}

std::vector<std::string> ValuesTest::Prepared(uint32_t stmt) const { return Squeeze(script.PreparedTexts(stmt)); }

std::vector<std::string> ValuesTest::Params(uint32_t stmt) const { return script.ParamRows(stmt); }

void ValuesTest::SetKeys(const std::vector<std::string> &keys) {
  std::vector<std::vector<std::string>> values;
  for (const std::string &k : keys) values.push_back({k});
  RowBuffer *rows = TextRows(1, values);
  // The old contents are released, then the new struct is copied over them. Only the emptied shell
  // is freed afterwards, because its column memory now belongs to keyRows.
  RB_Destroy(f.keyset.keyRows);
  *f.keyset.keyRows = *rows;
  heap_Free(rows);
  f.keyset.windowStart = 0;
}

void ValuesTest::SetKeyPairs(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::vector<std::vector<std::string>> values;
  for (const auto &k : keys) values.push_back({k.first, k.second});
  RowBuffer *rows = TextRows(2, values);
  RB_Destroy(f.keyset.keyRows);
  *f.keyset.keyRows = *rows;
  heap_Free(rows);
  f.keyset.windowStart = 0;
}

void ValuesTest::SetStatuses(const std::vector<int16_t> &statuses) {
  heap_Free(f.keyset.statuses);
  // One spare element keeps the allocation non-empty for an empty list.
  f.keyset.statuses = static_cast<int16_t *>(heap_Calloc(statuses.size() + 1, sizeof(int16_t)));
  for (size_t i = 0; i < statuses.size(); ++i) f.keyset.statuses[i] = statuses[i];
  f.keyset.statusCount = int32_t(statuses.size());
}

void ValuesTest::FillKeyCache(int32_t n) {
  KS_Reset(&f.keyset);
  script.Batch(Numbered(n));
  // This runs through the unwrapped copy and leaves failExecuteAt alone, while DSC_Fill below goes
  // through the holder's table, where failFetchAt and oneRowPerFetch apply. A failed ASSERT ends
  // only this helper, not the calling test.
  ASSERT_EQ(scripted.DRV_Execute(0xF0), ERR_NONE);
  int32_t count = 0;
  ASSERT_EQ(DSC_Fill(&f.keyset.cache, &holder, 0xF0, f.keyset.keyRows, &count), ERR_NONE);
  ASSERT_EQ(count, n);
  if (f.keyset.cache.state == DSC_SPILLED) f.keyset.windowStart = -1;
  SetStatuses(std::vector<int16_t>(size_t(n), 0));
  // Tests then count only the calls they cause themselves.
  script.calls.clear();
}

ScriptedBatch ValuesTest::Numbered(int32_t n, const std::string &prefix) {
  ScriptedBatch batch;
  for (int32_t i = 1; i <= n; ++i) batch.push_back({prefix + std::to_string(i)});
  return batch;
}

std::string ValuesTest::Squeezed(const char *text) { return Squeeze(text != nullptr ? text : "(null)"); }

std::string ValuesTest::ValuesRow(int32_t r) const { return RowCells(f.state.valuesRows, r); }
