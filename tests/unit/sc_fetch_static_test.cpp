// The static cursor fetch against scripted statements: rowsets by absolute,
// negative and last-rowset rows, positions before the start and after the
// end, the result read once per execution and closed or kept open, row
// statuses from the key statuses, the values window paged with the result
// past 5000 rows, compare mode 2 and row locks at the first fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/cursor/ss.h"
#include "tests/unit/values_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

using Strings = std::vector<std::string>;

struct FetchStatic : ValuesTest {
  void SetUp() override {
    ValuesTest::SetUp();
    f.state.cursorType = CS_STATIC;
    f.state.concurrency = CS_READ_ONLY;
    ASSERT_EQ(SS_Create(&f.state.staticResult), ERR_NONE);
  }
  // The user's statement over a result of n rows "r1" .. "rn", executed.
  void Result(const char *sql, int32_t n) {
    if (f.keyset.keyColumns->count == 0) f.Keys({"k"});
    ASSERT_EQ(f.Statement(sql), ERR_NONE);
    script.Batch(Numbered(n, "r"));
    ASSERT_EQ(ops.DRV_Execute(kStmt), ERR_NONE);
    script.calls.clear();
  }
  // A rowset table of the rowset size.
  RowsetStatusTable *Rowset() {
    RS_Free(&f.state.rowset);
    EXPECT_EQ(RS_Create(&f.state.rowset, f.state.rowsetSize), ERR_NONE);
    return f.state.rowset;
  }
  Strings Rows() const {
    Strings out;
    const RowBuffer *rows = f.state.rowset->rows;
    for (int32_t r = 0; rows != nullptr && r < rows->rowCount; ++r) out.push_back(RowCells(rows, r));
    return out;
  }
  std::vector<int16_t> Statuses() const {
    return std::vector<int16_t>(f.state.rowset->statuses, f.state.rowset->statuses + f.state.rowset->count);
  }
};

// Rows: 1-based, negative from the end, 0 the last full rowset (at least
// row 1); the current row is the rowset's first; positions before the start
// (85) and after the end (86). The result is read and closed once.
TEST_F(FetchStatic, RowsetByRow) {
  struct Case {
    int32_t rows, rowsetSize, row;
    int rc;
    Strings fetched;
    int32_t currentRow;
    std::vector<int16_t> statuses;
  } cases[] = {
      {7, 1, -1, ERR_NONE, {"r7"}, 7, {0}},
      {3, 5, 0, ERR_NONE, {"r1", "r2", "r3"}, 1, {0, 0, 0, 3, 3}},
      {10, 4, 0, ERR_NONE, {"r7", "r8", "r9", "r10"}, 7, {0, 0, 0, 0}},
      {10, 4, 9, ERR_NONE, {"r9", "r10"}, 9, {0, 0, 3, 3}},
      {10, 4, -3, ERR_NONE, {"r8", "r9", "r10"}, 8, {0, 0, 0, 3}},
      {10, 4, 11, ERR_BEYOND_END, {}, CS_AFTER_END, {}},
      {10, 4, -11, ERR_BEFORE_START, {}, CS_BEFORE_START, {}},
      {0, 4, 0, ERR_BEYOND_END, {}, CS_AFTER_END, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, rowset " << c.rowsetSize << ", row " << c.row);
    f.state.flags = 0;
    f.state.rowsetSize = c.rowsetSize;
    ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", c.rows));
    RowsetStatusTable *rowset = Rowset();
    ASSERT_EQ(scs_p_FetchStatic(&f.state, rowset, c.row), c.rc);
    EXPECT_EQ(f.state.rowCount, c.rows);
    EXPECT_EQ(f.state.currentRow, c.currentRow);
    EXPECT_NE(f.state.flags & CSF_STATIC_CACHED, 0);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_CloseCursor, kStmt), 1u);
    if (c.rc != ERR_NONE) {
      EXPECT_EQ(f.state.position, c.currentRow);
      continue;
    }
    EXPECT_EQ(Rows(), c.fetched);
    EXPECT_EQ(Statuses(), c.statuses);
  }
  // Later fetches are served from the copy: nothing more is read.
  f.state.flags = 0;
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 4));
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 3), ERR_NONE);
  script.calls.clear();
  f.state.rowsetSize = 2;
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_NONE);
  EXPECT_EQ(Rows(), (Strings{"r1", "r2"}));
  EXPECT_TRUE(script.calls.empty());
}

// The agent's result stays open for a procedure call and under lock
// concurrency (whose locks would end with it).
TEST_F(FetchStatic, ResultKeptOpenForCallsAndLocks) {
  struct Case {
    const char *sql;
    uint32_t concurrency;
    size_t closes;
  } cases[] = {
      {"SELECT a FROM t", CS_READ_ONLY, 1},
      {"{call p(1)}", CS_READ_ONLY, 0},
      {"SELECT a FROM t", CS_LOCK, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    f.state.flags = 0;
    f.state.concurrency = c.concurrency;
    ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 2));
    // The statement kind decides: a call's analysis stands in for the
    // select's.
    ASSERT_EQ(SCR_AnalyseSQL(&f.state.mainAnalysis, c.sql, 1, 0), ERR_NONE);
    ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_NONE);
    EXPECT_EQ(Count(AGENT_SLOT_DRV_CloseCursor, kStmt), c.closes);
  }
}

