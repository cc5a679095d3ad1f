// The keyset of a cursor: the key values of the rows it can show, with a
// status per key row. Keyset-driven cursors hold every key of the result
// (in memory or spilled by the dataset cache); mixed and dynamic cursors
// hold a window of keys that is refilled as the application scrolls.
//
// One per CursorState, created with it. Ownership: the keyset owns its
// status array, its key row buffer, its key-column list and its cache's
// files. Used under the statement's call lock.
#pragma once

#include <cstdint>

#include "scrs/dsc.h"

struct DynArray;   // util/dynarr.h
struct RowBuffer;  // util/rowbuf.h

struct Keyset {
  int16_t *statuses;     // ODBC row status per key row (whole keyset, or per window position)
  RowBuffer *keyRows;    // one column per key column: every key, or the loaded window
  int32_t windowStart;   // key row number of keyRows' row 0; -1 after a fill that spilled
  uint8_t tableCount;    // tables the key columns come from
  DynArray *keyColumns;  // TblColDesc of each key column, in key order
  DatasetCache cache;    // the keys of the whole result
};

// Empties the key rows, frees the statuses, closes the cache (its files
// vanish) and sets the window start to 0. Null is ignored.
void KS_Reset(Keyset *keyset);
// KS_Reset, then frees the key-column list.
void KS_Clear(Keyset *keyset);
