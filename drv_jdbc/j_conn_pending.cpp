// Stand-ins for the routines of j_conn_pending.h.
#include "drv_jdbc/j_conn_pending.h"

#include "drv_jdbc/j_records.h"
#include "drv_jdbc/j_wrap_conn.h"
#include "drv_jdbc/j_wrap_rs.h"
#include "util/log.h"

namespace {
constexpr char kSource[] = "drv_jdbc/j-conn";

void DropGlobal(JNIEnv *env, jobject *ref) {
  if (*ref != nullptr) env->DeleteGlobalRef(*ref);
  *ref = nullptr;
}
}  // namespace

void JDBC_StmtReset(AgentStmtRec *stmt) {
  JNIEnv *env = stmt->env;
  if (env == nullptr) return;
  if (stmt->jRs != nullptr) (void)JC_RsClose(stmt, stmt->jRs);
  DropGlobal(env, &stmt->jRs);
  DropGlobal(env, &stmt->jRsmd);
  if (stmt->jStmt != nullptr) (void)JC_StmtClose(stmt, stmt->jStmt);
  DropGlobal(env, &stmt->jStmt);
}

int JDBC_RunInitialSQL(AgentConnRec *, jobject, const char *) {
  log_Write(LOG_WARNING, kSource, __LINE__, "InitialSQL not supported yet");
  return -1;
}
