// SQLGetInfo and SQLGetInfoW (see getinfo.h).
#include "odbc/handles/diag.h"
#include "odbc/info/getinfo.h"

#include <sqlext.h>

#include <cstring>
#include <iterator>

#include "drv_jdbc/agent_codes.h"
#include "odbc/entry/call_entries.h"
#include "odbc/handles/conn.h"
#include "odbc/conv/conv_ctype.h"
#include "odbc/entry/zora_api.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/str.h"

namespace {

// Items the driver answers itself.
enum : uint32_t {
  INFO_DATA_SOURCE_NAME = 2,
  INFO_ODBC_API_CONFORMANCE = 9,
  INFO_DATABASE_NAME = 16,
  INFO_DBMS_NAME = 17,
  INFO_DRIVER_ODBC_VER = 77,
  INFO_OJ_CAPABILITIES = 115,
  INFO_DTC_TRANSITION_COST = 1750,
  INFO_OJ_CAPABILITIES_V2 = 65003,  // the ODBC 2 number of item 115; shares its slot
};

inline constexpr const char *kDriverOdbcVersion = "03.50";
inline constexpr int32_t kAgentTextMax = 4096;  // agent text answers are read into this

// Items the agent answers, by kind. The position of an item in its list is
// its cache slot.
constexpr uint16_t kSmallItems[] = {0,  1,  12, 15, 22, 23, 24, 28,  30,  31,  32,  33,  34,  35,   46,   74,
                                    75, 84, 85, 88, 93, 97, 98, 99, 100, 101, 106, 107, 114, 116, 10005};
// SQL_MAX_ASYNC_CONCURRENT_STATEMENTS (10022) is an SQLUINTEGER, so it sits
// here rather than with the 16-bit items. The conversion items at the end
// are cached only when the agent answers them.
constexpr uint16_t kIntegerItems[] = {
    3,   4,   5,   8,   26,  43,  44,  48,  49,  50,  51,  52,  72,  76,  78,    79,    80,    81,
    82,  83,  86,  91,  92,  95,  96,  102, 104, 105, 108, 109, 110, 112, 115, 117,   118,   119,
    120, 121, 123, 124, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,   139,   140,
    141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156,   157,   158,
    159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 172, 10001, 10021, 10022,
    // conversion items
    53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    122, 125, 126};
// SQL_DATABASE_NAME (16) is asked every time and has no slot.
constexpr uint16_t kTextItems[] = {6,  7,  10, 11,  13,  14,  17,    18,    19,    20,    21,   25,
                                   27, 29, 36, 37,  38,  39,  40,    41,    42,    45,    47,   73,
                                   87, 89, 90, 94, 103, 111, 113, 10000, 10002, 10003, 10004};
// The handle items: SQLULEN answers.
constexpr uint16_t kHandleItems[] = {3, 4, 5, 76, 135};

static_assert(std::size(kSmallItems) <= kInfoCache16Slots);
static_assert(std::size(kIntegerItems) <= kInfoCache32Slots);
static_assert(std::size(kTextItems) <= kInfoStringSlots);

template <size_t N>
constexpr int SlotOf(const uint16_t (&items)[N], uint32_t item) {
  for (size_t i = 0; i < N; ++i) {
    if (items[i] == item) return static_cast<int>(i);
  }
  return -1;
}

bool IsConversionItem(uint32_t item) { return (item >= 53 && item <= 71) || item == 122 || item == 125 || item == 126; }

// --- Conversion items computed from the operator table -------------------------

// SQL_CVT_* answers of the narrow call; the wide call adds the wide types.
inline constexpr uint32_t kCvtNumericAndText = 0x73FF;
inline constexpr uint32_t kCvtWide = 0xE00000;  // WCHAR, WLONGVARCHAR, WVARCHAR
inline constexpr uint32_t kCvtDate = 0x28301;
inline constexpr uint32_t kCvtTime = 0x30301;
inline constexpr uint32_t kCvtTimestamp = 0x38301;
inline constexpr uint32_t kCvtBinary = 0x40F01;

uint32_t ComputedConversion(const OdbcConn *conn, uint32_t item, char mode) {
  uint32_t bits = 0;
  switch (item) {
    case 57: bits = ConnTypeHasFlag(conn, SQL_DATE, 0x200) ? kCvtDate : 0; break;
    case 66: bits = ConnTypeHasFlag(conn, SQL_TIME, 0x400) ? kCvtTime : 0; break;
    case 67: bits = ConnTypeHasFlag(conn, SQL_TIMESTAMP, 0x800) ? kCvtTimestamp : 0; break;
    case 54:
    case 69:
    case 71: bits = ConnTypeHasFlag(conn, SQL_BINARY, 0xFFFFFFFFu) ? kCvtBinary : 0; break;
    default: bits = kCvtNumericAndText; break;
  }
  if (mode == 'W' && bits != 0) bits |= kCvtWide;
  return bits;
}

// --- Agent items -------------------------------------------------------------------

const AgentOps &Ops(const OdbcConn *conn) { return *conn->holder.table; }

// A 16- or 32-bit item (the agent answers 4 bytes for both), through its cache
// slot. The empty marker is never a cached value: it is asked again.
SQLRETURN AgentNumber(OdbcConn *conn, uint32_t item, InfoKind kind, uint32_t *out) {
  const uint32_t slotItem = item == INFO_OJ_CAPABILITIES_V2 ? INFO_OJ_CAPABILITIES : item;
  const int slot = kind == INFO_SMALL ? SlotOf(kSmallItems, slotItem) : SlotOf(kIntegerItems, slotItem);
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
  if (kind == INFO_SMALL) {
    *out &= 0xFFFF;
    if (slot >= 0) conn->infoCache16[slot] = static_cast<uint16_t>(*out);
  } else if (slot >= 0) {
    conn->infoCache32[slot] = *out;
  }
  return SQL_SUCCESS;
}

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
  const int slot = item == INFO_DATABASE_NAME ? -1 : SlotOf(kTextItems, item);
  if (slot >= 0 && conn->infoStrings[slot] != nullptr) {
    return WriteText(conn, conn->infoStrings[slot], value, bufferLength, outLength, mode, true);
  }
  char answer[kAgentTextMax];
  answer[0] = '\0';
  uint16_t length = 0;
  const int32_t rc = Ops(conn).DRV_GetInfo(conn->agentConn, agent_GetInfoTextCode(static_cast<uint16_t>(item)),
                                           answer, kAgentTextMax, &length);
  if (rc != 0) return ConnAgentFail(conn, rc);
  answer[kAgentTextMax - 1] = '\0';
  const SQLRETURN out = WriteText(conn, answer, value, bufferLength, outLength, mode, true);
  if (slot >= 0) conn->infoStrings[slot] = heap_Strdup(answer);  // out of memory: asked again next time
  return out;
}

