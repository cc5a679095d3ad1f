// Agent connections (see j_conn.h).
#include "drv_jdbc/agent/j_conn.h"

#include <chrono>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/jni/j_cds.h"
#include "drv_jdbc/jni/j_connect.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/agent/j_functable.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "platform/plat_signal.h"
#include "resources/strings.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_conn.cpp";
constexpr int kFrameSize = 64;   // local references of one operation
constexpr int32_t kTypeMapBuckets = 100;
constexpr uint16_t kTypeBatch = 100;
constexpr char kNoMemoryText[] = "Memory allocation failure";

// The JVM mutex for a scope.
class JvmMutex {
 public:
  JvmMutex() { plat_LockEnter(&JDBC_Agent.jvmMutex); }
  ~JvmMutex() { plat_LockLeave(&JDBC_Agent.jvmMutex); }
  JvmMutex(const JvmMutex &) = delete;
  JvmMutex &operator=(const JvmMutex &) = delete;
};

// Posts row's SQLSTATE with text for the failed connect of this thread,
// served through the environment's handle (see JDBC_ConnectFailureErrors).
void PostFailure(const char *text, int row) {
  JDBC_PostErrorText(JDBC_ConnectFailureErrors(), text, row);
}

// Moves the connection's errors to this thread's failed-connect list
// (cleared first).
void MoveFailure(AgentConnRec *conn) {
  JDBC_MoveErrors(JDBC_ConnectFailureErrors(), &conn->errors);
}

// Whether a failed JDBC connect ran into the login timeout: it lasted the
// timeout (less a tenth of a second for the clocks' grain).
bool LoginTimedOut(const AgentConnRec *conn, std::chrono::steady_clock::time_point started) {
  if (conn->loginTimeout == 0) return false;
  const auto waited = std::chrono::steady_clock::now() - started;
  return waited + std::chrono::milliseconds(100) >= std::chrono::seconds(conn->loginTimeout);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The Unicode build's wide marker at the head of the option string.
bool HasWideMarker(const char *options) {
  static const unsigned char kMarker[4] = {'W', 0x7F, 0x01, 0x01};
  if (options == nullptr) return false;
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(options[i]) != kMarker[i]) return false;  // stops at the NUL
  return true;
}

// Frees what a connect made before the record is freed: functionNames.
void DropConnect(AgentConnRec *conn) {
  hash_Destroy(conn->functionNames);
  conn->functionNames = nullptr;
  JDBC_ClearErrors(&conn->errors);
  JC_FreeConnRec(conn);
}

void FreeEntry(TypeNameEntry *entry) {
  if (entry == nullptr) return;
  heap_Free(entry->prefix);
  heap_Free(entry->suffix);
  heap_Free(entry);
}

int FreeTypeEntry(uint64_t value, const void *, void *) {
  FreeEntry(reinterpret_cast<TypeNameEntry *>(static_cast<uintptr_t>(value)));
  return 0;
}

// Longest text cell of a type-information row (a 254-character column at
// four bytes a character, and its NUL).
constexpr uint32_t kCellMax = 4 * 254 + 1;

// A text cell as a heap copy ("" for NULL); null on no memory.
char *TextCellCopy(const RowBuffer *rows, int32_t row, uint16_t column) {
  char cell[kCellMax + 1];
  uint32_t length = kCellMax;
  if (RB_GetCell(rows, row, column, cell, &length) != 0) length = 0;
  cell[length < kCellMax ? length : kCellMax] = '\0';
  return heap_Strdup(cell);
}

// Copies a text cell into out, at most size - 1 bytes cut at a whole UTF-8
// character.
void TextCellCut(const RowBuffer *rows, int32_t row, uint16_t column, char *out, uint32_t size) {
  char cell[kCellMax + 1];
  uint32_t length = kCellMax;
  if (RB_GetCell(rows, row, column, cell, &length) != 0) length = 0;
  if (length > kCellMax) length = kCellMax;
  if (length > size - 1) length = static_cast<uint32_t>(str_CutUtf8(cell, length, size - 1));
  memcpy(out, cell, length);
  out[length] = '\0';
}

