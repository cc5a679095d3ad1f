// Reads a block of ResultSet rows in one call from native code. The library
// carries this class as compiled bytes (like XAXid) and defines it with the
// system class loader, which sees java.sql.
//
// The native side owns the memory behind the buffer and says where each cell
// goes: row r, column c starts at r * rowBytes + offsets[c] with one flag
// byte (1 for NULL) and then the value in native byte order:
//   BOOLEAN   1 byte 0 or 1          FLOAT     4 bytes
//   BYTE      1 byte                 DOUBLE    8 bytes
//   SHORT     2 bytes                DATE      year, month, day as 3 shorts (*)
//   INT       4 bytes                TIME      hour, minute, second as 3 shorts
//   TIMESTAMP year, month, day, hour, minute, second as 6 shorts, nanos as an int
//   ZONED_TIMESTAMP  a timestamp with time zone, written as TIMESTAMP: the
//             local date-time of the VM's default zone at that instant
//   STRING    the full length in bytes (an int), then at most caps[c] bytes of
//             String.getBytes() (the VM's default charset)
//   WSTRING   the full length in UTF-16 units (an int), then at most caps[c] units
//   BYTES     the full length (an int), then at most caps[c] bytes of getBytes
//   LONG_STRING, LONG_WSTRING, LONG_BYTES  as STRING, WSTRING and BYTES when
//             the whole value fits caps[c]; a longer one is kept whole for
//             native code to take with spilled(r * columns + c) (a byte[],
//             or a String for LONG_WSTRING), and only its length is written
// A fill that read long values stops after the row at which they reached
// LONG_BUDGET bytes, so a block of large values holds a bounded amount.
// A NULL leaves the value as the primitive getter returned it (0) or unwritten.
// (*) A year beyond a short is kept whole, as util/rowbuf.h says
// (kRbWideYear): the short holds its low 16 bits, the month short has bit 15
// set and the rest of the year (a signed 11-bit count of 65536 years) in
// bits 4-14; a year beyond that is refused with 22008.
// With javaTime the date-time kinds are read as java.time values
// (getObject(int, Class), JDBC 4.2), exact in any default time zone and in
// the proleptic Gregorian calendar; otherwise through java.sql.Date, Time and
// Timestamp, for drivers that do not take java.time values. A zoned timestamp
// is read as an OffsetDateTime (drivers refuse a LocalDateTime of it, or drop
// the offset) and moved to the default zone, which the JDBC driver made the
// session's zone.
// The kind numbers are those of RowBlockKind in drv_jdbc/agent/j_rowblock.h.
// Beside the reader, describeAnswers (static) reads in one call what the
// native column description asks of a result's metadata, so that a prepared
// statement executed again can tell whether its last description still holds.
package tarnwick.support;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Time;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;

public final class RowBlock {
  private static final int BOOLEAN = 1;
  private static final int BYTE = 2;
  private static final int SHORT = 3;
  private static final int INT = 4;
  private static final int FLOAT = 5;
  private static final int DOUBLE = 6;
  private static final int DATE = 7;
  private static final int TIME = 8;
  private static final int TIMESTAMP = 9;
  private static final int STRING = 10;
  private static final int WSTRING = 11;
  private static final int BYTES = 12;
  private static final int ZONED_TIMESTAMP = 13;
  private static final int LONG_STRING = 14;
  private static final int LONG_WSTRING = 15;
  private static final int LONG_BYTES = 16;
  private static final long LONG_BUDGET = 1 << 20;  // bytes of long values a fill reads before it stops
  private static final int WIDE_YEAR = 0x8000;      // month short: the year goes on in bits 4-14
  private static final int YEAR_MIN = -1024 * 65536 - 32768;  // least year a cell keeps
  private static final int YEAR_MAX = 1023 * 65536 + 32767;   // greatest year a cell keeps

  private final ResultSet rs;     // the result read, forward only
  private final ByteBuffer buf;   // the native block, native byte order
  private final int[] kinds;      // per column: one of the kinds above
  private final int[] caps;       // per column: bytes or units kept of a text or binary value
  private final int[] offsets;    // per column: offset of its flag byte within a row
  private final int rowBytes;     // bytes of one row in buf
  private final boolean asciiSafe; // the default charset writes characters below 0x80 as one byte each
  private final boolean javaTime; // date-time kinds read as java.time values
  private Throwable failure;      // what stopped the last fill, until taken
  private Object[] spill;         // long values beyond their cap of the last fill, by row * columns + column
  private boolean spilled;        // spill holds a value of the last fill
  private long longBytes;         // bytes of long values read by the current fill

