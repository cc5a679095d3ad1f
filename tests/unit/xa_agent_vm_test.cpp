// The agent's XA at agent level, in a running VM: XID conversion both ways,
// the XAResource verbs and recover on in-process Derby (the main XA back
// end), H2 for the verbs, PostgreSQL through its own data sources, and the
// XA open and close that swap the agent connection's Java objects.
#include <gtest/gtest.h>

#include <jni.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_conn.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/agent/j_info.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_jvm.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_conn.h"
#include "drv_jdbc/wrap/j_xa.h"
#include "drv_jdbc/agent/j_xaops.h"
#include "tests/unit/agent_testing.h"
#include "util/rowbuf.h"
#include "util/xa_defs.h"

namespace {

constexpr char kDerbyClasses[] =
    "{org.apache.derby.jdbc.EmbeddedDataSource;org.apache.derby.jdbc.EmbeddedXADataSource}";
constexpr char kPgClasses[] = "{org.postgresql.ds.PGSimpleDataSource;org.postgresql.xa.PGXADataSource}";
constexpr jint kSerializable = 8;  // java.sql.Connection.TRANSACTION_SERIALIZABLE

XID MakeXid(long format, const std::string &gtrid, const std::string &bqual) {
  XID xid{};
  xid.formatID = format;
  xid.gtrid_length = static_cast<long>(gtrid.size());
  xid.bqual_length = static_cast<long>(bqual.size());
  memcpy(xid.data, gtrid.data(), gtrid.size());
  memcpy(xid.data + gtrid.size(), bqual.data(), bqual.size());
  return xid;
}

std::string XidKey(const XID &xid) {
  return std::to_string(xid.formatID) + ":" +
         std::string(xid.data, static_cast<size_t>(xid.gtrid_length)) + "/" +
         std::string(xid.data + xid.gtrid_length, static_cast<size_t>(xid.bqual_length));
}

// A Derby in-memory database of its own for each call.
std::string DerbyUrl() {
  static int counter = 0;
  return "DatabaseName=memory:xa" + std::to_string(++counter) + ";CreateDatabase=create";
}

// One agent connection, disconnected at the end.
class XaConn {
 public:
  XaConn(const char *classList, const std::string &url, const char *user = "",
         const char *password = "")
      : url_(url) {
    JDBC_LibReady = 1;  // the library attach does not run in a test executable
    rc_ = AgentConnect(classList, url_.c_str(), &handle_, 0, user, password);
    EXPECT_EQ(rc_, 0) << classList << ": " << Joined(AgentErrors(AgentServer()));
  }
  ~XaConn() {
    if (handle_ != 0) (void)DRV_Disconnect(handle_);
  }
  XaConn(const XaConn &) = delete;
  XaConn &operator=(const XaConn &) = delete;

  uint32_t h() const { return handle_; }
  AgentConnRec *rec() const { return AgentConn(handle_); }
  // Runs sql on the connection's current java.sql.Connection.
  int Exec(const char *sql) { return AgentExec(rec(), sql); }
  // The value of a one-row, one-column integer query, through an agent
  // statement made now (on the connection's current Java objects).
  int32_t Scalar(const char *sql) {
    uint32_t s = 0;
    EXPECT_EQ(DRV_AllocStmt(handle_, &s), 0);
    EXPECT_EQ(DRV_Prepare(s, sql), 0) << Joined(AgentErrors(s));
    EXPECT_EQ(DRV_Execute(s), 0) << Joined(AgentErrors(s));
    RowBuffer rows{};
    EXPECT_EQ(DRV_Fetch(s, 1, &rows), 0);
    int32_t v = -999;
    if (rows.rowCount == 1 && rows.cols[0].tag == BT_I32)
      memcpy(&v, CB_Cell(&rows.cols[0], 0), 4);
    if (rows.rowCount == 1 && rows.cols[0].tag == BT_CSTR)
      v = atoi(reinterpret_cast<const char *>(CB_Cell(&rows.cols[0], 0)));
    RB_Destroy(&rows);
    (void)DRV_FreeStmt(s);
    return v;
  }
  std::string Errors() { return Joined(AgentErrors(handle_)); }

