// The agent's Java VM life cycle in a VM the driver creates itself (found
// through KVB_JVM_LIB, options from KVB_JVM_OPTS): counting set-ups and
// teardowns, the handle tables, thread attachment and JvmEnvList.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "util/handle_table.h"
#include "platform/plat_dl.h"
#include "platform/plat_sync.h"
#include "platform/plat_thread.h"
#include "tests/support/capture.h"
#include "tests/unit/vm_testing.h"
#include "util/hash.h"

namespace {

JavaVM *Vm() { return JDBC_Agent.vm; }

// The calling thread's environment without attaching: null when detached.
JNIEnv *CurrentEnv() {
  JNIEnv *env = nullptr;
  // GetEnv only looks: for a detached thread it returns an error and attaches nothing, so the
  // checks don't change what they measure.
  if (Vm() == nullptr || Vm()->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK)
    return nullptr;
  return env;
}

// JvmEnvList's mark for env (0: not listed), read under the JVM mutex.
uint64_t Mark(JNIEnv *env) {
  plat_LockEnter(&JDBC_Agent.jvmMutex);
  // The table is keyed by the pointer's value, so its address is passed and env is never
  // dereferenced. That allows asking for an environment whose thread has already detached.
  const uint64_t mark = JDBC_Agent.envList != nullptr ? hash_Get(JDBC_Agent.envList, &env) : 0;
  plat_LockLeave(&JDBC_Agent.jvmMutex);
  return mark;
}

int32_t ListedThreads() {
  plat_LockEnter(&JDBC_Agent.jvmMutex);
  // -1 stands for no list at all, which differs from a list with 0 entries.
  const int32_t n = JDBC_Agent.envList != nullptr ? JDBC_Agent.envList->entries : -1;
  plat_LockLeave(&JDBC_Agent.jvmMutex);
  return n;
}

// toString() of a static-call result chain, raw JNI (test side only).
std::string InputArguments(JNIEnv *env) {
  jclass factory = env->FindClass("java/lang/management/ManagementFactory");
  jmethodID getBean = env->GetStaticMethodID(factory, "getRuntimeMXBean",
                                             "()Ljava/lang/management/RuntimeMXBean;");
  jobject bean = env->CallStaticObjectMethod(factory, getBean);
  // Checked after each Java call, because going on with a pending exception isn't allowed in JNI.
  if (env->ExceptionCheck()) return "exception: " + VmTakeException(env);
  jclass beanClass = env->FindClass("java/lang/management/RuntimeMXBean");
  jmethodID getArgs = env->GetMethodID(beanClass, "getInputArguments", "()Ljava/util/List;");
  jobject list = env->CallObjectMethod(bean, getArgs);
  if (env->ExceptionCheck()) return "exception: " + VmTakeException(env);
  jclass object = env->FindClass("java/lang/Object");
  jmethodID toString = env->GetMethodID(object, "toString", "()Ljava/lang/String;");
  jstring text = static_cast<jstring>(env->CallObjectMethod(list, toString));
  if (env->ExceptionCheck()) return "exception: " + VmTakeException(env);
  const char *chars = env->GetStringUTFChars(text, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(text, chars);
  // A natively attached thread has no Java frame to return to, so local references would stay
  // until it detaches unless deleted here.
  for (jobject ref : {static_cast<jobject>(factory), bean, static_cast<jobject>(beanClass), list,
                      static_cast<jobject>(object), static_cast<jobject>(text)})
    env->DeleteLocalRef(ref);
  return out;
}

// The search moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Options.

TEST_F(AgentVmTest, OptionsOfKvbJvmOptsReachTheVm) {
  // The blank inside the value shows that the option text isn't simply split at each blank.
  EXPECT_EQ(VmSystemProperty(env_, "kvb.t"), "a b");
  EXPECT_EQ(VmSystemProperty(env_, "file.encoding"), "UTF-8");
  EXPECT_EQ(VmSystemProperty(env_, "java.class.path"), ".");
  const std::string args = InputArguments(env_);
  // Exactly one: both a lost option (0) and one passed twice (2) fail.
  EXPECT_EQ(Occurrences(args, "-Xrs"), 1u) << args;
  EXPECT_EQ(Occurrences(args, "-Xmx256m"), 1u) << args;
}

// ---------------------------------------------------------------------------
// Counting.

TEST(AgentServer, CountsSetUpsAndTearsDownAtZero) {
  ASSERT_EQ(JDBC_ConfigSet(kVmJarDirectory, kVmJarList), 0);
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(DRV_AllocServer(nullptr, &first), 0);
  // The upper 16 bits of a server handle carry this mark.
  EXPECT_EQ(first >> 16, 0xAAAAu);
  JavaVM *vm = Vm();
  ASSERT_EQ(DRV_AllocServer(nullptr, &second), 0);
  EXPECT_EQ(second, first);
  // Two set-ups need two frees. The first lowers the count from 2 to 1 and the handle stays valid,
  // the second reaches 0 and drops the thread list, and a third finds no such handle and is
  // refused.
  EXPECT_EQ(DRV_FreeServer(first), 0);
  EXPECT_NE(HDL_Lookup(&JDBC_Agent.envTable, first), nullptr) << "one holder is left";
  EXPECT_EQ(DRV_FreeServer(first), 0);
  EXPECT_EQ(JDBC_Agent.serverCount, 0);
  EXPECT_EQ(JDBC_Agent.envList, nullptr);
  EXPECT_EQ(DRV_FreeServer(first), ERR_BAD_ARGUMENT);

  // A new set-up over the same VM finds the Xid class again.
  ASSERT_EQ(DRV_AllocServer(nullptr, &first), 0);
  // The teardown leaves the VM running and the new set-up reuses it.
  EXPECT_EQ(Vm(), vm);
  auto *rec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, first));
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec->xidClass, nullptr);
  EXPECT_NE(rec->classLoader, nullptr);
  using GetCreated = jint(JNICALL *)(JavaVM **, jsize, jsize *);
  auto getCreated = reinterpret_cast<GetCreated>(plat_DlSym(nullptr, "JNI_GetCreatedJavaVMs"));
  ASSERT_NE(getCreated, nullptr);
  // Room for two, although one is expected, so that a second VM would be seen.
  JavaVM *vms[2] = {};
  jsize count = 0;
  ASSERT_EQ(getCreated(vms, 2, &count), JNI_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(DRV_FreeServer(first), 0);
}

