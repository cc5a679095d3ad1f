// Diagnostics through the exported entry points over the fake agent: record
// texts, SQLSTATEs and lengths (narrow and wide, every buffer size that
// matters, text beyond the BMP), the order in which SQLGetDiagRec and
// SQLError see a queue and a pending number, SQLGetDiagField per handle
// kind, and the failover check.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "odbc/entry/call_frame.h"
#include "tests/unit/stmt_testing.h"
#include "util/coldesc.h"
#include "util/conv.h"

namespace {

// Turns the statement's stored handle into the void pointer that the exported entry points take.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// Filler for output buffers. It is not zero, so even a stray NUL terminator written past the
// stated size changes a guard byte and shows up.
constexpr unsigned char kGuard = 0xEE;

// Text of a wide buffer in standard UTF-8.
std::string Narrow(const SQLWCHAR *wide) {
  // The conversion gets no length, so the wide text must end in a NUL. It returns an allocated
  // copy that has to be freed here, and a null result reads as an empty string.
  char *text = acp_FromWideDup(wide);
  std::string out = text != nullptr ? text : "";
  heap_Free(text);
  return out;
}

// --- One record: texts, states, lengths ----------------------------------------

struct RecordCase {
  const char *name;
  // A marker such as [SQLSTATE:S0002] inside the text supplies the state and is taken off the
  // text. Without one the state is the general error: S1000 for ODBC 2, HY000 for ODBC 3. A blank
  // in front of the text is dropped too.
  const char *agentText;  // queued message, or nullptr for none
  // Shows as a record only when no message is queued. With both set, the queued message is the one
  // read back.
  int32_t pending;        // pending number
  // The version the application asked for decides the spelling of the state: the same message
  // gives S0002 under ODBC 2 and 42S02 under ODBC 3.
  int32_t version;
  char mode;              // 'A' narrow, 'W' wide
  // Counts the terminator: the 47-character text fits whole in 48, while 47 cuts off its last
  // character and turns the result into SQL_SUCCESS_WITH_INFO. Zero copies nothing.
  SQLSMALLINT bufferLength;  // bytes ('A') or characters ('W')
  SQLRETURN rc;
  const char *state;
  const char *copied;     // what the buffer holds, in UTF-8
  // The length before any cut and without the terminator, so a caller can size a second buffer
  // from it.
  SQLSMALLINT length;     // full length: bytes ('A') or UTF-16 units ('W')
};

// GoogleTest picks this overload up to print a parameter, so a failure shows the case's name and
// not a dump of the struct's bytes.
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class Record : public ::testing::TestWithParam<RecordCase> {};

// Sets up one statement with a queued message, a pending number, both or neither, reads record 1
// through the narrow or the wide entry point, and compares all outputs together with the guard
// bytes right behind them.
TEST_P(Record, ReadsBackWholeCharactersAndTheFullLength) {
  const RecordCase &c = GetParam();
  StmtWorld w(c.version);
  OdbcStmt *stmt = w.NewStmt();
  if (c.agentText != nullptr) StmtPostMessage(stmt, c.agentText, 7);
  // Set after the message is posted, so the number the case asks for is the one in place when the
  // record is read.
  stmt->errorNumber = c.pending;
  // A queued message brings back its own native number, 7. A pending number or an empty statement
  // reports 0.
  const SQLINTEGER native = c.agentText != nullptr ? 7 : 0;

  // Guard bytes around every output: nothing may be written past its size.
  std::vector<unsigned char> buffer(2 * 2048 + 16, kGuard);
  // Six wide characters, a five-character state and its NUL, take 12 bytes, so byte 12 is the
  // first guard in wide mode and byte 6 in narrow mode.
  std::vector<unsigned char> state(16, kGuard);
  // Both numbers start at -1 because the cases without any record expect 0: the call has to write
  // them even when it returns SQL_NO_DATA.
  SQLINTEGER gotNative = -1;
  SQLSMALLINT length = -1;
  SQLRETURN rc;
  std::string copied;
  if (c.mode == 'W') {
    rc = SQLGetDiagRecW(SQL_HANDLE_STMT, H(stmt), 1, reinterpret_cast<SQLWCHAR *>(state.data()),
                        &gotNative, reinterpret_cast<SQLWCHAR *>(buffer.data()), c.bufferLength,
                        &length);
    EXPECT_EQ(Narrow(reinterpret_cast<SQLWCHAR *>(state.data())), c.state);
    EXPECT_EQ(state[12], kGuard);
    // With a length of 0 the buffer still holds nothing but guard bytes and has no terminator to
    // stop at, so it must not be read as text.
    if (c.bufferLength > 0) copied = Narrow(reinterpret_cast<SQLWCHAR *>(buffer.data()));
    // The length is in characters here, hence the factor 2. The largest case, 2048, checks byte
    // 4096, which the extra 16 bytes of the buffer keep in range. With length 0 this proves that
    // the first byte was left alone.
    EXPECT_EQ(buffer[2 * c.bufferLength], kGuard);
  } else {
    rc = SQLGetDiagRec(SQL_HANDLE_STMT, H(stmt), 1, state.data(), &gotNative, buffer.data(),
                       c.bufferLength, &length);
    EXPECT_STREQ(reinterpret_cast<char *>(state.data()), c.state);
    EXPECT_EQ(state[6], kGuard);
    if (c.bufferLength > 0) copied = reinterpret_cast<char *>(buffer.data());
    EXPECT_EQ(buffer[c.bufferLength], kGuard);
  }
  EXPECT_EQ(rc, c.rc);
  EXPECT_EQ(gotNative, native);
  EXPECT_EQ(copied, c.copied);
  EXPECT_EQ(length, c.length);
}

// Starts with a blank on purpose; the copied text expected for it is TNF, without the blank and
// without the marker.
#define TABLE_NOT_FOUND " [Veltra Edition]Table not found[SQLSTATE:S0002]"
#define TNF "[Tarnwick][ODBC][Veltra Edition]Table not found"  // 47 bytes
#define SEQ "[Tarnwick][ODBC][Driver]Function sequence error"   // 47 bytes
#define EMOJI "\xF0\x9F\x98\x80"                                // U+1F600
// U+1F600 as its two UTF-16 surrogates, D83D and DE00, each encoded in three bytes. It takes six
// bytes where standard UTF-8 takes four.
#define EMOJI_MODIFIED "\xED\xA0\xBD\xED\xB8\x80"               // the same, one unit at a time
// The table below keeps bare pointers into these strings, so they need static storage. They are
// initialised in the order written, which lets the later ones build on the earlier ones; keep that
// order.
const std::string kLong(600, 'x');
const std::string kLongText = kLong + "[SQLSTATE:S1000]";
// 16 bytes of prefix and 600 of text make the 616 that the length checks expect. The marker does
// not count.
const std::string kLongCopied = "[Tarnwick][ODBC]" + kLong;
std::string Repeat(const char *s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
// Tells bytes from characters: with the 16-byte prefix the narrow length is 1,216, while the wide
// length is 616 units.
const std::string kAccents = Repeat("\xC3\xA9", 600);  // 600 x U+00E9, 1,200 bytes
const std::string kAccentsText = kAccents + "[SQLSTATE:S1000]";
const std::string kAccentsCopied = "[Tarnwick][ODBC]" + kAccents;

// The cut cases follow from the 16-byte prefix. A narrow buffer of 20 leaves room for 19 bytes:
// prefix and "Gr" take 18, the two-byte letter would need 20, so it is dropped whole. With the
// separately encoded halves, room for 20 bytes would fit the first half exactly (17 + 3), yet it
// is left out because half a character is useless. In wide mode a buffer of 20 has room for 19
// units, 17 + 2 for the pair; a buffer of 19 could hold one half only and stops at 17.
INSTANTIATE_TEST_SUITE_P(
    Texts, Record,
    ::testing::Values(
        RecordCase{"blank_lead_odbc2", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS, "S0002", TNF, 47},
        RecordCase{"blank_lead_odbc3", TABLE_NOT_FOUND, 0, SQL_OV_ODBC3, 'A', 512, SQL_SUCCESS, "42S02", TNF, 47},
        RecordCase{"blank_lead_wide", TABLE_NOT_FOUND, 0, SQL_OV_ODBC3, 'W', 512, SQL_SUCCESS, "42S02", TNF, 47},
        RecordCase{"pending_shown_without_messages", TABLE_NOT_FOUND, 22, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS,
                   "S0002", TNF, 47},
        RecordCase{"lower_case_marker", "Bad[sqlstate:37000]", 0, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS, "37000",
                   "[Tarnwick][ODBC]Bad", 19},
        RecordCase{"short_state", "x[SQLSTATE:S1]", 0, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS, "S1",
                   "[Tarnwick][ODBC]x", 17},
        RecordCase{"missing_bracket", "x[SQLSTATE:S0002", 0, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS, "S0002",
                   "[Tarnwick][ODBC]x", 17},
        RecordCase{"state_cut_at_five", "x[SQLSTATE:S0002-9]", 0, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS, "S0002",
                   "[Tarnwick][ODBC]x", 17},
        RecordCase{"no_marker_odbc3", "plain", 0, SQL_OV_ODBC3, 'A', 512, SQL_SUCCESS, "HY000",
                   "[Tarnwick][ODBC]plain", 21},
        RecordCase{"pending_odbc2", nullptr, 22, SQL_OV_ODBC2, 'A', 512, SQL_SUCCESS, "S1010", SEQ, 47},
        RecordCase{"pending_odbc3_wide", nullptr, 22, SQL_OV_ODBC3, 'W', 512, SQL_SUCCESS, "HY010", SEQ, 47},
        RecordCase{"pending_without_row", nullptr, 78, SQL_OV_ODBC3, 'A', 512, SQL_SUCCESS, "HY000",
                   "[Tarnwick][ODBC][Driver]Undefined errorcode (78).\nPlease install a newer client.", 80},
        RecordCase{"nothing_odbc3", nullptr, 0, SQL_OV_ODBC3, 'A', 512, SQL_NO_DATA, "00000", "", 0},
        RecordCase{"nothing_wide", nullptr, 0, SQL_OV_ODBC3, 'W', 512, SQL_NO_DATA, "00000", "", 0},
        RecordCase{"buffer_zero", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'A', 0, SQL_SUCCESS_WITH_INFO, "S0002", "", 47},
        RecordCase{"buffer_exact", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'A', 48, SQL_SUCCESS, "S0002", TNF, 47},
        RecordCase{"buffer_one_short", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'A', 47, SQL_SUCCESS_WITH_INFO, "S0002",
                   "[Tarnwick][ODBC][Veltra Edition]Table not foun", 47},
        RecordCase{"wide_buffer_zero", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'W', 0, SQL_SUCCESS_WITH_INFO, "S0002", "",
                   47},
        RecordCase{"wide_buffer_exact", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'W', 48, SQL_SUCCESS, "S0002", TNF, 47},
        RecordCase{"wide_buffer_one_short", TABLE_NOT_FOUND, 0, SQL_OV_ODBC2, 'W', 47, SQL_SUCCESS_WITH_INFO,
                   "S0002", "[Tarnwick][ODBC][Veltra Edition]Table not foun", 47},
        RecordCase{"beyond_510_narrow", kLongText.c_str(), 0, SQL_OV_ODBC2, 'A', 1024, SQL_SUCCESS, "S1000",
                   kLongCopied.c_str(), 616},
        RecordCase{"beyond_510_wide", kLongText.c_str(), 0, SQL_OV_ODBC2, 'W', 1024, SQL_SUCCESS, "S1000",
                   kLongCopied.c_str(), 616},
        RecordCase{"accents_narrow_bytes", kAccentsText.c_str(), 0, SQL_OV_ODBC2, 'A', 2048, SQL_SUCCESS, "S1000",
                   kAccentsCopied.c_str(), 1216},
        RecordCase{"accents_wide_units", kAccentsText.c_str(), 0, SQL_OV_ODBC2, 'W', 2048, SQL_SUCCESS, "S1000",
                   kAccentsCopied.c_str(), 616},
        RecordCase{"accents_wide_cut_full_length", kAccentsText.c_str(), 0, SQL_OV_ODBC2, 'W', 18,
                   SQL_SUCCESS_WITH_INFO, "S1000", "[Tarnwick][ODBC]\xC3\xA9", 616},
        RecordCase{"narrow_cut_inside_two_byte", "Gr\xC3\xB6\xC3\x9F" "e", 0, SQL_OV_ODBC2, 'A', 20,
                   SQL_SUCCESS_WITH_INFO, "S1000", "[Tarnwick][ODBC]Gr", 23},
        RecordCase{"narrow_cut_inside_four_byte", "a" EMOJI "b", 0, SQL_OV_ODBC2, 'A', 21, SQL_SUCCESS_WITH_INFO,
                   "S1000", "[Tarnwick][ODBC]a", 22},
        RecordCase{"narrow_cut_between_modified_halves", "a" EMOJI_MODIFIED "b", 0, SQL_OV_ODBC2, 'A', 21,
                   SQL_SUCCESS_WITH_INFO, "S1000", "[Tarnwick][ODBC]a", 24},
        RecordCase{"wide_pair_kept_whole", "a" EMOJI "b", 0, SQL_OV_ODBC2, 'W', 20, SQL_SUCCESS_WITH_INFO, "S1000",
                   "[Tarnwick][ODBC]a" EMOJI, 20},
        RecordCase{"wide_pair_never_split", "a" EMOJI "b", 0, SQL_OV_ODBC2, 'W', 19, SQL_SUCCESS_WITH_INFO,
                   "S1000", "[Tarnwick][ODBC]a", 20}),
    [](const auto &info) { return info.param.name; });

// Argument errors must leave no trace: afterwards the pending number is still clear and the queue
// still holds its single message.
TEST(RecordArguments, RecordBelowOneAndNegativeBufferAreErrorsThatPostNothing) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  StmtPostMessage(stmt, "one", 1);
  SQLCHAR state[6];
  SQLCHAR text[64];
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, H(stmt), 0, state, nullptr, text, 64, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, H(stmt), 1, state, nullptr, text, -1, nullptr), SQL_ERROR);
  // 5 is not one of the handle types, and the result is SQL_INVALID_HANDLE although the handle
  // itself is valid.
  EXPECT_EQ(SQLGetDiagRec(5, H(stmt), 1, state, nullptr, text, 64, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(stmt->errorNumber, ERR_NONE);
  // Reading by record number does not consume, so record 1 is still there after the failed calls,
  // and for the SQLError call further down.
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).text, "[Tarnwick][ODBC]one");
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 2).rc, SQL_NO_DATA);
  // SQLError with a negative length copies nothing and still consumes.
  text[0] = 'z';
  SQLSMALLINT length = 0;
  // A negative length is an error for SQLGetDiagRec but not here: it is treated as no room at all,
  // and the full length is still reported, 16 for the prefix plus 3 for "one".
  EXPECT_EQ(SQLError(nullptr, nullptr, H(stmt), state, nullptr, text, -5, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text[0], 'z');
  EXPECT_EQ(length, 19);
  // With no handle given at all there is nothing to read from.
  EXPECT_EQ(SQLError(nullptr, nullptr, nullptr, state, nullptr, text, 64, &length), SQL_INVALID_HANDLE);
}

