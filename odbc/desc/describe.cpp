// Result and parameter descriptions (see describe.h).
#include "odbc/desc/describe.h"

#include <cstring>

#include "drv_jdbc/agent_codes.h"
#include "odbc/core/handle_ops.h"
#include "odbc/desc/desc_get.h"
#include "odbc/core/trace.h"
#include "util/coldesc.h"
#include "util/conv.h"
#include "util/errnums.h"
#include "util/hash.h"
#include "util/heap.h"
#include "util/str.h"

// Answers what a statement's columns and parameters look like, for the describe and column
// attribute calls. StmtDescribeCols asks the agent on first need and caches the descriptions,
// their count and the rows per block in the statement; later calls read that cache until
// StmtFreeColDescs2 drops it. An answer comes from the cached description, from the attribute
// table built beside it, or from the IRD through DescGetField. Column 0 exists only while
// bookmarks are on, and this constant is then its description. Lookup helpers return null or an
// error number and leave the diagnostics to their callers, while the attribute calls return
// finished SQLRETURN codes.
const ColDesc kBookmarkColDesc = {.name = "BOOKMARK",
                                  .catalog = nullptr,
                                  .schema = nullptr,
                                  .table = nullptr,
                                  .label = nullptr,
                                  .sqlType16 = SQL_CHAR,
                                  .sqlType = SQL_CHAR,
                                  .flags = 0,
                                  .columnSize = 8,
                                  .decimalDigits = 0,
                                  .displaySize = 8,
                                  .bufferType = 0,
                                  .bufferLength = 8};

