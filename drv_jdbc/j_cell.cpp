// The one cell reader of ResultSet columns and CallableStatement outputs
// (see j_cell.h).
#include "drv_jdbc/j_cell.h"

#include <sql.h>

#include <cstring>

#include "drv_jdbc/j_datetime.h"
#include "drv_jdbc/j_wrap_rs.h"
#include "util/errnums.h"
#include "util/rowbuf.h"

namespace {

// The getters of one source kind (the growing ones differ in whether the
// cell's old block is freed; the rest share their implementation).
struct Getters {
  // The getters return 0 on success. The text, wide and bytes ones also take the room available
  // and report the length through their last argument.
  int (*boolean)(AgentStmtRec *, jobject, int32_t, uint8_t *);
  int (*byte)(AgentStmtRec *, jobject, int32_t, int8_t *);
  int (*shortValue)(AgentStmtRec *, jobject, int32_t, int16_t *);
  int (*intValue)(AgentStmtRec *, jobject, int32_t, int32_t *);
  int (*floatValue)(AgentStmtRec *, jobject, int32_t, float *);
  int (*doubleValue)(AgentStmtRec *, jobject, int32_t, double *);
  int (*text)(AgentStmtRec *, jobject, int32_t, char *, int32_t, int32_t *);
  int (*wide)(AgentStmtRec *, jobject, int32_t, SQLWCHAR *, int32_t, int32_t *);
  int (*bytes)(AgentStmtRec *, jobject, int32_t, void *, int32_t, int32_t *);
  // These three long getters share one signature, so swapping two of them in an initializer below
  // still compiles and reads cells through the wrong call.
  int (*longText)(AgentStmtRec *, jobject, int32_t, LongCell *);
  int (*longWide)(AgentStmtRec *, jobject, int32_t, LongCell *);
  int (*longBytes)(AgentStmtRec *, jobject, int32_t, LongCell *);
  int (*date)(AgentStmtRec *, jobject, int32_t, SQLSMALLINT *, SQLUSMALLINT *, SQLUSMALLINT *);
  int (*time)(AgentStmtRec *, jobject, int32_t, SQLUSMALLINT *, SQLUSMALLINT *, SQLUSMALLINT *);
  int (*timestamp)(AgentStmtRec *, jobject, int32_t, SQLSMALLINT *, SQLUSMALLINT *, SQLUSMALLINT *,
                   SQLUSMALLINT *, SQLUSMALLINT *, SQLUSMALLINT *, SQLUINTEGER *);
};

// Filled by position: the entries must keep the member order of Getters.
constexpr Getters kResultSet{&JC_RsGetBoolean,    &JC_RsGetByte,        &JC_RsGetShort,     &JC_RsGetInt,
                             &JC_RsGetFloat,      &JC_RsGetDouble,      &JC_RsGetString,    &JC_RsGetStringW,
                             &JC_RsGetBytes,      &JC_RsGetStringLong,  &JC_RsGetStringLongW,
                             &JC_RsGetBytesLong,  &JC_RsGetDate,        &JC_RsGetTime,      &JC_RsGetTimestamp};
constexpr Getters kCallable{&JC_CstmtGetBoolean,   &JC_CstmtGetByte,       &JC_CstmtGetShort,
                            &JC_CstmtGetInt,       &JC_CstmtGetFloat,      &JC_CstmtGetDouble,
                            &JC_CstmtGetString,    &JC_CstmtGetStringW,    &JC_CstmtGetBytes,
                            &JC_CstmtGetStringLong, &JC_CstmtGetStringLongW, &JC_CstmtGetBytesLong,
                            &JC_CstmtGetDate,      &JC_CstmtGetTime,       &JC_CstmtGetTimestamp};

// Copies bytewise because a cell inside a row buffer need not be aligned for T. Nothing here
// checks the size, so the cell must have at least sizeof(T) bytes.
template <typename T>
void Store(ColumnBuffer *col, uint32_t row, const T &value) {
  memcpy(CB_Cell(col, row), &value, sizeof value);
}

// A date, time or timestamp cell through the java.sql classes.
int SqlDateCell(AgentStmtRec *stmt, const Getters &g, jobject obj, int32_t index, ColumnBuffer *col,
                uint32_t row) {
  // Each branch starts from a zeroed struct and stores it before returning the code, so a getter
  // that fails without writing leaves zeros in the cell and not an earlier row's value. The caller
  // passes just the three date and time tags, so the default means BT_TIMESTAMP.
  switch (col->tag) {
    case BT_DATE: {
      DATE_STRUCT v{};
      const int rc = g.date(stmt, obj, index, &v.year, &v.month, &v.day);
      Store(col, row, v);
      return rc;
    }
    case BT_TIME: {
      TIME_STRUCT v{};
      const int rc = g.time(stmt, obj, index, &v.hour, &v.minute, &v.second);
      Store(col, row, v);
      return rc;
    }
    default: {
      TIMESTAMP_STRUCT v{};
      const int rc = g.timestamp(stmt, obj, index, &v.year, &v.month, &v.day, &v.hour, &v.minute, &v.second,
                                 &v.fraction);
      Store(col, row, v);
      return rc;
    }
  }
}

// A date, time or timestamp cell through java.time (j_datetime.h).
int LocalDateCell(AgentStmtRec *stmt, jobject obj, int32_t index, ColumnBuffer *col, uint32_t row, bool zoned) {
  // One timestamp serves the three tags: JDBC_GetDateTime gets the tag and fills it, then the
  // switch cuts it down to the struct the cell holds.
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
int LongValue(AgentStmtRec *stmt, const CellSource &src, int (*getter)(AgentStmtRec *, jobject, int32_t, LongCell *),
              int32_t index, ColumnBuffer *col, uint32_t row) {
  // A result cell's present bytes must not be taken for a block to free, hence the empty LongCell.
  // A callable's cell is loaded so that the getter sees the block it may have to release.
  LongCell lc = src.from == CellFrom::kCallable ? CB_GetLong(col, row) : LongCell{};
  const int rc = getter(stmt, src.obj, index, &lc);
  // Stored even when the getter failed: it may already have freed the old block, and the cell
  // would otherwise keep a dangling pointer.
  CB_SetLong(col, row, lc);
  return rc;
}

}  // namespace

// Writes the length in front of a variable-length value, in native byte order; a negative length
// counts as 0. Sizes other than 1 and 2 write four bytes. The length must fit the prefix: 300 in a
// one-byte prefix would be stored as 44.
void JDBC_CellPrefix(uint8_t *cell, uint32_t size, int32_t len) {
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

// Must agree with the switches of JDBC_ReadCell. The three tags listed with wideBuild are those it
// handles after its wideBuild test; BT_VWCHAR4 is read in either build. The default goes by
// numeric order, so a tag added below BT_VWCHAR4 counts as readable before it has a case there.
bool JDBC_CellHasReader(uint32_t tag, bool wideBuild) {
  switch (tag) {
    case BT_NONE: return false;
    case BT_FIXWCHAR:
    case BT_WSTR:
    case BT_LONGWCHAR: return wideBuild;
    default: return tag <= BT_VWCHAR4;
  }
}

// Picks the getter set by source kind, then reads by the column's tag straight into the cell or
// through a local that is stored afterwards. Returns the getter's code, or ERR_GENERAL for a tag
// without a reader or a cell too narrow for its length prefix.
int JDBC_ReadCell(AgentStmtRec *stmt, const CellSource &src, int32_t index, ColumnBuffer *col, uint32_t row) {
  const Getters &g = src.from == CellFrom::kCallable ? kCallable : kResultSet;
  jobject obj = src.obj;
  uint8_t *cell = CB_Cell(col, row);
  const auto width = static_cast<int32_t>(col->width);
  int32_t len = 0;
  switch (col->tag) {
    case BT_FIXCHAR:
    case BT_CSTR: return g.text(stmt, obj, index, reinterpret_cast<char *>(cell), width, &len);
    case BT_BIT: {
      uint8_t v = 0;
      const int rc = g.boolean(stmt, obj, index, &v);
      // Any nonzero value becomes 1, so the cell holds exactly 0 or 1.
      cell[0] = v != 0 ? 1 : 0;
      return rc;
    }
    case BT_I8: {
      int8_t v = 0;
      const int rc = g.byte(stmt, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_U8: {
      // Java's byte is signed and ends at 127, so an unsigned byte such as 200 is read as a short
      // and then narrowed. The cast keeps the low eight bits.
      int16_t v = 0;
      const int rc = g.shortValue(stmt, obj, index, &v);
      cell[0] = static_cast<uint8_t>(v);
      return rc;
    }
    case BT_I16: {
      int16_t v = 0;
      const int rc = g.shortValue(stmt, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_U16: {
      // Read one size up for the same reason: 40000 is beyond a short's 32767 but fits an int.
      int32_t v = 0;
      const int rc = g.intValue(stmt, obj, index, &v);
      Store(col, row, static_cast<uint16_t>(v));
      return rc;
    }
    case BT_I32: {
      int32_t v = 0;
      const int rc = g.intValue(stmt, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_U32: {
      // getLong is the one getter both interfaces have under the one wrapper.
      int64_t v = 0;
      const int rc = JC_CstmtGetLong(stmt, obj, index, &v);
      // 3000000000 exceeds the int maximum of 2147483647, hence the 64-bit read; the cast keeps
      // the low 32 bits.
      Store(col, row, static_cast<uint32_t>(v));
      return rc;
    }
    case BT_FLOAT: {
      float v = 0;
      const int rc = g.floatValue(stmt, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_DOUBLE: {
      double v = 0;
      const int rc = g.doubleValue(stmt, obj, index, &v);
      Store(col, row, v);
      return rc;
    }
    case BT_DATE:
    case BT_TIME:
    case BT_TIMESTAMP:
      // A callable's outputs go through java.sql even when javaTime is set.
      if (src.javaTime && src.from == CellFrom::kResultSet) return LocalDateCell(stmt, obj, index, col, row, src.zoned);
      return SqlDateCell(stmt, g, obj, index, col, row);
    case BT_FIXBIN: return g.bytes(stmt, obj, index, cell, width, &len);
    case BT_LONGCHAR: return LongValue(stmt, src, g.longText, index, col, row);
    case BT_LONGBIN: return LongValue(stmt, src, g.longBytes, index, col, row);
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4: {
      const uint32_t size = BT_PrefixSize(col->tag);
      // Without this test the prefix write below could run past the cell.
      if (col->width < size) return ERR_GENERAL;
      const auto room = static_cast<int32_t>(CB_ValueRoom(col->tag, col->width));
      uint8_t *value = cell + size;
      // Depends on the BT_VCHAR tags being numbered below the BT_VBIN ones.
      const bool text = col->tag <= BT_VCHAR4;
      const int rc = text ? g.text(stmt, obj, index, reinterpret_cast<char *>(value), room, &len)
                          : g.bytes(stmt, obj, index, value, room, &len);
      // A failed read gets length 0, so the cell reads as empty and not as leftover bytes under an
      // old length.
      JDBC_CellPrefix(cell, size, rc == 0 ? len : 0);
      return rc;
    }
    case BT_VWCHAR4: {
      if (col->width < 4) return ERR_GENERAL;
      // The wide getter counts two-byte units, so room for 20 bytes is passed as 10.
      const auto units = static_cast<int32_t>(CB_ValueRoom(col->tag, col->width) / 2);
      const int rc = g.wide(stmt, obj, index, reinterpret_cast<SQLWCHAR *>(cell + 4), units, &len);
      JDBC_CellPrefix(cell, 4, rc == 0 ? len : 0);
      return rc;
    }
    default: break;
  }
  // Reached by tags the first switch has no case for. The remaining wide tags need a wide build;
  // in a narrow one they fail here before a getter is called.
  if (!src.wideBuild) return ERR_GENERAL;
  switch (col->tag) {
    case BT_FIXWCHAR:
    // The width is in bytes and the getter wants units: 21 bytes give 10 units, and the odd byte
    // is not offered.
    case BT_WSTR: return g.wide(stmt, obj, index, reinterpret_cast<SQLWCHAR *>(cell), width / 2, &len);
    case BT_LONGWCHAR: return LongValue(stmt, src, g.longWide, index, col, row);
    default: return ERR_GENERAL;
  }
}
