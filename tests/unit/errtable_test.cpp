// The error table: rows by number, numbers by SQLSTATE, and the ODBC 3 mapping.
#include "util/errtable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// Checks the error table from both sides: from a row number to its SQLSTATE and message, and from
// a SQLSTATE back to a number. It also checks how ODBC 2 states turn into their ODBC 3 forms.
// Three case tables feed parameterized tests, while the plain tests walk the whole number range
// for gaps, compare rows under both ODBC versions, compose full message texts and match the
// enumeration names against the rows. The table is constant and only read, so the tests can run in
// any order.
struct RowCase {
  const char *name;
  int32_t number;
  const char *state;  // nullptr: the number names no row
  const char *message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RowCase.
// Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class ErrRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ErrRowTest, RowByNumber) {
  const RowCase &c = GetParam();
  const ErrorTableRow *row = ERR_Row(c.number);
  // Unlike ERR_Row, this gives a structure by value, so a number without a row shows as null
  // members and not as a null result.
  const ErrorTextRow text = ERR_TextRow(c.number);
  if (c.state == nullptr) {
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(text.sqlState, nullptr);
    EXPECT_EQ(text.message, nullptr);
    // Ends the case here, since the checks below read through row, which is null for these
    // numbers.
    return;
  }
  // Fatal on purpose: the next lines dereference row, and a null one would crash the whole test
  // program instead of failing a single case.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->number, c.number);
  EXPECT_STREQ(row->sqlState, c.state);
  EXPECT_STREQ(row->message, c.message);
  // Both views read the same constant texts.
  EXPECT_EQ(text.sqlState, row->sqlState);
  // Compares addresses, not characters: equal text stored twice would fail here.
  EXPECT_EQ(text.message, row->message);
}

// Besides ordinary rows, the cases take both ends (1 and 184), the numbers just outside them (0,
// -1 and 185) and unused numbers between. Messages are compared exactly, so the blank at the end
// of row 170 counts. The suffix of each case becomes part of a test name, so it must be unique and
// made of letters, digits or underscores.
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
  // Collects the unused numbers as text, each followed by a blank, which is why the expected
  // string ends in one. A single comparison then reports both a row that vanished and a gap that
  // was filled. Giving an unused number a row means removing it from that string.
  std::string gaps;
  for (int32_t n = 1; n <= ERR_LAST_ROW; ++n) {
    const ErrorTableRow *row = ERR_Row(n);
    if (row == nullptr) {
      gaps += std::to_string(n) + " ";
      // A gap has no row to read, so the state and message checks are skipped for it.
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
  // The row number expected for the state. Where several rows share a state it is the lowest, and
  // 15, the general error, stands for a state that is not found.
  int32_t number;
};

void PrintTo(const StateCase &c, std::ostream *os) { *os << c.name; }

class ErrStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(ErrStateTest, NumberOfState) {
  // The return value is always a number to use, so a caller cannot tell a real S1000 from an
  // unknown state by it: both give 15.
  EXPECT_EQ(ERR_NumberOfState(GetParam().state), GetParam().number);
}

// S1000, 01004 and 42000 each belong to more than one row, and the lowest number must win. The
// search stops before the last row: IM500 in row 183 is found, while IM501 in row 184 falls back
// to 15. Five characters are compared, so 08004xyz still gives 53, but S100 is too short to match
// and s1000 differs in case. Null and empty input also give 15.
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
  // The state as it stands before the mapping, in its ODBC 2 form where the two versions differ.
  const char *from;
  const char *to;
};

void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

class ErrMapTest : public ::testing::TestWithParam<MapCase> {};

// The mapping works in place on the caller's buffer, so the test hands it a writable array and
// reads the answer from the same one.
TEST_P(ErrMapTest, DiagMapState3) {
  char state[8];
  // The filler makes a stray write visible. A five-character state takes bytes 0 to 4 and its NUL
  // byte 5, so byte 6 must still hold Z after the mapping.
  memset(state, 'Z', sizeof state);
  // The size of 6 leaves room for five characters and the NUL. snprintf does not pad, so a shorter
  // state such as S1 leaves the filler behind its NUL untouched.
  snprintf(state, 6, "%s", GetParam().from);
  DiagMapState3(state);
  EXPECT_STREQ(state, GetParam().to);
  EXPECT_EQ(state[6], 'Z');  // nothing written past the NUL
}

