// Parameter description by probe queries: the probe texts, item totals and
// value maps built from statements, and the agent's use of them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "drv_jdbc/agent_ops.h"
#include "scrs/sql/param_probe.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_regen.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// Feeds SQL statements to the analyser and compares the probe queries it derives: selects that
// name the columns the parameter markers are matched with, under a condition that yields no rows.
// A table of statements drives one parameterised test through initialise, analyse, compare and
// free. Separate tests cover rejected statements, allocation failures during probe building, and
// the agent's build and release calls. The heap failure counter and the regeneration capacity are
// shared by the whole process, so a test that sets them must reset them.
struct ProbeCase {
  const char *name;
  const char *sql;
  const char *probes;  // the probe texts joined by "|"
  int itemTotal;
  const char *valueMap;  // null: none
};

// Named in test output by its name, not its bytes.
void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

// A marker takes the column it is compared with as its select item: a = ? AND b BETWEEN ? AND ?
// gives a, b, b and a total of 3. A marker tested against a list that itself starts with a marker
// ends the walk: the item for c found before it is kept, d after it is not reached, and an UPDATE
// then builds nothing. In an UPDATE, unqualified columns get the target table's name. INSERT
// without a column list selects * and maps each value, with ? for a marker and X for a literal.
const ProbeCase kProbes[] = {
    {"CompareAndBetween", "SELECT * FROM t WHERE a = ? AND b BETWEEN ? AND ?", "SELECT a, b, b FROM t WHERE 1=0 ", 3,
     nullptr},
    {"MarkerOnLeft", "SELECT * FROM t WHERE ? < a", "SELECT a FROM t WHERE 1=0 ", 1, nullptr},
    {"MarkersBothSides", "SELECT * FROM t WHERE ? = ?", "", 0, nullptr},
    {"BetweenAllMarkers", "SELECT * FROM t WHERE ? BETWEEN ? AND ?", "", 0, nullptr},
    {"BetweenMarkerValue", "SELECT * FROM t WHERE ? BETWEEN a AND 5", "SELECT a FROM t WHERE 1=0 ", 1, nullptr},
    {"IsNullPlaceholder", "SELECT a FROM t WHERE ? IS NULL", "SELECT NULL FROM t WHERE 1=0 ", 1, nullptr},
    {"LikeMarker", "SELECT a FROM t WHERE c LIKE ?", "SELECT c FROM t WHERE 1=0 ", 1, nullptr},
    {"InListMarkers", "SELECT a FROM t WHERE b IN (?, 5, ?)", "SELECT b, b FROM t WHERE 1=0 ", 2, nullptr},
    {"MarkerInList", "SELECT a FROM t WHERE ? IN (5, 6)", "SELECT 5 FROM t WHERE 1=0 ", 1, nullptr},
    {"MarkerInMarkerListEnds", "SELECT a FROM t WHERE c = ? AND ? IN (?, 6) AND d = ?",
     "SELECT c FROM t WHERE 1=0 ", 1, nullptr},
    {"MarkerInSubquery", "SELECT a FROM t WHERE ? IN (SELECT b FROM u)", "SELECT  FROM t WHERE 1=0 ", 0, nullptr},
    {"SubqueryMarkersNotProbed", "SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ?)",
     "SELECT a FROM t WHERE 1=0 ", 1, nullptr},
    {"ExistsNothing", "SELECT a FROM t WHERE EXISTS (SELECT c FROM u WHERE d = ?)", "", 0, nullptr},
    {"HavingAggregates", "SELECT k FROM t WHERE a = ? GROUP BY k HAVING SUM(q) > ? AND COUNT(*) < ?",
     "SELECT a, (q), 1 FROM t WHERE 1=0 ", 3, nullptr},
    {"HavingSingleAggregate", "SELECT k FROM t GROUP BY k HAVING MAX(q) > ?", "SELECT MAX( q ) FROM t WHERE 1=0 ",
     1, nullptr},
    {"UnionTwoProbes", "SELECT a FROM t WHERE a = ? UNION SELECT b FROM u WHERE b > ?",
     "SELECT a FROM t WHERE 1=0 |SELECT b FROM u WHERE 1=0 ", 2, nullptr},
    {"JoinTables", "SELECT * FROM t, u x WHERE t.a = ? AND x.b = ?", "SELECT t.a, x.b FROM t, u  x WHERE 1=0 ", 2,
     nullptr},
    {"Update", "UPDATE t SET c = ? WHERE d = ?", "SELECT t.c, t.d FROM t WHERE 1=0 ", 2, nullptr},
    {"UpdateQualifiedKept", "UPDATE t SET c = ?, e = 1 WHERE t.d = ? AND f = 2", "SELECT t.c, t.d FROM t WHERE 1=0 ",
     2, nullptr},
    {"UpdateSetThenFrom", "UPDATE t SET c = ? FROM u WHERE u.d = ?", "SELECT t.c, u.d FROM t, u WHERE 1=0 ", 2,
     nullptr},
    {"UpdateFromThenSet", "UPDATE t FROM u SET c = ? WHERE e = ?", "SELECT t.c, t.e FROM t, u WHERE 1=0 ", 2,
     nullptr},
    {"UpdateWalkEndsBuildsNothing", "UPDATE t SET c = ? WHERE ? IN (?, 1)", "", 0, nullptr},
    {"PositionedUpdate", "UPDATE t SET c = ?, d = ? WHERE CURRENT OF c1", "SELECT t.c, t.d FROM t WHERE 1=0 ", 2,
     nullptr},
    {"Delete", "DELETE FROM t WHERE a = ? AND b LIKE ?", "SELECT a, b FROM t WHERE 1=0 ", 2, nullptr},
    {"InsertValueMap", "INSERT INTO t VALUES (?, 5, ?)", "SELECT * FROM t WHERE 1=0 ", 3, "?X?"},
    {"InsertColumns", "INSERT INTO t (x, y) VALUES (?, ?)", "SELECT x, y FROM t WHERE 1=0 ", 2, nullptr},
    {"InsertColumnsSkipLiteral", "INSERT INTO t (x, y, z) VALUES (1, ?, ?)", "SELECT y, z FROM t WHERE 1=0 ", 2,
     nullptr},
    {"InsertValueBeyondColumns", "INSERT INTO t (x) VALUES (1, ?)", "", 0, nullptr},
    // Value expression i is the i-th select item's, not every nested one.
    {"InsertSelectItems", "INSERT INTO t (x, y, z) SELECT a + ?, ?, c FROM u WHERE d = ?",
     "SELECT x, y FROM t WHERE 1=0 |SELECT d FROM u WHERE 1=0 ", 3, nullptr},
    {"InsertSelectScalarSubquery", "INSERT INTO t (x, y) SELECT (SELECT MAX(b) FROM v), ? FROM u",
     "SELECT y FROM t WHERE 1=0 ", 1, nullptr},
    {"InsertSelectWildcardEnds", "INSERT INTO t (x, y) SELECT u.*, ? FROM u", "", 0, nullptr},
    {"DerivedTableBeforeUnion", "SELECT k FROM (SELECT k FROM t) x WHERE k = ? UNION SELECT b FROM u WHERE b = ?",
     "SELECT k FROM t WHERE 1=0 ", 1, nullptr},
    {"CallBuildsNothing", "{call p(?)}", "", 0, nullptr},
    {"NoMarkers", "SELECT a FROM t WHERE b = 1", "", 0, nullptr},
};

