// Statement objects over the fake agent: allocation with its inherited
// defaults and its undoing on every failure, close and SQLCloseCursor, and
// SQLCancel in each state of the connection's busy marker, including a
// cancel that meets a call freeing the statement on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <semaphore>
#include <thread>

#include "odbc/entry/call_frame.h"
#include "tests/unit/stmt_testing.h"

namespace {

void *H(const OdbcStmt *stmt) { return HandleOf(stmt->handle); }

// Puts the statement in the state of an executed query with an open cursor.
void OpenCursor(OdbcStmt *stmt) {
  stmt->state = STMT_STATE_ACTIVE;
  stmt->flags |= STMT_PREPARED | STMT_EXECUTED;
}

TEST(StmtAlloc, InheritsTheConnectionDefaultsAndGetsFourRegisteredDescriptors) {
  StmtWorld w(SQL_OV_ODBC2);
  // What ODBC 2 SQLSetConnectOption calls leave on the connection.
  w.conn->queryTimeoutDefault = 30;
  w.conn->maxRowsDefault = 100;
  w.conn->bindTypeDefault = 24;
  w.conn->cursorDefaults.cursorType = CS_STATIC;
  w.conn->cursorDefaults.rowsetSize = 7;
  w.conn->cn_needbind = 1;
  w.conn->asyncEnable = 1;

  OdbcStmt *first = w.NewStmt();
  OdbcStmt *stmt = w.NewStmt();
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->number, 2u);
  EXPECT_EQ(w.conn->firstStmt, stmt);
  EXPECT_EQ(stmt->next, first);
  EXPECT_EQ(stmt->queryTimeout, 30u);
  EXPECT_EQ(stmt->maxRows, 100u);
  EXPECT_EQ(stmt->bindType, 24);
  EXPECT_EQ(stmt->asyncEnable, 1u);
  EXPECT_EQ(stmt->paramsetSize, 1u);
  EXPECT_EQ(stmt->flags, STMT_NEED_PARAM_TYPES);
  EXPECT_EQ(stmt->cursorState.cursorType, CS_STATIC);
  EXPECT_EQ(stmt->cursorState.rowsetSize, 7);
  EXPECT_EQ(stmt->cursorState.agentStmt, stmt->agentStmt);
  EXPECT_NE(w.fake.Stmt(stmt->agentStmt), nullptr);

  OdbcDesc *descs[] = {stmt->ard, stmt->apd, stmt->ird, stmt->ipd};
  const int16_t kinds[] = {DESC_KIND_ARD, DESC_KIND_APD, DESC_KIND_IRD, DESC_KIND_IPD};
  EXPECT_EQ(stmt->ard, stmt->implicitArd);
  EXPECT_EQ(stmt->apd, stmt->implicitApd);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(descs[i], nullptr);
    EXPECT_EQ(descs[i]->descKind, kinds[i]);
    EXPECT_EQ(descs[i]->ownerStatement, stmt);
    EXPECT_EQ(HDL_Lookup(&DrvDescTable, descs[i]->handleValue), descs[i]);
    for (int j = 0; j < i; ++j) EXPECT_NE(descs[i]->handleValue, descs[j]->handleValue);
  }
}

TEST(StmtAlloc, WithoutConnectionDefaultsStartsForwardOnlyReadOnly) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->cursorState.cursorType, CS_FORWARD_ONLY);
  EXPECT_EQ(stmt->cursorState.concurrency, static_cast<uint32_t>(CS_READ_ONLY));
  EXPECT_EQ(stmt->cursorState.rowsetSize, 1);
  EXPECT_EQ(stmt->cursorState.useBookmarks, 0u);
  EXPECT_EQ(stmt->cursorState.retrieveData, 1u);
  EXPECT_EQ(stmt->flags, 0);
}