TEST(AgentServer, AJarListWithoutPiecesFailsAndLeavesNothing) {
  // A lone separator yields no jar, so the set-up gets as far as the class loader and fails there.
  ASSERT_EQ(JDBC_ConfigSet("", ":"), 0);
  // The start value 7 shows that the failing call sets the handle to 0 itself.
  uint32_t server = 7;
  LogCapture capture;
  EXPECT_EQ(DRV_AllocServer(nullptr, &server), ERR_GENERAL);
  const std::string log = capture.Finish();
  EXPECT_NE(log.find("Can't create  ClassLoader"), std::string::npos) << log;
  EXPECT_EQ(server, 0u);
  EXPECT_EQ(JDBC_Agent.serverCount, 0);
  EXPECT_EQ(JDBC_Agent.envList, nullptr);

  // The next call runs the whole set-up again.
  ASSERT_EQ(JDBC_ConfigSet(kVmJarDirectory, kVmJarList), 0);
  ASSERT_EQ(DRV_AllocServer(nullptr, &server), 0);
  EXPECT_EQ(DRV_FreeServer(server), 0);
}

// Whichever allocation of the set-up fails, the call fails with 15 or 16 and
// leaves nothing behind, so that the next call sets up from the start.
TEST(AgentServer, AFailedAllocationLeavesNothingBehind) {
  ASSERT_EQ(JDBC_ConfigSet(kVmJarDirectory, kVmJarList), 0);
  bool succeeded = false;
  // Each round fails one allocation further on, until n exceeds the number the set-up makes and
  // the call succeeds. The bound of 100 ends the loop if that never happens, and the check after
  // it then fails.
  for (long n = 1; n < 100 && !succeeded; ++n) {
    uint32_t server = 5;
    int rc = 0;
    {
      // The inner scope ends the forced failure before the checks and before DRV_FreeServer run.
      HeapFailAt fail(n);
      rc = DRV_AllocServer(nullptr, &server);
    }
    if (rc == 0) {
      succeeded = true;
      EXPECT_EQ(DRV_FreeServer(server), 0);
      break;
    }
    EXPECT_TRUE(rc == 15 || rc == 16) << "allocation " << n << ": " << rc;
    EXPECT_EQ(JDBC_Agent.serverCount, 0) << n;
    EXPECT_EQ(JDBC_Agent.envList, nullptr) << n;
    EXPECT_EQ(JDBC_Agent.envTable.slots, nullptr) << n;
  }
  EXPECT_TRUE(succeeded);
}

