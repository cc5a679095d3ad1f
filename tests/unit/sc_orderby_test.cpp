// ORDER BY analysis of scrollable cursors: the ORDER BY list with positions
// resolved, the ordering count of dynamic and mixed cursors, the items that
// name key columns and the ordering marks of the key columns.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scrs/cursor/sc_orderby.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/unit/keyset_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"

namespace {

// The ORDER BY items as "text" or "text@key" (1-based key column named),
// with ":type" once a type is known.
std::string Items(const CursorState &state) {
  std::string s;
  for (uint32_t i = 0; state.orderBy != nullptr && i < state.orderBy->count; ++i) {
    const auto *item = static_cast<const OrderByDesc *>(arr_At(state.orderBy, i));
    if (!s.empty()) s += ' ';
    s += item->text;
    if (item->matched != 0) s += "@" + std::to_string(item->keyColumn);
    if (item->sqlType != 0) s += ":" + std::to_string(item->sqlType);
  }
  return s;
}

struct OrderCase {
  const char *name;
  std::vector<const char *> keys;
  std::vector<const char *> tableColumns;  // empty: no table-column list
  const char *sql;
  int colsRc;         // scs_p_OrderByColsGet (statements with ORDER BY)
  int buildRc;        // scs_p_BuildOrderingColumns (when colsRc is 0)
  int count;          // ordering count afterwards (buildRc 0)
  const char *marks;  // after scs_p_MarkKeyOrderBy (buildRc 0)
  const char *items;
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

const OrderCase kCases[] = {
    // Every key named: the count is the index of the item that completed it.
    {"KeysInOrder", {"a", "b"}, {}, "SELECT a, b FROM t ORDER BY a, b", 0, 0, 2, "a=1 b=2", "a@1:4 b@2:4"},
    {"KeysReversed", {"a", "b"}, {}, "SELECT a, b FROM t ORDER BY b DESC, a", 0, 0, 2, "a=2 b=1", "b@2:4 a@1:4"},
    // An item naming no key: two keys plus one unmatched item; its type
    // comes from the table columns.
    {"OneUnmatched", {"a", "b"}, {"c"}, "SELECT c FROM t ORDER BY c", 0, 0, 3, "a=0 b=0", "c:12"},
    // Items after the key is complete are not looked at (no table-column
    // list needed for c).
    {"AfterCompleteKey", {"a", "b"}, {}, "SELECT a FROM t ORDER BY b, a, c", 0, 0, 2, "a=2 b=1", "b@2:4 a@1:4 c"},
    {"NoOrderBy", {"a", "b", "c"}, {}, "SELECT a FROM t", 0, 0, 3, "a=0 b=0 c=0", ""},
    // Keys (c, a, b) ordered by a, b: the first item keeps its mark, and
    // the unnamed key c takes the third position.
    {"KeysNotFirstInOrder", {"c", "a", "b"}, {}, "SELECT a FROM t ORDER BY a, b", 0, 0, 3, "c=0 a=1 b=2",
     "a@2:4 b@3:4"},
    // A key named twice counts once: both items and the unnamed key b.
    {"KeyNamedTwice", {"a", "b"}, {}, "SELECT a FROM t ORDER BY a, a DESC", 0, 0, 3, "a=1 b=0", "a@1:4 a@1:4"},
    {"ByPosition", {"k"}, {}, "SELECT a, k FROM t ORDER BY 2 DESC", 0, 0, 1, "k=1", "k@1:4"},
    {"ByAlias", {"a"}, {}, "SELECT x.a FROM t x ORDER BY x.a", 0, 0, 1, "a=1", "x.a@1:4"},
    {"OtherTable", {"a"}, {"a"}, "SELECT a FROM t, u WHERE t.a = u.a ORDER BY u.a", 0, ERR_GENERAL, 0, "", ""},
    {"PositionBeyondSelectList", {"a"}, {}, "SELECT a, b FROM t ORDER BY 3", ERR_SYNTAX, 0, 0, "", ""},
    {"PositionOfExpression", {"a"}, {}, "SELECT a + 1, b FROM t ORDER BY 1", ERR_ORDER_BY_EXPRESSION, 0, 0, "", ""},
    {"GroupBy", {"a"}, {}, "SELECT a FROM t GROUP BY a ORDER BY a", 0, ERR_GROUP_BY_RESULT, 0, "", ""},
    {"Union", {"a"}, {}, "SELECT a FROM t UNION SELECT a FROM u ORDER BY 1", 0, ERR_UNION_RESULT, 0, "", ""},
    // A column of no known type: 15 when the table columns lack it, and
    // when there is no list of them.
    {"UnknownColumn", {"a"}, {"b"}, "SELECT a FROM t ORDER BY x", 0, ERR_GENERAL, 0, "", ""},
    {"NoTableColumnList", {"a"}, {}, "SELECT a FROM t ORDER BY x", 0, ERR_GENERAL, 0, "", ""},
};

class OrderByCases : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderByCases, CountMarksAndItems) {
  const OrderCase &c = GetParam();
  KeysetFixture f;
  for (const char *key : c.keys) f.Keys({key});
  for (const char *column : c.tableColumns) f.TableColumns({column});
  ASSERT_EQ(f.Analyse(c.sql), ERR_NONE);
  if ((f.state.analysisFlagsCopy & AF_ORDER_BY) != 0) {
    ASSERT_EQ(scs_p_OrderByColsGet(&f.state), c.colsRc);
    if (c.colsRc != 0) return;
  }
  f.state.orderingCount = 999;
  ASSERT_EQ(scs_p_BuildOrderingColumns(&f.state), c.buildRc);
  if (c.buildRc != 0) return;
  EXPECT_EQ(f.state.orderingCount, c.count);
  scs_p_MarkKeyOrderBy(&f.state);
  EXPECT_EQ(f.Marks(), c.marks);
  EXPECT_EQ(Items(f.state), c.items);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderByCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OrderCase> &info) { return info.param.name; });

