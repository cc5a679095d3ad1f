// ELF load and unload glue: the shared library's constructor and destructor
// stand in for the Windows loader's process attach and detach. A constructor
// cannot fail a dlopen; a refused attach leaves the library uninitialised, and
// every ODBC call then returns SQL_ERROR.
#include "odbc/entry/dllmain.h"
#include "platform/plat_proc.h"

namespace {
__attribute__((constructor)) void so_Attach() {
  DllMain(plat_ModuleBase(reinterpret_cast<const void *>(&so_Attach)), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void so_Detach() {
  DllMain(plat_ModuleBase(reinterpret_cast<const void *>(&so_Attach)), DLL_PROCESS_DETACH, nullptr);
}
}  // namespace
