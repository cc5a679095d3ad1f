#include "tests/unit/keyset_testing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "drv_jdbc/agent_ops.h"
#include "scrs/sql_analysis.h"
#include "util/dynarr.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {

TblColDesc Column(const char *name, int16_t sqlType, int32_t size) {
  TblColDesc c{};
  std::strcpy(c.column, name);
  std::strcpy(c.table, "t");
  c.sqlType = sqlType;
  c.columnSize = size;
  c.itemKind = TCD_ITEM_COLUMN;
  return c;
}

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
  keyset.keyColumns = arr_New(sizeof(TblColDesc));
  keyset.tableCount = 1;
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
  arr_Free(&state.tables, scr_FreeTableRec);
  arr_Free(&state.tableColumns, nullptr);
  arr_Free(&state.orderBy, nullptr);
  FreeRows(&state.boundaryRows);
  heap_Free(state.genParamTypes);
  heap_Free(state.userName);
  heap_Free(state.dbmsName);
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
  int rc = SCR_AnalyseSQL(&state.mainAnalysis, sql.c_str(), 0, 0);
  if (rc != ERR_NONE) return rc;
  state.analysisFlagsCopy = state.mainAnalysis.flags;
  rc = SCR_AnalyseSQL(&state.keyAnalysis, sql.c_str(), 1, 0);
  if (rc != ERR_NONE) return rc;
  arr_Free(&state.tables, scr_FreeTableRec);
  state.tables = arr_New(sizeof(TblDesc));
  return SCR_TablesGet(&state.mainAnalysis, state.tables, 0);
}

void KeysetFixture::Boundary(const std::vector<std::vector<const char *>> &rows) {
  FreeRows(&state.boundaryRows);
  ASSERT_EQ(rows.size(), 2u);
  const size_t columns = rows[0].size();
  std::vector<ColDesc> descs(columns);
  for (auto &d : descs) {
    d = ColDesc{};
    d.bufferType = BT_CSTR;
    d.bufferLength = 20;
  }
  state.boundaryRows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  ASSERT_EQ(RB_FromColDescs(descs.data(), uint16_t(columns), 2, state.boundaryRows), ERR_NONE);
  for (int32_t r = 0; r < 2; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      ColumnBuffer *col = &state.boundaryRows->cols[c];
      const char *value = rows[size_t(r)][c];
      if (value == nullptr) continue;
      std::strcpy(reinterpret_cast<char *>(CB_Cell(col, uint64_t(r))), value);
      col->ind[r] = kRbIndValue;
    }
  }
  state.boundaryRows->rowCount = 2;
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

void KeysetAgentSettings(CursorState *state, uint32_t conn) {
  state->quoteChar = 0;
  state->identifierCase = 1;
  state->quotedIdentifierCase = 4;
  state->maxParams = 255;
  state->maxOrderByColumns = 0;
  const AgentOps *ops = state->holder->table;
  auto agent = [&](uint32_t code, auto apply) {
    int32_t value = 0;
    uint16_t length = 0;
    if (ops->DRV_GetInfo(conn, code, &value, 4, &length) == 0) apply(value);
  };
  agent(AGENT_HAS_PARAM_ARRAYS, [&](int32_t v) { state->terminatorCount = v != 0 ? 1 : 0; });
  agent(AGENT_NEED_BIND, [&](int32_t v) { state->paramTypesRequired = v != 0 ? 1 : 0; });
  agent(AGENT_LOCK_BY_UPDATE, [&](int32_t v) { state->lockByUpdate = v != 0 ? 1 : 0; });
  agent(AGENT_ROW_VERSIONS, [&](int32_t v) { state->rowVersionCapability = v != 0 ? 1 : 0; });
  agent(AGENT_MAX_PARAMS, [&](int32_t v) { state->maxParams = v; });
  agent(AGENT_WIDE_TEXT, [&](int32_t v) { state->wideIdentifiers = v != 0 ? 1 : 0; });
  auto item = [&](uint16_t info, auto apply) {
    int32_t value = 0;
    int16_t length = 0;
    if (SCS_AgentInfoGet(state->holder, conn, info, &value, 4, &length) == 0) apply(value);
  };
  char quote[2] = {};
  int16_t length = 0;
  if (SCS_AgentInfoGet(state->holder, conn, 29 /* SQL_IDENTIFIER_QUOTE_CHAR */, quote, 2, &length) == 0)
    state->quoteChar = quote[0] == ' ' ? 0 : quote[0];
  item(28 /* SQL_IDENTIFIER_CASE */, [&](int32_t v) { state->identifierCase = uint32_t(v); });
  item(93 /* SQL_QUOTED_IDENTIFIER_CASE */, [&](int32_t v) { state->quotedIdentifierCase = uint32_t(v); });
  item(85 /* SQL_NULL_COLLATION */, [&](int32_t v) { state->nullCollation = int16_t(v); });
  item(92 /* SQL_CATALOG_USAGE */, [&](int32_t v) { state->noCatalogs = v == 0 ? 1 : 0; });
  item(99 /* SQL_MAX_COLUMNS_IN_ORDER_BY */, [&](int32_t v) { state->maxOrderByColumns = int16_t(v); });
  char text[509];
  if (SCS_AgentInfoGet(state->holder, conn, 47 /* SQL_USER_NAME */, text, sizeof text, &length) == 0) {
    heap_Free(state->userName);
    state->userName = heap_Strdup(text);
  }
  if (SCS_AgentInfoGet(state->holder, conn, 17 /* SQL_DBMS_NAME */, text, sizeof text, &length) == 0) {
    heap_Free(state->dbmsName);
    state->dbmsName = heap_Strdup(text);
  }
}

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
  for (size_t at; (at = s.find("\x01\x01\x01")) != std::string::npos;) s.replace(at, 3, "###");
  return s;
}
