// The ODBC side of the catalog functions and SQLGetTypeInfo over the fake
// agent: what each handler hands the agent's slot (captured inside the
// slot), the refusals that reach no agent, the type-list normalisation and
// the auxiliary statement of ConnGetTypeInfoColumn.
#include <string>
#include <vector>

#include "odbc/info/catalog.h"
#include "odbc/core/handle_ops.h"
#include "tests/unit/stmt_testing.h"

namespace {

// Calls the ODBC catalog handlers directly on a test statement and compares what reaches the
// agent, and how the statement looks afterwards, with tables of cases. A handler test puts Capture
// into the world's agent table, runs a Do function, then reads g_captured and the statement's
// state, flags and error number. The captured block and the result Capture returns are shared by
// the whole file, so a test must set or restore them around its call. The type-list functions are
// also called alone, while the connection settings are checked through DoTables, where they change
// the list that is sent.
constexpr const char *kNull = nullptr;

// The last block a catalog slot received; "<null>" for a null text.
struct Captured {
  bool called = false;
  std::vector<std::string> names;
  uint16_t options[3] = {};
};
Captured g_captured;
// What Capture returns to the handler: 0 counts as success, 15 stands in for a failure. It
// outlives a test, so it must go back to 0 afterwards.
int g_slotResult = 0;

// Copies the block while the slot runs, so the checks do not depend on how long the handler keeps
// its texts.
int Capture(uint32_t, const CatalogArgs *args) {
  g_captured.called = true;
  g_captured.names.clear();
  // A std::string cannot be built from a null pointer, and the marker keeps a null name apart from
  // an empty one.
  for (const char *name : args->names) g_captured.names.push_back(name != nullptr ? name : "<null>");
  for (int i = 0; i < 3; ++i) g_captured.options[i] = args->options[i];
  return g_slotResult;
}

// A name argument: text (or null) and length.
struct Arg {
  const char *text;
  // With this default a case gives a length only where the length matters.
  SQLSMALLINT length = SQL_NTS;
};

enum Fn { kColumns, kColumnPrivileges, kPrimaryKeys, kStatistics, kSpecialColumns, kTablePrivileges,
          kProcedures, kProcedureColumns, kForeignKeys, kTables };

struct Case {
  const char *name;
  Fn fn;
  std::vector<Arg> args;
  SQLRETURN rc;
  int32_t error;                      // statement error number when rc is SQL_ERROR
  std::vector<std::string> expected;  // names the slot got (first entries); empty: no call
};

// Keeps the wide texts alive for one call.
struct WideArgs {
  std::vector<std::u16string> texts;
  std::vector<SQLCHAR *> ptrs;
  std::vector<SQLSMALLINT> lengths;
};

// Builds the pointers and lengths that Call passes on. In wide mode each ASCII character becomes
// one UTF-16 unit, so length 3 with "CATX" means CAT in both modes. The pointers refer to the
// case's literals or to w.texts, so the result must outlive the call.
WideArgs Convert(const std::vector<Arg> &args, bool wide) {
  WideArgs w;
  // The reservation keeps push_back from moving the strings: a short text such as "T" may be
  // stored inside its string object, and a move would leave the pointer taken below dangling.
  w.texts.reserve(args.size());
  for (const Arg &a : args) {
    w.lengths.push_back(a.length);
    if (a.text == nullptr) {
      w.ptrs.push_back(nullptr);
      continue;
    }
    if (!wide) {
      w.ptrs.push_back(reinterpret_cast<SQLCHAR *>(const_cast<char *>(a.text)));
      continue;
    }
    std::u16string text;
    for (const char *p = a.text; *p != '\0'; ++p) text.push_back(static_cast<char16_t>(*p));
    w.texts.push_back(text);
    w.ptrs.push_back(reinterpret_cast<SQLCHAR *>(w.texts.back().data()));
  }
  // Call indexes these vectors without a check, and DoForeignKeys reads six entries. A case with
  // three names gets three null pointers with SQL_NTS.
  while (w.ptrs.size() < 6) {
    w.ptrs.push_back(nullptr);
    w.lengths.push_back(SQL_NTS);
  }
  return w;
}

// Spreads the converted arguments over the handler's parameters; mode is 'A' for narrow and 'W'
// for UTF-16 texts. The numbers for statistics and special columns are fixed, as the Arguments
// test does not look at the options.
SQLRETURN Call(OdbcStmt *s, Fn fn, const WideArgs &w, char mode) {
  auto p = [&](int i) { return w.ptrs[i]; };
  auto l = [&](int i) { return w.lengths[i]; };
  switch (fn) {
    case kColumns: return DoColumns(s, p(0), l(0), p(1), l(1), p(2), l(2), p(3), l(3), mode);
    case kColumnPrivileges: return DoColumnPrivileges(s, p(0), l(0), p(1), l(1), p(2), l(2), p(3), l(3), mode);
    case kPrimaryKeys: return DoPrimaryKeys(s, p(0), l(0), p(1), l(1), p(2), l(2), mode);
    case kStatistics: return DoStatistics(s, p(0), l(0), p(1), l(1), p(2), l(2), 0, 1, mode);
    case kSpecialColumns: return DoSpecialColumns(s, 2, p(0), l(0), p(1), l(1), p(2), l(2), 1, 1, mode);
    case kTablePrivileges: return DoTablePrivileges(s, p(0), l(0), p(1), l(1), p(2), l(2), mode);
    case kProcedures: return DoProcedures(s, p(0), l(0), p(1), l(1), p(2), l(2), mode);
    case kProcedureColumns: return DoProcedureColumns(s, p(0), l(0), p(1), l(1), p(2), l(2), p(3), l(3), mode);
    case kForeignKeys:
      return DoForeignKeys(s, p(0), l(0), p(1), l(1), p(2), l(2), p(3), l(3), p(4), l(4), p(5), l(5), mode);
    case kTables: return DoTables(s, p(0), l(0), p(1), l(1), p(2), l(2), p(3), l(3), mode);
  }
  return SQL_ERROR;
}

// What a null name becomes depends on the function: DoColumns turns a null schema into "%",
// DoPrimaryKeys into "", and a null table is refused where one is required. One matching pair of
// quotes is removed, so "\"S\"" arrives as S, but a lone or mixed quote stays. Length -5 is an
// error for DoColumns and DoStatistics, while DoTables reads it as null-terminated. In
// primary_keys_null_names the fourth entry shows that a name the function does not have stays
// null.
const Case kCases[] = {
    {"columns_all_null", kColumns, {{kNull}, {kNull}, {kNull}, {kNull}}, SQL_SUCCESS, ERR_NONE, {"", "%", "%", "%"}},
    {"columns_double_quotes", kColumns, {{""}, {"\"S\""}, {"\"T\""}, {"C"}}, SQL_SUCCESS, ERR_NONE, {"", "S", "T", "C"}},
    {"columns_apostrophes", kColumns, {{""}, {""}, {"'T'"}, {"%"}}, SQL_SUCCESS, ERR_NONE, {"", "", "T", "%"}},
    {"columns_lone_quote", kColumns, {{""}, {""}, {"\""}, {"%"}}, SQL_SUCCESS, ERR_NONE, {"", "", "\"", "%"}},
    {"columns_quote_at_one_end", kColumns, {{""}, {""}, {"\"T"}, {"T'"}}, SQL_SUCCESS, ERR_NONE, {"", "", "\"T", "T'"}},
    {"columns_mixed_quotes", kColumns, {{""}, {""}, {"'T\""}, {"%"}}, SQL_SUCCESS, ERR_NONE, {"", "", "'T\"", "%"}},
    {"columns_length_counts", kColumns, {{"CATX", 3}, {""}, {"T1"}, {"%"}}, SQL_SUCCESS, ERR_NONE, {"CAT", "", "T1", "%"}},
    {"columns_length_minus_5", kColumns, {{""}, {""}, {"T", -5}, {"%"}}, SQL_ERROR, ERR_BAD_ARGUMENT, {}},
    {"column_privileges_null_table", kColumnPrivileges, {{""}, {""}, {kNull}, {"C"}}, SQL_ERROR, ERR_BAD_ARGUMENT, {}},
    {"column_privileges_null_column", kColumnPrivileges, {{kNull}, {kNull}, {"T"}, {kNull}}, SQL_SUCCESS, ERR_NONE,
     {"", "", "T", "%"}},
    {"primary_keys_null_table", kPrimaryKeys, {{""}, {""}, {kNull}}, SQL_ERROR, ERR_BAD_ARGUMENT, {}},
    {"primary_keys_null_names", kPrimaryKeys, {{kNull}, {kNull}, {"T"}}, SQL_SUCCESS, ERR_NONE, {"", "", "T", "<null>"}},
    {"statistics_null_table", kStatistics, {{""}, {""}, {kNull}}, SQL_ERROR, ERR_BAD_ARGUMENT, {}},
    {"statistics_length_minus_5", kStatistics, {{"", -5}, {""}, {"T"}}, SQL_ERROR, ERR_BAD_ARGUMENT, {}},
    {"special_columns_null_table", kSpecialColumns, {{""}, {""}, {kNull}}, SQL_ERROR, ERR_BAD_ARGUMENT, {}},
    {"special_columns", kSpecialColumns, {{kNull}, {kNull}, {"'T'"}}, SQL_SUCCESS, ERR_NONE, {"", "", "T"}},
    {"table_privileges_null", kTablePrivileges, {{kNull}, {kNull}, {kNull}}, SQL_SUCCESS, ERR_NONE, {"", "%", "%"}},
    {"procedures_null", kProcedures, {{kNull}, {kNull}, {kNull}}, SQL_SUCCESS, ERR_NONE, {"", "%", "%"}},
    {"procedure_columns_null", kProcedureColumns, {{kNull}, {kNull}, {kNull}, {kNull}}, SQL_SUCCESS, ERR_NONE,
     {"", "%", "%", "%"}},
    {"foreign_keys_null", kForeignKeys, {{kNull}, {kNull}, {"P"}, {kNull}, {kNull}, {kNull}}, SQL_SUCCESS, ERR_NONE,
     {"", "", "P", "", "", ""}},
    {"tables_null", kTables, {{kNull}, {kNull}, {kNull}, {kNull}}, SQL_SUCCESS, ERR_NONE, {"", "%", "%", "<null>"}},
    {"tables_types_blanks", kTables, {{""}, {""}, {"%"}, {"TABLE , VIEW"}}, SQL_SUCCESS, ERR_NONE,
     {"", "", "%", "'TABLE','VIEW'"}},
    {"tables_types_quoted_kept", kTables, {{""}, {""}, {"\"T\""}, {"'TABLE'"}}, SQL_SUCCESS, ERR_NONE,
     {"", "", "T", "'TABLE'"}},
    {"tables_types_percent", kTables, {{""}, {""}, {""}, {"%"}}, SQL_SUCCESS, ERR_NONE, {"", "", "", "%"}},
    {"tables_length_minus_5_is_nts", kTables, {{"", -5}, {"S", -5}, {"T", -5}, {"TABLE", -5}}, SQL_SUCCESS, ERR_NONE,
     {"", "S", "T", "'TABLE'"}},
};

struct Param {
  Case c;
  bool wide;
};

// Runs each row of kCases narrow and wide against the same expected names, because the slot gets
// narrow text either way.
std::vector<Param> Params() {
  std::vector<Param> out;
  for (const Case &c : kCases) {
    out.push_back({c, false});
    out.push_back({c, true});
  }
  return out;
}

AgentOps *g_ops = nullptr;

// Points all ten catalog slots at Capture. The table comes from one world's fake, so a test has to
// do this again for a new StmtWorld.
void InstallCapture(AgentOps &ops) {
  ops.DRV_DDColumnPrivileges = Capture;
  ops.DRV_DDColumns = Capture;
  ops.DRV_DDForeignKeys = Capture;
  ops.DRV_DDPrimaryKeys = Capture;
  ops.DRV_DDProcedureColumns = Capture;
  ops.DRV_DDProcedures = Capture;
  ops.DRV_DDSpecialColumns = Capture;
  ops.DRV_DDStatistics = Capture;
  ops.DRV_DDTablePrivileges = Capture;
  ops.DRV_DDTables = Capture;
  g_ops = &ops;
}

class CatalogCall : public testing::TestWithParam<Param> {};

TEST_P(CatalogCall, Arguments) {
  const Case &c = GetParam().c;
  const bool wide = GetParam().wide;
  StmtWorld world;
  InstallCapture(world.fake.ops());
  OdbcStmt *stmt = world.NewStmt();
  g_captured = Captured{};
  g_slotResult = 0;
  const WideArgs args = Convert(c.args, wide);
  EXPECT_EQ(Call(stmt, c.fn, args, wide ? 'W' : 'A'), c.rc);
  if (c.rc == SQL_ERROR) {
    EXPECT_EQ(stmt->errorNumber, c.error);
  }
  EXPECT_EQ(g_captured.called, !c.expected.empty());
  // The called test in the condition keeps at() from throwing when the slot was not reached; the
  // check above has then already failed.
  for (size_t i = 0; i < c.expected.size() && g_captured.called; ++i)
    EXPECT_EQ(g_captured.names.at(i), c.expected[i]) << "name " << i;
  // A catalog call opens a result without a prepared statement, so the statement ends active and
  // executed but not prepared.
  if (c.rc == SQL_SUCCESS) {
    EXPECT_EQ(stmt->state, STMT_STATE_ACTIVE);
    EXPECT_NE(stmt->flags & STMT_EXECUTED, 0);
    EXPECT_EQ(stmt->flags & STMT_PREPARED, 0);
  }
}

// The suffix is needed because Params returns each case name twice and GoogleTest wants unique
// names, such as columns_all_null_A and columns_all_null_W.
INSTANTIATE_TEST_SUITE_P(Functions, CatalogCall, testing::ValuesIn(Params()), [](const auto &info) {
  return std::string(info.param.c.name) + (info.param.wide ? "_W" : "_A");
});

// The parameterised tests register as Functions/CatalogCall, so this plain suite of the same name
// can use another fixture. Option values arrive as given, in the order column type, scope,
// nullable.
TEST(CatalogCall, SixteenBitValuesPassUnchecked) {
  StmtWorld world;
  InstallCapture(world.fake.ops());
  OdbcStmt *stmt = world.NewStmt();
  SQLCHAR table[] = "T";
  ASSERT_EQ(DoSpecialColumns(stmt, 77, nullptr, 0, nullptr, 0, table, SQL_NTS, 999, 5, 'A'), SQL_SUCCESS);
  EXPECT_EQ(g_captured.options[0], 77);
  EXPECT_EQ(g_captured.options[1], 999);
  EXPECT_EQ(g_captured.options[2], 5);
  ASSERT_EQ(DoStatistics(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, 3, 4, 'A'), SQL_SUCCESS);
  EXPECT_EQ(g_captured.options[0], 3);
  EXPECT_EQ(g_captured.options[1], 4);
}

TEST(CatalogCall, AgentFailureLeavesStateOne) {
  StmtWorld world;
  InstallCapture(world.fake.ops());
  OdbcStmt *stmt = world.NewStmt();
  g_slotResult = 15;
  SQLCHAR table[] = "T";
  // EXPECT rather than ASSERT, so that a mismatch does not leave the test before g_slotResult is
  // put back.
  EXPECT_EQ(DoColumns(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0, 'A'), SQL_ERROR);
  g_slotResult = 0;
  EXPECT_EQ(stmt->errorNumber, ERR_GENERAL);
  EXPECT_EQ(stmt->state, STMT_STATE_ALLOCATED);
}

TEST(CatalogCall, ClosesAnOpenResultFirstAndClearsPrepared) {
  StmtWorld world;
  InstallCapture(world.fake.ops());
  OdbcStmt *stmt = world.NewStmt();
  // The open result is staged by setting state and flags by hand; no query has run on the
  // statement.
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags = static_cast<uint16_t>(stmt->flags | STMT_PREPARED | STMT_EXECUTED);
  world.fake.ClearCalls();
  SQLCHAR table[] = "T";
  EXPECT_EQ(DoTables(stmt, nullptr, 0, nullptr, 0, table, SQL_NTS, nullptr, 0, 'A'), SQL_SUCCESS);
  EXPECT_EQ(stmt->state, STMT_STATE_ACTIVE);
  EXPECT_EQ(stmt->flags & STMT_PREPARED, 0);
}

// --- Type lists and the connection settings ---------------------------------

struct TypesCase {
  const char *name;
  const char *list;
  const char *normalised;  // nullptr: stays NULL
};

// Joins T0 to T(n-1) with sep between them and none at the ends: Items(3, ",") gives T0,T1,T2.
std::string Items(int n, const char *sep) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i != 0 ? sep : "") + std::string("T") + std::to_string(i);
  return s;
}
const std::string k50Plain = Items(50, " ,  ");
const std::string k50Quoted = "'" + Items(50, "','") + "'";

