// The Java VM life cycle: the libjvm locator, VM creation with the options of
// KVB_JVM_OPTS, the per-process set-up and teardown (DRV_AllocServer and DRV_FreeServer), and
// thread attachment. See j_jvm.h for the contracts.
#include "drv_jdbc/jni/j_jvm.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "drv_jdbc/jni/j_cds.h"
#include "drv_jdbc/jni/j_classes.h"
#include "drv_jdbc/jni/j_config.h"
#include "drv_jdbc/jni/j_jars.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "platform/plat_dl.h"
#include "platform/plat_signal.h"
#include "platform/plat_thread.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/jni/j_jvm.cpp";
constexpr jint kNoLibrary = -1;    // JNI_ERR: reported as "unknown error"
constexpr size_t kClassPathMax = 1000;
constexpr jint kLocalFrame = 64;
constexpr char kAttachFailed[] = "Can't attach JVM to current thread";
constexpr char kDetachFailed[] = "Can't detach JVM from current thread";
constexpr char kLibSuffix[] = "/lib/server/libjvm.so";

typedef jint(JNICALL *CreateJavaVMFn)(JavaVM **vm, void **env, void *args);
typedef jint(JNICALL *GetCreatedJavaVMsFn)(JavaVM **vms, jsize size, jsize *count);
// The VM's signal dispatcher, as libjsig-style chaining calls it.
constexpr char kVmSignalSymbol[] = "JVM_handle_linux_signal";

// The library the locator settled on; written once under the JVM mutex.
struct JvmLibrary {
  bool located;                   // the locator has run (at most once per process)
  CreateJavaVMFn create;          // JNI_CreateJavaVM, null when no library loaded
  GetCreatedJavaVMsFn getCreated; // JNI_GetCreatedJavaVMs
  PlatVmSignalFn vmSignal;        // JVM_handle_linux_signal, null when not exported
};
JvmLibrary g_lib = {false, nullptr, nullptr, nullptr};

// Holds the JVM mutex for a scope.
class JvmMutexGuard {
 public:
  JvmMutexGuard() { plat_LockEnter(&JDBC_Agent.jvmMutex); }
  ~JvmMutexGuard() { plat_LockLeave(&JDBC_Agent.jvmMutex); }
  JvmMutexGuard(const JvmMutexGuard &) = delete;
  JvmMutexGuard &operator=(const JvmMutexGuard &) = delete;
};

// The VM pointer is written under the JVM mutex but read by every agent
// operation without it.
JavaVM *LoadVm() { return std::atomic_ref<JavaVM *>(JDBC_Agent.vm).load(std::memory_order_acquire); }
void StoreVm(JavaVM *vm) {
  std::atomic_ref<JavaVM *>(JDBC_Agent.vm).store(vm, std::memory_order_release);
}

// The driver's class loader and the Xid class: made by the first set-up of
// the process and kept for its life (global references, written under the
// JVM mutex). A set-up after the last DRV_FreeServer takes them again
// instead of making new ones: what a JDBC driver keeps in the VM across
// connections (Derby's engine, with its XA data source) belongs to the
// loader that defined its classes, and the same driver loaded again by a
// second loader meets it and fails with IllegalAccessError.
struct SupportClasses {
  jclass xidClass;      // global: the Xid class
  jobject classLoader;  // global: the driver's KVBClassLoader
};
SupportClasses g_support = {nullptr, nullptr};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// ---------------------------------------------------------------------------
// Locator.

bool TakeSymbols(void *lib) {
  void *create = plat_DlSym(lib, "JNI_CreateJavaVM");
  void *created = create != nullptr ? plat_DlSym(lib, "JNI_GetCreatedJavaVMs") : nullptr;
  if (created == nullptr) return false;
  g_lib.create = reinterpret_cast<CreateJavaVMFn>(create);
  g_lib.getCreated = reinterpret_cast<GetCreatedJavaVMsFn>(created);
  g_lib.vmSignal = reinterpret_cast<PlatVmSignalFn>(plat_DlSym(lib, kVmSignalSymbol));
  return true;
}

// Copies "head" + "tail" into out; false when it does not fit.
bool JoinInto(JvmLibPath *out, const char *head, size_t headLen, const char *tail) {
  const int n = snprintf(out->text, sizeof out->text, "%.*s%s", static_cast<int>(headLen), head, tail);
  return n > 0 && static_cast<size_t>(n) < sizeof out->text;
}

