// Agent connections and the PreparedStatement, ResultSet and metadata
// wrappers against in-process H2, HSQLDB and Derby (TZ=UTC).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/j_conn.h"
#include "drv_jdbc/j_jni.h"
#include "drv_jdbc/j_jvm.h"
#include "drv_jdbc/j_records.h"
#include "drv_jdbc/j_wrap_meta.h"
#include "drv_jdbc/j_wrap_pstmt.h"
#include "drv_jdbc/j_wrap_rs.h"
#include "odbc/handle_table.h"
#include "tests/unit/agent_testing.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

std::string Joined(const std::vector<std::string> &texts) {
  std::string out;
  for (const auto &t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

// An open connection for one test, disconnected at the end.
class Connected {
 public:
  explicit Connected(const AgentBackEnd &db) {
    const int rc = AgentConnect(db, &handle_);
    EXPECT_EQ(rc, 0) << db.name << ": " << Joined(AgentErrors(AgentServer()));
    conn_ = AgentConn(handle_);
  }
  ~Connected() {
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
  Prepared(AgentConnRec *conn, const char *sql) {
    stmt_ = AgentNewStmt(conn, &handle_);
    EXPECT_EQ(stmt_->env->PushLocalFrame(64), 0);
    EXPECT_EQ(AgentPrepare(stmt_, sql), 0) << sql;
  }
  ~Prepared() {
    AgentFreeStmt(stmt_, handle_);
    JNIEnv *env = JVM_AttachThread(nullptr);
    env->PopLocalFrame(nullptr);
  }
  AgentStmtRec *stmt() const { return stmt_; }
  jobject obj() const { return stmt_->jStmt; }
  // Executes and moves to the first row; the ResultSet (local) or null.
  jobject FirstRow() {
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

int32_t Count(AgentConnRec *conn, const char *table) {
  std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
  Prepared p(conn, sql.c_str());
  jobject rs = p.FirstRow();
  int32_t n = -1;
  EXPECT_EQ(JC_RsGetInt(p.stmt(), rs, 1, &n), 0);
  return n;
}

// ---------------------------------------------------------------------------
// Class lists.

struct ClassListCase {
  const char *name;
  const char *setting;
  const char *expected;
};
class ClassList : public ::testing::TestWithParam<ClassListCase> {};
TEST_P(ClassList, InJniForm) {
  char *list = JDBC_ClassListFor(GetParam().setting);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list, GetParam().expected);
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
  EXPECT_EQ(conn->useAsciiStream, 1);
  EXPECT_NE(conn->functionNames, nullptr);
  EXPECT_NE(conn->typeNames, nullptr);
  EXPECT_EQ(DRV_Commit(handle), 0);
  EXPECT_EQ(DRV_Rollback(handle), 0);
  EXPECT_EQ(DRV_Disconnect(handle), 0);
  EXPECT_EQ(AgentConn(handle), nullptr);
  EXPECT_EQ(DRV_Commit(handle), 21);
}

// Long non-ASCII text bound as a character stream arrives whole.
TEST_P(BackEnd, CharacterStreamKeepsNonAsciiText) {
  Connected c(GetParam());
  ASSERT_NE(c.conn(), nullptr);
  (void)AgentExec(c.conn(), "DROP TABLE LT");
  ASSERT_EQ(AgentExec(c.conn(), "CREATE TABLE LT (S VARCHAR(100))"), 0);
  const char text[] = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";  // "été" U+1F600
  {
    Prepared ins(c.conn(), "INSERT INTO LT VALUES (?)");
    ins.stmt()->wide = 1;
    ASSERT_EQ(JC_PstmtSetCharacterStream(ins.stmt(), ins.obj(), 1, text,
                                         static_cast<int32_t>(strlen(text)), 1),
              0);
    uint8_t isRs = 0;
    ASSERT_EQ(JC_PstmtExecute(ins.stmt(), ins.obj(), &isRs), 0);
    EXPECT_EQ(c.conn()->useAsciiStream, 1);
  }
  Prepared sel(c.conn(), "SELECT S FROM LT");
  jobject rs = sel.FirstRow();
  LongCell cell{};
  ASSERT_EQ(JC_RsGetStringLong(sel.stmt(), rs, 1, &cell), 0);
  EXPECT_EQ(std::string(static_cast<char *>(cell.ptr), static_cast<size_t>(cell.len)), text);
  heap_Free(cell.ptr);
  SQLWCHAR wide[8] = {};
  int32_t units = 0;
  ASSERT_EQ(JC_RsGetStringW(sel.stmt(), rs, 1, wide, 6, &units), 0);
  EXPECT_EQ(units, 4);  // the pair of U+1F600 does not fit and is not split
  EXPECT_EQ(wide[4], 0);
}

// A null pattern does not constrain; an empty one matches only the empty name.
TEST_P(BackEnd, ColumnsWithNullAndEmptyPatterns) {
  Connected c(GetParam());
  ASSERT_NE(c.conn(), nullptr);
  (void)AgentExec(c.conn(), "DROP TABLE MT");
  ASSERT_EQ(AgentExec(c.conn(), "CREATE TABLE MT (A INT, B INT)"), 0);
  AgentStmtRec *stmt = AgentNewStmt(c.conn());
  ASSERT_EQ(stmt->env->PushLocalFrame(16), 0);
  struct Case {
    const char *column;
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

INSTANTIATE_TEST_SUITE_P(InProcess, BackEnd, ::testing::Values(kAgentH2, kAgentHsqldb, kAgentDerby),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Connect, FailureLeavesJavaErrorOnEnvironment) {
  uint32_t handle = 7;
  const int rc = AgentConnect(kAgentDerby.classList, "DatabaseName=memory:absent", &handle);
  EXPECT_EQ(rc, 50);
  EXPECT_EQ(handle, 0u);
  const std::string errors = Joined(AgentErrors(AgentServer()));
  EXPECT_NE(errors.find("[SQLSTATE:XJ004]"), std::string::npos) << errors;
}

TEST(Connect, EmptySettingUsesBuiltInList) {
  uint32_t handle = 0;
  EXPECT_EQ(AgentConnect("  ", "x", &handle), 3);
}

TEST(Connect, NoAutoCommitCommitAndRollbackSeenFromSecondConnection) {
  Connected reader(kAgentH2);
  ASSERT_NE(reader.conn(), nullptr);
  (void)AgentExec(reader.conn(), "DROP TABLE TX");
  ASSERT_EQ(AgentExec(reader.conn(), "CREATE TABLE TX (A INT)"), 0);
  DrvConnectOptions.NoAutoCommit = 1;
  Connected writer(kAgentH2);
  DrvConnectOptions.NoAutoCommit = 0;
  ASSERT_NE(writer.conn(), nullptr);
  ASSERT_EQ(AgentExec(writer.conn(), "INSERT INTO TX VALUES (1)"), 0);
  EXPECT_EQ(Count(reader.conn(), "TX"), 0);
  EXPECT_EQ(DRV_Commit(writer.handle()), 0);
  EXPECT_EQ(Count(reader.conn(), "TX"), 1);
  ASSERT_EQ(AgentExec(writer.conn(), "INSERT INTO TX VALUES (2)"), 0);
  EXPECT_EQ(DRV_Rollback(writer.handle()), 0);
  EXPECT_EQ(Count(reader.conn(), "TX"), 1);
}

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
  AgentFreeStmt(kept, theirs);
}

// ---------------------------------------------------------------------------
// Setters and getters on H2.

class H2Values : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = new Connected(kAgentH2);
    ASSERT_NE(db_->conn(), nullptr);
    (void)AgentExec(db_->conn(), "DROP TABLE V");
    ASSERT_EQ(AgentExec(db_->conn(),
                        "CREATE TABLE V (S VARCHAR(50), D DATE, T TIMESTAMP(9), N DECIMAL(10,2), "
                        "B VARBINARY(10))"),
              0);
  }
  void TearDown() override { delete db_; }
  Connected *db_ = nullptr;
};

TEST_F(H2Values, RoundTrip) {
  {
    Prepared ins(db_->conn(), "INSERT INTO V VALUES (?, ?, ?, ?, ?)");
    TIMESTAMP_STRUCT date{2004, 2, 29, 0, 0, 0, 0};
    TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 59, 123456789};
    EXPECT_EQ(JC_PstmtSetString(ins.stmt(), ins.obj(), 1, "a\xC3\xA9xyz", 4, 1), 0);
    EXPECT_EQ(JC_PstmtSetDate(ins.stmt(), ins.obj(), 2, &date), 0);
    EXPECT_EQ(JC_PstmtSetTimestamp(ins.stmt(), ins.obj(), 3, &ts), 0);
    EXPECT_EQ(JC_PstmtSetBigDecimal(ins.stmt(), ins.obj(), 4, "12.50", 5, 0), 0);
    EXPECT_EQ(JC_PstmtSetBytes(ins.stmt(), ins.obj(), 5, "\x01\x02\x03", 3), 0);
    uint8_t isRs = 1;
    ASSERT_EQ(JC_PstmtExecute(ins.stmt(), ins.obj(), &isRs), 0);
    EXPECT_EQ(isRs, 0);
  }
  Prepared sel(db_->conn(), "SELECT S, D, T, N, B FROM V");
  jobject rs = sel.FirstRow();
  AgentStmtRec *s = sel.stmt();
  char text[8];
  int32_t len = -1;
  ASSERT_EQ(JC_RsGetString(s, rs, 1, text, 3, &len), 0);  // "aé": the é does not fit in 2 bytes
  EXPECT_STREQ(text, "a");
  EXPECT_EQ(len, 1);
  ASSERT_EQ(JC_RsGetString(s, rs, 1, text, 8, &len), 0);
  EXPECT_STREQ(text, "a\xC3\xA9x");
  SQLSMALLINT y = 0;
  SQLUSMALLINT mo = 0, d = 0, h = 0, mi = 0, se = 0;
  SQLUINTEGER f = 0;
  ASSERT_EQ(JC_RsGetDate(s, rs, 2, &y, &mo, &d), 0);
  EXPECT_EQ(std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d), "2004-2-29");
  ASSERT_EQ(JC_RsGetTimestamp(s, rs, 3, &y, &mo, &d, &h, &mi, &se, &f), 0);
  EXPECT_EQ(std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " +
                std::to_string(h) + ":" + std::to_string(mi) + ":" + std::to_string(se) + "." +
                std::to_string(f),
            "1999-12-31 23:59:59.123456789");
  ASSERT_EQ(JC_RsGetString(s, rs, 4, text, 8, &len), 0);
  EXPECT_STREQ(text, "12.50");
  unsigned char bytes[8];
  memset(bytes, 0xEE, sizeof bytes);
  ASSERT_EQ(JC_RsGetBytes(s, rs, 5, bytes, 8, &len), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 8), std::string("\x01\x02\x03\0\0\0\0\0", 8));
}

