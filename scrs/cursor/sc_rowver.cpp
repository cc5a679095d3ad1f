// Row versions of dynamic cursors (see sc_rowver.h).
//
// Each cursor with the row-version capability opens an auxiliary connection
// of its own (the user's connect request and settings, autocommit on, never
// read-only) and keeps, in the table VADEZA, one record per row it showed:
//
//   HCONN   8 hex digits   this process's discriminator
//   HCURS   8 hex digits   the user's agent statement handle
//   KEYVER  32 hex digits  MD5 of the row's key row
//   ROWVER  32 hex digits  MD5 of the row's values
//
// Agent handles repeat from process to process (they come from fixed
// seeds), so HCONN is not the connection handle but a per-process random
// value: statement handles are unique within a process, and (HCONN, HCURS)
// is then unique among the processes sharing the database. The state keeps
// the real connection handle all the same.
//
// The auxiliary connections of an environment are listed in its row-version
// area (word kAreaWord of the environment's cursor area), guarded by the
// cursor layer's connect-list lock; the area lives while the list holds a
// node. Agent calls are made outside that lock. Each auxiliary statement is
// used only under the call lock of the user's connection.
#include "scrs/cursor/sc_rowver.h"

#include <sqlext.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "platform/plat_proc.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/ks_keycols.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/cursor/scs_install.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr uint32_t kDigestBytes = 16;                   // an MD5 digest
constexpr uint32_t kDigestText = 2 * kDigestBytes;      // its hexadecimal text, without terminator
constexpr uint32_t kParamWidth = 36;                    // element width of a parameter column (tag 19)
constexpr int kAreaWord = 1;                            // the area's word in the environment's cursor area
constexpr size_t kStatementSize = 160;                  // room for the longest statement text

// One auxiliary connection.
struct RvcHelperConn {
  uint32_t conn;        // auxiliary agent connection
  uint32_t stmt;        // its one statement
  int32_t useCount;     // cursors using it (1: each cursor opens its own)
  RvcHelperConn *next;  // next of the environment, in the order opened
};

// The row-version area of an environment.
struct RvcArea {
  void **slot;                  // the environment's word that points here
  AgentHolder holder;           // the lower binding of the first cursor of the list
  uint32_t paramTypesRequired;  // that cursor's parameter-types flag: every statement passes types
  RvcHelperConn *head;          // the auxiliary connections
};

// The test seam's discriminator, with kSeamSet when one is installed.
constexpr uint64_t kSeamSet = uint64_t{1} << 32;
std::atomic<uint64_t> g_seamDiscriminator{0};

uint32_t Discriminator() {
  const uint64_t seam = g_seamDiscriminator.load(std::memory_order_relaxed);
  return (seam & kSeamSet) != 0 ? static_cast<uint32_t>(seam) : plat_ProcessDiscriminator();
}

RvcArea *AreaOf(const RowVersionState *state) { return static_cast<RvcArea *>(state->area); }

const AgentOps *OpsOf(const RowVersionState *state) { return AreaOf(state)->holder.table; }

bool Holds(const RowVersionState *state) {
  return state != nullptr && state->area != nullptr && state->auxStmt != 0 && OpsOf(state) != nullptr;
}

// The statements on VADEZA, with the cursor's identity written in.
enum class VersionSql { kDelete, kSelect, kUpdate, kInsert };

void FormatStatement(const RowVersionState *state, VersionSql which, char (&out)[kStatementSize]) {
  char f[9];
  char s[9];
  std::snprintf(f, sizeof f, "%08" PRIX32, Discriminator());
  std::snprintf(s, sizeof s, "%08" PRIX32, state->hcurs);
  switch (which) {
    case VersionSql::kDelete:
      std::snprintf(out, sizeof out, "DELETE FROM VADEZA WHERE HCONN = '%s' AND HCURS = '%s'", f, s);
      break;
    case VersionSql::kSelect:
      std::snprintf(out, sizeof out, "SELECT ROWVER FROM VADEZA WHERE HCONN = '%s' AND HCURS = '%s' AND KEYVER = ?",
                    f, s);
      break;
    case VersionSql::kUpdate:
      std::snprintf(out, sizeof out,
                    "UPDATE VADEZA SET ROWVER = ? WHERE HCONN = '%s' AND HCURS = '%s' AND KEYVER = ?", f, s);
      break;
    case VersionSql::kInsert:
      std::snprintf(out, sizeof out, "INSERT INTO VADEZA VALUES ( '%s', '%s', ?, ?)", f, s);
      break;
  }
}

