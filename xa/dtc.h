// Distributed transactions as the ODBC layer and the library hooks reach
// them: the DTC resource dispenser functions used by enlistment
// (SQL_ATTR_ENLIST_IN_DTC) and connection close, and the shutdown of the DTC
// and XA layers at library unload.
//
// This platform has no DTC: DTC_Init fails, so an enlistment answers error
// 170 before a dispenser is ever created; the other functions answer as they
// do for a NULL dispenser.
#pragma once

#include <cstdint>

struct AgentHolder;
struct PlatLock;
struct COdbcResourceDispenser;  // a resource dispenser (opaque to callers)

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
// Drops one reference; the references left, or -1 for NULL.
int32_t DTC_ReleaseDispenser(COdbcResourceDispenser *dispenser);

// Library unload: releases every dispenser and the DTC layer's state.
void DTC_Shutdown();
// Library unload, after DTC_Shutdown: ends the XA switch's trace and state.
void xa_Shutdown();
