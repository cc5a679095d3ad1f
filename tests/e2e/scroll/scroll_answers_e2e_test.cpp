// What scrollable cursors answer at the edges of ODBC, through the unixODBC
// Driver Manager on H2, HSQLDB and PostgreSQL: SQLGetData on a bound column,
// the SQLSTATEs of refused operations, bookmark arrays in the application's
// own layout, ORDER BY aliases and positions under every cursor type, and
// statement attributes set on the connection.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/scroll/scroll_fixture.h"

namespace e2e {
namespace {

constexpr int kRows = 12;
constexpr char kSelect[] = "SELECT k, v FROM ca_rows ORDER BY k";

class ScrollAnswers : public ScrollTest {
 protected:
  void SetUp() override {
    ScrollTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // ca_rows: k 1..12, v "v<k>".
    ASSERT_TRUE(CreateTable("ca_rows", "k INTEGER NOT NULL PRIMARY KEY, v VARCHAR(20)"));
    for (int k = 1; k <= kRows; ++k) {
      const std::string s = std::to_string(k);
      ASSERT_TRUE(Exec("INSERT INTO ca_rows VALUES (" + s + ", 'v" + s + "')"));
    }
  }

  // A statement of spec executing sql; SQL_NULL_HSTMT after a test failure.
  SQLHSTMT Open(const CursorSpec &spec, const std::string &sql = kSelect) {
    SQLHSTMT s = OpenStmt(spec);
    if (s == SQL_NULL_HSTMT) return s;
    if (!CheckOn(s, ExecDirect(s, sql), Where(spec, sql))) return SQL_NULL_HSTMT;
    return s;
  }
  bool SetAttr(SQLHSTMT s, SQLINTEGER attribute, SQLULEN value, const std::string &what) {
    return CheckOn(s, SQLSetStmtAttr(s, attribute, reinterpret_cast<SQLPOINTER>(value), 0), what);
  }
  // The value of column 2 (v) of the cursor's current row, by SQLGetData.
  std::string GetText(SQLHSTMT s, SQLUSMALLINT column) {
    char text[32] = {};
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(s, column, SQL_C_CHAR, text, sizeof text, &ind);
    if (!CheckOn(s, rc, "SQLGetData of column " + std::to_string(column))) return "<error>";
    return ind == SQL_NULL_DATA ? kNullText : std::string(text);
  }
  SQLUINTEGER InfoNumber(SQLUSMALLINT item) {
    SQLUINTEGER value = 0;
    EXPECT_TRUE(CheckDbc(SQLGetInfo(dbc_, item, &value, sizeof value, nullptr), "SQLGetInfo " + std::to_string(item)));
    return value;
  }
  std::string OtherV(int k) { return OtherScalar("SELECT v FROM ca_rows WHERE k = " + std::to_string(k)); }
};

// --- SQLGetData on a bound column -------------------------------------------------------

// The driver reports SQL_GD_BOUND, and SQLGetData on a bound column (the
// last one the fetch filled, and another) gives the row's value under every
// cursor type.
TEST_P(ScrollAnswers, GetDataOnABoundColumnGivesItsValue) {
  EXPECT_NE(InfoNumber(SQL_GETDATA_EXTENSIONS) & SQL_GD_BOUND, 0u);
  const CursorSpec specs[] = {
      {SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 1}, {SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 1},
      {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3},   {SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, 3},
      {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 3, 6},
  };
  for (const CursorSpec &spec : specs) {
    SCOPED_TRACE(Where(spec, kSelect));
    SQLHSTMT s = Open(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    SQLINTEGER k[3] = {};
    SQLLEN kInd[3] = {}, vInd[3] = {};
    char v[3][21] = {};
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, k, 0, kInd), "bind k"));
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v[0], vInd), "bind v"));
    ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_NEXT, 0), "next"));
    std::string want = "v1";
    if (spec.rowset > 1) {
      ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), "position on row 2"));
      want = "v2";
    }
    EXPECT_EQ(GetText(s, 2), want);
    EXPECT_EQ(GetText(s, 1), want.substr(1));
    FreeStmt(s);
  }
}

