// Test-only javax.sql.DataSource whose setters record their kind and value:
// setName (String), setCount (int), setFlag (boolean), setMark (no
// argument), setStringType (String; the case of the name matters) and
// setBroken (throws). getConnection records its user and password.
package fakejdbc;

import java.io.PrintWriter;
import java.sql.Connection;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.logging.Logger;
import javax.sql.DataSource;

public class FakeDataSource implements DataSource {
  public FakeDataSource() {}

  public void setName(String value) { Calls.add("Name=S:" + value); }
  public void setCount(int value) { Calls.add("Count=I:" + value); }
  public void setFlag(boolean value) { Calls.add("Flag=Z:" + value); }
  public void setMark() { Calls.add("Mark=V"); }
  public void setStringType(String value) { Calls.add("StringType=S:" + value); }
  public void setBroken(String value) throws SQLException {
    throw new SQLException("broken setter", "HY024");
  }

  public Connection getConnection() throws SQLException {
    return getConnection(null, null);
  }

  public Connection getConnection(String user, String password) throws SQLException {
    Calls.add("getConnection(" + user + "," + password + ")");
    return FakeConnection.create();
  }

  public PrintWriter getLogWriter() { return null; }
  public void setLogWriter(PrintWriter out) {}
  public void setLoginTimeout(int seconds) {}
  public int getLoginTimeout() { return 0; }
  public Logger getParentLogger() throws SQLFeatureNotSupportedException {
    throw new SQLFeatureNotSupportedException();
  }
  public <T> T unwrap(Class<T> iface) throws SQLException { throw new SQLException("not a wrapper"); }
  public boolean isWrapperFor(Class<?> iface) { return false; }
}
