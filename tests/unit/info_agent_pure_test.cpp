// Agent information without a Java VM: the cursor option negotiation over a
// holder whose table answers SQL_SCROLL_CONCURRENCY and SQL_SCROLL_OPTIONS
// (the installed cursor layer's answers and the interim ones), the fallback
// walks, the scalar-function lists, the DYN_CURS_SENSITIVITY setting and
// the operator table.
#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <ostream>
#include <string>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_functable.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/jni/j_records.h"
#include "util/hash.h"

namespace {

// The two masks the stub table answers.
int32_t g_scrollConcurrency = 0;
// Globals, because the table holds a plain function pointer that carries no state. Each
// parameterised test sets both masks before it negotiates.
int32_t g_scrollOptions = 0;

// Answers 0 with a 4-byte mask for the two scroll items and 1 for any other code, leaving the
// buffer untouched then.
int StubGetInfo(uint32_t, uint32_t code, void *buffer, int32_t, uint16_t *outLength) {
  int32_t value = 0;
  // The item codes go through agent_GetInfoIntCode, so the raw SQL_ constants are not what is
  // compared with the incoming code.
  if (code == agent_GetInfoIntCode(SQL_SCROLL_CONCURRENCY)) value = g_scrollConcurrency;
  else if (code == agent_GetInfoIntCode(SQL_SCROLL_OPTIONS)) value = g_scrollOptions;
  else return 1;
  std::memcpy(buffer, &value, sizeof value);
  if (outLength != nullptr) *outLength = 4;
  return 0;
}

// One negotiation: the two masks the driver reports, the option and value asked for, then the
// expected return code and the value left in the caller's variable. For a refused request that is
// still the asked value.
struct NegotiationRow {
  const char *name;
  int32_t scrollConcurrency;
  int32_t scrollOptions;
  int32_t option;
  int32_t asked;
  int rc;
  int32_t settled;
};

void PrintTo(const NegotiationRow &row, std::ostream *os) { *os << row.name; }

class Negotiation : public ::testing::TestWithParam<NegotiationRow> {};

// A value whose bit is in the mask is taken. Otherwise the fallback walk is tried and the first
// supported value is stored with ERR_OPTION_CHANGED. ROWVER against mask 11 (1 + 2 + 8) lacks bit
// 4, and the next try, VALUES, has bit 8. Dynamic against 17 (1 + 16) skips keyset, bit 2, and
// settles on static, bit 16.
TEST_P(Negotiation, SettlesAlongTheChain) {
  const NegotiationRow &row = GetParam();
  g_scrollConcurrency = row.scrollConcurrency;
  g_scrollOptions = row.scrollOptions;
  // Zeroed so that DRV_GetInfo is the one entry the negotiation can call.
  AgentOps table{};
  table.DRV_GetInfo = &StubGetInfo;
  AgentHolder holder{AGH_THREAD_SAFE, &table};
  int32_t value = row.asked;
  EXPECT_EQ(JDBC_OptionNegotiate(&holder, 7, row.option, &value), row.rc);
  EXPECT_EQ(value, row.settled);
}

// Installed answers: concurrency 11 (READ_ONLY, LOCK, VALUES), scroll
// options 31, or 17 with DISABLED. Interim answers: 1 and 1.
const NegotiationRow kNegotiationRows[] = {
    {"RowverSettlesAsValues", 11, 31, SQL_CONCURRENCY, SQL_CONCUR_ROWVER, ERR_OPTION_CHANGED, SQL_CONCUR_VALUES},
    {"LockTaken", 11, 31, SQL_CONCURRENCY, SQL_CONCUR_LOCK, ERR_NONE, SQL_CONCUR_LOCK},
    {"ReadOnlyTaken", 11, 31, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, ERR_NONE, SQL_CONCUR_READ_ONLY},
    {"DynamicTaken", 11, 31, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, ERR_NONE, SQL_CURSOR_DYNAMIC},
    {"DisabledDynamicSettlesAsStatic", 11, 17, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, ERR_OPTION_CHANGED, SQL_CURSOR_STATIC},
    {"DisabledKeysetSettlesAsStatic", 11, 17, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, ERR_OPTION_CHANGED, SQL_CURSOR_STATIC},
    {"DisabledForwardTaken", 11, 17, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, ERR_NONE, SQL_CURSOR_FORWARD_ONLY},
    {"DisabledStaticTaken", 11, 17, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, ERR_NONE, SQL_CURSOR_STATIC},
    {"KeysetOnlyDynamicTriesKeysetFirst", 11, 0x3, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, ERR_OPTION_CHANGED,
     SQL_CURSOR_KEYSET_DRIVEN},
    {"InterimStaticNotCapable", 1, 1, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, ERR_NOT_CAPABLE, SQL_CURSOR_STATIC},
    {"InterimKeysetNotCapable", 1, 1, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, ERR_NOT_CAPABLE, SQL_CURSOR_KEYSET_DRIVEN},
    {"InterimDynamicNotCapable", 1, 1, SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, ERR_NOT_CAPABLE, SQL_CURSOR_DYNAMIC},
    {"InterimForwardTaken", 1, 1, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, ERR_NONE, SQL_CURSOR_FORWARD_ONLY},
    {"InterimLockNotCapable", 1, 1, SQL_CONCURRENCY, SQL_CONCUR_LOCK, ERR_NOT_CAPABLE, SQL_CONCUR_LOCK},
    {"InterimValuesNotCapable", 1, 1, SQL_CONCURRENCY, SQL_CONCUR_VALUES, ERR_NOT_CAPABLE, SQL_CONCUR_VALUES},
    {"InterimReadOnlyTaken", 1, 1, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, ERR_NONE, SQL_CONCUR_READ_ONLY},
    // A value without a pair is refused, not taken.
    {"CursorTypeWithoutPair", 11, 31, SQL_CURSOR_TYPE, 7, ERR_BAD_ARGUMENT, 7},
    {"ConcurrencyWithoutPair", 11, 31, SQL_CONCURRENCY, 9, ERR_BAD_ARGUMENT, 9},
    {"OptionWithoutRowTakenAsAsked", 11, 31, SQL_ROWSET_SIZE, 5, ERR_NONE, 5},
};
// The interim rows show that a walk does not end in the weakest value: with mask 1 a dynamic
// request tries keyset and static but not forward-only, so it is refused although forward-only is
// supported.
INSTANTIATE_TEST_SUITE_P(Rows, Negotiation, ::testing::ValuesIn(kNegotiationRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Negotiation, UnreadableItemTakesTheValueAsAsked) {
  AgentOps table{};  // no DRV_GetInfo
  AgentHolder holder{AGH_THREAD_SAFE, &table};
  int32_t value = SQL_CURSOR_DYNAMIC;
  // A mask that cannot be read differs from a mask without the bit: the first accepts the request
  // unchanged, the second starts the fallback walk.
  EXPECT_EQ(JDBC_OptionNegotiate(&holder, 0, SQL_CURSOR_TYPE, &value), 0);
  EXPECT_EQ(value, SQL_CURSOR_DYNAMIC);
}

// The first tries of each walk, in order.
TEST(Negotiation, FallbackWalks) {
  const struct {
    int32_t option;
    int32_t start;
    std::string walk;
  } rows[] = {
      {SQL_CONCURRENCY, 2, "3 4 3"}, {SQL_CONCURRENCY, 3, "4 3"}, {SQL_CONCURRENCY, 4, "3"},
      {SQL_CONCURRENCY, 1, ""},      {SQL_CURSOR_TYPE, 2, "1 3 1"}, {SQL_CURSOR_TYPE, 1, "3 1"},
      {SQL_CURSOR_TYPE, 3, "1"},     {SQL_CURSOR_TYPE, 0, ""},
  };
  for (const auto &row : rows) {
    const int32_t *chain = nullptr;
    const JdbcOptionPair *pairs = nullptr;
    // Must succeed before the loop, which follows the chain pointer set here.
    ASSERT_NE(JDBC_OptionRowFind(row.option, &chain, &pairs), 0);
    std::string walk;
    int32_t position = 0;
    // The position has to be kept between calls because a value can occur twice. From 2 the
    // concurrency walk is "3 4 3": the first 3 leads to 4, the second to the end, so the value
    // alone does not fix the next step.
    for (int32_t v = JDBC_OptionFallback(row.start, chain, &position); v != JDBC_OPTION_END;
         v = JDBC_OptionFallback(v, chain, &position)) {
      walk += (walk.empty() ? "" : " ") + std::to_string(v);
    }
    EXPECT_EQ(walk, row.walk) << row.option << " from " << row.start;
  }
}

// --- Scalar-function lists ------------------------------------------------------------

struct FunctionRow {
  const char *name;
  const char *list;
  // Selects the group of functions to collect; names known under another category add no bits, so
  // "ABS,CONCAT" with 2 yields just CONCAT.
  int32_t category;
  uint32_t bits;
};

void PrintTo(const FunctionRow &row, std::ostream *os) { *os << row.name; }

class FunctionBits : public ::testing::TestWithParam<FunctionRow> {};

TEST_P(FunctionBits, ReadTheList) {
  const FunctionRow &row = GetParam();
  HashTable *names = JDBC_FunctionNamesBuild();
  ASSERT_NE(names, nullptr);
  // A writable copy is needed, since the parser changes the list it reads.
  std::string list = row.list;
  EXPECT_EQ(JDBC_ScalarFunctionBits(list.data(), names, row.category), row.bits);
  hash_Destroy(names);
}

// Blanks around a name and its letter case do not matter, and unknown names or empty entries are
// passed over without ending the scan: "FOO,,NOW," still finds NOW.
const FunctionRow kFunctionRows[] = {
    {"BlanksCaseAndTrailingBlank", " abs,floor ,Log10", 1, SQL_FN_NUM_ABS | SQL_FN_NUM_LOG10},
    {"BlankAfterComma", "PI, SQRT", 1, SQL_FN_NUM_PI | SQL_FN_NUM_SQRT},
    {"OtherCategoryIgnored", "ABS,CONCAT", 2, SQL_FN_STR_CONCAT},
    {"UserCarriesUserName", "USER,IFNULL", 3, SQL_FN_SYS_USERNAME | SQL_FN_SYS_IFNULL},
    {"UnknownNamesAndEmptyEntries", "FOO,,NOW,", 4, SQL_FN_TD_NOW},
    {"Empty", "", 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, FunctionBits, ::testing::ValuesIn(kFunctionRows),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FunctionBits, ListIsUpperCasedInPlaceAndNoMapGivesZero) {
  char list[] = "abs,pi";
  // Without a map the answer is 0, and the list must stay whole enough for the next call to find
  // both names in it.
  EXPECT_EQ(JDBC_ScalarFunctionBits(list, nullptr, 1), 0u);
  HashTable *names = JDBC_FunctionNamesBuild();
  EXPECT_EQ(JDBC_ScalarFunctionBits(list, names, 1), uint32_t{SQL_FN_NUM_ABS | SQL_FN_NUM_PI});
  // The comma at offset 3 has become a NUL, so the array now holds two strings, with "PI" starting
  // at offset 4. A caller that still needs the full list must keep a copy.
  EXPECT_STREQ(list, "ABS");
  EXPECT_STREQ(list + 4, "PI");
  hash_Destroy(names);
}

// --- DYN_CURS_SENSITIVITY ------------------------------------------------------------

TEST(DynCursSensitivity, ParseAndName) {
  // Case is ignored, and null, empty or unknown text falls back to 0, LOW. Several spellings share
  // a value: "Dynamic" and "D" both give 2, which is named DISABLED, so parsing and naming do not
  // round-trip.
  const struct {
    const char *text;
    int value;
  } rows[] = {{"disabled", 2}, {"Dynamic", 2}, {"D", 2}, {"high", 1}, {"HIGH", 1}, {"", 0},
              {"low", 0},      {"x", 0},       {nullptr, 0}};
  for (const auto &row : rows) {
    EXPECT_EQ(JDBC_ParseDynCursSensitivity(row.text), row.value) << (row.text ? row.text : "null");
  }
  EXPECT_STREQ(JDBC_DynCursSensitivityName(0), "LOW");
  EXPECT_STREQ(JDBC_DynCursSensitivityName(1), "HIGH");
  EXPECT_STREQ(JDBC_DynCursSensitivityName(2), "DISABLED");
  AgentConnRec conn{};
  // A zeroed record means LOW and offers all five scroll options, 1 + 2 + 4 + 8 + 16 = 31.
  // DISABLED drops keyset, dynamic and mixed (2 + 4 + 8), which leaves 17.
  EXPECT_EQ(JDBC_ScrollOptions(&conn), 31);
  conn.options.DynCursSensitivity = JDBC_ParseDynCursSensitivity("DISABLED");
  EXPECT_EQ(JDBC_ScrollOptions(&conn), 17);
}

// --- Capability mask -------------------------------------------------------------------

TEST(CapabilityMask, AutocommitBitAndDynamicCursors) {
  AgentConnRec conn{};
  // The call also writes to the record: dynCursorsAllowed starts at 0 and is 1 afterwards, so it
  // has to be read after the mask is built.
  EXPECT_EQ(JDBC_CapabilityMask(&conn), 0x379Fu);
  EXPECT_EQ(conn.dynCursorsAllowed, 1);
  conn.options.NoAutoCommit = 1;
  // Setting NoAutoCommit clears exactly one bit, 0x379F - 0x369F = 0x100, and leaves the rest of
  // the mask alone.
  EXPECT_EQ(JDBC_CapabilityMask(&conn), 0x369Fu);
}

}  // namespace
