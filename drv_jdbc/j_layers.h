// The worker-thread layer, which registration stacks over the cursor layer
// (the cursor layer itself comes in through JDBC_SetCursorLayerInstall, in
// the agent contract header). It copies the holder's current table, replaces
// the slots it serves and points the holder at its own copy. Until its unit
// is built it is a stub that leaves the holder as it is (j_layer_stubs.cpp).
#pragma once

struct AgentHolder;

// Installs the worker-thread layer over holder; ERR_NOT_CAPABLE (nothing
// changes) for a holder with flags 0, else 0.
int TPL_InstallChecked(AgentHolder *holder);
