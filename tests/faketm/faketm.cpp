// The fake transaction manager. See faketm.h.
#include "tests/faketm/faketm.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xa/oletx.h"
#include "xa/xa.h"

namespace {

// Plays the transaction manager of a two-phase commit inside the test process, so that a driver's
// enlistment code can be run, made to fail and observed. The getter hands out a manager, the
// manager a helper pipe, and the pipe registers a cookie, builds XIDs and enlists resources in a
// transaction. The faketm_ functions then drive the phases: requests go out on a fresh thread, and
// the resources answer through their enlistment objects, which record votes and counts in the
// transaction. Commit decisions are kept in memory and, if a path is set, in a log file, from
// which recovery settles branches left in doubt. One non-recursive mutex guards these records, so
// phase requests and the giving back of references run with it unlocked.
constexpr long kFormat = 0x00445443;
// Marks a Done that has not arrived. Zero would not do, since S_OK is 0. The value is positive, so
// a test for a failed HRESULT does not catch it and code that reads a vote must compare with kNone
// itself.
constexpr int32_t kNone = 0x7FFFFFFF;
// Upper bound on the wait for Done calls in RunPhase, so a resource that does not answer delays a
// test instead of hanging it.
constexpr auto kDoneWait = std::chrono::seconds(60);

std::mutex g_mutex;  // guards everything below and the transactions' records
std::condition_variable g_doneSignal;
std::atomic<int32_t> g_live{0};       // managers, pipes, enlistments
std::atomic<int32_t> g_held{0};       // resource references the fake holds
std::atomic<int32_t> g_getterCalls{0};
// One HRESULT per interceptable method. Zero lets the method run normally; any other value is
// returned in place of its work.
int32_t g_knobs[FAKETM_KNOB_COUNT] = {};
DWORD g_nextCookie = 1;
std::set<DWORD> g_cookies;
int32_t g_xarmCreates = 0;
std::string g_lastDsn, g_lastClientDll;
std::string g_logPath;
std::set<std::string> g_decidedCommit;  // XIDs in hex

// Takes g_mutex itself, so a caller must not already hold it.
int32_t Knob(int method) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_knobs[method];
}

uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Writes gtrid and bqual as one run of lower-case hex, the form used both in memory and in the
// log. The 16 + 4 bytes that ConvertTridToXID fills in give 40 characters.
std::string Hex(const XID &xid) {
  std::string out;
  char piece[4];
  const long length = xid.gtrid_length + xid.bqual_length;
  for (long i = 0; i < length; ++i) {
    // Without the cast a byte such as 0xff could be sign-extended to ffffffff, which the four-byte
    // buffer would cut to "fff" and so spoil the key.
    snprintf(piece, sizeof piece, "%02x", static_cast<unsigned char>(xid.data[i]));
    out += piece;
  }
  return out;
}

class FakeTransaction;

// The records of one enlistment, kept by its transaction.
struct Enlisted {
  // Null once the reference has been released or dropped. The row itself stays, so indexes and
  // XIDs remain usable.
  ITransactionResourceAsync *resource = nullptr;  // one reference while held
  int32_t vote = kNone;                           // the prepare Done's HRESULT
  XID xid{};                                      // its branch
};

