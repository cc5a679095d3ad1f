// Reading descriptor fields: DescGetField, the core of SQLGetDescField[W],
// and its value writers.
//
// An implicit descriptor is largely a view of its statement: the ARD of the
// bound columns, the APD of the parameter bindings, the IRD of the cached
// result descriptions and the column attribute table, the IPD of the
// parameter descriptions. A value comes from the statement first and falls
// back to the descriptor record. An explicit descriptor is read from its own
// header and records.
//
// Widths: 16-bit and 32-bit fields as ODBC declares them; SQL_DESC_ARRAY_SIZE,
// SQL_DESC_DISPLAY_SIZE, SQL_DESC_LENGTH and SQL_DESC_OCTET_LENGTH (SQLLEN
// and SQLULEN in ODBC) are written as 8 bytes; pointers need a buffer length
// of at least 8 read as unsigned (SQL_IS_POINTER passes).
//
// Nothing is changed by a read except the descriptor's pending error number.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"

// Text writers. Both write the full length of the text (bytes narrow,
// 2 x UTF-16 units wide) to *outLength when given, and nothing to a NULL
// buffer. A text that does not fit with its terminator is cut at a whole
// character and terminated inside the buffer (a buffer length of 0 receives
// nothing). A NULL text is "". True when the text was cut.
bool DescOutString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength);
bool DescOutWString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength);

// One field of record recNumber of a descriptor into value (header fields
// ignore recNumber). mode 'A' writes
// narrow text, 'W' UTF-16; bufferLength is in bytes, *outLength (when given)
// receives the written length. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (text cut,
// 19 on the descriptor), SQL_NO_DATA (record above the count), or SQL_ERROR
// with the error number on the descriptor.
[[nodiscard]] SQLRETURN DescGetField(OdbcDesc *desc, int16_t recNumber, int16_t field, void *value,
                                     int64_t bufferLength, int64_t *outLength, char mode);

// SQLGetDescField[W]: DescGetField, then the length narrowed to 32 bits into
// stringLength when given.
SQLRETURN DoGetDescField(OdbcDesc *desc, SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                         SQLINTEGER bufferLength, SQLINTEGER *stringLength, char mode);
