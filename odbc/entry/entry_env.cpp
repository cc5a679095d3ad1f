// Exported handle allocation, release and environment attribute calls.
// Each is one call of the frame with its descriptor; SQLAllocHandle and
// SQLFreeHandle choose the descriptor by handle type. The handlers are in
// odbc/handles/env.cpp.
#include "odbc/core/zora_api.h"
#include "odbc/entry/call_entries.h"

// --- Handles and environment attributes (odbc/handles/env.cpp) ---------------------------

// A handle type outside 1-4 is refused without the frame.
ZORA_API SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                          SQLHANDLE *OutputHandle) {
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      // An environment has no parent, so InputHandle is ignored for this type.
      return CallODBC(ce_AllocHandleEnv, OutputHandle);
    case SQL_HANDLE_DBC:
      // The parent handle comes first: an environment for a connection, and a connection for a
      // statement or descriptor.
      return CallODBC(ce_AllocHandleDbc, InputHandle, OutputHandle);
    case SQL_HANDLE_STMT:
      return CallODBC(ce_AllocHandleStmt, InputHandle, OutputHandle);
    case SQL_HANDLE_DESC:
      return CallODBC(ce_AllocHandleDesc, InputHandle, OutputHandle);
    default:
      // OutputHandle is not written on this path, so the caller's variable keeps its old value.
      return SQL_INVALID_HANDLE;
  }
}

ZORA_API SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  // The caller's HandleType alone picks the descriptor; Handle is not compared with it here. Any
  // other type is refused and nothing is freed.
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      return CallODBC(ce_FreeHandleEnv, Handle);
    case SQL_HANDLE_DBC:
      return CallODBC(ce_FreeHandleDbc, Handle);
    case SQL_HANDLE_STMT:
      return CallODBC(ce_FreeHandleStmt, Handle);
    case SQL_HANDLE_DESC:
      return CallODBC(ce_FreeHandleDesc, Handle);
    default:
      return SQL_INVALID_HANDLE;
  }
}

// The ODBC 2 call has a descriptor separate from ce_AllocHandleEnv, so a change to one does not by
// itself reach the other.
ZORA_API SQLRETURN SQL_API SQLAllocEnv(SQLHENV *phenv) { return CallODBC(ce_AllocEnv, phenv); }

ZORA_API SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC *phdbc) {
  return CallODBC(ce_AllocConnect, henv, phdbc);
}

ZORA_API SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT *phstmt) {
  return CallODBC(ce_AllocStmt, hdbc, phstmt);
}

ZORA_API SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) { return CallODBC(ce_FreeEnv, henv); }

ZORA_API SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) { return CallODBC(ce_FreeConnect, hdbc); }

ZORA_API SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
  // fOption decides whether the handle survives: in ODBC SQL_CLOSE (0) keeps the statement, while
  // SQL_DROP (1) frees it.
  return CallODBC(ce_FreeStmt, hstmt, fOption);
}

ZORA_API SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV henv, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                         SQLINTEGER StringLength) {
  // An integer attribute travels inside ValuePtr itself, so ODBC version 3 arrives as the pointer
  // value 3 and must not be dereferenced.
  return CallODBC(ce_SetEnvAttr, henv, Attribute, ValuePtr, StringLength);
}

ZORA_API SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV henv, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                         SQLINTEGER BufferLength, SQLINTEGER *StringLengthPtr) {
  // Here ValuePtr is the address that receives the value, unlike in SQLSetEnvAttr.
  return CallODBC(ce_GetEnvAttr, henv, Attribute, ValuePtr, BufferLength, StringLengthPtr);
}
