// The differential runner: every statement of a table runs forward-only
// (the reference) and under static, keyset-driven, mixed (keyset 7) and
// dynamic cursors with rowsets of 5, fetched NEXT to the end, then LAST and
// PRIOR back to the start, then FIRST, RELATIVE both ways and ABSOLUTE.
// Each scrollable run
// gives the reference rows, or is refused at prepare or execute with an
// IM9xx state; it never gives other rows and never fails in the middle of
// the scroll.
//
// Every statement runs on H2, HSQLDB and PostgreSQL except `%`, which is
// PostgreSQL's. A second test runs the date and timestamp statements from an
// ODBC 2 application through SQLExtendedFetch; CTest adds one run on the
// ANSI build.
//
// Statements totally ordered by a unique key are compared rowset by rowset;
// the others as multisets, and each backward rowset against the rows the
// same cursor gave at those positions going forward.
#include <cstdio>
#include <map>
#include <set>

#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

constexpr SQLULEN kRowset = 5;
constexpr SQLULEN kMixedKeyset = 7;

// Parameters of the statements that take one.
enum class Param {
  kNone,
  kInt,        // SQL_C_SLONG 5 as SQL_INTEGER
  kDate,       // 2024-01-04 as a date
  kTimestamp,  // 2024-03-01 10:03:00 as a timestamp
};

enum BackendMask : unsigned {
  kH2 = 1u << static_cast<int>(Backend::kH2),
  kHsqldb = 1u << static_cast<int>(Backend::kHsqldb),
  kPostgres = 1u << static_cast<int>(Backend::kPostgres),
  kAll = kH2 | kHsqldb | kPostgres,
};

struct Statement {
  const char *name;
  const char *sql;
  bool ordered;       // totally ordered by a unique key: compared in sequence
  unsigned backends;  // where it runs
  Param param;
  SQLULEN concurrency;  // of the scrollable runs
  const char *refusal;  // the IM9xx state keyset, mixed and dynamic cursors answer; nullptr: none
};

constexpr SQLULEN kRO = SQL_CONCUR_READ_ONLY;
constexpr SQLULEN kValues = SQL_CONCUR_VALUES;

