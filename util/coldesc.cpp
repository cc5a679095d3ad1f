// Column description arrays, string-holding records and the column attribute
// table: compaction before hand-over and lookup through a statement's table.
#include "util/coldesc.h"

#include <cstring>

#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"

namespace {

// Every test of a row's kind goes through this cast, so lookup, copy, comparison and release agree
// on which rows hold text.
int16_t colattr_Kind(const ColAttrValue *row) { return static_cast<int16_t>(row->kind); }

// The heap row stored under key in a statement attribute table, or NULL.
const ColAttrValue *colattr_Find(const HashTable *table, uint32_t key) {
  // The key is looked up by its four bytes in host order, so rows must be stored under keys laid
  // out the same way. ColAttr_Lookup checks the key length first.
  unsigned char bytes[4];
  memcpy(bytes, &key, sizeof bytes);
  return reinterpret_cast<const ColAttrValue *>(static_cast<uintptr_t>(hash_Get(table, bytes)));
}

}  // namespace

// A count of 0 still allocates one zeroed record, so NULL means only that memory ran out.
ColDesc *ColDescs_Alloc(uint16_t count) {
  return static_cast<ColDesc *>(heap_Calloc(count ? count : 1, sizeof(ColDesc)));
}

// count must be the one the array was allocated for, as it decides how many records have their
// four texts released.
void ColDescs_Free(ColDesc *descs, uint16_t count) {
  if (!descs) return;
  for (uint16_t i = 0; i < count; ++i) {
    heap_Free(descs[i].catalog);
    heap_Free(descs[i].schema);
    heap_Free(descs[i].table);
    heap_Free(descs[i].label);
  }
  heap_Free(descs);
}

ParamRec *ParamRecs_Alloc(uint16_t count) {
  return static_cast<ParamRec *>(heap_Calloc(count ? count : 1, sizeof(ParamRec)));
}

// Releases the two texts but not the pair, which stays with the caller and is returned with both
// pointers cleared.
StrPair *StrPair_Free(StrPair *pair) {
  if (!pair) return nullptr;
  heap_Free(pair->first);
  heap_Free(pair->second);
  pair->first = nullptr;
  pair->second = nullptr;
  return pair;
}

StrPair *StrPair_Free2(StrPair *pair) { return StrPair_Free(pair); }

// The loop variable is a reference to the array element, so clearing it clears the pointer in the
// record itself.
StrRec *StrRec_Free10(StrRec *record) {
  if (!record) return nullptr;
  for (char *&text : record->texts) {
    heap_Free(text);
    text = nullptr;
  }
  return record;
}

// Target must have room for len1 + len2 bytes of data; the function cannot check this. Returns 1
// when copied and 0 for a null argument.
int LenRec_Copy(LenRec *target, const LenRec *source) {
  if (!target || !source) return 0;
  const uint32_t len1 = source->len1;
  const uint32_t len2 = source->len2;
  target->tag = source->tag;
  target->len1 = len1;
  target->len2 = len2;
  // memmove: a record copied onto itself stays whole.
  memmove(target->data, source->data, size_t{len1} + size_t{len2});
  return 1;
}

int LenRec_Copy2(LenRec *target, const LenRec *source) { return LenRec_Copy(target, source); }

// Releases the texts and their array; the list record itself stays with the caller, emptied.
AgentErrorTexts *StrList_Free(AgentErrorTexts *list) {
  if (!list) return nullptr;
  if (list->texts)
    for (uint32_t i = 0; i < list->count; ++i) heap_Free(list->texts[i]);
  heap_Free(list->texts);
  list->texts = nullptr;
  list->count = 0;
  return list;
}

// Looks for the column's own row first and then for the attribute's column 0 row, which holds the
// default. This is what lets ColAttr_CompactRows drop rows equal to the default. Returns 1 only if
// a value was written.
int ColAttr_Lookup(const HashTable *table, uint16_t attrId, uint16_t column, int32_t *outInt,
                   const char **outText, double *outDouble) {
  if (!table || table->keyLength != 4) return 0;
  const ColAttrValue *row = colattr_Find(table, ColAttr_Key(attrId, column));
  if (!row) row = colattr_Find(table, ColAttr_Key(attrId, 0));
  if (!row) return 0;
  uint16_t rowColumn = static_cast<uint16_t>(row->column);
  if ((rowColumn != column && rowColumn != 0) || static_cast<uint16_t>(row->attrId) != attrId ||
      row->attrId < 0)
    return 0;
  switch (colattr_Kind(row)) {
    case CAK_INT:
    case CAK_INT2:
      if (!outInt) return 0;
      *outInt = row->value.i32;
      return 1;
    // Hands out the row's own pointer, not a copy, so the text is good only as long as the row is.
    case CAK_TEXT:
      if (!outText) return 0;
      *outText = row->value.text;
      return 1;
    case CAK_DOUBLE:
      if (!outDouble) return 0;
      *outDouble = row->value.dbl;
      return 1;
    default:
      return 0;
  }
}

