// The agent contract: the operations table through which the ODBC layer
// reaches a back end (AgentOps, 66 slots), the holder that binds a caller to a
// table (AgentHolder), the records that travel through the slots, and the
// JDBC agent's library hooks and registration.
//
// The slot order is fixed. The JDBC agent, the cursor layer and the
// worker-thread layer all use the same positions; a layer copies the whole
// table below it and replaces some slots, so an empty (null) slot stays empty
// through every layer that does not fill it. AGENT_SLOT_LIST names every slot
// with its number; the static_asserts after the table pin each slot to its
// position, and the table is filled with designated initializers.
//
// Results: every slot but the XA ones returns 0 or an internal error number
// (a row of the driver's error table) whose texts wait in the agent's error
// list of the handle concerned (DRV_GetErrors). The XA slots (DRV_XaClose to
// DRV_XaStart) return X/Open XA codes; DRV_XaRecover returns the number of XIDs delivered or a negative XA code.
// Handles are 32-bit values from the agent's own handle tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drv_jdbc/agent_codes.h"
#include "util/coldesc.h"

struct RowBuffer;          // util/rowbuf.h
struct RowsetStatusTable;  // a fetched rowset: a status per row and its rows
struct CatalogArgs;        // text arguments of the catalog slots
struct XID;                // X/Open transaction branch identifier
struct ConnectOptions;     // parsed connection settings (below)

// --- Records -----------------------------------------------------------------

// Argument of DRV_AllocServer: texts of the connection, NULL when unset.
struct AgentServerArgs {
  char *options;           // agent option string
  char *serverType;        // server type
  const char *jdbcDriver;  // the connection's JDBC class text (JDBC=), or null; its jar heads the class path
};

// Argument block of the catalog slots (DRV_DDColumnPrivileges to
// DRV_DDTables): the name texts in the order of the ODBC call (foreign keys:
// the three primary-key names, then the three foreign-key names), then the 16-bit values of special columns (identifier
// type, scope, nullable) and statistics (unique, accuracy). Texts are
// NUL-terminated in the connection's text form and stay the caller's; an
// entry the slot does not use is null.
struct CatalogArgs {
  const char *names[6];  // name texts; null where the caller passes none
  uint16_t options[3];   // 16-bit values, 0 where unused
};

// The connect request that the connection's open builds for DRV_Connect;
// zeroed first, every text may be NULL. The request and its texts stay the
// caller's.
struct AgentConnectRequest {
  char *host;               // host name, or "host:port"
  char *options;            // agent option string; a wide connect starts it with 'W', 0x7F, 1, 1
  char *serverType;         // server type
  char *jdbcDriver;         // the JdbcDriver setting (or the catalog set later)
  char *dataSource;         // data source name, or "Default"
  char *url;                // the URL setting
  int32_t readOnly;         // 1 for a read-only connection
  char *user;               // user name, "" when none
  char *password;           // password, "" when none
  uint32_t loginTimeout;    // seconds the JDBC connect may wait; 0 for the driver's own rule
  ConnectOptions *settings; // the connect's parsed settings (taken over, see agent_TakeConnectOptions);
                            // NULL: the process-wide DrvConnectOptions
};

// The parsed connection settings of one connect. The connect code fills a
// block of its own and hands it over in the request; DRV_Connect copies it
// whole into the new agent connection and takes over the two texts, clearing
// both pointers in the block (the agent connection then frees them).
struct ConnectOptions {
  int32_t DynCursSensitivity;             // 0 LOW, 1 HIGH, 2 DISABLED
  int32_t JET;                            // report BIGINT as NUMERIC
  int32_t NoAutoCommit;                   // autocommit off at connect
  int32_t MaxRows;                        // default row limit of new statements
  int32_t NoRowsetSizeLimit;              // allow rowsets above 100 rows
  char *InitialSQL;                       // initial-SQL file name, heap text or NULL
  int32_t JetSQLStatisticsOff;
  int32_t JetDropCatalogFromDbMetaCalls;
  int32_t JetDropSchemaFromDbMetaCalls;
  int32_t JetNoSupportOfQuotedIdentifier;
  int32_t patchNullSizeOfSqlChar;
  int32_t NoSupportOfSearchStringEscape;
  char *SqlDbmsName;                      // DBMS name to report, heap text or NULL
  int32_t NegPrecFix;
  int32_t FetchSize;                      // rows of a fetch block at most; 0: the JDBC driver's default
};
// The process-wide instance, read by a connect request without settings of
// its own; only callers that hold no other connect in flight use it.
extern ConnectOptions DrvConnectOptions;

