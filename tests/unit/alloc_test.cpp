// The fatal allocator, errno texts and str_CopyEnd.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/tempdir.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/log_testing.h"
#include "util/utalloc.h"

namespace {

struct ZeroSizeCase {
  const char *name;
  uint64_t count;
  uint64_t size;
};
void PrintTo(const ZeroSizeCase &c, std::ostream *os) { *os << c.name; }

class AllocZeroSize : public ::testing::TestWithParam<ZeroSizeCase> {};

// A zero count or size still yields one usable, zeroed byte (ASan reports an
// access past a smaller block).
TEST_P(AllocZeroSize, GivesOneZeroedByte) {
  auto *p = static_cast<unsigned char *>(s_alloc(GetParam().count, GetParam().size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  free(p);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocZeroSize,
                         ::testing::Values(ZeroSizeCase{"ZeroCount", 0, 8},
                                           ZeroSizeCase{"ZeroSize", 8, 0},
                                           ZeroSizeCase{"BothZero", 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Alloc, BlockIsZeroedAndStrdupCopies) {
  auto *p = static_cast<unsigned char *>(s_alloc(100, 7));
  for (int i = 0; i < 700; ++i) ASSERT_EQ(p[i], 0) << i;
  free(p);
  char *copy = s_strdup("abc");
  EXPECT_STREQ(copy, "abc");
  free(copy);
}

TEST(Alloc, ReallocKeepsContents) {
  char *p = static_cast<char *>(s_alloc(4, 1));
  memcpy(p, "abc", 4);
  p = static_cast<char *>(s_realloc(p, 4096));
  EXPECT_STREQ(p, "abc");
  free(p);
}

// Kept in a global so LeakSanitizer in the dying child sees it reachable.
void *g_liveBlock = nullptr;

struct FatalCase {
  const char *name;
  void (*fail)();        // runs in the child and must end it
  const char *stderrRe;  // whole stderr with no handler
  const char *fileLine;  // the line a style 4 + 0x10 file handler receives
};
void PrintTo(const FatalCase &c, std::ostream *os) { *os << c.name; }

void FailAlloc() {
  heap_FailAt(1);
  (void)s_alloc(4, 4);
}
void FailRealloc() {
  g_liveBlock = s_alloc(8, 1);
  heap_FailAt(1);
  (void)s_realloc(g_liveBlock, 64);
}
void ReallocToZero() { (void)s_realloc(nullptr, 0); }

const FatalCase kFatalCases[] = {
    {"AllocOutOfMemory", FailAlloc, "^s_alloc: out of memory\n$",
     "ERROR (util/utalloc:44): s_alloc: out of memory\n"},
    {"ReallocOutOfMemory", FailRealloc, "^s_realloc: out of memory\n$",
     "ERROR (util/utalloc:58): s_realloc: out of memory\n"},
    {"ReallocToZeroSize", ReallocToZero, "^s_realloc: out of memory\n$",
     "ERROR (util/utalloc:58): s_realloc: out of memory\n"},
};

class AllocFatal : public ::testing::TestWithParam<FatalCase> {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    log_TestReset();
  }
  void TearDown() override { log_TestReset(); }
};

// With no log handler the only output is the bare line on stderr, and the
// process ends with status 1.
TEST_P(AllocFatal, NoHandlerWritesBareLineToStderrAndExits1) {
  EXPECT_EXIT(GetParam().fail(), ::testing::ExitedWithCode(1), GetParam().stderrRe);
}

// With a handler the line goes to it (with the fixed source position) and
// stderr stays empty.
TEST_P(AllocFatal, FileHandlerReceivesTheLine) {
  TempDir dir;
  const std::string path = dir.File("trace.log");
  auto openAndFail = [&] {
    log_OpenFile(path.c_str(), LOG_DEBUG, 0xFFFFFFFFu, LOG_STYLE_LEVEL | LOG_STYLE_SOURCE);
    GetParam().fail();
  };
  EXPECT_EXIT(openAndFail(), ::testing::ExitedWithCode(1), "^$");
  EXPECT_EQ(ReadFileText(path), GetParam().fileLine);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocFatal, ::testing::ValuesIn(kFatalCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FatalExit, EndsWithTheStatusAndPrintsNothing) {
  GTEST_FLAG_SET(death_test_style, "fast");
  sys_ConsoleCheck();
  EXPECT_EXIT(sys_FatalExit(7), ::testing::ExitedWithCode(7), "^$");
}

struct ErrnoCase {
  const char *name;
  int32_t error;
  const char *text;
};
void PrintTo(const ErrnoCase &c, std::ostream *os) { *os << c.name; }

class ErrnoText : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoText, GivesRuntimeOrUnknownText) {
  errno = 0;
  EXPECT_STREQ(sys_ErrnoText(GetParam().error), GetParam().text);
  EXPECT_EQ(errno, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrnoText,
    ::testing::Values(ErrnoCase{"Enoent", 2, "No such file or directory"},
                      ErrnoCase{"MinusOneAsUnsigned", -1, "Unknown error 4294967295"},
                      ErrnoCase{"BeyondTheList", 100000, "Unknown error 100000"}),
    [](const auto &info) { return std::string(info.param.name); });

struct CopyEndCase {
  const char *name;
  const char *source;
};
void PrintTo(const CopyEndCase &c, std::ostream *os) { *os << c.name; }

class CopyEnd : public ::testing::TestWithParam<CopyEndCase> {};

// The result points at the NUL written, right after the copied text.
TEST_P(CopyEnd, ReturnsPointerToTheNul) {
  char target[16];
  memset(target, '#', sizeof target);
  const char *source = GetParam().source;
  char *end = str_CopyEnd(target, source);
  EXPECT_EQ(end, target + strlen(source));
  EXPECT_EQ(*end, '\0');
  EXPECT_STREQ(target, source);
  EXPECT_EQ(end[1], '#');
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyEnd,
                         ::testing::Values(CopyEndCase{"Empty", ""},
                                           CopyEndCase{"Word", "abc"}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
