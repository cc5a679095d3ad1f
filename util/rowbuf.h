// Row buffers: the one carrier of result rows and parameter sets between the
// agent, the cursor layer and the conversions. A RowBuffer stores its rows
// column by column; each ColumnBuffer has a storage tag (BufferType), a fixed
// element width and one 16-bit indicator per row. The cell of row r starts at
// byte r * width of the column's data array, so cells may be misaligned:
// read and write them with memcpy (or the CB_GetLong / CB_SetLong helpers).
//
// Ownership: a RowBuffer record belongs to whoever created it; RB_Destroy
// frees only what the record holds. The blocks that pointer-tag cells (15,
// 16, 26) point to belong to their column: copies duplicate them, moves
// clear the source's pointer, and a NULL cell holds {0, none} (only
// RB_WidenColumn gives NULL cells a block).
//
// Results: 0, ERR_GENERAL (bad argument or shape; nothing changed unless a
// function says otherwise) or ERR_NO_MEMORY. Nothing here logs or ends the
// process. All memory comes from the C heap (util/heap.h). One thread at a
// time.
#pragma once

#include <cstdint>
#include <cstring>

#include "util/coldesc.h"

// Storage tags of a column, with the element width CB_TypeWidth gives for a
// declared length n (bytes for narrow text and binary, characters for UTF-16).
enum BufferType : uint32_t {
  BT_NONE = 0,        // placeholder column without values; width 1
  BT_FIXCHAR = 1,     // fixed-length text, no terminator; n
  BT_BIT = 2,         // one byte 0 or 1; 1
  BT_I8 = 3,          // 1
  BT_I16 = 4,         // 2
  BT_I32 = 5,         // 4
  BT_U8 = 6,          // 1
  BT_U16 = 7,         // 2
  BT_U32 = 8,         // 4
  BT_FLOAT = 9,       // 4
  BT_DOUBLE = 10,     // 8
  BT_DATE = 11,       // DATE_STRUCT; 6
  BT_TIME = 12,       // TIME_STRUCT; 6
  BT_TIMESTAMP = 13,  // TIMESTAMP_STRUCT; 16
  BT_FIXBIN = 14,     // fixed-length binary; n
  BT_LONGCHAR = 15,   // LongCell, length in bytes; 16
  BT_LONGBIN = 16,    // LongCell, length in bytes; 16
  BT_CSTR = 17,       // NUL-terminated text; n + 1
  BT_VCHAR1 = 18,     // text after a u8 length; n + 1
  BT_VCHAR2 = 19,     // text after a u16 length; n + 2 rounded to 2
  BT_VCHAR4 = 20,     // text after a 32-bit length; n + 4 rounded to 4
  BT_VBIN1 = 21,      // binary after a u8 length; n + 1
  BT_VBIN2 = 22,      // binary after a u16 length; n + 2 rounded to 2
  BT_VBIN4 = 23,      // binary after a 32-bit length; n + 4 rounded to 4
  BT_FIXWCHAR = 24,   // fixed-length UTF-16 text, no terminator; 2n
  BT_WSTR = 25,       // UTF-16 text ending in a 16-bit NUL; 2n + 2
  BT_LONGWCHAR = 26,  // LongCell, length in UTF-16 units; 16
  BT_VWCHAR4 = 27,    // UTF-16 text after a 32-bit length in units; 2n + 4 rounded to 4
};

// A date cell (BT_DATE, and the date part of BT_TIMESTAMP) is ODBC's
// structure, whose year has 16 bits. A year beyond them (PostgreSQL's
// timestamps reach 294276, its dates 5874897) is kept whole rather than
// wrapped: year holds the year's low 16 bits (as a signed value), month has
// kRbWideYear set and the rest of the year, a signed 11-bit count of 65536
// years, in bits 4-14 above the month. Conversions give such a year in full
// as text and 22008 for a structure. The Java block reader
// (RowBlock.putDate) writes the same form.
inline constexpr uint16_t kRbWideYear = 0x8000;   // month: the year goes on in bits 4-14
inline constexpr uint16_t kRbMonthMask = 0x000F;  // month: the month of a wide-year cell
inline constexpr int32_t kRbYearMin = -1024 * 65536 - 32768;  // least year a cell keeps
inline constexpr int32_t kRbYearMax = 1023 * 65536 + 32767;   // greatest year a cell keeps