// --- Refusals -------------------------------------------------------------------------------

// Changes through a read-only cursor are refused with HY092 (the operation
// is not one the concurrency allows) and change nothing.
TEST_P(ScrollAnswers, ReadOnlyCursorsRefuseChangesWithHY092) {
  struct Case {
    const char *name;
    bool bulk;            // SQLBulkOperations, else SQLSetPos(1, ...)
    SQLUSMALLINT operation;
  };
  const Case cases[] = {
      {"SetPos UPDATE", false, SQL_UPDATE},           {"SetPos DELETE", false, SQL_DELETE},
      {"SetPos ADD", false, SQL_ADD},                 {"Bulk ADD", true, SQL_ADD},
      {"Bulk UPDATE_BY_BOOKMARK", true, SQL_UPDATE_BY_BOOKMARK},
      {"Bulk DELETE_BY_BOOKMARK", true, SQL_DELETE_BY_BOOKMARK},
  };
  for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    CursorSpec spec{type, SQL_CONCUR_READ_ONLY, 3};
    spec.bookmarks = true;
    SQLHSTMT s = Open(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    SQLUBIGINT marks[3] = {};
    SQLINTEGER k[3] = {};
    char v[3][21] = {};
    SQLLEN markInd[3] = {}, kInd[3] = {}, vInd[3] = {};
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_BOOKMARK, marks, sizeof marks[0], markInd), "bind 0"));
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, k, 0, kInd), "bind k"));
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 2, SQL_C_CHAR, v, sizeof v[0], vInd), "bind v"));
    for (const Case &c : cases) {
      SCOPED_TRACE(Where(spec, kSelect) + " | " + c.name);
      ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_FIRST, 0), "first"));
      k[0] = 100;
      std::strcpy(v[0], "changed");
      vInd[0] = SQL_NTS;
      const SQLRETURN rc = c.bulk ? SQLBulkOperations(s, c.operation) : SQLSetPos(s, 1, c.operation, SQL_LOCK_NO_CHANGE);
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(StateOf(s), "HY092") << Diagnostics(SQL_HANDLE_STMT, s, target().build);
    }
    FreeStmt(s);
  }
  EXPECT_EQ(OtherV(1), "v1");
  EXPECT_EQ(OtherScalar("SELECT COUNT(*) FROM ca_rows"), std::to_string(kRows));
}

// SQL_DESC_DATA_PTR of ARD record 0 before the record has a type: the
// record is inconsistent, HY021 on the descriptor, and nothing is bound.
TEST_P(ScrollAnswers, BookmarkDataPointerBeforeItsTypeIsInconsistent) {
  CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 1};
  spec.bookmarks = true;
  SQLHSTMT s = Open(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  SQLHDESC ard = SQL_NULL_HDESC;
  ASSERT_TRUE(CheckOn(s, SQLGetStmtAttr(s, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), "ARD"));
  SQLUBIGINT mark = 0;
  EXPECT_EQ(SQLSetDescField(ard, 0, SQL_DESC_DATA_PTR, &mark, 0), SQL_ERROR);
  EXPECT_EQ(FirstDiag(SQL_HANDLE_DESC, ard, target().build).state, "HY021")
      << Diagnostics(SQL_HANDLE_DESC, ard, target().build);
  // Typed first, the same pointer binds the bookmark column.
  ASSERT_TRUE(Check(SQLSetDescField(ard, 0, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_BOOKMARK), 0),
                    SQL_HANDLE_DESC, ard, "type"));
  ASSERT_TRUE(Check(SQLSetDescField(ard, 0, SQL_DESC_DATA_PTR, &mark, 0), SQL_HANDLE_DESC, ard, "data pointer"));
  ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 5), "absolute 5"));
  EXPECT_EQ(mark, 5u);
  FreeStmt(s);
}