// Every heap allocation of an allocation fails in turn (the statement, each
// descriptor and its record 0, the growth of the descriptor table while
// registering, the agent's own): each failure leaves the tables, the
// statement list and the agent as they were, with 16 on the connection.
TEST(StmtAlloc, EveryAllocationFailureIsUndoneCompletely) {
  StmtWorld w;
  OdbcStmt *keep = w.NewStmt();  // four descriptor slots used: the next statement must grow the table
  ASSERT_NE(keep, nullptr);
  const int stmtsBefore = LiveHandles(DrvStmtTable);
  const int descsBefore = LiveHandles(DrvDescTable);
  const size_t agentStmtsBefore = w.fake.stmts_.size();
  bool succeeded = false;
  for (long n = 1; n < 200 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    w.conn->errorNumber = 0;
    heap_FailAt(n);
    OdbcStmt *stmt = StmtAlloc(w.conn);
    heap_FailAt(0);
    if (stmt != nullptr) {
      succeeded = true;
      EXPECT_EQ(LiveHandles(DrvDescTable), descsBefore + 4);
      StmtClose(stmt);
      StmtFree(stmt);
      break;
    }
    EXPECT_EQ(w.conn->errorNumber, ERR_NO_MEMORY);
    EXPECT_EQ(w.conn->firstStmt, keep);
    EXPECT_EQ(keep->next, nullptr);
    EXPECT_EQ(w.conn->stmtCounter, 1);
    EXPECT_EQ(LiveHandles(DrvStmtTable), stmtsBefore);
    EXPECT_EQ(LiveHandles(DrvDescTable), descsBefore);
    EXPECT_EQ(w.fake.stmts_.size(), agentStmtsBefore);
  }
  EXPECT_TRUE(succeeded);
}

TEST(StmtAlloc, AgentRefusalPutsItsErrorAndMessagesOnTheConnection) {
  StmtWorld w;
  w.fake.FailAt(AGENT_SLOT_DRV_AllocStmt, 1, ERR_NEWER_BROKER);
  w.fake.PostError(w.conn->agentConn, "Too many statements", "S1000", 77);
  SQLHANDLE out = HandleOf(0xDEAD);
  EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, w.Dbc(), &out), SQL_ERROR);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w.conn->errorNumber, ERR_NEWER_BROKER);
  EXPECT_EQ(w.conn->firstStmt, nullptr);
  EXPECT_EQ(LiveHandles(DrvDescTable), 0);
  const ReadRecord r = GetRec(SQL_HANDLE_DBC, w.Dbc(), 1);
  EXPECT_EQ(r.text, "[Tarnwick][ODBC][Veltra Edition]Too many statements");
  EXPECT_EQ(r.native, 77);
}

// --- SQLCloseCursor ------------------------------------------------------------

struct VersionCase {
  const char *name;
  int32_t version;
  const char *cursorState;  // SQLSTATE of error 64
  const char *sequence;     // SQLSTATE of error 22
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class CloseCursor : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CloseCursor, WithoutAnOpenCursorReadsBackInvalidCursorState) {
  StmtWorld w(GetParam().version);
  OdbcStmt *stmt = w.NewStmt();
  EXPECT_EQ(SQLCloseCursor(H(stmt)), SQL_ERROR);

  const ReadRecord r = GetRec(SQL_HANDLE_STMT, H(stmt), 1);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.state, GetParam().cursorState);
  EXPECT_EQ(r.native, 0);
  EXPECT_EQ(r.text, "[Tarnwick][ODBC][Driver]Invalid cursor state");
  SQLINTEGER count = -1;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, H(stmt), 0, SQL_DIAG_NUMBER, &count, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  const ReadRecord second = GetRec(SQL_HANDLE_STMT, H(stmt), 2);
  EXPECT_EQ(second.rc, SQL_NO_DATA);
  EXPECT_EQ(second.state, "00000");
}

TEST_P(CloseCursor, ACallRefusedByTheBusyRuleReadsBackFunctionSequenceError) {
  StmtWorld w(GetParam().version);
  OdbcStmt *stmt = w.NewStmt();
  w.conn->busy = w.conn;  // a connection call is running
  EXPECT_EQ(SQLCloseCursor(H(stmt)), SQL_ERROR);
  w.conn->busy = nullptr;
  const ReadRecord r = GetRec(SQL_HANDLE_STMT, H(stmt), 1);
  EXPECT_EQ(r.state, GetParam().sequence);
  EXPECT_EQ(r.text, "[Tarnwick][ODBC][Driver]Function sequence error");
  EXPECT_EQ(GetRec(SQL_HANDLE_STMT, H(stmt), 2).rc, SQL_NO_DATA);
}

