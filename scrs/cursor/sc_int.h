// Internals shared by the cursor layer's files.
#pragma once

#include <cstddef>
#include <cstring>

#include "scrs/cursor/cursor_state.h"
#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/rowbuf.h"

struct AgentOps;             // drv_jdbc/agent_ops.h
struct AgentStmtCursorView;  // drv_jdbc/agent_ops.h

// The hooks the ODBC layer installed, or NULL.
const ScsOdbcHooks *scs_p_OdbcHooks();

// The view of an agent statement through the layer's lookups (the agent's,
// or a test's: SCS_SetAgentLookups); false when stmt names no live
// statement (*view is then empty).
bool scs_p_FindStmt(uint32_t stmt, AgentStmtCursorView *view);
// The table a state reaches the layer below through: its holder's, else
// (no state or holder) the lower binding's.
const AgentOps *scs_p_LowerOps(const CursorState *state);
// Whether the agent may hold results after the statement's first: true
// for anything but one SELECT the analyser accepted (a procedure call, or a
// text it rejected such as a batch of statements). A static cursor that
// cached its rows leaves such a statement's result open for SQLMoreResults.
bool scs_p_MayHaveMoreResults(const CursorState *state);

// --- Table, column and select-list descriptors (sc_desc.cpp) -----------------
// Catalog calls run on auxiliary statement 1 through the state's lower
// holder; names read from the catalog are stored SQL-ready (in the quote
// character when the data source has one). Name arguments are TblColDesc
// fields of TCD_NAME_SIZE bytes. Case numbers are SQL_IDENTIFIER_CASE's: 1
// upper, 2 lower, 3 sensitive, 4 mixed.

// Resolves each table in the catalog (DRV_DDTables) and replaces its
// qualifier, owner and name by the catalog's, stored quoted. Only rows whose
// names equal the arguments count. 0; 10 (42S02 posted on the statement's
// error list) when none matches; 97 when two match again after a retry with
// the user name as owner; the agent's error.
int scs_p_GetTblDescs(CursorState *state, TblDesc *tables, uint32_t count);
// Appends a record per column of each table (DRV_DDColumns), leaving out
// long columns (-1, -4, -10) when skipLong is set; only rows of the table
// itself count. 0; 15 for a table without columns; the agent's error.
int scs_p_GetTblColDescs(CursorState *state, const TblDesc *tables, uint32_t count, int32_t skipLong,
                         DynArray *out);
// Reads the whole result of a catalog call on agent statement stmt into rows
// (empty on entry), 10 rows a fetch until a fetch brings fewer. 0, or the
// agent's or the row buffer's error.
int scs_p_FetchAll(const AgentOps *ops, uint32_t stmt, RowBuffer *rows);
// Reads up to n rows of agent statement stmt's open result and appends them
// to rows (which may hold rows of the same shape already). The agent may
// deliver fewer rows per DRV_Fetch than asked (one per call when a long
// binary or narrow long text column is fetched), so the call repeats, each
// further call into an empty buffer that is then appended, until n rows
// arrived or a call delivers none. *outGot (optional) receives the rows
// added. 0, or the agent's or the row buffer's error (rows keeps what
// arrived before it).
[[nodiscard]] int scs_p_FetchRows(const AgentOps *ops, uint32_t stmt, int32_t n, RowBuffer *rows,
                                  int32_t *outGot);
// The text of a row buffer cell of a text tag: narrow text in *outNarrow or
// UTF-16 text in *outWide, its length (bytes or units, at most 508) in
// *outLength. 0, or ERR_GENERAL for a tag that holds no text.
int scs_p_GetCellText(const uint8_t *cell, uint32_t bufferType, uint32_t width, const char **outNarrow,
                      const uint16_t **outWide, int32_t *outLength);
// Appends the select list's columns to out, "*" and "t.*" expanded through
// the catalog; the select items go to *outItems when asked for (the
// caller's: arr_Free). 0; 15 (after the other items were looked at) when a
// "t.*" names no table or alias; 16; the steps' errors.
int scs_p_SelectColsGet(CursorState *state, DynArray *out, DynArray **outItems);
// Gives every plain column of the select-column list the names of the
// table column it names (folded and compared under the case rules). 0.
int scs_p_SelectCol_ColDescComplete(CursorState *state);
// Folds a name in place: quotes dropped (quoted case) or not (identifier
// case), upper- or lower-cased, and put back in quotes when requote is set
// and either it was quoted or quoting keeps the case the rules made.
void scs_p_FoldIdentifier(char *name, char quote, uint32_t quotedCase, uint32_t identCase, uint32_t wide,
                          int32_t requote);
