// Procedure output parameters: a copy of the parameter buffer in which row 0
// of every output and input/output column is read back from the
// CallableStatement after the call.
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/agent/j_cell.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/agent/j_prepare.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap_meta.h"
#include "drv_jdbc/wrap/j_wrap_pstmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "resources/strings.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/jdbc_types.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_proc.cpp";

bool IsOutput(const AgentStmtRec *stmt, uint16_t pos) {
  if ((stmt->flags & ASF_PROCEDURE) == 0 || pos >= stmt->paramTypeCount) return false;
  const int16_t direction = stmt->paramTypes[pos].paramType;
  return direction == 2 || direction == 4;
}

int Post(AgentStmtRec *stmt, int code) {
  JDBC_PostError(&stmt->errors, code);
  return code;
}

// The JDBC type of the parameter's bound ODBC type (CHAR past the records).
int32_t BoundType(const AgentStmtRec *stmt, uint16_t pos) {
  return pos < stmt->paramTypeCount ? sqlt_ToJdbc(static_cast<int16_t>(stmt->paramTypes[pos].sqlType)) : JTYPE_CHAR;
}

template <typename T>
void Store(ColumnBuffer *col, const T &value) {
  memcpy(CB_Cell(col, 0), &value, sizeof value);
}

// True when the value (integer for the integer forms, real for the floating
// ones) fits the cell's form; a value that does not is 22003, never wrapped.
bool FitsCell(uint32_t tag, long long integer, double real) {
  switch (tag) {
    case BT_I8: return integer >= INT8_MIN && integer <= INT8_MAX;
    case BT_U8: return integer >= 0 && integer <= UINT8_MAX;
    case BT_I16: return integer >= INT16_MIN && integer <= INT16_MAX;
    case BT_U16: return integer >= 0 && integer <= UINT16_MAX;
    case BT_I32: return integer >= INT32_MIN && integer <= INT32_MAX;
    case BT_U32: return integer >= 0 && integer <= static_cast<long long>(UINT32_MAX);
    case BT_FLOAT: return !(real > FLT_MAX || real < -FLT_MAX);
    default: return true;
  }
}

// Reads output parameter index through getObject's text and converts it
// into row 0 of col as a column's value of that text is converted: some JDBC
// drivers (PostgreSQL's) refuse a typed getter that differs from the
// registered type. Text that is no number for a numeric cell is 22018.
// *handled is false for the cell forms this does not cover (wide and long text, binary,
// dates): those keep their typed getter.
int GetConverted(AgentStmtRec *stmt, int32_t index, ColumnBuffer *col, int32_t registered,
                 bool *handled) {
  *handled = true;
  jobject cs = stmt->jStmt;
  uint8_t *cell = CB_Cell(col, 0);
  const auto width = static_cast<int32_t>(col->width);
  int32_t len = 0;
  const bool decimal = registered == JTYPE_NUMERIC || registered == JTYPE_DECIMAL;
  switch (col->tag) {
    case BT_FIXCHAR:
    case BT_CSTR: {
      const int rc = JC_CstmtGetObjectText(stmt, cs, index, reinterpret_cast<char *>(cell), width, &len);
      if (rc == 0 && decimal) {
        (void)str_PlainDecimal(reinterpret_cast<char *>(cell), width);
      }
      return rc;
    }
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4: {
      const uint32_t size = 1u << (col->tag - BT_VCHAR1);
      if (col->width < size) return ERR_GENERAL;
      const int32_t room = width - static_cast<int32_t>(size);
      auto *text = reinterpret_cast<char *>(cell + size);
      const int rc = JC_CstmtGetObjectText(stmt, cs, index, text, room, &len);
      if (rc == 0 && decimal && room > 0) {
        // The text is terminated within the room; its plain form is too.
        (void)str_PlainDecimal(text, room);
        len = static_cast<int32_t>(strnlen(text, static_cast<size_t>(room)));
      }
      JDBC_CellPrefix(cell, size, rc == 0 ? len : 0);
      return rc;
    }
    case BT_BIT:
    case BT_I8:
    case BT_U8:
    case BT_I16:
    case BT_U16:
    case BT_I32:
    case BT_U32:
    case BT_FLOAT:
    case BT_DOUBLE: break;
    default: *handled = false; return 0;
  }
  char text[128];
  if (const int rc = JC_CstmtGetObjectText(stmt, cs, index, text, sizeof text, &len); rc != 0) return rc;
  // A NULL output has no text to parse: the caller's wasNull marks it.
  uint8_t isNull = 0;
  if (const int rc = JC_WasNull(stmt, JcReceiver::kCallable, cs, &isNull); rc != 0) return rc;
  if (isNull != 0) return 0;
  // A boolean's text is "true" or "false" (PostgreSQL's also "t" / "f").
  const bool isTrue = text[0] == 't' || text[0] == 'T';
  const bool isFalse = text[0] == 'f' || text[0] == 'F';
  double real = isTrue ? 1.0 : 0.0;
  long long integer = isTrue ? 1 : 0;
  if (!isTrue && !isFalse) {
    char *end = nullptr;
    real = strtod(text, &end);
    if (end == text || *end != '\0') return Post(stmt, ERR_BAD_CAST_VALUE);
    if (col->tag != BT_FLOAT && col->tag != BT_DOUBLE && col->tag != BT_BIT) {
      constexpr double kLimit = 9.2e18;  // inside long long's range
      if (real >= kLimit || real <= -kLimit) return Post(stmt, ERR_OUT_OF_RANGE);
      char *intEnd = nullptr;
      const long long whole = strtoll(text, &intEnd, 10);
      integer = *intEnd == '\0' ? whole : static_cast<long long>(real);
    }
  }
  if (!FitsCell(col->tag, integer, real)) return Post(stmt, ERR_OUT_OF_RANGE);
  switch (col->tag) {
    case BT_BIT: cell[0] = real != 0.0 ? 1 : 0; break;
    case BT_I8: Store(col, static_cast<int8_t>(integer)); break;
    case BT_U8: cell[0] = static_cast<uint8_t>(integer); break;
    case BT_I16: Store(col, static_cast<int16_t>(integer)); break;
    case BT_U16: Store(col, static_cast<uint16_t>(integer)); break;
    case BT_I32: Store(col, static_cast<int32_t>(integer)); break;
    case BT_U32: Store(col, static_cast<uint32_t>(integer)); break;
    case BT_FLOAT: Store(col, static_cast<float>(real)); break;
    default: Store(col, real); break;
  }
  return 0;
}

