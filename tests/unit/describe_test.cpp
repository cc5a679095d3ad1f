// Result and parameter descriptions over the fake agent: SQLColAttribute
// answers from the descriptions and the attribute rows, hidden columns, the
// bookmark column, SQLDescribeCol, SQLDescribeParam's single re-description,
// and one table of name copy-outs shared by SQLDescribeCol[W],
// SQLColAttribute[W] and SQLGetCursorName[W].
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/describe.h"
#include "tests/unit/guarded.h"
#include "tests/unit/stmt_testing.h"
#include "util/coldesc.h"
#include "util/conv.h"

namespace {

// Exercises the ODBC description calls against a scripted agent, checking return codes,
// diagnostics and how often the agent is asked. ResultStmt loads the columns and attribute rows
// into the fake before it creates a statement, then puts that statement into the executed state by
// hand, so no prepare or execute runs. Numeric and Text wrap SQLColAttribute for single answers,
// while the parameterised suites feed tables of cases through one test body each. The name table
// runs its rows through six entry points, narrow and wide, with guarded buffers to catch stray
// writes.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// A statement with a result of these columns (and attribute rows, which the
// agent hands over with the descriptions when colAttrs is true).
OdbcStmt *ResultStmt(StmtWorld &w, std::vector<FakeColumn> columns, std::vector<FakeAttr> attrs = {},
                     bool colAttrs = true) {
  w.conn->cn_hasColAttrs = colAttrs ? 1 : 0;
  w.fake.SetResultColumns(std::move(columns));
  w.fake.SetColumnAttrs(std::move(attrs));
  OdbcStmt *stmt = w.NewStmt();
  // State and flags are set directly because the description calls refuse a statement still in
  // STMT_STATE_ALLOCATED, as the refusal test below shows. STMT_EXECUTED matters to parameters
  // too: with it set, SQLDescribeParam does not ask the agent again.
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags |= STMT_PREPARED | STMT_EXECUTED;
  return stmt;
}

// Passes no character buffer, so the answer can only arrive through the last argument. The start
// value -12345 is one no test expects, so a call that leaves the value unwritten fails the
// comparison instead of passing as 0. Refusal tests ignore the result and read rc.
SQLLEN Numeric(OdbcStmt *stmt, SQLUSMALLINT column, SQLUSMALLINT id, SQLRETURN *rc = nullptr) {
  SQLLEN value = -12345;
  const SQLRETURN r = SQLColAttribute(H(stmt), column, id, nullptr, 0, nullptr, &value);
  if (rc != nullptr) *rc = r;
  return value;
}

// The size argument is what the driver is told, not the real buffer size, so it must stay at or
// below 256. The buffer starts zeroed, which means an answer never written also reads as an empty
// string; tests that expect "" can check rc and the length, which starts at -1, to tell the two
// apart.
std::string Text(OdbcStmt *stmt, SQLUSMALLINT column, SQLUSMALLINT id, SQLRETURN *rc = nullptr,
                 SQLSMALLINT size = 64, SQLSMALLINT *length = nullptr) {
  char buffer[256] = {};
  SQLSMALLINT n = -1;
  const SQLRETURN r = SQLColAttribute(H(stmt), column, id, buffer, size, &n, nullptr);
  if (rc != nullptr) *rc = r;
  if (length != nullptr) *length = n;
  return buffer;
}

// --- Numeric answers -------------------------------------------------------------

std::vector<FakeColumn> MixedColumns() {
  // The cases below pick these columns by 1-based position, and the refusal test takes 9 as the
  // first number past the end, so adding or reordering columns changes those tests. The flags of
  // column D are 1 | (2 << 4) = 33: the low bits give nullable 1, and the field from bit 4 holds
  // 2, for which the updatable case expects 1. Column N has 0 there and answers unknown.
  return {
      FakeColumn{.name = "D", .sqlType = SQL_DECIMAL, .bufferType = BT_CSTR, .columnSize = 10, .decimalDigits = 2,
                 .flags = 1 | (2 << 4)},
      FakeColumn{.name = "N", .sqlType = SQL_WVARCHAR, .bufferType = BT_WSTR, .columnSize = 20, .flags = 0},
      FakeColumn{.name = "B", .sqlType = SQL_BIGINT, .bufferType = BT_U8, .columnSize = 19},
      FakeColumn{.name = "L", .sqlType = SQL_LONGVARCHAR, .columnSize = 1000},
      FakeColumn{.name = "V", .sqlType = SQL_VARBINARY, .columnSize = 16},
      FakeColumn{.name = "I", .sqlType = SQL_INTEGER, .columnSize = 10},
      FakeColumn{.name = "T", .sqlType = SQL_TYPE_TIMESTAMP, .columnSize = 26, .decimalDigits = -1},
      FakeColumn{.name = "F", .sqlType = SQL_DOUBLE, .columnSize = 15},
  };
}

struct NumCase {
  // Becomes the last part of the generated test name, so it must be unique in the table and use
  // only letters, digits and underscores.
  const char *name;
  SQLUSMALLINT column;
  SQLUSMALLINT id;
  SQLLEN expected;
};
// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const NumCase &c, std::ostream *os) { *os << c.name; }

class NumericAttributes : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumericAttributes, AnswerByTheTables) {
  const NumCase &c = GetParam();
  StmtWorld w;
  // The row gives column 6 the value 3, SQL_SEARCHABLE. The BIGINT column, which has no row,
  // answers SQL_ALL_EXCEPT_LIKE from its type, so the attribute_row_wins case shows the row taking
  // precedence over the type rule.
  OdbcStmt *stmt = ResultStmt(w, MixedColumns(), {FakeAttr{6, SQL_COLUMN_SEARCHABLE, CAK_INT, 3, ""}});
  SQLRETURN rc = SQL_ERROR;
  EXPECT_EQ(Numeric(stmt, c.column, c.id, &rc), c.expected);
  EXPECT_EQ(rc, SQL_SUCCESS);
}

