// Connection settings: parsing of connect strings, the one further source
// (data source section, file DSN, [Default]), cuts of odbc.ini values, the
// password mask, the number and boolean rules, and password scrambling.
#include <gtest/gtest.h>

#include <string>

#include "odbc/connect/settings.h"
#include "tests/unit/connect_testing.h"
#include "util/heap.h"

namespace {

// More than twice the 254 characters expected back from an odbc.ini URLString, so the same text
// shows both the cut and, given in the connect string, the uncut path.
const std::string kUrl600(600, 'u');
// 201 bytes. The lone "a" puts each two-byte character at an odd offset, so a cut after 127 bytes
// falls between characters, while one after 128 would split a pair.
const std::string kAccented = "a" + [] {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "\xC3\xA9";  // é
  return s;
}();

// The gaps matter: srcA has no PWD and no JdbcDriver although [Default] has both, so a fallback
// between the two would show.
std::string OdbcIni() {
  return "[srcA]\nUID=ua\nURLString=" + kUrl600 +
         "\n"
         "[srcLast]\nUID=\nLastUser=lastone\n"
         "[srcUtf]\nUID=" +
         kAccented +
         "\n"
         "[Default]\nUID=defuser\nPWD=defpwd\nJdbcDriver=def.Driver\n";
}

// What a row holds after a load: "<null>" for NULL, then "|s" when supplied.
std::string Row(CfgRow row) {
  // A null value and an empty one read differently here: "<null>" against "".
  const ConnSetting &s = ConnSettings[row];
  return std::string(s.value != nullptr ? s.value : "<null>") + (s.supplied != 0 ? "|s" : "");
}

struct LoadCase {
  const char *name;
  std::string text;  // connect string; "@" is replaced by the fixture's directory
  char mode;
  CfgRow row;
  std::string expected;  // Row()
};

// GoogleTest finds this by argument type and prints the case's name instead of the struct's
// contents.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class LoadTest : public ::testing::TestWithParam<LoadCase> {
 protected:
  // FBS and FetchBufferSize differ in the file, so a result of 77 proves which spelling was read.
  LoadTest() : ini_(OdbcIni()) {
    ini_.dir().Write("f.dsn", "[ODBC]\nFBS=77\nFetchBufferSize=5\nUID=fileuser\n");
  }
  // ConnSettings outlives the fixture, so it is emptied to keep one case's rows out of the next
  // test.
  ~LoadTest() override { CFG_LoadSettings(nullptr, 'A'); }
  IniFiles ini_;
};

TEST_P(LoadTest, RowHoldsExpectedValue) {
  std::string text = GetParam().text;
  // The tables are built before the fixture's directory exists, hence the placeholder. Only the
  // first "@" is replaced.
  if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, ini_.dir().path());
  CFG_LoadSettings(text.c_str(), GetParam().mode);
  EXPECT_EQ(Row(GetParam().row), GetParam().expected);
}

