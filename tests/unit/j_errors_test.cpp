// Agent error lists: posting, the SQLSTATE mapping of Java errors, the
// message rules, and the hand-over texts.
#include "drv_jdbc/jni/j_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j_records.h"
#include "util/handle_table.h"
#include "tests/support/capture.h"
#include "util/coldesc.h"
#include "util/heap.h"

namespace {

// Follows an agent error from posting to hand-over. Errors are posted by number, with a text, or
// from a Java SQLSTATE, and land in a linked list that a new post replaces unless keepExisting is
// set. DRV_GetErrors then finds the list through the handle, formats its records as texts and
// empties it. The tests copy a list into plain values like this one to compare state, native code,
// message and order in one step.
struct Record {
  std::string state;
  int32_t native;
  std::string message;
  bool operator==(const Record &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Record &r) {
  return os << "{" << r.state << ", " << r.native << ", \"" << r.message << "\"}";
}

// Walks the list from its head, so the result also pins down the order of posting. The strings are
// copies and stay valid after the list is cleared.
std::vector<Record> Records(const AgentErrorList &list) {
  std::vector<Record> out;
  for (const AgentError *e = list.head; e != nullptr; e = e->next)
    out.push_back({e->sqlstate, e->native, e->message});
  return out;
}

class ErrorListTest : public ::testing::Test {
 protected:
  void TearDown() override { JDBC_ClearErrors(&list_); }
  AgentErrorList list_{};
};

// Without the flag the second post drops the first record; with it the third is added behind the
// second. The message of number 16 comes from the agent's own table.
TEST_F(ErrorListTest, PostsReplaceUnlessKept) {
  JDBC_PostError(&list_, 16);
  JDBC_PostErrorText(&list_, "Can't find BigDecimal class", 15);
  EXPECT_EQ(Records(list_), (std::vector<Record>{{"S1000", 0, "Can't find BigDecimal class"}}));

  list_.keepExisting = 1;
  JDBC_PostError(&list_, 16);
  EXPECT_EQ(Records(list_), (std::vector<Record>{{"S1000", 0, "Can't find BigDecimal class"},
                                                 {"S1001", 0, "Memory allocation failure"}}));
  JDBC_ClearErrors(&list_);
  EXPECT_EQ(list_.head, nullptr);
  EXPECT_EQ(list_.keepExisting, 1) << "clearing keeps the flag";
}

// The number supplies only the SQLSTATE here: 16 gives S1001, where 15 gave S1000 in the test
// above.
TEST_F(ErrorListTest, TextPostTakesTheRowsState) {
  JDBC_PostErrorText(&list_, "Memory allocation failure", 16);
  EXPECT_EQ(Records(list_), (std::vector<Record>{{"S1001", 0, "Memory allocation failure"}}));
}

// A number that has no row of its own still yields a record, so an error is not lost.
TEST_F(ErrorListTest, NumberWithoutRowGivesGeneralError) {
  JDBC_PostError(&list_, 78);
  EXPECT_EQ(Records(list_), (std::vector<Record>{{"S1000", 0, "General error"}}));
}

// Error paths may call these functions with a null list or a null record, and must not crash or
// change anything.
TEST_F(ErrorListTest, NullListAndRecordAreIgnored) {
  JDBC_PostError(nullptr, 15);
  JDBC_PostErrorText(nullptr, "x", 15);
  JDBC_ErrorAppend(&list_, nullptr);
  JDBC_ClearErrors(nullptr);
  EXPECT_EQ(list_.head, nullptr);
}

// The old record is dropped before the new one is allocated, so a failure leaves an empty list and
// not the earlier error. A failure in the middle, at the SQLSTATE copy, must not leave a
// half-built record linked.
TEST_F(ErrorListTest, NoMemoryPostsNothing) {
  JDBC_PostError(&list_, 15);
  {
    HeapFailAt fail(1);
    JDBC_PostError(&list_, 16);
  }
  EXPECT_EQ(list_.head, nullptr) << "the list was cleared, the new record never made";
  {
    HeapFailAt fail(2);  // the record, then its SQLSTATE copy
    JDBC_PostError(&list_, 16);
  }
  EXPECT_EQ(list_.head, nullptr);
}

// ---------------------------------------------------------------------------
// Java errors: the mapping.

struct MapCase {
  const char *name;
  const char *state;         // as given
  int32_t start;             // the error number before the call
  int32_t number;            // after
  const char *recordState;   // what the record keeps
};
void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

class JavaErrorMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(JavaErrorMapTest, Mapping) {
  const MapCase &c = GetParam();
  AgentErrorList list{};
  int32_t number = c.start;
  // An array and not a literal, because the call rewrites the message in place.
  char message[] = "text";
  JDBC_PostJavaError(&number, c.state, message, 5, &list);
  EXPECT_EQ(number, c.number);
  EXPECT_EQ(Records(list), (std::vector<Record>{{c.recordState, 5, "text"}}));
  JDBC_ClearErrors(&list);
}

// A state shared by several rows takes the lowest number. Only the first five characters count, so
// "42S02XYZ" maps like "42S02". The unknown "ZZ999" and the short "4200" map to the general error
// but are kept as given, while an empty or null state is recorded as S1000. A number that is
// already set isn't overwritten, though the record still gets the new state.
const MapCase kMapCases[] = {
    {"generalLowestRow", "S1000", ERR_NONE, ERR_GENERAL, "S1000"},
    {"truncation", "01004", ERR_NONE, ERR_TRUNCATED, "01004"},
    {"syntaxLowestRow", "42000", ERR_NONE, ERR_ACCESS_VIOLATION, "42000"},
    {"connectLowestRow", "08004", ERR_NONE, ERR_CONNECTION_REJECTED, "08004"},
    {"tableMissing", "42S02", ERR_NONE, ERR_TABLE_NOT_FOUND, "42S02"},
    {"unknownState", "ZZ999", ERR_NONE, ERR_GENERAL, "ZZ999"},
    {"longStateFirstFive", "42S02XYZ", ERR_NONE, ERR_TABLE_NOT_FOUND, "42S02"},
    {"shortState", "4200", ERR_NONE, ERR_GENERAL, "4200"},
    {"emptyState", "", ERR_NONE, ERR_GENERAL, "S1000"},
    {"nullState", nullptr, ERR_NONE, ERR_GENERAL, "S1000"},
    {"numberAlreadySet", "42S02", ERR_SYNTAX, ERR_SYNTAX, "42S02"},
};

INSTANTIATE_TEST_SUITE_P(States, JavaErrorMapTest, ::testing::ValuesIn(kMapCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Without a list nothing is posted, but the number is still mapped.
TEST(JavaError, NullListStillMaps) {
  // The number must start at 0, as one that is already set would be left alone.
  int32_t number = 0;
  char message[] = "gone";
  JDBC_PostJavaError(&number, "42S02", message, 1, nullptr);
  EXPECT_EQ(number, 10);
}

TEST(JavaError, ControlCharactersBecomeBlanks) {
  AgentErrorList list{};
  int32_t number = 0;
  // The literal is split after \x01 and \x1f because a hex escape takes in every hex digit that
  // follows, so "\x01d" would be one character. Bytes from 0x80 up must survive: compared as
  // signed char they would be negative and fall below the blank. 0x7F is kept too.
  char message[] = "a\tb\nc\x01" "d\x1f" "e \xC3\xA9\x7f";
  JDBC_PostJavaError(&number, "S1000", message, 0, &list);
  EXPECT_STREQ(message, "a b c d e \xC3\xA9\x7f") << "rewritten in place";
  ASSERT_NE(list.head, nullptr);
  EXPECT_STREQ(list.head->message, "a b c d e \xC3\xA9\x7f");
  JDBC_ClearErrors(&list);
}

// Each call has its own number variable, since a number set by the first would stop the mapping of
// the second.
TEST(JavaError, KeepExistingAccumulates) {
  AgentErrorList list{};
  list.keepExisting = 1;
  int32_t first = 0;
  int32_t second = 0;
  char m1[] = "one";
  char m2[] = "two";
  JDBC_PostJavaError(&first, "42S02", m1, 1, &list);
  JDBC_PostJavaError(&second, "01004", m2, 2, &list);
  EXPECT_EQ(Records(list), (std::vector<Record>{{"42S02", 1, "one"}, {"01004", 2, "two"}}));
  JDBC_ClearErrors(&list);
}

// ---------------------------------------------------------------------------
// The 2047-byte message rule.

struct CutCase {
  const char *name;
  std::string message;
  size_t kept;  // bytes kept
};
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

class MessageCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(MessageCutTest, WholeCharacters) {
  const CutCase &c = GetParam();
  // The new record belongs to no list yet; it is appended to one below so that clearing the list
  // frees it.
  AgentError *e = JDBC_ErrorNewText(c.message.c_str(), 0, "S1000");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(strlen(e->message), c.kept);
  EXPECT_EQ(std::string(e->message), c.message.substr(0, c.kept));
  AgentErrorList list{};
  JDBC_ErrorAppend(&list, e);
  JDBC_ClearErrors(&list);
}

// The cut never splits a character: 2044 + 4 = 2048 is one byte too many, so the whole four-byte
// character goes and 2044 bytes stay. Surrogate halves count as two separate three-byte
// characters: 2043 + 3 = 2046 fits, so the first half is kept and only the second is dropped.
const CutCase kCutCases[] = {
    {"fits", std::string(2047, 'a'), 2047},
    {"oneOver", std::string(2048, 'a'), 2047},
    {"twoByteAcrossTheCut", std::string(2046, 'a') + "\xC3\xA9", 2046},
    {"twoByteBeforeTheCut", std::string(2045, 'a') + "\xC3\xA9" + "b", 2047},
    {"threeByteAcrossTheCut", std::string(2045, 'a') + "\xE2\x82\xAC", 2045},
    {"fourByteAcrossTheCut", std::string(2044, 'a') + "\xF0\x9F\x98\x80", 2044},
    {"surrogateHalvesAcrossTheCut", std::string(2043, 'a') + "\xED\xA0\xBD\xED\xB8\x80", 2046},
};

INSTANTIATE_TEST_SUITE_P(Messages, MessageCutTest, ::testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Moves and texts.

TEST(ErrorMove, TargetTakesTheRecordsAndTheFlag) {
  AgentErrorList env{};
  AgentErrorList conn{};
  // This record must be gone after the move: the target's old errors are replaced, not added to.
  JDBC_PostError(&env, 15);
  conn.keepExisting = 1;
  JDBC_PostError(&conn, 50);
  JDBC_PostError(&conn, 16);
  JDBC_MoveErrors(&env, &conn);
  EXPECT_EQ(conn.head, nullptr);
  // The flag moves along with the records, although the target had it off.
  EXPECT_EQ(env.keepExisting, 1);
  EXPECT_EQ(Records(env), (std::vector<Record>{{"08001", 0, "Unable to connect to data source"},
                                               {"S1001", 0, "Memory allocation failure"}}));
  JDBC_ClearErrors(&env);
}

TEST(ErrorText, Format) {
  AgentError *e = JDBC_ErrorNewText("Table \"T1\" not found", 42, "42S02");
  ASSERT_NE(e, nullptr);
  char *text = JDBC_ErrorText(e);
  EXPECT_STREQ(text, "[Veltra Edition]Table \"T1\" not found[SQLSTATE:42S02]");
  // The formatted text is the caller's to free, separately from the record it was made from.
  heap_Free(text);
  AgentErrorList list{};
  JDBC_ErrorAppend(&list, e);
  JDBC_ClearErrors(&list);
}

// ---------------------------------------------------------------------------
// DRV_GetErrors over the agent's three handle tables.

class GetErrorsTest : public ::testing::Test {
 protected:
  // The global handle tables are filled with records that are members of the fixture, which gives
  // DRV_GetErrors something to look up without a VM or a connection. The tables must exist before
  // handles can be allocated in them.
  void SetUp() override {
    ASSERT_EQ(HDL_Create(&JDBC_Agent.envTable, AGENT_ENV_SEED), 0);
    ASSERT_EQ(HDL_Create(&JDBC_Agent.connTable, AGENT_CONN_SEED), 0);
    ASSERT_EQ(HDL_Create(&JDBC_Agent.stmtTable, AGENT_STMT_SEED), 0);
    plat_LockInit(&env_.lock);
    ASSERT_EQ(HDL_Alloc(&JDBC_Agent.envTable, &envHandle_, &env_), 0);
    ASSERT_EQ(HDL_Alloc(&JDBC_Agent.connTable, &connHandle_, &conn_), 0);
    ASSERT_EQ(HDL_Alloc(&JDBC_Agent.stmtTable, &stmtHandle_, &stmt_), 0);
  }
  // The tables go first, so no handle leads to a record while its list is being cleared. The
  // output is freed here as well, since a test may end with texts still in it.
  void TearDown() override {
    HDL_Destroy(&JDBC_Agent.envTable);
    HDL_Destroy(&JDBC_Agent.connTable);
    HDL_Destroy(&JDBC_Agent.stmtTable);
    JDBC_ClearErrors(&env_.errors);
    JDBC_ClearErrors(&conn_.errors);
    JDBC_ClearErrors(&stmt_.errors);
    plat_LockDestroy(&env_.lock);
    StrList_Free(&out_);
  }
  // The message is copied into a string because the post needs a writable buffer; the mapped
  // number is not of interest here.
  static void Post(AgentErrorList *list, const char *state, const char *message, int32_t native) {
    int32_t number = 0;
    std::string text = message;
    JDBC_PostJavaError(&number, state, text.data(), native, list);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    // A missing array or entry is shown as "(null)", so a test can tell a null text from an empty
    // one.
    for (uint32_t i = 0; i < out_.count; ++i)
      texts.push_back(out_.texts != nullptr && out_.texts[i] != nullptr ? out_.texts[i] : "(null)");
    return texts;
  }

  AgentEnvRec env_{};
  AgentConnRec conn_{};
  AgentStmtRec stmt_{};
  uint32_t envHandle_ = 0;
  uint32_t connHandle_ = 0;
  uint32_t stmtHandle_ = 0;
  // The native code starts at -1, a value none of the tests post, so an untouched field can be
  // told from a real 0.
  AgentErrorTexts out_{-1, 0, nullptr};
};

// DRV_GetErrors gets nothing but the handle, so the upper 16 bits have to tell the three kinds
// apart.
TEST_F(GetErrorsTest, HandlesReadAsTheirTables) {
  EXPECT_EQ(envHandle_ >> 16, 0xAAAAu);
  EXPECT_EQ(connHandle_ >> 16, 0xBBBBu);
  EXPECT_EQ(stmtHandle_ >> 16, 0xCCCCu);
}

TEST_F(GetErrorsTest, StatementTextsAndFirstNativeCode) {
  stmt_.errors.keepExisting = 1;
  Post(&stmt_.errors, "42S02", "Table \"T1\" not found", 42);
  Post(&stmt_.errors, "01004", "cut", 7);
  EXPECT_EQ(DRV_GetErrors(stmtHandle_, &out_), 0);
  // The first record's native code is reported, 42 and not the 7 of the later one.
  EXPECT_EQ(out_.nativeCode, 42);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "[Veltra Edition]Table \"T1\" not found[SQLSTATE:42S02]",
                         "[Veltra Edition]cut[SQLSTATE:01004]"}));
  EXPECT_EQ(stmt_.errors.head, nullptr) << "handed over and emptied";

  // Again: an empty list, and native is left as the caller set it.
  StrList_Free(&out_);
  // Set again by hand, because the first call left 42 in the field.
  out_.nativeCode = -1;
  EXPECT_EQ(DRV_GetErrors(stmtHandle_, &out_), 0);
  EXPECT_EQ(out_.count, 0u);
  EXPECT_EQ(out_.texts, nullptr);
  EXPECT_EQ(out_.nativeCode, -1);
}

TEST_F(GetErrorsTest, ConnectionAndEnvironmentLists) {
  JDBC_PostError(&conn_.errors, 50);
  Post(&env_.errors, "08001", "refused", 3);
  EXPECT_EQ(DRV_GetErrors(connHandle_, &out_), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "[Veltra Edition]Unable to connect to data source[SQLSTATE:08001]"}));
  // Errors posted by number carry native code 0, which does replace the initial -1.
  EXPECT_EQ(out_.nativeCode, 0);
  StrList_Free(&out_);
  EXPECT_EQ(DRV_GetErrors(envHandle_, &out_), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Veltra Edition]refused[SQLSTATE:08001]"}));
  EXPECT_EQ(out_.nativeCode, 3);
  EXPECT_EQ(env_.errors.head, nullptr);
}

