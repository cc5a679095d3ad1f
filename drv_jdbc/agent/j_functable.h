// The scalar-function table: the ODBC scalar functions the agent can report,
// each with its SQL_FN_* bit and its SQLGetInfo category. A connection maps
// the names to their 1-based row numbers at connect (functionNames), and the
// function-list items of SQLGetInfo read the bits.
#pragma once

#include <cstdint>

struct HashTable;

struct JdbcScalarFunction {
  const char *name;  // upper case, as JDBC lists it
  uint32_t bit;      // SQL_FN_NUM_*, SQL_FN_STR_*, SQL_FN_SYS_* or SQL_FN_TD_*
  int32_t category;  // 1 numeric, 2 string, 3 system, 4 time and date
};

inline constexpr int32_t JDBC_SCALAR_FUNCTION_COUNT = 65;
// USERNAME stands twice (rows 38 and 40) with the same bit; JDBC's USER
// carries the user-name bit too.
extern const JdbcScalarFunction jc_ScalarFunctions[JDBC_SCALAR_FUNCTION_COUNT];

// A new text-keyed map of 65 buckets from every name of the table to its row
// number counted from 1 (a name standing twice keeps its later row), or null
// when out of memory.
[[nodiscard]] HashTable *JDBC_FunctionNamesBuild();
