// Test-only driver libraries: the shipped driver sources plus the fake agent,
// installed through the agent's test seam when the library loads, so that a
// Driver Manager can connect before the JDBC agent exists. Never installed.
//
// Besides the build's entry points the library exports one hook,
// zora_FakeDrvLastConnect, which describes the last connect request. With
// ZORA_FAKEDRV_LOG naming a file, every connect and disconnect also appends
// a line to it (the destructor's disconnect happens after main returns, so a
// file is the only witness a test has).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "odbc/core/zora_api.h"
#include "tests/support/fake_agent.h"

namespace {

std::mutex g_mutex;
std::string g_lastConnect;  // under g_mutex
int (*g_connect)(uint32_t, const AgentConnectRequest *, uint32_t *) = nullptr;
int (*g_disconnect)(uint32_t) = nullptr;

void Log(const std::string &line) {
  const char *path = getenv("ZORA_FAKEDRV_LOG");
  if (path == nullptr || path[0] == '\0') return;
  if (FILE *f = fopen(path, "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

std::string Text(const char *text) { return text != nullptr ? text : "<null>"; }

int RecordConnect(uint32_t server, const AgentConnectRequest *request, uint32_t *outConn) {
  std::string line = "connect dsn=" + Text(request->dataSource) + " user=" + Text(request->user) +
                     " password=" + Text(request->password) + " jdbc=" + Text(request->jdbcDriver) +
                     " url=" + Text(request->url);
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_lastConnect = line;
  }
  Log(line);
  return g_connect(server, request, outConn);
}

int RecordDisconnect(uint32_t conn) {
  Log("disconnect");
  return g_disconnect(conn);
}

// Runs before the library's own attach (a constructor of default priority).
// The fake is never freed: the library's destructor still disconnects
// through it at process exit.
__attribute__((constructor(101))) void InstallFakeAgent() {
  auto *fake = new FakeAgent;
  g_connect = fake->ops().DRV_Connect;
  g_disconnect = fake->ops().DRV_Disconnect;
  fake->ops().DRV_Connect = &RecordConnect;
  fake->ops().DRV_Disconnect = &RecordDisconnect;
  fake->Install();
}

}  // namespace

// "connect dsn=... user=... password=... jdbc=... url=..." of the last
// connect request, or "" before one. Valid until the next connect.
ZORA_API const char *zora_FakeDrvLastConnect() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  static thread_local std::string copy;
  copy = g_lastConnect;
  return copy.c_str();
}