// Writes year and month (1-12) into a cell's fields. False, with nothing
// written, for a year beyond kRbYearMin..kRbYearMax.
[[nodiscard]] constexpr bool RB_PutYear(int32_t year, uint16_t month, int16_t *cellYear, uint16_t *cellMonth) {
  if (year < kRbYearMin || year > kRbYearMax) return false;
  const auto low = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(year) & 0xFFFF));
  const int32_t upper = (year - low) / 65536;
  *cellYear = low;
  *cellMonth = upper == 0 ? month
                          : static_cast<uint16_t>(kRbWideYear | (static_cast<uint32_t>(upper) & 0x7FF) << 4 |
                                                  (month & kRbMonthMask));
  return true;
}

// True when a cell's month says its year does not fit the 16-bit field.
[[nodiscard]] constexpr bool RB_WideYear(uint16_t cellMonth) { return (cellMonth & kRbWideYear) != 0; }

// The whole year of a cell's year and month fields.
[[nodiscard]] constexpr int32_t RB_CellYear(int16_t cellYear, uint16_t cellMonth) {
  if (!RB_WideYear(cellMonth)) return cellYear;
  int32_t upper = (cellMonth >> 4) & 0x7FF;
  if (upper >= 1024) upper -= 2048;
  return upper * 65536 + cellYear;
}

// The month of a cell's month field.
[[nodiscard]] constexpr uint16_t RB_CellMonth(uint16_t cellMonth) {
  return RB_WideYear(cellMonth) ? static_cast<uint16_t>(cellMonth & kRbMonthMask) : cellMonth;
}

static_assert([] {
  int16_t y = 0;
  uint16_t m = 0;
  return RB_PutYear(294276, 12, &y, &m) && y == 32132 && RB_WideYear(m) && RB_CellYear(y, m) == 294276 &&
         RB_CellMonth(m) == 12 && RB_PutYear(-43, 3, &y, &m) && y == -43 && m == 3 &&
         RB_PutYear(kRbYearMin, 1, &y, &m) && RB_CellYear(y, m) == kRbYearMin && RB_PutYear(kRbYearMax, 1, &y, &m) &&
         RB_CellYear(y, m) == kRbYearMax && RB_PutYear(-40000, 1, &y, &m) && RB_CellYear(y, m) == -40000 &&
         !RB_PutYear(kRbYearMax + 1, 1, &y, &m);
}());

// Indicator values.
inline constexpr int16_t kRbIndValue = 0;        // the cell holds a value
inline constexpr int16_t kRbIndNull = -1;        // NULL; every fresh row
inline constexpr int16_t kRbIndDataAtExec = -2;  // value supplied later (SQLPutData)
inline constexpr int16_t kRbIndLongAside = -3;   // long value kept aside, fetched in pieces
inline constexpr int16_t kRbIndIgnored = -4;     // row ignored by a row operation

// Cell of the pointer tags 15, 16 and 26.
struct LongCell {
  int32_t len;   // bytes (15, 16) or UTF-16 units (26)
  uint32_t pad;  // always 0
  void *ptr;     // heap block owned by the column, or NULL
};
static_assert(sizeof(LongCell) == 16, "pointer-tag cells are 16 bytes, pointer at 8");

struct ColumnBuffer {
  uint32_t tag;        // BufferType
  uint32_t width;      // element width in bytes
  int16_t *ind;        // allocRows indicators, or NULL
  uint8_t *data;       // allocRows * width + 1 zeroed bytes, or NULL
  uint32_t allocRows;  // rows the two arrays hold; written by CB_AllocRows and CB_Free only
};

