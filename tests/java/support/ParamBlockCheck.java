// Java-level checks of the parameter block the driver embeds: each packed
// kind reaches its setter with its value (date-time values as java.time and
// as java.sql values, texts of both modes, the native
// side's reading of malformed UTF-8 included), NULLs with their type code,
// clearParameters before and addBatch after every row, and a setter that
// throws in the middle of a block (the rows before stay added, the exception
// reaches the caller). Run by CTest with the pinned java over a
// PreparedStatement proxy that records its calls; prints each failed check
// and exits 1 when any failed.
//   java -cp <driver classes>:<this class> ParamBlockCheck
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Proxy;
import java.math.BigDecimal;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import tarnwick.support.ParamBlock;

public class ParamBlockCheck {
  private static int failures;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.out.println("FAILED: " + what);
    }
  }

  // The kinds of ParamBlock.java.
  static final int END = 0, NULL = 1, BOOLEAN = 2, BYTE = 3, SHORT = 4, INT = 5, LONG = 6, FLOAT = 7,
                   DOUBLE = 8, STRING = 9, DECIMAL = 10, BYTES = 11, DATE = 12, TIME = 13, TIMESTAMP = 14;

  // A PreparedStatement that records "name(index,value)" of each call; a
  // setString of "throw" throws.
  private static PreparedStatement recorder(final List<String> calls) {
    InvocationHandler h = (proxy, m, args) -> {
      StringBuilder call = new StringBuilder(m.getName()).append('(');
      for (int i = 0; args != null && i < args.length; i++) {
        if (i > 0) call.append(',');
        Object a = args[i];
        call.append(a instanceof byte[] ? Arrays.toString((byte[]) a)
                    : a == null ? "null" : a.getClass().getSimpleName() + ":" + a);
      }
      calls.add(call.append(')').toString());
      if (m.getName().equals("setString") && "throw".equals(args[1])) throw new SQLException("refused", "22001");
      return null;
    };
    return (PreparedStatement) Proxy.newProxyInstance(ParamBlockCheck.class.getClassLoader(),
        new Class<?>[] {PreparedStatement.class}, h);
  }

  // A packed block being written.
  static final class Pack {
    final ByteBuffer b = ByteBuffer.allocateDirect(4096).order(ByteOrder.nativeOrder());
    Pack cell(int kind, int index) { b.put((byte) kind).putInt(index); return this; }
    Pack text(int kind, int index, int mode, byte[] bytes) {
      cell(kind, index).b.put((byte) mode).putInt(bytes.length).put(bytes);
      return this;
    }
    Pack end() { b.put((byte) END); return this; }
  }

  // What the block gives a mode 1 text of these bytes.
  static String decoded(byte... bytes) throws SQLException {
    final List<String> calls = new ArrayList<>();
    Pack p = new Pack().text(STRING, 1, 1, bytes).end();
    new ParamBlock(recorder(calls)).add(p.b, 1);
    String call = calls.get(1);
    return call.substring("setString(Integer:1,String:".length(), call.length() - 1);
  }

  public static void main(String[] args) throws Exception {
    final List<String> calls = new ArrayList<>();
    Pack p = new Pack();
    p.cell(INT, 1).b.putInt(-7);
    p.cell(LONG, 2).b.putLong(9000000000000L);
    p.cell(SHORT, 3).b.putShort((short) -300);
    p.cell(BYTE, 4).b.put((byte) -5);
    p.cell(FLOAT, 5).b.putFloat(0.125f);
    p.cell(DOUBLE, 6).b.putDouble(1.0 / 3);
    p.cell(BOOLEAN, 7).b.put((byte) 1);
    p.text(DECIMAL, 8, 0, "100.25".getBytes(StandardCharsets.US_ASCII));
    p.text(STRING, 9, 1, "\u00e9t\u00e9 \uD83D\uDE00".getBytes(StandardCharsets.UTF_8));
    p.text(STRING, 10, 0, "plain".getBytes(Charset.defaultCharset()));
    p.cell(BYTES, 11).b.putInt(3).put(new byte[] {1, -2, 3});
    p.end();
    p.cell(NULL, 1).b.putInt(4);
    p.cell(NULL, 2).b.putInt(12);
    p.text(STRING, 3, 0, new byte[0]);
    p.cell(BYTES, 4).b.putInt(0);
    p.cell(TIMESTAMP, 5).b.put((byte) 0).putInt(2024).putInt(2).putInt(29).putInt(13).putInt(45).putInt(7)
        .putInt(123456789);
    p.cell(DATE, 6).b.put((byte) 1).putInt(1999).putInt(12).putInt(31);
    p.cell(TIME, 7).b.put((byte) 0).putInt(2).putInt(30).putInt(59);
    p.cell(TIMESTAMP, 8).b.put((byte) 1).putInt(1582).putInt(10).putInt(15).putInt(0).putInt(0).putInt(1)
        .putInt(5);
    p.end();
    new ParamBlock(recorder(calls)).add(p.b, 2);
    List<String> want = Arrays.asList(
        "clearParameters()",
        "setInt(Integer:1,Integer:-7)", "setLong(Integer:2,Long:9000000000000)",
        "setShort(Integer:3,Short:-300)", "setByte(Integer:4,Byte:-5)", "setFloat(Integer:5,Float:0.125)",
        "setDouble(Integer:6,Double:" + (1.0 / 3) + ")", "setBoolean(Integer:7,Boolean:true)",
        "setBigDecimal(Integer:8,BigDecimal:100.25)", "setString(Integer:9,String:\u00e9t\u00e9 \uD83D\uDE00)",
        "setString(Integer:10,String:plain)", "setBytes(Integer:11,[1, -2, 3])", "addBatch()",
        "clearParameters()", "setNull(Integer:1,Integer:4)", "setNull(Integer:2,Integer:12)",
        "setString(Integer:3,String:)", "setBytes(Integer:4,[])",
        "setObject(Integer:5,LocalDateTime:2024-02-29T13:45:07.123456789)", "setDate(Integer:6,Date:1999-12-31)",
        "setObject(Integer:7,LocalTime:02:30:59)", "setTimestamp(Integer:8,Timestamp:1582-10-15 00:00:01.000000005)",
        "addBatch()");
    check(calls.equals(want), "every kind reaches its setter:\n  got  " + calls + "\n  want " + want);

    // Mode 1 text as the native side's JNI strings read it.
    check(decoded((byte) 'a', (byte) 0, (byte) 'b').equals("a\u0000b"), "a NUL byte is U+0000");
    check(decoded((byte) 0xC0, (byte) 0x80).equals("\u0000"), "C0 80 is U+0000");
    check(decoded((byte) 0xFF, (byte) 'x').equals("\uFFFDx"), "a stray byte is U+FFFD, once");
    check(decoded((byte) 0xE2, (byte) 0x82).equals("\uFFFD\uFFFD"), "a cut sequence: U+FFFD per byte");
    check(decoded((byte) 0xED, (byte) 0xA0, (byte) 0x80).equals("\uD800"), "an encoded surrogate is kept");
    check(decoded((byte) 0xF0, (byte) 0x80, (byte) 0x80, (byte) 0x80).equals("\uFFFD\uFFFD\uFFFD\uFFFD"),
          "an overlong four-byte sequence is refused byte by byte");

    // A setter that throws in the second of three rows.
    final List<String> broken = new ArrayList<>();
    Pack q = new Pack();
    for (String v : new String[] {"one", "throw", "three"}) {
      q.text(STRING, 1, 0, v.getBytes(StandardCharsets.US_ASCII)).end();
    }
    SQLException thrown = null;
    try {
      new ParamBlock(recorder(broken)).add(q.b, 3);
    } catch (SQLException e) {
      thrown = e;
    }
    check(thrown != null && "22001".equals(thrown.getSQLState()), "the setter's exception reaches the caller");
    check(broken.equals(Arrays.asList("clearParameters()", "setString(Integer:1,String:one)", "addBatch()",
                                      "clearParameters()", "setString(Integer:1,String:throw)")),
          "the rows before stay added, nothing after: " + broken);

    System.out.println(failures == 0 ? "ParamBlockCheck: ok" : "ParamBlockCheck: " + failures + " failed");
    System.exit(failures == 0 ? 0 : 1);
  }
}
