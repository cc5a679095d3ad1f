// The call descriptors (see call_list.h). Each is built at compile time, which
// checks its trace format against its argument types.
#include "odbc/entry/call_entries.h"

// Handlers of the rows, one header per unit.
#include "odbc/desc/bind.h"  // SQLBindCol, SQLBindParameter, SQLSetParam
#include "odbc/handles/conn.h"  // environments, connections, transactions, SQLGetFunctions
#include "odbc/connect/connect.h"  // SQLConnect, SQLDriverConnect
#include "odbc/handles/cursorname.h"  // SQLGetCursorName, SQLSetCursorName, SQLRowCount
#include "odbc/desc/describe.h"  // SQLColAttribute[s], SQLDescribeCol, SQLDescribeParam
#include "odbc/desc/desc_copy.h"  // SQLCopyDesc, SQLGetDescRec, SQLSetDescRec
#include "odbc/desc/desc_get.h"  // SQLGetDescField
#include "odbc/desc/desc_set.h"  // SQLSetDescField
#include "odbc/handles/connattr.h"  // connection options and attributes
#include "odbc/handles/stmtattr.h"  // statement options and attributes
#include "odbc/info/getinfo.h"  // SQLGetInfo
#include "odbc/handles/diag.h"  // SQLError, SQLGetDiagRec, SQLGetDiagField
#include "odbc/exec/fetch.h"  // SQLFetch, SQLFetchScroll, SQLExtendedFetch, SQLGetData
#include "odbc/handles/stmt.h"  // SQLCloseCursor
#include "odbc/exec/prepare.h"  // SQLPrepare, SQLExecDirect, SQLMoreResults, SQLNumResultCols, SQLNumParams, SQLParamOptions, SQLNativeSql
#include "odbc/exec/execute.h"  // SQLExecute
#include "odbc/exec/dae.h"  // SQLParamData, SQLPutData
#include "odbc/exec/setpos.h"  // SQLSetPos, SQLBulkOperations
#include "odbc/info/catalog.h"  // the catalog functions, SQLGetTypeInfo

#define ODBC_CALL_DEFINE(id, name, kind, clear, async, format, handler, args) \
  constexpr ODBC_CALL_TYPE(kind, args) ce_##id =                                \
      MakeCallEntry<kind ODBC_CALL_TAIL args>(name, clear, async, format, handler);
ODBC_CALL_LIST(ODBC_CALL_DEFINE)
#undef ODBC_CALL_DEFINE

static_assert(kOdbcCallCount == 127, "the driver knows 127 call descriptors");

const CallEntryInfo *const kOdbcCallInfos[] = {
#define ODBC_CALL_INFO(id, name, kind, clear, async, format, handler, args) &ce_##id.info,
    ODBC_CALL_LIST(ODBC_CALL_INFO)
#undef ODBC_CALL_INFO
};
