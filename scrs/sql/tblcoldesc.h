// The column record of the cursor layer: one column of a table, a select
// item or an ordered column, with its names and, once known, its type.
// Elements of DynArrays; plain data (zero it to start, copy it by value).
#pragma once

#include <cstdint>

// Bytes of one name field: at most 508 bytes of text and the NUL.
inline constexpr uint32_t TCD_NAME_SIZE = 509;

// Item kinds of a select-list entry (TblColDesc::itemKind).
enum TblColItemKind : int32_t {
  TCD_ITEM_NONE = 0,        // not a select item
  TCD_ITEM_ALL = 1,         // an asterisk: all columns of all tables
  TCD_ITEM_ALL_OF_TABLE = 2,  // a table name or alias, a dot and an asterisk
  TCD_ITEM_EXPRESSION = 3,  // anything else than a plain column
  TCD_ITEM_COLUMN = 4,      // a plain column reference
};

struct TblColDesc {
  char column[TCD_NAME_SIZE];   // column name (SQL-ready when read from the catalog)
  char table[TCD_NAME_SIZE];    // table name
  char alias[TCD_NAME_SIZE];    // table alias (correlation name)
  char owner[TCD_NAME_SIZE];    // owner (schema)
  char catalog[TCD_NAME_SIZE];  // catalog
  int16_t sqlType;              // SQL type; 0 = not yet known
  int32_t columnSize;           // column size
  int16_t decimalDigits;        // decimal digits
  uint8_t orderMark;            // key columns: 1-based ORDER BY item naming the column, 0 none
  int32_t itemKind;             // a TblColItemKind
};
