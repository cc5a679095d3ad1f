// XAResource calls and XID conversion. The X/Open XID (util/xa_defs.h, the
// LP64 layout) crosses into Java as a tarnwick.support.XAXid and back from
// any javax.transaction.xa.Xid; each verb wrapper makes one XAResource call
// on the connection's xaResource with the XID converted.
//
// Results of the verb wrappers and of recover are X/Open codes: 0 (XA_OK), a
// vote of prepare (0 or XA_RDONLY), or a failure code. When the XAResource
// call throws an XAException whose errorCode is a defined X/Open code
// (XAER_OUTSIDE..XAER_ASYNC, XA_RETRY..XA_NOMIGRATE, XA_RBBASE..XA_RBEND),
// that code comes back; every other failure gives XAER_RMERR. An XID that
// xid_IsValid refuses answers XAER_INVAL before any Java call. Either way the
// exception is posted on the connection's error list ("S1000", its toString
// text) and nothing is left pending. A wrapper uses the record's env, wide,
// xidClass, xaResource and errors; the caller has attached the thread and
// pushed a local frame.
#pragma once

#include <jni.h>

#include <cstdint>

struct AgentConnRec;
struct XID;

// A new local XAXid for xid, or null: a null xid, a constructor missing from
// xidClass (logged), a length below 0 or above XIDDATASIZE, two lengths that
// add up to more than XIDDATASIZE, or a failed allocation. The constructor
// throws for a part over 64 bytes; that exception is left pending for the
// caller.
[[nodiscard]] jobject JC_XidNew(JNIEnv *env, jclass xidClass, const XID *xid);
// Fills *out from a Java Xid through the object's own getFormatId,
// getGlobalTransactionId and getBranchQualifier. Each part is cut to its
// first 64 bytes; a null array is an empty part. 0, or ERR_GENERAL for a
// null object or a failed call (the exception is left pending).
int JC_XidToC(JNIEnv *env, jobject javaXid, XID *out);

int JC_XaResStart(AgentConnRec *conn, const XID *xid, int32_t flags);
int JC_XaResEnd(AgentConnRec *conn, const XID *xid, int32_t flags);
// The vote (XA_OK or XA_RDONLY) or a failure code.
int JC_XaResPrepare(AgentConnRec *conn, const XID *xid);
int JC_XaResCommit(AgentConnRec *conn, const XID *xid, bool onePhase);
int JC_XaResRollback(AgentConnRec *conn, const XID *xid);
int JC_XaResForget(AgentConnRec *conn, const XID *xid);
// recover(flags). A non-empty answer, converted whole, replaces the
// connection's recover cache (xaRecoverCount its size, xaRecoverPos 0); a
// null or empty answer, or a failed conversion (XAER_RMERR), leaves the cache
// as it was. 0 or a failure code.
int JC_XaResRecover(AgentConnRec *conn, int32_t flags);

// Whether an XAException errorCode is a defined X/Open code that a wrapper
// hands back as it is.
[[nodiscard]] bool JC_XaIsDefinedCode(int32_t code);