// Receives a resource's answers and passes them to the transaction under its row index. It is
// created with one reference for the caller of EnlistWithRM, which adds a second for the fake.
class FakeEnlistment final : public ITransactionEnlistmentAsync {
 public:
  FakeEnlistment(FakeTransaction *owner) : owner_(owner) { ++g_live; }
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!oletx_SameGuid(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown *>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    // The count is copied to a local because refs_ no longer exists after the delete.
    const int32_t left = --refs_;
    if (left == 0) {
      --g_live;
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  HRESULT PrepareRequestDone(HRESULT hr, IMoniker *, BOID *) override;
  HRESULT CommitRequestDone(HRESULT hr) override;
  HRESULT AbortRequestDone(HRESULT hr) override;
  size_t index = 0;  // its row in the transaction's list

 private:
  ~FakeEnlistment() = default;
  // A plain pointer that holds no reference: the transaction has to be alive whenever a Done
  // method is called.
  FakeTransaction *owner_;
  std::atomic<int32_t> refs_{1};
};

// Holds the unit-of-work id and the records of all enlistments. Commit and Abort on the interface
// run the same code as the faketm_ functions, with no pause between the phases.
class FakeTransaction final : public ITransaction {
 public:
  FakeTransaction() {
    static std::atomic<uint32_t> serial{0};
    // The 16 bytes are a 4-byte tag, the process id, a serial number and the low 32 bits of the
    // clock. The serial separates transactions of one process; the pid and clock separate those of
    // different runs, whose branches may meet in the same database during recovery.
    const uint32_t n = ++serial;
    const uint32_t pid = static_cast<uint32_t>(getpid());
    std::memcpy(uow_.rgb, "FTM-", 4);
    std::memcpy(uow_.rgb + 4, &pid, 4);
    std::memcpy(uow_.rgb + 8, &n, 4);
    const uint32_t stamp = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::memcpy(uow_.rgb + 12, &stamp, 4);
  }
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!oletx_SameGuid(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown *>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT Commit(BOOL, DWORD, DWORD) override { return faketm_Commit(this, 0); }
  HRESULT Abort(BOID *, BOOL, BOOL) override { return faketm_Abort(this); }
  HRESULT GetTransactionInfo(XACTTRANSINFO *info) override {
    if (info == nullptr) return E_INVALIDARG;
    std::memset(info, 0, sizeof *info);
    info->uow = uow_;
    return S_OK;
  }

  const BOID &uow() const { return uow_; }

  // Guarded by g_mutex.
  std::vector<Enlisted> enlisted;
  // Filled in step with enlisted, but emptied when resources are released or dropped, so it must
  // not be indexed by an enlistment's row afterwards.
  std::vector<FakeEnlistment *> enlistments;  // the fake's own reference to each
  int32_t doneCount[FAKETM_DONE_KINDS] = {};
  // Starts at kNone so that a Done with S_OK can be told from no Done at all.
  int32_t lastDone[FAKETM_DONE_KINDS] = {kNone, kNone, kNone};
  uint32_t doneThread[FAKETM_DONE_KINDS] = {};
  // Indexed by phase: 0 prepare, 1 commit, 2 abort, 3 TMDown. It counts requests sent, while
  // doneCount counts answers.
  int32_t phaseCalls[4] = {};

  // May run on any thread, including inside the request itself. The vote is stored under the same
  // lock as the count, so a waiter that sees the count reach its goal also sees the vote.
  void RecordDone(size_t index, int kind, HRESULT hr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++doneCount[kind];
    lastDone[kind] = hr;
    doneThread[kind] = ThreadId();
    if (kind == FAKETM_DONE_PREPARE && index < enlisted.size()) enlisted[index].vote = hr;
    g_doneSignal.notify_all();
  }

 private:
  ~FakeTransaction() = default;
  BOID uow_{};
  std::atomic<int32_t> refs_{1};
};

HRESULT FakeEnlistment::PrepareRequestDone(HRESULT hr, IMoniker *, BOID *) {
  owner_->RecordDone(index, FAKETM_DONE_PREPARE, hr);
  return S_OK;
}
HRESULT FakeEnlistment::CommitRequestDone(HRESULT hr) {
  owner_->RecordDone(index, FAKETM_DONE_COMMIT, hr);
  return S_OK;
}
HRESULT FakeEnlistment::AbortRequestDone(HRESULT hr) {
  owner_->RecordDone(index, FAKETM_DONE_ABORT, hr);
  return S_OK;
}

// The helper through which a driver registers and enlists. Each injected failure is checked before
// the arguments and before any state changes, so a call made to fail leaves no cookie, count or
// enlistment behind.
class FakePipe final : public IDtcToXaHelperSinglePipe {
 public:
  FakePipe() { ++g_live; }
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (oletx_SameGuid(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown *>(this);
    } else if (oletx_SameGuid(iid, IID_IDtcToXaHelperSinglePipe)) {
      *out = static_cast<IDtcToXaHelperSinglePipe *>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const int32_t left = --refs_;
    if (left == 0) {
      --g_live;
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  HRESULT XARMCreate(char *dsn, char *clientDll, DWORD *cookie) override {
    if (const int32_t hr = Knob(FAKETM_XARMCREATE); hr != 0) return hr;
    if (dsn == nullptr || clientDll == nullptr || cookie == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_xarmCreates;
    g_lastDsn = dsn;
    g_lastClientDll = clientDll;
    *cookie = g_nextCookie++;
    // The cookie counts as live until ReleaseRMCookie erases it; faketm_LiveCookies reports how
    // many remain.
    g_cookies.insert(*cookie);
    return S_OK;
  }
  // Builds the branch id from the transaction's 16-byte unit of work and the 4-byte cookie. Two
  // enlistments of one transaction under cookies 1 and 2 share the gtrid and differ in the bqual,
  // while the same pair always gives the same XID.
  HRESULT ConvertTridToXID(ITransaction *transaction, DWORD cookie, XID *xid) override {
    if (const int32_t hr = Knob(FAKETM_CONVERT); hr != 0) return hr;
    if (transaction == nullptr || xid == nullptr) return E_INVALIDARG;
    XACTTRANSINFO info;
    if (const HRESULT hr = transaction->GetTransactionInfo(&info); oletx_Failed(hr)) return hr;
    std::memset(xid, 0, sizeof *xid);
    xid->formatID = kFormat;
    xid->gtrid_length = 16;
    xid->bqual_length = 4;
    std::memcpy(xid->data, info.uow.rgb, 16);
    std::memcpy(xid->data + 16, &cookie, 4);
    return S_OK;
  }
  HRESULT EnlistWithRM(DWORD cookie, ITransaction *transaction, ITransactionResourceAsync *resource,
                       ITransactionEnlistmentAsync **enlistment) override {
    // Cleared before any early return, so a failed call never leaves the caller with a stale
    // pointer.
    if (enlistment != nullptr) *enlistment = nullptr;
    if (const int32_t hr = Knob(FAKETM_ENLIST); hr != 0) return hr;
    if (transaction == nullptr || resource == nullptr || enlistment == nullptr) return E_INVALIDARG;
    auto *tx = static_cast<FakeTransaction *>(transaction);
    XID xid{};
    (void)ConvertTridToXID(transaction, cookie, &xid);
    // This reference belongs to the fake until faketm_ReleaseResources gives it back; g_held
    // counts it.
    resource->AddRef();
    ++g_held;
    auto *e = new FakeEnlistment(tx);
    e->AddRef();  // the fake's own, released with the resource
    // Locked only here because ConvertTridToXID reads a knob, which takes the same mutex. Index
    // and row are set under one lock so that concurrent enlistments get distinct rows.
    std::lock_guard<std::mutex> lock(g_mutex);
    e->index = tx->enlisted.size();
    tx->enlisted.push_back(Enlisted{resource, kNone, xid});
    tx->enlistments.push_back(e);
    *enlistment = e;
    return S_OK;
  }
  void ReleaseRMCookie(DWORD cookie, BOOL) override {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cookies.erase(cookie);
  }

 private:
  ~FakePipe() = default;
  std::atomic<int32_t> refs_{1};
};

class FakeManager final : public IUnknown {
 public:
  FakeManager() { ++g_live; }
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (oletx_SameGuid(iid, IID_IUnknown)) {
      AddRef();
      *out = static_cast<IUnknown *>(this);
      return S_OK;
    }
    // Each query creates a separate pipe whose initial reference goes to the caller, so no AddRef
    // follows and the manager's own count is unchanged.
    if (oletx_SameGuid(iid, IID_IDtcToXaHelperSinglePipe)) {
      if (const int32_t hr = Knob(FAKETM_QI_PIPE); hr != 0) return hr;
      *out = static_cast<IDtcToXaHelperSinglePipe *>(new FakePipe());
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const int32_t left = --refs_;
    if (left == 0) {
      --g_live;
      delete this;
    }
    return static_cast<ULONG>(left);
  }

 private:
  ~FakeManager() = default;
  std::atomic<int32_t> refs_{1};
};

// A void pointer must be cast back to the type it was made from. faketm_NewTransaction hands out
// an ITransaction pointer, hence the step through that type.
FakeTransaction *Tx(void *transaction) {
  return static_cast<FakeTransaction *>(static_cast<ITransaction *>(transaction));
}

// The resources still held, with an extra reference each for the call.
std::vector<ITransactionResourceAsync *> Resources(FakeTransaction *tx, bool onlyYesVoters) {
  std::vector<ITransactionResourceAsync *> out;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Enlisted &e : tx->enlisted) {
    if (e.resource == nullptr) continue;
    // A vote that succeeded with another code, such as a read-only answer, does not fail the
    // prepare but gets no commit request.
    if (onlyYesVoters && e.vote != S_OK) continue;
    e.resource->AddRef();
    out.push_back(e.resource);
  }
  return out;
}

// Runs call on every resource on one new thread and waits for it and for
// kind's Done calls (a kind of -1 waits for none). The first failure, else S_OK.
template <typename Call>
HRESULT RunPhase(FakeTransaction *tx, bool onlyYesVoters, int kind, int phase, Call call) {
  // Works on a snapshot whose extra references keep the resources alive while the mutex is free.
  // It has to be free, because a resource may call Done from within the request and RecordDone
  // locks it.
  std::vector<ITransactionResourceAsync *> resources = Resources(tx, onlyYesVoters);
  int32_t before = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Sampled before the worker starts, so answers given during the request are counted. With 2
    // earlier Done calls and 3 resources, the wait below ends at 5.
    before = kind >= 0 ? tx->doneCount[kind] : 0;
    tx->phaseCalls[phase] += static_cast<int32_t>(resources.size());
  }
  HRESULT first = S_OK;
  std::thread worker([&] {
    for (ITransactionResourceAsync *r : resources) {
      const HRESULT hr = call(r);
      // Only the first failure is kept, and the remaining resources are still called.
      if (oletx_Failed(hr) && oletx_Succeeded(first)) first = hr;
      r->Release();
    }
  });
  // The join makes it valid to read first here without a lock. Answers may still be outstanding,
  // as a resource can call Done later from a thread of its own.
  worker.join();
  if (kind >= 0) {
    std::unique_lock<std::mutex> lock(g_mutex);
    const int32_t wanted = before + static_cast<int32_t>(resources.size());
    // The result of the wait is not used: after a timeout the phase simply ends, and
    // faketm_Prepare then finds the missing vote as kNone.
    g_doneSignal.wait_for(lock, kDoneWait, [&] { return tx->doneCount[kind] >= wanted; });
  }
  return first;
}

// Records the commit decision before any commit request is sent. The stream is closed on return,
// which writes the lines out, so a later process given the same log can finish the commit.
void LogDecision(FakeTransaction *tx) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::ofstream log;
  if (!g_logPath.empty()) log.open(g_logPath, std::ios::app);
  // Every branch of the transaction: each XID ends with its own cookie.
  for (const Enlisted &e : tx->enlisted) {
    const std::string hex = Hex(e.xid);
    g_decidedCommit.insert(hex);
    if (log.is_open()) log << hex << '\n';
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT oletx_GetTransactionManager(char *, char *, REFIID iid, DWORD, WORD,
                                                                           void *, void **out) {
  // Counted before the checks, so refused and injected-failure calls are included.
  ++g_getterCalls;
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (const int32_t hr = Knob(FAKETM_GET_TM); hr != 0) return hr;
  if (!oletx_SameGuid(iid, IID_IUnknown)) return E_NOINTERFACE;
  *out = static_cast<IUnknown *>(new FakeManager());
  return S_OK;
}

// Clears the injected failures and what was noted about calls. Live and held counts, cookies,
// decided XIDs and the log path carry over.
void faketm_Reset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memset(g_knobs, 0, sizeof g_knobs);
  g_xarmCreates = 0;
  g_lastDsn.clear();
  g_lastClientDll.clear();
  g_getterCalls = 0;
}

// An hr of 0 removes the failure. The setting stays in force for every later call until it is
// changed or reset.
void faketm_SetFailure(int method, int32_t hr) {
  if (method < 0 || method >= FAKETM_KNOB_COUNT) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_knobs[method] = hr;
}

// The caller owns the single reference and gives it back with faketm_ReleaseTransaction.
void *faketm_NewTransaction(void) { return static_cast<ITransaction *>(new FakeTransaction()); }

void faketm_ReleaseTransaction(void *transaction) {
  if (transaction != nullptr) Tx(transaction)->Release();
}

// Phase one. The outcome is decided by the recorded votes, not by what the requests returned. The
// first missing or failed vote in enlistment order gives the result, a missing one as E_FAIL. With
// no resources the result is S_OK and nothing is logged.
int32_t faketm_Prepare(void *transaction) {
  FakeTransaction *tx = Tx(transaction);
  (void)RunPhase(tx, false, FAKETM_DONE_PREPARE, 0,
                 [](ITransactionResourceAsync *r) { return r->PrepareRequest(0, 0, 0, 0); });
  HRESULT result = S_OK;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Enlisted &e : tx->enlisted) {
      if (e.resource == nullptr) continue;
      if (e.vote == kNone || oletx_Failed(e.vote)) {
        result = e.vote == kNone ? E_FAIL : e.vote;
        break;
      }
    }
  }
  if (oletx_Succeeded(result)) LogDecision(tx);
  return result;
}

// Phase two. Commit goes only to resources that voted S_OK, abort to all still held, whatever they
// voted. The references are given back either way, so a second call finds no resources, waits for
// nothing and returns S_OK.
int32_t faketm_Finish(void *transaction, int commit) {
  FakeTransaction *tx = Tx(transaction);
  const HRESULT hr =
      commit != 0 ? RunPhase(tx, true, FAKETM_DONE_COMMIT, 1,
                             [](ITransactionResourceAsync *r) { return r->CommitRequest(0, nullptr); })
                  : RunPhase(tx, false, FAKETM_DONE_ABORT, 2,
                             [](ITransactionResourceAsync *r) { return r->AbortRequest(nullptr, 0, nullptr); });
  faketm_ReleaseResources(transaction);
  return hr;
}

// Runs both phases. The pause falls after the decision is logged and before phase two, when
// prepared branches are in doubt. If prepare fails, the transaction is aborted and the prepare
// error is returned, even when the abort succeeds.
int32_t faketm_Commit(void *transaction, uint32_t pauseMs) {
  const HRESULT prepared = faketm_Prepare(transaction);
  if (pauseMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  const HRESULT finished = faketm_Finish(transaction, oletx_Succeeded(prepared) ? 1 : 0);
  return oletx_Failed(prepared) ? prepared : finished;
}

int32_t faketm_Abort(void *transaction) { return faketm_Finish(transaction, 0); }

// Sends TMDown to every held resource. No Done answers it, hence the kind of -1, and the resources
// stay held afterwards.
int32_t faketm_TmDown(void *transaction) {
  return RunPhase(Tx(transaction), false, -1, 3, [](ITransactionResourceAsync *r) { return r->TMDown(); });
}

// Detaches the pointers under the lock and releases them outside it, since a last Release may run
// the resource's own cleanup, which could call back into the fake. The rows and their XIDs remain
// for faketm_Enlisted and faketm_RollbackBranches.
void faketm_ReleaseResources(void *transaction) {
  FakeTransaction *tx = Tx(transaction);
  std::vector<ITransactionResourceAsync *> resources;
  std::vector<FakeEnlistment *> enlistments;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Enlisted &e : tx->enlisted) {
      if (e.resource != nullptr) resources.push_back(e.resource);
      e.resource = nullptr;
    }
    enlistments.swap(tx->enlistments);
  }
  for (FakeEnlistment *e : enlistments) e->Release();
  for (ITransactionResourceAsync *r : resources) {
    --g_held;
    r->Release();
  }
}

// Forgets the resources without calling Release on them, so each keeps the reference taken in
// EnlistWithRM although g_held no longer counts it. The fake's enlistment references are released
// as usual.
void faketm_DropResources(void *transaction) {
  FakeTransaction *tx = Tx(transaction);
  std::vector<FakeEnlistment *> enlistments;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Enlisted &e : tx->enlisted) {
      if (e.resource != nullptr) --g_held;
      e.resource = nullptr;
    }
    enlistments.swap(tx->enlistments);
  }
  for (FakeEnlistment *e : enlistments) e->Release();
}

