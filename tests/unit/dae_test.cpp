// Data at execution, SetPos and bulk operations over the fake agent: the
// piece rules of SQLPutData, the parameter sequence of SQLExecute with
// SQLParamData/SQLPutData (driver-collected and asked for by the back end),
// the calls refused while values are pending, the SetPos check order and
// the agent's answers, who frees the buffers handed over, the row buffer's
// cells, and the bookmark arrays, fill and data at execution of
// SQLBulkOperations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "odbc/exec/dae.h"
#include "odbc/desc/describe.h"
#include "odbc/exec/fetch.h"
#include "scrs/cursor/rowset.h"
#include "odbc/exec/setpos.h"
#include "tests/unit/stmt_testing.h"
#include "util/errnums.h"

namespace {

// Tests keep the internal OdbcStmt so they can read its fields, and pass this value wherever an
// ODBC entry point wants the opaque statement handle.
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
// Two slots are passed but the calls name slot 0, so slot 1 must still be null at the end; a value
// there would mean that a piece landed in another row's slot.
TEST_P(Pieces, Rule) {
  const PieceRow &p = GetParam();
  void *pieces[2] = {};
  uint64_t lengths[2] = {};
  int32_t rc = 0;
  // Each call starts again at the first byte of kSource. The lengths 4, 0, 6 therefore leave
  // "abcd" followed by "abcdef", ten bytes that are not the first ten letters of the alphabet.
  for (int64_t n : p.lengths) rc = AppendPiece(pieces, lengths, 2, 0, p.cType, kSource, n);
  EXPECT_EQ(rc, p.error);
  EXPECT_EQ(lengths[0], p.held);
  EXPECT_EQ(pieces[1], nullptr);
  if (p.held > 0) {
    // At most four bytes are compared, because a second piece repeats the start of kSource:
    // "abcdabcdef" matches the source for four bytes and differs from the fifth on.
    EXPECT_EQ(memcmp(pieces[0], kSource, p.held < 4 ? p.held : 4), 0);
  }
  heap_Free(pieces[0]);
}
// Character pieces add up (4 + 0 + 6 = 10), and SQL_NTS takes the 26 letters without the
// terminator. SQL_NULL_DATA throws away the four bytes already held. The fixed-size types ignore
// the length, so 0, 2, 100 and SQL_NTS each hold 4 bytes for a long, and a second long replaces
// the first instead of making 8.
const PieceRow kPieces[] = {
    {"FourZeroSix", SQL_C_CHAR, {4, 0, 6}, ERR_NONE, 10},
    {"NtsNarrow", SQL_C_CHAR, {SQL_NTS}, ERR_NONE, 26},
    {"NullDataDropsPieces", SQL_C_CHAR, {4, SQL_NULL_DATA}, ERR_NONE, 0},
    {"BadLength", SQL_C_CHAR, {-7}, ERR_BAD_ARGUMENT, 0},
    {"LongLengthZero", SQL_C_LONG, {0}, ERR_NONE, 4},
    {"LongLengthTwo", SQL_C_LONG, {2}, ERR_NONE, 4},
    {"LongLengthHundredReplaces", SQL_C_LONG, {100, 100}, ERR_NONE, 4},
    {"LongNts", SQL_C_LONG, {SQL_NTS}, ERR_NONE, 4},
    {"DoubleZero", SQL_C_DOUBLE, {0}, ERR_NONE, 8},
};
INSTANTIATE_TEST_SUITE_P(Rows, Pieces, ::testing::ValuesIn(kPieces),
                         [](const auto &info) { return std::string(info.param.name); });

// SQL_NTS on wide text stops at the zero unit and counts units, not characters: the surrogate pair
// is two of the three units, and 3 units of 2 bytes give the 6 bytes held.
TEST(PiecesWide, NtsCountsUnitsAndNullPointerFails) {
  void *pieces[1] = {};
  uint64_t lengths[1] = {};
  const SQLWCHAR text[] = {0x00E9, 0xD83D, 0xDE00, 0};
  EXPECT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_WCHAR, text, SQL_NTS), 0);
  EXPECT_EQ(lengths[0], 6u);
  // The null pointer is refused even though the length is SQL_NULL_DATA. If the length were acted
  // on first, the six bytes held from the call above would be dropped.
  EXPECT_EQ(AppendPiece(pieces, lengths, 1, 0, SQL_C_CHAR, nullptr, SQL_NULL_DATA), 21);
  EXPECT_EQ(lengths[0], 6u);  // a failed call keeps the pieces
  heap_Free(pieces[0]);
}

// --- SetPos and bulk over a hand-made rowset ----------------------------------------

struct Seen {
  std::vector<int32_t> setPosRows;
  // Belongs to this record. KeepCopy releases the old copy before it makes the next one, and
  // TearDown of the fixture releases the last.
  RowBuffer *values = nullptr;  // copy of the last update buffer
  std::vector<uint16_t> columns;
  std::vector<int32_t> bookmarks;
  int answer = 0;
  // Has to agree with the flag on the connection's holder. If just one of the two is set, the row
  // buffer is freed by both sides or by neither.
  bool callerOwns = false;      // the holder carries AGH_CALLER_OWNS_ROWS
  bool giveStatuses = true;     // the agent hands out a status array
  uint16_t statusValue = SQL_ROW_UPDATED;
};
// The agent's entry points are plain function pointers without a context argument, so the fakes
// reach the running test through this global. SetUp points it at the fixture's record and TearDown
// clears it.
Seen *g_seen = nullptr;

// The copy has to stand on its own, because the fakes may free the original straight afterwards
// and the tests read the values once the ODBC call has returned. Releasing a buffer takes two
// steps: RB_Destroy for what it holds, heap_Free for the struct.
void KeepCopy(RowBuffer *values) {
  if (g_seen->values != nullptr) {
    RB_Destroy(g_seen->values);
    heap_Free(g_seen->values);
    g_seen->values = nullptr;
  }
  EXPECT_EQ(RB_Copy(&g_seen->values, values), 0);
}

// Stands in for the agent's SetPos. It notes the row number as sent, copies the values and
// columns, disposes of the originals if the agent owns them, and hands back one status per row of
// the buffer, or a single one when no buffer comes.
int FakeSetPos(uint32_t, int32_t row, int32_t, int32_t, uint16_t **outStatus, int32_t *outCount, RowBuffer *values,
               uint16_t *columns) {
  g_seen->setPosRows.push_back(row);
  const int32_t n = values != nullptr ? values->rowCount : 1;
  if (values != nullptr) {
    KeepCopy(values);
    // A null column list is recorded as an empty one. The list has to be copied before the block
    // below, which may free it.
    g_seen->columns.assign(columns, columns + (columns != nullptr ? values->colCount : 0));
    if (!g_seen->callerOwns) {  // the agent owns them unless the holder keeps them
      RB_Destroy(values);
      heap_Free(values);
      heap_Free(columns);
    }
  }
  // The array comes from heap_Calloc and passes to the driver through outStatus, so the driver has
  // to free it. Statuses are handed out whatever the answer is, errors included, which lets the
  // tests see whether the driver applies or drops them. With giveStatuses off, both outputs are
  // left untouched.
  if (outStatus != nullptr && g_seen->giveStatuses) {
    *outStatus = static_cast<uint16_t *>(heap_Calloc(static_cast<size_t>(n), sizeof(uint16_t)));
    for (int32_t i = 0; i < n; ++i) (*outStatus)[i] = g_seen->statusValue;
    *outCount = n;
  }
  return g_seen->answer;
}

