// The dataset cache's compact rows and seeks: values take their own length
// in the files whatever their cell's width; NULL, empty and long values of
// every variable tag come back as they went; values larger than a read
// block and rows spread over several blocks read back whole from any first
// row; windows load at any row of a spill; and the static result set,
// driven by a seeded script of NEXT, PRIOR, ABSOLUTE and LAST requests on a
// spilled result, always delivers the rows asked for while reading only the
// rows of a jump.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/dsc/dsc.h"
#include "scrs/cursor/ss.h"
#include "tests/support/scripted_rows.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

struct Files {
  FILE *data = tmpfile();
  FILE *index = tmpfile();
  ~Files() {
    if (data != nullptr) fclose(data);
    if (index != nullptr) fclose(index);
  }
  long DataSize() const {
    fflush(data);
    fseek(data, 0, SEEK_END);
    return ftell(data);
  }
};

// A buffer of the given columns (tag, width) and rows.
struct Buffer {
  RowBuffer rb{};
  Buffer(std::initializer_list<std::pair<uint32_t, uint32_t>> columns, int32_t rows) {
    EXPECT_EQ(RB_Init(&rb, static_cast<uint16_t>(columns.size())), 0);
    rb.colCount = static_cast<uint16_t>(columns.size());
    uint16_t k = 0;
    for (const auto &[tag, width] : columns) {
      rb.cols[k].tag = tag;
      rb.cols[k].width = width;
      ++k;
    }
    EXPECT_EQ(RB_AllocRows(&rb, rows), 0);
    rb.rowCount = rows;
  }
  ~Buffer() { RB_Destroy(&rb); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
};

// Bytes of value n of a long column: n-dependent, with NUL bytes inside.
std::string LongValue(int32_t n, size_t size) {
  std::string v(size, '\0');
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<char>((i * 7 + static_cast<size_t>(n)) % 251);
  return v;
}

void SetLong(ColumnBuffer *col, int32_t row, const std::string &bytes, int32_t units) {
  void *block = heap_Malloc(bytes.size() + 2);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, bytes.data(), bytes.size());
  CB_SetLong(col, static_cast<uint64_t>(row), LongCell{units, 0, block});
  col->ind[row] = kRbIndValue;
}

std::string GetLong(const ColumnBuffer &col, int32_t row, size_t unit) {
  const LongCell c = CB_GetLong(&col, static_cast<uint64_t>(row));
  if (c.len <= 0) return {};
  return std::string(static_cast<const char *>(c.ptr), static_cast<size_t>(c.len) * unit);
}

// --- NULL, empty and long values by tag --------------------------------------

struct VariableTag {
  const char *name;
  uint32_t tag;
  uint32_t width;  // the cell's width (16 for the pointer tags)
};

class DscVariableTagTest : public ::testing::TestWithParam<VariableTag> {};