// The JDK behind the first executable "java" on path: false when none.
bool JdkOfJavaOnPath(const char *path, JvmLibPath *out) {
  for (const char *p = path; p != nullptr;) {
    const char *colon = strchr(p, ':');
    const size_t len = colon != nullptr ? static_cast<size_t>(colon - p) : strlen(p);
    JvmLibPath binary;
    // An empty piece is the current directory, as for the shell.
    if (JoinInto(&binary, len > 0 ? p : ".", len > 0 ? len : 1, "/java")) {
      struct stat st;
      if (stat(binary.text, &st) == 0 && S_ISREG(st.st_mode) && access(binary.text, X_OK) == 0) {
        char *real = realpath(binary.text, nullptr);
        if (real == nullptr) return false;
        // <jdk>/bin/java: two levels up.
        char *slash = strrchr(real, '/');
        if (slash != nullptr) *slash = '\0';
        slash = strrchr(real, '/');
        const bool ok = slash != nullptr &&
                        JoinInto(out, real, static_cast<size_t>(slash - real), kLibSuffix);
        free(real);  // realpath's own allocation
        return ok;
      }
    }
    p = colon != nullptr ? colon + 1 : nullptr;
  }
  return false;
}

// Runs the locator once: a libjvm in the process, else the candidates. The
// library found stays loaded for good. False (logged) when none loads.
bool LocateJvm() {
  if (g_lib.located) return g_lib.getCreated != nullptr;
  g_lib.located = true;

  // Found by soname even when the application loaded it by path, locally.
  void *lib = plat_DlOpen("libjvm.so", PLAT_DL_NOW | PLAT_DL_NOLOAD);
  if (lib != nullptr && TakeSymbols(lib)) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Java VM library: libjvm.so already in the process");
    return true;
  }
  const JvmLocatorInput in = {getenv("KVB_JVM_LIB"), getenv("JAVA_HOME"), getenv("PATH")};
  JvmLibPath candidates[3];
  const int32_t count = JVM_LibraryCandidates(&in, candidates, 3);
  char reason[512] = "no candidate";
  for (int32_t i = 0; i < count; ++i) {
    lib = plat_DlOpen(candidates[i].text, PLAT_DL_NOW | PLAT_DL_GLOBAL);
    if (lib != nullptr && TakeSymbols(lib)) {
      log_Write(LOG_DEBUG, kSource, __LINE__, "Java VM library: %s", candidates[i].text);
      return true;
    }
    snprintf(reason, sizeof reason, "%s", plat_DlError());
  }
  log_Write(LOG_ERROR, kSource, __LINE__, "Can't load Java VM library: %s", reason);
  return false;
}

// ---------------------------------------------------------------------------
// JvmEnvList (the caller holds the JVM mutex).

void ListEnter(JNIEnv *env, uint64_t mark) {
  if (JDBC_Agent.envList == nullptr) return;
  if (hash_Set(JDBC_Agent.envList, &env, mark) == nullptr)
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't enter thread in environment list");
}

bool ListHas(JNIEnv *env) {
  return JDBC_Agent.envList != nullptr && hash_FindEntry(JDBC_Agent.envList, &env) != nullptr;
}

// GetEnv for the calling thread, attaching it when it is detached. JNI_OK
// with *attached telling whether this call attached it, or the failing code
// (JNI_EVERSION is not attached over).
jint EnvOrAttach(JavaVM *vm, JNIEnv **env, bool *attached) {
  *attached = false;
  *env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void **>(env), JVM_JNI_VERSION);
  if (rc == JNI_OK || rc == JNI_EVERSION) return rc;
  JavaVMAttachArgs args = {JVM_JNI_VERSION, nullptr, nullptr};
  rc = vm->AttachCurrentThread(reinterpret_cast<void **>(env), &args);
  if (rc != JNI_OK) {
    *env = nullptr;
    return rc;
  }
  *attached = true;
  return JNI_OK;
}

// ---------------------------------------------------------------------------
// VM creation (the caller holds the JVM mutex).

