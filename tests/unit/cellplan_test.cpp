// The one planner of bound values into agent cells, in each of its layouts
// (parameter rows, SetPos and bulk rows, SetPos rows the agent completes):
// the same value and length reach the agent as the same bytes whatever the
// layout, read back by the agent's own cell reader (JDBC_ReadParamValue);
// and a row's indicator, length and text are refused by one rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent/j_bind.h"
#include "odbc/exec/cellplan.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

const char *LayoutName(CellLayout layout) {
  switch (layout) {
    case CellLayout::Parameters: return "Parameters";
    case CellLayout::Rowset: return "Rowset";
    case CellLayout::RowsetV2: return "RowsetV2";
  }
  return "?";
}

std::string Wide(std::initializer_list<SQLWCHAR> units) {
  const std::vector<SQLWCHAR> v(units);
  return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(SQLWCHAR));
}

// One application value: its bytes in a buffer of 32 (zero after them) and
// its octet length, going to a value of sqlType.
struct ValueCase {
  const char *name;
  int16_t cType;
  std::string bytes;
  int64_t octetLength;   // as the application gave it; SQL_NTS measures
  std::string received;  // the bytes the agent reads from the cell (UTF-16 bytes for wide text)
  int32_t sqlType = 0;   // the parameter's or result column's SQL type; 0 not known
};

template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}
void PrintTo(const ValueCase &c, std::ostream *os) { *os << c.name; }

const ValueCase kValues[] = {
    {"charNulWithLength", SQL_C_CHAR, std::string("a\0b", 3), 3, std::string("a\0b", 3)},
    {"charNulNts", SQL_C_CHAR, std::string("a\0b", 3), SQL_NTS, "a"},
    {"charNulAtEnd", SQL_C_CHAR, std::string("ab\0", 3), 3, std::string("ab\0", 3)},
    {"charLengthShorterThanText", SQL_C_CHAR, "abcdef", 2, "ab"},
    {"charPlainNts", SQL_C_CHAR, "plain", SQL_NTS, "plain"},
    {"charEmpty", SQL_C_CHAR, "", 0, ""},
    {"wcharNulWithLength", SQL_C_WCHAR, Wide({'a', 0, 'b'}), 6, Wide({'a', 0, 'b'})},
    {"wcharNulNts", SQL_C_WCHAR, Wide({'a', 0, 'b'}), SQL_NTS, Wide({'a'})},
    // A zero byte inside a unit is not a NUL unit.
    {"wcharZeroByteInUnit", SQL_C_WCHAR, Wide({0x0100, 'b'}), SQL_NTS, Wide({0x0100, 'b'})},
    {"binaryNul", SQL_C_BINARY, std::string("a\0b", 3), 3, std::string("a\0b", 3)},
    {"binaryAllNul", SQL_C_BINARY, std::string(4, '\0'), 4, std::string(4, '\0')},
    // Converted to the SQL type: a big integer is its digits alone, an
    // escape literal stays text for a text type, text for a binary type is
    // hexadecimal digits (an odd last one dropped).
    {"sbigintToVarchar", SQL_C_SBIGINT, Bytes<int64_t>(-42), 8, "-42", SQL_VARCHAR},
    {"ubigintToBigint", SQL_C_UBIGINT, Bytes<uint64_t>(UINT64_MAX), 8, "18446744073709551615", SQL_BIGINT},
    {"charEscapeToVarchar", SQL_C_CHAR, "{d '2024-01-02'}", SQL_NTS, "{d '2024-01-02'}", SQL_VARCHAR},
    {"wcharEscapeToWvarchar", SQL_C_WCHAR, Wide({'{', 't', ' ', '\'', '1', ':', '2', ':', '3', '\'', '}'}), SQL_NTS,
     Wide({'{', 't', ' ', '\'', '1', ':', '2', ':', '3', '\'', '}'}), SQL_WVARCHAR},
    {"charHexToVarbinary", SQL_C_CHAR, "CAFE00", SQL_NTS, std::string("\xCA\xFE\x00", 3), SQL_VARBINARY},
    {"charOddHexToBinary", SQL_C_CHAR, "abc", SQL_NTS, "\xAB", SQL_BINARY},
    {"wcharHexToLongvarbinary", SQL_C_WCHAR, Wide({'c', 'a', 'f', 'e'}), SQL_NTS, "\xCA\xFE", SQL_LONGVARBINARY},
};

class CellPlanValues : public ::testing::TestWithParam<ValueCase> {};

