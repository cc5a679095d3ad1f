// Whole-record descriptor calls built from the field operations: SQLCopyDesc
// copies a descriptor field by field (DescGetField on the source,
// DescSetField on the target), so every consistency rule and binding update
// of a field write also happens during a copy; SQLGetDescRec reads a fixed
// set of record fields and SQLSetDescRec writes one.
//
// SQLGetDescRec and SQLSetDescRec treat an explicit descriptor as the field
// operations do, as an application descriptor: SQLGetDescRec stops after the
// scale, and SQLSetDescRec writes the octet-length and indicator pointers.
#pragma once

#include <sql.h>

#include "odbc/core/objects.h"

// SQLCopyDesc: the call's object is the source; target is the target's
// handle. A target whose connection is not the source's is marked busy and
// locked for the copy (S1010 when another call runs on it).
SQLRETURN DoCopyDesc(OdbcDesc *source, SQLHDESC target);

// SQLGetDescRec[W]. Mode 'A': name narrow, bufferLength and *nameLength in
// bytes; 'W': UTF-16, both in characters. *length is 8 bytes.
SQLRETURN DoGetDescRec(OdbcDesc *desc, SQLSMALLINT recNumber, SQLPOINTER name, SQLSMALLINT bufferLength,
                       SQLSMALLINT *nameLength, SQLSMALLINT *type, SQLSMALLINT *subType, SQLLEN *length,
                       SQLSMALLINT *precision, SQLSMALLINT *scale, SQLSMALLINT *nullable, char mode);

// SQLSetDescRec: type, interval code (types 9 and 10), octet length,
// precision, scale, data pointer, then (application descriptors) the
// octet-length and indicator pointers, each a DescSetField; the first result
// other than SQL_SUCCESS ends the call. SQL_DESC_LENGTH is not written.
SQLRETURN DoSetDescRec(OdbcDesc *desc, SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType,
                       SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                       SQLLEN *stringLength, SQLLEN *indicator);