// Lengths follow the transfer size, not the column size: the decimal is 10 digits plus sign and
// point = 12, the wide text 20 characters of 2 bytes = 40, the timestamp the 16 bytes of its C
// struct. SQL_DESC_LENGTH of the same wide text stays at 20 because it counts characters. The
// timestamp's scale of -1 comes back as 65535, since its 16 bits are read unsigned, and its
// SQL_DESC_TYPE is the general SQL_DATETIME, not the concise type.
INSTANTIATE_TEST_SUITE_P(
    Table, NumericAttributes,
    ::testing::Values(NumCase{"decimal_length", 1, SQL_COLUMN_LENGTH, 12},
                      NumCase{"nvarchar_length", 2, SQL_COLUMN_LENGTH, 40},
                      NumCase{"bigint_length", 3, SQL_COLUMN_LENGTH, 20},
                      NumCase{"timestamp_length", 7, SQL_COLUMN_LENGTH, 16},
                      NumCase{"nvarchar_searchable", 2, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE},
                      NumCase{"long_text_like_only", 4, SQL_COLUMN_SEARCHABLE, SQL_LIKE_ONLY},
                      NumCase{"binary_unsearchable", 5, SQL_COLUMN_SEARCHABLE, SQL_UNSEARCHABLE},
                      NumCase{"attribute_row_wins", 6, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE},
                      NumCase{"other_all_except_like", 3, SQL_COLUMN_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
                      NumCase{"updatable_from_flags", 1, SQL_COLUMN_UPDATABLE, 1},
                      NumCase{"updatable_unknown", 2, SQL_COLUMN_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
                      NumCase{"unsigned_by_buffer_type", 3, SQL_COLUMN_UNSIGNED, 1},
                      NumCase{"scale_read_unsigned", 7, SQL_COLUMN_SCALE, 65535},
                      NumCase{"nullable_bits", 1, SQL_DESC_NULLABLE, 1},
                      NumCase{"ird_verbose_type", 7, SQL_DESC_TYPE, SQL_DATETIME},
                      NumCase{"ird_octet_length", 2, SQL_DESC_OCTET_LENGTH, 40},
                      NumCase{"ird_precision", 1, SQL_DESC_PRECISION, 10},
                      NumCase{"ird_scale", 1, SQL_DESC_SCALE, 2},
                      NumCase{"ird_radix", 8, SQL_DESC_NUM_PREC_RADIX, 2},
                      NumCase{"ird_length", 2, SQL_DESC_LENGTH, 20}),
    [](const auto &info) { return info.param.name; });

TEST(ColAttribute, HiddenColumnsCountOnlyInTheColumnCount) {
  StmtWorld w;
  // The column named "*O" is the hidden one: StmtNumResultCols leaves it out and reports 2, while
  // both count identifiers report all 3. The count belongs to the whole result, so it is asked
  // with column number 0.
  OdbcStmt *stmt = ResultStmt(w, {FakeColumn{.name = "A"}, FakeColumn{.name = "*O"}, FakeColumn{.name = "C"}});
  int16_t visible = 0;
  ASSERT_EQ(StmtNumResultCols(stmt, &visible), 0);
  EXPECT_EQ(visible, 2);
  EXPECT_EQ(Numeric(stmt, 0, SQL_DESC_COUNT), 3);
  EXPECT_EQ(Numeric(stmt, 0, SQL_COLUMN_COUNT), 3);
}

TEST(ColAttribute, RefusalsByStateIdentifierAndColumn) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, MixedColumns());
  SQLRETURN rc = SQL_SUCCESS;
  // Three different refusals on a usable statement: an identifier that SQLColAttribute does not
  // serve, one that is unknown, and a column one past the eight. Each diagnostic is checked before
  // the next call replaces it.
  Numeric(stmt, 1, SQL_DESC_OCTET_LENGTH_PTR, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "HY091");
  Numeric(stmt, 1, 5000, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_DESCRIPTOR_TYPE);
  Numeric(stmt, 9, SQL_COLUMN_LENGTH, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "07009");
  // Comes last because the state change makes the statement unusable for the checks above. Column
  // and identifier are valid here, so only the state can cause the refusal.
  stmt->state = STMT_STATE_ALLOCATED;
  Numeric(stmt, 1, SQL_COLUMN_LENGTH, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_FUNCTION_SEQUENCE);
}

