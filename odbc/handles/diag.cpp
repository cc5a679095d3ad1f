// Diagnostic queues, records and retrieval, and the failover check (see
// diag.h).
#include "odbc/handles/diag.h"

#include <cstdio>
#include <cstring>

#include "util/errtable.h"
#include "odbc/handles/stmt.h"
#include "odbc/handles/stmt_pending.h"
#include "odbc/core/trace.h"
#include "util/coldesc.h"
#include "util/conv.h"
#include "util/heap.h"
#include "util/secret_mask.h"
#include "util/str.h"

namespace {

constexpr char kStateMarker[] = "[SQLSTATE:";
// Length without the terminator, 10 characters, so that marker + kStateMarkerLen lands on the
// first character of the state itself.
constexpr size_t kStateMarkerLen = sizeof kStateMarker - 1;
// Put before the texts of the driver's own error numbers in ReadPending. Texts that came through
// the queue get ERR_ODBC_PREFIX in DiagReadRecord instead, so the prefix tells the two sources
// apart.
constexpr char kDriverPrefix[] = "[Tarnwick][ODBC][Driver]";
// The state written when there is no record to give. Five characters and a terminator fill the six
// bytes that NoRecord copies.
constexpr char kNoState[] = "00000";

// Remembers the record SQLGetDiagRec or SQLGetDiagField asked for last.
void SetCurrentRecord(int32_t kind, void *object, int16_t record) {
  switch (kind) {
    case HK_ENV:
      static_cast<OdbcEnv *>(object)->diagRecord = record;
      break;
    case HK_DBC:
      static_cast<OdbcConn *>(object)->diagRecord = record;
      break;
    case HK_STMT:
      static_cast<OdbcStmt *>(object)->diagRecord = record;
      break;
    // Every kind that is not one of the three above is cast to a descriptor, here and in
    // DiagQueueOf and DiagPendingOf. A caller must therefore pass a valid kind that matches the
    // object; DiagGetField checks the range before it gets this far.
    default:
      static_cast<OdbcDesc *>(object)->diagRecord = record;
      break;
  }
}

// An agent text taken apart: the message between the leading blanks and the
// marker, and the SQLSTATE after the marker (at most five characters, ending
// at "]" or at the end of the text).
struct AgentText {
  // Points into the parsed text and is not terminated at bodyLen, so it must be used with its
  // length and only while that text is alive.
  const char *body;
  size_t bodyLen;
  char state[6];
};

// For "  Table not found[SQLSTATE:42S02]" the two blanks are skipped, body starts at "Table" with
// bodyLen 15, and state becomes "42S02". A text without the marker is all body and gets
// ERR_UNDEFINED_STATE. Nothing is allocated or changed.
AgentText ParseAgentText(const char *text) {
  AgentText parsed{};
  while (*text == ' ') ++text;
  parsed.body = text;
  const char *marker = str_FindNoCase(text, kStateMarker);
  if (marker == nullptr) {
    parsed.bodyLen = std::strlen(text);
    std::memcpy(parsed.state, ERR_UNDEFINED_STATE, sizeof parsed.state);
    return parsed;
  }
  parsed.bodyLen = static_cast<size_t>(marker - text);
  const char *state = marker + kStateMarkerLen;
  size_t n = 0;
  // Stops at five characters even when no "]" follows, which leaves room for the terminator in
  // state[6]. A short state such as "[SQLSTATE:08]" gives "08".
  while (n < 5 && state[n] != '\0' && state[n] != ']') {
    parsed.state[n] = state[n];
    ++n;
  }
  parsed.state[n] = '\0';
  return parsed;
}

// New heap text: prefix followed by len bytes of body. NULL on no memory.
char *Compose(const char *prefix, const char *body, size_t len) {
  // body need not be terminated, since len alone decides how much is copied. This lets callers
  // pass a slice of a longer text, such as an AgentText body. The result belongs to the caller,
  // who releases it with heap_Free.
  const size_t prefixLen = std::strlen(prefix);
  auto *out = static_cast<char *>(heap_Malloc(prefixLen + len + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, prefix, prefixLen);
  std::memcpy(out + prefixLen, body, len);
  out[prefixLen + len] = '\0';
  return out;
}

// A heap copy of a message with its secret values masked (a database's
// message may quote the URL or the properties it was given). The SQLSTATE
// marker of an agent text and what follows it stay as they are, so that a
// secret at the end of the message does not take the state with it. NULL on
// no memory. A message without a secret costs one allocation, as a copy.
char *MaskedMessage(const char *text) {
  const char *marker = str_FindNoCase(text, kStateMarker);
  if (marker == nullptr) return sec_MaskDup(text);
  // Only the part before the marker is searched for secrets, because the rest is kept as it stands
  // in either case.
  if (!sec_HasSecret(text, static_cast<size_t>(marker - text))) return heap_Strdup(text);
  // sec_MaskDup takes a text without a length, so the slice before the marker first needs a
  // terminated copy of its own. Masking may change its length, and so the result is joined again
  // with the marker and everything behind it. Each intermediate copy is freed before the next
  // exit, on failure as well.
  char *body = Compose("", text, static_cast<size_t>(marker - text));
  if (body == nullptr) return nullptr;
  char *masked = sec_MaskDup(body);
  heap_Free(body);
  if (masked == nullptr) return nullptr;
  char *whole = Compose(masked, marker, std::strlen(marker));
  heap_Free(masked);
  return whole;
}

// DiagReadRecord starts with this, so that out is fully set on every way out and message is NULL
// whenever no text was produced.
void NoRecord(DiagRecord *out) {
  std::memcpy(out->sqlState, kNoState, sizeof out->sqlState);
  out->native = 0;
  out->message = nullptr;
}

// The record of a pending number: its row, or the "Undefined errorcode" text
// with S1000 for a number without a row.
bool ReadPending(int32_t number, DiagRecord *out) {
  // A row without a message means that the number is not in the table. The number is then written
  // into the text itself, so the application still learns which one it was.
  const ErrorTextRow row = ERR_TextRow(number);
  char undefined[96];
  const char *message = row.message;
  const char *state = row.sqlState;
  if (message == nullptr) {
    std::snprintf(undefined, sizeof undefined, ERR_UNDEFINED_FORMAT, number);
    message = undefined;
    state = ERR_UNDEFINED_STATE;
  }
  // Compose copies the text, so the record does not depend on the local buffer that message may
  // point to.
  out->message = Compose(kDriverPrefix, message, std::strlen(message));
  if (out->message == nullptr) return false;
  std::snprintf(out->sqlState, sizeof out->sqlState, "%s", state);
  out->native = 0;
  return true;
}

// Copies the SQLSTATE out: six bytes, or six UTF-16 units.
void CopyState(const char *state, SQLPOINTER target, char charMode) {
  // The application may pass no state buffer; the rest of the record is still delivered. The
  // target has no length argument, so it must hold six units of the mode.
  if (target == nullptr) return;
  if (charMode == 'W') {
    auto *wide = static_cast<SQLWCHAR *>(target);
    size_t i = 0;
    // Plain widening is enough because a SQLSTATE is ASCII. The cast to unsigned char keeps a byte
    // above 127 from being sign-extended.
    for (; i < 5 && state[i] != '\0'; ++i) wide[i] = static_cast<unsigned char>(state[i]);
    wide[i] = 0;
  } else {
    std::snprintf(static_cast<char *>(target), 6, "%s", state);
  }
}

// Full length of a text in the unit of the mode: bytes, or UTF-16 units.
int64_t FullLength(const char *text, char charMode) {
  return charMode == 'W' ? utf8_CharCount(text, SQL_NTS) : static_cast<int64_t>(std::strlen(text));
}

// Copies a message into a buffer sized in the mode's unit. True when it was
// cut (or the buffer has no room at all).
bool CopyMessage(const char *text, SQLPOINTER buffer, int32_t size, char charMode) {
  // A negative size counts as no room. It can come from the SQLError handlers, which pass their
  // buffer length on unchecked, while GetDiagRec refuses it beforehand.
  if (size < 0) size = 0;
  if (charMode == 'W') {
    int16_t written = 0;
    return utf8_ToWideBuf(text, static_cast<SQLWCHAR *>(buffer), size, &written) != 0;
  }
  uint16_t written = 0;
  return str_CopyOut(text, static_cast<char *>(buffer), size, &written) != 0;
}

// A string value of SQLGetDiagField: narrow by the copy-out rule, wide into
// a buffer sized in bytes with its length in bytes. SQL_SUCCESS_WITH_INFO
// when cut; the full length always.
SQLRETURN OutString(const char *text, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT *stringLength, char charMode) {
  if (charMode == 'W') {
    // The length goes out before the buffer is looked at, so a call without a buffer can ask for
    // the size. It is in bytes here: "08001" gives 10 in wide mode and 5 in narrow mode.
    if (stringLength != nullptr) *stringLength = str_ClampI16(2 * utf8_CharCount(text, SQL_NTS));
    if (value == nullptr) return SQL_SUCCESS;
    int16_t chars = 0;
    const int32_t r = utf8_ToWideBufB(text, static_cast<SQLWCHAR *>(value), bufferLength, &chars);
    return r == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
  }
  int16_t length = 0;
  const int32_t r = str_CopyOutFull(text, static_cast<char *>(value), bufferLength, &length);
  // Taken from the text and not from what was copied, so that the application can size a second
  // call after a cut.
  if (stringLength != nullptr) *stringLength = str_ClampI16(static_cast<int64_t>(std::strlen(text)));
  return r == 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

// Header fields that exist for statements alone; HeaderField answers SQL_ERROR when they are asked
// of another handle.
bool IsStatementField(SQLSMALLINT identifier) {
  return identifier == SQL_DIAG_ROW_COUNT || identifier == SQL_DIAG_CURSOR_ROW_COUNT ||
         identifier == SQL_DIAG_DYNAMIC_FUNCTION || identifier == SQL_DIAG_DYNAMIC_FUNCTION_CODE;
}

// Answers record 0 of SQLGetDiagField, the fields that describe the handle and not one message.
// count is the number DiagGetField has already worked out, so SQL_DIAG_NUMBER agrees with the
// record numbers accepted there.
SQLRETURN HeaderField(int32_t kind, void *object, int32_t count, SQLSMALLINT identifier,
                      SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                      char charMode) {
  // Reports success and leaves value untouched. In ODBC the Driver Manager supplies the return
  // code itself.
  if (identifier == SQL_DIAG_RETURNCODE) return SQL_SUCCESS;
  if (identifier == SQL_DIAG_NUMBER) {
    if (value != nullptr) *static_cast<SQLINTEGER *>(value) = count;
    return SQL_SUCCESS;
  }
  if (!IsStatementField(identifier) || kind != HK_STMT) return SQL_ERROR;
  auto *stmt = static_cast<OdbcStmt *>(object);
  switch (identifier) {
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT: {
      // Without a place for the answer the agent is not asked at all.
      if (value == nullptr) return SQL_SUCCESS;
      int64_t rows = 0;
      // A failure is reported by the result alone: reading diagnostics never
      // writes the handle's own diagnostics.
      if (StmtGetRowCount(stmt, &rows) != 0) return SQL_ERROR;
      *static_cast<SQLLEN *>(value) = static_cast<SQLLEN>(rows);
      return SQL_SUCCESS;
    }
    case SQL_DIAG_DYNAMIC_FUNCTION:
      // isQuery alone decides, here and for the function code below: a query is reported as a
      // select cursor, and everything else as an empty name with code 0.
      return OutString(stmt->isQuery != 0 ? "SELECT CURSOR" : "", value, bufferLength,
                       stringLength, charMode);
    default:  // SQL_DIAG_DYNAMIC_FUNCTION_CODE
      if (value != nullptr) {
        *static_cast<SQLINTEGER *>(value) = stmt->isQuery != 0 ? SQL_DIAG_SELECT_CURSOR : 0;
      }
      return SQL_SUCCESS;
  }
}

// Answers a field of record 1 or higher. The fields fall into three groups: those with a fixed
// answer or one from the connection, unknown ones, and those that need the record itself. Only the
// last group reads the record and moves the handle's diagRecord.
SQLRETURN RecordField(int32_t kind, void *object, int32_t record, SQLSMALLINT identifier,
                      SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                      char charMode) {
  if (identifier == SQL_DIAG_ROW_NUMBER || identifier == SQL_DIAG_COLUMN_NUMBER) {
    if (kind != HK_STMT) return SQL_ERROR;
    if (value == nullptr) return SQL_SUCCESS;
    // The driver does not track which row or column a message belongs to, so it gives the ODBC
    // constants for "unknown". The two fields differ in width: the row number is written as
    // SQLLEN, the column number as SQLINTEGER.
    if (identifier == SQL_DIAG_ROW_NUMBER) {
      *static_cast<SQLLEN *>(value) = SQL_ROW_NUMBER_UNKNOWN;
    } else {
      *static_cast<SQLINTEGER *>(value) = SQL_COLUMN_NUMBER_UNKNOWN;
    }
    return SQL_SUCCESS;
  }
  if (identifier == SQL_DIAG_CONNECTION_NAME || identifier == SQL_DIAG_SERVER_NAME) {
    const OdbcConn *conn = DiagConnOf(kind, object);
    // An environment has no connection, and a connection may have no data source name; both give
    // an empty string and not an error.
    const char *dsn = conn != nullptr && conn->dsn != nullptr ? conn->dsn : "";
    return OutString(dsn, value, bufferLength, stringLength, charMode);
  }
  if (identifier != SQL_DIAG_SQLSTATE && identifier != SQL_DIAG_NATIVE &&
      identifier != SQL_DIAG_MESSAGE_TEXT && identifier != SQL_DIAG_CLASS_ORIGIN &&
      identifier != SQL_DIAG_SUBCLASS_ORIGIN) {
    // An identifier not known here is accepted without writing value or stringLength.
    return SQL_SUCCESS;
  }

  SetCurrentRecord(kind, object, static_cast<int16_t>(record));
  DiagRecord rec;
  // DIAG_NUMBERED leaves the queue and the pending number in place, so an application can fetch
  // state, native code and text of one record in separate calls. rec.message is a heap text of
  // this function from here on and is freed after the switch, which is why the cases set result
  // and do not return.
  const SQLRETURN read = DiagReadRecord(kind, object, DIAG_NUMBERED, record, &rec);
  if (read == SQL_ERROR) return SQL_ERROR;
  SQLRETURN result = SQL_SUCCESS;
  switch (identifier) {
    case SQL_DIAG_SQLSTATE:
      result = OutString(rec.sqlState, value, bufferLength, stringLength, charMode);
      break;
    case SQL_DIAG_NATIVE:
      if (value != nullptr) *static_cast<SQLINTEGER *>(value) = rec.native;
      break;
    case SQL_DIAG_MESSAGE_TEXT:
      result = read == SQL_NO_DATA
                   ? SQL_NO_DATA
                   : OutString(rec.message, value, bufferLength, stringLength, charMode);
      break;
    default:  // class and subclass origin
      // The first two characters of the state decide: "IM001" gives "ODBC 3.0", "22001" gives "ISO
      // 9075". With ODBC 3 the state has already gone through DiagMapState3 at this point.
      result = read == SQL_NO_DATA
                   ? SQL_NO_DATA
                   : OutString(std::strncmp(rec.sqlState, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075",
                               value, bufferLength, stringLength, charMode);
      break;
  }
  heap_Free(rec.message);
  return result;
}

// SQLGetDiagRec on any handle: a record number beyond the messages gives no
// record, a negative buffer length SQL_ERROR.
SQLRETURN GetDiagRec(int32_t kind, void *object, SQLSMALLINT record, SQLPOINTER sqlState,
                     SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                     SQLSMALLINT *textLength, char charMode) {
  if (record < 1) return SQL_ERROR;
  // An empty queue counts as one record here, so record 1 goes on to DiagReadRecord, which looks
  // at the pending number. Record 2 on an empty queue, or record 4 on a queue of three, ends here
  // with state "00000", native 0 and an empty message.
  if (DiagCountListRecords(*DiagQueueOf(kind, object)) < record) {
    if (textLength != nullptr) *textLength = 0;
    CopyState(kNoState, sqlState, charMode);
    if (native != nullptr) *native = 0;
    if (message != nullptr && bufferLength > 0) CopyMessage("", message, bufferLength, charMode);
    return SQL_NO_DATA;
  }
  // Checked after the record number, so a record beyond the last one gives SQL_NO_DATA even with a
  // negative buffer length.
  if (bufferLength < 0) return SQL_ERROR;
  SetCurrentRecord(kind, object, record);
  return DiagGetRecord(kind, object, DIAG_NUMBERED, record, sqlState, native, message,
                       bufferLength, textLength, charMode);
}

}  // namespace

// --- Queues ------------------------------------------------------------------

DiagMessage **DiagQueueOf(int32_t kind, void *object) {
  // Returns the address of the list head inside the handle, so that callers can append to, pop
  // from or reset the handle's own queue. The pointer is valid as long as the handle is.
  switch (kind) {
    case HK_ENV:
      return &static_cast<OdbcEnv *>(object)->messages;
    case HK_DBC:
      return &static_cast<OdbcConn *>(object)->messages;
    case HK_STMT:
      return &static_cast<OdbcStmt *>(object)->messages;
    default:
      return &static_cast<OdbcDesc *>(object)->messages;
  }
}

// The pending number is the second source of a diagnostic besides the queue: an error number
// stored in the handle, whose text is looked up only when it is read. The cell itself is returned
// so that a caller can clear it after reading.
AtomicCell<int32_t> *DiagPendingOf(int32_t kind, void *object) {
  switch (kind) {
    case HK_ENV:
      return &static_cast<OdbcEnv *>(object)->errorNumber;
    case HK_DBC:
      return &static_cast<OdbcConn *>(object)->errorNumber;
    case HK_STMT:
      return &static_cast<OdbcStmt *>(object)->errorNumber;
    default:
      return &static_cast<OdbcDesc *>(object)->errorNumber;
  }
}

// Both sources have to be emptied. If the number stayed behind, DiagReadRecord would report it as
// a record as soon as it found the queue empty.
void DiagClear(int32_t kind, void *object) {
  DiagMessage **queue = DiagQueueOf(kind, object);
  DiagFreeMessages(*queue);
  *queue = nullptr;
  *DiagPendingOf(kind, object) = 0;
}

// Frees nodes and texts but cannot reset the caller's head pointer; DiagClear does that itself. An
// empty list is fine.
void DiagFreeMessages(DiagMessage *head) {
  while (head != nullptr) {
    // Read before the node is freed, since the link is part of the node.
    DiagMessage *next = head->next;
    heap_Free(head->text);
    heap_Free(head);
    head = next;
  }
}

// May return NULL: for an environment, and for a descriptor with neither owner. Callers have to
// check.
OdbcConn *DiagConnOf(int32_t kind, void *object) {
  switch (kind) {
    case HK_DBC:
      return static_cast<OdbcConn *>(object);
    case HK_STMT:
      return static_cast<OdbcStmt *>(object)->conn;
    case HK_DESC: {
      const auto *desc = static_cast<const OdbcDesc *>(object);
      // A connection recorded on the descriptor itself comes first; otherwise the descriptor
      // belongs to a statement and shares that statement's connection.
      if (desc->ownerConnection != nullptr) return desc->ownerConnection;
      return desc->ownerStatement != nullptr ? desc->ownerStatement->conn : nullptr;
    }
    default:
      return nullptr;
  }
}

// Appends a masked copy, so text stays the caller's and messages are read back in the order they
// were posted. Returns false on no memory and leaves the queue as it was. NULL is stored as an
// empty text, so every node queued here has a text that readers can use without a check.
bool DiagPostMessage(DiagMessage **queue, const char *text, int32_t native) {
  auto *node = static_cast<DiagMessage *>(heap_Calloc(1, sizeof(DiagMessage)));
  if (node == nullptr) return false;
  node->text = MaskedMessage(text != nullptr ? text : "");
  if (node->text == nullptr) {
    heap_Free(node);
    return false;
  }
  node->native = native;
  // Walks the links and not the nodes: tail is the address of the pointer to fill, which is the
  // queue head itself when the list is empty. No special case is needed for the first message.
  DiagMessage **tail = queue;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  return true;
}

// Unlinks the oldest message and hands its text to the caller, who frees it with heap_Free. An
// empty queue gives NULL and leaves outNative untouched.
char *DiagPopMessage(DiagMessage **queue, int32_t *outNative) {
  DiagMessage *head = *queue;
  if (head == nullptr) return nullptr;
  *queue = head->next;
  char *text = head->text;
  if (outNative != nullptr) *outNative = head->native;
  heap_Free(head);
  return text;
}

// n counts from 1. With two messages, n = 2 gives the second, and n = 3 runs off the end and gives
// NULL, as does any n below 1. The node stays in the queue and must not be freed.
const DiagMessage *DiagGetNth(const DiagMessage *queue, int32_t n) {
  if (n < 1) return nullptr;
  for (int32_t i = 1; queue != nullptr && i < n; ++i) queue = queue->next;
  return queue;
}

int32_t DiagCountListRecords(const DiagMessage *queue) {
  int32_t count = 0;
  for (; queue != nullptr; queue = queue->next) ++count;
  // One for an empty list leaves room for a pending number, which this function does not see.
  // Whether that record exists is settled in DiagReadRecord.
  return count == 0 ? 1 : count;
}

// The exact count, unlike DiagCountListRecords. A pending number counts only while the queue is
// empty, the same rule by which DiagReadRecord hands it out in numbered mode: three messages and a
// pending number are 3 records, no message and a pending number is 1.
int32_t DiagCountRecords(const DiagMessage *queue, int32_t pending) {
  if (queue == nullptr) return pending != 0 ? 1 : 0;
  int32_t count = 0;
  for (; queue != nullptr; queue = queue->next) ++count;
  return count;
}

// SQLSTATE class 08 is the connection exception class, so one text such as "...[SQLSTATE:08S01]"
// is enough. Only reads the batch, and has to run before DiagPostBatch, which frees it.
bool DiagBatchLostLink(const AgentErrorTexts *batch) {
  for (uint32_t i = 0; i < batch->count; ++i) {
    if (batch->texts[i] == nullptr) continue;
    const AgentText parsed = ParseAgentText(batch->texts[i]);
    if (parsed.state[0] == '0' && parsed.state[1] == '8') return true;
  }
  return false;
}

// Moves an agent's messages into a queue and returns how many were stored. NULL texts and texts
// that found no memory are left out of the count. All of them get the one native code of the
// batch.
int32_t DiagPostBatch(DiagMessage **queue, AgentErrorTexts *batch) {
  int32_t posted = 0;
  for (uint32_t i = 0; i < batch->count; ++i) {
    if (batch->texts[i] != nullptr && DiagPostMessage(queue, batch->texts[i], batch->nativeCode)) {
      ++posted;
    }
  }
  // The batch is released whatever was posted, since the queue holds copies. The caller must not
  // use its texts afterwards.
  StrList_Free(batch);
  return posted;
}

// --- Records -----------------------------------------------------------------

int32_t DiagOdbcVersion(int32_t kind, const void *object) {
  if (kind == HK_ENV) return static_cast<const OdbcEnv *>(object)->odbcVersion;
  // DiagConnOf only reads the handle.
  const OdbcConn *conn = DiagConnOf(kind, const_cast<void *>(object));
  // With no connection to ask, a descriptor counts as ODBC 3, because descriptor handles came with
  // that version. Anything else falls back to ODBC 2, as does a connection without an environment.
  if (conn == nullptr) return kind == HK_DESC ? SQL_OV_ODBC3 : SQL_OV_ODBC2;
  return conn->env != nullptr ? conn->env->odbcVersion : SQL_OV_ODBC2;
}

// The one place where a record is built, for SQLError (DIAG_CONSUME: the oldest, which is removed,
// n unused) and for the ODBC 3 calls (DIAG_NUMBERED: the n-th, which stays). Queued messages come
// before the pending number. On SQL_SUCCESS the caller owns out->message and frees it; SQL_ERROR
// means no memory, and the record is then still there.
SQLRETURN DiagReadRecord(int32_t kind, void *object, int32_t mode, int32_t n, DiagRecord *out) {
  NoRecord(out);
  DiagMessage **queue = DiagQueueOf(kind, object);
  AtomicCell<int32_t> *pending = DiagPendingOf(kind, object);
  const DiagMessage *node = mode == DIAG_CONSUME ? *queue : DiagGetNth(*queue, n);

  if (node != nullptr) {
    // parsed points into node->text, so everything taken from it, the trace included, has to be
    // done before the message is popped below.
    const AgentText parsed = ParseAgentText(node->text);
    out->message = Compose(ERR_ODBC_PREFIX, parsed.body, parsed.bodyLen);
    if (out->message == nullptr) return SQL_ERROR;
    std::memcpy(out->sqlState, parsed.state, sizeof out->sqlState);
    out->native = node->native;
    if (TRC_On()) TRC_Printf("Returning %.*s", static_cast<int>(parsed.bodyLen), parsed.body);
    if (mode == DIAG_CONSUME) {
      // The pending number goes with the message. Otherwise the SQLError call that follows the
      // last message would report it as one more record.
      heap_Free(DiagPopMessage(queue, nullptr));
      *pending = 0;
    }
  } else if (*pending != 0 && (mode == DIAG_CONSUME || *queue == nullptr)) {
    if (!ReadPending(*pending, out)) return SQL_ERROR;
    if (TRC_On()) TRC_Printf("returning %s", out->message);
    if (mode == DIAG_CONSUME) *pending = 0;
  } else {
    if (TRC_On()) TRC_Printf("returning NO_DATA_FOUND");
    return SQL_NO_DATA;
  }
  // Done last and on the copy in out, so queued texts keep the state they came with and the
  // mapping follows the version in force at the time of reading.
  if (DiagOdbcVersion(kind, object) == SQL_OV_ODBC3) DiagMapState3(out->sqlState);
  return SQL_SUCCESS;
}

// Copies one record into the application's buffers; each of them may be NULL. textLength is set to
// 0 first, so it has a defined value on the paths that find no text. In DIAG_CONSUME mode the
// record is gone once it has been read, so a message that was cut cannot be fetched again.
SQLRETURN DiagGetRecord(int32_t kind, void *object, int32_t mode, int32_t n, SQLPOINTER sqlState,
                        SQLINTEGER *native, SQLPOINTER message, int32_t bufferLength,
                        SQLSMALLINT *textLength, char charMode) {
  if (textLength != nullptr) *textLength = 0;
  DiagRecord rec;
  const SQLRETURN read = DiagReadRecord(kind, object, mode, n, &rec);
  if (read == SQL_ERROR) return SQL_ERROR;
  // Written for SQL_NO_DATA too, where NoRecord has left "00000" and native 0.
  CopyState(rec.sqlState, sqlState, charMode);
  if (native != nullptr) *native = rec.native;
  if (read == SQL_NO_DATA) {
    if (message != nullptr && bufferLength > 0) CopyMessage("", message, bufferLength, charMode);
    return SQL_NO_DATA;
  }
  // The full length, in bytes or UTF-16 units by mode, whether or not the text fits the buffer.
  if (textLength != nullptr) *textLength = str_ClampI16(FullLength(rec.message, charMode));
  // No message buffer is a length question, not a cut.
  const bool cut = message != nullptr && CopyMessage(rec.message, message, bufferLength, charMode);
  heap_Free(rec.message);
  if (!cut) return SQL_SUCCESS;
  if (TRC_On()) TRC_Printf("returning SUCCESS_WITH_INFO");
  return SQL_SUCCESS_WITH_INFO;
}

// Entry for SQLGetDiagField on all handles. Record 0 goes to HeaderField and 1 up to the count
// goes to RecordField. Because the count is exact, a handle without diagnostics answers
// SQL_NO_DATA for record 1, while its header can still be read.
SQLRETURN DiagGetField(int32_t kind, void *object, SQLSMALLINT record, SQLSMALLINT identifier,
                       SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                       char charMode) {
  if (object == nullptr || kind < HK_ENV || kind > HK_DESC) return SQL_INVALID_HANDLE;
  if (record < 0) return SQL_ERROR;
  const int32_t count = DiagCountRecords(*DiagQueueOf(kind, object), *DiagPendingOf(kind, object));
  if (record > count) return SQL_NO_DATA;
  if (record == 0) {
    return HeaderField(kind, object, count, identifier, value, bufferLength, stringLength, charMode);
  }
  return RecordField(kind, object, record, identifier, value, bufferLength, stringLength, charMode);
}

// Recognises a failover by the table's own text anywhere inside a message, so a prefix or a marker
// around it does no harm. The first message that matches decides. Both numbers need a message in
// the table, since strstr cannot take NULL.
int32_t DiagFindFailover(const DiagMessage *queue) {
  const char *completed = ERR_TextRow(ERR_FAILOVER_COMPLETED).message;
  const char *aborted = ERR_TextRow(ERR_FAILOVER_ABORTED).message;
  for (; queue != nullptr; queue = queue->next) {
    if (std::strstr(queue->text, completed) != nullptr) return ERR_FAILOVER_COMPLETED;
    if (std::strstr(queue->text, aborted) != nullptr) return ERR_FAILOVER_ABORTED;
  }
  return 0;
}

// --- Failover ----------------------------------------------------------------

SQLRETURN DrvFailoverCheck(OdbcConn *conn, int32_t kind, SQLRETURN result) {
  // Without a registered callback the result of the call passes through unchanged, as it does for
  // an environment or when no object is busy.
  if (conn == nullptr || conn->failoverCallback == nullptr) return result;
  void *object = nullptr;
  if (kind == HK_DBC) {
    object = conn;
  } else if (kind == HK_STMT || kind == HK_DESC) {
    object = conn->busy;  // the object of the call still running
  }
  if (object == nullptr) return result;

  // The pending number is tried first and the queue's texts only after it. Example: pending 0 and
  // a queued text that says the failover completed. The first pass finds no match and sets code
  // from the queue, and the second calls the callback and returns SQL_ERROR.
  int32_t code = *DiagPendingOf(kind, object);
  bool fromText = false;
  for (;;) {
    if (code == ERR_FAILOVER_COMPLETED) {
      conn->failoverCallback(kFailoverEventCompleted, conn->failoverContext, nullptr);
      // A completed failover is a warning when it came as the pending number, but an error when it
      // was found in a message text. An aborted one is an error either way.
      return fromText ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
    }
    if (code == ERR_FAILOVER_ABORTED) {
      conn->failoverCallback(kFailoverEventAborted, conn->failoverContext, nullptr);
      return SQL_ERROR;
    }
    const DiagMessage *queue = *DiagQueueOf(kind, object);
    // The queue is searched at most once, which bounds the loop to two passes.
    if (fromText || queue == nullptr) return result;
    fromText = true;
    code = DiagFindFailover(queue);
    if (code == 0) return result;
  }
}

// --- Handlers ----------------------------------------------------------------

SQLRETURN DoErrorEnv(OdbcEnv *env, SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                     SQLSMALLINT bufferLength, SQLSMALLINT *textLength, char charMode) {
  // The SQLError handlers take the oldest record off the handle with each call, so an application
  // reads them all by calling until SQL_NO_DATA. The 0 stands in the place of the record number,
  // which this mode does not use.
  return DiagGetRecord(HK_ENV, env, DIAG_CONSUME, 0, sqlState, native, message, bufferLength,
                       textLength, charMode);
}

SQLRETURN DoErrorDbc(OdbcConn *conn, SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                     SQLSMALLINT bufferLength, SQLSMALLINT *textLength, char charMode) {
  return DiagGetRecord(HK_DBC, conn, DIAG_CONSUME, 0, sqlState, native, message, bufferLength,
                       textLength, charMode);
}

SQLRETURN DoErrorStmt(OdbcStmt *stmt, SQLPOINTER sqlState, SQLINTEGER *native, SQLPOINTER message,
                      SQLSMALLINT bufferLength, SQLSMALLINT *textLength, char charMode) {
  return DiagGetRecord(HK_STMT, stmt, DIAG_CONSUME, 0, sqlState, native, message, bufferLength,
                       textLength, charMode);
}

SQLRETURN DoGetDiagRecEnv(OdbcEnv *env, SQLSMALLINT record, SQLPOINTER sqlState,
                          SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                          SQLSMALLINT *textLength, char charMode) {
  // The SQLGetDiagRec handlers differ in the handle kind alone. That constant has to match the
  // pointer's type, because everything below casts the void pointer by it.
  return GetDiagRec(HK_ENV, env, record, sqlState, native, message, bufferLength, textLength,
                    charMode);
}

SQLRETURN DoGetDiagRecDbc(OdbcConn *conn, SQLSMALLINT record, SQLPOINTER sqlState,
                          SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                          SQLSMALLINT *textLength, char charMode) {
  return GetDiagRec(HK_DBC, conn, record, sqlState, native, message, bufferLength, textLength,
                    charMode);
}

SQLRETURN DoGetDiagRecStmt(OdbcStmt *stmt, SQLSMALLINT record, SQLPOINTER sqlState,
                           SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                           SQLSMALLINT *textLength, char charMode) {
  return GetDiagRec(HK_STMT, stmt, record, sqlState, native, message, bufferLength, textLength,
                    charMode);
}

SQLRETURN DoGetDiagRecDesc(OdbcDesc *desc, SQLSMALLINT record, SQLPOINTER sqlState,
                           SQLINTEGER *native, SQLPOINTER message, SQLSMALLINT bufferLength,
                           SQLSMALLINT *textLength, char charMode) {
  return GetDiagRec(HK_DESC, desc, record, sqlState, native, message, bufferLength, textLength,
                    charMode);
}

SQLRETURN DoGetDiagFieldEnv(OdbcEnv *env, SQLSMALLINT record, SQLSMALLINT identifier,
                            SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                            char charMode) {
  return DiagGetField(HK_ENV, env, record, identifier, value, bufferLength, stringLength, charMode);
}

SQLRETURN DoGetDiagFieldDbc(OdbcConn *conn, SQLSMALLINT record, SQLSMALLINT identifier,
                            SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                            char charMode) {
  return DiagGetField(HK_DBC, conn, record, identifier, value, bufferLength, stringLength, charMode);
}

SQLRETURN DoGetDiagFieldStmt(OdbcStmt *stmt, SQLSMALLINT record, SQLSMALLINT identifier,
                             SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT *stringLength, char charMode) {
  return DiagGetField(HK_STMT, stmt, record, identifier, value, bufferLength, stringLength,
                      charMode);
}

SQLRETURN DoGetDiagFieldDesc(OdbcDesc *desc, SQLSMALLINT record, SQLSMALLINT identifier,
                             SQLPOINTER value, SQLSMALLINT bufferLength,
                             SQLSMALLINT *stringLength, char charMode) {
  return DiagGetField(HK_DESC, desc, record, identifier, value, bufferLength, stringLength,
                      charMode);
}
