// SQL analysis: a statement parsed by the cursor layer's grammar, with its
// kind, the clause flags of a SELECT, and the operations that read the parse
// tree (tables, select items, ORDER BY items) or mark it for the query
// builders (the splice marker where their fragment goes).
//
// Ownership: an SqlAnalysis owns its three texts and its tree; SCR_Free
// releases them. Records appended to a caller's DynArray own their strings
// (TblDesc: free with scr_FreeTableRec); TblColDesc and OrderByDesc are plain
// data.
//
// Results are internal error numbers (util/errnums.h): 0, ERR_GENERAL when an
// expected part of the tree is missing or a name does not fit its field,
// ERR_NO_MEMORY (also when the scanner had no memory for its buffers),
// ERR_SYNTAX when the parser rejects the statement (or the statement is too
// large to regenerate: message "memory exhausted"); a parse that fails on
// another fatal scanner error answers ERR_GENERAL with the scanner's message.
//
// Marks change the tree for good: a caller that needs the unmarked statement
// analyses the text again. Every operation that changes the tree regenerates
// it (scrs/sql/sql_regen.cpp) before it answers 0.
//
// Threads: no lock and no process-wide state: the parse and the
// regeneration keep their state in the call, everything else works on the
// caller's analysis, which belongs to one statement. Analyses of different
// statements run at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scrs/sql/tblcoldesc.h"

struct DynArray;   // util/dynarr.h
struct ParseNode;  // scrs/sql/parse_tree.h

// Clause flags of an analysed SELECT (SqlAnalysis::flags).
enum AnalysisFlags : uint16_t {
  AF_WHERE = 0x2,             // the statement has a WHERE clause (set by SCR_MarkWhere)
  AF_ORDER_BY = 0x4,          // it has an ORDER BY
  AF_GROUP_BY = 0x8,          // it has a GROUP BY
  AF_UNION = 0x10,            // it has a UNION
  AF_JOIN = 0x20,             // its FROM list holds two or more table references
  AF_ORDER_BY_POSITION = 0x40,  // an ORDER BY item is a select-list position (set by SCR_OrderByGet)
  AF_SET_FUNCTION = 0x80,     // it contains AVG, MIN, MAX, SUM or COUNT
  AF_OUTER_JOIN = 0x100,      // it contains an outer join
  AF_NOT_SELECT = 0x200,      // alone: the cursor core's copy of a statement that is not a SELECT
};

// The clause of the statement's own query that a parameter marker lies in
// (SCR_MarkerClausesGet). The numbers follow the clauses' order in the text;
// a marker inside a subquery, a derived table or a CASE counts for the
// clause that holds it.
enum ScrClause : uint8_t {
  SCR_CLAUSE_OPTIONS = 0,      // the select options before the select list (TOP)
  SCR_CLAUSE_SELECT_LIST = 1,  // the select list
  SCR_CLAUSE_FROM = 2,         // the FROM list
  SCR_CLAUSE_WHERE = 3,        // the WHERE clause
  SCR_CLAUSE_GROUP_BY = 4,     // the GROUP BY
  SCR_CLAUSE_HAVING = 5,       // the HAVING clause
  SCR_CLAUSE_UNION = 6,        // the queries joined by UNION
  SCR_CLAUSE_ORDER_BY = 7,     // the ORDER BY
};

// The splice marker: where a marked tree takes the caller's fragment.
inline constexpr char SCR_SPLICE_MARKER[] = "\x01\x01\x01";

struct SqlAnalysis {
  char *text;       // owned: the statement from its first non-white-space character
  char *outText;    // owned: after a parse, the scanned text up to an error then "^", or null;
                    // later the query builders' rewritten statement
  char *message;    // owned: the parser's or scanner's message, or null
  ParseNode *root;  // owned: the parse tree
  int32_t kind;     // the root's NodeKind (STMT_SELECT, ...); 0 after a rejected parse; -1 when empty
  uint16_t flags;   // AnalysisFlags of a SELECT
};

