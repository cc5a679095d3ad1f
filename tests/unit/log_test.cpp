// The logger: format expansion, handler styles, date lines, masks, stderr
// before the first handler, and silence after every handler is closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/tempdir.h"
#include "util/log.h"
#include "util/log_testing.h"

namespace {

struct Emitted {
  LogHandler *handler;
  uint32_t level;
  std::string text;
};
std::vector<Emitted> g_emitted;

void RecordEmit(LogHandler *h, uint32_t level, const char *text) {
  g_emitted.push_back({h, level, text});
}

int64_t g_now = 0;
int64_t FixedTime() { return g_now; }

int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

// Every test starts as a fresh process would, at a fixed UTC time, and frees
// the handlers it made.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    log_TestReset();
    g_emitted.clear();
    g_now = Utc(2024, 3, 7, 9, 5, 3);
    log_SetTimeSource(FixedTime);
  }
  void TearDown() override {
    log_CloseAll();
    log_TestReset();
    for (LogHandler *h : made_) free(h);
  }
  LogHandler *Capture(int32_t highest, uint32_t mask, uint32_t style) {
    LogHandler *h = log_CreateCbHandler(RecordEmit, nullptr, highest, mask, style);
    if (h) made_.push_back(h);
    return h;
  }
  LogHandler *Keep(LogHandler *h) {
    if (h) made_.push_back(h);
    return h;
  }
  std::vector<LogHandler *> made_;
};

// ---------------------------------------------------------------------------
// Format expansion, seen through a style 0 handler.

struct ExpandCase {
  const char *name;
  const char *format;
  const char *file;
  int32_t line;
  const char *expected;  // with the argument 5 for any %d
};
void PrintTo(const ExpandCase &c, std::ostream *os) { *os << c.name; }

const ExpandCase kExpandCases[] = {
    {"WordAndNumber", "word %d", "f", 1, "word 5\n"},
    {"PercentPairKeptFileAndLine", "100%% %F:%L", "a", 7, "100% a:7\n"},
    {"NoFilePrintsNull", "at %F", nullptr, 0, "at (null)\n"},
    {"NewlineCutsTheRest", "first %d\nsecond %d", "f", 1, "first 5\n"},
    {"TrailingLonePercentDropped", "abc%", "f", 1, "abc\n"},
    {"PercentBeforeNewlineDropped", "abc%\nx", "f", 1, "abc\n"},
    {"PercentInFileNamePrintedAsIs", "%F %d", "a%s%d", 1, "a%s%d 5\n"},
    {"NegativeLine", "%L", "f", -3, "-3\n"},
    {"EmptyFormat", "", "f", 1, "\n"},
};