int32_t faketm_Enlisted(void *transaction) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int32_t>(Tx(transaction)->enlisted.size());
}

int32_t faketm_DoneCount(void *transaction, int kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return kind >= 0 && kind < FAKETM_DONE_KINDS ? Tx(transaction)->doneCount[kind] : 0;
}

int32_t faketm_LastDone(void *transaction, int kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return kind >= 0 && kind < FAKETM_DONE_KINDS ? Tx(transaction)->lastDone[kind] : kNone;
}

uint32_t faketm_DoneThread(void *transaction, int kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return kind >= 0 && kind < FAKETM_DONE_KINDS ? Tx(transaction)->doneThread[kind] : 0;
}

int32_t faketm_PhaseCalls(void *transaction, int kind) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return kind >= 0 && kind < 4 ? Tx(transaction)->phaseCalls[kind] : 0;
}

int32_t faketm_LiveObjects(void) { return g_live.load(); }
int32_t faketm_HeldResources(void) { return g_held.load(); }

int32_t faketm_LiveCookies(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int32_t>(g_cookies.size());
}

int32_t faketm_XarmCreates(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_xarmCreates;
}

// Copies the name with a terminating zero, cut to size - 1 characters if it is longer.
void faketm_LastClientDll(char *out, int32_t size) {
  if (out == nullptr || size <= 0) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  snprintf(out, static_cast<size_t>(size), "%s", g_lastClientDll.c_str());
}

