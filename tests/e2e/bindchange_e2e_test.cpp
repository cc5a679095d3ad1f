// Bindings changed between single-row fetches, through the unixODBC Driver
// Manager, both builds, on H2 and PostgreSQL: a forward-only cursor with a
// row array of 1 is read one SQLFetch at a time, and before each fetch one
// step changes what the application bound (another C type for a column, a
// column unbound, SQL_UNBIND, a bind offset set, changed in place and
// cleared, the data, indicator and octet-length addresses moved through the
// ARD, row-wise binding, a shorter text buffer). Each change must show in
// the very fetch that follows it, and nothing may be written where the
// application no longer bound. The steps run for an ODBC 3 application and
// for an ODBC 2 one, whose SQLFetch takes the other single-row road.
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kRows = 14;          // rows of bc_rows: id 1 to 14
constexpr int kNullRow = 3;        // the row whose n is NULL
constexpr SQLINTEGER kSentinel = -7;
constexpr unsigned char kFill = 0xAB;  // every byte of the offset area before each fetch

// Row-wise binding: one element of the application's row array.
struct RowElement {
  SQLINTEGER id;
  SQLLEN idInd;
  char t[24];
  SQLLEN tInd;
};

// Everything the steps bind, reset to sentinels before each fetch.
struct Buffers {
  SQLINTEGER id;
  SQLLEN idInd;
  char idText[16];
  SQLLEN idTextInd;
  double idDouble;
  SQLINTEGER n;
  SQLLEN nInd;
  char t[32];
  SQLLEN tInd;
  char shortT[4];
  SQLINTEGER other;
  SQLLEN otherInd;
  alignas(8) unsigned char area[256];  // bound with offsets 0, 64 and 128
  SQLLEN offset;
  RowElement rows[2];

  void Reset() {
    id = n = other = kSentinel;
    idInd = idTextInd = nInd = tInd = otherInd = kSentinel;
    idDouble = kSentinel;
    std::memset(idText, 'z', sizeof idText);
    std::memset(t, 'z', sizeof t);
    std::memset(shortT, 'z', sizeof shortT);
    std::memset(area, kFill, sizeof area);
    std::memset(rows, kFill, sizeof rows);
  }
  // The SQLINTEGER and SQLLEN the offset area holds at byte at.
  SQLINTEGER AreaInt(size_t at) const {
    SQLINTEGER v;
    std::memcpy(&v, area + at, sizeof v);
    return v;
  }
  SQLLEN AreaLen(size_t at) const {
    SQLLEN v;
    std::memcpy(&v, area + at, sizeof v);
    return v;
  }
  // True when no byte of [at, at + size) of the area was written.
  bool AreaUntouched(size_t at, size_t size) const {
    for (size_t i = at; i < at + size; ++i) {
      if (area[i] != kFill) return false;
    }
    return true;
  }
};

// What a step sees: the statement, its buffers and the row the fetch after
// the change delivers.
struct StepContext {
  SQLHSTMT stmt;
  Buffers *b;
  int row;
};

// One change before a fetch and what that fetch must show. change returns
// the ODBC result of its last call (checked to succeed); fetchResult is the
// fetch's expected result.
struct BindStep {
  const char *name;
  std::function<SQLRETURN(const StepContext &)> change;
  SQLRETURN fetchResult;
  std::function<void(const StepContext &)> check;
};

SQLRETURN Bind(SQLHSTMT s, SQLUSMALLINT col, SQLSMALLINT type, void *data, SQLLEN length, SQLLEN *ind) {
  return SQLBindCol(s, col, type, data, length, ind);
}

SQLRETURN SetArdField(SQLHSTMT s, SQLSMALLINT rec, SQLSMALLINT field, void *value) {
  SQLHDESC ard = SQL_NULL_HDESC;
  const SQLRETURN rc = SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
  if (!SQL_SUCCEEDED(rc)) return rc;
  return SQLSetDescField(ard, rec, field, value, 0);
}

std::string Text(int row) { return "text" + std::to_string(row); }

