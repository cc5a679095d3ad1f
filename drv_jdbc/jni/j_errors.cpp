// Agent error lists: records, posting, the SQLSTATE mapping of Java errors
// and DRV_GetErrors.
#include "drv_jdbc/jni/j_errors.h"

#include <cstdio>
#include <cstring>

#include "drv_jdbc/jni/j_records.h"
#include "util/errtable.h"
#include "util/handle_table.h"
#include "platform/plat_sync.h"
#include "util/coldesc.h"
#include "util/heap.h"

namespace {

constexpr char kGeneralState[] = "S1000";

thread_local AgentErrorList t_connectErrors{};  // this thread's failed-connect records
constexpr char kQueryCanceledState[] = "57014";  // the back end cancelled the statement
constexpr char kTimeoutState[] = "S1T00";        // error row ERR_TIMEOUT

bool HasState(const AgentErrorList &list, const char *state) {
  for (const AgentError *e = list.head; e != nullptr; e = e->next) {
    if (e->sqlstate != nullptr && strcmp(e->sqlstate, state) == 0) return true;
  }
  return false;
}

// Bytes of text to keep within max bytes so that the kept part ends with a
// whole UTF-8 character: when the first byte left out continues a sequence,
// the cut moves back to that sequence's lead byte.
size_t CutLength(const char *text, size_t max) {
  size_t len = strlen(text);
  if (len <= max) return len;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  return n;
}

// The five-character state copied to a new heap text; null on no memory.
char *DupState(const char *sqlstate) {
  const char *state = sqlstate != nullptr && sqlstate[0] != '\0' ? sqlstate : kGeneralState;
  size_t len = strnlen(state, ERR_SQLSTATE_LEN);
  char *copy = static_cast<char *>(heap_Malloc(len + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, state, len);
  copy[len] = '\0';
  return copy;
}

void ClearUnlessKept(AgentErrorList *list) {
  if (list->keepExisting == 0) JDBC_ClearErrors(list);
}

// Hands the records of list over as texts; the list is emptied only when
// every text was made.
int HandOver(AgentErrorList *list, AgentErrorTexts *out) {
  if (list->head == nullptr) {
    out->texts = nullptr;
    out->count = 0;
    return 0;
  }
  uint32_t count = 0;
  for (const AgentError *e = list->head; e != nullptr; e = e->next) ++count;
  out->nativeCode = list->head->native;
  out->count = count;
  out->texts = static_cast<char **>(heap_Calloc(count, sizeof(char *)));
  if (out->texts == nullptr) return ERR_NO_MEMORY;
  uint32_t i = 0;
  for (const AgentError *e = list->head; e != nullptr; e = e->next, ++i) {
    if (e->message[0] == '\0') continue;  // an empty message gives a null entry
    out->texts[i] = JDBC_ErrorText(e);
    if (out->texts[i] == nullptr) return ERR_NO_MEMORY;
  }
  JDBC_ClearErrors(list);
  return 0;
}

}  // namespace

AgentError *JDBC_ErrorNew(int32_t row) {
  ErrorTextRow texts = ERR_TextRow(row);
  if (texts.sqlState == nullptr) texts = ERR_TextRow(ERR_GENERAL);
  return JDBC_ErrorNewText(texts.message, 0, texts.sqlState);
}

AgentError *JDBC_ErrorNewText(const char *message, int32_t native, const char *sqlstate) {
  AgentError *error = static_cast<AgentError *>(heap_Calloc(1, sizeof(AgentError)));
  if (error == nullptr) return nullptr;
  error->sqlstate = DupState(sqlstate);
  if (error->sqlstate == nullptr) {
    heap_Free(error);
    return nullptr;
  }
  error->native = native;
  if (message != nullptr) {
    size_t len = CutLength(message, AGENT_ERROR_TEXT_MAX - 1);
    memcpy(error->message, message, len);
    error->message[len] = '\0';
  }
  return error;
}

void JDBC_ErrorAppend(AgentErrorList *list, AgentError *error) {
  if (list == nullptr || error == nullptr) return;
  AgentError **link = &list->head;
  while (*link != nullptr) link = &(*link)->next;
  error->next = nullptr;
  *link = error;
}

void JDBC_ClearErrors(AgentErrorList *list) {
  if (list == nullptr) return;
  AgentError *error = list->head;
  list->head = nullptr;
  while (error != nullptr) {
    AgentError *next = error->next;
    heap_Free(error->sqlstate);
    heap_Free(error);
    error = next;
  }
}

void JDBC_PostError(AgentErrorList *list, int32_t row) {
  if (list == nullptr) return;
  ClearUnlessKept(list);
  JDBC_ErrorAppend(list, JDBC_ErrorNew(row));
}

void JDBC_PostErrorText(AgentErrorList *list, const char *message, int32_t row) {
  if (list == nullptr) return;
  ErrorTextRow texts = ERR_TextRow(row);
  if (texts.sqlState == nullptr) texts = ERR_TextRow(ERR_GENERAL);
  ClearUnlessKept(list);
  JDBC_ErrorAppend(list, JDBC_ErrorNewText(message, 0, texts.sqlState));
}

// A null list skips only the posting: the number is mapped all the same, so
// that CheckException never reports success for an exception it took.
void JDBC_PostJavaError(int32_t *number, const char *sqlstate, char *message, int32_t native,
                        AgentErrorList *list) {
  const char *state = sqlstate != nullptr && sqlstate[0] != '\0' ? sqlstate : kGeneralState;
  if (message != nullptr) {
    for (char *p = message; *p != '\0'; ++p)
      if (static_cast<unsigned char>(*p) < 32) *p = ' ';
  }
  if (list != nullptr) {
    ClearUnlessKept(list);
    JDBC_ErrorAppend(list, JDBC_ErrorNewText(message, native, state));
  }
  if (number != nullptr && *number == 0) *number = ERR_NumberOfState(state);
}

void JDBC_MoveErrors(AgentErrorList *to, AgentErrorList *from) {
  if (to == nullptr || from == nullptr || to == from) return;
  JDBC_ClearErrors(to);
  to->keepExisting = from->keepExisting;
  to->head = from->head;
  from->head = nullptr;
}

AgentErrorList *JDBC_ConnectFailureErrors() { return &t_connectErrors; }

void JDBC_PrependError(AgentErrorList *list, int32_t row) {
  if (list == nullptr) return;
  AgentError *error = JDBC_ErrorNew(row);
  if (error == nullptr) return;
  error->next = list->head;
  list->head = error;
}

char *JDBC_ErrorText(const AgentError *error) {
  const char *state = error->sqlstate != nullptr ? error->sqlstate : "";
  int len = snprintf(nullptr, 0, ERR_AGENT_FORMAT, error->message, state);
  if (len < 0) return nullptr;
  char *text = static_cast<char *>(heap_Malloc(static_cast<size_t>(len) + 1));
  if (text == nullptr) return nullptr;
  snprintf(text, static_cast<size_t>(len) + 1, ERR_AGENT_FORMAT, error->message, state);
  return text;
}

int DRV_GetErrors(uint32_t handle, AgentErrorTexts *out) {
  if (out == nullptr) return ERR_BAD_ARGUMENT;
  if (auto *stmt = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle))) {
    // JDBC drivers end a statement that runs past its query timeout by
    // cancelling it (57014); ODBC's answer for that is HYT00, ahead of the
    // back end's record.
    if (stmt->queryTimeout > 0 && HasState(stmt->errors, kQueryCanceledState) &&
        !HasState(stmt->errors, kTimeoutState)) {
      JDBC_PrependError(&stmt->errors, ERR_TIMEOUT);
    }
    return HandOver(&stmt->errors, out);
  }
  if (auto *conn = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, handle)))
    return HandOver(&conn->errors, out);
  auto *env = static_cast<AgentEnvRec *>(HDL_Lookup(&JDBC_Agent.envTable, handle));
  if (env == nullptr) return ERR_BAD_ARGUMENT;
  if (t_connectErrors.head != nullptr) return HandOver(&t_connectErrors, out);
  // The environment's list is shared by every connection.
  plat_LockEnter(&env->lock);
  const int rc = HandOver(&env->errors, out);
  plat_LockLeave(&env->lock);
  return rc;
}
