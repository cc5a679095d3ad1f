// The Java bridge's pure pieces, no VM: the KVB_JVM_OPTS splitter and the
// option list, the libjvm locator's candidates, the class and property list
// parsers, and the fixed-buffer copy of text results.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j_connect.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/wrap/j_wrap.h"

namespace {

// Brackets around each item let one string comparison check number, order and exact text together,
// and keep blanks inside an item visible. An empty list gives an empty string.
std::string Join(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out += "<" + item + ">";
  return out;
}

// ---------------------------------------------------------------------------
// KVB_JVM_OPTS.

struct SplitCase {
  const char *name;
  const char *text;
  // Limit handed to the splitter. It must not exceed JVM_MAX_USER_OPTIONS, the size of the array
  // in the test body.
  int32_t max;
  const char *options;  // each option in <>
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. Failure messages then show the case name.
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

// A blank or tab ends an option only when a minus follows the white space: "-Dkvb.t=a b -Xmx256m"
// splits before -Xmx256m but not before b. A minus without white space in front, as in a-b, splits
// nothing.
const SplitCase kSplitCases[] = {
    {"ThreeOptionsBlankInsideAValue", "-Xrs -Dkvb.t=a b -Xmx256m", 100, "<-Xrs><-Dkvb.t=a b><-Xmx256m>"},
    {"SeveralBlanksBeforeAMinus", "-Da=1   -Db=2", 100, "<-Da=1><-Db=2>"},
    {"LeadingWhiteSpaceSkipped", " \t -Xrs", 100, "<-Xrs>"},
    {"TrailingWhiteSpaceTrimmed", "-Xrs  \t", 100, "<-Xrs>"},
    {"TabBeforeAMinusEndsToo", "-Da=x\t-Db=y", 100, "<-Da=x><-Db=y>"},
    {"BlankNotFollowedByMinusStays", "-Dp=/a b/c d", 100, "<-Dp=/a b/c d>"},
    {"MinusInsideAValue", "-Dx=a-b -Dy=-1", 100, "<-Dx=a-b><-Dy=-1>"},
    {"FirstOptionWithoutMinus", "abc -Xrs", 100, "<abc><-Xrs>"},
    {"Empty", "", 100, ""},
    {"AllBlank", "   \t ", 100, ""},
    {"CutAtTheMaximum", "-a -b -c -d", 3, "<-a><-b><-c>"},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Options) {
  const SplitCase &c = GetParam();
  // The splitter wants writable characters and the case text is a string literal, so it works on a
  // copy, which lives until the comparison is done.
  std::string text = c.text;
  char *options[JVM_MAX_USER_OPTIONS];
  const int32_t n = JVM_SplitOptions(text.data(), options, c.max);
  // Only the first n entries are read; the array is not initialised beyond what the splitter
  // filled in.
  EXPECT_EQ(Join(std::vector<std::string>(options, options + n)), c.options);
}

// The case name becomes part of the test name, so it must be unique within its table and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Texts, SplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JvmOptions, HundredOptionsAtMost) {
  std::string text;
  // Makes -D0 to -D119. With the limit at 100 the entry at index 99 is -D99, so the first options
  // are kept and the last twenty are dropped.
  for (int i = 0; i < 120; ++i) text += "-D" + std::to_string(i) + " ";
  char *options[JVM_MAX_USER_OPTIONS];
  EXPECT_EQ(JVM_SplitOptions(text.data(), options, JVM_MAX_USER_OPTIONS), 100);
  EXPECT_STREQ(options[99], "-D99");
}

struct BuildCase {
  const char *name;
  const char *user;
  const char *options;
};
void PrintTo(const BuildCase &c, std::ostream *os) { *os << c.name; }

// The driver's options come first and the user's follow in their own order. A user option
// suppresses the matching default instead of standing beside it: -Xrs from the user removes the
// driver's -Xrs, and -Xmx1g, MaxHeapSize or MaxRAMPercentage removes -Xmx2g. Names must match
// whole, so -Xrsx and -Dfile.encodingX=1 suppress nothing.
const BuildCase kBuildCases[] = {
    {"DefaultsFirst", "-Xmx1g", "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-Xmx1g>"},
    {"OwnEncodingKept", "-Dfile.encoding=ISO-8859-1",
     "<-Djava.class.path=.><-Xrs><-Xmx2g><-Dfile.encoding=ISO-8859-1>"},
    {"EncodingPrefixOnly", "-Dfile.encodingX=1",
     "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-Xmx2g><-Dfile.encodingX=1>"},
    {"XrsNotTwice", "-Xrs -Xss2m", "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xmx2g><-Xrs><-Xss2m>"},
    {"XrsPrefixIsAnotherOption", "-Xrsx", "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-Xmx2g><-Xrsx>"},
    {"None", "", "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-Xmx2g>"},
    {"OwnHeapSizeKept", "-XX:MaxHeapSize=512m", "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-XX:MaxHeapSize=512m>"},
    {"OwnRamShareKept", "-XX:MaxRAMPercentage=50",
     "<-Djava.class.path=.><-Dfile.encoding=UTF-8><-Xrs><-XX:MaxRAMPercentage=50>"},
};

class BuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, Options) {
  std::string text = GetParam().user;
  char *user[JVM_MAX_USER_OPTIONS];
  const int32_t n = JVM_SplitOptions(text.data(), user, JVM_MAX_USER_OPTIONS);
  char classPath[1100];
  // Room for the worst case, a full user list plus all of the driver's own options.
  const char *out[JVM_MAX_USER_OPTIONS + JVM_DRIVER_OPTIONS];
  const int32_t count = JVM_BuildOptions(".", classPath, user, n, out);
  EXPECT_EQ(Join(std::vector<std::string>(out, out + count)), GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(Lists, BuildTest, ::testing::ValuesIn(kBuildCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JvmOptions, ClassPathCutAt1000Bytes) {
  const std::string path(1500, 'p');
  char classPath[1100];
  const char *out[JVM_DRIVER_OPTIONS];
  // A null user list is fine with a count of 0. The four options are class path, encoding, -Xrs
  // and -Xmx2g.
  ASSERT_EQ(JVM_BuildOptions(path.c_str(), classPath, nullptr, 0, out), 4);
  // The limit applies to the path alone: 18 bytes of option name, 1000 of path and the terminator
  // make 1019, which fits the 1100 byte buffer.
  EXPECT_EQ(strlen(out[0]), strlen("-Djava.class.path=") + 1000);
}

TEST(JvmOptions, CreateErrorTexts) {
  // The codes -1 to -6 are JNI's own error values. -7 lies outside them and gets the same text as
  // the general error -1.
  const std::pair<jint, const char *> rows[] = {
      {-6, "invalid arguments"}, {-5, "VM already created"}, {-4, "not enough memory"},
      {-3, "JNI version error"}, {-2, "thread detached from the VM"}, {-1, "unknown error"},
      {-7, "unknown error"}};
  for (const auto &[code, text] : rows) EXPECT_STREQ(JVM_CreateErrorText(code), text) << code;
}

// ---------------------------------------------------------------------------
// Locator.

// A temporary tree: <root>/jdk/bin/java (executable), <root>/bin/java -> it,
// <root>/plain/java (not executable).
class LocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be an array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vm_locator_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const char *dir : {"/jdk", "/jdk/bin", "/bin", "/plain", "/empty"})
      ASSERT_EQ(mkdir((root_ + dir).c_str(), 0755), 0);
    Touch(root_ + "/jdk/bin/java", 0755);
    Touch(root_ + "/plain/java", 0644);
    // Candidates are expected under ROOT/jdk although PATH names ROOT/bin, which shows that the
    // locator follows the link before it derives the JDK folder.
    ASSERT_EQ(symlink((root_ + "/jdk/bin/java").c_str(), (root_ + "/bin/java").c_str()), 0);
  }
  void TearDown() override {
    // root_ stays empty when mkdtemp failed, and then there is no folder to remove.
    if (!root_.empty()) (void)system(("rm -rf " + root_).c_str());
  }
  static void Touch(const std::string &path, mode_t mode) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // chmod sets the exact mode, which fopen cannot do because the umask applies to new files.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  std::string Candidates(const char *jvmLib, const char *javaHome, const std::string &path,
                         int32_t max = 3) {
    JvmLocatorInput in = {jvmLib, javaHome, path.c_str()};
    // Three entries, so max must not be above 3.
    JvmLibPath out[3];
    const int32_t n = JVM_LibraryCandidates(&in, out, max);
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
      std::string c = out[i].text;
      // The folder name differs on each run; a leading root_ becomes ROOT so that expected texts
      // can be fixed.
      if (c.rfind(root_, 0) == 0) c = "ROOT" + c.substr(root_.size());
      text += "<" + c + ">";
    }
    return text;
  }
  std::string root_;
};

