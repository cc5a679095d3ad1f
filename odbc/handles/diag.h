// Diagnostics: the message queues of the four handle kinds, the rules by
// which a handle's queue and its pending internal error number become ODBC
// diagnostic records, the handlers of SQLError, SQLGetDiagRec and
// SQLGetDiagField (narrow and wide), and the failover check the call frame
// runs after a failed call.
//
// A handle carries two sources of records:
//   - a FIFO queue of message texts (mostly the agent's error records, each
//     "[Veltra Edition]message[SQLSTATE:xxxxx]"), with a native code each;
//   - one pending internal error number (errtable.h) for an error of the
//     driver's own.
// With messages queued, the records are the messages and the pending number
// is not shown; with an empty queue, record 1 is the pending number.
//
// Nothing here clears or writes a handle's diagnostics except SQLError,
// which consumes records by design. The queues have no lock of their own:
// they are used inside calls that the frame serialises per connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/handle_ops.h"
#include "odbc/core/objects.h"

struct AgentErrorTexts;

// How DiagReadRecord chooses its record.
enum DiagMode : int32_t {
  DIAG_CONSUME = 1,  // SQLError: take the head message, then forget the pending number
  DIAG_NUMBERED = 2, // SQLGetDiagRec / SQLGetDiagField: record n, nothing consumed
};

// Failover events given to the application's callback.
inline constexpr int32_t kFailoverEventCompleted = 16;  // ERR_FAILOVER_COMPLETED (IM500)
inline constexpr int32_t kFailoverEventAborted = 17;    // ERR_FAILOVER_ABORTED (IM501)

// --- Queues ------------------------------------------------------------------

// The message queue and the pending internal error number of a handle of a
// kind (HandleKind; any kind but HK_ENV, HK_DBC and HK_STMT is taken for a
// descriptor).
[[nodiscard]] DiagMessage **DiagQueueOf(int32_t kind, void *object);
[[nodiscard]] AtomicCell<int32_t> *DiagPendingOf(int32_t kind, void *object);
// Frees the handle's queue and forgets its pending number: the frame's
// clearing of diagnostics at the start of a call.
void DiagClear(int32_t kind, void *object);
// The connection a handle belongs to: the connection itself, a statement's
// connection, a descriptor's owning connection or its owning statement's
// connection. NULL for an environment and an orphan descriptor.
[[nodiscard]] OdbcConn *DiagConnOf(int32_t kind, void *object);
// Appends a heap copy of text, its secret values masked (util/secret_mask.h),
// with its native code at the tail. False when the node or the copy cannot
// be allocated (the message is dropped).
bool DiagPostMessage(DiagMessage **queue, const char *text, int32_t native);
// Whether a batch of agent records holds a connection error (an SQLSTATE of
// class 08). Such a state alone does not mean the session is gone (PostgreSQL
// gives 08P01 for a statement it refuses): the connection becomes suspect
// (OdbcConn::linkSuspect) and SQL_ATTR_CONNECTION_DEAD asks the database.
[[nodiscard]] bool DiagBatchLostLink(const AgentErrorTexts *batch);
// Message n (1-based) without removing it, or NULL when the queue is shorter.
[[nodiscard]] const DiagMessage *DiagGetNth(const DiagMessage *queue, int32_t n);
// Number of queued messages, 1 for an empty queue: the bound of
// SQLGetDiagRec's record numbers (an empty queue still has record 1, the
// pending number).
[[nodiscard]] int32_t DiagCountListRecords(const DiagMessage *queue);
// The record count of SQL_DIAG_NUMBER: the queued messages; with an empty
// queue 1 when a number is pending, else 0.
[[nodiscard]] int32_t DiagCountRecords(const DiagMessage *queue, int32_t pending);
// Posts every text of an agent batch with the batch's native code (NULL
// entries post nothing), then frees the batch's texts (StrList_Free).
// Returns the number of texts posted.
int32_t DiagPostBatch(DiagMessage **queue, AgentErrorTexts *batch);

// --- Records -----------------------------------------------------------------

// One diagnostic record as read from a handle.
struct DiagRecord {
  char sqlState[6];  // five characters and a NUL; "00000" when there is no record
  int32_t native;    // native code; 0 for the driver's own errors
  char *message;     // heap: the full message with its prefix; NULL when there is no record
};

// ODBC version that selects the SQLSTATE form (2 or 3) for a handle of a
// kind (HandleKind): the environment reached from the handle; a descriptor
// with neither owner counts as 3.
[[nodiscard]] int32_t DiagOdbcVersion(int32_t kind, const void *object);

