// Prepare, execute, parameters and data at execution against the fake agent:
// the common prepare (kinds, query flag, cursor options, describe failure),
// the parameter row buffer as the agent receives it, directions and output
// parameters, the hand-over paths, data at execution, the parameter status
// array, SQLMoreResults and SQLNativeSql.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "odbc/exec/execute.h"
#include "odbc/exec/prepare.h"
#include "tests/unit/stmt_testing.h"
#include "util/errnums.h"
#include "util/rowbuf.h"

namespace {

void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// The number of names is the number of parameters the fake agent will describe; fields other than
// the name keep their defaults.
std::vector<FakeColumn> Params(std::initializer_list<const char *> names) {
  std::vector<FakeColumn> out;
  for (const char *n : names) out.push_back(FakeColumn{.name = n});
  return out;
}

// One cell as a short text: NULL, DAE, text for tags 1 and 24, "len:hex" for
// tag 23, y-m-d[ h:m:s] for the date tags, hex otherwise.
std::string Cell(const ColumnBuffer &c, int row) {
  // The indicator is tested before the bytes, so whatever lies in a NULL or withheld cell does not
  // influence the text.
  if (c.ind[row] == kRbIndNull) return "NULL";
  if (c.ind[row] == kRbIndDataAtExec) return "DAE";
  const uint8_t *p = CB_Cell(&c, static_cast<uint64_t>(row));
  std::string s;
  char b[64];
  switch (c.tag) {
    case BT_FIXCHAR:
      for (uint32_t i = 0; i < c.width && p[i] != 0; ++i) s += static_cast<char>(p[i]);
      return "'" + s + "'";
    case BT_FIXWCHAR:
      // Steps through whole 2-byte units up to the width or a zero unit. The memcpy avoids an
      // unaligned 16-bit read, and the cast keeps one byte per unit, which is enough for ASCII
      // test values.
      for (uint32_t i = 0; i + 1 < c.width; i += 2) {
        uint16_t u;
        memcpy(&u, p + i, 2);
        if (u == 0) break;
        s += static_cast<char>(u);
      }
      return "'" + s + "'";
    // The leading fields are 16-bit integers printed without padding, so 2001-02-03 appears as
    // 2001-2-3 in the expected strings.
    case BT_DATE: case BT_TIMESTAMP: {
      int16_t y, m, d;
      memcpy(&y, p, 2), memcpy(&m, p + 2, 2), memcpy(&d, p + 4, 2);
      snprintf(b, sizeof b, "%d-%d-%d", y, m, d);
      return b;
    }
    // A 4-byte length precedes the data. Printing stops after that many bytes, so unused room in a
    // wide cell stays out of the text: a cell of width 8 holding one byte 0c prints as 1:0c.
    case BT_VBIN4: {
      uint32_t n;
      memcpy(&n, p, 4);
      s = std::to_string(n) + ":";
      p += 4;
      for (uint32_t i = 0; i < n; ++i) snprintf(b, sizeof b, "%02x", p[i]), s += b;
      return s;
    }
    default:
      for (uint32_t i = 0; i < c.width; ++i) snprintf(b, sizeof b, "%02x", p[i]), s += b;
      return s;
  }
}

// "t<tag> w<width> | cell | cell ..." of one column.
std::string Column(const RowBuffer *rb, int col) {
  // A missing buffer becomes a text, so a comparison fails with a readable message instead of a
  // null access.
  if (rb == nullptr) return "no rows";
  const ColumnBuffer &c = rb->cols[col];
  std::string s = "t" + std::to_string(c.tag) + " w" + std::to_string(c.width);
  for (int r = 0; r < rb->rowCount; ++r) s += " | " + Cell(c, r);
  return s;
}

// A world with a statement prepared on `sql` whose parameters carry names.
struct Exec {
  explicit Exec(std::initializer_list<const char *> names, bool paramOp = true, bool execute2 = true,
                const char *sql = "INSERT INTO t VALUES (?)") {
    // The capability flags and the fake's parameter columns are put in place before SQLPrepare,
    // because the prepare asks the agent to describe the parameters and derives the counts from
    // the answer.
    w.conn->cn_hasParamOp = paramOp ? 1 : 0;
    w.conn->cn_hasExecute2 = execute2 ? 1 : 0;
    w.conn->cn_needbind = 1;
    w.conn->cn_hasMoreRes = 1;
    w.fake.SetParamColumns(Params(names));
    stmt = w.NewStmt();
    // A constructor cannot use ASSERT_EQ, which returns from the function, so a failed prepare is
    // recorded and the test goes on.
    EXPECT_EQ(SQLPrepare(H(stmt), reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql)), SQL_NTS),
              SQL_SUCCESS);
  }
  // The rows the fake agent holds for this statement after an execute. The pointer comes from the
  // fake's record and is not for the caller to free.
  RowBuffer *Sent() { return w.fake.Stmt(stmt->agentStmt)->params; }
  std::string State() { return GetRec(SQL_HANDLE_STMT, H(stmt), 1).state; }
  StmtWorld w;
  OdbcStmt *stmt = nullptr;
};

// --- Prepare -----------------------------------------------------------------------

struct KindCase {
  const char *name;
  std::vector<FakeColumn> params;
  uint16_t in, out, inOut;
  // 1 when at least one described parameter left its direction open, 0 when the names settled
  // them.
  int32_t unresolved;
};

class PrepareKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(PrepareKinds, NamesGiveCountsAndTheUnresolvedFlag) {
  StmtWorld w;
  w.fake.SetParamColumns(GetParam().params);
  OdbcStmt *stmt = w.NewStmt();
  // The statement text is the same for each case, so the counts can come from nowhere but the
  // names the fake describes; in the case without columns they are 0 in spite of three markers.
  ASSERT_EQ(SQLPrepare(H(stmt), (SQLCHAR *)"{call p(?,?,?)}", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(stmt->inCount, GetParam().in);
  EXPECT_EQ(stmt->outCount, GetParam().out);
  EXPECT_EQ(stmt->inOutCount, GetParam().inOut);
  EXPECT_EQ(stmt->unresolvedKinds, GetParam().unresolved);
  EXPECT_EQ(stmt->state, STMT_STATE_ACTIVE);
  EXPECT_EQ(stmt->flags & STMT_PREPARED, STMT_PREPARED);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrepareKinds,
    ::testing::Values(KindCase{"BUO", Params({"*B", "*U", "*O"}), 0, 0, 1, 1},
                      KindCase{"IOBplain", Params({"*I", "*O", "*B", "x", ""}), 3, 1, 1, 0},
                      KindCase{"none", {}, 0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Five letters are compared, which is why SELECX passes and SELE is too short. The comparison
// starts at the first character: a leading space, a parenthesis or a WITH clause makes the text a
// non-query.
TEST(QueryFlag, FirstFiveLettersOfSelectInAnyCase) {
  const struct {
    const char *text;
    int32_t query;
  } cases[] = {{"select * from t", 1}, {"SeLeCt 1", 1}, {"SELECX", 1}, {" SELECT 1", 0},
               {"WITH x AS (SELECT 1) SELECT 1", 0}, {"(SELECT 1)", 0}, {"{call p}", 0}, {"SELE", 0}};
  for (const auto &c : cases) EXPECT_EQ(SqlIsQuery(c.text), c.query) << c.text;
}

TEST(Prepare, LoweredCursorTypeWarnsAndIsRequestedAgainAtTheNextPrepare) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  stmt->cursorState.cursorType = CS_STATIC;
  stmt->cursorState.requestedCursorType = CS_STATIC;
  // The fake now reports a lower cursor type than the static one requested, which the prepare must
  // notice by reading the option back.
  w.fake.SetInfo(AGENT_STMT_CURSOR_TYPE, CS_FORWARD_ONLY + 1);  // keyset
  EXPECT_EQ(SQLPrepare(H(stmt), (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "01S02");
  EXPECT_EQ(stmt->cursorState.cursorType, CS_KEYSET_DRIVEN);
  EXPECT_EQ(stmt->state, STMT_STATE_ACTIVE);
  EXPECT_NE(stmt->cursorState.flags & CSF_DOWNGRADED, 0);

  // The effective type was lowered to keyset, but the requested one was kept. The second prepare
  // has to send static again and, once the agent grants it, clear the downgrade flag; otherwise
  // one lowering would stick to the statement for good.
  w.fake.SetInfo(AGENT_STMT_CURSOR_TYPE, CS_STATIC);
  EXPECT_EQ(SQLPrepare(H(stmt), (SQLCHAR *)"SELECT 2", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(w.fake.Stmt(stmt->agentStmt)->optionValues[AGENT_STMT_CURSOR_TYPE], CS_STATIC);
  EXPECT_EQ(stmt->cursorState.cursorType, CS_STATIC);
  EXPECT_EQ(stmt->cursorState.flags & CSF_DOWNGRADED, 0);
}

TEST(Prepare, DescribeFailureClosesTheAgentCursorAndCollectsNothing) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // The agent prepares the text but fails at the first describe, so there is something to undo.
  w.fake.FailAt(AGENT_SLOT_DRV_DescribeParams, 1, ERR_OUT_OF_RANGE, "not for the application");
  EXPECT_EQ(SQLPrepare(H(stmt), (SQLCHAR *)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_ERROR);
  // The statement falls back to allocated and the agent's cursor is closed once. The error number
  // is kept on the statement, while the agent's message stays pending there, which the count of 1
  // shows.
  EXPECT_EQ(stmt->state, STMT_STATE_ALLOCATED);
  EXPECT_EQ(stmt->errorNumber, ERR_OUT_OF_RANGE);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_CloseCursor), 1);
  EXPECT_EQ(w.fake.PendingErrors(stmt->agentStmt), 1u);
}

TEST(Prepare, WideLengthBelowZeroIsRefusedBeforeConversion) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  SQLWCHAR text[] = {'S', 'E', 'L', 'E', 'C', 'T', 0};
  // -7 is negative but not SQL_NTS, so it is no valid length. The failed call leaves the statement
  // usable, as the next call with a length of 6 characters (not bytes) shows.
  EXPECT_EQ(SQLPrepareW(H(stmt), text, -7), SQL_ERROR);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "HY090");
  EXPECT_EQ(SQLExecDirectW(H(stmt), text, 6), SQL_SUCCESS);
  EXPECT_EQ(w.fake.Stmt(stmt->agentStmt)->sql, "SELECT");
}

// --- Row buffer ----------------------------------------------------------------------

struct RowCase {
  const char *name;
  bool paramOp;
  // Runs after the prepare and before the execute. The driver keeps the addresses it is given and
  // reads them at SQLExecute, when the lambda has returned, so the buffers must outlive it.
  std::function<void(OdbcStmt *)> bind;  // binds parameter 1 (the buffers are static)
  const char *expected;                  // Column(rows, 0)
};

class RowBufferCells : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowBufferCells, AgentReceivesTagWidthAndCells) {
  Exec e({""}, GetParam().paramOp);
  GetParam().bind(e.stmt);
  // The fake's rows are compared after the execute, so the expected text describes what crossed to
  // the agent, not what was bound.
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_SUCCESS) << e.State();
  EXPECT_EQ(Column(e.Sent(), 0), GetParam().expected);
}

SQLRETURN Bind(OdbcStmt *s, int16_t cType, int16_t sqlType, void *data, SQLLEN bufferLength, SQLLEN *ind,
               SQLULEN columnSize = 0, int16_t io = SQL_PARAM_INPUT) {
  return SQLBindParameter(H(s), 1, io, cType, sqlType, columnSize, 0, data, bufferLength, ind);
}
// ASSERT_EQ leaves just this helper when it fails; the calling lambda goes on to its bind.
void Rows(OdbcStmt *s, SQLULEN n) { ASSERT_EQ(SQLParamOptions(H(s), n, nullptr), SQL_SUCCESS); }

// The rows are 5 bytes apart, matching the buffer length given at the bind. The second holds two
// hex digits, so its value is one byte against the two of the first.
char hex2[2][5] = {"0A0B", "0C\0\0"};
SQLLEN hex2Len[2] = {SQL_NTS, SQL_NTS};
char dates[3][20] = {"{d '2001-02-03'}", "", "{d '1999-12-31'}"};
// The middle indicator makes that row NULL, so its empty text is not parsed as a date.
SQLLEN datesLen[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
char mixed[2][20] = {"{d '2001-02-03'}", "2002-03-04"};
SQLLEN mixedLen[2] = {SQL_NTS, SQL_NTS};
SQLLEN nullInd = SQL_NULL_DATA;
SQLLEN ntsInd = SQL_NTS;
SQLLEN zeroInd = 0;
SQLBIGINT minus5 = -5;
SQLWCHAR json[] = {'{', '"', 'a', '"', ':', '1', '}', 0};
// The unscaled value needs nine bytes, one more than a 64-bit integer has. With scale 1 the last
// digit falls behind the point, giving 12345678901234567890.5.
SQL_NUMERIC_STRUCT twenty = [] {
  SQL_NUMERIC_STRUCT n{};
  n.precision = 38, n.scale = 1, n.sign = 1;
  // 123456789012345678905 = 0x06B14E9F812F366C39 (little-endian bytes)
  const uint8_t v[] = {0x39, 0x6C, 0x36, 0x2F, 0x81, 0x9F, 0x4E, 0xB1, 0x06};
  memcpy(n.val, v, sizeof v);
  return n;
}();
// Three application rows of 40 bytes; the text of each sits 16 bytes into its row.
char rowWise[3][40];
// The macro subtracts the length from -100, so an announced length of 0 gives -100 and 5 gives
// -105.
SQLLEN dae100 = SQL_LEN_DATA_AT_EXEC(0);  // -100
SQLLEN dae105 = SQL_LEN_DATA_AT_EXEC(5);

// A column has one tag and one width for its rows, so a single value can choose a tight form while
// an array needs a form that suits each row. HexOneRow fits a plain 2-byte cell; with lengths 2
// and 1 in HexTwoRowsKeepOneShape the cells carry a length instead. The -5 takes width 32 with
// parameter arrays and its own 2 characters without them.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowBufferCells,
    ::testing::Values(
        RowCase{"HexOneRow", true,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_BINARY, hex2[0], 5, &hex2Len[0]), SQL_SUCCESS); },
                "t14 w2 | 0a0b"},
        RowCase{"HexTwoRowsKeepOneShape", true,
                [](OdbcStmt *s) {
                  Rows(s, 2);
                  ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_BINARY, hex2, 5, hex2Len), SQL_SUCCESS);
                },
                "t23 w8 | 2:0a0b | 1:0c"},
        RowCase{"BigintWithArrays", true,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_SBIGINT, SQL_BIGINT, &minus5, 0, &zeroInd), SQL_SUCCESS); },
                "t1 w32 | '-5'"},
        RowCase{"BigintWithoutArrays", false,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_SBIGINT, SQL_BIGINT, &minus5, 0, &zeroInd), SQL_SUCCESS); },
                "t1 w2 | '-5'"},
        RowCase{"DateEscape", true,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_TYPE_DATE, dates[0], 20, &ntsInd), SQL_SUCCESS); },
                "t11 w6 | 2001-2-3"},
        RowCase{"NullCharTime", true,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_TYPE_TIME, dates[0], 20, &nullInd), SQL_SUCCESS); },
                "t12 w6 | NULL"},
        RowCase{"NullWCharTime", true,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_WCHAR, SQL_TYPE_TIME, json, 16, &nullInd), SQL_SUCCESS); },
                "t13 w16 | NULL"},
        RowCase{"DatesWithANullRow", true,
                [](OdbcStmt *s) {
                  // A NULL row does not push the column back to text: the other two rows are date
                  // escapes, so the date tag remains.
                  Rows(s, 3);
                  ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_TYPE_DATE, dates, 20, datesLen), SQL_SUCCESS);
                },
                "t11 w6 | 2001-2-3 | NULL | 1999-12-31"},
        RowCase{"LiteralAndPlainDateStayText", true,
                [](OdbcStmt *s) {
                  // One row is a plain date and not an escape, so the column goes as text. The
                  // escape still loses its wrapper. Width 17 is the 16 characters of {d
                  // '2001-02-03'} and a NUL.
                  Rows(s, 2);
                  ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_TYPE_DATE, mixed, 20, mixedLen), SQL_SUCCESS);
                },
                "t1 w17 | '2001-02-03' | '2002-03-04'"},
        RowCase{"JsonAsWChar", true,
                [](OdbcStmt *s) { ASSERT_EQ(Bind(s, SQL_C_WCHAR, SQL_WVARCHAR, json, 16, &ntsInd), SQL_SUCCESS); },
                "t24 w16 | '{\"a\":1}'"},
        RowCase{"TwentyDigitNumeric", true,
                [](OdbcStmt *s) {
                  // A numeric of this size goes as decimal text, which keeps the digits a double
                  // would lose.
                  ASSERT_EQ(SQLBindParameter(H(s), 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 38, 1, &twenty,
                                             0, &zeroInd),
                            SQL_SUCCESS);
                },
                "t1 w64 | '12345678901234567890.5'"},
        RowCase{"RowWiseWithOffset", true,
                [](OdbcStmt *s) {
                  Rows(s, 3);
                  // Static because the descriptor keeps the address and the value is read at the
                  // execute.
                  static SQLLEN offset = 16;
                  snprintf(rowWise[2] + 16, 8, "row2");
                  snprintf(rowWise[1] + 16, 8, "row1");
                  snprintf(rowWise[0] + 16, 8, "row0");
                  ASSERT_EQ(Bind(s, SQL_C_CHAR, SQL_VARCHAR, rowWise[0], 8, nullptr), SQL_SUCCESS);
                  // Row-wise binding takes the step between rows from here and not from the buffer
                  // length 8. A value lies at base + row * 40 + offset: bytes 16, 56 and 96 for
                  // the three rows. Ignoring the offset would read the zero bytes at the start of
                  // each row.
                  s->apd->bindType = 40;
                  s->apd->bindOffsetPtr = &offset;
                },
                "t1 w5 | 'row0' | 'row1' | 'row2'"}),
    [](const auto &info) { return std::string(info.param.name); });

