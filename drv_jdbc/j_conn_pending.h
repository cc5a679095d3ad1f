// Initial-SQL routines that agent connections call and whose
// own units are not built yet. The stubs (j_conn_pending.cpp) do the least
// that keeps a connection's life cycle sound; those units replace this
// header's declarations with their own and drop the stubs.
#pragma once

#include <jni.h>

struct AgentConnRec;

// Runs the initial-SQL file on a new connection; the connect never depends on
// the result (0, or -1). The stub logs at level 4 and answers -1.
int JDBC_RunInitialSQL(AgentConnRec *conn, jobject jConn, const char *fileName);
