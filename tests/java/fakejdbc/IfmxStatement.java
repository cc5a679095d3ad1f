// Test-only stand-in for a vendor statement interface that the driver looks
// up by name through its class loader.
package com.informix.jdbc;

import java.sql.SQLException;
import java.sql.Statement;

public interface IfmxStatement extends Statement {
  int getSerial() throws SQLException;
}
