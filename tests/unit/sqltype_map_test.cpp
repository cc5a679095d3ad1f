// The JDBC to ODBC type mapping: one row per JDBC type and situation, with
// the ODBC answer rendered as one short string, and the octet lengths the
// ODBC layer asks of described columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "util/sqltype_map.h"

namespace {

struct MapCase {
  const char *name;     // test name: the back end's type name and the situation
  JdbcTypeIn in;        // code, precision, scale, display size
  SqlTypeContext ctx;   // ODBC version, wide text, unknown size, type maximum
  const char *expected; // Render of the result
};

std::ostream &operator<<(std::ostream &out, const MapCase &c) { return out << c.name; }

// "type size.digits display octets verbose/sub" and " text" for a type
// carried as its text.
std::string Render(const SqlTypeOut &t) {
  char text[128];
  snprintf(text, sizeof text, "%d %d.%d %d %d %d/%d%s", t.sqlType, t.columnSize, t.decimalDigits,
           t.displaySize, t.octetLength, t.sqlDataType, t.datetimeSub, t.fetchedAsText ? " text" : "");
  return text;
}

constexpr SqlTypeContext kOdbc3 = {3, 0, 0, 0};       // ANSI build, ODBC 3 application
constexpr SqlTypeContext kOdbc2 = {2, 0, 0, 0};       // ODBC 2 application
constexpr SqlTypeContext kWide = {3, 1, 0, 0};        // Unicode build
constexpr SqlTypeContext kPatched = {3, 0, 254, 0};   // patchNullSizeOfSqlChar=254
constexpr SqlTypeContext kTypeInfo = {3, 0, 0, 1};    // a type information row
constexpr int64_t kNoLimit = 2147483647;

class MapJdbc : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapJdbc, Case) {
  const MapCase &c = GetParam();
  EXPECT_EQ(Render(sqlt_FromJdbc(c.in, c.ctx)), c.expected);
}

