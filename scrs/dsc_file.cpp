// The dataset cache's file format and its stream codec (see dsc.h for the
// layout). Every primitive works in both directions through one call: in
// direction 0 it takes the value from memory and writes it, in direction 1 it
// reads it and stores it. Each answers 1 on success and 0 on a short read or
// write; every composite stops at the first failure.
//
// Units are 4 bytes in native order: 8- and 16-bit integers are widened
// (signed ones by sign, unsigned ones by zero) and cut back on reading.
// Cells of a RowBuffer may be misaligned, so values go through locals and
// memcpy. The index holds 8-byte offsets, so a data file may grow past
// 2 GiB.
//
// A "w+" stream must be positioned (fseeko) between writing and reading; every
// switch below goes through a seek.
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

#include "scrs/dsc.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr int32_t kEncode = 0;
constexpr int32_t kDecode = 1;
constexpr uint32_t kLongCellWidth = sizeof(LongCell);
constexpr off_t kIndexEntry = 8;    // one i64 per row

struct Codec {
  int32_t direction;  // kEncode or kDecode
  FILE *file;         // the data file
};

// --- Primitives ------------------------------------------------------------

int dscx_Bytes(Codec *c, void *bytes, size_t n) {
  if (n == 0) return 1;
  if (c->direction == kEncode) return fwrite(bytes, 1, n, c->file) == n ? 1 : 0;
  return fread(bytes, 1, n, c->file) == n ? 1 : 0;
}

// One 4-byte unit: the 32-bit value itself.
int dscx_Unit(Codec *c, uint32_t *unit) { return dscx_Bytes(c, unit, sizeof *unit); }

int dscx_UInt32(Codec *c, uint32_t *v) { return dscx_Unit(c, v); }

int dscx_Int(Codec *c, int32_t *v) {
  uint32_t u;
  std::memcpy(&u, v, sizeof u);
  if (dscx_Unit(c, &u) == 0) return 0;
  std::memcpy(v, &u, sizeof u);
  return 1;
}

// Narrow integers: widened through a signed or unsigned 32-bit unit.
template <typename T>
int dscx_Narrow(Codec *c, T *v) {
  int32_t wide = static_cast<int32_t>(*v);  // sign- or zero-extends by T's signedness
  if (dscx_Int(c, &wide) == 0) return 0;
  *v = static_cast<T>(wide);                // keeps the low bits
  return 1;
}
int dscx_Short(Codec *c, int16_t *v) { return dscx_Narrow(c, v); }
int dscx_UShort(Codec *c, uint16_t *v) { return dscx_Narrow(c, v); }
int dscx_Char(Codec *c, int8_t *v) { return dscx_Narrow(c, v); }
int dscx_UChar(Codec *c, uint8_t *v) { return dscx_Narrow(c, v); }
int dscx_Indicator(Codec *c, int16_t *v) { return dscx_Narrow(c, v); }
int dscx_Float(Codec *c, float *v) { return dscx_Bytes(c, v, sizeof *v); }
int dscx_Double(Codec *c, double *v) { return dscx_Bytes(c, v, sizeof *v); }
int dscx_ColumnType(Codec *c, uint32_t *tag) { return dscx_Unit(c, tag); }
int dscx_ColumnLength(Codec *c, uint32_t *width) { return dscx_Unit(c, width); }

// A cell field of type T at byte offset off: loaded, coded, stored back.
template <typename T, int (*Code)(Codec *, T *)>
int dscx_Field(Codec *c, uint8_t *cell, size_t off) {
  T v;
  std::memcpy(&v, cell + off, sizeof v);
  if (Code(c, &v) == 0) return 0;
  if (c->direction == kDecode) std::memcpy(cell + off, &v, sizeof v);
  return 1;
}

