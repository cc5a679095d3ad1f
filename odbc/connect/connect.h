// SQLConnect and SQLDriverConnect: both end in ConnDriverConnect, which
// gathers the connection settings (odbc/connect/settings.h), decides on the login
// dialog, moves the settings into the connection and a settings block of the
// connect's own, composes the output connect string, opens the connection
// (ConnOpen) and copies the output string back.
//
// The settings table is process-wide: its part runs under the connect
// critical section (DrvConnectLock), from the loading of the settings until
// the table is cleared. The open runs outside it, so a connect that waits on
// the network holds up no other connect.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"

struct CfgPreset;

// Arguments of the connect body.
struct DriverConnectArgs {
  SQLHWND window;           // parent window of the login dialog
  const SQLCHAR *in;        // connect string (UTF-8 in mode 'W'), or NULL
  SQLSMALLINT inLength;     // its length in bytes, or SQL_NTS
  SQLPOINTER out;           // output buffer: bytes in mode 'A', UTF-16 units in 'W'; or NULL
  SQLSMALLINT outMax;       // its size in the same units
  SQLSMALLINT *outLength;   // full length of the output string, or NULL
  SQLUSMALLINT completion;  // SQL_DRIVER_NOPROMPT, _COMPLETE, _PROMPT, _COMPLETE_REQUIRED
  char mode;                // 'W' for a wide entry point, else 'A'
  const CfgPreset *preset;  // values given whole (SQLConnect's user and password), or NULL
};

// The connect body; the caller holds the connection's call lock. SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (the output
// string was cut: 01004), SQL_NO_DATA (the dialog was cancelled; nothing
// recorded) or SQL_ERROR with the error on the connection.
SQLRETURN ConnDriverConnect(OdbcConn *conn, const DriverConnectArgs &args);

// Handlers (rows of the call list). The output buffer of DoDriverConnect is
// UTF-16 in mode 'W'.
SQLRETURN DoDriverConnect(OdbcConn *conn, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength,
                          SQLPOINTER out, SQLSMALLINT outMax, SQLSMALLINT *outLength,
                          SQLUSMALLINT completion, char mode);
SQLRETURN DoConnect(OdbcConn *conn, SQLCHAR *dsn, SQLSMALLINT dsnLength, SQLCHAR *uid,
                    SQLSMALLINT uidLength, SQLCHAR *pwd, SQLSMALLINT pwdLength, char mode);

// The DeferLongFetch setting of the last connect (read when the output
// string is composed).
[[nodiscard]] bool ConnDeferLongFetch();
