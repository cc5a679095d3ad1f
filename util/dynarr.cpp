// Growable array of fixed-size elements; see dynarr.h.
#include "util/dynarr.h"

#include <cstring>

#include "util/heap.h"

namespace {
constexpr uint32_t kGrowStep = 10;  // elements at creation, and the least a growth adds

char *arr_Slot(const DynArray *a, uint32_t index) {
  return static_cast<char *>(a->items) + index * a->elementSize;
}

// Moves the elements into a zeroed block twice as large (ten elements more
// at least) and returns the
// old block, which the caller frees once it no longer reads from it (an
// element being appended may lie inside it). nullptr and the array unchanged
// when the block cannot be had.
void *arr_Regrow(DynArray *a) {
  // Doubling keeps a long list's appends linear in all: a fixed step would
  // copy the whole array again every few appends.
  const uint32_t step = a->capacity > kGrowStep ? a->capacity : kGrowStep;
  if (a->capacity > UINT32_MAX - step) return nullptr;
  uint32_t capacity = a->capacity + step;
  void *items = heap_Calloc(capacity, a->elementSize);
  if (!items) return nullptr;
  memcpy(items, a->items, a->capacity * a->elementSize);
  void *old = a->items;
  a->items = items;
  a->capacity = capacity;
  return old;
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
  void *old = arr_Regrow(array);
  if (!old) return 0;
  heap_Free(old);
  return 1;
}

int arr_Append(DynArray *array, const void *element) {
  if (!array || !element || !array->items) return 0;
  void *old = nullptr;
  if (array->count == array->capacity) {
    old = arr_Regrow(array);
    if (!old) return 0;
  }
  memcpy(arr_Slot(array, array->count), element, array->elementSize);
  array->count++;
  heap_Free(old);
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
