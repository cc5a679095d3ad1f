// SQLGetFunctions: single ids through both answer forms, the exact sizes of
// the two whole answers, the supported set, and the cross-checks that every
// call the driver knows and every ODBC function its library exports is
// reported supported (unixODBC disables every function answered 0).
#include <gtest/gtest.h>

#include <sqlext.h>

#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "odbc/entry/call_entries.h"
#include "odbc/handles/conn.h"
#include "odbc/entry/dllmain.h"
#include "tests/unit/guarded.h"

namespace {

// The fixture starts the driver afresh for each test and allocates an environment and a connection
// on it. The connection is never connected, so the answers checked here are ones SQLGetFunctions
// gives without a data source.
class GetFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with a null
    // connection handle. The order matters: the driver is initialised before the first handle, and
    // the environment exists before the connection made from it.
    ASSERT_EQ(DrvInit(), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  // The handles are not freed one by one: DrvTerm ends the driver with both still allocated.
  void TearDown() override { DrvTerm(); }

  // Asks about one function and returns the unit written. Pass neither 0 nor 999: those ids ask
  // for a whole answer of 100 or 250 units, and there is room for only one here.
  SQLUSMALLINT One(SQLUSMALLINT id) {
    // The start value is neither 0 nor 1, so a call that succeeds without writing fails the
    // comparisons with 0 or 1.
    SQLUSMALLINT exists = 0x5A5A;
    EXPECT_EQ(SQLGetFunctions(dbc_, id, &exists), SQL_SUCCESS);
    return exists;
  }

  SQLHANDLE env_ = nullptr;
  SQLHANDLE dbc_ = nullptr;
};

struct IdCase {
  const char *name;
  SQLUSMALLINT id;
  // Must be 0 or 1: it is compared with the written unit and also with SQL_FUNC_EXISTS, which
  // yields SQL_TRUE or SQL_FALSE.
  SQLUSMALLINT expected;
};

// gtest finds this by argument-dependent lookup and prints the row's name instead of the raw bytes
// of the struct.
void PrintTo(const IdCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class GetFunctionsIdTest : public GetFunctionsTest, public ::testing::WithParamInterface<IdCase> {};

// Each id is asked singly, then looked up in whichever whole answers have room for it, so the
// forms cannot disagree unnoticed.
TEST_P(GetFunctionsIdTest, SingleAndBitmap) {
  const IdCase &c = GetParam();
  EXPECT_EQ(One(c.id), c.expected);
  // The bitmap has 250 words of 16 bits, for ids 0 to 3999. Id 4000 would read word 250, one past
  // the end.
  if (c.id < 4000) {
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), SQL_SUCCESS);
    // The macro takes word id / 16 and bit id % 16: id 1021 is word 63, bit 13.
    EXPECT_EQ(SQL_FUNC_EXISTS(bitmap, c.id), c.expected);
  }
  // The older array form has one unit per id and stops at 99, so id 100 is checked only singly and
  // in the bitmap.
  if (c.id < 100) {
    SQLUSMALLINT array[100];
    ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ALL_FUNCTIONS, array), SQL_SUCCESS);
    EXPECT_EQ(array[c.id], c.expected);
  }
}

