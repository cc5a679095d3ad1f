// Column and parameter bindings through the exported calls and the cores:
// list order and replacement, the bookmark column, the checks of
// SQLBindParameter and SQLSetParam, the descriptor mirrors, the type-record
// flag, the parameter limits, unbinding and resetting, piece storage and the
// paramset size.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "odbc/desc/bind.h"
#include "tests/unit/stmt_testing.h"

namespace {

// The exported calls take the handle value stored in the statement, while the cores and lookups
// such as StmtFindBoundCol take the OdbcStmt pointer itself, so only arguments of exported calls
// go through here.
void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// Follows the list from its head, so the result shows binding order rather than column order; an
// empty list gives an empty vector.
std::vector<uint16_t> BoundOrder(const OdbcStmt *stmt) {
  std::vector<uint16_t> order;
  for (const BoundColumnNode *n = stmt->boundCols; n != nullptr; n = n->next) order.push_back(n->binding.column);
  return order;
}

// --- Columns -------------------------------------------------------------------

TEST(BindCol, RebindingKeepsTheFirstPositionAndNullDataUnbinds) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  int32_t a = 0, b = 0, c = 0;
  SQLLEN ind = 0;
  // Column 3 is bound before column 1 so that list order and column order differ; otherwise a list
  // sorted by column would pass as well.
  ASSERT_EQ(SQLBindCol(H(stmt), 3, SQL_C_SLONG, &a, 4, &ind), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_SLONG, &b, 4, &ind), SQL_SUCCESS);
  // The third call changes both the C type and the buffer of column 3. It must replace the binding
  // in place: the list stays 3, 1 and does not become 1, 3.
  ASSERT_EQ(SQLBindCol(H(stmt), 3, SQL_C_CHAR, &c, 4, &ind), SQL_SUCCESS);
  EXPECT_EQ(BoundOrder(stmt), (std::vector<uint16_t>{3, 1}));
  // Column 3 was bound first, so the head node must now carry the replaced binding.
  EXPECT_EQ(stmt->boundCols->binding.data, &c);
  EXPECT_EQ(stmt->boundCols->binding.cType, SQL_C_CHAR);
  // The record count follows the highest bound column number, 3, not the number of bindings, which
  // is 2.
  EXPECT_EQ(stmt->ard->recordCount, 3);
  EXPECT_EQ(DescGetRecord(stmt->ard, 3)->dataPtr, &c);

  // A null data pointer together with a null indicator removes the binding. Record 3 stays in the
  // ARD with its data pointer cleared, so descriptor and list agree that nothing is bound there.
  ASSERT_EQ(SQLBindCol(H(stmt), 3, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(BoundOrder(stmt), (std::vector<uint16_t>{1}));
  EXPECT_EQ(DescGetRecord(stmt->ard, 3)->dataPtr, nullptr);
  EXPECT_EQ(StmtFindBoundCol(3, stmt), nullptr);
  ASSERT_NE(StmtFindBoundCol(1, stmt), nullptr);

  // SQL_UNBIND drops the remaining bindings at once and takes the record count back to 0, yet
  // record 0, the bookmark's, must still be reachable.
  ASSERT_EQ(SQLFreeStmt(H(stmt), SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(stmt->boundCols, nullptr);
  EXPECT_EQ(stmt->ard->recordCount, 0);
  EXPECT_EQ(DescGetRecordCount(stmt->ard), 0);
  EXPECT_NE(DescGetRecord(stmt->ard, 0), nullptr);
}

// One row holds the arguments of a single SQLBindCol call and its outcome. storedLength is
// compared only when error is ERR_NONE; the failing rows leave it 0.
struct ColCase {
  const char *name;
  uint16_t column;
  int16_t cType;
  int64_t bufferLength;
  int32_t bookmarkPersistence;  // the agent's SQL_BOOKMARK_PERSISTENCE
  int32_t error;                // expected internal error number
  int64_t storedLength;         // expected stored buffer length when bound
};
// Lets GoogleTest show a failing row by its name instead of dumping the bytes of the struct.
void PrintTo(const ColCase &c, std::ostream *os) { *os << c.name; }

class BindColCases : public ::testing::TestWithParam<ColCase> {};

TEST_P(BindColCases, ChecksAndStoredLength) {
  const ColCase &c = GetParam();
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // The answer has to be in place before the bind, because column 0 depends on it: with 0 the bind
  // fails with ERR_NOT_CAPABLE, with 1 the type and length checks decide.
  w.fake.SetInfo(agent_GetInfoIntCode(SQL_BOOKMARK_PERSISTENCE), c.bookmarkPersistence);
  // Binding only records the address and the length. The row that passes length 100 therefore does
  // no harm to these 16 bytes, as nothing is fetched here.
  char buffer[16];
  SQLLEN ind = 0;
  const SQLRETURN rc = SQLBindCol(H(stmt), c.column, c.cType, buffer, c.bufferLength, &ind);
  EXPECT_EQ(rc, c.error == 0 ? SQL_SUCCESS : SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), c.error);
  const BoundColumn *b = StmtFindBoundCol(c.column, stmt);
  // A refused bind must leave no trace: neither a node in the list nor a record in the ARD.
  if (c.error != 0) {
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(stmt->ard->recordCount, 0);
  } else {
    // Asserted rather than expected, since the next line reads through the pointer.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->bufferLength, c.storedLength);
  }
}

// Fixed-size types store their own size whatever length is given: SQL_C_SLONG with 0 stores 4,
// SQL_C_BOOKMARK with 100 or 0 stores 8. SQL_C_VARBOOKMARK keeps the given length but needs at
// least 8, so 8 passes and 7 fails. When both the length (-1) and the bookmark's C type are wrong,
// the type error is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Table, BindColCases,
    ::testing::Values(
        ColCase{"fixed_type_zero_length_takes_its_size", 1, SQL_C_SLONG, 0, 0, ERR_NONE, 4},
        ColCase{"default_type_zero_length_stays", 1, SQL_C_DEFAULT, 0, 0, ERR_NONE, 0},
        ColCase{"negative_length", 1, SQL_C_CHAR, -1, 0, ERR_BAD_LENGTH, 0},
        ColCase{"column_above_32767", 40000, SQL_C_CHAR, 8, 0, ERR_BAD_COLUMN_NUMBER, 0},
        ColCase{"bookmark_without_support", 0, SQL_C_BOOKMARK, 8, 0, ERR_NOT_CAPABLE, 0},
        ColCase{"bookmark_wrong_c_type", 0, SQL_C_SLONG, 4, 1, ERR_BAD_C_TYPE, 0},
        ColCase{"bookmark_error_replaces_length_error", 0, SQL_C_SLONG, -1, 1, ERR_BAD_C_TYPE, 0},
        ColCase{"bookmark_fixed", 0, SQL_C_BOOKMARK, 100, 1, ERR_NONE, 8},
        ColCase{"bookmark_fixed_zero_length", 0, SQL_C_BOOKMARK, 0, 1, ERR_NONE, 8},
        ColCase{"bookmark_variable_keeps_its_length", 0, SQL_C_VARBOOKMARK, 16, 1, ERR_NONE, 16},
        ColCase{"bookmark_variable_of_eight", 0, SQL_C_VARBOOKMARK, 8, 1, ERR_NONE, 8},
        ColCase{"bookmark_variable_too_short", 0, SQL_C_VARBOOKMARK, 7, 1, ERR_BAD_LENGTH, 0},
        ColCase{"bookmark_variable_zero_length", 0, SQL_C_VARBOOKMARK, 0, 1, ERR_BAD_LENGTH, 0}),
    [](const auto &info) { return info.param.name; });

// The table above checks the internal error number; this checks the SQLSTATE an application reads
// from the first diagnostic record for the same mistake.
TEST(BindCol, ColumnAbove32767ReportsInvalidDescriptorIndex) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  char buffer[8];
  ASSERT_EQ(SQLBindCol(H(stmt), 40000, SQL_C_CHAR, buffer, 8, nullptr), SQL_ERROR);
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 1).state, "07009");
}