// Data at execution: the row whose octet length is -105 and has no piece is
// NULL; one with -100 and no piece is empty (driven by the pieces).
// A data-at-execution value with no buffer was sent as SQL_NULL_DATA (an
// empty SQLPutData leaves an empty buffer): NULL, whatever the length form.
TEST(RowBuffer, WithheldValuesWithoutPiecesAreNull) {
  Exec e({"", ""});
  static char a[4], b[4];
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, 1, SQL_C_CHAR, SQL_VARCHAR, 4, 0, a, 4, &dae100), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, 1, SQL_C_CHAR, SQL_VARCHAR, 4, 0, b, 4, &dae105), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  // Calls the execution step directly with no piece supplied, so both parameters reach the agent
  // as they were withheld.
  ASSERT_EQ(StmtExecuteParams(e.stmt), SQL_SUCCESS);
  EXPECT_EQ(Column(e.Sent(), 0), "t1 w1 | NULL");
  EXPECT_EQ(Column(e.Sent(), 1), "t1 w1 | NULL");
}

// --- Directions and output parameters -------------------------------------------------

// DRV_Fetch of 0 rows: a copy of the parameter rows with 'out' (or 77) in
// row 0 of every non-input column.
int FetchOutputs(uint32_t handle, uint16_t maxRows, RowBuffer *rows) {
  FakeStmtRecord *s = FakeAgent::current()->Stmt(handle);
  // This function replaces the fake's own fetch, so it records the call itself; CallCount would
  // otherwise stay at 0.
  FakeAgent::current()->calls_.push_back(FakeCall{AGENT_SLOT_DRV_Fetch, handle});
  // A fetch of 0 rows is the request for output parameters; a row count above 0, or a statement
  // with no parameter rows, gets an error code.
  if (maxRows != 0 || s->params == nullptr) return 15;
  RowBuffer *copy = nullptr;
  if (RB_Copy(&copy, s->params) != 0) return 16;
  // The caller's old contents are released before the copy is moved in. After the assignment the
  // inner memory belongs to rows, so just the outer struct of the copy is freed; destroying it
  // fully would leave rows with freed columns.
  RB_Destroy(rows);
  *rows = *copy;
  heap_Free(copy);
  for (uint16_t c = 0; c < rows->colCount; ++c) {
    // Inputs keep the cell that was sent. A column without a type record is treated as an output.
    if (c < s->paramTypes.size() && s->paramTypes[c].paramType == SQL_PARAM_INPUT) continue;
    ColumnBuffer *col = &rows->cols[c];
    // Clearing the whole cell first supplies the NUL behind "out" and removes leftovers of the
    // value sent.
    memset(CB_Cell(col, 0), 0, col->width);
    if (col->tag == BT_FIXCHAR) memcpy(CB_Cell(col, 0), "out", 3);
    // This form has a 4-byte length in front of the characters, so 3 is written first and the text
    // follows it without a NUL.
    if (col->tag == BT_VCHAR4) {
      const uint32_t n = 3;
      memcpy(CB_Cell(col, 0), &n, sizeof n);
      memcpy(CB_Cell(col, 0) + sizeof n, "out", n);
    }
    if (col->tag == BT_I32) {
      const int32_t v = 77;
      memcpy(CB_Cell(col, 0), &v, 4);
    }
    // An output parameter was sent as NULL; resetting the indicator makes the new value count.
    col->ind[0] = 0;
  }
  return 0;
}