 private:
  std::string url_;
  uint32_t handle_ = 0;
  int rc_ = 0;
};

// The thread's JNIEnv (the agent attached it at connect).
JNIEnv *Env() { return JVM_AttachThread(nullptr); }

// ---------------------------------------------------------------------------
// XID conversion.

TEST(XidConversion, FullPartsRoundTrip) {
  XaConn c(kDerbyClasses, DerbyUrl());
  JNIEnv *env = Env();
  JcLocalFrame frame(env, 16);
  std::string gtrid(64, '\0'), bqual(64, '\0');
  for (int i = 0; i < 64; ++i) {
    gtrid[i] = static_cast<char>(i * 3 + 1);
    bqual[i] = static_cast<char>(255 - i);
  }
  const XID in = MakeXid(0x1234567, gtrid, bqual);
  JcLocal<jobject> java(env, JC_XidNew(env, c.rec()->xidClass, &in));
  ASSERT_TRUE(java);
  XID out;
  memset(&out, 0x5A, sizeof out);
  ASSERT_EQ(JC_XidToC(env, java.get(), &out), 0);
  EXPECT_EQ(out.formatID, in.formatID);
  EXPECT_EQ(out.gtrid_length, 64);
  EXPECT_EQ(out.bqual_length, 64);
  EXPECT_EQ(memcmp(out.data, in.data, XIDDATASIZE), 0);
}

TEST(XidConversion, LengthsOutsideDataGiveNullWithNothingPending) {
  XaConn c(kDerbyClasses, DerbyUrl());
  JNIEnv *env = Env();
  struct Row {
    long gtrid, bqual;
  };
  // Long values that a narrowing to int would turn into valid lengths.
  for (const Row &r : {Row{-1, 4}, Row{4, -1}, Row{129, 0}, Row{100, 29}, Row{0x100000004L, 4},
                       Row{4, 0x100000000L}}) {
    XID xid = MakeXid(1, "g", "b");
    xid.gtrid_length = r.gtrid;
    xid.bqual_length = r.bqual;
    EXPECT_EQ(JC_XidNew(env, c.rec()->xidClass, &xid), nullptr) << r.gtrid << "+" << r.bqual;
    EXPECT_FALSE(env->ExceptionCheck());
  }
  EXPECT_EQ(JC_XidNew(env, c.rec()->xidClass, nullptr), nullptr);
}

// Another implementation's parts: a 70-byte gtrid is cut to 64 bytes, a
// null bqual is empty.
TEST(XidConversion, JavaPartsCutAndNullIsEmpty) {
  XaConn c(kDerbyClasses, DerbyUrl());
  JNIEnv *env = Env();
  JcLocalFrame frame(env, 16);
  const XID in = MakeXid(7, "g", "b");
  JcLocal<jobject> java(env, JC_XidNew(env, c.rec()->xidClass, &in));
  ASSERT_TRUE(java);
  std::vector<jbyte> big(70);
  for (int i = 0; i < 70; ++i) big[i] = static_cast<jbyte>(i);
  JcLocal<jbyteArray> longPart(env, env->NewByteArray(70));
  env->SetByteArrayRegion(longPart.get(), 0, 70, big.data());
  jclass cls = c.rec()->xidClass;
  env->SetObjectField(java.get(), env->GetFieldID(cls, "gtrid", "[B"), longPart.get());
  env->SetObjectField(java.get(), env->GetFieldID(cls, "bqual", "[B"), nullptr);
  XID out{};
  ASSERT_EQ(JC_XidToC(env, java.get(), &out), 0);
  EXPECT_EQ(out.formatID, 7);
  EXPECT_EQ(out.gtrid_length, 64);
  EXPECT_EQ(out.bqual_length, 0);
  EXPECT_EQ(memcmp(out.data, big.data(), 64), 0);
  EXPECT_EQ(JC_XidToC(env, nullptr, &out), ERR_GENERAL);
}

TEST(XaCodes, DefinedXOpenCodesOnly) {
  for (int code = -20; code <= 120; ++code) {
    const bool defined = (code >= -9 && code <= -2) || (code >= 4 && code <= 9) ||
                         (code >= 100 && code <= 107);
    EXPECT_EQ(JC_XaIsDefinedCode(code), defined) << code;
  }
}

// ---------------------------------------------------------------------------
// The verbs on Derby.

class DerbyXa : public testing::Test {
 protected:
  void SetUp() override {
    url_ = DerbyUrl();
    c_ = std::make_unique<XaConn>(kDerbyClasses, url_);
    ASSERT_EQ(c_->Exec("CREATE TABLE t (id INT PRIMARY KEY)"), 0) << c_->Errors();
    ASSERT_EQ(DRV_XaOpen(c_->h(), 0, "", 1, TMNOFLAGS), XA_OK) << c_->Errors();
  }
  void TearDown() override {
    if (c_) {
      EXPECT_EQ(DRV_XaClose(c_->h(), "", 1, TMNOFLAGS), XA_OK) << c_->Errors();
    }
    c_.reset();
  }
  // Rows of t seen from a plain connection of its own.
  int32_t CommittedRows() {
    XaConn plain(kDerbyClasses, url_);
    return plain.Scalar("SELECT COUNT(*) FROM t");
  }
  // A branch that inserts id: start, insert, end(TMSUCCESS).
  void Branch(const XID &xid, int id) {
    ASSERT_EQ(DRV_XaStart(c_->h(), &xid, 1, TMNOFLAGS), XA_OK) << c_->Errors();
    ASSERT_EQ(c_->Exec(("INSERT INTO t VALUES (" + std::to_string(id) + ")").c_str()), 0)
        << c_->Errors();
    ASSERT_EQ(DRV_XaEnd(c_->h(), &xid, 1, TMSUCCESS), XA_OK) << c_->Errors();
  }
  std::string url_;
  std::unique_ptr<XaConn> c_;
};

TEST_F(DerbyXa, VoteIsReadOnlyForAnEmptyBranchThenOkAfterWork) {
  const XID empty = MakeXid(1, "empty", "b1");
  ASSERT_EQ(DRV_XaStart(c_->h(), &empty, 1, TMNOFLAGS), XA_OK) << c_->Errors();
  ASSERT_EQ(DRV_XaEnd(c_->h(), &empty, 1, TMSUCCESS), XA_OK);
  EXPECT_EQ(DRV_XaPrepare(c_->h(), &empty, 1, TMNOFLAGS), XA_RDONLY);

  const XID work = MakeXid(1, "work", "b1");
  Branch(work, 1);
  EXPECT_EQ(DRV_XaPrepare(c_->h(), &work, 1, TMNOFLAGS), XA_OK) << c_->Errors();
  EXPECT_EQ(DRV_XaCommit(c_->h(), &work, 1, TMNOFLAGS), XA_OK) << c_->Errors();
  EXPECT_EQ(CommittedRows(), 1);
}

// A 65-byte part, a formatID beyond 32 bits and the null formatID are
// refused before any Java call: the verb answers XAER_INVAL and the
// XAResource was never called (a start that reached it would leave the
// connection associated, and the next start would fail).
TEST_F(DerbyXa, OverlongPartFailsBeforeTheResource) {
  const XID overlong = MakeXid(1, std::string(65, 'g'), "b");
  EXPECT_EQ(DRV_XaStart(c_->h(), &overlong, 1, TMNOFLAGS), XAER_INVAL);
  const XID wideFormat = MakeXid(0x100000001L, "wide", "b");
  EXPECT_EQ(DRV_XaStart(c_->h(), &wideFormat, 1, TMNOFLAGS), XAER_INVAL);
  const XID nullFormat = MakeXid(-1, "null", "b");
  EXPECT_EQ(DRV_XaStart(c_->h(), &nullFormat, 1, TMNOFLAGS), XAER_INVAL);
  const XID ok = MakeXid(1, "fine", "b");
  EXPECT_EQ(DRV_XaStart(c_->h(), &ok, 1, TMNOFLAGS), XA_OK) << c_->Errors();
  EXPECT_EQ(DRV_XaEnd(c_->h(), &ok, 1, TMSUCCESS), XA_OK);
  EXPECT_EQ(DRV_XaRollback(c_->h(), &ok, 1, TMNOFLAGS), XA_OK);
}

// A close for a disconnect (AGENT_XA_CLOSE_LAST) closes the XA side and
// makes no plain connection: the record is left without Java objects and
// out of XA mode, and a second close answers XA_OK at once.
TEST_F(DerbyXa, CloseForADisconnectMakesNoPlainConnection) {
  const XID xid = MakeXid(1, "last", "b");
  Branch(xid, 7);
  ASSERT_EQ(DRV_XaCommit(c_->h(), &xid, 1, TMONEPHASE), XA_OK) << c_->Errors();
  ASSERT_EQ(DRV_XaClose(c_->h(), "", 1, AGENT_XA_CLOSE_LAST), XA_OK) << c_->Errors();
  EXPECT_EQ(c_->rec()->connection, nullptr);
  EXPECT_EQ(c_->rec()->xaConnection, nullptr);
  EXPECT_EQ(c_->rec()->xaResource, nullptr);
  EXPECT_EQ(DRV_XaClose(c_->h(), "", 1, AGENT_XA_CLOSE_LAST), XA_OK);
  EXPECT_EQ(CommittedRows(), 1);
}

// The XAException's own code comes back, the record is still posted.
TEST_F(DerbyXa, FailuresAnswerTheExceptionsCode) {
  const XID unknown = MakeXid(1, "nobody", "b");
  EXPECT_EQ(DRV_XaCommit(c_->h(), &unknown, 1, TMNOFLAGS), XAER_NOTA);
  EXPECT_NE(c_->Errors().find("S1000"), std::string::npos);
  EXPECT_EQ(DRV_XaRollback(c_->h(), &unknown, 1, TMNOFLAGS), XAER_NOTA);

  const XID failed = MakeXid(1, "failed", "b");
  ASSERT_EQ(DRV_XaStart(c_->h(), &failed, 1, TMNOFLAGS), XA_OK);
  ASSERT_EQ(c_->Exec("INSERT INTO t VALUES (5)"), 0);
  EXPECT_EQ(DRV_XaEnd(c_->h(), &failed, 1, TMFAIL), XA_RBROLLBACK);
  (void)DRV_XaRollback(c_->h(), &failed, 1, TMNOFLAGS);
  EXPECT_EQ(CommittedRows(), 0);
}

TEST_F(DerbyXa, OnePhaseCommitNeedsNoPrepare) {
  const XID xid = MakeXid(1, "one", "b");
  Branch(xid, 3);
  EXPECT_EQ(DRV_XaCommit(c_->h(), &xid, 1, TMONEPHASE), XA_OK) << c_->Errors();
  EXPECT_EQ(CommittedRows(), 1);
  // Without the flag, an unprepared branch is a protocol error.
  const XID two = MakeXid(1, "two", "b");
  Branch(two, 4);
  EXPECT_EQ(DRV_XaCommit(c_->h(), &two, 1, TMNOFLAGS), XAER_PROTO);
  EXPECT_EQ(DRV_XaRollback(c_->h(), &two, 1, TMNOFLAGS), XA_OK);
}

// 25 prepared branches handed out 10, 10 and 5; every one comes back once
// and converts through Derby's own Xid class.
TEST_F(DerbyXa, RecoverHandsOutTheScanInPortions) {
  std::set<std::string> prepared;
  for (int i = 0; i < 25; ++i) {
    const XID xid = MakeXid(42, "gtrid-" + std::to_string(i), "bq" + std::to_string(i));
    Branch(xid, 100 + i);
    ASSERT_EQ(DRV_XaPrepare(c_->h(), &xid, 1, TMNOFLAGS), XA_OK) << c_->Errors();
    prepared.insert(XidKey(xid));
  }
  XID out[12];
  EXPECT_EQ(DRV_XaRecover(c_->h(), out, 10, 1, TMNOFLAGS), XAER_INVAL);  // no scan yet
  std::set<std::string> seen;
  const int32_t flags[3] = {TMSTARTRSCAN, TMNOFLAGS, TMENDRSCAN};
  const int32_t expected[3] = {10, 10, 5};
  std::vector<XID> all;
  for (int call = 0; call < 3; ++call) {
    const int got = DRV_XaRecover(c_->h(), out, 10, 1, flags[call]);
    ASSERT_EQ(got, expected[call]) << "call " << call << ": " << c_->Errors();
    for (int i = 0; i < got; ++i) {
      seen.insert(XidKey(out[i]));
      all.push_back(out[i]);
    }
  }
  EXPECT_EQ(seen, prepared);
  EXPECT_EQ(DRV_XaRecover(c_->h(), out, 10, 1, TMNOFLAGS), XAER_INVAL);  // the scan ended
  // Start and end in one call: the first 10, and no cache afterwards.
  EXPECT_EQ(DRV_XaRecover(c_->h(), out, 10, 1, TMSTARTRSCAN | TMENDRSCAN), 10);
  EXPECT_EQ(DRV_XaRecover(c_->h(), out, 10, 1, TMNOFLAGS), XAER_INVAL);
  for (const XID &xid : all) EXPECT_EQ(DRV_XaRollback(c_->h(), &xid, 1, TMNOFLAGS), XA_OK);
  // Nothing in doubt: an empty scan leaves no cache either.
  EXPECT_EQ(DRV_XaRecover(c_->h(), out, 10, 1, TMSTARTRSCAN), 0);
  EXPECT_EQ(DRV_XaRecover(c_->h(), out, 10, 1, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(CommittedRows(), 0);
}

// ---------------------------------------------------------------------------
// Arguments refused before Java.

// The generation of a connection's handle, which XA and DTC objects compare
// before each call: the same across the XA open and close (which re-open the
// Java connection under the same handle), refused once the connection is
// gone, and another one for a newer connection.
TEST(XaSlots, ConnectionGenerationFollowsTheHandle) {
  uint32_t first = 0;
  uint32_t same = 0;
  uint32_t handle = 0;
  uint16_t length = 0;
  {
    XaConn c(kDerbyClasses, DerbyUrl());
    handle = c.h();
    ASSERT_EQ(DRV_GetInfo(handle, AGENT_CONN_GENERATION, &first, sizeof first, &length), 0);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(length, 4);
    ASSERT_EQ(DRV_XaOpen(handle, 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
    ASSERT_EQ(DRV_GetInfo(handle, AGENT_CONN_GENERATION, &same, sizeof same, &length), 0);
    EXPECT_EQ(same, first);
    ASSERT_EQ(DRV_XaClose(handle, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
    ASSERT_EQ(DRV_GetInfo(handle, AGENT_CONN_GENERATION, &same, sizeof same, &length), 0);
    EXPECT_EQ(same, first);
  }
  uint32_t gone = 0;
  EXPECT_NE(DRV_GetInfo(handle, AGENT_CONN_GENERATION, &gone, sizeof gone, &length), 0);
  XaConn newer(kDerbyClasses, DerbyUrl());
  uint32_t other = 0;
  ASSERT_EQ(DRV_GetInfo(newer.h(), AGENT_CONN_GENERATION, &other, sizeof other, &length), 0);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, first);
}

TEST(XaSlots, RefusedArguments) {
  XaConn c(kDerbyClasses, DerbyUrl());
  const XID xid = MakeXid(1, "g", "b");
  const uint32_t h = c.h();
  // TMASYNC in a long that the switch narrowed: the sign bit.
  const int32_t async = TMASYNC | TMSUCCESS;
  EXPECT_EQ(DRV_XaOpen(h, 0, "", 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaStart(h, &xid, 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaEnd(h, &xid, 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaPrepare(h, &xid, 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaCommit(h, &xid, 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaRollback(h, &xid, 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaForget(h, &xid, 1, async), XAER_INVAL);
  EXPECT_EQ(DRV_XaClose(h, "", 1, async), XAER_INVAL);
  XID out[2];
  EXPECT_EQ(DRV_XaRecover(h, out, 2, 1, TMSTARTRSCAN | TMASYNC), XAER_INVAL);
  EXPECT_EQ(DRV_XaRecover(h, out, -1, 1, TMSTARTRSCAN), XAER_INVAL);
  EXPECT_EQ(DRV_XaRecover(h, nullptr, 1, 1, TMSTARTRSCAN), XAER_INVAL);
  int32_t handle = 0, retval = 0;
  EXPECT_EQ(DRV_XaComplete(h, &handle, &retval, 1, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(DRV_XaStart(0x7fff1234u, &xid, 1, TMNOFLAGS), XAER_INVAL);  // unknown handle
  EXPECT_EQ(DRV_XaOpen(0x7fff1234u, 0, "", 1, TMNOFLAGS), XAER_INVAL);
  // Plain mode: no XAResource to call; recorded, XAER_RMERR.
  EXPECT_EQ(DRV_XaStart(h, &xid, 1, TMNOFLAGS), XAER_RMERR);
  EXPECT_NE(c.Errors().find("NullPointerException"), std::string::npos);
  EXPECT_EQ(DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);  // not in XA mode
  EXPECT_EQ(c.Exec("VALUES 1"), 0);
}

// ---------------------------------------------------------------------------
// XA open and close.

TEST(XaOpen, SingleClassListIsRefusedAndThePlainConnectionWorks) {
  XaConn c("org.h2.Driver", "jdbc:h2:mem:xasingle;DB_CLOSE_DELAY=-1");
  EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(c.Exec("CREATE TABLE s (id INT)"), 0) << c.Errors();
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM s"), 0);
}

// A failing XA connect, and Derby's refusal to close a connection with a
// local transaction open: the open answers XAER_INVAL and the plain
// connection stays, its transaction included.
TEST(XaOpen, FailuresKeepThePlainConnection) {
  {
    XaConn c("{org.apache.derby.jdbc.EmbeddedDataSource;org.example.NoSuchXADataSource}",
             DerbyUrl());
    EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XAER_INVAL);
    EXPECT_EQ(c.Exec("CREATE TABLE k (id INT)"), 0) << c.Errors();
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM k"), 0);
  }
  XaConn c(kDerbyClasses, DerbyUrl());
  ASSERT_EQ(c.Exec("CREATE TABLE k (id INT)"), 0);
  ASSERT_EQ(JC_ConnSetAutoCommit(c.rec(), c.rec()->connection, 0), 0);
  ASSERT_EQ(c.Exec("INSERT INTO k VALUES (1)"), 0);
  const jobject before = c.rec()->connection;
  EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XAER_INVAL);
  EXPECT_NE(c.Errors().find("25001"), std::string::npos);
  EXPECT_EQ(c.rec()->connection, before);
  EXPECT_EQ(c.rec()->xaResource, nullptr);
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM k"), 1);  // the local transaction's row
  EXPECT_EQ(DRV_Rollback(c.h()), 0);
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM k"), 0);
  // Once the transaction is over (the SELECT began another) the open goes
  // through.
  EXPECT_EQ(DRV_Rollback(c.h()), 0);
  EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(DRV_XaClose(c.h(), "", 1, TMNOFLAGS), XA_OK) << c.Errors();
}

// Autocommit off, read-only and isolation of the plain connection: the XA
// connection gets the last two (autocommit is the transaction manager's),
// and the plain connection after the close gets all three back.
TEST(XaOpen, SettingsSurviveOpenAndClose) {
  XaConn c(kDerbyClasses, DerbyUrl());
  AgentConnRec *r = c.rec();
  ASSERT_EQ(JC_ConnSetAutoCommit(r, r->connection, 0), 0);
  ASSERT_EQ(JC_ConnSetTransactionIsolation(r, r->connection, kSerializable), 0);
  ASSERT_EQ(JC_ConnSetReadOnly(r, r->connection, 1), 0);
  ASSERT_EQ(DRV_Commit(c.h()), 0);

  ASSERT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  ASSERT_NE(r->xaResource, nullptr);
  uint8_t flag = 9;
  int32_t level = 0;
  EXPECT_EQ(JC_ConnIsReadOnly(r, r->connection, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(JC_ConnGetTransactionIsolation(r, r->connection, &level), 0);
  EXPECT_EQ(level, kSerializable);
  EXPECT_EQ(JC_ConnGetAutoCommit(r, r->connection, &flag), 0);
  EXPECT_EQ(flag, 1);  // outside a branch the XA connection commits each statement

  ASSERT_EQ(DRV_XaClose(c.h(), "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(r->xaResource, nullptr);
  EXPECT_EQ(r->xaConnection, nullptr);
  EXPECT_EQ(JC_ConnGetAutoCommit(r, r->connection, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(JC_ConnIsReadOnly(r, r->connection, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(JC_ConnGetTransactionIsolation(r, r->connection, &level), 0);
  EXPECT_EQ(level, kSerializable);
}

// XA mode is the worker pool's flag when the connection has a pool: a fresh
// pool (flag 0) lets a second open through and it replaces the XA objects;
// without a pool the agent's own flag refuses it.
struct FakePool {
  int32_t active;
};
int FakeIsActive(void *pool) { return pool != nullptr && static_cast<FakePool *>(pool)->active != 0 ? 1 : 0; }
int FakeSetActive(void *pool, int32_t active) {
  if (pool == nullptr) return 21;
  static_cast<FakePool *>(pool)->active = active != 0 ? 1 : 0;
  return 0;
}

TEST(XaOpen, ModeFollowsTheWorkerPool) {
  XaConn c(kDerbyClasses, DerbyUrl());
  ASSERT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XAER_INVAL);
  ASSERT_EQ(DRV_XaClose(c.h(), "", 1, TMNOFLAGS), XA_OK);

  const AgentWorkerHooks hooks{nullptr, FakeSetActive, FakeIsActive};
  JDBC_SetWorkerHooks(&hooks);
  void **poolField = JDBC_ConnWorkerField(c.h());
  ASSERT_NE(poolField, nullptr);
  FakePool first{0};
  *poolField = &first;
  ASSERT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(first.active, 1);
  EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XAER_INVAL);
  JNIEnv *env = Env();
  const jobject firstResource = env->NewGlobalRef(c.rec()->xaResource);
  FakePool fresh{0};
  *poolField = &fresh;
  EXPECT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(fresh.active, 1);
  EXPECT_FALSE(env->IsSameObject(c.rec()->xaResource, firstResource));
  env->DeleteGlobalRef(firstResource);
  EXPECT_EQ(DRV_XaClose(c.h(), "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(fresh.active, 0);
  EXPECT_EQ(c.Exec("VALUES 1"), 0);
  EXPECT_EQ(JDBC_ConnWorkerField(0x7fff1234u), nullptr);
  *poolField = nullptr;
  JDBC_SetWorkerHooks(nullptr);
}

// ---------------------------------------------------------------------------
// H2 (file database: its URL text cannot hold ';') and PostgreSQL.

TEST(H2Xa, VerbsAndACodeOutsideXOpen) {
  const char *tmp = getenv("TMPDIR");
  const std::string url = std::string("URL=jdbc:h2:") + (tmp != nullptr ? tmp : "/tmp") +
                          "/xa-h2-" + std::to_string(getpid());
  XaConn c("{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}", url, "sa", "");
  ASSERT_EQ(c.Exec("CREATE TABLE IF NOT EXISTS h (id INT PRIMARY KEY)"), 0) << c.Errors();
  ASSERT_EQ(c.Exec("DELETE FROM h"), 0);
  ASSERT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  const XID xid = MakeXid(3, "h2-branch", "b");
  ASSERT_EQ(DRV_XaStart(c.h(), &xid, 1, TMNOFLAGS), XA_OK) << c.Errors();
  ASSERT_EQ(c.Exec("INSERT INTO h VALUES (1)"), 0) << c.Errors();
  ASSERT_EQ(DRV_XaEnd(c.h(), &xid, 1, TMSUCCESS), XA_OK) << c.Errors();
  EXPECT_EQ(DRV_XaPrepare(c.h(), &xid, 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(DRV_XaCommit(c.h(), &xid, 1, TMNOFLAGS), XA_OK) << c.Errors();
  // H2 wraps its SQLException in an XAException with errorCode 0.
  const XID unknown = MakeXid(3, "h2-nobody", "b");
  EXPECT_EQ(DRV_XaCommit(c.h(), &unknown, 1, TMNOFLAGS), XAER_RMERR);
  EXPECT_NE(c.Errors().find("XAException"), std::string::npos);
  ASSERT_EQ(DRV_XaClose(c.h(), "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM h"), 1);
  EXPECT_EQ(c.Exec("DROP TABLE h"), 0);
}

TEST(PostgresXa, PrepareRecoverCommit) {
  AgentBackEnd pg;
  AGENT_REQUIRE_POSTGRES(pg);
  const std::string url = std::string("ServerName=127.0.0.1;PortNumber=") + getenv("ZORA_PG_PORT") +
                          ";DatabaseName=postgres";
  XaConn c(kPgClasses, url, "zora", "zora");
  ASSERT_EQ(DRV_XaOpen(c.h(), 0, "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  // Leftover branches of an earlier run go first: those whose process is gone.
  // The same test runs concurrently in the JNI-checking executable against
  // the same server, so a living process's branch and table are left alone.
  XID out[16];
  int n = DRV_XaRecover(c.h(), out, 16, 1, TMSTARTRSCAN | TMENDRSCAN);
  ASSERT_GE(n, 0) << c.Errors();
  const std::string prefix = "pg-branch-";
  for (int i = 0; i < n; ++i) {
    if (out[i].formatID != 77) continue;
    const std::string gtrid(out[i].data, static_cast<size_t>(out[i].gtrid_length));
    if (gtrid.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t owner = static_cast<pid_t>(atol(gtrid.c_str() + prefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH)
      (void)DRV_XaRollback(c.h(), &out[i], 1, TMNOFLAGS);
  }
  const std::string table = "xa_agent_" + std::to_string(getpid());
  ASSERT_EQ(c.Exec(("DROP TABLE IF EXISTS " + table).c_str()), 0) << c.Errors();
  ASSERT_EQ(c.Exec(("CREATE TABLE " + table + " (id INT)").c_str()), 0) << c.Errors();

  const XID xid = MakeXid(77, "pg-branch-" + std::to_string(getpid()), "b");
  ASSERT_EQ(DRV_XaStart(c.h(), &xid, 1, TMNOFLAGS), XA_OK) << c.Errors();
  ASSERT_EQ(c.Exec(("INSERT INTO " + table + " VALUES (1)").c_str()), 0) << c.Errors();
  ASSERT_EQ(DRV_XaEnd(c.h(), &xid, 1, TMSUCCESS), XA_OK) << c.Errors();
  ASSERT_EQ(DRV_XaPrepare(c.h(), &xid, 1, TMNOFLAGS), XA_OK) << c.Errors();
  n = DRV_XaRecover(c.h(), out, 16, 1, TMSTARTRSCAN | TMENDRSCAN);
  bool found = false;
  for (int i = 0; i < n; ++i) found = found || XidKey(out[i]) == XidKey(xid);
  EXPECT_TRUE(found) << n;
  EXPECT_EQ(DRV_XaCommit(c.h(), &xid, 1, TMNOFLAGS), XA_OK) << c.Errors();
  const XID unknown = MakeXid(77, "pg-nobody", "b");
  EXPECT_EQ(DRV_XaCommit(c.h(), &unknown, 1, TMNOFLAGS), XAER_NOTA);
  ASSERT_EQ(DRV_XaClose(c.h(), "", 1, TMNOFLAGS), XA_OK) << c.Errors();
  EXPECT_EQ(c.Scalar(("SELECT COUNT(*) FROM " + table).c_str()), 1);
  EXPECT_EQ(c.Exec(("DROP TABLE " + table).c_str()), 0);
}

}  // namespace
