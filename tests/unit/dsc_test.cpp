// The dataset cache: the file codec (every tag both ways, the header and
// the 8-byte index, offsets past 4 GiB, rows across read blocks), filling from a scripted agent with
// the spill after 5000 rows, windows over spilled rows, and the private
// temporary files.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_proc.h"
#include "scrs/dsc/dsc.h"
#include "scrs/dsc/dsc_int.h"
#include "tests/support/scripted_rows.h"
#include "tests/support/tempdir.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Two anonymous read-write streams standing in for the cache's files.
struct Files {
  FILE *data = tmpfile();
  FILE *index = tmpfile();
  ~Files() {
    if (data != nullptr) fclose(data);
    if (index != nullptr) fclose(index);
  }
  static std::vector<uint8_t> Bytes(FILE *f) {
    fflush(f);
    std::vector<uint8_t> out;
    fseeko(f, 0, SEEK_END);
    out.resize(static_cast<size_t>(ftello(f)));
    fseeko(f, 0, SEEK_SET);
    if (!out.empty()) {
      EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    }
    return out;
  }
  static off_t Size(FILE *f) {
    fflush(f);
    struct stat st {};
    fstat(fileno(f), &st);
    return st.st_size;
  }
};

// A one-column buffer of a tag and width with the given rows.
struct Buffer {
  RowBuffer rb{};
  Buffer() = default;
  Buffer(uint32_t tag, uint32_t width, int32_t rows) {
    EXPECT_EQ(RB_Init(&rb, 1), 0);
    rb.colCount = 1;
    rb.cols[0].tag = tag;
    rb.cols[0].width = width;
    EXPECT_EQ(RB_AllocRows(&rb, rows), 0);
    rb.rowCount = rows;
  }
  ~Buffer() { RB_Destroy(&rb); }
  ColumnBuffer &col() { return rb.cols[0]; }
  uint8_t *cell(int32_t r) { return CB_Cell(&rb.cols[0], static_cast<uint64_t>(r)); }
};

int32_t IntAt(const RowBuffer &rb, int32_t row) {
  int32_t v;
  std::memcpy(&v, CB_Cell(&rb.cols[0], static_cast<uint64_t>(row)), sizeof v);
  return v;
}

// --- Codec ----------------------------------------------------------------

// One value per tag, written with indicator 0, then -1 and -3 rows, read
// back: the value and the two indicators come back unchanged.
struct TagCase {
  const char *name;
  uint32_t tag;
  uint32_t width;
  std::vector<uint8_t> value;  // the cell's bytes (pointer tags: the pointed bytes)
  size_t fileBytes;            // bytes of the value in the data file
};

class DscTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(DscTagTest, ValueAndIndicatorsRoundTrip) {
  const TagCase &c = GetParam();
  Buffer b(c.tag, c.width, 3);
  if (BT_IsPointer(c.tag)) {
    void *block = heap_Malloc(c.value.size() + 2);
    std::memcpy(block, c.value.data(), c.value.size());
    const int32_t units = c.tag == BT_LONGWCHAR ? static_cast<int32_t>(c.value.size() / 2)
                                                : static_cast<int32_t>(c.value.size());
    CB_SetLong(&b.col(), 0, LongCell{units, 0, block});
  } else if (!c.value.empty()) {
    std::memcpy(b.cell(0), c.value.data(), c.value.size());
  }
  b.col().ind[0] = 0;
  b.col().ind[1] = -1;
  b.col().ind[2] = -3;
  Files f;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &b.rb, 0, 0), 1);
  // Header 8, descriptor 8, three rows of a length byte and an indicator
  // byte, and the one value.
  EXPECT_EQ(Files::Size(f.data), static_cast<off_t>(8 + 8 + 6 + c.fileBytes));
  EXPECT_EQ(Files::Size(f.index), 24);

  RowBuffer back{};
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 0, 0), 1);
  ASSERT_EQ(back.rowCount, 3);
  ASSERT_EQ(back.cols[0].tag, c.tag);
  EXPECT_EQ(back.cols[0].ind[0], 0);
  EXPECT_EQ(back.cols[0].ind[1], -1);
  EXPECT_EQ(back.cols[0].ind[2], -3);
  if (BT_IsPointer(c.tag)) {
    EXPECT_EQ(back.cols[0].width, 16u);
    const LongCell got = CB_GetLong(&back.cols[0], 0);
    ASSERT_NE(got.ptr, nullptr);
    EXPECT_EQ(std::memcmp(got.ptr, c.value.data(), c.value.size()), 0);
    const auto *bytes = static_cast<const uint8_t *>(got.ptr);
    if (c.tag == BT_LONGCHAR) {
      EXPECT_EQ(bytes[c.value.size()], 0);
    }
    if (c.tag == BT_LONGWCHAR) {
      EXPECT_EQ(bytes[c.value.size()] | bytes[c.value.size() + 1], 0);
    }
  } else {
    EXPECT_EQ(back.cols[0].width, c.width);
    if (!c.value.empty()) {
      EXPECT_EQ(std::memcmp(CB_Cell(&back.cols[0], 0), c.value.data(), c.value.size()), 0);
    }
  }
  RB_Destroy(&back);
}

