// Memory pool: chunk sizes, growth that replaces or adds chunks, object
// alignment, and the end of the process when no chunk can be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/capture.h"
#include "util/mpl.h"

namespace {

// Checks a pool that builds one open object at a time at the tail of its newest chunk. Appends
// extend the object, mpl_Finish closes it and moves the start onward, and a chunk that runs full
// is replaced or joined by a new one at the head of the list. The fixture hands each test an empty
// pool, and the tests read head, start, end and limit directly to see what a call did. The last
// test arms a heap failure and expects the process to exit.
size_t ChunkCount(const MemPool &pool) {
  size_t n = 0;
  for (MemChunk *c = pool.head; c != nullptr; c = c->next) n++;
  return n;
}
// Measured from the chunk header itself, so the page totals compared below (4096, 8192) include
// the header and not just the room for objects.
size_t ChunkSize(const MemChunk *chunk) {
  return static_cast<size_t>(chunk->end - reinterpret_cast<const char *>(chunk));
}
uintptr_t Addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

class Pool : public ::testing::Test {
 protected:
  // Also runs after the test that has already called mpl_Free, so freeing a pool whose head is
  // null must be harmless.
  void TearDown() override { mpl_Free(&pool_); }
  MemPool pool_{};
};

TEST_F(Pool, FirstSmallAppendTakesOnePageAtTheFirstObjectAddress) {
  void *at = mpl_Append(&pool_, "0123456789", 10);
  ASSERT_EQ(ChunkCount(pool_), 1u);
  EXPECT_EQ(ChunkSize(pool_.head), 4096u);
  EXPECT_EQ(at, mpl_ChunkFirst(pool_.head));
  EXPECT_EQ(Addr(at) % 16, 0u);
  // First multiple of 16 at or after head + 16. A head at 0x1008 gives 0x1027 before rounding
  // down, hence 0x1020.
  EXPECT_EQ(Addr(at), (Addr(pool_.head) + 31) / 16 * 16);
  EXPECT_EQ(memcmp(at, "0123456789", 10), 0);
}

TEST_F(Pool, LargeFirstAppendRoundsToPages) {
  std::string big(5000, 'z');
  // 5000 bytes exceed one 4096-byte page, so the chunk takes two.
  mpl_Append(&pool_, big.data(), big.size());
  EXPECT_EQ(ChunkSize(pool_.head), 8192u);
}

// While the pool holds only the open object, each growth replaces its chunk.
TEST_F(Pool, GrowingTheOnlyObjectKeepsOneChunk) {
  // 2500 values of 4 bytes outgrow both one and two pages, so the object is moved while open;
  // reading the values back proves that each move carried its contents.
  for (uint32_t i = 0; i < 2500; i++) mpl_Append(&pool_, &i, 4);
  EXPECT_EQ(ChunkCount(pool_), 1u);
  EXPECT_EQ(mpl_ObjectSize(&pool_), 10000u);
  const auto *values = static_cast<const uint32_t *>(mpl_Finish(&pool_));
  for (uint32_t i = 0; i < 2500; i++) ASSERT_EQ(values[i], i);
}

// A closed object stays; the open one moves to a new chunk in front.
TEST_F(Pool, GrowthAfterAClosedObjectAddsAChunk) {
  mpl_Append(&pool_, "first", 6);
  auto *first = static_cast<char *>(mpl_Finish(&pool_));
  std::string big(6000, 'b');
  mpl_Append(&pool_, big.data(), big.size());
  EXPECT_EQ(ChunkCount(pool_), 2u);
  EXPECT_STREQ(first, "first");
}

TEST_F(Pool, FinishMovesTheEndToTheNext16) {
  mpl_Append(&pool_, "0123456789abcdefghijk", 21);  // 16 + 5 bytes
  char *end = pool_.end;
  auto *object = static_cast<char *>(mpl_Finish(&pool_));
  // 21 bytes are padded to 32, which is 11 more. The next object therefore starts at object + 32,
  // already aligned.
  EXPECT_EQ(pool_.end, end + 11);
  EXPECT_EQ(pool_.start, end + 11);
  EXPECT_EQ(Addr(pool_.start) % 16, 0u);
  mpl_AppendByte(&pool_, 'x');
  EXPECT_EQ(pool_.start, object + 32);
}

// Appending exactly the bytes left up to the limit still grows first.
TEST_F(Pool, ExactFillGrows) {
  mpl_Append(&pool_, "a", 1);
  MemChunk *before = pool_.head;
  size_t left = static_cast<size_t>(pool_.limit - pool_.end);
  std::string fill(left, 'f');
  mpl_Append(&pool_, fill.data(), fill.size());
  EXPECT_NE(pool_.head, before);
  EXPECT_EQ(ChunkCount(pool_), 1u);
  EXPECT_LT(Addr(pool_.end), Addr(pool_.limit));
  EXPECT_EQ(mpl_ObjectSize(&pool_), left + 1);
}

TEST_F(Pool, TextsCarryTheirOwnTerminator) {
  mpl_Append(&pool_, "-Xmx", 4);
  mpl_Append(&pool_, "64m", 3);
  mpl_AppendByte(&pool_, '\0');
  auto *option = static_cast<char *>(mpl_Finish(&pool_));
  mpl_Append(&pool_, "-Xss1m", 7);
  size_t size = 0;
  // The length is the 7 bytes appended, terminator included, without the padding that closing
  // adds.
  auto *second = static_cast<char *>(mpl_FinishLen(&pool_, &size));
  EXPECT_STREQ(option, "-Xmx64m");
  EXPECT_STREQ(second, "-Xss1m");
  EXPECT_EQ(size, 7u);
}

TEST_F(Pool, ReserveAndAllocAreAligned) {
  auto *a = static_cast<char *>(mpl_Alloc(&pool_, 3));
  // The sizes round up to 16 and 48, which gives the two distances checked here.
  auto *b = static_cast<char *>(mpl_Alloc(&pool_, 40));
  EXPECT_EQ(b, a + 16);
  EXPECT_EQ(Addr(pool_.end) % 16, 0u);
  EXPECT_EQ(pool_.end, b + 48);
}

TEST_F(Pool, FreeToAnObjectDropsNewerChunks) {
  mpl_Append(&pool_, "keep", 5);
  auto *keep = static_cast<char *>(mpl_Finish(&pool_));
  mpl_Append(&pool_, "mark", 5);
  auto *mark = static_cast<char *>(mpl_Finish(&pool_));
  std::string big(9000, 'n');
  mpl_Append(&pool_, big.data(), big.size());
  mpl_Finish(&pool_);
  ASSERT_EQ(ChunkCount(pool_), 2u);
  // The object given is released too: start and end return to its address, while the one closed
  // before it in the same chunk survives.
  mpl_FreeTo(&pool_, mark);
  EXPECT_EQ(ChunkCount(pool_), 1u);
  EXPECT_EQ(pool_.start, mark);
  EXPECT_EQ(pool_.end, mark);
  EXPECT_STREQ(keep, "keep");
  mpl_Free(&pool_);
  EXPECT_EQ(pool_.head, nullptr);
  EXPECT_EQ(pool_.limit, nullptr);
}

// No chunk: one log line and exit status 1, from any append.
TEST(PoolDeathTest, NoChunkEndsTheProcess) {
  // The block runs in a child process, so the armed failure and the exit do not reach the other
  // tests.
  EXPECT_EXIT(
      {
        MemPool pool{};
        heap_FailAt(1);
        mpl_Append(&pool, "x", 1);
      },
      ::testing::ExitedWithCode(1), "^out of memory\n$");
}

}  // namespace