// Stands in for the agent's bulk call. It records the bookmarks and, when values come, the rows
// and columns, and then answers operation 7 with a rowset and other operations with a status
// array. The same ownership rule holds as in FakeSetPos.
int FakeBulk(uint32_t, int32_t operation, const int32_t *bookmarks, int32_t count, RowBuffer *values, int16_t *columns,
             int columnCount, int16_t **outStatus, int16_t *outCount, RowsetStatusTable **outRowset) {
  g_seen->bookmarks.assign(bookmarks, bookmarks + count);
  if (values != nullptr) {
    KeepCopy(values);
    g_seen->columns.assign(columns, columns + columnCount);
    if (!g_seen->callerOwns) {
      RB_Destroy(values);
      heap_Free(values);
      heap_Free(columns);
    }
  }
  *outStatus = nullptr;
  *outCount = 0;
  if (g_seen->giveStatuses && operation != 7) {
    *outStatus = static_cast<int16_t *>(heap_Calloc(static_cast<size_t>(count), sizeof(int16_t)));
    for (int32_t i = 0; i < count; ++i) (*outStatus)[i] = static_cast<int16_t>(g_seen->statusValue);
    *outCount = static_cast<int16_t>(count);
  }
  // Builds one INTEGER column whose value is 100 plus the bookmark, in the order asked: bookmarks
  // 7, 3, 5 give 107, 103, 105. A test can then tell from the bound buffer which bookmark filled
  // which row. The table and its rows pass to the driver.
  if (operation == 7 && outRowset != nullptr) {
    RowsetStatusTable *t = nullptr;
    EXPECT_EQ(RS_Create(&t, count), 0);
    ColDesc d{};
    d.sqlType = SQL_INTEGER;
    d.bufferType = BT_I32;
    d.bufferLength = 4;
    EXPECT_EQ(RB_FromColDescs(&d, 1, count, t->rows), 0);
    // Cells and indicators count rows from 0, the status table counts them from 1, hence the k +
    // 1.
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

// One cell as a short text: NULL, DAE, IGN, quoted text for tags 1 and 24
// (beyond ASCII as backslash-u and four hex digits), a number for tag 5, y-m-d[ h:m:s] for the date
// tags, len:hex for tag 16, hex otherwise.
std::string Cell(const ColumnBuffer &c, int row) {
  if (c.ind[row] == kRbIndNull) return "NULL";
  if (c.ind[row] == kRbIndDataAtExec) return "DAE";
  if (c.ind[row] == kRbIndIgnored) return "IGN";
  const uint8_t *p = CB_Cell(&c, static_cast<uint64_t>(row));
  std::string s;
  char b[64];
  switch (c.tag) {
    case BT_FIXCHAR:
      for (uint32_t i = 0; i < c.width && p[i] != 0; ++i) s += static_cast<char>(p[i]);
      return "'" + s + "'";
    case BT_FIXWCHAR:
      // Steps by 16-bit units and stops at a zero unit or at the cell's width; the i + 1 test
      // keeps an odd width from reading past the cell. A surrogate pair comes out as two escapes,
      // since units are not joined into characters.
      for (uint32_t i = 0; i + 1 < c.width; i += 2) {
        uint16_t u;
        memcpy(&u, p + i, 2);
        if (u == 0) break;
        if (u < 0x80) {
          s += static_cast<char>(u);
        } else {
          snprintf(b, sizeof b, "\\u%04x", u);
          s += b;
        }
      }
      return "'" + s + "'";
    case BT_I32: {
      int32_t v;
      memcpy(&v, p, 4);
      return std::to_string(v);
    }
    case BT_DATE: case BT_TIMESTAMP: {
      int16_t y, m, d;
      // Year, month and day lie at bytes 0, 2 and 4, and a timestamp goes on with hour, minute and
      // second at 6, 8 and 10. Bytes 12 to 15 of a timestamp are not shown, so a test that cares
      // about them has to compare raw bytes.
      memcpy(&y, p, 2), memcpy(&m, p + 2, 2), memcpy(&d, p + 4, 2);
      snprintf(b, sizeof b, "%d-%d-%d", y, m, d);
      s = b;
      if (c.tag == BT_TIMESTAMP) {
        uint16_t h, mi, se;
        memcpy(&h, p + 6, 2), memcpy(&mi, p + 8, 2), memcpy(&se, p + 10, 2);
        snprintf(b, sizeof b, " %d:%d:%d", h, mi, se);
        s += b;
      }
      return s;
    }
    case BT_LONGBIN: {
      // A long binary cell is reached through a pointer and a length, so the column's width says
      // nothing about the value; the length is printed in front of the bytes.
      const LongCell cell = CB_GetLong(&c, static_cast<uint64_t>(row));
      s = std::to_string(cell.len) + ":";
      for (int32_t i = 0; i < cell.len; ++i) snprintf(b, sizeof b, "%02x", static_cast<const uint8_t *>(cell.ptr)[i]), s += b;
      return s;
    }
    default:
      for (uint32_t i = 0; i < c.width; ++i) snprintf(b, sizeof b, "%02x", p[i]), s += b;
      return s;
  }
}

// "t<tag> w<width> | cell | cell ..." of one column.
std::string Column(const RowBuffer *rb, int col) {
  if (rb == nullptr) return "no rows";
  const ColumnBuffer &c = rb->cols[col];
  std::string s = "t" + std::to_string(c.tag) + " w" + std::to_string(c.width);
  for (int r = 0; r < rb->rowCount; ++r) s += " | " + Cell(c, r);
  return s;
}

// Puts a statement straight into the executed state with a rowset in place, without running a
// prepare, an execute or a fetch. SetUp leaves every SetPos precondition met, so that a test has
// to break just the one it is about.
class Rowset : public ::testing::Test {
 public:
  void SetUp() override {
    g_seen = &seen_;
    // The tests name these columns by number, 1 to 4. Column 3 is a BIGINT whose buffer type is
    // text, and column 4 is the one date-time column, which matters for how escape literals are
    // read.
    world_.fake.SetResultColumns({FakeColumn{"A", SQL_INTEGER, BT_I32, 4, 10, 0, 11},
                                  FakeColumn{"B", SQL_VARCHAR, BT_CSTR, 20, 20, 0, 20},
                                  FakeColumn{"C", SQL_BIGINT, BT_FIXCHAR, 20, 19, 0, 20},
                                  FakeColumn{"D", SQL_TYPE_TIMESTAMP, BT_TIMESTAMP, 16, 26, 6, 26}});
    world_.fake.ops().DRV_SetPos = &FakeSetPos;
    world_.fake.ops().DRV_BulkOperations = &FakeBulk;
    // Without this capability SQLSetPos answers IM001 before it looks at the cursor, as the
    // NoScroll rows of kChecks show.
    world_.conn->cn_hasScrlCurs = 1;
    stmt_ = world_.NewStmt();
    stmt_->state = STMT_STATE_ACTIVE;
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
  // Sets up n rows that all read as successfully fetched, under a static, updatable cursor. The
  // old rowset pointer is overwritten, so a test that calls this again has to RS_Free the first
  // one. At most 5 rows fit, because status_ has five entries.
  void MakeRowset(int32_t n) {
    CursorState &cs = stmt_->cursorState;
    cs.rowsetSize = n;
    cs.cursorType = CS_STATIC;
    cs.concurrency = CS_LOCK;
    cs.position = 1;
    // Bookmarks are result row numbers, so with n = 3 the valid ones are 5, 6 and 7. A test that
    // wants another start sets currentRow after this call, since this line would overwrite it.
    cs.currentRow = 5;  // rowset row 1 is result row 5
    RowsetStatusTable *t = nullptr;
    ASSERT_EQ(RS_Create(&t, n), 0);
    for (int32_t k = 1; k <= n; ++k) RS_SetRowStatus(t, k, 0);
    cs.rowset = t;
    // Statuses of SQLSetPos arrive in this array. Those of SQLBulkOperations go to the array of
    // the IRD instead, which the bulk tests set for themselves.
    cs.rowStatusArray = status_;
  }
  // The bookmark column, bound as the binding code stores it.
  void BindBookmarks(SQLBIGINT *marks) {
    stmt_->cursorState.useBookmarks = SQL_UB_VARIABLE;
    world_.fake.SetInfo(agent_GetInfoIntCode(SQL_BOOKMARK_PERSISTENCE), SQL_BP_DELETE);
    ASSERT_EQ(SQLBindCol(H(stmt_), 0, SQL_C_VARBOOKMARK, marks, 8, nullptr), SQL_SUCCESS) << State();
  }
  std::string State(int n = 1) { return GetRec(SQL_HANDLE_STMT, H(stmt_), static_cast<SQLSMALLINT>(n)).state; }

  Seen seen_;
  StmtWorld world_;
  OdbcStmt *stmt_ = nullptr;
  // No ODBC row status has the value 9, so an entry that still reads 9 was not written by the
  // driver.
  SQLUSMALLINT status_[5] = {9, 9, 9, 9, 9};
};

// Follows one withheld value from start to end: SQLSetPos returns SQL_NEED_DATA, SQLParamData
// names the buffer, SQLPutData stores the pieces, and the second SQLParamData builds the row and
// calls the agent. The checks that setPosRows is empty pin the agent call to that last step.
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
  // The token is the bound address of the row being changed. Row 2 lies one element of 20 bytes
  // into b, hence b[1] and not b.
  EXPECT_EQ(token, b[1]);
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("hel"), 3), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("lo"), 2), SQL_SUCCESS);
  EXPECT_TRUE(seen_.setPosRows.empty());
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_SUCCESS);
  ASSERT_EQ(seen_.setPosRows, std::vector<int32_t>{2});
  ASSERT_NE(seen_.values, nullptr);
  EXPECT_EQ(seen_.columns, (std::vector<uint16_t>{1, 2}));
  // One row is sent for a single-row update, so the new value is in cell row 0 although it belongs
  // to rowset row 2.
  EXPECT_EQ(seen_.values->rowCount, 1);
  EXPECT_EQ(seen_.values->cols[1].tag, BT_FIXCHAR);
  // Text cells of a row change are at least 17 bytes wide here: the five letters of "hello" still
  // give 17, while the 26 characters of a timestamp literal give 27 with the terminator.
  EXPECT_EQ(seen_.values->cols[1].width, 17u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&seen_.values->cols[1], 0))), "hello");
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(status_[0], 9);
  EXPECT_EQ(stmt_->daeState, DAE_NONE);
  // Collecting values for a row change must not disturb the parameter side of the statement, so
  // the paramset size still reads 1.
  SQLULEN paramset = 0;
  EXPECT_EQ(SQLGetStmtAttr(H(stmt_), SQL_ATTR_PARAMSET_SIZE, &paramset, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(paramset, 1u);
}

// A big integer travels as its digits and a terminator: blanks after them
// would be stored in a text column.
TEST_F(Rowset, ColumnsTravelAscendingAndBigintIsItsDigits) {
  SQLBIGINT c[3] = {42, -7, 0};
  SQLINTEGER a[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(H(stmt_), 3, SQL_C_SBIGINT, c, 8, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(H(stmt_), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  // Row 0 stands for the whole rowset in SQLSetPos and goes to the agent as -2, with the three
  // rows in one buffer.
  EXPECT_EQ(seen_.setPosRows, std::vector<int32_t>{-2});
  EXPECT_EQ(seen_.columns, (std::vector<uint16_t>{1, 3}));
  ASSERT_EQ(seen_.values->rowCount, 3);
  // Column 3 was bound first but travels second, because the columns are sent in ascending order;
  // that makes it cols[1].
  const ColumnBuffer &big = seen_.values->cols[1];
  EXPECT_EQ(big.width, 32u);
  // The string is built with an explicit length of 32 so that the bytes after the digits are
  // compared as well. They have to be zero bytes, not blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&big, 0)), 32), "42" + std::string(30, '\0'));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(CB_Cell(&big, 1)), 32), "-7" + std::string(30, '\0'));
}

// One column list goes out for the whole rowset. A column that is ignored in row 2 but sent in
// rows 1 and 3 does not fit that list, so the driver answers HYC00 before it calls the agent.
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
  // Row 1 is marked SQL_ROW_IGNORE, yet naming it directly still updates it. The call for row 0
  // further down sends the same row as an ignored cell.
  ASSERT_EQ(SQLSetPos(H(stmt_), 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(seen_.values->cols[0].ind[0], 0);
  EXPECT_EQ(status_[0], SQL_ROW_UPDATED);
  ASSERT_EQ(SQLSetPos(H(stmt_), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(seen_.values->cols[0].ind[0], kRbIndIgnored);
  // The array is local to the test while the statement lives on in the fixture, so the descriptor
  // must not keep pointing at it. The other tests that lend a local array or offset to a
  // descriptor do the same.
  stmt_->ard->arrayStatusPtr = nullptr;
}

// Cut to 32 signed bits, 0xFFFFFFFE would be -2, the number that means the whole rowset to the
// agent. The range check therefore has to come before the conversion.
TEST_F(Rowset, RowAboveInt32IsRefusedBeforeNarrowing) {
  EXPECT_EQ(SQLSetPos(H(stmt_), 0xFFFFFFFEull, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY107");
}

TEST_F(Rowset, ForwardOnlyIsRefused) {
  stmt_->cursorState.cursorType = CS_FORWARD_ONLY;
  EXPECT_EQ(SQLSetPos(H(stmt_), 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(State(), "HY109");
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "HYC00");
}

// One bad bookmark refuses the whole operation: 5 and 6 are valid, but they are not sent on their
// own.
TEST_F(Rowset, BookmarkPastTheRowsetIsRefusedWithoutAnAgentCall) {
  stmt_->cursorState.useBookmarks = SQL_UB_VARIABLE;
  SQLBIGINT marks[3] = {5, 6, 8};  // 8 is one past rows 5 .. 7
  BindBookmarks(marks);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "IM925");
  EXPECT_TRUE(seen_.bookmarks.empty());
}


// --- Check order of SetPos ----------------------------------------------------------

struct CheckCase {
  const char *name;
  std::function<void(Rowset &)> setup;
  SQLSETPOSIROW row;
  SQLUSMALLINT operation;
  SQLUSMALLINT lock;
  SQLRETURN rc;
  const char *state;  // "" when no record is expected
};
class SetPosChecks : public Rowset, public ::testing::WithParamInterface<CheckCase> {};
// The value 77 is put into setPosRow and setPosOperation as a marker no case passes in, so a
// refused call that stored its arguments too early would show.
TEST_P(SetPosChecks, FirstFailingCheckAnswersAndNothingIsSent) {
  const CheckCase &c = GetParam();
  SQLINTEGER a[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  stmt_->cursorState.setPosRow = 77;
  stmt_->cursorState.setPosOperation = 77;
  c.setup(*this);
  // In an ODBC 2 environment the records read S1109 or S1C00 where the tests above see HY109 or
  // HYC00.
  world_.env->odbcVersion = SQL_OV_ODBC2;  // the states as the driver names them
  EXPECT_EQ(SQLSetPos(H(stmt_), c.row, c.operation, c.lock), c.rc);
  if (c.rc == SQL_ERROR) {
    EXPECT_EQ(State(), c.state);
    EXPECT_TRUE(seen_.setPosRows.empty());
    // Row and operation are kept only when every check passed.
    EXPECT_EQ(stmt_->cursorState.setPosRow, 77u);
    EXPECT_EQ(stmt_->cursorState.setPosOperation, 77);
  } else {
    EXPECT_EQ(stmt_->cursorState.setPosRow, c.row);
    EXPECT_EQ(stmt_->cursorState.setPosOperation, c.operation);
  }
}
// The helpers from here on break one precondition each, acting on the fixture after SetUp has made
// it good. Rows in the status table count from 1.
void NoScroll(Rowset &r) { r.world_.conn->cn_hasScrlCurs = 0; }
void ForwardOnly(Rowset &r) { r.stmt_->cursorState.cursorType = CS_FORWARD_ONLY; }
void ReadOnly(Rowset &r) { r.stmt_->cursorState.concurrency = CS_READ_ONLY; }
void NotExecuted(Rowset &r) { r.stmt_->state = STMT_STATE_ALLOCATED; }
void BeforeStart(Rowset &r) { r.stmt_->cursorState.position = CS_BEFORE_START; }
void AfterEnd(Rowset &r) { r.stmt_->cursorState.position = CS_AFTER_END; }
void RowTwoDeleted(Rowset &r) { RS_SetRowStatus(r.stmt_->cursorState.rowset, 2, RS_ROW_DELETED); }
void RowOneError(Rowset &r) { RS_SetRowStatus(r.stmt_->cursorState.rowset, 1, RS_ROW_ERROR); }
void LastNoRow(Rowset &r) { RS_SetRowStatus(r.stmt_->cursorState.rowset, 3, RS_ROW_NOROW); }
// The two setups are template arguments, so each pair is an ordinary function whose address fits
// into the table. A runs before B, but they touch different fields, so the order makes no
// difference.
template <void (*A)(Rowset &), void (*B)(Rowset &)>
void Both(Rowset &r) {
  A(r);
  B(r);
}
// Taken together the rows fix the order of checks: lock type, scroll support, forward-only,
// read-only, statement state, cursor position, row range, row status. For example, NoScroll with
// ForwardOnly must give IM001, not S1109, and row 4 of a three-row rowset gives S1107 even if row
// 2 is deleted. SQL_ADD skips the last three, so it passes before the first row.
const CheckCase kChecks[] = {
    {"LockBeforeAnything", &NoScroll, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE, SQL_ERROR, "S1C00"},
    {"NoScrollBeforeForwardOnly", &Both<NoScroll, ForwardOnly>, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR,
     "IM001"},
    {"ForwardOnlyBeforeReadOnly", &Both<ForwardOnly, ReadOnly>, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SQL_ERROR,
     "S1109"},
    {"ReadOnlyBeforeState", &Both<ReadOnly, NotExecuted>, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1092"},
    {"ReadOnlyRefusesAdd", &ReadOnly, 0, SQL_ADD, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1092"},
    {"PositionOnTheWholeRowset", [](Rowset &) {}, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1109"},
    {"ReadOnlyStillPositions", &ReadOnly, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, ""},
    {"StateBeforePosition", &Both<NotExecuted, BeforeStart>, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR,
     "24000"},
    {"PositionBeforeRowRange", &BeforeStart, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR, "24000"},
    {"AfterEnd", &AfterEnd, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE, SQL_ERROR, "24000"},
    {"RowPastRowset", [](Rowset &) {}, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1107"},
    {"RowRangeBeforeStatuses", &RowTwoDeleted, 4, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1107"},
    {"DeletedRowRefusesUpdate", &RowTwoDeleted, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1109"},
    {"DeletedRowRefusesRowZeroDelete", &RowTwoDeleted, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1109"},
    {"DeletedRowStillPositions", &RowTwoDeleted, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, ""},
    // A row whose change failed may be read again (SQL_REFRESH), not changed.
    {"ErrorRowRefusesUpdate", &RowOneError, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1109"},
    {"RowZeroWhoseLastRowIsMissing", &LastNoRow, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR, "S1109"},
    {"AddSkipsPositionAndRow", &Both<BeforeStart, LastNoRow>, 0, SQL_ADD, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, SetPosChecks, ::testing::ValuesIn(kChecks),
                         [](const auto &info) { return std::string(info.param.name); });

// Check 2 refreshes the bound addresses from the ARD bind offset even when a
// later check fails.
TEST_F(Rowset, BindOffsetIsAppliedBeforeTheForwardOnlyCheck) {
  SQLINTEGER a[6] = {};
  // The offset is counted in bytes: 3 elements of 4 bytes are 12, which moves the column from a[0]
  // to a[3]. The array has six elements so that three rows still fit behind the offset.
  SQLLEN offset = 3 * sizeof(SQLINTEGER);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  stmt_->ard->bindOffsetPtr = &offset;
  stmt_->cursorState.cursorType = CS_FORWARD_ONLY;
  EXPECT_EQ(SQLSetPos(H(stmt_), 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(StmtFindBoundCol(1, stmt_)->data, &a[3]);
  stmt_->ard->bindOffsetPtr = nullptr;
}

// --- Agent answers to SetPos ----------------------------------------------------------

struct AnswerCase {
  const char *name;
  SQLUSMALLINT operation;
  int answer;
  SQLRETURN rc;
  const char *state;     // first record; "" for none
  bool statusesApplied;  // the agent's 2s reach the row status array
  SQLSETPOSIROW row = 0;  // the SetPos row: the whole rowset, or one row for SQL_POSITION
};
class SetPosAnswers : public Rowset, public ::testing::WithParamInterface<AnswerCase> {};
TEST_P(SetPosAnswers, ReturnCodeAndStatuses) {
  const AnswerCase &c = GetParam();
  SQLINTEGER a[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  seen_.answer = c.answer;
  EXPECT_EQ(SQLSetPos(H(stmt_), c.row, c.operation, SQL_LOCK_NO_CHANGE), c.rc);
  // Exactly one agent call is expected for each case, also when the agent fails.
  ASSERT_EQ(seen_.setPosRows.size(), 1u);
  const ReadRecord rec = GetRec(SQL_HANDLE_STMT, H(stmt_), 1);
  if (*c.state == '\0') {
    EXPECT_EQ(rec.rc, SQL_NO_DATA);
  } else {
    EXPECT_EQ(rec.state, c.state);
  }
  // FakeSetPos hands out statuses with every answer here, so an array full of 9 after an error
  // proves that the driver dropped them.
  const uint16_t expected = c.statusesApplied ? SQL_ROW_UPDATED : 9;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status_[i], expected) << i;
  // The driver's own status table has to change together with the application's array, because
  // later SetPos calls check the row status in that table.
  EXPECT_EQ(RS_GetRowStatus(stmt_->cursorState.rowset, 2), c.statusesApplied ? RS_ROW_UPDATED : RS_ROW_SUCCESS);
  // Both are working buffers of one call. They have to be gone when it returns, whether the agent
  // accepted or refused the change.
  EXPECT_EQ(stmt_->setPosStatuses, nullptr);
  EXPECT_EQ(stmt_->setPosRows, nullptr);
}
// An answer of 0 is plain success. Several rows changed and no row changed both become 01001, and
// 81 becomes 01S01, each with SQL_SUCCESS_WITH_INFO and the statuses applied. An answer of 15 is
// an error, and the statuses are dropped. The SQL_POSITION case uses row 2 because that operation
// is refused for row 0.
const AnswerCase kAnswers[] = {
    {"UpdateDone", SQL_UPDATE, 0, SQL_SUCCESS, "", true},
    {"UpdateMoreThanOneRow", SQL_UPDATE, ERR_SEVERAL_ROWS_CHANGED, SQL_SUCCESS_WITH_INFO, "01001", true},
    // No row changed is a cursor operation conflict for an ODBC 3 application.
    {"UpdateNoRow", SQL_UPDATE, ERR_NO_ROWS_CHANGED, SQL_SUCCESS_WITH_INFO, "01001", true},
    {"UpdateSomeRowsFailed", SQL_UPDATE, 81, SQL_SUCCESS_WITH_INFO, "01S01", true},
    {"UpdateGeneralError", SQL_UPDATE, 15, SQL_ERROR, "HY000", false},
    {"AddDone", SQL_ADD, 0, SQL_SUCCESS, "", true},
    {"AddSomeRowsFailed", SQL_ADD, 81, SQL_SUCCESS_WITH_INFO, "01S01", true},
    {"AddGeneralError", SQL_ADD, 15, SQL_ERROR, "HY000", false},
    {"DeleteDone", SQL_DELETE, 0, SQL_SUCCESS, "", true},
    {"DeleteMoreThanOneRow", SQL_DELETE, ERR_SEVERAL_ROWS_CHANGED, SQL_SUCCESS_WITH_INFO, "01001", true},
    {"DeleteNoRow", SQL_DELETE, ERR_NO_ROWS_CHANGED, SQL_SUCCESS_WITH_INFO, "01001", true},
    {"DeleteGeneralError", SQL_DELETE, 15, SQL_ERROR, "HY000", false},
    {"PositionGeneralError", SQL_POSITION, 15, SQL_ERROR, "HY000", false, 2},
};
INSTANTIATE_TEST_SUITE_P(Rows, SetPosAnswers, ::testing::ValuesIn(kAnswers),
                         [](const auto &info) { return std::string(info.param.name); });

// --- SQL_REFRESH of rows read again --------------------------------------------------

// Column A (INTEGER) of rows given; 0 for a NULL row.
RowBuffer *IntRows(const std::vector<int32_t> &values) {
  auto *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rb, 1), 0);
  rb->colCount = 1;
  rb->cols[0].tag = BT_I32;
  rb->cols[0].width = 4;
  EXPECT_EQ(RB_AllocRows(rb, static_cast<int32_t>(values.size())), 0);
  for (size_t r = 0; r < values.size(); ++r) {
    std::memcpy(CB_Cell(&rb->cols[0], r), &values[r], 4);
    rb->cols[0].ind[r] = values[r] == 0 ? kRbIndNull : kRbIndValue;
  }
  rb->rowCount = static_cast<int32_t>(values.size());
  return rb;
}

// What the cursor layer reads again for a refresh: the rows and statuses
// below, for the layer's own refresh orientation only.
std::vector<int32_t> g_reread;
std::vector<int16_t> g_rereadStatuses;
int g_rereadAnswer = 0;
// Orientations other than the refresh one get ERR_NOT_CAPABLE, so a driver that used an ordinary
// fetch to read the rows again would fail the test. A forced error returns before the outputs are
// touched.
int FakeScrollFetch(uint32_t, RowsetStatusTable **outRowset, int32_t, int32_t *outFetched, int32_t *,
                    uint16_t orientation) {
  if (orientation != FETCH_REFRESH) return ERR_NOT_CAPABLE;
  if (g_rereadAnswer != 0) return g_rereadAnswer;
  RowsetStatusTable *t = nullptr;
  EXPECT_EQ(RS_Create(&t, static_cast<int32_t>(g_reread.size())), 0);
  RowBuffer *rows = IntRows(g_reread);
  // RS_Create gives the table a row buffer of its own. It has to be released before the prepared
  // rows take its place, or it would leak.
  RB_Destroy(t->rows);
  heap_Free(t->rows);
  t->rows = rows;
  for (size_t k = 0; k < g_rereadStatuses.size(); ++k)
    RS_SetRowStatus(t, static_cast<int32_t>(k + 1), g_rereadStatuses[k]);
  *outRowset = t;
  *outFetched = rows->rowCount;
  return 0;
}

// A keyset-driven cursor shows 1, 2, 3; read again the rows hold 1, 20 and
// a gone row. The buffers take the new values, row 2 reads as updated and
// row 3 as deleted (its buffer is not written); a static cursor shows its
// copy; a failed read is an error, not the rows shown.
TEST_F(Rowset, RefreshShowsTheRowsReadAgain) {
  struct Case {
    const char *name;
    int32_t cursorType;
    int answer;
    SQLRETURN rc;
    std::vector<SQLINTEGER> shown;
    std::vector<SQLUSMALLINT> statuses;
  } cases[] = {
      {"keyset-driven", CS_KEYSET_DRIVEN, 0, SQL_SUCCESS, {1, 20, 0},
       {SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_DELETED}},
      {"dynamic", CS_DYNAMIC, 0, SQL_SUCCESS, {1, 20, 0}, {SQL_ROW_SUCCESS, SQL_ROW_UPDATED, SQL_ROW_DELETED}},
      {"static keeps its copy", CS_STATIC, 0, SQL_SUCCESS, {1, 2, 3},
       {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}},
      {"read failed", CS_KEYSET_DRIVEN, ERR_GENERAL, SQL_ERROR, {0, 0, 0}, {9, 9, 9}},
  };
  world_.fake.ops().DRV_ScrollFetch = &FakeScrollFetch;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CursorState &cs = stmt_->cursorState;
    // A refresh may replace the rows and statuses of the rowset, so each case starts again from 1,
    // 2, 3 with three good rows.
    RB_Destroy(cs.rowset->rows);
    heap_Free(cs.rowset->rows);
    cs.rowset->rows = IntRows({1, 2, 3});
    for (int32_t k = 1; k <= 3; ++k) RS_SetRowStatus(cs.rowset, k, RS_ROW_SUCCESS);
    cs.cursorType = c.cursorType;
    g_reread = {1, 20, 0};
    g_rereadStatuses = {RS_ROW_SUCCESS, RS_ROW_SUCCESS, RS_ROW_DELETED};
    g_rereadAnswer = c.answer;
    SQLINTEGER a[3] = {0, 0, 0};
    for (SQLUSMALLINT &st : status_) st = 9;
    // The array lives for one turn of the loop, so the column has to be bound again each time, or
    // the driver would write to a dead address.
    ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLSetPos(H(stmt_), 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), c.rc);
    EXPECT_EQ((std::vector<SQLINTEGER>{a[0], a[1], a[2]}), c.shown);
    EXPECT_EQ((std::vector<SQLUSMALLINT>{status_[0], status_[1], status_[2]}), c.statuses);
  }
}

// --- Who frees the row buffer and the column list ------------------------------------

struct OwnerCase {
  const char *name;
  bool callerOwns;
  int answer;
};
class Ownership : public Rowset, public ::testing::WithParamInterface<OwnerCase> {};
// Run under LSan/ASan: a buffer freed by both sides or by neither fails.
TEST_P(Ownership, EachBufferIsFreedOnce) {
  const OwnerCase &c = GetParam();
  // The holder's flag tells the driver to free the buffers itself, and seen_.callerOwns on the
  // next line makes the fake leave them alone. The two have to be set together.
  if (c.callerOwns) world_.conn->holder.flags |= AGH_CALLER_OWNS_ROWS;
  seen_.callerOwns = c.callerOwns;
  seen_.answer = c.answer;
  SQLINTEGER a[3] = {1, 2, 3};
  char b[3][20] = {"x", "y", "z"};
  SQLLEN bLen[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
  SQLBIGINT marks[3] = {5, 6, 7};
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt_), 2, SQL_C_CHAR, b, 20, bLen), SQL_SUCCESS);
  BindBookmarks(marks);
  const SQLRETURN expected = c.answer == 0 ? SQL_SUCCESS : SQL_ERROR;
  EXPECT_EQ(SQLSetPos(H(stmt_), 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), expected);
  EXPECT_EQ(SQLSetPos(H(stmt_), 0, SQL_ADD, SQL_LOCK_NO_CHANGE), expected);
  EXPECT_EQ(SQLSetPos(H(stmt_), 1, SQL_DELETE, SQL_LOCK_NO_CHANGE), expected);
  EXPECT_EQ(seen_.setPosRows.size(), 3u);
  EXPECT_EQ(stmt_->setPosRows, nullptr);
  EXPECT_EQ(stmt_->setPosColumns, nullptr);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_UPDATE_BY_BOOKMARK), expected);
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(Column(seen_.values, 1), "t1 w17 | 'x' | 'y' | 'z'");
  EXPECT_EQ(stmt_->setPosStatuses, nullptr);
}
const OwnerCase kOwners[] = {
    {"AgentOwnsDone", false, 0},
    {"AgentOwnsRefused", false, 15},
    {"CallerOwnsDone", true, 0},
    {"CallerOwnsRefused", true, 15},
};
INSTANTIATE_TEST_SUITE_P(Rows, Ownership, ::testing::ValuesIn(kOwners),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Row buffer cells of SetPos --------------------------------------------------------

// Text bound to column B (VARCHAR) or D (TIMESTAMP): an escape literal is
// read as a parameter of the column's SQL type reads it, so only for the
// date-time column, and there as a structure only when every row's value
// is a literal of the one kind.
struct CellCase {
  const char *name;
  SQLUSMALLINT column;               // 2 (B, VARCHAR) or 4 (D, TIMESTAMP)
  std::vector<const char *> values;  // rowset rows 1..3; nullptr is NULL
  SQLSETPOSIROW row;
  const char *expected;              // Column(values, 0)
};
class SetPosCells : public Rowset, public ::testing::WithParamInterface<CellCase> {};
// One column is bound, so its cells are in column 0 of the buffer. The text buffers are 40 bytes
// per row, enough for the longest literal of 26 characters.
TEST_P(SetPosCells, EscapesConvertByTheColumnsType) {
  const CellCase &c = GetParam();
  char b[3][40] = {};
  SQLLEN bLen[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (c.values[i] == nullptr) {
      bLen[i] = SQL_NULL_DATA;
    } else {
      snprintf(b[i], sizeof b[i], "%s", c.values[i]);
      bLen[i] = SQL_NTS;
    }
  }
  ASSERT_EQ(SQLBindCol(H(stmt_), c.column, SQL_C_CHAR, b, 40, bLen), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(H(stmt_), c.row, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(Column(seen_.values, 0), c.expected);
}
const char kTs[] = "{ts '2001-02-03 04:05:06'}";
// The rows that travel decide together. One plain row turns the timestamp column into text, and
// the literal then shrinks to its 19 inner characters, though the cell stays 27 wide after the 26
// characters as bound. A date literal gets midnight in a timestamp column. With row 2 alone, the
// kind of text in rows 1 and 3 does not matter.
const CellCase kCells[] = {
    {"EveryRowATimestamp", 4, {kTs, kTs, kTs}, 0,
     "t13 w16 | 2001-2-3 4:5:6 | 2001-2-3 4:5:6 | 2001-2-3 4:5:6"},
    {"TimestampsAndANull", 4, {kTs, nullptr, kTs}, 0, "t13 w16 | 2001-2-3 4:5:6 | NULL | 2001-2-3 4:5:6"},
    {"OneLiteralAmongPlainRows", 4, {"plain", kTs, "x"}, 0, "t1 w27 | 'plain' | '2001-02-03 04:05:06' | 'x'"},
    {"DateLiteralForATimestampColumn", 4, {"{d '1999-12-31'}", kTs, kTs}, 0,
     "t13 w16 | 1999-12-31 0:0:0 | 2001-2-3 4:5:6 | 2001-2-3 4:5:6"},
    {"SingleRowLiteral", 4, {"plain", "{d '1999-12-31'}", "x"}, 2, "t13 w16 | 1999-12-31 0:0:0"},
    {"SingleRowPlainAmongLiterals", 4, {kTs, "short", kTs}, 2, "t1 w17 | 'short'"},
    {"VarcharKeepsEveryLiteral", 2, {kTs, kTs, kTs}, 0,
     "t1 w27 | '{ts '2001-02-03 04:05:06'}' | '{ts '2001-02-03 04:05:06'}' | '{ts '2001-02-03 04:05:06'}'"},
    {"VarcharKeepsALiteralAmongPlainRows", 2, {"plain", kTs, "x"}, 0,
     "t1 w27 | 'plain' | '{ts '2001-02-03 04:05:06'}' | 'x'"},
    {"VarcharSingleRowLiteral", 2, {"plain", "{d '1999-12-31'}", "x"}, 2, "t1 w17 | '{d '1999-12-31'}'"},
};
INSTANTIATE_TEST_SUITE_P(Rows, SetPosCells, ::testing::ValuesIn(kCells),
                         [](const auto &info) { return std::string(info.param.name); });

// 123456789012345678905 with scale 1: the digits a double would lose.
SQL_NUMERIC_STRUCT TwentyDigits() {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38, n.scale = 1, n.sign = 1;
  const uint8_t v[] = {0x39, 0x6C, 0x36, 0x2F, 0x81, 0x9F, 0x4E, 0xB1, 0x06};
  memcpy(n.val, v, sizeof v);
  return n;
}

TEST_F(Rowset, NumericTravelsAsExactText) {
  SQL_NUMERIC_STRUCT n[3] = {TwentyDigits(), TwentyDigits(), TwentyDigits()};
  // A sign of 0 means negative in SQL_NUMERIC_STRUCT and 1 means positive, so row 2 has to read
  // with a minus in front of the same digits.
  n[1].sign = 0;
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_NUMERIC, n, sizeof n[0], nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLSetPos(H(stmt_), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
  EXPECT_EQ(Column(seen_.values, 0),
            "t1 w64 | '12345678901234567890.5' | '-12345678901234567890.5' | '12345678901234567890.5'");
}

// --- Bookmark arrays ---------------------------------------------------------------------

TEST_F(Rowset, ColumnWiseBookmarksAfterTheBindOffset) {
  SQLBIGINT marks[5] = {99, 99, 7, 5, 6};  // the offset skips two
  SQLLEN offset = 2 * sizeof(SQLBIGINT);
  BindBookmarks(marks);
  stmt_->ard->bindOffsetPtr = &offset;
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{7, 5, 6}));
  stmt_->ard->bindOffsetPtr = nullptr;
}

// With row-wise binding the next value lies sizeof(Row) bytes further on, for the bookmark as well
// as for column 1. A driver that stepped by the 8 bytes of a bookmark would read a and aInd of the
// first row as bookmarks 2 and 3.
TEST_F(Rowset, RowWiseBookmarksStepByTheBindType) {
  struct Row {
    SQLBIGINT mark;
    SQLINTEGER a;
    SQLLEN aInd;
  } rows[3] = {{6, 1, 4}, {7, 2, 4}, {5, 3, 4}};
  ASSERT_EQ(SQLSetStmtAttr(H(stmt_), SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
            SQL_SUCCESS);
  BindBookmarks(&rows[0].mark);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, &rows[0].a, 4, &rows[0].aInd), SQL_SUCCESS);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{6, 7, 5}));
  EXPECT_EQ(Column(seen_.values, 0), "t5 w4 | 1 | 2 | 3");
}

// Cut to 32 bits, 0x100000005 is 5, a valid row of this rowset. Without the range check the delete
// would hit row 5 instead of being refused.
TEST_F(Rowset, BookmarkOutsideInt32IsRefused) {
  SQLBIGINT marks[3] = {5, 0x100000005LL, 6};
  BindBookmarks(marks);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "IM925");
  EXPECT_TRUE(seen_.bookmarks.empty());
}

// Without statuses from the agent every IRD status reads 5; without an IRD
// array nothing is written; rows processed and fetched are N either way.
TEST_F(Rowset, DeleteWithoutStatusArrays) {
  SQLBIGINT marks[3] = {5, 6, 7};
  BindBookmarks(marks);
  seen_.giveStatuses = false;
  SQLULEN fetched = 0;
  ASSERT_EQ(SQLSetStmtAttr(H(stmt_), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
  stmt_->ird->arrayStatusPtr = nullptr;
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS);
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(stmt_->cursorState.currentRow, -1);

  SQLUSMALLINT ird[4] = {9, 9, 9, 9};  // the last is a guard
  stmt_->ird->arrayStatusPtr = ird;
  // The first bulk call left currentRow at -1. Bookmarks are checked against the rows that start
  // there, so 5 to 7 would be out of range in the second call if it were not put back.
  stmt_->cursorState.currentRow = 5;
  fetched = 0;
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS);
  EXPECT_EQ(ird[0], SQL_ROW_ERROR);
  EXPECT_EQ(ird[2], SQL_ROW_ERROR);
  EXPECT_EQ(ird[3], 9);
  EXPECT_EQ(fetched, 3u);
  stmt_->ird->arrayStatusPtr = nullptr;
}

TEST_F(Rowset, FetchByBookmarksSevenThreeFive) {
  // MakeRowset overwrites the rowset pointer, so the three-row table made by SetUp has to be freed
  // first.
  RS_Free(&stmt_->cursorState.rowset);
  MakeRowset(5);  // rows 3 .. 7
  // Has to follow MakeRowset, which sets 5. With 5 rows from 3 on, the valid bookmarks are 3 to 7.
  stmt_->cursorState.currentRow = 3;
  SQLBIGINT marks[5] = {7, 3, 5, 4, 6};
  SQLINTEGER a[5] = {};
  BindBookmarks(marks);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_FETCH_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{7, 3, 5, 4, 6}));
  // The bookmark buffer is input and is bound as column 0 at the same time. After the fetch it has
  // to hold the same bookmarks in the order asked, next to the values 100 + bookmark.
  EXPECT_EQ(std::vector<SQLBIGINT>(marks, marks + 5), (std::vector<SQLBIGINT>{7, 3, 5, 4, 6}));
  EXPECT_EQ(std::vector<SQLINTEGER>(a, a + 5), (std::vector<SQLINTEGER>{107, 103, 105, 104, 106}));
}

// Bookmarks lie in the rowset the last fetch brought: an array size made
// smaller since counts the bookmarks and does not shrink that rowset.
TEST_F(Rowset, BookmarksOfTheFetchedRowsetAfterTheArraySizeShrank) {
  RS_Free(&stmt_->cursorState.rowset);
  MakeRowset(5);  // rows 3 .. 7
  stmt_->cursorState.currentRow = 3;
  stmt_->cursorState.rowsetSize = 3;
  SQLBIGINT marks[3] = {7, 3, 5};
  BindBookmarks(marks);
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << State();
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{7, 3, 5}));

  // The recorded bookmarks are cleared so that an empty vector proves no second agent call, and
  // the rowset is built anew because a bulk operation moves the cursor off it.
  seen_.bookmarks.clear();
  RS_Free(&stmt_->cursorState.rowset);
  MakeRowset(5);
  stmt_->cursorState.currentRow = 3;
  stmt_->cursorState.rowsetSize = 3;
  marks[0] = 8;  // past the fetched rowset
  EXPECT_EQ(SQLBulkOperations(H(stmt_), SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
  EXPECT_EQ(State(), "IM925");
  EXPECT_TRUE(seen_.bookmarks.empty());
}

// A bulk update whose values arrive through SQLParamData/SQLPutData: state 3
// while more are pending, 9 on the last, the agent called once after it.
TEST_F(Rowset, BulkUpdateThroughStatesThreeAndNine) {
  SQLBIGINT marks[3] = {5, 6, 7};
  SQLINTEGER a[3] = {1, 2, 3};
  char b[3][20] = {"", "mid", ""};
  // Rows 1 and 3 are withheld in both notations; SQL_LEN_DATA_AT_EXEC(5) is -100 - 5 = -105. Row 2
  // has its value bound, so SQLParamData must skip it and go from b[0] to b[2].
  SQLLEN bLen[3] = {SQL_DATA_AT_EXEC, SQL_NTS, SQL_LEN_DATA_AT_EXEC(5)};
  BindBookmarks(marks);
  ASSERT_EQ(SQLBindCol(H(stmt_), 2, SQL_C_CHAR, b, 20, bLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt_), 1, SQL_C_LONG, a, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBulkOperations(H(stmt_), SQL_UPDATE_BY_BOOKMARK), SQL_NEED_DATA) << State();
  EXPECT_EQ(stmt_->daeState, DAE_BULK);
  // Zero here means that the driver collects the values itself. That is why the agent sees no
  // bookmark until the last value is in.
  EXPECT_EQ(world_.conn->cn_hasV2DAE, 0);
  EXPECT_TRUE(seen_.bookmarks.empty());
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_NEED_DATA);
  EXPECT_EQ(token, b[0]);
  EXPECT_EQ(stmt_->daeState, DAE_BULK);
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("one"), 3), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_NEED_DATA);
  EXPECT_EQ(token, b[2]);
  // The state moves to DAE_BULK_LAST as soon as the last withheld value has been asked for, so the
  // next SQLParamData knows it has to finish the operation.
  EXPECT_EQ(stmt_->daeState, DAE_BULK_LAST);
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("th"), 2), SQL_SUCCESS);
  // Lengths may be mixed within one value: 2 bytes of "th" and a terminated "ree" join to "three".
  ASSERT_EQ(SQLPutData(H(stmt_), const_cast<char *>("ree"), SQL_NTS), SQL_SUCCESS);
  EXPECT_TRUE(seen_.bookmarks.empty());
  SQLUSMALLINT ird[3] = {9, 9, 9};
  stmt_->ird->arrayStatusPtr = ird;
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_SUCCESS) << State();
  EXPECT_EQ(seen_.bookmarks, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(seen_.columns, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(Column(seen_.values, 0), "t5 w4 | 1 | 2 | 3");
  EXPECT_EQ(Column(seen_.values, 1), "t1 w17 | 'one' | 'mid' | 'three'");
  EXPECT_EQ(ird[1], SQL_ROW_UPDATED);
  EXPECT_EQ(stmt_->daeState, DAE_NONE);
  EXPECT_EQ(stmt_->cursorState.currentRow, -1);
  EXPECT_EQ(stmt_->paramsetSize, 1u);
  // Once the operation is finished the sequence is closed, and a further SQLParamData is a
  // sequence error rather than a second update.
  EXPECT_EQ(SQLParamData(H(stmt_), &token), SQL_ERROR);
  EXPECT_EQ(State(), "HY010");
  stmt_->ird->arrayStatusPtr = nullptr;
}

// --- Parameters at execution, collected by the driver ------------------------------------

std::vector<FakeColumn> Params(int n) { return std::vector<FakeColumn>(static_cast<size_t>(n), FakeColumn{}); }

// A statement prepared with n parameter markers over the fake agent.
struct ExecWorld {
  explicit ExecWorld(int n, bool backend = false) {
    w.conn->cn_hasParamOp = 1;
    w.conn->cn_hasExecute2 = 1;
    w.conn->cn_hasV2DAE = backend ? 1 : 0;
    w.fake.SetParamColumns(Params(n));
    stmt = w.NewStmt();
    std::string sql = "INSERT INTO t VALUES (?";
    for (int i = 1; i < n; ++i) sql += ", ?";
    sql += ")";
    EXPECT_EQ(SQLPrepare(H(stmt), reinterpret_cast<SQLCHAR *>(sql.data()), SQL_NTS), SQL_SUCCESS);
  }
  // The parameter rows as the fake agent holds them for this statement. They are read after the
  // execute, to see what the driver really sent.
  RowBuffer *Sent() { return w.fake.Stmt(stmt->agentStmt)->params; }
  std::string State() { return GetRec(SQL_HANDLE_STMT, H(stmt), 1).state; }
  StmtWorld w;
  OdbcStmt *stmt = nullptr;
};

// Two withheld parameters around an ordinary one over a paramset of 3:
// pieces of 4, 0 and 6 bytes, a failed piece in between, WCHAR SQL_NTS,
// SQL_NULL_DATA alone and after pieces, an empty value, and a value that
// never got a SQLPutData.
TEST(ParamSequence, TwoWithheldAndOneOrdinaryOverThreeRows) {
  ExecWorld e(3);
  char a[3][8] = {};
  SQLLEN aLen[3] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(6), SQL_DATA_AT_EXEC};
  SQLINTEGER n[3] = {10, 20, 30};
  SQLWCHAR w[3][4] = {};
  SQLLEN wLen[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  SQLULEN processed = 99;
  SQLPOINTER token = nullptr;
  // State 0: both calls are sequence errors.
  EXPECT_EQ(SQLParamData(H(e.stmt), &token), SQL_ERROR);
  EXPECT_EQ(e.State(), "HY010");
  EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("x"), 1), SQL_ERROR);
  EXPECT_EQ(e.State(), "HY010");

  ASSERT_EQ(SQLSetStmtAttr(H(e.stmt), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(e.stmt), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, a, 8, aLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, n, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 3, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, w, 8, wLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  // SQLExecute has returned SQL_NEED_DATA without calling the agent. The count stays 0 until the
  // SQLParamData that follows the last value.
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_Execute), 0);

  // One turn of SQLParamData. The token is the start of the bound array in all three rows, unlike
  // the row address that SQLSetPos gives, so the application has to tell the row from the
  // processed count, which already includes the row being collected.
  struct Step {
    void *token;
    SQLULEN processed;
    std::function<void()> puts;
  };
  const SQLWCHAR wide[] = {0x00E9, 0xD83D, 0xDE00, 0};
  // Values are asked for row by row and, within a row, by parameter number. Parameter 2 has no
  // withheld length and does not appear.
  const Step steps[] = {
      {a, 1,
       [&] {
         EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("abcd"), 4), SQL_SUCCESS);
         EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("zz"), -7), SQL_ERROR);  // keeps "abcd"
         EXPECT_EQ(e.State(), "HY009");
         EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>(""), 0), SQL_SUCCESS);
         EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("efghij"), 6), SQL_SUCCESS);
       }},
      {w, 1, [&] { EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<SQLWCHAR *>(wide), SQL_NTS), SQL_SUCCESS); }},
      {a, 2, [&] { EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("x"), SQL_NULL_DATA), SQL_SUCCESS); }},
      {w, 2, [&] { EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("x"), 0), SQL_SUCCESS); }},
      {a, 3,
       [&] {
         EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("xy"), 2), SQL_SUCCESS);
         EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("x"), SQL_NULL_DATA), SQL_SUCCESS);
       }},
      {w, 3,
       [&] {
         // A NULL pointer fails even with SQL_NULL_DATA; nothing arrives.
         EXPECT_EQ(SQLPutData(H(e.stmt), nullptr, SQL_NULL_DATA), SQL_ERROR);
         EXPECT_EQ(e.State(), "HY009");
       }},
  };
  for (const Step &step : steps) {
    ASSERT_EQ(SQLParamData(H(e.stmt), &token), SQL_NEED_DATA) << e.State();
    EXPECT_EQ(token, step.token);
    EXPECT_EQ(processed, step.processed);
    step.puts();
  }
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_Execute), 0);
  ASSERT_EQ(SQLParamData(H(e.stmt), &token), SQL_SUCCESS) << e.State();
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_Execute), 1);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(e.stmt->daeState, DAE_NONE);
  // Row 1 joins 4 + 0 + 6 bytes, and the failed piece in between leaves no trace; the width is 10
  // plus a terminator. Row 2 got SQL_NULL_DATA alone, and in row 3 it wiped out the "xy" sent
  // before.
  EXPECT_EQ(Column(e.Sent(), 0), "t1 w11 | 'abcdefghij' | NULL | NULL");
  EXPECT_EQ(Column(e.Sent(), 1), "t5 w4 | 10 | 20 | 30");
  // Three units of 2 bytes and a terminator make the width 8. Row 2 got one piece of length 0 and
  // is an empty string, while row 3 had its single SQLPutData refused and is NULL.
  EXPECT_EQ(Column(e.Sent(), 2), "t24 w8 | '\\u00e9\\ud83d\\ude00' | '' | NULL");
  // The empty value is a value, not NULL.
  EXPECT_EQ(e.Sent()->cols[2].ind[1], kRbIndValue);
  EXPECT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("x"), 1), SQL_ERROR);
  EXPECT_EQ(e.State(), "HY010");
}

