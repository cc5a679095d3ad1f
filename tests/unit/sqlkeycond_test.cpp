// The analyser's reading of a WHERE clause that names the key columns alone
// (SCR_WhereOnlyNames): a key lookup leaves such a condition out, so every
// condition whose answer for a row could change while its key stays must be
// refused; and the marking that drops the condition (SCR_MarkWhereReplaced)
// leaves the rest of the statement as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_analysis.h"
#include "util/errnums.h"

namespace {

struct Analysis {
  SqlAnalysis a{};
  Analysis() { SCR_Init(&a); }
  ~Analysis() { SCR_Free(&a); }
  int Run(const std::string &sql) { return SCR_AnalyseSQL(&a, sql.c_str(), 0, 0); }
};

struct KeyCondCase {
  const char *name;
  const char *where;  // after "SELECT id, v FROM t"
  bool keysOnly;      // what SCR_WhereOnlyNames must answer for the key id
};

const KeyCondCase kKeyConds[] = {
    {"InList", "WHERE id IN (1, 2, 3)", true},
    {"InListNegatedOrBetween", "WHERE NOT id IN (1, 2) OR id BETWEEN 5 AND 9", true},
    {"ComparisonAndNullTest", "WHERE (id > 4 AND id <= 40) OR id IS NULL", true},
    {"UpperCaseReference", "WHERE ID = 7", true},
    {"QuotedReference", "WHERE \"id\" = 7", true},
    {"StringLiteral", "WHERE id <> 'x'", true},
    {"Arithmetic", "WHERE id + 1 = 8", true},
    {"NoWhere", "", false},
    {"OtherColumn", "WHERE id IN (1, 2) AND v < 13", false},
    {"OtherColumnOnly", "WHERE v = 1", false},
    {"QuotedOtherCase", "WHERE \"ID\" = 7", false},
    {"QualifiedReference", "WHERE t.id = 7", false},
    {"Parameter", "WHERE id = ?", false},
    {"ParameterInList", "WHERE id IN (1, ?)", false},
    {"FunctionCall", "WHERE id = ABS(-3)", false},
    {"Subquery", "WHERE id IN (SELECT k FROM u)", false},
    {"Exists", "WHERE EXISTS (SELECT 1 FROM u)", false},
    {"Like", "WHERE id LIKE '1%'", false},
    {"User", "WHERE id = USER", false},
    {"DateLiteral", "WHERE id = {d '2020-01-01'}", false},
    {"Case", "WHERE CASE WHEN id = 1 THEN 1 ELSE 0 END = 1", false},
};

class KeyCondTable : public testing::TestWithParam<KeyCondCase> {};

TEST_P(KeyCondTable, OnlyTheKeyIsNamed) {
  const KeyCondCase &c = GetParam();
  Analysis an;
  const std::string sql = std::string("SELECT id, v FROM t ") + c.where;
  ASSERT_EQ(an.Run(sql), 0) << sql;
  // The key as the catalog gives it for SQL: quoted.
  const char *const names[] = {"\"id\""};
  int32_t only = -1;
  ASSERT_EQ(SCR_WhereOnlyNames(&an.a, names, 1, &only), 0);
  EXPECT_EQ(only, c.keysOnly ? 1 : 0) << sql;
  // Without names only a condition that names no column at all would pass.
  ASSERT_EQ(SCR_WhereOnlyNames(&an.a, nullptr, 0, &only), 0);
  EXPECT_EQ(only, 0) << sql;
}

INSTANTIATE_TEST_SUITE_P(Conditions, KeyCondTable, testing::ValuesIn(kKeyConds),
                         [](const testing::TestParamInfo<KeyCondCase> &info) { return std::string(info.param.name); });

// A name written in both cases counts only for a quoted reference.
TEST(KeyCond, MixedCaseNameNeedsQuotedReference) {
  Analysis an;
  ASSERT_EQ(an.Run("SELECT Id FROM t WHERE id = 1"), 0);
  const char *const names[] = {"\"Id\""};
  int32_t only = -1;
  ASSERT_EQ(SCR_WhereOnlyNames(&an.a, names, 1, &only), 0);
  EXPECT_EQ(only, 0);
  Analysis quoted;
  ASSERT_EQ(quoted.Run("SELECT Id FROM t WHERE \"Id\" = 1"), 0);
  ASSERT_EQ(SCR_WhereOnlyNames(&quoted.a, names, 1, &only), 0);
  EXPECT_EQ(only, 1);
}

// Dropping the condition keeps the select list and the ORDER BY; the marker
// takes the WHERE clause's place and AF_WHERE is cleared.
TEST(KeyCond, MarkWhereReplacedDropsTheConditionOnly) {
  Analysis an;
  ASSERT_EQ(an.Run("SELECT id, v FROM t WHERE id IN (1, 2) ORDER BY v"), 0);
  ASSERT_EQ(SCR_MarkWhereReplaced(&an.a), 0);
  EXPECT_EQ(an.a.flags & AF_WHERE, 0);
  const std::string text = an.a.root->text;
  const size_t marker = text.find(SCR_SPLICE_MARKER);
  ASSERT_NE(marker, std::string::npos) << text;
  EXPECT_EQ(text.find("IN"), std::string::npos) << text;
  EXPECT_LT(text.find("FROM t"), marker) << text;
  EXPECT_GT(text.find("ORDER BY v"), marker) << text;
  Analysis none;
  ASSERT_EQ(none.Run("UPDATE t SET v = 1"), 0);
  EXPECT_EQ(SCR_MarkWhereReplaced(&none.a), ERR_GENERAL);
}

}  // namespace
