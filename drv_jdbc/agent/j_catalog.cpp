// The catalog slots DRV_DDColumnPrivileges to DRV_DDTypeInfo (see j_catalog.h).
#include "drv_jdbc/agent/j_catalog.h"

#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/jdbc_types.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"
#include "util/unicase.h"

namespace {

constexpr jint kFrameSize = 64;
constexpr int16_t kSqlRowVer = 2;  // SQL_ROWVER

bool Given(const char *text) { return text != nullptr && text[0] != '\0'; }
bool IsPercent(const char *text) { return text != nullptr && strcmp(text, "%") == 0; }

// Looks the statement up and attaches the thread: 0, ERR_BAD_ARGUMENT or
// ERR_GENERAL.
int Enter(uint32_t handle, AgentStmtRec **out) {
  auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  JNIEnv *env = JVM_AttachThread(nullptr);
  if (env == nullptr) return ERR_GENERAL;
  stmt->env = env;
  *out = stmt;
  return 0;
}

// The steps every catalog slot shares: reset, one query under a local frame,
// adoption of its result with the layout of kind, then after (may be null)
// for the kind's extra fields. query(stmt, dbmd, &rs) -> error number.
template <typename Query>
int RunCatalog(uint32_t handle, int32_t kind, Query query, void (*after)(AgentStmtRec *) = nullptr) {
  AgentStmtRec *stmt = nullptr;
  if (const int rc = Enter(handle, &stmt); rc != 0) return rc;
  (void)JDBC_CatalogReset(stmt);
  JcLocalFrame frame(stmt->env, kFrameSize);
  jobject rs = nullptr;
  if (const int rc = query(stmt, stmt->conn->metaData, &rs); rc != 0) return rc;
  stmt->jRs = rs;
  (void)JDBC_CatalogResult(stmt, kind);
  if (after != nullptr) after(stmt);
  return 0;
}


}  // namespace

uint16_t JDBC_TablesArgsClassify(const CatalogArgs *args) {
  const char *catalog = args->names[0];
  const char *schema = args->names[1];
  const char *table = args->names[2];
  const char *types = args->names[3];
  uint16_t bits = 0;
  if (IsPercent(catalog)) bits |= TAC_CATALOGS;
  if (IsPercent(schema)) bits |= TAC_SCHEMAS;
  if (IsPercent(table)) bits |= TAC_TABLES;
  if (IsPercent(types)) bits |= TAC_TABLE_TYPES;
  if ((bits & TAC_CATALOGS) != 0 && (Given(schema) || Given(table))) bits = 0;
  if ((bits & TAC_SCHEMAS) != 0 && (Given(catalog) || Given(table))) bits = 0;
  if ((bits & TAC_TABLE_TYPES) != 0 && (Given(catalog) || Given(schema) || Given(table))) bits = 0;
  return bits;
}

int JDBC_CatalogReset(AgentStmtRec *stmt) {
  JDBC_StmtReset(stmt);
  stmt->typeFilter = 0;
  stmt->redirectCol = -1;
  stmt->colLimit = -1;
  return 0;
}

int JDBC_CatalogResult(AgentStmtRec *stmt, int32_t kind) {
  int32_t resultColumns = 0;
  if (stmt->jRs != nullptr) {
    JNIEnv *env = stmt->env;
    jobject local = stmt->jRs;
    stmt->jRs = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    jobject md = nullptr;
    if (stmt->jRs != nullptr && JC_RsGetMetaData(stmt, stmt->jRs, &md) == 0 && md != nullptr) {
      stmt->jRsmd = env->NewGlobalRef(md);
      env->DeleteLocalRef(md);
      if (stmt->jRsmd != nullptr && JC_RsmdGetColumnCount(stmt, stmt->jRsmd, &resultColumns) != 0)
        resultColumns = 0;
    }
  }
  (void)JDBC_LayoutBuild(stmt, kind, resultColumns);
  stmt->catalogKind = kind;
  stmt->flags |= ASF_PREPARED | ASF_EXECUTED | ASF_RESULT_SET;
  if (stmt->paramCount == 0) stmt->flags &= static_cast<uint16_t>(~ASF_BIND_NEEDED);
  return 0;
}

// --- Slots -------------------------------------------------------------------