struct CallWorld : Exec {
  // The agent describes both parameters as usable in either direction, so the direction each test
  // passes to SQLBindParameter decides. The fetch is replaced after the prepare in the base
  // constructor has run.
  CallWorld() : Exec({"*B", "*B"}, true, true, "{call p(?,?)}") { w.fake.ops().DRV_Fetch = &FetchOutputs; }
};

TEST(Direction, OutputBufferIsNeverReadAndGetsTheWholeValue) {
  CallWorld e;
  static char in[8] = "abc";
  static SQLLEN inLen = SQL_NTS;
  static char out[64];
  // Neither the missing NUL nor the huge length may have an effect: reading this buffer as text
  // would run past its 64 bytes.
  memset(out, 'x', sizeof out);  // unterminated
  static SQLLEN outLen = 0x7fff0000;  // never initialised by the application
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, in, 8, &inLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, out, 64, &outLen),
            SQL_SUCCESS);
  // This answer tells the driver that output values are waiting, which makes it fetch them within
  // SQLExecute.
  e.w.fake.SetHook(AGENT_SLOT_DRV_Execute, [](uint32_t) { return ERR_OUTPUT_PARAMETERS; });
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_SUCCESS) << e.State();
  // Width 108 follows the declared column size of 100, not the 64-byte application buffer, and
  // leaves room for the 4-byte length.
  EXPECT_EQ(Column(e.Sent(), 1), "t20 w108 | NULL");  // sized for the whole output, never read
  EXPECT_STREQ(out, "out");
  EXPECT_EQ(outLen, 3);
  // The input's indicator still holds SQL_NTS; the outputs' write-back must skip this parameter
  // altogether.
  EXPECT_EQ(inLen, SQL_NTS);
}

