// Metadata wrappers (see j_wrap_meta.h).
#include "drv_jdbc/wrap/j_wrap_meta.h"

#include <cstring>
#include <type_traits>

#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"

namespace {

// Reads result-set metadata and database metadata through JDBC for the agent's describe,
// SQLGetInfo and catalog operations. Column getters go through RsmdGet or RsmdText, which differ
// in how the result is handed back. Catalog queries first turn their C texts into Java strings
// with Args, using a Map rule per argument, then Query makes the call and passes the ResultSet to
// the caller as a local reference. Errors of the SQLGetInfo group go to the connection's list,
// those of the column getters and catalog queries to the statement's.
constexpr char kSource[] = "drv_jdbc/wrap/j_wrap_meta.cpp";
// The slash form is what FindClass expects; JC_RsmdHasBaseNames makes a dotted copy when it asks a
// class loader instead.
constexpr char kPgMetaClass[] = "org/postgresql/PGResultSetMetaData";  // base-name extension

// ResultSetMetaData: J the Java result of a one-int-argument method.
template <typename J, typename C>
int RsmdGet(AgentStmtRec *stmt, jobject rsmd, JcMethodId id, int32_t column, C *out) {
  J value{};
  const int rc = JW_Call(JW_Of(stmt), rsmd, nullptr, id, &value, static_cast<jint>(column));
  // *out is left as the caller had it when the call fails.
  if (rc != 0) return rc;
  // J is named by the caller and C is deduced from out. A jboolean is reduced to exactly 0 or 1;
  // other types are only cast.
  if constexpr (std::is_same_v<J, jboolean>)
    *out = value != JNI_FALSE ? 1 : 0;
  else
    *out = static_cast<C>(value);
  return 0;
}

// How a catalog argument maps a null pointer or an empty text.
enum class Map { kNullIfEmpty, kEmptyIfNull, kNullIfNull };

// One catalog argument as a Java string (or null). 0, or ERR_GENERAL when it cannot be
// made (nothing recorded, nothing pending) or an exception follows it.
int Arg(AgentStmtRec *stmt, const char *text, Map map, JcLocal<jstring> *out) {
  // Null text becomes "" under kEmptyIfNull and Java null under the other two. Empty text becomes
  // Java null only under kNullIfEmpty; under kNullIfNull it stays "". JDBC tells these apart: null
  // means no filtering on that argument, "" asks for objects without a catalog or schema.
  if (text == nullptr) {
    // *out is not reset on this return, so the caller must pass an empty holder for the argument
    // to arrive as Java null. The local arrays of the catalog wrappers are.
    if (map != Map::kEmptyIfNull) return 0;
    text = "";
  } else if (text[0] == '\0' && map == Map::kNullIfEmpty) {
    return 0;
  }
  JNIEnv *env = stmt->env;
  *out = JcLocal<jstring>(env, JC_StringFromC(env, text, static_cast<int>(stmt->wide)));
  if (!*out) {
    if (env != nullptr) env->ExceptionClear();
    return ERR_GENERAL;
  }
  // A string can exist while an exception is pending. It has to be dealt with before the next
  // argument is converted, because most JNI functions may not be called in that state.
  if (JW_Failed(JW_Of(stmt)) != 0) return ERR_GENERAL;
  return 0;
}

// A catalog argument with its mapping.
struct CatArg {
  // Borrowed from the caller and read only while Args runs.
  const char *text;
  Map map;
};

// Converts the n arguments in order into strings[0..n).
int Args(AgentStmtRec *stmt, const CatArg *args, int n, JcLocal<jstring> *strings) {
  // Stops at the first failure. Strings already made stay in the caller's array, whose holders
  // delete them when the wrapper returns.
  for (int i = 0; i < n; ++i) {
    const int rc = Arg(stmt, args[i].text, args[i].map, &strings[i]);
    if (rc != 0) return rc;
  }
  return 0;
}

// Calls catalog method id with the remaining arguments; *out the ResultSet.
template <typename... A>
int Query(AgentStmtRec *stmt, jobject dbmd, JcMethodId id, jobject *out, A... args) {
  // Starts as null so that the error path can tell whether a reference was stored.
  jobject rs = nullptr;
  const int rc = JW_Call(JW_Of(stmt), dbmd, nullptr, id, &rs, args...);
  // On failure *out is not written, so a caller that tests it must set it beforehand or go by the
  // return code.
  if (rc != 0) {
    if (rs != nullptr) stmt->env->DeleteLocalRef(rs);
    return rc;
  }
  *out = rs;
  return 0;
}

// Either kind of quote counts, and JC_TableTypesArray tests the two ends of an item separately,
// without requiring them to match.
bool IsQuote(char c) { return c == '\'' || c == '"'; }

}  // namespace