// --- Queues and pending numbers: which records show, and in what order --------

struct OrderCase {
  const char *name;
  // At most three, the number of texts the test has to hand.
  int texts;                          // agent texts queued (one batch, native 5)
  int32_t pending;
  // The size of this list is also the expected SQL_DIAG_NUMBER.
  std::vector<std::string> records;   // SQLGetDiagRec 1, 2, ... bodies until SQL_NO_DATA
  std::vector<std::string> errors;    // SQLError's bodies until SQL_NO_DATA
};

void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class Order : public ::testing::TestWithParam<OrderCase> {};

// The message of a record without its prefix.
std::string Body(const std::string &text) {
  // Messages collected from the agent carry this longer prefix. Driver messages for a pending
  // number do not, so they come back unchanged and are compared in full.
  const std::string agent = "[Tarnwick][ODBC][Veltra Edition]";
  if (text.rfind(agent, 0) == 0) return text.substr(agent.size());
  return text;
}

// Reads the same statement twice: first by record number, which leaves the queue as it is, then
// through SQLError, which empties it. The two loops cannot change places, because after the second
// there is nothing left to count.
TEST_P(Order, GetDiagRecCountsAndSqlErrorConsumes) {
  const OrderCase &c = GetParam();
  // A new world per pass, since the SQLError loop uses up the diagnostics of the one before.
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    StmtWorld w;
    OdbcStmt *stmt = w.NewStmt();
    const char *names[] = {"one", "two", "three"};
    for (int i = 0; i < c.texts; ++i) w.fake.PostError(stmt->agentStmt, names[i], "S0001", 5);
    if (c.texts > 0) {
      EXPECT_TRUE(StmtCollectMessages(stmt));
    }
    // Set after collecting, so number and messages are present together and the test can show that
    // the messages hide the number.
    stmt->errorNumber = c.pending;

    SQLINTEGER count = -1;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, H(stmt), 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, static_cast<SQLINTEGER>(c.records.size()));
    // Runs one step past the last record to check the end as well: SQL_NO_DATA, state 00000 and an
    // empty text.
    for (size_t i = 0; i <= c.records.size(); ++i) {
      const ReadRecord r = GetRec(SQL_HANDLE_STMT, H(stmt), static_cast<SQLSMALLINT>(i + 1));
      if (i == c.records.size()) {
        EXPECT_EQ(r.rc, SQL_NO_DATA);
        EXPECT_EQ(r.state, "00000");
        EXPECT_EQ(r.text, "");
      } else {
        EXPECT_EQ(r.rc, SQL_SUCCESS);
        EXPECT_EQ(Body(r.text), c.records[i]);
        EXPECT_EQ(r.native, c.texts > 0 ? 5 : 0);
      }
    }
    for (size_t i = 0; i <= c.errors.size(); ++i) {
      SQLINTEGER native = -1;
      SQLSMALLINT length = -1;
      std::string text;
      SQLRETURN rc;
      if (wide) {
        SQLWCHAR state[6], buffer[256];
        rc = SQLErrorW(HandleOf(w.env->handle), w.Dbc(), H(stmt), state, &native, buffer, 256, &length);
        text = Narrow(buffer);
      } else {
        SQLCHAR state[6], buffer[256];
        rc = SQLError(HandleOf(w.env->handle), w.Dbc(), H(stmt), state, &native, buffer, 256, &length);
        text = reinterpret_cast<char *>(buffer);
      }
      if (i == c.errors.size()) {
        EXPECT_EQ(rc, SQL_NO_DATA);
      } else {
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(Body(text), c.errors[i]);
        // Holds in the wide pass too, because the texts are ASCII and one character is one byte
        // after conversion.
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(text.size()));
      }
    }
    // Draining clears the pending number even where it was hidden by messages and never reported,
    // so it cannot surface later as a late error.
    EXPECT_EQ(stmt->errorNumber, ERR_NONE);
  }
}

