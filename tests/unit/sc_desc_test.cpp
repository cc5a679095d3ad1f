// Table, column and select-list descriptors of the cursor layer: identifier
// folding and comparison, generated column names, parameter types, the
// catalog lookups over the scripted catalog (exact names out of pattern
// answers, the duplicate-name retry), select-list expansion, the forward-only
// select-list rewrite and the base-column attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/sc_int.h"
#include "tests/support/capture.h"
#include "tests/support/scripted_catalog.h"
#include "util/coldesc.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {

// SQL_IDENTIFIER_CASE values.
constexpr uint32_t kUpper = 1, kLower = 2, kSensitive = 3, kMixed = 4;

// Builds a zeroed descriptor with just the names and the item kind set, so sqlType, columnSize and
// decimalDigits are 0 until a test fills them. The names are copied as given, quotes included,
// because descriptors store quoted names in that form. strcpy checks no length: a name must fit
// its field with the terminator.
TblColDesc Column(const char *column, const char *table = "", const char *alias = "", const char *owner = "",
                  int32_t kind = TCD_ITEM_COLUMN) {
  TblColDesc c{};
  std::strcpy(c.column, column);
  std::strcpy(c.table, table);
  std::strcpy(c.alias, alias);
  std::strcpy(c.owner, owner);
  c.itemKind = kind;
  return c;
}

// --- Folding and comparison ---------------------------------------------------

struct FoldCase {
  // Becomes the last part of the test's name through the lambda at the end of the table, so it
  // must be unique there and hold nothing but letters, digits and underscores.
  const char *name;
  std::string in;
  // 0 stands for a data source without a quote character; folding then adds no quotes whatever
  // requote says.
  char quote;
  // The first case rule applies to names written in quotes, the second to names without them.
  uint32_t quotedCase, identCase;
  // Nonzero asks for a quoted result where quoting leaves the identifier's meaning unchanged; with
  // 0 the quotes of a quoted name are dropped as well.
  int requote;
  std::string out;
};

// Runs the one test body below once for each FoldCase of the table, so a new rule needs a new row
// and no new code.
class FoldTest : public testing::TestWithParam<FoldCase> {};

// Folding works in place: the same buffer is input and result, and its full size is what leaves
// room for added quotes.
TEST_P(FoldTest, Folds) {
  const FoldCase &c = GetParam();
  char field[TCD_NAME_SIZE] = {};
  // Copies the bytes without a terminator; the zeroed field supplies it, so the input must be
  // shorter than TCD_NAME_SIZE.
  std::memcpy(field, c.in.data(), c.in.size());
  scs_p_FoldIdentifier(field, c.quote, c.quotedCase, c.identCase, 0, c.requote);
  EXPECT_EQ(std::string(field), c.out);
}

// 508 bytes is the longest text a name field keeps. With two quotes the name would need 510, so
// the expected result holds 506 letters and the quotes, 508 again.
const std::string k508(508, 'a');

// Quotes are added when the data source would read the quoted form as the same name. Under kUpper
// with sensitive quotes abc becomes ABC, and "ABC" in quotes still means ABC. Under kUpper with
// lower-casing quotes the quoted form would turn into abc, so ABC stays bare.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldTest,
    testing::Values(
        // Unquoted under upper case with sensitive quotes: upper-cased and quoted.
        FoldCase{"UpperQuotedSensitive", "abc", '"', kSensitive, kUpper, 1, "\"ABC\""},
        // Sensitive identifiers with upper-cased quotes: quotes would change it.
        FoldCase{"SensitiveNoQuotes", "abc", '"', kUpper, kSensitive, 1, "abc"},
        FoldCase{"LowerUnderUpperQuotes", "ABC", '"', kUpper, kLower, 1, "abc"},
        FoldCase{"UpperUnderLowerQuotes", "abc", '"', kLower, kUpper, 1, "ABC"},
        // A quoted name keeps its case under sensitive quotes, and its quotes.
        FoldCase{"QuotedKeepsCase", "\"MiXed\"", '"', kSensitive, kUpper, 1, "\"MiXed\""},
        FoldCase{"QuotedUpperCased", "\"MiXed\"", '"', kUpper, kSensitive, 1, "\"MIXED\""},
        FoldCase{"QuotedWithoutRequote", "\"MiXed\"", '"', kSensitive, kUpper, 0, "MiXed"},
        // Mixed case is left as it is when folding.
        FoldCase{"MixedLeftAlone", "MiXed", '"', kSensitive, kMixed, 1, "\"MiXed\""},
        FoldCase{"NoQuoteCharacter", "abc", 0, kSensitive, kUpper, 1, "ABC"},
        FoldCase{"Empty", "", '"', kSensitive, kUpper, 1, ""},
        // Case mapping is Unicode's, not the host locale's single bytes.
        FoldCase{"Utf8Upper", "caf\xC3\xA9", '"', kSensitive, kUpper, 1, "\"CAF\xC3\x89\""},
        FoldCase{"Utf8Lower", "CAF\xC3\x89", 0, kSensitive, kLower, 1, "caf\xC3\xA9"},
        // Quotes added to a full field: the text is cut to make room.
        FoldCase{"LongNameCutForQuotes", k508, '"', kSensitive, kLower, 1, "\"" + std::string(506, 'a') + "\""}),
    [](const testing::TestParamInfo<FoldCase> &info) { return std::string(info.param.name); });