// The rows include both sides of the limits: 100 is the first id outside the array, 3999 the last
// bit of the bitmap, 4000 the first id outside it. The names become part of the test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Ids, GetFunctionsIdTest,
    ::testing::Values(IdCase{"BrowseConnect55", 55, 0}, IdCase{"BulkOperations24", 24, 1},
                      IdCase{"ColAttribute6", 6, 1}, IdCase{"SetScrollOptions69", 69, 0},
                      IdCase{"BindParameter72", 72, 1}, IdCase{"BindParam1002", 1002, 0},
                      IdCase{"FetchScroll1021", 1021, 1}, IdCase{"EndTran1005", 1005, 1},
                      IdCase{"Id100", 100, 0}, IdCase{"Id3999", 3999, 0}, IdCase{"Id4000", 4000, 0},
                      IdCase{"Id65535", 65535, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// With no place to write the answer, both the whole and the single form still report success.
TEST_F(GetFunctionsTest, NullPointerSucceeds) {
  EXPECT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLGetFunctions(dbc_, 24, nullptr), SQL_SUCCESS);
}

TEST_F(GetFunctionsTest, WholeAnswersHaveTheirExactSizes) {
  // The buffer is deliberately larger than the 100 units of this answer. Writing the 250 units of
  // the other form would stay inside the guards, and only UntouchedFrom(100) would show it.
  Guarded<SQLUSMALLINT> array(250);
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ALL_FUNCTIONS, array.data()), SQL_SUCCESS);
  EXPECT_TRUE(array.GuardsIntact());
  EXPECT_TRUE(array.UntouchedFrom(100));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(array.data()[i], FunctionSupported(i) ? 1 : 0) << i;

  Guarded<SQLUSMALLINT> bitmap(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
  ASSERT_EQ(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap.data()), SQL_SUCCESS);
  EXPECT_TRUE(bitmap.GuardsIntact());
  for (int word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) {
    SQLUSMALLINT expected = 0;
    // Rebuilds each word from the per-id answers: id 1021 contributes 1 << 13, or 0x2000, to word
    // 63. The whole word is compared, so a stray bit fails as well as a missing one.
    for (int bit = 0; bit < 16; ++bit) expected |= FunctionSupported(word * 16 + bit) ? 1u << bit : 0u;
    EXPECT_EQ(bitmap.data()[word], expected) << word;
  }
}

TEST_F(GetFunctionsTest, TheSupportedSet) {
  std::set<int> expected;
  // Both ends of a range are included. The ids left out between the ranges, such as 55, 69 and
  // 1002, must be reported as 0. Only the first element spells out std::pair; it gives the others
  // their type.
  for (auto [from, to] : {std::pair{1, 24}, {40, 54}, {56, 56}, {58, 68}, {70, 70}, {72, 72},
                          {1001, 1001}, {1003, 1012}, {1014, 1014}, {1016, 1021}}) {
    for (int id = from; id <= to; ++id) expected.insert(id);
  }
  std::set<int> reported;
  // Starts at 1 because id 0 asks for the whole 100-unit array, which would overrun the single
  // unit in One.
  for (int id = 1; id < 4000; ++id) {
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) continue;  // asks for the whole bitmap
    if (One(static_cast<SQLUSMALLINT>(id)) != 0) reported.insert(id);
  }
  // Comparing sets catches ids reported in excess as well as missing ones, and a failure prints
  // both sets.
  EXPECT_EQ(reported, expected);
}

