// The JDBC agent's records: the environment record behind the environment
// (server) handle, the connection and statement records behind their agent
// handles, and the process-wide agent state that holds the three agent
// handle tables. Layouts only; the operations that fill them live with their
// slots. Every record is allocated zeroed, and a zeroed record is a valid
// empty one (empty error list, no references, no texts).
//
// Java references named "global" here are JNI global references owned by the
// record unless the field says "copied".
#pragma once

#include <jni.h>

#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/jni/j_errors.h"
#include "util/handle_table.h"
#include "platform/plat_sync.h"

struct HashTable;  // util/hash.h
struct RowBuffer;  // util/rowbuf.h

// Rows in one block of a cached type-information result.
inline constexpr int32_t JDBC_TYPE_CHUNK = 64;

// One row a type-information result delivers: a cached row, under the ODBC
// type it was mapped to or under another type that columns of it are
// described as (the LONG type of an unbounded one, the wide twin of a
// character type on a wide connection).
struct AgentTypeOffer {
  int32_t at;          // cached row: block * JDBC_TYPE_CHUNK + row
  int16_t dataType;    // DATA_TYPE delivered
  uint8_t variant;     // 1: dataType and columnSize replace the cached row's
  int32_t columnSize;  // COLUMN_SIZE delivered when variant
};
struct XID;        // X/Open transaction branch identifier

// ---------------------------------------------------------------------------
// Environment.

// One per process, behind the environment handle that every DRV_AllocServer
// gives out.
struct AgentEnvRec {
  void *cursorArea[4];     // the cursor layer's per-environment lists; the agent zeroes them and never reads them
  PlatLock lock;           // held by DRV_GetErrors on this record, by error moves into errors and by the last DRV_FreeServer
  AgentErrorList errors;   // a failed DRV_Connect moves its errors here
  JNIEnv *mainEnv;         // environment of the thread that ran the set-up
  jclass xidClass;         // global: tarnwick/support/XAXid
  jobject classLoader;     // global: the driver's KVBClassLoader
};

// ---------------------------------------------------------------------------
// Connection.

// One entry of a connection's type-name map (keyed by the i16 SQL type).
// The first type-information row of each type is kept (JDBC lists the
// closest match of a type first).
struct TypeNameEntry {
  char typeName[64];  // TYPE_NAME, at most 63 bytes, cut at a whole character
  char *prefix;       // heap: LITERAL_PREFIX whole, "" when none; never null
  char *suffix;       // heap: LITERAL_SUFFIX whole, "" when none; never null
};

// The plain connection's settings that an XA open keeps, applied to the XA
// connection (all but autoCommit, which belongs to the transaction manager)
// and to the plain connection an XA close opens again.
inline constexpr int32_t JDBC_XA_CATALOG_MAX = 256;  // catalog buffer, NUL included
struct AgentXaSettings {
  int32_t autoCommit;                  // 1 on, 0 off
  int32_t readOnly;                    // 1 read-only
  int32_t isolation;                   // java.sql.Connection level; 0 when not read
  char catalog[JDBC_XA_CATALOG_MAX];   // "" when none or not read
};

// Where a connection's result descriptions take the underlying column and
// table of a column from (AgentConnRec::baseNames), decided on the first
// description.
enum AgentBaseNames : int32_t {
  ABN_UNDECIDED = 0,    // no result described yet
  ABN_EXTENSION = 1,    // PostgreSQL's metadata extension: getBaseColumnName, getBaseTableName
  ABN_COLUMN_NAME = 2,  // getTableName, and getColumnName for a column that has a table
  ABN_TABLE_ONLY = 3,   // getTableName only: getColumnName is the select-list label (Apache
                        // Derby; PostgreSQL's driver without the extension)
};

