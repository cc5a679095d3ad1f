// The one UTF-8 rule for application text, through each of its readers: the
// decoder itself (utf8_DecodeChar), the check that refuses a call's text
// (utf8_IsWellFormed), and the output copy, which reads what the rule
// refuses as U+FFFD one byte at a time. Before the rule was shared the copy
// routines took a lone surrogate half as a character of its own while the
// check refused it; here each reader gives the one answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc/conv/conv_ctype.h"
#include "odbc/conv/conv_utf8.h"
#include "util/conv.h"

namespace {

struct RuleCase {
  const char *name;
  std::string bytes;
  int32_t firstLength;            // utf8_DecodeChar at byte 0; 0: refused
  uint32_t firstCodePoint;        // when not refused
  std::vector<uint16_t> copied;   // OutCopyCharToWChar of all the bytes
};
void PrintTo(const RuleCase &c, std::ostream *os) { *os << c.name; }

constexpr uint16_t R = 0xFFFD;

const RuleCase kCases[] = {
    {"ascii", "a", 1, 'a', {'a'}},
    {"twoBytes", "\xC3\xA9", 2, 0xE9, {0xE9}},
    {"threeBytes", "\xE2\x82\xAC", 3, 0x20AC, {0x20AC}},
    {"fourBytes", "\xF0\x9F\x98\x80", 4, 0x1F600, {0xD83D, 0xDE00}},
    {"highestCodePoint", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, {0xDBFF, 0xDFFF}},
    // The form utf8_FromWideN writes for a pair: one character of six bytes.
    {"pairPerUnit", "\xED\xA0\xBD\xED\xB8\x80", 6, 0x1F600, {0xD83D, 0xDE00}},
    // Overlong forms, the modified UTF-8 NUL among them.
    {"overlongNul", "\xC0\x80", 0, 0, {R, R}},
    {"overlongTwo", "\xC1\xBF", 0, 0, {R, R}},
    {"overlongThree", "\xE0\x80\xAF", 0, 0, {R, R, R}},
    {"overlongFour", "\xF0\x8F\xBF\xBF", 0, 0, {R, R, R, R}},
    // Surrogate halves that are not a pair.
    {"loneHigh", "\xED\xA0\xBD", 0, 0, {R, R, R}},
    {"loneLow", "\xED\xB8\x80", 0, 0, {R, R, R}},
    {"lowThenHigh", "\xED\xB8\x80\xED\xA0\xBD", 0, 0, {R, R, R, R, R, R}},
    {"highThenText", "\xED\xA0\xBDx", 0, 0, {R, R, R, 'x'}},
    // Sequences cut short, at the end and before another character.
    {"truncatedTwo", "\xC3", 0, 0, {R}},
    {"truncatedFour", "\xF0\x9F\x98", 0, 0, {R, R, R}},
    {"truncatedBeforeText", "\xE2\x82x", 0, 0, {R, R, 'x'}},
    // Bytes that start nothing.
    {"strayContinuation", "\x80", 0, 0, {R}},
    {"aboveMax", "\xF4\x90\x80\x80", 0, 0, {R, R, R, R}},
    {"byteF5", "\xF5\x80\x80\x80", 0, 0, {R, R, R, R}},
    {"byteFF", "\xFF", 0, 0, {R}},
};

class Utf8Rule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Utf8Rule, EveryReaderGivesTheSameAnswer) {
  const RuleCase &c = GetParam();
  const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());

  uint32_t codePoint = 0;
  const int32_t length = utf8_DecodeChar(bytes, c.bytes.size(), &codePoint);
  EXPECT_EQ(length, c.firstLength);
  if (c.firstLength > 0) {
    EXPECT_EQ(codePoint, c.firstCodePoint);
  }

  // A call's text is refused exactly when some character is.
  bool refused = false;
  for (size_t i = 0; i < c.bytes.size();) {
    const int32_t step = utf8_DecodeChar(bytes + i, c.bytes.size() - i, &codePoint);
    if (step == 0) {
      refused = true;
      break;
    }
    i += static_cast<size_t>(step);
  }
  EXPECT_EQ(utf8_IsWellFormed(c.bytes.data(), c.bytes.size()), !refused);

  // The lenient reader: the rule's character, else U+FFFD for one byte.
  codePoint = 0;
  const int32_t lenient = ConvUtf8Decode(bytes, static_cast<int64_t>(c.bytes.size()), &codePoint);
  EXPECT_EQ(lenient, c.firstLength > 0 ? c.firstLength : 1);
  EXPECT_EQ(codePoint, c.firstLength > 0 ? c.firstCodePoint : CONV_REPLACEMENT);

  // The output copy into UTF-16.
  std::vector<uint16_t> out(16, 0x5A5A);
  int64_t octets = 0;
  int64_t consumed = 0;
  int32_t slot = 0;
  const ConvTarget to{SQL_C_WCHAR, out.data(), static_cast<int64_t>(2 * out.size()), &octets,
                      nullptr, &slot, 0, 0, 0};
  const auto n = static_cast<int64_t>(c.bytes.size());
  EXPECT_EQ(OutCopyCharToWChar(c.bytes.data(), n, n, 0, true, true, to, &consumed), SQL_SUCCESS);
  EXPECT_EQ(octets, static_cast<int64_t>(2 * c.copied.size()));
  EXPECT_EQ(consumed, n);
  EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.copied.size())),
            c.copied);
  EXPECT_EQ(out[c.copied.size()], 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Rule, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A narrow copy that must cut never ends inside a character, and a pair in
// per-unit form is one character: the cut falls before its high half.
struct CutCase {
  const char *name;
  std::string bytes;
  int64_t bufferLength;  // terminator included
  std::string kept;
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

const CutCase kCuts[] = {
    {"fourBytesWhole", "a\xF0\x9F\x98\x80", 6, "a\xF0\x9F\x98\x80"},
    {"fourBytesCutInside", "a\xF0\x9F\x98\x80", 5, "a"},
    {"pairWhole", "a\xED\xA0\xBD\xED\xB8\x80", 8, "a\xED\xA0\xBD\xED\xB8\x80"},
    {"pairCutInLowHalf", "a\xED\xA0\xBD\xED\xB8\x80", 7, "a"},
    {"pairCutBetweenHalves", "a\xED\xA0\xBD\xED\xB8\x80", 5, "a"},
    {"pairCutInHighHalf", "a\xED\xA0\xBD\xED\xB8\x80", 3, "a"},
    {"pairThenTextCutAfterPair", "\xED\xA0\xBD\xED\xB8\x80xy", 8, "\xED\xA0\xBD\xED\xB8\x80x"},
    // A refused byte is one character of its own.
    {"loneHighCutInside", "a\xED\xA0\xBD", 3, "a\xED"},
};

class Utf8RuleCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8RuleCut, NarrowCopyKeepsWholeCharacters) {
  const CutCase &c = GetParam();
  std::vector<char> out(static_cast<size_t>(c.bufferLength) + 4, '~');
  int64_t octets = 0;
  int32_t slot = 0;
  const ConvTarget to{SQL_C_CHAR, out.data(), c.bufferLength, &octets, nullptr, &slot, 0, 0, 0};
  const auto n = static_cast<int64_t>(c.bytes.size());
  const SQLRETURN rc = OutCopyChar(c.bytes.data(), n, n, 0, true, true, to);
  EXPECT_EQ(rc, c.kept.size() == c.bytes.size() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(octets, n);
  EXPECT_EQ(std::string(out.data()), c.kept);
  // Nothing written past the buffer.
  for (size_t i = static_cast<size_t>(c.bufferLength); i < out.size(); i++) EXPECT_EQ(out[i], '~');
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8RuleCut, ::testing::ValuesIn(kCuts),
                         [](const auto &info) { return std::string(info.param.name); });

// Text handed to Java as bytes is read there as standard UTF-8: a pair in
// per-unit form becomes its 4-byte sequence, and nothing else changes (a
// lone half, a NUL and bytes the rule refuses stay as they are).
struct JoinCase {
  const char *name;
  std::string bytes;
  std::string joined;
};
void PrintTo(const JoinCase &c, std::ostream *os) { *os << c.name; }

const JoinCase kJoins[] = {
    {"ascii", "plain", "plain"},
    {"empty", "", ""},
    {"pairAlone", "\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},
    {"pairInText", "x\xED\xA0\xBD\xED\xB8\x80y", "x\xF0\x9F\x98\x80y"},
    {"twoPairs", "\xED\xA0\xBD\xED\xB8\x80\xED\xAF\xBF\xED\xBF\xBF",
     "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
    {"fourBytesKept", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
    {"hangulKept", "\xED\x95\x9C", "\xED\x95\x9C"},
    {"nulKept", std::string("a\0\xED\xA0\xBD\xED\xB8\x80", 8), std::string("a\0\xF0\x9F\x98\x80", 6)},
    {"loneHighKept", "a\xED\xA0\xBDz", "a\xED\xA0\xBDz"},
    {"lowBeforeHighKept", "\xED\xB8\x80\xED\xA0\xBD", "\xED\xB8\x80\xED\xA0\xBD"},
    {"pairCutShortKept", "\xED\xA0\xBD\xED\xB8", "\xED\xA0\xBD\xED\xB8"},
};

class Utf8JoinPairs : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Utf8JoinPairs, OnlyPairsInPerUnitFormChange) {
  const JoinCase &c = GetParam();
  std::vector<char> out(c.bytes.size() + 4, '~');
  const size_t n = utf8_JoinPairs(c.bytes.data(), c.bytes.size(), out.data());
  EXPECT_EQ(std::string(out.data(), n), c.joined);
  for (size_t i = c.bytes.size(); i < out.size(); i++) EXPECT_EQ(out[i], '~') << "written past the text at " << i;
  // In place, as the text's own buffer.
  std::string text = c.bytes;
  text.resize(utf8_JoinPairs(text.data(), text.size(), text.data()));
  EXPECT_EQ(text, c.joined);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8JoinPairs, ::testing::ValuesIn(kJoins),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
