// Connection settings: the 30 keywords a connect string may carry, the
// process-global table ConnSettings that a connect fills from its string and
// one further source, the mask that keeps passwords out of trace lines, and
// the reversible password scrambling (which no connect path applies).
//
// A setting comes from the connect string first; every setting the string
// lacks comes from exactly one further source, chosen once for the whole
// table: the data source's odbc.ini section when the string names a DSN,
// else the file DSN's [ODBC] section (by short keywords), else the odbc.ini
// section [Default]. DSN, DRIVER and FILEDSN come only from the string.
//
// The table is used only under the connect critical section (DrvConnectLock).
#pragma once

#include <sql.h>

#include <cstdint>

// Rows of ConnSettings, in the table's fixed order.
enum CfgRow : int32_t {
  CFG_DSN = 0,
  CFG_UID,
  CFG_PWD,
  CFG_JDBC,
  CFG_URL,
  CFG_READONLY,
  CFG_FBS,
  CFG_NLB,
  CFG_MAXROWS,
  CFG_NOAC,
  CFG_NRSSL,
  CFG_FDSN,
  CFG_INITSQL,
  CFG_DYN_CURS_SENSITIVITY,
  CFG_DLF,
  CFG_J_DCAT,
  CFG_J_DSCH,
  CFG_J_SSTOFF,
  CFG_J_NSQI,
  CFG_PNSOSC,
  CFG_NSSSE,
  CFG_DRIVER,
  CFG_FILEDSN,
  CFG_LOGJCALLS,
  CFG_SQLDBMSNAME,
  CFG_MASE,
  CFG_IV,
  CFG_IA,
  CFG_NEGPRECFIX,
  CFG_JET,
  CFG_ROW_COUNT
};

// One setting.
struct ConnSetting {
  const char *keyword;  // connect-string name, matched without regard to case
  const char *iniName;  // odbc.ini name, or NULL (DSN, DRIVER, FILEDSN)
  int32_t log;          // 1 when the value may be written to the trace
  int32_t maxLength;    // bytes with the NUL, for values read from odbc.ini or a file DSN
  int32_t raw;          // 1: a braced connect-string value keeps its braces
  int32_t supplied;     // 1 when the value came from the connect string (or a preset)
  char *value;          // heap text, NULL when absent
};

extern ConnSetting ConnSettings[CFG_ROW_COUNT];

// Values given whole, outside any connect string (SQLConnect's user name and
// password): never parsed, marked supplied. NULL members are not preset.
struct CfgPreset {
  const char *uid;
  const char *pwd;
};

// Empties the table, then, when text is not NULL, fills it from the connect
// string text (left as it is), the preset and the further source.
// mode 'W' reads odbc.ini through the wide installer forms and cuts values on
// whole UTF-8 characters; 'A' reads narrow. A value that cannot be read or
// allocated stays NULL.
void CFG_LoadSettings(const char *text, char mode, const CfgPreset *preset = nullptr);

// One odbc.ini read: key of section into value (max bytes), cut to max - 1
// bytes (on whole UTF-8 characters in mode 'W'); "" when missing.
void CFG_ReadOdbcIni(char mode, const char *section, const char *key, char *value, int32_t max);

// True when a value must be written in braces to read back as one value: it
// holds a ";", or (for a value stored without its braces) begins with "{".
// A raw value (DRIVER, JDBC) already in braces is written as it is.
[[nodiscard]] bool CFG_NeedsBraces(const char *value, bool raw);

// The value of keyword in the connect string text as a connect reads it:
// pairs split at ";" outside braces, keys compared whole and without regard
// to case, the last pair of a key winning, one pair of braces around the
// value removed. Into out (size bytes, terminated): true when the key is
// there and its value fits; false otherwise (out "").
[[nodiscard]] bool CFG_FindValue(const char *text, const char *keyword, char *out, int32_t size);

// The value of a row, or NULL.
[[nodiscard]] inline const char *CFG_Value(CfgRow row) { return ConnSettings[row].value; }

// A new 255-byte heap buffer with the driver registered for the table's DSN
// ([ODBC Data Sources] of odbc.ini, else the DSN section's Driver key); ""
// when none is found, NULL on no memory. The caller frees it.
[[nodiscard]] char *CFG_GetDsnDriverName();


// Boolean rule: "TRUE", "YES" or "1" without regard to case; NULL is false.
[[nodiscard]] bool CFG_IsTrue(const char *value);
// Decimal rule: leading white space, a sign, digits up to the first other
// character; no digits (or NULL) give 0.
[[nodiscard]] int32_t CFG_ParseDecimal(const char *value);

// Password scrambling: "1" and two upper-case hex digits per byte of the
// UTF-8 password, each byte XORed with a keyed stream. All results are new
// heap texts (NULL on no memory or for a text that is not scrambled).
[[nodiscard]] SQLWCHAR *CFG_ScramblePassword(const SQLWCHAR *password);
[[nodiscard]] char *CFG_UnscramblePassword(const SQLWCHAR *scrambled);
[[nodiscard]] SQLWCHAR *CFG_UnscramblePasswordW(const SQLWCHAR *scrambled);
