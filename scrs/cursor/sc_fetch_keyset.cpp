// Keyset-driven and mixed cursor fetch (see sc_fetch.h), and the rowset
// statement with its block loop, which the dynamic fetch shares.
//
// A rowset is read again by the keys the cursor holds: the user's statement
// with a predicate that selects the rows of a block of keys, executed once
// per block with the keys as parameters. A key whose row did not come back
// was deleted by someone else: its row is shown empty, status 1, in its
// place. Rows are matched to their keys by key value: the statement returns
// a block's rows in its own order, which another user's change to an
// ordering column can make differ from the keys' order. Key rows are
// addressed relative to the key window's start (a
// spilled keyset holds only a window of its keys); ranges of keyset rows
// are bounded by the keyset's status count.
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_analyse.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/tblcoldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/cursor/sc_fetch_keyset.cpp";
constexpr char kForUpdate[] = " FOR UPDATE";
constexpr size_t kForUpdateLength = sizeof kForUpdate - 1;

const AgentOps *Ops(const CursorState *state) { return state->holder->table; }

bool Usable(const CursorState *state) {
  return state != nullptr && state->keyset != nullptr && state->keyset->keyRows != nullptr &&
         state->holder != nullptr && state->holder->table != nullptr;
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

// --- The rowset statement -----------------------------------------------------------

int scs_p_ResolveAbsoluteRow(CursorState *state, int32_t *row, int32_t count) {
  int32_t a = *row;
  if (a > 0) a -= 1;
  else if (a < 0) a = count + a;
  else a = Max(count - state->rowsetSize, 0);
  *row = a;
  if (a < 0) {
    (void)SCS_PositionSet(state, CS_BEFORE_START);
    return ERR_BEFORE_START;
  }
  if (a >= count) {
    (void)SCS_PositionSet(state, CS_AFTER_END);
    return ERR_BEYOND_END;
  }
  return ERR_NONE;
}

int scs_p_PassBlockTypes(CursorState *state, uint32_t stmt, int32_t perBlock, uint32_t kept) {
  const Keyset *keyset = state->keyset;
  scs_p_DropGeneratedTypes(state);
  const auto *records = static_cast<const TblColDesc *>(arr_At(keyset->keyColumns, 0));
  // The key columns' types once, then copied for every group of the block:
  // the list the state holds is built in one pass, not grown a group at a
  // time (a block of 1,000 keys would copy it 1,000 times).
  const uint32_t keyCount = keyset->keyColumns->count;
  const uint64_t total = uint64_t(perBlock > 0 ? perBlock : 0) * keyCount;
  if (total == 0 || total > UINT16_MAX) return ERR_GENERAL;
  auto *types = static_cast<AgentParamType *>(heap_Calloc(size_t(total), sizeof(AgentParamType)));
  if (types == nullptr) return ERR_NO_MEMORY;
  for (uint32_t k = 0; k < keyCount; ++k) (void)scs_p_ColDescToParamType(&records[k], &types[k]);
  for (uint64_t at = keyCount; at < total; at += keyCount)
    std::memcpy(&types[at], types, keyCount * sizeof(AgentParamType));
  state->genParamTypes = types;
  state->genParamTypeCount = uint16_t(total);
  int rc = scs_p_ParamDescsAdd(state, nullptr, 0, kept);
  if (rc == ERR_NONE) rc = Ops(state)->DRV_SetParamTypes(stmt, state->genParamTypeCount, state->genParamTypes);
  return rc;
}

int scs_p_BuildRowsetQuery(CursorState *state, int32_t perBlock, bool fromText) {
  if (!Usable(state)) return ERR_GENERAL;
  SqlAnalysis *main = &state->mainAnalysis;
  int rc = ERR_NONE;
  if (fromText) {
    rc = scs_p_AnalyseForRewrite(state, main, state->text, kSource);
    if (rc == ERR_NONE) rc = KS_KeyOrderByBuild(main, state);
    if (rc == ERR_NONE) state->flags |= CSF_KEYS_IN_ORDER_BY;
  }
  // The key columns joined the ORDER BY of the tree held: the predicate goes
  // into the same tree, its marker coming before the ORDER BY's, and the
  // ORDER BY gets its key columns back, so that the long statement is not
  // parsed again. Otherwise the output text is analysed anew.
  HeapText orderBy;
  if (rc == ERR_NONE && !fromText) {
    char *fragment = nullptr;
    rc = scs_p_SplicedFragment(main, &fragment);
    orderBy.reset(fragment);
    if (rc == ERR_GENERAL) rc = ERR_NONE;
  }
  if (rc == ERR_NONE && orderBy.get() == nullptr)
    rc = scs_p_AnalyseForRewrite(state, main, scs_p_PreparedText(main), kSource);
  if (rc == ERR_NONE) rc = scs_p_KeyWhereBuild(state, main, perBlock);
  if (rc == ERR_NONE && orderBy.get() != nullptr) {
    char *ordered = nullptr;
    rc = scs_p_SpliceText(main->outText, orderBy.get(), &ordered);
    if (rc == ERR_NONE) {
      heap_Free(main->outText);
      main->outText = ordered;
    }
  }
  if (rc == ERR_NONE && state->concurrency == CS_LOCK && state->lockByUpdate == 0) {
    // Rows are locked as they are read. The clause goes on a copy of the
    // text; scs_p_CutForUpdate takes these bytes off again.
    TextBuilder text;
    text.Append(main->outText);
    text.Append(kForUpdate);
    char *locked = text.Take();
    if (locked == nullptr) {
      rc = ERR_NO_MEMORY;
    } else {
      heap_Free(main->outText);
      main->outText = locked;
    }
  }
  if (rc == ERR_NONE) rc = scs_p_PrepareKeyLookup(state, state->agentStmt, main->outText, perBlock);
  if (rc != ERR_NONE) {
    // The main analysis may be rewritten half way: the next fetch builds the
    // statement again from the kept text.
    state->flags |= CSF_ROWSET_QUERY | CSF_ROWSET_SIZE_CHANGED;
    return rc;
  }
  state->flags |= CSF_ROWSET_QUERY;
  state->flags &= uint16_t(~CSF_ROWSET_SIZE_CHANGED);
  return ERR_NONE;
}

int scs_p_EnsureRowsetQuery(CursorState *state, int32_t perBlock) {
  if ((state->flags & CSF_ROWSET_QUERY) != 0 && (state->flags & CSF_ROWSET_SIZE_CHANGED) == 0) return ERR_NONE;
  // Prepared before: the main analysis holds that statement, so it starts
  // again from the kept text.
  const bool fromText = (state->flags & CSF_ROWSET_QUERY) != 0 || (state->flags & CSF_KEYS_IN_ORDER_BY) == 0;
  return scs_p_BuildRowsetQuery(state, perBlock, fromText);
}

void scs_p_CutForUpdate(CursorState *state) {
  char *text = state->mainAnalysis.outText;
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  if (length >= kForUpdateLength && std::strcmp(text + length - kForUpdateLength, kForUpdate) == 0)
    text[length - kForUpdateLength] = '\0';
}

int scs_p_FetchRowsetBlocks(CursorState *state, const RowBuffer *keys, RowsetStatusTable *rowset, int32_t first,
                            int32_t blocks, int32_t perBlock, int32_t lastRows, RowBuffer **outLastParams) {
  if (!Usable(state) || keys == nullptr || rowset == nullptr || rowset->rows == nullptr || first < 0)
    return ERR_GENERAL;
  const AgentOps *ops = Ops(state);
  for (int32_t i = 0; i < blocks; ++i) {
    // Fewer keys than a rowset may follow first (the last rowset, a short
    // window): a block whose first key is not held is not run.
    const int32_t from = first + perBlock * i;
    if (from >= keys->rowCount) break;
    const int32_t n = i == blocks - 1 ? lastRows : perBlock;
    RowBuffer *made = nullptr;
    int rc = scs_p_KeyBlockParams(state, keys, from, perBlock, n, SCS_CLAUSES_ALL, &made);
    if (rc != ERR_NONE) return rc;
    RowsHolder params(made);
    if (outLastParams != nullptr) {
      // The agent takes the row over: the caller's copy is made first.
      RowBuffer *copy = nullptr;
      if ((rc = RB_Copy(&copy, params.rows)) != ERR_NONE) return rc;
      RowsHolder::Free(outLastParams);
      *outLastParams = copy;
    }
    RowsHolder keep;
    if ((rc = scs_p_GiveParams(state, state->agentStmt, params.Take(), &keep)) != ERR_NONE) return rc;
    if (i == 0 && state->paramTypesRequired != 0 &&
        (rc = scs_p_PassBlockTypes(state, state->agentStmt, perBlock, SCS_CLAUSES_ALL)) != ERR_NONE)
      return rc;
    if ((rc = ops->DRV_Execute(state->agentStmt)) != ERR_NONE) return rc;
    // One row per key of the block at most. The agent may deliver fewer
    // rows a call than asked (one a call with a long binary column): read
    // until the block's rows arrived.
    const int32_t rows = Min(n, keys->rowCount - from);
    rc = scs_p_FetchRows(ops, state->agentStmt, rows, rowset->rows, nullptr);
    if (rc != ERR_NONE && rc != ERR_NO_DATA) return rc;
  }
  return ERR_NONE;
}

// --- Keyset-driven fetch ----------------------------------------------------------------

int scs_p_FetchKeyset(CursorState *state, RowsetStatusTable *rowset, int32_t row) {
  if (!Usable(state) || rowset == nullptr || rowset->rows == nullptr || rowset->statuses == nullptr)
    return ERR_GENERAL;
  Keyset *keyset = state->keyset;
  const AgentOps *ops = Ops(state);
  const int32_t size = state->rowsetSize;
  const bool whole = state->keysetSize == 0;
  int32_t a = row;
  if (whole) {
    // The keyset's own count: every key of the result has a status.
    if (const int rc = scs_p_ResolveAbsoluteRow(state, &a, keyset->statusCount); rc != ERR_NONE) return rc;
  }
  state->currentRow = a + 1;
  int32_t blocks = 0, lastRows = 0, perBlock = 0;
  int rc = scs_p_GetBlockSizes(state, &blocks, &lastRows, &perBlock);
  if (rc != ERR_NONE) return rc;

  if ((rc = scs_p_EnsureRowsetQuery(state, perBlock)) != ERR_NONE) return rc;
  // Keys held from a on: the rest of the keyset, or of the key window.
  int32_t held = whole ? keyset->statusCount - a : keyset->keyRows->rowCount - a;
  if (whole) {
    rc = DSC_MoveWindow(&keyset->cache, a, Min(size, held), &keyset->windowStart, keyset->keyRows);
    if (rc != ERR_NONE) return rc;
  }
  const int32_t first = a - keyset->windowStart;

  const bool values = state->concurrency == CS_VALUES;
  RowsHolder lastParams;
  rc = scs_p_FetchRowsetBlocks(state, keyset->keyRows, rowset, first, blocks, perBlock, lastRows,
                               values && blocks == 1 ? &lastParams.rows : nullptr);
  if (state->concurrency != CS_LOCK) (void)ops->DRV_CloseCursor(state->agentStmt);
  if (rc != ERR_NONE) return rc;

  // Rows missing, or rows that may have moved within the order since the
  // keys were read: each row goes to its key's place.
  const int32_t got = rowset->rows->rowCount;
  if ((got < size && got < held) || (got > 1 && scs_p_OrderMayMove(state))) {
    rc = scs_p_MarkDeletedRows(state, rowset->rows, keyset->keyRows, state->currentRow - 1, keyset->windowStart,
                               keyset->statuses);
    if (rc != ERR_NONE) return rc;
  }
  // Compared values and locks: their result is the fetch's once the row
  // statuses are in place.
  int result = ERR_NONE;
  if (scs_p_CheckUpdatable(state) == ERR_NONE) {
    if (values)
      result = scs_p_GetOptConcColVals(state, lastParams.Take(), a, blocks, perBlock, lastRows);
    else if (state->concurrency == CS_LOCK && state->lockByUpdate != 0)
      result = scs_p_LockRows(state, state->currentRow - 1, size);
  }
  for (int32_t k = 0; k < rowset->count && k < size && a + k < keyset->statusCount; ++k) {
    int16_t &status = keyset->statuses[a + k];
    if (status == RS_ROW_ERROR) status = RS_ROW_SUCCESS;
    rowset->statuses[k] = status;
    // A row the cursor updated shows as updated once, at the first fetch
    // after the change; fetched again it has not changed since.
    if (status == RS_ROW_UPDATED) status = RS_ROW_SUCCESS;
  }
  return result;
}

bool scs_p_OrderMayMove(const CursorState *state) {
  if (state == nullptr || (state->analysisFlagsCopy & AF_ORDER_BY) == 0) return false;
  if (state->orderBy == nullptr || state->keyset == nullptr || state->keyset->keyColumns == nullptr) return true;
  // Every ORDER BY item names a key column: the rows of a block come back in
  // the order of their keys, which never change.
  uint32_t keysNamed = 0;
  const DynArray *keys = state->keyset->keyColumns;
  for (uint32_t k = 0; k < keys->count; ++k)
    keysNamed += static_cast<const TblColDesc *>(arr_At(keys, k))->orderMark != 0 ? 1u : 0u;
  return state->orderBy->count > keysNamed;
}

int scs_p_MarkDeletedRows(CursorState *state, RowBuffer *rows, RowBuffer *keys, int32_t first, int32_t windowStart,
                          int16_t *statuses) {
  if (state == nullptr || state->keyset == nullptr || rows == nullptr || keys == nullptr || statuses == nullptr)
    return ERR_GENERAL;
  const int32_t w = first - windowStart;
  int32_t n = Min(state->rowsetSize, keys->rowCount - w);
  n = Min(n, state->keyset->statusCount - first);
  if (w < 0 || n <= 0) return ERR_NONE;
  // The keys of the rows read, in the order the rows came: the same
  // statement's order over the same keys.
  RowsHolder again;
  int rc = KS_ReadRowsByKeys(state, keys, w, &again.rows);
  if (rc != ERR_NONE) return rc;
  const RowBuffer *found = again.rows;
  // Row j of the result is the row read at the place where key row w + j
  // came back; a key that did not come back has lost its row (deleted, or
  // it no longer meets the statement's condition). A buffer that never got
  // a shape (no row came back at all) keeps none.
  // A row serves one key: a key given twice finds its row once.
  const bool shaped = rows->colCount != 0;
  RowsHolder ordered;
  if (shaped && (rc = RB_CreateLike(&ordered.rows, rows, Max(state->rowsetSize, n))) != ERR_NONE) return rc;
  HeapPtr<char[]> used(static_cast<char *>(heap_Calloc(static_cast<size_t>(Max(found->rowCount, 1)), 1)));
  if (used.get() == nullptr) return ERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j) {
    int32_t at = -1;
    for (int32_t p = 0; p < found->rowCount && p < rows->rowCount && at < 0; ++p) {
      int32_t equal = 0;
      if (used[p] == 0 && RB_CompareRows(keys, w + j, found, p, &equal) == ERR_NONE && equal != 0) at = p;
    }
    if (at >= 0) used[at] = 1;
    if (at < 0) statuses[first + j] = RS_ROW_DELETED;
    if (!shaped) continue;
    rc = at >= 0 ? RB_CopyRow(ordered.rows, rows, uint32_t(j), uint32_t(at), 1) : RB_InsertNullRow(ordered.rows, j);
    if (rc != ERR_NONE) return rc;
  }
  if (shaped) {
    // The rows in key order replace the rows as read; the record stays.
    RowBuffer swapped = *rows;
    *rows = *ordered.rows;
    *ordered.rows = swapped;
  }
  return ERR_NONE;
}

