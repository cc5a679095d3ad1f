// Row buffers: widths, transforms, row and column operations, and the
// ownership of pointed blocks (run under ASan/LSan to check it).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

using namespace std::string_literals;

namespace {

using Cell = std::optional<std::string>;  // nullopt: a NULL cell
using Cells = std::vector<Cell>;

// The width is the size of a cell in bytes, as stored, and not a text length: a BT_CSTR column of
// width 4 holds "abc" and its terminator.
struct Shape {
  uint32_t tag;
  uint32_t width;
};

// A new record with the given columns and row capacity.
RowBuffer *Make(std::initializer_list<Shape> cols, int32_t capacity) {
  RowBuffer *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_NE(rb, nullptr);
  // Sets up room for the columns with colCount at 0. The loop below then fills the slots and
  // counts them.
  EXPECT_EQ(RB_Init(rb, static_cast<uint16_t>(cols.size())), 0);
  for (const Shape &s : cols) {
    rb->cols[rb->colCount].tag = s.tag;
    rb->cols[rb->colCount].width = s.width;
    ++rb->colCount;
  }
  // Has to follow the loop, because the size of each data array comes from the column's width.
  EXPECT_EQ(RB_AllocRows(rb, capacity), 0);
  return rb;
}

void Drop(RowBuffer *rb) {
  // Releases the columns and their pointed blocks but not the record itself, which Make allocated
  // separately.
  RB_Destroy(rb);
  free(rb);
}

// UTF-16 units as raw bytes.
std::string W(const std::u16string &text) {
  // The byte count is given explicitly, so NUL units inside the text are kept: u"ab" becomes 4
  // bytes.
  return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

uint32_t Prefix32(const ColumnBuffer *col, uint32_t row) {
  uint32_t p;
  // Copied by memcpy because a cell need not be aligned for a 32-bit read.
  memcpy(&p, CB_Cell(col, row), sizeof p);
  return p;
}

// Writes a value (its bytes, without prefix or terminator) the way its tag
// stores it, and marks the cell as holding a value.
void Put(RowBuffer *rb, uint16_t column, uint32_t row, const std::string &v) {
  ColumnBuffer *col = &rb->cols[column];
  uint8_t *cell = CB_Cell(col, row);
  col->ind[row] = kRbIndValue;
  if (BT_IsPointer(col->tag)) {
    LongCell lc = CB_GetLong(col, row);
    // A cell written twice would leak its first block. New cells hold a null pointer, which free
    // accepts.
    free(lc.ptr);
    // The extra byte keeps the request above zero for an empty value, so a present but empty cell
    // still has a block.
    lc.ptr = heap_Malloc(v.size() + 1);
    ASSERT_NE(lc.ptr, nullptr);
    memcpy(lc.ptr, v.data(), v.size());
    // BT_LONGWCHAR counts UTF-16 units and the other pointer tags count bytes: the 10 bytes of
    // W(u"alpha") give length 5 or 10.
    lc.len = static_cast<int32_t>(col->tag == BT_LONGWCHAR ? v.size() / 2 : v.size());
    CB_SetLong(col, row, lc);
    return;
  }
  // Clearing the whole cell supplies the terminator for text tags and removes remains of a longer
  // value.
  memset(cell, 0, col->width);
  size_t prefix = 0;
  // The prefix of BT_VWCHAR4 counts units while the other prefixes count bytes. The copy at the
  // end still uses the byte size.
  uint32_t n = static_cast<uint32_t>(col->tag == BT_VWCHAR4 ? v.size() / 2 : v.size());
  switch (col->tag) {
    case BT_VCHAR1:
    case BT_VBIN1:
      prefix = 1;
      cell[0] = static_cast<uint8_t>(n);
      break;
    case BT_VCHAR2:
    case BT_VBIN2: {
      prefix = 2;
      uint16_t p = static_cast<uint16_t>(n);
      memcpy(cell, &p, 2);
      break;
    }
    case BT_VCHAR4:
    case BT_VBIN4:
    case BT_VWCHAR4:
      prefix = 4;
      memcpy(cell, &n, 4);
      break;
    default:
      break;
  }
  // Stops before the copy could run into the next row. A BT_VCHAR4 cell of width 12 has room for 8
  // bytes behind its prefix.
  ASSERT_LE(prefix + v.size(), col->width);
  memcpy(cell + prefix, v.data(), v.size());
}

// Fills rows 0.. with values (nullopt: NULL) and sets the row count.
void Fill(RowBuffer *rb, uint16_t column, const Cells &cells) {
  // NULL cells are skipped, which works because RB_AllocRows marks each row NULL. A cell that
  // already holds a value would keep it.
  for (uint32_t r = 0; r < cells.size(); ++r)
    if (cells[r]) Put(rb, column, r, *cells[r]);
  // The count is overwritten on each call, so the columns of one buffer are normally filled with
  // equally long lists.
  rb->rowCount = static_cast<int32_t>(cells.size());
}

Cell Get(const RowBuffer *rb, uint16_t column, int32_t row) {
  // Read from the indicator, since RB_GetCell reports length 0 for a NULL cell and for an empty
  // value alike.
  if (rb->cols[column].ind[row] == kRbIndNull) return std::nullopt;
  // Values longer than 4096 bytes would come back cut; the test data stays far below that.
  std::string out(4096, '\0');
  uint32_t len = static_cast<uint32_t>(out.size());
  EXPECT_EQ(RB_GetCell(rb, row, column, out.data(), &len), 0);
  out.resize(len);
  return out;
}

Cells Column(const RowBuffer *rb, uint16_t column) {
  Cells cells;
  // Stops at the row count, so cells between it and the capacity do not show up in comparisons.
  for (int32_t r = 0; r < rb->rowCount; ++r) cells.push_back(Get(rb, column, r));
  return cells;
}

void *BlockOf(const RowBuffer *rb, uint16_t column, uint32_t row) {
  // Lets a test compare addresses and so tell a moved block from a duplicated one, which equal
  // contents cannot show.
  return CB_GetLong(&rb->cols[column], row).ptr;
}

// --- Widths ------------------------------------------------------------------

struct WidthCase {
  const char *name;
  uint32_t tag;
  uint32_t n;
  uint64_t width;
};

// Prefixed widths are rounded up to the prefix size: BT_VCHAR2 with 5 gives 2 + 5 = 7, so 8, and
// BT_VWCHAR4 gives 4 + 10 = 14, so 16. Terminated text adds one character, as in (5 + 1) * 2 = 12
// for BT_WSTR. The last two rows reach 2^32, which 32-bit arithmetic would wrap to 0.
const WidthCase kWidthCases[] = {
    {"Vchar2", BT_VCHAR2, 5, 8},
    {"Vchar4", BT_VCHAR4, 5, 12},
    {"Vwchar4", BT_VWCHAR4, 5, 16},
    {"Wstr", BT_WSTR, 5, 12},
    {"Timestamp", BT_TIMESTAMP, 12345, 16},
    {"None", BT_NONE, 9, 1},
    {"Date", BT_DATE, 0, 6},
    {"Cstr", BT_CSTR, 20, 21},
    {"Vbin2Even", BT_VBIN2, 4, 6},
    {"FixWide", BT_FIXWCHAR, 3, 6},
    {"LongWide", BT_LONGWCHAR, 1000, 16},
    {"UnknownTagIsTheLength", 99, 7, 7},
    {"WstrBeyond32Bits", BT_WSTR, 0x7FFFFFFF, 0x100000000},
    {"CstrBeyond32Bits", BT_CSTR, 0xFFFFFFFF, 0x100000000},
};

class RowBufWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(RowBufWidth, FollowsTheTagTable) {
  EXPECT_EQ(CB_TypeWidth(GetParam().tag, GetParam().n), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBufWidth, ::testing::ValuesIn(kWidthCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RowBuf, WidthsBeyond32BitsAreRefusedAsNoMemory) {
  // A length of -1 is read as 0xFFFFFFFF, and the terminator takes it to 2^32. Cut to 32 bits the
  // width would be 0, and the buffer far too small for its text.
  for (auto [tag, n] : {std::pair<int32_t, int32_t>{BT_WSTR, 0x7FFFFFFF}, {BT_CSTR, -1}}) {
    ColDesc descs[2] = {};
    // The first column is valid, so the failure at the second one also has to undo work already
    // done: no column array and a count of 0 remain.
    descs[0].bufferType = BT_I32;
    descs[1].bufferType = tag;
    descs[1].bufferLength = n;
    RowBuffer rb{};
    EXPECT_EQ(RB_FromColDescs(descs, 2, 3, &rb), 16) << tag;
    EXPECT_EQ(rb.cols, nullptr);
    EXPECT_EQ(rb.colCount, 0);
  }
  RowBuffer *rb = Make({{BT_CSTR, 4}, {BT_FIXCHAR, 4}}, 2);
  Fill(rb, 0, {"abc"});
  EXPECT_EQ(RB_WidenColumn(rb, 0, 0xFFFFFFFF, 0), 16);
  EXPECT_EQ(RB_WidenColumn(rb, 1, uint64_t{1} << 33, 0), 16);
  // The refused calls have changed neither the width nor the stored value.
  EXPECT_EQ(rb->cols[0].width, 4u);
  EXPECT_EQ(Get(rb, 0, 0), "abc");
  ColumnBuffer one{BT_FIXBIN, 1, nullptr, nullptr, 0};
  EXPECT_EQ(CB_AllocRows(&one, 0), 0);  // no rows: no arrays
  EXPECT_EQ(one.data, nullptr);
  Drop(rb);
}

TEST(RowBuf, FromColDescsShapesEveryColumn) {
  ColDesc descs[3] = {};
  descs[0].bufferType = BT_VCHAR4;
  descs[0].bufferLength = 21;
  descs[1].bufferType = BT_LONGCHAR;
  descs[2].bufferType = BT_WSTR;
  descs[2].bufferLength = 10;
  RowBuffer rb{};
  ASSERT_EQ(RB_FromColDescs(descs, 3, 4, &rb), 0);
  EXPECT_EQ(rb.colCount, 3);
  EXPECT_EQ(rb.rowCapacity, 4);
  EXPECT_EQ(rb.rowCount, 0);
  // The widths are 4 + 21 = 25 rounded up to 28, a fixed 16 for the pointer cell, and (10 + 1) * 2
  // = 22.
  const uint32_t widths[] = {28, 16, 22};
  for (uint16_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rb.cols[k].tag, static_cast<uint32_t>(descs[k].bufferType));
    EXPECT_EQ(rb.cols[k].width, widths[k]);
    EXPECT_EQ(rb.cols[k].allocRows, 4u);
    // Fill relies on this: a row is NULL until a value is written.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(rb.cols[k].ind[r], kRbIndNull);
  }
  RB_Destroy(&rb);
  EXPECT_EQ(rb.cols, nullptr);
}

// --- Truncation --------------------------------------------------------------

struct TruncCase {
  const char *name;
  uint32_t tag;
  uint32_t width;
  // Counted in characters, so a limit of 2 leaves 4 bytes of a wide value.
  uint64_t max;
  Cells in;
  // A fixed-width value has no place for a shorter length. Cutting it turns the column into the
  // tag with a 4-byte prefix, while tags that carry a length or a terminator stay as they are.
  uint32_t tagAfter;
  Cells out;
};

// FixCharTo4 cuts 10 characters to 4 and changes the tag; FixCharAtWidth has its limit at the
// width, so nothing is cut and the tag stays. LongBin with limit 0 gives an empty value, which is
// still not NULL.
const TruncCase kTruncCases[] = {
    {"CstrNullInRow3",
     BT_CSTR, 11, 2,
     {"alpha", "bravo", "charlie", std::nullopt, "delta", "echo", "foxtrot", "golf", "hotel", "in"},
     BT_CSTR,
     {"al", "br", "ch", std::nullopt, "de", "ec", "fo", "go", "ho", "in"}},
    {"CstrWithinMax", BT_CSTR, 5, 4, {"abcd"}, BT_CSTR, {"abcd"}},
    {"FixCharTo4", BT_FIXCHAR, 10, 4, {"abcdefghij", std::nullopt, "0123456789"}, BT_VCHAR4,
     {"abcd", std::nullopt, "0123"}},
    {"FixCharAtWidth", BT_FIXCHAR, 10, 10, {"abcdefghij"}, BT_FIXCHAR, {"abcdefghij"}},
    {"FixBin", BT_FIXBIN, 6, 3, {"\x01\x02\x03\x04\x05\x06"}, BT_VBIN4, {"\x01\x02\x03"}},
    {"FixWide", BT_FIXWCHAR, 8, 2, {W(u"abcd"), std::nullopt}, BT_VWCHAR4, {W(u"ab"), std::nullopt}},
    {"Wstr", BT_WSTR, 12, 2, {W(u"abcd"), W(u"a")}, BT_WSTR, {W(u"ab"), W(u"a")}},
    {"Vchar1", BT_VCHAR1, 9, 3, {"abcdefgh", "ab"}, BT_VCHAR1, {"abc", "ab"}},
    {"Vbin2", BT_VBIN2, 10, 3, {"abcdefgh"}, BT_VBIN2, {"abc"}},
    {"Vchar4", BT_VCHAR4, 12, 3, {"abcdefgh"}, BT_VCHAR4, {"abc"}},
    {"Vwchar4", BT_VWCHAR4, 12, 1, {W(u"abcd")}, BT_VWCHAR4, {W(u"a")}},
    {"LongChar", BT_LONGCHAR, 16, 3, {"abcdef", std::nullopt, "ab"}, BT_LONGCHAR,
     {"abc", std::nullopt, "ab"}},
    {"LongBin", BT_LONGBIN, 16, 0, {"abcdef"}, BT_LONGBIN, {""}},
    {"LongWide", BT_LONGWCHAR, 16, 3, {W(u"abcdef")}, BT_LONGWCHAR, {W(u"abc")}},
    {"OtherTag", BT_I32, 4, 1, {"\x01\x02\x03\x04"}, BT_I32, {"\x01\x02\x03\x04"}},
};

class RowBufTruncate : public ::testing::TestWithParam<TruncCase> {};

TEST_P(RowBufTruncate, CutsEveryValue) {
  const TruncCase &c = GetParam();
  RowBuffer *rb = Make({{c.tag, c.width}}, static_cast<int32_t>(c.in.size()));
  Fill(rb, 0, c.in);
  // NULL cells of inline tags carry bytes that must survive.
  if (!BT_IsPointer(c.tag))
    for (uint32_t r = 0; r < c.in.size(); ++r)
      if (!c.in[r]) memset(CB_Cell(&rb->cols[0], r), 'Z', c.width);
  ASSERT_EQ(RB_TruncateValues(rb, c.max), 0);
  EXPECT_EQ(rb->cols[0].tag, c.tagAfter);
  EXPECT_EQ(Column(rb, 0), c.out);
  for (uint32_t r = 0; r < c.in.size(); ++r) {
    // Only for columns that changed to a prefixed tag. The prefix equals the limit because the
    // fixed values in these rows are all longer than it.
    if (c.in[r] && (c.tagAfter == BT_VCHAR4 || c.tagAfter == BT_VBIN4) && c.tag != c.tagAfter) {
      EXPECT_EQ(Prefix32(&rb->cols[0], r), c.max);
    }
    // Checked only where the tag is unchanged; a converted column has its cells rebuilt, so the
    // old bytes need not survive there.
    if (!c.in[r] && c.tag == c.tagAfter && !BT_IsPointer(c.tag)) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&rb->cols[0], r)), c.width),
                std::string(c.width, 'Z'));
    }
  }
  Drop(rb);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBufTruncate, ::testing::ValuesIn(kTruncCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Widening ----------------------------------------------------------------

struct WidenCase {
  const char *name;
  uint32_t tag;
  uint32_t width;
  uint64_t size;
  // Matters for fixed-width text. Non-zero ends each value at its first NUL, so "ab" with six NULs
  // becomes 2 characters; zero keeps the whole cell of 8. Binary values keep their zero bytes
  // either way.
  int byLength;
  Cells in;
  uint32_t tagAfter;
  uint32_t widthAfter;
  Cells out;
};

// The new width follows the tag reached: FixCharByWidth needs 4 + 9 = 13, rounded to 16.
// FixWideSmallSize asks for only 4 + 8 = 12 bytes, but the old cell has 10, so it gets 4 + 10 =
// 14, rounded to 16. CstrWideEnough would need 3 and keeps its 4, as a column never shrinks here.
const WidenCase kWidenCases[] = {
    // Full, unterminated rows followed by more bytes: the prefix stays
    // within the cell.
    {"FixCharByLength", BT_FIXCHAR, 8, 20, 1, {"ABCDEFGH", "ab\0\0\0\0\0\0"s, std::nullopt, "IJKLMNOP"},
     BT_VCHAR4, 24, {"ABCDEFGH", "ab", std::nullopt, "IJKLMNOP"}},
    {"FixCharByWidth", BT_FIXCHAR, 8, 9, 0, {"ab\0\0\0\0\0\0"s, "ABCDEFGH"}, BT_VCHAR4, 16,
     {"ab\0\0\0\0\0\0"s, "ABCDEFGH"}},
    {"FixCharFits", BT_FIXCHAR, 8, 8, 1, {"ABCDEFGH"}, BT_FIXCHAR, 8, {"ABCDEFGH"}},
    {"FixWideByLength", BT_FIXWCHAR, 8, 10, 1, {W(u"ab") + "\0\0\0\0"s, W(u"ABCD")}, BT_VWCHAR4, 24,
     {W(u"ab"), W(u"ABCD")}},
    {"FixWideByWidth", BT_FIXWCHAR, 8, 10, 0, {W(u"ABCD"), std::nullopt}, BT_VWCHAR4, 24,
     {W(u"ABCD"), std::nullopt}},
    // A size below the old text: the new width still holds the old cell.
    {"FixWideSmallSize", BT_FIXWCHAR, 10, 4, 0, {W(u"abcde")}, BT_VWCHAR4, 16, {W(u"abcde")}},
    {"FixBin", BT_FIXBIN, 4, 6, 1, {"\x01\x00\x00\x00"s, std::nullopt}, BT_VBIN4, 12,
     {"\x01\x00\x00\x00"s, std::nullopt}},
    {"Cstr", BT_CSTR, 4, 10, 0, {"abc", std::nullopt}, BT_CSTR, 11, {"abc", std::nullopt}},
    {"CstrWideEnough", BT_CSTR, 4, 2, 0, {"abc"}, BT_CSTR, 4, {"abc"}},
    {"Vwchar4", BT_VWCHAR4, 8, 5, 0, {W(u"ab")}, BT_VWCHAR4, 16, {W(u"ab")}},
    {"Wstr", BT_WSTR, 6, 4, 0, {W(u"ab")}, BT_WSTR, 10, {W(u"ab")}},
    {"OtherTag", BT_DOUBLE, 8, 100, 0, {"12345678"}, BT_DOUBLE, 8, {"12345678"}},
};

class RowBufWiden : public ::testing::TestWithParam<WidenCase> {};

TEST_P(RowBufWiden, RebuildsTheColumn) {
  const WidenCase &c = GetParam();
  // The integer column in front puts the widened column at index 1, so a routine that always
  // worked on column 0 would be caught.
  RowBuffer *rb = Make({{BT_I32, 4}, {c.tag, c.width}}, static_cast<int32_t>(c.in.size()));
  Fill(rb, 1, c.in);
  ASSERT_EQ(RB_WidenColumn(rb, 1, c.size, c.byLength), 0);
  const ColumnBuffer *col = &rb->cols[1];
  EXPECT_EQ(col->tag, c.tagAfter);
  EXPECT_EQ(col->width, c.widthAfter);
  EXPECT_EQ(Column(rb, 1), c.out);
  if (c.tagAfter != c.tag && (c.tagAfter == BT_VCHAR4 || c.tagAfter == BT_VBIN4 ||
                              c.tagAfter == BT_VWCHAR4)) {
    for (uint32_t r = 0; r < c.out.size(); ++r) {
      // A NULL row of a converted column must have prefix 0, so that the prefix never claims bytes
      // that are not there.
      size_t len = c.out[r] ? c.out[r]->size() : 0;
      EXPECT_EQ(Prefix32(col, r), c.tagAfter == BT_VWCHAR4 ? len / 2 : len) << r;
    }
  }
  Drop(rb);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBufWiden, ::testing::ValuesIn(kWidenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Narrowing ---------------------------------------------------------------

TEST(RowBuf, ToAnsiNarrowsWideColumnsWhole) {
  RowBuffer *rb = Make({{BT_FIXWCHAR, 4}, {BT_WSTR, 6}, {BT_LONGWCHAR, 16}, {BT_VWCHAR4, 8}}, 6);
  // Narrow text can be longer than the wide one: "é€" takes 4 bytes in UTF-16 and 2 + 3 = 5 in
  // UTF-8, so the fixed column of width 4 has to grow. The NULLs at the start, middle and end
  // check that the indicators stay with their rows.
  const Cells fixed = {std::nullopt, W(u"é€"), std::nullopt, W(u"😀"), W(u"ab"), std::nullopt};
  const Cells texts = {std::nullopt, W(u"é"), std::nullopt, W(u"€"), W(u"😀"), std::nullopt};
  Fill(rb, 0, fixed);
  for (uint16_t k = 1; k < 4; ++k) Fill(rb, k, texts);
  ASSERT_EQ(RB_ToAnsi(rb), 0);

  const uint32_t tags[] = {BT_CSTR, BT_CSTR, BT_LONGCHAR, BT_VCHAR4};
  for (uint16_t k = 0; k < 4; ++k) EXPECT_EQ(rb->cols[k].tag, tags[k]) << k;
  EXPECT_EQ(Column(rb, 0), (Cells{std::nullopt, "é€", std::nullopt, "😀", "ab", std::nullopt}));
  const Cells narrow = {std::nullopt, "é", std::nullopt, "€", "😀", std::nullopt};
  for (uint16_t k = 1; k < 4; ++k) EXPECT_EQ(Column(rb, k), narrow) << k;
  // Text cells keep their terminator inside the cell; lengths count bytes.
  for (uint16_t k = 0; k < 2; ++k)
    for (int32_t r = 0; r < rb->rowCount; ++r) {
      Cell v = Get(rb, k, r);
      if (!v) continue;
      // Strictly less, which leaves one byte of the cell for the terminator checked next.
      ASSERT_LT(v->size(), rb->cols[k].width);
      EXPECT_EQ(CB_Cell(&rb->cols[k], r)[v->size()], 0);
    }
  // Row 4 is the emoji, two units in UTF-16 and four bytes in UTF-8. A length taken over from the
  // wide cell would be 2.
  EXPECT_EQ(CB_GetLong(&rb->cols[2], 4).len, 4);
  EXPECT_EQ(Prefix32(&rb->cols[3], 4), 4u);
  Drop(rb);
}

// A NUL inside a length-carrying wide value is part of it: the narrowed
// long and prefixed cells keep every byte after it, with their lengths.
TEST(RowBuf, ToAnsiKeepsANulInsideTheValue) {
  RowBuffer *rb = Make({{BT_LONGWCHAR, 16}, {BT_VWCHAR4, 16}}, 2);
  // The s suffix is needed, since a plain literal would end at the first NUL when made into a
  // string. The second value has 2 units and becomes 1 + 2 = 3 bytes.
  const Cells wide = {W(u"a\0b\0"s), W(u"\0é"s)};
  for (uint16_t k = 0; k < 2; ++k) Fill(rb, k, wide);
  ASSERT_EQ(RB_ToAnsi(rb), 0);
  const Cells narrow = {"a\0b\0"s, "\0é"s};
  for (uint16_t k = 0; k < 2; ++k) EXPECT_EQ(Column(rb, k), narrow) << k;
  EXPECT_EQ(CB_GetLong(&rb->cols[0], 0).len, 4);
  EXPECT_EQ(Prefix32(&rb->cols[1], 1), 3u);
  Drop(rb);
}

// --- Ownership of pointed blocks ---------------------------------------------

class RowBufOwnership : public ::testing::TestWithParam<uint32_t> {
 protected:
  // A pointer-tag column and an integer column, rows {alpha, NULL, gamma}.
  RowBuffer *Source(int32_t capacity = 3) {
    // The same bytes serve all three pointer tags. Put stores their length in the unit of the tag,
    // and reading back returns equal bytes, so the expected values do not depend on the parameter.
    RowBuffer *rb = Make({{GetParam(), 16}, {BT_I32, 4}}, capacity);
    Fill(rb, 0, {W(u"alpha"), std::nullopt, W(u"gamma")});
    Fill(rb, 1, {"\x01\0\0\0"s, "\x02\0\0\0"s, "\x03\0\0\0"s});
    return rb;
  }
  static Cells Values() { return {W(u"alpha"), std::nullopt, W(u"gamma")}; }
};

TEST_P(RowBufOwnership, CopyDuplicatesEveryBlock) {
  RowBuffer *src = Source(8);
  RowBuffer *copy = nullptr;
  ASSERT_EQ(RB_Copy(&copy, src), 0);
  EXPECT_EQ(copy->rowCount, 3);
  // The source has room for 8 rows, but the copy is sized to the 3 rows in use.
  EXPECT_EQ(copy->rowCapacity, 3);
  EXPECT_EQ(Column(copy, 0), Values());
  // A shared block would be freed by both Drop calls. The row comparison below follows the
  // pointers, so equal contents at different addresses count as equal.
  EXPECT_NE(BlockOf(copy, 0, 0), BlockOf(src, 0, 0));
  for (int32_t r = 0; r < 3; ++r) {
    int32_t equal = 0;
    ASSERT_EQ(RB_CompareRows(src, r, copy, r, &equal), 0);
    EXPECT_EQ(equal, 1) << r;
  }
  Drop(copy);
  Drop(src);
}

TEST_P(RowBufOwnership, CopyRowDuplicatesOrMoves) {
  RowBuffer *src = Source();
  RowBuffer *dst = Make({{GetParam(), 16}, {BT_I32, 4}}, 10);
  // The arguments are target row, source row and a move flag. The target is empty, so row 7 is
  // taken as the next free one and the value lands in row 0.
  ASSERT_EQ(RB_CopyRow(dst, src, 7, 2, 0), 0);  // far beyond the row count: appends
  ASSERT_EQ(RB_CopyRow(dst, src, 1, 0, 1), 0);  // moved
  ASSERT_EQ(RB_CopyRow(dst, src, 2, 1, 0), 0);  // NULL row
  EXPECT_EQ(dst->rowCount, 3);
  EXPECT_EQ(Column(dst, 0), (Cells{W(u"gamma"), W(u"alpha"), std::nullopt}));
  // A move clears the pointer in the source, which leaves the target as the only owner.
  EXPECT_EQ(BlockOf(src, 0, 0), nullptr);
  EXPECT_NE(BlockOf(dst, 0, 0), BlockOf(src, 0, 2));
  // The block that row 0 already held must be freed before it is replaced, or it leaks.
  ASSERT_EQ(RB_CopyRow(dst, src, 0, 2, 0), 0);  // replaces a row that holds a block
  // Moving a row onto itself has to be caught first: releasing the target's block would destroy
  // the value about to be moved.
  ASSERT_EQ(RB_CopyRow(dst, dst, 0, 0, 1), 0);  // same row of the same buffer: nothing
  EXPECT_EQ(Get(dst, 0, 0), W(u"gamma"));
  EXPECT_EQ(RB_CopyRow(dst, src, 10, 0, 0), 15);  // at the capacity
  EXPECT_EQ(RB_CopyRow(dst, src, 0, 3, 0), 15);   // beyond the source's rows
  Drop(dst);
  Drop(src);
}

TEST_P(RowBufOwnership, AppendRowsMovesTheBlocks) {
  RowBuffer *dst = Source(5);
  RowBuffer *src = Source();
  // Remembered to prove that the append hands over the block itself and does not copy it.
  void *block = BlockOf(src, 0, 2);
  ASSERT_EQ(RB_AppendRows(dst, src), 0);
  EXPECT_EQ(dst->rowCount, 6);
  // The target had room for 5 rows and needs 3 + 3 = 6, so it had to grow, with its own blocks
  // carried along.
  EXPECT_EQ(dst->rowCapacity, 6);
  Cells both = Values();
  for (const Cell &c : Values()) both.push_back(c);
  EXPECT_EQ(Column(dst, 0), both);
  EXPECT_EQ(BlockOf(dst, 0, 5), block);
  EXPECT_EQ(BlockOf(src, 0, 2), nullptr);
  Drop(src);
  Drop(dst);
}

TEST_P(RowBufOwnership, ReverseRowsDuplicatesIntoANewRecord) {
  RowBuffer *rb = Source();
  // Takes the address of the pointer because the record is replaced; an older copy of rb must not
  // be used afterwards.
  ASSERT_EQ(RB_ReverseRows(&rb), 0);
  EXPECT_EQ(Column(rb, 0), (Cells{W(u"gamma"), std::nullopt, W(u"alpha")}));
  EXPECT_EQ(Column(rb, 1), (Cells{"\x03\0\0\0"s, "\x02\0\0\0"s, "\x01\0\0\0"s}));
  Drop(rb);
}

TEST_P(RowBufOwnership, InsertColumnBelowTheCapacityThenFillIt) {
  RowBuffer *rb = Source(5);
  ASSERT_EQ(RB_InsertColumn(rb, 0, GetParam(), 16), 0);
  EXPECT_EQ(rb->colCount, 3);
  EXPECT_EQ(rb->colCapacity, 3);
  // The new column gets all 5 rows of the capacity and not only the 3 in use. The two copies into
  // rows 3 and 4 below would otherwise write past its arrays.
  EXPECT_EQ(rb->cols[0].allocRows, 5u);
  EXPECT_EQ(Column(rb, 1), Values());
  RowBuffer *more = Make({{GetParam(), 16}, {GetParam(), 16}, {BT_I32, 4}}, 1);
  Fill(more, 0, {W(u"new")});
  Fill(more, 1, {W(u"row")});
  ASSERT_EQ(RB_CopyRow(rb, more, 3, 0, 0), 0);
  // The same source row was duplicated just before, so its blocks are still there to be moved.
  ASSERT_EQ(RB_CopyRow(rb, more, 4, 0, 1), 0);
  EXPECT_EQ(Get(rb, 0, 4), W(u"new"));
  Drop(more);
  Drop(rb);
}

TEST_P(RowBufOwnership, CopyColumnIntoARowlessTarget) {
  RowBuffer *src = Source();
  RowBuffer *dst = Make({{BT_I32, 4}, {GetParam(), 16}}, 6);
  ASSERT_EQ(RB_CopyColumn(dst, src, 1, 0), 0);
  // A target without rows takes both its row count and its capacity from the source, so the
  // capacity goes from 6 down to 3.
  EXPECT_EQ(dst->rowCount, 3);
  EXPECT_EQ(dst->rowCapacity, 3);
  EXPECT_EQ(Column(dst, 1), Values());
  EXPECT_NE(BlockOf(dst, 1, 0), BlockOf(src, 0, 0));
  ASSERT_EQ(RB_CopyColumn(dst, src, 1, 0), 0);  // again, over the copied blocks
  EXPECT_EQ(RB_CopyColumn(dst, src, 0, 0), 15);  // tags differ
  Drop(dst);
  Drop(src);
}

TEST_P(RowBufOwnership, PrependColumnsOfUnequalCapacities) {
  for (int32_t capacity : {3, 9}) {
    RowBuffer *src = Source(capacity);
    RowBuffer *dst = Make({{BT_CSTR, 8}}, 6);
    Fill(dst, 0, {"one", "two", "three"});
    ASSERT_EQ(RB_PrependColumns(dst, src), 0);
    EXPECT_EQ(dst->colCount, 3);
    // The result can hold only what its smallest column holds: 3 with 6 gives 3, and 9 with 6
    // gives 6.
    EXPECT_EQ(dst->rowCapacity, capacity < 6 ? capacity : 6);
    EXPECT_EQ(Column(dst, 0), Values());
    EXPECT_EQ(Column(dst, 2), (Cells{"one", "two", "three"}));
    // The arrays themselves moved to the target. The source keeps its column shapes but no data,
    // so dropping it frees nothing twice.
    EXPECT_EQ(src->cols[0].data, nullptr);
    EXPECT_EQ(src->cols[0].tag, GetParam());
    // Rows up to the capacity recorded are really there.
    for (int32_t r = dst->rowCount; r < dst->rowCapacity; ++r)
      ASSERT_EQ(RB_InsertNullRow(dst, r), 0);
    EXPECT_EQ(RB_InsertNullRow(dst, 0), 15);
    Drop(src);
    Drop(dst);
  }
}

TEST_P(RowBufOwnership, NullCellsNeverShareABlock) {
  RowBuffer *rb = Source(4);
  // Written without raising the row count, so the block is invisible to Column yet must still be
  // released.
  Put(rb, 0, 3, W(u"stale"));  // a block beyond the row count
  ASSERT_EQ(RB_WidenColumn(rb, 0, 64, 0), 0);
  ASSERT_NE(BlockOf(rb, 0, 1), nullptr);  // widened NULL cell holds a block
  EXPECT_EQ(Column(rb, 0), Values());

  RowBuffer *row = Make({{GetParam(), 16}, {BT_I32, 4}}, 2);
  // The source cell is NULL but holds a block after the widening. Copying its pointer along with
  // the indicator would give one block two owners.
  ASSERT_EQ(RB_CopyRow(row, rb, 0, 1, 0), 0);
  EXPECT_EQ(BlockOf(row, 0, 0), nullptr);
  RowBuffer *col = Make({{GetParam(), 16}}, 0);
  ASSERT_EQ(RB_CopyColumn(col, rb, 0, 0), 0);
  EXPECT_EQ(BlockOf(col, 0, 1), nullptr);
  RowBuffer *copy = nullptr;
  ASSERT_EQ(RB_Copy(&copy, rb), 0);
  EXPECT_NE(BlockOf(copy, 0, 1), BlockOf(rb, 0, 1));

  ASSERT_EQ(RB_InsertNullRow(rb, 3), 0);  // frees the stale block
  EXPECT_EQ(BlockOf(rb, 0, 3), nullptr);
  EXPECT_EQ(rb->rowCount, 4);
  Drop(copy);
  Drop(col);
  Drop(row);
  Drop(rb);
}

TEST_P(RowBufOwnership, WidenGivesEveryRowABlockOfTheSize) {
  RowBuffer *rb = Source();
  ASSERT_EQ(RB_WidenColumn(rb, 0, 40, 0), 0);
  for (uint32_t r = 0; r < 3; ++r) {
    ASSERT_NE(BlockOf(rb, 0, r), nullptr);
    memset(BlockOf(rb, 0, r), 'x', 40);  // ASan: each block holds 40 bytes
  }
  // The NULL cell now has a block but keeps length 0, so nothing in it is taken for a value.
  EXPECT_EQ(CB_GetLong(&rb->cols[0], 1).len, 0);
  Drop(rb);
}

INSTANTIATE_TEST_SUITE_P(Tags, RowBufOwnership,
                         ::testing::Values(BT_LONGCHAR, BT_LONGBIN, BT_LONGWCHAR),
                         [](const auto &info) { return "Tag" + std::to_string(info.param); });

// --- No memory ---------------------------------------------------------------

// Runs op with the n-th allocation failing for n = 1, 2, ... until it
// succeeds; check(rc) inspects each failed run.
template <typename Op, typename Check>
long UntilItSucceeds(Op op, Check check) {
  for (long n = 1; n < 100; ++n) {
    int32_t rc;
    {
      // The guard lives only for the call to op. Its scope must end before check runs, as check
      // reads cells and may allocate as well.
      HeapFailAt fail(n);
      rc = op();
    }
    // The first n that succeeds is one more than the number of allocations op makes. The method
    // needs an op that changes nothing when it fails, since each round starts from what the last
    // one left.
    if (rc == 0) return n;
    EXPECT_EQ(rc, ERR_NO_MEMORY) << n;
    check(n);
  }
  // The bound of 100 turns an op that keeps failing into a test failure instead of an endless
  // loop.
  ADD_FAILURE() << "never succeeded";
  return 0;
}

TEST(RowBufNoMemory, CopyHandsNothingOut) {
  RowBuffer *src = Make({{BT_LONGCHAR, 16}, {BT_CSTR, 8}, {BT_LONGWCHAR, 16}}, 3);
  Fill(src, 0, {"a", std::nullopt, "c"});
  Fill(src, 1, {"x", "y", "z"});
  Fill(src, 2, {W(u"p"), W(u"q"), std::nullopt});
  RowBuffer *copy = nullptr;
  long n = UntilItSucceeds([&] { return RB_Copy(&copy, src); },
                           [&](long at) { EXPECT_EQ(copy, nullptr) << at; });
  // That is 1 + 1 + 6 + 4 = 12 allocations, so the 13th failure point is never reached. The NULL
  // cells in columns 0 and 2 get no block; one each would make it 15.
  EXPECT_EQ(n, 13);  // after record, column array, 3 x (data, indicators), 4 blocks
  EXPECT_EQ(Column(copy, 2), (Cells{W(u"p"), W(u"q"), std::nullopt}));
  Drop(copy);
  Drop(src);
}

TEST(RowBufNoMemory, AppendRowsMovesNothing) {
  RowBuffer *dst = Make({{BT_LONGCHAR, 16}, {BT_I32, 4}}, 2);
  RowBuffer *src = Make({{BT_LONGCHAR, 16}, {BT_I32, 4}}, 2);
  Fill(dst, 0, {"a", "b"});
  Fill(src, 0, {"c", "d"});
  UntilItSucceeds([&] { return RB_AppendRows(dst, src); },
                  [&](long at) {
                    EXPECT_EQ(dst->rowCount, 2) << at;
                    EXPECT_EQ(Column(dst, 0), (Cells{"a", "b"}));
                    // Blocks may move only once all memory is at hand. A failure halfway would
                    // leave some rows in one buffer and some in the other.
                    EXPECT_EQ(Column(src, 0), (Cells{"c", "d"}));
                  });
  EXPECT_EQ(Column(dst, 0), (Cells{"a", "b", "c", "d"}));
  Drop(src);
  Drop(dst);
}

TEST(RowBufNoMemory, InsertColumnLeavesTheBufferAsItWas) {
  RowBuffer *rb = Make({{BT_LONGCHAR, 16}, {BT_I32, 4}}, 2);
  Fill(rb, 0, {"a", "b"});
  // The same address after a failure shows that the wider column array is built beside the old one
  // and replaces it only at the end.
  ColumnBuffer *cols = rb->cols;
  UntilItSucceeds([&] { return RB_InsertColumn(rb, 1, BT_CSTR, 5); },
                  [&](long at) {
                    EXPECT_EQ(rb->cols, cols) << at;
                    EXPECT_EQ(rb->colCount, 2);
                    EXPECT_EQ(rb->colCapacity, 2);
                  });
  EXPECT_EQ(rb->cols[1].tag, BT_CSTR);
  // The column that stood at index 1 has moved up one place.
  EXPECT_EQ(rb->cols[2].tag, BT_I32);
  EXPECT_EQ(Column(rb, 0), (Cells{"a", "b"}));
  Drop(rb);
}

// --- Rows and columns ----------------------------------------------------------

TEST(RowBufRows, InsertNullRowMovesLaterRowsDown) {
  RowBuffer *rb = Make({{BT_CSTR, 4}, {BT_LONGCHAR, 16}}, 4);
  Fill(rb, 0, {"a", "b"});
  Fill(rb, 1, {"x", "y"});
  ASSERT_EQ(RB_InsertNullRow(rb, 0), 0);
  EXPECT_EQ(Column(rb, 0), (Cells{std::nullopt, "a", "b"}));
  EXPECT_EQ(Column(rb, 1), (Cells{std::nullopt, "x", "y"}));
  // The rows are shifted down with their pointers. Without clearing row 0 it would share its block
  // with row 1.
  EXPECT_EQ(BlockOf(rb, 1, 0), nullptr);
  ASSERT_EQ(RB_InsertNullRow(rb, 3), 0);  // at the row count: appends
  EXPECT_EQ(Column(rb, 0), (Cells{std::nullopt, "a", "b", std::nullopt}));
  EXPECT_EQ(RB_InsertNullRow(rb, 0), 15);  // full
  EXPECT_EQ(rb->rowCount, 4);
  Drop(rb);
}

TEST(RowBufRows, DeleteColumnZeroClosesTheGap) {
  RowBuffer *rb = Make({{BT_LONGCHAR, 16}, {BT_CSTR, 4}, {BT_I16, 2}}, 2);
  Fill(rb, 0, {"gone", "too"});
  Fill(rb, 1, {"a", "b"});
  Fill(rb, 2, {"\x07\0"s, std::nullopt});
  ASSERT_EQ(RB_DeleteColumn(rb, 0), 0);
  EXPECT_EQ(rb->colCount, 2);
  // Deleting lowers the count and keeps the array, so the freed slot stays within the capacity.
  EXPECT_EQ(rb->colCapacity, 3);
  EXPECT_EQ(Column(rb, 0), (Cells{"a", "b"}));
  EXPECT_EQ(Column(rb, 1), (Cells{"\x07\0"s, std::nullopt}));
  // The last column was moved down one slot. Its old slot must be emptied, or the same arrays
  // would be released twice.
  EXPECT_EQ(rb->cols[2].data, nullptr);
  EXPECT_EQ(RB_DeleteColumn(rb, 2), 15);
  Drop(rb);
}

TEST(RowBufRows, CompareRowsSeesOnePointedByte) {
  RowBuffer *rb = Make({{BT_I32, 4}, {BT_LONGCHAR, 16}}, 6);
  Fill(rb, 1, {"r0", "r1", "r2", "r3", "r4", "long value five"});
  Fill(rb, 0, {"\0\0\0\0"s, "1234", "1234", "1234", "1234", "1234"});
  RowBuffer *copy = nullptr;
  ASSERT_EQ(RB_Copy(&copy, rb), 0);
  int32_t equal = 0;
  ASSERT_EQ(RB_CompareRows(rb, 5, copy, 5, &equal), 0);
  EXPECT_EQ(equal, 1);
  // Index 7 is the l of "value". The length stays the same, so only a comparison of the pointed
  // bytes can find the difference.
  static_cast<char *>(BlockOf(copy, 1, 5))[7] = 'V';
  ASSERT_EQ(RB_CompareRows(rb, 5, copy, 5, &equal), 0);
  EXPECT_EQ(equal, 0);
  ASSERT_EQ(RB_CompareRows(rb, 1, rb, 2, &equal), 0);  // "r1" and "r2" differ
  EXPECT_EQ(equal, 0);
  EXPECT_EQ(RB_CompareRows(rb, 6, copy, 0, &equal), 15);
  RowBuffer *other = Make({{BT_I32, 4}}, 6);
  Fill(other, 0, {"1234"});
  // Buffers with different column counts are an error and not merely unequal rows.
  EXPECT_EQ(RB_CompareRows(rb, 1, other, 0, &equal), 15);
  Drop(other);
  Drop(copy);
  Drop(rb);
}

TEST(RowBufRows, AppendRowsChecksTheShapeFirst) {
  RowBuffer *dst = Make({{BT_CSTR, 4}}, 1);
  RowBuffer *wider = Make({{BT_CSTR, 40}}, 1);
  RowBuffer *other = Make({{BT_VCHAR1, 4}}, 1);
  Fill(dst, 0, {"a"});
  Fill(wider, 0, {"a longer text than four"});
  Fill(other, 0, {"b"});
  // The tags agree here but the widths do not: cells of 40 bytes have no room in a column of 4.
  // The target is also full, so the refusal must come before it is grown.
  EXPECT_EQ(RB_AppendRows(dst, wider), 15);
  EXPECT_EQ(RB_AppendRows(dst, other), 15);
  EXPECT_EQ(dst->rowCount, 1);
  EXPECT_EQ(Column(dst, 0), (Cells{"a"}));
  Drop(other);
  Drop(wider);
  Drop(dst);
}

TEST(RowBufRows, CreateLikeReusesARecordButNotTheModel) {
  RowBuffer *model = Make({{BT_CSTR, 4}, {BT_LONGCHAR, 16}}, 2);
  Fill(model, 1, {"a"});
  // With model and target the same record, clearing the target for reuse would destroy the shape
  // it is to be made from.
  EXPECT_EQ(RB_CreateLike(&model, model, 3), 15);
  RowBuffer *made = nullptr;
  ASSERT_EQ(RB_CreateLike(&made, model, 3), 0);
  RowBuffer *kept = made;
  Put(made, 1, 0, "to be freed");
  made->rowCount = 1;
  ASSERT_EQ(RB_CreateLike(&made, model, 5), 0);
  // The existing record is reused, so pointers to it stay valid, while its rows and the block
  // written above are released.
  EXPECT_EQ(made, kept);
  EXPECT_EQ(made->rowCount, 0);
  EXPECT_EQ(made->rowCapacity, 5);
  EXPECT_EQ(made->cols[1].tag, BT_LONGCHAR);
  Drop(made);
  Drop(model);
}

struct GetCellCase {
  const char *name;
  uint32_t tag;
  uint32_t width;
  std::string raw;  // the cell's bytes as stored
  // The length goes in as the room in the output buffer and comes back as the bytes copied.
  uint32_t inLength;
  std::string out;
};

// A prefix is never trusted beyond its cell: 0xFF in a cell of 4 bytes yields the 3 bytes behind
// it, and 9 units in a cell of 8 yield 8 - 4 = 4 bytes. The literal "\xFF" is closed before "abc"
// because those letters are hex digits and would join the escape.
const GetCellCase kGetCellCases[] = {
    {"ShortInLength", BT_CSTR, 8, "abcdef", 3, "abc"},
    {"ZeroInLength", BT_CSTR, 8, "abcdef", 0, ""},
    {"CstrWithoutNul", BT_CSTR, 4, "abcd", 100, "abcd"},
    {"Vchar1PrefixBeyondCell", BT_VCHAR1, 4, "\xFF" "abc", 100, "abc"},
    {"Vbin2PrefixBeyondCell", BT_VBIN2, 4, "\x10\x00xy"s, 100, "xy"},
    {"Vchar4PrefixBeyondCell", BT_VCHAR4, 8, "\x10\x00\x00\x00wxyz"s, 100, "wxyz"},
    {"Vwchar4CountsUnits", BT_VWCHAR4, 12, "\x02\x00\x00\x00"s + W(u"abcd"), 100, W(u"ab")},
    {"Vwchar4PrefixBeyondCell", BT_VWCHAR4, 8, "\x09\x00\x00\x00"s + W(u"ab"), 100, W(u"ab")},
    {"WstrUpToNul", BT_WSTR, 8, W(u"ab") + "\0\0"s + W(u"c"), 100, W(u"ab")},
    {"WstrWithoutNul", BT_WSTR, 4, W(u"ab"), 100, W(u"ab")},
    {"WholeCell", BT_DATE, 6, "\x01\x02\x03\x04\x05\x06", 100, "\x01\x02\x03\x04\x05\x06"},
};

class RowBufGetCell : public ::testing::TestWithParam<GetCellCase> {};

TEST_P(RowBufGetCell, CopiesTheValueBoundedByTheCell) {
  const GetCellCase &c = GetParam();
  RowBuffer *rb = Make({{c.tag, c.width}}, 2);
  ASSERT_LE(c.raw.size(), c.width);
  // Written directly, since Put would store a correct prefix and the rows here need wrong ones.
  memcpy(CB_Cell(&rb->cols[0], 0), c.raw.data(), c.raw.size());
  memset(CB_Cell(&rb->cols[0], 1), 'N', c.width);  // a neighbour that must not show
  rb->cols[0].ind[0] = kRbIndValue;
  rb->cols[0].ind[1] = kRbIndValue;
  rb->rowCount = 2;
  // Eight bytes more than the call is told about. The last check finds anything written behind the
  // returned length, in the allowed room as well as beyond it.
  std::string out(c.inLength + 8, '#');
  uint32_t len = c.inLength;
  ASSERT_EQ(RB_GetCell(rb, 0, 0, out.data(), &len), 0);
  EXPECT_EQ(out.substr(0, len), c.out);
  EXPECT_EQ(out.substr(len), std::string(c.inLength + 8 - len, '#'));
  Drop(rb);
}

INSTANTIATE_TEST_SUITE_P(Cases, RowBufGetCell, ::testing::ValuesIn(kGetCellCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RowBufRows, NullCellsAndBadArguments) {
  RowBuffer *rb = Make({{BT_CSTR, 4}}, 2);
  Fill(rb, 0, {std::nullopt, "a"});
  char out[4];
  uint32_t len = 4;
  ASSERT_EQ(RB_GetCell(rb, 0, 0, out, &len), 0);
  // A NULL cell is not an error: the call succeeds with length 0, and the caller must look at the
  // indicator to tell it from an empty value.
  EXPECT_EQ(len, 0u);
  len = 4;
  EXPECT_EQ(RB_GetCell(rb, 2, 0, out, &len), 15);
  EXPECT_EQ(RB_GetCell(rb, 0, 1, out, &len), 15);
  EXPECT_EQ(RB_GetCell(rb, 0, 0, nullptr, &len), 15);
  uint32_t tag = 0, width = 0;
  ASSERT_EQ(RB_GetColumnInfo(rb, 0, &tag, &width), 0);
  EXPECT_EQ(tag, BT_CSTR);
  EXPECT_EQ(width, 4u);
  EXPECT_EQ(RB_GetColumnInfo(rb, 1, &tag, &width), 15);
  // A pointer cell needs its 16 bytes.
  EXPECT_EQ(RB_InsertColumn(rb, 0, BT_LONGCHAR, 8), 15);
  EXPECT_EQ(rb->colCount, 1);
  Drop(rb);
}

}  // namespace

// Growing a buffer keeps its rows and their blocks, leaves room for inserted
// empty rows, and a refusal changes nothing.
TEST(RowBufReserve, KeepsRowsAndMakesRoomForInsertedRows) {
  RowBuffer *rb = Make({{BT_LONGCHAR, 16}, {BT_I32, 4}}, 2);
  Fill(rb, 0, {"a", "b"});
  ASSERT_EQ(rb->rowCapacity, 2);
  EXPECT_EQ(RB_InsertNullRow(rb, 1), 15);  // full
  EXPECT_EQ(RB_Reserve(rb, 1), 0);         // already that large
  EXPECT_EQ(RB_Reserve(rb, -1), 15);
  UntilItSucceeds([&] { return RB_Reserve(rb, 5); },
                  [&](long at) {
                    // Still 2 after the failed rounds, which also shows that the earlier request
                    // for 1 row did not shrink the buffer.
                    EXPECT_EQ(rb->rowCapacity, 2) << at;
                    EXPECT_EQ(Column(rb, 0), (Cells{"a", "b"}));
                  });
  EXPECT_EQ(rb->rowCapacity, 5);
  ASSERT_EQ(RB_InsertNullRow(rb, 1), 0);
  // Inserting at 1 gave a, NULL, b, and inserting at 0 now moves all three down. That uses 4 of
  // the 5 rows.
  ASSERT_EQ(RB_InsertNullRow(rb, 0), 0);
  EXPECT_EQ(Column(rb, 0), (Cells{std::nullopt, "a", std::nullopt, "b"}));
  Drop(rb);
}
