// Agent statements (see j_stmt.h).
#include "drv_jdbc/agent/j_stmt.h"

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/agent/j_batch.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_rowblock.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "platform/plat_signal.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/hook_slot.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"

namespace {

// Passed to each JcLocalFrame in this file as the room for local references of one operation.
constexpr jint kFrameSize = 64;

// Deletes a global reference and clears the field that held it, so a second call on the same field
// does nothing. The close and reset paths rely on this, because they run on statements that may
// hold no result or no Java statement.
void DropGlobal(JNIEnv *env, jobject *ref) {
  if (*ref != nullptr && env != nullptr) env->DeleteGlobalRef(*ref);
  *ref = nullptr;
}

// The cursor layer's hooks: a copy, published once complete.
HookSlot<AgentCursorHooks> g_cursorHooks;  // the cursor layer's, set at load

// Copies count descriptions into a new array (at least one record); with
// texts, each copy gets its own copies of the four texts. 0 or ERR_NO_MEMORY.
int CopyDescs(const ColDesc *descs, uint16_t count, bool withTexts, ColDesc **out) {
  ColDesc *copy = ColDescs_Alloc(count);
  if (copy == nullptr) return ERR_NO_MEMORY;
  for (uint16_t i = 0; i < count; ++i) {
    // The record assignment copies the text pointers too, so at this point the copy still points
    // at the source's strings. With withTexts the loop below replaces each of them by a copy of
    // its own.
    copy[i] = descs[i];
    if (!withTexts) continue;
    char **texts[] = {&copy[i].catalog, &copy[i].schema, &copy[i].table, &copy[i].label};
    bool failed = false;
    for (char **text : texts) {
      if (*text == nullptr) continue;
      *text = failed ? nullptr : heap_Strdup(*text);
      // After the first failed copy the remaining texts of this record are set to null instead of
      // being copied. Otherwise they would still point at the source's strings, and the
      // ColDescs_Free below would free those.
      failed = failed || *text == nullptr;
    }
    if (failed) {
      // Only i + 1 records have been filled. A failure at the third column (i = 2) frees three
      // records with their texts, and the array.
      ColDescs_Free(copy, static_cast<uint16_t>(i + 1));
      return ERR_NO_MEMORY;
    }
  }
  *out = copy;
  return 0;
}

// One attribute of the column attribute table, in reporting order.
struct AttrTemplate {
  int16_t id;
  int32_t kind;
  // Value of the default row (column 0), and the starting value of each column row before
  // ColAttrValueOf sets it.
  int32_t defaultValue;  // integers only; texts default to none
};
// The position in this table decides where an attribute's rows lie in the work table, and the ids
// must match the cases of ColAttrValueOf. An id without a case there, such as 35, gets the value 0
// for each column.
constexpr AttrTemplate kAttrTemplates[] = {
    {11, CAK_INT, 0},    // SQL_COLUMN_AUTO_INCREMENT
    {12, CAK_INT, 0},    // SQL_COLUMN_CASE_SENSITIVE
    {-13, CAK_INT, 0},   // SQL_COLUMN_SEARCHABLE: never reported
    {10, CAK_INT, 2},    // SQL_COLUMN_UPDATABLE
    {14, CAK_TEXT, 0},   // SQL_COLUMN_TYPE_NAME
    {27, CAK_TEXT, 0},   // SQL_DESC_LITERAL_PREFIX
    {28, CAK_TEXT, 0},   // SQL_DESC_LITERAL_SUFFIX
    {1053, CAK_INT, 0},  // key column: column rows only when the cursor layer fills them
    {35, CAK_INT, 0},
    {1055, CAK_INT, 0},  // expression column: as 1053
};
constexpr int32_t kAttrCount = sizeof kAttrTemplates / sizeof kAttrTemplates[0];

// The ODBC codes of CHAR, VARCHAR and LONGVARCHAR, then those of their wide forms. Catalog columns
// use this test in place of a driver's answer on case sensitivity.
bool IsCharacterType(int32_t sqlType) {
  return sqlType == 1 || sqlType == 12 || sqlType == -1 || sqlType == -8 || sqlType == -9 ||
         sqlType == -10;
}

// Fills the column row of an attribute. 0, ERR_NO_MEMORY, or a metadata
// call's error.
int ColAttrValueOf(AgentStmtRec *stmt, const ColDesc *desc, ColAttrValue *row) {
  const bool catalog = stmt->catalogKind != ACK_NONE;
  // Java is asked only for a query result with metadata. A catalog result is answered from its
  // descriptions, and a statement without metadata gets fixed values. DRV_ColAttributes attaches
  // the thread under the same condition, so the two tests must stay in step.
  const bool meta = stmt->jRsmd != nullptr && !catalog;
  const int32_t column = row->column;
  uint8_t a = 0;
  uint8_t b = 0;
  int rc = 0;
  switch (row->attrId) {
    case 11:
      if (meta) rc = JC_RsmdIsAutoIncrement(stmt, stmt->jRsmd, column, &a);
      row->value.i32 = a != 0 ? 1 : 0;
      return rc;
    case 12:
      if (meta) rc = JC_RsmdIsCaseSensitive(stmt, stmt->jRsmd, column, &a);
      if (catalog) a = IsCharacterType(desc->sqlType) ? 1 : 0;
      row->value.i32 = a != 0 ? 1 : 0;
      return rc;
    case 10:
      if (catalog) {
        row->value.i32 = 0;
      } else if (!meta) {
        row->value.i32 = 2;
      } else {
        rc = JC_RsmdIsReadOnly(stmt, stmt->jRsmd, column, &a);
        if (rc == 0) rc = JC_RsmdIsWritable(stmt, stmt->jRsmd, column, &b);
        // Writable wins over read-only: b != 0 gives 1 whatever a is. Read-only alone (a = 1, b =
        // 0) gives 0, and when the driver says neither the answer is 2, unknown, which is also the
        // attribute's default.
        row->value.i32 = a == 0 && b == 0 ? 2 : b != 0 ? 1 : 0;
      }
      return rc;
    case 14:
      // A query column carries its back end's own type name ("text",
      // "uuid", "timestamptz"); a catalog column the driver's layout type.
      if (meta) {
        rc = JC_RsmdGetColumnTypeName(stmt, stmt->jRsmd, column, &row->value.text);
        // A usable name or an error ends here. An empty or null name falls through to the
        // connection's type table, and the empty string is freed first because the pointer is
        // overwritten below.
        if (rc != 0 || (row->value.text != nullptr && row->value.text[0] != '\0')) return rc;
        heap_Free(row->value.text);
        row->value.text = nullptr;
      }
      [[fallthrough]];
    case 27:
    case 28: {
      // Shared by three attributes: 14 takes the type name, 27 the literal prefix (affix 0) and 28
      // the suffix (affix 1). The returned text is not the row's own, so the row stores a heap
      // copy that can be freed with it.
      const char *text = row->attrId == 14 ? JDBC_TypeNameGet(stmt->conn, desc->sqlType)
                         : JDBC_LiteralAffixGet(stmt->conn, desc->sqlType, row->attrId == 27 ? 0 : 1);
      row->value.text = heap_Strdup(text);
      return row->value.text != nullptr ? 0 : ERR_NO_MEMORY;
    }
    case 1053:
    case 1055:
      // Only column rows come through here, so the default row keeps the positive id while each
      // column row carries the negated one (1053 becomes -1053). Code that fills such a row has to
      // look for the negative id.
      row->attrId = static_cast<int16_t>(-row->attrId);
      row->value.i32 = 0;
      return 0;
    default:
      row->value.i32 = 0;
      return 0;
  }
}

void FreeAttrTexts(ColAttrValue *rows, int32_t count) {
  for (int32_t i = 0; i < count; ++i) ColAttr_FreeValue(&rows[i]);
}

// Builds the work table of kAttrCount x (n + 1) rows, attribute after
// attribute, default row first, into *out. 0, ERR_NO_MEMORY or a metadata
// error (the table is then freed).
int ColAttrTableBuild(AgentStmtRec *stmt, ColDesc *cols, uint16_t n, ColAttrValue **out,
                      int32_t *outRows) {
  // Each attribute takes one default row plus one row per column. With n = 3 the step is 4 and the
  // ten attributes need 40 rows; column 1 of the third attribute (a = 2) is row 2 * 4 + 1 = 9.
  const int32_t step = n + 1;
  const int32_t total = kAttrCount * step;
  // Zeroed memory matters for the error path: FreeAttrTexts walks all rows, including those a
  // failed build never reached.
  auto *rows = static_cast<ColAttrValue *>(heap_Calloc(static_cast<size_t>(total), sizeof(ColAttrValue)));
  if (rows == nullptr) return ERR_NO_MEMORY;
  int rc = 0;
  for (int32_t a = 0; a < kAttrCount && rc == 0; ++a) {
    ColAttrValue *def = &rows[a * step];
    def->column = 0;
    def->attrId = kAttrTemplates[a].id;
    def->kind = kAttrTemplates[a].kind;
    if (def->kind == CAK_TEXT) {
      def->value.text = nullptr;
    } else {
      def->value.i32 = kAttrTemplates[a].defaultValue;
    }
    for (int32_t c = 1; c <= n && rc == 0; ++c) {
      // The row starts as a copy of the default row. A default text is null, so no string is
      // shared between rows, and id and kind are in place before ColAttrValueOf reads them.
      ColAttrValue *row = &rows[a * step + c];
      *row = *def;
      row->column = static_cast<int16_t>(c);
      rc = ColAttrValueOf(stmt, &cols[c - 1], row);
    }
  }
  const AgentCursorHooks *hooks = JDBC_CursorHooks();
  // Runs after all rows have their values, so the cursor layer sees the complete table and its
  // changes are not overwritten. It is given step and the attribute count to find its way through
  // the rows.
  if (rc == 0 && hooks != nullptr && stmt->cursor != nullptr)
    hooks->rewriteColAttrs(stmt->cursor, n, cols, step, kAttrCount, rows);
  if (rc != 0) {
    FreeAttrTexts(rows, total);
    heap_Free(rows);
    return rc;
  }
  *out = rows;
  *outRows = total;
  return 0;
}

}  // namespace

