// The two layers that registration stacks over the JDBC agent's table: the
// cursor layer and the worker-thread layer. Each copies the holder's current
// table, replaces the slots it serves and points the holder at its own copy.
// Until their units are built they are stubs that leave the holder as it is
// (j_layer_stubs.cpp); those units replace this header's declarations with
// their own and drop the stubs.
#pragma once

struct AgentHolder;

// Installs the cursor layer over holder; 0.
int SCS_LayerInstall(AgentHolder *holder);
// Installs the worker-thread layer over holder; 43 (nothing changes) for a
// holder with flags 0, else 0.
int TPL_InstallChecked(AgentHolder *holder);
