// A cursor of the cursor layer over a real database through the JDBC agent,
// for the unit tests that drive its keyset, fetch and concurrency code on
// HSQLDB and PostgreSQL: the cursor's statement and its two auxiliary
// statements on one agent connection, a second connection to the same
// database as the other user when a test needs one, and the cursor state as
// a statement creation fills it (TestCursorSettings) with the test's own
// unquoted, case-sensitive identifiers. The key and table columns, the
// cursor type and the sizes are each test's own. Needs a Java VM; the
// agent set-up and the back ends are those of tests/unit/agent_testing.h.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/agent_ops.h"
#include "tests/unit/keyset_testing.h"
#include "util/rowbuf.h"

struct AgentBackEnd;  // tests/unit/agent_testing.h

struct CursorVmTest : testing::Test {
  // Connects conn (and, with otherUser, other) to url, allocates stmt, aux1
  // and aux2 on conn, and fills f.state for stmt: auxiliary statements set,
  // no quote character, identifier cases 3 (case-sensitive), an empty key
  // row buffer and an initialised key cache. Fails the test (fatally) on
  // the first step that fails.
  void Connect(const AgentBackEnd &db, const std::string &url, bool otherUser);
  // Frees what the cursor state holds (keyset, values rows and cache,
  // rowset, static result, settings), then the statements and connections.
  void TearDown() override;

  // Runs sql through a plain statement on connection on; fails the test when
  // the agent refuses it.
  void Exec(uint32_t on, const std::string &sql);
  void Exec(const std::string &sql) { Exec(conn, sql); }
  // Every row of sql run on agent statement on, each as "v1|v2|NULL"; the
  // statement's cursor is closed afterwards.
  std::vector<std::string> AllRows(uint32_t on, const char *sql);
  // Appends key column name of table with SQL type sqlType to the keyset's
  // key columns.
  void Key(const char *name, const char *table, int16_t sqlType);
  // The first message DRV_GetErrors hands over for a handle (emptying its
  // list), or "no record": for failure texts.
  static std::string FirstError(uint32_t handle);
  // Row r of a fetched buffer as "v1|v2|NULL" (AgentCellText).
  static std::string Row(const RowBuffer *rows, int32_t r);
  // The URL of a new in-memory HSQLDB database of this process: the name
  // prefix and a number.
  static std::string HsqldbUrl(const char *prefix);

  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  uint32_t conn = 0, other = 0;          // the cursor's connection; the other user's
  uint32_t stmt = 0, aux1 = 0, aux2 = 0;  // the cursor's statement and its auxiliaries
  KeysetFixture f;
};

// Runs sql on an agent connection when the scope ends, its result ignored: a
// table or schema of the test's own dropped on every way out of the test.
class AgentSqlAtExit {
 public:
  AgentSqlAtExit(uint32_t conn, std::string sql) : conn_(conn), sql_(std::move(sql)) {}
  ~AgentSqlAtExit();
  AgentSqlAtExit(const AgentSqlAtExit &) = delete;
  AgentSqlAtExit &operator=(const AgentSqlAtExit &) = delete;

 private:
  uint32_t conn_;
  std::string sql_;
};
