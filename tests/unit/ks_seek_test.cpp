// Seek queries of mixed and dynamic cursors: the exact statement text with
// its blank layout and the parameter row of its markers, for keys alone, an
// ORDER BY with NULL boundary values under each null collation, a statement
// with its own WHERE clause, and keys that the ORDER BY names out of key
// order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/ks_seek.h"
#include "scrs/cursor/sc_orderby.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/unit/keyset_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

using Rows = std::vector<std::vector<const char *>>;

// Key columns, analysis and ordering count as the statement analysis leaves
// them for a dynamic cursor, plus the boundary rows.
void Prepare(KeysetFixture &f, std::initializer_list<const char *> keys, const char *sql, const Rows &boundary) {
  f.Keys(keys);
  f.TableColumns({"x", "a"});
  ASSERT_EQ(f.Analyse(sql), ERR_NONE);
  if ((f.state.analysisFlagsCopy & AF_ORDER_BY) != 0) {
    ASSERT_EQ(scs_p_OrderByColsGet(&f.state), ERR_NONE);
  }
  ASSERT_EQ(scs_p_BuildOrderingColumns(&f.state), ERR_NONE);
  scs_p_MarkKeyOrderBy(&f.state);
  f.Boundary(boundary);
}

struct Built {
  int rc = -1;
  std::string text;
  std::string params = "(none)";
};

Built Build(KeysetFixture &f, uint16_t orientation, int32_t mode) {
  Built b;
  RowBuffer *params = nullptr;
  b.rc = ks_DynamicSelectBuild(&f.state, &f.state.keyAnalysis, orientation, mode, &params);
  b.text = ShowMarkers(f.state.keyAnalysis.outText);
  if (params != nullptr) {
    b.params = params->rowCount == 1 ? RowCells(params, 0) : "rows " + std::to_string(params->rowCount);
    RB_Destroy(params);
    heap_Free(params);
  }
  return b;
}

struct SeekCase {
  const char *name;
  std::initializer_list<const char *> keys;
  const char *sql;
  Rows boundary;  // first and last key row: keys, then items naming no key
  int16_t nullCollation;
  uint16_t orientation;
  int32_t mode;
  const char *text;
  const char *params;
};

void PrintTo(const SeekCase &c, std::ostream *os) { *os << c.name; }

constexpr uint16_t kNext = FETCH_NEXT;
constexpr uint16_t kPrior = FETCH_PRIOR;
constexpr int16_t kHigh = 0, kLow = 1, kStart = 2, kEnd = 4;

// Boundary rows of ORDER BY x over key k whose last row (NEXT) has x NULL.
const Rows kNullLast = {{"1", "a"}, {"2", nullptr}};
const Rows kNullFirst = {{"1", nullptr}, {"2", "b"}};
// NULLs after the values in the scan order: nothing follows the boundary
// in x, so only the rows with x NULL and a greater key.
#define NULLS_AFTER(order) "SELECT  k, x FROM t  WHERE ( x IS NULL AND k > ?  )    ORDER BY " order
// NULLs before the values: every row with a value follows too.
#define NULLS_BEFORE(order) \
  "SELECT  k, x FROM t  WHERE ( x IS NOT NULL  OR x IS NULL AND k > ?  )    ORDER BY " order

