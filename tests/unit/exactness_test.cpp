// Pure pieces behind exact statements and values: the plain form of a
// decimal written with an exponent, which statement texts are searched
// UPDATE or DELETE statements, and the parameter markers of texts holding
// PostgreSQL dollar-quoted bodies and escape strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_sql.h"
#include "odbc/exec/prepare.h"
#include "util/heap.h"
#include "util/str.h"

namespace {

// A case whose expected text equals its input states that the cell must be left as it was.
struct PlainCase {
  const char *name;
  const char *text;
  int32_t size;          // bytes the cell holds, NUL included
  const char *expected;  // the text afterwards
};

class PlainDecimal : public ::testing::TestWithParam<PlainCase> {};

// The cell sits between guard bytes: nothing past size is written.
TEST_P(PlainDecimal, Rewrites) {
  const PlainCase &c = GetParam();
  char cell[80];
  memset(cell, '#', sizeof cell);
  // The text starts at byte 8 of 80, so bytes 0 to 7 form the front guard and the '#' filling
  // behind the cell forms the back guard.
  strcpy(cell + 8, c.text);
  const int32_t length = str_PlainDecimal(cell + 8, c.size);
  EXPECT_STREQ(cell + 8, c.expected);
  EXPECT_EQ(length, static_cast<int32_t>(strlen(c.expected)));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cell[i], '#') << "before the cell, byte " << i;
  // The back guard starts behind the larger of the size passed in and the longest text expected in
  // the cell. For ExactFit both are 13 (12 characters and the NUL), so checking starts at byte 21;
  // for TooLongStays size 12 wins over 8 and it starts at byte 20.
  const size_t written = std::max(strlen(c.text), strlen(c.expected)) + 1;
  for (size_t i = 8 + std::max<size_t>(written, static_cast<size_t>(c.size)); i < sizeof cell; ++i) {
    EXPECT_EQ(cell[i], '#') << "after the cell, byte " << i;
  }
}

struct MoneyCase {
  const char *name;
  const char *text;
  const char *expected;  // the text afterwards
};

class PlainMoney : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(PlainMoney, Rewrites) {
  const MoneyCase &c = GetParam();
  char cell[80];
  memset(cell, '#', sizeof cell);
  strcpy(cell + 8, c.text);
  // No size is passed, so the result must fit in the room of the text it replaces: "($1,234.56)"
  // has 11 characters and becomes the 8 of "-1234.56". The guard check below therefore starts
  // right behind the original NUL.
  const int32_t length = str_PlainMoney(cell + 8);
  EXPECT_STREQ(cell + 8, c.expected);
  EXPECT_EQ(length, static_cast<int32_t>(strlen(c.expected)));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cell[i], '#') << "before the cell, byte " << i;
  for (size_t i = 8 + strlen(c.text) + 1; i < sizeof cell; ++i) EXPECT_EQ(cell[i], '#') << "after the cell, byte " << i;
}

// A text that does not fit the dollar form as a whole comes back unchanged, not half rewritten: a
// comma without a digit on both sides, a point without digits after it or an unclosed parenthesis
// is enough. Largest is 9223372036854775807 cents, the top of a signed 64-bit integer, which a
// double could not hold exactly.
INSTANTIATE_TEST_SUITE_P(
    Exactness, PlainMoney,
    ::testing::Values(MoneyCase{"Dollars", "$12.34", "12.34"}, MoneyCase{"NegativeDollars", "-$12.34", "-12.34"},
                      MoneyCase{"Grouped", "-$1,234,567.89", "-1234567.89"},
                      MoneyCase{"Parenthesised", "($1,234.56)", "-1234.56"},
                      MoneyCase{"SignAfterDollar", "$-0.01", "-0.01"}, MoneyCase{"NoFraction", "$1,000", "1000"},
                      MoneyCase{"AlreadyPlain", "-12.34", "-12.34"}, MoneyCase{"Zero", "$0.00", "0.00"},
                      MoneyCase{"Largest", "$92,233,720,368,547,758.07", "92233720368547758.07"},
                      MoneyCase{"OtherLocaleLeft", "1.234,56 EUR", "1.234,56 EUR"},
                      MoneyCase{"EuroSignLeft", "\u20ac1,234.56", "\u20ac1,234.56"},
                      MoneyCase{"GroupAtStartLeft", "$,123.00", "$,123.00"},
                      MoneyCase{"GroupAtEndLeft", "$123,.00", "$123,.00"},
                      MoneyCase{"EmptyFractionLeft", "$12.", "$12."},
                      MoneyCase{"OpenParenthesisLeft", "($12.34", "($12.34"}, MoneyCase{"EmptyLeft", "", ""},
                      MoneyCase{"WordLeft", "NaN", "NaN"}),
    [](const auto &info) { return std::string(info.param.name); });

