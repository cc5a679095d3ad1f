// The dataset cache's file format (see dsc.h for the layout): a compact,
// row-major encoding of RowBuffer rows, written and read in blocks.
//
// Rows are encoded into a memory block and written with one fwrite per
// block (with their index entries), and read back with pread over the exact
// byte range that the row-offset index gives for the rows asked for, so a
// read of rows r..r+n costs one index read and one data read whatever r is.
// Decoding works from memory; every value is checked against the cell it
// goes to, so a damaged file fails the read rather than writing past a cell.
//
// The streams are written through stdio and read with pread on their
// descriptors; each write ends with fflush, and each read starts with one,
// so the descriptor always sees what was written.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "scrs/dsc/dsc.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr int32_t kEncode = 0;
constexpr int32_t kDecode = 1;
constexpr uint32_t kLongCellWidth = sizeof(LongCell);
constexpr off_t kIndexEntry = 8;              // one i64 per row
constexpr off_t kHeaderBytes = 8;             // column count and row count
constexpr off_t kDescriptorBytes = 8;         // tag and width per column
constexpr size_t kBlockBytes = size_t{1} << 20;  // encoded bytes written, or read, at once
constexpr uint8_t kIndWide = 0x80;            // indicator byte: a 16-bit indicator follows

// How a column's values are stored, decided once per column from its tag.
enum class Kind : uint8_t {
  kNothing,   // BT_NONE
  kFixed,     // numeric and date-time cells: their BT_FixedWidth bytes
  kCounted,   // pointer tags: varint length in units, then the pointed bytes
  kPrefixed,  // length-prefixed cells: varint length in units, then the bytes
  kTrimmed,   // every other tag: varint length, the cell's bytes without its trailing zero bytes
  kRefused,   // tags above BT_VWCHAR4
};

struct Layout {
  Kind kind;
  uint32_t bytes;       // kFixed: bytes of the value; kPrefixed: bytes of the prefix
  uint32_t unit;        // bytes of one counted unit (1, or 2 for UTF-16)
  uint32_t terminator;  // kCounted: zero units a decoded block gets after the value
};

Layout LayoutOf(uint32_t tag) {
  if (tag == BT_NONE) return {Kind::kNothing, 0, 1, 0};
  if (tag > BT_VWCHAR4) return {Kind::kRefused, 0, 1, 0};
  if (const uint32_t fixed = BT_FixedWidth(tag); fixed != 0) return {Kind::kFixed, fixed, 1, 0};
  if (BT_IsPointer(tag)) {
    return {Kind::kCounted, 0, tag == BT_LONGWCHAR ? 2u : 1u, tag == BT_LONGBIN ? 0u : 1u};
  }
  if (const uint32_t prefix = BT_PrefixSize(tag); prefix != 0) {
    return {Kind::kPrefixed, prefix, tag == BT_VWCHAR4 ? 2u : 1u, 0};
  }
  return {Kind::kTrimmed, 0, 1, 0};
}