int Prepare(const RowVersionState *state, VersionSql which) {
  char text[kStatementSize];
  FormatStatement(state, which, text);
  return OpsOf(state)->DRV_Prepare(state->auxStmt, text);
}

// One parameter row of count hexadecimal digest texts (tag 19, width 36,
// each 32 characters). 0 or ERR_NO_MEMORY.
int MakeParams(const char *const *texts, uint16_t count, RowBuffer **out) {
  RowsHolder params(static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer))));
  if (params.rows == nullptr || RB_Init(params.rows, count) != 0) return ERR_NO_MEMORY;
  params.rows->colCount = count;
  for (uint16_t c = 0; c < count; ++c) {
    params.rows->cols[c].tag = BT_VCHAR2;
    params.rows->cols[c].width = kParamWidth;
  }
  if (RB_AllocRows(params.rows, 1) != 0) return ERR_NO_MEMORY;
  for (uint16_t c = 0; c < count; ++c) {
    ColumnBuffer *col = &params.rows->cols[c];
    const uint16_t length = kDigestText;
    std::memcpy(CB_Cell(col, 0), &length, sizeof length);
    std::memcpy(CB_Cell(col, 0) + sizeof length, texts[c], kDigestText);
    col->ind[0] = kRbIndValue;
  }
  params.rows->rowCount = 1;
  *out = params.Take();
  return ERR_NONE;
}

// Runs the prepared statement of the auxiliary statement with count digest
// texts as its parameters: the row handed over (the agent takes it unless
// the holder keeps rows with the caller), the types when the area asks for
// them, the execute. The first failing step's error.
int ExecuteWith(const RowVersionState *state, const char *const *texts, uint16_t count) {
  const RvcArea *area = AreaOf(state);
  const AgentOps *ops = area->holder.table;
  RowBuffer *params = nullptr;
  if (const int rc = MakeParams(texts, count, &params); rc != ERR_NONE) return rc;
  RowsHolder keep;
  const int given = ops->DRV_SetParamData(state->auxStmt, params);
  if ((area->holder.flags & AGH_CALLER_OWNS_ROWS) != 0 || given != ERR_NONE) keep.Reset(params);
  if (given != ERR_NONE) return given;
  if (area->paramTypesRequired != 0) {
    const AgentParamType type = {SQL_CHAR, SQL_C_CHAR, static_cast<int32_t>(kDigestText), 0, SQL_PARAM_INPUT};
    const AgentParamType types[2] = {type, type};
    if (const int rc = ops->DRV_SetParamTypes(state->auxStmt, count, types); rc != ERR_NONE) return rc;
  }
  return ops->DRV_Execute(state->auxStmt);
}

void HexOf(const uint8_t *digest, char (&text)[kDigestText + 1]) {
  RVC_HexEncode(digest, kDigestBytes, text, sizeof text, nullptr);
}

// Whether the first 32 characters of a fetched ROWVER cell equal the
// digest text (narrow or UTF-16 cell).
bool SameVersion(const RowBuffer *rows, const char *digestText) {
  if (rows->colCount < 1 || rows->rowCount < 1 || rows->cols[0].ind[0] == kRbIndNull) return false;
  const ColumnBuffer *col = &rows->cols[0];
  const char *narrow = nullptr;
  const uint16_t *wide = nullptr;
  int32_t length = 0;
  if (scs_p_GetCellText(CB_Cell(col, 0), col->tag, col->width, &narrow, &wide, &length) != ERR_NONE) return false;
  if (length < static_cast<int32_t>(kDigestText)) return false;
  for (uint32_t i = 0; i < kDigestText; ++i) {
    const uint16_t unit = narrow != nullptr ? static_cast<uint8_t>(narrow[i]) : wide[i];
    if (unit != static_cast<uint8_t>(digestText[i])) return false;
  }
  return true;
}

