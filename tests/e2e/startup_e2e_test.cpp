// The Java VM's class-data archive, seen from client processes: each child
// client of this program (run again with --query) connects through the
// unixODBC Driver Manager, runs one query and writes what it read to a file.
// A cache folder of each test's own (XDG_CACHE_HOME) holds the archive:
//   - the first process only looks whether the JDK's own archive maps and
//     leaves a marker, the second records and writes the archive, the third
//     maps it; all read the same answers and write nothing on stderr;
//   - an archive cut short, or a file of garbage under its name, is replaced
//     without a word; an archive made for other VM options is refused and
//     removed; a cache folder that cannot be made means no archive;
//   - two processes writing the archive at once leave one whole archive;
//   - in a host with a sanitizer runtime nothing is written at all;
//   - the class loader starts with the jar of the first connection's JDBC
//     class: connections to another back end in the same process, before or
//     after, still load their drivers from the other jars; a JDBC class
//     that no configured jar holds fails as it always did.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

std::string g_self;  // this program, run again as a child client

// Child exit statuses, one per failed step.
enum ChildStatus : int { kOk = 0, kNoConnect = 3, kQueryFailed = 4, kNoOutput = 5 };

// ---------------------------------------------------------------------------
// The child client: connects to dsn, reads "select 1 + 1, 'startup'" and the
// DBMS name, appends "<int>|<text>|<dbms>" to answer; a refused connect
// appends "refused|" and each diagnostic record as "<SQLSTATE> <message>|".
// Prints nothing.
int QueryOne(SQLHENV env, const std::string &dsn, std::string *answer) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const std::string in = "DSN=" + dsn;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT))) {
    *answer += "refused|";
    SQLCHAR state[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, message,
                                                        sizeof message, &len));
         ++i)
      *answer += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message) + "|";
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return kNoConnect;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  SQLINTEGER number = 0;
  char text[32] = "";
  char dbms[64] = "";
  SQLLEN ind = 0;
  const bool ok = SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)"select 1 + 1, 'startup'", SQL_NTS)) &&
                  SQL_SUCCEEDED(SQLFetch(stmt)) &&
                  SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &number, 0, &ind)) &&
                  SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind)) &&
                  SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr));
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  if (!ok) return kQueryFailed;
  *answer += std::to_string(number) + "|" + text + "|" + dbms;
  return kOk;
}

// Runs QueryOne for each ','-separated data source of dsns in turn, in one
// process, and writes the answers, separated by ',', to out. The status of
// the first failed step, or kOk.
int Query(const char *dsns, const char *out) {
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  std::string answer;
  int status = kOk;
  std::stringstream list(dsns);
  for (std::string dsn; std::getline(list, dsn, ',');) {
    if (!answer.empty()) answer += ",";
    const int rc = QueryOne(env, dsn, &answer);
    if (status == kOk) status = rc;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  FILE *f = fopen(out, "w");
  if (f == nullptr) return kNoOutput;
  fputs(answer.c_str(), f);
  return fclose(f) == 0 ? status : kNoOutput;
}

// ---------------------------------------------------------------------------
// The tests.

// A new directory below TMPDIR.
std::string TempDir(const char *stem) {
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  return mkdtemp(path.data()) != nullptr ? path : "";
}

// The names in dir that end with suffix.
std::vector<std::string> Files(const std::string &dir, const char *suffix) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  const size_t len = strlen(suffix);
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() >= len && name.compare(name.size() - len, len, suffix) == 0) names.push_back(name);
  }
  closedir(d);
  return names;
}

bool SanitizerHost() {
  for (const char *name : {"__asan_init", "__tsan_init", "__msan_init", "__hwasan_init"})
    if (dlsym(RTLD_DEFAULT, name) != nullptr) return true;
  return false;
}

// What one child run gave.
struct Outcome {
  ChildRun run;
  std::string answer;  // what it read
  std::string trace;   // its trace file
};

