// The cheap call path under threads: the recursive lock's compare-and-swap
// entry with sleeping waiters, and the call frame's handle lookup made
// without the table's own lock while other threads allocate and free
// handles. Built in the ThreadSanitizer tree, where a missing
// happens-before edge (a lost release, a table grown outside the global
// handle lock) is reported as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "odbc/core/driver_globals.h"
#include "platform/plat_sync.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Threads that enter the lock twice, change plain memory and leave: every
// increment survives, and no waiter sleeps forever (the test would hang).
TEST(SpeedLock, ContendedEntriesSerialiseAndWakeEveryWaiter) {
  PlatLock lock;
  plat_LockInit(&lock);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  long counter = 0;  // guarded by lock only
  std::atomic<int> tried{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 7 == 0) {
          // A try that fails changes nothing; one that succeeds is a level.
          if (!plat_LockTryEnter(&lock)) {
            tried.fetch_add(1, std::memory_order_relaxed);
            plat_LockEnter(&lock);
          }
        } else {
          plat_LockEnter(&lock);
        }
        plat_LockEnter(&lock);  // recursive level
        ++counter;
        plat_LockLeave(&lock);
        plat_LockLeave(&lock);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  EXPECT_TRUE(plat_LockTryEnter(&lock));  // free at the end
  plat_LockLeave(&lock);
  plat_LockDestroy(&lock);
}

// A lock held by one thread and left by another while two threads sleep on
// it: both waiters get it in turn and the lock ends free.
TEST(SpeedLock, LeaveByAnotherThreadWakesTheSleepers) {
  PlatLock lock;
  plat_LockInit(&lock);
  plat_LockEnter(&lock);
  std::atomic<int> done{0};
  auto waiter = [&] {
    plat_LockEnter(&lock);
    done.fetch_add(1);
    plat_LockLeave(&lock);
  };
  std::thread a(waiter), b(waiter);
  while (lock.waiters.load() < 2) std::this_thread::yield();
  EXPECT_EQ(done.load(), 0);
  std::thread leaver([&] { plat_LockLeave(&lock); });
  leaver.join();
  a.join();
  b.join();
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(lock.state.load(), 0u);
  plat_LockDestroy(&lock);
}

// A second connected connection beside StmtWorld's, over the same fake agent.
OdbcConn *SecondConnection(StmtWorld &w) {
  plat_LockEnter(&DrvHandleLock);
  OdbcConn *conn = ConnAlloc(w.env);
  EXPECT_EQ(HDL_Alloc(&DrvConnTable, &conn->handle, conn), 0);
  plat_LockLeave(&DrvHandleLock);
  conn->holder = AgentHolder{AGH_THREAD_SAFE, &w.fake.ops()};
  const AgentServerArgs args{};
  EXPECT_EQ(w.fake.ops().DRV_AllocServer(&args, &conn->serverHandle), 0);
  AgentConnectRequest request{};
  EXPECT_EQ(w.fake.ops().DRV_Connect(conn->serverHandle, &request, &conn->agentConn), 0);
  conn->state = CONN_STATE_CONNECTED;
  return conn;
}

// Statement calls on one connection go on while another thread allocates
// and frees hundreds of statements (each with four descriptors) on another:
// the statement and descriptor tables grow and shrink under the global
// handle lock, and the frame's lookup sees the statement every time.
TEST(SpeedFrame, LookupsStayValidWhileTablesGrowOnAnotherThread) {
  StmtWorld w;
  OdbcConn *other = SecondConnection(w);
  SQLHANDLE hstmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, HandleOf(other->handle), &hstmt), SQL_SUCCESS);

  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::atomic<long> failures{0};
  std::thread caller([&] {
    while (!stop.load()) {
      SQLULEN size = 0;
      const SQLRETURN rc = SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr);
      if (rc != SQL_SUCCESS || size != 1) failures.fetch_add(1);
      calls.fetch_add(1);
    }
  });

  constexpr int kStatements = 300;
  for (int round = 0; round < 2; ++round) {
    std::vector<SQLHANDLE> made;
    for (int i = 0; i < kStatements; ++i) {
      SQLHANDLE out = nullptr;
      EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, w.Dbc(), &out), SQL_SUCCESS);
      made.push_back(out);
    }
    for (SQLHANDLE h : made) EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, h), SQL_SUCCESS);
  }
  while (calls.load() < 100) std::this_thread::yield();
  stop = true;
  caller.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, hstmt), SQL_SUCCESS);
}

}  // namespace