// --- Bookmarks in the application's layout ------------------------------------------------

// Where the bound arrays of bookmark, k and v lie in one block of memory:
// each column's first value and indicator and the steps between rows.
struct Layout {
  const char *name;
  SQLSMALLINT markType;   // SQL_C_BOOKMARK or SQL_C_VARBOOKMARK
  SQLLEN markLength;      // the bookmark's buffer length as bound
  SQLULEN bindType;       // SQL_ATTR_ROW_BIND_TYPE: 0 column-wise, else the row size
  SQLLEN bindOffset;      // SQL_ATTR_ROW_BIND_OFFSET_PTR value (0: none set)
  size_t mark, markInd;   // offsets of row 0's cells in the block
  size_t k, kInd;
  size_t v, vInd;
  size_t markStep, kStep, vStep, indStep;  // bytes between rows
};
constexpr SQLLEN kV = 21;  // buffer length of v
const Layout kLayouts[] = {
    {"column-wise VARBOOKMARK of 16", SQL_C_VARBOOKMARK, 16, 0, 0, 0, 1024, 256, 1100, 512, 1200, 16, 4, kV, 8},
    {"column-wise VARBOOKMARK of 11", SQL_C_VARBOOKMARK, 11, 0, 0, 0, 1024, 256, 1100, 512, 1200, 11, 4, kV, 8},
    {"column-wise BOOKMARK, length 0", SQL_C_BOOKMARK, 0, 0, 0, 0, 1024, 256, 1100, 512, 1200, 8, 4, kV, 8},
    {"column-wise VARBOOKMARK of 16, bind offset 40", SQL_C_VARBOOKMARK, 16, 0, 40, 0, 1024, 256, 1100, 512, 1200, 16,
     4, kV, 8},
    {"row-wise rows of 72, VARBOOKMARK of 10", SQL_C_VARBOOKMARK, 10, 72, 0, 0, 16, 24, 32, 40, 64, 72, 72, 72, 72},
    {"row-wise rows of 72, BOOKMARK, bind offset 8", SQL_C_BOOKMARK, 8, 72, 8, 0, 16, 24, 32, 40, 64, 72, 72, 72, 72},
};

class BoundBlock {
 public:
  explicit BoundBlock(const Layout &l) : l_(l), block_(4096, 0xEE) {}
  // Binds the three columns and the layout's attributes on s.
  bool Bind(ScrollTest *t, SQLHSTMT s);
  uint64_t Mark(size_t row) const { return Read<uint64_t>(l_.mark + row * l_.markStep); }
  void SetMark(size_t row, uint64_t mark) {
    std::memcpy(At(l_.mark + row * l_.markStep), &mark, sizeof mark);
    const SQLLEN length = sizeof mark;
    std::memcpy(At(l_.markInd + row * l_.indStep), &length, sizeof length);
  }
  // The fill writes k again (SetV leaves it ignored for the update).
  void FetchK(size_t row) {
    const SQLLEN zero = 0;
    std::memcpy(At(l_.kInd + row * l_.indStep), &zero, sizeof zero);
  }
  SQLINTEGER K(size_t row) const { return Read<SQLINTEGER>(l_.k + row * l_.kStep); }
  std::string V(size_t row) const { return std::string(reinterpret_cast<const char *>(Base() + l_.v + row * l_.vStep)); }
  void SetV(size_t row, const std::string &text) {
    std::memcpy(At(l_.v + row * l_.vStep), text.c_str(), text.size() + 1);
    const SQLLEN nts = SQL_NTS, ignore = SQL_COLUMN_IGNORE;
    std::memcpy(At(l_.vInd + row * l_.indStep), &nts, sizeof nts);
    std::memcpy(At(l_.kInd + row * l_.indStep), &ignore, sizeof ignore);
  }
  // The bytes of the block that no cell of rows 0..rows-1 covers kept
  // their fill.
  bool GuardsIntact(size_t rows) const;

