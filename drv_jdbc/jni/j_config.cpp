// The JDBC agent's configuration (jar directory and jar list) and its two
// library hooks.
#include "drv_jdbc/jni/j_config.h"

#include <climits>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"

namespace {

constexpr char kSource[] = "drv_jdbc/jni/j_config.cpp";
constexpr uint32_t kValueMax = PATH_MAX;   // read size of one odbcinst.ini value
constexpr char kInstallSubdir[] = "jre/lib/";

// Written at load (and by the test hook), read by every set-up afterwards.
char *g_jarDirectory = nullptr;  // heap; null reads as ""
char *g_jarList = nullptr;       // heap; null reads as the default list

// Without a section every key is absent.
int32_t NoSection(const char * /*key*/, char *buffer, uint32_t size) {
  if (size > 0) buffer[0] = '\0';
  return 0;
}

// New heap text: head, a '/' when head does not end with one, then tail.
char *JoinPath(const char *head, const char *tail) {
  const size_t headLen = strlen(head);
  const bool slash = headLen > 0 && head[headLen - 1] == '/';
  const size_t tailLen = strlen(tail);
  char *text = static_cast<char *>(heap_Malloc(headLen + (slash ? 0 : 1) + tailLen + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, head, headLen);
  size_t n = headLen;
  if (!slash) text[n++] = '/';
  memcpy(text + n, tail, tailLen + 1);
  return text;
}

void Replace(char *jarDirectory, char *jarList) {
  heap_Free(g_jarDirectory);
  heap_Free(g_jarList);
  g_jarDirectory = jarDirectory;
  g_jarList = jarList;
}

}  // namespace

int JDBC_ConfigLoad(JdbcConfigLookup lookup) {
  if (lookup == nullptr) lookup = NoSection;
  char value[kValueMax];

  // The directory: VXLibs as written, else InstallDir + "jre/lib/"; a '/' at the end.
  char *directory = nullptr;
  if (lookup("VXLibs", value, sizeof value) > 0) {
    directory = JoinPath(value, "");
  } else if (lookup("InstallDir", value, sizeof value) > 0) {
    directory = JoinPath(value, kInstallSubdir);
  } else {
    directory = heap_Strdup("");
  }
  if (directory == nullptr) return ERR_NO_MEMORY;

  char *list = heap_Strdup(lookup("JarList", value, sizeof value) > 0 ? value
                                                                       : JDBC_DEFAULT_JAR_LIST);
  if (list == nullptr) {
    heap_Free(directory);
    return ERR_NO_MEMORY;
  }
  Replace(directory, list);
  return 0;
}

const char *JDBC_JarDirectory() { return g_jarDirectory != nullptr ? g_jarDirectory : ""; }

const char *JDBC_JarList() { return g_jarList != nullptr ? g_jarList : JDBC_DEFAULT_JAR_LIST; }

int JDBC_ConfigSet(const char *jarDirectory, const char *jarList) {
  char *directory = heap_Strdup(jarDirectory != nullptr ? jarDirectory : "");
  char *list = heap_Strdup(jarList != nullptr ? jarList : JDBC_DEFAULT_JAR_LIST);
  if (directory == nullptr || list == nullptr) {
    heap_Free(directory);
    heap_Free(list);
    return ERR_NO_MEMORY;
  }
  Replace(directory, list);
  return 0;
}

// The load goes on whatever the section holds: always 1.
int JDBC_LibInit(const AgentLibConfig *config) {
  if (JDBC_ConfigLoad(config != nullptr ? config->lookup : nullptr) != 0)
    log_Write(LOG_ERROR, kSource, __LINE__, "JDBC_LibInit: out of memory, defaults kept");
  const char *section = config != nullptr && config->sectionName != nullptr ? config->sectionName() : "";
  log_Write(LOG_DEBUG, kSource, __LINE__, "JDBC_LibInit: section [%s] jar directory [%s] jar list [%s]",
            section, JDBC_JarDirectory(), JDBC_JarList());
  return 1;
}

// The DTC and XA layers sit beside the agent: the ODBC layer shuts them down
// at unload. The agent keeps nothing that needs it.
int JDBC_LibTerm() { return 1; }

namespace {

int LibraryInit(const AgentLibConfig *config) {
  const int rc = JDBC_LibInit(config);
  JDBC_LibReady = 1;
  return rc;
}

constexpr AgentLibrary kLibrary = {
    .registerAgent = JDBC_RegisterAgent,
    .libInit = LibraryInit,
    .libTerm = JDBC_LibTerm,
    .parseDynCursSensitivity = JDBC_ParseDynCursSensitivity,
    .dynCursSensitivityName = JDBC_DynCursSensitivityName,
};

}  // namespace

const AgentLibrary *JDBC_Library() { return &kLibrary; }
