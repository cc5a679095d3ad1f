// Parameter binding without a JVM: date-time text, the value read out of a
// parameter cell and the setter its SQL type chooses; automatic parameter
// description with the rejecting probe parser; the copy in which procedure
// outputs travel; the catalog fix-ups of fetched metadata rows.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/sql/param_probe.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Fixed layout, for example "2024-01-02 10:00:00.500000000": the date fills positions 0 to 9, the
// time 11 to 18, and the fraction is in nanoseconds, padded to nine digits. Render cuts its date
// and time out by these positions.
std::string Ts(const TIMESTAMP_STRUCT &t) {
  char b[64];
  snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour,
           t.minute, t.second, static_cast<unsigned>(t.fraction));
  return b;
}

// ---------------------------------------------------------------------------
// Date-time text.

struct DateCase {
  const char *name;
  const char *text;
  // 0, 119 for text that does not have the form of a date or time, or 60 for a well-formed text
  // with a field out of range, such as month 13.
  int rc;
  const char *expect;  // Ts() of the result when rc is 0
};

class ParseDateTime : public testing::TestWithParam<DateCase> {};

TEST_P(ParseDateTime, Reads) {
  const DateCase &c = GetParam();
  TIMESTAMP_STRUCT ts;
  EXPECT_EQ(JDBC_ParseDateTimeChecked(c.text, &ts), c.rc);
  // The unchecked parser must agree with the checked one: true exactly where that returns 0.
  EXPECT_EQ(JDBC_ParseDateTime(c.text, &ts), c.rc == 0);
  // After an error ts need not hold anything, so it is compared on success alone.
  if (c.rc == 0) {
    EXPECT_EQ(Ts(ts), c.expect);
  }
}

// Missing parts become zero: "10:20" has date 0000-00-00 and no seconds, and "2024-01-02" is
// midnight. The fraction is scaled to nanoseconds, so ".5" is 500000000, and digits past the ninth
// are dropped without rounding. Texts with points are read as day, month, year. Blanks around the
// text are skipped, but any other leftover character gives 119. Hour 24 is out of range even with
// zero minutes and seconds.
const DateCase kDateCases[] = {
    {"IsoDate", "2024-01-02", 0, "2024-01-02 00:00:00.000000000"},
    {"IsoTimestamp", "2024-01-02 10:20:30", 0, "2024-01-02 10:20:30.000000000"},
    {"HalfSecond", "2024-01-02 10:00:00.5", 0, "2024-01-02 10:00:00.500000000"},
    {"Micros", "2024-01-02 10:00:00.123456", 0, "2024-01-02 10:00:00.123456000"},
    {"TenDigitsCut", "2024-01-02 10:00:00.1234567891", 0, "2024-01-02 10:00:00.123456789"},
    {"DateHoursMinutes", "2024-01-02 10:20", 0, "2024-01-02 10:20:00.000000000"},
    {"DayMonthYear", "02.01.2024", 0, "2024-01-02 00:00:00.000000000"},
    {"DayMonthYearTime", "2.1.2024 7:05:09", 0, "2024-01-02 07:05:09.000000000"},
    {"TimeOnly", "10:20:30", 0, "0000-00-00 10:20:30.000000000"},
    {"HoursMinutesOnly", "10:20", 0, "0000-00-00 10:20:00.000000000"},
    {"Blanks", "  2024-01-02  ", 0, "2024-01-02 00:00:00.000000000"},
    {"Junk", "yesterday", 119, ""},
    {"TrailingJunk", "2024-01-02x", 119, ""},
    {"Empty", "", 119, ""},
    {"ShortDigits", "12", 119, ""},
    {"ShortDash", "1-2", 119, ""},
    {"Month13", "2024-13-01", 60, ""},
    {"Hour24", "2024-01-01 24:00:00", 60, ""},
    {"Minute60", "10:60", 60, ""},
};
// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, ParseDateTime, testing::ValuesIn(kDateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Cell -> setter.

// A one-row column of a tag holding the given bytes (for the prefixed and
// pointer tags: the value the prefix or cell describes).
struct Cell {
  ColumnBuffer col{};
  uint8_t storage[128] = {};
  // col.data points into this same object, so a copied Cell would still refer to the old one's
  // storage. MakeCell therefore returns unnamed Cells, which are built directly in the caller's
  // variable. n must not exceed the 128 bytes of storage.
  Cell(uint32_t tag, uint32_t width, const void *bytes, size_t n) {
    col.tag = tag;
    col.width = width;
    col.data = storage;
    memcpy(storage, bytes, n);
  }
};