// Creates the VM with the driver's and KVB_JVM_OPTS's options; the VM and the
// creating thread's environment come back. jars is the class loader's path
// list (the class archive's key), null when it could not be made. The JNI
// result, or -4 when the option text cannot be copied.
jint CreateVm(const char *jars, JavaVM **vm, JNIEnv **env) {
  char *copy = nullptr;
  char *user[JVM_MAX_USER_OPTIONS];
  int32_t count = 0;
  if (const char *text = getenv("KVB_JVM_OPTS")) {
    copy = heap_Strdup(text);
    if (copy == nullptr) return JNI_ENOMEM;
    count = JVM_SplitOptions(copy, user, JVM_MAX_USER_OPTIONS);
  }
  const char *extra[JVM_EXTRA_OPTIONS + JVM_ARCHIVE_OPTIONS];
  int32_t extraCount = JVM_ClientDefaults(user, count, extra);
  char libjvm[4096];
  if (!plat_DlFileOf(reinterpret_cast<const void *>(g_lib.create), libjvm, sizeof libjvm)) libjvm[0] = '\0';
  // The class archive is keyed by the jars; without memory for their list
  // the VM starts without it.
  if (jars != nullptr) extraCount += JVM_ArchivePrepare(libjvm, jars, user, count, extra + extraCount);
  char classPath[kClassPathMax + 32];
  const char *texts[JVM_MAX_USER_OPTIONS + JVM_DRIVER_OPTIONS + JVM_EXTRA_OPTIONS + JVM_ARCHIVE_OPTIONS];
  const int32_t n = JVM_BuildOptions(".", classPath, user, count, texts, extra, extraCount);
  JavaVMOption options[JVM_MAX_USER_OPTIONS + JVM_DRIVER_OPTIONS + JVM_EXTRA_OPTIONS + JVM_ARCHIVE_OPTIONS];
  for (int32_t i = 0; i < n; ++i) {
    options[i].optionString = const_cast<char *>(texts[i]);  // the VM only reads them
    options[i].extraInfo = nullptr;
    log_Write(LOG_DEBUG, kSource, __LINE__, "Java VM option [%s]", texts[i]);
  }
  JavaVMInitArgs args = {};
  args.version = JVM_JNI_VERSION;
  args.nOptions = n;
  args.options = options;
  args.ignoreUnrecognized = JNI_TRUE;
  const jint rc = g_lib.create(vm, reinterpret_cast<void **>(env), &args);
  heap_Free(copy);
  if (rc == JNI_OK) JVM_ArchiveCheckMapped();
  return rc;
}

// Finds the process's VM or creates it (jars as for CreateVm); 0, or
// ERR_GENERAL (logged).
int FindOrCreateVm(const char *jars) {
  jint rc = kNoLibrary;
  if (LocateJvm()) {
    JavaVM *vms[2] = {nullptr, nullptr};
    jsize found = 0;
    rc = g_lib.getCreated(vms, 2, &found);
    if (rc == JNI_OK && found > 0) {
      StoreVm(vms[0]);
      return 0;
    }
    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    rc = CreateVm(jars, &vm, &env);
    if (rc == JNI_OK) {
      // The VM installed its handlers for the signals compiled code raises
      // on purpose; a host may reset or replace them later (see
      // plat_signal.h).
      plat_SignalsRemember(g_lib.vmSignal);
      // JDBC drivers log through java.util.logging, whose console handler
      // writes to the application's stderr.
      (void)JC_RouteJavaLogging(env);
      StoreVm(vm);
      ListEnter(env, JVM_MARK_CREATOR);
      return 0;
    }
  }
  log_Write(LOG_ERROR, kSource, __LINE__, "Can't create Java VM [%d|%s]", static_cast<int>(rc),
            JVM_CreateErrorText(rc));
  return ERR_GENERAL;
}

// Lets go of the record's global references: the process-wide class loader
// and Xid class stay (g_support), any other is deleted; the cache of
// resolved methods is emptied. The calling thread is attached for the
// moment when it is not attached (a disconnect may have detached it).
void DropGlobals(JavaVM *vm, AgentEnvRec *rec, JNIEnv *env) {
  if (rec->xidClass == nullptr && rec->classLoader == nullptr) return;
  bool attached = false;
  if (env == nullptr && (vm == nullptr || EnvOrAttach(vm, &env, &attached) != JNI_OK)) {
    JC_ClearMethodCache(nullptr);
    return;
  }
  JC_ClearMethodCache(env);
  if (rec->xidClass != nullptr && rec->xidClass != g_support.xidClass) env->DeleteGlobalRef(rec->xidClass);
  if (rec->classLoader != nullptr && rec->classLoader != g_support.classLoader)
    env->DeleteGlobalRef(rec->classLoader);
  rec->xidClass = nullptr;
  rec->classLoader = nullptr;
  if (attached && vm->DetachCurrentThread() != JNI_OK)
    log_Write(LOG_ERROR, kSource, __LINE__, kDetachFailed);
}

