// String utilities: copies with an ODBC length, quoting, keywords, trimming,
// case-insensitive search, the file-extension rule and the program name.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/support/capture.h"
#include "util/str.h"

namespace {

// GoogleTest appends this suffix to the instance name, so each case runs as something like
// Cases/DupLen.Nts/Prefix. Names must be unique within a table and hold letters, digits and
// underscores, or registration fails.
template <typename T>
std::string CaseName(const ::testing::TestParamInfo<T> &info) {
  return info.param.name;
}

// ---------------------------------------------------------------------------
// Copies with an ODBC length.

struct DupCase {
  const char *name;
  bool unquoted;       // str_DupLenUnquoted instead of str_DupLen
  const char *source;  // may be null
  int64_t length;
  std::string expect;  // may hold NULs
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// listings and failures. It has to stay in the namespace of the case type, or the default printer
// takes over.
void PrintTo(const DupCase &c, std::ostream *os) { *os << c.name; }

class DupLen : public ::testing::TestWithParam<DupCase> {};

TEST_P(DupLen, CopiesTheGivenBytes) {
  const DupCase &c = GetParam();
  char *out = nullptr;
  int32_t ret = c.unquoted ? str_DupLenUnquoted(&out, c.source, c.length)
                           : str_DupLen(&out, c.source, c.length);
  // Both checks are fatal because the lines after them read through out.
  ASSERT_EQ(ret, STR_OK);
  ASSERT_NE(out, nullptr);
  // The string is built with the expected size rather than up to the first NUL, so the case with a
  // NUL inside compares all of "a\0b". The byte after it must be the terminator: for that case,
  // out[3].
  EXPECT_EQ(std::string(out, c.expect.size()), c.expect);
  EXPECT_EQ(out[c.expect.size()], '\0');
  // The copy belongs to the caller and comes from the malloc family, so it goes back with free,
  // not delete.
  free(out);
}

// Quotes come off after the length is applied: "'T'xyz" with length 3 is cut to "'T'" and then
// gives "T". A lone quote stays, since one character cannot both open and close, while two quotes
// give an empty string. Mismatched ends are left as they are. The explicit std::string for the NUL
// case is needed because a plain literal would convert only up to its first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, DupLen,
    ::testing::Values(DupCase{"Nts", false, "abc", SQL_NTS, "abc"},
                      DupCase{"Prefix", false, "abcdef", 2, "ab"},
                      DupCase{"NulInside", false, "a\0b", 3, std::string("a\0b", 3)},
                      DupCase{"AbsentIsEmpty", false, nullptr, SQL_NTS, ""},
                      DupCase{"ZeroLength", false, "abc", 0, ""},
                      DupCase{"Unq_LoneDoubleQuote", true, "\"", SQL_NTS, "\""},
                      DupCase{"Unq_TwoSingleQuotes", true, "''", SQL_NTS, ""},
                      DupCase{"Unq_Double", true, "\"Tab\"", SQL_NTS, "Tab"},
                      DupCase{"Unq_Single_Length", true, "'T'xyz", 3, "T"},
                      DupCase{"Unq_Mixed_Kept", true, "'Tab\"", SQL_NTS, "'Tab\""},
                      DupCase{"Unq_Plain", true, "Tab", SQL_NTS, "Tab"}),
    CaseName<DupCase>);

// No memory is reported, not taken for an absent argument.
TEST(DupLenNoMemory, ReturnsNoMemoryWithEmptyOut) {
  // The pointer starts at a non-null junk value, so the null check below proves that the failing
  // call wrote to it. It is never dereferenced or freed.
  char *out = reinterpret_cast<char *>(1);
  {
    // The inner block ends the guard's life straight after the call, so the check that follows
    // runs without it.
    HeapFailAt fail(1);
    EXPECT_EQ(str_DupLen(&out, "abc", SQL_NTS), STR_NO_MEMORY);
  }
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<char *>(1);
  {
    HeapFailAt fail(1);
    EXPECT_EQ(str_DupLenUnquoted(&out, "'abc'", SQL_NTS), STR_NO_MEMORY);
  }
  EXPECT_EQ(out, nullptr);
}

struct QuoteCase {
  const char *name;
  bool unquote;  // str_Unquote instead of str_Quote
  const char *text;
  int64_t length;
  // A blank stands for "no quoting": the cases with ' ' expect the whole text back unchanged, in
  // both directions.
  int32_t quote;
  const char *expect;
};
void PrintTo(const QuoteCase &c, std::ostream *os) { *os << c.name; }

class Quote : public ::testing::TestWithParam<QuoteCase> {};

// Both functions return a new string that the caller frees. An absent text still gives a string
// and not null: two quote characters from str_Quote, an empty string from str_Unquote.
TEST_P(Quote, Result) {
  const QuoteCase &c = GetParam();
  char *out =
      c.unquote ? str_Unquote(c.text, c.length, c.quote) : str_Quote(c.text, c.length, c.quote);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, c.expect);
  free(out);
}

