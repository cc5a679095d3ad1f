// A keyset cursor over a five-row HSQLDB table t (k INTEGER PRIMARY KEY,
// a, b VARCHAR(10); b of row 2 is NULL) through the JDBC agent, for the
// tests of the statements the cursor layer writes against a real database:
// the cursor's statement and its two auxiliary statements on one
// connection, and a second agent connection to the same in-memory database
// that sees (and makes) the changes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_ops.h"
#include "tests/unit/keyset_testing.h"
#include "util/rowbuf.h"

// The application's values: text columns of width 40, a null pointer for
// NULL. The caller (or the slot it hands them to) frees them.
RowBuffer *KeyedValues(const std::vector<std::vector<const char *>> &rows);

class KeyedVmTest : public testing::Test {
 protected:
  // database: the name's prefix of the HSQLDB database each test gets.
  explicit KeyedVmTest(const char *database) : database_(database) {}
  // Keyset-driven, lock concurrency, rowset size 5, upper-case identifiers;
  // table t filled.
  void SetUp() override;
  void TearDown() override;

  void Exec(const std::string &sql);
  void ExecOther(const std::string &sql);
  // Every row of sql as read by the other connection, "k|a|b".
  std::vector<std::string> Seen(const char *sql);
  // The cursor's statement prepared on its own agent statement (for the
  // descriptions) and its keyset built; the rowset starts at row 1.
  void Cursor(const char *sql);

  AgentHolder holder{AGH_THREAD_SAFE, JDBC_AgentTable()};
  uint32_t conn = 0, other = 0;
  uint32_t stmt = 0, aux1 = 0, aux2 = 0, probe = 0;
  KeysetFixture f;

 private:
  const char *database_;
};