TEST(Direction, InputBufferOnAReadOnlyPageIsNeverWritten) {
  CallWorld e;
  const long page = sysconf(_SC_PAGESIZE);
  void *mem = mmap(nullptr, static_cast<size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  // The value and its indicator lie on the same page, so the protection set below covers both.
  auto *inValue = static_cast<int32_t *>(mem);
  auto *inLen = reinterpret_cast<SQLLEN *>(static_cast<char *>(mem) + 64);
  *inValue = 5;
  *inLen = 0;
  // Protected after the values are stored. A write to either one during the execute now stops the
  // test with a fault instead of going unnoticed.
  ASSERT_EQ(mprotect(mem, static_cast<size_t>(page), PROT_READ), 0);
  static int32_t io = 9;
  static SQLLEN ioLen = 0;
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, inValue, 0, inLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &io, 0, &ioLen),
            SQL_SUCCESS);
  e.w.fake.SetHook(AGENT_SLOT_DRV_Execute, [](uint32_t) { return ERR_OUTPUT_PARAMETERS; });
  // The second round checks that an execution with fetched outputs leaves the bindings fit for
  // another. io is reset to 9 so that 77 must come from this round.
  for (int round = 0; round < 2; ++round) {
    io = 9;
    ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_SUCCESS) << e.State();
    EXPECT_EQ(io, 77);
  }
  // The four bytes of the integer 5 in little-endian order.
  EXPECT_EQ(Column(e.Sent(), 0), "t5 w4 | 05000000");
  munmap(mem, static_cast<size_t>(page));
}

TEST(Direction, OutputsAreFetchedOnlyOnAnswer80AndAfterResultsByMoreResults) {
  CallWorld e;
  static int32_t a = 1, b = 2;
  static SQLLEN al = 0, bl = 0;
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &al), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &bl), SQL_SUCCESS);
  // A result set first: answer 0, no fetch of outputs.
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_SUCCESS);
  // With a result set pending the output buffer must stay as it was, so b still holds 2.
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_Fetch), 0);
  EXPECT_EQ(b, 2);
  // SQLMoreResults: 80 moves the outputs, then 73 ends.
  e.w.fake.FailAt(AGENT_SLOT_DRV_MoreResults, 1, ERR_OUTPUT_PARAMETERS);
  // One application call makes two agent calls: the first reports outputs and they are moved, the
  // second finds nothing more. The application sees SQL_NO_DATA with b already filled and no error
  // number left behind.
  EXPECT_EQ(SQLMoreResults(H(e.stmt)), SQL_NO_DATA);
  EXPECT_EQ(b, 77);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_MoreResults), 2);
  EXPECT_EQ(e.stmt->errorNumber, ERR_NONE);
}

// --- Hand-over paths -------------------------------------------------------------------

struct PathCase {
  const char *name;
  uint32_t mask;     // capability bits that decide the path
  uint32_t holder;   // holder flags
  // Counted over both executions: 1 means the type records were sent once and kept, 2 that they
  // were sent with each execution.
  int setTypes;      // DRV_SetParamTypes calls over two executions
  int execute2;      // DRV_Execute2 calls
};

