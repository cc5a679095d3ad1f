// The cursor layer's statement operations and statement creation, over the
// fake agent with the scripted catalog and scripted rows. The layer is
// installed over the fake's table (each TEST runs in its own process, so the
// once-per-process installation starts afresh), and the layer finds the
// fake's statements through lookups of the test: one cursor state per
// statement, "prepared" once the fake holds a text for it.
#include "scrs/cursor/sc_stmt.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"
#include "scrs/sql/parse_tree.h"
#include "scrs/cursor/rowset.h"
#include "scrs/cursor/scs_install.h"
#include "scrs/cursor/ss.h"
#include "tests/support/capture.h"
#include "tests/support/fake_agent.h"
#include "tests/support/scripted_catalog.h"
#include "tests/support/scripted_rows.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

using std::nullopt;

// The agent's side of each statement, as the JDBC agent keeps it.
struct StmtRec {
  // Allocated by the first lookup of the statement and released in TearDown. The record outlives
  // the fake's own statement, so a test can still read the state after DRV_FreeStmt.
  CursorState *state = nullptr;
  uint32_t maxLength = 0;
};
// At file scope because the lookups are plain function pointers and cannot carry a fixture
// pointer. TearDown empties the map.
std::map<uint32_t, StmtRec> g_stmts;
FakeAgent *g_fake = nullptr;

// Answers the layer's question about a statement from two sources: the text comes from the fake's
// record, the cursor state from g_stmts. The state is made on the first lookup, so the same
// pointer comes back for as long as the test runs.
bool LookupStmt(uint32_t stmt, AgentStmtCursorView *out) {
  FakeStmtRecord *rec = g_fake->Stmt(stmt);
  // An unknown handle leaves before g_stmts is indexed, because operator[] would otherwise add an
  // empty record for it.
  if (rec == nullptr) return false;
  StmtRec &s = g_stmts[stmt];
  if (s.state == nullptr) {
    // What the agent's hook makes at allocation: a state with the defaults.
    s.state = static_cast<CursorState *>(heap_Calloc(1, sizeof(CursorState)));
    (void)SCS_Init(s.state, static_cast<int32_t>(stmt), rec->conn, nullptr, nullptr);
  }
  out->record = &s;
  out->cursor = s.state;
  // Derived from the text at each lookup and not stored, so a statement whose text the fake has
  // dropped counts as unprepared again.
  out->prepared = !rec->sql.empty();
  // A plain search: a question mark inside a string literal would count as a marker too. The texts
  // in these tests have none there.
  out->hasMarkers = rec->sql.find('?') != std::string::npos;
  // Points into the fake's own string, so it holds only until that statement's text changes or its
  // record goes away.
  out->text = rec->sql.empty() ? nullptr : rec->sql.c_str();
  out->maxLength = s.maxLength;
  return true;
}

bool ConnLive(uint32_t conn) { return g_fake->Conn(conn) != nullptr; }

constexpr ScsAgentLookups kLookups = {LookupStmt, ConnLive};

// One parameter row on the heap, as the execution code hands it over (one
// integer column).
RowBuffer *OneParamRow() {
  // The caller passes the buffer on to a layer call and does not free it afterwards. Each call
  // therefore needs a row of its own.
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  EXPECT_EQ(ScriptedRows::current()->MakeRows(1, 1, rows), 0);
  return rows;
}

// Tests reach the agent by two routes: layer_ goes through the cursor layer, while fake_.ops()
// calls the table beneath it directly. Comparing the two shows what the layer added, held back or
// passed down.
class StmtOps : public testing::Test {
 protected:
  // The fake's table is filled before the layer is installed over it, and layer_ is read only
  // after the installation has replaced the table in holder_. The connection is opened directly on
  // the fake, so the layer's part starts with the first Alloc.
  void SetUp() override {
    JDBC_LibReady = 1;
    g_fake = &fake_;
    rows_.Fill(&fake_.ops());     // result rows of every statement
    catalog_.Fill(&fake_.ops());  // catalog results over them
    holder_ = {AGH_THREAD_SAFE, &fake_.ops()};
    ASSERT_EQ(SCS_LayerInstall(&holder_), &holder_);
    layer_ = holder_.table;
    SCS_SetAgentLookups(&kLookups);
    ASSERT_EQ(fake_.ops().DRV_AllocServer(nullptr, &server_), 0);
    AgentConnectRequest request{};
    ASSERT_EQ(fake_.ops().DRV_Connect(server_, &request, &conn_), 0);
    // Table T has the single key column A. The keyset tests rely on that when they expect ORDER BY
    // A.
    Table("T", {{"A", 4}, {"B", 12}}, "A");
    fake_.SetResultColumns({FakeColumn{.name = "A"}, FakeColumn{.name = "B"}});
  }
  // Lookups are withdrawn before the states they hand out are freed.
  void TearDown() override {
    SCS_SetAgentLookups(nullptr);
    for (auto &[handle, s] : g_stmts) {
      // Destroying releases only what the state holds. The structure itself came from heap_Calloc
      // in LookupStmt and needs its own heap_Free, in this order.
      SCS_Destroy(s.state);
      heap_Free(s.state);
    }
    g_stmts.clear();
    EXPECT_EQ(fake_.ops().DRV_Disconnect(conn_), 0);
    EXPECT_EQ(fake_.ops().DRV_FreeServer(server_), 0);
  }