TEST_F(H2Values, NullDateGivesZerosAndWasNull) {
  ASSERT_EQ(AgentExec(db_->conn(), "INSERT INTO V (S) VALUES ('x')"), 0);
  Prepared sel(db_->conn(), "SELECT D FROM V");
  jobject rs = sel.FirstRow();
  SQLSMALLINT y = 9;
  SQLUSMALLINT mo = 9, d = 9;
  ASSERT_EQ(JC_RsGetDate(sel.stmt(), rs, 1, &y, &mo, &d), 0);
  EXPECT_EQ(y + mo + d, 0);
  uint8_t wasNull = 0;
  ASSERT_EQ(JC_RsWasNull(sel.stmt(), rs, &wasNull), 0);
  EXPECT_EQ(wasNull, 1);
}

TEST_F(H2Values, CommaDecimalIsRefused) {
  Prepared ins(db_->conn(), "INSERT INTO V (N) VALUES (?)");
  EXPECT_EQ(JC_PstmtSetBigDecimal(ins.stmt(), ins.obj(), 1, "1,5", 3, 0), 15);
  EXPECT_FALSE(ins.stmt()->env->ExceptionCheck());
}

TEST_F(H2Values, ColumnLabelAndUnknownInfoMethod) {
  Prepared sel(db_->conn(), "SELECT S AS LBL FROM V");
  jobject rsmd = nullptr;
  ASSERT_EQ(JC_PstmtGetMetaData(sel.stmt(), sel.obj(), &rsmd), 0);
  char *label = nullptr;
  ASSERT_EQ(JC_RsmdGetColumnLabel(sel.stmt(), rsmd, 1, &label), 0);
  EXPECT_STREQ(label, "LBL");
  heap_Free(label);
  char buffer[32];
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
    got.push_back(chars);
    env->ReleaseStringUTFChars(str, chars);
  }
  EXPECT_EQ(got, GetParam().items);
  env->PopLocalFrame(nullptr);
}
INSTANTIATE_TEST_SUITE_P(
    Lists, TableTypes,
    ::testing::Values(TypesCase{"Null", nullptr, {}}, TypesCase{"Empty", "", {}},
                      TypesCase{"Quoted", "'TABLE','VIEW'", {"TABLE", "VIEW"}},
                      TypesCase{"BlankKept", "'TABLE', 'VIEW'", {"TABLE", " 'VIEW"}},
                      TypesCase{"MixedQuotes", "\"TABLE'", {"TABLE"}},
                      TypesCase{"TrailingComma", "TABLE,", {"TABLE", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
