// Positioned operations by generated SQL (see sc_setpos.h).
//
// Placeholder until the positioned operations land: every entry frees what
// it owns and answers ERR_NOT_CAPABLE.
#include "scrs/sc_setpos.h"

#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {
int Refuse(RowBuffer *values, uint16_t *columns) {
  if (values != nullptr) {
    RB_Destroy(values);
    heap_Free(values);
  }
  heap_Free(columns);
  return ERR_NOT_CAPABLE;
}
}  // namespace

int scs_p_SetPosOperation(CursorState *, int32_t, uint16_t, uint16_t **, int32_t *, RowBuffer *values,
                          uint16_t *columns) {
  return Refuse(values, columns);
}
int scs_p_SetPosDelete(CursorState *, int32_t, uint16_t **, int32_t *) { return ERR_NOT_CAPABLE; }
int scs_p_SetPosUpdate(CursorState *, int32_t, uint16_t **, int32_t *, RowBuffer *values, uint16_t *columns) {
  return Refuse(values, columns);
}
int scs_p_SetPosInsert(CursorState *, int32_t, uint16_t **, int32_t *, RowBuffer *values, uint16_t *columns) {
  return Refuse(values, columns);
}
int scs_p_ResultColDescGet(CursorState *, int32_t, ColDesc **) { return ERR_NOT_CAPABLE; }
