// The chaining handler that the driver installs where a host put its own
// SIGSEGV handler over the Java VM's: a fault the VM claims stays the VM's,
// any other reaches the host's handler as the host installed it. A fake VM
// dispatcher stands for JVM_handle_linux_signal: it claims a fault on its own
// guard page by making the page writable, as the VM does with the pages
// compiled code touches on purpose.
#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/plat_signal.h"

namespace {

char *g_vmPage = nullptr;          // the fake VM's guard page
char *g_hostPage = nullptr;        // a page the host faults on by mistake
std::atomic<int> g_vmCalls{0};
std::atomic<int> g_vmAborting{0};  // calls that asked the VM to abort
std::atomic<int> g_hostCalls{0};
std::atomic<void *> g_hostAddress{nullptr};  // si_addr the SA_SIGINFO host saw
sigjmp_buf g_jump;

// The VM's own handler as recorded: the chaining handler replaces the host's,
// so this one never runs while a host handler is chained.
void VmHandler(int, siginfo_t *, void *) { _exit(90); }

int FakeVm(int sig, siginfo_t *info, void *, int abortIfUnrecognized) {
  ++g_vmCalls;
  if (abortIfUnrecognized != 0) ++g_vmAborting;
  if (sig != SIGSEGV || info->si_addr != g_vmPage) return 0;
  mprotect(g_vmPage, static_cast<size_t>(getpagesize()), PROT_READ | PROT_WRITE);
  return 1;
}

void PlainHost(int sig) {
  ++g_hostCalls;
  siglongjmp(g_jump, sig);
}

void InfoHost(int sig, siginfo_t *info, void *) {
  ++g_hostCalls;
  g_hostAddress = info->si_addr;
  siglongjmp(g_jump, sig);
}

struct ChainCase {
  const char *name;
  unsigned hostFlags;  // SA_SIGINFO for InfoHost, 0 for PlainHost, plus SA_RESETHAND
  bool onVmPage;     // the fault is on the VM's page (else on the host's)
  int hostCalls;     // how often the host's handler runs
  bool resetAfter;   // SIGSEGV is SIG_DFL after the host's handler ran
};

const ChainCase kChainCases[] = {
    {"vmFaultStaysWithTheVmPlain", 0, true, 0, false},
    {"vmFaultStaysWithTheVmSiginfo", SA_SIGINFO, true, 0, false},
    {"hostFaultReachesThePlainHost", 0, false, 1, false},
    {"hostFaultReachesTheSiginfoHost", SA_SIGINFO, false, 1, false},
    {"resetHandHostIsResetOnceCalled", SA_SIGINFO | SA_RESETHAND, false, 1, true},
};

class SignalHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    const size_t page = static_cast<size_t>(getpagesize());
    g_vmPage = static_cast<char *>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    g_hostPage = static_cast<char *>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(g_vmPage, MAP_FAILED);
    ASSERT_NE(g_hostPage, MAP_FAILED);
    // The VM starts: its handlers, recorded with its dispatcher.
    struct sigaction vm {};
    vm.sa_sigaction = VmHandler;
    vm.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&vm.sa_mask);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ASSERT_EQ(sigaction(sig, &vm, nullptr), 0);
    plat_SignalsRemember(FakeVm);
    g_vmCalls = 0;
    g_vmAborting = 0;
    g_hostCalls = 0;
    g_hostAddress = nullptr;
  }
  void TearDown() override {
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
    munmap(g_vmPage, static_cast<size_t>(getpagesize()));
    munmap(g_hostPage, static_cast<size_t>(getpagesize()));
  }
};

class SignalChain : public SignalHandlers, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(SignalChain, FaultGoesToItsOwner) {
  const ChainCase &c = GetParam();
  // A host installs its own handler after the VM started.
  struct sigaction host {};
  if ((c.hostFlags & SA_SIGINFO) != 0) {
    host.sa_sigaction = InfoHost;
  } else {
    host.sa_handler = PlainHost;
  }
  host.sa_flags = static_cast<int>(c.hostFlags);
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &host, nullptr), 0);
  // The driver's next call into Java.
  EXPECT_EQ(plat_SignalsCheck(), 1);
  ASSERT_TRUE(plat_SignalIsChained(SIGSEGV));

  char *target = c.onVmPage ? g_vmPage : g_hostPage;
  volatile bool completed = false;  // kept across siglongjmp
  if (sigsetjmp(g_jump, 1) == 0) {
    *static_cast<volatile char *>(target) = 1;
    completed = true;
  }
  EXPECT_EQ(completed, c.onVmPage);
  EXPECT_EQ(g_hostCalls, c.hostCalls);
  EXPECT_EQ(g_vmCalls, 1);  // the VM is always asked first
  EXPECT_EQ(g_vmAborting, 0);
  if ((c.hostFlags & SA_SIGINFO) != 0 && c.hostCalls > 0) {
    EXPECT_EQ(g_hostAddress.load(), g_hostPage);
  }
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler == SIG_DFL, c.resetAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalChain, ::testing::ValuesIn(kChainCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The per-call look asks for SIGSEGV only; a host that changed another
// signal alone is seen within PLAT_SIGNAL_FULL_CHECK_EVERY calls, and one
// that changed SIGSEGV too is seen on the next call for every signal.
TEST_F(SignalHandlers, PerCallLookSeesEverySignalInTime) {
  ASSERT_NE(signal(SIGBUS, PlainHost), SIG_ERR);
  bool chained = false;
  for (uint32_t i = 0; i < PLAT_SIGNAL_FULL_CHECK_EVERY && !chained; ++i) {
    (void)plat_SignalsCheck();
    chained = plat_SignalIsChained(SIGBUS);
  }
  EXPECT_TRUE(chained);

  signal(SIGFPE, PlainHost);
  signal(SIGSEGV, PlainHost);
  EXPECT_EQ(plat_SignalsCheck(), 2);
  EXPECT_TRUE(plat_SignalIsChained(SIGSEGV));
  EXPECT_TRUE(plat_SignalIsChained(SIGFPE));
  EXPECT_EQ(plat_SignalsCheck(), 0);  // nothing changed since

  // A host that resets instead gets the VM's own handler back.
  signal(SIGSEGV, SIG_DFL);
  EXPECT_EQ(plat_SignalsCheck(), 1);
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &now), 0);
  EXPECT_EQ(now.sa_sigaction, VmHandler);
}

// A signal the process sends itself is no fault of the VM's: the VM is asked
// once and the host's handler gets it.
TEST_F(SignalHandlers, RaisedSignalReachesTheHost) {
  signal(SIGFPE, PlainHost);
  ASSERT_GE(plat_SignalsRestore(), 1);
  ASSERT_TRUE(plat_SignalIsChained(SIGFPE));
  if (sigsetjmp(g_jump, 1) == 0) raise(SIGFPE);
  EXPECT_EQ(g_hostCalls, 1);
  EXPECT_EQ(g_vmCalls, 1);
}

}  // namespace