// Enters one type-information row into the map; an earlier row of the same
// type stays. False when out of memory.
bool AddTypeRow(HashTable *map, const RowBuffer *rows, int32_t row) {
  int16_t sqlType = 0;
  uint32_t length = sizeof sqlType;
  if (RB_GetCell(rows, row, 1, &sqlType, &length) != 0) return true;
  sqlType = JDBC_TypeNameKey(sqlType);
  if (hash_Get(map, &sqlType) != 0) return true;
  auto *entry = static_cast<TypeNameEntry *>(heap_Calloc(1, sizeof(TypeNameEntry)));
  if (entry == nullptr) return false;
  TextCellCut(rows, row, 0, entry->typeName, sizeof entry->typeName);
  entry->prefix = TextCellCopy(rows, row, 3);
  entry->suffix = TextCellCopy(rows, row, 4);
  if (entry->prefix == nullptr || entry->suffix == nullptr ||
      hash_Set(map, &sqlType, reinterpret_cast<uintptr_t>(entry)) == nullptr) {
    FreeEntry(entry);
    return false;
  }
  return true;
}

// A wide text type that the source does not list (most list none) takes the
// entry of its narrow twin, so that wide columns get type names too.
void AddWideTwins(HashTable *map) {
  static const int16_t kTwins[][2] = {{-8, 1}, {-9, 12}, {-10, -1}};
  for (const auto &twin : kTwins) {
    if (hash_Get(map, &twin[0]) != 0) continue;
    const auto *narrow =
        reinterpret_cast<const TypeNameEntry *>(static_cast<uintptr_t>(hash_Get(map, &twin[1])));
    if (narrow == nullptr) continue;
    auto *entry = static_cast<TypeNameEntry *>(heap_Calloc(1, sizeof(TypeNameEntry)));
    if (entry == nullptr) return;
    memcpy(entry->typeName, narrow->typeName, sizeof entry->typeName);
    entry->prefix = heap_Strdup(narrow->prefix);
    entry->suffix = heap_Strdup(narrow->suffix);
    if (entry->prefix == nullptr || entry->suffix == nullptr ||
        hash_Set(map, &twin[0], reinterpret_cast<uintptr_t>(entry)) == nullptr) {
      FreeEntry(entry);
      return;
    }
  }
}

// Looks the connection up and attaches the calling thread: 0,
// ERR_BAD_ARGUMENT or ERR_GENERAL.
int Enter(uint32_t handle, AgentConnRec **out) {
  auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle));
  if (conn == nullptr) return ERR_BAD_ARGUMENT;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  conn->env = env;
  *out = conn;
  return 0;
}

void DropGlobal(JNIEnv *env, jobject *ref) {
  if (*ref != nullptr) env->DeleteGlobalRef(*ref);
  *ref = nullptr;
}

// Frees one agent statement of a disconnecting connection.
void FreeStatement(AgentStmtRec *stmt, JNIEnv *env, uint32_t handle) {
  stmt->env = env;
  JDBC_StmtReset(stmt);
  HDL_Release(&JDBC_Agent.stmtTable, handle);
  JDBC_StmtFreeRecord(stmt);
}

}  // namespace

char *JDBC_ClassListFor(const char *setting) {
  const char *source = setting;
  if (source != nullptr)
    while (IsBlank(*source)) ++source;
  if (source == nullptr || *source == '\0') source = JDBC_BUILTIN_CLASS_LIST;
  const HeapText copy(heap_Strdup(source));
  if (copy.get() == nullptr) return nullptr;
  const char *list = JC_StripBraces(copy.get());
  char *out = static_cast<char *>(heap_Malloc(strlen(list) + 1));
  if (out == nullptr) return nullptr;
  // Each ';'-separated name without the blanks around it.
  char *o = out;
  const char *p = list;
  for (;;) {
    while (IsBlank(*p)) ++p;
    const char *end = p;
    while (*end != '\0' && *end != ';') ++end;
    const char *last = end;
    while (last > p && IsBlank(last[-1])) --last;
    memcpy(o, p, static_cast<size_t>(last - p));
    o += last - p;
    if (*end == '\0') break;
    *o++ = ';';
    p = end + 1;
  }
  *o = '\0';
  for (char *q = out + (out[0] != '\0' ? 1 : 0); *q != '\0'; ++q)
    if (*q == '.') *q = '/';
  return out;
}

