// Row versions of dynamic cursors: with the row-version capability, each
// dynamic cursor records a digest of every row it showed in the table VADEZA
// through an auxiliary connection of its own, so that later fetches can tell
// which rows others changed.
//
// Results are internal error numbers (util/errnums.h). Used under the
// statement's call lock.
#pragma once

#include <cstdint>

struct AgentHolder;      // drv_jdbc/agent_ops.h
struct Keyset;           // scrs/cursor/keyset.h
struct RowBuffer;        // util/rowbuf.h
struct RowVersionState;  // scrs/cursor/cursor_state.h

// Opens this cursor's auxiliary connection and statement (made with the
// connect request and the settings of the user's connection agentConn,
// autocommit on, never read-only) and fills state with the cursor's
// identity (agentConn, agentStmt). A state that holds an auxiliary
// statement already keeps it: 0, nothing opened. ERR_GENERAL when agentConn is not booked in the
// connect list; ERR_NO_MEMORY; the agent's error (nothing opened or recorded then).
[[nodiscard]] int RVC_Init(RowVersionState *state, AgentHolder *holder, uint32_t agentConn, uint32_t agentStmt,
                           uint32_t paramTypesRequired);
// Deletes the cursor's records from VADEZA; 0 when the state holds no
// auxiliary connection. On failure the auxiliary records, then ERR_NO_VERSION_TABLE,
// go to the user's statement.
[[nodiscard]] int RVC_DeleteCursorRows(RowVersionState *state);
// After a dynamic fetch: compares each fetched row's digest with its record
// (status 2 and a new version when it changed, 4 and a new record when it
// had none, else 0) into statuses (one per row of rows). 0 or the first
// failing step's error (the auxiliary statement's records moved to the
// user's statement).
[[nodiscard]] int RVC_CheckRows(RowVersionState *state, Keyset *keyset, RowBuffer *rows, int16_t *statuses);
// Stores the row digest of every row whose status is 2 under its key digest
// (count rows of 16-byte digests); a row that cannot be stored gets 5. The
// result of the last agent call.
[[nodiscard]] int RVC_UpdateVersions(RowVersionState *state, const uint8_t *keyDigests, const uint8_t *rowDigests,
                                     int16_t *statuses, int32_t count);
// MD5 digest of row of rows over every column but the counted long ones:
// the values packed without lengths into a zeroed buffer as wide as those
// columns, so NULL digests like ''. 0, ERR_NO_MEMORY, or ERR_GENERAL for a
// row the buffer does not hold.
[[nodiscard]] int RVC_RowDigest(const RowBuffer *rows, int32_t row, uint8_t digest[16]);
// Upper-case hexadecimal text of bytes, as many as fit in size with the
// terminator; *outLength (optional) gets 2 x bytes encoded.
void RVC_HexEncode(const uint8_t *bytes, uint32_t count, char *text, uint32_t size, uint32_t *outLength);
// Moves the auxiliary statement's and connection's records to the user's
// statement.
void RVC_MoveErrors(RowVersionState *state);
// Drops this cursor's use of its auxiliary connection; the last user frees
// the statement and disconnects. The state then holds none.
void RVC_Release(RowVersionState *state);

// Test seam: while installed, the records' HCONN is written from *value
// instead of the process discriminator (plat_ProcessDiscriminator). NULL
// uninstalls. Never exported.
void RVC_SetTestDiscriminator(const uint32_t *value);
