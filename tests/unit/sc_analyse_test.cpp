// Statement analysis and the cursor-type decision, over the fake agent with
// the scripted catalog.
#include "scrs/cursor/sc_analyse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/sql/sql_analysis.h"
#include "scrs/cursor/ss.h"
#include "tests/support/capture.h"
#include "tests/support/cursor_settings.h"
#include "tests/support/fake_agent.h"
#include "tests/support/scripted_catalog.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

using std::nullopt;

// Short names for the three catalog slots that the fixture scripts: the table look-up, the column
// list and the key query.
constexpr AgentSlot kTables = AGENT_SLOT_DRV_DDTables;
constexpr AgentSlot kColumns = AGENT_SLOT_DRV_DDColumns;
constexpr AgentSlot kSpecial = AGENT_SLOT_DRV_DDSpecialColumns;

// The log checks compare whole lines, so these must match the logged text to the character,
// newline included. The cursor-type line comes before the concurrency line wherever both are
// expected.
constexpr char kSwitchedStatic[] = "scs_p_ChangeCursorType: Switched to static cursor\n";
constexpr char kSwitchedReadOnly[] = "scs_p_ChangeCursorType: Switched to read-only concurrency\n";

// An agent statement's cursor state over the fake agent and the scripted
// catalog: table T (A INTEGER key, B VARCHAR), table U (X INTEGER key, Y
// VARCHAR), table N (no key columns), all in schema PUBLIC; identifiers
// unquoted and upper-case.
class Analyse : public testing::Test {
 protected:
  // The order matters: the catalog's answers go into the fake's operations table before anything
  // connects, and server, connection and statement are allocated from parent to child. The cursor
  // state comes last, since it needs the statement, the connection and the holder.
  void SetUp() override {
    JDBC_LibReady = 1;  // set by the library's start-up in a driver
    catalog_.Fill(&fake_.ops());
    ASSERT_EQ(fake_.ops().DRV_AllocServer(nullptr, &server_), 0);
    AgentConnectRequest request{};
    ASSERT_EQ(fake_.ops().DRV_Connect(server_, &request, &conn_), 0);
    ASSERT_EQ(fake_.ops().DRV_AllocStmt(conn_, &stmt_), 0);
    // The holder borrows the operations table that the catalog has just filled, so calls made
    // through it reach both the fake agent and the scripted catalog.
    holder_ = {AGH_THREAD_SAFE, &fake_.ops()};
    ASSERT_EQ(TestCursorSettings(&state_, stmt_, conn_, &holder_, nullptr), 0);
    // The keyset is a fixture member, not a heap block. It needs its cache initialised by hand,
    // and TearDown clears it without freeing the structure itself.
    DSC_Init(&keyset_.cache);
    state_.keyset = &keyset_;
    ASSERT_EQ(SS_Create(&state_.staticResult), 0);
    Table("T", {{"A", 4}, {"B", 12}}, "A");
    Table("U", {{"X", 4}, {"Y", 12}}, "X");
    Table("N", {{"V", 12}}, nullptr);
    // The agent describes one result column, A, whatever the statement says. An unparsed SELECT
    // depends on this answer to be accepted as a static cursor.
    fake_.SetResultColumns({FakeColumn{.name = "A"}});
  }
  // Releases what the analysis left in the state, then the agent handles from child to parent:
  // auxiliary statements, main statement, connection, server. The EXPECTs on the handles make a
  // failed release fail the test that caused it.
  void TearDown() override {
    scs_p_ResetAnalysis(&state_);
    KS_Clear(&keyset_);
    if (keyset_.keyRows != nullptr) heap_Free(keyset_.keyRows);
    SS_Destroy(&state_.staticResult);
    // Table records own further memory and need their own release function; the elements of the
    // other arrays are freed with the array.
    arr_Free(&state_.tables, scr_FreeTableRec);
    arr_Free(&state_.tableColumns, nullptr);
    arr_Free(&state_.orderBy, nullptr);
    arr_Free(&state_.selectColumns, nullptr);
    heap_Free(state_.text);
    TestCursorSettingsFree(&state_);
    // The analysis allocates these two on demand, so either may still be 0, for instance after a
    // forward-only statement that was not analysed or after a failed allocation.
    for (const uint32_t aux : {state_.aux1Stmt, state_.aux2Stmt}) {
      if (aux != 0) {
        EXPECT_EQ(fake_.ops().DRV_FreeStmt(aux), 0);
      }
    }
    EXPECT_EQ(fake_.ops().DRV_FreeStmt(stmt_), 0);
    EXPECT_EQ(fake_.ops().DRV_Disconnect(conn_), 0);
    EXPECT_EQ(fake_.ops().DRV_FreeServer(server_), 0);
  }

