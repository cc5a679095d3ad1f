// Handle tables (see handle_table.h).
#include "util/errnums.h"
#include "util/handle_table.h"

#include <atomic>
#include <cstring>

#include "util/heap.h"

namespace {
// Holds the table's lock for a scope when the lock is enabled.
class TableGuard {
 public:
  explicit TableGuard(HandleTable *table) : table_(table) { HDL_Lock(table_); }
  ~TableGuard() { HDL_Unlock(table_); }
  TableGuard(const TableGuard &) = delete;
  TableGuard &operator=(const TableGuard &) = delete;

 private:
  HandleTable *table_;
};

inline uint16_t HandleTag(uint32_t handle) { return static_cast<uint16_t>(handle >> 16); }
inline uint32_t HandleIndex(uint32_t handle) { return handle & 0xFFFFu; }

// The process-wide source of slot generations: shared by every table and
// never reset, so a table destroyed and created again gives no generation
// twice. 0 is skipped when the count wraps (after 2^32 allocations).
std::atomic<uint32_t> g_nextGeneration{1};

uint32_t NextGeneration() {
  uint32_t generation = g_nextGeneration.fetch_add(1, std::memory_order_relaxed);
  while (generation == 0) generation = g_nextGeneration.fetch_add(1, std::memory_order_relaxed);
  return generation;
}

// The slot a value names, or NULL. The caller holds the table's lock when
// it is enabled.
const HandleSlot *NamedSlot(const HandleTable *table, uint32_t handle) {
  if (table == nullptr) return nullptr;
  const uint32_t index = HandleIndex(handle);
  if (index < table->capacity && table->slots[index].tag == HandleTag(handle)) return &table->slots[index];
  return nullptr;
}
}  // namespace

int32_t HDL_Create(HandleTable *table, uint32_t seed) {
  HDL_Destroy(table);
  auto *slots = static_cast<HandleSlot *>(heap_Calloc(HDL_INITIAL, sizeof(HandleSlot)));
  if (slots == nullptr) return ERR_NO_MEMORY;
  const uint32_t tag = seed & 0xFFFFu;
  table->tag = tag != 0 ? tag : 0xFFFFu;
  table->capacity = HDL_INITIAL;
  table->freeSlots = HDL_INITIAL;
  table->slots = slots;
  table->lowestFree = 0;
  return 0;
}

int32_t HDL_EnableLock(HandleTable *table) {
  plat_LockInit(&table->lock);
  table->locked = 1;
  return 0;
}

void HDL_Destroy(HandleTable *table) {
  heap_Free(table->slots);
  if (table->locked) plat_LockDestroy(&table->lock);
  std::memset(static_cast<void *>(table), 0, sizeof *table);
}

int32_t HDL_Alloc(HandleTable *table, uint32_t *outHandle, void *object) {
  *outHandle = 0;
  TableGuard guard(table);
  if (table->tag == 0) return ERR_NO_MEMORY;  // never created: no slots to give
  uint32_t index = table->capacity;
  if (table->freeSlots > 0) {
    // The first slot from index 0 whose tag is 0; the hint skips the slots
    // known to be in use, and the capacity bounds the scan.
    for (uint32_t i = table->lowestFree; i < table->capacity; ++i) {
      if (table->slots[i].tag == 0) {
        index = i;
        break;
      }
    }
  }
  if (index == table->capacity) {
    // No free slot: double, the last step only up to the limit (capacity
    // 65,535 cannot grow).
    const uint32_t oldCapacity = table->capacity;
    if (oldCapacity >= HDL_MAX_CAPACITY) return ERR_HANDLE_LIMIT;
    const uint32_t newCapacity =
        oldCapacity * 2 < HDL_MAX_CAPACITY ? oldCapacity * 2 : HDL_MAX_CAPACITY;
    const uint32_t added = newCapacity - oldCapacity;
    auto *slots = static_cast<HandleSlot *>(
        heap_Realloc(table->slots, static_cast<size_t>(newCapacity) * sizeof(HandleSlot)));
    if (slots == nullptr) return ERR_NO_MEMORY;
    std::memset(static_cast<void *>(slots + oldCapacity), 0, added * sizeof(HandleSlot));
    table->slots = slots;
    table->capacity = static_cast<uint16_t>(newCapacity);
    table->freeSlots = static_cast<uint16_t>(table->freeSlots + added);
    index = oldCapacity;
  }
  table->slots[index].tag = static_cast<uint16_t>(table->tag);
  table->slots[index].object = object;
  table->slots[index].generation = NextGeneration();
  table->freeSlots = static_cast<uint16_t>(table->freeSlots - 1);
  table->lowestFree = index + 1;
  *outHandle = table->tag << 16 | index;
  return 0;
}

void *HDL_Lookup(HandleTable *table, uint32_t handle) {
  if (table == nullptr) return nullptr;
  TableGuard guard(table);
  return HDL_LookupHeld(table, handle);
}

void *HDL_LookupHeld(const HandleTable *table, uint32_t handle) {
  const HandleSlot *slot = NamedSlot(table, handle);
  return slot != nullptr ? slot->object : nullptr;
}

uint32_t HDL_Generation(HandleTable *table, uint32_t handle) {
  if (table == nullptr) return 0;
  TableGuard guard(table);
  const HandleSlot *slot = NamedSlot(table, handle);
  return slot != nullptr ? slot->generation : 0;
}

void *HDL_LookupGeneration(HandleTable *table, uint32_t handle, uint32_t generation) {
  if (table == nullptr || generation == 0) return nullptr;
  TableGuard guard(table);
  const HandleSlot *slot = NamedSlot(table, handle);
  return slot != nullptr && slot->generation == generation ? slot->object : nullptr;
}

void HDL_Release(HandleTable *table, uint32_t handle) {
  if (table == nullptr) return;
  // The bound is read under the lock: a growing table changes capacity and
  // slots together.
  TableGuard guard(table);
  const uint32_t index = HandleIndex(handle);
  if (index >= table->capacity) return;
  HandleSlot &slot = table->slots[index];
  if (slot.tag != HandleTag(handle) || slot.tag == 0) return;
  slot.tag = 0;
  slot.object = nullptr;
  slot.generation = 0;
  table->freeSlots = static_cast<uint16_t>(table->freeSlots + 1);
  if (index < table->lowestFree) table->lowestFree = index;
}

void HDL_Lock(HandleTable *table) {
  if (table->locked) plat_LockEnter(&table->lock);
}

void HDL_Unlock(HandleTable *table) {
  if (table->locked) plat_LockLeave(&table->lock);
}
