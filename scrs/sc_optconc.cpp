// Compared values and row locks (see sc_fetch.h).
//
// Placeholder until the values and lock code lands: every entry answers
// ERR_NOT_CAPABLE (a given parameter row is freed).
#include "scrs/sc_fetch.h"

#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

int scs_p_GetOptConcColVals(CursorState *, RowBuffer *params, int32_t, int32_t, int32_t, int32_t) {
  if (params != nullptr) {
    RB_Destroy(params);
    heap_Free(params);
  }
  return ERR_NOT_CAPABLE;
}
int scs_p_BuildValuesQuery(CursorState *, const char *, SqlAnalysis *) { return ERR_NOT_CAPABLE; }
int scs_p_RefreshOptConcValues(CursorState *, const int32_t *, int32_t) { return ERR_NOT_CAPABLE; }
int scs_p_LockRows(CursorState *, int32_t, int32_t) { return ERR_NOT_CAPABLE; }
