// Execution and more results: running a prepared agent statement once per
// parameter row, stepping through further results, the one-call execute,
// and the slots that only validate their handle.
#include "drv_jdbc/agent/j_exec.h"

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_batch.h"
#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "util/errnums.h"
#include "util/handle_table.h"
#include "util/coldesc.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_exec.cpp";
constexpr jint kFrameSize = 256;

// Parameter rows of one execution.
int32_t RowsOf(const AgentStmtRec *stmt) {
  return stmt->paramCount > 0 && stmt->params != nullptr ? stmt->params->rowCount : 1;
}

// Replaces jRs by a global reference of local (deleted here); null keeps
// none. 0 or ERR_NO_MEMORY.
int KeepResultSet(AgentStmtRec *stmt, jobject local) {
  JNIEnv *env = stmt->env;
  if (stmt->jRs != nullptr) {
    env->DeleteGlobalRef(stmt->jRs);
    stmt->jRs = nullptr;
  }
  if (local == nullptr) return 0;
  stmt->jRs = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
  return stmt->jRs != nullptr ? 0 : ERR_NO_MEMORY;
}

// Forgets the current ResultSet reference (and its metadata), closing it.
void DropResultSet(AgentStmtRec *stmt) {
  JNIEnv *env = stmt->env;
  if (stmt->jRsmd != nullptr) {
    env->DeleteGlobalRef(stmt->jRsmd);
    stmt->jRsmd = nullptr;
  }
  if (stmt->jRs != nullptr) {
    (void)JC_RsClose(stmt, stmt->jRs);
    env->DeleteGlobalRef(stmt->jRs);
    stmt->jRs = nullptr;
  }
  stmt->flags &= static_cast<uint16_t>(~ASF_RESULT_SET);
}

void DropColumns(AgentStmtRec *stmt) {
  ColDescs_Free(stmt->cols, stmt->colCount);
  stmt->cols = nullptr;
  stmt->colCount = 0;
  stmt->flags &= static_cast<uint16_t>(~ASF_DESCRIBED);
}

// ERR_OUTPUT_PARAMETERS once per execution: a procedure call that registered
// outputs, holds no ResultSet and has not handed its outputs over yet.
bool OutputsPending(AgentStmtRec *stmt) {
  if ((stmt->flags & ASF_PROCEDURE) == 0 || (stmt->flags & ASF_OUTPUTS_REGISTERED) == 0) {
    return false;
  }
  if (stmt->jRs != nullptr || stmt->outputsDelivered != 0) return false;
  stmt->outputsDelivered = 1;
  return true;
}

// One row of a statement other than a SELECT: bind, execute, take the
// result. 0 or the error.
int RunRow(AgentStmtRec *stmt, int32_t row) {
  if (stmt->paramCount > 0) {
    if (const int rc = JDBC_BindParams(stmt, row); rc != 0) return rc;
  }
  uint8_t isResultSet = 0;
  int rc = 0;
  if (stmt->plainStatement != 0) {
    rc = JC_StmtExecute(stmt, stmt->jStmt, stmt->analysis.text, &isResultSet);
  } else {
    rc = JC_PstmtExecute(stmt, stmt->jStmt, &isResultSet);
  }
  if (rc != 0) return rc;
  jobject rs = nullptr;
  if ((rc = JC_PstmtGetResultSet(stmt, stmt->jStmt, &rs)) != 0) return rc;
  if ((rc = KeepResultSet(stmt, rs)) != 0) return rc;
  if (stmt->jRs != nullptr) {
    if ((stmt->flags & ASF_DESCRIBED) == 0) {
      if ((rc = JDBC_DescribeResult(stmt, 'E')) != 0) return rc;
    }
    stmt->flags |= ASF_EXECUTED | ASF_RESULT_SET;
    return 0;
  }
  int32_t count = -1;
  if ((rc = JC_StmtGetUpdateCount(stmt, stmt->jStmt, &count)) != 0) return rc;
  // A row count is a result without columns: what the prepare described
  // belongs to a later result of a batch (INSERT ...; SELECT ...), read when
  // DRV_MoreResults reaches it.
  if (count >= 0 && stmt->colCount > 0) DropColumns(stmt);
  stmt->rowCount += count;
  stmt->flags |= ASF_EXECUTED | ASF_NO_MORE_ROWS;
  return 0;
}