const SeekCase kCases[] = {
    {"KeysNext", {"k1", "k2"}, "SELECT a FROM t", {{"1", "10"}, {"3", "30"}}, kHigh, kNext, 0,
     "SELECT  k1, k2 FROM t  WHERE ( k1 > ?  OR k1 = ? AND k2 > ?  )     ", "3|3|30"},
    {"KeysPrior", {"k1", "k2"}, "SELECT a FROM t", {{"1", "10"}, {"3", "30"}}, kHigh, kPrior, 0,
     "SELECT  k1, k2 FROM t  WHERE ( k1 < ?  OR k1 = ? AND k2 < ?  )     ", "1|1|10"},
    {"KeysRefresh", {"k1", "k2"}, "SELECT a FROM t", {{"1", "10"}, {"3", "30"}}, kHigh, kNext, 3,
     "SELECT  k1, k2 FROM t  WHERE ( k1 > ?  OR k1 = ? AND k2 >= ?  )     ", "1|1|10"},
    {"KeysPriorFromLast", {"k1", "k2"}, "SELECT a FROM t", {{"1", "10"}, {"3", "30"}}, kHigh, kPrior, 1,
     "SELECT  k1, k2 FROM t  WHERE ( k1 < ?  OR k1 = ? AND k2 < ?  )     ", "3|3|30"},
    {"OwnWhere", {"k"}, "SELECT a FROM t WHERE a > 5", {{"1"}, {"3"}}, kHigh, kNext, 0,
     "SELECT  k FROM t WHERE ( k > ?  ) AND (a > 5)     ", "3"},
    // ORDER BY x over key k, boundary value not NULL.
    {"ValueNullsHigh", {"k"}, "SELECT x FROM t ORDER BY x", {{"1", "a"}, {"2", "b"}}, kHigh, kNext, 0,
     "SELECT  k, x FROM t  WHERE (  (x > ? OR x IS NULL)  OR x = ? AND k > ?  )    ORDER BY x  ", "b|b|2"},
    {"ValueNullsHighDesc", {"k"}, "SELECT x FROM t ORDER BY x DESC", {{"1", "a"}, {"2", "b"}}, kHigh, kNext, 0,
     "SELECT  k, x FROM t  WHERE ( x < ?  OR x = ? AND k > ?  )    ORDER BY x DESC ", "b|b|2"},
    {"ValuePrior", {"k"}, "SELECT x FROM t ORDER BY x", {{"1", "a"}, {"2", "b"}}, kHigh, kPrior, 0,
     "SELECT  k, x FROM t  WHERE ( x < ?  OR x = ? AND k < ?  )    ORDER BY x  ", "a|a|1"},
    {"ValueNullsStartPrior", {"k"}, "SELECT x FROM t ORDER BY x", {{"1", "a"}, {"2", "b"}}, kStart, kPrior, 0,
     "SELECT  k, x FROM t  WHERE (  (x < ? OR x IS NULL)  OR x = ? AND k < ?  )    ORDER BY x  ", "a|a|1"},
    // The boundary value NULL under each collation and direction: no
    // marker and no parameter for it.
    {"NullHighAsc", {"k"}, "SELECT x FROM t ORDER BY x", kNullLast, kHigh, kNext, 0, NULLS_AFTER("x  "), "2"},
    {"NullHighDesc", {"k"}, "SELECT x FROM t ORDER BY x DESC", kNullLast, kHigh, kNext, 0, NULLS_BEFORE("x DESC "), "2"},
    {"NullLowAsc", {"k"}, "SELECT x FROM t ORDER BY x", kNullLast, kLow, kNext, 0, NULLS_BEFORE("x  "), "2"},
    {"NullLowDesc", {"k"}, "SELECT x FROM t ORDER BY x DESC", kNullLast, kLow, kNext, 0, NULLS_AFTER("x DESC "), "2"},
    {"NullStartAsc", {"k"}, "SELECT x FROM t ORDER BY x", kNullLast, kStart, kNext, 0, NULLS_BEFORE("x  "), "2"},
    {"NullStartDesc", {"k"}, "SELECT x FROM t ORDER BY x DESC", kNullLast, kStart, kNext, 0, NULLS_BEFORE("x DESC "), "2"},
    {"NullEndAsc", {"k"}, "SELECT x FROM t ORDER BY x", kNullLast, kEnd, kNext, 0, NULLS_AFTER("x  "), "2"},
    {"NullEndDesc", {"k"}, "SELECT x FROM t ORDER BY x DESC", kNullLast, kEnd, kNext, 0, NULLS_AFTER("x DESC "), "2"},
    {"NullHighPrior", {"k"}, "SELECT x FROM t ORDER BY x", kNullFirst, kHigh, kPrior, 0,
     "SELECT  k, x FROM t  WHERE ( x IS NOT NULL  OR x IS NULL AND k < ?  )    ORDER BY x  ", "1"},
    // A key, then a column: positions k1, x, k2; three parameters for the
    // third predicate.
    {"KeyThenColumn", {"k1", "k2"}, "SELECT x FROM t ORDER BY k1, x", {{"1", "10", "a"}, {"3", "30", "c"}}, kHigh,
     kNext, 0,
     "SELECT  k1, k2, x FROM t  WHERE ( k1 > ?  OR k1 = ? AND  (x > ? OR x IS NULL)  OR k1 = ? AND x = ? AND k2 > ?  )"
     "    ORDER BY k1 , x  ",
     "3|3|c|3|c|30"},
    // Keys (c, a, b) ordered by a, b: a and b read their own key columns, c
    // comes last.
    {"KeysOutOfOrder", {"c", "a", "b"}, "SELECT a FROM t ORDER BY a, b", {{"c1", "a1", "b1"}, {"c9", "a9", "b9"}},
     kHigh, kNext, 0,
     "SELECT  c, a, b FROM t  WHERE ( a > ?  OR a = ? AND b > ?  OR a = ? AND b = ? AND c > ?  )    ORDER BY a , b  ",
     "a9|a9|b9|a9|b9|c9"},
};

