// Descriptor fields over the fake agent: reads by descriptor kind and field
// (widths, values, refusals), text cuts narrow and wide, writes with the
// type tables, unbinding and withdrawn pointers, explicit descriptors shared
// by statements, SQLCopyDesc, SQLGetDescRec and SQLSetDescRec.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "odbc/desc/desc.h"
#include "tests/unit/guarded.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Statements keep their handle number in handle and descriptors in handleValue. The overloads hide
// that difference from the API calls below.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }
void *H(const OdbcDesc *desc) { return HandleOf(desc->handleValue); }

// Reads diagnostic record 1, so it reports the first error left by the latest failing call on the
// descriptor.
std::string StateOf(const OdbcDesc *desc) { return GetRec(SQL_HANDLE_DESC, H(desc), 1).state; }

// A statement with a prepared result of these columns.
OdbcStmt *ResultStmt(StmtWorld &w, std::vector<FakeColumn> columns) {
  // No SQL is run. The columns are given to the fake, and the state and flags are set by hand to
  // those of an executed statement. Without an active state, IRD reads are refused with HY010, as
  // BookmarkRecordAndStateRule shows.
  w.conn->cn_hasColAttrs = 0;
  w.fake.SetResultColumns(std::move(columns));
  OdbcStmt *stmt = w.NewStmt();
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags |= STMT_PREPARED | STMT_EXECUTED;
  return stmt;
}

// The second name is "a" followed by one character outside the basic plane: 5 bytes in UTF-8, 3
// units in UTF-16. The text tests cut inside that character. The first column's zero flags are
// what the nullable row of ReadTable expects.
std::vector<FakeColumn> ThreeColumns() {
  return {FakeColumn{.name = "AB", .sqlType = SQL_INTEGER, .columnSize = 10, .flags = 0},
          FakeColumn{.name = "a\xF0\x9F\x98\x80", .sqlType = SQL_VARCHAR, .columnSize = 20},
          FakeColumn{.name = "TS", .sqlType = SQL_TYPE_TIMESTAMP, .columnSize = 26, .decimalDigits = 6}};
}

// Allocates through the API so that the descriptor has a real handle, then looks up the object
// behind it. EXPECT is used because the ASSERT macros cannot return from a function with a result.
OdbcDesc *NewExplicit(StmtWorld &w) {
  SQLHANDLE out = nullptr;
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, w.Dbc(), &out), SQL_SUCCESS);
  return static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out))));
}

// Integer fields travel by value inside the pointer argument, so nothing is dereferenced.
SQLRETURN Set(OdbcDesc *d, SQLSMALLINT rec, SQLSMALLINT field, SQLLEN value) {
  return SQLSetDescField(H(d), rec, field, reinterpret_cast<SQLPOINTER>(value), 0);
}
// SQL_IS_POINTER tells the driver that the argument is itself the value to store and not text to
// be read.
SQLRETURN SetPtr(OdbcDesc *d, SQLSMALLINT rec, SQLSMALLINT field, const void *p) {
  return SQLSetDescField(H(d), rec, field, const_cast<void *>(p), SQL_IS_POINTER);
}
// The driver writes as many bytes as the field has, so v starts at zero and the reported length
// chooses how to widen it. A 2-byte -25 leaves 65,511 in v on a little-endian machine, and the
// cast to int16_t turns it back into -25. Failed reads return 0, so callers that care must pass
// rc.
int64_t Get(OdbcDesc *d, SQLSMALLINT rec, SQLSMALLINT field, SQLRETURN *rc = nullptr) {
  int64_t v = 0;
  SQLINTEGER len = 0;
  const SQLRETURN r = SQLGetDescField(H(d), rec, field, &v, sizeof v, &len);
  if (rc != nullptr) *rc = r;
  if (len == 2) return static_cast<int16_t>(v);
  if (len == 4) return static_cast<int32_t>(v);
  return v;
}

// --- Reads by kind and field --------------------------------------------------

enum class Kind { ARD, APD, IRD, IPD, Explicit };

// One read and everything it may change: the return code, the diagnostic, the number of bytes
// written and the value.
struct ReadCase {
  const char *name;
  Kind kind;
  SQLSMALLINT rec;
  SQLSMALLINT field;
  SQLINTEGER bufferLength;
  SQLRETURN rc;
  const char *state;  // "" when no record
  int width;          // bytes written (and reported), 0 when none
  int64_t value;
};
void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

// These are globals because the table below stores the address of g_boundInd when its rows are
// built, before any test body has run.
int32_t g_boundValue = 0;
SQLLEN g_boundInd = 0;

TEST_P(ReadTable, WidthValueAndDiagnostic) {
  const ReadCase &c = GetParam();
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  // Gives the ARD one record with a 4-byte target, which is where the expected octet length of 4
  // comes from.
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &g_boundValue, 0, &g_boundInd), SQL_SUCCESS);
  // The data pointer is null while the indicator is set, so APD record 1 exists and its data
  // pointer reads back as 0.
  ASSERT_EQ(SQLBindParameter(H(stmt), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 11, &g_boundInd),
            SQL_SUCCESS);
  OdbcDesc *ex = NewExplicit(w);
  // No statement uses this descriptor, so its rows show how a descriptor without a role answers.
  ASSERT_EQ(Set(ex, 1, SQL_DESC_CONCISE_TYPE, SQL_C_DOUBLE), SQL_SUCCESS);
  OdbcDesc *d = c.kind == Kind::ARD ? stmt->ard : c.kind == Kind::APD ? stmt->apd
              : c.kind == Kind::IRD ? stmt->ird : c.kind == Kind::IPD ? stmt->ipd : ex;
  // Eight bytes fit the widest field in the table. The size is fixed because c.bufferLength can be
  // SQL_IS_POINTER, which is a negative code and not a size.
  Guarded<unsigned char> buf(8);
  SQLINTEGER len = -1;
  const SQLRETURN rc = SQLGetDescField(H(d), c.rec, c.field, buf.data(), c.bufferLength, &len);
  EXPECT_EQ(rc, c.rc);
  EXPECT_TRUE(buf.GuardsIntact());
  if (c.state[0] != '\0') {
    EXPECT_EQ(StateOf(d), c.state);
  } else {
    // Covers success and SQL_NO_DATA alike: a record above the count is reported by the return
    // code with no diagnostic posted.
    EXPECT_EQ(GetRec(SQL_HANDLE_DESC, H(d), 1).rc, SQL_NO_DATA);
  }
  // Refused reads and reads past the count must leave the application's buffer as it was.
  if (c.width == 0) {
    EXPECT_TRUE(buf.Untouched());
    return;
  }
  EXPECT_EQ(len, c.width);
  // A 2-byte field must leave bytes 2 to 7 alone, since an application may pass the address of a
  // plain SQLSMALLINT.
  EXPECT_TRUE(buf.UntouchedFrom(c.width));
  int64_t v = 0;
  // Going through a signed variable of the exact width keeps the sign, and memcpy avoids reading
  // the byte buffer through another type.
  if (c.width == 2) { int16_t x; std::memcpy(&x, buf.data(), 2); v = x; }
  if (c.width == 4) { int32_t x; std::memcpy(&x, buf.data(), 4); v = x; }
  if (c.width == 8) std::memcpy(&v, buf.data(), 8);
  EXPECT_EQ(v, c.value);
}

