// The Java VM's synchronous-signal handlers: record, put back, and chain a
// host's own handler behind the VM's dispatcher (see plat_signal.h).
#include "platform/plat_signal.h"

#include <atomic>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];
static_assert(kSignals[0] == SIGSEGV, "plat_SignalsCheck looks at entry 0 on every call");
// The host actions of each signal: a small ring, so that the chaining handler
// never reads the entry being written when a host changes its handler again.
constexpr uint32_t kHostSlots = 4;

struct sigaction g_saved[kCount];       // the VM's handlers, written once
std::atomic<bool> g_remembered{false};  // set after g_saved is complete
std::atomic<PlatVmSignalFn> g_vmDispatch{nullptr};
struct sigaction g_host[kCount][kHostSlots];  // what the host installed, per signal
std::atomic<uint32_t> g_hostSlot[kCount];     // the entry of g_host in force
std::atomic<uint32_t> g_calls{0};             // plat_SignalsCheck calls, for the full look
std::mutex g_installLock;                     // one installer at a time

// The function an action names (sa_sigaction or sa_handler), as an address.
void *HandlerOf(const struct sigaction &action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return reinterpret_cast<void *>(action.sa_sigaction);
  return reinterpret_cast<void *>(action.sa_handler);
}

bool IsHandler(const struct sigaction &action) {
  void *fn = HandlerOf(action);
  return fn != reinterpret_cast<void *>(SIG_DFL) && fn != reinterpret_cast<void *>(SIG_IGN);
}

int IndexOf(int sig) {
  for (int i = 0; i < kCount; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return -1;
}

// The default action of sig: the disposition becomes SIG_DFL and the signal
// is raised again. It stays pending while the handler runs (the signal is
// blocked in its own handler) and ends the process once the handler returns,
// before a faulting instruction would run again.
void ActDefault(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)sigaction(sig, &dfl, nullptr);
  (void)raise(sig);
}

// Installed where a host put a handler of its own over the VM's. Only
// async-signal-safe work: atomics, a struct copy, sigaction and raise.
void ChainHandler(int sig, siginfo_t *info, void *context) {
  const PlatVmSignalFn vm = g_vmDispatch.load(std::memory_order_acquire);
  if (vm != nullptr && vm(sig, info, context, 0) != 0) return;  // the VM's own
  const int i = IndexOf(sig);
  if (i < 0) {
    ActDefault(sig);
    return;
  }
  const struct sigaction host = g_host[i][g_hostSlot[i].load(std::memory_order_acquire) % kHostSlots];
  void *fn = HandlerOf(host);
  if (fn == reinterpret_cast<void *>(SIG_IGN)) {
    // A fault cannot be ignored: the instruction would only fault again.
    if (info == nullptr || info->si_code > 0) ActDefault(sig);
    return;
  }
  if (fn == reinterpret_cast<void *>(SIG_DFL)) {
    ActDefault(sig);
    return;
  }
  if ((host.sa_flags & SA_RESETHAND) != 0) {
    // As the kernel would have done when delivering to the host's handler.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(sig, &dfl, nullptr);
  }
  if ((host.sa_flags & SA_SIGINFO) != 0) {
    host.sa_sigaction(sig, info, context);
  } else {
    host.sa_handler(sig);
  }
}

enum class Seen {
  kFine,   // the VM's handler or the chaining one, or nothing recorded to keep
  kReset,  // SIG_DFL or SIG_IGN where the VM had a handler
  kHost,   // a handler of the host's own
};

Seen Classify(int i, const struct sigaction &now) {
  if (!IsHandler(g_saved[i])) return Seen::kFine;
  void *fn = HandlerOf(now);
  if (fn == HandlerOf(g_saved[i]) || fn == reinterpret_cast<void *>(ChainHandler)) return Seen::kFine;
  if (!IsHandler(now)) return Seen::kReset;
  return Seen::kHost;
}

// Looks at signal i again under the install lock and installs what it needs;
// whether something was installed.
bool Fix(int i) {
  std::lock_guard<std::mutex> lock(g_installLock);
  struct sigaction now {};
  if (sigaction(kSignals[i], nullptr, &now) != 0) return false;
  switch (Classify(i, now)) {
    case Seen::kFine:
      return false;
    case Seen::kReset:
      return sigaction(kSignals[i], &g_saved[i], nullptr) == 0;
    case Seen::kHost: {
      if (g_vmDispatch.load(std::memory_order_acquire) == nullptr) return false;  // left to libjsig
      const uint32_t next = (g_hostSlot[i].load(std::memory_order_relaxed) + 1) % kHostSlots;
      g_host[i][next] = now;
      g_hostSlot[i].store(next, std::memory_order_release);
      // The VM's mask and flags, so the VM's signals run as it set them up.
      struct sigaction chain = g_saved[i];
      chain.sa_flags |= SA_SIGINFO;
      chain.sa_sigaction = ChainHandler;
      return sigaction(kSignals[i], &chain, nullptr) == 0;
    }
  }
  return false;
}

}  // namespace

void plat_SignalsRemember(PlatVmSignalFn vmDispatch) {
  if (g_remembered.load(std::memory_order_acquire)) return;
  for (int i = 0; i < kCount; ++i) {
    if (sigaction(kSignals[i], nullptr, &g_saved[i]) != 0) g_saved[i] = {};
  }
  g_vmDispatch.store(vmDispatch, std::memory_order_release);
  g_remembered.store(true, std::memory_order_release);
}

int plat_SignalsRestore() {
  if (!g_remembered.load(std::memory_order_acquire)) return 0;
  int installed = 0;
  for (int i = 0; i < kCount; ++i) {
    struct sigaction now {};
    if (sigaction(kSignals[i], nullptr, &now) != 0) continue;
    if (Classify(i, now) != Seen::kFine && Fix(i)) ++installed;
  }
  return installed;
}

int plat_SignalsCheck() {
  if (!g_remembered.load(std::memory_order_acquire)) return 0;
  const uint32_t call = g_calls.fetch_add(1, std::memory_order_relaxed);
  if (call % PLAT_SIGNAL_FULL_CHECK_EVERY != 0) {
    struct sigaction now {};
    if (sigaction(SIGSEGV, nullptr, &now) != 0 || Classify(0, now) == Seen::kFine) return 0;
    // SIGSEGV changed: a host that replaces one usually replaces them all.
  }
  return plat_SignalsRestore();
}

bool plat_SignalIsChained(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && HandlerOf(now) == reinterpret_cast<void *>(ChainHandler);
}
