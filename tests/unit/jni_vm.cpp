/*
 * Starts the process's Java VM on demand and wraps the raw JNI calls that the tests share. Control
 * enters through JniTestEnv, which runs CreateVm at most once and then gives the calling thread
 * its own environment; the other helpers take that environment as an argument. The UTF-16 helpers
 * call static methods of fakejdbc.Thrower, so they depend on the jar that CreateVm puts on the
 * class path. Java exceptions end up in JniTakeException, which clears them and returns their
 * text.
 */
#include "tests/unit/jni_vm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

JavaVM *g_vm = nullptr;

void CreateVm() {
  std::vector<std::string> texts = {"-Djava.class.path=" ZORA_FAKEJDBC_JAR,
                                    "-Dfile.encoding=UTF-8", "-Xrs"};
#ifdef ZORA_JNI_XCHECK
  texts.push_back("-Xcheck:jni");
#endif
  if (const char *extra = getenv("KVB_JVM_OPTS")) {
    std::istringstream in(extra);
    // Extraction splits at white space, so "-Xmx64m -Xint" gives two options and a single option
    // cannot contain a blank.
    for (std::string option; in >> option;) texts.push_back(option);
  }
  std::vector<JavaVMOption> options;
  // Each JavaVMOption borrows the characters of a string in texts, so texts must be complete
  // before this loop; a later push_back could move the strings and leave dangling pointers.
  for (std::string &text : texts) options.push_back(JavaVMOption{text.data(), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  // With JNI_FALSE an option the VM does not know makes the creation fail, so a mistyped entry in
  // KVB_JVM_OPTS shows up as a test failure.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv *env = nullptr;
  if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void **>(&env), &args) != JNI_OK) g_vm = nullptr;
}

}  // namespace

JNIEnv *JniTestEnv() {
  static std::once_flag once;
  // A failed creation also uses up the flag: it is not tried again, and later calls report the
  // failure through the null g_vm.
  std::call_once(once, CreateVm);
  if (g_vm == nullptr) {
    ADD_FAILURE() << "cannot create the Java VM";
    return nullptr;
  }
  JNIEnv *env = nullptr;
  // The thread that created the VM is already attached; another thread is attached on its first
  // call and gets its environment from GetEnv afterwards.
  if (g_vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) == JNI_EDETACHED)
    g_vm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr);
  return env;
}

std::string JniUnits(JNIEnv *env, jstring text) {
  jclass cls = env->FindClass("fakejdbc/Thrower");
  jmethodID units = env->GetStaticMethodID(cls, "units", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring out = static_cast<jstring>(env->CallStaticObjectMethod(cls, units, text));
  // The check comes before out is used, because a call that threw has no usable result and
  // GetStringUTFChars must not run with an exception pending.
  if (env->ExceptionCheck()) return "exception: " + JniTakeException(env);
  const char *chars = env->GetStringUTFChars(out, nullptr);
  std::string result(chars);
  env->ReleaseStringUTFChars(out, chars);
  env->DeleteLocalRef(out);
  env->DeleteLocalRef(cls);
  return result;
}

jstring JniFromUnits(JNIEnv *env, const char *hex) {
  jclass cls = env->FindClass("fakejdbc/Thrower");
  jmethodID from =
      env->GetStaticMethodID(cls, "fromUnits", "(Ljava/lang/String;)Ljava/lang/String;");
  jstring arg = env->NewStringUTF(hex);
  jstring out = static_cast<jstring>(env->CallStaticObjectMethod(cls, from, arg));
  // Besides checking, this clears the exception, so the JNI calls that follow start without one.
  EXPECT_EQ(JniTakeException(env), "");
  env->DeleteLocalRef(arg);
  env->DeleteLocalRef(cls);
  return out;
}

std::string JniToString(JNIEnv *env, jobject obj) {
  if (obj == nullptr) return "null";
  jclass cls = env->FindClass("java/lang/Object");
  jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
  jstring text = static_cast<jstring>(env->CallObjectMethod(obj, toString));
  // DeleteLocalRef is among the JNI functions allowed while an exception is pending, so it can
  // precede the check.
  env->DeleteLocalRef(cls);
  if (env->ExceptionCheck()) return "exception in toString";
  if (text == nullptr) return "null";
  const char *chars = env->GetStringUTFChars(text, nullptr);
  std::string result(chars);
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return result;
}

jobject JniNewThrower(JNIEnv *env) {
  jclass cls = env->FindClass("fakejdbc/Thrower");
  jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
  jobject obj = env->NewObject(cls, ctor);
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(cls);
  return obj;
}

std::string JniTakeException(JNIEnv *env) {
  if (!env->ExceptionCheck()) return "";
  jthrowable exc = env->ExceptionOccurred();
  // Clearing has to come before JniToString, whose FindClass and method call must not run with an
  // exception pending; exc is a local reference of its own and survives the clearing.
  env->ExceptionClear();
  std::string text = JniToString(env, exc);
  env->DeleteLocalRef(exc);
  return text;
}
