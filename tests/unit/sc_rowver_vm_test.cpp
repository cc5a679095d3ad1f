// Row versions on real data sources through the JDBC agent: the user's
// connection is booked by the cursor layer's connect, a cursor's auxiliary
// connection opens with the same request (an in-memory HSQLDB database is
// then shared, in the same Java VM), its records land in VADEZA, a change
// made by another connection shows once as status 2, and a database without
// the table answers IM926 after its own message. The same on PostgreSQL,
// with the sessions the auxiliary connection holds counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "platform/plat_proc.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/cursor/sc_rowver.h"
#include "scrs/cursor/scs_install.h"
#include "tests/unit/agent_testing.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

constexpr char kCreate[] = "CREATE TABLE VADEZA (HCONN CHAR(8), HCURS CHAR(8), KEYVER CHAR(32), ROWVER CHAR(32))";

std::string Cell(const RowBuffer *rows, uint16_t c, int32_t r) {
  const ColumnBuffer *col = &rows->cols[c];
  if (col->ind[r] == kRbIndNull) return "NULL";
  char text[256];
  uint32_t length = sizeof text - 1;
  if (col->tag == BT_I32) {
    int32_t v;
    std::memcpy(&v, CB_Cell(col, uint64_t(r)), 4);
    return std::to_string(v);
  }
  if (RB_GetCell(rows, r, c, text, &length) != 0) return "?";
  return std::string(text, length);
}

void FreeRows(RowBuffer *rows) {
  RB_Destroy(rows);
  heap_Free(rows);
}

struct RowVersionsVm : testing::Test {
  AgentHolder lower{AGH_THREAD_SAFE, JDBC_AgentTable()};
  AgentHolder layer{AGH_THREAD_SAFE, JDBC_AgentTable()};
  AgentBackEnd db{};
  std::string url;
  uint32_t conn = 0;      // the user's connection, booked by the layer
  uint32_t stmt = 0;      // the user's statement
  uint32_t query = 0;     // a statement of the test's own on the user's connection
  uint32_t other = 0;     // a second connection, not booked
  RowVersionState state{};
  Keyset keyset{};
  RowBuffer *values = nullptr;

  void Open(const AgentBackEnd &backEnd, const std::string &dbUrl) {
    JDBC_LibReady = 1;
    db = backEnd;
    url = dbUrl;
    (void)SCS_LayerInstall(&layer);
    AgentConnectRequest request{};
    request.jdbcDriver = const_cast<char *>(db.classList);
    request.url = const_cast<char *>(url.c_str());
    request.user = const_cast<char *>(db.user);
    request.password = const_cast<char *>(db.password);
    request.options = const_cast<char *>("");
    (void)AgentServer();
    ASSERT_EQ(layer.table->DRV_Connect(AgentServer(), &request, &conn), 0) << AgentErrors(AgentServer()).size();
    ASSERT_EQ(lower.table->DRV_AllocStmt(conn, &stmt), 0);
    ASSERT_EQ(lower.table->DRV_AllocStmt(conn, &query), 0);
    ASSERT_EQ(AgentConnect(db.classList, url.c_str(), &other, 0, db.user, db.password), 0);
  }
  void TearDown() override {
    RVC_Release(&state);
    if (keyset.keyRows != nullptr) FreeRows(keyset.keyRows);
    if (values != nullptr) FreeRows(values);
    if (other != 0) (void)lower.table->DRV_Disconnect(other);
    for (uint32_t s : {stmt, query}) {
      if (s != 0) (void)lower.table->DRV_FreeStmt(s);
    }
    if (conn != 0) (void)layer.table->DRV_Disconnect(conn);
  }

  void Exec(uint32_t on, const std::string &sql) { ASSERT_EQ(AgentExec(AgentConn(on), sql.c_str()), 0) << sql; }

