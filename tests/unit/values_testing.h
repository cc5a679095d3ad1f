// A cursor over scripted statements for the tests of compared values, row
// locks and the static fetch: the KeysetFixture's state (real analyser, key
// columns and tables of the test's own) wired to a ScriptedStatements agent,
// with a DRV_GetInfo that answers the affected-row counts the test queues and
// slots that fail or narrow on request. Test-only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "tests/support/scripted_stmts.h"
#include "tests/unit/keyset_testing.h"

struct ValuesTest : testing::Test {
  static constexpr uint32_t kStmt = 0xA0, kAux1 = 0xA1, kAux2 = 0xA2;

  ScriptedStatements script;
  AgentOps ops{};
  AgentHolder holder{0, nullptr};
  KeysetFixture f;

  // DRV_GetInfo(AGENT_STMT_ROW_COUNT) answers these in turn, then 1.
  std::deque<int32_t> rowCounts;
  // The n-th DRV_Execute from now (1 the next) answers failExecute; 0 never.
  int32_t failExecuteAt = 0;
  int failExecute = 0;
  // The n-th DRV_Fetch from now answers failFetch; 0 never.
  int32_t failFetchAt = 0;
  int failFetch = 0;
  // Every DRV_Fetch delivers at most one row, as the agent does for a long
  // binary column.
  bool oneRowPerFetch = false;

  void SetUp() override;
  void TearDown() override;

  // A generated text with runs of blanks as one (none at the ends or before
  // a comma), markers shown as "###".
  static std::string Squeezed(const char *text);
  // Texts prepared (squeezed) and parameter rows ("v|v") handed to a statement.
  std::vector<std::string> Prepared(uint32_t stmt) const;
  std::vector<std::string> Params(uint32_t stmt) const;
  size_t Count(AgentSlot slot, uint32_t stmt) const { return script.Of(slot, stmt).size(); }
  // Key rows of one text column holding keys, with window start 0.
  void SetKeys(const std::vector<std::string> &keys);
  // Key rows of two text columns.
  void SetKeyPairs(const std::vector<std::pair<std::string, std::string>> &keys);
  // The keyset's statuses, one per key row of the result.
  void SetStatuses(const std::vector<int16_t> &statuses);
  // n keys "1" .. "n" filled through the keyset's dataset cache (spilled
  // past its memory rows), window start -1, n statuses 0.
  void FillKeyCache(int32_t n);
  // A batch of n rows of one column: prefix + "1" .. prefix + n.
  static ScriptedBatch Numbered(int32_t n, const std::string &prefix = "");
  // Row r of the values rows, "v|v".
  std::string ValuesRow(int32_t r) const;
};

// The slots ValuesTest installs reach the instance through this.
ValuesTest *CurrentValuesTest();
