// Agent connections and the PreparedStatement, ResultSet and metadata
// wrappers against in-process H2, HSQLDB and Derby (TZ=UTC).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "util/handle_table.h"
#include "resources/strings.h"
#include "tests/unit/agent_testing.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// An open connection for one test, disconnected at the end.
class Connected {
 public:
  // A constructor cannot use the ASSERT macros, so a failed connect is only recorded here and the
  // object still comes into being. Checking conn() for null is left to the test.
  explicit Connected(const AgentBackEnd &db) {
    const int rc = AgentConnect(db, &handle_);
    EXPECT_EQ(rc, 0) << db.name << ": " << Joined(AgentErrors(AgentServer()));
    conn_ = AgentConn(handle_);
  }
  ~Connected() {
    // Without a connection there is nothing to disconnect, and trying would add a second failure
    // that hides the first.
    if (conn_ != nullptr) {
      EXPECT_EQ(DRV_Disconnect(handle_), 0);
    }
  }
  AgentConnRec *conn() const { return conn_; }
  uint32_t handle() const { return handle_; }

 private:
  uint32_t handle_ = 0;
  AgentConnRec *conn_ = nullptr;
};

// A prepared statement with its own frame for the references the test makes.
class Prepared {
 public:
  // The frame is pushed after the record exists, because the record supplies the JNIEnv, and
  // before the prepare, so that local references made by the prepare already belong to it. Frames
  // nest per thread, so objects of this class have to be destroyed in reverse order of creation,
  // as scopes do.
  Prepared(AgentConnRec *conn, const char *sql) {
    stmt_ = AgentNewStmt(conn, &handle_);
    EXPECT_EQ(stmt_->env->PushLocalFrame(64), 0);
    EXPECT_EQ(AgentPrepare(stmt_, sql), 0) << sql;
  }
  ~Prepared() {
    // The statement is freed while its frame still stands, so local references it may need are
    // valid. After that stmt_ must not be read, which is why the JNIEnv comes from
    // JVM_AttachThread and not from the record.
    AgentFreeStmt(stmt_, handle_);
    JNIEnv *env = JVM_AttachThread(nullptr);
    env->PopLocalFrame(nullptr);
  }
  AgentStmtRec *stmt() const { return stmt_; }
  jobject obj() const { return stmt_->jStmt; }
  // Executes and moves to the first row; the ResultSet (local) or null.
  jobject FirstRow() {
    // The returned ResultSet is a local reference in this object's frame, so it must not be used
    // once the Prepared is gone. A query without rows fails the check on more, but the ResultSet
    // is still returned.
    uint8_t isRs = 0;
    EXPECT_EQ(JC_PstmtExecute(stmt_, obj(), &isRs), 0);
    jobject rs = nullptr;
    EXPECT_EQ(JC_PstmtGetResultSet(stmt_, obj(), &rs), 0);
    uint8_t more = 0;
    EXPECT_EQ(JC_RsNext(stmt_, rs, &more), 0);
    EXPECT_EQ(more, 1);
    return rs;
  }

 private:
  AgentStmtRec *stmt_ = nullptr;
  uint32_t handle_ = 0;
};

// Runs the count on its own statement, so the caller's statements are not disturbed. The result
// starts at -1, which no COUNT(*) gives, so a failed read cannot pass for an empty table.
int32_t Count(AgentConnRec *conn, const char *table) {
  std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
  Prepared p(conn, sql.c_str());
  jobject rs = p.FirstRow();
  int32_t n = -1;
  EXPECT_EQ(JC_GetInt(p.stmt(), JcReceiver::kResultSet, rs, 1, &n), 0);
  return n;
}

// ---------------------------------------------------------------------------
// Class lists.