// Row 0 NULL, row 1 empty, row 2 the longest value the cell holds (or a
// 70,000-byte one for the pointer tags), row 3 NULL again: each comes back
// with its own indicator and length, and the file holds the values' own
// bytes, not the cells' widths.
TEST_P(DscVariableTagTest, NullEmptyAndLongValuesStayDistinct) {
  const VariableTag &c = GetParam();
  Buffer b({{c.tag, c.width}}, 4);
  ColumnBuffer *col = &b.rb.cols[0];
  const bool wide = BT_IsWide(c.tag);
  const size_t unit = wide ? 2 : 1;
  const uint32_t prefix = BT_PrefixSize(c.tag);
  const size_t longBytes = BT_IsPointer(c.tag) ? 70000 : CB_ValueRoom(c.tag, c.width);
  std::string longValue = LongValue(3, longBytes);
  if (c.tag == BT_CSTR || c.tag == BT_WSTR) {
    for (char &ch : longValue) ch = static_cast<char>(ch == 0 ? 'x' : ch);  // no NUL inside text
  }
  col->ind[0] = kRbIndNull;
  col->ind[3] = kRbIndNull;
  const auto units = static_cast<uint32_t>(longValue.size() / unit);
  if (BT_IsPointer(c.tag)) {
    CB_SetLong(col, 1, LongCell{0, 0, nullptr});
    col->ind[1] = kRbIndValue;
    SetLong(col, 2, longValue, static_cast<int32_t>(units));
  } else {
    col->ind[1] = kRbIndValue;  // length prefix 0, or a terminator at once
    col->ind[2] = kRbIndValue;
    uint8_t *cell = CB_Cell(col, 2);
    if (prefix == 1) cell[0] = static_cast<uint8_t>(units);
    if (prefix == 2) {
      const auto v = static_cast<uint16_t>(units);
      std::memcpy(cell, &v, sizeof v);
    }
    if (prefix == 4) std::memcpy(cell, &units, sizeof units);
    std::memcpy(cell + prefix, longValue.data(), longValue.size());
  }
  Files f;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &b.rb, 0, 0), 1);
  // Header and descriptor 16; rows: length, indicator, and for the values a
  // length of at most 3 bytes and their bytes.
  EXPECT_LE(f.DataSize(), static_cast<long>(16 + 4 * 2 + 2 * 4 + longValue.size() + 4));

  RowBuffer back{};
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 0, 0), 1);
  ASSERT_EQ(back.rowCount, 4);
  const ColumnBuffer &got = back.cols[0];
  EXPECT_EQ(got.ind[0], kRbIndNull);
  EXPECT_EQ(got.ind[1], kRbIndValue);
  EXPECT_EQ(got.ind[2], kRbIndValue);
  EXPECT_EQ(got.ind[3], kRbIndNull);
  if (BT_IsPointer(c.tag)) {
    EXPECT_EQ(CB_GetLong(&got, 1).len, 0);
    EXPECT_EQ(CB_GetLong(&got, 2).len, static_cast<int32_t>(units));
    EXPECT_EQ(GetLong(got, 2, unit), longValue);
  } else {
    // Every byte of the two value cells, prefix and zeroed tail included.
    EXPECT_EQ(std::memcmp(CB_Cell(&got, 1), CB_Cell(col, 1), c.width), 0);
    EXPECT_EQ(std::memcmp(CB_Cell(&got, 2), CB_Cell(col, 2), c.width), 0);
  }
  RB_Destroy(&back);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, DscVariableTagTest,
    ::testing::Values(VariableTag{"cstr", BT_CSTR, 4001}, VariableTag{"wstr", BT_WSTR, 2002},
                      VariableTag{"vchar1", BT_VCHAR1, 256}, VariableTag{"vchar2", BT_VCHAR2, 4002},
                      VariableTag{"vchar4", BT_VCHAR4, 8004}, VariableTag{"vbin4", BT_VBIN4, 8004},
                      VariableTag{"vwchar4", BT_VWCHAR4, 8004}, VariableTag{"fixbin", BT_FIXBIN, 3000},
                      VariableTag{"longchar", BT_LONGCHAR, 16}, VariableTag{"longbin", BT_LONGBIN, 16},
                      VariableTag{"longwchar", BT_LONGWCHAR, 16}),
    [](const ::testing::TestParamInfo<VariableTag> &info) { return std::string(info.param.name); });

// A short value in a wide cell takes its own bytes: 1,000 rows of a 5-byte
// text in cells of 4,001 bytes stay under 10 bytes a row.
TEST(DscCompact, ShortValuesInWideCellsTakeTheirOwnLength) {
  Buffer b({{BT_CSTR, 4001}, {BT_VCHAR4, 4004}}, 1000);
  for (int32_t r = 0; r < 1000; ++r) {
    std::memcpy(CB_Cell(&b.rb.cols[0], static_cast<uint64_t>(r)), "abcde", 5);
    const uint32_t five = 5;
    std::memcpy(CB_Cell(&b.rb.cols[1], static_cast<uint64_t>(r)), &five, 4);
    std::memcpy(CB_Cell(&b.rb.cols[1], static_cast<uint64_t>(r)) + 4, "vwxyz", 5);
    b.rb.cols[0].ind[r] = kRbIndValue;
    b.rb.cols[1].ind[r] = kRbIndValue;
  }
  Files f;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &b.rb, 0, 0), 1);
  EXPECT_LE(f.DataSize(), 32 + 1000L * 15);
}

// --- Rows across read blocks -------------------------------------------------

struct Spread {
  const char *name;
  int32_t rows;
  size_t valueBytes;  // of every third row's long value; the others are short
};

class DscBlockTest : public ::testing::TestWithParam<Spread> {};

