// Parameter hand-over (DRV_SetParamData and DRV_SetParamTypes), binding one parameter row to the
// Java statement, and automatic parameter description. The value and setter
// choice is pure (j_bind_value.cpp); this unit makes the one setter call.
#include "drv_jdbc/agent/j_bind.h"

#include <sqlext.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "drv_jdbc/agent/j_datetime.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "util/errnums.h"
#include "util/handle_table.h"
#include "util/coldesc.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_bind.cpp";

AgentStmtRec *Lookup(uint32_t handle) {
  return static_cast<AgentStmtRec *>(HDL_Lookup(&JDBC_Agent.stmtTable, handle));
}

// The one Java call a setter description names.
int CallSetter(AgentStmtRec *stmt, int32_t index, const JbSetter &s) {
  jobject ps = stmt->jStmt;
  switch (s.kind) {
    case JBS_STRING: return JC_PstmtSetString(stmt, ps, index, s.text, s.count, s.utf8);
    case JBS_BIG_DECIMAL: return JC_PstmtSetBigDecimal(stmt, ps, index, s.text, s.count, s.utf8);
    case JBS_CHAR_STREAM:
      return JC_PstmtSetCharacterStream(stmt, ps, index, s.text, s.count, s.utf8);
    case JBS_BYTES: return JC_PstmtSetBytes(stmt, ps, index, s.bytes, s.byteCount);
    case JBS_BINARY_STREAM: return JC_PstmtSetBinaryStream(stmt, ps, index, s.bytes, s.byteCount);
    case JBS_INT: return JC_PstmtSetInt(stmt, ps, index, static_cast<int32_t>(s.integer));
    case JBS_LONG: return JC_PstmtSetLong(stmt, ps, index, s.integer);
    case JBS_SHORT: return JC_PstmtSetShort(stmt, ps, index, static_cast<int16_t>(s.integer));
    case JBS_BYTE: return JC_PstmtSetByte(stmt, ps, index, static_cast<int8_t>(s.integer));
    case JBS_FLOAT: return JC_PstmtSetFloat(stmt, ps, index, static_cast<float>(s.real));
    case JBS_DOUBLE: return JC_PstmtSetDouble(stmt, ps, index, s.real);
    case JBS_BOOLEAN: return JC_PstmtSetBoolean(stmt, ps, index, s.integer != 0 ? 1 : 0);
    case JBS_DATE: return JDBC_SetDateTime(stmt, index, BT_DATE, &s.ts);
    case JBS_TIME: return JDBC_SetDateTime(stmt, index, BT_TIME, &s.ts);
    case JBS_TIMESTAMP: return JDBC_SetDateTime(stmt, index, BT_TIMESTAMP, &s.ts);
  }
  return ERR_GENERAL;
}

// Binds one parameter's value of the row (not its registration).
int BindValue(AgentStmtRec *stmt, const ColumnBuffer *col, uint32_t row, int32_t index,
              int32_t sqlType) {
  if (col->ind != nullptr && col->ind[row] == kRbIndNull) {
    // setNull takes a java.sql.Types code, not the ODBC type number.
    return JC_PstmtSetNull(stmt, stmt->jStmt, index, sqlt_ToJdbc(static_cast<int16_t>(sqlType)));
  }
  JbValue value;
  if (const int rc = JDBC_ReadParamValue(col, row, &value); rc != 0) {
    return rc;
  }
  JbSetter setter;
  if (const int rc = JDBC_ChooseSetter(sqlType, value, &setter); rc != 0) {
    if (rc == ERR_DATE_OVERFLOW) {
      char text[128];
      snprintf(text, sizeof text, "Datetime field overflow: %s out of range in parameter %d",
               setter.scratch[0] != '\0' ? setter.scratch : "a field", static_cast<int>(index));
      JDBC_PostErrorText(&stmt->errors, text, ERR_DATE_OVERFLOW);
    }
    return rc;
  }
  const int rc = CallSetter(stmt, index, setter);
  JB_SetterFree(&setter);
  return rc;
}

}  // namespace

