// SQL analysis and regeneration: statement kinds, clause flags, table,
// select-item and ORDER BY records, the marks and rewrites against exact
// regenerated texts, and the limits of regeneration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/sql_regen.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// An analysis freed at scope end.
struct Analysis {
  SqlAnalysis a{};
  Analysis() { SCR_Init(&a); }
  ~Analysis() { SCR_Free(&a); }
  int Run(const std::string &sql, int keepQualifier = 0, int parseOnly = 0) {
    return SCR_AnalyseSQL(&a, sql.c_str(), parseOnly, keepQualifier);
  }
  std::string Text() const { return a.root != nullptr ? a.root->text : "(no tree)"; }
};

// Whether the last armed allocation failure fired.
bool g_fired = false;

// Records rendered as short strings. A non-zero result is written "!rc".
std::string Tables(SqlAnalysis *a, int keepQualifier, long failAt = 0) {
  DynArray *list = arr_New(sizeof(TblDesc));
  heap_FailAt(failAt);
  const int rc = SCR_TablesGet(a, list, keepQualifier);
  g_fired = failAt != 0 && heap_FailPending() == 0;
  heap_FailAt(0);
  std::string out;
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto *t = static_cast<const TblDesc *>(arr_At(list, i));
    if (!out.empty()) out += ";";
    out += std::string(t->qualifier) + "|" + t->owner + "|" + t->name + "|" + t->alias;
  }
  arr_Free(&list, scr_FreeTableRec);
  return rc == 0 ? out : out + "!" + std::to_string(rc);
}

std::string Items(SqlAnalysis *a, long failAt = 0) {
  DynArray *list = arr_New(sizeof(TblColDesc));
  heap_FailAt(failAt);
  const int rc = SCR_SelectItemsGet(a, list);
  g_fired = failAt != 0 && heap_FailPending() == 0;
  heap_FailAt(0);
  std::string out;
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto *c = static_cast<const TblColDesc *>(arr_At(list, i));
    if (!out.empty()) out += ";";
    out += std::to_string(c->itemKind);
    if (c->itemKind == TCD_ITEM_ALL_OF_TABLE) out += std::string(":") + c->table;
    if (c->itemKind == TCD_ITEM_EXPRESSION) out += std::string(":") + c->column;
    if (c->itemKind == TCD_ITEM_COLUMN) out += std::string(":") + c->owner + "." + c->table + "." + c->column;
    EXPECT_STREQ(c->alias, "");
    EXPECT_STREQ(c->catalog, "");
  }
  arr_Free(&list, nullptr);
  return rc == 0 ? out : out + "!" + std::to_string(rc);
}

std::string OrderItems(SqlAnalysis *a, long failAt = 0) {
  DynArray *list = arr_New(sizeof(OrderByDesc));
  heap_FailAt(failAt);
  const int rc = SCR_OrderByGet(a, list);
  g_fired = failAt != 0 && heap_FailPending() == 0;
  heap_FailAt(0);
  std::string out;
  for (uint32_t i = 0; i < list->count; ++i) {
    const auto *o = static_cast<const OrderByDesc *>(arr_At(list, i));
    if (!out.empty()) out += ";";
    out += std::string(o->text) + "@" + std::to_string(o->position) + (o->descending ? " DESC" : "");
    if (o->position == 0) out += std::string("=") + o->owner + "." + o->table + "." + o->column;
  }
  arr_Free(&list, nullptr);
  return rc == 0 ? out : out + "!" + std::to_string(rc);
}

std::string Visible(std::string text) {
  for (size_t p = text.find('\x01'); p != std::string::npos; p = text.find('\x01')) text.replace(p, 1, "#");
  return text;
}

struct AnalysisCase {
  const char *name;
  const char *sql;
  int keepQualifier;
  int kind;
  unsigned flags;      // after the flag steps and SCR_OrderByGet
  const char *tables;  // SCR_TablesGet
  const char *items;   // SCR_SelectItemsGet
  const char *order;   // SCR_OrderByGet
};

// Named in test output by its name, not its bytes.
void PrintTo(const AnalysisCase &c, std::ostream *os) { *os << c.name; }

