// The installer binding against the system's libodbcinst: cut and
// terminated reads that the installer's cache cannot shorten, negative
// answers, the UTF-8 wide forms and the two message lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "odbc/core/installer.h"
#include "platform/plat_ui.h"
#include "tests/unit/connect_testing.h"

namespace {

std::string g_lines;  // message lines of the test
void KeepLine(const char *line) { g_lines += std::string(line) + "\n"; }

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() : ini_("[inst]\nGreeting=hello world\nCafe=caf\xC3\xA9\n") {}
  void SetUp() override {
    g_lines.clear();
    plat_SetMessageSink(KeepLine);
  }
  void TearDown() override {
    plat_SetMessageSink(nullptr);
    inst_SetLibraryName(nullptr);
  }
  IniFiles ini_;
};

// A short read first, then a long one: the second gets the whole value,
// where the installer alone would answer its cached, cut text.
TEST_F(InstallerTest, ShortReadDoesNotShortenLaterReads) {
  char small[5];
  char large[64];
  EXPECT_EQ(INST_GetPrivateProfileString("inst", "Greeting", "", small, sizeof small, "odbc.ini"), 4);
  EXPECT_STREQ(small, "hell");
  EXPECT_EQ(INST_GetPrivateProfileString("inst", "Greeting", "", large, sizeof large, "odbc.ini"), 11);
  EXPECT_STREQ(large, "hello world");
  EXPECT_EQ(g_lines, "");
}

// The installer answers -1 for a NULL default: 0 and an empty buffer.
TEST_F(InstallerTest, NegativeAnswerBecomesZero) {
  char buffer[16];
  memset(buffer, 'z', sizeof buffer);
  EXPECT_EQ(INST_GetPrivateProfileString("inst", "Greeting", nullptr, buffer, sizeof buffer, "odbc.ini"), 0);
  EXPECT_STREQ(buffer, "");
}

// The wide form decodes UTF-8 (the installer's own wide form widens bytes).
TEST_F(InstallerTest, WideReadDecodesUtf8) {
  const SQLWCHAR section[] = {'i', 'n', 's', 't', 0};
  const SQLWCHAR key[] = {'C', 'a', 'f', 'e', 0};
  const SQLWCHAR empty[] = {0};
  const SQLWCHAR file[] = {'o', 'd', 'b', 'c', '.', 'i', 'n', 'i', 0};
  SQLWCHAR value[16];
  ASSERT_EQ(INST_GetPrivateProfileStringW(section, key, empty, value, 16, file), 4);
  const SQLWCHAR expected[] = {0x63, 0x61, 0x66, 0xE9, 0};
  EXPECT_EQ(memcmp(value, expected, sizeof expected), 0);
  // Cut to size - 1 units and terminated.
  ASSERT_EQ(INST_GetPrivateProfileStringW(section, key, empty, value, 3, file), 2);
  EXPECT_EQ(value[2], 0);
}

TEST_F(InstallerTest, MissingFunctionShowsItsLineAndAnswersNull) {
  EXPECT_EQ(INST_GetProc("SQLNoSuchInstallerFunction"), nullptr);
  EXPECT_NE(g_lines.find("ODBC Installer Error: The program "), std::string::npos) << g_lines;
  EXPECT_NE(g_lines.find("attempted to call the function SQLNoSuchInstallerFunction which is not "
                         "supported in the loaded ODBC installer DLL ("),
            std::string::npos)
      << g_lines;
  EXPECT_NE(g_lines.find("libodbcinst.so"), std::string::npos) << g_lines;
}

TEST_F(InstallerTest, MissingLibraryShowsItsLineAndReadsNothing) {
  inst_SetLibraryName("libzora-no-such-odbcinst.so.9");
  char buffer[16] = "zzz";
  EXPECT_EQ(INST_GetPrivateProfileString("inst", "Greeting", "", buffer, sizeof buffer, "odbc.ini"), 0);
  EXPECT_STREQ(buffer, "");
  uint16_t length = 7;
  EXPECT_EQ(INST_ReadFileDSN("/nonexistent.dsn", "ODBC", "FBS", buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_NE(g_lines.find("ODBC Installer Error: The ODBC installer DLL (libzora-no-such-odbcinst.so.9) "
                         "is not installed on this system."),
            std::string::npos)
      << g_lines;
}

}  // namespace
