// The cursor layer's combined operations and long data (see sc_combined.h).
#include "scrs/cursor/sc_combined.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/scs_install.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// The rowset size as a statement option.
constexpr uint32_t kRowsetSizeOption = agent_StmtOptionCode(SQL_ROWSET_SIZE);
// Row count of an item whose count could not be read.
constexpr int32_t kBatchCountUnknown = -2;
// Out remaining of a long-data call before it is known.
constexpr int32_t kLongDataNoRemaining = -4;
// Out types of a long-data piece by the cell's tag.
constexpr int32_t kPieceText = 1;    // tag 15
constexpr int32_t kPieceBinary = 14; // tag 16
constexpr int32_t kPieceWide = 24;   // tag 26

// Separators of the first word: scs_p_IsSelect's, and scs_p_IsCall's.
constexpr char kSelectSeparators[] = " \t\n\r\f(";
constexpr char kCallSeparators[] = " {?=\t\n\r\f";

bool IsLongTag(uint32_t tag) { return BT_IsPointer(tag); }

// Bytes of a long cell's value: a tag-26 length counts UTF-16 units.
uint64_t LongBytes(uint32_t tag, const LongCell &cell) {
  const uint64_t length = cell.len > 0 ? static_cast<uint64_t>(cell.len) : 0;
  return tag == BT_LONGWCHAR ? 2 * length : length;
}

// Frees a parameter row the agent never got, unless the holder leaves row
// buffers with the caller.
void DropUnsentRows(const CursorState *state, RowBuffer *params) {
  const AgentHolder *holder = state != nullptr && state->holder != nullptr ? state->holder : SCS_LowerBinding();
  if (params == nullptr || (holder->flags & AGH_CALLER_OWNS_ROWS) != 0) return;
  RowsHolder::Free(&params);
}

// Cuts text in place at the end of its first token (a run of characters
// none of which is in separators, after leading separators) and tells
// whether that token equals word, case aside.
int FirstTokenIs(char *text, const char *separators, const char *word) {
  if (text == nullptr) return 0;
  char *start = text + std::strspn(text, separators);
  if (*start == '\0') return 0;
  char *end = start + std::strcspn(start, separators);
  *end = '\0';
  const size_t n = std::strlen(word);
  if (static_cast<size_t>(end - start) != n) return 0;
  for (size_t i = 0; i < n; ++i) {
    char c = start[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return 0;
  }
  return 1;
}

// True for the name of a procedure parameter's pseudo-column: '*' and one
// of I, O, B, U.
bool IsParamPseudoColumn(const char *name) {
  return name[0] == '*' && (name[1] == 'I' || name[1] == 'O' || name[1] == 'B' || name[1] == 'U');
}

// 162 with its record on the statement.
int RefuseBatchItem(uint32_t stmt) {
  JDBC_ErrorListPost(JDBC_StmtErrorList(stmt), ERR_DDL_DML_ONLY);
  return ERR_DDL_DML_ONLY;
}

// One item of a batch, as SCS_ExecBatch runs each in turn; *rowCount gets
// its count.
int RunBatchItem(uint32_t stmt, const AgentStmtCursorView &view, const AgentBatchItem &item, bool first,
                 int32_t *rowCount) {
  const char *source = item.text != nullptr ? item.text : first ? view.text : nullptr;
  bool call = false;
  if (source != nullptr) {
    HeapText copy(heap_Strdup(source));
    if (copy.get() == nullptr) return ERR_NO_MEMORY;
    if (scs_p_IsSelect(copy.get()) != 0) return RefuseBatchItem(stmt);
    call = scs_p_IsCall(copy.get()) != 0;
  }
  if (const int rc = SCS_Execute2(stmt, item.text, item.rows, item.paramTypeCount, item.paramTypes); rc != 0)
    return rc;
  int32_t count = 0;
  uint16_t length = 0;
  if (SCS_GetInfo(stmt, AGENT_STMT_ROW_COUNT, &count, sizeof count, &length) != 0) {
    *rowCount = kBatchCountUnknown;
  } else {
    *rowCount = std::max(count, 0);
  }
  if (!call) return 0;
  AgentStmtCursorView now;
  (void)scs_p_FindStmt(stmt, &now);
  const AgentOps *ops = scs_p_LowerOps(now.cursor);
  if (ops->DRV_DescribeCols == nullptr) return ERR_NOT_CAPABLE;
  uint16_t columns = 0;
  ColDesc *descs = nullptr;
  if (const int rc = ops->DRV_DescribeCols(stmt, &columns, &descs); rc != 0) {
    ColDescs_Free(descs, columns);
    return rc;
  }
  const bool refused = columns > 0 && descs != nullptr && !IsParamPseudoColumn(descs[0].name);
  ColDescs_Free(descs, columns);
  return refused ? RefuseBatchItem(stmt) : 0;
}

}  // namespace

