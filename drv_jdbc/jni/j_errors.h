// Agent error lists. The JDBC agent keeps the errors of each of its handles
// (environment, connection, statement) in a list of records until the ODBC
// layer collects them with DRV_GetErrors. Agent operations return
// only an internal error number (a row of util/errtable.h); the texts travel
// here. Records come from the C heap; out of memory while making one posts
// nothing.
#pragma once

#include <cstdint>

struct AgentErrorTexts;

inline constexpr int32_t AGENT_ERROR_TEXT_MAX = 2048;  // message buffer, NUL included

// One error record.
struct AgentError {
  AgentError *next;                     // next record, null at the end
  int32_t native;                       // the Java SQLException's error code; 0 for the driver's own
  char message[AGENT_ERROR_TEXT_MAX];   // NUL-terminated; at most 2047 bytes, cut at a whole character
  char *sqlstate;                       // heap copy of the SQLSTATE (five characters)
};

// The list header embedded in each agent record. A zeroed header is an
// empty list that keeps the last error only.
struct AgentErrorList {
  int32_t keepExisting;  // 0: a post first clears the list; else records accumulate in order
  AgentError *head;      // first record, null when empty
};

// New record with row's message and SQLSTATE and native 0 (a number that
// names no row gives ERR_GENERAL's texts); null on no memory.
[[nodiscard]] AgentError *JDBC_ErrorNew(int32_t row);
// New record; the message (null: "") is cut to 2047 bytes at a whole UTF-8
// character; a null SQLSTATE is "S1000", a longer one keeps 5 characters.
// Null on no memory.
[[nodiscard]] AgentError *JDBC_ErrorNewText(const char *message, int32_t native,
                                            const char *sqlstate);
// Appends at the end; nothing when either is null.
void JDBC_ErrorAppend(AgentErrorList *list, AgentError *error);
// Frees every record and empties the list; keepExisting is untouched.
void JDBC_ClearErrors(AgentErrorList *list);
// Clears the list unless keepExisting, then appends JDBC_ErrorNew(row).
// Nothing for a null list.
void JDBC_PostError(AgentErrorList *list, int32_t row);
// Clears the list unless keepExisting, then appends a record with message,
// native 0 and row's SQLSTATE. Nothing for a null list.
void JDBC_PostErrorText(AgentErrorList *list, const char *message, int32_t row);
// Posts a Java error and maps its SQLSTATE to an error number:
//   - a null or empty SQLSTATE is "S1000";
//   - every control character (byte below 32) of message becomes a blank,
//     in place (message may be null: an empty message);
//   - with a list: cleared unless keepExisting, then the record appended;
//   - with or without a list: when *number is 0 it becomes the lowest row
//     whose SQLSTATE equals the first five characters, else ERR_GENERAL.
void JDBC_PostJavaError(int32_t *number, const char *sqlstate, char *message, int32_t native,
                        AgentErrorList *list);
// Clears to, then gives it from's keepExisting flag and records; from is left
// empty. The caller holds the lock that guards to (the JVM mutex for an
// environment's list).
void JDBC_MoveErrors(AgentErrorList *to, AgentErrorList *from);

// The calling thread's list for the records of its failed connect. Connects
// of several threads run at once, so the records of a failed one cannot wait
// on the environment's shared list: they wait here, and DRV_GetErrors on the
// environment hands them over (before the shared list's) to the same thread.
[[nodiscard]] AgentErrorList *JDBC_ConnectFailureErrors();
// Puts a record of row's texts at the front of the list (nothing on no memory).
void JDBC_PrependError(AgentErrorList *list, int32_t row);

// Text of a record as DRV_GetErrors hands it over: "[Veltra Edition]%s[SQLSTATE:%s]".
// A new heap text (free() it), or null on no memory.
[[nodiscard]] char *JDBC_ErrorText(const AgentError *error);

// DRV_GetErrors: hands over and empties the error list of an agent handle (the
// statement table is searched first, then the connection and the environment
// tables; for an environment the calling thread's failed-connect records come
// first, then the environment's list under its lock).
//   0                 out->count texts (an entry is null for an empty
//                     message), out->native the first record's native code;
//                     an empty list gives count 0, texts null and leaves
//                     native unwritten
//   ERR_NO_MEMORY     no memory: the list is kept; texts made so far stay in out
//   ERR_BAD_ARGUMENT  no table knows the handle
int DRV_GetErrors(uint32_t handle, AgentErrorTexts *out);
