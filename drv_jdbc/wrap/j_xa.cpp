// XAResource calls and XID conversion (see j_xa.h).
#include "drv_jdbc/wrap/j_xa.h"

#include <cstring>
#include <type_traits>

#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/xa_defs.h"

namespace {

constexpr char kSource[] = "drv_jdbc/wrap/j_xa.cpp";
constexpr char kXaExceptionClass[] = "javax/transaction/xa/XAException";
constexpr char kErrorCodeField[] = "errorCode";  // public int field of XAException

// The code a failed XAResource call answers: the pending exception's own
// errorCode when it is an XAException carrying a defined X/Open code, else
// XAER_RMERR. The exception is posted on the connection's list and cleared
// first, so the field is read with nothing pending.
int XaFailure(AgentConnRec *conn) {
  JNIEnv *env = conn->env;
  JcLocal<jthrowable> thrown(env, env->ExceptionOccurred());
  (void)JW_Failed(JW_Of(conn));
  if (!thrown) return XAER_RMERR;
  JcLocal<jclass> xaClass(env, env->FindClass(kXaExceptionClass));
  if (!xaClass) {
    env->ExceptionClear();
    return XAER_RMERR;
  }
  if (!env->IsInstanceOf(thrown.get(), xaClass.get())) return XAER_RMERR;
  const jfieldID field = env->GetFieldID(xaClass.get(), kErrorCodeField, "I");
  if (field == nullptr) {
    env->ExceptionClear();
    return XAER_RMERR;
  }
  const jint code = env->GetIntField(thrown.get(), field);
  return JC_XaIsDefinedCode(code) ? code : XAER_RMERR;
}

// What every verb does first: the Java Xid as a local reference, or null after
// logging (the constructor's exception, if any, is on the connection's list).
jobject XidFor(AgentConnRec *conn, const XID *xid) {
  jobject made = JC_XidNew(conn->env, conn->xidClass, xid);
  if (JW_Failed(JW_Of(conn)) != 0 || made == nullptr) {
    if (made != nullptr) conn->env->DeleteLocalRef(made);
    log_Write(LOG_ERROR, kSource, __LINE__, "XID creation failure");
    return nullptr;
  }
  return made;
}

// One XAResource call with the converted XID and the extra arguments; T is
// jint for prepare (its vote is the result), else void.
template <typename T, typename... A>
int XaVerb(AgentConnRec *conn, const XID *xid, JcMethodId row, A... args) {
  if (conn == nullptr || conn->env == nullptr) return XAER_RMERR;
  if (!xid_IsValid(xid)) {
    log_Write(LOG_ERROR, kSource, __LINE__, "XA verb refused: malformed XID");
    return XAER_INVAL;
  }
  JcLocal<jobject> javaXid(conn->env, XidFor(conn, xid));
  if (!javaXid) return XAER_RMERR;
  if constexpr (std::is_void_v<T>) {
    if (JC_CallRow<void>(conn->env, conn->xaResource, nullptr, row, nullptr, javaXid.get(),
                         args...) != JC_OK)
      return XaFailure(conn);
    return XA_OK;
  } else {
    T vote = 0;
    if (JC_CallRow<T>(conn->env, conn->xaResource, nullptr, row, &vote, javaXid.get(), args...) !=
        JC_OK)
      return XaFailure(conn);
    return static_cast<int>(vote);
  }
}

// A part's bytes (cut to limit; a null array is empty) at out. Its length,
// or -1 when the elements cannot be had (an exception may be pending).
long CopyPart(JNIEnv *env, jbyteArray part, char *out, long limit) {
  if (part == nullptr) return 0;
  long length = env->GetArrayLength(part);
  if (length > limit) length = limit;
  if (length == 0) return 0;
  jbyte *bytes = env->GetByteArrayElements(part, nullptr);
  if (bytes == nullptr) return -1;
  memcpy(out, bytes, static_cast<size_t>(length));
  env->ReleaseByteArrayElements(part, bytes, JNI_ABORT);
  return length;
}

}  // namespace

bool JC_XaIsDefinedCode(int32_t code) {
  return (code >= XAER_OUTSIDE && code <= XAER_ASYNC) || (code >= XA_RETRY && code <= XA_NOMIGRATE) ||
         (code >= XA_RBBASE && code <= XA_RBEND);
}

jobject JC_XidNew(JNIEnv *env, jclass xidClass, const XID *xid) {
  if (env == nullptr || xid == nullptr || xidClass == nullptr) return nullptr;
  const JcMethod &ctor = jc_Methods[JM_XAXID_NEW];
  const jmethodID init = env->GetMethodID(xidClass, ctor.name, ctor.signature);
  if (init == nullptr) {
    env->ExceptionClear();
    log_Write(LOG_ERROR, kSource, __LINE__, "Can't find <init> in XAXID class");
    return nullptr;
  }
  // The lengths are longs: checked whole before they become array sizes.
  const long gtridLength = xid->gtrid_length;
  const long bqualLength = xid->bqual_length;
  if (gtridLength < 0 || bqualLength < 0 || gtridLength > XIDDATASIZE ||
      bqualLength > XIDDATASIZE - gtridLength)
    return nullptr;
  JcLocal<jbyteArray> gtrid(env, env->NewByteArray(static_cast<jsize>(gtridLength)));
  if (!gtrid) return nullptr;
  JcLocal<jbyteArray> bqual(env, env->NewByteArray(static_cast<jsize>(bqualLength)));
  if (!bqual) return nullptr;
  env->SetByteArrayRegion(gtrid.get(), 0, static_cast<jsize>(gtridLength),
                          reinterpret_cast<const jbyte *>(xid->data));
  env->SetByteArrayRegion(bqual.get(), 0, static_cast<jsize>(bqualLength),
                          reinterpret_cast<const jbyte *>(xid->data + gtridLength));
  jobject made = env->NewObject(xidClass, init, static_cast<jint>(xid->formatID), gtrid.get(),
                                bqual.get());
  if (env->ExceptionCheck()) {
    if (made != nullptr) env->DeleteLocalRef(made);
    return nullptr;
  }
  return made;
}

