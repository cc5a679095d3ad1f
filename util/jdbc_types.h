// The java.sql.Types codes the driver names: what ResultSetMetaData,
// DatabaseMetaData and ParameterMetaData report, and what setNull and
// registerOutParameter take. The type mapping (util/sqltype_map.cpp) and the
// JDBC agent both read them, so they live below both.
//
// java.sql.Types numbers the types it shares with ODBC as ODBC does (CHAR 1,
// VARCHAR 12, ..., TIMESTAMP 93); the codes ODBC lacks or numbers otherwise
// (BOOLEAN 16, the N types, the object types) are JDBC's own.
#pragma once

#include <cstdint>

enum JdbcType : int32_t {
  JTYPE_BIT = -7,
  JTYPE_TINYINT = -6,
  JTYPE_SMALLINT = 5,
  JTYPE_INTEGER = 4,
  JTYPE_BIGINT = -5,
  JTYPE_FLOAT = 6,
  JTYPE_REAL = 7,
  JTYPE_DOUBLE = 8,
  JTYPE_NUMERIC = 2,
  JTYPE_DECIMAL = 3,
  JTYPE_CHAR = 1,
  JTYPE_VARCHAR = 12,
  JTYPE_LONGVARCHAR = -1,
  JTYPE_DATE = 91,
  JTYPE_TIME = 92,
  JTYPE_TIMESTAMP = 93,
  JTYPE_BINARY = -2,
  JTYPE_VARBINARY = -3,
  JTYPE_LONGVARBINARY = -4,
  JTYPE_NULL = 0,                        // also: a parameter type not described
  JTYPE_OTHER = 1111,                    // database-specific
  JTYPE_JAVA_OBJECT = 2000,
  JTYPE_DISTINCT = 2001,
  JTYPE_STRUCT = 2002,
  JTYPE_ARRAY = 2003,
  JTYPE_BLOB = 2004,
  JTYPE_CLOB = 2005,
  JTYPE_REF = 2006,
  JTYPE_DATALINK = 70,
  JTYPE_BOOLEAN = 16,
  JTYPE_ROWID = -8,
  JTYPE_NCHAR = -15,
  JTYPE_NVARCHAR = -9,
  JTYPE_LONGNVARCHAR = -16,
  JTYPE_NCLOB = 2011,
  JTYPE_SQLXML = 2009,
  JTYPE_REF_CURSOR = 2012,
  JTYPE_TIME_WITH_TIMEZONE = 2013,
  JTYPE_TIMESTAMP_WITH_TIMEZONE = 2014,
};
