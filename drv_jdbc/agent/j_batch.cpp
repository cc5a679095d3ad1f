// Parameter arrays as JDBC batches (see j_batch.h).
#include "drv_jdbc/agent/j_batch.h"

#include <sqlext.h>

#include <cstdint>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/agent/j_paramblock.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_sql.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

constexpr jint kExecuteFailed = -3;  // java.sql.Statement.EXECUTE_FAILED

// The back end's answer to supportsBatchUpdates, asked once per connection.
bool BackEndBatches(AgentStmtRec *stmt) {
  AgentConnRec *conn = stmt->conn;
  if (conn->batchUpdates == 0) {
    jboolean yes = JNI_FALSE;
    const bool asked = conn->metaData != nullptr &&
                       JW_Try(stmt->env, conn->metaData, JM_DBMD_SUPPORTS_BATCH_UPDATES, &yes);
    conn->batchUpdates = asked && yes != JNI_FALSE ? 1 : 2;
  }
  return conn->batchUpdates == 1;
}

// The update counts of an int[] (local), or null.
jint *Counts(JNIEnv *env, jintArray array, jsize *outCount) {
  *outCount = array != nullptr ? env->GetArrayLength(array) : 0;
  auto *counts = static_cast<jint *>(heap_Calloc(static_cast<size_t>(*outCount) + 1, sizeof(jint)));
  if (counts != nullptr && *outCount > 0) env->GetIntArrayRegion(array, 0, *outCount, counts);
  return counts;
}

// After a BatchUpdateException with count entries: a row with a count
// succeeded unless it says EXECUTE_FAILED; a driver that stopped at a failing
// row reports fewer entries, so the first row without one failed and the
// rest never ran. The index of the first failing row, or rows when none.
int32_t SetStatuses(AgentStmtRec *stmt, int32_t rows, const jint *counts, jsize count) {
  int32_t first = rows;
  for (int32_t r = 0; r < rows; ++r) {
    uint16_t status = SQL_PARAM_UNUSED;
    if (r < count) {
      status = counts[r] == kExecuteFailed ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS;
    } else if (r == count) {
      status = SQL_PARAM_ERROR;
    }
    if (status == SQL_PARAM_ERROR && first == rows) first = r;
    stmt->paramStatus[r] = status;
  }
  stmt->paramStatusCount = rows;
  return first;
}

// Turns the pending exception of a failed executeBatch into the statement's
// statuses and error record: the first exception of the chain (the row's own
// SQLSTATE and message) when the driver gives one. The error number.
int BatchFailed(AgentStmtRec *stmt, int32_t rows) {
  JNIEnv *env = stmt->env;
  JcLocal<jthrowable> thrown(env, env->ExceptionOccurred());
  env->ExceptionClear();
  const JcMethod &m = jc_Methods[JM_BATCH_UPDATE_GET_UPDATE_COUNTS];
  JcLocal<jclass> batchClass(env, env->FindClass(m.className));
  if (!batchClass) env->ExceptionClear();
  jthrowable report = thrown.get();
  JcLocal<jobject> next;
  jsize count = 0;
  jint *counts = nullptr;
  if (batchClass && env->IsInstanceOf(thrown.get(), batchClass.get())) {
    jobject array = nullptr;
    if (JW_Try(env, thrown.get(), JM_BATCH_UPDATE_GET_UPDATE_COUNTS, &array)) {
      JcLocal<jintArray> local(env, static_cast<jintArray>(array));
      counts = Counts(env, local.get(), &count);
    }
    jobject cause = nullptr;
    if (JW_Try(env, thrown.get(), JM_SQLEXCEPTION_GET_NEXT_EXCEPTION, &cause) && cause != nullptr) {
      next = JcLocal<jobject>(env, cause);
      report = static_cast<jthrowable>(next.get());
    }
  }
  (void)JW_Try<void>(env, stmt->jStmt, JM_STMT_CLEAR_BATCH, nullptr);
  stmt->paramStatus = static_cast<uint16_t *>(heap_Calloc(static_cast<size_t>(rows), sizeof(uint16_t)));
  if (stmt->paramStatus != nullptr) {
    stmt->rowCount = SetStatuses(stmt, rows, counts, counts != nullptr ? count : 0);
  } else {
    stmt->rowCount = 0;
  }
  heap_Free(counts);
  env->Throw(report);
  return CheckException(env, static_cast<int>(stmt->wide), &stmt->errors);
}

}  // namespace

bool JDBC_HasOutputParams(const AgentStmtRec *stmt) {
  for (uint16_t i = 0; i < stmt->paramTypeCount; ++i) {
    const int16_t d = stmt->paramTypes[i].paramType;
    if (d == 2 || d == 4) return true;
  }
  return false;
}

bool JDBC_CanBatch(AgentStmtRec *stmt, int32_t rows, bool *outAutocommit) {
  *outAutocommit = false;
  // A data change described with result columns (PostgreSQL's RETURNING)
  // returns rows per parameter row, which executeBatch refuses.
  if (rows < 2 || stmt->analysis.kind != JDBC_SQL_DML || stmt->plainStatement != 0 || stmt->colCount != 0 ||
      (stmt->flags & ASF_PROCEDURE) != 0 || JDBC_HasOutputParams(stmt) || stmt->jStmt == nullptr) {
    return false;
  }
  uint8_t autocommit = 1;
  AgentConnRec *conn = stmt->conn;
  conn->env = stmt->env;
  if (JC_ConnGetAutoCommit(conn, conn->connection, &autocommit) != 0) {
    JDBC_ClearErrors(&conn->errors);
    return false;
  }
  *outAutocommit = autocommit != 0;
  return BackEndBatches(stmt);
}

