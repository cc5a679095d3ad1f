// Seek queries of mixed and dynamic cursors: the statement that fetches the
// keys beyond the current key window, in the statement's order.
//
// The window refill rewrites the key analysis into the user's SELECT with the
// key columns (and the ORDER BY columns that name no key) as its select list,
// and a WHERE predicate that keeps the rows strictly (or inclusively) beyond a
// boundary row of the window in the order of the ORDER BY items followed by
// the key columns the ORDER BY does not name. NULLs are placed by the data
// source's null collation. The boundary values travel as parameters, one
// column per marker in text order.
//
// Ordering positions, numbered from 1: positions 1..n are the ORDER BY items
// in order (n = the ORDER BY list's length, 0 without one); the positions
// after n are the key columns whose ordering mark is 0, in key order. Only
// positions 1..orderingCount (CursorState) take part.
//
// Inputs read from the CursorState: the key columns and table count of its
// Keyset (with their ordering marks), its ORDER BY list (an item's matched
// flag and keyColumn say which key it names), the ordering count, the
// boundary rows (the window's key rows, the key columns first, then one
// column per ORDER BY item naming no key, in item order; a seek starts from
// the first or the last of them), the null collation, the no-catalogs flag
// and the parameter-types-required flag.
//
// Results are internal error numbers (util/errnums.h). Used under the
// statement's call lock.
#pragma once

#include <cstdint>

struct CursorState;  // scrs/cursor/cursor_state.h
struct DynArray;     // util/dynarr.h
struct RowBuffer;    // util/rowbuf.h
struct SqlAnalysis;  // scrs/sql/sql_analysis.h

// Seek modes of the window refill: which boundary row, and whether the
// comparison includes it.
enum : int32_t {
  KS_SEEK_BEYOND = 0,           // NEXT: after the last row; PRIOR: before the first; strict
  KS_SEEK_FROM_START = 1,       // NEXT: after the first row; PRIOR: before the last; strict
  KS_SEEK_BEYOND_INCL = 2,      // as 0, inclusive
  KS_SEEK_FROM_START_INCL = 3,  // as 1, inclusive
};

// Where NULLs fall in the scan order (ks_NullPosition).
enum : int32_t {
  KS_NULLS_AFTER = 1,   // after the values
  KS_NULLS_BEFORE = 2,  // before the values
};

// Builds the seek query of an orientation (1 NEXT, 2 FIRST, 3 LAST, 4 PRIOR)
// into analysis->outText: the statement with the key columns, then the first
// (up to the ordering count) ORDER BY items naming no key, as select list.
// FIRST and LAST stop there (*outParams null). NEXT and PRIOR analyse the new
// text again (parse only) and add the seek predicate (ks_SeekWhereBuild);
// *outParams receives its one-row parameter buffer (caller frees: RB_Destroy,
// heap_Free). 0; ERR_GENERAL (no key columns, no splice marker, an
// orientation other than 1 to 4); ERR_NO_MEMORY; the analyser's error, after
// three level-7 log lines.
[[nodiscard]] int ks_DynamicSelectBuild(CursorState *state, SqlAnalysis *analysis, uint16_t orientation,
                                        int32_t seekMode, RowBuffer **outParams);
// Splices the seek predicate into analysis's WHERE clause: " WHERE ( p1 OR
// p2 ... )" without a WHERE clause of its own, "WHERE ( ... ) AND (its
// condition)" with one, and builds its parameters. Positions without a
// predicate are left out with their " OR ". 0; ERR_GENERAL (orientation not
// NEXT or PRIOR, ordering count 0, no marker, a position without a boundary
// column); ERR_NO_MEMORY; analyser and row-buffer errors. Nothing is handed
// out on failure.
[[nodiscard]] int ks_SeekWhereBuild(CursorState *state, SqlAnalysis *analysis, uint16_t orientation,
                                    int32_t seekMode, RowBuffer **outParams);
// The predicate of ordering position j (1-based) in *outText (heap string,
// caller frees), or null when the position has none: its last column is an
// ORDER BY item naming no key whose boundary value is NULL while NULLs come
// after the values in the scan order. map is ks_OrderColumnMap's answer.
// 0; ERR_GENERAL (j out of range, missing boundary rows, no SQL name);
// ERR_NO_MEMORY.
[[nodiscard]] int ks_SeekPredicate(const CursorState *state, const uint16_t *map, uint16_t j,
                                   uint16_t orientation, int32_t seekMode, char **outText);
// The parameter row of the seek predicate: one row, one column per marker in
// text order, copied from the boundary row of the orientation and seek mode.
// With the parameter-types-required flag, one generated parameter type per
// marker is appended to the state (scs_p_ParamDescsAdd). 0; ERR_GENERAL;
// ERR_NO_MEMORY; row-buffer errors. Nothing is handed out on failure.
[[nodiscard]] int ks_SeekParamsBuild(CursorState *state, uint16_t orientation, int32_t seekMode,
                                     RowBuffer **outParams);
// For each ordering position 1..orderingCount, the column of the boundary
// rows that holds its value (*outMap: orderingCount entries, heap_Free; null
// for a count of 0). An ORDER BY item naming a key column maps to that key
// column; the items naming no key take the columns after the key columns in
// item order; the key columns with ordering mark 0 take the positions after
// the items in key order. 0; ERR_NO_MEMORY; ERR_GENERAL when a position up to
// the count stays without a column (nothing handed out).
[[nodiscard]] int ks_OrderColumnMap(const DynArray *keyColumns, const DynArray *orderBy, uint16_t orderingCount,
                                    uint16_t **outMap);
// Boundary row of a seek: 0 the first of the boundary rows, 1 the last.
int ks_BoundaryRow(uint16_t orientation, int32_t seekMode);
// Comparison of a position's last column: ">" ascending, "<" descending,
// swapped by PRIOR; ">=" and "<=" in the inclusive seek modes 2 and 3.
const char *ks_SeekOperator(uint16_t orientation, int32_t seekMode, int32_t descending);
// KS_NULLS_AFTER or KS_NULLS_BEFORE: NULLs come after the values for
// SQL_NC_HIGH (0) ascending, SQL_NC_LOW (1) descending and SQL_NC_END (any
// value other than 0, 1, 2); before for SQL_NC_HIGH descending, SQL_NC_LOW
// ascending and SQL_NC_START (2). PRIOR scans backwards and turns it round.
int ks_NullPosition(uint16_t orientation, int32_t descending, int16_t nullCollation);
// 1 when NULLs come after the values in the scan order, else 0.
int ks_SeekIncludesNull(uint16_t orientation, int32_t descending, int16_t nullCollation);