// The descriptor code re-binds through the cores with the two pointers an
// application may set apart; both must survive in the binding and the mirror.
TEST(BindCores, SeparateLengthAndIndicatorPointersSurviveARebind) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  char data[8];
  int64_t length = 0, indicator = 0;
  // The first call creates the binding and the second goes over an existing one. SQLBindCol has a
  // single pointer argument for both length and indicator, so two different addresses can only be
  // passed through the core.
  ASSERT_EQ(BindColCore(stmt, 2, SQL_C_CHAR, data, 8, &length, &indicator), 0);
  ASSERT_EQ(BindColCore(stmt, 2, SQL_C_CHAR, data, 8, &length, &indicator), 0);
  const BoundColumn *b = StmtFindBoundCol(2, stmt);
  ASSERT_NE(b, nullptr);
  // Because the two addresses differ, these checks also catch a swap of the pointers or one being
  // copied over the other.
  EXPECT_EQ(b->octetLengthPtr, &length);
  EXPECT_EQ(b->indicatorPtr, &indicator);
  EXPECT_EQ(DescGetRecord(stmt->ard, 2)->octetLengthPtr, &length);
  EXPECT_EQ(DescGetRecord(stmt->ard, 2)->indicatorPtr, &indicator);

  // The same rule for a parameter, whose mirror is record 1 of the APD instead of a record of the
  // ARD.
  ASSERT_EQ(BindParamCore(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, data, 8, &length,
                          &indicator),
            SQL_SUCCESS);
  const ParamBinding *p = StmtGetParamBinding(1, stmt);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->octetLengthPtr, &length);
  EXPECT_EQ(p->indicatorPtr, &indicator);
  EXPECT_EQ(DescGetRecord(stmt->apd, 1)->octetLengthPtr, &length);
  EXPECT_EQ(DescGetRecord(stmt->apd, 1)->indicatorPtr, &indicator);
}