// The node of the auxiliary statement, or NULL. Caller holds the
// connect-list lock.
RvcHelperConn *FindNode(const RvcArea *area, uint32_t auxStmt) {
  for (RvcHelperConn *node = area->head; node != nullptr; node = node->next) {
    if (node->stmt == auxStmt) return node;
  }
  return nullptr;
}

// The copy of a connection's settings an auxiliary connection is opened
// with: the texts duplicated (the connect takes them over), autocommit left
// on. Nothing ever commits the auxiliary connection: each of its statements
// commits by itself, and one failing statement cannot poison a transaction
// that every later statement would share. 0 or ERR_NO_MEMORY (nothing kept).
int CopySettings(const ConnectOptions *from, ConnectOptions *out) {
  *out = *from;
  out->InitialSQL = nullptr;
  out->SqlDbmsName = nullptr;
  out->NoAutoCommit = 0;
  if (from->InitialSQL != nullptr && (out->InitialSQL = heap_Strdup(from->InitialSQL)) == nullptr)
    return ERR_NO_MEMORY;
  if (from->SqlDbmsName != nullptr && (out->SqlDbmsName = heap_Strdup(from->SqlDbmsName)) == nullptr) {
    heap_Free(out->InitialSQL);
    out->InitialSQL = nullptr;
    return ERR_NO_MEMORY;
  }
  return ERR_NONE;
}

// Opens the auxiliary connection and its statement: DRV_Connect with the
// request and a copy of the user connection's settings, then
// DRV_AllocStmt. The connection is opened for writing even when the user's
// is read-only: its one purpose is writing VADEZA, which a read-only
// connection refuses (PostgreSQL runs its transactions read-only). On
// failure nothing stays open; the records of a failed DRV_AllocStmt go to
// the user's statement.
int OpenHelper(const AgentOps *ops, uint32_t env, const AgentConnectRequest *request,
               const ConnectOptions *settings, uint32_t userStmt, uint32_t *outConn, uint32_t *outStmt) {
  ConnectOptions copy;
  if (const int rc = CopySettings(settings, &copy); rc != ERR_NONE) return rc;
  AgentConnectRequest auxRequest = *request;
  auxRequest.readOnly = 0;
  auxRequest.settings = &copy;
  uint32_t conn = 0;
  const int connected = ops->DRV_Connect(env, &auxRequest, &conn);
  heap_Free(copy.InitialSQL);  // what the connect did not take over
  heap_Free(copy.SqlDbmsName);
  if (connected != ERR_NONE) return connected;
  uint32_t stmt = 0;
  if (const int rc = ops->DRV_AllocStmt(conn, &stmt); rc != ERR_NONE) {
    JDBC_ErrorListAppendAll(JDBC_StmtErrorList(userStmt), JDBC_ConnErrorList(conn));
    (void)ops->DRV_Disconnect(conn);
    return rc;
  }
  *outConn = conn;
  *outStmt = stmt;
  return ERR_NONE;
}

}  // namespace

void RVC_SetTestDiscriminator(const uint32_t *value) {
  g_seamDiscriminator.store(value != nullptr ? kSeamSet | *value : 0, std::memory_order_relaxed);
}

