// Long text through the forward-only block fetch, through the unixODBC
// Driver Manager, both builds, on H2 and PostgreSQL: a TEXT column among
// others, with NULLs, empty strings, non-ASCII text, values longer than a
// block carries inline and values large enough to end a block early, read
// by bound row arrays and by SQLGetData in pieces (01004 on every cut piece,
// SQL_NO_DATA after the last, then the next row); catalog results of the
// same table keep their answers. BIGINT extremes and NULL through the
// block into SQL_C_SBIGINT, text of both widths and SQL_C_NUMERIC, bound
// and by SQLGetData.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 1200;        // rows of fb_text
constexpr int kHuge = 700000;      // characters of the two largest values
constexpr const char kEAcute[] = "\xC3\xA9";  // U+00E9 in UTF-8

// The text stored in row id (UTF-8); nullptr for NULL. Mirrors the INSERT below.
bool ValueOf(int id, std::string *out) {
  if (id % 7 == 0) return false;
  if (id == 600 || id == 601) {
    *out = std::string(kHuge, 'y');
  } else if (id % 11 == 0) {
    out->clear();
  } else if (id % 13 == 0) {
    *out = std::string(5000, 'x');
  } else if (id % 17 == 0) {
    out->clear();
    for (int i = 0; i < 300; ++i) *out += kEAcute;
  } else {
    *out = "v" + std::to_string(id);
  }
  return true;
}

std::string InsertSql(Backend b) {
  const std::string range = b == Backend::kPostgres ? "generate_series(1, " + std::to_string(kRows) + ") g(x)"
                                                    : "system_range(1, " + std::to_string(kRows) + ") s(x)";
  const std::string huge = std::to_string(kHuge);
  return "insert into fb_text select x, x * 2, case when mod(x, 7) = 0 then null "
         "when x in (600, 601) then repeat('y', " + huge + ") "
         "when mod(x, 11) = 0 then '' when mod(x, 13) = 0 then repeat('x', 5000) "
         "when mod(x, 17) = 0 then repeat('\xC3\xA9', 300) "
         "else concat('v', cast(x as varchar(12))) end, x + 0.5 from " + range;
}

class FetchBlockE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table fb_text");
    ASSERT_TRUE(Exec("create table fb_text (id int primary key, n int, t text, d double precision)"));
    ASSERT_TRUE(Exec(InsertSql(backend())));
  }
  void TearDown() override {
    if (connected_) ExecQuiet("drop table fb_text");
    E2eTest::TearDown();
  }

  // The text C type of the build and the bytes of one of its characters.
  SQLSMALLINT TextType() const { return wide() ? SQL_C_WCHAR : SQL_C_CHAR; }
  size_t Unit() const { return wide() ? sizeof(SQLWCHAR) : 1; }

  // Buffer bytes (without terminator) as UTF-8.
  std::string AsUtf8(const char *bytes, size_t size) const {
    if (!wide()) return std::string(bytes, size);
    return Narrow(reinterpret_cast<const SQLWCHAR *>(bytes), size / sizeof(SQLWCHAR));
  }
  // The length ODBC reports for a UTF-8 value in the build's C type.
  SQLLEN Reported(const std::string &utf8) const {
    return wide() ? static_cast<SQLLEN>(Widen(utf8).size() * sizeof(SQLWCHAR)) : static_cast<SQLLEN>(utf8.size());
  }
};

// Row arrays of 100 over every row but the two largest, the text bound
// beside an integer and a double.
TEST_P(FetchBlockE2e, BoundRowArraysCarryTextNullsAndEmptyStrings) {
  if (!connected_) return;
  constexpr SQLULEN kArray = 100;
  constexpr SQLLEN kText = 12000;
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kArray), 0),
                        "row array"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  std::vector<SQLINTEGER> id(kArray), n(kArray);
  std::vector<double> d(kArray);
  std::vector<char> text(kArray * kText);
  std::vector<SQLLEN> idInd(kArray), nInd(kArray), tInd(kArray), dInd(kArray);
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, n, t, d from fb_text where id not in (600, 601) order by id"),
                        "select"));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, id.data(), 0, idInd.data());
  SQLBindCol(stmt_, 2, SQL_C_SLONG, n.data(), 0, nInd.data());
  SQLBindCol(stmt_, 3, TextType(), text.data(), kText, tInd.data());
  SQLBindCol(stmt_, 4, SQL_C_DOUBLE, d.data(), 0, dInd.data());
  int expectId = 1;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_EQ(rc, SQL_SUCCESS) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    for (SQLULEN r = 0; r < fetched; ++r, ++expectId) {
      if (expectId == 600) expectId = 602;
      ASSERT_EQ(id[r], expectId);
      EXPECT_EQ(n[r], expectId * 2);
      EXPECT_EQ(d[r], expectId + 0.5);
      std::string want;
      if (!ValueOf(expectId, &want)) {
        EXPECT_EQ(tInd[r], SQL_NULL_DATA) << "row " << expectId;
        continue;
      }
      ASSERT_EQ(tInd[r], Reported(want)) << "row " << expectId;
      EXPECT_EQ(AsUtf8(&text[r * kText], static_cast<size_t>(tInd[r])), want) << "row " << expectId;
    }
  }
  EXPECT_EQ(expectId, kRows + 1);
}