// Common entry of operations that call Java: finds the record and attaches the calling thread.
// *out is set only on success, and the caller still has to push its own local frame.
int JDBC_StmtEnter(uint32_t handle, AgentStmtRec **out) {
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  // A JNIEnv is valid only on its own thread, and the next call on this statement may come from
  // another one. The stored pointer is therefore renewed at each entry.
  stmt->env = env;
  *out = stmt;
  return 0;
}

// Ends the whole execution: the parameter sets first, then the current result.
// JDBC_StmtCloseSetResult alone closes one result and leaves the parameter sets as they are.
void JDBC_StmtCloseResult(AgentStmtRec *stmt) {
  JDBC_FinishParamSets(stmt);
  JDBC_StmtCloseSetResult(stmt);
}

// Takes the statement back to the state before a result, with the same -1 and ACK_NONE values
// DRV_AllocStmt sets. The Java statement, its analysis and the column descriptions stay, so it can
// be executed again.
void JDBC_StmtCloseSetResult(AgentStmtRec *stmt) {
  // A result run at prepare time is gone once closed: the next execute must
  // run the statement again rather than hand out the closed one.
  stmt->flags &= static_cast<uint16_t>(
      ~(ASF_EXECUTED | ASF_NO_MORE_ROWS | ASF_RESULT_SET | ASF_EXECUTED_AT_PREPARE));
  stmt->fetchedTotal = 0;
  stmt->redirectCol = -1;
  stmt->catalogKind = ACK_NONE;
  stmt->colLimit = -1;
  heap_Free(stmt->procName);
  stmt->procName = nullptr;
  // Each chunk releases its own memory before the array that holds the chunks is freed.
  for (int32_t i = 0; i < stmt->typeChunkCount; ++i) RB_Destroy(&stmt->typeChunks[i]);
  heap_Free(stmt->typeChunks);
  stmt->typeChunks = nullptr;
  stmt->typeChunkCount = 0;
  heap_Free(stmt->typeJdbc);
  stmt->typeJdbc = nullptr;
  heap_Free(stmt->typeOrder);
  stmt->typeOrder = nullptr;
  stmt->typeOrderCount = 0;
  stmt->typeOrderNext = 0;
  // The block reader holds its own reference to the ResultSet, so it goes before the ResultSet is
  // closed and its reference dropped.
  JDBC_RowBlockDrop(stmt);
  stmt->fetchErrorWaiting = 0;
  JDBC_ClearErrors(&stmt->fetchErrors);
  // An error of the close is ignored: the references are dropped either way and the statement must
  // come out without a result.
  if (stmt->jRs != nullptr && stmt->env != nullptr) (void)JC_RsClose(stmt, stmt->jRs);
  DropGlobal(stmt->env, &stmt->jRs);
  DropGlobal(stmt->env, &stmt->jRsmd);
}