INSTANTIATE_TEST_SUITE_P(Versions, CloseCursor,
                         ::testing::Values(VersionCase{"odbc2", SQL_OV_ODBC2, "24000", "S1010"},
                                           VersionCase{"odbc3", SQL_OV_ODBC3, "24000", "HY010"}),
                         [](const auto &info) { return info.param.name; });

TEST(CloseCursorOpen, ClosesOnceKeepsThePrepareAndRefusesASecondClose) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  OpenCursor(stmt);
  stmt->cursorState.position = 3;
  EXPECT_EQ(SQLCloseCursor(H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_CloseCursor), 1);
  EXPECT_EQ(stmt->state, STMT_STATE_ALLOCATED);
  EXPECT_EQ(stmt->flags, STMT_PREPARED);
  EXPECT_EQ(stmt->cursorState.position, CS_BEFORE_START);
  EXPECT_EQ(SQLCloseCursor(H(stmt)), SQL_ERROR);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_CloseCursor), 1);
}

TEST(StmtFree, KeepsADescriptorTheApplicationAllocated) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  SQLHANDLE hdesc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, w.Dbc(), &hdesc), SQL_SUCCESS);
  auto *desc = static_cast<OdbcDesc *>(
      HDL_Lookup(&DrvDescTable, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hdesc))));
  stmt->ard = desc;  // set as the statement's ARD
  const uint32_t agentStmt = stmt->agentStmt;
  const uint32_t implicitArd = stmt->implicitArd->handleValue;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, H(stmt)), SQL_SUCCESS);
  EXPECT_EQ(HDL_Lookup(&DrvDescTable, desc->handleValue), desc);
  EXPECT_EQ(desc->magic, kMagicDesc);
  EXPECT_EQ(HDL_Lookup(&DrvDescTable, implicitArd), nullptr);
  EXPECT_EQ(w.fake.Stmt(agentStmt), nullptr);
  EXPECT_EQ(w.conn->firstStmt, nullptr);
}

// --- SQLCancel -----------------------------------------------------------------

enum class Busy { None, Self, Other };

struct CancelCase {
  const char *name;
  int32_t version;
  Busy busy;
  int agentCancelError;  // DRV_Cancel's answer
  SQLRETURN result;
  int32_t state;         // the statement's state afterwards
  int closes;            // DRV_CloseCursor calls
  int cancels;           // DRV_Cancel calls
  int32_t error;         // pending number afterwards
};

void PrintTo(const CancelCase &c, std::ostream *os) { *os << c.name; }

class Cancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(Cancel, ActsByTheBusyMarker) {
  const CancelCase &c = GetParam();
  StmtWorld w(c.version);
  OdbcStmt *stmt = w.NewStmt();
  OpenCursor(stmt);
  stmt->daeState = DAE_BULK;
  stmt->errorNumber = 0;
  if (c.agentCancelError != 0) w.fake.FailAt(AGENT_SLOT_DRV_Cancel, 1, c.agentCancelError);
  if (c.busy == Busy::Self) w.conn->busy = stmt;
  if (c.busy == Busy::Other) w.conn->busy = stmt->ard;  // a call on one of its descriptors
  EXPECT_EQ(SQLCancel(H(stmt)), c.result);
  w.conn->busy = nullptr;
  EXPECT_EQ(stmt->state, c.state);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_CloseCursor), c.closes);
  EXPECT_EQ(w.fake.CallCount(AGENT_SLOT_DRV_Cancel), c.cancels);
  EXPECT_EQ(stmt->errorNumber, c.error);
  EXPECT_EQ(stmt->daeState, c.busy == Busy::Other ? DAE_BULK : DAE_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, Cancel,
    ::testing::Values(
        CancelCase{"idle_odbc2_closes", SQL_OV_ODBC2, Busy::None, ERR_NONE, SQL_SUCCESS_WITH_INFO, STMT_STATE_ALLOCATED, 1, 0, ERR_CANCEL_CLOSED},
        CancelCase{"idle_odbc3_no_effect", SQL_OV_ODBC3, Busy::None, ERR_NONE, SQL_SUCCESS, STMT_STATE_ACTIVE, 0, 0, ERR_NONE},
        CancelCase{"own_call_cancelled", SQL_OV_ODBC3, Busy::Self, ERR_NONE, SQL_SUCCESS, STMT_STATE_ACTIVE, 0, 1, ERR_NONE},
        CancelCase{"own_call_agent_fails", SQL_OV_ODBC2, Busy::Self, ERR_TIMEOUT, SQL_ERROR, STMT_STATE_ACTIVE, 0, 1, ERR_TIMEOUT},
        CancelCase{"other_object_untouched_odbc2", SQL_OV_ODBC2, Busy::Other, ERR_NONE, SQL_SUCCESS, STMT_STATE_ACTIVE, 0, 0, ERR_NONE},
        CancelCase{"other_object_untouched_odbc3", SQL_OV_ODBC3, Busy::Other, ERR_NONE, SQL_SUCCESS, STMT_STATE_ACTIVE, 0, 0, ERR_NONE}),
    [](const auto &info) { return info.param.name; });

