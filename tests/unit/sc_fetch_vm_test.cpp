// The fetch engines on HSQLDB, with a second agent connection as the other
// user: a keyset-driven cursor shows a row the other deleted as an empty row
// with status 1 and a value the other changed; a BLOB column (the agent then
// delivers one row a call) still gives full rowsets; a dynamic cursor sees
// a row the other inserted, and walks a nullable ORDER BY column forward and
// backward showing every row once.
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
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/sc_fetch.h"
#include "tests/support/cursor_vm.h"
#include "tests/unit/agent_testing.h"
#include "tests/unit/keyset_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

struct FetchVm : CursorVmTest {
  RowsetStatusTable *rowset = nullptr;

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect(kAgentHsqldb, HsqldbUrl("fetchvm"))); }
  // The cursor's connection and the other user's, both to url; the row
  // count not yet known.
  void Connect(const AgentBackEnd &db, const std::string &url) {
    ASSERT_NO_FATAL_FAILURE(CursorVmTest::Connect(db, url, true));
    f.state.rowCount = -1;
  }
  void TearDown() override {
    RS_Free(&rowset);
    CursorVmTest::TearDown();
  }

  // The rows of the current rowset as "status:cells".
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < rowset->rows->rowCount && r < rowset->count; ++r)
      out.push_back(std::to_string(rowset->statuses[r]) + ":" + Row(rowset->rows, r));
    return out;
  }
  int FetchKeyset(int32_t row) {
    RS_Free(&rowset);
    EXPECT_EQ(RS_Create(&rowset, f.state.rowsetSize), 0);
    return scs_p_FetchKeyset(&f.state, rowset, row);
  }
  int ScrollDynamic(uint16_t orientation, int32_t offset) {
    RS_Free(&rowset);
    EXPECT_EQ(RS_Create(&rowset, f.state.rowsetSize), 0);
    return scs_p_ScrollDynamic(&f.state, offset, orientation, rowset);
  }
  // Every key of sql in order.
  std::vector<std::string> All(const char *sql) { return AllRows(aux1, sql); }
  // The first column of each row shown.
  std::vector<std::string> Keys() const {
    std::vector<std::string> out;
    for (int32_t r = 0; r < rowset->rows->rowCount; ++r) out.push_back(AgentCellText(rowset->rows, 0, r));
    return out;
  }
};

// A keyset over 100 rows, rowset 10: the other user deletes key 14 and
// changes key 17; the second rowset shows key 14's row empty with status 1
// in its place and key 17's new value.
TEST_F(FetchVm, KeysetShowsOtherUsersDeleteAndUpdate) {
  Exec(conn, "CREATE TABLE t (k INTEGER PRIMARY KEY, x INTEGER)");
  Exec(conn, "INSERT INTO t SELECT n, n * 2 FROM (SELECT ROWNUM() AS n FROM INFORMATION_SCHEMA.COLUMNS) "
             "WHERE n <= 100");
  f.Keys({"k"});
  f.TableColumns({"x"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  f.state.rowsetSize = 10;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT k, x FROM t ORDER BY k"));
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE) << FirstError(stmt);
  ASSERT_EQ(f.state.rowCount, 100);
  Exec(other, "DELETE FROM t WHERE k = 14");
  Exec(other, "UPDATE t SET x = 999 WHERE k = 17");
  ASSERT_EQ(FetchKeyset(11), ERR_NONE) << FirstError(stmt) << " / " << FirstError(aux2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"0:11|22", "0:12|24", "0:13|26", "1:NULL|NULL", "0:15|30",
                                               "0:16|32", "0:17|999", "0:18|36", "0:19|38", "0:20|40"}));
  EXPECT_EQ(f.keyset.statuses[13], RS_ROW_DELETED);
  // The last rowset: 0 gives rows 91 to 100.
  ASSERT_EQ(FetchKeyset(0), ERR_NONE) << FirstError(stmt);
  EXPECT_EQ(f.state.currentRow, 91);
  EXPECT_EQ(Keys().front(), "91");
  EXPECT_EQ(Keys().back(), "100");
}

