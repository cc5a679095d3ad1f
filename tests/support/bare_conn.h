// A bare agent connection for unit tests of the cursor layer: an
// AgentConnRec in the agent's connection table with a key-column cache as
// the layer's connect makes it, and no Java VM behind it. The layer finds
// it through the agent's look-up (JDBC_ConnCursorFields), as it finds a
// real connection. Destroying it frees the cache with every list in it and
// releases the handle; the table is destroyed with its last bare record.
// Test-only.
#pragma once

#include <cstdint>

struct AgentConnRec;
struct HashTable;

class BareAgentConn {
 public:
  BareAgentConn();
  ~BareAgentConn();
  BareAgentConn(const BareAgentConn &) = delete;
  BareAgentConn &operator=(const BareAgentConn &) = delete;

  uint32_t handle() const { return handle_; }  // 0 when the set-up failed
  AgentConnRec *record() const { return rec_; }
  HashTable *keyCache() const;

 private:
  uint32_t handle_ = 0;
  AgentConnRec *rec_ = nullptr;
};
