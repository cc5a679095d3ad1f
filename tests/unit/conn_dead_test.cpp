// SQL_ATTR_CONNECTION_DEAD after a statement fails with a connection-class
// SQLSTATE, without a JVM: the state alone does not kill the connection; the
// database is asked once whether the session still answers, and a session
// found lost stays lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "drv_jdbc/agent_codes.h"
#include "tests/unit/stmt_testing.h"

namespace {

constexpr int32_t kCannotTell = -1;  // the agent does not answer AGENT_CONN_VALID
constexpr int32_t kQuestionFails = -2;  // the agent's answer to AGENT_CONN_VALID is an error

struct DeadCase {
  const char *name;
  const char *state;        // SQLSTATE of the failing prepare
  int32_t validAnswer;      // AGENT_CONN_VALID: 1, 0, kCannotTell or kQuestionFails
  SQLUINTEGER afterError;   // the attribute after the failure
  SQLUINTEGER onceValid;    // the attribute once the agent answers valid again
};
void PrintTo(const DeadCase &c, std::ostream *os) { *os << c.name; }

class ConnectionDeadAfterError : public ::testing::TestWithParam<DeadCase> {};

SQLUINTEGER Dead(StmtWorld &w) {
  SQLUINTEGER value = 77;
  EXPECT_EQ(SQLGetConnectAttr(w.Dbc(), SQL_ATTR_CONNECTION_DEAD, &value, 0, nullptr), SQL_SUCCESS);
  return value;
}

TEST_P(ConnectionDeadAfterError, OnlyALostSessionIsDead) {
  const DeadCase &c = GetParam();
  StmtWorld w;
  w.fake.SetInfo(agent_ConnOptionCode(SQL_ATTR_CONNECTION_DEAD), 0);  // the agent's connection is open
  if (c.validAnswer >= 0) w.fake.SetInfo(AGENT_CONN_VALID, c.validAnswer);
  OdbcStmt *stmt = w.NewStmt();
  SQLCHAR sql[] = "SELECT $1 FROM t1";
  w.fake.FailAt(AGENT_SLOT_DRV_Prepare, 1, ERR_GENERAL, "the statement failed", c.state);
  EXPECT_EQ(SQLPrepare(HandleOf(stmt->handle), sql, SQL_NTS), SQL_ERROR);
  // The closed question is the first GetInfo of the attribute, the valid one the second.
  if (c.validAnswer == kQuestionFails) w.fake.FailAt(AGENT_SLOT_DRV_GetInfo, 2, ERR_GENERAL, "no answer", "08S01");
  EXPECT_EQ(Dead(w), c.afterError) << "after " << c.state;
  EXPECT_EQ(Dead(w), c.afterError) << "asked again";
  w.fake.SetInfo(AGENT_CONN_VALID, 1);
  EXPECT_EQ(Dead(w), c.onceValid) << "the session answers again";
}

const DeadCase kDeadRows[] = {
    {"ProtocolViolationOnALiveSession", "08P01", 1, SQL_CD_FALSE, SQL_CD_FALSE},
    {"LinkFailureOnALiveSession", "08S01", 1, SQL_CD_FALSE, SQL_CD_FALSE},
    {"SessionThatDoesNotAnswer", "08006", 0, SQL_CD_TRUE, SQL_CD_TRUE},
    {"AgentThatCannotCheck", "08006", kCannotTell, SQL_CD_TRUE, SQL_CD_TRUE},
    {"CheckThatFails", "08003", kQuestionFails, SQL_CD_TRUE, SQL_CD_TRUE},
    {"NotAConnectionError", "42S02", 0, SQL_CD_FALSE, SQL_CD_FALSE},
};
INSTANTIATE_TEST_SUITE_P(Rows, ConnectionDeadAfterError, ::testing::ValuesIn(kDeadRows),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