std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int v : bytes) out.push_back(static_cast<uint8_t>(v));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryTag, DscTagTest,
    ::testing::Values(
        TagCase{"none", BT_NONE, 1, {}, 0},
        TagCase{"fixchar", BT_FIXCHAR, 5, B({'a', 'b', 'c', 'd', 'e'}), 1 + 5},
        TagCase{"bit", BT_BIT, 1, B({1}), 1},
        TagCase{"i8", BT_I8, 1, B({0xC8}), 1},
        TagCase{"i16", BT_I16, 2, B({0x00, 0x80}), 2},
        TagCase{"i32", BT_I32, 4, B({1, 2, 3, 0x84}), 4},
        TagCase{"u8", BT_U8, 1, B({200}), 1},
        TagCase{"u16", BT_U16, 2, B({0xFF, 0xFF}), 2},
        TagCase{"u32", BT_U32, 4, B({0xFF, 0xFF, 0xFF, 0xFF}), 4},
        TagCase{"float", BT_FLOAT, 4, B({0, 0, 0xC0, 0x3F}), 4},
        TagCase{"double", BT_DOUBLE, 8, B({1, 2, 3, 4, 5, 6, 7, 8}), 8},
        TagCase{"date", BT_DATE, 6, B({0xE8, 0x07, 2, 0, 29, 0}), 6},
        TagCase{"time", BT_TIME, 6, B({23, 0, 59, 0, 58, 0}), 6},
        TagCase{"timestamp", BT_TIMESTAMP, 16,
                B({0x30, 0xF8, 12, 0, 31, 0, 23, 0, 59, 0, 59, 0, 0xFF, 0xC9, 0x9A, 0x3B}), 16},
        TagCase{"fixbin", BT_FIXBIN, 3, B({0, 0xFF, 7}), 1 + 3},
        TagCase{"fixbin_zero_tail", BT_FIXBIN, 6, B({0, 0xFF, 0, 0, 0, 0}), 1 + 2},
        TagCase{"longchar", BT_LONGCHAR, 16, B({'h', 'e', 'l', 'l', 'o'}), 1 + 5},
        TagCase{"longbin", BT_LONGBIN, 16, B({0, 1, 2}), 1 + 3},
        TagCase{"cstr", BT_CSTR, 4, B({'x', 'y', 0, 0}), 1 + 2},
        TagCase{"cstr_bytes_after_nul", BT_CSTR, 6, B({'x', 0, 'z', 0, 0, 0}), 1 + 3},
        TagCase{"vchar1", BT_VCHAR1, 6, B({3, 'a', 'b', 'c'}), 1 + 3},
        TagCase{"vchar2", BT_VCHAR2, 6, B({2, 0, 'a', 'b'}), 1 + 2},
        TagCase{"vchar4", BT_VCHAR4, 8, B({4, 0, 0, 0, 'a', 'b', 'c', 'd'}), 1 + 4},
        TagCase{"vbin1", BT_VBIN1, 4, B({1, 0xAA}), 1 + 1},
        TagCase{"vbin2", BT_VBIN2, 4, B({2, 0, 0xAA, 0xBB}), 1 + 2},
        TagCase{"vbin4", BT_VBIN4, 8, B({0, 0, 0, 0}), 1},
        TagCase{"fixwchar", BT_FIXWCHAR, 4, B({'a', 0, 'b', 0}), 1 + 3},
        TagCase{"wstr", BT_WSTR, 6, B({'a', 0, 0, 0}), 1 + 1},
        TagCase{"longwchar", BT_LONGWCHAR, 16, B({'a', 0, 0xAC, 0x20}), 1 + 4},
        TagCase{"vwchar4", BT_VWCHAR4, 8, B({2, 0, 0, 0, 'a', 0, 'b', 0}), 1 + 4}),
    [](const ::testing::TestParamInfo<TagCase> &info) { return std::string(info.param.name); });