  // Scripts a table of schema PUBLIC: its look-up, its columns (name, SQL
  // type) and its key column (none: no key way answers).
  void Table(const char *name, std::vector<std::pair<std::string, int32_t>> columns, const char *key) {
    // The look-up matches '%' in the second place because the test statements name tables without
    // a schema. The answer supplies PUBLIC, and the column and key queries are scripted with that
    // name.
    catalog_.Answer(kTables, {nullopt, "%", name, ""}, {{{}, "PUBLIC", name, "TABLE"}});
    std::vector<CatalogRow> rows;
    for (const auto &[column, type] : columns) rows.push_back({{}, "PUBLIC", name, column, type, "T", 10, 10, 0});
    catalog_.Answer(kColumns, {nullopt, "PUBLIC", name, "%"}, rows);
    // The key is scripted as an INTEGER of type 4, so a column passed as key should be declared
    // with type 4 as well. Table N passes null and gets no answer here, which is what sends a
    // keyset cursor on it to static.
    if (key != nullptr) catalog_.Answer(kSpecial, {"", "PUBLIC", name}, {{2, key, 4, "INTEGER", 10, 4, 0, 1}});
  }

  // Plays the application setting its cursor options. It writes only these three fields: the
  // downgrade flag and the remembered requested values stay, so a test that reuses a lowered state
  // must clear the flags, or the next analysis restores the older request over these values.
  void Cursor(int32_t type, uint32_t concurrency, int32_t keysetSize = 0) {
    state_.cursorType = type;
    state_.concurrency = concurrency;
    state_.keysetSize = keysetSize;
  }

  // Analyses one statement on the fixture's state and returns 0 or an error number. State carries
  // over from call to call, which the tests of consecutive prepares rely on.
  int Run(const char *sql) { return scs_p_AnalyseStatement(&state_, sql); }

  // The value the analysis last set for an option of the agent statement.
  std::optional<int32_t> OptionSet(uint32_t code) {
    // Reads the fake's own record of the statement, not the cursor state, so a test can tell that
    // the agent was really asked. An option that was not set gives nullopt, which compares unequal
    // to any expected number.
    const FakeStmtRecord *s = fake_.Stmt(stmt_);
    const auto it = s->optionValues.find(code);
    if (it == s->optionValues.end()) return nullopt;
    return it->second;
  }

  // Leaves what a keyset-driven cursor holds after a fetch: keys, statuses,
  // a position, a static result row count.
  void HoldRows() {
    // Every value here differs from its reset value, so both keeping and dropping show: position 2
    // becomes 0, row count 4 becomes -1, next row 7 becomes 0. The statuses come from the
    // library's heap because the code under test frees them. Call this only when no statuses are
    // held, since the old pointer is overwritten.
    keyset_.statuses = static_cast<int16_t *>(heap_Calloc(4, sizeof(int16_t)));
    keyset_.windowStart = 3;
    state_.rowCount = 4;
    state_.position = 2;
    state_.staticResult->nextRow = 7;
    state_.mixedWindowState = -2;
  }

  // Members are destroyed in reverse order, so the fake outlives the catalog and the holder that
  // refer to its operations table.
  FakeAgent fake_;
  ScriptedCatalog catalog_;
  AgentHolder holder_{};
  Keyset keyset_{};
  CursorState state_{};
  uint32_t server_ = 0, conn_ = 0, stmt_ = 0;
};

// --- The decision, case by case ---------------------------------------------------

struct DecisionCase {
  // Becomes part of the generated test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char *name;
  int32_t type;
  uint32_t concurrency;
  int32_t keysetSize;
  const char *sql;
  int result;
  int32_t finalType;          // cursor type afterwards
  uint32_t finalConcurrency;  // concurrency afterwards
};

