// The Java VM from the driver's side: finding libjvm, finding or creating the
// one VM of the process, the per-process agent set-up behind the environment
// (server) handle, and attaching threads to the VM.
//
// Set-up. The first DRV_AllocServer (server count 0) builds the three agent
// handle tables, JvmEnvList, the environment record with the Xid class and a
// KVBClassLoader over the configured jars (the jar of the connection's JDBC
// class first, j_jars.h), and finds or creates the VM; later
// calls only count. The last DRV_FreeServer tears all of it down again except
// the VM, the class loader and the Xid class, which live as long as the
// process. A set-up after a teardown runs in full again over the same VM,
// with the same class loader: classes a JDBC driver left in the VM (Derby's
// engine) stay usable only through the loader that defined them.
//
// Locks. Every routine here that changes the server count, JvmEnvList or the
// set-up holds JDBC_Agent.jvmMutex, which comes after the connection's call
// lock and the connection-open critical section and before AgentEnvRec.lock
// and the handle-table locks.
//
// Texts go to the log only ("drv_jdbc/j-serv"): before a handle exists there
// is no error list to post them on.
#pragma once

#include <jni.h>

#include <cstdint>

struct AgentServerArgs;

// JNI version of every GetEnv, attachment and VM creation.
inline constexpr jint JVM_JNI_VERSION = JNI_VERSION_1_4;
// Options taken from KVB_JVM_OPTS at most.
inline constexpr int32_t JVM_MAX_USER_OPTIONS = 100;
// Options the driver adds in front of them: the class path, file.encoding,
// -Xrs, the maximum heap.
inline constexpr int32_t JVM_DRIVER_OPTIONS = 4;
// The maximum heap unless a KVB_JVM_OPTS option sets one (-Xmx,
// -XX:MaxHeapSize=, -XX:MaxRAM...).
inline constexpr char JVM_DEFAULT_MAX_HEAP[] = "-Xmx2g";
// Options of the driver's own between them and the user's at most: the
// embedded-client defaults and the class archive's.
inline constexpr int32_t JVM_EXTRA_OPTIONS = 8;
// Buckets of JvmEnvList.
inline constexpr int32_t JVM_ENV_LIST_BUCKETS = 1024;
// JvmEnvList marks.
inline constexpr uint64_t JVM_MARK_ATTACHED = 1;  // attached by the driver
inline constexpr uint64_t JVM_MARK_CREATOR = 2;   // the thread that created the VM

// ---------------------------------------------------------------------------
// Agent operations.

// DRV_AllocServer. The first call sets up (see above) and gives the environment
// handle; a later call attaches the calling thread when needed, counts and
// gives the same handle. 0, ERR_GENERAL (logged) or ERR_NO_MEMORY. Of args
// (may be null) only jdbcDriver is read, by the first call. A failed first call leaves nothing behind and the count at 0, so
// the next call tries again.
int DRV_AllocServer(const AgentServerArgs *args, uint32_t *outServer);
// DRV_FreeServer. Counts down; the last call releases the handle, destroys the
// tables, empties the cache of resolved methods (attaching the calling
// thread for that moment when it is not attached), detaches the calling
// thread when the driver attached it or it created the VM, and frees
// JvmEnvList and the record. 0, or ERR_BAD_ARGUMENT when the handle is
// unknown.
int DRV_FreeServer(uint32_t server);

// The calling thread's JNIEnv, attaching it first when it is not attached
// (it is then entered in JvmEnvList with mark 1). Null when there is no VM,
// the VM refuses JVM_JNI_VERSION, or the attachment fails (logged). The
// argument is not read. Threads already attached are returned as they are.
// Java runs next, so it first looks at the VM's signal handlers and puts
// back or chains what a host changed (plat_SignalsCheck).
[[nodiscard]] JNIEnv *JVM_AttachThread(JNIEnv *ignored);
// Detaches the calling thread when the driver attached it (it is in
// JvmEnvList) and it is not the thread that ran the set-up; otherwise, and
// while nothing is set up, nothing happens. Also the exit hook of threads
// started by plat_ThreadStart.
void JVM_DetachThread();

// ---------------------------------------------------------------------------
// Building blocks, exposed for tests.

// Cuts KVB_JVM_OPTS text (changed in place) into at most max options, stored
// as pointers into the text. Leading white space is skipped; an option ends
// only at white space followed by '-', and loses its trailing white space;
// white space anywhere else stays in the option. Returns the count (0 for an
// empty or all-blank text).
int32_t JVM_SplitOptions(char *text, char **options, int32_t max);
// The VM's option texts in order: "-Djava.class.path=." (classPath, cut at
// 1000 bytes, into the caller's classPathBuffer of at least 1020 bytes), then
// "-Dfile.encoding=UTF-8" unless a user option starts with "-Dfile.encoding=",
// then "-Xrs" unless a user option is "-Xrs", then JVM_DEFAULT_MAX_HEAP unless a
// user option sets the maximum heap, then the extraCount texts of extra (null
// when none), then the user options. out holds at least count + extraCount +
// JVM_DRIVER_OPTIONS entries. Returns the number written.
int32_t JVM_BuildOptions(const char *classPath, char *classPathBuffer, char *const *user,
                         int32_t count, const char **out, const char *const *extra = nullptr,
                         int32_t extraCount = 0);
// The defaults of a VM that serves one embedded client (see j_jvm.cpp for
// what each saves), minus those a user option replaces: a user option of the
// same family (a collector of its own for the collector) drops the default;
// the others stand before the user's options, which win by coming later.
// out holds JVM_EXTRA_OPTIONS entries; returns the number written.
int32_t JVM_ClientDefaults(char *const *user, int32_t count, const char **out);
// Text of a JNI_CreateJavaVM result for "Can't create Java VM [%d|%s]".
[[nodiscard]] const char *JVM_CreateErrorText(jint code);

// Locator of libjvm. One candidate path.
struct JvmLibPath {
  char text[4096];
};
// What the locator reads from the environment.
struct JvmLocatorInput {
  const char *jvmLib;    // KVB_JVM_LIB, or null
  const char *javaHome;  // JAVA_HOME, or null
  const char *path;      // PATH, or null
};
// The Debian OpenJDK 17 library, the last candidate.
inline constexpr char JVM_DEBIAN_LIBJVM[] = "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so";
// Candidate libraries in the order they are tried (after a libjvm already in
// the process): a non-empty KVB_JVM_LIB alone; else $JAVA_HOME/lib/server/
// libjvm.so (non-empty JAVA_HOME), then the JDK of the first executable
// "java" on PATH (its real path, two levels up, + "/lib/server/libjvm.so"),
// then JVM_DEBIAN_LIBJVM. At most max (>= 1) entries; returns the count.
int32_t JVM_LibraryCandidates(const JvmLocatorInput *in, JvmLibPath *out, int32_t max);
