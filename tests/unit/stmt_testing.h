// A connected connection over the fake agent for the statement, descriptor
// and diagnostic tests: driver globals started, one environment of a chosen
// ODBC version, one connection whose holder is the fake's table, and small
// readers of diagnostic records.
#pragma once

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "odbc/handles/conn.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/diag.h"
#include "odbc/core/driver_globals.h"
#include "odbc/handles/stmt.h"
#include "tests/support/fake_agent.h"
#include "util/heap.h"

// A driver handle is a 32-bit number widened into a pointer, not an address, so the result must
// not be dereferenced. NewStmt makes the reverse conversion before it looks the object up.
inline void *HandleOf(uint32_t value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

// Slots in use in a handle table.
inline int LiveHandles(const HandleTable &table) { return table.capacity - table.freeSlots; }

// Only one instance may live at a time: the constructor creates the handle tables and sets the
// flags that are global to the driver, and the destructor takes the same ones down.
class StmtWorld {
 public:
  explicit StmtWorld(int32_t odbcVersion = SQL_OV_ODBC3) {
    const uint32_t seeds[] = {kSeedEnv, kSeedConn, kSeedStmt, kSeedDesc};
    HandleTable *tables[] = {&DrvEnvTable, &DrvConnTable, &DrvStmtTable, &DrvDescTable};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(HDL_Create(tables[i], seeds[i]), 0);
      HDL_EnableLock(tables[i]);
    }
    DrvResetThreadSafe();
    const AgentHolder threadSafe{AGH_THREAD_SAFE, nullptr};
    DrvSetThreadSafe(&threadSafe);
    DrvLibInitialised = 1;
    fake.Install(AGH_THREAD_SAFE);
    JDBC_LibReady = 1;

    // The handle lock is held from the allocation of the environment until the connection has its
    // number; the destructor takes the same lock to close and free them.
    plat_LockEnter(&DrvHandleLock);
    env = EnvrAlloc();
    EnvrOpen(env);
    env->odbcVersion = odbcVersion;
    EXPECT_EQ(HDL_Alloc(&DrvEnvTable, &env->handle, env), 0);
    conn = ConnAlloc(env);
    EXPECT_EQ(HDL_Alloc(&DrvConnTable, &conn->handle, conn), 0);
    plat_LockLeave(&DrvHandleLock);

    // The holder refers to the function table inside fake, a member of this object, so the table
    // is still alive while the destructor body closes the environment.
    conn->holder = AgentHolder{AGH_THREAD_SAFE, &fake.ops()};
    const AgentServerArgs args{};
    EXPECT_EQ(fake.ops().DRV_AllocServer(&args, &conn->serverHandle), 0);
    AgentConnectRequest request{};
    EXPECT_EQ(fake.ops().DRV_Connect(conn->serverHandle, &request, &conn->agentConn), 0);
    conn->state = CONN_STATE_CONNECTED;
  }

  ~StmtWorld() {
    plat_LockEnter(&DrvHandleLock);
    EnvrClose(env);
    EnvrFree(env);
    plat_LockLeave(&DrvHandleLock);
    DrvLibInitialised = 0;
    JDBC_LibReady = 0;
    DrvResetThreadSafe();
    HDL_Destroy(&DrvEnvTable);
    HDL_Destroy(&DrvConnTable);
    HDL_Destroy(&DrvStmtTable);
    HDL_Destroy(&DrvDescTable);
  }

  void *Dbc() const { return HandleOf(conn->handle); }

  // A statement allocated through SQLAllocHandle.
  OdbcStmt *NewStmt() {
    // Allocating through the exported call yields only a number; the lookup turns it into the
    // object so that tests can inspect its fields directly.
    SQLHANDLE out = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, Dbc(), &out), SQL_SUCCESS);
    return static_cast<OdbcStmt *>(
        HDL_Lookup(&DrvStmtTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out))));
  }

  FakeAgent fake;
  OdbcEnv *env = nullptr;
  OdbcConn *conn = nullptr;
};

// One record read through SQLGetDiagRec (narrow).
struct ReadRecord {
  SQLRETURN rc;
  std::string state;
  SQLINTEGER native;
  std::string text;
  SQLSMALLINT length;
};

inline ReadRecord GetRec(SQLSMALLINT type, void *handle, SQLSMALLINT n) {
  ReadRecord r{};
  SQLCHAR state[6] = "?????";
  SQLCHAR text[1024] = {};
  r.rc = SQLGetDiagRec(type, handle, n, state, &r.native, text, sizeof text, &r.length);
  r.state = reinterpret_cast<char *>(state);
  r.text = reinterpret_cast<char *>(text);
  return r;
}
