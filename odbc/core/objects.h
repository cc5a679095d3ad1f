// The four ODBC handle objects (environment, connection, statement,
// descriptor) with the fields the call frame and the cursor services use,
// their magic numbers, a descriptor's record and the diagnostic message node.
//
// Every object begins with its magic number, set to kMagicFreed when the
// object is freed; the frame accepts an object only when the number is its
// kind's. Objects are allocated zeroed on the C heap (util/heap.h); every
// field here is valid when zeroed, so no constructor runs.
//
// Two fields are written by one thread while another reads them: the pending
// error number (the frame's refusals write it under the global handle lock
// while the running handler may write it under the call lock) and the
// connection's busy marker (cleared by the frame without the global lock).
// Both are AtomicCell: plain loads and stores that are race-free.
#pragma once

#include <atomic>
#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_sync.h"
#include "scrs/cursor/cursor_state.h"
#include "util/rowbuf.h"

// A field read and written as a whole by several threads: release stores and
// acquire loads through std::atomic_ref, while the field itself stays a plain
// trivially copyable value (zeroed memory is a valid cell). Use it like the
// value; pass int32_t(cell) to printf-style functions.
template <typename T>
struct AtomicCell {
  T value;
  operator T() const {
    return std::atomic_ref<T>(const_cast<T &>(value)).load(std::memory_order_acquire);
  }
  AtomicCell &operator=(T v) {
    std::atomic_ref<T>(value).store(v, std::memory_order_release);
    return *this;
  }
};
static_assert(std::atomic_ref<int32_t>::is_always_lock_free &&
              std::atomic_ref<void *>::is_always_lock_free);

// Handle kinds of a call's input handle (the driver's own numbers).
enum HandleKind : int32_t {
  HK_NONE = 1,  // no handle
  HK_ENV = 2,   // environment table, OdbcEnv
  HK_DBC = 3,   // connection table, OdbcConn
  HK_STMT = 4,  // statement table, OdbcStmt
  HK_DESC = 5,  // descriptor table, OdbcDesc
};

// Magic numbers.
inline constexpr uint32_t kMagicEnv = 0x3144;
inline constexpr uint32_t kMagicConn = 0x3244;
inline constexpr uint32_t kMagicStmt = 0x3344;
inline constexpr uint32_t kMagicDesc = 0x3444;
inline constexpr uint32_t kMagicFreed = 0xFFFFFFFFu;

// One queued diagnostic message.
struct DiagMessage {
  DiagMessage *next;  // next (younger) message, or NULL
  char *text;         // heap text owned by the node, in the build's internal text form
  int32_t native;     // native error code
};

// Frees every node of a queue and its text. NULL is fine.
void DiagFreeMessages(DiagMessage *head);

struct OdbcConn;
struct OdbcStmt;

// The application's failover callback: (event, context, 0); its result is ignored.
typedef int32_t (*FailoverCallback)(int32_t event, void *context, void *reserved);

// Life states of the handle objects, in OdbcEnv::state, OdbcConn::state and
// OdbcStmt::state.
enum EnvState : int32_t {
  ENV_STATE_FREED = 0,      // released by SQLFreeHandle
  ENV_STATE_ALLOCATED = 1,  // allocated, not yet (or no longer) opened
  ENV_STATE_OPEN = 2,       // opened: its process-wide resources are set up
};
enum ConnState : int32_t {
  CONN_STATE_FREED = 0,      // released by SQLFreeHandle
  CONN_STATE_ALLOCATED = 1,  // allocated, or disconnected
  CONN_STATE_CONNECTED = 2,  // connected to a data source
};
enum StmtState : int32_t {
  STMT_STATE_FREED = 0,      // released by SQLFreeHandle
  STMT_STATE_ALLOCATED = 1,  // allocated, or closed: no prepared text and no result
  STMT_STATE_ACTIVE = 2,   // prepared, or with a result (catalog and type-information results included)
};

// Data-at-execution states of a statement, in OdbcStmt::daeState: which call
// waits for its withheld values (SQLParamData / SQLPutData).
enum DaeState : int16_t {
  DAE_NONE = 0,          // nothing withheld is pending
  DAE_EXECUTE = 1,       // execute waiting; more parameters pending
  DAE_SETPOS = 2,        // SetPos waiting; more columns pending
  DAE_BULK = 3,          // bulk update waiting; more columns pending
  DAE_EXECUTE_LAST = 7,  // execute waiting; the current parameter is the last
  DAE_SETPOS_LAST = 8,   // SetPos waiting; the current column is the last
  DAE_BULK_LAST = 9,     // bulk update waiting; the current column is the last
};

