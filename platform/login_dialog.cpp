// The login dialog: no screen, so every prompt is a cancel (see login_dialog.h).
#include "platform/login_dialog.h"

#include <cstdlib>

int KvbLOGIN(void * /*window*/, const char * /*driverName*/, const char * /*connectString*/,
             char **result, char /*mode*/) {
  if (result != nullptr) *result = nullptr;
  return 0;
}

void KvbLOGIN_Free(char *result) { free(result); }
