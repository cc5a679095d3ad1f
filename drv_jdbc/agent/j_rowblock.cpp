// Block fetch through tarnwick.support.RowBlock (see j_rowblock.h).
#include "drv_jdbc/agent/j_rowblock.h"

#include <sql.h>

#include <cstring>

#include "drv_jdbc/jni/j_classes.h"
#include "drv_jdbc/agent/j_datetime.h"
#include "drv_jdbc/jni/j_errors.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "resources/strings.h"
#include "util/coldesc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"

namespace {


// How one column travels: the reader's kind, the bytes or units it keeps of
// a text or binary value, and the bytes the value takes after the flag.
struct CellPlan {
  int32_t kind;
  int32_t cap;
  uint32_t payload;
};

// The plan of a cell with this tag and width; false when a block cannot
// carry it.
bool PlanCell(uint32_t tag, uint32_t width, bool wideBuild, CellPlan *out) {
  const auto text = [&](int32_t kind, int32_t cap, uint32_t unit) {
    *out = {kind, cap, 4 + static_cast<uint32_t>(cap) * unit};
    return true;
  };
  switch (tag) {
    case BT_BIT: *out = {RBK_BOOLEAN, 0, 1}; return true;
    case BT_I8: *out = {RBK_BYTE, 0, 1}; return true;
    case BT_I16: *out = {RBK_SHORT, 0, 2}; return true;
    case BT_I32: *out = {RBK_INT, 0, 4}; return true;
    case BT_FLOAT: *out = {RBK_FLOAT, 0, 4}; return true;
    case BT_DOUBLE: *out = {RBK_DOUBLE, 0, 8}; return true;
    case BT_DATE: *out = {RBK_DATE, 0, sizeof(DATE_STRUCT)}; return true;
    case BT_TIME: *out = {RBK_TIME, 0, sizeof(TIME_STRUCT)}; return true;
    case BT_TIMESTAMP: *out = {RBK_TIMESTAMP, 0, sizeof(TIMESTAMP_STRUCT)}; return true;
    case BT_FIXCHAR:
    case BT_CSTR: return text(RBK_STRING, static_cast<int32_t>(width), 1);
    case BT_VCHAR4: return width >= 4 && text(RBK_STRING, static_cast<int32_t>(width - 4), 1);
    case BT_FIXBIN: return text(RBK_BYTES, static_cast<int32_t>(width), 1);
    case BT_VBIN4: return width >= 4 && text(RBK_BYTES, static_cast<int32_t>(width - 4), 1);
    case BT_FIXWCHAR:
    case BT_WSTR: return wideBuild && text(RBK_WSTRING, static_cast<int32_t>(width / 2), 2);
    case BT_VWCHAR4:
      return wideBuild && width >= 4 && text(RBK_WSTRING, static_cast<int32_t>((width - 4) / 2), 2);
    case BT_LONGCHAR: return text(RBK_LONG_STRING, JDBC_BLOCK_LONG_INLINE, 1);
    case BT_LONGBIN: return text(RBK_LONG_BYTES, JDBC_BLOCK_LONG_INLINE, 1);
    case BT_LONGWCHAR: return wideBuild && text(RBK_LONG_WSTRING, JDBC_BLOCK_LONG_INLINE, 2);
    default: return false;
  }
}

void SetInd(ColumnBuffer *col, uint32_t row, int16_t ind) {
  if (col->ind != nullptr) col->ind[row] = ind;
}

int32_t ReadI32(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

void WritePrefix(uint8_t *cell, int32_t len) {
  const uint32_t prefix = len > 0 ? static_cast<uint32_t>(len) : 0;
  memcpy(cell, &prefix, sizeof prefix);
}

// Narrow text of full length len (at most the cap's bytes at bytes) into a
// buffer of size bytes, cut as the per-cell getter cuts it. The bytes written.
int32_t PutText(const uint8_t *bytes, int32_t len, int32_t cap, uint8_t *buffer, int32_t size) {
  return JW_CopyFixed(reinterpret_cast<const char *>(bytes), len < cap ? len : cap,
                      reinterpret_cast<char *>(buffer), size);
}

// UTF-16 text of len units into a buffer of size units: at most size - 1
// units, a high surrogate whose partner was cut off dropped, terminated.
int32_t PutWide(const uint8_t *units, int32_t len, uint8_t *buffer, int32_t size) {
  if (size <= 0) return 0;
  int32_t n = len < size - 1 ? len : size - 1;
  if (n > 0) {
    memcpy(buffer, units, static_cast<size_t>(n) * 2);
    uint16_t last;
    memcpy(&last, buffer + 2 * (n - 1), sizeof last);
    if (n < len && last >= 0xD800u && last <= 0xDBFFu) --n;
  }
  const uint16_t nul = 0;
  memcpy(buffer + 2 * n, &nul, sizeof nul);
  return n;
}

// Binary of full length len into size bytes, the rest zeroed. The bytes copied.
int32_t PutBytes(const uint8_t *bytes, int32_t len, uint8_t *buffer, int32_t size) {
  if (size <= 0) return 0;
  const int32_t count = len < size ? len : size;
  if (count > 0) memcpy(buffer, bytes, static_cast<size_t>(count));
  if (size > count) memset(buffer + count, 0, static_cast<size_t>(size - count));
  return count;
}

// Stores a long cell of the block (flag byte at p) of row `row`, column c
// into a fresh heap block of col, as the per-cell getters make it: length
// bytes (UTF-16 units for BT_LONGWCHAR) and a zeroed unit behind; a value
// beyond the inline cap is taken from the reader. 0, or an error posted on
// the statement (no memory, a failed Java call).
int StoreLongCell(AgentStmtRec *stmt, const AgentRowBlock *block, const uint8_t *p, ColumnBuffer *col,
                  uint32_t row, int32_t c) {
  if (p[0] != 0) {
    SetInd(col, row, kRbIndNull);
    CB_SetLong(col, row, LongCell{});
    return 0;
  }
  SetInd(col, row, kRbIndValue);
  const int32_t len = ReadI32(p + 1);
  const size_t unit = col->tag == BT_LONGWCHAR ? 2 : 1;
  auto *data = static_cast<uint8_t *>(heap_Calloc(static_cast<size_t>(len > 0 ? len : 0) + 1, unit));
  if (data == nullptr) {
    JDBC_PostErrorText(&stmt->errors, "Memory allocation failure", ERR_GENERAL);
    return ERR_GENERAL;
  }
  CB_SetLong(col, row, LongCell{len, 0, data});
  if (len <= JDBC_BLOCK_LONG_INLINE) {
    if (len > 0) memcpy(data, p + 5, static_cast<size_t>(len) * unit);
    return 0;
  }
  JNIEnv *env = stmt->env;
  jobject kept = nullptr;
  const jint slot = static_cast<jint>(row * static_cast<uint32_t>(block->colCount) + static_cast<uint32_t>(c));
  if (const int rc = JW_Call(JW_Of(stmt), block->reader, nullptr, JM_ROWBLOCK_SPILLED, &kept, slot); rc != 0) {
    return rc;
  }
  JcLocal<jobject> value(env, kept);
  if (!value) return ERR_GENERAL;
  if (col->tag == BT_LONGWCHAR) {
    const auto str = static_cast<jstring>(value.get());
    if (env->GetStringLength(str) != len) return ERR_GENERAL;
    env->GetStringRegion(str, 0, len, reinterpret_cast<jchar *>(data));
  } else {
    const auto bytes = static_cast<jbyteArray>(value.get());
    if (env->GetArrayLength(bytes) != len) return ERR_GENERAL;
    env->GetByteArrayRegion(bytes, 0, len, reinterpret_cast<jbyte *>(data));
  }
  return JW_Failed(JW_Of(stmt));
}

// Stores one cell of the block (flag byte at p) into row `row` of col.
void StoreCell(const uint8_t *p, ColumnBuffer *col, uint32_t row) {
  uint8_t *cell = CB_Cell(col, row);
  const auto width = static_cast<int32_t>(col->width);
  const bool isNull = p[0] != 0;
  const uint8_t *v = p + 1;
  SetInd(col, row, isNull ? kRbIndNull : kRbIndValue);
  const int32_t len = isNull ? 0 : ReadI32(v);
  const uint8_t *bytes = v + 4;
  switch (col->tag) {
    case BT_BIT: cell[0] = v[0] != 0 ? 1 : 0; break;
    case BT_I8: cell[0] = v[0]; break;
    case BT_I16: memcpy(cell, v, 2); break;
    case BT_I32:
    case BT_FLOAT: memcpy(cell, v, 4); break;
    case BT_DOUBLE: memcpy(cell, v, 8); break;
    case BT_DATE:
    case BT_TIME:
    case BT_TIMESTAMP: {
      const size_t size = col->tag == BT_TIMESTAMP ? sizeof(TIMESTAMP_STRUCT) : sizeof(DATE_STRUCT);
      if (isNull) {
        memset(cell, 0, size);
      } else {
        memcpy(cell, v, size);
      }
      break;
    }
    case BT_FIXCHAR:
    case BT_CSTR: (void)PutText(bytes, len, width, cell, width); break;
    case BT_VCHAR4: WritePrefix(cell, PutText(bytes, len, width - 4, cell + 4, width - 4)); break;
    case BT_FIXBIN: (void)PutBytes(bytes, len, cell, width); break;
    case BT_VBIN4: WritePrefix(cell, PutBytes(bytes, len, cell + 4, width - 4)); break;
    case BT_FIXWCHAR:
    case BT_WSTR: (void)PutWide(bytes, len, cell, width / 2); break;
    case BT_VWCHAR4: WritePrefix(cell, PutWide(bytes, len, cell + 4, (width - 4) / 2)); break;
    default: break;
  }
}

// A new int[] of count values (local), or null with an exception pending.
jintArray IntArray(JNIEnv *env, const jint *values, jsize count) {
  jintArray array = env->NewIntArray(count);
  if (array != nullptr && count > 0) env->SetIntArrayRegion(array, 0, count, values);
  return array;
}

bool SameShape(const AgentRowBlock *block, const RowBuffer *rows) {
  if (block->colCount != rows->colCount) return false;
  for (int32_t c = 0; c < rows->colCount; ++c) {
    if (block->shape[3 * c] != rows->cols[c].tag || block->shape[3 * c + 1] != rows->cols[c].width) {
      return false;
    }
  }
  return true;
}

// The statement's fetch size (the FetchBufferSize setting, given at
// prepare) is the ODBC block's row count; a JDBC driver that streams a
// result (PostgreSQL outside autocommit) then makes one round trip per
// block. The ResultSet is asked for portions of JDBC_FetchPortion rows
// instead: at once for a result of cells of bounded size, after each fill
// for one with long columns (their values have no bound: the portion
// follows the values read). Asked only when the portion changes; a driver
// that refuses the hint keeps its portions (and is not asked again for the
// same portion).
void WidenFetchSize(AgentStmtRec *stmt, AgentRowBlock *block) {
  const int32_t setting = stmt->conn != nullptr ? stmt->conn->options.FetchSize : 0;
  const uint32_t portion =
      JDBC_FetchPortion(block->rowBytes, block->longRowMax, block->rowsSeen, block->anyLong, setting);
  if (portion == 0 || portion == block->portion) return;
  block->portion = portion;
  (void)JW_Try<void>(stmt->env, stmt->jRs, JM_RS_SET_FETCH_SIZE, nullptr, static_cast<jint>(portion));
}

// Makes the statement's reader for rows (want rows at a time). True when
// it was made; false leaves a partly made reader to JDBC_RowBlockDrop, no
// exception pending and no record.
bool MakeReader(AgentStmtRec *stmt, const RowBuffer *rows, uint32_t want, bool wideBuild) {
  JNIEnv *env = stmt->env;
  const int32_t count = rows->colCount;
  auto *block = static_cast<AgentRowBlock *>(heap_Calloc(1, sizeof(AgentRowBlock)));
  auto *shape = static_cast<uint32_t *>(heap_Calloc(static_cast<size_t>(count) * 3 + 1, sizeof(uint32_t)));
  auto *plan = static_cast<jint *>(heap_Calloc(static_cast<size_t>(count) * 3 + 1, sizeof(jint)));
  if (block == nullptr || shape == nullptr || plan == nullptr) {
    heap_Free(block);
    heap_Free(shape);
    heap_Free(plan);
    return false;
  }
  block->shape = shape;
  block->colCount = count;
  stmt->rowBlock = block;  // from here on JDBC_RowBlockDrop releases what was made
  block->rs = env->NewGlobalRef(stmt->jRs);
  if (block->rs == nullptr) {
    env->ExceptionClear();
    heap_Free(plan);
    return false;
  }
  uint32_t rowBytes = 0;
  for (int32_t c = 0; c < count; ++c) {
    CellPlan cell{};
    if (!PlanCell(rows->cols[c].tag, rows->cols[c].width, wideBuild, &cell)) {
      heap_Free(plan);
      return false;
    }
    if (cell.kind == RBK_TIMESTAMP && c < stmt->colCount && (stmt->cols[c].flags & kColDescZoned) != 0) {
      cell.kind = RBK_ZONED_TIMESTAMP;
    }
    block->anyLong = block->anyLong || BT_IsPointer(rows->cols[c].tag);
    shape[3 * c] = rows->cols[c].tag;
    shape[3 * c + 1] = rows->cols[c].width;
    shape[3 * c + 2] = rowBytes;
    plan[c] = cell.kind;
    plan[count + c] = cell.cap;
    plan[2 * count + c] = static_cast<jint>(rowBytes);
    rowBytes += 1 + cell.payload;
  }
  block->rowBytes = rowBytes;
  block->capacity = want;
  block->data = static_cast<uint8_t *>(heap_Malloc(static_cast<size_t>(rowBytes) * want + 1));
  if (block->data == nullptr) {
    heap_Free(plan);
    return false;
  }
  JcLocal<jobject> buffer(env, env->NewDirectByteBuffer(block->data, static_cast<jlong>(rowBytes) * want));
  JcLocal<jintArray> kinds(env, IntArray(env, plan, count));
  JcLocal<jintArray> caps(env, IntArray(env, plan + count, count));
  JcLocal<jintArray> offsets(env, IntArray(env, plan + 2 * count, count));
  heap_Free(plan);
  if (!buffer || !kinds || !caps || !offsets) {
    env->ExceptionClear();
    return false;
  }
  // The date-time kinds read as java.time where the connection's driver
  // takes it; the mode is asked only when a date-time column is read.
  bool anyDateTime = false;
  for (int32_t c = 0; c < count; ++c) {
    const uint32_t tag = rows->cols[c].tag;
    anyDateTime = anyDateTime || tag == BT_DATE || tag == BT_TIME || tag == BT_TIMESTAMP;
  }
  const jboolean javaTime = anyDateTime && JDBC_ReadsJavaTime(JDBC_DateTimeMode(stmt)) ? JNI_TRUE : JNI_FALSE;
  // The class is defined on the first reader of the process; from then on
  // the constructor row is resolved once.
  const auto make = [&] {
    return JcLocal<jobject>(env, JC_NewObjectRow(env, JM_ROWBLOCK_NEW, stmt->jRs, buffer.get(), kinds.get(),
                                                 caps.get(), offsets.get(), static_cast<jint>(rowBytes), javaTime));
  };
  JcLocal<jobject> reader = make();
  if (!reader) {
    env->ExceptionClear();
    jclass cls = nullptr;
    if (JC_DefineRowBlockClass(env, &cls) != 0) return false;
    env->DeleteLocalRef(cls);
    reader = make();
  }
  if (!reader) {
    env->ExceptionClear();
    return false;
  }
  block->reader = env->NewGlobalRef(reader.get());
  if (block->reader == nullptr) {
    env->ExceptionClear();
    return false;
  }
  // The statement's setting is what its ResultSet was given at prepare.
  const int32_t setting = stmt->conn != nullptr ? stmt->conn->options.FetchSize : 0;
  block->portion = setting > 0 ? static_cast<uint32_t>(setting) : 0;
  if (!block->anyLong) WidenFetchSize(stmt, block);
  return true;
}

// After MakeReader failed: keeps only the record of which result had no
// reader (rs and shape), so the later fetches of that result go cell by
// cell at once instead of trying again; nothing is kept without rs.
void KeepRefusal(AgentStmtRec *stmt) {
  AgentRowBlock *block = stmt->rowBlock;
  if (block == nullptr || block->rs == nullptr) {
    JDBC_RowBlockDrop(stmt);
    return;
  }
  if (block->reader != nullptr) {
    stmt->env->DeleteGlobalRef(block->reader);
    block->reader = nullptr;
  }
  heap_Free(block->data);
  block->data = nullptr;
  block->capacity = 0;
}

// Bytes of block rows that the JDBC driver's portion of a streamed result
// may come to, and the most rows of a portion.
constexpr uint64_t kFetchBudgetBytes = 1u << 20;
constexpr uint64_t kFetchRowsMax = 10000;

}  // namespace

uint32_t JDBC_FetchPortion(uint32_t rowBytes, uint64_t longRowMax, uint64_t rowsSeen, bool anyLong,
                           int32_t setting) {
  if (anyLong && setting <= 0) return 0;
  const uint64_t perRow = longRowMax > UINT64_MAX - rowBytes ? UINT64_MAX : rowBytes + longRowMax;
  uint64_t portion = perRow > 0 ? kFetchBudgetBytes / perRow : kFetchRowsMax;
  if (portion > kFetchRowsMax) portion = kFetchRowsMax;
  if (anyLong && portion > rowsSeen) portion = rowsSeen;
  if (portion < 1) portion = 1;
  if (setting > 0 && portion <= static_cast<uint64_t>(setting)) return static_cast<uint32_t>(setting);
  return static_cast<uint32_t>(portion);
}

bool JDBC_RowBlockFitsDescs(const ColDesc *cols, uint16_t count, bool wideBuild) {
  if (count == 0) return false;
  for (uint16_t c = 0; c < count; ++c) {
    const auto tag = static_cast<uint32_t>(cols[c].bufferType);
    const uint32_t length = cols[c].bufferLength > 0 ? static_cast<uint32_t>(cols[c].bufferLength) : 0;
    CellPlan plan{};
    if (!PlanCell(tag, CB_TypeWidth(tag, length), wideBuild, &plan)) return false;
  }
  return true;
}

bool JDBC_RowBlockFits(const RowBuffer *rows, bool wideBuild) {
  if (rows->colCount <= 0) return false;
  for (int32_t c = 0; c < rows->colCount; ++c) {
    CellPlan plan{};
    if (!PlanCell(rows->cols[c].tag, rows->cols[c].width, wideBuild, &plan)) return false;
  }
  return true;
}

int JDBC_RowBlockFill(AgentStmtRec *stmt, RowBuffer *rows, uint32_t want, uint32_t *outRows,
                      bool *outEnded) {
  *outRows = 0;
  *outEnded = false;
  JNIEnv *env = stmt->env;
  AgentRowBlock *block = stmt->rowBlock;
  if (block != nullptr && block->reader == nullptr && env->IsSameObject(block->rs, stmt->jRs)) {
    return JDBC_BLOCK_NOT_TAKEN;  // no reader could be made for this result
  }
  if (block != nullptr &&
      (block->capacity < want || !SameShape(block, rows) || !env->IsSameObject(block->rs, stmt->jRs))) {
    JDBC_RowBlockDrop(stmt);
    block = nullptr;
  }
  if (block == nullptr) {
    if (!MakeReader(stmt, rows, want, zora_IsUnicodeBuild())) {
      KeepRefusal(stmt);
      return JDBC_BLOCK_NOT_TAKEN;
    }
    block = stmt->rowBlock;
  }
  jint answer = 0;
  if (const int rc = JW_Call(JW_Of(stmt), block->reader, nullptr, JM_ROWBLOCK_FILL, &answer,
                             static_cast<jint>(want));
      rc != 0) {
    return rc;
  }
  const bool ended = answer < 0;
  const auto got = static_cast<uint32_t>(ended ? ~answer : answer);
  for (uint32_t r = 0; r < got; ++r) {
    const uint8_t *row = block->data + static_cast<size_t>(r) * block->rowBytes;
    uint64_t longBytes = 0;  // of this row's long values
    for (int32_t c = 0; c < rows->colCount; ++c) {
      ColumnBuffer *col = &rows->cols[c];
      const uint8_t *p = row + block->shape[3 * c + 2];
      if (!BT_IsPointer(col->tag)) {
        StoreCell(p, col, r);
        continue;
      }
      if (p[0] == 0) {
        const int32_t len = ReadI32(p + 1);
        longBytes += static_cast<uint64_t>(len > 0 ? len : 0) * (col->tag == BT_LONGWCHAR ? 2 : 1);
      }
      if (const int rc = StoreLongCell(stmt, block, p, col, r, c); rc != 0) {
        // The rows before this one stand; the failure is this fetch's.
        for (int32_t k = c + 1; k < rows->colCount; ++k) {
          if (BT_IsPointer(rows->cols[k].tag)) CB_SetLong(&rows->cols[k], r, LongCell{});
        }
        *outRows = r;
        return rc;
      }
    }
    if (longBytes > block->longRowMax) block->longRowMax = longBytes;
  }
  *outRows = got;
  *outEnded = ended;
  block->rowsSeen += got;
  if (block->anyLong && !ended) WidenFetchSize(stmt, block);
  if (ended || got >= want) return 0;
  jobject failure = nullptr;
  if (const int rc = JW_Call(JW_Of(stmt), block->reader, nullptr, JM_ROWBLOCK_TAKE_FAILURE, &failure);
      rc != 0) {
    return rc;
  }
  if (failure == nullptr) return 0;  // stopped at the budget of long values
  env->Throw(static_cast<jthrowable>(failure));
  env->DeleteLocalRef(failure);
  return CheckException(env, static_cast<int>(stmt->wide), &stmt->errors);
}

bool JDBC_RowBlockRefused(const AgentStmtRec *stmt) {
  const AgentRowBlock *block = stmt->rowBlock;
  return block != nullptr && block->reader == nullptr && block->rs != nullptr && stmt->env != nullptr &&
         stmt->env->IsSameObject(block->rs, stmt->jRs);
}

void JDBC_RowBlockDrop(AgentStmtRec *stmt) {
  AgentRowBlock *block = stmt->rowBlock;
  if (block == nullptr) return;
  stmt->rowBlock = nullptr;
  if (stmt->env != nullptr) {
    if (block->reader != nullptr) stmt->env->DeleteGlobalRef(block->reader);
    if (block->rs != nullptr) stmt->env->DeleteGlobalRef(block->rs);
  }
  heap_Free(block->data);
  heap_Free(block->shape);
  heap_Free(block);
}