// 1 when two non-empty names are equal once their quotes are dropped and
// their case rule (4 mixed compares as upper) applied, else 0.
int scs_p_IdentEqual(const char *a, const char *b, char quote, uint32_t quotedCase, uint32_t identCase,
                     uint32_t wide);
// 0 for Oracle's ROWID and ROWNUM pseudo-columns (kept unquoted), else 1.
int scs_p_IsPseudoColumn(const char *column, const char *dbmsName);
// The column's name as generated SQL writes it: qualified by alias, owner
// and table, or table when the statement has more than one table. A new heap
// string (heap_Free); NULL on no memory.
char *scs_p_ColumnSqlName(uint32_t tableCount, const TblColDesc *column);
// The input parameter type of a column: its SQL type, size and digits, and
// the C type that carries the SQL type's values. Returns out.
AgentParamType *scs_p_ColDescToParamType(const TblColDesc *column, AgentParamType *out);
// Grows the generated parameter types by one per record; then, with a
// clause mask, the user's types of the markers the generated statement
// keeps (scs_p_MarkerPlace), those of clauses before its own markers in
// front of all generated types and the others behind them. 0; 16 with the
// old array kept.
int scs_p_ParamDescsAdd(CursorState *state, const TblColDesc *records, uint32_t n, uint32_t userClauses);
// Rewrites the select list of a forward-only statement: wildcards expanded,
// the key columns it lacks appended (key-column attribute set), column
// aliases kept. The new text becomes the main analysis's outText and
// *outRewritten 1; nothing to do: 0 and 0. ERR_GENERAL, ERR_NO_MEMORY, analyser errors.
int scs_p_SelListAddKeysnXpandWC(CursorState *state, DynArray *items, int32_t *outRewritten);
// 1 when all four names equal (bytes) those of a key column of the keyset.
int scs_p_IsKeyColumn(const CursorState *state, const TblColDesc *column);
// 1 for an expression item.
int scs_p_IsExpression(const TblColDesc *column);

// --- Generated SQL text --------------------------------------------------------

// A text grown on the heap for generated SQL. A growth that fails is
// remembered: later appends do nothing and Take gives null, so building a
// statement never ends the process. The text goes with the builder unless
// it was taken.
struct TextBuilder {
  char *text = nullptr;  // NUL-terminated once anything was appended
  size_t length = 0;     // bytes of text
  size_t capacity = 0;   // bytes allocated
  bool failed = false;   // a growth failed, or an owned part was null

  TextBuilder() = default;
  TextBuilder(const TextBuilder &) = delete;
  TextBuilder &operator=(const TextBuilder &) = delete;
  ~TextBuilder() { Release(); }

  void Append(const char *part) { AppendN(part, std::strlen(part)); }
  void AppendN(const char *part, size_t n) {
    if (failed) return;
    if (length + n + 1 > capacity) {
      size_t wanted = capacity == 0 ? 256 : capacity * 2;
      while (wanted < length + n + 1) wanted *= 2;
      auto *grown = static_cast<char *>(heap_Realloc(text, wanted));
      if (grown == nullptr) {
        failed = true;
        return;
      }
      text = grown;
      capacity = wanted;
    }
    std::memcpy(text + length, part, n);
    length += n;
    text[length] = '\0';
  }
  // Appends a heap string and frees it; NULL marks the failure.
  void AppendOwned(char *part) {
    if (part == nullptr) {
      failed = true;
      return;
    }
    Append(part);
    heap_Free(part);
  }
  // Hands the text out (the caller's: heap_Free), "" when nothing was
  // appended; null after a failure. The builder is empty afterwards.
  char *Take() {
    AppendN("", 0);
    char *out = failed ? nullptr : text;
    if (out != nullptr) text = nullptr;
    Release();
    return out;
  }
  // Frees the text; the builder is empty (a failure stays remembered).
  void Release() {
    heap_Free(text);
    text = nullptr;
    length = capacity = 0;
  }
};

