// SQLGetInfo and SQLGetInfoW (see getinfo.h).
#include "odbc/handles/diag.h"
#include "odbc/info/getinfo.h"

#include <sqlext.h>

#include <cstring>
#include <iterator>

#include "drv_jdbc/agent_codes.h"
#include "odbc/handles/conn.h"
#include "odbc/conv/conv_ctype.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/str.h"

namespace {

// Answers an information request by trying sources in a fixed order: constants and connection
// fields first, then conversion bits worked out locally, then the agent behind a per-connection
// cache. DoGetInfo picks the source and needs a live connection just for the agent's part and the
// DBMS name override. The item lists drive the rest: the list an item sits in gives its kind, and
// its index gives the cache slot, so InfoAgentKind, AgentNumber and AgentText must agree on them.
// Numbers leave through the fixed-size writers, text through WriteText, which picks a converter by
// call mode and origin.
inline constexpr const char *kDriverOdbcVersion = "03.50";
inline constexpr int32_t kAgentTextMax = 4096;  // agent text answers are read into this

// Items the agent answers, by kind. The position of an item in its list is
// its cache slot.
constexpr uint16_t kSmallItems[] = {
    SQL_MAX_DRIVER_CONNECTIONS, SQL_MAX_CONCURRENT_ACTIVITIES, SQL_ODBC_SAG_CLI_CONFORMANCE,
    SQL_ODBC_SQL_CONFORMANCE, SQL_CONCAT_NULL_BEHAVIOR, SQL_CURSOR_COMMIT_BEHAVIOR,
    SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_IDENTIFIER_CASE, SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_CURSOR_NAME_LEN,
    SQL_MAX_SCHEMA_NAME_LEN, SQL_MAX_PROCEDURE_NAME_LEN, SQL_MAX_CATALOG_NAME_LEN,
    SQL_MAX_TABLE_NAME_LEN, SQL_TXN_CAPABLE, SQL_CORRELATION_NAME, SQL_NON_NULLABLE_COLUMNS,
    SQL_FILE_USAGE, SQL_NULL_COLLATION, SQL_GROUP_BY, SQL_QUOTED_IDENTIFIER_CASE,
    SQL_MAX_COLUMNS_IN_GROUP_BY, SQL_MAX_COLUMNS_IN_INDEX, SQL_MAX_COLUMNS_IN_ORDER_BY,
    SQL_MAX_COLUMNS_IN_SELECT, SQL_MAX_COLUMNS_IN_TABLE, SQL_MAX_TABLES_IN_SELECT,
    SQL_MAX_USER_NAME_LEN, SQL_CATALOG_LOCATION, SQL_ACTIVE_ENVIRONMENTS, SQL_MAX_IDENTIFIER_LEN};
// SQL_MAX_ASYNC_CONCURRENT_STATEMENTS (10022) is an SQLUINTEGER, so it sits
// here rather than with the 16-bit items. The conversion items at the end
// are cached only when the agent answers them.
constexpr uint16_t kIntegerItems[] = {
    SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, SQL_FETCH_DIRECTION, SQL_DEFAULT_TXN_ISOLATION,
    SQL_SCROLL_CONCURRENCY, SQL_SCROLL_OPTIONS, SQL_CONVERT_FUNCTIONS, SQL_NUMERIC_FUNCTIONS,
    SQL_STRING_FUNCTIONS, SQL_SYSTEM_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS, SQL_TXN_ISOLATION_OPTION,
    SQL_DRIVER_HLIB, SQL_LOCK_TYPES, SQL_POS_OPERATIONS, SQL_POSITIONED_STATEMENTS,
    SQL_GETDATA_EXTENSIONS, SQL_BOOKMARK_PERSISTENCE, SQL_STATIC_SENSITIVITY, SQL_ALTER_TABLE,
    SQL_SCHEMA_USAGE, SQL_CATALOG_USAGE, SQL_SUBQUERIES, SQL_UNION, SQL_MAX_INDEX_SIZE,
    SQL_MAX_ROW_SIZE, SQL_MAX_STATEMENT_LEN, SQL_MAX_CHAR_LITERAL_LEN, SQL_TIMEDATE_ADD_INTERVALS,
    SQL_TIMEDATE_DIFF_INTERVALS, SQL_MAX_BINARY_LITERAL_LEN, SQL_OJ_CAPABILITIES, SQL_ALTER_DOMAIN,
    SQL_SQL_CONFORMANCE, SQL_DATETIME_LITERALS, SQL_BATCH_ROW_COUNT, SQL_BATCH_SUPPORT,
    SQL_CONVERT_INTERVAL_DAY_TIME, SQL_CONVERT_INTERVAL_YEAR_MONTH, SQL_CREATE_ASSERTION,
    SQL_CREATE_CHARACTER_SET, SQL_CREATE_COLLATION, SQL_CREATE_DOMAIN, SQL_CREATE_SCHEMA,
    SQL_CREATE_TABLE, SQL_CREATE_TRANSLATION, SQL_CREATE_VIEW, SQL_DRIVER_HDESC, SQL_DROP_ASSERTION,
    SQL_DROP_CHARACTER_SET, SQL_DROP_COLLATION, SQL_DROP_DOMAIN, SQL_DROP_SCHEMA, SQL_DROP_TABLE,
    SQL_DROP_TRANSLATION, SQL_DROP_VIEW, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2,
    SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_INDEX_KEYWORDS,
    SQL_INFO_SCHEMA_VIEWS, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2,
    SQL_ODBC_INTERFACE_CONFORMANCE, SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARAM_ARRAY_SELECTS,
    SQL_SQL92_DATETIME_FUNCTIONS, SQL_SQL92_FOREIGN_KEY_DELETE_RULE, SQL_SQL92_FOREIGN_KEY_UPDATE_RULE,
    SQL_SQL92_GRANT, SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SQL92_PREDICATES,
    SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SQL92_REVOKE, SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
    SQL_SQL92_STRING_FUNCTIONS, SQL_SQL92_VALUE_EXPRESSIONS, SQL_STANDARD_CLI_CONFORMANCE,
    SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_AGGREGATE_FUNCTIONS,
    SQL_DDL_INDEX, SQL_INSERT_STATEMENT, SQL_CURSOR_SENSITIVITY, SQL_ASYNC_MODE,
    SQL_MAX_ASYNC_CONCURRENT_STATEMENTS,
    // conversion items
    SQL_CONVERT_BIGINT, SQL_CONVERT_BINARY, SQL_CONVERT_BIT, SQL_CONVERT_CHAR, SQL_CONVERT_DATE,
    SQL_CONVERT_DECIMAL, SQL_CONVERT_DOUBLE, SQL_CONVERT_FLOAT, SQL_CONVERT_INTEGER,
    SQL_CONVERT_LONGVARCHAR, SQL_CONVERT_NUMERIC, SQL_CONVERT_REAL, SQL_CONVERT_SMALLINT,
    SQL_CONVERT_TIME, SQL_CONVERT_TIMESTAMP, SQL_CONVERT_TINYINT, SQL_CONVERT_VARBINARY,
    SQL_CONVERT_VARCHAR, SQL_CONVERT_LONGVARBINARY, SQL_CONVERT_WCHAR, SQL_CONVERT_WLONGVARCHAR,
    SQL_CONVERT_WVARCHAR};
// SQL_DATABASE_NAME (16) is asked every time and has no slot.
constexpr uint16_t kTextItems[] = {
    SQL_DRIVER_NAME, SQL_DRIVER_VER, SQL_ODBC_VER, SQL_ROW_UPDATES, SQL_SERVER_NAME,
    SQL_SEARCH_PATTERN_ESCAPE, SQL_DBMS_NAME, SQL_DBMS_VER, SQL_ACCESSIBLE_TABLES,
    SQL_ACCESSIBLE_PROCEDURES, SQL_PROCEDURES, SQL_DATA_SOURCE_READ_ONLY, SQL_EXPRESSIONS_IN_ORDERBY,
    SQL_IDENTIFIER_QUOTE_CHAR, SQL_MULT_RESULT_SETS, SQL_MULTIPLE_ACTIVE_TXN, SQL_OUTER_JOINS,
    SQL_SCHEMA_TERM, SQL_PROCEDURE_TERM, SQL_CATALOG_NAME_SEPARATOR, SQL_CATALOG_TERM, SQL_TABLE_TERM,
    SQL_USER_NAME, SQL_INTEGRITY, SQL_COLUMN_ALIAS, SQL_KEYWORDS, SQL_ORDER_BY_COLUMNS_IN_SELECT,
    SQL_SPECIAL_CHARACTERS, SQL_MAX_ROW_SIZE_INCLUDES_LONG, SQL_NEED_LONG_DATA_LEN,
    SQL_LIKE_ESCAPE_CLAUSE, SQL_XOPEN_CLI_YEAR, SQL_DESCRIBE_PARAMETER, SQL_CATALOG_NAME,
    SQL_COLLATION_SEQ};
// The handle items: SQLULEN answers.
constexpr uint16_t kHandleItems[] = {
    SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, SQL_DRIVER_HLIB, SQL_DRIVER_HDESC};

// Slot numbers are list positions, so an entry added beyond the cache array's size stops the build
// instead of indexing past the array at run time.
static_assert(std::size(kSmallItems) <= kInfoCache16Slots);
static_assert(std::size(kIntegerItems) <= kInfoCache32Slots);
static_assert(std::size(kTextItems) <= kInfoStringSlots);

// Linear search for the item's position, which doubles as its cache slot:
// SQL_MAX_CONCURRENT_ACTIVITIES, second in kSmallItems, gives 1. An item missing from the list
// gives -1, which callers read as "not of this kind" or "do not cache".
template <size_t N>
constexpr int SlotOf(const uint16_t (&items)[N], uint32_t item) {
  for (size_t i = 0; i < N; ++i) {
    if (items[i] == item) return static_cast<int>(i);
  }
  return -1;
}

// The three wide items are tested singly because the interval conversion items (123 and 124) lie
// between SQL_CONVERT_WCHAR (122) and SQL_CONVERT_WLONGVARCHAR (125). A range would take them in,
// while they are ordinary agent items from kIntegerItems.
bool IsConversionItem(uint32_t item) {
  return (item >= SQL_CONVERT_BIGINT && item <= SQL_CONVERT_LONGVARBINARY) || item == SQL_CONVERT_WCHAR ||
         item == SQL_CONVERT_WLONGVARCHAR || item == SQL_CONVERT_WVARCHAR;
}

// --- Conversion items computed from the operator table -------------------------

// SQL_CVT_* answers of the narrow call; the wide call adds the wide types.
inline constexpr uint32_t kCvtNumericAndText = 0x73FF;
inline constexpr uint32_t kCvtWide = 0xE00000;  // WCHAR, WLONGVARCHAR, WVARCHAR
// Each mask is a union of SQL_CVT_* bits: 0x28301 is timestamp (0x20000), date (0x8000), long
// varchar (0x200), varchar (0x100) and char (0x1).
inline constexpr uint32_t kCvtDate = 0x28301;
inline constexpr uint32_t kCvtTime = 0x30301;
inline constexpr uint32_t kCvtTimestamp = 0x38301;
inline constexpr uint32_t kCvtBinary = 0x40F01;

// The date, time, timestamp and binary items depend on the operator table and give 0 when the
// type's row is missing or lacks the tested bit, and also while no table is loaded. The other
// conversion items get one fixed mask without a lookup.
uint32_t ComputedConversion(const OdbcConn *conn, uint32_t item, char mode) {
  uint32_t bits = 0;
  switch (item) {
    case SQL_CONVERT_DATE: bits = ConnTypeHasFlag(conn, SQL_DATE, 0x200) ? kCvtDate : 0; break;
    case SQL_CONVERT_TIME: bits = ConnTypeHasFlag(conn, SQL_TIME, 0x400) ? kCvtTime : 0; break;
    case SQL_CONVERT_TIMESTAMP: bits = ConnTypeHasFlag(conn, SQL_TIMESTAMP, 0x800) ? kCvtTimestamp : 0; break;
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_LONGVARBINARY: bits = ConnTypeHasFlag(conn, SQL_BINARY, 0xFFFFFFFFu) ? kCvtBinary : 0; break;
    default: bits = kCvtNumericAndText; break;
  }
  // Zero stays zero, so that a type without conversions does not claim the wide ones. A supported
  // date item gives 0x28301 narrow and 0xE28301 wide.
  if (mode == 'W' && bits != 0) bits |= kCvtWide;
  return bits;
}

// --- Agent items -------------------------------------------------------------------

const AgentOps &Ops(const OdbcConn *conn) { return *conn->holder.table; }

// A 16- or 32-bit item (the agent answers 4 bytes for both), through its cache
// slot. The empty marker is never a cached value: it is asked again.
SQLRETURN AgentNumber(OdbcConn *conn, uint32_t item, InfoKind kind, uint32_t *out) {
  // Both outer join capability items share one cache slot, so whichever is asked first fills it
  // for the other; the agent still gets the code of the item actually requested.
  const uint32_t slotItem = item == INFO_OJ_CAPABILITIES_V2 ? SQL_OJ_CAPABILITIES : item;
  // Handle items have no cache of their own: kIntegerItems lists them as well, so they use a
  // 32-bit slot.
  const int slot = kind == INFO_SMALL ? SlotOf(kSmallItems, slotItem) : SlotOf(kIntegerItems, slotItem);
  // All ones marks an empty slot: 0xFFFF here, 0xFFFFFFFF in the 32-bit cache. Zeroed slots would
  // read as cached zeros, so the caches have to be filled with the marker before use.
  if (kind == INFO_SMALL && slot >= 0 && conn->infoCache16[slot] != 0xFFFF) {
    *out = conn->infoCache16[slot];
    return SQL_SUCCESS;
  }
  if (kind != INFO_SMALL && slot >= 0 && conn->infoCache32[slot] != 0xFFFFFFFFu) {
    *out = conn->infoCache32[slot];
    return SQL_SUCCESS;
  }
  int32_t answer = 0;
  uint16_t length = 0;
  const int32_t rc = Ops(conn).DRV_GetInfo(conn->agentConn, agent_GetInfoIntCode(static_cast<uint16_t>(item)),
                                           &answer, 4, &length);
  if (rc != 0) return ConnAgentFail(conn, rc);
  *out = static_cast<uint32_t>(answer);
  // Of the 4-byte answer just the low 16 bits count for a small item: an answer of 0x10005 is
  // returned and cached as 5.
  if (kind == INFO_SMALL) {
    *out &= 0xFFFF;
    if (slot >= 0) conn->infoCache16[slot] = static_cast<uint16_t>(*out);
  } else if (slot >= 0) {
    conn->infoCache32[slot] = *out;
  }
  return SQL_SUCCESS;
}

// Narrow output copies the bytes whatever their origin. Wide output has to know it: agent text is
// decoded as UTF-8, while the driver's own text, such as the data source name, goes through the
// code page converter.
SQLRETURN WriteText(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT *outLength, char mode, bool agentText) {
  if (mode != 'W') return InfoOutString(conn, text, value, bufferLength, outLength);
  return agentText ? InfoOutWString(conn, text, value, bufferLength, outLength)
                   : InfoOutWStringAcp(conn, text, value, bufferLength, outLength);
}

// A text item: from its slot, or asked of the agent and kept whole (also
// when the output is cut). SQL_DATABASE_NAME is never kept.
SQLRETURN AgentText(OdbcConn *conn, uint32_t item, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT *outLength, char mode) {
  const int slot = item == SQL_DATABASE_NAME ? -1 : SlotOf(kTextItems, item);
  if (slot >= 0 && conn->infoStrings[slot] != nullptr) {
    return WriteText(conn, conn->infoStrings[slot], value, bufferLength, outLength, mode, true);
  }
  char answer[kAgentTextMax];
  // Terminated up front so that an agent that succeeds without writing gives the empty text.
  answer[0] = '\0';
  uint16_t length = 0;
  const int32_t rc = Ops(conn).DRV_GetInfo(conn->agentConn, agent_GetInfoTextCode(static_cast<uint16_t>(item)),
                                           answer, kAgentTextMax, &length);
  if (rc != 0) return ConnAgentFail(conn, rc);
  // An answer that fills the buffer may lack a terminator; the last byte is overwritten, leaving
  // at most 4095 bytes of text for the output and the cached copy.
  answer[kAgentTextMax - 1] = '\0';
  const SQLRETURN out = WriteText(conn, answer, value, bufferLength, outLength, mode, true);
  if (slot >= 0) conn->infoStrings[slot] = heap_Strdup(answer);  // out of memory: asked again next time
  return out;
}

SQLRETURN Truncated(OdbcConn *conn) {
  return DiagWarn(conn, ERR_TRUNCATED);
}

}  // namespace

