// The one table of C types (see util/ctype_table.h).
#include "util/ctype_table.h"

#include <cstddef>

#include "util/rowbuf.h"

namespace {

using C = CTypeClass;

constexpr uint8_t kNumericSize = sizeof(SQL_NUMERIC_STRUCT);
constexpr uint8_t kDateSize = sizeof(DATE_STRUCT);
constexpr uint8_t kTimeSize = sizeof(TIME_STRUCT);
constexpr uint8_t kTimestampSize = sizeof(TIMESTAMP_STRUCT);
constexpr uint8_t kGuidSize = sizeof(SQLGUID);

// A BIGINT travels to the agent as its decimal text, left-aligned and padded
// in a fixed text cell; a GUID as its 36-character canonical text.
constexpr uint32_t kBigintCellWidth = 32;
constexpr uint32_t kGuidCellWidth = 36;

constexpr CTypeRow kRows[] = {
    // cType, name, class, octets, signed, lowest, highest, cell tag, cell width
    {SQL_C_CHAR, "SQL_C_CHAR", C::kText, 0, false, 0, 0, BT_FIXCHAR, 0},
    {SQL_C_WCHAR, "SQL_C_WCHAR", C::kWideText, 0, false, 0, 0, BT_FIXWCHAR, 0},
    {SQL_C_BINARY, "SQL_C_BINARY", C::kBinary, 0, false, 0, 0, BT_FIXBIN, 0},
    {SQL_C_BIT, "SQL_C_BIT", C::kBit, 1, false, 0, 0, BT_BIT, 1},
    {SQL_C_TINYINT, "SQL_C_TINYINT", C::kInteger, 1, true, INT8_MIN, INT8_MAX, BT_I8, 1},
    {SQL_C_STINYINT, "SQL_C_STINYINT", C::kInteger, 1, true, INT8_MIN, INT8_MAX, BT_I8, 1},
    {SQL_C_UTINYINT, "SQL_C_UTINYINT", C::kInteger, 1, false, 0, UINT8_MAX, BT_U8, 1},
    {SQL_C_SHORT, "SQL_C_SHORT", C::kInteger, 2, true, INT16_MIN, INT16_MAX, BT_I16, 2},
    {SQL_C_SSHORT, "SQL_C_SSHORT", C::kInteger, 2, true, INT16_MIN, INT16_MAX, BT_I16, 2},
    {SQL_C_USHORT, "SQL_C_USHORT", C::kInteger, 2, false, 0, UINT16_MAX, BT_U16, 2},
    {SQL_C_LONG, "SQL_C_LONG", C::kInteger, 4, true, INT32_MIN, INT32_MAX, BT_I32, 4},
    {SQL_C_SLONG, "SQL_C_SLONG", C::kInteger, 4, true, INT32_MIN, INT32_MAX, BT_I32, 4},
    {SQL_C_ULONG, "SQL_C_ULONG", C::kInteger, 4, false, 0, UINT32_MAX, BT_U32, 4},
    {SQL_C_SBIGINT, "SQL_C_SBIGINT", C::kInteger, 8, true, INT64_MIN, INT64_MAX, BT_FIXCHAR,
     kBigintCellWidth},
    {SQL_C_UBIGINT, "SQL_C_UBIGINT", C::kInteger, 8, false, 0, UINT64_MAX, BT_FIXCHAR,
     kBigintCellWidth},
    {SQL_C_FLOAT, "SQL_C_FLOAT", C::kReal, 4, false, 0, 0, BT_FLOAT, 4},
    {SQL_C_DOUBLE, "SQL_C_DOUBLE", C::kReal, 8, false, 0, 0, BT_DOUBLE, 8},
    // A double cell when nothing else is said; the parameter, SetPos and
    // data-at-execution paths send the exact decimal text instead.
    {SQL_C_NUMERIC, "SQL_C_NUMERIC", C::kNumeric, kNumericSize, false, 0, 0, BT_DOUBLE, 8},
    {SQL_C_DATE, "SQL_C_DATE", C::kDate, kDateSize, false, 0, 0, BT_DATE, kDateSize},
    {SQL_C_TIME, "SQL_C_TIME", C::kTime, kTimeSize, false, 0, 0, BT_TIME, kTimeSize},
    {SQL_C_TIMESTAMP, "SQL_C_TIMESTAMP", C::kTimestamp, kTimestampSize, false, 0, 0, BT_TIMESTAMP,
     kTimestampSize},
    {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE", C::kDate, kDateSize, false, 0, 0, BT_DATE, kDateSize},
    {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME", C::kTime, kTimeSize, false, 0, 0, BT_TIME, kTimeSize},
    {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP", C::kTimestamp, kTimestampSize, false, 0, 0,
     BT_TIMESTAMP, kTimestampSize},
    {SQL_C_GUID, "SQL_C_GUID", C::kGuid, kGuidSize, false, 0, 0, BT_FIXCHAR, kGuidCellWidth},
};

constexpr int32_t kRowCount = static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0]));

