// The four ODBC handle objects (environment, connection, statement,
// descriptor) with the fields the call frame and the cursor services use,
// their magic numbers, and the diagnostic message node.
//
// Every object begins with its magic number, set to kMagicFreed when the
// object is freed; the frame accepts an object only when the number is its
// kind's. Objects are allocated zeroed on the C heap (util/heap.h); every
// field here is valid when zeroed, so no constructor runs.
//
// Two fields are written by one thread while another reads them: the pending
// error number (the frame's refusals write it under the global handle lock
// while the running handler may write it under the call lock) and the
// connection's busy marker (cleared by the frame without the global lock).
// Both are AtomicCell: plain loads and stores that are race-free.
#pragma once

#include <atomic>
#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_sync.h"
#include "scrs/cursor_state.h"

// A field read and written as a whole by several threads: release stores and
// acquire loads through std::atomic_ref, while the field itself stays a plain
// trivially copyable value (zeroed memory is a valid cell). Use it like the
// value; pass int32_t(cell) to printf-style functions.
template <typename T>
struct AtomicCell {
  T value;
  operator T() const {
    return std::atomic_ref<T>(const_cast<T &>(value)).load(std::memory_order_acquire);
  }
  AtomicCell &operator=(T v) {
    std::atomic_ref<T>(value).store(v, std::memory_order_release);
    return *this;
  }
};
static_assert(std::atomic_ref<int32_t>::is_always_lock_free &&
              std::atomic_ref<void *>::is_always_lock_free);

// Magic numbers.
inline constexpr uint32_t kMagicEnv = 0x3144;
inline constexpr uint32_t kMagicConn = 0x3244;
inline constexpr uint32_t kMagicStmt = 0x3344;
inline constexpr uint32_t kMagicDesc = 0x3444;
inline constexpr uint32_t kMagicFreed = 0xFFFFFFFFu;

// One queued diagnostic message.
struct DiagMessage {
  DiagMessage *next;  // next (younger) message, or NULL
  char *text;         // heap text owned by the node, in the build's internal text form
  int32_t native;     // native error code
};

// Frees every node of a queue and its text. NULL is fine.
void DiagFreeMessages(DiagMessage *head);

struct OdbcConn;
struct OdbcStmt;

// The application's failover callback: (event, context, 0); its result is ignored.
typedef int32_t (*FailoverCallback)(int32_t event, void *context, void *reserved);

struct OdbcEnv {
  uint32_t magic;                   // kMagicEnv while alive
  uint32_t handle;                  // its value in the environment table
  AtomicCell<int32_t> errorNumber;  // pending internal error number, 0 = none
  DiagMessage *messages;            // diagnostic queue
};

struct OdbcConn {
  uint32_t magic;                     // kMagicConn while alive
  uint32_t handle;                    // its value in the connection table
  AtomicCell<int32_t> errorNumber;    // pending internal error number, 0 = none
  DiagMessage *messages;              // diagnostic queue
  CursorState cursorDefaults;         // default cursor options of new statements
  AtomicCell<void *> busy;            // object of the call running on the connection, or NULL
  PlatLock connLock;                  // the connection's object lock (given to DTC and XA)
  PlatLock callLock;                  // held by the frame around every handler on the connection
  FailoverCallback failoverCallback;  // NULL when none
  void *failoverContext;              // its context argument
};

struct OdbcStmt {
  uint32_t magic;                   // kMagicStmt while alive
  uint32_t handle;                  // its value in the statement table
  AtomicCell<int32_t> errorNumber;  // pending internal error number, 0 = none
  DiagMessage *messages;            // diagnostic queue
  OdbcConn *conn;                   // owning connection
};

struct OdbcDesc {
  uint32_t magic;                   // kMagicDesc while alive
  DiagMessage *messages;            // diagnostic queue (never posted to)
  AtomicCell<int32_t> errorNumber;  // pending internal error number, 0 = none
  uint32_t handleValue;             // its value in the descriptor table
  OdbcConn *ownerConnection;        // explicit descriptor: its connection; implicit: NULL
  OdbcStmt *ownerStatement;         // implicit descriptor: its statement; explicit: NULL
};