// Each side is folded by its own form, quoted or not, before the two are compared. With sensitive
// quotes and upper-cased identifiers, abc becomes ABC and equals "ABC" in quotes, while "abc" in
// quotes stays lower case and differs from ABC.
TEST(IdentEqual, ComparesUnderTheCaseRules) {
  struct Case {
    const char *a, *b;
    uint32_t quotedCase, identCase;
    int equal;
  } cases[] = {
      {"abc", "ABC", kSensitive, kUpper, 1},
      {"\"abc\"", "ABC", kSensitive, kUpper, 0},  // a quoted name keeps its case
      {"\"ABC\"", "abc", kSensitive, kUpper, 1},
      {"abc", "ABC", kMixed, kMixed, 1},          // mixed compares upper-cased
      {"abc", "ABC", kSensitive, kSensitive, 0},
      {"ABC", "abc", kSensitive, kLower, 1},
      {"\"a b\"", "\"a b\"", kSensitive, kUpper, 1},
      {"", "", kSensitive, kUpper, 0},            // empty names are never equal
      {"abc", "", kSensitive, kUpper, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(scs_p_IdentEqual(c.a, c.b, '"', c.quotedCase, c.identCase, 0), c.equal);
  }
}

// The result reads the other way round from the function's name: 0 means the name is a
// pseudo-column, 1 that it is an ordinary one. Both the column and the product name are compared
// without regard to case.
TEST(PseudoColumn, OnlyOraclesRowIdAndRowNumStayUnquoted) {
  EXPECT_EQ(scs_p_IsPseudoColumn("ROWID", "Oracle"), 0);
  EXPECT_EQ(scs_p_IsPseudoColumn("rownum", "ORACLE"), 0);
  EXPECT_EQ(scs_p_IsPseudoColumn("ROWID", "PostgreSQL"), 1);
  EXPECT_EQ(scs_p_IsPseudoColumn("ID", "Oracle"), 1);
}

// --- Generated names and parameter types --------------------------------------

TEST(ColumnSqlName, QualifiesOnlyWithSeveralTables) {
  // The qualifier is chosen in a fixed order once the statement has more than one table: the
  // alias, then owner and table, then the table alone, then nothing. The alias has to win because
  // SQL hides a table's own name behind its correlation name.
  struct Case {
    uint32_t tables;
    TblColDesc column;
    const char *expected;
  } cases[] = {
      {1, Column("\"C\"", "\"T\"", "a", "\"O\""), "\"C\""},
      {2, Column("\"C\"", "\"T\"", "a", "\"O\""), "a.\"C\""},
      {2, Column("\"C\"", "\"T\"", "", "\"O\""), "\"O\".\"T\".\"C\""},
      {2, Column("\"C\"", "\"T\""), "\"T\".\"C\""},
      {2, Column("\"C\""), "\"C\""},
  };
  for (const Case &c : cases) {
    // The name comes back in heap memory that the caller owns and must release with heap_Free.
    char *name = scs_p_ColumnSqlName(c.tables, &c.column);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.expected);
    heap_Free(name);
  }
}

// The carrier type says how a value travels, while sqlType keeps the column's real type. A FLOAT
// column (6) thus gives cType 8 and sqlType 6; exact numerics (2, 3) and BIGINT (-5) travel as
// character data.
TEST(ColDescToParamType, MapsSqlTypesToCarrierTypes) {
  const struct {
    int16_t sqlType;
    int32_t cType;
  } cases[] = {
      {4, 4},     {5, 5},     {7, 7},     {-6, -6},  {-7, -7},
      {9, 9},     {10, 10},   {11, 11},   {91, 91},  {92, 92},  {93, 93},  // both date/time forms
      {6, 8},     {8, 8},                                                   // double
      {-10, -8},  {-9, -8},   {-8, -8},                                     // wide character
      {-4, -2},   {-3, -2},   {-2, -2},                                     // binary
      {1, 1},     {12, 1},    {2, 1},     {3, 1},    {-5, 1},   {-1, 1},    // character
  };
  for (const auto &c : cases) {
    TblColDesc column = Column("C");
    column.sqlType = c.sqlType;
    // Size and digits get different values so that a mix-up of the two fields shows.
    column.columnSize = 12;
    column.decimalDigits = 3;
    AgentParamType type{};
    // The function returns its own output argument, which lets a caller use the call as an
    // expression.
    EXPECT_EQ(scs_p_ColDescToParamType(&column, &type), &type);
    EXPECT_EQ(type.cType, c.cType) << "SQL type " << c.sqlType;
    EXPECT_EQ(type.sqlType, c.sqlType);
    EXPECT_EQ(type.columnSize, 12);
    EXPECT_EQ(type.decimalDigits, 3);
    // 1 is ODBC's code for an input parameter: a value built from a column descriptor is sent to
    // the server and not read back.
    EXPECT_EQ(type.paramType, 1);
  }
}

// A cursor state with the settings the descriptors read, over the scripted
// catalog, freed with everything it collected.
struct DescFixture : testing::Test {
  // Declared ahead of holder, which keeps its address. The constructor fills the slots later
  // through cat.Fill, and holder sees them through that pointer.
  AgentOps ops{};
  AgentHolder holder{AGH_THREAD_SAFE, &ops};
  ScriptedCatalog cat;
  CursorState state{};
  // The state just points to this member, so the destructor frees the key column list here and not
  // through the state.
  Keyset keyset{};
  // The user name matters to the table lookup: it is the schema tried when a bare table name turns
  // out to be ambiguous.
  char userName[8] = "SA";
  char dbmsName[8] = "HSQL";

  // Sets up the case rules that the expectations below rest on: quotes are case-sensitive and bare
  // identifiers are upper-cased. A table written as t is therefore looked up as T and stored as
  // "T" with its quotes.
  DescFixture() {
    cat.Fill(&ops);
    (void)SCS_Init(&state, 0, 0, &holder, nullptr);
    SCR_Init(&state.mainAnalysis);
    SCR_Init(&state.keyAnalysis);
    SCR_Init(&state.aux2Analysis);
    // Any recognisable number will do as the handle. The scripted catalog records it with each
    // call, which lets a test check which statement a lookup ran on.
    state.aux1Stmt = 0x77;
    state.quoteChar = '"';
    state.quotedIdentifierCase = kSensitive;
    state.identifierCase = kUpper;
    state.userName = userName;
    state.dbmsName = dbmsName;
    state.tables = arr_New(sizeof(TblDesc));
    state.tableColumns = arr_New(sizeof(TblColDesc));
    state.selectColumns = arr_New(sizeof(TblColDesc));
    keyset.keyColumns = arr_New(sizeof(TblColDesc));
    state.keyset = &keyset;
  }
  // Table records own memory of their own and need scr_FreeTableRec for each element. Column
  // descriptors hold their names inline, so freeing the array is enough for them.
  ~DescFixture() override {
    SCR_Free(&state.mainAnalysis);
    arr_Free(&state.tables, scr_FreeTableRec);
    arr_Free(&state.tableColumns, nullptr);
    arr_Free(&state.selectColumns, nullptr);
    arr_Free(&keyset.keyColumns, nullptr);
    heap_Free(state.genParamTypes);
    heap_Free(state.userParamTypes);
  }