// --- Parameters ----------------------------------------------------------------

struct ParamCase {
  const char *name;
  // Matters for SQL_C_DEFAULT with a wide SQL type: SQL_WVARCHAR becomes SQL_C_CHAR for version 2
  // and SQL_C_WCHAR for version 3.
  int32_t odbcVersion;
  int16_t ioType;
  int16_t cType;
  int16_t sqlType;
  uint64_t columnSize;
  int16_t digits;
  // False passes a null pointer. An input parameter with neither data nor indicator is refused,
  // while an output parameter with neither is accepted.
  bool withData;
  bool withIndicator;
  int64_t bufferLength;
  int32_t error;           // expected internal error number
  int16_t storedCType;     // when bound
  // The byte size of one value for fixed-size C types, such as 4 for SQL_C_LONG or 19 for
  // SQL_C_NUMERIC. Character types expect -3 here in place of a size.
  int64_t elementSize;
  // Differs from ioType in the row that passes input/output with buffer length -1: that binding is
  // stored as plain input.
  int16_t storedParamType;
  // IPD record fields written by SQL type
  uint64_t ipdLength;
  int16_t ipdPrecision;
  int16_t ipdScale;
};
void PrintTo(const ParamCase &c, std::ostream *os) { *os << c.name; }

class BindParamCases : public ::testing::TestWithParam<ParamCase> {};

