// Agent-level fixture: one agent set-up (DRV_AllocServer) for the whole test
// process with the Debian H2, HSQLDB, Derby and PostgreSQL jars and
// fakejdbc.jar, agent
// connections opened through DRV_Connect, and helpers that run SQL, make
// statement records and collect DRV_GetErrors texts. No Driver Manager.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "drv_jdbc/jni/j_records.h"
#include "util/rowbuf.h"

// A back end reached by a class list and a URL text.
struct AgentBackEnd {
  const char *name;
  const char *classList;
  const char *url;
  const char *user = "";
  const char *password = "";
};
// In-memory H2, HSQLDB and Derby (database names unique per call of AgentDbUrl).
extern const AgentBackEnd kAgentH2;
extern const AgentBackEnd kAgentHsqldb;
extern const AgentBackEnd kAgentDerby;
// The PostgreSQL server that scripts/lib/pg.sh starts (user and password
// zora, database postgres) on the port ZORA_PG_PORT names. Without the
// variable *why says so and false is returned: callers skip, or fail when
// CI=true (AGENT_REQUIRE_POSTGRES), like the end-to-end cases.
bool AgentPostgres(AgentBackEnd *out, std::string *why);
// CI=true: a back end that is not there is a failure, not a skip.
bool AgentStrictBackEnds();
#define AGENT_REQUIRE_POSTGRES(backEnd)                          \
  do {                                                           \
    std::string why_;                                            \
    if (!AgentPostgres(&(backEnd), &why_)) {                     \
      if (AgentStrictBackEnds()) FAIL() << why_;                 \
      GTEST_SKIP() << why_;                                      \
    }                                                            \
  } while (0)

// The process's agent environment handle (set up on first use).
uint32_t AgentServer();
// DRV_Connect with the given texts; 0 with *out, else the error number.
int AgentConnect(const char *classList, const char *url, uint32_t *out, int32_t readOnly = 0,
                 const char *user = "", const char *password = "", const char *options = "");
int AgentConnect(const AgentBackEnd &db, uint32_t *out);
AgentConnRec *AgentConn(uint32_t handle);
// The texts DRV_GetErrors hands over for a handle (emptying its list).
std::vector<std::string> AgentErrors(uint32_t handle);
// Texts joined by " | ", for failure messages.
std::string Joined(const std::vector<std::string> &texts);
// Column c of row r of a fetched buffer as text: "NULL", an integer, a
// NUL-terminated string, "bytes<length>" for a long binary value, else
// "tag<N>".
std::string AgentCellText(const RowBuffer *rows, uint16_t c, int32_t r);
// Runs SQL through a plain Statement on the connection: the wrapper's result.
int AgentExec(AgentConnRec *conn, const char *sql);
// A statement record entered in the agent statement table; freed by the
// connection's disconnect (or AgentFreeStmt).
AgentStmtRec *AgentNewStmt(AgentConnRec *conn, uint32_t *handle = nullptr);
void AgentFreeStmt(AgentStmtRec *stmt, uint32_t handle);
// Prepares sql into stmt->jStmt; the wrapper's result.
int AgentPrepare(AgentStmtRec *stmt, const char *sql);
// The calls fakejdbc's recording proxies saw since the last take, joined
// with '|' (fakejdbc.Calls through the agent's class loader); "?" when the
// class cannot be reached.
std::string AgentTakeCalls();
