// The driver's error table: every error condition of the driver's own has an
// internal error number, the index of a row holding its SQLSTATE and message.
// 0 means no error; the rows 1 to ERR_LAST_ROW are listed in errtable.cpp and
// some numbers in between are unused (they name no row). The SQLSTATEs are
// stored in their ODBC 2 form where ODBC 2 has one; DiagMapState3 gives the
// ODBC 3 form for applications that declared version 3.
#pragma once

#include <cstdint>

#include "util/errnums.h"

// One row of the constant table; row i holds number i.
struct ErrorTableRow {
  char sqlState[8];     // five characters and a NUL; "" for row 0 and unused numbers
  int64_t number;       // equal to the row's index
  const char *message;  // constant text; "" for row 0 and unused numbers
};

// The same row as the diagnostics read it: two pointers into the table's own
// constant texts.
struct ErrorTextRow {
  const char *sqlState;  // five characters, NUL-terminated
  const char *message;
};

inline constexpr int32_t ERR_LAST_ROW = 184;  // highest number with a row
inline constexpr int32_t ERR_SQLSTATE_LEN = 5;

// Texts composed around a row's message.
#define ERR_DRIVER_FORMAT "[Tarnwick][ODBC][Driver]%s"      // message
#define ERR_AGENT_FORMAT "[Veltra Edition]%s[SQLSTATE:%s]"  // message, SQLSTATE
#define ERR_ODBC_PREFIX "[Tarnwick][ODBC]"                  // before every agent text
#define ERR_UNDEFINED_FORMAT "Undefined errorcode (%d).\nPlease install a newer client."  // number
#define ERR_UNDEFINED_STATE "S1000"  // state of a number without a row

// The row of a number, or nullptr when the number names no row (0, negative,
// above ERR_LAST_ROW, or an unused number in between).
[[nodiscard]] const ErrorTableRow *ERR_Row(int32_t number);

// The two-pointer view of a number's row; both pointers are nullptr when the
// number names no row.
[[nodiscard]] ErrorTextRow ERR_TextRow(int32_t number);

// The lowest number whose row holds state in its first five characters; rows
// 1 to ERR_LAST_ROW - 1 are searched (the last row is not). An empty row never
// matches, and a state shorter than five characters, empty or nullptr matches
// nothing: all of these give ERR_GENERAL.
[[nodiscard]] int32_t ERR_NumberOfState(const char *state);

// Rewrites a five-character ODBC 2 SQLSTATE to its ODBC 3 form in place
// (S1xxx -> HYxxx, S00xx -> 42Sxx and seven listed states); the text keeps its
// length and NUL. Comparisons are exact and case-sensitive. nullptr and a text
// shorter than five characters are left alone.
void DiagMapState3(char *state);