const MapCase kCases[] = {
    // Date and time: ODBC 3 codes for ODBC 3, ODBC 2 codes for ODBC 2.
    {"DateOdbc3", {91, 10, 0, 10}, kOdbc3, "91 10.0 10 6 9/1"},
    {"DateOdbc2", {91, 10, 0, 10}, kOdbc2, "9 10.0 10 6 9/1"},
    {"TimeOdbc3", {92, 8, 0, 8}, kOdbc3, "92 8.0 8 6 9/2"},
    {"TimeMillisFromScale", {92, 12, 3, 12}, kOdbc3, "92 12.3 12 6 9/2"},
    {"TimeOdbc2", {92, 8, 0, 8}, kOdbc2, "10 8.0 8 6 9/2"},
    {"TimestampSeconds", {93, 19, 0, 19}, kOdbc3, "93 19.0 19 16 9/3"},
    {"TimestampMicros", {93, 26, 6, 26}, kOdbc3, "93 26.6 26 16 9/3"},
    {"TimestampNanosFromPrecision", {93, 29, 0, 29}, kOdbc3, "93 29.9 29 16 9/3"},
    // PostgreSQL's type information gives 6, the fraction digits, as precision.
    {"TimestampPgTypeInfo", {93, 6, 0, 0}, kTypeInfo, "93 26.6 26 16 9/3"},
    {"TimestampHsqldbTypeInfoSaysNothing", {93, 0, 0, 0}, kTypeInfo, "93 29.9 29 16 9/3"},
    {"TimestampOdbc2", {93, 26, 6, 26}, kOdbc2, "11 26.6 26 16 9/3"},
    // A zoned timestamp is a timestamp; its precision counts the offset.
    {"TimestampWithTimezoneMicros", {2014, 32, 6, 32}, kOdbc3, "93 26.6 26 16 9/3"},
    {"TimestampWithTimezoneSecondsOffsetInPrecision", {2014, 25, 0, 25}, kOdbc3, "93 19.0 19 16 9/3"},
    // Numbers: ODBC's sizes whatever the back end says.
    {"BitFromBoolean", {16, 1, 0, 5}, kOdbc3, "-7 1.0 1 1 -7/0"},
    {"Bit", {-7, 1, 0, 1}, kOdbc3, "-7 1.0 1 1 -7/0"},
    {"Tinyint", {-6, 3, 0, 4}, kOdbc3, "-6 3.0 4 1 -6/0"},
    {"Smallint", {5, 5, 0, 6}, kOdbc3, "5 5.0 6 2 5/0"},
    {"Integer", {4, 10, 0, 11}, kOdbc3, "4 10.0 11 4 4/0"},
    {"Bigint", {-5, 19, 0, 20}, kOdbc3, "-5 19.0 20 8 -5/0"},
    {"Real", {7, 8, 8, 15}, kOdbc3, "7 7.0 14 4 7/0"},
    {"DoublePg", {8, 17, 17, 25}, kOdbc3, "8 15.0 24 8 8/0"},
    {"Float", {6, 53, 0, 22}, kOdbc3, "6 15.0 24 8 6/0"},
    {"Numeric12_2", {2, 12, 2, 14}, kOdbc3, "2 12.2 14 14 2/0"},
    {"Decimal38_0", {3, 38, 0, 40}, kOdbc3, "3 38.0 40 40 3/0"},
    {"NumericPrecisionFromDisplay", {2, 0, 0, 12}, kOdbc3, "2 10.0 12 12 2/0"},
    {"NumericTypeMaximumClamped", {2, kNoLimit, 0, 0}, kTypeInfo,
     "2 2147483647.0 2147483647 2147483647 2/0"},
    // Character: UTF-8 octets narrow, UTF-16 octets wide.
    {"Varchar40", {12, 40, 0, 40}, kOdbc3, "12 40.0 40 160 12/0"},
    {"Varchar40Wide", {12, 40, 0, 40}, kWide, "-9 40.0 40 80 -9/0"},
    {"Char10", {1, 10, 0, 10}, kOdbc3, "1 10.0 10 40 1/0"},
    {"NcharIsWide", {-15, 10, 0, 10}, kOdbc3, "-8 10.0 10 20 -8/0"},
    {"NvarcharIsWide", {-9, 10, 0, 10}, kOdbc3, "-9 10.0 10 20 -9/0"},
    {"LongnvarcharIsWide", {-16, 0, 0, 0}, kOdbc3, "-10 1073741821.0 1073741821 2147483642 -10/0"},
    {"ClobIsLongvarchar", {2005, kNoLimit, 0, kNoLimit}, kOdbc3,
     "-1 2147483643.0 2147483643 2147483647 -1/0"},
    {"NclobIsWlongvarchar", {2011, kNoLimit, 0, kNoLimit}, kOdbc3,
     "-10 1073741821.0 1073741821 2147483642 -10/0"},
    // Unbounded text (PostgreSQL text, varchar without length) is LONG.
    {"PgTextIsLong", {12, kNoLimit, 0, kNoLimit}, kOdbc3, "-1 2147483643.0 2147483643 2147483647 -1/0"},
    {"PgTextIsLongWide", {12, kNoLimit, 0, kNoLimit}, kWide,
     "-10 1073741821.0 1073741821 2147483642 -10/0"},
    {"VarcharPrecisionZeroIsLong", {12, 0, 0, 0}, kOdbc3, "-1 2147483643.0 2147483643 2147483647 -1/0"},
    {"VarcharNegativeIsLong", {12, -1, 0, -1}, kOdbc3, "-1 2147483643.0 2147483643 2147483647 -1/0"},
    {"VarcharUnknownSizePatched", {12, 0, 0, 0}, kPatched, "12 254.0 254 1016 12/0"},
    {"VarcharDisplayWhenNoPrecision", {12, 0, 0, 30}, kOdbc3, "12 30.0 30 120 12/0"},
    // The octet length of a long bounded column is clamped, never wrapped.
    {"Varchar1GiBOctetsClamped", {12, 1000000000, 0, 1000000000}, kOdbc3,
     "12 1000000000.0 1000000000 2147483647 12/0"},
    {"VarcharTypeMaximumStaysVarchar", {12, kNoLimit, 0, 0}, kTypeInfo,
     "12 2147483647.0 2147483647 2147483647 12/0"},
    // Binary: display two hex digits a byte, clamped.
    {"Varbinary16", {-3, 16, 0, 32}, kOdbc3, "-3 16.0 32 16 -3/0"},
    {"BinaryFromDisplay", {-2, 0, 0, 200}, kOdbc3, "-2 100.0 200 100 -2/0"},
    // A bit string: text of its bits; BIT of one bit stays a boolean.
    {"BitStringIsVarchar", {-7, 4, 0, 4}, kOdbc3, "12 4.0 4 16 12/0"},
    {"OneBitIsBit", {-7, 1, 0, 1}, kOdbc3, "-7 1.0 1 1 -7/0"},
    // H2's UUID: 16 bytes, displayed in 36 characters.
    {"BinaryPrecisionOverDisplay", {-2, 16, 0, 36}, kOdbc3, "-2 16.0 32 16 -2/0"},
    {"ByteaIsLongNotWrapped", {-2, kNoLimit, 0, kNoLimit}, kOdbc3,
     "-4 2147483643.0 2147483647 2147483643 -4/0"},
    {"BlobIsLongvarbinary", {2004, kNoLimit, 0, kNoLimit}, kOdbc3,
     "-4 2147483643.0 2147483647 2147483643 -4/0"},
    {"RowidIsVarbinary", {-8, 16, 0, 16}, kOdbc3, "-3 16.0 32 16 -3/0"},
    // Types ODBC lacks: the text they are fetched as.
    {"PgUuidBounded", {1111, 36, 0, 36}, kOdbc3, "12 36.0 36 144 12/0 text"},
    {"PgUuidWide", {1111, 36, 0, 36}, kWide, "-9 36.0 36 72 -9/0 text"},
    {"PgJsonUnbounded", {1111, kNoLimit, 0, kNoLimit}, kOdbc3,
     "-1 2147483643.0 2147483643 2147483647 -1/0 text"},
    {"ArrayUnboundedWide", {2003, 0, 0, 0}, kWide, "-10 1073741821.0 1073741821 2147483642 -10/0 text"},
    {"Struct", {2002, 20, 0, 20}, kOdbc3, "12 20.0 20 80 12/0 text"},
    {"JavaObjectDisplayWins", {2000, 10, 0, 40}, kOdbc3, "12 40.0 40 160 12/0 text"},
    {"SqlXml", {2009, 0, 0, 0}, kOdbc3, "-1 2147483643.0 2147483643 2147483647 -1/0 text"},
    {"TimeWithTimezone", {2013, 24, 9, 24}, kOdbc3, "12 24.0 24 96 12/0 text"},
    {"UnknownCode", {4242, 8, 0, 8}, kOdbc3, "12 8.0 8 32 12/0 text"},
};

