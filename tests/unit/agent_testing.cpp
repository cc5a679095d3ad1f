/*
 * Gives agent-level tests a shared agent environment and shortcuts to its connections and
 * statements. AgentServer sets the environment up on first use and keeps its handle in g_server;
 * AgentConnect and AgentTakeCalls go through it. Connections are opened through DRV_Connect, and
 * AgentConn then turns the handle into the record that AgentExec and AgentNewStmt work on. Those
 * two attach the calling thread to the JVM and store its JNIEnv in the record before any Java
 * call.
 */
#include "tests/unit/agent_testing.h"

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_config.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "scrs/cursor/cursor_state.h"
#include "util/handle_table.h"
#include "util/coldesc.h"
#include "util/heap.h"

const AgentBackEnd kAgentH2 = {"H2", "org.h2.Driver", "jdbc:h2:mem:agent;DB_CLOSE_DELAY=-1"};
const AgentBackEnd kAgentHsqldb = {"HSQLDB", "org.hsqldb.jdbc.JDBCDriver", "jdbc:hsqldb:mem:agent"};
const AgentBackEnd kAgentDerby = {
    "Derby", "{org.apache.derby.jdbc.EmbeddedDataSource;org.apache.derby.jdbc.EmbeddedXADataSource}",
    "DatabaseName=memory:agent;CreateDatabase=create"};

namespace {
uint32_t g_server = 0;
bool g_ready = false;
}  // namespace

bool AgentPostgres(AgentBackEnd *out, std::string *why) {
  // Static because AgentBackEnd holds bare pointers: the text must outlive this call. A later call
  // rewrites it.
  static std::string url;
  const char *port = getenv("ZORA_PG_PORT");
  if (port == nullptr || *port == '\0') {
    *why = "no PostgreSQL server: ZORA_PG_PORT is not set (scripts/test.sh starts one with scripts/lib/pg.sh)";
    return false;
  }
  // stringtype=unspecified makes the driver send string parameters untyped, so that the server
  // infers their type.
  url = std::string("jdbc:postgresql://127.0.0.1:") + port + "/postgres?stringtype=unspecified";
  *out = {"PostgreSQL", "org.postgresql.Driver", url.c_str(), "zora", "zora"};
  return true;
}

bool AgentStrictBackEnds() {
  const char *ci = getenv("CI");
  return ci != nullptr && strcmp(ci, "true") == 0;
}

uint32_t AgentServer() {
  if (!g_ready) {
    // Agent statements get the cursor layer's state, as under the library.
    SCS_InstallAgentHooks();
    EXPECT_EQ(JDBC_ConfigSet("/usr/share/java/", "h2.jar:hsqldb.jar:derby.jar:postgresql.jar:" ZORA_FAKEJDBC_JAR), 0);
    EXPECT_EQ(DRV_AllocServer(nullptr, &g_server), 0);
    // Set even if an expectation above failed, so the set-up is tried once per process and its
    // failure is reported once.
    g_ready = true;
  }
  return g_server;
}

int AgentConnect(const char *classList, const char *url, uint32_t *out, int32_t readOnly,
                 const char *user, const char *password, const char *options) {
  AgentConnectRequest request{};
  request.jdbcDriver = const_cast<char *>(classList);
  request.url = const_cast<char *>(url);
  request.user = const_cast<char *>(user);
  request.password = const_cast<char *>(password);
  request.options = const_cast<char *>(options);
  request.readOnly = readOnly;
  return DRV_Connect(AgentServer(), &request, out);
}

int AgentConnect(const AgentBackEnd &db, uint32_t *out) {
  return AgentConnect(db.classList, db.url, out, 0, db.user, db.password);
}

AgentConnRec *AgentConn(uint32_t handle) {
  return static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle));
}

std::vector<std::string> AgentErrors(uint32_t handle) {
  AgentErrorTexts texts{};
  std::vector<std::string> out;
  // A handle whose errors cannot be read gives an empty list.
  if (DRV_GetErrors(handle, &texts) != 0) return out;
  for (uint32_t i = 0; i < texts.count; ++i) {
    // A null text becomes "", which keeps the count and the positions of the other texts.
    out.push_back(texts.texts[i] != nullptr ? texts.texts[i] : "");
    heap_Free(texts.texts[i]);
  }
  // The array and each text in it belong to the caller, so both are freed here.
  heap_Free(texts.texts);
  return out;
}

