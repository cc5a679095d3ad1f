// Parameter value conversions: date, time and timestamp escapes into
// structures (narrow and wide, single cell and report only), numerics into
// doubles and exact text, GUIDs into text. Hexadecimal text into bytes is
// tested with the other codecs (codec_units_test.cpp).
#include "odbc/conv/conv_param.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/conv_testing.h"
#include "util/rowbuf.h"

namespace {

using convtest::Guarded;

// Room for the longest table text even if it were copied as it stands: 60 characters, which is 120
// bytes as UTF-16.
constexpr size_t kCellSize = 160;

// "+dirty" when a byte of the cell at or after from was written.
std::string DirtyAfter(const Guarded &cell, size_t from) {
  // Detection is by value: a stray byte that equals the fill goes unnoticed. With from at 6 for a
  // date, bytes 6 to 159 of the cell are compared.
  for (size_t i = from; i < cell.size(); i++)
    if (cell.bytes()[i] != cell.fill()) return "+dirty";
  return "";
}

// The cell as a short string: the structure a tag names, or the first
// copied bytes as narrow or wide text.
std::string RenderCell(const Guarded &cell, uint32_t tag, int64_t copied, bool wide) {
  char text[96];
  // The tag is the one the column holds after the call, so a conversion that sets the wrong tag is
  // read as the wrong structure and the text comparison fails as well.
  if (tag == BT_DATE) {
    DATE_STRUCT d;
    // Copied out rather than cast, so the read needs no particular alignment of the cell.
    memcpy(&d, cell.bytes(), sizeof d);
    snprintf(text, sizeof text, "date %d-%u-%u", d.year, d.month, d.day);
    // The suffix makes one string comparison check two things: the fields, and that nothing was
    // written behind the structure.
    return text + DirtyAfter(cell, sizeof d);
  }
  if (tag == BT_TIME) {
    TIME_STRUCT t;
    memcpy(&t, cell.bytes(), sizeof t);
    snprintf(text, sizeof text, "time %u:%u:%u", t.hour, t.minute, t.second);
    return text + DirtyAfter(cell, sizeof t);
  }
  if (tag == BT_TIMESTAMP) {
    TIMESTAMP_STRUCT s;
    memcpy(&s, cell.bytes(), sizeof s);
    // The fraction counts nanoseconds and is padded to nine digits, so half a second prints as
    // .500000000 and a value scaled wrongly cannot look right.
    snprintf(text, sizeof text, "ts %d-%u-%u %u:%u:%u.%09u", s.year, s.month, s.day, s.hour,
             s.minute, s.second, static_cast<unsigned>(s.fraction));
    return text + DirtyAfter(cell, sizeof s);
  }
  // An unconverted cell is rendered from a block of exactly the copied size, so the fill behind
  // the text stays out of the result and is judged by DirtyAfter alone. A count of 0 gives an
  // empty string.
  Guarded copy(static_cast<size_t>(copied));
  memcpy(copy.data(), cell.bytes(), static_cast<size_t>(copied));
  return (wide ? convtest::RenderWide(copy) : convtest::RenderNarrow(copy)) +
         DirtyAfter(cell, static_cast<size_t>(copied));
}

// A literal x hint table. tag and width are the column's after the call
// (BT_FIXCHAR / 64 when unchanged); the cell holds a structure or the copy.
struct DateTimeCase {
  const char *name;
  const char *text;  // ASCII
  // In characters. The wide test doubles it, because the wide function takes its length in bytes.
  int64_t length;    // -1: the whole text
  // With 0 the kind follows the escape itself: {d, {t or {ts. A date, time or timestamp hint
  // decides the target instead, whichever escape the text uses.
  int32_t hint;
  uint32_t tag;
  uint32_t width;
  const char *cell;
  // Offset and length of the escape's body in characters. The body starts at a fixed place, 4 for
  // {d and {t or 5 for {ts, and runs to the closing quote or the end of the text. In {d 1} that
  // leaves just the brace at offset 4, hence length 1. Some rows that are copied still report a
  // body, others report 0 and 0.
  int64_t bodyOffset;
  int64_t bodyLength;
};
// GoogleTest finds this overload by argument type and prints the case name on a failure instead of
// the raw bytes of the struct.
void PrintTo(const DateTimeCase &c, std::ostream *os) { *os << c.name; }

// Doubles as the mark of a row that is not converted: both tests derive their converts flag from
// it.
constexpr uint32_t kKeepTag = BT_FIXCHAR;
// Differs from the structure widths 6 and 16, so a width that was changed or left alone by mistake
// shows.
constexpr uint32_t kKeepWidth = 64;

// The minimum length belongs to the target, not to the escape: {ts '2024-1-1'} has 15 bytes and
// misses the 16 of a timestamp, while the 11 bytes of {ts '2024'} pass as a date, whose minimum is
// 6. Fields that the text lacks become 0. A length of 12 cuts {d '2024-02-29'} after the second
// dash, which gives day 0. A tenth fraction digit is dropped from the value but still counted in
// the body length of 30.
const DateTimeCase kDateTimeCases[] = {
    {"dateWithDashes", "{d '2024-02-29'}", -1, 0, BT_DATE, 6, "date 2024-2-29", 4, 10},
    {"dateWithSlashes", "{d '2024/02/29'}", -1, SQL_TYPE_DATE, BT_DATE, 6, "date 2024-2-29", 4, 10},
    {"timestampHalfSecond", "{ts '2024-02-29 10:20:30.5'}", -1, 0, BT_TIMESTAMP, 16, "ts 2024-2-29 10:20:30.500000000", 5, 21},
    {"timestampWithoutFraction", "{ts '2024-02-29 10:20:30'}", -1, SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, 16, "ts 2024-2-29 10:20:30.000000000", 5, 19},
    {"timestampFractionCutToNanoseconds", "{ts '2024-02-29 10:20:30.1234567891'}", -1, SQL_TIMESTAMP, BT_TIMESTAMP, 16, "ts 2024-2-29 10:20:30.123456789", 5, 30},
    {"time", "{t '10:20:30'}", -1, 0, BT_TIME, 6, "time 10:20:30", 4, 8},
    {"timeWithTimeHint", "{t '23:59:58'}", -1, SQL_TYPE_TIME, BT_TIME, 6, "time 23:59:58", 4, 8},
    {"functionEscapeCopied", "{fn NOW()}", -1, 0, kKeepTag, kKeepWidth, "{fn NOW()}", 0, 0},
    {"dateBelowSixBytesCopied", "{d 1}", -1, 0, kKeepTag, kKeepWidth, "{d 1}", 4, 1},
    {"timestampBelowSixteenBytesCopied", "{ts '2024-1-1'}", -1, 0, kKeepTag, kKeepWidth, "{ts '2024-1-1'}", 5, 8},
    {"dateWithTimestampHintHasZeroTime", "{d '2024-02-29'}", -1, SQL_TIMESTAMP, BT_TIMESTAMP, 16, "ts 2024-2-29 0:0:0.000000000", 4, 10},
    {"timestampWithDateHintKeepsDate", "{ts '2024-02-29 10:20:30.5'}", -1, SQL_DATE, BT_DATE, 6, "date 2024-2-29", 5, 21},
    {"timeWithDateHintHasNoFields", "{t '10:20:30'}", -1, SQL_TYPE_DATE, BT_DATE, 6, "date 0-0-0", 4, 8},
    {"missingFieldsAreZero", "{ts '2024'}", -1, SQL_TYPE_DATE, BT_DATE, 6, "date 2024-0-0", 5, 4},
    {"varcharHintCopies", "{d '2024-02-29'}", -1, SQL_VARCHAR, kKeepTag, kKeepWidth, "{d '2024-02-29'}", 4, 10},
    {"otherHintCopies", "{d '2024-02-29'}", -1, SQL_INTEGER, kKeepTag, kKeepWidth, "{d '2024-02-29'}", 0, 0},
    {"plainTextCopied", "2024-02-29", -1, SQL_TYPE_DATE, kKeepTag, kKeepWidth, "2024-02-29", 0, 0},
    {"longTextParsedFromHead", "{ts '2024-02-29 10:20:30.123456789'} /* a trailing remark */", -1, 0, BT_TIMESTAMP, 16, "ts 2024-2-29 10:20:30.123456789", 5, 29},
    {"lengthEndsTheText", "{d '2024-02-29'}", 12, 0, BT_DATE, 6, "date 2024-2-0", 4, 8},
    {"emptyText", "", 0, 0, kKeepTag, kKeepWidth, "", 0, 0},
};

// One table drives both the narrow and the wide test, so a new row has to hold for both encodings.
class DateTimeTest : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(DateTimeTest, NarrowText) {
  const DateTimeCase &c = GetParam();
  // The terminating NUL is left out, so the function under test has to rely on the length it is
  // given.
  const int64_t length = c.length >= 0 ? c.length : static_cast<int64_t>(strlen(c.text));
  // Exactly sized, so a read past length is a sanitizer report.
  std::unique_ptr<char[]> text(new char[static_cast<size_t>(length)]);
  memcpy(text.get(), c.text, static_cast<size_t>(length));
  const bool converts = c.tag != kKeepTag;