// --- Classification ------------------------------------------------------------------

int scs_p_IsSelect(char *text) { return FirstTokenIs(text, kSelectSeparators, "select"); }

int scs_p_IsCall(char *text) { return FirstTokenIs(text, kCallSeparators, "call"); }

// --- Allocate and prepare ----------------------------------------------------------------

int SCS_AllocPrepare(uint32_t conn, const char *sql, int32_t concurrency, int32_t cursorType, uint32_t *outStmt) {
  if (outStmt == nullptr) return ERR_BAD_ARGUMENT;
  *outStmt = 0;
  uint32_t stmt = 0;
  if (const int rc = SCS_AllocStmt(conn, &stmt); rc != 0) return rc;
  if (cursorType != CS_FORWARD_ONLY) {
    AgentStmtCursorView view;
    (void)scs_p_FindStmt(stmt, &view);
    const AgentOps *ops = scs_p_LowerOps(view.cursor);
    int32_t type = cursorType;
    int rc = ops->DRV_SetOption(stmt, AGENT_STMT_CURSOR_TYPE, &type);
    if (rc == 0) {
      int32_t value = concurrency;
      rc = ops->DRV_SetOption(stmt, AGENT_STMT_CONCURRENCY, &value);
    }
    // A settled value (75) is a failure here too: the caller asked for
    // exactly this cursor.
    if (rc != 0) {
      (void)SCS_FreeStmt(stmt);
      return rc;
    }
  }
  if (sql != nullptr) {
    if (const int rc = SCS_Prepare(stmt, sql); rc != 0) {
      // The statement goes; its messages stay, on the connection.
      if (AgentErrorList *connErrors = JDBC_ConnErrorList(conn); connErrors != nullptr) {
        JDBC_ErrorListClear(connErrors);
        JDBC_ErrorListAppendAll(connErrors, JDBC_StmtErrorList(stmt));
      }
      (void)SCS_FreeStmt(stmt);
      return rc;
    }
  }
  *outStmt = stmt;
  return 0;
}

// --- Execute and describe ---------------------------------------------------------------