  // Scripts the catalog answers for one table: the table itself, its columns and, if a key is
  // given, its row identifier. A null key leaves the special-columns question without an answer
  // here.
  void Table(const char *name, std::vector<std::pair<std::string, int32_t>> columns, const char *key) {
    catalog_.Answer(AGENT_SLOT_DRV_DDTables, {nullopt, "%", name, ""}, {{{}, "PUBLIC", name, "TABLE"}});
    std::vector<CatalogRow> rows;
    for (const auto &[column, type] : columns) rows.push_back({{}, "PUBLIC", name, column, type, "T", 10, 10, 0});
    // The tables question is scripted with the schema pattern "%", but this one with PUBLIC, the
    // schema that the first answer reports.
    catalog_.Answer(AGENT_SLOT_DRV_DDColumns, {nullopt, "PUBLIC", name, "%"}, rows);
    if (key != nullptr)
      catalog_.Answer(AGENT_SLOT_DRV_DDSpecialColumns, {"", "PUBLIC", name}, {{2, key, 4, "INTEGER", 10, 4, 0, 1}});
  }

  // A statement allocated through the layer, with its state.
  uint32_t Alloc() {
    uint32_t stmt = 0;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile
    // in a function that returns one.
    EXPECT_EQ(layer_->DRV_AllocStmt(conn_, &stmt), 0);
    return stmt;
  }
  // Indexing adds an empty record for a handle never looked up, so call this only with handles
  // that came from Alloc.
  CursorState *State(uint32_t stmt) { return g_stmts[stmt].state; }
  // Writes the state's fields directly instead of setting statement options, so the combination is
  // in force at once and nothing is sent to the agent. Call it before the prepare that should act
  // on it.
  void Cursor(uint32_t stmt, int32_t type, uint32_t concurrency) {
    State(stmt)->cursorType = type;
    State(stmt)->concurrency = concurrency;
  }

  // Declared first and so destroyed last: the other members have written into its table or point
  // to it.
  FakeAgent fake_;
  ScriptedCatalog catalog_;
  // Has 25 rows unless a test changes total. The forward-only test counts on this with rowsets of
  // 10, 10 and 5.
  ScriptedRows rows_{25};
  AgentHolder holder_{};
  const AgentOps *layer_ = nullptr;
  uint32_t server_ = 0, conn_ = 0;
};

// --- Creation --------------------------------------------------------------------------------

TEST_F(StmtOps, CreateTakesAnswersOnlyOnSuccessAndKeepsTheAllStaticFlag) {
  fake_.SetInfo(AGENT_HAS_PARAM_ARRAYS, 1);
  fake_.SetInfo(AGENT_NEED_BIND, 1);
  fake_.SetInfo(AGENT_MAX_PARAMS, 100);
  fake_.SetInfo(agent_GetInfoIntCode(SQL_NULL_COLLATION), SQL_NC_START);
  fake_.SetInfo(agent_GetInfoIntCode(SQL_CATALOG_USAGE), 0);
  fake_.SetInfoText(agent_GetInfoTextCode(SQL_IDENTIFIER_QUOTE_CHAR), " ");
  fake_.SetInfoText(agent_GetInfoTextCode(SQL_DBMS_NAME), "HSQL Database Engine");
  // Neither the lock-by-update flag, the identifier cases nor the user name
  // is answered: their defaults stay.
  CursorState state{};
  // The two preset fields test opposite rules: allStatic must survive creation, while the junk
  // value 99 must give way to the default SQL_IC_UPPER.
  state.allStatic = 1;
  state.identifierCase = 99;
  // Holds the fake's bare table, so SCS_Create is tested by itself without the installed layer.
  AgentHolder lower{AGH_THREAD_SAFE, &fake_.ops()};
  uint32_t stmt = 0;
  ASSERT_EQ(fake_.ops().DRV_AllocStmt(conn_, &stmt), 0);
  ASSERT_EQ(SCS_Create(&state, static_cast<int32_t>(stmt), conn_, &lower, &state), 0);
  EXPECT_EQ(state.allStatic, 1u);
  EXPECT_EQ(state.terminatorCount, 1u);
  EXPECT_EQ(state.paramTypesRequired, 1u);
  EXPECT_EQ(state.lockByUpdate, 0u);
  EXPECT_EQ(state.maxParams, 100);
  EXPECT_EQ(state.quoteChar, '\0');  // a blank quote: no quoting
  EXPECT_EQ(state.identifierCase, static_cast<uint32_t>(SQL_IC_UPPER));
  EXPECT_EQ(state.quotedIdentifierCase, static_cast<uint32_t>(SQL_IC_MIXED));
  EXPECT_EQ(state.nullCollation, SQL_NC_START);
  // The catalog usage was answered with 0, which means that catalogs are supported nowhere in a
  // statement.
  EXPECT_EQ(state.noCatalogs, 1u);
  ASSERT_NE(state.dbmsName, nullptr);
  EXPECT_STREQ(state.dbmsName, "HSQL Database Engine");
  EXPECT_EQ(state.userName, nullptr);
  EXPECT_EQ(state.mixedWindowState, CS_MIXED_WINDOW_NONE);
  // -1 means that no positioned operation has counted rows yet. 0 cannot serve for that, as it is
  // a valid count.
  EXPECT_EQ(state.rowsAffected, -1);
  EXPECT_EQ(state.mainAnalysis.kind, -1);
  EXPECT_NE(state.keyset, nullptr);
  EXPECT_NE(state.staticResult, nullptr);
  EXPECT_NE(state.longValues, nullptr);
  // The state lives on the stack, so destruction must release the members and leave the structure
  // alone. It also clears the pointers, which is what lets the second call below do nothing.
  SCS_Destroy(&state);
  EXPECT_EQ(state.keyset, nullptr);
  EXPECT_EQ(state.staticResult, nullptr);
  EXPECT_EQ(state.dbmsName, nullptr);
  SCS_Destroy(&state);  // a second destruction does nothing more
  EXPECT_EQ(fake_.ops().DRV_FreeStmt(stmt), 0);

  // A quote character is kept as answered.
  fake_.SetInfoText(agent_GetInfoTextCode(SQL_IDENTIFIER_QUOTE_CHAR), "\"");
  CursorState quoted{};
  ASSERT_EQ(SCS_Create(&quoted, 0, conn_, &lower, nullptr), 0);
  EXPECT_EQ(quoted.quoteChar, '"');
  SCS_Destroy(&quoted);
}

