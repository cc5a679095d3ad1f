// The cursor layer's statement operations: the agent operations the layer
// takes over (prepare analyses the statement, execute builds the keyset or
// caches the static result, scroll fetch serves every cursor type, SetPos
// runs the positioned operations), and the creation and destruction of a
// statement's cursor state. Results are internal error numbers
// (util/errnums.h).
//
// Every operation that takes an agent statement finds it and its state
// through the agent (JDBC_StmtCursorView) and answers ERR_BAD_ARGUMENT for a
// handle that names no live statement. A statement without a state (the
// agent running without the layer's hooks) is passed to the layer below
// unchanged. The layer below is the state's holder (the lower binding, see
// scs_install.h); operations without a state use the lower binding.
//
// Used under the statement's connection call lock; no lock of its own.
#pragma once

#include <cstdint>

struct AgentConnectRequest;  // drv_jdbc/agent_ops.h
struct AgentHolder;          // drv_jdbc/agent_ops.h
struct AgentParamType;       // drv_jdbc/agent_ops.h
struct AgentParamTypeEx;     // drv_jdbc/agent_ops.h
struct AgentStmtCursorView;  // drv_jdbc/agent_ops.h
struct CatalogArgs;          // drv_jdbc/agent_ops.h
struct CursorState;          // scrs/cursor/cursor_state.h
struct RowBuffer;            // util/rowbuf.h
struct RowsetStatusTable;    // scrs/cursor/rowset.h

// Fills the state of a new agent statement: defaults, then the agent's and
// the data source's answers through the holder, each taken only on success;
// then the long-value buffer, the keyset and the static result set. The
// all-static flag already set is kept. 0 or an error number (the auxiliary
// statements' records collected); what was made stays for SCS_Destroy.
[[nodiscard]] int SCS_Create(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                             void *owner);
// Frees everything the state owns (auxiliary statements, keyset, static
// result, row versions and their connection, buffers); the state is left as
// SCS_Create's defaults would leave it without answers. A second call does
// nothing more.
void SCS_Destroy(CursorState *state);
// The memory part of SCS_Destroy, without a call of the agent: for a state
// whose statement the agent frees on its own (a disconnect).
void scs_p_ReleaseState(CursorState *state);
// SCS_Create's steps that fill fields (no objects made): SCS_Init, the
// defaults, the agent's and the data source's answers. Always 0. The user
// and DBMS names it keeps are heap copies (SCS_Destroy frees them).
int scs_p_CreateSettings(CursorState *state, int32_t agentStmt, uint32_t agentConn, AgentHolder *holder,
                         void *owner);

// How the layer finds an agent statement and tells a live connection. The
// agent's own (JDBC_StmtCursorView, JDBC_ConnCursorFields) unless a test
// installs others; NULL restores the agent's.
struct ScsAgentLookups {
  bool (*stmt)(uint32_t stmt, AgentStmtCursorView *out);
  bool (*connLive)(uint32_t conn);
};
void SCS_SetAgentLookups(const ScsAgentLookups *lookups);

// --- Layer operations (slot numbers of AgentOps) --------------------------------

