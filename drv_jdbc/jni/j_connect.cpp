// Opening JDBC connections through a Driver class or a data-source bean. See
// j_connect.h for the rules.
#include "drv_jdbc/jni/j_connect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/jni/j_connect.cpp";
constexpr char kNoMemoryText[] = "Memory allocation failure";
// The connection property through which drivers connected by a Driver class
// take a login timeout in seconds (PostgreSQL's, SQL Server's and jTDS's
// name; drivers that do not know it ignore it). A value in the URL wins.
constexpr char kLoginTimeoutProperty[] = "loginTimeout";

// Returns a reference into the shared method table, so the class name, method name and signature
// of a Java call come from one row and cannot drift apart between call sites.
const JcMethod &M(JcMethodId id) { return jc_Methods[id]; }

// Logs a failed step, lets CheckException post its Java exception (if any)
// on the connection's list, and returns number.
int Fail(AgentConnRec *conn, int number, const char *text, const char *arg = nullptr) {
  // With arg, text is itself the format and must hold exactly one %s. Without arg it is printed
  // through "%s", so a percent sign in it stays literal.
  if (arg != nullptr) {
    log_Write(LOG_ERROR, kSource, __LINE__, text, arg);
  } else {
    log_Write(LOG_ERROR, kSource, __LINE__, "%s", text);
  }
  (void)CheckException(conn->env, conn->wide, &conn->errors);
  // The caller's number is returned whatever CheckException found, which lets every failing step
  // be written as "return Fail(...)".
  return number;
}

// Checked at the start of each function that takes a connection from outside, before env is used.
bool Valid(const AgentConnRec *conn) { return conn != nullptr && conn->env != nullptr; }

// A Java string for a C text given (null stays null); false when it could
// not be made.
bool GivenText(AgentConnRec *conn, const char *text, JcLocal<jstring> *out) {
  *out = JcLocal<jstring>();
  // Success with an empty reference: "not given" must stay distinct from "could not be made",
  // since the data-source paths pass a Java null for a user or password that is absent.
  if (text == nullptr) return true;
  *out = JcLocal<jstring>(conn->env, JC_StringFromC(conn->env, text, conn->wide));
  return static_cast<bool>(*out) && !conn->env->ExceptionCheck();
}

// A new instance of cls through its ()V constructor; null after Fail with
// the two texts of the path.
jobject Instantiate(AgentConnRec *conn, jclass cls, const char *noCtor, const char *noObject) {
  // Both failure branches leave the Java exception pending until Fail, whose CheckException needs
  // it to post the driver's own message on the connection's list.
  JNIEnv *env = conn->env;
  jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
  if (ctor == nullptr || env->ExceptionCheck()) {
    Fail(conn, ERR_GENERAL, noCtor);
    return nullptr;
  }
  jobject obj = env->NewObject(cls, ctor);
  if (obj == nullptr || env->ExceptionCheck()) {
    // A reference that came back together with a pending exception is deleted here, because the
    // caller sees null and could not release it.
    if (obj != nullptr) env->DeleteLocalRef(obj);
    Fail(conn, ERR_GENERAL, noObject);
    return nullptr;
  }
  return obj;
}

// properties.setProperty(key, value); 0, ERR_GENERAL or ERR_NO_MEMORY.
int SetProperty(AgentConnRec *conn, jobject props, const char *key, const char *value) {
  JcLocal<jstring> k;
  JcLocal<jstring> v;
  if (!GivenText(conn, key, &k) || !GivenText(conn, value, &v)) return Fail(conn, ERR_NO_MEMORY, kNoMemoryText);
  const JcMethod &m = M(JM_PROPERTIES_SET_PROPERTY);
  // Properties.setProperty answers the key's former value. It is a new local reference, so it goes
  // into a JcLocal below and is deleted even when the call failed.
  jobject previous = nullptr;
  const int rc = JC_CallObjectMethod(conn->env, props, nullptr, m.name, m.signature, &previous,
                                     k.get(), v.get());
  JcLocal<jobject> old(conn->env, previous);
  if (rc != JC_OK) return Fail(conn, ERR_GENERAL, "Can't set property %s", key);
  return 0;
}

