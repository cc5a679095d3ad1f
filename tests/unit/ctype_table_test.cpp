// The one C-type table checked against what it describes: each row's octet
// size, sign and range against the C type ODBC defines for it (sizeof and
// std::numeric_limits of the application's variable), and its cell against
// the row-buffer tag's own width. Rows where the old per-file switches gave
// different answers (SQL_C_GUID: 16 bytes in the buffer, 36 characters in a
// cell; SQL_C_NUMERIC: 19 bytes, no SQLSetParam type) are pinned by name.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "util/ctype_table.h"
#include "util/rowbuf.h"

namespace {

struct Expected {
  const char *name;
  int32_t cType;
  size_t size;         // sizeof the application's variable; 0 for variable-length types
  bool isInteger;
  bool isSigned;
  int64_t lowest;
  uint64_t highest;
  uint32_t cellTag;
  uint32_t cellWidth;
};
void PrintTo(const Expected &e, std::ostream *os) { *os << e.name; }

template <typename T>
constexpr Expected Integer(const char *name, int32_t cType, uint32_t tag, uint32_t width) {
  return {name,
          cType,
          sizeof(T),
          true,
          std::numeric_limits<T>::is_signed,
          static_cast<int64_t>(std::numeric_limits<T>::min()),
          static_cast<uint64_t>(std::numeric_limits<T>::max()),
          tag,
          width};
}

template <typename T>
constexpr Expected Fixed(const char *name, int32_t cType, uint32_t tag, uint32_t width) {
  return {name, cType, sizeof(T), false, false, 0, 0, tag, width};
}

constexpr Expected Variable(const char *name, int32_t cType, uint32_t tag) {
  return {name, cType, 0, false, false, 0, 0, tag, 0};
}

const Expected kRows[] = {
    Variable("SQL_C_CHAR", SQL_C_CHAR, BT_FIXCHAR),
    Variable("SQL_C_WCHAR", SQL_C_WCHAR, BT_FIXWCHAR),
    Variable("SQL_C_BINARY", SQL_C_BINARY, BT_FIXBIN),
    Fixed<SQLCHAR>("SQL_C_BIT", SQL_C_BIT, BT_BIT, 1),
    Integer<SQLSCHAR>("SQL_C_TINYINT", SQL_C_TINYINT, BT_I8, 1),
    Integer<SQLSCHAR>("SQL_C_STINYINT", SQL_C_STINYINT, BT_I8, 1),
    Integer<SQLCHAR>("SQL_C_UTINYINT", SQL_C_UTINYINT, BT_U8, 1),
    Integer<SQLSMALLINT>("SQL_C_SHORT", SQL_C_SHORT, BT_I16, 2),
    Integer<SQLSMALLINT>("SQL_C_SSHORT", SQL_C_SSHORT, BT_I16, 2),
    Integer<SQLUSMALLINT>("SQL_C_USHORT", SQL_C_USHORT, BT_U16, 2),
    Integer<SQLINTEGER>("SQL_C_LONG", SQL_C_LONG, BT_I32, 4),
    Integer<SQLINTEGER>("SQL_C_SLONG", SQL_C_SLONG, BT_I32, 4),
    Integer<SQLUINTEGER>("SQL_C_ULONG", SQL_C_ULONG, BT_U32, 4),
    // BIGINT values reach the agent as decimal text in a 32-byte cell.
    Integer<SQLBIGINT>("SQL_C_SBIGINT", SQL_C_SBIGINT, BT_FIXCHAR, 32),
    Integer<SQLUBIGINT>("SQL_C_UBIGINT", SQL_C_UBIGINT, BT_FIXCHAR, 32),
    Fixed<SQLREAL>("SQL_C_FLOAT", SQL_C_FLOAT, BT_FLOAT, 4),
    Fixed<SQLDOUBLE>("SQL_C_DOUBLE", SQL_C_DOUBLE, BT_DOUBLE, 8),
    Fixed<SQL_NUMERIC_STRUCT>("SQL_C_NUMERIC", SQL_C_NUMERIC, BT_DOUBLE, 8),
    Fixed<DATE_STRUCT>("SQL_C_DATE", SQL_C_DATE, BT_DATE, 6),
    Fixed<TIME_STRUCT>("SQL_C_TIME", SQL_C_TIME, BT_TIME, 6),
    Fixed<TIMESTAMP_STRUCT>("SQL_C_TIMESTAMP", SQL_C_TIMESTAMP, BT_TIMESTAMP, 16),
    Fixed<SQL_DATE_STRUCT>("SQL_C_TYPE_DATE", SQL_C_TYPE_DATE, BT_DATE, 6),
    Fixed<SQL_TIME_STRUCT>("SQL_C_TYPE_TIME", SQL_C_TYPE_TIME, BT_TIME, 6),
    Fixed<SQL_TIMESTAMP_STRUCT>("SQL_C_TYPE_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, BT_TIMESTAMP, 16),
    // 16 bytes in the application's buffer, its 36-character text in a cell.
    Fixed<SQLGUID>("SQL_C_GUID", SQL_C_GUID, BT_FIXCHAR, 36),
};

class CTypeRowTest : public ::testing::TestWithParam<Expected> {};

TEST_P(CTypeRowTest, MatchesTheCTypeItDescribes) {
  const Expected &e = GetParam();
  const CTypeRow *row = CTypeFind(e.cType);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->cType, e.cType);
  EXPECT_STREQ(row->name, e.name);
  EXPECT_STREQ(CTypeName(e.cType), e.name);
  EXPECT_EQ(static_cast<size_t>(row->octetSize), e.size);
  EXPECT_EQ(static_cast<size_t>(CTypeOctetSize(e.cType)), e.size);
  EXPECT_EQ(CTypeIsVariable(e.cType), e.size == 0);
  EXPECT_EQ(row->typeClass == CTypeClass::kInteger, e.isInteger);
  EXPECT_EQ(row->isSigned, e.isSigned);
  EXPECT_EQ(row->lowest, e.isInteger ? e.lowest : 0);
  EXPECT_EQ(row->highest, e.isInteger ? e.highest : 0);
  uint32_t width = 99;
  EXPECT_EQ(CTypeCell(e.cType, &width), e.cellTag);
  EXPECT_EQ(width, e.cellWidth);
  EXPECT_EQ(CTypeCell(e.cType, nullptr), e.cellTag);
  // A numeric or date-time cell has the width its tag gives it.
  if (BT_FixedWidth(e.cellTag) != 0) {
    EXPECT_EQ(width, BT_FixedWidth(e.cellTag));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CTypeRowTest, ::testing::ValuesIn(kRows),
                         [](const auto &info) { return std::string(info.param.name); });

// The table holds exactly the rows above, each code once.
TEST(CTypeTable, HoldsEveryAcceptedCTypeOnce) {
  int32_t count = 0;
  const CTypeRow *rows = CTypeRows(&count);
  ASSERT_EQ(count, static_cast<int32_t>(sizeof kRows / sizeof kRows[0]));
  std::set<int32_t> codes;
  for (int32_t i = 0; i < count; i++) {
    EXPECT_TRUE(codes.insert(rows[i].cType).second) << rows[i].name;
    EXPECT_EQ(CTypeFind(rows[i].cType), &rows[i]) << rows[i].name;
  }
}

// Codes with no row: the C type placeholders, the interval types the driver
// does not take, codes around and outside the table's span.
TEST(CTypeTable, CodesWithoutRowAnswerNothing) {
  for (int32_t code : {int32_t{SQL_C_DEFAULT}, int32_t{SQL_ARD_TYPE},
                       int32_t{SQL_C_INTERVAL_DAY}, int32_t{SQL_C_INTERVAL_YEAR_TO_MONTH}, 0, 3, -1,
                       -29, 94, 32767, -32768, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(CTypeFind(code), nullptr) << code;
    EXPECT_EQ(CTypeOctetSize(code), 0) << code;
    EXPECT_FALSE(CTypeIsVariable(code)) << code;
    EXPECT_STREQ(CTypeName(code), "(unknown type)") << code;
    uint32_t width = 99;
    EXPECT_EQ(CTypeCell(code, &width), static_cast<uint32_t>(BT_FIXCHAR)) << code;
    EXPECT_EQ(width, 0u) << code;
  }
}

}  // namespace
