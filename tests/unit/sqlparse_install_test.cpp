// The cursor layer's installation and its connection bookkeeping, over the
// fake agent. The fake's connect and disconnect are wrapped so that each
// connection also has a bare AgentConnRec in the agent's connection table,
// and the environment is a bare AgentEnvRec in the agent's environment
// table: the layer finds both through the agent's lookups, as it does over
// the JDBC agent. Each TEST runs in its own process, so the once-per-process
// installation starts afresh in each.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/sc_stmt.h"
#include "scrs/cursor/scs_install.h"
#include "tests/support/fake_agent.h"
#include "util/dynarr.h"
#include "util/hash.h"
#include "util/heap.h"

namespace {

FakeAgent *g_fake = nullptr;
AgentOps g_fakeOps{};                      // the fake's own slots, before wrapping
std::map<uint32_t, uint32_t> g_fakeHandle; // agent connection handle -> the fake's
long g_failAfterConnect = 0;               // armed as heap_FailAt when the lower connect succeeds

int WrappedConnect(uint32_t /*env*/, const AgentConnectRequest *request, uint32_t *outConn) {
  uint32_t fakeConn = 0;
  if (const int rc = g_fakeOps.DRV_Connect(g_fake->serverHandle(), request, &fakeConn); rc != 0) return rc;
  auto *rec = static_cast<AgentConnRec *>(heap_Calloc(1, sizeof(AgentConnRec)));
  uint32_t handle = 0;
  if (rec == nullptr || HDL_Alloc(&JDBC_Agent.connTable, &handle, rec) != 0) {
    heap_Free(rec);
    (void)g_fakeOps.DRV_Disconnect(fakeConn);
    return 16;
  }
  rec->handle = handle;
  g_fakeHandle[handle] = fakeConn;
  *outConn = handle;
  if (g_failAfterConnect != 0) heap_FailAt(g_failAfterConnect);
  return 0;
}

int WrappedDisconnect(uint32_t conn) {
  auto *rec = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, conn));
  if (rec == nullptr) return 21;
  HDL_Release(&JDBC_Agent.connTable, conn);
  heap_Free(rec);
  const uint32_t fakeConn = g_fakeHandle[conn];
  g_fakeHandle.erase(conn);
  return g_fakeOps.DRV_Disconnect(fakeConn);
}

class CursorLayerInstall : public testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    g_fakeOps = fake_.ops();
    fake_.ops().DRV_Connect = WrappedConnect;
    fake_.ops().DRV_Disconnect = WrappedDisconnect;
    uint32_t server = 0;
    ASSERT_EQ(fake_.ops().DRV_AllocServer(nullptr, &server), 0);
    env_ = MakeAgentEnv();
    holder_ = {AGH_THREAD_SAFE, &fake_.ops()};
    ASSERT_EQ(SCS_LayerInstall(&holder_), &holder_);
    fake_.ClearCalls();
  }
  void TearDown() override {
    (void)fake_.ops().DRV_FreeServer(fake_.serverHandle());
    HDL_Release(&JDBC_Agent.envTable, env_);
    heap_Free(envRec_);
    HDL_Destroy(&JDBC_Agent.connTable);
    HDL_Destroy(&JDBC_Agent.envTable);
  }

  // A bare environment record in the agent's environment table.
  uint32_t MakeAgentEnv() {
    if (JDBC_Agent.envTable.capacity == 0) {
      EXPECT_EQ(HDL_Create(&JDBC_Agent.envTable, AGENT_ENV_SEED), 0);
      EXPECT_EQ(HDL_Create(&JDBC_Agent.connTable, AGENT_CONN_SEED), 0);
    }
    envRec_ = static_cast<AgentEnvRec *>(heap_Calloc(1, sizeof(AgentEnvRec)));
    uint32_t handle = 0;
    EXPECT_EQ(HDL_Alloc(&JDBC_Agent.envTable, &handle, envRec_), 0);
    return handle;
  }

  // Handles in the environment's connect list, in order.
  std::vector<uint32_t> Listed() {
    std::vector<uint32_t> out;
    for (auto *e = static_cast<ScsConnEntry *>(envRec_->cursorArea[0]); e != nullptr; e = e->next)
      out.push_back(e->handle);
    return out;
  }

  int Connect(const char *user, uint32_t *conn) {
    AgentConnectRequest request{};
    request.user = const_cast<char *>(user);
    request.password = const_cast<char *>("pw");
    request.url = const_cast<char *>("jdbc:h2:mem:x");
    request.readOnly = 1;
    request.loginTimeout = 30;
    return holder_.table->DRV_Connect(env_, &request, conn);
  }

  FakeAgent fake_;
  AgentHolder holder_{};
  uint32_t env_ = 0;
  AgentEnvRec *envRec_ = nullptr;
};