// A heap RowBuffer record, freed with its columns at scope end unless taken.
struct RowsHolder {
  RowBuffer *rows = nullptr;
  RowsHolder() = default;
  explicit RowsHolder(RowBuffer *r) : rows(r) {}
  RowsHolder(const RowsHolder &) = delete;
  RowsHolder &operator=(const RowsHolder &) = delete;
  ~RowsHolder() { Free(&rows); }
  RowBuffer *Take() {
    RowBuffer *r = rows;
    rows = nullptr;
    return r;
  }
  // Frees what is held and holds r instead.
  void Reset(RowBuffer *r) {
    Free(&rows);
    rows = r;
  }
  static void Free(RowBuffer **rb) {
    if (*rb == nullptr) return;
    RB_Destroy(*rb);
    heap_Free(*rb);
    *rb = nullptr;
  }
};

// The query builders' splice (scrs/cursor/ks.cpp): the analysis's output text
// becomes its regenerated root text with the built fragment in place of the
// first splice marker (scs_p_SpliceText). ERR_GENERAL without a tree or a
// marker; ERR_NO_MEMORY (also for a fragment whose building failed).
[[nodiscard]] int scs_p_SpliceIntoOutput(SqlAnalysis *analysis, TextBuilder *fragment);

// True when the cursor's key lookups bind their keys as one array parameter
// ("k = ANY(?)"): the agent takes key arrays (AGENT_KEY_ARRAYS), the key is
// a single column, its SQL type has an array element type
// (agent_KeyArrayType), and no marker of the statement lies before its
// WHERE clause (the array is the first parameter). Otherwise a lookup is a
// list of OR-ed equalities.
[[nodiscard]] bool scs_p_KeyArrayLookup(const CursorState *state);
// Whether the statement's condition (on analysis, a tree of the cursor's
// statement) names the cursor's key columns alone, of a single table, in
// the way SCR_WhereOnlyNames allows: such a condition has the same answer
// for a key whenever it is asked, so a lookup of keys the cursor read under
// it needs no copy of it. Key names of mixed case count only where the data
// source keeps names without regard to case (SQL_IDENTIFIER_CASE 4).
[[nodiscard]] bool scs_p_ConditionOnKeysOnly(const CursorState *state, SqlAnalysis *analysis);
// The key predicate of a lookup of n key rows on the analysis: the array
// form when scs_p_KeyArrayLookup, else KS_KeyWhereBuild's OR list; the
// statement's own condition stays as a filter unless it names the key
// columns alone (scs_p_ConditionOnKeysOnly).
[[nodiscard]] int scs_p_KeyWhereBuild(const CursorState *state, SqlAnalysis *analysis, int32_t n);
// Prepares a key lookup of perBlock keys built by scs_p_KeyWhereBuild (or a
// statement derived from one) on stmt; an array lookup then tells the agent
// that the first perBlock parameter columns are the array's elements
// (AGENT_STMT_KEY_ARRAY). 0 or the agent's error.
[[nodiscard]] int scs_p_PrepareKeyLookup(CursorState *state, uint32_t stmt, const char *text, int32_t perBlock);

// Which of the application's markers a generated statement keeps: a mask
// of ScrClause bits. Every generated statement keeps the statement's FROM,
// WHERE (unless a key lookup drops a condition that holds no marker),
// GROUP BY, HAVING and ORDER BY; the key, seek and values queries replace
// the select list. A generated statement's own markers (key or seek
// values) come first in its WHERE clause: after the markers of the clauses
// before it, before those of the WHERE clause and the clauses after it.
inline constexpr uint32_t SCS_CLAUSES_ALL = 0xFFu;
inline constexpr uint32_t SCS_CLAUSES_NO_SELECT_LIST = SCS_CLAUSES_ALL & ~(1u << SCR_CLAUSE_SELECT_LIST);
// The clauses the values query of values concurrency keeps: all with
// compare mode 2 (the select list is compared), else all but the select list.
uint32_t scs_p_ValuesQueryClauses(const CursorState *state);
// Where the application's marker (0-based, of count markers in its
// parameter rows) goes in a generated statement keeping the clauses of
// kept. Without the statement's clause record, or with one of another
// count, every marker goes behind the generated ones.
enum : int32_t {
  SCS_MARKER_DROPPED = 0,  // its clause is not in the generated text
  SCS_MARKER_BEFORE = 1,   // in front of the generated statement's own markers
  SCS_MARKER_BEHIND = 2,   // behind them
};
int32_t scs_p_MarkerPlace(const CursorState *state, uint32_t marker, uint32_t count, uint32_t kept);
// Whether generated statements keeping the clauses of a and of b send the
// same user parameters in the same places.
bool scs_p_SameMarkers(const CursorState *state, uint32_t a, uint32_t b);
// The parameter row of a generated statement keeping the clauses of kept:
// the columns of the kept parameter rows (CSF_PARAM_COPY) whose markers it
// keeps, in text order, with the columns of generated (its own markers'
// values; taken over, may be null) at their place (scs_p_MarkerPlace).
// *out: the caller's, null when the statement has no marker. 0 or the
// row-buffer error.
[[nodiscard]] int scs_p_StatementParams(const CursorState *state, uint32_t kept, RowBuffer *generated,
                                        RowBuffer **out);