  // Analyses text and takes its FROM list as the table list.
  void Analyse(const char *text) {
    // A failed ASSERT leaves this method but not the calling test, which then goes on with an
    // incomplete table list.
    ASSERT_EQ(SCR_AnalyseSQL(&state.mainAnalysis, text, 0, 0), 0) << text;
    ASSERT_EQ(SCR_TablesGet(&state.mainAnalysis, state.tables, 0), 0);
  }
  // The list is untyped, so the cast is right only while state.tables is made with
  // sizeof(TblDesc), as in the constructor and wherever a test replaces the list.
  TblDesc *Table(uint32_t i) { return static_cast<TblDesc *>(arr_At(state.tables, i)); }
  TblColDesc *At(DynArray *list, uint32_t i) { return static_cast<TblColDesc *>(arr_At(list, i)); }
  // Completes the table records in place with the names, owners and qualifiers the catalog
  // reports. Analyse must have filled the list first.
  int ResolveTables() {
    return scs_p_GetTblDescs(&state, static_cast<TblDesc *>(state.tables->items), state.tables->count);
  }
  // Appends to out and does not clear it, so a repeated read needs out->count set back to 0.
  // ResolveTables must come first, because the column lookup asks with the owner and name found
  // there.
  int ReadColumns(DynArray *out, int32_t skipLong = 0) {
    return scs_p_GetTblColDescs(&state, static_cast<TblDesc *>(state.tables->items), state.tables->count,
                                skipLong, out);
  }
  // Gives each column as qualifier, dot and name, with the alias preferred to the table. An item
  // with neither yields a leading dot, as in ".x", which marks it as not tied to a table.
  std::vector<std::string> Names(DynArray *list) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < list->count; ++i) {
      const TblColDesc *c = At(list, i);
      v.push_back(std::string(c->alias[0] != '\0' ? c->alias : c->table) + "." + c->column);
    }
    return v;
  }
  // Scripts the answer to the lookup of one table in schema "PUBLIC".
  void ScriptTable(const char *name) {
    // The answer is found by the call's arguments: no catalog, "%" for a table written without an
    // owner, the name and an empty type list. The name must be given as folded, T for a
    // statement's t, or the lookup finds no answer.
    cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "%", name, ""}, {{{}, "PUBLIC", name, "TABLE"}});
  }
  // Scripts the columns of one table: (name, type) pairs.
  void ScriptColumns(const char *table, std::vector<std::pair<std::string, int>> columns) {
    std::vector<CatalogRow> rows;
    // The values follow the column order of the ODBC columns result: catalog, schema, table,
    // column, type code, type name, size, buffer length and decimal digits.
    for (const auto &[name, type] : columns) rows.push_back({{}, "PUBLIC", table, name, type, "T", 10, 10, 2});
    cat.Answer(AGENT_SLOT_DRV_DDColumns, {std::nullopt, "PUBLIC", table, "%"}, rows);
  }
};

// The first call, with clause mask 0, adds just the key types 4 and 8. The second adds key type 4
// and then the user's type 12, which gives 4, 8, 4, 12.
TEST_F(DescFixture, ParamDescsAddKeepsMarkerOrderAndTheOldArrayOnNoMemory) {
  AgentParamType user{12, 1, 20, 0, 1};
  // Allocated on the heap because the fixture's destructor releases the array with heap_Free.
  state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(1, sizeof user));
  state.userParamTypes[0] = user;
  state.userParamTypeCount = 1;
  TblColDesc keys[2] = {Column("A"), Column("B")};
  keys[0].sqlType = 4;
  keys[1].sqlType = 8;
  ASSERT_EQ(scs_p_ParamDescsAdd(&state, keys, 2, 0), 0);
  ASSERT_EQ(scs_p_ParamDescsAdd(&state, keys, 1, SCS_CLAUSES_ALL), 0);
  ASSERT_EQ(state.genParamTypeCount, 4);
  const int32_t expected[] = {4, 8, 4, 12};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(state.genParamTypes[i].sqlType, expected[i]) << i;
  EXPECT_EQ(state.genParamTypes[1].cType, 8);
  AgentParamType *before = state.genParamTypes;
  {
    // Makes the first allocation within this block fail; the block ends before the checks so that
    // later allocations work again.
    HeapFailAt fail(1);
    EXPECT_EQ(scs_p_ParamDescsAdd(&state, keys, 2, SCS_CLAUSES_ALL), ERR_NO_MEMORY);
  }
  // After the failure the state must still hold the old array with its matching count, since that
  // array remains in use and is freed with the fixture.
  EXPECT_EQ(state.genParamTypes, before);
  EXPECT_EQ(state.genParamTypeCount, 4);
}