// Semicolons split pairs only at brace depth zero. In "UID=a}b;PWD=p;{x;URL=u" the stray "}" takes
// the depth to -1, so the text up to "{x" stays in UID; that "{" brings it back to 0 and URL
// becomes its own pair. Rows without "|s" came from the data source section or stayed empty, which
// is how a keyword that did not match shows up.
const LoadCase kParsing[] = {
    {"LowerCaseKeyword", "dsn=srcA", 'A', CFG_DSN, "srcA|s"},
    {"IniNameIsNoKeyword", "DSN=srcA;JdbcDriver=x.Y", 'A', CFG_JDBC, ""},
    {"BlankInKeyNoMatch", "DSN=srcA; UID=x", 'A', CFG_UID, "ua"},
    {"BracedDriverStaysOne", "DRIVER={a;b};UID=u", 'A', CFG_DRIVER, "{a;b}|s"},
    {"PairAfterBracedDriver", "DRIVER={a;b};UID=u", 'A', CFG_UID, "u|s"},
    {"StrayCloseStopsSplitting", "DSN=srcA;UID=a}b;PWD=p;{x;URL=u", 'A', CFG_UID, "a}b;PWD=p;{x|s"},
    {"DepthBackAtZeroSplitsAgain", "DSN=srcA;UID=a}b;PWD=p;{x;URL=u", 'A', CFG_URL, "u|s"},
    {"LaterDuplicateWins", "DSN=srcA;UID=a;uid=b", 'A', CFG_UID, "b|s"},
    {"PairWithoutEqualsSkipped", "DSN=srcA;UID;PWD=p", 'A', CFG_UID, "ua"},
    {"BracesQuotePassword", "DSN=srcA;PWD={a;b}", 'A', CFG_PWD, "a;b|s"},
    {"BracesQuoteUrl", "DSN=srcA;URL={jdbc:h2:mem:t;DB_CLOSE_DELAY=-1}", 'A', CFG_URL,
     "jdbc:h2:mem:t;DB_CLOSE_DELAY=-1|s"},
    {"JdbcKeepsItsBraces", "DSN=srcA;JDBC={A;B}", 'A', CFG_JDBC, "{A;B}|s"},
    {"OnlyMatchingPairStripped", "DSN=srcA;PWD={a}{b}", 'A', CFG_PWD, "{a}{b}|s"},
};
// The name field becomes part of the test's name, so it must be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Parsing, LoadTest, ::testing::ValuesIn(kParsing),
                         [](const auto &info) { return std::string(info.param.name); });

// No row read from a file carries "|s"; only the connect string marks a value as supplied.
const LoadCase kSources[] = {
    {"NoFallbackFromDataSourceToDefault", "DSN=srcA;UID=x", 'A', CFG_PWD, ""},
    {"DefaultWithoutDsnAndFileDsn", "UID=x", 'A', CFG_PWD, "defpwd"},
    {"DefaultJdbcDriver", "UID=x", 'W', CFG_JDBC, "def.Driver"},
    {"EmptyUidTakesLastUser", "DSN=srcLast", 'A', CFG_UID, "lastone"},
    {"EmptyUidTakesLastUserWide", "DSN=srcLast", 'W', CFG_UID, "lastone"},
    {"FileDsnByShortKeyword", "FILEDSN=@/f.dsn", 'A', CFG_FBS, "77"},
    {"FileDsnByShortKeywordWide", "FILEDSN=@/f.dsn", 'W', CFG_UID, "fileuser"},
    {"LongUrlFromStringWhole", "DSN=srcA;URL=" + kUrl600, 'A', CFG_URL, kUrl600 + "|s"},
    {"LongUrlFromIniCut", "DSN=srcA", 'A', CFG_URL, std::string(254, 'u')},
    // UID holds 128 bytes: "a" and 63 whole two-byte characters.
    {"WideCutOnWholeCharacters", "DSN=srcUtf", 'W', CFG_UID, kAccented.substr(0, 127)},
};
INSTANTIATE_TEST_SUITE_P(Sources, LoadTest, ::testing::ValuesIn(kSources),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SettingsTest, NullEmptiesTheTable) {
  // Fills some rows first, so that the null load has something to clear.
  CFG_LoadSettings("DSN=x;UID=u;PWD=p", 'A');
  CFG_LoadSettings(nullptr, 'A');
  for (const ConnSetting &row : ConnSettings) {
    EXPECT_EQ(row.value, nullptr) << row.keyword;
    EXPECT_EQ(row.supplied, 0) << row.keyword;
  }
}

// Both presets hold text that would parse as a further pair. If they were spliced into the connect
// string, URL would read "x|s" instead of the section's value.
TEST(SettingsTest, PresetValuesAreTakenWhole) {
  const CfgPreset preset{.uid = "u;URL=x", .pwd = "a;JDBC=evil"};
  IniFiles ini("[srcP]\nURLString=jdbc:ini\n");
  CFG_LoadSettings("DSN=srcP", 'A', &preset);
  EXPECT_EQ(Row(CFG_UID), "u;URL=x|s");
  EXPECT_EQ(Row(CFG_PWD), "a;JDBC=evil|s");
  EXPECT_EQ(Row(CFG_URL), "jdbc:ini");
  CFG_LoadSettings(nullptr, 'A');
}