// Date: year (i16), month, day (u16): three units.
int dscx_Date(Codec *c, uint8_t *cell) {
  return dscx_Field<int16_t, dscx_Short>(c, cell, 0) && dscx_Field<uint16_t, dscx_UShort>(c, cell, 2) &&
         dscx_Field<uint16_t, dscx_UShort>(c, cell, 4);
}
// Time: hour, minute, second (u16): three units.
int dscx_Time(Codec *c, uint8_t *cell) {
  return dscx_Field<uint16_t, dscx_UShort>(c, cell, 0) && dscx_Field<uint16_t, dscx_UShort>(c, cell, 2) &&
         dscx_Field<uint16_t, dscx_UShort>(c, cell, 4);
}
// Timestamp: year (i16), month, day, hour, minute, second (u16), fraction
// (u32): seven units.
int dscx_Timestamp(Codec *c, uint8_t *cell) {
  if (dscx_Field<int16_t, dscx_Short>(c, cell, 0) == 0) return 0;
  for (size_t off = 2; off <= 10; off += 2) {
    if (dscx_Field<uint16_t, dscx_UShort>(c, cell, off) == 0) return 0;
  }
  return dscx_Field<uint32_t, dscx_UInt32>(c, cell, 12);
}

// Counted values (tags 15, 16, 26): a LongCell {length; pointer} whose block
// the column owns. unit is the size of one counted element (1 or 2); a
// decoded block gets terminatorUnits zero elements after the value, and a
// binary value of length 0 gets no block.
int dscx_Counted(Codec *c, uint8_t *cell, size_t unit, size_t terminatorUnits) {
  LongCell lc;
  std::memcpy(&lc, cell, sizeof lc);
  uint32_t length = lc.len < 0 ? 0 : static_cast<uint32_t>(lc.len);
  if (c->direction == kEncode && lc.len > 0 && lc.ptr == nullptr) return 0;
  if (dscx_UInt32(c, &length) == 0) return 0;
  if (length > static_cast<uint32_t>(INT32_MAX)) return 0;
  const size_t bytes = static_cast<size_t>(length) * unit;
  if (c->direction == kEncode) return dscx_Bytes(c, lc.ptr, bytes);
  heap_Free(lc.ptr);
  lc.ptr = nullptr;
  lc.len = static_cast<int32_t>(length);
  lc.pad = 0;
  const size_t block = bytes + terminatorUnits * unit;
  if (block > 0) {
    lc.ptr = heap_Calloc(1, block);  // zeroed: the terminator is written with it
    if (lc.ptr == nullptr || dscx_Bytes(c, lc.ptr, bytes) == 0) {
      heap_Free(lc.ptr);
      return 0;
    }
  }
  std::memcpy(cell, &lc, sizeof lc);
  return 1;
}
int dscx_CountedText(Codec *c, uint8_t *cell) { return dscx_Counted(c, cell, 1, 1); }
int dscx_CountedBinary(Codec *c, uint8_t *cell) { return dscx_Counted(c, cell, 1, 0); }
int dscx_CountedWide(Codec *c, uint8_t *cell) { return dscx_Counted(c, cell, 2, 1); }

// Length-prefixed values (tags 18-23, 27): a prefix of prefixSize bytes in
// the cell, coded as one unit, then length * unit bytes right behind it. A
// length that does not fit the cell's width fails the value both ways, so
// that nothing past the cell is read or written.
int dscx_Prefixed(Codec *c, uint8_t *cell, uint32_t width, uint32_t prefixSize, size_t unit) {
  if (width < prefixSize) return 0;
  uint32_t length = CB_ReadPrefix(cell, prefixSize);
  if (c->direction == kEncode && length * unit > width - prefixSize) return 0;
  int ok = 0;
  if (prefixSize == 1) {
    uint8_t v = static_cast<uint8_t>(length);
    ok = dscx_UChar(c, &v);
    length = v;
  } else if (prefixSize == 2) {
    uint16_t v = static_cast<uint16_t>(length);
    ok = dscx_UShort(c, &v);
    length = v;
  } else {
    ok = dscx_UInt32(c, &length);
  }
  if (ok == 0) return 0;
  if (static_cast<uint64_t>(length) * unit > width - prefixSize) return 0;
  if (c->direction == kDecode) {
    if (prefixSize == 1) {
      cell[0] = static_cast<uint8_t>(length);
    } else if (prefixSize == 2) {
      const uint16_t v = static_cast<uint16_t>(length);
      std::memcpy(cell, &v, sizeof v);
    } else {
      std::memcpy(cell, &length, sizeof length);
    }
  }
  return dscx_Bytes(c, cell + prefixSize, length * unit);
}
int dscx_Text1(Codec *c, uint8_t *cell, uint32_t w) { return dscx_Prefixed(c, cell, w, 1, 1); }
int dscx_Text2(Codec *c, uint8_t *cell, uint32_t w) { return dscx_Prefixed(c, cell, w, 2, 1); }
int dscx_Text4(Codec *c, uint8_t *cell, uint32_t w) { return dscx_Prefixed(c, cell, w, 4, 1); }
int dscx_Wide4(Codec *c, uint8_t *cell, uint32_t w) { return dscx_Prefixed(c, cell, w, 4, 2); }

