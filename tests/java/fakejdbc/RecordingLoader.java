// Test-only class loader that remembers every name asked of loadClass and
// then delegates as usual.
package fakejdbc;

import java.util.ArrayList;
import java.util.List;

public class RecordingLoader extends ClassLoader {
  private final List<String> asked = new ArrayList<String>();

  public RecordingLoader() {
    super(RecordingLoader.class.getClassLoader());
  }

  public Class<?> loadClass(String name) throws ClassNotFoundException {
    synchronized (asked) {
      asked.add(name);
    }
    return super.loadClass(name);
  }

  // The names asked so far, joined with '|'.
  public String asked() {
    synchronized (asked) {
      return String.join("|", asked);
    }
  }
}
