// The output-copy routines and the C-type tables: lengths, cuts at whole
// UTF-8 and UTF-16 characters, the shared error slot, the defaults and sizes
// of the C types.
#include "odbc/conv/conv_ctype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "util/errtable.h"
#include "tests/unit/conv_testing.h"

namespace {

using convtest::Guarded;
using convtest::RenderNarrow;
using convtest::RenderWide;

// Lets one table and one boundary test drive four routines. The two names with To change the
// character width, the other two keep it.
enum Routine { kChar, kWCharToChar, kCharToWChar, kWChar };

// Supplies the test names of the boundary suite as well as its failure text, so the results must
// stay distinct and valid as identifiers. The default branch covers kWChar and gives every path a
// return value.
const char *RoutineName(Routine r) {
  switch (r) {
    case kChar:
      return "OutCopyChar";
    case kWCharToChar:
      return "OutCopyWCharToChar";
    case kCharToWChar:
      return "OutCopyCharToWChar";
    default:
      return "OutCopyWChar";
  }
}

// Tells whether consumed counts two bytes per UTF-16 unit or plain UTF-8 bytes.
bool WideSource(Routine r) { return r == kWCharToChar || r == kWChar; }
// Decides how the target is rendered and in which width room and octet length are worked out.
bool WideTarget(Routine r) { return r == kCharToWChar || r == kWChar; }

struct CopyResult {
  SQLRETURN rc;
  int32_t slot;
  // Length of the complete value in target bytes, without the NUL.
  int64_t octetLength;
  std::string target;  // rendered
  // In source bytes for all four routines, even for OutCopyWCharToChar, whose input lengths are
  // UTF-16 units: four units copied give 8.
  int64_t consumed;
  bool guardsIntact;
};

// Runs one routine on a narrow or wide source; lengths are passed in the
// routine's source unit and available is the length, as every caller does.
CopyResult RunCopy(Routine routine, const char *narrow, const std::vector<SQLWCHAR> &wide,
                   int64_t total, int64_t bufferLength, bool terminate, bool allowTruncation,
                   int32_t slotBefore) {
  // Exactly bufferLength bytes, so the first byte written beyond the allowed size damages a guard.
  Guarded out(static_cast<size_t>(bufferLength));
  CopyResult r{};
  r.slot = slotBefore;
  // Neither a length nor SQL_NO_TOTAL, so an output that a routine forgets to set shows up in the
  // comparison.
  r.octetLength = -999;
  r.consumed = -999;
  switch (routine) {
    case kChar: {
      const int64_t n = static_cast<int64_t>(strlen(narrow));
      // The same n serves as length and as available, so each call offers its full source. The C
      // type passed to To is 0, which names no type, so the expectations rest on the routine
      // chosen and not on a type code.
      r.rc = OutCopyChar(narrow, n, n, total, terminate, allowTruncation,
                         convtest::To(0, out.data(), bufferLength, &r.octetLength, &r.slot),
                         &r.consumed);
      break;
    }
    case kCharToWChar: {
      const int64_t n = static_cast<int64_t>(strlen(narrow));
      r.rc = OutCopyCharToWChar(narrow, n, n, total, terminate, allowTruncation,
                         convtest::To(0, out.data(), bufferLength, &r.octetLength, &r.slot),
                         &r.consumed);
      break;
    }
    case kWCharToChar: {
      // Counted in UTF-16 units here: the text "é€日本" is passed as 4.
      const int64_t n = static_cast<int64_t>(wide.size());
      r.rc = OutCopyWCharToChar(wide.data(), n, n, total, terminate, allowTruncation,
                         convtest::To(0, out.data(), bufferLength, &r.octetLength, &r.slot),
                         &r.consumed);
      break;
    }
    case kWChar: {
      // Counted in bytes here, unlike the case above: "abcde" is passed as 10. Mixing up the two
      // units would halve or double the text that is read.
      const int64_t n = 2 * static_cast<int64_t>(wide.size());
      r.rc = OutCopyWChar(wide.data(), n, n, total, terminate, allowTruncation,
                         convtest::To(0, out.data(), bufferLength, &r.octetLength, &r.slot),
                         &r.consumed);
      break;
    }
  }
  // Both renderers give UTF-8 text, so wide and narrow targets can be compared with the same kind
  // of literal.
  r.target = WideTarget(routine) ? RenderWide(out) : RenderNarrow(out);
  r.guardsIntact = out.GuardsIntact();
  return r;
}

// ---------------------------------------------------------------------------
// One table over routine x text x bufferLength x terminate x allowTruncation x
// total. Sources are narrow UTF-8 or wide UTF-16 by the routine; total is in
// the routine's source unit (UTF-16 units for OutCopyWCharToChar, else bytes).
struct CopyCase {
  const char *name;
  Routine routine;
  // Null in rows with a wide source. That is fine because RunCopy takes its length in the two
  // narrow cases alone.
  const char *narrow;
  const char16_t *wide;
  // 0 makes the source the complete value. A number above the source length marks a piece of
  // something longer, and SQL_NO_TOTAL a piece whose full length is unknown.
  int64_t total;
  int64_t bufferLength;
  // When false, no NUL is written and narrow text may be cut inside a character, as for binary
  // data: "é€" cut to 3 bytes keeps the first byte of the euro sign.
  bool terminate;
  // When false, a target that is too small gets ERR and not even a NUL, though the length is still
  // reported. A buffer of 0 is the exception in the narrow copy and answers INFO as usual.
  bool allowTruncation;
  // A slot that already holds ERR_TRUNCATED makes a fitting copy answer INFO, while
  // ERR_FRACTION_TRUNCATED leaves the answer OK.
  int32_t slotBefore;
  SQLRETURN rc;
  int32_t slot;
  // A piece of a longer value reports SQL_NO_TOTAL when the routine changes the width, since the
  // target size of the remaining text cannot be known from its source length. Copies of equal
  // width report the total itself.
  int64_t octetLength;
  const char *target;  // '~' = byte (or unit) not written, "\0" = NUL
  int64_t consumed;    // source bytes
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN ERR = SQL_ERROR;
constexpr bool T = true;
constexpr bool F = false;

// The cut falls before a character that does not fit whole. "a€b" takes 1 + 3 + 1 bytes: a buffer
// of 4 leaves 3 beside the NUL, which is one short of "a€", so just "a" is kept; a buffer of 5
// keeps "a€". Broken input is judged by what it is: a stray continuation byte counts as a
// character of its own, an incomplete tail that fits is copied as it stands, and conversions
// between widths put U+FFFD in its place. Two surrogates encoded as three bytes each join into one
// pair of 4 target bytes.
const CopyCase kCopyCases[] = {
    // Narrow to narrow.
    {"charCutLeavesRoomForNul", kChar, "abcdefgh", nullptr, 0, 8, T, T, 0, INFO, ERR_TRUNCATED, 8, "abcdefg\\0", 7},
    {"charOneMoreByteFits", kChar, "abcdefgh", nullptr, 0, 9, T, T, 0, OK, 0, 8, "abcdefgh\\0", 8},
    {"charNoTruncationWritesNothing", kChar, "abcdefgh", nullptr, 0, 8, T, F, 0, ERR, ERR_OUT_OF_RANGE, 8, "~~~~~~~~", 0},
    {"charBufferZeroEvenWithoutTruncation", kChar, "abc", nullptr, 0, 0, T, F, 0, INFO, ERR_TRUNCATED, 3, "", 0},
    {"charPieceOfLongerValue", kChar, "abcd", nullptr, 10, 8, T, T, 0, INFO, ERR_TRUNCATED, 10, "abcd\\0~~~", 4},
    {"charPieceWithoutTotal", kChar, "abcd", nullptr, SQL_NO_TOTAL, 8, T, T, 0, OK, 0, SQL_NO_TOTAL, "abcd\\0~~~", 4},
    {"charCutFallsBeforeSplitCharacter", kChar, "a€b", nullptr, 0, 4, T, T, 0, INFO, ERR_TRUNCATED, 5, "a\\0~~", 1},
    {"charCutKeepsWholeCharacter", kChar, "a€b", nullptr, 0, 5, T, T, 0, INFO, ERR_TRUNCATED, 5, "a€\\0", 4},
    {"charStrayContinuationCountsAsCharacter", kChar, "\x82\x82\x82\x82", nullptr, 0, 3, T, T, 0, INFO, ERR_TRUNCATED, 4, "\x82\x82\\0", 2},
    {"charIncompleteTailThatFitsIsCopied", kChar, "a\xE2\x82", nullptr, 0, 4, T, T, 0, OK, 0, 3, "a\xE2\x82\\0", 3},
    {"binaryCutsInsideCharacter", kChar, "é€", nullptr, 0, 3, F, T, 0, INFO, ERR_TRUNCATED, 5, "é\xE2", 3},
    {"binaryExactFit", kChar, "abc", nullptr, 0, 3, F, F, 0, OK, 0, 3, "abc", 3},
    {"binaryTooSmallWithoutTruncation", kChar, "abcd", nullptr, 0, 2, F, F, 0, ERR, ERR_OUT_OF_RANGE, 4, "~~", 0},
    {"slotHolding01004KeepsAnsweringInfo", kChar, "ab", nullptr, 0, 4, T, T, ERR_TRUNCATED, INFO, ERR_TRUNCATED, 2, "ab\\0~", 2},
    {"slotHolding01S07IsLeftAlone", kChar, "ab", nullptr, 0, 4, T, T, ERR_FRACTION_TRUNCATED, OK, ERR_FRACTION_TRUNCATED, 2, "ab\\0~", 2},
    {"truncationReplaces01S07", kChar, "abc", nullptr, 0, 2, T, T, ERR_FRACTION_TRUNCATED, INFO, ERR_TRUNCATED, 3, "a\\0", 1},
    // Narrow to wide.
    {"wideAllThreeFit", kCharToWChar, "abc", nullptr, 0, 8, T, T, 0, OK, 0, 6, "abc\\0", 3},
    {"wideCutToTwoCharacters", kCharToWChar, "abc", nullptr, 0, 6, T, T, 0, INFO, ERR_TRUNCATED, 6, "ab\\0", 2},
    {"wideOddBufferLeavesLastByte", kCharToWChar, "abc", nullptr, 0, 7, T, T, 0, INFO, ERR_TRUNCATED, 6, "ab\\0~", 2},
    {"wideTargetShorterThanOneCharacter", kCharToWChar, "abc", nullptr, 0, 1, T, T, 0, INFO, ERR_TRUNCATED, 6, "~", 0},
    {"wideShortTargetWithoutTruncation", kCharToWChar, "abc", nullptr, 0, 1, T, F, 0, ERR, ERR_OUT_OF_RANGE, 6, "~", 0},
    {"wideUnterminatedOneByte", kCharToWChar, "abc", nullptr, 0, 1, F, T, 0, INFO, ERR_TRUNCATED, 6, "~", 0},
    {"wideUnterminatedCut", kCharToWChar, "abc", nullptr, 0, 5, F, T, 0, INFO, ERR_TRUNCATED, 6, "ab~", 2},
    {"widePieceReportsNoTotal", kCharToWChar, "ab", nullptr, 10, 8, T, T, 0, INFO, ERR_TRUNCATED, SQL_NO_TOTAL, "ab\\0~", 2},
    {"wideWithoutTotal", kCharToWChar, "ab", nullptr, SQL_NO_TOTAL, 8, T, T, 0, OK, 0, SQL_NO_TOTAL, "ab\\0~", 2},
    {"wideInvalidByteBecomesReplacement", kCharToWChar, "a\xFF" "b", nullptr, 0, 10, T, T, 0, OK, 0, 6, "a\uFFFDb\\0~", 3},
    {"wideEncodedSurrogatesMakeOnePair", kCharToWChar, "\xED\xA0\xBD\xED\xB8\x80", nullptr, 0, 10, T, T, 0, OK, 0, 4, "😀\\0~~", 6},
    {"wideCutNeverSplitsPair", kCharToWChar, "a😀", nullptr, 0, 6, T, T, 0, INFO, ERR_TRUNCATED, 6, "a\\0~", 1},
    {"wideFourByteSequenceBecomesPair", kCharToWChar, "a😀", nullptr, 0, 8, T, T, 0, OK, 0, 6, "a😀\\0", 5},
    // Wide to narrow.
    {"narrowFromWideFits", kWCharToChar, nullptr, u"é€日本", 0, 12, T, T, 0, OK, 0, 11, "é€日本\\0", 8},
    {"narrowFromWideCutAtCharacter", kWCharToChar, nullptr, u"é€日本", 0, 11, T, T, 0, INFO, ERR_TRUNCATED, 11, "é€日\\0~~", 6},
    {"narrowFromWidePairIsFourBytes", kWCharToChar, nullptr, u"😀", 0, 5, T, T, 0, OK, 0, 4, "😀\\0", 4},
    {"narrowFromWidePairNeverSplit", kWCharToChar, nullptr, u"😀", 0, 4, T, T, 0, INFO, ERR_TRUNCATED, 4, "\\0~~~", 0},
    {"narrowFromLoneSurrogate", kWCharToChar, nullptr, u"a\xD83D" u"b", 0, 8, T, T, 0, OK, 0, 5, "a\uFFFDb\\0~~", 6},
    {"narrowFromWidePieceReportsNoTotal", kWCharToChar, nullptr, u"ab", 5, 8, T, T, 0, INFO, ERR_TRUNCATED, SQL_NO_TOTAL, "ab\\0~~~~~", 4},
    {"narrowFromWideWithoutTotal", kWCharToChar, nullptr, u"ab", SQL_NO_TOTAL, 4, T, T, 0, OK, 0, SQL_NO_TOTAL, "ab\\0~", 4},
    {"narrowFromWideWithoutTruncation", kWCharToChar, nullptr, u"abc", 0, 3, T, F, 0, ERR, ERR_OUT_OF_RANGE, 3, "~~~", 0},
    {"narrowFromWideBufferZero", kWCharToChar, nullptr, u"abc", 0, 0, T, T, 0, INFO, ERR_TRUNCATED, 3, "", 0},
    // Wide to wide.
    {"wideCopyCutToEvenBytes", kWChar, nullptr, u"abcde", 0, 9, T, T, 0, INFO, ERR_TRUNCATED, 10, "abc\\0~", 6},
    {"wideCopyFits", kWChar, nullptr, u"ab", 0, 6, T, T, 0, OK, 0, 4, "ab\\0", 4},
    {"wideCopyNeverSplitsPair", kWChar, nullptr, u"a😀", 0, 6, T, T, 0, INFO, ERR_TRUNCATED, 6, "a\\0~", 2},
    {"wideCopyShorterThanOneCharacter", kWChar, nullptr, u"ab", 0, 1, T, T, 0, INFO, ERR_TRUNCATED, 4, "~", 0},
    {"wideCopyPieceOfLongerValue", kWChar, nullptr, u"ab", 10, 8, T, T, 0, INFO, ERR_TRUNCATED, 10, "ab\\0~", 4},
    {"wideCopyWithoutTruncation", kWChar, nullptr, u"abcd", 0, 8, T, F, 0, ERR, ERR_OUT_OF_RANGE, 8, "~~~~", 0},
};

class OutCopyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(OutCopyTest, CopiesByTheLengthRules) {
  const CopyCase &c = GetParam();
  // Narrow rows have no wide text and pass an empty vector, which RunCopy does not look at for
  // their routines.
  const std::vector<SQLWCHAR> wide = c.wide != nullptr ? convtest::Wide(c.wide) : std::vector<SQLWCHAR>{};
  const CopyResult r = RunCopy(c.routine, c.narrow, wide, c.total, c.bufferLength, c.terminate,
                               c.allowTruncation, c.slotBefore);
  EXPECT_EQ(r.rc, c.rc);
  EXPECT_EQ(r.slot, c.slot);
  EXPECT_EQ(r.octetLength, c.octetLength);
  EXPECT_EQ(r.target, c.target);
  EXPECT_EQ(r.consumed, c.consumed);
  EXPECT_TRUE(r.guardsIntact);
}

// The name column turns into the test name, so a new row needs a name not yet used in the table.
INSTANTIATE_TEST_SUITE_P(Table, OutCopyTest, ::testing::ValuesIn(kCopyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Every buffer size around every character boundary of a mixed text: the
// target holds the longest run of whole characters that fits with the NUL.
struct Character {
  // The same character in both encodings, so that one walk over the list can count UTF-8 bytes and
  // UTF-16 units together.
  const char *narrow;
  const char16_t *wide;
};
// Covers UTF-8 lengths of 1 to 4 bytes and one surrogate pair, with a shorter character after the
// pair. The sum is 16 bytes or 7 units.
const Character kMixed[] = {{"a", u"a"}, {"é", u"é"}, {"€", u"€"}, {"日", u"日"}, {"😀", u"😀"}, {"本", u"本"}};

class CharacterBoundaryTest : public ::testing::TestWithParam<Routine> {};

TEST_P(CharacterBoundaryTest, NeverCutsInsideCharacter) {
  const Routine routine = GetParam();
  std::string narrow;
  std::vector<SQLWCHAR> wide;
  for (const Character &ch : kMixed) {
    narrow += ch.narrow;
    for (SQLWCHAR u : convtest::Wide(ch.wide)) wide.push_back(u);
  }
  const int64_t totalNarrow = static_cast<int64_t>(narrow.size());
  const int64_t totalUnits = static_cast<int64_t>(wide.size());
  // Runs from 0 to 19. Narrow targets hold everything from 17 bytes on and wide ones from 16, so
  // both sides of the complete fit are met, and odd sizes as well as even ones.
  for (int64_t bufferLength = 0; bufferLength <= totalNarrow + 3; bufferLength++) {
    SCOPED_TRACE(RoutineName(routine) + std::string(" bufferLength ") + std::to_string(bufferLength));
    // The oracle: whole characters while they fit the room left by the NUL.
    std::string expected;
    // Both counts are kept because room is measured in the width of the target while consumed is
    // measured in that of the source.
    int64_t keptNarrow = 0;
    int64_t keptUnits = 0;
    bool all = true;
    if (WideTarget(routine)) {
      // Below 2 bytes not even the NUL fits, which -1 expresses. The condition is needed because
      // integer division rounds toward zero: (1 - 2) / 2 would be 0 and claim room for a NUL in
      // one byte.
      const int64_t roomUnits = bufferLength >= 2 ? (bufferLength - 2) / 2 : -1;
      for (const Character &ch : kMixed) {
        const int64_t units = static_cast<int64_t>(std::char_traits<char16_t>::length(ch.wide));
        // Stops at the first character that does not fit, even if a later, shorter one would. With
        // 12 bytes there is room for 5 units; four are used, the pair would need six, and the
        // one-unit character behind it must not be taken instead.
        if (keptUnits + units > roomUnits) {
          all = false;
          break;
        }
        keptUnits += units;
        keptNarrow += static_cast<int64_t>(strlen(ch.narrow));
        expected += ch.narrow;
      }
      if (roomUnits >= 0) {
        expected += "\\0";
        // Units left over after the text and the NUL: for 12 bytes, 6 - 4 - 1 = 1.
        expected += std::string(static_cast<size_t>(bufferLength / 2 - keptUnits - 1), '~');
      }
      // The odd last byte can never be part of a unit, so it has to stay untouched and shows as
      // one more '~'.
      if (bufferLength % 2 != 0) expected += '~';
    } else {
      // Becomes -1 for an empty buffer, so that no character fits and all turns false.
      const int64_t room = bufferLength - 1;
      for (const Character &ch : kMixed) {
        const int64_t bytes = static_cast<int64_t>(strlen(ch.narrow));
        if (keptNarrow + bytes > room) {
          all = false;
          break;
        }
        keptNarrow += bytes;
        keptUnits += static_cast<int64_t>(std::char_traits<char16_t>::length(ch.wide));
        expected += ch.narrow;
      }
      if (bufferLength > 0) {
        expected += "\\0";
        // With 12 bytes the room is 11; nine are used, the four-byte character would make 13, and
        // 12 - 9 - 1 = 2 bytes remain untouched.
        expected += std::string(static_cast<size_t>(bufferLength - keptNarrow - 1), '~');
      }
    }
    const CopyResult r = RunCopy(routine, narrow.c_str(), wide, 0, bufferLength, true, true, 0);
    EXPECT_EQ(r.target, expected);
    EXPECT_EQ(r.rc, all && bufferLength > 0 ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
    // The full length is expected at every buffer size, cut or not: 14 bytes for wide targets and
    // 16 for narrow ones.
    EXPECT_EQ(r.octetLength, WideTarget(routine) ? 2 * totalUnits : totalNarrow);
    // Counts the source of the kept characters alone, without the NUL, so that a caller can
    // continue at exactly this point.
    EXPECT_EQ(r.consumed, WideSource(routine) ? 2 * keptUnits : keptNarrow);
    EXPECT_TRUE(r.guardsIntact);
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, CharacterBoundaryTest,
                         ::testing::Values(kChar, kWCharToChar, kCharToWChar, kWChar),
                         [](const auto &info) { return std::string(RoutineName(info.param)); });

// Continuing after a cut by the consumed count gives the whole value back in
// pieces that each end at a character boundary.
TEST(OutCopyContinuation, PiecesConcatenateToValue) {
  // 16 bytes in characters of mixed length. A buffer of 6 leaves 5 for text, so the pieces are
  // "é€", "日", "本" and "😀x", with 5, 3, 3 and 5 bytes.
  const std::string value = "é€日本😀x";
  std::string joined;
  int64_t offset = 0;
  int32_t slot = 0;
  // Four rounds are enough; the limit of 10 ends the loop if the offset advances too slowly.
  for (int round = 0; round < 10 && offset < static_cast<int64_t>(value.size()); round++) {
    Guarded out(6);
    int64_t octet = 0;
    int64_t consumed = 0;
    const int64_t rest = static_cast<int64_t>(value.size()) - offset;
    // Cleared for each piece, because a truncation left from the round before would stay in the
    // slot and spoil the final check.
    slot = 0;
    (void)OutCopyChar(value.data() + offset, rest, rest, 0, true, true,
                      convtest::To(SQL_C_CHAR, out.data(), 6, &octet, &slot), &consumed);
    // Reports what is still to come, including this piece, and so shrinks from 16 to 11, 8 and 5.
    EXPECT_EQ(octet, rest);
    // Without progress the next round would repeat the same piece, so the test ends here at once.
    ASSERT_GT(consumed, 0);
    // Takes consumed bytes and thereby leaves out the NUL. Source and target bytes match one to
    // one in this routine.
    joined.append(reinterpret_cast<const char *>(out.bytes()), static_cast<size_t>(consumed));
    offset += consumed;
    EXPECT_TRUE(out.GuardsIntact());
  }
  EXPECT_EQ(joined, value);
  EXPECT_EQ(slot, 0);  // the last piece fitted
}

// ---------------------------------------------------------------------------
// The error slot rule.
struct WarningCase {
  const char *name;
  int32_t before;
  // The number that ConvSetWarning is asked to store.
  int32_t warning;
  int32_t after;
};
void PrintTo(const WarningCase &c, std::ostream *os) { *os << c.name; }

// Truncation, 19, wins over a lost fraction, 104, whichever comes first. The numbers are written
// out, so a change in their values would not pass unnoticed.
const WarningCase kWarningCases[] = {
    {"fractionIntoEmptySlot", 0, 104, 104},
    {"fractionKeepsTruncation", 19, 104, 19},
    {"truncationReplacesFraction", 104, 19, 19},
    {"truncationIntoEmptySlot", 0, 19, 19},
};

class WarningTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(WarningTest, TruncationIsNeverReplaced) {
  int32_t slot = GetParam().before;
  ConvSetWarning(&slot, GetParam().warning);
  EXPECT_EQ(slot, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Table, WarningTest, ::testing::ValuesIn(kWarningCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The slot carries a bare number, and the SQLSTATE is looked up in the row of that number.
// Renumbering the constants or the table on one side alone would report a wrong state.
TEST(ConvErrorNumbers, NameTheirErrorTableRows) {
  const struct {
    int32_t number;
    const char *state;
  } rows[] = {{ERR_TRUNCATED, "01004"},
              {ERR_OUT_OF_RANGE, "22003"},
              {ERR_RESTRICTED_TYPE, "07006"},
              {ERR_FRACTION_TRUNCATED, "01S07"}};
  for (const auto &row : rows) {
    const ErrorTableRow *r = ERR_Row(row.number);
    // Fatal, because the next line dereferences the row.
    ASSERT_NE(r, nullptr) << row.number;
    EXPECT_STREQ(r->sqlState, row.state) << row.number;
  }
}

// ---------------------------------------------------------------------------
// DefaultCType over every SQL type, under ODBC 2 and ODBC 3.
struct DefaultCase {
  const char *name;
  int32_t sqlType;
  // Expected when the application version passed to DefaultCType is 2; the next field is for
  // version 3.
  SQLSMALLINT odbc2;
  SQLSMALLINT odbc3;
};
void PrintTo(const DefaultCase &c, std::ostream *os) { *os << c.name; }

// The two versions differ in four rows. DATE, TIME and TIMESTAMP give the older C codes under ODBC
// 2 and the TYPE_ codes under ODBC 3, and BIGINT is text under 2 but SQL_C_SBIGINT under 3.
// NUMERIC, DECIMAL and GUID default to text in both. A code that is not known comes back
// unchanged, as 1234 does.
const DefaultCase kDefaultCases[] = {
    {"CHAR", SQL_CHAR, SQL_C_CHAR, SQL_C_CHAR},
    {"NUMERIC", SQL_NUMERIC, SQL_C_CHAR, SQL_C_CHAR},
    {"DECIMAL", SQL_DECIMAL, SQL_C_CHAR, SQL_C_CHAR},
    {"VARCHAR", SQL_VARCHAR, SQL_C_CHAR, SQL_C_CHAR},
    {"LONGVARCHAR", SQL_LONGVARCHAR, SQL_C_CHAR, SQL_C_CHAR},
    {"GUID", SQL_GUID, SQL_C_CHAR, SQL_C_CHAR},
    {"INTEGER", SQL_INTEGER, SQL_C_LONG, SQL_C_LONG},
    {"SMALLINT", SQL_SMALLINT, SQL_C_SHORT, SQL_C_SHORT},
    {"FLOAT", SQL_FLOAT, SQL_C_DOUBLE, SQL_C_DOUBLE},
    {"DOUBLE", SQL_DOUBLE, SQL_C_DOUBLE, SQL_C_DOUBLE},
    {"REAL", SQL_REAL, SQL_C_FLOAT, SQL_C_FLOAT},
    {"DATE", SQL_DATE, SQL_C_DATE, SQL_C_TYPE_DATE},
    {"TIME", SQL_TIME, SQL_C_TIME, SQL_C_TYPE_TIME},
    {"TIMESTAMP", SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
    {"TYPE_DATE", SQL_TYPE_DATE, SQL_C_TYPE_DATE, SQL_C_TYPE_DATE},
    {"TYPE_TIME", SQL_TYPE_TIME, SQL_C_TYPE_TIME, SQL_C_TYPE_TIME},
    {"TYPE_TIMESTAMP", SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
    {"WCHAR", SQL_WCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
    {"WVARCHAR", SQL_WVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
    {"WLONGVARCHAR", SQL_WLONGVARCHAR, SQL_C_WCHAR, SQL_C_WCHAR},
    {"BIT", SQL_BIT, SQL_C_BIT, SQL_C_BIT},
    {"TINYINT", SQL_TINYINT, SQL_C_TINYINT, SQL_C_TINYINT},
    {"BIGINT", SQL_BIGINT, SQL_C_CHAR, SQL_C_SBIGINT},
    {"BINARY", SQL_BINARY, SQL_C_BINARY, SQL_C_BINARY},
    {"VARBINARY", SQL_VARBINARY, SQL_C_BINARY, SQL_C_BINARY},
    {"LONGVARBINARY", SQL_LONGVARBINARY, SQL_C_BINARY, SQL_C_BINARY},
    {"intervalMapsToItself", SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, SQL_INTERVAL_DAY},
    {"unknownMapsToItself", 1234, 1234, 1234},
};

class DefaultCTypeTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultCTypeTest, ByOdbcVersion) {
  const DefaultCase &c = GetParam();
  EXPECT_EQ(DefaultCType(c.sqlType, 2), c.odbc2);
  EXPECT_EQ(DefaultCType(c.sqlType, 3), c.odbc3);
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultCTypeTest, ::testing::ValuesIn(kDefaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// CTypeName, CTypeOctetSize and ZeroFillTarget per C type. zeroed is what
// ZeroFillTarget clears in a 24-byte buffer given bufferLength 24.
struct CTypeCase {
  // Serves both as the test name and as the text expected from CTypeName, so it must match the C
  // type's spelling exactly.
  const char *name;
  int32_t cType;
  // 0 marks the types whose size depends on the buffer, that is character and binary data.
  SQLSMALLINT octetSize;
  int64_t zeroed;
};
void PrintTo(const CTypeCase &c, std::ostream *os) { *os << c.name; }

// Types of size 0 are cleared over the entire buffer length, the others over their own size:
// SQL_C_LONG clears 4 of the 24 bytes and leaves 20 alone.
const CTypeCase kCTypeCases[] = {
    {"SQL_C_CHAR", SQL_C_CHAR, 0, 24},
    {"SQL_C_WCHAR", SQL_C_WCHAR, 0, 24},
    {"SQL_C_BINARY", SQL_C_BINARY, 0, 24},
    {"SQL_C_BIT", SQL_C_BIT, 1, 1},
    {"SQL_C_TINYINT", SQL_C_TINYINT, 1, 1},
    {"SQL_C_STINYINT", SQL_C_STINYINT, 1, 1},
    {"SQL_C_UTINYINT", SQL_C_UTINYINT, 1, 1},
    {"SQL_C_SHORT", SQL_C_SHORT, 2, 2},
    {"SQL_C_SSHORT", SQL_C_SSHORT, 2, 2},
    {"SQL_C_USHORT", SQL_C_USHORT, 2, 2},
    {"SQL_C_LONG", SQL_C_LONG, 4, 4},
    {"SQL_C_SLONG", SQL_C_SLONG, 4, 4},
    {"SQL_C_ULONG", SQL_C_ULONG, 4, 4},
    {"SQL_C_SBIGINT", SQL_C_SBIGINT, 8, 8},
    {"SQL_C_UBIGINT", SQL_C_UBIGINT, 8, 8},
    {"SQL_C_FLOAT", SQL_C_FLOAT, 4, 4},
    {"SQL_C_DOUBLE", SQL_C_DOUBLE, 8, 8},
    {"SQL_C_NUMERIC", SQL_C_NUMERIC, 19, 19},
    {"SQL_C_DATE", SQL_C_DATE, 6, 6},
    {"SQL_C_TIME", SQL_C_TIME, 6, 6},
    {"SQL_C_TIMESTAMP", SQL_C_TIMESTAMP, 16, 16},
    {"SQL_C_TYPE_DATE", SQL_C_TYPE_DATE, 6, 6},
    {"SQL_C_TYPE_TIME", SQL_C_TYPE_TIME, 6, 6},
    {"SQL_C_TYPE_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, 16, 16},
    {"SQL_C_GUID", SQL_C_GUID, 16, 16},  // fixed: the buffer length is not its size
};

class CTypeTableTest : public ::testing::TestWithParam<CTypeCase> {};

TEST_P(CTypeTableTest, NameSizeAndZeroFill) {
  const CTypeCase &c = GetParam();
  EXPECT_STREQ(CTypeName(c.cType), c.name);
  EXPECT_EQ(CTypeOctetSize(c.cType), c.octetSize);
  Guarded out(24);
  ZeroFillTarget(out.data(), 24, c.cType);
  std::string expected(static_cast<size_t>(c.zeroed), 'z');
  expected += std::string(static_cast<size_t>(24 - c.zeroed), '~');
  std::string got;
  // One letter per byte: z for cleared, '~' for the 0xFF that Guarded starts with here, and '?'
  // for anything else, so a failure shows where the clearing stopped.
  for (size_t i = 0; i < 24; i++) got += out.bytes()[i] == 0 ? 'z' : out.bytes()[i] == 0xFF ? '~' : '?';
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(out.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Table, CTypeTableTest, ::testing::ValuesIn(kCTypeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Interval types and SQL_C_DEFAULT have no name of their own in the table. The size 0 for
// SQL_C_DEFAULT is the same answer that variable-length types give.
TEST(CTypeName, UnknownCodesShareOneText) {
  EXPECT_STREQ(CTypeName(SQL_C_DEFAULT), "(unknown type)");
  EXPECT_STREQ(CTypeName(SQL_C_INTERVAL_DAY), "(unknown type)");
  EXPECT_STREQ(CTypeName(0), "(unknown type)");
  EXPECT_EQ(CTypeOctetSize(SQL_C_DEFAULT), 0);
}

// Zero and negative lengths must leave a variable-length target alone. The null pointer is tried
// with a fixed and a variable type, since each finds its size in another way; there the proof is
// that the calls return.
TEST(ZeroFillTarget, WritesNothingWithoutBufferOrPointer) {
  Guarded out(8);
  ZeroFillTarget(out.data(), 0, SQL_C_CHAR);
  ZeroFillTarget(out.data(), -5, SQL_C_BINARY);
  EXPECT_TRUE(out.Untouched());
  ZeroFillTarget(nullptr, 8, SQL_C_LONG);
  ZeroFillTarget(nullptr, 8, SQL_C_CHAR);
  EXPECT_TRUE(out.GuardsIntact());
}

// ---------------------------------------------------------------------------
struct HexCase {
  const char *name;
  // Wide enough for a whole UTF-16 unit, so a value above 0xFF arrives at HexDigitValue without
  // being cut to its low byte.
  int32_t character;
  // The digit's value from 0 to 15, or -1 for a character that is no hex digit.
  int32_t value;
};
void PrintTo(const HexCase &c, std::ostream *os) { *os << c.name; }

// Tests both ends of the three digit ranges and the characters right next to them, where a
// comparison that is off by one would show. 0x0130 has the low byte 0x30, the code of '0', so
// reading just that byte would wrongly give 0.
const HexCase kHexCases[] = {
    {"zero", '0', 0},        {"nine", '9', 9},         {"lowerA", 'a', 10},
    {"lowerF", 'f', 15},     {"upperA", 'A', 10},      {"upperF", 'F', 15},
    {"lowerG", 'g', -1},     {"upperG", 'G', -1},      {"slashBeforeZero", '/', -1},
    {"colonAfterNine", ':', -1}, {"atBeforeA", '@', -1}, {"backquoteBeforeLowerA", '`', -1},
    {"nul", 0, -1},          {"highByte", 0xE9, -1},
    // A UTF-16 unit whose low byte spells a digit is no digit.
    {"wideUnitOverDigit", 0x0130, -1}, {"fullwidthDigitOne", 0xFF11, -1},
};

class HexDigitTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDigitTest, Value) { EXPECT_EQ(HexDigitValue(GetParam().character), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Table, HexDigitTest, ::testing::ValuesIn(kHexCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
