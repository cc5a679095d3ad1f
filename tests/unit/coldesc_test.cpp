// Column description arrays, string-holding records and the column attribute
// table: compaction and lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/capture.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"

namespace {

// Texts given to the release functions below must come from util/heap.h, because those functions
// free them.
char *Dup(const char *text) { return heap_Strdup(text); }

ColAttrValue IntRow(int16_t column, int16_t attr, int32_t value) {
  ColAttrValue row{};
  row.column = column;
  row.attrId = attr;
  row.kind = CAK_INT;
  row.value.i32 = value;
  return row;
}

// The pointer is stored as it is, not copied, so a test can check whether two rows share one text
// object. A row built from Dup's result therefore carries the only reference to that copy.
ColAttrValue TextRow(int16_t column, int16_t attr, char *text) {
  ColAttrValue row{};
  row.column = column;
  row.attrId = attr;
  row.kind = CAK_TEXT;
  row.value.text = text;
  return row;
}

ColAttrValue DoubleRow(int16_t column, int16_t attr, double value) {
  ColAttrValue row{};
  row.column = column;
  row.attrId = attr;
  row.kind = CAK_DOUBLE;
  row.value.dbl = value;
  return row;
}

// Overrides the kind after the value is set, which lets a row carry a kind outside the CAK
// constants.
ColAttrValue WithKind(ColAttrValue row, int32_t kind) {
  row.kind = kind;
  return row;
}

using Kept = std::vector<std::pair<int, int>>;  // (column, attribute id) of each kept row

// A count of zero never touches rows, so the null array of an empty result is accepted.
Kept KeptOf(const ColAttrValue *rows, int16_t count) {
  Kept kept;
  for (int16_t i = 0; i < count; ++i) kept.emplace_back(rows[i].column, rows[i].attrId);
  return kept;
}

TEST(ColDescs, AllocOfZeroGivesOneZeroedRecordAndFreeReleasesEveryText) {
  ColDesc *one = ColDescs_Alloc(0);
  ASSERT_NE(one, nullptr);
  // Static storage is zeroed, padding included, so comparing whole records by their bytes is
  // sound.
  static const ColDesc zero{};
  EXPECT_EQ(memcmp(one, &zero, sizeof zero), 0);
  ColDescs_Free(one, 0);

  // Record 1 keeps no texts and record 2 only a label, so the free has to pass over null texts and
  // still reach the last record.
  ColDesc *descs = ColDescs_Alloc(3);
  ASSERT_NE(descs, nullptr);
  descs[0].catalog = Dup("c");
  descs[0].schema = Dup("s");
  descs[0].table = Dup("t");
  descs[0].label = Dup("l");
  descs[2].label = Dup("only the label");
  ColDescs_Free(descs, 3);  // LeakSanitizer checks that each text went once
  ColDescs_Free(nullptr, 5);
}

TEST(StrRecords, FreeClearsWhatItReleases) {
  AgentErrorTexts list{42, 3, static_cast<char **>(heap_Calloc(3, sizeof(char *)))};
  ASSERT_NE(list.texts, nullptr);
  list.texts[0] = Dup("first");
  list.texts[2] = Dup("third");  // an entry without a message stays NULL
  EXPECT_EQ(StrList_Free(&list), &list);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.texts, nullptr);
  EXPECT_EQ(list.nativeCode, 42);

  StrPair pair{Dup("a"), nullptr};
  EXPECT_EQ(StrPair_Free(&pair), &pair);
  EXPECT_EQ(pair.first, nullptr);
  EXPECT_EQ(StrList_Free(nullptr), nullptr);
  EXPECT_EQ(StrPair_Free(nullptr), nullptr);
}

struct CompactCase {
  const char *name;
  std::vector<ColAttrValue> rows;
  Kept kept;
};

// Texts here are never freed by the compaction (kColAttrMove), so string
// literals stand in for them; equal texts in two places are separate objects.
char kShared[] = "shared";
// Two named arrays have two addresses, whereas equal string literals may be merged into one
// object, which would defeat the identity case.
char kCopyA[] = "same";
char kCopyB[] = "same";

