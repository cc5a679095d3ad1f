// Chained hash table with text or fixed-length keys.
#include "util/hash.h"

#include <cstring>

#include "util/heap.h"

namespace {

// Index of a text key: h = c + (h >> 28) + 8h over the signed bytes, with
// an arithmetic shift and 32-bit wrap-around; the bucket comes from the
// magnitude of h (that of INT32_MIN being 2^31).
uint32_t hash_TextMagnitude(const char *key) {
  // Worked example: "ab" gives 97 after the first byte, then 98 + 0 + 8 * 97 = 874, which is
  // bucket 4 of 10.
  uint32_t h = 0;
  for (const char *p = key; *p; ++p) {
    // The cast fixes the sign of bytes from 0x80 up whatever the platform's plain char is: 0xE9
    // adds -23 everywhere.
    int32_t c = static_cast<signed char>(*p);
    h = static_cast<uint32_t>(c) + static_cast<uint32_t>(static_cast<int32_t>(h) >> 28) + 8u * h;
  }
  int32_t s = static_cast<int32_t>(h);
  // Negating as unsigned is defined even for INT32_MIN, where -s would overflow.
  return s < 0 ? 0u - h : h;
}

// FNV-1a over the key's bytes.
uint32_t hash_Bytes(const void *key, int32_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(key);
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Fixed keys compare byte for byte, zero bytes and struct padding included, so a caller using a
// struct as key must fill its padding the same way each time.
bool hash_KeyEquals(const HashTable *table, const void *stored, const void *key) {
  if (table->keyLength == 0)
    return strcmp(static_cast<const char *>(stored), static_cast<const char *>(key)) == 0;
  return memcmp(stored, key, static_cast<size_t>(table->keyLength)) == 0;
}

// A heap copy of the key, or NULL on no memory.
void *hash_CopyKey(const HashTable *table, const void *key) {
  if (table->keyLength == 0) return heap_Strdup(static_cast<const char *>(key));
  void *copy = heap_Calloc(1, static_cast<size_t>(table->keyLength));
  if (copy) memcpy(copy, key, static_cast<size_t>(table->keyLength));
  return copy;
}

}  // namespace

HashTable *hash_Create(int32_t bucketCount, int32_t keyLength) {
  if (keyLength < 0) return nullptr;
  // At least one bucket keeps the modulo in hash_Index from dividing by zero.
  if (bucketCount <= 0) bucketCount = 1;
  HashTable *table = static_cast<HashTable *>(heap_Calloc(1, sizeof(HashTable)));
  if (!table) return nullptr;
  table->buckets =
      static_cast<HashEntry **>(heap_Calloc(static_cast<size_t>(bucketCount), sizeof(HashEntry *)));
  if (!table->buckets) {
    heap_Free(table);
    return nullptr;
  }
  table->bucketCount = bucketCount;
  table->keyLength = keyLength;
  return table;
}

void hash_Destroy(HashTable *table) {
  if (!table) return;
  for (int32_t b = 0; b < table->bucketCount; ++b) {
    HashEntry *e = table->buckets[b];
    while (e) {
      // The link is read before the entry that holds it is freed.
      HashEntry *next = e->next;
      heap_Free(e->key);
      heap_Free(e);
      e = next;
    }
  }
  heap_Free(table->buckets);
  heap_Free(table);
}

int hash_ForEach(const HashTable *table, HashVisitor visitor, void *user) {
  if (!table || !visitor) return 0;
  // The step to e->next happens after the visitor returns, so a visitor that freed the current
  // entry would leave the walk reading freed memory.
  for (int32_t b = 0; b < table->bucketCount; ++b)
    for (HashEntry *e = table->buckets[b]; e; e = e->next) (void)visitor(e->value, e->key, user);
  return 0;
}

// Neither pointer is checked here; the lookup, set and unlink functions test both before they
// call.
int32_t hash_Index(const HashTable *table, const void *key) {
  uint32_t h = table->keyLength == 0 ? hash_TextMagnitude(static_cast<const char *>(key))
                                     : hash_Bytes(key, table->keyLength);
  return static_cast<int32_t>(h % static_cast<uint32_t>(table->bucketCount));
}

HashEntry *hash_FindEntry(const HashTable *table, const void *key) {
  if (!table || !key) return nullptr;
  for (HashEntry *e = table->buckets[hash_Index(table, key)]; e; e = e->next)
    if (hash_KeyEquals(table, e->key, key)) return e;
  return nullptr;
}

uint64_t hash_Get(const HashTable *table, const void *key) {
  HashEntry *e = hash_FindEntry(table, key);
  return e ? e->value : 0;
}

// Does not look for an equal key: a duplicate linked here would hide the older entry from lookups,
// so hash_Set searches first. Entry and key copy must be heap blocks, since hash_Remove and
// hash_Destroy free both.
void hash_Link(HashTable *table, HashEntry *entry, void *keyCopy, uint64_t value) {
  HashEntry **head = &table->buckets[hash_Index(table, keyCopy)];
  entry->key = keyCopy;
  entry->value = value;
  entry->next = *head;
  // Tested before the head is replaced; three keys in one bucket count two collisions.
  if (*head) ++table->collisions;
  *head = entry;
  ++table->entries;
}

HashEntry *hash_Set(HashTable *table, const void *key, uint64_t value) {
  if (!table || !key) return nullptr;
  if (HashEntry *e = hash_FindEntry(table, key)) {
    // The key copy already stored is kept, so replacing a value allocates nothing and cannot fail.
    e->value = value;
    return e;
  }
  HashEntry *entry = static_cast<HashEntry *>(heap_Calloc(1, sizeof(HashEntry)));
  if (!entry) return nullptr;
  // Both allocations come before linking, so a failure has only the entry to undo.
  void *keyCopy = hash_CopyKey(table, key);
  if (!keyCopy) {
    heap_Free(entry);
    return nullptr;
  }
  hash_Link(table, entry, keyCopy, value);
  return entry;
}

HashEntry *hash_Unlink(HashTable *table, const void *key) {
  if (!table || !key) return nullptr;
  HashEntry **bucket = &table->buckets[hash_Index(table, key)];
  // Walking the address of each link lets the head and a later entry be taken out by the same
  // assignment.
  for (HashEntry **link = bucket; *link; link = &(*link)->next) {
    HashEntry *e = *link;
    if (!hash_KeyEquals(table, e->key, key)) continue;
    *link = e->next;
    e->next = nullptr;
    --table->entries;
    // Read after the unlinking: a bucket of three goes from two collisions to one, then none, and
    // removing its last entry subtracts nothing.
    if (*bucket) --table->collisions;
    return e;
  }
  return nullptr;
}

int hash_Remove(HashTable *table, const void *key) {
  HashEntry *e = hash_Unlink(table, key);
  if (!e) return 0;
  heap_Free(e->key);
  heap_Free(e);
  return 1;
}

void hash_Stats(const HashTable *table, FILE *stream) {
  if (!table || !stream) return;
  int64_t full = 0;
  int64_t coll = 0;
  // An empty table prints zeros instead of dividing by its entry count.
  if (table->entries > 0) {
    // Entries per hundred buckets, widened so the product cannot overflow and cut to a whole
    // number: 3 entries in 7 buckets print 42.000000, and 20 in 10 print 200.000000.
    full = int64_t{table->entries} * 100 / table->bucketCount;
    coll = int64_t{table->collisions} * 100 / table->entries;
  }
  fprintf(stream, "size=%d, entries=%d, colls=%d, %%full=%f, %%coll=%f\n", table->bucketCount,
          table->entries, table->collisions, static_cast<double>(full), static_cast<double>(coll));
}
