// The Connection and Statement wrappers against H2 and the fake connection of
// fakejdbc.jar: statuses, records, text results and the statement references
// kept in the statement record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_jdbc/jni/j_connect.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "tests/unit/vm_testing.h"
#include "util/heap.h"

namespace {

// The static method take of this class returns the calls recorded by the fake connection as one
// text, joined with '|'. Open takes and drops that text once, so a later Calls() shows what the
// test itself did.
constexpr char kCalls[] = "fakejdbc/Calls";

class WrapTest : public AgentVmTest {
 protected:
  // A connection through the class list, or null (with a test failure).
  jobject Open(const char *classList, const char *url) {
    // Copies, because _getConnection is given writable character buffers and the arguments may be
    // literals.
    std::string list = classList;
    std::string text = url;
    jobject connection = nullptr;
    EXPECT_EQ(_getConnection(&conn_, &connection, list.data(), text.data(), "", "", nullptr), 0);
    EXPECT_NE(connection, nullptr);
    (void)VmCallStatic(&conn_, kCalls, "take");
    return connection;
  }
  // The name ends in a character of two UTF-8 bytes, which the buffer-size test relies on. H2
  // reports the name in upper case.
  jobject H2() { return Open("org/h2/Driver", "jdbc:h2:mem:catalogé"); }
  jobject Fake() { return Open("fakejdbc/FakeDriver", "jdbc:fake:w"); }
  std::string Calls() { return VmCallStatic(&conn_, kCalls, "take"); }
  // A global reference outlives the fixture's local frame, so PopLocalFrame does not release it.
  // Setting the field to null makes a second call harmless and lets the next prepare start from an
  // empty record.
  void DropStatement() {
    if (stmt_.jStmt != nullptr) env_->DeleteGlobalRef(stmt_.jStmt);
    stmt_.jStmt = nullptr;
  }
};

// ---------------------------------------------------------------------------
// Connection wrappers.

TEST_F(WrapTest, CatalogIntoAFixedBufferCutsAtAWholeCharacter) {
  jobject connection = H2();
  char buffer[32];
  ASSERT_EQ(JC_ConnGetCatalog(&conn_, connection, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "CATALOGÉ");
  // "CATALOGÉ" takes 7 + 2 = 9 bytes in UTF-8, so with the terminator it fits exactly into 10.
  ASSERT_EQ(JC_ConnGetCatalog(&conn_, connection, buffer, 10), 0);
  EXPECT_STREQ(buffer, "CATALOGÉ");
  // A size of 9 leaves 8 bytes for text. The eighth would be the first half of É, so the whole
  // character is dropped and 7 letters remain.
  ASSERT_EQ(JC_ConnGetCatalog(&conn_, connection, buffer, 9), 0);
  EXPECT_STREQ(buffer, "CATALOG") << "no half character at the edge";
  memcpy(buffer, "guard", 6);
  ASSERT_EQ(JC_ConnGetCatalog(&conn_, connection, buffer, 0), 0);
  EXPECT_STREQ(buffer, "guard") << "a size of 0 writes nothing";
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

TEST_F(WrapTest, ANullCatalogIsEmpty) {
  jobject connection = Fake();
  // Filled beforehand, so an empty result proves that the wrapper wrote the terminator.
  char buffer[8] = "xxxxxxx";
  ASSERT_EQ(JC_ConnGetCatalog(&conn_, connection, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(WrapTest, InputsReachTheConnectionAsJavaValues) {
  jobject connection = Fake();
  EXPECT_EQ(JC_ConnSetCatalog(&conn_, connection, nullptr), 0);
  // The low byte of 256 is 0. The expected true shows that the wrapper tests the value for
  // non-zero instead of narrowing it to a jboolean.
  EXPECT_EQ(JC_ConnSetAutoCommit(&conn_, connection, 256), 0);
  EXPECT_EQ(JC_ConnSetReadOnly(&conn_, connection, 0), 0);
  EXPECT_EQ(JC_ConnSetTransactionIsolation(&conn_, connection, 8), 0);
  EXPECT_EQ(Calls(),
            "conn.setCatalog([])|conn.setAutoCommit([true])|conn.setReadOnly([false])|"
            "conn.setTransactionIsolation([8])");
}

TEST_F(WrapTest, AnSqlWarningIsSuccess) {
  jobject connection = Fake();
  // SQLWarning is a subclass of SQLException, so a wrapper that handled both alike would return an
  // error and post a record here.
  EXPECT_EQ(JC_ConnRollback(&conn_, connection), 0);
  EXPECT_TRUE(VmRecords(conn_.errors).empty());
}

TEST_F(WrapTest, NativeSqlGivesANullResultAsEmptyText) {
  jobject connection = Fake();
  char *text = nullptr;
  // Even an empty result is a heap copy that the caller owns and releases with heap_Free.
  ASSERT_EQ(JC_ConnNativeSQL(&conn_, connection, nullptr, &text), 0);
  EXPECT_STREQ(text, "");
  heap_Free(text);
  EXPECT_EQ(Calls(), "conn.nativeSQL([])");
}

TEST_F(WrapTest, GettersOfH2) {
  jobject connection = H2();
  // Neither 9 nor -1 is a value expected from the getters, so the checks below prove that the
  // outputs were written.
  uint8_t autoCommit = 9;
  int32_t level = -1;
  EXPECT_EQ(JC_ConnGetAutoCommit(&conn_, connection, &autoCommit), 0);
  EXPECT_EQ(autoCommit, 1);
  EXPECT_EQ(JC_ConnSetAutoCommit(&conn_, connection, 0), 0);
  EXPECT_EQ(JC_ConnGetAutoCommit(&conn_, connection, &autoCommit), 0);
  EXPECT_EQ(autoCommit, 0);
  // Runs with autocommit off, since JDBC lets a driver refuse a commit in autocommit mode.
  EXPECT_EQ(JC_ConnCommit(&conn_, connection), 0);
  EXPECT_EQ(JC_ConnGetTransactionIsolation(&conn_, connection, &level), 0);
  EXPECT_EQ(level, 2);  // READ_COMMITTED
  char *text = nullptr;
  ASSERT_EQ(JC_ConnNativeSQL(&conn_, connection, "SELECT 1", &text), 0);
  EXPECT_STREQ(text, "SELECT 1");
  heap_Free(text);
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

// ---------------------------------------------------------------------------
// Statements kept by the statement record.

TEST_F(WrapTest, APrepareSyntaxErrorIs68WithTheBackEndsState) {
  jobject connection = H2();
  // Not a real reference: a failed prepare may only overwrite the field with null, never use or
  // delete the old value.
  stmt_.jStmt = reinterpret_cast<jobject>(1);
  EXPECT_EQ(JC_ConnPrepareStatement(&stmt_, connection, "SELEC 1"), 68);
  EXPECT_EQ(stmt_.jStmt, nullptr);
  const std::vector<VmRecord> records = VmRecords(stmt_.errors);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "42001");
  EXPECT_TRUE(VmRecords(conn_.errors).empty()) << "reported on the statement's list";
}

TEST_F(WrapTest, PreparedAndPlainStatementsAreKeptGlobal) {
  jobject connection = H2();
  ASSERT_EQ(JC_ConnPrepareStatement(&stmt_, connection, "SELECT 1"), 0);
  // The record keeps its statement beyond the local frame of the call that made it, which a local
  // reference would not survive.
  EXPECT_EQ(env_->GetObjectRefType(stmt_.jStmt), JNIGlobalRefType);
  DropStatement();
  ASSERT_EQ(JC_ConnPrepareCall(&stmt_, connection, "CALL 1"), 0);
  EXPECT_EQ(env_->GetObjectRefType(stmt_.jStmt), JNIGlobalRefType);
  DropStatement();
  ASSERT_EQ(JC_ConnCreateStatementStmt(&stmt_, connection), 0);
  EXPECT_EQ(env_->GetObjectRefType(stmt_.jStmt), JNIGlobalRefType);
  EXPECT_EQ(JC_StmtClose(&stmt_, stmt_.jStmt), 0);
  DropStatement();
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

// ---------------------------------------------------------------------------
// Statement wrappers.

TEST_F(WrapTest, ExecuteAndItsResults) {
  jobject connection = H2();
  ASSERT_EQ(JC_ConnCreateStatementStmt(&stmt_, connection), 0);
  jobject s = stmt_.jStmt;
  uint8_t isResultSet = 9;
  int32_t count = -7;
  EXPECT_EQ(JC_StmtExecute(&stmt_, s, "CREATE TABLE T(A INT)", &isResultSet), 0);
  EXPECT_EQ(isResultSet, 0);
  EXPECT_EQ(JC_StmtExecute(&stmt_, s, "INSERT INTO T VALUES (1), (2)", &isResultSet), 0);
  EXPECT_EQ(JC_StmtGetUpdateCount(&stmt_, s, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(JC_StmtExecute(&stmt_, s, "SELECT A FROM T", &isResultSet), 0);
  EXPECT_EQ(isResultSet, 1);
  // The SELECT gave a single result, so moving on finds no further result set and the flag goes
  // from 1 back to 0.
  EXPECT_EQ(JC_StmtGetMoreResults(&stmt_, s, &isResultSet), 0);
  EXPECT_EQ(isResultSet, 0);
  EXPECT_EQ(JC_StmtExecute(&stmt_, s, "SELECT NOPE FROM T", &isResultSet), 68);
  ASSERT_FALSE(VmRecords(stmt_.errors).empty());
  EXPECT_EQ(VmRecords(stmt_.errors)[0].state, "42S22");
  EXPECT_EQ(JC_StmtExecuteConn(&conn_, s, "DROP TABLE T"), 0);
  // The same DROP fails the second time because the first one removed the table. This variant
  // takes the connection record in place of the statement record.
  EXPECT_EQ(JC_StmtExecuteConn(&conn_, s, "DROP TABLE T"), 68);
  EXPECT_EQ(JC_StmtSetQueryTimeout(&stmt_, s, 12), 0);
  // count still holds the 2 from the INSERT, so reading 12 shows that the getter wrote it.
  EXPECT_EQ(JC_StmtGetQueryTimeout(&stmt_, s, &count), 0);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(JC_StmtSetCursorName(&stmt_, s, nullptr), 0);
  EXPECT_EQ(JC_StmtCloseConn(&conn_, s), 0);
  // JC_StmtCloseConn was given conn_ and the object, not stmt_, so the record still holds its
  // global reference.
  DropStatement();
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

TEST_F(WrapTest, ANullStatementToCloseIs15WithTheNullPointerText) {
  EXPECT_EQ(JC_StmtClose(&stmt_, nullptr), 15);
  const std::vector<VmRecord> records = VmRecords(stmt_.errors);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "S1000");
  // The two spaces after 'obj' belong to the expected text; find lets the message carry more
  // around it.
  EXPECT_NE(records[0].message.find("NullPointerException in 'obj'  for 'close' JAVA call"),
            std::string::npos)
      << records[0].message;
}

TEST_F(WrapTest, SerialOfAStatementOfTheVendorInterface) {
  jobject connection = Fake();
  jobject statement = nullptr;
  // This variant hands the statement to the caller and leaves stmt_ alone, so there is no
  // DropStatement at the end.
  ASSERT_EQ(JC_ConnCreateStatement(&conn_, connection, &statement), 0);
  int32_t serial = 0;
  EXPECT_EQ(JC_StmtGetSerial(&stmt_, statement, &serial), 0);
  EXPECT_EQ(serial, 42);
}

// A statement of another driver is not an instance of the vendor interface:
// the method is not called on it.
TEST_F(WrapTest, SerialOfAnotherDriversStatementIs15WithoutRecord) {
  jobject connection = H2();
  jobject statement = nullptr;
  ASSERT_EQ(JC_ConnCreateStatement(&conn_, connection, &statement), 0);
  int32_t serial = -1;
  EXPECT_EQ(JC_StmtGetSerial(&stmt_, statement, &serial), 15);
  EXPECT_EQ(serial, -1);
  EXPECT_TRUE(VmRecords(stmt_.errors).empty());
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

// SetUp calls the virtual JarList, so this list is in place before the server is allocated. The
// fake driver's classes are left out as well: the take call in Open then only yields an error
// text, which is dropped with its exception cleared.
class NoVendorJarTest : public WrapTest {
 protected:
  const char *JarList() const override { return "h2.jar"; }
};

TEST_F(NoVendorJarTest, SerialWithoutTheVendorInterfaceIs15WithoutRecord) {
  jobject connection = H2();
  jobject statement = nullptr;
  ASSERT_EQ(JC_ConnCreateStatement(&conn_, connection, &statement), 0);
  int32_t serial = -1;
  EXPECT_EQ(JC_StmtGetSerial(&stmt_, statement, &serial), 15);
  EXPECT_TRUE(VmRecords(stmt_.errors).empty());
  EXPECT_TRUE(VmRecords(conn_.errors).empty());
  // A failed class lookup raises a Java exception. The wrapper has to clear it, or it would still
  // be pending in the JC_ConnClose that follows.
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

// Text arguments in byte mode go through String(byte[]) in the VM's charset.
TEST_F(WrapTest, ByteModeTextArguments) {
  // Set before Fake(), so the connect also runs in byte mode. Calls() reads its answer through
  // GetStringUTFChars, which does not depend on this flag.
  conn_.wide = 0;
  jobject connection = Fake();
  EXPECT_EQ(JC_ConnSetCatalog(&conn_, connection, "é"), 0);
  EXPECT_EQ(Calls(), "conn.setCatalog([é])");
}

}  // namespace