int JC_XidToC(JNIEnv *env, jobject javaXid, XID *out) {
  if (env == nullptr || javaXid == nullptr || out == nullptr) return ERR_GENERAL;
  jint formatId = 0;
  if (JC_CallRow<jint>(env, javaXid, nullptr, JM_XID_GET_FORMAT_ID, &formatId) != JC_OK)
    return ERR_GENERAL;
  jobject got = nullptr;
  if (JC_CallRow<jobject>(env, javaXid, nullptr, JM_XID_GET_GLOBAL_TRANSACTION_ID, &got) != JC_OK)
    return ERR_GENERAL;
  JcLocal<jbyteArray> gtrid(env, static_cast<jbyteArray>(got));
  got = nullptr;
  if (JC_CallRow<jobject>(env, javaXid, nullptr, JM_XID_GET_BRANCH_QUALIFIER, &got) != JC_OK)
    return ERR_GENERAL;
  JcLocal<jbyteArray> bqual(env, static_cast<jbyteArray>(got));

  XID made{};
  made.formatID = formatId;
  made.gtrid_length = CopyPart(env, gtrid.get(), made.data, MAXGTRIDSIZE);
  if (made.gtrid_length < 0) return ERR_GENERAL;
  made.bqual_length =
      CopyPart(env, bqual.get(), made.data + made.gtrid_length, MAXBQUALSIZE);
  if (made.bqual_length < 0) return ERR_GENERAL;
  out->formatID = made.formatID;
  out->gtrid_length = made.gtrid_length;
  out->bqual_length = made.bqual_length;
  memcpy(out->data, made.data, sizeof made.data);
  return 0;
}

int JC_XaResStart(AgentConnRec *conn, const XID *xid, int32_t flags) {
  return XaVerb<void>(conn, xid, JM_XARES_START, static_cast<jint>(flags));
}

int JC_XaResEnd(AgentConnRec *conn, const XID *xid, int32_t flags) {
  return XaVerb<void>(conn, xid, JM_XARES_END, static_cast<jint>(flags));
}

int JC_XaResPrepare(AgentConnRec *conn, const XID *xid) {
  return XaVerb<jint>(conn, xid, JM_XARES_PREPARE);
}

int JC_XaResCommit(AgentConnRec *conn, const XID *xid, bool onePhase) {
  // A jboolean travels as an int through the variable arguments.
  return XaVerb<void>(conn, xid, JM_XARES_COMMIT, static_cast<jint>(onePhase ? JNI_TRUE : JNI_FALSE));
}

int JC_XaResRollback(AgentConnRec *conn, const XID *xid) {
  return XaVerb<void>(conn, xid, JM_XARES_ROLLBACK);
}

int JC_XaResForget(AgentConnRec *conn, const XID *xid) {
  return XaVerb<void>(conn, xid, JM_XARES_FORGET);
}

int JC_XaResRecover(AgentConnRec *conn, int32_t flags) {
  if (conn == nullptr || conn->env == nullptr) return XAER_RMERR;
  JNIEnv *env = conn->env;
  jobject got = nullptr;
  if (JC_CallRow<jobject>(env, conn->xaResource, nullptr, JM_XARES_RECOVER, &got,
                          static_cast<jint>(flags)) != JC_OK)
    return XaFailure(conn);
  JcLocal<jobjectArray> found(env, static_cast<jobjectArray>(got));
  if (!found) return XA_OK;
  const jsize count = env->GetArrayLength(found.get());
  if (count == 0) return XA_OK;
  auto *cache = static_cast<XID *>(heap_Calloc(static_cast<size_t>(count), sizeof(XID)));
  if (cache == nullptr) return XAER_RMERR;
  for (jsize i = 0; i < count; ++i) {
    JcLocal<jobject> element(env, env->GetObjectArrayElement(found.get(), i));
    if (env->ExceptionCheck() || JC_XidToC(env, element.get(), &cache[i]) != 0) {
      // A null element fails without an exception; post what there is.
      element.reset();
      (void)JW_Failed(JW_Of(conn));
      heap_Free(cache);
      return XAER_RMERR;
    }
  }
  heap_Free(conn->xaRecoverCache);
  conn->xaRecoverCache = cache;
  conn->xaRecoverCount = count;
  conn->xaRecoverPos = 0;
  return XA_OK;
}