// What both data-source paths do first: the parsed list, the user and
// password strings, and the bean with its properties set.
struct Bean {
  // user and password stay empty when the caller gave null; getConnection and getXAConnection then
  // receive a Java null.
  JcLocal<jstring> user;
  JcLocal<jstring> password;
  // Kept beside the object because the setters are looked up on the class with GetMethodID.
  JcLocal<jclass> cls;
  JcLocal<jobject> obj;
};

// Runs in a fixed order: parse the list, make the strings, load the class, create the bean, set
// the timeout, then apply the properties. A failure returns at once, and what was already stored
// in bean is released by its JcLocal members when the caller's Bean goes out of scope.
int MakeBean(AgentConnRec *conn, char *dataSourceClass, const char *propertyList, const char *user,
             const char *password, Bean *bean) {
  JcProperty *list = JC_PropListParse(propertyList);
  if (list == nullptr) return Fail(conn, ERR_NO_MEMORY, kNoMemoryText);
  // Frees the parsed list on each return path below. The setters copy what they need into Java
  // values, so the list need not outlive this function.
  struct ListGuard {
    JcProperty *list;
    ~ListGuard() { JC_PropListFree(list); }
  } guard{list};
  if (!GivenText(conn, user, &bean->user) || !GivenText(conn, password, &bean->password))
    return Fail(conn, ERR_NO_MEMORY, kNoMemoryText);
  // Works inside dataSourceClass, so the caller's buffer is modified and must be writable; name
  // points into it and is not freed.
  char *name = JC_StripBraces(dataSourceClass);
  bean->cls = JcLocal<jclass>(conn->env, JC_LoadClass(conn, conn->classLoader, name));
  if (!bean->cls || conn->env->ExceptionCheck())
    return Fail(conn, ERR_DRIVER_NOT_LOADED, "Can't find JDBC DataSource = %s", name);
  bean->obj = JcLocal<jobject>(conn->env, Instantiate(conn, bean->cls.get(),
                                                      "Can't find <init> class in DataSource",
                                                      "Can't create DataSource class"));
  // Instantiate has already logged and posted the reason, so calling Fail again would report it
  // twice.
  if (!bean->obj) return ERR_GENERAL;
  // The login timeout first, so that a LoginTimeout in the property list wins.
  // A bean that refuses it (SQLFeatureNotSupportedException) connects with
  // its own rule.
  if (conn->loginTimeout > 0) {
    const JcMethod &m = M(JM_COMMON_DATASOURCE_SET_LOGIN_TIMEOUT);
    // setLoginTimeout takes a signed int. A timeout of 3000000000 seconds is passed as 2147483647
    // instead of wrapping to a negative number.
    const jint seconds = conn->loginTimeout > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<jint>(conn->loginTimeout);
    // The exception must be cleared, not just ignored: JNI forbids most calls while one is
    // pending, and the property setters follow directly.
    if (JC_CallVoidMethod(conn->env, bean->obj.get(), nullptr, m.name, m.signature, seconds) != JC_OK)
      conn->env->ExceptionClear();
  }
  return JC_DataSourceSetProperties(conn, bean->cls.get(), bean->obj.get(), list);
}

// Calls one setter found with the signature of kind; 0 or the failure.
enum class SetterKind { kString, kInt, kBoolean, kNone };
struct SetterSignature {
  SetterKind kind;
  const char *signature;
};
// The order is the preference. A bean with both setPort(String) and setPort(int) gets the string
// form. The signature without parameters comes last and ignores the value. All four return void,
// so a setter that returns something is not found.
constexpr SetterSignature kSetters[] = {
    {SetterKind::kString, "(Ljava/lang/String;)V"},
    {SetterKind::kInt, "(I)V"},
    {SetterKind::kBoolean, "(Z)V"},
    {SetterKind::kNone, "()V"},
};

// Only the first character decides: "true", "1" and "Yes" give true, while "false", "0", an empty
// text and null give false.
bool TrueText(const char *value) {
  return value != nullptr && (value[0] == '1' || value[0] == 'T' || value[0] == 't' || value[0] == 'Y');
}