// --- Texts through the IRD ------------------------------------------------------

std::vector<FakeAttr> TypeAttrs() {
  // Rows with column 0 are defaults for columns that have no row of their own. Column 2 overrides
  // the literal prefix with an empty text, which counts as an answer and hides the default quote;
  // it has no suffix row, so its suffix still comes from column 0. Type names work the same way:
  // column 1 gets VARCHAR, column 2 NUMBER.
  return {FakeAttr{0, SQL_DESC_TYPE_NAME, CAK_TEXT, 0, "VARCHAR"},
          FakeAttr{2, SQL_DESC_TYPE_NAME, CAK_TEXT, 0, "NUMBER"},
          FakeAttr{0, SQL_DESC_LITERAL_PREFIX, CAK_TEXT, 0, "'"},
          FakeAttr{2, SQL_DESC_LITERAL_PREFIX, CAK_TEXT, 0, ""},
          FakeAttr{0, SQL_DESC_LITERAL_SUFFIX, CAK_TEXT, 0, "'"},
          FakeAttr{0, 1055, CAK_INT, 0, ""},
          FakeAttr{2, 1055, CAK_INT, 1, ""}};
}

TEST(ColAttribute, TypeNameAffixesAndBaseNamesFromTheAttributeRows) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w,
                              {FakeColumn{.name = "NAME", .table = "EMP", .label = "Who"},
                               FakeColumn{.name = "SAL", .sqlType = SQL_DECIMAL, .table = "EMP"}},
                              TypeAttrs());
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_TYPE_NAME), "VARCHAR");
  EXPECT_EQ(Text(stmt, 2, SQL_DESC_TYPE_NAME), "NUMBER");
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_LITERAL_PREFIX), "'");
  EXPECT_EQ(Text(stmt, 2, SQL_DESC_LITERAL_PREFIX), "");
  EXPECT_EQ(Text(stmt, 2, SQL_DESC_LITERAL_SUFFIX), "'");
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_BASE_COLUMN_NAME), "NAME");  // the underlying column
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_LABEL), "Who");
  EXPECT_EQ(Text(stmt, 2, SQL_DESC_BASE_COLUMN_NAME), "");  // an expression
  EXPECT_EQ(Text(stmt, 2, SQL_DESC_BASE_TABLE_NAME), "EMP");
  // TypeAttrs holds no row for this identifier, neither for column 1 nor as a default, so the
  // answer is empty.
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_LOCAL_TYPE_NAME), "");
  // SQL_DESC_NAME gives the label when there is one; the underlying name "NAME" is reachable only
  // through the base column name above.
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_NAME), "Who");
  EXPECT_EQ(Text(stmt, 1, SQL_COLUMN_TABLE_NAME), "EMP");
}