// Rows with long binary values (NUL bytes inside) between short and NULL
// ones, read back from several first rows with and without a maximum: every
// row is the one written, whether its bytes lie inside one read block,
// across two, or make a block of their own.
TEST_P(DscBlockTest, AnyFirstRowReadsBackTheRowsWritten) {
  const Spread &c = GetParam();
  Buffer b({{BT_I32, 4}, {BT_LONGBIN, 16}, {BT_VCHAR4, 44}}, c.rows);
  auto expected = [&](int32_t n) -> std::string {
    if (n % 5 == 4) return "<null>";
    return LongValue(n, n % 3 == 0 ? c.valueBytes : static_cast<size_t>(n % 17));
  };
  for (int32_t r = 0; r < c.rows; ++r) {
    std::memcpy(CB_Cell(&b.rb.cols[0], static_cast<uint64_t>(r)), &r, 4);
    b.rb.cols[0].ind[r] = kRbIndValue;
    const std::string v = expected(r);
    if (v != "<null>") SetLong(&b.rb.cols[1], r, v, static_cast<int32_t>(v.size()));
    const std::string text = "row " + std::to_string(r);
    const auto len = static_cast<uint32_t>(text.size());
    std::memcpy(CB_Cell(&b.rb.cols[2], static_cast<uint64_t>(r)), &len, 4);
    std::memcpy(CB_Cell(&b.rb.cols[2], static_cast<uint64_t>(r)) + 4, text.data(), len);
    b.rb.cols[2].ind[r] = kRbIndValue;
  }
  Files f;
  // Written in two parts, as a fill writes its first rows and appends more.
  const int32_t split = c.rows / 2;
  b.rb.rowCount = split;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &b.rb, 0, 0), 1);
  b.rb.rowCount = c.rows;
  RowBuffer rest{};
  RowBuffer *restPtr = &rest;
  ASSERT_EQ(RB_CreateLike(&restPtr, &b.rb, c.rows - split), 0);
  for (int32_t r = split; r < c.rows; ++r) {
    ASSERT_EQ(RB_CopyRow(&rest, &b.rb, static_cast<uint32_t>(r - split), static_cast<uint32_t>(r), 0), 0);
  }
  ASSERT_EQ(DSC_FileAppend(f.data, f.index, &rest), 1);
  RB_Destroy(&rest);

  const int32_t firsts[] = {0, 1, split - 1, split, c.rows / 3, c.rows - 2, c.rows - 1};
  for (const int32_t first : firsts) {
    for (const int32_t max : {0, 1, 7}) {
      SCOPED_TRACE("first " + std::to_string(first) + " max " + std::to_string(max));
      RowBuffer back{};
      ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, first, max), 1);
      const int32_t want = max > 0 && c.rows - first > max ? max : c.rows - first;
      ASSERT_EQ(back.rowCount, want);
      for (int32_t i = 0; i < want; ++i) {
        const int32_t n = first + i;
        int32_t id = -1;
        std::memcpy(&id, CB_Cell(&back.cols[0], static_cast<uint64_t>(i)), 4);
        ASSERT_EQ(id, n);
        const std::string v = expected(n);
        if (v == "<null>") {
          EXPECT_EQ(back.cols[1].ind[i], kRbIndNull);
        } else {
          ASSERT_EQ(back.cols[1].ind[i], kRbIndValue);
          ASSERT_EQ(GetLong(back.cols[1], i, 1), v) << "row " << n;
        }
        uint32_t len = 0;
        std::memcpy(&len, CB_Cell(&back.cols[2], static_cast<uint64_t>(i)), 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(CB_Cell(&back.cols[2], static_cast<uint64_t>(i))) + 4,
                              len),
                  "row " + std::to_string(n));
      }
      RB_Destroy(&back);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DscBlockTest,
                         ::testing::Values(Spread{"small_rows", 3000, 40}, Spread{"kilobytes", 900, 5000},
                                           Spread{"near_a_block", 12, (size_t{1} << 20) - 3},
                                           Spread{"larger_than_a_block", 10, (size_t{3} << 20) + 5}),
                         [](const ::testing::TestParamInfo<Spread> &info) { return std::string(info.param.name); });

// --- Windows and the static result set over a spill ----------------------------

struct Spilled {
  AgentOps ops{};
  AgentHolder holder{0, &ops};
  ScriptedRows script;
  StaticResultSet *set = nullptr;
  RowBuffer *out = nullptr;
  explicit Spilled(int32_t total) : script(total) {
    script.longText = true;
    script.Fill(&ops);
    EXPECT_EQ(SS_Create(&set), ERR_NONE);
    int32_t count = 0;
    EXPECT_EQ(SS_GetRsltSet(set, &holder, 1, &count), ERR_NONE);
    EXPECT_EQ(count, total);
    EXPECT_EQ(set->cache.state, DSC_SPILLED);
  }
  ~Spilled() {
    if (out != nullptr) {
      RB_Destroy(out);
      heap_Free(out);
    }
    SS_Destroy(&set);
  }
  // Values of column 0 and the text of column 1 of the output, checked
  // against rows first+1.. ("row n").
  void ExpectRows(int32_t first, int32_t count) const {
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->rowCount, count);
    for (int32_t i = 0; i < count; ++i) {
      int32_t v = 0;
      std::memcpy(&v, CB_Cell(&out->cols[0], static_cast<uint64_t>(i)), 4);
      ASSERT_EQ(v, first + i + 1);
      const LongCell t = CB_GetLong(&out->cols[1], static_cast<uint64_t>(i));
      ASSERT_EQ(std::string(static_cast<const char *>(t.ptr), static_cast<size_t>(t.len)),
                "row " + std::to_string(first + i + 1));
    }
  }
};