// DRV_GetInfo: the row count of a scrollable SELECT (AGENT_STMT_ROW_COUNT) and the
// capability text (AGENT_CAPABILITY_TEXT) answered here; the rest below.
int SCS_GetInfo(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength, uint16_t *outLength);
// DRV_AllocStmt: the lower allocation, SCS_Create on the new statement's state, then
// static for a connection that emulates multiple active statements.
int SCS_AllocStmt(uint32_t conn, uint32_t *outStmt);
// DRV_FreeStmt: SCS_Destroy, then the lower free.
int SCS_FreeStmt(uint32_t stmt);
// DRV_Prepare: the lower prepare, then the analysis; sets CSF_BY_CURSOR_LAYER.
int SCS_Prepare(uint32_t stmt, const char *sql);
// DRV_SetParamData: keeps a copy of the rows for a scrollable cursor, then the lower call.
int SCS_SetParamData(uint32_t stmt, RowBuffer *params);
// DRV_Execute: ERR_FUNCTION_SEQUENCE without a prepare; prepares again after a close;
// builds the keyset of a keyset-driven or updatable static cursor; executes;
// caches a read-only static result.
int SCS_Execute(uint32_t stmt);
// 18, 65: keep a copy of the types, then the lower call. An empty lower slot
// answers ERR_NOT_CAPABLE with nothing changed.
int SCS_SetParamTypes(uint32_t stmt, uint16_t count, const AgentParamType *types);
int SCS_SetParamTypesEx(uint32_t stmt, uint16_t count, const AgentParamTypeEx *types);
// DRV_Fetch: static cursors read their cached result; SQL_MAX_LENGTH applied.
int SCS_Fetch(uint32_t stmt, uint16_t maxRows, RowBuffer *rows);
// DRV_CloseCursor: marks the statement for a new prepare, then the lower close.
int SCS_CloseCursor(uint32_t stmt);
// DRV_MoreResults: ERR_NO_MORE_RESULTS without the agent unless the cursor is forward-only
// or read-only static (once cached, only for a procedure call).
int SCS_MoreResults(uint32_t stmt);
// 25-35: a keyset-driven or dynamic cursor becomes static and read-only.
int SCS_DDColumnPrivileges(uint32_t stmt, const CatalogArgs *args);
int SCS_DDColumns(uint32_t stmt, const CatalogArgs *args);
int SCS_DDForeignKeys(uint32_t stmt, const CatalogArgs *args);
int SCS_DDPrimaryKeys(uint32_t stmt, const CatalogArgs *args);
int SCS_DDProcedureColumns(uint32_t stmt, const CatalogArgs *args);
int SCS_DDProcedures(uint32_t stmt, const CatalogArgs *args);
int SCS_DDSpecialColumns(uint32_t stmt, const CatalogArgs *args);
int SCS_DDStatistics(uint32_t stmt, const CatalogArgs *args);
int SCS_DDTablePrivileges(uint32_t stmt, const CatalogArgs *args);
int SCS_DDTables(uint32_t stmt, const CatalogArgs *args);
int SCS_DDTypeInfo(uint32_t stmt, int16_t sqlType);
// DRV_ExtendedFetch: SCS_ScrollFetch with orientation 0 (the rowset at an absolute row).
int SCS_ExtendedFetch(uint32_t stmt, RowsetStatusTable **outRowset, int32_t firstRow, int32_t *outRowsFetched,
                      int32_t *outRowCount);
// DRV_SetPos: positioned operation; owns values and columns from entry. The count is
// written wherever statuses go out.
int SCS_SetPos(uint32_t stmt, int32_t row, int32_t operation, int32_t lock, uint16_t **outStatuses,
               int32_t *outCount, RowBuffer *values, uint16_t *columns);
// DRV_ScrollFetch: a new rowset by cursor type, handed out (also empty, with ERR_NO_DATA).
// FETCH_REFRESH reads the rowset last fetched again by its keys
// (scs_p_RefreshRowset; offset is the row refreshed, 0 for all of them) and
// leaves the position as it is.
int SCS_ScrollFetch(uint32_t stmt, RowsetStatusTable **outRowset, int32_t offset, int32_t *outRowsFetched,
                    int32_t *outRowCount, uint16_t orientation);
// DRV_BulkOperations: bulk operation by bookmarks (see sc_bulk.h); owns values and columns
// from entry. ERR_BAD_ARGUMENT for a statement without a cursor state;
// ERR_GENERAL for SQL_ADD, without bookmarks, and for an update without
// values or whose column list does not match them (columnCount entries,
// one per values column). The statuses and their count are written
// wherever they were made.
int SCS_BulkOperations(uint32_t stmt, int32_t operation, const int32_t *bookmarks, int32_t count,
                       RowBuffer *values, int16_t *columns, int columnCount, int16_t **outStatuses,
                       int16_t *outCount, RowsetStatusTable **outRowset);
// 43, 54: prepare (text given), parameters (rows given), types (count not 0)
// and execute of the layer; the first error is returned.
int SCS_Execute2(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                 const AgentParamType *types);
int SCS_Execute2Ex(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                   const AgentParamTypeEx *types);