// The text of pending number 22. It has no agent prefix, so Body leaves it whole.
const char *const kSeq = "[Tarnwick][ODBC][Driver]Function sequence error";

INSTANTIATE_TEST_SUITE_P(
    Queues, Order,
    ::testing::Values(OrderCase{"empty", 0, 0, {}, {}},
                      OrderCase{"pending_only", 0, 22, {kSeq}, {kSeq}},
                      OrderCase{"one_text", 1, 0, {"one"}, {"one"}},
                      OrderCase{"one_text_pending_hidden", 1, 22, {"one"}, {"one"}},
                      OrderCase{"three_texts", 3, 0, {"one", "two", "three"}, {"one", "two", "three"}},
                      OrderCase{"three_texts_pending", 3, 22, {"one", "two", "three"}, {"one", "two", "three"}}),
    [](const auto &info) { return info.param.name; });

// One collection on the statement also fetches the messages waiting on its connection and puts
// them behind the statement's own.
TEST(Queues, StatementMessagesComeBeforeTheConnectionsAndEmptySlotsPostNothing) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  w.fake.PostError(stmt->agentStmt, "stmt one", "S0001", 9);
  w.fake.PostError(stmt->agentStmt, "", "S0001", 9, false);  // a record without text
  w.fake.PostError(stmt->agentStmt, "stmt two", "S0002", 3);
  w.fake.PostError(w.conn->agentConn, "conn one", "08S01", 4);
  EXPECT_TRUE(StmtCollectMessages(stmt));
  // "stmt two" was posted with 3 but is expected with 9, the number its batch began with. The
  // connection's message belongs to another batch and keeps its 4.
  const std::vector<std::pair<std::string, SQLINTEGER>> expected = {
      {"stmt one", 9}, {"stmt two", 9}, {"conn one", 4}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const ReadRecord r = GetRec(SQL_HANDLE_STMT, H(stmt), static_cast<SQLSMALLINT>(i + 1));
    EXPECT_EQ(Body(r.text), expected[i].first);
    EXPECT_EQ(r.native, expected[i].second);
  }
  // Four texts were posted and three records exist: the one without text takes up no record
  // number.
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 4).rc, SQL_NO_DATA);
  // Nothing is waiting at the agent any more, and a collection that finds nothing says so with
  // false.
  EXPECT_FALSE(StmtCollectMessages(stmt));
}