// --- Mixed cursors ----------------------------------------------------------------------

namespace {

// One scroll of a mixed cursor: the window's numbers at the start and the
// rowset's 0-based start a in the window, once placed.
struct MixedMove {
  CursorState *state;
  int32_t offset;  // RELATIVE's offset
  int32_t R;       // key rows in the window
  int32_t S;       // rowset size
  int32_t K;       // keyset size
  int32_t c;       // current row
  int32_t a;       // the rowset's start in the window
};

int32_t WindowRows(const CursorState *state) { return state->keyset->keyRows->rowCount; }

int Refill(MixedMove *m, uint16_t orientation, int32_t row) {
  const int rc = KS_RefillWindow(m->state, orientation, row);
  m->R = WindowRows(m->state);
  return rc;
}

int MixedNext(MixedMove *m) {
  int32_t &state = m->state->mixedWindowState;
  if (state != -6 && m->c + 2 * m->S - 1 <= m->R) {
    m->a = m->c + m->S - 1;
    return ERR_NONE;
  }
  const int rc = Refill(m, FETCH_RELATIVE, m->c + m->S - 1);
  if (rc == ERR_NO_DATA) state = -5;
  if (rc != ERR_NONE) return rc;
  state = -1;
  m->a = 0;
  return ERR_NONE;
}

int MixedFirst(MixedMove *m) {
  int32_t &state = m->state->mixedWindowState;
  if (!(state == -2 || (state == -3 && m->R < m->K))) {
    if (const int rc = Refill(m, FETCH_FIRST, 0); rc != ERR_NONE) return rc;
    state = -2;
  }
  m->a = 0;
  return ERR_NONE;
}

int MixedLast(MixedMove *m) {
  int32_t &state = m->state->mixedWindowState;
  if (state != -3) {
    if (const int rc = Refill(m, FETCH_LAST, 0); rc != ERR_NONE) return rc;
    state = -3;
  }
  m->a = Max(m->R - m->S, 0);
  return ERR_NONE;
}

int MixedPrior(MixedMove *m) {
  int32_t &state = m->state->mixedWindowState;
  if (state == -5) {
    if (const int rc = Refill(m, FETCH_LAST, 0); rc != ERR_NONE) return rc;
    state = -3;
    m->a = Max(m->R - m->S, 0);
    return ERR_NONE;
  }
  if (state != -6) {
    m->a = m->c - 1 - m->S;
    if (m->a < 0) {
      if (state == -2 && m->a > -m->S) m->a = 0;
      else state = -6;
    }
  }
  if (state == -6) {
    int rc = Refill(m, FETCH_RELATIVE, m->c - m->K - 1);
    // No row before a window whose rowset did not start it: the rows before
    // the rowset are the first of the result, read again below.
    if (rc == ERR_NO_DATA && m->c > 1) rc = ERR_NONE;
    if (rc != ERR_NONE) return rc;
    state = -1;
    // The refill reads back |c - K - 1| rows before the old window, then the
    // window on from the first of them; when fewer lie there it holds those
    // alone. The rowset ends right before the current one either way.
    const int32_t back = m->K + 1 - m->c;
    m->a = (m->R < back ? m->R : back) + m->c - 1 - m->S;
    if (m->R < m->K) {
      state = -2;
      if (const int rc = Refill(m, FETCH_FIRST, 0); rc != ERR_NONE) return rc;
      if (m->a < 0) m->a = 0;
    }
  }
  return ERR_NONE;
}

int MixedRelative(MixedMove *m) {
  int32_t &state = m->state->mixedWindowState;
  if (state != -6) {
    m->a = m->c + m->offset - 1;
    if (m->a + m->S > m->R || m->a < 0) state = -6;
  }
  if (state == -6) {
    const int32_t remembered = m->R;
    const int32_t distance = m->offset < 0 ? -m->offset : m->offset;
    if (const int rc = Refill(m, FETCH_RELATIVE, m->c + m->offset - 1); rc != ERR_NONE) {
      if (rc != ERR_NO_DATA) return rc;
      // No row before the window: its first row is the result's first. A
      // backward move within a rowset of it from a later rowset shows the
      // first rowset.
      if (m->offset < 0 && m->c > 1 && distance <= m->S) {
        state = -2;
        m->a = 0;
        return Refill(m, FETCH_FIRST, 0);
      }
      // Nothing in the direction of the move: the cursor is before the
      // start or after the end, as the move's sign says.
      return m->offset < 0 ? ERR_BEFORE_START : ERR_BEYOND_END;
    }
    m->a = 0;
    state = -1;
    if (m->R < m->S && m->offset < 0 && (distance > m->S || m->R < remembered)) {
      state = -2;
      if (const int rc = Refill(m, FETCH_FIRST, 0); rc != ERR_NONE) return rc;
    }
  }
  return ERR_NONE;
}

int MixedAbsolute(MixedMove *m) {
  int32_t &state = m->state->mixedWindowState;
  const int rc = Refill(m, FETCH_ABSOLUTE, m->offset);
  if (rc == ERR_NO_DATA) {
    state = m->offset > 0 ? -5 : -6;
    return m->offset > 0 ? ERR_BEYOND_END : ERR_BEFORE_START;
  }
  if (rc != ERR_NONE) return rc;
  state = -1;
  m->a = 0;
  return ERR_NONE;
}

// How each orientation places the key window of a mixed cursor and the
// rowset's start a in it (R = the key rows in the window, S = rowset size,
// K = keyset size, c = current row; "refill" is KS_RefillWindow). Refill
// errors are returned at once.
struct MixedRule {
  uint16_t orientation;
  int (*place)(MixedMove *move);
  const char *rule;
};
constexpr MixedRule kMixedRules[] = {
    {FETCH_NEXT, MixedNext,
     "when the state is not -6 and c + 2S - 1 <= R, a = c + S - 1; otherwise refill with RELATIVE at row "
     "c + S - 1: 82 (no rows) sets state -5 and returns 82; success sets state -1 and a = 0."},
    {FETCH_FIRST, MixedFirst,
     "the window is kept when the state is -2, or -3 with R < K; otherwise refill with FIRST and set state -2. "
     "a = 0."},
    {FETCH_LAST, MixedLast,
     "when the state is -3, a = max(R - S, 0); otherwise refill with LAST, state -3, a = max(R - S, 0)."},
    {FETCH_PRIOR, MixedPrior,
     "when the state is -5, refill with LAST, state -3, a = max(R - S, 0). Otherwise, unless the state is -6, "
     "a = c - 1 - S; when that is negative it becomes 0 if the state is -2 and a > -S, else the state becomes -6. "
     "With state -6: refill with RELATIVE at row c - K - 1 (no row before the window counts as none read when "
     "c > 1), state -1, a = min(R, K + 1 - c) + c - 1 - S; when then R < K: state -2, refill with FIRST, and a "
     "negative a becomes 0."},
    {FETCH_ABSOLUTE, MixedAbsolute,
     "refill with ABSOLUTE at the row asked (from the end when negative), state -1, a = 0; no rows: state -5 "
     "and 86 for a row past the end, state -6 and 85 for one before the start."},
    {FETCH_RELATIVE, MixedRelative,
     "unless the state is -6, a = c + offset - 1, and the state becomes -6 when a + S > R or a < 0. With state "
     "-6: remember R, refill with RELATIVE at row c + offset - 1, a = 0, state -1; when the new R is below S and "
     "the offset is negative, and either |offset| > S or the new R is below the remembered one: state -2 and "
     "refill with FIRST. No row before the window for a negative offset of at most S from c > 1: state -2, "
     "refill with FIRST."},
};

}  // namespace