int DRV_DDColumnPrivileges(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_COLUMN_PRIVILEGES, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    return JC_DbmdGetColumnPrivileges(s, dbmd, a->names[0], a->names[1], a->names[2], a->names[3], rs);
  });
}

int DRV_DDColumns(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_COLUMNS, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    return JC_DbmdGetColumns(s, dbmd, a->names[0], a->names[1], a->names[2], a->names[3], rs);
  });
}

// Imported keys when only the foreign-key table is given, exported keys when
// only the primary-key table is, a cross reference otherwise.
int DRV_DDForeignKeys(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_FOREIGN_KEYS, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    const bool pk = Given(a->names[2]);
    const bool fk = Given(a->names[5]);
    if (!pk && fk) return JC_DbmdGetImportedKeys(s, dbmd, a->names[3], a->names[4], a->names[5], rs);
    if (pk && !fk) return JC_DbmdGetExportedKeys(s, dbmd, a->names[0], a->names[1], a->names[2], rs);
    return JC_DbmdGetCrossReference(s, dbmd, a->names[0], a->names[1], a->names[2], a->names[3],
                                    a->names[4], a->names[5], rs);
  });
}

int DRV_DDPrimaryKeys(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_PRIMARY_KEYS, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    return JC_DbmdGetPrimaryKeys(s, dbmd, a->names[0], a->names[1], a->names[2], rs);
  });
}

// The JDBC result's 13 columns fill the first 13 of the 19.
int DRV_DDProcedureColumns(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(
      handle, ACK_PROCEDURE_COLUMNS,
      [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
        return JC_DbmdGetProcedureColumns(s, dbmd, a->names[0], a->names[1], a->names[2], a->names[3],
                                          rs);
      },
      [](AgentStmtRec *s) { s->colLimit = 13; });
}

int DRV_DDProcedures(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_PROCEDURES, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    return JC_DbmdGetProcedures(s, dbmd, a->names[0], a->names[1], a->names[2], rs);
  });
}

// SQL_ROWVER asks for the version columns; anything else for the best row
// identifier, the ODBC scope passing unchanged as the JDBC one.
int DRV_DDSpecialColumns(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_SPECIAL_COLUMNS, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    if (a->options[0] == kSqlRowVer)
      return JC_DbmdGetVersionColumns(s, dbmd, a->names[0], a->names[1], a->names[2], rs);
    return JC_DbmdGetBestRowIdentifier(s, dbmd, a->names[0], a->names[1], a->names[2], a->options[1],
                                       a->options[2] != 0 ? 1 : 0, rs);
  });
}

// SQL_INDEX_UNIQUE (0) asks for unique indexes only; SQL_QUICK (0) accepts
// approximate statistics.
int DRV_DDStatistics(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_STATISTICS, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    return JC_DbmdGetIndexInfo(s, dbmd, a->names[0], a->names[1], a->names[2], a->options[0] == 0 ? 1 : 0,
                               a->options[1] == 0 ? 1 : 0, rs);
  });
}

int DRV_DDTablePrivileges(uint32_t handle, const CatalogArgs *a) {
  return RunCatalog(handle, ACK_TABLE_PRIVILEGES, [a](AgentStmtRec *s, jobject dbmd, jobject *rs) {
    return JC_DbmdGetTablePrivileges(s, dbmd, a->names[0], a->names[1], a->names[2], rs);
  });
}