// A table of the FROM list. Each string is owned and never null once the
// record is appended (empty when the statement does not name it). Quoted
// names keep their quotes.
struct TblDesc {
  char *qualifier;  // catalog or database (only with keepQualifier)
  char *owner;      // owner (schema)
  char *name;       // table name
  char *alias;      // correlation name
};

// Bytes of OrderByDesc::text: at most 2035 bytes of text and the NUL.
inline constexpr uint32_t OBD_TEXT_SIZE = 2036;

// An ORDER BY item.
struct OrderByDesc {
  char text[OBD_TEXT_SIZE];      // the item's column reference as written; for a position, set by the cursor core
  char column[TCD_NAME_SIZE];    // the five names, in TblColDesc's order
  char table[TCD_NAME_SIZE];
  char alias[TCD_NAME_SIZE];
  char owner[TCD_NAME_SIZE];
  char catalog[TCD_NAME_SIZE];
  int32_t descending;            // 1 when sorted descending
  uint8_t position;              // 1-based select-list position of a number item (low 8 bits); 0 for a column
  int32_t matched;               // set by the cursor core: the item is one of the key columns
  uint16_t keyColumn;            // set with matched: 1-based index of that key column, 0 none
  int16_t sqlType;               // set by the cursor core; 0 = not known
  int32_t columnSize;
  int16_t decimalDigits;
};

// The one parse path of analysis and parameter probes: skips the leading
// ASCII white space (space, tab, CR, LF, VT, FF), copies the rest, parses it
// and regenerates the tree. The fields are set
// whatever the result and are the caller's. 0 (kind = the root's kind);
// ERR_NO_MEMORY (no copy, or no memory for the scanner's buffers: message
// flex's text); ERR_GENERAL after any other fatal scanner error (message
// flex's text); ERR_SYNTAX when the parser rejects the text, or
// the tree is too large to regenerate (tree freed, message "memory
// exhausted"); kind 0 in every failure.
struct ScrParsed {
  char *text;       // the statement from its first non-white-space character
  char *outText;    // the scanned text up to an error, then "^"; or null
  char *message;    // the parser's or scanner's message, or null
  ParseNode *root;  // the regenerated tree; null after an error
  int32_t kind;     // the root's kind; 0 after an error
};
[[nodiscard]] int scr_ParseStatement(const char *text, ScrParsed *out);

// Empties an analysis: pointers null, kind -1, flags 0. Null is ignored.
void SCR_Init(SqlAnalysis *a);
// Frees the three texts and the tree, then as SCR_Init. Null is ignored.
void SCR_Free(SqlAnalysis *a);
// Frees the four strings of a TblDesc (the DynArray destructor of table lists).
void scr_FreeTableRec(void *record);