TEST_F(LocatorTest, KvbJvmLibIsTheOnlyCandidate) {
  EXPECT_EQ(Candidates("/opt/x/libjvm.so", "/home/jdk", root_ + "/bin"), "</opt/x/libjvm.so>");
}

TEST_F(LocatorTest, JavaHomeThenPathThenDebian) {
  // The fixture creates no lib/server folder, so candidates are listed without a check that the
  // library exists.
  EXPECT_EQ(Candidates(nullptr, "/home/jdk", root_ + "/bin"),
            std::string("</home/jdk/lib/server/libjvm.so><ROOT/jdk/lib/server/libjvm.so><") +
                JVM_DEBIAN_LIBJVM + ">");
}

TEST_F(LocatorTest, EmptyValuesCountAsUnset) {
  EXPECT_EQ(Candidates("", "", root_ + "/bin"),
            std::string("<ROOT/jdk/lib/server/libjvm.so><") + JVM_DEBIAN_LIBJVM + ">");
}

TEST_F(LocatorTest, TheFirstExecutableJavaOnPathCounts) {
  // The first folder has no java and the second has one with mode 0644. Both are passed over, and
  // the link in the third decides.
  EXPECT_EQ(Candidates(nullptr, nullptr, root_ + "/empty:" + root_ + "/plain:" + root_ + "/bin"),
            std::string("<ROOT/jdk/lib/server/libjvm.so><") + JVM_DEBIAN_LIBJVM + ">");
}

