/*
 * Fills a cursor state by hand so that ordering and seek code can run without a database. Keys and
 * TableColumns append column descriptors, and Statement stores a text, has Analyse parse it and
 * derives the marker clauses, the ORDER BY list and the ordering marks from the result. Key
 * columns must therefore be added before Statement, and Marks shows the outcome. The fixture owns
 * the lists and buffers hung on the state and frees them in its destructor. The free functions at
 * the end turn row buffers and generated SQL into strings that are easy to compare.
 */
#include "tests/unit/keyset_testing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scrs/cursor/sc_orderby.h"
#include "scrs/sql/sql_analysis.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

// The fields not set here are zero, so a new column starts with orderMark 0. The name and its NUL
// must fit in the column array.
TblColDesc Column(const char *name, int16_t sqlType, int32_t size) {
  TblColDesc c{};
  std::strcpy(c.column, name);
  std::strcpy(c.table, "t");
  c.sqlType = sqlType;
  c.columnSize = size;
  c.itemKind = TCD_ITEM_COLUMN;
  return c;
}

// Takes the address of the pointer in order to null it, which makes a second call harmless:
// Boundary and the destructor both release the same field.
void FreeRows(RowBuffer **rows) {
  if (*rows == nullptr) return;
  RB_Destroy(*rows);
  heap_Free(*rows);
  *rows = nullptr;
}

}  // namespace

KeysetFixture::KeysetFixture() {
  SCR_Init(&state.mainAnalysis);
  SCR_Init(&state.keyAnalysis);
  SCR_Init(&state.aux2Analysis);
  // The key list exists from the start, so Keys can append and Marks can read the count at once;
  // the table-column list stays null until TableColumns creates it.
  keyset.keyColumns = arr_New(sizeof(TblColDesc));
  keyset.tableCount = 1;
  // The state points at a member of the same object, so a copied fixture would refer to the keyset
  // of its source; hence the deleted copy operations.
  state.keyset = &keyset;
  state.cursorType = CS_DYNAMIC;
  state.concurrency = CS_READ_ONLY;
  state.quoteChar = 0;
  state.quotedIdentifierCase = 3;
  state.identifierCase = 3;
  state.nullCollation = 0;
}

KeysetFixture::~KeysetFixture() {
  SCR_Free(&state.mainAnalysis);
  SCR_Free(&state.keyAnalysis);
  SCR_Free(&state.aux2Analysis);
  arr_Free(&keyset.keyColumns, nullptr);
  // Table records own memory and need scr_FreeTableRec for each element; the other lists are
  // released without an element callback.
  arr_Free(&state.tables, scr_FreeTableRec);
  arr_Free(&state.tableColumns, nullptr);
  arr_Free(&state.orderBy, nullptr);
  arr_Free(&state.markerClauses, nullptr);
  FreeRows(&state.boundaryRows);
  heap_Free(state.genParamTypes);
  heap_Free(state.text);
  scs_p_ForgetKeptStatements(&state);
}

void KeysetFixture::Keys(std::initializer_list<const char *> names) {
  for (const char *name : names) {
    const TblColDesc c = Column(name, 4, 10);
    ASSERT_TRUE(arr_Append(keyset.keyColumns, &c));
  }
}

void KeysetFixture::TableColumns(std::initializer_list<const char *> names) {
  if (state.tableColumns == nullptr) state.tableColumns = arr_New(sizeof(TblColDesc));
  for (const char *name : names) {
    const TblColDesc c = Column(name, 12, 20);
    ASSERT_TRUE(arr_Append(state.tableColumns, &c));
  }
}

int KeysetFixture::Analyse(const std::string &sql) {
  scs_p_ForgetKeptStatements(&state);  // a new analysis, as scs_p_ResetAnalysis does
  int rc = SCR_AnalyseSQL(&state.mainAnalysis, sql.c_str(), 0, 0);
  // On an analyser error the function leaves before the table list is replaced, so state.tables
  // still has the previous statement's tables.
  if (rc != ERR_NONE) return rc;
  state.analysisFlagsCopy = state.mainAnalysis.flags;
  rc = SCR_AnalyseSQL(&state.keyAnalysis, sql.c_str(), 1, 0);
  if (rc != ERR_NONE) return rc;
  arr_Free(&state.tables, scr_FreeTableRec);
  state.tables = arr_New(sizeof(TblDesc));
  return SCR_TablesGet(&state.mainAnalysis, state.tables, 0);
}

