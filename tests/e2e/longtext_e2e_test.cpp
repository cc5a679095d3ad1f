// A long text column (TEXT on PostgreSQL, CLOB on H2) among other columns,
// through the unixODBC Driver Manager in both builds, read while the
// driver changes how many rows a streamed result brings per round trip:
// 6,000 rows (more than a static cache keeps in memory) whose first 1,500
// texts are short (0 to 399 characters, some beyond what a block carries
// inline), with NULLs and empty strings, and whose later rows add values of
// 100,000 characters, alone and in a run of 20. Each row of a table of
// readings (forward-only and static; bound row arrays of 100 with the text
// cut at 4,000 bytes, or one row at a time with SQLGetData in pieces; with
// autocommit on, and off, where PostgreSQL streams the result) must give
// every value as stored: indicator, bytes, 01004 on a cut, SQL_NO_DATA
// after the last piece. The static readings then go back to rows read
// before (ABSOLUTE) and read them again.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 6000;
constexpr int kBig = 100000;         // characters of a large value, after its "big<id>" head
constexpr SQLULEN kArray = 100;      // row array of the bound readings
constexpr SQLLEN kBoundBytes = 4002;  // bound text buffer, terminator included
constexpr size_t kPieceBytes = 7000;  // SQLGetData buffer, terminator included

bool IsBig(int id) { return (id >= 1500 && id % 250 == 0) || (id >= 4000 && id <= 4019); }

// The text stored in row id; false for NULL. Mirrors InsertSql.
bool ValueOf(int id, std::string *out) {
  if (id % 7 == 0) return false;
  out->clear();
  if (IsBig(id)) {
    *out = "big" + std::to_string(id) + std::string(kBig, 'z');
  } else if (id % 11 != 0) {
    const int length = id * 37 % 400;
    for (int i = 0; i < length; ++i) *out += static_cast<char>('a' + (id % 26 + i) % 26);
  }
  return true;
}

std::string InsertSql(Backend b) {
  const std::string range = b == Backend::kPostgres ? "generate_series(1, " + std::to_string(kRows) + ") g(x)"
                                                    : "system_range(1, " + std::to_string(kRows) + ") s(x)";
  return "insert into lt_text select x, x * 3, case when mod(x, 7) = 0 then null "
         "when (x >= 1500 and mod(x, 250) = 0) or x between 4000 and 4019 "
         "then concat('big', cast(x as varchar(12)), repeat('z', " + std::to_string(kBig) + ")) "
         "when mod(x, 11) = 0 then '' "
         "else substr(repeat('abcdefghijklmnopqrstuvwxyz', 17), 1 + mod(x, 26), mod(x * 37, 400)) end, "
         "x + 0.25 from " + range;
}

// One way of reading the table.
struct Reading {
  const char *name;
  SQLULEN cursor;   // SQL_CURSOR_FORWARD_ONLY or SQL_CURSOR_STATIC
  bool bound;       // row arrays of kArray with the text bound; else row by row with SQLGetData
  bool autocommit;  // off: PostgreSQL streams the result by its fetch size
};

constexpr Reading kReadings[] = {
    {"forward-only, bound, autocommit on", SQL_CURSOR_FORWARD_ONLY, true, true},
    {"forward-only, bound, autocommit off", SQL_CURSOR_FORWARD_ONLY, true, false},
    {"forward-only, GetData in pieces, autocommit on", SQL_CURSOR_FORWARD_ONLY, false, true},
    {"forward-only, GetData in pieces, autocommit off", SQL_CURSOR_FORWARD_ONLY, false, false},
    {"static, bound, autocommit on", SQL_CURSOR_STATIC, true, true},
    {"static, bound, autocommit off", SQL_CURSOR_STATIC, true, false},
    {"static, GetData in pieces, autocommit on", SQL_CURSOR_STATIC, false, true},
    {"static, GetData in pieces, autocommit off", SQL_CURSOR_STATIC, false, false},
};

// Rows a static reading goes back to: large, NULL, empty, short, and the
// first of the run of large values.
constexpr int kRevisits[] = {4000, 1750, 14, 22, 1, 5901};

