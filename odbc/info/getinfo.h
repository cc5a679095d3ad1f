// SQLGetInfo and SQLGetInfoW: information items about the driver and the
// data source.
//
// A handful of items are the driver's own; the SQL_CONVERT_* items are
// computed from the connection's operator table unless the agent declares
// that it answers them; every other known item is asked of the agent once
// per connection and kept in the connection's information caches
// (SQL_DATABASE_NAME excepted). The caches live until disconnect
// (ConnResetInfoCache) and are shared by the narrow and the wide call: the
// text cache holds the agent's UTF-8 and converts it per call.
//
// Everything here runs inside a call on the connection (the frame holds its
// call lock).
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/core/objects.h"

// How an item's value travels to the application.
enum InfoKind : int32_t {
  INFO_NONE = 0,    // not an item of this driver
  INFO_SMALL = 1,   // SQLUSMALLINT
  INFO_INTEGER = 2, // SQLUINTEGER
  INFO_HANDLE = 3,  // SQLULEN (the handle items): asked as 32 bits, written as 64
  INFO_TEXT = 4,    // text
};

// The kind of an item the agent answers; INFO_NONE for the driver's own
// items, the conversion items and unknown numbers.
[[nodiscard]] InfoKind InfoAgentKind(uint32_t infoType);

// The handler of both rows: mode 'A' (narrow text) or 'W' (UTF-16 text).
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (text cut, 01004) or SQL_ERROR with the
// error number on the connection (and the agent's messages queued there).
SQLRETURN DoGetInfo(OdbcConn *conn, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT *outLength, char mode);

// --- Output (value written when the destination is given, length when the
// length pointer is given) --------------------------------------------------

SQLRETURN InfoOutSmallInt(OdbcConn *conn, uint16_t number, SQLPOINTER value, SQLSMALLINT bufferLength,
                          SQLSMALLINT *outLength);
SQLRETURN InfoOutInteger(OdbcConn *conn, uint32_t number, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT *outLength);
// The handle items: 8 bytes, length 8.
SQLRETURN InfoOutHandle(OdbcConn *conn, uint64_t number, SQLPOINTER value, SQLSMALLINT bufferLength,
                        SQLSMALLINT *outLength);
// Narrow text: the full length in bytes always; cut at a whole UTF-8
// character with a NUL when it does not fit (01004).
SQLRETURN InfoOutString(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                        SQLSMALLINT *outLength);
// Narrow-form text (the build's code page, UTF-8 here) widened; the length in
// bytes (UTF-16 units x 2); cut with room for the 2-byte terminator (01004).
SQLRETURN InfoOutWStringAcp(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                            SQLSMALLINT *outLength);
// The agent's UTF-8 text decoded; otherwise as InfoOutWStringAcp.
SQLRETURN InfoOutWString(OdbcConn *conn, const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT *outLength);

// True when the connection's operator table is loaded and the first row of
// the SQL type (matched through its default C type for the environment's
// ODBC version; the ODBC 3 date, time and timestamp codes find the rows of
// their ODBC 2 twins) shares a bit with mask.
[[nodiscard]] bool ConnTypeHasFlag(const OdbcConn *conn, int32_t sqlType, uint32_t mask);