// The rows agree with themselves: a variable type has no cell width, a fixed
// one a size, and only integers carry a sign or a range.
constexpr bool RowsAreConsistent() {
  for (const CTypeRow &r : kRows) {
    const bool variable = r.typeClass == C::kText || r.typeClass == C::kWideText ||
                          r.typeClass == C::kBinary;
    if (variable != (r.octetSize == 0)) return false;
    if (variable && r.cellWidth != 0) return false;
    if (r.typeClass != C::kInteger && (r.isSigned || r.lowest != 0 || r.highest != 0)) return false;
  }
  return true;
}
static_assert(RowsAreConsistent(), "C-type rows: size, class and range must agree");
static_assert(kNumericSize == 19 && kDateSize == 6 && kTimeSize == 6 && kTimestampSize == 16 &&
              kGuidSize == 16);

constexpr const char *kUnknownName = "(unknown type)";

// Direct index from a code to its row (every C type code lies between
// SQL_C_UTINYINT, -28, and SQL_C_TYPE_TIMESTAMP, 93): -1 where no row is.
constexpr int32_t kLowestCode = SQL_C_UTINYINT;
constexpr int32_t kHighestCode = SQL_C_TYPE_TIMESTAMP;
struct RowIndex {
  int8_t row[kHighestCode - kLowestCode + 1];
};
constexpr RowIndex MakeIndex() {
  RowIndex index{};
  for (int8_t &slot : index.row) slot = -1;
  for (int32_t i = 0; i < kRowCount; i++) index.row[kRows[i].cType - kLowestCode] = static_cast<int8_t>(i);
  return index;
}
constexpr RowIndex kIndex = MakeIndex();

constexpr bool CodesInRange() {
  for (const CTypeRow &r : kRows)
    if (r.cType < kLowestCode || r.cType > kHighestCode) return false;
  return true;
}
static_assert(CodesInRange(), "the row index covers every C type code");

}  // namespace

const CTypeRow *CTypeFind(int32_t cType) {
  if (cType < kLowestCode || cType > kHighestCode) return nullptr;
  const int8_t row = kIndex.row[cType - kLowestCode];
  return row >= 0 ? &kRows[row] : nullptr;
}

const CTypeRow *CTypeRows(int32_t *count) {
  if (count != nullptr) *count = kRowCount;
  return kRows;
}

SQLSMALLINT CTypeOctetSize(int32_t cType) {
  const CTypeRow *r = CTypeFind(cType);
  return r != nullptr ? r->octetSize : 0;
}

const char *CTypeName(int32_t cType) {
  const CTypeRow *r = CTypeFind(cType);
  return r != nullptr ? r->name : kUnknownName;
}

bool CTypeIsVariable(int32_t cType) {
  const CTypeRow *r = CTypeFind(cType);
  return r != nullptr && r->octetSize == 0;
}

uint32_t CTypeCell(int32_t cType, uint32_t *width) {
  const CTypeRow *r = CTypeFind(cType);
  if (width != nullptr) *width = r != nullptr ? r->cellWidth : 0;
  return r != nullptr ? r->cellTag : BT_FIXCHAR;
}
