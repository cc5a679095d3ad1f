// Exported descriptor and result description calls. Each is one call of the
// frame with its descriptor.
#include "odbc/core/zora_api.h"
#include "odbc/entry/call_entries.h"

// --- Result and parameter descriptions (odbc/desc/describe.cpp) --------------------------

ZORA_API SQLRETURN SQL_API SQLColAttribute(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                           SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax,
                                           SQLSMALLINT *pcbDesc, SQLLEN *pfDesc) {
  // In ODBC a text attribute is returned through rgbDesc and pcbDesc, and a numeric one through
  // pfDesc. Both sets of outputs are passed on, since fDescType is not examined here.
  return CallODBC(ce_ColAttribute, hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc, 'A');
}

ZORA_API SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT icol,
                                            SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                                            SQLSMALLINT cbDescMax, SQLSMALLINT *pcbDesc,
                                            SQLLEN *pfDesc) {
  // No text comes in, so there is no conversion that could fail first, and the result is whatever
  // CallODBC returns.
  return CallODBC(ce_ColAttributeW, hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc, 'W');
}

// The ODBC 2 forms are in both libraries but exported by neither: the Driver
// Manager maps them onto SQLColAttribute.
SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT *pcbDesc,
                                   SQLLEN *pfDesc) {
  // This has its own descriptor because the ODBC 2 codes differ from the ODBC 3 ones: the column
  // length is 3 as SQL_COLUMN_LENGTH but 1003 as SQL_DESC_LENGTH. Sending one form through the
  // other's descriptor would mix the two sets.
  return CallODBC(ce_ColAttributes, hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc, 'A');
}

SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                    SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT *pcbDesc,
                                    SQLLEN *pfDesc) {
  // The wide ODBC 2 form likewise keeps its own descriptor, and fDescType is passed on without
  // being mapped to an ODBC 3 code.
  return CallODBC(ce_ColAttributesW, hstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc,
                  'W');
}

ZORA_API SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLCHAR *szColName,
                                          SQLSMALLINT cbColNameMax, SQLSMALLINT *pcbColName,
                                          SQLSMALLINT *pfSqlType, SQLULEN *pcbColDef,
                                          SQLSMALLINT *pibScale, SQLSMALLINT *pfNullable) {
  // pcbColDef points to a SQLULEN, which is 8 bytes on a 64-bit build, while the type, scale and
  // nullable outputs are 16-bit. Keep these pointer types exact, or a write could run past the
  // caller's variable.
  return CallODBC(ce_DescribeCol, hstmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType,
                  pcbColDef, pibScale, pfNullable, 'A');
}

ZORA_API SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR *szColName,
                                           SQLSMALLINT cbColNameMax, SQLSMALLINT *pcbColName,
                                           SQLSMALLINT *pfSqlType, SQLULEN *pcbColDef,
                                           SQLSMALLINT *pibScale, SQLSMALLINT *pfNullable) {
  // ODBC counts cbColNameMax in characters but SQLColAttributeW's cbDescMax in bytes. With a
  // 2-byte SQLWCHAR, a buffer of 32 characters is given as 32 here and as 64 there. Neither call
  // scales the number.
  return CallODBC(ce_DescribeColW, hstmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType,
                  pcbColDef, pibScale, pfNullable, 'W');
}

ZORA_API SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT *pfSqlType,
                                            SQLULEN *pcbParamDef, SQLSMALLINT *pibScale,
                                            SQLSMALLINT *pfNullable) {
  // All results are numbers, so there is no 'A' or 'W' argument and no wide twin.
  return CallODBC(ce_DescribeParam, hstmt, ipar, pfSqlType, pcbParamDef, pibScale, pfNullable);
}

// --- Descriptor fields and records (odbc/desc/desc_copy.cpp) -----------------------------

ZORA_API SQLRETURN SQL_API SQLGetDescField(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                           SQLINTEGER bufferLength, SQLINTEGER *stringLength) {
  // The handle is a descriptor's, not a statement's. The type behind value depends on field, and
  // the lengths are 32-bit here but 16-bit in SQLGetDescRec.
  return CallODBC(ce_GetDescField, hdesc, rec, field, value, bufferLength, stringLength, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                            SQLINTEGER bufferLength, SQLINTEGER *stringLength) {
  return CallODBC(ce_GetDescFieldW, hdesc, rec, field, value, bufferLength, stringLength, 'W');
}

ZORA_API SQLRETURN SQL_API SQLSetDescField(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                           SQLINTEGER bufferLength) {
  // For integer fields value holds the number itself, for others an address. It must therefore go
  // on untouched until field has been examined.
  return CallODBC(ce_SetDescField, hdesc, rec, field, value, bufferLength, 'A');
}

ZORA_API SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value,
                                            SQLINTEGER bufferLength) {
  // A text in value is still wide when it is passed on. Unlike SQLSetCursorNameW, this call cannot
  // convert first, as value need not be a text.
  return CallODBC(ce_SetDescFieldW, hdesc, rec, field, value, bufferLength, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetDescRec(SQLHDESC hdesc, SQLSMALLINT rec, SQLCHAR *name, SQLSMALLINT bufferLength,
                                         SQLSMALLINT *nameLength, SQLSMALLINT *type, SQLSMALLINT *subType,
                                         SQLLEN *length, SQLSMALLINT *precision, SQLSMALLINT *scale,
                                         SQLSMALLINT *nullable) {
  // The name is the one text among the outputs, and it alone makes separate 'A' and 'W' forms
  // necessary. length is a SQLLEN, wider than its 16-bit neighbours on a 64-bit build.
  return CallODBC(ce_GetDescRec, hdesc, rec, name, bufferLength, nameLength, type, subType, length, precision,
                  scale, nullable, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT rec, SQLWCHAR *name, SQLSMALLINT bufferLength,
                                          SQLSMALLINT *nameLength, SQLSMALLINT *type, SQLSMALLINT *subType,
                                          SQLLEN *length, SQLSMALLINT *precision, SQLSMALLINT *scale,
                                          SQLSMALLINT *nullable) {
  // bufferLength counts characters of name, as in SQLDescribeColW, and is not turned into bytes
  // here.
  return CallODBC(ce_GetDescRecW, hdesc, rec, name, bufferLength, nameLength, type, subType, length, precision,
                  scale, nullable, 'W');
}

ZORA_API SQLRETURN SQL_API SQLSetDescRec(SQLHDESC hdesc, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType,
                                         SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                                         SQLLEN *stringLength, SQLLEN *indicator) {
  // The record is set without a name, so one form serves both builds. In ODBC data, stringLength
  // and indicator are deferred: the caller must keep them valid until the later execute or fetch
  // that uses them.
  return CallODBC(ce_SetDescRec, hdesc, rec, type, subType, length, precision, scale, data, stringLength,
                  indicator);
}

ZORA_API SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target) {
  // source takes the handle position of the frame call and target follows as an ordinary argument.
  // Both have the same type, so the compiler would not notice a swap that reversed the copy.
  return CallODBC(ce_CopyDesc, source, target);
}