TEST(AgentServer, FindsTheJvmWithoutKvbJvmLibOrJavaHome) {
  // The variables are gone for the rest of the process, so tests that run later in it don't see
  // them either.
  unsetenv("KVB_JVM_LIB");
  unsetenv("JAVA_HOME");
  ASSERT_EQ(JDBC_ConfigSet(kVmJarDirectory, kVmJarList), 0);
  uint32_t server = 0;
  ASSERT_EQ(DRV_AllocServer(nullptr, &server), 0);
  EXPECT_EQ(DRV_FreeServer(server), 0);
}

// The class loader lives as long as the process: a set-up after the last
// DRV_FreeServer gets the very loader and Xid class of the first, so a JDBC
// driver's classes are never loaded a second time (Derby's XA data source
// fails with IllegalAccessError when they are), and no cycle leaves a loader
// behind. The last DRV_FreeServer on a thread that is not attached (a
// disconnect detached it) attaches it only for the moment.
TEST(AgentServer, SetUpsAfterTheLastFreeKeepTheClassLoader) {
  ASSERT_EQ(JDBC_ConfigSet(kVmJarDirectory, kVmJarList), 0);
  uint32_t server = 0;
  ASSERT_EQ(DRV_AllocServer(nullptr, &server), 0);
  JNIEnv *env = JVM_AttachThread(nullptr);
  ASSERT_NE(env, nullptr);
  auto *rec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, server));
  ASSERT_NE(rec, nullptr);
  // Weak references don't keep the loader or the class alive, so the test can't itself cause the
  // survival it checks. Had the object been collected, the reference would compare as null and the
  // IsSameObject checks would fail.
  jweak loader = env->NewWeakGlobalRef(rec->classLoader);
  jweak xid = env->NewWeakGlobalRef(rec->xidClass);

  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    bool detachedAfter = false;
    int rc = -1;
    // Runs on a new thread, which starts detached. The join comes before the captured variables
    // are read, so they need no lock.
    std::thread([&] {
      rc = DRV_FreeServer(server);
      // Asked inside the thread, since attachment is a state of the calling thread.
      detachedAfter = CurrentEnv() == nullptr;
    }).join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(JDBC_Agent.serverCount, 0);
    EXPECT_TRUE(detachedAfter) << "the brief attachment ends again";
    // Sets up again on the test's own thread, so each cycle starts with one holder and the last
    // one is left for the free at the end.
    ASSERT_EQ(DRV_AllocServer(nullptr, &server), 0);
    rec = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, server));
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(env->IsSameObject(loader, rec->classLoader)) << "a new class loader";
    EXPECT_TRUE(env->IsSameObject(xid, rec->xidClass)) << "a new Xid class";
  }
  env->DeleteWeakGlobalRef(loader);
  env->DeleteWeakGlobalRef(xid);
  EXPECT_EQ(DRV_FreeServer(server), 0);
}

// ---------------------------------------------------------------------------
// Threads.