struct RowBuffer {
  uint16_t colCapacity;  // entries in cols
  int32_t rowCapacity;   // rows allocated in each used column; never negative
  uint16_t colCount;     // columns in use, at most colCapacity
  int32_t rowCount;      // rows holding data, at most rowCapacity; never negative
  ColumnBuffer *cols;    // colCapacity entries, or NULL
};

// --- Cell helpers ------------------------------------------------------------

inline bool BT_IsPointer(uint32_t tag) {
  return tag == BT_LONGCHAR || tag == BT_LONGBIN || tag == BT_LONGWCHAR;
}
inline bool BT_IsWide(uint32_t tag) { return tag >= BT_FIXWCHAR && tag <= BT_VWCHAR4; }
// Width of a numeric or date-time tag (2 to 13), which no declared length
// changes; 0 for every other tag.
inline uint32_t BT_FixedWidth(uint32_t tag) {
  switch (tag) {
    case BT_BIT:
    case BT_I8:
    case BT_U8:
      return 1;
    case BT_I16:
    case BT_U16:
      return 2;
    case BT_I32:
    case BT_U32:
    case BT_FLOAT:
      return 4;
    case BT_DOUBLE:
      return 8;
    case BT_DATE:
    case BT_TIME:
      return 6;
    case BT_TIMESTAMP:
      return 16;
    default:
      return 0;
  }
}
// How a tag stores a value of a declared length n in its cell, the one rule
// that CB_TypeWidth, the fetch block sizing, the agent's fetch and GetColumn
// read: [prefix][n units][terminator], the whole rounded up to a multiple of
// the prefix, where a unit is 2 bytes for the UTF-16 tags (24 to 27) and 1
// otherwise. The numeric and date-time tags have their BT_FixedWidth, the
// pointer tags a LongCell and BT_NONE 1 byte.
//
// Bytes of the length prefix that starts a cell: 1 (18, 21), 2 (19, 22) or
// 4 (20, 23, 27); 0 for every other tag.
inline uint32_t BT_PrefixSize(uint32_t tag) {
  switch (tag) {
    case BT_VCHAR1:
    case BT_VBIN1:
      return 1;
    case BT_VCHAR2:
    case BT_VBIN2:
      return 2;
    case BT_VCHAR4:
    case BT_VBIN4:
    case BT_VWCHAR4:
      return 4;
    default:
      return 0;
  }
}
// Bytes of the NUL that ends a cell's text: 1 (17) or 2 (25); else 0.
inline uint32_t BT_TerminatorSize(uint32_t tag) {
  return tag == BT_CSTR ? 1 : tag == BT_WSTR ? 2 : 0;
}
// Bytes of value a cell of a text or binary tag with width bytes holds at
// most: the width less prefix and terminator, in whole UTF-16 units for the
// wide tags; 0 when the cell is narrower than those. Meaningless for the
// numeric, date-time and pointer tags.
inline uint32_t CB_ValueRoom(uint32_t tag, uint32_t width) {
  const uint32_t overhead = BT_PrefixSize(tag) + BT_TerminatorSize(tag);
  if (width < overhead) return 0;
  const uint32_t room = width - overhead;
  return BT_IsWide(tag) ? room & ~uint32_t{1} : room;
}
// Start of the cell of a row (no bounds check).
inline uint8_t *CB_Cell(const ColumnBuffer *col, uint64_t row) {
  return col->data + row * col->width;
}
// The length prefix of size bytes (1, 2 or 4) at the start of a cell.
inline uint32_t CB_ReadPrefix(const uint8_t *cell, uint32_t size) {
  if (size == 1) return cell[0];
  if (size == 2) {
    uint16_t v;
    memcpy(&v, cell, sizeof v);
    return v;
  }
  uint32_t v;
  memcpy(&v, cell, sizeof v);
  return v;
}
inline LongCell CB_GetLong(const ColumnBuffer *col, uint64_t row) {
  LongCell cell;
  memcpy(&cell, CB_Cell(col, row), sizeof cell);
  return cell;
}
inline void CB_SetLong(ColumnBuffer *col, uint64_t row, LongCell cell) {
  memcpy(CB_Cell(col, row), &cell, sizeof cell);
}

