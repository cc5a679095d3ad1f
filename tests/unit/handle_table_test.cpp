// Handle tables: allocation order and growth, reuse of released slots, the
// tag that tells tables apart, the generation that tells a slot's uses
// apart, the 65,535-slot limit, allocation failures and use from several
// threads.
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
  void SetUp() override {
    ASSERT_EQ(HDL_Create(&table_, 0x0DBC0003), 0);
    ASSERT_EQ(HDL_EnableLock(&table_), 0);
  }
  void TearDown() override { HDL_Destroy(&table_); }

  uint32_t Alloc(void *object) {
    uint32_t handle = 0xDEADBEEF;
    EXPECT_EQ(HDL_Alloc(&table_, &handle, object), 0);
    return handle;
  }

  HandleTable table_{};
  int objects_[8] = {};
};

TEST_F(TableTest, FillsFromSlotZeroThenDoubles) {
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Alloc(&objects_[i]), 0x00030000u + i);
  EXPECT_EQ(table_.capacity, 5);
  EXPECT_EQ(table_.freeSlots, 0);
  EXPECT_EQ(Alloc(&objects_[5]), 0x00030005u);
  EXPECT_EQ(table_.capacity, 10);
  EXPECT_EQ(table_.freeSlots, 4);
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
  const std::vector<uint32_t> expected{5,    10,   20,    40,    80,    160,   320,  640,
                                       1280, 2560, 5120, 10240, 20480, 40960, 65535};
  EXPECT_EQ(capacities, expected);
  EXPECT_EQ(table_.freeSlots, 0);
}

TEST_F(TableTest, ReleasedSlotIsReusedAndTheOldValueNamesTheNewObject) {
  for (int i = 0; i < 5; ++i) Alloc(&objects_[i]);
  HDL_Release(&table_, 0x00030002);
  EXPECT_EQ(HDL_Lookup(&table_, 0x00030002), nullptr);
  EXPECT_EQ(Alloc(&objects_[6]), 0x00030002u);
  EXPECT_EQ(table_.capacity, 5);
  EXPECT_EQ(HDL_Lookup(&table_, 0x00030002), &objects_[6]);
}

// A holder that kept the value and its generation of the first object: once
// the slot is reused, the plain lookup names the newer object, the lookup
// with the kept generation names nothing.
TEST_F(TableTest, KeptGenerationRefusesTheValueOnceItsSlotIsReused) {
  const uint32_t first = Alloc(&objects_[0]);
  const uint32_t generation = HDL_Generation(&table_, first);
  ASSERT_NE(generation, 0u);
  EXPECT_EQ(HDL_LookupGeneration(&table_, first, generation), &objects_[0]);
  HDL_Release(&table_, first);
  EXPECT_EQ(HDL_Generation(&table_, first), 0u);
  EXPECT_EQ(HDL_LookupGeneration(&table_, first, generation), nullptr);
  ASSERT_EQ(Alloc(&objects_[1]), first);  // the same value again
  EXPECT_EQ(HDL_Lookup(&table_, first), &objects_[1]);
  EXPECT_NE(HDL_Generation(&table_, first), generation);
  EXPECT_EQ(HDL_LookupGeneration(&table_, first, generation), nullptr);
  EXPECT_EQ(HDL_LookupGeneration(&table_, first, HDL_Generation(&table_, first)), &objects_[1]);
}

struct GenerationCase {
  const char *name;
  uint32_t handle;
  bool found;
};
void PrintTo(const GenerationCase &c, std::ostream *os) { *os << c.name; }

class TableGenerationTest : public TableTest, public ::testing::WithParamInterface<GenerationCase> {};

// Values that name nothing have generation 0, and a lookup with generation
// 0 names nothing even for a value that names an object.
TEST_P(TableGenerationTest, NamesAGenerationOnlyForALiveValue) {
  for (int i = 0; i < 3; ++i) Alloc(&objects_[i]);
  const GenerationCase &c = GetParam();
  const uint32_t generation = HDL_Generation(&table_, c.handle);
  EXPECT_EQ(generation != 0, c.found);
  EXPECT_EQ(HDL_LookupGeneration(&table_, c.handle, generation) != nullptr, c.found);
  EXPECT_EQ(HDL_LookupGeneration(&table_, c.handle, 0), nullptr);
}