TEST_F(LocatorTest, NoJavaOnPath) {
  EXPECT_EQ(Candidates(nullptr, nullptr, root_ + "/empty"), std::string("<") + JVM_DEBIAN_LIBJVM + ">");
}

TEST_F(LocatorTest, AtMostMax) {
  EXPECT_EQ(Candidates(nullptr, "/home/jdk", root_ + "/bin", 1), "</home/jdk/lib/server/libjvm.so>");
}

// ---------------------------------------------------------------------------
// Class lists and property lists.

struct StripCase {
  const char *text;
  const char *stripped;
};

// One outer pair of braces goes, and blanks before it go too, but blanks inside stay: "  { a;b }
// " gives " a;b ". Without an opening brace the text is unchanged, leading blanks included. A
// missing closing brace is accepted.
TEST(StripBraces, Table) {
  const StripCase cases[] = {
      {"{a;b}", "a;b"},     {"  { a;b }  ", " a;b "}, {"a;b", "a;b"},     {"  a", "  a"},
      {"{a", "a"},          {"{a}}", "a}"},          {"{}", ""},         {"", ""},
      {"{{x}}", "{x}"},
  };
  for (const StripCase &c : cases) {
    std::string text = c.text;
    EXPECT_STREQ(JC_StripBraces(text.data()), c.stripped) << c.text;
  }
  EXPECT_EQ(JC_StripBraces(nullptr), nullptr);
}

struct PropCase {
  const char *name;
  const char *text;
  const char *pairs;  // name=value pairs in <>, a value-less name as <name>
};
void PrintTo(const PropCase &c, std::ostream *os) { *os << c.name; }

// A piece without an equals sign has a null value and prints as <y>, while "a=" has an empty value
// and prints as <a=>. An empty piece between two semicolons still takes an entry, with an empty
// name.
const PropCase kPropCases[] = {
    {"TwoPairs", "URL=jdbc:h2:mem:a;User=sa", "<URL=jdbc:h2:mem:a><User=sa>"},
    {"CutAtTheFirstEquals", "a=b=c", "<a=b=c>"},
    {"BracesProtectSemicolons", "x={a;b};y=1", "<x={a;b}><y=1>"},
    {"NestedBraces", "x={a;{b;c}};y", "<x={a;{b;c}}><y>"},
    {"TrailingSemicolonAddsNothing", "a=1;", "<a=1>"},
    {"TwoSemicolonsGiveAnEmptyPiece", "a=1;;b=2", "<a=1><><b=2>"},
    {"NoTrimming", " a = 1 ", "< a = 1 >"},
    {"EmptyValue", "a=", "<a=>"},
    {"Empty", "", ""},
    {"Null", nullptr, ""},
};