// Undoes a first set-up that did not get to the end: the record (with its
// global references), JvmEnvList and the tables.
class SetUpUndo {
 public:
  SetUpUndo() = default;
  ~SetUpUndo() {
    if (done_) return;
    if (rec != nullptr) {
      DropGlobals(LoadVm(), rec, env);
      heap_Free(rec);
    }
    hash_Destroy(JDBC_Agent.envList);
    JDBC_Agent.envList = nullptr;
    HDL_Destroy(&JDBC_Agent.stmtTable);
    HDL_Destroy(&JDBC_Agent.connTable);
    HDL_Destroy(&JDBC_Agent.envTable);
  }
  SetUpUndo(const SetUpUndo &) = delete;
  SetUpUndo &operator=(const SetUpUndo &) = delete;
  void Done() { done_ = true; }

  AgentEnvRec *rec = nullptr;  // the record being built
  JNIEnv *env = nullptr;       // the set-up thread's environment once known

 private:
  bool done_ = false;
};

// The part of the first set-up that follows the VM's start: the Xid class
// and the class loader (over paths, the class path list; null when it could
// not be made) into the record's global references, inside a local frame; the process's own once
// they exist (g_support), made and kept there otherwise. 0, ERR_NO_MEMORY or
// ERR_GENERAL (logged).
int LoadSupportClasses(JNIEnv *env, AgentEnvRec *rec, const char *paths, bool holderFirst) {
  if (g_support.classLoader != nullptr) {
    rec->xidClass = g_support.xidClass;
    rec->classLoader = g_support.classLoader;
    return 0;
  }
  JcLocalFrame frame(env, kLocalFrame);
  if (!frame.ok()) {
    env->ExceptionClear();
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't push local frame");
    return ERR_GENERAL;
  }
  jclass xid = nullptr;
  if (JC_DefineXidClass(env, &xid) != JC_OK) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't load XID class");
    return ERR_GENERAL;
  }
  rec->xidClass = static_cast<jclass>(env->NewGlobalRef(xid));
  env->DeleteLocalRef(xid);
  if (paths == nullptr) return ERR_NO_MEMORY;
  // The jar of the connection's JDBC class is searched alone until it lacks something.
  JcLocal<jobject> loader(env, JC_CreateClassLoader(env, paths, holderFirst ? 1 : 0));
  if (!loader) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't create  ClassLoader");
    return ERR_GENERAL;
  }
  rec->classLoader = env->NewGlobalRef(loader.get());
  if (rec->xidClass == nullptr || rec->classLoader == nullptr) {
    env->ExceptionClear();
    return ERR_NO_MEMORY;
  }
  g_support = {rec->xidClass, rec->classLoader};
  return 0;
}

// Owns a heap text for a scope.
struct HeapText {
  char *text;
  ~HeapText() { heap_Free(text); }
};