// The rows as one JDBC batch where that is taken (j_batch.h): its answer,
// or JDBC_BATCH_NOT_TAKEN.
int RunAsBatch(AgentStmtRec *stmt, int32_t rows) {
  bool autocommit = false;
  if (!JDBC_CanBatch(stmt, rows, &autocommit)) return JDBC_BATCH_NOT_TAKEN;
  return JDBC_ExecuteBatch(stmt, rows, autocommit);
}

}  // namespace

int DRV_Execute(uint32_t handle) {
  AgentStmtRec *stmt = nullptr;
  if (const int rc = JDBC_StmtEnter(handle, &stmt); rc != 0) return rc;
  if ((stmt->flags & ASF_PREPARED) == 0) {
    log_Write(LOG_WARNING, kSource, __LINE__, "execute without prior prepare");
    return ERR_FUNCTION_SEQUENCE;
  }
  if ((stmt->flags & ASF_EXECUTED_AT_PREPARE) != 0) {
    stmt->flags &= static_cast<uint16_t>(~ASF_EXECUTED_AT_PREPARE);
    stmt->flags |= ASF_EXECUTED;
    return 0;
  }
  if ((stmt->analysis.analysisFlags & 0x2) != 0 && stmt->params == nullptr) {
    log_Write(LOG_WARNING, kSource, __LINE__, "execute without prior parameters set");
    return ERR_WRONG_PARAMETER_COUNT;
  }
  const int32_t rows = RowsOf(stmt);
  if (rows > 1 && (stmt->flags & ASF_PROCEDURE) != 0 && JDBC_HasOutputParams(stmt)) {
    return ERR_NOT_CAPABLE;
  }
  JcLocalFrame frame(stmt->env, kFrameSize);
  if (!frame.ok()) return CheckException(stmt->env, static_cast<int>(stmt->wide), &stmt->errors);
  JDBC_StmtCloseResult(stmt);
  stmt->flags &= static_cast<uint16_t>(~(ASF_OUTPUTS_REGISTERED | ASF_LATER_COUNT));
  stmt->outputsDelivered = 0;
  stmt->rowsExecuted = 0;
  stmt->rowCount = 0;
  JDBC_ClearParamStatus(stmt);
  if (stmt->analysis.kind == 1) {
    if (const int rc = JDBC_ExecuteRow(stmt, 0); rc != 0) return rc;
  } else if (const int rc = RunAsBatch(stmt, rows); rc != JDBC_BATCH_NOT_TAKEN) {
    if (rc != 0) return rc;
  } else {
    for (int32_t i = 0; i < rows; ++i) {
      if (const int rc = RunRow(stmt, i); rc != 0) {
        stmt->rowCount = i;
        return rc;
      }
      if (stmt->jRs != nullptr && i + 1 < rows) {
        // The set returned rows (DELETE ... RETURNING): each further set runs
        // when DRV_MoreResults reaches it, as for a SELECT, so that every
        // set's rows are handed out.
        stmt->rowsExecuted = i + 1;
        break;
      }
    }
  }
  return OutputsPending(stmt) ? ERR_OUTPUT_PARAMETERS : 0;
}

void JDBC_FinishParamSets(AgentStmtRec *stmt) {
  if (stmt->rowsExecuted == 0 || stmt->env == nullptr) return;
  const int32_t rows = RowsOf(stmt);
  if (stmt->rowsExecuted >= rows) return;
  JcLocalFrame frame(stmt->env, kFrameSize);
  while (frame.ok() && stmt->rowsExecuted < rows) {
    if (JDBC_ExecuteRow(stmt, stmt->rowsExecuted) != 0) break;
  }
  stmt->rowsExecuted = static_cast<uint16_t>(rows);
}

