// Library attach and detach, driver-wide initialisation and termination of
// the ODBC layer and start-up messages (the driver section's settings and the
// installer's setup exports are odbc/core/drv_section.cpp's).
//
// Attach runs in the shared object's constructor and detach in its
// destructor (so_entry.cpp). A constructor cannot fail a load: a refused
// attach leaves the library-initialised flag clear, so every ODBC call then
// answers SQL_ERROR.
#include "odbc/entry/dllmain.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "odbc/handles/conn.h"
#include "odbc/core/driver_globals.h"
#include "util/handle_table.h"
#include "odbc/core/objects.h"
#include "odbc/core/trace.h"
#include "platform/plat_proc.h"
#include "platform/plat_res.h"
#include "platform/plat_sync.h"
#include "platform/plat_ui.h"
#include "resources/strings.h"
#include "scrs/cursor/scs_install.h"
#include "util/heap.h"
#include "util/log.h"
#include "xa/dtc.h"
#include "xa/threadpool.h"
#include "odbc/entry/xa_exports.h"

namespace {

constexpr char kSource[] = "odbc/entry/dllmain.cpp";
constexpr uint32_t kMessageMax = 200;        // start-up message texts and caption
constexpr uint32_t kStyleExclamation = 48;   // MB_ICONEXCLAMATION
constexpr uint32_t kAllCategories = 0xFFFFFFFFu;
constexpr uint32_t kTraceLogStyle = LOG_STYLE_DATELINE | LOG_STYLE_TIME;

void *g_module = nullptr;          // base address of the loaded library
char g_modulePath[PATH_MAX];       // its file, kept at attach
LogHandler *g_traceLog = nullptr;  // logger handler on the ODBC trace, while open
constinit std::atomic<intptr_t> g_quietWindow{DRV_QUIET_UNSET};  // SQL_QUIET_MODE window
constinit std::atomic<bool> g_attached{false};  // the last attach succeeded and no detach followed

// The four handle tables of the ODBC layer, in creation order.
struct DriverTable {
  HandleTable *table;
  uint32_t seed;
};
constexpr DriverTable kTables[] = {
    {&DrvEnvTable, kSeedEnv},
    {&DrvConnTable, kSeedConn},
    {&DrvStmtTable, kSeedStmt},
    {&DrvDescTable, kSeedDesc},
};
constexpr uint32_t kTableCount = sizeof kTables / sizeof kTables[0];
bool g_tablesLive = false;  // the tables exist (DrvInit/DrvTerm, attach and detach)

// Shows string id as a start-up refusal; the attach result 0.
int Refuse(uint32_t id) {
  char text[kMessageMax];
  plat_LoadString(id, text, sizeof text);
  DrvShowMessage(text, kStyleExclamation);
  return 0;
}

// The logger writes into the ODBC trace while it is open; otherwise its lines
// go nowhere.
void OpenLogSinks() {
  FILE *stream = TRC_OdbcStream();
  if (stream != nullptr) g_traceLog = log_OpenFP(stream, LOG_DEBUG, kAllCategories, kTraceLogStyle);
}

void CloseLogSinks() {
  if (g_traceLog == nullptr) return;
  log_Close(g_traceLog);
  heap_Free(g_traceLog);
  g_traceLog = nullptr;
}

}  // namespace

void *DrvModuleHandle() { return g_module; }

const char *DrvModulePath() { return g_modulePath; }

int DllProcessAttach(void *module) {
  g_attached.store(false, std::memory_order_release);
  g_module = module;
  if (module == nullptr || !plat_ModulePath(module, g_modulePath, sizeof g_modulePath))
    g_modulePath[0] = '\0';
  if (!plat_CheckPlatform()) return Refuse(RES_NEEDS_PLATFORM);
  if (DrvInit() != 0) return Refuse(RES_INIT_ODBC_FAILED);
  // Builds the layered agent tables now: the cursor layer over the agent's,
  // the worker-thread layer over both.
  SCS_RegisterLayer();
  TPL_Register();
  DrvInstallXaHooks();
  (void)JDBC_Library()->registerAgent(&DrvAgentHolder);
  TRC_Open(TRC_ODBC);
  OpenLogSinks();
  // After the log sinks: the agent's configuration line belongs in the trace.
  // The agent is ready once this returns.
  JDBC_Library()->libInit(DrvAgentLibConfig());
  g_attached.store(true, std::memory_order_release);
  return 1;
}