// The first DRV_AllocServer (the caller holds the JVM mutex). jdbcClass is
// the JDBC class the connection names (null when not known): its jar heads
// the class loader's list.
int SetUp(const char *jdbcClass, uint32_t *outServer) {
  AgentState &agent = JDBC_Agent;
  SetUpUndo undo;
  if (HDL_Create(&agent.envTable, AGENT_ENV_SEED) != 0 ||
      HDL_Create(&agent.connTable, AGENT_CONN_SEED) != 0 ||
      HDL_Create(&agent.stmtTable, AGENT_STMT_SEED) != 0)
    return ERR_GENERAL;
  *outServer = 0;
  agent.envList = hash_Create(JVM_ENV_LIST_BUCKETS, static_cast<int32_t>(sizeof(JNIEnv *)));
  if (agent.envList == nullptr) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't create environment list");
    return ERR_NO_MEMORY;
  }
  undo.rec = static_cast<AgentEnvRec *>(heap_Calloc(1, sizeof(AgentEnvRec)));
  if (undo.rec == nullptr) return ERR_NO_MEMORY;
  // Made once for both the VM's class archive and the class loader, which
  // must agree; not needed when the process's loader exists (the VM does too).
  bool holderFirst = false;
  const HeapText jars{g_support.classLoader == nullptr
                          ? JVM_ClassPathList(JDBC_JarDirectory(), JDBC_JarList(), jdbcClass, &holderFirst)
                          : nullptr};
  if (jars.text != nullptr)
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class loader jars [%s]", jars.text);
  if (FindOrCreateVm(jars.text) != 0) return ERR_GENERAL;

  // The set-up thread; attached here, it is not entered in the list.
  JavaVM *vm = LoadVm();
  bool attached = false;
  if (EnvOrAttach(vm, &undo.env, &attached) != JNI_OK) {
    log_Write(LOG_ERROR, kSource, __LINE__, kAttachFailed);
    return ERR_GENERAL;
  }
  if (const int rc = LoadSupportClasses(undo.env, undo.rec, jars.text, holderFirst); rc != 0) return rc;

  plat_LockInit(&undo.rec->lock);
  HDL_EnableLock(&agent.envTable);
  HDL_EnableLock(&agent.connTable);
  HDL_EnableLock(&agent.stmtTable);
  undo.rec->mainEnv = undo.env;
  uint32_t handle = 0;
  if (HDL_Alloc(&agent.envTable, &handle, undo.rec) != 0) {
    plat_LockDestroy(&undo.rec->lock);
    return ERR_NO_MEMORY;
  }
  agent.envHandle = handle;
  agent.serverCount = 1;
  *outServer = handle;
  (void)plat_ThreadAddExitHook(JVM_DetachThread);
  undo.Done();
  return 0;
}

