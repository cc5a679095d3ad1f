// Java-level checks of the block reader the driver embeds: the layout it
// writes for each kind (flag byte, values in native order, texts and bytes
// cut at their caps with the full length kept), NULLs from primitive and
// object getters, the end of the result inside a block, and a getter that
// throws in the middle of a block (the rows before stand, the exception
// waits for takeFailure). Run by CTest with the pinned java over a ResultSet
// proxy; prints each failed check and exits 1 when any failed.
//   java -cp <driver classes>:<this class> RowBlockCheck
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Proxy;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.sql.ResultSet;
import java.sql.SQLException;
import java.sql.Timestamp;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import tarnwick.support.RowBlock;

public class RowBlockCheck {
  private static int failures;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.out.println("FAILED: " + what);
    }
  }

  // Marks a cell whose getter throws.
  private static final Object THROWS = new Object();

  // A forward-only ResultSet over rows of cells (null: SQL NULL).
  private static ResultSet resultSet(final Object[][] rows) {
    InvocationHandler h = new InvocationHandler() {
      int row = -1;
      boolean lastNull;

      public Object invoke(Object proxy, java.lang.reflect.Method m, Object[] args) throws Throwable {
        String name = m.getName();
        if (name.equals("next")) return ++row < rows.length;
        if (name.equals("wasNull")) return lastNull;
        Object v = rows[row][(Integer) args[0] - 1];
        if (v == THROWS) throw new SQLException("cell refused", "22018");
        lastNull = v == null;
        Class<?> type = m.getReturnType();
        if (type == int.class) return v == null ? 0 : ((Number) v).intValue();
        if (type == double.class) return v == null ? 0.0 : ((Number) v).doubleValue();
        if (type == boolean.class) return v != null && (Boolean) v;
        return v;  // String, byte[], Timestamp, java.time values
      }
    };
    return (ResultSet) Proxy.newProxyInstance(RowBlockCheck.class.getClassLoader(),
        new Class<?>[] {ResultSet.class}, h);
  }

  // Kinds (RowBlock's numbering) and caps of the checked columns, and the
  // offset of each flag byte in a row.
  static final int[] KINDS = {4, 10, 11, 12, 9, 6, 1};  // INT STRING WSTRING BYTES TIMESTAMP DOUBLE BOOLEAN
  static final int[] CAPS = {0, 4, 3, 2, 0, 0, 0};
  static final int[] OFFSETS = {0, 5, 14, 25, 32, 49, 58};
  static final int ROW = 60;

  public static void main(String[] args) throws Exception {
    Object[][] rows = {
      {7, "h\u00e9llo", "wide!", new byte[] {1, 2, 3}, Timestamp.valueOf("2024-02-29 13:45:07.123456"), 2.5, true},
      {null, null, null, null, null, null, null},
      {-1, "", "ab", new byte[0], Timestamp.valueOf("1999-12-31 23:59:59"), -0.0, false},
    };
    ByteBuffer buf = ByteBuffer.allocateDirect(ROW * 2).order(ByteOrder.nativeOrder());
    for (int i = 0; i < buf.capacity(); i++) buf.put(i, (byte) 0x55);
    RowBlock block = new RowBlock(resultSet(rows), buf, KINDS, CAPS, OFFSETS, ROW, false);

    check(block.fill(2) == 2, "first block: 2 whole rows");
    check(buf.get(0) == 0 && buf.getInt(1) == 7, "int value");
    byte[] utf8 = "h\u00e9llo".getBytes(StandardCharsets.UTF_8);
    check(buf.get(5) == 0 && buf.getInt(6) == utf8.length, "text keeps its full length");
    check(buf.get(10) == utf8[0] && buf.get(13) == utf8[3], "text bytes up to the cap");
    check(buf.getInt(15) == 5 && buf.getChar(19) == 'w' && buf.getChar(23) == 'd', "wide text up to the cap");
    check(buf.getInt(26) == 3 && buf.get(30) == 1 && buf.get(31) == 2, "bytes up to the cap, full length");
    check(buf.getShort(33) == 2024 && buf.getShort(35) == 2 && buf.getShort(37) == 29
          && buf.getShort(39) == 13 && buf.getShort(41) == 45 && buf.getShort(43) == 7
          && buf.getInt(45) == 123456000, "timestamp parts and nanos");
    check(buf.getDouble(50) == 2.5 && buf.get(59) == 1, "double and boolean");
    for (int c = 0; c < KINDS.length; c++) {
      check(buf.get(ROW + OFFSETS[c]) == 1, "NULL flag of column " + (c + 1));
    }
    check(buf.getInt(ROW + 1) == 0, "a NULL int keeps the getter's 0");
    check(buf.get(ROW + 6) == 0x55, "a NULL text writes no length");

    int last = block.fill(2);
    check(last == ~1, "the end inside the block: ~1, got " + last);
    check(buf.getInt(1) == -1 && buf.getInt(6) == 0 && buf.getInt(26) == 0, "the last row's values");
    check(block.takeFailure() == null, "no failure after a clean end");

    Object[][] failing = {{1, "a"}, {2, "b"}, {3, THROWS}, {4, "d"}};
    ByteBuffer small = ByteBuffer.allocateDirect(10 * 4).order(ByteOrder.nativeOrder());
    RowBlock broken = new RowBlock(resultSet(failing), small, new int[] {4, 10}, new int[] {0, 1},
                                   new int[] {0, 5}, 10, false);
    check(broken.fill(4) == 2, "a throwing getter ends the block after the whole rows");
    Throwable t = broken.takeFailure();
    check(t instanceof SQLException && "22018".equals(((SQLException) t).getSQLState()), "the getter's exception");
    check(broken.takeFailure() == null, "the failure is handed over once");
    check(broken.fill(4) == ~1, "the row after the failing one follows");
    check(small.getInt(1) == 4, "its value");

    // java.time values: a date in the Julian-Gregorian gap and a timestamp
    // with nanoseconds come out field for field (DATE, TIME, TIMESTAMP).
    Object[][] local = {
      {LocalDate.of(1582, 10, 10), LocalTime.of(2, 30, 59), LocalDateTime.of(1582, 10, 10, 2, 30, 0, 123456789)},
      {null, null, null},
    };
    ByteBuffer times = ByteBuffer.allocateDirect(32 * 2).order(ByteOrder.nativeOrder());
    RowBlock exact = new RowBlock(resultSet(local), times, new int[] {7, 8, 9}, new int[] {0, 0, 0},
                                  new int[] {0, 7, 14}, 32, true);
    check(exact.fill(2) == 2, "java.time rows");
    check(times.get(0) == 0 && times.getShort(1) == 1582 && times.getShort(3) == 10 && times.getShort(5) == 10,
          "LocalDate parts");
    check(times.getShort(8) == 2 && times.getShort(10) == 30 && times.getShort(12) == 59, "LocalTime parts");
    check(times.getShort(15) == 1582 && times.getShort(17) == 10 && times.getShort(19) == 10
          && times.getShort(21) == 2 && times.getShort(23) == 30 && times.getShort(25) == 0
          && times.getInt(27) == 123456789, "LocalDateTime parts and nanos");
    check(times.get(32) == 1 && times.get(39) == 1 && times.get(46) == 1, "NULL flags of java.time kinds");

    // A zoned timestamp (kind 13) is written as the local date-time of the
    // VM's default zone at its instant: 10:30 UTC is 06:30 in New York's
    // summer, and 23:45 at +06:30 on a winter day (17:15 UTC) is 12:15 there.
    java.util.TimeZone.setDefault(java.util.TimeZone.getTimeZone("America/New_York"));
    Object[][] zoned = {
      {OffsetDateTime.of(2020, 7, 1, 10, 30, 0, 500, ZoneOffset.UTC)},
      {OffsetDateTime.of(2020, 1, 15, 23, 45, 0, 0, ZoneOffset.ofHoursMinutes(6, 30))},
      {null},
    };
    ByteBuffer local3 = ByteBuffer.allocateDirect(18 * 3).order(ByteOrder.nativeOrder());
    RowBlock moved = new RowBlock(resultSet(zoned), local3, new int[] {13}, new int[] {0}, new int[] {0}, 18, true);
    check(moved.fill(3) == 3, "zoned rows");
    check(local3.get(0) == 0 && local3.getShort(1) == 2020 && local3.getShort(3) == 7 && local3.getShort(5) == 1
          && local3.getShort(7) == 6 && local3.getShort(9) == 30 && local3.getShort(11) == 0
          && local3.getInt(13) == 500, "zoned summer timestamp in the default zone");
    check(local3.getShort(19) == 2020 && local3.getShort(21) == 1 && local3.getShort(23) == 15
          && local3.getShort(25) == 12 && local3.getShort(27) == 15, "zoned winter timestamp in the default zone");
    check(local3.get(36) == 1, "NULL flag of a zoned timestamp");

    // A year beyond a short keeps its low 16 bits in the year and the rest
    // in bits 4-14 of the month, with bit 15 set (util/rowbuf.h); a year
    // beyond that form ends the block with 22008.
    Object[][] far = {
      {LocalDate.of(294276, 12, 31)},
      {LocalDate.of(-40000, 1, 2)},
      {LocalDate.of(2024, 2, 29)},
      {LocalDate.of(100000000, 1, 1)},
    };
    ByteBuffer years = ByteBuffer.allocateDirect(7 * 4).order(ByteOrder.nativeOrder());
    RowBlock wide = new RowBlock(resultSet(far), years, new int[] {7}, new int[] {0}, new int[] {0}, 7, true);
    check(wide.fill(4) == 3, "wide years: the rows before the one beyond the form");
    check(years.getShort(1) == 32132 && years.getShort(3) == (short) (0x8000 | 4 << 4 | 12)
          && years.getShort(5) == 31, "294276-12-31 in the wide-year form");
    check(years.getShort(8) == 25536 && years.getShort(10) == (short) (0x8000 | 0x7FF << 4 | 1),
          "year -40000 in the wide-year form");
    check(years.getShort(15) == 2024 && years.getShort(17) == 2, "a year that fits as it is");
    Throwable beyond = wide.takeFailure();
    check(beyond instanceof SQLException && "22008".equals(((SQLException) beyond).getSQLState()),
          "a year beyond the form: 22008");

    System.out.println(failures == 0 ? "RowBlockCheck: ok" : "RowBlockCheck: " + failures + " failed");
    System.exit(failures == 0 ? 0 : 1);
  }
}
