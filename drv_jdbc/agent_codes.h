// Numbers that cross the agent operations table: the 32-bit information and
// option codes of DRV_GetInfo / DRV_SetOption, the bits of the agent's
// capability mask, and which internal error numbers carry a status rather
// than a failure. Both halves of the driver (the ODBC layer and the agents)
// include this header; it holds constants and constexpr builders only.
#pragma once

#include <cstdint>

#include "util/errnums.h"

// --- Information and option codes ----------------------------------------
//
// A code is class << 28 | kind << 24 | group << 16 | item:
//   class  the handle the code is asked of (environment, connection, statement)
//   kind   how the answer travels (a NUL-terminated text or one 32-bit integer)
//   group  agent attribute, ODBC option by number, or SQLGetInfo item by number
//   item   the attribute, option or information type itself (16 bits)

enum AgentHandleClass : uint32_t {
  AGC_ENV = 1,   // agent environment (the ODBC layer's server handle)
  AGC_CONN = 2,  // agent connection
  AGC_STMT = 3,  // agent statement
};

enum AgentValueKind : uint32_t {
  AGK_TEXT = 1,  // answer copied out as a NUL-terminated text
  AGK_INT = 2,   // answer is one 32-bit integer
};

enum AgentCodeGroup : uint32_t {
  AGG_ATTR = 0x01,     // agent attribute
  AGG_OPTION = 0x03,   // connection or statement option by its ODBC number
  AGG_GETINFO = 0x04,  // SQLGetInfo item by its ODBC information type
};

constexpr uint32_t agent_Code(uint32_t handleClass, uint32_t kind, uint32_t group, uint32_t item) {
  return handleClass << 28 | kind << 24 | group << 16 | (item & 0xFFFFu);
}
// Parts of a code.
constexpr uint32_t agent_CodeClass(uint32_t code) { return code >> 28; }
constexpr uint32_t agent_CodeKind(uint32_t code) { return code >> 24 & 0xFu; }
constexpr uint32_t agent_CodeGroup(uint32_t code) { return code >> 16 & 0xFFu; }
constexpr uint32_t agent_CodeItem(uint32_t code) { return code & 0xFFFFu; }
// A code with its kind cleared: the agent answers an item the same whether
// it is asked as text or as an integer.
constexpr uint32_t agent_CodeAnyKind(uint32_t code) { return code & 0xF0FFFFFFu; }

// SQLGetInfo items asked of an agent connection.
constexpr uint32_t agent_GetInfoIntCode(uint16_t infoType) {
  return agent_Code(AGC_CONN, AGK_INT, AGG_GETINFO, infoType);
}
constexpr uint32_t agent_GetInfoTextCode(uint16_t infoType) {
  return agent_Code(AGC_CONN, AGK_TEXT, AGG_GETINFO, infoType);
}
// Connection options by their ODBC number (also the pass-through options).
constexpr uint32_t agent_ConnOptionCode(uint16_t option) {
  return agent_Code(AGC_CONN, AGK_INT, AGG_OPTION, option);
}
constexpr uint32_t agent_ConnOptionTextCode(uint16_t option) {
  return agent_Code(AGC_CONN, AGK_TEXT, AGG_OPTION, option);
}
// Statement options by their ODBC number.
constexpr uint32_t agent_StmtOptionCode(uint16_t option) {
  return agent_Code(AGC_STMT, AGK_INT, AGG_OPTION, option);
}
constexpr uint32_t agent_StmtOptionTextCode(uint16_t option) {
  return agent_Code(AGC_STMT, AGK_TEXT, AGG_OPTION, option);
}

// SQLGetInfo items that ODBC 3's headers do not name.
inline constexpr uint16_t INFO_OJ_CAPABILITIES_V2 = 65003;  // ODBC 2's number of SQL_OJ_CAPABILITIES