int DRV_Connect(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn) {
  auto *envRec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, server));
  if (envRec == nullptr) return ERR_BAD_ARGUMENT;
  *outConn = 0;
  // The host may have reset or replaced the VM's signal handlers since the
  // last call: all four are looked at here.
  (void)plat_SignalsRestore();

  auto *conn = static_cast<AgentConnRec *>(heap_Calloc(1, sizeof(AgentConnRec)));
  if (conn == nullptr) {
    PostFailure(kNoMemoryText, ERR_NO_MEMORY);
    return ERR_NO_MEMORY;
  }
  // Each option text belongs to one connection from now on.
  conn->options = agent_TakeConnectOptions(request);
  conn->loginTimeout = request->loginTimeout;
  conn->owner = envRec;
  if (zora_IsUnicodeBuild() && HasWideMarker(request->options)) conn->wide = 1;
  conn->odbcVersion = 2;
  conn->readOnly = conn->accessMode = request->readOnly;
  conn->dynCursorsAllowed = 0;

  conn->functionNames = JDBC_FunctionNamesBuild();
  if (conn->functionNames == nullptr) {
    PostFailure(kNoMemoryText, ERR_NO_MEMORY);
    DropConnect(conn);
    return ERR_NO_MEMORY;
  }
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) {
    DropConnect(conn);
    return ERR_GENERAL;
  }
  conn->env = env;
  JcLocalFrame frame(env, kFrameSize);
  conn->threadPool = nullptr;
  conn->xidClass = envRec->xidClass;
  conn->classLoader = envRec->classLoader;

  // The record's texts, and scratch copies for _getConnection, which cuts
  // its class list and URL in place.
  bool copied = true;
  if (request->url != nullptr) {
    const HeapText raw(heap_Strdup(request->url));
    conn->url = raw.get() != nullptr ? heap_Strdup(JC_StripBraces(raw.get())) : nullptr;
    copied = conn->url != nullptr;
  }
  conn->classList = JDBC_ClassListFor(request->jdbcDriver);
  conn->user = heap_Strdup(request->user != nullptr ? request->user : "");
  conn->password = heap_Strdup(request->password != nullptr ? request->password : "");
  HeapText classScratch(conn->classList != nullptr ? heap_Strdup(conn->classList) : nullptr);
  HeapText urlScratch(conn->url != nullptr ? heap_Strdup(conn->url) : nullptr);
  if (!copied || conn->classList == nullptr || conn->user == nullptr ||
      conn->password == nullptr || classScratch.get() == nullptr ||
      (conn->url != nullptr && urlScratch.get() == nullptr)) {
    PostFailure(kNoMemoryText, ERR_NO_MEMORY);
    frame.Pop(nullptr);
    DropConnect(conn);
    return ERR_NO_MEMORY;
  }

  jobject connOut = nullptr;
  const auto started = std::chrono::steady_clock::now();
  int rc = _getConnection(conn, &connOut, classScratch.get(), urlScratch.get(), conn->user, conn->password,
                          &conn->xaClassName);
  // The JDBC driver reports a login timeout in its own words (PostgreSQL:
  // 08001 "Connection attempt timed out."); ODBC's answer is HYT00, ahead of
  // the driver's record.
  if (rc != 0 && LoginTimedOut(conn, started)) {
    JDBC_PrependError(&conn->errors, ERR_TIMEOUT);
    rc = ERR_TIMEOUT;
  }
  classScratch.reset();
  urlScratch.reset();
  JcLocal<jobject> jConn(env, connOut);
  jobject metaOut = nullptr;
  if (rc == 0) rc = JC_ConnGetMetaData(conn, jConn.get(), &metaOut);
  JcLocal<jobject> metaData(env, metaOut);
  if (rc == 0 && conn->readOnly != 0) rc = JC_ConnSetReadOnly(conn, jConn.get(), 1);
  if (rc == 0 && conn->options.NoAutoCommit != 0) rc = JC_ConnSetAutoCommit(conn, jConn.get(), 0);
  if (rc != 0) {
    MoveFailure(conn);
    // The database connection must not stay open behind a failed connect.
    if (jConn) (void)JC_ConnClose(conn, jConn.get());
    jConn.reset();
    metaData.reset();
    frame.Pop(nullptr);
    DropConnect(conn);
    return rc;
  }
  if (conn->options.InitialSQL != nullptr)
    (void)JDBC_RunInitialSQL(conn, jConn.get(), conn->options.InitialSQL);

  conn->connection = env->NewGlobalRef(jConn.get());
  conn->metaData = env->NewGlobalRef(metaData.get());
  jConn.reset();
  metaData.reset();
  conn->describeByMetaData = conn->useAsciiStream = conn->useBinaryStream = 1;

  uint32_t handle = 0;
  rc = HDL_Alloc(&JDBC_Agent.connTable, &handle, conn);
  if (rc != 0) {
    (void)JC_ConnClose(conn, conn->connection);
    DropGlobal(env, &conn->metaData);
    DropGlobal(env, &conn->connection);
    JDBC_PostError(JDBC_ConnectFailureErrors(), rc);  // the row's own message ("Limit on the number of handles exceeded")
    frame.Pop(nullptr);
    DropConnect(conn);
    return rc;
  }
  conn->handle = handle;
  conn->typeNames = JDBC_TypeNameMapBuild(handle, conn);
  *outConn = handle;
  return 0;
}