// --- SQLGetDiagField -----------------------------------------------------------

enum class Kind { Env, Dbc, Stmt, Desc };
// Selects how the output buffer is read back. None leaves the buffer unchecked, for cases where
// only the return code counts.
enum class Value { None, Int32, Int64, Text };

struct FieldCase {
  const char *name;
  Kind kind;
  // 0 asks for header fields, 1 and up for fields of a record. -1 is an error, while a number past
  // the last record gives SQL_NO_DATA.
  SQLSMALLINT record;
  SQLSMALLINT field;
  SQLRETURN rc;
  Value value;
  // For failing cases this is 0, since the buffer is zeroed beforehand and must still read as 0
  // afterwards.
  int64_t number;    // Int32 / Int64
  const char *text;  // Text
};

void PrintTo(const FieldCase &c, std::ostream *os) { *os << c.name; }

class Field : public ::testing::TestWithParam<FieldCase> {};

// Puts the same pending number on the handle under test, whichever kind it is, and asks for one
// field through both the narrow and the wide entry point.
TEST_P(Field, ByHandleKind) {
  const FieldCase &c = GetParam();
  StmtWorld w;
  // The name reported as server and connection name for connection, statement and descriptor
  // alike. An environment belongs to no single connection and reports an empty name.
  w.conn->dsn = heap_Strdup("MyDsn");
  // The agent's answer behind both SQL_DIAG_ROW_COUNT and SQL_DIAG_CURSOR_ROW_COUNT.
  w.fake.SetInfo(AGENT_STMT_ROW_COUNT, 12);
  OdbcStmt *stmt = w.NewStmt();
  SQLSMALLINT type = SQL_HANDLE_ENV;
  void *handle = HandleOf(w.env->handle);
  // Points at the number of the handle being asked, so that one assignment and one final check
  // serve all handle kinds. Type, handle and this pointer must change together.
  AtomicCell<int32_t> *pending = &w.env->errorNumber;
  switch (c.kind) {
    case Kind::Env:
      break;
    case Kind::Dbc:
      type = SQL_HANDLE_DBC, handle = w.Dbc(), pending = &w.conn->errorNumber;
      break;
    case Kind::Stmt:
      type = SQL_HANDLE_STMT, handle = H(stmt), pending = &stmt->errorNumber;
      break;
    case Kind::Desc:
      type = SQL_HANDLE_DESC, handle = HandleOf(stmt->ipd->handleValue), pending = &stmt->ipd->errorNumber;
      break;
  }
  *pending = 1;  // IM001

  for (const char mode : {'A', 'W'}) {
    SCOPED_TRACE(mode);
    unsigned char value[256];
    // Cleared for each mode, so a value written by the narrow call cannot pass for one from the
    // wide call.
    std::memset(value, 0, sizeof value);
    SQLSMALLINT length = -1;
    const SQLRETURN rc =
        mode == 'A' ? SQLGetDiagField(type, handle, c.record, c.field, value, sizeof value, &length)
                    : SQLGetDiagFieldW(type, handle, c.record, c.field, value, sizeof value, &length);
    EXPECT_EQ(rc, c.rc);
    switch (c.value) {
      case Value::Int32: {
        SQLINTEGER n;
        std::memcpy(&n, value, sizeof n);
        EXPECT_EQ(n, c.number);
        break;
      }
      case Value::Int64: {
        SQLLEN n;
        std::memcpy(&n, value, sizeof n);
        EXPECT_EQ(n, c.number);
        break;
      }
      case Value::Text:
        if (mode == 'A') {
          EXPECT_STREQ(reinterpret_cast<char *>(value), c.text);
          EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.text)));
        } else {
          EXPECT_EQ(Narrow(reinterpret_cast<SQLWCHAR *>(value)), c.text);
          // SQLGetDiagFieldW measures in bytes, both for the buffer size and the reported length,
          // unlike SQLGetDiagRecW, which counts characters. "IM001" gives 10.
          EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * std::strlen(c.text)));  // ASCII texts: bytes
        }
        break;
      case Value::None:
        break;
    }
    // Reading diagnostics never changes them.
    EXPECT_EQ(*pending, 1);
  }
}

