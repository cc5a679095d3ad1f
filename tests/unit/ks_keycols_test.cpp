// Key columns of the tables of a statement, over the scripted catalog.
#include "scrs/cursor/ks_keycols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scrs/cursor/cursor_state.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/sql/tblcoldesc.h"
#include "tests/support/bare_conn.h"
#include "tests/support/fake_agent.h"
#include "tests/support/scripted_catalog.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

using std::nullopt;

// The slots serve both to script answers and to recognise logged calls; Calls prints SP, ST and PK
// for the first three and CO for anything else.
constexpr AgentSlot kSp = AGENT_SLOT_DRV_DDSpecialColumns;
constexpr AgentSlot kSt = AGENT_SLOT_DRV_DDStatistics;
constexpr AgentSlot kPk = AGENT_SLOT_DRV_DDPrimaryKeys;
constexpr AgentSlot kCo = AGENT_SLOT_DRV_DDColumns;

// Result rows of the three ways and of the type completion, in the agent's
// layouts (only the columns read are filled).
CatalogRow SpRow(const std::string &column, int32_t type, int32_t size, int32_t digits = 0,
                 int32_t pseudo = 1) {
  // The size fills two cells, and pseudo is 1 for an ordinary column and 2 for a pseudo-column
  // such as ROWID in the first chain case.
  return {2, column, type, "T", size, size, digits, pseudo};
}
CatalogRow StRow(const std::string &table, int32_t ordinal, const std::string &column) {
  // Each row carries the same index name "IX", so only an ordinal that returns to 1 shows where a
  // second index begins. Ordinals 1, 1, 2 thus describe one index of one column and another of
  // two. The 0 after the table name marks the index as unique.
  return {{}, "S", table, 0, {}, "IX", 3, ordinal, column};
}
// A row about the table itself, with type 0 and neither index nor column name; the search must
// pass over it and still find the index rows after it.
CatalogRow StTableRow(const std::string &table) { return {{}, "S", table, 0, {}, {}, 0}; }
CatalogRow PkRow(const std::string &table, const std::string &column, int32_t seq) {
  return {{}, "S", table, column, seq, "PK"};
}
CatalogRow CoRow(const std::string &schema, const std::string &table, const std::string &column, int32_t type,
                 int32_t size, int32_t digits = 0) {
  // The schema is a parameter here, unlike in the other builders, because the completion tells
  // tables of the same name apart by it.
  return {{}, schema, table, column, type, "T", size, size, digits, 10, 1};
}

struct Table {
  const char *qualifier, *owner, *name, *alias;
};

// A cursor state of the layer over the fake agent with the scripted catalog,
// auxiliary statement 1 allocated, on a bare agent connection whose
// key-column cache is the one the search uses.
class KeyColumns : public testing::Test {
 protected:
  void SetUp() override {
    JDBC_LibReady = 1;  // set by the library's start-up in a driver
    catalog_.Fill(&fake_.ops());
    ASSERT_EQ(fake_.ops().DRV_AllocServer(nullptr, &server_), 0);
    AgentConnectRequest request{};
    ASSERT_EQ(fake_.ops().DRV_Connect(server_, &request, &fakeConn_), 0);
    ASSERT_NE(conn_.handle(), 0u);
    // The holder leads to the fake agent's table, so the calls of the search reach the scripted
    // catalog. conn_ supplies the cache, while aux1Stmt below belongs to fakeConn_.
    holder_ = {AGH_THREAD_SAFE, &fake_.ops()};
    state_.holder = &holder_;
    state_.keyset = &keyset_;
    state_.agentConn = conn_.handle();
    state_.quoteChar = '"';
    ASSERT_EQ(fake_.ops().DRV_AllocStmt(fakeConn_, &state_.aux1Stmt), 0);
    // Drops whatever was logged while setting up, so a test sees only the calls of its own search.
    catalog_.ClearCalls();
  }
  void TearDown() override {
    arr_Free(&keyset_.keyColumns, nullptr);
    arr_Free(&tables_, scr_FreeTableRec);
    // Released in the reverse order of SetUp: the statement belongs to the connection and the
    // connection to the server.
    EXPECT_EQ(fake_.ops().DRV_FreeStmt(state_.aux1Stmt), 0);
    EXPECT_EQ(fake_.ops().DRV_Disconnect(fakeConn_), 0);
    EXPECT_EQ(fake_.ops().DRV_FreeServer(server_), 0);
  }

  // The table list of the statement (replacing the last one).
  DynArray *Tables(const std::vector<Table> &tables) {
    // The list remains the fixture's and lives until the next call or TearDown, so tests pass the
    // result straight on and do not free it.
    arr_Free(&tables_, scr_FreeTableRec);
    tables_ = arr_New(sizeof(TblDesc));
    for (const Table &t : tables) {
      // The four copied names pass to the list with the record, and scr_FreeTableRec releases them
      // later.
      TblDesc d{heap_Strdup(t.qualifier), heap_Strdup(t.owner), heap_Strdup(t.name), heap_Strdup(t.alias)};
      EXPECT_EQ(arr_Append(tables_, &d), 1);
    }
    return tables_;
  }