// Behind an agent connection handle; from DRV_Connect to DRV_Disconnect.
struct AgentConnRec {
  AgentErrorList errors;        // first, so the record may stand where a list is expected
  uint32_t envHandle;           // the cursor layer's: environment the connection was opened in
  void *keyColumnCache;         // the cursor layer's key-column cache; null for the agent
  void *threadPool;             // the worker-thread layer's; the agent only passes it on
  AgentEnvRec *owner;           // the environment the connection was opened in
  uint32_t handle;              // the connection's own agent handle
  jobject connection;           // global: java.sql.Connection
  jobject metaData;             // global: its DatabaseMetaData
  jobject xaConnection;         // global: javax.sql.XAConnection while in XA mode, else null
  jobject xaResource;           // global: its XAResource, likewise
  jclass xidClass;              // copied from owner, not owned
  char *xaClassName;            // heap: XA data-source class name from the connect, or null
  char *classList;              // heap: the class list in JNI form
  jobject classLoader;          // copied from owner, not owned
  char *url;                    // heap: brace-stripped URL text, or null
  char *user;                   // heap: "" when none
  char *password;               // heap: "" when none
  int32_t readOnly;             // the connect's read-only request
  int32_t accessMode;           // access-mode attribute (agent option AGENT_ACCESS_MODE)
  JNIEnv *env;                  // environment of the thread in the current operation
  HashTable *functionNames;     // scalar-function name -> row number from 1 (65 buckets)
  HashTable *typeNames;         // i16 SQL type -> TypeNameEntry* (100 buckets, 2-byte keys)
  int32_t describeByMetaData;   // 1: describe prepared statements through getMetaData
  int32_t useAsciiStream;       // 1: long text parameters through setAsciiStream
  int32_t useBinaryStream;      // 1: long binary parameters through setBinaryStream
  int32_t odbcVersion;          // the application's ODBC version (agent option AGENT_ODBC_VERSION); 2 until told
  ConnectOptions options;       // the connect's settings; owns its two texts
  uint32_t loginTimeout;        // seconds the JDBC connect may wait; 0 for the driver's own rule
  int32_t wide;                 // text mode of every Java call: 1 UTF-8, 0 the VM's byte encoding
  int32_t multipleActiveStmts;  // multiple-active-statements emulation (agent option AGENT_MULTI_STMT_EMUL)
  XID *xaRecoverCache;          // heap: XIDs of the last recover scan
  int32_t xaRecoverCount;       // entries in xaRecoverCache
  int32_t xaRecoverPos;         // next entry to hand out
  int32_t xaActive;             // XA mode of a connection without a worker pool
  AgentXaSettings xaSaved;      // the plain connection's settings, read by the XA open
  int32_t dynCursorsAllowed;    // dynamic cursors may be reported; 0 at connect
  int32_t batchUpdates;         // DatabaseMetaData.supportsBatchUpdates: 0 not asked yet, 1 yes, 2 no
  int32_t dateTimeMode;         // AgentDateTimeMode (j_datetime.h): 0 until the first date-time value
  int32_t baseNames;            // AgentBaseNames: 0 until the first result is described
};

// ---------------------------------------------------------------------------
// Statement.

// AgentStmtRec::flags.
enum AgentStmtFlags : uint16_t {
  ASF_PREPARED = 0x0001,       // prepared, or a catalog result
  ASF_EXECUTED = 0x0002,       // a result (rows or a count) is available
  ASF_NO_MORE_ROWS = 0x0004,   // the result is a count, or its rows are exhausted
  ASF_RESULT_SET = 0x0008,     // a ResultSet is open
  ASF_BIND_NEEDED = 0x0010,    // parameters must be bound before the next execution
  ASF_PROCEDURE = 0x0040,      // made with prepareCall
  ASF_DESCRIBED = 0x0080,      // cols describe the current or coming result
  ASF_EXECUTED_AT_PREPARE = 0x0100,  // a SELECT was executed at prepare time
  ASF_OUTPUTS_REGISTERED = 0x0200,   // output parameters were registered
  ASF_LATER_COUNT = 0x0400,          // the result is the count of a later statement of a batch
};

// AgentStmtRec::catalogKind.
enum AgentCatalogKind : int32_t {
  ACK_NONE = 0,
  ACK_TYPE_INFO = 1,
  ACK_PROCEDURE_COLUMNS = 2,
  ACK_TABLES = 3,
  ACK_STATISTICS = 4,
  ACK_PROCEDURES = 5,
  ACK_COLUMNS = 6,
  ACK_SPECIAL_COLUMNS = 7,
  ACK_PRIMARY_KEYS = 8,
  ACK_FOREIGN_KEYS = 9,
  ACK_TABLE_PRIVILEGES = 10,
  ACK_COLUMN_PRIVILEGES = 11,
};

// The SQL analysis of a statement text.
struct AgentSqlAnalysis {
  char *text;              // heap: the text handed to JDBC
  uint16_t markerCount;    // "?" markers
  int16_t kind;            // 1 SELECT, 2 INSERT/DELETE/UPDATE, 3 other
  uint16_t analysisFlags;  // 0x2 the text has markers, 0x4 it is a procedure call
};

// Behind an agent statement handle; from DRV_AllocStmt to DRV_FreeStmt.
struct AgentRowBlock;

