// A bare agent connection (see bare_conn.h).
#include "tests/support/bare_conn.h"

#include "drv_jdbc/jni/j_records.h"
#include "scrs/cursor/scs_install.h"
#include "util/hash.h"
#include "util/heap.h"

namespace {

int g_bareCount = 0;       // bare records alive
bool g_ownsTable = false;  // the connection table was created here

constexpr int32_t kBuckets = 101;   // as the layer's connect makes the cache
constexpr int32_t kKeyLength = 16;  // an MD5 digest

}  // namespace

BareAgentConn::BareAgentConn() {
  // Zero capacity is taken as no table yet; an existing one is shared and the ownership flag is
  // left as it was.
  if (JDBC_Agent.connTable.capacity == 0) {
    if (HDL_Create(&JDBC_Agent.connTable, AGENT_CONN_SEED) != 0) return;
    g_ownsTable = true;
  }
  rec_ = static_cast<AgentConnRec *>(heap_Calloc(1, sizeof(AgentConnRec)));
  if (rec_ == nullptr) return;
  rec_->keyColumnCache = hash_Create(kBuckets, kKeyLength);
  if (rec_->keyColumnCache == nullptr || HDL_Alloc(&JDBC_Agent.connTable, &handle_, rec_) != 0) {
    hash_Destroy(static_cast<HashTable *>(rec_->keyColumnCache));
    heap_Free(rec_);
    rec_ = nullptr;
    // With rec_ null, keyCache() gives null and the destructor returns before it touches the
    // count.
    handle_ = 0;
    return;
  }
  rec_->handle = handle_;
  ++g_bareCount;
}

BareAgentConn::~BareAgentConn() {
  if (rec_ == nullptr) return;
  // The entries go while the cache can still reach them, and the handle goes before the record it
  // maps to.
  auto *cache = static_cast<HashTable *>(rec_->keyColumnCache);
  (void)hash_ForEach(cache, scs_p_FreeKeyCacheEntry, nullptr);
  hash_Destroy(cache);
  HDL_Release(&JDBC_Agent.connTable, handle_);
  heap_Free(rec_);
  // With two records alive the count goes 2, 1, 0, so the second destructor destroys the table, if
  // it was created here.
  if (--g_bareCount == 0 && g_ownsTable) {
    HDL_Destroy(&JDBC_Agent.connTable);
    g_ownsTable = false;
  }
}

HashTable *BareAgentConn::keyCache() const {
  return rec_ != nullptr ? static_cast<HashTable *>(rec_->keyColumnCache) : nullptr;
}