// True when the typed getter GetOutput calls for col's form is the one of
// the registered JDBC type, or the registered type is one whose text would
// differ from the typed getter's (date-time and binary types): GetOutput
// then reads it. Otherwise the value goes through GetConverted.
bool TypedGetterFits(uint32_t tag, int32_t registered) {
  switch (registered) {
    case JTYPE_BINARY: case JTYPE_VARBINARY: case JTYPE_LONGVARBINARY:
    case JTYPE_DATE: case JTYPE_TIME: case JTYPE_TIMESTAMP:
    case JTYPE_TIME_WITH_TIMEZONE: case JTYPE_TIMESTAMP_WITH_TIMEZONE:
      return true;
    default: break;
  }
  switch (tag) {
    case BT_FIXCHAR: case BT_CSTR: case BT_VCHAR1: case BT_VCHAR2: case BT_VCHAR4:
      return registered == JTYPE_CHAR || registered == JTYPE_VARCHAR || registered == JTYPE_LONGVARCHAR ||
             registered == JTYPE_NCHAR || registered == JTYPE_NVARCHAR || registered == JTYPE_LONGNVARCHAR;
    case BT_BIT: return registered == JTYPE_BIT || registered == JTYPE_BOOLEAN;
    case BT_I8: return registered == JTYPE_TINYINT;
    case BT_U8: case BT_I16: return registered == JTYPE_SMALLINT;
    case BT_U16: case BT_I32: return registered == JTYPE_INTEGER;
    case BT_U32: return registered == JTYPE_BIGINT;
    case BT_FLOAT: return registered == JTYPE_REAL;
    case BT_DOUBLE: return registered == JTYPE_DOUBLE || registered == JTYPE_FLOAT;
    default: return true;
  }
}

}  // namespace

int JDBC_OutputTypes(AgentStmtRec *stmt, int32_t *types) {
  uint16_t outputs = 0;
  for (uint16_t p = 0; p < stmt->paramTypeCount; ++p) {
    types[p] = BoundType(stmt, p);
    if (IsOutput(stmt, p)) ++outputs;
  }
  if (outputs == 0 || stmt->jStmt == nullptr) return 0;
  // The description prepare made is dropped before each execution: ask
  // again (the JDBC driver keeps it, so no second trip to the server).
  JcLocal<jobject> fresh;
  jobject rsmd = stmt->jRsmd;
  if (rsmd == nullptr) {
    if (stmt->conn->describeByMetaData == 0) return 0;
    jobject md = nullptr;
    const int rc = JC_PstmtGetMetaData(stmt, stmt->jStmt, &md);
    fresh = JcLocal<jobject>(stmt->env, md);
    if (rc != 0) {
      // The back end's own refusal of the call (PostgreSQL describes on the
      // server: a procedure named in a function call) is the call's error,
      // before anything runs; any other failure leaves the bound types.
      if (JDBC_StatementFailedToDescribe(stmt, rc)) return rc;
      JDBC_ClearErrors(&stmt->errors);
      return 0;
    }
    rsmd = md;
  }
  if (rsmd == nullptr) return 0;
  int32_t columns = 0;
  if (const int rc = JC_RsmdGetColumnCount(stmt, rsmd, &columns); rc != 0) return rc;
  if (columns != outputs) return 0;
  int32_t column = 0;
  for (uint16_t p = 0; p < stmt->paramTypeCount; ++p) {
    if (!IsOutput(stmt, p)) continue;
    int32_t described = JTYPE_NULL;
    if (const int rc = JC_RsmdGetColumnType(stmt, rsmd, ++column, &described); rc != 0) return rc;
    if (described != JTYPE_NULL && described != JTYPE_OTHER) types[p] = described;
  }
  return 0;
}

