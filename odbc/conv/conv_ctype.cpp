// C-type tables and the output-copy routines (see conv_ctype.h).
#include "odbc/conv/conv_ctype.h"

#include <cstring>

#include "odbc/conv/conv_utf8.h"

void ConvSetWarning(int32_t *errorSlot, int32_t number) {
  if (number == ERR_TRUNCATED || *errorSlot != ERR_TRUNCATED) *errorSlot = number;
}

namespace {

// What a copy routine answers once the value is written: the shared slot
// decides, so a truncation earlier in the same call keeps the warning.
SQLRETURN CopyResult(const int32_t *errorSlot) {
  return *errorSlot == ERR_TRUNCATED ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN NothingFits(int32_t *errorSlot) {
  *errorSlot = ERR_TRUNCATED;
  return SQL_SUCCESS_WITH_INFO;
}

// True when total names a longer value than the piece at hand.
bool IsPieceOfLonger(int64_t total, int64_t available) {
  return total != SQL_NO_TOTAL && total > available;
}

// Largest cut at or below cut (cut < length) that does not end inside a
// character of the UTF-8 text: a character that starts before cut but would
// end after it is left out whole. A surrogate pair in per-unit form is one
// character, so a cut in or after its high half falls before the pair.
int64_t Utf8CutBack(const unsigned char *text, int64_t length, int64_t cut) {
  const int64_t lowest = cut > 3 ? cut - 3 : 0;
  for (int64_t p = cut - 1; p >= lowest; p--) {
    if ((text[p] & 0xC0) == 0x80) continue;  // continuation byte: look further back
    uint32_t codePoint;
    int64_t start = p;  // the low half of a pair starts with the high half before it
    if (p >= 3 && ConvUtf8Decode(text + p - 3, length - p + 3, &codePoint) == 6) start = p - 3;
    const int32_t size = ConvUtf8Decode(text + start, length - start, &codePoint);
    return start + size > cut ? start : cut;
  }
  return cut;
}

// Reads a UTF-16 unit from a position that may not be aligned.
uint16_t UnitAt(const unsigned char *bytes, int64_t index) {
  uint16_t unit;
  memcpy(&unit, bytes + 2 * index, 2);
  return unit;
}

void StoreUnit(unsigned char *bytes, int64_t index, uint16_t unit) {
  memcpy(bytes + 2 * index, &unit, 2);
}

}  // namespace

SQLRETURN OutCopyChar(const char *source, int64_t length, int64_t available, int64_t total,
                      bool terminate, bool allowTruncation, const ConvTarget &to,
                      int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (length < 0) length = 0;
  if (to.octetLength != nullptr) *to.octetLength = total != 0 ? total : length;
  if (to.bufferLength <= 0 || to.data == nullptr) return NothingFits(to.errorSlot);

  const int64_t terminator = terminate ? 1 : 0;
  int64_t copy = length;
  if (to.bufferLength < length + terminator) {
    if (!allowTruncation) {
      *to.errorSlot = ERR_OUT_OF_RANGE;
      return SQL_ERROR;
    }
    *to.errorSlot = ERR_TRUNCATED;
    copy = to.bufferLength - terminator;
    if (terminate)
      copy = Utf8CutBack(reinterpret_cast<const unsigned char *>(source), length, copy);
  } else if (IsPieceOfLonger(total, available)) {
    *to.errorSlot = ERR_TRUNCATED;
  }
  char *out = static_cast<char *>(to.data);
  if (copy > 0) memcpy(out, source, static_cast<size_t>(copy));
  if (terminate) out[copy] = '\0';
  if (consumed != nullptr) *consumed = copy;
  return CopyResult(to.errorSlot);
}

SQLRETURN OutCopyWCharToChar(const SQLWCHAR *source, int64_t length, int64_t available,
                             int64_t total, bool terminate, bool allowTruncation,
                             const ConvTarget &to, int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (length < 0) length = 0;
  const uint16_t *units = source;
  int64_t bytes = 0;  // UTF-8 length of the whole piece
  for (int64_t i = 0; i < length;) {
    uint32_t codePoint;
    i += ConvUtf16Decode(units + i, length - i, &codePoint);
    bytes += ConvUtf8Size(codePoint);
  }
  const bool pieceOfLonger = IsPieceOfLonger(total, available);
  if (to.octetLength != nullptr)
    *to.octetLength = (total == SQL_NO_TOTAL || pieceOfLonger) ? SQL_NO_TOTAL : bytes;
  if (to.bufferLength <= 0 || to.data == nullptr) return NothingFits(to.errorSlot);

  const int64_t terminator = terminate ? 1 : 0;
  int64_t room = bytes;
  if (to.bufferLength < bytes + terminator) {
    if (!allowTruncation) {
      *to.errorSlot = ERR_OUT_OF_RANGE;
      return SQL_ERROR;
    }
    *to.errorSlot = ERR_TRUNCATED;
    room = to.bufferLength - terminator;
  } else if (pieceOfLonger) {
    *to.errorSlot = ERR_TRUNCATED;
  }
  unsigned char *out = static_cast<unsigned char *>(to.data);
  int64_t written = 0;
  int64_t read = 0;
  while (read < length) {
    uint32_t codePoint;
    const int32_t step = ConvUtf16Decode(units + read, length - read, &codePoint);
    if (written + ConvUtf8Size(codePoint) > room) break;
    written += ConvUtf8Encode(codePoint, out + written);
    read += step;
  }
  if (terminate) out[written] = 0;
  if (consumed != nullptr) *consumed = 2 * read;
  return CopyResult(to.errorSlot);
}

SQLRETURN OutCopyCharToWChar(const char *source, int64_t length, int64_t available,
                             int64_t total, bool terminate, bool allowTruncation,
                             const ConvTarget &to, int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (length < 0) length = 0;
  const unsigned char *text = reinterpret_cast<const unsigned char *>(source);
  int64_t unitCount = 0;  // UTF-16 units of the whole piece
  for (int64_t i = 0; i < length;) {
    uint32_t codePoint;
    i += ConvUtf8Decode(text + i, length - i, &codePoint);
    unitCount += ConvUtf16Size(codePoint);
  }
  const bool pieceOfLonger = IsPieceOfLonger(total, available);
  if (to.octetLength != nullptr)
    *to.octetLength = (total == SQL_NO_TOTAL || pieceOfLonger) ? SQL_NO_TOTAL : 2 * unitCount;
  if (to.bufferLength <= 0 || to.data == nullptr) return NothingFits(to.errorSlot);

  const int64_t terminator = terminate ? 2 : 0;
  int64_t roomUnits = unitCount;
  if (to.bufferLength < 2 * unitCount + terminator) {
    if (!allowTruncation) {
      *to.errorSlot = ERR_OUT_OF_RANGE;
      return SQL_ERROR;
    }
    *to.errorSlot = ERR_TRUNCATED;
    if (to.bufferLength < terminator) return SQL_SUCCESS_WITH_INFO;  // not even the NUL fits
    roomUnits = (to.bufferLength - terminator) / 2;
  } else if (pieceOfLonger) {
    *to.errorSlot = ERR_TRUNCATED;
  }
  unsigned char *out = static_cast<unsigned char *>(to.data);
  int64_t written = 0;  // units
  int64_t read = 0;     // bytes
  while (read < length) {
    uint32_t codePoint;
    const int32_t step = ConvUtf8Decode(text + read, length - read, &codePoint);
    const int32_t size = ConvUtf16Size(codePoint);
    if (written + size > roomUnits) break;
    if (size == 2) {
      StoreUnit(out, written, static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
      StoreUnit(out, written + 1, static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
      StoreUnit(out, written, static_cast<uint16_t>(codePoint));
    }
    written += size;
    read += step;
  }
  if (terminate) StoreUnit(out, written, 0);
  if (consumed != nullptr) *consumed = read;
  return CopyResult(to.errorSlot);
}

SQLRETURN OutCopyWChar(const void *source, int64_t length, int64_t available, int64_t total,
                       bool terminate, bool allowTruncation, const ConvTarget &to,
                       int64_t *consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (length < 0) length = 0;
  if (to.octetLength != nullptr) *to.octetLength = total != 0 ? total : length;
  if (to.bufferLength <= 0 || to.data == nullptr) return NothingFits(to.errorSlot);

  const unsigned char *bytes = static_cast<const unsigned char *>(source);
  const int64_t terminator = terminate ? 2 : 0;
  int64_t copy = length;
  if (to.bufferLength < length + terminator) {
    if (!allowTruncation) {
      *to.errorSlot = ERR_OUT_OF_RANGE;
      return SQL_ERROR;
    }
    *to.errorSlot = ERR_TRUNCATED;
    if (to.bufferLength < terminator) return SQL_SUCCESS_WITH_INFO;  // not even the NUL fits
    copy = (to.bufferLength - terminator) & ~int64_t{1};
    // Keep a surrogate pair whole: leave out a high half whose low half is cut off.
    if (copy >= 2 && copy + 2 <= length) {
      const uint16_t last = UnitAt(bytes, copy / 2 - 1);
      const uint16_t next = UnitAt(bytes, copy / 2);
      if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) copy -= 2;
    }
  } else if (IsPieceOfLonger(total, available)) {
    *to.errorSlot = ERR_TRUNCATED;
  }
  unsigned char *out = static_cast<unsigned char *>(to.data);
  if (copy > 0) memcpy(out, bytes, static_cast<size_t>(copy));
  if (terminate) {
    out[copy] = 0;
    out[copy + 1] = 0;
  }
  if (consumed != nullptr) *consumed = copy;
  return CopyResult(to.errorSlot);
}

SQLSMALLINT DefaultCType(int32_t sqlType, int32_t odbcVersion) {
  const bool odbc3 = odbcVersion == 3;
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_GUID:
      return SQL_C_CHAR;
    case SQL_INTEGER:
      return SQL_C_LONG;
    case SQL_SMALLINT:
      return SQL_C_SHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    case SQL_DATE:
      return odbc3 ? SQL_C_TYPE_DATE : SQL_C_DATE;
    case SQL_TIME:
      return odbc3 ? SQL_C_TYPE_TIME : SQL_C_TIME;
    case SQL_TIMESTAMP:
      return odbc3 ? SQL_C_TYPE_TIMESTAMP : SQL_C_TIMESTAMP;
    case SQL_TYPE_DATE:
      return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TYPE_TIMESTAMP;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return SQL_C_WCHAR;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TINYINT:
      return SQL_C_TINYINT;
    case SQL_BIGINT:
      return odbc3 ? SQL_C_SBIGINT : SQL_C_CHAR;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    default:
      return static_cast<SQLSMALLINT>(sqlType);
  }
}

void ZeroFillTarget(void *data, int64_t bufferLength, int32_t cType) {
  if (data == nullptr) return;
  // A fixed-size target is its C type's size whatever bufferLength says (ODBC
  // ignores the buffer length of fixed types); a variable one is bufferLength.
  const SQLSMALLINT fixed = CTypeOctetSize(cType);
  const int64_t size = fixed > 0 ? fixed : bufferLength;
  if (size > 0) memset(data, 0, static_cast<size_t>(size));
}

int32_t HexDigitValue(int32_t character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}
