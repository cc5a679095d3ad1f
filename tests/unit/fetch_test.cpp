// Fetching over the fake agent: the rowset status table, rows per block, the
// ODBC 2 and ODBC 3 row-by-row fetches across block boundaries, block fetches
// into column-wise and row-wise arrays, the scrollable path's checks and its
// fill of a hand-made rowset, and SQLGetData on the current row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "odbc/desc/describe.h"
#include "odbc/exec/fetch.h"
#include "scrs/cursor/rowset.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Runs the ODBC fetch calls on a statement whose agent delivers rows from a script, and compares
// the application's buffers, status arrays and row counts with the values each row number implies.
// The fixture points g_script at its own Script and replaces the agent's DRV_Fetch by ScriptFetch,
// so a fetch that needs more rows ends up there and leaves the size it asked for in the script.
// The statement is put into its executed state by hand, so a test sets the script and the bindings
// and fetches at once. The Fill tests go around the agent's fetch: they build a rowset directly
// and call the fill or SQLGetData on it.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// --- A scripted result ----------------------------------------------------------
// Column 1 INTEGER (tag 5) holds 100 + row, column 2 VARCHAR(10) (tag 17)
// holds the text of its row in kText, column 3 INTEGER holds 1000 + row.
struct Script {
  // Row numbers in the script count from 0, so the first row holds 100, r0 and 1000.
  int rows = 0;            // rows in the result
  int next = 0;            // next row to deliver
  // Makes the agent return short blocks while rows remain, which the driver must not take for the
  // end.
  int perCall = 0;         // at most this many rows per call (0: as asked)
  std::vector<std::string> text;  // column 2 per row ("" gives "r<row>")
  std::vector<uint16_t> asked;    // maxRows of every call
};
// The agent's fetch entry is a plain function without a context argument, so it finds the running
// test's script here.
Script *g_script = nullptr;

// Gives the same static array every time, so the caller must not free it. Its three columns have
// to agree with the ones SetUp gives the fake, since the blocks are laid out from this array.
const ColDesc *ResultDescs() {
  static ColDesc descs[3] = {};
  descs[0].sqlType = descs[2].sqlType = SQL_INTEGER;
  descs[0].bufferType = descs[2].bufferType = BT_I32;
  descs[0].bufferLength = descs[2].bufferLength = 4;
  descs[1].sqlType = SQL_VARCHAR;
  descs[1].bufferType = BT_CSTR;
  descs[1].bufferLength = 10;
  return descs;
}

// Builds one block of at most maxRows rows. With 10 rows and maxRows 4 the calls return 4, 4, 2
// and then 0 rows.
int ScriptFetch(uint32_t, uint16_t maxRows, RowBuffer *rows) {
  Script &s = *g_script;
  s.asked.push_back(maxRows);
  // Releases what the buffer held from the previous block before a new layout is made in the same
  // struct.
  RB_Destroy(rows);
  int n = s.rows - s.next;
  if (n > maxRows) n = maxRows;
  if (s.perCall > 0 && n > s.perCall) n = s.perCall;
  // The layout has room for maxRows rows even when fewer are filled in.
  if (RB_FromColDescs(ResultDescs(), 3, maxRows, rows) != 0) return 16;
  for (int i = 0; i < n; ++i, ++s.next) {
    const int32_t a = 100 + s.next, c = 1000 + s.next;
    // Rows beyond the end of the text list get their default: with three texts given, row 3 reads
    // r3.
    std::string t = s.next < static_cast<int>(s.text.size()) ? s.text[s.next] : "r" + std::to_string(s.next);
    memcpy(CB_Cell(&rows->cols[0], i), &a, 4);
    memcpy(CB_Cell(&rows->cols[2], i), &c, 4);
    // Copies the terminator too, as the column is a zero-terminated text.
    memcpy(CB_Cell(&rows->cols[1], i), t.c_str(), t.size() + 1);
    // Indicator 0 marks a value that is present in its cell.
    for (int k = 0; k < 3; ++k) rows->cols[k].ind[i] = 0;
  }
  // The end of the result is a successful call with no rows, not an error code.
  rows->rowCount = n;
  return 0;
}

class Fetch : public ::testing::Test {
 protected:
  explicit Fetch(int32_t version = SQL_OV_ODBC3) : world_(version) {}
  void SetUp() override {
    g_script = &script_;
    world_.fake.SetResultColumns({FakeColumn{"A", SQL_INTEGER, BT_I32, 4, 10, 0, 11},
                                  FakeColumn{"B", SQL_VARCHAR, BT_CSTR, 10, 10, 0, 10},
                                  FakeColumn{"C", SQL_INTEGER, BT_I32, 4, 10, 0, 11}});
    // Set after StmtWorld is built, as the operations table belongs to its fake agent.
    world_.fake.ops().DRV_Fetch = &ScriptFetch;
    world_.conn->cn_fetchSize = 60;
    world_.conn->cn_hasScrlCurs = 1;
    stmt_ = world_.NewStmt();
    // State and flags are what the fetch functions look for after an execution; no statement text
    // is prepared or run.
    stmt_->state = STMT_STATE_ACTIVE;
    stmt_->flags |= STMT_PREPARED | STMT_EXECUTED;
  }
  // The script is a member and goes with the fixture, so the global must not keep pointing at it.
  void TearDown() override { g_script = nullptr; }

