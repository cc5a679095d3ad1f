// The export list of odbc/entry/call_list.h against what the two driver
// libraries really are: the dynamic symbols each library defines (read with
// nm, as the dynamic linker sees them), the functions the unixODBC Driver
// Manager reports through SQLGetFunctions once it has loaded the library
// (the ODBC 3 bitmap, the ODBC 2 array and every single id), and the call
// descriptors of the same header.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "odbc/entry/call_list.h"
#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

struct ExportRow {
  std::string symbol;
  ExportForm form;
  int id;  // SQL_API_ id, 0 for the driver's own exports
};

#define EXPORT_ROW(symbol, form, id) ExportRow{#symbol, form, id},
const std::vector<ExportRow> &Exports() {
  static const std::vector<ExportRow> rows = {ODBC_EXPORT_LIST(EXPORT_ROW)};
  return rows;
}
#undef EXPORT_ROW

// The names of the call descriptors ("AllocHandle", "ColAttributesW" ...).
#define CALL_NAME(id, name, kind, clear, async, format, handler, args) name,
const std::set<std::string> &CallNames() {
  static const std::set<std::string> names = {ODBC_CALL_LIST(CALL_NAME)};
  return names;
}
#undef CALL_NAME

// The symbols the list gives one build's library.
std::set<std::string> ListedSymbols(Build build) {
  std::set<std::string> symbols;
  for (const ExportRow &row : Exports()) {
    symbols.insert(row.form == EX_TEXT && build == Build::kUnicode ? row.symbol + "W" : row.symbol);
  }
  return symbols;
}

// The function ids the list reports for one build: the ids of its ODBC rows.
std::set<int> ListedIds() {
  std::set<int> ids;
  for (const ExportRow &row : Exports()) {
    if (row.id != 0) ids.insert(row.id);
  }
  return ids;
}

// The dynamic symbols a shared library defines (nm -D --defined-only, any
// symbol version cut off), or an empty set when nm fails.
std::set<std::string> DefinedSymbols(const std::string &library) {
  std::set<std::string> symbols;
  const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    char address[256], type[16], name[768];
    if (sscanf(line, "%255s %15s %767s", address, type, name) != 3) continue;
    std::string symbol = name;
    if (const size_t at = symbol.find('@'); at != std::string::npos) symbol.resize(at);
    symbols.insert(symbol);
  }
  if (pclose(pipe) != 0) symbols.clear();
  return symbols;
}

template <typename T>
std::string Join(const std::set<T> &items) {
  std::string out;
  for (const T &item : items) {
    if constexpr (std::is_same_v<T, std::string>) {
      out += " " + item;
    } else {
      out += " " + std::to_string(item);
    }
  }
  return out;
}

// "" when the sets agree, else the ids missing from reported and the ones
// it has beyond expected.
std::string Difference(const std::set<int> &reported, const std::set<int> &expected) {
  std::set<int> missing, extra;
  for (const int id : expected) {
    if (reported.count(id) == 0) missing.insert(id);
  }
  for (const int id : reported) {
    if (expected.count(id) == 0) extra.insert(id);
  }
  if (missing.empty() && extra.empty()) return "";
  return "not reported:" + Join(missing) + "; reported beyond the list:" + Join(extra);
}

// What unixODBC reports besides the driver's functions, because the Driver
// Manager implements them itself: the data source and driver lists (from
// its own odbc.ini and odbcinst.ini), SQLBindParam (mapped onto
// SQLBindParameter) and SQLAllocHandleStd; and, for a library that exports
// SQLSetStmtAttr under that name (the ANSI one), SQLSetScrollOptions, which
// it emulates through it. Measured with unixODBC 2.3.
std::set<int> DriverManagerIds(Build build) {
  std::set<int> ids = {SQL_API_SQLDATASOURCES, SQL_API_SQLDRIVERS, SQL_API_SQLBINDPARAM,
                       SQL_API_SQLALLOCHANDLESTD};
  if (build == Build::kAnsi) ids.insert(SQL_API_SQLSETSCROLLOPTIONS);
  return ids;
}

// --- The list against itself and the call descriptors ------------------------

TEST(ExportList, SymbolsAndIdsAreUnique) {
  std::set<std::string> symbols;
  std::map<int, std::string> ids;
  for (const ExportRow &row : Exports()) {
    EXPECT_TRUE(symbols.insert(row.symbol).second) << row.symbol << " is listed twice";
    if (row.id == 0) continue;
    EXPECT_EQ(row.symbol.rfind("SQL", 0), 0u) << row.symbol << " has a function id but is no ODBC function";
    const auto [it, fresh] = ids.emplace(row.id, row.symbol);
    EXPECT_TRUE(fresh) << row.symbol << " and " << it->second << " share the id " << row.id;
  }
}

// Every call descriptor stands for an export of the build its name belongs
// to, except the ODBC 2 SQLColAttributes pair, which the Driver Manager maps
// onto SQLColAttribute.
TEST(ExportList, EveryCallDescriptorIsExported) {
  const std::set<std::string> unicode = ListedSymbols(Build::kUnicode);
  const std::set<std::string> ansi = ListedSymbols(Build::kAnsi);
  for (const std::string &name : CallNames()) {
    if (name == "ColAttributes" || name == "ColAttributesW") continue;
    const std::string symbol = "SQL" + name;
    EXPECT_TRUE(unicode.count(symbol) != 0 || ansi.count(symbol) != 0)
        << "the call " << name << " has no export";
  }
}