// The settings of a connect request for the new agent connection: copied
// whole from the request's block (or DrvConnectOptions when it has none),
// with the two texts taken over (their pointers cleared at the source).
inline ConnectOptions agent_TakeConnectOptions(const AgentConnectRequest *request) {
  ConnectOptions *from = request->settings != nullptr ? request->settings : &DrvConnectOptions;
  ConnectOptions taken = *from;
  from->InitialSQL = nullptr;
  from->SqlDbmsName = nullptr;
  return taken;
}

// One row of an operator table: a SQL type and what it converts to.
struct OpTableRow {
  int32_t sqlType;  // SQL type the row describes
  int32_t value;    // a value that depends on the type (a length, or 0)
  uint32_t mask;    // SQL_CVT_* bits
};

// In/out record of DRV_GetOpTable. The rows are the agent's constant data:
// the caller keeps the pointer and never frees it.
struct OpTable {
  uint16_t kind;            // in: the table asked for (1); 0 when none is held
  int32_t count;            // out: rows
  const OpTableRow *rows;   // out: the rows
};

// Type record of one parameter; the layout the execution code hands over.
struct AgentParamType {
  int32_t sqlType;        // SQL type
  int32_t cType;          // C type of the application buffer
  int32_t columnSize;     // column size
  int16_t decimalDigits;  // decimal digits
  int16_t paramType;      // 1 input, 2 input/output, 4 output
};
static_assert(sizeof(AgentParamType) == 16, "AgentParamType layout is part of the agent contract");

// Type record with the parameter's name, for the named one-call execute.
// 24 bytes: the pointer is aligned to 8 on a 64-bit build.
struct AgentParamTypeEx {
  AgentParamType type;  // as above
  char *name;           // parameter name, or NULL; the caller's
};
static_assert(sizeof(AgentParamTypeEx) == 24 && offsetof(AgentParamTypeEx, name) == 16,
              "AgentParamTypeEx layout is part of the agent contract");

// One statement of DRV_ExecBatch. Everything stays the caller's.
struct AgentBatchItem {
  char *text;                  // statement text
  uint16_t paramTypeCount;     // entries in paramTypes
  AgentParamType *paramTypes;  // parameter type records, or null
  RowBuffer *rows;             // parameter rows, or null
};

// --- The operations table ----------------------------------------------------

// DRV_XaClose flag: the connection is disconnected right after the close,
// so no plain connection is made again. A bit no X/Open flag of xa_close
// uses (xa_close knows only TMASYNC).
inline constexpr int32_t AGENT_XA_CLOSE_LAST = 0x00010000;

