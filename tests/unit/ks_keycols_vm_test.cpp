// Key columns found through the JDBC agent's catalog on HSQLDB and on the
// PostgreSQL server of scripts/lib/pg.sh, in a Java VM. The connection is
// made through the cursor layer, so it has its key-column cache; the cursor
// reaches the agent through a table that counts the catalog calls.
//
// Table names are handed over as the statement analysis leaves them: folded
// by the back end's identifier case (HSQLDB upper, PostgreSQL lower) and
// quoted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/ks_keycols.h"
#include "scrs/cursor/scs_install.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/tblcoldesc.h"
#include "tests/unit/agent_testing.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// The agent's table with its catalog slots counted.
AgentOps g_counting{};
int g_catalogCalls = 0;

template <int (*AgentOps::*Slot)(uint32_t, const CatalogArgs *)>
int Counted(uint32_t stmt, const CatalogArgs *args) {
  ++g_catalogCalls;
  return (JDBC_AgentTable()->*Slot)(stmt, args);
}

enum class Db { kHsqldb, kPostgres };

struct KeyCase {
  const char *table;  // as created (unquoted names are folded by the back end)
  const char *keys;   // "COLUMN:type" joined by ", ", in the back end's case; "" with 84
};

// Tables and their expected keys. T_1 stands beside TX1, whose names its
// pattern matches; MixKey is created quoted in mixed case.
const KeyCase kCases[] = {
    {"KPK", "ID:4"}, {"KPK2", "A:4, B:12"}, {"KUQ", "A:4"},         {"KNN", "A:4"},
    {"KNO", ""},     {"T_1", "A_B:4"},      {"\"MixKey\"", "Id:4"},
};

const char *const kDdl[] = {
    "CREATE TABLE KPK (ID INT PRIMARY KEY, V VARCHAR(10))",
    "CREATE TABLE KPK2 (A INT, B VARCHAR(3), C INT, PRIMARY KEY (A, B))",
    "CREATE TABLE KUQ (A INT, B VARCHAR(5), UNIQUE (A))",
    "CREATE TABLE KNN (A INT NOT NULL UNIQUE, B INT)",
    "CREATE TABLE KNO (A INT)",
    "CREATE TABLE TX1 (A_B VARCHAR(4), AXB INT, UNIQUE (AXB))",
    "CREATE TABLE T_1 (A_B INT UNIQUE, AXB VARCHAR(3))",
    "CREATE TABLE \"MixKey\" (\"Id\" INT PRIMARY KEY, v INT)",
};

