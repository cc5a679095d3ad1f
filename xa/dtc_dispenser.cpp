// The DTC resource dispenser and the DTC entry points of the ODBC layer.
// See dtc_dispenser.h for ownership and locks, dtc.h for the entry points.
#include "xa/dtc_dispenser.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "util/heap.h"
#include "util/heap_ptr.h"
#include "util/thread.h"
#include "xa/dtc.h"
#include "xa/dtc_trace.h"
#include "xa/threadpool.h"
#include "xa/xa_common.h"

namespace {

constexpr size_t kDsnSize = 256;        // a data source name: 255 characters and a NUL
constexpr size_t kDriverNameSize = 160; // the driver file name given to XARMCreate

// --- Process-wide state ---------------------------------------------------------

PlatOnce g_initOnce = PLAT_ONCE_INIT;
std::atomic<int32_t> g_dtcStarted{0};
std::atomic<IMalloc *> g_malloc{nullptr};  // the task allocator while started

// The list of live dispensers and the driver file name. The lock is
// constant-initialised and never destroyed.
constinit PlatLock g_listLock = PLAT_LOCK_INITIALIZER;
COdbcResourceDispenser *g_first = nullptr;
int32_t g_live = 0;
char g_driverName[kDriverNameSize] = {};  // read once per process, "" until then

void ListAdd(COdbcResourceDispenser *d) {
  d->prev = nullptr;
  d->next = g_first;
  if (g_first != nullptr) g_first->prev = d;
  g_first = d;
  ++g_live;
}

// Unlinks d when it is in the list.
void ListRemove(COdbcResourceDispenser *d) {
  if (d->prev == nullptr && g_first != d) return;
  if (d->prev != nullptr) d->prev->next = d->next;
  if (d->next != nullptr) d->next->prev = d->prev;
  if (g_first == d) g_first = d->next;
  d->prev = d->next = nullptr;
  --g_live;
}

void InitOnce() {
  IMalloc *allocator = nullptr;
  if (oletx_Failed(oletx_CoGetMalloc(1, &allocator)) || allocator == nullptr) return;
  g_malloc.store(allocator);
  DTC_TraceOpen();
  (void)xa_BuildSwitch();
  g_dtcStarted.store(1);
}

// The data source name of a connect string "DSN=<name>;...": at most 255
// characters after the first four, up to the first ";".
void GetDsn(const char *connectString, char *out) {
  const char *name = std::strlen(connectString) >= 4 ? connectString + 4 : "";
  size_t length = std::strcspn(name, ";");
  if (length >= kDsnSize) length = kDsnSize - 1;
  std::memcpy(out, name, length);
  out[length] = '\0';
}

// Fills g_driverName from the data source's "Driver" value when it is still
// empty: upper case, what follows the last '/' or '\'. Under the list lock.
// false when there is still no name.
bool ReadDriverName(const char *dsn) {
  if (g_driverName[0] != '\0') return true;
  char value[kDriverNameSize] = {};
  if (xa_ProfileString(dsn, "Driver", "", value, sizeof value) <= 0) return false;
  value[sizeof value - 1] = '\0';
  const char *base = value;
  for (const char *p = value; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  size_t i = 0;
  for (; base[i] != '\0' && i < sizeof g_driverName - 1; ++i) {
    g_driverName[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
  }
  g_driverName[i] = '\0';
  return g_driverName[0] != '\0';
}

HRESULT Traced(HRESULT hr) { return DTC_TraceOn() ? DTC_TraceHResult(hr) : hr; }

}  // namespace

// --- COdbcResourceDispenser --------------------------------------------------------

COdbcResourceDispenser::COdbcResourceDispenser(ITransaction *transaction, uint32_t agentConn,
                                               const AgentHolder &holder, PlatLock *callLock,
                                               char *connectString)
    : resAsync(heap_New<CImpITransactionResourceAsync>(this)),
      callLock(callLock),
      connectString(connectString),
      m_hConnect(agentConn),
      connGeneration(xa_AgentConnGeneration(holder.table, agentConn)),
      holder(holder),
      transaction(transaction) {
  if (DTC_TraceOn()) DTC_Trace("COdbcResourceDispenser::COdbcResourceDispenser()\n");
  plat_LockInit(&lock);
  LockScope list(&g_listLock);
  ListAdd(this);
}

COdbcResourceDispenser::~COdbcResourceDispenser() {
  if (DTC_TraceOn()) DTC_Trace("COdbcResourceDispenser::~COdbcResourceDispenser()\n");
  // The answers of these calls are not looked at: nothing is left to tell.
  if (state == DTC_STATE_STARTED) (void)XaEnd(TMFAIL);
  LeaveCallLock();
  if (const AgentOps *agent = xaOpened != 0 ? Agent() : nullptr; agent != nullptr) {
    (void)agent->DRV_XaClose(m_hConnect, xaInfo, rmid, TMNOFLAGS);
  }
  if (rmCookie != 0 && pipe != nullptr) pipe->ReleaseRMCookie(rmCookie, 1);
  rmCookie = 0;
  if (pipe != nullptr) pipe->Release();
  // The out pointer of EnlistWithRM carried a reference: it is given back.
  if (enlistment != nullptr) enlistment->Release();
  resAsync.reset();
  if (connectString != nullptr) {
    std::memset(connectString, 0, std::strlen(connectString));
    heap_Free(connectString);
  }
  plat_LockDestroy(&lock);
}

HRESULT COdbcResourceDispenser::QueryInterface(REFIID iid, void **out) {
  if (DTC_TraceOn()) DTC_Trace("COdbcResourceDispense::QueryInterface()\n");
  if (out == nullptr) return Traced(E_INVALIDARG);
  *out = nullptr;
  if (oletx_SameGuid(iid, IID_IUnknown)) {
    *out = static_cast<IUnknown *>(this);
  } else if (oletx_SameGuid(iid, IID_ITransactionResourceAsync)) {
    *out = static_cast<ITransactionResourceAsync *>(resAsync.get());
  } else {
    return Traced(E_NOINTERFACE);
  }
  AddRef();
  return Traced(S_OK);
}

ULONG COdbcResourceDispenser::AddRef() {
  if (DTC_TraceOn()) {
    DTC_Trace("COdbcResourceDispenser::AddRef(), this=%p, m_hConnect=%lX, m_cRef=%d\n", static_cast<void *>(this),
              static_cast<unsigned long>(m_hConnect), m_cRef.load() + 1);
  }
  const int32_t count = m_cRef.fetch_add(1) + 1;
  return static_cast<ULONG>(Traced(count));
}

ULONG COdbcResourceDispenser::Release() {
  const bool traced = DTC_TraceOn();
  if (traced) {
    DTC_Trace("COdbcResourceDispenser::Release(), this=%p, m_hConnect=%lX, m_cRef=%d\n", static_cast<void *>(this),
              static_cast<unsigned long>(m_hConnect), m_cRef.load() - 1);
  }
  const int32_t count = m_cRef.fetch_sub(1) - 1;
  if (count == 0) {
    // Destroyed under the list lock: DTC_Shutdown cannot meet it half gone.
    LockScope list(&g_listLock);
    ListRemove(this);
    heap_Delete(this);  // the last reference: the object frees itself (DTC_CreateDispenser built it)
  }
  const ULONG left = static_cast<ULONG>(count);
  return traced ? DTC_TraceCount(left) : left;
}

HRESULT COdbcResourceDispenser::GetSelf(COdbcResourceDispenser **out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = this;
  return S_OK;
}

HRESULT COdbcResourceDispenser::RMConnect() {
  LockScope scope(&lock);
  if (DTC_TraceOn()) DTC_Trace("COdbcResourceDispenser::RMConnect()\n");
  IUnknown *tm = nullptr;
  HRESULT hr = oletx_DtcGetTransactionManager(IID_IUnknown, reinterpret_cast<void **>(&tm));
  IDtcToXaHelperSinglePipe *newPipe = nullptr;
  if (oletx_Succeeded(hr)) {
    hr = tm != nullptr ? tm->QueryInterface(IID_IDtcToXaHelperSinglePipe, reinterpret_cast<void **>(&newPipe))
                       : E_FAIL;
    if (oletx_Succeeded(hr) && newPipe == nullptr) hr = E_NOINTERFACE;
  }
  if (oletx_Succeeded(hr)) {
    pipe = newPipe;  // ConnectSteps calls XARMCreate through it
    hr = ConnectSteps();
    if (oletx_Failed(hr)) pipe = nullptr;
  }
  if (oletx_Failed(hr) && newPipe != nullptr) newPipe->Release();
  if (tm != nullptr) tm->Release();
  return Traced(hr);
}

// The steps of RMConnect after the pipe has been had; pipe is set.
HRESULT COdbcResourceDispenser::ConnectSteps() {
  rmid = static_cast<int32_t>(clock());
  char dsn[kDsnSize];
  GetDsn(connectString, dsn);
  if (xa_GetXaInfo(dsn, xaInfo, sizeof xaInfo) == 0) return E_KVB_XAINFO_TOO_LONG;
  const AgentOps *agent = Agent();
  if (agent == nullptr || agent->DRV_XaOpen(m_hConnect, 1, xaInfo, rmid, TMNOFLAGS) != XA_OK) {
    return E_KVB_XA_FAILED;
  }
  xaOpened = 1;
  char driverName[kDriverNameSize];
  {
    LockScope list(&g_listLock);
    if (!ReadDriverName(dsn)) return E_FAIL;
    std::memcpy(driverName, g_driverName, sizeof driverName);
  }
  return pipe->XARMCreate(connectString, driverName, &rmCookie);
}

HRESULT COdbcResourceDispenser::RMEnlist() {
  LockScope scope(&lock);
  if (DTC_TraceOn()) DTC_Trace("COdbcResourceDispenser::RMEnlist()\n");
  if (pipe == nullptr) return Traced(E_UNEXPECTED);
  HRESULT hr = pipe->ConvertTridToXID(transaction, rmCookie, &xid);
  if (oletx_Failed(hr)) return Traced(hr);
  const AgentOps *agent = Agent();
  if (agent == nullptr || agent->DRV_XaStart(m_hConnect, &xid, rmid, TMNOFLAGS) != XA_OK) {
    return Traced(E_KVB_XA_FAILED);
  }
  state = DTC_STATE_STARTED;
  // A failure leaves state 1: the release that follows ends the branch.
  hr = pipe->EnlistWithRM(rmCookie, transaction, resAsync.get(), &enlistment);
  return Traced(hr);
}

int COdbcResourceDispenser::XaEnd(int32_t flags) {
  const AgentOps *agent = Agent();
  return agent != nullptr ? agent->DRV_XaEnd(m_hConnect, &xid, rmid, flags) : XAER_RMFAIL;
}

// The agent's table while m_hConnect still names the connection the
// dispenser was made for; NULL when the holder has no table, or when the
// handle names no connection any more or names a newer one (its generation
// differs). A NULL answer means the call is not made: a connection that
// took the handle over must never see this dispenser's branch.
const AgentOps *COdbcResourceDispenser::Agent() const {
  if (holder.table == nullptr) return nullptr;
  if (connGeneration != 0 && xa_AgentConnGeneration(holder.table, m_hConnect) != connGeneration) {
    if (DTC_TraceOn()) {
      DTC_Trace("COdbcResourceDispenser: agent connection %lX is gone\n", static_cast<unsigned long>(m_hConnect));
    }
    return nullptr;
  }
  return holder.table;
}

void COdbcResourceDispenser::EnterCallLock() {
  if (detached.load() != 0 || callLockHeld) return;
  plat_LockEnter(callLock);
  // Detached while it waited: the connection is on its way out.
  if (detached.load() != 0) {
    plat_LockLeave(callLock);
    return;
  }
  callLockHeld = true;
}

void COdbcResourceDispenser::LeaveCallLock() {
  if (!callLockHeld) return;
  callLockHeld = false;
  if (detached.load() == 0) plat_LockLeave(callLock);
}

HRESULT COdbcResourceDispenser::Prepare() {
  LockScope scope(&lock);
  int rc = 0;
  if (state == DTC_STATE_STARTED) {
    rc = XaEnd(TMSUCCESS);
    if (rc == XA_OK) state = DTC_STATE_ENDED;
  }
  HRESULT hr = E_FAIL;
  if (rc == XA_OK) {
    const AgentOps *agent = Agent();
    const int prepared = agent != nullptr ? agent->DRV_XaPrepare(m_hConnect, &xid, rmid, TMNOFLAGS) : XAER_RMFAIL;
    if (prepared == XA_OK) {
      state = DTC_STATE_PREPARED;
      EnterCallLock();
      hr = S_OK;
    } else {
      state = prepared == XAER_RMERR ? DTC_STATE_ENDED : DTC_STATE_IDLE;
      hr = prepared == XA_RDONLY ? XACT_S_READONLY : E_FAIL;
    }
  }
  if (enlistment != nullptr) (void)enlistment->PrepareRequestDone(hr, nullptr, nullptr);
  return hr;
}

HRESULT COdbcResourceDispenser::Commit() {
  LockScope scope(&lock);
  const AgentOps *agent = Agent();
  const int rc = agent != nullptr ? agent->DRV_XaCommit(m_hConnect, &xid, rmid, TMNOFLAGS) : XAER_RMFAIL;
  LeaveCallLock();
  HRESULT hr = E_FAIL;
  if (rc == XA_OK) {
    state = DTC_STATE_IDLE;
    hr = S_OK;
  } else if (rc == XA_RETRY) {
    state = DTC_STATE_PREPARED;
  } else if (rc >= XA_HEURMIX && rc <= XA_HEURHAZ) {
    state = DTC_STATE_HEURISTIC;
  } else {
    state = DTC_STATE_IDLE;
  }
  if (enlistment != nullptr) (void)enlistment->CommitRequestDone(hr);
  return hr;
}

HRESULT COdbcResourceDispenser::Abort() {
  LockScope scope(&lock);
  int rc = 0;
  if (state == DTC_STATE_STARTED) {
    rc = XaEnd(TMSUCCESS);
    if (rc == XA_OK) state = DTC_STATE_ENDED;
  }
  if (rc == XA_OK) {
    const AgentOps *agent = Agent();
    rc = agent != nullptr ? agent->DRV_XaRollback(m_hConnect, &xid, rmid, TMNOFLAGS) : XAER_RMFAIL;
  }
  LeaveCallLock();
  HRESULT hr = S_OK;
  if (rc == XA_OK) {
    state = DTC_STATE_IDLE;
  } else {
    state = rc >= XA_HEURMIX && rc <= XA_HEURHAZ ? DTC_STATE_HEURISTIC : DTC_STATE_IDLE;
    hr = E_FAIL;
  }
  if (enlistment != nullptr) (void)enlistment->AbortRequestDone(hr);
  return hr;
}

int32_t COdbcResourceDispenser::BranchOf(const void *other) {
  LockScope scope(&lock);
  if (state == DTC_STATE_IDLE) return DTC_BRANCH_DONE;
  return other == static_cast<const void *>(transaction) ? DTC_BRANCH_SAME : DTC_BRANCH_OTHER;
}

void COdbcResourceDispenser::CloseXaIfIdle() {
  LockScope scope(&lock);
  if (state != DTC_STATE_IDLE || xaOpened == 0) return;
  if (const AgentOps *agent = Agent(); agent != nullptr) (void)agent->DRV_XaClose(m_hConnect, xaInfo, rmid, TMNOFLAGS);
  xaOpened = 0;
}

HRESULT COdbcResourceDispenser::TmDown() {
  LockScope scope(&lock);
  const AgentOps *agent = Agent();
  const int rc = agent != nullptr ? agent->DRV_XaRollback(m_hConnect, &xid, rmid, TMNOFLAGS) : XAER_RMFAIL;
  // No second phase comes from a manager that is gone: the connection's
  // other calls must not wait for one, whatever the rollback answered.
  LeaveCallLock();
  return rc == XA_OK ? S_OK : E_FAIL;
}

// --- CImpITransactionResourceAsync --------------------------------------------------

HRESULT CImpITransactionResourceAsync::QueryInterface(REFIID iid, void **out) {
  return owner_->QueryInterface(iid, out);
}

ULONG CImpITransactionResourceAsync::AddRef() { return owner_->AddRef(); }

ULONG CImpITransactionResourceAsync::Release() { return owner_->Release(); }

HRESULT CImpITransactionResourceAsync::PrepareRequest(BOOL /*retaining*/, DWORD /*grfRM*/, BOOL /*wantMoniker*/,
                                                      BOOL singlePhase) {
  if (DTC_TraceOn()) DTC_Trace("CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=%d)\n", singlePhase);
  return Traced(owner_->Prepare());
}

HRESULT CImpITransactionResourceAsync::CommitRequest(DWORD /*grfRM*/, XACTUOW * /*newUow*/) {
  if (DTC_TraceOn()) DTC_Trace("CImpITransactionResourceAsync::CommitRequest()\n");
  return Traced(owner_->Commit());
}

HRESULT CImpITransactionResourceAsync::AbortRequest(BOID * /*reason*/, BOOL /*retaining*/, XACTUOW * /*newUow*/) {
  if (DTC_TraceOn()) DTC_Trace("CImpITransactionResourceAsync::AbortRequest()\n");
  return Traced(owner_->Abort());
}

HRESULT CImpITransactionResourceAsync::TMDown() {
  if (DTC_TraceOn()) DTC_Trace("CImpITransactionResourceAsync::TMDown()\n");
  return Traced(owner_->TmDown());
}

// --- Entry points -----------------------------------------------------------------

int32_t DTC_Init() {
  plat_Once(&g_initOnce, InitOnce);
  return g_dtcStarted.load() != 0 ? 0 : 0xFFFF;
}

COdbcResourceDispenser *DTC_CreateDispenser(void *transaction, int32_t /*serverHandle*/, uint32_t agentConn,
                                            AgentHolder *holder, PlatLock * /*connLock*/, PlatLock *callLock,
                                            const char *connectString) {
  if (holder == nullptr || callLock == nullptr || connectString == nullptr) return nullptr;
  char *copy = heap_Strdup(connectString);
  if (copy == nullptr) return nullptr;
  // Counted from here on: its last Release frees it.
  COdbcResourceDispenser *dispenser =
      heap_New<COdbcResourceDispenser>(static_cast<ITransaction *>(transaction), agentConn, *holder, callLock, copy)
          .release();
  if (dispenser == nullptr) {
    std::memset(copy, 0, std::strlen(copy));
    heap_Free(copy);
    return nullptr;
  }
  if (dispenser->ResourceAsync() == nullptr) {
    dispenser->AddRef();
    (void)dispenser->Release();
    return nullptr;
  }
  dispenser->AddRef();
  COdbcResourceDispenser *self = nullptr;
  (void)dispenser->GetSelf(&self);
  return self;
}

int16_t DTC_RMConnect(COdbcResourceDispenser *dispenser) {
  if (dispenser == nullptr) return -1;
  return oletx_Succeeded(static_cast<CDispenserBase *>(dispenser)->RMConnect()) ? 0 : -1;
}

int16_t DTC_RMEnlist(COdbcResourceDispenser *dispenser) {
  if (dispenser == nullptr) return -1;
  return oletx_Succeeded(static_cast<CDispenserBase *>(dispenser)->RMEnlist()) ? 0 : -1;
}

int32_t DTC_ReleaseDispenser(COdbcResourceDispenser *dispenser) {
  if (dispenser == nullptr) return -1;
  dispenser->CloseXaIfIdle();
  // The ODBC connection may be freed once this returns.
  dispenser->Detach();
  return static_cast<int32_t>(static_cast<IUnknown *>(dispenser)->Release());
}

void DTC_Shutdown() {
  if (g_dtcStarted.exchange(0) == 0) return;
  {
    // A dispenser in the list is referenced still (the last Release takes
    // it out): by a transaction manager that may call it, or release it,
    // later. It stays valid until that release and is only detached here:
    // the connections are gone by now, so their call locks are not touched.
    LockScope list(&g_listLock);
    for (COdbcResourceDispenser *d = g_first; d != nullptr; d = d->next) d->Detach();
  }
  DTC_TraceClose();
  NoOpHook();
  if (IMalloc *allocator = g_malloc.exchange(nullptr); allocator != nullptr) allocator->Release();
}

int32_t DTC_BranchOf(COdbcResourceDispenser *dispenser, const void *transaction) {
  return dispenser != nullptr ? dispenser->BranchOf(transaction) : DTC_BRANCH_DONE;
}

int32_t DTC_LiveDispensers() {
  LockScope list(&g_listLock);
  return g_live;
}

int32_t DTC_GetXaSwitch(uint32_t /*flags*/, xa_switch_t **out) {
  if ((DTC_Init() & 0xFFFF) == 0xFFFF) return E_FAIL;
  if (DTC_TraceOn()) DTC_Trace("GetXaSwitch()\n");
  if (out == nullptr) return Traced(E_INVALIDARG);
  *out = XA_Switch();
  return Traced(S_OK);
}