namespace {

constexpr uint16_t kAttrKeyColumn = 1053;    // 1 for a key column of the cursor layer

// Null when the statement has no holder. Callers test the table and then the single entry they
// need, since either may be absent.
const AgentOps *OpsOf(const OdbcStmt *stmt) {
  return stmt->holder != nullptr ? stmt->holder->table : nullptr;
}

bool BookmarksOn(const OdbcStmt *stmt) { return stmt->cursorState.useBookmarks != 0; }

// The SQL type of a description: the low 16 bits of the 32-bit copy (the
// 16-bit copy is not reliable; the agent fills it with -9999 for parameters).
int16_t SqlTypeOf(const ColDesc *d) { return static_cast<int16_t>(d->sqlType & 0xFFFF); }

// An empty label counts as none: label "" with name "ID" gives "ID".
const char *LabelOrName(const ColDesc *d) {
  return d->label != nullptr && d->label[0] != '\0' ? d->label : d->name;
}

// Builds the statement's attribute table from the agent's rows. Each row is
// copied into an allocation of its own, which takes over the row's text; the
// agent's array is freed in every case. 0 or ERR_NO_MEMORY (the table is then
// gone and every text freed).
int32_t BuildAttrTable(OdbcStmt *stmt, ColAttrValue *rows, int16_t count) {
  // The key is one 32-bit number that ColAttr_Key forms from attribute id and column, hence the
  // key size.
  HashTable *table = hash_Create(kColAttrBuckets, sizeof(uint32_t));
  int32_t error = table != nullptr ? 0 : ERR_NO_MEMORY;
  // Declared outside the loop because the cleanup below must know which rows were not yet taken
  // over.
  int16_t i = 0;
  for (; i < count && error == 0; ++i) {
    auto *row = static_cast<ColAttrValue *>(heap_Malloc(sizeof(ColAttrValue)));
    if (row == nullptr) {
      error = ERR_NO_MEMORY;
      // Leaves i on the row that was not copied, so the cleanup frees its text too. With 5 rows
      // and a failure at i = 2, rows 2 to 4 are freed from the array and rows 0 and 1 through the
      // table.
      break;
    }
    std::memcpy(row, &rows[i], sizeof(ColAttrValue));
    // Until this line two rows point at the same text. Clearing the source keeps the text from
    // being freed a second time through the array.
    rows[i].value.raw = 0;  // the text now belongs to the copy
    const uint32_t key = ColAttr_Key(static_cast<uint16_t>(row->attrId), static_cast<uint16_t>(row->column));
    HashEntry *old = hash_FindEntry(table, &key);
    if (old != nullptr) {
      // A repeated attribute and column pair: the later row wins. The earlier row is freed and
      // only the value is replaced, so the entry and its key stay in the table.
      ColAttr_FreeEntry(old->value, old->key, nullptr);
      old->value = reinterpret_cast<uintptr_t>(row);
    } else if (hash_Set(table, &key, reinterpret_cast<uintptr_t>(row)) == nullptr) {
      // The copy never reached the table, so nothing else would free it. The loop still steps i
      // before it stops, which is right here: this row's text went with the copy, and the cleanup
      // starts at the next row.
      ColAttr_FreeEntry(reinterpret_cast<uintptr_t>(row), &key, nullptr);
      error = ERR_NO_MEMORY;
    }
  }
  if (error != 0) {
    // If the table could not be created, i is still 0 and the text of every row is freed here.
    for (int16_t j = i; j < count; ++j) ColAttr_FreeValue(&rows[j]);
    if (table != nullptr) {
      hash_ForEach(table, ColAttr_FreeEntry, nullptr);
      hash_Destroy(table);
    }
    table = nullptr;
  }
  heap_Free(rows);
  // Overwrites the pointer without looking at the old one, so the caller must have released an
  // earlier table first, as StmtDescribeCols does with StmtFreeColAttrs.
  stmt->colAttrs = table;
  return error;
}

// A text answer of the attribute calls: narrow, or UTF-16 in mode 'W'; the
// full length in bytes either way.
SQLRETURN OutAttrText(OdbcStmt *stmt, const char *text, void *buffer, int16_t bufferLength,
                      int16_t *stringLength, char mode) {
  int64_t full = 0;
  const bool cut = mode == 'W' ? DescOutWString(text, buffer, bufferLength, &full)
                               : DescOutString(text, buffer, bufferLength, &full);
  // The caller's length is a 16-bit field while the full length is counted in 64 bits, hence the
  // clamp. It is written even when the text was cut, so the caller can size a larger buffer.
  if (stringLength != nullptr) *stringLength = str_ClampI16(full);
  if (!cut) return SQL_SUCCESS;
  return DiagWarn(stmt, ERR_TRUNCATED);
}

// Column 0 reaches the IRD's bookmark record only while bookmarks are on
// (the caller answers that case itself); otherwise it is no column.
SQLRETURN RefuseColumnZero(OdbcStmt *stmt) {
  // The state is judged first: on a statement that is not active the order of calls is the error
  // to report, not the column number.
  return DiagFail(stmt, stmt->state != STMT_STATE_ACTIVE ? ERR_FUNCTION_SEQUENCE : ERR_BAD_COLUMN_NUMBER);
}

// A text field of the IRD record through DescGetField, also for a length
// query without a buffer. An error or a cut the IRD records is carried to
// the statement, whose call this is.
SQLRETURN IrdText(OdbcStmt *stmt, uint16_t column, int16_t field, void *buffer, int16_t bufferLength,
                  int16_t *stringLength, char mode) {
  if (column == 0 && !BookmarksOn(stmt)) return RefuseColumnZero(stmt);
  OdbcDesc *ird = stmt->ird;
  int64_t length = 0;
  const SQLRETURN rc = DescGetField(ird, static_cast<int16_t>(column), field, buffer, bufferLength,
                                    &length, mode);
  if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && stringLength != nullptr) {
    *stringLength = str_ClampI16(length);
  }
  // Also covers SQL_SUCCESS_WITH_INFO, where the IRD may have recorded a cut.
  if (rc != SQL_SUCCESS && ird->errorNumber != 0) {
    stmt->errorNumber = ird->errorNumber;
    // The number is moved, not copied. Left on the IRD, it could be taken for the error of a later
    // call and be carried to the statement again.
    ird->errorNumber = 0;
  }
  return rc;
}