// An empty message keeps its place in the array as a null entry, so positions still match the
// records, and its native code still counts as the first.
TEST_F(GetErrorsTest, EmptyMessageGivesANullEntry) {
  stmt_.errors.keepExisting = 1;
  Post(&stmt_.errors, "S1000", "", 1);
  Post(&stmt_.errors, "S1000", "second", 2);
  EXPECT_EQ(DRV_GetErrors(stmtHandle_, &out_), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"(null)", "[Veltra Edition]second[SQLSTATE:S1000]"}));
  EXPECT_EQ(out_.nativeCode, 1);
}

// Covers zero, unused entries under each of the three table prefixes, and a prefix that matches no
// table.
TEST_F(GetErrorsTest, UnknownHandle) {
  for (uint32_t handle : {0u, 0xCCCC0009u, 0xBBBB0001u, 0xAAAA0001u, 0x12340000u})
    EXPECT_EQ(DRV_GetErrors(handle, &out_), ERR_BAD_ARGUMENT) << std::hex << handle;
}

// Out of memory: 16, the list stays for a later call, texts made so far stay.
TEST_F(GetErrorsTest, NoMemoryKeepsTheList) {
  // Two records are needed, so that the second failure below can strike after one text is already
  // made.
  stmt_.errors.keepExisting = 1;
  Post(&stmt_.errors, "S1000", "one", 1);
  Post(&stmt_.errors, "S1000", "two", 2);
  {
    HeapFailAt fail(1);  // the array
    EXPECT_EQ(DRV_GetErrors(stmtHandle_, &out_), ERR_NO_MEMORY);
  }
  EXPECT_EQ(out_.texts, nullptr);
  {
    HeapFailAt fail(3);  // the array, the first text, then the second text
    EXPECT_EQ(DRV_GetErrors(stmtHandle_, &out_), ERR_NO_MEMORY);
  }
  // The array already has its full count of two when the second text fails, so the caller sees a
  // null entry and can free the partial result in the usual way.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Veltra Edition]one[SQLSTATE:S1000]", "(null)"}));
  StrList_Free(&out_);
  // The list is emptied only after a complete hand-over, so the retry delivers both texts,
  // including the one that had already been made.
  EXPECT_EQ(DRV_GetErrors(stmtHandle_, &out_), 0);
  EXPECT_EQ(out_.count, 2u) << "the records were kept";
}

}  // namespace