// The order of the tests matters: the handle items also appear in kIntegerItems and would
// otherwise be written as 4 bytes, not 8. Conversion items are in that list for their cache slots,
// so they are screened out here and DoGetInfo assigns their kind itself.
InfoKind InfoAgentKind(uint32_t infoType) {
  if (SlotOf(kHandleItems, infoType) >= 0) return INFO_HANDLE;
  if (SlotOf(kSmallItems, infoType) >= 0) return INFO_SMALL;
  if (infoType == INFO_OJ_CAPABILITIES_V2) return INFO_INTEGER;
  if (!IsConversionItem(infoType) && SlotOf(kIntegerItems, infoType) >= 0) return INFO_INTEGER;
  if (infoType == SQL_DATABASE_NAME || SlotOf(kTextItems, infoType) >= 0) return INFO_TEXT;
  return INFO_NONE;
}

bool ConnTypeHasFlag(const OdbcConn *conn, int32_t sqlType, uint32_t mask) {
  if (conn->opTable.kind == 0 || conn->opTable.rows == nullptr) return false;
  const int32_t version = conn->env != nullptr ? conn->env->odbcVersion : SQL_OV_ODBC2;
  // Rows are matched by C type code, which works where the C type and the SQL type share a number,
  // as SQL_C_BINARY and SQL_BINARY do (-2). A date under ODBC 3 becomes 91, and the mapping below
  // brings it back to 9, the code the rows carry.
  int32_t cType = DefaultCType(sqlType, version);
  // The rows carry the ODBC 2 date and time codes; ODBC 3 applications get
  // the ODBC 3 C types for them.
  if (cType == SQL_C_TYPE_DATE) cType = SQL_DATE;
  if (cType == SQL_C_TYPE_TIME) cType = SQL_TIME;
  if (cType == SQL_C_TYPE_TIMESTAMP) cType = SQL_TIMESTAMP;
  for (int32_t i = 0; i < conn->opTable.count; ++i) {
    if (conn->opTable.rows[i].sqlType == cType) return (conn->opTable.rows[i].mask & mask) != 0;
  }
  return false;
}

