// Binary, date, time and timestamp sources into every C type they can
// become: hexadecimal text with its cuts and piece lengths, structures with
// their zeroed parts, structure bytes, fixed text formats and the trace lines.
#include "odbc/conv/conv_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "odbc/conv/conv_ctype.h"
#include "odbc/core/trace.h"
#include "tests/unit/trace_file.h"
#include "tests/unit/getcol_testing.h"

namespace {

using getcoltest::Guarded;
using getcoltest::Render;

// Handed to Guarded as the fill of the target. No expected output below contains the byte a5, so a
// byte that still holds it was left alone by the converter; the tables show such bytes as '~'.
constexpr unsigned char kFill = 0xA5;
constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;
// Stored in the octet length before each call. It is neither a possible length nor SQL_NO_TOTAL,
// so finding it afterwards shows that the conversion was refused without writing a length, as the
// rows for restricted types and overflowing dates expect.
constexpr int64_t NW = -999;  // octet length not written

// ---------------------------------------------------------------------------
// Binary values.
struct BinaryCase {
  const char *name;
  std::vector<unsigned char> bytes;
  // Source length of the entire value when bytes is just a piece of it, or SQL_NO_TOTAL when that
  // length is not known.
  int64_t total;  // 0: the length
  int32_t cType;
  // Counted in bytes for wide text too: 8 bytes hold three characters and the NUL.
  int64_t bufferLength;
  // Content of the error slot before the call. ERR_TRUNCATED plays an earlier cut, after which a
  // text copy that fits completely still answers INFO.
  int32_t slotBefore;
  SQLRETURN rc;
  int32_t slot;
  // Length in bytes of the whole converted value without its NUL, not of the part that fitted. A
  // one-byte piece of a five-byte value reports 10 hex digits, and a piece of a three-byte value
  // reports 12 bytes of wide hex.
  int64_t octetLength;
  const char *target;
  // Source bytes used, not digits written: "0A" counts as 1. Refused conversions and targets
  // without room for one whole byte expect 0.
  int64_t consumed;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row name in failures
// instead of a raw dump of the structure.
void PrintTo(const BinaryCase &c, std::ostream *os) { *os << c.name; }

// Hex text grows by whole source bytes. With a buffer of 4 the NUL leaves room for 3 digits, but
// half a byte is never shown, so 0A, the NUL and one untouched byte are expected. Wide text needs
// 4 bytes per source byte plus 2 for the NUL, so 8 bytes also stop after one. Binary targets get
// no NUL and may be filled to the end. A fitting piece counts as truncated when a longer total is
// known, but not under SQL_NO_TOTAL. A lone '~' stands for a target left wholly untouched,
// whatever its size.
const BinaryCase kBinaryCases[] = {
    {"hexWhole", {0x0A, 0xFF}, 0, SQL_C_CHAR, 5, 0, OK, 0, 4, "0AFF\\0", 2},
    {"hexCutToOneByte", {0x0A, 0xFF}, 0, SQL_C_CHAR, 4, 0, INFO, ERR_TRUNCATED, 4, "0A\\0~", 1},
    {"hexBufferOneShowsNothing", {0x0A, 0xFF}, 0, SQL_C_CHAR, 1, 0, INFO, ERR_TRUNCATED, 4, "\\0", 0},
    {"hexBufferZero", {0x0A, 0xFF}, 0, SQL_C_CHAR, 0, 0, INFO, ERR_TRUNCATED, 4, "~", 0},
    {"hexEmptyValue", {}, 0, SQL_C_CHAR, 2, 0, OK, 0, 0, "\\0~", 0},
    {"hexPieceOfLonger", {0x01}, 5, SQL_C_CHAR, 8, 0, INFO, ERR_TRUNCATED, 10, "01\\0~~~~~", 1},
    {"hexPieceWithoutTotal", {0x01}, SQL_NO_TOTAL, SQL_C_CHAR, 8, 0, OK, 0, SQL_NO_TOTAL, "01\\0~~~~~", 1},
    {"hexAfterTruncationAnswersInfo", {0x01}, 0, SQL_C_CHAR, 3, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 2, "01\\0", 1},
    {"wideHexCutToOneByte", {0x0A, 0xFF}, 0, SQL_C_WCHAR, 8, 0, INFO, ERR_TRUNCATED, 8, "0A\\0~", 1},
    {"wideHexWhole", {0x0A, 0xFF}, 0, SQL_C_WCHAR, 10, 0, OK, 0, 8, "0AFF\\0", 2},
    {"wideHexBufferOneShowsNothing", {0x0A}, 0, SQL_C_WCHAR, 1, 0, INFO, ERR_TRUNCATED, 4, "~", 0},
    {"wideHexBufferTwoOnlyNul", {0x0A}, 0, SQL_C_WCHAR, 3, 0, INFO, ERR_TRUNCATED, 4, "\\0~", 0},
    {"wideHexPieceWithoutTotal", {0xAB}, SQL_NO_TOTAL, SQL_C_WCHAR, 6, 0, OK, 0, SQL_NO_TOTAL, "AB\\0", 1},
    {"wideHexPieceOfLonger", {0xAB}, 3, SQL_C_WCHAR, 6, 0, INFO, ERR_TRUNCATED, 12, "AB\\0", 1},
    {"bytesWhole", {1, 2, 3}, 0, SQL_C_BINARY, 4, 0, OK, 0, 3, "01 02 03 ~~", 3},
    {"bytesCut", {1, 2, 3}, 0, SQL_C_BINARY, 2, 0, INFO, ERR_TRUNCATED, 3, "01 02", 2},
    {"bytesBufferZero", {1, 2, 3}, 0, SQL_C_BINARY, 0, 0, INFO, ERR_TRUNCATED, 3, "~", 0},
    {"bytesPieceOfLonger", {1, 2}, 9, SQL_C_BINARY, 4, 0, INFO, ERR_TRUNCATED, 9, "01 02 ~~ ~~", 2},
    {"toLongRestricted", {1, 2}, 0, SQL_C_LONG, 4, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
    {"toNumericRestricted", {1, 2}, 0, SQL_C_NUMERIC, 19, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
    {"toDateRestricted", {1, 2}, 0, SQL_C_TYPE_DATE, 6, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
    {"toGuidRestricted", {1, 2}, 0, SQL_C_GUID, 16, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
    {"toDoubleRestricted", {1, 2}, 0, SQL_C_DOUBLE, 8, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~", 0},
};

class BinaryConvertTest : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryConvertTest, Converts) {
  const BinaryCase &c = GetParam();
  const int64_t fixed = CTypeOctetSize(c.cType);
  // Text and binary types have the fixed size 0, so their target is exactly bufferLength bytes and
  // one byte too many lands in the guards. Other types get at least the size of their structure.
  Guarded out(static_cast<size_t>(c.bufferLength > fixed ? c.bufferLength : fixed), kFill);
  // The copy for the empty row has length 0 and its data() may be null, so ConvertBINARY has to
  // accept a null source that holds no bytes.
  const std::vector<unsigned char> source = c.bytes;  // exactly sized
  const int64_t length = static_cast<int64_t>(source.size());
  int64_t octet = NW;
  int32_t slot = c.slotBefore;
  // No row expects -1, so the check below also proves that ConvertBINARY sets consumed when it
  // refuses a type.
  int64_t consumed = -1;
  // A total of 0 in the row becomes the source length, meaning that the bytes are the complete
  // value.
  const SQLRETURN rc = ConvertBINARY(source.data(), length, c.total != 0 ? c.total : length,
                                     convtest::To(c.cType, out.data(), c.bufferLength, &octet,
                                                  &slot),
                                     &consumed);
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(slot, c.slot);
  EXPECT_EQ(octet, c.octetLength);
  EXPECT_EQ(Render(out, c.cType), c.target);
  EXPECT_EQ(consumed, c.consumed);
  EXPECT_TRUE(out.GuardsIntact());
}

// The row name becomes the last part of the test name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BinaryConvertTest, ::testing::ValuesIn(kBinaryCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Dates, times and timestamps.
enum Kind { kDate, kTime, kTimestamp };

struct DateTimeCase {
  const char *name;
  // Selects the converter in the switch of the test, and with it the fields of value that are
  // read.
  Kind kind;
  TIMESTAMP_STRUCT value;  // a date reads the date fields, a time the time fields
  // Fraction digits wanted in text. 0 drops the fraction without a warning, and 3 turns 5000000
  // nanoseconds into .005. It acts as a minimum: 3 with 123456789 still shows nine digits, while
  // 12 stops at nine.
  uint16_t decimalDigits;  // timestamps
  int32_t cType;
  int64_t bufferLength;
  int32_t slotBefore;
  SQLRETURN rc;
  int32_t slot;
  // Set even when text is refused for lack of room: dateTextTooSmall writes no character but
  // reports the 10 bytes needed. NW is expected where the value has no form in the C type.
  int64_t octetLength;
  const char *target;
};
void PrintTo(const DateTimeCase &c, std::ostream *os) { *os << c.name; }

// Its time is zero, so it doubles as the midnight timestamp that becomes a date without loss.
constexpr TIMESTAMP_STRUCT kLeapDay{2024, 2, 29, 0, 0, 0, 0};
constexpr TIMESTAMP_STRUCT kTenTwenty{0, 0, 0, 10, 20, 30, 0};
// The fraction 123456789 is 0x075BCD15, which appears in little-endian order as the last four
// bytes, 15 cd 5b 07, of stampBytes.
constexpr TIMESTAMP_STRUCT kStamp{2024, 2, 29, 10, 20, 30, 123456789};
// Years before year 1 as java.time numbers them: year 0 is 1 BC.
constexpr TIMESTAMP_STRUCT kCaesar{-43, 3, 15, 0, 0, 0, 0};            // 0044-03-15 BC
// The year shown before BC is 1 minus the stored year, here 1 - 0 = 1.
constexpr TIMESTAMP_STRUCT kOneBc{0, 12, 31, 23, 59, 59, 0};           // 0001-12-31 BC
// 1 - (-2010) gives the 2011 of the expected text.
constexpr TIMESTAMP_STRUCT kStampBc{-2010, 2, 15, 15, 49, 18, 0};      // 2011-02-15 15:49:18 BC
// Month 100 has bit 15 clear, so it is an ordinary month out of range and not the wide-year form.
// Text caps the two-digit fields at 99, which keeps their width, and the year becomes 1 - (-32768)
// = 32769 BC.
constexpr TIMESTAMP_STRUCT kOverflowing{-32768, 100, 65535, 200, 100, 99, 0};
// Years beyond the 16-bit field in a cell's wide-year form (util/rowbuf.h):
// the low 16 bits in year, bit 15 and the count of 65536 years in month.
constexpr TIMESTAMP_STRUCT kFarStamp{32132, 0x8000 | 4 << 4 | 12, 31, 23, 59, 59, 999999000};  // 294276-12-31
// The year field is added as a signed number: 90 * 65536 - 23343 = 5874897. Read as the unsigned
// 42193 it would give 5940433. Bits 4 to 14 of month hold the count and the low four bits the
// month itself.
constexpr TIMESTAMP_STRUCT kFarDate{-23343, 0x8000 | 90 << 4 | 12, 31, 0, 0, 0, 0};            // 5874897-12-31
// 0x7FF is -1 in the 11-bit count, so the year is -65536 + 25536 = -40000, shown as 40001 BC.
constexpr TIMESTAMP_STRUCT kFarBc{25536, 0x8000 | 0x7FF << 4 | 1, 2, 0, 0, 0, 0};              // 40001-01-02 BC
// Five digits that still fit the 16-bit field, so bit 15 of month stays clear and, unlike the far
// years, the value keeps its structure form.
constexpr TIMESTAMP_STRUCT kFiveDigits{12345, 1, 2, 3, 4, 5, 0};                                // 12345-01-02

TIMESTAMP_STRUCT WithFraction(uint32_t fraction) {
  TIMESTAMP_STRUCT t = kStamp;
  t.fraction = fraction;
  return t;
}

// The leap day at hour:minute:second and fraction.
TIMESTAMP_STRUCT WithTime(SQLUSMALLINT hour, SQLUSMALLINT minute, SQLUSMALLINT second, SQLUINTEGER fraction) {
  // Starting from midnight lets a row set one time field alone, to show that a single second or
  // nanosecond is enough for the warning on the way to a date.
  TIMESTAMP_STRUCT t = kLeapDay;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.fraction = fraction;
  return t;
}

// Date and time text is written whole or refused: a buffer of 10 for the 11 bytes of a date gives
// ERR. Timestamp text is cut instead and answers INFO. A buffer of 0 answers INFO for dates as
// well. Structures differ from text in the slot rule: dateStructureAfterTruncation returns OK
// although the slot still holds ERR_TRUNCATED. When a timestamp loses its time after an earlier
// cut, the answer is INFO but the slot keeps the cut.
const DateTimeCase kDateTimeCases[] = {
    // Dates.
    {"dateText", kDate, kLeapDay, 0, SQL_C_CHAR, 11, 0, OK, 0, 10, "2024-02-29\\0"},
    {"dateTextTooSmall", kDate, kLeapDay, 0, SQL_C_CHAR, 10, 0, ERR, ERR_OUT_OF_RANGE, 10, "~"},
    {"dateTextBufferZero", kDate, kLeapDay, 0, SQL_C_CHAR, 0, 0, INFO, ERR_TRUNCATED, 10, "~"},
    {"dateWideText", kDate, kLeapDay, 0, SQL_C_WCHAR, 22, 0, OK, 0, 20, "2024-02-29\\0"},
    {"dateWideTextTooSmall", kDate, kLeapDay, 0, SQL_C_WCHAR, 21, 0, ERR, ERR_OUT_OF_RANGE, 20, "~"},
    // A date before year 1 keeps its era as text and has no structure form.
    {"dateBeforeChristText", kDate, kCaesar, 0, SQL_C_CHAR, 14, 0, OK, 0, 13, "0044-03-15 BC\\0"},
    {"dateYearZeroIsOneBc", kDate, kOneBc, 0, SQL_C_CHAR, 14, 0, OK, 0, 13, "0001-12-31 BC\\0"},
    {"dateBeforeChristWideText", kDate, kCaesar, 0, SQL_C_WCHAR, 28, 0, OK, 0, 26, "0044-03-15 BC\\0"},
    {"dateBeforeChristTextTooSmall", kDate, kCaesar, 0, SQL_C_CHAR, 11, 0, ERR, ERR_OUT_OF_RANGE, 13, "~"},
    {"dateBeforeChristStructure", kDate, kCaesar, 0, SQL_C_TYPE_DATE, 6, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"dateBeforeChristToTimestamp", kDate, kCaesar, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"dateBeforeChristBytes", kDate, kCaesar, 0, SQL_C_BINARY, 6, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"dateFieldsCapped", kDate, kOverflowing, 0, SQL_C_CHAR, 15, 0, OK, 0, 14, "32769-99-99 BC\\0"},
    // A year beyond four digits is written in full; beyond the 16-bit field
    // it has no structure form, nor bytes.
    {"dateFiveDigitYearText", kDate, kFiveDigits, 0, SQL_C_CHAR, 12, 0, OK, 0, 11, "12345-01-02\\0"},
    {"dateFiveDigitYearStructure", kDate, kFiveDigits, 0, SQL_C_TYPE_DATE, 6, 0, OK, 0, 6, "12345-01-02"},
    {"dateWideYearText", kDate, kFarStamp, 0, SQL_C_CHAR, 13, 0, OK, 0, 12, "294276-12-31\\0"},
    {"dateWideYearWideText", kDate, kFarDate, 0, SQL_C_WCHAR, 28, 0, OK, 0, 26, "5874897-12-31\\0"},
    {"dateWideYearBeforeChristText", kDate, kFarBc, 0, SQL_C_CHAR, 15, 0, OK, 0, 14, "40001-01-02 BC\\0"},
    {"dateWideYearTextTooSmall", kDate, kFarStamp, 0, SQL_C_CHAR, 12, 0, ERR, ERR_OUT_OF_RANGE, 12, "~"},
    {"dateWideYearStructure", kDate, kFarStamp, 0, SQL_C_TYPE_DATE, 6, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"dateWideYearToTimestamp", kDate, kFarStamp, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"dateWideYearBytes", kDate, kFarStamp, 0, SQL_C_BINARY, 6, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"dateStructure", kDate, kLeapDay, 0, SQL_C_DATE, 0, 0, OK, 0, 6, "2024-02-29"},
    {"dateTypeStructure", kDate, kLeapDay, 0, SQL_C_TYPE_DATE, 6, 0, OK, 0, 6, "2024-02-29"},
    {"dateStructureAfterTruncation", kDate, kLeapDay, 0, SQL_C_TYPE_DATE, 6, ERR_TRUNCATED, OK, ERR_TRUNCATED, 6, "2024-02-29"},
    {"dateToTimestampZeroTime", kDate, kLeapDay, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, OK, 0, 16, "2024-02-29 00:00:00 f0"},
    {"dateBytes", kDate, kLeapDay, 0, SQL_C_BINARY, 8, 0, OK, 0, 6, "e8 07 02 00 1d 00 ~~ ~~"},
    {"dateBytesCut", kDate, kLeapDay, 0, SQL_C_BINARY, 4, 0, INFO, ERR_TRUNCATED, 6, "e8 07 02 00"},
    {"dateToTimeRestricted", kDate, kLeapDay, 0, SQL_C_TIME, 6, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    {"dateToLongRestricted", kDate, kLeapDay, 0, SQL_C_LONG, 4, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Times.
    {"timeText", kTime, kTenTwenty, 0, SQL_C_CHAR, 9, 0, OK, 0, 8, "10:20:30\\0"},
    {"timeTextTooSmall", kTime, kTenTwenty, 0, SQL_C_CHAR, 8, 0, ERR, ERR_OUT_OF_RANGE, 8, "~"},
    {"timeWideText", kTime, kTenTwenty, 0, SQL_C_WCHAR, 18, 0, OK, 0, 16, "10:20:30\\0"},
    {"timeFieldsCapped", kTime, kOverflowing, 0, SQL_C_CHAR, 9, 0, OK, 0, 8, "99:99:99\\0"},
    {"timeStructure", kTime, kTenTwenty, 0, SQL_C_TYPE_TIME, 6, 0, OK, 0, 6, "10:20:30"},
    {"timeToTimestampZeroDate", kTime, kTenTwenty, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, OK, 0, 16, "0000-00-00 10:20:30 f0"},
    {"timeBytes", kTime, kTenTwenty, 0, SQL_C_BINARY, 6, 0, OK, 0, 6, "0a 00 14 00 1e 00"},
    {"timeToDateRestricted", kTime, kTenTwenty, 0, SQL_C_DATE, 6, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
    // Timestamps.
    {"stampThreeDigits", kTimestamp, WithFraction(5000000), 3, SQL_C_CHAR, 32, 0, OK, 0, 23, "2024-02-29 10:20:30.005\\0~~~~~~~~"},
    {"stampTrailingZeroKept", kTimestamp, WithFraction(120000000), 3, SQL_C_CHAR, 24, 0, OK, 0, 23, "2024-02-29 10:20:30.120\\0"},
    {"stampNineDigits", kTimestamp, kStamp, 3, SQL_C_CHAR, 30, 0, OK, 0, 29, "2024-02-29 10:20:30.123456789\\0"},
    {"stampNoDigits", kTimestamp, kStamp, 0, SQL_C_CHAR, 20, 0, OK, 0, 19, "2024-02-29 10:20:30\\0"},
    {"stampOneDigitZero", kTimestamp, WithFraction(0), 1, SQL_C_CHAR, 22, 0, OK, 0, 21, "2024-02-29 10:20:30.0\\0"},
    {"stampDigitsAboveNine", kTimestamp, WithFraction(500000000), 12, SQL_C_CHAR, 30, 0, OK, 0, 29, "2024-02-29 10:20:30.500000000\\0"},
    {"stampFractionCapped", kTimestamp, WithFraction(4000000000u), 9, SQL_C_CHAR, 30, 0, OK, 0, 29, "2024-02-29 10:20:30.999999999\\0"},
    {"stampTextCut", kTimestamp, kStamp, 0, SQL_C_CHAR, 11, 0, INFO, ERR_TRUNCATED, 19, "2024-02-29\\0"},
    {"stampWideText", kTimestamp, WithFraction(5000000), 3, SQL_C_WCHAR, 48, 0, OK, 0, 46, "2024-02-29 10:20:30.005\\0"},
    {"stampWideTextCut", kTimestamp, kStamp, 0, SQL_C_WCHAR, 10, 0, INFO, ERR_TRUNCATED, 38, "2024\\0"},
    // Into a date a time part that is not midnight, into a time a fraction
    // that is not 0, is dropped with 01S07.
    {"stampToDate", kTimestamp, kStamp, 0, SQL_C_TYPE_DATE, 6, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "2024-02-29"},
    {"stampMidnightToDate", kTimestamp, kLeapDay, 0, SQL_C_TYPE_DATE, 6, 0, OK, 0, 6, "2024-02-29"},
    {"stampOnlyFractionToDate", kTimestamp, WithTime(0, 0, 0, 1), 0, SQL_C_DATE, 6, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "2024-02-29"},
    {"stampOnlySecondToDate", kTimestamp, WithTime(0, 0, 1, 0), 0, SQL_C_TYPE_DATE, 6, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "2024-02-29"},
    {"stampToDateAfterTextCut", kTimestamp, kStamp, 0, SQL_C_TYPE_DATE, 6, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 6, "2024-02-29"},
    {"stampToTimeDropsFraction", kTimestamp, kStamp, 0, SQL_C_TIME, 6, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "10:20:30"},
    {"stampWholeSecondToTime", kTimestamp, WithFraction(0), 0, SQL_C_TYPE_TIME, 6, 0, OK, 0, 6, "10:20:30"},
    {"stampStructure", kTimestamp, kStamp, 0, SQL_C_TIMESTAMP, 0, 0, OK, 0, 16, "2024-02-29 10:20:30 f123456789"},
    {"stampBytes", kTimestamp, kStamp, 0, SQL_C_BINARY, 16, 0, OK, 0, 16, "e8 07 02 00 1d 00 0a 00 14 00 1e 00 15 cd 5b 07"},
    {"stampBytesCut", kTimestamp, kStamp, 0, SQL_C_BINARY, 8, 0, INFO, ERR_TRUNCATED, 16, "e8 07 02 00 1d 00 0a 00"},
    {"stampBeforeChristText", kTimestamp, kStampBc, 6, SQL_C_CHAR, 40, 0, OK, 0, 29, "2011-02-15 15:49:18.000000 BC\\0~~~~~~~~~~"},
    {"stampBeforeChristNoDigits", kTimestamp, kStampBc, 0, SQL_C_CHAR, 23, 0, OK, 0, 22, "2011-02-15 15:49:18 BC\\0"},
    {"stampBeforeChristWideText", kTimestamp, kStampBc, 0, SQL_C_WCHAR, 46, 0, OK, 0, 44, "2011-02-15 15:49:18 BC\\0"},
    {"stampBeforeChristStructure", kTimestamp, kStampBc, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"stampBeforeChristToDate", kTimestamp, kStampBc, 0, SQL_C_TYPE_DATE, 6, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"stampBeforeChristBytes", kTimestamp, kStampBc, 0, SQL_C_BINARY, 16, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"stampBeforeChristToTimeKeepsTime", kTimestamp, kStampBc, 0, SQL_C_TYPE_TIME, 6, 0, OK, 0, 6, "15:49:18"},
    {"stampWideYearText", kTimestamp, kFarStamp, 6, SQL_C_CHAR, 40, 0, OK, 0, 28, "294276-12-31 23:59:59.999999\\0~~~~~~~~~~~"},
    {"stampWideYearStructure", kTimestamp, kFarStamp, 0, SQL_C_TYPE_TIMESTAMP, 16, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"stampWideYearToDate", kTimestamp, kFarStamp, 0, SQL_C_TYPE_DATE, 6, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"stampWideYearToTime", kTimestamp, kFarStamp, 0, SQL_C_TYPE_TIME, 6, 0, INFO, ERR_FRACTION_TRUNCATED, 6, "23:59:59"},
    {"stampWideYearBytes", kTimestamp, kFarStamp, 0, SQL_C_BINARY, 16, 0, ERR, ERR_DATE_OVERFLOW, NW, "~"},
    {"stampToGuidRestricted", kTimestamp, kStamp, 0, SQL_C_GUID, 16, 0, ERR, ERR_RESTRICTED_TYPE, NW, "~"},
};

class DateTimeConvertTest : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(DateTimeConvertTest, Converts) {
  const DateTimeCase &c = GetParam();
  const int64_t fixed = CTypeOctetSize(c.cType);
  // Structures are written in full whatever bufferLength says: dateStructure passes 0 and still
  // receives 6 bytes, stampStructure 16. A target sized by bufferLength alone would send those
  // writes into the guards.
  Guarded out(static_cast<size_t>(c.bufferLength > fixed ? c.bufferLength : fixed), kFill);
  int64_t octet = NW;
  int32_t slot = c.slotBefore;
  // No row expects this code, so a kind that the switch does not handle fails at the first check.
  SQLRETURN rc = SQL_INVALID_HANDLE;
  switch (c.kind) {
    case kDate:
      // Year and month are passed on unchanged, so a wide-year value reaches ConvertDATE with its
      // marker bit and count intact.
      rc = ConvertDATE(DATE_STRUCT{c.value.year, c.value.month, c.value.day},
                       convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot));
      break;
    case kTime:
      rc = ConvertTIME(TIME_STRUCT{c.value.hour, c.value.minute, c.value.second},
                       convtest::To(c.cType, out.data(), c.bufferLength, &octet, &slot));
      break;
    case kTimestamp:
      rc = ConvertTIMESTAMP(c.value, convtest::To(c.cType, out.data(), c.bufferLength, &octet,
                                                     &slot, 0, 0, c.decimalDigits));
      break;
  }
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(slot, c.slot);
  EXPECT_EQ(octet, c.octetLength);
  // Render needs the C type because the same bytes may have to be shown as characters, as
  // structure fields or as hex pairs.
  EXPECT_EQ(Render(out, c.cType), c.target);
  EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, DateTimeConvertTest, ::testing::ValuesIn(kDateTimeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Trace lines.
class BinaryTraceTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so a trace that does not
  // start is reported here and not as missing lines.
  void SetUp() override { ASSERT_TRUE(TRC_On()); }
  // The lines written between the header and the footer.
  std::string Body() { return LinesStartingWith(trace_.Finish(), {"Convert"}); }
  // As a member it is constructed before SetUp switches tracing on.
  TraceFile trace_;
};

// Return codes are ignored because the trace alone is under test. ConvertTIME to SQL_C_LONG
// belongs here on purpose: the line is expected even for a type that a time cannot become.
TEST_F(BinaryTraceTest, EachConverterWritesItsLine) {
  unsigned char target[40];
  int64_t octet = 0;
  int32_t slot = 0;
  const unsigned char bytes[] = {1};
  (void)ConvertBINARY(bytes, 1, 1, convtest::To(SQL_C_CHAR, target, 40, &octet, &slot));
  (void)ConvertDATE(DATE_STRUCT{2024, 1, 2},
                    convtest::To(SQL_C_TYPE_DATE, target, 6, &octet, &slot));
  (void)ConvertTIME(TIME_STRUCT{1, 2, 3}, convtest::To(SQL_C_LONG, target, 4, &octet, &slot));
  (void)ConvertTIMESTAMP(kStamp, convtest::To(SQL_C_CHAR, target, 40, &octet, &slot, 0, 0, 3));
  (void)ConvertTIMESTAMP(kStamp, convtest::To(SQL_C_WCHAR, target, 40, &octet, &slot, 0, 0, 0));
  (void)ConvertTIMESTAMP(kStamp, convtest::To(SQL_C_DATE, target, 6, &octet, &slot, 0, 0, 0));
  // The precision shown is the buffer length and the scale the decimal digits. A timestamp going
  // to text adds a second line with the format string itself, percent signs included, not the
  // formatted value; it ends in .%s with scale 3 and without it for scale 0. The conversion to
  // SQL_C_DATE has no such line.
  EXPECT_EQ(Body(),
            "ConvertBINARY: retBufferLength(40) to SQL_C_CHAR\n"
            "ConvertDATE: retBufferLength(6) to SQL_C_TYPE_DATE\n"
            "ConvertTIME: retBufferLength(4) to SQL_C_LONG\n"
            "ConvertTIMESTAMP: precision,scale (40,3) to SQL_C_CHAR\n"
            "ConvertTIMESTAMP temBuf string = %04d-%02u-%02u %02u:%02u:%02u.%s\n"
            "ConvertTIMESTAMP: precision,scale (40,0) to SQL_C_WCHAR\n"
            "ConvertTIMESTAMP temBuf string = %04d-%02u-%02u %02u:%02u:%02u\n"
            "ConvertTIMESTAMP: precision,scale (6,0) to SQL_C_DATE\n");
}

}  // namespace
