// Procedure output parameters: a copy of the parameter buffer in which row 0
// of every output and input/output column is read back from the
// CallableStatement after the call.
#include <cstring>

#include "drv_jdbc/j_exec.h"
#include "drv_jdbc/j_records.h"
#include "drv_jdbc/j_wrap_rs.h"
#include "resources/strings.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

// Delivers a procedure's outputs as a fresh RowBuffer. fetchCallProc has JDBC_CopyOutParams
// deep-copy the bound parameters, then GetOutput overwrites row 0 of the output columns from the
// CallableStatement, choosing the getter by the column's tag. Input columns and later rows keep
// the copied values. The null indicator is set last for each column, because JDBC knows it only
// after the read.
constexpr char kSource[] = "drv_jdbc/j-proc";
constexpr int kFailed = 15;
constexpr int kNoMemory = 16;

// Copies bytes because a cell starts at a multiple of the column width, which need not suit T's
// alignment. It writes sizeof(T) bytes without looking at col->width, so tag and width must agree.
template <typename T>
void Store(ColumnBuffer *col, const T &value) {
  memcpy(CB_Cell(col, 0), &value, sizeof value);
}

// Writes an n-byte length prefix at the start of row 0's cell.
void Prefix(ColumnBuffer *col, uint32_t size, int32_t len) {
  // A negative length is stored as 0.
  const uint32_t v = len > 0 ? static_cast<uint32_t>(len) : 0;
  if (size == 1) {
    const auto b = static_cast<uint8_t>(v);
    Store(col, b);
  } else if (size == 2) {
    const auto s = static_cast<uint16_t>(v);
    Store(col, s);
  } else {
    Store(col, v);
  }
}

// Reads output parameter index into row 0 of col. 0, 15 or the getter's error.
int GetOutput(AgentStmtRec *stmt, int32_t index, ColumnBuffer *col, bool wideBuild) {
  jobject cs = stmt->jStmt;
  uint8_t *cell = CB_Cell(col, 0);
  const auto width = static_cast<int32_t>(col->width);
  int32_t len = 0;
  switch (col->tag) {
    case BT_FIXCHAR:
    case BT_CSTR:
      return JC_CstmtGetString(stmt, cs, index, reinterpret_cast<char *>(cell), width, &len);
    case BT_BIT: {
      uint8_t v = 0;
      const int rc = JC_CstmtGetBoolean(stmt, cs, index, &v);
      // Any nonzero value is stored as exactly 1.
      cell[0] = v != 0 ? 1 : 0;
      return rc;
    }
    case BT_I8: {
      int8_t v = 0;
      const int rc = JC_CstmtGetByte(stmt, cs, index, &v);
      // The store comes before rc is checked by the caller; v starts at 0, so a getter that fails
      // without setting it leaves 0 in the cell.
      Store(col, v);
      return rc;
    }
    // Java's byte is signed and ends at 127, so a value such as 200 is read as a short and then
    // narrowed. BT_U16 and BT_U32 go one size up for the same reason.
    case BT_U8: {
      int16_t v = 0;
      const int rc = JC_CstmtGetShort(stmt, cs, index, &v);
      cell[0] = static_cast<uint8_t>(v);
      return rc;
    }
    case BT_I16: {
      int16_t v = 0;
      const int rc = JC_CstmtGetShort(stmt, cs, index, &v);
      Store(col, v);
      return rc;
    }
    case BT_U16: {
      int32_t v = 0;
      const int rc = JC_CstmtGetInt(stmt, cs, index, &v);
      Store(col, static_cast<uint16_t>(v));
      return rc;
    }
    case BT_I32: {
      int32_t v = 0;
      const int rc = JC_CstmtGetInt(stmt, cs, index, &v);
      Store(col, v);
      return rc;
    }
    case BT_U32: {
      int64_t v = 0;
      const int rc = JC_CstmtGetLong(stmt, cs, index, &v);
      Store(col, static_cast<uint32_t>(v));
      return rc;
    }
    case BT_FLOAT: {
      float v = 0;
      const int rc = JC_CstmtGetFloat(stmt, cs, index, &v);
      Store(col, v);
      return rc;
    }
    case BT_DOUBLE: {
      double v = 0;
      const int rc = JC_CstmtGetDouble(stmt, cs, index, &v);
      Store(col, v);
      return rc;
    }
    case BT_DATE: {
      DATE_STRUCT v{};
      const int rc = JC_CstmtGetDate(stmt, cs, index, &v.year, &v.month, &v.day);
      Store(col, v);
      return rc;
    }
    case BT_TIME: {
      TIME_STRUCT v{};
      const int rc = JC_CstmtGetTime(stmt, cs, index, &v.hour, &v.minute, &v.second);
      Store(col, v);
      return rc;
    }
    case BT_TIMESTAMP: {
      TIMESTAMP_STRUCT v{};
      const int rc = JC_CstmtGetTimestamp(stmt, cs, index, &v.year, &v.month, &v.day, &v.hour,
                                          &v.minute, &v.second, &v.fraction);
      Store(col, v);
      return rc;
    }
    case BT_FIXBIN: return JC_CstmtGetBytes(stmt, cs, index, cell, width, &len);
    case BT_LONGCHAR:
    case BT_LONGBIN: {
      // The getter works on a local copy of the cell, which is written back even after an error so
      // that the column holds the pointer and length the getter left.
      LongCell lc = CB_GetLong(col, 0);
      const int rc = col->tag == BT_LONGCHAR ? JC_CstmtGetStringLong(stmt, cs, index, &lc)
                                             : JC_CstmtGetBytesLong(stmt, cs, index, &lc);
      CB_SetLong(col, 0, lc);
      return rc;
    }
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4: {
      const bool text = col->tag <= BT_VCHAR4;
      // Relies on the tags of each family being consecutive, with the VCHAR ones below the VBIN
      // ones: BT_VBIN4 is two steps past BT_VBIN1, so the prefix takes 1 << 2 = 4 bytes.
      const uint32_t size = 1u << (col->tag - (text ? BT_VCHAR1 : BT_VBIN1));
      // Without this check room would go negative.
      if (col->width < size) return kFailed;
      const int32_t room = width - static_cast<int32_t>(size);
      const int rc = text ? JC_CstmtGetString(stmt, cs, index, reinterpret_cast<char *>(cell + size),
                                              room, &len)
                          : JC_CstmtGetBytes(stmt, cs, index, cell + size, room, &len);
      // After a failed read the prefix says 0, so the cell reads as empty.
      Prefix(col, size, rc == 0 ? len : 0);
      return rc;
    }
    default: break;
  }
  // In a narrow build the wide tags fall through to the unknown-type error below.
  if (wideBuild) {
    switch (col->tag) {
      case BT_FIXWCHAR:
      case BT_WSTR:
        return JC_CstmtGetStringW(stmt, cs, index, reinterpret_cast<SQLWCHAR *>(cell), width / 2,
                                  &len);
      case BT_LONGWCHAR: {
        LongCell lc = CB_GetLong(col, 0);
        const int rc = JC_CstmtGetStringLongW(stmt, cs, index, &lc);
        CB_SetLong(col, 0, lc);
        return rc;
      }
      case BT_VWCHAR4: {
        if (width < 4) return kFailed;
        // Room is passed in UTF-16 units, not bytes: a width of 44 leaves (44 - 4) / 2 = 20 units.
        const int rc = JC_CstmtGetStringW(stmt, cs, index, reinterpret_cast<SQLWCHAR *>(cell + 4),
                                          (width - 4) / 2, &len);
        Prefix(col, 4, rc == 0 ? len : 0);
        return rc;
      }
      default: break;
    }
  }
  log_Write(LOG_ERROR, kSource, __LINE__, "Unknown type = %d in fetchCallProc",
            static_cast<int>(col->tag));
  return kFailed;
}

}  // namespace