// The smallest width a fixed-layout tag needs; a narrower column fails.
bool Fits(uint32_t width, size_t need) { return width >= need; }

// --- Composites ------------------------------------------------------------

// One indicator and, when it is 0, the value of the row's cell by its tag.
int dsc_XferValue(Codec *c, ColumnBuffer *col, uint32_t row) {
  int16_t ind = col->ind[row];
  if (dscx_Indicator(c, &ind) == 0) return 0;
  if (c->direction == kDecode) col->ind[row] = ind;
  if (ind != 0) return 1;
  uint8_t *cell = CB_Cell(col, row);
  const uint32_t w = col->width;
  switch (col->tag) {
    case BT_NONE:
      return 1;
    case BT_BIT:
    case BT_U8:
      return Fits(w, 1) && dscx_Field<uint8_t, dscx_UChar>(c, cell, 0);
    case BT_I8:
      return Fits(w, 1) && dscx_Field<int8_t, dscx_Char>(c, cell, 0);
    case BT_I16:
      return Fits(w, 2) && dscx_Field<int16_t, dscx_Short>(c, cell, 0);
    case BT_I32:
      return Fits(w, 4) && dscx_Field<int32_t, dscx_Int>(c, cell, 0);
    case BT_U16:
      return Fits(w, 2) && dscx_Field<uint16_t, dscx_UShort>(c, cell, 0);
    case BT_U32:
      return Fits(w, 4) && dscx_Field<uint32_t, dscx_UInt32>(c, cell, 0);
    case BT_FLOAT:
      return Fits(w, 4) && dscx_Field<float, dscx_Float>(c, cell, 0);
    case BT_DOUBLE:
      return Fits(w, 8) && dscx_Field<double, dscx_Double>(c, cell, 0);
    case BT_DATE:
      return Fits(w, 6) && dscx_Date(c, cell);
    case BT_TIME:
      return Fits(w, 6) && dscx_Time(c, cell);
    case BT_TIMESTAMP:
      return Fits(w, 16) && dscx_Timestamp(c, cell);
    case BT_LONGCHAR:
      return dscx_CountedText(c, cell);
    case BT_LONGBIN:
      return dscx_CountedBinary(c, cell);
    case BT_LONGWCHAR:
      return dscx_CountedWide(c, cell);
    case BT_VCHAR1:
    case BT_VBIN1:
      return dscx_Text1(c, cell, w);
    case BT_VCHAR2:
    case BT_VBIN2:
      return dscx_Text2(c, cell, w);
    case BT_VCHAR4:
    case BT_VBIN4:
      return dscx_Text4(c, cell, w);
    case BT_VWCHAR4:
      return dscx_Wide4(c, cell, w);
    default:
      // 1, 14, 17, 24, 25: the element's raw bytes; above 27 not encodable.
      if (col->tag > BT_VWCHAR4) return 0;
      return dscx_Bytes(c, cell, w);
  }
}

// One column descriptor: tag and element width. Pointer tags are 16 wide on
// both sides of the file. In direction 1 the column is then allocated for
// rows rows.
int dsc_XferHeader(Codec *c, ColumnBuffer *col, uint32_t rows) {
  uint32_t tag = col->tag;
  uint32_t width = BT_IsPointer(tag) ? kLongCellWidth : col->width;
  if (dscx_ColumnType(c, &tag) == 0 || dscx_ColumnLength(c, &width) == 0) return 0;
  if (c->direction == kEncode) return 1;
  col->tag = tag;
  col->width = BT_IsPointer(tag) ? kLongCellWidth : width;
  return CB_AllocRows(col, rows) == 0 ? 1 : 0;
}

