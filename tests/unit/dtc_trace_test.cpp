// The OLE Transactions trace: its header behind the XA trace's, the result
// lines and their names, lines cut at 2,048 characters, nothing without a
// trace file or after shutdown, whole lines while XA and OLE lines are
// written from many threads at once, and the one-time set-up (DTC_Init and
// GetXaSwitch) from eight threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "odbc/entry/dllmain.h"
#include "odbc/core/trace.h"
#include "odbc/entry/xa_exports.h"
#include "tests/support/tempdir.h"
#include "tests/unit/connect_testing.h"
#include "xa/dtc.h"
#include "xa/dtc_trace.h"
#include "xa/xa_common.h"

namespace {

class DtcTrace : public ::testing::Test {
 protected:
  // withFile: KVB_DEBUGFILE names a file in the test's directory.
  void Start(bool withFile, bool init = true) {
    ini_ = std::make_unique<IniFiles>("[ODBC Data Sources]\n");
    if (withFile) {
      setenv("KVB_DEBUGFILE", (ini_->dir().path() + "/trace.log").c_str(), 1);
    } else {
      unsetenv("KVB_DEBUGFILE");
    }
    ASSERT_EQ(DrvInit(), 0);
    DrvInstallXaHooks();
    if (init) {
      ASSERT_EQ(DTC_Init(), 0);
    }
  }
  void TearDown() override {
    DTC_Shutdown();
    DrvTerm();
  }
  std::vector<std::string> XaLines() const {
    std::vector<std::string> lines;
    std::ifstream in(ini_->dir().path() + "/trace.log-xa");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::unique_ptr<IniFiles> ini_;
};

TEST_F(DtcTrace, NothingWithoutATraceFile) {
  Start(false);
  EXPECT_FALSE(DTC_TraceOn());
  DTC_Trace("COdbcResourceDispenser::RMConnect()\n");
  EXPECT_EQ(DTC_TraceHResult(E_FAIL), E_FAIL);
  EXPECT_EQ(DTC_TraceCount(4), 4u);
  std::ifstream in(ini_->dir().path() + "/trace.log-xa");
  EXPECT_FALSE(in.is_open());
}

TEST_F(DtcTrace, HeaderResultLinesAndShutdown) {
  Start(true);
  ASSERT_TRUE(DTC_TraceOn());
  DTC_Trace("COdbcResourceDispenser::RMEnlist()\n");
  const HRESULT results[] = {S_OK, E_FAIL, E_KVB_XA_FAILED, XACT_S_READONLY, 2, E_KVB_XAINFO_TOO_LONG};
  for (HRESULT hr : results) EXPECT_EQ(DTC_TraceHResult(hr), hr);
  EXPECT_EQ(DTC_TraceCount(3), 3u);
  DTC_Trace("%s\n", std::string(3000, 'm').c_str());
  DTC_Shutdown();
  DTC_Trace("after shutdown\n");
  (void)DTC_TraceHResult(S_OK);
  EXPECT_TRUE(DTC_TraceOn());  // stays set; the stream is gone

  std::vector<std::string> lines = XaLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "** Tarnwick XA Trace File **");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\*\* started on .* \*\*)"))) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "** Tarnwick OLE Transactions Interface: Trace file **");  // no thread prefix
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\*\* Started on \w{3} \w{3} \d{2}, \d{2}:\d{2} \*\*)")))
      << lines[4];
  EXPECT_EQ(lines[5], "");
  std::vector<std::string> body;
  const std::regex prefix(R"(^\[\d+\] )");
  for (size_t i = 6; i < lines.size(); ++i) {
    if (!std::regex_search(lines[i], prefix)) continue;
    body.push_back(std::regex_replace(lines[i], prefix, "[T] "));
  }
  const std::string cut = "[T] " + std::string(2047, 'm');  // the message buffer, its newline cut off
  const std::vector<std::string> expected = {
      "[T] COdbcResourceDispenser::RMEnlist()",
      "[T] Call success    : Returned HRESULT: 00000000(S_OK)",
      "[T] Call failure >>>: Returned HRESULT: 0x80004005(E_FAIL)",
      "[T] Call failure >>>: Returned HRESULT: 0x80044001(Unknown!)",
      "[T] Call success    : Returned HRESULT: 0x0004d002(XACT_S_READONLY)",
      "[T] Call success    : Returned HRESULT: 0x00000002(Unknown!)",
      "[T] Call failure >>>: Returned HRESULT: 0x80044006(Unknown!)",
      "[T] Call returned: 3",
      cut,
  };
  EXPECT_EQ(body, expected);
  EXPECT_EQ(lines.back(), "** normal end **");  // the XA trace's footer: closed at shutdown
}

// The XA trace opened first by the switch (kvb_xa_switch): DTC_Init writes
// only its own header, behind the lines already there.
TEST_F(DtcTrace, XaTraceAlreadyOpen) {
  Start(true, false);
  ASSERT_NE(XA_Switch(), nullptr);
  TRC_XaPrintf(1, "a line of the switch");
  ASSERT_EQ(DTC_Init(), 0);
  DTC_Trace("COdbcResourceDispenser::RMConnect()\n");
  DTC_Shutdown();
  std::vector<std::string> lines;
  for (const std::string &line : XaLines()) {
    if (!line.empty()) lines.push_back(std::regex_replace(line, std::regex(R"(^\[\d+\] )"), "[T] "));
  }
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "** Tarnwick XA Trace File **");
  EXPECT_EQ(lines[2], "[T] a line of the switch");
  EXPECT_EQ(lines[3], "** Tarnwick OLE Transactions Interface: Trace file **");
  EXPECT_EQ(lines[5], "[T] COdbcResourceDispenser::RMConnect()");
  int xaHeaders = 0;
  for (const std::string &line : lines) xaHeaders += line == "** Tarnwick XA Trace File **" ? 1 : 0;
  EXPECT_EQ(xaHeaders, 1);
}