// Reads one record of the handle into *out: in mode DIAG_CONSUME the head
// message (popped) or else the pending number, after which the pending
// number is 0; in mode DIAG_NUMBERED message n, or the pending number when
// the queue is empty. An agent text loses leading blanks and its
// "[SQLSTATE:...]" part and gets the prefix "[Tarnwick][ODBC]"; a pending
// number reads "[Tarnwick][ODBC][Driver]<row message>". The SQLSTATE is in
// the handle's ODBC version's form.
// SQL_SUCCESS with a record, SQL_NO_DATA without one ("00000", native 0,
// message NULL), SQL_ERROR when the message cannot be allocated (nothing is
// consumed then). Free out->message with heap_Free.
[[nodiscard]] SQLRETURN DiagReadRecord(int32_t kind, void *object, int32_t mode, int32_t n,
                                       DiagRecord *out);

// A record copied out to the application, narrow (charMode 'A': UTF-8,
// lengths in bytes, cut at whole characters) or wide ('W': UTF-16, lengths
// in characters, never between the halves of a surrogate pair). sqlState
// takes six bytes or six UTF-16 units; bufferLength is the message buffer's
// size in bytes ('A') or characters ('W'), a negative one counting as 0;
// *textLength gets the full length of the message. SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO when the message was cut, SQL_NO_DATA without a
// record, SQL_ERROR when the record cannot be read.
[[nodiscard]] SQLRETURN DiagGetRecord(int32_t kind, void *object, int32_t mode, int32_t n,
                                      SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                                      int32_t bufferLength, SQLSMALLINT *textLength, char charMode);

// SQLGetDiagField on a handle of a kind (charMode 'A' or 'W'; string values
// in bytes either way). A record number below 0 gives SQL_ERROR; one above
// the record count SQL_NO_DATA. A string that does not fit is cut and gives
// SQL_SUCCESS_WITH_INFO; *stringLength always gets its full length.
[[nodiscard]] SQLRETURN DiagGetField(int32_t kind, void *object, SQLSMALLINT record,
                                     SQLSMALLINT identifier, SQLPOINTER value,
                                     SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                                     char charMode);

// The first queued text that contains the message of ERR_FAILOVER_COMPLETED
// or ERR_FAILOVER_ABORTED (ERR_FAILOVER_COMPLETED tested first on each text):
// that number, else 0.
[[nodiscard]] int32_t DiagFindFailover(const DiagMessage *queue);

// Run after a failed call (any result but SQL_SUCCESS) on a connection with a
// failover callback, for descriptors that clear diagnostics, while the busy
// marker still names the call's object; gives the call's new result.
SQLRETURN DrvFailoverCheck(OdbcConn *conn, int32_t kind, SQLRETURN result);

// --- Handlers (call_list.h) --------------------------------------------------

SQLRETURN DoErrorEnv(OdbcEnv *env, SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                     SQLSMALLINT bufferLength, SQLSMALLINT *textLength, char charMode);
SQLRETURN DoErrorDbc(OdbcConn *conn, SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                     SQLSMALLINT bufferLength, SQLSMALLINT *textLength, char charMode);
SQLRETURN DoErrorStmt(OdbcStmt *stmt, SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                      SQLSMALLINT bufferLength, SQLSMALLINT *textLength, char charMode);

SQLRETURN DoGetDiagRecEnv(OdbcEnv *env, SQLSMALLINT record, SQLPOINTER sqlState,
                          SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                          SQLSMALLINT *textLength, char charMode);
SQLRETURN DoGetDiagRecDbc(OdbcConn *conn, SQLSMALLINT record, SQLPOINTER sqlState,
                          SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                          SQLSMALLINT *textLength, char charMode);
SQLRETURN DoGetDiagRecStmt(OdbcStmt *stmt, SQLSMALLINT record, SQLPOINTER sqlState,
                           SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                           SQLSMALLINT *textLength, char charMode);
SQLRETURN DoGetDiagRecDesc(OdbcDesc *desc, SQLSMALLINT record, SQLPOINTER sqlState,
                           SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                           SQLSMALLINT *textLength, char charMode);

SQLRETURN DoGetDiagFieldEnv(OdbcEnv *env, SQLSMALLINT record, SQLSMALLINT identifier,
                            SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                            char charMode);
SQLRETURN DoGetDiagFieldDbc(OdbcConn *conn, SQLSMALLINT record, SQLSMALLINT identifier,
                            SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                            char charMode);
SQLRETURN DoGetDiagFieldStmt(OdbcStmt *stmt, SQLSMALLINT record, SQLSMALLINT identifier,
                             SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT *stringLength, char charMode);
SQLRETURN DoGetDiagFieldDesc(OdbcDesc *desc, SQLSMALLINT record, SQLSMALLINT identifier,
                             SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT *stringLength, char charMode);