// A column 0 row is its attribute's default and becomes the reference; a later row of that
// attribute is dropped when kind and value equal it. In the first case column 1 repeats the
// default 2 and goes, while column 2 holds 1 and stays. Without a default there is no reference:
// in the last case the negative row sets none, so columns 1 and 2 both stay though they are equal.
// In NegativeRowsDropped the row of -12 leaves the reference in place, so column 2 is still
// dropped.
const CompactCase kCompactCases[] = {
    {"DefaultEqualRowDropped",
     {IntRow(0, 11, 2), IntRow(1, 11, 2), IntRow(2, 11, 1)},
     {{0, 11}, {2, 11}}},
    {"AllNegative", {IntRow(0, -11, 2), IntRow(1, -11, 1)}, {}},
    {"NegativeRowsDropped",
     {IntRow(0, 12, 0), IntRow(1, -12, 5), IntRow(2, 12, 0), IntRow(3, 12, 1)},
     {{0, 12}, {3, 12}}},
    {"NewAttributeClearsTheReference",
     {IntRow(0, 11, 1), IntRow(1, 13, 1), IntRow(0, 13, 1), IntRow(2, 13, 1)},
     {{0, 11}, {1, 13}, {0, 13}}},
    {"TextsCompareByIdentity",
     {TextRow(0, 14, kShared), TextRow(1, 14, kShared), TextRow(2, 14, kCopyA),
      TextRow(0, 27, kCopyA), TextRow(1, 27, kCopyB)},
     {{0, 14}, {2, 14}, {0, 27}, {1, 27}}},
    {"NaNEqualsNothing",
     {DoubleRow(0, 3, NAN), DoubleRow(1, 3, NAN), DoubleRow(2, 3, 1.5), DoubleRow(0, 4, 1.5),
      DoubleRow(1, 4, 1.5)},
     {{0, 3}, {1, 3}, {2, 3}, {0, 4}}},
    {"KindsDiffer", {IntRow(0, 10, 0), DoubleRow(1, 10, 0.0)}, {{0, 10}, {1, 10}}},
    {"KindReadAsSixteenBits",
     {IntRow(0, 13, 3), WithKind(IntRow(1, 13, 3), 0x10001), WithKind(IntRow(2, 13, 3), 0x10000)},
     {{0, 13}, {2, 13}}},
    {"FirstRowNegativeStartsTheGroup",
     {IntRow(0, -5, 1), IntRow(1, 5, 1), IntRow(2, 5, 1)},
     {{1, 5}, {2, 5}}},
};

class ColAttrCompact : public ::testing::TestWithParam<CompactCase> {};

TEST_P(ColAttrCompact, KeepsDefaultsAndDifferingColumnRows) {
  const CompactCase &c = GetParam();
  // Both outputs start with values no result can have, so a call that left either unwritten would
  // fail, above all when no row is kept and out must become null.
  int16_t count = -1;
  ColAttrValue *out = reinterpret_cast<ColAttrValue *>(1);
  ASSERT_EQ(ColAttr_Compact(static_cast<int32_t>(c.rows.size()), c.rows.data(), &count, &out,
                            kColAttrMove),
            0);
  EXPECT_EQ(KeptOf(out, count), c.kept);
  // With no output array the row function only counts, and that count must agree with the rows
  // Compact delivered.
  EXPECT_EQ(ColAttr_CompactRows(static_cast<int32_t>(c.rows.size()), c.rows.data(), 0, nullptr,
                                kColAttrMove),
            count);
  if (c.kept.empty()) {
    EXPECT_EQ(out, nullptr);
  }
  // Only the array is released: in move mode its texts are still the static ones of the input
  // rows.
  free(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColAttrCompact, ::testing::ValuesIn(kCompactCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ColAttr, DuplicatingCompactionOwnsItsTexts) {
  ColAttrValue rows[] = {TextRow(0, 14, kShared), TextRow(1, 14, kCopyA), IntRow(0, 11, 1),
                         TextRow(0, 27, nullptr)};
  int16_t count = 0;
  ColAttrValue *out = nullptr;
  ASSERT_EQ(ColAttr_Compact(4, rows, &count, &out, kColAttrDup), 0);
  ASSERT_EQ(count, 4);
  EXPECT_NE(out[0].value.text, kShared);
  EXPECT_STREQ(out[0].value.text, "shared");
  EXPECT_STREQ(out[1].value.text, "same");
  EXPECT_EQ(out[3].value.text, nullptr);
  // In duplicate mode each kept row owns its text, so the texts go before the array that holds
  // their pointers.
  for (int16_t i = 0; i < count; ++i) ColAttr_FreeValue(&out[i]);
  free(out);
}

TEST(ColAttr, CompactionRefusesMoreRowsThanTheCountHolds) {
  // The count is an int16_t, whose largest value is 32767: 32768 kept rows are refused, and one
  // fewer just fits.
  std::vector<ColAttrValue> rows(32768, IntRow(0, 11, 1));  // default rows are always kept
  int16_t count = 5;
  ColAttrValue *out = nullptr;
  EXPECT_EQ(ColAttr_Compact(32768, rows.data(), &count, &out, kColAttrMove), 15);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(out, nullptr);
  rows.pop_back();
  ASSERT_EQ(ColAttr_Compact(32767, rows.data(), &count, &out, kColAttrMove), 0);
  EXPECT_EQ(count, 32767);
  free(out);
}

TEST(ColAttr, CompactionUnderNoMemoryHandsNothingOut) {
  ColAttrValue rows[] = {TextRow(0, 14, kShared), TextRow(1, 14, kCopyA), TextRow(2, 14, kCopyB),
                         IntRow(0, 11, 1), TextRow(0, 27, kCopyA)};
  // Each round makes the n-th allocation fail, until a round succeeds because n lies past the last
  // one. All five rows are kept, so allocation 1 is the array, 2 to 5 are the texts, and n = 6 is
  // the first success.
  long n = 1;
  for (;; ++n) {
    int16_t count = 9;
    ColAttrValue *out = reinterpret_cast<ColAttrValue *>(1);
    int32_t rc;
    {
      // The inner block limits the injected failure to the compaction, so the checks and frees
      // after it run with a normal heap.
      HeapFailAt fail(n);
      rc = ColAttr_Compact(5, rows, &count, &out, kColAttrDup);
    }
    if (rc == 0) {
      EXPECT_EQ(count, 5);
      for (int16_t i = 0; i < count; ++i) ColAttr_FreeValue(&out[i]);
      free(out);
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY) << n;
    EXPECT_EQ(count, 0) << n;
    EXPECT_EQ(out, nullptr) << n;
    // Bounds the loop should the compaction never succeed.
    ASSERT_LT(n, 20);
  }
  EXPECT_EQ(n, 6);  // one array and four texts
}

// A statement attribute table as the statement builds it: 4-byte keys built
// by value, each value a heap copy of a row.
class ColAttrLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = hash_Create(101, 4);
    ASSERT_NE(table_, nullptr);
    Add(IntRow(0, 11, 5));
    Add(IntRow(2, 11, 7));
    Add(TextRow(0, 14, Dup("INTEGER")));
    Add(DoubleRow(0, 3, 2.5));
    Add(IntRow(1, -20, 9));
    // A row stored under another row's key is not reported for that key.
    Add(IntRow(4, 12, 1), ColAttr_Key(12, 3));
  }
  // The table holds row copies as plain integers, so they are freed through the walk while the
  // table still exists.
  void TearDown() override {
    hash_ForEach(table_, ColAttr_FreeEntry, nullptr);
    hash_Destroy(table_);
  }
  // The casts turn a negative id into its 16-bit pattern: -20 is stored under 65516, and a lookup
  // must cast the same way to reach it.
  void Add(const ColAttrValue &row) {
    Add(row, ColAttr_Key(static_cast<uint16_t>(row.attrId), static_cast<uint16_t>(row.column)));
  }
  // Taking the key separately lets a row be filed under a key that does not match it. The copy is
  // shallow, so a text in the row passes to the table along with it.
  void Add(const ColAttrValue &row, uint32_t key) {
    ColAttrValue *copy = static_cast<ColAttrValue *>(heap_Malloc(sizeof row));
    ASSERT_NE(copy, nullptr);
    *copy = row;
    unsigned char bytes[4];
    memcpy(bytes, &key, sizeof bytes);
    ASSERT_NE(hash_Set(table_, bytes, reinterpret_cast<uintptr_t>(copy)), nullptr);
  }
  HashTable *table_ = nullptr;
};

