// Test-only class packed into a jar of its own that is never on the VM's
// class path: only a class loader over that jar can find it.
package fakejdbc;

public class Hidden {
  public Hidden() {}

  public String where() { return "hidden jar"; }
}
