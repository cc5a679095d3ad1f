// SQL text analysis: statement text -> kind, marker count, flags, the text
// handed to JDBC and the result. No Java.
#include <gtest/gtest.h>

#include <string>

#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_sql.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// One row of the table below: a statement text with the answer JDBC_AnalyseSQL must give for it.
// gtest turns the row's name into part of the test name, so each name must be unique and use only
// characters valid in an identifier.
struct SqlCase {
  const char *name;
  const char *sql;
  // Compared only when rc is 0. The rows expect 1 for a SELECT word, also behind parentheses or a
  // comment, 2 for a leading INSERT, UPDATE or DELETE, and 3 for the rest, the empty text
  // included.
  int16_t kind;
  uint16_t markers;
  uint16_t flags;
  const char *text;  // handed to JDBC; null: the input from its first non-blank
  int rc;
};

// gtest finds this by argument-dependent lookup and prints the row's name on a failure; without it
// the report would show the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const SqlCase &c) { return out << c.name; }

class AnalyseSql : public ::testing::TestWithParam<SqlCase> {};

TEST_P(AnalyseSql, Case) {
  const SqlCase &c = GetParam();
  AgentSqlAnalysis analysis{};
  EXPECT_EQ(JDBC_AnalyseSQL(&analysis, c.sql), c.rc);
  // Checked for the failing rows too: a syntax error still hands out a text. It has to be fatal,
  // because comparing a null pointer with a std::string below is undefined.
  ASSERT_NE(analysis.text, nullptr);
  const std::string input = c.sql;
  // For "\tupdate t set a = ?" start is 1, so the tab is left out of the expected text. An empty
  // input gives npos, and substr(npos) would throw, hence the separate branch for it.
  const size_t start = input.find_first_not_of(" \t\n");
  const std::string expected =
      c.text != nullptr ? c.text : start == std::string::npos ? "" : input.substr(start);
  EXPECT_EQ(analysis.text, expected);
  EXPECT_EQ(analysis.markerCount, c.markers);
  EXPECT_EQ(analysis.analysisFlags, c.flags);
  // The kind a row gives next to an error code is therefore not verified.
  if (c.rc == 0) {
    EXPECT_EQ(analysis.kind, c.kind);
  }
  // The text is a heap block that passes to the caller, so each analysis with a text needs this
  // one release.
  heap_Free(analysis.text);
}

// HAS_MARKERS is not the same as a count above zero. "CALL p(?, ?)" has both flags, while "{call
// p(?, ?)}" counts 2 markers with only the call flag, since its markers lie inside the braces.
constexpr uint16_t M = JDBC_SQL_HAS_MARKERS;
constexpr uint16_t C = JDBC_SQL_IS_CALL;