 private:
  unsigned char *At(size_t offset) { return block_.data() + 64 + l_.bindOffset + offset; }
  const unsigned char *Base() const { return block_.data() + 64 + l_.bindOffset; }
  template <typename T>
  T Read(size_t offset) const {
    T value{};
    std::memcpy(&value, Base() + offset, sizeof value);
    return value;
  }
  const Layout &l_;
  std::vector<unsigned char> block_;
  SQLLEN offset_ = 0;
};

bool BoundBlock::Bind(ScrollTest *t, SQLHSTMT s) {
  offset_ = l_.bindOffset;
  unsigned char *base = block_.data() + 64;  // bound addresses; the offset moves every cell
  const auto ind = [&](size_t at) { return reinterpret_cast<SQLLEN *>(base + at); };
  (void)t;
  if (SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(l_.bindType), 0) != SQL_SUCCESS)
    return false;
  if (l_.bindOffset != 0 && SQLSetStmtAttr(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset_, 0) != SQL_SUCCESS) return false;
  return SQLBindCol(s, 0, l_.markType, base + l_.mark, l_.markLength, ind(l_.markInd)) == SQL_SUCCESS &&
         SQLBindCol(s, 1, SQL_C_SLONG, base + l_.k, 0, ind(l_.kInd)) == SQL_SUCCESS &&
         SQLBindCol(s, 2, SQL_C_CHAR, base + l_.v, kV, ind(l_.vInd)) == SQL_SUCCESS;
}

bool BoundBlock::GuardsIntact(size_t rows) const {
  std::vector<bool> covered(block_.size(), false);
  const auto cover = [&](size_t offset, size_t length) {
    for (size_t i = 0; i < length; ++i) covered[64 + l_.bindOffset + offset + i] = true;
  };
  for (size_t r = 0; r < rows; ++r) {
    cover(l_.mark + r * l_.markStep, l_.markType == SQL_C_BOOKMARK ? 8 : static_cast<size_t>(l_.markLength));
    cover(l_.k + r * l_.kStep, sizeof(SQLINTEGER));
    cover(l_.v + r * l_.vStep, kV);
    for (size_t at : {l_.markInd, l_.kInd, l_.vInd}) cover(at + r * l_.indStep, sizeof(SQLLEN));
  }
  for (size_t i = 0; i < block_.size(); ++i) {
    if (!covered[i] && block_[i] != 0xEE) return false;
  }
  return true;
}

// Bookmarks are written and read at the stride the binding gives: after
// ABSOLUTE 4 each row's bookmark is its own; an update by rearranged
// bookmarks changes exactly the rows named, with the values beside each
// bookmark; a fetch by bookmark brings them back. Nothing outside the
// cells is touched.
TEST_P(ScrollAnswers, BookmarksFollowTheApplicationsLayout) {
  constexpr SQLULEN kRowset = 3;
  char tag = 'a';  // each layout writes values of its own
  for (const Layout &l : kLayouts) {
    ++tag;
    CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, kRowset};
    spec.bookmarks = true;
    SCOPED_TRACE(Where(spec, kSelect) + " | " + l.name);
    SQLHSTMT s = Open(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    BoundBlock b(l);
    ASSERT_TRUE(b.Bind(this, s)) << Diagnostics(SQL_HANDLE_STMT, s, target().build);
    ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 4), "absolute 4"));
    for (size_t i = 0; i < kRowset; ++i) {
      EXPECT_EQ(b.K(i), static_cast<SQLINTEGER>(4 + i)) << "row " << i;
      EXPECT_EQ(b.Mark(i), 4 + i) << "row " << i;
    }
    EXPECT_TRUE(b.GuardsIntact(kRowset));
    const uint64_t order[] = {6, 4, 5};
    for (size_t i = 0; i < kRowset; ++i) {
      b.SetMark(i, order[i]);
      b.SetV(i, "u" + std::to_string(order[i]) + tag);
    }
    ASSERT_TRUE(CheckOn(s, SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK), "update by bookmark"));
    for (uint64_t k : order) EXPECT_EQ(OtherV(static_cast<int>(k)), "u" + std::to_string(k) + tag);
    EXPECT_EQ(OtherV(3), "v3");
    EXPECT_EQ(OtherV(7), "v7");
    for (size_t i = 0; i < kRowset; ++i) {
      b.SetV(i, "");
      b.FetchK(i);
    }
    ASSERT_TRUE(CheckOn(s, SQLBulkOperations(s, SQL_FETCH_BY_BOOKMARK), "fetch by bookmark"));
    for (size_t i = 0; i < kRowset; ++i) {
      EXPECT_EQ(b.K(i), static_cast<SQLINTEGER>(order[i])) << "row " << i;
      EXPECT_EQ(b.V(i), "u" + std::to_string(order[i]) + tag) << "row " << i;
    }
    EXPECT_TRUE(b.GuardsIntact(kRowset));
    FreeStmt(s);
  }
}

