// Test-only java.sql.Connection: a proxy that records every call with its
// arguments. getCatalog and nativeSQL answer null, rollback throws an
// SQLWarning, createStatement gives a statement that also implements the
// vendor interface com.informix.jdbc.IfmxStatement (getSerial answers 42),
// prepareStatement gives a recording PreparedStatement ("pstmt.").
//
// A URL ending in ";fail=<name>+<name>..." makes the connection and its
// prepared statements refuse the named methods ("pstmt.<name>" names the
// prepared statements' method alone): the call is recorded, then
// an SQLException "<name> refused" (SQLSTATE HY000) is thrown. Arguments are
// recorded with toString, a Reader or InputStream by its class name.
package fakejdbc;

import com.informix.jdbc.IfmxStatement;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.SQLException;
import java.sql.SQLWarning;
import java.sql.Statement;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;

public final class FakeConnection implements InvocationHandler {
  private static final String FAIL = ";fail=";

  private final String kind;
  private final Set<String> failing;

  private FakeConnection(String kind, Set<String> failing) {
    this.kind = kind;
    this.failing = failing;
  }

  public static Connection create() {
    return create("");
  }

  // A connection refusing the methods named in the URL's ";fail=" list.
  public static Connection create(String url) {
    Set<String> failing = new HashSet<String>();
    int at = url != null ? url.indexOf(FAIL) : -1;
    if (at >= 0) {
      failing.addAll(Arrays.asList(url.substring(at + FAIL.length()).split("\\+")));
    }
    return (Connection) Proxy.newProxyInstance(FakeConnection.class.getClassLoader(),
        new Class<?>[] {Connection.class}, new FakeConnection("conn", failing));
  }

  static Statement statement() {
    return (Statement) Proxy.newProxyInstance(FakeConnection.class.getClassLoader(),
        new Class<?>[] {IfmxStatement.class}, new FakeConnection("stmt", new HashSet<String>()));
  }

  private PreparedStatement prepared() {
    return (PreparedStatement) Proxy.newProxyInstance(FakeConnection.class.getClassLoader(),
        new Class<?>[] {PreparedStatement.class}, new FakeConnection("pstmt", failing));
  }

  private static String text(Object arg) {
    if (arg instanceof java.io.Reader || arg instanceof java.io.InputStream) {
      return arg.getClass().getSimpleName();
    }
    return String.valueOf(arg);
  }

  public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
    String name = method.getName();
    if (name.equals("toString")) {
      return "Fake" + kind;
    }
    if (name.equals("hashCode")) {
      return System.identityHashCode(proxy);
    }
    if (name.equals("equals")) {
      return proxy == args[0];
    }
    StringBuilder call = new StringBuilder(kind).append('.').append(name).append('(');
    for (int i = 0; args != null && i < args.length; i++) {
      call.append(i > 0 ? "," : "").append('[').append(text(args[i])).append(']');
    }
    Calls.add(call.append(')').toString());
    if (failing.contains(name) || failing.contains(kind + "." + name)) {
      throw new SQLException(name + " refused", "HY000");
    }
    if (name.equals("rollback")) {
      throw new SQLWarning("only a warning");
    }
    if (name.equals("createStatement")) {
      return statement();
    }
    if (name.equals("prepareStatement")) {
      return prepared();
    }
    if (name.equals("getSerial")) {
      return 42;
    }
    Class<?> type = method.getReturnType();
    if (type == boolean.class) {
      return Boolean.TRUE;
    }
    if (type == int.class) {
      return 2;
    }
    return null;
  }
}