// A column the agent marks as naming no underlying column has an empty base
// column name, with or without the attribute table, and keeps its name and
// label for SQLDescribeCol, SQL_DESC_NAME and SQL_DESC_UNNAMED.
TEST(ColAttribute, ColumnWithoutABaseColumnHasAnEmptyBaseName) {
  // The attribute rows are empty in both passes, so the flag in the column description alone has
  // to produce the empty base name.
  for (const bool colAttrs : {true, false}) {
    SCOPED_TRACE(colAttrs ? "with attribute rows" : "without attribute rows");
    StmtWorld w;
    OdbcStmt *stmt = ResultStmt(w,
                                {FakeColumn{.name = "E", .flags = 1 | kColDescNoBaseColumn},
                                 FakeColumn{.name = "ID", .flags = 1, .table = "T", .label = "K"}},
                                {}, colAttrs);
    EXPECT_EQ(Text(stmt, 1, SQL_DESC_BASE_COLUMN_NAME), "");
    EXPECT_EQ(Text(stmt, 1, SQL_DESC_NAME), "E");
    EXPECT_EQ(Numeric(stmt, 1, SQL_DESC_UNNAMED), SQL_NAMED);
    // The marker shares the flags word with the nullable bits, so it has to be masked off: the
    // answer must stay 1 and not include the marker.
    EXPECT_EQ(Numeric(stmt, 1, SQL_DESC_NULLABLE), SQL_NULLABLE);
    // The control column: without the marker the base name is the column's own name, even though a
    // label is set.
    EXPECT_EQ(Text(stmt, 2, SQL_DESC_BASE_COLUMN_NAME), "ID");
    EXPECT_EQ(Text(stmt, 2, SQL_DESC_BASE_TABLE_NAME), "T");
    EXPECT_EQ(Text(stmt, 2, SQL_DESC_NAME), "K");
  }
}

TEST(ColAttribute, TypeNameLengthWithoutABufferAndACutReachTheStatement) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, {FakeColumn{.name = "NAME"}}, TypeAttrs());
  SQLSMALLINT length = -1;
  // A null buffer is a plain length query and succeeds without a truncation warning. A real buffer
  // of size 0 is treated differently: the "zero" rows of the name table expect
  // SQL_SUCCESS_WITH_INFO.
  ASSERT_EQ(SQLColAttribute(H(stmt), 1, SQL_DESC_TYPE_NAME, nullptr, 0, &length, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, 7);

  SQLRETURN rc = SQL_SUCCESS;
  // Size 4 leaves room for three characters and the terminator, so VARCHAR is cut to "VAR" while
  // the reported length remains the full 7.
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_TYPE_NAME, &rc, 4, &length), "VAR");
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "01004");
  // The text is read through the IRD, but the application holds only the statement handle. The
  // warning therefore has to be on the statement, and the descriptor must not keep an error of its
  // own.
  EXPECT_EQ(int32_t(stmt->ird->errorNumber), ERR_NONE);

  // Eight units are 16 bytes, an exact fit for the seven characters of VARCHAR and the terminator,
  // so this call must succeed without a warning.
  SQLWCHAR wide[8];
  ASSERT_EQ(SQLColAttributeW(H(stmt), 1, SQL_DESC_TYPE_NAME, wide, sizeof wide, &length, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, 14);  // bytes
}

