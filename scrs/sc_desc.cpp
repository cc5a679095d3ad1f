// Column descriptions of statements whose select list the cursor layer
// rewrote. Not built yet: no statement is rewritten so far, and the call
// logs and refuses.
#include "scrs/cursor_state.h"
#include "util/errnums.h"
#include "util/log.h"

namespace {
constexpr char kSource[] = "scrs/sc_s";
}  // namespace

int SCS_ColAttrGet(CursorState *, int32_t, ColDesc *, int32_t, int32_t, int32_t, ColAttrValue *) {
  log_Write(LOG_ERROR, kSource, __LINE__, "cursor column attributes not built");
  return ERR_NOT_SUPPORTED;
}
