// Scripted statements (see scripted_stmts.h).
#include "tests/support/scripted_stmts.h"

#include <algorithm>
#include <cstring>

#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

// Logs each statement call made through an AgentOps table and plays back queued results as text
// columns. The slot functions share one live object through current_. Execute moves a queued batch
// into the statement's Pending entry, Fetch hands it out in pieces, and CloseCursor empties it.
// The query methods at the end read the log back, with parameter rows turned into short strings
// that a test can compare.
ScriptedStatements *ScriptedStatements::current_ = nullptr;

namespace {

ScriptedStatements &S() { return *ScriptedStatements::current(); }

void FreeRows(RowBuffer *rows) {
  if (rows == nullptr) return;
  RB_Destroy(rows);
  heap_Free(rows);
}

int AllocStmtSlot(uint32_t conn, uint32_t *outStmt) {
  S().calls.push_back(StmtCall{AGENT_SLOT_DRV_AllocStmt, conn});
  if (outStmt == nullptr) return ERR_GENERAL;
  *outStmt = S().nextStmt_++;
  return 0;
}

int FreeStmtSlot(uint32_t stmt) {
  S().calls.push_back(StmtCall{AGENT_SLOT_DRV_FreeStmt, stmt});
  return 0;
}

int SetOptionSlot(uint32_t handle, uint32_t code, void *value) {
  StmtCall call{AGENT_SLOT_DRV_SetOption, handle};
  call.number = code;
  // The value is read only for codes known to be integers, since for others the pointer may refer
  // to something else.
  if (value != nullptr && agent_CodeKind(code) == AGK_INT) call.value = *static_cast<const int32_t *>(value);
  S().calls.push_back(call);
  return 0;
}

int PrepareSlot(uint32_t stmt, const char *sql) {
  StmtCall call{AGENT_SLOT_DRV_Prepare, stmt};
  call.text = sql != nullptr ? sql : "(null)";
  S().calls.push_back(call);
  const int rc = S().failPrepare_;
  // The failure is used up by one Prepare, so the next one succeeds unless it is set again.
  S().failPrepare_ = 0;
  return rc;
}

int SetParamDataSlot(uint32_t stmt, RowBuffer *params) {
  StmtCall call{AGENT_SLOT_DRV_SetParamData, stmt};
  RowBuffer *copy = nullptr;
  // The log needs its own copy because the original is freed on the next line. If copying fails,
  // the call is logged without rows and Params gives an empty string for it.
  if (params != nullptr && RB_Copy(&copy, params) == 0) call.params.reset(copy, FreeRows);
  FreeRows(params);  // taken over, as the agent does
  S().calls.push_back(call);
  return 0;
}

int SetParamTypesSlot(uint32_t stmt, uint16_t count, const AgentParamType *types) {
  StmtCall call{AGENT_SLOT_DRV_SetParamTypes, stmt};
  for (uint16_t i = 0; types != nullptr && i < count; ++i) call.types.push_back(types[i]);
  S().calls.push_back(call);
  return 0;
}

// A batch queued for this very statement goes first, otherwise the oldest shared one is taken.
// Each batch is used once. With none left, the entry still exists but is empty, so Fetch reports
// the end rather than a sequence error.
int ExecuteSlot(uint32_t stmt) {
  ScriptedStatements &s = S();
  s.calls.push_back(StmtCall{AGENT_SLOT_DRV_Execute, stmt});
  ScriptedStatements::Pending *p = s.PendingOf(stmt, true);
  p->next = 0;
  p->rows.clear();
  // Takes the first match, so several batches for one statement are played in the order they stand
  // in own_.
  const auto own = std::find_if(s.own_.begin(), s.own_.end(), [stmt](const auto &b) { return b.first == stmt; });
  if (own != s.own_.end()) {
    p->rows = std::move(own->second);
    s.own_.erase(own);
  } else if (!s.batches_.empty()) {
    p->rows = std::move(s.batches_.front());
    s.batches_.pop_front();
  }
  return 0;
}

int FetchSlot(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) {
  ScriptedStatements &s = S();
  StmtCall call{AGENT_SLOT_DRV_Fetch, stmt};
  call.number = maxRows;
  s.calls.push_back(call);
  ScriptedStatements::Pending *p = s.PendingOf(stmt, false);
  // No entry means the statement was never executed.
  if (p == nullptr) return ERR_FUNCTION_SEQUENCE;
  if (p->next >= p->rows.size()) {  // the end: no rows, as the agent answers
    RB_Destroy(rows);
    return 0;
  }
  // A rowsPerFetchStmt_ of 0 applies the limit to all statements, another value to that statement
  // only.
  const bool limited = s.rowsPerFetch_ != 0 && (s.rowsPerFetchStmt_ == 0 || s.rowsPerFetchStmt_ == stmt);
  const size_t asked = limited ? std::min(maxRows, s.rowsPerFetch_) : maxRows;
  const size_t count = std::min<size_t>(asked, p->rows.size() - p->next);
  // Column count and width come from the whole result, so they stay the same from fetch to fetch.
  // The width is the longest text plus one byte for the terminator, and at least 2: a longest text
  // of 5 bytes gives 6.
  size_t columns = 0;
  uint32_t width = 2;
  for (const auto &row : p->rows) {
    columns = std::max(columns, row.size());
    for (const ScriptedCell &cell : row) {
      if (cell) width = std::max(width, uint32_t(cell->size() + 1));
    }
  }
  // A set cellWidth_ wins even when texts are longer. The copy below then cuts them to width - 1,
  // so "hello" in width 4 becomes "hel".
  if (s.cellWidth_ != 0) width = s.cellWidth_;
  RB_Destroy(rows);
  if (RB_Init(rows, uint16_t(columns)) != 0) return ERR_NO_MEMORY;
  rows->colCount = uint16_t(columns);
  for (size_t c = 0; c < columns; ++c) {
    rows->cols[c].tag = BT_CSTR;
    rows->cols[c].width = width;
  }
  if (RB_AllocRows(rows, int32_t(count)) != 0) return ERR_NO_MEMORY;
  for (size_t r = 0; r < count; ++r) {
    const auto &row = p->rows[p->next + r];
    for (size_t c = 0; c < row.size(); ++c) {
      // A null cell is skipped and keeps the indicator it had after RB_AllocRows.
      if (!row[c]) continue;
      std::memcpy(CB_Cell(&rows->cols[c], r), row[c]->data(), std::min<size_t>(row[c]->size(), width - 1));
      rows->cols[c].ind[r] = kRbIndValue;
    }
  }
  rows->rowCount = int32_t(count);
  p->next += count;
  return 0;
}

int CloseCursorSlot(uint32_t stmt) {
  S().calls.push_back(StmtCall{AGENT_SLOT_DRV_CloseCursor, stmt});
  // The entry stays, only its rows go, so a fetch after closing answers no rows instead of
  // ERR_FUNCTION_SEQUENCE.
  if (ScriptedStatements::Pending *p = S().PendingOf(stmt, false)) p->rows.clear();
  return 0;
}

}  // namespace

