// Stand-ins for the routines of j_conn_pending.h.
#include "drv_jdbc/j_conn_pending.h"

#include "util/log.h"

namespace {
constexpr char kSource[] = "drv_jdbc/j-conn";
}  // namespace

int JDBC_RunInitialSQL(AgentConnRec *, jobject, const char *) {
  log_Write(LOG_WARNING, kSource, __LINE__, "InitialSQL not supported yet");
  return -1;
}
