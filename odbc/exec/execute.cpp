// Execution with parameters: the hand-over to the agent, the answer's
// bookkeeping (rows processed, parameter statuses, state), output parameters
// and the driver side of data at execution. See execute.h.
#include "odbc/exec/execute.h"

#include <cstring>

#include "odbc/desc/bind.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/describe.h"
#include "odbc/conv/getcolumn.h"
#include "odbc/core/handle_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

const AgentOps *OpsOf(const OdbcStmt *stmt) {
  return stmt->holder != nullptr ? stmt->holder->table : nullptr;
}

bool CallerOwnsRows(const OdbcStmt *stmt) {
  return stmt->holder != nullptr && (stmt->holder->flags & AGH_CALLER_OWNS_ROWS) != 0;
}

// Parameters the execution covers: the described ones that have a slot.
uint16_t ParamSpan(const OdbcStmt *stmt) {
  return stmt->paramCount < stmt->paramCapacity ? stmt->paramCount : stmt->paramCapacity;
}

bool SlotInUse(const OdbcStmt *stmt, uint16_t i) { return stmt->paramBindings[i].number == i + 1; }

// The three counts from the bindings' own directions; a described parameter
// without a binding counts as input.
void CountDirections(OdbcStmt *stmt) {
  stmt->inCount = stmt->outCount = stmt->inOutCount = 0;
  for (uint16_t i = 0; i < stmt->paramCount; ++i) {
    const int16_t type = i < stmt->paramCapacity && SlotInUse(stmt, i) ? stmt->paramBindings[i].paramType
                                                                      : SQL_PARAM_INPUT;
    if (type == SQL_PARAM_OUTPUT) {
      ++stmt->outCount;
    } else if (type == SQL_PARAM_INPUT_OUTPUT) {
      ++stmt->inOutCount;
    } else {
      ++stmt->inCount;
    }
  }
}

// Statuses of the IPD's status array after an execution.
enum class StatusOutcome { Done, DoneWithInfo, FailedAt, FailedUnknown, ByRow };

// ByRow takes the status of each row sent from byRow.
void WriteParamStatuses(OdbcStmt *stmt, StatusOutcome outcome, int64_t failing,
                        const uint16_t *byRow = nullptr) {
  const OdbcDesc *ipd = stmt->ipd;
  if (ipd == nullptr || ipd->arrayStatusPtr == nullptr) return;
  uint16_t *status = ipd->arrayStatusPtr;
  const bool queryArray = stmt->isQuery != 0 && stmt->paramsetSize > 1;
  int64_t sent = 0;
  for (uint64_t r = 0; r < stmt->paramsetSize; ++r) {
    if (ParamRowIgnored(stmt, r)) {
      status[r] = SQL_PARAM_UNUSED;
      continue;
    }
    switch (outcome) {
      case StatusOutcome::Done:
        // A query runs its further rows at each SQLMoreResults.
        status[r] = queryArray && sent > 0 ? SQL_PARAM_UNUSED : SQL_PARAM_SUCCESS;
        break;
      case StatusOutcome::DoneWithInfo:
        status[r] = queryArray && sent > 0 ? SQL_PARAM_UNUSED : SQL_PARAM_SUCCESS_WITH_INFO;
        break;
      case StatusOutcome::FailedAt:
        status[r] = sent < failing ? SQL_PARAM_SUCCESS : sent == failing ? SQL_PARAM_ERROR : SQL_PARAM_UNUSED;
        break;
      case StatusOutcome::FailedUnknown:
        status[r] = SQL_PARAM_DIAG_UNAVAILABLE;
        break;
      case StatusOutcome::ByRow:
        status[r] = byRow[sent];
        break;
    }
    ++sent;
  }
}

