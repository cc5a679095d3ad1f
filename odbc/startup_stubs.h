// Interim declarations for start-up: functions of units that are not built
// yet. startup_stubs.cpp defines them with the answers the driver gives while
// those units are missing; each unit that lands takes its function over (and
// its header replaces the declaration here).
#pragma once

// The installer binding (INST_GetPrivateProfileString) used at start-up.
#include "odbc/installer.h"

struct OdbcEnv;

// The environment list of the process: its first environment, or NULL. No
// environment exists until the environment unit is built.
OdbcEnv *EnvrFirst();
// True when a call is running on one of the environment's connections (its
// busy marker is set).
bool EnvrHasBusyConnection(const OdbcEnv *env);
// Closes the environment: disconnects and frees its connections.
void EnvrClose(OdbcEnv *env);
// Unlinks the environment from the process list and frees it.
void EnvrFree(OdbcEnv *env);
