// The XA switch's exports and the hooks through which the switch reaches the
// ODBC layer. The switch calls the driver's own handle functions: inside the
// library they bind to the library's own definitions (-Bsymbolic-functions),
// never to a Driver Manager loaded in the same process.
#include "odbc/entry/xa_exports.h"

#include <sql.h>
#include <sqlext.h>

#include "odbc/core/installer.h"
#include "odbc/connect/settings.h"
#include "odbc/core/driver_globals.h"
#include "odbc/core/trace.h"
#include "odbc/core/zora_api.h"
#include "odbc/core/objects.h"
#include "util/handle_table.h"
#include "xa/dtc.h"
#include "xa/xa_switch.h"

namespace {

bool ConnBinding(SQLHDBC dbc, AgentHolder **holder, uint32_t *agentConn, int32_t *hasXA) {
  auto *conn = static_cast<OdbcConn *>(
      HDL_Lookup(&DrvConnTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dbc))));
  if (conn == nullptr) return false;
  *holder = &conn->holder;
  *agentConn = conn->agentConn;
  *hasXA = conn->cn_hasXA;
  return true;
}

void SetBranch(SQLHDBC dbc, int32_t associated) {
  auto *conn = static_cast<OdbcConn *>(
      HDL_Lookup(&DrvConnTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dbc))));
  if (conn != nullptr) conn->xaBranch = associated != 0 ? 1 : 0;
}

int ProfileString(const char *section, const char *key, const char *defaultValue, char *buffer, int size) {
  return INST_GetPrivateProfileString(section, key, defaultValue, buffer, size, "odbc.ini");
}

void TraceOpen() {
  if (TRC_XaStream.load() == nullptr) TRC_Open(TRC_XA);
}

void TraceClose() { TRC_Close(TRC_XA); }

void TraceLine(int withThreadId, const char *text) { TRC_XaPrintf(withThreadId, "%s", text); }

FILE *TraceStream() { return TRC_XaStream.load(); }

}  // namespace

void DrvInstallXaHooks() {
  static const XaDriverHooks kHooks = {
      SQLAllocHandle, SQLSetEnvAttr, SQLDriverConnect, SQLDisconnect, SQLFreeHandle, ConnBinding,
      SetBranch,      CFG_FindValue, ProfileString,    TraceOpen,     TraceClose,    TraceLine,
      TraceStream,
  };
  XA_SetDriverHooks(&kHooks);
}

ZORA_API xa_switch_t *kvb_xa_switch() { return XA_Switch(); }

ZORA_API SQLRETURN SQL_API SQLGetXaEnv(SQLHENV *out) { return XA_GetEnv(out); }

ZORA_API SQLRETURN SQL_API SQLGetXaConnect(SQLHDBC *out) { return XA_GetConnect(out); }

// For a transaction manager's recovery: the XA switch, with the DTC layer
// started. The result is an HRESULT and flags a DWORD (32 bits each).
ZORA_API int32_t GetXaSwitch(uint32_t flags, xa_switch_t **out) { return DTC_GetXaSwitch(flags, out); }
