// Data at execution, SetPos and bulk operations over the fake agent: the
// piece rules of SQLPutData, a SetPos update whose column arrives through
// SQLParamData/SQLPutData, the row buffer's cells, and the bookmark checks
// and fill of SQLBulkOperations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc/bind.h"
#include "odbc/dae.h"
#include "odbc/describe.h"
#include "odbc/fetch.h"
#include "odbc/rowset.h"
#include "odbc/setpos.h"
#include "tests/unit/stmt_testing.h"

namespace {

void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// --- AppendPiece -------------------------------------------------------------------

struct PieceRow {
  const char *name;
  int16_t cType;
  std::vector<int64_t> lengths;  // one SQLPutData each, over kSource
  int32_t error;                 // of the last call
  uint64_t held;                 // bytes held afterwards
};
const char kSource[] = "abcdefghijklmnopqrstuvwxyz";
class Pieces : public ::testing::TestWithParam<PieceRow> {};
TEST_P(Pieces, Rule) {
  const PieceRow &p = GetParam();
  void *pieces[2] = {};
  uint64_t lengths[2] = {};
  int32_t rc = 0;
  for (int64_t n : p.lengths) rc = AppendPiece(pieces, lengths, 2, 0, p.cType, kSource, n);
  EXPECT_EQ(rc, p.error);
  EXPECT_EQ(lengths[0], p.held);
  EXPECT_EQ(pieces[1], nullptr);
  if (p.held > 0) {
    EXPECT_EQ(memcmp(pieces[0], kSource, p.held < 4 ? p.held : 4), 0);
  }
  heap_Free(pieces[0]);
}
const PieceRow kPieces[] = {
    {"FourZeroSix", SQL_C_CHAR, {4, 0, 6}, 0, 10},
    {"NtsNarrow", SQL_C_CHAR, {SQL_NTS}, 0, 26},
    {"NullDataDropsPieces", SQL_C_CHAR, {4, SQL_NULL_DATA}, 0, 0},
    {"BadLength", SQL_C_CHAR, {-7}, 21, 0},
    {"LongLengthZero", SQL_C_LONG, {0}, 0, 4},
    {"LongLengthTwo", SQL_C_LONG, {2}, 0, 4},
    {"LongLengthHundredReplaces", SQL_C_LONG, {100, 100}, 0, 4},
    {"LongNts", SQL_C_LONG, {SQL_NTS}, 0, 4},
    {"DoubleZero", SQL_C_DOUBLE, {0}, 0, 8},
};
INSTANTIATE_TEST_SUITE_P(Rows, Pieces, ::testing::ValuesIn(kPieces),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PiecesWide, NtsCountsUnitsAndNullPointerFails) {
  void *pieces[1] = {};
  uint64_t lengths[1] = {};
  const SQLWCHAR text[] = {0x00E9, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_WCHAR, text, SQL_NTS), 0);
  EXPECT_EQ(lengths[0], 6u);
  EXPECT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_CHAR, nullptr, SQL_NULL_DATA), 21);
  EXPECT_EQ(lengths[0], 6u);  // a failed call keeps the pieces
  heap_Free(pieces[0]);
}

// --- SetPos and bulk over a hand-made rowset ----------------------------------------

struct Seen {
  std::vector<int32_t> setPosRows;
  RowBuffer *values = nullptr;  // copy of the last update buffer
  std::vector<uint16_t> columns;
  std::vector<int32_t> bookmarks;
  int answer = 0;
};
Seen *g_seen = nullptr;

int FakeSetPos(uint32_t, int32_t row, int32_t, int32_t, uint16_t **outStatus, int32_t *outCount, RowBuffer *values,
               uint16_t *columns) {
  g_seen->setPosRows.push_back(row);
  const int32_t n = values != nullptr ? values->rowCount : 1;
  if (values != nullptr) {
    if (g_seen->values != nullptr) {
      RB_Destroy(g_seen->values);
      heap_Free(g_seen->values);
      g_seen->values = nullptr;
    }
    EXPECT_EQ(RB_Copy(&g_seen->values, values), 0);
    g_seen->columns.assign(columns, columns + (columns != nullptr ? values->colCount : 0));
    // The agent owns them (no AGH_CALLER_OWNS_ROWS).
    RB_Destroy(values);
    heap_Free(values);
    heap_Free(columns);
  }
  if (outStatus != nullptr) {
    *outStatus = static_cast<uint16_t *>(heap_Calloc(static_cast<size_t>(n), sizeof(uint16_t)));
    for (int32_t i = 0; i < n; ++i) (*outStatus)[i] = SQL_ROW_UPDATED;
    *outCount = n;
  }
  return g_seen->answer;
}