// ---------------------------------------------------------------------------
// ResultSetMetaData.

int JC_RsmdGetColumnCount(AgentStmtRec *stmt, jobject rsmd, int32_t *out) {
  // Has its own body because RsmdGet passes a column number and this method takes none.
  jint value = 0;
  const int rc = JW_Call(JW_Of(stmt), rsmd, nullptr, JM_RSMD_GET_COLUMN_COUNT, &value);
  if (rc != 0) return rc;
  *out = value;
  return 0;
}
// The column number goes to Java unchanged, here and in the getters below, so it must count from 1
// as JDBC does.
int JC_RsmdGetColumnDisplaySize(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out) {
  return RsmdGet<jint>(stmt, rsmd, JM_RSMD_GET_COLUMN_DISPLAY_SIZE, column, out);
}
int JC_RsmdGetColumnType(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out) {
  return RsmdGet<jint>(stmt, rsmd, JM_RSMD_GET_COLUMN_TYPE, column, out);
}
int JC_RsmdGetPrecision(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out) {
  return RsmdGet<jint>(stmt, rsmd, JM_RSMD_GET_PRECISION, column, out);
}
int JC_RsmdGetScale(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out) {
  return RsmdGet<jint>(stmt, rsmd, JM_RSMD_GET_SCALE, column, out);
}
// Nullability is fetched as an int, not a boolean, because JDBC has a third answer for unknown.
int JC_RsmdIsNullable(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out) {
  return RsmdGet<jint>(stmt, rsmd, JM_RSMD_IS_NULLABLE, column, out);
}
int JC_RsmdIsCaseSensitive(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out) {
  return RsmdGet<jboolean>(stmt, rsmd, JM_RSMD_IS_CASE_SENSITIVE, column, out);
}
int JC_RsmdIsAutoIncrement(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out) {
  return RsmdGet<jboolean>(stmt, rsmd, JM_RSMD_IS_AUTO_INCREMENT, column, out);
}
int JC_RsmdIsSearchable(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out) {
  return RsmdGet<jboolean>(stmt, rsmd, JM_RSMD_IS_SEARCHABLE, column, out);
}
int JC_RsmdIsReadOnly(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out) {
  return RsmdGet<jboolean>(stmt, rsmd, JM_RSMD_IS_READ_ONLY, column, out);
}
int JC_RsmdIsWritable(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out) {
  return RsmdGet<jboolean>(stmt, rsmd, JM_RSMD_IS_WRITABLE, column, out);
}

namespace {

// A text-returning ResultSetMetaData method of one column, as a heap text.
int RsmdText(AgentStmtRec *stmt, jobject rsmd, JcMethodId method, int32_t column, char **out) {
  *out = nullptr;
  // Must start as null: it is wrapped in a holder below even when the call failed.
  jobject value = nullptr;
  const int rc = JW_Call(JW_Of(stmt), rsmd, nullptr, method, &value, static_cast<jint>(column));
  // Wrapped before rc is tested, so the local reference is deleted on the error return too.
  JcLocal<jstring> text(stmt->env, static_cast<jstring>(value));
  if (rc != 0) return rc;
  return JW_StringToHeap(JW_Of(stmt), text.get(), out);
}

}  // namespace

// On success *out is heap text that the caller frees, "" for a Java null; on failure it is null.
// The other text getters of this group share this through RsmdText.
int JC_RsmdGetColumnLabel(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out) {
  return RsmdText(stmt, rsmd, JM_RSMD_GET_COLUMN_LABEL, column, out);
}

int JC_RsmdGetColumnName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out) {
  return RsmdText(stmt, rsmd, JM_RSMD_GET_COLUMN_NAME, column, out);
}

int JC_RsmdGetColumnTypeName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out) {
  return RsmdText(stmt, rsmd, JM_RSMD_GET_COLUMN_TYPE_NAME, column, out);
}

int JC_RsmdGetTableName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out) {
  return RsmdText(stmt, rsmd, JM_RSMD_GET_TABLE_NAME, column, out);
}

