// The one cell reader of ResultSet columns and CallableStatement outputs
// (see j_cell.h).
#include "drv_jdbc/agent/j_cell.h"

#include <sql.h>

#include <cstring>

#include "drv_jdbc/agent/j_datetime.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "util/errnums.h"
#include "util/rowbuf.h"

namespace {

// Moves one column of a result set, or one output of a callable, into one row's cell of a column
// buffer, the buffer's tag choosing both the getter and the stored form. JDBC_ReadCell dispatches:
// scalars pass through a zeroed local, date-times and growing values go to their helpers, and
// length-prefixed cells get their prefix from JDBC_CellPrefix. The getter's return code goes back
// unchanged, and scalar and date-time cells are written even when it is an error.
// JDBC_CellHasReader tells from the tag alone whether the dispatch has a reader, so the two must
// change together.
template <typename T>
void Store(ColumnBuffer *col, uint32_t row, const T &value) {
  // The byte count comes from T, not from the column's width, so T must be exactly the tag's type;
  // hence the narrowing casts at the unsigned callers. memcpy also spares the cell any alignment
  // requirement.
  memcpy(CB_Cell(col, row), &value, sizeof value);
}

// A date, time or timestamp cell through the java.sql classes.
int SqlDateCell(AgentStmtRec *stmt, JcReceiver from, jobject obj, int32_t index, ColumnBuffer *col,
                uint32_t row) {
  switch (col->tag) {
    case BT_DATE: {
      DATE_STRUCT v{};
      const int rc = JC_GetDate(stmt, from, obj, index, &v.year, &v.month, &v.day);
      Store(col, row, v);
      return rc;
    }
    case BT_TIME: {
      TIME_STRUCT v{};
      const int rc = JC_GetTime(stmt, from, obj, index, &v.hour, &v.minute, &v.second);
      Store(col, row, v);
      return rc;
    }
    default: {
      TIMESTAMP_STRUCT v{};
      const int rc = JC_GetTimestamp(stmt, from, obj, index, &v.year, &v.month, &v.day, &v.hour, &v.minute, &v.second,
                                 &v.fraction);
      Store(col, row, v);
      return rc;
    }
  }
}

// A date, time or timestamp cell through java.time (j_datetime.h).
int LocalDateCell(AgentStmtRec *stmt, jobject obj, int32_t index, ColumnBuffer *col, uint32_t row, bool zoned) {
  // One timestamp receives all three kinds, and the switch copies out the part the tag holds: a
  // BT_TIME cell takes hour, minute and second and drops the fraction.
  TIMESTAMP_STRUCT ts{};
  const int rc = JDBC_GetDateTime(stmt, obj, index, col->tag, zoned, &ts);
  switch (col->tag) {
    case BT_DATE: Store(col, row, DATE_STRUCT{ts.year, ts.month, ts.day}); break;
    case BT_TIME: Store(col, row, TIME_STRUCT{ts.hour, ts.minute, ts.second}); break;
    default: Store(col, row, ts); break;
  }
  return rc;
}

// A growing cell: the callable's holds the input copy, which the getter frees
// when a value replaces it; a result's is fresh.
int LongValue(AgentStmtRec *stmt, const CellSource &src, int (*getter)(AgentStmtRec *, JcReceiver, jobject, int32_t, LongCell *),
              int32_t index, ColumnBuffer *col, uint32_t row) {
  LongCell lc = src.from == JcReceiver::kCallable ? CB_GetLong(col, row) : LongCell{};
  const int rc = getter(stmt, src.from, src.obj, index, &lc);
  // Stored back even on an error: the getter may already have freed the old value, and the cell
  // would otherwise keep a stale pointer.
  CB_SetLong(col, row, lc);
  return rc;
}

}  // namespace

void JDBC_CellPrefix(uint8_t *cell, uint32_t size, int32_t len) {
  // A negative length becomes 0; cast directly, -1 would turn into 4294967295.
  const uint32_t v = len > 0 ? static_cast<uint32_t>(len) : 0;
  if (size == 1) {
    cell[0] = static_cast<uint8_t>(v);
  } else if (size == 2) {
    const auto s = static_cast<uint16_t>(v);
    memcpy(cell, &s, sizeof s);
  } else {
    memcpy(cell, &v, sizeof v);
  }
}

bool JDBC_CellHasReader(uint32_t tag, bool wideBuild) {
  switch (tag) {
    case BT_NONE: return false;
    case BT_FIXWCHAR:
    case BT_WSTR:
    case BT_LONGWCHAR: return wideBuild;
    // Relies on BT_VWCHAR4 being the highest readable tag. That tag is wide text too, yet it is
    // read in either build.
    default: return tag <= BT_VWCHAR4;
  }
}

