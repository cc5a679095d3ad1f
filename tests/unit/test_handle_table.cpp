// Handle tables: allocation order and growth, reuse of released slots, the
// tag that tells tables apart, the 65,535-slot limit, allocation failures and use from several threads.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "util/errnums.h"
#include "util/handle_table.h"
#include "tests/support/capture.h"

namespace {

// A table created and locked like the driver's, destroyed at scope end.
class TableTest : public ::testing::Test {
 protected:
  // The low 16 bits of the seed become the tag in the upper half of each handle, so 0x0DBC0003
  // yields 0x00030000, 0x00030001 and so on. The lock is enabled before any test body runs, as the
  // threaded test depends on it.
  void SetUp() override {
    ASSERT_EQ(HDL_Create(&table_, 0x0DBC0003), 0);
    ASSERT_EQ(HDL_EnableLock(&table_), 0);
  }
  void TearDown() override { HDL_Destroy(&table_); }

  // EXPECT is used because ASSERT returns without a value and works only in void functions. The
  // junk start value makes a handle that was never written show up in the caller's comparison.
  uint32_t Alloc(void *object) {
    uint32_t handle = 0xDEADBEEF;
    EXPECT_EQ(HDL_Alloc(&table_, &handle, object), 0);
    return handle;
  }

  HandleTable table_{};
  // Only the addresses matter: the tests compare the stored pointers and never read the integers.
  int objects_[8] = {};
};

TEST_F(TableTest, FillsFromSlotZeroThenDoubles) {
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Alloc(&objects_[i]), 0x00030000u + i);
  EXPECT_EQ(table_.capacity, 5);
  EXPECT_EQ(table_.freeSlots, 0);
  // The sixth allocation finds no free slot among 5, so the capacity doubles to 10, which leaves
  // 10 - 6 = 4 free.
  EXPECT_EQ(Alloc(&objects_[5]), 0x00030005u);
  EXPECT_EQ(table_.capacity, 10);
  EXPECT_EQ(table_.freeSlots, 4);
  // Handles given out before the growth must still name their objects afterwards.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(HDL_Lookup(&table_, 0x00030000u + i), &objects_[i]);
}

// Each growth doubles the capacity; the last one stops at the limit.
TEST_F(TableTest, CapacityDoublesUpToTheLimit) {
  std::vector<uint32_t> capacities{table_.capacity};
  for (uint32_t i = 0; i < HDL_MAX_CAPACITY; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(HDL_Alloc(&table_, &handle, &objects_[0]), 0) << i;
    if (table_.capacity != capacities.back()) capacities.push_back(table_.capacity);
  }
  // Thirteen doublings take 5 to 40960. The next would be 81920, beyond what the 16-bit slot part
  // of a handle can count, so the last step stops at 65535.
  const std::vector<uint32_t> expected{5,    10,   20,    40,    80,    160,   320,  640,
                                       1280, 2560, 5120, 10240, 20480, 40960, 65535};
  EXPECT_EQ(capacities, expected);
  EXPECT_EQ(table_.freeSlots, 0);
}

// A handle holds just tag and slot, with no use count, so a stale copy of 0x00030002 finds
// whatever object took the slot next. Callers must drop a value once they release it.
TEST_F(TableTest, ReleasedSlotIsReusedAndTheOldValueNamesTheNewObject) {
  for (int i = 0; i < 5; ++i) Alloc(&objects_[i]);
  HDL_Release(&table_, 0x00030002);
  EXPECT_EQ(HDL_Lookup(&table_, 0x00030002), nullptr);
  EXPECT_EQ(Alloc(&objects_[6]), 0x00030002u);
  EXPECT_EQ(table_.capacity, 5);
  EXPECT_EQ(HDL_Lookup(&table_, 0x00030002), &objects_[6]);
}

TEST_F(TableTest, LowestFreeSlotIsTakenFirst) {
  for (int i = 0; i < 5; ++i) Alloc(&objects_[i]);
  HDL_Release(&table_, 0x00030003);
  HDL_Release(&table_, 0x00030001);
  // Slot 3 was released first, yet slot 1 is handed out first: the order of release plays no part.
  // The third allocation finds the table full and grows it, hence slot 5.
  EXPECT_EQ(Alloc(&objects_[5]), 0x00030001u);
  EXPECT_EQ(Alloc(&objects_[6]), 0x00030003u);
  EXPECT_EQ(Alloc(&objects_[7]), 0x00030005u);
}

