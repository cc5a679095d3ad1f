// Resource strings and version block. This file is built twice, against each
// build's string table; ZORA_TEST_BUILD names the one the executable must
// have been linked with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/plat_res.h"
#include "resources/strings.h"

namespace {

// Checks string loading and the version block against the row of expected values for the build
// under test. ExpectedBuild picks that row by the ZORA_TEST_BUILD macro, and the tests compare the
// linked table with it, so an executable linked with the wrong strings fails. Load wraps each call
// in a guarded buffer, so a write past the given size shows up beside a wrong text or length.
struct BuildStrings {
  const char *build;        // value of ZORA_TEST_BUILD
  bool unicode;             // zora_IsUnicodeBuild()
  const char *fileName;     // string 203
  const char *description;  // string 204
};

const BuildStrings kBuilds[] = {
    {"unicode", true, "libzoradrvu.so", "Tarnwick Ingres Driver (Veltra Edition)(Unicode)"},
    {"ansi", false, "libzoradrv.so", "Tarnwick Ingres Driver (Veltra Edition)"},
};

// The row of the build this executable is meant to link.
const BuildStrings &ExpectedBuild() {
  for (const auto &b : kBuilds) {
    if (strcmp(ZORA_TEST_BUILD, b.build) == 0) return b;
  }
  // Records the failure without stopping the test; the function must still return a reference, so
  // the first row is used.
  ADD_FAILURE() << "ZORA_TEST_BUILD is neither unicode nor ansi";
  return kBuilds[0];
}

constexpr char kGuard = '\x5A';

// plat_LoadString into a buffer of `size` bytes followed by guard bytes.
struct Loaded {
  uint32_t result;
  std::string text;
  bool guardIntact;
};

// size must not exceed the 300 bytes of the local buffer; the rest of it serves as the guard area.
Loaded Load(uint32_t id, uint32_t size) {
  char buf[300];
  memset(buf, kGuard, sizeof buf);
  Loaded out;
  out.result = plat_LoadString(id, buf, size);
  // strnlen stops at size, so a missing terminator gives a wrong text and not a read past the
  // buffer.
  out.text = size > 0 ? std::string(buf, strnlen(buf, size)) : std::string();
  out.guardIntact = true;
  for (size_t i = size; i < sizeof buf; i++) out.guardIntact = out.guardIntact && buf[i] == kGuard;
  return out;
}

struct LoadCase {
  const char *name;
  uint32_t id;
  uint32_t size;
  uint32_t result;
  const char *text;
};

TEST(PlatRes, LoadStringFollowsLoadStringA) {
  // The result counts characters without the terminator, while size includes it. The 13 characters
  // of string 1 thus need size 14, and size 13 returns 12. The %s in string 4 stays unexpanded and
  // counts as two of its 51.
  const LoadCase cases[] = {
      {"size 5 gives 4 characters", 1, 5, 4, "Tarn"},
      {"exact fit", 1, 14, 13, "Tarnwick ODBC"},
      {"one byte short", 1, 13, 12, "Tarnwick ODB"},
      {"size 1 gives the empty text", 1, 1, 0, ""},
      {"line break kept", 4, 100, 51, "Session debugging is enabled.\nCheck %s for details."},
      {"missing id 206", 206, 50, 0, ""},
      {"missing id 0", 0, 50, 0, ""},
      {"last string", 208, 50, 5, "WIN32"},
  };
  for (const auto &c : cases) {
    Loaded got = Load(c.id, c.size);
    EXPECT_EQ(got.result, c.result) << c.name;
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_TRUE(got.guardIntact) << c.name;
  }
}

TEST(PlatRes, SizeZeroOrNoBufferWritesNothing) {
  // With size 0 the guard starts at the first byte, so even a lone terminator would be noticed.
  Loaded got = Load(1, 0);
  EXPECT_EQ(got.result, 0u);
  EXPECT_TRUE(got.guardIntact);
  EXPECT_EQ(plat_LoadString(1, nullptr, 10), 0u);
}

TEST(PlatRes, StringsOfTheLinkedBuild) {
  const BuildStrings &b = ExpectedBuild();
  EXPECT_EQ(zora_IsUnicodeBuild(), b.unicode);
  EXPECT_EQ(Load(RES_FILE_NAME, 100).text, b.fileName);
  EXPECT_EQ(Load(RES_DESCRIPTION, 100).text, b.description);
  EXPECT_EQ(Load(RES_CAPTION, 100).text, "Tarnwick ODBC");
  EXPECT_EQ(Load(RES_NEEDS_PLATFORM, 100).text, "The Tarnwick ODBC driver requires Win32.");
}

TEST(PlatRes, VersionBlockOfTheLinkedBuild) {
  const BuildStrings &b = ExpectedBuild();
  PlatVersionInfo v = plat_VersionInfo();
  const uint16_t fileVersion[4] = {1, 0, 0, 0};
  const uint16_t productVersion[4] = {6, 3, 0, 0};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(v.fileVersion[i], fileVersion[i]);
    EXPECT_EQ(v.productVersion[i], productVersion[i]);
  }
  EXPECT_EQ(v.language, 0x0409);
  EXPECT_EQ(v.codePage, 1252);
  EXPECT_STREQ(v.fileDescription, b.description);
  EXPECT_STREQ(v.internalName, b.fileName);
  EXPECT_STREQ(v.originalFilename, b.fileName);
  EXPECT_STREQ(v.fileVersionText, "1.0");
  EXPECT_STREQ(v.productVersionText, "6.3");
  EXPECT_STREQ(v.buildIdentifier, "Version 1.0 as of Mon Jul 09 2012 (Release 6.3 cvsid 00096)");
  // These three need only be present; their wording is not fixed by the test.
  EXPECT_NE(v.companyName[0], '\0');
  EXPECT_NE(v.legalCopyright[0], '\0');
  EXPECT_NE(v.productName[0], '\0');
}

}  // namespace
