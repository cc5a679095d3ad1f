// The Java VM's synchronous-signal handlers: record and put back (see
// plat_signal.h).
#include "platform/plat_signal.h"

#include <signal.h>

#include <atomic>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

struct sigaction g_saved[kCount];     // the VM's handlers, written once
std::atomic<bool> g_remembered{false};  // set after g_saved is complete

bool IsHandler(const struct sigaction &action) {
  if ((action.sa_flags & SA_SIGINFO) != 0) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

}  // namespace

void plat_SignalsRemember() {
  if (g_remembered.load(std::memory_order_acquire)) return;
  for (int i = 0; i < kCount; ++i) {
    if (sigaction(kSignals[i], nullptr, &g_saved[i]) != 0) g_saved[i] = {};
  }
  g_remembered.store(true, std::memory_order_release);
}

int plat_SignalsRestore() {
  if (!g_remembered.load(std::memory_order_acquire)) return 0;
  int restored = 0;
  for (int i = 0; i < kCount; ++i) {
    if (!IsHandler(g_saved[i])) continue;
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 &&
        (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)) {
      if (sigaction(kSignals[i], &g_saved[i], nullptr) == 0) ++restored;
    }
  }
  return restored;
}
