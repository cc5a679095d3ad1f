// Execution, more results, fetch and procedure outputs at agent level, on
// in-process H2 and HSQLDB: parameter arrays, update counts, failing rows,
// row limits, NULL indicators, long columns, calls with output parameters
// and the catalog fix-ups of a metadata result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/agent/j_catalog.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "tests/unit/agent_testing.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// A heap parameter buffer of 32-bit integer and NUL-terminated text columns
// (tags given), rows rows; cells set with SetInt / SetText / SetNull.
RowBuffer *NewParams(std::initializer_list<uint32_t> tags, int32_t rows) {
  auto *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(RB_Init(rb, static_cast<uint16_t>(tags.size())), 0);
  for (uint32_t tag : tags) {
    // RB_Init gets the number of columns, and colCount grows as they are filled in. An integer
    // cell takes 4 bytes and a text cell 64, which leaves room for 63 characters and the NUL.
    rb->cols[rb->colCount++] = ColumnBuffer{tag, tag == BT_I32 ? 4u : 64u, nullptr, nullptr, 0};
  }
  // The rows are allocated only after the columns are described, because the cell widths come from
  // there and the buffer pointers are still null until now.
  EXPECT_EQ(RB_AllocRows(rb, rows), 0);
  rb->rowCount = rows;
  return rb;
}
void SetInt(RowBuffer *rb, int col, int row, int32_t v) {
  memcpy(CB_Cell(&rb->cols[col], static_cast<uint64_t>(row)), &v, 4);
  // An indicator of 0 marks a value that is present; -1 is what the tests expect for NULL.
  rb->cols[col].ind[row] = 0;
}
void SetText(RowBuffer *rb, int col, int row, const char *t) {
  strcpy(reinterpret_cast<char *>(CB_Cell(&rb->cols[col], static_cast<uint64_t>(row))), t);
  rb->cols[col].ind[row] = 0;
}
int32_t GetInt(const RowBuffer &rb, int col, int row) {
  int32_t v;
  memcpy(&v, CB_Cell(&rb.cols[col], static_cast<uint64_t>(row)), 4);
  return v;
}

// A 16- or 32-bit integer cell.
int32_t IntCell(const ColumnBuffer &c, int row) {
  // The tag decides how many bytes are read. Four bytes from a 16-bit cell would mix in its
  // neighbour, and the signed int16_t keeps a code such as -7 negative when it is widened.
  if (c.tag == BT_I16) {
    int16_t x;
    memcpy(&x, CB_Cell(&c, static_cast<uint64_t>(row)), 2);
    return x;
  }
  int32_t v;
  memcpy(&v, CB_Cell(&c, static_cast<uint64_t>(row)), 4);
  return v;
}