  // The key columns as "alias.column:type,size,digits" joined by "; ".
  std::string Keys() const {
    // With the quote character set, the quotes are part of the stored column name: alias t and
    // column A of type 4 and size 10 print as t."A":4,10,0. An empty alias leaves the text
    // starting with the dot, and a missing list gives an empty string.
    std::string out;
    const DynArray *keys = keyset_.keyColumns;
    for (uint32_t i = 0; keys != nullptr && i < keys->count; ++i) {
      const auto *k = static_cast<const TblColDesc *>(arr_At(keys, i));
      char line[1200];
      std::snprintf(line, sizeof line, "%s%s.%s:%d,%d,%d", out.empty() ? "" : "; ", k->alias, k->column,
                    k->sqlType, k->columnSize, k->decimalDigits);
      out += line;
    }
    return out;
  }

  // The catalog calls as "SP owner.table" (special columns, statistics,
  // primary keys) or "CO owner.table.column", joined by ", ".
  std::string Calls() const {
    std::string out;
    for (const CatalogCall &call : catalog_.CatalogCalls()) {
      const char *tag = call.slot == kSp ? "SP" : call.slot == kSt ? "ST" : call.slot == kPk ? "PK" : "CO";
      // A null argument prints as "-" while an empty one prints as nothing, so "SP .T" means that
      // an empty owner was passed, not a null one.
      std::string line =
          std::string(tag) + " " + call.names[1].value_or("-") + "." + call.names[2].value_or("-");
      if (call.slot == kCo) line += "." + call.names[3].value_or("-");
      out += (out.empty() ? "" : ", ") + line;
    }
    return out;
  }

  size_t CachedLists() const {
    size_t n = 0;
    (void)hash_ForEach(
        conn_.keyCache(),
        [](uint64_t, const void *, void *user) {
          // Returning 0 lets the iteration go on to the next entry, so n ends as the number of
          // table lists cached on this connection.
          ++*static_cast<size_t *>(user);
          return 0;
        },
        &n);
    return n;
  }

  FakeAgent fake_;
  ScriptedCatalog catalog_;
  BareAgentConn conn_;
  AgentHolder holder_{};
  Keyset keyset_{};
  CursorState state_{};
  DynArray *tables_ = nullptr;
  uint32_t server_ = 0, fakeConn_ = 0;
};

// --- The way chain ---------------------------------------------------------------

struct ChainCase {
  const char *name;
  std::vector<Table> tables;
  std::function<void(ScriptedCatalog &)> script;
  int result;
  // The expected keys are compared for failing cases too, since a search that stops leaves the
  // columns found so far in the keyset.
  const char *keys;
  const char *calls;
};

