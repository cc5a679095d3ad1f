// Loading shared libraries at run time (dlopen/dlsym/dlerror behind our own
// calls). A library once loaded is never closed: the driver keeps function
// pointers into libodbcinst and libjvm for the life of the process.
#pragma once

#include <cstdint>

enum : uint32_t {
  PLAT_DL_NOW = 0x1,     // resolve every symbol at load (else lazily)
  PLAT_DL_GLOBAL = 0x2,  // make the symbols available to later loads (else local)
  PLAT_DL_NOLOAD = 0x4,  // only find a library that is loaded already
};

// Loads (or finds) the library; its handle, or nullptr with the reason kept
// for plat_DlError.
void *plat_DlOpen(const char *path, uint32_t flags);
// Address of a symbol of the library, or of the process's global scope when
// lib is nullptr; nullptr with the reason kept for plat_DlError.
void *plat_DlSym(void *lib, const char *name);
// Reason of the calling thread's last failed plat_DlOpen/plat_DlSym, "" if none.
const char *plat_DlError();
