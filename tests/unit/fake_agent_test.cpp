// Self-checks of the test agent: the contract points other tests rely on
// (error texts, ownership of what it hands out, the settings takeover, the
// library-ready refusal) and its scripting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "drv_jdbc/agent_ops.h"
#include "tests/support/capture.h"
#include "tests/support/fake_agent.h"
#include "util/coldesc.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// Calls the fake agent through the operations table it hands out, not through its class, so the
// tests see what the driver sees. SetUp builds the chain the operations need: the library is
// marked ready, the agent is installed and registered into holder_, and then a server, a
// connection on it and a statement on that are allocated. Tests script the fake through fake_
// (posted errors, columns, hooks, failures) and read the effect through ops_. Return codes are
// compared as plain numbers: 0 is success and 21 answers a handle the fake does not know.
class FakeAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;
    fake_.Install();
    ASSERT_EQ(JDBC_RegisterAgent(&holder_), 0);
    ops_ = holder_.table;
    const AgentServerArgs args{nullptr, nullptr, nullptr};
    ASSERT_EQ(ops_->DRV_AllocServer(&args, &server_), 0);
    const AgentConnectRequest request{};
    ASSERT_EQ(ops_->DRV_Connect(server_, &request, &conn_), 0);
    ASSERT_EQ(ops_->DRV_AllocStmt(conn_, &stmt_), 0);
  }
  // The ready flag is global and outlives the fixture, so it is cleared for the next test.
  void TearDown() override { JDBC_LibReady = 0; }

  FakeAgent fake_;
  AgentHolder holder_{};
  const AgentOps *ops_ = nullptr;
  uint32_t server_ = 0, conn_ = 0, stmt_ = 0;
};

TEST_F(FakeAgentTest, HandlesComeFromSeededTables) {
  // The upper half of a handle tells its table, so a made-up handle such as 0xCCCC0077 looks like
  // a statement but is not in the table.
  EXPECT_EQ(server_ >> 16, 0xAAAAu);
  EXPECT_EQ(conn_ >> 16, 0xBBBBu);
  EXPECT_EQ(stmt_ >> 16, 0xCCCCu);
  EXPECT_EQ(holder_.flags, AGH_THREAD_SAFE);
}

TEST_F(FakeAgentTest, ServerIsReferenceCounted) {
  uint32_t again = 0;
  const AgentServerArgs args{nullptr, nullptr, nullptr};
  ASSERT_EQ(ops_->DRV_AllocServer(&args, &again), 0);
  // A second allocation gives the same handle and raises the count to 2. The first free leaves the
  // connection alive, the second drops the server with its connection, and the third finds nothing
  // and returns 21.
  EXPECT_EQ(again, server_);
  EXPECT_EQ(fake_.serverRefs(), 2);
  EXPECT_EQ(ops_->DRV_FreeServer(server_), 0);
  EXPECT_NE(fake_.Conn(conn_), nullptr);
  EXPECT_EQ(ops_->DRV_FreeServer(server_), 0);
  EXPECT_EQ(fake_.Conn(conn_), nullptr);
  EXPECT_EQ(ops_->DRV_FreeServer(server_), 21);
}

TEST_F(FakeAgentTest, ErrorsAreHandedOverInTheAgentFormatAndTheListEmptied) {
  fake_.PostError(stmt_, "Table not found", "S0002", 942);
  fake_.PostError(stmt_, "", "01000", 1, false);
  fake_.PostError(stmt_, "Second", "S1000", 7);
  AgentErrorTexts texts{};
  ASSERT_EQ(ops_->DRV_GetErrors(stmt_, &texts), 0);
  ASSERT_EQ(texts.count, 3u);
  // The native code is that of the first queued error, 942, not the 1 or 7 posted later.
  EXPECT_EQ(texts.nativeCode, 942);
  EXPECT_STREQ(texts.texts[0], "[Veltra Edition]Table not found[SQLSTATE:S0002]");
  // The empty text still takes its place in the count but arrives as a null pointer, so a reader
  // has to check each entry.
  EXPECT_EQ(texts.texts[1], nullptr);
  EXPECT_STREQ(texts.texts[2], "[Veltra Edition]Second[SQLSTATE:S1000]");
  StrList_Free(&texts);

  // Starts with stale counts of 5 to show that an empty list overwrites them.
  AgentErrorTexts empty{5, 5, nullptr};
  ASSERT_EQ(ops_->DRV_GetErrors(stmt_, &empty), 0);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.texts, nullptr);
  EXPECT_EQ(ops_->DRV_GetErrors(0xCCCC0077u, &empty), 21);
}

