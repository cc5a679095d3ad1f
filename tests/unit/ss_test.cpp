// The static result set over a scripted agent (forward continuation,
// absolute ranges, the end mark, copies of pointed values, copy failures,
// spilled results) and the splicing of a fragment into a statement text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/dsc/dsc.h"
#include "scrs/cursor/ss.h"
#include "tests/support/capture.h"
#include "tests/support/scripted_rows.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// A static result set filled from a scripted result of total rows (row n
// holds n, and "row n" as counted text with longText).
struct Fixture {
  AgentOps ops{};
  AgentHolder holder{0, &ops};
  ScriptedRows script;
  StaticResultSet *set = nullptr;
  RowBuffer *out = nullptr;
  explicit Fixture(int32_t total, bool longText = false) : script(total) {
    script.longText = longText;
    script.Fill(&ops);
    EXPECT_EQ(SS_Create(&set), ERR_NONE);
  }
  ~Fixture() {
    FreeOut();
    SS_Destroy(&set);
  }
  int Fill(int32_t *count = nullptr) { return SS_GetRsltSet(set, &holder, 1, count); }
  int Get(int32_t start, int32_t count) { return SS_GetRows(set, start, count, &out); }
  void FreeOut() {
    if (out != nullptr) {
      RB_Destroy(out);
      heap_Free(out);
      out = nullptr;
    }
  }
  // Column 0 of every output row.
  std::vector<int32_t> Values() const {
    std::vector<int32_t> v;
    for (int32_t r = 0; out != nullptr && r < out->rowCount; ++r) {
      int32_t x;
      std::memcpy(&x, CB_Cell(&out->cols[0], static_cast<uint64_t>(r)), sizeof x);
      v.push_back(x);
    }
    return v;
  }
};

std::vector<int32_t> Range(int32_t from, int32_t to) {  // [from, to]
  std::vector<int32_t> v;
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST(StaticResultSet, ForwardAndAbsoluteRequestsMoveTheNextRow) {
  Fixture f(25);
  int32_t count = -1;
  ASSERT_EQ(f.Fill(&count), ERR_NONE);
  EXPECT_EQ(count, 25);
  EXPECT_EQ(f.set->windowStart, 0);

  struct Step {
    int32_t start, count;
    std::vector<int32_t> values;
    int32_t nextRow;
  };
  const Step steps[] = {
      {-1, 10, Range(1, 10), 10},
      {-1, 0, {}, 10},              // count 0: empty, nothing moves
      {-1, 10, Range(11, 20), 20},
      {3, 4, Range(4, 7), 3},       // absolute: the start row becomes the next row
      {-1, 2, Range(4, 5), 5},      // continues from that start row
      {24, 3, {25}, 24},            // at the last row: one row
      {-1, 10, {25}, SS_END_REACHED},  // short forward fetch: end reached
      {-1, 10, {}, SS_END_REACHED},
      {0, 2, {}, SS_END_REACHED},   // after the end even absolute requests are empty
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "start " << s.start << " count " << s.count);
    ASSERT_EQ(f.Get(s.start, s.count), ERR_NONE);
    ASSERT_NE(f.out, nullptr);
    EXPECT_EQ(f.Values(), s.values);
    if (s.values.empty()) {
      EXPECT_EQ(f.out->colCount, 0);
    }
    EXPECT_EQ(f.set->nextRow, s.nextRow);
  }
}

TEST(StaticResultSet, ForwardFetchesInBatchesThenEmpty) {
  Fixture f(25);
  ASSERT_EQ(f.Fill(), ERR_NONE);
  for (const int32_t expected : {10, 10, 5, 0}) {
    ASSERT_EQ(f.Get(-1, 10), ERR_NONE);
    EXPECT_EQ(f.out->rowCount, expected);
  }
  EXPECT_EQ(f.set->nextRow, SS_END_REACHED);
  // A forward fetch ending exactly at the end leaves the next row at the
  // row count; the following one has no row left and ends the result.
  Fixture g(20);
  ASSERT_EQ(g.Fill(), ERR_NONE);
  ASSERT_EQ(g.Get(-1, 20), ERR_NONE);
  EXPECT_EQ(g.set->nextRow, 20);
  ASSERT_EQ(g.Get(-1, 5), ERR_NONE);
  EXPECT_EQ(g.out->rowCount, 0);
  EXPECT_EQ(g.set->nextRow, SS_END_REACHED);
  // A new fill starts over.
  ASSERT_EQ(g.Fill(), ERR_NONE);
  EXPECT_EQ(g.set->nextRow, 0);
}