class LongTextE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table lt_text");
    ASSERT_TRUE(Exec(std::string("create table lt_text (id int primary key, n int, t ") +
                     (backend() == Backend::kPostgres ? "text" : "clob") + ", d double precision)"));
    ASSERT_TRUE(Exec(InsertSql(backend())));
  }
  void TearDown() override {
    if (connected_) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
      CloseAndDrop("lt_text");
    }
    E2eTest::TearDown();
  }

  SQLSMALLINT TextType() const { return wide() ? SQL_C_WCHAR : SQL_C_CHAR; }
  size_t Unit() const { return wide() ? sizeof(SQLWCHAR) : 1; }
  // Buffer bytes (without terminator) as UTF-8 (the values are ASCII).
  std::string AsUtf8(const char *bytes, size_t size) const {
    if (!wide()) return std::string(bytes, size);
    return Narrow(reinterpret_cast<const SQLWCHAR *>(bytes), size / sizeof(SQLWCHAR));
  }
  SQLLEN Reported(const std::string &ascii) const { return static_cast<SQLLEN>(ascii.size() * Unit()); }

  // Opens the reading's cursor over the table in key order.
  bool Open(const Reading &how) {
    if (!CheckDbc(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(how.autocommit ? SQL_AUTOCOMMIT_ON
                                                                                : SQL_AUTOCOMMIT_OFF),
                                    0),
                  "autocommit")) {
      return false;
    }
    const SQLULEN array = how.bound ? kArray : 1;
    return CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(how.cursor), 0),
                     "cursor type") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(array), 0),
                     "row array") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "rows fetched") &&
           CheckStmt(ExecDirect(stmt_, "select id, n, t, d from lt_text order by id"), "select");
  }

  // Ends the reading: the cursor closed, the statement back to defaults.
  void Close() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  }

  // The bound rowset of the last fetch (rc its return) against the rows
  // from first on: keys, numbers, each text's indicator and bytes (cut to
  // the buffer), 01004 exactly when a text was cut.
  void ExpectBoundRowset(SQLRETURN rc, int first, const std::string &where) {
    const size_t room = static_cast<size_t>(kBoundBytes) / Unit() - 1;  // characters a cell keeps
    bool cut = false;
    for (SQLULEN r = 0; r < fetched_; ++r) {
      const int id = first + static_cast<int>(r);
      SCOPED_TRACE(where + ", row " + std::to_string(id));
      ASSERT_EQ(id_[r], id);
      EXPECT_EQ(n_[r], id * 3);
      EXPECT_EQ(d_[r], id + 0.25);
      std::string want;
      if (!ValueOf(id, &want)) {
        EXPECT_EQ(tInd_[r], SQL_NULL_DATA);
        continue;
      }
      EXPECT_EQ(tInd_[r], Reported(want));
      const char *cell = &text_[r * static_cast<size_t>(kBoundBytes)];
      const size_t kept = want.size() < room ? want.size() : room;
      EXPECT_EQ(AsUtf8(cell, kept * Unit()), want.substr(0, kept));
      EXPECT_EQ(std::memcmp(cell + kept * Unit(), "\0\0", Unit()), 0) << "no terminator after the text";
      cut = cut || want.size() > room;
    }
    EXPECT_EQ(rc, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << where;
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
    }
  }

  // The text of the current row by SQLGetData in pieces against row id:
  // every piece but the last 01004 with the length still to come, the last
  // SQL_SUCCESS, then SQL_NO_DATA; NULL as SQL_NULL_DATA once.
  void ExpectPieces(int id, const std::string &where) {
    SCOPED_TRACE(where + ", row " + std::to_string(id));
    SQLINTEGER key = 0, n = 0;
    SQLLEN keyInd = 0, nInd = 0, ind = 0;
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &key, 0, &keyInd), "get id"));
    ASSERT_EQ(key, id);
    std::string want;
    const bool isValue = ValueOf(id, &want);
    std::vector<char> piece(kPieceBytes);
    const size_t room = kPieceBytes / Unit() - 1;  // characters a piece holds
    std::string got;
    SQLRETURN rc;
    int pieces = 0;
    while ((rc = SQLGetData(stmt_, 3, TextType(), piece.data(), static_cast<SQLLEN>(kPieceBytes), &ind)) !=
           SQL_NO_DATA) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      ASSERT_LT(++pieces, 100) << "the pieces do not end";
      if (ind == SQL_NULL_DATA) {
        EXPECT_FALSE(isValue) << "NULL for a value";
        EXPECT_EQ(pieces, 1);
        break;
      }
      ASSERT_TRUE(isValue) << "a value for NULL";
      const std::string left = want.substr(got.size());
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
        EXPECT_EQ(ind, Reported(left)) << "piece " << pieces;
        got += AsUtf8(piece.data(), room * Unit());
      } else {
        EXPECT_EQ(ind, Reported(left)) << "piece " << pieces;
        got += AsUtf8(piece.data(), static_cast<size_t>(ind));
      }
    }
    if (isValue) {
      EXPECT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want) << "the pieces differ from the value";
      EXPECT_EQ(pieces, want.empty() ? 1 : static_cast<int>((want.size() + room - 1) / room));
    }
    ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 2, SQL_C_SLONG, &n, 0, &nInd), "get n"));
    EXPECT_EQ(n, id * 3);
  }

  void BindAll() {
    id_.assign(kArray, 0);
    n_.assign(kArray, 0);
    d_.assign(kArray, 0);
    text_.assign(kArray * static_cast<size_t>(kBoundBytes), '\x7f');
    tInd_.assign(kArray, 0);
    idInd_.assign(kArray, 0);
    nInd_.assign(kArray, 0);
    dInd_.assign(kArray, 0);
    SQLBindCol(stmt_, 1, SQL_C_SLONG, id_.data(), 0, idInd_.data());
    SQLBindCol(stmt_, 2, SQL_C_SLONG, n_.data(), 0, nInd_.data());
    SQLBindCol(stmt_, 3, TextType(), text_.data(), kBoundBytes, tInd_.data());
    SQLBindCol(stmt_, 4, SQL_C_DOUBLE, d_.data(), 0, dInd_.data());
  }

  SQLULEN fetched_ = 0;
  std::vector<SQLINTEGER> id_, n_;
  std::vector<double> d_;
  std::vector<char> text_;
  std::vector<SQLLEN> idInd_, nInd_, tInd_, dInd_;
};

