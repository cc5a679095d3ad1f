// Exported entry points of the statement, descriptor and diagnostic units.
// Each is one call of the frame with its descriptor, except SQLCancel.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "odbc/entry/call_entries.h"
#include "odbc/handles/stmt.h"
#include "odbc/core/zora_api.h"

namespace {

// SQLGetDiagRec and SQLGetDiagField choose their descriptor by handle type;
// any other type names no handle.
template <typename Env, typename Dbc, typename Stmt, typename Desc, typename... A>
SQLRETURN ByHandleType(SQLSMALLINT type, SQLHANDLE handle, const Env &env, const Dbc &dbc,
                       const Stmt &stmt, const Desc &desc, A... args) {
  // The four descriptors are separate template parameters, so each case is its own instantiation
  // of CallODBC, picked at run time. One argument pack serves them all, so the descriptors passed
  // together must take the same arguments after the handle. The handle goes on as given, null
  // included; only its type is checked here.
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
      // CallODBC is not entered here, so the caller's output buffers and length pointers stay
      // unwritten.
      return SQL_INVALID_HANDLE;
  }
}

// SQLError reads the statement's records when a statement handle is given,
// else the connection's, else the environment's.
template <typename Env, typename Dbc, typename Stmt, typename... A>
SQLRETURN ByGivenHandle(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, const Env &env, const Dbc &dbc,
                        const Stmt &stmt, A... args) {
  // The order of the tests is the rule: the most specific handle wins. With all three given, only
  // the statement is read, and whatever CallODBC returns for it is final: a statement without
  // records does not lead on to the connection.
  if (hstmt != SQL_NULL_HSTMT) return CallODBC(stmt, hstmt, args...);
  if (hdbc != SQL_NULL_HDBC) return CallODBC(dbc, hdbc, args...);
  if (henv != SQL_NULL_HENV) return CallODBC(env, henv, args...);
  // Reached only when all three handles are null; no output argument is written.
  return SQL_INVALID_HANDLE;
}

}  // namespace

ZORA_API SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) { return CallODBC(ce_CloseCursor, hstmt); }

// Outside the frame: SQLCancel runs beside a call in progress on the statement.
ZORA_API SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
  // The handle is used as a 32-bit number, not as an address to follow. The cast goes through
  // uintptr_t because a 64-bit pointer cannot be cast straight to a narrower integer; only the low
  // 32 bits remain, so 0x100000005 would arrive as 5.
  return StmtCancel(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hstmt)));
}

ZORA_API SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR *szSqlState,
                                    SQLINTEGER *pfNativeError, SQLCHAR *szErrorMsg,
                                    SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg) {
  // No record number is passed, unlike in SQLGetDiagRec. The closing 'A' travels as the last
  // argument of the pack and marks the narrow form.
  return ByGivenHandle(henv, hdbc, hstmt, ce_ErrorEnv, ce_ErrorDbc, ce_ErrorStmt, szSqlState,
                       pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg, 'A');
}

ZORA_API SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                     SQLWCHAR *szSqlState, SQLINTEGER *pfNativeError,
                                     SQLWCHAR *szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                     SQLSMALLINT *pcbErrorMsg) {
  // The text pointers are SQLWCHAR here, and cbErrorMsgMax is forwarded unscaled.
  return ByGivenHandle(henv, hdbc, hstmt, ce_ErrorWEnv, ce_ErrorWDbc, ce_ErrorWStmt, szSqlState,
                       pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                         SQLSMALLINT iRecord, SQLCHAR *szSqlState,
                                         SQLINTEGER *pfNativeError, SQLCHAR *szErrorMsg,
                                         SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg) {
  // The descriptors must stand in the order environment, connection, statement, descriptor.
  // ByHandleType's signature accepts any types there, so it does not itself catch a swapped pair.
  return ByHandleType(fHandleType, handle, ce_GetDiagRecEnv, ce_GetDiagRecDbc, ce_GetDiagRecStmt,
                      ce_GetDiagRecDesc, iRecord, szSqlState, pfNativeError, szErrorMsg,
                      cbErrorMsgMax, pcbErrorMsg, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                          SQLSMALLINT iRecord, SQLWCHAR *szSqlState,
                                          SQLINTEGER *pfNativeError, SQLWCHAR *szErrorMsg,
                                          SQLSMALLINT cbErrorMsgMax, SQLSMALLINT *pcbErrorMsg) {
  return ByHandleType(fHandleType, handle, ce_GetDiagRecWEnv, ce_GetDiagRecWDbc,
                      ce_GetDiagRecWStmt, ce_GetDiagRecWDesc, iRecord, szSqlState, pfNativeError,
                      szErrorMsg, cbErrorMsgMax, pcbErrorMsg, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                           SQLSMALLINT iRecord, SQLSMALLINT fDiagField,
                                           SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                           SQLSMALLINT *pcbDiagInfo) {
  // rgbDiagInfo is untyped, so this pack has the same types as the one in SQLGetDiagFieldW. Only
  // the descriptors and the final letter tell the two forms apart.
  return ByHandleType(fHandleType, handle, ce_GetDiagFieldEnv, ce_GetDiagFieldDbc,
                      ce_GetDiagFieldStmt, ce_GetDiagFieldDesc, iRecord, fDiagField, rgbDiagInfo,
                      cbDiagInfoMax, pcbDiagInfo, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT fHandleType, SQLHANDLE handle,
                                            SQLSMALLINT iRecord, SQLSMALLINT fDiagField,
                                            SQLPOINTER rgbDiagInfo, SQLSMALLINT cbDiagInfoMax,
                                            SQLSMALLINT *pcbDiagInfo) {
  // The W descriptors and 'W' belong together: with identical argument types, a narrow descriptor
  // left here would not show up as a pointer mismatch.
  return ByHandleType(fHandleType, handle, ce_GetDiagFieldWEnv, ce_GetDiagFieldWDbc,
                      ce_GetDiagFieldWStmt, ce_GetDiagFieldWDesc, iRecord, fDiagField, rgbDiagInfo,
                      cbDiagInfoMax, pcbDiagInfo, 'W');
}
