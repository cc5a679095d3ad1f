// Binary, date, time and timestamp sources (see conv_binary.h).
#include "odbc/conv/conv_binary.h"

#include <cstring>

#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"
#include "util/rowbuf.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr SQLWCHAR kWideHexDigits[] = {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',
                                       u'8', u'9', u'A', u'B', u'C', u'D', u'E', u'F'};

// Longest year of a cell (kRbYearMin, kRbYearMax) in digits.
constexpr int32_t kYearDigitsMax = 8;
// Longest date text: "YYYYYYYY-MM-DD BC".
constexpr int32_t kDateTextMax = kYearDigitsMax + 9;
// Longest timestamp text: "YYYYYYYY-MM-DD hh:mm:ss.fffffffff BC".
constexpr int32_t kTimestampTextMax = kYearDigitsMax + 28;

// The era mark of a date before year 1. A date-time cell numbers its years
// as java.time does (year 0 is 1 BC, year -1 is 2 BC); text writes the
// year of the era and this mark, as PostgreSQL writes it.
constexpr char kBeforeChrist[] = " BC";

SQLRETURN Fail(int32_t *errorSlot, int32_t number) {
  *errorSlot = number;
  return SQL_ERROR;
}

SQLRETURN SlotResult(const int32_t *errorSlot) {
  return *errorSlot == ERR_TRUNCATED ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// A structure target: written whatever bufferLength says.
SQLRETURN Structure(const void *value, int32_t size, const ConvTarget &to) {
  if (to.data != nullptr) memcpy(to.data, value, static_cast<size_t>(size));
  if (to.octetLength != nullptr) *to.octetLength = size;
  return SQL_SUCCESS;
}

// rc, or SQL_SUCCESS_WITH_INFO with 01S07 queued when cut: part of the
// value was dropped on the way into a smaller structure.
SQLRETURN Cut(SQLRETURN rc, bool cut, const ConvTarget &to) {
  if (!cut) return rc;
  ConvSetWarning(to.errorSlot, ERR_FRACTION_TRUNCATED);
  return SQL_SUCCESS_WITH_INFO;
}

// The structure's bytes for SQL_C_BINARY: no terminator, cut with 01004.
SQLRETURN StructureBytes(const void *value, int32_t size, const ConvTarget &to) {
  return OutCopyChar(static_cast<const char *>(value), size, size, 0, false, true, to);
}

// Writes value as width decimal digits with leading zeros.
char *PutDigits(char *out, uint32_t value, int32_t width) {
  for (int32_t i = width - 1; i >= 0; i--) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// A year before year 1 has no ODBC structure form: its date is written
// only as text.
bool BeforeChrist(int32_t year) { return year < 1; }

// The year of a date cell (rowbuf.h): the whole year, also where it does not
// fit the structure's 16-bit field.
struct CellDate {
  int32_t year;        // the whole year, java.time's numbering (0 is 1 BC)
  SQLUSMALLINT month;  // the month, without the wide-year bits
  bool structured;     // the date has an ODBC structure form: year 1 to 32767
};

CellDate DateOfCell(SQLSMALLINT year, SQLUSMALLINT month) {
  const int32_t whole = RB_CellYear(year, month);
  return {whole, RB_CellMonth(month), !RB_WideYear(month) && !BeforeChrist(whole)};
}

// The year of its era: 1 - year before year 1.
uint32_t Year(int32_t year) {
  return BeforeChrist(year) ? static_cast<uint32_t>(1 - static_cast<int64_t>(year)) : static_cast<uint32_t>(year);
}

// Digits of the year of its era: at least 4.
int32_t YearDigits(int32_t year) {
  int32_t digits = 4;
  for (uint32_t v = Year(year) / 10000; v != 0; v /= 10) digits++;
  return digits;
}

// Appends the era mark of a year before year 1; returns the end.
char *PutEra(char *out, int32_t year) {
  if (!BeforeChrist(year)) return out;
  memcpy(out, kBeforeChrist, sizeof kBeforeChrist - 1);
  return out + sizeof kBeforeChrist - 1;
}

uint32_t Field(SQLUSMALLINT value) { return value > 99 ? 99 : value; }

// "YYYY-MM-DD" into out (more year digits where the year has them); returns
// the end.
char *PutDate(char *out, int32_t year, SQLUSMALLINT month, SQLUSMALLINT day) {
  out = PutDigits(out, Year(year), YearDigits(year));
  *out++ = '-';
  out = PutDigits(out, Field(month), 2);
  *out++ = '-';
  return PutDigits(out, Field(day), 2);
}

// "hh:mm:ss" into out; returns the end.
char *PutTime(char *out, SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second) {
  out = PutDigits(out, Field(hour), 2);
  *out++ = ':';
  out = PutDigits(out, Field(minute), 2);
  *out++ = ':';
  return PutDigits(out, Field(second), 2);
}

// Date and time text: terminated, never cut (22003 when it does not fit).
SQLRETURN WholeText(const char *text, int64_t length, const ConvTarget &to) {
  if (to.cType == SQL_C_CHAR)
    return OutCopyChar(text, length, length, 0, true, false, to);
  return OutCopyCharToWChar(text, length, length, 0, true, false, to);
}

void StoreWideUnit(unsigned char *out, int64_t index, SQLWCHAR unit) {
  memcpy(out + 2 * index, &unit, 2);
}

}  // namespace

SQLRETURN ConvertBINARY(const void *bytes, int64_t length, int64_t total, const ConvTarget &to,
                        int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (TRC_On())
    TRC_Printf("ConvertBINARY: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
               CTypeName(to.cType));
  if (length < 0) length = 0;
  const unsigned char *source = static_cast<const unsigned char *>(bytes);
  const int64_t whole = total == 0 ? length : total;
  const bool pieceOfLonger = whole != SQL_NO_TOTAL && whole > length;
  switch (to.cType) {
    case SQL_C_BINARY:
      return OutCopyChar(static_cast<const char *>(bytes), length, length, total, false, true,
                         to, consumed);
    case SQL_C_CHAR: {
      if (to.octetLength != nullptr)
        *to.octetLength = whole == SQL_NO_TOTAL ? SQL_NO_TOTAL : 2 * whole;
      if (to.bufferLength <= 0 || to.data == nullptr) {
        *to.errorSlot = ERR_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
      }
      int64_t shown = length;
      if (to.bufferLength < 2 * length + 1) {
        *to.errorSlot = ERR_TRUNCATED;
        shown = (to.bufferLength - 1) / 2;
      } else if (pieceOfLonger) {
        *to.errorSlot = ERR_TRUNCATED;
      }
      char *out = static_cast<char *>(to.data);
      for (int64_t i = 0; i < shown; i++) {
        *out++ = kHexDigits[source[i] >> 4];
        *out++ = kHexDigits[source[i] & 0xF];
      }
      *out = '\0';
      if (consumed != nullptr) *consumed = shown;
      return SlotResult(to.errorSlot);
    }
    case SQL_C_WCHAR: {
      if (to.octetLength != nullptr)
        *to.octetLength = whole == SQL_NO_TOTAL ? SQL_NO_TOTAL : 4 * whole;
      if (to.bufferLength < 2 || to.data == nullptr) {
        *to.errorSlot = ERR_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
      }
      int64_t shown = length;
      if (to.bufferLength < 4 * length + 2) {
        *to.errorSlot = ERR_TRUNCATED;
        shown = (to.bufferLength - 2) / 4;
      } else if (pieceOfLonger) {
        *to.errorSlot = ERR_TRUNCATED;
      }
      unsigned char *out = static_cast<unsigned char *>(to.data);
      for (int64_t i = 0; i < shown; i++) {
        StoreWideUnit(out, 2 * i, kWideHexDigits[source[i] >> 4]);
        StoreWideUnit(out, 2 * i + 1, kWideHexDigits[source[i] & 0xF]);
      }
      StoreWideUnit(out, 2 * shown, 0);
      if (consumed != nullptr) *consumed = shown;
      return SlotResult(to.errorSlot);
    }
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

SQLRETURN ConvertDATE(DATE_STRUCT date, const ConvTarget &to) {
  if (TRC_On())
    TRC_Printf("ConvertDATE: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
               CTypeName(to.cType));
  const CellDate cell = DateOfCell(date.year, date.month);
  switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      char text[kDateTextMax];
      const char *end = PutEra(PutDate(text, cell.year, cell.month, date.day), cell.year);
      return WholeText(text, end - text, to);
    }
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
      if (!cell.structured) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
      return Structure(&date, sizeof date, to);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      if (!cell.structured) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
      TIMESTAMP_STRUCT ts;
      memset(&ts, 0, sizeof ts);
      ts.year = date.year;
      ts.month = date.month;
      ts.day = date.day;
      return Structure(&ts, sizeof ts, to);
    }
    case SQL_C_BINARY:
      if (!cell.structured) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
      return StructureBytes(&date, sizeof date, to);
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

SQLRETURN ConvertTIME(TIME_STRUCT time, const ConvTarget &to) {
  if (TRC_On())
    TRC_Printf("ConvertTIME: retBufferLength(%ld) to %s", static_cast<long>(to.bufferLength),
               CTypeName(to.cType));
  switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      char text[8];
      const char *end = PutTime(text, time.hour, time.minute, time.second);
      return WholeText(text, end - text, to);
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
      return Structure(&time, sizeof time, to);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      TIMESTAMP_STRUCT ts;
      memset(&ts, 0, sizeof ts);
      ts.hour = time.hour;
      ts.minute = time.minute;
      ts.second = time.second;
      return Structure(&ts, sizeof ts, to);
    }
    case SQL_C_BINARY:
      return StructureBytes(&time, sizeof time, to);
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}

SQLRETURN ConvertTIMESTAMP(TIMESTAMP_STRUCT timestamp, const ConvTarget &to) {
  if (TRC_On())
    TRC_Printf("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s",
               static_cast<long>(to.bufferLength), static_cast<long>(to.decimalDigits),
               CTypeName(to.cType));
  const CellDate cell = DateOfCell(timestamp.year, timestamp.month);
  switch (to.cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
      if (TRC_On())
        TRC_Printf("ConvertTIMESTAMP temBuf string = %s",
                   to.decimalDigits != 0 ? "%04d-%02u-%02u %02u:%02u:%02u.%s"
                                      : "%04d-%02u-%02u %02u:%02u:%02u");
      char text[kTimestampTextMax];
      char *end = PutDate(text, cell.year, cell.month, timestamp.day);
      *end++ = ' ';
      end = PutTime(end, timestamp.hour, timestamp.minute, timestamp.second);
      if (to.decimalDigits != 0) {
        *end++ = '.';
        // Nine digits (a fraction beyond a second shows as 999999999), then
        // trailing zeros go while more than decimalDigits remain.
        const uint32_t fraction = timestamp.fraction > 999999999u ? 999999999u : timestamp.fraction;
        char *digits = end;
        end = PutDigits(end, fraction, 9);
        while (end - digits > to.decimalDigits && end[-1] == '0') end--;
      }
      end = PutEra(end, cell.year);
      const int64_t length = end - text;
      if (to.cType == SQL_C_CHAR)
        return OutCopyChar(text, length, length, 0, true, true, to);
      return OutCopyCharToWChar(text, length, length, 0, true, true, to);
    }
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      // A time part that is not midnight is dropped with 01S07.
      if (!cell.structured) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
      const DATE_STRUCT date{timestamp.year, timestamp.month, timestamp.day};
      const bool cut = timestamp.hour != 0 || timestamp.minute != 0 || timestamp.second != 0 ||
                       timestamp.fraction != 0;
      return Cut(Structure(&date, sizeof date, to), cut, to);
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      // A fraction that is not 0 is dropped with 01S07.
      const TIME_STRUCT time{timestamp.hour, timestamp.minute, timestamp.second};
      return Cut(Structure(&time, sizeof time, to), timestamp.fraction != 0, to);
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
      if (!cell.structured) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
      return Structure(&timestamp, sizeof timestamp, to);
    case SQL_C_BINARY:
      if (!cell.structured) return Fail(to.errorSlot, ERR_DATE_OVERFLOW);
      return StructureBytes(&timestamp, sizeof timestamp, to);
    default:
      return Fail(to.errorSlot, ERR_RESTRICTED_TYPE);
  }
}