// Fixture for one connection and one statement, both held as handles. A test calls Open first,
// then prepares stmt_, binds with Params if there are markers, and executes. Conn and Stmt turn
// the handles into the agent's records, so that a test can look at counts and flags or set a limit
// directly.
class ExecTest : public testing::Test {
 protected:
  void Open(const AgentBackEnd &db) {
    JDBC_LibReady = 1;  // the library attach does not run in a test executable
    ASSERT_EQ(AgentConnect(db, &conn_), 0);
    ASSERT_EQ(DRV_AllocStmt(conn_, &stmt_), 0);
  }
  void TearDown() override {
    // conn_ is still 0 when Open was not reached or its connect failed, and then there is nothing
    // to disconnect.
    if (conn_ != 0) (void)DRV_Disconnect(conn_);
  }
  AgentConnRec *Conn() { return AgentConn(conn_); }
  AgentStmtRec *Stmt() {
    AgentStmtRec *s = nullptr;
    // This is EXPECT because an ASSERT cannot be used in a function that returns a value. If the
    // lookup fails, the test is marked as failed but goes on with whatever s holds.
    EXPECT_EQ(JDBC_StmtEnter(stmt_, &s), 0);
    return s;
  }
  void Sql(const char *sql) { ASSERT_EQ(AgentExec(Conn(), sql), 0) << sql; }
  // The value of a one-row, one-column integer query.
  int32_t Scalar(const char *sql) {
    // The query runs on a statement of its own, so the results, row count and errors on stmt_ are
    // not disturbed.
    uint32_t h = 0;
    EXPECT_EQ(DRV_AllocStmt(conn_, &h), 0);
    EXPECT_EQ(DRV_Prepare(h, sql), 0);
    EXPECT_EQ(DRV_Execute(h), 0);
    RowBuffer rows{};
    EXPECT_EQ(DRV_Fetch(h, 1, &rows), 0);
    // This value stays when there is not exactly one row or the column has another type, so the
    // caller's comparison fails instead of matching by chance.
    int32_t v = -999;
    if (rows.rowCount == 1 && rows.cols[0].tag == BT_I32) v = GetInt(rows, 0, 0);
    if (rows.rowCount == 1 && rows.cols[0].tag == BT_CSTR) {
      v = atoi(reinterpret_cast<const char *>(CB_Cell(&rows.cols[0], 0)));  // BIGINT as text
    }
    RB_Destroy(&rows);
    (void)DRV_FreeStmt(h);
    return v;
  }
  void Params(RowBuffer *rb, std::vector<AgentParamType> types) {
    ASSERT_EQ(DRV_SetParamData(stmt_, rb), 0);
    ASSERT_EQ(DRV_SetParamTypes(stmt_, static_cast<uint16_t>(types.size()), types.data()), 0);
  }
  uint32_t conn_ = 0;
  uint32_t stmt_ = 0;
};

// An input parameter of the given SQL type. The last field is the direction: 1 here, while the
// procedure tests pass 2 for INOUT and 4 for OUT.
AgentParamType In(int32_t sqlType) { return AgentParamType{sqlType, 0, 0, 0, 1}; }

TEST_F(ExecTest, UpdateArraySumsTheCounts) {
  Open(kAgentH2);
  Sql("CREATE TABLE u1(id INT, v INT)");
  Sql("INSERT INTO u1 VALUES (1, 0), (2, 0), (2, 0)");
  ASSERT_EQ(DRV_Prepare(stmt_, "UPDATE u1 SET v = 1 WHERE id = ?"), 0);
  RowBuffer *p = NewParams({BT_I32}, 3);
  SetInt(p, 0, 0, 1);
  SetInt(p, 0, 1, 2);
  SetInt(p, 0, 2, 3);
  Params(p, {In(4)});
  EXPECT_EQ(DRV_Execute(stmt_), 0);
  // The id 1 matches one row, id 2 matches two and id 3 none, so the sum is 1 + 2 + 0 = 3. A match
  // of no rows does not end the array.
  EXPECT_EQ(Stmt()->rowCount, 3);
  EXPECT_EQ(Stmt()->flags & ASF_BIND_NEEDED, 0);
}

TEST_F(ExecTest, InsertArrayStopsAtTheFailingRow) {
  Open(kAgentH2);
  Sql("CREATE TABLE u2(id INT PRIMARY KEY)");
  ASSERT_EQ(DRV_Prepare(stmt_, "INSERT INTO u2 VALUES (?)"), 0);
  RowBuffer *p = NewParams({BT_I32}, 3);
  SetInt(p, 0, 0, 1);
  // The second row repeats key 1 and breaks the primary key, while the third would be valid if it
  // were tried.
  SetInt(p, 0, 1, 1);
  SetInt(p, 0, 2, 2);
  Params(p, {In(4)});
  EXPECT_NE(DRV_Execute(stmt_), 0);
  EXPECT_EQ(Stmt()->rowCount, 1);
  EXPECT_FALSE(AgentErrors(stmt_).empty());
  // A count of 1 shows both that the first insert stays in the table and that the third row was
  // not run, which would have made it 2.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM u2"), 1);
}