// Items are trimmed and quoted unless they are quoted already, a list that begins with '%' shrinks
// to "%", and the empty item after a trailing comma becomes ''. The fifty-item row holds pointers
// into k50Plain and k50Quoted, which must be defined above it because the objects of one source
// file are initialised in order.
const TypesCase kTypes[] = {
    {"null", nullptr, nullptr},
    {"empty", "", ""},
    {"percent", "%", "%"},
    {"percent_prefix", "%ABC", "%"},
    {"one", "TABLE", "'TABLE'"},
    {"blanks_around", "  TABLE ,  VIEW  ", "'TABLE','VIEW'"},
    {"quoted", "'TABLE','VIEW'", "'TABLE','VIEW'"},
    {"trailing_comma", "TABLE,", "'TABLE',''"},
    {"fifty_items", k50Plain.c_str(), k50Quoted.c_str()},
};

class NormalizeTypes : public testing::TestWithParam<TypesCase> {};

TEST_P(NormalizeTypes, List) {
  char *out = nullptr;
  ASSERT_EQ(TablesNormalizeTypes(GetParam().list, &out), 0);
  if (GetParam().normalised == nullptr) {
    EXPECT_EQ(out, nullptr);
  } else {
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, GetParam().normalised);
  }
  // The caller owns the normalised list and frees it; in the null case out is still null here.
  heap_Free(out);
}