TEST_F(StmtOps, AllocationMakesTheStateAndAnAllStaticStatementStatic) {
  const uint32_t plain = Alloc();
  ASSERT_NE(State(plain), nullptr);
  EXPECT_NE(State(plain)->keyset, nullptr);
  EXPECT_EQ(State(plain)->holder, SCS_LowerBinding());
  // For an ordinary statement no cursor type goes down to the agent. The all-static one below
  // differs in just this.
  EXPECT_EQ(fake_.Stmt(plain)->optionValues.count(AGENT_STMT_CURSOR_TYPE), 0u);

  // The agent sets the all-static flag at allocation, before the layer's
  // creation: the wrapped allocation sets it on the state the lookup makes.
  static int (*s_inner)(uint32_t, uint32_t *) = nullptr;
  // The original slot is kept in a static because a lambda must be without captures to convert to
  // a function pointer.
  const auto inner = fake_.ops().DRV_AllocStmt;
  s_inner = inner;
  // The slot is swapped after the installation, so the wrapper runs only if the layer reads the
  // lower table at the time of the call.
  fake_.ops().DRV_AllocStmt = [](uint32_t conn, uint32_t *out) {
    const int rc = s_inner(conn, out);
    AgentStmtCursorView view{};
    if (rc == 0 && LookupStmt(*out, &view)) view.cursor->allStatic = 1;
    return rc;
  };
  const uint32_t mase = Alloc();
  EXPECT_EQ(State(mase)->allStatic, 1u);
  EXPECT_EQ(fake_.Stmt(mase)->optionValues[AGENT_STMT_CURSOR_TYPE], CS_STATIC);
  // Put back at once, otherwise later allocations would be all-static too.
  fake_.ops().DRV_AllocStmt = inner;

  // Freeing through the layer frees the auxiliary statements too.
  Cursor(plain, CS_STATIC, CS_READ_ONLY);
  ASSERT_EQ(layer_->DRV_Prepare(plain, "SELECT A, B FROM T"), 0);
  // Remembered before the free, which sets the field to 0. The handle is still needed to ask the
  // fake whether the statement is gone.
  const uint32_t aux1 = State(plain)->aux1Stmt;
  ASSERT_NE(aux1, 0u);
  EXPECT_EQ(layer_->DRV_FreeStmt(plain), 0);
  EXPECT_EQ(fake_.Stmt(aux1), nullptr);
  EXPECT_EQ(State(plain)->aux1Stmt, 0u);
  EXPECT_EQ(layer_->DRV_FreeStmt(0x0BAD0BAD), ERR_BAD_ARGUMENT);
}

// --- Execute -----------------------------------------------------------------------------------

TEST_F(StmtOps, ExecuteWithoutPrepareIsASequenceErrorAndLogged) {
  const uint32_t stmt = Alloc();
  // Must exist before the call whose message it is to catch.
  LogCapture log;
  EXPECT_EQ(layer_->DRV_Execute(stmt), ERR_FUNCTION_SEQUENCE);
  EXPECT_NE(log.Finish().find("execute without prior prepare\n"), std::string::npos);
  // The layer refuses by itself, and the agent sees no execute.
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Execute), 0);
  EXPECT_EQ(layer_->DRV_Execute(0x0BAD0BAD), ERR_BAD_ARGUMENT);
}

