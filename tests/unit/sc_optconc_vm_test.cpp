// Row locks and compared values through the JDBC agent on real back ends:
// on PostgreSQL with autocommit off, rows locked under lock concurrency
// keep another connection's UPDATE waiting until lock_timeout refuses it,
// while an unlocked row stays free and the rollback frees the locked ones;
// the keys are BIGINT values beyond 32 bits. On HSQLDB, the values of a
// keyset rowset are read back by blocks of keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_fetch.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/cursor/ss.h"
#include "tests/support/cursor_vm.h"
#include "tests/unit/agent_testing.h"
#include "tests/unit/keyset_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

struct OptConcVm : CursorVmTest {
  // A keyset-driven cursor, rowset size 5, and the other user.
  void Connect(const AgentBackEnd &db, const std::string &url) {
    ASSERT_NO_FATAL_FAILURE(CursorVmTest::Connect(db, url, true));
    f.state.cursorType = CS_KEYSET_DRIVEN;
    f.state.keysetSize = 0;
    f.state.rowsetSize = 5;
  }
};

// PostgreSQL, autocommit off, lock concurrency: the rowset's rows are locked
// by dummy UPDATEs of their BIGINT keys; the other connection's UPDATE of a
// locked row fails under lock_timeout, of an unlocked one succeeds; after
// the rollback the locked row is free again.
TEST_F(OptConcVm, LockedRowsRefuseAnotherUpdateOnPostgres) {
  AgentBackEnd pg{};
  AGENT_REQUIRE_POSTGRES(pg);
  ASSERT_NO_FATAL_FAILURE(Connect(pg, pg.url));
  const std::string table = "lk_" + std::to_string(getpid());
  Exec(conn, "DROP TABLE IF EXISTS " + table);
  Exec(conn, "CREATE TABLE " + table + " (k BIGINT PRIMARY KEY, x VARCHAR(10))");
  for (int i = 1; i <= 8; ++i)
    Exec(conn,
         "INSERT INTO " + table + " VALUES (" + std::to_string(5000000000LL + i) + ", 'v" + std::to_string(i) + "')");
  const AgentSqlAtExit drop(other, "DROP TABLE IF EXISTS " + table);

  int32_t off = 0;
  ASSERT_EQ(holder.table->DRV_SetOption(conn, AGENT_AUTOCOMMIT, &off), 0);
  f.state.concurrency = CS_LOCK;
  EXPECT_EQ(f.state.lockByUpdate, 1u);  // the JDBC agent locks by UPDATE
  ASSERT_NO_FATAL_FAILURE(Key("k", table.c_str(), -5));
  ASSERT_EQ(f.Statement("SELECT k, x FROM " + table + " ORDER BY k"), ERR_NONE);
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE) << FirstError(stmt);
  ASSERT_EQ(f.state.rowCount, 8);
  ASSERT_EQ(scs_p_LockRows(&f.state, 2, 3), ERR_NONE) << FirstError(aux1);  // keys ..03 to ..05

  Exec(other, "SET lock_timeout = '300ms'");
  EXPECT_NE(AgentExec(AgentConn(other), ("UPDATE " + table + " SET x = 'o' WHERE k = 5000000004").c_str()), 0);
  const std::string refused = FirstError(other);
  EXPECT_NE(refused.find("55P03"), std::string::npos) << refused;  // lock_not_available
  Exec(other, "UPDATE " + table + " SET x = 'o' WHERE k = 5000000007");

  ASSERT_EQ(holder.table->DRV_Rollback(conn), 0);
  Exec(other, "UPDATE " + table + " SET x = 'o' WHERE k = 5000000004");
}