// The refusals differ by cause. A field that exists but does not apply to the kind gives HY091, an
// unknown field number gives IM001, a pointer read with length 0 gives HY009, and record 0 of a
// parameter descriptor or a negative record gives 07009. The ARD has one record and the IRD three,
// so records 2 and 4 are the first past the end and give SQL_NO_DATA.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadTable,
    ::testing::Values(
        ReadCase{"ard_bound_type", Kind::ARD, 1, SQL_DESC_TYPE, 8, SQL_SUCCESS, "", 2, SQL_C_SLONG},
        ReadCase{"ard_above_count_no_data", Kind::ARD, 2, SQL_DESC_TYPE, 8, SQL_NO_DATA, "", 0, 0},
        ReadCase{"ard_octet_length_8_bytes", Kind::ARD, 1, SQL_DESC_OCTET_LENGTH, 8, SQL_SUCCESS, "", 8, 4},
        ReadCase{"ard_array_size_8_bytes", Kind::ARD, 0, SQL_DESC_ARRAY_SIZE, 8, SQL_SUCCESS, "", 8, 1},
        ReadCase{"ard_nullable_refused", Kind::ARD, 1, SQL_DESC_NULLABLE, 8, SQL_ERROR, "HY091", 0, 0},
        ReadCase{"ard_pointer_length_0", Kind::ARD, 1, SQL_DESC_DATA_PTR, 0, SQL_ERROR, "HY009", 0, 0},
        ReadCase{"ard_pointer_is_pointer", Kind::ARD, 1, SQL_DESC_INDICATOR_PTR, SQL_IS_POINTER, SQL_SUCCESS, "",
                 8, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&g_boundInd))},
        ReadCase{"ard_unknown_field", Kind::ARD, 1, 5000, 8, SQL_ERROR, "IM001", 0, 0},
        ReadCase{"apd_record_0", Kind::APD, 0, SQL_DESC_TYPE, 8, SQL_ERROR, "07009", 0, 0},
        ReadCase{"apd_unbound_data_null", Kind::APD, 1, SQL_DESC_DATA_PTR, 8, SQL_SUCCESS, "", 8, 0},
        ReadCase{"apd_length_text", Kind::APD, 1, SQL_DESC_LENGTH, 8, SQL_SUCCESS, "", 8, 10},
        ReadCase{"ird_array_size_refused", Kind::IRD, 0, SQL_DESC_ARRAY_SIZE, 8, SQL_ERROR, "HY091", 0, 0},
        ReadCase{"ird_count", Kind::IRD, 0, SQL_DESC_COUNT, 8, SQL_SUCCESS, "", 2, 3},
        ReadCase{"ird_length_8_bytes", Kind::IRD, 2, SQL_DESC_LENGTH, 8, SQL_SUCCESS, "", 8, 20},
        ReadCase{"ird_display_size_8_bytes", Kind::IRD, 1, SQL_DESC_DISPLAY_SIZE, 8, SQL_SUCCESS, "", 8, 30},
        ReadCase{"ird_integer_signed", Kind::IRD, 1, SQL_DESC_UNSIGNED, 8, SQL_SUCCESS, "", 2, SQL_FALSE},
        ReadCase{"ird_varchar_unsigned", Kind::IRD, 2, SQL_DESC_UNSIGNED, 8, SQL_SUCCESS, "", 2, SQL_TRUE},
        ReadCase{"ird_timestamp_concise", Kind::IRD, 3, SQL_DESC_CONCISE_TYPE, 8, SQL_SUCCESS, "", 2, 93},
        ReadCase{"ird_timestamp_code", Kind::IRD, 3, SQL_DESC_DATETIME_INTERVAL_CODE, 8, SQL_SUCCESS, "", 2, 3},
        ReadCase{"ird_nullable_bits", Kind::IRD, 1, SQL_DESC_NULLABLE, 8, SQL_SUCCESS, "", 2, 0},
        ReadCase{"ird_data_ptr_refused", Kind::IRD, 1, SQL_DESC_DATA_PTR, 8, SQL_ERROR, "HY091", 0, 0},
        ReadCase{"ird_above_count", Kind::IRD, 4, SQL_DESC_TYPE, 8, SQL_NO_DATA, "", 0, 0},
        ReadCase{"ird_negative_record", Kind::IRD, -1, SQL_DESC_TYPE, 8, SQL_ERROR, "07009", 0, 0},
        ReadCase{"ipd_record_0", Kind::IPD, 0, SQL_DESC_TYPE, 8, SQL_ERROR, "07009", 0, 0},
        ReadCase{"ipd_nullable", Kind::IPD, 1, SQL_DESC_NULLABLE, 8, SQL_SUCCESS, "", 2, SQL_NULLABLE},
        ReadCase{"ipd_parameter_type", Kind::IPD, 1, SQL_DESC_PARAMETER_TYPE, 8, SQL_SUCCESS, "", 2, 1},
        ReadCase{"ipd_rows_processed", Kind::IPD, 0, SQL_DESC_ROWS_PROCESSED_PTR, 8, SQL_SUCCESS, "", 8, 0},
        ReadCase{"explicit_concise", Kind::Explicit, 1, SQL_DESC_CONCISE_TYPE, 8, SQL_SUCCESS, "", 2, SQL_C_DOUBLE},
        ReadCase{"explicit_verbose_type", Kind::Explicit, 1, SQL_DESC_TYPE, 8, SQL_SUCCESS, "", 2, SQL_C_DOUBLE},
        ReadCase{"explicit_alloc_type", Kind::Explicit, 0, SQL_DESC_ALLOC_TYPE, 8, SQL_SUCCESS, "", 2,
                 SQL_DESC_ALLOC_USER},
        ReadCase{"explicit_rows_processed_refused", Kind::Explicit, 0, SQL_DESC_ROWS_PROCESSED_PTR, 8, SQL_ERROR,
                 "HY091", 0, 0}),
    [](const auto &info) { return info.param.name; });

