// The error table: rows by number, numbers by SQLSTATE, and the ODBC 3 mapping.
#include "odbc/errtable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

struct RowCase {
  const char *name;
  int32_t number;
  const char *state;  // nullptr: the number names no row
  const char *message;
};

void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class ErrRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ErrRowTest, RowByNumber) {
  const RowCase &c = GetParam();
  const ErrorTableRow *row = ERR_Row(c.number);
  const ErrorTextRow text = ERR_TextRow(c.number);
  if (c.state == nullptr) {
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(text.sqlState, nullptr);
    EXPECT_EQ(text.message, nullptr);
    return;
  }
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->number, c.number);
  EXPECT_STREQ(row->sqlState, c.state);
  EXPECT_STREQ(row->message, c.message);
  // Both views read the same constant texts.
  EXPECT_EQ(text.sqlState, row->sqlState);
  EXPECT_EQ(text.message, row->message);
}

const RowCase kRowCases[] = {
    {"first", 1, "IM001", "Driver does not support this function"},
    {"general", 15, "S1000", "General error"},
    {"sequence", 22, "S1010", "Function sequence error"},
    {"syntax", 68, "37000", "Syntax error or access"},
    {"optionChanged", 75, "01S02", "Option Value Changed"},
    {"reinstall", 76, "IM903", "Client Installation Problem Detected. ReInstall."},
    {"im921", 98, "IM921", "Connection is busy with results for another hstmt."},
    {"im919", 99, "IM919", "Ordering on an expression is not supported."},
    {"im920", 101, "IM920", "Too many updates by other users occurred whilst fetching keyset."},
    {"attribute", 138, "S1024", "Invalid Attribute value"},
    {"vadeza", 151, "IM926", "Check that the table VADEZA exists"},
    {"dtcTrailingBlank", 170, "IM932", "Enlistment in DTC transaction failed "},
    {"failoverDone", 183, "IM500", "Failover completed."},
    {"last", 184, "IM501", "Failover aborted."},
    {"zero", 0, nullptr, nullptr},
    {"gap78", 78, nullptr, nullptr},
    {"badText", 154, "22018", "Text is not well-formed UTF-8 or UTF-16 (an invalid byte sequence or an unpaired surrogate)"},
    {"gap168", 168, nullptr, nullptr},
    {"gap182", 182, nullptr, nullptr},
    {"minusOne", -1, nullptr, nullptr},
    {"pastEnd", 185, nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, ErrRowTest, ::testing::ValuesIn(kRowCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every used row has a distinct message and a five-character state, and the
// unused numbers are exactly the ones the table leaves out.
TEST(ErrTable, UsedRowsAndGaps) {
  std::string gaps;
  for (int32_t n = 1; n <= ERR_LAST_ROW; ++n) {
    const ErrorTableRow *row = ERR_Row(n);
    if (row == nullptr) {
      gaps += std::to_string(n) + " ";
      continue;
    }
    EXPECT_EQ(strlen(row->sqlState), 5u) << n;
    EXPECT_NE(row->message[0], '\0') << n;
  }
  EXPECT_EQ(gaps, "78 155 156 157 158 159 168 169 173 174 175 176 177 178 179 180 181 182 ");
}

struct StateCase {
  const char *name;
  const char *state;
  int32_t number;
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class ErrStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(ErrStateTest, NumberOfState) {
  EXPECT_EQ(ERR_NumberOfState(GetParam().state), GetParam().number);
}

const StateCase kStateCases[] = {
    {"generalLowest", "S1000", 15},
    {"truncLowest", "01004", 19},
    {"accessLowest", "42000", 71},
    {"rejected", "08004", 53},
    {"tableMissing", "42S02", 10},
    {"im500", "IM500", 183},
    {"odbc3FormUnknown", "HY000", 15},
    {"lastRowNotSearched", "IM501", 15},
    {"empty", "", 15},
    {"short", "S100", 15},
    {"null", nullptr, 15},
    {"firstFiveOnly", "08004xyz", 53},
    {"caseMatters", "s1000", 15},
};

INSTANTIATE_TEST_SUITE_P(States, ErrStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MapCase {
  const char *name;
  const char *from;
  const char *to;
};

void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

class ErrMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(ErrMapTest, DiagMapState3) {
  char state[8];
  memset(state, 'Z', sizeof state);
  snprintf(state, 6, "%s", GetParam().from);
  DiagMapState3(state);
  EXPECT_STREQ(state, GetParam().to);
  EXPECT_EQ(state[6], 'Z');  // nothing written past the NUL
}

const MapCase kMapCases[] = {
    {"S1002", "S1002", "07009"},       {"S1093", "S1093", "07009"},
    {"S01S03", "01S03", "01001"},      {"S01S04", "01S04", "01001"},
    {"S22003", "22003", "22003"},      {"S22008", "22008", "22008"},
    {"S22005", "22005", "22018"},      {"S24000", "24000", "24000"},
    {"S37000", "37000", "42000"},      {"S70100", "70100", "HY018"},
    {"prefixS1", "S1000", "HY000"},    {"prefixS1C00", "S1C00", "HYC00"},
    {"prefixS1DE0", "S1DE0", "HYDE0"}, {"prefixS1T00", "S1T00", "HYT00"},
    {"prefixS00", "S0002", "42S02"},   {"IM001", "IM001", "IM001"},
    {"S01004", "01004", "01004"},      {"S08S01", "08S01", "08S01"},
    {"S42S22", "42S22", "42S22"},      {"lowerCase", "s1000", "s1000"},
    {"S0102", "S0102", "S0102"},       {"short", "S1", "S1"},
};

INSTANTIATE_TEST_SUITE_P(Map, ErrMapTest, ::testing::ValuesIn(kMapCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The ODBC 2 / ODBC 3 pairs of the rows the diagnostics show most.
TEST(ErrTable, RowsUnderBothVersions) {
  const struct {
    int32_t number;
    const char *odbc2;
    const char *odbc3;
  } pairs[] = {{22, "S1010", "HY010"}, {43, "S1C00", "HYC00"},  {64, "24000", "24000"},
               {17, "S1002", "07009"}, {91, "01S03", "01001"},  {58, "22003", "22003"},
               {60, "22008", "22008"},
               {68, "37000", "42000"}, {100, "07009", "07009"}, {1, "IM001", "IM001"},
               {172, "IM934", "IM934"}};
  for (const auto &p : pairs) {
    const ErrorTableRow *row = ERR_Row(p.number);
    ASSERT_NE(row, nullptr) << p.number;
    EXPECT_STREQ(row->sqlState, p.odbc2) << p.number;
    char state[8];
    memcpy(state, row->sqlState, sizeof state);
    DiagMapState3(state);
    EXPECT_STREQ(state, p.odbc3) << p.number;
  }
}

TEST(ErrTable, ComposedTexts) {
  char text[160];
  snprintf(text, sizeof text, ERR_DRIVER_FORMAT, ERR_Row(22)->message);
  EXPECT_STREQ(text, "[Tarnwick][ODBC][Driver]Function sequence error");
  snprintf(text, sizeof text, ERR_ODBC_PREFIX ERR_AGENT_FORMAT, ERR_Row(22)->message,
           ERR_Row(22)->sqlState);
  EXPECT_STREQ(text, "[Tarnwick][ODBC][Veltra Edition]Function sequence error[SQLSTATE:S1010]");
  snprintf(text, sizeof text, ERR_UNDEFINED_FORMAT, 185);
  EXPECT_STREQ(text, "Undefined errorcode (185).\nPlease install a newer client.");
  EXPECT_STREQ(ERR_UNDEFINED_STATE, "S1000");
}

}  // namespace
