// The allocator of the platform layer's own records (waitables, thread
// records, the process's command line). The platform layer stands alone: it
// allocates through a table that a layer above installs, the runtime library's
// heap wrappers (util/heap.cpp) so that their injected failures reach these
// records too, and through the C library until one is installed.
#pragma once

#include <cstddef>

// An allocator: every slot is required. Blocks from one table are freed
// through the same table, so a table stays installed once blocks are out.
struct PlatAllocator {
  void *(*allocate)(size_t size);                // malloc, or nullptr on failure
  void *(*allocateZeroed)(size_t count, size_t size);  // calloc, or nullptr
  void *(*reallocate)(void *block, size_t size); // realloc; block unchanged on failure
  void (*release)(void *block);                  // free; nullptr is fine
};

// Installs the allocator (nullptr: the C library's); returns the one before
// (nullptr for the C library's). The table must outlive its use.
const PlatAllocator *plat_SetAllocator(const PlatAllocator *allocator);

// Allocation through the installed allocator, for the platform layer itself.
void *plat_Malloc(size_t size);
void *plat_Calloc(size_t count, size_t size);
void *plat_Realloc(void *block, size_t size);
char *plat_Strdup(const char *text);  // a copy in a plat_Malloc block, or nullptr
void plat_Free(void *block);
