// Column metadata -> column description: every ColDesc field the describe
// rules write, for the type rows, the JDBC code map and the settings. No
// Java.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "drv_jdbc/agent/j_describe.h"
#include "util/coldesc.h"
#include "util/rowbuf.h"

namespace {

struct DescribeCase {
  const char *name;
  JdbcColumnMeta meta;          // type, precision, scale, display size, nullable, readOnly, writable
  DescribeSettings settings;    // wide, negPrecFix, patchNullSizeOfSqlChar, jet, ODBC version
  const char *expected;         // RenderDesc of the result
};

std::ostream &operator<<(std::ostream &out, const DescribeCase &c) { return out << c.name; }

// "t16/t32 flags size.digits disp bufferType:bufferLength"
std::string RenderDesc(const ColDesc &d) {
  char text[128];
  snprintf(text, sizeof text, "%d/%d %02x %d.%d %d %d:%d", d.sqlType16, d.sqlType, d.flags,
           d.columnSize, d.decimalDigits, d.displaySize, d.bufferType, d.bufferLength);
  return text;
}

class DescribeColumn : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeColumn, Case) {
  const DescribeCase &c = GetParam();
  ColDesc d{};
  JDBC_DescribeColumn(&c.meta, &c.settings, &d);
  EXPECT_EQ(RenderDesc(d), c.expected);
  EXPECT_EQ(d.name[0], '\0');
  EXPECT_EQ(d.label, nullptr);
}

constexpr DescribeSettings kNarrow = {0, 0, 254, 0, 3};
constexpr DescribeSettings kWide = {1, 0, 254, 0, 3};
constexpr DescribeSettings kNegFix = {0, 1, 254, 0, 3};
constexpr DescribeSettings kJet = {0, 0, 254, 1, 3};
constexpr DescribeSettings kOdbc2 = {0, 0, 254, 0, 2};
constexpr DescribeSettings kNoPatch = {0, 0, 0, 0, 3};