// With a real quote character the length bounds the input: 3 of "EMPLOYEE" gives `EMP`, and 5 of
// "\"EMP\"xyz" covers just the quoted part. With a blank the same length of 3 is ignored and
// "EMPLOYEE" comes back whole. A quote that differs from the one in the text removes nothing, and
// neither does a text of a single quote character.
INSTANTIATE_TEST_SUITE_P(
    Cases, Quote,
    ::testing::Values(QuoteCase{"Q_Nts", false, "EMP", SQL_NTS, '"', "\"EMP\""},
                      QuoteCase{"Q_Length", false, "EMPLOYEE", 3, '`', "`EMP`"},
                      QuoteCase{"Q_BlankIgnoresLength", false, "EMPLOYEE", 3, ' ', "EMPLOYEE"},
                      QuoteCase{"Q_Absent", false, nullptr, SQL_NTS, '"', "\"\""},
                      QuoteCase{"U_Nts", true, "\"EMP\"", SQL_NTS, '"', "EMP"},
                      QuoteCase{"U_Length", true, "\"EMP\"xyz", 5, '"', "EMP"},
                      QuoteCase{"U_OtherQuote_WholeText", true, "\"EMP\"", SQL_NTS, '`', "\"EMP\""},
                      QuoteCase{"U_Blank_WholeText", true, "\"EMP\"", SQL_NTS, ' ', "\"EMP\""},
                      QuoteCase{"U_OneChar", true, "\"", SQL_NTS, '"', "\""},
                      QuoteCase{"U_Absent", true, nullptr, SQL_NTS, '"', ""}),
    CaseName<QuoteCase>);

// ---------------------------------------------------------------------------
// Keywords, trimming, search.

struct KeywordCase {
  const char *name;
  const char *keyword;
  const char *text;
  // Nonzero compares case as well; 0 lets "select" match "SELECT".
  int32_t exact;
  int rest;  // offset of the result in text, or -1 for none
};
void PrintTo(const KeywordCase &c, std::ostream *os) { *os << c.name; }

class MatchKeyword : public ::testing::TestWithParam<KeywordCase> {};

// The comparison is between addresses, not contents: a match must point into the caller's own
// text, past the keyword and the white space after it.
TEST_P(MatchKeyword, Result) {
  const KeywordCase &c = GetParam();
  const char *r = str_MatchKeyword(c.keyword, c.text, c.exact);
  if (c.rest < 0)
    EXPECT_EQ(r, nullptr);
  else
    EXPECT_EQ(r, c.text + c.rest);
}

// For "  SELECT\t*" the result is 2 spaces + 6 letters + 1 tab = offset 9. A text that ends right
// after the keyword gives offset 6, a pointer to its terminator, so "nothing follows" differs from
// the null of "no match". "SELECTX" fails because the keyword has to end where the word ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchKeyword,
    ::testing::Values(KeywordCase{"SkipsSpaceAround", "select", "  SELECT\t*", 0, 9},
                      KeywordCase{"TextEndsAfterKeyword", "select", "SELECT", 0, 6},
                      KeywordCase{"LongerWordIsNoMatch", "SELECT", "SELECTX", 0, -1},
                      KeywordCase{"ShortText", "SELECT", "SEL", 0, -1},
                      KeywordCase{"ExactCaseMatches", "SELECT", "SELECT x", 1, 7},
                      KeywordCase{"ExactCaseDiffers", "SELECT", "select x", 1, -1},
                      KeywordCase{"AllSpaceKinds", "call", "\r\n\v\fcall\n\t x", 0, 11},
                      // Bytes above 0x7F are not letters: no locale folds them.
                      KeywordCase{"NonAsciiCompared", "\xC3\xA9", "\xC3\x89 x", 0, -1}),
    CaseName<KeywordCase>);