TEST(ColAttribute, TypeNameWithoutAttributeRowsIsEmpty) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, {FakeColumn{.name = "NAME"}}, {}, false);
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQL_ERROR;
  // Both rc and length start at values the test does not accept, so an empty answer is told apart
  // from one that was never given.
  EXPECT_EQ(Text(stmt, 1, SQL_DESC_TYPE_NAME, &rc, 64, &length), "");
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_ColAttributes), 0);
  // The type name was looked up in the connection's type information (a
  // statement of its own); the result itself was described once and cached.
  EXPECT_NE(stmt->colDescs, nullptr);
}

// --- The bookmark column -------------------------------------------------------

TEST(Bookmark, FixedAnswersWithoutTheAgentAndRefusedWhenOff) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, MixedColumns());
  stmt->cursorState.useBookmarks = SQL_UB_VARIABLE;
  // Empties the call log after setup, so that the check for no calls further down covers just the
  // bookmark questions.
  w.fake.ClearCalls();
  EXPECT_EQ(Numeric(stmt, 0, SQL_DESC_OCTET_LENGTH), 8);
  EXPECT_EQ(Numeric(stmt, 0, SQL_DESC_TYPE), SQL_CHAR);
  EXPECT_EQ(Numeric(stmt, 0, SQL_COLUMN_DISPLAY_SIZE), 0);
  SQLSMALLINT length = -1;
  EXPECT_EQ(Text(stmt, 0, SQL_DESC_NAME, nullptr, 64, &length), "");
  EXPECT_EQ(length, 0);
  SQLRETURN rc = SQL_SUCCESS;
  // The bookmark column has fixed answers only for identifiers it supports; this one is refused as
  // it is for an ordinary column.
  Numeric(stmt, 0, SQL_DESC_OCTET_LENGTH_PTR, &rc);
  EXPECT_EQ(rc, SQL_ERROR);

  SQLCHAR name[16] = {};
  SQLSMALLINT type = 0, digits = -1, nullable = -1;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(H(stmt), 0, name, sizeof name, &length, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
  // SQLDescribeCol names the column BOOKMARK, although SQL_DESC_NAME for the same column is empty.
  // The type 1 is SQL_CHAR and the size 8 matches the octet length above.
  EXPECT_STREQ(reinterpret_cast<char *>(name), "BOOKMARK");
  EXPECT_EQ(type, 1);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(digits, 0);
  EXPECT_EQ(nullable, 0);
  EXPECT_TRUE(w.fake.calls().empty());

  // With bookmarks off, column 0 is no longer a valid column number, and both entry points must
  // refuse it.
  stmt->cursorState.useBookmarks = SQL_UB_OFF;
  Numeric(stmt, 0, SQL_DESC_OCTET_LENGTH, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "07009");
  EXPECT_EQ(SQLDescribeCol(H(stmt), 0, name, sizeof name, &length, &type, &size, &digits, &nullable),
            SQL_ERROR);
}

// --- DescribeCol and DescribeParam ----------------------------------------------