TEST_P(BindParamCases, ChecksStoredBindingAndMirrors) {
  const ParamCase &c = GetParam();
  // The ODBC version is fixed when the world is built, before the statement exists, so it cannot
  // be changed between bind calls.
  StmtWorld w(c.odbcVersion);
  OdbcStmt *stmt = w.NewStmt();
  char data[32];
  SQLLEN ind = 0;
  const SQLRETURN rc = SQLBindParameter(H(stmt), 1, c.ioType, c.cType, c.sqlType, c.columnSize, c.digits,
                                        c.withData ? data : nullptr, c.bufferLength,
                                        c.withIndicator ? &ind : nullptr);
  EXPECT_EQ(rc, c.error == 0 ? SQL_SUCCESS : SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), c.error);
  // A failed first bind must not even allocate the parameter arrays, so the capacity stays 0.
  // There is no binding to inspect, and the remaining expected fields of such rows are unused
  // zeros.
  if (c.error != 0) {
    EXPECT_EQ(stmt->paramCapacity, 0);
    return;
  }
  const ParamBinding *p = StmtGetParamBinding(1, stmt);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cType, c.storedCType);
  EXPECT_EQ(p->elementSize, c.elementSize);
  EXPECT_EQ(p->paramType, c.storedParamType);
  // Parameter numbers start at 1 but this array is indexed from 0, so parameter 1 is entry 0.
  EXPECT_EQ(stmt->paramSummaries[0].sqlType, c.sqlType);
  EXPECT_EQ(stmt->paramSummaries[0].cType, c.storedCType);
  EXPECT_EQ(stmt->paramSummaries[0].paramType, c.storedParamType);

  const DescRecord *apd = DescGetRecord(stmt->apd, 1);
  const DescRecord *ipd = DescGetRecord(stmt->ipd, 1);
  ASSERT_NE(apd, nullptr);
  ASSERT_NE(ipd, nullptr);
  // The APD describes the application's side and gets the resolved C type, never SQL_C_DEFAULT in
  // these rows; the IPD describes the SQL side and gets the SQL type as passed.
  EXPECT_EQ(apd->conciseType, c.storedCType);
  EXPECT_EQ(ipd->conciseType, c.sqlType);
  EXPECT_EQ(ipd->parameterType, c.ioType);  // as given, also when stored as input
  // Which IPD fields receive the column size and digits depends on the SQL type. VARCHAR of 10
  // sets the length to 10; DECIMAL 10 with -2 sets precision 10 and scale -2; a timestamp of 26
  // and 6 sets length 26 and precision 6; INTEGER leaves all three at 0.
  EXPECT_EQ(ipd->length, c.ipdLength);
  EXPECT_EQ(ipd->precision, c.ipdPrecision);
  EXPECT_EQ(ipd->scale, c.ipdScale);
}

constexpr int16_t kIn = SQL_PARAM_INPUT;
constexpr int16_t kOut = SQL_PARAM_OUTPUT;
constexpr int16_t kInOut = SQL_PARAM_INPUT_OUTPUT;