TEST_F(StmtOps, AfterCloseScrollingWaitsForAnExecuteThatPreparesAndSendsAgain) {
  // Set before the allocation, because creating the state is what reads the agent's capabilities.
  fake_.SetInfo(AGENT_NEED_BIND, 1);
  const uint32_t stmt = Alloc();
  Cursor(stmt, CS_STATIC, CS_VALUES);  // a static cursor that may change rows needs the gate
  const char *sql = "INSERT INTO T VALUES (?, 'x')";
  ASSERT_EQ(layer_->DRV_Prepare(stmt, sql), 0);
  EXPECT_NE(State(stmt)->flags & CSF_BY_CURSOR_LAYER, 0);
  ASSERT_EQ(layer_->DRV_SetParamData(stmt, OneParamRow()), 0);
  const AgentParamType type{SQL_INTEGER, SQL_C_CHAR, 10, 0, 1};
  ASSERT_EQ(layer_->DRV_SetParamTypes(stmt, 1, &type), 0);
  ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
  ASSERT_EQ(layer_->DRV_CloseCursor(stmt), 0);

  RowsetStatusTable *rowset = nullptr;
  int32_t fetched = -1, count = 0;
  // The close ended the cursor's executed state, so both fetch calls are refused until the next
  // execute.
  EXPECT_EQ(layer_->DRV_ScrollFetch(stmt, &rowset, 1, &fetched, &count, FETCH_NEXT), ERR_CURSOR_STATE);
  EXPECT_EQ(rowset, nullptr);
  EXPECT_EQ(layer_->DRV_ExtendedFetch(stmt, &rowset, 1, &fetched, &count), ERR_CURSOR_STATE);

  // From here the log holds only the second execute, so the order below is not mixed with the
  // first prepare and its parameters.
  fake_.ClearCalls();
  ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
  // The close dropped the agent's statement: prepare, rows, types, execute.
  std::vector<int32_t> order;
  // The log covers all handles, so calls on other statements, such as the auxiliary ones, are
  // filtered out.
  for (const FakeCall &c : fake_.calls())
    if (c.handle == stmt) order.push_back(c.slot);
  EXPECT_EQ(order, (std::vector<int32_t>{AGENT_SLOT_DRV_Prepare, AGENT_SLOT_DRV_SetParamData,
                                         AGENT_SLOT_DRV_SetParamTypes, AGENT_SLOT_DRV_Execute}));
  EXPECT_EQ(fake_.Stmt(stmt)->sql, sql);
  // The test handed its row over only once. Finding it here again shows that the layer kept the
  // parameters across the close and sent them anew.
  ASSERT_NE(fake_.Stmt(stmt)->params, nullptr);
  EXPECT_EQ(fake_.Stmt(stmt)->params->rowCount, 1);
  ASSERT_EQ(fake_.Stmt(stmt)->paramTypes.size(), 1u);
  EXPECT_EQ(fake_.Stmt(stmt)->paramTypes[0].sqlType, SQL_INTEGER);
  EXPECT_NE(State(stmt)->flags & CSF_BY_CURSOR_LAYER, 0);
  EXPECT_EQ(State(stmt)->flags & CSF_PREPARE_NEEDED, 0);
}

TEST_F(StmtOps, ReadOnlyStaticSelectIsCachedAtExecuteAndReadFromTheCache) {
  rows_.total = 3;
  struct Case {
    uint32_t concurrency;
    int closes;  // agent result closed after caching
  };
  for (const Case c : {Case{CS_READ_ONLY, 1}}) {
    const uint32_t stmt = Alloc();
    Cursor(stmt, CS_STATIC, c.concurrency);
    ASSERT_EQ(layer_->DRV_Prepare(stmt, "SELECT A, B FROM T"), 0);
    // Makes the count of closes below cover the execute alone.
    fake_.ClearCalls();
    ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
    EXPECT_NE(State(stmt)->flags & CSF_STATIC_CACHED, 0);
    EXPECT_EQ(State(stmt)->rowCount, 3);
    EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_CloseCursor), c.closes);
    EXPECT_NE(State(stmt)->resultCols, nullptr);  // described once
    RowBuffer rows{};
    // Three cached rows read two at a time give 2 and then 1. By now the agent's cursor is closed,
    // so the rows can only come from the cache. The buffer is reused by the second call and
    // destroyed once after it.
    ASSERT_EQ(layer_->DRV_Fetch(stmt, 2, &rows), 0);
    EXPECT_EQ(rows.rowCount, 2);
    ASSERT_EQ(layer_->DRV_Fetch(stmt, 2, &rows), 0);
    EXPECT_EQ(rows.rowCount, 1);
    RB_Destroy(&rows);
    // A row count of a scrollable SELECT comes from the cursor.
    int32_t n = 0;
    uint16_t length = 0;
    ASSERT_EQ(layer_->DRV_GetInfo(stmt, AGENT_STMT_ROW_COUNT, &n, sizeof n, &length), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(length, 4);
  }
}

