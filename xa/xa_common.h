// What the XA switch shares with the DTC layer, free of the ODBC headers
// (whose Windows-style type names would clash with xa/oletx.h): the switch
// itself, odbc.ini values and the XA trace, each reached through the ODBC
// layer's hooks (xa/xa_switch.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "xa/xa.h"

struct AgentOps;

// The switch: starts the XA layer once (xa_Startup: the XA trace and the
// switch) and returns it. Exported as kvb_xa_switch.
xa_switch_t *XA_Switch();
// Fills the switch, once per process. 1.
int32_t xa_BuildSwitch();

// The data source name inside an xa_info string, read as a connect string
// (the ODBC layer's reading, through the hooks: keys whole and without
// regard to case, braces removed), trailing blanks removed, into out (256
// bytes). 0 when there is no DSN key, the name does not fit, or there are no
// hooks.
int32_t xa_ParseDsn(const char *xaInfo, char *out);
// The XaInfo value of a data source's odbc.ini section into out (length
// bytes, NUL-filled first): 1, "" when the value is missing; 0 when it has
// length characters or more.
int32_t xa_GetXaInfo(const char *dsn, char *out, int32_t length);
// The generation of agent connection conn as the agent answers it through
// table (AGENT_CONN_GENERATION): never 0 for a connection; 0 when conn names
// none, or when the agent does not tell (no DRV_GetInfo, or the code not
// supported). An object that keeps conn beyond the ODBC connection records
// it when it takes the handle and compares before each call.
uint32_t xa_AgentConnGeneration(const AgentOps *table, uint32_t conn);
// The name of an XA return code for the trace; "Unknown" for any other value.
const char *xa_CodeName(int32_t code);

// One value of a data source's section of odbc.ini into buffer (size bytes,
// terminated), defaultValue when missing: the characters read; 0 without
// the hooks.
int xa_ProfileString(const char *section, const char *key, const char *defaultValue, char *buffer, int size);
// The XA trace: opened when it is not open yet, closed, and its stream while
// open (NULL otherwise or without the hooks).
void xa_OpenTrace();
void xa_CloseTrace();
FILE *xa_TraceStream();
