// Ownership of driver-heap blocks by type (util/heap_ptr.h): HeapPtr frees
// exactly once and destroys what heap_New built, heap_New builds nothing
// when the injected allocation failure hits it, HeapText keeps one owner
// through out(), release(), reset() and moves. Then the owners that use them
// under every injected failure in turn: each failure answers "no object" and
// leaves nothing behind (the AddressSanitizer tree reports a leak or a double
// free as a failure).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "util/heap.h"
#include "util/heap_ptr.h"
#include "xa/threadpool.h"

namespace {

// Counts constructions and destructions of a type with a destructor.
struct Counted {
  static inline int built = 0;
  static inline int destroyed = 0;
  explicit Counted(int v) : value(v) { ++built; }
  ~Counted() { ++destroyed; }
  Counted(const Counted &) = delete;
  Counted &operator=(const Counted &) = delete;
  int value;
};

class HeapPtrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::built = Counted::destroyed = 0;
    heap_FailAt(0);
  }
  void TearDown() override { heap_FailAt(0); }
};

TEST_F(HeapPtrTest, HeapNewBuildsAndTheOwnerDestroysOnce) {
  {
    HeapPtr<Counted> p = heap_New<Counted>(7);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 7);
    HeapPtr<Counted> moved = std::move(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Counted::destroyed, 0);
  }
  EXPECT_EQ(Counted::built, 1);
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(HeapPtrTest, HeapNewBuildsNothingWhenTheAllocationFails) {
  heap_FailAt(1);
  const HeapPtr<Counted> p = heap_New<Counted>(1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(heap_FailPending(), 0);
  EXPECT_EQ(Counted::built, 0);
}

TEST_F(HeapPtrTest, HeapDeleteDestroysAReleasedObject) {
  Counted *raw = heap_New<Counted>(3).release();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(Counted::destroyed, 0);
  heap_Delete(raw);
  heap_Delete<Counted>(nullptr);
  EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(HeapPtrTest, ArrayFromCallocIsIndexedAndFreed) {
  HeapPtr<int32_t[]> a(static_cast<int32_t *>(heap_Calloc(4, sizeof(int32_t))));
  ASSERT_NE(a, nullptr);
  a[3] = 9;
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[3], 9);
}

TEST_F(HeapPtrTest, HeapTextHasOneOwner) {
  HeapText t(heap_Strdup("first"));
  ASSERT_NE(t.get(), nullptr);
  // out() frees what was held before the callee writes the slot.
  char **slot = t.out();
  EXPECT_EQ(*slot, nullptr);
  *slot = heap_Strdup("second");
  EXPECT_STREQ(t.str(), "second");

  HeapText moved(std::move(t));
  EXPECT_EQ(t.get(), nullptr);
  EXPECT_STREQ(t.str(), "");
  EXPECT_STREQ(moved.get(), "second");

  HeapText assigned(heap_Strdup("third"));
  assigned = std::move(moved);  // "third" is freed
  EXPECT_STREQ(assigned.get(), "second");
  assigned = std::move(assigned);  // a self-move keeps the text
  EXPECT_STREQ(assigned.get(), "second");

  char *taken = assigned.release();
  EXPECT_EQ(assigned.get(), nullptr);
  EXPECT_STREQ(taken, "second");
  assigned.reset(taken);
  EXPECT_STREQ(assigned.get(), "second");
  assigned.reset();
  EXPECT_EQ(assigned.get(), nullptr);
}

// An owner built of several heap blocks, made under an injected failure at
// each of its allocations in turn: every failed attempt answers null (and
// leaves nothing allocated), and the first attempt that the countdown does
// not reach gives a working object.
struct FaultCase {
  const char *name;
  // Makes the object and checks it works; false when it could not be made.
  bool (*makeAndUse)();
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class EveryAllocationFails : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { heap_FailAt(0); }
};

TEST_P(EveryAllocationFails, NothingIsLeftOfAFailedMake) {
  const FaultCase &c = GetParam();
  bool made = false;
  long n = 1;
  for (; n <= 64 && !made; ++n) {
    heap_FailAt(n);
    made = c.makeAndUse();
    if (made) {
      // The countdown did not reach an allocation of the make.
      EXPECT_GT(heap_FailPending(), 0) << "failure " << n << " was hit and still answered an object";
    }
    heap_FailAt(0);
  }
  EXPECT_TRUE(made) << "no attempt of the first " << n - 1 << " succeeded";
  EXPECT_GT(n, 2) << "the make allocated nothing from the driver heap";
}

int RunOne(void *arg) { return *static_cast<int *>(arg) = 1; }

INSTANTIATE_TEST_SUITE_P(
    Owners, EveryAllocationFails,
    ::testing::Values(FaultCase{"PoolWithWorker",
                                [] {
                                  ThreadPool *pool = TP_Create(1);
                                  if (pool == nullptr) return false;
                                  int ran = 0;
                                  const bool ok = TP_RunTask(pool, RunOne, &ran) == 1 && ran == 1;
                                  TP_Free(pool);
                                  return ok;
                                }},
                      FaultCase{"PoolWithoutWorker",
                                [] {
                                  ThreadPool *pool = TP_Create(0);
                                  if (pool == nullptr) return false;
                                  TP_Free(pool);
                                  return true;
                                }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