// Three outcomes appear. A refused statement returns its error and leaves type and concurrency as
// they were. A lowered one returns 0 and ends static and read-only, as CALL P(1) does from
// keyset-driven with CS_LOCK. The rest return 0 with the cursor untouched. An outer join shows the
// dependence on type: refused for keyset-driven and dynamic, accepted for static and forward-only.
// ORDER BY 3 over a list of two items is a syntax error.
const DecisionCase kDecisions[] = {
    {"JoinOnDynamicIsAccepted", CS_DYNAMIC, CS_READ_ONLY, 0, "SELECT T.A, U.X FROM T, U WHERE T.A = U.X", 0,
     CS_DYNAMIC, CS_READ_ONLY},
    {"GroupByOnKeyset", CS_KEYSET_DRIVEN, CS_READ_ONLY, 0, "SELECT A FROM T GROUP BY A", ERR_GROUP_BY_RESULT,
     CS_KEYSET_DRIVEN, CS_READ_ONLY},
    {"UnionOnKeyset", CS_KEYSET_DRIVEN, CS_READ_ONLY, 0, "SELECT A FROM T UNION SELECT X FROM U",
     ERR_UNION_RESULT, CS_KEYSET_DRIVEN, CS_READ_ONLY},
    {"GroupByOnDynamic", CS_DYNAMIC, CS_READ_ONLY, 0, "SELECT A FROM T GROUP BY A", ERR_GROUP_BY_RESULT,
     CS_DYNAMIC, CS_READ_ONLY},
    {"OuterJoinOnKeyset", CS_KEYSET_DRIVEN, CS_LOCK, 0, "SELECT T.A FROM T LEFT OUTER JOIN U ON T.A = U.X",
     ERR_OUTER_JOIN_SCROLL, CS_KEYSET_DRIVEN, CS_LOCK},
    {"OuterJoinOnDynamic", CS_DYNAMIC, CS_READ_ONLY, 0, "SELECT T.A FROM T LEFT OUTER JOIN U ON T.A = U.X",
     ERR_OUTER_JOIN_SCROLL, CS_DYNAMIC, CS_READ_ONLY},
    {"OuterJoinOnStatic", CS_STATIC, CS_READ_ONLY, 0, "SELECT T.A FROM T LEFT OUTER JOIN U ON T.A = U.X", 0,
     CS_STATIC, CS_READ_ONLY},
    {"OuterJoinOnForwardOnly", CS_FORWARD_ONLY, CS_READ_ONLY, 0,
     "SELECT T.A FROM T LEFT OUTER JOIN U ON T.A = U.X", 0, CS_FORWARD_ONLY, CS_READ_ONLY},
    {"NoTableOnKeyset", CS_KEYSET_DRIVEN, CS_READ_ONLY, 0, "SELECT 1", ERR_PREPARE_CURSOR_TYPE, CS_KEYSET_DRIVEN,
     CS_READ_ONLY},
    {"NoTableOnStatic", CS_STATIC, CS_READ_ONLY, 0, "SELECT 1", 0, CS_STATIC, CS_READ_ONLY},
    {"OrderByPositionBeyondTheSelectList", CS_KEYSET_DRIVEN, CS_READ_ONLY, 0, "SELECT A, B FROM T ORDER BY 3",
     ERR_SYNTAX, CS_KEYSET_DRIVEN, CS_READ_ONLY},
    {"OrderByPositionOfAnExpression", CS_KEYSET_DRIVEN, CS_READ_ONLY, 0, "SELECT A + 1, B FROM T ORDER BY 1",
     ERR_ORDER_BY_EXPRESSION, CS_KEYSET_DRIVEN, CS_READ_ONLY},
    {"TableWithoutKeysGoesStaticReadOnly", CS_KEYSET_DRIVEN, CS_LOCK, 0, "SELECT V FROM N", 0, CS_STATIC,
     CS_READ_ONLY},
    {"CallOnKeysetLockGoesStaticReadOnly", CS_KEYSET_DRIVEN, CS_LOCK, 0, "CALL P(1)", 0, CS_STATIC, CS_READ_ONLY},
    {"OtherStatementOnDynamicGoesStatic", CS_DYNAMIC, CS_READ_ONLY, 0, "CREATE TABLE Z (A INTEGER)", 0,
     CS_STATIC, CS_READ_ONLY},
    {"InsertKeepsTheCursor", CS_KEYSET_DRIVEN, CS_LOCK, 0, "INSERT INTO T (A) VALUES (1)", 0, CS_KEYSET_DRIVEN,
     CS_LOCK},
    {"PositionedUpdateOnANewStatement", CS_KEYSET_DRIVEN, CS_LOCK, 0, "UPDATE T SET B = 'x' WHERE CURRENT OF C1",
     0, CS_KEYSET_DRIVEN, CS_LOCK},
};