// A property without a value becomes "" for a string setter, 0 for an int and false for a boolean.
// The result 0 means that the call was made, not that it succeeded: an exception thrown by the
// setter stays pending for JC_DataSourceSetProperties to check.
int CallSetter(AgentConnRec *conn, jobject bean, jmethodID id, SetterKind kind, const char *value) {
  JNIEnv *env = conn->env;
  switch (kind) {
    case SetterKind::kString: {
      JcLocal<jstring> text(env, JC_StringFromC(env, value != nullptr ? value : "", conn->wide));
      if (!text || env->ExceptionCheck()) {
        log_Write(LOG_ERROR, kSource, __LINE__, "%s", kNoMemoryText);
        env->ExceptionClear();
        return ERR_NO_MEMORY;
      }
      env->CallVoidMethod(bean, id, text.get());
      break;
    }
    case SetterKind::kInt:
      // atoi reads leading digits and gives 0 for text that is no number: "5432" sets 5432, "abc"
      // sets 0.
      env->CallVoidMethod(bean, id, static_cast<jint>(value != nullptr ? atoi(value) : 0));
      break;
    case SetterKind::kBoolean:
      env->CallVoidMethod(bean, id, static_cast<jboolean>(TrueText(value) ? JNI_TRUE : JNI_FALSE));
      break;
    case SetterKind::kNone:
      env->CallVoidMethod(bean, id);
      break;
  }
  return 0;
}

}  // namespace

// Strips one pair of braces in place and returns a pointer into text, so the result lives as long
// as text and must not be freed. For " {a.B} " the blank and the brace are skipped, the right end
// is trimmed to "a.B}", and the last brace is cut, leaving "a.B".
char *JC_StripBraces(char *text) {
  if (text == nullptr) return nullptr;
  char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  // Without an opening brace the text comes back untouched, leading blanks included. That lets the
  // inner connect functions strip again a name that _getConnection has already stripped.
  if (*p != '{') return text;
  ++p;
  (void)str_TrimRight(p);
  const size_t len = strlen(p);
  // One closing brace is removed and no more, so "{a{b}}" keeps its inner pair and gives "a{b}".
  if (len > 0 && p[len - 1] == '}') p[len - 1] = '\0';
  return p;
}

// Chooses the connect path by the interfaces the loaded class implements. classList holds the
// class to connect with, optionally followed by ';' and an XA class name; url is a JDBC URL for a
// Driver and a property list for a data source. Both buffers are modified in place. On success
// outXaClass receives a heap copy that the caller owns, or null when the list names no XA class.
int _getConnection(AgentConnRec *conn, jobject *outConn, char *classList, char *url,
                   const char *user, const char *password, char **outXaClass) {
  if (outConn != nullptr) *outConn = nullptr;
  if (outXaClass != nullptr) *outXaClass = nullptr;
  if (!Valid(conn) || outConn == nullptr) return ERR_GENERAL;
  JNIEnv *env = conn->env;
  // Two separate writable buffers stand in for null arguments, because JC_StripBraces and the
  // connect functions take non-const text.
  char noText[2][1] = {"", ""};
  char *list = JC_StripBraces(classList != nullptr ? classList : noText[0]);
  char *text = JC_StripBraces(url != nullptr ? url : noText[1]);

  char *xaClass = nullptr;
  // The split comes after the braces are gone. "{a.Drv;a.Xa}" is first "a.Drv;a.Xa", then list is
  // "a.Drv" and the copy "a.Xa"; splitting first would leave the closing brace on the XA name.
  if (char *semi = strchr(list, ';')) {
    *semi = '\0';
    if (semi[1] != '\0' && outXaClass != nullptr) {
      xaClass = heap_Strdup(semi + 1);
      if (xaClass == nullptr) return ERR_NO_MEMORY;
    }
  }
  // Frees the copied XA name on every return, unless ownership has passed to the caller at the
  // end.
  struct XaGuard {
    char *text;
    ~XaGuard() { heap_Free(text); }
  } xa{xaClass};

  JcLocal<jclass> cls(env, JC_LoadClass(conn, conn->classLoader, list));
  if (!cls || env->ExceptionCheck()) return Fail(conn, ERR_DRIVER_NOT_LOADED, "Can't find DBMS Driver = [%s]", list);

  struct Interface {
    const char *name;
    const char *missing;
    bool driver;
  };
  // Tested from top to bottom and the first match is taken, so a class that is both a Driver and a
  // DataSource connects as a Driver.
  static constexpr Interface kInterfaces[] = {
      {"java/sql/Driver", "Can't find java.sql.Driver", true},
      {"javax/sql/DataSource", "Can't find javax.sql.DataSource", false},
      {"javax/sql/ConnectionPoolDataSource", "Can't find javax.sql.ConnectionPoolDataSource", false},
      {"javax/sql/XADataSource", "Can't find javax.sql.XADataSource", false},
  };
  int rc = 0;
  for (const Interface &i : kInterfaces) {
    JcLocal<jclass> iface(env, env->FindClass(i.name));
    if (!iface || env->ExceptionCheck()) return Fail(conn, ERR_DRIVER_NOT_LOADED, i.missing);
    if (!env->IsAssignableFrom(cls.get(), iface.get())) continue;
    // Both references are dropped before connecting. The called function loads the class again by
    // name, so holding them would just use up local references while the driver runs.
    cls.reset();
    iface.reset();
    rc = i.driver ? JC_DriverManagerGetConnection(conn, outConn, list, text, user, password)
                  : JC_DataSourceGetConnection(conn, outConn, list, text, user, password);
    break;
  }
  // A class of none of the four interfaces: no connection, 0.
  if (rc == 0 && outXaClass != nullptr) {
    *outXaClass = xa.text;
    // Clearing the guard's pointer hands the text to the caller; without it the destructor would
    // free what the caller just received.
    xa.text = nullptr;
  }
  return rc;
}

