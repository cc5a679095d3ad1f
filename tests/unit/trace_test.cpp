// The ODBC and XA trace files: names, streams, header and footer, levels and
// whole lines under concurrent writers.
#include "odbc/core/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_proc.h"
#include "tests/support/capture.h"
#include "tests/support/tempdir.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/mpl.h"
#include "util/str.h"

namespace {

// Sets KVB_DEBUGFILE for the scope (unset when value is nullptr).
class DebugFileEnv {
 public:
  // The environment belongs to the whole process and the trace takes its file name from it, so the
  // object must exist before TRC_Open. The destructor removes the variable and does not bring back
  // an earlier value.
  explicit DebugFileEnv(const std::string *value) {
    if (value != nullptr)
      setenv("KVB_DEBUGFILE", value->c_str(), 1);
    else
      unsetenv("KVB_DEBUGFILE");
  }
  ~DebugFileEnv() { unsetenv("KVB_DEBUGFILE"); }
};

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  // The search goes on behind the inserted text, so a replacement that contains from is not
  // replaced again. from must not be empty, or the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// An empty line in the middle gives an empty entry, while the final newline adds none: "a\n\nb\n"
// gives three. The line counts checked below rest on this.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Weekday, month, two-digit day, time and year. A day padded with a space would not match.
const char kStamp[] = R"([A-Z][a-z]{2} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} \d{4})";

struct NameCase {
  const char *name;
  const char *configured;
  int32_t kind;
  const char *expected;  // {pid} and {user} stand for the process's values
};

// GoogleTest finds this by argument type and prints the case's name in place of its raw bytes.
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class TraceNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TraceNameTest, Escapes) {
  const NameCase &c = GetParam();
  MemPool pool;
  mpl_Init(&pool);
  std::string expected = Replace(c.expected, "{pid}", std::to_string(plat_ProcessId()));
  expected = Replace(expected, "{user}", plat_UserName());
  // Compared before mpl_Free, because the name may live in the pool; LocalTime likewise copies it
  // into a string first.
  EXPECT_EQ(TRC_BuildFileName(&pool, c.configured, c.kind), expected);
  mpl_Free(&pool);
}

// A dollar with an unknown letter vanishes together with the letter, and a lone dollar at the end
// vanishes too, so "x$Qy$" gives "xy". A doubled dollar gives one. $H stands for the root, so
// "$Hlogs" becomes "/logs". The XA suffix is added after the extension, once the escapes are
// replaced.
const NameCase kNameCases[] = {
    {"unknownPairAndTrailingDollar", "x$Qy$", TRC_ODBC, "xy"},
    {"doubleDollar", "a$$b$$", TRC_ODBC, "a$b$"},
    {"processId", "odbc$P.log", TRC_ODBC, "odbc{pid}.log"},
    {"processIdLower", "odbc$p.log", TRC_ODBC, "odbc{pid}.log"},
    {"user", "t-$U-$u", TRC_ODBC, "t-{user}-{user}"},
    {"root", "$Hlogs/odbc$P.log", TRC_ODBC, "/logs/odbc{pid}.log"},
    {"xaAfterExtension", "trace.log", TRC_XA, "trace.log-xa"},
    {"xaAfterEscapes", "$hodbc$P.log", TRC_XA, "/odbc{pid}.log-xa"},
    {"plain", "plain.txt", TRC_ODBC, "plain.txt"},
};

