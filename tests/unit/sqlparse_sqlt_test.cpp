// SQL template expansion: argument references, conditional sections, the
// two tests, and templates cut off or left open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scrs/sql/sqlt.h"
#include "util/mpl.h"

namespace {

// Expands templ (a byte string; "\xFF" sequences) over args; a null entry in
// args stays null.
std::string Expand(const std::string &templ, std::vector<const char *> args, uint32_t count) {
  std::vector<std::string> owned;
  // Reserving one slot per argument keeps the strings from moving as more are added. argv points
  // into their bytes, and a reallocation would leave those pointers dangling, most easily for
  // short strings stored inside the object itself.
  owned.reserve(args.size());
  std::vector<char *> argv;
  for (const char *a : args) {
    if (a == nullptr) {
      argv.push_back(nullptr);
    } else {
      owned.emplace_back(a);
      // The expansion gets writable copies because a pattern test may rewrite its argument in
      // place: a\_c becomes a_c, and a later reference in the same template then writes a_c.
      argv.push_back(owned.back().data());
    }
  }
  MemPool pool{};
  // The template's length is not passed, so a zero byte inside templ would end it early. EXPECT is
  // used because gtest's ASSERT macros need a function returning void.
  EXPECT_EQ(SQLT_Expand(&pool, reinterpret_cast<const uint8_t *>(templ.c_str()), argv.data(), count), 0);
  // The text is copied out before mpl_Free releases the pool.
  std::string out = static_cast<const char *>(mpl_Finish(&pool));
  mpl_Free(&pool);
  return out;
}

struct ExpandCase {
  const char *name;
  std::string templ;
  std::vector<const char *> args;
  uint32_t count;
  const char *expected;
};

// The literals are split after the escapes because a hex escape takes in every hex digit that
// follows; \x01 directly before A would be read as one larger number.
const std::string kAnyElse = "\xFF\x02\x01\x01\x01" "A" "\xFF\x04\x01" "B" "\xFF\x05\x01";
// The branches are tried in order: a_c has a live wildcard and gives LIKE, two blanks fail that
// test but count as any value and give ANY, and a\_c fails both and gives EQ.
const std::string kLike = "\xFF\x02\x01\x03\x01" "LIKE" "\xFF\x03\x01\x01\x01" "ANY" "\xFF\x04\x01" "EQ"
                          "\xFF\x05\x01";

// This table copies the two strings above while it is initialised, so it must stay below them in
// the file.
const ExpandCase kCases[] = {
    {"OneArgument", "\xFF\x01\x01", {"abc"}, 1, "abc"},
    {"CountZeroWritesNull", "\xFF\x01\x01", {}, 0, "NULL"},
    {"ArgumentBeyondCountWritesNull", "x\xFF\x01\x03", {"a", "b"}, 2, "xNULL"},
    {"NullArgumentWritesNothing", "[\xFF\x01\x01]", {nullptr}, 1, "[]"},
    {"PlainTextKeepsMarkerBytes", "a \x01\x01\x01 b", {"x"}, 1, "a \x01\x01\x01 b"},
    {"TwoArguments", "\xFF\x01\x02 = \xFF\x01\x01", {"1", "a"}, 2, "a = 1"},
    {"UnknownCodeWritesNothing", "a\xFF\x09" "b", {}, 0, "ab"},
    {"AnyValueTakesIf", kAnyElse, {"%"}, 1, "A"},
    {"OtherValueTakesElse", kAnyElse, {"x"}, 1, "B"},
    {"MissingArgumentTestsEmpty", kAnyElse, {}, 0, "A"},
    {"PatternTakesLike", kLike, {"a_c"}, 1, "LIKE"},
    {"LonePercentIsPattern", kLike, {"%"}, 1, "LIKE"},
    {"BlankTakesElseIf", kLike, {"  "}, 1, "ANY"},
    {"EscapedOnlyTakesElse", kLike, {"a\\_c"}, 1, "EQ"},
    {"UnescapedArgumentAfterTest", kLike + "=\xFF\x01\x01", {"a\\_c"}, 1, "EQ=a_c"},
    {"NestedSections",
     "\xFF\x02\x01\x02\x01" "[\xFF\x02\x02\x01\x02" "any\xFF\x04\x02" "some\xFF\x05\x02]" "\xFF\x05\x01" ".",
     {"x", "%"}, 2, "[any]."},
    {"SkippedSectionHidesNested",
     "\xFF\x02\x01\x01\x01" "\xFF\x02\x02\x01\x02" "in\xFF\x05\x02" "\xFF\x05\x01" "out",
     {"x", "%"}, 2, "out"},
    {"NoBranchTaken", "<\xFF\x02\x07\x01\x01" "A\xFF\x05\x07>", {"x"}, 1, "<>"},
    {"UnknownTestNeverHolds", "\xFF\x02\x01\x09\x01" "A\xFF\x04\x01" "B\xFF\x05\x01", {"%"}, 1, "B"},
    // Malformed: the expansion ends at the NUL, never past it.
    {"CutArgumentReference", "ab\xFF\x01", {"x"}, 1, "ab"},
    {"CutIf", "ab\xFF\x02\x01", {"x"}, 1, "ab"},
    {"SectionWithoutEnd", "ab\xFF\x02\x01\x01\x01" "A\xFF\x04\x02" "B", {"x"}, 1, "ab"},
    {"ControlByteLast", "ab\xFF", {}, 0, "ab"},
};

class ExpandTable : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTable, Expands) {
  const ExpandCase &c = GetParam();
#ifndef NDEBUG
  // The skip goes by case name, so a new malformed case needs a name starting with Cut or its own
  // entry here.
  if (std::string(c.name).find("Cut") == 0 || std::string(c.name) == "SectionWithoutEnd" ||
      std::string(c.name) == "ControlByteLast")
    GTEST_SKIP() << "debug builds assert on malformed templates";
#endif
  EXPECT_EQ(Expand(c.templ, c.args, c.count), c.expected);
}

