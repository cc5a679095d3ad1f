// Block fetch: one Java call reads many rows of a ResultSet into native
// memory (the embedded class tarnwick/support/RowBlock), and the rows are
// copied from there into the row buffer's cells. The values, NULL
// indicators and cuts are those of the per-cell getters of j_fetch.cpp; only
// the number of crossings of the JNI boundary changes (one per block instead
// of about two per cell).
//
// The reader belongs to the statement's current ResultSet: it is made at the
// first block fetch of a result, reused while the ResultSet and the row
// buffer's shape stay, and dropped with the result (JDBC_RowBlockDrop). When
// it cannot be made, the record stays without reader for that ResultSet and
// its later fetches take the per-cell path without trying again. The
// reader asks the ResultSet for portions of about a megabyte of block rows
// (at most 10,000 rows, never fewer than the statement's fetch size), so
// that a driver that streams a result makes fewer round trips than one per
// ODBC block (JDBC_FetchPortion). A result with long columns starts at the
// statement's fetch size and widens as its rows are read, by the largest
// long values seen in one row and never beyond the rows seen so far.
// Everything runs inside an agent operation (thread attached, frame pushed).
#pragma once

#include <jni.h>

#include <cstdint>

struct AgentStmtRec;
struct ColDesc;
struct RowBuffer;

// The kinds a RowBlock reads (the constants of RowBlock.java).
enum RowBlockKind : int32_t {
  RBK_BOOLEAN = 1,
  RBK_BYTE = 2,
  RBK_SHORT = 3,
  RBK_INT = 4,
  RBK_FLOAT = 5,
  RBK_DOUBLE = 6,
  RBK_DATE = 7,
  RBK_TIME = 8,
  RBK_TIMESTAMP = 9,
  RBK_STRING = 10,   // bytes of String.getBytes()
  RBK_WSTRING = 11,  // UTF-16 units
  RBK_BYTES = 12,
  RBK_ZONED_TIMESTAMP = 13,  // a timestamp with time zone, stored as RBK_TIMESTAMP: the
                             // local date-time of the VM's default zone
  RBK_LONG_STRING = 14,      // as RBK_STRING up to the cap; a longer value kept aside in Java
  RBK_LONG_WSTRING = 15,     // as RBK_WSTRING up to the cap; a longer value kept aside
  RBK_LONG_BYTES = 16,       // as RBK_BYTES up to the cap; a longer value kept aside
};

// Bytes (UTF-16 units for RBK_LONG_WSTRING) of a long value carried in the
// block itself; a longer one is taken from the reader one call per value.
inline constexpr int32_t JDBC_BLOCK_LONG_INLINE = 256;

// The reader of the statement's current result (heap; AgentStmtRec::rowBlock).
struct AgentRowBlock {
  jobject reader;       // global: the tarnwick.support.RowBlock; null: none could be made for rs
  jobject rs;           // global: the ResultSet it reads
  uint8_t *data;        // heap: capacity rows of rowBytes each
  uint32_t capacity;    // rows the memory holds
  uint32_t rowBytes;    // bytes of one row
  int32_t colCount;     // columns of the shape below
  uint32_t *shape;      // heap: per column its tag, width and offset in a row (3 each)
  bool anyLong;         // a column of the shape is a long one (BT_IsPointer)
  uint32_t portion;     // fetch size in force on rs as far as known (asked, or the setting); 0: unknown
  uint64_t rowsSeen;    // rows of rs this reader stored
  uint64_t longRowMax;  // most bytes of long values in one of those rows
};

// The fetch size a streamed result is asked for: rows of rowBytes bytes of
// block row plus longRowMax bytes of long values each, as many as about a
// megabyte holds, between 1 and 10,000. A result with long columns
// (anyLong) asks for no more rows than rowsSeen, the rows it has read so
// far, so a portion is at most the size of the sample its row size comes
// from. Below the statement's fetch size setting (> 0) the setting holds and
// is returned; with no setting (<= 0) a result with long columns keeps the
// JDBC driver's default and 0 is returned. Pure.
[[nodiscard]] uint32_t JDBC_FetchPortion(uint32_t rowBytes, uint64_t longRowMax, uint64_t rowsSeen, bool anyLong,
                                         int32_t setting);

// True when every column of rows can be read by a block (the fixed-width
// scalar, date-time, text and binary cells, and the long ones: their values
// go to fresh heap blocks as the per-cell getters put them).
[[nodiscard]] bool JDBC_RowBlockFits(const RowBuffer *rows, bool wideBuild);

// The same test on column descriptions, before a buffer is shaped from them.
[[nodiscard]] bool JDBC_RowBlockFitsDescs(const ColDesc *cols, uint16_t count, bool wideBuild);

// Answer of JDBC_RowBlockFill when no reader could be made (the class not
// defined, no memory, a block too large for a direct buffer), now or at an
// earlier fetch of the same ResultSet: nothing was read, nothing recorded;
// the caller reads the rows cell by cell.
inline constexpr int JDBC_BLOCK_NOT_TAKEN = -1;

// Reads up to want rows of stmt->jRs into rows (shaped for at least want
// rows). *outRows whole rows were stored (values and indicators) and
// *outEnded tells whether the result has no more rows. Long values stop a
// block early (at least one row) once they reach about a megabyte. 0,
// JDBC_BLOCK_NOT_TAKEN, or the error number of the exception that stopped
// the read (posted on the statement); the rows before it stand.
[[nodiscard]] int JDBC_RowBlockFill(AgentStmtRec *stmt, RowBuffer *rows, uint32_t want,
                                    uint32_t *outRows, bool *outEnded);

// True when no reader could be made for the statement's current ResultSet
// (its fetches go cell by cell).
[[nodiscard]] bool JDBC_RowBlockRefused(const AgentStmtRec *stmt);

// Releases the statement's reader and its memory (nothing when none).
void JDBC_RowBlockDrop(AgentStmtRec *stmt);