// Row array 1: the key bound, the text read by SQLGetData in pieces of 1000
// bytes; every piece but the last says 01004 and the remaining length, the
// last SQL_SUCCESS, a further call SQL_NO_DATA; the next fetch moves on.
TEST_P(FetchBlockE2e, GetDataInPiecesAfterABoundColumn) {
  if (!connected_) return;
  SQLINTEGER id = 0;
  SQLLEN idInd = 0;
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, t, n from fb_text where id between 590 and 620 order by id"),
                        "select"));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &idInd);
  int expectId = 590;
  SQLRETURN rc;
  std::vector<char> piece(1000);
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_EQ(rc, SQL_SUCCESS);
    ASSERT_EQ(id, expectId);
    std::string want;
    const bool isValue = ValueOf(expectId, &want);
    std::string got;
    SQLLEN ind = 0;
    int pieces = 0;
    for (;;) {
      rc = SQLGetData(stmt_, 2, TextType(), piece.data(), static_cast<SQLLEN>(piece.size()), &ind);
      if (rc == SQL_NO_DATA) break;
      ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
          << "row " << expectId << ": " << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      ++pieces;
      if (ind == SQL_NULL_DATA) {
        EXPECT_FALSE(isValue) << "row " << expectId;
        break;
      }
      const size_t room = piece.size() - Unit();
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(FirstDiag(SQL_HANDLE_STMT, stmt_, target().build).state, "01004");
        ASSERT_TRUE(ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room);
        got += AsUtf8(piece.data(), room - room % Unit());
      } else {
        got += AsUtf8(piece.data(), static_cast<size_t>(ind));
      }
    }
    if (isValue) {
      EXPECT_EQ(got.size(), want.size()) << "row " << expectId;
      EXPECT_TRUE(got == want) << "row " << expectId;
      EXPECT_EQ(SQLGetData(stmt_, 2, TextType(), piece.data(), static_cast<SQLLEN>(piece.size()), &ind), SQL_NO_DATA);
    }
    EXPECT_GE(pieces, 1);
    SQLINTEGER n = 0;
    SQLLEN nInd = 0;
    ASSERT_EQ(SQLGetData(stmt_, 3, SQL_C_SLONG, &n, 0, &nInd), SQL_SUCCESS);
    EXPECT_EQ(n, expectId * 2);
    ++expectId;
  }
  EXPECT_EQ(expectId, 621);
}

// SQLColumns and SQLTables of the table: the rows and the fields an
// application reads.
TEST_P(FetchBlockE2e, CatalogResultsOfTheTable) {
  if (!connected_) return;
  const std::string table = backend() == Backend::kPostgres ? "fb_text" : "FB_TEXT";
  ASSERT_TRUE(CheckStmt(wide() ? SQLColumnsW(stmt_, nullptr, 0, nullptr, 0,
                                             const_cast<SQLWCHAR *>(Widen(table).c_str()), SQL_NTS, nullptr, 0)
                               : SQLColumns(stmt_, nullptr, 0, nullptr, 0,
                                            reinterpret_cast<SQLCHAR *>(const_cast<char *>(table.c_str())),
                                            SQL_NTS, nullptr, 0),
                        "SQLColumns"));
  struct Column {
    std::string name;
    SQLSMALLINT dataType;
    SQLSMALLINT nullable;
    SQLINTEGER ordinal;
  };
  std::vector<Column> got;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    char name[128] = {};
    SQLLEN ind = 0;
    Column c{};
    SQLGetData(stmt_, 4, SQL_C_CHAR, name, sizeof name, &ind);
    c.name = name;
    SQLGetData(stmt_, 5, SQL_C_SSHORT, &c.dataType, 0, &ind);
    SQLGetData(stmt_, 11, SQL_C_SSHORT, &c.nullable, 0, &ind);
    SQLGetData(stmt_, 17, SQL_C_SLONG, &c.ordinal, 0, &ind);
    got.push_back(c);
  }
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(got.size(), 4u);
  const char *names[] = {"id", "n", "t", "d"};
  // H2 describes its TEXT in the catalog as VARCHAR (of a billion characters).
  const SQLSMALLINT textType = backend() == Backend::kPostgres ? SQL_LONGVARCHAR : SQL_VARCHAR;
  const SQLSMALLINT types[] = {SQL_INTEGER, SQL_INTEGER, textType, SQL_DOUBLE};
  for (size_t i = 0; i < got.size(); ++i) {
    std::string name = got[i].name;
    for (char &ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(name, names[i]);
    EXPECT_EQ(got[i].dataType, types[i]) << names[i];
    EXPECT_EQ(got[i].nullable, i == 0 ? SQL_NO_NULLS : SQL_NULLABLE) << names[i];
    EXPECT_EQ(got[i].ordinal, static_cast<SQLINTEGER>(i + 1)) << names[i];
  }
  ASSERT_TRUE(CheckStmt(wide() ? SQLTablesW(stmt_, nullptr, 0, nullptr, 0,
                                            const_cast<SQLWCHAR *>(Widen(table).c_str()), SQL_NTS, nullptr, 0)
                               : SQLTables(stmt_, nullptr, 0, nullptr, 0,
                                           reinterpret_cast<SQLCHAR *>(const_cast<char *>(table.c_str())),
                                           SQL_NTS, nullptr, 0),
                        "SQLTables"));
  int tables = 0;
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_TRUE(SQL_SUCCEEDED(rc));
    char name[128] = {}, type[64] = {};
    SQLLEN ind = 0;
    SQLGetData(stmt_, 3, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(stmt_, 4, SQL_C_CHAR, type, sizeof type, &ind);
    EXPECT_EQ(std::string(name), table);
    EXPECT_EQ(std::string(type), backend() == Backend::kPostgres ? "TABLE" : "BASE TABLE");
    ++tables;
  }
  EXPECT_EQ(tables, 1);
}

