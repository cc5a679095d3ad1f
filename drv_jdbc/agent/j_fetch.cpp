// Fetch into row buffers: ResultSet rows read forward into the caller's
// RowBuffer with the getter of each column's storage type, NULLs as
// indicator -1, the statement's row limit honoured; metadata results
// reshaped row by row (redirected first column, column limit, the ODBC
// answer for each row's JDBC type, the ODBC 3 procedure-column fields,
// blanked catalog and schema columns); a type information result read
// whole beforehand is delivered from memory in its order.
#include <cstring>

#include "drv_jdbc/agent/j_cell.h"
#include "drv_jdbc/agent/j_datetime.h"
#include "drv_jdbc/agent/j_describe.h"
#include "drv_jdbc/agent/j_exec.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/agent/j_rowblock.h"
#include "drv_jdbc/agent/j_stmt.h"
#include "drv_jdbc/wrap/j_wrap_rs.h"
#include "resources/strings.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/jdbc_types.h"
#include "util/log.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"
#include "util/str.h"

namespace {

constexpr char kSource[] = "drv_jdbc/agent/j_fetch.cpp";
constexpr jint kFrameSize = 256;

// ---------------------------------------------------------------------------
// Cell access by 1-based ODBC column.

ColumnBuffer *Col(RowBuffer *rows, int32_t odbcCol) {
  if (odbcCol < 1 || odbcCol > rows->colCount) return nullptr;
  return &rows->cols[odbcCol - 1];
}

void SetInd(ColumnBuffer *col, uint32_t row, int16_t ind) {
  if (col->ind != nullptr) col->ind[row] = ind;
}

// An integer cell (16- or 32-bit); *ok false for another tag or NULL.
int32_t ReadInt(const ColumnBuffer *col, uint32_t row, bool *ok) {
  *ok = false;
  if (col == nullptr || (col->ind != nullptr && col->ind[row] == kRbIndNull)) return 0;
  const uint8_t *cell = CB_Cell(col, row);
  if (col->tag == BT_I16) {
    int16_t v;
    memcpy(&v, cell, sizeof v);
    *ok = true;
    return v;
  }
  if (col->tag == BT_I32) {
    int32_t v;
    memcpy(&v, cell, sizeof v);
    *ok = true;
    return v;
  }
  return 0;
}

// Writes an integer into a 16- or 32-bit cell and marks it not NULL.
void WriteInt(ColumnBuffer *col, uint32_t row, int32_t value) {
  if (col == nullptr) return;
  uint8_t *cell = CB_Cell(col, row);
  if (col->tag == BT_I16) {
    const auto v = static_cast<int16_t>(value);
    memcpy(cell, &v, sizeof v);
  } else if (col->tag == BT_I32) {
    memcpy(cell, &value, sizeof value);
  } else {
    return;
  }
  SetInd(col, row, kRbIndValue);
}

// Writes an ASCII text into a text cell of any text tag and marks it not NULL.
void WriteText(ColumnBuffer *col, uint32_t row, const char *text) {
  if (col == nullptr) return;
  const auto len = static_cast<uint32_t>(strlen(text));
  uint8_t *cell = CB_Cell(col, row);
  switch (col->tag) {
    case BT_FIXCHAR:
    case BT_CSTR: {
      memset(cell, 0, col->width);
      memcpy(cell, text, len < col->width ? len : col->width - (col->tag == BT_CSTR ? 1 : 0));
      break;
    }
    case BT_VCHAR4: {
      if (col->width < 4 + len) return;
      memcpy(cell, &len, sizeof len);
      memcpy(cell + 4, text, len);
      break;
    }
    case BT_FIXWCHAR:
    case BT_WSTR: {
      memset(cell, 0, col->width);
      const uint32_t units = col->width / 2 - (col->tag == BT_WSTR ? 1 : 0);
      for (uint32_t i = 0; i < len && i < units; ++i) {
        const auto u = static_cast<uint16_t>(static_cast<unsigned char>(text[i]));
        memcpy(cell + 2 * i, &u, sizeof u);
      }
      break;
    }
    case BT_LONGCHAR:
    case BT_LONGWCHAR: {
      const bool wide = col->tag == BT_LONGWCHAR;
      const size_t unit = wide ? 2 : 1;
      auto *block = static_cast<uint8_t *>(heap_Calloc(len + 1, unit));
      if (block == nullptr) return;
      for (uint32_t i = 0; i < len; ++i) {
        const auto u = static_cast<uint16_t>(static_cast<unsigned char>(text[i]));
        if (wide) {
          memcpy(block + 2 * i, &u, sizeof u);
        } else {
          block[i] = static_cast<uint8_t>(text[i]);
        }
      }
      LongCell lc = CB_GetLong(col, row);
      heap_Free(lc.ptr);
      lc.ptr = block;
      lc.len = static_cast<int32_t>(len);
      CB_SetLong(col, row, lc);
      break;
    }
    default: return;
  }
  SetInd(col, row, kRbIndValue);
}

// The text of a cell as UTF-8 into buffer (cut to size - 1 bytes); "" for
// NULL or a tag without text.
void ReadText(const ColumnBuffer *col, uint32_t row, char *buffer, int32_t size) {
  buffer[0] = '\0';
  if (col == nullptr || (col->ind != nullptr && col->ind[row] == kRbIndNull)) return;
  const uint8_t *cell = CB_Cell(col, row);
  const char *text = nullptr;
  int32_t len = 0;
  switch (col->tag) {
    case BT_FIXCHAR:
    case BT_CSTR: {
      text = reinterpret_cast<const char *>(cell);
      const void *nul = memchr(cell, 0, col->width);
      len = nul != nullptr ? static_cast<int32_t>(static_cast<const uint8_t *>(nul) - cell)
                           : static_cast<int32_t>(col->width);
      break;
    }
    case BT_LONGCHAR: {
      const LongCell lc = CB_GetLong(col, row);
      text = static_cast<const char *>(lc.ptr);
      len = text != nullptr ? lc.len : 0;
      break;
    }
    case BT_FIXWCHAR:
    case BT_WSTR: {
      SQLWCHAR units[256];
      const uint32_t n = col->width / 2 < 255 ? col->width / 2 : 255;
      memcpy(units, cell, n * 2);
      units[n] = 0;
      const int32_t w = utf8_EncodeWide(units, buffer, size - 1);
      buffer[w] = '\0';
      return;
    }
    default: return;
  }
  if (len > size - 1) len = size - 1;
  if (len > 0) memcpy(buffer, text, static_cast<size_t>(len));
  buffer[len] = '\0';
}

// ---------------------------------------------------------------------------
// Getters.

// DECIMAL and NUMERIC are read with getString, which some JDBC drivers answer
// with BigDecimal.toString: an exponent for small values ("7.70E-8", from
// PostgreSQL's server-side statements). Applications get the plain form with
// the value's scale, as toPlainString gives it.
bool IsExactText(const ColDesc &desc, const ColumnBuffer *col) {
  return col->tag == BT_CSTR && (desc.sqlType == SQL_DECIMAL || desc.sqlType == SQL_NUMERIC);
}

void PlainExactText(const ColDesc &desc, ColumnBuffer *col, uint32_t row) {
  if (!IsExactText(desc, col)) return;
  // Money comes as currency text ("-$1,234.56").
  if ((desc.flags & kColDescMoney) != 0) (void)str_PlainMoney(reinterpret_cast<char *>(CB_Cell(col, row)));
  (void)str_PlainDecimal(reinterpret_cast<char *>(CB_Cell(col, row)), static_cast<int32_t>(col->width));
}

// Delivers up to want rows of a cached type information result, in its
// order, into rows (already shaped from the same descriptions: the cells
// have the same widths, and the layout has no long cells). 0.
int DeliverTypeRows(AgentStmtRec *stmt, uint32_t want, RowBuffer *rows) {
  uint32_t r = 0;
  for (; r < want && stmt->typeOrderNext < stmt->typeOrderCount; ++r) {
    const int32_t at = stmt->typeOrder[stmt->typeOrderNext++].at;
    const RowBuffer &chunk = stmt->typeChunks[at / JDBC_TYPE_CHUNK];
    const auto from = static_cast<uint64_t>(at % JDBC_TYPE_CHUNK);
    for (int32_t c = 0; c < rows->colCount && c < chunk.colCount; ++c) {
      const ColumnBuffer *src = &chunk.cols[c];
      ColumnBuffer *dst = &rows->cols[c];
      if (src->width != dst->width || BT_IsPointer(src->tag)) continue;
      memcpy(CB_Cell(dst, r), CB_Cell(src, from), dst->width);
      SetInd(dst, r, src->ind != nullptr ? src->ind[from] : kRbIndValue);
    }
    const AgentTypeOffer &offer = stmt->typeOrder[stmt->typeOrderNext - 1];
    if (offer.variant != 0) {
      // DATA_TYPE (2), COLUMN_SIZE (3) and SQL_DATA_TYPE (16) of the type
      // the row is offered under; a variant is never a date-time type.
      WriteInt(Col(rows, 2), r, offer.dataType);
      WriteInt(Col(rows, 3), r, offer.columnSize);
      WriteInt(Col(rows, 16), r, sqlt_VerboseType(offer.dataType));
    }
  }
  if (stmt->typeOrderNext >= stmt->typeOrderCount) stmt->flags |= ASF_NO_MORE_ROWS;
  stmt->rowCount = static_cast<int32_t>(r);
  rows->rowCount = stmt->rowCount;
  stmt->fetchedTotal += r;
  return 0;
}

// The catalog fix-ups of one row.
void FixRow(AgentStmtRec *stmt, jobject rs, RowBuffer *rows, uint32_t r) {
  const ConnectOptions &opt = stmt->conn->options;
  switch (stmt->catalogKind) {
    case ACK_TYPE_INFO:
      JDBC_NoteTypeRow(stmt, rows, r);
      JDBC_MapTypeRow(stmt, rows, r);
      break;
    case ACK_PROCEDURE_COLUMNS:
      JDBC_MapTypeRow(stmt, rows, r);
      JDBC_FixColumnsRow(stmt, rows, r);
      break;
    case ACK_STATISTICS: {
      int32_t type = 0;
      if (JC_GetInt(stmt, JcReceiver::kResultSet, rs, 7, &type) != 0) break;
      ColumnBuffer *nonUnique = Col(rows, 4);
      if (nonUnique == nullptr) break;
      if (type != 0) {
        if (nonUnique->ind != nullptr && nonUnique->ind[r] == kRbIndNull) WriteInt(nonUnique, r, 1);
      } else {
        SetInd(nonUnique, r, kRbIndNull);
      }
      break;
    }
    case ACK_COLUMNS:
    case ACK_SPECIAL_COLUMNS: JDBC_MapTypeRow(stmt, rows, r); break;
    default: break;
  }
  if (opt.JetDropCatalogFromDbMetaCalls != 0) JDBC_NullCatalogCol(stmt->catalogKind, rows, r);
  if (opt.JetDropSchemaFromDbMetaCalls != 0) JDBC_NullSchemaCol(stmt->catalogKind, rows, r);
}

bool DropsNames(int32_t kind) {
  return kind == ACK_TABLES || kind == ACK_STATISTICS || kind == ACK_COLUMNS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Catalog fix-ups.

namespace {

// Where a catalog result keeps the columns that describe a type (numbered
// from 1; 0 where the result has no such column).
struct TypeColumns {
  int32_t dataType;      // DATA_TYPE
  int32_t typeName;      // TYPE_NAME
  int32_t columnSize;    // COLUMN_SIZE
  int32_t bufferLength;  // BUFFER_LENGTH
  int32_t digits;        // DECIMAL_DIGITS, or MAXIMUM_SCALE of a type information row
  int32_t sqlDataType;   // SQL_DATA_TYPE
  int32_t datetimeSub;   // SQL_DATETIME_SUB
  int32_t octetLength;   // CHAR_OCTET_LENGTH
};

const TypeColumns *TypeColumnsOf(int32_t kind) {
  static constexpr TypeColumns kTypeInfo = {2, 1, 3, 0, 15, 16, 17, 0};
  static constexpr TypeColumns kProcedureColumns = {6, 7, 8, 9, 10, 15, 16, 17};
  static constexpr TypeColumns kColumns = {5, 6, 7, 8, 9, 14, 15, 16};
  static constexpr TypeColumns kSpecialColumns = {3, 4, 5, 6, 7, 0, 0, 0};
  switch (kind) {
    case ACK_TYPE_INFO: return &kTypeInfo;
    case ACK_PROCEDURE_COLUMNS: return &kProcedureColumns;
    case ACK_COLUMNS: return &kColumns;
    case ACK_SPECIAL_COLUMNS: return &kSpecialColumns;
    default: return nullptr;
  }
}

void WriteIntOrNull(ColumnBuffer *col, uint32_t row, int32_t value, bool null) {
  if (col == nullptr) return;
  WriteInt(col, row, value);
  if (null) SetInd(col, row, kRbIndNull);
}

}  // namespace

SqlTypeContext JDBC_CatalogTypeContext(const AgentConnRec *conn, int32_t kind) {
  // Catalog rows describe the back end's declared types: character types
  // keep their narrow codes in both builds. A column without a bound is
  // LONG; a type information row's precision is the type's maximum.
  return {conn != nullptr ? conn->odbcVersion : 3, 0, 0, kind == ACK_TYPE_INFO ? 1 : 0};
}

void JDBC_MapTypeRow(const AgentStmtRec *stmt, RowBuffer *rows, uint32_t row) {
  const TypeColumns *where = TypeColumnsOf(stmt->catalogKind);
  if (where == nullptr) return;
  ColumnBuffer *dataType = Col(rows, where->dataType);
  bool ok = false;
  int32_t code = ReadInt(dataType, row, &ok);
  if (!ok) return;
  bool money = false;
  if (JDBC_TypeNameMayZone(code) || code == JTYPE_DOUBLE) {
    // The zoned types and money, which a driver names only in TYPE_NAME, as
    // a result describes them.
    char typeName[64];
    ReadText(Col(rows, where->typeName), row, typeName, sizeof typeName);
    code = JDBC_ZonedTypeCode(code, typeName);
    money = JDBC_IsMoney(code, typeName);
  }
  bool known = false;
  int32_t precision = ReadInt(Col(rows, where->columnSize), row, &known);
  int32_t scale = ReadInt(Col(rows, where->digits), row, &known);
  if (money) {
    code = JTYPE_DECIMAL;
    precision = kMoneyPrecision;
    scale = kMoneyScale;
  }
  const SqlTypeOut t = sqlt_FromJdbc({code, precision, scale, 0},
                                        JDBC_CatalogTypeContext(stmt->conn, stmt->catalogKind));

  WriteInt(dataType, row, t.sqlType);
  WriteInt(Col(rows, where->columnSize), row, t.columnSize);
  if (where->bufferLength != 0) WriteInt(Col(rows, where->bufferLength), row, t.octetLength);
  const bool digits = t.kind == STK_EXACT || t.kind == STK_TIME || t.kind == STK_TIMESTAMP;
  if (stmt->catalogKind != ACK_TYPE_INFO && digits) {
    // DECIMAL_DIGITS of a column (a type information row keeps its scales).
    WriteInt(Col(rows, where->digits), row, t.decimalDigits);
  }
  if (where->sqlDataType != 0) WriteInt(Col(rows, where->sqlDataType), row, t.sqlDataType);
  if (where->datetimeSub != 0) {
    WriteIntOrNull(Col(rows, where->datetimeSub), row, t.datetimeSub, t.datetimeSub == 0);
  }
  if (where->octetLength != 0) {
    const bool bytes = t.kind == STK_TEXT || t.kind == STK_LONGTEXT || t.kind == STK_BINARY ||
                       t.kind == STK_LONGBINARY;
    WriteIntOrNull(Col(rows, where->octetLength), row, t.octetLength, !bytes);
  }
  if (stmt->conn != nullptr && stmt->conn->options.JET != 0 && t.sqlType == SQL_BIGINT) {
    WriteInt(dataType, row, SQL_NUMERIC);
    WriteText(Col(rows, where->typeName), row, "NUMERIC");
    WriteInt(Col(rows, where->columnSize), row, 20);
  }
}

void JDBC_NoteTypeRow(AgentStmtRec *stmt, const RowBuffer *rows, uint32_t row) {
  if (stmt->typeJdbc == nullptr || stmt->typeChunkCount < 1) return;
  bool ok = false;
  const int32_t code = ReadInt(rows->colCount > 1 ? &rows->cols[1] : nullptr, row, &ok);
  stmt->typeJdbc[(stmt->typeChunkCount - 1) * JDBC_TYPE_CHUNK + static_cast<int32_t>(row)] = ok ? code : 0;
}

void JDBC_CellText(const RowBuffer *rows, int32_t column, uint32_t row, char *buffer, int32_t size) {
  ReadText(column >= 1 && column <= rows->colCount ? &rows->cols[column - 1] : nullptr, row, buffer, size);
}

void JDBC_FixColumnsRow(AgentStmtRec *stmt, RowBuffer *rows, uint32_t row) {
  const int32_t have = rows->colCount < stmt->colCount ? rows->colCount : stmt->colCount;
  auto at = [&](int32_t c) -> ColumnBuffer * { return c <= have ? Col(rows, c) : nullptr; };
  char name[512];
  ReadText(at(3), row, name, sizeof name);
  if (stmt->procName == nullptr || strcmp(stmt->procName, name) != 0) {
    heap_Free(stmt->procName);
    stmt->procName = heap_Strdup(name);
    stmt->ordinal = 0;
  }
  if (ColumnBuffer *c = at(14)) SetInd(c, row, kRbIndNull);
  if (ColumnBuffer *c = at(18)) WriteInt(c, row, stmt->ordinal);
  ++stmt->ordinal;
  if (ColumnBuffer *c = at(19)) WriteText(c, row, "");
}

void JDBC_NullCatalogCol(int32_t catalogKind, RowBuffer *rows, uint32_t row) {
  if (!DropsNames(catalogKind)) return;
  if (ColumnBuffer *c = Col(rows, 1)) SetInd(c, row, kRbIndNull);
}

void JDBC_NullSchemaCol(int32_t catalogKind, RowBuffer *rows, uint32_t row) {
  if (!DropsNames(catalogKind)) return;
  if (ColumnBuffer *c = Col(rows, 2)) SetInd(c, row, kRbIndNull);
}

// ---------------------------------------------------------------------------
// DRV_Fetch.

int DRV_Fetch(uint32_t handle, uint16_t n, RowBuffer *rows) {
  AgentStmtRec *stmt = nullptr;
  if (const int rc = JDBC_StmtEnter(handle, &stmt); rc != 0) return rc;
  if (rows == nullptr) return ERR_GENERAL;
  rows->rowCount = 0;  // no row of an earlier fetch is handed out again
  stmt->rowCount = 0;
  if ((stmt->flags & ASF_EXECUTED) == 0) return ERR_FUNCTION_SEQUENCE;
  if (stmt->fetchErrorWaiting != 0) {
    // The failure the previous call met after its rows: reported now, with
    // its own records, before anything more is read.
    const int rc = stmt->fetchErrorWaiting;
    stmt->fetchErrorWaiting = 0;
    JDBC_MoveErrors(&stmt->errors, &stmt->fetchErrors);
    return rc;
  }
  JcLocalFrame frame(stmt->env, kFrameSize);
  if (!frame.ok()) return CheckException(stmt->env, static_cast<int>(stmt->wide), &stmt->errors);

  if ((stmt->flags & ASF_PROCEDURE) != 0 && n == 0) {
    RB_Destroy(rows);
    const int rc = fetchCallProc(stmt, rows);
    // The outputs do not end a ResultSet that the call also returned.
    if (stmt->jRs == nullptr) stmt->flags |= ASF_NO_MORE_ROWS;
    return rc;
  }
  uint32_t want = n;
  if (stmt->maxRows != 0) {
    const uint32_t left = stmt->maxRows > stmt->fetchedTotal ? stmt->maxRows - stmt->fetchedTotal : 0;
    if (want > left) want = left;
  }
  if (want == 0 || (stmt->flags & ASF_NO_MORE_ROWS) != 0) {
    RB_Destroy(rows);
    return RB_Init(rows, 0);
  }
  // A result with long columns read cell by cell delivers one row per call,
  // which bounds what its long values hold; the block reader bounds that
  // itself and takes whole blocks.
  const bool wideBuild = zora_IsUnicodeBuild();
  const bool redirect = stmt->redirectCol != -1;
  // Catalog rows are fixed up after the block; a statistics row reads its
  // TYPE column from the ResultSet while positioned on it, so those go cell
  // by cell.
  const bool blockShape = stmt->catalogKind != ACK_STATISTICS && !redirect &&
                          (stmt->colLimit < 0 || stmt->colLimit >= stmt->colCount) && stmt->jRs != nullptr &&
                          !JDBC_RowBlockRefused(stmt) && JDBC_RowBlockFitsDescs(stmt->cols, stmt->colCount, wideBuild);
  for (uint16_t c = 0; c < stmt->colCount && !blockShape; ++c) {
    if (stmt->cols[c].sqlType16 == SQL_LONGVARBINARY || stmt->cols[c].sqlType16 == SQL_LONGVARCHAR) want = 1;
  }
  // The caller's buffer from the previous fetch of this result keeps its
  // arrays when its shape is unchanged.
  if (const int rc = RB_ReshapeFromColDescs(stmt->cols, stmt->colCount, static_cast<int32_t>(want), rows);
      rc != 0) {
    return rc;
  }
  if (stmt->typeChunks != nullptr && stmt->typeOrder != nullptr) return DeliverTypeRows(stmt, want, rows);
  if (redirect && (stmt->redirectCol < 0 || stmt->redirectCol >= rows->colCount)) {
    log_Write(LOG_ERROR, kSource, __LINE__, "The redirectCol is more than count of Columns");
    return ERR_GENERAL;
  }
  int32_t perRow = redirect ? 1 : rows->colCount;
  if (!redirect && stmt->colLimit >= 0 && stmt->colLimit < perRow) perRow = stmt->colLimit;

  // The date-time mode is asked only when a date-time column is read.
  bool anyDateTime = false;
  for (int32_t c = 0; c < rows->colCount; ++c) {
    const uint32_t tag = rows->cols[c].tag;
    anyDateTime = anyDateTime || tag == BT_DATE || tag == BT_TIME || tag == BT_TIMESTAMP;
  }
  const bool statisticsOff =
      stmt->catalogKind == ACK_STATISTICS && stmt->conn->options.JetSQLStatisticsOff != 0;
  int rc = 0;
  uint32_t r = 0;
  // A result whose every cell a block can carry is read a block per Java
  // call; the others take the per-cell path below.
  bool byBlock = blockShape && perRow == rows->colCount && JDBC_RowBlockFits(rows, wideBuild);
  if (byBlock) {
    bool ended = false;
    rc = JDBC_RowBlockFill(stmt, rows, want, &r, &ended);
    if (rc == JDBC_BLOCK_NOT_TAKEN) {
      rc = 0;
      byBlock = false;
    }
    if (ended) stmt->flags |= ASF_NO_MORE_ROWS;
    stmt->rowCount = static_cast<int32_t>(r);
    for (int32_t c = 0; byBlock && c < rows->colCount; ++c) {
      ColumnBuffer *col = &rows->cols[c];
      if (!IsExactText(stmt->cols[c], col)) continue;
      for (uint32_t i = 0; i < r; ++i) {
        if (col->ind[i] != kRbIndNull) PlainExactText(stmt->cols[c], col, i);
      }
    }
    if (byBlock && stmt->catalogKind != ACK_NONE) {
      for (uint32_t i = 0; i < r; ++i) FixRow(stmt, stmt->jRs, rows, i);
    }
  }
  const bool javaTime = !byBlock && anyDateTime && JDBC_ReadsJavaTime(JDBC_DateTimeMode(stmt));
  while (!byBlock && r < want) {
    if (stmt->jRs == nullptr || statisticsOff) {
      stmt->flags |= ASF_NO_MORE_ROWS;
      break;
    }
    uint8_t more = 0;
    if ((rc = JC_RsNext(stmt, stmt->jRs, &more)) != 0) break;
    if (more == 0) {
      stmt->flags |= ASF_NO_MORE_ROWS;
      break;
    }
    for (int32_t c = 0; c < perRow && rc == 0; ++c) {
      ColumnBuffer *col = &rows->cols[redirect ? stmt->redirectCol : c];
      const int32_t index = redirect ? 1 : c + 1;
      stmt->objectNull = -1;
      const bool zoned = !redirect && c < stmt->colCount && (stmt->cols[c].flags & kColDescZoned) != 0;
      const CellSource src{stmt->jRs, JcReceiver::kResultSet, javaTime, zoned, wideBuild};
      rc = JDBC_ReadCell(stmt, src, index, col, r);
      if (rc == 0 && !redirect) PlainExactText(stmt->cols[c], col, r);
      if (rc == 0 && stmt->objectNull >= 0) {
        // An object getter: its null reference already said NULL.
        SetInd(col, r, stmt->objectNull != 0 ? kRbIndNull : kRbIndValue);
      } else if (rc == 0) {
        uint8_t wasNull = 0;
        rc = JC_WasNull(stmt, JcReceiver::kResultSet, stmt->jRs, &wasNull);
        if (rc == 0) SetInd(col, r, wasNull != 0 ? kRbIndNull : kRbIndValue);
      }
    }
    if (rc != 0) break;
    if (stmt->catalogKind != ACK_NONE) FixRow(stmt, stmt->jRs, rows, r);
    ++r;
    ++stmt->rowCount;
  }
  rows->rowCount = stmt->rowCount;
  stmt->fetchedTotal += static_cast<uint32_t>(stmt->rowCount);
  if (rc != 0 && stmt->rowCount > 0) {
    // Rows read before a failing one are handed out first; the failure
    // waits, with its records, for the next call.
    stmt->fetchErrorWaiting = rc;
    JDBC_MoveErrors(&stmt->fetchErrors, &stmt->errors);
    return 0;
  }
  return rc;
}