TEST(ReadIrd, BookmarkRecordAndStateRule) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  // With bookmarks on, IRD record 0 describes the bookmark column, although the fake's list has no
  // such column.
  stmt->cursorState.useBookmarks = SQL_UB_VARIABLE;
  char name[16] = {};
  SQLINTEGER len = 0;
  ASSERT_EQ(SQLGetDescField(H(stmt->ird), 0, SQL_DESC_NAME, name, sizeof name, &len), SQL_SUCCESS);
  EXPECT_STREQ(name, "BOOKMARK");
  EXPECT_EQ(Get(stmt->ird, 0, SQL_DESC_LENGTH), 8);
  EXPECT_EQ(Get(stmt->ird, 0, SQL_DESC_OCTET_LENGTH), 8);
  EXPECT_EQ(Get(stmt->ird, 0, SQL_DESC_TYPE), SQL_CHAR);
  EXPECT_EQ(Get(stmt->ird, 0, SQL_DESC_NULLABLE), 0);

  // The columns are still in the fake, so the refusal comes from the statement's state and not
  // from missing data.
  stmt->state = STMT_STATE_ALLOCATED;
  SQLRETURN rc = SQL_SUCCESS;
  Get(stmt->ird, 1, SQL_DESC_TYPE, &rc);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ird), "HY010");
}

// Names cut at whole characters: narrow bytes, wide units x 2, never half a
// surrogate pair; the full length is reported either way.
TEST(ReadText, NamesCutAtWholeCharacters) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  // size and length are in bytes for both calls, and length is the full name without its
  // terminator. For record 2 with a wide size of 6 there is room for 3 units: "a" and the
  // terminator leave one, but the pair needs two, so only "a" is returned with length 6. With a
  // narrow size of 5, "a" and the terminator leave 3 bytes for a 4-byte character.
  struct Row {
    SQLSMALLINT rec;
    SQLINTEGER size;
    bool wide;
    SQLRETURN rc;
    SQLINTEGER length;
    std::u16string text;
  } rows[] = {
      {1, 2, false, SQL_SUCCESS_WITH_INFO, 2, u"A"},
      {1, 3, false, SQL_SUCCESS, 2, u"AB"},
      {1, 4, true, SQL_SUCCESS_WITH_INFO, 4, u"A"},
      {1, 6, true, SQL_SUCCESS, 4, u"AB"},
      {2, 6, true, SQL_SUCCESS_WITH_INFO, 6, u"a"},         // the pair is not split
      {2, 8, true, SQL_SUCCESS, 6, u"a\U0001F600"},
      {2, 5, false, SQL_SUCCESS_WITH_INFO, 5, u"a"},        // four UTF-8 bytes stay whole
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "rec " << r.rec << " size " << r.size << (r.wide ? " wide" : " narrow"));
    if (r.wide) {
      // The guarded buffer counts elements while the call takes bytes, so a size of 6 means 3
      // units.
      Guarded<SQLWCHAR> buf(r.size / 2);
      SQLINTEGER len = -1;
      EXPECT_EQ(SQLGetDescFieldW(H(stmt->ird), r.rec, SQL_DESC_NAME, buf.data(), r.size, &len), r.rc);
      EXPECT_EQ(len, r.length);
      const std::basic_string<SQLWCHAR> text = buf.Text();
      EXPECT_EQ(std::u16string(text.begin(), text.end()), r.text);
      EXPECT_TRUE(buf.GuardsIntact());
    } else {
      Guarded<char> buf(r.size);
      SQLINTEGER len = -1;
      EXPECT_EQ(SQLGetDescField(H(stmt->ird), r.rec, SQL_DESC_NAME, buf.data(), r.size, &len), r.rc);
      EXPECT_EQ(len, r.length);
      const std::string text = buf.Text();
      // Widening byte by byte is enough here because the narrow rows expect plain ASCII text.
      EXPECT_EQ(std::u16string(text.begin(), text.end()), r.text);
      EXPECT_TRUE(buf.GuardsIntact());
    }
    if (r.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(StateOf(stmt->ird), "01004");
    }
  }
}

// --- Writes -------------------------------------------------------------------

struct TypeCase {
  const char *name;
  SQLSMALLINT field;  // SQL_DESC_CONCISE_TYPE or SQL_DESC_TYPE
  SQLSMALLINT code;   // interval code set first (0: none)
  SQLSMALLINT value;
  // An error does not mean that nothing was written. The fields below are checked for refused rows
  // too.
  SQLRETURN rc;
  int16_t concise, type, intervalCode, precision;
  uint64_t length;
  int32_t intervalPrecision;
};
void PrintTo(const TypeCase &c, std::ostream *os) { *os << c.name; }

class TypeTables : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeTables, FieldsThatFollowTheType) {
  const TypeCase &c = GetParam();
  StmtWorld w;
  OdbcDesc *d = NewExplicit(w);
  // 77 is a marker that no type sets as its own precision. Rows that still expect 77 show that the
  // type write left precision alone. This write also creates record 1.
  ASSERT_EQ(Set(d, 1, SQL_DESC_PRECISION, 77), SQL_SUCCESS);
  // The code must be in place first because writing the verbose type combines the two:
  // SQL_DATETIME with code 2 gives concise type 92, and SQL_INTERVAL with code 12 gives 112.
  if (c.code != 0) {
    ASSERT_EQ(Set(d, 1, SQL_DESC_DATETIME_INTERVAL_CODE, c.code), SQL_SUCCESS);
  }
  EXPECT_EQ(Set(d, 1, c.field, c.value), c.rc);
  const DescRecord *r = DescGetRecord(d, 1);
  EXPECT_EQ(r->conciseType, c.concise);
  EXPECT_EQ(r->type, c.type);
  EXPECT_EQ(r->intervalCode, c.intervalCode);
  EXPECT_EQ(r->precision, c.precision);
  EXPECT_EQ(r->length, c.length);
  EXPECT_EQ(r->intervalPrecision, c.intervalPrecision);
  if (c.rc == SQL_ERROR) {
    EXPECT_EQ(StateOf(d), "HY092");
  }
}

