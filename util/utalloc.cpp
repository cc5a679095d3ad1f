// The fatal allocator and its companions. s_alloc and s_realloc are the only
// allocations in the driver that end the process on exhaustion; everything
// else reports "no memory" as an ordinary error. The failure line goes to
// the trace file through the logger or, without one, to stderr: the process
// ends right after it, and it is the one line the driver ever writes there.
#include "util/utalloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/heap.h"
#include "util/log.h"

namespace {
// Set only where a console was created for the process, which never happens
// on Linux; kept so the pause path reads as it would elsewhere.
constinit bool g_consoleFlag = false;

// Text for numbers the runtime has no description for. Per thread, so that
// two threads formatting unknown numbers do not overwrite each other.
thread_local char t_unknownErrno[32];
}  // namespace

void *s_alloc(uint64_t count, uint64_t size) {
  if (count == 0 || size == 0) count = size = 1;
  void *block = heap_Calloc(count, size);
  if (!block) {
    // The source position is fixed text: trace readers match on it.
    sys_OutOfMemory("util/utalloc", 44, "s_alloc: out of memory");
  }
  return block;
}

void *s_realloc(void *block, uint64_t size) {
  // A size of 0 would free the block and hand back nothing (or a block of no
  // use); it is treated as running out, the same way on every C runtime.
  void *grown = size == 0 ? nullptr : heap_Realloc(block, size);
  if (!grown) {
    sys_OutOfMemory("util/utalloc", 58, "s_realloc: out of memory");
  }
  return grown;
}

char *s_strdup(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(s_alloc(n, 1));
  memcpy(copy, text, n);
  return copy;
}

void sys_OutOfMemory(const char *source, int32_t line, const char *what) {
  log_Write(LOG_ERROR, source, line, "%s", what);
  if (!log_HasHandler()) {
    fputs(what, stderr);
    fputc('\n', stderr);
  }
  sys_FatalExit(1);
}

void sys_FatalExit(uint32_t status) {
  sys_ConsolePause();
  exit(static_cast<int>(status));
}

// Waits for RETURN before a fatal exit when the process owns a fresh console.
// A Linux process never owns one, so this only prints when the flag was set.
void sys_ConsolePause() {
  if (!g_consoleFlag) return;
  const char *name = log_ProgramName();
  fprintf(stderr, "\nPress RETURN to exit %s", name ? name : "");
  fflush(stderr);
  (void)getchar();
}

// A terminal is never created for the process on Linux: the flag stays clear.
void sys_ConsoleCheck() { g_consoleFlag = false; }

const char *sys_ErrnoText(int32_t error) {
  // strerrordesc_np gives the runtime's fixed text, or nullptr for a number
  // it does not know (negative ones included), without touching errno.
  const char *text = strerrordesc_np(error);
  if (text) return text;
  snprintf(t_unknownErrno, sizeof t_unknownErrno, "Unknown error %u",
           static_cast<unsigned>(error));
  return t_unknownErrno;
}

char *str_CopyEnd(char *target, const char *source) {
  size_t n = strlen(source);
  memcpy(target, source, n + 1);
  return target + n;
}