// The bytes the agent reads from cell 0 of col.
std::string Received(const ColumnBuffer *col) {
  JbValue v{};
  EXPECT_EQ(JDBC_ReadParamValue(col, 0, &v), 0);
  switch (v.cls) {
    case JBV_TEXT: return std::string(v.text, static_cast<size_t>(v.count));
    case JBV_WTEXT:
      return std::string(reinterpret_cast<const char *>(v.wtext), static_cast<size_t>(v.count) * sizeof(SQLWCHAR));
    case JBV_BINARY: return std::string(reinterpret_cast<const char *>(v.bytes), static_cast<size_t>(v.count));
    default: return "<class " + std::to_string(static_cast<int>(v.cls)) + ">";
  }
}

CellValue ReadOne(const void *context, int32_t) { return *static_cast<const CellValue *>(context); }

TEST_P(CellPlanValues, EveryLayoutSendsTheSameBytes) {
  const ValueCase &c = GetParam();
  uint8_t buffer[32] = {};
  memcpy(buffer, c.bytes.data(), c.bytes.size());
  int64_t octet = c.octetLength;
  const CellValue value = CellReadValue(CellValueAt{buffer, &octet, &octet, nullptr, 0}, c.cType, sizeof buffer, false);
  ASSERT_EQ(value.state, CellState::Value);
  for (CellLayout layout : {CellLayout::Parameters, CellLayout::Rowset, CellLayout::RowsetV2}) {
    SCOPED_TRACE(LayoutName(layout));
    const CellColumn column{c.cType, c.sqlType, false, true};
    const CellPlan plan = CellPlanColumn(column, CellRows{&value, &ReadOne, 1}, layout);
    RowBuffer rb{};
    ASSERT_EQ(RB_Init(&rb, 1), 0);
    rb.colCount = 1;
    rb.cols[0].tag = plan.tag;
    rb.cols[0].width = static_cast<uint32_t>(plan.width);
    ASSERT_EQ(RB_AllocRows(&rb, 1), 0);
    rb.rowCount = 1;
    ASSERT_EQ(CellFill(plan, &rb.cols[0], 0, value), 0);
    EXPECT_EQ(rb.cols[0].ind[0], kRbIndValue);
    EXPECT_EQ(Received(&rb.cols[0]), c.received);
    RB_Destroy(&rb);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CellPlanValues, ::testing::ValuesIn(kValues),
                         [](const auto &info) { return std::string(info.param.name); });

// The indicator and octet length a row may carry: one rule for parameter
// rows and rowset rows, which differ only in SQL_DEFAULT_PARAM (a parameter
// asking for its default; for a bound column just a bad length).
struct LengthCase {
  const char *name;
  int16_t cType;
  int64_t octetLength;
  int64_t indicator;
  int32_t parameterError;
  int32_t rowsetError;
};
void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

const LengthCase kLengths[] = {
    {"charExplicit", SQL_C_CHAR, 3, 3, 0, 0},
    {"charNts", SQL_C_CHAR, SQL_NTS, SQL_NTS, 0, 0},
    {"charNull", SQL_C_CHAR, SQL_NULL_DATA, SQL_NULL_DATA, 0, 0},
    {"charDataAtExec", SQL_C_CHAR, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, 0, 0},
    {"charLenDataAtExec", SQL_C_CHAR, SQL_LEN_DATA_AT_EXEC(10), SQL_LEN_DATA_AT_EXEC(10), 0, 0},
    {"charMinusSeven", SQL_C_CHAR, -7, -7, ERR_BAD_LENGTH, ERR_BAD_LENGTH},
    {"wcharMinusSeven", SQL_C_WCHAR, -7, -7, ERR_BAD_LENGTH, ERR_BAD_LENGTH},
    {"binaryMinusSeven", SQL_C_BINARY, -7, -7, ERR_BAD_LENGTH, ERR_BAD_LENGTH},
    {"charColumnIgnore", SQL_C_CHAR, SQL_COLUMN_IGNORE, SQL_COLUMN_IGNORE, ERR_BAD_LENGTH, ERR_BAD_LENGTH},
    {"charDefault", SQL_C_CHAR, SQL_DEFAULT_PARAM, SQL_DEFAULT_PARAM, ERR_DEFAULT_PARAMETER, ERR_BAD_LENGTH},
    {"longDefault", SQL_C_SLONG, SQL_DEFAULT_PARAM, SQL_DEFAULT_PARAM, ERR_DEFAULT_PARAMETER, 0},
    // A fixed-size value has no length to be bad.
    {"longMinusSeven", SQL_C_SLONG, -7, -7, 0, 0},
    // The NULL indicator wins over a bad length in its own cell.
    {"nullIndicatorBadLength", SQL_C_CHAR, -7, SQL_NULL_DATA, 0, 0},
};

class CellPlanLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(CellPlanLengths, OneRuleForEveryBuffer) {
  const LengthCase &c = GetParam();
  const char text[] = "abc";
  int64_t octet = c.octetLength;
  int64_t indicator = c.indicator;
  const CellValueAt at{reinterpret_cast<const uint8_t *>(text), &octet, &indicator, nullptr, 0};
  EXPECT_EQ(CellLengthError(at, c.cType, true), c.parameterError);
  EXPECT_EQ(CellLengthError(at, c.cType, false), c.rowsetError);
}

INSTANTIATE_TEST_SUITE_P(Table, CellPlanLengths, ::testing::ValuesIn(kLengths),
                         [](const auto &info) { return std::string(info.param.name); });

// Text refused before anything is built: text for a binary SQL type must be
// hexadecimal digits (22018 by ODBC's conversion table), other text must be
// well-formed; the binary rule comes first, so bad UTF-8 going to a binary
// type answers as a bad hexadecimal digit.
struct ValueErrorCase {
  const char *name;
  int16_t cType;
  int32_t sqlType;
  std::string bytes;
  int32_t error;
};
void PrintTo(const ValueErrorCase &c, std::ostream *os) { *os << c.name; }

const ValueErrorCase kValueErrors[] = {
    {"hexToBinary", SQL_C_CHAR, SQL_BINARY, "CAFE", 0},
    {"hexToVarbinaryOddDigits", SQL_C_CHAR, SQL_VARBINARY, "CAF", 0},
    {"nonHexToBinary", SQL_C_CHAR, SQL_BINARY, "CAFG", ERR_BAD_CAST_VALUE},
    {"nonHexToVarbinary", SQL_C_CHAR, SQL_VARBINARY, "0xCAFE", ERR_BAD_CAST_VALUE},
    {"oddNonHexToLongvarbinary", SQL_C_CHAR, SQL_LONGVARBINARY, "CAFEZ", ERR_BAD_CAST_VALUE},
    {"badUtf8ToBinary", SQL_C_CHAR, SQL_BINARY, "CA\xC0\x80", ERR_BAD_CAST_VALUE},
    {"wideHexToVarbinary", SQL_C_WCHAR, SQL_VARBINARY, Wide({'c', 'a', 'f', 'e'}), 0},
    {"wideNonHexToVarbinary", SQL_C_WCHAR, SQL_VARBINARY, Wide({'c', 'a', 'f', 'g'}), ERR_BAD_CAST_VALUE},
    {"wideBeyondAsciiToBinary", SQL_C_WCHAR, SQL_BINARY, Wide({'c', 'a', 0x0166, 'e'}), ERR_BAD_CAST_VALUE},
    // Not hexadecimal, but not going to a binary type: text as it stands.
    {"nonHexToVarchar", SQL_C_CHAR, SQL_VARCHAR, "CAFG", 0},
    {"nonHexTypeNotKnown", SQL_C_CHAR, 0, "CAFG", 0},
    {"badUtf8ToVarchar", SQL_C_CHAR, SQL_VARCHAR, "a\xC0\x80", ERR_BAD_TEXT},
    {"loneSurrogateToWvarchar", SQL_C_WCHAR, SQL_WVARCHAR, Wide({'a', 0xD83D}), ERR_BAD_TEXT},
    // Binary data is bytes, never hexadecimal text.
    {"binaryToBinary", SQL_C_BINARY, SQL_BINARY, "GG", 0},
};

class CellPlanValueErrors : public ::testing::TestWithParam<ValueErrorCase> {};

TEST_P(CellPlanValueErrors, RefusedBeforeAnythingIsBuilt) {
  const ValueErrorCase &c = GetParam();
  const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());  // exactly its size
  const CellValue value{CellState::Value, bytes.data(), static_cast<int64_t>(bytes.size())};
  EXPECT_EQ(CellValueError(c.cType, c.sqlType, value), c.error);
}

TEST(CellPlanValueErrors, NullAndWithheldValuesAreNeverRefused) {
  EXPECT_EQ(CellValueError(SQL_C_CHAR, SQL_BINARY, CellValue{CellState::Null, nullptr, 0}), 0);
  EXPECT_EQ(CellValueError(SQL_C_CHAR, SQL_BINARY, CellValue{CellState::Withheld, nullptr, 0}), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CellPlanValueErrors, ::testing::ValuesIn(kValueErrors),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