// Each case gets a fresh fixture, so the flags start at zero and no earlier request is there to be
// restored.
class Decision : public Analyse, public testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, ResultAndCursorAfterwards) {
  const DecisionCase &c = GetParam();
  Cursor(c.type, c.concurrency, c.keysetSize);
  EXPECT_EQ(Run(c.sql), c.result);
  EXPECT_EQ(state_.cursorType, c.finalType);
  EXPECT_EQ(state_.concurrency, c.finalConcurrency);
  // A change of either value counts as lowering. Dynamic read-only ending as static read-only
  // changes the type alone and must still set the flag, while a refused statement must leave it
  // clear.
  const bool lowered = c.finalType != c.type || c.finalConcurrency != c.concurrency;
  EXPECT_EQ((state_.flags & CSF_DOWNGRADED) != 0, lowered);
}

INSTANTIATE_TEST_SUITE_P(Statements, Decision, testing::ValuesIn(kDecisions),
                         [](const testing::TestParamInfo<DecisionCase> &info) { return info.param.name; });

// Checks which error wins when several flags are set. For join, group by and union together, the
// keyset check reports the group by and passes over the join, while the updatable check reports
// the join first. AF_NOT_SELECT alone fails the keyset check, but combined with AF_JOIN it does
// not. An outer join passes both, so its refusal for scrollable cursors in the decision table
// comes from elsewhere.
TEST(CheckQuery, FlagsGiveTheirErrorsInOrder) {
  struct Case {
    uint16_t flags;
    int keyset;
    int updatable;
  };
  const Case cases[] = {
      {0, 0, 0},
      {AF_NOT_SELECT, ERR_NOT_A_SELECT, 0},
      {AF_NOT_SELECT | AF_JOIN, 0, ERR_JOIN_RESULT},
      {AF_JOIN | AF_GROUP_BY | AF_UNION, ERR_GROUP_BY_RESULT, ERR_JOIN_RESULT},
      {AF_UNION | AF_SET_FUNCTION, ERR_UNION_RESULT, ERR_UNION_RESULT},
      {AF_SET_FUNCTION | AF_ORDER_BY, 0, ERR_SCALAR_AGGREGATE},
      {AF_OUTER_JOIN | AF_WHERE, 0, 0},
  };
  for (const Case &c : cases) {
    // Only the flags are filled in; there is no agent, text or keyset behind this state, so both
    // checks must manage with the flags alone.
    CursorState state{};
    state.analysisFlagsCopy = c.flags;
    EXPECT_EQ(scs_p_CheckKeysetQuery(&state), c.keyset) << std::hex << c.flags;
    EXPECT_EQ(scs_p_CheckUpdatable(&state), c.updatable) << std::hex << c.flags;
  }
}

// --- Lowering and asking again ------------------------------------------------------

TEST_F(Analyse, ACallLowersTheCursorAndTheNextPrepareAsksAgain) {
  Cursor(CS_KEYSET_DRIVEN, CS_LOCK);
  {
    // The inner scope ends the capture before the second prepare, so the comparison covers the
    // CALL alone. It is an exact match: two lines, type first, and nothing else logged.
    LogCapture log;
    ASSERT_EQ(Run("CALL P(1)"), 0);
    EXPECT_EQ(log.Finish(), std::string(kSwitchedStatic) + kSwitchedReadOnly);
  }
  EXPECT_EQ(OptionSet(AGENT_STMT_CURSOR_TYPE), CS_STATIC);
  EXPECT_EQ(OptionSet(AGENT_STMT_CONCURRENCY), static_cast<int32_t>(CS_READ_ONLY));
  // The application's own values are kept beside the lowered ones; the next prepare can only
  // restore them from here.
  EXPECT_EQ(state_.requestedCursorType, static_cast<uint32_t>(CS_KEYSET_DRIVEN));
  EXPECT_EQ(state_.requestedConcurrency, CS_LOCK);

  // Cursor is deliberately not called again: keyset-driven and CS_LOCK must come back from the
  // remembered request, both in the state and in the agent's options, and the downgrade flag must
  // go.
  ASSERT_EQ(Run("SELECT A, B FROM T"), 0);
  EXPECT_EQ(OptionSet(AGENT_STMT_CURSOR_TYPE), CS_KEYSET_DRIVEN);
  EXPECT_EQ(OptionSet(AGENT_STMT_CONCURRENCY), static_cast<int32_t>(CS_LOCK));
  EXPECT_EQ(state_.cursorType, CS_KEYSET_DRIVEN);
  EXPECT_EQ(state_.concurrency, CS_LOCK);
  EXPECT_EQ(state_.flags & CSF_DOWNGRADED, 0);
  ASSERT_NE(keyset_.keyColumns, nullptr);
  EXPECT_EQ(keyset_.keyColumns->count, 1u);
}