std::string Text(const LongCell &cell) {
  return std::string(static_cast<const char *>(cell.ptr), static_cast<size_t>(cell.len));
}

TEST(StaticResultSet, CopiesOwnTheirPointedValues) {
  Fixture f(3, true);
  ASSERT_EQ(f.Fill(), ERR_NONE);
  ASSERT_EQ(f.Get(1, 2), ERR_NONE);
  ASSERT_EQ(f.out->colCount, 2);
  const LongCell mine = CB_GetLong(&f.out->cols[1], 0);
  const LongCell theirs = CB_GetLong(&f.set->rows->cols[1], 1);
  ASSERT_NE(mine.ptr, nullptr);
  EXPECT_NE(mine.ptr, theirs.ptr);
  EXPECT_EQ(Text(mine), "row 2");
  EXPECT_EQ(Text(theirs), "row 2");
  // The caller's buffer is reused; the set's rows stay after freeing it.
  RowBuffer *given = f.out;
  ASSERT_EQ(f.Get(0, 1), ERR_NONE);
  EXPECT_EQ(f.out, given);
  f.FreeOut();
  EXPECT_EQ(Text(CB_GetLong(&f.set->rows->cols[1], 1)), "row 2");
}

TEST(StaticResultSet, AFailedCopyEmptiesTheOutput) {
  // Fail each allocation of the request in turn, with a buffer given and
  // without one, until the request goes through.
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "buffer given" : "buffer allocated");
    Fixture f(4, true);
    ASSERT_EQ(f.Fill(), ERR_NONE);
    int failures = 0;
    for (long n = 1; n < 50; ++n) {
      if (given && f.out == nullptr) {
        ASSERT_EQ(f.Get(3, 1), ERR_NONE);  // a buffer holding a row
      }
      f.set->nextRow = 0;
      int rc;
      {
        HeapFailAt fail(n);
        rc = f.Get(0, 3);
        if (rc == ERR_NONE && heap_FailPending() != 0) n = 50;  // nothing left to fail
      }
      if (rc == ERR_NONE) {
        EXPECT_EQ(f.Values(), Range(1, 3));
        break;
      }
      ++failures;
      EXPECT_EQ(rc, ERR_NO_MEMORY);
      EXPECT_EQ(f.set->nextRow, 0);
      if (given) {
        ASSERT_NE(f.out, nullptr);
        EXPECT_EQ(f.out->rowCount, 0);
        EXPECT_EQ(f.out->colCount, 0);
        EXPECT_EQ(f.out->cols, nullptr);
      } else {
        EXPECT_EQ(f.out, nullptr);
      }
    }
    EXPECT_GE(failures, 3);  // record or arrays, and the duplicated values
  }
}

TEST(StaticResultSet, SpilledResultsAreServedThroughWindows) {
  Fixture f(6000);
  f.script.perCall = 10;
  int32_t count = 0;
  ASSERT_EQ(f.Fill(&count), ERR_NONE);
  EXPECT_EQ(count, 6000);
  EXPECT_EQ(f.set->cache.state, DSC_SPILLED);
  EXPECT_EQ(f.set->windowStart, -1);
  // Absolute requests across windows, near both ends; the last one makes
  // row 0 the next row.
  ASSERT_EQ(f.Get(5998, 5), ERR_NONE);
  EXPECT_EQ(f.Values(), Range(5999, 6000));
  ASSERT_EQ(f.Get(0, 3), ERR_NONE);
  EXPECT_EQ(f.Values(), Range(1, 3));
  EXPECT_EQ(f.set->windowStart, 0);
  EXPECT_EQ(f.set->nextRow, 0);
  // Then the whole result forward in rowsets of 7, equal to what was sent.
  std::vector<int32_t> all;
  for (;;) {
    ASSERT_EQ(f.Get(-1, 7), ERR_NONE);
    if (f.out->rowCount == 0) break;
    const std::vector<int32_t> part = f.Values();
    all.insert(all.end(), part.begin(), part.end());
  }
  EXPECT_EQ(all, Range(1, 6000));
  EXPECT_EQ(f.set->nextRow, SS_END_REACHED);
  // A reset closes the files and empties everything.
  SS_Reset(f.set);
  EXPECT_EQ(f.set->cache.state, DSC_EMPTY);
  EXPECT_EQ(f.set->rows->rowCount, 0);
  EXPECT_EQ(f.set->windowStart, 0);
}