TEST(DscCodec, RowsAreTheirLengthThenCellsAndHeaderIsColumnsThenRows) {
  Buffer b(BT_I8, 1, 3);
  const int8_t minus = -56;
  std::memcpy(b.cell(0), &minus, 1);
  b.col().ind[0] = 0;
  b.col().ind[1] = -1;
  b.col().ind[2] = -300;  // beyond a signed byte: the escape and 16 bits
  Files f;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &b.rb, 0, 0), 1);
  const std::vector<uint8_t> bytes = Files::Bytes(f.data);
  const std::vector<uint8_t> expected = {
      1,    0,    0,    0,     // column count
      3,    0,    0,    0,     // row count
      3,    0,    0,    0,    1, 0, 0, 0,  // descriptor: tag 3, width 1
      2,    0,    0xC8,        // row 0: length 2, indicator 0, -56
      1,    0xFF,              // row 1: length 1, indicator -1 and nothing else
      3,    0x80, 0xD4, 0xFE,  // row 2: length 3, the escape, -300
  };
  EXPECT_EQ(bytes, expected);
  // The index holds 8-byte offsets of each row's length.
  const std::vector<uint8_t> index = Files::Bytes(f.index);
  ASSERT_EQ(index.size(), 24u);
  int64_t offsets[3];
  std::memcpy(offsets, index.data(), sizeof offsets);
  EXPECT_EQ(offsets[0], 16);
  EXPECT_EQ(offsets[1], 19);
  EXPECT_EQ(offsets[2], 21);
  RowBuffer back{};
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 0, 0), 1);
  ASSERT_EQ(back.rowCount, 3);
  EXPECT_EQ(static_cast<int8_t>(*CB_Cell(&back.cols[0], 0)), -56);
  EXPECT_EQ(back.cols[0].ind[1], -1);
  EXPECT_EQ(back.cols[0].ind[2], -300);
  RB_Destroy(&back);

  Buffer u(BT_U8, 1, 1);
  *u.cell(0) = 200;
  u.col().ind[0] = 0;
  Files g;
  ASSERT_EQ(DSC_FileXfer(0, g.data, g.index, &u.rb, 0, 0), 1);
  const std::vector<uint8_t> ub = Files::Bytes(g.data);
  EXPECT_EQ(std::vector<uint8_t>(ub.begin() + 16, ub.end()), B({2, 0, 200}));
}