// The steps, in order: step i runs before the fetch of row i + 1.
std::vector<BindStep> Steps() {
  return {
      {"ThreeColumnsBound",
       [](const StepContext &c) {
         Buffers &b = *c.b;
         SQLRETURN rc = Bind(c.stmt, 1, SQL_C_SLONG, &b.id, 0, &b.idInd);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 2, SQL_C_SLONG, &b.n, 0, &b.nInd);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 3, SQL_C_CHAR, b.t, sizeof b.t, &b.tInd);
         return rc;
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->id, c.row);
         EXPECT_EQ(c.b->n, c.row * 10);
         EXPECT_EQ(c.b->nInd, static_cast<SQLLEN>(sizeof(SQLINTEGER)));
         EXPECT_STREQ(c.b->t, Text(c.row).c_str());
         EXPECT_EQ(c.b->tInd, static_cast<SQLLEN>(Text(c.row).size()));
       }},
      {"FirstColumnRebindToText",
       [](const StepContext &c) { return Bind(c.stmt, 1, SQL_C_CHAR, c.b->idText, sizeof c.b->idText, &c.b->idTextInd); },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_STREQ(c.b->idText, std::to_string(c.row).c_str());
         EXPECT_EQ(c.b->idTextInd, static_cast<SQLLEN>(std::to_string(c.row).size()));
         EXPECT_EQ(c.b->id, kSentinel) << "the old buffer of column 1 was written";
         EXPECT_EQ(c.b->idInd, kSentinel);
       }},
      {"FirstColumnRebindToDoubleWithNullInSecond",
       [](const StepContext &c) { return Bind(c.stmt, 1, SQL_C_DOUBLE, &c.b->idDouble, 0, &c.b->idInd); },
       SQL_SUCCESS,
       [](const StepContext &c) {
         ASSERT_EQ(c.row, kNullRow);
         EXPECT_EQ(c.b->idDouble, static_cast<double>(c.row));
         EXPECT_EQ(c.b->idInd, static_cast<SQLLEN>(sizeof(double)));
         EXPECT_EQ(c.b->idTextInd, kSentinel) << "the text buffer of column 1 was written";
         EXPECT_EQ(c.b->nInd, SQL_NULL_DATA);
         EXPECT_EQ(c.b->n, kSentinel) << "a NULL wrote the data buffer";
       }},
      {"SecondColumnUnboundByNullPointer",
       [](const StepContext &c) { return Bind(c.stmt, 2, SQL_C_SLONG, nullptr, 0, nullptr); },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->n, kSentinel);
         EXPECT_EQ(c.b->nInd, kSentinel);
         EXPECT_EQ(c.b->idDouble, static_cast<double>(c.row));
         EXPECT_STREQ(c.b->t, Text(c.row).c_str());
       }},
      {"UnbindAllThenThirdColumnOnly",
       [](const StepContext &c) {
         const SQLRETURN rc = SQLFreeStmt(c.stmt, SQL_UNBIND);
         if (!SQL_SUCCEEDED(rc)) return rc;
         return Bind(c.stmt, 3, SQL_C_CHAR, c.b->t, sizeof c.b->t, &c.b->tInd);
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->idDouble, static_cast<double>(kSentinel));
         EXPECT_EQ(c.b->idInd, kSentinel);
         EXPECT_STREQ(c.b->t, Text(c.row).c_str());
       }},
      {"BindOffsetSet",
       [](const StepContext &c) {
         Buffers &b = *c.b;
         SQLRETURN rc = SQLFreeStmt(c.stmt, SQL_UNBIND);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 1, SQL_C_SLONG, b.area, 0, reinterpret_cast<SQLLEN *>(b.area + 8));
         b.offset = 64;
         if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &b.offset, 0);
         return rc;
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->AreaInt(64), c.row);
         EXPECT_EQ(c.b->AreaLen(72), static_cast<SQLLEN>(sizeof(SQLINTEGER)));
         EXPECT_TRUE(c.b->AreaUntouched(0, 64)) << "the address without the offset was written";
         // SQLGetData of the unbound columns reads the row the fetch delivered.
         SQLINTEGER n = kSentinel;
         SQLLEN nInd = 0;
         ASSERT_EQ(SQLGetData(c.stmt, 2, SQL_C_SLONG, &n, 0, &nInd), SQL_SUCCESS);
         EXPECT_EQ(n, c.row * 10);
         char t[32] = {};
         SQLLEN tInd = 0;
         ASSERT_EQ(SQLGetData(c.stmt, 3, SQL_C_CHAR, t, sizeof t, &tInd), SQL_SUCCESS);
         EXPECT_STREQ(t, Text(c.row).c_str());
       }},
      {"BindOffsetChangedInPlace",
       [](const StepContext &c) {
         c.b->offset = 128;
         return SQLRETURN{SQL_SUCCESS};
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->AreaInt(128), c.row);
         EXPECT_EQ(c.b->AreaLen(136), static_cast<SQLLEN>(sizeof(SQLINTEGER)));
         EXPECT_TRUE(c.b->AreaUntouched(0, 128)) << "an earlier offset's address was written";
       }},
      {"BindOffsetPointerCleared",
       [](const StepContext &c) { return SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0); },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->AreaInt(0), c.row);
         EXPECT_EQ(c.b->AreaLen(8), static_cast<SQLLEN>(sizeof(SQLINTEGER)));
         EXPECT_TRUE(c.b->AreaUntouched(16, sizeof c.b->area - 16)) << "an offset's address was written";
       }},
      {"DataPointerMovedThroughTheArd",
       [](const StepContext &c) { return SetArdField(c.stmt, 1, SQL_DESC_DATA_PTR, &c.b->other); },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->other, c.row);
         EXPECT_TRUE(c.b->AreaUntouched(0, 4)) << "the old data address was written";
         EXPECT_EQ(c.b->AreaLen(8), static_cast<SQLLEN>(sizeof(SQLINTEGER)));
       }},
      {"IndicatorAndLengthMovedThroughTheArd",
       [](const StepContext &c) {
         SQLRETURN rc = SetArdField(c.stmt, 1, SQL_DESC_INDICATOR_PTR, &c.b->otherInd);
         if (SQL_SUCCEEDED(rc)) rc = SetArdField(c.stmt, 1, SQL_DESC_OCTET_LENGTH_PTR, &c.b->otherInd);
         return rc;
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->other, c.row);
         EXPECT_EQ(c.b->otherInd, static_cast<SQLLEN>(sizeof(SQLINTEGER)));
         EXPECT_TRUE(c.b->AreaUntouched(0, sizeof c.b->area)) << "the old indicator address was written";
       }},
      {"RowWiseBindingWithOffset",
       [](const StepContext &c) {
         Buffers &b = *c.b;
         SQLRETURN rc = SQLFreeStmt(c.stmt, SQL_UNBIND);
         if (SQL_SUCCEEDED(rc))
           rc = SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(RowElement)), 0);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 1, SQL_C_SLONG, &b.rows[0].id, 0, &b.rows[0].idInd);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 3, SQL_C_CHAR, b.rows[0].t, sizeof b.rows[0].t, &b.rows[0].tInd);
         b.offset = sizeof(RowElement);
         if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &b.offset, 0);
         return rc;
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         const RowElement &e = c.b->rows[1];
         EXPECT_EQ(e.id, c.row);
         EXPECT_EQ(e.idInd, static_cast<SQLLEN>(sizeof(SQLINTEGER)));
         EXPECT_STREQ(e.t, Text(c.row).c_str());
         EXPECT_EQ(e.tInd, static_cast<SQLLEN>(Text(c.row).size()));
         const unsigned char *first = reinterpret_cast<const unsigned char *>(&c.b->rows[0]);
         for (size_t i = 0; i < sizeof(RowElement); ++i) {
           ASSERT_EQ(first[i], kFill) << "the element without the offset was written at byte " << i;
         }
       }},
      {"ColumnWiseAgainWithoutOffset",
       [](const StepContext &c) {
         Buffers &b = *c.b;
         SQLRETURN rc = SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0);
         if (SQL_SUCCEEDED(rc))
           rc = SQLSetStmtAttr(c.stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 1, SQL_C_SLONG, &b.id, 0, &b.idInd);
         if (SQL_SUCCEEDED(rc)) rc = Bind(c.stmt, 3, SQL_C_CHAR, b.t, sizeof b.t, &b.tInd);
         return rc;
       },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_EQ(c.b->id, c.row);
         EXPECT_STREQ(c.b->t, Text(c.row).c_str());
         const unsigned char *rows = reinterpret_cast<const unsigned char *>(c.b->rows);
         for (size_t i = 0; i < sizeof c.b->rows; ++i) {
           ASSERT_EQ(rows[i], kFill) << "the row-wise elements were written at byte " << i;
         }
       }},
      {"TextRebindToShorterBufferTruncates",
       [](const StepContext &c) { return Bind(c.stmt, 3, SQL_C_CHAR, c.b->shortT, sizeof c.b->shortT, &c.b->tInd); },
       SQL_SUCCESS_WITH_INFO,
       [](const StepContext &c) {
         EXPECT_EQ(std::string(c.b->shortT, 4), std::string("tex") + '\0');
         EXPECT_EQ(c.b->tInd, static_cast<SQLLEN>(Text(c.row).size()));
         EXPECT_EQ(c.b->t[0], 'z') << "the longer buffer was written";
         EXPECT_EQ(c.b->id, c.row);
         SQLCHAR state[6] = {};
         SQLINTEGER native = 0;
         SQLSMALLINT length = 0;
         ASSERT_EQ(SQLGetDiagRecA(SQL_HANDLE_STMT, c.stmt, 1, state, &native, nullptr, 0, &length), SQL_SUCCESS);
         EXPECT_STREQ(reinterpret_cast<char *>(state), "01004");
       }},
      {"TextRebindToLongBufferAgain",
       [](const StepContext &c) { return Bind(c.stmt, 3, SQL_C_CHAR, c.b->t, sizeof c.b->t, &c.b->tInd); },
       SQL_SUCCESS,
       [](const StepContext &c) {
         EXPECT_STREQ(c.b->t, Text(c.row).c_str());
         EXPECT_EQ(c.b->shortT[0], 'z') << "the short buffer was written";
       }},
  };
}