TEST(StaticResultSet, FillErrorsAndBadArguments) {
  Fixture f(30);
  f.script.failAtCall = 1;
  f.script.failError = ERR_LINK_FAILURE;
  LogCapture log;
  EXPECT_EQ(f.Fill(), 54);
  EXPECT_NE(log.Finish().find("SS_GetRsltSet: Could not fill dataset cache"), std::string::npos);

  EXPECT_EQ(SS_Create(nullptr), ERR_GENERAL);
  EXPECT_EQ(SS_GetRows(nullptr, 0, 1, &f.out), ERR_GENERAL);
  EXPECT_EQ(SS_GetRows(f.set, 0, 1, nullptr), ERR_GENERAL);
  EXPECT_EQ(SS_GetRows(f.set, 0, -1, &f.out), ERR_GENERAL);
  SS_Reset(nullptr);
  SS_Destroy(nullptr);
  StaticResultSet *none = nullptr;
  SS_Destroy(&none);
  // Creation without memory leaves nothing behind (the leak checker sees it).
  for (long n = 1; n <= 2; ++n) {
    StaticResultSet *s = nullptr;
    HeapFailAt fail(n);
    EXPECT_EQ(SS_Create(&s), ERR_NO_MEMORY);
    EXPECT_EQ(s, nullptr);
  }
}

// --- Splicing --------------------------------------------------------------

TEST(SpliceText, ReplacesTheFirstMarkerByPlainCopying) {
  struct Case {
    const char *name;
    std::string text;
    const char *fragment;
    int rc;
    std::string result;
  };
  const std::string m = SCR_SPLICE_MARKER;
  const Case cases[] = {
      {"start", m + " FROM t", "SELECT a", ERR_NONE, "SELECT a FROM t"},
      {"middle", "SELECT " + m + " FROM t", "a, k", ERR_NONE, "SELECT a, k FROM t"},
      {"end", "SELECT a FROM t WHERE " + m, "k = ?", ERR_NONE, "SELECT a FROM t WHERE k = ?"},
      {"first marker only", "SELECT " + m + " FROM t " + m, "x", ERR_NONE, "SELECT x FROM t " + m},
      {"empty fragment", "SELECT " + m + "a", "", ERR_NONE, "SELECT a"},
      {"null fragment", "SELECT " + m + "a", nullptr, ERR_NONE, "SELECT a"},
      // 0xFF, and what the template engine would read after it, are copied.
      {"0xFF in a literal", "SELECT " + m + " FROM t WHERE c = '\xFF\x01\x01\xFF\x02' ", "a",
       ERR_NONE, "SELECT a FROM t WHERE c = '\xFF\x01\x01\xFF\x02' "},
      {"0xFF in the fragment", "SELECT " + m, "'\xFF'", ERR_NONE, "SELECT '\xFF'"},
      {"two marker bytes only", "SELECT \x01\x01 FROM t", "a", ERR_GENERAL, ""},
      {"no marker", "SELECT a FROM t", "a", ERR_GENERAL, ""},
      {"empty text", "", "a", ERR_GENERAL, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *out = nullptr;
    EXPECT_EQ(scs_p_SpliceText(c.text.c_str(), c.fragment, &out), c.rc);
    if (c.rc == ERR_NONE) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::string(out), c.result);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    heap_Free(out);
  }
  char *out = nullptr;
  EXPECT_EQ(scs_p_SpliceText(nullptr, "a", &out), ERR_GENERAL);
  EXPECT_EQ(scs_p_SpliceText(SCR_SPLICE_MARKER, "a", nullptr), ERR_GENERAL);
  {
    HeapFailAt fail(1);
    EXPECT_EQ(scs_p_SpliceText(SCR_SPLICE_MARKER, "a", &out), ERR_NO_MEMORY);
  }
  EXPECT_EQ(out, nullptr);
}

}  // namespace