// The cases pin down the order of the search. Special columns are asked for every table first,
// then statistics for the tables still without keys, then primary keys for what remains. An answer
// made of ordinary special columns is checked at once against the unique indexes, which explains
// an ST directly after an SP. Types are completed by CO calls only when every table has its keys,
// and only for columns that did not come from special columns.
const ChainCase kChain[] = {
    {"SpecialColumnsWithPseudoColumn",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // A pseudo-column stays unquoted; digits are kept for DECIMAL only.
       c.Answer(kSp, {"", "S", "T"}, {SpRow("ROWID", 4, 10, 7, 2), SpRow("D", 3, 9, 2)});
     },
     0,
     "t.ROWID:4,10,0; t.\"D\":3,9,2",
     "SP S.T"},
    {"NoSpecialColumnsThenUniqueIndexWithTypes",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // The first row describes the table and yields no key; A and B at positions 1 and 2 form
       // one index. Index rows carry no type, so each column needs a completion call.
       c.Answer(kSt, {"", "S", "T"}, {StTableRow("T"), StRow("T", 1, "A"), StRow("T", 2, "B")});
       c.Answer(kCo, {nullopt, "S", "T", "A"}, {CoRow("S", "T", "A", 4, 10)});
       c.Answer(kCo, {nullopt, "S", "T", "B"}, {CoRow("S", "T", "B", 2, 12, 3)});
     },
     0,
     "t.\"A\":4,10,0; t.\"B\":2,12,3",
     "SP S.T, ST S.T, CO S.T.A, CO S.T.B"},
    {"FirstOfTwoUniqueIndexes",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // B has ordinal 1 again and so opens a second index, to which C belongs. Only the first
       // index is used, and the expected calls show no completion for B or C.
       c.Answer(kSt, {"", "S", "T"}, {StRow("T", 1, "A"), StRow("T", 1, "B"), StRow("T", 2, "C")});
       c.Answer(kCo, {nullopt, "S", "T", "A"}, {CoRow("S", "T", "A", 4, 10)});
     },
     0,
     "t.\"A\":4,10,0",
     "SP S.T, ST S.T, CO S.T.A"},
    {"NoIndexThenPrimaryKey",
     {{"", "", "T", ""}},
     [](ScriptedCatalog &c) {
       // The key names two columns, so the completion is called once for each, in key order.
       c.Answer(kPk, {"", "", "T"}, {PkRow("T", "P1", 1), PkRow("T", "P2", 2)});
       // No owner: "%" for the schema; every schema's T counts.
       c.Answer(kCo, {nullopt, "%", "T", "P1"}, {CoRow("S", "T", "P1", 12, 5)});
       c.Answer(kCo, {nullopt, "%", "T", "P2"}, {CoRow("S", "T", "P2", -5, 19)});
     },
     0,
     ".\"P1\":12,5,0; .\"P2\":-5,19,0",
     "SP .T, ST .T, PK .T, CO %.T.P1, CO %.T.P2"},
    {"SecondTableAloneToTheNextWay",
     {{"", "S", "T1", "a"}, {"", "S", "T2", "b"}},
     [](ScriptedCatalog &c) {
       // No index is scripted for T1, so the check has nothing to compare K1 with and K1 stands.
       // Its type came with the special columns, so only K2 is completed.
       c.Answer(kSp, {"", "S", "T1"}, {SpRow("K1", 4, 10)});
       c.Answer(kSt, {"", "S", "T2"}, {StRow("T2", 1, "K2")});
       c.Answer(kCo, {nullopt, "S", "T2", "K2"}, {CoRow("S", "T2", "K2", 12, 8)});
     },
     0,
     "a.\"K1\":4,10,0; b.\"K2\":12,8,0",
     "SP S.T1, ST S.T1, SP S.T2, ST S.T2, CO S.T2.K2"},
    {"RowsWithoutANameGoToTheNextWay",
     {{"", "S", "T1", "a"}, {"", "S", "T2", "b"}},
     [](ScriptedCatalog &c) {
       // A row with an empty name yields no key, so T1 stays open, and there is nothing to check
       // for it either. The key list follows the order of discovery, which puts b before a
       // although T1 comes first in the statement.
       c.Answer(kSp, {"", "S", "T1"}, {SpRow("", 4, 10)});
       c.Answer(kSp, {"", "S", "T2"}, {SpRow("K2", 4, 10)});
       c.Answer(kPk, {"", "S", "T1"}, {PkRow("T1", "K1", 1)});
       c.Answer(kCo, {nullopt, "S", "T1", "K1"}, {CoRow("S", "T1", "K1", 12, 8)});
     },
     0,
     "b.\"K2\":4,10,0; a.\"K1\":12,8,0",
     "SP S.T1, SP S.T2, ST S.T2, ST S.T1, PK S.T1, CO S.T1.K1"},
    {"BestRowIdCoveringAUniqueIndexStands",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // The answer {B, A} does not contain the first index {C} but does contain the second, {A,
       // B}. Covering one unique index is enough, the order of the columns does not matter, and
       // the special columns' own order is kept.
       c.Answer(kSp, {"", "S", "T"}, {SpRow("B", 4, 10), SpRow("A", 4, 10)});
       c.Answer(kSt, {"", "S", "T"}, {StTableRow("T"), StRow("T", 1, "C"), StRow("T", 1, "A"), StRow("T", 2, "B")});
     },
     0,
     "t.\"B\":4,10,0; t.\"A\":4,10,0",
     "SP S.T, ST S.T"},
    {"BestRowIdOutsideEveryUniqueIndexGoesToTheIndex",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // The answer names a column of no unique index (HSQLDB lists the
       // table's leading columns): the primary key's index is taken.
       c.Answer(kSp, {"", "S", "T"}, {SpRow("A", 4, 10)});
       // This answer is read twice, once to check A and once as the statistics way proper, hence
       // the two ST entries in the expected calls.
       c.Answer(kSt, {"", "S", "T"}, {StTableRow("T"), StRow("T", 1, "B")});
       c.Answer(kCo, {nullopt, "S", "T", "B"}, {CoRow("S", "T", "B", 4, 10)});
     },
     0,
     "t.\"B\":4,10,0",
     "SP S.T, ST S.T, ST S.T, CO S.T.B"},
    {"BestRowIdShortOfAUniqueIndexGoesToTheIndex",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // A alone is only part of the index {A, B} and need not be unique, so the whole index
       // replaces it. The size and type that came with the special column are discarded too: A
       // goes through the completion like B.
       c.Answer(kSp, {"", "S", "T"}, {SpRow("A", 4, 10)});
       c.Answer(kSt, {"", "S", "T"}, {StRow("T", 1, "A"), StRow("T", 2, "B")});
       c.Answer(kCo, {nullopt, "S", "T", "A"}, {CoRow("S", "T", "A", 4, 10)});
       c.Answer(kCo, {nullopt, "S", "T", "B"}, {CoRow("S", "T", "B", 4, 10)});
     },
     0,
     "t.\"A\":4,10,0; t.\"B\":4,10,0",
     "SP S.T, ST S.T, ST S.T, CO S.T.A, CO S.T.B"},
    {"BestRowIdCheckNotCapableStands",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       c.Answer(kSp, {"", "S", "T"}, {SpRow("A", 4, 10)});
       // A catalog that cannot list indexes gives the check nothing to object with, so the special
       // column is kept.
       c.Fail(kSt, {"", "S", "T"}, ERR_NOT_CAPABLE);
     },
     0,
     "t.\"A\":4,10,0",
     "SP S.T, ST S.T"},
    {"BestRowIdCheckErrorIsReturned",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       c.Answer(kSp, {"", "S", "T"}, {SpRow("A", 4, 10)});
       // Any error other than ERR_NOT_CAPABLE in the check ends the search with that error, even
       // though a key has been found; the key stays in the list, but nothing is cached.
       c.Fail(kSt, {"", "S", "T"}, ERR_TIMEOUT);
     },
     ERR_TIMEOUT,
     "t.\"A\":4,10,0",
     "SP S.T, ST S.T"},
    {"NoKeysAnywhere",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &) {},
     ERR_NO_KEY_COLUMNS,
     "",
     "SP S.T, ST S.T, PK S.T"},
    {"OneOfTwoTablesWithoutKeys",
     {{"", "S", "T1", "a"}, {"", "S", "T2", "b"}},
     [](ScriptedCatalog &c) {
       // K1 keeps 0,0,0 because the completion does not start while T2 has no key. The last call
       // asks for T2 alone, as T1 left the search with its index.
       c.Answer(kSt, {"", "S", "T1"}, {StRow("T1", 1, "K1")});
     },
     ERR_NO_KEY_COLUMNS,
     "a.\"K1\":0,0,0",
     "SP S.T1, SP S.T2, ST S.T1, ST S.T2, PK S.T2"},
    {"StatisticsErrorIsReturned",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // The primary key is not tried after this error, unlike after ERR_NOT_CAPABLE.
       c.Fail(kSt, {"", "S", "T"}, ERR_TIMEOUT);
     },
     ERR_TIMEOUT,
     "",
     "SP S.T, ST S.T"},
    {"CompletionErrorIsReturned",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       c.Answer(kPk, {"", "S", "T"}, {PkRow("T", "P", 1)});
       // The key column is already in the list when the completion fails, so it remains there
       // without type or size.
       c.Fail(kCo, {nullopt, "S", "T", "P"}, ERR_TIMEOUT);
     },
     ERR_TIMEOUT,
     "t.\"P\":0,0,0",
     "SP S.T, ST S.T, PK S.T, CO S.T.P"},
    {"CompletionWithoutTheColumn",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // The completion call is not scripted and so returns no rows; a key column whose type
       // cannot be found ends in ERR_GENERAL.
       c.Answer(kPk, {"", "S", "T"}, {PkRow("T", "P", 1)});
     },
     ERR_GENERAL,
     "t.\"P\":0,0,0",
     "SP S.T, ST S.T, PK S.T, CO S.T.P"},
    {"SpecialColumnsErrorIsReturned",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // An error in the first way stops everything: the log ends with this one call.
       c.Fail(kSp, {"", "S", "T"}, ERR_CANCELLED);
     },
     ERR_CANCELLED,
     "",
     "SP S.T"},
    {"NotCapableGoesOn",
     {{"", "S", "T", "t"}},
     [](ScriptedCatalog &c) {
       // ERR_NOT_CAPABLE counts as an empty answer in both ways, and the search goes on to the
       // primary key.
       c.Fail(kSp, {"", "S", "T"}, ERR_NOT_CAPABLE);
       c.Fail(kSt, {"", "S", "T"}, ERR_NOT_CAPABLE);
       c.Answer(kPk, {"", "S", "T"}, {PkRow("T", "P", 1)});
       c.Answer(kCo, {nullopt, "S", "T", "P"}, {CoRow("S", "T", "P", 4, 10)});
     },
     0,
     "t.\"P\":4,10,0",
     "SP S.T, ST S.T, PK S.T, CO S.T.P"},
    {"QuotedNamesGoOutUnquoted",
     {{"\"C\"", "\"Mixed\"", "\"Tab_1\"", "x"}},
     [](ScriptedCatalog &c) {
       // The quotes of the statement's names are removed for the catalog, and the letter case is
       // kept. The answer takes the opposite route: id comes back plain and is stored as "id" in
       // quotes. The qualifier C goes along to the completion as well.
       c.Answer(kPk, {"C", "Mixed", "Tab_1"}, {PkRow("Tab_1", "id", 1)});
       c.Answer(kCo, {"C", "Mixed", "Tab_1", "id"}, {CoRow("Mixed", "Tab_1", "id", 4, 10)});
     },
     0,
     "x.\"id\":4,10,0",
     "SP Mixed.Tab_1, ST Mixed.Tab_1, PK Mixed.Tab_1, CO Mixed.Tab_1.id"},
};