TEST_F(FakeAgentTest, ErrorsKeptWhenTheTextsCannotBeAllocated) {
  fake_.PostError(conn_, "lost?", "08S01");
  AgentErrorTexts texts{};
  {
    HeapFailAt fail(2);  // the array succeeds, the text fails
    EXPECT_EQ(ops_->DRV_GetErrors(conn_, &texts), 16);
  }
  // The error leaves the queue only once its text has been handed over, so a failed call can be
  // repeated without losing it.
  EXPECT_EQ(fake_.PendingErrors(conn_), 1u);
}

TEST_F(FakeAgentTest, ConnectTakesTheSettingsTextsOver) {
  DrvConnectOptions.MaxRows = 25;
  // Heap copies are needed because the connection takes these pointers over and later frees them;
  // a literal here would be passed to the heap's free.
  DrvConnectOptions.InitialSQL = heap_Strdup("init.sql");
  DrvConnectOptions.SqlDbmsName = heap_Strdup("Ingres");
  AgentConnectRequest request{};
  request.user = const_cast<char *>("scott");
  uint32_t conn = 0;
  ASSERT_EQ(ops_->DRV_Connect(server_, &request, &conn), 0);
  EXPECT_EQ(DrvConnectOptions.InitialSQL, nullptr);
  EXPECT_EQ(DrvConnectOptions.SqlDbmsName, nullptr);
  const FakeConnRecord *record = fake_.Conn(conn);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->options.InitialSQL, "init.sql");
  EXPECT_STREQ(record->options.SqlDbmsName, "Ingres");
  EXPECT_EQ(record->options.MaxRows, 25);
  EXPECT_EQ(record->user, "scott");
  // Clears the MaxRows of 25 for later tests. Both text pointers are already null, so overwriting
  // the struct loses no memory.
  DrvConnectOptions = ConnectOptions{};
  EXPECT_EQ(ops_->DRV_Disconnect(conn), 0);  // frees the texts (ASan checks)
}

TEST_F(FakeAgentTest, StatementsNeedTheLibraryReady) {
  JDBC_LibReady = 0;
  uint32_t stmt = 0;
  EXPECT_EQ(ops_->DRV_AllocStmt(conn_, &stmt), 152);
  JDBC_LibReady = 1;
  EXPECT_EQ(ops_->DRV_AllocStmt(conn_, &stmt), 0);
  EXPECT_EQ(ops_->DRV_AllocStmt(0xBBBB0099u, &stmt), 21);
}