// An ODBC environment. Its connection list, the process's environment list
// and the object itself are changed only under the global handle lock.
struct OdbcEnv {
  uint32_t magic;                   // kMagicEnv while alive
  uint32_t handle;                  // its value in the environment table
  AtomicCell<int32_t> errorNumber;  // pending internal error number, 0 = none
  int32_t state;                    // EnvState
  OdbcEnv *next;                    // next environment of the process
  OdbcConn *firstConn;              // its connections, newest first
  DiagMessage *messages;            // diagnostic queue (nothing posts to it)
  int16_t diagRecord;               // current diagnostic record number
  uint32_t connectionPooling;       // SQL_ATTR_CONNECTION_POOLING
  uint32_t cpMatch;                 // SQL_ATTR_CP_MATCH
  int32_t odbcVersion;              // SQL_ATTR_ODBC_VERSION: 2 or 3
  int32_t outputNts;                // SQL_ATTR_OUTPUT_NTS: 0 or 1
};

// Flag bits of OdbcConn::flags.
enum : int16_t {
  CONN_READ_ONLY = 0x2,        // read-only (ReadOnly setting or access mode)
  CONN_AUTOCOMMIT = 0x4,       // autocommit on
  CONN_ASYNC = 0x8,            // asynchronous execution enabled (ODBC 2 option)
  CONN_MULTI_STMT_EMUL = 0x80, // multiple active statements emulation
  CONN_INCLUDE_VIEWS = 0x100,  // IncludeViews setting
  CONN_INCLUDE_ALL = 0x200,    // IncludeAll setting
};

inline constexpr int kInfoCache32Slots = 120;  // cached 32-bit SQLGetInfo answers
inline constexpr int kInfoCache16Slots = 40;   // cached 16-bit SQLGetInfo answers
inline constexpr int kInfoStringSlots = 40;    // cached text SQLGetInfo answers

struct COdbcResourceDispenser;  // xa/dtc.h

