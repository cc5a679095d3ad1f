// ORDER BY analysis of scrollable cursors: the ORDER BY items of the main
// analysis as OrderByDesc records (positions turned into the columns they
// name, names folded and matched to the FROM list), the ordering count that
// the seek queries of dynamic and mixed cursors use, and the ordering marks
// of the key columns that the ORDER BY already names.
//
// Ordering marks: the orderMark of a key column (TblColDesc in the Keyset's
// key-column list) is the 1-based index of the first ORDER BY item that names
// it, 0 when none does. The marks are cleared once before the items are
// walked and never cleared inside the walk: a key column named twice keeps
// the first item, and a later item never takes an earlier item's mark away.
//
// A key column matches an item when the column names are equal and, when the
// item names a table, the table names, and, when it also names an owner, the
// owners (bytes, after folding).
//
// Results are internal error numbers (util/errnums.h). Used under the
// statement's call lock.
#pragma once

struct CursorState;  // scrs/cursor/cursor_state.h

// A new ORDER BY list filled from the main analysis (SCR_OrderByGet); the
// analysis flags are added to the state's copy; positions are resolved
// (scs_p_OrderByResolvePositions) when the ORDER BY uses them; then the names
// are folded and matched to the tables. 0; ERR_NO_MEMORY; the errors of the
// steps.
[[nodiscard]] int scs_p_OrderByColsGet(CursorState *state);
// Every item with a position p takes the names, type, size and digits of
// select column p (select list expanded by scs_p_SelectColsGet) and, as its
// text, that column's SQL name qualified by the table list's count.
// ERR_SYNTAX when p is beyond the select list, ERR_ORDER_BY_EXPRESSION when
// select column p is an expression; errors of scs_p_SelectColsGet.
[[nodiscard]] int scs_p_OrderByResolvePositions(CursorState *state);
// Folds each item's column name (quotes put back unless scs_p_IsPseudoColumn
// says otherwise); an item naming a table takes the alias, name and owner of
// the table whose alias it names, else its table and owner names are folded
// with quotes put back.
void scs_p_OrderByMatchTables(CursorState *state);
// Dynamic and mixed cursors: ERR_GROUP_BY_RESULT, ERR_UNION_RESULT; without
// ORDER BY the ordering count is the number of key columns k. Otherwise the
// items are walked in order: an item naming a key column is matched (its
// matched flag, keyColumn, and the key's type, size and digits), sets that
// key's mark when it has none, and the walk ends once every key column is
// matched; an item naming no key takes its type from the table-column list
// when it has none (ERR_GENERAL when not found or when there is no list).
// The ordering count is then the index (1-based) of the item that completed
// the key, or else the items walked plus the key columns no item names.
[[nodiscard]] int scs_p_BuildOrderingColumns(CursorState *state);
// Recomputes the ordering marks over every item; nothing without a Keyset
// key-column list.
void scs_p_MarkKeyOrderBy(CursorState *state);