class KeyChain : public KeyColumns, public testing::WithParamInterface<ChainCase> {};

// Each case runs on a fresh fixture, so cache and key list are empty at the start and a result
// cannot stem from an earlier case.
TEST_P(KeyChain, FindsKeysWayByWay) {
  const ChainCase &c = GetParam();
  c.script(catalog_);
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables(c.tables)), c.result);
  // The table count has to be set in failing cases too, even when the first call already fails.
  EXPECT_EQ(keyset_.tableCount, c.tables.size());
  EXPECT_EQ(Keys(), c.keys);
  EXPECT_EQ(Calls(), c.calls);
  // Only a whole success is cached.
  EXPECT_EQ(CachedLists(), c.result == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyChain, testing::ValuesIn(kChain),
                         [](const testing::TestParamInfo<ChainCase> &info) {
                           return std::string(info.param.name);
                         });

// --- The cache -------------------------------------------------------------------

// Keys of T1 and T2 by special columns (no completion calls).
void ScriptTwoTables(ScriptedCatalog &c) {
  // No indexes are scripted, so the check after each answer leaves it as it is and a search costs
  // one SP and one ST per table.
  c.Answer(kSp, {"", "S", "T1"}, {SpRow("K1", 4, 10)});
  c.Answer(kSp, {"", "S", "T2"}, {SpRow("K2", 12, 8)});
}