INSTANTIATE_TEST_SUITE_P(Lists, NormalizeTypes, testing::ValuesIn(kTypes),
                         [](const auto &info) { return std::string(info.param.name); });

// The position counts from 1, and 0 means not found or a null argument. Whole items are compared,
// so 'TABLES' does not match 'TABLE', and blanks before an item are skipped.
TEST(FindTypeItem, Positions) {
  EXPECT_EQ(TablesFindTypeItem("'TABLE','VIEW'", "'VIEW'"), 2);
  EXPECT_EQ(TablesFindTypeItem("  'TABLE',  'VIEW'", "'TABLE'"), 1);
  EXPECT_EQ(TablesFindTypeItem("'TABLES'", "'TABLE'"), 0);
  EXPECT_EQ(TablesFindTypeItem(nullptr, "'TABLE'"), 0);
  EXPECT_EQ(TablesFindTypeItem("'TABLE'", nullptr), 0);
}

struct SettingCase {
  const char *name;
  int16_t flags;
  const char *types;
  const char *sent;
};

// Including views adds 'VIEW' only if the list has the item 'TABLE' and no 'VIEW' yet; 'SYSTEM
// TABLE' does not count as 'TABLE'. Including all empties the list and wins when both flags are
// set.
const SettingCase kSettings[] = {
    {"include_views_adds_view", CONN_INCLUDE_VIEWS, "TABLE", "'TABLE','VIEW'"},
    {"include_views_keeps_view", CONN_INCLUDE_VIEWS, "VIEW,TABLE", "'VIEW','TABLE'"},
    {"include_views_without_table", CONN_INCLUDE_VIEWS, "SYSTEM TABLE", "'SYSTEM TABLE'"},
    {"include_all_lifts_list", CONN_INCLUDE_ALL, "TABLE", ""},
    // "%" asks for the table types themselves; it must reach the agent.
    {"include_all_keeps_percent", CONN_INCLUDE_ALL, "%", "%"},
    {"include_all_and_views", CONN_INCLUDE_ALL | CONN_INCLUDE_VIEWS, "TABLE", ""},
};