// A later DRV_AllocServer (the caller holds the JVM mutex).
int Count(uint32_t *outServer) {
  JNIEnv *env = nullptr;
  bool attached = false;
  const jint rc = EnvOrAttach(LoadVm(), &env, &attached);
  if (rc != JNI_OK && rc != JNI_EVERSION) {
    log_Write(LOG_ERROR, kSource, __LINE__, kAttachFailed);
    return ERR_GENERAL;
  }
  if (attached) ListEnter(env, JVM_MARK_ATTACHED);
  ++JDBC_Agent.serverCount;
  *outServer = JDBC_Agent.envHandle;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building blocks.

int32_t JVM_SplitOptions(char *text, char **options, int32_t max) {
  if (text == nullptr) return 0;
  char *start = text;
  while (IsBlank(*start)) ++start;
  int32_t count = 0;
  char *p = start;
  while (count < max && *start != '\0') {
    // Ends at white space followed by '-', or at the end of the text.
    while (*p != '\0' && !(IsBlank(*p) && p[1] == '-')) ++p;
    const bool last = *p == '\0';
    *p = '\0';
    if (str_TrimRight(start) != nullptr) options[count++] = start;
    if (last) break;
    start = ++p;
  }
  return count;
}

int32_t JVM_BuildOptions(const char *classPath, char *classPathBuffer, char *const *user,
                         int32_t count, const char **out, const char *const *extra, int32_t extraCount) {
  static constexpr char kEncoding[] = "-Dfile.encoding=";
  bool encoding = false;
  bool xrs = false;
  bool heap = false;
  for (int32_t i = 0; i < count; ++i) {
    encoding = encoding || strncmp(user[i], kEncoding, sizeof kEncoding - 1) == 0;
    xrs = xrs || strcmp(user[i], "-Xrs") == 0;
    heap = heap || strncmp(user[i], "-Xmx", 4) == 0 || strncmp(user[i], "-XX:MaxHeapSize=", 16) == 0 ||
           strncmp(user[i], "-XX:MaxRAM", 10) == 0;
  }
  snprintf(classPathBuffer, kClassPathMax + 32, "-Djava.class.path=%.1000s", classPath);
  int32_t n = 0;
  out[n++] = classPathBuffer;
  if (!encoding) out[n++] = "-Dfile.encoding=UTF-8";
  // Without -Xrs the VM takes SIGINT, SIGTERM and SIGHUP from the host process.
  if (!xrs) out[n++] = "-Xrs";
  // The VM's own default (a quarter of the machine's memory) lets the
  // collector grow the heap to gigabytes under a fast stream of short-lived
  // rows; the driver's blocks need little, so the heap is bounded unless the
  // application sizes it (a JDBC driver that holds a whole result needs it).
  if (!heap) out[n++] = JVM_DEFAULT_MAX_HEAP;
  for (int32_t i = 0; i < extraCount; ++i) out[n++] = extra[i];
  for (int32_t i = 0; i < count; ++i) out[n++] = user[i];
  return n;
}

namespace {

bool HasPrefix(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// A collector of the user's: "-XX:+Use...GC", or the serial one turned off.
bool NamesCollector(const char *option) {
  const size_t len = strlen(option);
  return (HasPrefix(option, "-XX:+Use") && len > 2 && strcmp(option + len - 2, "GC") == 0) ||
         HasPrefix(option, "-XX:-UseSerialGC");
}

// A heap size of the user's (an initial size of ours could exceed their maximum).
bool NamesHeapSize(const char *option) {
  return HasPrefix(option, "-Xms") || HasPrefix(option, "-Xmx") || HasPrefix(option, "-XX:InitialHeapSize=") ||
         HasPrefix(option, "-XX:MaxHeapSize=");
}

bool NamesPerfData(const char *option) { return HasPrefix(option, "-XX:+UsePerfData"); }

// A young generation of the user's, or what makes ours wrong: a collector
// of the user's (the cap is tuned for the serial one) or a heap size of the
// user's (a maximum heap below the cap makes the VM warn on standard error).
bool NamesYoungSize(const char *option) {
  return NamesCollector(option) || NamesHeapSize(option) || HasPrefix(option, "-XX:MaxRAM") ||
         HasPrefix(option, "-Xmn") || HasPrefix(option, "-XX:NewSize=") || HasPrefix(option, "-XX:MaxNewSize=") ||
         HasPrefix(option, "-XX:NewRatio=");
}

}  // namespace

int32_t JVM_ClientDefaults(char *const *user, int32_t count, const char **out) {
  // Each default and the user options that drop it. Figures: one process
  // that connects to PostgreSQL, runs SELECT 1 and exits.
  struct Default {
    const char *text;
    bool (*replacedBy)(const char *option);
  };
  static constexpr Default kDefaults[] = {
      // The serial collector starts no collector threads and keeps no
      // remembered sets: less start-up work and about 2 MB less resident
      // memory than G1, for one application thread per connection. Two
      // collectors conflict, so a collector of the user's drops it.
      {"-XX:+UseSerialGC", NamesCollector},
      // A small initial heap (the VM otherwise starts from 1/64 of the
      // machine's memory and touches a young generation of that size
      // before its first collection): about 4 MB less resident memory; the
      // heap grows as a workload needs.
      {"-Xms8m", NamesHeapSize},
      // A young generation of at most 32 MB. The serial collector otherwise
      // gives it a third of a heap that grows with a result the JDBC driver
      // holds whole (PostgreSQL's with autocommit on), and copies the
      // surviving rows between its large survivor spaces at every
      // collection before they reach the old generation. A million-row
      // PostgreSQL result fetched with autocommit on: peak resident memory
      // about 600 MB instead of 1,150 MB and about a third less CPU; a
      // streamed result (autocommit off) is unchanged.
      {"-XX:MaxNewSize=32m", NamesYoungSize},
      // No shared-memory performance counters file in /tmp for every host
      // process (jstat and jps no longer list it).
      {"-XX:-UsePerfData", NamesPerfData},
  };
  int32_t n = 0;
  for (const Default &d : kDefaults) {
    bool replaced = false;
    for (int32_t i = 0; i < count && !replaced; ++i) replaced = d.replacedBy(user[i]);
    if (!replaced && n < JVM_EXTRA_OPTIONS) out[n++] = d.text;
  }
  return n;
}

const char *JVM_CreateErrorText(jint code) {
  switch (code) {
    case JNI_EINVAL: return "invalid arguments";
    case JNI_EEXIST: return "VM already created";
    case JNI_ENOMEM: return "not enough memory";
    case JNI_EVERSION: return "JNI version error";
    case JNI_EDETACHED: return "thread detached from the VM";
    default: return "unknown error";
  }
}

int32_t JVM_LibraryCandidates(const JvmLocatorInput *in, JvmLibPath *out, int32_t max) {
  if (max <= 0) return 0;
  int32_t n = 0;
  if (in->jvmLib != nullptr && in->jvmLib[0] != '\0') {
    if (JoinInto(&out[0], in->jvmLib, strlen(in->jvmLib), "")) n = 1;
    return n;  // the only candidate: a failure ends the search
  }
  if (in->javaHome != nullptr && in->javaHome[0] != '\0' && n < max &&
      JoinInto(&out[n], in->javaHome, strlen(in->javaHome), kLibSuffix))
    ++n;
  if (in->path != nullptr && n < max && JdkOfJavaOnPath(in->path, &out[n])) ++n;
  if (n < max && JoinInto(&out[n], JVM_DEBIAN_LIBJVM, strlen(JVM_DEBIAN_LIBJVM), "")) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Agent operations.

int DRV_AllocServer(const AgentServerArgs *args, uint32_t *outServer) {
  if (outServer == nullptr) return ERR_GENERAL;
  JvmMutexGuard guard;
  return JDBC_Agent.serverCount != 0 ? Count(outServer)
                                     : SetUp(args != nullptr ? args->jdbcDriver : nullptr, outServer);
}

int DRV_FreeServer(uint32_t server) {
  JvmMutexGuard guard;
  AgentState &agent = JDBC_Agent;
  auto *rec = static_cast<AgentEnvRec *>(HDL_Lookup(&agent.envTable, server));
  if (rec == nullptr || agent.serverCount <= 0) return ERR_BAD_ARGUMENT;
  if (--agent.serverCount > 0) return 0;

  HDL_Release(&agent.envTable, server);
  HDL_Destroy(&agent.stmtTable);
  HDL_Destroy(&agent.connTable);
  HDL_Destroy(&agent.envTable);
  agent.envHandle = 0;

  plat_LockEnter(&rec->lock);
  JDBC_ClearErrors(&rec->errors);
  JavaVM *vm = LoadVm();
  JNIEnv *env = nullptr;
  const bool hasEnv = vm != nullptr && vm->GetEnv(reinterpret_cast<void **>(&env), JVM_JNI_VERSION) == JNI_OK;
  DropGlobals(vm, rec, hasEnv ? env : nullptr);
  if (hasEnv && ListHas(env) && vm->DetachCurrentThread() != JNI_OK)
    log_Write(LOG_ERROR, kSource, __LINE__, kDetachFailed);
  hash_Destroy(agent.envList);
  agent.envList = nullptr;
  plat_LockLeave(&rec->lock);
  plat_LockDestroy(&rec->lock);
  heap_Free(rec);
  return 0;
}

JNIEnv *JVM_AttachThread(JNIEnv * /*ignored*/) {
  JavaVM *vm = LoadVm();
  if (vm == nullptr) return nullptr;
  // Java runs next: the host may have reset or replaced the VM's signal
  // handlers since the last call.
  (void)plat_SignalsCheck();
  JNIEnv *env = nullptr;
  bool attached = false;
  const jint rc = EnvOrAttach(vm, &env, &attached);
  if (rc == JNI_EVERSION) return nullptr;
  if (rc != JNI_OK) {
    log_Write(LOG_ERROR, kSource, __LINE__, kAttachFailed);
    return nullptr;
  }
  if (attached) {
    JvmMutexGuard guard;
    ListEnter(env, JVM_MARK_ATTACHED);
  }
  return env;
}

void JVM_DetachThread() {
  JavaVM *vm = LoadVm();
  if (vm == nullptr) return;
  JNIEnv *env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void **>(&env), JVM_JNI_VERSION) != JNI_OK || env == nullptr) return;
  JvmMutexGuard guard;
  const auto *rec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, JDBC_Agent.envHandle));
  if (rec != nullptr && rec->mainEnv == env) return;  // the set-up thread stays
  if (!ListHas(env)) return;                          // not ours to detach
  if (vm->DetachCurrentThread() != JNI_OK) {
    log_Write(LOG_ERROR, kSource, __LINE__, kDetachFailed);
    return;
  }
  (void)hash_Remove(JDBC_Agent.envList, &env);
}