int RVC_Init(RowVersionState *state, AgentHolder *holder, uint32_t agentConn, uint32_t agentStmt,
             uint32_t paramTypesRequired) {
  if (state == nullptr || holder == nullptr || holder->table == nullptr) return ERR_GENERAL;
  // One auxiliary connection per cursor, for the cursor's life: a second
  // call (a later prepare, a change of cursor type) keeps it.
  if (state->auxStmt != 0) return ERR_NONE;

  AgentConnCursorFields fields{};
  if (!JDBC_ConnCursorFields(agentConn, &fields) || fields.options == nullptr) return ERR_GENERAL;
  const uint32_t env = *fields.envHandle;
  void **words = JDBC_EnvCursorArea(env);
  if (words == nullptr) return ERR_GENERAL;

  // Only the look-up runs under the lock. The entry stays valid outside it:
  // only this connection's own disconnect frees it, and the caller's call
  // lock keeps that out.
  scs_ConnectListLock();
  const ScsConnEntry *entry = scs_FindConnEntry(env, agentConn);
  const AgentConnectRequest *request = entry != nullptr ? entry->request : nullptr;
  scs_ConnectListUnlock();
  if (request == nullptr) return ERR_GENERAL;

  auto *node = static_cast<RvcHelperConn *>(heap_Calloc(1, sizeof(RvcHelperConn)));
  auto *freshArea = static_cast<RvcArea *>(heap_Calloc(1, sizeof(RvcArea)));
  if (node == nullptr || freshArea == nullptr) {
    heap_Free(node);
    heap_Free(freshArea);
    return ERR_NO_MEMORY;
  }
  const AgentOps *ops = holder->table;
  if (const int rc = OpenHelper(ops, env, request, fields.options, agentStmt, &node->conn, &node->stmt);
      rc != ERR_NONE) {
    heap_Free(node);
    heap_Free(freshArea);
    return rc;
  }
  node->useCount = 1;

  scs_ConnectListLock();
  auto *area = static_cast<RvcArea *>(words[kAreaWord]);
  if (area == nullptr) {
    area = freshArea;
    freshArea = nullptr;
    area->slot = &words[kAreaWord];
    words[kAreaWord] = area;
  }
  if (area->head == nullptr) {
    area->holder = *holder;
    area->paramTypesRequired = paramTypesRequired;
  }
  RvcHelperConn **link = &area->head;
  while (*link != nullptr) link = &(*link)->next;
  *link = node;
  scs_ConnectListUnlock();
  heap_Free(freshArea);

  state->area = area;
  state->hconn = agentConn;
  state->hcurs = agentStmt;
  state->auxStmt = node->stmt;
  return ERR_NONE;
}

int RVC_DeleteCursorRows(RowVersionState *state) {
  if (!Holds(state)) return ERR_NONE;  // no auxiliary connection: nothing was recorded
  int rc = Prepare(state, VersionSql::kDelete);
  if (rc == ERR_NONE) rc = OpsOf(state)->DRV_Execute(state->auxStmt);
  if (rc == ERR_NONE) return ERR_NONE;
  // The database's records first, then the hint that the table is missing.
  scs_p_SetKeepErrors(state->hcurs, 1);
  RVC_MoveErrors(state);
  JDBC_ErrorListPost(JDBC_StmtErrorList(state->hcurs), ERR_NO_VERSION_TABLE);
  scs_p_SetKeepErrors(state->hcurs, 0);
  return rc;
}