// A concise type is split into its parts: 93 becomes type 9 with code 3, and 106 becomes type 10
// with code 6. Character types reset length to 1 and precision to 0, while SQL_INTEGER touches
// neither. The two refused rows keep the written value: 55 stays in the concise type with type 0,
// and 93 stays in the type with concise type 0. SQL_DATETIME with code 0 has nothing to combine,
// so the concise type stays 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeTables,
    ::testing::Values(
        TypeCase{"c_varchar", SQL_DESC_CONCISE_TYPE, 0, SQL_VARCHAR, SQL_SUCCESS, 12, 12, 0, 0, 1, 0},
        TypeCase{"c_decimal", SQL_DESC_CONCISE_TYPE, 0, SQL_DECIMAL, SQL_SUCCESS, 3, 3, 0, 38, 0, 0},
        TypeCase{"c_float", SQL_DESC_CONCISE_TYPE, 0, SQL_FLOAT, SQL_SUCCESS, 6, 6, 0, 53, 0, 0},
        TypeCase{"c_real", SQL_DESC_CONCISE_TYPE, 0, SQL_REAL, SQL_SUCCESS, 7, 7, 0, 24, 0, 0},
        TypeCase{"c_integer_keeps_precision", SQL_DESC_CONCISE_TYPE, 0, SQL_INTEGER, SQL_SUCCESS, 4, 4, 0, 77, 0, 0},
        TypeCase{"c_timestamp", SQL_DESC_CONCISE_TYPE, 0, SQL_TYPE_TIMESTAMP, SQL_SUCCESS, 93, 9, 3, 6, 0, 0},
        TypeCase{"c_date", SQL_DESC_CONCISE_TYPE, 0, SQL_TYPE_DATE, SQL_SUCCESS, 91, 9, 1, 0, 0, 0},
        TypeCase{"c_interval_second", SQL_DESC_CONCISE_TYPE, 0, SQL_INTERVAL_SECOND, SQL_SUCCESS, 106, 10, 6, 6, 0, 2},
        TypeCase{"c_interval_year", SQL_DESC_CONCISE_TYPE, 0, SQL_INTERVAL_YEAR, SQL_SUCCESS, 101, 10, 1, 77, 0, 2},
        TypeCase{"c_unlisted_written", SQL_DESC_CONCISE_TYPE, 0, 55, SQL_ERROR, 55, 0, 0, 77, 0, 0},
        TypeCase{"t_datetime_code_2", SQL_DESC_TYPE, 2, SQL_DATETIME, SQL_SUCCESS, 92, 9, 2, 0, 0, 0},
        TypeCase{"t_datetime_code_0_leaves", SQL_DESC_TYPE, 0, SQL_DATETIME, SQL_SUCCESS, 0, 9, 0, 77, 0, 0},
        TypeCase{"t_interval_code_12", SQL_DESC_TYPE, 12, SQL_INTERVAL, SQL_SUCCESS, 112, 10, 12, 6, 0, 2},
        TypeCase{"t_char", SQL_DESC_TYPE, 0, SQL_CHAR, SQL_SUCCESS, 1, 1, 0, 0, 1, 0},
        TypeCase{"t_char_keeps_code", SQL_DESC_TYPE, 3, SQL_CHAR, SQL_SUCCESS, 1, 1, 3, 0, 1, 0},
        TypeCase{"t_timestamp_refused", SQL_DESC_TYPE, 0, SQL_TYPE_TIMESTAMP, SQL_ERROR, 0, 93, 0, 77, 0, 0}),
    [](const auto &info) { return info.param.name; });

TEST(Write, ReadOnlyFieldsAndKindRules) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  for (SQLSMALLINT field : {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 23, 27, 28, 29, 1008, 1099}) {
    // The field number is added to the message because the loop would otherwise not show which
    // field failed.
    EXPECT_EQ(Set(stmt->ard, 1, field, 1), SQL_ERROR) << field;
    EXPECT_EQ(StateOf(stmt->ard), "HY091") << field;
  }
  EXPECT_EQ(stmt->ard->recordCount, 0);  // refused before the records grow
  // Descriptive fields of the IRD are refused as a group with HY016. The rows-processed pointer is
  // an exception, which WithdrawnPointersLeaveTheBindings writes.
  EXPECT_EQ(Set(stmt->ird, 1, SQL_DESC_CONCISE_TYPE, SQL_CHAR), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ird), "HY016");
  // Record 0 is the bookmark record and exists for rows, not parameters, so the same kind of write
  // fails on the APD and succeeds on the ARD two lines down.
  EXPECT_EQ(Set(stmt->apd, 0, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->apd), "07009");
  EXPECT_EQ(Set(stmt->ard, 0, SQL_DESC_CONCISE_TYPE, SQL_C_VARBOOKMARK), SQL_SUCCESS);
  EXPECT_EQ(Set(stmt->ard, 1, SQL_DESC_NAME, 0), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ard), "HY091");
  // The write reports success, but the IPD stores no data pointer.
  EXPECT_EQ(SetPtr(stmt->ipd, 1, SQL_DESC_DATA_PTR, &w), SQL_SUCCESS);
  EXPECT_EQ(DescGetRecord(stmt->ipd, 1)->dataPtr, nullptr);
  // SQL_NAMED is 0 and SQL_UNNAMED is 1, so this passes 2, which is neither.
  EXPECT_EQ(Set(stmt->ipd, 1, SQL_DESC_UNNAMED, SQL_NAMED + 2), SQL_ERROR);
  EXPECT_EQ(Set(stmt->ipd, 1, SQL_DESC_UNNAMED, SQL_UNNAMED), SQL_SUCCESS);
  // Setting an APD record extends the IPD with it.
  EXPECT_EQ(Set(stmt->apd, 3, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR), SQL_SUCCESS);
  // Parameter records come in pairs, so a parameter set up from the APD side has an IPD record to
  // take its SQL type from.
  EXPECT_EQ(stmt->ipd->recordCount, 3);
}