// A variable-length bookmark buffer too short for a bookmark is refused.
TEST_P(ScrollAnswers, BookmarkBufferTooShortIsRefusedWithHY090) {
  CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 1};
  spec.bookmarks = true;
  SQLHSTMT s = Open(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  unsigned char mark[8] = {};
  SQLLEN ind = 0;
  for (SQLLEN length : {0, 4, 7}) {
    EXPECT_EQ(SQLBindCol(s, 0, SQL_C_VARBOOKMARK, mark, length, &ind), SQL_ERROR) << length;
    EXPECT_EQ(StateOf(s), "HY090") << length;
  }
  EXPECT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_VARBOOKMARK, mark, 8, &ind), "8 bytes"));
  FreeStmt(s);
}

// Every bookmark of the rowset the last SQLFetchScroll brought is accepted
// after the rowset size was lowered, as ODBC's fetch by bookmark does it,
// and stays accepted through fetch, update and delete by bookmark, one
// after another.
TEST_P(ScrollAnswers, BookmarksOfTheLastRowsetAfterTheRowsetSizeWasLowered) {
  constexpr SQLULEN kRowset = 5;
  CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, kRowset};
  spec.bookmarks = true;
  SQLHSTMT s = Open(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  SQLUBIGINT marks[kRowset] = {};
  SQLINTEGER k[kRowset] = {};
  char v[kRowset][kV] = {};
  SQLLEN markInd[kRowset] = {}, kInd[kRowset] = {}, vInd[kRowset] = {};
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_BOOKMARK, marks, 0, markInd), "bind 0"));
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, k, 0, kInd), "bind k"));
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 2, SQL_C_CHAR, v, kV, vInd), "bind v"));
  ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 4), "absolute 4"));  // rows 4..8
  ASSERT_EQ(marks[4], 8u);
  ASSERT_TRUE(SetAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, 2, "array size 2"));
  marks[0] = 8;
  marks[1] = 5;
  ASSERT_TRUE(CheckOn(s, SQLBulkOperations(s, SQL_FETCH_BY_BOOKMARK), "fetch 8, 5 by bookmark"));
  EXPECT_EQ(k[0], 8);
  EXPECT_EQ(k[1], 5);
  marks[0] = 7;
  marks[1] = 4;
  std::strcpy(v[0], "w7");
  std::strcpy(v[1], "w4");
  vInd[0] = vInd[1] = SQL_NTS;
  kInd[0] = kInd[1] = SQL_COLUMN_IGNORE;
  ASSERT_TRUE(CheckOn(s, SQLBulkOperations(s, SQL_UPDATE_BY_BOOKMARK), "update 7, 4 by bookmark"));
  marks[0] = 6;
  ASSERT_TRUE(SetAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, 1, "array size 1"));
  ASSERT_TRUE(CheckOn(s, SQLBulkOperations(s, SQL_DELETE_BY_BOOKMARK), "delete 6 by bookmark"));
  FreeStmt(s);
  EXPECT_EQ(OtherV(7), "w7");
  EXPECT_EQ(OtherV(4), "w4");
  EXPECT_EQ(OtherV(6), "<none>");
  EXPECT_EQ(OtherV(8), "v8");
}

