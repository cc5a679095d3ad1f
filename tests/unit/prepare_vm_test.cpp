// Agent statements, prepare and describe against in-process H2 and HSQLDB,
// and fakejdbc.FakeMeta for the metadata answers no back end gives.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/agent/j_ops.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "scrs/cursor/cursor_state.h"
#include "util/handle_table.h"
#include "tests/unit/agent_testing.h"
#include "util/coldesc.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// A connection with one agent statement, both freed at the end.
class Session {
 public:
  // Uses EXPECT because the fatal ASSERT macros return and cannot stand in a constructor. A failed
  // connect is explained from the server's error list and a failed allocation from the
  // connection's, as no statement exists yet to hold errors.
  explicit Session(const char *classList, const char *url, int32_t readOnly = 0) {
    JDBC_LibReady = 1;  // set by the library's start-up in a driver
    EXPECT_EQ(AgentConnect(classList, url, &conn_, readOnly), 0) << Joined(AgentErrors(AgentServer()));
    EXPECT_EQ(DRV_AllocStmt(conn_, &stmt_), 0) << Joined(AgentErrors(conn_));
  }
  explicit Session(const AgentBackEnd &db, int32_t readOnly = 0) : Session(db.classList, db.url, readOnly) {}
  // The statement goes first, because its record points to the connection's record. A handle still
  // 0 means the allocation failed, and there is nothing to free.
  ~Session() {
    if (stmt_ != 0) {
      EXPECT_EQ(DRV_FreeStmt(stmt_), 0);
    }
    EXPECT_EQ(DRV_Disconnect(conn_), 0);
  }
  uint32_t conn() const { return conn_; }
  uint32_t handle() const { return stmt_; }
  // Looked up again on each call, so the test holds only the handle and not a record pointer that
  // could outlive the statement.
  AgentStmtRec *stmt() const {
    return static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, stmt_));
  }
  AgentConnRec *connRec() const { return AgentConn(conn_); }
  // Runs SQL on a plain statement of its own; asserts success.
  void Exec(const char *sql) const { ASSERT_EQ(AgentExec(connRec(), sql), 0) << sql; }
  std::string Errors() const { return Joined(AgentErrors(stmt_)); }

 private:
  uint32_t conn_ = 0;
  uint32_t stmt_ = 0;
};

// DECIMAL(2,2) is chosen for its text: precision 2, yet "-0.99" takes five characters, so a buffer
// sized from the precision alone would cut it.
constexpr char kTable[] = "CREATE TABLE t (b BOOLEAN, d DECIMAL(2,2), v VARCHAR(20))";

