// Test-only java.sql.Driver for the describe paths no real back end takes.
// It accepts "jdbc:fakemeta:<mode>"; every prepared statement of its
// connections answers getMetaData by the mode:
//   null   null
//   throw  an SQLException
//   odd    three columns: DECIMAL whose getScale throws; VARCHAR with
//          precision 0 and display size 0; DECIMAL with precision -1
//   bad    two columns, the second's getColumnType throws
// Calls of prepareStatement and getMetaData are recorded in Calls.
package fakejdbc;

import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.Driver;
import java.sql.DriverPropertyInfo;
import java.sql.PreparedStatement;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.util.Properties;
import java.util.logging.Logger;

public class FakeMeta implements Driver {
  private static final String PREFIX = "jdbc:fakemeta:";

  public FakeMeta() {}

  public Connection connect(String url, Properties info) {
    if (!acceptsURL(url)) {
      return null;
    }
    return (Connection) proxy(Connection.class, new Part("conn", url.substring(PREFIX.length())));
  }

  public boolean acceptsURL(String url) { return url != null && url.startsWith(PREFIX); }
  public DriverPropertyInfo[] getPropertyInfo(String url, Properties info) {
    return new DriverPropertyInfo[0];
  }
  public int getMajorVersion() { return 1; }
  public int getMinorVersion() { return 0; }
  public boolean jdbcCompliant() { return false; }
  public Logger getParentLogger() throws SQLFeatureNotSupportedException {
    throw new SQLFeatureNotSupportedException();
  }

  static Object proxy(Class<?> type, InvocationHandler handler) {
    return Proxy.newProxyInstance(FakeMeta.class.getClassLoader(), new Class<?>[] {type}, handler);
  }

  // One of the proxied objects: a connection, a prepared statement or its
  // metadata, all sharing the mode.
  static final class Part implements InvocationHandler {
    private final String kind;
    private final String mode;

    Part(String kind, String mode) {
      this.kind = kind;
      this.mode = mode;
    }

    public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
      String name = method.getName();
      if (name.equals("toString")) {
        return "FakeMeta" + kind;
      }
      if (name.equals("hashCode")) {
        return System.identityHashCode(proxy);
      }
      if (name.equals("equals")) {
        return proxy == args[0];
      }
      if (kind.equals("conn") && name.equals("prepareStatement")) {
        Calls.add("prepareStatement(" + args[0] + ")");
        return proxy(PreparedStatement.class, new Part("pstmt", mode));
      }
      if (kind.equals("pstmt") && name.equals("getMetaData")) {
        Calls.add("getMetaData");
        if (mode.equals("throw")) {
          throw new SQLException("no metadata before execution", "HY000");
        }
        if (mode.equals("odd") || mode.equals("bad")) {
          return proxy(ResultSetMetaData.class, new Part("rsmd", mode));
        }
        return null;
      }
      if (kind.equals("rsmd")) {
        return metaData(name, args);
      }
      return zero(method.getReturnType());
    }

    private Object metaData(String name, Object[] args) throws SQLException {
      int column = args != null && args.length > 0 ? (Integer) args[0] : 0;
      boolean odd = mode.equals("odd");
      switch (name) {
        case "getColumnCount":
          return odd ? 3 : 2;
        case "getColumnType":
          if (!odd && column == 2) {
            throw new SQLException("column type unknown", "HY000");
          }
          return column == 2 ? java.sql.Types.VARCHAR : java.sql.Types.DECIMAL;
        case "getColumnDisplaySize":
          return column == 1 ? 7 : column == 2 ? 0 : 10;
        case "getScale":
          if (column == 1) {
            throw new SQLException("scale unknown", "HY000");
          }
          return 2;
        case "getPrecision":
          return column == 1 ? 5 : column == 2 ? 0 : -1;
        case "isNullable":
          return 1;
        case "isReadOnly":
          return false;
        case "isWritable":
          return true;
        case "getColumnLabel":
          return "c" + column;
        case "getColumnName":
          return "col" + column;
        default:
          return null;
      }
    }

    private static Object zero(Class<?> type) {
      if (type == boolean.class) {
        return Boolean.FALSE;
      }
      if (type == int.class) {
        return 0;
      }
      if (type == long.class) {
        return 0L;
      }
      return null;
    }
  }
}
