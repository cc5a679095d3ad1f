// Agent statements: the AgentStmtRec behind each handle of the agent's
// statement table, and the operations that create, reset and free it,
// close its result, handle cursor names and hand out its descriptions
// (DRV_AllocStmt, DRV_FreeStmt, DRV_CloseCursor, DRV_GetCursorName,
// DRV_SetCursorName, DRV_DescribeCols, DRV_DescribeParams and
// DRV_ColAttributes).
//
// The frame of every statement operation that calls Java: look the handle
// up (ERR_BAD_ARGUMENT), attach the calling thread and refresh the
// record's env (ERR_GENERAL),
// push a local frame (64 entries; 256 for prepare, execute, fetch and more
// results) and pop it on every return. Checks that need no Java come first.
// The connection's call lock serialises the operations on one statement.
#pragma once

#include <cstdint>

struct AgentConnRec;
struct AgentCursorHooks;
struct AgentHolder;
struct AgentStmtRec;
struct ColAttrValue;
struct ColDesc;

// DRV_AllocStmt. 0 with *outStmt; ERR_BAD_ARGUMENT unknown connection (or no out);
// ERR_NEWER_BROKER the library has not finished starting (posted on the
// connection); ERR_GENERAL no Java environment; ERR_NO_MEMORY no memory;
// ERR_HANDLE_LIMIT the statement table is full (posted; the record is
// freed). The new record: text mode, Java connection and row
// limit from the connection; a cursor state from the cursor layer's hooks
// (its defaults, both handles and the agent's own table as holder; none
// without hooks; ERR_NO_MEMORY, nothing kept, when it cannot be made).
int DRV_AllocStmt(uint32_t conn, uint32_t *outStmt);
// DRV_FreeStmt. Resets, frees the parameter rows and type records, the error
// list and the record, and releases the handle. 0; ERR_BAD_ARGUMENT;
// ERR_GENERAL.
int DRV_FreeStmt(uint32_t stmt);
// DRV_CloseCursor. JDBC_StmtCloseResult. 0; ERR_BAD_ARGUMENT; ERR_GENERAL.
int DRV_CloseCursor(uint32_t stmt);
// DRV_GetCursorName. ERR_FUNCTION_SEQUENCE before any result; 0 with buffer and
// *outLength untouched when the result is not a ResultSet; else the
// ResultSet's cursor name by the str_CopyOut rule (length clamped to
// 0..65,535): 0, or ERR_TRUNCATED when cut. ERR_BAD_ARGUMENT; ERR_GENERAL.
int DRV_GetCursorName(uint32_t stmt, char *buffer, int32_t bufferLength, uint16_t *outLength);
// DRV_SetCursorName. Before prepare 0, and nothing is kept; else setCursorName on the
// Java statement: 0 or its error. ERR_BAD_ARGUMENT; ERR_GENERAL.
int DRV_SetCursorName(uint32_t stmt, const char *name);
// DRV_DescribeCols. *outCount (when given) the column count; *outDescs (when given)
// a new array of at least one record with copies of every description and
// of its texts, the caller's (ColDescs_Free). 0; ERR_BAD_ARGUMENT;
// ERR_NO_MEMORY. No Java.
int DRV_DescribeCols(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs);
// DRV_DescribeParams. The same for the parameter descriptions, which hold no texts.
int DRV_DescribeParams(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs);
// DRV_ColAttributes. The column copies of DRV_DescribeCols with the compacted attribute rows:
// nine default rows (11, 12, 10, 14, 27, 28, 1053, 35, 1055; the searchable
// row is never reported), then per column its type name and literal affixes
// and those integer rows that differ from their default. Every text is the
// caller's. ERR_BAD_ARGUMENT for an unknown handle or a null out;
// ERR_NO_MEMORY; or the error of a metadata call (auto-increment, case
// sensitivity, updatability), for which the thread is attached and a frame
// pushed. After a failure the outs keep what the column copy put there.
int DRV_ColAttributes(uint32_t stmt, uint16_t *outColCount, int16_t *outAttrCount,
                      ColDesc **outCols, ColAttrValue **outAttrs);

// Looks a statement up and attaches the calling thread into its env: 0 with
// *out, 21 or 15.
[[nodiscard]] int JDBC_StmtEnter(uint32_t handle, AgentStmtRec **out);
// Closes the current result: clears the result flags (0x2, 0x4, 0x8) and
// the mark of a result run at prepare time (0x100), the fetched count and
// the catalog result's fields, closes the ResultSet and drops its reference
// and the metadata's. The descriptions stay. Parameter sets that wait for
// DRV_MoreResults run first (JDBC_FinishParamSets): closing gives up their
// results, not their changes.
void JDBC_StmtCloseResult(AgentStmtRec *stmt);
// The same without running the sets still to come: the close before the
// next set runs.
void JDBC_StmtCloseSetResult(AgentStmtRec *stmt);
// Forgets the prepared statement: closes the result, drops the
// descriptions, closes the Java statement and frees the analysis; leaves
// 0x10 set. Parameter rows, parameter types and the query timeout stay.
void JDBC_StmtReset(AgentStmtRec *stmt);
// Frees a statement record after JDBC_StmtReset, its handle released: the
// parameter rows and types, the error list, the cursor state and the record.
void JDBC_StmtFreeRecord(AgentStmtRec *stmt);

// The hooks the cursor layer installed for its statement states
// (JDBC_SetCursorStateHooks); NULL when none are.
[[nodiscard]] const AgentCursorHooks *JDBC_CursorHooks();
// The holder through which a statement's cursor state reaches the agent:
// the JDBC agent's own table, below every layer.
[[nodiscard]] AgentHolder *JDBC_StmtOwnHolder();

// The key of the type-name map: one entry serves both codes of a date-time
// type (9 and 91, ...), whichever ODBC version the map was read under.
[[nodiscard]] int16_t JDBC_TypeNameKey(int16_t sqlType);
// TYPE_NAME, LITERAL_PREFIX and LITERAL_SUFFIX of an SQL type from the
// connection's type-name map (affix 0 prefix, 1 suffix); "" without a map
// or an entry. The texts stay the map's.
[[nodiscard]] const char *JDBC_TypeNameGet(const AgentConnRec *conn, int32_t sqlType);
[[nodiscard]] const char *JDBC_LiteralAffixGet(const AgentConnRec *conn, int32_t sqlType,
                                               int affix);
