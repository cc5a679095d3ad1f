// Parameter rows of a batch through tarnwick.support.ParamBlock (see
// j_paramblock.h).
#include "drv_jdbc/agent/j_paramblock.h"

#include <cstring>

#include "drv_jdbc/agent/j_bind.h"
#include "drv_jdbc/jni/j_classes.h"
#include "drv_jdbc/agent/j_datetime.h"
#include "drv_jdbc/jni/j_jni.h"
#include "drv_jdbc/jni/j_records.h"
#include "drv_jdbc/wrap/j_wrap.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/rowbuf.h"
#include "util/sqltype_map.h"

namespace {

// A block is handed to Java once it holds this many bytes, so a large array
// of long texts does not hold them all twice.
constexpr size_t kFlushBytes = 256 * 1024;

// The growing buffer the rows are packed into (native byte order).
class Packer {
 public:
  Packer() = default;
  ~Packer() { heap_Free(data_); }
  Packer(const Packer &) = delete;
  Packer &operator=(const Packer &) = delete;

  [[nodiscard]] uint8_t *data() const { return data_; }
  [[nodiscard]] size_t used() const { return used_; }
  void Rewind(size_t to) { used_ = to; }

  // Room for n more bytes. False on no memory.
  [[nodiscard]] bool Reserve(size_t n) {
    if (used_ + n <= capacity_) return true;
    size_t capacity = capacity_ > 0 ? capacity_ : 64 * 1024;
    while (capacity < used_ + n) capacity *= 2;
    auto *grown = static_cast<uint8_t *>(heap_Realloc(data_, capacity));
    if (grown == nullptr) return false;
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  // The next calls append after Reserve made room.
  template <typename T>
  void Put(T value) {
    memcpy(data_ + used_, &value, sizeof value);
    used_ += sizeof value;
  }
  void PutBytes(const void *bytes, size_t n) {
    if (n > 0) memcpy(data_ + used_, bytes, n);
    used_ += n;
  }

 private:
  uint8_t *data_ = nullptr;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// How PackRow ended.
enum class Packed { kRow, kNotCarried, kNoMemory };

// A date-time setter packed as JDBC_SetDateTime sends it: as text for a
// driver that takes literal text with setString, else as java.time or
// java.sql values; false for typed text (setObject with Types.OTHER).
bool PackDateTime(AgentStmtRec *stmt, const JbSetter &s, int32_t index, AgentDateTimeMode *mode, Packer *out,
                  bool *noMemory) {
  if (*mode == ADT_UNDECIDED) *mode = JDBC_DateTimeMode(stmt);
  const uint32_t tag = s.kind == JBS_DATE ? BT_DATE : s.kind == JBS_TIME ? BT_TIME : BT_TIMESTAMP;
  if (*mode == ADT_TEXT_OTHER) return false;
  if (*mode == ADT_TEXT_IN) {
    char text[40];
    const int32_t n = JB_DateTimeLiteral(s.ts, tag, text, sizeof text);
    if (!out->Reserve(1 + 4 + 1 + 4 + static_cast<size_t>(n))) {
      *noMemory = true;
      return false;
    }
    out->Put(static_cast<uint8_t>(PBK_STRING));
    out->Put(index);
    out->Put(static_cast<uint8_t>(1));
    out->Put(n);
    out->PutBytes(text, static_cast<size_t>(n));
    return true;
  }
  const auto kind = tag == BT_DATE ? PBK_DATE : tag == BT_TIME ? PBK_TIME : PBK_TIMESTAMP;
  const size_t fields = tag == BT_TIMESTAMP ? 7 : 3;
  if (!out->Reserve(1 + 4 + 1 + 4 * fields)) {
    *noMemory = true;
    return false;
  }
  out->Put(static_cast<uint8_t>(kind));
  out->Put(index);
  out->Put(static_cast<uint8_t>(*mode == ADT_LEGACY ? 1 : 0));
  const TIMESTAMP_STRUCT &t = s.ts;
  if (tag != BT_TIME) {
    out->Put(static_cast<int32_t>(t.year));
    out->Put(static_cast<int32_t>(t.month));
    out->Put(static_cast<int32_t>(t.day));
  }
  if (tag != BT_DATE) {
    out->Put(static_cast<int32_t>(t.hour));
    out->Put(static_cast<int32_t>(t.minute));
    out->Put(static_cast<int32_t>(t.second));
  }
  if (tag == BT_TIMESTAMP) out->Put(static_cast<int32_t>(t.fraction));
  return true;
}

// One cell's setter packed with its kind and index; false when a block
// does not carry the setter. mode is the connection's date-time mode
// (asked through *mode at the first date-time cell). The sizes match the
// reads of ParamBlock.add.
bool PackSetter(AgentStmtRec *stmt, const JbSetter &s, int32_t index, AgentDateTimeMode *mode, Packer *out,
                bool *noMemory) {
  const auto head = [&](ParamBlockKind kind, size_t payload) {
    if (!out->Reserve(1 + 4 + payload)) {
      *noMemory = true;
      return false;
    }
    out->Put(static_cast<uint8_t>(kind));
    out->Put(index);
    return true;
  };
  switch (s.kind) {
    case JBS_STRING:
    case JBS_BIG_DECIMAL: {
      // As a per-cell string: no text or a negative count is "".
      const int32_t count = s.text != nullptr && s.count > 0 ? s.count : 0;
      if (!head(s.kind == JBS_STRING ? PBK_STRING : PBK_DECIMAL, 1 + 4 + static_cast<size_t>(count))) {
        return false;
      }
      out->Put(static_cast<uint8_t>(s.utf8 != 0 ? 1 : 0));
      out->Put(count);
      out->PutBytes(s.text, static_cast<size_t>(count));
      return true;
    }
    case JBS_BYTES: {
      const int32_t count = s.bytes != nullptr ? static_cast<int32_t>(s.byteCount) : 0;
      if (!head(PBK_BYTES, 4 + static_cast<size_t>(count))) return false;
      out->Put(count);
      out->PutBytes(s.bytes, static_cast<size_t>(count));
      return true;
    }
    case JBS_INT:
      if (!head(PBK_INT, 4)) return false;
      out->Put(static_cast<int32_t>(s.integer));
      return true;
    case JBS_LONG:
      if (!head(PBK_LONG, 8)) return false;
      out->Put(s.integer);
      return true;
    case JBS_SHORT:
      if (!head(PBK_SHORT, 2)) return false;
      out->Put(static_cast<int16_t>(s.integer));
      return true;
    case JBS_BYTE:
      if (!head(PBK_BYTE, 1)) return false;
      out->Put(static_cast<int8_t>(s.integer));
      return true;
    case JBS_FLOAT:
      if (!head(PBK_FLOAT, 4)) return false;
      out->Put(static_cast<float>(s.real));
      return true;
    case JBS_DOUBLE:
      if (!head(PBK_DOUBLE, 8)) return false;
      out->Put(s.real);
      return true;
    case JBS_BOOLEAN:
      if (!head(PBK_BOOLEAN, 1)) return false;
      out->Put(static_cast<uint8_t>(s.integer != 0 ? 1 : 0));
      return true;
    case JBS_DATE:
    case JBS_TIME:
    case JBS_TIMESTAMP: return PackDateTime(stmt, s, index, mode, out, noMemory);
    case JBS_CHAR_STREAM:
    case JBS_BINARY_STREAM:
      break;
  }
  return false;
}

// Packs every parameter of row `row`, then the row's end. A row that is not
// carried whole leaves the buffer as it was.
Packed PackRow(AgentStmtRec *stmt, const RowBuffer *params, int32_t row, AgentDateTimeMode *mode, Packer *out) {
  const size_t start = out->used();
  bool noMemory = false;
  const auto fail = [&]() {
    out->Rewind(start);
    return noMemory ? Packed::kNoMemory : Packed::kNotCarried;
  };
  for (uint16_t pos = 0; pos < params->colCount; ++pos) {
    const int32_t index = pos + 1;
    const int32_t sqlType = JDBC_ParamSqlType(stmt, pos);
    const ColumnBuffer *col = &params->cols[pos];
    if (col->ind != nullptr && col->ind[row] == kRbIndNull) {
      if (!out->Reserve(1 + 4 + 4)) {
        noMemory = true;
        return fail();
      }
      out->Put(static_cast<uint8_t>(PBK_NULL));
      out->Put(index);
      out->Put(static_cast<int32_t>(sqlt_ToJdbc(static_cast<int16_t>(sqlType))));
      continue;
    }
    // A value that cannot be read or converted fails on the per-cell path,
    // which posts its error as an execution without blocks does.
    JbValue value;
    if (JDBC_ReadParamValue(col, static_cast<uint32_t>(row), &value) != 0) return fail();
    JbSetter setter;
    if (JDBC_ChooseSetter(sqlType, value, &setter) != 0) return fail();
    const bool packed = PackSetter(stmt, setter, index, mode, out, &noMemory);
    JB_SetterFree(&setter);
    if (!packed) return fail();
  }
  if (!out->Reserve(1)) {
    noMemory = true;
    return fail();
  }
  out->Put(static_cast<uint8_t>(PBK_END));
  return Packed::kRow;
}

// Hands the packed rows to the block and starts the buffer again. 0, or the
// error number of the exception (posted).
int Flush(AgentStmtRec *stmt, jobject block, Packer *packer, int32_t *pending) {
  if (*pending == 0) return 0;
  JNIEnv *env = stmt->env;
  JcLocal<jobject> buffer(env, env->NewDirectByteBuffer(packer->data(), static_cast<jlong>(packer->used())));
  if (!buffer) {
    env->ExceptionClear();
    return ERR_NO_MEMORY;
  }
  const int rc = JW_Call<void>(JW_Of(stmt), block, nullptr, JM_PARAMBLOCK_ADD, nullptr, buffer.get(),
                               static_cast<jint>(*pending));
  packer->Rewind(0);
  *pending = 0;
  return rc;
}

}  // namespace

int JDBC_ParamBlockAdd(AgentStmtRec *stmt, int32_t rows) {
  JNIEnv *env = stmt->env;
  const RowBuffer *params = stmt->params;
  if (params == nullptr || stmt->jStmt == nullptr || rows > params->rowCount) return JDBC_PARAM_BLOCK_NOT_TAKEN;
  jclass cls = nullptr;
  if (JC_DefineParamBlockClass(env, &cls) != 0) return JDBC_PARAM_BLOCK_NOT_TAKEN;
  env->DeleteLocalRef(cls);
  const JcMethod &m = jc_Methods[JM_PARAMBLOCK_NEW];
  JcLocal<jobject> block(env, JC_NewObject(env, m.className, m.signature, stmt->jStmt));
  if (!block) {
    env->ExceptionClear();
    return JDBC_PARAM_BLOCK_NOT_TAKEN;
  }
  Packer packer;
  int32_t pending = 0;
  AgentDateTimeMode mode = ADT_UNDECIDED;
  for (int32_t row = 0; row < rows; ++row) {
    const Packed packed = PackRow(stmt, params, row, &mode, &packer);
    if (packed == Packed::kNoMemory) return ERR_NO_MEMORY;
    if (packed == Packed::kRow) {
      ++pending;
      if (packer.used() >= kFlushBytes) {
        if (const int rc = Flush(stmt, block.get(), &packer, &pending); rc != 0) return rc;
      }
      continue;
    }
    // The row goes cell by cell, after the rows packed before it.
    if (const int rc = Flush(stmt, block.get(), &packer, &pending); rc != 0) return rc;
    if (const int rc = JDBC_BindParams(stmt, row); rc != 0) return rc;
    if (const int rc = JW_Call<void>(JW_Of(stmt), stmt->jStmt, nullptr, JM_PSTMT_ADD_BATCH, nullptr); rc != 0) {
      return rc;
    }
  }
  if (const int rc = Flush(stmt, block.get(), &packer, &pending); rc != 0) return rc;
  stmt->flags &= static_cast<uint16_t>(~ASF_BIND_NEEDED);
  return 0;
}