// The data pointer of ARD record 0 before the record has a bookmark type
// fails the consistency check: HY021 on the descriptor, nothing bound; a
// variable-length bookmark too short for one likewise.
TEST(Write, BookmarkRecordWithoutItsTypeIsInconsistent) {
  StmtWorld w;
  w.fake.SetInfo(agent_GetInfoIntCode(SQL_BOOKMARK_PERSISTENCE), 1);
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  uint64_t mark = 0;
  // Setting the data pointer is the step that checks the record and creates the binding, so an
  // inconsistent record shows up here and not at the earlier writes.
  EXPECT_EQ(SetPtr(stmt->ard, 0, SQL_DESC_DATA_PTR, &mark), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ard), "HY021");
  EXPECT_EQ(StmtFindBoundCol(0, stmt), nullptr);
  EXPECT_EQ(Set(stmt->ard, 0, SQL_DESC_CONCISE_TYPE, SQL_C_VARBOOKMARK), SQL_SUCCESS);
  // A bookmark needs 8 bytes, so a length of 4 fails the check although the type is now right. The
  // same pointer is accepted once the length is 8.
  EXPECT_EQ(Set(stmt->ard, 0, SQL_DESC_OCTET_LENGTH, 4), SQL_SUCCESS);
  EXPECT_EQ(SetPtr(stmt->ard, 0, SQL_DESC_DATA_PTR, &mark), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ard), "HY021");
  EXPECT_EQ(Set(stmt->ard, 0, SQL_DESC_OCTET_LENGTH, 8), SQL_SUCCESS);
  EXPECT_EQ(SetPtr(stmt->ard, 0, SQL_DESC_DATA_PTR, &mark), SQL_SUCCESS) << StateOf(stmt->ard);
  ASSERT_NE(StmtFindBoundCol(0, stmt), nullptr);
  // The binding takes its buffer size from the record's octet length.
  EXPECT_EQ(StmtFindBoundCol(0, stmt)->bufferLength, 8);
}

TEST(Write, WideNameTakesAByteCount) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // The units are p, é, a surrogate pair, x and the terminator. Eight bytes are the first four
  // units, so the name ends just before x. Taken as a count of characters, 8 would run past the
  // end of this six-element array.
  const SQLWCHAR name[] = {u'p', 0xE9, 0xD83D, 0xDE00, u'x', 0};
  SQLWCHAR back[8] = {};
  SQLINTEGER len = 0;
  ASSERT_EQ(SQLSetDescFieldW(H(stmt->ipd), 1, SQL_DESC_NAME, const_cast<SQLWCHAR *>(name), 8), SQL_SUCCESS);
  ASSERT_EQ(SQLGetDescFieldW(H(stmt->ipd), 1, SQL_DESC_NAME, back, sizeof back, &len), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(back)), u"p\u00E9\U0001F600");
  // The length read back is in bytes as well: four units of 2 bytes, without the terminator.
  EXPECT_EQ(len, 8);
  // SQL_NTS reads up to the zero unit, so this time x is part of the name.
  ASSERT_EQ(SQLSetDescFieldW(H(stmt->ipd), 1, SQL_DESC_NAME, const_cast<SQLWCHAR *>(name), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLGetDescFieldW(H(stmt->ipd), 1, SQL_DESC_NAME, back, sizeof back, &len), SQL_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(back)), u"p\u00E9\U0001F600x");
}

// Binding through the descriptor alone: separate length and indicator
// variables, the data pointer last.
TEST(Write, ColumnBoundThroughTheArdAlone) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  char data[16];
  SQLLEN length = 0, ind = 0;
  // The type goes first because a later type change would drop the binding, as
  // TypeChangeUnbindsUntilTheDataPointerReturns shows.
  ASSERT_EQ(Set(stmt->ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_CHAR), SQL_SUCCESS);
  ASSERT_EQ(Set(stmt->ard, 1, SQL_DESC_OCTET_LENGTH, sizeof data), SQL_SUCCESS);
  ASSERT_EQ(SetPtr(stmt->ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &length), SQL_SUCCESS);
  ASSERT_EQ(SetPtr(stmt->ard, 1, SQL_DESC_INDICATOR_PTR, &ind), SQL_SUCCESS);
  // The record is complete except for its data pointer, and until that is set the column does not
  // count as bound.
  ASSERT_EQ(StmtFindBoundCol(1, stmt), nullptr);
  ASSERT_EQ(SetPtr(stmt->ard, 1, SQL_DESC_DATA_PTR, data), SQL_SUCCESS);
  const BoundColumn *b = StmtFindBoundCol(1, stmt);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->cType, SQL_C_CHAR);
  EXPECT_EQ(b->data, data);
  EXPECT_EQ(b->bufferLength, 16);
  // SQLBindCol has one variable for both purposes. Through the descriptor the two addresses stay
  // apart and must not be merged in the binding.
  EXPECT_EQ(b->octetLengthPtr, &length);
  EXPECT_EQ(b->indicatorPtr, &ind);
}

