// SQLGetFunctions: the fixed set of ODBC functions the driver implements,
// answered in the ODBC 2 array form (100 entries) or the ODBC 3 bitmap form
// (250 words, unixODBC's SQL_FUNC_EXISTS layout: id n is bit n % 16 of word
// n / 16). The answer does not depend on the connection or the back end.
#include <sqlext.h>

#include <cstring>
#include <iterator>

#include "odbc/entry/call_entries.h"
#include "odbc/entry/call_list.h"
#include "odbc/handles/conn.h"
#include "odbc/core/zora_api.h"

namespace {

// The supported ids: the function id of every row of the export list. Each
// row gives one symbol in each library (EX_TEXT: the narrow one in the ANSI
// library, the W one in the Unicode library, under the same id), so both
// libraries report the same set. Not supported: SQLBrowseConnect (55),
// SQLDataSources (57), SQLSetScrollOptions (69), SQLDrivers (71) and
// SQLBindParam (1002).
#define EXPORT_ID(symbol, form, id) id,
constexpr uint16_t kExportIds[] = {ODBC_EXPORT_LIST(EXPORT_ID)};
#undef EXPORT_ID

// Whether id (non-zero) is the id of an exported ODBC function.
constexpr bool Listed(uint32_t id) {
  for (const uint16_t exported : kExportIds) {
    if (exported != 0 && exported == id) return true;
  }
  return false;
}

// The number of supported ids: the ODBC 2 ids 1-24, 40-54, 56, 58-68, 70 and
// 72, and the ODBC 3 ids 1001, 1003-1012, 1014 and 1016-1021.
constexpr int SupportedCount() {
  int count = 0;
  for (uint32_t id = 1; id < 4000; ++id) count += Listed(id) ? 1 : 0;
  return count;
}
static_assert(SupportedCount() == 53 + 18, "53 ODBC 2 ids and 18 ODBC 3 ids");

constexpr uint32_t kBitmapIds = kFunctionBitmapWords * 16;  // ids 0-3999

struct Answers {
  SQLUSMALLINT array[kFunctionArrayEntries];
  SQLUSMALLINT bitmap[kFunctionBitmapWords];
};

void Build(Answers *answers) {
  std::memset(answers, 0, sizeof *answers);
  for (const uint16_t id : kExportIds) {
    if (id == 0) continue;  // the driver's own exports
    if (id < kFunctionArrayEntries) answers->array[id] = SQL_TRUE;
    answers->bitmap[id >> 4] = static_cast<SQLUSMALLINT>(answers->bitmap[id >> 4] | 1u << (id & 0xF));
  }
}

}  // namespace

bool FunctionSupported(uint32_t id) { return id != 0 && Listed(id); }

SQLRETURN DoGetFunctions(OdbcConn * /*conn*/, SQLUSMALLINT function, SQLUSMALLINT *exists) {
  Answers answers;
  Build(&answers);
  if (exists == nullptr) return SQL_SUCCESS;
  if (function == SQL_API_ALL_FUNCTIONS) {
    std::memcpy(exists, answers.array, sizeof answers.array);
  } else if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    std::memcpy(exists, answers.bitmap, sizeof answers.bitmap);
  } else if (function < kFunctionArrayEntries) {
    *exists = answers.array[function];
  } else if (function < kBitmapIds) {
    *exists = (answers.bitmap[function >> 4] >> (function & 0xF) & 1u) != 0 ? SQL_TRUE : SQL_FALSE;
  } else {
    *exists = SQL_FALSE;
  }
  return SQL_SUCCESS;
}

ZORA_API SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction, SQLUSMALLINT *pfExists) {
  return CallODBC(ce_GetFunctions, hdbc, fFunction, pfExists);
}