// An ODBC connection. Texts are heap copies owned by the connection, in the
// build's internal text form (UTF-8 in the Unicode build, the application's
// code page in the ANSI build). Capability fields are 0 or 1.
struct OdbcConn {
  uint32_t magic;                      // kMagicConn while alive
  uint32_t handle;                     // its value in the connection table
  AtomicCell<int32_t> errorNumber;     // pending internal error number, 0 = none
  int32_t state;                       // ConnState
  OdbcConn *next;                      // next connection of the same environment
  OdbcStmt *firstStmt;                 // its statements, newest first
  DiagMessage *messages;               // diagnostic queue
  OdbcEnv *env;                        // owning environment
  char *dsn;                           // data source name, or NULL
  char *uid;                           // user name, or NULL
  char *pwd;                           // password, or NULL
  char *cn_dbpath;                     // JdbcDriver setting (the catalog once one is set)
  char *cn_dbopts;                     // URL setting
  char *cn_dbhost;                     // host name; nothing sets it
  char *port;                          // port number as text; nothing sets it
  char *cn_svtype;                     // server type; nothing sets it
  char *agentOptions;                  // agent option string (wide marker after a wide connect)
  int16_t flags;                       // CONN_* bits; CONN_AUTOCOMMIT after allocation
  char *dbmsNameOverride;              // DBMS name SQLGetInfo answers instead of the agent's
  uint32_t loginTimeout;               // login timeout in seconds, 120
  uint32_t bindTypeDefault;            // statement default SQL_BIND_TYPE
  uint64_t maxLengthDefault;           // statement default SQL_MAX_LENGTH
  uint64_t maxRowsDefault;             // statement default SQL_MAX_ROWS
  uint32_t noScanDefault;              // statement default SQL_NOSCAN
  uint32_t queryTimeoutDefault;        // statement default SQL_QUERY_TIMEOUT
  CursorState cursorDefaults;          // default cursor options of new statements
  uint16_t stmtDefaultsSet;            // statement options 0 .. 12 set on the connection, bit n for option n
  char *translateDll;                  // SQL_TRANSLATE_DLL, or NULL
  uint32_t translateOption;            // SQL_TRANSLATE_OPTION
  uint32_t isolation;                  // SQL_TXN_ISOLATION; 0 = the agent's default
  uint32_t cn_fetchSize;               // FetchBufferSize setting (60 when 0)
  AgentHolder holder;                  // this connection's agent table, filled at open
  uint32_t serverHandle;               // agent server handle, 0 when none
  uint32_t agentConn;                  // agent connection handle, 0 when none
  int32_t stmtCounter;                 // numbers the connection's statements
  OpTable opTable;                     // kind 1 with the agent's rows once connected, else kind 0
  AtomicCell<void *> busy;             // object of the call running on the connection, or NULL
  int32_t cn_needbind;                 // statements start with parameter binding required
  int32_t cn_hasMoreRes;               // more results
  int32_t cn_hasParamOp;               // parameter arrays
  int32_t cn_spOutDeferFetch;          // deferred procedure output parameters
  int32_t cn_hasScrlCurs;              // scrollable fetch and SetPos
  int32_t cn_hasDynMixCurs;            // rowsets fetched by orientation
  int32_t cn_hasV2DAE;                 // data at execution driven by the agent
  int32_t narrowDaeText;               // 1: wide-connection text goes to the agent narrowed
  int16_t diagRecord;                  // current diagnostic record number
  uint32_t asyncEnable;                // SQL_ATTR_ASYNC_ENABLE, copied to every statement
  int32_t cn_hasExecute2;              // one-call execute
  int32_t cn_hasConvertInfo;           // SQL_CONVERT_* items asked of the agent
  int32_t cn_hasColAttrs;              // descriptions with the attribute table
  int32_t cn_hasExecute2Ex;            // one-call execute with named parameter records
  int32_t cn_hasMaxLength;             // SQL_MAX_LENGTH passed to the agent
  int32_t cn_hasFailover;              // failover attributes allowed
  int32_t cn_hasXA;                    // DTC enlistment allowed
  COdbcResourceDispenser *dtcDispenser;  // dispenser of a DTC enlistment, or NULL
  uint32_t dtcEnlisted;                // 1 while enlisted in a DTC transaction
  AtomicCell<int32_t> xaBranch;        // 1 while the XA switch has a branch associated with it
  PlatLock connLock;                   // the connection's object lock (given to DTC and XA)
  PlatLock callLock;                   // held by the frame around every handler on the connection
  uint32_t infoCache32[kInfoCache32Slots];  // all bits set = not cached
  uint16_t infoCache16[kInfoCache16Slots];  // all bits set = not cached
  char *infoStrings[kInfoStringSlots];      // NULL = not cached
  FailoverCallback failoverCallback;   // NULL when none
  void *failoverContext;               // its context argument
  uint32_t presetMask;                 // CONN_PRESET_* bits: settings the application chose itself
  uint32_t presetAutocommit;           // SQL_AUTOCOMMIT value last chosen
  uint32_t presetAccessMode;           // SQL_ACCESS_MODE value last chosen
  char *presetCatalog;                 // SQL_CURRENT_QUALIFIER last chosen (heap, UTF-8), or NULL
  int32_t linkSuspect;                 // 1 once a call failed with a connection error (08xxx) not checked yet
  int32_t linkLost;                    // 1 once the connection was found lost (SQL_ATTR_CONNECTION_DEAD)
};

// Bits of OdbcConn::presetMask: which settings connect must send again.
enum : uint32_t {
  CONN_PRESET_AUTOCOMMIT = 0x1,
  CONN_PRESET_ACCESS_MODE = 0x2,
  CONN_PRESET_CATALOG = 0x4,
};

struct OdbcDesc;
struct BoundColumnNode;   // a node of the bound-column list
struct ParamBinding;      // one bound parameter
struct ParamSummary;      // a parameter's type record, as the agent reads it
struct HashTable;         // util/hash.h

