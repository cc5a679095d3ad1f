// Reading descriptor fields: DescGetField, the core of SQLGetDescField[W],
// and its value writers.
//
// An implicit IRD is a view of its statement: its records are the cached
// result descriptions and the column attribute table. So far DescGetField
// serves the IRD record fields that SQLColAttribute reads through it (type
// name, base column and table name, literal prefix and suffix, local type
// name, radix, type, length, precision, scale, unnamed, octet length),
// record 0 (the bookmark record) included; every other descriptor kind and
// field answers IM001 until the rest of the descriptor reading is built.
//
// Nothing is changed by a read except the descriptor's pending error number.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/objects.h"

inline constexpr int32_t kErrDescGetUnsupported = 1;  // IM001: field not handled
inline constexpr int32_t kErrDescGetTruncated = 19;   // 01004

// Text writers. Both write the full length of the text (bytes narrow,
// 2 x UTF-16 units wide) to *outLength when given, and nothing to a NULL
// buffer. A text that does not fit with its terminator is cut at a whole
// character and terminated inside the buffer (a buffer length of 0 receives
// nothing). A NULL text is "". True when the text was cut.
bool DescOutString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength);
bool DescOutWString(const char *text, void *buffer, int64_t bufferLength, int64_t *outLength);

// One field of record recNumber of a descriptor into value. mode 'A' writes
// narrow text, 'W' UTF-16; bufferLength is in bytes, *outLength (when given)
// receives the written length. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (text cut,
// 19 on the descriptor), SQL_NO_DATA (record above the count), or SQL_ERROR
// with the error number on the descriptor.
[[nodiscard]] SQLRETURN DescGetField(OdbcDesc *desc, int16_t recNumber, int16_t field, void *value,
                                     int64_t bufferLength, int64_t *outLength, char mode);
