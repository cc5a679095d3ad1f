// Prepare and describe (see j_prepare.h).
#include "drv_jdbc/agent/j_prepare.h"

#include <atomic>
#include <cstring>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/agent/j_describe.h"
#include "drv_jdbc/jni/j_classes.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_sql.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/jdbc_types.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_prepare.cpp";
constexpr jint kPrepareFrame = 256;
constexpr jint kFrameSize = 64;
constexpr int16_t kUndescribedParam = -9999;  // i16 type of a parameter not yet described

void DropDescriptions(AgentStmtRec *stmt) {
  if (stmt->jDescAnswers != nullptr) {
    if (stmt->env != nullptr) stmt->env->DeleteGlobalRef(stmt->jDescAnswers);
    stmt->jDescAnswers = nullptr;
  }
  ColDescs_Free(stmt->cols, stmt->colCount);
  stmt->cols = nullptr;
  stmt->colCount = 0;
  stmt->flags &= static_cast<uint16_t>(~ASF_DESCRIBED);
}

// getMetaData failed or gave nothing: this connection describes after
// execution from now on, and the failure is not reported.
int StopDescribingByMetaData(AgentStmtRec *stmt) {
  stmt->conn->describeByMetaData = 0;
  JDBC_ClearErrors(&stmt->errors);
  return 0;
}

// Where the connection's descriptions take base names from: decided once,
// on its first description, by the metadata's class and the database
// product. Statements of one connection may describe on several threads:
// two first askers compute the same answer.
AgentBaseNames BaseNameSource(AgentStmtRec *stmt, jobject rsmd) {
  AgentConnRec *conn = stmt->conn;
  std::atomic_ref<int32_t> source(conn->baseNames);
  const int32_t known = source.load(std::memory_order_acquire);
  if (known != ABN_UNDECIDED) return static_cast<AgentBaseNames>(known);
  AgentBaseNames answer = ABN_COLUMN_NAME;
  if (JC_RsmdHasBaseNames(stmt, rsmd)) {
    answer = ABN_EXTENSION;
  } else {
    JNIEnv *env = stmt->env;
    jobject name = nullptr;
    if (conn->metaData != nullptr && JW_Try(env, conn->metaData, JM_DBMD_GET_DATABASE_PRODUCT_NAME, &name)) {
      JcLocal<jstring> text(env, static_cast<jstring>(name));
      char *product = text ? JC_StringToC(env, text.get(), 1) : nullptr;
      env->ExceptionClear();
      // These drivers answer getColumnName with the label.
      if (product != nullptr && (strstr(product, "Derby") != nullptr || strcmp(product, "PostgreSQL") == 0)) {
        answer = ABN_TABLE_ONLY;
      }
      heap_Free(product);
    }
  }
  source.store(answer, std::memory_order_release);
  return answer;
}

// A heap text of an optional metadata call: "" when the call failed (its
// error dropped) or gave nothing. Null only when no memory is left.
char *OptionalText(AgentStmtRec *stmt, int rc, char *text) {
  if (rc == 0 && text != nullptr) return text;
  heap_Free(text);
  JDBC_ClearErrors(&stmt->errors);
  return heap_Strdup("");
}

// The column's underlying table into out->table and, where the driver names
// it, its underlying column into out->name; a column without one is marked
// kColDescNoBaseColumn (its name stays what getColumnName said). A driver
// that refuses one of these calls leaves the names as getColumnName and
// getColumnLabel gave them, with no error behind. 0 or ERR_NO_MEMORY.
int FillBaseNames(AgentStmtRec *stmt, int32_t column, ColDesc *out) {
  jobject rsmd = stmt->jRsmd;
  const AgentBaseNames source = BaseNameSource(stmt, rsmd);
  char *table = nullptr;
  bool named = false;  // out->name is the underlying column
  if (source == ABN_EXTENSION) {
    char *base = nullptr;
    int rc = JC_RsmdGetBaseColumnName(stmt, rsmd, column, &base);
    base = OptionalText(stmt, rc, base);
    if (base == nullptr) return ERR_NO_MEMORY;
    named = base[0] != '\0';
    if (named) (void)JW_CopyFixed(base, static_cast<int32_t>(strlen(base)), out->name, sizeof out->name);
    heap_Free(base);
    rc = JC_RsmdGetBaseTableName(stmt, rsmd, column, &table);
    table = OptionalText(stmt, rc, table);
  } else {
    const int rc = JC_RsmdGetTableName(stmt, rsmd, column, &table);
    table = OptionalText(stmt, rc, table);
    // Without a table the name is an expression's label.
    named = source == ABN_COLUMN_NAME && table != nullptr && table[0] != '\0';
  }
  if (table == nullptr) return ERR_NO_MEMORY;
  if (!named) out->flags |= kColDescNoBaseColumn;
  if (table[0] != '\0') {
    out->table = table;
  } else {
    heap_Free(table);
  }
  return 0;
}