class PropListTest : public ::testing::TestWithParam<PropCase> {};

TEST_P(PropListTest, Pairs) {
  JcProperty *list = JC_PropListParse(GetParam().text);
  // Null and empty text also yield a list, one without entries, and it has to be freed like the
  // others.
  ASSERT_NE(list, nullptr);
  std::string out;
  // A null name ends the list, but a full list may have none, so the index is tested before the
  // entry is read.
  for (int32_t i = 0; i < JC_PROP_MAX && list[i].name != nullptr; ++i)
    out += "<" + std::string(list[i].name) + (list[i].value != nullptr ? "=" + std::string(list[i].value) : "") + ">";
  EXPECT_EQ(out, GetParam().pairs);
  JC_PropListFree(list);
}

INSTANTIATE_TEST_SUITE_P(Texts, PropListTest, ::testing::ValuesIn(kPropCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PropList, HundredPiecesAtMost) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "p" + std::to_string(i) + "=1;";
  JcProperty *list = JC_PropListParse(text.c_str());
  ASSERT_NE(list, nullptr);
  // Entry 99 is p99, so pieces p100 to p119 were dropped and the list holds 100.
  EXPECT_STREQ(list[JC_PROP_MAX - 1].name, "p99");
  JC_PropListFree(list);
  JC_PropListFree(nullptr);
}

// ---------------------------------------------------------------------------
// Fixed buffers.

struct FixedCase {
  const char *name;
  const char *text;
  int32_t size;
  const char *expected;  // null: nothing written
};
void PrintTo(const FixedCase &c, std::ostream *os) { *os << c.name; }

// Size counts the terminator, and a UTF-8 character is never split. Size 4 leaves three bytes of
// text: "ab" plus a two-byte character needs four, so the character is dropped whole and "ab"
// remains. Size 5 holds it.
const FixedCase kFixedCases[] = {
    {"Fits", "abc", 8, "abc"},
    {"ExactFit", "abc", 4, "abc"},
    {"CutAtSizeMinusOne", "abcdef", 4, "abc"},
    {"TwoByteCharacterAtTheEdge", "ab\xC3\xA9", 4, "ab"},
    {"TwoByteCharacterFits", "ab\xC3\xA9", 5, "ab\xC3\xA9"},
    {"ThreeByteCharacterCutInside", "a\xE2\x82\xAC", 4, "a"},
    {"FourByteCharacterCutInside", "\xF0\x9F\x98\x80z", 4, ""},
    {"SizeOneGivesEmpty", "abc", 1, ""},
    {"SizeZeroWritesNothing", "abc", 0, nullptr},
    {"NegativeSizeWritesNothing", "abc", -3, nullptr},
    {"NullGivesEmpty", nullptr, 4, ""},
};

class FixedTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedTest, Copy) {
  const FixedCase &c = GetParam();
  char guarded[24];
  memset(guarded, '#', sizeof guarded);
  // Four guard bytes lie in front and at least twelve behind, as the largest size in the table is
  // 8.
  char *buffer = guarded + 4;
  const int32_t len = c.text != nullptr ? static_cast<int32_t>(strlen(c.text)) : 0;
  (void)JW_CopyFixed(c.text, len, buffer, c.size);
  if (c.expected == nullptr) {
    EXPECT_EQ(buffer[0], '#');
  } else {
    EXPECT_STREQ(buffer, c.expected);
  }
  // A zero or negative size allows no write, so the guard check then covers the whole array. With
  // size 4 it covers bytes 0 to 3 and 8 to 23.
  const int32_t used = c.size > 0 ? c.size : 0;
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(guarded[i], '#') << "before the buffer";
  for (int32_t i = 4 + used; i < static_cast<int32_t>(sizeof guarded); ++i)
    EXPECT_EQ(guarded[i], '#') << "past the buffer at " << i - 4;
}

INSTANTIATE_TEST_SUITE_P(Texts, FixedTest, ::testing::ValuesIn(kFixedCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
