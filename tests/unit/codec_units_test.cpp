// The shared pieces of the text codecs: the one bounded scan for a UTF-16
// terminator (wstr_Len) and the one hexadecimal decoder (HexToBinary). Each
// input lies in a heap block of exactly its own size, at an even or an odd
// address, so a read one unit past its bound fails under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "odbc/conv/conv_param.h"
#include "tests/unit/conv_testing.h"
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

// ---------------------------------------------------------------------------
// HexToBinary: two hexadecimal digits a byte, narrow or UTF-16; any other
// character refuses the whole text.

struct HexCase {
  const char *name;
  std::u16string text;  // one unit a character; narrow rows take each unit's low byte
  bool wide;
  bool ok;
  const char *bytes;  // the three output bytes, rendered ("~~": not written)
};
void PrintTo(const HexCase &c, std::ostream *os) { *os << c.name; }

// The text as the decoder reads it: narrow bytes or UTF-16 units, at an odd
// address when odd is set.
std::unique_ptr<uint8_t[]> HexInput(const HexCase &c, bool odd, const uint8_t **at) {
  const size_t unit = c.wide ? 2 : 1;
  const size_t shift = odd ? 1 : 0;
  std::unique_ptr<uint8_t[]> block(new uint8_t[c.text.size() * unit + shift + 1]);
  for (size_t i = 0; i < c.text.size(); ++i) {
    if (c.wide) {
      const char16_t u = c.text[i];
      memcpy(block.get() + shift + 2 * i, &u, 2);
    } else {
      block[shift + i] = static_cast<uint8_t>(c.text[i]);
    }
  }
  *at = block.get() + shift;
  return block;
}

class HexDecode : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDecode, DecodesOrRefuses) {
  const HexCase &c = GetParam();
  for (bool odd : {false, true}) {
    SCOPED_TRACE(odd ? "odd address" : "even address");
    const uint8_t *text = nullptr;
    const auto block = HexInput(c, odd, &text);
    const auto digits = static_cast<int64_t>(c.text.size());
    convtest::Guarded out(3, 0xA5);  // a fill no row writes
    EXPECT_EQ(HexToBinary(static_cast<unsigned char *>(out.data()), text, digits, c.wide), c.ok);
    if (c.ok) {
      EXPECT_EQ(convtest::RenderHex(out), c.bytes);
    }
    EXPECT_TRUE(out.GuardsIntact());
    // The check alone gives the same answer and writes nothing.
    EXPECT_EQ(HexToBinary(nullptr, text, digits, c.wide), c.ok);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HexDecode, ::testing::Values(
    HexCase{"twoBytesMixedCase",        u"0aF1",      false, true,  "0a f1 ~~"},
    HexCase{"threeBytes",               u"FFfe10",    false, true,  "ff fe 10"},
    HexCase{"empty",                    u"",          false, true,  "~~ ~~ ~~"},
    // ODBC's test for character data to binary is the byte length / 2: an
    // odd last digit gives no byte, but it must still be a digit.
    HexCase{"oddLastDigitGivesNoByte",  u"0aF",       false, true,  "0a ~~ ~~"},
    HexCase{"oddLastCharacterNotDigit", u"0aG",       false, false, ""},
    HexCase{"nonDigitFirst",            u"G0",        false, false, ""},
    HexCase{"nonDigitSecond",           u"0G",        false, false, ""},
    HexCase{"nonDigitLater",            u"CAFEz0",    false, false, ""},
    HexCase{"spaceBetweenBytes",        u"CA FE",     false, false, ""},
    HexCase{"prefixIsNoDigit",          u"0xCAFE",    false, false, ""},
    HexCase{"nulInside",                std::u16string(u"CA\0E", 4), false, false, ""},
    HexCase{"highByte",                 u"CÁ",   false, false, ""},
    HexCase{"wideTwoBytes",             u"cafe",      true,  true,  "ca fe ~~"},
    HexCase{"wideOddLastDigit",         u"cafe1",     true,  true,  "ca fe ~~"},
    HexCase{"wideNonDigit",             u"caXe",      true,  false, ""},
    HexCase{"wideOddLastNotDigit",      u"cafeX",     true,  false, ""},
    // A unit beyond ASCII whose low byte spells a digit is no digit.
    HexCase{"wideUnitOverDigit",        u"caİe", true,  false, ""},
    HexCase{"wideFullwidthDigits",      u"１２", true, false, ""},
    HexCase{"wideEmpty",                u"",          true,  true,  "~~ ~~ ~~"}),
    CaseName<HexCase>);
// clang-format on

}  // namespace