const AnalysisCase kAnalyses[] = {
    {"Join", "SELECT a FROM t1, t2 x", 0, 74, 0x20, "||t1|;||t2|x", "4:..a", "!15"},
    {"OrderByPosition", "SELECT a, 2 FROM t ORDER BY a, 2", 0, 74, 0x44, "||t|", "4:..a;3:2", "a@0=..a;@2"},
    {"OrderByDescAndQualified", "SELECT a FROM t ORDER BY o.t.c DESC, b ASC", 0, 74, 0x4, "||t|", "4:..a",
     "o.t.c@0 DESC=o.t.c;b@0=..b"},
    {"PositionLow8Bits", "SELECT a FROM t ORDER BY 300", 0, 74, 0x44, "||t|", "4:..a", "@44"},
    {"Star", "SELECT * FROM t", 0, 74, 0, "||t|", "1", "!15"},
    {"TableStar", "SELECT t.*, o.u.* FROM t, o.u", 0, 74, 0x20, "||t|;|o|u|", "2:t;2:o.u", "!15"},
    {"Expression", "SELECT a + 1 FROM t", 0, 74, 0, "||t|", "3:a + 1", "!15"},
    {"ThreePartColumn", "SELECT o.t.c FROM o.t", 0, 74, 0, "|o|t|", "4:o.t.c", "!15"},
    {"AliasedColumn", "SELECT a AS x, t.b y FROM t", 0, 74, 0, "||t|", "4:..a;4:.t.b", "!15"},
    // An ORDER BY name that is a select item's alias stands for that item,
    // like its position; a quoted alias matches only its exact spelling,
    // and with * in the list the items give no positions.
    {"OrderByAliases", "SELECT a AS x, b y FROM t ORDER BY Y DESC, x", 0, 74, 0x44, "||t|", "4:..a;4:..b",
     "@2 DESC;@1"},
    {"OrderByQuotedAlias", "SELECT a AS \"X\" FROM t ORDER BY x", 0, 74, 0x4, "||t|", "4:..a", "x@0=..x"},
    {"OrderByAliasBesideStar", "SELECT t.*, a AS x FROM t ORDER BY x", 0, 74, 0x4, "||t|", "2:t;4:..a", "x@0=..x"},
    {"ParenthesisedColumn", "SELECT (a) FROM t", 0, 74, 0, "||t|", "3:( a )", "!15"},
    {"NestedButNotPlain", "SELECT -a, a * 2, COUNT(*), {fn UCASE(a)}, USER FROM t", 0, 74, 0x80, "||t|",
     "3:-a;3:a * 2;3:COUNT (*);3:{fn UCASE( a ) };3:USER", "!15"},
    {"CaseIsAnExpression", "SELECT CASE WHEN a > 1 THEN b END FROM t", 0, 74, 0, "||t|",
     "3:CASE WHEN a > 1 THEN b END", "!15"},
    {"CastIsAnExpression", "SELECT CAST(a AS INTEGER), b FROM t WHERE CAST(b AS CHAR(2)) = 'x'", 0, 74, 0, "||t|",
     "3:CAST(a AS INTEGER);4:..b", "!15"},
    {"NoFrom", "SELECT 1", 0, 74, 0, "", "3:1", "!15"},
    {"DerivedTableHidesOrderBy", "SELECT * FROM (SELECT a FROM t) x ORDER BY a", 0, 74, 0, "||t|", "1", "!15"},
    {"OuterJoinEscape", "SELECT a FROM {oj t LEFT OUTER JOIN u ON t.a = u.b}", 0, 74, 0x120, "||t|;||u|", "4:..a",
     "!15"},
    {"OldOuterJoin", "SELECT a FROM t, u WHERE t.a *= u.b", 0, 74, 0x120, "||t|;||u|", "4:..a", "!15"},
    // A subquery's or derived table's own clauses are not the statement's.
    {"SubqueryGroupByIgnored", "SELECT k, COUNT(*) FROM t WHERE b IN (SELECT c FROM u) GROUP BY k", 0, 74, 0x88,
     "||t|", "4:..k;3:COUNT (*)", "!15"},
    {"DerivedUnionIgnored", "SELECT k FROM (SELECT k FROM t) x UNION SELECT b FROM u", 0, 74, 0x10, "||t|", "4:..k",
     "!15"},
    {"NoFromSubqueryTables", "SELECT 1 WHERE a IN (SELECT c FROM u)", 0, 74, 0, "", "3:1", "!15"},
    {"JoinConditionSubqueryCounts", "SELECT a FROM t INNER JOIN u ON t.a IN (SELECT c FROM v)", 0, 74, 0x20,
     "||t|;||u|;||v|", "4:..a", "!15"},
    // A literal is never a table wildcard.
    {"LiteralWithDotStar", "SELECT 'x.*y', a || '.*' FROM t", 0, 74, 0, "||t|", "3:'x.*y';3:a || '.*'", "!15"},
    // Only the select list's own items.
    {"ScalarSubqueryItem", "SELECT a, (SELECT MAX(b) FROM u) FROM t", 0, 74, 0x80, "||t|",
     "4:..a;3:( SELECT  MAX( b ) FROM u    )", "!15"},
    // The forms of a table name.
    {"OwnerTable", "SELECT a FROM own.tbl", 0, 74, 0, "|own|tbl|", "4:..a", "!15"},
    {"CatalogDropped", "SELECT a FROM cat.own.tbl z", 0, 74, 0, "|own|tbl|z", "4:..a", "!15"},
    {"CatalogKept", "SELECT a FROM cat.own.tbl", 1, 74, 0, "cat|own|tbl|", "4:..a", "!15"},
    {"CatalogNoOwner", "SELECT a FROM cat..tbl", 1, 74, 0, "cat||tbl|", "4:..a", "!15"},
    {"DatabaseColon", "SELECT a FROM db:own.tbl", 1, 74, 0, "db|own|tbl|", "4:..a", "!15"},
    {"DatabaseColonNoOwner", "SELECT a FROM db:tbl", 1, 74, 0, "db||tbl|", "4:..a", "!15"},
    {"AtNodeDropped", "SELECT a FROM own.tbl @ node", 1, 74, 0, "|own|tbl|", "4:..a", "!15"},
    {"NodeAtDatabase", "SELECT a FROM node @ db:own.tbl", 1, 74, 0, "node@db|own|tbl|", "4:..a", "!15"},
    {"NodeAtDatabaseNoQualifier", "SELECT a FROM node @ db:own.tbl", 0, 74, 0, "|own|tbl|", "4:..a", "!15"},
    {"QuotedNamesKeepQuotes", "SELECT \"A b\" FROM \"Own\".\"T x\" AS \"Q\"", 0, 74, 0, "|\"Own\"|\"T x\"|\"Q\"",
     "4:..\"A b\"", "!15"},
    {"LeadingWhiteSpace", "\t\v\f\r\n SELECT a FROM t", 0, 74, 0, "||t|", "4:..a", "!15"},
};