  public RowBlock(ResultSet rs, ByteBuffer buf, int[] kinds, int[] caps, int[] offsets, int rowBytes,
                  boolean javaTime) {
    this.rs = rs;
    this.buf = buf.order(ByteOrder.nativeOrder());
    this.kinds = kinds;
    this.caps = caps;
    this.offsets = offsets;
    this.rowBytes = rowBytes;
    this.javaTime = javaTime;
    final String charset = Charset.defaultCharset().name();
    this.asciiSafe = charset.equals("UTF-8") || charset.equals("US-ASCII") || charset.equals("ISO-8859-1");
  }

  // Reads up to maxRows rows into the buffer. Returns the count of whole rows
  // read, or its complement (~count, negative) when next() found no more
  // rows. When next() or a getter throws, the rows before stand and the
  // exception waits for takeFailure(); the count is then below maxRows.
  // A fill that stopped at the budget of long values returns fewer than
  // maxRows rows (at least one) without an exception waiting.
  public int fill(int maxRows) {
    int r = 0;
    if (spilled) {
      java.util.Arrays.fill(spill, null);
      spilled = false;
    }
    longBytes = 0;
    try {
      for (; r < maxRows; ++r) {
        if (r > 0 && longBytes >= LONG_BUDGET) return r;
        if (!rs.next()) return ~r;
        final int base = r * rowBytes;
        for (int c = 0; c < kinds.length; ++c) readCell(base + offsets[c], c, r);
      }
    } catch (Throwable t) {
      failure = t;
    }
    return r;
  }

  // The long value of the last fill kept at slot (row * columns + column),
  // null when none was kept there.
  public Object spilled(int slot) {
    return spill == null || slot < 0 || slot >= spill.length ? null : spill[slot];
  }

  private void keep(int r, int c, Object v) {
    if (spill == null) spill = new Object[(buf.capacity() / rowBytes) * kinds.length];
    spill[r * kinds.length + c] = v;
    spilled = true;
  }

  // The exception that stopped the last fill (null when none), forgotten here.
  public Throwable takeFailure() {
    Throwable t = failure;
    failure = null;
    return t;
  }

  private void flag(int at, boolean isNull) {
    buf.put(at, isNull ? (byte) 1 : (byte) 0);
  }

  private void readCell(int at, int c, int r) throws SQLException {
    final int index = c + 1;
    switch (kinds[c]) {
      case BOOLEAN: {
        final boolean v = rs.getBoolean(index);
        flag(at, rs.wasNull());
        buf.put(at + 1, v ? (byte) 1 : (byte) 0);
        break;
      }
      case BYTE: {
        final byte v = rs.getByte(index);
        flag(at, rs.wasNull());
        buf.put(at + 1, v);
        break;
      }
      case SHORT: {
        final short v = rs.getShort(index);
        flag(at, rs.wasNull());
        buf.putShort(at + 1, v);
        break;
      }
      case INT: {
        final int v = rs.getInt(index);
        flag(at, rs.wasNull());
        buf.putInt(at + 1, v);
        break;
      }
      case FLOAT: {
        final float v = rs.getFloat(index);
        flag(at, rs.wasNull());
        buf.putFloat(at + 1, v);
        break;
      }
      case DOUBLE: {
        final double v = rs.getDouble(index);
        flag(at, rs.wasNull());
        buf.putDouble(at + 1, v);
        break;
      }
      case DATE:
      case TIME:
      case TIMESTAMP:
      case ZONED_TIMESTAMP:
        if (javaTime) {
          readLocal(at, kinds[c], index);
        } else {
          readSqlDate(at, kinds[c], index);
        }
        break;
      case STRING: {
        final String v = rs.getString(index);
        flag(at, v == null);
        if (v != null) putString(at, v, caps[c]);
        break;
      }
      case WSTRING: {
        final String v = rs.getString(index);
        flag(at, v == null);
        if (v != null) {
          final int len = v.length();
          final int n = Math.min(len, caps[c]);
          buf.putInt(at + 1, len);
          for (int i = 0; i < n; ++i) buf.putChar(at + 5 + 2 * i, v.charAt(i));
        }
        break;
      }
      case BYTES: {
        final byte[] v = rs.getBytes(index);
        flag(at, v == null);
        if (v != null) putBytes(at, v, caps[c]);
        break;
      }
      case LONG_STRING: {
        final String v = rs.getString(index);
        flag(at, v == null);
        if (v == null) break;
        longBytes += v.length();
        if (v.length() <= caps[c] && putAscii(at, v, caps[c])) break;
        final byte[] b = v.getBytes();
        if (b.length <= caps[c]) {
          putBytes(at, b, caps[c]);
        } else {
          buf.putInt(at + 1, b.length);
          keep(r, c, b);
        }
        break;
      }
      case LONG_WSTRING: {
        final String v = rs.getString(index);
        flag(at, v == null);
        if (v == null) break;
        final int len = v.length();
        longBytes += 2L * len;
        buf.putInt(at + 1, len);
        if (len <= caps[c]) {
          for (int i = 0; i < len; ++i) buf.putChar(at + 5 + 2 * i, v.charAt(i));
        } else {
          keep(r, c, v);
        }
        break;
      }
      case LONG_BYTES: {
        final byte[] v = rs.getBytes(index);
        flag(at, v == null);
        if (v == null) break;
        longBytes += v.length;
        if (v.length <= caps[c]) {
          putBytes(at, v, caps[c]);
        } else {
          buf.putInt(at + 1, v.length);
          keep(r, c, v);
        }
        break;
      }
      default:
        throw new SQLException("RowBlock: no reader for kind " + kinds[c]);
    }
  }