// Writes the chosen setter and its value as one text. The digit after String, BigDecimal and
// CharStream is the utf8 flag: wide "hi" gives "String1 'hi'", narrow "abc" gives "String0 'abc'".
std::string Render(const JbSetter &s) {
  char b[128];
  switch (s.kind) {
    case JBS_STRING: case JBS_BIG_DECIMAL: case JBS_CHAR_STREAM: {
      const char *k = s.kind == JBS_STRING ? "String" : s.kind == JBS_BIG_DECIMAL ? "BigDecimal" : "CharStream";
      // count bounds the text, but printing also stops at a NUL: the four bytes 07 00 00 00 show
      // up as the single character 7.
      snprintf(b, sizeof b, "%s%d '%.*s'", k, s.utf8, s.count, s.text);
      return b;
    }
    case JBS_BYTES: case JBS_BINARY_STREAM:
      // Shows the number of bytes and not their content, so these cases check the length alone.
      snprintf(b, sizeof b, "%s %u", s.kind == JBS_BYTES ? "Bytes" : "BinaryStream", s.byteCount);
      return b;
    case JBS_INT: snprintf(b, sizeof b, "Int %" PRId64, s.integer); return b;
    case JBS_LONG: snprintf(b, sizeof b, "Long %" PRId64, s.integer); return b;
    case JBS_SHORT: snprintf(b, sizeof b, "Short %" PRId64, s.integer); return b;
    case JBS_BYTE: snprintf(b, sizeof b, "Byte %" PRId64, s.integer); return b;
    case JBS_BOOLEAN: return s.integer != 0 ? "Boolean true" : "Boolean false";
    // real is a double and is narrowed first, as a float setter would do. Nine digits tell any two
    // floats apart and seventeen any two doubles, which is why 0.1 shows as 0.10000000000000001 in
    // the Double cases.
    case JBS_FLOAT: snprintf(b, sizeof b, "Float %.9g", static_cast<double>(static_cast<float>(s.real))); return b;
    case JBS_DOUBLE: snprintf(b, sizeof b, "Double %.17g", s.real); return b;
    case JBS_DATE: return "Date " + Ts(s.ts).substr(0, 10);
    // Eight characters from position 11 of the Ts layout: the time without its fraction.
    case JBS_TIME: return "Time " + Ts(s.ts).substr(11, 8);
    case JBS_TIMESTAMP: return "Timestamp " + Ts(s.ts);
  }
  return "?";
}

// The parameter cells that MakeCell can build. kTs has a fraction of half a second and kTsWhole
// none; kBin4 and kBin1 hold the value 7 in four bytes and in one.
enum Src { kCStr, kFix, kI32, kI16, kU16, kU32, kDbl, kTs, kTsWhole, kDate, kTime, kBin4, kBin1, kV4, kWStr };

struct SetterCase {
  const char *name;
  Src src;
  const char *text;  // kCStr, kFix, kV4, kWStr: the text; kBin*: ignored
  double number;     // the numeric sources
  // The SQL type code of the parameter, which together with the cell's own type decides the
  // setter: 12 is VARCHAR, 4 INTEGER, 93 TIMESTAMP.
  int32_t sqlType;
  // 0 or the error: 43 for an unknown SQL type or a source it does not take, 58 for a number out
  // of range or a binary value too short for the target, 121 for text that is no number, and 60 or
  // 119 for date-time text as in DateCase.
  int rc;
  const char *expect;
};

Cell MakeCell(const SetterCase &c) {
  uint8_t b[128] = {};
  switch (c.src) {
    // The whole 64 bytes are copied, so the text is followed by its terminator and zeros.
    case kCStr: strcpy(reinterpret_cast<char *>(b), c.text); return Cell(BT_CSTR, 64, b, 64);
    case kFix: {
      memset(b, 0, 8);
      memcpy(b, c.text, strlen(c.text));
      // The column is exactly as wide as the text, so no terminator lies within the cell and the
      // width has to end the value.
      return Cell(BT_FIXCHAR, static_cast<uint32_t>(strlen(c.text)), b, strlen(c.text));
    }
    // number is a double so that one field serves all numeric sources; it holds every 32-bit
    // integer exactly, 4000000000 included, so the casts lose nothing for values in the target's
    // range.
    case kI32: { const auto v = static_cast<int32_t>(c.number); return Cell(BT_I32, 4, &v, 4); }
    case kI16: { const auto v = static_cast<int16_t>(c.number); return Cell(BT_I16, 2, &v, 2); }
    case kU16: { const auto v = static_cast<uint16_t>(c.number); return Cell(BT_U16, 2, &v, 2); }
    case kU32: { const auto v = static_cast<uint32_t>(c.number); return Cell(BT_U32, 4, &v, 4); }
    case kDbl: return Cell(BT_DOUBLE, 8, &c.number, 8);
    case kTs: {
      TIMESTAMP_STRUCT t{2024, 1, 2, 10, 0, 0, 500000000};
      return Cell(BT_TIMESTAMP, 16, &t, sizeof t);
    }
    case kTsWhole: {
      TIMESTAMP_STRUCT t{1999, 12, 31, 23, 59, 58, 0};
      return Cell(BT_TIMESTAMP, 16, &t, sizeof t);
    }
    case kDate: {
      DATE_STRUCT d{2024, 2, 29};
      return Cell(BT_DATE, 6, &d, sizeof d);
    }
    case kTime: {
      TIME_STRUCT t{7, 5, 3};
      return Cell(BT_TIME, 6, &t, sizeof t);
    }
    case kBin4: { const int32_t v = 7; return Cell(BT_FIXBIN, 4, &v, 4); }
    case kBin1: { const uint8_t v = 7; return Cell(BT_FIXBIN, 1, &v, 1); }
    case kV4: {
      // A prefix claiming more than the cell holds is cut to the cell.
      const uint32_t len = 1000;
      memcpy(b, &len, 4);
      memcpy(b + 4, c.text, strlen(c.text));
      // For "xyz" the width is 4 + 3 = 7, which leaves three bytes of text whatever the prefix
      // says.
      return Cell(BT_VCHAR4, static_cast<uint32_t>(4 + strlen(c.text)), b, 4 + strlen(c.text));
    }
    case kWStr: {
      // Makes two-byte units, low byte first; the high bytes are still zero from the
      // initialisation, so this works for ASCII texts. The longest text, a GUID of 36 characters,
      // takes 72 of the 96 bytes and leaves room for the terminator.
      for (size_t i = 0; c.text[i] != 0; ++i) b[2 * i] = static_cast<uint8_t>(c.text[i]);
      return Cell(BT_WSTR, 96, b, 96);
    }
  }
  return Cell(BT_NONE, 1, b, 1);
}

