// The keyset's statements run on HSQLDB and PostgreSQL: the whole keyset of
// a keyset-driven cursor (spilled to the cache's files when large), rows read
// back by 255 keys in one statement, and window walks of a dynamic cursor
// with keyset size 5 that must visit every row once, in the statement's
// order, forward from FIRST and backward from LAST.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/sc_orderby.h"
#include "scrs/sql/sql_analysis.h"
#include "tests/support/cursor_vm.h"
#include "tests/unit/agent_testing.h"
#include "tests/unit/keyset_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

struct KeysetVm : CursorVmTest {
  // A dynamic cursor with rowset and keyset size 5.
  void Connect(const AgentBackEnd &db, const std::string &url) {
    ASSERT_NO_FATAL_FAILURE(CursorVmTest::Connect(db, url, false));
    f.state.cursorType = CS_DYNAMIC;
    f.state.rowsetSize = 5;
    f.state.keysetSize = 5;
  }

  // Every row of sql, rendered.
  std::vector<std::string> All(const char *sql) { return AllRows(stmt, sql); }

  // The key rows of every window, NEXT from FIRST (forward) or PRIOR from
  // LAST (backward, each window put back in order in front), until 82.
  std::vector<std::string> Walk(bool backward) {
    std::vector<std::string> seen;
    uint16_t orientation = backward ? FETCH_LAST : FETCH_FIRST;
    for (int steps = 0; steps < 100; ++steps) {
      const int rc = KS_RefillWindow(&f.state, orientation, 0);
      if (rc == ERR_NO_DATA) break;
      if (rc != ERR_NONE) {
        ADD_FAILURE() << "refill " << rc << ": " << FirstError(aux1);
        break;
      }
      const RowBuffer *keys = f.keyset.keyRows;
      EXPECT_EQ(keys->colCount, f.keyset.keyColumns->count);
      EXPECT_EQ(f.keyset.statusCount, 5);
      std::vector<std::string> window;
      for (int32_t r = 0; r < keys->rowCount; ++r) window.push_back(Row(keys, r));
      for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(f.keyset.statuses[r], r < keys->rowCount ? 0 : 3);
      if (backward) seen.insert(seen.begin(), window.begin(), window.end());
      else seen.insert(seen.end(), window.begin(), window.end());
      orientation = backward ? FETCH_PRIOR : FETCH_NEXT;
    }
    return seen;
  }
};

std::string HsqlUrl() { return CursorVmTest::HsqldbUrl("ksvm"); }

// Connects to the PostgreSQL test server in a schema of this process's own
// (the server is shared by the tests running in parallel), dropped at the
// end of the test.
#define CONNECT_POSTGRES_SCHEMA()                                     \
  AgentBackEnd pg{};                                                  \
  AGENT_REQUIRE_POSTGRES(pg);                                         \
  ASSERT_NO_FATAL_FAILURE(Connect(pg, pg.url));                       \
  const std::string schema = "ks_walk_" + std::to_string(getpid());  \
  Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");               \
  Exec("CREATE SCHEMA " + schema);                                    \
  Exec("SET search_path TO " + schema);                               \
  const AgentSqlAtExit dropSchema(conn, "DROP SCHEMA " + schema + " CASCADE")

// Keys (c, a, b) with ORDER BY a, b: the ORDER BY names two of the keys, the
// seek positions map a and b to their own key columns and c breaks the ties.
void WalkKeyOrderedByTwoOfItsColumns(KeysetVm *t) {
  t->Exec("CREATE TABLE t (c INTEGER, a INTEGER, b INTEGER, PRIMARY KEY (c, a, b))");
  for (int i = 1; i <= 23; ++i) {
    t->Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", " + std::to_string(i % 3) + ", " +
            std::to_string(i % 2) + ")");
  }
  KeysetFixture &f = t->f;
  f.Keys({"c", "a", "b"});
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT a, b FROM t ORDER BY a, b"));
  EXPECT_EQ(f.Marks(), "c=0 a=1 b=2");
  EXPECT_EQ(f.state.orderingCount, 3);
  const std::vector<std::string> expected = t->All("SELECT c, a, b FROM t ORDER BY a, b, c");
  ASSERT_EQ(expected.size(), 23u);
  EXPECT_EQ(t->Walk(false), expected);
  EXPECT_EQ(t->Walk(true), expected);
}