TEST_F(StmtOps, EveryExecuteOfAnAllStaticStatementCachesTheWholeResult) {
  rows_.total = 4;
  const uint32_t stmt = Alloc();
  State(stmt)->allStatic = 1;
  Cursor(stmt, CS_STATIC, CS_READ_ONLY);
  ASSERT_EQ(layer_->DRV_Prepare(stmt, "SELECT A, B FROM T"), 0);
  for (int round = 0; round < 2; ++round) {
    // Rewinds the scripted rows. Without this the second round would start at row 4 of 4 and cache
    // nothing.
    rows_.next = 0;
    ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
    EXPECT_EQ(State(stmt)->rowCount, 4);
    EXPECT_EQ(rows_.next, 4);  // read whole at execute
    // Ends the cursor so that the next round is a full execute and not a repeat on an open result.
    ASSERT_EQ(layer_->DRV_CloseCursor(stmt), 0);
  }
}

TEST_F(StmtOps, UpdatableStaticRunsInTheKeyOrderOfItsKeyset) {
  rows_.total = 6;
  struct Case {
    uint32_t concurrency;
    int32_t lockByUpdate;
    const char *tail;  // how the prepared text ends
  };
  // Only CS_LOCK on an agent that does not lock by update gets the FOR UPDATE clause. If the agent
  // locks by an update, the text ends like that of CS_VALUES.
  const Case cases[] = {
      {CS_VALUES, 0, "ORDER BY A"},
      {CS_LOCK, 0, "ORDER BY A  FOR UPDATE"},
      {CS_LOCK, 1, "ORDER BY A"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "concurrency " << c.concurrency << " lock by update " << c.lockByUpdate);
    // Read when the state is created, so it is set before Alloc and each case takes a new
    // statement.
    fake_.SetInfo(AGENT_LOCK_BY_UPDATE, c.lockByUpdate);
    const uint32_t stmt = Alloc();
    Cursor(stmt, CS_STATIC, c.concurrency);
    ASSERT_EQ(layer_->DRV_Prepare(stmt, "SELECT A, B FROM T"), 0);
    // The scripted catalog keeps a read catalog result until its statement
    // is closed; the agent drops it at the next prepare.
    ASSERT_EQ(fake_.ops().DRV_CloseCursor(State(stmt)->aux1Stmt), 0);
    // Rewinds the rows so that the key query finds all six, whatever the previous case has read.
    rows_.next = 0;
    ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
    EXPECT_EQ(State(stmt)->rowCount, 6);  // the keys read on auxiliary statement 1
    EXPECT_EQ(State(stmt)->keyset->statusCount, 6);
    // The regenerated text ends with a blank; the lock clause follows it.
    std::string text = fake_.Stmt(stmt)->sql;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The two blanks after SELECT come from the regenerated text; the text given to prepare has
    // one.
    EXPECT_EQ(text.find("SELECT  A, B FROM T"), 0u) << text;
    // Guards the subtraction in the next check: the sizes are unsigned, so a shorter text would
    // wrap around and substr would throw.
    ASSERT_GE(text.size(), std::strlen(c.tail)) << text;
    // Compares just the ending. "FOR UPDATE" and "ORDER BY A" are both ten characters long, so an
    // unwanted lock clause would show up as a mismatch.
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.tail)), c.tail) << text;
    EXPECT_EQ(State(stmt)->flags & CSF_STATIC_CACHED, 0);  // read at the first fetch
  }
}

TEST_F(StmtOps, ASelectTheGrammarRejectsIsCachedAtItsFirstFetch) {
  rows_.total = 3;
  const uint32_t stmt = Alloc();
  Cursor(stmt, CS_KEYSET_DRIVEN, CS_VALUES);
  // Three names without commas do not parse, yet prepare succeeds. The cursor falls back to static
  // and read-only, which needs no key or regenerated text.
  ASSERT_EQ(layer_->DRV_Prepare(stmt, "SELECT A B C FROM T"), 0);
  EXPECT_EQ(State(stmt)->cursorType, CS_STATIC);
  EXPECT_EQ(State(stmt)->concurrency, CS_READ_ONLY);
  ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
  // Unlike the parsed read-only SELECT, which is cached at execute, this one waits for its first
  // fetch.
  EXPECT_EQ(State(stmt)->flags & CSF_STATIC_CACHED, 0);
  RowBuffer rows{};
  ASSERT_EQ(layer_->DRV_Fetch(stmt, 10, &rows), 0);
  EXPECT_EQ(rows.rowCount, 3);
  EXPECT_NE(State(stmt)->flags & CSF_STATIC_CACHED, 0);
  EXPECT_EQ(State(stmt)->rowCount, 3);
  RB_Destroy(&rows);
}

// --- More results --------------------------------------------------------------------------

