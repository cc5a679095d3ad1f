// Exported fetch calls: each is one call of the frame with its descriptor.
// They carry no text, so both builds export the same four.
#include "odbc/entry/call_entries.h"
#include "odbc/core/zora_api.h"

ZORA_API SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) { return CallODBC(ce_Fetch, hstmt); }

ZORA_API SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT fOrient, SQLLEN fOffset) {
  return CallODBC(ce_FetchScroll, hstmt, fOrient, fOffset);
}

ZORA_API SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow,
                                            SQLULEN *pcrow, SQLUSMALLINT *rgfRowStatus) {
  return CallODBC(ce_ExtendedFetch, hstmt, fFetchType, irow, pcrow, rgfRowStatus);
}

ZORA_API SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                      SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN *pcbValue) {
  return CallODBC(ce_GetData, hstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
}