// A numeric field of the IRD record (2, 4 or 8 bytes), widened with its sign.
SQLRETURN IrdNumber(OdbcStmt *stmt, uint16_t column, int16_t field, int width, SQLLEN *numeric) {
  if (column == 0 && !BookmarksOn(stmt)) return RefuseColumnZero(stmt);
  // Without a place for the answer the IRD is not asked. Column 0 without bookmarks has already
  // been refused by then.
  if (numeric == nullptr) return SQL_SUCCESS;
  OdbcDesc *ird = stmt->ird;
  int64_t i64 = 0;
  int32_t i32 = 0;
  int16_t i16 = 0;
  // The receiving variable must have exactly the width of the field. A 2-byte -1 read into i16
  // widens to -1; written into the low half of a zeroed larger integer it would read as 65535.
  void *out = width == 2 ? static_cast<void *>(&i16) : width == 4 ? static_cast<void *>(&i32) : &i64;
  const SQLRETURN rc = DescGetField(ird, static_cast<int16_t>(column), field, out, width, nullptr, 'A');
  if (rc == SQL_SUCCESS) {
    *numeric = width == 2 ? i16 : width == 4 ? i32 : i64;
  } else if (ird->errorNumber != 0) {
    stmt->errorNumber = ird->errorNumber;
    ird->errorNumber = 0;
  }
  return rc;
}

// SQL_COLUMN_LENGTH by SQL type.
SQLLEN ColumnLength(int16_t type, int32_t columnSize) {
  // The case values are ODBC SQL type codes. The result is a transfer length in bytes, so for
  // fixed-size types the column size plays no part.
  switch (type) {
    case 1: case 12: case -1: case -2: case -3: case -4:
      return columnSize;
    case -8: case -9: case -10:
      // Wide character types take two bytes per character: size 20 gives 40. The cast comes before
      // the multiplication so that the product is formed in SQLLEN.
      return 2 * static_cast<SQLLEN>(columnSize);
    case 2: case 3:
      // Decimal types are counted as text, with room for a sign and a decimal point: precision 10
      // gives 12.
      return static_cast<SQLLEN>(columnSize) + 2;
    case -6: case -7:
      return 1;
    case 5:
      return 2;
    case 4: case 7:
      return 4;
    case 6: case 8:
      return 8;
    case 9: case 10: case 91: case 92:
      return 6;
    case 11: case 93: case -11:
      return 16;
    case -5:
      return 20;
    default:
      // Codes 101 to 113 are the interval types. A type not known here gives SQL_NO_TOTAL instead
      // of a made-up length.
      return type >= 101 && type <= 113 ? 28 : SQL_NO_TOTAL;
  }
}

// SQL_COLUMN_SEARCHABLE by SQL type.
SQLLEN SearchableByType(int16_t type) {
  switch (type) {
    case 1: case 12: case -8: case -9:
      return SQL_SEARCHABLE;
    case -1: case -10:
      return SQL_LIKE_ONLY;
    case -2: case -3: case -4:
      return SQL_UNSEARCHABLE;
    default:
      return SQL_ALL_EXCEPT_LIKE;
  }
}

// An integer of the attribute table, when the connection delivers one.
bool AttrInt(const OdbcStmt *stmt, uint16_t id, uint16_t column, int32_t *out) {
  // On false the value in out must not be used; each caller supplies its own fallback. The lookup
  // is skipped entirely when the connection delivers no attributes, as no table is built then.
  return stmt->conn->cn_hasColAttrs != 0 &&
         ColAttr_Lookup(stmt->colAttrs, id, column, out, nullptr, nullptr) != 0;
}