TEST_F(FakeAgentTest, DescriptionsFollowTheOwnershipRules) {
  FakeColumn id{.name = "ID", .sqlType = 4, .bufferType = BT_I32, .bufferLength = 4};
  id.table = "T";
  id.label = "Identifier";
  fake_.SetResultColumns({id});
  FakeColumn param{.name = "*B"};
  param.schema = "S";
  fake_.SetParamColumns({param});

  uint16_t count = 0;
  ColDesc *cols = nullptr;
  ASSERT_EQ(ops_->DRV_DescribeCols(stmt_, &count, &cols), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(cols[0].name, "ID");
  EXPECT_STREQ(cols[0].label, "Identifier");
  EXPECT_EQ(cols[0].catalog, nullptr);
  ColDescs_Free(cols, count);  // array and texts are the caller's

  ColDesc *params = nullptr;
  ASSERT_EQ(ops_->DRV_DescribeParams(stmt_, &count, &params), 0);
  EXPECT_STREQ(params[0].name, "*B");
  EXPECT_STREQ(params[0].schema, "S");
  // Only the array is released here. ColDescs_Free would also free the name and schema, which
  // still belong to the fake.
  heap_Free(params);  // the texts stay the fake's

  fake_.SetResultColumns({});
  ASSERT_EQ(ops_->DRV_DescribeCols(stmt_, &count, &cols), 0);
  EXPECT_EQ(count, 0);
  ASSERT_NE(cols, nullptr);  // one record even without columns
  ColDescs_Free(cols, count);
}

TEST_F(FakeAgentTest, HandedOverRowBuffersBecomeTheFakes) {
  for (int i = 0; i < 2; ++i) {
    // The struct itself is on the heap because the fake frees it along with its rows. After the
    // handover the test must not touch it.
    auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
    ASSERT_EQ(RB_Init(rows, 1), 0);
    rows->colCount = 1;
    rows->cols[0].tag = BT_I32;
    rows->cols[0].width = 4;
    ASSERT_EQ(RB_AllocRows(rows, 2), 0);
    ASSERT_EQ(ops_->DRV_SetParamData(stmt_, rows), 0);  // the earlier one is freed
  }
  EXPECT_EQ(ops_->DRV_FreeStmt(stmt_), 0);  // and the last with the statement (ASan checks)
}

TEST_F(FakeAgentTest, CapabilityMaskAndUnknownCodes) {
  int32_t mask = 0;
  uint16_t length = 0;
  EXPECT_EQ(ops_->DRV_GetInfo(conn_, AGENT_CAP_MASK, &mask, 4, &length), 0);
  EXPECT_EQ(mask, 0x359F);
  EXPECT_EQ(length, 4);
  // An unknown code on a good connection gives 1, while a good code on an unknown connection gives
  // 21.
  EXPECT_EQ(ops_->DRV_GetInfo(conn_, 0x22010099, &mask, 4, &length), 1);
  EXPECT_EQ(ops_->DRV_GetInfo(0xBBBB0042u, AGENT_CAP_MASK, &mask, 4, &length), 21);
  fake_.SetInfoText(agent_GetInfoTextCode(29), "\"");
  // Prefilled so that a missing terminator shows: the text would then read as a quote followed by
  // xx.
  char quote[4] = "xxx";
  EXPECT_EQ(ops_->DRV_GetInfo(conn_, agent_GetInfoTextCode(29), quote, sizeof quote, &length), 0);
  EXPECT_STREQ(quote, "\"");
}

TEST_F(FakeAgentTest, TheJdbcAgentsEmptySlotsStayEmpty) {
  const int empty[] = {36, 37, 38, 39, 40, 41, 42, 44, 45, 46, 47, 48, 49, 50, 52, 54, 65};
  for (int slot = 0; slot < AGENT_SLOT_COUNT; ++slot) {
    const bool shouldBeEmpty = std::find(std::begin(empty), std::end(empty), slot) != std::end(empty);
    void *entry = nullptr;
    // Treats the table as consecutive pointers, so the slot number times the pointer size is the
    // offset. Copying the bytes avoids reading a function pointer through another type.
    std::memcpy(&entry, reinterpret_cast<const char *>(ops_) + slot * sizeof(void *), sizeof entry);
    // Checks both directions: slot 43 is not in the list, so it has to be filled.
    EXPECT_EQ(entry == nullptr, shouldBeEmpty) << agent_SlotName(slot);
  }
}

TEST_F(FakeAgentTest, FailAtFailsTheNthCallAndQueuesItsText) {
  fake_.FailAt(AGENT_SLOT_DRV_Execute, 2, ERR_SYNTAX, "Syntax error", "37000", -5);
  EXPECT_EQ(ops_->DRV_Execute(stmt_), 0);
  EXPECT_EQ(ops_->DRV_Execute(stmt_), 68);
  EXPECT_EQ(ops_->DRV_Execute(stmt_), 0);
  // Three calls but two executions, since the call made to fail does not count as one.
  EXPECT_EQ(fake_.Stmt(stmt_)->executions, 2);
  AgentErrorTexts texts{};
  ASSERT_EQ(ops_->DRV_GetErrors(stmt_, &texts), 0);
  ASSERT_EQ(texts.count, 1u);
  EXPECT_EQ(texts.nativeCode, -5);
  EXPECT_STREQ(texts.texts[0], "[Veltra Edition]Syntax error[SQLSTATE:37000]");
  StrList_Free(&texts);
}

TEST_F(FakeAgentTest, HooksAndTheCallLog) {
  // SetUp has already made calls, which would otherwise be in the log.
  fake_.ClearCalls();
  fake_.SetHook(AGENT_SLOT_DRV_Prepare, [&](uint32_t handle) {
    return handle == stmt_ ? 95 : FakeAgent::kProceed;
  });
  // Execute2 goes through Prepare, where the hook's 95 ends the call, so Execute is not reached
  // and the log holds Execute2 and then Prepare.
  EXPECT_EQ(ops_->DRV_Execute2(stmt_, "UPDATE T SET A = 1", nullptr, 0, nullptr), 95);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Execute2), 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Prepare), 1);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Execute), 0);
  ASSERT_EQ(fake_.calls().size(), 2u);
  EXPECT_EQ(fake_.calls()[1].handle, stmt_);
}

TEST_F(FakeAgentTest, OperatorTableOfKindOne) {
  // The first field is the requested kind; the call fills in the count and the rows.
  OpTable table{1, 0, nullptr};
  ASSERT_EQ(ops_->DRV_GetOpTable(conn_, &table), 0);
  EXPECT_EQ(table.count, 9);
  EXPECT_EQ(table.rows[8].sqlType, -2);
  OpTable other{2, 0, nullptr};
  EXPECT_EQ(ops_->DRV_GetOpTable(conn_, &other), 43);
  EXPECT_EQ(other.rows, nullptr);
}

}  // namespace