TEST_F(CursorLayerInstall, TwoHoldersShareTheLayerTableOverTheFirstBinding) {
  AgentOps other = fake_.ops();
  other.DRV_Prepare = nullptr;
  AgentHolder second{0, &other};
  ASSERT_EQ(SCS_LayerInstall(&second), &second);
  EXPECT_EQ(second.table, holder_.table);
  EXPECT_EQ(second.flags, 0u);  // flags stay as they were
  EXPECT_EQ(SCS_LowerBinding()->table, &fake_.ops());
  EXPECT_EQ(SCS_LowerBinding()->flags, AGH_THREAD_SAFE);
  EXPECT_EQ(holder_.table->DRV_Connect, &SCS_Connect);
  EXPECT_EQ(holder_.table->DRV_Disconnect, &SCS_Disconnect);
  EXPECT_EQ(holder_.table->DRV_Prepare, &SCS_Prepare);
  EXPECT_EQ(holder_.table->DRV_ExtendedFetch, &SCS_ExtendedFetch);  // filled over an empty slot
  EXPECT_EQ(holder_.table->DRV_SetParamTypesEx, &SCS_SetParamTypesEx);
  // Every other slot keeps the first holder's entry, empty ones included.
  EXPECT_EQ(holder_.table->DRV_Commit, fake_.ops().DRV_Commit);
  EXPECT_EQ(holder_.table->DRV_BulkOperations, &SCS_BulkOperations);
  EXPECT_EQ(holder_.table->DRV_GetData, fake_.ops().DRV_GetData);
  EXPECT_EQ(holder_.table->DRV_DescribeCols, fake_.ops().DRV_DescribeCols);
}

// Registration stacks the layer over the JDBC agent's table once the layer
// has handed its installation to the agent.
TEST(CursorLayerRegistration, RegistrationInstallsTheLayerOverTheAgent) {
  AgentHolder before{};
  ASSERT_EQ(JDBC_RegisterAgent(&before), 0);
  EXPECT_EQ(before.table, JDBC_AgentTable());  // no layer handed over yet
  EXPECT_FALSE(JDBC_CursorLayerInstalled());

  SCS_RegisterLayer();
  AgentHolder holder{};
  ASSERT_EQ(JDBC_RegisterAgent(&holder), 0);
  EXPECT_EQ(holder.flags, AGH_THREAD_SAFE);
  EXPECT_EQ(holder.table->DRV_Connect, &SCS_Connect);
  EXPECT_EQ(holder.table->DRV_Disconnect, &SCS_Disconnect);
  EXPECT_EQ(holder.table->DRV_Prepare, &SCS_Prepare);
  EXPECT_EQ(holder.table->DRV_Commit, JDBC_AgentTable()->DRV_Commit);  // not the layer's
  EXPECT_EQ(SCS_LowerBinding()->table, JDBC_AgentTable());
  // With its slot map in place, the agent promises scrollable cursors.
  EXPECT_TRUE(JDBC_CursorLayerInstalled());
}