// The fixed answers of column 0 while bookmarks are on.
SQLRETURN BookmarkAttribute(OdbcStmt *stmt, uint16_t identifier, void *buffer, int16_t bufferLength,
                            int16_t *stringLength, SQLLEN *numeric, char mode) {
  switch (identifier) {
    case SQL_DESC_TYPE:
      if (numeric != nullptr) *numeric = SQL_CHAR;
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      if (numeric != nullptr) *numeric = 8;
      return SQL_SUCCESS;
    case SQL_DESC_COUNT: case SQL_DESC_LENGTH: case SQL_DESC_PRECISION: case SQL_DESC_SCALE:
    case SQL_DESC_NULLABLE: case SQL_DESC_UNNAMED: case kAttrKeyColumn: case SQL_COLUMN_TYPE:
    case SQL_COLUMN_DISPLAY_SIZE: case SQL_COLUMN_UNSIGNED: case SQL_COLUMN_MONEY:
    case SQL_COLUMN_UPDATABLE: case SQL_COLUMN_AUTO_INCREMENT: case SQL_COLUMN_CASE_SENSITIVE:
    case SQL_COLUMN_SEARCHABLE: case SQL_DESC_NUM_PREC_RADIX: case SQL_DESC_ROWVER:
      if (numeric != nullptr) *numeric = 0;
      return SQL_SUCCESS;
    case SQL_DESC_NAME: case SQL_COLUMN_TYPE_NAME: case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME: case SQL_COLUMN_QUALIFIER_NAME: case SQL_COLUMN_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME: case SQL_DESC_BASE_TABLE_NAME: case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: case SQL_DESC_LOCAL_TYPE_NAME: {
      // An empty text is just its terminator, 1 byte narrow or 2 bytes wide. A wide call with a
      // 1-byte buffer leaves the buffer untouched, and the length is 0 in either case.
      const int width = mode == 'W' ? 2 : 1;
      if (buffer != nullptr && bufferLength >= width) std::memset(buffer, 0, width);
      if (stringLength != nullptr) *stringLength = 0;
      return SQL_SUCCESS;
    }
    default:
      return DiagFail(stmt, ERR_BAD_DESCRIPTOR_TYPE);
  }
}

}  // namespace

// --- Descriptions --------------------------------------------------------------

bool ColDescIsHidden(const ColDesc *desc) {
  // The second character is read only after the first proved to be '*', so an empty name is not
  // read past its end. "*I1" is hidden, "ID" is not. The name must not be null.
  const char *n = desc->name;
  return n[0] == '*' && (n[1] == 'I' || n[1] == 'O' || n[1] == 'B' || n[1] == 'U');
}

void StmtFreeColAttrs(OdbcStmt *stmt) {
  if (stmt->colAttrs == nullptr) return;
  // The table stores the rows as plain integers, so they are freed one by one before the table
  // that leads to them goes.
  hash_ForEach(stmt->colAttrs, ColAttr_FreeEntry, nullptr);
  hash_Destroy(stmt->colAttrs);
  // Makes a second call do nothing, and lets StmtDescribeCols build a new table.
  stmt->colAttrs = nullptr;
}

const ColDesc *StmtDescribeCols(OdbcStmt *stmt) {
  // The pointer alone marks the cache as filled. When the agent succeeds but delivers no array,
  // null is returned without an error number being set here, and the next call asks the agent
  // again.
  if (stmt->colDescs != nullptr) return stmt->colDescs;
  const AgentOps *ops = OpsOf(stmt);
  uint16_t count = 0;
  ColDesc *descs = nullptr;
  if (stmt->conn->cn_hasColAttrs != 0) {
    // StmtFreeColDescs2 drops the descriptions but not this table, so one from an earlier describe
    // may still be here, and BuildAttrTable would overwrite its pointer.
    StmtFreeColAttrs(stmt);
    if (ops == nullptr || ops->DRV_ColAttributes == nullptr) {
      stmt->errorNumber = ERR_GENERAL;
      return nullptr;
    }
    int16_t attrCount = 0;
    ColAttrValue *attrs = nullptr;
    const int32_t rc = ops->DRV_ColAttributes(stmt->agentStmt, &count, &attrCount, &descs, &attrs);
    if (rc != 0) {
      heap_Free(attrs);
      if (descs != nullptr) ColDescs_Free(descs, count);
      stmt->errorNumber = rc;
      StmtCollectMessages(stmt);
      return nullptr;
    }
    if (attrs != nullptr) {
      if (attrCount > 0) {
        // BuildAttrTable takes over the array whatever the outcome, so attrs must not be freed
        // again after this call.
        if (BuildAttrTable(stmt, attrs, attrCount) != 0) {
          // The descriptions are not yet stored in the statement, so this is the last place that
          // can free them.
          ColDescs_Free(descs, count);
          stmt->errorNumber = ERR_NO_MEMORY;
          return nullptr;
        }
      } else {
        // BuildAttrTable, which would free the array, is not called for an empty one.
        heap_Free(attrs);
      }
    }
  } else {
    if (ops == nullptr || ops->DRV_DescribeCols == nullptr) {
      stmt->errorNumber = ERR_GENERAL;
      return nullptr;
    }
    const int32_t rc = ops->DRV_DescribeCols(stmt->agentStmt, &count, &descs);
    if (rc != 0) {
      // An array handed over in spite of the error is freed with the count that came with it.
      if (descs != nullptr) ColDescs_Free(descs, count);
      stmt->errorNumber = rc;
      StmtCollectMessages(stmt);
      return nullptr;
    }
  }
  // Stored only after every step has succeeded, so a failed describe never leaves a half-filled
  // cache.
  stmt->colDescs = descs;
  stmt->colCount = count;
  const uint32_t perBlock = RowsPerBlock(descs, count);
  const uint32_t fetchSize = stmt->conn->cn_fetchSize;
  // The smaller of what a block holds and the connection's fetch size: 500 rows per block with a
  // fetch size of 100 gives 100, 40 per block gives 40. The comparison is made in 32 bits, before
  // the value is narrowed.
  stmt->rowsPerBlock = static_cast<uint16_t>(perBlock < fetchSize ? perBlock : fetchSize);
  return descs;
}