// The agent's count of rows done before the failing one; -1 when it cannot
// tell.
int64_t FailingRow(OdbcStmt *stmt) {
  const AgentOps *ops = stmt->conn->holder.table;
  if (ops == nullptr || ops->DRV_GetInfo == nullptr) return -1;
  int32_t done = -1;
  uint16_t length = 0;
  if (ops->DRV_GetInfo(stmt->agentStmt, AGENT_STMT_ROW_COUNT, &done, sizeof done, &length) != 0) return -1;
  return done >= 0 ? done : -1;
}

// The agent's status of each of the rows sent when the execution ran them as
// one batch that failed (a back end may go on after a failing row): a heap
// array (the caller frees it), or NULL when the agent reports none.
uint16_t *AgentRowStatuses(OdbcStmt *stmt, int32_t rows) {
  const AgentOps *ops = stmt->conn->holder.table;
  if (ops == nullptr || ops->DRV_GetInfo == nullptr || rows <= 0) return nullptr;
  auto *statuses = static_cast<uint16_t *>(heap_Calloc(static_cast<size_t>(rows), sizeof(uint16_t)));
  if (statuses == nullptr) return nullptr;
  uint16_t length = 0;
  if (ops->DRV_GetInfo(stmt->agentStmt, AGENT_STMT_PARAM_STATUS, statuses,
                       rows * static_cast<int32_t>(sizeof(uint16_t)), &length) != 0) {
    heap_Free(statuses);
    return nullptr;
  }
  return statuses;
}

bool HasOutputs(const OdbcStmt *stmt) { return stmt->outCount > 0 || stmt->inOutCount > 0; }

// ODBC 3: a searched UPDATE or DELETE that changed no row answers
// SQL_NO_DATA (ODBC 2 applications get SQL_SUCCESS). The row count stays
// readable; a count the agent cannot give (-1, or an error) is no answer.
bool TouchedNoRow(OdbcStmt *stmt) {
  if (stmt->isSearchedChange == 0 || stmt->conn->env->odbcVersion == SQL_OV_ODBC2) return false;
  int64_t count = -1;
  return StmtGetRowCount(stmt, &count) == 0 && count == 0;
}

// The answer of the agent (the statement's error number) for rows parameter
// rows sent; built is false when no row buffer was built.
SQLRETURN HandleResult(OdbcStmt *stmt, int32_t rows, bool built) {
  const int32_t answer = stmt->errorNumber;
  if (answer == 0 || answer == ERR_OUTPUT_PARAMETERS || answer == ERR_COMPLETED_WITH_WARNING) {
    if (stmt->paramsProcessed != nullptr) {
      *stmt->paramsProcessed =
          stmt->isQuery != 0 && stmt->paramsetSize > 1 ? 1 : static_cast<uint64_t>(rows);
    }
    if (built) {
      WriteParamStatuses(stmt, answer == ERR_COMPLETED_WITH_WARNING ? StatusOutcome::DoneWithInfo : StatusOutcome::Done, 0);
    }
    stmt->currentRow = 0;
    stmt->state = STMT_STATE_ACTIVE;
    stmt->flags |= STMT_EXECUTED;
    if (answer == ERR_COMPLETED_WITH_WARNING) {
      StmtCollectMessages(stmt);
      return SQL_SUCCESS_WITH_INFO;
    }
    stmt->errorNumber = 0;
    // Output values wait only when the agent says so; after a result set,
    // SQLMoreResults reaches them.
    if (answer == ERR_OUTPUT_PARAMETERS && HasOutputs(stmt)) return StmtGetOutParams(stmt);
    if (TouchedNoRow(stmt)) return SQL_NO_DATA;
    return SQL_SUCCESS;
  }
  StmtCollectMessages(stmt);
  if (stmt->paramsProcessed != nullptr || (stmt->ipd != nullptr && stmt->ipd->arrayStatusPtr != nullptr)) {
    const int64_t failing = FailingRow(stmt);
    stmt->errorNumber = answer;
    uint16_t *byRow = built ? AgentRowStatuses(stmt, rows) : nullptr;
    if (byRow != nullptr) {
      // Every row up to the last one that ran counts as processed.
      int64_t processed = 0;
      for (int32_t r = 0; r < rows; ++r) {
        if (byRow[r] != SQL_PARAM_UNUSED) processed = r + 1;
      }
      if (stmt->paramsProcessed != nullptr) *stmt->paramsProcessed = static_cast<uint64_t>(processed);
      WriteParamStatuses(stmt, StatusOutcome::ByRow, failing, byRow);
      heap_Free(byRow);
    } else {
      if (failing >= 0 && stmt->paramsProcessed != nullptr) {
        *stmt->paramsProcessed = static_cast<uint64_t>(failing) + 1;
      }
      if (built) {
        WriteParamStatuses(stmt, failing >= 0 ? StatusOutcome::FailedAt : StatusOutcome::FailedUnknown,
                           failing);
      }
    }
  }
  return SQL_ERROR;
}