class SeekCases : public testing::TestWithParam<SeekCase> {};

TEST_P(SeekCases, TextAndParameters) {
  const SeekCase &c = GetParam();
  KeysetFixture f;
  f.state.nullCollation = c.nullCollation;
  Prepare(f, c.keys, c.sql, c.boundary);
  const Built b = Build(f, c.orientation, c.mode);
  ASSERT_EQ(b.rc, ERR_NONE);
  EXPECT_EQ(b.text, c.text);
  EXPECT_EQ(b.params, c.params);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SeekCase> &info) { return info.param.name; });

// The boundary column of each ordering position: an item naming a key
// reads that key's column, the others the columns after the keys, and the
// keys the ORDER BY does not name come last.
TEST(SeekColumnMap, PositionsToBoundaryColumns) {
  struct MapCase {
    std::initializer_list<const char *> keys;
    const char *sql;
    std::vector<uint16_t> map;
  };
  const MapCase cases[] = {
      {{"k1", "k2"}, "SELECT a FROM t", {0, 1}},
      {{"c", "a", "b"}, "SELECT a FROM t ORDER BY a, b", {1, 2, 0}},
      {{"k1", "k2"}, "SELECT x FROM t ORDER BY k1, x", {0, 2, 1}},
      {{"k1", "k2"}, "SELECT x FROM t ORDER BY a, x DESC, k2", {2, 3, 1, 0}},
      {{"a", "b"}, "SELECT a FROM t ORDER BY a, a", {0, 0, 1}},
  };
  for (const MapCase &c : cases) {
    SCOPED_TRACE(c.sql);
    KeysetFixture f;
    Prepare(f, c.keys, c.sql, {{"1"}, {"2"}});
    uint16_t *map = nullptr;
    ASSERT_EQ(ks_OrderColumnMap(f.keyset.keyColumns, f.state.orderBy, f.state.orderingCount, &map), ERR_NONE);
    EXPECT_EQ(std::vector<uint16_t>(map, map + f.state.orderingCount), c.map);
    heap_Free(map);
  }
}

// A position up to the ordering count that no column serves is an error,
// never an unset entry.
TEST(SeekColumnMap, UnmappedPositionFails) {
  KeysetFixture f;
  Prepare(f, {"a", "b"}, "SELECT a FROM t ORDER BY b", {{"1", "1"}, {"2", "2"}});
  uint16_t *map = nullptr;
  // An item marked as naming a key without saying which.
  static_cast<OrderByDesc *>(arr_At(f.state.orderBy, 0))->keyColumn = 0;
  EXPECT_EQ(ks_OrderColumnMap(f.keyset.keyColumns, f.state.orderBy, f.state.orderingCount, &map), ERR_GENERAL);
  EXPECT_EQ(map, nullptr);
  // More positions than items and unnamed keys.
  EXPECT_EQ(ks_OrderColumnMap(f.keyset.keyColumns, nullptr, 3, &map), ERR_GENERAL);
  EXPECT_EQ(map, nullptr);
  RowBuffer *params = nullptr;
  EXPECT_EQ(ks_DynamicSelectBuild(&f.state, &f.state.keyAnalysis, FETCH_NEXT, 0, &params), ERR_GENERAL);
  EXPECT_EQ(params, nullptr);
}

