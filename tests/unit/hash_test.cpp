// Hash table: bucket spread of text keys, collision counts, key ownership
// and the no-memory paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "util/hash.h"

namespace {

// The expected values are the hash magnitude modulo the bucket count. "Abc" has magnitude 5043, so
// 1024 buckets give 947 and 101 give 94; "abc" has 7091, which gives 947 again but 21 with 101.
struct TextIndexCase {
  const char *name;
  const char *key;
  int32_t buckets;
  int32_t index;
};

// The last rows use a bucket count above every magnitude involved, so the
// index is the hash magnitude itself.
const TextIndexCase kTextIndexCases[] = {
    {"Abc1024", "Abc", 1024, 947},
    {"abc1024", "abc", 1024, 947},
    {"Abc101", "Abc", 101, 94},
    {"abc101", "abc", 101, 21},
    {"NegativeHash101", "\xC3\xA9t\xC3\xA9", 101, 84},
    {"Empty", "", 7, 0},
    {"AbcValue", "Abc", INT32_MAX, 5043},
    {"abcValue", "abc", INT32_MAX, 7091},
    {"NegativeHashMagnitude", "\xC3\xA9t\xC3\xA9", INT32_MAX, 288136},
};

class HashTextIndex : public ::testing::TestWithParam<TextIndexCase> {};

TEST_P(HashTextIndex, FallsIntoItsBucket) {
  const TextIndexCase &c = GetParam();
  // The index reads only the bucket count and key length, so a table without
  // buckets can stand for one of any size.
  HashTable shape{nullptr, c.buckets, 0, 0, 0};
  EXPECT_EQ(hash_Index(&shape, c.key), c.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, HashTextIndex, ::testing::ValuesIn(kTextIndexCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Hash, CreateTakesAtLeastOneBucketAndRefusesNegativeKeyLength) {
  // A request for 0 buckets yields one, so both keys must share it: the second insertion counts a
  // collision, and the lookups still have to tell the keys apart.
  HashTable *t = hash_Create(0, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->bucketCount, 1);
  ASSERT_NE(hash_Set(t, "a", 1), nullptr);
  ASSERT_NE(hash_Set(t, "b", 2), nullptr);
  EXPECT_EQ(t->collisions, 1);
  EXPECT_EQ(hash_Get(t, "a"), 1u);
  EXPECT_EQ(hash_Get(t, "b"), 2u);
  hash_Destroy(t);
  EXPECT_EQ(hash_Create(10, -1), nullptr);
}

struct CollisionCase {
  const char *name;
  // Names which of the two keys sharing a bucket is taken out, so removal is tried for both orders
  // of insertion.
  const char *removed;
};

const CollisionCase kCollisionCases[] = {
    {"RemoveFirstAdded", "Abc"},
    {"RemoveLastAdded", "abc"},
};

class HashCollision : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(HashCollision, CountsFollowTheSharedBucket) {
  // The size matters: with 1024 buckets both keys fall into bucket 947, while 101 would part them
  // (94 and 21) and leave no collision to count.
  HashTable *t = hash_Create(1024, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(hash_Set(t, "Abc", 10), nullptr);
  EXPECT_EQ(t->collisions, 0);
  ASSERT_NE(hash_Set(t, "abc", 20), nullptr);
  EXPECT_EQ(t->entries, 2);
  EXPECT_EQ(t->collisions, 1);
  EXPECT_EQ(hash_Get(t, "Abc"), 10u);  // case-sensitive: two keys
  EXPECT_EQ(hash_Get(t, "abc"), 20u);

  // The result is 1 for a key that was taken out and 0 for a missing one. With one entry left in
  // the bucket, the collision count drops back to 0.
  EXPECT_EQ(hash_Remove(t, GetParam().removed), 1);
  EXPECT_EQ(t->entries, 1);
  EXPECT_EQ(t->collisions, 0);
  EXPECT_EQ(hash_FindEntry(t, GetParam().removed), nullptr);
  hash_Destroy(t);
}

INSTANTIATE_TEST_SUITE_P(Cases, HashCollision, ::testing::ValuesIn(kCollisionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Hash, SetOfAPresentKeyReplacesTheValueAndRemoveOfAMissingKeyChangesNothing) {
  HashTable *t = hash_Create(101, 0);
  ASSERT_NE(t, nullptr);
  char key[] = "name";
  HashEntry *first = hash_Set(t, key, 1);
  key[0] = 'N';  // the table holds its own copy
  ASSERT_NE(first, nullptr);
  // Setting a present key hands back the same entry with its value replaced, so no second entry is
  // made.
  EXPECT_EQ(hash_Set(t, "name", 2), first);
  EXPECT_EQ(t->entries, 1);
  EXPECT_EQ(hash_Get(t, "name"), 2u);
  // A missing key reads as 0, the same as a stored 0; hash_FindEntry is the call that tells the
  // two apart.
  EXPECT_EQ(hash_Get(t, "Name"), 0u);

  EXPECT_EQ(hash_Remove(t, "other"), 0);
  EXPECT_EQ(t->entries, 1);
  EXPECT_EQ(t->collisions, 0);
  hash_Destroy(t);
}

TEST(Hash, FixedKeyIsOnlyItsLengthInBytes) {
  HashTable *t = hash_Create(101, 4);
  ASSERT_NE(t, nullptr);
  // With key length 4 only "abcd" counts, so "abcdXYZ" and "abcd123" are one key. Length 0, used
  // by the other tests, means text up to its NUL.
  ASSERT_NE(hash_Set(t, "abcdXYZ", 7), nullptr);
  EXPECT_EQ(hash_Get(t, "abcd123"), 7u);
  EXPECT_EQ(hash_Get(t, "abce"), 0u);
  uint32_t zero = 0;  // a key with NUL bytes inside
  ASSERT_NE(hash_Set(t, &zero, 9), nullptr);
  EXPECT_EQ(hash_Get(t, "\0\0\0\0"), 9u);
  EXPECT_EQ(t->entries, 2);
  // Unlinking passes ownership to the caller: the entry and its key are separate blocks, and the
  // key goes first because its pointer is read from the entry.
  HashEntry *e = hash_Unlink(t, "abcd");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, 7u);
  EXPECT_EQ(t->entries, 1);
  free(e->key);
  free(e);
  hash_Destroy(t);
}

TEST(Hash, ForEachVisitsEveryEntryOnce) {
  // Five keys in 3 buckets force some to share, so the walk must also reach entries behind the
  // first of a bucket.
  HashTable *t = hash_Create(3, 0);
  ASSERT_NE(t, nullptr);
  const char *keys[] = {"a", "b", "c", "d", "e"};
  for (uint64_t i = 0; i < 5; ++i) ASSERT_NE(hash_Set(t, keys[i], i + 1), nullptr);
  std::vector<std::string> seen;
  auto visit = [](uint64_t value, const void *key, void *user) {
    static_cast<std::vector<std::string> *>(user)->push_back(static_cast<const char *>(key) +
                                                             std::to_string(value));
    return 1;
  };
  EXPECT_EQ(hash_ForEach(t, visit, &seen), 0);
  // Sorted so that the expectation does not depend on the order of the visit.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b2", "c3", "d4", "e5"}));
  hash_Destroy(t);
}

TEST(Hash, StatsPrintsIntegerPercentagesAsFloatingPoint) {
  HashTable *t = hash_Create(1024, 0);
  ASSERT_NE(t, nullptr);
  char text[128] = {};
  // The stream gets one byte less than the array, so the last zero byte stays as terminator. The
  // two lines take 125 of the 127 bytes offered.
  FILE *f = fmemopen(text, sizeof text - 1, "w");
  ASSERT_NE(f, nullptr);
  hash_Stats(t, f);  // empty: both percentages 0
  ASSERT_NE(hash_Set(t, "Abc", 1), nullptr);
  ASSERT_NE(hash_Set(t, "abc", 2), nullptr);
  ASSERT_NE(hash_Set(t, "x", 3), nullptr);
  hash_Stats(t, f);
  // Closing flushes the buffered output into text, so it must come before the comparison. One
  // collision in 3 entries is 100 / 3 = 33 in integers, printed as 33.000000.
  fclose(f);
  EXPECT_STREQ(text,
               "size=1024, entries=0, colls=0, %full=0.000000, %coll=0.000000\n"
               "size=1024, entries=3, colls=1, %full=0.000000, %coll=33.000000\n");
  hash_Destroy(t);
}

TEST(Hash, NoMemoryLeavesNothingOrTheTableAsItWas) {
  // Either of the first two allocations may fail, and each time the answer must be null.
  for (long n = 1; n <= 2; ++n) {
    HeapFailAt fail(n);
    EXPECT_EQ(hash_Create(8, 0), nullptr) << n;
  }
  HashTable *t = hash_Create(8, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(hash_Set(t, "kept", 1), nullptr);
  // Both rounds use the same table, so the first failed insertion must leave it fit for the
  // second, with "kept" as its one entry.
  for (long n = 1; n <= 2; ++n) {
    HeapFailAt fail(n);
    EXPECT_EQ(hash_Set(t, "new", 2), nullptr) << n;
    EXPECT_EQ(t->entries, 1);
    EXPECT_EQ(hash_FindEntry(t, "new"), nullptr);
  }
  hash_Destroy(t);
}

}  // namespace
