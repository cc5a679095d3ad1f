// Positioned operations of the cursor layer: SQLSetPos's UPDATE, DELETE and
// ADD on keyset-driven, dynamic and static cursors, carried out by UPDATE,
// DELETE and INSERT statements the layer writes itself and runs on auxiliary
// statement 1, finding each row by its key values (and, under values
// concurrency, by the values it had when fetched).
//
// row is the 1-based row of the current rowset, or -2 for every row of it.
// values holds one row per target row (one for a single row, rowset-size
// rows for -2) and one column per changed column; columns lists their
// ascending 1-based result column numbers. The operations own values and
// columns from entry and free them on every return. The statuses array
// (count entries, 0-5) is allocated here and handed to the caller
// (heap_Free) whenever it was made. Results are internal error numbers
// (util/errnums.h). Used under the statement's call lock.
#pragma once

#include <cstdint>

struct ColDesc;      // util/coldesc.h
struct CursorState;  // scrs/cursor/cursor_state.h
struct RowBuffer;    // util/rowbuf.h

// SQL_POSITION 0; SQL_REFRESH ERR_NOT_CAPABLE; UPDATE, DELETE and ADD by
// their functions; ERR_BAD_ARGUMENT for missing outs, values or columns.
[[nodiscard]] int scs_p_SetPosOperation(CursorState *state, int32_t row, uint16_t operation,
                                        uint16_t **outStatuses, int32_t *outCount, RowBuffer *values,
                                        uint16_t *columns);
[[nodiscard]] int scs_p_SetPosDelete(CursorState *state, int32_t row, uint16_t **outStatuses, int32_t *outCount);
[[nodiscard]] int scs_p_SetPosUpdate(CursorState *state, int32_t row, uint16_t **outStatuses, int32_t *outCount,
                                     RowBuffer *values, uint16_t *columns);
[[nodiscard]] int scs_p_SetPosInsert(CursorState *state, int32_t row, uint16_t **outStatuses, int32_t *outCount,
                                     RowBuffer *values, uint16_t *columns);
// The description of result column n (1-based), described once per analysis
// through the lower DRV_DescribeCols and kept in the state. *out points into
// the state. 0; ERR_BAD_ARGUMENT without out; ERR_BAD_COLUMN_NUMBER for 0 or
// beyond the column count; the agent's error.
[[nodiscard]] int scs_p_ResultColDescGet(CursorState *state, int32_t n, ColDesc **out);