TEST_F(KeyColumns, SameTablesAreAnsweredFromTheCache) {
  ScriptTwoTables(catalog_);
  const std::vector<Table> tables = {{"", "S", "T1", "a"}, {"", "S", "T2", "b"}};
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables(tables)), 0);
  const std::string first = Keys();
  catalog_.ClearCalls();
  // A new analysis of the same statement: a new list, no catalog call.
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables(tables)), 0);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Keys(), first);
  // The table count must also be right when the answer comes from the cache and no search has run.
  EXPECT_EQ(keyset_.tableCount, 2);
  // The cached list is a copy: the keyset's list may change freely.
  static_cast<TblColDesc *>(arr_At(keyset_.keyColumns, 0))->orderMark = 3;
  // The 3 was written to the keyset's own list; if the cache shared that memory, it would come
  // back here instead of 0.
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables(tables)), 0);
  EXPECT_EQ(static_cast<TblColDesc *>(arr_At(keyset_.keyColumns, 0))->orderMark, 0);
  // Answers from the cache add no entries: three calls, one list.
  EXPECT_EQ(CachedLists(), 1u);
}

TEST_F(KeyColumns, OtherOrderOrOtherAliasesSearchAgain) {
  ScriptTwoTables(catalog_);
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "S", "T1", "a"}, {"", "S", "T2", "b"}})), 0);
  catalog_.ClearCalls();
  // The order of the tables is part of what is looked up, because the order of the keys follows
  // it.
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "S", "T2", "b"}, {"", "S", "T1", "a"}})), 0);
  EXPECT_EQ(Calls(), "SP S.T2, ST S.T2, SP S.T1, ST S.T1");
  EXPECT_EQ(Keys(), "b.\"K2\":12,8,0; a.\"K1\":4,10,0");
  // The same tables under swapped aliases: the keys carry the new ones.
  catalog_.ClearCalls();
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "S", "T1", "b"}, {"", "S", "T2", "a"}})), 0);
  EXPECT_EQ(Calls(), "SP S.T1, ST S.T1, SP S.T2, ST S.T2");
  EXPECT_EQ(Keys(), "b.\"K1\":4,10,0; a.\"K2\":12,8,0");
  // One entry for each distinct list: T1 a with T2 b, the same pair reversed, and the pair with
  // its aliases swapped.
  EXPECT_EQ(CachedLists(), 3u);
}

TEST(KeyColumnDigest, EveryNameAndItsEndCount) {
  auto digest = [](std::vector<TblDesc> tables) {
    uint8_t d[16];
    ks_TableListDigest(tables.data(), static_cast<uint32_t>(tables.size()), d);
    // Built with an explicit length, so all 16 bytes are compared even if one of them is zero.
    return std::string(reinterpret_cast<const char *>(d), sizeof d);
  };
  char ab[] = "AB", c[] = "C", a[] = "A", bc[] = "BC", e[] = "", x[] = "x";
  // Without a quote character "AB"+"C" and "A"+"BC" must not meet.
  EXPECT_NE(digest({{e, e, ab, e}, {e, e, c, e}}), digest({{e, e, a, e}, {e, e, bc, e}}));
  // Owner and name join to "ABC" on both sides; only the place where one ends and the other begins
  // differs.
  EXPECT_NE(digest({{e, ab, c, e}}), digest({{e, a, bc, e}}));
  // The alias has to count because the cached keys carry it.
  EXPECT_NE(digest({{e, e, a, e}}), digest({{e, e, a, x}}));
  // A missing name and an empty one are the same to the digest, so a list may use either form and
  // still find its entry.
  EXPECT_EQ(digest({{e, e, a, x}}), digest({{nullptr, nullptr, a, x}}));
}

TEST(KeyColumnDigest, Md5OfAbc) {
  uint8_t d[16];
  ks_Md5("abc", 3, d);
  char hex[33];
  // Each round writes two digits and a NUL that the next round overwrites, so 33 bytes hold the 32
  // digits and the final NUL.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", d[i]);
  EXPECT_STREQ(hex, "900150983CD24FB0D6963F7D28E17F72");
}

// --- Names --------------------------------------------------------------------