// ODBC function names with their ids (sqlext.h); a wide export is looked up
// without its final W.
const std::map<std::string, int> &FunctionIds() {
  // Built once, on the first call. The map goes from name to id, so two names may share an id, as
  // SQLColAttribute and SQLColAttributes do with 6.
  static const std::map<std::string, int> ids = {
      {"SQLAllocConnect", SQL_API_SQLALLOCCONNECT}, {"SQLAllocEnv", SQL_API_SQLALLOCENV},
      {"SQLAllocHandle", SQL_API_SQLALLOCHANDLE}, {"SQLAllocStmt", SQL_API_SQLALLOCSTMT},
      {"SQLBindCol", SQL_API_SQLBINDCOL}, {"SQLBindParam", SQL_API_SQLBINDPARAM},
      {"SQLBindParameter", SQL_API_SQLBINDPARAMETER}, {"SQLBrowseConnect", SQL_API_SQLBROWSECONNECT},
      {"SQLBulkOperations", SQL_API_SQLBULKOPERATIONS}, {"SQLCancel", SQL_API_SQLCANCEL},
      {"SQLCloseCursor", SQL_API_SQLCLOSECURSOR}, {"SQLColAttribute", SQL_API_SQLCOLATTRIBUTE},
      {"SQLColAttributes", SQL_API_SQLCOLATTRIBUTES}, {"SQLColumnPrivileges", SQL_API_SQLCOLUMNPRIVILEGES},
      {"SQLColumns", SQL_API_SQLCOLUMNS}, {"SQLConnect", SQL_API_SQLCONNECT},
      {"SQLCopyDesc", SQL_API_SQLCOPYDESC}, {"SQLDataSources", SQL_API_SQLDATASOURCES},
      {"SQLDescribeCol", SQL_API_SQLDESCRIBECOL}, {"SQLDescribeParam", SQL_API_SQLDESCRIBEPARAM},
      {"SQLDisconnect", SQL_API_SQLDISCONNECT}, {"SQLDriverConnect", SQL_API_SQLDRIVERCONNECT},
      {"SQLDrivers", SQL_API_SQLDRIVERS}, {"SQLEndTran", SQL_API_SQLENDTRAN},
      {"SQLError", SQL_API_SQLERROR}, {"SQLExecDirect", SQL_API_SQLEXECDIRECT},
      {"SQLExecute", SQL_API_SQLEXECUTE}, {"SQLExtendedFetch", SQL_API_SQLEXTENDEDFETCH},
      {"SQLFetch", SQL_API_SQLFETCH}, {"SQLFetchScroll", SQL_API_SQLFETCHSCROLL},
      {"SQLForeignKeys", SQL_API_SQLFOREIGNKEYS}, {"SQLFreeConnect", SQL_API_SQLFREECONNECT},
      {"SQLFreeEnv", SQL_API_SQLFREEENV}, {"SQLFreeHandle", SQL_API_SQLFREEHANDLE},
      {"SQLFreeStmt", SQL_API_SQLFREESTMT}, {"SQLGetConnectAttr", SQL_API_SQLGETCONNECTATTR},
      {"SQLGetConnectOption", SQL_API_SQLGETCONNECTOPTION}, {"SQLGetCursorName", SQL_API_SQLGETCURSORNAME},
      {"SQLGetData", SQL_API_SQLGETDATA}, {"SQLGetDescField", SQL_API_SQLGETDESCFIELD},
      {"SQLGetDescRec", SQL_API_SQLGETDESCREC}, {"SQLGetDiagField", SQL_API_SQLGETDIAGFIELD},
      {"SQLGetDiagRec", SQL_API_SQLGETDIAGREC}, {"SQLGetEnvAttr", SQL_API_SQLGETENVATTR},
      {"SQLGetFunctions", SQL_API_SQLGETFUNCTIONS}, {"SQLGetInfo", SQL_API_SQLGETINFO},
      {"SQLGetStmtAttr", SQL_API_SQLGETSTMTATTR}, {"SQLGetStmtOption", SQL_API_SQLGETSTMTOPTION},
      {"SQLGetTypeInfo", SQL_API_SQLGETTYPEINFO}, {"SQLMoreResults", SQL_API_SQLMORERESULTS},
      {"SQLNativeSql", SQL_API_SQLNATIVESQL}, {"SQLNumParams", SQL_API_SQLNUMPARAMS},
      {"SQLNumResultCols", SQL_API_SQLNUMRESULTCOLS}, {"SQLParamData", SQL_API_SQLPARAMDATA},
      {"SQLParamOptions", SQL_API_SQLPARAMOPTIONS}, {"SQLPrepare", SQL_API_SQLPREPARE},
      {"SQLPrimaryKeys", SQL_API_SQLPRIMARYKEYS}, {"SQLProcedureColumns", SQL_API_SQLPROCEDURECOLUMNS},
      {"SQLProcedures", SQL_API_SQLPROCEDURES}, {"SQLPutData", SQL_API_SQLPUTDATA},
      {"SQLRowCount", SQL_API_SQLROWCOUNT}, {"SQLSetConnectAttr", SQL_API_SQLSETCONNECTATTR},
      {"SQLSetConnectOption", SQL_API_SQLSETCONNECTOPTION}, {"SQLSetCursorName", SQL_API_SQLSETCURSORNAME},
      {"SQLSetDescField", SQL_API_SQLSETDESCFIELD}, {"SQLSetDescRec", SQL_API_SQLSETDESCREC},
      {"SQLSetEnvAttr", SQL_API_SQLSETENVATTR}, {"SQLSetParam", SQL_API_SQLSETPARAM},
      {"SQLSetPos", SQL_API_SQLSETPOS}, {"SQLSetScrollOptions", SQL_API_SQLSETSCROLLOPTIONS},
      {"SQLSetStmtAttr", SQL_API_SQLSETSTMTATTR}, {"SQLSetStmtOption", SQL_API_SQLSETSTMTOPTION},
      {"SQLSpecialColumns", SQL_API_SQLSPECIALCOLUMNS}, {"SQLStatistics", SQL_API_SQLSTATISTICS},
      {"SQLTablePrivileges", SQL_API_SQLTABLEPRIVILEGES}, {"SQLTables", SQL_API_SQLTABLES},
      {"SQLTransact", SQL_API_SQLTRANSACT},
  };
  return ids;
}