TEST_F(ExecTest, SelectArrayRunsOneRowPerResult) {
  Open(kAgentH2);
  Sql("CREATE TABLE u3(id INT, v INT)");
  Sql("INSERT INTO u3 VALUES (1, 10), (2, 20), (3, 30)");
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT v FROM u3 WHERE id = ?"), 0);
  // The values are bound as text although the parameter is declared as an integer (type 4), so
  // this also covers the conversion.
  RowBuffer *p = NewParams({BT_CSTR}, 3);
  SetText(p, 0, 0, "1");
  SetText(p, 0, 1, "2");
  SetText(p, 0, 2, "3");
  Params(p, {In(4)});
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Execute already leaves the result of the first parameter row open. MoreResults is needed
    // only to move on to the second and third.
    if (i > 0) {
      ASSERT_EQ(DRV_MoreResults(stmt_), 0);
    }
    RowBuffer rows{};
    ASSERT_EQ(DRV_Fetch(stmt_, 10, &rows), 0);
    ASSERT_EQ(rows.rowCount, 1);
    EXPECT_EQ(GetInt(rows, 0, 0), 10 * (i + 1));
    RB_Destroy(&rows);
  }
  EXPECT_EQ(DRV_MoreResults(stmt_), ERR_NO_MORE_RESULTS);
}

// DDL runs on a plain Statement and its count is passed on as JDBC gives
// it (-1 where a driver reports none; H2, HSQLDB and Derby report 0 for DDL).
TEST_F(ExecTest, DdlRunsOnAPlainStatementWithItsCount) {
  Open(kAgentH2);
  ASSERT_EQ(DRV_Prepare(stmt_, "CREATE TABLE u4(id INT)"), 0);
  // The kind of statement is settled by the prepare, before anything is executed.
  EXPECT_EQ(Stmt()->plainStatement, 1);
  EXPECT_EQ(DRV_Execute(stmt_), 0);
  EXPECT_EQ(Stmt()->rowCount, 0);
  // Without a result set there is nothing to fetch, so the end of rows is flagged as soon as the
  // statement has run.
  EXPECT_EQ(Stmt()->flags & (ASF_EXECUTED | ASF_NO_MORE_ROWS), ASF_EXECUTED | ASF_NO_MORE_ROWS);
}

TEST_F(ExecTest, SequenceErrors) {
  Open(kAgentH2);
  EXPECT_EQ(DRV_Execute(stmt_), ERR_FUNCTION_SEQUENCE);
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT 1 FROM DUAL WHERE 1 = ?"), 0);
  // The statement has one marker and no parameters were set, so the mismatch is found at execute,
  // not at prepare.
  EXPECT_EQ(DRV_Execute(stmt_), ERR_WRONG_PARAMETER_COUNT);
  // A cancel with nothing running is no error; only an unknown handle is, as the next line shows.
  EXPECT_EQ(DRV_Cancel(stmt_), 0);
  EXPECT_EQ(DRV_Cancel(0xDEAD), ERR_BAD_ARGUMENT);
  EXPECT_EQ(DRV_Reserved14(stmt_, 0, 0, nullptr), ERR_NOT_CAPABLE);
}

TEST_F(ExecTest, RowLimitAndNullIndicator) {
  Open(kAgentH2);
  Sql("CREATE TABLE u5(id INT, v INT)");
  Sql("INSERT INTO u5 VALUES (1, NULL), (2, 2), (3, 3), (4, 4), (5, 5), (6, 6), (7, 7)");
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT v FROM u5 ORDER BY id"), 0);
  // The limit is set on the record before the execute. It cuts the 7 rows to 5, so blocks of 3
  // give 3, 2 and then 0 rows.
  Stmt()->maxRows = 5;
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  const int32_t expect[] = {3, 2, 0};
  for (int i = 0; i < 3; ++i) {
    RowBuffer rows{};
    // A fetch past the end still returns 0; the end shows only in a row count of 0.
    ASSERT_EQ(DRV_Fetch(stmt_, 3, &rows), 0);
    EXPECT_EQ(rows.rowCount, expect[i]) << i;
    if (i == 0) {
      // The first row is the NULL: its indicator is -1 and its cell reads as 0, so only the
      // indicator tells it from a real zero.
      EXPECT_EQ(rows.cols[0].ind[0], -1);
      EXPECT_EQ(GetInt(rows, 0, 0), 0);
      EXPECT_EQ(rows.cols[0].ind[1], 0);
    }
    RB_Destroy(&rows);
  }
}