// Lowering sets the type first and the concurrency second, and does not undo the first step if the
// second is refused. A refused type leaves the cursor dynamic; a refused concurrency leaves it
// static but still with CS_VALUES. The agent's error is returned unchanged in both cases.
TEST_F(Analyse, ARefusedLoweringIs43WithItsLogLine) {
  struct Case {
    uint32_t refused;
    const char *line;
    int32_t finalType;
  };
  const Case cases[] = {
      {AGENT_STMT_CURSOR_TYPE, "scs_p_ChangeCursorType: Couldn't switch to static cursor\n", CS_DYNAMIC},
      {AGENT_STMT_CONCURRENCY,
       "scs_p_ChangeCursorType: Switched to static cursor\n"
       "scs_p_ChangeCursorType: Couldn't switch toread-only concurrency\n",
       CS_STATIC},
  };
  for (const Case &c : cases) {
    Cursor(CS_DYNAMIC, CS_VALUES);
    // The state is shared by the cases, so marks left by the previous attempt are cleared first.
    state_.flags = 0;
    fake_.SetOptionResult(c.refused, ERR_NOT_CAPABLE);
    LogCapture log;
    EXPECT_EQ(scs_p_ChangeCursorType(&state_), ERR_NOT_CAPABLE);
    EXPECT_EQ(log.Finish(), c.line);
    EXPECT_EQ(state_.cursorType, c.finalType);
    EXPECT_EQ(state_.concurrency, CS_VALUES);
    // Lifts the refusal; otherwise the refused type of the first case would stop the second before
    // it reached the concurrency.
    fake_.SetOptionResult(c.refused, 0);
  }
}

// --- Positioned statements ------------------------------------------------------------

TEST_F(Analyse, PositionedUpdateAnswersForTheLastSelectAndKeepsItsRows) {
  // A static read-only cursor accepts the join, so its analysis stays behind as the last SELECT.
  // The positioned update is then judged by that SELECT and gets the join error, although it names
  // only T itself. On a new statement the same update returns 0, as the decision table shows.
  Cursor(CS_STATIC, CS_READ_ONLY);
  ASSERT_EQ(Run("SELECT T.A, U.X FROM T, U WHERE T.A = U.X"), 0);
  HoldRows();
  EXPECT_EQ(Run("UPDATE T SET B = 'x' WHERE CURRENT OF C1"), ERR_JOIN_RESULT);
  EXPECT_EQ(state_.position, 2);
  EXPECT_EQ(state_.rowCount, 4);
  EXPECT_EQ(keyset_.windowStart, 3);
  EXPECT_NE(keyset_.statuses, nullptr);
  EXPECT_EQ(state_.staticResult->nextRow, 7);

  // A SELECT drops them.
  EXPECT_EQ(Run("SELECT A FROM T"), 0);
  // The same five marks that survived the positioned update now have their reset values, the row
  // count being -1 rather than 0.
  EXPECT_EQ(state_.position, 0);
  EXPECT_EQ(state_.rowCount, -1);
  EXPECT_EQ(keyset_.statuses, nullptr);
  EXPECT_EQ(keyset_.windowStart, 0);
  EXPECT_EQ(state_.staticResult->nextRow, 0);
  EXPECT_EQ(state_.mixedWindowState, CS_MIXED_WINDOW_NONE);
}

// --- Forward-only cursors -----------------------------------------------------------

TEST_F(Analyse, ForwardOnlyWithoutAttributesIsNeverParsed) {
  // The text would not parse, so a result of 0 already shows that the parser was skipped. The
  // remaining checks show that nothing was paid for it: no kept text, no auxiliary statements, no
  // catalog calls.
  Cursor(CS_FORWARD_ONLY, CS_READ_ONLY);
  fake_.ClearCalls();
  catalog_.ClearCalls();
  EXPECT_EQ(Run("SELECT ( FROM nowhere"), 0);
  // In these tests the kind is -1 when the parser was not run and 0 when the grammar rejected the
  // text, so the two cases can be told apart.
  EXPECT_EQ(state_.mainAnalysis.kind, -1);
  EXPECT_EQ(state_.flags & CSF_ANALYSED, 0);
  EXPECT_EQ(state_.text, nullptr);
  EXPECT_EQ(state_.aux1Stmt, 0u);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_AllocStmt), 0);
  EXPECT_TRUE(catalog_.calls.empty());

  // With an attribute, only a SELECT is analysed.
  state_.keyColumnAttr = 1;
  // The leading blanks and the lower-case keyword check that the test for SELECT skips white space
  // and ignores case, here for a statement it must pass over and below for one it must take.
  EXPECT_EQ(Run("  insert INTO T (A) VALUES (1)"), 0);
  EXPECT_EQ(state_.mainAnalysis.kind, -1);
  EXPECT_EQ(Run("  select A FROM T"), 0);
  EXPECT_EQ(state_.mainAnalysis.kind, 74);
  EXPECT_NE(state_.aux1Stmt, 0u);
  EXPECT_NE(state_.aux2Stmt, 0u);
}