TEST_P(LongTextE2e, EveryReadingGivesTheStoredValues) {
  if (!connected_) return;
  for (const Reading &how : kReadings) {
    SCOPED_TRACE(how.name);
    ASSERT_TRUE(Open(how));
    SQLULEN type = 0;
    SQLGetStmtAttr(stmt_, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    ASSERT_EQ(type, how.cursor) << "the cursor type was changed";
    if (how.bound) BindAll();
    int next = 1;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(stmt_, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "fetch after row " << next - 1 << ": "
                                     << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      if (how.bound) {
        ASSERT_EQ(fetched_, static_cast<SQLULEN>(kRows - next + 1 < 100 ? kRows - next + 1 : 100));
        ExpectBoundRowset(rc, next, "NEXT");
        next += static_cast<int>(fetched_);
      } else {
        ASSERT_EQ(fetched_, 1u);
        ExpectPieces(next, "NEXT");
        ++next;
      }
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(next, kRows + 1);
    if (how.cursor == SQL_CURSOR_STATIC) {
      for (const int id : kRevisits) {
        const std::string where = "ABSOLUTE " + std::to_string(id);
        rc = SQLFetchScroll(stmt_, SQL_FETCH_ABSOLUTE, id);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << where << ": " << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
        if (how.bound) {
          ASSERT_EQ(fetched_, static_cast<SQLULEN>(kRows - id + 1 < 100 ? kRows - id + 1 : 100));
          ExpectBoundRowset(rc, id, where);
        } else {
          ExpectPieces(id, where);
        }
        if (HasFatalFailure()) return;
      }
    }
    Close();
  }
}

// Values of a long text column (TEXT on PostgreSQL, CLOB on H2 and HSQLDB)
// written through parameters and read back on H2, HSQLDB and PostgreSQL,
// both builds: NULL, empty, short, non-ASCII of 2, 3 and 4 UTF-8 bytes (the
// last outside the BMP, a surrogate pair in UTF-16), values at and just over
// the 256 bytes (UTF-16 units in the Unicode build) that a forward-only
// block carries inline, some at the limit in one build and over it in the
// other, and a value of about 3 MB of mixed text. Each reading must give
// back the very bytes (UTF-8, or UTF-16 in the Unicode build) of what was
// written: bound in one rowset with a buffer shorter than most values (the
// full length in the indicator, a prefix kept, 01004), and by SQLGetData in
// pieces with the key bound or read by SQLGetData too.
struct TextValue {
  const char *name;
  bool isNull;
  std::string utf8;
};

std::string Repeat(const std::string &unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

constexpr const char kTwoByte[] = "\xC3\xA9";             // U+00E9
constexpr const char kThreeByte[] = "\xE2\x82\xAC";       // U+20AC
constexpr const char kFourByte[] = "\xF0\x9F\x98\x80";    // U+1F600, outside the BMP
constexpr const char kFourByteB[] = "\xF0\x9D\x84\x9E";   // U+1D11E

const std::vector<TextValue> &Values() {
  static const std::vector<TextValue> values = {
      {"Null", true, ""},
      {"Empty", false, ""},
      {"Short", false, "abc"},
      {"TwoByte", false, std::string("caf") + kTwoByte + " cr" + kTwoByte + "me"},
      {"ThreeByte", false, std::string(kThreeByte) + " 12 " + kThreeByte},
      {"OutsideBmp", false, std::string("x") + kFourByte + "y" + kFourByteB},
      {"AsciiAtInline", false, std::string(256, 'a')},
      {"AsciiOverInline", false, std::string(257, 'b')},
      // 256 UTF-8 bytes, 128 UTF-16 units.
      {"TwoByteAtInlineNarrow", false, Repeat(kTwoByte, 128)},
      // 400 UTF-8 bytes, 200 UTF-16 units.
      {"TwoByteOverInlineNarrow", false, Repeat(kTwoByte, 200)},
      // 512 UTF-8 bytes, 256 UTF-16 units; a cut in a pair.
      {"OutsideBmpAtInlineWide", false, Repeat(kFourByte, 128)},
      // 1 + 516 UTF-8 bytes, 259 UTF-16 units.
      {"OutsideBmpOverInlineWide", false, "z" + Repeat(kFourByteB, 129)},
      {"Megabytes", false,
       "head " + Repeat(std::string("abc") + kTwoByte + kThreeByte + kFourByte + " ", 250000) + " tail"},
  };
  return values;
}

class LongTextValuesE2e : public E2eTest {
 protected:
  static constexpr SQLLEN kCutBytes = 100;    // bound text buffer, terminator included
  static constexpr SQLLEN kPieceBytes = 4098;  // SQLGetData buffer, terminator included

  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table lt_values");
    ASSERT_TRUE(Exec(std::string("create table lt_values (id int primary key, t ") +
                     (backend() == Backend::kPostgres ? "text" : "clob") + ", n int)"));
    ASSERT_TRUE(CheckStmt(PrepareStmt(stmt_, "insert into lt_values (id, t, n) values (?, ?, ?)"), "prepare"));
    const std::vector<TextValue> &values = Values();
    for (size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(values[i].name);
      SQLINTEGER id = static_cast<SQLINTEGER>(i), n = static_cast<SQLINTEGER>(i * 3);
      const std::string bytes = Encoded(values[i]);
      SQLLEN ind = values[i].isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(bytes.size());
      const SQLULEN size = bytes.empty() ? 1 : bytes.size() / Unit();
      ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0,
                                             nullptr),
                            "bind id"));
      ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, TextType(),
                                             wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR, size, 0,
                                             const_cast<char *>(bytes.data()), static_cast<SQLLEN>(bytes.size()),
                                             &ind),
                            "bind text"));
      ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0,
                                             nullptr),
                            "bind n"));
      ASSERT_TRUE(CheckStmt(SQLExecute(stmt_), "insert"));
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  }
  void TearDown() override {
    if (connected_) CloseAndDrop("lt_values");
    E2eTest::TearDown();
  }

  SQLSMALLINT TextType() const { return wide() ? SQL_C_WCHAR : SQL_C_CHAR; }
  size_t Unit() const { return wide() ? sizeof(SQLWCHAR) : 1; }

  // The value as the build's text C type holds it: UTF-8 bytes, or UTF-16
  // units as bytes in the Unicode build.
  std::string Encoded(const TextValue &v) const {
    if (!wide()) return v.utf8;
    const std::basic_string<SQLWCHAR> units = Widen(v.utf8);
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * sizeof(SQLWCHAR));
  }

  // Bytes of the text in a buffer, up to its terminator (the values hold no NUL).
  size_t TextBytes(const char *buffer, size_t size) const {
    size_t n = 0;
    while (n + Unit() <= size && std::memcmp(buffer + n, "\0\0", Unit()) != 0) n += Unit();
    return n;
  }

  bool EndsInHighSurrogate(const std::string &bytes) const {
    if (!wide() || bytes.size() < sizeof(SQLWCHAR)) return false;
    SQLWCHAR last;
    std::memcpy(&last, bytes.data() + bytes.size() - sizeof last, sizeof last);
    return last >= 0xD800 && last <= 0xDBFF;
  }

  // Opens the table in key order, row array `array`.
  bool Open(SQLULEN array) {
    return CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(array), 0),
                     "row array") &&
           CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), "rows fetched") &&
           CheckStmt(ExecDirect(stmt_, "select id, t, n from lt_values order by id"), "select");
  }

  // The text of the current row (column 2) by SQLGetData in pieces against
  // v: each piece's indicator the length still to come, 01004 exactly while
  // some is left, SQL_NO_DATA after the last; NULL as SQL_NULL_DATA.
  void ExpectPieces(const TextValue &v) {
    const std::string want = Encoded(v);
    const size_t room = static_cast<size_t>(kPieceBytes) - Unit();
    std::vector<char> piece(static_cast<size_t>(kPieceBytes));
    std::string got;
    SQLLEN ind = 0;
    for (int pieces = 1;; ++pieces) {
      ASSERT_LT(pieces, 2000) << "the pieces do not end";
      const SQLRETURN rc = SQLGetData(stmt_, 2, TextType(), piece.data(), kPieceBytes, &ind);
      if (v.isNull) {
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(ind, SQL_NULL_DATA);
        return;
      }
      ASSERT_NE(rc, SQL_NO_DATA) << "SQL_NO_DATA after " << got.size() << " of " << want.size() << " bytes";
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      ASSERT_EQ(ind, static_cast<SQLLEN>(want.size() - got.size())) << "piece " << pieces;
      const size_t kept = TextBytes(piece.data(), piece.size());
      ASSERT_LE(kept, room);
      got.append(piece.data(), kept);
      ASSERT_TRUE(want.compare(0, got.size(), got) == 0) << "piece " << pieces << " differs from the value";
      if (got.size() < want.size()) {
        ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << "piece " << pieces;
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
        ASSERT_GT(kept, 0u) << "a piece without progress";
        continue;
      }
      EXPECT_EQ(rc, SQL_SUCCESS) << "last piece";
      break;
    }
    EXPECT_EQ(SQLGetData(stmt_, 2, TextType(), piece.data(), kPieceBytes, &ind), SQL_NO_DATA);
  }

  SQLULEN fetched_ = 0;
};

