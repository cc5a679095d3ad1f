// Row status accessors while the rowset table is not built. Nothing creates
// a rowset yet, so there is never one to free or read.
#include "scrs/cursor_state.h"

void RS_Free(RowsetStatusTable **rowset) {
  if (rowset != nullptr) *rowset = nullptr;
}

int16_t RS_GetRowStatus(RowsetStatusTable * /*rowset*/, int32_t /*row*/) { return 5; }
