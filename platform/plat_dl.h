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
// Path of the loaded library (or executable) that holds address, as the
// loader knows it, into out (size bytes); false when none does or it does not
// fit.
bool plat_DlFileOf(const void *address, char *out, unsigned long size);
// Whether a sanitizer runtime (AddressSanitizer, ThreadSanitizer,
// MemorySanitizer, HWAddressSanitizer) is in the process: it owns large
// address ranges and intercepts the loader, which the Java VM's memory-mapped
// class archives do not expect.
bool plat_SanitizerInProcess();
// Reason of the calling thread's last failed plat_DlOpen/plat_DlSym, "" if none.
const char *plat_DlError();