// Named codes of the ODBC layer.
inline constexpr uint32_t AGENT_ENV_NAME = 0x11010000;          // text: the agent's name
inline constexpr uint32_t AGENT_RESERVED_1 = 0x22010001;        // answered 0x2AFFFF; read by nothing here
inline constexpr uint32_t AGENT_NEED_BIND = 0x22010002;         // single capability: cn_needbind
inline constexpr uint32_t AGENT_HAS_MORE_RESULTS = 0x22010003;  // cn_hasMoreRes
inline constexpr uint32_t AGENT_HAS_PARAM_ARRAYS = 0x22010004;  // cn_hasParamOp
inline constexpr uint32_t AGENT_SP_OUT_DEFER_FETCH = 0x22010005;  // cn_spOutDeferFetch
inline constexpr uint32_t AGENT_HAS_SCROLL_CURSORS = 0x22010006;  // cn_hasScrlCurs
inline constexpr uint32_t AGENT_LOCK_BY_UPDATE = 0x22010007;    // lock rows by an UPDATE, not " FOR UPDATE"
inline constexpr uint32_t AGENT_HAS_DYN_MIX_CURSORS = 0x22010008; // cn_hasDynMixCurs
inline constexpr uint32_t AGENT_MAX_PARAMS = 0x22010009;        // most markers in one generated statement
inline constexpr uint32_t AGENT_HAS_V2_DAE = 0x2201000A;        // cn_hasV2DAE
inline constexpr uint32_t AGENT_ROW_VERSIONS = 0x2201000B;      // dynamic cursors check row versions
inline constexpr uint32_t AGENT_ODBC_VERSION = 0x2201000C;      // set: the environment's ODBC version
inline constexpr uint32_t AGENT_HAS_EXECUTE2 = 0x2201000E;      // cn_hasExecute2
inline constexpr uint32_t AGENT_CONN_FLAG_20 = 0x2201000F;      // set: 1 when connection flag 0x20 is on
inline constexpr uint32_t AGENT_CAP_MASK = 0x22010011;          // AgentCapMask
inline constexpr uint32_t AGENT_RESERVED_12 = 0x22010012;       // asked before the mask for the capability text; answer unused
inline constexpr uint32_t AGENT_CAP_FLAG_14 = 0x22010014;       // capability text digit 10 (non-zero counts)
inline constexpr uint32_t AGENT_CAP_FLAG_15 = 0x22010015;       // capability text digit 11 (non-zero counts)
inline constexpr uint32_t AGENT_WIDE_TEXT = 0x22010013;         // 1 on a connection opened wide
inline constexpr uint32_t AGENT_MULTI_STMT_EMUL = 0x22010016;   // set: multiple active statements emulation
inline constexpr uint32_t AGENT_KEEP_WORKER = 0x22010017;       // keep the worker thread for the next XA open
inline constexpr uint32_t AGENT_WORKER_SEMAPHORE_ONLY = 0x22010018; // the worker waits on its task semaphore only
inline constexpr uint32_t AGENT_CONN_VALID = 0x22010020;        // get: 1 when the database answers at once, 0 when not
// get: the generation of the connection's handle (util/handle_table.h), never
// 0. A holder that keeps the handle beyond the ODBC connection (an XA or DTC
// object) compares it before each call, so that a handle since given to a
// newer connection is refused instead of reaching that connection.
inline constexpr uint32_t AGENT_CONN_GENERATION = 0x22010021;
// get: 1 when the back end takes a key lookup by one array parameter
// ("k = ANY(?)", PostgreSQL), 0 when keys go on a list of OR-ed equalities.
inline constexpr uint32_t AGENT_KEY_ARRAYS = 0x22010022;
inline constexpr uint32_t AGENT_AUTOCOMMIT = 0x22030000;        // autocommit 0 or 1 (item 0, not option 102)
inline constexpr uint32_t AGENT_ACCESS_MODE = 0x22030001;       // read-only 0 or 1 (item 1, not option 101)
inline constexpr uint32_t AGENT_TXN_ISOLATION = 0x2203006C;     // SQL_TXN_ISOLATION (108)
inline constexpr uint32_t AGENT_CURRENT_CATALOG = 0x2101000D;   // get: the current catalog, text
inline constexpr uint32_t AGENT_CAPABILITY_TEXT = 0x21010010;   // get: the cursor layer's capability text
inline constexpr uint32_t AGENT_SET_CATALOG = 0x2103006D;       // set: SQL_CURRENT_QUALIFIER (109), text
inline constexpr uint32_t AGENT_FAILOVER = 0x22030500;          // failover option
inline constexpr uint32_t AGENT_OJ_CAPABILITIES_V2 = 0x22040000 + INFO_OJ_CAPABILITIES_V2;
inline constexpr uint32_t AGENT_STMT_ROW_COUNT = 0x32010000;    // rows done before the failing one
inline constexpr uint32_t AGENT_STMT_PARAM_STATUS = 0x32010001; // SQL_PARAM_* per row sent, after a failed batch
inline constexpr uint32_t AGENT_STMT_MAX_ROWS = 0x32030001;     // SQL_MAX_ROWS (1): the row limit, 0 none
inline constexpr uint32_t AGENT_STMT_CURSOR_TYPE = 0x32030006;  // cursor type in effect
inline constexpr uint32_t AGENT_STMT_CONCURRENCY = 0x32030007;  // concurrency in effect
inline constexpr uint32_t AGENT_STMT_AUTO_DESCRIBE = 0x3203000F; // set 1 before DRV_DescribeParams
inline constexpr uint32_t AGENT_STMT_SERIAL = 0x32030419;       // statement attribute 1049: vendor serial
inline constexpr uint32_t AGENT_STMT_COMPARE_MODE = 0x3203041A; // statement attribute 1050: the compare mode
// Statement attribute 1050: the values a keyset compares, 1 the table
// columns, 2 the select-list columns.
inline constexpr uint16_t AGENT_ATTR_COMPARE_MODE = 1050;
static_assert(agent_StmtOptionCode(AGENT_ATTR_COMPARE_MODE) == AGENT_STMT_COMPARE_MODE);
// Statement option 1051, set after DRV_Prepare of a key lookup "k = ANY(?)":
// the first n parameter columns are the elements of one array parameter
// (marker 1), the columns after them the markers after it; 0 binds every
// column on its own. DRV_Prepare sets it back to 0.
inline constexpr uint16_t AGENT_ATTR_KEY_ARRAY = 1051;
inline constexpr uint32_t AGENT_STMT_KEY_ARRAY = 0x3203041B;
static_assert(agent_StmtOptionCode(AGENT_ATTR_KEY_ARRAY) == AGENT_STMT_KEY_ARRAY);