// Some states have a mapping of their own that must win over the prefix rule: S1002 becomes 07009,
// not HY002. Otherwise a leading S1 becomes HY, as in S1C00 to HYC00, and a leading S00 becomes
// 42S0, as in S0002 to 42S02. S0102 shows that S0 alone is not enough, and the two-character S1
// that a full state is needed. States already in ODBC 3 form, such as 42S22, pass through
// unchanged.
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
  // Ties the two halves together: the table stores the ODBC 2 state, and the ODBC 3 state is
  // derived from it by the mapping. Row 22, for example, holds S1010 and must come out as HY010,
  // while row 100 already holds 07009 and keeps it.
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
    // The mapping overwrites its argument, so it gets a local copy and the shared constant row
    // keeps its ODBC 2 state.
    char state[8];
    memcpy(state, row->sqlState, sizeof state);
    DiagMapState3(state);
    EXPECT_STREQ(state, p.odbc3) << p.number;
  }
}

TEST(ErrTable, ComposedTexts) {
  // One buffer serves all the texts in turn; each snprintf starts again at its beginning, and each
  // result is checked before the next overwrites it.
  char text[160];
  snprintf(text, sizeof text, ERR_DRIVER_FORMAT, ERR_Row(22)->message);
  EXPECT_STREQ(text, "[Tarnwick][ODBC][Driver]Function sequence error");
  // The two macros are string literals that the compiler joins into one format. The arguments must
  // follow its order: the message first, then the state for the SQLSTATE part.
  snprintf(text, sizeof text, ERR_ODBC_PREFIX ERR_AGENT_FORMAT, ERR_Row(22)->message,
           ERR_Row(22)->sqlState);
  EXPECT_STREQ(text, "[Tarnwick][ODBC][Veltra Edition]Function sequence error[SQLSTATE:S1010]");
  // 185 is one past the last row, so no message exists for it and the number itself goes into the
  // text.
  snprintf(text, sizeof text, ERR_UNDEFINED_FORMAT, 185);
  EXPECT_STREQ(text, "Undefined errorcode (185).\nPlease install a newer client.");
  EXPECT_STREQ(ERR_UNDEFINED_STATE, "S1000");
}

// Every name of the error-number enumeration against its row: the SQLSTATE it
// stands for, and no row without a name.
struct NamedRow {
  // The enumerator's spelling, kept as text so that a failure can say which name is wrong; the
  // number alone would not show it.
  const char *name;
  int32_t number;
  const char *state;
};

