// Key columns of the tables of a statement, over the scripted catalog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fake_agent.h"
#include "tests/support/scripted_catalog.h"
#include "util/rowbuf.h"

namespace {

// The scripted catalog itself: a scripted call's rows come back in the
// layout's shape in batches, an unscripted call is empty, and every call is
// logged with its arguments.
TEST(ScriptedCatalogAgent, AnswersScriptedRowsInTheLayout) {
  JDBC_LibReady = 1;  // set by the library's start-up in a driver
  FakeAgent fake;
  ScriptedCatalog cat;
  cat.Fill(&fake.ops());
  uint32_t server = 0, conn = 0, stmt = 0;
  ASSERT_EQ(fake.ops().DRV_AllocServer(nullptr, &server), 0);
  AgentConnectRequest request{};
  ASSERT_EQ(fake.ops().DRV_Connect(server, &request, &conn), 0);
  ASSERT_EQ(fake.ops().DRV_AllocStmt(conn, &stmt), 0);

  cat.Answer(AGENT_SLOT_DRV_DDPrimaryKeys, {std::nullopt, "S", "T"},
             {{{}, "S", "T", "A", 1}, {{}, "S", "T", "B", 2}, {{}, "S", "T", "C", 3}});
  CatalogArgs args{{nullptr, "S", "T"}, {}};
  ASSERT_EQ(fake.ops().DRV_DDPrimaryKeys(stmt, &args), 0);
  RowBuffer rows{};
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 2, &rows), 0);
  ASSERT_EQ(rows.colCount, 6);
  EXPECT_EQ(rows.rowCount, 2);
  EXPECT_EQ(rows.cols[3].tag, BT_CSTR);
  EXPECT_EQ(rows.cols[4].tag, BT_I16);
  EXPECT_EQ(rows.cols[0].ind[0], kRbIndNull);
  EXPECT_STREQ(reinterpret_cast<const char *>(CB_Cell(&rows.cols[3], 1)), "B");
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 2, &rows), 0);
  EXPECT_EQ(rows.rowCount, 1);
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 2, &rows), 0);
  EXPECT_EQ(rows.rowCount, 0);

  // Wide: tag 25; an unscripted call is empty; a failing call answers.
  cat.wide = true;
  cat.Answer(AGENT_SLOT_DRV_DDSpecialColumns, {std::nullopt, std::nullopt, "T"}, {{0, "K\xC3\xA9", 4}});
  CatalogArgs special{{nullptr, nullptr, "T"}, {1, 0, 0}};
  ASSERT_EQ(fake.ops().DRV_DDSpecialColumns(stmt, &special), 0);
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 1);
  EXPECT_EQ(rows.cols[1].tag, BT_WSTR);
  uint16_t units[3];
  std::memcpy(units, CB_Cell(&rows.cols[1], 0), sizeof units);
  EXPECT_EQ(units[0], u'K');
  EXPECT_EQ(units[1], 0xE9);
  EXPECT_EQ(units[2], 0);
  CatalogArgs other{{nullptr, nullptr, "U"}, {}};
  ASSERT_EQ(fake.ops().DRV_DDStatistics(stmt, &other), 0);
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 10, &rows), 0);
  EXPECT_EQ(rows.colCount, 13);
  EXPECT_EQ(rows.rowCount, 0);
  cat.Fail(AGENT_SLOT_DRV_DDTables, {std::nullopt, std::nullopt, "X"}, 15);
  CatalogArgs tables{{nullptr, nullptr, "X"}, {}};
  EXPECT_EQ(fake.ops().DRV_DDTables(stmt, &tables), 15);
  RB_Destroy(&rows);

  const std::vector<CatalogCall> calls = cat.CatalogCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].slot, AGENT_SLOT_DRV_DDSpecialColumns);
  EXPECT_EQ(calls[1].names[2], "T");
  EXPECT_FALSE(calls[1].names[0].has_value());
  EXPECT_EQ(calls[1].options[0], 1);
  ASSERT_EQ(fake.ops().DRV_FreeStmt(stmt), 0);
  EXPECT_EQ(cat.OpenStatements(), 0);
  EXPECT_EQ(cat.Count(AGENT_SLOT_DRV_AllocStmt), 1);
  ASSERT_EQ(fake.ops().DRV_Disconnect(conn), 0);
  ASSERT_EQ(fake.ops().DRV_FreeServer(server), 0);
}

}  // namespace
