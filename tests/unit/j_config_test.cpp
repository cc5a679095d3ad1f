// The JDBC agent's configuration rules: jar directory and jar list from the
// driver's odbcinst.ini keys, over an injected lookup and over the profile
// reader with libodbcinst's answers.
#include "drv_jdbc/jni/j_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "drv_jdbc/agent_ops.h"
#include "odbc/entry/dllmain.h"
#include "platform/plat_res.h"
#include "resources/strings.h"
#include "tests/support/capture.h"

namespace {

// The keys the current case answers.
std::map<std::string, std::string> g_keys;

int32_t MapLookup(const char *key, char *buffer, uint32_t size) {
  auto it = g_keys.find(key);
  if (it == g_keys.end() || it->second.size() + 1 > size) {
    buffer[0] = '\0';
    return 0;
  }
  memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  return static_cast<int32_t>(it->second.size());
}

struct ConfigCase {
  const char *name;
  std::map<std::string, std::string> keys;
  std::string directory;
  std::string list;
};
void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class ConfigRulesTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  void TearDown() override { ASSERT_EQ(JDBC_ConfigSet(nullptr, nullptr), 0); }
};

TEST_P(ConfigRulesTest, Rules) {
  const ConfigCase &c = GetParam();
  g_keys = c.keys;
  ASSERT_EQ(JDBC_ConfigLoad(MapLookup), 0);
  EXPECT_EQ(JDBC_JarDirectory(), c.directory);
  EXPECT_EQ(JDBC_JarList(), c.list);
}

const std::string kLong(3000, 'd');

const ConfigCase kConfigCases[] = {
    {"neither", {}, "", "vavove.vir"},
    {"vxlibsOnly", {{"VXLibs", "/usr/share/java"}}, "/usr/share/java/", "vavove.vir"},
    {"vxlibsWithSlash", {{"VXLibs", "/usr/share/java/"}}, "/usr/share/java/", "vavove.vir"},
    {"vxlibsAsWritten", {{"VXLibs", "jars"}}, "jars/", "vavove.vir"},
    {"installDirWithoutSlash", {{"InstallDir", "/opt/tw"}}, "/opt/tw/jre/lib/", "vavove.vir"},
    {"installDirWithSlash", {{"InstallDir", "/opt/tw/"}}, "/opt/tw/jre/lib/", "vavove.vir"},
    {"vxlibsWinsOverInstallDir", {{"VXLibs", "/a"}, {"InstallDir", "/b"}}, "/a/", "vavove.vir"},
    {"emptyVxlibsIsAbsent", {{"VXLibs", ""}, {"InstallDir", "/b"}}, "/b/jre/lib/", "vavove.vir"},
    {"emptyInstallDirIsAbsent", {{"InstallDir", ""}}, "", "vavove.vir"},
    {"jarListEmpty", {{"JarList", ""}}, "", "vavove.vir"},
    {"jarListSet",
     {{"VXLibs", "/usr/share/java/"}, {"JarList", "h2.jar:derby.jar:/opt/pg/postgresql.jar"}},
     "/usr/share/java/", "h2.jar:derby.jar:/opt/pg/postgresql.jar"},
    // Longer than the 480 bytes a fixed buffer once held; kept whole.
    {"longVxlibs", {{"VXLibs", "/" + kLong}}, "/" + kLong + "/", "vavove.vir"},
    {"longInstallDir", {{"InstallDir", "/" + kLong}}, "/" + kLong + "/jre/lib/", "vavove.vir"},
};

INSTANTIATE_TEST_SUITE_P(Keys, ConfigRulesTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConfigSet, TestHookAndDefaults) {
  ASSERT_EQ(JDBC_ConfigSet("/x/", "a.jar"), 0);
  EXPECT_STREQ(JDBC_JarDirectory(), "/x/");
  EXPECT_STREQ(JDBC_JarList(), "a.jar");
  ASSERT_EQ(JDBC_ConfigSet(nullptr, nullptr), 0);
  EXPECT_STREQ(JDBC_JarDirectory(), "");
  EXPECT_STREQ(JDBC_JarList(), "vavove.vir");
}

// ---------------------------------------------------------------------------
// Through the driver's section, with a reader that answers as libodbcinst
// does: a NULL section lists no driver sections here; a value fits only
// when size >= length + 2, else size - 2 characters come back unterminated
// and the answer is size - 3.

