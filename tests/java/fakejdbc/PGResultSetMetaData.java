// Test-only stand-in for PostgreSQL's result-set metadata extension, which
// the driver looks up by name through its class loader: the method-list test
// resolves its rows here.
package org.postgresql;

import java.sql.SQLException;

public interface PGResultSetMetaData {
  String getBaseColumnName(int column) throws SQLException;

  String getBaseTableName(int column) throws SQLException;
}