INSTANTIATE_TEST_SUITE_P(Names, TraceNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Both letter cases give eight digits, a dash and six digits. Only the form is checked, since the
// clock moves on.
TEST(TraceName, LocalTime) {
  MemPool pool;
  mpl_Init(&pool);
  const std::string name = TRC_BuildFileName(&pool, "t$T$t.log", TRC_ODBC);
  mpl_Free(&pool);
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(t(\d{8}-\d{6}){2}\.log)"))) << name;
}

// Without a configured name, opening does nothing, and printing and closing must still be
// harmless.
TEST(Trace, NoNameNoTrace) {
  DebugFileEnv env(nullptr);
  TRC_Open(TRC_ODBC);
  EXPECT_EQ(TRC_Level.load(), TRC_OFF);
  EXPECT_EQ(TRC_OdbcStream(), nullptr);
  TRC_Printf("never written");
  TRC_Close(TRC_ODBC);
  EXPECT_EQ(TRC_Level.load(), TRC_OFF);
}

// The missing directory is not created. Both kinds fail to open and leave the level off, so there
// is nothing to close.
TEST(Trace, MissingDirectoryLeavesTraceOff) {
  TempDir dir;
  const std::string name = dir.File("absent/t.log");
  DebugFileEnv env(&name);
  TRC_Open(TRC_ODBC);
  TRC_Open(TRC_XA);
  EXPECT_EQ(TRC_Level.load(), TRC_OFF);
  EXPECT_EQ(TRC_OdbcStream(), nullptr);
  EXPECT_EQ(TRC_XaStream.load(), nullptr);
}

TEST(Trace, StandardErrorStaysOpen) {
  const std::string name = "stderr";
  DebugFileEnv env(&name);
  // Capturing starts before TRC_Open so that the header lines are caught as well.
  StderrCapture capture;
  TRC_Open(TRC_ODBC);
  EXPECT_EQ(TRC_Level.load(), TRC_STDERR);
  EXPECT_EQ(TRC_OdbcStream(), stderr);
  TRC_Printf("call %d", 7);
  TRC_Close(TRC_ODBC);
  // Closing the trace must not close stderr itself; this line is lost if it does.
  fputs("after close\n", stderr);
  const std::vector<std::string> lines = Lines(capture.Finish());
  // Two header lines, the call, an empty line, two footer lines and the line written after the
  // close.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], std::string("** Tarnwick ODBC Trace file for ") + sys_ProgramName() + " **");
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(std::string(R"(\*\* started on )") + kStamp + R"( \*\*)")));
  EXPECT_EQ(lines[2], "call 7");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(std::regex_match(
      lines[4], std::regex(std::string(R"(\*\* finished on )") + kStamp + R"( \*\*)")));
  EXPECT_EQ(lines[5], "** normal end **");
  EXPECT_EQ(lines[6], "after close");
  // The XA kind shares the standard error stream until it is closed too.
  EXPECT_EQ(TRC_XaStream.load(), stderr);
  EXPECT_EQ(TRC_Level.load(), TRC_STDERR);
  // A second capture, since the first has finished, keeps the XA footer out of the test's own
  // output.
  StderrCapture quiet;
  TRC_Close(TRC_XA);
  EXPECT_EQ(TRC_Level.load(), TRC_OFF);
}

TEST(Trace, XaTraceNameAndHeader) {
  TempDir dir;
  const std::string name = dir.File("t.log");
  DebugFileEnv env(&name);
  TRC_Open(TRC_XA);
  EXPECT_EQ(TRC_Level.load(), TRC_FILES);
  EXPECT_EQ(TRC_OdbcStream(), nullptr);
  // A nonzero first argument puts the thread id in brackets before the text; 0 leaves the text as
  // it is.
  TRC_XaPrintf(1, "with id %s", "x");
  TRC_XaPrintf(0, "without id");
  TRC_Printf("not in the XA trace");
  TRC_Close(TRC_XA);
  EXPECT_EQ(TRC_Level.load(), TRC_OFF);
  EXPECT_EQ(ReadFileText(name), "");  // no ODBC trace was opened
  const std::vector<std::string> lines = Lines(ReadFileText(name + "-xa"));
  // Unlike the ODBC trace, the XA header is followed by an empty line: three lines of header, two
  // of text and three of footer.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "** Tarnwick XA Trace File **");
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(std::string(R"(\*\* started on )") + kStamp + R"( \*\*)")));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "[" + std::to_string(plat_ThreadId()) + "] with id x");
  EXPECT_EQ(lines[4], "without id");
  EXPECT_EQ(lines[5], "");
  EXPECT_TRUE(std::regex_match(
      lines[6], std::regex(std::string(R"(\*\* finished on )") + kStamp + R"( \*\*)")));
  EXPECT_EQ(lines[7], "** normal end **");
}

