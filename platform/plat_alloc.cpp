// The platform layer's allocator: the installed table, else the C library.
#include "platform/plat_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps one process-wide pointer to the allocator table, read afresh by each allocating or freeing
// call, so a table has to be installed before the first block is handed out.
constinit std::atomic<const PlatAllocator *> g_allocator{nullptr};  // nullptr: the C library

// The acquire pairs with the release in plat_SetAllocator's exchange, so a thread that sees a new
// table also sees its slots filled.
const PlatAllocator *Current() { return g_allocator.load(std::memory_order_acquire); }

}  // namespace

const PlatAllocator *plat_SetAllocator(const PlatAllocator *allocator) {
  return g_allocator.exchange(allocator, std::memory_order_acq_rel);
}

void *plat_Malloc(size_t size) {
  const PlatAllocator *a = Current();
  return a != nullptr ? a->allocate(size) : malloc(size);
}

void *plat_Calloc(size_t count, size_t size) {
  const PlatAllocator *a = Current();
  return a != nullptr ? a->allocateZeroed(count, size) : calloc(count, size);
}

void *plat_Realloc(void *block, size_t size) {
  const PlatAllocator *a = Current();
  return a != nullptr ? a->reallocate(block, size) : realloc(block, size);
}

// The size counts the NUL: "abc" takes 4 bytes. The text must not be null.
char *plat_Strdup(const char *text) {
  const size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(plat_Malloc(n));
  if (copy != nullptr) memcpy(copy, text, n);
  return copy;
}

void plat_Free(void *block) {
  const PlatAllocator *a = Current();
  if (a != nullptr) {
    a->release(block);
  } else {
    free(block);
  }
}
