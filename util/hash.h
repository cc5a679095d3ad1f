// Chained hash table from keys to 64-bit values. Keys are NUL-terminated
// texts (key length 0, compared with strcmp) or byte strings of one fixed
// length per table (compared with memcmp). The table owns its entries and its
// copies of the keys, never the values. It never grows or rehashes; owners
// choose the bucket count. No lock: each table's owner serialises its use.
// Memory comes from the C heap (util/heap.h); nothing here logs.
#pragma once

#include <cstdint>
#include <cstdio>

struct HashEntry {
  void *key;         // the table's own copy: a text, or keyLength bytes
  uint64_t value;    // the caller's number or pointer, never freed here
  HashEntry *next;   // rest of the bucket's chain
};

struct HashTable {
  HashEntry **buckets;  // bucketCount chain heads
  int32_t bucketCount;  // at least 1
  int32_t keyLength;    // 0: text keys; above 0: fixed keys of that many bytes
  int32_t entries;      // entries held
  int32_t collisions;   // entries added to a bucket that already held one
};

// Visitor of hash_ForEach: (value, key, user value); the result is ignored.
using HashVisitor = int (*)(uint64_t value, const void *key, void *user);

// New table; a bucket count of 0 or below counts as 1. NULL on no memory or
// for a negative key length.
[[nodiscard]] HashTable *hash_Create(int32_t bucketCount, int32_t keyLength);
// Frees every entry, every key copy and the table. Values are not touched.
void hash_Destroy(HashTable *table);
// Calls the visitor for every entry, bucket 0 first, each chain from its
// head. The visitor must not add or remove entries. Returns 0.
int hash_ForEach(const HashTable *table, HashVisitor visitor, void *user);
// Value stored under the key, or 0 (a stored 0 and a missing key look alike).
uint64_t hash_Get(const HashTable *table, const void *key);
// Entry of the key, or NULL.
HashEntry *hash_FindEntry(const HashTable *table, const void *key);
// Replaces the value of a present key, or links in a new entry with a copy of
// the key. Returns the entry, or NULL on no memory (table unchanged).
HashEntry *hash_Set(HashTable *table, const void *key, uint64_t value);
// Stores the key copy and value in the entry and links it at the head of its
// bucket; counts the entry, and a collision when the bucket already held one.
void hash_Link(HashTable *table, HashEntry *entry, void *keyCopy, uint64_t value);
// Takes the key's entry out of its chain and returns it (entry and key copy
// are then the caller's), or NULL. Uncounts a collision when the bucket still
// holds an entry afterwards.
HashEntry *hash_Unlink(HashTable *table, const void *key);
// 1 when the key was present (entry and key copy freed, value not), else 0.
int hash_Remove(HashTable *table, const void *key);
// Bucket of a key: 0 .. bucketCount - 1.
int32_t hash_Index(const HashTable *table, const void *key);
// Prints "size=%d, entries=%d, colls=%d, %full=%f, %coll=%f\n".
void hash_Stats(const HashTable *table, FILE *stream);