TEST_F(Analyse, AuxiliaryStatementThatCannotBeMadeIs15) {
  Cursor(CS_KEYSET_DRIVEN, CS_READ_ONLY);
  // The count runs from this call, not from the statement allocated in SetUp: the first auxiliary
  // statement succeeds and the second fails. The agent's memory error reaches the caller as
  // ERR_GENERAL, and the first statement stays in the state for TearDown to free.
  fake_.FailAt(AGENT_SLOT_DRV_AllocStmt, 2, ERR_NO_MEMORY);
  EXPECT_EQ(Run("SELECT A FROM T"), ERR_GENERAL);
  EXPECT_NE(state_.aux1Stmt, 0u);
  EXPECT_EQ(state_.aux2Stmt, 0u);
}

// --- A SELECT the grammar rejects ----------------------------------------------------

TEST_F(Analyse, UnparsedSelectOnAKeysetCursorRunsStaticReadOnlyWithoutThePreviousKeyset) {
  Cursor(CS_KEYSET_DRIVEN, CS_LOCK);
  // A good SELECT goes first so that there is a keyset to go stale. If its key columns outlived
  // the rejected statement, they would describe a query that is no longer the one prepared.
  ASSERT_EQ(Run("SELECT A, B FROM T"), 0);
  ASSERT_NE(keyset_.keyColumns, nullptr);
  HoldRows();

  const char *sql = "SELECT A % 5 FROM T";
  LogCapture log;
  EXPECT_EQ(Run(sql), 0);
  const std::string lines = log.Finish();
  // Searching backwards from position 0 makes this a starts-with test. Whatever else is logged
  // after the failure line is left open, but the two switch lines must follow one another
  // directly.
  EXPECT_EQ(lines.rfind(std::string("SCR_AnalyseSQL failed: ") + sql + "\n", 0), 0u) << lines;
  EXPECT_NE(lines.find(std::string(kSwitchedStatic) + kSwitchedReadOnly), std::string::npos) << lines;
  EXPECT_EQ(state_.cursorType, CS_STATIC);
  EXPECT_EQ(state_.concurrency, CS_READ_ONLY);
  EXPECT_NE(state_.flags & CSF_DOWNGRADED, 0);
  // The previous statement's keyset, position and static result are gone.
  EXPECT_EQ(keyset_.keyColumns, nullptr);
  EXPECT_EQ(keyset_.statuses, nullptr);
  EXPECT_EQ(state_.position, 0);
  EXPECT_EQ(state_.rowCount, -1);
  EXPECT_EQ(state_.staticResult->nextRow, 0);
  EXPECT_EQ(state_.analysisFlagsCopy, AF_NOT_SELECT);
  // With no parse there is nothing to regenerate, so the text is kept exactly as the application
  // wrote it.
  EXPECT_STREQ(state_.text, sql);

  // The next prepare asks for the application's values again.
  EXPECT_EQ(Run("SELECT A FROM T"), 0);
  EXPECT_EQ(state_.cursorType, CS_KEYSET_DRIVEN);
  EXPECT_EQ(state_.concurrency, CS_LOCK);
}