// With the statement's marker record, the user's types follow the markers
// the generated statement keeps: a select-list marker's type in front of
// the generated ones, or left out with the select list; a WHERE clause's
// behind them. A record of another count places every type behind.
TEST_F(DescFixture, ParamDescsAddPlacesTheUserTypesByClause) {
  state.userParamTypes = static_cast<AgentParamType *>(heap_Calloc(2, sizeof(AgentParamType)));
  state.userParamTypes[0].sqlType = 12;  // a select-list marker
  state.userParamTypes[1].sqlType = 3;   // a WHERE clause marker
  state.userParamTypeCount = 2;
  // One byte per marker, in the order the markers stand in the statement. Its count must equal
  // userParamTypeCount for the record to be used.
  state.markerClauses = arr_New(sizeof(uint8_t));
  for (const uint8_t clause : {SCR_CLAUSE_SELECT_LIST, SCR_CLAUSE_WHERE}) {
    ASSERT_TRUE(arr_Append(state.markerClauses, &clause));
  }
  TblColDesc key = Column("K");
  key.sqlType = 4;
  // Starts from an empty list, then adds the key twice: first without user types, then with the
  // given clauses. The two calls show where user types land relative to types that an earlier call
  // had already generated.
  const auto types = [&](uint32_t clauses) {
    heap_Free(state.genParamTypes);
    state.genParamTypes = nullptr;
    state.genParamTypeCount = 0;
    std::vector<int32_t> out;
    EXPECT_EQ(scs_p_ParamDescsAdd(&state, &key, 1, 0), 0);
    EXPECT_EQ(scs_p_ParamDescsAdd(&state, &key, 1, clauses), 0);
    for (uint16_t i = 0; i < state.genParamTypeCount; ++i) out.push_back(state.genParamTypes[i].sqlType);
    return out;
  };
  // The select-list type 12 goes before both generated 4s, including the one from the earlier
  // call, because its marker comes first in the statement text. The WHERE type 3 follows them.
  EXPECT_EQ(types(SCS_CLAUSES_ALL), (std::vector<int32_t>{12, 4, 4, 3}));
  EXPECT_EQ(types(SCS_CLAUSES_NO_SELECT_LIST), (std::vector<int32_t>{4, 4, 3}));
  EXPECT_EQ(types(0), (std::vector<int32_t>{4, 4}));
  const uint8_t third = SCR_CLAUSE_ORDER_BY;
  ASSERT_TRUE(arr_Append(state.markerClauses, &third));
  // Three recorded clauses for two types cannot be matched up, so the clause filter is not
  // applied: 12 stays although the select list is excluded, and both user types go behind the
  // generated ones.
  EXPECT_EQ(types(SCS_CLAUSES_NO_SELECT_LIST), (std::vector<int32_t>{4, 4, 12, 3}));
  // Freed here because the fixture's destructor does not release this list.
  arr_Free(&state.markerClauses, nullptr);
}

// --- Catalog lookups ----------------------------------------------------------

TEST_F(DescFixture, TableLookupTakesOnlyTheExactNameOutOfAPatternAnswer) {
  // The unwanted TX1 row comes first in the answer, so taking the first row would pick the wrong
  // table.
  Analyse("SELECT x FROM t_1");
  // getTables reads "_" as a wildcard: the answer for T_1 holds TX1 too.
  cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "%", "T_1", ""},
             {{{}, "PUBLIC", "TX1", "TABLE"}, {{}, "PUBLIC", "T_1", "TABLE"}});
  ASSERT_EQ(ResolveTables(), 0);
  EXPECT_STREQ(Table(0)->name, "\"T_1\"");
  EXPECT_STREQ(Table(0)->owner, "\"PUBLIC\"");
  EXPECT_STREQ(Table(0)->qualifier, "");  // a NULL catalog is not taken
  // One call proves that TX1 did not count as a duplicate: the retry starts when two rows carry
  // the exact name, not when the answer has two rows.
  ASSERT_EQ(cat.Count(AGENT_SLOT_DRV_DDTables), 1);
  EXPECT_EQ(cat.CatalogCalls()[0].stmt, 0x77u);  // on auxiliary statement 1
}

TEST_F(DescFixture, TableLookupFoldsUnquotedNamesAndKeepsQuotedOnes) {
  // The three names cover the forms of a lookup: a quoted name is asked for as MiXed, a bare one
  // as PLAIN, and an owner goes into the schema argument without its quotes in place of "%".
  Analyse("SELECT x FROM \"MiXed\", plain, \"sch\".other");
  cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "%", "MiXed", ""}, {{{}, "PUBLIC", "MiXed", "TABLE"}});
  ScriptTable("PLAIN");
  cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "sch", "OTHER", ""}, {{"DB", "sch", "OTHER", "TABLE"}});
  ASSERT_EQ(ResolveTables(), 0);
  EXPECT_STREQ(Table(0)->name, "\"MiXed\"");
  EXPECT_STREQ(Table(1)->name, "\"PLAIN\"");
  EXPECT_STREQ(Table(2)->owner, "\"sch\"");
  // This answer does carry a catalog, which is stored as the qualifier and quoted like the other
  // names.
  EXPECT_STREQ(Table(2)->qualifier, "\"DB\"");
  // Without a quote character names are stored as they are.
  state.quoteChar = 0;
  arr_Free(&state.tables, scr_FreeTableRec);
  // A new list makes Table(0) the table of the next statement and not the entry left from the
  // first one.
  state.tables = arr_New(sizeof(TblDesc));
  Analyse("SELECT x FROM plain");
  // The answer scripted for PLAIN earlier serves this lookup too, since scripted answers are not
  // used up.
  ASSERT_EQ(ResolveTables(), 0);
  EXPECT_STREQ(Table(0)->name, "PLAIN");
}

// The bare name matches a table in schema A and one in SA. The lookup cannot choose between them,
// so it asks once more with the user name SA as schema, and that answer has a single row.
TEST_F(DescFixture, DuplicateTableRetriesOnceWithTheUserName) {
  Analyse("SELECT x FROM t");
  cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "%", "T", ""},
             {{{}, "A", "T", "TABLE"}, {{}, "SA", "T", "TABLE"}});
  cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "SA", "T", ""}, {{{}, "SA", "T", "TABLE"}});
  LogCapture log;
  ASSERT_EQ(ResolveTables(), 0);
  EXPECT_STREQ(Table(0)->owner, "\"SA\"");
  const std::string lines = log.Finish();
  // The logger keeps a format's first line: the line break and tab of the
  // message end the line it writes.
  EXPECT_NE(lines.find("scs_p_GetTblDescs: Duplicate table name (t).\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Trying current username (SA) as owner qualifier."), std::string::npos) << lines;
  EXPECT_EQ(cat.Count(AGENT_SLOT_DRV_DDTables), 2);
}