std::string Joined(const std::vector<std::string> &texts) {
  std::string out;
  for (const auto &t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

int AgentExec(AgentConnRec *conn, const char *sql) {
  conn->env = JVM_AttachThread(nullptr);
  jobject stmt = nullptr;
  int rc = JC_ConnCreateStatement(conn, conn->connection, &stmt);
  // No statement was created, so there is nothing to close.
  if (rc != 0) return rc;
  rc = JC_StmtExecuteConn(conn, stmt, sql);
  (void)JC_StmtCloseConn(conn, stmt);
  // Local references are released by a return to Java, which does not happen here; without this
  // they would pile up over many calls.
  conn->env->DeleteLocalRef(stmt);
  return rc;
}

AgentStmtRec *AgentNewStmt(AgentConnRec *conn, uint32_t *handle) {
  // Zeroed, so jStmt is null until a statement is prepared, which AgentFreeStmt relies on.
  auto *stmt = static_cast<AgentStmtRec *>(heap_Calloc(1, sizeof(AgentStmtRec)));
  stmt->conn = conn;
  stmt->env = JVM_AttachThread(nullptr);
  stmt->wide = static_cast<uint32_t>(conn->wide);
  uint32_t h = 0;
  EXPECT_EQ(HDL_Alloc(&JDBC_Agent.stmtTable, &h, stmt), 0);
  if (handle != nullptr) *handle = h;
  return stmt;
}

void AgentFreeStmt(AgentStmtRec *stmt, uint32_t handle) {
  if (stmt->jStmt != nullptr) {
    (void)JC_StmtClose(stmt, stmt->jStmt);
    // jStmt is a global reference: it keeps the Java object alive until it is deleted, so the
    // close comes first.
    stmt->env->DeleteGlobalRef(stmt->jStmt);
  }
  // Comes after the close, so that an error recorded by it is freed as well.
  JDBC_ClearErrors(&stmt->errors);
  heap_Free(stmt);
  HDL_Release(&JDBC_Agent.stmtTable, handle);
}

int AgentPrepare(AgentStmtRec *stmt, const char *sql) {
  return JC_ConnPrepareStatement(stmt, stmt->conn->connection, sql);
}

std::string AgentTakeCalls() {
  auto *envRec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, AgentServer()));
  if (envRec == nullptr) return "?";
  // JC_LoadClass wants a connection record, so a temporary one carries just the thread's JNIEnv
  // and the agent's class loader.
  AgentConnRec loaderConn{};
  loaderConn.env = JVM_AttachThread(nullptr);
  loaderConn.classLoader = envRec->classLoader;
  JNIEnv *env = loaderConn.env;
  jclass calls = JC_LoadClass(&loaderConn, loaderConn.classLoader, "fakejdbc/Calls");
  JDBC_ClearErrors(&loaderConn.errors);
  if (calls == nullptr) {
    // A pending Java exception has to be cleared before the thread makes further ordinary JNI
    // calls.
    env->ExceptionClear();
    return "?";
  }
  jmethodID take = env->GetStaticMethodID(calls, "take", "()Ljava/lang/String;");
  auto text = take != nullptr ? static_cast<jstring>(env->CallStaticObjectMethod(calls, take))
                              : nullptr;
  env->DeleteLocalRef(calls);
  // Covers a missing method, where take is null and an exception is pending, as well as a call
  // that threw or returned null.
  if (env->ExceptionCheck() || text == nullptr) {
    env->ExceptionClear();
    return "?";
  }
  const char *chars = env->GetStringUTFChars(text, nullptr);
  std::string out = chars != nullptr ? chars : "?";
  // out already holds its own copy of the characters, so the JVM's buffer can go back.
  if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return out;
}

std::string AgentCellText(const RowBuffer *rows, uint16_t c, int32_t r) {
  const ColumnBuffer *col = &rows->cols[c];
  // Checked before the cell is read, because a NULL cell holds no meaningful value.
  if (col->ind[r] == kRbIndNull) return "NULL";
  const uint8_t *cell = CB_Cell(col, uint64_t(r));
  switch (col->tag) {
    case BT_I16: {
      int16_t v;
      // Copied out byte by byte, so the cell need not be aligned for the integer type.
      std::memcpy(&v, cell, 2);
      return std::to_string(v);
    }
    case BT_I32: {
      int32_t v;
      std::memcpy(&v, cell, 4);
      return std::to_string(v);
    }
    case BT_CSTR:
      return reinterpret_cast<const char *>(cell);
    // A four-byte length comes first and the text follows without a terminator, so the length has
    // to bound the string.
    case BT_VCHAR4: {
      uint32_t n;
      std::memcpy(&n, cell, 4);
      return std::string(reinterpret_cast<const char *>(cell + 4), n);
    }
    case BT_LONGBIN:
      return "bytes" + std::to_string(CB_GetLong(col, uint64_t(r)).len);
    default:
      return "tag" + std::to_string(col->tag);
  }
}
