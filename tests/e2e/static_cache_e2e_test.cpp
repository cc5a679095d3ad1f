// A static cursor whose result spills to the cache's files, through the
// unixODBC Driver Manager on PostgreSQL and H2 in both builds: 6,000 rows
// (more than a cache keeps in memory) with NULL, empty and short text,
// long text of about 9 KB (TEXT or CLOB), wide text and binary values with
// NUL bytes. Every orientation (FIRST, NEXT, ABSOLUTE from both ends,
// RELATIVE both ways, PRIOR, LAST, BOOKMARK with offsets) lands on the
// rows the result has there, each value with its indicator and bytes, and
// a long value bound to a short buffer is cut with 01004 and its full
// length.
#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 6000;
constexpr SQLULEN kRowset = 5;
constexpr size_t kLongBuffer = 16384;

// What row k holds.
bool VIsNull(int k) { return k % 7 == 0; }
std::string V(int k) { return k % 7 == 1 ? std::string() : "v" + std::to_string(k); }
std::string T(int k) {
  if (k % 50 == 1) return {};
  if (k % 50 != 0) return "t" + std::to_string(k);
  std::string out;
  for (int i = 0; i < 1500; ++i) out += "L" + std::to_string(k) + "-";
  return out;
}
std::string W(int k) { return "\xC3\xBC\xE2\x82\xAC" + std::to_string(k); }  // "ü€k"
bool BIsNull(int k) { return k % 1000 != 3 && k % 1000 != 4; }
std::vector<unsigned char> B(int k) {
  if (k % 1000 == 4) return {};
  return {0x00, static_cast<unsigned char>(k), 0x00, 0xFF, static_cast<unsigned char>(k >> 8), 0x00};
}

// Descriptors of this process open on the cache's files.
int CacheFilesOpen() {
  int n = 0;
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent *entry = readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    target[len] = '\0';
    if (std::strstr(target, "/kvbtmp") != nullptr) ++n;
  }
  closedir(fds);
  return n;
}