class AnalysisTable : public testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalysisTable, KindFlagsAndRecords) {
  const AnalysisCase &c = GetParam();
  Analysis an;
  ASSERT_EQ(an.Run(c.sql, c.keepQualifier), 0) << (an.a.message ? an.a.message : "");
  EXPECT_EQ(an.a.kind, c.kind);
  EXPECT_EQ(std::string(an.a.text).find_first_of(" \t\r\n\v\f"), std::string(an.a.text).find(' '));
  EXPECT_EQ(Tables(&an.a, c.keepQualifier), c.tables);
  EXPECT_EQ(Items(&an.a), c.items);
  EXPECT_EQ(OrderItems(&an.a), c.order);
  EXPECT_EQ(an.a.flags, c.flags) << std::hex << an.a.flags;
}

INSTANTIATE_TEST_SUITE_P(Statements, AnalysisTable, testing::ValuesIn(kAnalyses),
                         [](const testing::TestParamInfo<AnalysisCase> &info) { return std::string(info.param.name); });

// The clause of each parameter marker, one letter a marker in text order:
// T select options, S select list, F FROM, W WHERE, G GROUP BY, H HAVING,
// U union, O ORDER BY. A non-zero result is written "!rc".
std::string MarkerClauses(SqlAnalysis *a, long failAt = 0) {
  DynArray *list = arr_New(sizeof(uint8_t));
  heap_FailAt(failAt);
  const int rc = SCR_MarkerClausesGet(a, list);
  g_fired = failAt != 0 && heap_FailPending() == 0;
  heap_FailAt(0);
  std::string out;
  for (uint32_t i = 0; i < list->count; ++i) out += "TSFWGHUO"[*static_cast<const uint8_t *>(arr_At(list, i)) & 7];
  arr_Free(&list, nullptr);
  return rc == 0 ? out : out + "!" + std::to_string(rc);
}

struct MarkerCase {
  const char *name;
  const char *sql;
  const char *clauses;  // MarkerClauses
};

const MarkerCase kMarkers[] = {
    {"NoMarker", "SELECT a FROM t WHERE b = 1", ""},
    {"WhereOnly", "SELECT a FROM t WHERE b = ? AND c IN (?, ?)", "WWW"},
    {"SelectListCastBeforeInList", "SELECT k, CAST(? AS INTEGER) AS p, v FROM t WHERE k IN (?, ?, ?) ORDER BY k",
     "SWWW"},
    {"SelectListOnly", "SELECT ? + ?, a FROM t ORDER BY a", "SS"},
    {"SubqueryInSelectList", "SELECT k, (SELECT COUNT(*) FROM u WHERE u.k < ?) AS p FROM t WHERE k > ?", "SW"},
    {"SubqueryInWhere", "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ?) AND e = ?", "WW"},
    {"CaseInSelectList", "SELECT CASE WHEN a > ? THEN 1 ELSE 0 END FROM t WHERE b = ?", "SW"},
    {"GroupByHaving", "SELECT a, ? FROM t WHERE b > ? GROUP BY a HAVING COUNT(*) > ? ORDER BY a", "SWH"},
    {"HavingWithoutWhere", "SELECT a FROM t GROUP BY a HAVING MAX(b) < ?", "H"},
    {"Union", "SELECT a FROM t WHERE b = ? UNION SELECT a FROM u WHERE c = ?", "WU"},
    {"UnionWithSelectListMarker", "SELECT a, ? FROM t UNION ALL SELECT a, ? FROM u WHERE c = ?", "SUU"},
    {"TopBeforeSelectList", "SELECT TOP (?) a, ? FROM t WHERE b = ?", "TSW"},
    {"DerivedTableInFrom", "SELECT a FROM (SELECT a FROM u WHERE b = ?) AS d WHERE a > ?", "FW"},
    {"NotASelect", "UPDATE t SET a = ? WHERE b = ?", "!15"},
};