// An updatable static cursor keeps a keyset: the rowset's statuses are the
// key statuses; updated (2) and error (5) are shown as success and reset in
// the keyset itself, deleted (1) and added (4) are kept.
TEST_F(FetchStatic, StatusesFromTheKeyStatuses) {
  f.state.rowsetSize = 5;
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 6));
  SetKeys({"1", "2", "3", "4", "5", "6"});
  SetStatuses({RS_ROW_UPDATED, RS_ROW_SUCCESS, RS_ROW_DELETED, RS_ROW_UPDATED, RS_ROW_ADDED, RS_ROW_ERROR});
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 2), ERR_NONE);
  EXPECT_EQ(Rows(), (Strings{"r2", "r3", "r4", "r5", "r6"}));
  EXPECT_EQ(Statuses(), (std::vector<int16_t>{0, 1, 0, 4, 0}));
  EXPECT_EQ(std::vector<int16_t>(f.keyset.statuses, f.keyset.statuses + 6),
            (std::vector<int16_t>{RS_ROW_UPDATED, 0, 1, 0, 4, 0}));
}

// Values concurrency over 6000 rows: the values are read once into their
// cache, which spills like the result; each rowset moves the values window
// over its rows, so values row (row - window start) belongs to the row.
TEST_F(FetchStatic, ValuesPagedWithTheRowsPast5000) {
  f.state.concurrency = CS_VALUES;
  f.TableColumns({"b"});
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 6000));
  script.Batch(Numbered(6000, "v"));
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 5501), ERR_NONE);
  EXPECT_EQ(Prepared(kAux2), Strings{"SELECT b FROM t"});
  EXPECT_EQ(Rows(), (Strings{"r5501", "r5502", "r5503"}));
  ASSERT_EQ(f.state.valuesCache.state, DSC_SPILLED);
  for (int32_t row : {5501, 12, 5998, 3000}) {
    SCOPED_TRACE(row);
    ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), row), ERR_NONE);
    const int32_t at = row - 1 - f.state.valuesWindowStart;
    ASSERT_GE(f.state.valuesWindowStart, 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ValuesRow(at + i), "v" + std::to_string(row + i));
    EXPECT_EQ(Rows()[0], "r" + std::to_string(row));
  }
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute, kAux2), 1u);  // read once
}

// Values that cannot be read fail the first fetch with their error, but the
// result stays read and closed: the next fetch serves its rows.
TEST_F(FetchStatic, FailedValuesKeepTheResult) {
  f.state.concurrency = CS_VALUES;
  f.TableColumns({"b"});
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 3));
  failExecuteAt = 1;  // the values query
  failExecute = ERR_SYNTAX;
  EXPECT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_SYNTAX);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_CloseCursor, kStmt), 1u);
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_NONE);
  EXPECT_EQ(Rows(), (Strings{"r1", "r2", "r3"}));
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Execute, kAux2), 1u);
}

// Compare mode 2: no values query; the values are a copy of the rowset's
// rows. Lock concurrency by update: every row locked at the first fetch.
TEST_F(FetchStatic, CompareMode2AndLocks) {
  f.state.concurrency = CS_VALUES;
  f.state.compareMode = 2;
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 4));
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 2), ERR_NONE);
  EXPECT_EQ(Count(AGENT_SLOT_DRV_Prepare, kAux2), 0u);
  ASSERT_NE(f.state.valuesRows, nullptr);
  ASSERT_EQ(f.state.valuesRows->rowCount, 3);
  EXPECT_EQ(ValuesRow(0), "r2");
  EXPECT_EQ(ValuesRow(2), "r4");
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_NONE);
  EXPECT_EQ(ValuesRow(0), "r1");

  f.state.flags = 0;
  f.state.compareMode = 1;
  f.state.concurrency = CS_LOCK;
  f.state.lockByUpdate = 1;
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 4));
  SetKeys({"1", "2", "3", "4"});
  SetStatuses({0, 0, 0, 0});
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_NONE);
  EXPECT_EQ(Prepared(kAux1), Strings{"UPDATE t SET k = ? WHERE k = ?"});
  EXPECT_EQ(Params(kAux1), (Strings{"1|1", "2|2", "3|3", "4|4"}));
  script.calls.clear();
  ASSERT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 2), ERR_NONE);
  EXPECT_TRUE(script.Of(AGENT_SLOT_DRV_Execute, kAux1).empty());  // locked once per execution
  // A lock the database refuses: the rows still come, with 81.
  f.state.flags = 0;
  ASSERT_NO_FATAL_FAILURE(Result("SELECT a FROM t", 4));
  rowCounts = {1, 0};
  EXPECT_EQ(scs_p_FetchStatic(&f.state, Rowset(), 1), ERR_ERROR_IN_ROW);
  EXPECT_EQ(Rows(), (Strings{"r1", "r2", "r3"}));
}

}  // namespace