// Undoes prepare as well as execute, leaving a record that can take a new statement text. The
// parameter buffer, paramTypes, the cursor state and the posted errors survive;
// JDBC_StmtFreeRecord releases them.
void JDBC_StmtReset(AgentStmtRec *stmt) {
  // The result goes first, while the Java statement it came from is still open.
  JDBC_StmtCloseResult(stmt);
  JDBC_ClearParamStatus(stmt);
  stmt->flags &= static_cast<uint16_t>(~(ASF_PREPARED | ASF_PROCEDURE | ASF_DESCRIBED));
  stmt->flags |= ASF_BIND_NEEDED;
  stmt->rowsExecuted = 0;
  stmt->keyArrayCount = 0;
  DropGlobal(stmt->env, &stmt->jDescAnswers);
  stmt->resultDescribes = 0;
  // The free needs the old count to reach the texts of each record, so colCount is set to zero
  // only afterwards. The same holds for paramDescs and paramCount below.
  ColDescs_Free(stmt->cols, stmt->colCount);
  stmt->cols = nullptr;
  stmt->colCount = 0;
  ColDescs_Free(stmt->paramDescs, stmt->paramCount);
  stmt->paramDescs = nullptr;
  stmt->paramCount = 0;
  stmt->paramsDescribed = 0;
  if (stmt->jStmt != nullptr && stmt->env != nullptr) {
    // Clearing parameters is a PreparedStatement call, so a plain Statement is left out. For the
    // same reason plainStatement is reset only after this block.
    if (stmt->plainStatement == 0) (void)JC_PstmtClearParameters(stmt, stmt->jStmt);
    (void)JC_StmtClose(stmt, stmt->jStmt);
  }
  DropGlobal(stmt->env, &stmt->jStmt);
  stmt->plainStatement = 0;
  // The text must be freed before the assignment below, which overwrites the pointer.
  heap_Free(stmt->analysis.text);
  stmt->analysis = AgentSqlAnalysis{};
}