#define IM001 "[Tarnwick][ODBC][Driver]Driver does not support this function"

// Row and column numbers belong to statements: there they read -2, the ODBC value for unknown, and
// on other handles they are errors. An unknown field is also an error in the header, but in a
// record it succeeds with 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, Field,
    ::testing::Values(
        FieldCase{"env_number", Kind::Env, 0, SQL_DIAG_NUMBER, SQL_SUCCESS, Value::Int32, 1, nullptr},
        FieldCase{"desc_number", Kind::Desc, 0, SQL_DIAG_NUMBER, SQL_SUCCESS, Value::Int32, 1, nullptr},
        FieldCase{"stmt_returncode", Kind::Stmt, 0, SQL_DIAG_RETURNCODE, SQL_SUCCESS, Value::Int32, 0, nullptr},
        FieldCase{"stmt_row_count", Kind::Stmt, 0, SQL_DIAG_ROW_COUNT, SQL_SUCCESS, Value::Int64, 12, nullptr},
        FieldCase{"stmt_cursor_row_count", Kind::Stmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, SQL_SUCCESS, Value::Int64, 12,
                  nullptr},
        FieldCase{"dbc_row_count", Kind::Dbc, 0, SQL_DIAG_ROW_COUNT, SQL_ERROR, Value::Int64, 0, nullptr},
        FieldCase{"stmt_dynamic_function", Kind::Stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, SQL_SUCCESS, Value::Text, 0,
                  ""},
        FieldCase{"desc_dynamic_function", Kind::Desc, 0, SQL_DIAG_DYNAMIC_FUNCTION, SQL_ERROR, Value::None, 0,
                  nullptr},
        FieldCase{"stmt_dynamic_function_code", Kind::Stmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, SQL_SUCCESS,
                  Value::Int32, 0, nullptr},
        FieldCase{"header_unknown", Kind::Env, 0, SQL_DIAG_SQLSTATE, SQL_ERROR, Value::None, 0, nullptr},
        FieldCase{"env_sqlstate", Kind::Env, 1, SQL_DIAG_SQLSTATE, SQL_SUCCESS, Value::Text, 0, "IM001"},
        FieldCase{"desc_native", Kind::Desc, 1, SQL_DIAG_NATIVE, SQL_SUCCESS, Value::Int32, 0, nullptr},
        FieldCase{"stmt_message", Kind::Stmt, 1, SQL_DIAG_MESSAGE_TEXT, SQL_SUCCESS, Value::Text, 0, IM001},
        FieldCase{"dbc_class_origin_im", Kind::Dbc, 1, SQL_DIAG_CLASS_ORIGIN, SQL_SUCCESS, Value::Text, 0,
                  "ODBC 3.0"},
        FieldCase{"dbc_subclass_origin_im", Kind::Dbc, 1, SQL_DIAG_SUBCLASS_ORIGIN, SQL_SUCCESS, Value::Text, 0,
                  "ODBC 3.0"},
        FieldCase{"env_connection_name", Kind::Env, 1, SQL_DIAG_CONNECTION_NAME, SQL_SUCCESS, Value::Text, 0, ""},
        FieldCase{"dbc_server_name", Kind::Dbc, 1, SQL_DIAG_SERVER_NAME, SQL_SUCCESS, Value::Text, 0, "MyDsn"},
        FieldCase{"stmt_connection_name", Kind::Stmt, 1, SQL_DIAG_CONNECTION_NAME, SQL_SUCCESS, Value::Text, 0,
                  "MyDsn"},
        FieldCase{"desc_connection_name", Kind::Desc, 1, SQL_DIAG_CONNECTION_NAME, SQL_SUCCESS, Value::Text, 0,
                  "MyDsn"},
        FieldCase{"stmt_row_number", Kind::Stmt, 1, SQL_DIAG_ROW_NUMBER, SQL_SUCCESS, Value::Int64, -2, nullptr},
        FieldCase{"dbc_row_number", Kind::Dbc, 1, SQL_DIAG_ROW_NUMBER, SQL_ERROR, Value::Int64, 0, nullptr},
        FieldCase{"stmt_column_number", Kind::Stmt, 1, SQL_DIAG_COLUMN_NUMBER, SQL_SUCCESS, Value::Int32, -2,
                  nullptr},
        FieldCase{"desc_column_number", Kind::Desc, 1, SQL_DIAG_COLUMN_NUMBER, SQL_ERROR, Value::Int32, 0, nullptr},
        FieldCase{"record_unknown_field", Kind::Stmt, 1, 9999, SQL_SUCCESS, Value::Int32, 0, nullptr},
        FieldCase{"record_beyond_count", Kind::Stmt, 2, SQL_DIAG_SQLSTATE, SQL_NO_DATA, Value::None, 0, nullptr},
        FieldCase{"record_negative", Kind::Stmt, -1, SQL_DIAG_SQLSTATE, SQL_ERROR, Value::None, 0, nullptr}),
    [](const auto &info) { return info.param.name; });