TEST(DscLoadWindow, LoadsAnyRowOfASpillAndRefusesRowsItDoesNotHold) {
  Spilled s(12000);
  DatasetCache *cache = &s.set->cache;
  EXPECT_EQ(cache->fileRows, 12000);
  RowBuffer rows{};
  int32_t start = -1;
  for (const int32_t first : {11999, 0, 6000, 5199, 5200, 4321}) {
    SCOPED_TRACE(first);
    ASSERT_EQ(DSC_LoadWindow(cache, first, 3, &start, &rows), 0);
    EXPECT_EQ(start, first);
    ASSERT_EQ(rows.rowCount, first == 11999 ? 1 : 3);
    int32_t v = 0;
    std::memcpy(&v, CB_Cell(&rows.cols[0], 0), 4);
    EXPECT_EQ(v, first + 1);
  }
  EXPECT_EQ(cache->windowSize, DSC_MEMORY_ROWS);  // not changed by a load
  EXPECT_EQ(DSC_LoadWindow(cache, 12000, 1, &start, &rows), ERR_GENERAL);
  EXPECT_EQ(DSC_LoadWindow(cache, -1, 1, &start, &rows), ERR_GENERAL);
  EXPECT_EQ(DSC_LoadWindow(cache, 0, 0, &start, &rows), ERR_GENERAL);
  RB_Destroy(&rows);
  DSC_Close(cache);
  EXPECT_EQ(cache->fileRows, 0);
  EXPECT_EQ(DSC_LoadWindow(cache, 0, 1, &start, &rows), ERR_GENERAL);
}

// A jump loads only the rows asked for; reads that go on from the window
// load a whole window in their direction.
TEST(StaticResultSetSeek, JumpsLoadTheirRowsAndScansLoadWindowsAhead) {
  constexpr int32_t kTotal = 30000;
  Spilled s(kTotal);
  ASSERT_EQ(SS_GetRows(s.set, 15000, 10, &s.out), ERR_NONE);  // ABSOLUTE
  s.ExpectRows(15000, 10);
  EXPECT_EQ(s.set->windowStart, 15000);
  EXPECT_EQ(s.set->rows->rowCount, 10);
  ASSERT_EQ(SS_GetRows(s.set, 15010, 10, &s.out), ERR_NONE);  // NEXT from there
  s.ExpectRows(15010, 10);
  EXPECT_EQ(s.set->windowStart, 15010);
  EXPECT_EQ(s.set->rows->rowCount, DSC_MEMORY_ROWS);
  ASSERT_EQ(SS_GetRows(s.set, 15000, 10, &s.out), ERR_NONE);  // PRIOR: ends at the window's start
  s.ExpectRows(15000, 10);
  EXPECT_EQ(s.set->windowStart, 15010 - DSC_MEMORY_ROWS);
  EXPECT_EQ(s.set->rows->rowCount, DSC_MEMORY_ROWS);
  ASSERT_EQ(SS_GetRows(s.set, kTotal - 5, 10, &s.out), ERR_NONE);  // a short last rowset
  s.ExpectRows(kTotal - 5, 5);
  EXPECT_EQ(s.set->rows->rowCount, 5);
  ASSERT_EQ(SS_GetRows(s.set, kTotal, 10, &s.out), ERR_NONE);  // past the end
  EXPECT_EQ(s.out->rowCount, 0);
}

// A seeded script of requests as the fetch orientations make them, checked
// against the rows of the result; a failure names the seed and the step.
TEST(StaticResultSetSeek, SeededScrollingDeliversTheRowsAskedFor) {
  constexpr int32_t kTotal = 16000;
  Spilled s(kTotal);
  for (const uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    int32_t at = 0;
    for (int step = 0; step < 300; ++step) {
      const int32_t size = std::uniform_int_distribution<int32_t>(1, 120)(rng);
      switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
        case 0: at += size; break;                                                      // NEXT
        case 1: at -= size; break;                                                      // PRIOR
        case 2: at = std::uniform_int_distribution<int32_t>(0, kTotal - 1)(rng); break;  // ABSOLUTE
        case 3: at = kTotal - size; break;                                              // LAST
        default: at += std::uniform_int_distribution<int32_t>(-300, 300)(rng); break;   // RELATIVE
      }
      if (at < 0) at = 0;
      if (at >= kTotal) at = kTotal - 1;
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " at " + std::to_string(at));
      ASSERT_EQ(SS_GetRows(s.set, at, size, &s.out), ERR_NONE);
      s.ExpectRows(at, std::min(size, kTotal - at));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