int scs_p_ExecDescribe(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount, AgentParamType *types,
                       int32_t *rowsetSize, uint16_t *outColCount, ColDesc **outCols, uint16_t *outParamCount,
                       ColDesc **outParams, int32_t *outRowCount, int16_t *outAttrCount, ColAttrValue **outAttrs) {
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(stmt, &view)) {
    DropUnsentRows(nullptr, params);
    return ERR_BAD_ARGUMENT;
  }
  CursorState *state = view.cursor;
  const AgentOps *ops = scs_p_LowerOps(state);
  int rc = 0;
  if (state != nullptr && state->cursorType != CS_FORWARD_ONLY && rowsetSize != nullptr) {
    int32_t size = *rowsetSize;
    rc = ops->DRV_SetOption(stmt, kRowsetSizeOption, &size);
    if (rc == ERR_OPTION_CHANGED) {
      // The agent settled another size: the caller goes on with that one.
      int32_t settled = 0;
      uint16_t length = 0;
      rc = SCS_GetInfo(stmt, kRowsetSizeOption, &settled, sizeof settled, &length);
      if (rc == 0) *rowsetSize = settled;
    }
    if (rc != 0) {
      DropUnsentRows(state, params);
      return rc;
    }
  }
  if (sql != nullptr && (rc = SCS_Prepare(stmt, sql)) != 0) {
    DropUnsentRows(state, params);
    return rc;
  }
  if (params != nullptr && (rc = SCS_SetParamData(stmt, params)) != 0) return rc;
  if (typeCount != 0 && (rc = SCS_SetParamTypes(stmt, typeCount, types)) != 0) return rc;
  if (state != nullptr) {
    state->longDataColumn = 0;
    state->longDataRow = 0;
    if (state->longValues != nullptr && state->longValues->colCount != 0) RB_Destroy(state->longValues);
  }
  rc = SCS_Execute(stmt);
  const bool outputPending = rc == ERR_OUTPUT_PARAMETERS;
  if (rc != 0 && !outputPending) return rc;
  if (outAttrCount != nullptr && outAttrs != nullptr) {
    if (ops->DRV_ColAttributes == nullptr) return ERR_NOT_CAPABLE;
    rc = ops->DRV_ColAttributes(stmt, outColCount, outAttrCount, outCols, outAttrs);
  } else {
    if (ops->DRV_DescribeCols == nullptr) return ERR_NOT_CAPABLE;
    rc = ops->DRV_DescribeCols(stmt, outColCount, outCols);
  }
  if (rc != 0) return rc;
  if (ops->DRV_DescribeParams == nullptr) return ERR_NOT_CAPABLE;
  if ((rc = ops->DRV_DescribeParams(stmt, outParamCount, outParams)) != 0) return rc;
  int32_t count = 0;
  uint16_t length = 0;
  if ((rc = SCS_GetInfo(stmt, AGENT_STMT_ROW_COUNT, &count, sizeof count, &length)) != 0) return rc;
  if (outRowCount != nullptr) *outRowCount = std::max(count, 0);
  return outputPending ? ERR_OUTPUT_PARAMETERS : 0;
}

int SCS_ExecDescribe(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount, AgentParamType *types,
                     int32_t *rowsetSize, uint16_t *outColCount, ColDesc **outCols, uint16_t *outParamCount,
                     ColDesc **outParams, int32_t *outRowCount) {
  return scs_p_ExecDescribe(stmt, sql, params, typeCount, types, rowsetSize, outColCount, outCols, outParamCount,
                            outParams, outRowCount, nullptr, nullptr);
}

int SCS_ExecDescribe2(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount, AgentParamType *types,
                      int32_t *rowsetSize, uint16_t *outColCount, ColDesc **outCols, uint16_t *outParamCount,
                      ColDesc **outParams, int32_t *outRowCount, int16_t *outAttrCount, ColAttrValue **outAttrs) {
  return scs_p_ExecDescribe(stmt, sql, params, typeCount, types, rowsetSize, outColCount, outCols, outParamCount,
                            outParams, outRowCount, outAttrCount, outAttrs);
}

// --- Describe by a zero-row fetch --------------------------------------------------------

// Over the JDBC agent, a fetch of 0 rows means two different things:
//   - on a query it reads nothing and leaves the buffer without columns,
//     so a query is described with no columns (count 0);
//   - on a procedure call it delivers the output parameters, and so
//     consumes them: they are in the scratch buffer afterwards and a later
//     fetch of them finds none.
int SCS_DescribeFetch(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs, RowBuffer *scratch) {
  AgentStmtCursorView view;
  if (scratch == nullptr || !scs_p_FindStmt(stmt, &view)) return ERR_BAD_ARGUMENT;
  if (outDescs != nullptr) *outDescs = nullptr;
  const AgentOps *ops = scs_p_LowerOps(view.cursor);
  if (const int rc = ops->DRV_Fetch(stmt, 0, scratch); rc != 0) return rc;
  const uint16_t count = scratch->colCount;
  if (outCount != nullptr) *outCount = count;
  if (count == 0 || outDescs == nullptr) return 0;
  ColDesc *descs = ColDescs_Alloc(count);
  if (descs == nullptr) return ERR_NO_MEMORY;
  for (uint16_t c = 0; c < count; ++c) {
    const ColumnBuffer &col = scratch->cols[c];
    descs[c].bufferType = static_cast<int32_t>(col.tag);
    uint32_t length = col.width;
    if (col.tag == BT_FIXWCHAR || col.tag == BT_WSTR) length = col.width / 2;
    if (col.tag == BT_VWCHAR4) length = col.width >= 4 ? (col.width - 4) / 2 : 0;
    descs[c].bufferLength = static_cast<int32_t>(length);
  }
  *outDescs = descs;
  return 0;
}