// A row count the agent cannot give fails the question alone: the
// statement's pending number and queue stay what they were.
TEST(FieldRowCount, AFailedQuestionLeavesTheDiagnosticsAlone) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // The failure carries a different error than the pending one set below, so an overwritten number
  // would be noticed.
  w.fake.FailAt(AGENT_SLOT_DRV_GetInfo, 1, ERR_LINK_FAILURE);
  StmtPostMessage(stmt, "[Veltra Edition]Earlier failure[SQLSTATE:S1000]", 3);
  stmt->errorNumber = ERR_FUNCTION_SEQUENCE;
  // An arbitrary start value that shows the output is not touched when the question fails.
  SQLLEN rows = 77;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, H(stmt), 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(rows, 77);
  EXPECT_EQ(stmt->errorNumber, ERR_FUNCTION_SEQUENCE);
  SQLINTEGER count = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, H(stmt), 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
  // Only the queued message counts. The pending number stays hidden behind it, as with
  // SQLGetDiagRec.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).text, "[Tarnwick][ODBC][Veltra Edition]Earlier failure");
}

TEST(FieldText, ACutMessageSaysSoAndReportsTheFullLength) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  StmtPostMessage(stmt, kLongText.c_str(), 0);
  // Narrow: 10 bytes hold 9 and a NUL.
  char narrow[10];
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, H(stmt), 1, SQL_DIAG_MESSAGE_TEXT, narrow, sizeof narrow, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(narrow, "[Tarnwick");
  EXPECT_EQ(length, 616);
  // The whole text beyond 510 bytes comes back.
  std::vector<char> whole(1024);
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, H(stmt), 1, SQL_DIAG_MESSAGE_TEXT, whole.data(), 1024, &length),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(whole.data()), kLongCopied);
  // Wide, sized in bytes: 10 bytes hold 4 characters and a NUL.
  SQLWCHAR wide[5];
  EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, H(stmt), 1, SQL_DIAG_MESSAGE_TEXT, wide, sizeof wide, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Narrow(wide), "[Tar");
  // The full length in bytes, 1,232, although only 8 bytes of text were copied.
  EXPECT_EQ(length, 2 * 616);
}