int scs_p_ScrollMixed(CursorState *state, int32_t offset, uint16_t orientation, RowsetStatusTable *rowset) {
  if (!Usable(state) || rowset == nullptr || rowset->rows == nullptr) return ERR_GENERAL;
  // A new keyset size leaves the window unusable.
  if ((state->flags & CSF_KEYSET_BY_OPTION) != 0) {
    state->mixedWindowState = CS_MIXED_WINDOW_NONE;
    state->flags &= uint16_t(~CSF_KEYSET_BY_OPTION);
  }
  const MixedRule *rule = nullptr;
  for (const MixedRule &r : kMixedRules) {
    if (r.orientation == orientation) rule = &r;
  }
  if (rule == nullptr) return ERR_BAD_FETCH_TYPE;
  MixedMove move{state, offset, WindowRows(state), state->rowsetSize, state->keysetSize, state->currentRow, 0};
  if (const int rc = rule->place(&move); rc != ERR_NONE) return rc;
  if (const int rc = scs_p_FetchKeyset(state, rowset, move.a); rc != ERR_NONE) return rc;
  // The row count is settled by a short rowset, or by a window that holds
  // the whole result.
  if (state->rowCount == -1) {
    const int32_t wstate = state->mixedWindowState;
    if (rowset->rows->rowCount < move.S) state->rowCount = rowset->rows->rowCount;
    else if (move.R < move.K && (wstate == -2 || wstate == -3)) state->rowCount = move.R;
  }
  return ERR_NONE;
}