// No probes give the empty text, which is what "" in the table stands for; two probes A and B give
// "A|B".
std::string Joined(const ParamProbe &p) {
  std::string out;
  for (int i = 0; i < p.probeCount; ++i) out += (i ? "|" : "") + std::string(p.probes[i]);
  return out;
}

class ProbeTable : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, TextsTotalsAndMap) {
  const ProbeCase &c = GetParam();
  ParamProbe p;
  // This placeholder is the text that stands in for a marker without a column, as the IS NULL case
  // shows with SELECT NULL.
  PD_Init(&p, "NULL");
  // A statement that yields no probes is still a success, so 0 is expected for every row of the
  // table.
  ASSERT_EQ(PD_AnalyseSQL(&p, c.sql), 0) << (p.message ? p.message : "");
  EXPECT_EQ(Joined(p), c.probes);
  EXPECT_EQ(p.itemTotal, c.itemTotal);
  if (c.valueMap == nullptr) {
    EXPECT_EQ(p.valueMap, nullptr);
  } else {
    EXPECT_STREQ(p.valueMap, c.valueMap);
  }
  EXPECT_EQ(p.flags, 0);
  PD_Free(&p);
  // Freeing brings back the kind that PD_Init sets, -1, but keeps the placeholder.
  EXPECT_EQ(p.kind, -1);
  EXPECT_EQ(p.probeCount, 0);
  EXPECT_STREQ(p.placeholder, "NULL");
}

// The generated names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Statements, ProbeTable, testing::ValuesIn(kProbes),
                         [](const testing::TestParamInfo<ProbeCase> &info) { return std::string(info.param.name); });