// Global because the operation is installed as a plain function pointer, which can capture
// nothing. Each test case clears it first.
std::vector<int32_t> g_named;  // typeCount of every DRV_Execute2Ex call
int Execute2Ex(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t count, const AgentParamTypeEx *types) {
  FakeAgent::current()->calls_.push_back(FakeCall{AGENT_SLOT_DRV_Execute2Ex, stmt});
  g_named.push_back(count);
  // A count of 0 means the types are unchanged, and the records are then not touched.
  if (count > 0) {
    EXPECT_STREQ(types[0].name, "p1");
  }
  (void)sql;
  // Hands the rows on through the fake's ordinary operations, so they and the execution count are
  // recorded as on the other paths. Data that fails stops the call before the execute.
  const int rc = FakeAgent::current()->ops().DRV_SetParamData(stmt, params);
  return rc != 0 ? rc : FakeAgent::current()->ops().DRV_Execute(stmt);
}

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, TypeRecordsAndRowOwnership) {
  const PathCase &p = GetParam();
  StmtWorld w;
  // The fake and the connection must have the same holder flags, since both sides decide from them
  // who frees the parameter rows.
  w.fake.Install(p.holder);
  w.conn->holder.flags = p.holder;
  w.conn->cn_needbind = 1;
  w.conn->cn_hasParamOp = 1;
  w.conn->cn_hasExecute2 = (p.mask & CAP_hasExecute2) != 0;
  w.conn->cn_hasExecute2Ex = (p.mask & CAP_hasExecute2Ex) != 0;
  if (w.conn->cn_hasExecute2Ex) w.fake.ops().DRV_Execute2Ex = &Execute2Ex;
  g_named.clear();
  w.fake.SetParamColumns(Params({""}));
  OdbcStmt *stmt = w.NewStmt();
  ASSERT_EQ(SQLPrepare(H(stmt), (SQLCHAR *)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
  static int32_t v = 3;
  static SQLLEN l = 0;
  ASSERT_EQ(SQLBindParameter(H(stmt), 1, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &l), SQL_SUCCESS);
  // The name reaches the agent in the type record, where Execute2Ex checks it.
  DescGetRecord(stmt->ipd, 1)->name = heap_Strdup("p1");
  DescGetRecord(stmt->ipd, 1)->unnamed = SQL_NAMED;
  ASSERT_EQ(SQLExecute(H(stmt)), SQL_SUCCESS);
  // Repeated with nothing rebound, which shows whether a path sends its type records again.
  ASSERT_EQ(SQLExecute(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_SetParamTypes), p.setTypes);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_Execute2), p.execute2);
  if (w.conn->cn_hasExecute2Ex) {
    // The first call brings one type record; the second brings none because the binding did not
    // change.
    EXPECT_EQ(g_named, (std::vector<int32_t>{1, 0}));
  }
  EXPECT_EQ(w.fake.Stmt(stmt->agentStmt)->executions, 2);
  // With caller-owned rows the fake would be left holding a pointer to released memory, so it is
  // cleared before the fake is torn down.
  if ((p.holder & AGH_CALLER_OWNS_ROWS) != 0) w.fake.Stmt(stmt->agentStmt)->params = nullptr;  // freed by us
}