int faketm_LastDsnIs(const char *text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return text != nullptr && g_lastDsn == text ? 1 : 0;
}

int32_t faketm_GetterCalls(void) { return g_getterCalls.load(); }

// A null or empty path turns logging off. Decisions already held in memory are kept.
void faketm_SetLog(const char *path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_logPath = path != nullptr ? path : "";
}

namespace {

// The driver's switch through its GetXaSwitch, or NULL.
xa_switch_t *DriverSwitch(const char *driverLibrary) {
  // Prefers the copy already loaded in the process, so that the switch shares its state with the
  // driver under test, and loads the library only if there is none. The handle stays open because
  // the switch's functions live in it.
  void *library = dlopen(driverLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) library = dlopen(driverLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  using GetXaSwitchFn = HRESULT (*)(DWORD, xa_switch_t **);
  auto getXaSwitch = reinterpret_cast<GetXaSwitchFn>(dlsym(library, "GetXaSwitch"));
  xa_switch_t *sw = nullptr;
  if (getXaSwitch == nullptr || oletx_Failed(getXaSwitch(0, &sw))) return nullptr;
  return sw;
}

}  // namespace

// Rolls back every branch ever enlisted in the transaction through the XA switch, even after its
// resources were released or dropped. It tries all of them and returns the first error, or the
// result of closing; -100 means no switch or no connect string.
int32_t faketm_RollbackBranches(void *transaction, const char *driverLibrary, const char *connectString) {
  xa_switch_t *sw = DriverSwitch(driverLibrary);
  if (sw == nullptr || connectString == nullptr) return -100;
  std::vector<XID> xids;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const Enlisted &e : Tx(transaction)->enlisted) xids.push_back(e.xid);
  }
  // xa_open_entry takes a writable string, so it gets a copy.
  std::string info = connectString;
  constexpr int kRmid = 32;
  if (const int rc = sw->xa_open_entry(info.data(), kRmid, TMNOFLAGS); rc != XA_OK) return rc;
  int result = XA_OK;
  for (XID &xid : xids) {
    const int rc = sw->xa_rollback_entry(&xid, kRmid, TMNOFLAGS);
    if (rc != XA_OK && result == XA_OK) result = rc;
  }
  const int closed = sw->xa_close_entry(info.data(), kRmid, TMNOFLAGS);
  return result != XA_OK ? result : closed;
}

