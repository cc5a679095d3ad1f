// The driver's own X/Open transaction identifier. The library carries this
// class as compiled bytes and defines it in the Java VM at run time, so that
// XID values can be handed to a JDBC driver's XAResource without anything on
// the class path. The arrays are kept as given, not copied.
package tarnwick.support;

import javax.transaction.xa.XAException;
import javax.transaction.xa.Xid;

public class XAXid implements Xid {
  public int formatID;   // format identifier; -1 until the arrays are accepted
  public byte[] gtrid;   // global transaction id, at most 64 bytes
  public byte[] bqual;   // branch qualifier, at most 64 bytes

  private static final int MAX_PART = 64;  // MAXGTRIDSIZE and MAXBQUALSIZE

  // A copy of another implementation's identifier.
  public XAXid(Xid other) throws XAException {
    this(other.getFormatId(), other.getGlobalTransactionId(), other.getBranchQualifier());
  }

  // Refuses a missing or overlong part with XAER_INVAL.
  public XAXid(int formatId, byte[] gtrid, byte[] bqual) throws XAException {
    this.formatID = -1;
    if (gtrid == null || bqual == null || gtrid.length > MAX_PART || bqual.length > MAX_PART) {
      throw new XAException(XAException.XAER_INVAL);
    }
    this.formatID = formatId;
    this.gtrid = gtrid;
    this.bqual = bqual;
  }

  public int getFormatId() {
    return formatID;
  }

  public byte[] getGlobalTransactionId() {
    return gtrid;
  }

  public byte[] getBranchQualifier() {
    return bqual;
  }

  // Equal to any Xid with the same format id and the same bytes. A null
  // array on either side skips the comparison of that part. hashCode stays
  // Object's: resource managers compare identifiers with equals only.
  public boolean equals(Object o) {
    if (!(o instanceof Xid)) {
      return false;
    }
    Xid other = (Xid) o;
    if (other.getFormatId() != formatID) {
      return false;
    }
    return samePart(gtrid, other.getGlobalTransactionId())
        && samePart(bqual, other.getBranchQualifier());
  }

  private static boolean samePart(byte[] mine, byte[] theirs) {
    if (mine == null || theirs == null) {
      return true;
    }
    if (mine.length != theirs.length) {
      return false;
    }
    for (int i = 0; i < mine.length; i++) {
      if (mine[i] != theirs[i]) {
        return false;
      }
    }
    return true;
  }
}