// The number parser skips a leading blank, takes a sign, stops at the first other character and
// clamps on overflow. The boolean check skips no blanks: " 1" is false.
TEST(SettingsTest, DecimalAndBooleanRules) {
  EXPECT_EQ(CFG_ParseDecimal(" -12x"), -12);
  EXPECT_EQ(CFG_ParseDecimal("+7"), 7);
  EXPECT_EQ(CFG_ParseDecimal("x1"), 0);
  EXPECT_EQ(CFG_ParseDecimal(nullptr), 0);
  EXPECT_EQ(CFG_ParseDecimal("99999999999"), INT32_MAX);
  EXPECT_TRUE(CFG_IsTrue("yes"));
  EXPECT_TRUE(CFG_IsTrue("True"));
  EXPECT_TRUE(CFG_IsTrue("1"));
  EXPECT_FALSE(CFG_IsTrue("on"));
  EXPECT_FALSE(CFG_IsTrue(" 1"));
  EXPECT_FALSE(CFG_IsTrue(nullptr));
}

// Makes a string object so that comparisons look at the characters, not at pointers.
std::u16string Wide(const char16_t *text) { return text; }

TEST(ScrambleTest, RoundTripAndStream) {
  const char16_t password[] = u"p\u00e4ss;w";
  SQLWCHAR *scrambled = CFG_ScramblePassword(reinterpret_cast<const SQLWCHAR *>(password));
  ASSERT_NE(scrambled, nullptr);
  const std::u16string text(reinterpret_cast<const char16_t *>(scrambled));
  // "1", then 2 digits per UTF-8 byte; the first byte is XORed with 0xE9.
  ASSERT_EQ(text.size(), 1u + 2u * 7u);
  EXPECT_EQ(text.substr(0, 3), Wide(u"199"));  // 'p' 0x70 ^ 0xE9 = 0x99
  // The digits after the first byte are checked only by this way back, once to wide text and once
  // to UTF-8.
  SQLWCHAR *back = CFG_UnscramblePasswordW(scrambled);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(back)), Wide(password));
  char *narrow = CFG_UnscramblePassword(scrambled);
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "p\xC3\xA4ss;w");
  heap_Free(scrambled);
  heap_Free(back);
  heap_Free(narrow);
}

TEST(ScrambleTest, LowerCaseDigitsAndBadInput) {
  const char16_t lower[] = u"1d5";  // '<' 0x3C ^ 0xE9 = 0xD5
  char *narrow = CFG_UnscramblePassword(reinterpret_cast<const SQLWCHAR *>(lower));
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "<");
  heap_Free(narrow);
  // In order: no digits after the marker, a wrong marker, half a digit pair, and digits that are
  // not hexadecimal. Each yields null, so there is nothing to free.
  for (const char16_t *bad : {u"1", u"099", u"19", u"1zz"}) {
    EXPECT_EQ(CFG_UnscramblePassword(reinterpret_cast<const SQLWCHAR *>(bad)), nullptr);
  }
}

}  // namespace

namespace {

// The dialog's driver name: [ODBC Data Sources] first, else the section's Driver.
TEST(SettingsTest, DsnDriverName) {
  // "listed" has a different Driver in its own section, so the result tells which source was read
  // first.
  IniFiles ini("[ODBC Data Sources]\nlisted=Listed Driver\n[listed]\nDriver=Other\n"
               "[unlisted]\nDriver=Section Driver\n");
  const struct {
    const char *text;
    const char *expected;
  } cases[] = {{"DSN=listed", "Listed Driver"}, {"DSN=unlisted", "Section Driver"},
               {"DSN=missing", ""}, {"UID=x", ""}};
  for (const auto &c : cases) {
    // CFG_GetDsnDriverName takes no argument and works from the loaded settings, so the load must
    // come first. An unknown or absent DSN gives an empty string, not null, and that too is freed.
    CFG_LoadSettings(c.text, 'A');
    char *name = CFG_GetDsnDriverName();
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.expected) << c.text;
    heap_Free(name);
  }
  CFG_LoadSettings(nullptr, 'A');
}

}  // namespace