// Tables, or one of the three enumerations. The local frame is pushed before
// the reset here; the type list reaches getTables in upper case.
int DRV_DDTables(uint32_t handle, const CatalogArgs *a) {
  AgentStmtRec *stmt = nullptr;
  if (const int rc = Enter(handle, &stmt); rc != 0) return rc;
  JcLocalFrame frame(stmt->env, kFrameSize);
  (void)JDBC_CatalogReset(stmt);
  const uint16_t bits = JDBC_TablesArgsClassify(a);
  char *types = nullptr;
  if (a->names[3] != nullptr) {
    // Upper case may lengthen a character by half (2 bytes to 3).
    const size_t length = strlen(a->names[3]);
    const size_t size = length * 2 + 1;
    types = static_cast<char *>(heap_Malloc(size));
    if (types == nullptr) return ERR_NO_MEMORY;
    memcpy(types, a->names[3], length + 1);
    if (utf8_Upper(types, static_cast<int32_t>(size)) != 0) {
      heap_Free(types);
      return ERR_NO_MEMORY;
    }
  }
  jobject dbmd = stmt->conn->metaData;
  jobject rs = nullptr;
  int rc;
  if ((bits & TAC_CATALOGS) != 0) {
    rc = JC_DbmdGetCatalogs(stmt, dbmd, &rs);
  } else if ((bits & TAC_SCHEMAS) != 0) {
    rc = JC_DbmdGetSchemas(stmt, dbmd, &rs);
  } else if ((bits & TAC_TABLE_TYPES) != 0) {
    rc = JC_DbmdGetTableTypes(stmt, dbmd, &rs);
  } else {
    rc = JC_DbmdGetTables(stmt, dbmd, a->names[0], a->names[1], a->names[2], types, &rs);
  }
  heap_Free(types);
  if (rc != 0) return rc;
  stmt->jRs = rs;
  (void)JDBC_CatalogResult(stmt, ACK_TABLES);
  if ((bits & TAC_CATALOGS) != 0) {
    stmt->colLimit = 1;
  } else if ((bits & TAC_SCHEMAS) != 0) {
    stmt->redirectCol = 1;
  } else if ((bits & TAC_TABLE_TYPES) != 0) {
    stmt->redirectCol = 3;
  }
  return 0;
}

