// The growable array: growth by ten, appends (of its own elements too),
// removal, destructors, and failed growth that leaves the array as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "util/dynarr.h"
#include "util/heap.h"

namespace {

// Runs the arr_ functions on arrays of numbered elements and checks the results, counts,
// capacities and bytes they leave. Element i holds i * 11 + 1, so position 3 holds 34 and no
// element used here looks like zeroed room. The table-driven test fills an array, applies one
// operation and compares the outcome with its row. The single tests after it cover destructor
// calls, zeroed room, absent arrays and allocations made to fail, which are armed only once any
// starting arrays are filled.
uint32_t Value(uint32_t i) { return i * 11 + 1; }

// New array of 4-byte elements holding Value(0) .. Value(n - 1).
DynArray *Filled(uint32_t n) {
  DynArray *a = arr_New(sizeof(uint32_t));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = Value(i);
    // Reports and goes on, because the fatal ASSERT macros return without a value and so do not
    // compile in a function that returns a pointer.
    if (!arr_Append(a, &v)) ADD_FAILURE() << "append " << i;
  }
  return a;
}

std::vector<uint32_t> Contents(const DynArray *a) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < a->count; ++i) {
    uint32_t v;
    memcpy(&v, arr_At(a, i), sizeof v);
    out.push_back(v);
  }
  return out;
}

std::vector<uint32_t> Values(std::initializer_list<uint32_t> indexes) {
  std::vector<uint32_t> out;
  for (uint32_t i : indexes) out.push_back(Value(i));
  return out;
}

std::vector<uint32_t> Plus(std::vector<uint32_t> values, uint32_t last) {
  values.push_back(last);
  return values;
}

struct ArrCase {
  const char *name;
  uint32_t initial;  // elements before the operation
  int (*op)(DynArray *a);
  // 1 when the operation succeeds, 0 when it is refused, as the arr_ functions return it.
  int result;
  uint32_t capacity;
  std::vector<uint32_t> contents;
};
void PrintTo(const ArrCase &c, std::ostream *os) { *os << c.name; }

int AppendOne(DynArray *a) {
  uint32_t v = 999;
  return arr_Append(a, &v);
}
// The source address lies inside the array's own block. With ten elements the append must grow,
// and a block that moves would leave that address stale; the case expects 34, the value at index
// 3, as the eleventh element.
int AppendOwnFourth(DynArray *a) { return arr_Append(a, arr_At(a, 3)); }
int AppendNothing(DynArray *a) { return arr_Append(a, nullptr); }
int Grow(DynArray *a) { return arr_Grow(a); }
int RemoveFirst(DynArray *a) { return arr_RemoveAt(a, 0, nullptr); }
// Needs at least one element: count is unsigned, so count - 1 on an empty array would wrap to the
// largest index.
int RemoveLast(DynArray *a) { return arr_RemoveAt(a, a->count - 1, nullptr); }
int RemoveAtCount(DynArray *a) { return arr_RemoveAt(a, a->count, nullptr); }
// Source and target are one array, so its count rises during the copy. Six elements must become
// twelve, which means the number to copy is the count from before the first append.
int AppendSelf(DynArray *a) { return arr_AppendAll(a, a); }
// The source holds 8-byte elements and the target 4-byte ones; the case expects a refusal with
// nothing appended.
int AppendFromWiderElements(DynArray *a) {
  DynArray *wide = arr_New(8);
  uint64_t v = 7;
  arr_Append(wide, &v);
  int r = arr_AppendAll(a, wide);
  arr_Free(&wide, nullptr);
  return r;
}
int AppendAllFromEmpty(DynArray *a) {
  DynArray *empty = arr_New(sizeof(uint32_t));
  int r = arr_AppendAll(a, empty);
  arr_Free(&empty, nullptr);
  return r;
}
int AppendAllToNothing(DynArray *a) { return arr_AppendAll(nullptr, a); }
int ReserveThirtySeven(DynArray *a) { return arr_Reserve(a, 37); }
int ReserveFive(DynArray *a) { return arr_Reserve(a, 5); }
int ReserveOnNothing(DynArray *) { return arr_Reserve(nullptr, 37); }
// Reserves room for 25, then appends up to it: no growth past the room.
int ReserveThenFill(DynArray *a) {
  if (!arr_Reserve(a, 25)) return 0;
  // Starting from three elements, this appends positions 3 to 24. A growth by ten on the way would
  // leave a capacity other than the 25 the case expects.
  for (uint32_t i = a->count; i < 25; ++i) {
    const uint32_t v = Value(i);
    if (!arr_Append(a, &v)) return 0;
  }
  return 1;
}