TEST(DscCodec, EmptyCountedValuesAndRefusedShapes) {
  // Counted text of length 0: a zero length, read back as "" with its NUL;
  // counted binary of length 0 reads back without a block.
  Buffer text(BT_LONGCHAR, 16, 1);
  CB_SetLong(&text.col(), 0, LongCell{0, 0, nullptr});
  text.col().ind[0] = 0;
  Files f;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &text.rb, 0, 0), 1);
  EXPECT_EQ(Files::Size(f.data), 8 + 8 + 1 + 1 + 1);  // row length, indicator, zero length
  RowBuffer back{};
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 0, 0), 1);
  LongCell got = CB_GetLong(&back.cols[0], 0);
  EXPECT_EQ(got.len, 0);
  ASSERT_NE(got.ptr, nullptr);
  EXPECT_EQ(static_cast<char *>(got.ptr)[0], '\0');
  RB_Destroy(&back);

  Buffer bin(BT_LONGBIN, 16, 1);
  bin.col().ind[0] = 0;
  Files g;
  ASSERT_EQ(DSC_FileXfer(0, g.data, g.index, &bin.rb, 0, 0), 1);
  ASSERT_EQ(DSC_FileXfer(1, g.data, g.index, &back, 0, 0), 1);
  got = CB_GetLong(&back.cols[0], 0);
  EXPECT_EQ(got.len, 0);
  EXPECT_EQ(got.ptr, nullptr);
  RB_Destroy(&back);

  // A tag above 27 is not encodable; a prefix longer than its cell fails
  // rather than read past it.
  Buffer odd(28, 4, 1);
  odd.col().ind[0] = 0;
  Files h;
  EXPECT_EQ(DSC_FileXfer(0, h.data, h.index, &odd.rb, 0, 0), 0);
  Buffer longPrefix(BT_VCHAR1, 3, 1);
  *longPrefix.cell(0) = 3;  // 3 bytes behind a 1-byte prefix in a 3-byte cell
  longPrefix.col().ind[0] = 0;
  Files k;
  EXPECT_EQ(DSC_FileXfer(0, k.data, k.index, &longPrefix.rb, 0, 0), 0);
  // Read side: a file whose prefix exceeds the cell fails the same way.
  *longPrefix.cell(0) = 2;
  Files m;
  ASSERT_EQ(DSC_FileXfer(0, m.data, m.index, &longPrefix.rb, 0, 0), 1);
  const uint8_t tooLong = 7;
  fseeko(m.data, 8 + 8 + 2, SEEK_SET);  // behind the row length and the indicator
  fwrite(&tooLong, 1, 1, m.data);
  fflush(m.data);
  EXPECT_EQ(DSC_FileXfer(1, m.data, m.index, &back, 0, 0), 0);
  RB_Destroy(&back);
}

// Rows 1..n of an integer column.
void Numbered(Buffer &b, int32_t base) {
  for (int32_t r = 0; r < b.rb.rowCount; ++r) {
    const int32_t v = base + r;
    std::memcpy(b.cell(r), &v, sizeof v);
    b.col().ind[r] = 0;
  }
}

TEST(DscCodec, AppendRaisesTheHeaderAndReadsHonourFirstAndMax) {
  Buffer first(BT_I32, 4, 5200);
  Numbered(first, 0);
  Files f;
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &first.rb, 0, 0), 1);
  for (int32_t batch = 0; batch < 2; ++batch) {
    Buffer more(BT_I32, 4, 200);
    Numbered(more, 5200 + 200 * batch);
    // The stream sits after the header rewrite; the append must reread it.
    ASSERT_EQ(DSC_FileAppend(f.data, f.index, &more.rb), 1);
  }
  Buffer none(BT_I32, 4, 0);
  EXPECT_EQ(DSC_FileAppend(f.data, f.index, &none.rb), 1);
  const std::vector<uint8_t> head = Files::Bytes(f.data);
  int32_t counts[2];
  std::memcpy(counts, head.data(), sizeof counts);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 5600);
  EXPECT_EQ(Files::Size(f.index), 44800);

  RowBuffer back{};
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 5590, 50), 1);  // only 10 are left
  ASSERT_EQ(back.rowCount, 10);
  EXPECT_EQ(IntAt(back, 0), 5590);
  EXPECT_EQ(IntAt(back, 9), 5599);
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 5199, 2), 1);  // across the append
  EXPECT_EQ(IntAt(back, 0), 5199);
  EXPECT_EQ(IntAt(back, 1), 5200);
  EXPECT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 5600, 0), 0);
  RB_Destroy(&back);

  // A new data set written over the same files replaces the old one whole.
  Buffer small(BT_I32, 4, 3);
  Numbered(small, 100);
  ASSERT_EQ(DSC_FileXfer(0, f.data, f.index, &small.rb, 1, 0), 1);  // rows 1 and 2
  EXPECT_EQ(Files::Size(f.index), 16);
  ASSERT_EQ(DSC_FileXfer(1, f.data, f.index, &back, 0, 0), 1);
  ASSERT_EQ(back.rowCount, 2);
  EXPECT_EQ(IntAt(back, 0), 101);
  EXPECT_EQ(IntAt(back, 1), 102);
  RB_Destroy(&back);
}

