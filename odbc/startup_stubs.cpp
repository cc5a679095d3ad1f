// Interim answers of units that are not built yet (see startup_stubs.h).
#include "odbc/startup_stubs.h"

int INST_GetPrivateProfileString(const char * /*section*/, const char * /*key*/,
                                 const char * /*defaultValue*/, char *buffer, int size,
                                 const char * /*fileName*/) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}

OdbcEnv *EnvrFirst() { return nullptr; }

bool EnvrHasBusyConnection(const OdbcEnv * /*env*/) { return false; }

void EnvrClose(OdbcEnv * /*env*/) {}

void EnvrFree(OdbcEnv * /*env*/) {}