// The exponent moves the point and trailing zeros are kept: 7.70E-8 has the digits 770 and 2 + 8 =
// 10 decimals, giving 0.0000000770. That needs 13 bytes with the NUL, so size 12 leaves the
// exponent form in place. A zero with a positive exponent becomes a single 0, not 0000.
INSTANTIATE_TEST_SUITE_P(
    Exactness, PlainDecimal,
    ::testing::Values(PlainCase{"SmallFraction", "7.70E-8", 40, "0.0000000770"},
                      PlainCase{"Negative", "-1.5E-3", 40, "-0.0015"},
                      PlainCase{"PointInside", "1.2345E+2", 40, "123.45"},
                      PlainCase{"PositiveExponent", "-1.2E+3", 40, "-1200"},
                      PlainCase{"NoPointPositive", "1E+5", 40, "100000"},
                      PlainCase{"LowerCaseE", "5e-2", 40, "0.05"},
                      PlainCase{"ZeroWithScale", "0E-10", 40, "0.0000000000"},
                      PlainCase{"ZeroNegativeScale", "0E+3", 40, "0"},
                      PlainCase{"ExactFit", "7.70E-8", 13, "0.0000000770"},
                      PlainCase{"TooLongStays", "7.70E-8", 12, "7.70E-8"},
                      PlainCase{"HugeExponentStays", "1E-99999999999", 40, "1E-99999999999"},
                      PlainCase{"PlainStays", "0.0000000770", 40, "0.0000000770"},
                      PlainCase{"NaNStays", "NaN", 40, "NaN"},
                      PlainCase{"InfinityStays", "-Infinity", 40, "-Infinity"},
                      PlainCase{"ExponentWithoutDigits", "1E", 40, "1E"},
                      PlainCase{"TrailingJunk", "1E5x", 40, "1E5x"},
                      PlainCase{"Empty", "", 40, ""}),
    [](const ::testing::TestParamInfo<PlainCase> &info) { return std::string(info.param.name); });

TEST(SearchedChange, FirstWordDecides) {
  struct Case {
    const char *text;
    int32_t expected;
  };
  // The keyword must end as a word: a space, a tab or the end of the text will do, while a
  // following S or underscore gives 0. Leading white space and letter case do not matter.
  const Case cases[] = {
      {"UPDATE t SET a = 1", 1}, {"  \n\tdelete from t", 1}, {"Update\tt set a=1", 1}, {"DELETE", 1},
      {"UPDATES", 0},           {"DELETE_LOG", 0},          {"INSERT INTO t VALUES (1)", 0},
      {"SELECT * FROM t", 0},   {"UPDAT t", 0},             {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(SqlIsSearchedChange(c.text), c.expected) << c.text;
}

struct MarkerCase {
  const char *name;
  const char *sql;
  uint16_t markers;
};

class MarkerScan : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerScan, CountsOnlyRealMarkers) {
  const MarkerCase &c = GetParam();
  AgentSqlAnalysis analysis{};
  EXPECT_EQ(JDBC_AnalyseSQL(&analysis, c.sql), 0);
  EXPECT_EQ(analysis.markerCount, c.markers) << c.sql;
  EXPECT_EQ((analysis.analysisFlags & JDBC_SQL_HAS_MARKERS) != 0, c.markers > 0);
  // The text in the analysis belongs to the caller, who releases it here.
  heap_Free(analysis.text);
}

// A dollar quote closes at its own tag, so $b$ inside $a$ is body text, and an unclosed one runs
// to the end. A dollar after an identifier character, or before a digit as in $1, opens nothing.
// Backslash escapes apply to E strings: E'it\'s ?' closes at its last quote, while the plain 'a\'
// closes right after the backslash, so the ? behind it is a marker.
INSTANTIATE_TEST_SUITE_P(
    Exactness, MarkerScan,
    ::testing::Values(
        MarkerCase{"DollarBody", "SELECT $$ a ? b $$, ?", 1},
        MarkerCase{"TaggedBodyWithApostrophe", "SELECT $fn$ it's ? $fn$ || ?, ?", 2},
        MarkerCase{"InnerTagDoesNotClose", "SELECT $a$ $b$ ? $b$ ? $a$, ?", 1},
        MarkerCase{"FunctionBody",
                   "CREATE FUNCTION f(i int) RETURNS text AS $body$ SELECT 'it''s ?' || $1 $body$ "
                   "LANGUAGE sql",
                   0},
        MarkerCase{"UnterminatedBody", "SELECT $$ ? ", 0},
        MarkerCase{"PositionalParameterIsNoQuote", "SELECT $1 + ?, $2", 1},
        MarkerCase{"DollarInsideWord", "SELECT a$b$ ?, x$ ? $", 2},
        MarkerCase{"EscapeString", "SELECT E'it\\'s ?', ?", 1},
        MarkerCase{"LowerEscapeWithDoubledQuote", "SELECT e'a''?\\\\', ?", 1},
        MarkerCase{"WordEndingInE", "SELECT name'?' FROM t WHERE x = ?", 1},
        MarkerCase{"StandardQuoteKeepsBackslash", "SELECT 'a\\', ?", 1}),
    [](const ::testing::TestParamInfo<MarkerCase> &info) { return std::string(info.param.name); });

}  // namespace