SQLRETURN Truncated(OdbcConn *conn) {
  return DiagWarn(conn, ERR_TRUNCATED);
}

}  // namespace

InfoKind InfoAgentKind(uint32_t infoType) {
  if (SlotOf(kHandleItems, infoType) >= 0) return INFO_HANDLE;
  if (SlotOf(kSmallItems, infoType) >= 0) return INFO_SMALL;
  if (infoType == INFO_OJ_CAPABILITIES_V2) return INFO_INTEGER;
  if (!IsConversionItem(infoType) && SlotOf(kIntegerItems, infoType) >= 0) return INFO_INTEGER;
  if (infoType == INFO_DATABASE_NAME || SlotOf(kTextItems, infoType) >= 0) return INFO_TEXT;
  return INFO_NONE;
}

bool ConnTypeHasFlag(const OdbcConn *conn, int32_t sqlType, uint32_t mask) {
  if (conn->opTable.kind == 0 || conn->opTable.rows == nullptr) return false;
  const int32_t version = conn->env != nullptr ? conn->env->odbcVersion : SQL_OV_ODBC2;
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
  if (outLength != nullptr) *outLength = str_ClampI16(2 * static_cast<int64_t>(units));
  return rc == 0 ? SQL_SUCCESS : Truncated(conn);
}

SQLRETURN DoGetInfo(OdbcConn *conn, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT *outLength, char mode) {
  const uint32_t item = infoType;
  // The driver's own items, connected or not.
  switch (item) {
    case INFO_DATA_SOURCE_NAME: {
      // Before a connect there is no data source name: the empty text.
      const char *dsn = conn->dsn != nullptr ? conn->dsn : "";
      return WriteText(conn, dsn, value, bufferLength, outLength, mode, false);
    }
    case INFO_ODBC_API_CONFORMANCE: return InfoOutSmallInt(conn, 1, value, bufferLength, outLength);
    case INFO_DRIVER_ODBC_VER: return WriteText(conn, kDriverOdbcVersion, value, bufferLength, outLength, mode, false);
    case INFO_DTC_TRANSITION_COST:
      // Enlisting and unenlisting are both expensive.
      return InfoOutInteger(conn, 3, value, bufferLength, outLength);
    default: break;
  }
  const bool connected = conn->state == 2;
  if (IsConversionItem(item) && conn->cn_hasConvertInfo == 0) {
    return InfoOutInteger(conn, ComputedConversion(conn, item, mode), value, bufferLength, outLength);
  }
  if (!connected) {
    return DiagFail(conn, ERR_NOT_CONNECTED);
  }
  if (item == INFO_DBMS_NAME && conn->dbmsNameOverride != nullptr && conn->dbmsNameOverride[0] != '\0') {
    return WriteText(conn, conn->dbmsNameOverride, value, bufferLength, outLength, mode, false);
  }
  const InfoKind kind = IsConversionItem(item) ? INFO_INTEGER : InfoAgentKind(item);
  if (kind == INFO_NONE) {
    return DiagFail(conn, ERR_BAD_INFO_TYPE);
  }
  if (kind == INFO_TEXT) return AgentText(conn, item, value, bufferLength, outLength, mode);
  uint32_t number = 0;
  if (const SQLRETURN rc = AgentNumber(conn, item, kind, &number); rc != SQL_SUCCESS) return rc;
  switch (kind) {
    case INFO_SMALL: return InfoOutSmallInt(conn, static_cast<uint16_t>(number), value, bufferLength, outLength);
    case INFO_HANDLE: return InfoOutHandle(conn, number, value, bufferLength, outLength);
    default: return InfoOutInteger(conn, number, value, bufferLength, outLength);
  }
}

// --- Exports -----------------------------------------------------------------------

ZORA_API SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                      SQLSMALLINT cbInfoValueMax, SQLSMALLINT *pcbInfoValue) {
  return CallODBC(ce_GetInfo, hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, 'A');
}
ZORA_API SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                       SQLSMALLINT cbInfoValueMax, SQLSMALLINT *pcbInfoValue) {
  return CallODBC(ce_GetInfoW, hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, 'W');
}