TEST_F(DescFixture, DuplicateTableEndsIn42S02Or97) {
  struct Case {
    // The answer to the second lookup, the one under schema SA; an empty list means that the user
    // owns no such table.
    std::vector<CatalogRow> retryRows;
    int expected;
    const char *logged;
  } cases[] = {
      // Neither schema is the user's (HSQLDB's SA, PostgreSQL's users): 42S02.
      {{}, ERR_TABLE_NOT_FOUND, "scs_p_GetTblDescs: Table t does not exist."},
      // Duplicate again: 97.
      {{{{}, "SA", "T", "TABLE"}, {{}, "SA", "T", "VIEW"}}, ERR_DUPLICATE_TABLE_NAME, "Duplicate table name"},
  };
  for (const Case &c : cases) {
    // Resets the call count, so that the two calls expected below are those of this case alone.
    cat.ClearCalls();
    arr_Free(&state.tables, scr_FreeTableRec);
    state.tables = arr_New(sizeof(TblDesc));
    SCR_Free(&state.mainAnalysis);
    Analyse("SELECT x FROM t");
    cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "%", "T", ""},
               {{{}, "A", "T", "TABLE"}, {{}, "B", "T", "TABLE"}});
    // Scripting the same arguments again replaces the previous case's answer.
    cat.Answer(AGENT_SLOT_DRV_DDTables, {std::nullopt, "SA", "T", ""}, c.retryRows);
    LogCapture log;
    EXPECT_EQ(ResolveTables(), c.expected);
    const std::string lines = log.Finish();
    EXPECT_NE(lines.find(c.logged), std::string::npos) << lines;
    EXPECT_EQ(cat.Count(AGENT_SLOT_DRV_DDTables), 2);  // one retry only
  }
}

TEST_F(DescFixture, TableLookupFailuresAreReturnedAndLogged) {
  Analyse("SELECT x FROM t");
  cat.Fail(AGENT_SLOT_DRV_DDTables, {std::nullopt, "%", "T", ""}, ERR_LINK_FAILURE);
  LogCapture log;
  // The driver's code is passed on unchanged, and the log names the table as the statement wrote
  // it, t and not T.
  EXPECT_EQ(ResolveTables(), ERR_LINK_FAILURE);
  EXPECT_NE(log.Finish().find("scs_p_GetTblAttribs: DRV_DDTables failed (t)."), std::string::npos);
  ScriptTable("T");
  // Now the lookup call succeeds and reading its rows fails. This is a separate path with its own
  // log message.
  cat.FailFetchAt(1, ERR_GENERAL);
  LogCapture log2;
  EXPECT_EQ(ResolveTables(), ERR_GENERAL);
  EXPECT_NE(log2.Finish().find("scs_p_GetTblDescs: Couldn't fetch table descriptors."), std::string::npos);
}

TEST_F(DescFixture, ColumnLookupKeepsOnlyTheTablesOwnColumns) {
  Analyse("SELECT x FROM t_1");
  // The comma expression scripts the answer before the lookup runs. The inner parentheses keep the
  // macro from taking it as two arguments.
  ASSERT_EQ((ScriptTable("T_1"), ResolveTables()), 0);
  // getColumns for the pattern T_1 answers TX1's columns as well; 12 rows
  // come in two batches.
  std::vector<CatalogRow> rows;
  // Own and foreign rows alternate, so the filter has to work row by row within a batch and cannot
  // stop at the first foreign row.
  for (int i = 0; i < 6; ++i) {
    rows.push_back({{}, "PUBLIC", "T_1", "C" + std::to_string(i), 4, "INTEGER", 10, 4});
    rows.push_back({{}, "PUBLIC", "TX1", "D" + std::to_string(i), 4, "INTEGER", 10, 4});
  }
  rows.push_back({{}, "PUBLIC", "T_1", "N", 3, "DECIMAL", 9, 11, 2});
  rows.push_back({{}, "PUBLIC", "T_1", "F", 8, "DOUBLE", 15, 8, 7});  // digits only for 2 and 3
  rows.push_back({{}, "PUBLIC", "T_1", "L", -1, "CLOB", 1000, 1000});
  cat.Answer(AGENT_SLOT_DRV_DDColumns, {std::nullopt, "PUBLIC", "T_1", "%"}, rows);
  DynArray *out = arr_New(sizeof(TblColDesc));
  ASSERT_EQ(ReadColumns(out), 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"\"T_1\".\"C0\"", "\"T_1\".\"C1\"", "\"T_1\".\"C2\"",
                                                  "\"T_1\".\"C3\"", "\"T_1\".\"C4\"", "\"T_1\".\"C5\"",
                                                  "\"T_1\".\"N\"", "\"T_1\".\"F\"", "\"T_1\".\"L\""}));
  EXPECT_EQ(At(out, 6)->sqlType, 3);
  EXPECT_EQ(At(out, 6)->columnSize, 9);
  EXPECT_EQ(At(out, 6)->decimalDigits, 2);
  // The DOUBLE row reports 7 digits, but they are dropped since type 8 is neither NUMERIC nor
  // DECIMAL; column N above, of type 3, keeps its 2.
  EXPECT_EQ(At(out, 7)->decimalDigits, 0);
  EXPECT_STREQ(At(out, 0)->owner, "\"PUBLIC\"");
  EXPECT_EQ(At(out, 0)->itemKind, TCD_ITEM_COLUMN);
  // The skip-long flag leaves the CLOB out.
  out->count = 0;
  ASSERT_EQ(ReadColumns(out, 1), 0);
  // Nine columns without the one of type -1 leave eight.
  EXPECT_EQ(out->count, 8u);
  arr_Free(&out, nullptr);
}