TEST(DtcTraceNames, Table) {
  const std::pair<uint32_t, const char *> cases[] = {
      {0x00000000u, "S_OK"},
      {0x0004D000u, "XACT_S_ASYNC"},
      {0x0004D002u, "XACT_S_READONLY"},
      {0x0004D008u, "XACT_S_ABORTING"},
      {0x0004D009u, "XACT_S_SINGLEPHASE"},
      {0x80004001u, "E_NOTIMPL"},
      {0x80004002u, "E_NOINTERFACE"},
      {0x80004004u, "E_ABORT"},
      {0x80004005u, "E_FAIL"},
      {0x8000FFFFu, "E_UNEXPECTED"},
      {0x80044002u, "E_KVB_DSN2HNDL_FAIL"},
      {0x8004D001u, "XACT_E_CANTRETAIN"},
      {0x8004D002u, "XACT_E_COMMITFAILED"},
      {0x8004D008u, "XACT_E_ISOLATIONLEVEL"},
      {0x8004D00Bu, "XACT_E_NOISORETAIN"},
      {0x8004D00Eu, "XACT_E_NOTRANSACTION"},
      {0x8004D00Fu, "XACT_E_NOTSUPPORTED"},
      {0x8004D013u, "XACT_E_XTIONEXISTS"},
      {0x8004D016u, "XACT_E_INDOUBT"},
      {0x8004D017u, "XACT_E_NOTIMEOUT"},
      {0x8004D018u, "XACT_E_ALREADYINPROGRESS"},
      {0x8004D019u, "XACT_E_ABORTED"},
      {0x8004D01Au, "XACT_E_LOGFULL"},
      {0x8004D01Bu, "XACT_E_TMNOTAVAILABLE"},
      {0x8004D01Cu, "XACT_E_CONNECTION_DOWN"},
      {0x8004D01Du, "XACT_E_CONNECTION_DENIED"},
      {0x8004D103u, "XACT_E_NOTSINGLEPHASE"},
      {0x8007000Eu, "E_OUTOFMEMORY"},
      {0x80070057u, "E_INVALIDARG"},
      // Outside the table, the driver's own codes included.
      {0x80044001u, "Unknown!"},
      {0x80044006u, "Unknown!"},
      {0x00000001u, "Unknown!"},
      {0x8004D01Eu, "Unknown!"},
  };
  for (const auto &[value, name] : cases) {
    EXPECT_STREQ(DTC_HResultName(static_cast<HRESULT>(value)), name) << std::hex << value;
  }
}

// XA lines (prefix, text and newline written by separate calls) and OLE
// lines (one call each) from eight threads: every line comes out whole.
TEST_F(DtcTrace, ConcurrentXaAndOleLinesStayWhole) {
  Start(true);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  const std::string filler(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (t % 2 == 0) {
          TRC_XaPrintf(1, "xa-line-%d-%d-%s", t, i, filler.c_str());
        } else {
          DTC_Trace("ole-line-%d-%d-%s\n", t, i, filler.c_str());
        }
      }
    });
  }
  for (std::thread &t : threads) t.join();
  DTC_Shutdown();
  const std::regex whole(R"(\[\d+\] (xa|ole)-line-\d+-\d+-x{200})");
  int counted = 0;
  for (const std::string &line : XaLines()) {
    if (line.empty() || line.rfind("**", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    ++counted;
  }
  EXPECT_EQ(counted, kThreads * kLines);
}

// The one-time set-up from eight threads at once, as several connections'
// enlistments and a transaction manager's GetXaSwitch may reach it: every
// call succeeds, all see one switch, and the trace opened once.
TEST_F(DtcTrace, InitAndGetXaSwitchFromEightThreadsAtOnce) {
  Start(true, false);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<int32_t> results(kThreads, -1);
  std::vector<xa_switch_t *> switches(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready++;
      while (ready.load() < kThreads) std::this_thread::yield();
      results[i] = i % 2 == 0 ? DTC_Init() : DTC_GetXaSwitch(0, &switches[i]);
      if (i % 2 == 0) (void)DTC_GetXaSwitch(0, &switches[i]);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0) << i;  // 0 and S_OK alike
    EXPECT_EQ(switches[i], XA_Switch()) << i;
  }
  EXPECT_TRUE(DTC_TraceOn());
  DTC_Shutdown();
  int xaHeaders = 0, oleHeaders = 0, switchLines = 0;
  for (const std::string &line : XaLines()) {
    xaHeaders += line == "** Tarnwick XA Trace File **" ? 1 : 0;
    oleHeaders += line == "** Tarnwick OLE Transactions Interface: Trace file **" ? 1 : 0;
    switchLines += std::regex_match(line, std::regex(R"(\[\d+\] GetXaSwitch\(\))")) ? 1 : 0;
  }
  EXPECT_EQ(xaHeaders, 1);
  EXPECT_EQ(oleHeaders, 1);
  EXPECT_EQ(switchLines, kThreads);
}

}  // namespace
