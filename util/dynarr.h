// A growable array of fixed-size elements stored by value, for the short lists
// of the cursor library and the SQL analyser. It starts with ten elements and
// doubles when full (so appending n elements costs O(n)), and copies elements in and out with memcpy. All memory comes from
// util/heap.h; a failed allocation reports 0 (or nullptr) and leaves the array
// as it was. No lock: an array belongs to one thread at a time.
#pragma once

#include <cstdint>

struct DynArray {
  uint32_t count;        // elements in use
  uint32_t capacity;     // elements allocated: 10, 20, 40, ..., or what arr_Reserve asked for
  void *items;           // zeroed block of capacity * elementSize bytes, owned
  uint64_t elementSize;  // bytes per element, never 0
};

// Called with a pointer to an element (inside the array) that is going away;
// it releases what the element points to, never the element itself.
typedef void (*ArrDestructor)(void *element);

// New empty array with room for 10 elements; nullptr for element size 0 or on
// no memory (nothing left allocated).
DynArray *arr_New(uint64_t elementSize);
// Runs destructor (when given) on each element in use in index order, frees
// the array and clears *array. Nothing happens for a null pointer or array.
void arr_Free(DynArray **array, ArrDestructor destructor);
// Adds room for more elements (the capacity doubles, by 10 at least),
// keeping the old ones. 1 on success; 0 for
// no array or no items block, or on no memory (the array is then unchanged).
int arr_Grow(DynArray *array);
// Makes room for at least capacity elements in one growth (the new part
// zeroed like the rest), so that a caller that knows how many elements come
// touches no more memory than they take. 1 on success or when the room is
// there already; 0 for no array or no items block, or on no memory (the
// array is then unchanged).
int arr_Reserve(DynArray *array, uint32_t capacity);
// Copies elementSize bytes from element to the end, growing first when full.
// The element may lie inside the array itself. 1 on success; 0 for no array,
// no element, or a failed growth (the array is then unchanged).
int arr_Append(DynArray *array, const void *element);
// Appends the elements source held at the call, in order (source may be
// target). 0 with nothing appended when either is missing or the element
// sizes differ; 0 when an append fails, the elements before it staying.
int arr_AppendAll(DynArray *target, const DynArray *source);
// Runs destructor (when given) on element index, moves the later elements
// down one place and lowers the count; the vacated last slot keeps its bytes.
// 0 for no array or an index not below the count.
int arr_RemoveAt(DynArray *array, uint32_t index, ArrDestructor destructor);

// Pointer to element index, or nullptr when there is no such element.
inline void *arr_At(const DynArray *array, uint32_t index) {
  if (!array || index >= array->count) return nullptr;
  return static_cast<char *>(array->items) + index * array->elementSize;
}
