// Environments and connections: their life cycle (allocation, open, close,
// free), the message queues, commit and rollback, and the process's list of
// environments that the shut-down walks.
//
// Locking. The process's environment list and every environment's connection
// list are changed only under the global handle lock (DrvHandleLock): the
// environment-kind calls run entirely under it, and a connection is unlinked
// by ConnFree, which its callers run under it. A connection's own fields are
// touched only by calls on the connection, its statements and descriptors,
// which the frame's busy rule serialises.
#pragma once

#include <sql.h>

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"

// --- Environments (caller holds the global handle lock) -----------------------

// New environment at the front of the process list: ENV_STATE_ALLOCATED, ODBC version 2,
// output NTS 1, pooling attributes 0; not yet registered. NULL on no memory.
[[nodiscard]] OdbcEnv *EnvrAlloc();
// ENV_STATE_ALLOCATED -> ENV_STATE_OPEN.
void EnvrOpen(OdbcEnv *env);
// In ENV_STATE_OPEN: closes and frees every connection (the close's result
// is not looked at), then ENV_STATE_ALLOCATED.
void EnvrClose(OdbcEnv *env);
// Unlinks the environment from the process list, frees its messages,
// releases its handle and frees the record.
void EnvrFree(OdbcEnv *env);
// The process list's first environment, or NULL.
[[nodiscard]] OdbcEnv *EnvrFirst();
// True when a call is running on one of the environment's connections.
[[nodiscard]] bool EnvrHasBusyConnection(const OdbcEnv *env);
// Removes the head of the queue: its text (the caller heap_Frees it) and, when
// native is not NULL, its native code; NULL when the queue is empty.
[[nodiscard]] char *EnvrPopMessage(OdbcEnv *env, int32_t *native);

// --- Connections ----------------------------------------------------------------

// New connection at the front of the environment's list, CONN_STATE_ALLOCATED, with its
// defaults and two locks; not yet registered. NULL with ERR_NO_MEMORY on
// the environment. Caller holds the global handle lock.
[[nodiscard]] OdbcConn *ConnAlloc(OdbcEnv *env);
// Connects through the agent: mode 'W' for a connect through a wide entry
// point, 'A' otherwise; settings is the connect's parsed settings block,
// which the agent takes over (NULL: the process-wide DrvConnectOptions).
// Success leaves CONN_STATE_CONNECTED and error number 0; failure leaves CONN_STATE_ALLOCATED, an
// error number and possibly queued messages. The connect critical section is
// taken only for the process-wide steps (installing the agent, starting its
// server); the wait for the database runs outside it, so connects of other
// connections go on meanwhile. The caller holds the connection's call lock.
void ConnOpen(OdbcConn *conn, char mode, ConnectOptions *settings = nullptr);
// Closes the statements, disconnects from the agent and releases the server
// reference when connected; then, in every state, drops the translation
// library name, the operator table, the connection's explicit descriptors
// and the information cache. 0, or an internal error number with the
// connection left connected.
[[nodiscard]] int32_t ConnClose(OdbcConn *conn);
// Releases everything but the memory and the two locks: texts, messages, the
// list link and the handle; magic becomes kMagicFreed. Caller holds the
// global handle lock.
void ConnFree(OdbcConn *conn);
// ConnFree, then the two locks and the memory (for connections that no call
// frame will free). Caller holds the global handle lock.
void ConnDestroy(OdbcConn *conn);
// Frees and clears the texts dsn to agentOptions.
void ConnFreeStrings(OdbcConn *conn);
// Every 32- and 16-bit cache slot all bits set; the cached texts freed.
void ConnResetInfoCache(OdbcConn *conn);
// Appends a heap copy of text with its native code at the tail of the queue.
// False when out of memory (nothing queued).
bool ConnPostMessage(OdbcConn *conn, const char *text, int32_t native);
// As EnvrPopMessage, for the connection's queue.
[[nodiscard]] char *ConnPopMessage(OdbcConn *conn, int32_t *native);
// An agent refusal: its number pending on the connection and its messages
// collected into this call's diagnostics, so none is left for a later call.
// Answers SQL_ERROR.
SQLRETURN ConnAgentFail(OdbcConn *conn, int32_t rc);
// The same for the agent server handle, always onto the connection.
int32_t ConnCollectServerMessages(OdbcConn *conn);
// Asks the agent for the operator table of opTable->kind. On failure, or
// when no rows came back, the kind becomes 0. The agent's result.
int32_t ConnLoadOpTable(OdbcConn *conn, OpTable *opTable);
// Whether the connection works inside a branch of a global transaction:
// one the XA switch associated with it, or a DTC enlistment whose branch is
// still in progress. Its work is then committed or rolled back only by the
// transaction manager.
bool ConnInGlobalTransaction(OdbcConn *conn);
// Commit (type 0) or rollback (type 1) through the agent. SQL_SUCCESS, or
// SQL_ERROR with the error number (and the agent's messages) on the
// connection.
SQLRETURN ConnTransact(OdbcConn *conn, int32_t type);

// --- Handlers (rows of the call list) -------------------------------------------

SQLRETURN DoAllocHandleEnv(SQLHANDLE *out);
SQLRETURN DoAllocEnv(SQLHENV *out);
SQLRETURN DoAllocHandleDbc(OdbcEnv *env, SQLHANDLE *out);
SQLRETURN DoAllocConnect(OdbcEnv *env, SQLHDBC *out);
SQLRETURN DoAllocHandleStmt(OdbcConn *conn, SQLHANDLE *out);
SQLRETURN DoAllocStmt(OdbcConn *conn, SQLHSTMT *out);
SQLRETURN DoAllocHandleDesc(OdbcConn *conn, SQLHANDLE *out);
SQLRETURN DoFreeHandleEnv(OdbcEnv *env);
SQLRETURN DoFreeEnv(OdbcEnv *env);
SQLRETURN DoFreeHandleDbc(OdbcConn *conn);
SQLRETURN DoFreeConnect(OdbcConn *conn);
SQLRETURN DoFreeHandleStmt(OdbcStmt *stmt);
SQLRETURN DoFreeHandleDesc(OdbcDesc *desc);
SQLRETURN DoFreeStmt(OdbcStmt *stmt, SQLUSMALLINT option);
SQLRETURN DoSetEnvAttr(OdbcEnv *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN DoGetEnvAttr(OdbcEnv *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                       SQLINTEGER *outLength);
SQLRETURN DoDisconnect(OdbcConn *conn);
SQLRETURN DoTransactEnv(OdbcEnv *env, SQLUSMALLINT type);
SQLRETURN DoTransactDbc(OdbcConn *conn, SQLUSMALLINT type);
SQLRETURN DoGetFunctions(OdbcConn *conn, SQLUSMALLINT function, SQLUSMALLINT *exists);

// --- SQLGetFunctions answers -----------------------------------------------------

inline constexpr int kFunctionArrayEntries = 100;  // SQL_API_ALL_FUNCTIONS answer
inline constexpr int kFunctionBitmapWords = 250;   // SQL_API_ODBC3_ALL_FUNCTIONS answer
// True when the driver reports the ODBC function id as supported.
[[nodiscard]] bool FunctionSupported(uint32_t id);
