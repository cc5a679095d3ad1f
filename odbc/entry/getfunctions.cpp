// SQLGetFunctions: the fixed set of ODBC functions the driver implements,
// answered in the ODBC 2 array form (100 entries) or the ODBC 3 bitmap form
// (250 words, unixODBC's SQL_FUNC_EXISTS layout: id n is bit n % 16 of word
// n / 16). The answer does not depend on the connection or the back end.
#include <sqlext.h>

#include <cstring>
#include <iterator>

#include "odbc/entry/call_entries.h"
#include "odbc/handles/conn.h"
#include "odbc/entry/zora_api.h"

namespace {

// The supported ids. Not supported: SQLBrowseConnect (55), SQLDataSources
// (57), SQLSetScrollOptions (69), SQLDrivers (71) and SQLBindParam (1002).
constexpr uint16_t kSupported[] = {
    // ODBC 2: 1-24 (24 is also SQLBulkOperations), 40-54, 56, 58-68, 70, 72.
    SQL_API_SQLALLOCCONNECT, SQL_API_SQLALLOCENV, SQL_API_SQLALLOCSTMT, SQL_API_SQLBINDCOL,
    SQL_API_SQLCANCEL, SQL_API_SQLCOLATTRIBUTES, SQL_API_SQLCONNECT, SQL_API_SQLDESCRIBECOL,
    SQL_API_SQLDISCONNECT, SQL_API_SQLERROR, SQL_API_SQLEXECDIRECT, SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH, SQL_API_SQLFREECONNECT, SQL_API_SQLFREEENV, SQL_API_SQLFREESTMT,
    SQL_API_SQLGETCURSORNAME, SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLPREPARE, SQL_API_SQLROWCOUNT,
    SQL_API_SQLSETCURSORNAME, SQL_API_SQLSETPARAM, SQL_API_SQLTRANSACT, SQL_API_SQLBULKOPERATIONS,
    SQL_API_SQLCOLUMNS, SQL_API_SQLDRIVERCONNECT, SQL_API_SQLGETCONNECTOPTION, SQL_API_SQLGETDATA,
    SQL_API_SQLGETFUNCTIONS, SQL_API_SQLGETINFO, SQL_API_SQLGETSTMTOPTION, SQL_API_SQLGETTYPEINFO,
    SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA, SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETSTMTOPTION,
    SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLSTATISTICS, SQL_API_SQLTABLES, SQL_API_SQLCOLUMNPRIVILEGES,
    SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLFOREIGNKEYS, SQL_API_SQLMORERESULTS,
    SQL_API_SQLNATIVESQL, SQL_API_SQLNUMPARAMS, SQL_API_SQLPARAMOPTIONS, SQL_API_SQLPRIMARYKEYS,
    SQL_API_SQLPROCEDURECOLUMNS, SQL_API_SQLPROCEDURES, SQL_API_SQLSETPOS, SQL_API_SQLTABLEPRIVILEGES,
    SQL_API_SQLBINDPARAMETER,
    // ODBC 3.
    SQL_API_SQLALLOCHANDLE, SQL_API_SQLCLOSECURSOR, SQL_API_SQLCOPYDESC, SQL_API_SQLENDTRAN,
    SQL_API_SQLFREEHANDLE, SQL_API_SQLGETCONNECTATTR, SQL_API_SQLGETDESCFIELD, SQL_API_SQLGETDESCREC,
    SQL_API_SQLGETDIAGFIELD, SQL_API_SQLGETDIAGREC, SQL_API_SQLGETENVATTR, SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLSETDESCFIELD, SQL_API_SQLSETDESCREC, SQL_API_SQLSETENVATTR,
    SQL_API_SQLSETSTMTATTR, SQL_API_SQLFETCHSCROLL,
};
static_assert(std::size(kSupported) == 53 + 18, "53 ODBC 2 ids and 18 ODBC 3 ids");

constexpr uint32_t kBitmapIds = kFunctionBitmapWords * 16;  // ids 0-3999

struct Answers {
  SQLUSMALLINT array[kFunctionArrayEntries];
  SQLUSMALLINT bitmap[kFunctionBitmapWords];
};

void Build(Answers *answers) {
  std::memset(answers, 0, sizeof *answers);
  for (const uint16_t id : kSupported) {
    if (id < kFunctionArrayEntries) answers->array[id] = SQL_TRUE;
    answers->bitmap[id >> 4] = static_cast<SQLUSMALLINT>(answers->bitmap[id >> 4] | 1u << (id & 0xF));
  }
}

}  // namespace

bool FunctionSupported(uint32_t id) {
  for (const uint16_t supported : kSupported) {
    if (supported == id) return true;
  }
  return false;
}

SQLRETURN DoGetFunctions(OdbcConn * /*conn*/, SQLUSMALLINT function, SQLUSMALLINT *exists) {
  Answers answers;
  Build(&answers);
  if (exists == nullptr) return SQL_SUCCESS;
  if (function == SQL_API_ALL_FUNCTIONS) {
    std::memcpy(exists, answers.array, sizeof answers.array);
  } else if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memcpy(exists, answers.bitmap, sizeof answers.bitmap);
  } else if (function < kFunctionArrayEntries) {
    *exists = answers.array[function];
  } else if (function < kBitmapIds) {
    *exists = (answers.bitmap[function >> 4] >> (function & 0xF) & 1u) != 0 ? SQL_TRUE : SQL_FALSE;
  } else {
    *exists = SQL_FALSE;
  }
  return SQL_SUCCESS;
}

ZORA_API SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction, SQLUSMALLINT *pfExists) {
  return CallODBC(ce_GetFunctions, hdbc, fFunction, pfExists);
}