// Reads one column's metadata in the order the describe contract fixes and
// fills *out. 0 or the error of a call other than getScale/getPrecision.
// RowBlock.describeAnswers (drv_jdbc/java) makes the same calls, here and in
// FillBaseNames, under the same conditions: a metadata call added here goes
// there too, or an execution would keep a description the call would change.
int DescribeOne(AgentStmtRec *stmt, int32_t column, ColDesc *out) {
  jobject rsmd = stmt->jRsmd;
  JdbcColumnMeta meta{};
  int rc = JC_RsmdGetColumnType(stmt, rsmd, column, &meta.jdbcType);
  if (rc == 0) rc = JC_RsmdGetColumnDisplaySize(stmt, rsmd, column, &meta.displaySize);
  if (rc != 0) return rc;
  bool money = false;
  if (JDBC_TypeNameMayZone(meta.jdbcType) || meta.jdbcType == JTYPE_DOUBLE) {
    // A driver that says the zone, or money, only in the type name (PostgreSQL).
    char *typeName = nullptr;
    if (JC_RsmdGetColumnTypeName(stmt, rsmd, column, &typeName) == 0) {
      meta.jdbcType = JDBC_ZonedTypeCode(meta.jdbcType, typeName);
      money = JDBC_IsMoney(meta.jdbcType, typeName);
    } else {
      JDBC_ClearErrors(&stmt->errors);
    }
    heap_Free(typeName);
  }
  if (JC_RsmdGetScale(stmt, rsmd, column, &meta.scale) != 0) {
    JDBC_ClearErrors(&stmt->errors);
    meta.scale = 0;
  }
  rc = JC_RsmdIsNullable(stmt, rsmd, column, &meta.nullable);
  if (rc == 0) rc = JC_RsmdIsReadOnly(stmt, rsmd, column, &meta.readOnly);
  if (rc == 0) rc = JC_RsmdIsWritable(stmt, rsmd, column, &meta.writable);
  if (rc != 0) return rc;
  if (JC_RsmdGetPrecision(stmt, rsmd, column, &meta.precision) != 0) {
    JDBC_ClearErrors(&stmt->errors);
    meta.precision = 0;
  }
  if (money) JDBC_MoneyAsDecimal(&meta);
  char *first = nullptr;
  char *second = nullptr;
  // The name is what getColumnName says (the underlying column where the
  // driver says it; FillBaseNames settles that), the label what the select
  // list calls the column.
  rc = JC_RsmdGetColumnName(stmt, rsmd, column, &first);
  if (rc == 0) rc = JC_RsmdGetColumnLabel(stmt, rsmd, column, &second);
  if (rc != 0) {
    heap_Free(first);
    return rc;
  }
  (void)JW_CopyFixed(first, static_cast<int32_t>(strlen(first)), out->name, sizeof out->name);
  if (second[0] != '\0') {
    out->label = second;
    heap_Free(first);
  } else {
    out->label = first;
    heap_Free(second);
  }
  const AgentConnRec *conn = stmt->conn;
  const DescribeSettings settings = {static_cast<int32_t>(stmt->wide), conn->options.NegPrecFix,
                                     conn->options.patchNullSizeOfSqlChar, conn->options.JET,
                                     conn->odbcVersion};
  JDBC_DescribeColumn(&meta, &settings, out);
  if (money) {
    out->flags |= kColDescMoney;
    out->bufferLength = kMoneyTextLength;
  }
  return FillBaseNames(stmt, column, out);
}

// Describes the result of rsmd (a local reference, deleted here; null: no
// result to describe) into the statement's descriptions, keeping rsmd as
// stmt->jRsmd. mode 'P' (prepare) or 'E' (execution), as JDBC_DescribeResult.
int DescribeFrom(AgentStmtRec *stmt, jobject rsmd, char mode);

