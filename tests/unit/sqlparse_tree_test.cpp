// The SQL grammar and parse tree: statements to trees (kinds, leaves and the
// text regenerated through the templates), precedence and where an ORDER BY
// goes, the escapes' regenerated form, walks and searches, deep trees on a
// small stack, and failed parses (nothing leaks, out-of-memory sweep).
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_scan.h"
#include "scrs/sql/sqlt.h"
#include "tests/support/sql_testing.h"
#include "util/dynarr.h"
#include "util/heap.h"
#include "util/mpl.h"

namespace {

// One parse and what it left; the tree is freed with the object.
struct Parsed {
  int rc = -1;
  ParseNode *root = nullptr;
  std::string outText;
  std::string message;
  explicit Parsed(const std::string &text) {
    char *out = nullptr, *msg = nullptr;
    rc = scr_ParseText(text.c_str(), &root, &out, &msg);
    if (out != nullptr) outText = out;
    if (msg != nullptr) message = msg;
    heap_Free(out);
    heap_Free(msg);
  }
  ~Parsed() { SCR_TreeFree(&root, SCR_NodeFreeTexts); }
  Parsed(const Parsed &) = delete;
  Parsed &operator=(const Parsed &) = delete;
};

// The first node of kind from node (its subtree and later siblings).
ParseNode *First(ParseNode *node, int32_t kind) { return scr_FindKindIn(kind, &node); }

ParseNode *Child(ParseNode *node, int index) {
  ParseNode *c = node != nullptr ? node->child : nullptr;
  for (int i = 1; i < index && c != nullptr; ++i) c = c->sibling;
  return c;
}

// A node's template with its references written {n}; "" for a leaf.
std::string Shape(const ParseNode *node) {
  if (node == nullptr || node->templ == nullptr) return "";
  std::vector<std::string> names;
  for (int i = 1; i <= 9; ++i) names.push_back("{" + std::to_string(i) + "}");
  return sqlt_ExpandText(node->templ, std::move(names));
}

struct TreeCase {
  const char *name;
  const char *sql;
  int32_t rootKind;
  const char *text;  // regenerated
};

const TreeCase kTrees[] = {
    {"Select", "SELECT a, b AS x FROM t WHERE a = 1", STMT_SELECT, "SELECT  a, b AS x FROM t WHERE a = 1     "},
    {"SelectStar", "select * from s.t u", STMT_SELECT, "SELECT  * FROM s.t  u      "},
    {"EmptyWhere", "SELECT * FROM t WHERE", STMT_SELECT, "SELECT  * FROM t WHERE      "},
    {"AssignmentWritesEquals", "UPDATE t SET a <> 1, b = NULL", STMT_UPDATE, "UPDATE t SET a = 1, b = NULL "},
    {"PositionedUpdate", "UPDATE t SET a = ? WHERE CURRENT OF c1", STMT_UPDATE_CURRENT,
     "UPDATE t SET a = ? WHERE CURRENT OF c1"},
    {"SearchedDelete", "DELETE FROM t WHERE a IN (1, 'x', USER)", STMT_DELETE,
     "DELETE FROM t WHERE a IN ( 1, 'x', USER )"},
    {"PositionedDelete", "DELETE FROM o.t WHERE CURRENT OF c", STMT_DELETE_CURRENT,
     "DELETE FROM o.t WHERE CURRENT OF c"},
    {"InsertValues", "INSERT INTO t (a, b) VALUES (?, 2)", STMT_INSERT, "INSERT INTO t ( a, b ) VALUES ( ?, 2 )"},
    {"InsertSelect", "INSERT INTO t SELECT a FROM u", STMT_INSERT, "INSERT INTO t  SELECT  a FROM u     "},
    {"CountStar", "SELECT COUNT(*), max(*), SUM(DISTINCT a) FROM t", STMT_SELECT,
     "SELECT  COUNT (*), COUNT (*), SUM( DISTINCT a ) FROM t      "},
    {"Other", "CREATE TABLE x (a int)", STMT_OTHER, ""},
    {"Call", "{call p(?)}", STMT_CALL, ""},
    {"TopPercent", "SELECT DISTINCT TOP 5 PERCENT a FROM t", STMT_SELECT,
     "SELECT DISTINCT TOP 5 PERCENT  a FROM t      "},
    {"DateEscape", "SELECT a FROM t WHERE d = {d '2001-12-31'}", STMT_SELECT,
     "SELECT  a FROM t WHERE d = {d '2001-12-31' }     "},
    {"FunctionEscape", "SELECT {fn UCASE(a)} FROM t", STMT_SELECT, "SELECT  {fn UCASE( a ) } FROM t      "},
    {"OuterJoinEscape", "SELECT a FROM {oj t LEFT OUTER JOIN u ON t.a = u.a}", STMT_SELECT,
     "SELECT  a FROM {oj t LEFT OUTER JOIN u ON t.a = u.a }      "},
    {"LikeEscape", "SELECT a FROM t WHERE a LIKE 'x!_%' {escape '!'}", STMT_SELECT,
     "SELECT  a FROM t WHERE a LIKE 'x!_%' {escape '!' }     "},
    {"VendorDate", "SELECT a FROM t WHERE d = --(*vendor(Microsoft),product(ODBC) d '2001-12-31' *)--",
     STMT_SELECT,
     "SELECT  a FROM t WHERE d =  --(* VENDOR(Microsoft), PRODUCT(ODBC) d '2001-12-31'  *)--     "},
    {"CaseAndArithmetic", "SELECT CASE WHEN a > 1 THEN -b * 2 ELSE c || 'x' END FROM t", STMT_SELECT,
     "SELECT  CASE WHEN a > 1 THEN -b * 2 ELSE c || 'x' END FROM t      "},
    {"NotEquals", "SELECT a FROM t WHERE a != b", STMT_SELECT, "SELECT  a FROM t WHERE a != b     "},
    {"UnionOrderBy", "SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1", STMT_SELECT,
     "SELECT  a FROM t    UNION ALL SELECT  b FROM u     ORDER BY 1   "},
    {"AtNodeAlias", "SELECT a FROM t@node", STMT_SELECT, "SELECT  a FROM t  @node      "},
    {"CastInSelectList", "SELECT CAST(a AS VARCHAR(10)) AS x, cast (b as int) FROM t", STMT_SELECT,
     "SELECT  CAST(a AS VARCHAR(10)) AS x, CAST(b AS int) FROM t      "},
    {"CastInWhere", "SELECT a FROM t WHERE CAST(b AS NUMERIC(10,2)) > 1.5 AND CAST\n(c AS DATE) = ?", STMT_SELECT,
     "SELECT  a FROM t WHERE CAST(b AS NUMERIC(10, 2)) > 1.5 AND CAST(c AS DATE) = ?     "},
    {"CastOfNullWithTwoWordType", "UPDATE t SET a = CAST(NULL AS DOUBLE PRECISION), b = 'x' || CAST(k + 1 AS CHAR(3))",
     STMT_UPDATE, "UPDATE t SET a = CAST(NULL AS DOUBLE PRECISION), b = 'x' || CAST(k + 1 AS CHAR(3)) "},
    {"ColumnNamedCast", "SELECT cast, castle FROM t", STMT_SELECT, "SELECT  cast, castle FROM t      "},
    {"QuotedCaseKept", "SELECT \"Abc\", \"ABC\" FROM t WHERE a = 'abc' OR b = 'ABC'", STMT_SELECT,
     "SELECT  \"Abc\", \"ABC\" FROM t WHERE a = 'abc' OR b = 'ABC'     "},
};

class TreeTable : public testing::TestWithParam<TreeCase> {};

TEST_P(TreeTable, KindAndRegeneratedText) {
  Parsed p(GetParam().sql);
  ASSERT_EQ(p.rc, 0) << p.message << ": " << p.outText;
  ASSERT_NE(p.root, nullptr);
  EXPECT_EQ(p.root->kind, GetParam().rootKind);
  EXPECT_EQ(sqlt_TreeText(p.root), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Grammar, TreeTable, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

struct RejectCase {
  const char *name;
  const char *sql;
  int rc;
  const char *message;
  const char *outText;
};

const RejectCase kRejects[] = {
    {"Semicolon", "DELETE FROM t;", 1, "syntax error", "DELETE FROM t;^"},
    {"Percent", "SELECT a % b FROM t", 1, "syntax error", "SELECT a %^"},
    {"NumberSign", "SELECT * FROM #temp", 1, "syntax error", "SELECT * FROM #^"},
    {"Dollar", "SELECT $1 FROM t", 1, "syntax error", "SELECT $^"},
    {"OpenQuote", "SELECT a FROM t WHERE b = 'x\nFROM u", 1, "syntax error",
     "SELECT a FROM t WHERE b = 'x\nFROM u^"},
    {"QuotedDotted", "SELECT \"a.b\" FROM t", 1, "syntax error", "SELECT \"^"},
    {"AndInsideOj", "SELECT a FROM {oj t LEFT OUTER JOIN u ON a = b AND c = d}", 1, "syntax error",
     "SELECT a FROM {oj t LEFT OUTER JOIN u ON a = b AND^"},
    {"CastWithoutType", "SELECT CAST(a) FROM t", 1, "syntax error", "SELECT CAST(a)^"},
    {"CastTypeWithKeyword", "SELECT CAST(a AS TIMESTAMP WITH TIME ZONE) FROM t", 1, "syntax error",
     "SELECT CAST(a AS TIMESTAMP WITH^"},
    {"CastTypeWithThreeArguments", "SELECT CAST(a AS T(1, 2, 3)) FROM t", 1, "syntax error",
     "SELECT CAST(a AS T(1, 2,^"},
    // Inside an escape's braces CAST is a function name and AS no keyword.
    {"CastInsideAFunctionEscape", "SELECT {fn UCASE(CAST(a AS VARCHAR(5)))} FROM t", 1, "syntax error",
     "SELECT {fn UCASE(CAST(a AS^"},
    {"MarkerBytes", "SELECT a FROM t WHERE b = '\x01\x01\x01'", 1, "syntax error",
     "SELECT a FROM t WHERE b = '^"},
};

class RejectTable : public testing::TestWithParam<RejectCase> {};

// A rejected statement gives no tree and frees every node it built (the
// sanitizer tree's leak check covers the last part).
TEST_P(RejectTable, Rejected) {
  Parsed p(GetParam().sql);
  EXPECT_EQ(p.rc, GetParam().rc);
  EXPECT_EQ(p.root, nullptr);
  EXPECT_EQ(p.message, GetParam().message);
  EXPECT_EQ(p.outText, GetParam().outText);
}

INSTANTIATE_TEST_SUITE_P(Grammar, RejectTable, testing::ValuesIn(kRejects),
                         [](const testing::TestParamInfo<RejectCase> &info) { return std::string(info.param.name); });

TEST(SqlGrammar, OrderByBelongsToTheInnermostTableExpression) {
  Parsed p("SELECT a FROM t ORDER BY a DESC");
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(Child(p.root, 1)->kind, NK_QUERY_SPEC);
  ParseNode *outer = Child(p.root, 2);
  EXPECT_EQ(outer->kind, NK_ORDER_BY_PART);
  EXPECT_EQ(outer->templ, nullptr);  // empty: the statement's own part stays absent
  ParseNode *expr = First(p.root, NK_TABLE_EXPRESSION);
  ParseNode *inner = Child(expr, 6);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind, NK_ORDER_BY_PART);
  EXPECT_EQ(Shape(inner), "{1}");
  EXPECT_STREQ(First(inner, NK_SORT_ORDER)->text, "DESC");
}

// After a derived table, ORDER BY a, u takes u as a second item, not as a table.
TEST(SqlGrammar, OrderByAfterDerivedTableGoesToIt) {
  Parsed p("SELECT * FROM (SELECT a FROM t) x ORDER BY a, u");
  ASSERT_EQ(p.rc, 0) << p.outText;
  ParseNode *derived = First(p.root, NK_JOINED_TABLE);
  ASSERT_NE(derived, nullptr);
  ParseNode *order = Child(derived, 4);
  EXPECT_EQ(order->kind, NK_ORDER_BY_PART);
  EXPECT_EQ(sqlt_TreeText(order), "ORDER BY a , u ");
  DynArray *refs = arr_New(sizeof(ParseNode *));
  scr_CollectKind(NK_TABLE_REF, p.root, refs);
  EXPECT_EQ(refs->count, 1u);
  arr_Free(&refs, nullptr);
}

TEST(SqlGrammar, StatementKindsAndLeaves) {
  Parsed upd("UPDATE t SET a = 1 WHERE CURRENT OF c1");
  ASSERT_EQ(upd.rc, 0);
  EXPECT_EQ(upd.root->childCount, 3);
  EXPECT_EQ(Child(upd.root, 1)->kind, NK_TABLE_NAME);
  EXPECT_EQ(Child(upd.root, 2)->kind, NK_ASSIGNMENT_LIST);
  EXPECT_EQ(Child(upd.root, 3)->kind, NK_CURSOR_NAME);
  EXPECT_STREQ(Child(upd.root, 3)->text, "c1");

  Parsed other("CREATE TABLE x (a int)");
  ASSERT_EQ(other.rc, 0);
  EXPECT_EQ(other.root->childCount, 0);
  EXPECT_EQ(other.root->templ, nullptr);

  // A four-part name splits into its parts. (Unquoted, @srv would scan as
  // one identifier.)
  Parsed name("SELECT a FROM \"db\"@\"srv\":own.tab");
  ASSERT_EQ(name.rc, 0);
  ParseNode *table = First(name.root, NK_TABLE_NAME);
  EXPECT_EQ(Shape(table), "{1}:{2}.{3}");
  EXPECT_EQ(Shape(Child(table, 1)), "{1}@{2}");
  EXPECT_STREQ(Child(table, 2)->text, "own");
  EXPECT_STREQ(Child(table, 3)->text, "tab");
}

TEST(SqlGrammar, SearchConditionPrecedence) {
  Parsed orAnd("SELECT a FROM t WHERE a = 1 OR b = 2 AND c = 3");
  ASSERT_EQ(orAnd.rc, 0);
  ParseNode *top = First(orAnd.root, NK_SEARCH_CONDITION);
  EXPECT_EQ(Shape(top), "{1} OR {2}");
  EXPECT_EQ(Shape(Child(top, 2)), "{1} AND {2}");

  Parsed notAnd("SELECT a FROM t WHERE NOT a = 1 AND b = 2");
  ASSERT_EQ(notAnd.rc, 0);
  top = First(notAnd.root, NK_SEARCH_CONDITION);
  EXPECT_EQ(Shape(top), "{1} AND {2}");
  EXPECT_EQ(Shape(Child(top, 1)), "NOT {1}");

  Parsed leftAssoc("SELECT a FROM t WHERE a = 1 OR b = 2 OR c = 3");
  ASSERT_EQ(leftAssoc.rc, 0);
  top = First(leftAssoc.root, NK_SEARCH_CONDITION);
  EXPECT_EQ(Shape(Child(top, 1)), "{1} OR {2}");

  Parsed arith("SELECT a - b - c * d FROM t");
  ASSERT_EQ(arith.rc, 0);
  ParseNode *expr = First(arith.root, NK_SCALAR_EXPR);
  EXPECT_EQ(Shape(expr), "{1} - {2}");
  EXPECT_EQ(Shape(Child(expr, 1)), "{1} - {2}");
  EXPECT_EQ(Shape(Child(expr, 2)), "{1} * {2}");
}

// A comparison keeps a subquery as its direct third child; in an expression
// the subquery is a primary.
TEST(SqlGrammar, ComparisonWithSubquery) {
  Parsed direct("SELECT x FROM t WHERE a = (SELECT b FROM u) AND c = 1");
  ASSERT_EQ(direct.rc, 0);
  ParseNode *cmp = First(direct.root, NK_COMPARISON);
  EXPECT_EQ(Child(cmp, 3)->kind, NK_SUBQUERY);

  Parsed sum("SELECT x FROM t WHERE a = (SELECT b FROM u) + 1");
  ASSERT_EQ(sum.rc, 0);
  cmp = First(sum.root, NK_COMPARISON);
  EXPECT_EQ(Child(cmp, 3)->kind, NK_SCALAR_EXPR);
  EXPECT_NE(First(Child(cmp, 3), NK_SUBQUERY), nullptr);
}

TEST(SqlGrammar, NestingBeyondTheParserStackIsMemoryExhausted) {
  const std::string deep = "SELECT a FROM t WHERE " + std::string(9990, '(') + "a = 1" + std::string(9990, ')');
  Parsed p(deep);
  EXPECT_EQ(p.rc, 2);
  EXPECT_EQ(p.root, nullptr);
  EXPECT_EQ(p.message, "memory exhausted");
}

// A statement that failed in the escape body does not change how the next is scanned.
TEST(SqlGrammar, NextParseStartsAtTheStatementHead) {
  Parsed bad("SELECT a FROM {oj t");
  EXPECT_EQ(bad.rc, 1);
  Parsed other("CREATE TABLE t (a int)");
  ASSERT_EQ(other.rc, 0);
  EXPECT_EQ(other.root->kind, STMT_OTHER);
}

// --- Walks and searches ---------------------------------------------------------

struct VisitLog {
  std::vector<int32_t> kinds;
  int32_t pruneAt;
};

int LogVisit(ParseNode *node, int32_t, void *user) {
  auto *log = static_cast<VisitLog *>(user);
  log->kinds.push_back(node->kind);
  return node->kind == log->pruneAt ? 0 : 1;
}

TEST(SqlParseTree, VisitPrunesChildrenAndLaterSiblings) {
  Parsed p("SELECT a FROM t WHERE b = 1");
  ASSERT_EQ(p.rc, 0);
  // Query spec children: select options, select list, table expression.
  VisitLog log{{}, NK_SELECT_LIST};
  ASSERT_EQ(SCR_TreeVisit(p.root, LogVisit, 0, &log), 1);
  // Pruned at the select list: its subtree and the table expression after it
  // are not visited; the walk goes on after the query spec (its sibling, the
  // statement's ORDER BY part).
  const std::vector<int32_t> expected = {STMT_SELECT, NK_QUERY_SPEC, NK_SELECT_OPTIONS, NK_SET_QUANTIFIER,
                                         NK_SELECT_LIST, NK_ORDER_BY_PART};
  EXPECT_EQ(log.kinds, expected);

  VisitLog sub{{}, -1};
  ParseNode *list = First(p.root, NK_SELECT_LIST);
  ASSERT_EQ(SCR_TreeVisitSubtree(list, LogVisit, 0, &sub), 1);
  EXPECT_EQ(sub.kinds.front(), NK_SELECT_LIST);
  EXPECT_EQ(std::count(sub.kinds.begin(), sub.kinds.end(), NK_TABLE_EXPRESSION), 0);
}

TEST(SqlParseTree, FindAndCollect) {
  Parsed p("SELECT a, (SELECT b FROM v) FROM t, u WHERE c IN (SELECT d FROM w)");
  ASSERT_EQ(p.rc, 0);
  // First K from N covers N's later siblings: from the select list, the
  // first table identifier is v (in the select list's subquery).
  ParseNode *cursor = First(p.root, NK_SELECT_LIST);
  EXPECT_STREQ(scr_FindKindIn(NK_TABLE_IDENT, &cursor)->text, "v");
  EXPECT_STREQ(cursor->text, "v");

  // Stopping at subqueries finds t first.
  ParseNode *found = nullptr;
  SCR_TreeVisit2(p.root, scr_FindKindStopCb, NK_TABLE_IDENT, NK_SUBQUERY, &found);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->text, "t");

  DynArray *all = arr_New(sizeof(ParseNode *));
  scr_CollectKind(NK_TABLE_IDENT, p.root, all);
  EXPECT_EQ(all->count, 4u);  // v, t, u, w
  arr_Free(&all, nullptr);

  DynArray *outer = arr_New(sizeof(ParseNode *));
  SCR_TreeVisit2(p.root, scr_CollectKindStopCb, NK_TABLE_IDENT, NK_SUBQUERY, outer);
  ASSERT_EQ(outer->count, 2u);
  EXPECT_STREQ((*static_cast<ParseNode **>(arr_At(outer, 0)))->text, "t");
  EXPECT_STREQ((*static_cast<ParseNode **>(arr_At(outer, 1)))->text, "u");
  arr_Free(&outer, nullptr);

  // The node itself is not among its descendants.
  ParseNode *ident = First(p.root, NK_TABLE_IDENT);
  DynArray *none = arr_New(sizeof(ParseNode *));
  scr_CollectKind(NK_TABLE_IDENT, ident, none);
  EXPECT_EQ(none->count, 0u);
  arr_Free(&none, nullptr);
}

TEST(SqlParseTree, FreeChildrenOnly) {
  Parsed p("SELECT a, b FROM t");
  ASSERT_EQ(p.rc, 0);
  ParseNode *list = First(p.root, NK_SELECT_LIST);
  SCR_TreeFree(&list->child, SCR_NodeFreeTexts);
  EXPECT_EQ(list->child, nullptr);
  EXPECT_EQ(First(p.root, NK_COLUMN_IDENT), nullptr);
  EXPECT_NE(First(p.root, NK_TABLE_IDENT), nullptr);  // the rest stays
  list->childCount = 0;
}

// --- Deep trees on a small stack ----------------------------------------------------

int CountKind(ParseNode *, int32_t, void *user) {
  ++*static_cast<long *>(user);
  return 1;
}

struct DeepResult {
  int inListRc = -1;
  long values = 0;
  int chainRc = -1;
  int32_t symbols = 0;
};

void *DeepWork(void *arg) {
  auto *r = static_cast<DeepResult *>(arg);
  std::string list = "SELECT a FROM t WHERE b IN (";
  for (int i = 0; i < 100000; ++i) list += i == 0 ? "7" : ", 7";
  list += ")";
  {
    Parsed p(list);
    r->inListRc = p.rc;
    if (p.rc == 0) {
      DynArray *values = arr_New(sizeof(ParseNode *));
      scr_CollectKind(NK_VALUE, p.root, values);
      r->values = values != nullptr ? values->count : 0;
      arr_Free(&values, nullptr);
      long visited = 0;
      SCR_TreeVisit(p.root, CountKind, 0, &visited);
      if (visited < r->values) r->values = -1;
    }
  }
  // 20,000 distinct increasing numbers of one width (a chain in an
  // unbalanced interning tree), built and freed without recursion.
  auto parse = std::make_unique<ScrParse>();
  if (scsql_SymbolsInit(parse.get())) {
    char number[16];
    for (int i = 0; i < 20000; ++i) {
      snprintf(number, sizeof number, "%08d", i);
      if (scsql_SymbolIntern(parse.get(), number) == nullptr) break;
    }
    r->symbols = scsql_SymbolCount(parse.get());
    scsql_SymbolsFree(parse.get());
  }
  r->chainRc = 0;
  return nullptr;
}

TEST(SqlParseTree, DeepListsOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  DeepResult result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, DeepWork, &result), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(result.inListRc, 0);
  EXPECT_EQ(result.values, 100000);
  EXPECT_EQ(result.chainRc, 0);
  EXPECT_EQ(result.symbols, 20000);
}

// --- Out of memory ----------------------------------------------------------------

// Every allocation of a parse failing in turn: the parse answers 2 (with no
// tree) or succeeds when the failure hit only an error text; nothing leaks.
TEST(SqlParseTree, AllocationFailureSweep) {
  const char *sql = "SELECT a, COUNT(*) FROM t x LEFT JOIN u ON x.a = u.a WHERE b IN (1, 2) ORDER BY 1";
  { Parsed warm(sql); ASSERT_EQ(warm.rc, 0); }  // the scanner's buffers exist now
  for (long n = 1;; ++n) {
    heap_FailAt(n);
    Parsed p(sql);
    const bool reached = heap_FailPending() == 0;
    heap_FailAt(0);
    if (!reached) {
      EXPECT_EQ(p.rc, 0);
      EXPECT_GT(n, 50);  // the sweep went through the parse's allocations
      break;
    }
    EXPECT_TRUE(p.rc == 0 || p.rc == 2) << "allocation " << n << ": " << p.rc;
    if (p.rc == 2) {
      EXPECT_EQ(p.root, nullptr);
    }
    ASSERT_LT(n, 10000);
  }
}

}  // namespace
