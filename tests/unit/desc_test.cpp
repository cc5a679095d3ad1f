// Descriptor objects: record defaults per kind, extending and truncating the
// record list, the 32,767-record limit, and freeing explicit and implicit
// descriptors through SQLFreeHandle.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "tests/unit/stmt_testing.h"

namespace {

// One row per source of a descriptor. kind selects where the test gets it, while allocType is both
// an expected value and the switch that decides whether the test frees it.
struct DefaultsCase {
  const char *name;
  int16_t kind;
  int16_t allocType;
  int16_t type;           // type and concise type of a new record
  int16_t parameterType;  // parameter type of a new record
};

void PrintTo(const DefaultsCase &c, std::ostream *os) { *os << c.name; }

class RecordDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(RecordDefaults, NewRecordsByKindAndRecordZeroAllZero) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  const DefaultsCase &c = GetParam();
  OdbcDesc *desc = nullptr;
  // The four implicit kinds are read from the statement, which already holds them. Any other kind
  // is allocated here on the connection and belongs to the test.
  switch (c.kind) {
    case DESC_KIND_ARD: desc = stmt->ard; break;
    case DESC_KIND_APD: desc = stmt->apd; break;
    case DESC_KIND_IRD: desc = stmt->ird; break;
    case DESC_KIND_IPD: desc = stmt->ipd; break;
    default: desc = DescAlloc(c.kind, c.allocType, nullptr, w.conn); break;
  }
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->allocType, c.allocType);
  EXPECT_EQ(desc->arraySize, 1u);
  EXPECT_EQ(DescGetRecordCount(desc), 0);
  ASSERT_EQ(DescExtendRecords(desc, 3), 0);
  EXPECT_EQ(desc->recordCount, 3);
  EXPECT_EQ(DescGetRecordCount(desc), 3);
  // The list was extended to 3, so 4 is the first number past it. The lookup answers null and does
  // not grow the list.
  EXPECT_EQ(DescGetRecord(desc, 4), nullptr);

  // Record 0 can be fetched although it is not part of the count of 3. It stays zero even on an
  // ARD, where records 1 to 3 start as SQL_C_DEFAULT.
  const DescRecord *record0 = DescGetRecord(desc, 0);
  ASSERT_NE(record0, nullptr);
  EXPECT_EQ(record0->conciseType, 0);
  EXPECT_EQ(record0->type, 0);
  EXPECT_EQ(record0->parameterType, 0);
  for (int n = 1; n <= 3; ++n) {
    const DescRecord *r = DescGetRecord(desc, n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->conciseType, c.type);
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->parameterType, c.parameterType);
    EXPECT_EQ(r->dataPtr, nullptr);
    EXPECT_EQ(r->length, 0u);
  }
  // The implicit descriptors are still referenced by the statement, so freeing one here would
  // leave it with a dangling pointer.
  if (c.allocType == DESC_ALLOC_USER) DescFree(desc);
}

// The two application kinds start with SQL_C_DEFAULT as their type. The IPD alone starts with a
// parameter type, and the explicit descriptor starts with zeros because it has no role yet.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordDefaults,
    ::testing::Values(DefaultsCase{"ard", DESC_KIND_ARD, DESC_ALLOC_AUTO, SQL_C_DEFAULT, 0},
                      DefaultsCase{"apd", DESC_KIND_APD, DESC_ALLOC_AUTO, SQL_C_DEFAULT, 0},
                      DefaultsCase{"ipd", DESC_KIND_IPD, DESC_ALLOC_AUTO, 0, SQL_PARAM_INPUT},
                      DefaultsCase{"ird", DESC_KIND_IRD, DESC_ALLOC_AUTO, 0, 0},
                      DefaultsCase{"explicit", DESC_KIND_EXPLICIT, DESC_ALLOC_USER, 0, 0}),
    [](const auto &info) { return info.param.name; });

TEST(DescRecords, TruncateFreesTheNamesOfLaterRecordsOnly) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  OdbcDesc *ard = stmt->ard;
  ASSERT_EQ(DescExtendRecords(ard, 5), 0);
  int64_t indicator = 0;
  for (int n = 1; n <= 5; ++n) {
    DescRecord *r = DescGetRecord(ard, n);
    r->name = heap_Strdup("column");  // owned by the record: freed on truncation (LSan checks)
    r->indicatorPtr = &indicator;     // the application's: never freed
  }
  DescTruncateRecords(ard, 2);
  // The test stores the count itself after truncating, so the checks and the second extension
  // below start from 2.
  ard->recordCount = 2;
  EXPECT_EQ(DescGetRecordCount(ard), 2);
  EXPECT_EQ(DescGetRecord(ard, 3), nullptr);
  ASSERT_NE(DescGetRecord(ard, 2), nullptr);
  EXPECT_STREQ(DescGetRecord(ard, 2)->name, "column");
  EXPECT_EQ(DescGetRecord(ard, 2)->indicatorPtr, &indicator);
  // Extending again appends fresh default records.
  ASSERT_EQ(DescExtendRecords(ard, 4), 0);
  // Record 4 held the name "column" before the truncation. A null name and the default type show
  // that nothing of the old record comes back.
  EXPECT_EQ(DescGetRecord(ard, 4)->name, nullptr);
  EXPECT_EQ(DescGetRecord(ard, 4)->conciseType, SQL_C_DEFAULT);
}