// Applies the statement's query timeout to its new Java statement, the
// connection's fetch block size as its fetch size, so that a back end that
// streams a result (PostgreSQL outside autocommit) sends it a block at a
// time, and its row limit (a back end that sends the whole result at once
// then sends only that many rows); a driver that refuses a hint keeps its
// default.
int ApplyStatementSettings(AgentStmtRec *stmt) {
  if (const int32_t rows = stmt->conn->options.FetchSize; rows > 0) {
    (void)JW_Try<void>(stmt->env, stmt->jStmt, JM_STMT_SET_FETCH_SIZE, nullptr, static_cast<jint>(rows));
  }
  if (stmt->maxRows != 0) JC_StmtHintMaxRows(stmt, stmt->jStmt, stmt->maxRows);
  if (stmt->queryTimeout <= 0) return 0;
  return JC_StmtSetQueryTimeout(stmt, stmt->jStmt, stmt->queryTimeout);
}

}  // namespace

bool JDBC_StatementFailedToDescribe(const AgentStmtRec *stmt, int rc) {
  if (rc == 0) return false;
  const AgentError *last = stmt->errors.head;
  if (last == nullptr) return false;
  while (last->next != nullptr) last = last->next;
  const char *state = last->sqlstate != nullptr ? last->sqlstate : "";
  return strlen(state) == 5 && strcmp(state, "S1000") != 0 && strcmp(state, "HY000") != 0 &&
         strncmp(state, "0A", 2) != 0;
}

int JDBC_DescribeResult(AgentStmtRec *stmt, char mode) {
  const AgentSqlAnalysis &analysis = stmt->analysis;
  if (mode == 'P' && analysis.kind == JDBC_SQL_SELECT && analysis.markerCount == 0) {
    stmt->rowCount = 0;
    const int rc = JDBC_ExecuteRow(stmt, 0);
    if (rc == 0) stmt->flags |= ASF_EXECUTED_AT_PREPARE;
    return rc;
  }
  jobject rsmd = nullptr;
  if (mode == 'E') {
    if (stmt->jRs == nullptr) return 0;
    const int rc = JC_RsGetMetaData(stmt, stmt->jRs, &rsmd);
    if (rc != 0) return rc;
  } else {
    if (stmt->conn->describeByMetaData == 0) return 0;
    const int rc = JC_PstmtGetMetaData(stmt, stmt->jStmt, &rsmd);
    if (JDBC_StatementFailedToDescribe(stmt, rc)) return rc;
    if (rc != 0 || (rsmd == nullptr && analysis.kind == JDBC_SQL_SELECT))
      return StopDescribingByMetaData(stmt);
  }
  return DescribeFrom(stmt, rsmd, mode);
}

