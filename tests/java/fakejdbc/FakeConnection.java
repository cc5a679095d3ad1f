// Test-only java.sql.Connection: a proxy that records every call with its
// arguments. getCatalog and nativeSQL answer null, rollback throws an
// SQLWarning, createStatement gives a statement that also implements the
// vendor interface com.informix.jdbc.IfmxStatement (getSerial answers 42).
package fakejdbc;

import com.informix.jdbc.IfmxStatement;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.Connection;
import java.sql.SQLWarning;
import java.sql.Statement;

public final class FakeConnection implements InvocationHandler {
  private final String kind;

  private FakeConnection(String kind) {
    this.kind = kind;
  }

  public static Connection create() {
    return (Connection) Proxy.newProxyInstance(FakeConnection.class.getClassLoader(),
        new Class<?>[] {Connection.class}, new FakeConnection("conn"));
  }

  static Statement statement() {
    return (Statement) Proxy.newProxyInstance(FakeConnection.class.getClassLoader(),
        new Class<?>[] {IfmxStatement.class}, new FakeConnection("stmt"));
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
      call.append(i > 0 ? "," : "").append('[').append(args[i]).append(']');
    }
    Calls.add(call.append(')').toString());
    if (name.equals("rollback")) {
      throw new SQLWarning("only a warning");
    }
    if (name.equals("createStatement")) {
      return statement();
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
