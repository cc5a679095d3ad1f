// Pure parts of the JNI call core: the rewrite of standard UTF-8 into the
// modified UTF-8 that NewStringUTF reads, and the embedded class files.
#include "drv_jdbc/jni/j_jni.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "drv_jdbc/jni/j_classes.h"
#include "tests/support/capture.h"
#include "util/heap.h"

namespace {

// Checks the text rewrite that precedes a call into Java, and the headers of the class files built
// into the driver. The rewrite hands back a copy only when the text has to change, so the tests
// look at the copy pointer as well as at the bytes, shown in hex to keep failures readable.
std::string Hex(const char *text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

struct Utf8Case {
  const char *name;
  const char *text;
  const char *expected;  // hex bytes of the rewrite; nullptr: the text needs none
};
void PrintTo(const Utf8Case &c, std::ostream *os) { *os << c.name; }

class ModifiedUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ModifiedUtf8Test, Rewrite) {
  const Utf8Case &c = GetParam();
  // The non-null start value proves that the call itself clears the pointer when no copy is
  // needed.
  char *copy = reinterpret_cast<char *>(1);
  ASSERT_EQ(JC_ModifiedUtf8(c.text, &copy), 0);
  if (c.expected == nullptr) {
    EXPECT_EQ(copy, nullptr) << "scanned, not copied";
    return;
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Hex(copy), c.expected);
  // The copy belongs to the caller and is released with heap_Free.
  heap_Free(copy);
}

// A four-byte character becomes a surrogate pair of two three-byte forms: U+1F600 less 0x10000 is
// 0xF600, which gives D83D (ed a0 bd) and DE00 (ed b8 80). Each byte that can't be decoded becomes
// its own U+FFFD (ef bf bd), so the truncated "\xE2\x82" gives two. Surrogate forms and C0 80 are
// already valid in modified UTF-8 and stay.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "abc", nullptr},
    {"empty", "", nullptr},
    {"twoByte", "\xC3\xA9", nullptr},
    {"threeByte", "\xE2\x82\xAC", nullptr},
    {"surrogatePairForm", "\xED\xA0\xBD\xED\xB8\x80", nullptr},
    {"modifiedNul", "\xC0\x80", nullptr},
    {"fourByte", "\xF0\x9F\x98\x80", "ed a0 bd ed b8 80"},
    {"fourByteFirst", "\xF0\x90\x80\x80", "ed a0 80 ed b0 80"},
    {"fourByteLast", "\xF4\x8F\xBF\xBF", "ed af bf ed bf bf"},
    {"fourByteInText", "x\xF0\x9F\x98\x80y", "78 ed a0 bd ed b8 80 79"},
    {"aboveUnicode", "\xF4\x90\x80\x80", "ef bf bd ef bf bd ef bf bd ef bf bd"},
    {"loneContinuation", "a\x80" "b", "61 ef bf bd 62"},
    {"badLead", "\xFF", "ef bf bd"},
    {"truncatedAtEnd", "a\xE2\x82", "61 ef bf bd ef bf bd"},
    {"badContinuation", "\xC3(", "ef bf bd 28"},
    {"overlongTwo", "\xC1\x81", "ef bf bd ef bf bd"},
    {"overlongThree", "\xE0\x80\x80", "ef bf bd ef bf bd ef bf bd"},
    {"overlongFour", "\xF0\x80\x80\x80", "ef bf bd ef bf bd ef bf bd ef bf bd"},
    {"mixed", "\xC3\xA9\xF0\x9F\x98\x80\xFF", "c3 a9 ed a0 bd ed b8 80 ef bf bd"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ModifiedUtf8Test, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ModifiedUtf8, NullTextNeedsNothing) {
  char *copy = reinterpret_cast<char *>(1);
  EXPECT_EQ(JC_ModifiedUtf8(nullptr, &copy), 0);
  EXPECT_EQ(copy, nullptr);
}

TEST(ModifiedUtf8, NoMemory) {
  // The first allocation fails; the text must be one that needs a copy, or nothing would be
  // allocated.
  HeapFailAt fail(1);
  char *copy = reinterpret_cast<char *>(1);
  EXPECT_EQ(JC_ModifiedUtf8("\xF0\x9F\x98\x80", &copy), 16);
  EXPECT_EQ(copy, nullptr);
}

// The embedded classes are class files of version 52 (Java 8), whatever
// the JDK that compiled them.
struct EmbeddedCase {
  const char *name;
  const unsigned char *bytes;
  uint32_t length;
};
void PrintTo(const EmbeddedCase &c, std::ostream *os) { *os << c.name; }

class EmbeddedClassTest : public ::testing::TestWithParam<EmbeddedCase> {};

TEST_P(EmbeddedClassTest, ClassFileVersion52) {
  const EmbeddedCase &c = GetParam();
  // Guards the fixed reads below, which go up to index 7.
  ASSERT_GT(c.length, 10u);
  EXPECT_EQ(c.bytes[0], 0xCA);
  EXPECT_EQ(c.bytes[1], 0xFE);
  EXPECT_EQ(c.bytes[2], 0xBA);
  EXPECT_EQ(c.bytes[3], 0xBE);
  // The class file format stores the major version big-endian in bytes 6 and 7.
  EXPECT_EQ(c.bytes[6] << 8 | c.bytes[7], 52) << "major version";
  // The class name is in the constant pool.
  const std::string text(reinterpret_cast<const char *>(c.bytes), c.length);
  // The string is built with an explicit length because class files contain zero bytes. Class
  // names are stored there with slashes instead of dots.
  EXPECT_NE(text.find(std::string("tarnwick/support/") + c.name), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, EmbeddedClassTest,
    ::testing::Values(EmbeddedCase{"XAXid", jc_XAXidClass, jc_XAXidClassLength},
                      EmbeddedCase{"KVBClassLoader", jc_KVBClassLoaderClass,
                                   jc_KVBClassLoaderClassLength},
                      EmbeddedCase{"RowBlock", jc_RowBlockClass, jc_RowBlockClassLength},
                      EmbeddedCase{"ParamBlock", jc_ParamBlockClass, jc_ParamBlockClassLength}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
