// Keyset-driven and mixed cursor fetch (see sc_fetch.h).
//
// Placeholder until the keyset engine lands: every entry answers
// ERR_NOT_CAPABLE.
#include "scrs/sc_fetch.h"

#include "util/errnums.h"

int scs_p_FetchKeyset(CursorState *, RowsetStatusTable *, int32_t) { return ERR_NOT_CAPABLE; }
int scs_p_ScrollMixed(CursorState *, int32_t, uint16_t, RowsetStatusTable *) { return ERR_NOT_CAPABLE; }
int scs_p_MarkDeletedRows(CursorState *, RowBuffer *, RowBuffer *, int32_t, int32_t, int16_t *) {
  return ERR_NOT_CAPABLE;
}