class BindChangeE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (!connected_) return;
    ExecQuiet("drop table bc_rows");
    ASSERT_TRUE(Exec("create table bc_rows (id int primary key, n int, t varchar(20))"));
    const std::string range = backend() == Backend::kPostgres
                                  ? "generate_series(1, " + std::to_string(kRows) + ") g(x)"
                                  : "system_range(1, " + std::to_string(kRows) + ") s(x)";
    ASSERT_TRUE(Exec("insert into bc_rows select x, case when x = " + std::to_string(kNullRow) +
                     " then null else x * 10 end, concat('text', cast(x as varchar(12))) from " + range));
  }
  void TearDown() override { CloseAndDrop("bc_rows"); }

  // Runs every step on stmt: change, one SQLFetch, check; then SQL_NO_DATA
  // once the rows are used up.
  void RunSteps(SQLHSTMT stmt) {
    const std::vector<BindStep> steps = Steps();
    ASSERT_EQ(steps.size(), static_cast<size_t>(kRows));
    ASSERT_TRUE(Check(ExecDirect(stmt, "select id, n, t from bc_rows order by id"), SQL_HANDLE_STMT, stmt,
                      "select"));
    Buffers b{};
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(steps[i].name);
      const StepContext c{stmt, &b, static_cast<int>(i) + 1};
      ASSERT_TRUE(Check(steps[i].change(c), SQL_HANDLE_STMT, stmt, steps[i].name));
      b.Reset();
      const SQLRETURN rc = SQLFetch(stmt);
      ASSERT_EQ(rc, steps[i].fetchResult) << Diagnostics(SQL_HANDLE_STMT, stmt, target().build);
      steps[i].check(c);
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
  }
};

TEST_P(BindChangeE2e, EachChangeShowsInTheNextFetchOdbc3) {
  ASSERT_EQ(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
  RunSteps(stmt_);
}

TEST_P(BindChangeE2e, EachChangeShowsInTheNextFetchOdbc2) {
  VersionedConnection odbc2;
  ASSERT_TRUE(ConnectAs(SQL_OV_ODBC2, &odbc2));
  RunSteps(odbc2.stmt);
}

INSTANTIATE_TEST_SUITE_P(Backends, BindChangeE2e, ::testing::ValuesIn(TargetsOn({Backend::kH2, Backend::kPostgres})),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
