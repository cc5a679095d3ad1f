// Growing memory pool (see util/mpl.h).
#include "util/mpl.h"

#include <cstring>

#include "util/heap.h"
#include "util/log.h"
#include "util/utalloc.h"

namespace {

constexpr size_t kChunkUnit = 4096;
constexpr uintptr_t kAlign = 16;

uintptr_t Addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

char *RoundUp16(char *p) {
  uintptr_t a = Addr(p);
  // The outer remainder turns the 16 of an already aligned address into 0: address 0x1009 gains 7
  // bytes, address 0x1010 gains none.
  return p + ((kAlign - (a % kAlign)) % kAlign);
}

// True when n more bytes of the open object reach or pass the limit. Done on
// integers: an empty pool has null pointers, and null + n is undefined.
bool NeedsGrow(const MemPool *pool, size_t n) { return Addr(pool->end) + n >= Addr(pool->limit); }

}  // namespace

char *mpl_ChunkFirst(MemChunk *chunk) {
  uintptr_t a = Addr(chunk);
  // Adding 31 before rounding down leaves at least 16 bytes for the chunk header: a chunk at
  // 0x1000 starts its objects at 0x1010, one at 0x1008 starts them at 0x1020.
  return reinterpret_cast<char *>(chunk) + (((a + 31) & ~(kAlign - 1)) - a);
}

MemChunk *mpl_NewChunk(size_t size) {
  auto *chunk = static_cast<MemChunk *>(heap_Calloc(1, size));
  if (chunk == nullptr) {
    sys_OutOfMemory("util/mpl", 51, "out of memory");
  }
  chunk->end = reinterpret_cast<char *>(chunk) + size;
  return chunk;
}

void mpl_FreeChunk(MemChunk *chunk) { heap_Free(chunk); }

void mpl_Init(MemPool *pool) {
  pool->head = nullptr;
  pool->start = nullptr;
  pool->end = nullptr;
  pool->limit = nullptr;
}

void mpl_Grow(MemPool *pool, size_t n) {
  size_t len = mpl_ObjectSize(pool);
  // The extra eighth makes a growing object move less often, and the 100 covers the header and the
  // alignment gap, 31 bytes at most. With 4,000 bytes open and n = 200 the sum is 4,800, which
  // becomes a chunk of 8,192.
  size_t size = len + n + len / 8 + 100;
  size = (size + kChunkUnit - 1) / kChunkUnit * kChunkUnit;
  MemChunk *chunk = mpl_NewChunk(size);
  char *first = mpl_ChunkFirst(chunk);
  // The copy must come before the old chunk is freed below, because start still points into it.
  if (len > 0) memcpy(first, pool->start, len);
  MemChunk *old = pool->head;
  if (old != nullptr && pool->start == mpl_ChunkFirst(old)) {
    chunk->next = old->next;  // the old chunk held only the open object
    mpl_FreeChunk(old);
  } else {
    chunk->next = old;
  }
  pool->head = chunk;
  pool->limit = chunk->end;
  pool->start = first;
  pool->end = first + len;
}

void *mpl_Append(MemPool *pool, const void *bytes, size_t n) {
  if (NeedsGrow(pool, n)) mpl_Grow(pool, n);
  char *at = pool->end;
  if (n > 0) memcpy(at, bytes, n);
  pool->end += n;
  return at;
}

void *mpl_Finish(MemPool *pool) { return mpl_FinishLen(pool, nullptr); }

void *mpl_FinishLen(MemPool *pool, size_t *outSize) {
  char *object = pool->start;
  // Measured before the end is rounded, so the padding added here is not counted; padding that
  // mpl_Reserve or mpl_Align added earlier is.
  if (outSize) *outSize = mpl_ObjectSize(pool);
  if (pool->end != nullptr) {
    pool->end = RoundUp16(pool->end);
    pool->start = pool->end;
  }
  return object;
}

void *mpl_Reserve(MemPool *pool, size_t n) {
  if (NeedsGrow(pool, n)) mpl_Grow(pool, n);
  char *at = pool->end;
  pool->end = RoundUp16(at + n);
  return at;
}

void *mpl_Alloc(MemPool *pool, size_t n) {
  (void)mpl_Reserve(pool, n);
  return mpl_Finish(pool);
}

void mpl_Align(MemPool *pool) {
  if (pool->end != nullptr) pool->end = RoundUp16(pool->end);
}

size_t mpl_ObjectSize(const MemPool *pool) {
  return static_cast<size_t>(Addr(pool->end) - Addr(pool->start));
}

void mpl_Free(MemPool *pool) {
  MemChunk *chunk = pool->head;
  while (chunk != nullptr) {
    MemChunk *next = chunk->next;
    mpl_FreeChunk(chunk);
    chunk = next;
  }
  mpl_Init(pool);
}

void mpl_FreeTo(MemPool *pool, void *object) {
  if (object == nullptr) {
    pool->end = pool->start;
    return;
  }
  auto *target = static_cast<char *>(object);
  MemChunk *chunk = pool->head;
  while (chunk != nullptr) {
    // Chunks visited before the match are newer than the object and have been freed by now.
    // Objects that follow the target in its own chunk are given up too, since building restarts at
    // the target.
    if (Addr(target) >= Addr(mpl_ChunkFirst(chunk)) && Addr(target) < Addr(chunk->end)) {
      pool->head = chunk;
      pool->start = target;
      pool->end = target;
      pool->limit = chunk->end;
      return;
    }
    MemChunk *next = chunk->next;
    mpl_FreeChunk(chunk);
    chunk = next;
  }
  mpl_Init(pool);
}