const ColDesc *StmtGetColDesc(OdbcStmt *stmt, uint16_t column) {
  // Must come first: colCount describes the current result only once the columns have been
  // described.
  const ColDesc *descs = StmtDescribeCols(stmt);
  if (descs == nullptr) return nullptr;
  // Columns count from 1 and the array from 0, so column 1 is descs[0].
  if (column >= 1 && column <= stmt->colCount) return &descs[column - 1];
  if (column == 0 && BookmarksOn(stmt)) return &kBookmarkColDesc;
  stmt->errorNumber = ERR_BAD_COLUMN_NUMBER;
  return nullptr;
}

const ColDesc *StmtGetParamDesc(OdbcStmt *stmt, uint16_t number) {
  // Checked against the count known so far, before the agent is asked. A statement with no
  // parameters therefore fails here without a round to the agent.
  if (number == 0 || number > stmt->paramCount) {
    stmt->errorNumber = ERR_BAD_PARAMETER_NUMBER;
    return nullptr;
  }
  // The agent is asked again only between prepare and execute; otherwise the stored descriptions
  // are used as they are.
  const bool preparedNotExecuted =
      (stmt->flags & STMT_PREPARED) != 0 && (stmt->flags & STMT_EXECUTED) == 0;
  if (stmt->paramsRedescribed == 0 && preparedNotExecuted) {
    // Asked at most once per prepare, whatever the outcome.
    stmt->paramsRedescribed = 1;
    const AgentOps *ops = OpsOf(stmt);
    if (ops != nullptr && ops->DRV_SetOption != nullptr && ops->DRV_DescribeParams != nullptr) {
      int32_t on = 1;
      // The option must be on before the parameters are described. If the agent refuses it, the
      // stored descriptions are kept and serve as the answer.
      if (ops->DRV_SetOption(stmt->agentStmt, AGENT_STMT_AUTO_DESCRIBE, &on) == 0) {
        uint16_t count = 0;
        ColDesc *descs = nullptr;
        if (ops->DRV_DescribeParams(stmt->agentStmt, &count, &descs) == 0) {
          // Pointers into the old array, as returned by an earlier call, end here. Array and count
          // are replaced together so that the index check below fits the new array.
          heap_Free(stmt->paramDescs);  // the texts stay the agent's
          stmt->paramDescs = descs;
          stmt->paramCount = count;
        } else {
          heap_Free(descs);
        }
      }
    }
    // The new count may be lower than the one tested at the top: number 3 passes with 4 parameters
    // but must fail when the agent now reports 2.
    if (number > stmt->paramCount) {
      stmt->errorNumber = ERR_BAD_PARAMETER_NUMBER;
      return nullptr;
    }
  }
  return &stmt->paramDescs[number - 1];
}