// The parameter row of one block of keys: key rows index .. of keys (count
// groups, n of them distinct, KS_RowsToParams), as scs_p_StatementParams
// places them among the kept user parameters of the clauses of kept. *out
// is the caller's. 0 or the row-buffer error.
[[nodiscard]] int scs_p_KeyBlockParams(const CursorState *state, const RowBuffer *keys, int32_t index, int32_t count,
                                       int32_t n, uint32_t kept, RowBuffer **out);

// Hands a parameter row to the agent statement stmt through the state's
// lower holder. The agent takes the row over unless the holder keeps row
// buffers with the caller (AGH_CALLER_OWNS_ROWS) or the call fails: then
// keep holds it until the statement has run. The agent's answer.
[[nodiscard]] int scs_p_GiveParams(const CursorState *state, uint32_t stmt, RowBuffer *params, RowsHolder *keep);

// Parses a copy of text into analysis for rewriting (mode 1), replacing what
// it held. A failure is logged at LOG_DEBUG under source as three lines: the
// text, the parser's message and the text it scanned. 0, ERR_NO_MEMORY or
// the analyser's error.
[[nodiscard]] int scs_p_AnalyseForRewrite(const CursorState *state, SqlAnalysis *analysis, const char *text,
                                          const char *source);
// The fragment the analysis' output text holds in place of the one splice
// marker of its tree's text (the output text being that text with the
// marker replaced), as a new heap text in *outFragment. ERR_GENERAL when the
// tree's text holds no marker or more than one, or the output text is not
// that text with the marker replaced; ERR_NO_MEMORY.
[[nodiscard]] int scs_p_SplicedFragment(const SqlAnalysis *analysis, char **outFragment);
// The text an analysis prepares: its rewritten output, else its statement.
const char *scs_p_PreparedText(const SqlAnalysis *analysis);
// Frees the state's generated parameter types.
void scs_p_DropGeneratedTypes(CursorState *state);
// A new rowset size (SQL_ROWSET_SIZE): the statements built for blocks of
// rowset-size keys are built again at the next fetch.
void scs_p_SetRowsetSize(CursorState *state, int32_t size);

// --- Rowset statements of keyset-driven, mixed and dynamic cursors ------------
// (sc_fetch_keyset.cpp). Log lines go to source "scrs/cursor/sc_fetch_keyset.cpp".