class StaticCacheE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ExecQuiet("DROP TABLE sc_spill");
    const bool pg = backend() == Backend::kPostgres;
    ASSERT_TRUE(Exec(std::string("CREATE TABLE sc_spill (k INTEGER PRIMARY KEY, v VARCHAR(40), t ") +
                     (pg ? "TEXT" : "CLOB") + ", w VARCHAR(20), b " + (pg ? "BYTEA" : "VARBINARY(64)") + ")"));
    if (pg) {
      ASSERT_TRUE(Exec("INSERT INTO sc_spill SELECT g, CASE WHEN g % 7 = 0 THEN NULL WHEN g % 7 = 1 THEN '' "
                       "ELSE 'v' || g END, CASE WHEN g % 50 = 0 THEN repeat('L' || g || '-', 1500) "
                       "WHEN g % 50 = 1 THEN '' ELSE 't' || g END, '\xC3\xBC\xE2\x82\xAC' || g, NULL "
                       "FROM generate_series(1, 6000) g"));
    } else {
      ASSERT_TRUE(Exec("INSERT INTO sc_spill SELECT X, CASE WHEN MOD(X, 7) = 0 THEN NULL WHEN MOD(X, 7) = 1 THEN '' "
                       "ELSE CONCAT('v', X) END, CASE WHEN MOD(X, 50) = 0 THEN REPEAT(CONCAT('L', X, '-'), 1500) "
                       "WHEN MOD(X, 50) = 1 THEN '' ELSE CONCAT('t', X) END, CONCAT('\xC3\xBC\xE2\x82\xAC', X), NULL "
                       "FROM SYSTEM_RANGE(1, 6000)"));
    }
    // Binary values with NUL bytes (and empty ones) go in as parameters, on
    // a statement of their own (a prepared statement takes no cursor type).
    SQLHSTMT update = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &update), "statement"));
    struct Free {
      SQLHSTMT h;
      ~Free() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    } freeUpdate{update};
    ASSERT_TRUE(Check(PrepareStmt(update, "UPDATE sc_spill SET b = ? WHERE k = ?"), SQL_HANDLE_STMT, update,
                      "prepare update"));
    unsigned char bytes[8];
    SQLLEN bytesLen = 0;
    SQLINTEGER key = 0;
    ASSERT_TRUE(Check(SQLBindParameter(update, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 64, 0, bytes,
                                       sizeof bytes, &bytesLen),
                      SQL_HANDLE_STMT, update, "bind bytes"));
    ASSERT_TRUE(Check(SQLBindParameter(update, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                      SQL_HANDLE_STMT, update, "bind key"));
    for (int k = 1; k <= kRows; ++k) {
      if (BIsNull(k)) continue;
      const std::vector<unsigned char> b = B(k);
      if (!b.empty()) std::memcpy(bytes, b.data(), b.size());
      bytesLen = static_cast<SQLLEN>(b.size());
      key = k;
      ASSERT_TRUE(Check(SQLExecute(update), SQL_HANDLE_STMT, update, "update " + std::to_string(k)));
    }
  }
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLFreeStmt(stmt_, SQL_UNBIND);
      ExecQuiet("DROP TABLE sc_spill");
    }
    E2eTest::TearDown();
  }
  bool Attr(SQLINTEGER attribute, SQLULEN value, const char *what) {
    return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }

  // The bound rowset, column-wise.
  SQLULEN fetched_ = 0;
  SQLUSMALLINT status_[kRowset] = {};
  uint64_t marks_[kRowset] = {};
  SQLLEN markInd_[kRowset] = {};
  SQLINTEGER keys_[kRowset] = {};
  SQLLEN keyInd_[kRowset] = {};
  char v_[kRowset][48] = {};
  SQLLEN vInd_[kRowset] = {};
  std::vector<char> t_ = std::vector<char>(kRowset * kLongBuffer);
  SQLLEN tInd_[kRowset] = {};
  SQLWCHAR w_[kRowset][32] = {};
  SQLLEN wInd_[kRowset] = {};
  unsigned char b_[kRowset][16] = {};
  SQLLEN bInd_[kRowset] = {};

  // Checks the rowset against rows first.. of the result.
  void ExpectRowset(int first, const std::string &what) {
    SCOPED_TRACE(what);
    const int want = first + static_cast<int>(kRowset) - 1 <= kRows ? static_cast<int>(kRowset) : kRows - first + 1;
    ASSERT_EQ(fetched_, static_cast<SQLULEN>(want));
    for (int i = 0; i < want; ++i) {
      const int k = first + i;
      SCOPED_TRACE("row " + std::to_string(k));
      EXPECT_EQ(status_[i], SQL_ROW_SUCCESS);
      ASSERT_EQ(keys_[i], k);
      EXPECT_EQ(marks_[i], static_cast<uint64_t>(k));  // the result is in key order
      if (VIsNull(k)) {
        EXPECT_EQ(vInd_[i], SQL_NULL_DATA);
      } else {
        EXPECT_EQ(vInd_[i], static_cast<SQLLEN>(V(k).size()));
        EXPECT_EQ(std::string(v_[i]), V(k));
      }
      EXPECT_EQ(tInd_[i], static_cast<SQLLEN>(T(k).size()));
      EXPECT_EQ(std::string(&t_[static_cast<size_t>(i) * kLongBuffer]), T(k));
      ASSERT_GE(wInd_[i], 0);
      EXPECT_EQ(Narrow(w_[i], static_cast<size_t>(wInd_[i]) / sizeof(SQLWCHAR)), W(k));
      if (BIsNull(k)) {
        EXPECT_EQ(bInd_[i], SQL_NULL_DATA);
      } else {
        const std::vector<unsigned char> b = B(k);
        ASSERT_EQ(bInd_[i], static_cast<SQLLEN>(b.size()));
        EXPECT_EQ(std::vector<unsigned char>(b_[i], b_[i] + b.size()), b);
      }
    }
    for (int i = want; i < static_cast<int>(kRowset); ++i) EXPECT_EQ(status_[i], SQL_ROW_NOROW);
  }
};