// An array starts with room for ten and grows in steps of ten, so an eleventh element gives 20. A
// reservation goes to the exact number instead: twelve elements sit in room for 20, and reserving
// 37 gives 37, not 40.
const ArrCase kArrCases[] = {
    {"TenthAppendFitsInTen", 9, AppendOne, 1, 10, Plus(Values({0, 1, 2, 3, 4, 5, 6, 7, 8}), 999)},
    {"EleventhAppendGrowsToTwenty", 10, AppendOne, 1, 20,
     Plus(Values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 999)},
    {"AppendOwnElementWhileGrowing", 10, AppendOwnFourth, 1, 20,
     Values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3})},
    {"AppendNullElementFails", 2, AppendNothing, 0, 10, Values({0, 1})},
    {"GrowKeepsElements", 4, Grow, 1, 20, Values({0, 1, 2, 3})},
    {"RemoveFirstOfThree", 3, RemoveFirst, 1, 10, Values({1, 2})},
    {"RemoveLastOfThree", 3, RemoveLast, 1, 10, Values({0, 1})},
    {"RemoveAtCountFails", 3, RemoveAtCount, 0, 10, Values({0, 1, 2})},
    {"AppendAllSelfDoubles", 6, AppendSelf, 1, 20, Values({0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5})},
    {"AppendAllWiderElementsAppendsNothing", 2, AppendFromWiderElements, 0, 10, Values({0, 1})},
    {"AppendAllFromEmpty", 2, AppendAllFromEmpty, 1, 10, Values({0, 1})},
    {"AppendAllToNoArray", 2, AppendAllToNothing, 0, 10, Values({0, 1})},
    {"ReserveGrowsToExactlyTheRoom", 12, ReserveThirtySeven, 1, 37,
     Values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
    {"ReserveBelowCapacityKeepsIt", 3, ReserveFive, 1, 10, Values({0, 1, 2})},
    {"ReserveOnNoArrayFails", 3, ReserveOnNothing, 0, 10, Values({0, 1, 2})},
    {"ReservedRoomTakesItsAppends", 3, ReserveThenFill, 1, 25,
     Values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24})},
};

class Arr : public ::testing::TestWithParam<ArrCase> {};

TEST_P(Arr, Operation) {
  const ArrCase &c = GetParam();
  DynArray *a = Filled(c.initial);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(c.op(a), c.result);
  // Capacity and contents are compared for refused operations too, so a result of 0 must also mean
  // an unchanged array.
  EXPECT_EQ(a->capacity, c.capacity);
  EXPECT_EQ(Contents(a), c.contents);
  arr_Free(&a, nullptr);
  EXPECT_EQ(a, nullptr);
}

// The room a reservation adds is zeroed like the room of a growth.
TEST(ArrReserve, NewRoomIsZeroed) {
  DynArray *a = Filled(10);
  ASSERT_EQ(arr_Reserve(a, 1000), 1);
  ASSERT_EQ(a->capacity, 1000u);
  const auto *bytes = static_cast<const unsigned char *>(a->items);
  // Walks bytes 40 to 3999: ten used elements of four bytes, then the room up to 1000 elements.
  // The products are taken in 64 bits so that they cannot wrap.
  for (uint64_t i = uint64_t(a->count) * a->elementSize; i < uint64_t(a->capacity) * a->elementSize; ++i) {
    if (bytes[i] != 0) {
      ADD_FAILURE() << "byte " << i << " of the new room is not zero";
      break;
    }
  }
  arr_Free(&a, nullptr);
}