TEST_F(StmtOps, MoreResultsOnlyForForwardOnlyAndReadOnlyStatic) {
  struct Case {
    int32_t type;
    uint32_t concurrency;
    bool cached;
    int32_t kind;
    bool allowed;
  };
  // Cached results split by kind: a SELECT has nothing further and is refused, while a CALL may
  // have more results and goes to the agent. An updatable static cursor is refused even for a
  // CALL.
  const Case cases[] = {
      {CS_FORWARD_ONLY, CS_READ_ONLY, false, STMT_SELECT, true},
      {CS_FORWARD_ONLY, CS_LOCK, false, STMT_SELECT, false},
      {CS_STATIC, CS_READ_ONLY, false, STMT_SELECT, true},
      {CS_STATIC, CS_READ_ONLY, true, STMT_SELECT, false},
      {CS_STATIC, CS_READ_ONLY, true, STMT_CALL, true},
      {CS_STATIC, CS_VALUES, false, STMT_CALL, false},
      {CS_KEYSET_DRIVEN, CS_READ_ONLY, false, STMT_SELECT, false},
      {CS_DYNAMIC, CS_READ_ONLY, false, STMT_CALL, false},
  };
  // The agent would always report another result, so a refusal can only come from the layer.
  fake_.SetHook(AGENT_SLOT_DRV_MoreResults, [](uint32_t) { return 0; });
  const uint32_t stmt = Alloc();
  CursorState *state = State(stmt);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " concurrency " << c.concurrency << " cached "
                                    << c.cached << " kind " << c.kind);
    Cursor(stmt, c.type, c.concurrency);
    // Replaces the whole flag word, so nothing carries over from the previous case on the shared
    // statement.
    state->flags = c.cached ? CSF_STATIC_CACHED : 0;
    state->mainAnalysis.kind = c.kind;
    // These values differ from the reset ones, so the checks after the call prove that it cleared
    // them.
    state->position = 2;
    state->rowCount = 9;
    state->staticResult->nextRow = 5;
    const int before = fake_.CallCount(AGENT_SLOT_DRV_MoreResults);
    EXPECT_EQ(layer_->DRV_MoreResults(stmt), c.allowed ? 0 : ERR_NO_MORE_RESULTS);
    EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_MoreResults) - before, c.allowed ? 1 : 0);
    // The reset happens in refused cases too: cache flag, position, row count and read position
    // all go back.
    EXPECT_EQ(state->flags & CSF_STATIC_CACHED, 0);
    EXPECT_EQ(state->position, CS_BEFORE_START);
    EXPECT_EQ(state->rowCount, -1);
    EXPECT_EQ(state->staticResult->nextRow, 0);
  }
  // The kind was set by hand with no analysis behind it, so it returns to the initial -1 before
  // TearDown destroys the state.
  state->mainAnalysis.kind = -1;
}

// --- Catalog calls, row count, capability text ------------------------------------------------

TEST_F(StmtOps, CatalogCallsLeaveScrollableStatementsStaticAndReadOnly) {
  struct Case {
    int32_t type;
    uint32_t concurrency;
    int32_t finalType;
    uint32_t finalConcurrency;
  };
  // Only dynamic and keyset-driven cursors are changed. A static cursor keeps even an updatable
  // concurrency, and forward-only stays as it is.
  const Case cases[] = {
      {CS_DYNAMIC, CS_VALUES, CS_STATIC, CS_READ_ONLY},
      {CS_KEYSET_DRIVEN, CS_LOCK, CS_STATIC, CS_READ_ONLY},
      {CS_FORWARD_ONLY, CS_READ_ONLY, CS_FORWARD_ONLY, CS_READ_ONLY},
      {CS_STATIC, CS_VALUES, CS_STATIC, CS_VALUES},
  };
  const uint32_t stmt = Alloc();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Cursor(stmt, c.type, c.concurrency);
    const CatalogArgs args{{nullptr, "%", "T", ""}, {0, 0, 0}};
    // The statement and the counter are shared by the cases, so each one measures its own
    // increase.
    const int before = catalog_.Count(AGENT_SLOT_DRV_DDTables);
    EXPECT_EQ(layer_->DRV_DDTables(stmt, &args), 0);
    EXPECT_EQ(catalog_.Count(AGENT_SLOT_DRV_DDTables), before + 1);
    EXPECT_EQ(State(stmt)->cursorType, c.finalType);
    EXPECT_EQ(State(stmt)->concurrency, c.finalConcurrency);
    EXPECT_EQ(State(stmt)->flags & CSF_DOWNGRADED, 0);  // never undone by the next prepare
  }
  Cursor(stmt, CS_DYNAMIC, CS_READ_ONLY);
  EXPECT_EQ(layer_->DRV_DDTypeInfo(stmt, 0), 0);
  EXPECT_EQ(State(stmt)->cursorType, CS_STATIC);
}