namespace {

// RVC_CheckRows without the error move.
int CheckRows(RowVersionState *state, const RowBuffer *keys, const RowBuffer *rows, int16_t *statuses, int32_t n) {
  auto *keyDigests = static_cast<uint8_t *>(heap_Calloc(static_cast<size_t>(n), kDigestBytes));
  HeapPtr<uint8_t[]> keyHold(keyDigests);
  auto *rowDigests = static_cast<uint8_t *>(heap_Calloc(static_cast<size_t>(n), kDigestBytes));
  HeapPtr<uint8_t[]> rowHold(rowDigests);
  if (keyDigests == nullptr || rowDigests == nullptr) return ERR_NO_MEMORY;

  const AgentOps *ops = OpsOf(state);
  if (const int rc = Prepare(state, VersionSql::kSelect); rc != ERR_NONE) return rc;
  bool changed = false;
  bool fresh = false;
  for (int32_t k = 0; k < n; ++k) {
    uint8_t *keyDigest = keyDigests + static_cast<size_t>(k) * kDigestBytes;
    uint8_t *rowDigest = rowDigests + static_cast<size_t>(k) * kDigestBytes;
    if (const int rc = RVC_RowDigest(keys, k, keyDigest); rc != ERR_NONE) return rc;
    if (const int rc = RVC_RowDigest(rows, k, rowDigest); rc != ERR_NONE) return rc;
    char keyText[kDigestText + 1];
    char rowText[kDigestText + 1];
    HexOf(keyDigest, keyText);
    HexOf(rowDigest, rowText);
    const char *params[1] = {keyText};
    if (const int rc = ExecuteWith(state, params, 1); rc != ERR_NONE) return rc;
    RowBuffer found{};
    int32_t got = 0;
    const int fetched = scs_p_FetchRows(ops, state->auxStmt, 2, &found, &got);
    const bool same = got == 1 && SameVersion(&found, rowText);
    RB_Destroy(&found);
    if (fetched != ERR_NONE) return fetched;
    if (got >= 2) return ERR_GENERAL;  // two records for one key
    if (got == 0) {
      statuses[k] = 4;
      fresh = true;
    } else if (!same) {
      statuses[k] = 2;
      changed = true;
    } else {
      statuses[k] = 0;
    }
  }
  if (changed) {
    if (const int rc = RVC_UpdateVersions(state, keyDigests, rowDigests, statuses, n); rc != ERR_NONE) return rc;
  }
  if (!fresh) return ERR_NONE;
  if (const int rc = Prepare(state, VersionSql::kInsert); rc != ERR_NONE) return rc;
  for (int32_t k = 0; k < n; ++k) {
    if (statuses[k] != 4) continue;
    statuses[k] = 5;
    char keyText[kDigestText + 1];
    char rowText[kDigestText + 1];
    HexOf(keyDigests + static_cast<size_t>(k) * kDigestBytes, keyText);
    HexOf(rowDigests + static_cast<size_t>(k) * kDigestBytes, rowText);
    const char *params[2] = {keyText, rowText};
    if (const int rc = ExecuteWith(state, params, 2); rc != ERR_NONE) return rc;  // later new rows stay 4
    statuses[k] = 0;
  }
  return ERR_NONE;
}

}  // namespace

int RVC_CheckRows(RowVersionState *state, Keyset *keyset, RowBuffer *rows, int16_t *statuses) {
  if (rows == nullptr || statuses == nullptr) return ERR_GENERAL;
  const int32_t n = rows->rowCount;
  if (n == 0) return ERR_NONE;
  if (!Holds(state)) {
    // No auxiliary connection: no versions to compare, every row as fetched.
    for (int32_t k = 0; k < n; ++k) statuses[k] = 0;
    return ERR_NONE;
  }
  if (keyset == nullptr || keyset->keyRows == nullptr || keyset->keyRows->rowCount < n) return ERR_GENERAL;
  const int rc = CheckRows(state, keyset->keyRows, rows, statuses, n);
  if (rc != ERR_NONE) RVC_MoveErrors(state);
  return rc;
}

int RVC_UpdateVersions(RowVersionState *state, const uint8_t *keyDigests, const uint8_t *rowDigests,
                       int16_t *statuses, int32_t count) {
  if (!Holds(state) || keyDigests == nullptr || rowDigests == nullptr || statuses == nullptr) return ERR_GENERAL;
  const AgentOps *ops = OpsOf(state);
  int rc = Prepare(state, VersionSql::kUpdate);
  if (rc != ERR_NONE) return rc;
  for (int32_t k = 0; k < count; ++k) {
    if (statuses[k] != 2) continue;
    char rowText[kDigestText + 1];
    char keyText[kDigestText + 1];
    HexOf(rowDigests + static_cast<size_t>(k) * kDigestBytes, rowText);
    HexOf(keyDigests + static_cast<size_t>(k) * kDigestBytes, keyText);
    const char *params[2] = {rowText, keyText};
    rc = ExecuteWith(state, params, 2);
    int32_t changedRows = 0;
    if (rc == ERR_NONE) {
      uint16_t length = 0;
      rc = ops->DRV_GetInfo(state->auxStmt, AGENT_STMT_ROW_COUNT, &changedRows, sizeof changedRows, &length);
    }
    if (rc != ERR_NONE || changedRows < 1) statuses[k] = 5;
  }
  return rc;
}

