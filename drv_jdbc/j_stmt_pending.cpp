// Stand-ins for the routines of j_stmt_pending.h.
#include "drv_jdbc/j_stmt_pending.h"

#include "util/errnums.h"
#include "util/log.h"

namespace {
// Refuses a column-attribute request: it logs an error and returns ERR_NOT_SUPPORTED, leaving the
// caller's desc and table untouched.
constexpr char kSource[] = "drv_jdbc/j-exec";
}  // namespace

int SCS_ColAttrGet(CursorState *, int32_t, ColDesc *, int32_t, int32_t, int32_t, ColAttrValue *) {
  log_Write(LOG_ERROR, kSource, __LINE__, "cursor column attributes not built");
  return ERR_NOT_SUPPORTED;
}