// An empty function is replaced in place and padded to its old length: "{fn null}" has 9
// characters, so "null" is followed by 5 blanks and then the blank that stood there already. Text
// behind it keeps its offset.
const SqlCase kSqlCases[] = {
    {"SelectAfterBlanksAndParens", "  ( (SELECT a FROM t))", 1, 0, 0, nullptr, 0},
    {"SelectLowerCase", "select a from t where b = ? and c = ?", 1, 2, M, nullptr, 0},
    {"SelectStarIsOther", "SELECT* FROM t", 3, 0, 0, nullptr, 0},
    {"WithSelectIsOther", "WITH x AS (SELECT 1 a) SELECT a FROM x", 3, 0, 0, nullptr, 0},
    {"InsertAfterParenIsOther", "(INSERT INTO t VALUES (1))", 3, 0, 0, nullptr, 0},
    {"Insert", "INSERT INTO t VALUES (?, ?, ?)", 2, 3, M, nullptr, 0},
    {"Update", "\tupdate t set a = ?", 2, 1, M, nullptr, 0},
    {"Delete", "DELETE FROM t", 2, 0, 0, nullptr, 0},
    {"DdlIsOther", "CREATE TABLE t (a INT)", 3, 0, 0, nullptr, 0},
    {"Empty", "", 3, 0, 0, nullptr, 0},
    {"MarkerInQuotesNotCounted", "SELECT '?', \"?\" FROM t WHERE a = ?", 1, 1, M, nullptr, 0},
    {"DoubledQuoteStaysInside", "SELECT 'it''s ?' FROM t WHERE a = ?", 1, 1, M, nullptr, 0},
    {"CallEscape", "{call p(?, ?)}", 3, 2, C, nullptr, 0},
    {"CallEscapeWithReturn", "{? = call p(?, ?)}", 3, 3, C, nullptr, 0},
    {"CallEscapeNested", "{call p({fn ucase(?)}, ?)}", 3, 2, C, nullptr, 0},
    // The back end's own CALL statement is a call as well.
    {"CallStatement", "CALL p(?, ?)", 3, 2, M | C, nullptr, 0},
    {"CallStatementAfterComment", "/* run */\n call p", 3, 0, C, nullptr, 0},
    {"CallWordInASelectIsNoCall", "SELECT call FROM t WHERE a = ?", 1, 1, M, nullptr, 0},
    {"CallPrefixIsNoCall", "CALLS(1)", 3, 0, 0, nullptr, 0},
    {"CommentEscapeVendorTwoCommas",
     "--*(Vendor(Microsoft), Product(ODBC), call p(?)--*)", 3, 1, C, nullptr, 0},
    {"CommentEscapeVendorOneComma", "--*(Vendor(Microsoft), call p(?)--*)", 3, 1, 0, nullptr, 0},
    {"EmptyFunctionNull", "SELECT {fn null} FROM t", 1, 0, 0, "SELECT null      FROM t", 0},
    {"EmptyFunctionParenNull", "SELECT {fn (null)} FROM t", 1, 0, 0,
     "SELECT null        FROM t", 0},
    {"EmptyFunctionParens", "SELECT {FN ()} FROM t", 1, 0, 0, "SELECT null    FROM t", 0},
    {"RealFunctionUnchanged", "SELECT {fn ucase(a)} FROM t", 1, 0, 0, nullptr, 0},
    {"EmptyFunctionInQuotesUnchanged", "SELECT '{fn null}' FROM t", 1, 0, 0, nullptr, 0},
    {"UnclosedEscape", "SELECT {fn ucase(a) FROM t", 1, 0, 0, nullptr, ERR_SYNTAX},
    {"UnclosedCommentEscape", "SELECT --*( a FROM t", 1, 0, 0, nullptr, ERR_SYNTAX},
    // Comments: no markers, no quotes, no escapes inside.
    {"LineCommentMarker", "SELECT a -- why?\nFROM t WHERE b = ?", 1, 1, M, nullptr, 0},
    {"LineCommentApostrophe", "SELECT a -- it's\nFROM t WHERE b = ?", 1, 1, M, nullptr, 0},
    {"BlockCommentMarkerAndQuote", "SELECT /* it's ? */ a FROM t WHERE b = ?", 1, 1, M, nullptr, 0},
    {"BlockCommentBrace", "SELECT /* { */ a FROM t", 1, 0, 0, nullptr, 0},
    {"LeadingBlockComment", "/* note */ SELECT 1", 1, 0, 0, nullptr, 0},
    {"LeadingLineComment", "-- note\nINSERT INTO t VALUES (1)", 2, 0, 0, nullptr, 0},
    // Markers only inside an escape: counted, bit 0x2 clear.
    {"MarkerOnlyInEscape", "VALUES {fn ucase(?)}", 3, 1, 0, nullptr, 0},
    {"FinalSemicolonKept", "SELECT 1;", 1, 0, 0, nullptr, 0},
};

// The names appear as Table/AnalyseSql.Case/Insert, which lets a filter run a single row.
INSTANTIATE_TEST_SUITE_P(Table, AnalyseSql, ::testing::ValuesIn(kSqlCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A second analysis on the same record replaces the first one's text.
TEST(AnalyseSqlRecord, ReanalysisReplacesText) {
  AgentSqlAnalysis analysis{};
  ASSERT_EQ(JDBC_AnalyseSQL(&analysis, "{call p(?)}"), 0);
  ASSERT_EQ(JDBC_AnalyseSQL(&analysis, "SELECT 1"), 0);
  EXPECT_STREQ(analysis.text, "SELECT 1");
  // The first statement set the call flag and counted one marker. Zero in both fields shows that
  // an analysis starts afresh and does not add to what the record held.
  EXPECT_EQ(analysis.analysisFlags, 0);
  EXPECT_EQ(analysis.markerCount, 0);
  heap_Free(analysis.text);
}

// Nesting is followed to JDBC_SQL_MAX_DEPTH sections; deeper is refused.
TEST(AnalyseSqlRecord, NestingDepth) {
  // Both sides of the limit are tried: the deepest nesting that passes and one level more.
  for (int32_t depth : {JDBC_SQL_MAX_DEPTH, JDBC_SQL_MAX_DEPTH + 1}) {
    // Depth 2 gives "{{x}}". The braces balance at any depth, so ERR_SYNTAX can only come from the
    // depth and not from an unclosed section.
    const std::string sql = std::string(depth, '{') + "x" + std::string(depth, '}');
    AgentSqlAnalysis analysis{};
    EXPECT_EQ(JDBC_AnalyseSQL(&analysis, sql.c_str()),
              depth > JDBC_SQL_MAX_DEPTH ? ERR_SYNTAX : 0)
        << depth;
    heap_Free(analysis.text);
  }
}

TEST(AnalyseSqlRecord, NoMemoryForText) {
  AgentSqlAnalysis analysis{};
  // Arms the heap so that its first allocation from here on fails.
  heap_FailAt(1);
  EXPECT_EQ(JDBC_AnalyseSQL(&analysis, "SELECT 1"), ERR_NO_MEMORY);
  // Switched off before anything else allocates, since the setting outlives the call under test.
  heap_FailAt(0);
  // A failed analysis leaves no text, so there is nothing to release here.
  EXPECT_EQ(analysis.text, nullptr);
}

}  // namespace
