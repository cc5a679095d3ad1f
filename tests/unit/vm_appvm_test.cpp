// A Java VM that the application created before the driver's first set-up:
// the application loads libjvm by its full path with RTLD_LOCAL, creates the
// VM and stays attached. KVB_JVM_LIB names a library that does not exist, so
// the set-up can only succeed by finding the loaded libjvm.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>

#include "drv_jdbc/jni/j_config.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"
#include "util/handle_table.h"
#include "tests/support/capture.h"
#include "util/hash.h"

namespace {

using CreateFn = jint(JNICALL *)(JavaVM **, void **, void *);
using GetCreatedFn = jint(JNICALL *)(JavaVM **, jsize, jsize *);

JavaVM *g_appVm = nullptr;
JNIEnv *g_appEnv = nullptr;
GetCreatedFn g_getCreated = nullptr;

void CreateApplicationVm() {
  if (g_appVm != nullptr) return;
  void *lib = dlopen(ZORA_LIBJVM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateFn>(dlsym(lib, "JNI_CreateJavaVM"));
  g_getCreated = reinterpret_cast<GetCreatedFn>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(dlsym(RTLD_DEFAULT, "JNI_CreateJavaVM"), create) << "loaded locally";
  char classPath[] = "-Djava.class.path=/application/classes";
  char xrs[] = "-Xrs";
  JavaVMOption options[] = {{classPath, nullptr}, {xrs, nullptr}};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 2;
  args.options = options;
  ASSERT_EQ(create(&g_appVm, reinterpret_cast<void **>(&g_appEnv), &args), JNI_OK);
}

std::string ClassPath(JNIEnv *env) {
  jclass system = env->FindClass("java/lang/System");
  jmethodID get = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring key = env->NewStringUTF("java.class.path");
  jstring value = static_cast<jstring>(env->CallStaticObjectMethod(system, get, key));
  const char *chars = env->GetStringUTFChars(value, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(value, chars);
  env->DeleteLocalRef(value);
  env->DeleteLocalRef(key);
  env->DeleteLocalRef(system);
  return out;
}

TEST(ApplicationVm, IsReusedAndItsThreadStaysAttached) {
  CreateApplicationVm();
  ASSERT_NE(g_appVm, nullptr);
  ASSERT_EQ(JDBC_ConfigSet("/usr/share/java/", "h2.jar"), 0);

  uint32_t server = 0;
  ASSERT_EQ(DRV_AllocServer(nullptr, &server), 0);
  EXPECT_EQ(JDBC_Agent.vm, g_appVm);
  JavaVM *vms[2] = {};
  jsize count = 0;
  ASSERT_EQ(g_getCreated(vms, 2, &count), JNI_OK);
  EXPECT_EQ(count, 1) << "no second VM";
  EXPECT_EQ(ClassPath(g_appEnv), "/application/classes") << "the class path option is not used";
  EXPECT_EQ(JVM_AttachThread(nullptr), g_appEnv);
  EXPECT_EQ(hash_FindEntry(JDBC_Agent.envList, &g_appEnv), nullptr) << "not the driver's thread";

  // A second holder on another thread, attached by the driver.
  std::thread([&] {
    uint32_t again = 0;
    EXPECT_EQ(DRV_AllocServer(nullptr, &again), 0);
    EXPECT_EQ(again, server);
    EXPECT_EQ(DRV_FreeServer(again), 0);
    JVM_DetachThread();
  }).join();

  JVM_DetachThread();
  EXPECT_EQ(DRV_FreeServer(server), 0);
  JNIEnv *env = nullptr;
  EXPECT_EQ(g_appVm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4), JNI_OK);
  EXPECT_EQ(env, g_appEnv) << "the application's thread stays attached";
}

// Without a libjvm in the process and with KVB_JVM_LIB naming none, the
// set-up fails with 15 and says why (a process of its own: the locator runs
// once per process).
TEST(ApplicationVm, WithoutAnyLibraryTheSetUpFails) {
  if (g_appVm != nullptr) GTEST_SKIP() << "the application's VM is already loaded";
  ASSERT_EQ(JDBC_ConfigSet("/usr/share/java/", "h2.jar"), 0);
  uint32_t server = 0;
  LogCapture capture;
  EXPECT_EQ(DRV_AllocServer(nullptr, &server), ERR_GENERAL);
  const std::string log = capture.Finish();
  EXPECT_NE(log.find("Can't load Java VM library: /nonexistent/libjvm.so"), std::string::npos) << log;
  EXPECT_NE(log.find("Can't create Java VM [-1|unknown error]"), std::string::npos) << log;
  EXPECT_EQ(JDBC_Agent.serverCount, 0);
  EXPECT_EQ(JDBC_Agent.vm, nullptr);
}

}  // namespace