// HSQLDB: a keyset-driven cursor under values concurrency reads the values
// of a rowset by blocks of keys (two keys a block here), the rows in key
// order.
TEST_F(OptConcVm, ValuesByBlocksOnHsqldb) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqldbUrl("optconc")));
  Exec(conn, "CREATE TABLE t (k INTEGER PRIMARY KEY, a VARCHAR(10), b INTEGER)");
  for (int i = 1; i <= 12; ++i)
    Exec(conn, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'a" + std::to_string(i) + "', " +
                   std::to_string(i * 10) + ")");
  ASSERT_NO_FATAL_FAILURE(Key("k", "t", 4));
  f.TableColumns({"a", "b"});
  f.state.concurrency = CS_VALUES;
  f.state.maxParams = 2;
  ASSERT_EQ(f.Statement("SELECT b FROM t ORDER BY k"), ERR_NONE);
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE) << FirstError(stmt);
  int32_t blocks = 0, last = 0, perBlock = 0;
  ASSERT_EQ(scs_p_GetBlockSizes(&f.state, &blocks, &last, &perBlock), ERR_NONE);
  ASSERT_EQ(blocks, 3);
  // The rowset statement: the keyset's ORDER BY, then the key predicate.
  const std::string ordered = f.state.mainAnalysis.outText;
  ASSERT_EQ(SCR_AnalyseSQL(&f.state.mainAnalysis, ordered.c_str(), 1, 0), ERR_NONE);
  ASSERT_EQ(KS_KeyWhereBuild(&f.state.mainAnalysis, &f.keyset, perBlock), ERR_NONE);
  ASSERT_EQ(scs_p_GetOptConcColVals(&f.state, nullptr, 4, blocks, perBlock, last), ERR_NONE) << FirstError(aux2);
  ASSERT_NE(f.state.valuesRows, nullptr);
  ASSERT_EQ(f.state.valuesRows->rowCount, 5);
  for (int32_t r = 0; r < 5; ++r) {
    EXPECT_EQ(AgentCellText(f.state.valuesRows, 0, r), "a" + std::to_string(5 + r));
    EXPECT_EQ(AgentCellText(f.state.valuesRows, 1, r), std::to_string((5 + r) * 10));
  }
}

// HSQLDB: a static cursor under values concurrency reads the result once,
// then the values once on auxiliary statement 2; row -1 at rowset 1 is the
// last row, row 0 at rowset 5 the last full rowset, and each row's values
// sit at its row number.
TEST_F(OptConcVm, StaticFetchOnHsqldb) {
  ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqldbUrl("static")));
  Exec(conn, "CREATE TABLE t (k INTEGER PRIMARY KEY, a VARCHAR(10))");
  for (int i = 1; i <= 7; ++i)
    Exec(conn, "INSERT INTO t VALUES (" + std::to_string(i) + ", 'a" + std::to_string(i) + "')");
  ASSERT_NO_FATAL_FAILURE(Key("k", "t", 4));
  f.TableColumns({"a"});
  f.state.cursorType = CS_STATIC;
  f.state.concurrency = CS_VALUES;
  const char *sql = "SELECT k, a FROM t ORDER BY k";
  ASSERT_EQ(f.Statement(sql), ERR_NONE);
  ASSERT_EQ(SS_Create(&f.state.staticResult), ERR_NONE);
  ASSERT_EQ(holder.table->DRV_Prepare(stmt, sql), 0);
  ASSERT_EQ(holder.table->DRV_Execute(stmt), 0);
  struct Step {
    int32_t rowsetSize, row;
    std::vector<std::string> keys;
  } steps[] = {{1, -1, {"7"}}, {5, 0, {"3", "4", "5", "6", "7"}}, {5, 2, {"2", "3", "4", "5", "6"}}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.row);
    f.state.rowsetSize = s.rowsetSize;
    RS_Free(&f.state.rowset);
    ASSERT_EQ(RS_Create(&f.state.rowset, s.rowsetSize), ERR_NONE);
    ASSERT_EQ(scs_p_FetchStatic(&f.state, f.state.rowset, s.row), ERR_NONE) << FirstError(aux2);
    const RowBuffer *rows = f.state.rowset->rows;
    ASSERT_EQ(rows->rowCount, int32_t(s.keys.size()));
    for (int32_t r = 0; r < rows->rowCount; ++r) {
      EXPECT_EQ(AgentCellText(rows, 0, r), s.keys[size_t(r)]);
      const int32_t at = f.state.currentRow - 1 + r;
      EXPECT_EQ(AgentCellText(f.state.valuesRows, 0, at), "a" + s.keys[size_t(r)]);
    }
  }
  EXPECT_EQ(f.state.rowCount, 7);
  EXPECT_NE(holder.table->DRV_Fetch(stmt, 1, f.state.rowset->rows), 0);  // the result was closed
}

}  // namespace