ScriptedStatements::ScriptedStatements() { current_ = this; }

ScriptedStatements::~ScriptedStatements() {
  if (current_ == this) current_ = nullptr;
}

void ScriptedStatements::Fill(AgentOps *ops) {
  ops->DRV_AllocStmt = &AllocStmtSlot;
  ops->DRV_FreeStmt = &FreeStmtSlot;
  ops->DRV_SetOption = &SetOptionSlot;
  ops->DRV_Prepare = &PrepareSlot;
  ops->DRV_SetParamData = &SetParamDataSlot;
  ops->DRV_SetParamTypes = &SetParamTypesSlot;
  ops->DRV_Execute = &ExecuteSlot;
  ops->DRV_Fetch = &FetchSlot;
  ops->DRV_CloseCursor = &CloseCursorSlot;
}

// Returns a pointer into pending_ itself, so changes made through it persist. Without create, null
// tells the caller that the statement has not been executed.
ScriptedStatements::Pending *ScriptedStatements::PendingOf(uint32_t stmt, bool create) {
  for (auto &[s, p] : pending_) {
    if (s == stmt) return &p;
  }
  if (!create) return nullptr;
  pending_.emplace_back(stmt, Pending{});
  return &pending_.back().second;
}

std::vector<StmtCall> ScriptedStatements::Of(AgentSlot slot, uint32_t stmt) const {
  std::vector<StmtCall> out;
  for (const StmtCall &c : calls) {
    // A stmt of 0 selects the calls of all statements.
    if (c.slot == slot && (stmt == 0 || c.stmt == stmt)) out.push_back(c);
  }
  return out;
}

std::vector<std::string> ScriptedStatements::PreparedTexts(uint32_t stmt) const {
  std::vector<std::string> out;
  for (const StmtCall &c : Of(AGENT_SLOT_DRV_Prepare, stmt)) out.push_back(c.text);
  return out;
}

std::vector<std::string> ScriptedStatements::ParamRows(uint32_t stmt) const {
  std::vector<std::string> out;
  for (const StmtCall &c : Of(AGENT_SLOT_DRV_SetParamData, stmt)) out.push_back(Params(c.params.get()));
  return out;
}

// Columns are joined by a bar and rows by a slash, so two rows may read "1|abc / 2|NULL". A null
// buffer gives an empty string, and a tag not handled here shows as "?".
std::string ScriptedStatements::Params(const RowBuffer *rows) {
  std::string s;
  for (int32_t r = 0; rows != nullptr && r < rows->rowCount; ++r) {
    if (r != 0) s += " / ";
    for (uint16_t c = 0; c < rows->colCount; ++c) {
      if (c != 0) s += '|';
      const ColumnBuffer *col = &rows->cols[c];
      if (col->ind[r] == kRbIndNull) {
        s += "NULL";
        continue;
      }
      const uint8_t *cell = CB_Cell(col, uint64_t(r));
      if (col->tag == BT_I32) {
        int32_t v;
        std::memcpy(&v, cell, 4);
        s += std::to_string(v);
      } else if (col->tag == BT_CSTR || col->tag == BT_FIXCHAR) {
        // The search for the terminator stops at the column width, since a fixed-length text may
        // fill its cell without one.
        s += std::string(reinterpret_cast<const char *>(cell), strnlen(reinterpret_cast<const char *>(cell), col->width));
      } else if (BT_IsPointer(col->tag)) {
        const LongCell lc = CB_GetLong(col, uint64_t(r));
        s += std::string(static_cast<const char *>(lc.ptr), size_t(lc.len));
      } else {
        s += "?";
      }
    }
  }
  return s;
}

// Lists tag:width for each column, separated by spaces, so a test can check how parameters were
// bound apart from their values.
std::string ScriptedStatements::Shape(const RowBuffer *rows) {
  std::string s;
  for (uint16_t c = 0; rows != nullptr && c < rows->colCount; ++c) {
    if (c != 0) s += ' ';
    s += std::to_string(rows->cols[c].tag) + ":" + std::to_string(rows->cols[c].width);
  }
  return s;
}