// A BLOB column: the agent delivers its rows one a call, and every rowset of
// 10 rows still comes whole, none taken for deleted.
TEST_F(FetchVm, BlobColumnGivesFullRowsets) {
  Exec(conn, "CREATE TABLE b (k INTEGER PRIMARY KEY, data BLOB)");
  for (int i = 1; i <= 30; ++i) Exec(conn, "INSERT INTO b VALUES (" + std::to_string(i) + ", X'0102030405')");
  f.Keys({"k"});
  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  f.state.rowsetSize = 10;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT k, data FROM b"));
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE) << FirstError(stmt);
  for (int32_t row : {1, 11, 21}) {
    SCOPED_TRACE(row);
    ASSERT_EQ(FetchKeyset(row), ERR_NONE) << FirstError(stmt);
    ASSERT_EQ(rowset->rows->rowCount, 10);
    for (int32_t r = 0; r < 10; ++r) {
      EXPECT_EQ(rowset->statuses[r], RS_ROW_SUCCESS) << r;
      EXPECT_EQ(Row(rowset->rows, r), std::to_string(row + r) + "|bytes5");
    }
  }
  for (int32_t k = 0; k < 30; ++k) EXPECT_EQ(f.keyset.statuses[k], RS_ROW_SUCCESS) << k;
}

// A dynamic cursor, rowset 5: a row the other user inserts after the first
// rowset appears in the next one.
TEST_F(FetchVm, DynamicSeesOtherUsersInsert) {
  Exec(conn, "CREATE TABLE t (k INTEGER PRIMARY KEY, x INTEGER)");
  for (int i = 1; i <= 10; ++i) Exec(conn, "INSERT INTO t VALUES (" + std::to_string(i * 10) + ", " + std::to_string(i) + ")");
  f.Keys({"k"});
  f.TableColumns({"x"});
  f.state.cursorType = CS_DYNAMIC;
  f.state.rowsetSize = 5;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT k, x FROM t ORDER BY k"));
  const int rc = ScrollDynamic(FETCH_FIRST, 0);
  ASSERT_EQ(rc, ERR_NONE) << FirstError(stmt) << " / " << FirstError(aux1);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"10", "20", "30", "40", "50"}));
  Exec(other, "INSERT INTO t VALUES (55, 0)");
  ASSERT_EQ(ScrollDynamic(FETCH_NEXT, 0), ERR_NONE) << FirstError(stmt);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"55", "60", "70", "80", "90"}));
  EXPECT_EQ(f.state.currentRow, -1);
  ASSERT_EQ(ScrollDynamic(FETCH_NEXT, 0), ERR_NONE) << FirstError(stmt);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"100"}));
  EXPECT_EQ(f.state.currentRow, -4);
  EXPECT_EQ(ScrollDynamic(FETCH_NEXT, 0), ERR_BEYOND_END);
}