class ChooseSetter : public testing::TestWithParam<SetterCase> {};

TEST_P(ChooseSetter, Binds) {
  const SetterCase &c = GetParam();
  Cell cell = MakeCell(c);
  JbValue v;
  // Reading the cell must succeed in every case; the errors in the table come from choosing the
  // setter.
  ASSERT_EQ(JDBC_ReadParamValue(&cell.col, 0, &v), 0);
  JbSetter s;
  ASSERT_EQ(JDBC_ChooseSetter(c.sqlType, v, &s), c.rc);
  if (c.rc == 0) {
    EXPECT_EQ(Render(s), c.expect);
  }
  // Also reached after an expected error, so JDBC_ChooseSetter has to leave s fit for
  // JB_SetterFree when it fails.
  JB_SetterFree(&s);
}

// Unsigned sources get a wider setter, because Java's integers are signed: 200 for TINYINT is
// bound as a Short and 40000 for SMALLINT as an Int. Their limit is the unsigned range, so 256 and
// 70000 give 58, while a signed 40000 is already too big for SMALLINT. Fractions are cut toward
// zero: "-3.7" becomes -3 and 2.9 becomes 2. 1e39 exceeds a float but fits a double. For BIT any
// nonzero number is true, and so are "true" and "1", but not "yes".
const SetterCase kSetterCases[] = {
    {"TextToVarchar", kCStr, "abc", 0, 12, 0, "String0 'abc'"},
    {"FixedTextStopsAtNul", kFix, "ab", 0, 1, 0, "String0 'ab'"},
    {"PrefixCutToCell", kV4, "xyz", 0, 12, 0, "String0 'xyz'"},
    {"WideToVarcharIsUtf8", kWStr, "hi", 0, -9, 0, "String1 'hi'"},
    {"SignedToBigint", kI32, "", -7, -5, 0, "String0 '-7'"},
    {"UnsignedToChar", kU32, "", 4000000000.0, 1, 0, "String0 '4000000000'"},
    {"RealToChar", kDbl, "", 0.1, 12, 0, "String0 '0.1'"},
    {"BinaryToVarchar", kBin4, "", 0, 12, 0, "String0 '\a'"},  // the bytes 07 00 00 00 as text
    {"DateTimeToVarchar", kTs, "", 0, 12, 0, "String0 '2024-01-02 10:00:00.5'"},
    {"WholeTimestampToChar", kTsWhole, "", 0, 1, 0, "String0 '1999-12-31 23:59:58'"},
    {"DateToWideVarchar", kDate, "", 0, -9, 0, "String0 '2024-02-29'"},
    {"TimeToWideChar", kTime, "", 0, -8, 0, "String0 '07:05:03'"},
    {"DateToLongVarchar", kDate, "", 0, -1, 0, "CharStream0 '2024-02-29'"},
    {"DateTimeToDecimal", kTs, "", 0, 3, 43, ""},
    {"TextToDecimalTrimmed", kCStr, " -0.99 ", 0, 3, 0, "BigDecimal0 '-0.99'"},
    {"SignedToDecimal", kI32, "", 5, 2, 0, "Int 5"},
    {"UnsignedToDecimal", kU32, "", 5, 2, 0, "Long 5"},
    {"RealToDecimal", kDbl, "", -0.99, 3, 0, "Double -0.98999999999999999"},
    {"TextToInteger", kCStr, " 42 ", 0, 4, 0, "Int 42"},
    {"NotANumberToInteger", kCStr, "abc", 0, 4, 121, ""},
    {"TextTooBigForInteger", kCStr, "3000000000", 0, 4, 58, ""},
    {"DecimalTextTruncated", kCStr, "-3.7", 0, 4, 0, "Int -3"},
    {"RealTruncatedOutOfRange", kDbl, "", 3e9, 4, 58, ""},
    {"RealTruncated", kDbl, "", 2.9, 4, 0, "Int 2"},
    {"UnsignedToInteger", kU32, "", 7, 4, 0, "Long 7"},
    {"BinaryToInteger", kBin4, "", 0, 4, 0, "Int 7"},
    {"ShortBinaryToInteger", kBin1, "", 0, 4, 58, ""},
    {"SignedToSmallint", kI32, "", 1000, 5, 0, "Short 1000"},
    {"SignedOutOfSmallint", kI32, "", 40000, 5, 58, ""},
    {"Unsigned16ToSmallint", kU16, "", 40000, 5, 0, "Int 40000"},
    {"UnsignedAboveSmallint", kU32, "", 70000, 5, 58, ""},
    {"SignedToTinyint", kI16, "", -128, -6, 0, "Byte -128"},
    {"SignedOutOfTinyint", kI16, "", 128, -6, 58, ""},
    {"UnsignedToTinyint", kU16, "", 200, -6, 0, "Short 200"},
    {"UnsignedAboveTinyint", kU16, "", 256, -6, 58, ""},
    {"FloatIsDouble", kDbl, "", 0.1, 6, 0, "Double 0.10000000000000001"},
    {"FloatTextIsDouble", kCStr, "0.1", 0, 6, 0, "Double 0.10000000000000001"},
    {"RealIsFloat", kDbl, "", 1.5, 7, 0, "Float 1.5"},
    {"BigTextToReal", kCStr, "1e39", 0, 7, 58, ""},
    {"BigTextToDouble", kCStr, "1e39", 0, 8, 0, "Double 9.9999999999999994e+38"},
    {"HugeTextToDouble", kCStr, "1e999", 0, 8, 58, ""},
    {"JunkToDouble", kCStr, "1.5x", 0, 8, 121, ""},
    {"LowerTToBit", kCStr, "true", 0, -7, 0, "Boolean true"},
    {"YToBit", kCStr, "yes", 0, -7, 0, "Boolean false"},
    {"OneToBit", kCStr, "1", 0, -7, 0, "Boolean true"},
    {"SignedToBit", kI32, "", 2, -7, 0, "Boolean true"},
    {"TextToLongVarchar", kCStr, "long", 0, -1, 0, "CharStream0 'long'"},
    {"SignedToLongVarchar", kI32, "", 12, -10, 0, "CharStream0 '12'"},
    {"BinaryToLongVarchar", kBin4, "", 0, -1, 0, "CharStream0 '\a'"},
    {"SignedToLongVarbinary", kI32, "", 12, -4, 0, "BinaryStream 4"},
    {"RealToVarbinary", kDbl, "", 1, -3, 0, "Bytes 8"},
    {"TextToBinary", kCStr, "ab", 0, -2, 0, "String0 'ab'"},
    {"TextToTimestamp", kCStr, "2024-01-02 10:00:00.5", 0, 93, 0,
     "Timestamp 2024-01-02 10:00:00.500000000"},
    {"WideTextToDate", kWStr, "02.01.2024", 0, 91, 0, "Date 2024-01-02"},
    {"TextToTime", kCStr, "10:20", 0, 92, 0, "Time 10:20:00"},
    {"JunkToDate", kCStr, "soon", 0, 9, 119, ""},
    {"Month13ToDate", kCStr, "2024-13-01", 0, 9, 60, ""},
    {"TimestampToDate", kTs, "", 0, 9, 0, "Date 2024-01-02"},
    {"SignedToDate", kI32, "", 1, 9, 43, ""},
    {"GuidTextToGuid", kCStr, "6f9619ff-8b86-d011-b42d-00c04fc964ff", 0, -11, 0,
     "String0 '6f9619ff-8b86-d011-b42d-00c04fc964ff'"},
    {"WideGuidTextToGuid", kWStr, "6F9619FF-8B86-D011-B42D-00C04FC964FF", 0, -11, 0,
     "String1 '6F9619FF-8B86-D011-B42D-00C04FC964FF'"},
    {"UnknownSqlType", kCStr, "x", 0, 1111, 43, ""},
};
INSTANTIATE_TEST_SUITE_P(Cases, ChooseSetter, testing::ValuesIn(kSetterCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadParamValue, UnknownTypesAre43AndWideTextIsRead) {
  uint8_t b[8] = {};
  Cell unknown(99, 4, b, 4);
  JbValue v;
  EXPECT_EQ(JDBC_ReadParamValue(&unknown.col, 0, &v), ERR_NOT_CAPABLE);
  // Eight zero bytes are a wide text that ends at once, so this reads an empty value.
  Cell wide(BT_WSTR, 8, b, 8);
  EXPECT_EQ(JDBC_ReadParamValue(&wide.col, 0, &v), 0);
}

// ---------------------------------------------------------------------------
// Automatic parameter description: the branches that run no probe query.

struct AutoCase {
  const char *name;
  uint16_t flags;
  uint16_t analysisFlags;
  const char *text;      // the statement's text; null: none
  // Set by hand in the analysis, since no parser fills it here; it must agree with the question
  // marks in text.
  uint16_t markerCount;
  bool probeHooks;       // the cursor layer's probe builder installed
  int rc;
  // Expected paramsDescribed: 1 where the call settles for the descriptions already there, 0 where
  // it stops earlier.
  uint32_t described;
};

class DescribeParamsAuto : public testing::TestWithParam<AutoCase> {};

TEST_P(DescribeParamsAuto, Branches) {
  const AutoCase &c = GetParam();
  // The hooks are global and not part of the statement, so each case installs what it needs and
  // the end of the test removes them.
  if (c.probeHooks) JDBC_SetParamProbeHooks(PD_AgentBuild, PD_AgentRelease);
  // Zeroed, with no connection and no Java statement, so it can serve just those branches that end
  // before a query is sent.
  AgentStmtRec stmt{};
  stmt.flags = c.flags;
  stmt.analysis.analysisFlags = c.analysisFlags;
  stmt.analysis.text = const_cast<char *>(c.text);
  stmt.analysis.markerCount = c.markerCount;
  EXPECT_EQ(JDBC_DescribeParamsAuto(&stmt), c.rc);
  EXPECT_EQ(stmt.paramsDescribed, c.described);
  JDBC_SetParamProbeHooks(nullptr, nullptr);
}

// The first three rows stop early: an unprepared statement is refused with 22, while an executed
// one and one without markers return 0 and describe nothing. In the last three no usable set of
// probes comes about, because there is no builder, the text is rejected, or "? = ?" yields too few
// probes for its two markers. That is no error: the result is 0 and the parameters count as
// described.
const AutoCase kAutoCases[] = {
    {"NotPrepared", 0, 0x2, "SELECT a FROM t WHERE a = ?", 1, true, 22, 0},
    {"AfterExecute", ASF_PREPARED | ASF_EXECUTED, 0x2, "SELECT a FROM t WHERE a = ?", 1, true, 0, 0},
    {"NoMarkers", ASF_PREPARED, 0, "SELECT a FROM t", 0, true, 0, 0},
    {"NoProbeBuilderKeepsDescriptions", ASF_PREPARED, 0x2, "SELECT a FROM t WHERE a = ?", 1, false, 0, 1},
    {"ProbeRejectedKeepsDescriptions", ASF_PREPARED, 0x2, "SELECT a % 2 FROM t WHERE a = ?", 1, true, 0, 1},
    {"ProbesShortKeepDescriptions", ASF_PREPARED, 0x2, "SELECT a FROM t WHERE ? = ?", 2, true, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, DescribeParamsAuto, testing::ValuesIn(kAutoCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The output copy.

TEST(CopyOutParams, CopiesValuesIndicatorsAndLongValues) {
  RowBuffer params{};
  ASSERT_EQ(RB_Init(&params, 2), 0);
  params.cols[0] = ColumnBuffer{BT_I32, 4, nullptr, nullptr, 0};
  params.cols[1] = ColumnBuffer{BT_LONGCHAR, 16, nullptr, nullptr, 0};
  // Tags, widths and the column count have to be in place before RB_AllocRows, which allocates the
  // cells and indicators for them.
  params.colCount = 2;
  ASSERT_EQ(RB_AllocRows(&params, 2), 0);
  params.rowCount = 2;
  const int32_t v = 5;
  memcpy(CB_Cell(&params.cols[0], 1), &v, 4);
  // New rows start out as NULL, so a stored value counts once its indicator is set too. Row 0 of
  // this column and row 1 of the next are left NULL on purpose and checked in the copy.
  params.cols[0].ind[1] = 0;
  char *text = heap_Strdup("long value");
  // 10 is the length of "long value" without the terminator. The text comes from the heap and
  // belongs to the buffer from here on; the test does not free it itself.
  CB_SetLong(&params.cols[1], 0, LongCell{10, 0, text});
  params.cols[1].ind[0] = 0;

  RowBuffer out{};
  ASSERT_EQ(JDBC_CopyOutParams(&out, &params), 0);
  ASSERT_EQ(out.rowCount, 2);
  EXPECT_EQ(out.cols[0].ind[0], -1);
  EXPECT_EQ(out.cols[0].ind[1], 0);
  int32_t got = 0;
  memcpy(&got, CB_Cell(&out.cols[0], 1), 4);
  EXPECT_EQ(got, 5);
  const LongCell lc = CB_GetLong(&out.cols[1], 0);
  ASSERT_NE(lc.ptr, nullptr);
  // A different pointer proves a deep copy. The two buffers are destroyed separately, so they must
  // not share one text.
  EXPECT_NE(lc.ptr, text);
  EXPECT_EQ(std::string(static_cast<char *>(lc.ptr), static_cast<size_t>(lc.len)), "long value");
  EXPECT_EQ(out.cols[1].ind[0], 0) << "long indicators are copied";
  EXPECT_EQ(out.cols[1].ind[1], -1);
  RB_Destroy(&out);
  RB_Destroy(&params);
}

TEST(CopyOutParams, NoMemoryDestroysTheCopy) {
  RowBuffer params{};
  ASSERT_EQ(RB_Init(&params, 1), 0);
  params.cols[0] = ColumnBuffer{BT_LONGBIN, 16, nullptr, nullptr, 0};
  params.colCount = 1;
  ASSERT_EQ(RB_AllocRows(&params, 1), 0);
  params.rowCount = 1;
  CB_SetLong(&params.cols[0], 0, LongCell{3, 0, heap_Strdup("abc")});
  params.cols[0].ind[0] = 0;
  RowBuffer out{};
  // RB_Init and the two row arrays succeed; the long copy fails.
  heap_FailAt(4);
  EXPECT_EQ(JDBC_CopyOutParams(&out, &params), ERR_NO_MEMORY);
  // Switches the forced failure off before anything else allocates.
  heap_FailAt(0);
  // After the failure out must be empty again, so the caller has nothing to destroy; just params
  // is released below.
  EXPECT_EQ(out.colCount, 0);
  EXPECT_EQ(out.cols, nullptr);
  RB_Destroy(&params);
}

// ---------------------------------------------------------------------------
// Catalog fix-ups.

// A one-row buffer of (tag, width) columns.
struct Rows {
  RowBuffer rb{};
  // Builds the columns from the list and allocates two rows, all NULL at first; the tests here
  // work on row 0. colCount is 0 after RB_Init and grows with each column.
  Rows(std::initializer_list<std::pair<uint32_t, uint32_t>> cols) {
    EXPECT_EQ(RB_Init(&rb, static_cast<uint16_t>(cols.size())), 0);
    for (const auto &c : cols) rb.cols[rb.colCount++] = ColumnBuffer{c.first, c.second, nullptr, nullptr, 0};
    EXPECT_EQ(RB_AllocRows(&rb, 2), 0);
    rb.rowCount = 2;
  }
  ~Rows() { RB_Destroy(&rb); }
  // Columns count from 1, as in the catalog results, and rows from 0. Each setter also clears the
  // NULL mark of its cell.
  void SetI16(int col, uint32_t row, int16_t v) {
    memcpy(CB_Cell(&rb.cols[col - 1], row), &v, 2);
    rb.cols[col - 1].ind[row] = 0;
  }
  void SetI32(int col, uint32_t row, int32_t v) {
    memcpy(CB_Cell(&rb.cols[col - 1], row), &v, 4);
    rb.cols[col - 1].ind[row] = 0;
  }
  void SetText(int col, uint32_t row, const char *t) {
    // There is no length check: the text and its terminator must fit the column's width.
    strcpy(reinterpret_cast<char *>(CB_Cell(&rb.cols[col - 1], row)), t);
    rb.cols[col - 1].ind[row] = 0;
  }
  // Takes the width from the column's tag, so a test need not know whether a column is 16 or 32
  // bits wide. Any other tag is read as 32 bits, so call it for integer columns alone.
  int32_t Int(int col, uint32_t row) const {
    const ColumnBuffer &c = rb.cols[col - 1];
    if (c.tag == BT_I16) {
      int16_t v;
      memcpy(&v, CB_Cell(&c, row), 2);
      return v;
    }
    int32_t v;
    memcpy(&v, CB_Cell(&c, row), 4);
    return v;
  }
  // Ignores the indicator; a test that cares about NULL has to look at Ind as well.
  std::string Text(int col, uint32_t row) const {
    return reinterpret_cast<const char *>(CB_Cell(&rb.cols[col - 1], row));
  }
  int16_t Ind(int col, uint32_t row) const { return rb.cols[col - 1].ind[row]; }
};

// A type information row: TYPE_NAME, DATA_TYPE, COLUMN_SIZE, then MAXIMUM_SCALE
// (15), SQL_DATA_TYPE (16) and SQL_DATETIME_SUB (17), as the JDBC result
// delivers them, mapped for an ODBC 2 or 3 application.
struct MapCase {
  const char *name;
  // Goes into conn.options.JET. With 1 a BIGINT row is reported as NUMERIC, code 2, with size 20,
  // while an INTEGER row stays as it is.
  int32_t jet;
  int32_t odbcVersion;
  // This and the next two fields are the input, put into columns 2, 3 and 15.
  int16_t javaCode;
  int32_t precision;
  int16_t maximumScale;
  // From here on the fields are the expected output, in columns 2, 1, 3, 16 and 17.
  int16_t odbcCode;
  const char *typeName;
  int32_t columnSize;
  int16_t sqlDataType;
  int16_t datetimeSub;  // -1: NULL
};

class MapTypeInfoRow : public testing::TestWithParam<MapCase> {};

// The Rows object is built directly in the caller's variable. A copy would share the arrays, and
// both destructors would free them.
Rows TypeInfoRows() {
  return Rows({{BT_CSTR, 32}, {BT_I16, 2}, {BT_I32, 4}, {BT_CSTR, 8}, {BT_CSTR, 8}, {BT_CSTR, 8},
               {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2},
               {BT_CSTR, 8}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2}});
}

TEST_P(MapTypeInfoRow, Maps) {
  const MapCase &c = GetParam();
  AgentConnRec conn{};
  conn.odbcVersion = c.odbcVersion;
  conn.options.JET = c.jet;
  AgentStmtRec stmt{};
  stmt.conn = &conn;
  stmt.catalogKind = ACK_TYPE_INFO;
  Rows r = TypeInfoRows();
  // A marker: it shows whether the mapping replaced the type name or left it alone.
  r.SetText(1, 0, "ORIGINAL");
  r.SetI16(2, 0, c.javaCode);
  r.SetI32(3, 0, c.precision);
  r.SetI16(15, 0, c.maximumScale);
  // Starts at 0, a value no case expects, so the code checked below must have been written by the
  // mapping.
  r.SetI16(16, 0, 0);
  // Index 16 is column 17. It starts as NULL, so the date and timestamp rows must fill in both the
  // value and the indicator, and the others must leave it NULL.
  r.rb.cols[16].ind[0] = kRbIndNull;
  JDBC_MapTypeRow(&stmt, &r.rb, 0);
  EXPECT_EQ(r.Int(2, 0), c.odbcCode);
  EXPECT_EQ(r.Text(1, 0), c.typeName);
  EXPECT_EQ(r.Int(3, 0), c.columnSize);
  EXPECT_EQ(r.Int(16, 0), c.sqlDataType);
  EXPECT_EQ(r.Ind(17, 0) == kRbIndNull ? -1 : r.Int(17, 0), c.datetimeSub);
}

// A timestamp's size is 20 plus its fraction digits, 19 characters and the point: precision 6
// becomes 26, while 29 is already a full size and stays. For ODBC 2 the type code turns into 9 or
// 11, but columns 16 and 17 are the same for both versions. BLOB and CLOB sizes drop by 4, from
// 2147483647 to 2147483643. An array without a precision gets 2147483647, and DOUBLE reports 15
// digits instead of 17.
const MapCase kMapCases[] = {
    {"Boolean", 0, 3, 16, 1, 0, -7, "ORIGINAL", 1, -7, -1},
    {"DatalinkIsText", 0, 3, 70, 200, 0, 12, "ORIGINAL", 200, 12, -1},
    {"DateOdbc3", 0, 3, 91, 10, 0, 91, "ORIGINAL", 10, 9, 1},
    {"DateOdbc2", 0, 2, 91, 10, 0, 9, "ORIGINAL", 10, 9, 1},
    // PostgreSQL gives the fraction digits as the precision of its timestamp rows.
    {"TimestampMicrosFromPrecision", 0, 3, 93, 6, 6, 93, "ORIGINAL", 26, 9, 3},
    {"TimestampNanosFromSize", 0, 3, 93, 29, 9, 93, "ORIGINAL", 29, 9, 3},
    {"TimestampOdbc2", 0, 2, 93, 26, 6, 11, "ORIGINAL", 26, 9, 3},
    // A type's precision is its maximum: VARCHAR stays VARCHAR however long.
    {"OtherIsText", 0, 3, 1111, 2147483647, 0, 12, "ORIGINAL", 2147483647, 12, -1},
    {"ArrayIsText", 0, 3, 2003, 0, 0, 12, "ORIGINAL", 2147483647, 12, -1},
    {"Blob", 0, 3, 2004, 2147483647, 0, -4, "ORIGINAL", 2147483643, -4, -1},
    {"Clob", 0, 3, 2005, 2147483647, 0, -1, "ORIGINAL", 2147483643, -1, -1},
    {"VarcharBounded", 0, 3, 12, 10485760, 0, 12, "ORIGINAL", 10485760, 12, -1},
    {"VarcharOfMaximumLength", 0, 3, 12, 2147483647, 0, 12, "ORIGINAL", 2147483647, 12, -1},
    {"VarbinaryOfMaximumLength", 0, 3, -3, 2147483647, 0, -3, "ORIGINAL", 2147483647, -3, -1},
    {"DoubleSizesAreOdbcs", 0, 3, 8, 17, 0, 8, "ORIGINAL", 15, 8, -1},
    {"BigintPlain", 0, 3, -5, 19, 0, -5, "ORIGINAL", 19, -5, -1},
    {"BigintJet", 1, 3, -5, 19, 0, 2, "NUMERIC", 20, -5, -1},
    {"IntegerJetUnchanged", 1, 3, 4, 10, 0, 4, "ORIGINAL", 10, 4, -1},
};
INSTANTIATE_TEST_SUITE_P(Codes, MapTypeInfoRow, testing::ValuesIn(kMapCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A procedure column row (19 columns) through the fix-ups of its kind.
Rows ProcedureColumnRows() {
  return Rows({{BT_CSTR, 16}, {BT_CSTR, 16}, {BT_CSTR, 16}, {BT_CSTR, 16}, {BT_I16, 2}, {BT_I16, 2},
               {BT_CSTR, 16}, {BT_I32, 4}, {BT_I32, 4}, {BT_I16, 2}, {BT_I16, 2}, {BT_I16, 2},
               {BT_CSTR, 16}, {BT_CSTR, 16}, {BT_I16, 2}, {BT_I16, 2}, {BT_I32, 4}, {BT_I32, 4},
               {BT_CSTR, 16}});
}

// Sends three rows, one after the other, through the same buffer and statement record. The
// numbering depends on state kept in stmt between calls: it goes up while the procedure name stays
// the same and starts again at 0 when it changes, so P1, P1, P2 give 0, 1, 0.
TEST(FixColumnsRow, NumbersRowsPerProcedureAndFillsOdbc3Columns) {
  Rows r = ProcedureColumnRows();
  AgentConnRec conn{};
  conn.odbcVersion = 3;
  AgentStmtRec stmt{};
  stmt.conn = &conn;
  stmt.catalogKind = ACK_PROCEDURE_COLUMNS;
  stmt.colCount = 19;
  const char *procs[] = {"P1", "P1", "P2"};
  const int16_t types[] = {12, 93, 4};
  const int32_t expectOrdinal[] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    r.SetText(3, 0, procs[i]);
    r.SetI16(6, 0, types[i]);
    r.SetI32(8, 0, 40);
    // 40 goes in as the length of every row; the expectations below show how each type replaces
    // it.
    r.SetI32(9, 0, 40);
    r.SetI16(10, 0, 0);
    // Both steps change the same row in place, so what is checked below is their combined result.
    JDBC_MapTypeRow(&stmt, &r.rb, 0);
    JDBC_FixColumnsRow(&stmt, &r.rb, 0);
    SCOPED_TRACE(i);
    EXPECT_EQ(r.Int(18, 0), expectOrdinal[i]);
    // Column 14, the default value, must be NULL, whereas column 19, the nullability text, must be
    // an empty string and not NULL.
    EXPECT_EQ(r.Ind(14, 0), -1);
    EXPECT_EQ(r.Ind(19, 0), 0);
    EXPECT_EQ(r.Text(19, 0), "");
    if (i == 0) {  // VARCHAR(40): 4 UTF-8 bytes a character
      // 40 characters times 4 bytes is 160, in the buffer length and in the octet length.
      EXPECT_EQ(r.Int(9, 0), 160);
      EXPECT_EQ(r.Int(17, 0), 160);
    }
    if (i == 1) {  // TIMESTAMP: 93, verbose 9, sub 3, 16 bytes
      EXPECT_EQ(r.Int(6, 0), 93);
      EXPECT_EQ(r.Int(15, 0), 9);
      EXPECT_EQ(r.Int(16, 0), 3);
      EXPECT_EQ(r.Int(9, 0), 16);
      // The octet length applies to character data. The VARCHAR row before left 160 in this cell,
      // so it has to be set to NULL again.
      EXPECT_EQ(r.Ind(17, 0), -1);
    }
  }
  // The last row (INTEGER): SQL_DATA_TYPE 4, no datetime sub, no octet length.
  EXPECT_EQ(r.Int(15, 0), 4);
  // The TIMESTAMP row wrote 3 here, so this also shows that nothing is carried over from the row
  // before.
  EXPECT_EQ(r.Ind(16, 0), -1);
  EXPECT_EQ(r.Ind(17, 0), -1);
  // The 40 put in has become the four bytes of a binary INTEGER.
  EXPECT_EQ(r.Int(9, 0), 4);
  // The name remembered for the numbering is a heap copy owned by the statement record, which
  // lives on the stack here and so does not free it.
  heap_Free(stmt.procName);
}

// The result kind decides whether a column is cleared: a primary key row keeps its catalog, a
// column row loses it. Each function touches just its own column, so the schema survives until
// JDBC_NullSchemaCol is called.
TEST(NullCatalogCol, OnlyTablesStatisticsAndColumns) {
  Rows r({{BT_CSTR, 8}, {BT_CSTR, 8}});
  r.SetText(1, 0, "c");
  r.SetText(2, 0, "s");
  JDBC_NullCatalogCol(ACK_PRIMARY_KEYS, &r.rb, 0);
  EXPECT_EQ(r.Ind(1, 0), 0);
  JDBC_NullCatalogCol(ACK_COLUMNS, &r.rb, 0);
  EXPECT_EQ(r.Ind(1, 0), -1);
  EXPECT_EQ(r.Ind(2, 0), 0);
  JDBC_NullSchemaCol(ACK_TABLES, &r.rb, 0);
  EXPECT_EQ(r.Ind(2, 0), -1);
}

}  // namespace
