// Every result of a batch of statements, under every cursor type, through
// the unixODBC Driver Manager on H2, HSQLDB and PostgreSQL, both builds.
//
// A batch executed on a scrollable cursor runs as a static read-only one
// (01S02). However its rows are cached, SQLMoreResults must then reach each
// later result in order, row counts and result sets alike, and each later
// statement must have run. A back end's own answer is the forward-only
// cursor's: every other cursor type must deliver exactly that; on
// PostgreSQL, which runs a batch as separate statements, the answer is also
// written out.
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// The cursor types to execute the batch under.
constexpr CursorKind kKinds[] = {kForwardOnlyCursor, kStaticCursor, kKeysetCursor, MixedCursor(5), kDynamicCursor};

// A batch and, on PostgreSQL, its results: "count <n>" for a row count,
// "rows <k> ..." for a result set; then v of row 1 afterwards.
struct Batch {
  const char *name;
  const char *sql;
  std::vector<std::string> postgresResults;
  const char *v1After;
};

const Batch kBatches[] = {
    {"InsertSelectUpdate",
     "INSERT INTO br_rows VALUES (3, 'c'); SELECT k FROM br_rows ORDER BY k; UPDATE br_rows SET v = 'z' WHERE k = 1",
     {"count 1", "rows 1 2 3", "count 1"},
     "z"},
    {"TwoSelects", "SELECT k FROM br_rows WHERE k = 1; SELECT k FROM br_rows ORDER BY k DESC",
     {"rows 1", "rows 2 1"},
     "a"},
    {"SelectThenUpdate", "SELECT k FROM br_rows ORDER BY k; UPDATE br_rows SET v = 'y' WHERE k = 1",
     {"rows 1 2", "count 1"},
     "y"},
};

class BatchResultsE2e : public E2eTest {
 protected:
  void TearDown() override {
    if (stmt_ != SQL_NULL_HSTMT) ExecQuiet("DROP TABLE br_rows");
    E2eTest::TearDown();
  }

  // A fresh statement over table br_rows: (1, 'a'), (2, 'b').
  void Rows() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = SQL_NULL_HSTMT;
    ASSERT_TRUE(CheckDbc(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), "SQLAllocHandle(STMT)"));
    ExecQuiet("DROP TABLE br_rows");
    ASSERT_TRUE(Exec("CREATE TABLE br_rows (k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10))"));
    ASSERT_TRUE(Exec("INSERT INTO br_rows VALUES (1, 'a')"));
    ASSERT_TRUE(Exec("INSERT INTO br_rows VALUES (2, 'b')"));
  }

  // The batch executed under kind; every result read in turn until
  // SQLMoreResults answers SQL_NO_DATA. An error ends the list with
  // "error <SQLSTATE>".
  std::vector<std::string> Results(const CursorKind &kind, const char *sql) {
    std::vector<std::string> out;
    const auto attr = [this](SQLINTEGER attribute, SQLULEN value) {
      return CheckStmt(SQLSetStmtAttr(stmt_, attribute, reinterpret_cast<SQLPOINTER>(value), 0), "attribute");
    };
    if (!attr(SQL_ATTR_CURSOR_TYPE, kind.type)) return {"error setting cursor type"};
    if (kind.keysetSize != 0 && !attr(SQL_ATTR_KEYSET_SIZE, kind.keysetSize)) return {"error setting keyset size"};
    SQLRETURN rc = ExecDirect(stmt_, sql);
    for (int guard = 0; guard < 10; ++guard) {
      if (!SQL_SUCCEEDED(rc)) {
        out.push_back("error " + FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state);
        return out;
      }
      SQLSMALLINT columns = 0;
      if (!CheckStmt(SQLNumResultCols(stmt_, &columns), "columns")) return out;
      if (columns == 0) {
        SQLLEN count = -2;
        if (!CheckStmt(SQLRowCount(stmt_, &count), "row count")) return out;
        out.push_back("count " + std::to_string(count));
      } else {
        std::string rows = "rows";
        SQLINTEGER k = 0;
        SQLLEN ind = 0;
        while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
          if (!CheckStmt(rc, "fetch") || !CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &k, 0, &ind), "get data"))
            return out;
          rows += " " + std::to_string(k);
        }
        out.push_back(rows);
      }
      rc = SQLMoreResults(stmt_);
      if (rc == SQL_NO_DATA) return out;
    }
    out.push_back("no end");
    return out;
  }
};

// Under each cursor type the batch gives the forward-only cursor's results,
// and its last statement ran.
TEST_P(BatchResultsE2e, EveryCursorTypeDeliversEveryResult) {
  for (const Batch &batch : kBatches) {
    SCOPED_TRACE(batch.name);
    ASSERT_NO_FATAL_FAILURE(Rows());
    const std::vector<std::string> forward = Results(kKinds[0], batch.sql);
    if (backend() == Backend::kPostgres) {
      EXPECT_EQ(forward, batch.postgresResults);
    }
    ASSERT_FALSE(forward.empty());
    if (forward.back().rfind("error", 0) == 0) continue;  // this back end takes no batch
    SQLFreeStmt(stmt_, SQL_CLOSE);
    EXPECT_EQ(Scalar("SELECT v FROM br_rows WHERE k = 1"), batch.v1After);
    for (const CursorKind &kind : kKinds) {
      SCOPED_TRACE(kind.name);
      ASSERT_NO_FATAL_FAILURE(Rows());
      EXPECT_EQ(Results(kind, batch.sql), forward);
      SQLFreeStmt(stmt_, SQL_CLOSE);
      EXPECT_EQ(Scalar("SELECT v FROM br_rows WHERE k = 1"), batch.v1After);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scrollable, BatchResultsE2e, ::testing::ValuesIn(ScrollableTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