// Until the handle is returned, failures are posted on the connection, since the caller has no
// statement to read them from. *outStmt stays 0 on each failure.
int DRV_AllocStmt(uint32_t connHandle, uint32_t *outStmt) {
  if (outStmt == nullptr) return ERR_BAD_ARGUMENT;
  *outStmt = 0;
  auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, connHandle));
  if (conn == nullptr) return ERR_BAD_ARGUMENT;
  if (JDBC_LibReady == 0) {
    JDBC_PostError(&conn->errors, ERR_NEWER_BROKER);
    return ERR_NEWER_BROKER;
  }
  // The host may have reset or replaced the VM's signal handlers since the
  // last call: all four are looked at here.
  (void)plat_SignalsRestore();
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  auto *stmt = static_cast<AgentStmtRec *>(heap_Calloc(1, sizeof(AgentStmtRec)));
  if (stmt == nullptr) {
    JDBC_PostError(&conn->errors, ERR_NO_MEMORY);
    return ERR_NO_MEMORY;
  }
  JcLocalFrame frame(env, kFrameSize);
  stmt->conn = conn;
  stmt->wide = static_cast<uint32_t>(conn->wide);
  // Keeps the address of the connection's field, not its value, so the statement sees whatever
  // reference the connection holds at the time of use.
  stmt->jConnRef = &conn->connection;
  stmt->redirectCol = -1;
  stmt->catalogKind = ACK_NONE;
  stmt->colLimit = -1;
  stmt->env = env;
  // Zero or a negative setting is stored as 0.
  stmt->maxRows = conn->options.MaxRows > 0 ? static_cast<uint32_t>(conn->options.MaxRows) : 0;
  uint32_t handle = 0;
  // The handle is made before the cursor state because the create hook takes it as an argument. If
  // that hook then fails, the handle is released before the record is freed, so it never leads to
  // freed memory.
  if (HDL_Alloc(&JDBC_Agent.stmtTable, &handle, stmt) != 0) {
    heap_Free(stmt);
    JDBC_PostError(&conn->errors, ERR_HANDLE_LIMIT);
    return ERR_HANDLE_LIMIT;
  }
  // The cursor layer's state, with its defaults. A connection that emulates
  // multiple active statements makes every statement static, its result
  // cached at execute: the layer reads the flag when it sets the statement up.
  if (const AgentCursorHooks *hooks = JDBC_CursorHooks(); hooks != nullptr) {
    stmt->cursor = hooks->create(handle, connHandle, JDBC_StmtOwnHolder(), conn->multipleActiveStmts != 0);
    if (stmt->cursor == nullptr) {
      HDL_Release(&JDBC_Agent.stmtTable, handle);
      heap_Free(stmt);
      JDBC_PostError(&conn->errors, ERR_NO_MEMORY);
      return ERR_NO_MEMORY;
    }
  }
  *outStmt = handle;
  return 0;
}