// Hands the rows (may be NULL) and the type records to the agent and
// executes; the agent's answer. *handedOver tells whether the agent saw the
// rows (it keeps them unless the statement owns them).
int32_t CallAgent(OdbcStmt *stmt, RowBuffer *rows, uint16_t count, bool *handedOver) {
  *handedOver = false;
  const AgentOps *ops = OpsOf(stmt);
  if (ops == nullptr) return ERR_NOT_CAPABLE;
  OdbcConn *conn = stmt->conn;
  const bool narrow = conn->narrowDaeText != 0;

  // The records go out as a copy: narrowing must not touch the bindings'.
  AgentParamType *types = nullptr;
  if (count > 0) {
    types = static_cast<AgentParamType *>(heap_Calloc(count, sizeof(AgentParamType)));
    if (types == nullptr) return ERR_NO_MEMORY;
    memcpy(types, stmt->paramSummaries, count * sizeof(AgentParamType));
    if (narrow) ParamTypesToAnsi(types, count);
  }
  if (rows != nullptr && narrow && RB_ToAnsi(rows) != 0) {
    heap_Free(types);
    return ERR_NO_MEMORY;
  }

  int32_t rc;
  if (conn->cn_hasExecute2 != 0 && rows != nullptr) {
    SCS_PositionReset(&stmt->cursorState);
    const bool sendTypes = (stmt->flags & (STMT_NEED_PARAM_TYPES | STMT_TYPES_SENT)) == STMT_NEED_PARAM_TYPES;
    const uint16_t typeCount = sendTypes ? count : 0;
    if (conn->cn_hasExecute2Ex != 0 && ops->DRV_Execute2Ex != nullptr) {
      AgentParamTypeEx *named = nullptr;
      if (sendTypes) {
        named = ParamDescsWithNames(types, count, stmt->ipd);
        if (named == nullptr) {
          heap_Free(types);
          return ERR_NO_MEMORY;
        }
      }
      *handedOver = true;
      rc = ops->DRV_Execute2Ex(stmt->agentStmt, nullptr, rows, typeCount, named);
      ParamDescsFree(named, typeCount);
      heap_Free(named);
    } else if (ops->DRV_Execute2 != nullptr) {
      *handedOver = true;
      rc = ops->DRV_Execute2(stmt->agentStmt, nullptr, rows, typeCount, sendTypes ? types : nullptr);
    } else {
      rc = ERR_NOT_CAPABLE;
    }
    if (sendTypes) stmt->flags |= STMT_TYPES_SENT;
  } else {
    rc = 0;
    if (rows != nullptr) {
      *handedOver = true;
      rc = ops->DRV_SetParamData != nullptr ? ops->DRV_SetParamData(stmt->agentStmt, rows) : ERR_NOT_CAPABLE;
      if (rc == 0 && (stmt->flags & STMT_NEED_PARAM_TYPES) != 0 && ops->DRV_SetParamTypes != nullptr) {
        (void)ops->DRV_SetParamTypes(stmt->agentStmt, count, types);
      }
    }
    if (rc == 0) {
      SCS_PositionReset(&stmt->cursorState);
      rc = ops->DRV_Execute != nullptr ? ops->DRV_Execute(stmt->agentStmt) : ERR_NOT_CAPABLE;
    }
  }
  heap_Free(types);
  return rc;
}