// Creates the Driver object itself and calls its connect method, without java.sql.DriverManager.
// Timeout, user and password travel as Properties, and a null user or password adds no entry, so
// the driver can still take it from the URL.
int JC_DriverManagerGetConnection(AgentConnRec *conn, jobject *outConn, char *driverClass,
                                  char *url, const char *user, const char *password) {
  if (outConn != nullptr) *outConn = nullptr;
  if (!Valid(conn) || outConn == nullptr || driverClass == nullptr) return ERR_GENERAL;
  JNIEnv *env = conn->env;
  char noUrl[1] = "";
  char *name = JC_StripBraces(driverClass);
  char *text = JC_StripBraces(url != nullptr ? url : noUrl);

  const JcMethod &init = M(JM_PROPERTIES_NEW);
  JcLocal<jclass> propsClass(env, env->FindClass(init.className));
  if (!propsClass || env->ExceptionCheck()) return Fail(conn, ERR_DRIVER_NOT_LOADED, "Can't find java.util.Properties");
  jmethodID ctor = env->GetMethodID(propsClass.get(), init.name, init.signature);
  if (ctor == nullptr || env->ExceptionCheck())
    return Fail(conn, ERR_GENERAL, "Can't find <init> in Properties class");
  JcLocal<jobject> props(env, env->NewObject(propsClass.get(), ctor));
  if (!props || env->ExceptionCheck()) return Fail(conn, ERR_GENERAL, "Can't create Properties object");
  propsClass.reset();
  if (conn->loginTimeout > 0) {
    // The largest 32-bit value, 4294967295, has ten digits and fits with its terminator.
    char seconds[16];
    snprintf(seconds, sizeof seconds, "%u", static_cast<unsigned>(conn->loginTimeout));
    if (const int rc = SetProperty(conn, props.get(), kLoginTimeoutProperty, seconds); rc != 0) return rc;
  }
  if (user != nullptr) {
    if (const int rc = SetProperty(conn, props.get(), "user", user); rc != 0) return rc;
  }
  if (password != nullptr) {
    if (const int rc = SetProperty(conn, props.get(), "password", password); rc != 0) return rc;
  }

  JcLocal<jclass> cls(env, JC_LoadClass(conn, conn->classLoader, name));
  if (!cls || env->ExceptionCheck()) return Fail(conn, ERR_DRIVER_NOT_LOADED, "Can't find JDBC Driver = %s", name);
  JcLocal<jobject> driver(env, Instantiate(conn, cls.get(), "Can't find <init> class in JDBC Driver",
                                           "Can't create Driver class"));
  if (!driver) return ERR_GENERAL;
  cls.reset();

  JcLocal<jstring> jurl(env, JC_StringFromC(env, text, conn->wide));
  if (!jurl || env->ExceptionCheck()) return Fail(conn, ERR_NO_MEMORY, kNoMemoryText);
  const JcMethod &m = M(JM_DRIVER_CONNECT);
  jobject made = nullptr;
  const int rc = JC_CallObjectMethod(env, driver.get(), nullptr, m.name, m.signature, &made,
                                     jurl.get(), props.get());
  // Held before rc is looked at, so a reference returned along with an error is released too.
  JcLocal<jobject> connection(env, made);
  // connect answers null for a URL that is not the driver's: no Java error.
  if (rc != JC_OK || !connection) return Fail(conn, ERR_CANNOT_CONNECT, "Can't connect to DBMS...");
  *outConn = connection.release();
  return 0;
}

