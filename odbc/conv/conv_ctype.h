// What every value conversion shares: the converter conventions, the four
// output-copy routines that put text or bytes into an application buffer under
// the ODBC length and truncation rules, the default C type of an SQL type,
// the zero fill of a target for a NULL value and the value of a hexadecimal
// digit.
//
// Converter conventions (ConvertCHAR .. ConvertTIMESTAMP and the copy routines):
// - After the source comes the target record (ConvTarget, by reference): the
//   C type, the application's buffer and its length, where the length goes,
//   and the error slot (never null): the calling statement's internal error
//   number, shared by every conversion of one ODBC call. GetColumn fills one
//   record per cell; the converters read it and never change it.
// - The result is SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_ERROR. SQL_ERROR
//   leaves the error number in the slot; SQL_SUCCESS_WITH_INFO leaves
//   ERR_TRUNCATED (01004) or ERR_FRACTION_TRUNCATED (01S07) there.
// - A conversion that succeeds writes nothing into the slot, and a 01S07
//   warning never replaces a 01004 already there (ConvSetWarning). The copy
//   routines answer SQL_SUCCESS_WITH_INFO whenever the slot holds 01004 when
//   they finish, so once a column of a call was truncated, every later copy
//   of the same call keeps answering SQL_SUCCESS_WITH_INFO.
//
// Narrow text is UTF-8. The copy routines cut text only between whole
// characters and report octet lengths in bytes of the text the target
// receives (UTF-8 bytes for a narrow target, 2 x UTF-16 units for a wide one).
// Narrow text is read by the driver's one UTF-8 rule (utf8_DecodeChar in
// util/conv.h; a surrogate pair in per-unit form is one character); a byte
// the rule refuses reads as U+FFFD and counts as one byte.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>

#include "util/ctype_table.h"
#include "util/errnums.h"

// Where one converted value goes. Filled once per cell and handed by
// reference to the converter and the copy routine it ends in; a converter
// that needs another shape (a measure without a buffer, the rest of a buffer
// after a carried character) works on a copy of its own.
struct ConvTarget {
  int32_t cType;           // resolved C type (never SQL_C_DEFAULT or SQL_ARD_TYPE)
  void *data;              // the application buffer, or null
  int64_t bufferLength;    // its length in bytes
  int64_t *octetLength;    // receives the value's length in the target's form, or null
  int64_t *indicator;      // receives SQL_NULL_DATA for a NULL (GetColumn only), or null;
                           // may equal octetLength
  int32_t *errorSlot;      // the statement's internal error number; never null
  int32_t scale;           // SQL_C_NUMERIC: from the ARD or APD record
  int32_t precision;       // SQL_C_NUMERIC: 0 takes the source's own
  uint16_t decimalDigits;  // timestamp text: least number of fraction digits shown
};

// Stores a warning in the error slot: 01004 always, any other warning only
// when the slot does not already hold 01004.
void ConvSetWarning(int32_t *errorSlot, int32_t number);

// The four output-copy routines. All lengths are signed 64-bit:
// - length: the part of the value at hand (bytes, or UTF-16 units where said);
// - available: the length of the piece at hand, in the same unit (every caller
//   passes length);
// - total: the length of the whole remaining value in the same unit; 0 means
//   "length", SQL_NO_TOTAL that the back end gave none. A total above
//   available marks a piece of a longer value: the copy answers 01004 even
//   when the piece fits.
// - terminate: add a NUL (one byte narrow, two bytes wide); without it the
//   source is copied as bytes and cut at any byte (narrow) or unit (wide).
// - allowTruncation: cut to the buffer with 01004; otherwise a value that does
//   not fit is 22003 (SQL_ERROR) and nothing is written.
// - to: data, bufferLength, octetLength and errorSlot are read; the C type is
//   the routine's own.
// - to.octetLength (may be null): receives the length of the whole value in the
//   target's form, before any cut, also when the copy then fails.
// - consumed (may be null): receives the source bytes that reached the target
//   (0 when nothing was written), so a caller can continue after a cut.
// bufferLength 0 (or below, or a null target) writes nothing and answers
// 01004 with SQL_SUCCESS_WITH_INFO, also without allowTruncation.

// Narrow to narrow, or raw bytes (terminate false). With a terminator a cut
// falls back to the start of a UTF-8 character that would not fit whole.
[[nodiscard]] SQLRETURN OutCopyChar(const char *source, int64_t length, int64_t available,
                                    int64_t total, bool terminate, bool allowTruncation,
                                    const ConvTarget &to, int64_t *consumed = nullptr);

// UTF-16 (length, available, total in units) to UTF-8. The octet length is the
// UTF-8 byte length of the whole value; a piece of a longer value reports
// SQL_NO_TOTAL, since the converted length of the rest is unknown.
[[nodiscard]] SQLRETURN OutCopyWCharToChar(const SQLWCHAR *source, int64_t length,
                                           int64_t available, int64_t total, bool terminate,
                                           bool allowTruncation, const ConvTarget &to,
                                           int64_t *consumed = nullptr);

// UTF-8 (length, available, total in bytes) to UTF-16 (bufferLength in bytes).
// The octet length is 2 x the UTF-16 units of the whole value; a piece of a
// longer value reports SQL_NO_TOTAL. A cut never splits a surrogate pair.
[[nodiscard]] SQLRETURN OutCopyCharToWChar(const char *source, int64_t length,
                                           int64_t available, int64_t total, bool terminate,
                                           bool allowTruncation, const ConvTarget &to,
                                           int64_t *consumed = nullptr);

// UTF-16 to UTF-16, all lengths in bytes. A cut keeps whole units and never
// splits a surrogate pair.
[[nodiscard]] SQLRETURN OutCopyWChar(const void *source, int64_t length, int64_t available,
                                     int64_t total, bool terminate, bool allowTruncation,
                                    const ConvTarget &to, int64_t *consumed = nullptr);

// The C type that SQL_C_DEFAULT stands for with an SQL type. odbcVersion 3 is
// an ODBC 3 environment, any other value ODBC 2: BIGINT gives SQL_C_SBIGINT
// only under ODBC 3 (SQL_C_CHAR otherwise), and DATE, TIME and TIMESTAMP give
// the TYPE_ forms only under ODBC 3. An SQL type not listed maps to itself.
[[nodiscard]] SQLSMALLINT DefaultCType(int32_t sqlType, int32_t odbcVersion);

// A C type's octet size and name (CTypeOctetSize, CTypeName) come from the
// one C-type table, util/ctype_table.h.

// Zeroes a target for a NULL value: the fixed size of the C type, or for any
// other type bufferLength bytes when it is above 0. A null data pointer
// writes nothing.
void ZeroFillTarget(void *data, int64_t bufferLength, int32_t cType);

// '0'-'9' give 0-9, 'a'-'f' and 'A'-'F' give 10-15, any other character -1.
[[nodiscard]] int32_t HexDigitValue(int32_t character);