// The type completion sends table and column as search patterns: only the
// row naming them exactly counts (T_1 beside TX1, A_B beside AXB, another
// schema's table when an owner is given).
TEST_F(KeyColumns, CompletionTakesTheExactNameOfAPatternAnswer) {
  catalog_.Answer(kPk, {"", "", "T_1"}, {PkRow("T_1", "A_B", 1)});
  // In a pattern "_" matches any single character, so all three rows are possible answers. Type 4
  // and size 10 can only come from the last one, the only row equal in both names.
  catalog_.Answer(
      kCo, {nullopt, "%", "T_1", "A_B"},
      {CoRow("S", "TX1", "A_B", 12, 1), CoRow("S", "T_1", "AXB", 12, 2), CoRow("S", "T_1", "A_B", 4, 10)});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T_1", ""}})), 0);
  EXPECT_EQ(Keys(), ".\"A_B\":4,10,0");

  // Each part of this test uses a new table name, so the cache cannot answer for an earlier part.
  // Here the owner decides: taking the SX row would show type 12.
  catalog_.Answer(kPk, {"", "S", "T_2"}, {PkRow("T_2", "K", 1)});
  catalog_.Answer(kCo, {nullopt, "S", "T_2", "K"},
                  {CoRow("S", "T_2", "K", 4, 10), CoRow("SX", "T_2", "K", 12, 3)});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "S", "T_2", ""}})), 0);
  EXPECT_EQ(Keys(), ".\"K\":4,10,0");

  // Two exact rows (the same table in two schemas, no owner): refused.
  catalog_.Answer(kPk, {"", "", "T_3"}, {PkRow("T_3", "K", 1)});
  // The two rows agree in type and size, yet neither is taken, because nothing tells which table
  // is meant.
  catalog_.Answer(kCo, {nullopt, "%", "T_3", "K"},
                  {CoRow("S", "T_3", "K", 4, 10), CoRow("SX", "T_3", "K", 4, 10)});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T_3", ""}})), ERR_GENERAL);
}

// A 600-byte name is cut to 508 bytes at a whole character, before and after
// quoting.
TEST_F(KeyColumns, LongNamesAreCutAtAWholeCharacter) {
  std::string twoByte;
  for (int i = 0; i < 300; ++i) twoByte += "\xC3\xA9";  // 600 bytes
  // The extra byte shifts the characters to odd offsets: 1 + 253 * 2 = 507, and the next character
  // would need bytes 508 and 509. The even name fits 254 characters into exactly 508 bytes.
  const std::string odd = "x" + twoByte;                // 601 bytes
  catalog_.Answer(kSp, {"", "", "T"}, {SpRow(twoByte, 4, 10), SpRow(odd, 4, 10)});
  // Without a quote character the names are stored as delivered, so the limit applies to the name
  // alone.
  state_.quoteChar = 0;
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T", ""}})), 0);
  ASSERT_EQ(keyset_.keyColumns->count, 2u);
  const auto *k0 = static_cast<const TblColDesc *>(arr_At(keyset_.keyColumns, 0));
  const auto *k1 = static_cast<const TblColDesc *>(arr_At(keyset_.keyColumns, 1));
  EXPECT_EQ(std::string(k0->column), twoByte.substr(0, 508));
  EXPECT_EQ(std::string(k1->column), odd.substr(0, 507));

  // Quoted: the opening quote and 253 whole characters (the closing quote
  // does not fit).
  state_.quoteChar = '"';
  // Table U instead of T, because the digest covers only the names in the table list and T's
  // unquoted keys are already cached.
  catalog_.Answer(kSp, {"", "", "U"}, {SpRow(twoByte, 4, 10)});
  ASSERT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "U", ""}})), 0);
  k0 = static_cast<const TblColDesc *>(arr_At(keyset_.keyColumns, 0));
  // The quote takes one byte and 253 characters take 506, which makes 507; the one byte left
  // cannot hold a two-byte character.
  EXPECT_EQ(std::string(k0->column), "\"" + twoByte.substr(0, 506));
}

// Names in UTF-16 columns (a wide connection) and in every other text form
// the agent may hand out.
struct TagCase {
  uint32_t tag;
  const char *name;
};

class KeyNameTags : public KeyColumns, public testing::WithParamInterface<TagCase> {};

