// The driver's vocabulary of calls: one row per call descriptor ce_<id>.
//
//   X(id, name, kind, clear, async, trace format, handler, (argument types))
//
// name       the call name in trace lines (without "SQL");
// kind       the input handle's kind (HandleKind); a call that takes several
//            kinds has one row per kind, the id ending in the kind;
// clear      1: the frame empties the handle's diagnostics before the handler
//            and the failover check may run after it;
// async      marks calls able to run asynchronously (nothing reads it);
// format     printf format of the arguments after the handle, checked against
//            the argument types when the descriptor is built;
// handler    the handler;
// arguments  the handler's parameters after the object, in the order of the
//            ODBC signature. Input texts arrive as SQLCHAR* (a wide entry
//            point converts them first); output text buffers as SQLPOINTER.
//            A handler shared by a narrow and a wide entry point takes a last
//            char, 'A' or 'W', which no format prints.
//
// SQLColAttributes and SQLColAttributesW have descriptors but no export.
#pragma once

// clang-format off
#define ODBC_CALL_LIST(X) \
  X(AllocConnect, "AllocConnect", HK_ENV, 1, 0, "phdbc=%08lX", &DoAllocConnect, (SQLHDBC *)) \
  X(AllocEnv, "AllocEnv", HK_NONE, 1, 0, "phenv=%lX", &DoAllocEnv, (SQLHENV *)) \
  X(AllocHandleDesc, "AllocHandle", HK_DBC, 1, 0, "handleType=4", &DoAllocHandleDesc, (SQLHANDLE *)) \
  X(AllocHandleStmt, "AllocHandle", HK_DBC, 1, 0, "handleType=3", &DoAllocHandleStmt, (SQLHANDLE *)) \
  X(AllocHandleDbc, "AllocHandle", HK_ENV, 1, 0, "handleType=2", &DoAllocHandleDbc, (SQLHANDLE *)) \
  X(AllocHandleEnv, "AllocHandle", HK_NONE, 0, 0, "handleType=1", &DoAllocHandleEnv, (SQLHANDLE *)) \
  X(AllocStmt, "AllocStmt", HK_DBC, 1, 0, "phstmt=%lX", &DoAllocStmt, (SQLHSTMT *)) \
  X(BindCol, "BindCol", HK_STMT, 1, 0, "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", \
    &DoBindCol, (SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *)) \
  X(BindParameter, "BindParameter", HK_STMT, 1, 0, \
    "ipar=%u fParamType=%d fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX cbValueMax=%lu pcbValue=%lX", \
    &DoBindParameter, \
    (SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *)) \
  X(BulkOperations, "BulkOperations", HK_STMT, 1, 1, "op=%u", &DoBulkOperations, (SQLSMALLINT)) \
  X(CloseCursor, "CloseCursor", HK_STMT, 1, 0, "", &DoCloseCursor, ()) \
  X(ColAttribute, "ColAttribute", HK_STMT, 1, 1, \
    "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", &DoColAttribute, \
    (SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *, char)) \
  X(ColAttributeW, "ColAttributeW", HK_STMT, 1, 1, \
    "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", &DoColAttribute, \
    (SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *, char)) \
  X(ColAttributes, "ColAttributes", HK_STMT, 1, 1, \
    "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", &DoColAttributes, \
    (SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *, char)) \
  X(ColAttributesW, "ColAttributesW", HK_STMT, 1, 1, \
    "icol=%u fDescType=%u rgbDesc=%08lX cbDescMax=%u pcbDesc=%08lX pfDesc=%08lX", &DoColAttributes, \
    (SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLLEN *, char)) \
  X(ColumnPrivileges, "ColumnPrivileges", HK_STMT, 1, 1, ODBC_FMT_CATALOG4, &DoColumnPrivileges, \
    ODBC_ARGS_CATALOG4) \
  X(ColumnPrivilegesW, "ColumnPrivilegesW", HK_STMT, 1, 1, ODBC_FMT_CATALOG4, &DoColumnPrivileges, \
    ODBC_ARGS_CATALOG4) \
  X(Columns, "Columns", HK_STMT, 1, 1, ODBC_FMT_CATALOG4, &DoColumns, ODBC_ARGS_CATALOG4) \
  X(ColumnsW, "ColumnsW", HK_STMT, 1, 1, ODBC_FMT_CATALOG4, &DoColumns, ODBC_ARGS_CATALOG4) \
  X(Connect, "Connect", HK_DBC, 1, 1, ODBC_FMT_CONNECT, DoConnect, ODBC_ARGS_CONNECT) \
  X(ConnectW, "ConnectW", HK_DBC, 1, 1, ODBC_FMT_CONNECT, DoConnect, ODBC_ARGS_CONNECT) \
  X(CopyDesc, "CopyDesc", HK_DESC, 1, 0, "TargetDescHandle=%lX", &DoCopyDesc, (SQLHDESC)) \
  X(DescribeCol, "DescribeCol", HK_STMT, 1, 1, ODBC_FMT_DESCRIBECOL, &DoDescribeCol, ODBC_ARGS_DESCRIBECOL) \
  X(DescribeColW, "DescribeColW", HK_STMT, 1, 1, ODBC_FMT_DESCRIBECOL, &DoDescribeCol, ODBC_ARGS_DESCRIBECOL) \
  X(DescribeParam, "DescribeParam", HK_STMT, 1, 1, "ipar=%u pfSqlType=%lX pcbColDef=%lX pibScale=%lX pfNullable=%lX", \
    &DoDescribeParam, (SQLUSMALLINT, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *, SQLSMALLINT *)) \
  X(Disconnect, "Disconnect", HK_DBC, 1, 0, "", &DoDisconnect, ()) \
  X(DriverConnect, "DriverConnect", HK_DBC, 1, 1, \
    "HWND=%p szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u", \
    DoDriverConnect, ODBC_ARGS_DRIVERCONNECT) \
  X(DriverConnectW, "DriverConnectW", HK_DBC, 1, 1, \
    "HWND=%lx szConnStrIn=%lX cbConnStrIn=%d szConnStrOut=%lX cbConnStrOutMax=%d pcbConnStrOutMax=%lX fDriverCompletion=%u", \
    DoDriverConnect, ODBC_ARGS_DRIVERCONNECT) \
  X(ErrorEnv, "Error", HK_ENV, 0, 1, ODBC_FMT_ERROR, &DoErrorEnv, ODBC_ARGS_ERROR) \
  X(ErrorDbc, "Error", HK_DBC, 0, 1, ODBC_FMT_ERROR, &DoErrorDbc, ODBC_ARGS_ERROR) \
  X(ErrorStmt, "Error", HK_STMT, 0, 1, ODBC_FMT_ERROR, &DoErrorStmt, ODBC_ARGS_ERROR) \
  X(ErrorWEnv, "ErrorW", HK_ENV, 0, 1, ODBC_FMT_ERROR, &DoErrorEnv, ODBC_ARGS_ERROR) \
  X(ErrorWDbc, "ErrorW", HK_DBC, 0, 1, ODBC_FMT_ERROR, &DoErrorDbc, ODBC_ARGS_ERROR) \
  X(ErrorWStmt, "ErrorW", HK_STMT, 0, 1, ODBC_FMT_ERROR, &DoErrorStmt, ODBC_ARGS_ERROR) \
  X(ExecDirect, "ExecDirect", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%d", &DoExecDirect, \
    (SQLCHAR *, SQLINTEGER, char)) \
  X(ExecDirectW, "ExecDirectW", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%d", &DoExecDirect, \
    (SQLCHAR *, SQLINTEGER, char)) \
  X(Execute, "Execute", HK_STMT, 1, 1, "", &DoExecute, ()) \
  X(ExtendedFetch, "ExtendedFetch", HK_STMT, 1, 1, "fFetchType=%u irow=%ld pcrow=%lX rgfRowStatus=%lX", \
    &DoExtendedFetch, (SQLUSMALLINT, SQLLEN, SQLULEN *, SQLUSMALLINT *)) \
  X(Fetch, "Fetch", HK_STMT, 1, 1, "", &DoFetch, ()) \
  X(FetchScroll, "FetchScroll", HK_STMT, 1, 1, "fOrient=%d, fOffset=%ld", &DoFetchScroll, \
    (SQLSMALLINT, SQLLEN)) \
  X(ForeignKeys, "ForeignKeys", HK_STMT, 1, 1, ODBC_FMT_FOREIGNKEYS, &DoForeignKeys, ODBC_ARGS_CATALOG6) \
  X(ForeignKeysW, "ForeignKeysW", HK_STMT, 1, 1, ODBC_FMT_FOREIGNKEYS, &DoForeignKeys, ODBC_ARGS_CATALOG6) \
  X(FreeConnect, "FreeConnect", HK_DBC, 1, 0, "", &DoFreeConnect, ()) \
  X(FreeEnv, "FreeEnv", HK_ENV, 1, 0, "", &DoFreeEnv, ()) \
  X(FreeHandleDbc, "FreeHandle", HK_DBC, 1, 0, "handleType=2", &DoFreeHandleDbc, ()) \
  X(FreeHandleDesc, "FreeHandle", HK_DESC, 1, 0, "handleType=4", &DoFreeHandleDesc, ()) \
  X(FreeHandleEnv, "FreeHandle", HK_ENV, 1, 0, "handleType=1", &DoFreeHandleEnv, ()) \
  X(FreeHandleStmt, "FreeHandle", HK_STMT, 1, 0, "handleType=3", &DoFreeHandleStmt, ()) \
  X(FreeStmt, "FreeStmt", HK_STMT, 1, 0, "fOption=%u", &DoFreeStmt, (SQLUSMALLINT)) \
  X(GetConnectAttr, "GetConnectAttr", HK_DBC, 1, 0, ODBC_FMT_GETCONNECTATTR, &DoGetConnectAttr, \
    (SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(GetConnectAttrW, "GetConnectAttrW", HK_DBC, 1, 0, ODBC_FMT_GETCONNECTATTR, &DoGetConnectAttr, \
    (SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(GetConnectOption, "GetConnectOption", HK_DBC, 1, 0, "fOption=%u pvParam=%lX", &DoGetConnectOption, \
    (SQLUSMALLINT, SQLPOINTER, char)) \
  X(GetConnectOptionW, "GetConnectOptionW", HK_DBC, 1, 0, "fOption=%u pvParam=%lX", &DoGetConnectOption, \
    (SQLUSMALLINT, SQLPOINTER, char)) \
  X(GetCursorName, "GetCursorName", HK_STMT, 1, 0, "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", \
    &DoGetCursorName, (SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)) \
  X(GetCursorNameW, "GetCursorNameW", HK_STMT, 1, 0, "szCursor=%lX cbCursorMax=%d pcbCursor=%lX", \
    &DoGetCursorName, (SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)) \
  X(GetData, "GetData", HK_STMT, 1, 1, "icol=%u fCType=%d rgbValue=%lX cbValueMax=%ld pcbValue=%lX", \
    &DoGetData, (SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *)) \
  X(GetDescField, "GetDescField", HK_DESC, 1, 0, ODBC_FMT_GETDESCFIELD, &DoGetDescField, \
    (SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(GetDescFieldW, "GetDescFieldW", HK_DESC, 1, 0, ODBC_FMT_GETDESCFIELD, &DoGetDescField, \
    (SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(GetDescRec, "GetDescRec", HK_DESC, 1, 0, ODBC_FMT_GETDESCREC, &DoGetDescRec, ODBC_ARGS_GETDESCREC) \
  X(GetDescRecW, "GetDescRecW", HK_DESC, 1, 0, ODBC_FMT_GETDESCREC, &DoGetDescRec, ODBC_ARGS_GETDESCREC) \
  X(GetDiagFieldEnv, "GetDiagField", HK_ENV, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldEnv, ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldDbc, "GetDiagField", HK_DBC, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldDbc, ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldStmt, "GetDiagField", HK_STMT, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldStmt, \
    ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldDesc, "GetDiagField", HK_DESC, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldDesc, \
    ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldWEnv, "GetDiagFieldW", HK_ENV, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldEnv, \
    ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldWDbc, "GetDiagFieldW", HK_DBC, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldDbc, \
    ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldWStmt, "GetDiagFieldW", HK_STMT, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldStmt, \
    ODBC_ARGS_DIAGFIELD) \
  X(GetDiagFieldWDesc, "GetDiagFieldW", HK_DESC, 0, 0, ODBC_FMT_DIAGFIELD, &DoGetDiagFieldDesc, \
    ODBC_ARGS_DIAGFIELD) \
  X(GetDiagRecEnv, "GetDiagRec", HK_ENV, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecEnv, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecDbc, "GetDiagRec", HK_DBC, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecDbc, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecStmt, "GetDiagRec", HK_STMT, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecStmt, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecDesc, "GetDiagRec", HK_DESC, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecDesc, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecWEnv, "GetDiagRecW", HK_ENV, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecEnv, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecWDbc, "GetDiagRecW", HK_DBC, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecDbc, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecWStmt, "GetDiagRecW", HK_STMT, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecStmt, ODBC_ARGS_DIAGREC) \
  X(GetDiagRecWDesc, "GetDiagRecW", HK_DESC, 0, 0, ODBC_FMT_DIAGREC, &DoGetDiagRecDesc, ODBC_ARGS_DIAGREC) \
  X(GetEnvAttr, "GetEnvAttr", HK_ENV, 1, 0, "Attribute=%d ValuePtr=%lX BufferLength=%d, StringLengthPtr=%lX", \
    &DoGetEnvAttr, (SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *)) \
  X(GetFunctions, "GetFunctions", HK_DBC, 1, 0, "fFunction=%u pfExists=%lX", &DoGetFunctions, \
    (SQLUSMALLINT, SQLUSMALLINT *)) \
  X(GetInfo, "GetInfo", HK_DBC, 1, 0, ODBC_FMT_GETINFO, &DoGetInfo, \
    (SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)) \
  X(GetInfoW, "GetInfoW", HK_DBC, 1, 0, ODBC_FMT_GETINFO, &DoGetInfo, \
    (SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)) \
  X(GetStmtAttr, "GetStmtAttr", HK_STMT, 1, 0, ODBC_FMT_GETSTMTATTR, &DoGetStmtAttr, \
    (SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(GetStmtAttrW, "GetStmtAttrW", HK_STMT, 1, 0, ODBC_FMT_GETSTMTATTR, &DoGetStmtAttr, \
    (SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(GetStmtOption, "GetStmtOption", HK_STMT, 1, 0, "fOption=%u pvParam=%08lX", &DoGetStmtOption, \
    (SQLUSMALLINT, SQLPOINTER)) \
  X(GetTypeInfo, "GetTypeInfo", HK_STMT, 1, 1, "fSqlType=%d", &DoGetTypeInfo, (SQLSMALLINT, char)) \
  X(GetTypeInfoW, "GetTypeInfoW", HK_STMT, 1, 1, "fSqlType=%d", &DoGetTypeInfo, (SQLSMALLINT, char)) \
  X(MoreResults, "MoreResults", HK_STMT, 1, 1, "", &DoMoreResults, ()) \
  X(NativeSql, "NativeSql", HK_DBC, 1, 0, ODBC_FMT_NATIVESQL, &DoNativeSql, \
    (SQLCHAR *, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(NativeSqlW, "NativeSqlW", HK_DBC, 1, 0, ODBC_FMT_NATIVESQL, &DoNativeSql, \
    (SQLCHAR *, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER *, char)) \
  X(NumParams, "NumParams", HK_STMT, 1, 1, "pcpar=%lX", &DoNumParams, (SQLSMALLINT *)) \
  X(NumResultCols, "NumResultCols", HK_STMT, 1, 1, "pccol=%lX", &DoNumResultCols, (SQLSMALLINT *)) \
  X(ParamData, "ParamData", HK_STMT, 1, 1, "prgbValue=%lX", &DoParamData, (SQLPOINTER *)) \
  X(ParamOptions, "ParamOptions", HK_STMT, 1, 0, "crow=%lu pirow=%lX", &DoParamOptions, (SQLULEN, SQLULEN *)) \
  X(Prepare, "Prepare", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%d", &DoPrepare, (SQLCHAR *, SQLINTEGER, char)) \
  X(PrepareW, "PrepareW", HK_STMT, 1, 1, "szSqlStr=%lX cbSqlStr=%d", &DoPrepare, (SQLCHAR *, SQLINTEGER, char)) \
  X(PrimaryKeys, "PrimaryKeys", HK_STMT, 1, 1, ODBC_FMT_TABLE3, &DoPrimaryKeys, ODBC_ARGS_CATALOG3) \
  X(PrimaryKeysW, "PrimaryKeysW", HK_STMT, 1, 1, ODBC_FMT_TABLE3, &DoPrimaryKeys, ODBC_ARGS_CATALOG3) \
  X(ProcedureColumns, "ProcedureColumns", HK_STMT, 1, 1, ODBC_FMT_PROCCOLUMNS, &DoProcedureColumns, \
    ODBC_ARGS_CATALOG4) \
  X(ProcedureColumnsW, "ProcedureColumnsW", HK_STMT, 1, 1, ODBC_FMT_PROCCOLUMNS, &DoProcedureColumns, \
    ODBC_ARGS_CATALOG4) \
  X(Procedures, "Procedures", HK_STMT, 1, 1, ODBC_FMT_PROCEDURES, &DoProcedures, ODBC_ARGS_CATALOG3) \
  X(ProceduresW, "ProceduresW", HK_STMT, 1, 1, ODBC_FMT_PROCEDURES, &DoProcedures, ODBC_ARGS_CATALOG3) \
  X(PutData, "PutData", HK_STMT, 1, 1, "rgbValue=%lX cbValue=%ld", &DoPutData, (SQLPOINTER, SQLLEN)) \
  X(RowCount, "RowCount", HK_STMT, 1, 0, "pcrow=%lX", &DoRowCount, (SQLLEN *)) \
  X(SetConnectAttr, "SetConnectAttr", HK_DBC, 1, 0, "Attribute=%u ValuePtr=%lX StringLength=%d", \
    &DoSetConnectAttr, (SQLINTEGER, SQLPOINTER, SQLINTEGER, char)) \
  X(SetConnectAttrW, "SetConnectAttrW", HK_DBC, 1, 0, "Attribute=%u ValuePtr=%lX StringLength=%d", \
    &DoSetConnectAttr, (SQLINTEGER, SQLPOINTER, SQLINTEGER, char)) \
  X(SetConnectOption, "SetConnectOption", HK_DBC, 1, 0, "fOption=%u vParam=%lu", &DoSetConnectOption, \
    (SQLUSMALLINT, SQLULEN, char)) \
  X(SetConnectOptionW, "SetConnectOptionW", HK_DBC, 1, 0, "fOption=%u vParam=%lu", &DoSetConnectOption, \
    (SQLUSMALLINT, SQLULEN, char)) \
  X(SetCursorName, "SetCursorName", HK_STMT, 1, 0, "szCursor=%lX cbCursor=%d", &DoSetCursorName, \
    (SQLCHAR *, SQLSMALLINT, char)) \
  X(SetCursorNameW, "SetCursorNameW", HK_STMT, 1, 0, "szCursor=%lX cbCursor=%d", &DoSetCursorName, \
    (SQLCHAR *, SQLSMALLINT, char)) \
  X(SetDescField, "SetDescField", HK_DESC, 1, 0, ODBC_FMT_SETDESCFIELD, &DoSetDescField, \
    (SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, char)) \
  X(SetDescFieldW, "SetDescFieldW", HK_DESC, 1, 0, ODBC_FMT_SETDESCFIELD, &DoSetDescField, \
    (SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, char)) \
  X(SetDescRec, "SetDescRec", HK_DESC, 1, 0, \
    "RecNumber=%d\nType=%d SubType=%d Length=%ld Precision=%d Scale=%d\nDataPtr=%lX StringLengthPtr=%lX IndicatorPtr=%lX", \
    &DoSetDescRec, \
    (SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN *, SQLLEN *)) \
  X(SetEnvAttr, "SetEnvAttr", HK_ENV, 1, 0, "Attribute=%d ValuePtr=%lX StringLength=%d", &DoSetEnvAttr, \
    (SQLINTEGER, SQLPOINTER, SQLINTEGER)) \
  X(SetParam, "SetParam", HK_STMT, 1, 0, \
    "ipar=%u fCType=%d fSqlType=%d cbColDef=%lu ibScale=%d rgbValue=%lX pcbValue=%lX", &DoSetParam, \
    (SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN *)) \
  X(SetPos, "SetPos", HK_STMT, 1, 1, "irow=%lu fOption=%u fLock=%u", &DoSetPos, \
    (SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT)) \
  X(SetStmtAttr, "SetStmtAttr", HK_STMT, 1, 0, "Attribute=%d ValuePtr=%08lX StringLength=%d", \
    &DoSetStmtAttr, (SQLINTEGER, SQLPOINTER, SQLINTEGER, char)) \
  X(SetStmtAttrW, "SetStmtAttrW", HK_STMT, 1, 0, "Attribute=%d ValuePtr=%08lX StringLength=%d", \
    &DoSetStmtAttr, (SQLINTEGER, SQLPOINTER, SQLINTEGER, char)) \
  X(SetStmtOption, "SetStmtOption", HK_STMT, 1, 0, "fOption=%u vParam=%08lX", &DoSetStmtOption, \
    (SQLUSMALLINT, SQLULEN)) \
  X(SpecialColumns, "SpecialColumns", HK_STMT, 1, 1, ODBC_FMT_SPECIALCOLUMNS, &DoSpecialColumns, \
    ODBC_ARGS_SPECIALCOLUMNS) \
  X(SpecialColumnsW, "SpecialColumnsW", HK_STMT, 1, 1, ODBC_FMT_SPECIALCOLUMNS, &DoSpecialColumns, \
    ODBC_ARGS_SPECIALCOLUMNS) \
  X(Statistics, "Statistics", HK_STMT, 1, 1, ODBC_FMT_STATISTICS, &DoStatistics, ODBC_ARGS_STATISTICS) \
  X(StatisticsW, "StatisticsW", HK_STMT, 1, 1, ODBC_FMT_STATISTICS, &DoStatistics, ODBC_ARGS_STATISTICS) \
  X(TablePrivileges, "TablePrivileges", HK_STMT, 1, 1, ODBC_FMT_TABLE3, &DoTablePrivileges, \
    ODBC_ARGS_CATALOG3) \
  X(TablePrivilegesW, "TablePrivilegesW", HK_STMT, 1, 1, ODBC_FMT_TABLE3, &DoTablePrivileges, \
    ODBC_ARGS_CATALOG3) \
  X(Tables, "Tables", HK_STMT, 1, 1, ODBC_FMT_TABLES, &DoTables, ODBC_ARGS_CATALOG4) \
  X(TablesW, "TablesW", HK_STMT, 1, 1, ODBC_FMT_TABLES, &DoTables, ODBC_ARGS_CATALOG4) \
  X(TransactEnv, "Transact", HK_ENV, 1, 0, "fType=%u", &DoTransactEnv, (SQLUSMALLINT)) \
  X(TransactDbc, "Transact", HK_DBC, 1, 0, "fType=%u", &DoTransactDbc, (SQLUSMALLINT))

// The symbols the two driver libraries export: one row per function (or
// variable), the only list of them. The linker version script and the plain
// export list of each library are generated from it at build time
// (odbc/entry/export_list_gen.cpp, cmake/ZoraExports.cmake), and
// SQLGetFunctions reports exactly the function ids of its rows.
//
//   E(symbol, form, function id)
//
// form         EX_BOTH: both libraries export symbol; EX_TEXT: a function
//              with text arguments, exported as symbol by the ANSI library
//              (libzoradrv.so) and as symbol##W by the Unicode library
//              (libzoradrvu.so);
// function id  the SQL_API_ id SQLGetFunctions reports supported (sqlext.h),
//              0 for the driver's own exports (start-up glue, XA switch).
//
// SQLColAttributes(W) have call descriptors but no row: the Driver Manager
// maps them onto SQLColAttribute. SQLCancel runs outside the call frame and
// SQLEndTran shares the Transact descriptors.
enum ExportForm : unsigned char {
  // The row's symbol goes into both libraries unchanged. The driver's own exports with function id
  // 0 use this form, and so do ODBC functions such as SQLFetch, whose arguments hold no text that
  // would need a wide variant.
  EX_BOTH,  // one symbol in both libraries
  // The row names the bare symbol and the W is added when the lists are generated, so a row
  // written with the W already in it would come out with two. For example, the SQLPrepare row
  // yields SQLPrepare in one library and SQLPrepareW in the other, and both share one function id.
  EX_TEXT,  // symbol in the ANSI library, symbol##W in the Unicode library
};
// The user passes a macro E taking three arguments, and each row expands to one use of it. Rows
// follow each other with no separator, so E must supply its own comma, semicolon or operator. This
// list is independent of ODBC_CALL_LIST: a new entry point with its own descriptor needs a row in
// both, and the count of 127 asserted in call_entries.cpp must then change too. Each line but the
// last must end in a backslash, since a missing one ends the macro early. The SQL_API_ names need
// sqlext.h wherever a user of the list expands them.
#define ODBC_EXPORT_LIST(E) \
  E(SQLAllocConnect, EX_BOTH, SQL_API_SQLALLOCCONNECT)         \
  E(SQLAllocEnv, EX_BOTH, SQL_API_SQLALLOCENV)                 \
  E(SQLAllocHandle, EX_BOTH, SQL_API_SQLALLOCHANDLE)           \
  E(SQLAllocStmt, EX_BOTH, SQL_API_SQLALLOCSTMT)               \
  E(SQLBindCol, EX_BOTH, SQL_API_SQLBINDCOL)                   \
  E(SQLBindParameter, EX_BOTH, SQL_API_SQLBINDPARAMETER)       \
  E(SQLBulkOperations, EX_BOTH, SQL_API_SQLBULKOPERATIONS)     \
  E(SQLCancel, EX_BOTH, SQL_API_SQLCANCEL)                     \
  E(SQLCloseCursor, EX_BOTH, SQL_API_SQLCLOSECURSOR)           \
  E(SQLColAttribute, EX_TEXT, SQL_API_SQLCOLATTRIBUTE)         \
  E(SQLColumnPrivileges, EX_TEXT, SQL_API_SQLCOLUMNPRIVILEGES) \
  E(SQLColumns, EX_TEXT, SQL_API_SQLCOLUMNS)                   \
  E(SQLConnect, EX_TEXT, SQL_API_SQLCONNECT)                   \
  E(SQLCopyDesc, EX_BOTH, SQL_API_SQLCOPYDESC)                 \
  E(SQLDescribeCol, EX_TEXT, SQL_API_SQLDESCRIBECOL)           \
  E(SQLDescribeParam, EX_BOTH, SQL_API_SQLDESCRIBEPARAM)       \
  E(SQLDisconnect, EX_BOTH, SQL_API_SQLDISCONNECT)             \
  E(SQLDriverConnect, EX_TEXT, SQL_API_SQLDRIVERCONNECT)       \
  E(SQLEndTran, EX_BOTH, SQL_API_SQLENDTRAN)                   \
  E(SQLError, EX_TEXT, SQL_API_SQLERROR)                       \
  E(SQLExecDirect, EX_TEXT, SQL_API_SQLEXECDIRECT)             \
  E(SQLExecute, EX_BOTH, SQL_API_SQLEXECUTE)                   \
  E(SQLExtendedFetch, EX_BOTH, SQL_API_SQLEXTENDEDFETCH)       \
  E(SQLFetch, EX_BOTH, SQL_API_SQLFETCH)                       \
  E(SQLFetchScroll, EX_BOTH, SQL_API_SQLFETCHSCROLL)           \
  E(SQLForeignKeys, EX_TEXT, SQL_API_SQLFOREIGNKEYS)           \
  E(SQLFreeConnect, EX_BOTH, SQL_API_SQLFREECONNECT)           \
  E(SQLFreeEnv, EX_BOTH, SQL_API_SQLFREEENV)                   \
  E(SQLFreeHandle, EX_BOTH, SQL_API_SQLFREEHANDLE)             \
  E(SQLFreeStmt, EX_BOTH, SQL_API_SQLFREESTMT)                 \
  E(SQLGetConnectAttr, EX_TEXT, SQL_API_SQLGETCONNECTATTR)     \
  E(SQLGetConnectOption, EX_TEXT, SQL_API_SQLGETCONNECTOPTION) \
  E(SQLGetCursorName, EX_TEXT, SQL_API_SQLGETCURSORNAME)       \
  E(SQLGetData, EX_BOTH, SQL_API_SQLGETDATA)                   \
  E(SQLGetDescField, EX_TEXT, SQL_API_SQLGETDESCFIELD)         \
  E(SQLGetDescRec, EX_TEXT, SQL_API_SQLGETDESCREC)             \
  E(SQLGetDiagField, EX_TEXT, SQL_API_SQLGETDIAGFIELD)         \
  E(SQLGetDiagRec, EX_TEXT, SQL_API_SQLGETDIAGREC)             \
  E(SQLGetEnvAttr, EX_BOTH, SQL_API_SQLGETENVATTR)             \
  E(SQLGetFunctions, EX_BOTH, SQL_API_SQLGETFUNCTIONS)         \
  E(SQLGetInfo, EX_TEXT, SQL_API_SQLGETINFO)                   \
  E(SQLGetStmtAttr, EX_TEXT, SQL_API_SQLGETSTMTATTR)           \
  E(SQLGetStmtOption, EX_BOTH, SQL_API_SQLGETSTMTOPTION)       \
  E(SQLGetTypeInfo, EX_TEXT, SQL_API_SQLGETTYPEINFO)           \
  E(SQLMoreResults, EX_BOTH, SQL_API_SQLMORERESULTS)           \
  E(SQLNativeSql, EX_TEXT, SQL_API_SQLNATIVESQL)               \
  E(SQLNumParams, EX_BOTH, SQL_API_SQLNUMPARAMS)               \
  E(SQLNumResultCols, EX_BOTH, SQL_API_SQLNUMRESULTCOLS)       \
  E(SQLParamData, EX_BOTH, SQL_API_SQLPARAMDATA)               \
  E(SQLParamOptions, EX_BOTH, SQL_API_SQLPARAMOPTIONS)         \
  E(SQLPrepare, EX_TEXT, SQL_API_SQLPREPARE)                   \
  E(SQLPrimaryKeys, EX_TEXT, SQL_API_SQLPRIMARYKEYS)           \
  E(SQLProcedureColumns, EX_TEXT, SQL_API_SQLPROCEDURECOLUMNS) \
  E(SQLProcedures, EX_TEXT, SQL_API_SQLPROCEDURES)             \
  E(SQLPutData, EX_BOTH, SQL_API_SQLPUTDATA)                   \
  E(SQLRowCount, EX_BOTH, SQL_API_SQLROWCOUNT)                 \
  E(SQLSetConnectAttr, EX_TEXT, SQL_API_SQLSETCONNECTATTR)     \
  E(SQLSetConnectOption, EX_TEXT, SQL_API_SQLSETCONNECTOPTION) \
  E(SQLSetCursorName, EX_TEXT, SQL_API_SQLSETCURSORNAME)       \
  E(SQLSetDescField, EX_TEXT, SQL_API_SQLSETDESCFIELD)         \
  E(SQLSetDescRec, EX_BOTH, SQL_API_SQLSETDESCREC)             \
  E(SQLSetEnvAttr, EX_BOTH, SQL_API_SQLSETENVATTR)             \
  E(SQLSetParam, EX_BOTH, SQL_API_SQLSETPARAM)                 \
  E(SQLSetPos, EX_BOTH, SQL_API_SQLSETPOS)                     \
  E(SQLSetStmtAttr, EX_TEXT, SQL_API_SQLSETSTMTATTR)           \
  E(SQLSetStmtOption, EX_BOTH, SQL_API_SQLSETSTMTOPTION)       \
  E(SQLSpecialColumns, EX_TEXT, SQL_API_SQLSPECIALCOLUMNS)     \
  E(SQLStatistics, EX_TEXT, SQL_API_SQLSTATISTICS)             \
  E(SQLTablePrivileges, EX_TEXT, SQL_API_SQLTABLEPRIVILEGES)   \
  E(SQLTables, EX_TEXT, SQL_API_SQLTABLES)                     \
  E(SQLTransact, EX_BOTH, SQL_API_SQLTRANSACT)                 \
  E(GetSetupDatabase, EX_BOTH, 0)                              \
  E(GetSetupRegistry, EX_BOTH, 0)                              \
  E(LibMain, EX_BOTH, 0)                                       \
  E(WEP, EX_BOTH, 0)                                           \
  E(kvb_xa_switch, EX_BOTH, 0)                                 \
  E(SQLGetXaEnv, EX_BOTH, 0)                                   \
  E(SQLGetXaConnect, EX_BOTH, 0)                               \
  E(GetXaSwitch, EX_BOTH, 0)

// Formats and argument lists that several rows share.
#define ODBC_FMT_CATALOG4                                                                           \
  "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX "    \
  "cbTableName=%d szColumnName=%lX cbColumnName=%d"
// Pairs with ODBC_ARGS_CATALOG3 in the PrimaryKeys and TablePrivileges rows. Six conversions meet
// seven types, so the closing char stays unprinted. A length of -3 is sign-extended to 64 bits by
// MakeTraceArg, narrowed to int again by FormatOne, and therefore prints as -3 and not as a large
// number.
#define ODBC_FMT_TABLE3 \
  "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX cbTableName=%d"
// Takes the same ODBC_ARGS_CATALOG4 types as ODBC_FMT_CATALOG4 and differs in the labels of the
// last pair, which is a table type here and a column name there. The build check cannot tell the
// two apart, because it compares widths and not labels; a mix-up would show up in the trace text
// alone.
#define ODBC_FMT_TABLES                                                                             \
  "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX "    \
  "cbTableName=%d szTableType=%lX cbTableType=%d"
// The longest of the shared catalog lines, so it is the one to watch against kTraceArgsMax. Labels
// and spaces take 127 characters; six addresses of 12 hex digits add 72 and six lengths of -3 add
// 12, which gives 211 of the 250 characters kept. Longer labels could push the last foreign key
// fields past the cut in frame_FormatArgs.
#define ODBC_FMT_FOREIGNKEYS                                                                        \
  "szPkTQual=%lX cbPkTQual=%d szPkTOwn=%lX cbPkTOwn=%d szPkTName=%lX cbPkTName=%d szFkTQual=%lX " \
  "cbFkTQual=%d szFkTOwn=%lX cbFkTOwn=%d szFkTName=%lX cbFkTName=%d"
// Used with ODBC_ARGS_CATALOG4, like the table formats of four name and length pairs, but labelled
// for procedures. Each name is printed as the address of its text, because %lX is given a pointer.
#define ODBC_FMT_PROCCOLUMNS                                                                         \
  "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX "          \
  "cbProcName=%d szColumnName=%lX cbColumnName=%d"
// The procedure counterpart of ODBC_FMT_TABLE3: the same six conversions in the same order over
// ODBC_ARGS_CATALOG3, with other labels. Keep the conversions in step with that argument list,
// since the nth conversion reads the nth argument whatever its label says.
#define ODBC_FMT_PROCEDURES \
  "szProcQualifier=%lX cbProcQualifier=%d szProcOwner=%lX cbProcOwner=%d szProcName=%lX cbProcName=%d"
// The column type comes first and the scope and nullable options last, with three name and length
// pairs between them. The order has to follow ODBC_ARGS_SPECIALCOLUMNS: moving a %u onto a name's
// position would put an Int conversion on a pointer, and MakeCallEntry would then fail to compile.
#define ODBC_FMT_SPECIALCOLUMNS                                                                       \
  "fColType=%u szTableQual=%lX cbTableQual=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX "   \
  "cbTableName=%d fScope=%u fNullable==%u"
// Three name and length pairs, then two options printed with %u because they are SQLUSMALLINT.
// Those are zero-extended by MakeTraceArg, so a value such as 65535 prints as 65535 and not as -1.
#define ODBC_FMT_STATISTICS                                                                          \
  "szTableQualifier=%lX cbTableQualifier=%d szTableOwner=%lX cbTableOwner=%d szTableName=%lX "     \
  "cbTableName=%d fUnique=%u fAccuracy=%u"
// The data source, user and password are traced as the addresses of their texts plus their
// lengths. A format cannot ask for the text itself: TraceFormatFits rejects %s, and FormatOne has
// no branch that reads through a pointer. The password's characters therefore do not enter this
// line.
#define ODBC_FMT_CONNECT "szDSN=%lX cbDSN=%d szUID=%lX cbUID=%d szPWD=%lX cbPWD=%d"
// Apart from the column number and the buffer size, each field is the address of an output. The
// line is written by frame_TraceCall before the handler runs, so it can tell which outputs the
// caller asked for (0 for a null pointer) but not what they will receive.
#define ODBC_FMT_DESCRIBECOL                                                                         \
  "icol=%u szColName=%lX cbColNameMax=%d pcbColName=%lX pfSqlType=%lX pcbColDef=%lX pibScale=%lX " \
  "pfNullable=%lX"
// Shared by the six Error rows. They set clear to 0, because emptying the queue in frame_Begin
// would destroy the very diagnostics the call is about to read; the same 0 keeps frame_End from
// running the failover check. The line break inside the format is copied as an ordinary character
// and counts toward the 250.
#define ODBC_FMT_ERROR "szSqlState=%lX pfNativeError=%lX\nszErrorMsg=%lX cbErrorMsgMax=%d pcbErrorMsg=%lX"
// The attribute is a signed SQLINTEGER printed with %u, which passes the build check because
// TraceFormatFits compares width and not sign. An attribute of 113 prints as 113, whereas -1 would
// print as 4294967295.
#define ODBC_FMT_GETCONNECTATTR "Attribute=%u ValuePtr=%lX BufferLength=%d StringLengthPtr=%lX"
// The record number and field identifier are SQLSMALLINT values and the buffer length is an
// SQLINTEGER, yet %d suits both, since TraceClassOf puts integers of up to four bytes in the Int
// class. The value and string length fields are output addresses.
#define ODBC_FMT_GETDESCFIELD \
  "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX BufferLength=%d StringLengthPtr=%lX"
// Ten conversions for the eleven types of ODBC_ARGS_GETDESCREC. Labels and separators take 116
// characters and eight addresses of 12 digits take 96, so record 1 with a buffer of 128 gives 216
// characters, still below the limit of 250. The fields after the buffer length are the addresses
// of outputs, not the record's values.
#define ODBC_FMT_GETDESCREC                                                                     \
  "RecNumber=%d\nName=%lX BufferLength=%d StringLengthPtr=%lX\nTypePtr=%lX SubTypePtr=%lX "     \
  "LengthPtr=%lX\nPrecisionPtr=%lX ScalePtr=%lX NullablePtr=%lX"
// Shared by the eight GetDiagField rows, four handle kinds in a narrow and a wide form. The trace
// line still tells them apart: frame_TraceCall prints the call name, with or without the W, and a
// handle label chosen by kind, such as hStmt or hDesc.
#define ODBC_FMT_DIAGFIELD "RecNumber=%d DiagIdentifier=%d\nDiagInfoPtr=%lX BufferLength=%d StringLengthPtr=%lX"
// Shared by the eight GetDiagRec rows, which also set clear to 0 so that reading a record leaves
// the queue in place. The SQLSTATE, native error and message fields are the addresses of the
// caller's buffers, so the diagnostic itself does not appear in this line.
#define ODBC_FMT_DIAGREC                                                                        \
  "RecNumber=%d, SqlState=%lX, NativeErrorPtr=%lX, MessageText=%lX, BufferLength=%d, "         \
  "TextLengthPtr=%lX"
// The information type is unsigned and uses %u, while the buffer size is a signed SQLSMALLINT and
// uses %d, so a negative size stays recognisable in the trace.
#define ODBC_FMT_GETINFO "fInfoType=%u rgbInfoValue=%lX cbInfoValueMax=%d pcbInfoValue=%lX"
// The %08lX pads to at least eight digits and does not shorten: a null pointer prints as 00000000,
// while an address such as 7FFE12345678 keeps its twelve digits. FormatOne copies each conversion
// into a 16-byte buffer, so one with flags and width may be at most 15 characters long.
#define ODBC_FMT_GETSTMTATTR "Attribute=%d ValuePtr=%08lX BufferLength=%d StringLengthPtr=%08lX"
// Both lengths are SQLINTEGER here, unlike the SQLSMALLINT lengths of the catalog formats, but %d
// covers either width. The wide entry point converts its input first, so szSqlIn is then the
// address of the converted text and not that of the caller's own buffer.
#define ODBC_FMT_NATIVESQL "szSqlIn=%lX cbSqlIn=%d szSqlStr=%lX cbSqlStrMax=%d pcbSqlStr=%lX"
// In ODBC the value argument holds either a pointer or an integer cast to one, depending on the
// field. It prints in hexadecimal in both cases, so an integer value of 10 appears as A. No output
// address follows the length, because the call only hands a value in.
#define ODBC_FMT_SETDESCFIELD "RecNumber=%d FieldIdentifier=%d\nValuePtr=%lX StringLength=%d"

// The parentheses are part of the value. ODBC_CALL_TYPE places the list directly after
// ODBC_CALL_TAIL, where it becomes that macro's argument list and turns into a comma followed by
// the types; without them the tail macro would not be invoked. These macros may stand below
// ODBC_CALL_LIST, since they are expanded where the list is used and not where it is defined.
#define ODBC_ARGS_CATALOG3 (SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, char)
// Serves ColumnPrivileges, Columns, ProcedureColumns and Tables in both forms, under three
// different formats. Changing a type here therefore changes the descriptors of eight rows, and
// their handlers and exports must follow or the build fails.
#define ODBC_ARGS_CATALOG4 \
  (SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, char)
// Six name and length pairs, primary key table first and foreign key table second, as the labels
// of ODBC_FMT_FOREIGNKEYS show. The two halves have identical types, so the compiler would not
// notice an export that passed them in the wrong order.
#define ODBC_ARGS_CATALOG6                                                                          \
  (SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, \
   SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, char)
// Ten types for nine conversions. The options at both ends are SQLUSMALLINT and must be passed as
// exactly that type, because kCallArgFits allows no integer conversion: an export handing over an
// int would stop at the static_assert in CallODBC.
#define ODBC_ARGS_SPECIALCOLUMNS                                                                   \
  (SQLUSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT,          \
   SQLUSMALLINT, SQLUSMALLINT, char)
// Nine types, as many as ODBC_ARGS_CATALOG4, but the seventh and eighth are options and not a name
// with its length. Using the wrong list would be caught while building the descriptor, as %u does
// not fit the pointer in seventh place.
#define ODBC_ARGS_STATISTICS \
  (SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT, char)
// The types are the same as in ODBC_ARGS_CATALOG3, with the three texts being data source, user
// and password. The separate name lets the signature of the connect calls change without touching
// the catalog rows.
#define ODBC_ARGS_CONNECT (SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, char)
// The name buffer is SQLPOINTER so that one handler can serve both forms: kCallArgFits lets a
// narrow or a wide character pointer through to an untyped parameter. The other outputs get no
// such freedom, so the column size must arrive as SQLULEN * and an SQLLEN * would be refused.
#define ODBC_ARGS_DESCRIBECOL                                                                      \
  (SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLULEN *, SQLSMALLINT *, \
   SQLSMALLINT *, char)
// The DriverConnect row prints the window handle with %p, which the check accepts for pointers
// alone, so the descriptor builds where SQLHWND is a pointer type. The input string is SQLCHAR *
// because it arrives converted, while the output buffer is untyped and the closing char tells the
// handler which form was called.
#define ODBC_ARGS_DRIVERCONNECT \
  (SQLHWND, SQLCHAR *, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT, char)
// The state and message buffers are untyped because both the narrow and the wide entry point write
// through them. The handle kind is not an argument: each kind has its own handler, such as
// DoErrorStmt, which receives the object already typed.
#define ODBC_ARGS_ERROR (SQLPOINTER, SQLINTEGER *, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)
// Eleven types, the last of them the char that is not printed. The length output is an SQLLEN *
// between SQLSMALLINT pointers; the trace check sees all of them as pointers and would miss a
// swap, but the handler's type and the comparison in CallODBC would not.
#define ODBC_ARGS_GETDESCREC                                                                      \
  (SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *, SQLSMALLINT *, SQLLEN *,  \
   SQLSMALLINT *, SQLSMALLINT *, SQLSMALLINT *, char)
// The information buffer is SQLPOINTER because, depending on the field asked for, ODBC returns
// either a number or text through it. The string length output is an SQLSMALLINT *, whereas
// GetDescField takes an SQLINTEGER * in that place, so the two lists cannot be shared.
#define ODBC_ARGS_DIAGFIELD (SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)
// Seven types for six conversions. It differs from ODBC_ARGS_ERROR by the record number in front,
// which lets a caller name the record it wants.
#define ODBC_ARGS_DIAGREC \
  (SQLSMALLINT, SQLPOINTER, SQLINTEGER *, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *, char)
// clang-format on