// Frees the rows after the agent call unless the agent took them over.
void ReleaseRows(const OdbcStmt *stmt, RowBuffer *rows, bool handedOver) {
  if (!handedOver || CallerOwnsRows(stmt)) ParamRowsFree(rows);
}

// Checks shared by both paths: prepared, and a slot for every described
// parameter. 0 or an error number.
int32_t CheckPrepared(const OdbcStmt *stmt) {
  if ((stmt->flags & STMT_PREPARED) == 0) return ERR_FUNCTION_SEQUENCE;
  if (stmt->paramCapacity < stmt->paramCount) return ERR_WRONG_PARAMETER_COUNT;
  return 0;
}

}  // namespace

// --- Data at execution -----------------------------------------------------------

int32_t StmtNextDAEParam(OdbcStmt *stmt) {
  const uint16_t n = ParamSpan(stmt);
  if (n > 0) {
    for (uint64_t r = stmt->daeParamsetRow; r < stmt->paramsetSize; ++r) {
      const uint16_t from = r == stmt->daeParamsetRow ? static_cast<uint16_t>(stmt->daeScanIndex) : 0;
      for (uint16_t i = from; i < n; ++i) {
        const ParamBinding *b = &stmt->paramBindings[i];
        if (!SlotInUse(stmt, i) || b->octetLengthPtr == nullptr || b->paramType == SQL_PARAM_OUTPUT) continue;
        const ParamRowAddresses a = ParamAddresses(stmt, b, r);
        if (ParamIsDataAtExec(*a.octetLength)) {
          stmt->daeScanIndex = static_cast<int16_t>(i);
          stmt->daeParamsetRow = static_cast<uint32_t>(r);
          return 1;
        }
      }
    }
  }
  stmt->daeScanIndex = 0;
  stmt->daeParamsetRow = 0;
  return 0;
}

SQLRETURN StmtCheckExecParams(OdbcStmt *stmt) {
  if (stmt->daeState != DAE_NONE) {
    return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  }
  if (const int32_t rc = StmtAllocParamDAEBuffers(stmt); rc != 0) {
    return DiagFail(stmt, rc);
  }
  // The addresses first: the scan reads the lengths through them.
  const OdbcDesc *apd = stmt->apd;
  if (apd != nullptr && apd->bindOffsetPtr != nullptr) {
    const int32_t records = DescGetRecordCount(apd);
    for (int32_t i = 1; i <= records && i <= stmt->paramCapacity; ++i) {
      ParamBinding *b = &stmt->paramBindings[i - 1];
      const DescRecord *record = DescGetRecord(apd, i);
      if (record == nullptr || b->number != i) continue;
      if (record->dataPtr != nullptr) b->data = record->dataPtr;
      if (record->indicatorPtr != nullptr) b->indicatorPtr = record->indicatorPtr;
      if (record->octetLengthPtr != nullptr) b->octetLengthPtr = record->octetLengthPtr;
    }
  }
  stmt->daeScanIndex = 0;
  stmt->daeParamsetRow = 0;
  if (StmtNextDAEParam(stmt) != 0) {
    stmt->daeState = DAE_EXECUTE;
    return SQL_NEED_DATA;
  }
  return SQL_SUCCESS;
}

// --- Execution -------------------------------------------------------------------