// The text a narrow fixed-text getter gives for column `column` of the
// current row, in the buffer the description asks for.
std::string TextAsDescribed(AgentStmtRec *stmt, int32_t column) {
  // JDBC counts columns from 1 and the description array from 0.
  const ColDesc &d = stmt->cols[column - 1];
  // The width comes from the description alone, so a description that asks for too little room
  // shows up as cut text in the callers.
  const auto width = static_cast<int32_t>(
      CB_TypeWidth(static_cast<uint32_t>(d.bufferType), static_cast<uint32_t>(d.bufferLength)));
  std::vector<char> buffer(static_cast<size_t>(width), 'x');
  // Starts at -1 so that a getter which leaves it unset cannot pass: as a size_t it is too large
  // for the string constructor, which then throws.
  int32_t length = -1;
  EXPECT_EQ(JC_GetString(stmt, JcReceiver::kResultSet, stmt->jRs, column, buffer.data(), width, &length), 0);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

// ---------------------------------------------------------------------------
// Allocation.

TEST(AllocStmt, RecordDefaultsAndHolder) {
  Session s(kAgentH2);
  AgentStmtRec *stmt = s.stmt();
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(stmt->conn, s.connRec());
  // This is the address of the field in the connection record and not a copy of the reference, so
  // the statement sees whatever the field holds later.
  EXPECT_EQ(stmt->jConnRef, &s.connRec()->connection);
  EXPECT_EQ(stmt->redirectCol, -1);
  EXPECT_EQ(stmt->colLimit, -1);
  EXPECT_EQ(stmt->cursor->rowsetSize, 1);
  EXPECT_EQ(stmt->cursor->rowCount, -1);
  EXPECT_EQ(stmt->cursor->cursorType, CS_FORWARD_ONLY);
  EXPECT_EQ(stmt->cursor->concurrency, CS_READ_ONLY);
  EXPECT_EQ(stmt->cursor->retrieveData, 1u);
  EXPECT_EQ(stmt->cursor->compareMode, 1u);
  // The cursor state refers back by handle and not by pointer.
  EXPECT_EQ(stmt->cursor->agentStmt, s.handle());
  EXPECT_EQ(stmt->cursor->agentConn, s.conn());
  ASSERT_NE(stmt->cursor->holder, nullptr);
  EXPECT_EQ(stmt->cursor->holder->flags, AGH_THREAD_SAFE);
  // The statement shares the agent's one function table.
  EXPECT_EQ(stmt->cursor->holder->table, JDBC_AgentTable());
}

TEST(AllocStmt, RefusedBeforeLibraryStarted) {
  Session s(kAgentH2);
  // The session was opened while the flag was set, so only the allocation below meets the cleared
  // one.
  JDBC_LibReady = 0;
  // A non-zero start value proves that a refused allocation writes 0 to the handle.
  uint32_t handle = 7;
  EXPECT_EQ(DRV_AllocStmt(s.conn(), &handle), ERR_NEWER_BROKER);
  EXPECT_EQ(handle, 0u);
  const std::string errors = Joined(AgentErrors(s.conn()));
  EXPECT_NE(errors.find("IM927"), std::string::npos) << errors;
  // The flag is global, so it is set again for the clean-up of this session and for later tests.
  // The checks above are non-fatal, which means this line is reached even if one fails.
  JDBC_LibReady = 1;
}

// Without the cursor layer's hooks a statement has no cursor state: the
// options kept there are not capable and the agent's own options still work.
TEST(AllocStmt, WithoutCursorLayerNoCursorState) {
  Session s(kAgentH2);
  ASSERT_NE(s.stmt()->cursor, nullptr);
  // Only statements allocated from here on are affected; the session's own statement already has
  // its cursor state, as the check above shows.
  JDBC_SetCursorStateHooks(nullptr);
  uint32_t bare = 0;
  ASSERT_EQ(DRV_AllocStmt(s.conn(), &bare), 0);
  auto *rec = static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, bare));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->cursor, nullptr);
  // These four options live in the cursor state, so without it both setting and reading must be
  // refused. SCOPED_TRACE adds the code to a failure message, which the loop would otherwise hide.
  for (const uint32_t code : {AGENT_STMT_CURSOR_TYPE, AGENT_STMT_CONCURRENCY, AGENT_STMT_COMPARE_MODE,
                              agent_StmtOptionCode(SQL_ROWSET_SIZE)}) {
    SCOPED_TRACE(code);
    int32_t value = 1;
    EXPECT_EQ(DRV_SetOption(bare, code, &value), ERR_NOT_CAPABLE);
    uint16_t length = 0;
    EXPECT_EQ(DRV_GetInfo(bare, code, &value, sizeof value, &length), ERR_NOT_CAPABLE);
  }
  // The query timeout is kept in the agent's statement record, so it does not depend on the cursor
  // state.
  int32_t timeout = 5;
  EXPECT_EQ(DRV_SetOption(bare, agent_StmtOptionCode(SQL_QUERY_TIMEOUT), &timeout), 0);
  EXPECT_EQ(DRV_FreeStmt(bare), 0);
  // The hooks are global as well: later tests expect a cursor state on each new statement.
  SCS_InstallAgentHooks();
}