class LogExpand : public Log, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(LogExpand, StyleZeroHandler) {
  const ExpandCase &c = GetParam();
  Capture(LOG_DEBUG, 1, 0);
  log_Write(LOG_DEBUG, c.file, c.line, c.format, 5);
  ASSERT_EQ(g_emitted.size(), 1u);
  EXPECT_EQ(g_emitted[0].text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogExpand, ::testing::ValuesIn(kExpandCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Without a handler a line goes nowhere, whatever its level: a library
// writes nothing to its host's stderr.
TEST_F(Log, NoHandlerWritesNothingToStderr) {
  StderrCapture cap;
  EXPECT_FALSE(log_HasHandler());
  log_Write(9, "f", 1, "a %d", 1);
  log_Write(-2, "f", 1, "b %d", 2);
  log_WriteCat(7, "f", 1, 0x80, "c %s", "x");
  log_Error("d");
  EXPECT_EQ(cap.Finish(), "");
}

// ---------------------------------------------------------------------------
// Styles: one line at level 4 from util/x line 12, at 03/07/2024 09:05:03.

struct StyleCase {
  const char *name;
  uint32_t style;
  const char *program;  // or nullptr
  const char *file;     // or nullptr
  const char *expected;
};
void PrintTo(const StyleCase &c, std::ostream *os) { *os << c.name; }

const StyleCase kStyleCases[] = {
    {"Plain", 0, nullptr, "util/x", "hello 5\n"},
    {"Time", 2, nullptr, "util/x", "03/07/2024 09:05:03 hello 5\n"},
    {"DateLineAndTime", 1 | 2, nullptr, "util/x", "09:05:03 hello 5\n"},
    {"DateLineOnly", 1, nullptr, "util/x", "hello 5\n"},
    {"TimeLevel", 2 | 4, nullptr, "util/x", "03/07/2024 09:05:03 WARNING: hello 5\n"},
    {"TimeLevelSource", 2 | 4 | 0x10, nullptr, "util/x",
     "03/07/2024 09:05:03 WARNING (util/x:12): hello 5\n"},
    {"Level", 4, nullptr, "util/x", "WARNING: hello 5\n"},
    {"Source", 0x10, nullptr, "util/x", "(util/x:12): hello 5\n"},
    {"SourceWithoutFile", 0x10, nullptr, nullptr, "hello 5\n"},
    {"TimeSourceWithoutFile", 2 | 0x10, nullptr, nullptr, "03/07/2024 09:05:03: hello 5\n"},
    {"ProgramUnset", 8, nullptr, "util/x", "hello 5\n"},
    {"TimeProgramUnset", 2 | 8, nullptr, "util/x", "03/07/2024 09:05:03: hello 5\n"},
    {"Program", 8, "prog", "util/x", "prog: hello 5\n"},
    {"LevelProgramSource", 4 | 8 | 0x10, "prog", "util/x", "WARNING prog (util/x:12): hello 5\n"},
};

class LogStyle : public Log, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(LogStyle, ExactLine) {
  const StyleCase &c = GetParam();
  log_SetProgramName(c.program);
  Capture(LOG_DEBUG, 1, c.style);
  log_Write(LOG_WARNING, c.file, 12, "hello %d", 5);
  ASSERT_FALSE(g_emitted.empty());
  EXPECT_EQ(g_emitted.back().text, c.expected);
  EXPECT_EQ(g_emitted.back().level, 4u);
  // Only a date-line style emits anything before the line.
  EXPECT_EQ(g_emitted.size(), (c.style & LOG_STYLE_DATELINE) ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogStyle, ::testing::ValuesIn(kStyleCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The date line goes out on its own before a handler's first line and again
// before the first line of a new day, never between lines of one day.
TEST_F(Log, DateLineBeforeFirstLineAndAfterMidnight) {
  Capture(LOG_DEBUG, 1, 1 | 2);
  g_now = Utc(2024, 3, 7, 23, 59, 58);
  log_Write(LOG_INFO, nullptr, 0, "a");
  g_now = Utc(2024, 3, 7, 23, 59, 59);
  log_Write(LOG_ERROR, nullptr, 0, "b");
  g_now = Utc(2024, 3, 8, 0, 0, 1);
  log_Write(LOG_ERROR, nullptr, 0, "c");
  std::vector<std::string> texts;
  for (const Emitted &e : g_emitted) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"\n\t\tThu Mar 07 2024\n", "23:59:58 a\n",
                                             "23:59:59 b\n", "\n\t\tFri Mar 08 2024\n",
                                             "00:00:01 c\n"}));
  ASSERT_EQ(g_emitted.size(), 5u);
  EXPECT_EQ(g_emitted[3].level, 3u);  // the date line carries the line's level
}

// Each handler prints the same arguments: the argument list is copied per
// handler, not consumed by the first.
TEST_F(Log, TwoHandlersPrintTheSameArguments) {
  LogHandler *older = Capture(LOG_DEBUG, 1, 0);
  LogHandler *newer = Capture(LOG_DEBUG, 1, 4);
  log_Write(LOG_INFO, "f", 1, "%s %d", "twelve", 12);
  ASSERT_EQ(g_emitted.size(), 2u);
  EXPECT_EQ(g_emitted[0].handler, newer);  // newest first
  EXPECT_EQ(g_emitted[0].text, "INFO: twelve 12\n");
  EXPECT_EQ(g_emitted[1].handler, older);
  EXPECT_EQ(g_emitted[1].text, "twelve 12\n");
}

// ---------------------------------------------------------------------------
// Masks and level clamping.

struct MaskCase {
  const char *name;
  int32_t highest;  // handler's highest level
  uint32_t mask;    // handler's category mask
  int32_t level;    // written level
  uint32_t category;
  const char *expected;  // nullptr: not taken
  uint32_t emitLevel;
};
void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }

const MaskCase kMaskCases[] = {
    {"HighestLevelTaken", 3, 1, 3, 1, "ERROR: m\n", 3},
    {"MostSevereTaken", 3, 1, 0, 1, "EMERG: m\n", 0},
    {"AboveHighestSkipped", 3, 1, 4, 1, nullptr, 0},
    {"OtherCategorySkipped", 3, 1, 0, 2, nullptr, 0},
    {"CategoryZeroBypassesLevel", 3, 1, 7, 0, "DEBUG: m\n", 7},
    {"CategoryZeroBypassesMask", 7, 2, 5, 0, "NOTICE: m\n", 5},
    {"NineIsDebug", 7, 1, 9, 1, "DEBUG: m\n", 7},
    {"NineSkippedBelowDebug", 6, 1, 9, 1, nullptr, 0},
    {"MinusTwoIsEmerg", 0, 1, -2, 1, "EMERG: m\n", 0},
    {"HighestAboveSevenTakesDebug", 12, 1, 7, 1, "DEBUG: m\n", 7},
    {"HighestBelowZeroTakesEmerg", -5, 1, 0, 1, "EMERG: m\n", 0},
};

class LogMask : public Log, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(LogMask, TakesOrSkips) {
  const MaskCase &c = GetParam();
  Capture(c.highest, c.mask, LOG_STYLE_LEVEL);
  log_WriteCat(c.level, "f", 1, c.category, "m");
  if (!c.expected) {
    EXPECT_TRUE(g_emitted.empty());
    return;
  }
  ASSERT_EQ(g_emitted.size(), 1u);
  EXPECT_EQ(g_emitted[0].text, c.expected);
  EXPECT_EQ(g_emitted[0].level, c.emitLevel);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogMask, ::testing::ValuesIn(kMaskCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Lowering the highest level clears the given bits above it and leaves the
// other categories' bits alone.
TEST_F(Log, SetLevelClearsOnlyGivenBitsAbove) {
  LogHandler *h = Capture(LOG_DEBUG, 1 | 2, 0);
  log_SetLevel(h, LOG_ERROR, 1);
  log_WriteCat(LOG_NOTICE, "f", 1, 1, "one");
  log_WriteCat(LOG_NOTICE, "f", 1, 2, "two");
  log_WriteCat(LOG_ERROR, "f", 1, 1, "three");
  ASSERT_EQ(g_emitted.size(), 2u);
  EXPECT_EQ(g_emitted[0].text, "two\n");
  EXPECT_EQ(g_emitted[1].text, "three\n");
}

// ---------------------------------------------------------------------------
// %m prints the errno of the moment of the call, even when the time source or
// an earlier handler changes errno before the second handler formats.

int64_t TimeThatClobbersErrno() {
  errno = EACCES;
  return g_now;
}
void EmitThatClobbersErrno(LogHandler *h, uint32_t level, const char *text) {
  RecordEmit(h, level, text);
  errno = EINVAL;
}

TEST_F(Log, PercentMUsesErrnoAtCallStart) {
  log_SetTimeSource(TimeThatClobbersErrno);
  LogHandler *older = Capture(LOG_DEBUG, 1, 0);
  Keep(log_CreateCbHandler(EmitThatClobbersErrno, nullptr, LOG_DEBUG, 1, 0));
  errno = ENOENT;
  log_Write(LOG_ERROR, "f", 1, "open: %m");
  ASSERT_EQ(g_emitted.size(), 2u);
  EXPECT_EQ(g_emitted[0].text, "open: No such file or directory\n");
  EXPECT_EQ(g_emitted[1].handler, older);
  EXPECT_EQ(g_emitted[1].text, "open: No such file or directory\n");
}

TEST_F(Log, PercentMWithArguments) {
  Capture(LOG_DEBUG, 1, 0);
  errno = ENOENT;
  log_Write(LOG_ERROR, "f", 1, "%m (%d)", 2);
  ASSERT_EQ(g_emitted.size(), 1u);
  EXPECT_EQ(g_emitted[0].text, "No such file or directory (2)\n");
}

// ---------------------------------------------------------------------------
// Long texts stay within the 2,048-byte line and still end in one newline.

TEST_F(Log, LongMessageIsCutToOneLine) {
  Capture(LOG_DEBUG, 1, LOG_STYLE_LEVEL);
  const std::string arg(3000, 'x');
  log_Write(LOG_INFO, "f", 1, "%s", arg.c_str());
  ASSERT_EQ(g_emitted.size(), 1u);
  EXPECT_EQ(g_emitted[0].text, "INFO: " + std::string(2040, 'x') + "\n");
}

TEST_F(Log, LongFormatIsCutToOneLine) {
  Capture(LOG_DEBUG, 1, 0);
  const std::string format(3000, 'y');
  log_Write(LOG_INFO, "f", 1, format.c_str());
  ASSERT_EQ(g_emitted.size(), 1u);
  EXPECT_EQ(g_emitted[0].text, std::string(2046, 'y') + "\n");
}

// A conversion that no longer fits whole is left out, not cut after its '%'.
TEST_F(Log, CutNeverSplitsAConversion) {
  Capture(LOG_DEBUG, 1, 0);
  const std::string format = std::string(2045, 'z') + "%d";
  log_Write(LOG_INFO, "f", 1, format.c_str(), 42);
  ASSERT_EQ(g_emitted.size(), 1u);
  EXPECT_EQ(g_emitted[0].text, std::string(2045, 'z') + "\n");
}

// ---------------------------------------------------------------------------
// Handler lifecycle.

TEST_F(Log, SilenceAfterCloseAll) {
  TempDir dir;
  const std::string path = dir.Write("trace.log", "before\n");
  LogHandler *file = Keep(log_OpenFile(path.c_str(), LOG_DEBUG, 1, 0));
  ASSERT_NE(file, nullptr);
  Capture(LOG_DEBUG, 1, 0);
  log_Write(LOG_INFO, "f", 1, "one");
  EXPECT_EQ(ReadFileText(path), "before\none\n");  // appended, flushed

  log_CloseAll();
  EXPECT_FALSE(log_HasHandler());
  EXPECT_EQ(file->file, nullptr);  // the closing handler closed its stream
  g_emitted.clear();
  StderrCapture cap;
  log_Write(LOG_EMERG, "f", 1, "two");
  log_WriteCat(LOG_EMERG, "f", 1, 0, "three");
  EXPECT_EQ(cap.Finish(), "");
  EXPECT_TRUE(g_emitted.empty());
  EXPECT_EQ(ReadFileText(path), "before\none\n");
}

// A non-closing stream handler leaves the stream open; closing twice is safe.
TEST_F(Log, StreamHandlerLeavesStreamOpen) {
  TempDir dir;
  const std::string path = dir.File("out.log");
  FILE *stream = fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  LogHandler *h = Keep(log_OpenFP(stream, LOG_DEBUG, 1, 0));
  log_Write(LOG_INFO, "f", 1, "a");
  log_Close(h);
  log_Close(h);
  EXPECT_EQ(h->file, stream);
  EXPECT_EQ(h->next, h);
  EXPECT_GE(fputs("b\n", stream), 0);
  fclose(stream);
  EXPECT_EQ(ReadFileText(path), "a\nb\n");
}

// A handler that cannot be allocated is not created: lines still go nowhere.
TEST_F(Log, FailedCreationLeavesNoHandler) {
  {
    HeapFailAt fail(1);
    EXPECT_EQ(log_CreateHandler(LOG_DEBUG, 1, 0), nullptr);
  }
  EXPECT_FALSE(log_HasHandler());
  StderrCapture cap;
  log_Write(LOG_DEBUG, "f", 1, "still here");
  EXPECT_EQ(cap.Finish(), "");
}

TEST_F(Log, OpenFileOnMissingDirectoryFails) {
  TempDir dir;
  EXPECT_EQ(log_OpenFile(dir.File("no/such/dir.log").c_str(), LOG_DEBUG, 1, 0), nullptr);
}

// ---------------------------------------------------------------------------
// log_ParseMask.

const std::string kLongName(3000, 'n');
const std::string kLongestName(2047, 'l');
const LogMaskName kMaskTable[] = {
    {"sql", 1}, {"jdbc", 2}, {"xa", 4}, {kLongName.c_str(), 8}, {kLongestName.c_str(), 16},
};

struct ParseCase {
  const char *name;
  std::string text;
  int result;
  uint32_t mask;
};
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class LogParseMask : public ::testing::TestWithParam<ParseCase> {};

TEST_P(LogParseMask, Parses) {
  uint32_t mask = 0xDEADu;
  EXPECT_EQ(log_ParseMask(GetParam().text.c_str(), kMaskTable, 5, &mask), GetParam().result);
  EXPECT_EQ(mask, GetParam().mask);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogParseMask,
    ::testing::Values(ParseCase{"One", "jdbc", 0, 2}, ParseCase{"Two", "sql,xa", 0, 5},
                      ParseCase{"UnknownKeepsEarlierBits", "sql,nope,xa", -1, 1},
                      ParseCase{"CaseSensitive", "SQL", -1, 0},
                      ParseCase{"EmptyNameNotInTable", "sql,,xa", -1, 1},
                      ParseCase{"EmptyText", "", -1, 0},
                      ParseCase{"LongestNameFound", kLongestName, 0, 16},
                      ParseCase{"OverlongNameNotInTable", "xa," + kLongName, -1, 4}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