TEST_F(AgentVmTest, NewThreadsAreAttachedListedAndDetached) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      JNIEnv *env = JVM_AttachThread(nullptr);
      // A failing thread returns early without raising good, so the total of 4 proves every step
      // in every thread.
      if (env == nullptr || Mark(env) != JVM_MARK_ATTACHED) return;
      // The second attach returns the same environment and isn't counted: the single detach below
      // is enough.
      if (JVM_AttachThread(nullptr) != env) return;  // already attached: as it is
      JVM_DetachThread();
      if (CurrentEnv() == nullptr && Mark(env) == 0) ++good;
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(good.load(), 4);
}

TEST_F(AgentVmTest, ConcurrentAttachAndDetachKeepTheListBalanced) {
  // The list may already hold other threads, so the end is compared with this number and not with
  // 0.
  const int32_t before = ListedThreads();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // 8 threads with 50 rounds make 400 attach and detach pairs; an entry lost or left over in a
      // race would show in the final count.
      for (int round = 0; round < 50; ++round) {
        if (JVM_AttachThread(nullptr) == nullptr) ++failures;
        JVM_DetachThread();
        if (CurrentEnv() != nullptr) ++failures;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ListedThreads(), before);
}

TEST_F(AgentVmTest, TheSetUpThreadIsNotDetachedByJvmDetachThread) {
  // This thread's attachment wasn't made by JVM_AttachThread, so the detach must leave it alone.
  JVM_DetachThread();
  EXPECT_EQ(CurrentEnv(), env_);
}

TEST_F(AgentVmTest, AThreadTheApplicationAttachedStaysAttached) {
  bool sameEnv = false;
  bool stillAttached = false;
  // Neither 0 nor a result the test expects, so the check below also fails if the thread returned
  // early.
  uint64_t mark = 99;
  std::thread([&] {
    JNIEnv *own = nullptr;
    if (Vm()->AttachCurrentThread(reinterpret_cast<void **>(&own), nullptr) != JNI_OK) return;
    sameEnv = JVM_AttachThread(nullptr) == own;
    // An environment the driver finds already attached isn't listed, and that is why the
    // JVM_DetachThread below leaves the thread attached.
    mark = Mark(own);
    JVM_DetachThread();
    stillAttached = CurrentEnv() == own;
    // The thread attached itself and must detach itself; an attached native thread may not simply
    // end.
    Vm()->DetachCurrentThread();
  }).join();
  EXPECT_TRUE(sameEnv);
  EXPECT_EQ(mark, 0u);
  EXPECT_TRUE(stillAttached);
}

TEST_F(AgentVmTest, ALaterAllocServerOnANewThreadAttachesAndCounts) {
  uint32_t handle = 0;
  uint64_t mark = 0;
  std::thread([&] {
    if (DRV_AllocServer(nullptr, &handle) != 0) return;
    // Read while the thread is still attached; the detach below takes the entry away.
    mark = Mark(CurrentEnv());
    EXPECT_EQ(DRV_FreeServer(handle), 0);
    JVM_DetachThread();
  }).join();
  EXPECT_EQ(handle, server_);
  EXPECT_EQ(mark, JVM_MARK_ATTACHED);
  // The count is back at the one holder the fixture keeps, so the thread's set-up and free
  // cancelled out.
  EXPECT_EQ(JDBC_Agent.serverCount, 1);
}

TEST_F(AgentVmTest, DriverStartedThreadsLeaveTheVmWhenTheyEnd) {
  const int32_t before = ListedThreads();
  // Static because the thread function is a plain function pointer and its lambda can't capture.
  // It is reset below in case the test is repeated in one process.
  static JNIEnv *seen;
  seen = nullptr;
  PlatThread *thread = plat_ThreadStart(
      [](void *) -> int32_t {
        // The body attaches and on purpose never detaches; the driver's own thread wrapper has to
        // do that, as the unchanged list count shows.
        seen = JVM_AttachThread(nullptr);
        return 0;
      },
      nullptr, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(plat_ThreadJoin(thread, 10000), 0u);
  plat_ThreadClose(thread);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(ListedThreads(), before);
}

}  // namespace
