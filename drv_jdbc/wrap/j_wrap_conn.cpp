// The wrapper steps (j_wrap.h) and the Connection and Statement wrappers
// (j_wrap_conn.h).
#include "drv_jdbc/wrap/j_wrap_conn.h"

#include <cstdint>
#include <cstring>

#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"

namespace {

// Carries out java.sql.Connection and java.sql.Statement calls for the agent and turns their
// outcome into agent return codes. A wrapper takes the environment, text mode and error list from
// its record through JW_Of, converts text arguments with JW_Text, calls through JW_Call or JW_Try,
// and copies the result out. The small helpers in the unnamed namespace hold the patterns the
// public wrappers share: a boolean, integer, object or void call, and a statement kept in
// stmt->jStmt. The shared steps declared in j_wrap.h are defined here too, and the metadata
// wrappers build on them.
constexpr char kSource[] = "drv_jdbc/wrap/j_wrap_conn.cpp";
// Slash form of the class name; JC_StmtGetSerial passes it to JC_LoadClass together with the
// connection's class loader.
constexpr char kSerialClass[] = "com/informix/jdbc/IfmxStatement";

// 68 for any failure of a prepare or execute call.
int SqlStatus(int rc) { return rc != 0 ? ERR_SYNTAX : 0; }

// The statement-creating wrappers: the result kept as a global reference in
// stmt->jStmt, the local one deleted.
int KeepStatement(AgentStmtRec *stmt, jobject jConn, JcMethodId id, const JcLocal<jstring> *sql) {
  const JwRec rec = JW_Of(stmt);
  // Cleared first, so a failure further down leaves null rather than a stale reference. An earlier
  // global reference is not deleted here, so the caller must have released it.
  stmt->jStmt = nullptr;
  jobject made = nullptr;
  // A null sql pointer selects the Java method without arguments (createStatement); otherwise the
  // converted text is the single argument.
  const int rc = sql != nullptr ? JW_Call(rec, jConn, nullptr, id, &made, sql->get())
                                : JW_Call(rec, jConn, nullptr, id, &made);
  // The holder takes the result before rc is looked at, so the local reference is deleted on the
  // error return as well.
  JcLocal<jobject> local(rec.env, made);
  if (rc != 0 || !local) return rc;
  // A local reference ends with its native frame and belongs to one thread; the global one lets
  // the statement be used by later agent operations.
  stmt->jStmt = rec.env->NewGlobalRef(local.get());
  if (stmt->jStmt == nullptr) return JW_Bail(rec.env, ERR_NO_MEMORY);
  return 0;
}

// A text that cannot be converted returns ERR_GENERAL unchanged. Any failure after that, a global
// reference that cannot be made included, becomes ERR_SYNTAX through SqlStatus.
int Prepare(AgentStmtRec *stmt, jobject jConn, const char *sql, JcMethodId id) {
  JcLocal<jstring> text;
  if (const int rc = JW_Text(JW_Of(stmt), sql, &text); rc != 0) return rc;
  return SqlStatus(KeepStatement(stmt, jConn, id, &text));
}

// execute(sql) for either record; the boolean into *out when wanted.
int Execute(const JwRec &rec, jobject jStmt, const char *sql, uint8_t *out) {
  JcLocal<jstring> text;
  if (const int rc = JW_Text(rec, sql, &text); rc != 0) return rc;
  jboolean isResultSet = JNI_FALSE;
  // Only the Java call goes through SqlStatus; the conversion failure above keeps its own number,
  // so a caller can tell the two apart.
  const int rc = SqlStatus(JW_Call(rec, jStmt, nullptr, JM_STMT_EXECUTE, &isResultSet, text.get()));
  if (rc == 0 && out != nullptr) *out = isResultSet ? 1 : 0;
  return rc;
}

// Serves boolean getters without arguments. The output becomes exactly 0 or 1, is left untouched
// on failure, and may be null when the caller wants only the status.
int GetBool(const JwRec &rec, jobject target, JcMethodId id, uint8_t *out) {
  jboolean value = JNI_FALSE;
  const int rc = JW_Call(rec, target, nullptr, id, &value);
  if (rc == 0 && out != nullptr) *out = value ? 1 : 0;
  return rc;
}

// Integer counterpart of GetBool, with the same rule: *out is written only on success.
int GetInt(const JwRec &rec, jobject target, JcMethodId id, int32_t *out) {
  jint value = 0;
  const int rc = JW_Call(rec, target, nullptr, id, &value);
  if (rc == 0 && out != nullptr) *out = value;
  return rc;
}

// Unlike GetBool and GetInt, this overwrites *out on failure too, with null, so a caller never
// holds an undefined reference. On success the caller owns the local reference.
int GetObject(const JwRec &rec, jobject target, JcMethodId id, jobject *out) {
  jobject value = nullptr;
  const int rc = JW_Call(rec, target, nullptr, id, &value);
  if (out != nullptr) {
    *out = rc == 0 ? value : nullptr;
  }
  // Nobody receives the reference in these two cases, so it is deleted here instead of staying in
  // the local frame.
  if ((rc != 0 || out == nullptr) && value != nullptr) rec.env->DeleteLocalRef(value);
  return rc;
}

// The template type is spelled out because it cannot be deduced from a null out pointer.
int Void(const JwRec &rec, jobject target, JcMethodId id) {
  return JW_Call<void>(rec, target, nullptr, id, nullptr);
}

// The holder keeps the Java string alive until the call has returned, then deletes it.
int SetText(const JwRec &rec, jobject target, JcMethodId id, const char *value) {
  JcLocal<jstring> text;
  if (const int rc = JW_Text(rec, value, &text); rc != 0) return rc;
  return JW_Call<void>(rec, target, nullptr, id, nullptr, text.get());
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrapper steps.

JwRec JW_Of(AgentConnRec *conn) { return JwRec{conn->env, conn->wide, &conn->errors}; }

// The result points at the record's own error list, so the record must outlive it.
JwRec JW_Of(AgentStmtRec *stmt) {
  return JwRec{stmt->env, static_cast<int>(stmt->wide), &stmt->errors};
}

int JW_Bail(JNIEnv *env, int number) {
  if (env != nullptr) env->ExceptionClear();
  return number;
}

int JW_Text(const JwRec &rec, const char *text, JcLocal<jstring> *out, bool keepNull) {
  *out = JcLocal<jstring>();
  // *out has just been emptied, so success with an empty holder is how a Java null argument is
  // expressed.
  if (text == nullptr && keepNull) return 0;
  JcLocal<jstring> made(rec.env, JC_StringFromC(rec.env, text != nullptr ? text : "", rec.utf8));
  // Both tests count: a string may be missing, or present with an exception pending, and further
  // JNI calls are not allowed in that state.
  if (!made || rec.env->ExceptionCheck()) return JW_Bail(rec.env, ERR_GENERAL);
  *out = static_cast<JcLocal<jstring> &&>(made);
  return 0;
}

// size counts the terminating NUL. Null bytes or a len of 0 or less still write an empty string,
// so a usable buffer ends up terminated.
int32_t JW_CopyFixed(const char *bytes, int32_t len, char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  int32_t n = bytes != nullptr && len > 0 ? len : 0;
  // Example: "a" followed by the three bytes E2 82 AC, len 4, size 4. n starts at 3, bytes[3] and
  // bytes[2] are continuation bytes, so n drops to 1 and only "a" is copied. With size 5 all four
  // bytes fit.
  if (n > size - 1) {
    n = size - 1;
    // The first byte left out continues a sequence: cut before its lead byte.
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0u) == 0x80u) --n;
  }
  if (n > 0) memcpy(buffer, bytes, static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

int JW_StringToFixed(const JwRec &rec, jstring text, char *buffer, int32_t size) {
  // Tested before pinning, so without a usable buffer the string is not touched and 0 is returned.
  if (buffer == nullptr || size <= 0) return 0;
  JcPinnedString pin;
  if (JC_StringPin(rec.env, text, &pin, rec.utf8) != JC_OK) return JW_Bail(rec.env, ERR_NO_MEMORY);
  (void)JW_CopyFixed(pin.bytes, pin.len, buffer, size);
  JC_StringUnpin(rec.env, &pin);
  return 0;
}

int JW_StringToHeap(const JwRec &rec, jstring text, char **out) {
  *out = text != nullptr ? JC_StringToC(rec.env, text, rec.utf8) : heap_Strdup("");
  // Both branches above give heap text, so the caller frees the result the same way whether the
  // Java string was null or not.
  if (*out != nullptr) return 0;
  log_Write(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
  return JW_Bail(rec.env, ERR_NO_MEMORY);
}

// ---------------------------------------------------------------------------
// Connection.

int JC_ConnGetMetaData(AgentConnRec *conn, jobject jConn, jobject *outMetaData) {
  return GetObject(JW_Of(conn), jConn, JM_CONN_GET_META_DATA, outMetaData);
}

int JC_ConnGetAutoCommit(AgentConnRec *conn, jobject jConn, uint8_t *outValue) {
  return GetBool(JW_Of(conn), jConn, JM_CONN_GET_AUTO_COMMIT, outValue);
}

int JC_ConnIsClosed(AgentConnRec *conn, jobject jConn, uint8_t *outValue) {
  return GetBool(JW_Of(conn), jConn, JM_CONN_IS_CLOSED, outValue);
}

// Has its own body because GetBool passes no argument to the Java method.
int JC_ConnIsValid(AgentConnRec *conn, jobject jConn, int32_t seconds, uint8_t *outValue) {
  jboolean value = JNI_FALSE;
  const int rc = JW_Call(JW_Of(conn), jConn, nullptr, JM_CONN_IS_VALID, &value, static_cast<jint>(seconds));
  if (rc == 0 && outValue != nullptr) *outValue = value ? 1 : 0;
  return rc;
}

int JC_ConnIsReadOnly(AgentConnRec *conn, jobject jConn, uint8_t *outValue) {
  return GetBool(JW_Of(conn), jConn, JM_CONN_IS_READ_ONLY, outValue);
}

int JC_ConnGetTransactionIsolation(AgentConnRec *conn, jobject jConn, int32_t *outLevel) {
  return GetInt(JW_Of(conn), jConn, JM_CONN_GET_TRANSACTION_ISOLATION, outLevel);
}

int JC_ConnGetCatalog(AgentConnRec *conn, jobject jConn, char *buffer, int32_t size) {
  const JwRec rec = JW_Of(conn);
  jobject value = nullptr;
  if (const int rc = JW_Call(rec, jConn, nullptr, JM_CONN_GET_CATALOG, &value); rc != 0) {
    // No holder owns the value yet on this path, so it is deleted by hand.
    if (value != nullptr) rec.env->DeleteLocalRef(value);
    return rc;
  }
  JcLocal<jstring> catalog(rec.env, static_cast<jstring>(value));
  return JW_StringToFixed(rec, catalog.get(), buffer, size);
}

int JC_ConnCreateStatement(AgentConnRec *conn, jobject jConn, jobject *outStmt) {
  return GetObject(JW_Of(conn), jConn, JM_CONN_CREATE_STATEMENT, outStmt);
}

int JC_ConnCreateStatementStmt(AgentStmtRec *stmt, jobject jConn) {
  return KeepStatement(stmt, jConn, JM_CONN_CREATE_STATEMENT, nullptr);
}

int JC_ConnPrepareStatement(AgentStmtRec *stmt, jobject jConn, const char *sql) {
  return Prepare(stmt, jConn, sql, JM_CONN_PREPARE_STATEMENT);
}

int JC_ConnPrepareCall(AgentStmtRec *stmt, jobject jConn, const char *sql) {
  return Prepare(stmt, jConn, sql, JM_CONN_PREPARE_CALL);
}

int JC_ConnClose(AgentConnRec *conn, jobject jConn) { return Void(JW_Of(conn), jConn, JM_CONN_CLOSE); }

int JC_ConnCommit(AgentConnRec *conn, jobject jConn) { return Void(JW_Of(conn), jConn, JM_CONN_COMMIT); }

int JC_ConnRollback(AgentConnRec *conn, jobject jConn) {
  return Void(JW_Of(conn), jConn, JM_CONN_ROLLBACK);
}

// The comparison comes before the cast because jboolean has 8 bits: a value of 256 would be cut to
// 0 by the cast alone, but passes as true here.
int JC_ConnSetAutoCommit(AgentConnRec *conn, jobject jConn, int32_t value) {
  return JW_Call<void>(JW_Of(conn), jConn, nullptr, JM_CONN_SET_AUTO_COMMIT, nullptr,
                       static_cast<jboolean>(value != 0));
}

int JC_ConnSetReadOnly(AgentConnRec *conn, jobject jConn, int32_t value) {
  return JW_Call<void>(JW_Of(conn), jConn, nullptr, JM_CONN_SET_READ_ONLY, nullptr,
                       static_cast<jboolean>(value != 0));
}

int JC_ConnSetCatalog(AgentConnRec *conn, jobject jConn, const char *catalog) {
  return SetText(JW_Of(conn), jConn, JM_CONN_SET_CATALOG, catalog);
}

int JC_ConnSetTransactionIsolation(AgentConnRec *conn, jobject jConn, int32_t level) {
  return JW_Call<void>(JW_Of(conn), jConn, nullptr, JM_CONN_SET_TRANSACTION_ISOLATION, nullptr,
                       static_cast<jint>(level));
}

int JC_ConnNativeSQL(AgentConnRec *conn, jobject jConn, const char *sql, char **outText) {
  *outText = nullptr;
  const JwRec rec = JW_Of(conn);
  JcLocal<jstring> text;
  if (const int rc = JW_Text(rec, sql, &text); rc != 0) return rc;
  jobject value = nullptr;
  const int rc = JW_Call(rec, jConn, nullptr, JM_CONN_NATIVE_SQL, &value, text.get());
  // Taken into a holder before rc is tested, so the local reference is released on both returns;
  // *outText stays null on failure.
  JcLocal<jstring> result(rec.env, static_cast<jstring>(value));
  if (rc != 0) return rc;
  return JW_StringToHeap(rec, result.get(), outText);
}

// ---------------------------------------------------------------------------
// Statement.

int JC_StmtExecute(AgentStmtRec *stmt, jobject jStmt, const char *sql, uint8_t *outIsResultSet) {
  return Execute(JW_Of(stmt), jStmt, sql, outIsResultSet);
}

// Passes null for the boolean, so whether the statement produced a ResultSet is not reported to
// the caller.
int JC_StmtExecuteConn(AgentConnRec *conn, jobject jStmt, const char *sql) {
  return Execute(JW_Of(conn), jStmt, sql, nullptr);
}

int JC_StmtCloseConn(AgentConnRec *conn, jobject jStmt) { return Void(JW_Of(conn), jStmt, JM_STMT_CLOSE); }

int JC_StmtClose(AgentStmtRec *stmt, jobject jStmt) { return Void(JW_Of(stmt), jStmt, JM_STMT_CLOSE); }

int JC_StmtGetMoreResults(AgentStmtRec *stmt, jobject jStmt, uint8_t *outValue) {
  return GetBool(JW_Of(stmt), jStmt, JM_STMT_GET_MORE_RESULTS, outValue);
}

int JC_StmtGetUpdateCount(AgentStmtRec *stmt, jobject jStmt, int32_t *outCount) {
  return GetInt(JW_Of(stmt), jStmt, JM_STMT_GET_UPDATE_COUNT, outCount);
}

int JC_StmtSetCursorName(AgentStmtRec *stmt, jobject jStmt, const char *name) {
  return SetText(JW_Of(stmt), jStmt, JM_STMT_SET_CURSOR_NAME, name);
}

int JC_StmtGetQueryTimeout(AgentStmtRec *stmt, jobject jStmt, int32_t *outSeconds) {
  return GetInt(JW_Of(stmt), jStmt, JM_STMT_GET_QUERY_TIMEOUT, outSeconds);
}

int JC_StmtSetQueryTimeout(AgentStmtRec *stmt, jobject jStmt, int32_t seconds) {
  return JW_Call<void>(JW_Of(stmt), jStmt, nullptr, JM_STMT_SET_QUERY_TIMEOUT, nullptr,
                       static_cast<jint>(seconds));
}

void JC_StmtHintMaxRows(AgentStmtRec *stmt, jobject jStmt, uint32_t rows) {
  // Java takes a signed int: 3000000000 would turn negative, so it is capped at 2147483647.
  // Smaller values, 0 included, pass unchanged.
  const auto limit = static_cast<jint>(rows > INT32_MAX ? INT32_MAX : rows);
  (void)JW_Try<void>(stmt->env, jStmt, JM_STMT_SET_MAX_ROWS, nullptr, limit);
}

int JC_StmtGetSerial(AgentStmtRec *stmt, jobject jStmt, int32_t *outSerial) {
  AgentConnRec *conn = stmt->conn;
  if (conn == nullptr || conn->env == nullptr) return ERR_GENERAL;
  // The connection's environment is used from here on, for the class, the instance test and the
  // call, since local references such as cls are valid only with the environment that made them.
  JNIEnv *env = conn->env;
  JcLocal<jclass> cls(env, JC_LoadClass(conn, conn->classLoader, kSerialClass));
  // The method of that interface may only be called on its instances.
  if (!cls || env->ExceptionCheck() || !env->IsInstanceOf(jStmt, cls.get()))
    return JW_Bail(env, ERR_GENERAL);
  // Built by hand because JW_Of(stmt) would take stmt->env; the errors still go to the statement's
  // list.
  const JwRec rec = {env, static_cast<int>(stmt->wide), &stmt->errors};
  jint serial = 0;
  // cls is passed so that the method is looked up on the vendor interface instead of the object's
  // own class.
  const int rc = JW_Call(rec, jStmt, cls.get(), JM_IFMX_STMT_GET_SERIAL, &serial);
  if (rc == 0 && outSerial != nullptr) *outSerial = serial;
  return SqlStatus(rc);
}