// The column is described as the long text type of the build. One rowset
// of every value with the text bound to a buffer of 100 bytes: the full
// length in each indicator, a prefix of the value kept (at most one
// character short of the buffer, no half of a surrogate pair at its end),
// terminated, 01004 for the rowset; the other columns beside it intact.
TEST_P(LongTextValuesE2e, BoundRowsetCutsEveryValue) {
  if (!connected_) return;
  const std::vector<TextValue> &values = Values();
  ASSERT_TRUE(Open(values.size()));
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_TRUE(CheckStmt(SQLDescribeCol(stmt_, 2, nullptr, 0, nullptr, &type, &size, &digits, &nullable),
                        "describe"));
  EXPECT_EQ(type, wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
  std::vector<SQLINTEGER> id(values.size()), n(values.size());
  std::vector<char> text(values.size() * static_cast<size_t>(kCutBytes), '\x7f');
  std::vector<SQLLEN> idInd(values.size()), tInd(values.size()), nInd(values.size());
  SQLBindCol(stmt_, 1, SQL_C_SLONG, id.data(), 0, idInd.data());
  SQLBindCol(stmt_, 2, TextType(), text.data(), kCutBytes, tInd.data());
  SQLBindCol(stmt_, 3, SQL_C_SLONG, n.data(), 0, nInd.data());
  SQLULEN rows = 0;
  bool cut = false;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    const bool warned = rc == SQL_SUCCESS_WITH_INFO;
    if (warned) {
      EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
    }
    bool cutHere = false;
    for (SQLULEN r = 0; r < fetched_; ++r) {
      ASSERT_LT(id[r], static_cast<SQLINTEGER>(values.size()));
      ASSERT_EQ(id[r], static_cast<SQLINTEGER>(rows + r));
      const TextValue &v = values[static_cast<size_t>(id[r])];
      SCOPED_TRACE(v.name);
      EXPECT_EQ(n[r], id[r] * 3);
      if (v.isNull) {
        EXPECT_EQ(tInd[r], SQL_NULL_DATA);
        continue;
      }
      const std::string want = Encoded(v);
      EXPECT_EQ(tInd[r], static_cast<SQLLEN>(want.size()));
      const char *cell = &text[r * static_cast<size_t>(kCutBytes)];
      const size_t room = static_cast<size_t>(kCutBytes) - Unit();
      const size_t kept = TextBytes(cell, static_cast<size_t>(kCutBytes));
      ASSERT_LT(kept, static_cast<size_t>(kCutBytes)) << "no terminator";
      const std::string head(cell, kept);
      EXPECT_TRUE(want.compare(0, kept, head) == 0) << "not a prefix of the value";
      if (want.size() <= room) {
        EXPECT_EQ(kept, want.size());
      } else {
        cutHere = true;
        EXPECT_GE(kept + (wide() ? 1 : 3) * Unit(), room) << "more cut than a character";
        EXPECT_FALSE(EndsInHighSurrogate(head)) << "half of a surrogate pair kept";
      }
    }
    EXPECT_EQ(warned, cutHere);
    cut = cut || cutHere;
    rows += fetched_;
  }
  EXPECT_EQ(rows, values.size());
  EXPECT_TRUE(cut);
}