namespace {

// Binds every row and adds it to the batch: in blocks (j_paramblock.h), or
// one setter call per cell where the block class cannot be used. 0, or the
// error of the first row that failed.
int AddRows(AgentStmtRec *stmt, int32_t rows) {
  if (const int rc = JDBC_ParamBlockAdd(stmt, rows); rc != JDBC_PARAM_BLOCK_NOT_TAKEN) return rc;
  for (int32_t i = 0; i < rows; ++i) {
    if (const int rc = JDBC_BindParams(stmt, i); rc != 0) return rc;
    if (const int rc = JW_Call<void>(JW_Of(stmt), stmt->jStmt, nullptr, JM_PSTMT_ADD_BATCH, nullptr); rc != 0) {
      return rc;
    }
  }
  return 0;
}

// Binds and adds every row, then runs the batch. As JDBC_ExecuteBatch;
// with quiet set a failed executeBatch leaves no status and no record and
// answers JDBC_BATCH_NOT_TAKEN.
int RunBatch(AgentStmtRec *stmt, int32_t rows, bool quiet) {
  JNIEnv *env = stmt->env;
  // A row that cannot be bound ends the batch before anything ran; the
  // rows then go one at a time and that row fails in its turn.
  if (AddRows(stmt, rows) != 0) {
    (void)JW_Try<void>(env, stmt->jStmt, JM_STMT_CLEAR_BATCH, nullptr);
    JDBC_ClearErrors(&stmt->errors);
    return JDBC_BATCH_NOT_TAKEN;
  }
  jobject array = nullptr;
  if (JC_CallRow<jobject>(env, stmt->jStmt, nullptr, JM_STMT_EXECUTE_BATCH, &array) != JC_OK) {
    if (!quiet) return BatchFailed(stmt, rows);
    env->ExceptionClear();
    (void)JW_Try<void>(env, stmt->jStmt, JM_STMT_CLEAR_BATCH, nullptr);
    return JDBC_BATCH_NOT_TAKEN;
  }
  JcLocal<jintArray> local(env, static_cast<jintArray>(array));
  jsize count = 0;
  jint *counts = Counts(env, local.get(), &count);
  if (counts == nullptr) return ERR_NO_MEMORY;
  // SUCCESS_NO_INFO (-2) for a row leaves the count unknown (-1), never 0.
  int64_t total = 0;
  bool unknown = false;
  for (jsize i = 0; i < count; ++i) {
    if (counts[i] > 0) total += counts[i];
    if (counts[i] == -2) unknown = true;
  }
  heap_Free(counts);
  stmt->rowCount = unknown ? -1 : static_cast<int32_t>(total < INT32_MAX ? total : INT32_MAX);
  stmt->flags |= ASF_EXECUTED | ASF_NO_MORE_ROWS;
  return 0;
}

}  // namespace

int JDBC_ExecuteBatch(AgentStmtRec *stmt, int32_t rows, bool autocommit) {
  if (!autocommit) return RunBatch(stmt, rows, false);
  // With autocommit on the array runs as one transaction of its own: all
  // rows committed together when the batch and its commit succeed. When
  // anything fails it is rolled back whole and the rows go one at a time
  // with autocommit on (the caller's fallback), so the application sees
  // what row-by-row execution gives: the rows before the failing one
  // committed, that row's error, the rest unused.
  JNIEnv *env = stmt->env;
  AgentConnRec *conn = stmt->conn;
  conn->env = env;
  if (!JW_Try<void>(env, conn->connection, JM_CONN_SET_AUTO_COMMIT, nullptr, static_cast<jboolean>(JNI_FALSE))) {
    return JDBC_BATCH_NOT_TAKEN;
  }
  int rc = RunBatch(stmt, rows, true);
  if (rc == 0 && !JW_Try<void>(env, conn->connection, JM_CONN_COMMIT, nullptr)) rc = JDBC_BATCH_NOT_TAKEN;
  if (rc != 0) {
    (void)JW_Try<void>(env, conn->connection, JM_CONN_ROLLBACK, nullptr);
    stmt->rowCount = 0;
    stmt->flags &= static_cast<uint16_t>(~(ASF_EXECUTED | ASF_NO_MORE_ROWS));
  }
  // Left off, the connection would stay in a transaction the application
  // does not know of: that failure is the statement's error.
  if (const int failed = JW_Call<void>(JW_Of(stmt), conn->connection, nullptr, JM_CONN_SET_AUTO_COMMIT,
                                       nullptr, static_cast<jboolean>(JNI_TRUE));
      failed != 0) {
    return failed;
  }
  return rc;
}

void JDBC_ClearParamStatus(AgentStmtRec *stmt) {
  heap_Free(stmt->paramStatus);
  stmt->paramStatus = nullptr;
  stmt->paramStatusCount = 0;
}
