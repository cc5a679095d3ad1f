// Text conversions: UTF-8 decoding rules, the two UTF-8 writers, buffer
// limits at whole characters, and casing by the Unicode 3.2 tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/support/capture.h"
#include "tests/unit/guarded.h"
#include "util/conv.h"
#include "util/unicase.h"

namespace {

// Names the cases of the suites here. T needs a member called name, whose value must be unique
// within its suite and made of letters, digits and underscores.
template <typename T>
std::string CaseName(const ::testing::TestParamInfo<T> &info) {
  return info.param.name;
}

// The pointer reaches into s and is valid only as long as s lives unchanged. c_str() supplies the
// terminating NUL that the calls with SQL_NTS rely on.
const SQLWCHAR *W(const std::u16string &s) { return reinterpret_cast<const SQLWCHAR *>(s.c_str()); }
// Takes a count instead of stopping at a NUL, so a comparison can include the terminator or a NUL
// inside the text.
std::u16string U(const SQLWCHAR *w, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t *>(w), n);
}

// ---------------------------------------------------------------------------
// UTF-8 to UTF-16.

struct DecodeCase {
  const char *name;
  // Bytes are written as escapes. A letter that is also a hexadecimal digit has to be one too
  // after an escape, as in \x80\x62, or it would be read as part of the escape before it.
  std::string utf8;
  std::u16string units;
};
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

// Malformed input ends the decoding and what came before it is kept. Other odd forms are accepted:
// F0 80 81 81 is an overlong A, C0 80 is a NUL, and two three-byte surrogates give the same pair
// as the four-byte form. F4 90 80 80 would be 0x110000, just above the last code point, and
// becomes U+FFFD.
class Decode : public ::testing::TestWithParam<DecodeCase> {};