// One test's surroundings: a cache folder, the data source, the expected answer.
class Startup {
 public:
  explicit Startup(const char *dsn) : dsn_(dsn), work_(TempDir("startup")) { cache_ = work_ + "/cache"; }
  ~Startup() {
    const std::string cmd = "rm -rf '" + work_ + "'";
    if (!work_.empty()) (void)system(cmd.c_str());
  }
  Startup(const Startup &) = delete;
  Startup &operator=(const Startup &) = delete;

  // The archive folder the driver uses under this test's XDG_CACHE_HOME.
  std::string Folder() const { return cache_ + "/zoradrv"; }

  // Runs one child with this test's cache folder (or cacheHome when given)
  // and the VM options given.
  // extraEnv is added to the child's environment.
  Outcome Run(const std::string &vmOptions = "", const std::string &cacheHome = "",
              const std::vector<std::string> &extraEnv = {}) {
    const int n = runs_++;
    const std::string out = work_ + "/answer" + std::to_string(n);
    const std::string trace = work_ + "/trace" + std::to_string(n);
    Outcome o;
    std::vector<std::string> env = {"XDG_CACHE_HOME=" + (cacheHome.empty() ? cache_ : cacheHome),
                                    "KVB_DEBUGFILE=" + trace, "KVB_JVM_OPTS=" + vmOptions};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    o.run = RunProgram(g_self, {"--query", dsn_, out}, env, 240);
    o.answer = ReadFile(out);
    o.trace = ReadFile(trace);
    return o;
  }

  const std::string &work() const { return work_; }

 private:
  std::string dsn_;
  std::string work_;
  std::string cache_;
  std::atomic<int> runs_{0};  // children run so far (two may start at once)
};

// A child that ran cleanly: exit 0, nothing on stderr, the expected answer.
void ExpectClean(const Outcome &o, const std::string &answer, const char *step) {
  EXPECT_TRUE(o.run.exited) << step << ": ended by signal " << o.run.status << "\n" << o.run.err;
  EXPECT_EQ(o.run.status, kOk) << step << "\n" << o.run.err;
  EXPECT_EQ(o.run.err, "") << step;
  EXPECT_EQ(o.answer, answer) << step;
}

bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

bool Missing(Backend b) {
  const std::string why = Unavailable(b);
  if (why.empty()) return false;
  if (StrictBackends()) ADD_FAILURE() << BackendName(b) << " is missing under CI: " << why;
  return true;
}

struct BackendCase {
  const char *name;
  Backend backend;
  const char *dsn;
  const char *answer;
};

const BackendCase kBackends[] = {
    {"H2Ansi", Backend::kH2, "h2_ansi", "2|startup|H2"},
    {"PostgresUnicode", Backend::kPostgres, "pg_unicode", "2|startup|PostgreSQL"},
};

class ArchiveLife : public ::testing::TestWithParam<BackendCase> {};

TEST_P(ArchiveLife, ProbeThenRecordThenMapSameAnswers) {
  const BackendCase &c = GetParam();
  if (Missing(c.backend)) GTEST_SKIP() << BackendName(c.backend) << " unavailable";
  Startup s(c.dsn);
  const Outcome first = s.Run();
  ExpectClean(first, c.answer, "first");
  if (SanitizerHost()) {
    // Nothing is made under a sanitizer runtime, not even the folder.
    const Outcome second = s.Run();
    ExpectClean(second, c.answer, "second");
    struct stat st;
    EXPECT_NE(stat(s.Folder().c_str(), &st), 0) << "a cache folder was made in a sanitizer host";
    return;
  }
  EXPECT_EQ(Files(s.Folder(), ".base").size(), 1u) << first.trace;
  EXPECT_TRUE(Files(s.Folder(), ".jsa").empty());

  const Outcome second = s.Run();
  ExpectClean(second, c.answer, "second");
  EXPECT_EQ(Files(s.Folder(), ".jsa").size(), 1u) << second.trace;
  EXPECT_TRUE(Files(s.Folder(), ".tmp").empty());

  const Outcome third = s.Run();
  ExpectClean(third, c.answer, "third");
  EXPECT_TRUE(Has(third.trace, "Class archive: mapped")) << third.trace;
  EXPECT_EQ(Files(s.Folder(), ".jsa").size(), 1u);
}