TEST(DescribeCol, LabelOverNameFullSizeAndNoTypeMapping) {
  StmtWorld w;
  // The first column has a label that must win over its name; the second has none and falls back
  // to "TS". The second column's flags are 16, with the nullable bits 0, so a nullable answer of 0
  // shows that the higher bits are masked off.
  OdbcStmt *stmt = ResultStmt(
      w, {FakeColumn{.name = "C1", .label = "Label"},
          FakeColumn{.name = "TS", .sqlType = SQL_TYPE_TIMESTAMP, .columnSize = INT32_MIN, .decimalDigits = 6,
                     .flags = 0 | (1 << 4)}});
  SQLCHAR name[16] = {};
  SQLSMALLINT length = 0, type = 0, digits = 0, nullable = -1;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(H(stmt), 1, name, sizeof name, &length, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(name), "Label");
  EXPECT_EQ(length, 5);
  ASSERT_EQ(SQLDescribeCol(H(stmt), 2, name, sizeof name, &length, &type, &size, &digits, &nullable),
            SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char *>(name), "TS");
  EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(size, 0x80000000u);  // zero-extended, not sign-extended
  EXPECT_EQ(digits, 6);
  EXPECT_EQ(nullable, 0);
  // Every output but the length may be null; the full length is still reported.
  ASSERT_EQ(SQLDescribeCol(H(stmt), 1, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(SQLDescribeCol(H(stmt), 3, name, sizeof name, &length, &type, &size, &digits, &nullable),
            SQL_ERROR);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "07009");
}

TEST(DescribeParam, AsksTheAgentAgainOncePerPrepareBeforeExecution) {
  StmtWorld w;
  w.fake.SetParamColumns({FakeColumn{.name = "P1", .sqlType = SQL_INTEGER, .columnSize = 10, .flags = 0},
                          FakeColumn{.name = "P2", .sqlType = SQL_DECIMAL, .columnSize = 12, .decimalDigits = 3,
                                     .flags = 1}});
  // Built by hand and not with ResultStmt, because that helper also sets STMT_EXECUTED, which
  // would suppress the second description this test counts.
  OdbcStmt *stmt = w.NewStmt();
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags |= STMT_PREPARED;
  // What the prepare left: the agent's descriptions.
  ASSERT_EQ(w.fake.ops().DRV_DescribeParams(stmt->agentStmt, &stmt->paramCount, &stmt->paramDescs), 0);
  stmt->paramDescs[1].sqlType16 = -9999;  // the agent's 16-bit copy is not to be read
  // Taken after the direct call above, so only what SQLDescribeParam itself triggers is counted.
  const int before = w.fake.CallCount(AGENT_SLOT_DRV_DescribeParams);

  SQLSMALLINT type = 0, digits = 0, nullable = -1;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeParam(H(stmt), 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DECIMAL);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(digits, 3);
  EXPECT_EQ(nullable, 1);
  // The second question is answered from the descriptions fetched for the first, whichever
  // parameter comes first, so the count rises by one in total and not by one per parameter.
  ASSERT_EQ(SQLDescribeParam(H(stmt), 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_DescribeParams), before + 1);
  // The repeated description goes with the agent's auto-describe option switched on for this
  // statement.
  EXPECT_EQ(w.fake.Stmt(stmt->agentStmt)->optionValues[AGENT_STMT_AUTO_DESCRIBE], 1);

  EXPECT_EQ(SQLDescribeParam(H(stmt), 3, &type, &size, &digits, &nullable), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_PARAMETER_NUMBER);

  // Executed: the prepare's descriptions stand.
  OdbcStmt *executed = w.NewStmt();
  // Differs from the first statement in the STMT_EXECUTED flag, which is what must keep the agent
  // from being asked again.
  executed->state = STMT_STATE_ACTIVE;
  executed->flags |= STMT_PREPARED | STMT_EXECUTED;
  ASSERT_EQ(w.fake.ops().DRV_DescribeParams(executed->agentStmt, &executed->paramCount, &executed->paramDescs), 0);
  const int again = w.fake.CallCount(AGENT_SLOT_DRV_DescribeParams);
  ASSERT_EQ(SQLDescribeParam(H(executed), 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_DescribeParams), again);
}

// --- Name copy-outs --------------------------------------------------------------

enum class Call { DescribeColA, DescribeColW, ColAttributeA, ColAttributeW, CursorNameA, CursorNameW };
// These texts become part of the generated test names, which must be unique. The default branch
// stands for CursorNameW, so a new enumerator without its own case would get that name as well.
const char *CallName(Call c) {
  switch (c) {
    case Call::DescribeColA: return "DescribeCol";
    case Call::DescribeColW: return "DescribeColW";
    case Call::ColAttributeA: return "ColAttribute";
    case Call::ColAttributeW: return "ColAttributeW";
    case Call::CursorNameA: return "GetCursorName";
    default: return "GetCursorNameW";
  }
}
// Decides which rows a call gets and which of the two buffers is checked afterwards, so a new wide
// call has to be added here too.
bool IsWide(Call c) { return c == Call::DescribeColW || c == Call::ColAttributeW || c == Call::CursorNameW; }

struct CopyRow {
  const char *name;
  std::string text;      // the name, UTF-8
  // Counts the terminator, unlike the length below: an exact fit for 8 bytes of text needs 9.
  int32_t units;         // buffer: bytes (narrow) or characters (wide)
  SQLRETURN rc;
  std::string written;   // what the buffer holds afterwards, UTF-8; "-" when nothing is written
  int32_t length;        // full length: bytes (narrow) or characters (wide)
};
struct CopyCase {
  Call call;
  CopyRow row;
};
void PrintTo(const CopyCase &c, std::ostream *os) { *os << CallName(c.call) << "_" << c.row.name; }

// "ab", e-acute, and a character outside the BMP: 8 bytes, 5 UTF-16 units.
const std::string kMixed = std::string("ab") + "\xC3\xA9" + "\xF0\x9D\x84\x9E";
// Longer than the 8192-unit buffers in the rows, yet short enough that its doubled byte count,
// 18000, still fits in an SQLSMALLINT for SQLColAttributeW.
const std::string kLong(9000, 'x');

// The text takes 2 + 2 + 4 = 8 bytes. A buffer of 8 leaves 7 for text, but the last character
// needs bytes 5 to 8, so it is dropped whole and 4 bytes remain. A buffer of 4 leaves 3, which
// would split the e-acute, so only "ab" is kept.
std::vector<CopyRow> NarrowRows() {
  return {{"zero", kMixed, 0, SQL_SUCCESS_WITH_INFO, "-", 8},
          {"exact", kMixed, 9, SQL_SUCCESS, kMixed, 8},
          {"one_short", kMixed, 8, SQL_SUCCESS_WITH_INFO, "ab\xC3\xA9", 8},
          {"cut_before_two_byte", kMixed, 4, SQL_SUCCESS_WITH_INFO, "ab", 8},
          {"long_8192", kLong, 8192, SQL_SUCCESS_WITH_INFO, std::string(8191, 'x'), 9000}};
}
// In UTF-16 the last character is a surrogate pair. A buffer of 5 has room for 4 units, so the
// first half of the pair would fit, but half a pair is no character, and the text ends after the
// e-acute.
std::vector<CopyRow> WideRows() {
  return {{"zero", kMixed, 0, SQL_SUCCESS_WITH_INFO, "-", 5},
          {"exact", kMixed, 6, SQL_SUCCESS, kMixed, 5},
          {"one_short_keeps_pair_whole", kMixed, 5, SQL_SUCCESS_WITH_INFO, "ab\xC3\xA9", 5},
          {"three_chars", kMixed, 3, SQL_SUCCESS_WITH_INFO, "ab", 5},
          {"long_8192", kLong, 8192, SQL_SUCCESS_WITH_INFO, std::string(8191, 'x'), 9000},
          {"long_fits", kLong, 9001, SQL_SUCCESS, kLong, 9000}};
}

std::vector<CopyCase> CopyCases() {
  std::vector<CopyCase> cases;
  for (Call c : {Call::DescribeColA, Call::DescribeColW, Call::ColAttributeA, Call::ColAttributeW,
                 Call::CursorNameA, Call::CursorNameW}) {
    // Each narrow call gets 5 rows and each wide call 6, which makes 33 cases. The row vector
    // lives only as long as this loop, so each case stores its own copy of the row.
    for (const CopyRow &r : IsWide(c) ? WideRows() : NarrowRows()) cases.push_back({c, r});
  }
  return cases;
}

class NameCopyOut : public ::testing::TestWithParam<CopyCase> {};

TEST_P(NameCopyOut, FullLengthsWholeCharactersAndTruncation) {
  const Call call = GetParam().call;
  const CopyRow &row = GetParam().row;
  StmtWorld w;
  // The text under test goes in as the label because the label wins over the name. Cursor name
  // cases take it through SQLSetCursorName instead, in its narrow form even when it is read back
  // wide.
  OdbcStmt *stmt = ResultStmt(w, {FakeColumn{.name = "c", .label = row.text}});
  if (call == Call::CursorNameA || call == Call::CursorNameW) {
    ASSERT_EQ(SQLSetCursorName(H(stmt), reinterpret_cast<SQLCHAR *>(const_cast<char *>(row.text.c_str())),
                               SQL_NTS),
              SQL_SUCCESS);
  }
  // A size of 0 still gets one real cell. The pointer is then not null, which keeps the call from
  // being a length query, and a wrongly written terminator would show up in Untouched.
  const size_t cells = row.units > 0 ? static_cast<size_t>(row.units) : 1;
  Guarded<char> narrow(cells);
  Guarded<SQLWCHAR> wide(cells);
  SQLSMALLINT length = -1;
  SQLRETURN rc = SQL_ERROR;
  const auto units = static_cast<SQLSMALLINT>(row.units);
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  switch (call) {
    case Call::DescribeColA:
      rc = SQLDescribeCol(H(stmt), 1, reinterpret_cast<SQLCHAR *>(narrow.data()), units, &length, &type, &size,
                          &digits, &nullable);
      break;
    case Call::DescribeColW:
      rc = SQLDescribeColW(H(stmt), 1, wide.data(), units, &length, &type, &size, &digits, &nullable);
      break;
    case Call::ColAttributeA:
      rc = SQLColAttribute(H(stmt), 1, SQL_DESC_NAME, narrow.data(), units, &length, nullptr);
      break;
    case Call::ColAttributeW:
      // This call takes its buffer size in bytes, so the units are doubled; the largest row gives
      // 2 * 9001 = 18002, still within SQLSMALLINT.
      rc = SQLColAttributeW(H(stmt), 1, SQL_DESC_NAME, wide.data(), static_cast<SQLSMALLINT>(2 * row.units),
                            &length, nullptr);
      break;
    case Call::CursorNameA:
      rc = SQLGetCursorName(H(stmt), reinterpret_cast<SQLCHAR *>(narrow.data()), units, &length);
      break;
    case Call::CursorNameW:
      rc = SQLGetCursorNameW(H(stmt), wide.data(), units, &length);
      break;
  }
  EXPECT_EQ(rc, row.rc);
  // SQLColAttributeW counts bytes; the other wide calls characters.
  EXPECT_EQ(length, call == Call::ColAttributeW ? 2 * row.length : row.length);
  if (IsWide(call)) {
    EXPECT_TRUE(wide.GuardsIntact());
    if (row.written == "-") {
      EXPECT_TRUE(wide.Untouched());
    } else {
      // Converted back to UTF-8 so that narrow and wide rows can state their expected text in the
      // same form. The converted copy belongs to the test and is released with heap_Free.
      const std::basic_string<SQLWCHAR> got = wide.Text();
      char *utf8 = acp_FromWideDup(got.c_str());
      ASSERT_NE(utf8, nullptr);
      EXPECT_EQ(std::string(utf8), row.written);
      heap_Free(utf8);
    }
  } else {
    EXPECT_TRUE(narrow.GuardsIntact());
    if (row.written == "-") {
      EXPECT_TRUE(narrow.Untouched());
    } else {
      EXPECT_EQ(narrow.Text(), row.written);
    }
  }
  if (row.rc == SQL_SUCCESS_WITH_INFO) {
    EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "01004");
  }
}

// Row names repeat from call to call, so the call name in front is what keeps the test names
// unique.
INSTANTIATE_TEST_SUITE_P(Table, NameCopyOut, ::testing::ValuesIn(CopyCases()), [](const auto &info) {
  return std::string(CallName(info.param.call)) + "_" + info.param.row.name;
});

TEST(DescribeColW, LengthInCharactersWithoutABuffer) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, {FakeColumn{.name = "c", .label = kMixed}});
  SQLSMALLINT length = -1;
  // The null buffer makes this a length query, hence SQL_SUCCESS. The length is 5 UTF-16 units,
  // with the surrogate pair counted as two, and not the 8 bytes of the UTF-8 label.
  ASSERT_EQ(SQLDescribeColW(H(stmt), 1, nullptr, 0, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(length, 5);
}

}  // namespace
