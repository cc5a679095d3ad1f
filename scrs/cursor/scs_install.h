// The cursor layer's installation over the agent operations table, the
// binding through which it reaches the layer below, and its bookkeeping of
// connections: every connection is booked in its environment's connect list
// with a copy of the request that opened it, and gets a key-column cache.
//
// Installation: the first SCS_LayerInstall copies the holder it is given
// (the lower binding, kept for good) and builds the layer table over that
// holder's table; every installation then points its holder at the layer
// table. The library installs the layer through the agent's hook
// (SCS_RegisterLayer at load); JDBC_RegisterAgent then calls it for every
// holder it fills. The slots the layer serves are listed once in
// scs_install.cpp (SCS_SLOT_MAP); the others keep the lower table's entries.
//
// Locks: the connect-list lock is constant-initialised and never destroyed;
// the list changes only under it, and the agent is never called under it.
// Results are internal error numbers.
#pragma once

#include <cstdint>

#include "drv_jdbc/agent_ops.h"

// One node of an environment's connect list (heap, zeroed).
struct ScsConnEntry {
  AgentConnectRequest *request;  // heap copy of the connect request (texts copied; flag, lastText and reserved 0)
  uint32_t handle;               // the agent connection it opened
  ScsConnEntry *next;            // next connection of the environment, in connect order
};

// Installs the layer over holder (see above); returns holder.
AgentHolder *SCS_LayerInstall(AgentHolder *holder);
// Hands SCS_LayerInstall to the agent's registration (library load).
void SCS_RegisterLayer();
// The lower binding: the holder the first installation was given; its table
// is null before any installation.
const AgentHolder *SCS_LowerBinding();

// DRV_Connect: the lower connect, then the booking. 0; the lower error (nothing
// booked); ERR_BAD_ARGUMENT when the agent has no record for the environment
// or the new connection; ERR_NO_MEMORY when the request copy or the cache
// cannot be made. On those two the new connection is closed below first.
int SCS_Connect(uint32_t env, const AgentConnectRequest *request, uint32_t *outConn);
// DRV_Disconnect: ERR_BAD_ARGUMENT for a handle that names no agent
// connection (nothing is called below); else drops the booking and the cache and returns the lower result.
int SCS_Disconnect(uint32_t conn);
// Key-column cache visitor: frees one key-column list (a DynArray*); 0.
int scs_p_FreeKeyCacheEntry(uint64_t value, const void *key, void *user);
// Empties the key-column cache of an agent connection: every list goes, and
// the next cursor over any table asks the catalog again. A cache that cannot
// be made anew is dropped (the connection then asks every time). Nothing for
// a handle that names no connection. Under the connection's call lock.
void scs_p_ForgetKeyColumns(uint32_t conn);

// The connect-list lock (also taken by the row-version code's auxiliary
// connections, which read the list).
void scs_ConnectListLock();
void scs_ConnectListUnlock();
// The first node of the environment's connect list whose handle is conn, or
// null. Caller holds the connect-list lock.
ScsConnEntry *scs_FindConnEntry(uint32_t env, uint32_t conn);