SQLRETURN StmtExecuteParams(OdbcStmt *stmt) {
  if (const int32_t rc = CheckPrepared(stmt); rc != 0) {
    return DiagFail(stmt, rc);
  }
  const uint16_t n = ParamSpan(stmt);
  for (uint16_t i = 0; i < n; ++i) {
    const ParamBinding *b = &stmt->paramBindings[i];
    if (!SlotInUse(stmt, i) || (b->data == nullptr && b->octetLengthPtr == nullptr)) {
      return DiagFail(stmt, ERR_WRONG_PARAMETER_COUNT);
    }
  }
  stmt->daeState = DAE_NONE;
  CountDirections(stmt);

  RowBuffer *rows = nullptr;
  if (n > 0) {
    if (const int32_t rc = StmtBuildParamRows(stmt, n, false, &rows); rc != 0) {
      return DiagFail(stmt, rc);
    }
  }
  const int32_t sent = rows != nullptr ? rows->rowCount : 0;
  bool handedOver = false;
  stmt->errorNumber = CallAgent(stmt, rows, n, &handedOver);
  ReleaseRows(stmt, rows, handedOver);
  StmtFreeColDescs2(stmt);
  return HandleResult(stmt, sent, rows != nullptr);
}

SQLRETURN StmtExecuteParamsV2(OdbcStmt *stmt) {
  if (const int32_t rc = CheckPrepared(stmt); rc != 0) {
    return DiagFail(stmt, rc);
  }
  const uint16_t n = ParamSpan(stmt);
  for (uint16_t i = 0; i < n; ++i) {
    const ParamBinding *b = &stmt->paramBindings[i];
    if (!SlotInUse(stmt, i) ||
        (b->data == nullptr && b->octetLengthPtr == nullptr && b->paramType != SQL_PARAM_OUTPUT)) {
      return DiagFail(stmt, ERR_BAD_ARGUMENT);
    }
  }
  if (stmt->ipd != nullptr && stmt->ipd->arrayStatusPtr != nullptr) {
    for (uint64_t r = 0; r < stmt->paramsetSize; ++r) stmt->ipd->arrayStatusPtr[r] = SQL_PARAM_DIAG_UNAVAILABLE;
  }
  stmt->daeState = DAE_NONE;
  CountDirections(stmt);

  RowBuffer *rows = nullptr;
  if (n > 0) {
    if (const int32_t rc = StmtBuildParamRows(stmt, n, true, &rows); rc != 0) {
      return DiagFail(stmt, rc);
    }
  }
  const int32_t sent = rows != nullptr ? rows->rowCount : 0;
  bool handedOver = false;
  stmt->errorNumber = CallAgent(stmt, rows, n, &handedOver);
  if (stmt->errorNumber == ERR_AGENT_NEEDS_DATA) {
    stmt->daeState = DAE_EXECUTE;
    stmt->paramRows = rows;
    return SQL_NEED_DATA;
  }
  ReleaseRows(stmt, rows, handedOver);
  stmt->paramRows = nullptr;
  return StmtExecuteFinish(stmt, sent);
}

SQLRETURN StmtExecuteFinish(OdbcStmt *stmt, int32_t rows) {
  StmtFreeColDescs2(stmt);
  if (stmt->paramRows != nullptr) {
    if (CallerOwnsRows(stmt)) ParamRowsFree(stmt->paramRows);
    stmt->paramRows = nullptr;
  }
  return HandleResult(stmt, rows, stmt->paramCount > 0);
}