int JDBC_CopyOutParams(RowBuffer *out, const RowBuffer *params) {
  if (const int32_t rc = RB_Init(out, params->colCount); rc != 0) return rc;
  for (uint16_t c = 0; c < params->colCount; ++c) {
    out->cols[c].tag = params->cols[c].tag;
    out->cols[c].width = params->cols[c].width;
  }
  out->colCount = params->colCount;
  if (params->rowCount > 0) {
    if (const int32_t rc = RB_AllocRows(out, params->rowCount); rc != 0) {
      RB_Destroy(out);
      return rc;
    }
  }
  const auto rows = static_cast<uint32_t>(params->rowCount);
  for (uint16_t c = 0; c < params->colCount; ++c) {
    const ColumnBuffer *from = &params->cols[c];
    ColumnBuffer *to = &out->cols[c];
    if (rows == 0) continue;
    memcpy(to->ind, from->ind, sizeof(int16_t) * rows);
    if (!BT_IsPointer(from->tag)) {
      memcpy(to->data, from->data, static_cast<size_t>(from->width) * rows);
      continue;
    }
    const size_t unit = from->tag == BT_LONGWCHAR ? 2 : 1;
    for (uint32_t r = 0; r < rows; ++r) {
      LongCell cell = CB_GetLong(from, r);
      if (cell.ptr != nullptr && cell.len >= 0) {
        void *copy = heap_Malloc(static_cast<size_t>(cell.len + 1) * unit);
        if (copy == nullptr) {
          RB_Destroy(out);
          log_Write(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
          return ERR_NO_MEMORY;
        }
        memcpy(copy, cell.ptr, static_cast<size_t>(cell.len) * unit);
        memset(static_cast<uint8_t *>(copy) + static_cast<size_t>(cell.len) * unit, 0, unit);
        cell.ptr = copy;
      } else {
        cell = LongCell{};
      }
      CB_SetLong(to, r, cell);
    }
  }
  out->rowCount = params->rowCount;
  return 0;
}

namespace {

// Reads every output of the call into row 0 of out; types as
// JDBC_OutputTypes gives them.
int ReadOutputs(AgentStmtRec *stmt, RowBuffer *out, const int32_t *types) {
  const bool wideBuild = zora_IsUnicodeBuild();
  for (uint16_t pos = 0; pos < out->colCount; ++pos) {
    if (!IsOutput(stmt, pos)) continue;
    ColumnBuffer *col = &out->cols[pos];
    const int32_t index = pos + 1;
    bool handled = false;
    if (!TypedGetterFits(col->tag, types[pos])) {
      if (const int rc = GetConverted(stmt, index, col, types[pos], &handled); rc != 0) return rc;
    }
    if (!handled) {
      if (!JDBC_CellHasReader(col->tag, wideBuild)) {
        log_Write(LOG_ERROR, kSource, __LINE__, "Unknown type = %d in fetchCallProc", static_cast<int>(col->tag));
        return ERR_GENERAL;
      }
      const CellSource src{stmt->jStmt, JcReceiver::kCallable, false, false, wideBuild};
      if (const int rc = JDBC_ReadCell(stmt, src, index, col, 0); rc != 0) return rc;
    }
    uint8_t wasNull = 0;
    if (const int rc = JC_WasNull(stmt, JcReceiver::kCallable, stmt->jStmt, &wasNull); rc != 0) return rc;
    if (col->ind != nullptr) col->ind[0] = wasNull != 0 ? kRbIndNull : kRbIndValue;
  }
  return 0;
}

}  // namespace

int fetchCallProc(AgentStmtRec *stmt, RowBuffer *out) {
  stmt->outputsDelivered = 1;
  if (stmt->params == nullptr) return RB_Init(out, 0);
  if (const int rc = JDBC_CopyOutParams(out, stmt->params); rc != 0) return rc;
  if (out->rowCount == 0 || stmt->paramTypeCount == 0) return 0;
  auto *types = static_cast<int32_t *>(heap_Malloc(sizeof(int32_t) * stmt->paramTypeCount));
  if (types == nullptr) return ERR_NO_MEMORY;
  int rc = JDBC_OutputTypes(stmt, types);
  if (rc == 0) rc = ReadOutputs(stmt, out, types);
  heap_Free(types);
  return rc;
}