INSTANTIATE_TEST_SUITE_P(Table, MapJdbc, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every code the mapping gives is in ODBC's set, whatever the JDBC code.
TEST(MapJdbc, EveryJdbcCodeGivesAnOdbcCode) {
  const int16_t odbc3[] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 91, 92, 93, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10};
  for (int32_t code = -20; code <= 2020; ++code) {
    for (const SqlTypeContext &ctx : {kOdbc3, kOdbc2, kWide, kTypeInfo}) {
      const SqlTypeOut t = sqlt_FromJdbc({code, 10, 0, 10}, ctx);
      bool known = false;
      for (const int16_t ok : odbc3) known = known || sqlt_ForVersion(t.sqlType, 3) == ok;
      EXPECT_TRUE(known) << "JDBC " << code << " gave " << t.sqlType;
      const bool odbc3Code = t.sqlType >= 91 && t.sqlType <= 93;
      const bool odbc2Code = t.sqlType >= 9 && t.sqlType <= 11;
      EXPECT_FALSE(ctx.odbcVersion == 2 ? odbc3Code : odbc2Code) << code;
      EXPECT_GE(t.displaySize, 0) << code;
      EXPECT_GE(t.octetLength, 0) << code;
    }
  }
}

// The octet length the ODBC layer reports for a described column.
TEST(OctetLength, ByOdbcType) {
  EXPECT_EQ(sqlt_OctetLength(12, 40), 160);         // UTF-8: 4 bytes a character
  EXPECT_EQ(sqlt_OctetLength(-9, 40), 80);          // UTF-16
  EXPECT_EQ(sqlt_OctetLength(-3, 16), 16);
  EXPECT_EQ(sqlt_OctetLength(3, 12), 14);
  EXPECT_EQ(sqlt_OctetLength(93, 26), 16);
  EXPECT_EQ(sqlt_OctetLength(11, 26), 16);
  EXPECT_EQ(sqlt_OctetLength(9, 10), 6);
  EXPECT_EQ(sqlt_OctetLength(-5, 19), 8);
  EXPECT_EQ(sqlt_OctetLength(-1, 2147483643), 2147483647);  // clamped
  EXPECT_EQ(sqlt_OctetLength(101, 2), -1);          // an interval: not the table's
}

}  // namespace
