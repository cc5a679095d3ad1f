// One reader of a Java value into a row buffer cell: a ResultSet column
// (the per-cell fetch of j_fetch.cpp) or a CallableStatement output
// (j_proc.cpp) goes into the cell of its column's storage tag by the same
// rules. The value comes through the getter the tag asks for (j_wrap_rs.h):
//
//   1, 17          getString   text, at most width - 1 bytes, terminated
//   2              getBoolean  one byte, 1 for true
//   3              getByte     one byte
//   4              getShort    i16           6  getShort  its low byte
//   5              getInt      i32           7  getInt    its low 16 bits
//   9, 10          getFloat, getDouble       8  getLong   its low 32 bits
//   11, 12, 13     the date-time parts (java.time or java.sql, see CellSource)
//   14             getBytes    at most width bytes, the rest zeroed
//   15, 16, 26     getString / getBytes into a new heap block {length, pointer}
//   18-20, 21-23   getString / getBytes after an 8-, 16- or 32-bit length
//   24, 25         getString   UTF-16 units, at most width / 2 - 1, terminated
//   27             getString   a 32-bit length in units, then UTF-16 units
//
// The UTF-16 tags 24-26 exist only in the Unicode build; 27 in both (an ANSI
// application binds SQL_C_WCHAR outputs too). NULL leaves what the getter
// leaves (zero or empty); the caller asks wasNull, or reads
// AgentStmtRec::objectNull after an object getter.
// Everything runs inside an agent operation (thread attached, frame pushed).
#pragma once

#include <jni.h>

#include <cstdint>

#include "drv_jdbc/wrap/j_wrap_rs.h"

struct AgentStmtRec;
struct ColumnBuffer;

// What a value is read from.

// One read: the object, its kind, the 1-based index and how date-times go.
struct CellSource {
  jobject obj;      // the ResultSet or CallableStatement
  JcReceiver from;  // which of the two: a ResultSet column's long cells are
                    // fresh; a CallableStatement output's long cell holds the
                    // input copy, freed when a value replaces it, and its
                    // date-time goes through java.sql (the JDBC drivers'
                    // CallableStatements do not take getObject(int, Class))
  bool javaTime;    // date-time parts through java.time (ResultSet only)
  bool zoned;       // a timestamp with time zone, read as local time (java.time only)
  bool wideBuild;   // the UTF-16 tags 24-26 are read
};

// True when JDBC_ReadCell has a getter for the tag in this build.
[[nodiscard]] bool JDBC_CellHasReader(uint32_t tag, bool wideBuild);

// Writes a cell's length prefix of size bytes (1, 2 or 4; BT_PrefixSize):
// len, or 0 for a negative len.
void JDBC_CellPrefix(uint8_t *cell, uint32_t size, int32_t len);

// Reads the value at index of src into row `row` of col. 0, ERR_GENERAL for a
// tag no getter fills (the caller decides whether to log), or the getter's
// error.
[[nodiscard]] int JDBC_ReadCell(AgentStmtRec *stmt, const CellSource &src, int32_t index, ColumnBuffer *col,
                                uint32_t row);
