// The dataset cache's spill through the Driver Manager: a static read-only
// cursor over 100,000 rows of about 250 bytes keeps its rows in two
// unlinked temporary files of TMPDIR and a bounded window in memory; a
// keyset of 6,000 rows, beyond the in-memory window, serves positioned
// updates of a whole rowset near its end.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

constexpr size_t kSpillRows = 100000;
constexpr SQLULEN kSpillRowset = 100;
constexpr size_t kHeapBound = 8u << 20;  // C heap above the forward-only scan's, for ~25 MB of rows
constexpr int kKeysetRows = 6000;

// The v of row k: about 250 characters that differ from row to row.
std::string Value(size_t k) {
  std::string v = "row " + std::to_string(k) + ":";
  while (v.size() < 250) v += static_cast<char>('a' + (k + v.size()) % 26);
  return v;
}

// Deleted files under dir that this process holds open.
int DeletedFilesUnder(const std::string &dir) {
  int n = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent *e = readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    const std::string path(target, static_cast<size_t>(len));
    const std::string deleted = " (deleted)";
    if (path.rfind(dir + "/", 0) == 0 && path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      ++n;
    }
  }
  closedir(fds);
  return n;
}

// Entries of dir other than "." and "..".
int Entries(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (const dirent *e = readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  }
  closedir(d);
  return n;
}

class ScrollSpill : public ScrollTest {
 protected:
  // A TMPDIR of this test's own (CTest gives the label's tests one, shared
  // by the tests running in parallel), restored and removed at TearDown.
  void OwnTempDir() {
    const char *old = getenv("TMPDIR");
    oldTmp_ = old != nullptr ? old : "";
    hadTmp_ = old != nullptr;
    std::string pattern = (hadTmp_ && !oldTmp_.empty() ? oldTmp_ : std::string("/tmp")) + "/scroll-spill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    ScrollTest::TearDown();
    if (!tmp_.empty()) {
      if (hadTmp_) {
        setenv("TMPDIR", oldTmp_.c_str(), 1);
      } else {
        unsetenv("TMPDIR");
      }
      rmdir(tmp_.c_str());
    }
  }

  std::string tmp_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

// The C heap's bytes in use (the whole process's: the Java VM's native
// allocations too).
size_t HeapInUse() { return mallinfo2().uordblks; }

// The static cursor's rows: NEXT to the end by rowsets of 100, then
// ABSOLUTE both ways; two unlinked files of TMPDIR while the cursor is open,
// none after SQLCloseCursor. The C heap in use, sampled along the scan,
// stays within a bound of what the same scan on a forward-only cursor
// (first, which also warms the Java VM's paths) takes: the static cursor
// keeps a window of rows in memory, not the result.
TEST_P(ScrollSpill, StaticCursorSpillsToTwoUnlinkedFiles) {
  ASSERT_TRUE(CreateTable("sp_rows", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(260)"));
  ASSERT_TRUE(FillTable(
      "sp_rows", {SQL_INTEGER, SQL_VARCHAR}, kSpillRows,
      [](size_t r, size_t c) -> std::optional<std::string> { return c == 0 ? std::to_string(r + 1) : Value(r + 1); }));
  ASSERT_NO_FATAL_FAILURE(OwnTempDir());
  const std::string sql = "SELECT k, v FROM sp_rows ORDER BY k";

  // Every row in order, its value checked; the most heap in use seen.
  auto scan = [&](SQLHSTMT s, Rowset *r, size_t *heapMost) {
    size_t next = 1;
    for (size_t i = 0;; ++i) {
      const SQLRETURN rc = r->Fetch(SQL_FETCH_NEXT);
      if (i % 10 == 0) *heapMost = std::max(*heapMost, HeapInUse());
      if (rc == SQL_NO_DATA) break;
      ASSERT_TRUE(CheckOn(s, rc, "NEXT at row " + std::to_string(next)));
      for (const Row &row : r->rows()) {
        ASSERT_EQ(row[0], std::to_string(next));
        ASSERT_EQ(row[1], Value(next));
        ++next;
      }
    }
    EXPECT_EQ(next, kSpillRows + 1);
  };

  size_t forwardMost = 0;
  {
    const CursorSpec spec{SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, kSpillRowset, 0, false};
    SCOPED_TRACE(Where(spec, sql));
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, kSpillRowset));
    ASSERT_NO_FATAL_FAILURE(scan(s, &r, &forwardMost));
    EXPECT_EQ(DeletedFilesUnder(tmp_), 0);
    FreeStmt(s);
  }

  const CursorSpec spec{SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, kSpillRowset, 0, false};
  SCOPED_TRACE(Where(spec, sql));
  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  size_t staticMost = 0;
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, kSpillRowset));
  ASSERT_NO_FATAL_FAILURE(scan(s, &r, &staticMost));
  EXPECT_EQ(DeletedFilesUnder(tmp_), 2);

  // Jumps both ways through the spilled rows.
  for (SQLLEN at : {SQLLEN{50001}, SQLLEN{7}, SQLLEN{-1}, SQLLEN{99000}, SQLLEN{123}, SQLLEN{-60000}}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_ABSOLUTE, at), "ABSOLUTE " + std::to_string(at)));
    staticMost = std::max(staticMost, HeapInUse());
    const size_t first = at > 0 ? static_cast<size_t>(at) : kSpillRows + 1 - static_cast<size_t>(-at);
    ASSERT_EQ(r.fetched(), std::min(kSpillRowset, kSpillRows + 1 - first));
    for (size_t i = 0; i < r.rows().size(); ++i) {
      ASSERT_EQ(r.rows()[i][0], std::to_string(first + i));
      ASSERT_EQ(r.rows()[i][1], Value(first + i));
    }
  }
  EXPECT_LT(staticMost, forwardMost + kHeapBound)
      << "C heap in use: at most " << forwardMost << " bytes on the forward-only scan, " << staticMost
      << " on the static one";

  ASSERT_TRUE(CheckOn(s, SQLCloseCursor(s), "SQLCloseCursor"));
  EXPECT_EQ(DeletedFilesUnder(tmp_), 0);
  FreeStmt(s);
  EXPECT_EQ(Entries(tmp_), 0);
}

