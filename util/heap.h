// C-heap wrappers used for every record the driver allocates outside the
// fatal allocator (s_alloc). They exist so that tests can make the n-th
// allocation fail (heap_FailAt) and reach every "no memory" path.
#pragma once

#include <cstddef>

void *heap_Malloc(size_t size);                 // malloc, or nullptr on (injected) failure
void *heap_Calloc(size_t count, size_t size);   // calloc, or nullptr on (injected) failure
void *heap_Realloc(void *block, size_t size);   // realloc; block unchanged on failure
char *heap_Strdup(const char *text);            // strdup into a heap_Malloc block
void heap_Free(void *block);                    // free; nullptr is fine

// Fails the n-th heap allocation from now (1 = the next one), once. 0 disarms.
// Counts only the calls of this process; the counter is process-wide and atomic.
void heap_FailAt(long n);
// Allocations still to go before the armed failure, or 0 when disarmed.
long heap_FailPending();