// --- Batches and small cases ---------------------------------------------------------------

// SQLSetPos(0, SQL_POSITION) names no single row: HY109.
TEST_P(ScrollAnswers, PositionOnTheWholeRowsetIsRefused) {
  SQLHSTMT s = Open(CursorSpec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 3});
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_NEXT, 0), "next"));
  EXPECT_EQ(SQLSetPos(s, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(StateOf(s), "HY109");
  EXPECT_TRUE(CheckOn(s, SQLSetPos(s, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), "position on row 3"));
  EXPECT_EQ(GetText(s, 2), "v3");
  FreeStmt(s);
}

// The ODBC 2 way of setting statement defaults: cursor type, concurrency
// and rowset size set on the connection hold for statements allocated
// afterwards.
TEST_P(ScrollAnswers, StatementAttributesSetOnTheConnectionAreDefaults) {
  SQLHDBC dbc = ConnectWith("");
  ASSERT_TRUE(dbc != SQL_NULL_HDBC);
  const struct {
    SQLINTEGER attribute;
    SQLULEN value;
  } defaults[] = {{SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN},
                  {SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES},
                  {SQL_ROWSET_SIZE, 4}};
  for (const auto &d : defaults) {
    ASSERT_TRUE(Check(SQLSetConnectOption(dbc, static_cast<SQLUSMALLINT>(d.attribute), d.value), SQL_HANDLE_DBC, dbc,
                      "SQLSetConnectOption " + std::to_string(d.attribute)));
  }
  ASSERT_TRUE(Check(SQLSetConnectAttr(dbc, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                    SQL_HANDLE_DBC, dbc, "SQLSetConnectAttr cursor type"));
  SQLHSTMT s = SQL_NULL_HSTMT;
  ASSERT_TRUE(Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s), SQL_HANDLE_DBC, dbc, "statement"));
  ASSERT_TRUE(CheckOn(s, ExecDirect(s, kSelect), "select"));
  const Settled settled = ReadSettled(s);
  EXPECT_EQ(settled.type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
  EXPECT_EQ(settled.concurrency, static_cast<SQLULEN>(SQL_CONCUR_VALUES));
  SQLULEN rowset = 0;
  ASSERT_TRUE(CheckOn(s, SQLGetStmtAttr(s, SQL_ROWSET_SIZE, &rowset, 0, nullptr), "rowset size"));
  EXPECT_EQ(rowset, 4u);
  // A scrollable cursor indeed: LAST brings the last four rows.
  ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_LAST, 0), "last"));
  EXPECT_EQ(GetText(s, 1), std::to_string(kRows - 3));
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

// A mixed cursor (keyset size 10, rowset 2): NEXT eight times, the last
// bringing one row, then FIRST; SQLSetPos on row 2 works as on keyset and
// dynamic cursors.
TEST_P(ScrollAnswers, MixedCursorSetPosAfterTheEndAndFirst) {
  CursorSpec spec{SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 2, 10};
  // 15 rows: NEXT 8 ends on row 15 alone.
  for (int k = kRows + 1; k <= 15; ++k) {
    ASSERT_TRUE(Exec("INSERT INTO ca_rows VALUES (" + std::to_string(k) + ", 'v" + std::to_string(k) + "')"));
  }
  SQLHSTMT s = Open(spec);
  ASSERT_TRUE(s != SQL_NULL_HSTMT);
  SQLINTEGER k[2] = {};
  char v[2][kV] = {};
  SQLLEN kInd[2] = {}, vInd[2] = {};
  SQLULEN fetched = 0;
  ASSERT_TRUE(CheckOn(s, SQLSetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "rows fetched"));
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, k, 0, kInd), "bind k"));
  ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 2, SQL_C_CHAR, v, kV, vInd), "bind v"));
  for (int i = 1; i <= 8; ++i) ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_NEXT, 0), "next " + std::to_string(i)));
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(k[0], 15);
  ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_FIRST, 0), "first"));
  EXPECT_EQ(k[1], 2);
  ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), "position on row 2"));
  EXPECT_EQ(GetText(s, 2), "v2");
  std::strcpy(v[1], "mixed2");
  vInd[1] = SQL_NTS;
  kInd[1] = SQL_COLUMN_IGNORE;
  ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), "update row 2"));
  EXPECT_EQ(OtherV(2), "mixed2");
  FreeStmt(s);
}

