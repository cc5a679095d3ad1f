// The scroll suite's fixture on each back end: the process's own database,
// text rows through parameter arrays and rowsets, the second connection,
// VADEZA, and the attributes the driver settles.
#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

class ScrollFixture : public ScrollTest {};

// On PostgreSQL the connections of this process work in its own database,
// the one the process's name gives.
TEST_P(ScrollFixture, PostgresWorksInTheProcessDatabase) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "a database per process on PostgreSQL only";
  EXPECT_EQ(Scalar("SELECT current_database()"), ScrollPgDatabase());
  EXPECT_EQ(ScalarOn(Other(), "SELECT current_database()"), ScrollPgDatabase());
}

// Rows written by parameter arrays, NULL and text outside ASCII (one
// character outside the BMP) included, come back the same through a
// rowset, and another connection reads them once committed.
TEST_P(ScrollFixture, FilledRowsComeBackAsText) {
  ASSERT_TRUE(CreateTable("fx_rows", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(40)"));
  const std::vector<std::string> values = {"plain",
                                           "gr\xC3\xBC\xC3\x9F"
                                           "e",
                                           "\xF0\x9F\x98\x80 smile", ""};
  auto cell = [&](size_t r, size_t c) -> std::optional<std::string> {
    if (c == 0) return std::to_string(r + 1);
    if (r % 4 == 3) return std::nullopt;
    return values[r % 4];
  };
  ASSERT_TRUE(FillTable("fx_rows", {SQL_INTEGER, SQL_VARCHAR}, 2500, cell));
  const std::vector<Row> rows = Query("SELECT k, v FROM fx_rows ORDER BY k");
  ASSERT_EQ(rows.size(), 2500u);
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row want = {std::to_string(r + 1), r % 4 == 3 ? std::string(kNullText) : values[r % 4]};
    ASSERT_EQ(rows[r], want) << "row " << r;
  }
  EXPECT_EQ(ScalarOn(Other(), "SELECT COUNT(*) FROM fx_rows"), "2500");
}

// The row-version table is made with the statement the README gives, and
// both connections see it.
TEST_P(ScrollFixture, VadezaIsMadeForBothConnections) {
  ASSERT_TRUE(CreateVadeza());
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VADEZA"), "0");
  EXPECT_EQ(ScalarOn(Other(), "SELECT COUNT(*) FROM VADEZA"), "0");
}

// What the driver settles, read back: a rowset above 100 becomes 100
// unless NRSSL=1 lifts the limit; DYN_CURS_SENSITIVITY=DISABLED turns a
// dynamic cursor static; row-version concurrency becomes values.
TEST_P(ScrollFixture, SettledAttributesAreReadBack) {
  ASSERT_TRUE(CreateTable("fx_rows", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(40)"));
  const CursorSpec big{SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 150, 0, false};
  SQLHSTMT s = OpenStmt(big);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  EXPECT_EQ(ReadSettled(s).rowset, 100u) << Where(big, "(no statement)");

  SQLHDBC unlimited = ConnectWith("NRSSL=1");
  ASSERT_TRUE(unlimited != SQL_NULL_HDBC);
  s = OpenStmt(big, unlimited);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  EXPECT_EQ(ReadSettled(s).rowset, 150u) << Where(big, "(no statement) NRSSL=1");

  SQLHDBC disabled = ConnectWith("DYN_CURS_SENSITIVITY=DISABLED");
  ASSERT_TRUE(disabled != SQL_NULL_HDBC);
  const CursorSpec dynamic{SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 5, 0, false};
  s = OpenStmt(dynamic, disabled);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  const std::string sql = "SELECT k, v FROM fx_rows ORDER BY k";
  ASSERT_TRUE(CheckOn(s, Run(s, sql), Where(dynamic, sql)));
  EXPECT_EQ(ReadSettled(s).type, static_cast<SQLULEN>(SQL_CURSOR_STATIC)) << Where(dynamic, sql);

  const CursorSpec rowver{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_ROWVER, 5, 0, false};
  s = OpenStmt(rowver);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, Run(s, sql), Where(rowver, sql)));
  EXPECT_EQ(ReadSettled(s).concurrency, static_cast<SQLULEN>(SQL_CONCUR_VALUES)) << Where(rowver, sql);
}

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollFixture, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
