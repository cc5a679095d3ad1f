// The legacy loader entry points of both built libraries, driven by a child
// process that loads the library as a Driver Manager does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/tempdir.h"

namespace {

struct HostRun {
  int status = -1;
  std::string out;
};

HostRun RunHost(const std::string &lib, const std::string &traceFile, const char *mode = "") {
  const std::string command = "KVB_DEBUGFILE='" + traceFile + "' '" + ZORA_LEGACY_HOST + "' '" +
                              lib + "' " + mode + " 2>&1";
  HostRun run;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe) != nullptr) run.out += buf;
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LegacyEntryTest : public ::testing::TestWithParam<const char *> {};

// LibMain on the library its loader attached does not attach twice (one trace
// header); WEP detaches, after which calls fail; a second WEP does nothing;
// LibMain then attaches again and calls work.
TEST_P(LegacyEntryTest, AttachAndDetachOnce) {
  TempDir dir;
  const std::string trace = dir.File("t.log");
  const HostRun run = RunHost(GetParam(), trace);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "1 0 1 -1 1 1 0\n");
  const std::string text = ReadFileText(trace);
  EXPECT_EQ(Count(text, "** started on "), 1u) << text;
}

// WEP followed by the unload's own detach: the second detach finds nothing
// to free and the trace ends once.
TEST_P(LegacyEntryTest, DetachThenUnload) {
  TempDir dir;
  const std::string trace = dir.File("t.log");
  const HostRun run = RunHost(GetParam(), trace, "wep");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "1 -1\n");
  const std::string text = ReadFileText(trace);
  EXPECT_EQ(Count(text, "** normal end **"), 1u) << text;
}

INSTANTIATE_TEST_SUITE_P(Libraries, LegacyEntryTest,
                         ::testing::Values(ZORA_LIB_UNICODE, ZORA_LIB_ANSI),
                         [](const auto &info) { return info.index == 0 ? "unicode" : "ansi"; });

}  // namespace
