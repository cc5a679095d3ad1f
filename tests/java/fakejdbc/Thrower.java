// Test-only target of the JNI call core: one method per JNI return type,
// text helpers, and methods that throw each kind of exception the call core
// has to turn into an error record.
package fakejdbc;

import java.sql.DataTruncation;
import java.sql.SQLException;
import java.sql.SQLWarning;

public class Thrower {
  private int touches;  // calls of touch()

  public Thrower() {}

  // One per JNI return type.
  public boolean yes() { return true; }
  public byte minusFive() { return (byte) -5; }
  public char euro() { return '\u20ac'; }
  public short minus1234() { return (short) -1234; }
  public int add(int a, int b) { return a + b; }
  public long shifted(long v, int bits) { return v << bits; }
  public float half(float v) { return v / 2; }
  public double scaled(double v, double by) { return v * by; }
  public Object self() { return this; }
  public void touch() { touches++; }
  public int touches() { return touches; }

  // Every argument kind through one variable argument list, echoed as text.
  public String describe(boolean z, byte b, char c, short s, int i, long j, float f, double d,
      String t) {
    return z + "," + b + "," + (int) c + "," + s + "," + i + "," + j + "," + f + "," + d + ","
        + t;
  }

  public String echo(String s) { return s; }

  // The UTF-16 units of a string in hex, blank-separated; "null" for null.
  public static String units(String s) {
    if (s == null) {
      return "null";
    }
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < s.length(); i++) {
      if (i > 0) {
        out.append(' ');
      }
      out.append(String.format("%04x", (int) s.charAt(i)));
    }
    return out.toString();
  }

  // A string made from UTF-16 units given in hex, blank-separated.
  public static String fromUnits(String hex) {
    StringBuilder out = new StringBuilder();
    for (String unit : hex.trim().split(" +")) {
      if (!unit.isEmpty()) {
        out.append((char) Integer.parseInt(unit, 16));
      }
    }
    return out.toString();
  }

  // Warnings: the call core reports neither.
  public void warn() throws SQLException { throw new SQLWarning("careful", "01000", 1); }
  public void truncate() throws SQLException { throw new DataTruncation(2, true, true, 10, 5); }

  // SQLExceptions.
  public void nullState() throws SQLException { throw new SQLException("no state here", null, 7); }
  public void tableMissing() throws SQLException {
    throw new SQLException("Table \"T1\" not found", "42S02", 42);
  }
  public void unknownState() throws SQLException {
    throw new SQLException("odd state", "ZZ999", 3);
  }
  public void longState() throws SQLException {
    throw new SQLException("long state", "42S02XYZ", 4);
  }
  public void controlText() throws SQLException {
    throw new SQLException("tab\there\nnew line \u00e9t\u00e9 \u20ac", "HY000", 5);
  }
  public void longMessage(int length) throws SQLException {
    StringBuilder text = new StringBuilder();
    while (text.length() < length) {
      text.append('\u00e9');
    }
    throw new SQLException(text.toString(), "42000", 6);
  }

  // Anything else.
  public void boom() { throw new RuntimeException("boom"); }

  // Exceptions whose own accessors fail.
  public void badState() throws SQLException { throw new BadSqlException(BadSqlException.STATE); }
  public void badCode() throws SQLException { throw new BadSqlException(BadSqlException.CODE); }
  public void badMessage() throws SQLException {
    throw new BadSqlException(BadSqlException.MESSAGE);
  }
  public void badToString() { throw new BadRuntimeException(); }

  static class BadSqlException extends SQLException {
    private static final long serialVersionUID = 1L;
    static final int STATE = 1;
    static final int CODE = 2;
    static final int MESSAGE = 3;
    private final int which;

    BadSqlException(int which) {
      super("bad accessor", "23000", 9);
      this.which = which;
    }

    public String getSQLState() {
      if (which == STATE) {
        throw new IllegalStateException("no state for you");
      }
      return super.getSQLState();
    }

    public int getErrorCode() {
      if (which == CODE) {
        throw new IllegalStateException("no code for you");
      }
      return super.getErrorCode();
    }

    public String getMessage() {
      if (which == MESSAGE) {
        throw new IllegalStateException("no message for you");
      }
      return super.getMessage();
    }
  }

  static class BadRuntimeException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    BadRuntimeException() { super("bad toString"); }

    public String toString() { throw new IllegalStateException("no text for you"); }
  }
}