// The 0-based first row of the rowset an absolute request names in a result
// of count rows (row > 0: row - 1; row < 0: counted from the end; 0: the last
// full rowset, at least 0), into *row. Before the start the position moves
// there and the answer is ERR_BEFORE_START; at or past count, after the end
// and ERR_BEYOND_END; else 0.
[[nodiscard]] int scs_p_ResolveAbsoluteRow(CursorState *state, int32_t *row, int32_t count);
// The generated parameter types of a block statement keeping the clauses
// of kept: perBlock copies of the key columns' types among the user's
// (scs_p_ParamDescsAdd), replacing what the state held and passed to stmt
// with DRV_SetParamTypes. 0 or the error.
[[nodiscard]] int scs_p_PassBlockTypes(CursorState *state, uint32_t stmt, int32_t perBlock, uint32_t kept);
// Builds the rowset statement into the main analysis and prepares it on the
// state's own agent statement: with fromText the kept statement text is
// analysed again and the key columns added to its ORDER BY
// (CSF_KEYS_IN_ORDER_BY); then a copy of the output text is analysed again
// and the key predicate for perBlock key rows put in front of its own
// condition. Under lock concurrency without the lock-by-update flag
// " FOR UPDATE" is appended (scs_p_CutForUpdate takes it off again).
// CSF_ROWSET_QUERY is set and CSF_ROWSET_SIZE_CHANGED cleared once the
// prepare succeeded; after a failure CSF_ROWSET_SIZE_CHANGED is set so the
// next fetch builds it again. 0, the analyser's or the agent's error.
[[nodiscard]] int scs_p_BuildRowsetQuery(CursorState *state, int32_t perBlock, bool fromText);
// The rowset statement for blocks of perBlock keys, built and prepared by
// scs_p_BuildRowsetQuery when it is not prepared or the rowset size changed
// since (CSF_ROWSET_QUERY, CSF_ROWSET_SIZE_CHANGED); else nothing is done.
// 0 or the build's error.
[[nodiscard]] int scs_p_EnsureRowsetQuery(CursorState *state, int32_t perBlock);
// Takes the " FOR UPDATE" that scs_p_BuildRowsetQuery appended off the
// main analysis's output text: only those 11 bytes at its end, so a
// literal in the user's text is never cut.
void scs_p_CutForUpdate(CursorState *state);
// Runs the prepared rowset statement once per block of key rows and reads
// its rows into rowset->rows (appended after the first block): block i
// binds perBlock keys from key row first + perBlock * i of keys (the
// keyset's key rows, or a bookmark operation's copy of some of them;
// lastRows in the last block, the last key repeated to fill it), with a
// copy of the kept parameter row behind them (CSF_PARAM_COPY); the
// generated parameter types go with the first block. Only blocks whose
// first key row is held run. Each block reads until its rows arrived or
// the agent delivers none. *outLastParams (when asked) receives a copy of
// the last parameter row handed over (the caller's). 0, or the first
// error (the rowset keeps the rows read before it).
[[nodiscard]] int scs_p_FetchRowsetBlocks(CursorState *state, const RowBuffer *keys, RowsetStatusTable *rowset,
                                          int32_t first, int32_t blocks, int32_t perBlock, int32_t lastRows,
                                          RowBuffer **outLastParams);

// --- Generated UPDATE and DELETE by keys (sc_setpos.cpp) ---------------------
// Positioned operations and bulk operations by bookmark change rows the same
// way: one statement "DELETE FROM [owner.]t WHERE k1 = ? AND k2 = ?" or
// "UPDATE [owner.]t SET "c1" = ?, ... WHERE ..." run per row on auxiliary
// statement 1 with that row's SET values, keys and (values concurrency)
// compared values, whose NULLs complete the text with " IS NULL". What the
// texts look like and when they are prepared again is sc_setpos.cpp's.

enum class ScsChangeKind { kDelete, kUpdate };

// One UPDATE or DELETE over rows the caller names. Begin builds and (unless
// values concurrency completes the text per row) prepares the statement and
// starts collecting the rows' errors on auxiliary statement 1; the
// destructor hands them to the cursor's statement (its own list emptied
// first) and frees what the run made. values and columns stay the caller's.
struct ScsKeyedChange {
  CursorState *state;
  ScsChangeKind kind;
  const RowBuffer *values;            // UPDATE: the application's values, one column per SET column
  const uint16_t *columns;            // UPDATE: their 1-based result column numbers, ascending
  DynArray *setColumns = nullptr;     // UPDATE: records of the SET columns
  const DynArray *compared = nullptr; // values concurrency: the compared columns
  char *baseText = nullptr;           // the statement without the compared values
  bool valuesPending = false;         // values concurrency: prepare before the next row
  bool collecting = false;            // the rows' errors are being collected
  uint32_t stmt = 0;                  // the statement it runs on: auxiliary 1, or the kept UPDATE one
  RowBuffer *readBackInto = nullptr;  // UPDATE, set before Begin: the compared values rows a returned
                                      // row goes to (the cursor's own values rows), or none
  char *returning = nullptr;          // " RETURNING ..." when the UPDATE returns the compared values
  bool rowRead = false;               // the last Row put the row's new compared values in readBackInto

  ScsKeyedChange(CursorState *s, ScsChangeKind k, const RowBuffer *v, const uint16_t *c)
      : state(s), kind(k), values(v), columns(c) {}
  ScsKeyedChange(const ScsKeyedChange &) = delete;
  ScsKeyedChange &operator=(const ScsKeyedChange &) = delete;
  ~ScsKeyedChange();

