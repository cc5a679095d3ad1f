// The class loader through which the driver loads every JDBC driver class,
// over "file:" URLs of the driver's jar files. Classes it finds are kept in
// one cache shared by every instance in the VM, so a second loader made by a
// later set-up hands out the same Class objects as the first. loadClass is
// not overridden: the parent (system) loader is asked first.
package tarnwick.support;

import java.net.URL;
import java.net.URLClassLoader;
import java.util.Hashtable;

public class KVBClassLoader extends URLClassLoader {
  private static Hashtable<String, Class<?>> classes = new Hashtable<String, Class<?>>();

  public KVBClassLoader(URL[] urls) {
    super(urls);
  }

  protected Class<?> findClass(String name) throws ClassNotFoundException {
    Class<?> found = classes.get(name);
    if (found != null) {
      return found;
    }
    found = super.findClass(name);
    if (found != null) {
      classes.put(name, found);
    }
    return found;
  }
}