static_assert(agent_GetInfoIntCode(INFO_OJ_CAPABILITIES_V2) == AGENT_OJ_CAPABILITIES_V2);
static_assert(agent_ConnOptionCode(108) == AGENT_TXN_ISOLATION);
static_assert(agent_ConnOptionTextCode(109) == AGENT_SET_CATALOG);
static_assert(agent_StmtOptionCode(1) == AGENT_STMT_MAX_ROWS);
static_assert(agent_StmtOptionCode(6) == AGENT_STMT_CURSOR_TYPE);
static_assert(agent_StmtOptionCode(1049) == AGENT_STMT_SERIAL);

// --- Capability mask (answer to AGENT_CAP_MASK) ---------------------------
// Each bit is named after the connection field it sets.
enum AgentCap : uint32_t {
  CAP_needbind = 0x1,         // parameters are handed over before execute
  CAP_hasMoreRes = 0x2,       // more results
  CAP_hasParamOp = 0x4,       // parameter arrays
  CAP_hasScrlCurs = 0x8,      // scrollable cursors
  CAP_hasDynMixCurs = 0x10,   // rowsets fetched by orientation (DRV_ScrollFetch)
  CAP_hasV2DAE = 0x20,        // data at execution requested by the agent
  CAP_spOutDeferFetch = 0x40, // output parameters fetched only on ERR_OUTPUT_PARAMETERS
  CAP_hasExecute2 = 0x80,     // one-call execute (DRV_Execute2)
  CAP_autoCommit = 0x100,     // autocommit is on after connect
  CAP_hasConvertInfo = 0x200, // the SQL_CONVERT items are asked of the agent
  CAP_hasColAttrs = 0x400,    // columns described through DRV_ColAttributes
  CAP_hasExecute2Ex = 0x800,  // one-call execute with named parameter records
  CAP_hasMaxLength = 0x1000,  // SQL_MAX_LENGTH is passed to the agent
  CAP_hasXA = 0x2000,         // the agent does XA (DTC enlistment allowed)
  CAP_hasFailover = 0x4000,   // failover callback attributes allowed
};
// What the JDBC agent answers; without autocommit at connect bit 0x100 is clear.
// The conversion items are its own: they come from the back end's metadata.
inline constexpr uint32_t AGENT_CAP_JDBC = 0x379F;
inline constexpr uint32_t AGENT_CAP_JDBC_NO_AUTOCOMMIT = 0x369F;
static_assert((AGENT_CAP_JDBC & ~CAP_autoCommit) == AGENT_CAP_JDBC_NO_AUTOCOMMIT);

// --- Status numbers --------------------------------------------------------
// An agent operation answers an internal error number (util/errnums.h): 0,
// or a row of the error table. Some rows carry a status rather than a
// failure: ERR_NO_MORE_RESULTS, ERR_COMPLETED_WITH_WARNING,
// ERR_OPTION_CHANGED, ERR_OUTPUT_PARAMETERS (output parameter values are
// waiting), ERR_NO_DATA (no row in that direction), ERR_NO_ROWS_CHANGED,
// ERR_SEVERAL_ROWS_CHANGED, ERR_AGENT_NEEDS_DATA (data at execution) and
// ERR_NEWER_BROKER (the library is not ready); ERR_BAD_ARGUMENT answers a
// handle with no record behind it, ERR_NOT_CAPABLE an operation the agent
// does not do.