class Settings : public testing::TestWithParam<SettingCase> {};

TEST_P(Settings, TypeList) {
  StmtWorld world;
  InstallCapture(world.fake.ops());
  world.conn->flags = static_cast<int16_t>(world.conn->flags | GetParam().flags);
  OdbcStmt *stmt = world.NewStmt();
  SQLCHAR empty[] = "";
  std::string types = GetParam().types;
  ASSERT_EQ(DoTables(stmt, empty, SQL_NTS, empty, SQL_NTS, empty, SQL_NTS,
                     reinterpret_cast<SQLCHAR *>(types.data()), SQL_NTS, 'A'),
            SQL_SUCCESS);
  EXPECT_EQ(g_captured.names.at(3), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Connection, Settings, testing::ValuesIn(kSettings),
                         [](const auto &info) { return std::string(info.param.name); });

// --- SQLGetTypeInfo and ConnGetTypeInfoColumn ----------------------------------

TEST(GetTypeInfo, ClosesOpenResultAndClearsPrepared) {
  StmtWorld world;
  OdbcStmt *stmt = world.NewStmt();
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags = static_cast<uint16_t>(stmt->flags | STMT_PREPARED | STMT_EXECUTED);
  EXPECT_EQ(DoGetTypeInfo(stmt, 4, 'A'), SQL_SUCCESS);
  EXPECT_EQ(stmt->state, STMT_STATE_ACTIVE);
  EXPECT_EQ(stmt->flags & STMT_PREPARED, 0);
}

TEST(TypeInfoColumn, NotConnected) {
  StmtWorld world;
  world.conn->state = CONN_STATE_ALLOCATED;
  char buffer[255];
  int64_t length = 0;
  EXPECT_EQ(ConnGetTypeInfoColumn(world.conn, 1, 4, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(world.conn->errorNumber, ERR_NOT_CONNECTED);
  world.conn->state = CONN_STATE_CONNECTED;
}

TEST(TypeInfoColumn, AgentFailureFreesTheStatement) {
  StmtWorld world;
  world.fake.ops().DRV_DDTypeInfo = [](uint32_t, int16_t) { return 15; };
  const int before = LiveHandles(DrvStmtTable);
  char buffer[255];
  int64_t length = 0;
  EXPECT_EQ(ConnGetTypeInfoColumn(world.conn, 1, 4, buffer, sizeof buffer, &length), SQL_ERROR);
  EXPECT_EQ(LiveHandles(DrvStmtTable), before);
  // This test allocates no statement itself, so the auxiliary one must also be gone from the
  // connection's list.
  EXPECT_EQ(world.conn->firstStmt, nullptr);
}

}  // namespace