// A nullable ORDER BY column x and the key k, ascending and descending:
// HSQLDB sorts NULLs first in both directions, so the backward scan places
// them itself; PostgreSQL sorts them high.
void WalkNullableColumn(KeysetVm *t) {
  t->Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, x VARCHAR(10))");
  for (int i = 1; i <= 22; ++i) {
    const std::string x = i % 4 == 0 ? "NULL" : "'v" + std::to_string(i % 5) + "'";
    t->Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", " + x + ")");
  }
  KeysetFixture &f = t->f;
  f.Keys({"k"});
  f.TableColumns({"x"});
  for (const char *order : {"x", "x DESC"}) {
    SCOPED_TRACE(order);
    const std::string sql = std::string("SELECT k, x FROM t ORDER BY ") + order;
    ASSERT_EQ(ERR_NONE, f.Statement(sql.c_str()));
    const std::vector<std::string> expected = t->All((sql + ", k").c_str());
    std::vector<std::string> keys;
    for (const std::string &row : expected) keys.push_back(row.substr(0, row.find('|')));
    ASSERT_EQ(keys.size(), 22u);
    EXPECT_EQ(t->Walk(false), keys);
    EXPECT_EQ(t->Walk(true), keys);
  }
}

TEST_F(KeysetVm, WindowWalkOverAKeyOrderedByTwoOfItsColumns) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqlUrl()));
  EXPECT_EQ(f.state.nullCollation, 2);  // HSQLDB: NULLs first in both directions
  EXPECT_EQ(f.state.noCatalogs, 0u);
  WalkKeyOrderedByTwoOfItsColumns(this);
}

TEST_F(KeysetVm, WindowWalkOverANullableColumn) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqlUrl()));
  WalkNullableColumn(this);
}

TEST_F(KeysetVm, WindowWalkOverAKeyOrderedByTwoOfItsColumnsOnPostgres) {
  CONNECT_POSTGRES_SCHEMA();
  EXPECT_EQ(f.state.nullCollation, 0);  // NULLs high
  WalkKeyOrderedByTwoOfItsColumns(this);
}

TEST_F(KeysetVm, WindowWalkOverANullableColumnOnPostgres) {
  CONNECT_POSTGRES_SCHEMA();
  WalkNullableColumn(this);
}

// 6000 keys spill to the cache's files and come back in the ORDER BY's
// order, ties broken by the key; a following keyset of 10 keys on the same
// cursor is held in memory from window start 0.
TEST_F(KeysetVm, WholeKeysetSpillsThenFitsInMemory) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqlUrl()));
  Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, x INTEGER)");
  Exec("INSERT INTO t SELECT n, MOD(n * 7, 13) FROM (SELECT ROWNUM() AS n FROM INFORMATION_SCHEMA.COLUMNS A, "
       "INFORMATION_SCHEMA.COLUMNS B) WHERE n <= 6000");
  f.Keys({"k"});
  f.TableColumns({"x"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT x FROM t ORDER BY x DESC"));
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE) << FirstError(stmt);
  EXPECT_EQ(f.state.rowCount, 6000);
  EXPECT_EQ(f.keyset.statusCount, 6000);
  EXPECT_EQ(f.keyset.cache.state, DSC_SPILLED);
  EXPECT_EQ(f.keyset.windowStart, -1);
  const std::vector<std::string> expected = All("SELECT k FROM t ORDER BY x DESC, k");
  ASSERT_EQ(expected.size(), 6000u);
  std::vector<std::string> keys;
  for (int32_t first = 0; first < 6000; first += 1000) {
    ASSERT_EQ(DSC_MoveWindow(&f.keyset.cache, first, 1000, &f.keyset.windowStart, f.keyset.keyRows), ERR_NONE);
    for (int32_t r = first; r < first + 1000; ++r) keys.push_back(Row(f.keyset.keyRows, r - f.keyset.windowStart));
  }
  EXPECT_EQ(keys, expected);

  ASSERT_EQ(ERR_NONE, f.Statement("SELECT x FROM t WHERE k <= 10 ORDER BY x"));
  f.state.flags |= CSF_ROWSET_QUERY;  // prepared before: analysed again
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  EXPECT_EQ(f.state.rowCount, 10);
  EXPECT_EQ(f.keyset.cache.state, DSC_EMPTY);
  EXPECT_EQ(f.keyset.windowStart, 0);
  ASSERT_EQ(f.keyset.keyRows->rowCount, 10);
  std::vector<std::string> ten;
  for (int32_t r = 0; r < 10; ++r) ten.push_back(Row(f.keyset.keyRows, r));
  EXPECT_EQ(ten, All("SELECT k FROM t WHERE k <= 10 ORDER BY x, k"));
}