// Every ODBC function exported goes through a call descriptor of its name,
// except SQLCancel (outside the call frame) and SQLEndTran (the Transact
// descriptors).
TEST(ExportList, EveryExportedFunctionHasACallDescriptor) {
  for (const ExportRow &row : Exports()) {
    if (row.id == 0 || row.symbol == "SQLCancel" || row.symbol == "SQLEndTran") continue;
    const std::string name = row.symbol.substr(3);
    EXPECT_EQ(CallNames().count(name), 1u) << row.symbol << " has no call descriptor";
    if (row.form == EX_TEXT) {
      EXPECT_EQ(CallNames().count(name + "W"), 1u) << row.symbol << "W has no call descriptor";
    }
  }
}

// --- The list against the libraries -------------------------------------------

struct LibraryCase {
  const char *name;
  Build build;
  const char *path;
};

void PrintTo(const LibraryCase &c, std::ostream *os) { *os << c.name; }

class LibraryExports : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryExports, DefinesExactlyTheListedSymbols) {
  const LibraryCase &c = GetParam();
  const std::set<std::string> defined = DefinedSymbols(c.path);
  ASSERT_FALSE(defined.empty()) << "nm read no symbol of " << c.path;
  const std::set<std::string> listed = ListedSymbols(c.build);
  std::set<std::string> missing, extra;
  for (const std::string &s : listed) {
    if (defined.count(s) == 0) missing.insert(s);
  }
  for (const std::string &s : defined) {
    if (listed.count(s) == 0) extra.insert(s);
  }
  EXPECT_TRUE(missing.empty()) << c.path << " lacks" << Join(missing);
  EXPECT_TRUE(extra.empty()) << c.path << " also exports" << Join(extra);
}

INSTANTIATE_TEST_SUITE_P(Builds, LibraryExports,
                         ::testing::Values(LibraryCase{"Unicode", Build::kUnicode, ZORA_LIB_U},
                                           LibraryCase{"Ansi", Build::kAnsi, ZORA_LIB_A}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The list against SQLGetFunctions through the Driver Manager -------------

class DriverManagerFunctions : public E2eTest {
 protected:
  // The ids the Driver Manager must report: the list's and its own.
  std::set<int> Expected() const {
    std::set<int> ids = ListedIds();
    const std::set<int> own = DriverManagerIds(target().build);
    ids.insert(own.begin(), own.end());
    return ids;
  }
};

TEST_P(DriverManagerFunctions, Odbc3BitmapIsTheList) {
  SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {};
  ASSERT_TRUE(CheckDbc(SQLGetFunctions(dbc_, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap), "SQLGetFunctions"));
  std::set<int> reported;
  for (int id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
    if (SQL_FUNC_EXISTS(bitmap, id) == SQL_TRUE) reported.insert(id);
  }
  EXPECT_EQ(Difference(reported, Expected()), "");
}

TEST_P(DriverManagerFunctions, Odbc2ArrayIsTheList) {
  SQLUSMALLINT array[100] = {};
  ASSERT_TRUE(CheckDbc(SQLGetFunctions(dbc_, SQL_API_ALL_FUNCTIONS, array), "SQLGetFunctions"));
  std::set<int> reported, expected;
  for (int id = 0; id < 100; ++id) {
    if (array[id] == SQL_TRUE) reported.insert(id);
  }
  for (const int id : Expected()) {
    if (id < 100) expected.insert(id);
  }
  EXPECT_EQ(Difference(reported, expected), "");
}

// One id at a time. The Driver Manager refuses an id it does not know as a
// function (HY095); none of those may be one the list reports.
TEST_P(DriverManagerFunctions, EverySingleIdIsTheList) {
  const std::set<int> expected = Expected();
  std::set<int> reported, refusedListed;
  for (int id = 1; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id) {
    if (id == SQL_API_ODBC3_ALL_FUNCTIONS) continue;  // asks for the whole bitmap
    SQLUSMALLINT exists = 0x5A5A;
    const SQLRETURN rc = SQLGetFunctions(dbc_, static_cast<SQLUSMALLINT>(id), &exists);
    if (!SQL_SUCCEEDED(rc)) {
      ASSERT_EQ(FirstDiag(SQL_HANDLE_DBC, dbc_, target().build).state, "HY095") << "id " << id;
      if (expected.count(id) != 0) refusedListed.insert(id);
      continue;
    }
    ASSERT_TRUE(exists == SQL_TRUE || exists == SQL_FALSE) << "id " << id << " answered " << exists;
    if (exists == SQL_TRUE) reported.insert(id);
  }
  EXPECT_TRUE(refusedListed.empty()) << "refused:" << Join(refusedListed);
  EXPECT_EQ(Difference(reported, expected), "");
}

INSTANTIATE_TEST_SUITE_P(H2, DriverManagerFunctions,
                         ::testing::Values(Target{Backend::kH2, Build::kUnicode},
                                           Target{Backend::kH2, Build::kAnsi}),
                         [](const auto &info) { return TargetName(info.param); });

}  // namespace
}  // namespace e2e