int32_t StmtNumResultCols(OdbcStmt *stmt, int16_t *count) {
  if (stmt->state != STMT_STATE_ACTIVE) return ERR_FUNCTION_SEQUENCE;
  // With no place for the count, the agent is not asked and the call succeeds.
  if (count == nullptr) return 0;
  const ColDesc *descs = StmtDescribeCols(stmt);
  if (descs == nullptr) {
    const int32_t error = stmt->errorNumber;
    // No descriptions and no error means the statement has no result columns, which is a valid
    // answer of 0.
    if (error == 0) *count = 0;
    return error;
  }
  int16_t visible = 0;
  for (uint16_t i = 0; i < stmt->colCount; ++i) {
    // Columns for which ColDescIsHidden holds are left out: 5 columns, one of them named "*I1",
    // give 4, while SQL_COLUMN_COUNT in StmtColAttributes gives 5.
    if (!ColDescIsHidden(&descs[i])) ++visible;
  }
  *count = visible;
  return 0;
}

int32_t StmtNumParams(OdbcStmt *stmt, int16_t *count) {
  if (stmt->state != STMT_STATE_ACTIVE) return ERR_FUNCTION_SEQUENCE;
  // Gives the stored count without asking the agent, so it can change after StmtGetParamDesc has
  // had the parameters described anew.
  if (count != nullptr) *count = static_cast<int16_t>(stmt->paramCount);
  return 0;
}

void StmtFreeColDescs2(OdbcStmt *stmt) {
  // colCount tells how many records to free, so it may be reset only afterwards.
  ColDescs_Free(stmt->colDescs, stmt->colCount);
  stmt->colDescs = nullptr;
  stmt->colCount = 0;
}

void StmtFreeParamDescs(OdbcStmt *stmt) {
  // Frees the array only; the texts in it belong to the agent.
  heap_Free(stmt->paramDescs);
  stmt->paramDescs = nullptr;
  stmt->paramCount = 0;
  // Lets StmtGetParamDesc ask the agent once more for the next prepared text.
  stmt->paramsRedescribed = 0;
}

void StmtFreeDescriptions(OdbcStmt *stmt) {
  // The result goes first, while the column descriptions and their count are still in place.
  StmtFreeResult(stmt);
  StmtFreeColDescs2(stmt);
  StmtFreeColAttrs(stmt);
  StmtFreeParamDescs(stmt);
}

// --- Column attributes ---------------------------------------------------------