// Lines of a VM class-load log whose source is s.
size_t CountSource(const std::string &log, const char *s) {
  size_t n = 0;
  for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
  return n;
}

// The archive holds what the connect path loads, also the classes that were
// loaded and never linked when it was written (superclasses a verifier
// checked against, exception classes not thrown): a process that maps it
// reads no class from a JDBC jar. The VM's own class-load log (a file, so
// stdout stays clean) tells where each class came from.
TEST_P(ArchiveLife, MappedArchiveLeavesNoClassToTheJars) {
  const BackendCase &c = GetParam();
  if (SanitizerHost()) GTEST_SKIP() << "no archive in a sanitizer host";
  if (Missing(c.backend)) GTEST_SKIP() << BackendName(c.backend) << " unavailable";
  Startup s(c.dsn);
  const std::string log = s.work() + "/classes.log";
  const std::string options = "-Xlog:class+load=info:file=" + log;
  ExpectClean(s.Run(options), c.answer, "probe");
  ExpectClean(s.Run(options), c.answer, "record");
  const size_t fromJarsBefore = CountSource(ReadFile(log), "source: file:");
  const Outcome mapped = s.Run(options);
  ExpectClean(mapped, c.answer, "mapped");
  ASSERT_TRUE(Has(mapped.trace, "Class archive: mapped")) << mapped.trace;
  const std::string classes = ReadFile(log);
  EXPECT_GT(fromJarsBefore, 0u) << "the recording process read no class from a jar";
  EXPECT_GT(CountSource(classes, "source: shared objects file (top)"), 100u);
  EXPECT_EQ(CountSource(classes, "source: file:"), 0u) << classes;
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveLife, ::testing::ValuesIn(kBackends),
                         [](const auto &info) { return std::string(info.param.name); });

// The H2 rows below need no server.
constexpr char kH2Dsn[] = "h2_ansi";
constexpr char kH2Answer[] = "2|startup|H2";

// Makes the archive in s: a probing run, then a recording one. False (with
// a test failure) when it is not there afterwards.
bool MakeArchive(Startup &s, const std::string &vmOptions = "") {
  ExpectClean(s.Run(vmOptions), kH2Answer, "probe");
  ExpectClean(s.Run(vmOptions), kH2Answer, "record");
  const bool made = Files(s.Folder(), ".jsa").size() == 1;
  EXPECT_TRUE(made) << "no archive in " << s.Folder();
  return made;
}

// How a damaged archive file is made from a good one.
struct DamageCase {
  const char *name;
  void (*damage)(const std::string &path);
};

void CutShort(const std::string &path) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(truncate(path.c_str(), st.st_size / 2), 0);
}

void Garbage(const std::string &path) {
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 100000; ++i) out.put(static_cast<char>(i * 7919 % 251));
}

// The last byte of the driver's trailer changed: the archive itself intact.
void TrailerChanged(const std::string &path) {
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  FILE *f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fseek(f, -1, SEEK_END), 0);
  const int c = fgetc(f);
  ASSERT_EQ(fseek(f, -1, SEEK_END), 0);
  fputc(c ^ 0x5a, f);
  fclose(f);
}

const DamageCase kDamages[] = {
    {"CutShort", CutShort},
    {"Garbage", Garbage},
    {"TrailerChanged", TrailerChanged},
};

class DamagedArchive : public ::testing::TestWithParam<DamageCase> {};