struct LookupCase {
  const char *name;
  uint32_t handle;
  bool found;
};
void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.name; }

class TableLookupTest : public TableTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(TableLookupTest, NamesAnObjectOnlyWithItsTagWithinCapacity) {
  // Slots 0 to 2 are taken and slots 3 and 4 are free within the capacity of 5; the cases below
  // rely on this layout.
  for (int i = 0; i < 3; ++i) Alloc(&objects_[i]);
  const LookupCase &c = GetParam();
  EXPECT_EQ(HDL_Lookup(&table_, c.handle) != nullptr, c.found);
}

// Tag, bound and occupancy are tested separately: 0x00020000 and 0x00000001 point at taken slots
// but carry the wrong tag, 0x00030004 is in range but free, and 0x00030005 is the first index out
// of range.
const LookupCase kLookupCases[] = {
    {"ownValue", 0x00030001, true},
    {"otherTablesTag", 0x00020000, false},
    {"freeSlotWithTag", 0x00030004, false},
    {"indexAtCapacity", 0x00030005, false},
    {"indexFarBeyond", 0x0003FFFF, false},
    {"tagZero", 0x00000001, false},
};
INSTANTIATE_TEST_SUITE_P(Values, TableLookupTest, ::testing::ValuesIn(kLookupCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HandleTable, NullAndUncreatedTablesNameNothing) {
  HandleTable zeroed{};
  EXPECT_EQ(HDL_Lookup(nullptr, 0x00030000), nullptr);
  // A zeroed table has tag 0, which the handle 0 would match, so it is the capacity of 0 that has
  // to turn the lookup away.
  EXPECT_EQ(HDL_Lookup(&zeroed, 0x00000000), nullptr);
  // A release returns nothing, so these two calls just have to come back without touching memory.
  HDL_Release(nullptr, 0x00030000);
  HDL_Release(&zeroed, 0x00000000);
  uint32_t handle = 1;
  EXPECT_NE(HDL_Alloc(&zeroed, &handle, &zeroed), 0);
  // A failed allocation sets the handle to 0, so the earlier 1 does not survive.
  EXPECT_EQ(handle, 0u);
}

// With tag 0 the first handle would be 0, the value a failed allocation hands out. The tag 0xFFFF
// keeps the two apart.
TEST(HandleTable, SeedWithZeroLowBitsGivesTagFFFF) {
  HandleTable table{};
  ASSERT_EQ(HDL_Create(&table, 0x0DBC0000), 0);
  int object = 0;
  uint32_t handle = 0;
  ASSERT_EQ(HDL_Alloc(&table, &handle, &object), 0);
  EXPECT_EQ(handle, 0xFFFF0000u);
  EXPECT_EQ(HDL_Lookup(&table, 0xFFFF0000u), &object);
  HDL_Destroy(&table);
}

TEST_F(TableTest, ReleasingTwiceOrAForeignValueChangesNothing) {
  for (int i = 0; i < 3; ++i) Alloc(&objects_[i]);
  HDL_Release(&table_, 0x00030001);
  const uint16_t freeAfterOne = table_.freeSlots;
  HDL_Release(&table_, 0x00030001);
  HDL_Release(&table_, 0x00020002);  // another table's tag
  HDL_Release(&table_, 0x00000001);  // tag 0 on a free slot
  HDL_Release(&table_, 0x00030009);  // beyond the capacity
  EXPECT_EQ(table_.freeSlots, freeAfterOne);
  EXPECT_EQ(HDL_Lookup(&table_, 0x00030002), &objects_[2]);
  // Had the second release counted slot 1 again, the free count or these two results would be off.
  // Slot 1 comes back once, then slot 3, the next that was never used.
  EXPECT_EQ(Alloc(&objects_[5]), 0x00030001u);
  EXPECT_EQ(Alloc(&objects_[6]), 0x00030003u);
}

TEST_F(TableTest, FullTableRefusesWith131AndStaysUsable) {
  for (uint32_t i = 0; i < HDL_MAX_CAPACITY; ++i) {
    uint32_t handle = 0;
    ASSERT_EQ(HDL_Alloc(&table_, &handle, &objects_[i % 8]), 0) << i;
  }
  EXPECT_EQ(table_.capacity, HDL_MAX_CAPACITY);
  uint32_t handle = 7;
  EXPECT_EQ(HDL_Alloc(&table_, &handle, &objects_[0]), ERR_HANDLE_LIMIT);
  EXPECT_EQ(handle, 0u);
  // The 65535 slots run from 0 to 0xFFFE, so this is the last one. Its object index is 65534 % 8 =
  // 6, matching the fill loop.
  EXPECT_EQ(HDL_Lookup(&table_, 0x0003FFFE), &objects_[65534 % 8]);
  HDL_Release(&table_, 0x00031234);
  EXPECT_EQ(Alloc(&objects_[3]), 0x00031234u);
  EXPECT_EQ(HDL_Alloc(&table_, &handle, &objects_[0]), ERR_HANDLE_LIMIT);
}

// A failed growth must leave capacity, slots and old handles as they were, so that the same
// request succeeds with slot 5 once memory is back.
TEST_F(TableTest, GrowthWithoutMemoryAnswers16AndLeavesTheTable) {
  for (int i = 0; i < 5; ++i) Alloc(&objects_[i]);
  uint32_t handle = 7;
  {
    HeapFailAt fail(1);
    EXPECT_EQ(HDL_Alloc(&table_, &handle, &objects_[5]), ERR_NO_MEMORY);
  }
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(table_.capacity, 5);
  EXPECT_EQ(HDL_Lookup(&table_, 0x00030004), &objects_[4]);
  EXPECT_EQ(Alloc(&objects_[5]), 0x00030005u);
}

// One thread fills the table (so it grows 12 times) while others allocate and
// release their own values and release values beyond the capacity: every
// value names its object until released, and the table ends empty. Under
// ThreadSanitizer this also shows that no operation reads the capacity or the
// slots outside the lock (a release used to test its bound before locking).
TEST_F(TableTest, ConcurrentUseWhileGrowingKeepsTheTableConsistent) {
  // At most 20000 + 3 slots are in use at once, so the capacity ends at 5 * 4096 = 20480 and never
  // reaches the indexes from 40000 up that the other threads release.
  constexpr uint32_t kFill = 20000;
  constexpr int kOthers = 3;
  constexpr int kRounds = 3000;
  // The threads count their mismatches here and the main thread checks the sum after joining; it
  // is atomic because they all add to it.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.emplace_back([this, &wrong] {
    std::vector<uint32_t> mine;
    for (uint32_t i = 0; i < kFill; ++i) {
      uint32_t handle = 0;
      if (HDL_Alloc(&table_, &handle, &objects_[7]) != 0) ++wrong;
      mine.push_back(handle);
    }
    // The lookups start after the whole fill, so early handles are tested across all the growths
    // since they were given out.
    for (uint32_t handle : mine) {
      if (HDL_Lookup(&table_, handle) != &objects_[7]) ++wrong;
      HDL_Release(&table_, handle);
    }
  });
  for (int t = 0; t < kOthers; ++t) {
    threads.emplace_back([this, t, &wrong] {
      for (int i = 0; i < kRounds; ++i) {
        uint32_t handle = 0;
        if (HDL_Alloc(&table_, &handle, &objects_[t]) != 0) ++wrong;
        // The index runs from 40000 to 42999, which stays below 65536 and so never spills into the
        // tag.
        HDL_Release(&table_, 0x00030000u | (40000u + static_cast<uint32_t>(i)));  // names nothing
        if (HDL_Lookup(&table_, handle) != &objects_[t]) ++wrong;
        HDL_Release(&table_, handle);
      }
    });
  }
  // The free count and capacity are read below without the lock, which is sound only once all
  // threads have ended.
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(table_.freeSlots, table_.capacity);
}

TEST(HandleTable, CreateWithoutMemoryAnswers16) {
  HandleTable table{};
  HeapFailAt fail(1);
  EXPECT_EQ(HDL_Create(&table, 0x0DBC0001), ERR_NO_MEMORY);
  EXPECT_EQ(table.capacity, 0);
  // The handle carries the tag this seed would have given, so the lookup fails for want of slots
  // and not because of the tag.
  EXPECT_EQ(HDL_Lookup(&table, 0x00010000), nullptr);
}

}  // namespace