// --- Long values ------------------------------------------------------------------------

int scs_p_SetLongValuesAside(RowBuffer *rows, RowBuffer *aside) {
  if (rows == nullptr || aside == nullptr || rows->rowCount <= 0) return 0;
  bool anyLong = false;
  for (uint16_t c = 0; c < rows->colCount; ++c) anyLong = anyLong || IsLongTag(rows->cols[c].tag);
  if (!anyLong) return 0;

  // Every array first, so that no cell has moved when memory runs out.
  RB_Destroy(aside);
  if (RB_Init(aside, rows->colCount) != 0) return ERR_NO_MEMORY;
  aside->colCount = rows->colCount;
  aside->rowCapacity = rows->rowCount;
  aside->rowCount = rows->rowCount;
  for (uint16_t c = 0; c < rows->colCount; ++c) {
    ColumnBuffer &to = aside->cols[c];
    to.tag = rows->cols[c].tag;
    to.width = IsLongTag(to.tag) ? rows->cols[c].width : 0;
    if (CB_AllocRows(&to, static_cast<uint32_t>(rows->rowCount)) != 0) {
      RB_Destroy(aside);
      return ERR_NO_MEMORY;
    }
  }
  for (uint16_t c = 0; c < rows->colCount; ++c) {
    ColumnBuffer &from = rows->cols[c];
    if (!IsLongTag(from.tag)) continue;
    ColumnBuffer &to = aside->cols[c];
    for (int32_t r = 0; r < rows->rowCount; ++r) {
      if (from.ind[r] != kRbIndValue) continue;
      const LongCell cell = CB_GetLong(&from, static_cast<uint64_t>(r));
      if (LongBytes(from.tag, cell) <= kScsLongAsideBytes) continue;
      CB_SetLong(&to, static_cast<uint64_t>(r), cell);
      to.ind[r] = kRbIndValue;
      CB_SetLong(&from, static_cast<uint64_t>(r), LongCell{0, 0, nullptr});
      from.ind[r] = kRbIndLongAside;
    }
  }
  return 0;
}

int SCS_ScrollFetchLong(uint32_t stmt, RowsetStatusTable **outRowset, int32_t offset, int32_t *outRowsFetched,
                        int32_t *outRowCount, uint16_t orientation) {
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(stmt, &view) || view.cursor == nullptr) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  state->longDataColumn = 0;
  state->longDataRow = 0;
  // ERR_BEFORE_FIRST_ROWSET comes with the first rowset: a warning.
  const int fetched = SCS_ScrollFetch(stmt, outRowset, offset, outRowsFetched, outRowCount, orientation);
  if (fetched != 0 && fetched != ERR_BEFORE_FIRST_ROWSET) return fetched;
  if (state->longValues == nullptr) return ERR_NO_MEMORY;
  if (state->longValues->colCount != 0) RB_Destroy(state->longValues);
  const int rc = scs_p_SetLongValuesAside((*outRowset)->rows, state->longValues);
  return rc != 0 ? rc : fetched;
}

