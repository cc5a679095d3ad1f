// The failover check while the diagnostics unit is not built: the result
// goes back unchanged and no callback is called.
#include "odbc/call_frame.h"

SQLRETURN DrvFailoverCheck(OdbcConn * /*conn*/, int32_t /*kind*/, SQLRETURN result) {
  return result;
}