// Long values travel in whole blocks like any other (the block reader bounds
// what one block of them holds), each in a heap block of its own.
TEST_F(ExecTest, LongTextInBlocksAndNonAsciiRoundTrip) {
  Open(kAgentH2);
  Sql("CREATE TABLE u6(id INT, c CLOB)");
  ASSERT_EQ(DRV_Prepare(stmt_, "INSERT INTO u6 VALUES (?, ?)"), 0);
  std::string text;
  // Each piece is 4 characters but 6 bytes in UTF-8, so the text is 2000 characters and 3000
  // bytes. A mix-up of the two lengths would show.
  for (int i = 0; i < 500; ++i) text += "\xC3\xA9t\xC3\xA9 ";  // "été "
  RowBuffer *p = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  ASSERT_EQ(RB_Init(p, 2), 0);
  p->cols[0] = ColumnBuffer{BT_I32, 4, nullptr, nullptr, 0};
  // A long column's cell does not hold the text but a 16-byte LongCell with a length and a
  // pointer.
  p->cols[1] = ColumnBuffer{BT_LONGCHAR, 16, nullptr, nullptr, 0};
  p->colCount = 2;
  ASSERT_EQ(RB_AllocRows(p, 2), 0);
  p->rowCount = 2;
  for (int r = 0; r < 2; ++r) {
    SetInt(p, 0, r, r);
    // The length counts bytes without the NUL, and each row gets its own copy of the text.
    CB_SetLong(&p->cols[1], static_cast<uint64_t>(r),
               LongCell{static_cast<int32_t>(text.size()), 0, heap_Strdup(text.c_str())});
    p->cols[1].ind[r] = 0;
  }
  Params(p, {In(4), In(-1)});
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  ASSERT_EQ(DRV_Prepare(stmt_, "SELECT c FROM u6 ORDER BY id"), 0);
  ASSERT_EQ(DRV_Execute(stmt_), 0);
  for (int i = 0; i < 3; ++i) {
    RowBuffer rows{};
    ASSERT_EQ(DRV_Fetch(stmt_, 10, &rows), 0);
    // Both long rows arrive in the first block; the two later fetches check that reading past the
    // end can be repeated.
    EXPECT_EQ(rows.rowCount, i == 0 ? 2 : 0) << i;
    for (int32_t r = 0; r < rows.rowCount; ++r) {
      const LongCell lc = CB_GetLong(&rows.cols[0], static_cast<uint64_t>(r));
      EXPECT_EQ(std::string(static_cast<char *>(lc.ptr), static_cast<size_t>(lc.len)), text);
    }
    RB_Destroy(&rows);
  }
}

TEST_F(ExecTest, CallWithOutputsAnswers80ThenNoMoreResults) {
  Open(kAgentHsqldb);
  Sql("CREATE PROCEDURE p1(IN a INT, OUT b INT, INOUT c INT, OUT d VARCHAR(10)) "
      "BEGIN ATOMIC SET b = a * 2; SET c = c + a; SET d = NULL; END");
  ASSERT_EQ(DRV_Prepare(stmt_, "{call p1(?, ?, ?, ?)}"), 0);
  RowBuffer *p = NewParams({BT_I32, BT_I32, BT_I32, BT_CSTR}, 1);
  SetInt(p, 0, 0, 5);
  // The INOUT parameter needs a value to start from. The cells of the two OUT parameters are left
  // unset.
  SetInt(p, 2, 0, 100);
  Params(p, {In(4), AgentParamType{4, 0, 0, 0, 4}, AgentParamType{4, 0, 0, 0, 2},
             AgentParamType{12, 0, 0, 0, 4}});
  // Execute reports waiting outputs through its return code, so here a code other than 0 means
  // success.
  ASSERT_EQ(DRV_Execute(stmt_), ERR_OUTPUT_PARAMETERS) << (AgentErrors(stmt_).empty() ? "" : AgentErrors(stmt_)[0]);
  RowBuffer out{};
  // The outputs are fetched as a single row with one column per parameter, the input included: a
  // stays 5, b is 5 * 2 = 10, c is 100 + 5 = 105 and d is NULL.
  ASSERT_EQ(DRV_Fetch(stmt_, 0, &out), 0);
  ASSERT_EQ(out.rowCount, 1);
  EXPECT_EQ(GetInt(out, 0, 0), 5);
  EXPECT_EQ(GetInt(out, 1, 0), 10);
  EXPECT_EQ(GetInt(out, 2, 0), 105);
  EXPECT_EQ(out.cols[3].ind[0], -1);
  RB_Destroy(&out);
  EXPECT_EQ(DRV_MoreResults(stmt_), ERR_NO_MORE_RESULTS);
  // Asking again after the end gives the same answer.
  EXPECT_EQ(DRV_MoreResults(stmt_), ERR_NO_MORE_RESULTS);
}