class MarkerTable : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerTable, ClauseOfEachMarker) {
  const MarkerCase &c = GetParam();
  Analysis an;
  ASSERT_EQ(an.Run(c.sql), 0) << (an.a.message ? an.a.message : "");
  EXPECT_EQ(MarkerClauses(&an.a), c.clauses);
}

INSTANTIATE_TEST_SUITE_P(Statements, MarkerTable, testing::ValuesIn(kMarkers),
                         [](const testing::TestParamInfo<MarkerCase> &info) { return std::string(info.param.name); });

// The record reads the tree as it stands: asked after the select list was
// replaced by the splice marker, the select list's markers are gone.
TEST(SqlAnalysis, MarkerClausesOfAMarkedTree) {
  Analysis an;
  ASSERT_EQ(an.Run("SELECT k, CAST(? AS INTEGER) FROM t WHERE k = ?"), 0);
  EXPECT_EQ(MarkerClauses(&an.a), "SW");
  ASSERT_EQ(SCR_MarkSelectList(&an.a), 0);
  EXPECT_EQ(MarkerClauses(&an.a), "W");
}

TEST(SqlAnalysis, StatementKindsWithoutFlags) {
  const struct {
    const char *sql;
    int kind;
  } cases[] = {
      {"UPDATE t SET a = 1 WHERE b = 2", STMT_UPDATE},
      {"UPDATE t SET a = 1 WHERE CURRENT OF c1", STMT_UPDATE_CURRENT},
      {"DELETE FROM t WHERE a = 1", STMT_DELETE},
      {"DELETE FROM t WHERE CURRENT OF c1", STMT_DELETE_CURRENT},
      {"INSERT INTO t VALUES (1, 2)", STMT_INSERT},
      {"{call p(1)}", STMT_CALL},
      {"CREATE TABLE x (a INT)", STMT_OTHER},
  };
  for (const auto &c : cases) {
    Analysis an;
    EXPECT_EQ(an.Run(c.sql), 0) << c.sql;
    EXPECT_EQ(an.a.kind, c.kind) << c.sql;
    EXPECT_EQ(an.a.flags, 0) << c.sql;
  }
  // parseOnly leaves the flags alone.
  Analysis an;
  EXPECT_EQ(an.Run("SELECT a FROM t, u ORDER BY a", 0, 1), 0);
  EXPECT_EQ(an.a.kind, STMT_SELECT);
  EXPECT_EQ(an.a.flags, 0);
}

TEST(SqlAnalysis, RejectedStatement) {
  Analysis an;
  EXPECT_EQ(an.Run("  SELECT a FROM t WHERE"), 0);  // an empty condition is accepted
  EXPECT_EQ(an.Run("SELECT a % b FROM t"), ERR_SYNTAX);
  EXPECT_EQ(an.a.kind, 0);
  EXPECT_EQ(an.a.root, nullptr);
  EXPECT_STREQ(an.a.message, "syntax error");
  ASSERT_NE(an.a.outText, nullptr);
  EXPECT_EQ(an.a.outText[strlen(an.a.outText) - 1], '^');
  EXPECT_STREQ(an.a.text, "SELECT a % b FROM t");
  SCR_Free(&an.a);
  EXPECT_EQ(an.a.kind, -1);
  EXPECT_EQ(an.a.text, nullptr);
}

// Names longer than their 508-byte fields are refused rather than cut (a
// cut name would name another column); an expression's text is cut at a
// whole UTF-8 character.
TEST(SqlAnalysis, NameBounds) {
  const std::string fits(508, 'c'), over(509, 'c');
  {
    Analysis an;
    ASSERT_EQ(an.Run("SELECT " + fits + " FROM t ORDER BY " + fits), 0);
    EXPECT_EQ(Items(&an.a), "4:.." + fits);
    EXPECT_EQ(OrderItems(&an.a), fits + "@0=.." + fits);
  }
  {
    Analysis an;
    ASSERT_EQ(an.Run("SELECT " + over + " FROM t ORDER BY " + over), 0);
    EXPECT_EQ(Items(&an.a), "!15");
    EXPECT_EQ(OrderItems(&an.a), "!15");
  }
  {
    Analysis an;
    ASSERT_EQ(an.Run("SELECT " + over + ".* FROM t"), 0);
    EXPECT_EQ(Items(&an.a), "!15");
  }
  {
    std::string literal = "'";
    for (int i = 0; i < 300; ++i) literal += "\xC3\xA9";  // 600 bytes of two-byte characters
    literal += "'";
    Analysis an;
    ASSERT_EQ(an.Run("SELECT " + literal + " FROM t"), 0);
    DynArray *list = arr_New(sizeof(TblColDesc));
    ASSERT_EQ(SCR_SelectItemsGet(&an.a, list), 0);
    const auto *c = static_cast<const TblColDesc *>(arr_At(list, 0));
    EXPECT_EQ(c->itemKind, TCD_ITEM_EXPRESSION);
    EXPECT_EQ(strlen(c->column), 507u);  // "'" and 253 characters; the 254th would end at 509
    EXPECT_EQ(std::string(c->column), literal.substr(0, 507));
    arr_Free(&list, nullptr);
  }
}