TEST(SkipKeyword, AreTheTwoModes) {
  const char *text = "Update t";
  // "Update" and one blank take 7 characters, so the result points at the "t". The exact variant
  // refuses the same call because the case differs.
  EXPECT_EQ(str_SkipKeyword("UPDATE", text), text + 7);
  EXPECT_EQ(str_SkipKeywordExact("UPDATE", text), nullptr);
  EXPECT_EQ(str_SkipKeywordExact("Update", text), text + 7);
  const char *spaced = " \t x";
  EXPECT_EQ(str_SkipSpaces(spaced), spaced + 3);
}

struct TrimCase {
  const char *name;
  const char *text;
  const char *kept;  // text after trimming
  // This is the offset of the last character kept, not of the terminator: "ab \t\r\n" gives 1, the
  // "b". Where nothing is kept there is no such character, hence null.
  int last;          // offset of the result, or -1 for none
};
void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class TrimRight : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimRight, Result) {
  const TrimCase &c = GetParam();
  char buf[32];
  // Trimming writes into the text, so it needs a writable copy; a string literal must not be
  // passed. Case texts have to fit in 32 bytes with their terminator.
  strcpy(buf, c.text);
  char *r = str_TrimRight(buf);
  EXPECT_STREQ(buf, c.kept);
  if (c.last < 0)
    EXPECT_EQ(r, nullptr);
  else
    EXPECT_EQ(r, buf + c.last);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimRight,
                         ::testing::Values(TrimCase{"TrailingSpace", "ab \t\r\n", "ab", 1},
                                           TrimCase{"Nothing", "ab", "ab", 1},
                                           TrimCase{"LeadingKept", "  ab", "  ab", 3},
                                           TrimCase{"AllSpace", " \t ", "", -1},
                                           TrimCase{"Empty", "", "", -1}),
                         CaseName<TrimCase>);

// The parameterized tests above are registered as Cases/TrimRight, so this plain suite of the same
// name does not clash with their fixture.
TEST(TrimRight, AbsentText) { EXPECT_EQ(str_TrimRight(nullptr), nullptr); }

struct FindCase {
  const char *name;
  const char *text;
  const char *pattern;
  int at;  // offset of the result, or -1 for none
};
void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }

class FindNoCase : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindNoCase, Result) {
  const FindCase &c = GetParam();
  const char *r = str_FindNoCase(c.text, c.pattern);
  if (c.at < 0)
    EXPECT_EQ(r, nullptr);
  else
    EXPECT_EQ(r, c.text + c.at);
}

// The first match wins: "BC" in "abcabc" is found at 1, not at 4. An empty pattern gives the end
// of the text, offset 3 for "abc", where strstr would return the start.
INSTANTIATE_TEST_SUITE_P(Cases, FindNoCase,
                         ::testing::Values(FindCase{"Middle", "select * FROM t", "from", 9},
                                           FindCase{"First", "abcabc", "BC", 1},
                                           FindCase{"AtEnd", "abc", "C", 2},
                                           FindCase{"WholeText", "abc", "ABC", 0},
                                           FindCase{"EmptyPatternAtEnd", "abc", "", 3},
                                           FindCase{"LongerThanText", "ab", "abc", -1},
                                           FindCase{"Missing", "abc", "x", -1}),
                         CaseName<FindCase>);

// ---------------------------------------------------------------------------
// Paths and the program name.

struct FileExtCase {
  const char *name;
  const char *path;
  // As the cases show, 0 removes the extension, 1 replaces it or adds one, and 2 adds one where
  // there is none.
  int32_t mode;
  const char *expect;
};
void PrintTo(const FileExtCase &c, std::ostream *os) { *os << c.name; }

class FileExt : public ::testing::TestWithParam<FileExtCase> {};

TEST_P(FileExt, Result) {
  const FileExtCase &c = GetParam();
  // Unlike the result of str_Quote, this one is not freed by the caller.
  const char *r = str_FileExt(c.path, "sql", c.mode);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, c.expect);
}

