// The one UTF-8 rule for an application's narrow text, through the unixODBC
// Driver Manager on H2: a statement text (ANSI build) and a SQL_C_CHAR
// parameter value (both builds) holding an overlong form, a lone surrogate
// half or a sequence cut short is refused with 22018 and reaches nothing; a
// 4-byte character is taken and reads back as the same character.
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
    {"overlongSlash", "a\xC0\xAF", false, u""},
    {"overlongNul", "a\xC0\x80z", false, u""},
    {"overlongThree", "a\xE0\x80\xAF", false, u""},
    {"loneHigh", "a\xED\xA0\xBDz", false, u""},
    {"loneLow", "a\xED\xB8\x80z", false, u""},
    {"truncatedAtEnd", "a\xE2\x82", false, u""},
    {"truncatedBeforeText", "a\xE2\x82z", false, u""},
    {"aboveMax", "a\xF4\x90\x80\x80", false, u""},
};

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
    if (!CheckStmt(ExecDirect(stmt_, "select v from u8_rule where k between " + std::to_string(key) + " and " +
                                         std::to_string(key + 1) + " order by k"),
                   "select"))
      return out;
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      SQLWCHAR buffer[64] = {};
      SQLLEN ind = 0;
      if (!CheckStmt(SQLGetData(stmt_, 1, SQL_C_WCHAR, buffer, sizeof buffer, &ind), "SQLGetData")) break;
      out.emplace_back(reinterpret_cast<const char16_t *>(buffer), static_cast<size_t>(ind) / 2);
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
    }
  }
  ExecQuiet("drop table u8_rule");
}

INSTANTIATE_TEST_SUITE_P(H2, Utf8RuleE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
