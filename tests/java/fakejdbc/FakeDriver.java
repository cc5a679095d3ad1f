// Test-only java.sql.Driver: accepts URLs starting with "jdbc:fake:" and
// records the URL and the user and password properties it was given. The
// URL's ";fail=" list goes to the connection (see FakeConnection).
package fakejdbc;

import java.sql.Connection;
import java.sql.Driver;
import java.sql.DriverPropertyInfo;
import java.sql.SQLFeatureNotSupportedException;
import java.util.Properties;
import java.util.logging.Logger;

public class FakeDriver implements Driver {
  public FakeDriver() {}

  public Connection connect(String url, Properties info) {
    if (!acceptsURL(url)) {
      return null;
    }
    Calls.add("connect(" + url + ",user=" + info.getProperty("user") + ",password="
        + info.getProperty("password") + ")");
    return FakeConnection.create(url);
  }

  public boolean acceptsURL(String url) { return url != null && url.startsWith("jdbc:fake:"); }
  public DriverPropertyInfo[] getPropertyInfo(String url, Properties info) {
    return new DriverPropertyInfo[0];
  }
  public int getMajorVersion() { return 1; }
  public int getMinorVersion() { return 0; }
  public boolean jdbcCompliant() { return false; }
  public Logger getParentLogger() throws SQLFeatureNotSupportedException {
    throw new SQLFeatureNotSupportedException();
  }
}