// Offsets above 4 GiB survive the index: the data file is made sparse past
// 3 GiB, rows appended there read back through their entries.
TEST(DscCodec, RowsBeyondFourGigabytesReadBackThroughEightByteOffsets) {
  TempDir dir;
  FILE *data = fopen(dir.File("data").c_str(), "w+b");
  FILE *index = fopen(dir.File("index").c_str(), "w+b");
  ASSERT_NE(data, nullptr);
  ASSERT_NE(index, nullptr);
  Buffer head(BT_I32, 4, 2);
  Numbered(head, 7);
  ASSERT_EQ(DSC_FileXfer(0, data, index, &head.rb, 0, 0), 1);
  constexpr off_t kFar = static_cast<off_t>(5) << 30;  // 5 GiB: past both 2 and 4 GiB
  ASSERT_EQ(fseeko(data, kFar, SEEK_SET), 0);
  ASSERT_EQ(fputc(0, data), 0);
  Buffer tail(BT_I32, 4, 3);
  Numbered(tail, 1000);
  ASSERT_EQ(DSC_FileAppend(data, index, &tail.rb), 1);
  // Rows are read on from the entry of the first one asked for.
  RowBuffer back{};
  ASSERT_EQ(DSC_FileXfer(1, data, index, &back, 2, 0), 1);
  ASSERT_EQ(back.rowCount, 3);
  EXPECT_EQ(IntAt(back, 0), 1000);
  EXPECT_EQ(IntAt(back, 2), 1002);
  ASSERT_EQ(DSC_FileXfer(1, data, index, &back, 1, 1), 1);
  EXPECT_EQ(IntAt(back, 0), 8);
  int64_t entry = 0;
  ASSERT_EQ(fseeko(index, 2 * 8, SEEK_SET), 0);
  ASSERT_EQ(fread(&entry, sizeof entry, 1, index), 1u);
  EXPECT_EQ(entry, kFar + 1);
  RB_Destroy(&back);
  fclose(data);
  fclose(index);
}

// --- Cache ----------------------------------------------------------------

// A cache over a scripted agent, with the owner's buffer and window start.
struct Owner {
  DatasetCache cache{};
  RowBuffer rows{};
  int32_t windowStart = 0;
  AgentOps ops{};
  AgentHolder holder{0, &ops};
  ScriptedRows script;
  explicit Owner(int32_t total) : script(total) {
    DSC_Init(&cache);
    script.Fill(&ops);
  }
  ~Owner() {
    DSC_Close(&cache);
    RB_Destroy(&rows);
  }
  int Fill(int32_t *count) {
    const int rc = DSC_Fill(&cache, &holder, 1, &rows, count);
    if (cache.state == DSC_SPILLED) windowStart = -1;
    return rc;
  }
};

// Entries of a directory other than "." and "..".
std::vector<std::string> Entries(const std::string &path) {
  std::vector<std::string> out;
  DIR *d = opendir(path.c_str());
  if (d == nullptr) return out;
  while (dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
  }
  closedir(d);
  return out;
}

