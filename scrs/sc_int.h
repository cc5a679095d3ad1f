// Internals shared by the cursor state's files (sc_state.cpp, sc_rowset.cpp).
#pragma once

#include "scrs/cursor_state.h"

// The hooks the ODBC layer installed, or NULL.
const ScsOdbcHooks *scs_p_OdbcHooks();
