// Numeric sources into every C type: range tests at and around every bound,
// the floating bounds at powers of two, NaN and infinities, text forms,
// binary copies, SQL_NUMERIC_STRUCT results and the trace lines.
#include "odbc/conv/conv_numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"
#include "tests/unit/trace_file.h"
#include "tests/unit/conv_testing.h"

namespace {

using convtest::Guarded;

// The order matters: Converts tests c.source <= kLong to tell the integer sources from the
// floating ones, so a new integer source belongs before kFloat and a new floating one after kLong.
enum Source { kByte, kShort, kLong, kFloat, kDouble };

// Converts fills the target with this byte before each conversion, and Render compares against it
// afterwards. The two must use the same value, or bytes nobody wrote would be taken for output.
constexpr unsigned char kFill = 0xA5;

// The target as a short string: "~" when nothing was written; else by C type
// (integers and BIT as decimal, FLOAT "%.9g", DOUBLE "%.17g", NUMERIC
// "p<precision> s<scale> <sign><value>", text rendered, anything else hex),
// with "+dirty" when bytes past a fixed-size value were written.
std::string Render(const Guarded &out, int32_t cType) {
  // This has to come first. A target that was never written still holds fill bytes, and the cases
  // below would print them as if they were a converted value. Rows that expect an error rely on
  // the "~" answered here.
  if (out.Untouched()) return "~";
  const unsigned char *b = out.bytes();
  std::string text;
  switch (cType) {
    // Text and binary have no fixed size, so these cases return at once and skip the "+dirty"
    // loop. Their renderers show the whole buffer instead, with "~" for each unwritten unit: -5
    // into 6 bytes of SQL_C_CHAR gives "-5\0~~~", two characters, the terminator and three
    // untouched bytes.
    case SQL_C_CHAR:
      return convtest::RenderNarrow(out);
    case SQL_C_WCHAR:
      return convtest::RenderWide(out);
    case SQL_C_BINARY:
      return convtest::RenderHex(out);
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
      text = std::to_string(b[0]);
      break;
    // The C types without an explicit sign are read as signed, here and for SQL_C_SHORT and
    // SQL_C_LONG below, each sharing the case of its signed twin.
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      // The cast makes the byte signed before it widens to int. Byte 0x80 then prints as -128,
      // where the unsigned case above would print 128.
      text = std::to_string(static_cast<int8_t>(b[0]));
      break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT: {
      int16_t v;
      // The value is copied out rather than read through a cast pointer, because a plain byte
      // buffer promises neither the alignment nor the type that such a read needs. The wider cases
      // below do the same.
      memcpy(&v, b, 2);
      text = std::to_string(v);
      break;
    }
    case SQL_C_USHORT: {
      uint16_t v;
      memcpy(&v, b, 2);
      text = std::to_string(v);
      break;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG: {
      int32_t v;
      memcpy(&v, b, 4);
      text = std::to_string(v);
      break;
    }
    case SQL_C_ULONG: {
      uint32_t v;
      memcpy(&v, b, 4);
      text = std::to_string(v);
      break;
    }
    case SQL_C_SBIGINT: {
      int64_t v;
      memcpy(&v, b, 8);
      text = std::to_string(v);
      break;
    }
    case SQL_C_UBIGINT: {
      // Unsigned on purpose: the rows that push -1 into SQL_C_UBIGINT expect 18446744073709551615,
      // and a signed read of the same eight bytes would give -1.
      uint64_t v;
      memcpy(&v, b, 8);
      text = std::to_string(v);
      break;
    }
    case SQL_C_FLOAT: {
      float v;
      memcpy(&v, b, 4);
      char buf[32];
      // Nine significant digits tell any two different floats apart, so a result one bit off
      // cannot pass. That is why 0.1 stored as a float is expected as "0.100000001".
      snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
      text = buf;
      break;
    }
    case SQL_C_DOUBLE: {
      double v;
      memcpy(&v, b, 8);
      char buf[32];
      // Seventeen digits do for a double what nine do for a float. They also show widening: 0.1
      // taken as a float and stored as a double reads "0.10000000149011612", not "0.1".
      snprintf(buf, sizeof buf, "%.17g", v);
      text = buf;
      break;
    }
    case SQL_C_NUMERIC: {
      SQL_NUMERIC_STRUCT n;
      memcpy(&n, b, sizeof n);
      // The number after the sign is the stored integer, not yet divided by the scale. Thus -300
      // at scale 1 reads "p4 s1 -3000", since 3000 / 10 is the value.
      text = convtest::RenderNumeric(n);
      break;
    }
    default:
      return convtest::RenderHex(out);
  }
  // Starts just past the value, so there is something to check when the row's buffer is longer
  // than the C type. Writes beyond the buffer itself are left to GuardsIntact in Converts.
  for (size_t i = static_cast<size_t>(CTypeOctetSize(cType)); i < out.size(); i++)
    if (b[i] != kFill) return text + "+dirty";
  return text;
}

// One table of value x target. Integer sources take value as their integer
// (its low bits for the source's width); float sources take it as a float.
struct NumCase {
  // Also becomes part of the test's name, so it must be unique within the table and made of
  // letters, digits and underscores, as GoogleTest requires.
  const char *name;
  Source source;
  // One double column can serve all the sources because a double holds each 32-bit integer
  // exactly. A 64-bit integer source would not fit this scheme above 2^53.
  double value;
  // Tells the converter how to read the bits it gets: 0xFFFF is -1 when signed and 65535 when not.
  // Signed negatives are not always refused by unsigned targets: a short of -1 gives 65535 as
  // SQL_C_USHORT and 4294967295 as SQL_C_ULONG, but is out of range for SQL_C_UTINYINT. Float
  // sources take no such flag and their rows just say S.
  bool isSigned;  // integer sources
  int32_t cType;
  // The length told to the converter, not always the size of the allocation. Text and binary
  // targets obey it, while longToDoubleIgnoresBufferLength passes 0 and still expects all 8 bytes
  // of the double.
  int64_t bufferLength;
  // Matters for SQL_C_NUMERIC; the other rows leave it 0. The value is multiplied by ten to this
  // power and cut toward zero: 0.125 at scale 2 is 12.5, stored as 12 with a fraction warning,
  // while scale 3 gives exactly 125. A negative scale divides, so -123.456 at scale -1 is -12.3456
  // and is stored as -12.
  int32_t scale;
  // Zero asks for the default of the source, which the SQL_C_NUMERIC rows pin as 2 for a byte, 4
  // for a short, 9 for a long, 7 for a float and 15 for a double. Any other value shows up
  // unchanged in the structure.
  int32_t precision;
  // What the error slot holds before the call, to show how an earlier warning is treated. With
  // ERR_TRUNCATED already there, a long into SQL_C_LONG answers SQL_SUCCESS and into SQL_C_CHAR
  // answers SQL_SUCCESS_WITH_INFO. A later fraction warning does not replace it either.
  int32_t slotBefore;
  SQLRETURN rc;
  int32_t slot;
  // For text this is the full length in bytes without the terminator, even when the text was cut:
  // 123 into 3 bytes stores "12" and reports 3. Wide text counts two bytes per character, so
  // "-32768" reports 12. A binary target that is too small fails yet still reports the size
  // needed, unlike the other errors in the table.
  int64_t octetLength;  // -999: not written
  // Compared with what Render returns, so the text must follow its notation exactly, including one
  // "~" for each unit of a text or binary buffer left alone.
  const char *target;
};
// GoogleTest finds this overload through the argument's type and uses it to describe the parameter
// in messages; without it the struct would be dumped as raw bytes.
void PrintTo(const NumCase &c, std::ostream *os) { *os << c.name; }

constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;
constexpr bool S = true;   // signed
constexpr bool U = false;  // unsigned
// Converts starts the length at this value, so finding it again means the converter never stored
// one. It must stay a number that no conversion can report.
constexpr int64_t NW = -999;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Powers of two are exact in both float and double, whereas the largest 64-bit integers are not:
// 2^63 - 1 rounds up to 2^63 as a double. The upper bounds are therefore tested with the power
// itself, which must fail, and the nearest representable value below it, which must pass.
constexpr double k2p31 = 2147483648.0;
constexpr double k2p32 = 4294967296.0;
constexpr double k2p63 = 9223372036854775808.0;
constexpr double k2p64 = 18446744073709551616.0;

// Rows come in pairs around a bound: the last value accepted and the first refused. For doubles
// the range test precedes truncation, so -0.9 into SQL_C_ULONG fails although it would truncate to
// 0, while -0.0 passes. At the top 127.9 still fits SQL_C_TINYINT as 127 and 128.0 does not. Keep
// both sides when a bound changes, since one alone would not show a limit that moved.
const NumCase kNumCases[] = {
    // Bytes (bit and tinyint cells).
    {"byteUnsigned200ToStinyintOutOfRange", kByte, 200, U, SQL_C_STINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"byteUnsigned200ToUtinyint", kByte, 200, U, SQL_C_UTINYINT, 1, 0, 0, 0, OK, 0, 1, "200"},
    {"byteUnsigned200ToNumeric", kByte, 200, U, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p2 s0 +200"},
    {"byteSignedMinus1ToUtinyintUnchecked", kByte, -1, S, SQL_C_UTINYINT, 1, 0, 0, 0, OK, 0, 1, "255"},
    {"byteSignedMinus1ToUbigintUnchecked", kByte, -1, S, SQL_C_UBIGINT, 8, 0, 0, 0, OK, 0, 8, "18446744073709551615"},
    {"byteSignedMinus128ToTinyint", kByte, -128, S, SQL_C_TINYINT, 1, 0, 0, 0, OK, 0, 1, "-128"},
    {"byteBitOne", kByte, 1, U, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "1"},
    {"byteBitTwoOutOfRange", kByte, 2, U, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"byteToText", kByte, -5, S, SQL_C_CHAR, 6, 0, 0, 0, OK, 0, 2, "-5\\0~~~"},
    {"byteToTextCut", kByte, 123, U, SQL_C_CHAR, 3, 0, 0, 0, INFO, ERR_TRUNCATED, 3, "12\\0"},
    {"byteToBinaryBufferZero", kByte, 7, U, SQL_C_BINARY, 0, 0, 0, 0, INFO, ERR_TRUNCATED, 1, "~"},
    {"byteToBinary", kByte, 7, U, SQL_C_BINARY, 2, 0, 0, 0, OK, 0, 1, "07 ~~"},
    {"byteToDateRestricted", kByte, 7, U, SQL_C_TYPE_DATE, 6, 0, 0, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Shorts.
    {"shortMinus1ToUshortUnchecked", kShort, -1, S, SQL_C_USHORT, 2, 0, 0, 0, OK, 0, 2, "65535"},
    {"shortMinus1ToUbigintUnchecked", kShort, -1, S, SQL_C_UBIGINT, 8, 0, 0, 0, OK, 0, 8, "18446744073709551615"},
    {"shortMinus1ToUlongUnchecked", kShort, -1, S, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "4294967295"},
    {"shortMinus1ToUtinyintOutOfRange", kShort, -1, S, SQL_C_UTINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"shortUnsigned65535ToStinyintOutOfRange", kShort, 65535, U, SQL_C_STINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"shortUnsigned65535ToSshortOutOfRange", kShort, 65535, U, SQL_C_SSHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"shortUnsigned32767ToSshort", kShort, 32767, U, SQL_C_SSHORT, 2, 0, 0, 0, OK, 0, 2, "32767"},
    {"shortUnsigned32768ToShortOutOfRange", kShort, 32768, U, SQL_C_SHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"shortUnsigned65535ToLong", kShort, 65535, U, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "65535"},
    {"short127ToTinyint", kShort, 127, S, SQL_C_TINYINT, 1, 0, 0, 0, OK, 0, 1, "127"},
    {"short128ToTinyintOutOfRange", kShort, 128, S, SQL_C_TINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"shortMinus129ToTinyintOutOfRange", kShort, -129, S, SQL_C_TINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"short255ToUtinyint", kShort, 255, S, SQL_C_UTINYINT, 1, 0, 0, 0, OK, 0, 1, "255"},
    {"short256ToUtinyintOutOfRange", kShort, 256, S, SQL_C_UTINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"shortToWideText", kShort, -32768, S, SQL_C_WCHAR, 16, 0, 0, 0, OK, 0, 12, "-32768\\0~"},
    {"shortToBinaryTooSmall", kShort, 1, S, SQL_C_BINARY, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, 2, "~"},
    {"shortToFloat", kShort, -1, S, SQL_C_FLOAT, 4, 0, 0, 0, OK, 0, 4, "-1"},
    {"shortToNumericDefaultPrecision", kShort, -300, S, SQL_C_NUMERIC, 19, 1, 0, 0, OK, 0, 19, "p4 s1 -3000"},
    // Longs.
    {"longUnsignedMaxToLongOutOfRange", kLong, 4294967295.0, U, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"longUnsignedMaxToUlong", kLong, 4294967295.0, U, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "4294967295"},
    {"longUnsignedMaxToText", kLong, 4294967295.0, U, SQL_C_CHAR, 11, 0, 0, 0, OK, 0, 10, "4294967295\\0"},
    {"longUnsignedMaxToNumeric", kLong, 4294967295.0, U, SQL_C_NUMERIC, 19, 0, 10, 0, OK, 0, 19, "p10 s0 +4294967295"},
    {"longUnsigned2p31ToSlongOutOfRange", kLong, k2p31, U, SQL_C_SLONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"longMinToText", kLong, -2147483648.0, S, SQL_C_CHAR, 12, 0, 0, 0, OK, 0, 11, "-2147483648\\0"},
    {"longMinToSbigint", kLong, -2147483648.0, S, SQL_C_SBIGINT, 8, 0, 0, 0, OK, 0, 8, "-2147483648"},
    {"longMinToUlongUnchecked", kLong, -2147483648.0, S, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "2147483648"},
    {"long32767ToShort", kLong, 32767, S, SQL_C_SHORT, 2, 0, 0, 0, OK, 0, 2, "32767"},
    {"long32768ToShortOutOfRange", kLong, 32768, S, SQL_C_SHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"longMinus32769ToShortOutOfRange", kLong, -32769, S, SQL_C_SHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"long65535ToUshort", kLong, 65535, S, SQL_C_USHORT, 2, 0, 0, 0, OK, 0, 2, "65535"},
    {"long65536ToUshortOutOfRange", kLong, 65536, S, SQL_C_USHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"longToDouble", kLong, -1, S, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "-1"},
    {"longToDoubleIgnoresBufferLength", kLong, 7, S, SQL_C_DOUBLE, 0, 0, 0, 0, OK, 0, 8, "7"},
    {"longToBinary", kLong, 258, S, SQL_C_BINARY, 6, 0, 0, 0, OK, 0, 4, "02 01 00 00 ~~ ~~"},
    {"longToNumericScaled", kLong, 12345, S, SQL_C_NUMERIC, 19, 2, 0, 0, OK, 0, 19, "p9 s2 +1234500"},
    {"longNegativeToNumeric", kLong, -7, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p9 s0 -7"},
    {"longToGuidRestricted", kLong, 1, S, SQL_C_GUID, 16, 0, 0, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {"longToIntervalRestricted", kLong, 1, S, SQL_C_INTERVAL_DAY, 16, 0, 0, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {"fixedTargetAfterTruncationAnswersSuccess", kLong, 1, S, SQL_C_LONG, 4, 0, 0, ERR_TRUNCATED, OK, ERR_TRUNCATED, 4, "1"},
    {"textTargetAfterTruncationAnswersInfo", kLong, 1, S, SQL_C_CHAR, 4, 0, 0, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 1, "1\\0~~"},
    // Doubles: truncation toward zero, the range test first.
    {"double2point5ToLong", kDouble, 2.5, S, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "2"},
    {"doubleMinus2point5ToLong", kDouble, -2.5, S, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "-2"},
    {"doubleMinus0point9ToUlongOutOfRange", kDouble, -0.9, S, SQL_C_ULONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleMinusZeroToUlong", kDouble, -0.0, S, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "0"},
    {"doubleOneToBit", kDouble, 1.0, S, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "1"},
    // BIT: 0 and 1; from 0 to below 2 truncated with 01S07; the rest 22003.
    {"doubleHalfToBitTruncates", kDouble, 0.5, S, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "0"},
    {"doubleFractionToBitTruncatesToOne", kDouble, 1.234, S, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "1"},
    {"doubleBitWarningKeepsTruncation", kDouble, 1.5, S, SQL_C_BIT, 1, 0, 0, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 1, "1"},
    {"doubleTwoToBitOutOfRange", kDouble, 2.0, S, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleNegativeFractionToBitOutOfRange", kDouble, -0.25, S, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"floatFractionToBitTruncatesToOne", kFloat, 1.234, S, SQL_C_BIT, 1, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 1, "1"},
    {"floatInfinityToBitOutOfRange", kFloat, kInf, S, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleMinusZeroToBit", kDouble, -0.0, S, SQL_C_BIT, 1, 0, 0, 0, OK, 0, 1, "0"},
    // Doubles at every bound.
    {"double127ToTinyint", kDouble, 127.0, S, SQL_C_TINYINT, 1, 0, 0, 0, OK, 0, 1, "127"},
    {"double127point9ToTinyint", kDouble, 127.9, S, SQL_C_TINYINT, 1, 0, 0, 0, OK, 0, 1, "127"},
    {"double128ToTinyintOutOfRange", kDouble, 128.0, S, SQL_C_TINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleMinus128ToStinyint", kDouble, -128.0, S, SQL_C_STINYINT, 1, 0, 0, 0, OK, 0, 1, "-128"},
    {"doubleMinus129ToStinyintOutOfRange", kDouble, -129.0, S, SQL_C_STINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"double255ToUtinyint", kDouble, 255.0, S, SQL_C_UTINYINT, 1, 0, 0, 0, OK, 0, 1, "255"},
    {"double256ToUtinyintOutOfRange", kDouble, 256.0, S, SQL_C_UTINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"double32767ToShort", kDouble, 32767.0, S, SQL_C_SHORT, 2, 0, 0, 0, OK, 0, 2, "32767"},
    {"double32768ToShortOutOfRange", kDouble, 32768.0, S, SQL_C_SHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleMinus32768ToSshort", kDouble, -32768.0, S, SQL_C_SSHORT, 2, 0, 0, 0, OK, 0, 2, "-32768"},
    {"doubleMinus32769ToSshortOutOfRange", kDouble, -32769.0, S, SQL_C_SSHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"double65535ToUshort", kDouble, 65535.0, S, SQL_C_USHORT, 2, 0, 0, 0, OK, 0, 2, "65535"},
    {"double65536ToUshortOutOfRange", kDouble, 65536.0, S, SQL_C_USHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleIntMaxToLong", kDouble, 2147483647.0, S, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "2147483647"},
    {"double2p31ToLongOutOfRange", kDouble, k2p31, S, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleIntMinToSlong", kDouble, -2147483648.0, S, SQL_C_SLONG, 4, 0, 0, 0, OK, 0, 4, "-2147483648"},
    {"doubleBelowIntMinToSlongOutOfRange", kDouble, -2147483649.0, S, SQL_C_SLONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleUintMaxToUlong", kDouble, 4294967295.0, S, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "4294967295"},
    {"double2p32ToUlongOutOfRange", kDouble, k2p32, S, SQL_C_ULONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleBelow2p63ToSbigint", kDouble, 9223372036854774784.0, S, SQL_C_SBIGINT, 8, 0, 0, 0, OK, 0, 8, "9223372036854774784"},
    {"double2p63ToSbigintOutOfRange", kDouble, k2p63, S, SQL_C_SBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleMinus2p63ToSbigint", kDouble, -k2p63, S, SQL_C_SBIGINT, 8, 0, 0, 0, OK, 0, 8, "-9223372036854775808"},
    {"double2p63ToUbigint", kDouble, k2p63, S, SQL_C_UBIGINT, 8, 0, 0, 0, OK, 0, 8, "9223372036854775808"},
    {"doubleBelow2p64ToUbigint", kDouble, 18446744073709549568.0, S, SQL_C_UBIGINT, 8, 0, 0, 0, OK, 0, 8, "18446744073709549568"},
    {"double2p64ToUbigintOutOfRange", kDouble, k2p64, S, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"doubleMinus1ToUbigintOutOfRange", kDouble, -1.0, S, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    // NaN and infinities.
    {"nanToLongOutOfRange", kDouble, kNaN, S, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"nanToUbigintOutOfRange", kDouble, kNaN, S, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"nanToBitOutOfRange", kDouble, kNaN, S, SQL_C_BIT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"nanToNumericOutOfRange", kDouble, kNaN, S, SQL_C_NUMERIC, 19, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"infinityToSbigintOutOfRange", kDouble, kInf, S, SQL_C_SBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"minusInfinityToTinyintOutOfRange", kDouble, -kInf, S, SQL_C_TINYINT, 1, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"infinityToNumericOutOfRange", kDouble, kInf, S, SQL_C_NUMERIC, 19, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"nanToText", kDouble, kNaN, S, SQL_C_CHAR, 4, 0, 0, 0, OK, 0, 3, "nan\\0"},
    {"infinityToText", kDouble, kInf, S, SQL_C_CHAR, 5, 0, 0, 0, OK, 0, 3, "inf\\0~"},
    // Doubles into text, floating and binary targets.
    // Text is the shortest that reads back to the same value, so it fits in
    // the display size (24 for a double, 14 for a float) plus a terminator.
    {"doubleTenthToShortestText", kDouble, 0.1, S, SQL_C_CHAR, 8, 0, 0, 0, OK, 0, 3, "0.1\\0~~~~"},
    {"doubleSmallNegativeToText", kDouble, -1e-5, S, SQL_C_CHAR, 25, 0, 0, 0, OK, 0, 6, "-1e-05\\0~~~~~~~~~~~~~~~~~~"},
    {"doubleMaxToText", kDouble, 1.7976931348623157e308, S, SQL_C_CHAR, 25, 0, 0, 0, OK, 0, 23, "1.7976931348623157e+308\\0~"},
    {"doubleLongestToTextFits24", kDouble, -2.2250738585072014e-308, S, SQL_C_CHAR, 25, 0, 0, 0, OK, 0, 24, "-2.2250738585072014e-308\\0"},
    {"doubleDenormalMinToText", kDouble, 5e-324, S, SQL_C_CHAR, 25, 0, 0, 0, OK, 0, 6, "5e-324\\0~~~~~~~~~~~~~~~~~~"},
    {"doubleToTextCut", kDouble, -1e-5, S, SQL_C_CHAR, 4, 0, 0, 0, INFO, ERR_TRUNCATED, 6, "-1e\\0"},
    {"doubleToWideText", kDouble, 0.5, S, SQL_C_WCHAR, 10, 0, 0, 0, OK, 0, 6, "0.5\\0~"},
    {"doubleLargeToText", kDouble, 1e21, S, SQL_C_CHAR, 8, 0, 0, 0, OK, 0, 5, "1e+21\\0~~"},
    {"doubleHugeToFloatUnchecked", kDouble, 1e300, S, SQL_C_FLOAT, 4, 0, 0, 0, OK, 0, 4, "inf"},
    {"doubleToFloat", kDouble, 0.5, S, SQL_C_FLOAT, 4, 0, 0, 0, OK, 0, 4, "0.5"},
    {"doubleToBinary", kDouble, 1.0, S, SQL_C_BINARY, 8, 0, 0, 0, OK, 0, 8, "00 00 00 00 00 00 f0 3f"},
    {"doubleToBinaryTooSmall", kDouble, 1.0, S, SQL_C_BINARY, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, 8, "~"},
    {"doubleToTimestampRestricted", kDouble, 1.0, S, SQL_C_TIMESTAMP, 16, 0, 0, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Doubles into SQL_NUMERIC_STRUCT.
    {"numericEighthScale2DropsDigit", kDouble, 0.125, S, SQL_C_NUMERIC, 19, 2, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p15 s2 +12"},
    {"numericEighthScale3Exact", kDouble, 0.125, S, SQL_C_NUMERIC, 19, 3, 0, 0, OK, 0, 19, "p15 s3 +125"},
    {"numericFractionDroppedAtScale0", kDouble, 1.234, S, SQL_C_NUMERIC, 19, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p15 s0 +1"},
    {"numericWholeAtScale0", kDouble, -42.0, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p15 s0 -42"},
    {"numericPrecision20Warns", kDouble, 0.125, S, SQL_C_NUMERIC, 19, 2, 20, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p20 s2 +12"},
    {"numericWarningKeepsTruncation", kDouble, 0.125, S, SQL_C_NUMERIC, 19, 2, 20, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 19, "p20 s2 +12"},
    {"numeric2p32SplitIntoBytes", kDouble, k2p32, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p15 s0 +4294967296"},
    {"numericUintMaxInFourBytes", kDouble, 4294967295.0, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p15 s0 +4294967295"},
    {"numeric1e20", kDouble, 1e20, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p15 s0 +100000000000000000000"},
    {"numericNegativeScaleDropsFraction", kDouble, -123.456, S, SQL_C_NUMERIC, 19, -1, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p15 s-1 -12"},
    {"numeric1e38Scale1OutOfRange", kDouble, 1e38, S, SQL_C_NUMERIC, 19, 1, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"numeric5e38Scale0OutOfRange", kDouble, 5e38, S, SQL_C_NUMERIC, 19, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"numericTinyValueHugeScaleOutOfRange", kDouble, 1e-300, S, SQL_C_NUMERIC, 19, 400, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"numericPrecision20Above1e16OutOfRange", kDouble, 1e17, S, SQL_C_NUMERIC, 19, 0, 20, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"numericMinusZeroIsPositive", kDouble, -0.0, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p15 s0 +0"},
    // Floats: bounds compared as floats, powers of two excluded.
    {"floatTenthToShortestText", kFloat, 0.1, S, SQL_C_CHAR, 8, 0, 0, 0, OK, 0, 3, "0.1\\0~~~~"},
    {"floatMinNegativeToText", kFloat, -1.17549435e-38, S, SQL_C_CHAR, 15, 0, 0, 0, OK, 0, 14, "-1.1754944e-38\\0"},
    {"floatSmallNegativeToText", kFloat, -0.0001234, S, SQL_C_CHAR, 15, 0, 0, 0, OK, 0, 10, "-0.0001234\\0~~~~"},
    {"float2p31ToLongOutOfRange", kFloat, k2p31, S, SQL_C_LONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"floatBelow2p31ToLong", kFloat, 2147483520.0, S, SQL_C_LONG, 4, 0, 0, 0, OK, 0, 4, "2147483520"},
    {"float2p32ToUlongOutOfRange", kFloat, k2p32, S, SQL_C_ULONG, 4, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"floatBelow2p32ToUlong", kFloat, 4294967040.0, S, SQL_C_ULONG, 4, 0, 0, 0, OK, 0, 4, "4294967040"},
    {"float2p63ToSbigintOutOfRange", kFloat, k2p63, S, SQL_C_SBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"float2p64ToUbigintOutOfRange", kFloat, k2p64, S, SQL_C_UBIGINT, 8, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"float2p63ToUbigint", kFloat, k2p63, S, SQL_C_UBIGINT, 8, 0, 0, 0, OK, 0, 8, "9223372036854775808"},
    {"floatNanToShortOutOfRange", kFloat, kNaN, S, SQL_C_SHORT, 2, 0, 0, 0, ERR, ERR_OUT_OF_RANGE, NW, "~"},
    {"floatTenthWidensToDouble", kFloat, 0.1, S, SQL_C_DOUBLE, 8, 0, 0, 0, OK, 0, 8, "0.10000000149011612"},
    {"floatToFloat", kFloat, 0.1, S, SQL_C_FLOAT, 4, 0, 0, 0, OK, 0, 4, "0.100000001"},
    {"floatToBinary", kFloat, 1.0, S, SQL_C_BINARY, 4, 0, 0, 0, OK, 0, 4, "00 00 80 3f"},
    {"floatToNumericDefaultPrecision", kFloat, 1.5, S, SQL_C_NUMERIC, 19, 1, 0, 0, OK, 0, 19, "p7 s1 +15"},
    // A REAL converts as its decimal text reads: 1.234f is 1.2339999675750732.
    {"floatToNumericScale0DropsFraction", kFloat, 1.234, S, SQL_C_NUMERIC, 19, 0, 0, 0, INFO, ERR_FRACTION_TRUNCATED, 19, "p7 s0 +1"},
    {"floatToNumericDecimalDigitsExact", kFloat, 1.234, S, SQL_C_NUMERIC, 19, 3, 0, 0, OK, 0, 19, "p7 s3 +1234"},
    {"floatToNumericWholeNoWarning", kFloat, 3.0, S, SQL_C_NUMERIC, 19, 0, 0, 0, OK, 0, 19, "p7 s0 +3"},
};

class NumericConvertTest : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumericConvertTest, Converts) {
  const NumCase &c = GetParam();
  const int64_t fixed = CTypeOctetSize(c.cType);
  // Takes the larger of the two sizes because fixed-size targets are written in full whatever
  // length is passed. With the row's 0 bytes alone, longToDoubleIgnoresBufferLength would write
  // its 8 bytes outside the buffer.
  Guarded out(static_cast<size_t>(c.bufferLength > fixed ? c.bufferLength : fixed), kFill);
  int64_t octet = NW;
  int32_t slot = c.slotBefore;
  // Floating sources must not reach this cast: turning NaN, an infinity or 2^64 into an int64_t is
  // undefined. Integer rows go through int64_t because casting a negative double straight to an
  // unsigned type is undefined too, while int64_t to unsigned keeps the low bits: -1.0 becomes -1,
  // then 0xFFFF for a short.
  const int64_t integer = c.source <= kLong ? static_cast<int64_t>(c.value) : 0;
  // A starting value that no row expects, so a source missing from the switch fails the first
  // check instead of passing as a success.
  SQLRETURN rc = SQL_INVALID_HANDLE;
  switch (c.source) {
    case kByte:
      // The narrowing keeps the low 8 bits, so -128 arrives as 0x80 and isSigned tells the
      // converter to read it as negative again.
      rc = ConvertBYTE(static_cast<uint8_t>(integer), c.isSigned,
                       convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot, c.scale,
                                    c.precision));
      break;
    case kShort:
      rc = ConvertSHORT(static_cast<uint16_t>(integer), c.isSigned,
                       convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot, c.scale,
                                    c.precision));
      break;
    case kLong:
      // 4294967295.0 becomes 0xFFFFFFFF here, the same bits a signed -1 would give; the flag alone
      // separates the two.
      rc = ConvertLONG(static_cast<uint32_t>(integer), c.isSigned,
                       convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot, c.scale,
                                    c.precision));
      break;
    case kFloat:
      // Rounds the row's value to the nearest float before the call. The expected texts and
      // widened values therefore belong to that float, not to the decimal written in the table.
      rc = ConvertFLOAT(static_cast<float>(c.value),
                        convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot, c.scale,
                                     c.precision));
      break;
    case kDouble:
      rc = ConvertDOUBLE(c.value, convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot,
                                                c.scale, c.precision));
      break;
  }
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(slot, c.slot);
  // Checked for failing rows too: it shows whether an error left the length alone or stored the
  // size that was needed.
  EXPECT_EQ(octet, c.octetLength);
  EXPECT_EQ(Render(out, c.cType), c.target);
  // Render looks no further than the buffer, so this is the check that catches a write outside it.
  EXPECT_TRUE(out.GuardsIntact());
}

// The lambda names each test after its row rather than its index, so a filter or a failure report
// keeps pointing at the same case when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Table, NumericConvertTest, ::testing::ValuesIn(kNumCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The support routines.
TEST(DoubleToNumeric, ErrorLeavesStructureUntouched) {
  SQL_NUMERIC_STRUCT n;
  // A nonzero pattern, so that a structure cleared before the error was noticed would fail as
  // surely as one partly filled in.
  memset(&n, 0x5A, sizeof n);
  int32_t slot = 0;
  // At scale 1 the stored integer would be 1e39, but 16 bytes hold less than 2^128, about 3.4e38.
  // The overflow has to be found before the first field is written.
  EXPECT_EQ(DoubleToNumeric(1e38, &n, 1, 0, &slot), SQL_ERROR);
  // The code is pinned as a number here, while the table compares by name, so renumbering the
  // errors breaks this line.
  EXPECT_EQ(slot, 58);
  for (size_t i = 0; i < sizeof n; i++) EXPECT_EQ(reinterpret_cast<unsigned char *>(&n)[i], 0x5A);
}

TEST(DoubleToNumericBytes, SplitsIntoBase256Digits) {
  unsigned char bytes[16];
  // Each power lands in a byte of its own, lowest byte first: 2^49 is 2 * 256^6, 2^60 is 16 *
  // 256^7 and 2^100 is 16 * 256^12, giving 0x02, 0x10 and 0x10 at indexes 6, 7 and 12. The sum
  // spans 52 bits, so a double holds it exactly.
  DoubleToNumericBytes(0x1p100 + 0x1p60 + 0x1p49, bytes);
  const unsigned char expected[16] = {0, 0, 0, 0, 0, 0, 0x02, 0x10, 0, 0, 0, 0, 0x10, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes, expected, 16), 0);
  // 258 is 1 * 256 + 2, hence the bytes 2 and 1. The array is reused on purpose: bytes 6, 7 and 12
  // still hold the previous digits, and the comparison passes only if the routine clears the
  // unused high bytes.
  DoubleToNumericBytes(258.75, bytes);  // the fraction is dropped
  // The initializer leaves the other fourteen elements zero, so the comparison covers all 16
  // bytes.
  const unsigned char small[16] = {2, 1};
  EXPECT_EQ(memcmp(bytes, small, 16), 0);
}

struct PowerCase {
  const char *name;
  double x;
  // The exponent may be negative, which means dividing: 10 to the power -2 is 1 / 100. Zero gives
  // 1.
  int32_t n;
  double expected;
};
void PrintTo(const PowerCase &c, std::ostream *os) { *os << c.name; }
const PowerCase kPowerCases[] = {
    {"zeroPower", 10.0, 0, 1.0},
    {"positive", 256.0, 2, 65536.0},
    {"negativeDivides", 10.0, -2, 0.01},
    {"negativeBase", -2.0, 3, -8.0},
};
class PowerOfTest : public ::testing::TestWithParam<PowerCase> {};
TEST_P(PowerOfTest, Value) {
  // Allows a few units in the last place, because 0.01 has no exact binary form and its last bit
  // depends on how the division is carried out.
  EXPECT_DOUBLE_EQ(PowerOf(GetParam().x, GetParam().n), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, PowerOfTest, ::testing::ValuesIn(kPowerCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FormatCase {
  const char *name;
  double value;
  // Significant digits, not decimals. Values outside 1 to 17 are clamped: 40 gives the same text
  // as 17, and 0 acts as 1.
  int32_t digits;
  const char *text;
};
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }
const FormatCase kFormatCases[] = {
    {"tenth17", 0.1, 17, "0.10000000000000001"},
    {"tenthAsFloat8", static_cast<double>(0.1f), 8, "0.1"},
    {"wholeHasNoPoint", 100.0, 17, "100"},
    {"exponentForm", 1e21, 17, "1e+21"},
    {"smallExponent", 1.5e-7, 17, "1.4999999999999999e-07"},
    {"minusZero", -0.0, 17, "-0"},
    {"longestText", -2.2250738585072014e-308, 17, "-2.2250738585072014e-308"},
    {"digitsClampedTo17", 0.1, 40, "0.10000000000000001"},
    {"digitsClampedTo1", 0.25, 0, "0.2"},
};
class FormatDoubleTest : public ::testing::TestWithParam<FormatCase> {};
TEST_P(FormatDoubleTest, PrintsLikeGeneralFormatInCLocale) {
  // The constant has to cover the longest row, 24 characters, plus the terminator.
  char buffer[CONV_DOUBLE_TEXT_SIZE];
  const int32_t length = FormatDouble(buffer, GetParam().value, GetParam().digits);
  EXPECT_STREQ(buffer, GetParam().text);
  // The result counts characters without the terminator, so callers can use it directly as a
  // length.
  EXPECT_EQ(length, static_cast<int32_t>(strlen(GetParam().text)));
}
INSTANTIATE_TEST_SUITE_P(Table, FormatDoubleTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StripTrailingDot, RemovesOneEndingPoint) {
  // An array and not a pointer to a literal, since the routine shortens the text in place and
  // returns the new length.
  char a[] = "12.";
  EXPECT_EQ(StripTrailingDot(a), 2);
  EXPECT_STREQ(a, "12");
  char b[] = "1.5";
  EXPECT_EQ(StripTrailingDot(b), 3);
  EXPECT_STREQ(b, "1.5");
  char c[] = "..";
  // One point goes and no more: ".." becomes "." with length 1.
  EXPECT_EQ(StripTrailingDot(c), 1);
  EXPECT_STREQ(c, ".");
  char d[] = "";
  // With an empty string there is no last character to look at, so the routine must test the
  // length before it reads one.
  EXPECT_EQ(StripTrailingDot(d), 0);
}

// ---------------------------------------------------------------------------
// Trace lines: exact texts, written only while the trace is on.
class ConvertTraceTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture, trace_ included, before it calls SetUp, so the trace should
  // already be on here. If it is not, the assertion stops the test before it compares lines that
  // could not have been written.
  void SetUp() override { ASSERT_TRUE(TRC_On()); }
  // The lines written between the header and the footer.
  std::string Body() { return LinesStartingWith(trace_.Finish(), {"Convert", "DoubleToNumeric"}); }
  // Lives as long as one test, so each starts with a trace of its own. Body finishes it to get at
  // the text, which is why the tests convert first and ask for the lines last.
  TraceFile trace_;
};

// The value is the shortest text; the trace shows 17 digits.
TEST_F(ConvertTraceTest, DoubleToTextTracesValueWith17Digits) {
  char text[32];
  int64_t octet = 0;
  int32_t slot = 0;
  ASSERT_EQ(ConvertDOUBLE(0.1, convtest::To(SQL_C_CHAR, text, sizeof text, &octet, &slot)),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "0.1");
  // The target and the trace format the same value separately: "0.1" is enough to read the double
  // back, while the trace spells out 17 digits. A change to one format must not alter the other.
  EXPECT_EQ(Body(), "ConvertDOUBLE: value (0.10000000000000001) to SQL_C_CHAR\n");
}

TEST_F(ConvertTraceTest, EachConverterWritesItsLine) {
  // Large enough for the biggest result below, the 19 bytes of the numeric structure. The calls
  // overwrite one another here, and neither the target nor the return codes are checked, just the
  // trace.
  unsigned char target[32];
  int64_t octet = 0;
  int32_t slot = 0;
  (void)ConvertBYTE(7, false, convtest::To(SQL_C_CHAR, target, 10, &octet, &slot, 0, 0));
  (void)ConvertSHORT(0xFFFF, true, convtest::To(SQL_C_USHORT, target, 2, &octet, &slot, 0, 0));
  (void)ConvertSHORT(0xFFFF, false, convtest::To(SQL_C_DATE, target, 2, &octet, &slot, 0, 0));
  (void)ConvertLONG(5, true, convtest::To(SQL_C_CHAR, target, 10, &octet, &slot, 0, 0));
  (void)ConvertFLOAT(0.1f, convtest::To(SQL_C_INTERVAL_DAY, target, 10, &octet, &slot, 0, 0));
  (void)ConvertDOUBLE(0.125, convtest::To(SQL_C_NUMERIC, target, 19, &octet, &slot, 2, 0));
  // The lines come in call order, and the date and interval conversions leave theirs although
  // those types are refused. ConvertBYTE shows the buffer length 10, not the value 7. 0xFFFF reads
  // -1 or 65535 depending on the signed flag. No line is expected for the ConvertLONG call, so
  // giving it one under these prefixes would fail this comparison. DoubleToNumeric comes last
  // because ConvertDOUBLE calls it after writing its own line.
  EXPECT_EQ(Body(),
            "ConvertBYTE: retBufferLength(10) to SQL_C_CHAR\n"
            "ConvertSHORT: value(-1) to SQL_C_USHORT\n"
            "ConvertSHORT: value(65535) to SQL_C_DATE\n"
            "ConvertFLOAT: value (0.1) to (unknown type)\n"
            "ConvertDOUBLE: value (0.125) to SQL_C_NUMERIC\n"
            "DoubleToNumeric: 1.250000e-01\n");
}

TEST(ConvertTraceOff, WritesNothing) {
  // There is no fixture here to switch the trace on. The assertion also guards against an earlier
  // test in the same process that left it on.
  ASSERT_FALSE(TRC_On());
  char text[32];
  int64_t octet = 0;
  int32_t slot = 0;
  // Repeats the conversion from the first trace test, so the result is shown to be the same
  // whether or not the trace is on.
  EXPECT_EQ(ConvertDOUBLE(0.1, convtest::To(SQL_C_CHAR, text, sizeof text, &octet, &slot)),
            SQL_SUCCESS);
  EXPECT_STREQ(text, "0.1");
}

}  // namespace