// SQLSetPos(0, SQL_REFRESH) with the bookmark column bound refreshes the
// rowset, bookmarks included, also after a row of it was deleted.
TEST_P(ScrollAnswers, RefreshTheRowsetWithTheBookmarkColumnBound) {
  for (SQLULEN type : {SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}) {
    CursorSpec spec{type, SQL_CONCUR_VALUES, 3};
    spec.bookmarks = true;
    SCOPED_TRACE(Where(spec, kSelect));
    SQLHSTMT s = Open(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    SQLUBIGINT marks[3] = {};
    SQLINTEGER k[3] = {};
    SQLLEN markInd[3] = {}, kInd[3] = {};
    SQLUSMALLINT status[3] = {};
    ASSERT_TRUE(CheckOn(s, SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, status, 0), "status array"));
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 0, SQL_C_BOOKMARK, marks, 0, markInd), "bind 0"));
    ASSERT_TRUE(CheckOn(s, SQLBindCol(s, 1, SQL_C_SLONG, k, 0, kInd), "bind k"));
    ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 4), "absolute 4"));
    marks[1] = 0;
    k[1] = 0;
    ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE), "refresh the rowset"));
    EXPECT_EQ(marks[1], 5u);
    EXPECT_EQ(k[1], 5);
    ASSERT_TRUE(CheckOn(s, SQLSetPos(s, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), "delete row 2"));
    EXPECT_EQ(status[1], SQL_ROW_DELETED);
    const SQLRETURN rc = SQLSetPos(s, 0, SQL_REFRESH, SQL_LOCK_NO_CHANGE);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << Diagnostics(SQL_HANDLE_STMT, s, target().build);
    EXPECT_EQ(k[2], 6);
    EXPECT_EQ(marks[2], 6u);
    FreeStmt(s);
    ASSERT_TRUE(Exec("INSERT INTO ca_rows VALUES (5, 'v5')"));
  }
}

// After SQLMoreResults onto an UPDATE of a batch, SQLRowCount gives that
// statement's count, and the batch's later results follow. PostgreSQL runs
// batches; the in-memory back ends take one statement.
TEST_P(ScrollAnswers, EveryResultOfABatchWithItsRowCount) {
  if (backend() != Backend::kPostgres) GTEST_SKIP() << "batches of statements run on PostgreSQL";
  const std::string batch =
      "SELECT k, v FROM ca_rows WHERE k <= 2 ORDER BY k; UPDATE ca_rows SET v = v WHERE k > 9; "
      "SELECT k FROM ca_rows WHERE k = 12";
  const CursorSpec specs[] = {{SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 1},
                              {SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 3}};
  for (const CursorSpec &spec : specs) {
    SCOPED_TRACE(Where(spec, batch));
    SQLHSTMT s = OpenStmt(spec);
    ASSERT_TRUE(s != SQL_NULL_HSTMT);
    const SQLRETURN rc = ExecDirect(s, batch);
    ASSERT_TRUE(CheckOn(s, rc, "batch"));
    std::vector<std::string> first;
    while (SQL_SUCCEEDED(SQLFetchScroll(s, SQL_FETCH_NEXT, 0))) first.push_back(GetText(s, 1));
    EXPECT_EQ(first.front(), "1");
    ASSERT_TRUE(CheckOn(s, SQLMoreResults(s), "onto the UPDATE"));
    SQLLEN count = -2;
    ASSERT_TRUE(CheckOn(s, SQLRowCount(s, &count), "row count"));
    EXPECT_EQ(count, 3);
    SQLSMALLINT columns = -1;
    ASSERT_TRUE(CheckOn(s, SQLNumResultCols(s, &columns), "columns of the UPDATE"));
    EXPECT_EQ(columns, 0);
    ASSERT_TRUE(CheckOn(s, SQLMoreResults(s), "onto the last SELECT"));
    ASSERT_TRUE(CheckOn(s, SQLFetchScroll(s, SQL_FETCH_NEXT, 0), "fetch the last result"));
    EXPECT_EQ(GetText(s, 1), "12");
    EXPECT_EQ(SQLMoreResults(s), SQL_NO_DATA);
    FreeStmt(s);
  }
}

