// The driver's own odbcinst.ini section and the driver-level settings read
// from it, and the installer's setup exports. The ODBC layer, its trace and
// the JDBC agent (through DrvAgentLibConfig) all read their settings here.
#pragma once

#include <cstdint>

#include "odbc/core/zora_api.h"

struct AgentLibConfig;

// Name of the driver's own odbcinst.ini section, found once: the first
// driver section whose Driver value resolves to this library's file, else
// the section named by string 204 of the build.
[[nodiscard]] const char *DrvSectionName();

// Reads the key valueName of the driver's odbcinst.ini section into buffer
// (size bytes, always terminated when size > 0). A missing or empty key, or
// a value that does not fit, gives defaultValue, cut to fit. Returns the
// length of what buffer holds. subkey has no INI counterpart and is ignored
// (the only one in use is "ODBC").
int32_t GetSetupRegistryValue(const char *subkey, const char *valueName, const char *defaultValue,
                              char *buffer, uint32_t size);

// What the library load hands the JDBC agent: this section's name and its
// keys through GetSetupRegistryValue. The record is constant.
[[nodiscard]] const AgentLibConfig *DrvAgentLibConfig();

// Test seam: replaces the odbcinst.ini reader (SQLGetPrivateProfileString's
// signature) and forgets the section found; nullptr restores the installer
// binding. Not exported.
typedef int (*DrvProfileReader)(const char *section, const char *key, const char *defaultValue,
                                char *buffer, int size, const char *fileName);
void drv_SetProfileReader(DrvProfileReader reader);

// Exports of both builds for the ODBC installer: the driver description
// (string 204) and the setup key "SOFTWARE\Tarnwick Software\<description>",
// cut to size characters and terminated. Both return 1.
ZORA_API int GetSetupDatabase(char *buffer, int size);
ZORA_API int GetSetupRegistry(char *buffer, int size);