struct AgentStmtRec {
  AgentConnRec *conn;           // the owning connection; never changes
  AgentErrorList errors;        // the statement's error list
  uint16_t flags;               // AgentStmtFlags
  AgentSqlAnalysis analysis;    // the statement's SQL analysis
  uint32_t maxLength;           // SQL_MAX_LENGTH as stored; not applied by the agent
  CursorState *cursor;          // the cursor layer's state (its hooks); NULL without the layer
  uint32_t wide;                // text mode copied from the connection
  jobject *jConnRef;            // address of the connection's java.sql.Connection reference
  jobject jStmt;                // global: Statement, PreparedStatement or CallableStatement
  jobject jRsmd;                // global: ResultSetMetaData of the current description
  jobject jRs;                  // global: the current ResultSet
  JNIEnv *env;                  // environment of the thread in the current operation
  RowBuffer *params;            // heap: parameter rows from DRV_SetParamData
  uint16_t colCount;            // result column descriptions
  ColDesc *cols;                // heap: the result column descriptions
  uint16_t paramCount;          // parameter descriptions (= markers)
  ColDesc *paramDescs;          // heap: the parameter descriptions
  uint16_t rowsExecuted;        // parameter rows run so far of a statement that returns rows for each (a SELECT, a change with RETURNING)
  int32_t rowCount;             // count of the last operation
  uint32_t fetchedTotal;        // rows fetched from the current result
  uint32_t maxRows;             // row limit of the result, 0 = none
  uint32_t noScan;              // SQL_NOSCAN as stored; not consulted
  AgentParamType *paramTypes;   // heap: parameter type records
  uint16_t paramTypeCount;      // records in paramTypes
  int32_t redirectCol;          // catalog results: row-buffer column of ResultSet column 1; -1 none
  int32_t catalogKind;          // AgentCatalogKind of the current result
  int16_t typeFilter;           // type-information results: the type asked for, 0 all
  RowBuffer *typeChunks;        // heap: type-information results: every row, already
                                // fixed up, in blocks of JDBC_TYPE_CHUNK rows; NULL: read forward
  int32_t typeChunkCount;       // blocks in typeChunks
  int32_t *typeJdbc;            // heap: java.sql.Types code of each cached row, by its place in typeChunks
  AgentTypeOffer *typeOrder;    // heap: the rows to deliver, in order
  int32_t typeOrderCount;       // entries in typeOrder
  int32_t typeOrderNext;        // next entry of typeOrder to deliver
  int32_t colLimit;             // catalog results: ResultSet columns read per row; -1 all
  char *procName;               // heap: procedure-column results: the previous row's procedure
  int32_t ordinal;              // procedure-column results: ordinal counter
  uint32_t paramsDescribed;     // 1 once the parameters were described by probe queries
  int32_t queryTimeout;         // seconds applied to each new Java statement; 0 none; kept by a reset
  int32_t plainStatement;       // 1 when prepare made a plain Statement (run with Statement.execute)
  int32_t outputsDelivered;     // 1 once the registered outputs of this execution were fetched
  AgentRowBlock *rowBlock;      // heap: block reader of the current result (j_rowblock.h), or null
  int8_t objectNull;            // what the last object getter answered: 1 a null reference, 0 a value, -1 not asked
  uint16_t *paramStatus;        // heap: SQL_PARAM_* of each parameter row of the last batch that failed, or null
  int32_t paramStatusCount;     // entries in paramStatus
  int32_t fetchErrorWaiting;    // error number of a failure met after rows of the same DRV_Fetch; 0 none
  AgentErrorList fetchErrors;   // its records, handed back to errors by the DRV_Fetch that reports it
  uint16_t keyArrayCount;       // parameter columns bound as one array (AGENT_STMT_KEY_ARRAY); 0 none
  jobject jDescAnswers;         // global: the metadata answers cols was made from at an execution
                                // (RowBlock.describeAnswers), or null; dropped by a reset
  uint16_t resultDescribes;     // results described at executions since the prepare
};

// ---------------------------------------------------------------------------
// Process-wide agent state.

// Seeds of the agent handle tables: handles read 0xAAAAnnnn, 0xBBBBnnnn and
// 0xCCCCnnnn.
inline constexpr uint32_t AGENT_ENV_SEED = 0x0DBCAAAAu;
inline constexpr uint32_t AGENT_CONN_SEED = 0x0DBCBBBBu;
inline constexpr uint32_t AGENT_STMT_SEED = 0x0DBCCCCCu;

struct AgentState {
  HandleTable envTable;    // AgentEnvRec*, created by the first DRV_AllocServer
  HandleTable connTable;   // AgentConnRec*
  HandleTable stmtTable;   // AgentStmtRec*
  uint32_t envHandle;      // handed out by every DRV_AllocServer
  int32_t serverCount;     // DRV_AllocServer calls holding the environment; 0 = nothing set up
  JavaVM *vm;              // found or created once; never destroyed
  HashTable *envList;      // JvmEnvList: JNIEnv* value (8-byte key) -> 1 attached, 2 created the VM
  PlatLock jvmMutex;       // the JVM mutex: server count, envList, error moves, disconnect's walk
};

// The one instance (constant-initialised: usable from the library's constructor).
extern AgentState JDBC_Agent;