// With Execute2 the types go once and both executions use that call. Without it, types and execute
// are separate calls and the types go twice. Execute2Ex carries the types itself, so both counters
// stay at 0.
INSTANTIATE_TEST_SUITE_P(
    Masks, Paths,
    ::testing::Values(PathCase{"JdbcMask", AGENT_CAP_JDBC, AGH_THREAD_SAFE, 1, 2},
                      PathCase{"JdbcMaskCallerOwns", AGENT_CAP_JDBC, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS, 1, 2},
                      PathCase{"WithoutExecute2", AGENT_CAP_JDBC & ~CAP_hasExecute2, AGH_THREAD_SAFE, 2, 0},
                      PathCase{"WithoutExecute2CallerOwns", AGENT_CAP_JDBC & ~CAP_hasExecute2,
                               AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS, 2, 0},
                      PathCase{"Execute2Ex", AGENT_CAP_JDBC | CAP_hasExecute2Ex, AGH_THREAD_SAFE, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Paths, FailingSetParamDataSkipsTypesAndExecute) {
  Exec e({""}, true, false);
  static int32_t v = 1;
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  // The failure comes at the first of the separate calls. The two counts below show that the
  // driver stops there and does not execute with parameters the agent refused.
  e.w.fake.SetHook(AGENT_SLOT_DRV_SetParamData, [](uint32_t) { return 58; });
  e.w.fake.Install(AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  e.w.conn->holder.flags = AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS;
  EXPECT_EQ(SQLExecute(H(e.stmt)), SQL_ERROR);
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_SetParamTypes), 0);
  EXPECT_EQ(e.w.fake.CallCount(AGENT_SLOT_DRV_Execute), 0);
}

TEST(Paths, AgentDrivenDataAtExecution) {
  StmtWorld w;
  w.conn->cn_hasParamOp = 1;
  w.conn->cn_hasExecute2 = 1;
  // With this flag the agent takes the rows first and asks for withheld values afterwards, so the
  // execute reaches it although row 2 has no value yet.
  w.conn->cn_hasV2DAE = 1;
  w.fake.SetParamColumns(Params({""}));
  OdbcStmt *stmt = w.NewStmt();
  ASSERT_EQ(SQLPrepare(H(stmt), (SQLCHAR *)"INSERT INTO t VALUES (?)", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamOptions(H(stmt), 2, nullptr), SQL_SUCCESS);
  static char v[2][4] = {"ab", "cd"};
  static SQLLEN lens[2] = {SQL_NTS, SQL_DATA_AT_EXEC};
  // The filler 9 is none of the status values expected below, so an array left unwritten would
  // show.
  uint16_t statuses[2] = {9, 9};
  stmt->ipd->arrayStatusPtr = statuses;
  ASSERT_EQ(SQLBindParameter(H(stmt), 1, 1, SQL_C_CHAR, SQL_VARCHAR, 4, 0, v, 4, lens), SQL_SUCCESS);
  uint16_t seen[2] = {};
  w.fake.SetHook(AGENT_SLOT_DRV_Execute, [&](uint32_t) {
    // Copies the array at the moment the agent is called. The driver must have marked the rows as
    // undetermined by then, not just after the answer.
    memcpy(seen, statuses, sizeof seen);
    return ERR_AGENT_NEEDS_DATA;
  });
  EXPECT_EQ(SQLExecute(H(stmt)), SQL_NEED_DATA);
  EXPECT_EQ(seen[0], SQL_PARAM_DIAG_UNAVAILABLE);
  EXPECT_EQ(seen[1], SQL_PARAM_DIAG_UNAVAILABLE);
  EXPECT_EQ(stmt->daeState, DAE_EXECUTE);
  // The rows stay with the statement while the agent waits for data, and they are the same buffer
  // the agent holds, not a copy.
  EXPECT_EQ(stmt->paramRows, w.fake.Stmt(stmt->agentStmt)->params);
  EXPECT_EQ(Column(stmt->paramRows, 0), "t1 w3 | 'ab' | DAE");
  stmt->errorNumber = 0;
  // Ends the waiting execution; the statement lets go of its rows here.
  EXPECT_EQ(StmtExecuteFinish(stmt, 2), SQL_SUCCESS);
  EXPECT_EQ(stmt->paramRows, nullptr);
  // The status array is a local declared after the world and goes out of scope before it, so the
  // descriptor must not keep its address.
  stmt->ipd->arrayStatusPtr = nullptr;
}

// --- Data at execution -------------------------------------------------------------------

TEST(DataAtExec, ScanOrderIsRowMajor) {
  Exec e({"", ""});
  ASSERT_EQ(SQLParamOptions(H(e.stmt), 2, nullptr), SQL_SUCCESS);
  static char a[2][4], b[2][4];
  // Both spellings of a withheld value are mixed, the plain one and the one announcing 3 bytes;
  // the scan must find them alike.
  static SQLLEN la[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC}, lb[2] = {SQL_LEN_DATA_AT_EXEC(3), SQL_DATA_AT_EXEC};
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, 1, SQL_C_CHAR, SQL_VARCHAR, 4, 0, a, 4, la), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, 1, SQL_C_CHAR, SQL_VARCHAR, 4, 0, b, 4, lb), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  std::vector<std::pair<int, int>> order;
  do {
    order.emplace_back(e.stmt->daeScanIndex + 1, e.stmt->daeParamsetRow + 1);
    // SQLExecute has already stopped at the first withheld value, so it is recorded before the
    // index moves on and the next search starts behind it.
    ++e.stmt->daeScanIndex;
  } while (StmtNextDAEParam(e.stmt) == 1);
  // Pairs are parameter and row, counted from 1. Both parameters of row 1 come before those of row
  // 2, and after the last hit the position returns to the start.
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(e.stmt->daeScanIndex, 0);
  EXPECT_EQ(e.stmt->daeParamsetRow, 0u);

  // A second execute while waiting: S1010.
  EXPECT_EQ(SQLExecute(H(e.stmt)), SQL_ERROR);
  // Refused because the statement still waits for data; the waiting state itself survives the
  // error, so the cancel below has something to end.
  EXPECT_EQ(e.stmt->errorNumber, ERR_FUNCTION_SEQUENCE);
  // SQLCancel leaves the state.
  EXPECT_EQ(SQLCancel(H(e.stmt)), SQL_SUCCESS);
  EXPECT_EQ(e.stmt->daeState, DAE_NONE);
  // After the cancel the statement can be executed again and asks for its data from the beginning.
  EXPECT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  // A new prepare too.
  ASSERT_EQ(SQLPrepare(H(e.stmt), (SQLCHAR *)"INSERT INTO t VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(e.stmt->daeState, DAE_NONE);
}

TEST(DataAtExec, PiecesThenExecute) {
  Exec e({"", ""});
  static char a[8];
  static int32_t n = 4;
  static SQLLEN la = SQL_LEN_DATA_AT_EXEC(10), ln = 0;
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, 1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, a, 8, &la), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 2, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &ln), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_NEED_DATA);
  ParamBinding *b = &e.stmt->paramBindings[0];
  // Stands in for the SQLPutData calls by placing one piece for row 0. It is allocated with
  // heap_Strdup because a piece is heap memory held by the binding.
  b->pieces[0] = heap_Strdup("hello world");
  b->pieceLengths[0] = 11;
  EXPECT_EQ(StmtExecuteParams(e.stmt), SQL_SUCCESS);
  EXPECT_EQ(e.stmt->daeState, DAE_NONE);
  // The piece decides the width: 11 characters and a NUL give 12, although the announced length
  // and column size are 10 and the bound buffer has 8 bytes.
  EXPECT_EQ(Column(e.Sent(), 0), "t1 w12 | 'hello world'");
  EXPECT_EQ(Column(e.Sent(), 1), "t5 w4 | 04000000");
}

// --- Status array and rows processed ----------------------------------------------------------

struct StatusCase {
  const char *name;
  int failAt;                 // 0: no failure
  int32_t rowsDone;           // the agent's row count answer; -2: none
  bool ignoreSecond;
  std::vector<uint16_t> statuses;
  // Expected in the application's counter, which starts at 99; an expected 99 means that it must
  // not be written.
  uint64_t processed;
};

class Statuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Statuses, ArrayAndCounter) {
  const StatusCase &c = GetParam();
  Exec e({""});
  SQLULEN processed = 99;
  ASSERT_EQ(SQLParamOptions(H(e.stmt), 3, &processed), SQL_SUCCESS);
  static int32_t v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
  // Starts with 99 in each slot, so a row the driver skips is visible.
  uint16_t statuses[3] = {99, 99, 99};
  uint16_t ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
  e.stmt->ipd->arrayStatusPtr = statuses;
  // The operation array belongs to the application descriptor and is read; the status array
  // belongs to the implementation descriptor and is written.
  if (c.ignoreSecond) e.stmt->apd->arrayStatusPtr = ops;
  if (c.failAt != 0) e.w.fake.FailAt(AGENT_SLOT_DRV_Execute, 1, ERR_OUT_OF_RANGE, "primary key");
  // -2 leaves the fake's own answer alone. Other values are the rows the agent reports as done,
  // with -1 for a count it does not know.
  if (c.rowsDone != -2) e.w.fake.SetInfo(AGENT_STMT_ROW_COUNT, c.rowsDone);
  EXPECT_EQ(SQLExecute(H(e.stmt)), c.failAt != 0 ? SQL_ERROR : SQL_SUCCESS);
  EXPECT_EQ(std::vector<uint16_t>(statuses, statuses + 3), c.statuses);
  EXPECT_EQ(processed, c.processed);
  e.stmt->ipd->arrayStatusPtr = nullptr;
  e.stmt->apd->arrayStatusPtr = nullptr;
}