// Builds the bean, then calls getConnection(user, password) on it. Credentials go both as
// arguments here and, if the list names them, through setters.
int JC_DataSourceGetConnection(AgentConnRec *conn, jobject *outConn, char *dataSourceClass,
                               const char *propertyList, const char *user, const char *password) {
  if (outConn != nullptr) *outConn = nullptr;
  if (!Valid(conn) || outConn == nullptr || dataSourceClass == nullptr) return ERR_GENERAL;
  Bean bean;
  if (const int rc = MakeBean(conn, dataSourceClass, propertyList, user, password, &bean); rc != 0)
    return rc;
  const JcMethod &m = M(JM_DATASOURCE_GET_CONNECTION);
  jobject made = nullptr;
  const int rc = JC_CallObjectMethod(conn->env, bean.obj.get(), nullptr, m.name, m.signature, &made,
                                     bean.user.get(), bean.password.get());
  JcLocal<jobject> connection(conn->env, made);
  if (rc != JC_OK || !connection) return Fail(conn, ERR_CANNOT_CONNECT, "Can't connect to DBMS...");
  *outConn = connection.release();
  return 0;
}

// Makes three calls in a chain: the bean gives the XA connection, and that gives both the ordinary
// connection and the XA resource. The three results are local references the caller must release.
int JC_DataSourceGetXAConnection(AgentConnRec *conn, jobject *outConn, char *dataSourceClass,
                                 const char *propertyList, const char *user, const char *password,
                                 jobject *outXaConnection, jobject *outXaResource) {
  if (outConn != nullptr) *outConn = nullptr;
  if (outXaConnection != nullptr) *outXaConnection = nullptr;
  if (outXaResource != nullptr) *outXaResource = nullptr;
  if (!Valid(conn) || outConn == nullptr || outXaConnection == nullptr || outXaResource == nullptr ||
      dataSourceClass == nullptr)
    return ERR_GENERAL;
  JNIEnv *env = conn->env;
  Bean bean;
  if (const int rc = MakeBean(conn, dataSourceClass, propertyList, user, password, &bean); rc != 0)
    return rc;
  const JcMethod &getXa = M(JM_XADATASOURCE_GET_XA_CONNECTION);
  jobject made = nullptr;
  int rc = JC_CallObjectMethod(env, bean.obj.get(), nullptr, getXa.name, getXa.signature, &made,
                               bean.user.get(), bean.password.get());
  JcLocal<jobject> xaConnection(env, made);
  if (rc != JC_OK) return Fail(conn, ERR_CANNOT_CONNECT, "Can't connect to DBMS...");

  const JcMethod &getConn = M(JM_POOLED_CONNECTION_GET_CONNECTION);
  made = nullptr;
  rc = JC_CallObjectMethod(env, xaConnection.get(), nullptr, getConn.name, getConn.signature, &made);
  JcLocal<jobject> connection(env, made);
  if (rc != JC_OK) return Fail(conn, ERR_CANNOT_CONNECT, "Can't get connection ...");

  const JcMethod &getRes = M(JM_XACONNECTION_GET_XA_RESOURCE);
  made = nullptr;
  rc = JC_CallObjectMethod(env, xaConnection.get(), nullptr, getRes.name, getRes.signature, &made);
  JcLocal<jobject> resource(env, made);
  if (rc != JC_OK) return Fail(conn, ERR_CANNOT_CONNECT, "Can't get connection ...");
  // The outputs are written only after this point. A failure at an earlier step leaves all three
  // null, and the JcLocal holders delete whatever had been made.
  if (!connection || !resource) return ERR_CANNOT_CONNECT;

  *outConn = connection.release();
  *outXaConnection = xaConnection.release();
  *outXaResource = resource.release();
  return 0;
}