TEST_P(KeyNameTags, NamesInEveryTextForm) {
  const TagCase &c = GetParam();
  // Column numbers count from 0 in the agent's layout, so 3 is COLUMN_NAME of the primary keys.
  catalog_.SetColumnTag(kPk, 3, c.tag);
  catalog_.SetColumnTag(kCo, 2, c.tag);  // TABLE_NAME and COLUMN_NAME of the completion
  catalog_.SetColumnTag(kCo, 3, c.tag);
  // Both names contain a character outside ASCII, so a wrong conversion shows. The table name
  // matters as well, since the completion compares it with the returned row before it accepts the
  // type.
  catalog_.Answer(kPk, {"", "", "T\xC3\xA4"}, {PkRow("T\xC3\xA4", "K\xC3\xA9", 1)});
  catalog_.Answer(kCo, {nullopt, "%", "T\xC3\xA4", "K\xC3\xA9"},
                  {CoRow("S", "T\xC3\xA4", "K\xC3\xA9", 4, 10)});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T\xC3\xA4", "t"}})), 0);
  EXPECT_EQ(Keys(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Tags, KeyNameTags,
                         testing::Values(TagCase{BT_CSTR, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_LONGCHAR, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_VCHAR1, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_VCHAR2, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_VCHAR4, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_WSTR, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_LONGWCHAR, "t.\"K\xC3\xA9\":4,10,0"},
                                         TagCase{BT_VWCHAR4, "t.\"K\xC3\xA9\":4,10,0"}),
                         [](const testing::TestParamInfo<TagCase> &info) {
                           // Tags are plain numbers, and the prefix turns them into readable,
                           // distinct test names.
                           return "Tag" + std::to_string(info.param.tag);
                         });

// The wide connection's layouts: every text column is UTF-16.
TEST_F(KeyColumns, WideConnectionNames) {
  catalog_.wide = true;
  // The euro sign takes three bytes in UTF-8 and one unit in UTF-16. The literal is split because
  // a hex escape runs on over following hex digits and would swallow the "1".
  catalog_.Answer(kSt, {"", "", "T"},
                  {StRow("T", 1,
                         "\xE2\x82\xAC"
                         "1")});
  catalog_.Answer(kCo,
                  {nullopt, "%", "T",
                   "\xE2\x82\xAC"
                   "1"},
                  {CoRow("S", "T",
                         "\xE2\x82\xAC"
                         "1",
                         3, 9, 2)});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T", "t"}})), 0);
  EXPECT_EQ(Keys(),
            "t.\"\xE2\x82\xAC"
            "1\":3,9,2");
}

// A column of a type that holds no name or no ordinal position ends the
// search with 15, and nothing is cached.
TEST_F(KeyColumns, UnusableBufferTypesAreRefused) {
  // An ordinal delivered as long text cannot be read as a number, and the search must report that
  // instead of guessing where an index starts.
  catalog_.SetColumnTag(kSt, 7, BT_LONGCHAR);  // ORDINAL_POSITION
  catalog_.Answer(kSt, {"", "", "T"}, {StRow("T", 1, "A")});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T", ""}})), ERR_GENERAL);
  catalog_.SetColumnTag(kPk, 3, BT_I32);  // COLUMN_NAME
  catalog_.Answer(kPk, {"", "", "U"}, {PkRow("U", {}, 1)});
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "U", ""}})), ERR_GENERAL);
  EXPECT_EQ(CachedLists(), 0u);
}

// The statistics way reads the ordinal position by its tag.
TEST_F(KeyColumns, OrdinalPositionByItsTag) {
  for (uint32_t tag : {BT_I8, BT_U8, BT_I16, BT_U16, BT_I32, BT_U32}) {
    SCOPED_TRACE(tag);
    catalog_.SetColumnTag(kSt, 7, tag);
    // A table name of its own for each tag makes every round search anew; with one name the cache
    // would answer from the second round on.
    const std::string table = "T" + std::to_string(tag);
    // The ordinals 1, 2, 1 show whether the value is read correctly: A and B form the first index,
    // and C starts another one that is left out.
    catalog_.Answer(kSt, {"", "", table}, {StRow(table, 1, "A"), StRow(table, 2, "B"), StRow(table, 1, "C")});
    catalog_.Answer(kCo, {nullopt, "%", table, "A"}, {CoRow("S", table, "A", 4, 10)});
    catalog_.Answer(kCo, {nullopt, "%", table, "B"}, {CoRow("S", table, "B", 4, 10)});
    EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", table.c_str(), ""}})), 0);
    EXPECT_EQ(Keys(), ".\"A\":4,10,0; .\"B\":4,10,0");
  }
}

// A fetch error of a way is returned after its log line.
TEST_F(KeyColumns, FetchErrorIsReturned) {
  catalog_.Answer(kSp, {"", "", "T"}, {SpRow("K", 4, 10)});
  // The catalog call itself succeeds and has a row to give; the error arises only when the rows
  // are fetched.
  catalog_.FailFetchAt(1, ERR_CANCELLED);
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({{"", "", "T", ""}})), ERR_CANCELLED);
  EXPECT_EQ(CachedLists(), 0u);
}

TEST_F(KeyColumns, MissingArguments) {
  // Tables({}) is an existing list without entries, so each of the three calls lacks exactly one
  // thing: the state, the list or the keyset.
  EXPECT_EQ(KS_GetKeyColDescs(nullptr, Tables({})), ERR_GENERAL);
  EXPECT_EQ(KS_GetKeyColDescs(&state_, nullptr), ERR_GENERAL);
  state_.keyset = nullptr;
  EXPECT_EQ(KS_GetKeyColDescs(&state_, Tables({})), ERR_GENERAL);
  state_.keyset = &keyset_;
}

