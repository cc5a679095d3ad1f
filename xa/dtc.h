// Distributed transactions as the ODBC layer and the library hooks reach
// them: the DTC resource dispenser functions used by enlistment
// (SQL_ATTR_ENLIST_IN_DTC) and connection close, and the shutdown of the DTC
// and XA layers at library unload.
//
// The dispenser (xa/dtc_dispenser.h) reaches the transaction manager through
// the provider library named by KVB_DTC_PROVIDER (xa/oletx.h); without one,
// RMConnect fails before the connection is touched and the enlistment
// answers error 170.
#pragma once

#include <cstdint>

struct AgentHolder;
struct xa_switch_t;
struct PlatLock;
class COdbcResourceDispenser;  // a resource dispenser (opaque to callers)

// Once per process: sets the DTC layer up. 0 on success; on failure the low
// 16 bits are all set (callers test only those).
[[nodiscard]] int32_t DTC_Init();

// A dispenser for one enlistment, holding one reference, or NULL. The
// transaction is the application's ITransaction; the server handle and the
// connection lock are accepted and not used; the connect string
// ("DSN=...;UID=...;PWD=...;") is copied.
[[nodiscard]] COdbcResourceDispenser *DTC_CreateDispenser(void *transaction, int32_t serverHandle,
                                                         uint32_t agentConn, AgentHolder *holder,
                                                         PlatLock *connLock, PlatLock *callLock,
                                                         const char *connectString);
// Connects the dispenser to the transaction manager / enlists it in its
// transaction: 0, or -1 on failure (also for NULL).
[[nodiscard]] int16_t DTC_RMConnect(COdbcResourceDispenser *dispenser);
[[nodiscard]] int16_t DTC_RMEnlist(COdbcResourceDispenser *dispenser);
// Detaches the dispenser from the ODBC connection (its call lock is not
// touched again: the connection may be freed) and drops the connection's
// reference; the references left, or -1 for NULL. A dispenser whose branch
// has completed closes the agent's XA mode here, so that the connection can
// enlist again at once; one still in a transaction leaves that to its last
// release.
int32_t DTC_ReleaseDispenser(COdbcResourceDispenser *dispenser);
// Where a dispenser's branch stands, for a new enlistment of its connection
// in transaction: DTC_BRANCH_DONE when no branch is in progress (the
// transaction completed, or none started), DTC_BRANCH_SAME when one is in
// progress in that very transaction, DTC_BRANCH_OTHER when one is in
// progress in another. DTC_BRANCH_DONE for NULL.
enum : int32_t { DTC_BRANCH_DONE = 0, DTC_BRANCH_SAME = 1, DTC_BRANCH_OTHER = 2 };
[[nodiscard]] int32_t DTC_BranchOf(COdbcResourceDispenser *dispenser, const void *transaction);

// GetXaSwitch, for a transaction manager's recovery: DTC_Init, then the
// driver's XA switch into *out. An HRESULT (plain types here, since the
// ODBC headers and xa/oletx.h do not mix): S_OK; E_FAIL when DTC_Init fails,
// E_INVALIDARG for a NULL out. flags is not read.
int32_t DTC_GetXaSwitch(uint32_t flags, xa_switch_t **out);

// The number of dispensers alive (tests).
[[nodiscard]] int32_t DTC_LiveDispensers();

// Library unload: ends the DTC layer's state. A dispenser still referenced
// is not destroyed: it is detached from its connection (DTC_ReleaseDispenser)
// and stays valid until its last release.
void DTC_Shutdown();
// Library unload, after DTC_Shutdown: ends the XA switch's trace and state.
void xa_Shutdown();
