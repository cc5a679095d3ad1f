// Connects through the unixODBC Driver Manager to the test-only Unicode
// driver (the shipped sources with the fake agent) and checks through the
// library's hook what the agent received: a data source, a DRIVER string
// with braced values, a file DSN, and a process that exits connected.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_dir;  // the test's INI files, written once before any DM call

// The temporary stream closes at the end of the statement, so the text is in the file before any
// later line runs.
void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream(path) << text;
}

// A file that cannot be opened reads as "", so a missing log shows up as a failed comparison.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Registration : public ::testing::Environment {
 public:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    // The process id keeps concurrent runs apart: process 4711 without TMPDIR gets
    // /tmp/connect_e2e.4711.
    g_dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/connect_e2e." + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + g_dir).c_str()), 0);
    // The section name is the key that odbc.ini, f.dsn and the DRIVER keyword of the tests refer
    // to, so all of them must change together.
    WriteFile(g_dir + "/odbcinst.ini", std::string("[ZoraFakeU]\nDriver=") + ZORA_FAKE_U +
                                           "\nDontDLClose=1\nThreading=0\n");
    WriteFile(g_dir + "/odbc.ini",
              "[fakeU]\nDriver=ZoraFakeU\nJdbcDriver=org.fake.Driver\nURLString=jdbc:fake:ini\n");
    WriteFile(g_dir + "/f.dsn", "[ODBC]\nDRIVER=ZoraFakeU\nUID=fileuser\nPWD=filepwd\nURL=jdbc:fake:file\n");
    // These point unixODBC at the files above instead of the machine's own registration. They must
    // be set before its first call, and the 1 replaces values already in the environment.
    setenv("ODBCSYSINI", g_dir.c_str(), 1);
    setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
    setenv("HOME", g_dir.c_str(), 1);
  }
  void TearDown() override { (void)system(("rm -rf " + g_dir).c_str()); }
};
// Runs during static initialization, before any test starts. GoogleTest owns the object and
// deletes it.
const auto *const kRegistration = ::testing::AddGlobalTestEnvironment(new Registration);

// The hook of the loaded fake driver: its last connect request.
std::string LastConnect() {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so the hook reads
  // the copy the Driver Manager loaded, not a fresh one with an empty record.
  void *lib = dlopen(ZORA_FAKE_U, RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return "<driver not loaded>";
  auto hook = reinterpret_cast<const char *(*)()>(dlsym(lib, "zora_FakeDrvLastConnect"));
  // Copied into a string before dlclose, because the hook returns a pointer into storage owned by
  // the driver.
  std::string text = hook != nullptr ? hook() : "<no hook>";
  dlclose(lib);
  return text;
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string text;
  SQLCHAR state[6], message[512];
  SQLINTEGER native;
  SQLSMALLINT length;
  // Diagnostic records count from 1; asking past the last returns SQL_NO_DATA, which ends the
  // loop.
  for (SQLSMALLINT i = 1;
       SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) == SQL_SUCCESS; ++i) {
    text += std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message) + "\n";
  }
  return text;
}

class DriverManagerConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    // The version has to be set before a connection handle can be allocated. It travels as the
    // pointer value itself, not as an address.
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    // A connection must be closed before its handle can be freed, and that handle before its
    // environment.
    if (connected_) {
      EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << Diagnostics(SQL_HANDLE_DBC, dbc_);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Connects with the string; the output string.
  std::string Connect(const std::string &in) {
    SQLCHAR out[1024] = "";
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)in.c_str(), SQL_NTS, out, sizeof out,
                                          &length, SQL_DRIVER_NOPROMPT);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; the caller continues after a failure.
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diagnostics(SQL_HANDLE_DBC, dbc_);
    connected_ = SQL_SUCCEEDED(rc);
    return reinterpret_cast<char *>(out);
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

TEST_F(DriverManagerConnect, DataSource) {
  // The output repeats the caller's keywords and adds FBS, while the driver class and URL from
  // odbc.ini appear only in the agent's request.
  EXPECT_EQ(Connect("DSN=fakeU;UID=u;PWD=p"), "DSN=fakeU;UID=u;PWD=p;FBS=60");
  EXPECT_EQ(LastConnect(),
            "connect dsn=fakeU user=u password=p jdbc=org.fake.Driver url=jdbc:fake:ini");
}

TEST_F(DriverManagerConnect, DriverWithBracedUrl) {
  // The braces keep the semicolon inside the URL; without them the value would end at
  // jdbc:h2:mem:t.
  const std::string out = Connect("DRIVER={ZoraFakeU};URL={jdbc:h2:mem:t;DB_CLOSE_DELAY=-1};UID=a;PWD=b");
  // rfind with position 0 is a prefix test, so keywords after the URL may vary.
  EXPECT_EQ(out.rfind("DRIVER={ZoraFakeU};UID=a;PWD=b;JDBC=;URL={jdbc:h2:mem:t;DB_CLOSE_DELAY=-1};", 0), 0u)
      << out;
  EXPECT_EQ(LastConnect(), "connect dsn=Default user=a password=b jdbc= url=jdbc:h2:mem:t;DB_CLOSE_DELAY=-1");
}

TEST_F(DriverManagerConnect, FileDsn) {
  Connect("FILEDSN=" + g_dir + "/f.dsn");
  const std::string last = LastConnect();
  EXPECT_NE(last.find("user=fileuser password=filepwd"), std::string::npos) << last;
  EXPECT_NE(last.find("url=jdbc:fake:file"), std::string::npos) << last;
}

// A process that exits with its connection open: the driver's destructor
// disconnects through the fake, and the process exits with status 0.
TEST_F(DriverManagerConnect, ExitWhileConnected) {
  const std::string log = g_dir + "/exit.log";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child only, so connects made by the parent's tests stay out of this log.
    setenv("ZORA_FAKEDRV_LOG", log.c_str(), 1);
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)"DSN=fakeU;UID=x;PWD=y", SQL_NTS,
                                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // exit, unlike _exit, runs the library destructors this test is about. Status 3 marks a failed
    // connect.
    exit(SQL_SUCCEEDED(rc) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child never calls SQLDisconnect, so the second line can come only from the driver's own
  // cleanup.
  EXPECT_EQ(ReadFile(log),
            "connect dsn=fakeU user=x password=y jdbc=org.fake.Driver url=jdbc:fake:ini\ndisconnect\n");
}

}  // namespace