// The cell that SQLGetData last started on a statement, so that a further
// call on the same cell continues where the previous one stopped.
struct GetDataState {
  uint16_t column;      // column of the cell last started
  uint16_t rowPlusOne;  // its 0-based row plus 1; 0 = no cell
  void *pieceData;      // first byte not yet returned
  uint32_t bufferType;  // storage tag of the cell (or of the piece of a long value)
  uint32_t remaining;   // bytes not yet returned
  int32_t total;        // long value: the agent's total or remaining length; -1 = NULL
  int32_t cType;        // C type of the call that truncated
  int32_t ownsPiece;    // 1 while pieceData is a piece the statement must free
  uint8_t carry[6];     // target-form bytes of a character handed out in part, still owed
                        // (CONV_MAX_CHAR_BYTES: a pair in per-unit form)
  uint8_t carryLength;  // bytes in carry (0 = none)
};

// Bits of OdbcStmt::flags.
enum StmtFlags : uint16_t {
  STMT_PREPARED = 0x1,          // a text is prepared
  STMT_EXECUTED = 0x2,          // executed: a cursor may be open
  STMT_NEED_PARAM_TYPES = 0x4,  // parameter bindings and types are required before execution
  STMT_TYPES_SENT = 0x8,        // parameter types were handed to the agent
};

// Fields that SQLCancel reads or writes while a call of the statement runs on
// another thread (state, daeState, errorNumber) are AtomicCell.
struct OdbcStmt {
  uint32_t magic;                   // kMagicStmt while alive
  uint32_t handle;                  // its value in the statement table
  AtomicCell<int32_t> errorNumber;  // pending internal error number, 0 = none
  AtomicCell<int32_t> state;        // StmtState
  DiagMessage *messages;            // diagnostic queue
  OdbcStmt *next;                   // next statement of the connection
  OdbcConn *conn;                   // owning connection
  uint32_t number;                  // the connection's statement counter at allocation (1, 2, ...)
  AgentHolder *holder;              // the connection's holder; every agent call goes through it
  uint32_t agentStmt;               // agent statement handle
  uint32_t queryTimeout;            // SQL_QUERY_TIMEOUT
  uint64_t maxLength;               // SQL_MAX_LENGTH
  uint64_t maxRows;                 // SQL_MAX_ROWS
  int32_t bindType;                 // SQL_BIND_TYPE: row size, 0 column-wise
  uint32_t noScan;                  // SQL_NOSCAN
  uint32_t asyncEnable;             // SQL_ATTR_ASYNC_ENABLE
  uint16_t flags;                   // StmtFlags
  int32_t isQuery;                  // the prepared text is a query
  int32_t isSearchedChange;         // the prepared text is an UPDATE or DELETE
  int32_t paramsRedescribed;        // parameter descriptions were read again
  uint16_t paramCount;              // parameter descriptions
  ColDesc *paramDescs;
  uint16_t colCount;                // result column descriptions
  ColDesc *colDescs;
  RowBuffer block;                  // rows of the current block
  uint16_t rowsPerBlock;            // block geometry
  uint16_t currentRow;
  BoundColumnNode *boundCols;       // bound columns, in the order first bound
  int64_t boundOffset;              // bind offset the bound columns' addresses carry (0: the ARD's own)
  ParamBinding *paramBindings;      // parameter bindings, paramCapacity entries
  uint16_t paramCapacity;
  ParamSummary *paramSummaries;     // parallel to paramBindings
  AtomicCell<int16_t> daeState;     // DaeState
  RowBuffer *paramRows;             // parameter rows kept for agent-driven data at execution
  int32_t daeTotal;                 // data at execution and bulk work: total,
  int32_t daeAgentParam;            //   agent parameter index,
  int16_t daeScanIndex;             //   scan index,
  int16_t daeCurrentItem;           //   current item,
  uint32_t daeParamsetRow;          //   paramset row,
  uint32_t daeCurrentRow;           //   current row,
  uint16_t bulkOperation;           //   bulk operation
  void *bulkBookmarks;              // bookmark array of a bulk operation
  int64_t fetchedMarkFirst;         // bookmarks of the rowset the last scrollable fetch
  int64_t fetchedMarkLast;          //   brought, first to last; none when last < first
  uint64_t paramsetSize;            // rows of parameters per execution; 1
  uint64_t *paramsProcessed;        // application variable for rows processed, or NULL
  GetDataState getData;             // the cell last started by SQLGetData
  uint16_t inCount;                 // parameter kinds
  uint16_t outCount;
  uint16_t inOutCount;
  int32_t unresolvedKinds;          // parameters of undetermined direction
  CursorState cursorState;          // cursor-library state of the statement
  uint16_t *setPosStatuses;         // the agent's status array of the last SetPos/ParamData (heap)
  int32_t scanRowCount;             // data-at-execution scan rows of a SetPos call
  RowBuffer *setPosRows;            // SetPos working buffers
  uint16_t *setPosColumns;
  int32_t setPosStatusCount;        // statuses the agent reported with setPosStatuses
  OdbcDesc *implicitArd;            // the statement's own application descriptors
  OdbcDesc *implicitApd;
  OdbcDesc *ard;                    // current application descriptors (own or the application's)
  OdbcDesc *apd;
  OdbcDesc *ird;                    // implementation descriptors
  OdbcDesc *ipd;
  int16_t diagRecord;               // current diagnostic record number
  void *fetchBookmarkPtr;           // SQL_ATTR_FETCH_BOOKMARK_PTR
  uint64_t *rowsFetchedPtr;         // SQL_ATTR_ROWS_FETCHED_PTR
  uint64_t rowsFetched;             // rows fetched since the prepare
  HashTable *colAttrs;              // extended column attributes of the result, or NULL
  char *cursorName;                 // name set by SQLSetCursorName (heap), or NULL
};

