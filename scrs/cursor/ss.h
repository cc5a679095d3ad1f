// The static result set: a static cursor's copy of its result. The whole
// result of the agent statement is read once into a dataset cache (kept in
// memory, or spilled to temporary files with a window of rows in memory) and
// every later fetch, forward or absolute, is served from that copy.
//
// A spilled result keeps a window of rows in memory that follows the reads:
// a window ahead of a forward scan, behind a backward one, and only the
// rows asked for after a jump, each found through the cache's row index.
//
// One per CursorState, created and destroyed with it. Row numbers are
// 0-based. Results are internal error numbers (util/errnums.h). Used under
// the statement's connection call lock; no lock of its own.
#pragma once

#include <cstdint>

#include "scrs/dsc/dsc.h"

struct AgentHolder;
struct RowBuffer;

// StaticResultSet::nextRow once a forward fetch came back short.
inline constexpr int32_t SS_END_REACHED = -2;
// SS_GetRows start meaning "continue from the next row".
inline constexpr int32_t SS_CONTINUE = -1;

struct StaticResultSet {
  RowBuffer *rows;      // owned: every row while the cache is in memory, else the current window
  int32_t windowStart;  // row number of rows' row 0; -1 after a fill that spilled (no window yet)
  int32_t nextRow;      // where a forward fetch continues; SS_END_REACHED at the end
  DatasetCache cache;
};

// A new, empty set in *out. ERR_GENERAL without out, ERR_NO_MEMORY when
// memory runs out (nothing is left allocated).
[[nodiscard]] int SS_Create(StaticResultSet **out);
// Empties the rows, closes the cache (removing its files) and sets the next
// row and the window start to 0. A null set is ignored.
void SS_Reset(StaticResultSet *set);
// SS_Reset, then frees the set and clears *set. Null is ignored.
void SS_Destroy(StaticResultSet **set);
// Reads the whole result of the executed agent statement through the holder
// (starting from a reset); *outCount (when given) receives the rows read.
// 0, or the cache's error (logged).
[[nodiscard]] int SS_GetRsltSet(StaticResultSet *set, AgentHolder *holder, uint32_t agentStmt,
                                int32_t *outCount);
// Copies up to count rows from row start (SS_CONTINUE: from the next row) into
// *out, a buffer of the result's columns; a new one is allocated when *out is
// null (the caller then owns it: RB_Destroy and heap_Free). Pointed values are
// duplicated. At the end of the result, or for a count of 0, *out is an empty
// buffer without columns and nothing changes. A forward fetch advances the
// next row by count, or ends it (SS_END_REACHED) when fewer rows came; an
// absolute request makes start the next row. ERR_GENERAL without set or out,
// or for a negative count; the window's error as it comes; a failed copy
// leaves *out empty (freed and cleared when this call allocated it).
[[nodiscard]] int SS_GetRows(StaticResultSet *set, int32_t start, int32_t count, RowBuffer **out);