// A key query the database refuses: its message reaches the user's own
// statement, not the auxiliary one, replacing what that statement held.
TEST_F(KeysetVm, RefusedKeyQueryReportsOnTheUsersStatement) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqlUrl()));
  Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, x INTEGER)");
  f.Keys({"nokey"});
  f.TableColumns({"x"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT x FROM t ORDER BY x"));
  JDBC_ErrorListPost(JDBC_StmtErrorList(stmt), ERR_GENERAL);  // an earlier record, cleared
  EXPECT_NE(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  const std::vector<std::string> errors = AgentErrors(stmt);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("NOKEY"), std::string::npos) << errors[0];
  EXPECT_TRUE(AgentErrors(aux1).empty());
}

// A rowset of 255 keys is read back with one statement of 255 markers.
TEST_F(KeysetVm, RowsByKeysWith255Markers) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqlUrl()));
  Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, x INTEGER)");
  Exec("INSERT INTO t SELECT n, MOD(n, 7) FROM (SELECT ROWNUM() AS n FROM INFORMATION_SCHEMA.COLUMNS) "
       "WHERE n <= 300");
  f.Keys({"k"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  f.state.rowsetSize = 255;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT k, x FROM t ORDER BY k"));
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  ASSERT_EQ(f.keyset.keyRows->rowCount, 300);
  Exec("DELETE FROM t WHERE k = 20");
  RowBuffer *rows = nullptr;
  ASSERT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 10, &rows), ERR_NONE)
      << FirstError(aux2);
  const std::string text = f.state.aux2Analysis.outText;
  size_t markers = 0;
  for (char ch : text) markers += ch == '?' ? 1 : 0;
  EXPECT_EQ(markers, 255u);
  EXPECT_EQ(f.state.aux2State, CS_AUX2_ROWS_BY_KEYS);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->rowCount, 254);  // key 20 is gone
  std::vector<std::string> got;
  for (int32_t r = 0; r < rows->rowCount; ++r) got.push_back(Row(rows, r));
  EXPECT_EQ(got, All("SELECT k FROM t WHERE k BETWEEN 11 AND 265 ORDER BY k"));
  RB_Destroy(rows);
  heap_Free(rows);
}

// A BIGINT key on PostgreSQL (bound as text, typed by the server through
// stringtype=unspecified): the window walk and the rows by keys.
TEST_F(KeysetVm, BigintKeyOnPostgres) {
  AgentBackEnd pg{};
  AGENT_REQUIRE_POSTGRES(pg);
  ASSERT_NO_FATAL_FAILURE(Connect(pg, pg.url));
  EXPECT_EQ(f.state.noCatalogs, 1u);  // no catalogs in PostgreSQL's DML
  EXPECT_EQ(f.state.nullCollation, 0);  // NULLs high
  Exec("DROP TABLE IF EXISTS ks_big");
  Exec("CREATE TABLE ks_big (k BIGINT PRIMARY KEY, x VARCHAR(10))");
  for (int i = 1; i <= 12; ++i) {
    const std::string x = i % 4 == 0 ? "NULL" : "'v" + std::to_string(i % 3) + "'";
    Exec("INSERT INTO ks_big VALUES (" + std::to_string(5000000000LL + i) + ", " + x + ")");
  }
  f.Keys({"k"});
  f.TableColumns({"x"});
  auto *key = static_cast<TblColDesc *>(arr_At(f.keyset.keyColumns, 0));
  ASSERT_NE(key, nullptr);
  std::snprintf(key->table, sizeof key->table, "%s", "ks_big");
  key->sqlType = -5;  // SQL_BIGINT
  auto *x = static_cast<TblColDesc *>(arr_At(f.state.tableColumns, 0));
  ASSERT_NE(x, nullptr);
  std::snprintf(x->table, sizeof x->table, "%s", "ks_big");
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT k, x FROM ks_big ORDER BY x DESC"));
  const std::vector<std::string> expected = All("SELECT k FROM ks_big ORDER BY x DESC, k");
  ASSERT_EQ(expected.size(), 12u);
  EXPECT_EQ(Walk(false), expected);
  EXPECT_EQ(Walk(true), expected);

  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE);
  ASSERT_EQ(f.keyset.keyRows->rowCount, 12);
  RowBuffer *rows = nullptr;
  ASSERT_EQ(KS_ReadRowsByKeys(&f.state, f.keyset.keyRows, 3, &rows), ERR_NONE)
      << FirstError(aux2);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->rowCount, 5);
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(Row(rows, r), expected[size_t(3 + r)]) << r;
  RB_Destroy(rows);
  heap_Free(rows);
  Exec("DROP TABLE ks_big");
}

}  // namespace
