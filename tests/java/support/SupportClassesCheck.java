// Java-level checks of the two classes the driver embeds: XAXid's limits and
// equality, and KVBClassLoader's cache across instances. Run by CTest with the
// pinned java; prints each failed check and exits 1 when any failed.
//   java -cp <driver classes>:<this class> SupportClassesCheck <jar only reachable by URL>
import java.io.File;
import java.net.URL;
import javax.transaction.xa.XAException;
import javax.transaction.xa.Xid;
import tarnwick.support.KVBClassLoader;
import tarnwick.support.XAXid;

public class SupportClassesCheck {
  private static int failures;

  private static void check(boolean ok, String what) {
    if (!ok) {
      failures++;
      System.out.println("FAILED: " + what);
    }
  }

  // Another Xid implementation, to compare across classes.
  private static final class PlainXid implements Xid {
    private final int format;
    private final byte[] global;
    private final byte[] branch;

    PlainXid(int format, byte[] global, byte[] branch) {
      this.format = format;
      this.global = global;
      this.branch = branch;
    }

    public int getFormatId() { return format; }
    public byte[] getGlobalTransactionId() { return global; }
    public byte[] getBranchQualifier() { return branch; }
  }

  private static int xaErrorOf(int format, byte[] gtrid, byte[] bqual) {
    try {
      new XAXid(format, gtrid, bqual);
      return 0;
    } catch (XAException e) {
      return e.errorCode;
    }
  }

  private static byte[] bytes(int n, int seed) {
    byte[] b = new byte[n];
    for (int i = 0; i < n; i++) {
      b[i] = (byte) (seed + i);
    }
    return b;
  }

  private static void xid() throws Exception {
    check(xaErrorOf(1, bytes(64, 0), new byte[0]) == 0, "64-byte gtrid and empty bqual accepted");
    check(xaErrorOf(1, bytes(1, 0), bytes(64, 0)) == 0, "64-byte bqual accepted");
    check(xaErrorOf(1, bytes(65, 0), bytes(1, 0)) == XAException.XAER_INVAL, "65-byte gtrid refused");
    check(xaErrorOf(1, bytes(1, 0), bytes(65, 0)) == XAException.XAER_INVAL, "65-byte bqual refused");
    check(xaErrorOf(1, null, bytes(1, 0)) == XAException.XAER_INVAL, "null gtrid refused");
    check(xaErrorOf(1, bytes(1, 0), null) == XAException.XAER_INVAL, "null bqual refused");

    byte[] g = bytes(12, 3);
    byte[] b = bytes(5, 40);
    XAXid x = new XAXid(7, g, b);
    check(x.getFormatId() == 7 && x.getGlobalTransactionId() == g && x.getBranchQualifier() == b,
        "accessors give the format id and the arrays themselves");
    check(x.equals(new XAXid(7, bytes(12, 3), bytes(5, 40))), "equal to an XAXid with equal bytes");
    check(x.equals(new PlainXid(7, bytes(12, 3), bytes(5, 40))), "equal to another Xid with equal bytes");
    check(new XAXid(new PlainXid(7, g, b)).equals(x), "copy of another Xid is equal");
    check(!x.equals(new PlainXid(8, bytes(12, 3), bytes(5, 40))), "another format id differs");
    check(!x.equals(new PlainXid(7, bytes(12, 4), bytes(5, 40))), "another gtrid byte differs");
    check(!x.equals(new PlainXid(7, bytes(11, 3), bytes(5, 40))), "another gtrid length differs");
    check(!x.equals(new PlainXid(7, bytes(12, 3), bytes(6, 40))), "another bqual length differs");
    check(x.equals(new PlainXid(7, null, bytes(5, 40))), "a null gtrid on the other side is skipped");
    check(!x.equals("not an xid"), "a non-Xid is never equal");
  }

  private static void loaderCache(String jar) throws Exception {
    URL[] urls = {new File(jar).toURI().toURL()};
    KVBClassLoader first = new KVBClassLoader(urls);
    KVBClassLoader second = new KVBClassLoader(urls);
    Class<?> a = first.loadClass("fakejdbc.Hidden");
    Class<?> again = first.loadClass("fakejdbc.Hidden");
    Class<?> b = second.loadClass("fakejdbc.Hidden");
    check(a == again, "one loader gives the same class twice");
    check(a == b, "a second loader gives the class the first one found");
    check(a.getClassLoader() == first, "the class belongs to the loader that found it first");
    check(first.getParent() == ClassLoader.getSystemClassLoader(), "the parent is the system loader");
    boolean missing = false;
    try {
      first.loadClass("fakejdbc.NoSuchClass");
    } catch (ClassNotFoundException e) {
      missing = true;
    }
    check(missing, "an unknown class is not found");
  }

  public static void main(String[] args) throws Exception {
    xid();
    loaderCache(args[0]);
    if (failures > 0) {
      System.out.println(failures + " check(s) failed");
      System.exit(1);
    }
    System.out.println("all checks passed");
  }
}