int DRV_Execute2(uint32_t handle, const char *sql, RowBuffer *params, uint16_t typeCount,
                 const AgentParamType *types) {
  if (sql != nullptr) {
    if (const int rc = DRV_Prepare(handle, sql); rc != 0) return rc;
  }
  if (params != nullptr) {
    if (const int rc = DRV_SetParamData(handle, params); rc != 0) return rc;
  }
  if (typeCount > 0) {
    if (const int rc = DRV_SetParamTypes(handle, typeCount, types); rc != 0) return rc;
  }
  return DRV_Execute(handle);
}

int DRV_MoreResults(uint32_t handle) {
  AgentStmtRec *stmt = nullptr;
  if (const int rc = JDBC_StmtEnter(handle, &stmt); rc != 0) return rc;
  if ((stmt->flags & ASF_EXECUTED) == 0) return ERR_NO_MORE_RESULTS;
  stmt->flags &= static_cast<uint16_t>(~(ASF_NO_MORE_ROWS | ASF_LATER_COUNT));
  if (stmt->jStmt == nullptr) {
    stmt->flags |= ASF_NO_MORE_ROWS;
    return ERR_NO_MORE_RESULTS;
  }
  const int32_t rows = RowsOf(stmt);
  JcLocalFrame frame(stmt->env, kFrameSize);
  if (!frame.ok()) return CheckException(stmt->env, static_cast<int>(stmt->wide), &stmt->errors);
  if (stmt->rowsExecuted > 0 && stmt->rowsExecuted < rows) {
    // The next parameter set of a statement that returns rows for each.
    JDBC_StmtCloseSetResult(stmt);
    return JDBC_ExecuteRow(stmt, stmt->rowsExecuted);
  }
  uint8_t isResultSet = 0;
  int32_t count = -1;
  if (const int rc = JC_StmtGetMoreResults(stmt, stmt->jStmt, &isResultSet); rc != 0) return rc;
  if (const int rc = JC_StmtGetUpdateCount(stmt, stmt->jStmt, &count); rc != 0) return rc;
  if (isResultSet == 0 && count == -1) {
    // getMoreResults closed the ResultSet we held: forget it before asking
    // whether the call still has outputs to hand over.
    DropResultSet(stmt);
    if (OutputsPending(stmt)) return ERR_OUTPUT_PARAMETERS;
    stmt->flags |= ASF_NO_MORE_ROWS;
    return ERR_NO_MORE_RESULTS;
  }
  DropColumns(stmt);
  DropResultSet(stmt);
  stmt->fetchedTotal = 0;
  if (isResultSet != 0) {
    jobject rs = nullptr;
    int rc = JC_PstmtGetResultSet(stmt, stmt->jStmt, &rs);
    if (rc == 0) rc = KeepResultSet(stmt, rs);
    if (rc != 0) {
      stmt->rowCount = 0;
      return rc;
    }
    stmt->flags |= ASF_RESULT_SET;
    return JDBC_DescribeResult(stmt, 'E');
  }
  stmt->rowCount = count;
  stmt->flags |= ASF_NO_MORE_ROWS | ASF_LATER_COUNT;
  return 0;
}

int DRV_Cancel(uint32_t handle) {
  return HDL_Lookup(&JDBC_Agent.stmtTable, handle) != nullptr ? 0 : ERR_BAD_ARGUMENT;
}

int DRV_Reserved14(uint32_t handle, uint16_t, uint16_t, void *) {
  return HDL_Lookup(&JDBC_Agent.stmtTable, handle) != nullptr ? ERR_NOT_CAPABLE : ERR_BAD_ARGUMENT;
}

int JDBC_SetPosHook(uint32_t) { return 0; }