// Each entry gives an enumerator twice, as text and as value, and then the state its row must
// hold. The state is written out by hand, so a renumbered enumerator or a shifted row shows up as
// a mismatch. Several names may share a state, such as 22018 for ERR_BAD_CAST_VALUE and
// ERR_BAD_TEXT, but each needs a number of its own. A new row in the error table needs an entry
// here too.
constexpr NamedRow kNamedRows[] = {
  {"ERR_NOT_SUPPORTED", ERR_NOT_SUPPORTED, "IM001"},
  {"ERR_DSN_NOT_FOUND", ERR_DSN_NOT_FOUND, "IM002"},
  {"ERR_DRIVER_NOT_LOADED", ERR_DRIVER_NOT_LOADED, "IM003"},
  {"ERR_DM_ALLOC_ENV", ERR_DM_ALLOC_ENV, "IM004"},
  {"ERR_DM_ALLOC_CONNECT", ERR_DM_ALLOC_CONNECT, "IM005"},
  {"ERR_DM_SET_CONNECT_OPTION", ERR_DM_SET_CONNECT_OPTION, "IM006"},
  {"ERR_NO_DSN", ERR_NO_DSN, "IM007"},
  {"ERR_TRANSLATION_DLL", ERR_TRANSLATION_DLL, "IM009"},
  {"ERR_TABLE_EXISTS", ERR_TABLE_EXISTS, "42S01"},
  {"ERR_TABLE_NOT_FOUND", ERR_TABLE_NOT_FOUND, "42S02"},
  {"ERR_INDEX_EXISTS", ERR_INDEX_EXISTS, "42S11"},
  {"ERR_INDEX_NOT_FOUND", ERR_INDEX_NOT_FOUND, "42S12"},
  {"ERR_COLUMN_EXISTS", ERR_COLUMN_EXISTS, "42S21"},
  {"ERR_COLUMN_NOT_FOUND", ERR_COLUMN_NOT_FOUND, "42S22"},
  {"ERR_GENERAL", ERR_GENERAL, "S1000"},
  {"ERR_NO_MEMORY", ERR_NO_MEMORY, "S1001"},
  {"ERR_BAD_COLUMN_NUMBER", ERR_BAD_COLUMN_NUMBER, "S1002"},
  {"ERR_BAD_C_TYPE", ERR_BAD_C_TYPE, "S1003"},
  {"ERR_TRUNCATED", ERR_TRUNCATED, "01004"},
  {"ERR_CANCELLED", ERR_CANCELLED, "S1008"},
  {"ERR_BAD_ARGUMENT", ERR_BAD_ARGUMENT, "S1009"},
  {"ERR_FUNCTION_SEQUENCE", ERR_FUNCTION_SEQUENCE, "S1010"},
  {"ERR_BAD_TRANSACTION_OP", ERR_BAD_TRANSACTION_OP, "S1012"},
  {"ERR_NO_CURSOR_NAME", ERR_NO_CURSOR_NAME, "S1015"},
  {"ERR_BAD_LENGTH", ERR_BAD_LENGTH, "S1090"},
  {"ERR_BAD_DESCRIPTOR_TYPE", ERR_BAD_DESCRIPTOR_TYPE, "S1091"},
  {"ERR_BAD_OPTION", ERR_BAD_OPTION, "S1092"},
  {"ERR_BAD_PARAMETER_NUMBER", ERR_BAD_PARAMETER_NUMBER, "S1093"},
  {"ERR_BAD_SCALE", ERR_BAD_SCALE, "S1094"},
  {"ERR_BAD_FUNCTION_TYPE", ERR_BAD_FUNCTION_TYPE, "S1095"},
  {"ERR_BAD_INFO_TYPE", ERR_BAD_INFO_TYPE, "S1096"},
  {"ERR_BAD_SCOPE", ERR_BAD_SCOPE, "S1098"},
  {"ERR_BAD_NULLABLE", ERR_BAD_NULLABLE, "S1099"},
  {"ERR_BAD_UNIQUENESS", ERR_BAD_UNIQUENESS, "S1100"},
  {"ERR_BAD_ACCURACY", ERR_BAD_ACCURACY, "S1101"},
  {"ERR_BAD_TABLE_TYPE", ERR_BAD_TABLE_TYPE, "S1102"},
  {"ERR_BAD_DIRECTION", ERR_BAD_DIRECTION, "S1103"},
  {"ERR_BAD_FETCH_TYPE", ERR_BAD_FETCH_TYPE, "S1106"},
  {"ERR_BAD_ROW_VALUE", ERR_BAD_ROW_VALUE, "S1107"},
  {"ERR_BAD_CONCURRENCY", ERR_BAD_CONCURRENCY, "S1108"},
  {"ERR_BAD_CURSOR_POSITION", ERR_BAD_CURSOR_POSITION, "S1109"},
  {"ERR_BAD_COMPLETION", ERR_BAD_COMPLETION, "S1110"},
  {"ERR_NOT_CAPABLE", ERR_NOT_CAPABLE, "S1C00"},
  {"ERR_DATA_AT_EXEC_PENDING", ERR_DATA_AT_EXEC_PENDING, "S1DE0"},
  {"ERR_TIMEOUT", ERR_TIMEOUT, "S1T00"},
  {"ERR_PRIVILEGE_NOT_REVOKED", ERR_PRIVILEGE_NOT_REVOKED, "01006"},
  {"ERR_BAD_CONNECT_ATTRIBUTE", ERR_BAD_CONNECT_ATTRIBUTE, "01S00"},
  {"ERR_WRONG_PARAMETER_COUNT", ERR_WRONG_PARAMETER_COUNT, "07001"},
  {"ERR_RESTRICTED_TYPE", ERR_RESTRICTED_TYPE, "07006"},
  {"ERR_CANNOT_CONNECT", ERR_CANNOT_CONNECT, "08001"},
  {"ERR_CONNECTION_IN_USE", ERR_CONNECTION_IN_USE, "08002"},
  {"ERR_NOT_CONNECTED", ERR_NOT_CONNECTED, "08003"},
  {"ERR_CONNECTION_REJECTED", ERR_CONNECTION_REJECTED, "08004"},
  {"ERR_LINK_FAILURE", ERR_LINK_FAILURE, "08S01"},
  {"ERR_INSERT_LIST_MISMATCH", ERR_INSERT_LIST_MISMATCH, "21S01"},
  {"ERR_DERIVED_DEGREE_MISMATCH", ERR_DERIVED_DEGREE_MISMATCH, "21S02"},
  {"ERR_RIGHT_TRUNCATION", ERR_RIGHT_TRUNCATION, "22001"},
  {"ERR_OUT_OF_RANGE", ERR_OUT_OF_RANGE, "22003"},
  {"ERR_ASSIGNMENT", ERR_ASSIGNMENT, "22005"},
  {"ERR_DATE_OVERFLOW", ERR_DATE_OVERFLOW, "22008"},
  {"ERR_DIVISION_BY_ZERO", ERR_DIVISION_BY_ZERO, "22012"},
  {"ERR_LENGTH_MISMATCH", ERR_LENGTH_MISMATCH, "22026"},
  {"ERR_INTEGRITY", ERR_INTEGRITY, "23000"},
  {"ERR_CURSOR_STATE", ERR_CURSOR_STATE, "24000"},
  {"ERR_TRANSACTION_STATE", ERR_TRANSACTION_STATE, "25000"},
  {"ERR_AUTHORIZATION", ERR_AUTHORIZATION, "28000"},
  {"ERR_BAD_CURSOR_NAME", ERR_BAD_CURSOR_NAME, "34000"},
  {"ERR_SYNTAX", ERR_SYNTAX, "37000"},
  {"ERR_DUPLICATE_CURSOR_NAME", ERR_DUPLICATE_CURSOR_NAME, "3C000"},
  {"ERR_SERIALIZATION", ERR_SERIALIZATION, "40001"},
  {"ERR_ACCESS_VIOLATION", ERR_ACCESS_VIOLATION, "42000"},
  {"ERR_ABORTED", ERR_ABORTED, "70100"},
  {"ERR_NO_MORE_RESULTS", ERR_NO_MORE_RESULTS, "IM901"},
  {"ERR_COMPLETED_WITH_WARNING", ERR_COMPLETED_WITH_WARNING, "IM902"},
  {"ERR_OPTION_CHANGED", ERR_OPTION_CHANGED, "01S02"},
  {"ERR_INSTALLATION", ERR_INSTALLATION, "IM903"},
  {"ERR_INTERFACE_LIBRARY", ERR_INTERFACE_LIBRARY, "IM904"},
  {"ERR_CANCEL_CLOSED", ERR_CANCEL_CLOSED, "01S05"},
  {"ERR_OUTPUT_PARAMETERS", ERR_OUTPUT_PARAMETERS, "IM906"},
  {"ERR_ERROR_IN_ROW", ERR_ERROR_IN_ROW, "01S01"},
  {"ERR_NO_DATA", ERR_NO_DATA, "IM907"},
  {"ERR_BAD_KEYSET_SIZE", ERR_BAD_KEYSET_SIZE, "IM908"},
  {"ERR_NO_KEY_COLUMNS", ERR_NO_KEY_COLUMNS, "IM909"},
  {"ERR_BEFORE_START", ERR_BEFORE_START, "IM910"},
  {"ERR_BEYOND_END", ERR_BEYOND_END, "IM911"},
  {"ERR_JOIN_RESULT", ERR_JOIN_RESULT, "IM912"},
  {"ERR_GROUP_BY_RESULT", ERR_GROUP_BY_RESULT, "IM913"},
  {"ERR_UNION_RESULT", ERR_UNION_RESULT, "IM914"},
  {"ERR_NOT_A_SELECT", ERR_NOT_A_SELECT, "IM915"},
  {"ERR_NO_ROWS_CHANGED", ERR_NO_ROWS_CHANGED, "01S03"},
  {"ERR_SEVERAL_ROWS_CHANGED", ERR_SEVERAL_ROWS_CHANGED, "01S04"},
  {"ERR_INVALID_NOW", ERR_INVALID_NOW, "S1011"},
  {"ERR_BAD_BOOKMARK", ERR_BAD_BOOKMARK, "S1111"},
  {"ERR_READ_ONLY_CONNECTION", ERR_READ_ONLY_CONNECTION, "IM916"},
  {"ERR_ARRAYS_WITH_POSITIONED", ERR_ARRAYS_WITH_POSITIONED, "IM917"},
  {"ERR_DUPLICATE_TABLE_NAME", ERR_DUPLICATE_TABLE_NAME, "IM918"},
  {"ERR_CONNECTION_BUSY", ERR_CONNECTION_BUSY, "IM921"},
  {"ERR_ORDER_BY_EXPRESSION", ERR_ORDER_BY_EXPRESSION, "IM919"},
  {"ERR_BAD_DESCRIPTOR_INDEX", ERR_BAD_DESCRIPTOR_INDEX, "07009"},
  {"ERR_KEYSET_UPDATES", ERR_KEYSET_UPDATES, "IM920"},
  {"ERR_AGENT_NEEDS_DATA", ERR_AGENT_NEEDS_DATA, "IM922"},
  {"ERR_SCALAR_AGGREGATE", ERR_SCALAR_AGGREGATE, "IM923"},
  {"ERR_FRACTION_TRUNCATED", ERR_FRACTION_TRUNCATED, "01S07"},
  {"ERR_GENERAL_WARNING", ERR_GENERAL_WARNING, "01000"},
  {"ERR_CURSOR_CONFLICT", ERR_CURSOR_CONFLICT, "01001"},
  {"ERR_DISCONNECT", ERR_DISCONNECT, "01002"},
  {"ERR_NULL_ELIMINATED", ERR_NULL_ELIMINATED, "01003"},
  {"ERR_STRING_TRUNCATED", ERR_STRING_TRUNCATED, "01004"},
  {"ERR_PRIVILEGE_NOT_GRANTED", ERR_PRIVILEGE_NOT_GRANTED, "01007"},
  {"ERR_BEFORE_FIRST_ROWSET", ERR_BEFORE_FIRST_ROWSET, "01S06"},
  {"ERR_FILE_DSN_SAVE", ERR_FILE_DSN_SAVE, "01S08"},
  {"ERR_BAD_KEYWORD", ERR_BAD_KEYWORD, "01S09"},
  {"ERR_COUNT_FIELD", ERR_COUNT_FIELD, "07002"},
  {"ERR_NOT_A_CURSOR_SPEC", ERR_NOT_A_CURSOR_SPEC, "07005"},
  {"ERR_DEFAULT_PARAMETER", ERR_DEFAULT_PARAMETER, "07S01"},
  {"ERR_FAILURE_IN_TRANSACTION", ERR_FAILURE_IN_TRANSACTION, "08007"},
  {"ERR_INDICATOR_REQUIRED", ERR_INDICATOR_REQUIRED, "22002"},
  {"ERR_BAD_DATETIME", ERR_BAD_DATETIME, "22007"},
  {"ERR_INTERVAL_OVERFLOW", ERR_INTERVAL_OVERFLOW, "22015"},
  {"ERR_BAD_CAST_VALUE", ERR_BAD_CAST_VALUE, "22018"},
  {"ERR_BAD_ESCAPE_CHAR", ERR_BAD_ESCAPE_CHAR, "22019"},
  {"ERR_BAD_ESCAPE_SEQUENCE", ERR_BAD_ESCAPE_SEQUENCE, "22025"},
  {"ERR_TRANSACTION", ERR_TRANSACTION, "25S01"},
  {"ERR_TRANSACTION_ACTIVE", ERR_TRANSACTION_ACTIVE, "25S02"},
  {"ERR_TRANSACTION_ROLLED_BACK", ERR_TRANSACTION_ROLLED_BACK, "25S03"},
  {"ERR_BAD_CATALOG", ERR_BAD_CATALOG, "3D000"},
  {"ERR_BAD_SCHEMA", ERR_BAD_SCHEMA, "3F000"},
  {"ERR_COMPLETION_UNKNOWN", ERR_COMPLETION_UNKNOWN, "40003"},
  {"ERR_MEMORY_MANAGEMENT", ERR_MEMORY_MANAGEMENT, "S1013"},
  {"ERR_HANDLE_LIMIT", ERR_HANDLE_LIMIT, "S1014"},
  {"ERR_MODIFY_IRD", ERR_MODIFY_IRD, "S1016"},
  {"ERR_AUTO_DESCRIPTOR", ERR_AUTO_DESCRIPTOR, "S1017"},
  {"ERR_CANCEL_DECLINED", ERR_CANCEL_DECLINED, "S1018"},
  {"ERR_PIECES_NOT_TEXT", ERR_PIECES_NOT_TEXT, "S1019"},
  {"ERR_NULL_CONCATENATION", ERR_NULL_CONCATENATION, "S1020"},
  {"ERR_INCONSISTENT_DESCRIPTOR", ERR_INCONSISTENT_DESCRIPTOR, "S1021"},
  {"ERR_BAD_ATTRIBUTE_VALUE", ERR_BAD_ATTRIBUTE_VALUE, "S1024"},
  {"ERR_BAD_COLUMN_TYPE", ERR_BAD_COLUMN_TYPE, "S1097"},
  {"ERR_BAD_PRECISION_OR_SCALE", ERR_BAD_PRECISION_OR_SCALE, "S1104"},
  {"ERR_CONNECTION_TIMEOUT", ERR_CONNECTION_TIMEOUT, "S1T01"},
  {"ERR_DIALOG_FAILED", ERR_DIALOG_FAILED, "IM008"},
  {"ERR_DSN_TOO_LONG", ERR_DSN_TOO_LONG, "IM010"},
  {"ERR_DRIVER_NAME_TOO_LONG", ERR_DRIVER_NAME_TOO_LONG, "IM011"},
  {"ERR_DRIVER_KEYWORD", ERR_DRIVER_KEYWORD, "IM012"},
  {"ERR_TRACE_FILE", ERR_TRACE_FILE, "IM013"},
  {"ERR_BAD_FILE_DSN", ERR_BAD_FILE_DSN, "IM014"},
  {"ERR_CORRUPT_FILE_DSN", ERR_CORRUPT_FILE_DSN, "IM015"},
  {"ERR_BULK_NOT_SUPPORTED", ERR_BULK_NOT_SUPPORTED, "IM924"},
  {"ERR_BOOKMARK_OUTSIDE_ROWSET", ERR_BOOKMARK_OUTSIDE_ROWSET, "IM925"},
  {"ERR_NO_VERSION_TABLE", ERR_NO_VERSION_TABLE, "IM926"},
  {"ERR_NEWER_BROKER", ERR_NEWER_BROKER, "IM927"},
  {"ERR_OUTER_JOIN_SCROLL", ERR_OUTER_JOIN_SCROLL, "IM928"},
  {"ERR_BAD_TEXT", ERR_BAD_TEXT, "22018"},
  {"ERR_MORE_RESULTS_CURSOR_TYPE", ERR_MORE_RESULTS_CURSOR_TYPE, "IM929"},
  {"ERR_MORE_RESULTS_CONCURRENCY", ERR_MORE_RESULTS_CONCURRENCY, "IM930"},
  {"ERR_DDL_DML_ONLY", ERR_DDL_DML_ONLY, "S1000"},
  {"ERR_BAD_SQL_TYPE", ERR_BAD_SQL_TYPE, "S1004"},
  {"ERR_BAD_HEX_LITERAL", ERR_BAD_HEX_LITERAL, "IM931"},
  {"ERR_NOT_PREPARED", ERR_NOT_PREPARED, "42000"},
  {"ERR_SSL_INIT", ERR_SSL_INIT, "IM600"},
  {"ERR_NO_SSL", ERR_NO_SSL, "IM601"},
  {"ERR_DTC_ENLIST", ERR_DTC_ENLIST, "IM932"},
  {"ERR_WORKER_ASSIGN", ERR_WORKER_ASSIGN, "IM933"},
  {"ERR_PREPARE_CURSOR_TYPE", ERR_PREPARE_CURSOR_TYPE, "IM934"},
  {"ERR_FAILOVER_COMPLETED", ERR_FAILOVER_COMPLETED, "IM500"},
  {"ERR_FAILOVER_ABORTED", ERR_FAILOVER_ABORTED, "IM501"},
};

// Works in both directions: the first loop shows that every listed name leads to a row with the
// expected state, and the comparison of counts shows that no row lacks a name.
TEST(ErrTable, NamesAgreeWithRows) {
  int named = 0;
  for (const NamedRow &n : kNamedRows) {
    const ErrorTableRow *row = ERR_Row(n.number);
    // Stops at the first name without a row, since the next line reads through the pointer and the
    // counts would no longer mean anything.
    ASSERT_NE(row, nullptr) << n.name << " names no row";
    EXPECT_STREQ(row->sqlState, n.state) << n.name;
    ++named;
  }
  int used = 0;
  // Counts the rows that exist, leaving out the gaps: of the numbers 1 to 184, 18 are unused, so
  // 166 names are needed. The equality proves full coverage as long as no two names share a
  // number.
  for (int32_t i = 1; i <= ERR_LAST_ROW; ++i) used += ERR_Row(i) != nullptr ? 1 : 0;
  EXPECT_EQ(named, used) << "a row of the table has no name in util/errnums.h";
}

}  // namespace