namespace {

int DescribeFrom(AgentStmtRec *stmt, jobject rsmd, char mode) {
  JNIEnv *env = stmt->env;
  if (rsmd == nullptr) return 0;
  if (stmt->jRsmd != nullptr) env->DeleteGlobalRef(stmt->jRsmd);
  stmt->jRsmd = env->NewGlobalRef(rsmd);
  env->DeleteLocalRef(rsmd);
  if (stmt->jRsmd == nullptr) return JW_Bail(env, ERR_NO_MEMORY);

  int32_t count = 0;
  int rc = JC_RsmdGetColumnCount(stmt, stmt->jRsmd, &count);
  if (rc != 0) return mode == 'P' && !JDBC_StatementFailedToDescribe(stmt, rc) ? StopDescribingByMetaData(stmt) : rc;
  DropDescriptions(stmt);
  stmt->colCount = str_ClampU16(count);
  if (stmt->colCount == 0) return 0;
  ColDesc *cols = ColDescs_Alloc(stmt->colCount);
  if (cols == nullptr) {
    stmt->colCount = 0;
    return ERR_NO_MEMORY;
  }
  for (uint16_t i = 0; i < stmt->colCount && rc == 0; ++i) {
    rc = DescribeOne(stmt, i + 1, &cols[i]);
  }
  if (rc != 0) {
    ColDescs_Free(cols, stmt->colCount);
    stmt->colCount = 0;
    return rc;
  }
  stmt->cols = cols;
  stmt->flags |= ASF_DESCRIBED;
  return 0;
}

// What RowBlock.describeAnswers says of rsmd against the answers the current
// description was made from: a new local reference (the kept answers
// themselves when nothing differs, else new ones), or null when the check
// could not be made (nothing pending, nothing recorded). The class is
// defined here when no reader defined it yet.
jobject DescribeAnswers(AgentStmtRec *stmt, jobject rsmd) {
  JNIEnv *env = stmt->env;
  const auto source = std::atomic_ref<int32_t>(stmt->conn->baseNames).load(std::memory_order_acquire);
  const auto ask = [&] {
    jobject answers = nullptr;
    if (JC_CallStaticObjectRow(env, JM_ROWBLOCK_DESCRIBE_ANSWERS, &answers, rsmd, stmt->jDescAnswers,
                               static_cast<jint>(source)) == JC_OK) {
      return answers;
    }
    env->ExceptionClear();
    return static_cast<jobject>(nullptr);
  };
  jobject answers = ask();
  if (answers == nullptr && stmt->resultDescribes == 1) {
    jclass cls = nullptr;
    if (JC_DefineRowBlockClass(env, &cls) != 0) return nullptr;
    env->DeleteLocalRef(cls);
    answers = ask();
  }
  return answers;
}

// Describes the result an execution just opened (stmt->jRs). From the
// second execution after a prepare on, the metadata's answers are compared
// with those the current description was made from: equal answers make the
// same description (RowBlock.describeAnswers), which then stays, with only
// the metadata reference renewed; any difference, a failed check or a
// result without metadata describes anew as the first execution did, and
// keeps the new answers. A statement run once pays nothing for the check.
int DescribeExecuted(AgentStmtRec *stmt) {
  JNIEnv *env = stmt->env;
  jobject rsmd = nullptr;
  const bool described = (stmt->flags & ASF_DESCRIBED) != 0;
  if (const int rc = JC_RsGetMetaData(stmt, stmt->jRs, &rsmd); rc != 0) {
    if (described) DropDescriptions(stmt);
    return rc;
  }
  JcLocal<jobject> answers;
  if (rsmd != nullptr && stmt->resultDescribes > 0) answers = JcLocal<jobject>(env, DescribeAnswers(stmt, rsmd));
  if (answers && described && stmt->cols != nullptr && stmt->jDescAnswers != nullptr &&
      env->IsSameObject(answers.get(), stmt->jDescAnswers)) {
    jobject kept = env->NewGlobalRef(rsmd);
    env->DeleteLocalRef(rsmd);
    if (kept == nullptr) return JW_Bail(env, ERR_NO_MEMORY);
    if (stmt->jRsmd != nullptr) env->DeleteGlobalRef(stmt->jRsmd);
    stmt->jRsmd = kept;
    return 0;
  }
  if (described) DropDescriptions(stmt);
  if (stmt->jDescAnswers != nullptr) {
    env->DeleteGlobalRef(stmt->jDescAnswers);
    stmt->jDescAnswers = nullptr;
  }
  const int rc = DescribeFrom(stmt, rsmd, 'E');
  if (stmt->resultDescribes < UINT16_MAX) ++stmt->resultDescribes;
  if (rc == 0 && answers && (stmt->flags & ASF_DESCRIBED) != 0) {
    stmt->jDescAnswers = env->NewGlobalRef(answers.get());  // none kept: the next one describes anew
  }
  return rc;
}

}  // namespace

int JDBC_ParamDescsAlloc(AgentStmtRec *stmt) {
  stmt->paramCount = stmt->analysis.markerCount;
  if (stmt->paramCount == 0) return 0;
  ColDesc *descs = ColDescs_Alloc(stmt->paramCount);
  if (descs == nullptr) {
    stmt->paramCount = 0;
    return ERR_NO_MEMORY;
  }
  const bool call = (stmt->flags & ASF_PROCEDURE) != 0;
  for (uint16_t i = 0; i < stmt->paramCount; ++i) {
    ColDesc &d = descs[i];
    if (call) memcpy(d.name, "*B", 3);
    d.sqlType16 = kUndescribedParam;
    d.sqlType = 12;
    d.columnSize = 255;
    d.decimalDigits = 0;
    d.displaySize = 255;
    d.bufferType = BT_CSTR;
    d.bufferLength = 0;
    d.flags = 2;
  }
  stmt->paramDescs = descs;
  return 0;
}

