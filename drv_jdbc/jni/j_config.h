// The JDBC agent's configuration and library hooks. JDBC_LibInit (run from
// the library's constructor, through JDBC_Library) reads where the JDBC
// drivers' jar files are from the driver's own odbcinst.ini section, which
// the ODBC layer hands it (AgentLibConfig):
//   VXLibs      the jar directory, used as written;
//   InstallDir  only without VXLibs: the jar directory is its value + "jre/lib/";
//   JarList     the jar list, ':'-separated; "vavove.vir" when absent.
// Empty values count as absent. A non-empty jar directory always ends with
// '/'. A piece of the jar list that starts with '/' is a path of its own and
// does not take the jar directory in front (the class loader's path list).
// Nothing here comes from the environment.
#pragma once

#include <cstdint>

struct AgentLibConfig;

inline constexpr char JDBC_DEFAULT_JAR_LIST[] = "vavove.vir";

// Reads one key of the driver's section into buffer (size bytes, always
// terminated): the value's length, 0 when the key is missing or empty or the
// value was refused (too long to have been read whole).
typedef int32_t (*JdbcConfigLookup)(const char *key, char *buffer, uint32_t size);

// Runs the configuration rules over lookup (null: no section, every key
// absent) and replaces the jar directory and the jar list. 0, or
// ERR_NO_MEMORY when no memory (the previous values stay).
int JDBC_ConfigLoad(JdbcConfigLookup lookup);

// The jar directory: "" or a text ending with '/'. Valid until the next
// JDBC_ConfigLoad / JDBC_ConfigSet (both run at load, before any connection).
[[nodiscard]] const char *JDBC_JarDirectory();
// The jar list, ':'-separated.
[[nodiscard]] const char *JDBC_JarList();

// Test hook: sets both directly; null gives the default ("" and
// "vavove.vir"). The directory is taken as given. 0, or ERR_NO_MEMORY when
// no memory.
int JDBC_ConfigSet(const char *jarDirectory, const char *jarList);

// Library load hook: runs JDBC_ConfigLoad over the section config names
// (null: none) and logs the result. Returns 1.
int JDBC_LibInit(const AgentLibConfig *config);
// Library unload hook. Returns 1.
int JDBC_LibTerm();
