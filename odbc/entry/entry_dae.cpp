// Exported data-at-execution, SetPos and bulk calls: each is one call of the
// frame with its descriptor. They carry no text, so both builds export them.
#include "odbc/entry/call_entries.h"
#include "odbc/core/zora_api.h"

ZORA_API SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER *prgbValue) {
  return CallODBC(ce_ParamData, hstmt, prgbValue);
}
ZORA_API SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
  return CallODBC(ce_PutData, hstmt, rgbValue, cbValue);
}
ZORA_API SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
  return CallODBC(ce_SetPos, hstmt, irow, fOption, fLock);
}
ZORA_API SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT hstmt, SQLSMALLINT Operation) {
  return CallODBC(ce_BulkOperations, hstmt, Operation);
}