// The damaged file is removed and this process writes a new archive.
TEST_P(DamagedArchive, ReplacedSilently) {
  if (SanitizerHost()) GTEST_SKIP() << "no archive in a sanitizer host";
  if (Missing(Backend::kH2)) GTEST_SKIP() << "H2 unavailable";
  Startup s(kH2Dsn);
  if (!MakeArchive(s)) return;
  const std::string path = s.Folder() + "/" + Files(s.Folder(), ".jsa")[0];
  GetParam().damage(path);
  if (HasFatalFailure()) return;
  const Outcome o = s.Run();
  ExpectClean(o, kH2Answer, "damaged");
  EXPECT_TRUE(Has(o.trace, "damaged; removed")) << o.trace;
  EXPECT_TRUE(Has(o.trace, "Class archive: written")) << o.trace;
  const Outcome next = s.Run();
  ExpectClean(next, kH2Answer, "after");
  EXPECT_TRUE(Has(next.trace, "Class archive: mapped")) << next.trace;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedArchive, ::testing::ValuesIn(kDamages),
                         [](const auto &info) { return std::string(info.param.name); });

// An archive recorded under other VM options (without compressed object
// pointers, over the JDK's other default archive) does not fit: refused,
// removed, and the process runs without it.
TEST(ArchiveFallback, RecordedForOtherOptionsIsRefusedAndRemoved) {
  if (SanitizerHost()) GTEST_SKIP() << "no archive in a sanitizer host";
  if (Missing(Backend::kH2)) GTEST_SKIP() << "H2 unavailable";
  Startup s(kH2Dsn);
  if (!MakeArchive(s, "-XX:-UseCompressedOops")) return;
  const Outcome o = s.Run();
  ExpectClean(o, kH2Answer, "other options");
  EXPECT_TRUE(Has(o.trace, "the VM refused")) << o.trace;
  EXPECT_TRUE(Files(s.Folder(), ".jsa").empty());
}

// A cache folder below a regular file cannot be made: no archive, no word.
TEST(ArchiveFallback, FolderThatCannotBeMade) {
  if (Missing(Backend::kH2)) GTEST_SKIP() << "H2 unavailable";
  Startup s(kH2Dsn);
  const std::string file = s.work() + "/plain-file";
  { std::ofstream(file) << "x"; }
  ExpectClean(s.Run("", file + "/cache"), kH2Answer, "first");
  ExpectClean(s.Run("", file + "/cache"), kH2Answer, "second");
}

// Two processes recording at once: both run cleanly, one whole archive
// stays (the later rename wins) and no temporary file is left.
TEST(ArchiveFallback, TwoWritersAtOnce) {
  if (SanitizerHost()) GTEST_SKIP() << "no archive in a sanitizer host";
  if (Missing(Backend::kH2)) GTEST_SKIP() << "H2 unavailable";
  Startup s(kH2Dsn);
  ExpectClean(s.Run(), kH2Answer, "probe");
  Outcome a, b;
  std::thread other([&] { b = s.Run(); });
  a = s.Run();
  other.join();
  ExpectClean(a, kH2Answer, "writer a");
  ExpectClean(b, kH2Answer, "writer b");
  EXPECT_EQ(Files(s.Folder(), ".jsa").size(), 1u);
  EXPECT_TRUE(Files(s.Folder(), ".tmp").empty());
  const Outcome next = s.Run();
  ExpectClean(next, kH2Answer, "reader");
  EXPECT_TRUE(Has(next.trace, "Class archive: mapped")) << next.trace;
}

// ---------------------------------------------------------------------------
// The class loader's jars.

struct MixCase {
  const char *name;
  const char *dsns;     // connected in this order, in one process
  const char *answer;   // the answers in the same order
  const char *firstJar; // the first piece of the loader's jar list in the trace ends so
};

const MixCase kMixes[] = {
    {"H2ThenPostgres", "h2_ansi,pg_unicode", "2|startup|H2,2|startup|PostgreSQL", "/h2.jar"},
    {"PostgresThenH2", "pg_unicode,h2_ansi", "2|startup|PostgreSQL,2|startup|H2", "/postgresql.jar"},
};

class LoaderJars : public ::testing::TestWithParam<MixCase> {};

