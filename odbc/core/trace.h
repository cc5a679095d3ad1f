// The driver's own trace files: the ODBC trace (one line per call, its
// arguments and result, and the handlers' lines) and the XA layer's trace.
// Both take their name from KVB_DEBUGFILE, else from the DebugFile key of the
// driver's odbcinst.ini section; the XA trace appends "-xa" to that name.
//
// Every trace site tests TRC_Level before it formats anything, without a
// lock: the level and the stream pointers are relaxed atomics, so that test
// costs one load. Writers then take the trace lock and check their stream
// again, so a line is either written whole or not at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

struct MemPool;

// Trace kinds of TRC_Open/TRC_Close.
enum : int32_t {
  TRC_ODBC = 0,  // the ODBC trace, opened at library attach
  TRC_XA = 1,    // the XA trace, opened by the XA layer
};

// Trace levels.
enum : int32_t {
  TRC_OFF = 0,     // no stream open
  TRC_STDERR = 1,  // the streams are the standard error stream
  TRC_FILES = 2,   // the streams are files
};

// Process-wide level; written only by TRC_Open/TRC_Close.
extern constinit std::atomic<int32_t> TRC_Level;
// Stream of the XA trace, nullptr while closed; the XA layer opens its trace
// when this is nullptr. Written only by TRC_Open/TRC_Close.
extern constinit std::atomic<FILE *> TRC_XaStream;

// True when any trace is on: the test every trace site makes first.
inline bool TRC_On() { return TRC_Level.load(std::memory_order_relaxed) != TRC_OFF; }

// Stream of the ODBC trace, nullptr while closed (the logger's handler is
// created on it at attach).
[[nodiscard]] FILE *TRC_OdbcStream();

// Opens the trace of the kind when a name is configured and the kind is not
// open yet, and writes its header. A name that cannot be created leaves the
// kind off; nothing is ever reported.
void TRC_Open(int32_t kind);

// Writes the footer and closes the trace of the kind (the standard error
// stream stays open); nothing when it is not open. The level drops to
// TRC_OFF when no trace is open any more.
void TRC_Close(int32_t kind);

// One line into the ODBC trace: the formatted text and a line break, flushed.
// Nothing while the level is TRC_OFF or the ODBC trace is closed.
[[gnu::format(printf, 1, 2)]] void TRC_Printf(const char *format, ...);

// One line into the XA trace; with withThreadId not 0 the line starts with
// "[<thread id>] ". Nothing while the level is TRC_OFF or the XA trace is closed.
[[gnu::format(printf, 2, 3)]] void TRC_XaPrintf(int withThreadId, const char *format, ...);

// The file name of the kind built from a configured name: the escapes $H
// ("/", the root), $P (process id), $T (local time %Y%m%d-%H%M%S), $U (user
// name) and $$ ("$") replaced, letters in either case; any other "$x" pair and
// a trailing "$" dropped; "-xa" appended for TRC_XA. The NUL-terminated name
// is a finished object of the caller's pool.
[[nodiscard]] const char *TRC_BuildFileName(MemPool *pool, const char *configured, int32_t kind);