// FIRST and LAST select the keys and ordering columns with no predicate.
TEST(SeekQuery, FirstAndLastHaveNoPredicate) {
  for (const uint16_t orientation : {FETCH_FIRST, FETCH_LAST}) {
    KeysetFixture f;
    Prepare(f, {"k1", "k2"}, "SELECT x FROM t WHERE x > 1 ORDER BY x", {{"1", "2", "a"}, {"3", "4", "b"}});
    const Built b = Build(f, orientation, 0);
    EXPECT_EQ(b.rc, ERR_NONE);
    EXPECT_EQ(b.text, "SELECT  k1, k2, x FROM t WHERE x > 1    ORDER BY x  ");
    EXPECT_EQ(b.params, "(none)");
  }
}

// With parameter types required, one generated type per marker in text
// order: the key's type for keys, the table column's for x.
TEST(SeekQuery, ParameterTypesFollowTheMarkers) {
  KeysetFixture f;
  f.state.paramTypesRequired = 1;
  Prepare(f, {"k1", "k2"}, "SELECT x FROM t ORDER BY k1, x", {{"1", "10", "a"}, {"3", "30", "c"}});
  const Built b = Build(f, FETCH_NEXT, 0);
  ASSERT_EQ(b.rc, ERR_NONE);
  std::string types;
  for (uint16_t i = 0; i < f.state.genParamTypeCount; ++i) types += std::to_string(f.state.genParamTypes[i].sqlType) + " ";
  EXPECT_EQ(types, "4 4 12 4 12 4 ");
}

TEST(SeekQuery, RefusedArguments) {
  KeysetFixture f;
  Prepare(f, {"k"}, "SELECT a FROM t", {{"1"}, {"2"}});
  RowBuffer *params = nullptr;
  EXPECT_EQ(ks_DynamicSelectBuild(&f.state, &f.state.keyAnalysis, FETCH_ABSOLUTE, 0, &params), ERR_GENERAL);
  EXPECT_EQ(ks_SeekWhereBuild(&f.state, &f.state.keyAnalysis, FETCH_FIRST, 0, &params), ERR_GENERAL);
  EXPECT_EQ(params, nullptr);
  KeysetFixture noKeys;
  ASSERT_EQ(noKeys.Analyse("SELECT a FROM t"), ERR_NONE);
  EXPECT_EQ(ks_DynamicSelectBuild(&noKeys.state, &noKeys.state.keyAnalysis, FETCH_NEXT, 0, &params), ERR_GENERAL);
}

// A select list the analyser cannot read back gives its error.
TEST(SeekQuery, UnreadableSelectList) {
  KeysetFixture f;
  Prepare(f, {")"}, "SELECT a FROM t", {{"1"}, {"2"}});
  RowBuffer *params = nullptr;
  EXPECT_EQ(ks_DynamicSelectBuild(&f.state, &f.state.keyAnalysis, FETCH_NEXT, 0, &params), ERR_SYNTAX);
  EXPECT_EQ(params, nullptr);
}

