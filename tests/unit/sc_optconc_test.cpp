// Compared values and row locks against scripted statements: the lock
// statement and its parameter rows, rows that are not locked, incomplete
// locking, locks past the loaded key window of a spilled keyset; the values
// query for both compare modes, values read by blocks of keys (blocks past
// the last key, agents that deliver one row per fetch, a ready parameter
// row), a static cursor's values cache, deleted rows in the values, and the
// refresh of updated rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/cursor/sc_int.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/support/capture.h"
#include "tests/unit/values_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

using Strings = std::vector<std::string>;

constexpr char kLockFailed[] = "scs_p_LockRows: Couldn't acquire row lock(s).";

// --- Row locks -------------------------------------------------------------------

struct LockRows : ValuesTest {
  void SetUp() override {
    ValuesTest::SetUp();
    f.state.concurrency = CS_LOCK;
    f.state.lockByUpdate = 1;
  }
};

// Two key columns: one UPDATE prepared on auxiliary statement 1 with ", "
// between the SET items and " AND " between the conditions; each row whose
// key status is 0 or 2 is locked with its key values twice, the others are
// left alone; the affected count is asked after each.
TEST_F(LockRows, LockStatementForTwoKeys) {
  struct Case {
    const char *sql;
    const char *text;
  } cases[] = {
      {"SELECT a FROM t", "UPDATE t SET k1 = ?, k2 = ? WHERE k1 = ? AND k2 = ?"},
      {"SELECT a FROM s.t WHERE a > 1", "UPDATE s.t SET k1 = ?, k2 = ? WHERE k1 = ? AND k2 = ?"},
  };
  f.Keys({"k1", "k2"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    script.calls.clear();
    ASSERT_EQ(f.Statement(c.sql), ERR_NONE);
    SetKeyPairs({{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
    SetStatuses({RS_ROW_SUCCESS, RS_ROW_DELETED, RS_ROW_UPDATED, RS_ROW_NOROW});
    ASSERT_EQ(scs_p_LockRows(&f.state, 0, 4), ERR_NONE);
    EXPECT_EQ(Prepared(kAux1), Strings{c.text});
    EXPECT_EQ(Params(kAux1), (Strings{"1|a|1|a", "3|c|3|c"}));
    EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute, kAux1), 2u);
    const std::vector<StmtCall> infos = script.Of(AGENT_SLOT_DRV_GetInfo, kAux1);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].number, AGENT_STMT_ROW_COUNT);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_SetParamTypes, kAux1), 0u);
  }
  // Parameter types, when the agent needs them: the key types twice.
  script.calls.clear();
  f.state.paramTypesRequired = 1;
  ASSERT_EQ(scs_p_LockRows(&f.state, 2, 1), ERR_NONE);
  const std::vector<StmtCall> types = script.Of(AGENT_SLOT_DRV_SetParamTypes, kAux1);
  ASSERT_EQ(types.size(), 1u);
  ASSERT_EQ(types[0].types.size(), 4u);
  for (const AgentParamType &t : types[0].types) EXPECT_EQ(t.sqlType, 4);
  EXPECT_EQ(Params(kAux1), Strings{"3|c|3|c"});
}

// Nothing to lock: every row deleted or absent, or a range past the keyset's
// rows: no statement runs and the answer is 0.
TEST_F(LockRows, NothingToLockRunsNothing) {
  f.Keys({"k"});
  ASSERT_EQ(f.Statement("SELECT a FROM t"), ERR_NONE);
  SetKeys({"1", "2", "3"});
  SetStatuses({RS_ROW_DELETED, RS_ROW_NOROW, RS_ROW_DELETED});
  EXPECT_EQ(scs_p_LockRows(&f.state, 0, 3), ERR_NONE);
  SetStatuses({RS_ROW_SUCCESS, RS_ROW_SUCCESS, RS_ROW_SUCCESS});
  EXPECT_EQ(scs_p_LockRows(&f.state, 3, 5), ERR_NONE);
  EXPECT_TRUE(script.calls.empty());
}