TEST_F(StmtOps, RowCountOfAScrollableSelectIsTheCursorsOrWhatSetPosChanged) {
  // A value that the cursor never holds in this test, so 77 always identifies the agent's answer.
  fake_.SetInfo(AGENT_STMT_ROW_COUNT, 77);
  const uint32_t stmt = Alloc();
  CursorState *state = State(stmt);
  const auto rowCount = [&]() {
    int32_t n = 0;
    uint16_t length = 0;
    EXPECT_EQ(layer_->DRV_GetInfo(stmt, AGENT_STMT_ROW_COUNT, &n, sizeof n, &length), 0);
    return n;
  };
  EXPECT_EQ(rowCount(), 77);  // forward-only: the agent's
  Cursor(stmt, CS_KEYSET_DRIVEN, CS_VALUES);
  state->mainAnalysis.kind = STMT_SELECT;
  state->rowCount = 40;
  EXPECT_EQ(rowCount(), 40);
  state->rowCount = -1;
  // An unknown count is reported as -1 and is not replaced by the agent's 77.
  EXPECT_EQ(rowCount(), -1);
  // A positioned operation counts the rows it changed from 0.
  state->flags |= CSF_BY_CURSOR_LAYER;
  // The return code does not matter here; the call is made for its effect on rowsAffected, which
  // must have left -1.
  const int rc = layer_->DRV_SetPos(stmt, 1, SQL_POSITION, 0, nullptr, nullptr, nullptr, nullptr);
  (void)rc;
  EXPECT_EQ(state->rowsAffected == 0 || state->rowsAffected == 1, true);
  state->rowsAffected = 3;
  // The changed rows take precedence over the cursor's row count, which is still -1.
  EXPECT_EQ(rowCount(), 3);
  state->mainAnalysis.kind = STMT_INSERT;
  // For anything but a SELECT the agent answers, even though rowsAffected is still 3.
  EXPECT_EQ(rowCount(), 77);
  state->mainAnalysis.kind = -1;
}

TEST_F(StmtOps, CapabilityTextFromTheMaskOrTheSingleAttributes) {
  fake_.SetInfo(agent_GetInfoIntCode(SQL_CURSOR_COMMIT_BEHAVIOR), SQL_CB_PRESERVE);
  fake_.SetInfo(AGENT_CAP_FLAG_14, 5);
  char text[32] = {};
  uint16_t length = 0;
  // Without the mask: the single attributes, the last three digits 0.
  fake_.infoInts_.erase(AGENT_CAP_MASK);
  fake_.SetInfo(AGENT_HAS_SCROLL_CURSORS, 1);
  fake_.SetInfo(AGENT_HAS_DYN_MIX_CURSORS, 1);
  fake_.SetInfo(AGENT_SP_OUT_DEFER_FETCH, 1);
  ASSERT_EQ(layer_->DRV_GetInfo(conn_, AGENT_CAPABILITY_TEXT, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "001.005:100111210000");
  // Counts characters without the terminator: 8 up to and including the colon, then 12 digits.
  EXPECT_EQ(length, 20);
  EXPECT_EQ(fake_.Conn(conn_)->optionValues[AGENT_ODBC_VERSION], SQL_OV_ODBC3);

  fake_.SetInfo(AGENT_CAP_MASK, static_cast<int32_t>(AGENT_CAP_JDBC));
  ASSERT_EQ(layer_->DRV_GetInfo(conn_, AGENT_CAPABILITY_TEXT, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "001.005:111101210110");
  // A short buffer: cut, terminated, 19.
  char shortText[9] = {};
  EXPECT_EQ(layer_->DRV_GetInfo(conn_, AGENT_CAPABILITY_TEXT, shortText, sizeof shortText, &length), ERR_TRUNCATED);
  EXPECT_STREQ(shortText, "001.005:");
  // Not a live connection: the agent's answer.
  EXPECT_EQ(layer_->DRV_GetInfo(0x0BAD0BAD, AGENT_CAPABILITY_TEXT, text, sizeof text, &length), ERR_BAD_ARGUMENT);
}

// --- Empty lower slots, forward-only rowsets, SetPos -------------------------------------------

TEST_F(StmtOps, NamedTypesIntoAnEmptyLowerSlotAreNotCapable) {
  // The layer fills its slot even where the agent's is empty, so a caller gets an error code and
  // not a null function pointer.
  ASSERT_EQ(fake_.ops().DRV_SetParamTypesEx, nullptr);
  ASSERT_NE(layer_->DRV_SetParamTypesEx, nullptr);
  ASSERT_NE(layer_->DRV_Execute2Ex, nullptr);
  const uint32_t stmt = Alloc();
  const AgentParamTypeEx named{{SQL_INTEGER, SQL_C_SLONG, 10, 0, 1}, nullptr};
  EXPECT_EQ(layer_->DRV_SetParamTypesEx(stmt, 1, &named), ERR_NOT_CAPABLE);
  // The refused types are not remembered, so a later execute cannot send them.
  EXPECT_EQ(State(stmt)->userParamTypes, nullptr);
  EXPECT_EQ(layer_->DRV_Execute2Ex(stmt, "INSERT INTO T VALUES (?, 'x')", nullptr, 1, &named), ERR_NOT_CAPABLE);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Execute), 0);
  // DRV_Execute2 runs the layer's own steps.
  const AgentParamType type{SQL_INTEGER, SQL_C_SLONG, 10, 0, 1};
  // The plain variant works on the same agent because it is carried out as separate prepare,
  // parameter and execute steps.
  EXPECT_EQ(layer_->DRV_Execute2(stmt, "INSERT INTO T VALUES (?, 'x')", OneParamRow(), 1, &type), 0);
  EXPECT_EQ(fake_.CallCount(AGENT_SLOT_DRV_Execute), 1);
  EXPECT_EQ(State(stmt)->userParamTypeCount, 1);
}