// Tells whether the driver's metadata object offers the base-name methods. It records no error: a
// missing class, a failed load or an object of another class all give false.
bool JC_RsmdHasBaseNames(AgentStmtRec *stmt, jobject rsmd) {
  JNIEnv *env = stmt->env;
  if (env == nullptr || rsmd == nullptr) return false;
  // The driver may be visible only through the connection's own class loader, so that one is
  // preferred; FindClass serves when there is none.
  jobject loader = stmt->conn != nullptr ? stmt->conn->classLoader : nullptr;
  JcLocal<jclass> cls;
  if (loader == nullptr) {
    cls = JcLocal<jclass>(env, env->FindClass(kPgMetaClass));
  } else {
    // The loader takes the binary name, with dots.
    char dotted[sizeof kPgMetaClass];
    // sizeof counts the terminating NUL, so the copy is a complete C string.
    memcpy(dotted, kPgMetaClass, sizeof dotted);
    // Example: org/postgresql/PGResultSetMetaData becomes org.postgresql.PGResultSetMetaData.
    for (char &c : dotted) c = c == '/' ? '.' : c;
    JcLocal<jstring> name(env, JC_StringFromC(env, dotted, 1));
    jobject found = nullptr;
    // loadClass throws when the class is absent, which is normal with another driver. JW_Try
    // clears that exception and cls stays empty.
    if (name && JW_Try(env, loader, JM_CLASSLOADER_LOAD_CLASS, &found, static_cast<jobject>(name.get()))) {
      cls = JcLocal<jclass>(env, static_cast<jclass>(found));
    }
  }
  // The order matters: IsInstanceOf may run only with a class in hand and no exception pending.
  const bool implemented = cls && !env->ExceptionCheck() && env->IsInstanceOf(rsmd, cls.get()) == JNI_TRUE;
  // A failed FindClass leaves its exception pending, and it is cleared here. With nothing pending
  // the call has no effect.
  env->ExceptionClear();
  return implemented;
}

// Call this only after JC_RsmdHasBaseNames returned true; the method belongs to the PostgreSQL
// extension and not to java.sql.ResultSetMetaData.
int JC_RsmdGetBaseColumnName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out) {
  return RsmdText(stmt, rsmd, JM_PG_RSMD_GET_BASE_COLUMN_NAME, column, out);
}

int JC_RsmdGetBaseTableName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out) {
  return RsmdText(stmt, rsmd, JM_PG_RSMD_GET_BASE_TABLE_NAME, column, out);
}

// ---------------------------------------------------------------------------
// SQLGetInfo.

int JC_DbmdGetStringInfo(AgentConnRec *conn, jobject dbmd, const char *method, char *buffer,
                         int32_t size) {
  // The method is chosen by name at run time, but the signature is fixed, so method must name one
  // that takes no arguments and returns a String.
  jobject value = nullptr;
  const int rc =
      JC_CallObjectMethod(conn->env, dbmd, nullptr, method, "()Ljava/lang/String;", &value);
  JcLocal<jstring> text(conn->env, static_cast<jstring>(value));
  // JC_CallObjectMethod's own status only signals failure; the number returned comes from
  // CheckException, which also files the error on the connection's list.
  if (rc != 0) return JW_Failed(JW_Of(conn));
  return JW_StringToFixed(JW_Of(conn), text.get(), buffer, size);
}

int JC_DbmdGetBoolInfo(AgentConnRec *conn, jobject dbmd, const char *method, uint8_t *out) {
  jboolean value = JNI_FALSE;
  // As with the text variant, the name must fit the fixed signature, here no arguments and a
  // boolean result. *out is written only after a successful call.
  if (JC_CallBooleanMethod(conn->env, dbmd, nullptr, method, "()Z", &value) != 0)
    return JW_Failed(JW_Of(conn));
  *out = value != JNI_FALSE ? 1 : 0;
  return 0;
}

int JC_DbmdGetIntInfo(AgentConnRec *conn, jobject dbmd, const char *method, int32_t *out) {
  jint value = 0;
  // The signature asks for an int result, so methods returning long or boolean cannot be read
  // through this one.
  if (JC_CallIntMethod(conn->env, dbmd, nullptr, method, "()I", &value) != 0) return JW_Failed(JW_Of(conn));
  *out = value;
  return 0;
}

int JC_DbmdSupportsConvert(AgentConnRec *conn, jobject dbmd, int32_t fromType, int32_t toType,
                           uint8_t *out) {
  jboolean value = JNI_FALSE;
  const int rc = JW_Call(JW_Of(conn), dbmd, nullptr, JM_DBMD_SUPPORTS_CONVERT, &value,
                         static_cast<jint>(fromType), static_cast<jint>(toType));
  if (rc != 0) return rc;
  *out = value != JNI_FALSE ? 1 : 0;
  return 0;
}