class KeyColumnsVm : public testing::TestWithParam<Db> {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;  // set by the library's start-up in a driver
    // HSQLDB: a database of this fixture alone.
    static int fixtures = 0;
    hsqldbUrl_ = "jdbc:hsqldb:mem:keys" + std::to_string(++fixtures);
    AgentBackEnd db = kAgentHsqldb;
    db.url = hsqldbUrl_.c_str();
    if (GetParam() == Db::kPostgres) AGENT_REQUIRE_POSTGRES(db);
    // The cursor layer over the agent: its connect makes the cache.
    AgentHolder layered{AGH_THREAD_SAFE, JDBC_AgentTable()};
    ASSERT_EQ(SCS_LayerInstall(&layered), &layered);
    AgentConnectRequest request{};
    request.jdbcDriver = const_cast<char *>(db.classList);
    request.url = const_cast<char *>(db.url);
    request.user = const_cast<char *>(db.user);
    request.password = const_cast<char *>(db.password);
    request.options = const_cast<char *>("");
    connectLayer_ = layered.table;
    ASSERT_EQ(connectLayer_->DRV_Connect(AgentServer(), &request, &conn_), 0) << Errors(AgentServer());
    AgentConnRec *rec = AgentConn(conn_);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->keyColumnCache, nullptr);

    if (GetParam() == Db::kPostgres) {
      // A schema of this process: test processes share the server.
      schema_ = "ks_" + std::to_string(getpid());
      (void)AgentExec(rec, ("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE").c_str());
      ASSERT_EQ(AgentExec(rec, ("CREATE SCHEMA " + schema_).c_str()), 0);
      ASSERT_EQ(AgentExec(rec, ("SET search_path TO " + schema_).c_str()), 0);
    }
    for (const char *ddl : kDdl) ASSERT_EQ(AgentExec(rec, ddl), 0) << ddl;

    g_counting = *JDBC_AgentTable();
    g_counting.DRV_DDColumns = &Counted<&AgentOps::DRV_DDColumns>;
    g_counting.DRV_DDPrimaryKeys = &Counted<&AgentOps::DRV_DDPrimaryKeys>;
    g_counting.DRV_DDSpecialColumns = &Counted<&AgentOps::DRV_DDSpecialColumns>;
    g_counting.DRV_DDStatistics = &Counted<&AgentOps::DRV_DDStatistics>;
    g_counting.DRV_DDTables = &Counted<&AgentOps::DRV_DDTables>;
    holder_ = {AGH_THREAD_SAFE, &g_counting};
    state_.holder = &holder_;
    state_.keyset = &keyset_;
    state_.agentConn = conn_;
    state_.quoteChar = '"';
    ASSERT_EQ(g_counting.DRV_AllocStmt(conn_, &state_.aux1Stmt), 0);
    g_catalogCalls = 0;
  }

  void TearDown() override {
    arr_Free(&keyset_.keyColumns, nullptr);
    arr_Free(&tables_, scr_FreeTableRec);
    if (state_.aux1Stmt != 0) {
      EXPECT_EQ(g_counting.DRV_FreeStmt(state_.aux1Stmt), 0);
    }
    if (conn_ == 0) return;
    if (!schema_.empty()) (void)AgentExec(AgentConn(conn_), ("DROP SCHEMA " + schema_ + " CASCADE").c_str());
    EXPECT_EQ(connectLayer_->DRV_Disconnect(conn_), 0);
  }

  std::string Errors(uint32_t handle) {
    std::string out;
    for (const std::string &text : AgentErrors(handle)) out += text + "\n";
    return out;
  }

  // A name as the statement analysis leaves it: an unquoted one folded by
  // the back end's identifier case, then quoted.
  std::string Folded(const std::string &name) const {
    if (!name.empty() && name[0] == '"') return name;
    std::string out = name;
    for (char &c : out) {
      c = static_cast<char>(GetParam() == Db::kPostgres ? std::tolower(static_cast<unsigned char>(c))
                                                        : std::toupper(static_cast<unsigned char>(c)));
    }
    return "\"" + out + "\"";
  }

  // The statement's tables: (name as created, alias).
  DynArray *Tables(const std::vector<std::pair<std::string, std::string>> &tables) {
    arr_Free(&tables_, scr_FreeTableRec);
    tables_ = arr_New(sizeof(TblDesc));
    const std::string owner = schema_.empty() ? "" : Folded(schema_);
    for (const auto &[name, alias] : tables) {
      TblDesc d{heap_Strdup(""), heap_Strdup(owner.c_str()), heap_Strdup(Folded(name).c_str()),
                heap_Strdup(alias.c_str())};
      EXPECT_EQ(arr_Append(tables_, &d), 1);
    }
    return tables_;
  }

  // "alias.column:type" of every key column, joined by ", ".
  std::string Keys(bool withAlias = false) const {
    std::string out;
    for (uint32_t i = 0; keyset_.keyColumns != nullptr && i < keyset_.keyColumns->count; ++i) {
      const auto *k = static_cast<const TblColDesc *>(arr_At(keyset_.keyColumns, i));
      if (!out.empty()) out += ", ";
      if (withAlias) out += std::string(k->alias) + ".";
      out += std::string(k->column) + ":" + std::to_string(k->sqlType);
    }
    return out;
  }

  // Expected keys in the back end's case, quoted.
  std::string Expected(const std::string &keys) const {
    std::string out;
    size_t at = 0;
    while (at < keys.size()) {
      size_t end = keys.find(", ", at);
      if (end == std::string::npos) end = keys.size();
      const std::string item = keys.substr(at, end - at);
      const size_t colon = item.find(':');
      std::string name = item.substr(0, colon);
      const bool mixed = name == "Id";  // the quoted table's column keeps its case
      if (!out.empty()) out += ", ";
      out += (mixed ? "\"" + name + "\"" : Folded(name)) + item.substr(colon);
      at = end + 2;
    }
    return out;
  }

  std::string hsqldbUrl_;
  const AgentOps *connectLayer_ = nullptr;
  uint32_t conn_ = 0;
  std::string schema_;
  AgentHolder holder_{};
  Keyset keyset_{};
  CursorState state_{};
  DynArray *tables_ = nullptr;
};

TEST_P(KeyColumnsVm, KeysOfEachKindOfTable) {
  for (const KeyCase &c : kCases) {
    SCOPED_TRACE(c.table);
    const int rc = KS_GetKeyColDescs(&state_, Tables({{c.table, ""}}));
    if (c.keys[0] == '\0') {
      EXPECT_EQ(rc, ERR_NO_KEY_COLUMNS);
    } else {
      EXPECT_EQ(rc, 0) << Errors(state_.aux1Stmt);
      EXPECT_EQ(Keys(), Expected(c.keys));
    }
  }
}

TEST_P(KeyColumnsVm, SecondLookupIsCachedOtherAliasesAreNot) {
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"KPK", "a"}, {"KUQ", "b"}})), 0) << Errors(state_.aux1Stmt);
  EXPECT_GT(g_catalogCalls, 0);
  const std::string first = Keys(true);
  EXPECT_EQ(first, "a." + Expected("ID:4") + ", b." + Expected("A:4"));

  g_catalogCalls = 0;
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"KPK", "a"}, {"KUQ", "b"}})), 0);
  EXPECT_EQ(g_catalogCalls, 0);
  EXPECT_EQ(Keys(true), first);

  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"KPK", "b"}, {"KUQ", "a"}})), 0);
  EXPECT_GT(g_catalogCalls, 0);
  EXPECT_EQ(Keys(true), "b." + Expected("ID:4") + ", a." + Expected("A:4"));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, KeyColumnsVm, testing::Values(Db::kHsqldb, Db::kPostgres),
                         [](const testing::TestParamInfo<Db> &info) {
                           return std::string(info.param == Db::kHsqldb ? "HSQLDB" : "PostgreSQL");
                         });

}  // namespace