// Long cells get their own heap copies, so out shares no cell memory with params.
int JDBC_CopyOutParams(RowBuffer *out, const RowBuffer *params) {
  if (const int32_t rc = RB_Init(out, params->colCount); rc != 0) return rc;
  // Tags and widths must be in place before RB_AllocRows, which is given only the buffer and a row
  // count.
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
    // cell.len counts units: a BT_LONGWCHAR cell of length 5 allocates 12 bytes, copies 10 and
    // zeroes the last 2. Length 0 with a pointer still gets a terminator, so it stays distinct
    // from a null cell.
    const size_t unit = from->tag == BT_LONGWCHAR ? 2 : 1;
    for (uint32_t r = 0; r < rows; ++r) {
      LongCell cell = CB_GetLong(from, r);
      if (cell.ptr != nullptr && cell.len >= 0) {
        void *copy = heap_Malloc(static_cast<size_t>(cell.len + 1) * unit);
        if (copy == nullptr) {
          RB_Destroy(out);
          log_Write(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
          return kNoMemory;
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

// The delivered mark is set before anything can fail, so a failed attempt counts too. When a
// getter fails, out is returned still holding its copy.
int fetchCallProc(AgentStmtRec *stmt, RowBuffer *out) {
  stmt->outputsDelivered = 1;
  if (stmt->params == nullptr) return RB_Init(out, 0);
  if (const int rc = JDBC_CopyOutParams(out, stmt->params); rc != 0) return rc;
  if (out->rowCount == 0) return 0;
  const bool wideBuild = zora_IsUnicodeBuild();
  for (uint16_t pos = 0; pos < out->colCount; ++pos) {
    // A position without a recorded type has no known direction and keeps its copied value.
    if (pos >= stmt->paramTypeCount) continue;
    const int16_t direction = stmt->paramTypes[pos].paramType;
    // In ODBC 2 is input/output and 4 is output.
    if (direction != 2 && direction != 4) continue;
    ColumnBuffer *col = &out->cols[pos];
    // JDBC numbers parameters from 1.
    const int32_t index = pos + 1;
    if (const int rc = GetOutput(stmt, index, col, wideBuild); rc != 0) return rc;
    uint8_t wasNull = 0;
    // wasNull reports on the latest getter call, so it must run before the next column is read.
    if (const int rc = JC_CstmtWasNull(stmt, stmt->jStmt, &wasNull); rc != 0) return rc;
    if (col->ind != nullptr) col->ind[0] = wasNull != 0 ? kRbIndNull : kRbIndValue;
  }
  return 0;
}