// Settles the prepared branches found in the database: those with a recorded commit decision are
// committed, the rest rolled back. If the scan finds A, B and a branch of another format, and only
// A was decided, committed and rolledBack both end at 1. Failed branches are not counted, and the
// first error is returned after the others have been tried.
int32_t faketm_Recover(const char *driverLibrary, const char *connectString, int32_t *committed,
                       int32_t *rolledBack) {
  if (committed != nullptr) *committed = 0;
  if (rolledBack != nullptr) *rolledBack = 0;
  xa_switch_t *sw = DriverSwitch(driverLibrary);
  if (sw == nullptr) return -100;
  std::string info;
  std::set<std::string> decided;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Without a connect string, the DSN of the last XARMCreate is used, which faketm_Reset clears.
    info = connectString != nullptr ? connectString : g_lastDsn;
    decided = g_decidedCommit;
    // Adds decisions that another process logged before it ended; the set removes duplicates of
    // those in memory.
    if (!g_logPath.empty()) {
      std::ifstream log(g_logPath);
      for (std::string line; std::getline(log, line);) decided.insert(line);
    }
  }
  constexpr int kRmid = 31;
  if (const int rc = sw->xa_open_entry(info.data(), kRmid, TMNOFLAGS); rc != XA_OK) return rc;
  std::vector<XID> xids(64);
  // Both flags make this one complete scan, so at most 64 branches are handled per call.
  const int found = sw->xa_recover_entry(xids.data(), static_cast<long>(xids.size()), kRmid,
                                         TMSTARTRSCAN | TMENDRSCAN);
  // A negative count is an XA error. The loop is then skipped, but the connection is still closed
  // below.
  int result = found < 0 ? found : XA_OK;
  for (int i = 0; i < found; ++i) {
    XID &xid = xids[static_cast<size_t>(i)];
    // Branches with another format id were not created here and must be left alone.
    if (xid.formatID != kFormat) continue;
    if (decided.count(Hex(xid)) != 0) {
      const int rc = sw->xa_commit_entry(&xid, kRmid, TMNOFLAGS);
      if (rc != XA_OK && result == XA_OK) result = rc;
      if (rc == XA_OK && committed != nullptr) ++*committed;
    } else {
      const int rc = sw->xa_rollback_entry(&xid, kRmid, TMNOFLAGS);
      if (rc != XA_OK && result == XA_OK) result = rc;
      if (rc == XA_OK && rolledBack != nullptr) ++*rolledBack;
    }
  }
  const int closed = sw->xa_close_entry(info.data(), kRmid, TMNOFLAGS);
  return result != XA_OK ? result : closed;
}

}  // extern "C"
