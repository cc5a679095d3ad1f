// The driver's own odbcinst.ini section and its keys: which section is the
// driver's, the driver-level settings read from it (for the ODBC layer, the
// trace and the JDBC agent), and the installer's setup exports.
//
// The section is found on first use and kept for the process; reads go
// through the installer binding (or a test's reader) into a fixed buffer.
#include "odbc/core/drv_section.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "odbc/core/installer.h"
#include "platform/plat_proc.h"
#include "platform/plat_res.h"
#include "platform/plat_sync.h"
#include "resources/strings.h"
#include "util/log.h"

namespace {

constexpr char kSource[] = "odbc/core/drv_section.cpp";
constexpr char kIniFile[] = "odbcinst.ini";
constexpr uint32_t kIniValueMax = PATH_MAX;  // read size of every odbcinst.ini value
constexpr uint32_t kSectionListMax = 8192;   // the NUL-separated list of driver sections
constexpr uint32_t kSectionMax = 512;        // longest section name kept
constexpr uint32_t kDescriptionMax = 128;    // string 204 inside the setup key

// The driver section, found on first use and kept for the process.
constinit PlatLock g_sectionLock = PLAT_LOCK_INITIALIZER;
bool g_sectionFound = false;                                // under g_sectionLock
char g_section[kSectionMax];                                // written once under g_sectionLock
constinit std::atomic<DrvProfileReader> g_reader{nullptr};  // nullptr: the installer binding

int ReadProfile(const char *section, const char *key, char *buffer, int size) {
  DrvProfileReader reader = g_reader.load(std::memory_order_acquire);
  if (reader == nullptr) reader = INST_GetPrivateProfileString;
  // libodbcinst refuses a NULL default and may leave a cut value unterminated:
  // "" and a zeroed buffer that is terminated here.
  memset(buffer, 0, static_cast<size_t>(size));
  const int n = reader(section, key, "", buffer, size, kIniFile);
  buffer[size - 1] = '\0';
  return n < 0 ? 0 : n;
}

// Reads key of section into value (kIniValueMax bytes). Returns the value's
// length; 0 when the key is missing or empty, or when the answer may have
// been cut (value then "").
uint32_t ReadIniValue(const char *section, const char *key, char *value) {
  const int n = ReadProfile(section, key, value, static_cast<int>(kIniValueMax));
  if (n >= static_cast<int>(kIniValueMax) - 3) {
    log_Write(LOG_ERROR, kSource, __LINE__, "odbcinst.ini [%s] %s: value too long, ignored",
              section, key);
    value[0] = '\0';
    return 0;
  }
  return static_cast<uint32_t>(strlen(value));
}

// Copies text into buffer, cut to size - 1 bytes and terminated; the length copied.
int32_t CopyCut(char *buffer, uint32_t size, const char *text) {
  if (buffer == nullptr || size == 0) return 0;
  size_t len = strlen(text);
  if (len > size - 1) len = size - 1;
  memcpy(buffer, text, len);
  buffer[len] = '\0';
  return static_cast<int32_t>(len);
}

// True when the Driver value of section resolves to the file own.
bool SectionNamesFile(const char *section, const char *own) {
  char driver[kIniValueMax];
  if (ReadIniValue(section, "Driver", driver) == 0) return false;
  char resolved[PATH_MAX];
  return realpath(driver, resolved) != nullptr && strcmp(resolved, own) == 0;
}

// Finds the driver section (g_sectionLock held): the first driver section
// whose Driver resolves to the file holding this code, else string 204.
void FindSection() {
  char self[PATH_MAX];
  char own[PATH_MAX];
  if (plat_ModulePath(reinterpret_cast<const void *>(&FindSection), self, sizeof self) &&
      realpath(self, own) != nullptr) {
    // A NULL section lists the driver sections, NUL-separated, without [ODBC].
    char list[kSectionListMax];
    int n = ReadProfile(nullptr, "", list, static_cast<int>(kSectionListMax));
    if (n > static_cast<int>(kSectionListMax) - 2) n = static_cast<int>(kSectionListMax) - 2;
    for (const char *name = list; name < list + n && *name != '\0'; name += strlen(name) + 1) {
      if (strlen(name) < kSectionMax && SectionNamesFile(name, own)) {
        CopyCut(g_section, sizeof g_section, name);
        break;
      }
    }
  }
  if (g_section[0] == '\0') plat_LoadString(RES_DESCRIPTION, g_section, sizeof g_section);
}

}  // namespace

const char *DrvSectionName() {
  plat_LockEnter(&g_sectionLock);
  if (!g_sectionFound) {
    FindSection();
    g_sectionFound = true;
  }
  plat_LockLeave(&g_sectionLock);
  return g_section;
}

void drv_SetProfileReader(DrvProfileReader reader) {
  plat_LockEnter(&g_sectionLock);
  g_reader.store(reader, std::memory_order_release);
  g_sectionFound = false;
  g_section[0] = '\0';
  plat_LockLeave(&g_sectionLock);
}

namespace {
// The agent's configuration keys, read with the rules of the driver-level keys.
int32_t AgentSectionLookup(const char *key, char *buffer, uint32_t size) {
  return GetSetupRegistryValue("ODBC", key, "", buffer, size);
}
constexpr AgentLibConfig kAgentLibConfig = {DrvSectionName, AgentSectionLookup};
}  // namespace

const AgentLibConfig *DrvAgentLibConfig() { return &kAgentLibConfig; }

int32_t GetSetupRegistryValue(const char * /*subkey*/, const char *valueName,
                              const char *defaultValue, char *buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const char *fallback = defaultValue != nullptr ? defaultValue : "";
  if (valueName == nullptr) return CopyCut(buffer, size, fallback);
  char value[kIniValueMax];
  const uint32_t len = ReadIniValue(DrvSectionName(), valueName, value);
  if (len == 0) return CopyCut(buffer, size, fallback);
  if (len > size - 1) {
    // Cutting a setting (a file name, a directory) would change its meaning:
    // the default stands, as it does for a registry value too long to read.
    log_Write(LOG_ERROR, kSource, __LINE__, "odbcinst.ini [%s] %s: value longer than %u, ignored",
              DrvSectionName(), valueName, size - 1);
    return CopyCut(buffer, size, fallback);
  }
  return CopyCut(buffer, size, value);
}

extern "C" int GetSetupDatabase(char *buffer, int size) {
  if (buffer != nullptr && size > 0)
    plat_LoadString(RES_DESCRIPTION, buffer, static_cast<uint32_t>(size));
  return 1;
}

extern "C" int GetSetupRegistry(char *buffer, int size) {
  char description[kDescriptionMax];
  plat_LoadString(RES_DESCRIPTION, description, sizeof description);
  if (buffer != nullptr && size > 0) {
    char key[kDescriptionMax + 32];
    snprintf(key, sizeof key, "SOFTWARE\\Tarnwick Software\\%s", description);
    CopyCut(buffer, static_cast<uint32_t>(size), key);
  }
  return 1;
}