// A dot counts only after the last slash, so "/dir.d/file" has no extension. A dot right after a
// slash does not start one either, and "/dir/.profile" gains ".sql"; yet a bare ".sql" is all
// extension, and mode 0 leaves it empty. A backslash is no separator: in "a.b\\c" the extension is
// everything after the dot, so mode 1 gives "a.sql".
INSTANTIATE_TEST_SUITE_P(
    Cases, FileExt,
    ::testing::Values(FileExtCase{"DotInDirectory_Mode2", "/dir.d/file", 2, "/dir.d/file.sql"},
                      FileExtCase{"HasExt_Mode2", "/dir/file.txt", 2, "/dir/file.txt"},
                      FileExtCase{"HasExt_Mode1", "/dir/file.txt", 1, "/dir/file.sql"},
                      FileExtCase{"HasExt_Mode0", "/dir/file.txt", 0, "/dir/file"},
                      FileExtCase{"NoExt_Mode1", "/dir/file", 1, "/dir/file.sql"},
                      FileExtCase{"NoExt_Mode0", "/dir/file", 0, "/dir/file"},
                      FileExtCase{"DotAfterSlash_Mode2", "/dir/.profile", 2, "/dir/.profile.sql"},
                      FileExtCase{"BareDotName_HasExt", ".sql", 2, ".sql"},
                      FileExtCase{"BareDotName_Mode0", ".sql", 0, ""},
                      FileExtCase{"BackslashIsOrdinary", "a\\b.c", 2, "a\\b.c"},
                      FileExtCase{"BackslashBeforeDot", "a.b\\c", 1, "a.sql"}),
    CaseName<FileExtCase>);

// A path far beyond the platform's limit is refused without a write past the
// buffer (AddressSanitizer would report one), and a longest path still fits.
TEST(FileExtLimits, LongPathRefusedLongestAccepted) {
  std::string huge(5000, 'a');
  EXPECT_EQ(str_FileExt(huge.c_str(), "sql", 2), nullptr);
  // Mode 0 adds nothing to the path, but the length limit holds for it too.
  EXPECT_EQ(str_FileExt(huge.c_str(), "sql", 0), nullptr);
  // PATH_MAX counts the terminator, so the longest path has PATH_MAX - 1 characters. Adding ".sql"
  // must still work, which takes PATH_MAX + 4 bytes with the terminator.
  std::string longest(PATH_MAX - 1, 'b');
  const char *r = str_FileExt(longest.c_str(), "sql", 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), longest + ".sql");
  EXPECT_EQ(str_FileExt(nullptr, "sql", 2), nullptr);
}

struct ProgramCase {
  const char *name;
  const char *text;
  const char *expect;
};
void PrintTo(const ProgramCase &c, std::ostream *os) { *os << c.name; }

class ProgramName : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramName, Result) {
  EXPECT_STREQ(sys_ProgramNameFrom(GetParam().text), GetParam().expect);
}

// The name is what follows the last slash, up to a blank, without its last extension and in upper
// case: "/apps/My.Tool.exe" becomes "My.Tool" and then "MY.TOOL". When nothing is left, as after a
// trailing slash, the answer is "Unknown" in mixed case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramName,
    ::testing::Values(ProgramCase{"PathAndDots", "/apps/My.Tool.exe", "MY.TOOL"},
                      ProgramCase{"BlankEndsName", "app -x", "APP"},
                      ProgramCase{"Krnl386IsWow", "KRNL386", "WOW"},
                      ProgramCase{"EmptyIsUnknown", "", "Unknown"},
                      ProgramCase{"TrailingSlashIsUnknown", "/usr/bin/", "Unknown"},
                      ProgramCase{"DotInDirectoryIgnored", "/opt/x.d/runner", "RUNNER"}),
    CaseName<ProgramCase>);

TEST(ProgramNameLimits, KeepsAt254Characters) {
  // 300 characters are cut to 254 and not refused, unlike an overlong path in str_FileExt.
  std::string name(300, 'q');
  EXPECT_EQ(std::string(sys_ProgramNameFrom(name.c_str())), std::string(254, 'Q'));
}

// The test executable's own name, from argv[0].
TEST(ProgramNameOfProcess, IsThisExecutable) { EXPECT_STREQ(sys_ProgramName(), "TEST_STR"); }

}  // namespace