// Parses text (leading ASCII white space skipped) into a, replacing what a
// held. parseOnly != 0: parse and regenerate only. Otherwise, for a SELECT,
// computes the clause flags. 0; a failure of scr_ParseStatement (kind 0,
// tree freed; outText and message as the parser or scanner left them); or
// the first error of the flag steps.
[[nodiscard]] int SCR_AnalyseSQL(SqlAnalysis *a, const char *text, int32_t parseOnly, int32_t keepQualifier);
// Appends one TblDesc per table reference of the statement's own FROM list
// (those inside joins, derived tables and join-condition subqueries included).
// No FROM list: 0 and nothing appended.
[[nodiscard]] int SCR_TablesGet(SqlAnalysis *a, DynArray *out, int32_t keepQualifier);
// Appends one TblColDesc per item of the statement's own select list.
[[nodiscard]] int SCR_SelectItemsGet(SqlAnalysis *a, DynArray *out);
// Appends one OrderByDesc per ORDER BY item; sets AF_ORDER_BY_POSITION when
// an item is a position.
[[nodiscard]] int SCR_OrderByGet(SqlAnalysis *a, DynArray *out);
// Replaces every ORDER BY position by the text of the first record with that
// position, then regenerates. A number without a record: ERR_GENERAL, the
// numbers replaced so far stay replaced and nothing is regenerated.
[[nodiscard]] int SCR_OrderByPositionsToNames(SqlAnalysis *a, DynArray *items);
// Turns every ORDER BY item around (ASC <-> DESC) and regenerates.
[[nodiscard]] int SCR_ReverseOrderBy(SqlAnalysis *a);
// Where a reversed ORDER BY item places its NULLs.
enum : uint8_t {
  SCR_NULLS_AS_IS = 0,  // as the data source sorts the new direction
  SCR_NULLS_FIRST = 1,  // NULLS FIRST
  SCR_NULLS_LAST = 2,   // NULLS LAST
};
// SCR_ReverseOrderBy, and item i (of the first n) also writes the NULL
// placement nulls[i]: for a data source that sorts NULLs at the same end in
// both directions, a reversed scan must say where they go.
[[nodiscard]] int SCR_ReverseOrderByNulls(SqlAnalysis *a, const uint8_t *nulls, uint32_t n);
// Replaces the select list by the splice marker and regenerates.
[[nodiscard]] int SCR_MarkSelectList(SqlAnalysis *a);
// Where the statement's own select list lies in the tree's regenerated text
// (the root's text): its first byte and its length, as the last
// regeneration wrote them. Leaves the tree as it is. 0; ERR_GENERAL when
// the statement is not a SELECT with a select list, or the list was not
// written into the root's text (a conditional template wrote it apart).
[[nodiscard]] int SCR_SelectListRange(const SqlAnalysis *a, size_t *start, size_t *length);
// Puts the splice marker first in the WHERE clause ("WHERE " marker
// " AND (" condition ")"), setting AF_WHERE; without a WHERE clause the
// marker stands alone in its place and AF_WHERE is cleared. Regenerates.
[[nodiscard]] int SCR_MarkWhere(SqlAnalysis *a);
// Replaces the whole WHERE clause by the splice marker (the statement's own
// condition is dropped) and clears AF_WHERE; regenerates. For a lookup whose
// own predicate decides the condition already (SCR_WhereOnlyNames).
[[nodiscard]] int SCR_MarkWhereReplaced(SqlAnalysis *a);
// Whether the statement's WHERE clause names no column other than the
// count names (column names, plain or quoted as the catalog gives them for
// SQL, compared as the data source folds an
// unquoted name: an unquoted reference matches a name written in one case
// without regard to case, a quoted one matches exactly) and holds nothing
// but comparisons, IN lists of values, BETWEEN and NULL tests of those
// columns and of literals, joined by AND, OR and NOT: no parameter, function,
// subquery, qualified name or expression whose value could change between
// two evaluations for the same column values. *outOnly 1 when so, else 0
// (also without a WHERE clause). 0; ERR_GENERAL for a statement that is not
// a SELECT.
[[nodiscard]] int SCR_WhereOnlyNames(SqlAnalysis *a, const char *const *names, uint32_t count, int32_t *outOnly);
// As SCR_MarkWhere, but the statement's own condition becomes a filter the
// planner cannot use to find rows: "WHERE " marker " AND (CASE WHEN ("
// condition ") THEN 1 END = 1)", true exactly when the condition is. A key
// lookup by one array parameter puts its key predicate at the marker, so
// that the back end reads the rows by the keys and only checks the
// condition on them (a long condition, an IN list of thousands of values,
// would otherwise be planned as the way to the rows).
[[nodiscard]] int SCR_MarkWhereAsFilter(SqlAnalysis *a);
// Appends one ScrClause (a uint8_t) per parameter marker of the SELECT,
// in the order of the markers in its text: which clause of the statement's
// own query holds it. Reads the tree as it is; a caller that wants the
// clauses of the statement as written asks before marking it. 0;
// ERR_GENERAL for a statement that is not a SELECT, or a tree whose clauses
// do not hold every marker; ERR_NO_MEMORY (entries appended so far stay).
[[nodiscard]] int SCR_MarkerClausesGet(SqlAnalysis *a, DynArray *out);
// Appends the splice marker right after the ORDER BY items, or puts it where
// the ORDER BY would stand when there is none. Regenerates.
[[nodiscard]] int SCR_MarkOrderBy(SqlAnalysis *a);