TEST_F(StmtOps, ForwardOnlyRowsetsFillFromAnAgentThatDeliversARowPerCall) {
  // One row per agent call: a rowset of 10 needs repeated fetches, and a short answer from the
  // agent must not be taken for the end.
  rows_.perCall = 1;
  const uint32_t stmt = Alloc();
  ASSERT_EQ(layer_->DRV_Prepare(stmt, "SELECT A FROM T"), 0);
  ASSERT_EQ(layer_->DRV_Execute(stmt), 0);
  // The rowset size comes from the state here, as the calls below pass 0 for it.
  State(stmt)->rowsetSize = 10;
  // The 25 scripted rows make two full rowsets and a last one of 5, where row 6 is marked as
  // having no row.
  for (const int32_t expect : {10, 10, 5}) {
    RowsetStatusTable *rowset = nullptr;
    int32_t fetched = -1, count = 0;
    ASSERT_EQ(layer_->DRV_ScrollFetch(stmt, &rowset, 0, &fetched, &count, FETCH_NEXT), 0);
    ASSERT_NE(rowset, nullptr);
    EXPECT_EQ(fetched, expect);
    EXPECT_EQ(rowset->rows->rowCount, expect);
    EXPECT_EQ(RS_GetRowStatus(rowset, expect), RS_ROW_SUCCESS);
    if (expect < 10) {
      EXPECT_EQ(RS_GetRowStatus(rowset, expect + 1), RS_ROW_NOROW);
    }
    EXPECT_EQ(State(stmt)->position, 1);
    RS_Free(&rowset);
  }
  RowsetStatusTable *rowset = nullptr;
  int32_t fetched = -1, count = 0;
  EXPECT_EQ(layer_->DRV_ScrollFetch(stmt, &rowset, 0, &fetched, &count, FETCH_NEXT), ERR_NO_DATA);
  EXPECT_NE(rowset, nullptr);  // the empty rowset still goes out
  EXPECT_EQ(fetched, 0);
  RS_Free(&rowset);
  EXPECT_EQ(layer_->DRV_ScrollFetch(stmt, nullptr, 0, &fetched, &count, FETCH_NEXT), ERR_BAD_ARGUMENT);
  // With values dropped, the statuses stay.
  rows_.next = 0;
  // The rows were rewound above, so there is data again; only the values are to be dropped.
  State(stmt)->retrieveData = 0;
  ASSERT_EQ(layer_->DRV_ScrollFetch(stmt, &rowset, 0, &fetched, &count, FETCH_NEXT), 0);
  // The count and the statuses still report ten rows while the row buffer stays empty.
  EXPECT_EQ(fetched, 10);
  EXPECT_EQ(rowset->rows->rowCount, 0);
  EXPECT_EQ(RS_GetRowStatus(rowset, 10), RS_ROW_SUCCESS);
  RS_Free(&rowset);
}

TEST_F(StmtOps, SetPosEarlyAnswersFreeWhatTheyWereHanded) {
  const uint32_t stmt = Alloc();
  CursorState *state = State(stmt);
  // A new array for each call, since SetPos takes it over together with the value row, even when
  // it refuses.
  const auto columns = [] {
    auto *c = static_cast<uint16_t *>(heap_Malloc(sizeof(uint16_t)));
    *c = 1;
    return c;
  };
  // A pointer that is never followed. It and the count of 9 are there to show that an early
  // refusal clears the outputs.
  uint16_t *statuses = reinterpret_cast<uint16_t *>(0x1);
  int32_t count = 9;
  // Not prepared through the layer: 24000.
  EXPECT_EQ(layer_->DRV_SetPos(stmt, 1, SQL_UPDATE, 0, &statuses, &count, OneParamRow(), columns()),
            ERR_CURSOR_STATE);
  EXPECT_EQ(statuses, nullptr);
  EXPECT_EQ(count, 0);
  // Set by hand in place of a prepare, to get past the first check and reach the later ones.
  state->flags |= CSF_BY_CURSOR_LAYER;
  // Forward-only: not capable, after the position was set.
  EXPECT_EQ(layer_->DRV_SetPos(stmt, 1, SQL_UPDATE, 0, &statuses, &count, OneParamRow(), columns()),
            ERR_NOT_CAPABLE);
  EXPECT_EQ(state->setPosRow, 1u);
  EXPECT_EQ(state->setPosOperation, SQL_UPDATE);
  // A row beyond the known row count: S1107.
  Cursor(stmt, CS_KEYSET_DRIVEN, CS_VALUES);
  // With two known rows, row 5 is out of range and the call fails before anything is updated.
  state->rowCount = 2;
  EXPECT_EQ(layer_->DRV_SetPos(stmt, 5, SQL_UPDATE, 0, &statuses, &count, OneParamRow(), columns()),
            ERR_BAD_ROW_VALUE);
  EXPECT_EQ(layer_->DRV_SetPos(0x0BAD0BAD, 1, SQL_UPDATE, 0, &statuses, &count, OneParamRow(), columns()),
            ERR_BAD_ARGUMENT);
  // No refused call may leave its buffers in the state, or a later operation could use or free
  // them again.
  EXPECT_EQ(state->setPosValues, nullptr);
  EXPECT_EQ(state->setPosColumns, nullptr);
}

}  // namespace