// TMPDIR set to a fresh directory for one test.
struct PrivateTmp {
  TempDir dir;
  std::string saved;
  bool had;
  PrivateTmp() {
    const char *old = getenv("TMPDIR");
    had = old != nullptr;
    if (had) saved = old;
    setenv("TMPDIR", (dir.path() + "/").c_str(), 1);  // a trailing '/' is dropped
  }
  ~PrivateTmp() {
    if (had) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
};

TEST(DscFill, SmallResultsStayInMemoryAndLargerOnesSpillWhole) {
  PrivateTmp tmp;
  struct Case {
    int32_t total;
    int32_t state;
  };
  for (const Case c : {Case{0, DSC_EMPTY}, Case{5000, DSC_EMPTY}, Case{5001, DSC_SPILLED},
                       Case{5600, DSC_SPILLED}}) {
    SCOPED_TRACE(c.total);
    Owner o(c.total);
    int32_t count = -1;
    ASSERT_EQ(o.Fill(&count), 0);
    EXPECT_EQ(count, c.total);
    EXPECT_EQ(o.cache.state, c.state);
    EXPECT_TRUE(Entries(tmp.dir.path()).empty());
    if (c.state == DSC_EMPTY) {
      EXPECT_EQ(o.cache.dataFile, nullptr);
      EXPECT_EQ(o.rows.rowCount, c.total);
      if (c.total > 0) {
        EXPECT_EQ(IntAt(o.rows, c.total - 1), c.total);
      }
      // Never spilled: every row is at hand, whatever the request.
      EXPECT_EQ(DSC_MoveWindow(&o.cache, 1000, 3000, &o.windowStart, &o.rows), 0);
      EXPECT_EQ(DSC_MoveWindow(&o.cache, 4990, 10, &o.windowStart, &o.rows), 0);
      EXPECT_EQ(o.windowStart, 0);
      EXPECT_EQ(o.rows.rowCount, c.total);
      continue;
    }
    EXPECT_EQ(o.rows.rowCount, 0);
    ASSERT_EQ(DSC_MoveWindow(&o.cache, c.total - 1, 1, &o.windowStart, &o.rows), 0);
    const int32_t last = c.total - 1 - o.windowStart;
    ASSERT_GE(last, 0);
    EXPECT_EQ(IntAt(o.rows, last), c.total);
    EXPECT_EQ(o.rows.rowCount, c.total - o.windowStart);
  }
}

TEST(DscFill, OneRowPerCallReadsToTheEndAndCountedTextSurvivesTheSpill) {
  PrivateTmp tmp;
  Owner o(5003);
  o.script.perCall = 1;
  o.script.longText = true;
  int32_t count = 0;
  ASSERT_EQ(o.Fill(&count), 0);
  EXPECT_EQ(count, 5003);
  EXPECT_EQ(o.cache.state, DSC_SPILLED);
  ASSERT_EQ(DSC_MoveWindow(&o.cache, 5002, 1, &o.windowStart, &o.rows), 0);
  const LongCell cell = CB_GetLong(&o.rows.cols[1], static_cast<uint64_t>(5002 - o.windowStart));
  EXPECT_STREQ(static_cast<const char *>(cell.ptr), "row 5003");
}

TEST(DscWindow, WindowsAreCentredAndGrowForLargeRequests) {
  PrivateTmp tmp;
  Owner o(12000);
  ASSERT_EQ(o.Fill(nullptr), 0);
  ASSERT_EQ(o.windowStart, -1);
  struct Step {
    int32_t first, count, start, size;
    bool reload;
  };
  const Step steps[] = {
      {0, 10, 0, 5000, true},        // rows 0-9: a window from 0
      {100, 10, 0, 5000, false},     // inside it: nothing read
      {4995, 10, 2500, 5000, true},  // 4995 - (5000 - 10) / 2
      {5000, 3000, 3500, 6000, true},  // the window grows to 6000 and stays there
      {7000, 10, 3500, 6000, false},   // inside the grown window
      {9600, 10, 6605, 6000, true},    // 9600 - (6000 - 10) / 2: a short last window
      {11990, 10, 6605, 6000, false},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.first);
    if (o.rows.cols != nullptr) o.rows.cols[0].data[0] = 0xEE;  // gone after a reload
    ASSERT_EQ(DSC_MoveWindow(&o.cache, s.first, s.count, &o.windowStart, &o.rows), 0);
    EXPECT_EQ(o.windowStart, s.start);
    EXPECT_EQ(o.cache.windowSize, s.size);
    EXPECT_EQ(IntAt(o.rows, s.first - o.windowStart), s.first + 1);
    EXPECT_EQ(o.rows.rowCount, std::min(s.size, 12000 - s.start));
    if (!s.reload) {
      EXPECT_EQ(o.rows.cols[0].data[0], 0xEE);
    }
  }
  // Closing keeps the raised size; a request past the end cannot be read.
  DSC_Close(&o.cache);
  EXPECT_EQ(o.cache.windowSize, 6000);
  EXPECT_EQ(o.cache.state, DSC_EMPTY);
  EXPECT_EQ(dsc_ReadWindow(&o.cache, &o.rows, 0), 15);
}