// --- Layout and life cycle ---------------------------------------------------

// Element width of a tag for a declared length n (bytes, or UTF-16 units for
// the wide tags) by the storage rule above, computed in 64 bits; an unknown
// tag gets n. What a column of the tag really stores, so every count of a
// row's bytes (the fetch block sizing included) comes from here. Widths above
// UINT32_MAX cannot be stored in a column.
[[nodiscard]] uint64_t CB_TypeWidth(uint32_t tag, uint32_t n);
// A zeroed array of colCapacity columns (none for 0), all counts 0. Frees
// nothing the record held. 16: no array (the record is then empty).
[[nodiscard]] int32_t RB_Init(RowBuffer *rb, uint16_t colCapacity);
// Gives the column rows * width + 1 zeroed data bytes and rows indicators of
// -1, and records allocRows. Rows 0 changes nothing. 16 when the memory is
// refused or the size does not fit, 15 for a pointer tag narrower than a
// LongCell (the column is then unchanged). Does not free arrays it held.
[[nodiscard]] int32_t CB_AllocRows(ColumnBuffer *col, uint32_t rows);
// CB_AllocRows on every used column, then the row capacity becomes rows.
// Its error at the first column that fails (columns before it keep their
// arrays).
[[nodiscard]] int32_t RB_AllocRows(RowBuffer *rb, int32_t rows);
// Shapes an empty record from count descriptions (tag = bufferType, width =
// CB_TypeWidth(bufferType, bufferLength)) and allocates rows rows. On 16 the
// record is left empty (as after RB_Destroy).
[[nodiscard]] int32_t RB_FromColDescs(const ColDesc *descs, uint16_t count, int32_t rows,
                                      RowBuffer *rb);
// RB_FromColDescs for a record that may hold a buffer from an earlier call:
// when it already has exactly these columns (count, tags, widths, arrays)
// and room for rows, its arrays are kept: the pointer cells' blocks are
// freed (cells {0, none}), the indicators of the first rows rows become
// NULL, the row count 0, and the other data bytes stay as they were (no
// zero fill). Otherwise the record is destroyed and shaped anew. The rows
// of one result are fetched into one buffer this way without allocating.
[[nodiscard]] int32_t RB_ReshapeFromColDescs(const ColDesc *descs, uint16_t count, int32_t rows,
                                             RowBuffer *rb);
// Frees the blocks of the first min(rows, allocRows) pointer cells, then the
// arrays; tag and width stay.
void CB_Free(ColumnBuffer *col, uint32_t rows);
// Frees every column and the column array; all counts become 0. The record
// itself stays with its owner and may be shaped again.
void RB_Destroy(RowBuffer *rb);

// --- Rows --------------------------------------------------------------------

// Inserts a NULL row at index (0 .. rowCount). 15 without a used column,
// without a spare row or for an index beyond the row count.
[[nodiscard]] int32_t RB_InsertNullRow(RowBuffer *rb, int32_t index);
// Makes room for at least rows rows, keeping the rows held (their cells,
// indicators and pointed blocks move to the larger arrays). A capacity
// already that large changes nothing. 16 when memory is refused (the buffer
// is then unchanged), 15 for a negative count or a broken record.
[[nodiscard]] int32_t RB_Reserve(RowBuffer *rb, int32_t rows);
// *equal = 1 when row i of a and row j of b hold the same bytes (pointer tags:
// lengths, then the pointed bytes), else 0. Indicators are not consulted.
// Stops at the first unequal column without checking later columns' shapes.
[[nodiscard]] int32_t RB_CompareRows(const RowBuffer *a, int32_t i, const RowBuffer *b, int32_t j,
                                     int32_t *equal);
// Copies one row between buffers of one shape. A target row at or beyond the
// row count but below the capacity appends at the row count. Pointed blocks
// are duplicated, or moved when move is set. 15 on a shape mismatch (earlier
// columns may be copied already), 16 on no memory.
[[nodiscard]] int32_t RB_CopyRow(RowBuffer *target, RowBuffer *source, uint32_t targetRow,
                                 uint32_t sourceRow, int move);