struct ClassListCase {
  // Becomes the last part of the test's name, so within one suite it must be unique and made of
  // letters, digits or underscores. The other case tables below use their names the same way.
  const char *name;
  const char *setting;
  const char *expected;
};
class ClassList : public ::testing::TestWithParam<ClassListCase> {};
TEST_P(ClassList, InJniForm) {
  char *list = JDBC_ClassListFor(GetParam().setting);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list, GetParam().expected);
  // The list is a heap block that belongs to the caller, even when it holds the built-in names.
  heap_Free(list);
}
INSTANTIATE_TEST_SUITE_P(
    Settings, ClassList,
    ::testing::Values(
        ClassListCase{"Null", nullptr, "ca/ingres/jdbc/IngresDataSource;ca/ingres/jdbc/IngresXADataSource"},
        ClassListCase{"Blank", "  \t", "ca/ingres/jdbc/IngresDataSource;ca/ingres/jdbc/IngresXADataSource"},
        ClassListCase{"OneClass", "org.h2.Driver", "org/h2/Driver"},
        ClassListCase{"BracedPair", "{a.B;c.D}", "a/B;c/D"},
        ClassListCase{"BlanksAroundNames", " { a.B ; c.D } ", "a/B;c/D"},
        ClassListCase{"LeadingDotKept", ".x.Y", ".x/Y"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Connect, commit, rollback, disconnect.

class BackEnd : public ::testing::TestWithParam<AgentBackEnd> {};

TEST_P(BackEnd, OpensCommitsRollsBackAndCloses) {
  uint32_t handle = 0;
  ASSERT_EQ(AgentConnect(GetParam(), &handle), 0) << Joined(AgentErrors(AgentServer()));
  AgentConnRec *conn = AgentConn(handle);
  ASSERT_NE(conn, nullptr);
  EXPECT_NE(conn->connection, nullptr);
  EXPECT_NE(conn->metaData, nullptr);
  // The connection starts out willing to use stream setters. A driver that refuses one turns this
  // flag to 0, as the fallback tests below show.
  EXPECT_EQ(conn->useAsciiStream, 1);
  EXPECT_NE(conn->functionNames, nullptr);
  EXPECT_NE(conn->typeNames, nullptr);
  EXPECT_EQ(DRV_Commit(handle), 0);
  EXPECT_EQ(DRV_Rollback(handle), 0);
  EXPECT_EQ(DRV_Disconnect(handle), 0);
  // The handle must stop resolving once the record is gone. A later call with it is then answered
  // with ERR_BAD_ARGUMENT instead of reaching a freed record.
  EXPECT_EQ(AgentConn(handle), nullptr);
  EXPECT_EQ(DRV_Commit(handle), ERR_BAD_ARGUMENT);
}

// Long non-ASCII text bound as a character stream arrives whole.
TEST_P(BackEnd, CharacterStreamKeepsNonAsciiText) {
  // Declared before the statements of this test, so it is destroyed after them and the disconnect
  // comes last.
  Connected c(GetParam());
  ASSERT_NE(c.conn(), nullptr);
  (void)AgentExec(c.conn(), "DROP TABLE LT");
  // The DROP above may fail because the table is not there yet, so its result is ignored. The
  // CREATE has to succeed, which also proves that no old rows are left.
  ASSERT_EQ(AgentExec(c.conn(), "CREATE TABLE LT (S VARCHAR(100))"), 0);
  // Ten bytes in UTF-8 (2+1+2+1+4) but six units in UTF-16 (1+1+1+1+2). The fourth character needs
  // no surrogates and the fifth does, which the cut-off read below relies on.
  const char text[] = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";  // "été" U+1F600
  {
    Prepared ins(c.conn(), "INSERT INTO LT VALUES (?)");
    ins.stmt()->wide = 1;
    ASSERT_EQ(JC_PstmtSetCharacterStream(ins.stmt(), ins.obj(), 1, text,
                                         static_cast<int32_t>(strlen(text)), 1),
              0);
    uint8_t isRs = 0;
    ASSERT_EQ(JC_PstmtExecute(ins.stmt(), ins.obj(), &isRs), 0);
    // Still 1 means that the driver took the character stream. Without this check the text could
    // have arrived through the setString fallback and the test would pass all the same.
    EXPECT_EQ(c.conn()->useAsciiStream, 1);
  }
  Prepared sel(c.conn(), "SELECT S FROM LT");
  jobject rs = sel.FirstRow();
  LongCell cell{};
  ASSERT_EQ(JC_GetStringLong(sel.stmt(), JcReceiver::kResultSet, rs, 1, &cell), 0);
  EXPECT_EQ(std::string(static_cast<char *>(cell.ptr), static_cast<size_t>(cell.len)), text);
  // The long getter hands over a heap block, and the caller frees it.
  heap_Free(cell.ptr);
  SQLWCHAR wide[8] = {};
  int32_t units = 0;
  // The size of 6 counts the terminator, so 5 units are left for a text that needs 6. Four are
  // written, because the fifth place could hold only half of the surrogate pair.
  ASSERT_EQ(JC_GetStringW(sel.stmt(), JcReceiver::kResultSet, rs, 1, wide, 6, &units), 0);
  EXPECT_EQ(units, 4);  // the pair of U+1F600 does not fit and is not split
  EXPECT_EQ(wide[4], 0);
}

// A null pattern does not constrain; an empty one matches only the empty name.
TEST_P(BackEnd, ColumnsWithNullAndEmptyPatterns) {
  Connected c(GetParam());
  ASSERT_NE(c.conn(), nullptr);
  (void)AgentExec(c.conn(), "DROP TABLE MT");
  ASSERT_EQ(AgentExec(c.conn(), "CREATE TABLE MT (A INT, B INT)"), 0);
  // No handle is kept, so the test does not free this record itself. The disconnect in the
  // destructor of c does, since it frees the connection's own statements.
  AgentStmtRec *stmt = AgentNewStmt(c.conn());
  ASSERT_EQ(stmt->env->PushLocalFrame(16), 0);
  struct Case {
    const char *column;
    // What the first JC_RsNext answers, not a count: the null pattern and "%" match both A and B
    // and still give 1.
    uint8_t rows;
  } cases[] = {{nullptr, 1}, {"", 0}, {"%", 1}};
  for (const Case &k : cases) {
    jobject rs = nullptr;
    ASSERT_EQ(JC_DbmdGetColumns(stmt, c.conn()->metaData, nullptr, nullptr, "MT", k.column, &rs), 0);
    uint8_t more = 0;
    ASSERT_EQ(JC_RsNext(stmt, rs, &more), 0);
    EXPECT_EQ(more, k.rows) << (k.column != nullptr ? k.column : "null");
  }
  stmt->env->PopLocalFrame(nullptr);
}

// Runs each BackEnd test three times, once per database, so a check placed in them has to hold for
// H2, HSQLDB and Derby alike.
INSTANTIATE_TEST_SUITE_P(InProcess, BackEnd, ::testing::Values(kAgentH2, kAgentHsqldb, kAgentDerby),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Connect, FailureLeavesJavaErrorOnEnvironment) {
  // Starts at a value other than 0, so the check below proves that a failed connect clears the
  // handle.
  uint32_t handle = 7;
  // The database does not exist and the string does not ask Derby to create it, so Derby refuses
  // with SQLSTATE XJ004.
  const int rc = AgentConnect(kAgentDerby.classList, "DatabaseName=memory:absent", &handle);
  EXPECT_EQ(rc, ERR_CANNOT_CONNECT);
  EXPECT_EQ(handle, 0u);
  // There is no connection handle to carry the error, so it is looked for on the environment's
  // list.
  const std::string errors = Joined(AgentErrors(AgentServer()));
  EXPECT_NE(errors.find("[SQLSTATE:XJ004]"), std::string::npos) << errors;
}

TEST(Connect, EmptySettingUsesBuiltInList) {
  uint32_t handle = 0;
  // Two blanks count as no setting, so the built-in Ingres classes are used, as in the Blank case
  // of ClassList. The connect then ends with 3.
  EXPECT_EQ(AgentConnect("  ", "x", &handle), 3);
}

TEST(Connect, NoAutoCommitCommitAndRollbackSeenFromSecondConnection) {
  Connected reader(kAgentH2);
  ASSERT_NE(reader.conn(), nullptr);
  (void)AgentExec(reader.conn(), "DROP TABLE TX");
  ASSERT_EQ(AgentExec(reader.conn(), "CREATE TABLE TX (A INT)"), 0);
  // The option is process-wide and takes effect at connect time. It is set for the writer's
  // connect alone: the reader before it keeps auto-commit, so its CREATE TABLE is visible at once,
  // and later tests find the option back at 0.
  DrvConnectOptions.NoAutoCommit = 1;
  Connected writer(kAgentH2);
  DrvConnectOptions.NoAutoCommit = 0;
  ASSERT_NE(writer.conn(), nullptr);
  ASSERT_EQ(AgentExec(writer.conn(), "INSERT INTO TX VALUES (1)"), 0);
  // The writer's row is not committed yet, so the second connection must not count it.
  EXPECT_EQ(Count(reader.conn(), "TX"), 0);
  EXPECT_EQ(DRV_Commit(writer.handle()), 0);
  EXPECT_EQ(Count(reader.conn(), "TX"), 1);
  ASSERT_EQ(AgentExec(writer.conn(), "INSERT INTO TX VALUES (2)"), 0);
  EXPECT_EQ(DRV_Rollback(writer.handle()), 0);
  // One row as before. A rollback that had committed would give 2.
  EXPECT_EQ(Count(reader.conn(), "TX"), 1);
}

// Statements of all connections share one handle table, so a disconnect has to pick its own by
// owner. One statement on each of two connections shows both halves: the first must vanish from
// the table, the second must still resolve to the same record.
TEST(Disconnect, FreesOwnStatementsOnly) {
  Connected other(kAgentH2);
  uint32_t handle = 0;
  ASSERT_EQ(AgentConnect(kAgentH2, &handle), 0);
  uint32_t mine = 0, theirs = 0;
  (void)AgentNewStmt(AgentConn(handle), &mine);
  AgentStmtRec *kept = AgentNewStmt(other.conn(), &theirs);
  EXPECT_EQ(DRV_Disconnect(handle), 0);
  EXPECT_EQ(HDL_Lookup(&JDBC_Agent.stmtTable, mine), nullptr);
  EXPECT_EQ(HDL_Lookup(&JDBC_Agent.stmtTable, theirs), kept);
  // Freed by hand while its connection is still open, because the destructor of other disconnects
  // right after this.
  AgentFreeStmt(kept, theirs);
}

// ---------------------------------------------------------------------------
// Setters and getters on H2.

class H2Values : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held by pointer so that the connect happens in SetUp, where a failed ASSERT keeps the test
    // body from running.
    db_ = new Connected(kAgentH2);
    ASSERT_NE(db_->conn(), nullptr);
    (void)AgentExec(db_->conn(), "DROP TABLE V");
    // The table is made anew for each test, so a SELECT without a WHERE clause meets only the rows
    // of its own test.
    ASSERT_EQ(AgentExec(db_->conn(),
                        "CREATE TABLE V (S VARCHAR(50), D DATE, T TIMESTAMP(9), N DECIMAL(10,2), "
                        "B VARBINARY(10))"),
              0);
  }
  // Also runs after a SetUp that stopped early. Deleting a null pointer does nothing.
  void TearDown() override { delete db_; }
  Connected *db_ = nullptr;
};

TEST_F(H2Values, RoundTrip) {
  {
    Prepared ins(db_->conn(), "INSERT INTO V VALUES (?, ?, ?, ?, ?)");
    TIMESTAMP_STRUCT date{2004, 2, 29, 0, 0, 0, 0};
    TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 59, 123456789};
    // The length counts bytes, not characters: 4 covers a, the two bytes of é, and x. The y and z
    // behind them must not reach the row, so the later read gives "aéx".
    EXPECT_EQ(JC_PstmtSetString(ins.stmt(), ins.obj(), 1, "a\xC3\xA9xyz", 4, 1), 0);
    EXPECT_EQ(JC_PstmtSetDate(ins.stmt(), ins.obj(), 2, &date), 0);
    EXPECT_EQ(JC_PstmtSetTimestamp(ins.stmt(), ins.obj(), 3, &ts), 0);
    EXPECT_EQ(JC_PstmtSetBigDecimal(ins.stmt(), ins.obj(), 4, "12.50", 5, 0), 0);
    EXPECT_EQ(JC_PstmtSetBytes(ins.stmt(), ins.obj(), 5, "\x01\x02\x03", 3), 0);
    // Starts at 1, so the 0 below shows that the execute reports an INSERT as having no result
    // set.
    uint8_t isRs = 1;
    ASSERT_EQ(JC_PstmtExecute(ins.stmt(), ins.obj(), &isRs), 0);
    EXPECT_EQ(isRs, 0);
  }
  Prepared sel(db_->conn(), "SELECT S, D, T, N, B FROM V");
  jobject rs = sel.FirstRow();
  AgentStmtRec *s = sel.stmt();
  char text[8];
  int32_t len = -1;
  ASSERT_EQ(JC_GetString(s, JcReceiver::kResultSet, rs, 1, text, 3, &len), 0);  // "aé": the é does not fit in 2 bytes
  EXPECT_STREQ(text, "a");
  EXPECT_EQ(len, 1);
  // Reads the same column a second time, now with room for all four bytes and the terminator. The
  // cut-off read before it must not have used the value up.
  ASSERT_EQ(JC_GetString(s, JcReceiver::kResultSet, rs, 1, text, 8, &len), 0);
  EXPECT_STREQ(text, "a\xC3\xA9x");
  SQLSMALLINT y = 0;
  SQLUSMALLINT mo = 0, d = 0, h = 0, mi = 0, se = 0;
  SQLUINTEGER f = 0;
  ASSERT_EQ(JC_GetDate(s, JcReceiver::kResultSet, rs, 2, &y, &mo, &d), 0);
  EXPECT_EQ(std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d), "2004-2-29");
  // The fraction is in billionths of a second. The column is TIMESTAMP(9), so all nine digits have
  // to survive the way in and out.
  ASSERT_EQ(JC_GetTimestamp(s, JcReceiver::kResultSet, rs, 3, &y, &mo, &d, &h, &mi, &se, &f), 0);
  EXPECT_EQ(std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " +
                std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(se) + "." +
                std::to_string(f),
            "1999-12-31 23:59:59.123456789");
  // Reading the DECIMAL as text keeps its scale, so the trailing zero of 12.50 stays.
  ASSERT_EQ(JC_GetString(s, JcReceiver::kResultSet, rs, 4, text, 8, &len), 0);
  EXPECT_STREQ(text, "12.50");
  unsigned char bytes[8];
  // Filled with 0xEE so that the comparison below shows what the getter does behind the data: len
  // is 3, yet the other five bytes of the buffer must come back as zeros.
  memset(bytes, 0xEE, sizeof bytes);
  ASSERT_EQ(JC_GetBytes(s, JcReceiver::kResultSet, rs, 5, bytes, 8, &len), 0);
  EXPECT_EQ(len, 3);
  // Both strings are built with an explicit length of 8, because a plain C string would end at the
  // first zero byte and leave the padding unchecked.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 8), std::string("\x01\x02\x03\0\0\0\0\0", 8));
}