SQLRETURN StmtColAttributes(OdbcStmt *stmt, uint16_t column, uint16_t identifier, void *buffer,
                            int16_t bufferLength, int16_t *stringLength, SQLLEN *numeric,
                            char mode) {
  if (stmt->state != STMT_STATE_ACTIVE) return DiagFail(stmt, ERR_FUNCTION_SEQUENCE);
  if (bufferLength < 0) return DiagFail(stmt, ERR_BAD_LENGTH);
  // Handled before the column is looked up, because the count does not depend on it: column 0 is
  // accepted here even without bookmarks.
  if (identifier == SQL_COLUMN_COUNT) {
    if (StmtDescribeCols(stmt) == nullptr) return SQL_ERROR;
    if (numeric != nullptr) *numeric = stmt->colCount;  // hidden columns included
    return SQL_SUCCESS;
  }
  const ColDesc *d = StmtGetColDesc(stmt, column);
  if (d == nullptr) return SQL_ERROR;
  // The identifiers in this range all have numeric answers, so without a place for the number
  // nothing is left to do. The column has been checked by now, so a bad column number still fails.
  if (numeric == nullptr && identifier >= SQL_COLUMN_TYPE && identifier <= SQL_COLUMN_SEARCHABLE) {
    return SQL_SUCCESS;
  }
  const int16_t type = SqlTypeOf(d);
  SQLLEN answer = 0;
  int32_t attr = 0;
  switch (identifier) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
      return OutAttrText(stmt, LabelOrName(d), buffer, bufferLength, stringLength, mode);
    case SQL_COLUMN_TYPE_NAME:
      // The type name is read from the IRD record, unlike the other texts here, which come
      // straight from the description.
      return IrdText(stmt, column, SQL_DESC_TYPE_NAME, buffer, bufferLength, stringLength, mode);
    case SQL_COLUMN_TABLE_NAME:
      return OutAttrText(stmt, d->table, buffer, bufferLength, stringLength, mode);
    case SQL_COLUMN_OWNER_NAME:
      return OutAttrText(stmt, d->schema, buffer, bufferLength, stringLength, mode);
    case SQL_COLUMN_QUALIFIER_NAME:
      return OutAttrText(stmt, d->catalog, buffer, bufferLength, stringLength, mode);
    case SQL_COLUMN_TYPE:
      answer = type;
      break;
    case SQL_COLUMN_LENGTH:
      answer = ColumnLength(type, d->columnSize);
      break;
    case SQL_COLUMN_PRECISION:
      answer = d->columnSize;
      break;
    case SQL_COLUMN_SCALE:
      answer = static_cast<uint16_t>(d->decimalDigits);
      break;
    case SQL_COLUMN_DISPLAY_SIZE:
      answer = d->displaySize;
      break;
    case SQL_COLUMN_NULLABLE:
      answer = d->flags & kColDescNullableMask;
      break;
    case SQL_COLUMN_UNSIGNED:
      answer = d->bufferType == 2 || d->bufferType == 6 || d->bufferType == 7 || d->bufferType == 8;
      break;
    case SQL_COLUMN_MONEY:
      answer = 0;
      break;
    case SQL_COLUMN_UPDATABLE: {
      const uint32_t bits = (d->flags & kColDescUpdatableMask) >> kColDescUpdatableShift;
      if (AttrInt(stmt, SQL_COLUMN_UPDATABLE, column, &attr)) {
        answer = attr;
      } else {
        // The flag field holds the updatable value plus one, so that 0 can mean not stated: bits
        // of 1 give 0, 2 give 1, and 0 gives SQL_ATTR_READWRITE_UNKNOWN. A value from the
        // attribute table takes precedence.
        answer = bits != 0 ? static_cast<SQLLEN>(bits) - 1 : SQL_ATTR_READWRITE_UNKNOWN;
      }
      break;
    }
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
    case SQL_DESC_ROWVER:
    case kAttrKeyColumn:
      // An attribute the agent did not deliver is answered with 0.
      answer = AttrInt(stmt, identifier, column, &attr) ? attr : 0;
      break;
    case SQL_COLUMN_SEARCHABLE:
      // Without a delivered attribute the SQL type decides.
      answer = AttrInt(stmt, identifier, column, &attr) ? attr : SearchableByType(type);
      break;
    default:
      answer = 0;
      break;
  }
  if (numeric != nullptr) *numeric = answer;
  return SQL_SUCCESS;
}

// Unlike DoColAttribute, this has no separate path for column 0: with bookmarks on, StmtGetColDesc
// supplies kBookmarkColDesc and the ordinary switch answers from it.
SQLRETURN DoColAttributes(OdbcStmt *stmt, SQLUSMALLINT column, SQLUSMALLINT identifier,
                          SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                          SQLLEN *numeric, char mode) {
  return StmtColAttributes(stmt, column, identifier, buffer, bufferLength, stringLength, numeric,
                           mode);
}

SQLRETURN DoColAttribute(OdbcStmt *stmt, SQLUSMALLINT column, SQLUSMALLINT identifier,
                         SQLPOINTER buffer, SQLSMALLINT bufferLength, SQLSMALLINT *stringLength,
                         SQLLEN *numeric, char mode) {
  // Answered before StmtColAttributes is reached, so neither its state check nor a describe by the
  // agent takes place for the bookmark column.
  if (column == 0 && BookmarksOn(stmt)) {
    return BookmarkAttribute(stmt, identifier, buffer, bufferLength, stringLength, numeric, mode);
  }
  const auto field = static_cast<int16_t>(identifier);
  // Count, name and nullable exist under two numbers each, an older SQL_COLUMN_ and a newer
  // SQL_DESC_ one. Both are mapped to the older one, which is what StmtColAttributes understands.
  switch (identifier) {
    case SQL_COLUMN_COUNT:
    case SQL_DESC_COUNT:
      return StmtColAttributes(stmt, column, SQL_COLUMN_COUNT, buffer, bufferLength, stringLength,
                               numeric, mode);
    case SQL_COLUMN_NAME:
    case SQL_DESC_NAME:
      return StmtColAttributes(stmt, column, SQL_COLUMN_NAME, buffer, bufferLength, stringLength,
                               numeric, mode);
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE:
      return StmtColAttributes(stmt, column, SQL_COLUMN_NULLABLE, buffer, bufferLength,
                               stringLength, numeric, mode);
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
      return IrdText(stmt, column, field, buffer, bufferLength, stringLength, mode);
    case SQL_DESC_NUM_PREC_RADIX:
      // The width passed to IrdNumber must match the size in which DescGetField writes the field:
      // 4 for the radix, 8 for the two lengths, 2 for the small fields further down.
      return IrdNumber(stmt, column, field, 4, numeric);
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
      return IrdNumber(stmt, column, field, 8, numeric);
    case SQL_DESC_TYPE:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_UNNAMED:
      return IrdNumber(stmt, column, field, 2, numeric);
    default:
      // These identifiers need no mapping and go on unchanged. Length, precision and scale
      // therefore have two meanings: the older numbers are computed from the description, the
      // SQL_DESC_ ones are read from the IRD.
      if ((identifier >= SQL_COLUMN_TYPE && identifier <= SQL_COLUMN_LABEL &&
           identifier != SQL_COLUMN_NULLABLE) ||
          identifier == SQL_DESC_ROWVER || identifier == kAttrKeyColumn) {
        return StmtColAttributes(stmt, column, identifier, buffer, bufferLength, stringLength,
                                 numeric, mode);
      }
      if (TRC_On()) TRC_Printf("SQLColAttribute - unknown field identifier\n");
      return DiagFail(stmt, ERR_BAD_DESCRIPTOR_TYPE);
  }
}