int JDBC_ReadCell(AgentStmtRec *stmt, const CellSource &src, int32_t index, ColumnBuffer *col, uint32_t row) {
  jobject obj = src.obj;
  uint8_t *cell = CB_Cell(col, row);
  const auto width = static_cast<int32_t>(col->width);
  int32_t len = 0;
  switch (col->tag) {
    case BT_FIXCHAR:
    case BT_CSTR: return JC_GetString(stmt, src.from, obj, index, reinterpret_cast<char *>(cell), width, &len);
    case BT_BIT: {
      uint8_t v = 0;
      const int rc = JC_GetBoolean(stmt, src.from, obj, index, &v);
      cell[0] = v != 0 ? 1 : 0;
      return rc;
    }
    case BT_I8: {
      int8_t v = 0;
      const int rc = JC_GetByte(stmt, src.from, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_U8: {
      // Read as a short because a Java byte ends at 127: 200 arrives whole and its low byte, 0xC8,
      // is stored.
      int16_t v = 0;
      const int rc = JC_GetShort(stmt, src.from, obj, index, &v);
      cell[0] = static_cast<uint8_t>(v);
      return rc;
    }
    case BT_I16: {
      int16_t v = 0;
      const int rc = JC_GetShort(stmt, src.from, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_U16: {
      // 40000 fits an unsigned 16-bit cell but not a Java short, so the next wider getter is used.
      int32_t v = 0;
      const int rc = JC_GetInt(stmt, src.from, obj, index, &v);
      Store(col, row, static_cast<uint16_t>(v));
      return rc;
    }
    case BT_I32: {
      int32_t v = 0;
      const int rc = JC_GetInt(stmt, src.from, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_U32: {
      // Values above 2147483647, such as 3000000000, need the long getter.
      int64_t v = 0;
      const int rc = JC_GetLong(stmt, src.from, obj, index, &v);
      Store(col, row, static_cast<uint32_t>(v));
      return rc;
    }
    case BT_FLOAT: {
      float v = 0;
      const int rc = JC_GetFloat(stmt, src.from, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_DOUBLE: {
      double v = 0;
      const int rc = JC_GetDouble(stmt, src.from, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_DATE:
    case BT_TIME:
    case BT_TIMESTAMP:
      // Callable outputs take the java.sql path even when javaTime is set, and zoned has no effect
      // there.
      if (src.javaTime && src.from == JcReceiver::kResultSet) return LocalDateCell(stmt, obj, index, col, row, src.zoned);
      return SqlDateCell(stmt, src.from, obj, index, col, row);
    case BT_FIXBIN: return JC_GetBytes(stmt, src.from, obj, index, cell, width, &len);
    case BT_LONGCHAR: return LongValue(stmt, src, &JC_GetStringLong, index, col, row);
    case BT_LONGBIN: return LongValue(stmt, src, &JC_GetBytesLong, index, col, row);
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4: {
      const uint32_t size = BT_PrefixSize(col->tag);
      // A cell narrower than its own prefix has no place for a value, so it is refused before
      // anything is written.
      if (col->width < size) return ERR_GENERAL;
      const auto room = static_cast<int32_t>(CB_ValueRoom(col->tag, col->width));
      uint8_t *value = cell + size;
      // Depends on the tag order: the VCHAR tags lie at or below BT_VCHAR4, the VBIN tags above
      // it.
      const bool text = col->tag <= BT_VCHAR4;
      const int rc = text ? JC_GetString(stmt, src.from, obj, index, reinterpret_cast<char *>(value), room, &len)
                          : JC_GetBytes(stmt, src.from, obj, index, value, room, &len);
      // After a failure the prefix says 0, so bytes left in the value area are not taken for data.
      JDBC_CellPrefix(cell, size, rc == 0 ? len : 0);
      return rc;
    }
    case BT_VWCHAR4: {
      if (col->width < 4) return ERR_GENERAL;
      const auto units = static_cast<int32_t>(CB_ValueRoom(col->tag, col->width) / 2);
      const int rc = JC_GetStringW(stmt, src.from, obj, index, reinterpret_cast<SQLWCHAR *>(cell + 4), units, &len);
      JDBC_CellPrefix(cell, 4, rc == 0 ? len : 0);
      return rc;
    }
    default: break;
  }
  // The remaining wide tags are read only in a wide build; otherwise the cell stays untouched.
  if (!src.wideBuild) return ERR_GENERAL;
  switch (col->tag) {
    case BT_FIXWCHAR:
    // The width counts bytes and the getter takes UTF-16 units: 20 bytes give room for 10.
    case BT_WSTR: return JC_GetStringW(stmt, src.from, obj, index, reinterpret_cast<SQLWCHAR *>(cell), width / 2, &len);
    case BT_LONGWCHAR: return LongValue(stmt, src, &JC_GetStringLongW, index, col, row);
    default: return ERR_GENERAL;
  }
}