// Fixed-size C types take their octet size whatever the length says (under
// ASan a read past the 4-byte value fails).
class FixedPut : public ::testing::TestWithParam<SQLLEN> {};
TEST_P(FixedPut, LongTakesFourBytes) {
  ExecWorld e(1);
  SQLINTEGER bound = 0;
  SQLLEN len = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &bound, 0, &len),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(H(e.stmt), &token), SQL_NEED_DATA);
  auto first = std::make_unique<SQLINTEGER>(7);
  auto value = std::make_unique<SQLINTEGER>(42);
  ASSERT_EQ(SQLPutData(H(e.stmt), first.get(), GetParam()), SQL_SUCCESS);
  // For a fixed-size type a second SQLPutData takes the place of the first, so 42 is sent and not
  // 7.
  ASSERT_EQ(SQLPutData(H(e.stmt), value.get(), GetParam()), SQL_SUCCESS);  // replaces
  ASSERT_EQ(SQLParamData(H(e.stmt), &token), SQL_SUCCESS) << e.State();
  EXPECT_EQ(Column(e.Sent(), 0), "t5 w4 | 42");
}
// SQL_NTS is negative, and a minus sign is not allowed in a test name, so that length gets a word
// of its own.
INSTANTIATE_TEST_SUITE_P(Lengths, FixedPut, ::testing::Values(0, 2, 100, SQL_NTS), [](const auto &info) {
  return info.param == SQL_NTS ? std::string("Nts") : "Length" + std::to_string(info.param);
});

