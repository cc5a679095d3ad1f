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

INSTANTIATE_TEST_SUITE_P(Scroll, ScrollAnswers, ::testing::ValuesIn(ScrollTargets()),
                         [](const ::testing::TestParamInfo<Target> &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