// --- Failover --------------------------------------------------------------------

struct FailoverCase {
  const char *name;
  int32_t pending;
  // Queued in this order before the handler returns. The failover notice may stand behind other
  // messages.
  std::vector<const char *> texts;
  SQLRETURN handlerResult;
  // A pending number rewrites the handler's result: 183 turns SQL_ERROR into
  // SQL_SUCCESS_WITH_INFO, and 184 turns SQL_SUCCESS_WITH_INFO into SQL_ERROR. A notice found only
  // in the texts raises the event but leaves the result as it was.
  SQLRETURN result;
  int32_t event;  // 0: the callback is not called
};

// The callback is a plain function, so what it was given reaches the test through these globals.
int32_t g_event = 0;
void *g_context = nullptr;
int32_t Callback(int32_t event, void *context, void *reserved) {
  g_event = event;
  g_context = context;
  EXPECT_EQ(reserved, nullptr);
  // No case expects 99, so the comparison of results fails if the callback's return value ever
  // becomes the result of the call.
  return 99;
}

// The handlers receive nothing but their handle, so the current case has to be set here before
// CallODBC runs them.
const FailoverCase *g_case = nullptr;
SQLRETURN FailingStmtCall(OdbcStmt *stmt) {
  for (const char *text : g_case->texts) StmtPostMessage(stmt, text, 0);
  stmt->errorNumber = g_case->pending;
  return g_case->handlerResult;
}
// Does on the connection what FailingStmtCall does on the statement, so both owners of diagnostics
// go through the same cases.
SQLRETURN FailingConnCall(OdbcConn *conn) {
  for (const char *text : g_case->texts) (void)DiagPostMessage(&conn->messages, text, 0);
  conn->errorNumber = g_case->pending;
  return g_case->handlerResult;
}
// Wraps the handlers as call entries, because the failover check is part of CallODBC and would not
// run if they were called directly.
constexpr auto ce_TestFailStmt = MakeCallEntry<HK_STMT>("TestFailStmt", 1, 0, "", &FailingStmtCall);
constexpr auto ce_TestFailConn = MakeCallEntry<HK_DBC>("TestFailConn", 1, 0, "", &FailingConnCall);

