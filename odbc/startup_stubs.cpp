// Interim answers of units that are not built yet (see startup_stubs.h).
#include "odbc/startup_stubs.h"