int JC_DbmdSupportsTransactionIsolationLevel(AgentConnRec *conn, jobject dbmd, int32_t level,
                                             uint8_t *out) {
  jboolean value = JNI_FALSE;
  const int rc = JW_Call(JW_Of(conn), dbmd, nullptr, JM_DBMD_SUPPORTS_ISOLATION, &value,
                         static_cast<jint>(level));
  if (rc != 0) return rc;
  *out = value != JNI_FALSE ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Catalog queries.

int JC_DbmdGetTables(AgentStmtRec *stmt, jobject dbmd, const char *catalog, const char *schema,
                     const char *table, const char *types, jobject *out) {
  // An empty catalog is sent as null, so it does not filter. An empty schema or table name is
  // passed on as "", and only a null pointer removes those filters.
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfNull},
                         {table, Map::kNullIfNull}};
  JcLocal<jstring> s[3];
  int rc = Args(stmt, args, 3, s);
  if (rc != 0) return rc;
  jobjectArray array = nullptr;
  // An empty or null types list succeeds with a null array, which JDBC takes as all table types.
  rc = JC_TableTypesArray(stmt, types, &array);
  if (rc != 0) return rc;
  // JC_TableTypesArray hands over a local reference; this holder deletes it once the query has
  // returned.
  JcLocal<jobjectArray> typeArray(stmt->env, array);
  return Query(stmt, dbmd, JM_DBMD_GET_TABLES, out, s[0].get(), s[1].get(), s[2].get(),
               typeArray.get());
}

// Takes no filter arguments, so it goes straight to Query, as do the three wrappers below.
int JC_DbmdGetCatalogs(AgentStmtRec *stmt, jobject dbmd, jobject *out) {
  return Query(stmt, dbmd, JM_DBMD_GET_CATALOGS, out);
}
int JC_DbmdGetSchemas(AgentStmtRec *stmt, jobject dbmd, jobject *out) {
  return Query(stmt, dbmd, JM_DBMD_GET_SCHEMAS, out);
}
int JC_DbmdGetTableTypes(AgentStmtRec *stmt, jobject dbmd, jobject *out) {
  return Query(stmt, dbmd, JM_DBMD_GET_TABLE_TYPES, out);
}
int JC_DbmdGetTypeInfo(AgentStmtRec *stmt, jobject dbmd, jobject *out) {
  return Query(stmt, dbmd, JM_DBMD_GET_TYPE_INFO, out);
}

int JC_DbmdGetColumns(AgentStmtRec *stmt, jobject dbmd, const char *catalog, const char *schema,
                      const char *table, const char *column, jobject *out) {
  // The array size, the count given to Args and the number of strings passed to Query must stay
  // equal, and their order must be that of the Java method's parameters.
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfNull},
                         {table, Map::kNullIfNull}, {column, Map::kNullIfNull}};
  JcLocal<jstring> s[4];
  const int rc = Args(stmt, args, 4, s);
  if (rc != 0) return rc;
  return Query(stmt, dbmd, JM_DBMD_GET_COLUMNS, out, s[0].get(), s[1].get(), s[2].get(),
               s[3].get());
}

int JC_DbmdGetProcedureColumns(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                               const char *schema, const char *procedure, const char *column,
                               jobject *out) {
  // The schema rule differs from JC_DbmdGetColumns: an empty schema is sent as null here and does
  // not filter, while getColumns receives it as "".
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfEmpty},
                         {procedure, Map::kNullIfNull}, {column, Map::kNullIfNull}};
  JcLocal<jstring> s[4];
  const int rc = Args(stmt, args, 4, s);
  if (rc != 0) return rc;
  return Query(stmt, dbmd, JM_DBMD_GET_PROCEDURE_COLUMNS, out, s[0].get(), s[1].get(), s[2].get(),
               s[3].get());
}

int JC_DbmdGetProcedures(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                         const char *schema, const char *procedure, jobject *out) {
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfEmpty},
                         {procedure, Map::kNullIfNull}};
  JcLocal<jstring> s[3];
  const int rc = Args(stmt, args, 3, s);
  if (rc != 0) return rc;
  return Query(stmt, dbmd, JM_DBMD_GET_PROCEDURES, out, s[0].get(), s[1].get(), s[2].get());
}