// Negative digits are an error for the timestamp and interval second types, where they would count
// fractional digits, but DECIMAL accepts them as a scale.
INSTANTIATE_TEST_SUITE_P(
    Table, BindParamCases,
    ::testing::Values(
        ParamCase{"no_data_no_indicator", 3, kIn, SQL_C_CHAR, SQL_VARCHAR, 10, 0, false, false, 10, ERR_BAD_ARGUMENT, 0, 0, 0, 0, 0, 0},
        ParamCase{"output_needs_no_data", 3, kOut, SQL_C_CHAR, SQL_VARCHAR, 10, 0, false, false, 10, ERR_NONE,
                  SQL_C_CHAR, -3, kOut, 10, 0, 0},
        ParamCase{"negative_digits_timestamp", 3, kIn, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 23, -1, true, true, 8, ERR_BAD_SCALE, 0, 0, 0, 0, 0, 0},
        ParamCase{"negative_digits_interval_second", 3, kIn, SQL_C_CHAR, SQL_INTERVAL_SECOND, 10, -1, true, true,
                  8, ERR_BAD_SCALE, 0, 0, 0, 0, 0, 0},
        ParamCase{"negative_digits_decimal_accepted", 3, kIn, SQL_C_CHAR, SQL_DECIMAL, 10, -2, true, true, 8, ERR_NONE,
                  SQL_C_CHAR, -3, kIn, 0, 10, -2},
        ParamCase{"c_type_not_accepted", 3, kIn, SQL_C_INTERVAL_DAY, SQL_VARCHAR, 10, 0, true, true, 8, ERR_RESTRICTED_TYPE, 0, 0, 0, 0, 0, 0},
        ParamCase{"numeric_size_19", 3, kIn, SQL_C_NUMERIC, SQL_NUMERIC, 12, 3, true, true, 19, ERR_NONE, SQL_C_NUMERIC,
                  19, kIn, 0, 12, 3},
        ParamCase{"default_wide_odbc2_takes_char", 2, kIn, SQL_C_DEFAULT, SQL_WVARCHAR, 20, 0, true, true, 40, ERR_NONE,
                  SQL_C_CHAR, -3, kIn, 20, 0, 0},
        ParamCase{"default_wide_odbc3", 3, kIn, SQL_C_DEFAULT, SQL_WVARCHAR, 20, 0, true, true, 40, ERR_NONE,
                  SQL_C_WCHAR, -3, kIn, 20, 0, 0},
        ParamCase{"default_integer", 3, kIn, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, true, true, 4, ERR_NONE, SQL_C_LONG,
                  4, kIn, 0, 0, 0},
        ParamCase{"timestamp_length_and_precision", 3, kIn, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                  true, true, 16, ERR_NONE, SQL_C_TYPE_TIMESTAMP, 16, kIn, 26, 6, 0},
        ParamCase{"double_precision_only", 3, kIn, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, true, true, 8, ERR_NONE,
                  SQL_C_DOUBLE, 8, kIn, 0, 15, 0},
        ParamCase{"integer_writes_nothing_more", 3, kIn, SQL_C_SLONG, SQL_INTEGER, 10, 0, true, true, 4, ERR_NONE,
                  SQL_C_SLONG, 4, kIn, 0, 0, 0},
        ParamCase{"setparam_value_max_stores_input", 3, kInOut, SQL_C_CHAR, SQL_CHAR, 5, 0, true, true, -1, ERR_NONE,
                  SQL_C_CHAR, -3, kIn, 5, 0, 0}),
    [](const auto &info) { return info.param.name; });

TEST(BindParameter, TypeRecordFlagClearsOnlyWhenTheTypesChange) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  char data[16];
  SQLLEN ind = 0;
  // Only the digits vary between calls, so a change of the flag can be put down to them alone.
  auto bind = [&](SQLSMALLINT digits) {
    return SQLBindParameter(H(stmt), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, digits, data,
                            sizeof data, &ind);
  };
  ASSERT_EQ(bind(2), SQL_SUCCESS);
  // Set by hand to put the statement in the state after its parameter types were sent; an
  // identical re-bind must then leave the flag alone.
  stmt->flags |= STMT_TYPES_SENT;
  ASSERT_EQ(bind(2), SQL_SUCCESS);
  EXPECT_NE(stmt->flags & STMT_TYPES_SENT, 0);
  // Going from 2 to 3 digits changes the type description, so the flag must clear or the next
  // execution would rely on the old types.
  ASSERT_EQ(bind(3), SQL_SUCCESS);
  EXPECT_EQ(stmt->flags & STMT_TYPES_SENT, 0);
}

