// Test helper: loads a driver library as a Driver Manager does (its
// constructor attaches), then drives the legacy entry points LibMain and WEP
// and probes the library with SQLAllocHandle after each. Prints one line:
// "<LibMain> <alloc> <WEP> <alloc> <WEP again> <LibMain> <alloc>", where
// alloc is SQLAllocHandle(SQL_HANDLE_ENV)'s return code. With a second
// argument "wep" it only calls WEP and exits, leaving the unload's detach to
// run after it. Exit status: 0 ran, 2 usage, 3 not loaded, 4 an export missing.
#include <dlfcn.h>
#include <sql.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using LibMainFn = int (*)(void *, uint16_t, uint16_t, char *);
using WepFn = int (*)(int);
using AllocFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *);
using FreeFn = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);

AllocFn g_alloc;
FreeFn g_free;

int Probe() {
  SQLHANDLE env = SQL_NULL_HANDLE;
  const SQLRETURN rc = g_alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  if (SQL_SUCCEEDED(rc)) g_free(SQL_HANDLE_ENV, env);
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) return 2;
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  auto libMain = reinterpret_cast<LibMainFn>(dlsym(lib, "LibMain"));
  auto wep = reinterpret_cast<WepFn>(dlsym(lib, "WEP"));
  g_alloc = reinterpret_cast<AllocFn>(dlsym(lib, "SQLAllocHandle"));
  g_free = reinterpret_cast<FreeFn>(dlsym(lib, "SQLFreeHandle"));
  if (!libMain || !wep || !g_alloc || !g_free) return 4;
  if (argc == 3) {
    const int detached = wep(0);
    printf("%d %d\n", detached, Probe());
    return 0;
  }
  const int again = libMain(nullptr, 0, 0, nullptr);
  const int during = Probe();
  const int detached = wep(0);
  const int after = Probe();
  const int detachedAgain = wep(0);
  unsetenv("KVB_DEBUGFILE");  // the second attach opens no trace of its own
  const int reattached = libMain(nullptr, 0, 0, nullptr);
  printf("%d %d %d %d %d %d %d\n", again, during, detached, after, detachedAgain, reattached,
         Probe());
  return 0;
}
