// The binding to the ODBC installer library (libodbcinst.so.2): the driver
// reads odbc.ini, odbcinst.ini and file DSNs only through it. The library is
// not linked: it is loaded on first use and never closed, and each function
// is looked up by name on every call. A library or function that cannot be
// had shows one message line and makes the wrapper answer 0.
//
// What the wrappers add to the installer's own behaviour:
//   - every read goes through one fixed, generous buffer and is cut to the
//     caller's size afterwards, so the installer's answer cache (which keeps
//     the first, possibly cut, answer of a key for a while) never hands a
//     short read to a later, larger one;
//   - the caller's buffer is always terminated (the installer may leave a
//     cut odbcinst.ini value unterminated);
//   - a negative answer (NULL default, tiny size) becomes 0 and "".
// The wide forms do not use the installer's wide functions, which widen each
// byte on its own: they read narrow and convert UTF-8 with the driver's own
// converters. INI files are UTF-8.
#pragma once

#include <sql.h>

#include <cstdint>

// SQLGetPrivateProfileString: section, key, default, result buffer, its size
// in bytes, file name. Returns the bytes kept in buffer (at most size - 1),
// 0 when the key is missing or the installer cannot be had. A NULL section
// lists the sections, a NULL key the keys of the section, NUL-separated.
int INST_GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                                 char *buffer, int size, const char *fileName);
// SQLReadFileDSN: the file DSN, the section (application name), the key, the
// result buffer and its size in bytes, and the length out (may be NULL).
// Returns 1 when the key was read, 0 otherwise (buffer then "").
int INST_ReadFileDSN(const char *fileDsn, const char *appName, const char *key, char *buffer,
                     uint16_t size, uint16_t *outLength);
// The wide forms: sizes and lengths in UTF-16 units; the value is cut at
// size - 1 units, never inside a surrogate pair, and terminated.
int INST_GetPrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *key,
                                  const SQLWCHAR *defaultValue, SQLWCHAR *buffer, int size,
                                  const SQLWCHAR *fileName);
int INST_ReadFileDSNW(const SQLWCHAR *fileDsn, const SQLWCHAR *appName, const SQLWCHAR *key,
                      SQLWCHAR *buffer, uint16_t size, uint16_t *outLength);

// The address of an installer function, or NULL after a message line: one
// naming the library when it cannot be loaded (the next call tries again),
// one naming the program, the function and the library when the function
// is missing.
void *INST_GetProc(const char *name);

// Test seam: the file name of the installer library (NULL restores
// "libodbcinst.so.2") and forgets a library already loaded. Never exported.
void inst_SetLibraryName(const char *name);
