// Operations the description code needs from units not built yet, with
// stand-ins until then (binding_pending_stubs.cpp). The unit that lands
// defines its function in its own file and deletes it here and in the stubs.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/fetch.h"  // RowsPerBlock
#include "util/coldesc.h"

struct OdbcConn;


// Column `column` (1 type name, 4 literal prefix, 5 literal suffix) of the
// type information of an SQL type, copied as narrow text (stand-in:
// SQL_NO_DATA, no value).
[[nodiscard]] SQLRETURN ConnGetTypeInfoColumn(OdbcConn *conn, uint16_t column, int16_t sqlType,
                                              char *buffer, int64_t bufferLength,
                                              int64_t *outLength);