int DRV_SetParamData(uint32_t handle, RowBuffer *params) {
  AgentStmtRec *stmt = Lookup(handle);
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  if (stmt->rowsExecuted != 0 && stmt->params != nullptr && stmt->rowsExecuted < stmt->params->rowCount &&
      stmt->params != params && JDBC_StmtEnter(handle, &stmt) == 0) {
    // Sets of the last execution still to run go with the rows they came in.
    JDBC_FinishParamSets(stmt);
  }
  if (stmt->params != nullptr && stmt->params != params) {
    RB_Destroy(stmt->params);
    heap_Free(stmt->params);
  }
  stmt->params = params;
  stmt->flags |= ASF_BIND_NEEDED;
  return 0;
}

int DRV_SetParamTypes(uint32_t handle, uint16_t count, const AgentParamType *types) {
  AgentStmtRec *stmt = Lookup(handle);
  if (stmt == nullptr) return ERR_BAD_ARGUMENT;
  heap_Free(stmt->paramTypes);
  stmt->paramTypes = nullptr;
  stmt->paramTypeCount = 0;
  stmt->flags |= ASF_BIND_NEEDED;
  if (count == 0 || types == nullptr) return 0;
  auto *copy = static_cast<AgentParamType *>(heap_Malloc(sizeof(AgentParamType) * count));
  if (copy == nullptr) return ERR_NO_MEMORY;
  memcpy(copy, types, sizeof(AgentParamType) * count);
  stmt->paramTypes = copy;
  stmt->paramTypeCount = count;
  return 0;
}

namespace {

// Binds the first count cells of the row as the elements of one array
// parameter (marker 1), each sent as its text: the type of the first
// column's record says the element type. 0, a JDBC_ChooseSetter error, or
// the Java call's.
int BindKeyArray(AgentStmtRec *stmt, const RowBuffer *params, int32_t row, uint16_t count) {
  const char *type = agent_KeyArrayType(JDBC_ParamSqlType(stmt, 0));
  if (type == nullptr || count > params->colCount) return ERR_NOT_CAPABLE;
  auto *setters = static_cast<JbSetter *>(heap_Calloc(count, sizeof(JbSetter)));
  auto *texts = static_cast<const char **>(heap_Calloc(count, sizeof(char *)));
  auto *lengths = static_cast<int32_t *>(heap_Calloc(count, sizeof(int32_t)));
  auto *modes = static_cast<int32_t *>(heap_Calloc(count, sizeof(int32_t)));
  int rc = setters != nullptr && texts != nullptr && lengths != nullptr && modes != nullptr ? 0 : ERR_NO_MEMORY;
  uint16_t made = 0;
  for (uint16_t pos = 0; pos < count && rc == 0; ++pos) {
    const ColumnBuffer *col = &params->cols[pos];
    if (col->ind != nullptr && col->ind[row] == kRbIndNull) continue;  // a NULL element
    JbValue value;
    if ((rc = JDBC_ReadParamValue(col, static_cast<uint32_t>(row), &value)) != 0) break;
    // Every value has a text form as a VARCHAR argument.
    if ((rc = JDBC_ChooseSetter(SQL_VARCHAR, value, &setters[pos])) != 0) break;
    made = static_cast<uint16_t>(pos + 1);
    if (setters[pos].kind != JBS_STRING) {
      rc = ERR_NOT_CAPABLE;
      break;
    }
    texts[pos] = setters[pos].text != nullptr ? setters[pos].text : "";
    lengths[pos] = setters[pos].count;
    modes[pos] = setters[pos].utf8;
  }
  if (rc == 0) rc = JC_PstmtSetTextArray(stmt, stmt->jStmt, 1, type, texts, lengths, modes, count);
  for (uint16_t pos = 0; pos < made; ++pos) JB_SetterFree(&setters[pos]);
  heap_Free(setters);
  heap_Free(texts);
  heap_Free(lengths);
  heap_Free(modes);
  return rc;
}

// Binds row of the parameters and registers the outputs of a call with
// outTypes (JDBC_OutputTypes; null when there is no call). A key lookup's
// first keyArrayCount columns are one array parameter: the columns after
// them are the markers after it.
int BindRow(AgentStmtRec *stmt, const RowBuffer *params, int32_t row, const int32_t *outTypes) {
  const uint16_t folded = outTypes == nullptr && stmt->keyArrayCount <= params->colCount ? stmt->keyArrayCount : 0;
  if (folded != 0) {
    if (const int rc = BindKeyArray(stmt, params, row, folded); rc != 0) return rc;
  }
  for (uint16_t pos = folded; pos < params->colCount; ++pos) {
    const int32_t index = folded != 0 ? pos - folded + 2 : pos + 1;
    const int32_t sqlType = JDBC_ParamSqlType(stmt, pos);
    const int16_t direction = pos < stmt->paramTypeCount ? stmt->paramTypes[pos].paramType : 1;
    const bool call = outTypes != nullptr;
    const bool output = call && (direction == 2 || direction == 4);
    // A setter on an output-only parameter is refused by some back ends
    // (HSQLDB: "Not IN or INOUT mode"): such a parameter is registered only.
    if (!(call && direction == 4)) {
      const int rc = BindValue(stmt, &params->cols[pos], static_cast<uint32_t>(row), index, sqlType);
      if (rc != 0) return rc;
    }
    if (output) {
      const int rc = JC_CstmtRegisterOutParameter(stmt, stmt->jStmt, index, outTypes[pos]);
      if (rc != 0) return rc;
      stmt->flags |= ASF_OUTPUTS_REGISTERED;
    }
  }
  return 0;
}

}  // namespace