// A row the UPDATE does not report, or an execution error, stops the loop:
// 81 after the level 3 line, whatever the error was. A refused prepare is
// returned as it is.
TEST_F(LockRows, IncompleteLockingAnswers81) {
  f.Keys({"k"});
  ASSERT_EQ(f.Statement("SELECT a FROM t"), ERR_NONE);
  SetKeys({"1", "2", "3"});
  SetStatuses({0, 0, 0});
  struct Case {
    const char *name;
    std::deque<int32_t> counts;
    int32_t failExecuteAt;
    size_t executes;
  } cases[] = {
      {"count 0 at the second row", {1, 0}, 0, 2},
      {"count -1 at the first row", {-1}, 0, 1},
      {"error at the third row", {}, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script.calls.clear();
    rowCounts = c.counts;
    failExecuteAt = c.failExecuteAt;
    failExecute = ERR_INTEGRITY;
    LogCapture log;
    EXPECT_EQ(scs_p_LockRows(&f.state, 0, 3), ERR_ERROR_IN_ROW);
    EXPECT_NE(log.Finish().find(kLockFailed), std::string::npos);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute, kAux1), c.executes);
  }
  script.calls.clear();
  script.FailNextPrepare(ERR_SYNTAX);
  LogCapture log;
  EXPECT_EQ(scs_p_LockRows(&f.state, 0, 3), ERR_SYNTAX);
  EXPECT_EQ(log.Finish().find(kLockFailed), std::string::npos);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute, kAux1), 0u);
}

// A keyset of 6000 keys spills: only a window of key rows is held. Locks
// past it take the keys of their own rows; the range is bounded by the
// keyset's rows, not the window's; a whole spilled result is locked in
// chunks of at most half the window, so the window never grows.
TEST_F(LockRows, LocksPastTheKeyWindow) {
  f.Keys({"k"});
  ASSERT_EQ(f.Statement("SELECT a FROM t"), ERR_NONE);
  ASSERT_NO_FATAL_FAILURE(FillKeyCache(6000));
  ASSERT_EQ(f.keyset.cache.state, DSC_SPILLED);
  const int32_t windowSize = f.keyset.cache.windowSize;

  ASSERT_EQ(scs_p_LockRows(&f.state, 5500, 3), ERR_NONE);
  EXPECT_EQ(Params(kAux1), (Strings{"5501|5501", "5502|5502", "5503|5503"}));

  script.calls.clear();
  ASSERT_EQ(scs_p_LockRows(&f.state, 5997, 10), ERR_NONE);  // three rows left
  EXPECT_EQ(Params(kAux1), (Strings{"5998|5998", "5999|5999", "6000|6000"}));

  script.calls.clear();
  f.keyset.statuses[4321] = RS_ROW_DELETED;
  ASSERT_EQ(scs_p_LockRows(&f.state, 0, 6000), ERR_NONE);
  const Strings params = Params(kAux1);
  ASSERT_EQ(params.size(), 5999u);
  EXPECT_EQ(params[0], "1|1");
  EXPECT_EQ(params[2500], "2501|2501");
  EXPECT_EQ(params[4321], "4323|4323");  // 4322 (row 4321) was skipped
  EXPECT_EQ(params.back(), "6000|6000");
  EXPECT_EQ(f.keyset.cache.windowSize, windowSize);
}

// --- The values query --------------------------------------------------------

struct ValuesQuery : ValuesTest {};

