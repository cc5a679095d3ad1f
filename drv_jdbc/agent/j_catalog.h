// Catalog results: the eleven catalog slots (DRV_DDColumnPrivileges to
// DRV_DDTypeInfo) that answer the ODBC catalog functions and SQLGetTypeInfo
// from the connection's DatabaseMetaData, the fixed ODBC 3 column layouts
// those results get, and the initial-SQL file that runs after every connect.
//
// A catalog slot resets the agent statement, runs one DatabaseMetaData query,
// adopts its ResultSet as the statement's result and describes it with the
// layout of its kind; DRV_Fetch then reads it like a query result, applying
// the per-kind fix-ups. Every slot returns 0 or a row of the error table:
// ERR_BAD_ARGUMENT for an unknown handle (nothing touched), ERR_GENERAL when
// the thread cannot be attached, or the query's error (the record on the
// statement's list; the statement is left reset, without a result). The
// caller holds the ODBC connection's call lock.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdio>

struct AgentConnRec;
struct AgentStmtRec;
struct CatalogArgs;

// --- Slots ---------------------------------------------------------------------

int DRV_DDColumnPrivileges(uint32_t stmt, const CatalogArgs *args);  // 25
int DRV_DDColumns(uint32_t stmt, const CatalogArgs *args);           // 26
int DRV_DDForeignKeys(uint32_t stmt, const CatalogArgs *args);       // 27
int DRV_DDPrimaryKeys(uint32_t stmt, const CatalogArgs *args);       // 28
int DRV_DDProcedureColumns(uint32_t stmt, const CatalogArgs *args);  // 29
int DRV_DDProcedures(uint32_t stmt, const CatalogArgs *args);        // 30
int DRV_DDSpecialColumns(uint32_t stmt, const CatalogArgs *args);    // 31
int DRV_DDStatistics(uint32_t stmt, const CatalogArgs *args);        // 32
int DRV_DDTablePrivileges(uint32_t stmt, const CatalogArgs *args);   // 33
int DRV_DDTables(uint32_t stmt, const CatalogArgs *args);            // 34
// 35. sqlType 0 lists every type; otherwise the rows whose mapped DATA_TYPE
// is sqlType (either code of a date-time type, 93 or 11, finds the same rows).
// The rows are read whole, fixed up, and delivered ordered by DATA_TYPE and
// then as the back end gave them; ERR_NO_MEMORY when they cannot be held.
int DRV_DDTypeInfo(uint32_t stmt, int16_t sqlType);

// --- Internals, exposed for the tests ----------------------------------------

// Bits of JDBC_TablesArgsClassify.
enum : uint16_t {
  TAC_CATALOGS = 0x1,     // catalog "%": list the catalogs
  TAC_SCHEMAS = 0x2,      // schema "%": list the schemas
  TAC_TABLES = 0x4,       // table "%": no enumeration of its own
  TAC_TABLE_TYPES = 0x8,  // table types "%": list the table types
};

// Which enumeration a DRV_DDTables call asks for: the TAC_ bits of the names
// that are exactly "%", or 0 when any other name is given beside the one
// enumerated (an ordinary table search). A name is given when it is neither
// null nor empty.
[[nodiscard]] uint16_t JDBC_TablesArgsClassify(const CatalogArgs *args);

// Resets the statement for a new catalog result (JDBC_StmtReset, type filter
// cleared). Returns 0.
int JDBC_CatalogReset(AgentStmtRec *stmt);

// Adopts stmt->jRs (a local reference, or null) as the statement's result:
// global reference, metadata and its column count (failures there leave the
// count 0 and do not fail the call), the layout of kind, the kind, and the
// flags 0x1, 0x2 and 0x8 (0x10 cleared when there are no parameters).
// Returns 0.
int JDBC_CatalogResult(AgentStmtRec *stmt, int32_t kind);

// Builds stmt->cols / colCount for a catalog kind (1-11; another kind builds
// nothing) and sets flag 0x80. resultColumns is the JDBC result's column
// count, 0 when unknown; the boolean columns consult stmt->jRsmd only when it
// is set. Text columns are wide (-9, UTF-16 buffers) when stmt->wide is set.
// The descriptions come from s_alloc. Returns 0.
int JDBC_LayoutBuild(AgentStmtRec *stmt, int32_t kind, int32_t resultColumns);
// The same, one function per kind.
int JDBC_LayoutTypeInfo(AgentStmtRec *stmt, int32_t resultColumns);          // 1
int JDBC_LayoutProcedureColumns(AgentStmtRec *stmt, int32_t resultColumns);  // 2
int JDBC_LayoutTables(AgentStmtRec *stmt, int32_t resultColumns);            // 3
int JDBC_LayoutStatistics(AgentStmtRec *stmt, int32_t resultColumns);        // 4
int JDBC_LayoutProcedures(AgentStmtRec *stmt, int32_t resultColumns);        // 5
int JDBC_LayoutColumns(AgentStmtRec *stmt, int32_t resultColumns);           // 6
int JDBC_LayoutSpecialColumns(AgentStmtRec *stmt, int32_t resultColumns);    // 7
int JDBC_LayoutPrimaryKeys(AgentStmtRec *stmt, int32_t resultColumns);       // 8
int JDBC_LayoutForeignKeys(AgentStmtRec *stmt, int32_t resultColumns);       // 9
int JDBC_LayoutTablePrivileges(AgentStmtRec *stmt, int32_t resultColumns);   // 10
int JDBC_LayoutColumnPrivileges(AgentStmtRec *stmt, int32_t resultColumns);  // 11

// --- Initial SQL -----------------------------------------------------------

// Runs the statements of the initial-SQL file fileName (".sql" added when it
// has no extension) on jConn, logging every failure; a failing statement
// does not stop the file, and its error records are written to the log and
// dropped from the connection's list. 0 when the whole file ran and its last
// statement was terminated, -1 otherwise. The caller holds the connect
// critical section; the connect never depends on the result.
int JDBC_RunInitialSQL(AgentConnRec *conn, jobject jConn, const char *fileName);

// The reader behind JDBC_RunInitialSQL: reads file line by line, joins the
// lines of a statement with single blanks and hands every statement that a
// line's final ';' ends to run (its result ignored). Blank lines and lines
// whose first non-blank character is '#' are skipped, also inside a
// statement. Returns 0, or -1 when the last statement was not terminated (it
// is not run; *outLines, when given, gets the number of lines read), or -2
// on no memory.
using InitSqlRunFn = void (*)(void *context, const char *sql);
int JDBC_InitSqlRead(FILE *file, InitSqlRunFn run, void *context, uint32_t *outLines);
