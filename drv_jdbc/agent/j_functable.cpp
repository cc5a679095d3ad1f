// The scalar-function table and the function-name map (see j_functable.h).
#include "drv_jdbc/agent/j_functable.h"

#include <sql.h>
#include <sqlext.h>

#include "util/hash.h"

// Holds the scalar functions as constant rows and builds the map that turns a name into its row
// number. JDBC_ScalarFunctionBits upper-cases each name in a driver's list, looks it up in that
// map and ORs in the row's bit, but only if the row's category is the one asked for. Names must
// therefore stay upper case here. The category check matters because the SQL_FN_* groups reuse the
// same bit values. Rows may be reordered, since numbers come from position when the map is built,
// but the count constant must follow any addition or removal: a short table would leave rows with
// a null name.
const JdbcScalarFunction jc_ScalarFunctions[JDBC_SCALAR_FUNCTION_COUNT] = {
    {"ABS", SQL_FN_NUM_ABS, 1},
    {"ACOS", SQL_FN_NUM_ACOS, 1},
    {"ASIN", SQL_FN_NUM_ASIN, 1},
    {"ATAN", SQL_FN_NUM_ATAN, 1},
    {"ATAN2", SQL_FN_NUM_ATAN2, 1},
    {"CEILING", SQL_FN_NUM_CEILING, 1},
    {"COS", SQL_FN_NUM_COS, 1},
    {"COT", SQL_FN_NUM_COT, 1},
    {"DEGREES", SQL_FN_NUM_DEGREES, 1},
    {"EXP", SQL_FN_NUM_EXP, 1},
    {"FLOOR", SQL_FN_NUM_FLOOR, 1},
    {"LOG", SQL_FN_NUM_LOG, 1},
    {"LOG10", SQL_FN_NUM_LOG10, 1},
    {"MOD", SQL_FN_NUM_MOD, 1},
    {"PI", SQL_FN_NUM_PI, 1},
    {"POWER", SQL_FN_NUM_POWER, 1},
    {"RADIANS", SQL_FN_NUM_RADIANS, 1},
    {"RAND", SQL_FN_NUM_RAND, 1},
    {"ROUND", SQL_FN_NUM_ROUND, 1},
    {"SIGN", SQL_FN_NUM_SIGN, 1},
    {"SIN", SQL_FN_NUM_SIN, 1},
    {"SQRT", SQL_FN_NUM_SQRT, 1},
    {"TAN", SQL_FN_NUM_TAN, 1},
    {"TRUNCATE", SQL_FN_NUM_TRUNCATE, 1},
    {"ASCII", SQL_FN_STR_ASCII, 2},
    {"CHAR", SQL_FN_STR_CHAR, 2},
    {"CONCAT", SQL_FN_STR_CONCAT, 2},
    {"DIFFERENCE", SQL_FN_STR_DIFFERENCE, 2},
    {"INSERT", SQL_FN_STR_INSERT, 2},
    {"LCASE", SQL_FN_STR_LCASE, 2},
    {"LEFT", SQL_FN_STR_LEFT, 2},
    {"LENGTH", SQL_FN_STR_LENGTH, 2},
    {"LOCATE", SQL_FN_STR_LOCATE, 2},
    {"LOCATE_2", SQL_FN_STR_LOCATE_2, 2},
    {"LTRIM", SQL_FN_STR_LTRIM, 2},
    {"REPEAT", SQL_FN_STR_REPEAT, 2},
    {"REPLACE", SQL_FN_STR_REPLACE, 2},
    {"RIGHT", SQL_FN_STR_RIGHT, 2},
    {"RTRIM", SQL_FN_STR_RTRIM, 2},
    {"SOUNDEX", SQL_FN_STR_SOUNDEX, 2},
    {"SPACE", SQL_FN_STR_SPACE, 2},
    {"SUBSTRING", SQL_FN_STR_SUBSTRING, 2},
    {"UCASE", SQL_FN_STR_UCASE, 2},
    {"DBNAME", SQL_FN_SYS_DBNAME, 3},
    {"USERNAME", SQL_FN_SYS_USERNAME, 3},
    {"USER", SQL_FN_SYS_USERNAME, 3},
    {"USERNAME", SQL_FN_SYS_USERNAME, 3},
    {"IFNULL", SQL_FN_SYS_IFNULL, 3},
    {"CURDATE", SQL_FN_TD_CURDATE, 4},
    {"CURTIME", SQL_FN_TD_CURTIME, 4},
    {"DAYNAME", SQL_FN_TD_DAYNAME, 4},
    {"DAYOFMONTH", SQL_FN_TD_DAYOFMONTH, 4},
    {"DAYOFWEEK", SQL_FN_TD_DAYOFWEEK, 4},
    {"DAYOFYEAR", SQL_FN_TD_DAYOFYEAR, 4},
    {"HOUR", SQL_FN_TD_HOUR, 4},
    {"MINUTE", SQL_FN_TD_MINUTE, 4},
    {"MONTH", SQL_FN_TD_MONTH, 4},
    {"MONTHNAME", SQL_FN_TD_MONTHNAME, 4},
    {"NOW", SQL_FN_TD_NOW, 4},
    {"QUARTER", SQL_FN_TD_QUARTER, 4},
    {"SECOND", SQL_FN_TD_SECOND, 4},
    {"TIMESTAMPADD", SQL_FN_TD_TIMESTAMPADD, 4},
    {"TIMESTAMPDIFF", SQL_FN_TD_TIMESTAMPDIFF, 4},
    {"WEEK", SQL_FN_TD_WEEK, 4},
    {"YEAR", SQL_FN_TD_YEAR, 4},
};

// The caller owns the returned map; its keys are string literals, which outlive it.
HashTable *JDBC_FunctionNamesBuild() {
  HashTable *map = hash_Create(JDBC_SCALAR_FUNCTION_COUNT, 0);
  if (map == nullptr) return nullptr;
  for (int32_t i = 0; i < JDBC_SCALAR_FUNCTION_COUNT; ++i) {
    // Storing i + 1 keeps 0 free to mean "not found": ABS at index 0 becomes 1, YEAR at index 64
    // becomes 65, and readers subtract 1 again.
    if (hash_Set(map, jc_ScalarFunctions[i].name, static_cast<uint64_t>(i + 1)) == nullptr) {
      // A partly filled map would silently hide supported functions, so one failed insert discards
      // everything.
      hash_Destroy(map);
      return nullptr;
    }
  }
  return map;
}
