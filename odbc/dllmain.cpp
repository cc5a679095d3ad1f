// Process attach and detach of the driver library.
#include "odbc/dllmain.h"

namespace {
void *g_module = nullptr;  // base address of the loaded library
}  // namespace

void *DrvModuleHandle() { return g_module; }

int DllProcessAttach(void *module) {
  g_module = module;
  return 1;
}

void DllProcessDetach() {}

int DllMain(void *module, uint32_t reason, void * /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return DllProcessAttach(module);
    case DLL_PROCESS_DETACH:
      DllProcessDetach();
      return 1;
    default:
      return 1;
  }
}
