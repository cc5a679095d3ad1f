// The JDBC agent's operations table and its registration.
#include "drv_jdbc/j_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "drv_jdbc/j_errors.h"
#include "tests/support/capture.h"

namespace {

enum class SlotKind { kBuilt, kStub, kXaStub, kEmpty };

// What each slot holds in this agent.
SlotKind KindOf(int slot) {
  if (slot == AGENT_SLOT_DRV_GetErrors) return SlotKind::kBuilt;
  if (slot == AGENT_SLOT_DRV_Connect || slot == AGENT_SLOT_DRV_Disconnect ||
      slot == AGENT_SLOT_DRV_Commit || slot == AGENT_SLOT_DRV_Rollback)
    return SlotKind::kBuilt;
  if ((slot >= 36 && slot <= 42) || (slot >= 44 && slot <= 50) || slot == 52 || slot == 54 ||
      slot == 65)
    return SlotKind::kEmpty;
  if (slot >= 55 && slot <= 64) return SlotKind::kXaStub;
  return SlotKind::kStub;
}

const void *Slot(const AgentOps *table, int slot) {
  const void *p = nullptr;
  memcpy(&p, reinterpret_cast<const char *>(table) + slot * sizeof(void *), sizeof p);
  return p;
}

TEST(AgentTable, EmptySlotsAreNullAndTheRestAreFilled) {
  const AgentOps *table = JDBC_AgentTable();
  for (int slot = 0; slot < AGENT_SLOT_COUNT; ++slot) {
    if (KindOf(slot) == SlotKind::kEmpty)
      EXPECT_EQ(Slot(table, slot), nullptr) << slot << " " << agent_SlotName(slot);
    else
      EXPECT_NE(Slot(table, slot), nullptr) << slot << " " << agent_SlotName(slot);
  }
  EXPECT_EQ(table->DRV_GetErrors, &DRV_GetErrors);
}

// Stubs of operations not built yet: a log line naming the slot and IM001
// (1), or XAER_RMERR (-3) for the XA slots.
struct StubCase {
  const char *name;
  std::function<int(const AgentOps *)> call;
  int result;
  const char *log;
};
void PrintTo(const StubCase &c, std::ostream *os) { *os << c.name; }

class StubTest : public ::testing::TestWithParam<StubCase> {};

TEST_P(StubTest, AnswersAndLogs) {
  const StubCase &c = GetParam();
  StderrCapture err;
  EXPECT_EQ(c.call(JDBC_AgentTable()), c.result);
  EXPECT_NE(err.Finish().find(c.log), std::string::npos) << c.log;
}

const StubCase kStubCases[] = {
    {"getInfo",
     [](const AgentOps *t) {
       uint16_t len = 0;
       return t->DRV_GetInfo(1, 0x22010011, nullptr, 0, &len);
     },
     1, "agent slot 0 not built"},
    {"prepare", [](const AgentOps *t) { return t->DRV_Prepare(0xCCCC0000u, "select 1"); }, 1,
     "agent slot 11 not built"},
    {"colAttributes",
     [](const AgentOps *t) {
       return t->DRV_ColAttributes(0xCCCC0000u, nullptr, nullptr, nullptr, nullptr);
     },
     1, "agent slot 51 not built"},
    {"xaClose", [](const AgentOps *t) { return t->DRV_XaClose(0xBBBB0000u, "", 0, 0); }, -3,
     "agent slot 55 not built"},
    {"xaRecover",
     [](const AgentOps *t) { return t->DRV_XaRecover(0xBBBB0000u, nullptr, 0, 0, 0); }, -3,
     "agent slot 62 not built"},
};

INSTANTIATE_TEST_SUITE_P(Slots, StubTest, ::testing::ValuesIn(kStubCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AgentRegister, TwiceGivesTheSameTableAndFlagsTwo) {
  AgentHolder holder{7, nullptr};
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.flags, 2u);
  EXPECT_EQ(holder.table, JDBC_AgentTable());
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.flags, 2u);
  EXPECT_EQ(holder.table, JDBC_AgentTable());
}

TEST(AgentRegister, TestTableReplacesTheAgentWhileInstalled) {
  static constexpr AgentOps kOps = {};
  AgentHolder holder{};
  agent_InstallTestTable(&kOps, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.table, &kOps);
  EXPECT_EQ(holder.flags, AGH_THREAD_SAFE | AGH_CALLER_OWNS_ROWS);
  agent_InstallTestTable(nullptr, 0);
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.table, JDBC_AgentTable());
}

}  // namespace