// Appends every row of a source of the same shape (checked first:
// ERR_GENERAL) and moves its pointed blocks. Row count and row capacity
// become the sum. On ERR_NO_MEMORY nothing has changed.
[[nodiscard]] int32_t RB_AppendRows(RowBuffer *target, RowBuffer *source);
// Replaces *rb by a new record holding its rows in reverse order (blocks
// duplicated) and frees the old one. On failure the old one stays.
[[nodiscard]] int32_t RB_ReverseRows(RowBuffer **rb);

// --- Whole buffers -----------------------------------------------------------

// A new deep copy in *out (row capacity = row count). On failure nothing is
// handed out.
[[nodiscard]] int32_t RB_Copy(RowBuffer **out, const RowBuffer *source);
// A buffer with the model's columns and rows rows allocated, no values. A
// record already in *out is destroyed and reused (and stays destroyed on
// failure); otherwise a new one is stored on success. *out equal to the
// model is refused with ERR_GENERAL.
[[nodiscard]] int32_t RB_CreateLike(RowBuffer **out, const RowBuffer *model, int32_t rows);

// --- Columns -----------------------------------------------------------------

[[nodiscard]] int32_t RB_GetColumnInfo(const RowBuffer *rb, uint16_t column, uint32_t *tag,
                                       uint32_t *width);
// Inserts a NULL column allocated for the row capacity at index (up to the
// column count). The column capacity becomes the new column count. On 16 the
// buffer is as it was.
[[nodiscard]] int32_t RB_InsertColumn(RowBuffer *rb, uint16_t index, uint32_t tag, uint32_t width);
// Frees a column and closes the gap; the column capacity stays.
[[nodiscard]] int32_t RB_DeleteColumn(RowBuffer *rb, uint16_t column);
// Replaces a target column by a copy of a source column of the same tag and
// width (blocks of non-NULL cells duplicated). A target without rows takes
// the source's row count as row count and row capacity. On 16 the target is
// as it was.
[[nodiscard]] int32_t RB_CopyColumn(RowBuffer *target, const RowBuffer *source, uint16_t targetColumn,
                                    uint16_t sourceColumn);
// Moves the source's columns in front of the target's (equal row counts);
// the source keeps its column records without arrays. The row capacity
// becomes the smaller of the two. On 16 nothing has changed.
[[nodiscard]] int32_t RB_PrependColumns(RowBuffer *target, RowBuffer *source);
// Makes a column able to hold values of size bytes: fixed text and binary
// become their 32-bit-prefixed forms, variable columns get a larger width,
// pointer tags get blocks of at least size bytes. byLength takes the prefix
// of fixed text from the text's length instead of the width.
[[nodiscard]] int32_t RB_WidenColumn(RowBuffer *rb, uint16_t column, uint64_t size, int byLength);

// --- Cells and transformations -----------------------------------------------

// Copies the value bytes of one cell (without length prefix or terminator)
// into target, at most *length bytes, and stores the count copied; a NULL
// cell gives 0. An in-length of 0 returns at once.
[[nodiscard]] int32_t RB_GetCell(const RowBuffer *rb, int32_t row, uint16_t column, void *target,
                                 uint32_t *length);
// Narrows every UTF-16 column to the narrow code page (UTF-8): 24 and 25
// become 17, 26 becomes 15 and 27 becomes 20, each sized to hold its longest
// converted value whole. 16 on no memory (that column is left as it was).
[[nodiscard]] int32_t RB_ToAnsi(RowBuffer *rb);
// Cuts every value to max (bytes, or units for UTF-16 tags), widening fixed
// columns longer than max into prefixed ones first. NULL cells stay as they
// are. Earlier columns may be changed when a later one fails.
[[nodiscard]] int32_t RB_TruncateValues(RowBuffer *rb, uint64_t max);