// Flags: nullability in the low nibble, updatability + 1 above it (0x2x
// writable, 0x1x read-only, 0x3x unknown).
const DescribeCase kDescribeCases[] = {
    // The JDBC code map.
    {"BooleanIsBit", {16, 1, 0, 5, 1, 0, 1}, kNarrow, "-7/-7 21 1.0 1 2:1"},
    {"NCharIsWide", {-15, 10, 0, 10, 1, 0, 1}, kNarrow, "-8/-8 21 10.0 10 27:21"},
    {"NCharWide", {-15, 10, 0, 10, 1, 0, 1}, kWide, "-8/-8 21 10.0 10 27:21"},
    {"NVarcharIsWide", {-9, 20, 0, 20, 1, 0, 1}, kNarrow, "-9/-9 21 20.0 20 27:41"},
    {"RowIdIsVarbinary", {-8, 16, 0, 16, 0, 1, 0}, kNarrow, "-3/-3 10 16.0 32 23:20"},
    {"LongNVarcharWide", {-16, 100, 0, 100, 1, 0, 1}, kWide, "-10/-10 21 1073741821.0 1073741821 26:0"},
    {"SqlXml", {2009, 0, 0, 0, 1, 0, 1}, kNarrow, "12/12 21 254.0 254 20:1017"},
    {"Blob", {2004, 0, 0, 0, 1, 0, 1}, kNarrow, "-4/-4 21 2147483643.0 2147483647 16:0"},
    {"ClobWide", {2005, 0, 0, 0, 1, 0, 1}, kWide, "-10/-10 21 1073741821.0 1073741821 26:0"},
    // Rule A: 4 bytes a character narrow, 2 units wide, long above 60,000 bytes.
    {"Varchar20Narrow", {12, 20, 0, 20, 1, 0, 1}, kNarrow, "12/12 21 20.0 20 20:81"},
    {"Varchar20Wide", {12, 20, 0, 20, 1, 0, 1}, kWide, "-9/-9 21 20.0 20 27:41"},
    {"VarcharDisplayWider", {12, 10, 0, 30, 1, 0, 1}, kNarrow, "12/12 21 30.0 30 20:121"},
    {"VarcharPatchNullSize", {12, 0, 0, 0, 2, 0, 0}, kNarrow, "12/12 32 254.0 254 20:1017"},
    {"Char15000Fixed", {1, 15000, 0, 15000, 1, 0, 1}, kNarrow, "1/1 21 15000.0 15000 20:60001"},
    {"Char15001Long", {1, 15001, 0, 15001, 1, 0, 1}, kNarrow, "1/1 21 15001.0 15001 15:0"},
    {"Char70000", {1, 70000, 0, 70000, 1, 0, 1}, kNarrow, "1/1 21 70000.0 70000 15:0"},
    {"Char70000Wide", {1, 70000, 0, 70000, 1, 0, 1}, kWide, "-8/-8 21 70000.0 70000 26:0"},
    {"VarcharNegativeSizeIsLong", {12, 0, 0, -1, 1, 0, 1}, kNarrow, "12/12 21 254.0 254 20:1017"},
    // Rule B: room for sign, point and leading zero.
    {"Decimal2_2", {3, 2, 2, 4, 1, 0, 1}, kNarrow, "3/3 21 2.2 4 17:5"},
    {"Numeric10_2", {2, 10, 2, 12, 1, 0, 1}, kNarrow, "2/2 21 10.2 12 17:13"},
    {"DecimalNoPrecision", {3, 0, 2, 6, 1, 0, 1}, kNarrow, "3/3 21 4.2 6 17:7"},
    {"DecimalNegPrecFixOn", {3, -1, 0, 10, 1, 0, 1}, kNegFix, "3/3 21 8.0 10 17:11"},
    {"DecimalNegPrecFixOff", {3, -1, 0, 10, 1, 0, 1}, kNarrow, "3/3 21 8.0 10 17:11"},
    {"Bigint", {-5, 19, 0, 20, 0, 1, 0}, kNarrow, "-5/-5 10 19.0 20 17:22"},
    {"BigintJet", {-5, 19, 0, 20, 0, 1, 0}, kJet, "-5/2 10 19.0 20 17:22"},
    {"BigintNoPrecision", {-5, 0, 0, 20, 0, 1, 0}, kNarrow, "-5/-5 10 19.0 20 17:22"},
    // Fixed rows.
    {"Tinyint", {-6, 3, 0, 4, 1, 0, 1}, kNarrow, "-6/-6 21 3.0 4 4:2"},
    {"Smallint", {5, 5, 0, 6, 1, 0, 1}, kNarrow, "5/5 21 5.0 6 4:2"},
    {"IntegerNotNullReadOnly", {4, 10, 0, 11, 0, 1, 0}, kNarrow, "4/4 10 10.0 11 5:4"},
    {"UpdatabilityUnknown", {4, 10, 0, 11, 2, 0, 0}, kNarrow, "4/4 32 10.0 11 5:4"},
    {"Real", {7, 7, 0, 13, 1, 0, 1}, kNarrow, "7/7 21 7.0 14 9:4"},
    {"Double", {8, 17, 0, 22, 1, 0, 1}, kNarrow, "8/8 21 15.0 24 10:8"},
    {"Float", {6, 17, 0, 22, 1, 0, 1}, kNarrow, "6/6 21 15.0 24 10:8"},
    // Rule C.
    {"BinaryFromDisplay", {-2, 0, 0, 200, 1, 0, 1}, kNarrow, "-2/-2 21 100.0 200 14:100"},
    {"Varbinary16", {-3, 16, 0, 32, 1, 0, 1}, kNarrow, "-3/-3 21 16.0 32 23:20"},
    {"VarbinaryLong", {-3, 70000, 0, 0, 1, 0, 1}, kNarrow, "-3/-3 21 70000.0 140000 16:0"},
    // Date and time: ODBC 3 codes for an ODBC 3 application, ODBC 2 codes
    // for an ODBC 2 one; the fraction digits from the scale or the precision.
    {"Date", {91, 10, 0, 10, 1, 0, 1}, kNarrow, "91/91 21 10.0 10 11:6"},
    {"Time", {92, 8, 0, 8, 1, 0, 1}, kNarrow, "92/92 21 8.0 8 12:6"},
    {"Timestamp3", {93, 23, 3, 23, 1, 0, 1}, kNarrow, "93/93 21 23.3 23 13:16"},
    {"Timestamp0", {93, 19, 0, 19, 1, 0, 1}, kNarrow, "93/93 21 19.0 19 13:16"},
    {"DateOdbc2", {91, 10, 0, 10, 1, 0, 1}, kOdbc2, "9/9 21 10.0 10 11:6"},
    {"TimestampOdbc2", {93, 26, 6, 26, 1, 0, 1}, kOdbc2, "11/11 21 26.6 26 13:16"},
    {"TimestampScaleFromPrecision", {93, 29, 0, 29, 1, 0, 1}, kNarrow, "93/93 21 29.9 29 13:16"},
    // A zoned timestamp is a timestamp read in the session's zone (flag
    // 0x100); a zoned time is the text that keeps its offset.
    {"TimestampWithZone", {2014, 32, 6, 32, 1, 0, 1}, kNarrow, "93/93 121 26.6 26 13:16"},
    {"TimestampWithZoneOdbc2", {2014, 25, 0, 25, 1, 0, 1}, kOdbc2, "11/11 121 19.0 19 13:16"},
    {"TimeWithZoneIsText", {2013, 24, 9, 24, 1, 0, 1}, kNarrow, "12/12 21 24.0 24 20:97"},
    // Types ODBC lacks are described as the character text they are fetched as.
    {"OtherAsText", {1111, 36, 0, 36, 1, 0, 1}, kNarrow, "12/12 21 36.0 36 20:145"},
    {"OtherNoSizes", {1111, 0, 0, 0, 1, 0, 1}, kNarrow, "12/12 21 254.0 254 20:1017"},
    {"OtherHuge", {1111, 2147483647, 0, 2147483647, 1, 0, 1}, kNarrow,
     "12/12 21 254.0 254 20:1017"},
    {"OtherHugeIsLong", {1111, 2147483647, 0, 2147483647, 1, 0, 1}, kNoPatch,
     "-1/-1 21 2147483643.0 2147483643 15:0"},
    {"ArrayUnboundedWideIsLong", {2003, 0, 0, 0, 1, 0, 1}, {1, 0, 0, 0, 3},
     "-10/-10 21 1073741821.0 1073741821 26:0"},
    {"VarcharUnboundedIsLong", {12, 2147483647, 0, 2147483647, 1, 0, 1}, kNoPatch,
     "-1/-1 21 2147483643.0 2147483643 15:0"},
    {"VarbinaryUnboundedIsLong", {-3, 2147483647, 0, 2147483647, 1, 0, 1}, kNoPatch,
     "-4/-4 21 2147483643.0 2147483647 16:0"},
    {"JavaObjectWide", {2000, 10, 0, 40, 1, 0, 1}, kWide, "-9/-9 21 40.0 40 27:81"},
};

