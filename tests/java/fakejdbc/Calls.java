// Test-only recorder shared by the fake JDBC classes: each call they see is
// added as one text; tests take the texts joined with '|'.
package fakejdbc;

import java.util.ArrayList;
import java.util.List;

public final class Calls {
  private static final List<String> seen = new ArrayList<String>();

  private Calls() {}

  public static synchronized void add(String text) {
    seen.add(text);
  }

  // The texts so far, joined with '|'; the record starts empty again.
  public static synchronized String take() {
    String out = String.join("|", seen);
    seen.clear();
    return out;
  }
}