// Withdrawn buffers reach the binding: the statement keeps no pointer to
// them.
TEST(Write, WithdrawnPointersLeaveTheBindings) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  int32_t a = 0, b = 0;
  SQLLEN ind = 0, ind2 = 0;
  uint64_t rows = 0;
  // Two columns and two parameters are bound so that one of each can be withdrawn by its pointer
  // and the other by lowering the count.
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &a, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt), 2, SQL_C_SLONG, &b, 0, &ind2), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(stmt), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(H(stmt), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b, 0, &ind2), SQL_SUCCESS);

  // Clearing the indicator leaves column 2 bound. Just the pointer is removed from the binding.
  ASSERT_EQ(SetPtr(stmt->ard, 2, SQL_DESC_INDICATOR_PTR, nullptr), SQL_SUCCESS);
  EXPECT_EQ(StmtFindBoundCol(2, stmt)->indicatorPtr, nullptr);
  // Clearing the data pointer removes the column's binding, while record 1 stays and can still be
  // read.
  ASSERT_EQ(SetPtr(stmt->ard, 1, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
  EXPECT_EQ(StmtFindBoundCol(1, stmt), nullptr);
  EXPECT_EQ(Get(stmt->ard, 1, SQL_DESC_DATA_PTR), 0);
  // Column 2 was still bound, so a count of 0 has to release its binding along with the record.
  ASSERT_EQ(Set(stmt->ard, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
  EXPECT_EQ(stmt->boundCols, nullptr);
  EXPECT_EQ(stmt->ard->recordCount, 0);

  ASSERT_EQ(SetPtr(stmt->apd, 1, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
  // Parameters differ from columns: the binding object remains and its data pointer becomes null.
  EXPECT_EQ(StmtGetParamBinding(1, stmt)->data, nullptr);
  // Lowering the count from 2 to 1 drops record 2. Its binding can still be fetched but must no
  // longer point to b.
  ASSERT_EQ(Set(stmt->apd, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
  EXPECT_EQ(StmtGetParamBinding(2, stmt)->data, nullptr);
  EXPECT_EQ(stmt->apd->recordCount, 1);

  // The IRD field is mirrored in the statement's rowsFetchedPtr, so clearing it must reach that
  // copy too.
  ASSERT_EQ(SetPtr(stmt->ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &rows), SQL_SUCCESS);
  EXPECT_EQ(stmt->rowsFetchedPtr, &rows);
  ASSERT_EQ(SetPtr(stmt->ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, nullptr), SQL_SUCCESS);
  EXPECT_EQ(stmt->rowsFetchedPtr, nullptr);
}

TEST(Write, TypeChangeUnbindsUntilTheDataPointerReturns) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  int32_t a = 0;
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
  // The old pointer leads to a 4-byte integer, while a timestamp structure takes 16 bytes. Keeping
  // the binding under the new type would let a fetch write past the variable.
  ASSERT_EQ(Set(stmt->ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP), SQL_SUCCESS);
  EXPECT_EQ(StmtFindBoundCol(1, stmt), nullptr);
  // Writing the one concise type also set the verbose type, the code and a default precision of 6.
  EXPECT_EQ(Get(stmt->ard, 1, SQL_DESC_TYPE), SQL_DATETIME);
  EXPECT_EQ(Get(stmt->ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE), 3);
  EXPECT_EQ(Get(stmt->ard, 1, SQL_DESC_PRECISION), 6);
  SQL_TIMESTAMP_STRUCT ts{};
  // Supplying a pointer again binds the column with the type now in the record.
  ASSERT_EQ(SetPtr(stmt->ard, 1, SQL_DESC_DATA_PTR, &ts), SQL_SUCCESS);
  ASSERT_NE(StmtFindBoundCol(1, stmt), nullptr);
  EXPECT_EQ(StmtFindBoundCol(1, stmt)->cType, SQL_C_TYPE_TIMESTAMP);

  // A refused parameter-type write on the APD has already unbound.
  ASSERT_EQ(SQLBindParameter(H(stmt), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &a, 0, nullptr),
            SQL_SUCCESS);
  // The parameter type belongs to the IPD. The write fails, yet the data pointer is gone
  // afterwards, so an error here does not mean that the binding is unchanged.
  EXPECT_EQ(Set(stmt->apd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_ERROR);
  EXPECT_EQ(StmtGetParamBinding(1, stmt)->data, nullptr);
}

// A TIMESTAMP parameter bound through the APD and the IPD keeps its size and
// its fraction digits.
TEST(Write, TimestampParameterThroughTheDescriptors) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  SQL_TIMESTAMP_STRUCT ts{};
  // The type comes before the length because setting a type can reset other fields. It also gives
  // the record the default precision of 6.
  ASSERT_EQ(Set(stmt->ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_TYPE_TIMESTAMP), SQL_SUCCESS);
  ASSERT_EQ(Set(stmt->ipd, 1, SQL_DESC_LENGTH, 26), SQL_SUCCESS);
  ASSERT_EQ(Set(stmt->apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP), SQL_SUCCESS);
  // The APD data pointer completes the binding, which takes its C type from the APD and its SQL
  // type and sizes from the IPD.
  ASSERT_EQ(SetPtr(stmt->apd, 1, SQL_DESC_DATA_PTR, &ts), SQL_SUCCESS);
  const ParamBinding *b = StmtGetParamBinding(1, stmt);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->sqlType, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(b->columnSize, 26u);
  // No call set the precision, so this 6 is the default that came with the type.
  EXPECT_EQ(b->decimalDigits, 6);
  // A later IPD write is mirrored with the same sizes.
  ASSERT_EQ(Set(stmt->ipd, 1, SQL_DESC_PRECISION, 3), SQL_SUCCESS);
  // b is not fetched again, so the IPD write must update the existing binding in place. The column
  // size stays at 26 while the digits go from 6 to 3.
  EXPECT_EQ(b->columnSize, 26u);
  EXPECT_EQ(b->decimalDigits, 3);
}

TEST(Write, ExplicitArdReachesEveryStatementAndAloneWhenUnused) {
  StmtWorld w;
  OdbcStmt *s1 = ResultStmt(w, ThreeColumns());
  OdbcStmt *s2 = w.NewStmt();
  OdbcDesc *d = NewExplicit(w);
  ASSERT_EQ(Set(d, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS);  // unused: the descriptor alone
  // The descriptor becomes a row descriptor when a statement takes it as its ARD. Until then it
  // has no bookmark record, so record 0 is refused.
  ASSERT_EQ(Set(d, 0, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_ERROR);    // not a row descriptor yet
  EXPECT_EQ(StateOf(d), "07009");
  for (OdbcStmt *s : {s1, s2}) {
    ASSERT_EQ(SQLSetStmtAttr(H(s), SQL_ATTR_APP_ROW_DESC, H(d), 0), SQL_SUCCESS);
  }
  // One write to the shared descriptor has to reach the cursor state of both statements.
  ASSERT_EQ(Set(d, 0, SQL_DESC_ARRAY_SIZE, 5), SQL_SUCCESS);
  EXPECT_EQ(s1->cursorState.rowsetSize, 5);
  EXPECT_EQ(s2->cursorState.rowsetSize, 5);
  int32_t v = 0;
  // The type was written before any statement used the descriptor, and the binding made now still
  // relies on it. Both statements end up pointing to the same variable.
  ASSERT_EQ(SetPtr(d, 1, SQL_DESC_DATA_PTR, &v), SQL_SUCCESS);
  ASSERT_NE(StmtFindBoundCol(1, s1), nullptr);
  ASSERT_NE(StmtFindBoundCol(1, s2), nullptr);
  // Withdrawing the pointer must clear both statements, or one of them would go on writing to v.
  ASSERT_EQ(SetPtr(d, 1, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
  EXPECT_EQ(StmtFindBoundCol(1, s1), nullptr);
  EXPECT_EQ(StmtFindBoundCol(1, s2), nullptr);
}

// --- SQLCopyDesc --------------------------------------------------------------

TEST(Copy, BoundColumnsTravelToAnotherStatementsArd) {
  // The bindings go from the first ARD to an explicit descriptor and from there to the second ARD,
  // so both directions of the copy are covered.
  StmtWorld w;
  OdbcStmt *s1 = ResultStmt(w, ThreeColumns());
  OdbcStmt *s2 = ResultStmt(w, ThreeColumns());
  int32_t a = 0;
  char text[8];
  SQLLEN ia = 0, it = 0;
  ASSERT_EQ(SQLBindCol(H(s1), 1, SQL_C_SLONG, &a, 0, &ia), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(s1), 2, SQL_C_CHAR, text, sizeof text, &it), SQL_SUCCESS);
  OdbcDesc *ex = NewExplicit(w);
  ASSERT_EQ(SQLCopyDesc(H(s1->ard), H(ex)), SQL_SUCCESS);
  EXPECT_EQ(ex->recordCount, 2);
  // The copy takes the addresses and not the data behind them, so the application's buffers must
  // outlive each descriptor that holds them.
  EXPECT_EQ(DescGetRecord(ex, 2)->dataPtr, text);
  EXPECT_EQ(DescGetRecord(ex, 2)->indicatorPtr, &it);
  // The target is in use by a statement, so copying the records is not enough: the bindings of s2
  // have to be built from them.
  ASSERT_EQ(SQLCopyDesc(H(ex), H(s2->ard)), SQL_SUCCESS);
  const BoundColumn *b1 = StmtFindBoundCol(1, s2);
  const BoundColumn *b2 = StmtFindBoundCol(2, s2);
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(b1->data, &a);
  EXPECT_EQ(b2->cType, SQL_C_CHAR);
  EXPECT_EQ(b2->bufferLength, 8);
  // SQLBindCol received one variable, and the copied binding still has it as its length pointer.
  EXPECT_EQ(b2->octetLengthPtr, &it);
}

TEST(Copy, IrdToExplicitTakesTypesAndNoNames) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  OdbcDesc *ex = NewExplicit(w);
  // The source records come from the result columns, so the statement needs an active result for
  // this copy.
  ASSERT_EQ(SQLCopyDesc(H(stmt->ird), H(ex)), SQL_SUCCESS);
  ASSERT_EQ(ex->recordCount, 3);
  const DescRecord *ts = DescGetRecord(ex, 3);
  EXPECT_EQ(ts->conciseType, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(ts->type, SQL_DATETIME);
  EXPECT_EQ(ts->intervalCode, 3);
  // 16 is the size of SQL_TIMESTAMP_STRUCT, six 2-byte fields and a 4-byte fraction. It is not the
  // column size of 26.
  EXPECT_EQ(ts->octetLength, 16);
  EXPECT_EQ(ts->precision, 6);
  EXPECT_EQ(DescGetRecord(ex, 2)->length, 20u);
  // The source column is named "AB", but the name is left out of the copy.
  EXPECT_EQ(DescGetRecord(ex, 1)->name, nullptr);
  EXPECT_EQ(DescGetRecord(ex, 1)->dataPtr, nullptr);
}

TEST(Copy, RefusalsAndAnEmptySource) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  OdbcDesc *ex = NewExplicit(w);
  // The IRD cannot be a target, and the error is posted on the target handle.
  EXPECT_EQ(SQLCopyDesc(H(ex), H(stmt->ird)), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ird), "HY016");
  OdbcStmt *fresh = w.NewStmt();
  // A new statement has no result to describe, so its IRD cannot be read. The diagnostic goes to
  // the target ex, not to the source.
  EXPECT_EQ(SQLCopyDesc(H(fresh->ird), H(ex)), SQL_ERROR);
  EXPECT_EQ(StateOf(ex), "HY010");
  EXPECT_EQ(SQLCopyDesc(H(ex), HandleOf(0x7FFFFFF0)), SQL_INVALID_HANDLE);

  // An empty source empties the target and its bindings.
  int32_t a = 0;
  // Binds a column first, so that the copy has both a record and a binding to remove.
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
  OdbcDesc *empty = NewExplicit(w);
  EXPECT_EQ(SQLCopyDesc(H(empty), H(stmt->ard)), SQL_SUCCESS);
  EXPECT_EQ(stmt->ard->recordCount, 0);
  EXPECT_EQ(stmt->boundCols, nullptr);
}

TEST(Copy, LongUtf8NameIsCopiedWhole) {
  StmtWorld w;
  OdbcStmt *s1 = w.NewStmt();
  OdbcStmt *s2 = w.NewStmt();
  std::string name;
  // 150 characters of 2 bytes each. The name is longer than 255 bytes, and its character count
  // differs from its byte count, so a short buffer or a mixed-up unit would cut it.
  for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes
  ASSERT_EQ(Set(s1->ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_VARCHAR), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(H(s1->ipd), 1, SQL_DESC_NAME, name.data(), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLCopyDesc(H(s1->ipd), H(s2->ipd)), SQL_SUCCESS);
  ASSERT_NE(DescGetRecord(s2->ipd, 1)->name, nullptr);
  EXPECT_EQ(std::string(DescGetRecord(s2->ipd, 1)->name), name);
}

// A target whose connection runs another call is refused and left alone.
TEST(Copy, TargetOnABusyConnectionIsRefused) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  int32_t a = 0;
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);

  SQLHANDLE dbc2 = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, HandleOf(w.env->handle), &dbc2), SQL_SUCCESS);
  auto *conn2 = static_cast<OdbcConn *>(HDL_Lookup(&DrvConnTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dbc2))));
  // The connection is marked as connected by hand, with no agent behind it, before a descriptor is
  // allocated on it.
  conn2->state = CONN_STATE_CONNECTED;
  SQLHANDLE out = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc2, &out), SQL_SUCCESS);
  auto *target = static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out))));

  int marker = 0;
  // Any non-null value marks the connection as busy, so the address of a local variable is enough.
  // It must be cleared before the test returns.
  conn2->busy = static_cast<void *>(&marker);
  EXPECT_EQ(SQLCopyDesc(H(stmt->ard), out), SQL_ERROR);
  EXPECT_EQ(int32_t(target->errorNumber), ERR_FUNCTION_SEQUENCE);
  // The refusal comes before anything is copied, although the source has one bound record.
  EXPECT_EQ(target->recordCount, 0);
  conn2->busy = nullptr;

  // The same call succeeds once the connection is idle, which shows that the mark was the cause.
  // The check on busy below shows that the copy releases the connection when it is done.
  ASSERT_EQ(SQLCopyDesc(H(stmt->ard), out), SQL_SUCCESS);
  EXPECT_EQ(target->recordCount, 1);
  EXPECT_EQ(static_cast<void *>(conn2->busy), nullptr);
  // The descriptor is freed before the connection that owns it.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, out), SQL_SUCCESS);
  conn2->state = CONN_STATE_ALLOCATED;  // never connected to an agent
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc2), SQL_SUCCESS);
}