TEST(BindParameter, ArraysGrowToTheLimitAndNumbersBeyondItFail) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  int32_t v = 0;
  // The null indicator is accepted because a data pointer is given. Number 3 makes the capacity
  // 12, more than asked for, and number 1016 then takes it to the limit of 1024.
  ASSERT_EQ(SQLBindParameter(H(stmt), 3, kIn, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(stmt->paramCapacity, 12);
  ASSERT_EQ(SQLBindParameter(H(stmt), 1016, kIn, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(stmt->paramCapacity, 1024);
  EXPECT_EQ(StmtGetParamBinding(3, stmt)->data, &v);  // carried over by the growth
  ASSERT_EQ(SQLBindParameter(H(stmt), 1024, kIn, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
  // The highest valid number needs no further growth and lands in the last entry. Looking up 1025
  // answers null instead of reading past the arrays.
  ASSERT_NE(StmtGetParamBinding(1024, stmt), nullptr);
  EXPECT_EQ(StmtGetParamBinding(1024, stmt)->number, 1024);
  EXPECT_EQ(StmtGetParamBinding(1025, stmt), nullptr);
  // Both numbers just outside the valid range 1 to 1024 are refused with the same error.
  EXPECT_EQ(SQLBindParameter(H(stmt), 1025, kIn, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_PARAMETER_NUMBER);
  EXPECT_EQ(SQLBindParameter(H(stmt), 0, kIn, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_PARAMETER_NUMBER);
}

TEST(SetParam, OwnSizeTableAnyNegativeScaleAndNoDescriptors) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  char data[32];
  SQLLEN ind = 0;
  // SQLBindParameter accepts this pair of types and stores an element size of 19; SQLSetParam has
  // a size table of its own and refuses it.
  EXPECT_EQ(SQLSetParam(H(stmt), 1, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, data, &ind), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_RESTRICTED_TYPE);
  // Here a negative scale fails even for SQL_VARCHAR, whereas SQLBindParameter looks at the sign
  // only for certain SQL types.
  EXPECT_EQ(SQLSetParam(H(stmt), 1, SQL_C_CHAR, SQL_VARCHAR, 10, -1, data, &ind), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_SCALE);
  EXPECT_EQ(SQLSetParam(H(stmt), 1, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(int32_t(stmt->errorNumber), ERR_BAD_ARGUMENT);
  ASSERT_EQ(SQLSetParam(H(stmt), 2, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, data, &ind), SQL_SUCCESS);
  const ParamBinding *p = StmtGetParamBinding(2, stmt);
  ASSERT_NE(p, nullptr);
  // A date is three two-byte fields, year, month and day, hence 6 bytes.
  EXPECT_EQ(p->elementSize, 6);
  EXPECT_EQ(p->paramType, SQL_PARAM_INPUT);
  // SQLSetParam has no buffer length argument, so 0 is stored.
  EXPECT_EQ(p->bufferLength, 0);
  // Unlike SQLBindParameter, this call leaves the APD and IPD without records.
  EXPECT_EQ(stmt->apd->recordCount, 0);
  EXPECT_EQ(stmt->ipd->recordCount, 0);
}

TEST(BindParameter, ResetParamsDropsBindingsAndKeepsTheDescriptorRecords) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  char data[8];
  SQLLEN ind = 0;
  ASSERT_EQ(SQLBindParameter(H(stmt), 2, kIn, SQL_C_CHAR, SQL_CHAR, 8, 0, data, 8, &ind), SQL_SUCCESS);
  // The piece array gets one entry per row of the paramset, so the size must be set before the
  // allocation; 3 rows give 3 pieces.
  stmt->paramsetSize = 3;
  ASSERT_EQ(StmtAllocParamDAEBuffers(stmt), 0);
  ParamBinding *p = StmtGetParamBinding(2, stmt);
  ASSERT_EQ(p->pieceCount, 3u);
  p->pieces[1] = heap_Malloc(5);  // a piece sent with SQLPutData: freed with the binding (LSan)
  stmt->flags |= STMT_TYPES_SENT;
  ASSERT_EQ(SQLFreeStmt(H(stmt), SQL_RESET_PARAMS), SQL_SUCCESS);
  // Capacity 0 shows that the arrays themselves are gone, not just emptied, and the type flag goes
  // with them because no parameter is left for it to describe.
  EXPECT_EQ(stmt->paramCapacity, 0);
  EXPECT_EQ(StmtGetParamBinding(2, stmt), nullptr);
  EXPECT_EQ(stmt->flags & STMT_TYPES_SENT, 0);
  // The count stays 2, the number of the bound parameter, although no binding is left.
  EXPECT_EQ(stmt->apd->recordCount, 2);
  EXPECT_EQ(stmt->ipd->recordCount, 2);
}

TEST(BindCol, ColumnPiecesFollowTheRowsetAndGoWithTheBinding) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  char data[8];
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_CHAR, data, 8, nullptr), SQL_SUCCESS);
  // The position 6 lies beyond the rowset of 4, and the expected piece count is 6: the array must
  // cover the larger of the two. The last valid index is therefore 5.
  stmt->cursorState.rowsetSize = 4;
  stmt->cursorState.setPosRow = 6;
  ASSERT_EQ(StmtAllocColDAEBuffers(stmt), 0);
  BoundColumn *b = StmtFindBoundCol(1, stmt);
  ASSERT_EQ(b->pieceCount, 6u);
  b->pieces[5] = heap_Malloc(3);
  // A re-binding frees the pieces of the binding it replaces (LSan).
  ASSERT_EQ(SQLBindCol(H(stmt), 1, SQL_C_CHAR, data, 8, nullptr), SQL_SUCCESS);
  // The new binding starts without pieces, so they have to be allocated again before use.
  EXPECT_EQ(StmtFindBoundCol(1, stmt)->pieces, nullptr);
}

struct ParamArrayCase {
  const char *name;
  // Zero means the connection offers no parameter arrays, and then only a size of 1 is accepted.
  int32_t hasParamOp;
  uint64_t rows;
  int32_t error;
  // Stays 1 after a refused size, so a failed call leaves the statement with its single-row
  // default.
  uint64_t storedSize;
};
void PrintTo(const ParamArrayCase &c, std::ostream *os) { *os << c.name; }

class ParamArrayCases : public ::testing::TestWithParam<ParamArrayCase> {};

TEST_P(ParamArrayCases, SizeAndPointer) {
  const ParamArrayCase &c = GetParam();
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  w.conn->cn_hasParamOp = c.hasParamOp;
  uint64_t processed = 0;
  EXPECT_EQ(StmtSetParamArray(stmt, c.rows, &processed), c.error);
  EXPECT_EQ(stmt->paramsetSize, c.storedSize);
  // The pointer is kept only for a size other than 1. A refused size and a plain single row both
  // leave it null.
  EXPECT_EQ(stmt->paramsProcessed, c.storedSize != 1 ? &processed : nullptr);
}

// The size must fit 32 bits: 0xFFFFFFFF is accepted and one more, 0x100000000, is refused like 0.
// Several rows without array support give a different error, ERR_NOT_SUPPORTED.
INSTANTIATE_TEST_SUITE_P(
    Table, ParamArrayCases,
    ::testing::Values(ParamArrayCase{"no_arrays_one_row", 0, 1, ERR_NONE, 1},
                      ParamArrayCase{"no_arrays_more_rows", 0, 5, ERR_NOT_SUPPORTED, 1},
                      ParamArrayCase{"zero_rows", 1, 0, ERR_BAD_ROW_VALUE, 1},
                      ParamArrayCase{"beyond_32_bits", 1, 0x100000000ull, ERR_BAD_ROW_VALUE, 1},
                      ParamArrayCase{"largest", 1, 0xFFFFFFFFull, ERR_NONE, 0xFFFFFFFFull},
                      ParamArrayCase{"ten_rows", 1, 10, ERR_NONE, 10}),
    [](const auto &info) { return info.param.name; });

}  // namespace