TEST_F(ColAttrLookup, ColumnRowThenDefaultRow) {
  int32_t i = -1;
  EXPECT_EQ(ColAttr_Lookup(table_, 11, 2, &i, nullptr, nullptr), 1);
  EXPECT_EQ(i, 7);
  // Column 3 has no row for attribute 11, so the column 0 value 5 answers.
  EXPECT_EQ(ColAttr_Lookup(table_, 11, 3, &i, nullptr, nullptr), 1);  // default row
  EXPECT_EQ(i, 5);
  const char *text = nullptr;
  EXPECT_EQ(ColAttr_Lookup(table_, 14, 3, nullptr, &text, nullptr), 1);
  EXPECT_STREQ(text, "INTEGER");
  double d = 0;
  EXPECT_EQ(ColAttr_Lookup(table_, 3, 1, nullptr, nullptr, &d), 1);
  EXPECT_EQ(d, 2.5);
}

TEST_F(ColAttrLookup, NothingDeliveredLeavesTheOutsAlone) {
  int32_t i = -1;
  const char *text = "untouched";
  // The key matches the stored row, so it is the row's negative id that withholds the value.
  EXPECT_EQ(ColAttr_Lookup(table_, static_cast<uint16_t>(-20), 1, &i, nullptr, nullptr), 0);
  EXPECT_EQ(ColAttr_Lookup(table_, 12, 3, &i, nullptr, nullptr), 0);    // row of column 4
  EXPECT_EQ(ColAttr_Lookup(table_, 13, 1, &i, &text, nullptr), 0);      // absent
  EXPECT_EQ(ColAttr_Lookup(table_, 14, 1, &i, nullptr, nullptr), 0);    // text, no text out
  EXPECT_EQ(ColAttr_Lookup(nullptr, 11, 1, &i, nullptr, nullptr), 0);
  EXPECT_EQ(i, -1);
  EXPECT_STREQ(text, "untouched");
}

}  // namespace