// A reservation that cannot be had leaves the array as it was.
TEST(ArrReserve, FailureKeepsTheArray) {
  DynArray *a = Filled(10);
  // Armed after Filled, so the reservation's own allocation is the one that fails; the call with 0
  // ends this before the checks allocate.
  heap_FailAt(1);
  EXPECT_EQ(arr_Reserve(a, 1000), 0);
  heap_FailAt(0);
  EXPECT_EQ(a->capacity, 10u);
  EXPECT_EQ(Contents(a), Values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  arr_Free(&a, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Arr, ::testing::ValuesIn(kArrCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The destructor callback receives only the element, so what it saw is kept in a global. Each test
// that reads it clears it first.
std::vector<uint32_t> g_destroyed;
void RecordDestroy(void *element) {
  uint32_t v;
  memcpy(&v, element, sizeof v);
  g_destroyed.push_back(v);
}

// The destructor sees each element in use once, in index order, and never
// the spare positions.
TEST(ArrDestructor, FreeCallsItPerElementInUse) {
  g_destroyed.clear();
  DynArray *a = Filled(3);
  arr_Free(&a, RecordDestroy);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(g_destroyed, Values({0, 1, 2}));
}

TEST(ArrDestructor, RemoveAtCallsItForTheRemovedElementOnly) {
  g_destroyed.clear();
  DynArray *a = Filled(3);
  ASSERT_EQ(arr_RemoveAt(a, 1, RecordDestroy), 1);
  EXPECT_EQ(g_destroyed, Values({1}));
  EXPECT_EQ(Contents(a), Values({0, 2}));
  // The vacated last position keeps its old bytes.
  uint32_t vacated;
  // Index 2 is no longer below the count of 2, so the bytes are read straight from the block, 8
  // bytes in.
  memcpy(&vacated, static_cast<char *>(a->items) + 2 * sizeof(uint32_t), sizeof vacated);
  EXPECT_EQ(vacated, Value(2));
  arr_Free(&a, nullptr);
}

TEST(ArrNew, ZeroElementSizeGivesNone) { EXPECT_EQ(arr_New(0), nullptr); }

// Either allocation failing leaves nothing behind (LeakSanitizer checks).
TEST(ArrNew, NoMemoryGivesNone) {
  // One pass for each of the two allocations arr_New makes; the guard is built anew in each pass,
  // so counting starts over.
  for (long n : {1L, 2L}) {
    HeapFailAt fail(n);
    EXPECT_EQ(arr_New(16), nullptr) << "allocation " << n;
  }
}

TEST(ArrNew, StartsEmptyWithTenZeroedSlots) {
  DynArray *a = arr_New(6);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 0u);
  EXPECT_EQ(a->capacity, 10u);
  EXPECT_EQ(a->elementSize, 6u);
  // Ten slots of 6 bytes make 60. The length is given explicitly because a string built from a
  // plain char pointer would end at the first NUL.
  const std::string zeros(60, '\0');
  EXPECT_EQ(std::string(static_cast<char *>(a->items), 60), zeros);
  arr_Free(&a, nullptr);
}

// A growth that cannot get memory leaves count, capacity, block and bytes
// exactly as they were.
TEST(ArrFailedGrowth, LeavesTheArrayUnchanged) {
  DynArray *a = Filled(10);
  // Kept to show that a failed growth does not even move the block: addresses are compared later,
  // not just contents.
  void *items = a->items;
  uint32_t v = 999;
  {
    HeapFailAt fail(1);
    EXPECT_EQ(arr_Append(a, &v), 0);
  }
  EXPECT_EQ(a->count, 10u);
  EXPECT_EQ(a->capacity, 10u);
  EXPECT_EQ(a->items, items);
  EXPECT_EQ(Contents(a), Values({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  {
    HeapFailAt fail(1);
    EXPECT_EQ(arr_Grow(a), 0);
  }
  EXPECT_EQ(a->capacity, 10u);
  EXPECT_EQ(a->items, items);
  arr_Free(&a, nullptr);
}

// Appending all stops at the failed growth; what went before stays.
TEST(ArrFailedGrowth, AppendAllKeepsThePartAppended) {
  // Eight of ten slots are used, so the source's first two elements fit and the third needs the
  // growth that fails. That leaves ten elements ending in Value(0) and Value(1).
  DynArray *target = Filled(8);
  DynArray *source = Filled(5);
  {
    HeapFailAt fail(1);
    EXPECT_EQ(arr_AppendAll(target, source), 0);
  }
  EXPECT_EQ(target->capacity, 10u);
  EXPECT_EQ(Contents(target), Values({0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
  arr_Free(&target, nullptr);
  arr_Free(&source, nullptr);
}

TEST(ArrNull, OperationsOnNoArray) {
  uint32_t v = 1;
  EXPECT_EQ(arr_Append(nullptr, &v), 0);
  EXPECT_EQ(arr_Grow(nullptr), 0);
  EXPECT_EQ(arr_RemoveAt(nullptr, 0, nullptr), 0);
  EXPECT_EQ(arr_At(nullptr, 0), nullptr);
  // These two calls pass by returning: one gets no pointer variable, the other a variable that
  // holds null.
  arr_Free(nullptr, nullptr);
  DynArray *none = nullptr;
  arr_Free(&none, RecordDestroy);
}

}  // namespace
