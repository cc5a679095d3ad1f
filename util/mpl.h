// A growing memory pool in which objects, mostly texts, are built byte by
// byte and then closed; all objects of a pool are released together. The
// generated SQL, the Java VM options and the trace file name are built in
// pools.
//
// Objects start at 16-aligned addresses inside chunks of multiples of 4,096
// bytes. The open object may move to a new chunk while it grows, so callers
// keep only the pointer that mpl_Finish returns. Appends add no terminator:
// a text is closed by appending its NUL before mpl_Finish. The pool never
// fails: when no chunk can be had the process ends ("out of memory", status
// 1). A pool belongs to one thread at a time and has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

// Header of a chunk; objects follow from mpl_ChunkFirst(chunk) to end.
struct MemChunk {
  MemChunk *next;  // older chunk, or null
  char *end;       // end of this chunk (chunk address + its size)
};

struct MemPool {
  MemChunk *head;  // newest chunk, or null for an empty pool
  char *start;     // where the open object begins
  char *end;       // where its next byte goes
  char *limit;     // end of the newest chunk
};

// Every pointer null: an empty pool. A zeroed MemPool is empty too.
void mpl_Init(MemPool *pool);
// Appends n bytes to the open object (growing first when end + n reaches the
// limit); returns where they were put.
void *mpl_Append(MemPool *pool, const void *bytes, size_t n);
// Appends one byte.
inline void mpl_AppendByte(MemPool *pool, int c);
// Closes the open object and returns its start (null when nothing was ever
// put in the pool); the next object starts at the end rounded up to 16.
void *mpl_Finish(MemPool *pool);
// mpl_Finish that also gives the object's size in *outSize (may be null).
void *mpl_FinishLen(MemPool *pool, size_t *outSize);
// Reserves n bytes at the end of the open object and returns them; the
// object's end moves to the next multiple of 16 after them.
void *mpl_Reserve(MemPool *pool, size_t n);
// n bytes as an object of their own: mpl_Reserve, then mpl_Finish.
void *mpl_Alloc(MemPool *pool, size_t n);
// Rounds the open object's end up to a multiple of 16.
void mpl_Align(MemPool *pool);
// Bytes of the open object.
[[nodiscard]] size_t mpl_ObjectSize(const MemPool *pool);
// Makes room for n more bytes of the open object in a new chunk; the chunk
// replaces the newest one when that held only the open object.
void mpl_Grow(MemPool *pool, size_t n);
// Frees every chunk, newest first; the pool is empty and its objects gone.
void mpl_Free(MemPool *pool);
// Frees back to object: null empties the open object; otherwise the newer
// chunks are freed and object becomes the (empty) open object of its chunk;
// an object no chunk holds frees everything.
void mpl_FreeTo(MemPool *pool, void *object);
// A zeroed chunk of size bytes (its header set); ends the process when none
// can be had.
MemChunk *mpl_NewChunk(size_t size);
void mpl_FreeChunk(MemChunk *chunk);
// First object address of a chunk: (chunk + 31) rounded down to 16.
[[nodiscard]] char *mpl_ChunkFirst(MemChunk *chunk);

inline void mpl_AppendByte(MemPool *pool, int c) {
  if (reinterpret_cast<uintptr_t>(pool->end) >= reinterpret_cast<uintptr_t>(pool->limit))
    mpl_Grow(pool, 1);
  *pool->end++ = static_cast<char>(c);
}