// Resets the statement while its environment is attached, then takes the handle out of the table
// and frees the record.
int DRV_FreeStmt(uint32_t handle) {
  AgentStmtRec *stmt = nullptr;
  const int rc = JDBC_StmtEnter(handle, &stmt);
  if (rc != 0) return rc;
  {
    // The inner block ends the local frame before the record is freed.
    JcLocalFrame frame(stmt->env, kFrameSize);
    JDBC_StmtReset(stmt);
  }
  // The handle goes first, so that no look-up finds the record being freed.
  HDL_Release(&JDBC_Agent.stmtTable, handle);
  JDBC_StmtFreeRecord(stmt);
  return 0;
}

// Frees native memory only. The caller must have run JDBC_StmtReset before, since the Java
// references, descriptions and SQL text are not released here, and must have taken the handle out
// of the table itself.
void JDBC_StmtFreeRecord(AgentStmtRec *stmt) {
  if (stmt->params != nullptr) {
    RB_Destroy(stmt->params);
    heap_Free(stmt->params);
  }
  heap_Free(stmt->paramTypes);
  JDBC_ClearErrors(&stmt->errors);
  JDBC_ClearErrors(&stmt->fetchErrors);
  if (const AgentCursorHooks *hooks = JDBC_CursorHooks(); hooks != nullptr) hooks->destroy(stmt->cursor);
  heap_Free(stmt);
}

// Null until the cursor layer has set its hooks, so callers test the result before using it.
const AgentCursorHooks *JDBC_CursorHooks() { return g_cursorHooks.Get(); }

void JDBC_SetCursorStateHooks(const AgentCursorHooks *hooks) { g_cursorHooks.Set(hooks); }

// One holder serves all statements. The static is built once at the first call, also when threads
// race for it, and its address stays valid afterwards.
AgentHolder *JDBC_StmtOwnHolder() {
  static AgentHolder holder = {AGH_THREAD_SAFE, JDBC_AgentTable()};
  return &holder;
}

// Closes the result but keeps the prepared statement, unlike DRV_FreeStmt.
int DRV_CloseCursor(uint32_t handle) {
  AgentStmtRec *stmt = nullptr;
  const int rc = JDBC_StmtEnter(handle, &stmt);
  if (rc != 0) return rc;
  JcLocalFrame frame(stmt->env, kFrameSize);
  JDBC_StmtCloseResult(stmt);
  return 0;
}

int DRV_GetCursorName(uint32_t handle, char *buffer, int32_t bufferLength, uint16_t *outLength) {
  AgentStmtRec *stmt = nullptr;
  const int rc = JDBC_StmtEnter(handle, &stmt);
  if (rc != 0) return rc;
  if ((stmt->flags & ASF_EXECUTED) == 0) return ERR_FUNCTION_SEQUENCE;
  // An executed statement without a ResultSet counts as success, and buffer and *outLength are
  // left untouched.
  if (stmt->jRs == nullptr) return 0;
  // Limits the size to what the 16-bit *outLength can express: -1 becomes 0 and 70000 becomes
  // 65535.
  const int32_t size = bufferLength < 0 ? 0 : bufferLength > 65535 ? 65535 : bufferLength;
  JcLocalFrame frame(stmt->env, kFrameSize);
  const int result = JC_RsGetCursorName(stmt, stmt->jRs, buffer, size, outLength);
  return result == ERR_TRUNCATED ? ERR_TRUNCATED : result;
}

int DRV_SetCursorName(uint32_t handle, const char *name) {
  AgentStmtRec *stmt = nullptr;
  const int rc = JDBC_StmtEnter(handle, &stmt);
  if (rc != 0) return rc;
  if (stmt->jStmt == nullptr) return 0;
  JcLocalFrame frame(stmt->env, kFrameSize);
  return JC_StmtSetCursorName(stmt, stmt->jStmt, name);
}