// gtest requires these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Templates, ExpandTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ExpandCase> &info) { return std::string(info.param.name); });

TEST(SqlTemplates, IsAnyValue) {
  EXPECT_EQ(SQLT_IsAnyValue(nullptr), 1);
  EXPECT_EQ(SQLT_IsAnyValue(""), 1);
  EXPECT_EQ(SQLT_IsAnyValue("   "), 1);
  EXPECT_EQ(SQLT_IsAnyValue("%"), 1);
  EXPECT_EQ(SQLT_IsAnyValue(" % "), 0);
  EXPECT_EQ(SQLT_IsAnyValue("%%"), 0);
  EXPECT_EQ(SQLT_IsAnyValue("\t"), 0);  // only the space is a blank
}

TEST(SqlTemplates, IsPatternUnescapesOnlyWhenNoWildcardIsLive) {
  struct Row {
    const char *in;
    int result;
    const char *after;
  } rows[] = {
      {"\\%abc", 0, "%abc"},         // escaped only: the escape goes
      {"%\\%", 1, "%\\%"},           // a live wildcard: nothing changes
      {"_x", 1, "_x"},               // first position is always live
      {"a\\_b\\%c\\d", 0, "a_b%c\\d"},  // other backslashes stay
      {"plain", 0, "plain"},
      {"", 0, ""},
  };
  for (const Row &r : rows) {
    // SQLT_IsPattern edits the buffer, so each row works on its own copy.
    std::string text = r.in;
    EXPECT_EQ(SQLT_IsPattern(text.data()), r.result) << r.in;
    // The comparison stops at the NUL because the string object keeps its old size: \%abc still
    // counts five characters after the text shrinks to the four of %abc.
    EXPECT_STREQ(text.c_str(), r.after) << r.in;
  }
  EXPECT_EQ(SQLT_IsPattern(nullptr), 0);
}

}  // namespace