TEST_F(ExecTest, CallWithOutputsAndSeveralRowsIsRefused) {
  Open(kAgentHsqldb);
  Sql("CREATE PROCEDURE p2(IN a INT, OUT b INT) BEGIN ATOMIC SET b = a; END");
  ASSERT_EQ(DRV_Prepare(stmt_, "{call p2(?, ?)}"), 0);
  RowBuffer *p = NewParams({BT_I32, BT_I32}, 2);
  SetInt(p, 0, 0, 1);
  SetInt(p, 0, 1, 2);
  Params(p, {In(4), AgentParamType{4, 0, 0, 0, 4}});
  // The call differs from the one above in having two parameter rows, and it is refused as a
  // whole.
  EXPECT_EQ(DRV_Execute(stmt_), ERR_NOT_CAPABLE);
}

TEST_F(ExecTest, TypeInformationFilterAndCodes) {
  Open(kAgentH2);
  // Either code of the date type finds the same rows, given with the code
  // of the connection's ODBC version (2 until told).
  for (const int16_t asked : {9, 91}) {
    SCOPED_TRACE(asked);
    ASSERT_EQ(DRV_DDTypeInfo(stmt_, asked), 0);
    RowBuffer rows{};
    ASSERT_EQ(DRV_Fetch(stmt_, 50, &rows), 0);
    // Without this check an empty result would pass, since the loop below would compare nothing.
    ASSERT_GE(rows.rowCount, 1);
    for (int r = 0; r < rows.rowCount; ++r) EXPECT_EQ(IntCell(rows.cols[1], r), 9) << r;
    RB_Destroy(&rows);
  }
}

TEST_F(ExecTest, ColumnsResultMapsJavaCodes) {
  Open(kAgentH2);
  Sql("CREATE TABLE u7(b BOOLEAN, d DATE)");
  AgentStmtRec *s = Stmt();
  JcLocalFrame frame(s->env, 16);
  jobject rs = nullptr;
  // H2 stores unquoted names in upper case, hence U7. The null arguments do not narrow the search.
  ASSERT_EQ(JC_DbmdGetColumns(s, Conn()->metaData, nullptr, nullptr, "U7", nullptr, &rs), 0);
  // The result set is a local reference that ends with the frame, so the statement record needs a
  // global one.
  s->jRs = s->env->NewGlobalRef(rs);
  // The result was opened directly through JDBC, so the flags are set by hand to let describe and
  // fetch accept the statement.
  s->flags |= ASF_PREPARED | ASF_EXECUTED | ASF_RESULT_SET;
  ASSERT_EQ(JDBC_DescribeResult(s, 'E'), 0);
  // The catalog kind selects the fix-ups that the fetch applies to the rows.
  s->catalogKind = ACK_COLUMNS;
  RowBuffer rows{};
  ASSERT_EQ(DRV_Fetch(stmt_, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 2);
  // Column 4, counted from 0, is DATA_TYPE. In java.sql.Types BOOLEAN is 16 and DATE is 91; they
  // must arrive as the ODBC codes -7 (bit) and 9 (the ODBC 2 date).
  EXPECT_EQ(IntCell(rows.cols[4], 0), -7);
  EXPECT_EQ(IntCell(rows.cols[4], 1), 9);
  RB_Destroy(&rows);
}

}  // namespace
