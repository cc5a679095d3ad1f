// The driver as an X/Open XA resource manager: the switch "TARNWICK" that
// a transaction manager finds through kvb_xa_switch, its ten entry points,
// and the handles SQLGetXaEnv and SQLGetXaConnect give a thread inside its
// transaction.
//
// xa_switch_open opens a connection of this very driver through the driver's
// own entry points, with xa_info as the connect string, puts its agent
// connection into XA mode (slot DRV_XaOpen through the connection's table,
// so through the worker-thread layer) and associates it with the calling
// thread. The other entry points find the calling thread's association and
// call the matching XA slot. A thread holds at most one association.
//
// The verbs on an XID answer XAER_INVAL for an XID that xid_IsValid refuses
// (util/xa_defs.h), without reaching the agent; otherwise the agent's code
// unchanged. xa_switch_close answers XAER_PROTO while a branch started
// through the switch is associated with the connection or suspended, and
// passes on a refusal of the agent's close; either way the association and
// the connection stay as they were. A close that succeeds disconnects the
// connection without the agent reconnecting it first.
//
// The application may disconnect or free the XA connection it got from
// SQLGetXaConnect; its agent connection handle may then be given to a newer
// connection. The switch keeps the handle's generation from the open and
// never reaches a handle whose generation changed: the verbs, recover and
// complete answer XAER_RMFAIL, SQLGetXaConnect answers -1, and
// xa_switch_close answers XAER_RMERR and drops the association (so that
// the thread can open again) without touching either handle.
//
// The switch sits beside the cursor layer and reaches the ODBC layer only
// through XaDriverHooks, which the ODBC layer installs at library load
// (without them every open fails with XAER_RMERR and nothing is traced).
//
// Every entry point writes its call and its result to the XA trace; the
// trace names the data source of an xa_info string, never the string itself
// (it may hold a password).
#pragma once

#include <sql.h>

#include <cstdint>
#include <cstdio>

#include "xa/xa_common.h"

struct AgentHolder;

// What the switch needs of the ODBC layer.
struct XaDriverHooks {
  // The driver's own handle calls (narrow text in both builds).
  SQLRETURN (*allocHandle)(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output);
  SQLRETURN (*setEnvAttr)(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
  SQLRETURN (*driverConnect)(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength, SQLCHAR *out,
                             SQLSMALLINT outMax, SQLSMALLINT *outLength, SQLUSMALLINT completion);
  SQLRETURN (*disconnect)(SQLHDBC dbc);
  SQLRETURN (*freeHandle)(SQLSMALLINT type, SQLHANDLE handle);
  // The agent binding of a connection handle: false when dbc names no
  // connection of the driver; otherwise its holder, its agent connection
  // handle (0 without one) and whether its agent declares XA.
  bool (*connBinding)(SQLHDBC dbc, AgentHolder **holder, uint32_t *agentConn, int32_t *hasXA);
  // Tells the connection whether a branch is associated with it (1) or not
  // (0): inside one it reports autocommit off and refuses SQLEndTran.
  void (*setBranch)(SQLHDBC dbc, int32_t associated);
  // The value of key in a connect string, read as SQLDriverConnect reads it
  // (odbc/connect/settings.h, CFG_FindValue): true when there and it fits.
  bool (*connectValue)(const char *text, const char *key, char *out, int32_t size);
  // One value of a data source's section of odbc.ini into buffer (size
  // bytes, terminated), defaultValue when missing: the characters read.
  int (*profileString)(const char *section, const char *key, const char *defaultValue, char *buffer,
                       int size);
  // The XA trace: opened when not open yet, closed, and one line written
  // (with withThreadId not 0 prefixed by the thread id).
  void (*traceOpen)();
  void (*traceClose)();
  void (*traceLine)(int withThreadId, const char *text);
  // The XA trace's stream while it is open, else NULL: the DTC trace writes
  // its own lines into it (xa/dtc_trace.h).
  FILE *(*traceStream)();
};
// Installs the hooks (copied); NULL uninstalls. At library load, before a
// transaction manager can reach the switch.
void XA_SetDriverHooks(const XaDriverHooks *hooks);

// --- Exported through the ODBC layer ------------------------------------------
// kvb_xa_switch: XA_Switch (xa/xa_common.h).
// SQLGetXaEnv / SQLGetXaConnect: the shared environment, or the connection
// of the calling thread's association. -1 (SQL_ERROR) for a NULL out and
// for a thread without an association (*out 0 then); 0 otherwise.
SQLRETURN XA_GetEnv(SQLHENV *out);
SQLRETURN XA_GetConnect(SQLHDBC *out);

// --- Start and stop -----------------------------------------------------------
// Once per process: opens the XA trace and fills the switch. 0.
int16_t xa_Startup();
// (xa_BuildSwitch and the calls shared with the DTC layer are in
// xa/xa_common.h; xa_Shutdown is in xa/dtc.h, with the other unload calls.)
