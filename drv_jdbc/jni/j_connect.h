// Opening a java.sql.Connection for an agent connection. The class list names
// the class to connect through first (JNI or dotted form, optionally in
// braces); the text after its first ';' is the XA data-source class that a
// later XA open uses. The class is loaded through the connection's
// KVBClassLoader and instantiated directly (java.sql.DriverManager would not
// hand out drivers of another class loader):
//   - a java.sql.Driver: connect(url, properties), the URL text as the URL,
//     "user" and "password" set when given (non-null, "" included);
//   - else a javax.sql.DataSource, ConnectionPoolDataSource or XADataSource:
//     a bean set from the URL text read as a property list
//     (name=value;name=value), then getConnection(user, password);
//   - else no connection and 0.
// Results are internal error numbers: 0, 3 (IM003: a class cannot be
// loaded), 15, 16 (no memory), 50 (08001: the connect failed). Each failing
// step is logged ("drv_jdbc/j-conn"); its Java exception waits in the
// connection's error list. Out objects are local references of the caller's
// frame; every other local reference is deleted on every path. The record's
// env, wide, classLoader and errors are used.
#pragma once

#include <jni.h>

#include <cstdint>

struct AgentConnRec;

inline constexpr int32_t JC_PROP_MAX = 100;    // pairs of a property list
inline constexpr int32_t JC_SETTER_NAME_MAX = 200;  // bytes of a name taken into "set" + name

// One name=value pair; an unused pair has a null name.
struct JcProperty {
  char *name;   // heap
  char *value;  // heap, or null when the piece had no '='
};

// Skips leading white space; when a '{' follows, returns the text after it
// with trailing white space and then one final '}' cut off (in place).
// Otherwise the text itself, leading white space included. Null stays null.
char *JC_StripBraces(char *text);

// Connects through the first class of classList (changed in place). A null
// url is "". *outXaClass (when outXaClass is not null) receives a heap copy
// of the text after the first ';' of the class list when there is one and
// the result is 0, else null.
int _getConnection(AgentConnRec *conn, jobject *outConn, char *classList, char *url,
                   const char *user, const char *password, char **outXaClass);
// The Driver path (driverClass and url are stripped of braces in place; a
// null url is "").
int JC_DriverManagerGetConnection(AgentConnRec *conn, jobject *outConn, char *driverClass,
                                  char *url, const char *user, const char *password);
// The DataSource path; a null user or password goes to Java as null.
int JC_DataSourceGetConnection(AgentConnRec *conn, jobject *outConn, char *dataSourceClass,
                               const char *propertyList, const char *user, const char *password);
// The XA path: getXAConnection(user, password), then its Connection and its
// XAResource. On failure every out reference is null.
int JC_DataSourceGetXAConnection(AgentConnRec *conn, jobject *outConn, char *dataSourceClass,
                                 const char *propertyList, const char *user, const char *password,
                                 jobject *outXaConnection, jobject *outXaResource);
// Calls "set" + name for each pair in order, trying the signatures
// (Ljava/lang/String;)V, (I)V (atoi), (Z)V (true for '1', 'T', 't', 'Y') and
// ()V. 0; ERR_GENERAL when a pair has no setter (logged, before any later
// pair) or a setter throws; ERR_NO_MEMORY when a value string cannot be
// made.
int JC_DataSourceSetProperties(AgentConnRec *conn, jclass beanClass, jobject bean,
                               const JcProperty *list);
// Parses name=value pieces: ';' splits at brace depth 0 only (braces stay in
// the piece), a trailing ';' adds nothing, ";;" gives an empty piece, at most
// JC_PROP_MAX pieces, each cut at its first '=', nothing trimmed. A null text
// is "". A new array of JC_PROP_MAX zeroed-when-unused pairs, or null when
// out of memory.
[[nodiscard]] JcProperty *JC_PropListParse(const char *text);
void JC_PropListFree(JcProperty *list);
