// The class loader through which the driver loads every JDBC driver class,
// over "file:" URLs of the driver's jar files. Classes it finds are kept in
// one cache shared by every instance in the VM, so a second loader made by a
// later set-up hands out the same Class objects as the first. loadClass is
// not overridden: the parent (system) loader is asked first.
//
// A loader made with a second list searches the first list only until a
// class or a resource is asked for that the first list does not hold; the
// second list's jars then join the search, after the first's, for good.
// The first list is the jar of the JDBC driver the connection names, which
// holds all of that driver's classes: the other jars, which every lookup
// would open and whose central directories it would read, stay closed.
package tarnwick.support;

import java.net.URL;
import java.net.URLClassLoader;
import java.util.Hashtable;

public class KVBClassLoader extends URLClassLoader {
  private static Hashtable<String, Class<?>> classes = new Hashtable<String, Class<?>>();
  private URL[] later;  // jars not searched yet; null once they joined

  public KVBClassLoader(URL[] urls) {
    super(urls);
  }

  public KVBClassLoader(URL[] urls, URL[] later) {
    super(urls);
    this.later = later;
  }

  // Adds the later jars to the search once; true when this call added them.
  private synchronized boolean joinLater() {
    if (later == null) {
      return false;
    }
    for (URL url : later) {
      addURL(url);
    }
    later = null;
    return true;
  }

  protected Class<?> findClass(String name) throws ClassNotFoundException {
    Class<?> found = classes.get(name);
    if (found != null) {
      return found;
    }
    try {
      found = super.findClass(name);
    } catch (ClassNotFoundException e) {
      if (!joinLater()) {
        throw e;
      }
      found = super.findClass(name);
    }
    if (found != null) {
      classes.put(name, found);
    }
    return found;
  }

  public URL findResource(String name) {
    URL found = super.findResource(name);
    if (found == null && joinLater()) {
      found = super.findResource(name);
    }
    return found;
  }
}