// Compare mode 1 selects the table columns (qualified when the statement
// has several tables); compare mode 2 keeps the statement's own select list,
// so that the compared values pair with the select-column list.
TEST_F(ValuesQuery, SelectListByCompareMode) {
  struct Case {
    uint32_t mode;
    const char *sql;
    const char *text;
  } cases[] = {
      {1, "SELECT b FROM t WHERE ( k = ? ) ORDER BY k", "SELECT a, b FROM t WHERE ( k = ? ) ORDER BY k"},
      {1, "SELECT x.b FROM t x, u WHERE x.k = u.k", "SELECT x.a, x.b FROM t x, u WHERE x.k = u.k"},
      {2, "SELECT b FROM t WHERE ( k = ? ) ORDER BY k", "SELECT b FROM t WHERE ( k = ? ) ORDER BY k"},
      {2, "SELECT * FROM t", "SELECT * FROM t"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    KeysetFixture g;
    g.TableColumns({"a", "b"});
    ASSERT_EQ(g.Analyse(c.sql), ERR_NONE);
    if (g.state.tables->count > 1) {
      for (uint32_t i = 0; i < g.state.tableColumns->count; ++i)
        std::strcpy(static_cast<TblColDesc *>(arr_At(g.state.tableColumns, i))->alias, "x");
    }
    g.state.compareMode = c.mode;
    SqlAnalysis values;
    SCR_Init(&values);
    ASSERT_EQ(scs_p_BuildValuesQuery(&g.state, c.sql, &values), ERR_NONE);
    EXPECT_EQ(Squeezed(values.outText), c.text);
    SCR_Free(&values);
  }
}

// A text the analyser refuses: its error after the three level 7 lines; a
// statement without a select list: 15.
TEST_F(ValuesQuery, RefusedTexts) {
  f.TableColumns({"a"});
  SqlAnalysis values;
  SCR_Init(&values);
  LogCapture log;
  EXPECT_EQ(scs_p_BuildValuesQuery(&f.state, "SELECT FROM WHERE", &values), ERR_SYNTAX);
  EXPECT_NE(log.Finish().find("SCR_AnalyseSQL failed: SELECT FROM WHERE\n"), std::string::npos);
  EXPECT_NE(scs_p_BuildValuesQuery(&f.state, "DELETE FROM t WHERE a = 1", &values), ERR_NONE);
  SCR_Free(&values);
}

// --- Values by blocks of keys ---------------------------------------------------

struct BlockValues : ValuesTest {
  // A keyset-driven cursor over keys 1 .. keys of key column k, its rowset
  // statement the statement with the key predicate for a block.
  void Cursor(const char *sql, int32_t keys, int32_t perBlock) {
    if (f.keyset.keyColumns->count == 0) f.Keys({"k"});
    if (f.state.tableColumns == nullptr) f.TableColumns({"a", "b"});
    ASSERT_EQ(f.Statement(sql), ERR_NONE);
    ASSERT_EQ(KS_KeyWhereBuild(&f.state.mainAnalysis, &f.keyset, perBlock), ERR_NONE);
    std::vector<std::string> k;
    for (int32_t i = 1; i <= keys; ++i) k.push_back(std::to_string(i));
    SetKeys(k);
    SetStatuses(std::vector<int16_t>(size_t(keys), 0));
  }
  std::vector<std::string> Values() const {
    std::vector<std::string> out;
    for (int32_t r = 0; f.state.valuesRows != nullptr && r < f.state.valuesRows->rowCount; ++r)
      out.push_back(ValuesRow(r));
    return out;
  }
};

// One block: the values query is prepared once on auxiliary statement 2
// (its state word then says so, the rows-by-keys mark cleared), run with
// the block's keys and the user's parameters behind them; the values
// arrive in the values rows.
TEST_F(BlockValues, OneBlockPreparedOnce) {
  // The user's parameter row, kept by the cursor.
  f.state.flags |= CSF_PARAM_COPY;
  SetKeys({"u"});
  ASSERT_EQ(RB_Copy(&f.state.paramCopy, f.keyset.keyRows), 0);
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t WHERE a < ?", 10, 3));
  f.state.aux2State = CS_AUX2_ROWS_BY_KEYS;

  script.Batch({{"a4", "b4"}, {"a5", "b5"}, {"a6", "b6"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 3, 1, 3, 3), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2), Strings{"SELECT a, b FROM t WHERE ( k = ? OR k = ? OR k = ? ) AND ( a < ? )"});
  EXPECT_EQ(Params(kAux2), Strings{"4|5|6|u"});
  EXPECT_EQ(Values(), (Strings{"a4|b4", "a5|b5", "a6|b6"}));
  EXPECT_EQ(f.state.aux2State, CS_AUX2_VALUES);

  script.Batch({{"a7", "b7"}, {"a8", "b8"}, {"a9", "b9"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 6, 1, 3, 3), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2).size(), 1u);
  EXPECT_EQ(Params(kAux2).back(), "7|8|9|u");
  EXPECT_EQ(Values(), (Strings{"a7|b7", "a8|b8", "a9|b9"}));
}

// A new rowset size changes the keys per block: the prepared values query
// (markers for the old block) is prepared again for the new one.
TEST_F(BlockValues, NewRowsetSizePreparesAgain) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t", 10, 3));
  f.state.rowsetSize = 3;
  script.Batch({{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 0, 1, 3, 3), ERR_NONE);
  ASSERT_EQ(f.state.aux2State, CS_AUX2_VALUES);

  scs_p_SetRowsetSize(&f.state, 2);
  EXPECT_EQ(f.state.aux2State, 0);
  EXPECT_NE(f.state.flags & CSF_ROWSET_SIZE_CHANGED, 0);
  // The rowset fetch rebuilds its statement for two keys per block.
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t", 10, 2));
  script.Batch({{"a4", "b4"}, {"a5", "b5"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 3, 1, 2, 2), ERR_NONE);
  ASSERT_EQ(Prepared(kAux2).size(), 2u);
  EXPECT_EQ(Prepared(kAux2).back(), "SELECT a, b FROM t WHERE ( k = ? OR k = ? )");
  EXPECT_EQ(Values(), (Strings{"a4|b4", "a5|b5"}));
}

// Compare mode 2 on a keyset-driven cursor: the values query is the rowset
// statement itself, its select list kept.
TEST_F(BlockValues, CompareMode2SelectsTheSelectList) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t ORDER BY b", 10, 3));
  f.state.compareMode = 2;
  f.state.rowsetSize = 3;
  // Keys shaped as the agent delivers them, like the keys read again.
  ASSERT_NO_FATAL_FAILURE(FillKeyCache(9));
  // The values come in the statement's order (b), which another user's
  // change can make differ from the keys' order: the keys of the rows read
  // are read again and each values row goes to its key's place.
  script.Batch({{"b3"}, {"b1"}, {"b2"}});
  script.Batch({{"3"}, {"1"}, {"2"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 0, 1, 3, 3), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2), (Strings{"SELECT b FROM t WHERE ( k = ? OR k = ? OR k = ? ) ORDER BY b",
                                      "SELECT k FROM t WHERE ( k = ? OR k = ? OR k = ? ) ORDER BY b, k"}));
  EXPECT_EQ(Values(), (Strings{"b1", "b2", "b3"}));
}

// Several blocks: each takes its own keys (the last key repeated in a short
// last block); only blocks whose first key exists run, so the last rowset
// of a keyset does not bind keys past its end; an agent that delivers one
// row per fetch still fills each block.
TEST_F(BlockValues, BlocksOfKeys) {
  struct Case {
    const char *name;
    int32_t row, blocks, perBlock, last;
    bool oneRow;
    ScriptedBatch b1, b2;
    Strings params, values;
  } cases[] = {
      {"two blocks", 0, 2, 2, 1, false, {{"a1", "b1"}, {"a2", "b2"}}, {{"a3", "b3"}}, {"1|2", "3|3"},
       {"a1|b1", "a2|b2", "a3|b3"}},
      {"one row per fetch", 0, 2, 2, 1, true, {{"a1", "b1"}, {"a2", "b2"}}, {{"a3", "b3"}}, {"1|2", "3|3"},
       {"a1|b1", "a2|b2", "a3|b3"}},
      // Rowset at row 9 of 10 keys, three blocks of one key: the third would
      // start past the last key.
      {"blocks past the last key", 8, 3, 1, 1, false, {{"a09", "b09"}}, {{"a10", "b10"}}, {"9", "10"},
       {"a09|b09", "a10|b10"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KS_Reset(&f.keyset);
    script.calls.clear();
    f.state.aux2State = 0;
    ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t", 10, c.perBlock));
    f.state.rowsetSize = 3;
    oneRowPerFetch = c.oneRow;
    script.Batch(c.b1);
    script.Batch(c.b2);
    ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, c.row, c.blocks, c.perBlock, c.last), ERR_NONE);
    EXPECT_EQ(Params(kAux2), c.params);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute, kAux2), c.params.size());
    EXPECT_EQ(Values(), c.values);
  }
}