class KeysetSpill : public ScrollSpill {
 protected:
  void SetUp() override {
    ScrollSpill::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(CreateTable("ks_rows", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"));
    ASSERT_TRUE(FillTable("ks_rows", {SQL_INTEGER, SQL_VARCHAR}, kKeysetRows,
                          [](size_t r, size_t c) -> std::optional<std::string> {
                            return c == 0 ? std::to_string(r + 1) : "v" + std::to_string(r + 1);
                          }));
  }

  // SetPos UPDATE of the whole rowset at 5500 of a keyset cursor of the
  // given concurrency; another connection reads the ten rows changed and
  // their neighbours unchanged.
  void UpdateWholeRowsetAt5500(SQLULEN concurrency) {
    const std::string sql = "SELECT k, v FROM ks_rows ORDER BY k";
    const CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, concurrency, 10, 0, false};
    SCOPED_TRACE(Where(spec, sql));
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, 10));
    ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_ABSOLUTE, 5500), "ABSOLUTE 5500"));
    ASSERT_EQ(r.fetched(), 10u);
    ASSERT_EQ(r.rows()[0], (Row{"5500", "v5500"}));
    ASSERT_EQ(r.rows()[9], (Row{"5509", "v5509"}));
    for (SQLULEN i = 0; i < 10; ++i) {
      r.IgnoreCell(i, 1);
      r.SetCell(i, 2, "new" + std::to_string(5500 + i));
    }
    ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "SQLSetPos(0, SQL_UPDATE)"));
    SQLLEN count = -1;
    ASSERT_TRUE(CheckOn(s, SQLRowCount(s, &count), "SQLRowCount"));
    EXPECT_EQ(count, 10);
    for (SQLULEN i = 0; i < 10; ++i) EXPECT_EQ(r.StatusNow(i), SQL_ROW_UPDATED) << "row " << i + 1;
    if (concurrency == SQL_CONCUR_LOCK) {
      ASSERT_TRUE(CheckDbc(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), "commit"));
    }
    FreeStmt(s);
    const std::vector<Row> rows = Query("SELECT k, v FROM ks_rows WHERE k BETWEEN 5499 AND 5510 ORDER BY k", Other());
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], (Row{"5499", "v5499"}));
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(rows[1 + i], (Row{std::to_string(5500 + i), "new" + std::to_string(5500 + i)}));
    }
    EXPECT_EQ(rows[11], (Row{"5510", "v5510"}));
  }
};

TEST_P(KeysetSpill, SetPosUpdatesTheWholeRowsetAt5500) { UpdateWholeRowsetAt5500(SQL_CONCUR_VALUES); }

// The same under row locks (PostgreSQL; locks hold only with autocommit off).
TEST_P(KeysetSpill, LockingSetPosUpdatesTheWholeRowsetAt5500) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "row locks are tested on PostgreSQL only";
  ASSERT_TRUE(
      CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
               "autocommit off"));
  UpdateWholeRowsetAt5500(SQL_CONCUR_LOCK);
}

// Fetch by bookmarks of the rowset at 5500, in the order given: the keys
// lie beyond the keyset's in-memory window.
TEST_P(KeysetSpill, FetchByBookmarksAbove5000) {
  const std::string sql = "SELECT k, v FROM ks_rows ORDER BY k";
  const CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 10, 0, true};
  SCOPED_TRACE(Where(spec, sql));
  SQLHSTMT s = OpenStmt(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, Run(s, sql), "execute"));
  Rowset r;
  ASSERT_TRUE(r.Bind(s, target().build, 10));
  unsigned long long bookmarks[10] = {};
  SQLLEN bookmarkInd[10] = {};
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_BOOKMARK, bookmarks, sizeof bookmarks[0], bookmarkInd), "bind 0"));
  ASSERT_TRUE(CheckOn(s, r.Fetch(SQL_FETCH_ABSOLUTE, 5500), "ABSOLUTE 5500"));
  ASSERT_EQ(bookmarks[0], 5500u);
  const unsigned long long wanted[] = {5507, 5503, 5505};
  std::copy(std::begin(wanted), std::end(wanted), bookmarks);
  ASSERT_TRUE(CheckOn(s, r.Resize(3), "rowset size 3"));
  ASSERT_TRUE(CheckOn(s, r.Bulk(SQL_FETCH_BY_BOOKMARK), "SQL_FETCH_BY_BOOKMARK"));
  ASSERT_EQ(r.rows().size(), 3u);
  EXPECT_EQ(r.rows()[0][0], "5507");
  EXPECT_EQ(r.rows()[1][0], "5503");
  EXPECT_EQ(r.rows()[2][0], "5505");
}

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollSpill, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });
INSTANTIATE_TEST_SUITE_P(Scroll, KeysetSpill, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