// A row stored into a spilled cache is what every later window holds, and
// the rows beside it keep theirs; rows beyond the files and another shape
// are refused. A cache in memory is its owner's buffer: nothing to store.
TEST(DscWindow, StoredRowsComeBackInLaterWindows) {
  PrivateTmp tmp;
  Owner o(12000);
  ASSERT_EQ(o.Fill(nullptr), 0);
  ASSERT_EQ(DSC_MoveWindow(&o.cache, 10, 3, &o.windowStart, &o.rows), 0);
  const int32_t at = 11 - o.windowStart;
  const int32_t changed = -7;
  std::memcpy(CB_Cell(&o.rows.cols[0], static_cast<uint64_t>(at)), &changed, sizeof changed);
  ASSERT_EQ(DSC_StoreRow(&o.cache, 11, &o.rows, at), 0);
  ASSERT_EQ(DSC_StoreRow(&o.cache, 11999, &o.rows, at), 0);  // the last row, from the same cell
  EXPECT_EQ(DSC_StoreRow(&o.cache, 12000, &o.rows, at), 15);
  EXPECT_EQ(DSC_StoreRow(&o.cache, -1, &o.rows, at), 15);
  Buffer wide(BT_I32, 4, 1);
  ASSERT_EQ(RB_InsertColumn(&wide.rb, 1, BT_I32, 4), 0);
  EXPECT_EQ(DSC_StoreRow(&o.cache, 12, &wide.rb, 0), 15);
  for (const int32_t first : {9000, 0, 11990, 8}) {
    SCOPED_TRACE(first);
    ASSERT_EQ(DSC_MoveWindow(&o.cache, first, 5, &o.windowStart, &o.rows), 0);
    for (int32_t row = first; row < first + 5 && row < 12000; ++row) {
      const int32_t want = row == 11 || row == 11999 ? changed : row + 1;
      EXPECT_EQ(IntAt(o.rows, row - o.windowStart), want) << row;
    }
  }
  Owner small(10);
  ASSERT_EQ(small.Fill(nullptr), 0);
  ASSERT_EQ(small.cache.state, DSC_EMPTY);
  EXPECT_EQ(DSC_StoreRow(&small.cache, 3, &small.rows, 3), 0);
}

