// Test-only class that implements none of the connect interfaces.
package fakejdbc;

public class NoConnect {
  public NoConnect() {}
}
