// Wrappers of java.sql.Connection and java.sql.Statement: one Java call each,
// built from the steps of j_wrap.h. The first argument is the agent record
// whose environment, text mode and error list the call uses; the second is
// the Java object called (a local or global reference); inputs and outputs
// follow. Results:
//   0   success (also when the method threw an SQLWarning)
//   n   CheckException's number; the record waits in the record's list
//   15  an argument string could not be made (no record)
//   16  a result text could not be copied (no record)
//   68  a prepare or execute failed (the record keeps the back end's SQLSTATE)
// Texts given as null count as "". Nothing is left pending on any return.
#pragma once

#include <jni.h>

#include <cstdint>

struct AgentConnRec;
struct AgentStmtRec;

// ---------------------------------------------------------------------------
// Connection (errors on the connection's list, except the three
// statement-creating wrappers, which report on the statement's).

// The DatabaseMetaData as a new local reference.
int JC_ConnGetMetaData(AgentConnRec *conn, jobject jConn, jobject *outMetaData);
int JC_ConnGetAutoCommit(AgentConnRec *conn, jobject jConn, uint8_t *outValue);
int JC_ConnIsClosed(AgentConnRec *conn, jobject jConn, uint8_t *outValue);
// Connection.isValid(seconds): a round trip to the database, given up after
// the seconds.
int JC_ConnIsValid(AgentConnRec *conn, jobject jConn, int32_t seconds, uint8_t *outValue);
int JC_ConnIsReadOnly(AgentConnRec *conn, jobject jConn, uint8_t *outValue);
int JC_ConnGetTransactionIsolation(AgentConnRec *conn, jobject jConn, int32_t *outLevel);
// The catalog into buffer (fixed-buffer rule of j_wrap.h: null gives "").
int JC_ConnGetCatalog(AgentConnRec *conn, jobject jConn, char *buffer, int32_t size);
// A new Statement as a local reference (for work without an agent statement).
int JC_ConnCreateStatement(AgentConnRec *conn, jobject jConn, jobject *outStmt);
// The three below keep a global reference of the new statement in
// stmt->jStmt (null on failure; the caller has released any earlier one).
int JC_ConnCreateStatementStmt(AgentStmtRec *stmt, jobject jConn);
int JC_ConnPrepareStatement(AgentStmtRec *stmt, jobject jConn, const char *sql);
int JC_ConnPrepareCall(AgentStmtRec *stmt, jobject jConn, const char *sql);
int JC_ConnClose(AgentConnRec *conn, jobject jConn);
int JC_ConnCommit(AgentConnRec *conn, jobject jConn);
int JC_ConnRollback(AgentConnRec *conn, jobject jConn);
// Booleans pass value != 0.
int JC_ConnSetAutoCommit(AgentConnRec *conn, jobject jConn, int32_t value);
int JC_ConnSetReadOnly(AgentConnRec *conn, jobject jConn, int32_t value);
int JC_ConnSetCatalog(AgentConnRec *conn, jobject jConn, const char *catalog);
int JC_ConnSetTransactionIsolation(AgentConnRec *conn, jobject jConn, int32_t level);
// The driver's form of sql as a new heap text (free() it); a null Java
// result gives "". 16 when the result cannot be copied.
int JC_ConnNativeSQL(AgentConnRec *conn, jobject jConn, const char *sql, char **outText);

// ---------------------------------------------------------------------------
// Statement (errors on the statement's list, except the two ...Conn
// wrappers, which serve work without an agent statement).

// *outIsResultSet 1 when the first result is a ResultSet.
int JC_StmtExecute(AgentStmtRec *stmt, jobject jStmt, const char *sql, uint8_t *outIsResultSet);
int JC_StmtExecuteConn(AgentConnRec *conn, jobject jStmt, const char *sql);
int JC_StmtCloseConn(AgentConnRec *conn, jobject jStmt);
int JC_StmtClose(AgentStmtRec *stmt, jobject jStmt);
int JC_StmtGetMoreResults(AgentStmtRec *stmt, jobject jStmt, uint8_t *outValue);
int JC_StmtGetUpdateCount(AgentStmtRec *stmt, jobject jStmt, int32_t *outCount);
int JC_StmtSetCursorName(AgentStmtRec *stmt, jobject jStmt, const char *name);
int JC_StmtGetQueryTimeout(AgentStmtRec *stmt, jobject jStmt, int32_t *outSeconds);
int JC_StmtSetQueryTimeout(AgentStmtRec *stmt, jobject jStmt, int32_t seconds);
// Statement.setMaxRows as a hint (0: no limit), so that a back end that sends
// a whole result at execution (PostgreSQL in autocommit) sends no more rows
// than the statement's SQL_MAX_ROWS; the fetch enforces the limit itself, so
// a driver that refuses the hint is left as it was, nothing recorded.
void JC_StmtHintMaxRows(AgentStmtRec *stmt, jobject jStmt, uint32_t rows);
// The vendor serial of the last insert, through the vendor statement
// interface loaded with the owning connection's class loader and environment.
// ERR_GENERAL with no record and nothing pending when that interface cannot
// be loaded or jStmt is not one of its instances; ERR_SYNTAX when the call
// fails.
int JC_StmtGetSerial(AgentStmtRec *stmt, jobject jStmt, int32_t *outSerial);