int JDBC_ExecuteRow(AgentStmtRec *stmt, int32_t row) {
  JNIEnv *env = stmt->env;
  int rc = 0;
  if (stmt->paramCount > 0) rc = JDBC_BindParams(stmt, row);
  uint8_t isResultSet = 0;
  if (rc == 0) rc = JC_PstmtExecute(stmt, stmt->jStmt, &isResultSet);
  jobject rs = nullptr;
  if (rc == 0) rc = JC_PstmtGetResultSet(stmt, stmt->jStmt, &rs);
  if (rc != 0) {
    stmt->rowCount = row;
    return rc;
  }
  if (stmt->jRs != nullptr) {
    (void)JC_RsClose(stmt, stmt->jRs);
    env->DeleteGlobalRef(stmt->jRs);
    stmt->jRs = nullptr;
  }
  if (rs != nullptr) {
    stmt->jRs = env->NewGlobalRef(rs);
    env->DeleteLocalRef(rs);
    if (stmt->jRs == nullptr) return JW_Bail(env, ERR_NO_MEMORY);
    rc = DescribeExecuted(stmt);
    if (rc != 0) return rc;
    stmt->flags |= ASF_EXECUTED | ASF_RESULT_SET;
  } else {
    stmt->flags |= ASF_EXECUTED;
  }
  ++stmt->rowsExecuted;
  return 0;
}

int DRV_Prepare(uint32_t handle, const char *sql) {
  AgentStmtRec *stmt = nullptr;
  int rc = JDBC_StmtEnter(handle, &stmt);
  if (rc != 0) return rc;
  JcLocalFrame frame(stmt->env, kPrepareFrame);
  JDBC_StmtReset(stmt);
  rc = JDBC_AnalyseSQL(&stmt->analysis, sql);
  if (rc != 0) {
    JDBC_PostError(&stmt->errors, rc);
    return rc;
  }
  const AgentSqlAnalysis &analysis = stmt->analysis;
  if (analysis.kind != JDBC_SQL_SELECT && stmt->conn->readOnly != 0) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Non SELECT in r/o connection");
    JDBC_PostError(&stmt->errors, ERR_READ_ONLY_CONNECTION);
    return ERR_READ_ONLY_CONNECTION;
  }
  jobject jConn = *stmt->jConnRef;
  if ((analysis.analysisFlags & JDBC_SQL_IS_CALL) != 0) {
    rc = JC_ConnPrepareCall(stmt, jConn, analysis.text);
    if (rc == 0) stmt->flags |= ASF_PROCEDURE;
    if (rc == 0) rc = ApplyStatementSettings(stmt);
    // A call with markers is described once it has run: which markers are
    // outputs is known only when the parameters are bound, and a driver that
    // describes by sending the text to the server (PostgreSQL's) takes every
    // unregistered marker for an argument ("function f(unknown, unknown)
    // does not exist" for f(IN, OUT)), a failure that would also end the
    // transaction outside autocommit.
    if (rc == 0 && analysis.markerCount == 0) rc = JDBC_DescribeResult(stmt, 'P');
  } else if (analysis.kind != JDBC_SQL_OTHER || analysis.markerCount > 0) {
    // Markers inside escape sections alone still need a PreparedStatement.
    rc = JC_ConnPrepareStatement(stmt, jConn, analysis.text);
    if (rc == 0) rc = ApplyStatementSettings(stmt);
    if (rc == 0) rc = JDBC_DescribeResult(stmt, 'P');
  } else {
    rc = JC_ConnCreateStatementStmt(stmt, jConn);
    if (rc == 0) stmt->plainStatement = 1;
    if (rc == 0) rc = ApplyStatementSettings(stmt);
  }
  if (rc == 0) rc = JDBC_ParamDescsAlloc(stmt);
  if (rc != 0) return rc;
  if (stmt->paramCount == 0) stmt->flags &= static_cast<uint16_t>(~ASF_BIND_NEEDED);
  stmt->flags |= ASF_PREPARED;
  return 0;
}

int DRV_NativeSql(uint32_t handle, const char *sql, char *buffer, int32_t bufferLength,
                  uint16_t *outLength) {
  if (outLength != nullptr) *outLength = 0;
  auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle));
  if (conn == nullptr) return ERR_BAD_ARGUMENT;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  conn->env = env;
  JcLocalFrame frame(env, kFrameSize);
  char *answer = nullptr;
  const int rc = JC_ConnNativeSQL(conn, conn->connection, sql, &answer);
  if (rc != 0) return rc;
  int result = 0;
  if (buffer != nullptr) {
    const int32_t size = bufferLength < 0 ? 0 : bufferLength > 65535 ? 65535 : bufferLength;
    if (str_CopyOut(answer, buffer, size, outLength) != 0) result = ERR_TRUNCATED;
  }
  heap_Free(answer);
  return result;
}
