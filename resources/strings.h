// Resource strings and version block. The core is build-neutral: each build
// library (strings_u.cpp, strings_a.cpp) defines the table of its build, and
// the platform layer (plat_LoadString, plat_VersionInfo) reads it.
#pragma once

#include <cstdint>

struct ResString {
  uint32_t id;       // resource id
  const char *text;  // UTF-8 text; "\n" is a line break
};

// String ids used by the code.
enum : uint32_t {
  RES_CAPTION = 1,             // caption of every start-up message box
  RES_AGENT_LOADED = 2,
  RES_AGENT_UNLOADED = 3,
  RES_SESSION_DEBUG = 4,
  RES_INIT_ODBC_FAILED = 5,    // DrvInit failure at attach
  RES_NO_INSTALL_DIR = 6,
  RES_INIT_PARAMS_FAILED = 200,
  RES_INIT_NETWORK_FAILED = 201,
  RES_NEEDS_PLATFORM = 202,    // platform refusal at attach
  RES_FILE_NAME = 203,         // the driver's file name
  RES_DESCRIPTION = 204,       // driver description (odbcinst.ini section name)
  RES_VERSION = 205,
  RES_PRODUCT_CODE = 207,
  RES_PLATFORM = 208,
};

// The table of the build that is linked in, sorted by id; *count gets its rows.
const ResString *res_StringTable(uint32_t *count);
// True in the Unicode build (libzoradrvu.so).
bool zora_IsUnicodeBuild();

// Version block constants (language 0x0409).
#define RES_FILE_VERSION_TEXT "1.0"
// The file version in the "##.##.####" form of SQL_DRIVER_VER.
#define RES_DRIVER_VER_TEXT "01.00.0000"
#define RES_PRODUCT_VERSION_TEXT "6.3"
#define RES_BUILD_IDENTIFIER "Version 1.0 as of Mon Jul 09 2012 (Release 6.3 cvsid 00096)"
#define RES_COMPANY_NAME "Tarnwick Software"
#define RES_LEGAL_COPYRIGHT "Copyright (C) Tarnwick Software"
#define RES_PRODUCT_NAME "Tarnwick ODBC"

// The strings both builds share; each build adds 203 and 204.
#define RES_COMMON_STRINGS_LOW                                               \
  {1, "Tarnwick ODBC"}, {2, "Tarnwick ODBC Agent Loaded."},                  \
      {3, "Tarnwick ODBC Agent Unloaded."},                                  \
      {4, "Session debugging is enabled.\nCheck %s for details."},           \
      {5, "Unable to initialize the ODBC layer."},                           \
      {6, "Unable to determine the Tarnwick installation directory."},       \
      {200, "Unable to initialize the working parameters."},                 \
      {201, "Unable to initialize the network layer."},                      \
      {202, "The Tarnwick ODBC driver requires Win32."}
#define RES_COMMON_STRINGS_HIGH {205, "1.0"}, {207, "KVB_VX_ING"}, {208, "WIN32"}