SQLRETURN DoDescribeParam(OdbcStmt *stmt, SQLUSMALLINT number, SQLSMALLINT *sqlType,
                          SQLULEN *columnSize, SQLSMALLINT *decimalDigits, SQLSMALLINT *nullable) {
  const ColDesc *d = StmtGetParamDesc(stmt, number);
  if (d == nullptr) return SQL_ERROR;
  if (sqlType != nullptr) *sqlType = SqlTypeOf(d);
  // The step through 32 bits unsigned prevents sign extension into a 64-bit SQLULEN: a stored -1
  // comes out as 4294967295.
  if (columnSize != nullptr) *columnSize = static_cast<uint32_t>(d->columnSize);
  if (decimalDigits != nullptr) *decimalDigits = d->decimalDigits;
  if (nullable != nullptr) *nullable = static_cast<SQLSMALLINT>(d->flags & kColDescNullableMask);
  return SQL_SUCCESS;
}

// --- DescribeCol ---------------------------------------------------------------

SQLRETURN DoDescribeCol(OdbcStmt *stmt, SQLUSMALLINT column, SQLPOINTER name,
                        SQLSMALLINT bufferLength, SQLSMALLINT *nameLength, SQLSMALLINT *sqlType,
                        SQLULEN *columnSize, SQLSMALLINT *decimalDigits, SQLSMALLINT *nullable,
                        char mode) {
  const ColDesc *d = nullptr;
  if (column == 0 && BookmarksOn(stmt)) {
    // The bookmark column is answered without having the agent describe the statement.
    d = &kBookmarkColDesc;
  } else if ((d = StmtGetColDesc(stmt, column)) == nullptr) {
    return SQL_ERROR;
  }
  if (sqlType != nullptr) *sqlType = SqlTypeOf(d);
  if (columnSize != nullptr) *columnSize = static_cast<uint32_t>(d->columnSize);
  if (decimalDigits != nullptr) *decimalDigits = d->decimalDigits;
  if (nullable != nullptr) *nullable = static_cast<SQLSMALLINT>(d->flags & kColDescNullableMask);

  const char *text = LabelOrName(d);
  int32_t rc = 0;
  if (mode == 'W') {
    // The buffer counts characters; its byte size cannot wrap in 32 bits.
    rc = utf8_ToWideBufB(text, static_cast<SQLWCHAR *>(name), 2 * static_cast<int32_t>(bufferLength),
                         nameLength);
  } else {
    rc = str_CopyOutFull(text, static_cast<char *>(name), bufferLength, nameLength);
  }
  // A null name is a pure length query, so text that was not copied is no truncation then. With a
  // buffer, a cut gives the warning, and the other outputs have already been filled.
  if (name != nullptr && rc != 0) {
    return DiagWarn(stmt, ERR_TRUNCATED);
  }
  return SQL_SUCCESS;
}
