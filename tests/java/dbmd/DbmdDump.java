import java.lang.reflect.Method;
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;

/**
 * Prints what a database's DatabaseMetaData answers, one "getter=value" line
 * per no-argument getter named on the command line (null texts print empty).
 * Usage: DbmdDump url getter...
 */
public final class DbmdDump {
  public static void main(String[] args) throws Exception {
    try (Connection conn = DriverManager.getConnection(args[0])) {
      DatabaseMetaData md = conn.getMetaData();
      for (int i = 1; i < args.length; i++) {
        Method m = DatabaseMetaData.class.getMethod(args[i]);
        Object value = m.invoke(md);
        System.out.println(args[i] + "=" + (value == null ? "" : value.toString()));
      }
    }
  }
}