// Positions become the columns they name, with their SQL name as text.
TEST(OrderByPositions, ItemTakesTheSelectColumn) {
  KeysetFixture f;
  f.Keys({"k"});
  ASSERT_EQ(f.Analyse("SELECT a, t.b FROM t ORDER BY 2, 1 DESC"), ERR_NONE);
  ASSERT_EQ(scs_p_OrderByColsGet(&f.state), ERR_NONE);
  ASSERT_EQ(f.state.orderBy->count, 2u);
  const auto *second = static_cast<const OrderByDesc *>(arr_At(f.state.orderBy, 0));
  const auto *first = static_cast<const OrderByDesc *>(arr_At(f.state.orderBy, 1));
  EXPECT_STREQ(second->text, "b");
  EXPECT_STREQ(second->column, "b");
  EXPECT_STREQ(second->table, "t");
  EXPECT_STREQ(first->text, "a");
  EXPECT_EQ(first->descending, 1);
  EXPECT_NE(f.state.analysisFlagsCopy & AF_ORDER_BY_POSITION, 0);
}

// Marks of a keyset-driven cursor (no ordering count): stale marks of an
// earlier analysis go, every item is looked at, the first one naming a key
// keeps its mark.
TEST(OrderByMarks, RecomputedOverEveryItem) {
  KeysetFixture f;
  f.Keys({"c", "a", "b"});
  static_cast<TblColDesc *>(arr_At(f.keyset.keyColumns, 0))->orderMark = 5;
  ASSERT_EQ(f.Analyse("SELECT a FROM t ORDER BY a, x, b, a"), ERR_NONE);
  ASSERT_EQ(scs_p_OrderByColsGet(&f.state), ERR_NONE);
  scs_p_MarkKeyOrderBy(&f.state);
  EXPECT_EQ(f.Marks(), "c=0 a=1 b=3");
}

TEST(OrderByMarks, NothingWithoutKeyColumnList) {
  KeysetFixture f;
  ASSERT_EQ(f.Analyse("SELECT a FROM t ORDER BY a"), ERR_NONE);
  ASSERT_EQ(scs_p_OrderByColsGet(&f.state), ERR_NONE);
  arr_Free(&f.keyset.keyColumns, nullptr);
  scs_p_MarkKeyOrderBy(&f.state);  // must not touch the missing list
  EXPECT_EQ(f.keyset.keyColumns, nullptr);
}

// Names are folded as the data source stores them (upper case, quoted);
// Oracle's ROWID stays unquoted; an item naming a table by its alias takes
// the table's name, one naming it otherwise is folded.
TEST(OrderByNames, FoldedAndMatchedToTables) {
  struct NameCase {
    const char *dbms;
    const char *sql;
    const char *column, *table, *alias;
  };
  const NameCase cases[] = {
      {"HSQL Database Engine", "SELECT b FROM t ORDER BY b", "\"B\"", "", ""},
      {"HSQL Database Engine", "SELECT rowid FROM t ORDER BY rowid", "\"ROWID\"", "", ""},
      {"Oracle", "SELECT rowid FROM t ORDER BY rowid", "ROWID", "", ""},
      {"Oracle", "SELECT x.c FROM t x ORDER BY x.c", "\"C\"", "t", "x"},
      {"Oracle", "SELECT t.c FROM t ORDER BY t.c", "\"C\"", "\"T\"", ""},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(std::string(c.dbms) + ": " + c.sql);
    KeysetFixture f;
    f.state.quoteChar = '"';
    f.state.identifierCase = 1;
    f.state.quotedIdentifierCase = 3;
    std::string dbms = c.dbms;
    f.state.dbmsName = dbms.data();
    ASSERT_EQ(f.Analyse(c.sql), ERR_NONE);
    ASSERT_EQ(scs_p_OrderByColsGet(&f.state), ERR_NONE);
    f.state.dbmsName = nullptr;
    const auto *item = static_cast<const OrderByDesc *>(arr_At(f.state.orderBy, 0));
    EXPECT_STREQ(item->column, c.column);
    EXPECT_STREQ(item->table, c.table);
    EXPECT_STREQ(item->alias, c.alias);
  }
}

}  // namespace
