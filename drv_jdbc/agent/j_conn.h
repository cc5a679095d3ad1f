// Agent connections: the JDBC agent's side of an ODBC connection (an
// AgentConnRec behind a handle of the agent's connection table), with the
// operations that open, close, commit and roll it back, and the
// per-connection type-name map built at connect.
//
// Class list. The connect request's JdbcDriver text, when it is not empty
// after trimming, names the classes to connect through:
//   "{DataSourceOrDriverClass;XADataSourceClass}", or a single class
// (braces optional, blanks around each name dropped); otherwise the agent's
// built-in list is used. The first class is a java.sql.Driver (the URL text
// is then a JDBC URL) or a DataSource (the URL text is then a property list
// "Name=value;Name=value"); the second, when given, is the XA data source.
//
// Connects of several threads run at once: no lock is held while the JDBC
// driver connects. The records of a failed connect wait on the calling
// thread's failed-connect list, which DRV_GetErrors on the environment's
// handle serves to that thread (JDBC_ConnectFailureErrors). The JVM mutex
// serialises DRV_Disconnect's walk of the statement table (JVM mutex, then
// the table's own recursive lock).
//
// Login timeout. A request's non-zero login timeout reaches the JDBC driver
// as the "loginTimeout" connection property (Driver classes) or through
// setLoginTimeout (data sources). A connect that fails after waiting that
// long answers ERR_TIMEOUT (HYT00), its record ahead of the driver's.
#pragma once

#include <cstdint>

struct AgentConnRec;
struct AgentConnectRequest;
struct HashTable;

// The agent's own class list, used when the request names none.
inline constexpr char JDBC_BUILTIN_CLASS_LIST[] =
    "{ca.ingres.jdbc.IngresDataSource;ca.ingres.jdbc.IngresXADataSource}";

// DRV_Connect. 0 with *outConn; ERR_BAD_ARGUMENT unknown environment;
// ERR_NO_MEMORY no memory ("Memory allocation failure" on the failed-connect
// list); ERR_GENERAL no Java environment; ERR_HANDLE_LIMIT the connection
// table is full (posted on the failed-connect list); ERR_TIMEOUT the login
// timeout ran out; or the number of the failing connect step
// (ERR_DRIVER_NOT_LOADED, ERR_GENERAL, ERR_NO_MEMORY, ERR_CANNOT_CONNECT, or
// a Java error's), whose errors then wait on the
// failed-connect list. A failed connect leaves no Java connection open.
int DRV_Connect(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn);
// DRV_Disconnect. Frees every agent statement of the connection (and no other),
// closes the Java connection (errors dropped), detaches the calling thread
// when the driver attached it and frees the record. 0; ERR_BAD_ARGUMENT
// unknown; ERR_GENERAL no Java environment.
int DRV_Disconnect(uint32_t conn);
// DRV_Commit and DRV_Rollback. 0; ERR_BAD_ARGUMENT; ERR_GENERAL; or the number of the
// Java failure (on the connection's list).
int DRV_Commit(uint32_t conn);
int DRV_Rollback(uint32_t conn);

// The class list in JNI form for a JdbcDriver text (null or blank: the
// built-in list): braces stripped, blanks around each name dropped, every
// '.' after the first character turned into '/'. A new heap text, or null
// when out of memory.
[[nodiscard]] char *JDBC_ClassListFor(const char *setting);

// The type-name map (100 buckets, 2-byte keys: the i16 SQL type -> a heap
// TypeNameEntry) from the type information of the connection, read through
// the agent's own statement operations (not the holder's). A failing step
// leaves the map with what it has; null only when the map cannot be made.
[[nodiscard]] HashTable *JDBC_TypeNameMapBuild(uint32_t connHandle, AgentConnRec *conn);

// Frees the record's texts (the two option texts, xaClassName, url,
// classList, user, password), the type-name map with its entries, the
// recover cache and the record. Java references and functionNames are the
// caller's. Null is fine.
void JC_FreeConnRec(AgentConnRec *conn);