TEST(Trace, ClosingXaKeepsOdbcTrace) {
  TempDir dir;
  const std::string name = dir.File("odbc$P.log");
  // The path after $P is replaced, needed because the files are read back by their real names.
  const std::string path = dir.File("odbc" + std::to_string(plat_ProcessId()) + ".log");
  DebugFileEnv env(&name);
  TRC_Open(TRC_ODBC);
  TRC_Open(TRC_XA);
  ASSERT_NE(TRC_OdbcStream(), nullptr);
  ASSERT_NE(TRC_XaStream.load(), nullptr);
  TRC_Close(TRC_XA);
  EXPECT_EQ(TRC_XaStream.load(), nullptr);
  EXPECT_NE(TRC_OdbcStream(), nullptr);
  // The level stays on while the other trace is open and falls to off with the last close.
  EXPECT_EQ(TRC_Level.load(), TRC_FILES);
  TRC_Printf("still tracing");
  TRC_Close(TRC_ODBC);
  EXPECT_EQ(TRC_Level.load(), TRC_OFF);
  EXPECT_EQ(TRC_OdbcStream(), nullptr);

  const std::vector<std::string> odbc = Lines(ReadFileText(path));
  ASSERT_EQ(odbc.size(), 6u);
  EXPECT_EQ(odbc[2], "still tracing");
  EXPECT_EQ(odbc[5], "** normal end **");
  const std::vector<std::string> xa = Lines(ReadFileText(path + "-xa"));
  ASSERT_FALSE(xa.empty());
  EXPECT_EQ(xa.back(), "** normal end **");
}

// Trace writers on many threads and the logger writing into the same stream
// without the trace lock: every line arrives whole.
TEST(Trace, ConcurrentWritersKeepLinesWhole) {
  TempDir dir;
  const std::string name = dir.File("t.log");
  DebugFileEnv env(&name);
  TRC_Open(TRC_ODBC);
  ASSERT_NE(TRC_OdbcStream(), nullptr);
  // The logger gets the trace's own stream, so it must be closed before TRC_Close ends that
  // stream.
  LogHandler *logger = log_OpenFP(TRC_OdbcStream(), LOG_DEBUG, 0xFFFFFFFFu, 0);
  ASSERT_NE(logger, nullptr);

  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  // A long line makes an interleaved write easy to see, since the pattern below wants all 300
  // letters in one run.
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kLines; ++i) {
        // Threads 3 and 7 write through the logger and the other six through the trace.
        if (t % 4 == 3)
          log_Write(LOG_INFO, "trace_test", 1, "logger %d %d %s", t, i, payload.c_str());
        else
          TRC_Printf("writer %d %d %s", t, i, payload.c_str());
      }
    });
  }
  for (std::thread &th : threads) th.join();
  log_Close(logger);
  // log_Close does not free the record, so it is released separately.
  heap_Free(logger);
  TRC_Close(TRC_ODBC);

  // The logger may put its own prefix before the text, which the pattern allows; a trace line must
  // begin with "writer".
  const std::regex whole("(writer|.*logger) (\\d+) (\\d+) p{300}");
  std::vector<int> next(kThreads, 0);
  int body = 0;
  for (const std::string &line : Lines(ReadFileText(name))) {
    std::smatch m;
    // Skips the header, the footer and the empty line, which belong to no writer.
    if (line.rfind("** ", 0) == 0 || line.empty()) continue;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    const int t = std::stoi(m[2]);
    // next holds the number expected from each thread, starting at 0, so a line that is missing,
    // doubled or out of order fails here.
    EXPECT_EQ(std::stoi(m[3]), next[t]++) << line;  // each writer's lines in order
    ++body;
  }
  // Catches lines lost at the end of a thread's run, which the order check cannot notice: 8
  // threads of 400 lines must give 3200.
  EXPECT_EQ(body, kThreads * kLines);
}

}  // namespace