// Fixed-size answers ignore the buffer length, so the destination must have room for the whole
// number. The memcpy allows an unaligned destination. With a null destination the length, here 2,
// is still reported.
SQLRETURN InfoOutSmallInt(OdbcConn *, uint16_t number, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT *outLength) {
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  if (outLength != nullptr) *outLength = sizeof number;
  return SQL_SUCCESS;
}

SQLRETURN InfoOutInteger(OdbcConn *, uint32_t number, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT *outLength) {
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  if (outLength != nullptr) *outLength = sizeof number;
  return SQL_SUCCESS;
}

SQLRETURN InfoOutHandle(OdbcConn *, uint64_t number, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT *outLength) {
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  if (outLength != nullptr) *outLength = sizeof number;
  return SQL_SUCCESS;
}

SQLRETURN InfoOutString(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                        SQLSMALLINT *outLength) {
  int16_t length = 0;
  const int32_t rc = str_CopyOutFull(text, static_cast<char *>(value), bufferLength, &length);
  // The length is set before the result is judged, so a caller whose text was cut still learns the
  // full size to allocate.
  if (outLength != nullptr) *outLength = length;
  return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

SQLRETURN InfoOutWStringAcp(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                            SQLSMALLINT *outLength) {
  int16_t length = 0;
  const int32_t rc = acp_ToWideBufB(text, static_cast<SQLWCHAR *>(value), bufferLength, &length);
  if (outLength != nullptr) *outLength = length;
  return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

SQLRETURN InfoOutWString(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT *outLength) {
  int16_t units = 0;
  const int32_t rc = utf8_ToWideBufB(text, static_cast<SQLWCHAR *>(value), bufferLength, &units);
  // Five units give a length of 10. The product can outgrow SQLSMALLINT: 20000 units would be
  // 40000 bytes, above 32767, hence the wider arithmetic and the clamp.
  if (outLength != nullptr) *outLength = str_ClampI16(2 * static_cast<int64_t>(units));
  return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

SQLRETURN DoGetInfo(OdbcConn *conn, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT *outLength, char mode) {
  const uint32_t item = infoType;
  // The driver's own items, connected or not.
  switch (item) {
    case SQL_DATA_SOURCE_NAME: {
      // Before a connect there is no data source name: the empty text.
      const char *dsn = conn->dsn != nullptr ? conn->dsn : "";
      return WriteText(conn, dsn, value, bufferLength, outLength, mode, false);
    }
    case SQL_ODBC_API_CONFORMANCE: return InfoOutSmallInt(conn, 1, value, bufferLength, outLength);
    case SQL_DRIVER_ODBC_VER: return WriteText(conn, kDriverOdbcVersion, value, bufferLength, outLength, mode, false);
    case SQL_DTC_TRANSITION_COST:
      // Enlisting and unenlisting are both expensive.
      return InfoOutInteger(conn, 3, value, bufferLength, outLength);
    default: break;
  }
  const bool connected = conn->state == CONN_STATE_CONNECTED;
  // Placed before the connection test, so computed conversion items are answered without a
  // connection; moved below it, they would fail with ERR_NOT_CONNECTED. When cn_hasConvertInfo is
  // set, they go on to the agent and need one.
  if (IsConversionItem(item) && conn->cn_hasConvertInfo == 0) {
    return InfoOutInteger(conn, ComputedConversion(conn, item, mode), value, bufferLength, outLength);
  }
  // Tested ahead of the item's kind, so an unknown number on an unconnected handle reports
  // ERR_NOT_CONNECTED, not ERR_BAD_INFO_TYPE.
  if (!connected) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  if (item == SQL_DBMS_NAME && conn->dbmsNameOverride != nullptr && conn->dbmsNameOverride[0] != '\0') {
    return WriteText(conn, conn->dbmsNameOverride, value, bufferLength, outLength, mode, false);
  }
  // InfoAgentKind answers INFO_NONE for conversion items, so without this case those left to the
  // agent would be refused as unknown.
  const InfoKind kind = IsConversionItem(item) ? INFO_INTEGER : InfoAgentKind(item);
  if (kind == INFO_NONE) {
    return DiagFail(conn, ERR_BAD_INFO_TYPE);
  }
  if (kind == INFO_TEXT) return AgentText(conn, item, value, bufferLength, outLength, mode);
  uint32_t number = 0;
  if (const SQLRETURN rc = AgentNumber(conn, item, kind, &number); rc != SQL_SUCCESS) return rc;
  switch (kind) {
    case INFO_SMALL: return InfoOutSmallInt(conn, static_cast<uint16_t>(number), value, bufferLength, outLength);
    // The 32-bit number is widened without sign: 0xFFFFFFF0 is written as 0x00000000FFFFFFF0.
    case INFO_HANDLE: return InfoOutHandle(conn, number, value, bufferLength, outLength);
    default: return InfoOutInteger(conn, number, value, bufferLength, outLength);
  }
}
