// Defining the embedded classes and creating the driver's class loader.
#include "drv_jdbc/jni/j_classes.h"

#include <cstring>

#include "drv_jdbc/jni/j_jni.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"

namespace {

constexpr char kSource[] = "drv_jdbc/jni/j_classes.cpp";
constexpr char kFileScheme[] = "file:";

// The system class loader (a new local reference), or null with nothing pending.
jobject SystemClassLoader(JNIEnv *env) {
  const JcMethod &m = jc_Methods[JM_CLASSLOADER_SYSTEM];
  JcLocal<jclass> cls(env, env->FindClass(m.className));
  jmethodID get = cls ? env->GetStaticMethodID(cls.get(), m.name, m.signature) : nullptr;
  jobject loader = get != nullptr ? env->CallStaticObjectMethod(cls.get(), get) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (loader != nullptr) env->DeleteLocalRef(loader);
    return nullptr;
  }
  return loader;
}

// The class FindClass sees under name, or null with nothing pending.
jclass FindQuietly(JNIEnv *env, const char *name) {
  jclass cls = env->FindClass(name);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (cls != nullptr) env->DeleteLocalRef(cls);
    return nullptr;
  }
  return cls;
}

// Defines embedded bytes under name with loader (null: bootstrap). When the
// definition fails because a concurrent set-up defined the class first, the
// class that won is taken. A new local reference, or null with nothing pending.
jclass DefineEmbedded(JNIEnv *env, const char *name, jobject loader, const unsigned char *bytes,
                      uint32_t length) {
  jclass cls = env->DefineClass(name, loader, reinterpret_cast<const jbyte *>(bytes),
                                static_cast<jsize>(length));
  if (cls != nullptr && !env->ExceptionCheck()) return cls;
  if (cls != nullptr) env->DeleteLocalRef(cls);
  env->ExceptionClear();
  return FindQuietly(env, name);
}

// Count of the non-empty pieces of a ';'-separated list.
int32_t CountPieces(const char *list) {
  int32_t count = 0;
  for (const char *p = list; *p != '\0';) {
    const size_t len = strcspn(p, ";");
    if (len > 0) ++count;
    p += len;
    if (*p == ';') ++p;
  }
  return count;
}

// A java.net.URL for "file:" + piece (len bytes), or null with nothing pending.
jobject FileUrl(JNIEnv *env, const char *piece, size_t len) {
  char *text = static_cast<char *>(heap_Malloc(sizeof kFileScheme + len));
  if (text == nullptr) return nullptr;
  memcpy(text, kFileScheme, sizeof kFileScheme - 1);
  memcpy(text + sizeof kFileScheme - 1, piece, len);
  text[sizeof kFileScheme - 1 + len] = '\0';
  JcLocal<jstring> urlText(env, JC_StringFromC(env, text, 0));
  heap_Free(text);
  jobject url = nullptr;
  if (urlText) {
    const JcMethod &m = jc_Methods[JM_URL_NEW];
    url = JC_NewObject(env, m.className, m.signature, urlText.get());
  }
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (url != nullptr) env->DeleteLocalRef(url);
    return nullptr;
  }
  return url;
}

// The class FindClass sees under name, else the embedded bytes defined with
// the system class loader. 0 with *outClass a new local reference, or
// ERR_GENERAL.
int DefineWithSystemLoader(JNIEnv *env, const char *name, const unsigned char *bytes,
                           uint32_t length, jclass *outClass) {
  *outClass = nullptr;
  if (env == nullptr) return ERR_GENERAL;
  jclass cls = FindQuietly(env, name);
  if (cls == nullptr) {
    JcLocal<jobject> loader(env, SystemClassLoader(env));
    if (!loader) {
      log_Write(LOG_ERROR, kSource, __LINE__, "Can't get the system class loader");
      return ERR_GENERAL;
    }
    cls = DefineEmbedded(env, name, loader.get(), bytes, length);
    if (cls == nullptr) {
      log_Write(LOG_ERROR, kSource, __LINE__, "Can't define %s", name);
      return ERR_GENERAL;
    }
  }
  *outClass = cls;
  return JC_OK;
}

// java.util.logging.Level values at the bottom of SEVERE, WARNING and INFO.
constexpr jint kJavaSevere = 1000;
constexpr jint kJavaWarning = 900;
constexpr jint kJavaInfo = 800;
constexpr char kJavaLogSource[] = "java";

// LogSink.line: one log line at the level matching the record's.
void JNICALL LogSinkLine(JNIEnv *env, jclass, jint level, jstring text) {
  if (text == nullptr) return;
  const char *utf = env->GetStringUTFChars(text, nullptr);
  if (utf == nullptr) return;  // OutOfMemoryError pending: LogSink drops the line
  const int32_t ours = level >= kJavaSevere    ? LOG_ERROR
                       : level >= kJavaWarning ? LOG_WARNING
                       : level >= kJavaInfo    ? LOG_INFO
                                               : LOG_DEBUG;
  log_Write(ours, kJavaLogSource, 0, "%s", utf);
  env->ReleaseStringUTFChars(text, utf);
}

}  // namespace

