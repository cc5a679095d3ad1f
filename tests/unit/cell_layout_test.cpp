// One storage rule for a row-buffer cell: what RB_FromColDescs really
// allocates for a tag and declared length is what the fetch block sizing
// counts, and the room the cell leaves for its value is what the readers
// (RB_GetCell, GetColumn, the agent's fetch) take from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc/exec/fetch.h"
#include "util/rowbuf.h"

namespace {

struct LayoutCase {
  const char *name;
  uint32_t tag;
  int32_t length;  // declared length: bytes, or UTF-16 units for the wide tags
};

const LayoutCase kLayoutCases[] = {
    {"CstrHundred", BT_CSTR, 100},         {"CstrOne", BT_CSTR, 1},
    {"FixChar", BT_FIXCHAR, 101},          {"Vchar1", BT_VCHAR1, 200},
    {"Vchar2Odd", BT_VCHAR2, 301},         {"Vchar4Odd", BT_VCHAR4, 1001},
    {"Vbin1", BT_VBIN1, 17},               {"Vbin2", BT_VBIN2, 40},
    {"Vbin4", BT_VBIN4, 3},                {"FixBin", BT_FIXBIN, 40000},
    {"FixWide", BT_FIXWCHAR, 100},         {"Wstr", BT_WSTR, 50},
    {"Vwchar4Odd", BT_VWCHAR4, 33},        {"LongChar", BT_LONGCHAR, 100000},
    {"LongBin", BT_LONGBIN, 7},            {"LongWide", BT_LONGWCHAR, 9},
    {"Integer", BT_I32, 4},                {"Double", BT_DOUBLE, 8},
    {"Timestamp", BT_TIMESTAMP, 26},       {"Date", BT_DATE, 10},
    {"Bit", BT_BIT, 1},                    {"None", BT_NONE, 5},
    {"CstrWiderThanTheBlock", BT_CSTR, 70000},
};

// The tags whose value lies in the cell itself (text and binary).
bool HeldInCell(uint32_t tag) {
  return BT_FixedWidth(tag) == 0 && !BT_IsPointer(tag) && tag != BT_NONE;
}

std::vector<LayoutCase> HeldCases() {
  std::vector<LayoutCase> cases;
  for (const LayoutCase &c : kLayoutCases)
    if (HeldInCell(c.tag)) cases.push_back(c);
  return cases;
}

class CellLayout : public ::testing::TestWithParam<LayoutCase> {};
class CellStorage : public ::testing::TestWithParam<LayoutCase> {};

// The block sizing counts a row as the row buffer stores it: 2 indicator
// bytes and the allocated element width per column. (It once counted every
// text cell but the fixed ones as 16 bytes while the buffer stored n + 1,
// so a block of VARCHAR(1000) rows took 60 times the 64 KB it was sized for.)
TEST_P(CellLayout, BlockSizingCountsWhatTheBufferStores) {
  ColDesc desc{};
  desc.bufferType = static_cast<int32_t>(GetParam().tag);
  desc.bufferLength = GetParam().length;
  RowBuffer rb{};
  ASSERT_EQ(RB_FromColDescs(&desc, 1, 1, &rb), 0);
  const uint64_t stored = rb.cols[0].width;
  RB_Destroy(&rb);
  const uint64_t rows = 65535 / (sizeof(int16_t) + stored);
  EXPECT_EQ(RowsPerBlock(&desc, 1), rows != 0 ? rows : 1) << "stored width " << stored;

  // Two columns cost the sum of their widths.
  ColDesc pair[2] = {desc, desc};
  pair[1].bufferType = BT_I32;
  pair[1].bufferLength = 4;
  const uint64_t both = 65535 / (2 * sizeof(int16_t) + stored + 4);
  EXPECT_EQ(RowsPerBlock(pair, 2), both != 0 ? both : 1);
}

// A value of the declared length fits the cell whole, and RB_GetCell gives
// back exactly the bytes written where the layout puts them: after the
// prefix, before the terminator.
TEST_P(CellStorage, ValueOfTheDeclaredLengthFitsAndReadsBack) {
  const uint32_t tag = GetParam().tag;
  const uint32_t unit = BT_IsWide(tag) ? 2 : 1;
  const uint32_t bytes = unit * static_cast<uint32_t>(GetParam().length);
  ColDesc desc{};
  desc.bufferType = static_cast<int32_t>(tag);
  desc.bufferLength = GetParam().length;
  RowBuffer rb{};
  ASSERT_EQ(RB_FromColDescs(&desc, 1, 2, &rb), 0);
  ColumnBuffer *col = &rb.cols[0];
  EXPECT_GE(CB_ValueRoom(tag, col->width), bytes);
  EXPECT_EQ(CB_ValueRoom(tag, col->width) + BT_PrefixSize(tag) + BT_TerminatorSize(tag),
            col->width);

  // Row 1 holds 'a', 'b', ... (never NUL) in the layout's place.
  std::vector<uint8_t> value(bytes);
  for (uint32_t i = 0; i < bytes; ++i) value[i] = static_cast<uint8_t>('a' + i % 26);
  uint8_t *cell = CB_Cell(col, 1);
  const uint32_t prefix = BT_PrefixSize(tag);
  const uint32_t count = bytes / unit;
  if (prefix != 0) memcpy(cell, &count, prefix);  // little-endian: the low bytes
  memcpy(cell + prefix, value.data(), bytes);
  col->ind[1] = kRbIndValue;
  rb.rowCount = 2;

  std::vector<uint8_t> out(bytes + 8, 0xEE);
  uint32_t length = static_cast<uint32_t>(out.size());
  ASSERT_EQ(RB_GetCell(&rb, 1, 0, out.data(), &length), 0);
  EXPECT_EQ(length, bytes);
  EXPECT_EQ(memcmp(out.data(), value.data(), bytes), 0);
  RB_Destroy(&rb);
}

INSTANTIATE_TEST_SUITE_P(Tags, CellLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Tags, CellStorage, ::testing::ValuesIn(HeldCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A prefix that claims more than the cell holds is cut at the cell's room.
TEST(CellLayoutRoom, PrefixNeverReachesBeyondTheCell) {
  for (uint32_t tag : {BT_VCHAR1, BT_VCHAR2, BT_VCHAR4, BT_VBIN2, BT_VWCHAR4}) {
    ColDesc desc{};
    desc.bufferType = static_cast<int32_t>(tag);
    desc.bufferLength = 5;
    RowBuffer rb{};
    ASSERT_EQ(RB_FromColDescs(&desc, 1, 1, &rb), 0);
    ColumnBuffer *col = &rb.cols[0];
    const uint32_t claim = 250;
    memcpy(CB_Cell(col, 0), &claim, BT_PrefixSize(tag));
    col->ind[0] = kRbIndValue;
    rb.rowCount = 1;
    uint8_t out[600];
    uint32_t length = sizeof out;
    ASSERT_EQ(RB_GetCell(&rb, 0, 0, out, &length), 0);
    EXPECT_EQ(length, CB_ValueRoom(tag, col->width)) << tag;
    RB_Destroy(&rb);
  }
}

}  // namespace