// The statements. Table d_main has 23 rows (k 1..23), d_side 20 (k 1..20).
const Statement kStatements[] = {
    {"order_by_key", "SELECT k, a, b, n FROM d_main ORDER BY k", true, kAll, Param::kNone, kRO, nullptr},
    {"not_equal_angle", "SELECT k, a FROM d_main WHERE k <> 3 ORDER BY k", true, kAll, Param::kNone, kRO, nullptr},
    {"not_equal_bang", "SELECT k, a FROM d_main WHERE k != 4 ORDER BY k", true, kAll, Param::kNone, kRO, nullptr},
    {"modulo", "SELECT k, b FROM d_main WHERE k % 3 = 1 ORDER BY k", true, kPostgres, Param::kNone, kRO, nullptr},
    {"quoted_dot", "SELECT \"K\", \"V.W\" FROM \"T.DOT\" ORDER BY \"K\"", true, kAll, Param::kNone, kRO, nullptr},
    {"literals_by_case", "SELECT k, a, b FROM d_main WHERE a = 'abc' OR b = 'ABC' ORDER BY k", true, kAll, Param::kNone,
     kRO, nullptr},
    {"literal_two_lines", "SELECT k, b FROM d_main WHERE b = 'two\nlines' OR k = 1 ORDER BY k", true, kAll,
     Param::kNone, kRO, nullptr},
    {"escape_date", "SELECT k, d FROM d_main WHERE d >= {d '2024-01-05'} ORDER BY k", true, kAll, Param::kNone, kRO,
     nullptr},
    {"escape_fn", "SELECT k, a FROM d_main WHERE {fn UCASE(a)} = 'ABC' ORDER BY k", true, kAll, Param::kNone, kRO,
     nullptr},
    {"escape_oj", "SELECT m.k, s.w FROM {oj d_main m LEFT OUTER JOIN d_side s ON s.k = m.k} ORDER BY m.k", true, kAll,
     Param::kNone, kRO, "IM928"},
    {"order_by_nullable", "SELECT k, n FROM d_main ORDER BY n", false, kAll, Param::kNone, kRO, nullptr},
    {"order_by_nullable_then_key", "SELECT k, n FROM d_main ORDER BY n, k", true, kAll, Param::kNone, kRO, nullptr},
    {"order_by_part_of_key", "SELECT c, a, b, v FROM d_multi ORDER BY a, b", false, kAll, Param::kNone, kRO, nullptr},
    {"order_by_whole_key", "SELECT c, a, b, v FROM d_multi ORDER BY a, b, c", true, kAll, Param::kNone, kRO, nullptr},
    {"underscore_table", "SELECT k, v FROM T_1 ORDER BY k", true, kAll, Param::kNone, kRO, nullptr},
    {"join", "SELECT m.k, m.a, s.w FROM d_main m INNER JOIN d_side s ON s.k = m.k ORDER BY m.k", true, kAll,
     Param::kNone, kRO, nullptr},
    {"bound_parameter", "SELECT k, a FROM d_main WHERE k > ? ORDER BY k", true, kAll, Param::kInt, kRO, nullptr},
    {"bigint_key", "SELECT k, v FROM d_big ORDER BY k", true, kAll, Param::kNone, kRO, nullptr},
    {"cast", "SELECT CAST(k AS VARCHAR(10)) AS ks, a FROM d_main ORDER BY k", true, kAll, Param::kNone, kRO, nullptr},
    {"cast_in_where",
     "SELECT k, a, n FROM d_main WHERE CAST(n AS VARCHAR(5)) <> '3' AND CAST(k AS NUMERIC(5, 1)) > 2.5 "
     "ORDER BY k",
     true, kAll, Param::kNone, kRO, nullptr},
    {"join_without_inner", "SELECT m.k, s.w FROM d_main m JOIN d_side s ON s.k = m.k ORDER BY m.k", true, kAll,
     Param::kNone, kRO, nullptr},
    {"comments", "SELECT k, a /* a, b */ FROM d_main -- not: WHERE k = 1\nWHERE k < 12 ORDER BY k", true, kAll,
     Param::kNone, kRO, nullptr},
    {"not_ascii",
     "SELECT k, txt FROM d_main WHERE txt <> 'gr\xC3\xBC\xC3\x9F"
     "e \xF0\x9F\x98\x80' ORDER BY k",
     true, kAll, Param::kNone, kRO, nullptr},
    {"date_key", "SELECT d, ts, v FROM d_dates WHERE d >= ? ORDER BY d", true, kAll, Param::kDate, kValues, nullptr},
    {"timestamp_key", "SELECT ts, d, v FROM d_stamps WHERE ts > ? ORDER BY ts", true, kAll, Param::kTimestamp, kValues,
     nullptr},
    {"date_compared", "SELECT k, d, txt FROM d_main WHERE d >= ? ORDER BY k", true, kAll, Param::kDate, kValues,
     nullptr},
    {"timestamp_compared", "SELECT k, ts FROM d_dates2 WHERE ts > ? ORDER BY k", true, kAll, Param::kTimestamp, kValues,
     nullptr},
};

// The scrollable cursors each statement runs under.
std::vector<CursorSpec> Cursors(SQLULEN concurrency) {
  return {
      {SQL_CURSOR_STATIC, concurrency, kRowset, 0, false},
      {SQL_CURSOR_KEYSET_DRIVEN, concurrency, kRowset, 0, false},
      {SQL_CURSOR_KEYSET_DRIVEN, concurrency, kRowset, kMixedKeyset, false},
      {SQL_CURSOR_DYNAMIC, concurrency, kRowset, 0, false},
  };
}

std::string Pad2(size_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02zu", v);
  return buf;
}