// BIGINT values of fb_big by id (NULL for id 3), as the INSERT below stores them.
struct BigRow {
  const char *name;
  bool isNull;
  int64_t value;
  const char *text;  // the value's text in any text C type
};

const BigRow kBigRows[] = {
    {"Least", false, INT64_MIN, "-9223372036854775808"},
    {"Greatest", false, INT64_MAX, "9223372036854775807"},
    {"Null", true, 0, nullptr},
    {"Zero", false, 0, "0"},
    {"MinusOne", false, -1, "-1"},
};
constexpr int kBigCount = sizeof kBigRows / sizeof kBigRows[0];

// The magnitude of a value as SQL_NUMERIC_STRUCT's little-endian val bytes
// and its sign (1 positive, 0 negative).
void NumericOf(int64_t v, SQLCHAR *sign, SQLCHAR val[SQL_MAX_NUMERIC_LEN]) {
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  memset(val, 0, SQL_MAX_NUMERIC_LEN);
  for (int i = 0; i < 8; ++i) val[i] = static_cast<SQLCHAR>(magnitude >> (8 * i));
  *sign = v < 0 ? 0 : 1;
}

class FetchBigintE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table fb_big");
    ASSERT_TRUE(Exec("create table fb_big (id int primary key, b bigint)"));
    ASSERT_TRUE(Exec("insert into fb_big values (1, -9223372036854775808), (2, 9223372036854775807), "
                     "(3, null), (4, 0), (5, -1)"));
  }
  void TearDown() override {
    if (connected_) ExecQuiet("drop table fb_big");
    E2eTest::TearDown();
  }

  // Checks one row's cells: the integer, the narrow and wide text (octet
  // lengths in the indicators) and the numeric structure.
  void CheckRow(const BigRow &want, SQLBIGINT big, SQLLEN bigInd, const char *narrow, SQLLEN narrowInd,
                const SQLWCHAR *wide, SQLLEN wideInd, const SQL_NUMERIC_STRUCT &num, SQLLEN numInd) {
    if (want.isNull) {
      EXPECT_EQ(bigInd, SQL_NULL_DATA);
      EXPECT_EQ(narrowInd, SQL_NULL_DATA);
      EXPECT_EQ(wideInd, SQL_NULL_DATA);
      EXPECT_EQ(numInd, SQL_NULL_DATA);
      return;
    }
    const std::string text = want.text;
    EXPECT_EQ(bigInd, static_cast<SQLLEN>(sizeof(SQLBIGINT)));
    EXPECT_EQ(big, want.value);
    ASSERT_EQ(narrowInd, static_cast<SQLLEN>(text.size()));
    EXPECT_EQ(std::string(narrow), text);
    ASSERT_EQ(wideInd, static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR)));
    EXPECT_EQ(Narrow(wide, text.size()), text);
    EXPECT_EQ(numInd, static_cast<SQLLEN>(sizeof(SQL_NUMERIC_STRUCT)));
    SQLCHAR sign = 0;
    SQLCHAR val[SQL_MAX_NUMERIC_LEN];
    NumericOf(want.value, &sign, val);
    EXPECT_EQ(num.sign, sign);
    EXPECT_EQ(num.scale, 0);
    EXPECT_EQ(memcmp(num.val, val, SQL_MAX_NUMERIC_LEN), 0);
  }
};

