// Core checks behind the faults that real clients hit: which application
// text counts as well-formed, and putting back the Java VM's signal handlers
// that a host reset.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/plat_signal.h"
#include "util/conv.h"

namespace {

struct TextCase {
  const char *name;
  std::string bytes;
  bool wellFormed;
};

// Standard UTF-8 is well-formed, and so is a surrogate pair in the per-unit
// form that the wide entry points produce; anything a decoder would have to
// replace by U+FFFD is not.
const TextCase kTextCases[] = {
    {"empty", "", true},
    {"ascii", "select 1", true},
    {"twoBytes", "caf\xC3\xA9", true},
    {"threeBytes", "\xE2\x82\xAC", true},
    {"fourBytes", "\xF0\x9F\x98\x80", true},
    {"pairPerUnit", "\xED\xA0\xBD\xED\xB8\x80", true},
    {"embeddedNul", std::string("a\0b", 3), true},
    {"latin1Byte", "caf\xE9", false},
    {"strayContinuation", "\x80", false},
    {"cutAtEnd", "\xE2\x82", false},
    {"overlongTwo", "\xC0\xAF", false},
    {"overlongThree", "\xE0\x80\xAF", false},
    {"overlongFour", "\xF0\x80\x80\xAF", false},
    {"aboveMax", "\xF4\x90\x80\x80", false},
    {"byteF5", "\xF5\x80\x80\x80", false},
    {"loneHigh", "\xED\xA0\xBD", false},
    {"loneHighThenText", "\xED\xA0\xBDx", false},
    {"loneLow", "\xED\xB8\x80", false},
    {"lowThenHigh", "\xED\xB8\x80\xED\xA0\xBD", false},
    {"highThenHigh", "\xED\xA0\xBD\xED\xA0\xBD", false},
};

class WellFormedText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WellFormedText, Utf8) {
  const TextCase &c = GetParam();
  EXPECT_EQ(utf8_IsWellFormed(c.bytes.data(), c.bytes.size()), c.wellFormed);
}

INSTANTIATE_TEST_SUITE_P(Table, WellFormedText, ::testing::ValuesIn(kTextCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WellFormedText, AbsentTextAndLengthBound) {
  EXPECT_TRUE(utf8_IsWellFormed(nullptr, 5));
  // Only the given bytes count: a bad byte after them is not looked at.
  EXPECT_TRUE(utf8_IsWellFormed("ab\xE9", 2));
}

// Each TEST runs in its own process, so this one sees the record made fresh.
void VmHandler(int, siginfo_t *, void *) {}
void HostHandler(int) {}
int NeverTheVms(int, siginfo_t *, void *, int) { return 0; }

bool HasVmHandler(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == VmHandler;
}

TEST(SignalHandlers, ResetOnesArePutBackAndTheHostsOwnAreChained) {
  EXPECT_EQ(plat_SignalsRestore(), 0);  // nothing recorded yet
  struct sigaction vm {};
  vm.sa_sigaction = VmHandler;
  vm.sa_flags = SA_SIGINFO;
  sigemptyset(&vm.sa_mask);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ASSERT_EQ(sigaction(sig, &vm, nullptr), 0);
  plat_SignalsRemember(NeverTheVms);

  // What a host that saves and restores handlers may leave behind, and a
  // handler of its own.
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_IGN);
  signal(SIGFPE, HostHandler);
  EXPECT_EQ(plat_SignalsRestore(), 3);
  EXPECT_TRUE(HasVmHandler(SIGSEGV));
  EXPECT_TRUE(HasVmHandler(SIGBUS));
  EXPECT_TRUE(plat_SignalIsChained(SIGFPE));  // the host's own sits behind the VM's
  EXPECT_TRUE(HasVmHandler(SIGILL));
  EXPECT_EQ(plat_SignalsRestore(), 0);  // nothing changed since
  signal(SIGFPE, SIG_DFL);
  EXPECT_EQ(plat_SignalsRestore(), 1);
  EXPECT_TRUE(HasVmHandler(SIGFPE));
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
}

}  // namespace