int JC_DefineLogSinkClass(JNIEnv *env, jclass *outClass) {
  if (const int rc = DefineWithSystemLoader(env, JC_LOG_SINK_CLASS, jc_LogSinkClass, jc_LogSinkClassLength,
                                            outClass);
      rc != JC_OK) {
    return rc;
  }
  JNINativeMethod line = {const_cast<char *>("line"), const_cast<char *>("(ILjava/lang/String;)V"),
                          reinterpret_cast<void *>(LogSinkLine)};
  if (env->RegisterNatives(*outClass, &line, 1) != JNI_OK) {
    env->ExceptionClear();
    env->DeleteLocalRef(*outClass);
    *outClass = nullptr;
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't register the natives of %s", JC_LOG_SINK_CLASS);
    return ERR_GENERAL;
  }
  return JC_OK;
}

int JC_RouteJavaLogging(JNIEnv *env) {
  jclass defined = nullptr;
  if (JC_DefineLogSinkClass(env, &defined) != JC_OK) return ERR_GENERAL;
  JcLocal<jclass> cls(env, defined);
  const JcMethod &m = jc_Methods[JM_LOGSINK_INSTALL];
  jmethodID install = env->GetStaticMethodID(cls.get(), m.name, m.signature);
  if (install != nullptr) env->CallStaticVoidMethod(cls.get(), install);
  if (install == nullptr || env->ExceptionCheck()) {
    env->ExceptionClear();
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't route Java logging to the driver's log");
    return ERR_GENERAL;
  }
  return JC_OK;
}

int JC_DefineXidClass(JNIEnv *env, jclass *outClass) {
  // The bootstrap loader cannot see javax.transaction.xa.Xid on Java 9 and
  // later; the system loader can.
  return DefineWithSystemLoader(env, JC_XID_CLASS, jc_XAXidClass, jc_XAXidClassLength, outClass);
}

int JC_DefineRowBlockClass(JNIEnv *env, jclass *outClass) {
  return DefineWithSystemLoader(env, JC_ROW_BLOCK_CLASS, jc_RowBlockClass, jc_RowBlockClassLength,
                                outClass);
}

int JC_DefineParamBlockClass(JNIEnv *env, jclass *outClass) {
  return DefineWithSystemLoader(env, JC_PARAM_BLOCK_CLASS, jc_ParamBlockClass, jc_ParamBlockClassLength,
                                outClass);
}

jobject JC_CreateClassLoader(JNIEnv *env, const char *pathList, int32_t firstCount) {
  if (env == nullptr) return nullptr;
  JcLocal<jclass> loaderClass(env, FindQuietly(env, JC_LOADER_CLASS));
  if (!loaderClass) {
    loaderClass = JcLocal<jclass>(env, DefineEmbedded(env, JC_LOADER_CLASS, nullptr,
                                                      jc_KVBClassLoaderClass,
                                                      jc_KVBClassLoaderClassLength));
    if (!loaderClass) {
      log_Write(LOG_ERROR, kSource, __LINE__, "Can't create KVBClassLoader");
      return nullptr;
    }
  }
  const int32_t count = pathList != nullptr ? CountPieces(pathList) : 0;
  if (count == 0) return nullptr;
  // The pieces that are searched first; the rest join later.
  const int32_t first = firstCount > 0 && firstCount < count ? firstCount : count;

  JcLocal<jclass> urlClass(env, env->FindClass("java/net/URL"));
  if (!urlClass) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't find java.net.URL");
    env->ExceptionClear();
    return nullptr;
  }
  JcLocal<jobjectArray> urls(env, env->NewObjectArray(first, urlClass.get(), nullptr));
  JcLocal<jobjectArray> later;
  if (first < count) later = JcLocal<jobjectArray>(env, env->NewObjectArray(count - first, urlClass.get(), nullptr));
  if (!urls || (first < count && !later)) {
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't create Array of java.net.URL");
    env->ExceptionClear();
    return nullptr;
  }
  // Each piece's string and URL are deleted as soon as the array holds the
  // URL, so a long jar list stays within the caller's local frame.
  int32_t index = 0;
  for (const char *p = pathList; *p != '\0';) {
    const size_t len = strcspn(p, ";");
    if (len > 0) {
      JcLocal<jobject> url(env, FileUrl(env, p, len));
      if (!url) return nullptr;
      if (index < first) {
        env->SetObjectArrayElement(urls.get(), index, url.get());
      } else {
        env->SetObjectArrayElement(later.get(), index - first, url.get());
      }
      ++index;
      if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
      }
    }
    p += len;
    if (*p == ';') ++p;
  }

  if (later) {
    const JcMethod &m = jc_Methods[JM_KVB_LOADER_NEW_LATER];
    jobject loader = JC_NewObject(env, m.className, m.signature, urls.get(), later.get());
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
      if (loader != nullptr) env->DeleteLocalRef(loader);
      return nullptr;
    }
    return loader;
  }
  const JcMethod &m = jc_Methods[JM_KVB_LOADER_NEW];
  jobject loader = JC_NewObject(env, m.className, m.signature, urls.get());
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (loader != nullptr) env->DeleteLocalRef(loader);
    return nullptr;
  }
  return loader;
}