  // Every row of sql on the test's statement, as "a|b".
  std::vector<std::string> All(const std::string &sql) {
    std::vector<std::string> out;
    RowBuffer *rows = Read(sql);
    for (int32_t r = 0; rows != nullptr && r < rows->rowCount; ++r) {
      std::string line;
      for (uint16_t c = 0; c < rows->colCount; ++c) line += (c != 0 ? "|" : "") + Cell(rows, c, r);
      out.push_back(line);
    }
    if (rows != nullptr) FreeRows(rows);
    return out;
  }
  // The rows of sql in a new buffer (at most 100).
  RowBuffer *Read(const std::string &sql) {
    auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    EXPECT_EQ(lower.table->DRV_Prepare(query, sql.c_str()), 0) << sql << " " << Errors(query);
    EXPECT_EQ(lower.table->DRV_Execute(query), 0) << sql << " " << Errors(query);
    EXPECT_EQ(lower.table->DRV_Fetch(query, 100, rows), 0) << sql;
    (void)lower.table->DRV_CloseCursor(query);
    return rows;
  }
  static std::string Errors(uint32_t handle) {
    std::string s;
    for (const std::string &e : AgentErrors(handle)) s += e + "\n";
    return s;
  }

  // The rowset of the cursor: key rows and values rows of table t in key order.
  void Rowset() {
    if (keyset.keyRows != nullptr) FreeRows(keyset.keyRows);
    if (values != nullptr) FreeRows(values);
    keyset.keyRows = Read("SELECT k FROM t ORDER BY k");
    values = Read("SELECT v, k FROM t ORDER BY k");
  }
  // RVC_CheckRows over the rowset read anew: the statuses as "0000200000".
  std::string Check(int *result) {
    Rowset();
    std::vector<int16_t> statuses(size_t(values->rowCount), -9);
    *result = RVC_CheckRows(&state, &keyset, values, statuses.data());
    std::string s;
    for (int16_t v : statuses) s += std::to_string(v);
    return s;
  }
  void Table() {
    Exec(conn, "CREATE TABLE t (k INTEGER PRIMARY KEY, v VARCHAR(10))");
    for (int k = 1; k <= 10; ++k)
      Exec(conn, "INSERT INTO t VALUES (" + std::to_string(k) + ", 'v" + std::to_string(k) + "')");
  }

  // Records, a change by the other connection, the records again.
  void RecordsAndChanges() {
    ASSERT_EQ(RVC_Init(&state, &lower, conn, stmt, 0), 0) << Errors(stmt);
    ASSERT_EQ(RVC_DeleteCursorRows(&state), 0) << Errors(stmt);
    int rc = -1;
    EXPECT_EQ(Check(&rc), "0000000000");
    ASSERT_EQ(rc, 0) << Errors(stmt);
    char s[9];
    std::snprintf(s, sizeof s, "%08X", stmt);
    char f[9];
    std::snprintf(f, sizeof f, "%08X", plat_ProcessDiscriminator());
    EXPECT_EQ(All(std::string("SELECT CAST(COUNT(*) AS INTEGER) FROM VADEZA WHERE HCONN = '") + f +
                  "' AND HCURS = '" + s + "'"),
              std::vector<std::string>{"10"});

    Exec(other, "UPDATE t SET v = 'changed' WHERE k = 3");
    EXPECT_EQ(Check(&rc), "0020000000");
    EXPECT_EQ(rc, 0) << Errors(stmt);
    EXPECT_EQ(Check(&rc), "0000000000") << "the new version was stored";
    EXPECT_EQ(rc, 0);

    // A positioned update of the cursor's own stores its version, so the
    // next check does not see it as a change by others.
    Exec(conn, "UPDATE t SET v = 'mine' WHERE k = 5");
    Rowset();
    uint8_t keyDigest[16];
    uint8_t rowDigest[16];
    ASSERT_EQ(RVC_RowDigest(keyset.keyRows, 4, keyDigest), 0);
    ASSERT_EQ(RVC_RowDigest(values, 4, rowDigest), 0);
    int16_t status = 2;
    EXPECT_EQ(RVC_UpdateVersions(&state, keyDigest, rowDigest, &status, 1), 0) << Errors(stmt);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Check(&rc), "0000000000");

    // The analysis of a new statement deletes the cursor's records.
    ASSERT_EQ(RVC_DeleteCursorRows(&state), 0);
    EXPECT_EQ(All(std::string("SELECT CAST(COUNT(*) AS INTEGER) FROM VADEZA WHERE HCURS = '") + s + "'"),
              std::vector<std::string>{"0"});
  }
};

TEST_F(RowVersionsVm, HsqldbRecordsAndChanges) {
  static int databases = 0;
  Open(kAgentHsqldb, std::string(kAgentHsqldb.url) + "rowver" + std::to_string(++databases));
  Exec(conn, kCreate);
  Table();
  RecordsAndChanges();
}

