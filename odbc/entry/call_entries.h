// The call descriptors, one ce_<id> per row of ODBC_CALL_LIST (call_list.h).
// An export hands its descriptor and its arguments to CallODBC:
//
//   SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) { return CallODBC(ce_Execute, hstmt); }
#pragma once

#include "odbc/entry/call_frame.h"
#include "odbc/entry/call_list.h"

// CallEntry<kind, argument types...> from a row's kind and parenthesized
// argument list.
#define ODBC_CALL_TAIL(...) __VA_OPT__(, __VA_ARGS__)
#define ODBC_CALL_TYPE(kind, args) CallEntry<kind ODBC_CALL_TAIL args>

#define ODBC_CALL_DECLARE(id, name, kind, clear, async, format, handler, args) \
  extern const ODBC_CALL_TYPE(kind, args) ce_##id;
ODBC_CALL_LIST(ODBC_CALL_DECLARE)
#undef ODBC_CALL_DECLARE

// Number of descriptors.
#define ODBC_CALL_COUNT_ONE(id, name, kind, clear, async, format, handler, args) +1
inline constexpr int kOdbcCallCount = 0 ODBC_CALL_LIST(ODBC_CALL_COUNT_ONE);
#undef ODBC_CALL_COUNT_ONE

// Every descriptor's untyped part, in list order (for tests and listings).
extern const CallEntryInfo *const kOdbcCallInfos[];
