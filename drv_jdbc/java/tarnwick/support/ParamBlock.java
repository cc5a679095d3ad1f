// Sets and adds a block of parameter rows to a PreparedStatement's batch in
// one call from native code: per row clearParameters, one setter per packed
// cell, addBatch. The library carries this class as compiled bytes (like
// RowBlock) and defines it with the system class loader, which sees java.sql.
//
// The native side packs the rows into a direct buffer, in native byte order.
// A cell is its kind (one byte), the 1-based parameter index (an int) and its
// argument; a row ends with the kind END:
//   NULL      the java.sql.Types code (an int)      -> setNull
//   BOOLEAN   1 byte 0 or 1                         -> setBoolean
//   BYTE      1 byte            SHORT  2 bytes      -> setByte, setShort
//   INT       4 bytes           LONG   8 bytes      -> setInt, setLong
//   FLOAT     4 bytes           DOUBLE 8 bytes      -> setFloat, setDouble
//   STRING    mode (1 byte), length (an int), bytes -> setString
//   DECIMAL   mode, length, bytes                   -> setBigDecimal(new BigDecimal(text))
//   BYTES     length (an int), bytes                -> setBytes
//   DATE      legacy (1 byte), year, month, day (ints)
//   TIME      legacy, hour, minute, second (ints)
//   TIMESTAMP legacy, year, month, day, hour, minute, second, nanos (ints)
// A date-time cell goes as a java.time value with setObject, or with legacy
// set as java.sql.Date, Time or Timestamp with their own setters (for
// drivers that do not take java.time values).
// Text of mode 0 is decoded with the VM's default charset (as new
// String(byte[])); of mode 1 as the native side's JNI strings read UTF-8: a
// four-byte sequence as a surrogate pair, C0 80 and a NUL byte as U+0000, a
// byte that starts no valid sequence as U+FFFD.
// The kind numbers are those of ParamBlockKind in drv_jdbc/agent/j_paramblock.h.
package tarnwick.support;

import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.Time;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;

public final class ParamBlock {
  private static final int END = 0;
  private static final int NULL = 1;
  private static final int BOOLEAN = 2;
  private static final int BYTE = 3;
  private static final int SHORT = 4;
  private static final int INT = 5;
  private static final int LONG = 6;
  private static final int FLOAT = 7;
  private static final int DOUBLE = 8;
  private static final int STRING = 9;
  private static final int DECIMAL = 10;
  private static final int BYTES = 11;
  private static final int DATE = 12;
  private static final int TIME = 13;
  private static final int TIMESTAMP = 14;

  private final PreparedStatement ps; // the statement whose batch grows
  private final Charset charset = Charset.defaultCharset();
  private char[] units = new char[64]; // scratch for mode 1 text

  public ParamBlock(PreparedStatement ps) {
    this.ps = ps;
  }

  // Sets and adds the rows packed in buf (from its start). An exception of a
  // setter or of addBatch ends the call; the rows added before stay in the
  // batch.
  public void add(ByteBuffer buf, int rows) throws SQLException {
    final ByteBuffer b = buf.order(ByteOrder.nativeOrder());
    int p = 0;
    for (int r = 0; r < rows; ++r) {
      ps.clearParameters();
      for (;;) {
        final int kind = b.get(p);
        if (kind == END) {
          ++p;
          break;
        }
        final int index = b.getInt(p + 1);
        p += 5;
        switch (kind) {
          case NULL: ps.setNull(index, b.getInt(p)); p += 4; break;
          case BOOLEAN: ps.setBoolean(index, b.get(p) != 0); p += 1; break;
          case BYTE: ps.setByte(index, b.get(p)); p += 1; break;
          case SHORT: ps.setShort(index, b.getShort(p)); p += 2; break;
          case INT: ps.setInt(index, b.getInt(p)); p += 4; break;
          case LONG: ps.setLong(index, b.getLong(p)); p += 8; break;
          case FLOAT: ps.setFloat(index, b.getFloat(p)); p += 4; break;
          case DOUBLE: ps.setDouble(index, b.getDouble(p)); p += 8; break;
          case STRING:
          case DECIMAL: {
            final int mode = b.get(p);
            final int len = b.getInt(p + 1);
            final String text = text(b, p + 5, len, mode);
            p += 5 + len;
            if (kind == STRING) {
              ps.setString(index, text);
            } else {
              ps.setBigDecimal(index, new BigDecimal(text));
            }
            break;
          }
          case BYTES: {
            final int len = b.getInt(p);
            ps.setBytes(index, bytes(b, p + 4, len));
            p += 4 + len;
            break;
          }
          case DATE: setDate(index, b.get(p) != 0, b.getInt(p + 1), b.getInt(p + 5), b.getInt(p + 9));
            p += 13;
            break;
          case TIME: setTime(index, b.get(p) != 0, b.getInt(p + 1), b.getInt(p + 5), b.getInt(p + 9));
            p += 13;
            break;
          case TIMESTAMP:
            setTimestamp(index, b.get(p) != 0, b.getInt(p + 1), b.getInt(p + 5), b.getInt(p + 9),
                         b.getInt(p + 13), b.getInt(p + 17), b.getInt(p + 21), b.getInt(p + 25));
            p += 29;
            break;
          default: throw new IllegalStateException("parameter block: kind " + kind);
        }
      }
      ps.addBatch();
    }
  }

