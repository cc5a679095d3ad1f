// Execution of a prepared statement with its bound parameters: the
// parameter row buffer built from every paramset row that is not ignored,
// the hand-over to the agent (one-call execute, or parameter data, types and
// execute), the rows-processed counter and the parameter status array, the
// return of output parameters through GetColumn, and the driver side of data
// at execution (the scan for withheld values and the two ways of finishing
// such an execute).
//
// Parameter directions come from the binding (SQLBindParameter's
// InputOutputType), never from the agent's description names: an output
// binding's buffers are never read, and only input/output and output
// bindings are written back, after the agent announced their values
// (ERR_OUTPUT_PARAMETERS).
//
// The row buffer has one column per parameter marker, in marker order; an
// output parameter's column holds NULL cells, sized for the value the agent
// will return into it. Every column's tag and width are settled before the
// rows are allocated and never change while the rows are filled.
//
// Everything here runs inside a call that the frame serialises per
// connection. Results are ODBC return codes with the internal error number
// left on the statement, unless a function says otherwise.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "odbc/exec/cellplan.h"
#include "odbc/core/objects.h"

struct ParamBinding;
struct OdbcDesc;

// Scratch width of a numeric sent as exact decimal text.
inline constexpr uint32_t kNumericTextWidth = 64;

// --- Execution -----------------------------------------------------------------

// Handler of SQLExecute: the agent-driven path with cn_hasV2DAE, else
// StmtCheckExecParams followed by StmtExecuteParams.
SQLRETURN DoExecute(OdbcStmt *stmt);

// Before a driver-collected execute: S1010 while data at execution is
// pending; fresh piece arrays; the scan position (0, 0); the binding
// addresses taken afresh from the APD when it has a bind offset pointer;
// SQL_NEED_DATA (data-at-execution state 1, the scan position on the first
// pending value) when a value is withheld, else SQL_SUCCESS.
[[nodiscard]] SQLRETURN StmtCheckExecParams(OdbcStmt *stmt);

// The next withheld parameter value from the saved scan position (the index
// inclusive), row by row: 1 with the scan index and scan row on it, or 0 with
// the position back at (0, 0). Output bindings are never scanned; ignored
// rows are.
[[nodiscard]] int32_t StmtNextDAEParam(OdbcStmt *stmt);

// Builds the parameter rows (withheld values from their collected pieces),
// executes and handles the result. Also the last step of SQLParamData.
[[nodiscard]] SQLRETURN StmtExecuteParams(OdbcStmt *stmt);

// The agent-driven execute: withheld values travel as indicator -2 cells and
// the agent asks for them (102: SQL_NEED_DATA, state 1, the rows kept in
// paramRows until StmtExecuteFinish).
[[nodiscard]] SQLRETURN StmtExecuteParamsV2(OdbcStmt *stmt);

// Bookkeeping after the agent call of an agent-driven execute: forgets the
// kept rows (freeing them when the statement owns them), frees the result
// descriptions and handles the agent's answer (the statement's error
// number) for rows parameter rows sent.
[[nodiscard]] SQLRETURN StmtExecuteFinish(OdbcStmt *stmt, int32_t rows);

// Fetches the output parameter values (DRV_Fetch of 0 rows) and moves each
// into its input/output or output binding through GetColumn (output mode):
// parameter k is column k of row 0. SQL_SUCCESS, or the first failing
// GetColumn's result (a truncation keeps SQL_SUCCESS).
[[nodiscard]] SQLRETURN StmtGetOutParams(OdbcStmt *stmt);

// --- Parameter values ------------------------------------------------------------

// Stride of a column-wise bound parameter array.
[[nodiscard]] int64_t ParamElementSize(const ParamBinding *binding);

// The addresses of one paramset row of a binding (bind offset and bind type
// of the APD applied); NULL where the binding has none.
struct ParamRowAddresses {
  uint8_t *value;
  int64_t *octetLength;
  int64_t *indicator;
};
[[nodiscard]] ParamRowAddresses ParamAddresses(const OdbcStmt *stmt, const ParamBinding *binding,
                                               uint64_t row);

// True for an octet length that withholds the value (SQL_DATA_AT_EXEC or
// SQL_LEN_DATA_AT_EXEC(n)).
[[nodiscard]] inline bool ParamIsDataAtExec(int64_t octetLength) { return CellIsDataAtExec(octetLength); }

// True when paramset row r is marked ignored in the APD's operation array.
[[nodiscard]] bool ParamRowIgnored(const OdbcStmt *stmt, uint64_t row);

// A new parameter row buffer (heap record) for the first count bindings, one
// row per paramset row that is not ignored. v2 marks withheld values with
// indicator -2 instead of reading their pieces. 0 with *out set, or 16.
[[nodiscard]] int32_t StmtBuildParamRows(OdbcStmt *stmt, uint16_t count, bool v2, RowBuffer **out);

// Destroys and frees a heap row buffer; NULL is fine.
void ParamRowsFree(RowBuffer *rows);

// --- Type records ----------------------------------------------------------------

// count named records: the type records followed by the IPD record's name
// when it is set and not marked unnamed (a heap copy). NULL on no memory.
[[nodiscard]] AgentParamTypeEx *ParamDescsWithNames(const AgentParamType *types, uint16_t count,
                                                    const OdbcDesc *ipd);
// Frees the names of count records; the caller frees the array.
void ParamDescsFree(AgentParamTypeEx *records, uint16_t count);
// For an agent that takes narrow text: SQL types -10, -9, -8 become -1, 12,
// 1 and C type -8 becomes 1, in place.
void ParamTypesToAnsi(AgentParamType *types, uint16_t count);