TEST(DescRecords, CountsAbove32767AreRefusedWithoutAllocating) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  OdbcDesc *ard = stmt->ard;
  // 32,768 is one more than a signed 16-bit record number can hold. Both oversized requests return
  // 100 and leave the count at 0, so no partial list is built up to the limit.
  EXPECT_EQ(DescExtendRecords(ard, 32768), 100);
  EXPECT_EQ(DescExtendRecords(ard, 65535), 100);
  EXPECT_EQ(ard->recordCount, 0);
  EXPECT_EQ(DescGetRecordCount(ard), 0);
  ASSERT_EQ(DescExtendRecords(ard, 32767), 0);
  EXPECT_EQ(ard->recordCount, 32767);
  // The argument is the wanted total, not an increment, so repeating the call succeeds and leaves
  // the count unchanged.
  EXPECT_EQ(DescExtendRecords(ard, 32767), 0);  // already there
  EXPECT_EQ(DescGetRecordCount(ard), 32767);
}

TEST(DescRecords, ExtendStopsAtAFailedAllocationKeepingWhatItMade) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  // Set after the statement exists, so its own allocations do not use up the count. The third
  // allocation of the extension fails, which leaves the two records already made.
  heap_FailAt(3);
  EXPECT_EQ(DescExtendRecords(stmt->apd, 5), 16);
  // Switches the injected failure off before anything else needs the heap.
  heap_FailAt(0);
  EXPECT_EQ(stmt->apd->recordCount, 2);
  EXPECT_EQ(DescGetRecordCount(stmt->apd), 2);
}

TEST(DescFree, AnExplicitDescriptorHandsItsStatementsBackTheirOwn) {
  StmtWorld w;
  OdbcStmt *a = w.NewStmt();
  OdbcStmt *b = w.NewStmt();
  SQLHANDLE hdesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, w.Dbc(), &hdesc), SQL_SUCCESS);
  // The handle is a 32-bit table key carried in a pointer-sized type, so it is narrowed back for
  // the lookup.
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hdesc));
  auto *desc = static_cast<OdbcDesc *>(HDL_Lookup(&DrvDescTable, value));
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->allocType, DESC_ALLOC_USER);
  EXPECT_EQ(desc->ownerConnection, w.conn);
  a->ard = desc;
  b->ard = desc;
  // Statement b holds the descriptor in two roles, so freeing it has to reset both fields.
  b->apd = desc;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hdesc), SQL_SUCCESS);
  // desc points to freed memory from here on, so the checks use the key and the statements' own
  // pointers.
  EXPECT_EQ(HDL_Lookup(&DrvDescTable, value), nullptr);
  EXPECT_EQ(a->ard, a->implicitArd);
  EXPECT_EQ(b->ard, b->implicitArd);
  EXPECT_EQ(b->apd, b->implicitApd);
  // The key no longer resolves, so a second free is reported as an invalid handle and touches no
  // memory.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hdesc), SQL_INVALID_HANDLE);
}

TEST(DescFree, AnImplicitDescriptorCannotBeFreedByTheApplication) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  void *hdesc = HandleOf(stmt->ird->handleValue);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, hdesc), SQL_ERROR);
  // The refusal leaves the descriptor in the table, which is also what lets the diagnostic be read
  // from that same handle.
  EXPECT_EQ(HDL_Lookup(&DrvDescTable, stmt->ird->handleValue), stmt->ird);
  const ReadRecord r = GetRec(SQL_HANDLE_DESC, hdesc, 1);
  EXPECT_EQ(r.state, "HY017");
  EXPECT_EQ(r.text, "[Tarnwick][ODBC][Driver]Invalid use of an automatically allocated descriptor handle");
}

TEST(DescClassification, ApplicationAndRowDescriptors) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  EXPECT_TRUE(DescIsApplication(stmt->ard));
  EXPECT_TRUE(DescIsApplication(stmt->apd));
  EXPECT_FALSE(DescIsApplication(stmt->ird));
  EXPECT_FALSE(DescIsApplication(stmt->ipd));
  EXPECT_TRUE(DescIsRow(stmt->ard));
  EXPECT_TRUE(DescIsRow(stmt->ird));
  EXPECT_FALSE(DescIsRow(stmt->apd));
  EXPECT_FALSE(DescIsRow(stmt->ipd));
  // An explicit descriptor attached to no statement counts as an application descriptor but not as
  // a row descriptor.
  OdbcDesc *user = DescAlloc(DESC_KIND_EXPLICIT, DESC_ALLOC_USER, nullptr, w.conn);
  EXPECT_TRUE(DescIsApplication(user));
  EXPECT_FALSE(DescIsRow(user));
  DescFree(user);
}

}  // namespace