// A growable block of encoded bytes. The destructor keeps errno, so that a
// failed write's cause reaches the caller.
class Block {
 public:
  Block() = default;
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  ~Block() {
    const int saved = errno;
    heap_Free(bytes_);
    errno = saved;
  }
  uint8_t *data() const { return bytes_; }
  size_t size() const { return size_; }
  void Clear() { size_ = 0; }
  // Room for more bytes after the size; false when memory runs out.
  bool Reserve(size_t more) {
    if (capacity_ - size_ >= more) return true;
    size_t want = capacity_ > 0 ? capacity_ : 4096;
    while (want - size_ < more) want *= 2;
    void *grown = heap_Realloc(bytes_, want);
    if (grown == nullptr) return false;
    bytes_ = static_cast<uint8_t *>(grown);
    capacity_ = want;
    return true;
  }
  // Makes the block exactly n bytes long (contents undefined).
  bool Resize(size_t n) {
    size_ = 0;
    if (!Reserve(n)) return false;
    size_ = n;
    return true;
  }
  void Put(const void *p, size_t n) {  // after Reserve
    if (n > 0) std::memcpy(bytes_ + size_, p, n);
    size_ += n;
  }
  void PutByte(uint8_t b) { bytes_[size_++] = b; }
  void PutVarint(uint32_t v) {
    while (v >= 0x80) {
      bytes_[size_++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    bytes_[size_++] = static_cast<uint8_t>(v);
  }

 private:
  uint8_t *bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

constexpr size_t kVarintMax = 5;  // bytes of the longest 32-bit varint

// The layouts of a buffer's columns, in column order.
class Layouts {
 public:
  Layouts() = default;
  Layouts(const Layouts &) = delete;
  Layouts &operator=(const Layouts &) = delete;
  ~Layouts() {
    const int saved = errno;
    heap_Free(layouts_);
    errno = saved;
  }
  bool Of(const RowBuffer *rows) {
    layouts_ = static_cast<Layout *>(heap_Malloc(sizeof(Layout) * (rows->colCount + size_t{1})));
    if (layouts_ == nullptr) return false;
    for (uint16_t k = 0; k < rows->colCount; ++k) layouts_[k] = LayoutOf(rows->cols[k].tag);
    return true;
  }
  const Layout &operator[](uint16_t k) const { return layouts_[k]; }

 private:
  Layout *layouts_ = nullptr;
};

// --- Encoding ----------------------------------------------------------------

// Appends one cell (indicator and value) to the block. False for a value
// that does not fit its cell, a counted value without its block, a refused
// tag, or no memory.
bool EncodeCell(const ColumnBuffer *col, const Layout &layout, uint32_t row, Block *out) {
  const int16_t ind = col->ind[row];
  if (!out->Reserve(3)) return false;
  if (ind != kRbIndValue) {
    if (ind >= -127 && ind <= 127) {
      out->PutByte(static_cast<uint8_t>(static_cast<int8_t>(ind)));
    } else {
      out->PutByte(kIndWide);
      out->Put(&ind, sizeof ind);
    }
    return true;
  }
  out->PutByte(0);
  const uint8_t *cell = CB_Cell(col, row);
  const uint32_t width = col->width;
  switch (layout.kind) {
    case Kind::kNothing:
      return true;
    case Kind::kRefused:
      return false;
    case Kind::kFixed:
      if (width < layout.bytes || !out->Reserve(layout.bytes)) return false;
      out->Put(cell, layout.bytes);
      return true;
    case Kind::kCounted: {
      LongCell lc;
      std::memcpy(&lc, cell, sizeof lc);
      const uint32_t units = lc.len < 0 ? 0 : static_cast<uint32_t>(lc.len);
      if (units > 0 && lc.ptr == nullptr) return false;
      const size_t bytes = size_t{units} * layout.unit;
      if (!out->Reserve(kVarintMax + bytes)) return false;
      out->PutVarint(units);
      out->Put(lc.ptr, bytes);
      return true;
    }
    case Kind::kPrefixed: {
      if (width < layout.bytes) return false;
      const uint32_t units = CB_ReadPrefix(cell, layout.bytes);
      const uint64_t bytes = uint64_t{units} * layout.unit;
      if (bytes > width - layout.bytes || !out->Reserve(kVarintMax + bytes)) return false;
      out->PutVarint(units);
      out->Put(cell + layout.bytes, static_cast<size_t>(bytes));
      return true;
    }
    case Kind::kTrimmed: {
      uint32_t n = width;
      while (n > 0 && cell[n - 1] == 0) --n;
      if (!out->Reserve(kVarintMax + n)) return false;
      out->PutVarint(n);
      out->Put(cell, n);
      return true;
    }
  }
  return false;
}

// Writes all of a block to a stream; false (errno set) on a short write.
bool WriteAll(FILE *stream, const Block &block) {
  return block.size() == 0 || fwrite(block.data(), 1, block.size(), stream) == block.size();
}

// Writes the header's counts at offset 0 and flushes both streams.
bool WriteCounts(FILE *data, FILE *index, uint16_t columns, int32_t rowCount) {
  const uint32_t head[2] = {columns, static_cast<uint32_t>(rowCount)};
  if (fseeko(data, 0, SEEK_SET) != 0 || fwrite(head, sizeof head, 1, data) != 1) return false;
  return fflush(data) == 0 && fflush(index) == 0;
}

// Appends count buffer rows from first to the end of the data file, with
// their index entries, in blocks of about kBlockBytes, then rewrites the
// header's row count as previous + count. 1, or 0 (errno from the failing
// write, when one failed).
int WriteRows(FILE *data, FILE *index, const RowBuffer *rows, int32_t first, int32_t count, int32_t previous) {
  if (fseeko(data, 0, SEEK_END) != 0 || fseeko(index, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(data);
  if (end < 0) return 0;
  Layouts layouts;
  if (!layouts.Of(rows)) return 0;
  Block encoded;
  Block entries;
  Block cells;       // one row's cells, before its length goes in front
  int64_t at = end;  // data-file offset of the block's first byte
  for (int32_t i = 0; i < count; ++i) {
    const auto row = static_cast<uint32_t>(first + i);
    const int64_t offset = at + static_cast<int64_t>(encoded.size());
    if (!entries.Reserve(sizeof offset)) return 0;
    entries.Put(&offset, sizeof offset);
    cells.Clear();
    for (uint16_t k = 0; k < rows->colCount; ++k) {
      if (!EncodeCell(&rows->cols[k], layouts[k], row, &cells)) return 0;
    }
    if (cells.size() > UINT32_MAX || !encoded.Reserve(kVarintMax + cells.size())) return 0;
    encoded.PutVarint(static_cast<uint32_t>(cells.size()));
    encoded.Put(cells.data(), cells.size());
    if (encoded.size() >= kBlockBytes || i + 1 == count) {
      if (!WriteAll(data, encoded) || !WriteAll(index, entries)) return 0;
      at += static_cast<int64_t>(encoded.size());
      encoded.Clear();
      entries.Clear();
    }
  }
  if (static_cast<int64_t>(previous) + count > INT32_MAX) return 0;
  return WriteCounts(data, index, rows->colCount, previous + count) ? 1 : 0;
}

// --- Decoding ----------------------------------------------------------------

// Reads exactly n bytes at offset; false on an error or a short file.
bool ReadAt(FILE *stream, void *into, size_t n, off_t offset) {
  auto *p = static_cast<uint8_t *>(into);
  while (n > 0) {
    const ssize_t got = pread(fileno(stream), p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

// A cursor over encoded bytes in memory.
struct Reader {
  const uint8_t *p;
  const uint8_t *end;
  bool Take(void *into, size_t n) {
    if (static_cast<size_t>(end - p) < n) return false;
    if (n > 0) std::memcpy(into, p, n);
    p += n;
    return true;
  }
  bool Varint(uint32_t *v) {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (p == end) return false;
      const uint8_t b = *p++;
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        *v = value;
        return true;
      }
    }
    return false;
  }
};

// Decodes one cell into row `row` of the column (allocated, zeroed, its
// pointer cells without blocks). False for bytes that do not fit the cell,
// or no memory.
bool DecodeCell(Reader *in, ColumnBuffer *col, const Layout &layout, uint32_t row) {
  uint8_t code = 0;
  if (!in->Take(&code, 1)) return false;
  if (code != 0) {
    int16_t ind = static_cast<int8_t>(code);
    if (code == kIndWide && !in->Take(&ind, sizeof ind)) return false;
    col->ind[row] = ind;
    return true;
  }
  col->ind[row] = kRbIndValue;
  uint8_t *cell = CB_Cell(col, row);
  const uint32_t width = col->width;
  switch (layout.kind) {
    case Kind::kNothing:
      return true;
    case Kind::kRefused:
      return false;
    case Kind::kFixed:
      return width >= layout.bytes && in->Take(cell, layout.bytes);
    case Kind::kCounted: {
      uint32_t units = 0;
      if (!in->Varint(&units) || units > static_cast<uint32_t>(INT32_MAX)) return false;
      const size_t bytes = size_t{units} * layout.unit;
      if (static_cast<size_t>(in->end - in->p) < bytes) return false;
      LongCell lc{static_cast<int32_t>(units), 0, nullptr};
      const size_t block = bytes + size_t{layout.terminator} * layout.unit;
      if (block > 0) {
        lc.ptr = heap_Calloc(1, block);  // zeroed: the terminator comes with it
        if (lc.ptr == nullptr) return false;
        (void)in->Take(lc.ptr, bytes);
      }
      std::memcpy(cell, &lc, sizeof lc);
      return true;
    }
    case Kind::kPrefixed: {
      uint32_t units = 0;
      if (width < layout.bytes || !in->Varint(&units)) return false;
      const uint64_t bytes = uint64_t{units} * layout.unit;
      if (bytes > width - layout.bytes) return false;
      if (layout.bytes == 1) {
        cell[0] = static_cast<uint8_t>(units);
      } else if (layout.bytes == 2) {
        const auto v = static_cast<uint16_t>(units);
        std::memcpy(cell, &v, sizeof v);
      } else {
        std::memcpy(cell, &units, sizeof units);
      }
      return in->Take(cell + layout.bytes, static_cast<size_t>(bytes));
    }
    case Kind::kTrimmed: {
      uint32_t n = 0;
      if (!in->Varint(&n) || n > width || !in->Take(cell, n)) return false;
      std::memset(cell + n, 0, width - n);
      return true;
    }
  }
  return false;
}

// The header's counts, read through the descriptor.
bool ReadCounts(FILE *data, uint16_t *columns, int32_t *rowCount) {
  uint32_t head[2];
  if (fflush(data) != 0 || !ReadAt(data, head, sizeof head, 0)) return false;
  *columns = static_cast<uint16_t>(head[0]);
  *rowCount = static_cast<int32_t>(head[1]);
  return true;
}

// Reads of the data file through its descriptor, from a block read ahead
// of the rows asked for: a block holds up to kBlockBytes (more for a larger
// row) and never reaches past the limit, the end of the last row asked for,
// so a read of a few rows reads their bytes only.
class FileReader {
 public:
  FileReader(FILE *data, int64_t limit) : data_(data), limit_(limit) {}
  // n bytes at offset, or nullptr when they cannot be read.
  const uint8_t *At(int64_t offset, size_t n) {
    if (offset >= start_ && offset - start_ + static_cast<int64_t>(n) <= static_cast<int64_t>(block_.size()))
      return block_.data() + (offset - start_);
    size_t want = n;
    if (limit_ - offset > static_cast<int64_t>(want))
      want = static_cast<size_t>(std::min<int64_t>(limit_ - offset, static_cast<int64_t>(kBlockBytes)));
    if (want < n) want = n;
    if (offset < 0 || !block_.Resize(want) || !ReadAt(data_, block_.data(), want, static_cast<off_t>(offset))) {
      block_.Clear();
      return nullptr;
    }
    start_ = offset;
    return block_.data();
  }

 private:
  FILE *data_;
  int64_t limit_;
  int64_t start_ = -1;
  Block block_;
};

// Decodes data-set rows [first, first + n) into buffer rows 0..n-1 of an
// allocated buffer: each from the offset its index entry gives, its length
// first, then its cells, which must fill that length exactly.
int ReadRows(FILE *data, FILE *index, RowBuffer *rows, int32_t first, int32_t n, int32_t rowCount) {
  if (n <= 0) return 1;
  if (fflush(index) != 0) return 0;
  const bool toEnd = static_cast<int64_t>(first) + n >= rowCount;
  const size_t entryCount = static_cast<size_t>(n) + (toEnd ? 0 : 1);
  Block entries;
  if (!entries.Resize((static_cast<size_t>(n) + 1) * sizeof(int64_t))) return 0;
  auto *offsets = reinterpret_cast<int64_t *>(entries.data());
  if (!ReadAt(index, offsets, entryCount * sizeof(int64_t), static_cast<off_t>(first) * kIndexEntry)) return 0;
  if (toEnd) {
    struct stat st {};
    if (fstat(fileno(data), &st) != 0) return 0;
    offsets[n] = static_cast<int64_t>(st.st_size);
  }
  Layouts layouts;
  if (!layouts.Of(rows)) return 0;
  FileReader file(data, offsets[n]);
  for (int32_t i = 0; i < n; ++i) {
    int64_t at = offsets[i];
    uint32_t length = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t *b = file.At(at++, 1);
      if (b == nullptr || shift > 28) return 0;
      length |= static_cast<uint32_t>(*b & 0x7F) << shift;
      if ((*b & 0x80) == 0) break;
    }
    const uint8_t *bytes = file.At(at, length);
    if (bytes == nullptr) return 0;
    Reader in{bytes, bytes + length};
    for (uint16_t k = 0; k < rows->colCount; ++k) {
      if (!DecodeCell(&in, &rows->cols[k], layouts[k], static_cast<uint32_t>(i))) return 0;
    }
    if (in.p != in.end) return 0;
  }
  return 1;
}

// Empties a stream's file for a new data set.
bool Truncate(FILE *stream) {
  return fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0 && fseeko(stream, 0, SEEK_SET) == 0;
}

}  // namespace

int DSC_FileXfer(int32_t direction, FILE *dataFile, FILE *indexFile, RowBuffer *rows, int32_t firstRow,
                 int32_t maxRows) {
  if ((direction != kEncode && direction != kDecode) || dataFile == nullptr || indexFile == nullptr ||
      rows == nullptr || firstRow < 0) {
    return 0;
  }
  if (direction == kEncode) {
    const uint16_t columns = rows->colCount;
    if (columns == 0 || firstRow >= rows->rowCount) return 0;
    // A new data set replaces whatever the files held: stale index entries
    // would otherwise lead reads to old rows.
    if (!Truncate(dataFile) || !Truncate(indexFile)) return 0;
    Block head;
    if (!head.Reserve(static_cast<size_t>(kHeaderBytes + kDescriptorBytes * columns))) return 0;
    const uint32_t counts[2] = {columns, 0};
    head.Put(counts, sizeof counts);
    for (uint16_t k = 0; k < columns; ++k) {
      const ColumnBuffer &col = rows->cols[k];
      const uint32_t descriptor[2] = {col.tag, BT_IsPointer(col.tag) ? kLongCellWidth : col.width};
      head.Put(descriptor, sizeof descriptor);
    }
    if (!WriteAll(dataFile, head)) return 0;
    return WriteRows(dataFile, indexFile, rows, firstRow, rows->rowCount - firstRow, 0);
  }

  uint16_t columns = 0;
  int32_t rowCount = 0;
  if (!ReadCounts(dataFile, &columns, &rowCount)) return 0;
  if (columns == 0 || firstRow >= rowCount) return 0;
  int32_t n = rowCount - firstRow;
  if (maxRows > 0 && n > maxRows) n = maxRows;
  Block descriptors;
  if (!descriptors.Resize(static_cast<size_t>(kDescriptorBytes * columns)) ||
      !ReadAt(dataFile, descriptors.data(), descriptors.size(), kHeaderBytes))
    return 0;
  RB_Destroy(rows);  // RB_Init would not free an old column array
  if (RB_Init(rows, columns) != 0) return 0;
  rows->colCount = columns;
  rows->rowCount = n;
  rows->rowCapacity = n;
  for (uint16_t k = 0; k < columns; ++k) {
    uint32_t descriptor[2];
    std::memcpy(descriptor, descriptors.data() + kDescriptorBytes * k, sizeof descriptor);
    ColumnBuffer &col = rows->cols[k];
    col.tag = descriptor[0];
    col.width = BT_IsPointer(col.tag) ? kLongCellWidth : descriptor[1];
    if (CB_AllocRows(&col, static_cast<uint32_t>(n)) != 0) return 0;
  }
  return ReadRows(dataFile, indexFile, rows, firstRow, n, rowCount);
}

int DSC_FileAppend(FILE *dataFile, FILE *indexFile, RowBuffer *rows) {
  if (dataFile == nullptr || indexFile == nullptr || rows == nullptr) return 0;
  if (rows->rowCount <= 0) return 1;
  uint16_t columns = 0;
  int32_t rowCount = 0;
  if (!ReadCounts(dataFile, &columns, &rowCount)) return 0;
  return WriteRows(dataFile, indexFile, rows, 0, rows->rowCount, rowCount);
}

int DSC_FileReplaceRow(FILE *dataFile, FILE *indexFile, const RowBuffer *rows, int32_t bufferRow, int32_t fileRow) {
  if (dataFile == nullptr || indexFile == nullptr || rows == nullptr || bufferRow < 0 || bufferRow >= rows->rowCount ||
      fileRow < 0)
    return 0;
  uint16_t columns = 0;
  int32_t rowCount = 0;
  if (!ReadCounts(dataFile, &columns, &rowCount) || fileRow >= rowCount || columns != rows->colCount) return 0;
  if (fseeko(dataFile, 0, SEEK_END) != 0) return 0;
  const int64_t offset = ftello(dataFile);
  if (offset < 0) return 0;
  Layouts layouts;
  if (!layouts.Of(rows)) return 0;
  Block cells;
  for (uint16_t k = 0; k < rows->colCount; ++k) {
    if (!EncodeCell(&rows->cols[k], layouts[k], static_cast<uint32_t>(bufferRow), &cells)) return 0;
  }
  Block encoded;
  if (cells.size() > UINT32_MAX || !encoded.Reserve(kVarintMax + cells.size())) return 0;
  encoded.PutVarint(static_cast<uint32_t>(cells.size()));
  encoded.Put(cells.data(), cells.size());
  // The row's new bytes go to the end; its index entry then points there
  // (the old bytes stay unreferenced until the files go).
  if (!WriteAll(dataFile, encoded) || fflush(dataFile) != 0) return 0;
  if (fseeko(indexFile, static_cast<off_t>(fileRow) * kIndexEntry, SEEK_SET) != 0 ||
      fwrite(&offset, sizeof offset, 1, indexFile) != 1)
    return 0;
  return fflush(indexFile) == 0 ? 1 : 0;
}