namespace {

// Reads the whole type information result, fixed up as the fetch delivers it,
// into blocks of JDBC_TYPE_CHUNK rows, with each row's java.sql.Types code
// in stmt->typeJdbc. 0, ERR_NO_MEMORY, or the fetch's error.
int ReadTypeRows(uint32_t handle, AgentStmtRec *stmt) {
  int32_t capacity = 0;
  for (;;) {
    if (stmt->typeChunkCount == capacity) {
      capacity = capacity == 0 ? 8 : capacity * 2;
      auto *chunks = static_cast<RowBuffer *>(
          heap_Realloc(stmt->typeChunks, sizeof(RowBuffer) * static_cast<size_t>(capacity)));
      if (chunks == nullptr) return ERR_NO_MEMORY;
      stmt->typeChunks = chunks;
      auto *codes = static_cast<int32_t *>(
          heap_Realloc(stmt->typeJdbc, sizeof(int32_t) * static_cast<size_t>(capacity) * JDBC_TYPE_CHUNK));
      if (codes == nullptr) return ERR_NO_MEMORY;
      stmt->typeJdbc = codes;
    }
    RowBuffer *chunk = &stmt->typeChunks[stmt->typeChunkCount];
    *chunk = RowBuffer{};
    ++stmt->typeChunkCount;
    if (const int rc = DRV_Fetch(handle, JDBC_TYPE_CHUNK, chunk); rc != 0) return rc;
    if (chunk->rowCount < JDBC_TYPE_CHUNK) return 0;
  }
}

// PostgreSQL's catalog lists, beside the types of columns, the types of its
// own machinery that JDBC can only call OTHER: pseudo-types no column can
// have (record, any..., trigger, the handlers), object identifier aliases
// (reg...), system columns' and catalogs' types. Their names, as the
// catalog spells them; every name beginning "pg_" or "_" (an array or an
// internal row type) is one of them as well.
constexpr const char *kSystemTypeNames[] = {
    "aclitem", "any", "anyarray", "anycompatible", "anycompatiblearray", "anycompatiblemultirange",
    "anycompatiblenonarray", "anycompatiblerange", "anyelement", "anyenum", "anymultirange",
    "anynonarray", "anyrange", "cid", "cstring", "event_trigger", "fdw_handler", "gtsvector",
    "index_am_handler", "int2vector", "internal", "language_handler", "oidvector", "record",
    "regclass", "regcollation", "regconfig", "regdictionary", "regnamespace", "regoper",
    "regoperator", "regproc", "regprocedure", "regrole", "regtype", "table_am_handler", "tid",
    "trigger", "tsm_handler", "txid_snapshot", "unknown", "void", "xid", "xid8"};

// Whether a row of the back end's type list is left out of the type list
// an application gets: array types (an application declares an array by
// its element type), and the system types above, which JDBC carries as
// text.
bool IsOffered(int32_t jdbcType, const char *name) {
  if (jdbcType == JTYPE_ARRAY) return false;
  const SqlTypeOut t = sqlt_FromJdbc({jdbcType, 0, 0, 0}, {3, 0, 0, 1});
  if (t.fetchedAsText == 0) return true;
  if (strncmp(name, "pg_", 3) == 0 || name[0] == '_') return false;
  for (const char *system : kSystemTypeNames) {
    if (strcmp(system, name) == 0) return false;
  }
  return true;
}

// What orders the rows of one DATA_TYPE: how closely the type's name names
// it, a type JDBC knows before one it carries as text, then the back end's
// order.
struct OfferKey {
  int16_t dataType;  // ODBC 3 code
  int32_t closeness;
  uint8_t asText;
  int32_t at;
};

bool Before(const OfferKey &a, const OfferKey &b) {
  if (a.dataType != b.dataType) return a.dataType < b.dataType;
  if (a.closeness != b.closeness) return a.closeness < b.closeness;
  if (a.asText != b.asText) return a.asText < b.asText;
  return a.at < b.at;
}

// The most types one cached row is offered under.
constexpr int32_t kMaxRowOffers = 6;

// The offers of one cached row into offers / keys (room for kMaxRowOffers):
// the type it was mapped to; for a character or binary type without a bound,
// the LONG type its columns are described as; on a wide connection, the wide
// twin of each character offer; for a bit type, the character type a bit
// string of more than one bit is described as (and its wide twin). Offers whose type differs from a non-zero filter
// are left out. Returns the count.
int32_t RowOffers(const AgentStmtRec *stmt, int32_t at, int32_t jdbcType, const char *name, int16_t mapped,
                  int32_t columnSize, AgentTypeOffer *offers, OfferKey *keys) {
  const int32_t version = stmt->conn != nullptr ? stmt->conn->odbcVersion : 3;
  const uint8_t asText = sqlt_FromJdbc({jdbcType, 0, 0, 0}, {3, 0, 0, 1}).fetchedAsText;
  AgentTypeOffer candidates[kMaxRowOffers];
  int32_t n = 0;
  candidates[n++] = {at, mapped, 0, columnSize};
  // A column of the type at its greatest size is described as LONG when
  // the type has no bound.
  const SqlTypeOut column = sqlt_FromJdbc({jdbcType, columnSize, 0, 0}, {version, 0, 0, 0});
  const bool unbounded = column.kind == STK_LONGTEXT || column.kind == STK_LONGBINARY;
  if (unbounded && column.sqlType != mapped) candidates[n++] = {at, column.sqlType, 1, column.columnSize};
  if (stmt->wide != 0) {
    // Columns of a wide connection describe character types by their wide
    // twins, with the sizes the same mapping gives them (a LONG one has no
    // declared size).
    const int32_t narrow = n;
    for (int32_t i = 0; i < narrow; ++i) {
      const bool isLong = candidates[i].variant != 0;
      const SqlTypeOut wide = sqlt_FromJdbc({jdbcType, isLong ? 0 : candidates[i].columnSize, 0, 0},
                                            {version, 1, 0, isLong ? 0 : 1});
      if (wide.sqlType == SQL_WCHAR || wide.sqlType == SQL_WVARCHAR || wide.sqlType == SQL_WLONGVARCHAR)
        candidates[n++] = {at, wide.sqlType, 1, wide.columnSize};
    }
  }
  if (jdbcType == JTYPE_BIT) {
    // A bit string of more than one bit is described as character text.
    const SqlTypeOut bits = sqlt_FromJdbc({jdbcType, 2, 0, 0}, {version, 0, 0, 0});
    if (bits.sqlType != mapped) {
      candidates[n++] = {at, bits.sqlType, 1, bits.columnSize};
      if (stmt->wide != 0) {
        const SqlTypeOut wide = sqlt_FromJdbc({jdbcType, 2, 0, 0}, {version, 1, 0, 0});
        if (wide.sqlType == SQL_WCHAR || wide.sqlType == SQL_WVARCHAR)
          candidates[n++] = {at, wide.sqlType, 1, wide.columnSize};
      }
    }
  }
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int16_t code = sqlt_ForVersion(candidates[i].dataType, 3);
    if (stmt->typeFilter != 0 && code != sqlt_ForVersion(stmt->typeFilter, 3)) continue;
    offers[count] = candidates[i];
    keys[count] = {code, sqlt_NameCloseness(code, name), asText, at};
    ++count;
  }
  return count;
}

