// Parameter rows of a batch handed to Java in blocks: the native side packs
// the rows' setter arguments into one buffer and one Java call (the embedded
// class tarnwick/support/ParamBlock) sets them and adds each row to the
// statement's batch. The setter chosen for each cell and its argument are
// those of the per-cell path (JDBC_ChooseSetter); only the number of
// crossings of the JNI boundary changes (one per block instead of one per
// cell and row).
//
// Date-time values go as the connection's date-time mode sends them (java.time
// values, java.sql ones, or literal text with setString). What a block does
// not carry (long text and binary sent as streams, date-time values sent as
// typed text, a cell whose value cannot be read or converted) goes on the
// per-cell path for its whole row, in its turn: the rows packed before are
// added first.
// Everything runs inside an agent operation (thread attached, frame pushed).
#pragma once

#include <cstdint>

struct AgentStmtRec;

// The kinds of a packed cell (the constants of ParamBlock.java).
enum ParamBlockKind : uint8_t {
  PBK_END = 0,      // end of a row
  PBK_NULL = 1,     // setNull(java.sql.Types code)
  PBK_BOOLEAN = 2,
  PBK_BYTE = 3,
  PBK_SHORT = 4,
  PBK_INT = 5,
  PBK_LONG = 6,
  PBK_FLOAT = 7,
  PBK_DOUBLE = 8,
  PBK_STRING = 9,   // mode, length, bytes
  PBK_DECIMAL = 10, // mode, length, bytes of the BigDecimal's text
  PBK_BYTES = 11,   // length, bytes
  PBK_DATE = 12,    // legacy, year, month, day
  PBK_TIME = 13,    // legacy, hour, minute, second
  PBK_TIMESTAMP = 14, // legacy, year, month, day, hour, minute, second, nanos
};

// Answer of JDBC_ParamBlockAdd when the block class cannot be used (not
// defined, no memory): nothing was added, nothing recorded; the caller adds
// the rows one by one.
inline constexpr int JDBC_PARAM_BLOCK_NOT_TAKEN = -1;

// Binds parameter rows 0 .. rows-1 of stmt->params and adds each to the
// batch of stmt->jStmt (no output parameters). 0 when every row was added;
// JDBC_PARAM_BLOCK_NOT_TAKEN (nothing added); or the error number of the
// first failure of a bind or an addBatch (posted on the statement), the
// rows before it added.
[[nodiscard]] int JDBC_ParamBlockAdd(AgentStmtRec *stmt, int32_t rows);