// Ordered by a nullable column (HSQLDB sorts NULLs first either way): NEXT
// from FIRST and PRIOR from LAST list every row exactly once, in the
// statement's order.
TEST_F(FetchVm, DynamicWalksANullableColumnBothWays) {
  Exec(conn, "CREATE TABLE t (k INTEGER PRIMARY KEY, x VARCHAR(10))");
  for (int i = 1; i <= 20; ++i) {
    const std::string x = i % 4 == 0 ? "NULL" : "'v" + std::to_string(i % 5) + "'";
    Exec(conn, "INSERT INTO t VALUES (" + std::to_string(i) + ", " + x + ")");
  }
  f.Keys({"k"});
  f.TableColumns({"x"});
  f.state.cursorType = CS_DYNAMIC;
  f.state.rowsetSize = 5;
  for (const char *order : {"x", "x DESC"}) {
    SCOPED_TRACE(order);
    const std::string sql = std::string("SELECT k, x FROM t ORDER BY ") + order;
    ASSERT_EQ(ERR_NONE, f.Statement(sql));
    const std::vector<std::string> expected = All((std::string("SELECT k FROM t ORDER BY ") + order + ", k").c_str());
    ASSERT_EQ(expected.size(), 20u);
    std::vector<std::string> forward, backward;
    int rc = ScrollDynamic(FETCH_FIRST, 0);
    for (int steps = 0; rc == ERR_NONE && steps < 20; ++steps) {
      for (const std::string &k : Keys()) forward.push_back(k);
      rc = ScrollDynamic(FETCH_NEXT, 0);
    }
    EXPECT_EQ(rc, ERR_BEYOND_END) << FirstError(stmt) << " / " << FirstError(aux1);
    EXPECT_EQ(forward, expected);
    rc = ScrollDynamic(FETCH_LAST, 0);
    for (int steps = 0; rc == ERR_NONE && steps < 20; ++steps) {
      const std::vector<std::string> keys = Keys();
      backward.insert(backward.begin(), keys.begin(), keys.end());
      rc = ScrollDynamic(FETCH_PRIOR, 0);
    }
    EXPECT_EQ(rc, ERR_BEFORE_START) << FirstError(stmt) << " / " << FirstError(aux1);
    EXPECT_EQ(backward, expected);
  }
}

// On PostgreSQL, a BIGINT key (bound as text, typed by the server): the
// keyset's rowset shows the other user's delete and update.
struct FetchPostgres : FetchVm {
  void SetUp() override {}
};

TEST_F(FetchPostgres, KeysetWithBigintKey) {
  AgentBackEnd pg{};
  AGENT_REQUIRE_POSTGRES(pg);
  ASSERT_NO_FATAL_FAILURE(Connect(pg, pg.url));
  const std::string table = "fetch_big_" + std::to_string(getpid());
  Exec(conn, "DROP TABLE IF EXISTS " + table);
  Exec(conn, "CREATE TABLE " + table + " (k BIGINT PRIMARY KEY, x INTEGER)");
  for (int i = 1; i <= 12; ++i)
    Exec(conn, "INSERT INTO " + table + " VALUES (" + std::to_string(5000000000LL + i) + ", " + std::to_string(i) + ")");
  const AgentSqlAtExit drop(conn, "DROP TABLE " + table);
  f.Keys({"k"});
  f.TableColumns({"x"});
  for (auto *columns : {f.keyset.keyColumns, f.state.tableColumns}) {
    auto *column = static_cast<TblColDesc *>(arr_At(columns, 0));
    ASSERT_NE(column, nullptr);
    std::snprintf(column->table, sizeof column->table, "%s", table.c_str());
  }
  static_cast<TblColDesc *>(arr_At(f.keyset.keyColumns, 0))->sqlType = -5;  // SQL_BIGINT
  f.state.cursorType = CS_KEYSET_DRIVEN;
  f.state.keysetSize = 0;
  f.state.rowsetSize = 5;
  ASSERT_EQ(ERR_NONE, f.Statement("SELECT k, x FROM " + table + " ORDER BY k"));
  ASSERT_EQ(KS_GetKeySet_KSD(&f.state), ERR_NONE) << FirstError(stmt);
  ASSERT_EQ(f.state.rowCount, 12);
  Exec(other, "DELETE FROM " + table + " WHERE k = 5000000007");
  Exec(other, "UPDATE " + table + " SET x = 99 WHERE k = 5000000008");
  ASSERT_EQ(FetchKeyset(6), ERR_NONE) << FirstError(stmt) << " / " << FirstError(aux2);
  ASSERT_EQ(rowset->rows->rowCount, 5);
  EXPECT_EQ(rowset->statuses[1], RS_ROW_DELETED);
  EXPECT_EQ(AgentCellText(rowset->rows, 0, 1), "NULL");
  EXPECT_EQ(AgentCellText(rowset->rows, 1, 2), "99");
  for (int32_t r : {0, 2, 3, 4}) EXPECT_EQ(rowset->statuses[r], RS_ROW_SUCCESS) << r;
}

}  // namespace