// The rowsets a scroll must give over n rows: NEXT from the start to the
// end, then LAST and PRIOR back to the start, as [first, end) row indexes.
struct Window {
  size_t first;
  size_t end;
};
void ExpectedWindows(size_t n, size_t rowset, std::vector<Window> *forward, std::vector<Window> *backward) {
  for (size_t first = 0; first < n; first += rowset) forward->push_back({first, std::min(n, first + rowset)});
  if (n == 0) return;
  size_t first = n > rowset ? n - rowset : 0;
  backward->push_back({first, n});
  while (first > 0) {
    // PRIOR from a rowset starting within the first rowset size rows
    // fetches the first rowset.
    first = first > rowset ? first - rowset : 0;
    backward->push_back({first, std::min(n, first + rowset)});
  }
}

std::vector<Row> Slice(const std::vector<Row> &rows, Window w) {
  return std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(std::min(w.first, rows.size())),
                          rows.begin() + static_cast<std::ptrdiff_t>(std::min(w.end, rows.size())));
}

std::multiset<std::string> AsMultiset(const std::vector<Row> &rows) {
  std::multiset<std::string> out;
  for (const Row &r : rows) out.insert(RowText(r));
  return out;
}

class ScrollDiff : public ScrollTest {
 protected:
  // The ODBC 2 application's statement closes before the tables are dropped.
  void TearDown() override {
    if (odbc2_.stmt != SQL_NULL_HSTMT) {
      SQLFreeHandle(SQL_HANDLE_STMT, odbc2_.stmt);
      odbc2_.stmt = SQL_NULL_HSTMT;
    }
    if (odbc2_.dbc != SQL_NULL_HDBC) {
      SQLDisconnect(odbc2_.dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, odbc2_.dbc);
      odbc2_.dbc = SQL_NULL_HDBC;
    }
    ScrollTest::TearDown();
  }