// A keyset of 6000 keys spills: the values of a rowset past the first
// window take the keys of their own rows (at row - window start), and the
// rows counted as held come from the keyset's rows.
TEST_F(BlockValues, ValuesPastTheKeyWindow) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t", 1, 3));
  ASSERT_NO_FATAL_FAILURE(FillKeyCache(6000));
  ASSERT_EQ(f.keyset.cache.state, DSC_SPILLED);
  ASSERT_EQ(DSC_MoveWindow(&f.keyset.cache, 5997, 3, &f.keyset.windowStart, f.keyset.keyRows), ERR_NONE);
  ASSERT_GT(f.keyset.windowStart, 0);
  script.Batch({{"a5998", "b5998"}, {"a5999", "b5999"}, {"a6000", "b6000"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 5997, 1, 3, 3), ERR_NONE);
  EXPECT_EQ(Params(kAux2), Strings{"5998|5999|6000"});
  EXPECT_EQ(Values(), (Strings{"a5998|b5998", "a5999|b5999", "a6000|b6000"}));
}

// A single block with its parameter row given runs with that row as it is;
// with types required the key types come per block, then the user's.
TEST_F(BlockValues, ReadyParameterRowAndTypes) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t", 10, 2));
  f.state.rowsetSize = 2;
  f.state.paramTypesRequired = 1;
  RowBuffer *given = nullptr;
  ASSERT_EQ(KS_RowsToParams(f.keyset.keyRows, 6, 2, 2, &given), ERR_NONE);
  script.Batch({{"a7", "b7"}, {"a8", "b8"}});
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, given, 0, 1, 2, 2), ERR_NONE);
  EXPECT_EQ(Params(kAux2), Strings{"7|8"});
  const std::vector<StmtCall> types = script.Of(AGENT_SLOT_DRV_SetParamTypes, kAux2);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].types.size(), 2u);
  EXPECT_EQ(Values(), (Strings{"a7|b7", "a8|b8"}));
}

