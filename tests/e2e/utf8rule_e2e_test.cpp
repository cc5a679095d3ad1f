// The one UTF-8 rule for an application's narrow text, through the unixODBC
// Driver Manager on H2 and PostgreSQL: a statement text (ANSI build) and a
// SQL_C_CHAR parameter value (both builds) holding an overlong form, a lone
// surrogate half or a sequence cut short is refused with 22018 and reaches
// nothing; a 4-byte character, and the same character written as its
// surrogate pair in two 3-byte halves, is taken and stored as that one
// character: it reads back as two UTF-16 units, as its 4-byte standard form
// through SQL_C_CHAR in the ANSI build, and PostgreSQL stores its 4 bytes.
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

struct TextCase {
  const char *name;
  std::string bytes;
  bool accepted;
  std::u16string readBack;  // accepted: the value read back as UTF-16
};

const TextCase kCases[] = {
    {"ascii", "plain", true, u"plain"},
    {"twoBytes", "caf\xC3\xA9", true, u"caf\u00E9"},
    {"fourBytes", "x\xF0\x9F\x98\x80y", true, u"x\U0001F600y"},
    {"pairAsHalves", "x\xED\xA0\xBD\xED\xB8\x80y", true, u"x\U0001F600y"},
    {"pairAsHalvesAlone", "\xED\xA0\xBD\xED\xB8\x80", true, u"\U0001F600"},
    {"overlongSlash", "a\xC0\xAF", false, u""},
    {"overlongNul", "a\xC0\x80z", false, u""},
    {"overlongThree", "a\xE0\x80\xAF", false, u""},
    {"loneHigh", "a\xED\xA0\xBDz", false, u""},
    {"loneLow", "a\xED\xB8\x80z", false, u""},
    {"truncatedAtEnd", "a\xE2\x82", false, u""},
    {"truncatedBeforeText", "a\xE2\x82z", false, u""},
    {"aboveMax", "a\xF4\x90\x80\x80", false, u""},
};

// Standard UTF-8 of UTF-16 text (well-formed, as every expected value here).
std::string Utf8(const std::u16string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class Utf8RuleE2e : public E2eTest {
 protected:
  // Expects a call refused with 22018 whose message names UTF-8.
  void ExpectRefused(SQLRETURN rc, const std::string &what) {
    EXPECT_EQ(rc, SQL_ERROR) << what;
    const Diag d = FirstDiag(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_EQ(d.state, "22018") << what << "\n" << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    EXPECT_NE(d.message.find("UTF-8"), std::string::npos) << what << ": " << d.message;
  }

  // The values of rows key .. key + 1 read back as UTF-16, in key order.
  std::vector<std::u16string> ReadBack(int key) {
    std::vector<std::u16string> out;
    for (const std::string &bytes : ReadBackAs(key, SQL_C_WCHAR)) {
      out.emplace_back(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
    }
    return out;
  }

  // The same values as the bytes of cType, each of the length its indicator gave.
  std::vector<std::string> ReadBackAs(int key, SQLSMALLINT cType) {
    std::vector<std::string> out;
    if (!CheckStmt(ExecDirect(stmt_, "select v from u8_rule where k between " + std::to_string(key) + " and " +
                                         std::to_string(key + 1) + " order by k"),
                   "select"))
      return out;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      SQLWCHAR buffer[64] = {};
      SQLLEN ind = 0;
      if (!CheckStmt(SQLGetData(stmt_, 1, cType, buffer, sizeof buffer, &ind), "SQLGetData")) break;
      out.emplace_back(reinterpret_cast<const char *>(buffer), static_cast<size_t>(ind));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }
};

TEST_P(Utf8RuleE2e, NarrowTextIsReadByOneRule) {
  ExecQuiet("drop table u8_rule");
  ASSERT_TRUE(Exec("create table u8_rule (k int, v varchar(40))"));
  int key = 0;
  for (const TextCase &c : kCases) {
    SCOPED_TRACE(c.name);
    key += 2;
    // The statement text itself, through the narrow entry point.
    if (!wide()) {
      const std::string sql = "insert into u8_rule values (" + std::to_string(key) + ", '" + c.bytes + "')";
      const SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR *)sql.data(), static_cast<SQLINTEGER>(sql.size()));
      if (c.accepted) {
        EXPECT_TRUE(CheckStmt(rc, "SQLExecDirect"));
      } else {
        ExpectRefused(rc, "SQLExecDirect");
      }
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }

    // A narrow parameter value, in both builds.
    ASSERT_TRUE(Prepare("insert into u8_rule values (?, ?)"));
    SQLINTEGER k = key + 1;
    std::vector<char> value(c.bytes.begin(), c.bytes.end());
    SQLLEN length = static_cast<SQLLEN>(value.size());
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                          "bind key"));
    ASSERT_TRUE(CheckStmt(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, value.data(),
                                           length, &length),
                          "bind value"));
    const SQLRETURN rc = SQLExecute(stmt_);
    if (c.accepted) {
      EXPECT_TRUE(CheckStmt(rc, "SQLExecute"));
    } else {
      ExpectRefused(rc, "SQLExecute");
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLFreeStmt(stmt_, SQL_CLOSE);

    // Refused text reached nothing; accepted text reads back unchanged
    // (one row from the statement text in the ANSI build, one from the
    // parameter).
    const std::vector<std::u16string> rows = ReadBack(key);
    if (!c.accepted) {
      EXPECT_TRUE(rows.empty());
    } else {
      EXPECT_EQ(rows.size(), wide() ? 1u : 2u);
      for (const std::u16string &row : rows) EXPECT_TRUE(row == c.readBack);
      const std::string utf8 = Utf8(c.readBack);
      if (!wide()) {
        for (const std::string &row : ReadBackAs(key, SQL_C_CHAR)) EXPECT_EQ(row, utf8);
      }
      if (backend() == Backend::kPostgres) {
        EXPECT_EQ(Scalar("select octet_length(v) from u8_rule where k = " + std::to_string(key + 1)),
                  std::to_string(utf8.size()));
      }
    }
  }
  ExecQuiet("drop table u8_rule");
}

INSTANTIATE_TEST_SUITE_P(Rule, Utf8RuleE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