// The header: column count (u16 widened) and row count.
int dsc_XferCounts(Codec *c, uint16_t *columns, int32_t *rowCount) {
  if (fseeko(c->file, 0, SEEK_SET) != 0) return 0;
  return dscx_UShort(c, columns) && dscx_Int(c, rowCount);
}

// count rows with their index entries. Direction 1 reads from row first of
// the data set into buffer rows 0..; direction 0 appends buffer rows first..
// to the end of both files and rewrites the header's row count as count +
// previous.
int dsc_XferRows(Codec *c, RowBuffer *rows, int32_t first, int32_t count, FILE *index,
                 int32_t previous) {
  int32_t from = 0;
  if (c->direction == kDecode) {
    int64_t offset = 0;
    if (fseeko(index, static_cast<off_t>(first) * kIndexEntry, SEEK_SET) != 0) return 0;
    if (fread(&offset, sizeof offset, 1, index) != 1) return 0;
    if (fseeko(c->file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  } else {
    if (fseeko(c->file, 0, SEEK_END) != 0 || fseeko(index, 0, SEEK_END) != 0) return 0;
    from = first;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t row = static_cast<uint32_t>(from + i);
    int64_t offset = 0;
    if (c->direction == kEncode) {
      const off_t at = ftello(c->file);
      if (at < 0) return 0;
      offset = static_cast<int64_t>(at);
    }
    for (uint16_t k = 0; k < rows->colCount; ++k) {
      if (dsc_XferValue(c, &rows->cols[k], row) == 0) return 0;
    }
    if (c->direction == kEncode && fwrite(&offset, sizeof offset, 1, index) != 1) return 0;
  }
  if (c->direction == kDecode) return 1;
  uint16_t columns = rows->colCount;
  int32_t total = count + previous;
  if (dsc_XferCounts(c, &columns, &total) == 0) return 0;
  return fflush(c->file) == 0 && fflush(index) == 0 ? 1 : 0;
}

// Empties a stream's file for a new data set.
bool Truncate(FILE *stream) {
  return fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0 && fseeko(stream, 0, SEEK_SET) == 0;
}

}  // namespace

int DSC_FileXfer(int32_t direction, FILE *dataFile, FILE *indexFile, RowBuffer *rows,
                 int32_t firstRow, int32_t maxRows) {
  if ((direction != kEncode && direction != kDecode) || dataFile == nullptr || indexFile == nullptr ||
      rows == nullptr || firstRow < 0) {
    return 0;
  }
  Codec c{direction, dataFile};
  // A new data set replaces whatever the files held: stale index entries
  // would otherwise lead reads to old rows.
  if (direction == kEncode && (!Truncate(dataFile) || !Truncate(indexFile))) return 0;
  uint16_t columns = rows->colCount;
  int32_t rowCount = rows->rowCount;
  if (dsc_XferCounts(&c, &columns, &rowCount) == 0) return 0;
  if (columns == 0 || firstRow >= rowCount) return 0;
  int32_t n = rowCount - firstRow;
  if (maxRows > 0 && n > maxRows) n = maxRows;
  if (direction == kDecode) {
    RB_Destroy(rows);  // RB_Init would not free an old column array
    if (RB_Init(rows, columns) != 0) return 0;
    rows->colCount = columns;
    rows->rowCount = n;
    rows->rowCapacity = n;
  }
  for (uint16_t k = 0; k < columns; ++k) {
    if (dsc_XferHeader(&c, &rows->cols[k], static_cast<uint32_t>(n)) == 0) return 0;
  }
  return dsc_XferRows(&c, rows, firstRow, n, indexFile, 0);
}

int DSC_FileAppend(FILE *dataFile, FILE *indexFile, RowBuffer *rows) {
  if (dataFile == nullptr || indexFile == nullptr || rows == nullptr) return 0;
  if (rows->rowCount <= 0) return 1;
  // The stream may sit anywhere (after a header rewrite, at offset 8):
  // dsc_XferCounts seeks to 0 before it reads.
  Codec c{kDecode, dataFile};
  uint16_t columns = 0;
  int32_t rowCount = 0;
  if (dsc_XferCounts(&c, &columns, &rowCount) == 0) return 0;
  c.direction = kEncode;
  return dsc_XferRows(&c, rows, 0, rows->rowCount, indexFile, rowCount);
}