// Rows deleted by another user: the values rows keep their places, each
// missing key's row gets an empty values row and status 1, the rows after
// it stay aligned; the first, a middle and the last row, and two rows in
// different blocks of a two-block rowset (room is made for the empty rows).
TEST_F(BlockValues, DeletedRowsKeepTheValuesAligned) {
  ASSERT_NO_FATAL_FAILURE(Cursor("SELECT b FROM t", 1, 2));
  // Keys shaped as the agent delivers them, like the keys read again.
  ASSERT_NO_FATAL_FAILURE(FillKeyCache(9));
  f.state.rowsetSize = 4;
  f.state.maxParams = 2;  // two keys a statement: two blocks
  struct Case {
    const char *name;
    ScriptedBatch values1, values2, keys1, keys2;  // values, then the keys read again, by block
    Strings values;
    std::vector<int16_t> statuses;  // keys 3 to 6 (rows 2 to 5)
  } cases[] = {
      {"first", {{"a4"}}, {{"a5"}, {"a6"}}, {{"4"}}, {{"5"}, {"6"}}, {"NULL", "a4", "a5", "a6"}, {1, 0, 0, 0}},
      {"middle", {{"a3"}}, {{"a5"}, {"a6"}}, {{"3"}}, {{"5"}, {"6"}}, {"a3", "NULL", "a5", "a6"}, {0, 1, 0, 0}},
      {"last", {{"a3"}, {"a4"}}, {{"a5"}}, {{"3"}, {"4"}}, {{"5"}}, {"a3", "a4", "a5", "NULL"}, {0, 0, 0, 1}},
      {"two blocks", {{"a3"}}, {{"a6"}}, {{"3"}}, {{"6"}}, {"a3", "NULL", "NULL", "a6"}, {0, 1, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetStatuses(std::vector<int16_t>(9, 0));
    for (const ScriptedBatch *b : {&c.values1, &c.values2, &c.keys1, &c.keys2}) script.Batch(*b);
    const int rc = scs_p_GetOptConcColVals(&f.state, nullptr, 2, 2, 2, 2);
    // Appending the second block left no spare row: room for the rowset was
    // made before the walk.
    ASSERT_NE(f.state.valuesRows, nullptr);
    EXPECT_GE(f.state.valuesRows->rowCapacity, 4);
    ASSERT_EQ(rc, ERR_NONE);
    EXPECT_EQ(Values(), c.values);
    EXPECT_EQ(std::vector<int16_t>(f.keyset.statuses + 2, f.keyset.statuses + 6), c.statuses);
    EXPECT_EQ(f.keyset.statuses[6], RS_ROW_SUCCESS);
  }
}

// The refresh after positioned updates of a dynamic cursor: each listed
// row's values are read again by its own key (a row the update moved within
// the order keeps its place), and only the listed rows take new values.
TEST_F(BlockValues, RefreshTakesTheListedRows) {
  f.Keys({"k"});
  f.TableColumns({"a", "b"});
  ASSERT_EQ(f.Statement("SELECT b FROM t"), ERR_NONE);
  f.state.cursorType = CS_DYNAMIC;
  f.state.rowsetSize = 3;
  SetKeys({"1", "2", "3"});
  script.Batch({{"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}});
  ASSERT_EQ(KS_KeyWhereBuild(&f.state.mainAnalysis, &f.keyset, 3), ERR_NONE);
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 0, 1, 3, 3), ERR_NONE);
  script.Batch({{"A2", "B2"}});
  f.state.renewStmt = kAux2;  // read here as one list with the values query
  const int32_t rows[] = {1};
  ASSERT_EQ(scs_p_RefreshOptConcValues(&f.state, rows, 1), ERR_NONE);
  EXPECT_EQ(Values(), (Strings{"a1|b1", "A2|B2", "a3|b3"}));
  // The values query for one key.
  EXPECT_EQ(Prepared(kAux2).back(), "SELECT a, b FROM t WHERE ( k = ? )");
  EXPECT_EQ(Prepared(kAux2).size(), 2u);
  EXPECT_EQ(Params(kAux2).back(), "2");
}

// --- A static cursor's values cache -------------------------------------------------

// The values of a static cursor are read once into the values cache with
// the user's parameters; past 5000 rows the cache spills (window start -1).
// A fill that fails logs its line and answers the fetch's error.
TEST_F(BlockValues, StaticValuesCache) {
  f.TableColumns({"a"});
  ASSERT_EQ(f.Statement("SELECT b FROM t WHERE b > ?"), ERR_NONE);
  f.state.cursorType = CS_STATIC;
  RowBuffer *params = nullptr;
  SetKeys({"7"});
  ASSERT_EQ(KS_RowsToParams(f.keyset.keyRows, 0, 1, 1, &params), ERR_NONE);
  script.Batch(Numbered(6000, "v"));
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, params, 0, 0, 0, 0), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2), Strings{"SELECT a FROM t WHERE b > ?"});
  EXPECT_EQ(Params(kAux2), Strings{"7"});
  EXPECT_EQ(f.state.valuesCache.state, DSC_SPILLED);
  EXPECT_EQ(f.state.valuesWindowStart, -1);
  ASSERT_EQ(DSC_MoveWindow(&f.state.valuesCache, 5600, 3, &f.state.valuesWindowStart, f.state.valuesRows),
            ERR_NONE);
  EXPECT_EQ(ValuesRow(5600 - f.state.valuesWindowStart), "v5601");

  // Again, a small result in memory; then a fill that fails.
  script.Batch(Numbered(4, "w"));
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 0, 0, 0, 0), ERR_NONE);
  EXPECT_EQ(f.state.valuesCache.state, DSC_EMPTY);
  EXPECT_EQ(f.state.valuesWindowStart, 0);
  EXPECT_EQ(Values(), (Strings{"w1", "w2", "w3", "w4"}));
  script.Batch(Numbered(4, "w"));
  failFetchAt = 1;
  failFetch = ERR_LINK_FAILURE;
  LogCapture log;
  EXPECT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 0, 0, 0, 0), ERR_LINK_FAILURE);
  EXPECT_NE(log.Finish().find("scs_p_GetOptConcColVals: Could not fill optimistic concurrency values cache"),
            std::string::npos);
}

}  // namespace
