// The agent's XA operations, slots DRV_XaClose to DRV_XaStart of AgentOps. An XA open
// re-opens the agent connection through the XA data source of its class
// list (same agent handle); an XA close re-opens it through the plain class;
// the verbs call the connection's XAResource (j_xa.h); recover hands out a
// cached scan in portions.
//
// Results are X/Open codes: XA_OK, XA_RDONLY (prepare), the code of a failed
// XAResource call (j_xa.h), XAER_INVAL for an unknown handle, no Java
// environment, the TMASYNC bit in flags or a call out of its state.
// DRV_XaRecover answers the number of XIDs delivered. Nothing here takes a
// lock: the worker-thread layer, when present, runs a connection's XA calls
// on its one worker.
#pragma once

#include <cstdint>

struct XID;

// Open: connects through the XA data source and gets its metadata before it
// closes the plain connection, so that any failure (the XA connect, or the
// close of the plain connection, which Derby refuses during a local
// transaction) keeps the plain connection working and answers XAER_INVAL
// with the back end's errors on the connection's list. The plain
// connection's autocommit, read-only, isolation and catalog are kept; the
// last three are applied to the XA connection (a failure is logged only).
// XAER_INVAL without an XA class or when already in XA mode.
int DRV_XaOpen(uint32_t conn, int32_t unused, const char *xaInfo, int32_t rmid, int32_t flags);
// Close: XA_OK at once outside XA mode. Connects through the plain class and
// applies the four kept settings before it closes the XA objects; a failure
// answers XAER_INVAL (posted) and stays in XA mode. With AGENT_XA_CLOSE_LAST
// in flags no plain connection is made: the record is left without a Java
// connection for the disconnect that follows. A back end that refuses to
// close the XA connection answers XAER_RMERR (posted) and the connection
// stays in XA mode as it was; a refusal of the XA data source's pooled
// connection, once the connection itself is closed, answers XAER_RMERR too
// and leaves XA mode.
int DRV_XaClose(uint32_t conn, const char *xaInfo, int32_t rmid, int32_t flags);
int DRV_XaStart(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags);
int DRV_XaEnd(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags);
int DRV_XaPrepare(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags);
// One phase when TMONEPHASE is set in flags.
int DRV_XaCommit(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags);
int DRV_XaRollback(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags);
int DRV_XaForget(uint32_t conn, const XID *xid, int32_t rmid, int32_t flags);
// TMSTARTRSCAN drops the cache and scans; without a cache (no scan started,
// or one that found nothing) XAER_INVAL. Copies up to count XIDs from the
// cache position; TMENDRSCAN drops the cache after the copy. XAER_INVAL for
// a negative count or a null array with a count above 0.
int DRV_XaRecover(uint32_t conn, XID *outXids, int32_t count, int32_t rmid, int32_t flags);
// Asynchronous operations are never outstanding: XAER_INVAL always.
int DRV_XaComplete(uint32_t conn, int32_t *handle, int32_t *retval, int32_t rmid, int32_t flags);
