// Parameter arrays as JDBC batches: every parameter row of a data change
// bound and added with addBatch, then one executeBatch, instead of one
// execute (and one round trip) per row. Taken only where the outcome an
// application sees stays what row-by-row execution gives it: an INSERT,
// UPDATE or DELETE through a PreparedStatement without output parameters,
// more than one row and a back end that says it supports batch updates.
// With autocommit on the batch runs in a transaction of its own, committed
// when every row succeeded; a failure rolls it back and the rows go one at
// a time (each committed on its own, stopping at the failing row), as they
// would without batches.
//
// After a failing batch the statement holds the status of each row
// (AgentStmtRec::paramStatus, SQL_PARAM_SUCCESS / SQL_PARAM_ERROR /
// SQL_PARAM_UNUSED from BatchUpdateException.getUpdateCounts), which the ODBC
// layer reads through DRV_GetInfo(AGENT_STMT_PARAM_STATUS).
#pragma once

#include <cstdint>

struct AgentStmtRec;

// Answer of JDBC_ExecuteBatch when nothing ran and the rows should go one
// at a time (a row failed to bind, or the batch could not be started).
inline constexpr int JDBC_BATCH_NOT_TAKEN = -1;

// Whether a parameter type record of stmt is an output (input/output or
// output parameter).
[[nodiscard]] bool JDBC_HasOutputParams(const AgentStmtRec *stmt);

// Whether rows parameter rows of stmt go as one batch (see above);
// *outAutocommit tells whether the connection is in autocommit mode.
[[nodiscard]] bool JDBC_CanBatch(AgentStmtRec *stmt, int32_t rows, bool *outAutocommit);

// Runs rows parameter rows as one batch. 0 with stmt->rowCount the summed
// count; JDBC_BATCH_NOT_TAKEN (nothing executed, or with autocommit on
// everything rolled back; no record left); or the error number of the
// failure (posted from the first exception of the batch) with
// stmt->rowCount the index of the first failing row and the row statuses in
// stmt->paramStatus (autocommit off only). With autocommit on, autocommit
// is switched off for the batch and on again after it; the error of
// switching it on again is the answer when that fails.
[[nodiscard]] int JDBC_ExecuteBatch(AgentStmtRec *stmt, int32_t rows, bool autocommit);

// Forgets the statuses of the last batch.
void JDBC_ClearParamStatus(AgentStmtRec *stmt);
