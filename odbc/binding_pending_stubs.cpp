// Stand-ins for the operations of units not built yet (see binding_pending.h).
#include "odbc/binding_pending.h"

SQLRETURN ConnGetTypeInfoColumn(OdbcConn * /*conn*/, uint16_t /*column*/, int16_t /*sqlType*/,
                                char * /*buffer*/, int64_t /*bufferLength*/, int64_t * /*outLength*/) {
  return SQL_NO_DATA;
}