const char *agent_KeyArrayType(int32_t sqlType) {
  switch (sqlType) {
    case SQL_SMALLINT: return "int2";
    case SQL_INTEGER: return "int4";
    case SQL_BIGINT: return "int8";
    case SQL_NUMERIC:
    case SQL_DECIMAL: return "numeric";
    case SQL_CHAR:
    case SQL_WCHAR: return "bpchar";  // blank-padded: compared as CHAR, not as text
    case SQL_VARCHAR:
    case SQL_WVARCHAR: return "varchar";
    case SQL_TYPE_DATE: return "date";
    case SQL_TYPE_TIMESTAMP: return "timestamp";
    default: return nullptr;
  }
}

int32_t JDBC_ParamSqlType(const AgentStmtRec *stmt, uint16_t pos) {
  return pos < stmt->paramTypeCount ? stmt->paramTypes[pos].sqlType : 1;  // CHAR when not described
}

int JDBC_BindParams(AgentStmtRec *stmt, int32_t row) {
  if (stmt->jStmt != nullptr) (void)JC_PstmtClearParameters(stmt, stmt->jStmt);
  const RowBuffer *params = stmt->params;
  if (params != nullptr && stmt->jStmt != nullptr) {
    if (row < 0 || row >= params->rowCount) return ERR_GENERAL;
    int32_t *outTypes = nullptr;
    if ((stmt->flags & ASF_PROCEDURE) != 0 && stmt->paramTypeCount > 0) {
      // Output-only parameters are registered with their bound types first:
      // a JDBC driver may describe an unregistered output as an input
      // (PostgreSQL's takes a function's return marker for one more
      // argument). An input/output parameter is an argument either way.
      for (uint16_t pos = 0; pos < stmt->paramTypeCount; ++pos) {
        if (stmt->paramTypes[pos].paramType != 4) continue;
        const int rc = JC_CstmtRegisterOutParameter(stmt, stmt->jStmt, pos + 1,
                                                     sqlt_ToJdbc(static_cast<int16_t>(stmt->paramTypes[pos].sqlType)));
        if (rc != 0) return rc;
      }
      outTypes = static_cast<int32_t *>(heap_Malloc(sizeof(int32_t) * stmt->paramTypeCount));
      if (outTypes == nullptr) return ERR_NO_MEMORY;
      if (const int rc = JDBC_OutputTypes(stmt, outTypes); rc != 0) {
        heap_Free(outTypes);
        return rc;
      }
    }
    const int rc = BindRow(stmt, params, row, outTypes);
    heap_Free(outTypes);
    if (rc != 0) return rc;
  }
  stmt->flags &= static_cast<uint16_t>(~ASF_BIND_NEEDED);
  return 0;
}