int FakeBulk(uint32_t, int32_t operation, const int32_t *bookmarks, int32_t count, RowBuffer *values, int16_t *columns,
             int, int16_t **outStatus, int16_t *outCount, RowsetStatusTable **outRowset) {
  g_seen->bookmarks.assign(bookmarks, bookmarks + count);
  if (values != nullptr) {
    RB_Destroy(values);
    heap_Free(values);
    heap_Free(columns);
  }
  *outStatus = nullptr;
  *outCount = 0;
  if (operation == 7 && outRowset != nullptr) {
    RowsetStatusTable *t = nullptr;
    EXPECT_EQ(RS_Create(&t, count), 0);
    ColDesc d{};
    d.sqlType = SQL_INTEGER;
    d.bufferType = BT_I32;
    d.bufferLength = 4;
    EXPECT_EQ(RB_FromColDescs(&d, 1, count, t->rows), 0);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t v = 100 + bookmarks[k];
      memcpy(CB_Cell(&t->rows->cols[0], k), &v, 4);
      t->rows->cols[0].ind[k] = 0;
      RS_SetRowStatus(t, k + 1, 0);
    }
    t->rows->rowCount = count;
    *outRowset = t;
  }
  return g_seen->answer;
}

class Rowset : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    world_.fake.SetResultColumns({FakeColumn{"A", SQL_INTEGER, BT_I32, 4, 10, 0, 11},
                                  FakeColumn{"B", SQL_VARCHAR, BT_CSTR, 20, 20, 0, 20},
                                  FakeColumn{"C", SQL_BIGINT, BT_FIXCHAR, 20, 19, 0, 20}});
    world_.fake.ops().DRV_SetPos = &FakeSetPos;
    world_.fake.ops().DRV_BulkOperations = &FakeBulk;
    world_.conn->cn_hasScrlCurs = 1;
    stmt_ = world_.NewStmt();
    stmt_->state = 2;
    stmt_->flags |= STMT_PREPARED | STMT_EXECUTED;
    ASSERT_NE(StmtDescribeCols(stmt_), nullptr);
    MakeRowset(3);
  }
  void TearDown() override {
    if (seen_.values != nullptr) {
      RB_Destroy(seen_.values);
      heap_Free(seen_.values);
    }
    g_seen = nullptr;
  }
  void MakeRowset(int32_t n) {
    CursorState &cs = stmt_->cursorState;
    cs.rowsetSize = n;
    cs.cursorType = CS_STATIC;
    cs.concurrency = CS_LOCK;
    cs.position = 1;
    cs.currentRow = 5;  // rowset row 1 is result row 5
    RowsetStatusTable *t = nullptr;
    ASSERT_EQ(RS_Create(&t, n), 0);
    for (int32_t k = 1; k <= n; ++k) RS_SetRowStatus(t, k, 0);
    cs.rowset = t;
    cs.rowStatusArray = status_;
  }
  // The bookmark column, bound as the binding code stores it.
  void BindBookmarks(SQLBIGINT *marks) {
    BoundColumn bc{};
    bc.column = 0;
    bc.cType = SQL_C_VARBOOKMARK;
    bc.data = marks;
    bc.bufferLength = 8;
    ASSERT_EQ(StmtBindColumn(stmt_, &bc), 0);
  }
  std::string State(int n = 1) { return GetRec(SQL_HANDLE_STMT, H(stmt_), static_cast<SQLSMALLINT>(n)).state; }

  Seen seen_;
  StmtWorld world_;
  OdbcStmt *stmt_ = nullptr;
  SQLUSMALLINT status_[3] = {9, 9, 9};
};

