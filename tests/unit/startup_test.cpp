// Library start-up and shut-down: the built libraries loaded by a child
// process, the logger's routing at attach, the setup exports and the
// driver-level keys of the driver's odbcinst.ini section.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/entry/call_frame.h"
#include "odbc/entry/dllmain.h"
#include "odbc/core/driver_globals.h"
#include "odbc/core/trace.h"
#include "platform/plat_proc.h"
#include "platform/plat_res.h"
#include "platform/plat_ui.h"
#include "resources/strings.h"
#include "tests/support/capture.h"
#include "tests/support/tempdir.h"
#include "util/log.h"

namespace {

// Splits at newlines. A final newline adds no empty element, so back() is the last line written,
// which the checks for "** normal end **" rely on. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives bare file names in the unspecified order of directory_iterator, so a direct comparison is
// only stable for directories with at most one entry, as in the tests below.
std::vector<std::string> DirEntries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// ---------------------------------------------------------------------------
// A child process loads a built library, as a Driver Manager would.

struct ChildRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  pid_t pid = 0;
  std::string err;  // what it wrote to stderr
};

// Runs the loader on lib in directory cwd with KVB_DEBUGFILE set to
// debugFile (unset when nullptr).
ChildRun RunLoader(const std::string &lib, const std::string &cwd, const char *debugFile) {
  // The stderr file gets a directory of its own because callers list cwd with DirEntries and would
  // otherwise find it beside the trace file.
  TempDir errDir;
  const std::string errPath = errDir.File("stderr.txt");
  ChildRun run;
  run.pid = fork();
  if (run.pid == 0) {
    const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 2 is redirected before the exec so that messages from loading the library are
    // caught too. A failed set-up leaves through _exit, which skips the exit handlers inherited
    // from the test process; 126 here and 127 below differ from the loader's own 0, 2, 3 and 4.
    if (fd < 0 || dup2(fd, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    if (debugFile != nullptr)
      setenv("KVB_DEBUGFILE", debugFile, 1);
    else
      unsetenv("KVB_DEBUGFILE");
    // The exec keeps the process id, so run.pid is also the id under which the library runs. It
    // returns only on failure, which then ends in 127.
    execl(ZORA_STARTUP_LOADER, ZORA_STARTUP_LOADER, lib.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  // Waiting comes before any reading: once the child is gone, its stderr and the trace written by
  // the library's destructor are complete.
  waitpid(run.pid, &status, 0);
  // A child killed by a signal has no exit status and reports -1, so a crash during load or unload
  // cannot pass for status 0.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFileText(errPath);
  return run;
}

struct LibCase {
  const char *name;
  const char *path;
};

// googletest finds this overload by argument type and prints the case by name instead of dumping
// the struct's bytes.
void PrintTo(const LibCase &c, std::ostream *os) { *os << c.name; }

class LoadTest : public ::testing::TestWithParam<LibCase> {};

TEST_P(LoadTest, TraceFileFromEnvironment) {
  TempDir dir;
  // The $P in the name is to be replaced by the process id: for child 1234, t$P.log must appear as
  // t1234.log.
  const std::string name = dir.File("t$P.log");
  const ChildRun run = RunLoader(GetParam().path, dir.path(), name.c_str());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string path = dir.File("t" + std::to_string(run.pid) + ".log");
  EXPECT_EQ(DirEntries(dir.path()),
            std::vector<std::string>{"t" + std::to_string(run.pid) + ".log"});
  const std::vector<std::string> lines = Lines(ReadFileText(path));
  // An assertion rather than an expectation, because front(), lines[1] and back() below need the
  // elements to exist.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "** Tarnwick ODBC Trace file for STARTUP_LOADER **");
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // line varies from run to run.
  EXPECT_EQ(lines[1].rfind("** started on ", 0), 0u) << lines[1];
  // The loader returns from main without dlclose, so this line shows that detach also runs at
  // normal process exit.
  EXPECT_EQ(lines.back(), "** normal end **");
}

TEST_P(LoadTest, NoTraceWithoutName) {
  TempDir dir;
  const ChildRun run = RunLoader(GetParam().path, dir.path(), nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(DirEntries(dir.path()).empty());
  EXPECT_EQ(run.err.find("** Tarnwick ODBC Trace"), std::string::npos) << run.err;
}

const LibCase kLibs[] = {
    {"unicode", ZORA_LIB_UNICODE},
    {"ansi", ZORA_LIB_ANSI},
};

// The generator turns each case's name into the test's suffix, so those names must be unique and
// limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Libraries, LoadTest, ::testing::ValuesIn(kLibs),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The logger at attach (core library, each case in a child of its own: the
// logger's handlers are process-wide).

TEST(Attach, LoggerWritesIntoTraceFile) {
  // The directory belongs to the parent: the child leaves by _exit, which runs no destructors, and
  // the file is still there to be read afterwards.
  TempDir dir;
  const std::string path = dir.File("t.log");
  // The pattern ^$ demands an empty stderr, so the logger line may reach only the file. Status 2
  // means attach was refused, 3 that the trace level was still on after detach.
  EXPECT_EXIT(
      {
        setenv("KVB_DEBUGFILE", path.c_str(), 1);
        if (DllProcessAttach(nullptr) != 1) _exit(2);
        log_Write(LOG_DEBUG, "startup_test", 1, "logger line %d\n", 42);
        DllProcessDetach();
        _exit(TRC_Level.load() == TRC_OFF ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
  const std::string text = ReadFileText(path);
  EXPECT_NE(text.find("logger line 42"), std::string::npos) << text;
  EXPECT_EQ(Lines(text).back(), "** normal end **");
}

// Without a trace file the logger's lines go nowhere: nothing on stderr.
TEST(Attach, LoggerWritesNothingToStderrWithoutTrace) {
  // Status 2 means attach was refused, 3 that a trace stream is open although no name was given.
  EXPECT_EXIT(
      {
        unsetenv("KVB_DEBUGFILE");
        if (DllProcessAttach(nullptr) != 1) _exit(2);
        log_Write(LOG_DEBUG, "startup_test", 1, "logger line %d\n", 42);
        _exit(TRC_OdbcStream() == nullptr ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// ---------------------------------------------------------------------------
// Attach, refusal and detach on the core library, through a probe call of
// the frame. Each case runs in a child: attach changes process-wide state.

SQLRETURN ProbeHandler() { return SQL_SUCCESS; }
// The handler itself always succeeds, so the result shows only whether the frame let the call
// through: 0 (SQL_SUCCESS) when it did, -1 (SQL_ERROR) when it refused.
constexpr auto kProbe = MakeCallEntry<HK_NONE>("Probe", 0, 0, "", &ProbeHandler);

std::string g_shown;  // lines the message sink received
// The bar after each line makes the number of messages visible: "[text|]" is exactly one message,
// "[]" none.
void RecordMessage(const char *line) { g_shown += std::string(line) + "|"; }

struct RefusalCase {
  const char *name;
  // By the table below, 0 suppresses the message, while DRV_QUIET_UNSET and a window value both
  // let it through.
  intptr_t quietWindow;
  long failAt;           // heap allocation to fail during attach
  const char *expected;  // what the child reports
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, LibraryStaysUninitialised) {
  const RefusalCase &c = GetParam();
  // The inner block confines HeapFailAt to the attach call, so the report is built outside it. In
  // the report tables=4 is a flag, not a count: it means that at least one of the four tables has
  // slots. Detach is also called after a refused attach and must cope with that.
  EXPECT_EXIT(
      {
        unsetenv("KVB_DEBUGFILE");
        plat_SetMessageSink(RecordMessage);
        DrvSetQuietWindow(c.quietWindow);
        int attached = 0;
        {
          HeapFailAt fail(c.failAt);
          attached = DllProcessAttach(nullptr);
        }
        const bool noTables = DrvEnvTable.slots == nullptr && DrvConnTable.slots == nullptr &&
                              DrvStmtTable.slots == nullptr && DrvDescTable.slots == nullptr;
        fprintf(stderr, "attached=%d initialised=%d probe=%d tables=%d shown=[%s]\n", attached,
                DrvLibInitialised.load(), CallODBC(kProbe), noTables ? 0 : 4, g_shown.c_str());
        DllProcessDetach();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), c.expected);
}

// The expected texts are regular expressions, hence the escaped brackets, dots and bars. lastTable
// fails only the fourth allocation yet expects all four tables empty, so whatever attach had set
// up before the failure must be undone. noFailure uses 0, which fails nothing, and proves that the
// probe can succeed.
const RefusalCase kRefusalCases[] = {
    {"firstTable", DRV_QUIET_UNSET, 1,
     R"(attached=0 initialised=0 probe=-1 tables=0 shown=\[Tarnwick ODBC: Unable to initialize the ODBC layer\.\|\])"},
    {"lastTable", DRV_QUIET_UNSET, 4,
     R"(attached=0 initialised=0 probe=-1 tables=0 shown=\[Tarnwick ODBC: Unable to initialize the ODBC layer\.\|\])"},
    {"quietMode", 0, 1, R"(attached=0 initialised=0 probe=-1 tables=0 shown=\[\])"},
    {"ownerWindow", 0x1234, 1,
     R"(attached=0 initialised=0 probe=-1 tables=0 shown=\[Tarnwick ODBC: Unable to initialize the ODBC layer\.\|\])"},
    {"noFailure", DRV_QUIET_UNSET, 0, R"(attached=1 initialised=1 probe=0 tables=4 shown=\[\])"},
};

INSTANTIATE_TEST_SUITE_P(Attach, RefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Detach refuses every later call and frees the tables; the locks stay usable
// and a later attach starts again.
TEST(Attach, DetachThenAttachAgain) {
  // The expected line reads in order: attach 1, probe 0, probe after detach -1, tables freed 1,
  // second attach 1, probe 0 again. Taking the handle lock between detach and the second attach
  // shows that detach did not destroy it.
  EXPECT_EXIT(
      {
        unsetenv("KVB_DEBUGFILE");
        const int first = DllProcessAttach(nullptr);
        const SQLRETURN during = CallODBC(kProbe);
        DllProcessDetach();
        const SQLRETURN after = CallODBC(kProbe);
        const bool freed = DrvEnvTable.slots == nullptr && DrvStmtTable.slots == nullptr &&
                           DrvConnTable.slots == nullptr && DrvDescTable.slots == nullptr;
        plat_LockEnter(&DrvHandleLock);
        plat_LockLeave(&DrvHandleLock);
        const int second = DllProcessAttach(nullptr);
        fprintf(stderr, "%d %d %d %d %d %d\n", first, during, after, freed ? 1 : 0, second,
                CallODBC(kProbe));
        DllProcessDetach();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "1 0 -1 1 1 0\n");
}

// ---------------------------------------------------------------------------
// Setup exports: texts cut to the buffer and terminated, guard bytes intact.

struct SetupCase {
  const char *name;
  int (*fn)(char *, int);
  // Buffer size passed to the export, counting the terminator. It may be at most 152, the room
  // left in the test's buffer after the leading guard.
  int size;
  const char *expected;
};

void PrintTo(const SetupCase &c, std::ostream *os) { *os << c.name; }

class SetupExportTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupExportTest, CutAndTerminated) {
  const SetupCase &c = GetParam();
  char buf[160];
  memset(buf, '#', sizeof buf);
  // The text starts 8 bytes into the buffer to leave a guard on both sides. With size 20, the 19
  // characters and the terminator fill buf[8] to buf[27], and buf[28] to buf[159] must still be
  // '#'. The result is 1 even when the text was cut.
  EXPECT_EQ(c.fn(buf + 8, c.size), 1);
  EXPECT_STREQ(buf + 8, c.expected);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], '#') << i;
  for (size_t i = 8 + static_cast<size_t>(c.size); i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << i;
}

// The cut cases keep size - 1 characters: 20 leaves 19, and 1 leaves just the terminator.
const SetupCase kSetupCases[] = {
    {"databaseWhole", GetSetupDatabase, 100, "Tarnwick Ingres Driver (Veltra Edition)(Unicode)"},
    {"databaseCut", GetSetupDatabase, 20, "Tarnwick Ingres Dri"},
    {"registryWhole", GetSetupRegistry, 100,
     "SOFTWARE\\Tarnwick Software\\Tarnwick Ingres Driver (Veltra Edition)(Unicode)"},
    {"registryCut", GetSetupRegistry, 20, "SOFTWARE\\Tarnwick S"},
    {"registryOne", GetSetupRegistry, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Setup, SetupExportTest, ::testing::ValuesIn(kSetupCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Driver-level keys through libodbcinst on a generated odbcinst.ini. Each case
// runs in a child of its own: libodbcinst caches its answers for a while and
// the driver finds its section once per process.

std::string OwnFile() {
  char path[PATH_MAX];
  // readlink does not terminate the path, so the string is built from the returned length. A
  // failure gives an empty string.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Reads key of the driver section in a child with ODBCSYSINI=dir and exits
// with 0 after printing "section=[...] value=[...] length=N".
void ReadKeyInChild(const std::string &dir, const char *key, const char *defaultValue,
                    uint32_t size) {
  // The environment must be set before the first lookup, since neither libodbcinst nor the driver
  // is sure to look again later in this process.
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("HOME", dir.c_str(), 1);  // no user odbcinst.ini of the host
  drv_SetProfileReader(SQLGetPrivateProfileString);
  // One byte more than the size passed on, so that buf[size] shows any write past the end.
  std::vector<char> buf(size + 1, '#');
  const int32_t len = GetSetupRegistryValue("ODBC", key, defaultValue, buf.data(), size);
  const bool guardIntact = buf[size] == '#';
  // The report goes to stderr because that is the stream EXPECT_EXIT matches its pattern against.
  fprintf(stderr, "section=[%s] value=[%s] length=%d guard=%d\n", DrvSectionName(), buf.data(), len,
          guardIntact ? 1 : 0);
  _exit(0);
}

const std::string kDescription = "Tarnwick Ingres Driver (Veltra Edition)(Unicode)";

TEST(DriverSection, FoundByDriverPath) {
  TempDir dir;
  // Both [Mine], by its path, and the section named after the description could supply the key;
  // the path must win. The value comes back with $P unexpanded, which gives the 16 characters
  // expected.
  dir.Write("odbcinst.ini",
            "[Other]\nDriver=/nonexistent/libother.so\nDebugFile=wrong\n\n"
            "[Mine]\nDriver=" +
                OwnFile() +
                "\nDebugFile=/logs/odbc$P.log\n\n"
                "[" +
                kDescription + "]\nDriver=/elsewhere.so\nDebugFile=fallback\n");
  EXPECT_EXIT(ReadKeyInChild(dir.path(), "DebugFile", "", 1024), ::testing::ExitedWithCode(0),
              R"(section=\[Mine\] value=\[/logs/odbc\$P\.log\] length=16 guard=1)");
}

TEST(DriverSection, FoundThroughSymlink) {
  TempDir dir;
  // The Driver entry names the link, which differs as text from the path of the running file, so
  // the two agree only once the link is resolved.
  const std::string link = dir.File("libzoradrvu.so");
  ASSERT_EQ(symlink(OwnFile().c_str(), link.c_str()), 0);
  dir.Write("odbcinst.ini", "[Linked]\nDriver=" + link + "\nDebugFile=linked.log\n");
  EXPECT_EXIT(ReadKeyInChild(dir.path(), "DebugFile", "", 1024), ::testing::ExitedWithCode(0),
              R"(section=\[Linked\] value=\[linked\.log\] length=10 guard=1)");
}

TEST(DriverSection, FallsBackToDescription) {
  // No eligible section names this file, so the one titled with the description is used although
  // its own Driver path points elsewhere.
  TempDir dir;
  // [ODBC] is no driver section: naming this file there does not count.
  dir.Write("odbcinst.ini", "[ODBC]\nDriver=" + OwnFile() +
                                "\nDebugFile=odbc\n\n"
                                "[Other]\nDriver=/nonexistent/libother.so\n\n"
                                "[" +
                                kDescription + "]\nDriver=/elsewhere.so\nDebugFile=fallback.log\n");
  EXPECT_EXIT(ReadKeyInChild(dir.path(), "DebugFile", "", 1024), ::testing::ExitedWithCode(0),
              R"(\(Unicode\)\] value=\[fallback\.log\] length=12 guard=1)");
}

struct KeyCase {
  const char *name;
  const char *key;
  const char *defaultValue;
  uint32_t size;
  // A regular expression, to which the test appends " guard=1".
  const char *expected;  // "value=[...] length=N"
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class DriverKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DriverKeyTest, ValueOrDefault) {
  const KeyCase &c = GetParam();
  TempDir dir;
  dir.Write("odbcinst.ini", "[Mine]\nDriver=" + OwnFile() +
                                "\nShort=abc\nEmpty=\nLong=" + std::string(300, 'L') + "\n");
  EXPECT_EXIT(ReadKeyInChild(dir.path(), c.key, c.defaultValue, c.size),
              ::testing::ExitedWithCode(0), std::string(c.expected) + " guard=1");
}

// A value and a default that do not fit are treated differently: the 300-character Long is dropped
// for the default at size 64, whereas a long default is cut, to 7 characters and a terminator at
// size 8. "abc" needs exactly 4 bytes. An empty value counts as missing, and a null default gives
// an empty text.
const KeyCase kKeyCases[] = {
    {"present", "Short", "dflt", 64, R"(value=\[abc\] length=3)"},
    {"missingGivesDefault", "Missing", "dflt", 64, R"(value=\[dflt\] length=4)"},
    {"emptyGivesDefault", "Empty", "dflt", 64, R"(value=\[dflt\] length=4)"},
    {"defaultCutAndTerminated", "Missing", "a-default-longer-than-the-buffer", 8,
     R"(value=\[a-defau\] length=7)"},
    {"valueTooLongGivesDefault", "Long", "dflt", 64, R"(value=\[dflt\] length=4)"},
    {"valueJustFits", "Short", "dflt", 4, R"(value=\[abc\] length=3)"},
    {"nullDefault", "Missing", nullptr, 64, R"(value=\[\] length=0)"},
};

INSTANTIATE_TEST_SUITE_P(Keys, DriverKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The trace name comes from the section when KVB_DEBUGFILE is not set.
TEST(DriverSection, TraceNameFromDebugFileKey) {
  TempDir dir;
  dir.Write("odbcinst.ini",
            "[Mine]\nDriver=" + OwnFile() + "\nDebugFile=" + dir.File("k$$.log") + "\n");
  // The trace is closed before _exit, which flushes no stdio buffers; the parent then reads the
  // finished file.
  EXPECT_EXIT(
      {
        unsetenv("KVB_DEBUGFILE");
        setenv("ODBCSYSINI", dir.path().c_str(), 1);
        setenv("HOME", dir.path().c_str(), 1);
        drv_SetProfileReader(SQLGetPrivateProfileString);
        TRC_Open(TRC_ODBC);
        TRC_Printf("from the key");
        TRC_Close(TRC_ODBC);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  // The key held k$$.log and the file is k$.log: a doubled dollar stands for one. The surrounding
  // newlines require the text to be a line of its own, after at least one earlier line.
  EXPECT_NE(ReadFileText(dir.File("k$.log")).find("\nfrom the key\n"), std::string::npos);
}

}  // namespace