  // Three shorts from at: year, month, day (a year beyond a short as the
  // header says).
  private void putDate(int at, int year, int month, int day) throws SQLException {
    final short low = (short) year;
    if (low != year) {
      if (year < YEAR_MIN || year > YEAR_MAX) throw new SQLException("year " + year + " out of range", "22008");
      month |= WIDE_YEAR | (((year - low) >> 16) & 0x7FF) << 4;
    }
    buf.putShort(at, low);
    buf.putShort(at + 2, (short) month);
    buf.putShort(at + 4, (short) day);
  }

  // Three shorts from at: hour, minute, second.
  private void putTime(int at, int hour, int minute, int second) {
    buf.putShort(at, (short) hour);
    buf.putShort(at + 2, (short) minute);
    buf.putShort(at + 4, (short) second);
  }

  private void readLocal(int at, int kind, int index) throws SQLException {
    switch (kind) {
      case DATE: {
        final LocalDate v = rs.getObject(index, LocalDate.class);
        flag(at, v == null);
        if (v != null) putDate(at + 1, v.getYear(), v.getMonthValue(), v.getDayOfMonth());
        break;
      }
      case TIME: {
        final LocalTime v = rs.getObject(index, LocalTime.class);
        flag(at, v == null);
        if (v != null) putTime(at + 1, v.getHour(), v.getMinute(), v.getSecond());
        break;
      }
      default: {
        final LocalDateTime v = kind == ZONED_TIMESTAMP ? zonedLocal(rs, index)
                                                        : rs.getObject(index, LocalDateTime.class);
        flag(at, v == null);
        if (v != null) {
          putDate(at + 1, v.getYear(), v.getMonthValue(), v.getDayOfMonth());
          putTime(at + 7, v.getHour(), v.getMinute(), v.getSecond());
          buf.putInt(at + 13, v.getNano());
        }
        break;
      }
    }
  }

  // The value of a timestamp-with-time-zone column as the local date-time of
  // the VM's default zone at its instant; null for NULL. Also called from
  // native code for a single cell.
  public static LocalDateTime zonedLocal(ResultSet rs, int index) throws SQLException {
    final OffsetDateTime v = rs.getObject(index, OffsetDateTime.class);
    return v == null ? null : v.atZoneSameInstant(ZoneId.systemDefault()).toLocalDateTime();
  }

  // Base-name sources of describeAnswers: the connection's AgentBaseNames
  // (drv_jdbc/jni/j_records.h).
  private static final int BASE_EXTENSION = 1;  // getBaseColumnName and getBaseTableName
  private static final int ANSWERS_PER_COLUMN = 12;
  private static final int TYPE_TIME = 92;       // java.sql.Types.TIME
  private static final int TYPE_TIMESTAMP = 93;  // java.sql.Types.TIMESTAMP
  private static final int TYPE_DOUBLE = 8;      // java.sql.Types.DOUBLE

  // The extension's two getters and the metadata class they were found on
  // (the last one asked; the library carries this class alone, without
  // nested classes).
  private static volatile Object[] baseGetters;