// --- Calls refused while data is pending -------------------------------------------------

struct PendingCase {
  const char *name;
  int where;  // where the record goes: 0 the statement, 1 the ARD, 2 the APD
  std::function<SQLRETURN(OdbcStmt *, SQLHDESC ard, SQLHDESC apd)> call;
};
// Targets that differ from the buffers bound in the test. If a refused bind took effect after all,
// the address checks would find one of these instead.
char g_other[8];
SQLLEN g_otherLen = SQL_NTS;
SQLINTEGER g_col;
class Pending : public ::testing::TestWithParam<PendingCase> {};
// Stops in the middle of a value, after the first piece "ab", and makes a call that would change a
// binding or an array size. The call has to fail with HY010, leave everything as it was, and not
// spoil the sequence, which is then finished normally.
TEST_P(Pending, RefusedAndNothingChanges) {
  const PendingCase &c = GetParam();
  ExecWorld e(1);
  char value[8] = {};
  SQLLEN len = SQL_DATA_AT_EXEC;
  SQLINTEGER col[2] = {};
  ASSERT_EQ(SQLSetStmtAttr(H(e.stmt), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(e.stmt), 1, SQL_C_LONG, col, 4, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, value, 8, &len),
            SQL_SUCCESS);
  SQLHDESC ard = nullptr, apd = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(H(e.stmt), SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtAttr(H(e.stmt), SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(H(e.stmt), &token), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("ab"), 2), SQL_SUCCESS);

  // Snapshot of the state before the refused call. The addresses of the binding array and of its
  // pieces are kept as well as the sizes, so a replaced array would be noticed even if its
  // contents were the same.
  const uint64_t paramset = e.stmt->paramsetSize;
  const uint64_t apdSize = e.stmt->apd->arraySize;
  const int32_t rowset = e.stmt->cursorState.rowsetSize;
  const ParamBinding *bindings = e.stmt->paramBindings;
  const int16_t state = e.stmt->daeState;
  void *pieces = e.stmt->paramBindings[0].pieces;
  EXPECT_EQ(c.call(e.stmt, ard, apd), SQL_ERROR);
  const SQLSMALLINT type = c.where == 0 ? SQL_HANDLE_STMT : SQL_HANDLE_DESC;
  void *handle = c.where == 0 ? H(e.stmt) : c.where == 1 ? ard : apd;
  EXPECT_EQ(GetRec(type, handle, 1).state, "HY010");
  EXPECT_EQ(e.stmt->paramsetSize, paramset);
  EXPECT_EQ(e.stmt->apd->arraySize, apdSize);
  EXPECT_EQ(e.stmt->ard->arraySize, 2u);
  EXPECT_EQ(e.stmt->cursorState.rowsetSize, rowset);
  EXPECT_EQ(e.stmt->paramBindings, bindings);
  EXPECT_EQ(e.stmt->paramBindings[0].data, value);
  EXPECT_EQ(e.stmt->paramBindings[0].octetLengthPtr, &len);
  EXPECT_EQ(static_cast<void *>(e.stmt->paramBindings[0].pieces), pieces);
  ASSERT_NE(StmtFindBoundCol(1, e.stmt), nullptr);
  EXPECT_EQ(StmtFindBoundCol(1, e.stmt)->data, col);
  // Guards against a half-done bind: the case that binds column 2 must not leave an entry for it.
  EXPECT_EQ(StmtFindBoundCol(2, e.stmt), nullptr);
  EXPECT_EQ(e.stmt->daeState, state);

  // "cd" has to join the "ab" sent before the refused call. The result 'abcd' in a cell of 4 + 1
  // bytes shows that the piece survived.
  ASSERT_EQ(SQLPutData(H(e.stmt), const_cast<char *>("cd"), 2), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(H(e.stmt), &token), SQL_SUCCESS) << e.State();
  EXPECT_EQ(Column(e.Sent(), 0), "t1 w5 | 'abcd'");
}
// The size cases ask for 5, which differs from the row array size of 2 set in the test and from
// the paramset size left at its default. The row array size is tried through four routes: two
// statement attributes, the old statement option and the ARD field.
const PendingCase kPending[] = {
    {"BindCol", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) { return SQLBindCol(H(s), 1, SQL_C_LONG, &g_col, 4, nullptr); }},
    {"BindColNewColumn", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) { return SQLBindCol(H(s), 2, SQL_C_LONG, &g_col, 4, nullptr); }},
    {"BindParameter", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) {
       return SQLBindParameter(H(s), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, g_other, 8, &g_otherLen);
     }},
    {"BindParameterNewMarker", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) {
       return SQLBindParameter(H(s), 9, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, g_other, 8, &g_otherLen);
     }},
    {"SetParam", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) {
       return SQLSetParam(H(s), 1, SQL_C_CHAR, SQL_VARCHAR, 8, 0, g_other, &g_otherLen);
     }},
    {"Unbind", 0, [](OdbcStmt *s, SQLHDESC, SQLHDESC) { return SQLFreeStmt(H(s), SQL_UNBIND); }},
    {"ResetParams", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) { return SQLFreeStmt(H(s), SQL_RESET_PARAMS); }},
    {"ParamsetSize", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) {
       return SQLSetStmtAttr(H(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
     }},
    {"ParamOptions", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) { return SQLParamOptions(H(s), 5, nullptr); }},
    {"RowArraySize", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) {
       return SQLSetStmtAttr(H(s), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
     }},
    {"RowsetSizeAttr", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) {
       return SQLSetStmtAttr(H(s), SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
     }},
    {"RowsetSizeOption", 0,
     [](OdbcStmt *s, SQLHDESC, SQLHDESC) { return SQLSetStmtOption(H(s), SQL_ROWSET_SIZE, 5); }},
    {"ArdArraySize", 1,
     [](OdbcStmt *, SQLHDESC ard, SQLHDESC) {
       return SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
     }},
    {"ApdArraySize", 2,
     [](OdbcStmt *, SQLHDESC, SQLHDESC apd) {
       return SQLSetDescField(apd, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
     }},
    {"ApdDataPointer", 2,
     [](OdbcStmt *, SQLHDESC, SQLHDESC apd) { return SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, g_other, 0); }},
    {"ArdDataPointer", 1,
     [](OdbcStmt *, SQLHDESC ard, SQLHDESC) { return SQLSetDescField(ard, 1, SQL_DESC_DATA_PTR, &g_col, 0); }},
};
INSTANTIATE_TEST_SUITE_P(Calls, Pending, ::testing::ValuesIn(kPending),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Back-end variant ------------------------------------------------------------------

// The agent's side of DRV_ParamData / DRV_PutData: a script of answers, and
// a record of every piece received.
struct AskStep {
  int answer;
  uint16_t item;
  int32_t row;
};
struct PutSeen {
  int tag;
  int nullMarker;
  std::string bytes;
};
// The asks are used up in order, with next pointing at the following one. askCalls also counts
// calls beyond the end of the script, so a test can prove that the driver made no extra call.
struct BackendScript {
  std::vector<AskStep> asks;
  size_t next = 0;
  int askCalls = 0;
  std::vector<PutSeen> puts;
};
BackendScript *g_backend = nullptr;

int FakeParamData(uint32_t, uint16_t *item, int32_t *row, void **, int) {
  ++g_backend->askCalls;
  // A call past the end of the script gets an error answer, so a driver that asks too often fails
  // the test instead of reading outside the vector.
  if (g_backend->next >= g_backend->asks.size()) return 15;
  const AskStep &s = g_backend->asks[g_backend->next++];
  *item = s.item;
  *row = s.row;
  return s.answer;
}

// The bytes are copied, since the caller's data need not live longer than the call. A null data
// pointer is recorded as the text "<null>", which keeps it apart from an empty piece.
int FakePutData(uint32_t, int bufferType, int nullMarker, const void *data, int64_t size) {
  const auto *p = static_cast<const char *>(data);
  g_backend->puts.push_back(PutSeen{bufferType, nullMarker, p != nullptr ? std::string(p, p + size) : "<null>"});
  return 0;
}

std::string Hex(const std::string &bytes) {
  std::string s;
  char b[4];
  // Going through unsigned char matters: a signed 0xE9 would widen to ffffffe9 and be cut off in
  // the four-byte buffer.
  for (unsigned char ch : bytes) snprintf(b, sizeof b, "%02x", ch), s += b;
  return s;
}

// Connects a script to an ExecWorld whose agent does the asking. The execute hook captures this
// and the global points at the member script, so the object has to stay where it was built, and
// one may exist at a time.
struct Backend {
  explicit Backend(int params) : e(params, true) {
    g_backend = &script;
    e.w.fake.ops().DRV_ParamData = &FakeParamData;
    e.w.fake.ops().DRV_PutData = &FakePutData;
    e.w.fake.SetHook(AGENT_SLOT_DRV_Execute, [this](uint32_t) { return executeAnswer; });
  }
  ~Backend() { g_backend = nullptr; }
  ExecWorld e;
  BackendScript script;
  // This answer is what makes SQLExecute return SQL_NEED_DATA, although the agent has already been
  // called by then.
  int executeAnswer = ERR_AGENT_NEEDS_DATA;
};

// The agent names the parameters it wants, in its own order, row by row;
// its final answer finishes the execute.
TEST(BackendParams, ParamDataLoop) {
  Backend be(3);
  OdbcStmt *s = be.e.stmt;
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(H(s), &token), SQL_ERROR);  // state 0: no agent call
  EXPECT_EQ(be.e.State(), "HY010");
  EXPECT_EQ(be.script.askCalls, 0);

  char a[2][8] = {};
  char c[2][8] = {};
  SQLINTEGER n[2] = {1, 2};
  SQLLEN dae[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  SQLULEN processed = 0;
  ASSERT_EQ(SQLSetStmtAttr(H(s), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(H(s), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(s), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, a, 8, dae), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(s), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, n, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(s), 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, c, 8, dae), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(s)), SQL_NEED_DATA) << be.e.State();
  // The rows go to the agent at the execute with markers in place of the withheld values; the text
  // column is 1 byte wide as it holds none.
  EXPECT_EQ(Column(s->paramRows, 0), "t1 w1 | DAE | DAE");
  EXPECT_EQ(Column(s->paramRows, 1), "t5 w4 | 1 | 2");

  // The script asks for parameter 3 of row 1, parameter 1 of row 1, parameter 1 of row 2 and
  // parameter 3 of row 2. The tokens therefore have to come as c, a, a, c, and the closing 0 ends
  // the loop.
  be.script.asks = {{ERR_AGENT_NEEDS_DATA, 2, 0}, {ERR_AGENT_NEEDS_DATA, 0, 0}, {ERR_AGENT_NEEDS_DATA, 0, 1}, {ERR_AGENT_NEEDS_DATA, 2, 1},
                    {0, 0, 1}};
  const struct {
    void *token;
    SQLULEN processed;
    const char *piece;
  } expected[] = {{c, 1, "c0"}, {a, 1, "a0"}, {a, 2, "a1"}, {c, 2, "c1"}};
  for (const auto &x : expected) {
    ASSERT_EQ(SQLParamData(H(s), &token), SQL_NEED_DATA) << be.e.State();
    EXPECT_EQ(token, x.token);
    EXPECT_EQ(processed, x.processed);
    EXPECT_EQ(SQLPutData(H(s), const_cast<char *>(x.piece), SQL_NTS), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLParamData(H(s), &token), SQL_SUCCESS) << be.e.State();
  EXPECT_EQ(s->daeState, DAE_NONE);
  EXPECT_EQ(s->paramRows, nullptr);
  EXPECT_EQ(processed, 2u);
  ASSERT_EQ(be.script.puts.size(), 4u);
  EXPECT_EQ(be.script.puts[0].bytes, "c0");
  EXPECT_EQ(be.script.puts[3].bytes, "c1");
  EXPECT_EQ(SQLParamData(H(s), &token), SQL_ERROR);
  // Four requests and the final answer make five. The SQLParamData before the execute and the one
  // after the end were refused by the driver and did not reach the agent.
  EXPECT_EQ(be.script.askCalls, 5);
}

// Describes one SQLPutData: how the parameter was bound, the bytes and length handed in, and the
// tag, null marker and bytes the agent has to receive. A tag of -1 means the driver must refuse
// the value by itself.
struct PutCase {
  const char *name;
  SQLSMALLINT cType;
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
  SQLSMALLINT digits;
  std::string value;  // the bytes handed to SQLPutData
  SQLLEN length;
  SQLRETURN rc;
  int tag;          // of the piece; -1: no DRV_PutData call
  int nullMarker;
  std::string hex;  // the piece's bytes
};
class BackendPut : public ::testing::TestWithParam<PutCase> {};
TEST_P(BackendPut, TypeAndBytesReachTheAgent) {
  const PutCase &c = GetParam();
  Backend be(1);
  OdbcStmt *s = be.e.stmt;
  char bound[64] = {};
  SQLLEN dae = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(H(s), 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.columnSize, c.digits, bound, 64, &dae),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(s)), SQL_NEED_DATA);
  // The agent asks for the single parameter once and then reports the end, whatever the piece was.
  be.script.asks = {{ERR_AGENT_NEEDS_DATA, 0, 0}, {0, 0, 0}};
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(H(s), &token), SQL_NEED_DATA);
  // The value in a heap block of its exact size: ASan sees any over-read.
  std::vector<char> value(c.value.begin(), c.value.end());
  EXPECT_EQ(SQLPutData(H(s), value.data(), c.length), c.rc);
  if (c.tag < 0) {
    EXPECT_TRUE(be.script.puts.empty());
  } else {
    ASSERT_EQ(be.script.puts.size(), 1u);
    EXPECT_EQ(be.script.puts[0].tag, c.tag);
    EXPECT_EQ(be.script.puts[0].nullMarker, c.nullMarker);
    EXPECT_EQ(Hex(be.script.puts[0].bytes), c.hex);
  }
  // A refused SQLPutData does not close the sequence: the next SQLParamData still reaches the
  // agent and takes its final answer.
  EXPECT_EQ(SQLParamData(H(s), &token), SQL_SUCCESS);
}
std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
const SQLINTEGER kFortyTwo = 42;
const SQLBIGINT kMinusSeven = -7;
const SQLWCHAR kWideE[] = {0x00E9, 0x0041, 0};
const SQL_NUMERIC_STRUCT kTwenty = TwentyDigits();
// The form a BIGINT has as a piece: digits, blanks up to 31 characters and a zero byte, 32 bytes
// in all. Cells of a row buffer fill up with zero bytes instead. The '\0' is added as a character,
// because adding it as a string literal would append nothing.
std::string Padded(const char *text) {
  std::string s(text);
  s.resize(31, ' ');
  return Hex(s + '\0');
}
// The terminated values include their terminator, so the scan for SQL_NTS ends inside the
// exact-size block. Numbers are expected lowest byte first: in the timestamp row d107 is 0x07D1,
// the year 2001, followed by 2, 3, 4, 5, 6 and four zero bytes. For SQL_NULL_DATA the hex text is
// the "<null>" that FakePutData writes for a null pointer.
const PutCase kPuts[] = {
    {"CharVarchar", SQL_C_CHAR, SQL_VARCHAR, 8, 0, "abc", 3, SQL_SUCCESS, BT_FIXCHAR, 0, "616263"},
    {"CharNts", SQL_C_CHAR, SQL_VARCHAR, 8, 0, std::string("abcd\0", 5), SQL_NTS, SQL_SUCCESS, BT_FIXCHAR, 0,
     "61626364"},
    {"WCharNtsCountsUnits", SQL_C_WCHAR, SQL_WVARCHAR, 8, 0, Bytes(kWideE, sizeof kWideE), SQL_NTS, SQL_SUCCESS,
     BT_FIXWCHAR, 0, "e9004100"},
    {"LongLengthZero", SQL_C_SLONG, SQL_INTEGER, 0, 0, Bytes(&kFortyTwo, 4), 0, SQL_SUCCESS, BT_I32, 0, "2a000000"},
    {"LongLengthHundred", SQL_C_SLONG, SQL_INTEGER, 0, 0, Bytes(&kFortyTwo, 4), 100, SQL_SUCCESS, BT_I32, 0,
     "2a000000"},
    {"BigintPadded", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, Bytes(&kMinusSeven, 8), 8, SQL_SUCCESS, BT_FIXCHAR, 0,
     Padded("-7")},
    {"NumericExactText", SQL_C_NUMERIC, SQL_DECIMAL, 38, 1, Bytes(&kTwenty, sizeof kTwenty), 0, SQL_SUCCESS,
     BT_FIXCHAR, 0, Hex("12345678901234567890.5")},
    {"HexToBinary", SQL_C_CHAR, SQL_VARBINARY, 8, 0, "0A0B", 4, SQL_SUCCESS, BT_FIXBIN, 0, "0a0b"},
    // Text for a binary type with a character that is no hexadecimal digit:
    // 22018, and no piece reaches the agent.
    {"HexNonDigitRefused", SQL_C_CHAR, SQL_VARBINARY, 8, 0, "0A0G", 4, SQL_ERROR, -1, 0, ""},
    {"TimestampLiteral", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0, "{ts '2001-02-03 04:05:06'}", 26, SQL_SUCCESS,
     BT_TIMESTAMP, 0, "d1070200030004000500060000000000"},
    {"NullData", SQL_C_CHAR, SQL_VARCHAR, 8, 0, "x", SQL_NULL_DATA, SQL_SUCCESS, BT_FIXCHAR, 0xFFFF, "3c6e756c6c3e"},
    {"DefaultParam", SQL_C_CHAR, SQL_VARCHAR, 8, 0, "x", SQL_DEFAULT_PARAM, SQL_ERROR, -1, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, BackendPut, ::testing::ValuesIn(kPuts),
                         [](const auto &info) { return std::string(info.param.name); });

// A back-end SetPos names the travelling columns by position in ascending
// column order; columns bound 3 then 2 must give column 2 for item 0.
TEST_F(Rowset, BackendSetPosColumnsBoundThreeThenTwo) {
  BackendScript script;
  // The fixture has no script of its own, so the test lends its local one to the fakes and has to
  // clear the pointer before it returns.
  g_backend = &script;
  world_.fake.ops().DRV_ParamData = &FakeParamData;
  world_.fake.ops().DRV_PutData = &FakePutData;
  // With the agent in charge, SQLSetPos calls it at once and sends markers for the withheld cells.
  // In the driver-collected update at the top of the tests, the agent is not called until the last
  // piece is in.
  world_.conn->cn_hasV2DAE = 1;
  SQLBIGINT c[3] = {0, 0, 0};
  char b[3][20] = {};
  SQLLEN dae[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  ASSERT_EQ(SQLBindCol(H(stmt_), 3, SQL_C_SBIGINT, c, 8, dae), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt_), 2, SQL_C_CHAR, b, 20, dae), SQL_SUCCESS);
  seen_.answer = ERR_AGENT_NEEDS_DATA;
  ASSERT_EQ(SQLSetPos(H(stmt_), 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_NEED_DATA) << State();
  EXPECT_EQ(seen_.columns, (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(Column(seen_.values, 0), "t1 w1 | DAE");
  // Items count the travelling columns {2, 3} from 0, so item 0 is column 2 and item 1 is column
  // 3. The row is 0 because one row travels, yet the tokens have to point at rowset row 2, b[1]
  // and c[1].
  script.asks = {{ERR_AGENT_NEEDS_DATA, 0, 0}, {ERR_AGENT_NEEDS_DATA, 1, 0}, {0, 0, 0}};
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, b[1]);
  EXPECT_EQ(SQLPutData(H(stmt_), const_cast<char *>("hello"), 5), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_NEED_DATA) << State();
  EXPECT_EQ(token, &c[1]);
  const SQLBIGINT big = 42;
  EXPECT_EQ(SQLPutData(H(stmt_), const_cast<SQLBIGINT *>(&big), 8), SQL_SUCCESS);
  ASSERT_EQ(script.puts.size(), 2u);
  EXPECT_EQ(script.puts[0].tag, BT_FIXCHAR);
  EXPECT_EQ(script.puts[0].bytes, "hello");
  EXPECT_EQ(Hex(script.puts[1].bytes), Padded("42"));
  ASSERT_EQ(SQLParamData(H(stmt_), &token), SQL_SUCCESS) << State();
  // FakeParamData gives no statuses, so this one comes from the array that FakeSetPos handed out
  // with its request for data. It has to land on row 2 and leave row 1 alone.
  EXPECT_EQ(status_[1], SQL_ROW_UPDATED);
  EXPECT_EQ(status_[0], 9);
  EXPECT_EQ(stmt_->daeState, DAE_NONE);
  g_backend = nullptr;
}

}  // namespace