// Applies the list in order and stops at the first failure; properties set before it stay set on
// the bean. The name is used as written, with no change of case: "ServerName" calls setServerName,
// whereas "serverName" would look for setserverName.
int JC_DataSourceSetProperties(AgentConnRec *conn, jclass beanClass, jobject bean,
                               const JcProperty *list) {
  if (!Valid(conn)) return ERR_GENERAL;
  if (list == nullptr) return 0;
  JNIEnv *env = conn->env;
  // The list has no count: the first null name ends it, or the array's full size when all entries
  // are used.
  for (int32_t i = 0; i < JC_PROP_MAX && list[i].name != nullptr; ++i) {
    char method[4 + JC_SETTER_NAME_MAX + 1];
    snprintf(method, sizeof method, "set%.200s", list[i].name);
    jmethodID id = nullptr;
    SetterKind kind = SetterKind::kNone;
    for (const SetterSignature &s : kSetters) {
      id = env->GetMethodID(beanClass, method, s.signature);
      if (id != nullptr && !env->ExceptionCheck()) {
        kind = s.kind;
        break;
      }
      id = nullptr;
      // Has to happen before the next GetMethodID, which may not run with an exception pending. It
      // also means that nothing is pending when no signature matched, so that case is only logged.
      env->ExceptionClear();  // NoSuchMethodError of this signature
    }
    if (id == nullptr) {
      log_Write(LOG_ERROR, kSource, __LINE__, "Can't find method[%s] in DataSource", method);
      return ERR_GENERAL;
    }
    if (const int rc = CallSetter(conn, bean, id, kind, list[i].value); rc != 0) return rc;
    // CheckException takes the setter's exception and posts it; a non-zero answer ends the loop,
    // so the remaining properties are not applied.
    if (env->ExceptionCheck() && CheckException(env, conn->wide, &conn->errors) != 0) {
      log_Write(LOG_ERROR, kSource, __LINE__, "Can't call method[%s] in DataSource", method);
      return ERR_GENERAL;
    }
  }
  return 0;
}

// Splits "name=value;..." into a heap array. "User=a;Opt={x;y=1};Flag" gives User with "a", Opt
// with "{x;y=1}" (braces kept), and Flag with a null value. Null or empty text gives a list
// without names; a null result means that memory ran out.
JcProperty *JC_PropListParse(const char *text) {
  // The zeroed array matters twice: a null name marks the end for readers, and JC_PropListFree can
  // release a list that is only partly filled.
  auto *list = static_cast<JcProperty *>(heap_Calloc(JC_PROP_MAX, sizeof(JcProperty)));
  if (list == nullptr) return nullptr;
  const char *p = text != nullptr ? text : "";
  // Pieces after the first JC_PROP_MAX are dropped without an error.
  for (int32_t n = 0; n < JC_PROP_MAX && *p != '\0'; ++n) {
    // The piece ends at a ';' outside braces, or at the end of the text.
    const char *end = p;
    int32_t depth = 0;
    for (; *end != '\0' && !(*end == ';' && depth == 0); ++end) {
      if (*end == '{') ++depth;
      if (*end == '}') --depth;
    }
    // The search is bounded by the piece, so in "Flag;Port=1" the '=' of Port is not taken for
    // Flag. The first '=' splits, and later ones belong to the value: "a=b=c" gives a with "b=c".
    const char *eq = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(end - p)));
    const char *nameEnd = eq != nullptr ? eq : end;
    const size_t nameLen = static_cast<size_t>(nameEnd - p);
    list[n].name = static_cast<char *>(heap_Malloc(nameLen + 1));
    if (list[n].name == nullptr) {
      JC_PropListFree(list);
      return nullptr;
    }
    memcpy(list[n].name, p, nameLen);
    list[n].name[nameLen] = '\0';
    // "Name=" gets an empty string, while "Name" alone keeps a null value.
    if (eq != nullptr) {
      const size_t valueLen = static_cast<size_t>(end - eq - 1);
      list[n].value = static_cast<char *>(heap_Malloc(valueLen + 1));
      if (list[n].value == nullptr) {
        JC_PropListFree(list);
        return nullptr;
      }
      memcpy(list[n].value, eq + 1, valueLen);
      list[n].value[valueLen] = '\0';
    }
    // Steps over the ';' but stays on the terminator, which ends the loop; a ';' at the very end
    // therefore adds no empty entry.
    p = *end == ';' ? end + 1 : end;
  }
  return list;
}

void JC_PropListFree(JcProperty *list) {
  if (list == nullptr) return;
  // Walks the whole array instead of stopping at the first null name, since entries never filled
  // hold null pointers from heap_Calloc.
  for (int32_t i = 0; i < JC_PROP_MAX; ++i) {
    heap_Free(list[i].name);
    heap_Free(list[i].value);
  }
  heap_Free(list);
}