TEST_P(StaticCacheE2e, EveryOrientationLandsOnItsRowsOfASpilledCache) {
  ASSERT_TRUE(Attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "bookmarks"));
  ASSERT_TRUE(Attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, "static cursor"));
  ASSERT_TRUE(Attr(SQL_ATTR_ROW_ARRAY_SIZE, kRowset, "rowset"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_, 0), "statuses"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "fetched"));
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "SELECT k, v, t, w, b FROM sc_spill ORDER BY k"), "select"));
  SQLULEN type = 0;
  ASSERT_TRUE(CheckStmt(SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), "cursor type"));
  ASSERT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 0, SQL_C_BOOKMARK, marks_, sizeof marks_[0], markInd_), "bind 0"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 1, SQL_C_SLONG, keys_, 0, keyInd_), "bind k"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 2, SQL_C_CHAR, v_, sizeof v_[0], vInd_), "bind v"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, t_.data(), kLongBuffer, tInd_), "bind t"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 4, SQL_C_WCHAR, w_, sizeof w_[0], wInd_), "bind w"));
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 5, SQL_C_BINARY, b_, sizeof b_[0], bInd_), "bind b"));

  uint64_t mark = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0), "bookmark pointer"));
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
    int first;  // first row expected; 0: SQL_NO_DATA
    uint64_t mark = 0;  // BOOKMARK: the bookmark used
  };
  const Step steps[] = {
      {SQL_FETCH_FIRST, 0, 1},
      {SQL_FETCH_NEXT, 0, 6},
      {SQL_FETCH_ABSOLUTE, 5201, 5201},   // beyond the rows first kept in memory
      {SQL_FETCH_NEXT, 0, 5206},
      {SQL_FETCH_RELATIVE, -4000, 1206},
      {SQL_FETCH_PRIOR, 0, 1201},
      {SQL_FETCH_LAST, 0, kRows - 4},
      {SQL_FETCH_PRIOR, 0, kRows - 9},
      {SQL_FETCH_ABSOLUTE, -12, kRows - 11},
      {SQL_FETCH_RELATIVE, 9, kRows - 2},  // a short rowset at the end
      {SQL_FETCH_NEXT, 0, 0},
      {SQL_FETCH_ABSOLUTE, 2998, 2998},
      {SQL_FETCH_BOOKMARK, 0, 4950, 4950},
      {SQL_FETCH_BOOKMARK, -4900, 50, 4950},
      {SQL_FETCH_BOOKMARK, 1050, 6000, 4950},
      {SQL_FETCH_ABSOLUTE, 4999, 4999},  // across the first spill's edge
      {SQL_FETCH_PRIOR, 0, 4994},
      {SQL_FETCH_ABSOLUTE, kRows + 1, 0},
  };
  for (const Step &s : steps) {
    const std::string what = std::to_string(s.orientation) + " " + std::to_string(s.offset);
    mark = s.mark;
    const SQLRETURN rc = SQLFetchScroll(stmt_, s.orientation, s.offset);
    if (s.first == 0) {
      EXPECT_EQ(rc, SQL_NO_DATA) << what;
      continue;
    }
    ASSERT_TRUE(CheckStmt(rc, what));
    ExpectRowset(s.first, what);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(CacheFilesOpen(), 0) << "the result did not spill to the cache's files";

  // A long value bound to a short buffer: cut, 01004, its full length.
  char shortText[kRowset][100];
  ASSERT_TRUE(CheckStmt(SQLBindCol(stmt_, 3, SQL_C_CHAR, shortText, sizeof shortText[0], tInd_), "rebind t"));
  const SQLRETURN rc = SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, 5250);  // row 5250 holds a long value
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
  EXPECT_EQ(tInd_[0], static_cast<SQLLEN>(T(5250).size()));
  EXPECT_EQ(std::string(shortText[0]), T(5250).substr(0, 99));
  EXPECT_EQ(std::string(shortText[1]), T(5251));
  EXPECT_EQ(keys_[0], 5250);
  SQLFreeStmt(stmt_, SQL_CLOSE);
  EXPECT_EQ(CacheFilesOpen(), 0) << "closing the cursor leaves the cache's files open";
}

INSTANTIATE_TEST_SUITE_P(Spill, StaticCacheE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
