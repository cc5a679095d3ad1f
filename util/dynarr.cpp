// Growable array of fixed-size elements; see dynarr.h.
#include "util/dynarr.h"

#include <cstdint>
#include <cstring>

#include "util/heap.h"

namespace {
constexpr uint32_t kGrowStep = 10;  // elements at creation, and the least a growth adds

char *arr_Slot(const DynArray *a, uint32_t index) {
  return static_cast<char *>(a->items) + index * a->elementSize;
}

// Grows the block to capacity elements (more than it has) and zeroes the
// new part. The block is reallocated, not copied into a fresh one: the
// allocator grows a large block by remapping its pages, so a long list of
// large elements is not copied (and its pages touched) again at every
// growth. false and the array unchanged when the block cannot be had.
bool arr_Resize(DynArray *a, uint32_t capacity) {
  if (a->elementSize > SIZE_MAX / capacity) return false;
  void *items = heap_Realloc(a->items, capacity * a->elementSize);
  if (!items) return false;
  memset(static_cast<char *>(items) + a->capacity * a->elementSize, 0, (capacity - a->capacity) * a->elementSize);
  a->items = items;
  a->capacity = capacity;
  return true;
}

// Doubles the block (ten elements more at least).
bool arr_Regrow(DynArray *a) {
  // Doubling keeps a long list's appends linear in all: a fixed step would
  // copy the whole array again every few appends.
  const uint32_t step = a->capacity > kGrowStep ? a->capacity : kGrowStep;
  if (a->capacity > UINT32_MAX - step) return false;
  return arr_Resize(a, a->capacity + step);
}
}  // namespace

DynArray *arr_New(uint64_t elementSize) {
  if (elementSize == 0) return nullptr;
  DynArray *a = static_cast<DynArray *>(heap_Malloc(sizeof(DynArray)));
  if (!a) return nullptr;
  a->items = heap_Calloc(kGrowStep, elementSize);
  if (!a->items) {
    heap_Free(a);
    return nullptr;
  }
  a->count = 0;
  a->capacity = kGrowStep;
  a->elementSize = elementSize;
  return a;
}

void arr_Free(DynArray **array, ArrDestructor destructor) {
  if (!array || !*array) return;
  DynArray *a = *array;
  if (destructor && a->items)
    for (uint32_t i = 0; i < a->count; ++i) destructor(arr_Slot(a, i));
  heap_Free(a->items);
  heap_Free(a);
  *array = nullptr;
}

int arr_Grow(DynArray *array) {
  if (!array || !array->items) return 0;
  return arr_Regrow(array) ? 1 : 0;
}

int arr_Reserve(DynArray *array, uint32_t capacity) {
  if (!array || !array->items) return 0;
  if (capacity <= array->capacity) return 1;
  return arr_Resize(array, capacity) ? 1 : 0;
}

int arr_Append(DynArray *array, const void *element) {
  if (!array || !element || !array->items) return 0;
  if (array->count == array->capacity) {
    // An element inside the array moves with the block.
    const char *from = static_cast<const char *>(element);
    const char *base = static_cast<const char *>(array->items);
    const bool inside = from >= base && from < base + uint64_t(array->capacity) * array->elementSize;
    const uint64_t offset = inside ? uint64_t(from - base) : 0;
    if (!arr_Regrow(array)) return 0;
    if (inside) element = static_cast<const char *>(array->items) + offset;
  }
  memcpy(arr_Slot(array, array->count), element, array->elementSize);
  array->count++;
  return 1;
}

int arr_AppendAll(DynArray *target, const DynArray *source) {
  if (!target || !source || target->elementSize != source->elementSize) return 0;
  // The count is taken once, so appending an array to itself doubles it
  // rather than running on; the slot is re-read as growth moves the items.
  const uint32_t n = source->count;
  for (uint32_t i = 0; i < n; ++i)
    if (!arr_Append(target, arr_Slot(source, i))) return 0;
  return 1;
}

int arr_RemoveAt(DynArray *array, uint32_t index, ArrDestructor destructor) {
  if (!array || index >= array->count) return 0;
  char *slot = arr_Slot(array, index);
  if (destructor) destructor(slot);
  uint32_t later = array->count - index - 1;
  if (later > 0) memmove(slot, slot + array->elementSize, later * array->elementSize);
  array->count--;
  return 1;
}