// The id of an ODBC function name (a final W dropped), or -1.
int IdOf(std::string name) {
  const auto &ids = FunctionIds();
  // The name is tried as it stands first, so a listed name that itself ended in W would keep it.
  if (auto it = ids.find(name); it != ids.end()) return it->second;
  // Only one W is dropped, from the by-value copy: SQLGetInfoW becomes SQLGetInfo. The empty check
  // is needed because back() on an empty string is undefined.
  if (!name.empty() && name.back() == 'W') name.pop_back();
  const auto it = ids.find(name);
  return it != ids.end() ? it->second : -1;
}

// Every call descriptor names a function the answer reports (the transaction
// descriptors stand for SQLTransact and SQLEndTran alike).
TEST_F(GetFunctionsTest, EveryKnownCallIsReported) {
  for (int i = 0; i < kOdbcCallCount; ++i) {
    // The descriptors hold their names without the SQL prefix that the keys of the map have.
    const std::string name = std::string("SQL") + kOdbcCallInfos[i]->name;
    const int id = IdOf(name);
    // Must stop the test: cast to SQLUSMALLINT, -1 would become 65535 and be asked as if it were a
    // real id.
    ASSERT_GE(id, 0) << name << " is not an ODBC function";
    EXPECT_EQ(One(static_cast<SQLUSMALLINT>(id)), 1) << name;
  }
}

// Every ODBC function this build's library exports is reported (the list is
// the one the library's exports are checked against).
TEST_F(GetFunctionsTest, EveryExportedFunctionIsReported) {
  std::ifstream list(ZORA_EXPORT_LIST);
  ASSERT_TRUE(list.is_open()) << ZORA_EXPORT_LIST;
  int checked = 0;
  for (std::string name; std::getline(list, name);) {
    // rfind with position 0 matches only at the start of the line, so other exports are passed
    // over. A line must hold the bare name, as trailing text would make IdOf return -1.
    if (name.rfind("SQL", 0) != 0) continue;
    // The XA switch's handle functions are the driver's own, not ODBC calls.
    if (name == "SQLGetXaEnv" || name == "SQLGetXaConnect") continue;
    const int id = IdOf(name);
    ASSERT_GE(id, 0) << name << " is exported but is not an ODBC function";
    EXPECT_EQ(One(static_cast<SQLUSMALLINT>(id)), 1) << name;
    ++checked;
  }
  // Without this an empty list, or one without SQL names, would pass with nothing checked.
  EXPECT_GT(checked, 0);
}

}  // namespace
