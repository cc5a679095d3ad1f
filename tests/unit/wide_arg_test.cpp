// The wide entry points' text arguments (odbc/core/wide_arg.h): what the
// shared handler receives for each (text, length) an application may give,
// with a 16-bit and a 32-bit length alike, and the failed copy under an
// injected allocation failure (the AddressSanitizer tree reports a leak or
// a double free of the copy as a failure).
#include <gtest/gtest.h>
#include <sql.h>

#include <cstdio>
#include <string>

#include "odbc/core/wide_arg.h"
#include "util/heap.h"

namespace {

struct ArgCase {
  const char *name;
  const char16_t *text;  // null: the application passes NULL
  int length;            // in characters, or SQL_NTS
  const char *expected;  // the UTF-8 bytes the handler reads; null: it gets NULL
  int expectedLength;    // the length the handler gets
};

const ArgCase kCases[] = {
    // An absent text keeps its length: the handler refuses it as the narrow call's.
    {"AbsentWithNts", nullptr, SQL_NTS, nullptr, SQL_NTS},
    {"AbsentWithZero", nullptr, 0, nullptr, 0},
    {"AbsentWithLength", nullptr, 4, nullptr, 4},
    // A length below 0 other than SQL_NTS reaches the handler without the text.
    {"NegativeLength", u"abc", -5, nullptr, -5},
    {"NullDataLength", u"abc", SQL_NULL_DATA, nullptr, SQL_NULL_DATA},
    // Converted texts always go on as SQL_NTS.
    {"NulTerminated", u"select 1", SQL_NTS, "select 1", SQL_NTS},
    {"EmptyNulTerminated", u"", SQL_NTS, "", SQL_NTS},
    {"ZeroLengthIsEmpty", u"abc", 0, "", SQL_NTS},
    {"LengthCutsTheText", u"abcdef", 3, "abc", SQL_NTS},
    // The length counts characters (UTF-16 units), not bytes.
    {"LengthCountsCharacters", u"\u00E9\u20ACz", 2, "\xC3\xA9\xE2\x82\xAC", SQL_NTS},
    // A pair is written unit by unit, which the driver's UTF-8 rule reads
    // back as the one character; a lone half stays a lone half, which the
    // rule refuses where the text is read.
    {"SurrogatePair", u"x\U0001F600y", SQL_NTS, "x\xED\xA0\xBD\xED\xB8\x80y", SQL_NTS},
    {"LoneHighSurrogate", u"a\xD800z", SQL_NTS, "a\xED\xA0\x80z", SQL_NTS},
    {"PairCutByTheLength", u"x\U0001F600", 2, "x\xED\xA0\xBD", SQL_NTS},
};

std::string Hex(const char *bytes) {
  if (bytes == nullptr) return "NULL";
  std::string out;
  for (const char *p = bytes; *p != '\0'; ++p) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", static_cast<unsigned char>(*p));
    out += two;
  }
  return out;
}

class WideArgTest : public ::testing::TestWithParam<ArgCase> {
 protected:
  void SetUp() override { heap_FailAt(0); }
  void TearDown() override { heap_FailAt(0); }

  // Checks one conversion with the length type of a call.
  template <class Length>
  void Expect(const ArgCase &c) {
    const auto *wide = reinterpret_cast<const SQLWCHAR *>(c.text);
    const WideArg<Length> arg(wide, static_cast<Length>(c.length));
    EXPECT_FALSE(arg.failed());
    EXPECT_EQ(Hex(reinterpret_cast<const char *>(arg.text())), Hex(c.expected));
    EXPECT_EQ(arg.length(), static_cast<Length>(c.expectedLength));
  }
};

TEST_P(WideArgTest, HandlerReceives) {
  {
    SCOPED_TRACE("16-bit length");
    Expect<SQLSMALLINT>(GetParam());
  }
  {
    SCOPED_TRACE("32-bit length");
    Expect<SQLINTEGER>(GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Args, WideArgTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArgCase> &info) { return std::string(info.param.name); });

// No memory for the copy of a present text: failed, no text, nothing
// leaked; an absent text needs no copy and does not fail.
TEST(WideArgFailure, NoMemoryForTheCopyFails) {
  const auto *wide = reinterpret_cast<const SQLWCHAR *>(u"select 1");
  heap_FailAt(1);
  const WideArg<SQLINTEGER> text(wide, SQL_NTS);
  EXPECT_EQ(heap_FailPending(), 0);
  EXPECT_TRUE(text.failed());
  EXPECT_EQ(text.text(), nullptr);
  heap_FailAt(1);
  const WideArg<SQLSMALLINT> absent(nullptr, SQL_NTS);
  EXPECT_FALSE(absent.failed());
  EXPECT_EQ(heap_FailPending(), 1);
  heap_FailAt(0);
}

}  // namespace
