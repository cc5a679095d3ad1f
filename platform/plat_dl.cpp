// dlopen/dlsym wrappers. dlerror() text is copied into a per-thread buffer at
// the failing call, so that it survives later loader calls of the thread.
#include "platform/plat_dl.h"

#include <dlfcn.h>

#include <cstring>

namespace {

thread_local char t_dlError[512];  // reason of the last failure of this thread

void KeepError(const char *fallback) {
  const char *text = dlerror();
  if (!text) text = fallback;
  size_t len = strlen(text);
  if (len >= sizeof t_dlError) len = sizeof t_dlError - 1;
  memcpy(t_dlError, text, len);
  t_dlError[len] = '\0';
}

}  // namespace

void *plat_DlOpen(const char *path, uint32_t flags) {
  if (!path || !path[0]) {
    KeepError("no library name");
    return nullptr;
  }
  int mode = (flags & PLAT_DL_NOW) ? RTLD_NOW : RTLD_LAZY;
  mode |= (flags & PLAT_DL_GLOBAL) ? RTLD_GLOBAL : RTLD_LOCAL;
  if (flags & PLAT_DL_NOLOAD) mode |= RTLD_NOLOAD;
  dlerror();
  void *lib = dlopen(path, mode);
  if (!lib) KeepError(path);
  return lib;
}

void *plat_DlSym(void *lib, const char *name) {
  if (!name) {
    KeepError("no symbol name");
    return nullptr;
  }
  dlerror();
  void *sym = dlsym(lib ? lib : RTLD_DEFAULT, name);
  if (!sym) KeepError(name);
  return sym;
}

const char *plat_DlError() { return t_dlError; }

bool plat_DlFileOf(const void *address, char *out, unsigned long size) {
  Dl_info info;
  if (address == nullptr || size == 0 || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  const size_t len = strlen(info.dli_fname);
  if (len == 0 || len >= size) return false;
  memcpy(out, info.dli_fname, len + 1);
  return true;
}

bool plat_SanitizerInProcess() {
  static const char *const kRuntimes[] = {"__asan_init", "__tsan_init", "__msan_init", "__hwasan_init"};
  for (const char *name : kRuntimes)
    if (dlsym(RTLD_DEFAULT, name) != nullptr) return true;
  return false;
}
