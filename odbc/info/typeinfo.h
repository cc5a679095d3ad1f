// Type information of the connection for fields the driver does not keep
// itself: the type name and literal affixes of an SQL type, read through an
// auxiliary statement.
#pragma once

#include <sql.h>

#include <cstdint>

struct OdbcConn;

// Column `column` (1 type name, 4 literal prefix, 5 literal suffix) of the
// first type-information row of sqlType, copied as SQL_C_CHAR text with
// SQLGetData's truncation (SQL_SUCCESS_WITH_INFO, 01004). SQL_NO_DATA when
// the source lists no such type; a wide character type (-8, -9, -10) that the
// source does not list answers for its narrow twin (1, 12, -1). SQL_ERROR
// with ERR_NOT_CONNECTED (08003) on the connection when it is not connected,
// or when the auxiliary statement or the agent fails (the agent's error dies
// with the statement). The statement is never registered in the statement
// table; it runs inside the caller's call lock and is closed and freed on
// every path.
[[nodiscard]] SQLRETURN ConnGetTypeInfoColumn(OdbcConn *conn, uint16_t column, int16_t sqlType,
                                              char *buffer, int64_t bufferLength,
                                              int64_t *outLength);
