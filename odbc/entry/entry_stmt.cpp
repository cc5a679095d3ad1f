// Exported statement calls: prepare and execute, bindings, statement options
// and attributes, cursor names, closing and cancelling, and the diagnostic
// calls. Each is one call of the frame with its descriptor, except
// SQLCancel; the wide calls that take a text convert it to UTF-8 first.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "odbc/entry/call_entries.h"
#include "odbc/handles/stmt.h"
#include "odbc/core/wide_arg.h"
#include "odbc/core/zora_api.h"

namespace {

// SQLGetDiagRec and SQLGetDiagField choose their descriptor by handle type;
// any other type names no handle.
template <typename Env, typename Dbc, typename Stmt, typename Desc, typename... A>
SQLRETURN ByHandleType(SQLSMALLINT type, SQLHANDLE handle, const Env &env, const Dbc &dbc,
                       const Stmt &stmt, const Desc &desc, A... args) {
  // The four descriptors are separate template parameters because their types may differ, so the
  // choice has to be made by branches and not by a common variable. Every branch is compiled with
  // the same args, which means that all four descriptors must accept the same argument list after
  // the handle.
  switch (type) {
    case SQL_HANDLE_ENV:
      return CallODBC(env, handle, args...);
    case SQL_HANDLE_DBC:
      return CallODBC(dbc, handle, args...);
    case SQL_HANDLE_STMT:
      return CallODBC(stmt, handle, args...);
    case SQL_HANDLE_DESC:
      return CallODBC(desc, handle, args...);
    default:
      // The output buffers in args are left untouched here.
      return SQL_INVALID_HANDLE;
  }
}

// SQLError reads the statement's records when a statement handle is given,
// else the connection's, else the environment's.
template <typename Env, typename Dbc, typename Stmt, typename... A>
SQLRETURN ByGivenHandle(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, const Env &env, const Dbc &dbc,
                        const Stmt &stmt, A... args) {
  // The most specific handle wins: with all three given, only the statement is read. The test is
  // for null alone, not a table lookup as in SQLTransact, so a statement handle that names nothing
  // does not fall back to the connection.
  if (hstmt != SQL_NULL_HSTMT) return CallODBC(stmt, hstmt, args...);
  if (hdbc != SQL_NULL_HDBC) return CallODBC(dbc, hdbc, args...);
  if (henv != SQL_NULL_HENV) return CallODBC(env, henv, args...);
  // Reached when all three handles are null, which leaves no object whose records could be read.
  return SQL_INVALID_HANDLE;
}

}  // namespace

// This has a descriptor of its own, apart from SQLFreeStmt with SQL_CLOSE, because ODBC treats
// them differently when no cursor is open: this call reports an error and the other does not.
ZORA_API SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) { return CallODBC(ce_CloseCursor, hstmt); }

// Outside the frame: SQLCancel runs beside a call in progress on the statement.
ZORA_API SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
  // StmtCancel takes the 32-bit handle number, not a pointer. The cast through uintptr_t is needed
  // for the same reason as in the connection calls, and a null handle arrives as 0 because nothing
  // is tested here.
  return StmtCancel(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hstmt)));
}

ZORA_API SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR *szSqlState,
                                    SQLINTEGER *pfNativeError, SQLCHAR *szErrorMsg,
                                    SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg) {
  // The descriptors are matched by position as environment, connection, statement, the order of
  // the handles before them. There is no record number to pass: in ODBC, repeated SQLError calls
  // step through the records.
  return ByGivenHandle(henv, hdbc, hstmt, ce_ErrorEnv, ce_ErrorDbc, ce_ErrorStmt, szSqlState,
                       pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg, 'A');
}

