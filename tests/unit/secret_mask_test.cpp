// Secret values out of every text the driver writes: the masking rule on
// connect strings, JDBC URLs and property lists, and the writers that apply
// it (ODBC trace, XA trace, the logger's file lines, diagnostic messages),
// with trace files readable by their owner only.
#include "util/secret_mask.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/core/trace.h"
#include "odbc/handles/diag.h"
#include "odbc/core/objects.h"
#include "tests/support/tempdir.h"
#include "util/heap.h"
#include "util/log.h"

namespace {

struct MaskCase {
  const char *name;
  const char *text;
  const char *expected;
};
void PrintTo(const MaskCase &c, std::ostream *os) { *os << c.name; }

class MaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskTest, SecretValuesReadStars) {
  char *masked = sec_MaskDup(GetParam().text);
  ASSERT_NE(masked, nullptr);
  EXPECT_STREQ(masked, GetParam().expected);
  EXPECT_EQ(sec_HasSecret(GetParam().text, strlen(GetParam().text)),
            strcmp(GetParam().text, GetParam().expected) != 0);
  // Masking a masked text changes nothing.
  char *again = sec_MaskDup(masked);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again, masked);
  heap_Free(again);
  heap_Free(masked);
}

const MaskCase kMasks[] = {
    // Connect strings.
    {"Plain", "DSN=a;PWD=secret;UID=u", "DSN=a;PWD=***;UID=u"},
    {"LowerCaseKeyKept", "pwd=secret", "pwd=***"},
    {"Braced", "PWD={se;cret};URL=x", "PWD=***;URL=x"},
    {"BraceNeverClosed", "PWD={se;cret", "PWD=***"},
    {"Several", "PWD=a;PWD=b;", "PWD=***;PWD=***;"},
    {"EmptyValue", "UID=u;PWD=", "UID=u;PWD=***"},
    {"BlankValueOfAConnectString", "PWD=two words;UID=u", "PWD=***;UID=u"},
    {"NoPassword", "DSN=a;UID=u", "DSN=a;UID=u"},
    {"WordInAValueOnly", "UID=pwdless;URL=jdbc:h2:mem:secret", "UID=pwdless;URL=jdbc:h2:mem:secret"},
    {"OtherSslKeysKept", "sslcert=/c.crt;sslmode=require", "sslcert=/c.crt;sslmode=require"},
    // JDBC URLs.
    {"UrlQuery", "jdbc:postgresql://h:5432/db?user=u&password=s3&ssl=true",
     "jdbc:postgresql://h:5432/db?user=u&password=***&ssl=true"},
    {"UrlQueryFirst", "jdbc:postgresql://h/db?password=s3", "jdbc:postgresql://h/db?password=***"},
    {"UrlQueryEndsAtBlank", "Connection to jdbc:x://h/db?password=s3 refused",
     "Connection to jdbc:x://h/db?password=*** refused"},
    {"UrlSemicolons", "jdbc:h2:mem:x;PASSWORD=s3;USER=sa", "jdbc:h2:mem:x;PASSWORD=***;USER=sa"},
    {"InsideAConnectString", "DSN=pg;URL=jdbc:postgresql://h/db?password=s3&a=1;UID=u",
     "DSN=pg;URL=jdbc:postgresql://h/db?password=***&a=1;UID=u"},
    {"SslKeys", "jdbc:postgresql://h/db?sslpassword=p1&sslkey=/k.pk8&sslcert=/c.crt",
     "jdbc:postgresql://h/db?sslpassword=***&sslkey=***&sslcert=/c.crt"},
    // Data source property lists and other spellings.
    {"PropertyList", "ServerName=h;Password={a;b};DatabaseName=d", "ServerName=h;Password=***;DatabaseName=d"},
    {"Passwd", "passwd=x;y=1", "passwd=***;y=1"},
    {"Secret", "client_secret=x;y=1", "client_secret=***;y=1"},
    {"DottedKey", "javax.net.ssl.trustStorePassword=x", "javax.net.ssl.trustStorePassword=***"},
    {"BlanksBeforeTheEquals", "Password = x;y=1", "Password =***;y=1"},
    {"LineBreakEndsAValue", "password=s\nnext line", "password=***\nnext line"},
    {"TraceLineUpToTheNextPair", "  key=[URL] data=[jdbc:h2:mem:x;PASSWORD=s] supplied=1",
     "  key=[URL] data=[jdbc:h2:mem:x;PASSWORD=*** supplied=1"},
    {"TraceArguments", "szUID=55D0 cbUID=-3 szPWD=55E0 cbPWD=-3",
     "szUID=55D0 cbUID=-3 szPWD=*** cbPWD=***"},  // the length would tell the password's
    {"BracedOuterValue", "URL={jdbc:h2:mem:x;PASSWORD=s};UID=u", "URL={jdbc:h2:mem:x;PASSWORD=***};UID=u"},
    // Masks made before the line was formatted stay as they are.
    {"MaskedInBrackets", "connStr=[DSN=a;PWD=***]", "connStr=[DSN=a;PWD=***]"},
    {"MaskedBetweenBars", "cmd (9)=|PWD=***|", "cmd (9)=|PWD=***|"},
    {"StarsThenMore", "PWD=***abc;x=1", "PWD=***;x=1"},
};
INSTANTIATE_TEST_SUITE_P(Mask, MaskTest, ::testing::ValuesIn(kMasks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Mask, NullAndNoMemory) {
  EXPECT_EQ(sec_MaskDup(nullptr), nullptr);
  EXPECT_FALSE(sec_HasSecret(nullptr, 0));
  heap_FailAt(1);
  EXPECT_EQ(sec_MaskDup("PWD=x"), nullptr);
  heap_FailAt(0);
}

// Sets KVB_DEBUGFILE for the scope.
class DebugFileEnv {
 public:
  explicit DebugFileEnv(const std::string &value) { setenv("KVB_DEBUGFILE", value.c_str(), 1); }
  ~DebugFileEnv() { unsetenv("KVB_DEBUGFILE"); }
  DebugFileEnv(const DebugFileEnv &) = delete;
  DebugFileEnv &operator=(const DebugFileEnv &) = delete;
};

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

// Both traces, and the logger writing into the ODBC trace, mask what they
// are given; a line longer than the writer's stack buffer arrives whole.
// New trace files are readable by their owner only, whatever the umask.
TEST(MaskedWriters, TraceFilesHoldNoSecret) {
  TempDir dir;
  const std::string name = dir.File("t.log");
  DebugFileEnv env(name);
  const mode_t oldMask = umask(0);
  TRC_Open(TRC_ODBC);
  TRC_Open(TRC_XA);
  umask(oldMask);
  ASSERT_NE(TRC_OdbcStream(), nullptr);
  LogHandler *logger = log_OpenFP(TRC_OdbcStream(), LOG_DEBUG, 0xFFFFFFFFu, 0);
  ASSERT_NE(logger, nullptr);
  const std::string padding(3000, 'x');
  TRC_Printf("connStr=[%s]", "DSN=a;URL=jdbc:postgresql://h/db?password=odbcsecret1&a=1;UID=u");
  TRC_Printf("long %s password=odbcsecret2", padding.c_str());
  log_Write(LOG_INFO, "secret_mask_test", 1, "logged jdbc:h2:mem:x;PASSWORD=logsecret;USER=sa");
  TRC_XaPrintf(1, "xa_open(%s)", "DSN=x;PWD=xasecret;UID=u");
  log_Close(logger);
  heap_Free(logger);
  TRC_Close(TRC_XA);
  TRC_Close(TRC_ODBC);

  const std::string odbc = ReadFileText(name);
  const std::string xa = ReadFileText(name + "-xa");
  for (const char *secret : {"odbcsecret1", "odbcsecret2", "logsecret", "xasecret"}) {
    EXPECT_EQ(odbc.find(secret), std::string::npos) << secret << "\n" << odbc;
    EXPECT_EQ(xa.find(secret), std::string::npos) << secret << "\n" << xa;
  }
  EXPECT_NE(odbc.find("connStr=[DSN=a;URL=jdbc:postgresql://h/db?password=***&a=1;UID=u]\n"), std::string::npos)
      << odbc;
  EXPECT_NE(odbc.find("long " + padding + " password=***\n"), std::string::npos);
  EXPECT_NE(odbc.find("logged jdbc:h2:mem:x;PASSWORD=***;USER=sa"), std::string::npos) << odbc;
  EXPECT_NE(xa.find("] xa_open(DSN=x;PWD=***;UID=u)\n"), std::string::npos) << xa;
  EXPECT_EQ(ModeOf(name), 0600u);
  EXPECT_EQ(ModeOf(name + "-xa"), 0600u);
}

// A diagnostic message keeps its SQLSTATE marker when a secret ends its text.
TEST(MaskedWriters, DiagnosticMessages) {
  struct Case {
    const char *text;
    const char *expected;
  };
  const Case cases[] = {
      {"[Veltra Edition]No database jdbc:h2:mem:x;PASSWORD=s3[SQLSTATE:08001]",
       "[Veltra Edition]No database jdbc:h2:mem:x;PASSWORD=***[SQLSTATE:08001]"},
      {"Bad property Password=s3", "Bad property Password=***"},
      {"[Veltra Edition]Syntax error[SQLSTATE:42000]", "[Veltra Edition]Syntax error[SQLSTATE:42000]"},
  };
  for (const Case &c : cases) {
    DiagMessage *queue = nullptr;
    ASSERT_TRUE(DiagPostMessage(&queue, c.text, 7));
    int32_t native = 0;
    char *text = DiagPopMessage(&queue, &native);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(native, 7);
    heap_Free(text);
    DiagFreeMessages(queue);
  }
}

}  // namespace