// A rejected SELECT is still run if the agent can describe its result: scrollable cursors then end
// static and read-only, and a forward-only cursor keeps even CS_LOCK. If the description fails,
// the statement is a syntax error and the cursor is not lowered.
TEST_F(Analyse, UnparsedSelectByCursor) {
  struct Case {
    const char *name;
    int32_t type;
    uint32_t concurrency;
    int32_t keysetSize;
    bool described;  // the agent describes a result column
    int result;
    int32_t finalType;
    uint32_t finalConcurrency;
  };
  const Case cases[] = {
      {"mixed", CS_KEYSET_DRIVEN, CS_READ_ONLY, 5, true, 0, CS_STATIC, CS_READ_ONLY},
      {"dynamic", CS_DYNAMIC, CS_READ_ONLY, 0, true, 0, CS_STATIC, CS_READ_ONLY},
      {"static values", CS_STATIC, CS_VALUES, 0, true, 0, CS_STATIC, CS_READ_ONLY},
      {"static read-only", CS_STATIC, CS_READ_ONLY, 0, true, 0, CS_STATIC, CS_READ_ONLY},
      {"forward-only", CS_FORWARD_ONLY, CS_LOCK, 0, true, 0, CS_FORWARD_ONLY, CS_LOCK},
      {"keyset, nothing described", CS_KEYSET_DRIVEN, CS_LOCK, 0, false, ERR_SYNTAX, CS_KEYSET_DRIVEN, CS_LOCK},
  };
  // Without an attribute a forward-only cursor would skip the parser and leave the kind at -1, not
  // the 0 expected of every case below.
  state_.baseColumnAttr = 1;  // forward-only analyses SELECTs
  for (const Case &c : cases) {
    // Most cases end lowered. With the flag still set, the next analysis would restore the
    // previous case's request over the cursor chosen here.
    state_.flags = 0;
    Cursor(c.type, c.concurrency, c.keysetSize);
    if (!c.described) fake_.FailAt(AGENT_SLOT_DRV_DescribeCols, 1, ERR_GENERAL);
    EXPECT_EQ(Run("SELECT A FROM T -- a comment the grammar does not take"), c.result) << c.name;
    EXPECT_EQ(state_.cursorType, c.finalType) << c.name;
    EXPECT_EQ(state_.concurrency, c.finalConcurrency) << c.name;
    EXPECT_EQ(state_.mainAnalysis.kind, 0) << c.name;
  }
}

// A statement other than a SELECT that the grammar rejects runs as written,
// the cursor lowered as for any other statement, unless it may be
// positioned: a positioned UPDATE or DELETE must be rewritten by the layer.
TEST_F(Analyse, UnparsedOtherStatementRunsAsWrittenUnlessPositioned) {
  struct Case {
    const char *name;
    int32_t type;
    const char *sql;
    int result;
  };
  // Only the words CURRENT and OF, separated by white space, mark a statement as possibly
  // positioned. Case is ignored and a line break counts as white space, so "current\n  of"
  // matches. CURRENT_OF and RECURRENT do not, so that update runs as written.
  const Case cases[] = {
      {"searched update", CS_KEYSET_DRIVEN, "UPDATE T SET B = A % 5 WHERE A = 2", 0},
      {"insert with a comment", CS_DYNAMIC, "INSERT INTO T (A) VALUES (1) -- one row", 0},
      {"delete with an operator the grammar lacks", CS_STATIC, "DELETE FROM T WHERE A % 2 = 0", 0},
      {"a column named like the clause", CS_KEYSET_DRIVEN, "UPDATE T SET CURRENT_OF = A % 5, RECURRENT = 1", 0},
      {"positioned update", CS_KEYSET_DRIVEN, "UPDATE T SET B = A % 5 WHERE CURRENT OF C1", ERR_SYNTAX},
      {"positioned delete over lines", CS_DYNAMIC, "delete from T where current\n  of C1 -- x", ERR_SYNTAX},
      // Literals are not told apart: the text keeps the analyser's error.
      {"clause inside a literal", CS_KEYSET_DRIVEN, "UPDATE T SET B = 'current of ' || (A % 5)", ERR_SYNTAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Cursor(c.type, CS_LOCK);
    // Gives the statement under test a previous SELECT with rows to drop. It also has to succeed
    // under each of the three cursor types used in the table.
    ASSERT_EQ(Run("SELECT A, B FROM T"), 0);
    HoldRows();
    fake_.ClearCalls();
    EXPECT_EQ(Run(c.sql), c.result);
    // Describing the result is the fallback for a SELECT; these statements are decided from their
    // text alone.
    EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_DescribeCols), 0);
    EXPECT_EQ(state_.mainAnalysis.kind, 0);
    if (c.result == 0) {
      // Run as any other statement: lowered, the previous rows dropped.
      EXPECT_EQ(state_.cursorType, CS_STATIC);
      EXPECT_EQ(state_.concurrency, CS_READ_ONLY);
      EXPECT_NE(state_.flags & CSF_DOWNGRADED, 0);
      EXPECT_EQ(keyset_.statuses, nullptr);
      EXPECT_EQ(state_.position, 0);
      EXPECT_EQ(state_.rowCount, -1);
      EXPECT_EQ(state_.staticResult->nextRow, 0);
    } else {
      EXPECT_EQ(state_.cursorType, c.type);
      EXPECT_EQ(state_.concurrency, CS_LOCK);
    }
    // The next prepare asks for the application's values again.
    EXPECT_EQ(Run("SELECT A FROM T"), 0);
    // Restoring the request also readies the state for the next case, and this SELECT drops the
    // held rows before HoldRows allocates new statuses.
    EXPECT_EQ(state_.cursorType, c.type);
    EXPECT_EQ(state_.concurrency, CS_LOCK);
  }
}

