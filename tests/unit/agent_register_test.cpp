// The agent registration seam and the agent's settings parsers.
#include <gtest/gtest.h>

#include <string>

#include "drv_jdbc/agent_ops.h"

namespace {

int InfoGet(uint32_t, uint32_t, void *, int32_t, uint16_t *) { return 0; }

TEST(AgentRegister, TestTableFillsTheHolder) {
  static constexpr AgentOps kOps = {.DRV_GetInfo = &InfoGet};
  AgentHolder holder{7, nullptr};
  // The table must be installed before JDBC_RegisterAgent, which hands its address and flags to
  // the holder.
  agent_InstallTestTable(&kOps, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.table, &kOps);
  EXPECT_EQ(holder.flags, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  // Takes the table out again, since the installation outlives this test's holder.
  agent_InstallTestTable(nullptr, 0);
}

TEST(AgentRegister, DynCursSensitivity) {
  // Letter case does not matter: "High" gives 1. Null, empty and unknown texts give 0, the same as
  // "LOW".
  const struct {
    const char *text;
    int value;
  } cases[] = {{nullptr, 0}, {"", 0}, {"disabled", 2}, {"High", 1}, {"LOW", 0}, {"x", 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(JDBC_ParseDynCursSensitivity(c.text), c.value) << (c.text ? c.text : "NULL");
  }
  EXPECT_STREQ(JDBC_DynCursSensitivityName(0), "LOW");
  EXPECT_STREQ(JDBC_DynCursSensitivityName(1), "HIGH");
  EXPECT_STREQ(JDBC_DynCursSensitivityName(2), "DISABLED");
}

TEST(AgentRegister, SlotNames) {
  EXPECT_STREQ(agent_SlotName(AGENT_SLOT_DRV_Fetch), "DRV_Fetch");
  // 65 is the last slot with a name; the next number up must give "?".
  EXPECT_STREQ(agent_SlotName(65), "DRV_SetParamTypesEx");
  EXPECT_STREQ(agent_SlotName(66), "?");
}

}  // namespace