  // Every answer of md that the native column description reads
  // (drv_jdbc/agent/j_prepare.cpp, DescribeOne and FillBaseNames), with the
  // same calls, the same conditions and the same stand-ins for the calls
  // whose failure it forgives (0 for getScale and getPrecision, null for
  // getColumnTypeName, "" for a table or base name). The description is a
  // function of these answers and of connection settings that never change,
  // so a result whose answers equal those a description was made from is
  // described by it. Returns kept itself when the answers equal it, else a
  // new array of them; null when a call the description cannot do without
  // failed (the native side then describes as usual and reports it).
  public static Object[] describeAnswers(ResultSetMetaData md, Object[] kept, int baseNames) {
    try {
      final int count = md.getColumnCount();
      final Object[] a = new Object[1 + count * ANSWERS_PER_COLUMN];
      a[0] = count;
      Object[] base = null;
      if (baseNames == BASE_EXTENSION && count > 0) {
        base = baseGetters;
        if (base == null || base[0] != md.getClass()) {
          final Class<?> owner = md.getClass();
          base = new Object[] {owner, owner.getMethod("getBaseColumnName", int.class),
                               owner.getMethod("getBaseTableName", int.class)};
          baseGetters = base;
        }
      }
      for (int c = 1, at = 1; c <= count; ++c, at += ANSWERS_PER_COLUMN) {
        final int type = md.getColumnType(c);
        a[at] = type;
        a[at + 1] = md.getColumnDisplaySize(c);
        if (type == TYPE_TIME || type == TYPE_TIMESTAMP || type == TYPE_DOUBLE) {
          try {
            a[at + 2] = md.getColumnTypeName(c);
          } catch (Exception e) {
            a[at + 2] = null;
          }
        }
        a[at + 3] = forgivenInt(md, c, true);
        a[at + 4] = md.isNullable(c);
        a[at + 5] = md.isReadOnly(c);
        a[at + 6] = md.isWritable(c);
        a[at + 7] = forgivenInt(md, c, false);
        a[at + 8] = md.getColumnName(c);
        a[at + 9] = md.getColumnLabel(c);
        if (base != null) {
          a[at + 10] = forgivenText((java.lang.reflect.Method) base[1], md, c);
          a[at + 11] = forgivenText((java.lang.reflect.Method) base[2], md, c);
        } else {
          String table;
          try {
            table = md.getTableName(c);
          } catch (Exception e) {
            table = null;
          }
          a[at + 10] = table == null ? "" : table;
        }
      }
      return kept != null && java.util.Arrays.equals(a, kept) ? kept : a;
    } catch (Exception e) {
      return null;
    }
  }

  private static Integer forgivenInt(ResultSetMetaData md, int c, boolean scale) {
    try {
      return scale ? md.getScale(c) : md.getPrecision(c);
    } catch (Exception e) {
      return 0;
    }
  }

  private static String forgivenText(java.lang.reflect.Method getter, ResultSetMetaData md, int c)
      throws IllegalAccessException {
    try {
      final Object v = getter.invoke(md, c);
      return v == null ? "" : v.toString();
    } catch (java.lang.reflect.InvocationTargetException e) {
      return "";
    }
  }

  @SuppressWarnings("deprecation")  // the java.util.Date field getters: the values the per-cell path reads
  private void readSqlDate(int at, int kind, int index) throws SQLException {
    switch (kind) {
      case DATE: {
        final java.sql.Date v = rs.getDate(index);
        flag(at, v == null);
        if (v != null) putDate(at + 1, v.getYear() + 1900, v.getMonth() + 1, v.getDate());
        break;
      }
      case TIME: {
        final Time v = rs.getTime(index);
        flag(at, v == null);
        if (v != null) putTime(at + 1, v.getHours(), v.getMinutes(), v.getSeconds());
        break;
      }
      default: {
        final Timestamp v = rs.getTimestamp(index);
        flag(at, v == null);
        if (v != null) {
          putDate(at + 1, v.getYear() + 1900, v.getMonth() + 1, v.getDate());
          putTime(at + 7, v.getHours(), v.getMinutes(), v.getSeconds());
          buf.putInt(at + 13, v.getNanos());
        }
        break;
      }
    }
  }

  // An all-ASCII text of at most cap characters written whole as getBytes()
  // would give it, without making the byte array; false (nothing meaningful
  // written) for any other text or charset.
  private boolean putAscii(int at, String v, int cap) {
    if (!asciiSafe) return false;
    final int len = v.length();
    if (len > cap) return false;
    for (int i = 0; i < len; ++i) {
      final char ch = v.charAt(i);
      if (ch >= 0x80) return false;
      buf.put(at + 5 + i, (byte) ch);
    }
    buf.putInt(at + 1, len);
    return true;
  }

  // A text as getBytes() would give it; an all-ASCII text is written
  // without making the byte array.
  private void putString(int at, String v, int cap) {
    if (asciiSafe) {
      final int len = v.length();
      final int n = Math.min(len, cap);
      int i = 0;
      for (; i < len; ++i) {
        final char ch = v.charAt(i);
        if (ch >= 0x80) break;
        if (i < n) buf.put(at + 5 + i, (byte) ch);
      }
      if (i == len) {
        buf.putInt(at + 1, len);
        return;
      }
    }
    putBytes(at, v.getBytes(), cap);
  }

  private void putBytes(int at, byte[] v, int cap) {
    buf.putInt(at + 1, v.length);
    buf.position(at + 5);
    buf.put(v, 0, Math.min(v.length, cap));
  }
}
