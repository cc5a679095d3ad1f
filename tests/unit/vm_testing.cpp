/*
 * Brings the driver's Java VM set-up around each test and turns answers from Java into plain text.
 * SetUp allocates a driver server, fills the fixture's records from its environment record and
 * opens a local frame; TearDown closes the frame before it frees the server. The helpers describe
 * and clear a pending exception, so a failed Java call shows up as text in a comparison and the
 * JNIEnv can be used again.
 */
#include "tests/unit/vm_testing.h"

#include "util/handle_table.h"

std::string VmTakeException(JNIEnv *env) {
  if (!env->ExceptionCheck()) return "";
  jthrowable exc = env->ExceptionOccurred();
  // JNI allows hardly any calls while an exception is pending, so it is cleared before the
  // lookups; exc keeps the throwable reachable for toString.
  env->ExceptionClear();
  jclass cls = env->FindClass("java/lang/Object");
  jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
  jstring text = static_cast<jstring>(env->CallObjectMethod(exc, toString));
  std::string out = "exception";
  // If toString itself throws or gives null, the answer stays "exception", which still differs
  // from the "" of nothing pending.
  if (!env->ExceptionCheck() && text != nullptr) {
    const char *chars = env->GetStringUTFChars(text, nullptr);
    out = chars;
    env->ReleaseStringUTFChars(text, chars);
  }
  env->ExceptionClear();
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(cls);
  env->DeleteLocalRef(exc);
  return out;
}

namespace {

std::string TakeText(JNIEnv *env, jstring text) {
  if (text == nullptr) return "null";
  const char *chars = env->GetStringUTFChars(text, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return out;
}

}  // namespace

std::string VmCallStatic(AgentConnRec *conn, const char *className, const char *method) {
  JNIEnv *env = conn->env;
  jclass cls = JC_LoadClass(conn, conn->classLoader, className);
  if (cls == nullptr) return "no class: " + VmTakeException(env);
  jmethodID id = env->GetStaticMethodID(cls, method, "()Ljava/lang/String;");
  if (id == nullptr) return "no method: " + VmTakeException(env);
  jstring text = static_cast<jstring>(env->CallStaticObjectMethod(cls, id));
  env->DeleteLocalRef(cls);
  // Checked before text is read, because the call's result means nothing while an exception is
  // pending.
  if (env->ExceptionCheck()) return "threw: " + VmTakeException(env);
  return TakeText(env, text);
}

std::string VmSystemProperty(JNIEnv *env, const char *name) {
  jclass cls = env->FindClass("java/lang/System");
  jmethodID get = env->GetStaticMethodID(cls, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring key = env->NewStringUTF(name);
  jstring value = static_cast<jstring>(env->CallStaticObjectMethod(cls, get, key));
  if (env->ExceptionCheck()) return "threw: " + VmTakeException(env);
  env->DeleteLocalRef(key);
  env->DeleteLocalRef(cls);
  return TakeText(env, value);
}

void AgentVmTest::SetUp() {
  ASSERT_EQ(JDBC_ConfigSet(kVmJarDirectory, JarList()), 0);
  ASSERT_EQ(DRV_AllocServer(nullptr, &server_), 0);
  envRec_ = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, server_));
  ASSERT_NE(envRec_, nullptr);
  env_ = JVM_AttachThread(nullptr);
  ASSERT_NE(env_, nullptr);
  ASSERT_EQ(env_->PushLocalFrame(256), 0);
  // Set only after the push succeeded: TearDown also runs when an ASSERT ends SetUp early, and
  // must not pop a frame that was never pushed.
  frame_ = true;
  conn_.env = env_;
  conn_.wide = 1;
  conn_.owner = envRec_;
  conn_.classLoader = envRec_->classLoader;
  conn_.xidClass = envRec_->xidClass;
  stmt_.conn = &conn_;
  stmt_.env = env_;
  stmt_.wide = 1;
}

void AgentVmTest::TearDown() {
  if (frame_) {
    // Taking the exception also clears it, so one left by a test fails that test and does not
    // reach DRV_FreeServer.
    EXPECT_EQ(VmTakeException(env_), "") << "the test left an exception pending";
    env_->PopLocalFrame(nullptr);
  }
  JDBC_ClearErrors(&conn_.errors);
  JDBC_ClearErrors(&stmt_.errors);
  if (server_ != 0) {
    EXPECT_EQ(DRV_FreeServer(server_), 0);
  }
}