// The rows to deliver, in stmt->typeOrder: every offered cached row under
// each type it is offered as (filtered by the statement's filter), ordered
// by DATA_TYPE and then by how closely each type maps to it. 0 or
// ERR_NO_MEMORY.
int OrderTypeRows(AgentStmtRec *stmt) {
  int32_t total = 0;
  for (int32_t i = 0; i < stmt->typeChunkCount; ++i) total += stmt->typeChunks[i].rowCount;
  const auto room = static_cast<size_t>(total) * kMaxRowOffers + 1;
  auto *order = static_cast<AgentTypeOffer *>(heap_Calloc(room, sizeof(AgentTypeOffer)));
  auto *keys = static_cast<OfferKey *>(heap_Calloc(room, sizeof(OfferKey)));
  if (order == nullptr || keys == nullptr) {
    heap_Free(order);
    heap_Free(keys);
    return ERR_NO_MEMORY;
  }
  int32_t count = 0;
  for (int32_t i = 0; i < stmt->typeChunkCount; ++i) {
    const RowBuffer &chunk = stmt->typeChunks[i];
    const ColumnBuffer *dataType = chunk.colCount > 2 ? &chunk.cols[1] : nullptr;
    const ColumnBuffer *size = chunk.colCount > 2 ? &chunk.cols[2] : nullptr;
    for (int32_t r = 0; dataType != nullptr && dataType->tag == BT_I16 && r < chunk.rowCount; ++r) {
      const int32_t at = i * JDBC_TYPE_CHUNK + r;
      char name[256];
      JDBC_CellText(&chunk, 1, static_cast<uint32_t>(r), name, sizeof name);
      const int32_t jdbcType = stmt->typeJdbc != nullptr ? stmt->typeJdbc[at] : 0;
      if (!IsOffered(jdbcType, name)) continue;
      int16_t code = 0;
      memcpy(&code, CB_Cell(dataType, static_cast<uint64_t>(r)), sizeof code);
      int32_t columnSize = 0;
      if (size->tag == BT_I32 && (size->ind == nullptr || size->ind[r] != kRbIndNull))
        memcpy(&columnSize, CB_Cell(size, static_cast<uint64_t>(r)), sizeof columnSize);
      AgentTypeOffer offers[kMaxRowOffers];
      OfferKey rowKeys[kMaxRowOffers];
      const int32_t n = RowOffers(stmt, at, jdbcType, name, code, columnSize, offers, rowKeys);
      for (int32_t k = 0; k < n; ++k) {
        // Insertion: a few hundred rows at most.
        int32_t to = count;
        while (to > 0 && Before(rowKeys[k], keys[to - 1])) {
          keys[to] = keys[to - 1];
          order[to] = order[to - 1];
          --to;
        }
        keys[to] = rowKeys[k];
        order[to] = offers[k];
        ++count;
      }
    }
  }
  heap_Free(keys);
  stmt->typeOrder = order;
  stmt->typeOrderCount = count;
  stmt->typeOrderNext = 0;
  return 0;
}

}  // namespace

int DRV_DDTypeInfo(uint32_t handle, int16_t sqlType) {
  AgentStmtRec *stmt = nullptr;
  if (const int rc = Enter(handle, &stmt); rc != 0) return rc;
  (void)JDBC_CatalogReset(stmt);
  JcLocalFrame frame(stmt->env, kFrameSize);
  jobject rs = nullptr;
  if (const int rc = JC_DbmdGetTypeInfo(stmt, stmt->conn->metaData, &rs); rc != 0) return rc;
  stmt->jRs = rs;
  (void)JDBC_CatalogResult(stmt, ACK_TYPE_INFO);
  stmt->colLimit = 18;
  // The rows are delivered ordered by their ODBC DATA_TYPE, which is not
  // the JDBC order the back end sorts by: the result is read whole and
  // delivered from memory (a few hundred rows at most).
  const uint32_t maxRows = stmt->maxRows;
  stmt->maxRows = 0;
  int rc = ReadTypeRows(handle, stmt);
  stmt->maxRows = maxRows;
  stmt->typeFilter = sqlType;
  if (rc == 0) rc = OrderTypeRows(stmt);
  if (rc != 0) {
    JDBC_StmtCloseResult(stmt);
    return rc;
  }
  stmt->flags &= static_cast<uint16_t>(~ASF_NO_MORE_ROWS);
  stmt->fetchedTotal = 0;
  stmt->rowCount = 0;
  return 0;
}
