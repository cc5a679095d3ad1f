// Parameter record arrays, the second-name and ten-text frees, and the
// length-prefixed record copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "util/coldesc.h"
#include "util/heap.h"

namespace {

char *Dup(const char *text) { return heap_Strdup(text); }

TEST(ParamRecs, AllocGivesZeroedRecordsAtLeastOneAndNoneOnNoMemory) {
  static const ParamRec zero{};
  for (uint16_t count : {uint16_t{0}, uint16_t{1}, uint16_t{5}}) {
    ParamRec *recs = ParamRecs_Alloc(count);
    ASSERT_NE(recs, nullptr) << count;
    for (uint16_t i = 0; i < (count ? count : 1); ++i)
      EXPECT_EQ(memcmp(&recs[i], &zero, sizeof zero), 0) << count << " " << i;
    heap_Free(recs);
  }
  HeapFailAt fail(1);
  EXPECT_EQ(ParamRecs_Alloc(4), nullptr);
}

// The second names free exactly what the first ones do; the fields after the
// ten texts of a record stay as they were.
TEST(StrRecords, SecondNamesAndTenTextRecordsFreeAndClear) {
  StrPair pair{Dup("a"), Dup("b")};
  EXPECT_EQ(StrPair_Free2(&pair), &pair);
  EXPECT_EQ(pair.first, nullptr);
  EXPECT_EQ(pair.second, nullptr);
  EXPECT_EQ(StrPair_Free2(nullptr), nullptr);

  struct Owner {
    StrRec head;
    int32_t count;
  } owner{};
  for (uint32_t i = 0; i < kStrRecTexts; i += 3) owner.head.texts[i] = Dup("text");
  owner.count = 7;
  EXPECT_EQ(StrRec_Free10(&owner.head), &owner.head);
  for (char *text : owner.head.texts) EXPECT_EQ(text, nullptr);
  EXPECT_EQ(owner.count, 7);
  EXPECT_EQ(StrRec_Free10(nullptr), nullptr);
}

// A record of {tag, two lengths, both parts' bytes} in a buffer of its size.
std::vector<unsigned char> MakeLenRec(uint32_t tag, const std::string &one, const std::string &two) {
  LenRec header{};
  header.len1 = uint32_t(one.size());
  header.len2 = uint32_t(two.size());
  std::vector<unsigned char> buf(std::max(sizeof(LenRec), LenRec_Size(&header)), 0xEE);
  auto *rec = reinterpret_cast<LenRec *>(buf.data());
  rec->tag = tag;
  rec->len1 = header.len1;
  rec->len2 = header.len2;
  memcpy(rec->data, one.data(), one.size());
  memcpy(rec->data + one.size(), two.data(), two.size());
  return buf;
}

TEST(LenRecords, CopyCarriesTagLengthsAndEveryDataByte) {
  using Copy = int (*)(LenRec *, const LenRec *);
  for (Copy copy : {&LenRec_Copy, &LenRec_Copy2}) {
    const std::string one("ab\0c", 4);  // a NUL inside is data like any byte
    std::vector<unsigned char> source = MakeLenRec(0x51, one, "xyz");
    const auto *src = reinterpret_cast<const LenRec *>(source.data());
    std::vector<unsigned char> target(source.size() + 4, 0);
    auto *dst = reinterpret_cast<LenRec *>(target.data());
    ASSERT_EQ(copy(dst, src), 1);
    EXPECT_EQ(dst->tag, 0x51u);
    EXPECT_EQ(dst->len1, 4u);
    EXPECT_EQ(dst->len2, 3u);
    EXPECT_EQ(memcmp(dst->data, src->data, 7), 0);
    EXPECT_EQ(target[LenRec_Size(src)], 0) << "nothing written past the record";

    // Empty parts, a copy onto itself, and missing records.
    std::vector<unsigned char> empty = MakeLenRec(9, "", "");
    auto *e = reinterpret_cast<LenRec *>(empty.data());
    EXPECT_EQ(LenRec_Size(e), offsetof(LenRec, data));
    EXPECT_EQ(copy(e, e), 1);
    EXPECT_EQ(e->tag, 9u);
    EXPECT_EQ(copy(nullptr, src), 0);
    EXPECT_EQ(copy(dst, nullptr), 0);
  }
}

}  // namespace
