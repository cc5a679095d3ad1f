// The SQL analyser's scanner: tokens of statements (table), interning by
// exact bytes, the echo buffer's limit, and the scanner's fatal errors as
// parse failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/sql_scan.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "tests/support/sql_testing.h"

namespace {

struct LexCase {
  const char *name;
  const char *text;
  const char *tokens;
};

const LexCase kLexCases[] = {
    {"OrderByIsKeyword", "SELECT a FROM t ORDER BY a DESC",
     "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) ORDER BY IDENTIFIER(a) DESC"},
    {"OrderAsColumn", "SELECT order FROM t", "SELECT IDENTIFIER(order) FROM IDENTIFIER(t)"},
    {"OrderBeforeNewlineIsIdentifier", "SELECT a FROM t ORDER\nBY a",
     "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) IDENTIFIER(ORDER) BY IDENTIFIER(a)"},
    {"LowerCaseKeywords", "select a from t where b is null",
     "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) WHERE IDENTIFIER(b) IS NULL"},
    {"MinusInsideIdentifier", "SELECT a-b, a - b FROM t",
     "SELECT IDENTIFIER(a-b) ',' IDENTIFIER(a) '-' IDENTIFIER(b) FROM IDENTIFIER(t)"},
    {"DoubledQuoteInLiteral", "SELECT 'it''s' FROM t", "SELECT STRING_LITERAL('it''s') FROM IDENTIFIER(t)"},
    {"LiteralSpansLines", "SELECT 'a\nb' FROM t", "SELECT STRING_LITERAL('a\nb') FROM IDENTIFIER(t)"},
    {"OpenQuoteRejected", "SELECT 'open FROM t", "SELECT UNEXPECTED"},
    {"OpenQuoteBeforeNewlineRejected", "SELECT 'open\nFROM t", "SELECT UNEXPECTED"},
    {"LoneQuoteAtEnd", "SELECT a FROM t WHERE b = '", "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) WHERE "
                                                      "IDENTIFIER(b) COMPARISON_OP(=) UNEXPECTED"},
    {"SpliceMarkerInLiteral", "SELECT 'a\x01\x01\x01" "b' FROM t", "SELECT UNEXPECTED UNEXPECTED UNEXPECTED "
                                                                  "UNEXPECTED IDENTIFIER(b) UNEXPECTED"},
    {"CastBeforeParenthesisIsKeyword", "SELECT CAST (a AS int), cast, casts(b) FROM t",
     "SELECT CAST '(' IDENTIFIER(a) AS IDENTIFIER(int) ')' ',' IDENTIFIER(cast) ',' IDENTIFIER(casts) '(' "
     "IDENTIFIER(b) ')' FROM IDENTIFIER(t)"},
    {"NotEquals", "SELECT a FROM t WHERE a != b",
     "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) WHERE IDENTIFIER(a) COMPARISON_OP(!=) IDENTIFIER(b)"},
    {"PercentIsUnexpected", "SELECT a % b FROM t",
     "SELECT IDENTIFIER(a) UNEXPECTED IDENTIFIER(b) FROM IDENTIFIER(t)"},
    {"NumberSignIsUnexpected", "SELECT * FROM #temp", "SELECT '*' FROM UNEXPECTED IDENTIFIER(temp)"},
    {"DollarIsUnexpected", "SELECT $1 FROM t", "SELECT UNEXPECTED INTEGER_LITERAL(1) FROM IDENTIFIER(t)"},
    {"QuotedDottedName", "SELECT \"a.b\" FROM t",
     "SELECT UNEXPECTED IDENTIFIER(a) '.' IDENTIFIER(b) UNEXPECTED FROM IDENTIFIER(t)"},
    {"HighBytesUnexpected", "SELECT a\xF5 FROM t", "SELECT IDENTIFIER(a) UNEXPECTED FROM IDENTIFIER(t)"},
    {"FormFeedIsBlank", "SELECT a\f\vFROM t", "SELECT IDENTIFIER(a) FROM IDENTIFIER(t)"},
    {"DateEscape", "SELECT {d '2001-12-31'} FROM t",
     "SELECT ESCAPE_OPEN DATE_SPEC(d '2001-12-31') ESCAPE_CLOSE FROM IDENTIFIER(t)"},
    {"DateWithoutBraces", "SELECT d '2001-12-31' FROM t",
     "SELECT IDENTIFIER(d) STRING_LITERAL('2001-12-31') FROM IDENTIFIER(t)"},
    {"TimestampEscape", "SELECT {ts '2001-12-31 10:11:12.5'}",
     "SELECT ESCAPE_OPEN TIMESTAMP_SPEC(ts '2001-12-31 10:11:12.5') ESCAPE_CLOSE"},
    {"FunctionEscape", "SELECT {fn UCASE(a)} FROM t",
     "SELECT ESCAPE_OPEN FN IDENTIFIER(UCASE) '(' IDENTIFIER(a) ')' ESCAPE_CLOSE FROM IDENTIFIER(t)"},
    {"VendorClause", "SELECT --(* vendor(Microsoft),  product(ODBC) fn f() *)--",
     "SELECT VENDOR_OPEN FN IDENTIFIER(f) '(' ')' VENDOR_CLOSE"},
    {"AndInsideOjIsIdentifier", "SELECT a FROM {oj t LEFT OUTER JOIN u ON a=b AND c=d}",
     "SELECT IDENTIFIER(a) FROM ESCAPE_OPEN OJ IDENTIFIER(t) LEFT OUTER JOIN IDENTIFIER(u) ON IDENTIFIER(a) "
     "COMPARISON_OP(=) IDENTIFIER(b) IDENTIFIER(AND) IDENTIFIER(c) COMPARISON_OP(=) IDENTIFIER(d) ESCAPE_CLOSE"},
    {"LeftAsColumn", "SELECT left, right FROM t",
     "SELECT IDENTIFIER(left) ',' IDENTIFIER(right) FROM IDENTIFIER(t)"},
    {"SetFunctions", "SELECT COUNT(*), max(a) FROM t",
     "SELECT SET_FUNCTION(COUNT) '(' '*' ')' ',' SET_FUNCTION(max) '(' IDENTIFIER(a) ')' FROM IDENTIFIER(t)"},
    {"EscapeSpec", "SELECT a FROM t WHERE a LIKE 'x' ESCAPE '\\'",
     "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) WHERE IDENTIFIER(a) LIKE STRING_LITERAL('x') "
     "ESCAPE_SPEC(ESCAPE '\\')"},
    {"Numbers", "SELECT 1.5e, 0x1g, 2E-3, .5 FROM t",
     "SELECT DECIMAL_LITERAL(1.5) IDENTIFIER(e) ',' HEX_LITERAL(0x1) IDENTIFIER(g) ',' FLOAT_LITERAL(2E-3) ',' "
     "DECIMAL_LITERAL(.5) FROM IDENTIFIER(t)"},
    {"AtNode", "SELECT a FROM t@node", "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) IDENTIFIER(@node)"},
    {"QuotedIdentifiers", "SELECT \"my col\", `x y` FROM t",
     "SELECT IDENTIFIER(\"my col\") ',' IDENTIFIER(`x y`) FROM IDENTIFIER(t)"},
    {"OldOuterJoin", "SELECT a FROM t, u WHERE t.a *= u.a",
     "SELECT IDENTIFIER(a) FROM IDENTIFIER(t) ',' IDENTIFIER(u) WHERE IDENTIFIER(t) '.' IDENTIFIER(a) "
     "OLD_OUTER_JOIN_OP(*=) IDENTIFIER(u) '.' IDENTIFIER(a)"},
    {"OtherStatement", "CREATE TABLE x (a int)", "OTHER_STATEMENT"},
    {"CallEscape", "{call p(?)}", "CALL_OPEN"},
    {"SelectxIsOther", "SELECTX a FROM t", "OTHER_STATEMENT"},
    {"Semicolon", "DELETE FROM t;", "DELETE FROM IDENTIFIER(t) ';'"},
    {"ClosingBraceInBody", "SELECT a} FROM t", "SELECT IDENTIFIER(a) UNEXPECTED FROM IDENTIFIER(t)"},
};

class LexTable : public testing::TestWithParam<LexCase> {};

TEST_P(LexTable, Tokens) { EXPECT_EQ(sqlt_LexText(GetParam().text), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(Scanner, LexTable, testing::ValuesIn(kLexCases),
                         [](const testing::TestParamInfo<LexCase> &info) { return std::string(info.param.name); });

// Texts that differ only in letter case are different records: a literal
// and a delimited identifier keep their own case.
TEST(SqlScanner, InternsByExactBytes) {
  int symbols = 0;
  EXPECT_EQ(sqlt_LexText("SELECT \"Abc\", \"ABC\" FROM t WHERE a = 'abc' OR b = 'ABC' OR c = 'abc'", &symbols),
            "SELECT IDENTIFIER(\"Abc\") ',' IDENTIFIER(\"ABC\") FROM IDENTIFIER(t) WHERE IDENTIFIER(a) "
            "COMPARISON_OP(=) STRING_LITERAL('abc') OR IDENTIFIER(b) COMPARISON_OP(=) STRING_LITERAL('ABC') OR "
            "IDENTIFIER(c) COMPARISON_OP(=) STRING_LITERAL('abc')");
  // "Abc" "ABC" t a = 'abc' b 'ABC' c
  EXPECT_EQ(symbols, 9);
}

int CompareText(const void *record, const void *key) {
  return strcmp(static_cast<const char *>(record), static_cast<const char *>(key));
}
int CreateText(void **out, const void *key) {
  *out = heap_Strdup(static_cast<const char *>(key));
  return *out != nullptr ? 1 : 0;
}
void DestroyNothing(void *) {}
void AppendText(void *record, void *user) {
  *static_cast<std::string *>(user) += static_cast<const char *>(record);
}

// The search tree under the interning table: found again, walked in order,
// and freed, a long increasing chain included.
TEST(SqlScanner, SearchTreeFindWalkFree) {
  EXPECT_EQ(bst_Create(CompareText, nullptr, DestroyNothing), nullptr);
  BstTree *tree = bst_Create(CompareText, CreateText, DestroyNothing);
  ASSERT_NE(tree, nullptr);
  for (const char *k : {"m", "c", "x", "a", "e", "c"}) ASSERT_NE(bst_FindOrInsert(tree, k), nullptr);
  EXPECT_EQ(tree->count, 5);
  EXPECT_EQ(bst_Find(tree, "e"), bst_FindOrInsert(tree, "e"));
  EXPECT_EQ(bst_Find(tree, "q"), nullptr);
  std::string order;
  EXPECT_EQ(bst_Walk(tree, AppendText, &order), 1);
  EXPECT_EQ(order, "acemx");
  char key[16];
  for (int i = 0; i < 5000; ++i) {
    snprintf(key, sizeof key, "z%06d", i);
    ASSERT_NE(bst_FindOrInsert(tree, key), nullptr);
  }
  order.clear();
  EXPECT_EQ(bst_Walk(tree, AppendText, &order), 1);
  EXPECT_EQ(order.substr(0, 12), "acemxz000000");
  EXPECT_EQ(order.size(), 5u + 5000u * 7u);
  bst_Free(tree);
}

// The error text keeps the bytes just before the error within the echo's
// 20,000 bytes, and never starts inside a UTF-8 character.
TEST(SqlScanner, EchoKeepsTheTailOfALongStatement) {
  std::string text = "SELECT a FROM t WHERE b IN (";
  while (text.size() < 30000) text += "1234, ";
  text += "5678) %";
  ParseNode *root = nullptr;
  char *outText = nullptr, *message = nullptr;
  ASSERT_EQ(scr_ParseText(text.c_str(), &root, &outText, &message), 1);
  ASSERT_NE(outText, nullptr);
  const std::string out = outText;
  EXPECT_EQ(out.size(), kEchoSize - 1 + 1);  // a full echo, then "^"
  EXPECT_NE(out.find("1234, 5678) %^"), std::string::npos);
  EXPECT_STREQ(message, "syntax error");
  heap_Free(outText);
  heap_Free(message);

  std::string accents = "SELECT a FROM t WHERE b = '";
  while (accents.size() < 25001) accents += "\xC3\xA9";  // é
  accents += "' %";
  ASSERT_EQ(scr_ParseText(accents.c_str(), &root, &outText, &message), 1);
  ASSERT_NE(outText, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(outText[0]), 0xC3u);
  EXPECT_LE(strlen(outText), kEchoSize);
  heap_Free(outText);
  heap_Free(message);
}

// One token longer than the echo keeps its tail.
TEST(SqlScanner, EchoOfOneLongTokenKeepsItsTail) {
  auto parse = std::make_unique<ScrParse>();
  scsql_EchoReset(parse.get());
  std::string big(kEchoSize + 100, 'x');
  big += "\xC3\xA9" "end";
  scsql_EchoAppend(parse.get(), "SELECT ");
  scsql_EchoAppend(parse.get(), big.c_str());
  const std::string echo = scsql_EchoText(parse.get());
  EXPECT_LT(echo.size(), kEchoSize);
  EXPECT_EQ(echo.substr(echo.size() - 5), "\xC3\xA9" "end");
}

// The echo after each of many appends equals a plain model of the rule (keep
// the last kEchoSize - 1 bytes of what was appended, dropping forward to a
// UTF-8 lead byte within the old text; a single longer text keeps its own
// tail): the kept bytes move to the front of the storage from time to time,
// which must not change what the echo says. Tokens of 1 to 3,000 bytes, some
// with two- and three-byte characters, from a fixed seed so a failure replays.
TEST(SqlScanner, EchoFollowsTheDropRuleAcrossManyAppends) {
  constexpr size_t kRoom = kEchoSize - 1;
  auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  auto model = [&](std::string echo, const std::string &text) {
    if (text.size() >= kRoom) {
      size_t from = text.size() - kRoom;
      while (from < text.size() && isContinuation(text[from])) ++from;
      return text.substr(from);
    }
    if (echo.size() + text.size() > kRoom) {
      size_t drop = echo.size() + text.size() - kRoom;
      while (drop < echo.size() && isContinuation(echo[drop])) ++drop;
      echo.erase(0, drop);
    }
    return echo + text;
  };
  auto parse = std::make_unique<ScrParse>();
  scsql_EchoReset(parse.get());
  std::string expected;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string token;
    const uint32_t length = i % 97 == 0 ? 2500 + next(500) : 1 + next(12);
    while (token.size() < length) {
      switch (next(4)) {
        case 0: token += "\xC3\xA9"; break;        // two bytes
        case 1: token += "\xE2\x82\xAC"; break;    // three bytes
        default: token += static_cast<char>('a' + next(26)); break;
      }
    }
    if (i == 1500) token = std::string(kEchoSize + 10, 'x') + "\xC3\xA9";  // longer than the echo
    scsql_EchoAppend(parse.get(), token.c_str());
    expected = model(expected, token);
    ASSERT_EQ(scsql_EchoText(parse.get()), expected) << "after append " << i;
  }
  // A syntax error's text is the echo and "^".
  scsql_error(parse.get(), "syntax error");
  ASSERT_NE(parse->outText, nullptr);
  EXPECT_EQ(std::string(parse->outText), expected + "^");
  heap_Free(parse->outText);
  heap_Free(parse->message);
}

// A parse's outcome, its texts copied and freed.
struct ParseResult {
  int rc = -1;
  bool hasTree = false;
  std::string message;
  std::string outText;
};

ParseResult Parse(const std::string &text) {
  ParseNode *root = nullptr;
  char *outText = nullptr, *message = nullptr;
  ParseResult r;
  r.rc = scr_ParseText(text.c_str(), &root, &outText, &message);
  r.hasTree = root != nullptr;
  r.message = message != nullptr ? message : "";
  r.outText = outText != nullptr ? outText : "";
  SCR_TreeFree(&root, SCR_NodeFreeTexts);
  heap_Free(outText);
  heap_Free(message);
  return r;
}

// Runs body on a thread of its own, whose scanner does not exist yet, so
// that the allocations of the first parse come in a known order.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

// A fatal scanner error fails the parse with flex's text, prints nothing,
// and the thread's next parse works with a new scanner. The first buffer
// allocation of a fresh thread's scanner is its buffer stack (allocation 1
// is the parse's state, 2 the interning table, 3 the thread's scanner).
TEST(SqlScannerFailure, FirstBufferAllocationFailsThenNextParseWorks) {
  OnFreshThread([] {
    testing::internal::CaptureStderr();
    heap_FailAt(4);
    const ParseResult failed = Parse("SELECT a FROM t");
    heap_FailAt(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failed.rc, 3);
    EXPECT_FALSE(failed.hasTree);
    EXPECT_EQ(failed.message, "out of dynamic memory in scsql_ensure_buffer_stack()");

    const ParseResult next = Parse("SELECT a FROM t WHERE b = 'x'");
    EXPECT_EQ(next.rc, 0) << next.message;
    EXPECT_TRUE(next.hasTree);
  });
}

// A token longer than the scanner's buffer needs the buffer to grow
// (allocation 1 is the parse's state, 2 the interning table, 3 the growth).
// The buffer flex lets go of when it cannot grow is still freed (the
// AddressSanitizer tree checks for leaks), and the same statement then
// parses with a new scanner.
TEST(SqlScannerFailure, BufferCannotGrowThenNextParseWorks) {
  OnFreshThread([] {
    ASSERT_EQ(Parse("SELECT a FROM t").rc, 0);  // the buffers exist now
    const std::string text = "SELECT '" + std::string(40000, 'x') + "' FROM t";
    testing::internal::CaptureStderr();
    heap_FailAt(3);
    const ParseResult failed = Parse(text);
    heap_FailAt(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failed.rc, 3);
    EXPECT_FALSE(failed.hasTree);
    EXPECT_EQ(failed.message, "fatal error - scanner input buffer overflow");
    EXPECT_EQ(failed.outText, "SELECT ^");  // scanned up to the literal that did not fit

    EXPECT_EQ(Parse(text).rc, 0);
    const ParseResult next = Parse("SELECT b FROM u ORDER BY b");
    EXPECT_EQ(next.rc, 0) << next.message;
    EXPECT_TRUE(next.hasTree);
  });
}

// The analysis answers the scanner's lack of memory as a memory failure (the
// cursor layer's callers report HY001), not as a syntax error, and the
// next analysis on the thread works.
TEST(SqlScannerFailure, AnalysisAnswersNoMemory) {
  OnFreshThread([] {
    ScrParsed parsed{};
    // Allocation 1 is the statement's copy, 2 the parse's state, 3 the
    // interning table, 4 the thread's scanner, 5 its buffer stack.
    heap_FailAt(5);
    EXPECT_EQ(scr_ParseStatement("SELECT a FROM t", &parsed), ERR_NO_MEMORY);
    heap_FailAt(0);
    EXPECT_EQ(parsed.root, nullptr);
    EXPECT_EQ(parsed.kind, 0);
    EXPECT_STREQ(parsed.message, "out of dynamic memory in scsql_ensure_buffer_stack()");
    heap_Free(parsed.text);
    heap_Free(parsed.outText);
    heap_Free(parsed.message);

    ScrParsed next{};
    EXPECT_EQ(scr_ParseStatement("SELECT a FROM t", &next), 0);
    EXPECT_NE(next.root, nullptr);
    SCR_TreeFree(&next.root, SCR_NodeFreeTexts);
    heap_Free(next.text);
    heap_Free(next.outText);
    heap_Free(next.message);
  });
}

}  // namespace