  // Filled with 99 so that a field the call fails to set is noticed, also where 0 is expected.
  DateTimeReport report{99, 99, 99, 99};
  // Report only: with no target and no column the call can deliver its findings through the report
  // alone.
  CharToDateTime(nullptr, text.get(), length, nullptr, c.hint, &report);
  // An unconverted text reports tag and width 0, unlike the column below, which keeps the values
  // it had.
  EXPECT_EQ(report.tag, converts ? c.tag : 0u);
  EXPECT_EQ(report.width, converts ? c.width : 0u);
  EXPECT_EQ(report.bodyOffset, c.bodyOffset);
  EXPECT_EQ(report.bodyLength, c.bodyLength);

  Guarded cell(kCellSize);
  // Starts as a 64 byte character column. A conversion replaces tag and width, a plain copy must
  // leave both as they are.
  ColumnBuffer column{BT_FIXCHAR, kKeepWidth, nullptr, nullptr, 0};
  CharToDateTime(cell.data(), text.get(), length, &column, c.hint);
  EXPECT_EQ(column.tag, c.tag);
  EXPECT_EQ(column.width, c.width);
  // The length matters here for copied text only; for a structure the size comes from the tag.
  EXPECT_EQ(RenderCell(cell, column.tag, length, false), c.cell);
  EXPECT_TRUE(cell.GuardsIntact());
}

TEST_P(DateTimeTest, WideText) {
  const DateTimeCase &c = GetParam();
  const int64_t units = c.length >= 0 ? c.length : static_cast<int64_t>(strlen(c.text));
  std::unique_ptr<SQLWCHAR[]> text(new SQLWCHAR[static_cast<size_t>(units)]);
  // The table is ASCII, so each character becomes one unit of the same value. The cast keeps a
  // char from being sign-extended.
  for (int64_t i = 0; i < units; i++) text[i] = static_cast<unsigned char>(c.text[i]);
  const bool converts = c.tag != kKeepTag;

  DateTimeReport report{99, 99, 99, 99};
  WCharToDateTime(nullptr, text.get(), 2 * units, nullptr, c.hint, &report);
  EXPECT_EQ(report.tag, converts ? c.tag : 0u);
  // Wide offsets and lengths are in bytes: a date body at 4 with length 10 is reported as 8 and
  // 20.
  EXPECT_EQ(report.bodyOffset, 2 * c.bodyOffset);
  EXPECT_EQ(report.bodyLength, 2 * c.bodyLength);

  Guarded cell(kCellSize);
  ColumnBuffer column{BT_FIXCHAR, kKeepWidth, nullptr, nullptr, 0};
  WCharToDateTime(cell.data(), text.get(), 2 * units, &column, c.hint);
  EXPECT_EQ(column.tag, c.tag);
  EXPECT_EQ(column.width, c.width);
  // The copy is the UTF-16 text unchanged, two bytes a unit, and rendering it as wide text lets
  // the narrow column of the table serve here too.
  EXPECT_EQ(RenderCell(cell, column.tag, 2 * units, true), c.cell);
  EXPECT_TRUE(cell.GuardsIntact());
}

// The row name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DateTimeTest, ::testing::ValuesIn(kDateTimeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A '{'-leading text that is no escape keeps its UTF-16 bytes: the cell of a
// JSON value bound as SQL_C_WCHAR holds exactly what the application gave.
TEST(WCharToDateTime, NonEscapeKeepsOriginalUtf16) {
  // Twelve units, 24 bytes: the emoji takes a surrogate pair. Both non-ASCII characters have
  // another length in UTF-8, so a copy taken from a UTF-8 form would differ.
  const std::vector<SQLWCHAR> json = convtest::Wide(u"{\"a\": \"é😀\"}");
  const int64_t bytes = 2 * static_cast<int64_t>(json.size());
  // No hint, a timestamp hint and a character hint: none of them may turn the brace into an
  // escape.
  for (int32_t hint : {0, SQL_TYPE_TIMESTAMP, SQL_WVARCHAR}) {
    SCOPED_TRACE(hint);
    std::unique_ptr<SQLWCHAR[]> text(new SQLWCHAR[json.size()]);
    memcpy(text.get(), json.data(), static_cast<size_t>(bytes));
    // The cell is exactly as large as the text, so one byte too many, such as a terminator, lands
    // in the guard.
    Guarded cell(static_cast<size_t>(bytes));
    ColumnBuffer column{BT_FIXWCHAR, static_cast<uint32_t>(bytes), nullptr, nullptr, 0};
    WCharToDateTime(cell.data(), text.get(), bytes, &column, hint);
    EXPECT_EQ(memcmp(cell.bytes(), json.data(), static_cast<size_t>(bytes)), 0);
    EXPECT_EQ(convtest::RenderWide(cell), "{\"a\": \"é😀\"}");
    EXPECT_EQ(column.tag, static_cast<uint32_t>(BT_FIXWCHAR));
    EXPECT_EQ(column.width, static_cast<uint32_t>(bytes));
    EXPECT_TRUE(cell.GuardsIntact());
  }
}

// The minimum lengths count bytes of the UTF-8 form, as for narrow text:
// five units of which one takes three bytes pass the date minimum of six.
TEST(WCharToDateTime, MinimumLengthCountsUtf8Bytes) {
  const std::vector<SQLWCHAR> text = convtest::Wide(u"{d '€");  // 5 units, 7 UTF-8 bytes
  DateTimeReport report{};
  WCharToDateTime(nullptr, text.data(), 2 * static_cast<int64_t>(text.size()), nullptr, 0,
                  &report);
  EXPECT_EQ(report.tag, static_cast<uint32_t>(BT_DATE));
  // The same report is used again, so the call has to replace the BT_DATE of the first one with 0.
  const std::vector<SQLWCHAR> shorter = convtest::Wide(u"{d '}");  // 5 bytes
  WCharToDateTime(nullptr, shorter.data(), 2 * static_cast<int64_t>(shorter.size()), nullptr, 0,
                  &report);
  EXPECT_EQ(report.tag, 0u);
}

// ---------------------------------------------------------------------------
struct NumericDoubleCase {
  const char *name;
  // Little-endian magnitude: 0x39, 0x30 is 0x3039, which is 12345.
  unsigned char val[16];
  // Power of ten to divide by: 12345 with scale 2 is 123.45, and with scale -2 it is 1234500.
  int8_t scale;
  // 1 is positive and 0 is negative, as ODBC defines it for SQL_NUMERIC_STRUCT.
  unsigned char sign;
  double expected;
};
void PrintTo(const NumericDoubleCase &c, std::ostream *os) { *os << c.name; }

// The highestByte row sets byte 15 alone, worth 2 to the power 8 x 15 = 120, so it fails if the
// upper bytes are ignored.
const NumericDoubleCase kNumericDoubleCases[] = {
    {"negativeWithScale", {0x39, 0x30}, 2, 0, -123.45},
    {"negativeScaleMultiplies", {0x39, 0x30}, -2, 1, 1234500.0},
    {"highestByte", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 1, 0x1p120},
    {"zero", {}, 5, 0, -0.0},
};

class NumericToDoubleTest : public ::testing::TestWithParam<NumericDoubleCase> {};

TEST_P(NumericToDoubleTest, Value) {
  const NumericDoubleCase &c = GetParam();
  SQL_NUMERIC_STRUCT n{};
  n.precision = 99;  // never read
  n.scale = c.scale;
  n.sign = c.sign;
  memcpy(n.val, c.val, 16);
  Guarded out(8);
  NumericToDouble(out.data(), &n, 8);
  double value;
  memcpy(&value, out.bytes(), 8);
  // Allows a distance of four units in the last place, since 123.45 has no exact double and the
  // division by a power of ten may round.
  EXPECT_DOUBLE_EQ(value, c.expected);
  EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, NumericToDoubleTest, ::testing::ValuesIn(kNumericDoubleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NumericToDouble, CopiesOnlyTheLengthGiven) {
  SQL_NUMERIC_STRUCT n{};
  n.sign = 1;
  n.val[0] = 1;
  Guarded out(8);
  NumericToDouble(out.data(), &n, 4);
  // The value is 1.0, whose low four bytes are zero in little-endian order. They replace the fill,
  // and the other four bytes still show it.
  EXPECT_EQ(convtest::RenderHex(out), "00 00 00 00 ~~ ~~ ~~ ~~");
  Guarded big(8);
  NumericToDouble(big.data(), &n, 100);  // never more than the double
  EXPECT_TRUE(big.GuardsIntact());
}

// ---------------------------------------------------------------------------
struct NumericTextCase {
  const char *name;
  // Kept as text because the values reach 39 digits, more than any integer literal can hold.
  const char *digits;  // the 16 value bytes as a decimal number
  int8_t scale;
  unsigned char sign;
  const char *text;
};
void PrintTo(const NumericTextCase &c, std::ostream *os) { *os << c.name; }

// Zero is a special case twice: it gets no minus although its sign byte says negative, and a
// negative scale adds no zeros to it, whereas 12 with scale -3 becomes 12000. If the scale reaches
// the number of digits, a leading 0 and filling zeros are needed: 5 with scale 3 is 0.005. The
// largestValue row is 2 to the power 128 minus 1, all sixteen bytes 0xFF.
const NumericTextCase kNumericTextCases[] = {
    {"thirtyEightDigits", "99999999999999999999999999999999999999", 0, 1, "99999999999999999999999999999999999999"},
    {"thirtyEightDigitsScale10", "99999999999999999999999999999999999999", 10, 1, "9999999999999999999999999999.9999999999"},
    {"largestValue", "340282366920938463463374607431768211455", 0, 0, "-340282366920938463463374607431768211455"},
    {"negativeScaleAppendsZeros", "12", -3, 1, "12000"},
    {"scaleEqualsDigits", "123", 3, 1, "0.123"},
    {"scaleAboveDigits", "5", 3, 1, "0.005"},
    {"negativeWithPoint", "12345", 2, 0, "-123.45"},
    {"zeroWithScaleIsUnsigned", "0", 2, 0, "0.00"},
    {"zeroWithNegativeScale", "0", -2, 1, "0"},
    {"twentyDigits", "12345678901234567890", 4, 1, "1234567890123456.7890"},
};

// Expects decimal digits and nothing else, for a value below 2 to the power 128. Neither is
// checked: a larger number would wrap around.
SQL_NUMERIC_STRUCT MakeNumeric(const char *digits, int8_t scale, unsigned char sign) {
  // The prefix keeps pedantic builds from warning about the non-standard 128-bit type.
  __extension__ typedef unsigned __int128 Uint128;
  Uint128 v = 0;
  for (const char *p = digits; *p != 0; p++) v = v * 10 + static_cast<unsigned>(*p - '0');
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38;
  n.scale = scale;
  n.sign = sign;
  // Lowest byte first, whatever the byte order of the host: 12345 gives 0x39, 0x30 and then zeros.
  for (int i = 0; i < 16; i++) n.val[i] = static_cast<unsigned char>(v >> (8 * i));
  return n;
}

class NumericToTextTest : public ::testing::TestWithParam<NumericTextCase> {};

TEST_P(NumericToTextTest, ExactText) {
  const NumericTextCase &c = GetParam();
  const SQL_NUMERIC_STRUCT n = MakeNumeric(c.digits, c.scale, c.sign);
  const size_t length = strlen(c.text);
  // One byte more than the text, for the NUL. The returned length leaves the NUL out, and the
  // rendering shows it as \0, so the comparison below proves that it was written.
  Guarded out(length + 1);
  EXPECT_EQ(NumericToText(&n, static_cast<char *>(out.data()), static_cast<int32_t>(length + 1)),
            static_cast<int32_t>(length));
  EXPECT_EQ(convtest::RenderNarrow(out), std::string(c.text) + "\\0");
  EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, NumericToTextTest, ::testing::ValuesIn(kNumericTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NumericToText, ExtremeScalesFitTheDeclaredSize) {
  // The longest possible text: a minus, 39 digits and 128 zeros for the lowest int8_t scale make
  // 168 characters. CONV_NUMERIC_TEXT_SIZE must therefore be at least 169.
  SQL_NUMERIC_STRUCT n = MakeNumeric("340282366920938463463374607431768211455", -128, 0);
  char text[CONV_NUMERIC_TEXT_SIZE];
  const int32_t length = NumericToText(&n, text, sizeof text);
  EXPECT_EQ(length, 1 + 39 + 128);
  EXPECT_EQ(std::string(text), "-340282366920938463463374607431768211455" + std::string(128, '0'));
  n = MakeNumeric("1", 127, 1);
  // The other extreme: 0 and the point, then 127 decimals of which the last is the 1, so 129
  // characters.
  EXPECT_EQ(NumericToText(&n, text, sizeof text), 129);
  EXPECT_EQ(std::string(text), "0." + std::string(126, '0') + "1");
}

TEST(NumericToText, TooSmallWritesNothingAndTellsLength) {
  const SQL_NUMERIC_STRUCT n = MakeNumeric("12345", 2, 0);
  Guarded out(7);  // "-123.45" needs 8 with its NUL
  // The result is the length without the NUL, so a result equal to or above the size tells the
  // caller that nothing was written.
  EXPECT_EQ(NumericToText(&n, static_cast<char *>(out.data()), 7), 7);
  EXPECT_TRUE(out.Untouched());
  // A null buffer of size 0 asks for the length alone.
  EXPECT_EQ(NumericToText(&n, nullptr, 0), 7);
}

// ---------------------------------------------------------------------------
TEST(GuidToChar, ThirtySixCharactersWithoutTerminator) {
  // The first three fields are printed as numbers, padded with zeros to 8, 4 and 4 upper-case
  // digits, and the last eight bytes follow in memory order. The final ~ in each text is the fill.
  const struct {
    SQLGUID guid;
    const char *text;
  } cases[] = {
      {{1, 2, 3, {255, 255, 255, 255, 255, 255, 255, 255}}, "00000001-0002-0003-FFFF-FFFFFFFFFFFF~"},
      {{0xDEADBEEF, 0xABCD, 0x0123, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
       "DEADBEEF-ABCD-0123-0123-456789ABCDEF~"},
  };
  for (const auto &c : cases) {
    // One byte more than the 36 characters, to show that no NUL follows them.
    Guarded out(37);
    GuidToChar(static_cast<char *>(out.data()), &c.guid);
    EXPECT_EQ(convtest::RenderNarrow(out), c.text);
    EXPECT_TRUE(out.GuardsIntact());
  }
}

}  // namespace