// NULL placement, operators and boundary rows over every combination.
TEST(SeekRules, NullsOperatorsAndBoundaryRows) {
  struct NullCase {
    int16_t collation;
    int32_t descending;
    int expected;  // NEXT; PRIOR is the other one
  };
  const NullCase nulls[] = {
      {0, 0, KS_NULLS_AFTER}, {0, 1, KS_NULLS_BEFORE}, {1, 0, KS_NULLS_BEFORE}, {1, 1, KS_NULLS_AFTER},
      {2, 0, KS_NULLS_BEFORE}, {2, 1, KS_NULLS_BEFORE}, {4, 0, KS_NULLS_AFTER}, {4, 1, KS_NULLS_AFTER},
  };
  for (const NullCase &c : nulls) {
    SCOPED_TRACE(std::to_string(c.collation) + (c.descending ? " DESC" : " ASC"));
    EXPECT_EQ(ks_NullPosition(FETCH_NEXT, c.descending, c.collation), c.expected);
    EXPECT_EQ(ks_NullPosition(FETCH_PRIOR, c.descending, c.collation), 3 - c.expected);
    EXPECT_EQ(ks_SeekIncludesNull(FETCH_NEXT, c.descending, c.collation), c.expected == KS_NULLS_AFTER ? 1 : 0);
  }
  EXPECT_STREQ(ks_SeekOperator(FETCH_NEXT, 0, 0), ">");
  EXPECT_STREQ(ks_SeekOperator(FETCH_NEXT, 1, 1), "<");
  EXPECT_STREQ(ks_SeekOperator(FETCH_PRIOR, 0, 0), "<");
  EXPECT_STREQ(ks_SeekOperator(FETCH_PRIOR, 1, 1), ">");
  EXPECT_STREQ(ks_SeekOperator(FETCH_NEXT, 2, 0), ">=");
  EXPECT_STREQ(ks_SeekOperator(FETCH_PRIOR, 3, 0), "<=");
  EXPECT_STREQ(ks_SeekOperator(FETCH_PRIOR, 2, 1), ">=");
  EXPECT_EQ(ks_BoundaryRow(FETCH_NEXT, 0), 1);
  EXPECT_EQ(ks_BoundaryRow(FETCH_NEXT, 2), 1);
  EXPECT_EQ(ks_BoundaryRow(FETCH_NEXT, 1), 0);
  EXPECT_EQ(ks_BoundaryRow(FETCH_NEXT, 3), 0);
  EXPECT_EQ(ks_BoundaryRow(FETCH_PRIOR, 0), 0);
  EXPECT_EQ(ks_BoundaryRow(FETCH_PRIOR, 3), 1);
}

// Memory running out anywhere in the parameter row or a predicate: 16,
// nothing handed out, the generated types as they were.
TEST(SeekQuery, AllocationFailures) {
  KeysetFixture f;
  f.state.paramTypesRequired = 1;
  Prepare(f, {"k1", "k2"}, "SELECT x FROM t ORDER BY k1, x", {{"1", "10", "a"}, {"3", "30", "c"}});
  uint16_t *map = nullptr;
  ASSERT_EQ(ks_OrderColumnMap(f.keyset.keyColumns, f.state.orderBy, f.state.orderingCount, &map), ERR_NONE);
  bool paramsDone = false, predicateDone = false;
  for (long n = 1; n < 500 && !(paramsDone && predicateDone); ++n) {
    SCOPED_TRACE(n);
    if (!paramsDone) {
      RowBuffer *params = nullptr;
      heap_FailAt(n);
      const int rc = ks_SeekParamsBuild(&f.state, FETCH_NEXT, 0, &params);
      const bool fired = heap_FailPending() == 0;
      heap_FailAt(0);
      if (fired) {
        EXPECT_EQ(rc, ERR_NO_MEMORY);
        EXPECT_EQ(params, nullptr);
        EXPECT_EQ(f.state.genParamTypeCount, 0);
      } else {
        EXPECT_EQ(rc, ERR_NONE);
        EXPECT_EQ(RowCells(params, 0), "3|3|c|3|c|30");
        EXPECT_EQ(f.state.genParamTypeCount, 6);
        paramsDone = true;
      }
      if (params != nullptr) {
        RB_Destroy(params);
        heap_Free(params);
      }
    }
    if (!predicateDone) {
      char *text = nullptr;
      heap_FailAt(n);
      const int rc = ks_SeekPredicate(&f.state, map, 3, FETCH_NEXT, 0, &text);
      const bool fired = heap_FailPending() == 0;
      heap_FailAt(0);
      if (fired) {
        EXPECT_EQ(rc, ERR_NO_MEMORY);
        EXPECT_EQ(text, nullptr);
      } else {
        EXPECT_EQ(rc, ERR_NONE);
        EXPECT_STREQ(text, "k1 = ? AND x = ? AND k2 > ? ");
        predicateDone = true;
      }
      heap_Free(text);
    }
  }
  EXPECT_TRUE(paramsDone && predicateDone);
  heap_Free(map);
}

}  // namespace