TEST(AllocStmt, UnknownHandles) {
  uint32_t handle = 0;
  EXPECT_EQ(DRV_AllocStmt(0x12345678u, &handle), ERR_BAD_ARGUMENT);
  EXPECT_EQ(DRV_Prepare(0x12345678u, "SELECT 1"), ERR_BAD_ARGUMENT);
  EXPECT_EQ(DRV_FreeStmt(0x12345678u), ERR_BAD_ARGUMENT);
  EXPECT_EQ(DRV_DescribeCols(0x12345678u, nullptr, nullptr), ERR_BAD_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Prepare.

TEST(Prepare, SelectWithoutMarkersRunsAndDescribes) {
  Session s(kAgentH2);
  s.Exec(kTable);
  s.Exec("INSERT INTO t VALUES (TRUE, -0.99, 'été')");
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT b, d, v FROM t"), 0) << s.Errors();
  AgentStmtRec *stmt = s.stmt();
  // Compared as a whole, so an extra flag fails too. Without markers the statement has already run
  // at prepare and its descriptions are present, and ASF_BIND_NEEDED must be absent.
  EXPECT_EQ(stmt->flags, ASF_PREPARED | ASF_EXECUTED | ASF_RESULT_SET | ASF_DESCRIBED |
                             ASF_EXECUTED_AT_PREPARE);
  ASSERT_EQ(stmt->colCount, 3);
  EXPECT_EQ(stmt->cols[0].sqlType, -7);  // BOOLEAN
  EXPECT_STREQ(stmt->cols[0].name, "B");
  EXPECT_EQ(stmt->cols[1].sqlType, 3);
  EXPECT_EQ(stmt->cols[1].columnSize, 2);
  EXPECT_EQ(stmt->cols[1].decimalDigits, 2);
  EXPECT_EQ(stmt->cols[2].sqlType, 12);  // a narrow connection
  EXPECT_EQ(stmt->cols[2].columnSize, 20);
  EXPECT_EQ(stmt->paramCount, 0);

  // The prepared result is there to read, each value whole in its buffer.
  uint8_t more = 0;
  // A ResultSet starts before its first row, so one step is needed before a value can be read.
  ASSERT_EQ(JC_RsNext(stmt, stmt->jRs, &more), 0);
  ASSERT_EQ(more, 1);
  EXPECT_EQ(TextAsDescribed(stmt, 2), "-0.99");
  EXPECT_EQ(TextAsDescribed(stmt, 3), "été");
}

TEST(Prepare, NarrowTextKeepsEveryCharacter) {
  Session s(kAgentH2);
  s.Exec(kTable);
  // 18 two-byte characters and one outside the BMP: 20 UTF-16 units.
  std::string value;
  // The text takes 18 * 2 + 4 = 40 bytes in UTF-8 for 20 UTF-16 units. A buffer with one byte for
  // each unit of the VARCHAR(20) would hold only half of it.
  for (int i = 0; i < 18; ++i) value += "é";
  value += "\xF0\x9F\x98\x80";
  s.Exec(("INSERT INTO t VALUES (FALSE, 0.5, '" + value + "')").c_str());
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT v FROM t"), 0) << s.Errors();
  AgentStmtRec *stmt = s.stmt();
  uint8_t more = 0;
  ASSERT_EQ(JC_RsNext(stmt, stmt->jRs, &more), 0);
  EXPECT_EQ(TextAsDescribed(stmt, 1), value);
}

TEST(Prepare, MissingTableFailsAtPrepare) {
  Session s(kAgentH2);
  s.Exec(kTable);  // an empty H2 database says 42S04 instead
  // The text has no markers and is run at prepare, so the back end's complaint arrives here and
  // not at a later execute.
  EXPECT_EQ(DRV_Prepare(s.handle(), "SELECT * FROM nosuch"), ERR_SYNTAX);
  EXPECT_EQ(s.stmt()->flags & ASF_PREPARED, 0);
  const std::string errors = s.Errors();
  EXPECT_NE(errors.find("[SQLSTATE:42S02]"), std::string::npos) << errors;
}

TEST(Prepare, SelectWithMarkerDescribedByMetaData) {
  Session s(kAgentH2);
  s.Exec(kTable);
  // The marker keeps the statement from running at prepare. The column description has to come
  // from the prepared statement's metadata, so the flags below include neither ASF_EXECUTED nor
  // ASF_RESULT_SET.
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT v FROM t WHERE d = ?"), 0) << s.Errors();
  AgentStmtRec *stmt = s.stmt();
  EXPECT_EQ(stmt->flags, ASF_PREPARED | ASF_BIND_NEEDED | ASF_DESCRIBED);
  ASSERT_EQ(stmt->colCount, 1);
  EXPECT_EQ(stmt->cols[0].sqlType, 12);
  ASSERT_EQ(stmt->paramCount, 1);
  uint16_t count = 0;
  ColDesc *params = nullptr;
  ASSERT_EQ(DRV_DescribeParams(s.handle(), &count, &params), 0);
  ASSERT_EQ(count, 1);
  // The marker is compared with a DECIMAL(2,2) column, yet it is described as type 12 with size
  // 255: parameter descriptions do not follow the column's type.
  EXPECT_EQ(params[0].sqlType16, -9999);
  EXPECT_EQ(params[0].sqlType, 12);
  EXPECT_EQ(params[0].columnSize, 255);
  EXPECT_EQ(params[0].bufferType, static_cast<int32_t>(BT_CSTR));
  EXPECT_EQ(params[0].flags, 2u);
  EXPECT_STREQ(params[0].name, "");
  // The caller owns this array. It is released as one block here, unlike a copy of column
  // descriptions, which goes through ColDescs_Free for its strings.
  heap_Free(params);
}

TEST(Prepare, DdlGetsPlainStatement) {
  Session s(kAgentH2);
  ASSERT_EQ(DRV_Prepare(s.handle(), "CREATE TABLE u (a INT)"), 0) << s.Errors();
  AgentStmtRec *stmt = s.stmt();
  // Prepared but not executed: a statement of kind 3 waits for the execute call, so table u does
  // not exist yet.
  EXPECT_EQ(stmt->flags, ASF_PREPARED);
  EXPECT_EQ(stmt->plainStatement, 1);
  EXPECT_NE(stmt->jStmt, nullptr);
  EXPECT_EQ(stmt->colCount, 0);
  EXPECT_EQ(stmt->paramCount, 0);
}

TEST(Prepare, MarkerOnlyInEscapeGetsPreparedStatement) {
  Session s(kAgentH2);
  // The analysis of this text gives a marker count of 1 with the marker flag clear. The choice
  // between a plain and a prepared statement must therefore go by the count, or the parameter
  // could never be bound.
  ASSERT_EQ(DRV_Prepare(s.handle(), "VALUES {fn ucase(?)}"), 0) << s.Errors();
  AgentStmtRec *stmt = s.stmt();
  EXPECT_EQ(stmt->plainStatement, 0);
  EXPECT_EQ(stmt->paramCount, 1);
  EXPECT_NE(stmt->flags & ASF_BIND_NEEDED, 0);
}

TEST(Prepare, UnbalancedEscapeIsPosted) {
  Session s(kAgentH2);
  // The brace before fn is never closed. The analysis refuses the text before a JDBC statement is
  // made, which is why jStmt is still null below.
  EXPECT_EQ(DRV_Prepare(s.handle(), "SELECT {fn ucase('a') FROM t"), ERR_SYNTAX);
  const std::string errors = s.Errors();
  EXPECT_NE(errors.find("37000"), std::string::npos) << errors;
  EXPECT_EQ(s.stmt()->jStmt, nullptr);
}

TEST(Prepare, QueryTimeoutApplied) {
  Session s(kAgentH2);
  // Written straight into the record before the prepare. The value is then read back from the JDBC
  // statement, which shows that prepare passed it on.
  s.stmt()->queryTimeout = 7;
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT 1 WHERE 1 = ?"), 0) << s.Errors();
  int32_t seconds = 0;
  EXPECT_EQ(JC_StmtGetQueryTimeout(s.stmt(), s.stmt()->jStmt, &seconds), 0);
  EXPECT_EQ(seconds, 7);
}

TEST(Prepare, ReadOnlyRefusesAllButSelect) {
  Session s(kAgentH2, 1);
  // Neither t nor u exists here, so the refusal must come before the back end sees the text. The
  // WITH query only reads, but the analysis gives it kind 3 and it is refused with the rest.
  const char *refused[] = {"INSERT INTO t VALUES (1)", "CREATE TABLE u (a INT)",
                           "WITH x AS (SELECT 1 a) SELECT a FROM x"};
  for (const char *sql : refused) {
    EXPECT_EQ(DRV_Prepare(s.handle(), sql), ERR_READ_ONLY_CONNECTION) << sql;
    const std::string errors = s.Errors();
    EXPECT_NE(errors.find("IM916"), std::string::npos) << errors;
    EXPECT_EQ(s.stmt()->jStmt, nullptr);
    // A refusal leaves the analysed text in the record, although no JDBC statement was made.
    EXPECT_STREQ(s.stmt()->analysis.text, sql);
  }
  // The same handle is usable again after the refusals.
  EXPECT_EQ(DRV_Prepare(s.handle(), "SELECT 1"), 0) << s.Errors();
}

TEST(Prepare, CallGetsCallableStatementAndBoundParameters) {
  // HSQLDB accepts a procedure body written in SQL, which gives the call a real target with one IN
  // and one OUT parameter.
  Session s(kAgentHsqldb);
  s.Exec("CREATE PROCEDURE twice(IN a INT, OUT b INT) BEGIN ATOMIC SET b = a * 2; END");
  ASSERT_EQ(DRV_Prepare(s.handle(), "{call twice(?, ?)}"), 0) << s.Errors();
  AgentStmtRec *stmt = s.stmt();
  // The analysis sets only the call flag for this text, not the marker flag, and binding is needed
  // all the same.
  EXPECT_EQ(stmt->flags, ASF_PREPARED | ASF_BIND_NEEDED | ASF_PROCEDURE);
  ASSERT_EQ(stmt->paramCount, 2);
  // Both parameters get the same name, so it is not taken from the procedure's own names a and b.
  EXPECT_STREQ(stmt->paramDescs[0].name, "*B");
  EXPECT_STREQ(stmt->paramDescs[1].name, "*B");
}

TEST(Prepare, ReprepareKeepsParameterRows) {
  Session s(kAgentH2);
  // Heap-allocated and zeroed, because the statement takes ownership and releases the record when
  // it is freed at the end of the session.
  auto *rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  s.stmt()->params = rows;
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT 1 WHERE 1 = ?"), 0) << s.Errors();
  // The second prepare discards the first one's JDBC statement but must not touch the rows the
  // caller has attached.
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT 2"), 0) << s.Errors();
  EXPECT_EQ(s.stmt()->params, rows);  // freed with the statement
}

// ---------------------------------------------------------------------------
// Results, cursor names, descriptions.

TEST(Result, CloseCursorKeepsDescriptions) {
  Session s(kAgentH2);
  s.Exec(kTable);
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT b, d, v FROM t"), 0) << s.Errors();
  // The statement ran at prepare, so there is an open result to close. Closing clears the
  // execution flags but not the descriptions, which are read back below.
  ASSERT_EQ(DRV_CloseCursor(s.handle()), 0);
  AgentStmtRec *stmt = s.stmt();
  EXPECT_EQ(stmt->jRs, nullptr);
  EXPECT_EQ(stmt->flags & (ASF_EXECUTED | ASF_RESULT_SET), 0);
  uint16_t count = 0;
  // A null array asks for the count only.
  EXPECT_EQ(DRV_DescribeCols(s.handle(), &count, nullptr), 0);
  EXPECT_EQ(count, 3);
  ColDesc *copy = nullptr;
  ASSERT_EQ(DRV_DescribeCols(s.handle(), &count, &copy), 0);
  ASSERT_NE(copy[2].label, nullptr);
  EXPECT_STREQ(copy[2].label, "V");
  // The strings are duplicated along with the array. A shared label would be freed twice, once by
  // ColDescs_Free and once with the statement.
  EXPECT_NE(copy[2].label, stmt->cols[2].label);
  ColDescs_Free(copy, count);
}

TEST(Result, CursorNames) {
  Session s(kAgentDerby);  // H2 and HSQLDB have no cursor names
  char name[64] = "untouched";
  uint16_t length = 99;
  EXPECT_EQ(DRV_SetCursorName(s.handle(), "c1"), 0);  // before prepare: kept nowhere
  EXPECT_EQ(DRV_GetCursorName(s.handle(), name, sizeof name, &length), ERR_FUNCTION_SEQUENCE);
  ASSERT_EQ(DRV_Prepare(s.handle(), "CREATE TABLE u (a INT)"), 0);
  // The DDL is prepared but has not run, and a cursor name needs an executed statement.
  EXPECT_EQ(DRV_GetCursorName(s.handle(), name, sizeof name, &length), ERR_FUNCTION_SEQUENCE);
  // A SELECT without markers runs at prepare, so no separate execute is needed to get a cursor.
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT 1 FROM SYSIBM.SYSDUMMY1"), 0) << s.Errors();
  EXPECT_EQ(DRV_GetCursorName(s.handle(), name, sizeof name, &length), 0) << s.Errors();
  EXPECT_EQ(length, strlen(name));  // Derby names no cursor it was not told
  // Without a ResultSet the buffer stays as it was.
  AgentStmtRec *stmt = s.stmt();
  ASSERT_EQ(DRV_CloseCursor(s.handle()), 0);
  // Forces a state of executed without a ResultSet: the flag passes the sequence check while jRs
  // is null. The call must then succeed and write neither the name nor the length.
  stmt->flags |= ASF_EXECUTED;
  // Ten bytes are the nine letters and the terminator.
  std::memcpy(name, "untouched", 10);
  length = 99;
  EXPECT_EQ(DRV_GetCursorName(s.handle(), name, sizeof name, &length), 0);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(length, 99);
}

TEST(Result, ColumnAttributes) {
  Session s(kAgentH2);
  s.Exec(kTable);
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT b, d, v FROM t"), 0) << s.Errors();
  uint16_t colCount = 0;
  int16_t rowCount = 0;
  ColDesc *cols = nullptr;
  ColAttrValue *rows = nullptr;
  ASSERT_EQ(DRV_ColAttributes(s.handle(), &colCount, &rowCount, &cols, &rows), 0) << s.Errors();
  ASSERT_EQ(colCount, 3);
  ASSERT_NE(rows, nullptr);
  // Nine default rows in template order, the searchable row never.
  const int16_t defaults[] = {11, 12, 10, 14, 27, 28, 1053, 35, 1055};
  std::vector<int16_t> seenDefaults;
  // Type name (14), literal prefix (27) and suffix (28) of each column, from
  // the connection's map of H2's type information.
  std::vector<std::string> texts;
  for (int16_t i = 0; i < rowCount; ++i) {
    const ColAttrValue &r = rows[i];
    EXPECT_GT(r.attrId, 0);
    EXPECT_NE(r.attrId, 13);
    if (r.column == 0) {
      seenDefaults.push_back(r.attrId);
    } else if (r.kind == CAK_TEXT) {
      ASSERT_NE(r.value.text, nullptr);
      texts.push_back(std::to_string(r.column) + ":" + std::to_string(r.attrId) + "=" + r.value.text);
    } else {
      EXPECT_TRUE(r.attrId == 11 || r.attrId == 12 || r.attrId == 10) << r.attrId;
      if (r.attrId == 10) {
        EXPECT_EQ(r.value.i32, 1);  // H2: writable
      }
    }
  }
  EXPECT_EQ(seenDefaults, std::vector<int16_t>(std::begin(defaults), std::end(defaults)));
  // The type name is the column's own (getColumnTypeName); the affixes come
  // from the type information, where H2 lists no DECIMAL (3) type.
  const std::vector<std::string> wantTexts = {
      "1:14=BOOLEAN", "2:14=DECIMAL", "3:14=CHARACTER VARYING", "1:27=", "2:27=", "3:27='",
      "1:28=",        "2:28=", "3:28='"};
  EXPECT_EQ(texts, wantTexts);
  // Each value releases its own text first; freeing the array before this loop would lose the
  // pointers. The column copies are a separate allocation.
  for (int16_t i = 0; i < rowCount; ++i) ColAttr_FreeValue(&rows[i]);
  heap_Free(rows);
  ColDescs_Free(cols, colCount);
  // The row array is required, unlike the description array of DRV_DescribeCols, which may be
  // null.
  EXPECT_EQ(DRV_ColAttributes(s.handle(), &colCount, &rowCount, &cols, nullptr), ERR_BAD_ARGUMENT);
}

TEST(NativeSql, TranslationAndTruncation) {
  Session s(kAgentH2);
  const char *sql = "SELECT {fn ucase('abc')}, ?";
  char full[256];
  uint16_t length = 0;
  ASSERT_EQ(DRV_NativeSql(s.conn(), sql, full, sizeof full, &length), 0);
  // Makes sure that the text really exceeds the 8-byte buffer used next.
  ASSERT_GT(length, 8);
  char small[8];
  EXPECT_EQ(DRV_NativeSql(s.conn(), sql, small, sizeof small, &length), ERR_TRUNCATED);
  // Eight bytes hold 7 characters and the terminator. The length reports what was written, not the
  // length of the full text.
  EXPECT_EQ(length, 7);
  EXPECT_EQ(std::string(small), std::string(full, 7));
  EXPECT_EQ(DRV_NativeSql(0x12345678u, sql, small, sizeof small, &length), ERR_BAD_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Metadata answers of fakejdbc.FakeMeta.

std::string TakeCalls(AgentStmtRec *stmt) {
  JNIEnv *env = stmt->env;
  // Fetches the log that the fake driver keeps of its calls. A failing FindClass returns null and
  // leaves an exception pending, which must be cleared before most other JNI functions may be
  // used.
  jclass calls = env->FindClass("fakejdbc/Calls");
  if (calls == nullptr) {
    // The class lives behind the driver's loader.
    env->ExceptionClear();
    jclass loaded = JC_LoadClass(stmt->conn, stmt->conn->classLoader, "fakejdbc/Calls");
    calls = loaded;
  }
  if (calls == nullptr) return "?";
  jmethodID take = env->GetStaticMethodID(calls, "take", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallStaticObjectMethod(calls, take));
  // After a Java exception the returned reference means nothing, so the pending exception is
  // tested first. The "?" makes the caller's comparison fail visibly instead of looking like an
  // empty log.
  if (env->ExceptionCheck() || text == nullptr) {
    env->ExceptionClear();
    return "?";
  }
  const char *chars = env->GetStringUTFChars(text, nullptr);
  std::string out = chars;
  env->ReleaseStringUTFChars(text, chars);
  // Local references of a native thread stay alive until it detaches, so they are released here
  // and do not pile up over the tests.
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(calls);
  return out;
}

TEST(FakeMetaData, NullOrFailingAnswerSwitchesConnectionToAfterExecution) {
  for (const char *url : {"jdbc:fakemeta:null", "jdbc:fakemeta:throw"}) {
    Session s("fakejdbc.FakeMeta", url);
    (void)TakeCalls(s.stmt());
    ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT a FROM t WHERE b = ?"), 0) << url << s.Errors();
    EXPECT_EQ(s.stmt()->colCount, 0);
    EXPECT_EQ(s.stmt()->flags & ASF_DESCRIBED, 0);
    EXPECT_EQ(s.Errors(), "");
    // The switch is on the connection, not on the statement. The log below proves its effect:
    // getMetaData follows the first prepareStatement but not the second.
    EXPECT_EQ(s.connRec()->describeByMetaData, 0);
    ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT a FROM t WHERE b = ?"), 0);
    EXPECT_EQ(TakeCalls(s.stmt()),
              "prepareStatement(SELECT a FROM t WHERE b = ?)|getMetaData|"
              "prepareStatement(SELECT a FROM t WHERE b = ?)")
        << url;
  }
}

TEST(FakeMetaData, OddAnswers) {
  Session s("fakejdbc.FakeMeta", "jdbc:fakemeta:odd");
  // Both options are set after connecting and before the prepare that reads them.
  s.connRec()->options.patchNullSizeOfSqlChar = 99;
  s.connRec()->options.NegPrecFix = 1;
  ASSERT_EQ(DRV_Prepare(s.handle(), "SELECT a, b, c FROM t WHERE d = ?"), 0) << s.Errors();
  EXPECT_EQ(s.Errors(), "");  // the failed getScale leaves nothing behind
  AgentStmtRec *stmt = s.stmt();
  ASSERT_EQ(stmt->colCount, 3);
  EXPECT_EQ(stmt->cols[0].decimalDigits, 0);  // getScale threw
  EXPECT_EQ(stmt->cols[0].columnSize, 5);
  EXPECT_EQ(stmt->cols[1].columnSize, 99);    // display size 0: the patch size
  // The column's display size is 10, so 10 - 2 gives 8.
  EXPECT_EQ(stmt->cols[2].columnSize, 8);     // precision -1 unusable: display size - 2
  EXPECT_EQ(stmt->cols[2].bufferLength, 11);
  EXPECT_STREQ(stmt->cols[2].name, "col3");   // getColumnName
  EXPECT_STREQ(stmt->cols[2].label, "c3");    // getColumnLabel
}

TEST(FakeMetaData, FailingColumnTypeKeepsNoDescriptions) {
  Session s("fakejdbc.FakeMeta", "jdbc:fakemeta:bad");
  // A throwing getScale is tolerated in the test above, but a column without a type cannot be
  // described. The prepare fails and drops the whole array, so no partly filled description is
  // left.
  EXPECT_NE(DRV_Prepare(s.handle(), "SELECT a, b FROM t WHERE d = ?"), 0);
  EXPECT_EQ(s.stmt()->colCount, 0);
  EXPECT_EQ(s.stmt()->cols, nullptr);
  EXPECT_NE(s.Errors().find("column type unknown"), std::string::npos);
}

}  // namespace
