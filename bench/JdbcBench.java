// JdbcBench: the raw-JDBC reference for odbc_bench, measured in the same run.
//   java -cp <jars>:<dir> JdbcBench <url> <user> <password> <inserts>
// Prints "jdbc_fetch<TAB>rows/s" (autocommit off, fetch size 10,000, typed
// getters over wide10) and "jdbc_insert<TAB>rows/s" (addBatch/executeBatch
// per 1,000, autocommit off), then "maxrss_kb<TAB>n" of the whole process.
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.Statement;

public class JdbcBench {
  public static void main(String[] args) throws Exception {
    String url = args[0], user = args[1], password = args[2];
    long inserts = Long.parseLong(args[3]);
    try (Connection c = DriverManager.getConnection(url, user, password)) {
      c.setAutoCommit(false);
      long t0 = System.nanoTime(), rows = 0;
      try (Statement s = c.createStatement()) {
        s.setFetchSize(10000);
        try (ResultSet rs = s.executeQuery("select * from wide10")) {
          while (rs.next()) {
            rs.getInt(1); rs.getInt(2); rs.getLong(3); rs.getDouble(4); rs.getBigDecimal(5);
            rs.getString(6); rs.getString(7); rs.getDate(8); rs.getTimestamp(9); rs.getBoolean(10);
            rows++;
          }
        }
      }
      System.out.printf("jdbc_fetch\t%.0f%n", rows / ((System.nanoTime() - t0) / 1e9));
      try (Statement s = c.createStatement()) {
        try { s.execute("drop table ins5"); c.commit(); } catch (Exception e) { c.rollback(); }
        s.execute("create table ins5 (a int, b int, c bigint, d double precision, e varchar(40))");
        c.commit();
      }
      t0 = System.nanoTime();
      try (PreparedStatement p = c.prepareStatement("insert into ins5 values (?, ?, ?, ?, ?)")) {
        for (long v = 0; v < inserts; v++) {
          p.setInt(1, (int) v); p.setInt(2, (int) (v % 1000)); p.setLong(3, v * 1000);
          p.setDouble(4, v / 3.0); p.setString(5, "value " + v);
          p.addBatch();
          if (v % 1000 == 999) p.executeBatch();
        }
        p.executeBatch();
      }
      c.commit();
      System.out.printf("jdbc_insert\t%.0f%n", inserts / ((System.nanoTime() - t0) / 1e9));
      try (Statement s = c.createStatement()) { s.execute("drop table ins5"); c.commit(); }
    }
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmHWM:")) System.out.println("maxrss_kb\t" + line.replaceAll("[^0-9]", ""));
    }
  }
}
