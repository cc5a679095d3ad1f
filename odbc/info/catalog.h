// The ten catalog functions (SQLTables, SQLColumns, SQLStatistics,
// SQLSpecialColumns, SQLPrimaryKeys, SQLForeignKeys, SQLTablePrivileges,
// SQLColumnPrivileges, SQLProcedures, SQLProcedureColumns) and
// SQLGetTypeInfo, narrow and wide. The handlers check and copy the names,
// close what the statement had open and hand one CatalogArgs block to the
// agent's catalog slot; the result is then read like an executed query.
//
// A wide entry point passes its UTF-16 texts and lengths (in characters)
// unconverted with mode 'W'; the handler checks the lengths and converts.
// Error numbers: ERR_FUNCTION_SEQUENCE (S1010) when the cursor cannot be
// closed, ERR_BAD_ARGUMENT (S1009) for a negative length other than SQL_NTS
// or a NULL table name where one is required (nothing reaches the agent),
// ERR_NO_MEMORY (S1001) when a copy fails, else the agent's. A successful
// call leaves STMT_STATE_ACTIVE with STMT_EXECUTED set and STMT_PREPARED cleared (a later
// SQLExecute has nothing prepared to run).
#pragma once

#include <sql.h>

#include <cstdint>

struct OdbcStmt;

SQLRETURN DoColumns(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                    SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength, SQLCHAR *column,
                    SQLSMALLINT columnLength, char mode);
SQLRETURN DoColumnPrivileges(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength,
                             SQLCHAR *schema, SQLSMALLINT schemaLength, SQLCHAR *table,
                             SQLSMALLINT tableLength, SQLCHAR *column, SQLSMALLINT columnLength,
                             char mode);
SQLRETURN DoForeignKeys(OdbcStmt *stmt, SQLCHAR *pkCatalog, SQLSMALLINT pkCatalogLength,
                        SQLCHAR *pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR *pkTable,
                        SQLSMALLINT pkTableLength, SQLCHAR *fkCatalog, SQLSMALLINT fkCatalogLength,
                        SQLCHAR *fkSchema, SQLSMALLINT fkSchemaLength, SQLCHAR *fkTable,
                        SQLSMALLINT fkTableLength, char mode);
SQLRETURN DoPrimaryKeys(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                        SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength, char mode);
SQLRETURN DoProcedureColumns(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength,
                             SQLCHAR *schema, SQLSMALLINT schemaLength, SQLCHAR *procedure,
                             SQLSMALLINT procedureLength, SQLCHAR *column, SQLSMALLINT columnLength,
                             char mode);
SQLRETURN DoProcedures(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                       SQLSMALLINT schemaLength, SQLCHAR *procedure, SQLSMALLINT procedureLength,
                       char mode);
SQLRETURN DoSpecialColumns(OdbcStmt *stmt, SQLUSMALLINT identifierType, SQLCHAR *catalog,
                           SQLSMALLINT catalogLength, SQLCHAR *schema, SQLSMALLINT schemaLength,
                           SQLCHAR *table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                           SQLUSMALLINT nullable, char mode);
SQLRETURN DoStatistics(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                       SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength,
                       SQLUSMALLINT unique, SQLUSMALLINT accuracy, char mode);
SQLRETURN DoTablePrivileges(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength,
                            SQLCHAR *schema, SQLSMALLINT schemaLength, SQLCHAR *table,
                            SQLSMALLINT tableLength, char mode);
SQLRETURN DoTables(OdbcStmt *stmt, SQLCHAR *catalog, SQLSMALLINT catalogLength, SQLCHAR *schema,
                   SQLSMALLINT schemaLength, SQLCHAR *table, SQLSMALLINT tableLength, SQLCHAR *types,
                   SQLSMALLINT typesLength, char mode);
// SQLGetTypeInfo: closes the cursor (ERR_FUNCTION_SEQUENCE unless the
// statement is then STMT_STATE_ALLOCATED), drops the cached descriptions and asks the agent for the type
// information of sqlType (0: every type).
SQLRETURN DoGetTypeInfo(OdbcStmt *stmt, SQLSMALLINT sqlType, char mode);

// The table-type list of SQLTables in the form the agent takes: NULL stays
// NULL, "" stays "", a list starting with '%' becomes "%"; otherwise each
// comma-separated item, without apostrophes and surrounding white space,
// quoted ("TABLE, VIEW" and "'TABLE','VIEW'" both give 'TABLE','VIEW').
// *out is a heap text with room for ",'VIEW'" more, the caller's. Returns 0,
// or ERR_NO_MEMORY (*out null).
[[nodiscard]] int32_t TablesNormalizeTypes(const char *list, char **out);
// 1-based position of item in a comma-separated list (leading white space of
// each list item skipped, the rest matched exactly up to the comma or the
// end); 0 when absent or either text is NULL.
[[nodiscard]] int32_t TablesFindTypeItem(const char *list, const char *item);