// For rows that own their text. A row copied without kColAttrDup shares the text with its source
// and must not come here.
void ColAttr_FreeValue(ColAttrValue *row) {
  if (!row || colattr_Kind(row) != CAK_TEXT) return;
  heap_Free(row->value.text);
  row->value.text = nullptr;
}

// The table's value is the row's address as an integer. The text goes first, because its pointer
// is read from the row.
int ColAttr_FreeEntry(uint64_t value, const void * /*key*/, void * /*user*/) {
  ColAttrValue *row = reinterpret_cast<ColAttrValue *>(static_cast<uintptr_t>(value));
  ColAttr_FreeValue(row);
  heap_Free(row);
  return 0;
}

int ColAttr_ValueEquals(const ColAttrValue *a, const ColAttrValue *b) {
  if (!a || !b || colattr_Kind(a) != colattr_Kind(b)) return 0;
  switch (colattr_Kind(a)) {
    case CAK_TEXT:
      return a->value.raw == b->value.raw;  // the same text object, not equal texts
    case CAK_INT:
    case CAK_INT2:
      return a->value.i32 == b->value.i32;
    case CAK_DOUBLE:
      return a->value.dbl == b->value.dbl;
    default:
      return 0;
  }
}

// The memcpy leaves both rows sharing one text; kColAttrDup then gives the target its own. If that
// fails, the target's text is NULL, so a later cleanup cannot release the source's text.
ColAttrValue *ColAttr_CopyRow(ColAttrValue *target, const ColAttrValue *source, int copyMode) {
  if (!target || !source) return nullptr;
  memcpy(target, source, sizeof(ColAttrValue));
  if (copyMode == kColAttrDup && colattr_Kind(source) == CAK_TEXT && source->value.text) {
    target->value.text = heap_Strdup(source->value.text);
    if (!target->value.text) return nullptr;
  }
  return target;
}

// Drops column rows that only repeat their attribute's default. For attribute 5 with column 0 = 7,
// column 1 = 7 and column 2 = 9, it keeps columns 0 and 2 and returns 2. Rows of one attribute
// must be adjacent, with column 0 first, for repeats to be found. With out NULL it only counts and
// ignores capacity.
int32_t ColAttr_CompactRows(int32_t rowCount, const ColAttrValue *rows, int32_t capacity,
                            ColAttrValue *out, int copyMode) {
  if (rowCount <= 0 || !rows || (out && capacity <= 0)) return 0;
  int32_t group = rows[0].attrId;  // int32: the magnitude of INT16_MIN fits
  if (group < 0) group = -group;
  const ColAttrValue *reference = nullptr;
  int32_t kept = 0;
  for (int32_t i = 0; i < rowCount && (!out || kept < capacity); ++i) {
    const ColAttrValue *row = &rows[i];
    if (row->attrId < 0) continue;
    // A new attribute starts without a default, so its rows are never compared with the previous
    // attribute's.
    if (row->attrId != group) {
      group = row->attrId;
      reference = nullptr;
    }
    if (static_cast<uint16_t>(row->column) == 0)
      reference = row;
    else if (reference && ColAttr_ValueEquals(row, reference))
      continue;
    if (out && !ColAttr_CopyRow(&out[kept], row, copyMode)) return -1;
    ++kept;
  }
  return kept;
}

int32_t ColAttr_Compact(int32_t rowCount, const ColAttrValue *rows, int16_t *outCount,
                        ColAttrValue **outRows, int copyMode) {
  if (!outCount || !outRows) return ERR_GENERAL;
  *outCount = 0;
  *outRows = nullptr;
  if (rowCount <= 0 || !rows) return 0;
  // First pass counts, second fills, so the array is allocated at its exact size.
  int32_t n = ColAttr_CompactRows(rowCount, rows, 0, nullptr, copyMode);
  if (n == 0) return 0;
  // The count is handed back as int16_t, so more than 32767 rows cannot be reported.
  if (n > INT16_MAX) return ERR_GENERAL;
  ColAttrValue *kept = static_cast<ColAttrValue *>(heap_Calloc(static_cast<size_t>(n), sizeof(ColAttrValue)));
  if (!kept) return ERR_NO_MEMORY;
  int32_t written = ColAttr_CompactRows(rowCount, rows, n, kept, copyMode);
  if (written < 0) {
    // Rows not reached are zeroed, and a failed copy left its text NULL.
    if (copyMode == kColAttrDup)
      for (int32_t i = 0; i < n; ++i) ColAttr_FreeValue(&kept[i]);
    heap_Free(kept);
    return ERR_NO_MEMORY;
  }
  *outCount = static_cast<int16_t>(written);
  *outRows = kept;
  return 0;
}