// --- SQLGetDescRec / SQLSetDescRec -------------------------------------------

TEST(DescRec, IrdTimestampRecordWithAWholeLength) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  SQLSMALLINT type = 0, sub = 0, prec = 0, scale = -1, nullable = -1, nameLen = -1;
  SQLLEN length;
  // Filling the variable first shows whether all 8 bytes are written. If the driver stored a
  // 4-byte length, the upper half would keep 0xAAAAAAAA and the comparison with 16 would fail.
  std::memset(&length, 0xAA, sizeof length);
  char name[8];
  ASSERT_EQ(SQLGetDescRec(H(stmt->ird), 3, reinterpret_cast<SQLCHAR *>(name), sizeof name, &nameLen, &type, &sub,
                          &length, &prec, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_DATETIME);
  EXPECT_EQ(sub, SQL_CODE_TIMESTAMP);
  // This is the octet length of the timestamp structure, not the 26 characters of the column size.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(prec, 6);
  EXPECT_STREQ(name, "TS");
  EXPECT_EQ(nameLen, 2);

  // Wide: the buffer and the length count characters.
  SQLWCHAR wide[3];
  // Three units hold "a", the terminator and one more. The reported 3 is the full name in
  // characters, where SQLGetDescFieldW reports the same name as 6 bytes. The null outputs are
  // skipped.
  EXPECT_EQ(SQLGetDescRecW(H(stmt->ird), 2, wide, 3, &nameLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(nameLen, 3);
  EXPECT_EQ(wide[0], u'a');
  EXPECT_EQ(wide[1], 0);  // the pair does not fit beside the terminator
  EXPECT_EQ(StateOf(stmt->ird), "01004");
  SQLWCHAR room[4];
  // Four units are just enough for "a", the pair and the terminator, so there is no warning.
  EXPECT_EQ(SQLGetDescRecW(H(stmt->ird), 2, room, 4, &nameLen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(room[1], 0xD83D);
  // Record 9 is above the three columns, which is the end of the list and not an error.
  EXPECT_EQ(SQLGetDescRec(H(stmt->ird), 9, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_NO_DATA);
}

TEST(DescRec, ApplicationRecordsStopAfterScale) {
  StmtWorld w;
  OdbcDesc *ex = NewExplicit(w);
  // The arguments after the type are subtype 0, length 19, precision 10 and scale 2. The three
  // null pointers leave the record unbound.
  ASSERT_EQ(SQLSetDescRec(H(ex), 1, SQL_C_NUMERIC, 0, 19, 10, 2, nullptr, nullptr, nullptr), SQL_SUCCESS);
  // The -7 values are markers. For an application descriptor the call succeeds without writing
  // nullable or the name length, so a caller must not rely on them.
  SQLSMALLINT type = 0, prec = 0, scale = 0, nullable = -7, nameLen = -7;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetDescRec(H(ex), 1, nullptr, 0, &nameLen, &type, nullptr, &length, &prec, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_C_NUMERIC);
  EXPECT_EQ(length, 19);
  EXPECT_EQ(prec, 10);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(nullable, -7);
  EXPECT_EQ(nameLen, -7);
}

TEST(DescRec, SetOnTheApdBindsWithTheIpdTypeThenTheIndicator) {
  StmtWorld w;
  OdbcStmt *stmt = ResultStmt(w, ThreeColumns());
  // The IPD type has to be there first, because the call on the APD has no argument for the SQL
  // type.
  ASSERT_EQ(Set(stmt->ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_BIGINT), SQL_SUCCESS);
  int32_t v = 0;
  SQLLEN len = 0, ind = 0;
  ASSERT_EQ(SQLSetDescRec(H(stmt->apd), 1, SQL_C_SLONG, 0, 0, 0, 0, &v, &len, &ind), SQL_SUCCESS);
  const ParamBinding *b = StmtGetParamBinding(1, stmt);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->cType, SQL_C_SLONG);
  EXPECT_EQ(b->sqlType, SQL_BIGINT);
  EXPECT_EQ(b->data, &v);
  // The call passes separate length and indicator variables, and the binding must keep them apart.
  EXPECT_EQ(b->indicatorPtr, &ind);
  EXPECT_EQ(b->octetLengthPtr, &len);
  EXPECT_EQ(SQLSetDescRec(H(stmt->ird), 1, SQL_CHAR, 0, 0, 0, 0, nullptr, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(StateOf(stmt->ird), "HY016");
  // A NULL data pointer unbinds.
  ASSERT_EQ(SQLSetDescRec(H(stmt->apd), 1, SQL_C_SLONG, 0, 0, 0, 0, nullptr, nullptr, nullptr), SQL_SUCCESS);
  // b is still the same binding object. Both pointers are cleared in it, so nothing refers to v or
  // ind any more.
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(b->indicatorPtr, nullptr);
}

}  // namespace