TEST_F(DescFixture, ColumnLookupOfATableWithoutColumnsIs15) {
  Analyse("SELECT x FROM t");
  ASSERT_EQ((ScriptTable("T"), ResolveTables()), 0);
  DynArray *out = arr_New(sizeof(TblColDesc));
  // No column answer is scripted yet, so the lookup succeeds with no rows; an empty result is an
  // error of its own.
  EXPECT_EQ(ReadColumns(out), ERR_GENERAL);
  // Only another table's columns (the pattern's) count as none.
  cat.Answer(AGENT_SLOT_DRV_DDColumns, {std::nullopt, "PUBLIC", "T", "%"}, {{{}, "PUBLIC", "TT", "C", 4}});
  EXPECT_EQ(ReadColumns(out), ERR_GENERAL);
  // Rejected rows must leave no trace in the caller's list.
  EXPECT_EQ(out->count, 0u);
  cat.Fail(AGENT_SLOT_DRV_DDColumns, {std::nullopt, "PUBLIC", "T", "%"}, ERR_LINK_FAILURE);
  LogCapture log;
  EXPECT_EQ(ReadColumns(out), ERR_LINK_FAILURE);
  EXPECT_NE(log.Finish().find("scs_p_GetTblColDescs: DRV_DDColumns failed."), std::string::npos);
  arr_Free(&out, nullptr);
}

TEST_F(DescFixture, WideAndLongNamesAreCutAtWholeCharacters) {
  cat.wide = true;
  // Without quotes the stored name is the catalog's text itself, so the length check below needs
  // no allowance for them.
  state.quoteChar = 0;
  Analyse("SELECT x FROM t");
  ASSERT_EQ((ScriptTable("T"), ResolveTables()), 0);
  // 600 bytes: 299 two-byte characters and two ASCII bytes.
  std::string longName = "ab";
  for (int i = 0; i < 299; ++i) longName += "\xC3\xA9";
  cat.Answer(AGENT_SLOT_DRV_DDColumns, {std::nullopt, "PUBLIC", "T", "%"},
             {{{}, "PUBLIC", "T", "K\xC3\xA9", 4}, {{}, "PUBLIC", "T", longName, 4}});
  DynArray *out = arr_New(sizeof(TblColDesc));
  ASSERT_EQ(ReadColumns(out), 0);
  ASSERT_EQ(out->count, 2u);
  EXPECT_STREQ(At(out, 0)->column, "K\xC3\xA9");
  // The limit counts bytes: the 301 characters would fit, their 600 bytes do not. Two ASCII bytes
  // and 253 two-byte characters make exactly 508, so the cut falls between characters.
  EXPECT_EQ(std::string(At(out, 1)->column), longName.substr(0, 508));
  arr_Free(&out, nullptr);
}

TEST(CellText, ReadsEveryTextTag) {
  uint8_t cell[32] = {};
  const char *narrow;
  const uint16_t *wide;
  int32_t length;
  std::memcpy(cell, "\x03" "abcdef", 7);
  // Tag 18 text starts with a length byte: 3 selects "abc", and the remaining letters are ignored.
  ASSERT_EQ(scs_p_GetCellText(cell, 18, 8, &narrow, &wide, &length), 0);
  EXPECT_EQ(std::string(narrow, length), "abc");
  std::memcpy(cell, "xyz\0", 4);
  // Tag 17 text ends at its terminator, so the bytes left behind it from the previous case do not
  // count.
  ASSERT_EQ(scs_p_GetCellText(cell, 17, 8, &narrow, &wide, &length), 0);
  EXPECT_EQ(length, 3);
  // Tag 1 text fills the whole cell width, so the same bytes now give length 4, with the zero byte
  // included.
  ASSERT_EQ(scs_p_GetCellText(cell, 1, 4, &narrow, &wide, &length), 0);
  EXPECT_EQ(length, 4);
  const uint16_t units[] = {'h', 'i', 0};
  std::memcpy(cell, units, sizeof units);
  // For wide text the narrow pointer is set to null, which tells the caller which form it got, and
  // the length counts 16-bit units and not bytes.
  ASSERT_EQ(scs_p_GetCellText(cell, 25, 8, &narrow, &wide, &length), 0);
  EXPECT_EQ(narrow, nullptr);
  EXPECT_EQ(length, 2);
  // A width of 2000 bytes is 1000 units, cut to the limit of 508.
  ASSERT_EQ(scs_p_GetCellText(cell, 24, 2000, &narrow, &wide, &length), 0);
  EXPECT_EQ(length, 508);
  // A tag that is not text is refused.
  EXPECT_EQ(scs_p_GetCellText(cell, 5, 4, &narrow, &wide, &length), ERR_GENERAL);
  // A long narrow name is cut to 508 bytes at a whole character: "é" at
  // bytes 507-508 goes entirely.
  std::string name(507, 'n');
  name += "\xC3\xA9";
  name += std::string(91, 'm');
  std::vector<uint8_t> fixed(name.begin(), name.end());
  ASSERT_EQ(scs_p_GetCellText(fixed.data(), 1, static_cast<uint32_t>(fixed.size()), &narrow, &wide, &length), 0);
  EXPECT_EQ(length, 507);
}

// --- Select lists ---------------------------------------------------------------

struct SelectFixture : DescFixture {
  // Two tables, T1 (A, B) and T2 (C), resolved, with their columns.
  void TwoTables(const char *text) {
    // The steps build on each other: the analysis supplies the table list, resolving it supplies
    // the owners, and the column lookup asks with those. The columns land in FROM order, which is
    // the order a bare * expands to.
    Analyse(text);
    ScriptTable("T1");
    ScriptTable("T2");
    ScriptColumns("T1", {{"A", 4}, {"B", 12}});
    ScriptColumns("T2", {{"C", 4}});
    ASSERT_EQ(ResolveTables(), 0);
    ASSERT_EQ(ReadColumns(state.tableColumns), 0);
  }
};

