// Row versions of dynamic cursors (see sc_rowver.h).
//
// Placeholders: the operations answer 0 and touch nothing, so a dynamic
// cursor runs without row versions. They are reached only with the
// row-version capability (agent information AGENT_ROW_VERSIONS, on when the
// connection's dynamic-cursor sensitivity is HIGH); the VADEZA operations
// replace them.
#include "scrs/sc_rowver.h"

#include "util/errnums.h"
#include "util/rowbuf.h"

int RVC_Init(RowVersionState * /*state*/, AgentHolder * /*holder*/, uint32_t /*agentConn*/, uint32_t /*agentStmt*/,
             uint32_t /*paramTypesRequired*/) {
  return ERR_NONE;
}

int RVC_DeleteCursorRows(RowVersionState * /*state*/) { return ERR_NONE; }

// Without row versions a dynamic fetch reports every row as fetched.
int RVC_CheckRows(RowVersionState * /*state*/, Keyset * /*keyset*/, RowBuffer *rows, int16_t *statuses) {
  if (rows != nullptr && statuses != nullptr)
    for (int32_t i = 0; i < rows->rowCount; ++i) statuses[i] = 0;
  return ERR_NONE;
}
int RVC_UpdateVersions(RowVersionState *, const uint8_t *, const uint8_t *, int16_t *, int32_t) { return ERR_NONE; }
int RVC_RowDigest(const RowBuffer *, int32_t, uint8_t digest[16]) {
  for (int i = 0; i < 16; ++i) digest[i] = 0;
  return ERR_NONE;
}
void RVC_HexEncode(const uint8_t *, uint32_t, char *text, uint32_t size, uint32_t *outLength) {
  if (text != nullptr && size > 0) text[0] = '\0';
  if (outLength != nullptr) *outLength = 0;
}
void RVC_MoveErrors(RowVersionState *) {}
void RVC_Release(RowVersionState *) {}