// Row array 1, the text by SQLGetData in pieces of 4,098 bytes after the
// key: first with the key bound (the rest of the row by SQLGetData after a
// bound fetch), then with nothing bound; the number after the text.
TEST_P(LongTextValuesE2e, GetDataInPiecesGivesEveryValueWhole) {
  if (!connected_) return;
  const std::vector<TextValue> &values = Values();
  for (const bool keyBound : {true, false}) {
    SCOPED_TRACE(keyBound ? "key bound" : "nothing bound");
    ASSERT_TRUE(Open(1));
    SQLINTEGER id = -1;
    SQLLEN idInd = 0;
    if (keyBound) SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &idInd);
    size_t row = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      ASSERT_LT(row, values.size());
      SCOPED_TRACE(values[row].name);
      if (!keyBound) {
        ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 1, SQL_C_SLONG, &id, 0, &idInd), "get id"));
      }
      ASSERT_EQ(id, static_cast<SQLINTEGER>(row));
      ExpectPieces(values[row]);
      if (HasFatalFailure()) return;
      SQLINTEGER n = 0;
      SQLLEN nInd = 0;
      ASSERT_TRUE(CheckStmt(SQLGetData(stmt_, 3, SQL_C_SLONG, &n, 0, &nInd), "get n"));
      EXPECT_EQ(n, id * 3);
      ++row;
    }
    EXPECT_EQ(row, values.size());
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
  }
}

INSTANTIATE_TEST_SUITE_P(LongTextValues, LongTextValuesE2e,
                         ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kHsqldb, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

INSTANTIATE_TEST_SUITE_P(LongText, LongTextE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