TEST(DscFill, AFetchErrorKeepsTheRowsAndAFileFailureKeepsThemInMemory) {
  PrivateTmp tmp;
  {
    Owner o(8000);
    o.script.failAtCall = 30;  // after 29 batches: 5800 rows, spilled
    o.script.failError = ERR_LINK_FAILURE;
    int32_t count = -1;
    EXPECT_EQ(o.Fill(&count), 54);
    EXPECT_EQ(count, 5800);
    EXPECT_EQ(o.cache.state, DSC_SPILLED);
    ASSERT_EQ(DSC_MoveWindow(&o.cache, 5799, 1, &o.windowStart, &o.rows), 0);
    EXPECT_EQ(IntAt(o.rows, 5799 - o.windowStart), 5800);
  }
  {
    Owner o(3000);
    o.script.failAtCall = 3;
    int32_t count = -1;
    EXPECT_EQ(o.Fill(&count), 15);
    EXPECT_EQ(count, 400);
    EXPECT_EQ(o.rows.rowCount, 400);
  }
  {
    dsc_SetCreateTempStream([](const char *, FILE **) {
      errno = ENOSPC;
      return static_cast<int>(PLAT_TEMP_FAILED);
    });
    Owner o(6000);
    int32_t count = -1;
    EXPECT_EQ(o.Fill(&count), 15);
    dsc_SetCreateTempStream(nullptr);
    EXPECT_EQ(count, -1);  // not stored
    EXPECT_EQ(o.cache.state, DSC_EMPTY);
    EXPECT_EQ(o.rows.rowCount, 5200);  // the rows read so far stay in memory
  }
  {
    // A name that exists is retried with the next counter.
    static int calls = 0;
    calls = 0;
    dsc_SetCreateTempStream([](const char *path, FILE **out) {
      if (++calls == 1) return static_cast<int>(PLAT_TEMP_EXISTS);
      return plat_CreateTempStream(path, out);
    });
    Owner o(5001);
    EXPECT_EQ(o.Fill(nullptr), 0);
    dsc_SetCreateTempStream(nullptr);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(o.cache.state, DSC_SPILLED);
  }
}

// --- Temporary files --------------------------------------------------------

struct FdInfo {
  std::string target;
  mode_t mode;
  ino_t inode;
};

FdInfo Describe(FILE *stream) {
  const int fd = fileno(stream);
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096] = "";
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n > 0) target[n] = '\0';
  struct stat st {};
  fstat(fd, &st);
  return FdInfo{target, st.st_mode & 0777, st.st_ino};
}

TEST(DscFiles, SpilledFilesArePrivateAndNamelessAndClosedWithTheCache) {
  PrivateTmp tmp;
  Owner a(5001);
  ASSERT_EQ(a.Fill(nullptr), 0);
  // Two caches opened within one millisecond on one thread get two files each.
  DatasetCache second{};
  DSC_Init(&second);
  ASSERT_EQ(dsc_Open(&second), 0);
  const FdInfo files[] = {Describe(a.cache.dataFile), Describe(a.cache.indexFile),
                          Describe(second.dataFile), Describe(second.indexFile)};
  for (const FdInfo &f : files) {
    SCOPED_TRACE(f.target);
    EXPECT_EQ(f.target.rfind(tmp.dir.path() + "/kvbtmp", 0), 0u);
    EXPECT_NE(f.target.find(" (deleted)"), std::string::npos);
    EXPECT_EQ(f.mode, 0600u);
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      EXPECT_NE(files[i].inode, files[j].inode);
    }
  }
  EXPECT_TRUE(Entries(tmp.dir.path()).empty());
  const int dataFd = fileno(a.cache.dataFile);
  DSC_Close(&a.cache);
  DSC_Close(&second);
  EXPECT_EQ(a.cache.dataFile, nullptr);
  EXPECT_EQ(fcntl(dataFd, F_GETFD), -1);
  EXPECT_TRUE(Entries(tmp.dir.path()).empty());
}

TEST(DscFiles, CreateTempStreamIsExclusive) {
  TempDir dir;
  const std::string path = dir.File("taken");
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  FILE *out = nullptr;
  EXPECT_EQ(plat_CreateTempStream(path.c_str(), &out), PLAT_TEMP_EXISTS);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(plat_CreateTempStream(dir.File("no/such/dir").c_str(), &out), PLAT_TEMP_FAILED);
  ASSERT_EQ(plat_CreateTempStream(dir.File("fresh").c_str(), &out), PLAT_TEMP_CREATED);
  EXPECT_EQ(access(dir.File("fresh").c_str(), F_OK), -1);  // no name left behind
  EXPECT_EQ(fcntl(fileno(out), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  fclose(out);
}

}  // namespace