void PrintTo(const FailoverCase &c, std::ostream *os) { *os << c.name; }

class Failover : public ::testing::TestWithParam<FailoverCase> {};

TEST_P(Failover, EventsAndResults) {
  g_case = &GetParam();
  for (const bool onStatement : {true, false}) {
    SCOPED_TRACE(onStatement ? "statement" : "connection");
    StmtWorld w;
    OdbcStmt *stmt = w.NewStmt();
    int context = 0;
    // The callback sits on the connection, also when the failing call is made on one of its
    // statements.
    w.conn->failoverCallback = &Callback;
    w.conn->failoverContext = &context;
    // Reset for each pass, otherwise an event from the statement pass would hide a missing one in
    // the connection pass.
    g_event = 0;
    g_context = nullptr;
    const SQLRETURN rc = onStatement ? CallODBC(ce_TestFailStmt, H(stmt)) : CallODBC(ce_TestFailConn, w.Dbc());
    EXPECT_EQ(rc, GetParam().result);
    EXPECT_EQ(g_event, GetParam().event);
    if (GetParam().event != 0) {
      // Compares addresses: the application's context pointer must arrive unchanged.
      EXPECT_EQ(g_context, &context);
    }
    // Whatever the outcome, the connection must not stay marked busy once the call is over.
    EXPECT_EQ(w.conn->busy, nullptr);
  }
}

// The text cases recognise the notice in the first or in a later message: in "aborted_second_text"
// the link error comes first and event 17 is still raised. Errors unrelated to failover, and
// SQL_NO_DATA, pass through with no event.
INSTANTIATE_TEST_SUITE_P(
    Codes, Failover,
    ::testing::Values(
        FailoverCase{"completed_pending", 183, {}, SQL_ERROR, SQL_SUCCESS_WITH_INFO, 16},
        FailoverCase{"aborted_pending", 184, {}, SQL_SUCCESS_WITH_INFO, SQL_ERROR, 17},
        FailoverCase{"completed_only_text", 54, {"[Veltra Edition]Failover completed.[SQLSTATE:IM500]"}, SQL_ERROR,
                     SQL_ERROR, 16},
        FailoverCase{"aborted_second_text", 54,
                     {"[Veltra Edition]Link lost[SQLSTATE:08S01]", "[Veltra Edition]Failover aborted.[SQLSTATE:IM501]"},
                     SQL_ERROR, SQL_ERROR, 17},
        FailoverCase{"unrelated", 54, {"[Veltra Edition]Link lost[SQLSTATE:08S01]"}, SQL_ERROR, SQL_ERROR, 0},
        FailoverCase{"no_data_unrelated", 0, {}, SQL_NO_DATA, SQL_NO_DATA, 0}),
    [](const auto &info) { return info.param.name; });

}  // namespace
