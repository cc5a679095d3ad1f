// Library attach and detach (the loader glue in so_entry.cpp calls DllMain
// from the shared object's constructor and destructor), the driver-wide
// initialisation of the ODBC layer and start-up messages. The driver-level
// settings of the driver's own odbcinst.ini section are odbc/core/drv_section.h's.
#pragma once

#include "odbc/core/drv_section.h"
#include "odbc/core/zora_api.h"

#include <cstdint>

enum : uint32_t {
  DLL_PROCESS_DETACH = 0,
  DLL_PROCESS_ATTACH = 1,
  DLL_THREAD_ATTACH = 2,
  DLL_THREAD_DETACH = 3,
};

// reason 1 -> DllProcessAttach (its result), 0 -> DllProcessDetach (1), else 1.
int DllMain(void *module, uint32_t reason, void *reserved);
// Attach: keeps the module, initialises the agent and the ODBC layer, opens
// the trace. Returns 0 when the ODBC layer cannot be initialised: the library
// then stays uninitialised and every ODBC call answers SQL_ERROR.
int DllProcessAttach(void *module);
// Detach: frees what attach built, closes the trace and the agent.
void DllProcessDetach();
// Module handle kept at attach (the shared object's base address), or nullptr.
void *DrvModuleHandle();
// Path of the library file kept at attach ("" before).
const char *DrvModulePath();

// Creates the four handle tables with their locks, once per process, and sets
// the library-initialised flag. 0 on success (also when already done), -1
// when a table cannot be created (nothing is left behind).
int DrvInit();
// Frees every environment that has no call running, then, when none was
// left behind, the handle tables; clears the library-initialised flag. 0.
int DrvTerm();

// Message box with the caption of string 1; returns the box's answer.
int DrvShowMessage(const char *text, uint32_t style);
// Shows text unless the application chose quiet mode: 0 when nothing is
// shown, else the box's answer. owner is not used.
int DrvMessageBox(void *owner, const char *text, const char *caption, uint32_t style);

// The legacy loader entry points, for a host that drives attach and detach
// itself. The shared object's constructor has normally attached already:
// LibMain then answers 1 without attaching twice, else it attaches (1, or 0
// when the attach is refused). WEP detaches when attached; 1. The arguments
// after the module, and WEP's flag, are not used.
ZORA_API int LibMain(void *module, uint16_t dataSegment, uint16_t heapSize, char *cmdLine);
ZORA_API int WEP(int flag);