struct AgentOps {
  // 0: read an attribute, option or SQLGetInfo item by code (agent_codes.h).
  // Text answers are NUL-terminated, integer answers 4 bytes with *outLength 4.
  int (*DRV_GetInfo)(uint32_t handle, uint32_t code, void *buffer, int32_t bufferLength,
                     uint16_t *outLength) = nullptr;
  // 1: set an option by code; *value is an int32_t (possibly adjusted in
  // place) or, for a text code, the text.
  int (*DRV_SetOption)(uint32_t handle, uint32_t code, void *value) = nullptr;
  // 2: hand over and empty a handle's error list. The texts and their array
  // come from the C heap and become the caller's.
  int (*DRV_GetErrors)(uint32_t handle, AgentErrorTexts *out) = nullptr;
  // 3: set up the agent once per process; *outServer is the environment handle.
  int (*DRV_AllocServer)(const AgentServerArgs *args, uint32_t *outServer) = nullptr;
  // 4: release one reference to the environment handle.
  int (*DRV_FreeServer)(uint32_t server) = nullptr;
  // 5: open a connection.
  int (*DRV_Connect)(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn) = nullptr;
  // 6: close a connection with its statements.
  int (*DRV_Disconnect)(uint32_t conn) = nullptr;
  // 7: allocate a statement.
  int (*DRV_AllocStmt)(uint32_t conn, uint32_t *outStmt) = nullptr;
  // 8: free a statement.
  int (*DRV_FreeStmt)(uint32_t stmt) = nullptr;
  // 9: cursor name of the current result. The length is 32 bits wide so that
  // it has one type in every layer; callers widen their 16-bit lengths.
  int (*DRV_GetCursorName)(uint32_t stmt, char *buffer, int32_t bufferLength, uint16_t *outLength) = nullptr;
  // 10: set the cursor name.
  int (*DRV_SetCursorName)(uint32_t stmt, const char *name) = nullptr;
  // 11: prepare (and describe) a statement text.
  int (*DRV_Prepare)(uint32_t stmt, const char *sql) = nullptr;
  // 12: hand over the parameter rows. Unless holder flag 0x1 is set the agent
  // takes the row buffer over and frees the one it held before.
  int (*DRV_SetParamData)(uint32_t stmt, RowBuffer *params) = nullptr;
  // 13: bind every parameter row and execute.
  int (*DRV_Execute)(uint32_t stmt) = nullptr;
  // 14: no caller; the JDBC agent answers ERR_NOT_CAPABLE.
  int (*DRV_Reserved14)(uint32_t stmt, uint16_t a, uint16_t b, void *c) = nullptr;
  // 15: copy of the result column descriptions: at least one record, the
  // array and its four texts per record from the C heap, the caller's.
  int (*DRV_DescribeCols)(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs) = nullptr;
  // 16: as DRV_DescribeCols for the parameters, but the texts stay the agent's: the
  // caller frees the array only.
  int (*DRV_DescribeParams)(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs) = nullptr;
  // 17: the back end's form of a statement text. The length is 32 bits wide,
  // as in DRV_GetCursorName.
  int (*DRV_NativeSql)(uint32_t conn, const char *sql, char *buffer, int32_t bufferLength,
                       uint16_t *outLength) = nullptr;
  // 18: set the parameter type records (a count of 0 drops them).
  int (*DRV_SetParamTypes)(uint32_t stmt, uint16_t count, const AgentParamType *types) = nullptr;
  // 19: fetch up to maxRows rows forward into rows; 0 rows fetches the
  // procedure output parameters. rows must be empty (zeroed or destroyed) or
  // a buffer of the caller's: the agent releases what it held, then shapes it
  // (it may keep the arrays of a buffer already of the result's shape; no
  // earlier row stays counted).
  int (*DRV_Fetch)(uint32_t stmt, uint16_t maxRows, RowBuffer *rows) = nullptr;
  // 20: close the current result.
  int (*DRV_CloseCursor)(uint32_t stmt) = nullptr;
  // 21, 22: commit, roll back.
  int (*DRV_Commit)(uint32_t conn) = nullptr;
  int (*DRV_Rollback)(uint32_t conn) = nullptr;
  // 23: the operator table of io->kind.
  int (*DRV_GetOpTable)(uint32_t conn, OpTable *io) = nullptr;
  // 24: next result set or update count.
  int (*DRV_MoreResults)(uint32_t stmt) = nullptr;
  // 25-34: catalog results in the ODBC 3 layouts; the arguments stay the caller's.
  int (*DRV_DDColumnPrivileges)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDColumns)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDForeignKeys)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDPrimaryKeys)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDProcedureColumns)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDProcedures)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDSpecialColumns)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDStatistics)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDTablePrivileges)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  int (*DRV_DDTables)(uint32_t stmt, const CatalogArgs *args) = nullptr;
  // 35: type information, for one SQL type or all (0).
  int (*DRV_DDTypeInfo)(uint32_t stmt, int16_t sqlType) = nullptr;
  // 36: a rowset from an absolute row (empty in the JDBC agent).
  int (*DRV_ExtendedFetch)(uint32_t stmt, RowsetStatusTable **outRowset, int32_t firstRow,
                           int32_t *outRowsFetched, int32_t *outRowCount) = nullptr;
  // 37: positioned operation on a rowset row (empty in the JDBC agent). Eight
  // arguments: the column list has values->colCount entries (none when values
  // is NULL), so no separate count travels.
  int (*DRV_SetPos)(uint32_t stmt, int32_t row, int32_t operation, int32_t lock,
                    uint16_t **outStatus, int32_t *outCount, RowBuffer *values, uint16_t *columns) = nullptr;
  // 38: next value wanted at execution by the agent itself (empty in the JDBC
  // agent and below the worker-thread layer). Its arguments mean:
  //   item     out: the parameter index, or the SetPos column index;
  //   row      out: the 0-based row;
  //   statuses out: the agent's array of 16-bit row statuses, which the
  //            statement keeps and frees;
  //   scratch  0.
  // The answer is ERR_AGENT_NEEDS_DATA while a value is needed and another
  // number when done.
  int (*DRV_ParamData)(uint32_t stmt, uint16_t *item, int32_t *row, void **statuses, int scratch) = nullptr;
  // 39: one piece of such a value (empty like DRV_ParamData). nullMarker 0xFFFF
  // sends NULL; the piece stays the caller's.
  int (*DRV_PutData)(uint32_t stmt, int bufferType, int nullMarker, const void *data, int64_t size) = nullptr;
  // 40: a piece of a long value set aside (empty in every layer). The column,
  // the row and the outs are 32-bit signed; callers with unsigned fields pass
  // temporaries. The piece becomes the caller's.
  int (*DRV_GetData)(uint32_t stmt, int32_t column, int32_t row, uint32_t maxLength, void **outData,
                     int32_t *outLength, int32_t *outType, int32_t *outRemaining) = nullptr;
  // 41: a rowset by orientation (empty in the JDBC agent).
  int (*DRV_ScrollFetch)(uint32_t stmt, RowsetStatusTable **outRowset, int32_t offset,
                         int32_t *outRowsFetched, int32_t *outRowCount, uint16_t orientation) = nullptr;
  // 42: bulk operation by bookmarks (empty in the JDBC agent). The column list
  // is 16-bit signed and the int after it is the caller's column count; the
  // status array (allocated by the agent, freed by the caller) is 16-bit signed.
  int (*DRV_BulkOperations)(uint32_t stmt, int32_t operation, const int32_t *bookmarks,
                            int32_t count, RowBuffer *values, int16_t *columns, int columnCount,
                            int16_t **outStatus, int16_t *outStatusCount,
                            RowsetStatusTable **outRowset) = nullptr;
  // 43: prepare (text given), hand over parameters (rows given), set types
  // (count not 0) and execute, stopping at the first error.
  int (*DRV_Execute2)(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                      const AgentParamType *types) = nullptr;
  // 44: execute and describe in one call (empty in the JDBC agent).
  int (*DRV_ExecDescribe)(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                          AgentParamType *types, int32_t *rowsetSize, uint16_t *outColCount,
                          ColDesc **outCols, uint16_t *outParamCount, ColDesc **outParams,
                          int32_t *outRowCount) = nullptr;
  // 45: allocate, set cursor options and prepare (empty in the JDBC agent).
  int (*DRV_AllocPrepare)(uint32_t conn, const char *sql, int32_t concurrency, int32_t cursorType,
                          uint32_t *outStmt) = nullptr;
  // 46: describe through a zero-row fetch (empty in the JDBC agent).
  int (*DRV_DescribeFetch)(uint32_t stmt, uint16_t *outCount, ColDesc **outDescs,
                           RowBuffer *scratch) = nullptr;
  // 47: as DRV_ScrollFetch, setting long values aside (empty in the JDBC agent).
  int (*DRV_ScrollFetchLong)(uint32_t stmt, RowsetStatusTable **outRowset, int32_t offset,
                             int32_t *outRowsFetched, int32_t *outRowCount, uint16_t orientation) = nullptr;
  // 48: as DRV_GetData, for values set aside by DRV_ScrollFetchLong (empty in the JDBC agent).
  int (*DRV_GetLongData)(uint32_t stmt, int32_t column, int32_t row, uint32_t maxLength,
                         void **outData, int32_t *outLength, int32_t *outType,
                         int32_t *outRemaining) = nullptr;
  // 49: run a batch of statements (empty in the JDBC agent).
  int (*DRV_ExecBatch)(uint32_t stmt, uint16_t count, const AgentBatchItem *items,
                       int16_t *outCount, int32_t **outRowCounts) = nullptr;
  // 50: never used.
  int (*DRV_Reserved50)() = nullptr;
  // 51: column descriptions (as DRV_DescribeCols) with the column attribute rows; the
  // rows are compacted and every text is the row's own; all the caller's.
  int (*DRV_ColAttributes)(uint32_t stmt, uint16_t *outColCount, int16_t *outAttrCount,
                           ColDesc **outCols, ColAttrValue **outAttrs) = nullptr;
  // 52: as DRV_ExecDescribe with the column attribute rows (empty in the JDBC agent).
  int (*DRV_ExecDescribe2)(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                           AgentParamType *types, int32_t *rowsetSize, uint16_t *outColCount,
                           ColDesc **outCols, uint16_t *outParamCount, ColDesc **outParams,
                           int32_t *outRowCount, int16_t *outAttrCount, ColAttrValue **outAttrs) = nullptr;
  // 53: cancel.
  int (*DRV_Cancel)(uint32_t stmt) = nullptr;
  // 54: as DRV_Execute2 with named parameter records (empty in the JDBC agent).
  int (*DRV_Execute2Ex)(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                        const AgentParamTypeEx *types) = nullptr;
  // 55-64: X/Open XA on the connection. DRV_XaClose with AGENT_XA_CLOSE_LAST
  // in flags closes the XA side without opening a plain connection again:
  // the caller disconnects next.
  int (*DRV_XaClose)(uint32_t conn, const char *xaInfo, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaCommit)(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaComplete)(uint32_t conn, int32_t *handle, int32_t *retval, int32_t rmid,
                        int32_t flags) = nullptr;
  int (*DRV_XaEnd)(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaForget)(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaOpen)(uint32_t conn, int32_t unused, const char *xaInfo, int32_t rmid,
                    int32_t flags) = nullptr;
  int (*DRV_XaPrepare)(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaRecover)(uint32_t conn, XID *outXids, int32_t count, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaRollback)(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags) = nullptr;
  int (*DRV_XaStart)(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags) = nullptr;
  // 65: as DRV_SetParamTypes with named records (empty in the JDBC agent).
  int (*DRV_SetParamTypesEx)(uint32_t stmt, uint16_t count, const AgentParamTypeEx *types) = nullptr;
};

