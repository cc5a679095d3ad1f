// Opening JDBC connections in process: H2, HSQLDB and Derby through their
// Driver and DataSource classes, Derby's XA data source, and the fake
// driver and data source of fakejdbc.jar, which record what they are given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_jdbc/jni/j_connect.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "tests/unit/vm_testing.h"
#include "util/heap.h"

namespace {

// JNI spelling of the class that keeps what the fake driver and data source were given.
constexpr char kCalls[] = "fakejdbc/Calls";

struct ConnectCase {
  const char *name;
  const char *classList;
  const char *url;          // null: no URL text
  int rc;                   // expected result
  bool connected;           // a Connection comes back
  const char *xaClass;      // expected XA class name, null for none
  const char *calls;        // what the fake classes recorded, null: not looked at
};
// Lets a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const ConnectCase &c, std::ostream *os) { *os << c.name; }

// The recorded calls show how a data source text is taken apart. Pieces end at a semicolon unless
// braces enclose it, so "{a;b}" stays one value, and the value starts after the first equals sign,
// so "StringType=x=y" sets "x=y". "Mark" without a value reaches a setter without an argument.
// Setters run in text order: in "Name=a;;Count=1" Name is set, the empty piece fails with 15, and
// neither Count nor getConnection follows.
const ConnectCase kConnectCases[] = {
    {"H2Driver", "{org/h2/Driver;org/h2/jdbcx/JdbcXADataSource}", "jdbc:h2:mem:a", 0, true,
     "org/h2/jdbcx/JdbcXADataSource", nullptr},
    {"H2DriverUrlWithOptions", "org/h2/Driver", "jdbc:h2:mem:b;MODE=MySQL;DB_CLOSE_DELAY=-1", 0, true,
     nullptr, nullptr},
    {"H2DataSource", "org/h2/jdbcx/JdbcDataSource;", "URL=jdbc:h2:mem:c", 0, true, nullptr, nullptr},
    {"HsqldbDriver", "org/hsqldb/jdbc/JDBCDriver", "jdbc:hsqldb:mem:d", 0, true, nullptr, nullptr},
    {"HsqldbDataSource", "org/hsqldb/jdbc/JDBCDataSource", "Url=jdbc:hsqldb:mem:e", 0, true, nullptr,
     nullptr},
    {"DerbyDriver", "org/apache/derby/jdbc/EmbeddedDriver", "jdbc:derby:memory:f;create=true", 0, true,
     nullptr, nullptr},
    {"DerbyDataSource", "{org/apache/derby/jdbc/EmbeddedDataSource}",
     "DatabaseName=memory:x;CreateDatabase=create", 0, true, nullptr, nullptr},
    {"DottedClassName", "org.h2.Driver", "jdbc:h2:mem:g", 0, true, nullptr, nullptr},
    {"UnknownClass", "no/such/Driver;x/Y", "jdbc:h2:mem:h", 3, false, nullptr, nullptr},
    {"NoConnectInterface", "fakejdbc/NoConnect", "", 0, false, nullptr, nullptr},
    {"FakeDriverGetsEmptyUserAndPassword", "fakejdbc/FakeDriver", "jdbc:fake:one", 0, true, nullptr,
     "connect(jdbc:fake:one,user=,password=)"},
    {"FakeDriverRefusesAForeignUrl", "fakejdbc/FakeDriver", "jdbc:other:x", 50, false, nullptr, ""},
    {"NullUrlToADriver", "fakejdbc/FakeDriver", nullptr, 50, false, nullptr, ""},
    {"NullUrlToADataSource", "fakejdbc/FakeDataSource", nullptr, 0, true, nullptr, "getConnection(,)"},
    {"SetterOrderAndKinds", "fakejdbc/FakeDataSource", "Name=abc;Count=42;Mark;Flag=T;StringType=x=y",
     0, true, nullptr, "Name=S:abc|Count=I:42|Mark=V|Flag=Z:true|StringType=S:x=y|getConnection(,)"},
    {"BracesStayInTheValue", "fakejdbc/FakeDataSource", "Name={a;b};Count=7;", 0, true, nullptr,
     "Name=S:{a;b}|Count=I:7|getConnection(,)"},
    {"MissingSetterFailsBeforeGetConnection", "fakejdbc/FakeDataSource", "Name=a;Nope=1", 15, false,
     nullptr, "Name=S:a"},
    {"SetterNamesKeepTheirCase", "fakejdbc/FakeDataSource", "stringType=x", 15, false, nullptr, ""},
    {"EmptyPieceAsksForSet", "fakejdbc/FakeDataSource", "Name=a;;Count=1", 15, false, nullptr, "Name=S:a"},
    {"ThrowingSetter", "fakejdbc/FakeDataSource", "Broken=x", 15, false, nullptr, ""},
};

class ConnectTest : public AgentVmTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectTest, Connects) {
  const ConnectCase &c = GetParam();
  std::string list = c.classList;
  // The calls take writable text, hence the copies. A null URL is kept apart from an empty one by
  // the choice made in the call below.
  std::string url = c.url != nullptr ? c.url : "";
  (void)VmCallStatic(&conn_, kCalls, "take");
  jobject connection = nullptr;
  // A bogus start value proves that the call writes the pointer itself, also when it fails or has
  // no XA class to name.
  char *xa = reinterpret_cast<char *>(1);
  const int rc = _getConnection(&conn_, &connection, list.data(), c.url != nullptr ? url.data() : nullptr,
                                "", "", &xa);
  EXPECT_EQ(rc, c.rc);
  // Checked apart from the result code, because a class without a connect interface gives 0 and
  // still no connection.
  EXPECT_EQ(connection != nullptr, c.connected);
  EXPECT_STREQ(xa, c.xaClass);
  // The XA class name is the caller's to free.
  heap_Free(xa);
  if (c.calls != nullptr) {
    // The take before the connect discards what earlier cases recorded, so this text belongs to
    // this case alone. It is read before the metadata and close calls below.
    EXPECT_EQ(VmCallStatic(&conn_, kCalls, "take"), c.calls);
  }
  if (connection != nullptr) {
    jobject meta = nullptr;
    EXPECT_EQ(JC_ConnGetMetaData(&conn_, connection, &meta), 0);
    // The fake connection answers null; the real drivers give theirs.
    EXPECT_EQ(meta != nullptr, strncmp(c.classList, "fakejdbc/", 9) != 0);
    EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
  }
  // A Java exception left pending would disturb the next JNI calls on this thread, so even the
  // failing cases must have cleared theirs.
  EXPECT_FALSE(env_->ExceptionCheck());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Classes, ConnectTest, ::testing::ValuesIn(kConnectCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The records a failed connect leaves: the Java error of the failing step.
TEST_F(AgentVmTest, AThrowingSetterLeavesItsSqlState) {
  char list[] = "fakejdbc/FakeDataSource";
  jobject connection = nullptr;
  EXPECT_EQ(JC_DataSourceGetConnection(&conn_, &connection, list, "Broken=x", "u", "p"), 15);
  const std::vector<VmRecord> records = VmRecords(conn_.errors);
  // Exactly one record: the failing setter ends the work, and no later step adds an error of its
  // own.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].state, "HY024");
  EXPECT_EQ(records[0].message, "broken setter");
}

TEST_F(AgentVmTest, AForeignUrlLeavesNoJavaRecord) {
  char driver[] = "fakejdbc/FakeDriver";
  char url[] = "jdbc:other:x";
  jobject connection = nullptr;
  // The refusal shows only in the result 50; no Java exception stands behind it, so there is
  // nothing to record.
  EXPECT_EQ(JC_DriverManagerGetConnection(&conn_, &connection, driver, url, "", ""), 50);
  EXPECT_TRUE(VmRecords(conn_.errors).empty());
}

// The boolean setter's character table.
struct FlagCase {
  const char *piece;
  const char *recorded;
};
class FlagTest : public AgentVmTest, public ::testing::WithParamInterface<FlagCase> {};

// Null user and password must arrive as Java nulls, recorded as "getConnection(null,null)",
// whereas the empty strings of ConnectTest are recorded as "getConnection(,)".
TEST_P(FlagTest, Setter) {
  char list[] = "fakejdbc/FakeDataSource";
  (void)VmCallStatic(&conn_, kCalls, "take");
  jobject connection = nullptr;
  ASSERT_EQ(JC_DataSourceGetConnection(&conn_, &connection, list, GetParam().piece, nullptr, nullptr), 0);
  EXPECT_EQ(VmCallStatic(&conn_, kCalls, "take"),
            std::string("Flag=Z:") + GetParam().recorded + "|getConnection(null,null)");
}

// Case matters for one letter only: "Yes" gives true and "y" false, while "T" and "t" both give
// true. An empty value and a piece without an equals sign still call the setter, with false. The
// cases are named by index because the pieces contain characters a test name can't hold.
INSTANTIATE_TEST_SUITE_P(Characters, FlagTest,
                         ::testing::Values(FlagCase{"Flag=1", "true"}, FlagCase{"Flag=T", "true"},
                                           FlagCase{"Flag=t", "true"}, FlagCase{"Flag=Yes", "true"},
                                           FlagCase{"Flag=y", "false"}, FlagCase{"Flag=0", "false"},
                                           FlagCase{"Flag=true", "true"}, FlagCase{"Flag=", "false"},
                                           FlagCase{"Flag", "false"}),
                         [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST_F(AgentVmTest, DerbyXaDataSourceGivesConnectionAndResource) {
  char list[] = "org/apache/derby/jdbc/EmbeddedXADataSource";
  jobject connection = nullptr;
  jobject xaConnection = nullptr;
  jobject resource = nullptr;
  // On failure the first error record, if there is one, is printed, since the result code alone
  // doesn't tell which Java step failed.
  ASSERT_EQ(JC_DataSourceGetXAConnection(&conn_, &connection, list,
                                         "DatabaseName=memory:xa;CreateDatabase=create", "", "",
                                         &xaConnection, &resource),
            0)
      << (conn_.errors.head != nullptr ? conn_.errors.head->message : "");
  EXPECT_NE(connection, nullptr);
  EXPECT_NE(xaConnection, nullptr);
  EXPECT_NE(resource, nullptr);
  // A non-null object isn't enough; transaction calls need one that implements this interface.
  jclass xaResource = env_->FindClass("javax/transaction/xa/XAResource");
  EXPECT_TRUE(env_->IsInstanceOf(resource, xaResource));
  EXPECT_EQ(JC_ConnClose(&conn_, connection), 0);
}

TEST_F(AgentVmTest, XaPathOfAPlainDataSourceFailsWithoutLeftovers) {
  char list[] = "fakejdbc/FakeDataSource";
  // The three outputs start as bogus non-null values, so the null checks below prove that the
  // failing call resets them.
  jobject connection = reinterpret_cast<jobject>(1);
  jobject xaConnection = reinterpret_cast<jobject>(1);
  jobject resource = reinterpret_cast<jobject>(1);
  EXPECT_EQ(JC_DataSourceGetXAConnection(&conn_, &connection, list, "", "", "", &xaConnection, &resource),
            50);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(xaConnection, nullptr);
  EXPECT_EQ(resource, nullptr);
  // Must be an ASSERT, because the next line indexes the first record.
  ASSERT_FALSE(VmRecords(conn_.errors).empty());
  // A plain data source lacks the XA method, and the failed method lookup is what gets reported.
  EXPECT_NE(VmRecords(conn_.errors)[0].message.find("NoSuchMethodError"), std::string::npos);
}

}  // namespace
