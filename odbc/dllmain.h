// Library attach and detach, as the loader glue (so_entry.cpp) calls them.
#pragma once

#include <cstdint>

enum : uint32_t {
  DLL_PROCESS_DETACH = 0,
  DLL_PROCESS_ATTACH = 1,
  DLL_THREAD_ATTACH = 2,
  DLL_THREAD_DETACH = 3,
};

// reason 1 -> DllProcessAttach (its result), 0 -> DllProcessDetach (1), else 1.
int DllMain(void *module, uint32_t reason, void *reserved);
int DllProcessAttach(void *module);
void DllProcessDetach();
// Module handle kept at attach (the shared object's base address), or nullptr.
void *DrvModuleHandle();