  // The tables of the statements.
  void MakeTables() {
    const std::vector<std::string> as = {"abc", "ABC", "Abc", "xyz", "a%b"};
    const std::vector<std::string> bs = {"ABC", "abc", "qq", "two\nlines", "ABC", "zz", "abc"};
    ASSERT_TRUE(CreateTable("d_main",
                            "k INTEGER NOT NULL PRIMARY KEY, a VARCHAR(20), b VARCHAR(20), n INTEGER, d DATE, "
                            "txt VARCHAR(40)"));
    ASSERT_TRUE(FillTable("d_main", {SQL_INTEGER, SQL_VARCHAR, SQL_VARCHAR, SQL_INTEGER, SQL_TYPE_DATE, SQL_VARCHAR},
                          23, [&](size_t r, size_t c) -> std::optional<std::string> {
                            const size_t k = r + 1;
                            switch (c) {
                              case 0:
                                return std::to_string(k);
                              case 1:
                                return as[r % as.size()];
                              case 2:
                                return bs[r % bs.size()];
                              case 3:
                                if (k % 4 == 0) return std::nullopt;
                                return std::to_string((k * 7) % 10);
                              case 4:
                                return "2024-01-" + Pad2(k);
                              default:
                                return k % 3 == 0 ? std::string(
                                                        "gr\xC3\xBC\xC3\x9F"
                                                        "e \xF0\x9F\x98\x80")
                                                  : "\xCE\xB1\xCE\xB2 " + std::to_string(k) + " \xE2\x82\xAC";
                            }
                          }));
    ASSERT_TRUE(CreateTable("d_side", "k INTEGER NOT NULL PRIMARY KEY, w VARCHAR(10)"));
    ASSERT_TRUE(
        FillTable("d_side", {SQL_INTEGER, SQL_VARCHAR}, 20, [](size_t r, size_t c) -> std::optional<std::string> {
          return c == 0 ? std::to_string(r + 1) : "w" + std::to_string(100 - r);
        }));
    ASSERT_TRUE(CreateTable("\"T.DOT\"", "\"K\" INTEGER NOT NULL PRIMARY KEY, \"V.W\" VARCHAR(10)"));
    ASSERT_TRUE(
        FillTable("\"T.DOT\"", {SQL_INTEGER, SQL_VARCHAR}, 12, [](size_t r, size_t c) -> std::optional<std::string> {
          return c == 0 ? std::to_string(r * 3 + 1) : "dot" + std::to_string(r);
        }));
    // T_1 beside TX1, which a catalog pattern with an unescaped "_" also
    // matches; TX1 has other columns and another key.
    ASSERT_TRUE(CreateTable("T_1", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(10)"));
    ASSERT_TRUE(FillTable("T_1", {SQL_INTEGER, SQL_VARCHAR}, 8, [](size_t r, size_t c) -> std::optional<std::string> {
      return c == 0 ? std::to_string(r + 1) : "t" + std::to_string(r + 1);
    }));
    ASSERT_TRUE(CreateTable("TX1", "z INTEGER NOT NULL PRIMARY KEY, w VARCHAR(10)"));
    ASSERT_TRUE(FillTable("TX1", {SQL_INTEGER, SQL_VARCHAR}, 3, [](size_t r, size_t c) -> std::optional<std::string> {
      return c == 0 ? std::to_string(r + 100) : "x" + std::to_string(r);
    }));
    // Key (c, a, b); (a, b) repeats three times.
    ASSERT_TRUE(CreateTable("d_multi",
                            "c INTEGER NOT NULL, a INTEGER NOT NULL, b INTEGER NOT NULL, v VARCHAR(10), "
                            "PRIMARY KEY (c, a, b)"));
    ASSERT_TRUE(FillTable("d_multi", {SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, SQL_VARCHAR}, 30,
                          [](size_t r, size_t c) -> std::optional<std::string> {
                            switch (c) {
                              case 0:
                                return std::to_string(r % 3);
                              case 1:
                                return std::to_string((r / 3) % 5);
                              case 2:
                                return std::to_string(r / 15);
                              default:
                                return "m" + std::to_string(r);
                            }
                          }));
    ASSERT_TRUE(CreateTable("d_big", "k BIGINT NOT NULL PRIMARY KEY, v VARCHAR(10)"));
    ASSERT_TRUE(FillTable("d_big", {SQL_BIGINT, SQL_VARCHAR}, 17, [](size_t r, size_t c) -> std::optional<std::string> {
      return c == 0 ? std::to_string(5000000000LL + static_cast<long long>(r) * 1000000007LL) : "b" + std::to_string(r);
    }));
    // A DATE key with a TIMESTAMP compared value, and the other way round.
    ASSERT_TRUE(CreateTable("d_dates", "d DATE NOT NULL PRIMARY KEY, ts TIMESTAMP, v VARCHAR(10)"));
    ASSERT_TRUE(FillTable("d_dates", {SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP, SQL_VARCHAR}, 13,
                          [](size_t r, size_t c) -> std::optional<std::string> {
                            switch (c) {
                              case 0:
                                return "2024-01-" + Pad2(r + 1);
                              case 1:
                                return "2024-03-01 10:" + Pad2(r) + ":00.25";
                              default:
                                return "dd" + std::to_string(r);
                            }
                          }));
    ASSERT_TRUE(CreateTable("d_stamps", "ts TIMESTAMP NOT NULL PRIMARY KEY, d DATE, v VARCHAR(10)"));
    ASSERT_TRUE(FillTable("d_stamps", {SQL_TYPE_TIMESTAMP, SQL_TYPE_DATE, SQL_VARCHAR}, 13,
                          [](size_t r, size_t c) -> std::optional<std::string> {
                            switch (c) {
                              case 0:
                                return "2024-03-01 10:" + Pad2(r) + ":00.25";
                              case 1:
                                return "2024-01-" + Pad2(r + 1);
                              default:
                                return "ts" + std::to_string(r);
                            }
                          }));
    ASSERT_TRUE(CreateTable("d_dates2", "k INTEGER NOT NULL PRIMARY KEY, ts TIMESTAMP"));
    ASSERT_TRUE(FillTable("d_dates2", {SQL_INTEGER, SQL_TYPE_TIMESTAMP}, 11,
                          [](size_t r, size_t c) -> std::optional<std::string> {
                            return c == 0 ? std::to_string(r + 1) : "2024-03-01 10:" + Pad2(10 - r) + ":00.25";
                          }));
  }

  // Binds the statement's parameter; odbc2 binds dates and timestamps with
  // the ODBC 2 type codes.
  bool BindParam(SQLHSTMT s, Param p, bool odbc2) {
    switch (p) {
      case Param::kNone:
        return true;
      case Param::kInt:
        return CheckOn(s,
                       SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &intParam_, 0, nullptr),
                       "bind integer");
      case Param::kDate:
        return CheckOn(s,
                       SQLBindParameter(s, 1, SQL_PARAM_INPUT, odbc2 ? SQL_C_DATE : SQL_C_TYPE_DATE,
                                        odbc2 ? SQL_DATE : SQL_TYPE_DATE, 10, 0, &dateParam_, 0, nullptr),
                       "bind date");
      case Param::kTimestamp:
        return CheckOn(s,
                       SQLBindParameter(s, 1, SQL_PARAM_INPUT, odbc2 ? SQL_C_TIMESTAMP : SQL_C_TYPE_TIMESTAMP,
                                        odbc2 ? SQL_TIMESTAMP : SQL_TYPE_TIMESTAMP, 19, 0, &stampParam_, 0, nullptr),
                       "bind timestamp");
    }
    return false;
  }

  // The forward-only rows of a statement (a failure when it fails).
  bool Reference(const Statement &st, std::vector<Row> *rows) {
    const CursorSpec fo{};
    SQLHSTMT s = OpenStmt(fo);
    if (s == SQL_NULL_HSTMT || !BindParam(s, st.param, false)) return false;
    const bool ok = CheckOn(s, Run(s, st.sql, true), Where(fo, st.sql)) && FetchAll(s, 1, rows, Where(fo, st.sql));
    FreeStmt(s);
    return ok;
  }

  // One scroll of a statement under a cursor, on a statement of the
  // fixture's connection or (odbc2) of an ODBC 2 application's through
  // SQLExtendedFetch. Adds the outcome to refusals_ or a failure.
  void Scroll(const Statement &st, const CursorSpec &spec, const std::vector<Row> &reference, bool odbc2) {
    const std::string where = Where(spec, st.sql) + (odbc2 ? " | ODBC 2" : "");
    SCOPED_TRACE(where);
    SQLHSTMT s = SQL_NULL_HSTMT;
    if (odbc2) {
      // A statement of its own for each run: the Driver Manager lets the
      // cursor attributes be set only before a statement is prepared.
      if (odbc2_.stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, odbc2_.stmt);
      odbc2_.stmt = SQL_NULL_HSTMT;
      ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, odbc2_.dbc, &odbc2_.stmt), SQL_HANDLE_DBC, odbc2_.dbc,
                        "SQLAllocHandle(STMT)"));
      s = odbc2_.stmt;
      for (auto [attribute, value] : {std::pair<SQLINTEGER, SQLULEN>{SQL_ATTR_CONCURRENCY, spec.concurrency},
                                      {SQL_ATTR_CURSOR_TYPE, spec.type},
                                      {SQL_ATTR_KEYSET_SIZE, spec.keyset},
                                      {SQL_ROWSET_SIZE, spec.rowset}}) {
        ASSERT_TRUE(CheckOn(s, SQLSetStmtAttr(s, attribute, reinterpret_cast<SQLPOINTER>(value), 0), "attribute"));
      }
    } else {
      s = OpenStmt(spec);
      ASSERT_TRUE(s != SQL_NULL_HSTMT);
    }
    ASSERT_TRUE(BindParam(s, st.param, odbc2));
    SQLRETURN rc = PrepareStmt(s, st.sql);
    if (SQL_SUCCEEDED(rc)) rc = SQLExecute(s);
    if (!SQL_SUCCEEDED(rc)) {
      // Only the documented refusal of a cursor that is not static.
      const std::string state = FirstDiag(SQL_HANDLE_STMT, s, target().build).state;
      if (st.refusal != nullptr && spec.type != SQL_CURSOR_STATIC && state == st.refusal) {
        refusals_[std::string(st.name) + " " + CursorName(spec)] = state;
      } else {
        ADD_FAILURE() << where << ": refused with " << state << " ("
                      << (st.refusal != nullptr ? st.refusal : "no refusal") << " expected)\n"
                      << Diagnostics(SQL_HANDLE_STMT, s, target().build);
      }
      if (!odbc2) FreeStmt(s);
      return;
    }
    Rowset r;
    ASSERT_TRUE(r.Bind(s, target().build, spec.rowset, 300, odbc2)) << where;
    auto fetch = [&](SQLSMALLINT orientation, SQLLEN offset = 0) {
      return odbc2 ? r.ExtendedFetch(static_cast<SQLUSMALLINT>(orientation), offset) : r.Fetch(orientation, offset);
    };
    // Every rowset of the scroll, checked for errors and row statuses.
    auto pass = [&](SQLSMALLINT first, SQLSMALLINT then, const char *what, std::vector<std::vector<Row>> *out) {
      SQLSMALLINT orientation = first;
      for (size_t i = 0; i < reference.size() / spec.rowset + 3; ++i) {
        rc = fetch(orientation);
        orientation = then;
        if (rc == SQL_NO_DATA) return true;
        if (!SQL_SUCCEEDED(rc)) {
          ADD_FAILURE() << where << ": " << what << " rowset " << i << " failed with "
                        << FirstDiag(SQL_HANDLE_STMT, s, target().build).state << "\n"
                        << Diagnostics(SQL_HANDLE_STMT, s, target().build);
          return false;
        }
        for (size_t k = 0; k < r.statuses().size(); ++k) {
          EXPECT_EQ(r.statuses()[k], SQL_ROW_SUCCESS) << where << ": " << what << " rowset " << i << " row " << k;
        }
        out->push_back(r.rows());
      }
      ADD_FAILURE() << where << ": " << what << " did not end";
      return false;
    };
    std::vector<std::vector<Row>> forward, backward;
    if (pass(SQL_FETCH_NEXT, SQL_FETCH_NEXT, "NEXT", &forward) &&
        pass(SQL_FETCH_LAST, SQL_FETCH_PRIOR, "LAST/PRIOR", &backward)) {
      Compare(st, where, reference, forward, backward);
      std::vector<Row> all;
      for (const auto &rowset : forward) all.insert(all.end(), rowset.begin(), rowset.end());
      Jumps(where, s, all, fetch, r);
    }
    if (!odbc2) FreeStmt(s);
  }

  // After the scroll: FIRST, RELATIVE 2, RELATIVE -1 and ABSOLUTE 3 give the
  // rowsets at rows 1, 3, 2 and 3 of what the cursor gave going forward (no
  // data where none lie there), on every cursor type.
  template <typename FetchFn>
  void Jumps(const std::string &where, SQLHSTMT s, const std::vector<Row> &all, FetchFn fetch,
             const Rowset &r) {
    struct Jump {
      SQLSMALLINT orientation;
      SQLLEN offset;
      size_t first;  // 0-based row the rowset starts at
      const char *what;
    };
    const Jump jumps[] = {{SQL_FETCH_FIRST, 0, 0, "FIRST"},
                          {SQL_FETCH_RELATIVE, 2, 2, "RELATIVE 2"},
                          {SQL_FETCH_RELATIVE, -1, 1, "RELATIVE -1"},
                          {SQL_FETCH_ABSOLUTE, 3, 2, "ABSOLUTE 3"}};
    for (const Jump &j : jumps) {
      const SQLRETURN rc = fetch(j.orientation, j.offset);
      if (j.first >= all.size()) {
        EXPECT_EQ(rc, SQL_NO_DATA) << where << ": " << j.what;
        return;
      }
      if (!SQL_SUCCEEDED(rc)) {
        ADD_FAILURE() << where << ": " << j.what << " failed with " << StateOf(s) << "\n"
                      << Diagnostics(SQL_HANDLE_STMT, s, target().build);
        return;
      }
      EXPECT_EQ(r.rows(), Slice(all, {j.first, std::min(all.size(), j.first + kRowset)})) << where << ": " << j.what;
    }
  }

  void Compare(const Statement &st, const std::string &where, const std::vector<Row> &reference,
               const std::vector<std::vector<Row>> &forward, const std::vector<std::vector<Row>> &backward) {
    std::vector<Window> wantForward, wantBackward;
    ExpectedWindows(reference.size(), kRowset, &wantForward, &wantBackward);
    std::vector<Row> all;
    for (const auto &rowset : forward) all.insert(all.end(), rowset.begin(), rowset.end());
    if (st.ordered) {
      EXPECT_EQ(all, reference) << where << ": NEXT gave other rows";
    } else {
      EXPECT_EQ(AsMultiset(all), AsMultiset(reference)) << where << ": NEXT gave other rows";
    }
    ASSERT_EQ(forward.size(), wantForward.size()) << where << ": NEXT rowsets";
    for (size_t i = 0; i < forward.size(); ++i) {
      EXPECT_EQ(forward[i].size(), wantForward[i].end - wantForward[i].first) << where << ": NEXT rowset " << i;
    }
    ASSERT_EQ(backward.size(), wantBackward.size()) << where << ": LAST/PRIOR rowsets";
    for (size_t i = 0; i < backward.size(); ++i) {
      EXPECT_EQ(backward[i], Slice(all, wantBackward[i]))
          << where << ": LAST/PRIOR rowset " << i << " (rows " << wantBackward[i].first + 1 << " to "
          << wantBackward[i].end << ")";
    }
  }

  void RunAll(bool odbc2) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    if (odbc2) {
      ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &odbc2_));
    }
    const unsigned mask = 1u << static_cast<int>(backend());
    for (const Statement &st : kStatements) {
      if ((st.backends & mask) == 0) continue;
      if (odbc2 && st.param != Param::kDate && st.param != Param::kTimestamp) continue;
      std::vector<Row> reference;
      if (!Reference(st, &reference)) continue;
      // The data gives every statement rows: an empty reference proves nothing.
      EXPECT_FALSE(reference.empty()) << TargetName(target()) << " | " << st.sql;
      for (const CursorSpec &spec : Cursors(st.concurrency)) Scroll(st, spec, reference, odbc2);
    }
    for (const auto &[what, state] : refusals_) std::printf("refused: %s: %s\n", what.c_str(), state.c_str());
  }

  SQLINTEGER intParam_ = 5;
  SQL_DATE_STRUCT dateParam_{2024, 1, 4};
  SQL_TIMESTAMP_STRUCT stampParam_{2024, 3, 1, 10, 3, 0, 0};
  VersionedConnection odbc2_;
  std::map<std::string, std::string> refusals_;  // "<statement> <cursor>" -> SQLSTATE
};

TEST_P(ScrollDiff, EveryCursorGivesTheForwardOnlyRows) { RunAll(false); }

// The date and timestamp statements from an ODBC 2 application: parameters
// with the ODBC 2 type codes, rowsets through SQLExtendedFetch.
TEST_P(ScrollDiff, Odbc2DatesAndTimestampsThroughExtendedFetch) { RunAll(true); }

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollDiff, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