int JC_DbmdGetTablePrivileges(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                              const char *schema, const char *table, jobject *out) {
  // Catalog and schema are dropped as filters when empty; the table pattern is dropped only when
  // the pointer is null.
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfEmpty},
                         {table, Map::kNullIfNull}};
  JcLocal<jstring> s[3];
  const int rc = Args(stmt, args, 3, s);
  if (rc != 0) return rc;
  return Query(stmt, dbmd, JM_DBMD_GET_TABLE_PRIVILEGES, out, s[0].get(), s[1].get(), s[2].get());
}

int JC_DbmdGetColumnPrivileges(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                               const char *schema, const char *table, const char *column,
                               jobject *out) {
  // Here an empty table name is sent as null as well, unlike in JC_DbmdGetTablePrivileges; an
  // empty column pattern still goes through as "".
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfEmpty},
                         {table, Map::kNullIfEmpty}, {column, Map::kNullIfNull}};
  JcLocal<jstring> s[4];
  const int rc = Args(stmt, args, 4, s);
  if (rc != 0) return rc;
  return Query(stmt, dbmd, JM_DBMD_GET_COLUMN_PRIVILEGES, out, s[0].get(), s[1].get(), s[2].get(),
               s[3].get());
}

namespace {

// The exact-name argument triple: catalog and schema null if empty, table
// empty if null.
int ExactArgs(AgentStmtRec *stmt, const char *catalog, const char *schema, const char *table,
              JcLocal<jstring> *s) {
  // These methods take a table name, not a pattern, so a null table becomes "" and Java receives a
  // real string. Example: catalog "", schema null, table null arrive as null, null, "".
  const CatArg args[] = {{catalog, Map::kNullIfEmpty}, {schema, Map::kNullIfEmpty},
                         {table, Map::kEmptyIfNull}};
  return Args(stmt, args, 3, s);
}

int ExactQuery(AgentStmtRec *stmt, jobject dbmd, JcMethodId id, const char *catalog,
               const char *schema, const char *table, jobject *out) {
  // The holders live until Query has returned, so the raw references passed to it stay valid
  // during the call.
  JcLocal<jstring> s[3];
  const int rc = ExactArgs(stmt, catalog, schema, table, s);
  if (rc != 0) return rc;
  return Query(stmt, dbmd, id, out, s[0].get(), s[1].get(), s[2].get());
}

}  // namespace

int JC_DbmdGetIndexInfo(AgentStmtRec *stmt, jobject dbmd, const char *catalog, const char *schema,
                        const char *table, int32_t unique, int32_t approximate, jobject *out) {
  JcLocal<jstring> s[3];
  const int rc = ExactArgs(stmt, catalog, schema, table, s);
  if (rc != 0) return rc;
  // The two flags follow the name triple, which is why ExactQuery, passing only three strings,
  // cannot serve here. Any non-zero value counts as true.
  return Query(stmt, dbmd, JM_DBMD_GET_INDEX_INFO, out, s[0].get(), s[1].get(), s[2].get(),
               static_cast<jboolean>(unique != 0), static_cast<jboolean>(approximate != 0));
}

int JC_DbmdGetPrimaryKeys(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                          const char *schema, const char *table, jobject *out) {
  return ExactQuery(stmt, dbmd, JM_DBMD_GET_PRIMARY_KEYS, catalog, schema, table, out);
}
int JC_DbmdGetVersionColumns(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                             const char *schema, const char *table, jobject *out) {
  return ExactQuery(stmt, dbmd, JM_DBMD_GET_VERSION_COLUMNS, catalog, schema, table, out);
}
int JC_DbmdGetImportedKeys(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                           const char *schema, const char *table, jobject *out) {
  return ExactQuery(stmt, dbmd, JM_DBMD_GET_IMPORTED_KEYS, catalog, schema, table, out);
}
int JC_DbmdGetExportedKeys(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                           const char *schema, const char *table, jobject *out) {
  return ExactQuery(stmt, dbmd, JM_DBMD_GET_EXPORTED_KEYS, catalog, schema, table, out);
}

int JC_DbmdGetBestRowIdentifier(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                                const char *schema, const char *table, int32_t scope,
                                int32_t nullable, jobject *out) {
  JcLocal<jstring> s[3];
  const int rc = ExactArgs(stmt, catalog, schema, table, s);
  if (rc != 0) return rc;
  // scope is passed as it came, while nullable is reduced to a boolean.
  return Query(stmt, dbmd, JM_DBMD_GET_BEST_ROW_IDENTIFIER, out, s[0].get(), s[1].get(),
               s[2].get(), static_cast<jint>(scope), static_cast<jboolean>(nullable != 0));
}

