// Dynamic and static cursor fetch (see sc_fetch.h).
//
// Placeholder until the dynamic and static engines land: every entry answers
// ERR_NOT_CAPABLE.
#include "scrs/sc_fetch.h"

#include "util/errnums.h"

int scs_p_ScrollDynamic(CursorState *, int32_t, uint16_t, RowsetStatusTable *) { return ERR_NOT_CAPABLE; }
int scs_p_FetchDynamic(CursorState *, uint16_t, int32_t, RowsetStatusTable *) { return ERR_NOT_CAPABLE; }
int scs_p_FetchStatic(CursorState *, RowsetStatusTable *, int32_t) { return ERR_NOT_CAPABLE; }