// --- Marks and rewrites --------------------------------------------------------------

enum class Op { None, MarkSelect, MarkWhere, MarkWhereAsFilter, MarkOrderBy, Reverse, Positions };

struct TextCase {
  const char *name;
  const char *sql;
  Op op;
  int rc;
  const char *text;  // the root's text afterwards, the marker shown as ###
  int whereFlag;     // 0x2 afterwards (-1: not checked)
};

// Named in test output by its name, not its bytes.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

const TextCase kTexts[] = {
    {"Plain", "SELECT a FROM t", Op::None, 0, "SELECT  a FROM t      ", -1},
    {"PositionedUpdate", "UPDATE t SET a = 1, b = ? WHERE CURRENT OF c1", Op::None, 0,
     "UPDATE t SET a = 1, b = ? WHERE CURRENT OF c1", -1},
    {"PositionedDelete", "DELETE FROM t WHERE CURRENT OF c1", Op::None, 0, "DELETE FROM t WHERE CURRENT OF c1", -1},
    {"OtherIsALeaf", "CREATE TABLE x (a INT)", Op::None, 0, "", -1},
    {"MarkSelectList", "SELECT DISTINCT a, b + 1 FROM t", Op::MarkSelect, 0, "SELECT DISTINCT ### FROM t      ",
     -1},
    {"MarkWhereExisting", "SELECT a FROM t WHERE b = 1", Op::MarkWhere, 0,
     "SELECT  a FROM t WHERE ### AND (b = 1)     ", 1},
    {"MarkWhereAbsent", "SELECT a FROM t", Op::MarkWhere, 0, "SELECT  a FROM t ###     ", 0},
    {"MarkWhereNotDerivedTables",
     "SELECT a FROM (SELECT a FROM t WHERE c = 1) x", Op::MarkWhere, 0,
     "SELECT  a FROM ( SELECT  a FROM t WHERE c = 1     )  x  ###     ", 0},
    {"MarkWhereNotJoinSubquery", "SELECT a FROM t INNER JOIN u ON t.a IN (SELECT c FROM v WHERE d = 1) WHERE b = 2",
     Op::MarkWhere, 0,
     "SELECT  a FROM t INNER JOIN u ON t.a IN ( SELECT  c FROM v WHERE d = 1   ) WHERE ### AND (b = 2)     ", 1},
    // A key lookup by an array: the statement's own condition true exactly
    // when it was, and the lookup a statement the analyser reads again.
    {"MarkWhereAsFilterExisting", "SELECT a FROM t WHERE b IN (1, 2) OR c IS NULL", Op::MarkWhereAsFilter, 0,
     "SELECT  a FROM t WHERE ### AND (CASE WHEN (b IN ( 1, 2 ) OR c IS NULL) THEN 1 END = 1)     ", 1},
    {"MarkWhereAsFilterAbsent", "SELECT a FROM t", Op::MarkWhereAsFilter, 0, "SELECT  a FROM t ###     ", 0},
    {"ArrayLookup", "SELECT a FROM t WHERE ( \"k\" = ANY(?) ) AND (CASE WHEN (b = 1) THEN 1 END = 1)", Op::None, 0,
     "SELECT  a FROM t WHERE ( \"k\" = ANY(?) ) AND ( CASE WHEN ( b = 1 ) THEN 1 END = 1 )     ", -1},
    {"MarkOrderByExisting", "SELECT a FROM t ORDER BY a", Op::MarkOrderBy, 0, "SELECT  a FROM t     ORDER BY a ### ",
     -1},
    {"MarkOrderByAbsent", "SELECT a FROM t", Op::MarkOrderBy, 0, "SELECT  a FROM t     ### ", -1},
    {"Reverse", "SELECT a, b FROM t ORDER BY a, b DESC", Op::Reverse, 0, "SELECT  a, b FROM t     ORDER BY a DESC, b  ",
     -1},
    {"ReverseWithoutOrderBy", "SELECT a FROM t", Op::Reverse, ERR_GENERAL, "SELECT  a FROM t      ", -1},
    {"PositionsToNames", "SELECT a, b FROM t ORDER BY 2 DESC, a, 1", Op::Positions, 0,
     "SELECT  a, b FROM t     ORDER BY \"B\" DESC, a , \"A\"  ", -1},
    // Position 3 has no record: the 2 before it stays replaced, nothing is regenerated.
    {"PositionWithoutRecord", "SELECT a, b FROM t ORDER BY 2, 3", Op::Positions, ERR_GENERAL,
     "SELECT  a, b FROM t     ORDER BY 2 , 3  ", -1},
    // 300 is kept as 44 in its record: no record has position 300.
    {"AliasBecomesItsExpression", "SELECT a AS x, b FROM t ORDER BY x DESC, 2", Op::Positions, 0,
     "SELECT  a AS x, b FROM t     ORDER BY a DESC, \"B\"  ", -1},
    {"PositionAbove255", "SELECT a FROM t ORDER BY 300", Op::Positions, ERR_GENERAL,
     "SELECT  a FROM t     ORDER BY 300  ", -1},
};