// The loader is made for the first connection's driver; the second
// connection's driver is in a jar the loader searches only after a miss.
TEST_P(LoaderJars, SecondBackendInTheSameProcess) {
  if (Missing(Backend::kH2) || Missing(Backend::kPostgres)) GTEST_SKIP() << "H2 or PostgreSQL unavailable";
  Startup s(GetParam().dsns);
  const Outcome o = s.Run();
  ExpectClean(o, GetParam().answer, GetParam().name);
  const std::string head = std::string("Class loader jars [");
  const size_t at = o.trace.find(head);
  ASSERT_NE(at, std::string::npos) << o.trace;
  const std::string jars = o.trace.substr(at + head.size(), o.trace.find(']', at) - at - head.size());
  const std::string first = jars.substr(0, jars.find(';'));
  const std::string want = GetParam().firstJar;
  EXPECT_TRUE(first.size() >= want.size() && first.compare(first.size() - want.size(), want.size(), want) == 0)
      << jars;
}

INSTANTIATE_TEST_SUITE_P(Orders, LoaderJars, ::testing::ValuesIn(kMixes),
                         [](const auto &info) { return std::string(info.param.name); });

// The driver-level sections of this run's odbcinst.ini with JarList set to
// list, written into dir; the folder to give as ODBCSYSINI ("" when the
// run's file cannot be read).
std::string SysIniWithJars(const std::string &dir, const std::string &list) {
  const char *sysIni = getenv("ODBCSYSINI");
  if (sysIni == nullptr) return "";
  std::ifstream in(std::string(sysIni) + "/odbcinst.ini");
  if (!in) return "";
  std::ostringstream out;
  for (std::string line; std::getline(in, line);)
    out << (line.rfind("JarList=", 0) == 0 ? "JarList=" + list : line) << "\n";
  std::ofstream(dir + "/odbcinst.ini") << out.str();
  return dir;
}

struct MissingJarCase {
  const char *name;
  const char *jarList;
  const char *dsns;
  const char *answer;  // prefix of the answer
  const char *missing; // the JDBC class a refusal names, or null
};

const MissingJarCase kMissingJars[] = {
    // The driver's jar is gone: no jar holds the class; the connect is
    // refused as before, with the Java exception that names the class.
    {"DriverJarGone", "gone.jar:postgresql.jar", "h2_ansi", "refused|", "org.h2.Driver"},
    // A jar of the list is gone, the driver's is there: it connects.
    {"OtherJarGone", "gone.jar:h2.jar", "h2_ansi", "2|startup|H2", nullptr},
    // The first connection's jar heads the list; the second's is gone.
    {"SecondDriverJarGone", "h2.jar:gone.jar", "h2_ansi,pg_unicode", "2|startup|H2,refused|",
     "org.postgresql.Driver"},
};

class MissingJars : public ::testing::TestWithParam<MissingJarCase> {};

TEST_P(MissingJars, ClearErrorAsBefore) {
  const MissingJarCase &c = GetParam();
  if (Missing(Backend::kH2) || Missing(Backend::kPostgres)) GTEST_SKIP() << "H2 or PostgreSQL unavailable";
  Startup s(c.dsns);
  const std::string sysIni = SysIniWithJars(s.work(), c.jarList);
  ASSERT_FALSE(sysIni.empty()) << "no odbcinst.ini under ODBCSYSINI";
  const Outcome o = s.Run("", "", {"ODBCSYSINI=" + sysIni});
  EXPECT_TRUE(o.run.exited) << o.run.err;
  EXPECT_EQ(o.run.err, "");
  EXPECT_EQ(o.answer.rfind(c.answer, 0), 0u) << o.answer;
  if (c.missing != nullptr) {
    EXPECT_EQ(o.run.status, kNoConnect);
    const std::string refused = o.answer.substr(o.answer.find("refused|"));
    const std::string record = std::string("HY000 [Tarnwick][ODBC][Veltra Edition]java.lang.ClassNotFoundException: ") +
                               c.missing + "|";
    EXPECT_TRUE(Has(refused, record.c_str())) << refused;
  } else {
    EXPECT_EQ(o.run.status, kOk);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, MissingJars, ::testing::ValuesIn(kMissingJars),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

int main(int argc, char **argv) {
  e2e::g_self = e2e::SelfPath();
  if (argc == 4 && strcmp(argv[1], "--query") == 0) return e2e::Query(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
