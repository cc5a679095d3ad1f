// Process information on Linux: ids, user, command line, module path, temp
// directory, tick count.
#pragma once

#include <cstdint>
#include <cstdio>

#define PLAT_PATH_SEP '/'
#define PLAT_MAX_USER_NAME 254u   // longest user name plat_UserName gives, in bytes

uint32_t plat_ProcessId();
uint32_t plat_ThreadId();                 // gettid()
// Effective user's name (getpwuid_r, else $USER), at most 254 bytes, cut on a
// character boundary; "" if unknown. The text lives in a per-thread buffer
// until the thread's next call.
const char *plat_UserName();
// Whole command line with NULs between arguments turned into blanks, read once.
const char *plat_CommandLine();
// argv[0] of the process, read once from /proc/self/cmdline.
const char *plat_Argv0();
// Path of the shared object (or executable) that holds addr; false if unknown
// or if it does not fit into size bytes with its NUL (buf then holds "").
bool plat_ModulePath(const void *addr, char *buf, uint32_t size);
// Base address of the module that holds addr (the "module handle"), or nullptr.
void *plat_ModuleBase(const void *addr);
// $TMPDIR when it is a directory, else "/tmp". Read at each call.
const char *plat_TempDir();
uint64_t plat_TickCountMs();              // monotonic milliseconds
// A 32-bit value that tells this process from the others running at the
// same time: read once per process with getrandom(2), or, when the kernel
// gives no random bytes, mixed from the process id and the monotonic clock.
// A forked child reads a value of its own. Thread-safe.
uint32_t plat_ProcessDiscriminator();

// Results of plat_CreateTempStream.
enum PlatTempResult : int {
  PLAT_TEMP_CREATED = 0,  // *outStream holds the new stream
  PLAT_TEMP_EXISTS = 1,   // a file of that name exists: try another name
  PLAT_TEMP_FAILED = 2,   // any other failure; errno tells why
};
// A private temporary file as a "w+b" stream: path is created exclusively
// (O_RDWR|O_CREAT|O_EXCL|O_CLOEXEC, mode 0600) and its name removed at once,
// so that the file lives exactly as long as the stream and a crash leaves
// nothing behind. *outStream is set only on PLAT_TEMP_CREATED.
[[nodiscard]] int plat_CreateTempStream(const char *path, FILE **outStream);
bool plat_CheckPlatform();                // always true on Linux