TEST_F(Rowset, UpdateWithDataAtExecutionBuildsAfterTheLastPiece) {
  SQLINTEGER a[3] = {1, 2, 3};
  char b[3][20] = {};
  SQLLEN bLen[3] = {0, SQL_DATA_AT_EXEC, 0};
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt_), 2, SQL_C_CHAR, b, 20, bLen), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(H(stmt_), 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA);
  EXPECT_TRUE(seen_.setPosRows.empty());
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_NEED_DATA);
  EXPECT_EQ(token, b[1]);
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("hel"), 3), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("lo"), 2), SQL_SUCCESS);
  EXPECT_TRUE(seen_.setPosRows.empty());
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_SUCCESS);
  ASSERT_EQ(seen_.setPosRows, std::vector<int32_t>{2});
  ASSERT_NE(seen_.values, nullptr);
  EXPECT_EQ(seen_.columns, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(seen_.values->rowCount, 1);
  EXPECT_EQ(seen_.values->cols[1].tag, BT_FIXCHAR);
  EXPECT_EQ(seen_.values->cols[1].width, 17u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&seen_.values->cols[1], 0))), "hello");
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(status_[0], 9);
  EXPECT_EQ(stmt_->daeState, 0);
  SQLULEN paramset = 0;
  EXPECT_EQ(SQLGetStmtAttr(H(stmt_), SQL_ATTR_PARAMSET_SIZE, &paramset, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(paramset, 1u);
}

TEST_F(Rowset, ColumnsTravelAscendingAndBigintIsPaddedText) {
  SQLBIGINT c[3] = {42, -7, 0};
  SQLINTEGER a[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(H(stmt_), 3, SQL_C_SBIGINT, c, 8, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(H(stmt_), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(seen_.setPosRows, std::vector<int32_t>{-2});
  EXPECT_EQ(seen_.columns, (std::vector<uint16_t>{1, 3}));
  ASSERT_EQ(seen_.values->rowCount, 3);
  const ColumnBuffer &big = seen_.values->cols[1];
  EXPECT_EQ(big.width, 32u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&big, 0)), 32), "42" + std::string(29, ' ') + '\0');
  EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&big, 1)), 31), "-7" + std::string(29, ' '));
}

TEST_F(Rowset, IgnorePatternThatDiffersIsRefused) {
  SQLINTEGER a[3] = {1, 2, 3};
  SQLLEN ind[3] = {4, SQL_COLUMN_IGNORE, 4};
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, ind), SQL_SUCCESS);
  EXPECT_EQ(SQLSetPos(H(stmt_), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
  EXPECT_TRUE(seen_.setPosRows.empty());
}

TEST_F(Rowset, OperationArrayAppliesToRowZeroOnly) {
  SQLINTEGER a[3] = {1, 2, 3};
  SQLUSMALLINT ops[3] = {SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_PROCEED};
  stmt_->ard->arrayStatusPtr = ops;
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(H(stmt_), 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(seen_.values->cols[0].ind[0], 0);
  EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
  ASSERT_EQ(SQLSetPos(H(stmt_), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(seen_.values->cols[0].ind[0], kRbIndIgnored);
  stmt_->ard->arrayStatusPtr = nullptr;
}

TEST_F(Rowset, RowAboveInt32IsRefusedBeforeNarrowing) {
  EXPECT_EQ(SQLSetPos(H(stmt_), 0xFFFFFFFEull, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY107");
}

TEST_F(Rowset, ForwardOnlyIsRefused) {
  stmt_->cursorState.cursorType = CS_FORWARD_ONLY;
  EXPECT_EQ(SQLSetPos(H(stmt_), 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "IM924");
}

TEST_F(Rowset, FetchByBookmarkKeepsTheApplicationsBookmarks) {
  stmt_->cursorState.currentRow = 1;
  stmt_->cursorState.useBookmarks = SQL_UB_VARIABLE;
  world_.conn->cursorDefaults.useBookmarks = SQL_UB_VARIABLE;
  SQLBIGINT marks[3] = {7, 3, 5};
  SQLINTEGER a[3] = {};
  stmt_->cursorState.currentRow = 3;  // rows 3 .. 5 are current
  marks[0] = 3;
  marks[1] = 5;
  marks[2] = 4;
  BindBookmarks(marks);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS);
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{3, 5, 4}));
  EXPECT_EQ(marks[0], 3);
  EXPECT_EQ(marks[1], 5);
  EXPECT_EQ(marks[2], 4);
  EXPECT_EQ(a[0], 103);
  EXPECT_EQ(a[1], 105);
  EXPECT_EQ(stmt_->cursorState.currentRow, -1);
}

TEST_F(Rowset, BookmarkPastTheRowsetIsRefusedWithoutAnAgentCall) {
  stmt_->cursorState.useBookmarks = SQL_UB_VARIABLE;
  SQLBIGINT marks[3] = {5, 6, 8};  // 8 is one past rows 5 .. 7
  BindBookmarks(marks);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "IM925");
  EXPECT_TRUE(seen_.bookmarks.empty());
}

}  // namespace