TEST_F(H2Values, NullDateGivesZerosAndWasNull) {
  ASSERT_EQ(AgentExec(db_->conn(), "INSERT INTO V (S) VALUES ('x')"), 0);
  Prepared sel(db_->conn(), "SELECT D FROM V");
  jobject rs = sel.FirstRow();
  // The fields start at 9, so their sum is 0 only if the getter writes zeros for a NULL date
  // rather than leaving them alone.
  SQLSMALLINT y = 9;
  SQLUSMALLINT mo = 9, d = 9;
  ASSERT_EQ(JC_GetDate(sel.stmt(), JcReceiver::kResultSet, rs, 1, &y, &mo, &d), 0);
  EXPECT_EQ(y + mo + d, 0);
  uint8_t wasNull = 0;
  // JDBC's wasNull speaks of the column read last, so this call has to follow JC_GetDate with no
  // other read in between.
  ASSERT_EQ(JC_WasNull(sel.stmt(), JcReceiver::kResultSet, rs, &wasNull), 0);
  EXPECT_EQ(wasNull, 1);
}

TEST_F(H2Values, CommaDecimalIsRefused) {
  Prepared ins(db_->conn(), "INSERT INTO V (N) VALUES (?)");
  // The text is no valid Java number because of its comma. The wrapper answers 15 and has to clear
  // the Java exception as well, since most JNI calls must not be made while one is pending.
  EXPECT_EQ(JC_PstmtSetBigDecimal(ins.stmt(), ins.obj(), 1, "1,5", 3, 0), 15);
  EXPECT_FALSE(ins.stmt()->env->ExceptionCheck());
}