namespace {

// The cursor layer's probe builder (JDBC_SetParamProbeHooks); both null
// until it installs them.
std::atomic<AgentProbeBuild> g_probeBuild{nullptr};
std::atomic<AgentProbeRelease> g_probeRelease{nullptr};

// Runs the probes on an auxiliary statement of the same connection and copies
// their result columns' types into the parameter descriptions, in marker
// order (with a value map, only the columns of values that hold a marker).
// 0, or the first error of a prepare or a describe. Its records go with the
// auxiliary statement: the caller keeps the descriptions it had, and a
// later call on the statement must not report them.
int RunProbes(AgentStmtRec *stmt, const AgentProbeSet &set) {
  uint32_t aux = 0;
  int rc = DRV_AllocStmt(stmt->conn->handle, &aux);
  if (rc != 0) return rc;
  uint16_t param = 0;
  for (int32_t p = 0; rc == 0 && p < set.probeCount && set.probes[p] != nullptr; ++p) {
    uint16_t count = 0;
    ColDesc *cols = nullptr;
    rc = DRV_Prepare(aux, set.probes[p]);
    if (rc == 0) rc = DRV_DescribeCols(aux, &count, &cols);
    if (rc != 0) break;
    for (uint16_t j = 0; j < count; ++j) {
      if (set.valueMap != nullptr && (j >= strlen(set.valueMap) || set.valueMap[j] != '?')) continue;
      if (param >= stmt->paramCount) break;
      ColDesc &d = stmt->paramDescs[param++];
      const ColDesc &c = cols[j];
      d.sqlType16 = c.sqlType16;
      d.sqlType = c.sqlType;
      d.columnSize = c.columnSize;
      d.decimalDigits = c.decimalDigits;
      d.displaySize = c.displaySize;
      d.bufferType = c.bufferType;
      d.bufferLength = c.bufferLength;
      d.flags = c.flags & kColDescNullableMask;
    }
    ColDescs_Free(cols, count);
  }
  (void)DRV_FreeStmt(aux);
  return rc;
}

}  // namespace

void JDBC_SetParamProbeHooks(AgentProbeBuild build, AgentProbeRelease release) {
  g_probeRelease.store(release);
  g_probeBuild.store(build);
}

int JDBC_DescribeParamsAuto(AgentStmtRec *stmt) {
  if ((stmt->flags & ASF_PREPARED) == 0) {
    log_Write(LOG_WARNING, kSource, __LINE__, "execute without prior prepare");
    return ERR_FUNCTION_SEQUENCE;
  }
  if ((stmt->flags & ASF_EXECUTED) != 0) {
    log_Write(LOG_WARNING, kSource, __LINE__, "Describe params work only before Execute");
    return 0;
  }
  if ((stmt->analysis.analysisFlags & 0x2) == 0) return 0;
  const AgentProbeBuild build = g_probeBuild.load();
  const AgentProbeRelease release = g_probeRelease.load();
  int rc = 0;
  if (build != nullptr && release != nullptr && stmt->analysis.text != nullptr) {
    AgentProbeSet set{};
    // A statement the probe parser rejects keeps the descriptions prepare
    // made; so does one whose probes do not cover every marker.
    if (build(stmt->analysis.text, "NULL", &set) == 0 &&
        (set.valueMap != nullptr || set.itemTotal == stmt->analysis.markerCount)) {
      rc = RunProbes(stmt, set);
    }
    release(&set);
  }
  if (rc == 0) stmt->paramsDescribed = 1;
  return rc;
}