// A bare * takes the tables in FROM order, while a qualified one takes just its own table. Where a
// table has an alias the expanded columns carry it. The plain x stays as written, because matching
// names with the catalog is a later step.
TEST_F(SelectFixture, ExpandsWildcardsByTableOrAlias) {
  struct Case {
    const char *text;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM t1, t2", {"\"T1\".\"A\"", "\"T1\".\"B\"", "\"T2\".\"C\""}},
      {"SELECT t2.*, x FROM t1, t2", {"\"T2\".\"C\"", ".x"}},
      {"SELECT q.*, p.* FROM t1 p, t2 q", {"q.\"C\"", "p.\"A\"", "p.\"B\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SCR_Free(&state.mainAnalysis);
    arr_Free(&state.tables, scr_FreeTableRec);
    state.tables = arr_New(sizeof(TblDesc));
    // The column read appends, so the previous case's columns have to go first.
    state.tableColumns->count = 0;
    TwoTables(c.text);
    DynArray *out = arr_New(sizeof(TblColDesc));
    DynArray *items = nullptr;
    ASSERT_EQ(scs_p_SelectColsGet(&state, out, &items), 0);
    EXPECT_EQ(Names(out), c.names);
    ASSERT_NE(items, nullptr);
    // The item list belongs to the caller once the call has succeeded.
    arr_Free(&items, nullptr);
    arr_Free(&out, nullptr);
  }
}

TEST_F(SelectFixture, AnUnknownTableOrAliasIs15AfterTheOtherItems) {
  TwoTables("SELECT z.*, t1.* FROM t1, t2");
  DynArray *out = arr_New(sizeof(TblColDesc));
  DynArray *items = nullptr;
  LogCapture log;
  // The unknown z does not stop the loop: t1.* still adds A and B, and the error is returned at
  // the end. No item list is handed out, so there is none to free.
  EXPECT_EQ(scs_p_SelectColsGet(&state, out, &items), ERR_GENERAL);
  EXPECT_NE(log.Finish().find("scs_p_SelectColsGet: Unable to find descriptor for table/alias z"),
            std::string::npos);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(out->count, 2u);  // t1.* was still expanded
  arr_Free(&out, nullptr);
}

TEST_F(SelectFixture, SelectColumnsTakeTheCatalogsNames) {
  TwoTables("SELECT p.a, c, \"b\" FROM t1 p, t2");
  // The item list is optional; passing null asks for the columns alone.
  ASSERT_EQ(scs_p_SelectColsGet(&state, state.selectColumns, nullptr), 0);
  ASSERT_EQ(scs_p_SelectCol_ColDescComplete(&state), 0);
  // The three items take different paths. p.a is found through its alias, the bare c is found in
  // T2, and "b" in quotes keeps its lower case, so it does not match column B and stays without a
  // table.
  EXPECT_EQ(Names(state.selectColumns), (std::vector<std::string>{"p.\"A\"", "\"T2\".\"C\"", ".\"b\""}));
  EXPECT_STREQ(At(state.selectColumns, 0)->table, "\"T1\"");
  EXPECT_STREQ(At(state.selectColumns, 1)->owner, "\"PUBLIC\"");
}