ZORA_API SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                     SQLWCHAR *szSqlState, SQLINTEGER *pfNativeError,
                                     SQLWCHAR *szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                     SQLSMALLINT *pcbErrorMsg) {
  // szSqlState has no size argument, so the caller must supply room for five characters and the
  // terminator. In this form that is six SQLWCHAR, or 12 bytes when SQLWCHAR has 2.
  return ByGivenHandle(henv, hdbc, hstmt, ce_ErrorWEnv, ce_ErrorWDbc, ce_ErrorWStmt, szSqlState,
                       pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                         SQLSMALLINT iRecord, SQLCHAR *szSqlState,
                                         SQLINTEGER *pfNativeError, SQLCHAR *szErrorMsg,
                                         SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg) {
  // iRecord lets the caller name the record, which SQLError cannot do. ODBC numbers records from
  // 1, and the number is passed on unchecked. The four descriptors must stay in the order
  // environment, connection, statement, descriptor.
  return ByHandleType(fHandleType, handle, ce_GetDiagRecEnv, ce_GetDiagRecDbc, ce_GetDiagRecStmt,
                      ce_GetDiagRecDesc, iRecord, szSqlState, pfNativeError, szErrorMsg,
                      cbErrorMsgMax, pcbErrorMsg, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                          SQLSMALLINT iRecord, SQLWCHAR *szSqlState,
                                          SQLINTEGER *pfNativeError, SQLWCHAR *szErrorMsg,
                                          SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg) {
  // All four descriptors must be the wide ones, to agree with the SQLWCHAR buffers and the 'W' at
  // the end.
  return ByHandleType(fHandleType, handle, ce_GetDiagRecWEnv, ce_GetDiagRecWDbc,
                      ce_GetDiagRecWStmt, ce_GetDiagRecWDesc, iRecord, szSqlState, pfNativeError,
                      szErrorMsg, cbErrorMsgMax, pcbErrorMsg, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                           SQLSMALLINT iRecord, SQLSMALLINT fDiagField,
                                           SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                           SQLSMALLINT *pcbDiagInfo) {
  // fDiagField decides whether rgbDiagInfo receives a text or a number, hence the untyped pointer.
  // ODBC ignores iRecord for header fields, but it is passed on in every case.
  return ByHandleType(fHandleType, handle, ce_GetDiagFieldEnv, ce_GetDiagFieldDbc,
                      ce_GetDiagFieldStmt, ce_GetDiagFieldDesc, iRecord, fDiagField, rgbDiagInfo,
                      cbDiagInfoMax, pcbDiagInfo, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                            SQLSMALLINT iRecord, SQLSMALLINT fDiagField,
                                            SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                            SQLSMALLINT *pcbDiagInfo) {
  // ODBC counts cbDiagInfoMax in bytes, whereas cbErrorMsgMax in SQLGetDiagRecW counts characters.
  // Keep the two apart when changing either call.
  return ByHandleType(fHandleType, handle, ce_GetDiagFieldWEnv, ce_GetDiagFieldWDbc,
                      ce_GetDiagFieldWStmt, ce_GetDiagFieldWDesc, iRecord, fDiagField, rgbDiagInfo,
                      cbDiagInfoMax, pcbDiagInfo, 'W');
}

// --- Prepare, ExecDirect, results and parameters (odbc/exec/prepare.cpp) -----------------

ZORA_API SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR *szSqlStr, SQLINTEGER cbSqlStr) {
  // The narrow text goes on as given, with its length untouched, so SQL_NTS (-3) for a
  // null-terminated text is not resolved here.
  return CallODBC(ce_Prepare, hstmt, szSqlStr, cbSqlStr, 'A');
}

ZORA_API SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStr) {
  // The converted statement text must outlive CallODBC, so it is held in a local of the whole
  // function. The count is a 32-bit SQLINTEGER, where the connect calls have 16-bit ones.
  const WideArg text(szSqlStr, cbSqlStr);
  // A failed conversion returns before the frame is entered, so this call prepares nothing.
  if (text.failed()) return SQL_ERROR;
  return CallODBC(ce_PrepareW, hstmt, text.text(), text.length(), 'W');
}

ZORA_API SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR *szSqlStr, SQLINTEGER cbSqlStr) {
  // This is a single call of the frame with its own descriptor, not SQLPrepare followed by
  // SQLExecute. A change to either of those entries does not affect it.
  return CallODBC(ce_ExecDirect, hstmt, szSqlStr, cbSqlStr, 'A');
}

ZORA_API SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStr) {
  const WideArg text(szSqlStr, cbSqlStr);
  // The check must come before CallODBC, otherwise a statement could be run from a text that was
  // not converted.
  if (text.failed()) return SQL_ERROR;
  return CallODBC(ce_ExecDirectW, hstmt, text.text(), text.length(), 'W');
}

// In ODBC this moves on to the next result and answers SQL_NO_DATA when there is none, so callers
// can use it as a loop condition.
ZORA_API SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) { return CallODBC(ce_MoreResults, hstmt); }

ZORA_API SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT *pccol) {
  // In ODBC a count of 0 means that the statement yields no result set, which is a success and not
  // an error.
  return CallODBC(ce_NumResultCols, hstmt, pccol);
}

ZORA_API SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT *pcpar) {
  return CallODBC(ce_NumParams, hstmt, pcpar);
}

ZORA_API SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN *pirow) {
  // crow is a value, but pirow is an address that ODBC lets the driver write during a later
  // execute. The caller must keep that variable alive beyond this call.
  return CallODBC(ce_ParamOptions, hstmt, crow, pirow);
}

ZORA_API SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR *szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                        SQLCHAR *szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER *pcbSqlStr) {
  // The handle is a connection's, although the call stands among the statement calls: translating
  // a text needs no statement.
  return CallODBC(ce_NativeSql, hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr, 'A');
}

ZORA_API SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR *szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                         SQLWCHAR *szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER *pcbSqlStr) {
  const WideArg text(szSqlStrIn, cbSqlStrIn);
  if (text.failed()) return SQL_ERROR;
  // Input and output differ in form here: the statement goes in as UTF-8 with its converted
  // length, while szSqlStr remains the caller's SQLWCHAR buffer with its original size.
  return CallODBC(ce_NativeSqlW, hdbc, text.text(), text.length(), szSqlStr, cbSqlStrMax, pcbSqlStr, 'W');
}