const GenerationCase kGenerationCases[] = {
    {"ownValue", 0x00030002, true},
    {"otherTablesTag", 0x00020001, false},
    {"freeSlot", 0x00030003, false},
    {"indexBeyondCapacity", 0x0003FFFF, false},
};
INSTANTIATE_TEST_SUITE_P(Values, TableGenerationTest, ::testing::ValuesIn(kGenerationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The agent destroys its tables with its last server and creates them again
// with the next one, so the first value of the new table is the first value
// of the old: the generations are not given again, by that table or by
// another one.
TEST(HandleTable, GenerationsAreNotRepeatedWhenATableIsMadeAgain) {
  HandleTable table{};
  HandleTable other{};
  int object = 0;
  ASSERT_EQ(HDL_Create(&table, 0x0DBCBBBB), 0);
  ASSERT_EQ(HDL_Create(&other, 0x0DBCCCCC), 0);
  uint32_t handle = 0;
  ASSERT_EQ(HDL_Alloc(&table, &handle, &object), 0);
  const uint32_t before = HDL_Generation(&table, handle);
  uint32_t otherHandle = 0;
  ASSERT_EQ(HDL_Alloc(&other, &otherHandle, &object), 0);
  EXPECT_NE(HDL_Generation(&other, otherHandle), before);
  HDL_Destroy(&table);
  ASSERT_EQ(HDL_Create(&table, 0x0DBCBBBB), 0);
  uint32_t again = 0;
  ASSERT_EQ(HDL_Alloc(&table, &again, &object), 0);
  ASSERT_EQ(again, handle);
  EXPECT_EQ(HDL_Lookup(&table, handle), &object);
  EXPECT_EQ(HDL_LookupGeneration(&table, handle, before), nullptr);
  HDL_Destroy(&table);
  HDL_Destroy(&other);
}

TEST_F(TableTest, LowestFreeSlotIsTakenFirst) {
  for (int i = 0; i < 5; ++i) Alloc(&objects_[i]);
  HDL_Release(&table_, 0x00030003);
  HDL_Release(&table_, 0x00030001);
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
  for (int i = 0; i < 3; ++i) Alloc(&objects_[i]);
  const LookupCase &c = GetParam();
  EXPECT_EQ(HDL_Lookup(&table_, c.handle) != nullptr, c.found);
}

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
  EXPECT_EQ(HDL_Lookup(&zeroed, 0x00000000), nullptr);
  HDL_Release(nullptr, 0x00030000);
  HDL_Release(&zeroed, 0x00000000);
  uint32_t handle = 1;
  EXPECT_NE(HDL_Alloc(&zeroed, &handle, &zeroed), 0);
  EXPECT_EQ(handle, 0u);
}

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
  EXPECT_EQ(HDL_Lookup(&table_, 0x0003FFFE), &objects_[65534 % 8]);
  HDL_Release(&table_, 0x00031234);
  EXPECT_EQ(Alloc(&objects_[3]), 0x00031234u);
  EXPECT_EQ(HDL_Alloc(&table_, &handle, &objects_[0]), ERR_HANDLE_LIMIT);
}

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
  constexpr uint32_t kFill = 20000;
  constexpr int kOthers = 3;
  constexpr int kRounds = 3000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.emplace_back([this, &wrong] {
    std::vector<uint32_t> mine;
    for (uint32_t i = 0; i < kFill; ++i) {
      uint32_t handle = 0;
      if (HDL_Alloc(&table_, &handle, &objects_[7]) != 0) ++wrong;
      mine.push_back(handle);
    }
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
        HDL_Release(&table_, 0x00030000u | (40000u + static_cast<uint32_t>(i)));  // names nothing
        if (HDL_Lookup(&table_, handle) != &objects_[t]) ++wrong;
        HDL_Release(&table_, handle);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(table_.freeSlots, table_.capacity);
}

// Several threads take and give back the same few slots over and over, each
// keeping its values with their generations: a kept value names its own
// object while held, and never again once given back, even while another
// thread holds the same value. Under ThreadSanitizer this also shows that
// generations are read and stamped under the table's lock.
TEST_F(TableTest, ConcurrentReuseNeverLetsAKeptValueReachAnotherObject) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &wrong] {
      uint32_t kept = 0;
      uint32_t keptGeneration = 0;
      for (int i = 0; i < kRounds; ++i) {
        uint32_t handle = 0;
        if (HDL_Alloc(&table_, &handle, &objects_[t]) != 0) ++wrong;
        const uint32_t generation = HDL_Generation(&table_, handle);
        if (generation == 0 || HDL_LookupGeneration(&table_, handle, generation) != &objects_[t]) ++wrong;
        // The value given back in the round before names nothing with its
        // generation, whoever holds its slot now.
        if (kept != 0 && HDL_LookupGeneration(&table_, kept, keptGeneration) != nullptr) ++wrong;
        HDL_Release(&table_, handle);
        kept = handle;
        keptGeneration = generation;
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(table_.freeSlots, table_.capacity);
}

TEST(HandleTable, CreateWithoutMemoryAnswers16) {
  HandleTable table{};
  HeapFailAt fail(1);
  EXPECT_EQ(HDL_Create(&table, 0x0DBC0001), ERR_NO_MEMORY);
  EXPECT_EQ(table.capacity, 0);
  EXPECT_EQ(HDL_Lookup(&table, 0x00010000), nullptr);
}

}  // namespace
