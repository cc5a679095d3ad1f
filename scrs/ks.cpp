// The keyset of a cursor (see keyset.h): emptying it between statements.
#include "scrs/keyset.h"

#include "util/dynarr.h"
#include "util/heap.h"
#include "util/rowbuf.h"

void KS_Reset(Keyset *keyset) {
  if (keyset == nullptr) return;
  if (keyset->keyRows != nullptr) RB_Destroy(keyset->keyRows);
  heap_Free(keyset->statuses);
  keyset->statuses = nullptr;
  keyset->statusCount = 0;
  DSC_Close(&keyset->cache);
  keyset->windowStart = 0;
}

void KS_Clear(Keyset *keyset) {
  if (keyset == nullptr) return;
  KS_Reset(keyset);
  arr_Free(&keyset->keyColumns, nullptr);
}
