// The configuration as the library load reads it: the driver's own section
// of a generated odbcinst.ini (ODBCSYSINI), found by its Driver= path (this
// test executable, which holds the core), directly or through a symlink;
// else the section named by the driver description; else the defaults.
// Reads go through libodbcinst itself. Each test is its own process and
// writes its own file: libodbcinst caches what it read.
#include "drv_jdbc/jni/j_config.h"

#include <odbcinst.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "drv_jdbc/agent_ops.h"
#include "odbc/entry/dllmain.h"
#include "platform/plat_res.h"
#include "resources/strings.h"
#include "tests/support/capture.h"

namespace {

std::string Self() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  return path;
}

std::string Description() {
  char name[256];
  plat_LoadString(RES_DESCRIPTION, name, sizeof name);
  return name;
}

class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = ZORA_TEST_TMP "/sectionXXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    drv_SetProfileReader(SQLGetPrivateProfileString);
  }
  void TearDown() override {
    drv_SetProfileReader(nullptr);
    (void)JDBC_ConfigSet(nullptr, nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void WriteIni(const std::string &text) {
    std::ofstream(dir_ + "/odbcinst.ini") << text;
  }
  // Runs the load hook; returns its log line.
  std::string LibInit() {
    LogCapture err;
    EXPECT_EQ(JDBC_LibInit(DrvAgentLibConfig()), 1);
    return err.Finish();
  }
  std::string dir_;
};

// A decoy section comes first; the one whose Driver is this file wins.
TEST_F(SectionTest, DriverPathFindsTheSection) {
  WriteIni("[Other]\nDriver=/usr/lib/libother.so\nVXLibs=/wrong\n\n"
           "[Mine]\nDriver=" + Self() + "\nVXLibs=/usr/share/java\nJarList=h2.jar:/opt/x.jar\n");
  const std::string log = LibInit();
  EXPECT_STREQ(JDBC_JarDirectory(), "/usr/share/java/");
  EXPECT_STREQ(JDBC_JarList(), "h2.jar:/opt/x.jar");
  EXPECT_NE(log.find("JDBC_LibInit: section [Mine] jar directory [/usr/share/java/] jar list "
                     "[h2.jar:/opt/x.jar]"),
            std::string::npos)
      << log;
}

TEST_F(SectionTest, SymlinkToTheDriverMatches) {
  const std::string link = dir_ + "/driver-link.so";
  ASSERT_EQ(symlink(Self().c_str(), link.c_str()), 0);
  WriteIni("[Linked]\nDriver=" + link + "\nInstallDir=/opt/tw\n");
  LibInit();
  EXPECT_STREQ(DrvSectionName(), "Linked");
  EXPECT_STREQ(JDBC_JarDirectory(), "/opt/tw/jre/lib/");
}

TEST_F(SectionTest, DescriptionNamesTheFallbackSection) {
  WriteIni("[Other]\nDriver=/usr/lib/libother.so\nVXLibs=/wrong\n\n[" + Description() +
           "]\nDriver=/somewhere/else.so\nVXLibs=/fallback/\nJarList=derby.jar\n");
  LibInit();
  EXPECT_EQ(DrvSectionName(), Description());
  EXPECT_STREQ(JDBC_JarDirectory(), "/fallback/");
  EXPECT_STREQ(JDBC_JarList(), "derby.jar");
}

TEST_F(SectionTest, NeitherSectionGivesTheDefaults) {
  WriteIni("[Other]\nDriver=/usr/lib/libother.so\nVXLibs=/wrong\n");
  const std::string log = LibInit();
  EXPECT_STREQ(JDBC_JarDirectory(), "");
  EXPECT_STREQ(JDBC_JarList(), "vavove.vir");
  EXPECT_NE(log.find("jar directory [] jar list [vavove.vir]"), std::string::npos) << log;
}

TEST_F(SectionTest, NoFileGivesTheDefaults) {
  LibInit();
  EXPECT_STREQ(JDBC_JarDirectory(), "");
  EXPECT_STREQ(JDBC_JarList(), "vavove.vir");
}

}  // namespace