TEST(ParamProbe, RejectedAndTooLarge) {
  ParamProbe p;
  PD_Init(&p, "NULL");
  EXPECT_EQ(p.kind, -1);
  // A failed analysis leaves kind at 0, unlike the -1 from before the first one. The kept text
  // begins at the S, so the leading blanks have been skipped.
  EXPECT_EQ(PD_AnalyseSQL(&p, " \n SELECT a % 2 FROM t WHERE b = ?"), ERR_SYNTAX);
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.probeCount, 0);
  EXPECT_STREQ(p.message, "syntax error");
  EXPECT_EQ(p.text[0], 'S');
  // The small capacity makes the list of 199 numbers too large to regenerate. The return code is
  // the same as for bad syntax; the message alone tells the two apart.
  scr_RegenSetCapacity(50);
  std::string sql = "SELECT a FROM t WHERE b = ? AND c IN (1";
  for (int i = 2; i < 200; ++i) sql += ", " + std::to_string(i);
  EXPECT_EQ(PD_AnalyseSQL(&p, (sql + ")").c_str()), ERR_SYNTAX);
  // The capacity belongs to no ParamProbe, so it would stay small for the tests that follow if it
  // were not reset here.
  scr_RegenSetCapacity(0);
  EXPECT_STREQ(p.message, "memory exhausted");
  EXPECT_EQ(p.root, nullptr);
  EXPECT_EQ(p.probeCount, 0);
  PD_Free(&p);
  PD_Free(nullptr);
  PD_Init(nullptr, "NULL");
}

// A failed allocation while the probes are built leaves no probe at all or
// every probe, never a later probe without an earlier one.
TEST(ParamProbe, AllocationFailuresKeepAllOrNothing) {
  const char *sql = "SELECT a FROM t WHERE a = ? UNION SELECT b FROM u WHERE b > ? UNION SELECT c FROM v WHERE c < ?";
  ParamProbe full;
  PD_Init(&full, "NULL");
  ASSERT_EQ(PD_AnalyseSQL(&full, sql), 0);
  ASSERT_EQ(full.probeCount, 3);
  // The parse and regeneration are left out: their MemPool ends the process
  // when memory runs out.
  ParamProbe p;
  PD_Init(&p, "NULL");
  ASSERT_EQ(PD_AnalyseSQL(&p, sql), 0);
  int dropped = 0;
  // n selects which allocation fails. The loop moves the failure one step later each time and
  // stops at the first n that the build no longer reaches; 2000 is merely an upper bound.
  for (long n = 1; n < 2000; ++n) {
    heap_FailAt(n);
    // The same parsed statement is built again on each pass, so a build must replace the earlier
    // probes and totals and not add to them.
    pd_BuildProbes(&p);
    // Zero pending means that the n-th allocation was reached. This has to be read before the
    // counter is disarmed.
    const bool fired = heap_FailPending() == 0;
    heap_FailAt(0);
    if (p.probeCount != 0) {
      EXPECT_EQ(Joined(p), Joined(full)) << n;
      EXPECT_EQ(p.itemTotal, 3) << n;
    } else {
      ++dropped;
      EXPECT_EQ(p.probeCount, 0) << n;
      EXPECT_EQ(p.itemTotal, 0) << n;
    }
    if (!fired) break;
  }
  // Guards against a loop that ends early and proves nothing: more than ten failure points must
  // have dropped the probes.
  EXPECT_GT(dropped, 10);
  // After all those failures an undisturbed build still gives the full result, so the parsed
  // statement was not damaged.
  pd_BuildProbes(&p);
  EXPECT_EQ(Joined(p), Joined(full));
  PD_Free(&p);
  PD_Free(&full);
}

TEST(ParamProbe, AgentHooks) {
  AgentProbeSet set{};
  ASSERT_EQ(PD_AgentBuild("INSERT INTO t VALUES (?, 5, ?)", "NULL", &set), 0);
  EXPECT_EQ(set.probeCount, 1);
  EXPECT_STREQ(set.probes[0], "SELECT * FROM t WHERE 1=0 ");
  EXPECT_STREQ(set.valueMap, "?X?");
  EXPECT_EQ(set.itemTotal, 3);
  PD_AgentRelease(&set);
  EXPECT_EQ(set.owner, nullptr);
  // The released set is used again. The failed build reports no probes, and the set is released
  // after it just as after a success.
  EXPECT_EQ(PD_AgentBuild("SELECT % FROM t", "NULL", &set), ERR_SYNTAX);
  EXPECT_EQ(set.probeCount, 0);
  PD_AgentRelease(&set);
}

}  // namespace