SQLRETURN StmtGetOutParams(OdbcStmt *stmt) {
  const uint16_t n = ParamSpan(stmt);
  StmtFreeResult(stmt);
  const AgentOps *ops = OpsOf(stmt);
  const int32_t rc = ops != nullptr && ops->DRV_Fetch != nullptr ? ops->DRV_Fetch(stmt->agentStmt, 0, &stmt->block)
                                                                 : ERR_NOT_CAPABLE;
  if (rc != 0) {
    stmt->errorNumber = rc;
    StmtCollectMessages(stmt);
    return SQL_ERROR;
  }
  StmtFreeLongDataPiece(&stmt->getData);
  stmt->getData.column = 0;
  stmt->getData.rowPlusOne = 0;

  SQLRETURN result = SQL_SUCCESS;
  bool cut = false;  // an output was cut to its buffer (01004)
  for (uint16_t i = 0; i < n; ++i) {
    const ParamBinding *b = &stmt->paramBindings[i];
    if (!SlotInUse(stmt, i) || b->data == nullptr) continue;
    if (b->paramType != SQL_PARAM_OUTPUT && b->paramType != SQL_PARAM_INPUT_OUTPUT) continue;
    int16_t cType = b->cType;
    if (cType == SQL_C_DEFAULT) cType = DefaultCType(b->sqlType, stmt->conn->env->odbcVersion);
    const ParamRowAddresses a = ParamAddresses(stmt, b, 0);
    const bool variable = cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR;
    ColumnTarget target{.column = static_cast<uint16_t>(i + 1),
                        .cType = cType,
                        .decimalDigits = b->decimalDigits,
                        .data = a.value,
                        .bufferLength = variable ? b->bufferLength : b->elementSize,
                        .octetLength = a.octetLength,
                        .indicator = a.indicator,
                        .descRecord = static_cast<uint16_t>(i + 1)};
    stmt->errorNumber = ERR_OUTPUT_PARAMETERS;
    const SQLRETURN r = GetColumn(stmt, 0, &target, &stmt->block);
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
      result = r;
      break;
    }
    if (r == SQL_SUCCESS_WITH_INFO && stmt->errorNumber == ERR_TRUNCATED) cut = true;
  }
  // The copy of the parameter rows is no result a fetch may read.
  StmtFreeLongDataPiece(&stmt->getData);
  stmt->getData.column = 0;
  stmt->getData.rowPlusOne = 0;
  StmtFreeResult(stmt);
  if (result == SQL_SUCCESS) stmt->errorNumber = 0;
  if (result == SQL_SUCCESS && cut) return DiagWarn(stmt, ERR_TRUNCATED);
  return result;
}

SQLRETURN DoExecute(OdbcStmt *stmt) {
  if (stmt->conn->cn_hasV2DAE != 0) return StmtExecuteParamsV2(stmt);
  const SQLRETURN rc = StmtCheckExecParams(stmt);
  if (rc != SQL_SUCCESS) return rc;
  return StmtExecuteParams(stmt);
}

// --- Type records ----------------------------------------------------------------

AgentParamTypeEx *ParamDescsWithNames(const AgentParamType *types, uint16_t count, const OdbcDesc *ipd) {
  auto *records = static_cast<AgentParamTypeEx *>(heap_Calloc(count > 0 ? count : 1, sizeof(AgentParamTypeEx)));
  if (records == nullptr) return nullptr;
  const DescRecord *record = ipd != nullptr ? DescGetRecord(ipd, 1) : nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    records[i].type = types[i];
    if (record != nullptr) {
      if (record->name != nullptr && record->unnamed == 0) {
        records[i].name = heap_Strdup(record->name);
        if (records[i].name == nullptr) {
          ParamDescsFree(records, i);
          heap_Free(records);
          return nullptr;
        }
      }
      record = record->next;
    }
  }
  return records;
}

void ParamDescsFree(AgentParamTypeEx *records, uint16_t count) {
  if (records == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) {
    heap_Free(records[i].name);
    records[i].name = nullptr;
  }
}

void ParamTypesToAnsi(AgentParamType *types, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    switch (types[i].sqlType) {
      case SQL_WLONGVARCHAR: types[i].sqlType = SQL_LONGVARCHAR; break;
      case SQL_WVARCHAR: types[i].sqlType = SQL_VARCHAR; break;
      case SQL_WCHAR: types[i].sqlType = SQL_CHAR; break;
      default: break;
    }
    if (types[i].cType == SQL_C_WCHAR) types[i].cType = SQL_C_CHAR;
  }
}