// In SecondFails the agent reports 1 row done, so row 1 is good (0), row 2 is the failing one (5)
// and row 3 was not reached (7); the counter is 2 because the failing row is included. An ignored
// row gets 7 and is not counted. With an unknown count no row can be blamed, so the three statuses
// are 1 and the counter stays at 99.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Statuses,
    ::testing::Values(StatusCase{"AllDone", 0, -2, false, {0, 0, 0}, 3},
                      StatusCase{"SecondIgnored", 0, -2, true, {0, 7, 0}, 2},
                      StatusCase{"SecondFails", 1, 1, false, {0, 5, 7}, 2},
                      StatusCase{"FailingRowUnknown", 1, -1, false, {1, 1, 1}, 99}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MoreResults, QueryArrayRowsAreReachedOneByOne) {
  Exec e({""}, true, true, "select * from t where a = ?");
  SQLULEN processed = 0;
  ASSERT_EQ(SQLParamOptions(H(e.stmt), 3, &processed), SQL_SUCCESS);
  static int32_t v[3] = {1, 2, 3};
  ASSERT_EQ(SQLBindParameter(H(e.stmt), 1, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr), SQL_SUCCESS);
  uint16_t statuses[3] = {};
  e.stmt->ipd->arrayStatusPtr = statuses;
  ASSERT_EQ(SQLExecute(H(e.stmt)), SQL_SUCCESS);
  // An array bound to a query yields one result per row, so after the execute one row counts as
  // processed and the other two are still marked unused.
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(std::vector<uint16_t>(statuses, statuses + 3), (std::vector<uint16_t>{0, 7, 7}));
  e.w.fake.SetHook(AGENT_SLOT_DRV_MoreResults, [](uint32_t) { return 0; });
  EXPECT_EQ(SQLMoreResults(H(e.stmt)), SQL_SUCCESS);
  EXPECT_EQ(SQLMoreResults(H(e.stmt)), SQL_SUCCESS);
  // The hook reports another result without end. This third call goes past the three parameter
  // rows, and the counter must stay at 3.
  EXPECT_EQ(SQLMoreResults(H(e.stmt)), SQL_SUCCESS);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(std::vector<uint16_t>(statuses, statuses + 3), (std::vector<uint16_t>{0, 0, 0}));
  e.stmt->ipd->arrayStatusPtr = nullptr;
}

TEST(MoreResults, NeverPreparedGivesNoDataWithoutDiagnostics) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  stmt->errorNumber = 0;
  EXPECT_EQ(SQLMoreResults(H(stmt)), SQL_NO_DATA);
  // SQL_NO_DATA from the record lookup means that no diagnostic was stored.
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).rc, SQL_NO_DATA);
}

TEST(ExecDirect, ReportsThePreparesOptionChange) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  stmt->cursorState.cursorType = CS_STATIC;
  w.fake.SetInfo(AGENT_STMT_CURSOR_TYPE, CS_FORWARD_ONLY);
  // The warning arises in the prepare step; the execution that follows must not wipe it or turn
  // the return code into plain success.
  EXPECT_EQ(SQLExecDirect(H(stmt), (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "01S02");
  EXPECT_EQ(w.fake.Stmt(stmt->agentStmt)->executions, 1);
}

// --- NativeSql ------------------------------------------------------------------------------

TEST(NativeSql, WideCutReportsTheFullLength) {
  StmtWorld w;
  SQLWCHAR in[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0};
  SQLWCHAR out[5];
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSqlW(w.Dbc(), in, SQL_NTS, out, 5, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 8);
  // Five units hold four characters and the NUL, while the length reports the 8 characters of the
  // full text so that the application can size its next buffer.
  EXPECT_EQ(out[3], 'd');
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(GetRec(SQL_HANDLE_DBC, w.Dbc(), 1).state, "01004");
  // With room for nothing, not even the NUL, the call still counts as a truncation.
  EXPECT_EQ(SQLNativeSqlW(w.Dbc(), in, SQL_NTS, out, 0, &length), SQL_SUCCESS_WITH_INFO);
}

TEST(NativeSql, LongTextGrowsTheScratchAndFailuresAreErrors) {
  StmtWorld w;
  // 5000 characters with enough room in the output show that the text passes through whole,
  // without a cut on the way.
  const std::string text(5000, 'x');
  std::vector<char> out(6000);
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSql(w.Dbc(), (SQLCHAR *)text.c_str(), SQL_NTS, (SQLCHAR *)out.data(), 6000, &length),
            SQL_SUCCESS);
  EXPECT_EQ(length, 5000);
  EXPECT_EQ(std::string(out.data()), text);
  // A failure in the agent must surface as SQL_ERROR and not as an empty or stale translation.
  w.fake.FailAt(AGENT_SLOT_DRV_NativeSql, 1, ERR_OUT_OF_RANGE, "bad");
  EXPECT_EQ(SQLNativeSql(w.Dbc(), (SQLCHAR *)"x", SQL_NTS, (SQLCHAR *)out.data(), 10, &length), SQL_ERROR);
}

}  // namespace