  // A fresh description with the connection's fetch size in force.
  void Rows(int n, uint32_t fetchSize = 60) {
    script_.rows = n;
    world_.conn->cn_fetchSize = fetchSize;
  }
  // A failed assertion leaves only this helper: the test goes on, with the failure recorded.
  void Bind(uint16_t column, int16_t cType, void *data, SQLLEN length, SQLLEN *ind) {
    ASSERT_EQ(SQLBindCol(H(stmt_), column, cType, data, length, ind), SQL_SUCCESS);
  }
  // Diagnostic records count from 1.
  std::string State(int n = 1) { return GetRec(SQL_HANDLE_STMT, H(stmt_), static_cast<SQLSMALLINT>(n)).state; }

  Script script_;
  StmtWorld world_;
  OdbcStmt *stmt_ = nullptr;
};

class Fetch2 : public Fetch {
 protected:
  Fetch2() : Fetch(SQL_OV_ODBC2) {}
};

// --- Rowset status table ----------------------------------------------------------

TEST(RowsetStatus, LifeCycle) {
  RowsetStatusTable *t = nullptr;
  EXPECT_EQ(RS_Create(&t, 0), 15);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(RS_Create(nullptr, 3), 15);
  ASSERT_EQ(RS_Create(&t, 10), 0);
  // Rows count from 1, so 0 and 11 are both outside a table of 10. Reading there gives the error
  // status, not a stray value.
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(RS_GetRowStatus(t, r), RS_ROW_NOROW) << r;
  EXPECT_EQ(RS_GetRowStatus(t, 0), RS_ROW_ERROR);
  EXPECT_EQ(RS_GetRowStatus(t, 11), RS_ROW_ERROR);
  EXPECT_EQ(RS_GetRowStatus(nullptr, 1), RS_ROW_ERROR);
  RS_SetRowStatus(t, 2, RS_ROW_DELETED);
  RS_SetRowStatus(t, 11, RS_ROW_SUCCESS);  // outside: nothing, no write past the array
  RS_SetRowStatus(t, 0, RS_ROW_SUCCESS);
  RS_SetRowStatus(nullptr, 1, RS_ROW_SUCCESS);
  EXPECT_EQ(RS_GetRowStatus(t, 2), RS_ROW_DELETED);
  // Gives the row buffer three columns, so that the resize below can be seen to drop them.
  ASSERT_EQ(RB_FromColDescs(ResultDescs(), 3, 10, t->rows), 0);
  // The refused size leaves the table usable, as the next resize succeeds.
  EXPECT_EQ(RS_Resize(t, 0), 15);
  ASSERT_EQ(RS_Resize(t, 4), 0);
  EXPECT_EQ(t->rows->colCount, 0);
  // The deleted status set before the resize is not carried over.
  EXPECT_EQ(RS_GetRowStatus(t, 2), RS_ROW_NOROW);
  EXPECT_EQ(RS_GetRowStatus(t, 5), RS_ROW_ERROR);
  // Fails the next allocation. The old statuses and rows are gone by then, so both pointers must
  // be null and not dangling, and RS_Free has to accept a table in that state.
  heap_FailAt(1);
  EXPECT_EQ(RS_Resize(t, 4), 16);
  EXPECT_EQ(t->statuses, nullptr);
  EXPECT_EQ(t->rows, nullptr);
  RS_Free(&t);
  EXPECT_EQ(t, nullptr);
  // A second free finds the null pointer the first one left and does nothing.
  RS_Free(&t);
  EXPECT_EQ(t, nullptr);
}

// --- Rows per block -----------------------------------------------------------------

