// A cursor state for the tests of the ORDER BY analysis and the seek queries:
// key columns, tables, table columns and boundary rows filled in by the test,
// statements analysed by the real analyser. No agent.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "scrs/cursor/cursor_state.h"
#include "scrs/cursor/keyset.h"

struct KeysetFixture {
  CursorState state{};
  Keyset keyset{};

  // Unquoted, case-sensitive identifiers; SQL_NC_HIGH; no table list yet.
  KeysetFixture();
  ~KeysetFixture();
  KeysetFixture(const KeysetFixture &) = delete;
  KeysetFixture &operator=(const KeysetFixture &) = delete;

  // Key columns of table t, in key order (SQL type 4, INTEGER).
  void Keys(std::initializer_list<const char *> names);
  // Columns of table t in the table-column list (SQL type 12, VARCHAR 20).
  void TableColumns(std::initializer_list<const char *> names);
  // Analyses sql into the main and the key analysis and fills the table list
  // from it; the statements kept prepared are forgotten. 0 or the analyser's
  // error.
  int Analyse(const std::string &sql);
  // The cursor's statement as a prepare leaves it: its text kept, analysed
  // (Analyse), its ORDER BY list built and matched, the ordering count and
  // the key columns' ordering marks set. 0 or the first step's error.
  int Statement(const std::string &sql);
  // The boundary rows (the window's key rows with their ordering columns):
  // NUL-terminated text cells, one vector per row; a null entry is a NULL
  // cell.
  void Boundary(const std::vector<std::vector<const char *>> &rows);
  // The ordering marks of the key columns, as "a=1 b=2".
  std::string Marks() const;
};

// Row row of a buffer as "v1|v2|NULL".
std::string RowCells(const RowBuffer *rows, int32_t row);
// A text with its splice markers shown as "###".
std::string ShowMarkers(const char *text);
// A generated text with the regenerator's blank layout evened out (runs of
// blanks as one, none at the ends or before a comma) and its markers shown
// as "###", so that cases read as SQL; the seek tests compare the layout
// itself and do not use it.
std::string Squeeze(const std::string &text);
// Each text squeezed.
std::vector<std::string> Squeeze(std::vector<std::string> texts);
