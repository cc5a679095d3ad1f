// The dataset cache: a whole result read from the agent and kept on the
// driver's side (the keys of a keyset-driven cursor, the rows of a static
// cursor, the compared values of values concurrency).
//
// A cache keeps its rows in its owner's RowBuffer while there are at most
// DSC_MEMORY_ROWS of them. A larger result is spilled to two private
// temporary files (a data file and a row-offset index) and the owner's buffer
// then holds only a window of rows, reloaded by DSC_MoveWindow when a caller
// asks for rows outside it. The temporary files have no name in the file
// system (they are unlinked at creation), so they vanish when the cache is
// closed or the process ends, however it ends.
//
// The owner holds, beside the cache: the row buffer (all rows while the
// state is not DSC_SPILLED, the current window while it is) and the window
// start (row number of the buffer's row 0; -1 after a spill until a window
// is loaded; 0 while everything is in memory). Row numbers are 0-based.
//
// Results are internal error numbers (util/errnums.h). A cache belongs to one
// statement and is used under that statement's connection call lock; it takes
// no lock of its own.
#pragma once

#include <cstdint>
#include <cstdio>

struct AgentHolder;
struct RowBuffer;

// DatasetCache::state.
enum : int32_t {
  DSC_EMPTY = 0,    // no files; every row is in the owner's buffer
  DSC_OPEN = 1,     // files created, nothing written yet
  DSC_SPILLED = 2,  // rows are in the files; the owner's buffer holds a window
};

inline constexpr int32_t DSC_MEMORY_ROWS = 5000;  // most rows kept without files
inline constexpr int32_t DSC_BATCH_ROWS = 200;    // rows asked per DRV_Fetch while filling

struct DatasetCache {
  int32_t state;       // DSC_EMPTY, DSC_OPEN or DSC_SPILLED
  FILE *dataFile;      // header, column descriptors and rows; NULL while DSC_EMPTY
  FILE *indexFile;     // one 8-byte data-file offset per row; NULL while DSC_EMPTY
  int32_t windowSize;  // rows a window holds; 5000 at DSC_Init, raised by DSC_MoveWindow
  int32_t fileRows;    // rows in the files while DSC_SPILLED; else 0
};

// State DSC_EMPTY, no files, window size 5000.
void DSC_Init(DatasetCache *cache);
// Reads the whole result of the executed agent statement through the
// holder's DRV_Fetch, in batches of DSC_BATCH_ROWS, into the cache; rows is
// the owner's row buffer, emptied first. The cache must be empty (callers
// DSC_Close it before filling again). When the buffer grows past
// DSC_MEMORY_ROWS everything is spilled to the files, and the owner must then
// set its window start to -1. *outCount (when given) receives the rows read.
// Returns 0; 15 for a missing cache or buffer, or when the files cannot be
// created (the rows read stay in memory; *outCount is not stored) or
// written (the files and the buffer are released at once: the cache is
// empty); for these two a record on the agent statement names the
// temporary folder and the system's error ("Temporary folder /tmp is full:
// No space left on device"). The agent's error when a fetch fails (the rows
// read before stay, in memory or in the files, and *outCount is stored).
[[nodiscard]] int DSC_Fill(DatasetCache *cache, AgentHolder *holder, uint32_t agentStmt,
                           RowBuffer *rows, int32_t *outCount);
// Makes rows [first, first + count) available in the owner's buffer and keeps
// *windowStart up to date. A cache that never spilled holds every row
// already: 0 at once, *windowStart 0. A spilled cache reloads a window
// (at least 2 * count rows, the window size staying raised) centred on the
// rows asked for, unless the current one already holds them. 0, or ERR_GENERAL when
// the window cannot be read (the buffer is then empty).
[[nodiscard]] int DSC_MoveWindow(DatasetCache *cache, int32_t first, int32_t count,
                                 int32_t *windowStart, RowBuffer *rows);
// Loads rows [start, start + size) of a spilled cache (cut at its last row)
// into the owner's buffer, which becomes the window, and sets *windowStart
// to start; the window size is not changed. For an owner that places its
// windows itself. The rows are found through the row-offset index: the cost
// does not depend on start. 0, or 15 when the cache is not spilled, start is
// not a row of it, size is not positive, or the read fails (the buffer is
// then empty).
[[nodiscard]] int DSC_LoadWindow(DatasetCache *cache, int32_t start, int32_t size, int32_t *windowStart,
                                 RowBuffer *rows);
// Writes row bufferRow of rows (the owner's buffer, or one of its shape) as
// row `row` of a spilled cache, so that a window loaded later holds it. A
// cache that is not spilled keeps its rows in the owner's buffer: 0 at once.
// 0; ERR_GENERAL for a row outside the files, another shape, or a failed
// write (the row then keeps its earlier bytes or reads as the new ones).
[[nodiscard]] int DSC_StoreRow(DatasetCache *cache, int32_t row, const RowBuffer *rows, int32_t bufferRow);
// Closes both files, which removes them, and sets DSC_EMPTY. Callable at any
// time; the window size keeps its value.
void DSC_Close(DatasetCache *cache);

// --- File format --------------------------------------------------------------
// Data file: column count (u16 widened to 4 bytes), row count (i32), one
// 8-byte descriptor per column (buffer tag, element width; 16 for the
// pointer tags), then the rows: each its length in bytes (a varint, see
// below), then one cell after the other in column order. A cell is an
// indicator byte: 0 when a value follows; 0x80 when a
// 16-bit indicator follows (and no value); any other byte is the indicator
// itself as a signed 8-bit number (0xFF NULL), with no value. The value, by
// tag: nothing for BT_NONE; the numeric and date-time tags their
// BT_FixedWidth bytes of the cell; the pointer tags and the length-prefixed
// tags a length in units (bytes, or UTF-16 units for 26 and 27) as an
// unsigned LEB128 varint, then that many units; every other tag up to 27 a
// varint n and the first n bytes of the cell, where the cell's other bytes
// are zero (its trailing zero bytes are not stored, so a NUL-terminated or
// short value takes its own length, not the cell's). Tags above 27 are
// refused. So NULL, an empty value and a long one stay distinct, and no
// value takes more room than its own bytes and a few more.
// Index file: one i64 data-file offset per row (the offset of its
// length), entry r at 8 * r, so that any row is read without reading the
// rows before it. Native byte order; both files are private to the process.

// Direction 0 writes rows firstRow.. of the buffer as a new data set (both
// files emptied first); direction 1 rebuilds the buffer and reads into it at
// most maxRows rows (all remaining when maxRows <= 0) from row firstRow of
// the data set. 1 on success, 0 on failure (among others: no columns, or
// firstRow not below the row count).
[[nodiscard]] int DSC_FileXfer(int32_t direction, FILE *dataFile, FILE *indexFile, RowBuffer *rows,
                               int32_t firstRow, int32_t maxRows);
// Appends every row of the buffer to files written by DSC_FileXfer and raises
// the header's row count. The buffer must have the shape written first (not
// checked). 1 on success (at once for a buffer without rows), 0 on failure.
[[nodiscard]] int DSC_FileAppend(FILE *dataFile, FILE *indexFile, RowBuffer *rows);
// Replaces data-set row fileRow by row bufferRow of the buffer (of the shape
// written): the row is appended to the data file and its index entry points
// to it. 1 on success, 0 on failure (fileRow not below the row count,
// another column count, a failed write).
[[nodiscard]] int DSC_FileReplaceRow(FILE *dataFile, FILE *indexFile, const RowBuffer *rows, int32_t bufferRow,
                                     int32_t fileRow);