// utf8_ToWide decodes by the reading rules and writes no terminator.
TEST_P(Decode, ToWide) {
  const DecodeCase &c = GetParam();
  Guarded<SQLWCHAR> buf(16);
  int32_t n = utf8_ToWide(c.utf8.c_str(), buf.data(), 16);
  // The returned count is in UTF-16 units, so a decoded NUL inside the text is compared as well.
  EXPECT_EQ(U(buf.data(), static_cast<size_t>(n)), c.units);
  EXPECT_TRUE(buf.UntouchedFrom(static_cast<size_t>(n)));
  EXPECT_TRUE(buf.GuardsIntact());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(DecodeCase{"OneTwoThreeBytes", "A\xC3\xA9\xE2\x82\xAC", u"A\u00E9\u20AC"},
                      DecodeCase{"ModifiedPair", "\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
                      DecodeCase{"FourBytePair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
                      DecodeCase{"AboveMaxIsReplacement", "\xF4\x90\x80\x80", u"\xFFFD"},
                      DecodeCase{"OverlongFourByte", "\xF0\x80\x81\x81", u"A"},
                      DecodeCase{"OverlongNul", "a\xC0\x80\x62", std::u16string(u"a\0b", 3)},
                      DecodeCase{"StopsAtBadFollower", "x\xC3\x41", u"x"},
                      DecodeCase{"StopsAtLoneFollower", "x\x80y", u"x"},
                      DecodeCase{"StopsAtF8", "x\xF8y", u"x"},
                      DecodeCase{"StopsAtCutSequence", "x\xE2\x82", u"x"}),
    CaseName<DecodeCase>);
// clang-format on

TEST(DecodeLimits, CountNeverSplitsAPair) {
  // The 7 marks units that have not been written.
  SQLWCHAR buf[4] = {7, 7, 7, 7};
  // After the a one unit is left, too little for a pair, so the call stops there instead of
  // storing half of it.
  EXPECT_EQ(utf8_ToWide("a\xF0\x9F\x98\x80", buf, 2), 1);
  EXPECT_EQ(buf[1], 7);
  // The same limit holds when the halves come as two separate three-byte sequences: they are not
  // split although each would fit alone.
  EXPECT_EQ(utf8_ToWide("a\xED\xA0\xBD\xED\xB8\x80", buf, 2), 1);
  EXPECT_EQ(utf8_ToWide("a\xF0\x9F\x98\x80", buf, 3), 3);
}

TEST(DecodeLimits, ToWideNStopsBeforeASequencePastTheBytes) {
  SQLWCHAR buf[4] = {};
  uint32_t used = 99;
  // Two bytes end in the middle of the sequence C3 A9. The call stops before it and reports 1 byte
  // used, the place from which a caller could go on.
  EXPECT_EQ(utf8_ToWideN("a\xC3\xA9", buf, 2, 4, &used), 1);
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(utf8_ToWideN("a\xC3\xA9", buf, 3, 4, &used), 2);
  // used counts input bytes while the result counts units: three bytes became two units.
  EXPECT_EQ(used, 3u);
}

struct CountCase {
  const char *name;
  std::string utf8;
  // In bytes, or SQL_NTS to count up to the NUL.
  int32_t length;
  // In UTF-16 units, so a four-byte sequence counts as 2. With a length given, a NUL inside the
  // text counts as one, but a NUL in front makes the whole result 0.
  int64_t count;
};
void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class CharCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(CharCount, Counts) {
  EXPECT_EQ(utf8_CharCount(GetParam().utf8.data(), GetParam().length), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharCount,
    ::testing::Values(CountCase{"TwoByteAndAscii", "\xC3\xA9\x41", SQL_NTS, 2},
                      CountCase{"FourByteCountsTwo", "\xF0\x9F\x98\x80", SQL_NTS, 2},
                      CountCase{"NulInsideCounts", std::string("a\0b", 3), 3, 3},
                      CountCase{"LeadingNulIsZero", std::string("\0ab", 3), 3, 0},
                      CountCase{"WithinLength", "abc", 2, 2}),
    CaseName<CountCase>);

// The wide copy holds a pair for a 4-byte sequence: 2 x characters + 2 bytes
// is enough (AddressSanitizer checks the block).
TEST(DupToWide, FourByteSequenceFitsItsBlock) {
  SQLWCHAR *w = utf8_DupToWide("\xF0\x9F\x98\x80");
  ASSERT_NE(w, nullptr);
  // The third unit is the terminator.
  EXPECT_EQ(U(w, 3), std::u16string(u"\xD83D\xDE00\0", 3));
  free(w);
  // The count is in bytes: a, b and the four-byte sequence make 6, so the zz is left out. Two
  // units, a pair and the terminator are compared.
  w = utf8_DupToWideN("ab\xF0\x9F\x98\x80zz", 6);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(U(w, 5), std::u16string(u"ab\xD83D\xDE00\0", 5));
  free(w);
  EXPECT_EQ(utf8_DupToWide(nullptr), nullptr);
  // Stays in force until the test ends, so it comes after the calls that have to allocate.
  HeapFailAt fail(1);
  EXPECT_EQ(utf8_DupToWide("abc"), nullptr);
}

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8: per unit (utf8_*) and standard (acp_*).

struct EncodeCase {
  const char *name;
  std::u16string wide;
  // In units, or SQL_NTS. Another negative value such as -5 gives an empty string, not null.
  int32_t length;
  // Each surrogate is encoded by itself in three bytes, so a pair takes six.
  std::string perUnit;   // utf8_FromWideN
  // A pair becomes one four-byte sequence. A surrogate without its partner is kept in three bytes,
  // so here both forms agree. This also happens when the length cuts a pair after its first unit.
  std::string standard;  // acp_FromWideN
};
void PrintTo(const EncodeCase &c, std::ostream *os) { *os << c.name; }

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, BothForms) {
  const EncodeCase &c = GetParam();
  // Both functions return a heap block that the caller has to free.
  char *a = utf8_FromWideN(W(c.wide), c.length);
  char *b = acp_FromWideN(W(c.wide), c.length);
  // Stops the test before a std::string is built from a null pointer, which would be undefined.
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(a), c.perUnit);
  EXPECT_EQ(std::string(b), c.standard);
  // The length function must agree with the per-unit writer, byte for byte and without the
  // terminator.
  EXPECT_EQ(utf8_Len(W(c.wide), c.length), c.perUnit.size());
  free(a);
  free(b);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Encode,
    ::testing::Values(
        EncodeCase{"ThreeUnits", u"A\u00E9\u20AC", 3,
                   "A\xC3\xA9\xE2\x82\xAC", "A\xC3\xA9\xE2\x82\xAC"},
        EncodeCase{"FirstTwoUnits", u"A\u00E9\u20AC", 2, "A\xC3\xA9", "A\xC3\xA9"},
        EncodeCase{"Pair", u"\xD83D\xDE00", SQL_NTS,
                   "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
        EncodeCase{"LoneHighKept", u"\xD83D\x0041", SQL_NTS, "\xED\xA0\xBD\x41", "\xED\xA0\xBD\x41"},
        EncodeCase{"LoneLowKept", u"\xDE00", SQL_NTS, "\xED\xB8\x80", "\xED\xB8\x80"},
        EncodeCase{"PairCutByLength", u"\xD83D\xDE00", 1, "\xED\xA0\xBD", "\xED\xA0\xBD"},
        EncodeCase{"NegativeLength", u"abc", -5, "", ""}),
    CaseName<EncodeCase>);
// clang-format on

TEST(EncodeRoundTrip, PairThroughBothFamilies) {
  const std::u16string pair = u"\xD83D\xDE00";
  char *modified = utf8_FromWide(W(pair));
  // The six bytes of the per-unit form have to read back as the original two units, or text would
  // change on its way through the program.
  SQLWCHAR *back = utf8_DupToWide(modified);
  EXPECT_EQ(U(back, 2), pair);
  free(modified);
  free(back);
  char *standard = acp_FromWideDup(W(pair));
  EXPECT_STREQ(standard, "\xF0\x9F\x98\x80");
  back = acp_ToWideDup(standard, SQL_NTS);
  // Three units, so the terminator of the copy is compared too.
  EXPECT_EQ(U(back, 3), std::u16string(u"\xD83D\xDE00\0", 3));
  free(standard);
  free(back);
}

TEST(EncodeLimits, NBufCountsUnitsAndWritesNoTerminator) {
  // Exactly the size of the full text: 1 byte for a, 2 for é and 6 for the pair.
  Guarded<char> buf(9);
  uint32_t used = 99;
  const std::u16string text = u"a\u00E9\xD83D\xDE00";
  EXPECT_EQ(utf8_FromWideNBuf(W(text), buf.data(), 4, 8, &used), 3);  // the pair needs 6
  // used counts input units: the a and the é were taken, the pair was not.
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(std::string(buf.data(), 3), "a\xC3\xA9");
  // Index 2 holds the last byte written, so bytes 3 to 8 must still show the fill.
  EXPECT_TRUE(buf.UntouchedAfter(2));
  // Nine bytes are enough because no room is kept for a terminator; one that was written would hit
  // the guard.
  EXPECT_EQ(utf8_FromWideNBuf(W(text), buf.data(), 4, 9, &used), 9);
  EXPECT_EQ(used, 4u);
  // With a size of 2 the é would end at byte 3, so the a alone is written.
  EXPECT_EQ(utf8_EncodeWide(W(text), buf.data(), 2), 1);
  EXPECT_TRUE(buf.GuardsIntact());
}

// The copies without a terminator when cut: whole characters within size.
TEST(AcpCopyN, CutsAtWholeCharacters) {
  const std::u16string wide = u"a\xD83D\xDE00";
  // The calls go from small to large sizes on one buffer. Each check for untouched bytes depends
  // on the earlier calls having written less.
  Guarded<char> narrow(6);
  // The text needs 1 + 4 bytes. At size 4 the pair does not fit and is dropped whole, and no NUL
  // is added although there is room.
  acp_FromWideCopyN(narrow.data(), W(wide), 4);
  EXPECT_EQ(narrow.data()[0], 'a');
  EXPECT_TRUE(narrow.UntouchedAfter(0));
  // An exact fit of five bytes leaves no space for a terminator, so the result has to be read by
  // count.
  acp_FromWideCopyN(narrow.data(), W(wide), 5);
  EXPECT_EQ(std::string(narrow.data(), 5), "a\xF0\x9F\x98\x80");
  EXPECT_TRUE(narrow.UntouchedAfter(4));
  // One byte more, and the NUL is written.
  acp_FromWideCopyN(narrow.data(), W(wide), 6);
  EXPECT_STREQ(narrow.data(), "a\xF0\x9F\x98\x80");
  EXPECT_TRUE(narrow.GuardsIntact());

  Guarded<SQLWCHAR> units(4);
  // Here the size is in units: one is left after the a, and the pair needs two.
  acp_ToWideCopyN(units.data(), "a\xF0\x9F\x98\x80", 2);
  EXPECT_EQ(units.data()[0], u'a');
  EXPECT_TRUE(units.UntouchedAfter(0));
  // Three units and the terminator fill the size of 4.
  acp_ToWideCopyN(units.data(), "a\xF0\x9F\x98\x80", 4);
  EXPECT_EQ(U(units.data(), 4), std::u16string(u"a\xD83D\xDE00\0", 4));
  EXPECT_TRUE(units.GuardsIntact());
}

TEST(AcpToUtf8Buf, ReencodesAsModifiedUtf8WithinSize) {
  // 1 byte for the a, 6 for the re-encoded pair and the NUL make exactly 8.
  Guarded<char> buf(8);
  acp_ToUtf8Buf(buf.data(), "a\xF0\x9F\x98\x80", 8);
  EXPECT_STREQ(buf.data(), "a\xED\xA0\xBD\xED\xB8\x80");
  // One byte short: the pair goes as a whole and the result is still terminated. The text starts
  // with another letter so that a leftover of the first call cannot pass.
  acp_ToUtf8Buf(buf.data(), "b\xF0\x9F\x98\x80", 7);
  EXPECT_STREQ(buf.data(), "b");
  EXPECT_TRUE(buf.GuardsIntact());
  Guarded<char> kept(8);
  {
    // The inner block ends the forced failure before the next call, which has to leave the buffer
    // alone because of its size of 0.
    HeapFailAt fail(1);
    acp_ToUtf8Buf(kept.data(), "abc", 8);
  }
  acp_ToUtf8Buf(kept.data(), "abc", 0);
  EXPECT_TRUE(kept.Untouched());
}

TEST(WideCopyOut, NeverEndsOnAHighSurrogate) {
  const std::u16string text = u"ab\xD83D\xDE00";
  Guarded<SQLWCHAR> buf(4);
  uint16_t length = 0;
  // Four units plus the NUL need 5. Cutting to three units would end on the high surrogate, so two
  // are kept; the -1 reports the cut and length holds the units that were copied.
  EXPECT_EQ(wstr_CopyOut(W(text), buf.data(), 4, &length), -1);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(U(buf.data(), 3), std::u16string(u"ab\0", 3));
  int16_t full = 0;
  // This variant gives the length of the whole text, here 4, even if nothing is copied. A null
  // buffer of size 0 is a plain length query and no error.
  EXPECT_EQ(wstr_CopyOutFull(W(text), nullptr, 0, &full), 0);
  EXPECT_EQ(full, 4);
  // With a buffer that is too small the result is -1, as for the other function.
  EXPECT_EQ(wstr_CopyOutFull(W(text), buf.data(), 4, &full), -1);
  EXPECT_TRUE(buf.GuardsIntact());
  EXPECT_EQ(wstr_Len(W(text), kWstrUnbounded), 4);
}

// ---------------------------------------------------------------------------
// Case tables and casing.

uint32_t CodePoint(uint32_t entry) { return entry & 0x3FFFF; }

TEST(CaseTables, CountsAndEnds) {
  // Fixed entry counts of the Unicode 3.2 tables. They change only if the tables are replaced.
  EXPECT_EQ(sizeof(uni_UpperTable) / sizeof(uint32_t), 759u);
  EXPECT_EQ(sizeof(uni_LowerTable) / sizeof(uint32_t), 749u);
  // The low 18 bits of an entry hold the code point that is mapped from, so the upper table begins
  // with the small a and the lower table with the capital A.
  EXPECT_EQ(CodePoint(uni_UpperTable[0]), 0x61u);
  EXPECT_EQ(CodePoint(uni_UpperTable[UNI_UPPER_COUNT - 1]), 0x1044Du);
  EXPECT_EQ(CodePoint(uni_LowerTable[0]), 0x41u);
  EXPECT_EQ(CodePoint(uni_LowerTable[UNI_LOWER_COUNT - 1]), 0x10425u);
  // Strictly ascending, which also rules out two entries for the same code point.
  for (int32_t i = 1; i < UNI_UPPER_COUNT; i++)
    ASSERT_LT(CodePoint(uni_UpperTable[i - 1]), CodePoint(uni_UpperTable[i]));
  for (int32_t i = 1; i < UNI_LOWER_COUNT; i++)
    ASSERT_LT(CodePoint(uni_LowerTable[i - 1]), CodePoint(uni_LowerTable[i]));
}

struct MapCase {
  const char *name;
  bool upper;
  uint32_t from;
  uint32_t to;
};
void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

// A code point without an entry comes back unchanged. The 3.2 tables show in two rows: 0x3F2 goes
// up to the capital sigma 0x3A3, and 0x3F9, which later Unicode versions added, has no mapping.
// The mappings are not all reversible: the Kelvin sign goes down to k, but k does not go back up
// to it.
class CaseMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(CaseMap, Maps) {
  const MapCase &c = GetParam();
  EXPECT_EQ(c.upper ? uni_ToUpper(c.from) : uni_ToLower(c.from), c.to);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseMap,
                         ::testing::Values(MapCase{"UpperAscii", true, 'q', 'Q'},
                                           MapCase{"UpperSharpSUnchanged", true, 0xDF, 0xDF},
                                           MapCase{"UpperLunateSigma32", true, 0x3F2, 0x3A3},
                                           MapCase{"UpperKelvinUnchanged", true, 0x212A, 0x212A},
                                           MapCase{"UpperDeseret", true, 0x10428, 0x10400},
                                           MapCase{"LowerKelvin", false, 0x212A, 0x6B},
                                           MapCase{"LowerAngstrom", false, 0x212B, 0xE5},
                                           MapCase{"LowerOhm", false, 0x2126, 0x3C9},
                                           MapCase{"LowerSigma", false, 0x3A3, 0x3C3},
                                           MapCase{"LowerAfter32Unchanged", false, 0x3F9, 0x3F9},
                                           MapCase{"LowerUnmapped", false, 0x4E00, 0x4E00}),
                         CaseName<MapCase>);

struct CaseTextCase {
  const char *name;
  bool upper;
  std::string text;
  int32_t size;  // the size argument; the buffer holds the whole text
  // The whole result up to its NUL. If size is too small it ends after the last whole character
  // that leaves room for the NUL: an a and an é need 4 bytes, so size 3 gives just A.
  std::string expect;
};
void PrintTo(const CaseTextCase &c, std::ostream *os) { *os << c.name; }

// Casing of text does less than the code point functions: 0x10428 has a capital in the table, but
// as a four-byte sequence it stays as it is, and so does a pair of three-byte surrogates.
class CaseText : public ::testing::TestWithParam<CaseTextCase> {};

TEST_P(CaseText, InPlace) {
  const CaseTextCase &c = GetParam();
  Guarded<char> buf(c.text.size() + 1);
  memcpy(buf.data(), c.text.c_str(), c.text.size() + 1);
  // size limits the result, not the input. Two Kelvin signs take 6 bytes, yet size 3 is enough for
  // kk and its NUL because each shrinks to one byte.
  int32_t ret = c.upper ? utf8_Upper(buf.data(), c.size) : utf8_Lower(buf.data(), c.size);
  // A text that was cut or ended at a malformed byte still returns 0.
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(std::string(buf.data()), c.expect);
  // Nothing at or past size was written.
  for (size_t i = static_cast<size_t>(c.size); i <= c.text.size(); i++)
    EXPECT_EQ(buf.data()[i], c.text.c_str()[i]) << i;
  EXPECT_TRUE(buf.GuardsIntact());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CaseText,
    ::testing::Values(
        CaseTextCase{"UpperEAcuteASharpS", true, "\xC3\xA9\x61\xC3\x9F", 6, "\xC3\x89\x41\xC3\x9F"},
        CaseTextCase{"LowerKelvin", false, "\xE2\x84\xAA", 4, "k"},
        CaseTextCase{"LowerAngstrom", false, "\xE2\x84\xAB", 4, "\xC3\xA5"},
        CaseTextCase{"UpperFourByteUnchanged", true, "a\xF0\x9F\x98\x80z", 7, "A\xF0\x9F\x98\x80Z"},
        CaseTextCase{"UpperDeseretFourByteUnchanged", true, "\xF0\x90\x90\xA8", 5, "\xF0\x90\x90\xA8"},
        CaseTextCase{"LowerModifiedPairUnchanged", false, "\xED\xA0\xBD\xED\xB8\x80\x41", 8,
                     "\xED\xA0\xBD\xED\xB8\x80\x61"},
        CaseTextCase{"LowerShrinksIntoTightSize", false, "\xE2\x84\xAA\xE2\x84\xAA", 3, "kk"},
        CaseTextCase{"UpperCutAtWholeCharacter", true, "a\xC3\xA9\x62", 3, "A"},
        CaseTextCase{"UpperStopsAtBadByte", true, "a\x80\x62", 4, "A"}),
    CaseName<CaseTextCase>);
// clang-format on

TEST(CaseTextNoMemory, LeavesTheText) {
  char text[] = "abc";
  HeapFailAt fail(1);
  EXPECT_EQ(utf8_Upper(text, 4), 16);
  // The text must be whole after the failure, so no byte of it may change before the memory has
  // been obtained.
  EXPECT_STREQ(text, "abc");
}

}  // namespace