TEST_F(H2Values, ColumnLabelAndUnknownInfoMethod) {
  Prepared sel(db_->conn(), "SELECT S AS LBL FROM V");
  jobject rsmd = nullptr;
  ASSERT_EQ(JC_PstmtGetMetaData(sel.stmt(), sel.obj(), &rsmd), 0);
  char *label = nullptr;
  // The label is the alias LBL, not the column name S. It comes as a heap block that the caller
  // frees.
  ASSERT_EQ(JC_RsmdGetColumnLabel(sel.stmt(), rsmd, 1, &label), 0);
  EXPECT_STREQ(label, "LBL");
  heap_Free(label);
  char buffer[32];
  // The method is looked up by name at run time, so a wrong name shows up only as a Java
  // NoSuchMethodError. The call takes a connection and no statement, so the error is expected on
  // the connection's list.
  EXPECT_EQ(JC_DbmdGetStringInfo(db_->conn(), db_->conn()->metaData, "getNoSuchThing", buffer,
                                 sizeof buffer),
            15);
  const std::string errors = Joined(AgentErrors(db_->handle()));
  EXPECT_NE(errors.find("NoSuchMethodError"), std::string::npos) << errors;
}

// ---------------------------------------------------------------------------
// Table-type lists.

struct TypesCase {
  const char *name;
  const char *list;
  std::vector<std::string> items;  // empty: a null array
};
class TableTypes : public ::testing::TestWithParam<TypesCase> {};
// Copies the Java array into a vector and compares. The loop treats a null array as having no
// items, which is how the Null and Empty cases match their empty lists.
TEST_P(TableTypes, BecomeStringArray) {
  Connected c(kAgentH2);
  AgentStmtRec *stmt = AgentNewStmt(c.conn());
  JNIEnv *env = stmt->env;
  ASSERT_EQ(env->PushLocalFrame(32), 0);
  jobjectArray array = nullptr;
  ASSERT_EQ(JC_TableTypesArray(stmt, GetParam().list, &array), 0);
  std::vector<std::string> got;
  for (jsize i = 0; array != nullptr && i < env->GetArrayLength(array); ++i) {
    auto str = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    const char *chars = env->GetStringUTFChars(str, nullptr);
    // The characters are copied into a std::string here, because the JVM may reclaim them after
    // the release on the next line.
    got.push_back(chars);
    env->ReleaseStringUTFChars(str, chars);
  }
  EXPECT_EQ(got, GetParam().items);
  env->PopLocalFrame(nullptr);
}
// Items are split at commas, and a quote is dropped only as the first or last character of an
// item. In "'TABLE', 'VIEW'" the second item starts with a blank, so it keeps the blank and its
// opening quote and loses the closing one. The two quotes need not match, and a trailing comma
// adds an empty item.
INSTANTIATE_TEST_SUITE_P(
    Lists, TableTypes,
    ::testing::Values(TypesCase{"Null", nullptr, {}}, TypesCase{"Empty", "", {}},
                      TypesCase{"Quoted", "'TABLE','VIEW'", {"TABLE", "VIEW"}},
                      TypesCase{"BlankKept", "'TABLE', 'VIEW'", {"TABLE", " 'VIEW"}},
                      TypesCase{"MixedQuotes", "\"TABLE'", {"TABLE"}},
                      TypesCase{"TrailingComma", "TABLE,", {"TABLE", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The recording fakejdbc connection (fakejdbc.FakeDriver, "jdbc:fake:...";
// a ";fail=" list names the methods it refuses).

constexpr char kFakeDriver[] = "fakejdbc.FakeDriver";

// A fake connection open for one test; the calls of the connect are taken.
class FakeConnected {
 public:
  // Taking the calls also empties the recorder. The take before the connect throws away what
  // earlier tests left, so connectCalls() holds the calls of this connect alone.
  explicit FakeConnected(const char *url, int32_t readOnly = 0) {
    (void)AgentTakeCalls();
    rc_ = AgentConnect(kFakeDriver, url, &handle_, readOnly);
    EXPECT_EQ(rc_, 0) << Joined(AgentErrors(AgentServer()));
    connectCalls_ = AgentTakeCalls();
  }
  ~FakeConnected() {
    // Calls recorded during the disconnect stay in the recorder, and the next FakeConnected
    // discards them.
    if (rc_ == 0) {
      EXPECT_EQ(DRV_Disconnect(handle_), 0);
    }
  }
  // Looks the handle up each time instead of keeping a pointer, so tests check the result for null
  // before they use it.
  AgentConnRec *conn() const { return AgentConn(handle_); }
  const std::string &connectCalls() const { return connectCalls_; }

 private:
  int rc_ = -1;
  uint32_t handle_ = 0;
  std::string connectCalls_;
};

struct FailedConnectCase {
  const char *name;
  int32_t readOnly;
  const char *calls;  // after connect(...)
};
class FakeConnectFails : public ::testing::TestWithParam<FailedConnectCase> {};
// setAutoCommit(false) refused: the connect fails with the Java error on the
// environment's list, and the Java connection is closed behind it.
TEST_P(FakeConnectFails, RefusedAutoCommitClosesTheConnection) {
  (void)AgentErrors(AgentServer());
  (void)AgentTakeCalls();
  // Makes the connect call setAutoCommit(false), which the URL tells the fake driver to refuse. It
  // is put back right after the connect, since it would apply to later connects in this process
  // too.
  DrvConnectOptions.NoAutoCommit = 1;
  uint32_t handle = 7;
  const int rc =
      AgentConnect(kFakeDriver, "jdbc:fake:ac;fail=setAutoCommit", &handle, GetParam().readOnly);
  DrvConnectOptions.NoAutoCommit = 0;
  EXPECT_NE(rc, 0);
  EXPECT_EQ(handle, 0u);
  // The environment's list was emptied at the start of the test, so a match must come from this
  // connect.
  const std::string errors = Joined(AgentErrors(AgentServer()));
  EXPECT_NE(errors.find("setAutoCommit refused"), std::string::npos) << errors;
  // Compares the whole sequence, so an extra, missing or reordered call fails. The close at the
  // end shows that the half-made Java connection is not left open.
  EXPECT_EQ(AgentTakeCalls(),
            std::string("connect(jdbc:fake:ac;fail=setAutoCommit,user=,password=)|") +
                GetParam().calls);
}
INSTANTIATE_TEST_SUITE_P(
    Fake, FakeConnectFails,
    ::testing::Values(
        FailedConnectCase{"ReadWrite", 0,
                          "conn.getMetaData()|conn.setAutoCommit([false])|conn.close()"},
        FailedConnectCase{"ReadOnly", 1,
                          "conn.getMetaData()|conn.setReadOnly([true])|"
                          "conn.setAutoCommit([false])|conn.close()"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FakeConnect, ReadOnlyCallsSetReadOnlyAndSetsBothFlags) {
  FakeConnected c("jdbc:fake:ro", 1);
  ASSERT_NE(c.conn(), nullptr);
  // The two calls are searched as one piece of text, so setReadOnly has to follow getMetaData
  // directly.
  EXPECT_NE(c.connectCalls().find("conn.getMetaData()|conn.setReadOnly([true])"),
            std::string::npos)
      << c.connectCalls();
  EXPECT_EQ(c.conn()->readOnly, 1);
  EXPECT_EQ(c.conn()->accessMode, 1);
}

TEST(FakeConnect, ReadWriteNeverCallsSetReadOnly) {
  FakeConnected c("jdbc:fake:rw");
  ASSERT_NE(c.conn(), nullptr);
  // Looks for the bare method name, so even a setReadOnly(false) would fail the test.
  EXPECT_EQ(c.connectCalls().find("setReadOnly"), std::string::npos) << c.connectCalls();
}

struct MarkerCase {
  const char *name;
  const char *options;
  uint32_t wide;  // in the Unicode build; the narrow build never is
};
class WideMarker : public ::testing::TestWithParam<MarkerCase> {};
// Passes the marker in the connect's options and reads the resulting mode from the connection
// record. In a narrow build the expected mode is 0 whatever the options say.
TEST_P(WideMarker, SetsTheTextMode) {
  uint32_t handle = 0;
  ASSERT_EQ(AgentConnect(kFakeDriver, "jdbc:fake:w", &handle, 0, "", "", GetParam().options), 0)
      << Joined(AgentErrors(AgentServer()));
  EXPECT_EQ(AgentConn(handle)->wide, zora_IsUnicodeBuild() ? GetParam().wide : 0u);
  EXPECT_EQ(DRV_Disconnect(handle), 0);
  (void)AgentTakeCalls();
}
// All four bytes must match exactly, and text behind them is allowed. One byte too few, a
// lower-case w or a different last byte leaves the mode at 0, as do empty and null options. In
// "\x01x=y" the escape ends before the x, which is no hex digit; a text starting with a to f or a
// digit would be swallowed by it.
INSTANTIATE_TEST_SUITE_P(
    Options, WideMarker,
    ::testing::Values(MarkerCase{"Marker", "W\x7F\x01\x01", 1},
                      MarkerCase{"MarkerWithMore", "W\x7F\x01\x01x=y", 1},
                      MarkerCase{"ThreeBytes", "W\x7F\x01", 0},
                      MarkerCase{"Empty", "", 0},
                      MarkerCase{"LowerCaseW", "w\x7F\x01\x01", 0},
                      MarkerCase{"LastByteDiffers", "W\x7F\x01\x02", 0},
                      MarkerCase{"Null", nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Setters through the recording PreparedStatement.

struct SetterCase {
  const char *name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  int (*set)(AgentStmtRec *stmt, jobject pstmt);
  // The call as the fake driver records it: object and method, then each argument in brackets.
  const char *call;
};
class FakeSetter : public ::testing::TestWithParam<SetterCase> {};
TEST_P(FakeSetter, PassesTheJavaArguments) {
  FakeConnected c("jdbc:fake:set");
  ASSERT_NE(c.conn(), nullptr);
  {
    // The inner scope ends the statement before the connection. The calls of the prepare are taken
    // first, so the comparison sees the setter's call alone.
    Prepared p(c.conn(), "INSERT INTO X VALUES (?)");
    (void)AgentTakeCalls();
    EXPECT_EQ(GetParam().set(p.stmt(), p.obj()), 0);
    EXPECT_FALSE(p.stmt()->env->ExceptionCheck());
    EXPECT_EQ(AgentTakeCalls(), GetParam().call);
  }
  (void)AgentTakeCalls();
}
// One value serves the date, time and timestamp setters, and each has to pick its own fields. The
// time drops the fraction, while the timestamp prints 500000000 billionths as .5.
const TIMESTAMP_STRUCT kLeapDay{2004, 2, 29, 10, 20, 30, 500000000};
// The values are chosen to expose lossy conversions. 256 has a zero low byte, so cutting it down
// to an 8-bit jboolean would give false. -128 and -32768 are the lowest values of their types, and
// 0.15625 is 5/32, which a float holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Values, FakeSetter,
    ::testing::Values(
        // java.sql.Date(104, 1, 29) prints as 2004-02-29.
        SetterCase{"DateOfALeapDay",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetDate(s, p, 1, &kLeapDay); },
                   "pstmt.setDate([1],[2004-02-29])"},
        SetterCase{"Time",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetTime(s, p, 2, &kLeapDay); },
                   "pstmt.setTime([2],[10:20:30])"},
        SetterCase{"TimestampHalfSecond",
                   [](AgentStmtRec *s, jobject p) {
                     return JC_PstmtSetTimestamp(s, p, 3, &kLeapDay);
                   },
                   "pstmt.setTimestamp([3],[2004-02-29 10:20:30.5])"},
        SetterCase{"BigDecimalCountBytes",
                   [](AgentStmtRec *s, jobject p) {
                     // The count of 5 takes "12.50" out of a longer text, so the digits 99 behind
                     // it must not be read.
                     return JC_PstmtSetBigDecimal(s, p, 1, "12.5099", 5, 0);
                   },
                   "pstmt.setBigDecimal([1],[12.50])"},
        SetterCase{"ZeroLengthText",
                   [](AgentStmtRec *s, jobject p) {
                     // A length of 0 means an empty string, not a null and not "read up to the
                     // terminator".
                     return JC_PstmtSetString(s, p, 1, "abc", 0, 0);
                   },
                   "pstmt.setString([1],[])"},
        SetterCase{"BooleanIsValueNotZero",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetBoolean(s, p, 1, 256); },
                   "pstmt.setBoolean([1],[true])"},
        SetterCase{"Byte",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetByte(s, p, 1, -128); },
                   "pstmt.setByte([1],[-128])"},
        SetterCase{"Short",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetShort(s, p, 1, -32768); },
                   "pstmt.setShort([1],[-32768])"},
        SetterCase{"Long",
                   [](AgentStmtRec *s, jobject p) {
                     // One below -2^53, which a double cannot hold. A detour through floating
                     // point would end in 992 instead of 993.
                     return JC_PstmtSetLong(s, p, 1, INT64_C(-9007199254740993));
                   },
                   "pstmt.setLong([1],[-9007199254740993])"},
        SetterCase{"Float",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetFloat(s, p, 1, 0.15625f); },
                   "pstmt.setFloat([1],[0.15625])"},
        SetterCase{"Double",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetDouble(s, p, 1, -2.5e300); },
                   "pstmt.setDouble([1],[-2.5E300])"},
        SetterCase{"Null",
                   [](AgentStmtRec *s, jobject p) { return JC_PstmtSetNull(s, p, 4, 12); },
                   "pstmt.setNull([4],[12])"},
        SetterCase{"BinaryStream",
                   [](AgentStmtRec *s, jobject p) {
                     return JC_PstmtSetBinaryStream(s, p, 1, "\x01\x02", 2);
                   },
                   "pstmt.setBinaryStream([1],[ByteArrayInputStream],[2])"}),
    [](const auto &info) { return std::string(info.param.name); });

// A driver that refuses the stream setter gets setString, silently, and the
// connection's later long texts go straight to setString.
TEST(FakeSetterFallback, RefusedCharacterStreamFallsBackToSetString) {
  // The URL's fail list makes the fake driver refuse setCharacterStream on this connection.
  FakeConnected c("jdbc:fake:cs;fail=setCharacterStream");
  ASSERT_NE(c.conn(), nullptr);
  Prepared p(c.conn(), "INSERT INTO X VALUES (?, ?)");
  (void)AgentTakeCalls();
  // Three of the four characters are passed, and the fallback has to cut at the same count as the
  // stream did: both calls below show 3 or "abc".
  EXPECT_EQ(JC_PstmtSetCharacterStream(p.stmt(), p.obj(), 1, "abcd", 3, 0), 0);
  EXPECT_EQ(AgentTakeCalls(),
            "pstmt.setCharacterStream([1],[StringReader],[3])|pstmt.setString([1],[abc])");
  EXPECT_EQ(c.conn()->useAsciiStream, 0);
  // The text did get through in the end, so the refusal must leave neither an error record nor a
  // pending Java exception.
  EXPECT_EQ(p.stmt()->errors.head, nullptr);
  EXPECT_FALSE(p.stmt()->env->ExceptionCheck());
  // The first refusal has cleared useAsciiStream, so this call goes to setString without trying
  // the stream again.
  EXPECT_EQ(JC_PstmtSetCharacterStream(p.stmt(), p.obj(), 2, "xyz", 3, 0), 0);
  EXPECT_EQ(AgentTakeCalls(), "pstmt.setString([2],[xyz])");
  // Text and binary streams have separate flags, so a refused text stream must not stop binary
  // ones.
  EXPECT_EQ(c.conn()->useBinaryStream, 1);
}

TEST(FakeSetterFallback, RefusedBinaryStreamFallsBackToSetBytes) {
  FakeConnected c("jdbc:fake:bs;fail=setBinaryStream");
  ASSERT_NE(c.conn(), nullptr);
  Prepared p(c.conn(), "INSERT INTO X VALUES (?, ?)");
  (void)AgentTakeCalls();
  EXPECT_EQ(JC_PstmtSetBinaryStream(p.stmt(), p.obj(), 1, "\x01", 1), 0);
  const std::string calls = AgentTakeCalls();
  // Only the beginning is compared: the value printed for the byte array is left open. A result of
  // 0, not merely a match somewhere, shows that no other call came first.
  EXPECT_EQ(calls.find("pstmt.setBinaryStream([1],[ByteArrayInputStream],[1])|pstmt.setBytes([1],"),
            0u)
      << calls;
  EXPECT_EQ(c.conn()->useBinaryStream, 0);
  EXPECT_EQ(c.conn()->useAsciiStream, 1);
  EXPECT_EQ(p.stmt()->errors.head, nullptr);
}

// A clearParameters failure is dropped without a record; a getMetaData
// failure is recorded, so that describing can tell a statement's own error
// from a driver that cannot describe.
TEST(FakeSetterFallback, RefusedClearLeavesNoRecordMetaDataOne) {
  // A plus sign separates the refused methods. The "pstmt." prefix matters, because the connect
  // itself calls getMetaData on the connection and that call has to succeed.
  FakeConnected c("jdbc:fake:cm;fail=clearParameters+pstmt.getMetaData");
  ASSERT_NE(c.conn(), nullptr);
  Prepared p(c.conn(), "SELECT 1");
  EXPECT_EQ(JC_PstmtClearParameters(p.stmt(), p.obj()), 0);
  EXPECT_EQ(p.stmt()->errors.head, nullptr);
  // Any address that is not null will do here. It is never used as an object and only shows that
  // the failing call sets its output to null.
  jobject rsmd = reinterpret_cast<jobject>(&rsmd);
  EXPECT_NE(JC_PstmtGetMetaData(p.stmt(), p.obj(), &rsmd), 0);
  EXPECT_EQ(rsmd, nullptr);
  // Stops the test if the list is empty, because the next line reads the head record.
  ASSERT_NE(p.stmt()->errors.head, nullptr);
  EXPECT_STREQ(p.stmt()->errors.head->sqlstate, "HY000");
  EXPECT_FALSE(p.stmt()->env->ExceptionCheck());
  (void)AgentTakeCalls();
}

// A refused setter is reported on the statement's list.
TEST(FakeSetterFallback, RefusedSetterIsReported) {
  FakeConnected c("jdbc:fake:si;fail=setInt");
  ASSERT_NE(c.conn(), nullptr);
  Prepared p(c.conn(), "INSERT INTO X VALUES (?)");
  EXPECT_NE(JC_PstmtSetInt(p.stmt(), p.obj(), 1, 5), 0);
  EXPECT_NE(p.stmt()->errors.head, nullptr);
  // The error has moved to the statement's list, so the Java exception itself must be cleared
  // before the next JNI call.
  EXPECT_FALSE(p.stmt()->env->ExceptionCheck());
  (void)AgentTakeCalls();
}

// ---------------------------------------------------------------------------
// CallableStatement getters: HSQLDB procedure OUT and INOUT values.

class HsqldbProcedure : public ::testing::Test {
 protected:
  // Creates the procedure afresh and leaves a prepared call in stmt_. Parameter 2 is text made
  // from A, 3 is the input with "!" added, 4 is twice A, and 5 is NULL whatever the input.
  void SetUp() override {
    db_ = new Connected(kAgentHsqldb);
    ASSERT_NE(db_->conn(), nullptr);
    (void)AgentExec(db_->conn(), "DROP PROCEDURE P_OUT");
    ASSERT_EQ(AgentExec(db_->conn(),
                        "CREATE PROCEDURE P_OUT(IN A INT, OUT B VARCHAR(20), INOUT C VARCHAR(20), "
                        "OUT D INT, OUT E VARBINARY(8)) "
                        "BEGIN ATOMIC SET B = 'out' || CAST(A AS VARCHAR(10)); "
                        "SET C = C || '!'; SET D = A * 2; SET E = NULL; END"),
              0);
    stmt_ = AgentNewStmt(db_->conn(), &handle_);
    ASSERT_EQ(stmt_->env->PushLocalFrame(32), 0);
    ASSERT_EQ(JC_ConnPrepareCall(stmt_, db_->conn()->connection, "{call P_OUT(?, ?, ?, ?, ?)}"),
              0);
  }
  void TearDown() override {
    // stmt_ is still null when SetUp stopped before making it, and then no frame was pushed
    // either. Otherwise the order is statement, frame, connection, each needing the next one while
    // it is released.
    if (stmt_ != nullptr) {
      AgentFreeStmt(stmt_, handle_);
      JVM_AttachThread(nullptr)->PopLocalFrame(nullptr);
    }
    delete db_;
  }
  // Binds and runs the call with A = 21 and C = inout (null: SQL NULL).
  void Run(const char *inout) {
    jobject c = stmt_->jStmt;
    ASSERT_EQ(JC_PstmtSetInt(stmt_, c, 1, 21), 0);
    // The type codes are those of java.sql.Types: 12 is VARCHAR, 4 INTEGER and -3 VARBINARY,
    // matching the procedure's declaration.
    ASSERT_EQ(JC_CstmtRegisterOutParameter(stmt_, c, 2, 12), 0);
    if (inout != nullptr)
      ASSERT_EQ(JC_PstmtSetString(stmt_, c, 3, inout, static_cast<int32_t>(strlen(inout)), 0), 0);
    else
      ASSERT_EQ(JC_PstmtSetNull(stmt_, c, 3, 12), 0);
    // Parameter 3 is INOUT, so it needs both an input value, set just above, and a registration as
    // output.
    ASSERT_EQ(JC_CstmtRegisterOutParameter(stmt_, c, 3, 12), 0);
    ASSERT_EQ(JC_CstmtRegisterOutParameter(stmt_, c, 4, 4), 0);
    ASSERT_EQ(JC_CstmtRegisterOutParameter(stmt_, c, 5, -3), 0);
    uint8_t isRs = 1;
    ASSERT_EQ(JC_PstmtExecute(stmt_, c, &isRs), 0) << Joined(AgentErrors(handle_));
  }
  Connected *db_ = nullptr;
  AgentStmtRec *stmt_ = nullptr;
  uint32_t handle_ = 0;
};

TEST_F(HsqldbProcedure, OutAndInoutValues) {
  Run("in");
  jobject c = stmt_->jStmt;
  char text[16];
  int32_t len = -1;
  ASSERT_EQ(JC_GetString(stmt_, JcReceiver::kCallable, c, 2, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "out21");
  EXPECT_EQ(len, 5);
  int32_t d = 0;
  ASSERT_EQ(JC_GetInt(stmt_, JcReceiver::kCallable, c, 4, &d), 0);
  EXPECT_EQ(d, 42);
  // The INTEGER parameter is read again as a long and as a double, so the same 42 has to come
  // through each getter's conversion.
  int64_t dl = 0;
  ASSERT_EQ(JC_GetLong(stmt_, JcReceiver::kCallable, c, 4, &dl), 0);
  EXPECT_EQ(dl, 42);
  double dd = 0;
  ASSERT_EQ(JC_GetDouble(stmt_, JcReceiver::kCallable, c, 4, &dd), 0);
  EXPECT_EQ(dd, 42.0);
  // Starts at 1, so the 0 proves that the call wrote it. It speaks of the double read just before.
  uint8_t wasNull = 1;
  ASSERT_EQ(JC_WasNull(stmt_, JcReceiver::kCallable, c, &wasNull), 0);
  EXPECT_EQ(wasNull, 0);
  // The INOUT value replaces the record's input copy, which is released
  // (the leak check of the sanitizer build sees a copy left behind).
  LongCell cell{};
  cell.ptr = heap_Strdup("the input copy");
  cell.len = 14;
  ASSERT_EQ(JC_GetStringLong(stmt_, JcReceiver::kCallable, c, 3, &cell), 0);
  ASSERT_NE(cell.ptr, nullptr);
  EXPECT_EQ(std::string(static_cast<char *>(cell.ptr), static_cast<size_t>(cell.len)), "in!");
  heap_Free(cell.ptr);
}

// No memory for the value: S1000 "Memory allocation failure" on the
// statement's list, the input copy released and the cell empty.
TEST_F(HsqldbProcedure, NoMemoryForTheValue) {
  Run("in");
  LongCell cell{};
  cell.ptr = heap_Strdup("the input copy");
  cell.len = 14;
  // Armed only after heap_Strdup has made the input copy, so the failure hits the getter. It is
  // turned off again before the error texts are collected, which may need memory themselves.
  heap_FailAt(1);
  EXPECT_EQ(JC_GetStringLong(stmt_, JcReceiver::kCallable, stmt_->jStmt, 3, &cell), 15);
  heap_FailAt(0);
  // The getter has released the input copy, so the test must not free it. A pointer left here
  // would dangle.
  EXPECT_EQ(cell.ptr, nullptr);
  EXPECT_FALSE(stmt_->env->ExceptionCheck());
  const std::string errors = Joined(AgentErrors(handle_));
  EXPECT_NE(errors.find("Memory allocation failure"), std::string::npos) << errors;
  EXPECT_NE(errors.find("S1000"), std::string::npos) << errors;
}

// A NULL OUT value gives length 0 and leaves the cell's block alone.
TEST_F(HsqldbProcedure, NullOutValueKeepsTheBlock) {
  // With C bound to NULL, C || '!' is NULL as well, so parameters 3 and 5 both come back NULL.
  Run(nullptr);
  jobject c = stmt_->jStmt;
  struct Case {
    const char *name;
    // The text and the bytes getter have the same signature, so one loop can hold both to the same
    // rule.
    int (*get)(AgentStmtRec *, JcReceiver, jobject, int32_t, LongCell *);
    int32_t index;
  } cases[] = {{"text", JC_GetStringLong, 3}, {"bytes", JC_GetBytesLong, 5}};
  for (const Case &k : cases) {
    char *block = heap_Strdup("kept");
    LongCell cell{};
    cell.ptr = block;
    cell.len = 4;
    ASSERT_EQ(k.get(stmt_, JcReceiver::kCallable, c, k.index, &cell), 0) << k.name;
    EXPECT_EQ(cell.len, 0) << k.name;
    // The block is still the caller's, unlike in the test with a value, where the getter replaces
    // it. That is why it is freed here.
    EXPECT_EQ(cell.ptr, block) << k.name;
    heap_Free(block);
  }
}

// ---------------------------------------------------------------------------
// Cursor names (Derby answers the name the statement was given).

struct CursorCase {
  const char *name;
  // The buffer size passed to the call, terminator included. It must not exceed the 16 bytes of
  // the test's buffer.
  int32_t size;
  const char *text;
  uint16_t length;
  int rc;
};
class CursorName : public ::testing::TestWithParam<CursorCase> {};
TEST_P(CursorName, IsCutToTheBuffer) {
  Connected db(kAgentDerby);
  ASSERT_NE(db.conn(), nullptr);
  Prepared p(db.conn(), "SELECT 1 FROM SYSIBM.SYSDUMMY1");
  // The name has to be given before FirstRow executes the statement, because the cursor takes its
  // name when it is opened.
  ASSERT_EQ(JC_StmtSetCursorName(p.stmt(), p.obj(), "CURSOR08"), 0);
  jobject rs = p.FirstRow();
  char buffer[16];
  // Filled with x, so the string comparison succeeds only if the call writes its own terminator.
  memset(buffer, 'x', sizeof buffer);
  uint16_t length = 999;
  EXPECT_EQ(JC_RsGetCursorName(p.stmt(), rs, buffer, GetParam().size, &length), GetParam().rc);
  EXPECT_STREQ(buffer, GetParam().text);
  EXPECT_EQ(length, GetParam().length);
  (void)JC_RsClose(p.stmt(), rs);
}
// CURSOR08 has 8 characters and needs 9 bytes with its terminator. At 8 bytes the last character
// is lost, the result is 19, and the length is 7: it tells what was written, not what would have
// been needed.
INSTANTIATE_TEST_SUITE_P(Sizes, CursorName,
                         ::testing::Values(CursorCase{"FiveBytes", 5, "CURS", 4, 19},
                                           CursorCase{"ExactFit", 9, "CURSOR08", 8, 0},
                                           CursorCase{"OneShort", 8, "CURSOR0", 7, 19}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