// The scripted catalog itself: a scripted call's rows come back in the
// layout's shape in batches, an unscripted call is empty, and every call is
// logged with its arguments.
TEST(ScriptedCatalogAgent, AnswersScriptedRowsInTheLayout) {
  JDBC_LibReady = 1;  // set by the library's start-up in a driver
  FakeAgent fake;
  ScriptedCatalog cat;
  cat.Fill(&fake.ops());
  uint32_t server = 0, conn = 0, stmt = 0;
  ASSERT_EQ(fake.ops().DRV_AllocServer(nullptr, &server), 0);
  AgentConnectRequest request{};
  ASSERT_EQ(fake.ops().DRV_Connect(server, &request, &conn), 0);
  ASSERT_EQ(fake.ops().DRV_AllocStmt(conn, &stmt), 0);

  // The rows are shorter than the layout's six columns.
  cat.Answer(AGENT_SLOT_DRV_DDPrimaryKeys, {std::nullopt, "S", "T"},
             {{{}, "S", "T", "A", 1}, {{}, "S", "T", "B", 2}, {{}, "S", "T", "C", 3}});
  CatalogArgs args{{nullptr, "S", "T"}, {}};
  ASSERT_EQ(fake.ops().DRV_DDPrimaryKeys(stmt, &args), 0);
  // One buffer serves all fetches of this test, across layouts of different widths, and is
  // destroyed once after the last of them.
  RowBuffer rows{};
  // Three rows in batches of two arrive as 2, 1 and 0; the end of the result is a successful fetch
  // without rows.
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 2, &rows), 0);
  ASSERT_EQ(rows.colCount, 6);
  EXPECT_EQ(rows.rowCount, 2);
  EXPECT_EQ(rows.cols[3].tag, BT_CSTR);
  EXPECT_EQ(rows.cols[4].tag, BT_I16);
  // An empty entry in a scripted row arrives as a NULL cell, not as an empty text.
  EXPECT_EQ(rows.cols[0].ind[0], kRbIndNull);
  EXPECT_STREQ(reinterpret_cast<const char *>(CB_Cell(&rows.cols[3], 1)), "B");
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 2, &rows), 0);
  EXPECT_EQ(rows.rowCount, 1);
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 2, &rows), 0);
  EXPECT_EQ(rows.rowCount, 0);

  // Wide: tag 25; an unscripted call is empty; a failing call answers.
  cat.wide = true;
  cat.Answer(AGENT_SLOT_DRV_DDSpecialColumns, {std::nullopt, std::nullopt, "T"}, {{0, "K\xC3\xA9", 4}});
  CatalogArgs special{{nullptr, nullptr, "T"}, {1, 0, 0}};
  ASSERT_EQ(fake.ops().DRV_DDSpecialColumns(stmt, &special), 0);
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 10, &rows), 0);
  ASSERT_EQ(rows.rowCount, 1);
  EXPECT_EQ(rows.cols[1].tag, BT_WSTR);
  uint16_t units[3];
  // The two UTF-8 bytes of the accented letter become the single unit 0xE9, so the name fills two
  // units and a terminating 0. Copying avoids assuming that the cell is aligned for uint16_t.
  std::memcpy(units, CB_Cell(&rows.cols[1], 0), sizeof units);
  EXPECT_EQ(units[0], u'K');
  EXPECT_EQ(units[1], 0xE9);
  EXPECT_EQ(units[2], 0);
  CatalogArgs other{{nullptr, nullptr, "U"}, {}};
  ASSERT_EQ(fake.ops().DRV_DDStatistics(stmt, &other), 0);
  ASSERT_EQ(fake.ops().DRV_Fetch(stmt, 10, &rows), 0);
  // Even without rows the result has the 13 columns of the statistics layout, so a reader can look
  // at the column tags first.
  EXPECT_EQ(rows.colCount, 13);
  EXPECT_EQ(rows.rowCount, 0);
  cat.Fail(AGENT_SLOT_DRV_DDTables, {std::nullopt, std::nullopt, "X"}, ERR_GENERAL);
  CatalogArgs tables{{nullptr, nullptr, "X"}, {}};
  // Unlike a fetch error, a scripted failure is returned by the catalog call itself; 15 is the
  // value of ERR_GENERAL.
  EXPECT_EQ(fake.ops().DRV_DDTables(stmt, &tables), 15);
  RB_Destroy(&rows);

  const std::vector<CatalogCall> calls = cat.CatalogCalls();
  // Primary keys, special columns, statistics and tables: the unscripted call and the failing one
  // are logged like the others.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].slot, AGENT_SLOT_DRV_DDSpecialColumns);
  EXPECT_EQ(calls[1].names[2], "T");
  // A null argument is logged as having no value, which keeps it apart from an empty name.
  EXPECT_FALSE(calls[1].names[0].has_value());
  EXPECT_EQ(calls[1].options[0], 1);
  ASSERT_EQ(fake.ops().DRV_FreeStmt(stmt), 0);
  EXPECT_EQ(cat.OpenStatements(), 0);
  // The count is of calls made, so it stays 1 although the statement has been freed.
  EXPECT_EQ(cat.Count(AGENT_SLOT_DRV_AllocStmt), 1);
  ASSERT_EQ(fake.ops().DRV_Disconnect(conn), 0);
  ASSERT_EQ(fake.ops().DRV_FreeServer(server), 0);
}

}  // namespace