// Every slot with its number, in order.
#define AGENT_SLOT_LIST(X)                                                                  \
  X(0, DRV_GetInfo) X(1, DRV_SetOption) X(2, DRV_GetErrors) X(3, DRV_AllocServer)          \
  X(4, DRV_FreeServer) X(5, DRV_Connect) X(6, DRV_Disconnect) X(7, DRV_AllocStmt)          \
  X(8, DRV_FreeStmt) X(9, DRV_GetCursorName) X(10, DRV_SetCursorName) X(11, DRV_Prepare)   \
  X(12, DRV_SetParamData) X(13, DRV_Execute) X(14, DRV_Reserved14)                         \
  X(15, DRV_DescribeCols) X(16, DRV_DescribeParams) X(17, DRV_NativeSql)                   \
  X(18, DRV_SetParamTypes) X(19, DRV_Fetch) X(20, DRV_CloseCursor) X(21, DRV_Commit)       \
  X(22, DRV_Rollback) X(23, DRV_GetOpTable) X(24, DRV_MoreResults)                         \
  X(25, DRV_DDColumnPrivileges) X(26, DRV_DDColumns) X(27, DRV_DDForeignKeys)              \
  X(28, DRV_DDPrimaryKeys) X(29, DRV_DDProcedureColumns) X(30, DRV_DDProcedures)           \
  X(31, DRV_DDSpecialColumns) X(32, DRV_DDStatistics) X(33, DRV_DDTablePrivileges)         \
  X(34, DRV_DDTables) X(35, DRV_DDTypeInfo) X(36, DRV_ExtendedFetch) X(37, DRV_SetPos)     \
  X(38, DRV_ParamData) X(39, DRV_PutData) X(40, DRV_GetData) X(41, DRV_ScrollFetch)        \
  X(42, DRV_BulkOperations) X(43, DRV_Execute2) X(44, DRV_ExecDescribe)                    \
  X(45, DRV_AllocPrepare) X(46, DRV_DescribeFetch) X(47, DRV_ScrollFetchLong)              \
  X(48, DRV_GetLongData) X(49, DRV_ExecBatch) X(50, DRV_Reserved50)                        \
  X(51, DRV_ColAttributes) X(52, DRV_ExecDescribe2) X(53, DRV_Cancel)                      \
  X(54, DRV_Execute2Ex) X(55, DRV_XaClose) X(56, DRV_XaCommit) X(57, DRV_XaComplete)       \
  X(58, DRV_XaEnd) X(59, DRV_XaForget) X(60, DRV_XaOpen) X(61, DRV_XaPrepare)              \
  X(62, DRV_XaRecover) X(63, DRV_XaRollback) X(64, DRV_XaStart) X(65, DRV_SetParamTypesEx)