int KeysetFixture::Statement(const std::string &sql) {
  heap_Free(state.text);
  state.text = heap_Strdup(sql.c_str());
  if (state.text == nullptr) return ERR_NO_MEMORY;
  int rc = Analyse(sql);
  if (rc != ERR_NONE) return rc;
  // The clause of each marker, as the cursor's analysis records it.
  arr_Free(&state.markerClauses, nullptr);
  state.markerClauses = arr_New(sizeof(uint8_t));
  if (state.markerClauses == nullptr) return ERR_NO_MEMORY;
  // Only a lack of memory ends the preparation here. After another error the list is dropped and
  // the statement continues without marker clauses.
  if ((rc = SCR_MarkerClausesGet(&state.mainAnalysis, state.markerClauses)) == ERR_NO_MEMORY) return rc;
  if (rc != ERR_NONE) arr_Free(&state.markerClauses, nullptr);
  arr_Free(&state.orderBy, nullptr);
  // Without an ORDER BY the list stays released, yet the ordering columns are still built in the
  // next step.
  if ((state.mainAnalysis.flags & AF_ORDER_BY) != 0 && (rc = scs_p_OrderByColsGet(&state)) != ERR_NONE) return rc;
  if ((rc = scs_p_BuildOrderingColumns(&state)) != ERR_NONE) return rc;
  scs_p_MarkKeyOrderBy(&state);
  return ERR_NONE;
}

void KeysetFixture::Boundary(const std::vector<std::vector<const char *>> &rows) {
  FreeRows(&state.boundaryRows);
  // rows[0] supplies the column count below, so an empty argument has to stop here; the old
  // boundary rows are gone by then.
  ASSERT_FALSE(rows.empty());
  const int32_t count = int32_t(rows.size());
  const size_t columns = rows[0].size();
  std::vector<ColDesc> descs(columns);
  for (auto &d : descs) {
    d = ColDesc{};
    d.bufferType = BT_CSTR;
    // Twenty bytes include the NUL, so a boundary text may have at most 19 bytes.
    d.bufferLength = 20;
  }
  state.boundaryRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  ASSERT_EQ(RB_FromColDescs(descs.data(), uint16_t(columns), count, state.boundaryRows), ERR_NONE);
  for (int32_t r = 0; r < count; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      ColumnBuffer *col = &state.boundaryRows->cols[c];
      const char *value = rows[size_t(r)][c];
      // A null entry leaves the cell's indicator as RB_FromColDescs set it, and the cell counts as
      // NULL.
      if (value == nullptr) continue;
      std::strcpy(reinterpret_cast<char *>(CB_Cell(col, uint64_t(r))), value);
      col->ind[r] = kRbIndValue;
    }
  }
  state.boundaryRows->rowCount = count;
}

std::string KeysetFixture::Marks() const {
  std::string s;
  for (uint32_t k = 0; k < keyset.keyColumns->count; ++k) {
    const auto *c = static_cast<const TblColDesc *>(arr_At(keyset.keyColumns, k));
    if (!s.empty()) s += ' ';
    s += std::string(c->column) + "=" + std::to_string(c->orderMark);
  }
  return s;
}

// A null buffer gives an empty string. The row number is not checked against rowCount, so the
// caller must pass a valid one.
std::string RowCells(const RowBuffer *rows, int32_t row) {
  std::string s;
  for (uint16_t c = 0; rows != nullptr && c < rows->colCount; ++c) {
    if (c != 0) s += '|';
    const ColumnBuffer *col = &rows->cols[c];
    if (col->ind[row] == kRbIndNull) {
      s += "NULL";
    } else {
      s += reinterpret_cast<const char *>(CB_Cell(col, uint64_t(row)));
    }
  }
  return s;
}

std::string ShowMarkers(const char *text) {
  std::string s = text != nullptr ? text : "(null)";
  // The replacement is as long as the marker and contains no marker byte, so the text keeps its
  // length and the loop ends once the last marker is gone.
  for (size_t at; (at = s.find("\x01\x01\x01")) != std::string::npos;) s.replace(at, 3, "###");
  return s;
}

// For example " a  , b " becomes "a, b": the leading blank is skipped, the second of two blanks is
// dropped, the comma removes the blank before it, and the last blank goes after the loop. Since
// runs are already reduced to one blank, a single pop_back is enough each time.
std::string Squeeze(const std::string &text) {
  std::string out;
  for (char ch : ShowMarkers(text.c_str())) {
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    if (ch == ',' && !out.empty() && out.back() == ' ') out.pop_back();
    out += ch;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> Squeeze(std::vector<std::string> texts) {
  for (std::string &text : texts) text = Squeeze(text);
  return texts;
}