  @SuppressWarnings("deprecation")
  private void setDate(int index, boolean legacy, int y, int m, int d) throws SQLException {
    if (legacy) {
      ps.setDate(index, new java.sql.Date(y - 1900, m - 1, d));
    } else {
      ps.setObject(index, LocalDate.of(y, m, d));
    }
  }

  @SuppressWarnings("deprecation")
  private void setTime(int index, boolean legacy, int h, int m, int s) throws SQLException {
    if (legacy) {
      ps.setTime(index, new Time(h, m, s));
    } else {
      ps.setObject(index, LocalTime.of(h, m, s, 0));
    }
  }

  @SuppressWarnings("deprecation")
  private void setTimestamp(int index, boolean legacy, int y, int mo, int d, int h, int mi, int s, int nanos)
      throws SQLException {
    if (legacy) {
      ps.setTimestamp(index, new Timestamp(y - 1900, mo - 1, d, h, mi, s, nanos));
    } else {
      ps.setObject(index, LocalDateTime.of(y, mo, d, h, mi, s, nanos));
    }
  }

  private static byte[] bytes(ByteBuffer b, int at, int len) {
    final byte[] out = new byte[len];
    final ByteBuffer d = b.duplicate();
    d.position(at);
    d.get(out, 0, len);
    return out;
  }

  private String text(ByteBuffer b, int at, int len, int mode) {
    if (mode == 0) return new String(bytes(b, at, len), charset);
    return decode(bytes(b, at, len));
  }

  // A byte of the text, 0 past its end (the C string's terminator).
  private static int at(byte[] s, int i) {
    return i < s.length ? s[i] & 0xFF : 0;
  }

  private static boolean cont(int c) {
    return (c & 0xC0) == 0x80;
  }

  // The length of the sequence at i as the native side counts it: 1 to 4,
  // or 0 for a byte that starts no valid sequence.
  static int sequenceLength(byte[] s, int i) {
    final int c = at(s, i);
    if (c < 0x80) return 1;
    if (c == 0xC0 && at(s, i + 1) == 0x80) return 2;
    if (c >= 0xC2 && c <= 0xDF) return cont(at(s, i + 1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(at(s, i + 1)) || !cont(at(s, i + 2))) return 0;
      if (c == 0xE0 && at(s, i + 1) < 0xA0) return 0;
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(at(s, i + 1)) || !cont(at(s, i + 2)) || !cont(at(s, i + 3))) return 0;
      if (c == 0xF0 && at(s, i + 1) < 0x90) return 0;
      if (c == 0xF4 && at(s, i + 1) > 0x8F) return 0;
      return 4;
    }
    return 0;
  }

  // UTF-8 text read into UTF-16 as described at the top.
  String decode(byte[] s) {
    if (units.length < 2 * s.length) units = new char[2 * s.length];
    int n = 0;
    int i = 0;
    while (i < s.length) {
      final int c = s[i] & 0xFF;
      switch (sequenceLength(s, i)) {
        case 1: units[n++] = (char) c; i += 1; break;
        case 2: units[n++] = (char) ((c & 0x1F) << 6 | (s[i + 1] & 0x3F)); i += 2; break;
        case 3:
          units[n++] = (char) ((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
          i += 3;
          break;
        case 4: {
          final int cp = ((c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6
                          | (s[i + 3] & 0x3F)) - 0x10000;
          units[n++] = (char) (0xD800 + (cp >> 10));
          units[n++] = (char) (0xDC00 + (cp & 0x3FF));
          i += 4;
          break;
        }
        default: units[n++] = '\uFFFD'; i += 1; break;
      }
    }
    return new String(units, 0, n);
  }
}
