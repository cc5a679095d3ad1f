// The JDBC agent's operations table and its registration.
#include "drv_jdbc/agent/j_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "drv_jdbc/jni/j_errors.h"

namespace {

// Compares the agent's table of function pointers with the expected state of its slots, calls its
// XA slots with an unknown handle, and checks what registration writes into a holder. KindOf gives
// the expectation and Slot the actual pointer, so the first test can walk the whole table by
// number. The XA cases share one parameterized body. The substitute table is process-wide state,
// so the test that installs it has to remove it before the agent's own table comes back.
enum class SlotKind { kBuilt, kEmpty };

// What each slot holds in this agent: every slot is built except the empty
// ones.
SlotKind KindOf(int slot) {
  // Slots 43, 51 and 53 lie between the empty ones and must be filled, so these ranges cannot be
  // merged.
  if ((slot >= 36 && slot <= 42) || (slot >= 44 && slot <= 50) || slot == 52 || slot == 54 ||
      slot == 65)
    return SlotKind::kEmpty;
  return SlotKind::kBuilt;
}

const void *Slot(const AgentOps *table, int slot) {
  const void *p = nullptr;
  // The members have different function types, so the pointer is copied as bytes. With 8-byte
  // pointers slot 36 is read at byte 288, which holds only while the table is pointers without
  // gaps.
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
  // Not being null would not reveal two swapped functions, so one slot is compared by address.
  EXPECT_EQ(table->DRV_GetErrors, &DRV_GetErrors);
}

// An XA slot given a handle that names no agent connection answers
// XAER_INVAL (-5) before it needs a Java VM.
struct XaCase {
  const char *name;
  std::function<int(const AgentOps *)> call;
};
void PrintTo(const XaCase &c, std::ostream *os) { *os << c.name; }

class XaSlotTest : public ::testing::TestWithParam<XaCase> {};

TEST_P(XaSlotTest, UnknownHandleIsInvalid) {
  EXPECT_EQ(GetParam().call(JDBC_AgentTable()), -5);
}

int32_t g_int = 0;

const XaCase kXaCases[] = {
    {"close", [](const AgentOps *t) { return t->DRV_XaClose(0xBBBB0000u, "", 0, 0); }},
    {"commit", [](const AgentOps *t) { return t->DRV_XaCommit(0xBBBB0000u, nullptr, 0, 0); }},
    {"complete",
     [](const AgentOps *t) { return t->DRV_XaComplete(0xBBBB0000u, &g_int, &g_int, 0, 0); }},
    {"end", [](const AgentOps *t) { return t->DRV_XaEnd(0xBBBB0000u, nullptr, 0, 0); }},
    {"forget", [](const AgentOps *t) { return t->DRV_XaForget(0xBBBB0000u, nullptr, 0, 0); }},
    {"open", [](const AgentOps *t) { return t->DRV_XaOpen(0xBBBB0000u, 0, "", 0, 0); }},
    {"prepare", [](const AgentOps *t) { return t->DRV_XaPrepare(0xBBBB0000u, nullptr, 0, 0); }},
    {"recover",
     [](const AgentOps *t) { return t->DRV_XaRecover(0xBBBB0000u, nullptr, 0, 0, 0); }},
    {"rollback",
     [](const AgentOps *t) { return t->DRV_XaRollback(0xBBBB0000u, nullptr, 0, 0); }},
    {"start", [](const AgentOps *t) { return t->DRV_XaStart(0xBBBB0000u, nullptr, 0, 0); }},
};

INSTANTIATE_TEST_SUITE_P(Slots, XaSlotTest, ::testing::ValuesIn(kXaCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AgentRegister, TwiceGivesTheSameTableAndFlagsTwo) {
  // The flags start at 7 to show that registration overwrites them: OR-ing in 2 would leave 7.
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
  // A null table ends the substitution, which would otherwise reach later tests in this process.
  agent_InstallTestTable(nullptr, 0);
  EXPECT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.table, JDBC_AgentTable());
}

}  // namespace