// --- Execute (odbc/exec/execute.cpp) -----------------------------------------------------

ZORA_API SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) { return CallODBC(ce_Execute, hstmt); }

// --- Bindings (odbc/desc/bind.cpp) -------------------------------------------------------

ZORA_API SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                      SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN *pcbValue) {
  // rgbValue and pcbValue are deferred in ODBC: later fetches write to them, so they must stay
  // valid until the column is rebound or released. A null rgbValue is the ODBC way to unbind a
  // column.
  return CallODBC(ce_BindCol, hstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
}

ZORA_API SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar,
                                            SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                            SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                            SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                            SQLLEN cbValueMax, SQLLEN *pcbValue) {
  // fCType describes the caller's buffer and fSqlType the parameter in the database. Both are
  // SQLSMALLINT, as is fParamType before them, so a changed order would still compile and bind the
  // wrong types.
  return CallODBC(ce_BindParameter, hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                  rgbValue, cbValueMax, pcbValue);
}

ZORA_API SQLRETURN SQL_API SQLSetParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType,
                                       SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale,
                                       SQLPOINTER rgbValue, SQLLEN *pcbValue) {
  // This older form lacks fParamType and cbValueMax, taking eight arguments where SQLBindParameter
  // takes ten. It therefore has its own descriptor, and no values are made up here for the missing
  // two.
  return CallODBC(ce_SetParam, hstmt, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue);
}

// --- Statement options and attributes (odbc/handles/stmtattr.cpp) ------------------------

ZORA_API SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
  // Unlike SQLSetConnectOption this passes no 'A' or 'W', and one form serves both kinds of
  // caller.
  return CallODBC(ce_SetStmtOption, hstmt, fOption, vParam);
}

ZORA_API SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  return CallODBC(ce_GetStmtOption, hstmt, fOption, pvParam);
}

ZORA_API SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                          SQLINTEGER StringLength) {
  // ValuePtr can be a plain number: a row array size of 10 arrives as the pointer value 10.
  // Reading through it is valid only for attributes that take an address.
  return CallODBC(ce_SetStmtAttr, hstmt, Attribute, ValuePtr, StringLength, 'A');
}

ZORA_API SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                           SQLINTEGER StringLength) {
  // No WideArg is used, because whether ValuePtr is a text at all depends on Attribute. The value
  // goes on raw, with 'W' to mark any text as wide.
  return CallODBC(ce_SetStmtAttrW, hstmt, Attribute, ValuePtr, StringLength, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                          SQLINTEGER BufferLength, SQLINTEGER *StringLengthPtr) {
  // BufferLength matters for texts and is no guard for integers. Many integer attributes are a
  // SQLULEN, so the caller needs 8 bytes for them on a 64-bit build.
  return CallODBC(ce_GetStmtAttr, hstmt, Attribute, ValuePtr, BufferLength, StringLengthPtr, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                           SQLINTEGER BufferLength, SQLINTEGER *StringLengthPtr) {
  return CallODBC(ce_GetStmtAttrW, hstmt, Attribute, ValuePtr, BufferLength, StringLengthPtr, 'W');
}

// --- Cursor names and row count (odbc/handles/cursorname.cpp) ----------------------------

ZORA_API SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR *szCursor, SQLSMALLINT cbCursorMax,
                                            SQLSMALLINT *pcbCursor) {
  // The cursor name is an output here, so cbCursorMax is the room in the buffer, while cbCursor in
  // SQLSetCursorName is the length of a given text.
  return CallODBC(ce_GetCursorName, hstmt, szCursor, cbCursorMax, pcbCursor, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *szCursor,
                                             SQLSMALLINT cbCursorMax, SQLSMALLINT *pcbCursor) {
  // With no incoming text there is nothing to convert beforehand. The name is written to the
  // caller's SQLWCHAR buffer behind the descriptor.
  return CallODBC(ce_GetCursorNameW, hstmt, szCursor, cbCursorMax, pcbCursor, 'W');
}

ZORA_API SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR *szCursor, SQLSMALLINT cbCursor) {
  return CallODBC(ce_SetCursorName, hstmt, szCursor, cbCursor, 'A');
}

ZORA_API SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR *szCursor, SQLSMALLINT cbCursor) {
  // The parameter is known to be a text, so it can be converted here, unlike the values of the
  // attribute calls. The local keeps it alive for the call below.
  const WideArg name(szCursor, cbCursor);
  // On failure the frame is not entered, so this call does not change the cursor name.
  if (name.failed()) return SQL_ERROR;
  return CallODBC(ce_SetCursorNameW, hstmt, name.text(), name.length(), 'W');
}

ZORA_API SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN *pcrow) {
  // pcrow is a SQLLEN, signed because ODBC uses -1 for an unknown count. It is 8 bytes wide on a
  // 64-bit build, so the caller's variable must be too.
  return CallODBC(ce_RowCount, hstmt, pcrow);
}