struct BlockRow {
  const char *name;
  std::vector<std::pair<int32_t, int32_t>> columns;  // (tag, buffer length)
  uint16_t rows;
};
class RowsPerBlockTable : public ::testing::TestWithParam<BlockRow> {};
TEST_P(RowsPerBlockTable, Rule) {
  std::vector<ColDesc> descs(GetParam().columns.size());
  for (size_t i = 0; i < descs.size(); ++i) {
    // Only type and length are set; the vector zeroes the other fields.
    descs[i].bufferType = GetParam().columns[i].first;
    descs[i].bufferLength = GetParam().columns[i].second;
  }
  EXPECT_EQ(RowsPerBlock(descs.data(), static_cast<uint16_t>(descs.size())), GetParam().rows);
}
// The counts fit 64 KB divided by the row size, with 2 bytes per column added to its width. Two
// integers take 2 * (4 + 2) = 12 bytes and give 5461; 101 + 2 + 6 = 109 gives 601; 100 wide
// characters take 202 and give 324; a long cell counts 16 + 2 = 18 and gives 3640. Where not even
// one row fits, or there are no columns, the answer is still 1.
const BlockRow kBlockRows[] = {
    {"TwoIntegers", {{BT_I32, 4}, {BT_I32, 4}}, 5461},
    {"TextThenInteger", {{BT_FIXCHAR, 101}, {BT_I32, 4}}, 601},
    {"WideTextCostsTwice", {{BT_FIXWCHAR, 100}}, 324},
    {"LongCellsAreSixteen", {{BT_LONGCHAR, 100000}}, 3640},
    {"TwoBinary40000StillOne", {{BT_FIXBIN, 40000}, {BT_FIXBIN, 40000}}, 1},
    {"NoColumnsOne", {}, 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, RowsPerBlockTable, ::testing::ValuesIn(kBlockRows),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Row by row -------------------------------------------------------------------

TEST_F(Fetch2, FetchRowAcrossBlocks) {
  // Blocks of 4 over 10 rows, so the row loop crosses a block boundary after rows 3 and 7.
  Rows(10, 4);
  SQLINTEGER a = 0;
  char b[12] = {};
  SQLLEN ia = 0, ib = 0;
  Bind(1, SQL_C_LONG, &a, 0, &ia);
  Bind(2, SQL_C_CHAR, b, sizeof b, &ib);
  SQLINTEGER got = 0;
  EXPECT_EQ(SQLGetData(H(stmt_), 1, SQL_C_LONG, &got, 0, nullptr), SQL_ERROR);  // before the first row
  EXPECT_EQ(State(), "24000");
  for (int r = 0; r < 10; ++r) {
    ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS) << r;
    EXPECT_EQ(a, 100 + r);
    EXPECT_EQ(std::string(b), "r" + std::to_string(r));
    // Column 3 is not bound, so this shows that SQLGetData stands on the same row as the bound
    // columns.
    EXPECT_EQ(SQLGetData(H(stmt_), 3, SQL_C_LONG, &got, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(got, 1000 + r);
  }
  EXPECT_EQ(SQLFetch(H(stmt_)), SQL_NO_DATA);
  // The third call brings only 2 rows, which does not end the result; it takes the empty fourth
  // call to do that.
  EXPECT_EQ((std::vector<uint16_t>{4, 4, 4, 4}), script_.asked);
  EXPECT_EQ(SQLGetData(H(stmt_), 1, SQL_C_LONG, &got, 0, nullptr), SQL_ERROR);  // after the end
  EXPECT_EQ(State(), "24000");
}

// SQLGetData on a bound column right after the fetch filled it reads the
// value from its beginning, for the column filled last too; a text cut by
// its bound buffer comes whole.
class GetDataAfterFetch : public Fetch, public ::testing::WithParamInterface<SQLULEN> {};
TEST_P(GetDataAfterFetch, ReadsTheBoundColumnsFromTheStart) {
  const SQLULEN rowset = GetParam();
  Rows(6);
  // The first texts have 8 characters and the bound elements 4 bytes, so each is cut to three
  // characters and a terminator.
  script_.text = {"abcdefgh", "ijklmnop", "qrstuvwx", "r3", "r4", "r5"};
  SQLINTEGER a[2] = {};
  char b[2][4] = {};
  SQLLEN ia[2] = {}, ib[2] = {};
  Bind(1, SQL_C_LONG, a, 0, ia);
  Bind(2, SQL_C_CHAR, b, sizeof b[0], ib);
  ASSERT_EQ(SQLSetStmtAttr(H(stmt_), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_SUCCESS)
      << State();
  EXPECT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS_WITH_INFO);  // b cut to 3 characters
  char whole[16] = {};
  SQLLEN length = 0;
  // Column 2 was the last one the fetch converted. If its read position were carried over, this
  // call would go on after abc instead of giving all eight characters.
  ASSERT_EQ(SQLGetData(H(stmt_), 2, SQL_C_CHAR, whole, sizeof whole, &length), SQL_SUCCESS) << State();
  EXPECT_EQ(std::string(whole), "abcdefgh");
  SQLINTEGER got = 0;
  // With a rowset of 2 the current row is the first of the rowset, so both parameters expect row
  // 0.
  ASSERT_EQ(SQLGetData(H(stmt_), 1, SQL_C_LONG, &got, 0, nullptr), SQL_SUCCESS) << State();
  EXPECT_EQ(got, 100);
}
// Rowset 1 fetches from the block; rowset 2 through the cursor's rowset.
INSTANTIATE_TEST_SUITE_P(Rowsets, GetDataAfterFetch, ::testing::Values(SQLULEN{1}, SQLULEN{2}));

TEST_F(Fetch, ForwardRowAcrossBlocksWithStatusAndCount) {
  Rows(5, 2);
  SQLINTEGER c = 0;
  Bind(3, SQL_C_LONG, &c, 0, nullptr);
  // The second element is a guard: with a rowset of one row only the first may be written.
  SQLUSMALLINT status[2] = {77, 77};
  SQLULEN fetched = 99;
  // Set directly in the descriptor and the statement, where the fetch picks them up.
  stmt_->ird->arrayStatusPtr = status;
  stmt_->rowsFetchedPtr = &fetched;
  for (int r = 0; r < 5; ++r) {
    ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS) << r;
    EXPECT_EQ(c, 1000 + r);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], 77);
    EXPECT_EQ(fetched, 1u);
    // The row number counts from 1 and runs on across the blocks of 2.
    EXPECT_EQ(ForwardRowNumber(stmt_), static_cast<uint64_t>(r + 1));
  }
  EXPECT_EQ(SQLFetch(H(stmt_)), SQL_NO_DATA);
  EXPECT_EQ(status[0], SQL_ROW_NOROW);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(Fetch, ConversionErrorInTheMiddleColumnDeliversTheRow) {
  Rows(3);
  // Column 2 is bound as an integer: 7 and 9 convert, zz does not.
  script_.text = {"7", "zz", "9"};
  SQLINTEGER a = 0, b = 0, c = -1;
  Bind(1, SQL_C_LONG, &a, 0, nullptr);
  Bind(2, SQL_C_LONG, &b, 0, nullptr);
  Bind(3, SQL_C_LONG, &c, 0, nullptr);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(b, 7);
  // Reset, because the first fetch left 1000 here and an untouched column could not be told from a
  // written one.
  c = -1;
  EXPECT_EQ(SQLFetch(H(stmt_)), SQL_ERROR);
  EXPECT_EQ(a, 101);
  EXPECT_EQ(c, -1);  // the third column is not converted
  EXPECT_EQ(State(), "22018");
  // The row in error is used up: the next fetch moves on to row 2 and does not repeat row 1.
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(a, 102);
  EXPECT_EQ(c, 1002);
}

TEST_F(Fetch, BindOffsetIsReadAtEveryFetch) {
  Rows(3);
  SQLINTEGER area[4] = {-1, -1, -1, -1};
  Bind(1, SQL_C_LONG, &area[0], 0, nullptr);
  SQLLEN offset = 0;
  // The binding keeps the pointer, not the value, so changing offset between fetches moves the
  // target without a new bind.
  stmt_->ard->bindOffsetPtr = &offset;
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  // The offset is in bytes: 2 * 4 = 8 puts the second row into area[2].
  offset = 2 * sizeof(SQLINTEGER);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(area[0], 100);
  EXPECT_EQ(area[1], -1);
  EXPECT_EQ(area[2], 101);
  EXPECT_EQ(area[3], -1);
}

// --- Block fetch -------------------------------------------------------------------

TEST_F(Fetch, RowsetOfTenOverTwentyFive) {
  Rows(25);
  stmt_->cursorState.rowsetSize = 10;
  // One element more than the rowset in each array, as a guard against writing past its end.
  SQLINTEGER a[11];
  SQLLEN ia[11];
  SQLUSMALLINT status[11];
  SQLULEN fetched = 0;
  Bind(1, SQL_C_LONG, a, sizeof(SQLINTEGER), ia);
  stmt_->ird->arrayStatusPtr = status;
  stmt_->rowsFetchedPtr = &fetched;
  // A last rowset that is only partly filled is still a success; the end is reported by the call
  // after it.
  const SQLULEN expected[] = {10, 10, 5};
  for (int call = 0; call < 3; ++call) {
    // Refilled before each call, so that values left from the previous rowset cannot pass for new
    // ones.
    std::memset(a, 0xAB, sizeof a);
    std::memset(status, 0xAB, sizeof status);
    ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS) << call;
    EXPECT_EQ(fetched, expected[call]);
    for (int k = 0; k < 10; ++k) {
      if (k < static_cast<int>(expected[call])) {
        EXPECT_EQ(status[k], SQL_ROW_SUCCESS);
        EXPECT_EQ(a[k], 100 + 10 * call + k);
        EXPECT_EQ(ia[k], 4);
      } else {
        // Rows beyond the end are marked too, so the caller need not clear the status array
        // between fetches.
        EXPECT_EQ(status[k], SQL_ROW_NOROW) << k;
      }
    }
    EXPECT_EQ(status[10], 0xABAB);  // guard
    EXPECT_EQ(a[10], static_cast<SQLINTEGER>(0xABABABAB));
  }
  EXPECT_EQ(ForwardRowNumber(stmt_), 25u);
  // SQLFetchScroll with the next orientation continues where SQLFetch stopped.
  EXPECT_EQ(SQLFetchScroll(H(stmt_), SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(Fetch, RowWiseStridesByTheRowSize) {
  Rows(5);
  stmt_->cursorState.rowsetSize = 4;
  struct Row {
    SQLINTEGER a;
    char b[12];
    SQLLEN ia;
    SQLLEN ib;
    char pad[32];
  };
  // Keeps the byte offset used below right: the fourth row starts at 3 * 64 = 192.
  static_assert(sizeof(Row) == 64);
  Row rows[5];
  std::memset(rows, 0xCD, sizeof rows);
  // Only the first row is bound; the others are reached by adding the row size to both the data
  // and the indicator address.
  Bind(1, SQL_C_LONG, &rows[0].a, 0, &rows[0].ia);
  Bind(2, SQL_C_CHAR, rows[0].b, sizeof rows[0].b, &rows[0].ib);
  // A bind type other than 0 means row-wise binding and gives the distance between rows in bytes.
  stmt_->bindType = sizeof(Row);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  const char *base = reinterpret_cast<const char *>(&rows[0]);
  SQLINTEGER fourth = 0;
  std::memcpy(&fourth, base + 192, sizeof fourth);
  EXPECT_EQ(fourth, 103);
  EXPECT_EQ(std::string(rows[3].b), "r3");
  EXPECT_EQ(rows[3].ib, 2);
  // The fifth row lies outside the rowset of 4 and must keep its fill pattern.
  EXPECT_EQ(rows[4].a, static_cast<SQLINTEGER>(0xCDCDCDCD));
}

TEST_F(Fetch, ColumnIgnoreAndRetrieveDataOff) {
  Rows(6);
  stmt_->cursorState.rowsetSize = 3;
  SQLINTEGER a[3] = {-1, -1, -1}, c[3] = {-1, -1, -1};
  SQLLEN la[3] = {0, SQL_COLUMN_IGNORE, 0};
  Bind(1, SQL_C_LONG, a, sizeof(SQLINTEGER), la);
  Bind(3, SQL_C_LONG, c, sizeof(SQLINTEGER), nullptr);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(a[0], 100);
  // SQL_COLUMN_IGNORE means something to SQLSetPos and SQLBulkOperations
  // only: the fetch writes the row's value and its length.
  EXPECT_EQ(a[1], 101);
  EXPECT_EQ(la[1], la[0]);
  EXPECT_NE(la[1], SQL_COLUMN_IGNORE);
  EXPECT_EQ(a[2], 102);
  // The first fetch wrote this array, so it has to be reset before untouched elements can prove
  // anything.
  c[0] = c[1] = c[2] = -1;
  // Three rows are still left, so the fetch succeeds and moves on, but no data is written to the
  // bound columns.
  stmt_->cursorState.retrieveData = SQL_RD_OFF;
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(c[0], -1);
  EXPECT_EQ(c[2], -1);
}

// A column bound with SQL_C_DEFAULT and buffer length 0 strides by its C
// type's size, so every row lands in its own element.
TEST_F(Fetch, DefaultTypeWithLengthZeroStridesByTheTypeSize) {
  Rows(3);
  stmt_->cursorState.rowsetSize = 3;
  // The fourth element is a guard. With a stride of 0 all rows would land in a[0]; the size of an
  // integer, 4, spreads them.
  SQLINTEGER a[4] = {-1, -1, -1, -1};
  Bind(1, SQL_C_DEFAULT, a, 0, nullptr);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(a[0], 100);
  EXPECT_EQ(a[1], 101);
  EXPECT_EQ(a[2], 102);
  EXPECT_EQ(a[3], -1);
}

// Raising the rowset size while the block still holds rows read ahead: those
// rows come first, none is skipped.
TEST_F(Fetch, RaisedRowsetSizeServesTheBlockFirst) {
  // The first block holds values 100 to 104. Two single fetches use 100 and 101, so 102 to 104 are
  // still waiting when the rowset size changes.
  Rows(12, 5);
  SQLINTEGER a[3] = {};
  Bind(1, SQL_C_LONG, a, sizeof(SQLINTEGER), nullptr);
  SQLULEN fetched = 0;
  stmt_->rowsFetchedPtr = &fetched;
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(a[0], 101);
  stmt_->cursorState.rowsetSize = 3;  // as SQL_ROWSET_SIZE would, without its refusal
  std::vector<SQLINTEGER> seen;
  SQLRETURN rc;
  while ((rc = SQLFetch(H(stmt_))) == SQL_SUCCESS) {
    // Goes by the fetched count and not by 3, as a rowset may come back partly filled.
    for (SQLULEN k = 0; k < fetched; ++k) seen.push_back(a[k]);
  }
  EXPECT_EQ(rc, SQL_NO_DATA);
  EXPECT_EQ(seen, (std::vector<SQLINTEGER>{102, 103, 104, 105, 106, 107, 108, 109, 110, 111}));
  EXPECT_EQ(ForwardRowNumber(stmt_), 12u);
}

TEST_F(Fetch, RaisedRowsetSizeIsRefusedThroughTheAttribute) {
  Rows(12);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  // After a fetch has begun, the attribute call keeps the old size and answers with the warning
  // that the value was changed.
  EXPECT_EQ(SQLSetStmtAttr(H(stmt_), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(State(), "01S02");
  EXPECT_EQ(stmt_->cursorState.rowsetSize, 1);
}

TEST_F(Fetch, OneRowPerCallStillFillsTheRowset) {
  Rows(7);
  // The agent gives one row at a time, so a rowset of 5 takes several calls. The second rowset
  // gets the 2 rows left, 105 and 106.
  script_.perCall = 1;
  stmt_->cursorState.rowsetSize = 5;
  SQLINTEGER a[5] = {};
  SQLULEN fetched = 0;
  stmt_->rowsFetchedPtr = &fetched;
  Bind(1, SQL_C_LONG, a, sizeof(SQLINTEGER), nullptr);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(fetched, 5u);
  EXPECT_EQ(a[4], 104);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(a[1], 106);
}

TEST_F(Fetch, AgentFailureMidResult) {
  Rows(30);
  stmt_->cursorState.rowsetSize = 10;
  SQLINTEGER a[10] = {};
  Bind(1, SQL_C_LONG, a, sizeof(SQLINTEGER), nullptr);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  // The first rowset came through the script; from here on every call to the agent fails.
  world_.fake.ops().DRV_Fetch = [](uint32_t, uint16_t, RowBuffer *) { return 15; };
  EXPECT_EQ(SQLFetch(H(stmt_)), SQL_ERROR);
  // The rowset is released on failure, so no later call can read rows from a half-made one.
  EXPECT_EQ(stmt_->cursorState.rowset, nullptr);
}

TEST_F(Fetch2, ExtendedFetchWithNullArrays) {
  Rows(4);
  stmt_->cursorState.rowsetSize = 3;
  SQLINTEGER a[3] = {};
  Bind(1, SQL_C_LONG, a, sizeof(SQLINTEGER), nullptr);
  // Both the row count and the status array may be null.
  ASSERT_EQ(SQLExtendedFetch(H(stmt_), SQL_FETCH_NEXT, 0, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(a[2], 102);
  SQLULEN count = 0;
  SQLUSMALLINT status[3] = {};
  ASSERT_EQ(SQLExtendedFetch(H(stmt_), SQL_FETCH_NEXT, 0, &count, status), SQL_SUCCESS);
  // Only row 3 is left of the four, so the second entry of the status array is marked as having no
  // row.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(status[1], SQL_ROW_NOROW);
  EXPECT_EQ(ForwardRowNumber(stmt_), 0u);  // SQLExtendedFetch leaves the row number
}

TEST_F(Fetch, FetchFirstOnForwardOnlyLeavesTheBlock) {
  Rows(10);
  ASSERT_EQ(SQLFetch(H(stmt_)), SQL_SUCCESS);
  // Remembered to show that the refused call does not reach the agent.
  const size_t calls = script_.asked.size();
  EXPECT_EQ(SQLFetchScroll(H(stmt_), SQL_FETCH_FIRST, 0), SQL_ERROR);
  EXPECT_EQ(State(), "HY106");
  // The refused call leaves the position alone, so SQLGetData below still reads the first row.
  EXPECT_EQ(stmt_->currentRow, 1);
  EXPECT_EQ(script_.asked.size(), calls);
  SQLINTEGER got = 0;
  EXPECT_EQ(SQLGetData(H(stmt_), 1, SQL_C_LONG, &got, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(got, 100);
}

// --- The scrollable path's checks, in their order --------------------------------

struct CheckRow {
  const char *name;
  int scrollable;
  // Above 1 the statement runs with an array of parameters, which the scrollable path refuses.
  uint64_t paramset;
  int32_t cursorType;
  // A keyset-driven cursor with a size above 0 here is the mixed cursor of the case names.
  int32_t keyset;
  int32_t rowsetSize;
  // The ODBC orientations as numbers: 1 next, 2 first, 5 absolute, 8 bookmark.
  uint16_t orientation;
  int64_t offset;
  int32_t state;
  SQLRETURN rc;
  // Stays ERR_NONE where the call ends with SQL_NO_DATA, which is not an error.
  int32_t error;
};
class ScrollChecks : public Fetch, public ::testing::WithParamInterface<CheckRow> {};
TEST_P(ScrollChecks, Order) {
  const CheckRow &c = GetParam();
  world_.conn->cn_hasScrlCurs = c.scrollable;
  stmt_->paramsetSize = c.paramset;
  stmt_->cursorState.cursorType = c.cursorType;
  stmt_->cursorState.keysetSize = c.keyset;
  stmt_->cursorState.rowsetSize = c.rowsetSize;
  stmt_->cursorState.fetchDirections = 0xBF;  // the agent scrolls every way
  stmt_->state = c.state;
  SQLUSMALLINT status[4] = {};
  // Cleared so that the ERR_NONE cases cannot be met or missed because of an earlier call.
  stmt_->errorNumber = 0;
  EXPECT_EQ(StmtScrollFetch(stmt_, c.orientation, c.offset, nullptr, status), c.rc);
  EXPECT_EQ(int32_t(stmt_->errorNumber), c.error);
  // The status array is stored as soon as the scroll capability is confirmed, so it is in place
  // even when a later check refuses the call.
  EXPECT_EQ(stmt_->cursorState.rowStatusArray, c.scrollable ? status : nullptr);
  // None of these cases gets as far as asking the agent for rows.
  EXPECT_TRUE(script_.asked.empty());
}
// Several rows break more than one rule, and the expected error tells which check comes first.
// NoScrollCapability also has a parameter array and no result, yet gets ERR_NOT_SUPPORTED.
// AbsoluteZeroBeforeState has no result either, but row 0 lies before the start, so it ends with
// SQL_NO_DATA; with offset 1 the same cursor gets ERR_CURSOR_STATE.
const CheckRow kChecks[] = {
    {"NoScrollCapability", 0, 2, CS_DYNAMIC, 0, 2, 2, 0, STMT_STATE_ALLOCATED, SQL_ERROR, ERR_NOT_SUPPORTED},
    {"ParamArraysBeforeFetchType", 1, 2, CS_DYNAMIC, 0, 2, 5, 3, STMT_STATE_ALLOCATED, SQL_ERROR, ERR_ARRAYS_WITH_POSITIONED},
    {"ForwardOnlyFirst", 1, 1, CS_FORWARD_ONLY, 0, 2, 2, 0, STMT_STATE_ACTIVE, SQL_ERROR, ERR_BAD_FETCH_TYPE},
    {"DynamicAbsoluteZeroBeforeTheStart", 1, 1, CS_DYNAMIC, 0, 2, 5, 0, STMT_STATE_ACTIVE, SQL_NO_DATA, ERR_NONE},
    {"MixedBookmark", 1, 1, CS_KEYSET_DRIVEN, 5, 2, 8, 1, STMT_STATE_ACTIVE, SQL_ERROR, ERR_BAD_FETCH_TYPE},
    {"MixedKeysetBelowRowset", 1, 1, CS_KEYSET_DRIVEN, 2, 3, 1, 0, STMT_STATE_ALLOCATED, SQL_ERROR, ERR_BAD_ROW_VALUE},
    {"AbsoluteZeroBeforeState", 1, 1, CS_STATIC, 0, 2, 5, 0, STMT_STATE_ALLOCATED, SQL_NO_DATA, ERR_NONE},
    {"NoResult", 1, 1, CS_STATIC, 0, 2, 5, 1, STMT_STATE_ALLOCATED, SQL_ERROR, ERR_CURSOR_STATE},
    {"StaticFirstNotEmulated", 1, 1, CS_STATIC, 0, 2, 2, 0, STMT_STATE_ACTIVE, SQL_ERROR, ERR_NOT_CAPABLE},
};
INSTANTIATE_TEST_SUITE_P(Rows, ScrollChecks, ::testing::ValuesIn(kChecks),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Fill of a hand-made rowset -----------------------------------------------------

class Fill : public Fetch {
 protected:
  // A rowset of n rows, values 100 + k in column 1, with the given statuses.
  void MakeRowset(const std::vector<int16_t> &statuses) {
    const int32_t n = static_cast<int32_t>(statuses.size());
    stmt_->cursorState.rowsetSize = n;
    stmt_->cursorState.cursorType = CS_STATIC;
    stmt_->cursorState.position = 1;
    ASSERT_NE(StmtDescribeCols(stmt_), nullptr);
    RowsetStatusTable *t = nullptr;
    ASSERT_EQ(RS_Create(&t, n), 0);
    ASSERT_EQ(RB_FromColDescs(ResultDescs(), 3, n, t->rows), 0);
    for (int32_t k = 0; k < n; ++k) {
      const int32_t v = 100 + k;
      memcpy(CB_Cell(&t->rows->cols[0], k), &v, 4);
      t->rows->cols[0].ind[k] = 0;
      // The cells count from 0 but the statuses from 1, hence k + 1.
      RS_SetRowStatus(t, k + 1, statuses[k]);
    }
    t->rows->rowCount = n;
    // From here the cursor state owns the table, and it is released with the result or by RS_Free.
    stmt_->cursorState.rowset = t;
  }
};

struct FillRow {
  const char *name;
  std::vector<int16_t> statuses;
  int32_t mode;
  std::vector<uint16_t> operations;  // the row operation array (empty: none)
  SQLRETURN rc;
  std::vector<uint16_t> reported;    // the status array afterwards
  std::vector<SQLINTEGER> values;    // column 1 afterwards (-1: untouched)
};
class FillRows : public Fill, public ::testing::WithParamInterface<FillRow> {};
TEST_P(FillRows, StatusesAndValues) {
  const FillRow &f = GetParam();
  MakeRowset(f.statuses);
  const size_t n = f.statuses.size();
  std::vector<SQLINTEGER> a(n, -1);
  // 99 is no row status, so an entry the fill skipped can be told from one it wrote.
  std::vector<SQLUSMALLINT> status(n, 99);
  std::vector<SQLUSMALLINT> operations = f.operations;
  // The row operations are read through the application row descriptor's status pointer, the row
  // statuses are written to the array passed in.
  if (!operations.empty()) stmt_->ard->arrayStatusPtr = operations.data();
  Bind(1, SQL_C_LONG, a.data(), sizeof(SQLINTEGER), nullptr);
  stmt_->errorNumber = 0;
  EXPECT_EQ(StmtFillRowset(stmt_, status.data(), 0, f.mode), f.rc);
  EXPECT_EQ(std::vector<uint16_t>(status.begin(), status.end()), f.reported);
  EXPECT_EQ(a, f.values);
  if (f.rc != SQL_SUCCESS) {
    // This holds for SQL_SUCCESS_WITH_INFO as well as for SQL_ERROR.
    EXPECT_EQ(int32_t(stmt_->errorNumber), ERR_GENERAL);
  }
  // The pointer leads into a local vector, so it must not outlive this test body.
  stmt_->ard->arrayStatusPtr = nullptr;
}
// One row in error beside a good one gives SQL_SUCCESS_WITH_INFO; with no good row left the result
// is SQL_ERROR, even though the last row is merely absent. A refresh reports an updated row (2) as
// 0 and leaves an ignored row alone in both arrays, so 99 and -1 remain. A fetch pays no heed to
// the operations and fills both rows.
const FillRow kFills[] = {
    {"DeletedRowKeepsItsBuffers", {0, 1, 0}, kFillFetch, {}, SQL_SUCCESS, {0, 1, 0}, {100, -1, 102}},
    {"RowInError", {0, 5, 3}, kFillFetch, {}, SQL_SUCCESS_WITH_INFO, {0, 5, 3}, {100, -1, -1}},
    {"AllRowsInError", {5, 5, 3}, kFillFetch, {}, SQL_ERROR, {5, 5, 3}, {-1, -1, -1}},
    {"RefreshSkipsIgnoredRows", {2, 4, 0}, kFillRefresh, {0, SQL_ROW_IGNORE, 0}, SQL_SUCCESS,
     {0, 99, 0}, {100, -1, 102}},
    {"FetchIgnoresTheOperations", {0, 0}, kFillFetch, {SQL_ROW_IGNORE, 0}, SQL_SUCCESS, {0, 0}, {100, 101}},
};
INSTANTIATE_TEST_SUITE_P(Rows, FillRows, ::testing::ValuesIn(kFills),
                         [](const auto &info) { return std::string(info.param.name); });

// A bound bookmark column by cursor type: the row numbers of static and
// keyset-driven cursors; 0 on dynamic and mixed cursors, which number no
// rows, and the fill goes on to the other columns.
TEST_F(Fill, BoundBookmarkColumnByCursorType) {
  struct Case {
    const char *name;
    int32_t type;
    int32_t keysetSize;
    std::vector<unsigned long long> bookmarks;
  };
  const Case cases[] = {
      {"static", CS_STATIC, 0, {41, 42, 43}},
      {"keyset", CS_KEYSET_DRIVEN, 0, {41, 42, 43}},
      {"mixed", CS_KEYSET_DRIVEN, 7, {0, 0, 0}},
      {"dynamic", CS_DYNAMIC, 0, {0, 0, 0}},
  };
  world_.fake.SetInfo(agent_GetInfoIntCode(SQL_BOOKMARK_PERSISTENCE), SQL_BP_DELETE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MakeRowset({0, 0, 0});
    stmt_->cursorState.cursorType = c.type;
    stmt_->cursorState.keysetSize = c.keysetSize;
    // The number of the rowset's first row, so three rows give 41, 42 and 43.
    stmt_->cursorState.currentRow = 41;
    stmt_->cursorState.useBookmarks = SQL_UB_VARIABLE;
    std::vector<unsigned long long> marks(3, 99);
    std::vector<SQLLEN> markInd(3, 99);
    std::vector<SQLINTEGER> a(3, -1);
    Bind(0, SQL_C_BOOKMARK, marks.data(), sizeof marks[0], markInd.data());
    Bind(1, SQL_C_LONG, a.data(), sizeof(SQLINTEGER), nullptr);
    // The fill accepts a null status array.
    EXPECT_EQ(StmtFillRowset(stmt_, nullptr, 0, kFillFetch), SQL_SUCCESS);
    EXPECT_EQ(marks, c.bookmarks);
    EXPECT_EQ(markInd, (std::vector<SQLLEN>{8, 8, 8}));  // the octet length, written after the indicator
    EXPECT_EQ(a, (std::vector<SQLINTEGER>{100, 101, 102}));
    // The bound vectors end with this pass of the loop, so the bindings have to go first.
    ASSERT_EQ(SQLFreeStmt(H(stmt_), SQL_UNBIND), SQL_SUCCESS);
    // MakeRowset overwrites the rowset pointer without freeing it, so each pass releases its own.
    RS_Free(&stmt_->cursorState.rowset);
  }
}

TEST_F(Fill, GetDataReadsTheCursorRow) {
  MakeRowset({0, 1, 0});
  SQLINTEGER got = 0;
  // The position counts from 1 within the rowset: 3 is the row holding 102.
  stmt_->cursorState.position = 3;
  EXPECT_EQ(StmtGetData(stmt_, 1, SQL_C_LONG, &got, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(got, 102);
  // Row 2 is marked deleted, so there is nothing to read; position 0, on no row at all, is refused
  // with the same error.
  stmt_->cursorState.position = 2;
  EXPECT_EQ(StmtGetData(stmt_, 1, SQL_C_LONG, &got, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt_->errorNumber), ERR_BAD_CURSOR_POSITION);
  stmt_->cursorState.position = 0;
  EXPECT_EQ(StmtGetData(stmt_, 1, SQL_C_LONG, &got, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt_->errorNumber), ERR_BAD_CURSOR_POSITION);
}

// A long value the rowset holds aside (indicator -3) comes through DRV_GetData
// in pieces; the next fill starts the column afresh.
size_t g_longOffset = 0;
std::vector<std::pair<int32_t, int32_t>> g_longCells;
// Hands out the value piece by piece. The remaining length counts the piece being returned: with
// maxLength 4 the calls give 4, 4 and 2 bytes with 10, 6 and 2 remaining, then length 0 and a null
// pointer.
int LongGetData(uint32_t, int32_t column, int32_t row, uint32_t maxLength, void **outData,
                int32_t *outLength, int32_t *outType, int32_t *outRemaining) {
  static const std::string kValue = "abcdefghij";
  g_longCells.emplace_back(column, row);
  const size_t rest = kValue.size() - g_longOffset;
  const size_t n = rest < maxLength ? rest : maxLength;
  *outType = BT_CSTR;
  *outRemaining = static_cast<int32_t>(rest);
  *outLength = static_cast<int32_t>(n);
  *outData = nullptr;
  if (n > 0) {
    *outData = heap_Malloc(n);
    // No terminator is added; the length alone tells where the piece ends.
    memcpy(*outData, kValue.data() + g_longOffset, n);
  }
  g_longOffset += n;
  return 0;
}

TEST_F(Fill, LongValueInPiecesOnTheCursorRow) {
  MakeRowset({0, 0});
  // Array indexes count from 0, so this is column 2 of row 2, the row the position below selects.
  stmt_->cursorState.rowset->rows->cols[1].ind[1] = kRbIndLongAside;
  stmt_->cursorState.position = 2;
  g_longOffset = 0;
  g_longCells.clear();
  world_.fake.ops().DRV_GetData = &LongGetData;
  std::string whole;
  // Room for four characters and the terminator, so the ten characters arrive as abcd, efgh and
  // ij.
  char piece[5];
  SQLLEN length = 0;
  SQLRETURN rc;
  while ((rc = StmtGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length)) != SQL_NO_DATA) {
    ASSERT_NE(rc, SQL_ERROR);
    whole += piece;
  }
  EXPECT_EQ(whole, "abcdefghij");
  ASSERT_FALSE(g_longCells.empty());
  EXPECT_EQ(g_longCells.front(), (std::pair<int32_t, int32_t>{2, 2}));  // column, then row from 1
  // The loop above read the value to its end. Without the reset made by this fill, the next read
  // of the column would report SQL_NO_DATA again.
  EXPECT_EQ(StmtFillRowset(stmt_, nullptr, 0, kFillFetch), SQL_SUCCESS);
  // The fill does not touch the test agent's own position, so it is set back by hand.
  g_longOffset = 0;
  ASSERT_NE(StmtGetData(stmt_, 2, SQL_C_CHAR, piece, sizeof piece, &length), SQL_ERROR);
  EXPECT_EQ(std::string(piece), "abcd");  // afresh after the fill
  world_.fake.ops().DRV_GetData = nullptr;
}

TEST_F(Fill, FreeResultReleasesEverything) {
  MakeRowset({0, 0});
  // Sets up a SQLGetData stopped halfway, with a piece the statement owns and must free with the
  // result.
  stmt_->getData.pieceData = heap_Malloc(8);
  stmt_->getData.ownsPiece = 1;
  stmt_->getData.bufferType = BT_CSTR;
  world_.conn->cn_hasV2DAE = 0;
  StmtFreeResult(stmt_);
  EXPECT_EQ(stmt_->cursorState.rowset, nullptr);
  EXPECT_EQ(stmt_->getData.pieceData, nullptr);
  EXPECT_EQ(stmt_->currentRow, 0);
}

}  // namespace
