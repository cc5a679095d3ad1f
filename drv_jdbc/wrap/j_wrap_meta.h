// Metadata wrappers: java.sql.ResultSetMetaData (describing result columns
// and answering column attributes), the DatabaseMetaData calls behind
// SQLGetInfo items, and the DatabaseMetaData catalog queries. Each performs
// one Java call and returns 0 or a row of the driver's error table (the
// number CheckException gives for a Java failure; ERR_GENERAL when an
// argument string or array could not be made). The ResultSetMetaData and
// catalog wrappers report on the statement's error list, the SQLGetInfo
// wrappers on the connection's. No wrapper returns with a Java exception
// pending.
//
// Catalog arguments cross in the statement's text mode, each by its mapping:
//   null if empty  a null pointer or "" becomes a Java null
//   empty if null  a null pointer becomes "", any other text passes unchanged
//   null if null   a null pointer becomes a Java null, "" stays ""
// Search patterns are "null if null": a null pattern does not constrain, an
// empty one matches only the empty name (ODBC's and JDBC's common rule).
#pragma once

#include <jni.h>

#include <cstdint>

struct AgentConnRec;
struct AgentStmtRec;

// ---------------------------------------------------------------------------
// ResultSetMetaData; columns are 1-based.

int JC_RsmdGetColumnCount(AgentStmtRec *stmt, jobject rsmd, int32_t *out);
int JC_RsmdGetColumnDisplaySize(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out);
// A java.sql.Types code.
int JC_RsmdGetColumnType(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out);
int JC_RsmdGetPrecision(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out);
int JC_RsmdGetScale(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out);
// 0, 1 or 2 as JDBC gives them.
int JC_RsmdIsNullable(AgentStmtRec *stmt, jobject rsmd, int32_t column, int32_t *out);
int JC_RsmdIsCaseSensitive(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out);
int JC_RsmdIsAutoIncrement(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out);
int JC_RsmdIsSearchable(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out);
// *out a new heap text in the statement's text mode ("" for a null label),
// owned by the caller; ERR_NO_MEMORY when it cannot be made (no record).
int JC_RsmdGetColumnLabel(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out);
// The same for getColumnName (the underlying column) and getColumnTypeName
// (the back end's own name of the column's type).
int JC_RsmdGetColumnName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out);
int JC_RsmdGetColumnTypeName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out);
// The same for getTableName: the table the column comes from, "" when none
// (an expression) or when the driver cannot say.
int JC_RsmdGetTableName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out);
// True when rsmd implements PostgreSQL's metadata extension
// (org.postgresql.PGResultSetMetaData, looked up through the connection's
// class loader). Any failure is a quiet false: nothing pending, no record.
bool JC_RsmdHasBaseNames(AgentStmtRec *stmt, jobject rsmd);
// Through that extension, on such metadata only: the underlying column and
// table of a result column as heap texts, "" when the driver cannot say.
int JC_RsmdGetBaseColumnName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out);
int JC_RsmdGetBaseTableName(AgentStmtRec *stmt, jobject rsmd, int32_t column, char **out);
int JC_RsmdIsReadOnly(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out);
int JC_RsmdIsWritable(AgentStmtRec *stmt, jobject rsmd, int32_t column, uint8_t *out);

// ---------------------------------------------------------------------------
// DatabaseMetaData for SQLGetInfo: dbmd is the connection's metaData; the
// first three call the no-argument method the caller names.

// The text in the connection's text mode, at most size - 1 bytes (cut at a
// whole UTF-8 character) and a NUL; a null result gives "".
int JC_DbmdGetStringInfo(AgentConnRec *conn, jobject dbmd, const char *method, char *buffer,
                         int32_t size);
int JC_DbmdGetBoolInfo(AgentConnRec *conn, jobject dbmd, const char *method, uint8_t *out);
int JC_DbmdGetIntInfo(AgentConnRec *conn, jobject dbmd, const char *method, int32_t *out);
int JC_DbmdSupportsConvert(AgentConnRec *conn, jobject dbmd, int32_t fromType, int32_t toType,
                           uint8_t *out);
int JC_DbmdSupportsTransactionIsolationLevel(AgentConnRec *conn, jobject dbmd, int32_t level,
                                             uint8_t *out);

// ---------------------------------------------------------------------------
// Catalog queries: *out the ResultSet as a local reference.

// catalog null if empty; schema and table patterns null if null; types from
// JC_TableTypesArray (built after the three names).
int JC_DbmdGetTables(AgentStmtRec *stmt, jobject dbmd, const char *catalog, const char *schema,
                     const char *table, const char *types, jobject *out);
int JC_DbmdGetCatalogs(AgentStmtRec *stmt, jobject dbmd, jobject *out);
int JC_DbmdGetSchemas(AgentStmtRec *stmt, jobject dbmd, jobject *out);
int JC_DbmdGetTableTypes(AgentStmtRec *stmt, jobject dbmd, jobject *out);
// catalog null if empty; schema, table and column patterns null if null.
int JC_DbmdGetColumns(AgentStmtRec *stmt, jobject dbmd, const char *catalog, const char *schema,
                      const char *table, const char *column, jobject *out);
// catalog and schema null if empty; procedure and column patterns null if null.
int JC_DbmdGetProcedureColumns(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                               const char *schema, const char *procedure, const char *column,
                               jobject *out);
// catalog and schema null if empty; procedure pattern null if null.
int JC_DbmdGetProcedures(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                         const char *schema, const char *procedure, jobject *out);
// catalog and schema null if empty; table pattern null if null.
int JC_DbmdGetTablePrivileges(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                              const char *schema, const char *table, jobject *out);
// catalog, schema and table null if empty; column pattern null if null.
int JC_DbmdGetColumnPrivileges(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                               const char *schema, const char *table, const char *column,
                               jobject *out);
// The exact-name calls: catalog and schema null if empty; table empty if null.
int JC_DbmdGetIndexInfo(AgentStmtRec *stmt, jobject dbmd, const char *catalog, const char *schema,
                        const char *table, int32_t unique, int32_t approximate, jobject *out);
int JC_DbmdGetPrimaryKeys(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                          const char *schema, const char *table, jobject *out);
int JC_DbmdGetVersionColumns(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                             const char *schema, const char *table, jobject *out);
int JC_DbmdGetBestRowIdentifier(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                                const char *schema, const char *table, int32_t scope,
                                int32_t nullable, jobject *out);
int JC_DbmdGetTypeInfo(AgentStmtRec *stmt, jobject dbmd, jobject *out);
int JC_DbmdGetCrossReference(AgentStmtRec *stmt, jobject dbmd, const char *pkCatalog,
                             const char *pkSchema, const char *pkTable, const char *fkCatalog,
                             const char *fkSchema, const char *fkTable, jobject *out);
int JC_DbmdGetImportedKeys(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                           const char *schema, const char *table, jobject *out);
int JC_DbmdGetExportedKeys(AgentStmtRec *stmt, jobject dbmd, const char *catalog,
                           const char *schema, const char *table, jobject *out);

// An ODBC table-type list ("'TABLE','VIEW'") as a Java String[]: one element
// per comma-separated item (a trailing comma gives a last ""), each without
// one leading and one trailing quote (single or double, not necessarily
// matching), blanks kept. A null or empty list gives *out null and 0. The
// list itself is not changed. *out a local reference.
int JC_TableTypesArray(AgentStmtRec *stmt, const char *list, jobjectArray *out);