TEST_F(CursorLayerInstall, ConnectBooksAndDisconnectDrops) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Connect("alice", &a), 0);
  ASSERT_EQ(Connect("bob", &b), 0);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{a, b}));

  scs_ConnectListLock();
  ScsConnEntry *entry = scs_FindConnEntry(env_, a);
  scs_ConnectListUnlock();
  ASSERT_NE(entry, nullptr);
  const AgentConnectRequest *copy = entry->request;
  EXPECT_STREQ(copy->user, "alice");
  EXPECT_STREQ(copy->password, "pw");
  EXPECT_STREQ(copy->url, "jdbc:h2:mem:x");
  EXPECT_EQ(copy->host, nullptr);
  EXPECT_EQ(copy->readOnly, 1);
  EXPECT_EQ(copy->loginTimeout, 30u);
  EXPECT_EQ(copy->settings, nullptr);

  auto *rec = static_cast<AgentConnRec *>(HDL_Lookup(&JDBC_Agent.connTable, a));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->envHandle, env_);
  ASSERT_NE(rec->keyColumnCache, nullptr);
  // A cached key-column list is freed with the cache (the leak check sees it).
  DynArray *keys = arr_New(8);
  const uint8_t digest[16] = {1};
  ASSERT_NE(hash_Set(static_cast<HashTable *>(rec->keyColumnCache), digest,
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(keys))),
            nullptr);

  // The first one goes; the second one alone is left.
  ASSERT_EQ(holder_.table->DRV_Disconnect(a), 0);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{b}));
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 1);

  // The freed handle value comes back; its node is the only one with it and
  // holds its own request.
  uint32_t c = 0;
  ASSERT_EQ(Connect("carol", &c), 0);
  EXPECT_EQ(c, a);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{b, c}));
  scs_ConnectListLock();
  EXPECT_STREQ(scs_FindConnEntry(env_, c)->request->user, "carol");
  scs_ConnectListUnlock();

  ASSERT_EQ(holder_.table->DRV_Disconnect(b), 0);
  ASSERT_EQ(holder_.table->DRV_Disconnect(c), 0);
  EXPECT_TRUE(Listed().empty());
}

TEST_F(CursorLayerInstall, FailedLowerConnectBooksNothing) {
  fake_.FailAt(AGENT_SLOT_DRV_Connect, 1, ERR_GENERAL, "refused");
  uint32_t conn = 0;
  EXPECT_EQ(Connect("alice", &conn), 15);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(JDBC_Agent.connTable.capacity == 0 || HDL_Lookup(&JDBC_Agent.connTable, conn) == nullptr, true);
}

TEST_F(CursorLayerInstall, UnknownHandleIsNotPassedDown) {
  EXPECT_EQ(holder_.table->DRV_Disconnect(0x0BBB0042u), 21);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), 0);
}

// The booking's allocations failing one at a time: the request copy (1),
// its first and last texts (2, 4: user, password, url are set), the cache's
// table and buckets (5, 6). Each answers 16 and closes the connection below.
// (The list node that follows comes from the fatal allocator.)
TEST_F(CursorLayerInstall, NoMemoryForTheBookingClosesTheConnection) {
  int closed = 0;
  for (long n : {1, 2, 4, 5, 6}) {
    g_failAfterConnect = n;
    uint32_t conn = 0;
    const int rc = Connect("alice", &conn);
    EXPECT_EQ(heap_FailPending(), 0) << "allocation " << n << " was not reached";
    heap_FailAt(0);
    g_failAfterConnect = 0;
    EXPECT_EQ(rc, ERR_NO_MEMORY) << "allocation " << n;
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Disconnect), ++closed) << "allocation " << n;
    EXPECT_TRUE(g_fakeHandle.empty());
  }
  uint32_t conn = 0;
  ASSERT_EQ(Connect("alice", &conn), 0);
  EXPECT_EQ(Listed(), std::vector<uint32_t>{conn});
  ASSERT_EQ(holder_.table->DRV_Disconnect(conn), 0);
}

}  // namespace
