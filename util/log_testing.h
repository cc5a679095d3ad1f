// Test hooks of the logger; not for driver code.
#pragma once

// Back to the state of a fresh process: every still-linked handler is unlinked
// (linked to itself, close callback not run, record not freed), lines go
// nowhere until the next handler is created, and the program name and time
// source are cleared.
void log_TestReset();