int JC_DbmdGetCrossReference(AgentStmtRec *stmt, jobject dbmd, const char *pkCatalog,
                             const char *pkSchema, const char *pkTable, const char *fkCatalog,
                             const char *fkSchema, const char *fkTable, jobject *out) {
  JcLocal<jstring> pk[3];
  // The primary-key triple is converted first; if that fails, the foreign-key side is not
  // attempted.
  int rc = ExactArgs(stmt, pkCatalog, pkSchema, pkTable, pk);
  if (rc != 0) return rc;
  JcLocal<jstring> fk[3];
  rc = ExactArgs(stmt, fkCatalog, fkSchema, fkTable, fk);
  if (rc != 0) return rc;
  // The order is fixed by JDBC: the table holding the key first, then the one referring to it.
  // Both triples are strings, so a swap would compile and ask about the reverse relation.
  return Query(stmt, dbmd, JM_DBMD_GET_CROSS_REFERENCE, out, pk[0].get(), pk[1].get(),
               pk[2].get(), fk[0].get(), fk[1].get(), fk[2].get());
}

int JC_TableTypesArray(AgentStmtRec *stmt, const char *list, jobjectArray *out) {
  *out = nullptr;
  // Success with *out null means no restriction on the type, not an empty selection.
  if (list == nullptr || list[0] == '\0') return 0;
  JNIEnv *env = stmt->env;
  if (env == nullptr) return ERR_GENERAL;
  // One more item than there are commas: TABLE,VIEW gives 2. A trailing comma counts too, so
  // TABLE, gives 2 items with the second one empty.
  jsize items = 1;
  for (const char *p = list; *p != '\0'; ++p)
    if (*p == ',') ++items;

  JcLocal<jclass> stringClass(env, env->FindClass("java/lang/String"));
  if (!stringClass) {
    env->ExceptionClear();
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't find java.lang.String");
    return ERR_GENERAL;
  }
  // The size is fixed here with all elements null, so the loop below has to produce exactly items
  // strings.
  JcLocal<jobjectArray> array(env, env->NewObjectArray(items, stringClass.get(), nullptr));
  if (JW_Failed(JW_Of(stmt)) != 0 || !array) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't create Array of java.lang.String");
    return ERR_GENERAL;
  }
  // One buffer is reused for each item; it holds the whole list plus a NUL, so no single item can
  // outgrow it.
  char *item = static_cast<char *>(heap_Malloc(strlen(list) + 1));
  if (item == nullptr) return ERR_NO_MEMORY;
  const char *start = list;
  for (jsize i = 0; i < items; ++i) {
    const char *end = strchr(start, ',');
    // The last item has no comma behind it and runs to the end of the list.
    if (end == nullptr) end = start + strlen(start);
    const char *from = start;
    const char *to = end;
    // Example: 'TABLE' in quotes loses one character at each end and becomes TABLE. For an item
    // that is a single quote, from reaches to, the second test fails and the item is empty, so n
    // cannot go negative.
    if (from < to && IsQuote(*from)) ++from;
    if (from < to && IsQuote(to[-1])) --to;
    const size_t n = static_cast<size_t>(to - from);
    memcpy(item, from, n);
    item[n] = '\0';
    // The holder is local to the loop body, so each string's local reference is deleted after its
    // item and a long list does not fill the local frame. The array keeps its own reference.
    JcLocal<jstring> str(env, JC_StringFromC(env, item, static_cast<int>(stmt->wide)));
    if (!str) {
      env->ExceptionClear();
      heap_Free(item);
      return ERR_GENERAL;
    }
    env->SetObjectArrayElement(array.get(), i, str.get());
    // Storing an element can throw, so the check comes before the next JNI call. The item buffer
    // must be freed on this return, as on the one above.
    const int rc = JW_Failed(JW_Of(stmt));
    if (rc != 0) {
      heap_Free(item);
      return rc;
    }
    // Steps over the comma. On the last item start stays at the NUL, so it does not move past the
    // end of the list.
    start = *end == ',' ? end + 1 : end;
  }
  // The buffer is no longer needed once the strings are made. The release that follows gives up
  // the holder's ownership, so the array reference survives this function and the caller has to
  // delete it.
  heap_Free(item);
  *out = array.release();
  return 0;
}