// Works on the stored descriptions alone, so the thread is not attached to the VM. Either output
// may be null, for instance to ask just for the count.
int DRV_DescribeCols(uint32_t handle, uint16_t *outCount, ColDesc **outDescs) {
  if (outCount != nullptr) *outCount = 0;
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  if (outDescs != nullptr) {
    const int rc = CopyDescs(stmt->cols, stmt->colCount, true, outDescs);
    if (rc != 0) return rc;
  }
  // Set only after the copy succeeded, so a caller that gets an error reads a count of 0.
  if (outCount != nullptr) *outCount = stmt->colCount;
  return 0;
}

// As DRV_DescribeCols, for the parameter descriptions; the texts of the records are not
// duplicated.
int DRV_DescribeParams(uint32_t handle, uint16_t *outCount, ColDesc **outDescs) {
  if (outCount != nullptr) *outCount = 0;
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  if (outDescs != nullptr) {
    const int rc = CopyDescs(stmt->paramDescs, stmt->paramCount, false, outDescs);
    if (rc != 0) return rc;
  }
  if (outCount != nullptr) *outCount = stmt->paramCount;
  return 0;
}

// Builds a full work table of attribute rows from a copy of the column descriptions, then compacts
// it into the caller's array.
int DRV_ColAttributes(uint32_t handle, uint16_t *outColCount, int16_t *outAttrCount,
                      ColDesc **outCols, ColAttrValue **outAttrs) {
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr || outColCount == nullptr || outAttrCount == nullptr || outCols == nullptr ||
      outAttrs == nullptr)
    return ERR_BAD_ARGUMENT;
  *outColCount = 0;
  *outAttrCount = 0;
  *outCols = nullptr;
  *outAttrs = nullptr;
  int rc = DRV_DescribeCols(handle, outColCount, outCols);
  if (rc != 0) return rc;

  // The metadata answers need Java: the usual frame, only then.
  const bool needsJava = stmt->jRsmd != nullptr && stmt->catalogKind == ACK_NONE && stmt->colCount > 0;
  // Without columns no metadata call is made, so a statement with no Java question to ask skips
  // the attach and passes a null environment to the frame.
  if (needsJava) {
    rc = JDBC_StmtEnter(handle, &stmt);
    if (rc != 0) return rc;
  }
  JcLocalFrame frame(needsJava ? stmt->env : nullptr, kFrameSize);
  ColAttrValue *rows = nullptr;
  int32_t rowCount = 0;
  rc = ColAttrTableBuild(stmt, *outCols, stmt->colCount, &rows, &rowCount);
  if (rc != 0) return rc;
  // With kColAttrMove the values pass to the new array, so on success only the work array itself
  // is freed below. Freeing its texts too would take them away from the caller.
  rc = ColAttr_Compact(rowCount, rows, outAttrCount, outAttrs, kColAttrMove);
  if (rc != 0) FreeAttrTexts(rows, rowCount);  // nothing moved
  heap_Free(rows);
  return rc;
}

// Both look-ups below go through this mapping, so entries of typeNames must be stored under the
// same key to be found.
int16_t JDBC_TypeNameKey(int16_t sqlType) { return sqlt_ForVersion(sqlType, 2); }

// A missing connection, table or entry gives "", so ColAttrValueOf can copy the answer without a
// null test for those cases. A name that is found belongs to the table entry and must not be freed
// by the caller.
const char *JDBC_TypeNameGet(const AgentConnRec *conn, int32_t sqlType) {
  if (conn == nullptr || conn->typeNames == nullptr) return "";
  const int16_t key = JDBC_TypeNameKey(static_cast<int16_t>(sqlType));
  const auto *entry = reinterpret_cast<const TypeNameEntry *>(
      static_cast<uintptr_t>(hash_Get(conn->typeNames, &key)));
  return entry != nullptr ? entry->typeName : "";
}

// Same look-up and same ownership as JDBC_TypeNameGet; affix 0 selects the prefix, any other value
// the suffix.
const char *JDBC_LiteralAffixGet(const AgentConnRec *conn, int32_t sqlType, int affix) {
  if (conn == nullptr || conn->typeNames == nullptr) return "";
  const int16_t key = JDBC_TypeNameKey(static_cast<int16_t>(sqlType));
  const auto *entry = reinterpret_cast<const TypeNameEntry *>(
      static_cast<uintptr_t>(hash_Get(conn->typeNames, &key)));
  if (entry == nullptr) return "";
  return affix == 0 ? entry->prefix : entry->suffix;
}