// Row arrays of 2 (blocks of 2, 2 and 1 rows): the column bound four times.
TEST_P(FetchBigintE2e, BoundRowArraysOfEveryCType) {
  if (!connected_) return;
  constexpr SQLULEN kArray = 2;
  constexpr SQLLEN kText = 32;
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kArray), 0),
                        "row array"));
  ASSERT_TRUE(CheckStmt(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  SQLINTEGER id[kArray];
  SQLBIGINT big[kArray];
  char narrow[kArray][kText];
  SQLWCHAR wide[kArray][kText];
  SQL_NUMERIC_STRUCT num[kArray];
  SQLLEN idInd[kArray], bigInd[kArray], narrowInd[kArray], wideInd[kArray], numInd[kArray];
  ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, b, b, b, b from fb_big order by id"), "select"));
  SQLBindCol(stmt_, 1, SQL_C_SLONG, id, 0, idInd);
  SQLBindCol(stmt_, 2, SQL_C_SBIGINT, big, 0, bigInd);
  SQLBindCol(stmt_, 3, SQL_C_CHAR, narrow, kText, narrowInd);
  SQLBindCol(stmt_, 4, SQL_C_WCHAR, wide, sizeof wide[0], wideInd);
  SQLBindCol(stmt_, 5, SQL_C_NUMERIC, num, sizeof num[0], numInd);
  int row = 0;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
    ASSERT_EQ(rc, SQL_SUCCESS) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
    for (SQLULEN r = 0; r < fetched; ++r, ++row) {
      ASSERT_LT(row, kBigCount);
      ASSERT_EQ(id[r], row + 1);
      SCOPED_TRACE(kBigRows[row].name);
      CheckRow(kBigRows[row], big[r], bigInd[r], narrow[r], narrowInd[r], wide[r], wideInd[r], num[r], numInd[r]);
    }
  }
  EXPECT_EQ(row, kBigCount);
}

// Row array 1, the key bound: the value by SQLGetData from the block's
// current row, one pass over the result per C type (a second SQLGetData of
// the same cell would answer SQL_NO_DATA).
TEST_P(FetchBigintE2e, GetDataOfEveryCTypeAfterABoundFetch) {
  if (!connected_) return;
  struct Cells {
    SQLBIGINT big = 0;
    char narrow[32] = {};
    SQLWCHAR wide[32] = {};
    SQL_NUMERIC_STRUCT num{};
    SQLLEN bigInd = 0, narrowInd = 0, wideInd = 0, numInd = 0;
  } cells[kBigCount];
  const SQLSMALLINT kTypes[] = {SQL_C_SBIGINT, SQL_C_CHAR, SQL_C_WCHAR, SQL_C_NUMERIC};
  for (const SQLSMALLINT type : kTypes) {
    SCOPED_TRACE(type);
    SQLINTEGER id = 0;
    SQLLEN idInd = 0;
    ASSERT_TRUE(CheckStmt(ExecDirect(stmt_, "select id, b from fb_big order by id"), "select"));
    SQLBindCol(stmt_, 1, SQL_C_SLONG, &id, 0, &idInd);
    int row = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt_)) != SQL_NO_DATA) {
      ASSERT_EQ(rc, SQL_SUCCESS) << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      ASSERT_LT(row, kBigCount);
      ASSERT_EQ(id, row + 1);
      Cells &c = cells[row];
      switch (type) {
        case SQL_C_SBIGINT: rc = SQLGetData(stmt_, 2, type, &c.big, 0, &c.bigInd); break;
        case SQL_C_CHAR: rc = SQLGetData(stmt_, 2, type, c.narrow, sizeof c.narrow, &c.narrowInd); break;
        case SQL_C_WCHAR: rc = SQLGetData(stmt_, 2, type, c.wide, sizeof c.wide, &c.wideInd); break;
        default: rc = SQLGetData(stmt_, 2, type, &c.num, sizeof c.num, &c.numInd); break;
      }
      EXPECT_EQ(rc, SQL_SUCCESS) << kBigRows[row].name << ": " << Diagnostics(SQL_HANDLE_STMT, stmt_, target().build);
      ++row;
    }
    EXPECT_EQ(row, kBigCount);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_UNBIND);
  }
  for (int row = 0; row < kBigCount; ++row) {
    SCOPED_TRACE(kBigRows[row].name);
    const Cells &c = cells[row];
    CheckRow(kBigRows[row], c.big, c.bigInd, c.narrow, c.narrowInd, c.wide, c.wideInd, c.num, c.numInd);
  }
}

INSTANTIATE_TEST_SUITE_P(Text, FetchBlockE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });
INSTANTIATE_TEST_SUITE_P(Bigint, FetchBigintE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
