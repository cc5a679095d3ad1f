// The fatal allocator: s_alloc never returns without memory. On exhaustion it
// writes one ERROR line through the logger and ends the process with status 1.
// Also: the process exit those failures use, errno texts, and str_CopyEnd.
#pragma once

#include <cstdint>

// Zeroed block of count * size bytes; 1 byte when either is 0. Never nullptr.
void *s_alloc(uint64_t count, uint64_t size);
// realloc that ends the process when no block comes back (size 0 included).
void *s_realloc(void *block, uint64_t size);
// Copy of a NUL-terminated text in an s_alloc block.
char *s_strdup(const char *text);

// Console pause (a no-op on Linux: the console flag is never set), then exit(status).
[[noreturn]] void sys_FatalExit(uint32_t status);
// Ends the process after an allocation that must not fail did: the line
// "<what>" goes to the log (source and line as given) and, when no log
// handler takes it, to stderr, the one line the driver ever writes there.
// Then sys_FatalExit(1).
[[noreturn]] void sys_OutOfMemory(const char *source, int32_t line, const char *what);
void sys_ConsolePause();
void sys_ConsoleCheck();
// Runtime text for an errno value, else "Unknown error %u" (thread-local buffer).
const char *sys_ErrnoText(int32_t error);

// Copies source with its NUL into target; returns a pointer to the NUL written.
char *str_CopyEnd(char *target, const char *source);