// The forward-only rewrite over one table T (A, B, K) whose key is K.
struct RewriteFixture : DescFixture {
  // Runs the steps in the order the rewrite needs: analysis, tables, columns, select list,
  // completed names, key, rewrite. Returns the new text, or an empty string when the statement was
  // left alone. The lists must be empty on entry, since the steps append to them.
  std::string Rewrite(const char *text, int32_t *rewritten) {
    Analyse(text);
    ScriptTable("T");
    ScriptColumns("T", {{"A", 4}, {"B", 12}, {"K", 4}});
    EXPECT_EQ(ResolveTables(), 0);
    EXPECT_EQ(ReadColumns(state.tableColumns), 0);
    DynArray *items = nullptr;
    EXPECT_EQ(scs_p_SelectColsGet(&state, state.selectColumns, &items), 0);
    EXPECT_EQ(scs_p_SelectCol_ColDescComplete(&state), 0);
    // Index 2 is K, the third column scripted above, so the script's order decides which column is
    // the key.
    TblColDesc key = *At(state.tableColumns, 2);
    EXPECT_TRUE(arr_Append(keyset.keyColumns, &key));
    const int rc = scs_p_SelListAddKeysnXpandWC(&state, items, rewritten);
    arr_Free(&items, nullptr);
    EXPECT_EQ(rc, 0);
    return state.mainAnalysis.outText != nullptr && *rewritten != 0 ? Squeezed(state.mainAnalysis.outText) : "";
  }
  // The text with runs of blanks made one and no blank at the ends (the
  // regenerated text keeps the blanks of empty clauses).
  static std::string Squeezed(const char *text) {
    // Works on the blank character alone and knows nothing of quotes, so runs of blanks inside a
    // literal shrink too; expected texts must not depend on them.
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
      if (*p == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += *p;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

TEST_F(RewriteFixture, AppendsTheMissingKeyColumn) {
  // Turns on the adding of missing key columns.
  state.keyColumnAttr = 1;
  int32_t rewritten = 0;
  // Just the select list is regenerated, with the catalog's quoted names; the FROM and WHERE text
  // keeps the case it was written in.
  EXPECT_EQ(Rewrite("SELECT a FROM t WHERE b > 1", &rewritten), "SELECT \"A\", \"K\" FROM t WHERE b > 1");
  EXPECT_EQ(rewritten, 1);
  ASSERT_EQ(state.selectColumns->count, 2u);  // the key joined the select columns
  EXPECT_STREQ(At(state.selectColumns, 1)->column, "\"K\"");
}

TEST_F(RewriteFixture, KeepsColumnAliases) {
  state.keyColumnAttr = 1;
  int32_t rewritten = 0;
  // The alias must survive because ORDER BY x refers to it. The expression is copied as written,
  // and the key goes behind the last item.
  EXPECT_EQ(Rewrite("SELECT a AS x, b + 1 AS y FROM t ORDER BY x", &rewritten),
            "SELECT \"A\" AS x, b + 1 AS y, \"K\" FROM t ORDER BY x");
}

TEST_F(RewriteFixture, KeepsA0xFFByteOfALiteral) {
  state.keyColumnAttr = 1;
  int32_t rewritten = 0;
  // The byte 0xFF cannot occur in valid UTF-8, so the literal has to be copied byte by byte;
  // decoding and encoding it again could change it.
  EXPECT_EQ(Rewrite("SELECT a FROM t WHERE b = 'x\xFF\x02y'", &rewritten),
            "SELECT \"A\", \"K\" FROM t WHERE b = 'x\xFF\x02y'");
}

TEST_F(RewriteFixture, ExpandsWildcardsAndLeavesCompleteListsAlone) {
  int32_t rewritten = 0;
  // The key-column attribute is not set here: the wildcard alone causes the rewrite. Its expansion
  // already brings K, so K appears once, while a stays listed a second time under its alias.
  EXPECT_EQ(Rewrite("SELECT t.*, a AS x FROM t", &rewritten), "SELECT \"A\", \"B\", \"K\", \"A\" AS x FROM t");
  EXPECT_EQ(rewritten, 1);
}

TEST_F(RewriteFixture, NothingToDoLeavesTheStatement) {
  state.keyColumnAttr = 1;
  int32_t rewritten = 0;
  // The bare k matches the key "K" after folding, so no key is missing, and without a wildcard
  // there is nothing to expand.
  EXPECT_EQ(Rewrite("SELECT k, a FROM t", &rewritten), "");
  EXPECT_EQ(rewritten, 0);
  // Without the key-column attribute a list without wildcards stays.
  SCR_Free(&state.mainAnalysis);
  arr_Free(&state.tables, scr_FreeTableRec);
  state.tables = arr_New(sizeof(TblDesc));
  state.keyColumnAttr = 0;
  // The select, table and key lists are emptied because Rewrite appends to them; leftovers would
  // mix the first statement's columns into the second.
  state.selectColumns->count = 0;
  state.tableColumns->count = 0;
  keyset.keyColumns->count = 0;
  EXPECT_EQ(Rewrite("SELECT a FROM t", &rewritten), "");
  EXPECT_EQ(rewritten, 0);
}

// --- Base-column attributes -----------------------------------------------------

TEST_F(DescFixture, ColAttrGetFillsKeyAndExpressionRows) {
  TblColDesc key = Column("\"K\"", "\"T\"", "", "\"PUBLIC\"");
  ASSERT_TRUE(arr_Append(keyset.keyColumns, &key));
  const TblColDesc select[] = {Column("\"A\"", "\"T\"", "", "\"PUBLIC\""), key,
                               Column("a + 1", "", "", "", TCD_ITEM_EXPRESSION)};
  for (const TblColDesc &c : select) ASSERT_TRUE(arr_Append(state.selectColumns, &c));
  // Each attribute takes a row of four cells, cell 0 for the default and cells 1 to 3 for the
  // columns. Attribute row a and column c are found at a * step + c, so row 3, column 2 is cell
  // 14.
  constexpr int32_t n = 3, step = n + 1, attrs = 10;
  ColAttrValue table[attrs * step] = {};
  // A negative id marks an attribute the driver did not report; filling it in turns the id
  // positive.
  const int16_t ids[attrs] = {1, 2, 3, -1053, -1055, -1054, 6, 1053, 8, 9};  // 1053 reported stays
  for (int a = 0; a < attrs; ++a) {
    for (int c = 0; c <= n; ++c) {
      table[a * step + c] = ColAttrValue{static_cast<int16_t>(c), ids[a], CAK_INT, {}};
      // A recognisable value, so that a cell that was written to can be told from one left alone.
      table[a * step + c].value.i32 = 7;
    }
  }
  ColDesc descs[n] = {};
  std::strcpy(descs[0].name, "A");
  // On the heap, because the loop at the end frees the labels with heap_Free.
  descs[1].label = heap_Strdup("key");  // a label the statement wrote stays
  // Not rewritten: nothing happens.
  ASSERT_EQ(SCS_ColAttrGet(&state, 1, &descs[0], 15, step, attrs, table), 0);
  // Without the rewritten flag the call succeeds but leaves the id negative.
  EXPECT_EQ(table[3 * step + 1].attrId, -1053);
  state.flags |= CSF_SELECT_REWRITTEN;
  for (int32_t c = 1; c <= n; ++c) ASSERT_EQ(SCS_ColAttrGet(&state, c, &descs[c - 1], 15, step, attrs, table), 0);
  // Column 4 has no select column and no descriptor. Writing for it would land in the next
  // attribute's default cell, as 3 * 4 + 4 is cell 16, the start of row 4.
  ASSERT_EQ(SCS_ColAttrGet(&state, n + 1, nullptr, 15, step, attrs, table), 0);  // beyond the list
  const struct {
    int column;
    int32_t key, expression;
  } expected[] = {{1, 0, 0}, {2, 1, 0}, {3, 0, 1}};
  for (const auto &e : expected) {
    // Row 3 becomes the key attribute, 1 for K alone, and row 4 the expression attribute, 1 for a
    // + 1 alone.
    EXPECT_EQ(table[3 * step + e.column].attrId, 1053);
    EXPECT_EQ(table[3 * step + e.column].value.i32, e.key) << e.column;
    EXPECT_EQ(table[4 * step + e.column].attrId, 1055);
    EXPECT_EQ(table[4 * step + e.column].value.i32, e.expression) << e.column;
    EXPECT_EQ(table[5 * step + e.column].attrId, -1054);  // other unreported rows untouched
    EXPECT_EQ(table[7 * step + e.column].value.i32, 7);   // reported rows untouched
  }
  // The calls write to the cells of their own column, so cell 0 keeps its unreported id.
  EXPECT_EQ(table[3 * step].attrId, -1053);  // the default row too
  // The descriptor's empty texts are filled from the select column with the quotes removed; the
  // empty qualifier leaves catalog null.
  EXPECT_STREQ(descs[0].label, "A");
  EXPECT_STREQ(descs[0].table, "T");
  EXPECT_STREQ(descs[0].schema, "PUBLIC");
  EXPECT_EQ(descs[0].catalog, nullptr);
  EXPECT_STREQ(descs[1].label, "key");
  for (ColDesc &d : descs) {
    heap_Free(d.label);
    heap_Free(d.table);
    heap_Free(d.schema);
    heap_Free(d.catalog);
  }
}

}  // namespace
