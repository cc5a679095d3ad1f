// Execution, more results, fetch into row buffers and procedure output
// parameters: DRV_Execute, DRV_Reserved14, DRV_Fetch, DRV_MoreResults,
// DRV_Execute2 and DRV_Cancel, the catalog fix-ups that fetch applies to metadata results, and the copy of the parameter buffer
// in which procedure outputs are delivered.
//
// Every slot here looks the statement up (ERR_BAD_ARGUMENT), attaches the
// calling thread (ERR_GENERAL) and, where it calls Java, pushes a local frame
// of 256 entries that it pops on every return.
//
// Output parameters. When a procedure call registered output parameters (flag
// 0x200), execute and more results answer ERR_OUTPUT_PARAMETERS once per
// execution, at the point where no further result exists and the outputs were
// not yet delivered. The ODBC layer then fetches 0 rows: fetch hands back a
// copy of the parameter buffer (one row per parameter row, one column per
// marker) in which row 0 of each output or input/output column holds the
// value the procedure returned; the ODBC layer reads parameter k from column
// k - 1 of row 0. A call with outputs and more than one parameter row is
// refused with ERR_NOT_CAPABLE before any row runs (only one set of outputs
// exists per call).
#pragma once

#include <cstdint>

#include "util/sqltype_map.h"

struct AgentConnRec;
struct AgentStmtRec;
struct ColumnBuffer;
struct RowBuffer;

// DRV_Execute. 0; ERR_BAD_ARGUMENT; ERR_GENERAL; ERR_FUNCTION_SEQUENCE not
// prepared; ERR_WRONG_PARAMETER_COUNT markers but no parameter rows;
// ERR_NOT_CAPABLE a call with outputs and several parameter rows;
// ERR_OUTPUT_PARAMETERS a call's outputs are ready; or the error of binding,
// of a Java call or of describing. A failure in a parameter array leaves the
// earlier rows done and stores the failing row's index in rowCount.
int DRV_Execute(uint32_t stmt);
// DRV_Execute2: prepare (text given), hand over parameters (given), types
// (count above 0), execute; the first error stops the sequence.
int DRV_Execute2(uint32_t stmt, const char *sql, RowBuffer *params, uint16_t typeCount,
                 const struct AgentParamType *types);
// DRV_MoreResults. 0 a next result is current; ERR_NO_MORE_RESULTS none;
// ERR_OUTPUT_PARAMETERS a call's outputs are ready; ERR_BAD_ARGUMENT;
// ERR_GENERAL; or an error.
int DRV_MoreResults(uint32_t stmt);
// DRV_Cancel. Nothing is cancelled: a running Java call is not interrupted.
// ERR_BAD_ARGUMENT unknown handle, else 0.
int DRV_Cancel(uint32_t stmt);
// DRV_Reserved14. ERR_BAD_ARGUMENT unknown handle, else ERR_NOT_CAPABLE.
int DRV_Reserved14(uint32_t stmt, uint16_t a, uint16_t b, void *c);

// DRV_Fetch. Rebuilds rows (the caller's) from the column descriptions and
// fills up to n rows forward; rows->rowCount is the number delivered (also
// after an error). n = 0 on a procedure call delivers the outputs instead.
// 0; ERR_BAD_ARGUMENT; ERR_GENERAL; ERR_FUNCTION_SEQUENCE not executed;
// ERR_NO_MEMORY; or a getter's error.
int DRV_Fetch(uint32_t stmt, uint16_t n, RowBuffer *rows);

// Catalog fix-ups of one fetched row (columns numbered from 1 as in the
// ODBC result; a column the buffer lacks is left alone).
//
// JDBC_MapTypeRow gives the type columns of a type information, column,
// procedure column or special column row the driver's ODBC answer for the
// row's JDBC type (util/sqltype_map.h): DATA_TYPE, COLUMN_SIZE, BUFFER_LENGTH,
// DECIMAL_DIGITS of exact and date-time types, SQL_DATA_TYPE,
// SQL_DATETIME_SUB and CHAR_OCTET_LENGTH where the layout has them; under
// JET a BIGINT reads NUMERIC(20). Other kinds are left alone.
// JDBC_CatalogTypeContext is the mapping context of a catalog kind's rows.
[[nodiscard]] SqlTypeContext JDBC_CatalogTypeContext(const AgentConnRec *conn, int32_t kind);
void JDBC_MapTypeRow(const AgentStmtRec *stmt, RowBuffer *rows, uint32_t row);
// While a type-information result is read into its cache (typeJdbc set),
// keeps the row's java.sql.Types code, which the mapping replaces, at the
// row's place in the cache: the type list is shaped by it.
void JDBC_NoteTypeRow(AgentStmtRec *stmt, const RowBuffer *rows, uint32_t row);
// The text of cell (column from 1, row) as UTF-8 into buffer, cut to size - 1
// bytes; "" for NULL, a missing column or a cell without text.
void JDBC_CellText(const RowBuffer *rows, int32_t column, uint32_t row, char *buffer, int32_t size);
// Procedure columns: ORDINAL_POSITION per procedure, COLUMN_DEF NULL,
// IS_NULLABLE "".
void JDBC_FixColumnsRow(AgentStmtRec *stmt, RowBuffer *rows, uint32_t row);
void JDBC_NullCatalogCol(int32_t catalogKind, RowBuffer *rows, uint32_t row);
void JDBC_NullSchemaCol(int32_t catalogKind, RowBuffer *rows, uint32_t row);

// A copy of the parameter buffer in out (an empty record; the caller's):
// same columns, rows, values and indicators, long values duplicated. 0;
// ERR_NO_MEMORY (out destroyed, logged with the source "drv_jdbc/j-proc").
[[nodiscard]] int JDBC_CopyOutParams(RowBuffer *out, const RowBuffer *params);
// The JDBC types the parameters are registered with, into types
// (paramTypeCount entries): the bound SQL type, but for an output parameter
// the type of its column where the statement's result description has one
// column per output parameter, in order (the form of JDBC drivers that run a
// call as a query; their parameter descriptions do not type a function's
// return value) and names a type. 0; or the error of reading the description.
[[nodiscard]] int JDBC_OutputTypes(AgentStmtRec *stmt, int32_t *types);
// The copy with row 0 of every output and input/output column read back
// through the CallableStatement getters; marks the outputs delivered.
// 0; ERR_GENERAL an unknown buffer type; ERR_NO_MEMORY; or a getter's
// error.
[[nodiscard]] int fetchCallProc(AgentStmtRec *stmt, RowBuffer *out);

// Runs the parameter sets still to come of a statement whose sets return
// rows (each set runs when DRV_MoreResults reaches it), dropping their
// results: an application that closes the cursor, executes again or hands
// over new parameters early still gets every set's change (a DELETE ...
// RETURNING, or a query that changes data, such as H2's SELECT from the
// rows a DELETE removed). A set that fails ends the run; its records wait
// on the statement. Nothing when no set waits. The caller has set
// stmt->env.
void JDBC_FinishParamSets(AgentStmtRec *stmt);