// --- What a scrollable SELECT collects -------------------------------------------------

TEST_F(Analyse, OrderByPositionsBecomeNamesInTheKeptText) {
  // Positions count items of the select list, not columns of the table: in "B, A" item 2 is A and
  // item 1 is B, so ORDER BY 2, 1 becomes ORDER BY A, B.
  Cursor(CS_DYNAMIC, CS_READ_ONLY);
  ASSERT_EQ(Run("SELECT B, A FROM T ORDER BY 2, 1"), 0);
  // The regenerated statement, in the regeneration's layout.
  EXPECT_STREQ(state_.text, "SELECT  B, A FROM T     ORDER BY A , B  ");
  ASSERT_NE(state_.orderBy, nullptr);
  EXPECT_EQ(state_.orderBy->count, 2u);
  // Key A is named by the first item: the seek orders by it alone.
  EXPECT_EQ(state_.orderingCount, 1);
  const auto *key = static_cast<const TblColDesc *>(arr_At(keyset_.keyColumns, 0));
  EXPECT_EQ(key->orderMark, 1);
  // A dynamic cursor compares the table columns.
  ASSERT_NE(state_.tableColumns, nullptr);
  EXPECT_EQ(state_.tableColumns->count, 2u);
}

TEST_F(Analyse, CompareMode2TakesSelectColumnTypesFromTheTable) {
  // The types must follow the select list, B (12) then A (4), not the table's order of A then B.
  // The fake describes just one result column, so two typed entries have to draw on the scripted
  // columns of T.
  Cursor(CS_KEYSET_DRIVEN, CS_VALUES);
  state_.compareMode = 2;
  state_.paramTypesRequired = 1;
  ASSERT_EQ(Run("SELECT B, A FROM T"), 0);
  ASSERT_NE(state_.selectColumns, nullptr);
  ASSERT_EQ(state_.selectColumns->count, 2u);
  EXPECT_EQ(static_cast<const TblColDesc *>(arr_At(state_.selectColumns, 0))->sqlType, 12);
  EXPECT_EQ(static_cast<const TblColDesc *>(arr_At(state_.selectColumns, 1))->sqlType, 4);
}

}  // namespace

namespace {

// A forward-only cursor with the key attribute set needs the key in its result. B alone lacks it,
// so A is appended and the new text is prepared on the same statement. The analysis does not
// prepare the original text itself, which is why exactly one prepare is counted.
TEST_F(Analyse, ForwardOnlySelectListGetsItsKeyAndIsPreparedAgain) {
  Cursor(CS_FORWARD_ONLY, CS_READ_ONLY);
  state_.keyColumnAttr = 1;
  fake_.ClearCalls();
  ASSERT_EQ(Run("SELECT B FROM T"), 0);
  EXPECT_NE(state_.flags & CSF_SELECT_REWRITTEN, 0);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Prepare), 1);
  EXPECT_EQ(fake_.Stmt(stmt_)->sql, "SELECT  B, A FROM T      ");
  ASSERT_NE(keyset_.keyColumns, nullptr);
  EXPECT_EQ(keyset_.keyColumns->count, 1u);
  EXPECT_EQ(keyset_.tableCount, 1);

  // A list that holds its key already is not prepared again (the flag says
  // the analysis ran).
  fake_.ClearCalls();
  // The calls were cleared just before, so a count of zero speaks for this statement alone: A is
  // already in the list and the text sent to the agent needs no change.
  ASSERT_EQ(Run("SELECT A, B FROM T"), 0);
  EXPECT_EQ(state_.flags & CSF_SELECT_REWRITTEN, CSF_SELECT_REWRITTEN);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Prepare), 0);
}

}  // namespace