TEST_F(RowVersionsVm, HsqldbWithoutTheTableAnswersTheHint) {
  Open(kAgentHsqldb, std::string(kAgentHsqldb.url) + "rowver_none");
  ASSERT_EQ(RVC_Init(&state, &lower, conn, stmt, 0), 0) << Errors(stmt);
  EXPECT_NE(RVC_DeleteCursorRows(&state), 0);
  const std::vector<std::string> errors = AgentErrors(stmt);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_NE(errors.front().find("VADEZA"), std::string::npos) << errors.front();
  EXPECT_EQ(errors.front().find("IM926"), std::string::npos) << errors.front();
  EXPECT_NE(errors.back().find("Check that the table VADEZA exists"), std::string::npos) << errors.back();
  EXPECT_NE(errors.back().find("IM926"), std::string::npos) << errors.back();
}

// PostgreSQL, in a schema of this process's own (other tests of the server,
// running at the same time, may keep a VADEZA of theirs), with an
// application name that tells this process's sessions apart.
struct RowVersionsPg : RowVersionsVm {
  std::string appName;
  std::string schema;
  void OpenPg() {
    AgentBackEnd pg{};
    AGENT_REQUIRE_POSTGRES(pg);
    appName = "zora_rowver_" + std::to_string(getpid());
    schema = appName;
    Open(pg, std::string(pg.url) + "&currentSchema=" + schema + "&ApplicationName=" + appName);
    Exec(conn, "DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    Exec(conn, "CREATE SCHEMA " + schema);
    Exec(conn, std::string(kCreate).replace(13, 6, schema + ".VADEZA"));
    Exec(conn, "CREATE TABLE " + schema + ".t (k INTEGER PRIMARY KEY, v VARCHAR(10))");
    for (int k = 1; k <= 10; ++k)
      Exec(conn, "INSERT INTO " + schema + ".t VALUES (" + std::to_string(k) + ", 'v" + std::to_string(k) + "')");
  }
  void TearDown() override {
    RVC_Release(&state);
    if (!schema.empty() && conn != 0)
      (void)AgentExec(AgentConn(conn), ("DROP SCHEMA IF EXISTS " + schema + " CASCADE").c_str());
    RowVersionsVm::TearDown();
  }
  // Sessions of this process's application name, waiting up to 5 s for the
  // count wanted (a closed session leaves the server a moment later).
  int Sessions(int wanted) {
    int n = -1;
    for (int i = 0; i < 50; ++i) {
      const std::vector<std::string> rows = All(
          "SELECT CAST(COUNT(*) AS INTEGER) FROM pg_stat_activity WHERE application_name = '" + appName + "'");
      n = rows.size() == 1 ? std::stoi(rows[0]) : -1;
      if (n == wanted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return n;
  }
};

TEST_F(RowVersionsPg, RecordsAndChanges) {
  OpenPg();
  if (HasFatalFailure() || IsSkipped()) return;
  RecordsAndChanges();
}

// One auxiliary session per cursor, however often the cursor asks; none
// once it is released.
TEST_F(RowVersionsPg, OneSessionPerCursor) {
  OpenPg();
  if (HasFatalFailure() || IsSkipped()) return;
  const int base = Sessions(2);  // the user's and the other connection
  EXPECT_EQ(base, 2);
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(RVC_Init(&state, &lower, conn, stmt, 0), 0) << Errors(stmt);
    ASSERT_EQ(RVC_DeleteCursorRows(&state), 0) << Errors(stmt);
  }
  EXPECT_EQ(Sessions(base + 1), base + 1);
  RVC_Release(&state);
  EXPECT_EQ(Sessions(base), base);
}

TEST_F(RowVersionsPg, WithoutTheTableAnswersTheHint) {
  OpenPg();
  if (HasFatalFailure() || IsSkipped()) return;
  Exec(conn, "DROP TABLE " + schema + ".VADEZA");
  ASSERT_EQ(RVC_Init(&state, &lower, conn, stmt, 0), 0) << Errors(stmt);
  EXPECT_NE(RVC_DeleteCursorRows(&state), 0);
  const std::vector<std::string> errors = AgentErrors(stmt);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_NE(errors.front().find("vadeza"), std::string::npos) << errors.front();
  EXPECT_NE(errors.back().find("IM926"), std::string::npos) << errors.back();
}

}  // namespace
