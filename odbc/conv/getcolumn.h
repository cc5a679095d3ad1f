// GetColumn: one cell of a row buffer into one application buffer, in any C
// type. Every path that hands result data to the application comes here:
// SQLFetch and SQLGetData, the block fetches that fill bound columns, and the
// return of procedure output parameters. GetColumn settles what belongs to
// the cell rather than to the value (column and row checks, the bookmark
// column, SQL_C_DEFAULT and SQL_ARD_TYPE, NULL and the indicator, long values
// handed over in pieces, continuation over several SQLGetData calls); the
// converters of conv_text.h, conv_numeric.h and conv_binary.h convert the
// value itself.
//
// Also here: the long-value piece of a statement (StmtGetLongDataPiece,
// StmtFreeLongDataPiece), which lives in its GetDataState (odbc/core/objects.h).
//
// The statement's error number is the conversions' error slot: GetColumn
// leaves the internal error number there on SQL_ERROR and
// SQL_SUCCESS_WITH_INFO, for the caller's frame to turn into a diagnostic.
// GetColumn runs inside the statement's call frame and takes no lock.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/core/objects.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/rowbuf.h"

struct OdbcDesc;

// What the caller wants filled, built for each call (a bound column, a
// SQLGetData request or an output parameter). GetColumn resolves it once per
// cell into the conversions' target record (ConvTarget, conv_ctype.h): the C
// type settled, precision and scale read, the error slot attached.
struct ColumnTarget {
  uint16_t column;        // 1-based column of the row buffer; 0 = the bookmark column
  int16_t cType;          // C type as given, SQL_C_DEFAULT and SQL_ARD_TYPE included
  int16_t decimalDigits;  // read only in output-parameter mode (undetermined directions)
  void *data;             // the application buffer
  int64_t bufferLength;   // its length in bytes; SQL_C_DEFAULT with 0 receives the type's size
  int64_t *octetLength;   // receives the value's length, or null
  int64_t *indicator;     // receives SQL_NULL_DATA or 0, or null; may equal octetLength
  uint16_t descRecord;    // ARD/APD record for precision, scale and SQL_ARD_TYPE; 0 = column
};

// Output-parameter mode: the caller stores ERR_OUTPUT_PARAMETERS in the
// statement's error number before the call; GetColumn consumes that mark (sets
// it back to 0) and then reads the APD instead of the ARD.

// Moves the cell (row, target->column) of rows into the target. row is
// 0-based; 0xFFFFFFFF (before the first fetch) fails the row check.
// Returns SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA (the value was
// returned whole already, or another C type asks to continue it) or
// SQL_ERROR. On failure the target's indicator may already hold 0; nothing
// else of it is written.
//
// Order of the checks: the output-parameter mark; the column
// (ERR_BAD_COLUMN_NUMBER); the bookmark column (ERR_BAD_C_TYPE,
// ERR_BAD_ARGUMENT, the cursor's error); continuation of the cell the
// statement's GetDataState names; a new cell: indicator 0, the row
// (ERR_CURSOR_STATE), C type resolution, the descriptor record, then the
// cell's NULL, long or held value.
//
// Mended against the plain rules:
// - the bookmark into SQL_C_BINARY writes at most bufferLength bytes (01004
//   when shorter; octet length 8);
// - SQL_C_BINARY on a BIGINT column reads the value as SQL_C_SBIGINT but
//   gives the application's buffer the integer-to-binary rule: bufferLength
//   0 is 01004, 1 to 7 is 22003, nothing written;
// - a NULL writes SQL_NULL_DATA to the indicator and leaves the data buffer
//   as it was (no fill of bufferLength bytes);
// - a fixed text cell (tag 1, or 24 wide) ends at its first NUL;
// - a length prefix never reaches beyond its cell;
// - a continuing call may name SQL_ARD_TYPE as well as SQL_C_DEFAULT for
//   the type the cell was started with;
// - continuation after a cut text advances by the source bytes the target
//   received, so pieces never split a character; a long-value piece that a
//   cut left unfinished is returned before the next piece is asked for.
[[nodiscard]] SQLRETURN GetColumn(OdbcStmt *stmt, uint32_t row, ColumnTarget *target,
                                  RowBuffer *rows);

// The bookmark step of GetColumn once the cursor gave the row's bookmark:
// the indicator (when given) receives 0; SQL_C_UBIGINT receives the bookmark
// sign-extended to 8 bytes; SQL_C_BINARY receives at most bufferLength of
// those bytes (01004 when shorter, nothing for 0). The octet length is 8.
[[nodiscard]] SQLRETURN GetColumnPutBookmark(int32_t bookmark, ColumnTarget *target,
                                             int32_t *errorSlot);

// Fetches the next piece of the long value GetDataState names (its column
// and rowPlusOne), at most maxLength bytes, through the agent's DRV_GetData:
// the previous piece is released first. Returns 0 with the piece in pieceData
// (owned by the statement), remaining (its length), bufferType and total (the
// agent's figure; -1 for NULL); ERR_NO_DATA when no data is left (an empty
// piece counts as data only when maxLength is 0 and total is not 0); or the
// agent's error number after its messages were collected onto the statement.
[[nodiscard]] int32_t StmtGetLongDataPiece(OdbcStmt *stmt, uint32_t maxLength);

// Releases the piece a GetDataState holds: for the pointer tags (15, 16, 26)
// the block its {length, pointer} pair points to, then the piece itself.
// ownsPiece becomes 0 in every case.
void StmtFreeLongDataPiece(GetDataState *state);

// ---------------------------------------------------------------------------
// Services of the statement and descriptor units that GetColumn calls. The
// built-in table calls StmtDescribeCols, DescGetRecord and
// StmtCollectMessages; tests install their own to script failures.

// The fields of a descriptor record GetColumn reads.
struct GetColumnDescFields {
  int16_t conciseType;  // SQL_DESC_CONCISE_TYPE
  int16_t precision;    // SQL_DESC_PRECISION
  int16_t scale;        // SQL_DESC_SCALE
};

struct GetColumnLinks {
  // The statement's result descriptions, described when it has none yet;
  // nullptr with the statement's error number set on failure. *count
  // receives their number.
  const ColDesc *(*describeCols)(OdbcStmt *stmt, uint16_t *count);
  // Record n of a descriptor into *out: 1, or 0 when there is no such record.
  int32_t (*descRecord)(OdbcDesc *desc, uint16_t n, GetColumnDescFields *out);
  // Appends the agent's messages of the statement to its queue.
  void (*collectMessages)(OdbcStmt *stmt);
};

// Installs the services (the table must outlive its use); nullptr restores
// the built-in ones. Called once at start-up, or by tests.
void GetColumnSetLinks(const GetColumnLinks *links);