// Slot numbers: AGENT_SLOT_DRV_Fetch == 19.
enum AgentSlot : int32_t {
#define AGENT_SLOT_ENUM(n, name) AGENT_SLOT_##name = n,
  AGENT_SLOT_LIST(AGENT_SLOT_ENUM)
#undef AGENT_SLOT_ENUM
  AGENT_SLOT_COUNT = 66
};

static_assert(sizeof(AgentOps) == AGENT_SLOT_COUNT * sizeof(void *),
              "AgentOps is 66 pointer-sized slots");
#define AGENT_SLOT_ASSERT(n, name)                                       \
  static_assert(offsetof(AgentOps, name) == (n) * sizeof(void *),         \
                "slot " #name " is out of its place");
AGENT_SLOT_LIST(AGENT_SLOT_ASSERT)
#undef AGENT_SLOT_ASSERT

// Name of a slot ("DRV_Fetch"), or "?" outside 0-65.
const char *agent_SlotName(int32_t slot);

// Key lookups by one array parameter (AGENT_KEY_ARRAYS, AGENT_STMT_KEY_ARRAY):
// The element type name under which a key lookup by one array parameter
// sends keys of SQL type sqlType ("int4", "varchar", ...), or null for a
// type whose keys go on a list of OR-ed equalities instead (floating-point,
// binary, long and unknown types). Pure; defined by the JDBC agent.
[[nodiscard]] const char *agent_KeyArrayType(int32_t sqlType);

// The binding through which a caller reaches a back end.
struct AgentHolder {
  uint32_t flags;          // AGH_* bits
  const AgentOps *table;   // the outermost table, or NULL before registration
};
enum : uint32_t {
  AGH_CALLER_OWNS_ROWS = 0x1,  // row buffers handed to the agent stay the caller's
  AGH_THREAD_SAFE = 0x2,       // the agent may be called from several threads at once
};

// --- The agent's library entry ----------------------------------------------
// Beside the operations table, the ODBC layer reaches the agent through one
// function, JDBC_Library, and the table of library calls it returns.

// What the ODBC layer hands the agent at library load: the driver's own
// odbcinst.ini section, from which the agent reads its configuration
// (drv_jdbc/jni/j_config.h). The agent never calls back into the ODBC layer.
struct AgentLibConfig {
  const char *(*sectionName)();  // the section's name (for the log line)
  // Reads one key of the section into buffer (size bytes, always
  // terminated): the value's length, 0 when the key is missing or empty or
  // its value was refused.
  int32_t (*lookup)(const char *key, char *buffer, uint32_t size);
};

struct AgentLibrary {
  // Fills a holder with the agent's table (flags 2) and stacks the cursor
  // and worker-thread layers over it: JDBC_RegisterAgent. Always 0.
  int (*registerAgent)(AgentHolder *holder);
  // Library load: reads the configuration through config (null: no section,
  // the defaults), then sets JDBC_LibReady. Returns 1.
  int (*libInit)(const AgentLibConfig *config);
  // Library unload. Returns 1.
  int (*libTerm)();
  int (*parseDynCursSensitivity)(const char *text);  // JDBC_ParseDynCursSensitivity
  const char *(*dynCursSensitivityName)(int sensitivity);  // JDBC_DynCursSensitivityName
};

// The JDBC agent's library calls; the table is constant.
[[nodiscard]] const AgentLibrary *JDBC_Library();

// What the library calls stand for, by name for the agent and its tests.
[[nodiscard]] int JDBC_RegisterAgent(AgentHolder *holder);

// The library hooks and the jar directory and jar list that the load finds:
// drv_jdbc/jni/j_config.h.

// Library-ready flag: set to 1 by the library load (AgentLibrary::libInit);
// DRV_AllocStmt refuses with ERR_NEWER_BROKER while it is 0.
extern int32_t JDBC_LibReady;

// DYN_CURS_SENSITIVITY: first character upper-cased 'D' 2 (DISABLED), 'H' 1
// (HIGH), anything else and NULL 0 (LOW).
int JDBC_ParseDynCursSensitivity(const char *text);
// "LOW", "HIGH" or "DISABLED" for 0, 1, 2 (any other value reads as LOW).
const char *JDBC_DynCursSensitivityName(int sensitivity);

// --- Hooks of the cursor layer ------------------------------------------------
// The cursor layer sits above the agent: the agent never includes it. It
// installs itself here at library load, and JDBC_RegisterAgent then stacks it
// over every holder it fills; without it the holder keeps the agent's table.
using AgentLayerInstall = AgentHolder *(*)(AgentHolder *holder);
void JDBC_SetCursorLayerInstall(AgentLayerInstall install);

// --- Hooks of the worker-thread layer ----------------------------------------
// The worker-thread layer (xa/) sits above the cursor layer and runs the
// calls of a connection in XA mode on that connection's own thread. It
// installs these hooks at library load; JDBC_RegisterAgent then stacks it
// over every holder it fills, last. The agent keeps each connection's
// worker holder (a ThreadPool) opaque in its record and reaches it only
// through these hooks.
struct AgentWorkerHooks {
  // Stacks the layer over holder: 0, or ERR_NOT_CAPABLE (holder unchanged)
  // for a holder with flags 0.
  int (*install)(AgentHolder *holder);
  // Records whether the connection whose holder this is is in XA mode (any
  // non-zero flag is 1): 0, or ERR_BAD_ARGUMENT for a NULL holder.
  int (*setXaActive)(void *pool, int32_t flag);
  // 1 when in XA mode; 0 otherwise and for NULL.
  int (*isXaActive)(void *pool);
};
// Installs the hooks (copied); NULL uninstalls.
void JDBC_SetWorkerHooks(const AgentWorkerHooks *hooks);
// The agent's calls of the hooks: without them no connection is ever in XA
// mode (JDBC_PoolIsXaActive 0) and JDBC_PoolSetXaActive answers
// ERR_BAD_ARGUMENT for NULL, else 0.
int JDBC_PoolSetXaActive(void *pool, int32_t flag);
int JDBC_PoolIsXaActive(void *pool);
// The worker holder field of an agent connection's record, reached from
// the connection or from a statement through its owning connection; NULL
// when the handle names no agent connection or statement. The agent sets
// the field to NULL at connect and never reads it otherwise.
void **JDBC_ConnWorkerField(uint32_t conn);
void **JDBC_StmtWorkerField(uint32_t stmt);

// Parameter description by probe queries (SQL_ATTR_ENABLE_AUTO_IPD): the
// cursor layer's SQL parser builds, for a statement's text, SELECTs that
// return no rows and whose result columns type the markers in order. The
// layer installs the builder at library load; without it the agent keeps
// the descriptions prepare made.
struct AgentProbeSet {
  char *const *probes;   // probe texts in order (the builder's)
  int32_t probeCount;    // texts in probes
  int32_t itemTotal;     // result columns over all probes that stand for markers
                         // (with a value map: the values of the INSERT)
  const char *valueMap;  // INSERT ... VALUES without a column list: '?' for each value
                         // holding a marker, 'X' otherwise; else null
  void *owner;           // the builder's record, for the release
};
// 0 with the set filled (possibly without probes); ERR_SYNTAX when the
// parser rejects the text; ERR_NO_MEMORY. The set is released in every case.
using AgentProbeBuild = int (*)(const char *text, const char *placeholder, AgentProbeSet *out);
using AgentProbeRelease = void (*)(AgentProbeSet *set);
void JDBC_SetParamProbeHooks(AgentProbeBuild build, AgentProbeRelease release);

// The cursor layer's state of each agent statement. The agent holds it by
// pointer, from DRV_AllocStmt to DRV_FreeStmt, and reaches it only through
// these hooks, which the layer installs at library load. Without them (the
// agent alone) a statement has no cursor state: the options kept there are
// not capable (ERR_NOT_CAPABLE) and no select list is rewritten.
struct CursorState;
struct AgentCursorHooks {
  // A state with the layer's defaults for agent statement stmt of agent
  // connection conn, bound through holder; allStatic when the connection
  // emulates multiple active statements (every statement static, its
  // result cached at execute). NULL when memory runs out.
  CursorState *(*create)(uint32_t stmt, uint32_t conn, AgentHolder *holder, bool allStatic);
  // Frees a state create made (NULL is ignored).
  void (*destroy)(CursorState *state);
  // The statement options the state keeps: SQL_CURSOR_TYPE,
  // SQL_CONCURRENCY, SQL_KEYSET_SIZE, SQL_ROWSET_SIZE, SQL_SIMULATE_CURSOR,
  // SQL_RETRIEVE_DATA, SQL_USE_BOOKMARKS and attribute 1050 (compare mode).
  // optionSet stores a value DRV_SetOption settled and marks it as set by
  // option; optionGet reads one back; false for any other option.
  bool (*optionSet)(CursorState *state, int32_t option, int32_t value);
  bool (*optionGet)(const CursorState *state, int32_t option, int32_t *value);
  // The attribute rows of a description (DRV_ColAttributes): when the layer
  // rewrote the statement's select list it replaces the names of the count
  // columns by their base names and fills the key- and expression-column
  // rows (row step apart in rows, attrCount attributes). Nothing otherwise.
  void (*rewriteColAttrs)(CursorState *state, int32_t count, ColDesc *cols, int32_t rowStep,
                          int32_t attrCount, ColAttrValue *rows);
};
// Installs the hooks (copied); NULL uninstalls. Statements allocated before
// keep the state they have.
void JDBC_SetCursorStateHooks(const AgentCursorHooks *hooks);

// What the cursor layer reads of an agent statement when it serves a slot.
struct AgentStmtCursorView {
  void *record;        // the agent's statement record (opaque): the owner of its state
  CursorState *cursor; // the state the hooks made; NULL without them
  bool prepared;       // a text was prepared (or a catalog result made)
  bool hasMarkers;     // the prepared text has parameter markers
  const char *text;    // the prepared text as handed to JDBC (the agent's), or NULL
  uint32_t maxLength;  // SQL_MAX_LENGTH as stored; 0 none
  uint32_t maxRows;    // SQL_MAX_ROWS as stored (after the connection's cap); 0 none
};
// Fills out for a live agent statement; false (out untouched) otherwise.
bool JDBC_StmtCursorView(uint32_t stmt, AgentStmtCursorView *out);
// The agent's hook before each positioned operation of the cursor layer: 0,
// or an error number with its record on the statement.
int JDBC_SetPosHook(uint32_t stmt);
// The process-wide mark of the real cursor layer: set by its installation
// once its slot map is complete. Set, the agent's SQLGetInfo promises
// scrollable cursors and the cursor-type negotiation admits them.
void JDBC_SetCursorLayerInstalled(bool installed);

// What the cursor layer keeps in the agent's records, which the agent zeroes
// and never reads. The environment's four-word area (null when env names no
// agent environment): word 0 heads the layer's connect list, word 1 points
// to its row-version area.
void **JDBC_EnvCursorArea(uint32_t env);
// The cursor layer's two fields of a connection record, and the settings
// the connection was opened with and the application's ODBC version (read
// only); false (out untouched) when conn names no agent connection.
struct AgentConnCursorFields {
  uint32_t *envHandle;            // the environment the connection was opened in
  void **keyColumnCache;          // the connection's key-column cache (a HashTable*)
  const ConnectOptions *options;  // the settings it was opened with; its two texts stay the record's
  const int32_t *odbcVersion;     // the application's ODBC version (AGENT_ODBC_VERSION; 2 until told)
};
bool JDBC_ConnCursorFields(uint32_t conn, AgentConnCursorFields *out);
// Error lists of agent statements, through which the cursor layer gathers
// the records of its auxiliary statements on the statement it serves. The
// list is the agent's own record; the layer only passes it on.
struct AgentErrorList;
// The error list of an agent statement; NULL when stmt names no agent
// statement (0 included).
AgentErrorList *JDBC_StmtErrorList(uint32_t stmt);
// The error list of an agent connection; NULL when conn names no agent
// connection (0 included).
AgentErrorList *JDBC_ConnErrorList(uint32_t conn);
// Appends every record of from, in order, to the end of to and leaves from
// empty. Nothing when either is NULL or both are one list.
void JDBC_ErrorListAppendAll(AgentErrorList *to, AgentErrorList *from);
// True when the last DRV_Fetch of an agent statement met a failure after the
// rows it delivered: the failure waits for the next DRV_Fetch, which reports
// it (with its records) and reads nothing. A reader that fills a rowset over
// several calls stops there, so the rows come before the error.
bool JDBC_StmtFetchErrorWaits(uint32_t stmt);
// Sets a list's keep-existing flag (non-zero: the records of successive
// calls accumulate). NULL is ignored.
void JDBC_ErrorListKeep(AgentErrorList *list, int32_t flag);
// Frees every record of a list and empties it; its keep-existing flag stays.
// NULL is ignored.
void JDBC_ErrorListClear(AgentErrorList *list);
// Posts the record of an internal error number (util/errnums.h) on a list:
// cleared first unless it keeps existing records. NULL is ignored.
void JDBC_ErrorListPost(AgentErrorList *list, int32_t number);
// Posts a record with its own message and the SQLSTATE of an internal error
// number: cleared first unless it keeps existing records. NULL is ignored.
void JDBC_ErrorListPostText(AgentErrorList *list, const char *message, int32_t number);

// Test seam: while a table is installed, JDBC_RegisterAgent fills holders
// with it (no layers) and the given flags, and returns 0. NULL uninstalls.
// Never exported.
void agent_InstallTestTable(const AgentOps *table, uint32_t flags);