TEST(CancelIdle, Odbc2ReadsBackCancelClosedTheStatement) {
  StmtWorld w(SQL_OV_ODBC2);
  OdbcStmt *stmt = w.NewStmt();
  OpenCursor(stmt);
  ASSERT_EQ(SQLCancel(H(stmt)), SQL_SUCCESS_WITH_INFO);
  const ReadRecord r = GetRec(SQL_HANDLE_STMT, H(stmt), 1);
  EXPECT_EQ(r.state, "01S05");
  EXPECT_EQ(r.text, "[Tarnwick][ODBC][Driver]SQLCancel closed the statement");
}

TEST(CancelHandles, InvalidAndUninitialised) {
  StmtWorld w;
  OdbcStmt *stmt = w.NewStmt();
  EXPECT_EQ(SQLCancel(HandleOf(0x12345)), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLCancel(w.Dbc()), SQL_INVALID_HANDLE);
  DrvLibInitialised = 0;
  EXPECT_EQ(SQLCancel(H(stmt)), SQL_ERROR);
  DrvLibInitialised = 1;
}

// A connection call closing and freeing the statement (as a disconnect does)
// is held inside the agent's close while another thread cancels: the cancel
// must leave the statement to that call, which closes it exactly once.
SQLRETURN CloseAndFreeAll(OdbcConn *conn) {
  while (conn->firstStmt != nullptr) {
    OdbcStmt *stmt = conn->firstStmt;
    StmtClose(stmt);
    StmtFree(stmt);
  }
  return SQL_SUCCESS;
}
constexpr auto ce_TestCloseAll = MakeCallEntry<HK_DBC>("TestCloseAll", 1, 0, "", &CloseAndFreeAll);

// The agent's close, gated: the first call waits until released. It stands
// in the table itself, so that a second close (the fault this catches) is
// counted rather than blocked behind the fake's lock.
std::binary_semaphore g_closeEntered{0};
std::binary_semaphore g_closeRelease{0};
std::atomic<int> g_closes{0};
int GatedClose(uint32_t /*stmt*/) {
  if (g_closes.fetch_add(1) == 0) {
    g_closeEntered.release();
    g_closeRelease.acquire();
  }
  return 0;
}

TEST(CancelRace, BesideACallFreeingTheStatementTouchesNothing) {
  StmtWorld w(SQL_OV_ODBC2);
  OdbcStmt *stmt = w.NewStmt();
  OpenCursor(stmt);
  void *const hstmt = H(stmt);
  w.fake.ops().DRV_CloseCursor = &GatedClose;
  std::thread closer([&] { EXPECT_EQ(CallODBC(ce_TestCloseAll, w.Dbc()), SQL_SUCCESS); });
  g_closeEntered.acquire();
  EXPECT_EQ(SQLCancel(hstmt), SQL_SUCCESS);
  g_closeRelease.release();
  closer.join();
  EXPECT_EQ(g_closes.load(), 1);
  EXPECT_EQ(SQLCancel(hstmt), SQL_INVALID_HANDLE);
}

}  // namespace
