// The driver's embedded Java classes and the class loader built from them. The build compiles drv_jdbc/java/ with javac --release 8 and embeds
// the class files as byte arrays (cmake/EmbedBytes.cmake); DefineClass gets
// each array's own length.
//   tarnwick/support/XAXid           a javax.transaction.xa.Xid implementation
//   tarnwick/support/KVBClassLoader  a URLClassLoader with a VM-wide class cache
//   tarnwick/support/RowBlock        reads a block of ResultSet rows into native memory
//   tarnwick/support/ParamBlock      sets and adds a block of parameter rows to a batch
//   tarnwick/support/LogSink         takes java.util.logging records off the console
// Neither routine posts agent errors (there is no handle yet): they log,
// clear the exception and report failure.
#pragma once

#include <jni.h>

#include <cstdint>

// The embedded class files (generated).
extern const unsigned char jc_XAXidClass[];
extern const uint32_t jc_XAXidClassLength;
extern const unsigned char jc_KVBClassLoaderClass[];
extern const uint32_t jc_KVBClassLoaderClassLength;
extern const unsigned char jc_RowBlockClass[];
extern const uint32_t jc_RowBlockClassLength;
extern const unsigned char jc_ParamBlockClass[];
extern const uint32_t jc_ParamBlockClassLength;
extern const unsigned char jc_LogSinkClass[];
extern const uint32_t jc_LogSinkClassLength;

inline constexpr char JC_XID_CLASS[] = "tarnwick/support/XAXid";
inline constexpr char JC_LOADER_CLASS[] = "tarnwick/support/KVBClassLoader";
inline constexpr char JC_ROW_BLOCK_CLASS[] = "tarnwick/support/RowBlock";
inline constexpr char JC_PARAM_BLOCK_CLASS[] = "tarnwick/support/ParamBlock";
inline constexpr char JC_LOG_SINK_CLASS[] = "tarnwick/support/LogSink";

// The XAXid class: the one FindClass sees (defined by an earlier set-up, or
// on the class path), else the embedded bytes defined with the system class
// loader, which can see javax.transaction.xa.Xid. 0 with *outClass a new
// local reference, or ERR_GENERAL (nothing pending).
int JC_DefineXidClass(JNIEnv *env, jclass *outClass);
// The RowBlock class, found or defined the same way (it needs java.sql,
// which the bootstrap loader does not see either). 0 with *outClass a new
// local reference, or ERR_GENERAL (nothing pending).
int JC_DefineRowBlockClass(JNIEnv *env, jclass *outClass);
// The ParamBlock class, found or defined the same way.
int JC_DefineParamBlockClass(JNIEnv *env, jclass *outClass);

// The LogSink class, found or defined the same way, its native method
// registered. 0 with *outClass a new local reference, or ERR_GENERAL.
int JC_DefineLogSinkClass(JNIEnv *env, jclass *outClass);
// Routes the VM's java.util.logging output (JDBC drivers log through it) to
// the driver's log instead of the console: the root logger's console
// handlers are replaced by a LogSink, whose lines reach the trace file when
// tracing is on and nothing otherwise. For a VM the driver created, right
// after its creation. 0, or ERR_GENERAL (logged, nothing pending).
int JC_RouteJavaLogging(JNIEnv *env);

// A KVBClassLoader over the ';'-separated path list, one "file:" URL per
// non-empty piece, in order. When firstCount is above 0 and below the number
// of non-empty pieces, only the first firstCount are searched until a class
// or resource is missing from them; the others then join (KVBClassLoader.java).
// The class itself is found, or defined from its
// embedded bytes with the bootstrap loader. A new local reference, or null
// (nothing pending) when the list has no non-empty piece or a step fails.
[[nodiscard]] jobject JC_CreateClassLoader(JNIEnv *env, const char *pathList, int32_t firstCount = 0);