class TextTable : public testing::TestWithParam<TextCase> {};

TEST_P(TextTable, ExactRegeneratedText) {
  const TextCase &c = GetParam();
  Analysis an;
  ASSERT_EQ(an.Run(c.sql), 0);
  int rc = 0;
  switch (c.op) {
    case Op::None: break;
    case Op::MarkSelect: rc = SCR_MarkSelectList(&an.a); break;
    case Op::MarkWhere: rc = SCR_MarkWhere(&an.a); break;
    case Op::MarkWhereAsFilter: rc = SCR_MarkWhereAsFilter(&an.a); break;
    case Op::MarkOrderBy: rc = SCR_MarkOrderBy(&an.a); break;
    case Op::Reverse: rc = SCR_ReverseOrderBy(&an.a); break;
    case Op::Positions: {
      DynArray *list = arr_New(sizeof(OrderByDesc));
      ASSERT_EQ(SCR_OrderByGet(&an.a, list), 0);
      // The cursor core's part: a name for each position.
      for (uint32_t i = 0; i < list->count; ++i) {
        auto *o = static_cast<OrderByDesc *>(arr_At(list, i));
        if (o->position == 1) strcpy(o->text, "\"A\"");
        if (o->position == 2) strcpy(o->text, "\"B\"");
      }
      // A position the cursor core found no column for has no record.
      for (uint32_t i = list->count; i-- > 0;) {
        if (static_cast<OrderByDesc *>(arr_At(list, i))->position == 3) (void)arr_RemoveAt(list, i, nullptr);
      }
      rc = SCR_OrderByPositionsToNames(&an.a, list);
      arr_Free(&list, nullptr);
      break;
    }
  }
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(Visible(an.Text()), c.text);
  if (c.whereFlag >= 0) {
    EXPECT_EQ((an.a.flags & AF_WHERE) != 0, c.whereFlag == 1);
  }
  if (c.op == Op::Positions && c.rc != 0) {
    // The numbers replaced before the failure stay replaced in the leaves.
    ParseNode *cursor = an.a.root;
    ParseNode *number = scr_FindKindIn(NK_INTEGER, &cursor);
    if (strcmp(c.name, "PositionWithoutRecord") == 0) {
      EXPECT_STREQ(number->text, "\"B\"");
    }
  }
  // Regenerating again changes nothing.
  if (c.rc != 0) return;
  const std::string once = an.Text();
  ASSERT_EQ(SCR_TreeRegenerate(an.a.root), 1);
  EXPECT_EQ(an.Text(), once);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextTable, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(SqlRegen, MissingArgumentWritesNull) {
  ParseNode *a = SCR_NodeNew(NK_LITERAL, "1");
  ParseNode *b = SCR_NodeNew(NK_LITERAL, "2");
  ParseNode *root = SCR_NodeNewList(NK_VALUE_LIST, reinterpret_cast<const uint8_t *>("\xFF\x01\x01-\xFF\x01\x03-\xFF\x01\x02"),
                                    2, a, b);
  ASSERT_EQ(SCR_TreeRegenerate(root), 1);
  EXPECT_STREQ(root->text, "1-NULL-2");
  EXPECT_EQ(SCR_TreeRegenerate(nullptr), 0);
  SCR_TreeFree(&root, SCR_NodeFreeTexts);
}

TEST(SqlRegen, Stack) {
  EXPECT_EQ(scr_StackNew(0), nullptr);
  NodeStack *s = scr_StackNew(2);
  ParseNode x{}, y{}, z{};
  EXPECT_EQ(scr_StackEmpty(s), 1);
  EXPECT_EQ(scr_StackPop(s), nullptr);
  EXPECT_EQ(scr_StackPush(&x, s), 1);
  EXPECT_EQ(scr_StackPush(&y, s), 1);
  EXPECT_EQ(scr_StackFull(s), 1);
  EXPECT_EQ(scr_StackPush(&z, s), 0);
  EXPECT_EQ(scr_StackTop(s), &y);
  EXPECT_EQ(scr_StackPop(s), &y);
  EXPECT_EQ(scr_StackPop(s), &x);
  scr_StackFree(s);
  scr_StackFree(nullptr);
}

// --- Limits ------------------------------------------------------------------------

// Distinct eight-digit values in scrambled order (the scanner's interning
// tree is not balanced: sorted values would measure it instead).
std::string InList(int n, const char *prefix = "SELECT a FROM t WHERE b IN (") {
  std::string sql = prefix;
  for (int i = 0; i < n; ++i) sql += (i == 0 ? "" : ", ") + std::to_string(10000000 + (i * 7919L) % 1000003);
  return sql + ")";
}

struct CapacityGuard {
  explicit CapacityGuard(uint32_t c) { scr_RegenSetCapacity(c); }
  ~CapacityGuard() { scr_RegenSetCapacity(0); }
};

TEST(SqlRegenLimits, FullStackIsMemoryExhausted) {
  {
    CapacityGuard small(100);
    Analysis an;
    EXPECT_EQ(an.Run(InList(300)), ERR_SYNTAX);
    EXPECT_EQ(an.a.kind, 0);
    EXPECT_EQ(an.a.root, nullptr);
    EXPECT_STREQ(an.a.message, "memory exhausted");
    EXPECT_EQ(an.Run(InList(30)), 0);  // a list that fits
  }
  // Operations after the analysis answer 16 instead.
  Analysis an;
  ASSERT_EQ(an.Run(InList(300)), 0);
  CapacityGuard small(100);
  EXPECT_EQ(SCR_MarkWhere(&an.a), ERR_NO_MEMORY);
  EXPECT_EQ(SCR_MarkOrderBy(&an.a), ERR_NO_MEMORY);
}

TEST(SqlRegenLimits, HugeInListFailsQuickly) {
  const std::string sql = InList(25000);
  const auto start = std::chrono::steady_clock::now();
  Analysis an;
  EXPECT_EQ(an.Run(sql), ERR_SYNTAX);
  EXPECT_STREQ(an.a.message, "memory exhausted");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds", std::to_string(seconds));
  EXPECT_LT(seconds, 10.0);
}

// Bytes of every text a tree holds (null texts hold none).
uint64_t TreeTextBytes(ParseNode *root) {
  uint64_t bytes = 0;
  std::vector<ParseNode *> stack{root};
  while (!stack.empty()) {
    ParseNode *n = stack.back();
    stack.pop_back();
    if (n->text != nullptr) bytes += strlen(n->text) + 1;
    for (ParseNode *c = n->child; c != nullptr; c = c->sibling) stack.push_back(c);
  }
  return bytes;
}

// The root's text is written once and every other inner node's text is a
// range of it, copied out only when asked for: a left-recursive list of n
// items keeps a few statement lengths of text, not n * n / 2 item lengths.
TEST(SqlRegenLimits, InListTextCost) {
  Analysis an;
  const std::string sql = InList(5000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(an.Run(sql), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t bytes = TreeTextBytes(an.a.root);
  RecordProperty("bytes", std::to_string(bytes));
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("5000-value IN list: %.2f MB of node texts, %.3f s\n", bytes / 1e6, seconds);
  EXPECT_LT(bytes, 4u * sql.size());
  // Every value still reads back in the statement's text.
  EXPECT_NE(an.Text().find("IN ( 10000000, 10007919, "), std::string::npos) << an.Text().substr(0, 200);
}

// Nodes of a tree whose built link is set: a regeneration lists the nodes
// through that link and must leave none behind, whatever failed.
int LinkedNodes(ParseNode *root) {
  int linked = 0;
  std::vector<ParseNode *> stack{root};
  while (!stack.empty()) {
    ParseNode *n = stack.back();
    stack.pop_back();
    if (n->built != nullptr) ++linked;
    for (ParseNode *c = n->child; c != nullptr; c = c->sibling) stack.push_back(c);
  }
  return linked;
}

// A regeneration of a long list that runs out of memory at each of its
// allocations in turn (the walk that lists the nodes, the text, the frames):
// every failure leaves the tree and its text as they were, no node linked,
// and the next regeneration writes the same text.
TEST(SqlRegenLimits, LongListRegenerationFailsCleanly) {
  Analysis an;
  ASSERT_EQ(an.Run(InList(300)), 0);
  const std::string once = an.Text();
  int failures = 0;
  for (long failAt = 1; failAt < 200; ++failAt) {
    heap_FailAt(failAt);
    const int ok = SCR_TreeRegenerate(an.a.root);
    const bool fired = heap_FailPending() == 0;
    heap_FailAt(0);
    ASSERT_EQ(LinkedNodes(an.a.root), 0) << "failing allocation " << failAt;
    ASSERT_EQ(an.Text(), once) << "failing allocation " << failAt;
    if (!fired) {
      ASSERT_EQ(ok, 1);
      break;
    }
    EXPECT_EQ(ok, 0) << "failing allocation " << failAt;
    ++failures;
    // Inner nodes read their texts again from the tree as it stands.
    ParseNode *cursor = an.a.root;
    ParseNode *list = scr_FindKindIn(NK_VALUE_LIST, &cursor);
    ASSERT_NE(list, nullptr);
    const char *text = scr_NodeText(list);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(once.find(text), std::string::npos) << "failing allocation " << failAt;
  }
  EXPECT_GE(failures, 2);
  ASSERT_EQ(SCR_TreeRegenerate(an.a.root), 1);
  EXPECT_EQ(an.Text(), once);
}

// Long lists through the readers, which copy out the texts of the nodes they
// read (items, factors, column references): the texts held stay a few
// statement lengths. Prints the time of the analysis and the readers.
struct ScaleCase {
  const char *name;
  std::string sql;
  size_t selectItems;  // what SCR_SelectItemsGet must answer
  size_t orderItems;   // what SCR_OrderByGet must answer (0: no ORDER BY)
};

std::string Listed(const char *head, int n, std::string (*item)(int), const char *tail) {
  std::string sql = head;
  for (int i = 0; i < n; ++i) sql += (i == 0 ? "" : ", ") + item(i);
  return sql + tail;
}

const ScaleCase kScales[] = {
    {"InList19000", InList(19000), 1, 0},
    {"SelectList8000",
     Listed("SELECT ", 8000,
            [](int i) -> std::string { return (i % 2 ? "t.c" : "c") + std::to_string(i) + (i % 2 ? "" : " + 1"); },
            " FROM t"),
     8000, 0},
    {"OrderBy4000",
     Listed("SELECT a, b FROM t ORDER BY ", 4000,
            [](int i) -> std::string { return "t.c" + std::to_string(i) + (i % 3 ? "" : " DESC"); }, ""),
     2, 4000},
};

class ScaleTable : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleTable, TextsGrowLinearly) {
  const ScaleCase &c = GetParam();
  Analysis an;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(an.Run(c.sql), 0);
  DynArray *items = arr_New(sizeof(TblColDesc));
  EXPECT_EQ(SCR_SelectItemsGet(&an.a, items), 0);
  EXPECT_EQ(items->count, c.selectItems);
  arr_Free(&items, nullptr);
  if (c.orderItems != 0) {
    DynArray *order = arr_New(sizeof(OrderByDesc));
    EXPECT_EQ(SCR_OrderByGet(&an.a, order), 0);
    EXPECT_EQ(order->count, c.orderItems);
    arr_Free(&order, nullptr);
    EXPECT_EQ(SCR_ReverseOrderBy(&an.a), 0);
  }
  EXPECT_EQ(SCR_MarkWhere(&an.a), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t bytes = TreeTextBytes(an.a.root);
  RecordProperty("bytes", std::to_string(bytes));
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("%s: %zu bytes of SQL, %.2f MB of node texts, %.3f s\n", c.name, c.sql.size(), bytes / 1e6, seconds);
  EXPECT_LT(bytes, 8u * c.sql.size());
}

INSTANTIATE_TEST_SUITE_P(Lists, ScaleTable, testing::ValuesIn(kScales),
                         [](const testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

// Fails each allocation of read() in turn: the result is 16 or the full list.
template <typename Read>
void Sweep(Read read, const std::string &full) {
  for (long n = 1; n < 200; ++n) {
    const std::string got = read(n);
    const size_t bang = got.find('!');
    if (bang != std::string::npos) {
      EXPECT_EQ(got.substr(bang), "!16") << n;
    } else {
      EXPECT_EQ(got, full) << n;
    }
    if (!g_fired) break;  // past the last allocation
  }
}

// An allocation failure anywhere in the readers gives 16 or the full lists,
// never a shorter list with 0.
TEST(SqlAnalysisFaults, ReadersNeverAnswerShortLists) {
  Analysis an;
  ASSERT_EQ(an.Run("SELECT t.a, u.b, v.c, t.d + 1 FROM t, o.u x, v ORDER BY 1, t.a DESC, 3"), 0);
  const std::string tables = Tables(&an.a, 0), items = Items(&an.a), order = OrderItems(&an.a);
  ASSERT_EQ(tables, "||t|;|o|u|x;||v|");
  Sweep([&](long n) { return Tables(&an.a, 0, n); }, tables);
  Sweep([&](long n) { return Items(&an.a, n); }, items);
  Sweep([&](long n) { return OrderItems(&an.a, n); }, order);
}

// The same for the marker clauses, over enough markers to grow the list.
TEST(SqlAnalysisFaults, MarkerClausesNeverAnswerAShortList) {
  Analysis an;
  ASSERT_EQ(an.Run("SELECT ?, ?, ? FROM t WHERE a IN (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) GROUP BY a HAVING b > ?"), 0);
  const std::string clauses = MarkerClauses(&an.a);
  ASSERT_EQ(clauses, "SSSWWWWWWWWWWWH");
  Sweep([&](long n) { return MarkerClauses(&an.a, n); }, clauses);
}

}  // namespace