int RVC_RowDigest(const RowBuffer *rows, int32_t row, uint8_t digest[16]) {
  if (rows == nullptr || digest == nullptr || row < 0 || row >= rows->rowCount) return ERR_GENERAL;
  uint64_t total = 0;
  for (uint16_t c = 0; c < rows->colCount; ++c) {
    if (!BT_IsPointer(rows->cols[c].tag)) total += rows->cols[c].width;
  }
  auto *packed = static_cast<uint8_t *>(heap_Calloc(total != 0 ? total : 1, 1));
  if (packed == nullptr) return ERR_NO_MEMORY;
  HeapPtr<uint8_t[]> hold(packed);
  // The values one after the other without lengths; NULL adds nothing, so
  // it digests like an empty text.
  uint64_t used = 0;
  for (uint16_t c = 0; c < rows->colCount; ++c) {
    if (BT_IsPointer(rows->cols[c].tag)) continue;
    uint32_t length = static_cast<uint32_t>(total - used);
    if (length == 0) break;
    if (RB_GetCell(rows, row, c, packed + used, &length) != ERR_NONE) length = 0;
    used += length;
  }
  ks_Md5(packed, total, digest);
  return ERR_NONE;
}

void RVC_HexEncode(const uint8_t *bytes, uint32_t count, char *text, uint32_t size, uint32_t *outLength) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t encoded = 0;
  if (text != nullptr && size > 0) {
    encoded = count < (size - 1) / 2 ? count : (size - 1) / 2;
    if (bytes == nullptr) encoded = 0;
    for (uint32_t i = 0; i < encoded; ++i) {
      text[2 * i] = kDigits[bytes[i] >> 4];
      text[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    text[2 * encoded] = '\0';
  }
  if (outLength != nullptr) *outLength = 2 * encoded;
}

void RVC_MoveErrors(RowVersionState *state) {
  if (state == nullptr || state->area == nullptr || state->auxStmt == 0) return;
  scs_ConnectListLock();
  const RvcHelperConn *node = FindNode(AreaOf(state), state->auxStmt);
  const uint32_t auxConn = node != nullptr ? node->conn : 0;
  scs_ConnectListUnlock();
  if (auxConn == 0) return;
  AgentErrorList *to = JDBC_StmtErrorList(state->hcurs);
  AgentErrorList *fromStmt = JDBC_StmtErrorList(state->auxStmt);
  AgentErrorList *fromConn = JDBC_ConnErrorList(auxConn);
  if (to == nullptr || fromStmt == nullptr || fromConn == nullptr) return;
  JDBC_ErrorListAppendAll(to, fromStmt);
  JDBC_ErrorListAppendAll(to, fromConn);
}

void RVC_Release(RowVersionState *state) {
  if (state == nullptr || state->area == nullptr) return;
  RvcArea *area = AreaOf(state);
  RvcHelperConn *gone = nullptr;
  RvcArea *emptied = nullptr;
  AgentHolder holder{};
  scs_ConnectListLock();
  holder = area->holder;
  for (RvcHelperConn **link = &area->head; *link != nullptr; link = &(*link)->next) {
    if ((*link)->stmt != state->auxStmt) continue;
    if (--(*link)->useCount == 0) {
      gone = *link;
      *link = gone->next;
    }
    break;
  }
  if (area->head == nullptr) {
    *area->slot = nullptr;
    emptied = area;
  }
  scs_ConnectListUnlock();
  heap_Free(emptied);
  state->area = nullptr;
  state->auxStmt = 0;
  if (gone == nullptr) return;
  if (holder.table != nullptr) {
    (void)holder.table->DRV_FreeStmt(gone->stmt);
    (void)holder.table->DRV_Disconnect(gone->conn);
  }
  heap_Free(gone);
}
