// The Java VM's start-up choices, no VM: the embedded-client defaults and
// which user options replace them, when the user's options take charge of
// class sharing, the archive's folder, key and plan in a temporary folder,
// and the class loader's jar list headed by the jar of the JDBC class.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j_cds.h"
#include "drv_jdbc/jni/j_jars.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "util/heap.h"

namespace {

std::string Join(const char *const *items, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += std::string("<") + items[i] + ">";
  return out;
}

// ---------------------------------------------------------------------------
// Defaults.

struct DefaultsCase {
  const char *name;
  const char *user;      // KVB_JVM_OPTS
  const char *defaults;  // what the driver adds
};

const DefaultsCase kDefaultsCases[] = {
    {"None", "", "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m><-XX:-UsePerfData>"},
    // The young generation's cap is the serial collector's.
    {"OwnCollector", "-XX:+UseG1GC", "<-Xms8m><-XX:-UsePerfData>"},
    {"ParallelCollector", "-XX:+UseParallelGC", "<-Xms8m><-XX:-UsePerfData>"},
    {"SerialTurnedOff", "-XX:-UseSerialGC", "<-Xms8m><-XX:-UsePerfData>"},
    {"UseFlagThatIsNoCollector", "-XX:+UseCompressedOops",
     "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m><-XX:-UsePerfData>"},
    // A maximum below the initial default would stop the VM; one below the
    // young generation's cap would make it warn on standard error.
    {"OwnMaximumHeap", "-Xmx4m", "<-XX:+UseSerialGC><-XX:-UsePerfData>"},
    {"OwnInitialHeap", "-Xms64m", "<-XX:+UseSerialGC><-XX:-UsePerfData>"},
    {"MaxHeapSizeFlag", "-XX:MaxHeapSize=4m", "<-XX:+UseSerialGC><-XX:-UsePerfData>"},
    {"MaxRamFlag", "-XX:MaxRAM=64m", "<-XX:+UseSerialGC><-Xms8m><-XX:-UsePerfData>"},
    // A young generation of the user's.
    {"OwnYoungSize", "-Xmn128m", "<-XX:+UseSerialGC><-Xms8m><-XX:-UsePerfData>"},
    {"OwnNewSize", "-XX:NewSize=16m", "<-XX:+UseSerialGC><-Xms8m><-XX:-UsePerfData>"},
    {"OwnMaxNewSize", "-XX:MaxNewSize=256m", "<-XX:+UseSerialGC><-Xms8m><-XX:-UsePerfData>"},
    {"OwnNewRatio", "-XX:NewRatio=3", "<-XX:+UseSerialGC><-Xms8m><-XX:-UsePerfData>"},
    {"PerfDataOn", "-XX:+UsePerfData", "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m>"},
    // The VM's compilation policy is the VM's own: compile options drop
    // none of the defaults.
    {"QuickC1", "-XX:TieredStopAtLevel=1", "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m><-XX:-UsePerfData>"},
    {"OwnScaling", "-XX:CompileThresholdScaling=0.5",
     "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m><-XX:-UsePerfData>"},
    {"Interpreted", "-Xint", "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m><-XX:-UsePerfData>"},
    {"Unrelated", "-Dx=1 -Xss2m", "<-XX:+UseSerialGC><-Xms8m><-XX:MaxNewSize=32m><-XX:-UsePerfData>"},
};

class DefaultsTest : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(DefaultsTest, UserOptionsReplaceTheirFamily) {
  std::string text = GetParam().user;
  char *user[JVM_MAX_USER_OPTIONS];
  const int32_t n = JVM_SplitOptions(text.data(), user, JVM_MAX_USER_OPTIONS);
  const char *out[JVM_EXTRA_OPTIONS];
  EXPECT_EQ(Join(out, JVM_ClientDefaults(user, n, out)), GetParam().defaults);
}

INSTANTIATE_TEST_SUITE_P(Lists, DefaultsTest, ::testing::ValuesIn(kDefaultsCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The defaults stand after the driver's fixed options and before the user's,
// whose later options win.
TEST(StartupOptions, DefaultsBetweenFixedAndUserOptions) {
  std::string text = "-Xmx1g -XX:+UsePerfData";
  char *user[JVM_MAX_USER_OPTIONS];
  const int32_t n = JVM_SplitOptions(text.data(), user, JVM_MAX_USER_OPTIONS);
  const char *extra[JVM_EXTRA_OPTIONS];
  const int32_t e = JVM_ClientDefaults(user, n, extra);
  char classPath[1100];
  const char *out[JVM_MAX_USER_OPTIONS + JVM_DRIVER_OPTIONS + JVM_EXTRA_OPTIONS];
  const int32_t count = JVM_BuildOptions(".", classPath, user, n, out, extra, e);
  EXPECT_EQ(Join(out, count),
            "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-XX:+UseSerialGC>"
            "<-Xmx1g><-XX:+UsePerfData>");
}

// ---------------------------------------------------------------------------
// Class sharing left to the user.

struct SharingCase {
  const char *name;
  const char *user;
  bool users;  // the user's options take charge
};

const SharingCase kSharingCases[] = {
    {"Nothing", "-Xmx64m -Dx=y", false},
    {"ShareOff", "-Xshare:off", true},
    {"ShareOn", "-Xmx64m -Xshare:on", true},
    {"OwnArchive", "-XX:SharedArchiveFile=/tmp/a.jsa", true},
    {"ArchiveAtExit", "-XX:ArchiveClassesAtExit=/tmp/a.jsa", true},
    {"RecordOff", "-XX:-RecordDynamicDumpInfo", true},
    {"ClassList", "-XX:DumpLoadedClassList=/tmp/c.lst", true},
    {"SimilarName", "-Dxshare=off", false},
};

class SharingTest : public ::testing::TestWithParam<SharingCase> {};

TEST_P(SharingTest, UserTakesCharge) {
  std::string text = GetParam().user;
  char *user[JVM_MAX_USER_OPTIONS];
  const int32_t n = JVM_SplitOptions(text.data(), user, JVM_MAX_USER_OPTIONS);
  EXPECT_EQ(JVM_UserSharesClasses(user, n), GetParam().users);
}

INSTANTIATE_TEST_SUITE_P(Options, SharingTest, ::testing::ValuesIn(kSharingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Folder, key, plan.

TEST(ArchiveFolder, XdgFirstThenHome) {
  char out[256];
  ASSERT_TRUE(JVM_ArchiveFolder("/x/cache", "/home/u", out, sizeof out));
  EXPECT_STREQ(out, "/x/cache/zoradrv");
  ASSERT_TRUE(JVM_ArchiveFolder("relative", "/home/u", out, sizeof out));  // XDG wants an absolute path
  EXPECT_STREQ(out, "/home/u/.cache/zoradrv");
  ASSERT_TRUE(JVM_ArchiveFolder("", "/home/u", out, sizeof out));
  EXPECT_STREQ(out, "/home/u/.cache/zoradrv");
  EXPECT_FALSE(JVM_ArchiveFolder(nullptr, nullptr, out, sizeof out));
  EXPECT_FALSE(JVM_ArchiveFolder(nullptr, "relative", out, sizeof out));
  EXPECT_FALSE(JVM_ArchiveFolder("/a/very/long/folder", nullptr, out, 8));
}

class ArchiveFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    dir_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/vm_startup_XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)system(cmd.c_str());
  }
  std::string Write(const char *name, const std::string &bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

// The key follows each jar's path, size and modification time, and the JDK.
TEST_F(ArchiveFiles, KeyFollowsJarsAndJdk) {
  const std::string jvm = Write("libjvm.so", "jvm");
  const std::string a = Write("a.jar", "aaaa");
  const std::string b = Write("b.jar", "bb");
  const std::string list = a + ";" + b;
  const uint64_t key = JVM_ArchiveKey(jvm.c_str(), list.c_str());
  EXPECT_EQ(JVM_ArchiveKey(jvm.c_str(), list.c_str()), key);
  EXPECT_NE(JVM_ArchiveKey(jvm.c_str(), (b + ";" + a).c_str()), key);  // the order is the class path's
  EXPECT_NE(JVM_ArchiveKey(jvm.c_str(), a.c_str()), key);
  Write("b.jar", "bbb");  // size
  const uint64_t sized = JVM_ArchiveKey(jvm.c_str(), list.c_str());
  EXPECT_NE(sized, key);
  const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(b.c_str(), times), 0);  // modification time
  EXPECT_NE(JVM_ArchiveKey(jvm.c_str(), list.c_str()), sized);
  const uint64_t timed = JVM_ArchiveKey(jvm.c_str(), list.c_str());
  Write("libjvm.so", "jvm17");
  EXPECT_NE(JVM_ArchiveKey(jvm.c_str(), list.c_str()), timed);
}

// Without an archive: the first VM of a set of options probes, the marker
// makes the next one record; a file without the driver's trailer is removed.
TEST_F(ArchiveFiles, PlanProbeRecordAndDamagedFile) {
  const std::string folder = dir_ + "/new/zoradrv";
  JvmArchivePlan plan;
  JVM_ArchivePlanFor(folder.c_str(), 0x1234, 0x99, &plan);
  EXPECT_EQ(plan.mode, JvmArchiveMode::kProbe);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(plan.path), folder + "/jvm-0000000000001234.jsa");

  { std::ofstream(plan.marker) << ""; }
  JVM_ArchivePlanFor(folder.c_str(), 0x1234, 0x99, &plan);
  EXPECT_EQ(plan.mode, JvmArchiveMode::kCreate);
  JVM_ArchivePlanFor(folder.c_str(), 0x1234, 0x98, &plan);  // other options: probe again
  EXPECT_EQ(plan.mode, JvmArchiveMode::kProbe);

  { std::ofstream(plan.path) << "not an archive"; }
  JVM_ArchivePlanFor(folder.c_str(), 0x1234, 0x99, &plan);
  EXPECT_EQ(plan.mode, JvmArchiveMode::kCreate);
  EXPECT_NE(stat(plan.path, &st), 0) << "the damaged file stays";
}

// Folders the plan cannot use: none, relative, below a regular file, with
// ':' (the VM's option would split the path there).
TEST_F(ArchiveFiles, UnusableFolders) {
  const std::string file = Write("plain", "x");
  const std::string colon = dir_ + "/a:b";
  for (const std::string &folder : {std::string("relative/zoradrv"), file + "/zoradrv", colon}) {
    JvmArchivePlan plan;
    JVM_ArchivePlanFor(folder.c_str(), 1, 1, &plan);
    EXPECT_EQ(plan.mode, JvmArchiveMode::kNone) << folder;
  }
  JvmArchivePlan plan;
  JVM_ArchivePlanFor(nullptr, 1, 1, &plan);
  EXPECT_EQ(plan.mode, JvmArchiveMode::kNone);
  struct stat st;
  EXPECT_NE(stat(colon.c_str(), &st), 0) << "a folder with ':' was made";
}

// A temporary file of a process that is gone is removed; one of a running
// process stays.
TEST_F(ArchiveFiles, StaleTemporaryFilesRemoved) {
  const std::string folder = dir_ + "/zoradrv";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string mine = folder + "/jvm-0000000000000001.jsa." + std::to_string(getpid()) + ".tmp";
  const std::string gone = folder + "/jvm-0000000000000001.jsa.999999999.tmp";
  const std::string other = folder + "/jvm-0000000000000002.jsa.999999999.tmp";
  for (const std::string &p : {mine, gone, other}) std::ofstream(p) << "x";
  JvmArchivePlan plan;
  JVM_ArchivePlanFor(folder.c_str(), 1, 1, &plan);
  struct stat st;
  EXPECT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_NE(stat(gone.c_str(), &st), 0);
  EXPECT_EQ(stat(other.c_str(), &st), 0) << "another key's file is not this plan's";
}

// ---------------------------------------------------------------------------
// The jar list.

struct EntryNameCase {
  const char *name;
  const char *jdbcClass;
  const char *entry;  // null: no name
};

const EntryNameCase kEntryNameCases[] = {
    {"Plain", "org.h2.Driver", "org/h2/Driver.class"},
    {"Braced", " { org.h2.Driver } ", "org/h2/Driver.class"},
    {"XaClassDropped", "org.pg.DS;org.pg.XADS", "org/pg/DS.class"},
    {"BracedWithXaClass", "{org.pg.DS;org.pg.XADS}", "org/pg/DS.class"},
    {"Nested", "a.B$C", "a/B$C.class"},
    {"Empty", "", nullptr},
    {"EmptyBraces", "{ }", nullptr},
    {"OnlyXaClass", ";org.pg.XADS", nullptr},
    {"Null", nullptr, nullptr},
};

class EntryNameTest : public ::testing::TestWithParam<EntryNameCase> {};

TEST_P(EntryNameTest, FromConnectionText) {
  char out[128];
  const bool made = JVM_ClassEntryName(GetParam().jdbcClass, out, sizeof out);
  ASSERT_EQ(made, GetParam().entry != nullptr);
  if (made) {
    EXPECT_STREQ(out, GetParam().entry);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, EntryNameTest, ::testing::ValuesIn(kEntryNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EntryName, DoesNotFit) {
  char out[20];
  EXPECT_FALSE(JVM_ClassEntryName("org.h2.Driver", out, 19));  // needs 20 bytes
  EXPECT_TRUE(JVM_ClassEntryName("org.h2.Driver", out, 20));
}

// Little-endian fields of the zip records.
void Put16(std::string *s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string *s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A zip file of empty stored entries: local headers, central directory, end
// record with comment; prefix goes in front of the first entry (as in a
// self-extracting archive).
std::string Zip(const std::vector<std::string> &names, const std::string &comment = "",
                const std::string &prefix = "") {
  std::string out = prefix;
  std::vector<uint32_t> offsets;
  for (const std::string &name : names) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    Put32(&out, 0x04034b50);
    for (int i = 0; i < 11; ++i) Put16(&out, 0);  // version .. uncompressed size
    Put16(&out, static_cast<uint32_t>(name.size()));
    Put16(&out, 0);
    out += name;
  }
  const uint32_t directory = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < names.size(); ++i) {
    Put32(&out, 0x02014b50);
    for (int k = 0; k < 6; ++k) Put16(&out, 0);  // versions, flags, method, time, date
    for (int k = 0; k < 3; ++k) Put32(&out, 0);  // crc, sizes
    Put16(&out, static_cast<uint32_t>(names[i].size()));
    Put16(&out, 2);  // an extra field of two bytes
    Put16(&out, 0);
    Put16(&out, 0);
    Put16(&out, 0);
    Put32(&out, 0);
    Put32(&out, offsets[i] - static_cast<uint32_t>(prefix.size()));
    out += names[i];
    out += "xx";
  }
  const uint32_t size = static_cast<uint32_t>(out.size()) - directory;
  Put32(&out, 0x06054b50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(names.size()));
  Put16(&out, static_cast<uint32_t>(names.size()));
  Put32(&out, size);
  Put32(&out, directory - static_cast<uint32_t>(prefix.size()));
  Put16(&out, static_cast<uint32_t>(comment.size()));
  out += comment;
  return out;
}

class JarFiles : public ArchiveFiles {
 protected:
  std::string List(const char *text) {
    char *made = JVM_ClassPathList((dir_ + "/").c_str(), text, jdbcClass_);
    std::string out = made != nullptr ? made : "<null>";
    heap_Free(made);
    // Paths relative to the folder, for short expected texts.
    for (size_t at; (at = out.find(dir_ + "/")) != std::string::npos;) out.erase(at, dir_.size() + 1);
    return out;
  }
  const char *jdbcClass_ = nullptr;
};

// Only an exact entry name of the central directory counts.
TEST_F(JarFiles, ProbeReadsTheCentralDirectory) {
  const std::vector<std::string> names = {"META-INF/MANIFEST.MF", "org/h2/Driver.class", "org/h2/util/"};
  const std::string plain = Write("plain.jar", Zip(names));
  const std::string commented = Write("commented.jar", Zip(names, "PK\x05\x06 a comment that looks like a record"));
  const std::string prefixed = Write("prefixed.jar", Zip(names, "", std::string(100, '#')));
  for (const std::string &jar : {plain, commented, prefixed}) {
    EXPECT_TRUE(JVM_JarHolds(jar.c_str(), "org/h2/Driver.class")) << jar;
    EXPECT_TRUE(JVM_JarHolds(jar.c_str(), "META-INF/MANIFEST.MF")) << jar;
    EXPECT_FALSE(JVM_JarHolds(jar.c_str(), "org/h2/Driver.clas")) << jar;
    EXPECT_FALSE(JVM_JarHolds(jar.c_str(), "org/h2/Driver.classes")) << jar;
    EXPECT_FALSE(JVM_JarHolds(jar.c_str(), "org/h2/Other.class")) << jar;
  }
  EXPECT_FALSE(JVM_JarHolds(Write("empty.jar", Zip({})).c_str(), "org/h2/Driver.class"));
  EXPECT_FALSE(JVM_JarHolds(Write("text.jar", "org/h2/Driver.class").c_str(), "org/h2/Driver.class"));
  EXPECT_FALSE(JVM_JarHolds(Write("nothing.jar", "").c_str(), "org/h2/Driver.class"));
  std::string cut = Zip(names);
  cut.erase(cut.size() - 30, 8);  // the directory runs past the end record
  EXPECT_FALSE(JVM_JarHolds(Write("cut.jar", cut).c_str(), "org/h2/Driver.class"));
  EXPECT_FALSE(JVM_JarHolds((dir_ + "/missing.jar").c_str(), "org/h2/Driver.class"));
  EXPECT_FALSE(JVM_JarHolds(dir_.c_str(), "org/h2/Driver.class"));  // a folder
}

struct JarListCase {
  const char *name;
  const char *jdbcClass;
  const char *list;
  const char *expected;
};

// a.jar holds org.a.Driver, b.jar org.b.Driver and org.shared.X, c.jar
// org.c.Driver and org.shared.X.
const JarListCase kJarListCases[] = {
    {"NoClassKeepsOrder", nullptr, "a.jar:b.jar:c.jar", "a.jar;b.jar;c.jar"},
    {"FirstAlreadyFirst", "org.a.Driver", "a.jar:b.jar:c.jar", "a.jar;b.jar;c.jar"},
    {"LastComesFirst", "org.c.Driver", "a.jar:b.jar:c.jar", "c.jar;a.jar;b.jar"},
    {"MiddleComesFirst", "{org.b.Driver;org.b.XA}", "a.jar:b.jar:c.jar", "b.jar;a.jar;c.jar"},
    {"FirstHolderWins", "org.shared.X", "a.jar:c.jar:b.jar", "c.jar;a.jar;b.jar"},
    {"UnknownClassKeepsOrder", "org.x.Driver", "a.jar:b.jar:c.jar", "a.jar;b.jar;c.jar"},
    {"MissingJarKeepsItsPlace", "org.c.Driver", "a.jar:gone.jar:c.jar", "c.jar;a.jar;gone.jar"},
    {"EmptyPiecesAsBefore", "org.b.Driver", "a.jar::b.jar:", "b.jar;a.jar;"},
    {"SingleJar", "org.b.Driver", "b.jar", "b.jar"},
};

class JarListTest : public JarFiles, public ::testing::WithParamInterface<JarListCase> {};

TEST_P(JarListTest, HolderOfTheClassFirst) {
  Write("a.jar", Zip({"org/a/Driver.class"}));
  Write("b.jar", Zip({"org/b/Driver.class", "org/shared/X.class"}));
  Write("c.jar", Zip({"org/c/Driver.class", "org/shared/X.class"}));
  jdbcClass_ = GetParam().jdbcClass;
  EXPECT_EQ(List(GetParam().list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, JarListTest, ::testing::ValuesIn(kJarListCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A piece that starts with '/' is taken as it is, the others below the folder.
TEST_F(JarFiles, AbsolutePiecesAsWritten) {
  const std::string b = Write("b.jar", Zip({"org/b/Driver.class"}));
  jdbcClass_ = "org.b.Driver";
  char *made = JVM_ClassPathList("/dir/", ("x.jar:" + b).c_str(), jdbcClass_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::string(made), b + ";/dir/x.jar");
  heap_Free(made);
}

}  // namespace