// One descriptor record.
struct DescRecord {
  DescRecord *next;          // record n + 1, or NULL
  int16_t conciseType;       // SQL_DESC_CONCISE_TYPE: C type (ARD, APD), SQL type (IRD, IPD)
  void *dataPtr;             // SQL_DESC_DATA_PTR
  int16_t intervalCode;      // SQL_DESC_DATETIME_INTERVAL_CODE
  int32_t intervalPrecision; // SQL_DESC_DATETIME_INTERVAL_PRECISION
  int16_t fixedPrecScale;    // nothing writes it; reads 0
  int64_t *indicatorPtr;     // SQL_DESC_INDICATOR_PTR
  uint64_t length;           // SQL_DESC_LENGTH
  char *name;                // SQL_DESC_NAME, heap text owned by the record, or NULL
  int32_t numPrecRadix;      // SQL_DESC_NUM_PREC_RADIX
  int32_t octetLength;       // SQL_DESC_OCTET_LENGTH
  int64_t *octetLengthPtr;   // SQL_DESC_OCTET_LENGTH_PTR
  int16_t parameterType;     // SQL_DESC_PARAMETER_TYPE
  int16_t precision;         // SQL_DESC_PRECISION
  int16_t scale;             // SQL_DESC_SCALE
  int16_t type;              // SQL_DESC_TYPE
  int16_t unnamed;           // SQL_DESC_UNNAMED
  int16_t unsignedFlag;      // nothing writes it; reads 0
};

struct OdbcDesc {
  uint32_t magic;                   // kMagicDesc while alive
  DiagMessage *messages;            // diagnostic queue (never posted to)
  AtomicCell<int32_t> errorNumber;  // pending internal error number, 0 = none
  uint32_t handleValue;             // its value in the descriptor table
  OdbcConn *ownerConnection;        // explicit descriptor: its connection; implicit: NULL
  OdbcStmt *ownerStatement;         // implicit descriptor: its statement; explicit: NULL
  int16_t descKind;                 // DescKind: 1 IRD, 2 ARD, 3 IPD, 4 APD, 0 explicit
  int16_t allocType;                // 1 SQL_DESC_ALLOC_AUTO (implicit), 2 SQL_DESC_ALLOC_USER
  uint64_t arraySize;               // SQL_DESC_ARRAY_SIZE; 1
  uint16_t *arrayStatusPtr;         // SQL_DESC_ARRAY_STATUS_PTR
  int64_t *bindOffsetPtr;           // SQL_DESC_BIND_OFFSET_PTR
  int32_t bindType;                 // SQL_DESC_BIND_TYPE, 0 column-wise
  int16_t recordCount;              // SQL_DESC_COUNT: records after record 0
  uint64_t *rowsProcessedPtr;       // SQL_DESC_ROWS_PROCESSED_PTR
  DescRecord *records;              // record 0 (always present), then records 1..n
  int16_t diagRecord;               // current diagnostic record number
};