void DllProcessDetach() {
  g_attached.store(false, std::memory_order_release);
  DrvTerm();
  CloseLogSinks();
  TRC_Close(TRC_ODBC);
  // The DTC dispensers, then the XA switch, then the agent.
  DTC_Shutdown();
  xa_Shutdown();
  JDBC_Library()->libTerm();
}

int DllMain(void *module, uint32_t reason, void * /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return DllProcessAttach(module);
    case DLL_PROCESS_DETACH:
      DllProcessDetach();
      return 1;
    default:
      return 1;  // thread attach and detach need no work
  }
}

extern "C" int LibMain(void *module, uint16_t /*dataSegment*/, uint16_t /*heapSize*/,
                       char * /*cmdLine*/) {
  if (g_attached.load(std::memory_order_acquire)) return 1;
  return DllProcessAttach(module) == 1 ? 1 : 0;
}

extern "C" int WEP(int /*flag*/) {
  if (g_attached.load(std::memory_order_acquire)) DllProcessDetach();
  return 1;
}

int DrvShowMessage(const char *text, uint32_t style) {
  char caption[kMessageMax];
  plat_LoadString(RES_CAPTION, caption, sizeof caption);
  return DrvMessageBox(nullptr, text, caption, style);
}

int DrvMessageBox(void * /*owner*/, const char *text, const char *caption, uint32_t style) {
  if (g_quietWindow.load(std::memory_order_relaxed) == 0) return 0;
  return plat_MessageBox(text, caption, style);
}

intptr_t DrvQuietWindow() { return g_quietWindow.load(std::memory_order_relaxed); }

void DrvSetQuietWindow(intptr_t window) { g_quietWindow.store(window, std::memory_order_relaxed); }

int DrvInit() {
  if (DrvLibInitialised.load(std::memory_order_acquire) != 0) return 0;
  // The global handle lock, the connect critical section and the process-wide
  // call lock are constant-initialised and live as long as the process.
  // Tables kept by a DrvTerm that left an environment behind are reused.
  if (!g_tablesLive) {
    for (uint32_t i = 0; i < kTableCount; ++i) {
      if (HDL_Create(kTables[i].table, kTables[i].seed) != 0) {
        for (uint32_t j = 0; j < i; ++j) HDL_Destroy(kTables[j].table);
        return -1;
      }
    }
    for (const DriverTable &t : kTables) HDL_EnableLock(t.table);
    g_tablesLive = true;
  }
  DrvLibInitialised.store(1, std::memory_order_release);
  return 0;
}

int DrvTerm() {
  if (DrvLibInitialised.load(std::memory_order_acquire) == 0) return 0;
  plat_LockEnter(&DrvHandleLock);
  bool leftBehind = false;
  for (OdbcEnv *env = EnvrFirst(); env != nullptr; env = EnvrFirst()) {
    if (EnvrHasBusyConnection(env)) {
      leftBehind = true;  // a call is running on it: it keeps its objects
      break;
    }
    EnvrClose(env);
    EnvrFree(env);
  }
  DrvLibInitialised.store(0, std::memory_order_release);
  // Another thread may still be inside a call of the environment left behind
  // (at process exit the destructor runs while other threads go on): its
  // tables and the locks stay. Otherwise the tables go, still under the lock
  // that every handle lookup takes.
  if (!leftBehind) {
    HDL_Destroy(&DrvStmtTable);
    HDL_Destroy(&DrvConnTable);
    HDL_Destroy(&DrvEnvTable);
    HDL_Destroy(&DrvDescTable);
    g_tablesLive = false;
  }
  plat_LockLeave(&DrvHandleLock);
  return 0;
}