int DRV_Disconnect(uint32_t handle) {
  AgentConnRec *conn = nullptr;
  const int rc = Enter(handle, &conn);
  if (rc != 0) return rc;
  JNIEnv *env = conn->env;
  {
    JcLocalFrame frame(env, kFrameSize);
    JvmMutex mutex;
    HandleTable *stmts = &JDBC_Agent.stmtTable;
    HDL_Lock(stmts);
    for (uint32_t i = 0; i < stmts->capacity; ++i) {
      const HandleSlot slot = stmts->slots[i];
      if (slot.tag == 0 || slot.object == nullptr) continue;
      auto *stmt = static_cast<AgentStmtRec *>(slot.object);
      if (stmt->conn != conn) continue;
      FreeStatement(stmt, env, static_cast<uint32_t>(slot.tag) << 16 | i);
    }
    HDL_Unlock(stmts);

    (void)JC_ConnClose(conn, conn->connection);
    if (conn->xaConnection != nullptr) {
      const JcMethod &m = jc_Methods[JM_POOLED_CONNECTION_CLOSE];
      if (JC_CallVoidMethod(env, conn->xaConnection, nullptr, m.name, m.signature) != 0)
        env->ExceptionClear();
      DropGlobal(env, &conn->xaConnection);
    }
    DropGlobal(env, &conn->xaResource);
    DropGlobal(env, &conn->metaData);
    DropGlobal(env, &conn->connection);
  }
  // The first disconnect of a process that records its classes writes the
  // class archive: by now the VM has loaded what a connection's life takes.
  JVM_ArchiveWrite(env);
  JVM_DetachThread();

  HDL_Release(&JDBC_Agent.connTable, handle);
  DropConnect(conn);  // the close's errors go with it
  return 0;
}

int DRV_Commit(uint32_t handle) {
  AgentConnRec *conn = nullptr;
  const int rc = Enter(handle, &conn);
  if (rc != 0) return rc;
  JcLocalFrame frame(conn->env, kFrameSize);
  return JC_ConnCommit(conn, conn->connection);
}

int DRV_Rollback(uint32_t handle) {
  AgentConnRec *conn = nullptr;
  const int rc = Enter(handle, &conn);
  if (rc != 0) return rc;
  JcLocalFrame frame(conn->env, kFrameSize);
  return JC_ConnRollback(conn, conn->connection);
}

HashTable *JDBC_TypeNameMapBuild(uint32_t connHandle, AgentConnRec *conn) {
  (void)conn;
  HashTable *map = hash_Create(kTypeMapBuckets, sizeof(int16_t));
  if (map == nullptr) return nullptr;
  const AgentOps *ops = JDBC_AgentTable();
  uint32_t stmtHandle = 0;
  if (ops->DRV_AllocStmt(connHandle, &stmtHandle) != 0) return map;
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmtHandle));
  if (stmt != nullptr) stmt->wide = 0;  // the catalog's texts as narrow text
  if (ops->DRV_DDTypeInfo(stmtHandle, 0) == 0) {
    bool more = true;
    while (more) {
      RowBuffer rows{};
      more = ops->DRV_Fetch(stmtHandle, kTypeBatch, &rows) == 0 && rows.colCount > 4 &&
             rows.rowCount > 0;
      for (int32_t r = 0; more && r < rows.rowCount; ++r) more = AddTypeRow(map, &rows, r);
      RB_Destroy(&rows);
    }
  }
  (void)ops->DRV_FreeStmt(stmtHandle);
  AddWideTwins(map);
  return map;
}

void JC_FreeConnRec(AgentConnRec *conn) {
  if (conn == nullptr) return;
  heap_Free(conn->options.InitialSQL);
  heap_Free(conn->options.SqlDbmsName);
  heap_Free(conn->xaClassName);
  heap_Free(conn->url);
  heap_Free(conn->classList);
  heap_Free(conn->user);
  heap_Free(conn->password);
  if (conn->typeNames != nullptr) {
    (void)hash_ForEach(conn->typeNames, FreeTypeEntry, nullptr);
    hash_Destroy(conn->typeNames);
  }
  heap_Free(conn->xaRecoverCache);
  conn->xaRecoverCount = 0;
  conn->xaRecoverPos = 0;
  heap_Free(conn);
}
