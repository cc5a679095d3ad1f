// Exported connection calls: connect and disconnect, connection options and
// attributes, transactions and SQLGetInfo. Each is one call of the frame with
// its descriptor; the wide connect calls convert their texts to UTF-8 first,
// and SQLTransact and SQLEndTran choose the descriptor by the handles given.
#include "odbc/core/wide_arg.h"
#include "odbc/core/zora_api.h"
#include "odbc/entry/call_entries.h"
#include "util/handle_table.h"

namespace {

// Gives a connection or environment handle the plain void * type that SQLEndTran's Handle already
// has, so both transaction calls hand the frame the same handle type. The value does not change.
void *AsHandleValue(SQLHANDLE handle) { return handle; }

// True when the handle is not 0 and names an object of the table.
bool Registered(HandleTable *table, SQLHANDLE handle) {
  // The handle is a 32-bit table number carried in a pointer, and it is not dereferenced here. The
  // cast goes through uintptr_t because C++ does not allow reinterpret_cast from a 64-bit pointer
  // straight to uint32_t.
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  return handle != nullptr && HDL_Lookup(table, value) != nullptr;
}

}  // namespace

// --- Connect (odbc/connect/connect.cpp) --------------------------------------------------

ZORA_API SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR *szDSN, SQLSMALLINT cbDSN, SQLCHAR *szUID,
                                      SQLSMALLINT cbUID, SQLCHAR *szPWD, SQLSMALLINT cbPWD) {
  // The closing 'A' marks the narrow form and 'W' the wide one. It must agree with the descriptor,
  // since both forms pass their arguments in the same order.
  return CallODBC(ce_Connect, hdbc, szDSN, cbDSN, szUID, cbUID, szPWD, cbPWD, 'A');
}

ZORA_API SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR *szDSN, SQLSMALLINT cbDSN,
                                       SQLWCHAR *szUID, SQLSMALLINT cbUID, SQLWCHAR *szPWD,
                                       SQLSMALLINT cbPWD) {
  // The three locals live until the function returns, so the pointers from text() stay usable for
  // the whole of CallODBC. Do not shorten their scope.
  const WideArg dsn(szDSN, cbDSN), uid(szUID, cbUID), pwd(szPWD, cbPWD);
  // One failed text ends the call before the frame is entered, so no connect starts with part of
  // its arguments. The handle has not been looked at by then.
  if (dsn.failed() || uid.failed() || pwd.failed()) return SQL_ERROR;
  // The lengths come from the converted texts, not from cbDSN, cbUID and cbPWD, because UTF-8 can
  // need a different count: one SQLWCHAR holding é becomes two bytes.
  return CallODBC(ce_ConnectW, hdbc, dsn.text(), dsn.length(), uid.text(), uid.length(), pwd.text(),
                  pwd.length(), 'W');
}

ZORA_API SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR *szConnStrIn,
                                            SQLSMALLINT cbConnStrIn, SQLCHAR *szConnStrOut,
                                            SQLSMALLINT cbConnStrOutMax, SQLSMALLINT *pcbConnStrOut,
                                            SQLUSMALLINT fDriverCompletion) {
  return CallODBC(ce_DriverConnect, hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                  cbConnStrOutMax, pcbConnStrOut, fDriverCompletion, 'A');
}

ZORA_API SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR *szConnStrIn,
                                             SQLSMALLINT cbConnStrIn, SQLWCHAR *szConnStrOut,
                                             SQLSMALLINT cbConnStrOutMax, SQLSMALLINT *pcbConnStrOut,
                                             SQLUSMALLINT fDriverCompletion) {
  const WideArg in(szConnStrIn, cbConnStrIn);
  if (in.failed()) return SQL_ERROR;
  // Only the input string is converted. szConnStrOut stays a SQLWCHAR buffer and its size is
  // passed on unscaled, so filling it with wide text is left to what runs behind the descriptor.
  return CallODBC(ce_DriverConnectW, hdbc, hwnd, in.text(), in.length(), szConnStrOut,
                  cbConnStrOutMax, pcbConnStrOut, fDriverCompletion, 'W');
}

