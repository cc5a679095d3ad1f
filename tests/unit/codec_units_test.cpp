// The one bounded scan for a UTF-16 terminator (wstr_Len). Each text lies in
// a heap block of exactly its own units, at an even or an odd address, so a
// scan that reads one unit past its bound fails under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "util/conv.h"

namespace {

template <typename T>
std::string CaseName(const ::testing::TestParamInfo<T> &info) {
  return info.param.name;
}

// ---------------------------------------------------------------------------
// wstr_Len: units before the first NUL unit, never more than max read.

struct LenCase {
  const char *name;
  std::u16string units;  // the whole buffer, NUL units included
  int64_t max;           // the bound given
  bool odd;              // the text starts at an odd byte address
  int64_t expected;
};
void PrintTo(const LenCase &c, std::ostream *os) { *os << c.name; }

class WideLen : public ::testing::TestWithParam<LenCase> {};

TEST_P(WideLen, StopsAtNulOrBound) {
  const LenCase &c = GetParam();
  const size_t bytes = c.units.size() * 2;
  const size_t shift = c.odd ? 1 : 0;
  // An empty text still gets a block, so the pointer is never null here.
  std::unique_ptr<uint8_t[]> block(new uint8_t[bytes + shift > 0 ? bytes + shift : 1]);
  if (bytes > 0) memcpy(block.get() + shift, c.units.data(), bytes);
  EXPECT_EQ(wstr_Len(block.get() + shift, c.max), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, WideLen, ::testing::Values(
    LenCase{"emptyBufferBoundZero",       u"",                       0,               false, 0},
    LenCase{"nulAtZero",                  std::u16string(u"\0ab", 3), 3,              false, 0},
    LenCase{"nulAtBoundMinusOne",         std::u16string(u"abc\0", 4), 4,             false, 3},
    LenCase{"noNulWithinBound",           u"abcd",                   4,               false, 4},
    LenCase{"boundBeforeNul",             std::u16string(u"abcd\0", 5), 2,            false, 2},
    LenCase{"boundOfOne",                 u"a",                      1,               false, 1},
    LenCase{"negativeBound",              std::u16string(u"ab\0", 3), -1,             false, 0},
    LenCase{"unboundedStopsAtNul",        std::u16string(u"abc\0", 4), kWstrUnbounded, false, 3},
    LenCase{"oddAddress",                 std::u16string(u"xy\0", 3), 3,              true,  2},
    LenCase{"oddAddressNoNul",            u"xyz",                    3,               true,  3},
    // A unit with one zero byte is no terminator: the scan is by units.
    LenCase{"zeroByteInUnitIsNotNul",     std::u16string(u"\u0100\uFF00\0", 3), 3,    false, 2},
    LenCase{"surrogatePairCountsTwo",     std::u16string(u"\xD83D\xDE00\0", 3), kWstrUnbounded, false, 2},
    LenCase{"secondNulNotReached",        std::u16string(u"a\0b\0", 4), 4,            false, 1}),
    CaseName<LenCase>);
// clang-format on

TEST(WideLen, AbsentTextIsEmpty) {
  EXPECT_EQ(wstr_Len(nullptr, 8), 0);
  EXPECT_EQ(wstr_Len(nullptr, kWstrUnbounded), 0);
}

}  // namespace