// --- ORDER BY aliases and positions ----------------------------------------------------------

// A select-list alias or position in ORDER BY stands for the item's
// expression in every query a cursor generates: each cursor type walks the
// same rows in the same order as a plain forward read.
TEST_P(ScrollAnswers, OrderByAliasesAndPositionsUnderEveryCursorType) {
  const char *queries[] = {
      "SELECT k AS x, v FROM ca_rows ORDER BY x",
      "SELECT k AS x, v AS w FROM ca_rows ORDER BY x DESC",
      "SELECT v, k FROM ca_rows ORDER BY 2",
      "SELECT k, v FROM ca_rows ORDER BY 1 DESC",
  };
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
  };
  const Step steps[] = {{SQL_FETCH_FIRST, 0}, {SQL_FETCH_NEXT, 0},  {SQL_FETCH_NEXT, 0},   {SQL_FETCH_PRIOR, 0},
                        {SQL_FETCH_LAST, 0},  {SQL_FETCH_PRIOR, 0}, {SQL_FETCH_RELATIVE, -2}, {SQL_FETCH_NEXT, 0}};
  const CursorSpec specs[] = {{SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 3},
                              {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3},
                              {SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 3, 5},
                              {SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, 3},
                              {SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 3}};
  for (const char *sql : queries) {
    const std::vector<Row> all = Query(sql);
    ASSERT_EQ(all.size(), static_cast<size_t>(kRows)) << sql;
    for (const CursorSpec &spec : specs) {
      SCOPED_TRACE(Where(spec, sql));
      SQLHSTMT s = Open(spec, sql);
      ASSERT_TRUE(s != SQL_NULL_HSTMT);
      Rowset r;
      ASSERT_TRUE(r.Bind(s, target().build, spec.rowset)) << Diagnostics(SQL_HANDLE_STMT, s, target().build);
      int start = 0;  // 0-based row of the rowset's first row in the model
      const int size = static_cast<int>(spec.rowset);
      for (const Step &step : steps) {
        switch (step.orientation) {
          case SQL_FETCH_FIRST: start = 0; break;
          case SQL_FETCH_NEXT: start += size; break;
          case SQL_FETCH_PRIOR: start -= size; break;
          case SQL_FETCH_LAST: start = kRows - size; break;
          case SQL_FETCH_RELATIVE: start += static_cast<int>(step.offset); break;
          default: break;
        }
        ASSERT_TRUE(CheckOn(s, r.Fetch(step.orientation, step.offset),
                            "orientation " + std::to_string(step.orientation)));
        const std::vector<Row> want(all.begin() + start, all.begin() + std::min(start + size, kRows));
        EXPECT_EQ(r.rows(), want) << "orientation " << step.orientation << " " << step.offset;
      }
      FreeStmt(s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollAnswers, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