// --- Disconnect (odbc/handles/conn.cpp) --------------------------------------------------

ZORA_API SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) { return CallODBC(ce_Disconnect, hdbc); }

// --- Connection options and attributes (odbc/handles/connattr.cpp) -----------------------

ZORA_API SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  return CallODBC(ce_SetConnectOption, hdbc, fOption, vParam, 'A');
}

ZORA_API SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  // vParam is a number for some options and the address of a text for others. That depends on
  // fOption, so nothing is converted here and 'W' tells how to read a text.
  return CallODBC(ce_SetConnectOptionW, hdbc, fOption, vParam, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  // The call has no buffer size to pass on. The caller must supply room for the largest value the
  // option can return.
  return CallODBC(ce_GetConnectOption, hdbc, fOption, pvParam, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  return CallODBC(ce_GetConnectOptionW, hdbc, fOption, pvParam, 'W');
}

ZORA_API SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                             SQLINTEGER StringLength) {
  return CallODBC(ce_SetConnectAttr, hdbc, Attribute, ValuePtr, StringLength, 'A');
}

ZORA_API SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                              SQLINTEGER StringLength) {
  // ValuePtr may hold an integer instead of an address, so it must not be dereferenced or
  // converted before Attribute has been examined.
  return CallODBC(ce_SetConnectAttrW, hdbc, Attribute, ValuePtr, StringLength, 'W');
}

ZORA_API SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                             SQLINTEGER BufferLength, SQLINTEGER *StringLengthPtr) {
  return CallODBC(ce_GetConnectAttr, hdbc, Attribute, ValuePtr, BufferLength, StringLengthPtr, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                              SQLINTEGER BufferLength, SQLINTEGER *StringLengthPtr) {
  return CallODBC(ce_GetConnectAttrW, hdbc, Attribute, ValuePtr, BufferLength, StringLengthPtr, 'W');
}

// --- Transactions (odbc/handles/transact.cpp) --------------------------------------------

// A connection handle that names no connection falls back to the
// environment.
ZORA_API SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT fType) {
  // The connection is tried first: with both handles valid, only the connection's descriptor is
  // used. With hdbc 0 the test fails at once and the call goes to henv.
  if (Registered(&DrvConnTable, hdbc)) return CallODBC(ce_TransactDbc, AsHandleValue(hdbc), fType);
  // henv is passed on without the table check that SQLEndTran makes for its environment handle.
  return CallODBC(ce_TransactEnv, AsHandleValue(henv), fType);
}

// Handle types other than environment and connection succeed at once.
ZORA_API SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
  // SQLTransact takes this code as unsigned, so it is cast to give both calls the same argument
  // type. SQL_COMMIT (0) and SQL_ROLLBACK (1) keep their values, while -1 would become 65535.
  const auto type = static_cast<SQLUSMALLINT>(CompletionType);
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      // Each handle type is looked up in its own table, and a miss is answered here without
      // entering the frame.
      if (!Registered(&DrvEnvTable, Handle)) return SQL_INVALID_HANDLE;
      return CallODBC(ce_TransactEnv, Handle, type);
    case SQL_HANDLE_DBC:
      if (!Registered(&DrvConnTable, Handle)) return SQL_INVALID_HANDLE;
      return CallODBC(ce_TransactDbc, Handle, type);
    default:
      return SQL_SUCCESS;
  }
}

// --- SQLGetInfo (odbc/info/getinfo.cpp) --------------------------------------------------

ZORA_API SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                      SQLSMALLINT cbInfoValueMax, SQLSMALLINT *pcbInfoValue) {
  // Depending on fInfoType the result is a text or a number, which is why the buffer is untyped
  // and its size goes along unchanged.
  return CallODBC(ce_GetInfo, hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, 'A');
}

ZORA_API SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                       SQLSMALLINT cbInfoValueMax, SQLSMALLINT *pcbInfoValue) {
  return CallODBC(ce_GetInfoW, hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue, 'W');
}
