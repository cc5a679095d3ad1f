// Prepare and describe: DRV_Prepare turns a statement text into a
// Java statement on an agent statement and describes its result columns;
// DRV_NativeSql asks the JDBC driver for its own form of a text;
// JDBC_ExecuteRow runs one parameter row of a SELECT.
//
// After DRV_Prepare the statement has flag 0x1; 0x40 for a procedure call;
// 0x80 when its columns were described; 0x100 with the execution flags when
// a SELECT without markers already ran (its errors are prepare's); 0x10 only
// when there are markers. Which Java statement is made:
//   procedure call (escape or CALL)  prepareCall, then described when it
//                                    has no markers (else after it ran)
//   SELECT, data change, or markers  prepareStatement, then described
//   anything else                    createStatement (plainStatement 1),
//                                    run later with Statement.execute
#pragma once

#include <cstdint>

struct AgentStmtRec;

// DRV_Prepare. 0; ERR_BAD_ARGUMENT; ERR_GENERAL; ERR_SYNTAX (an escape section is
// not closed, posted; or a prepare failed, the record keeping the back end's
// SQLSTATE); ERR_READ_ONLY_CONNECTION a non-SELECT on a read-only connection
// (posted; the statement stays reset with its analysis); ERR_NO_MEMORY; or
// the error of the query timeout or of the prepare-time execution.
int DRV_Prepare(uint32_t stmt, const char *sql);
// DRV_NativeSql. The JDBC driver's translation copied out by the str_CopyOut rule
// (length clamped to 0..65,535; *outLength the bytes copied): 0,
// ERR_TRUNCATED when cut; ERR_BAD_ARGUMENT; ERR_GENERAL; or nativeSQL's error
// (on the connection's list). A null buffer copies nothing and answers 0.
int DRV_NativeSql(uint32_t conn, const char *sql, char *buffer, int32_t bufferLength,
                  uint16_t *outLength);

// Describes the statement's result into cols/colCount (flag 0x80 when there
// are columns). Mode 'P' at prepare: a SELECT without markers is run
// (JDBC_ExecuteRow, flag 0x100); otherwise getMetaData of the prepared
// statement while the connection describes by metadata, a failure or a null
// answer for a SELECT turning that off for good without an error. Mode 'E':
// the current ResultSet's metadata. 0, ERR_NO_MEMORY, or a metadata error (no
// columns are kept then).
[[nodiscard]] int JDBC_DescribeResult(AgentStmtRec *stmt, char mode);
// True when the failure rc of describing before execution is the back end's
// own error for this statement: the last error carries a SQLSTATE of its own,
// neither the general S1000/HY000 (anything not an SQLException, or one
// without a state) nor class 0A (feature not supported). Some back ends
// (PostgreSQL) send the text to the server to describe it, so a statement
// that cannot run fails there first; that is the error to report, and a
// later execution would only see its consequences (25P02 after the aborted
// transaction).
[[nodiscard]] bool JDBC_StatementFailedToDescribe(const AgentStmtRec *stmt, int rc);
// Default descriptions for the markers: VARCHAR(255) with i16 type -9999,
// named "*B" for a procedure call. 0 or ERR_NO_MEMORY.
[[nodiscard]] int JDBC_ParamDescsAlloc(AgentStmtRec *stmt);
// Runs parameter row `row` of a SELECT: binds it when there are parameters,
// executes, keeps the ResultSet and describes it anew (flags 0x2, 0x8; only
// 0x2 without a ResultSet); rowsExecuted + 1. On a failure of binding or
// execution rowCount becomes `row`. 0 or the error.
[[nodiscard]] int JDBC_ExecuteRow(AgentStmtRec *stmt, int32_t row);