int ProfileReader(const char *section, const char *key, const char * /*defaultValue*/,
                  char *buffer, int size, const char * /*fileName*/) {
  if (section == nullptr || size <= 2) return section == nullptr ? 0 : -1;
  auto it = g_keys.find(key);
  if (it == g_keys.end()) return 0;
  const int len = static_cast<int>(it->second.size());
  if (size >= len + 2) {
    memcpy(buffer, it->second.c_str(), static_cast<size_t>(len) + 1);
    return len;
  }
  memcpy(buffer, it->second.c_str(), static_cast<size_t>(size) - 2);
  return size - 3;
}

class LibInitTest : public ::testing::Test {
 protected:
  void SetUp() override { drv_SetProfileReader(ProfileReader); }
  void TearDown() override {
    drv_SetProfileReader(nullptr);
    ASSERT_EQ(JDBC_ConfigSet(nullptr, nullptr), 0);
  }
  static std::string Section() {
    char name[256];
    plat_LoadString(RES_DESCRIPTION, name, sizeof name);
    return name;
  }
};

TEST_F(LibInitTest, LogsSectionDirectoryAndList) {
  g_keys = {{"VXLibs", "/usr/share/java/"}, {"JarList", "h2.jar:derby.jar"}};
  LogCapture err;
  EXPECT_EQ(JDBC_LibInit(DrvAgentLibConfig()), 1);
  EXPECT_NE(err.Finish().find("JDBC_LibInit: section [" + Section() +
                              "] jar directory [/usr/share/java/] jar list [h2.jar:derby.jar]"),
            std::string::npos);
}

// A value that may have been cut is refused: the default stands, with a log line.
TEST_F(LibInitTest, OverlongValueKeepsTheDefault) {
  g_keys = {{"VXLibs", std::string(5000, 'v')}, {"JarList", std::string(5000, 'j')}};
  LogCapture err;
  EXPECT_EQ(JDBC_LibInit(DrvAgentLibConfig()), 1);
  const std::string text = err.Finish();
  EXPECT_STREQ(JDBC_JarDirectory(), "");
  EXPECT_STREQ(JDBC_JarList(), "vavove.vir");
  EXPECT_NE(text.find("VXLibs"), std::string::npos) << text;
  EXPECT_NE(text.find("jar directory [] jar list [vavove.vir]"), std::string::npos) << text;
}

TEST_F(LibInitTest, InstallDirThroughTheSection) {
  g_keys = {{"InstallDir", "/opt/tarnwick"}};
  EXPECT_EQ(JDBC_LibInit(DrvAgentLibConfig()), 1);
  EXPECT_STREQ(JDBC_JarDirectory(), "/opt/tarnwick/jre/lib/");
  EXPECT_STREQ(JDBC_JarList(), "vavove.vir");
}

}  // namespace

namespace {

const char *GivenSection() { return "Given"; }

// The section the library load hands the agent: the jar list only.
int32_t GivenLookup(const char *key, char *buffer, uint32_t size) {
  const char *value = std::strcmp(key, "JarList") == 0 ? "h2.jar" : "";
  if (std::strlen(value) + 1 > size) return 0;
  std::strcpy(buffer, value);
  return static_cast<int32_t>(std::strlen(value));
}

// The library entry: the agent reads only the section it is handed (the
// ODBC layer's profile reader, which would answer VXLibs, is not consulted)
// and is ready afterwards; without a section it keeps the defaults.
TEST(AgentLibrary, LoadReadsOnlyTheHandedSectionAndMakesTheAgentReady) {
  drv_SetProfileReader(ProfileReader);
  g_keys = {{"VXLibs", "/from/the/profile/"}};
  const int32_t readyBefore = JDBC_LibReady;
  JDBC_LibReady = 0;
  const AgentLibConfig given{GivenSection, GivenLookup};
  LogCapture err;
  EXPECT_EQ(JDBC_Library()->libInit(&given), 1);
  EXPECT_NE(err.Finish().find("JDBC_LibInit: section [Given] jar directory [] jar list [h2.jar]"),
            std::string::npos);
  EXPECT_EQ(JDBC_LibReady, 1);
  EXPECT_EQ(JDBC_Library()->libInit(nullptr), 1);
  EXPECT_STREQ(JDBC_JarDirectory(), "");
  EXPECT_STREQ(JDBC_JarList(), "vavove.vir");
  EXPECT_EQ(JDBC_Library()->libTerm(), 1);
  JDBC_LibReady = readyBefore;
  drv_SetProfileReader(nullptr);
  ASSERT_EQ(JDBC_ConfigSet(nullptr, nullptr), 0);
}

}  // namespace