int SCS_GetLongData(uint32_t stmt, int32_t column, int32_t row, uint32_t maxLength, void **outData,
                    int32_t *outLength, int32_t *outType, int32_t *outRemaining) {
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(stmt, &view)) return ERR_BAD_ARGUMENT;
  CursorState *state = view.cursor;
  const AgentOps *ops = scs_p_LowerOps(state);
  if (state == nullptr || state->cursorType == CS_FORWARD_ONLY) {
    // Nothing is set aside for a forward-only cursor; every layer leaves
    // this slot empty.
    if (ops->DRV_GetData == nullptr) return ERR_NOT_CAPABLE;
    return ops->DRV_GetData(stmt, column, row, maxLength, outData, outLength, outType, outRemaining);
  }
  if (outData == nullptr || outLength == nullptr || outType == nullptr || outRemaining == nullptr)
    return ERR_BAD_ARGUMENT;
  *outData = nullptr;
  *outLength = 0;
  *outRemaining = kLongDataNoRemaining;
  const RowBuffer *aside = state->longValues;
  if (aside == nullptr || aside->colCount == 0) return ERR_NO_DATA;
  if (column < 1 || column > aside->colCount || row < 1 || row > aside->rowCount) return ERR_BAD_ARGUMENT;
  const ColumnBuffer &col = aside->cols[column - 1];
  if (!IsLongTag(col.tag) || col.ind[row - 1] != kRbIndValue) return ERR_NO_DATA;
  const LongCell cell = CB_GetLong(&col, static_cast<uint64_t>(row - 1));
  // The remembered cell is kept in 16 bits: compare in that width.
  if (static_cast<int16_t>(column) != state->longDataColumn || static_cast<int16_t>(row) != state->longDataRow) {
    state->longDataOffset = 0;
    state->longDataRemaining = static_cast<uint32_t>(LongBytes(col.tag, cell));
    state->longDataColumn = static_cast<int16_t>(column);
    state->longDataRow = static_cast<int16_t>(row);
  }
  *outRemaining = static_cast<int32_t>(state->longDataRemaining);
  if (state->longDataRemaining == 0) return 0;
  // A wide piece is counted in bytes too: at most two per character asked
  // for, and whole UTF-16 units.
  uint64_t most = maxLength;
  if (col.tag == BT_LONGWCHAR) most = 2 * most;
  const auto size = static_cast<uint32_t>(std::min<uint64_t>(state->longDataRemaining, most));
  auto *piece = static_cast<uint8_t *>(heap_Malloc(std::max<size_t>(size, 1)));
  if (piece == nullptr) return ERR_NO_MEMORY;
  if (size > 0) std::memcpy(piece, static_cast<const uint8_t *>(cell.ptr) + state->longDataOffset, size);
  state->longDataOffset += static_cast<int32_t>(size);
  state->longDataRemaining -= size;
  *outType = col.tag == BT_LONGCHAR ? kPieceText : col.tag == BT_LONGWCHAR ? kPieceWide : kPieceBinary;
  *outData = piece;
  *outLength = static_cast<int32_t>(size);
  return 0;
}

// --- Batches ------------------------------------------------------------------------------

int SCS_ExecBatch(uint32_t stmt, uint16_t count, const AgentBatchItem *items, int16_t *outDone,
                  int32_t **outRowCounts) {
  AgentStmtCursorView view;
  if (!scs_p_FindStmt(stmt, &view) || (count > 0 && items == nullptr)) return ERR_BAD_ARGUMENT;
  auto *counts = static_cast<int32_t *>(heap_Calloc(std::max<size_t>(count, 1), sizeof(int32_t)));
  if (counts == nullptr) return ERR_NO_MEMORY;
  int rc = 0;
  uint16_t done = 0;
  for (; done < count; ++done) {
    if ((rc = RunBatchItem(stmt, view, items[done], done == 0, &counts[done])) != 0) break;
  }
  if (outRowCounts != nullptr) {
    *outRowCounts = counts;
  } else {
    heap_Free(counts);
  }
  if (outDone != nullptr) *outDone = static_cast<int16_t>(done);
  return rc;
}
