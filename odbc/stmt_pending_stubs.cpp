// Stand-ins for the statement operations of units not built yet (see
// stmt_pending.h).
#include "odbc/stmt_pending.h"

#include "odbc/desc.h"
#include "odbc/objects.h"
#include "util/rowbuf.h"