  // 0; ERR_BAD_ARGUMENT for a read-only cursor (nothing runs);
  // ERR_BAD_COLUMN_NUMBER and the describe's error for the SET list;
  // ERR_GENERAL when the UPDATE statement cannot be allocated;
  // ERR_NO_MEMORY; the prepare's error.
  [[nodiscard]] int Begin();
  // Changes one row: the keys of row keyIndex of keys, under values
  // concurrency the compared values of row comparedIndex of comparedRows,
  // for an UPDATE the SET values of row valuesIndex of the values. 0 with
  // the rows the database changed in *outChanged, or the first failing
  // step's error; *outPrepareFailed is set when that step was the prepare
  // of a text completed for the row's NULLs. When the UPDATE returns the
  // compared values (returning), the rows changed are the rows returned and
  // the row goes to row comparedIndex of readBackInto (rowRead).
  [[nodiscard]] int Row(const RowBuffer *keys, int32_t keyIndex, const RowBuffer *comparedRows,
                        int32_t comparedIndex, int32_t valuesIndex, int32_t *outChanged, bool *outPrepareFailed);
};

// After the cursor's own UPDATE under values concurrency: the compared
// values of the rows updated (key row keyIndexes[i], values row
// valuesIndexes[i]) are read again by their keys (scs_p_RenewComparedValues),
// so that the cursor's next change of them compares what it wrote. A read
// that fails is logged and its records dropped: the update stands, and the
// next change of those rows meets a conflict instead.
void scs_p_RenewAfterUpdate(CursorState *state, const int32_t *keyIndexes, const int32_t *valuesIndexes,
                            int32_t count);
// --- Generated statements kept prepared (sc_held.cpp) ------------------------
// A dynamic cursor reads every rowset with the same generated statements
// (the key seek on auxiliary statement 1, the rowset statement on its own
// agent statement, the values query on auxiliary statement 2), only their
// parameter values changing. It prepares each once while it is open and
// executes it again with new values: a prepare costs the back end a parse
// and, for a JDBC driver that describes by asking the server, a round trip.
// Another statement prepared on the same agent statement in between (a
// positioned update, a rows-by-keys read, the keyset build of another cursor
// type) is seen through the agent's view, and the text is prepared again.

// One agent statement's text prepared by scs_p_PrepareGenerated.
struct ScsHeldPrepare {
  uint32_t stmt = 0;             // agent statement handle; 0 for a free entry
  const void *record = nullptr;  // the agent's record of it at the prepare
  char *text = nullptr;          // the text handed to DRV_Prepare (heap)
  char *agentText = nullptr;     // the agent's text right after it (heap)
};
// The entries of one cursor: one per agent statement it prepares on.
struct ScsHeldPrepares {
  static constexpr int kCount = 3;  // aux1Stmt, aux2Stmt, agentStmt
  ScsHeldPrepare entries[kCount];
};

// Prepares text on agent statement stmt of the state, or, for a dynamic
// cursor, does nothing when this execution of the cursor prepared the same
// text there and the agent statement still holds it prepared (the same
// record, prepared, with the text the agent kept then). Other cursor types
// always prepare. 0 or the prepare's error (the statement's entry is then
// forgotten).
[[nodiscard]] int scs_p_PrepareGenerated(CursorState *state, uint32_t stmt, const char *text);
// Forgets every statement held prepared, so that the next fetch prepares
// again: at execute and close, after a failed fetch, and when the state is
// released. The agent's statements stay as they are.
void scs_p_DropHeldPrepares(CursorState *state);

// --- Dynamic scrolls (sc_fetch_dynstat.cpp) -------------------------------------

// What a dynamic scroll does with the rowset its fetch brought.
enum class DynamicOutcome {
  kFull,              // the current row becomes -1
  kShortForward,      // the current row becomes -4
  kRowCount,          // the current row becomes -1; a short rowset sets the row count to its rows
  kBeforeStart,       // position before the start, 85
  kAfterEnd,          // position after the end, 86
  kBeforeOrAfter,     // a negative offset: before the start, 85; else after the end, 86
  kFirstInstead,      // the rowset is dropped and FIRST fetched instead (current row -1), 01S06
  kRelativeShort,     // a forward move keeps it (-4); a backward one decides by the rows it lacks
};
// The outcome of a dynamic scroll by orientation (1 NEXT, 2 FIRST, 3 LAST,
// 4 PRIOR, 6 RELATIVE by offset) for a fetch that brought got rows, by the
// orientation rules of scs_p_ScrollDynamic: never kRelativeShort or
// kBeforeOrAfter. An orientation without rules gives kFull.
[[nodiscard]] DynamicOutcome scs_p_DynamicOutcome(const CursorState *state, uint16_t orientation, int32_t offset,
                                                  int32_t got);
