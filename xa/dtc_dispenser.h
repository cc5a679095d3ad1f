// The DTC resource dispenser: one COM object per enlistment of an ODBC
// connection in a transaction manager's transaction (SQL_ATTR_ENLIST_IN_DTC).
// It registers the driver with the transaction manager as an XA resource
// manager (IDtcToXaHelperSinglePipe), turns the transaction into an XID,
// starts the XA branch on the connection's agent connection through the
// agent's XA slots (so through the worker-thread layer), and answers the
// transaction manager's two-phase commit through its companion
// CImpITransactionResourceAsync. Between a successful prepare and the second
// phase (or the manager's TMDown) it holds the connection's call lock, so no
// other ODBC call runs on the connection meanwhile.
//
// Ownership and life:
//   - the ODBC layer holds one reference from DTC_CreateDispenser until
//     DTC_ReleaseDispenser; the transaction manager holds its own through
//     the companion, whose AddRef and Release count on the dispenser. The
//     last Release destroys it, which ends a started branch with TMFAIL,
//     closes the agent's XA mode, gives back the cookie and releases the
//     pipe and the enlistment;
//   - the dispenser keeps a copy of the connection's AgentHolder (its table
//     is process-wide) and reaches the agent connection only by its handle,
//     with the handle's generation taken at creation
//     (xa_AgentConnGeneration): before each XA call it compares the
//     generation, so that once the connection is gone (its handle refused,
//     or given to a newer connection) no call is made, the transaction
//     manager gets E_FAIL and the destructor leaves the handle alone;
//   - the call lock lives in the ODBC connection. DTC_ReleaseDispenser
//     detaches the dispenser (an atomic flag) before it drops the ODBC
//     reference: a detached dispenser never enters the call lock again and
//     never leaves one, since the connection may be freed from then on. A
//     dispenser leaves only a call lock it entered itself.
//
// Locks: each dispenser's lock covers RMConnect, RMEnlist and the four phase
// calls; the list lock (taken inside a dispenser's lock, never the other way
// round) covers the list of live dispensers and the driver file name. Both
// process-wide locks are constant-initialised and never destroyed.
#pragma once

#include <atomic>
#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_sync.h"
#include "util/heap_ptr.h"
#include "xa/oletx.h"

class COdbcResourceDispenser;

// The dispenser's face to the ODBC layer: IUnknown's three, the virtual
// destructor, then the three calls of the enlistment.
class CDispenserBase : public IUnknown {
 public:
  virtual ~CDispenserBase() = default;
  virtual HRESULT RMConnect() = 0;
  virtual HRESULT RMEnlist() = 0;
  virtual HRESULT GetSelf(COdbcResourceDispenser **out) = 0;
};

// What the transaction manager calls for the phases; counts forward to the
// owner.
class CImpITransactionResourceAsync final : public ITransactionResourceAsync {
 public:
  explicit CImpITransactionResourceAsync(COdbcResourceDispenser *owner) : owner_(owner) {}
  ~CImpITransactionResourceAsync() = default;
  CImpITransactionResourceAsync(const CImpITransactionResourceAsync &) = delete;
  CImpITransactionResourceAsync &operator=(const CImpITransactionResourceAsync &) = delete;

  HRESULT QueryInterface(REFIID iid, void **out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT PrepareRequest(BOOL retaining, DWORD grfRM, BOOL wantMoniker, BOOL singlePhase) override;
  HRESULT CommitRequest(DWORD grfRM, XACTUOW *newUow) override;
  HRESULT AbortRequest(BOID *reason, BOOL retaining, XACTUOW *newUow) override;
  HRESULT TMDown() override;

 private:
  COdbcResourceDispenser *owner_;
};

// Branch states of a dispenser.
enum : int32_t {
  DTC_STATE_IDLE = 0,       // no branch in progress
  DTC_STATE_STARTED = 1,    // branch started on xid
  DTC_STATE_ENDED = 2,      // branch ended, not prepared
  DTC_STATE_PREPARED = 3,   // prepared (the call lock is held unless a commit answered XA_RETRY)
  DTC_STATE_HEURISTIC = 5,  // a commit or rollback answered a heuristic outcome
};

class COdbcResourceDispenser final : public CDispenserBase {
 public:
  // The connect string is copied. The dispenser starts with count 0 and is
  // linked into the list of live dispensers.
  COdbcResourceDispenser(ITransaction *transaction, uint32_t agentConn, const AgentHolder &holder,
                         PlatLock *callLock, char *connectString);
  ~COdbcResourceDispenser() override;
  COdbcResourceDispenser(const COdbcResourceDispenser &) = delete;
  COdbcResourceDispenser &operator=(const COdbcResourceDispenser &) = delete;

  HRESULT QueryInterface(REFIID iid, void **out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT RMConnect() override;
  HRESULT RMEnlist() override;
  HRESULT GetSelf(COdbcResourceDispenser **out) override;

  // The phase calls of the companion (under lock).
  HRESULT Prepare();
  HRESULT Commit();
  HRESULT Abort();
  HRESULT TmDown();

  // From now on the call lock is not touched (see the file comment).
  void Detach() { detached.store(1); }
  // DTC_BranchOf's answer for transaction (under lock).
  int32_t BranchOf(const void *other);
  // Closes the agent's XA mode when no branch is in progress (under lock),
  // so that the destructor does not close it again.
  void CloseXaIfIdle();

  // For tests.
  int32_t State() const { return state; }
  bool HoldsCallLock() const { return callLockHeld; }
  int32_t Count() const { return m_cRef.load(); }
  CImpITransactionResourceAsync *ResourceAsync() const { return resAsync.get(); }

  COdbcResourceDispenser *prev = nullptr;  // the list of live dispensers (list lock)
  COdbcResourceDispenser *next = nullptr;

 private:
  HRESULT ConnectSteps();
  void EnterCallLock();
  void LeaveCallLock();
  int XaEnd(int32_t flags);
  const AgentOps *Agent() const;

  std::atomic<int32_t> m_cRef{0};
  PlatLock lock;                               // covers the enlistment and the phase calls
  HeapPtr<CImpITransactionResourceAsync> resAsync;  // created with the object, destroyed with it
  PlatLock *callLock;                          // the ODBC connection's call lock
  std::atomic<int32_t> detached{0};            // 1: the call lock is no longer touched
  bool callLockHeld = false;                   // this dispenser entered the call lock and has not left it
  char *connectString;                         // "DSN=...;UID=...;PWD=...;" (heap; holds the password)
  uint32_t m_hConnect;                          // the agent connection handle
  uint32_t connGeneration;                     // its generation at creation; 0: the agent does not tell
  AgentHolder holder;                          // copy of the connection's binding
  int32_t rmid = 0;                            // resource manager id, set by RMConnect
  int32_t xaOpened = 0;                        // 1 once the agent's XA open succeeded
  char xaInfo[256] = {};                       // the data source's XaInfo value
  int32_t state = DTC_STATE_IDLE;
  ITransaction *transaction;                   // the application's; no reference of its own
  DWORD rmCookie = 0;                          // from XARMCreate, 0 when none
  XID xid{};                                   // the branch, from ConvertTridToXID
  IDtcToXaHelperSinglePipe *pipe = nullptr;    // one reference once RMConnect succeeded
  ITransactionEnlistmentAsync *enlistment = nullptr;  // from EnlistWithRM (one reference)
};