INSTANTIATE_TEST_SUITE_P(Table, DescribeColumn, ::testing::ValuesIn(kDescribeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The zoned types a driver names only in the type name (PostgreSQL's).
struct ZonedNameCase {
  const char *name;
  int32_t jdbcType;
  const char *typeName;
  int32_t expected;
};

const ZonedNameCase kZonedNames[] = {
    {"Timestamptz", 93, "timestamptz", 2014},
    {"TimestamptzAnyCase", 93, "TIMESTAMPTZ", 2014},
    {"Timetz", 92, "timetz", 2013},
    {"PlainTimestamp", 93, "timestamp", 93},
    {"TimeNamedTimestamptz", 92, "timestamptz", 92},
    {"VarcharNamedTimetz", 12, "timetz", 12},
    {"NoName", 93, nullptr, 93},
};

class ZonedTypeCode : public ::testing::TestWithParam<ZonedNameCase> {};

TEST_P(ZonedTypeCode, Case) {
  const ZonedNameCase &c = GetParam();
  EXPECT_EQ(JDBC_ZonedTypeCode(c.jdbcType, c.typeName), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ZonedTypeCode, ::testing::ValuesIn(kZonedNames),
                         [](const auto &info) { return std::string(info.param.name); });

// The storage the rules choose holds the longest text of the column: the
// element width CB_TypeWidth gives keeps bufferLength bytes (units) before
// the terminator.
TEST(DescribeStorage, WidthHoldsLongestText) {
  ColDesc d{};
  const JdbcColumnMeta dec = {3, 2, 2, 4, 1, 0, 1};
  JDBC_DescribeColumn(&dec, &kNarrow, &d);
  EXPECT_GE(CB_TypeWidth(static_cast<uint32_t>(d.bufferType), static_cast<uint32_t>(d.bufferLength)) - 1,
            sizeof("-0.99") - 1);
  const JdbcColumnMeta text = {12, 20, 0, 20, 1, 0, 1};
  JDBC_DescribeColumn(&text, &kNarrow, &d);
  EXPECT_GE(CB_TypeWidth(static_cast<uint32_t>(d.bufferType), static_cast<uint32_t>(d.bufferLength)) - 1,
            20u * 4);  // 20 characters of 4 UTF-8 bytes
  JDBC_DescribeColumn(&text, &kWide, &d);
  EXPECT_GE(CB_TypeWidth(static_cast<uint32_t>(d.bufferType), static_cast<uint32_t>(d.bufferLength)) / 2 - 1,
            20u * 2);  // 20 characters outside the BMP
}

}  // namespace
