// Shared pieces of the DTC dispenser tests: an agent table whose XA slots
// answer from a script and count their calls, the odbc.ini of the tests, and
// a check that a lock is free as seen from another thread.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_sync.h"
#include "util/xa_defs.h"

// Data sources: srcX has everything; srcLong an XaInfo of 300 characters;
// srcNoDrv no Driver value; srcPath a Driver value that is a path.
inline constexpr char kDtcIni[] =
    "[ODBC Data Sources]\nsrcX=FakeDrv\n"
    "[srcX]\nDriver=/opt/zora/lib/libzoradrvu.so\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:xa\n"
    "XaInfo=rm-open-string\n"
    "[srcNoDrv]\nJdbcDriver=org.fake.Driver\nXaInfo=rm\n"
    "[srcWin]\nDriver=C:\\Program Files\\Zora\\zoradrv.dll\nXaInfo=rm\n"
    "[srcLong]\nDriver=FakeDrv\nXaInfo="
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";

// What the XA slots answer (a queue per verb: its front is taken, the last
// answer stays) and what they were called with.
struct XaScript {
  std::mutex mutex;
  std::deque<int> open{XA_OK}, start{XA_OK}, end{XA_OK}, prepare{XA_OK}, commit{XA_OK}, rollback{XA_OK},
      close{XA_OK};
  int opens = 0, starts = 0, ends = 0, prepares = 0, commits = 0, rollbacks = 0, closes = 0;
  int32_t lastEndFlags = -1;
  std::string openString;
  std::vector<uint32_t> handles;  // the connection handle of every XA call, in order
  // With checkHandle, a handle the fake agent does not know answers
  // XAER_INVAL (-5), as the agent does for a connection that is gone.
  bool checkHandle = false;

  static int Take(std::deque<int> &answers) {
    const int answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
  }
};

inline XaScript *g_xa = nullptr;
inline bool (*g_handleKnown)(uint32_t conn) = nullptr;

inline int XaAnswer(uint32_t conn, std::deque<int> XaScript::*queue, int XaScript::*count) {
  std::lock_guard<std::mutex> lock(g_xa->mutex);
  ++(g_xa->*count);
  g_xa->handles.push_back(conn);
  if (g_xa->checkHandle && g_handleKnown != nullptr && !g_handleKnown(conn)) return XAER_INVAL;
  return XaScript::Take(g_xa->*queue);
}

// Fills the ten XA slots of ops (recover, forget and complete answer XA_OK).
inline void FillXaSlots(AgentOps &ops) {
  ops.DRV_XaOpen = [](uint32_t c, int32_t, const char *info, int32_t, int32_t) {
    {
      std::lock_guard<std::mutex> lock(g_xa->mutex);
      g_xa->openString = info != nullptr ? info : "<null>";
    }
    return XaAnswer(c, &XaScript::open, &XaScript::opens);
  };
  ops.DRV_XaClose = [](uint32_t c, const char *, int32_t, int32_t) {
    return XaAnswer(c, &XaScript::close, &XaScript::closes);
  };
  ops.DRV_XaStart = [](uint32_t c, const XID *, int32_t, int32_t) {
    return XaAnswer(c, &XaScript::start, &XaScript::starts);
  };
  ops.DRV_XaEnd = [](uint32_t c, const XID *, int32_t, int32_t flags) {
    {
      std::lock_guard<std::mutex> lock(g_xa->mutex);
      g_xa->lastEndFlags = flags;
    }
    return XaAnswer(c, &XaScript::end, &XaScript::ends);
  };
  ops.DRV_XaPrepare = [](uint32_t c, const XID *, int32_t, int32_t) {
    return XaAnswer(c, &XaScript::prepare, &XaScript::prepares);
  };
  ops.DRV_XaCommit = [](uint32_t c, const XID *, int32_t, int32_t) {
    return XaAnswer(c, &XaScript::commit, &XaScript::commits);
  };
  ops.DRV_XaRollback = [](uint32_t c, const XID *, int32_t, int32_t) {
    return XaAnswer(c, &XaScript::rollback, &XaScript::rollbacks);
  };
  ops.DRV_XaRecover = [](uint32_t, XID *, int32_t, int32_t, int32_t) { return 0; };
  ops.DRV_XaForget = [](uint32_t, const XID *, int32_t, int32_t) { return XA_OK; };
  ops.DRV_XaComplete = [](uint32_t, int32_t *, int32_t *, int32_t, int32_t) { return XA_OK; };
}

// True when another thread can enter the lock (and so nobody holds it).
inline bool LockFree(PlatLock *lock) {
  bool free = false;
  std::thread probe([&] {
    free = plat_LockTryEnter(lock);
    if (free) plat_LockLeave(lock);
  });
  probe.join();
  return free;
}
