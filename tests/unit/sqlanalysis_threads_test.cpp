// SQL analysis on several threads at once. The analyser keeps no state
// outside the call and takes no lock, so each thread's analyses answer
// exactly what they answer alone: texts, records, marks, and the scanner's
// error text of a rejected statement (the echo of that statement, not of
// another thread's). Run under ThreadSanitizer, which also reports any state
// the threads still share.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "scrs/sql/parse_tree.h"
#include "scrs/sql/sql_analysis.h"
#include "util/dynarr.h"

namespace {

std::string List(const char *head, int n, const char *item, const char *tail) {
  std::string sql = head;
  for (int i = 0; i < n; ++i) sql += (i == 0 ? "" : ", ") + std::string(item) + std::to_string(i);
  return sql + tail;
}

// Statements that take every path of the analyser: long lists, joins,
// subqueries, escapes, other statements, and rejected ones.
std::vector<std::string> Statements() {
  return {
      List("SELECT a, b FROM t WHERE id IN (", 1500, "", ") ORDER BY a DESC"),
      List("SELECT ", 600, "c", " FROM t x LEFT JOIN u ON x.k = u.k WHERE x.k > 1"),
      List("SELECT a AS x, b FROM t ORDER BY ", 400, "t.c", ", x"),
      "SELECT t.*, COUNT(*) FROM o.t, {oj u LEFT OUTER JOIN v ON u.a = v.a} GROUP BY t.a ORDER BY 2",
      "SELECT a FROM t WHERE b = (SELECT MAX(b) FROM u WHERE u.c = t.c) UNION SELECT a FROM w",
      "UPDATE t SET a = ? WHERE CURRENT OF c1",
      "INSERT INTO t (a, b) VALUES (?, 'x')",
      "CREATE TABLE t (a INT)",
      "{call p(?)}",
      List("SELECT a FROM t WHERE b IN (", 300, "", ") %"),  // rejected
      "SELECT a FROM t WHERE b = 'open",                      // rejected, unterminated literal
  };
}

// Everything an analysis answers, as one string.
std::string Fingerprint(const std::string &sql) {
  SqlAnalysis a;
  SCR_Init(&a);
  const int rc = SCR_AnalyseSQL(&a, sql.c_str(), 0, 1);
  std::string out = std::to_string(rc) + "|" + std::to_string(a.kind) + "|" + std::to_string(a.flags) + "|";
  out += a.root != nullptr && a.root->text != nullptr ? a.root->text : "-";
  out += std::string("|") + (a.outText != nullptr ? a.outText : "-") + "|" + (a.message != nullptr ? a.message : "-");
  if (rc == 0 && a.kind == STMT_SELECT) {
    DynArray *tables = arr_New(sizeof(TblDesc));
    out += "|tables " + std::to_string(SCR_TablesGet(&a, tables, 1));
    for (uint32_t i = 0; i < tables->count; ++i) {
      const auto *t = static_cast<const TblDesc *>(arr_At(tables, i));
      out += std::string(" ") + t->qualifier + "." + t->owner + "." + t->name + ":" + t->alias;
    }
    arr_Free(&tables, scr_FreeTableRec);
    DynArray *items = arr_New(sizeof(TblColDesc));
    out += "|items " + std::to_string(SCR_SelectItemsGet(&a, items));
    for (uint32_t i = 0; i < items->count; ++i) {
      const auto *c = static_cast<const TblColDesc *>(arr_At(items, i));
      out += " " + std::to_string(c->itemKind) + ":" + c->table + "." + c->column;
    }
    arr_Free(&items, nullptr);
    if ((a.flags & AF_ORDER_BY) != 0) {
      DynArray *order = arr_New(sizeof(OrderByDesc));
      out += "|order " + std::to_string(SCR_OrderByGet(&a, order));
      for (uint32_t i = 0; i < order->count; ++i) {
        const auto *o = static_cast<const OrderByDesc *>(arr_At(order, i));
        out += std::string(" ") + o->text + "@" + std::to_string(o->position) + (o->descending ? "-" : "+");
      }
      arr_Free(&order, nullptr);
      const int reversed = SCR_ReverseOrderBy(&a);  // the root's text is replaced
      out += "|reversed " + std::to_string(reversed) + " " + a.root->text;
    }
    const int where = SCR_MarkWhere(&a);
    out += "|where " + std::to_string(where) + " " + a.root->text;
    const int list = SCR_MarkSelectList(&a);
    out += "|list " + std::to_string(list) + " " + a.root->text;
  }
  SCR_Free(&a);
  return out;
}

TEST(SqlAnalysisThreads, ConcurrentAnalysesAnswerAsAlone) {
  const std::vector<std::string> sql = Statements();
  std::vector<std::string> expected;
  for (const std::string &s : sql) expected.push_back(Fingerprint(s));
  // The rejected statements keep their own echo.
  EXPECT_NE(expected[9].find(") %^|syntax error"), std::string::npos) << expected[9];
  EXPECT_NE(expected[0].find("|order 0 a@0-"), std::string::npos) << expected[0].substr(0, 200);

  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::atomic<int> mismatches{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();  // start together
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the statements from a different place.
        for (size_t i = 0; i < sql.size(); ++i) {
          const size_t k = (i + static_cast<size_t>(t) * 3 + static_cast<size_t>(round)) % sql.size();
          if (Fingerprint(sql[k]) != expected[k]) mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
