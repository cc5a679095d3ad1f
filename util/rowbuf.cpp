// Row buffers: shaping, copying, moving, reordering, widening, truncating and
// comparing column-wise rows.
//
// Every walk over a column's rows stops at the rows its arrays really hold
// (allocRows), whatever the record's counts say, so a column that ended up
// shorter than its siblings is never read or freed past its end.
#include "util/rowbuf.h"

#include <cstddef>
#include <cstdint>

#include "util/conv.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {


// k must not be 0. CB_TypeWidth passes a prefix size: 9 bytes behind a 4-byte prefix size become
// 12, while 12 stays 12.
uint64_t rb_Round(uint64_t v, uint64_t k) { return (v + k - 1) / k * k; }

// Rows a column's arrays hold.
uint32_t cb_Rows(const ColumnBuffer *col) { return col->data && col->ind ? col->allocRows : 0; }

// min(rows, what the column holds); a negative count is 0.
uint32_t cb_Usable(const ColumnBuffer *col, int64_t rows) {
  if (rows <= 0) return 0;
  uint32_t held = cb_Rows(col);
  // The comparison runs in 64 bits, so the narrowing cast is reached only for a count already
  // known to be below held.
  return static_cast<uint64_t>(rows) < held ? static_cast<uint32_t>(rows) : held;
}

bool cb_HasRow(const ColumnBuffer *col, uint64_t row) { return row < cb_Rows(col); }

// Bytes of a pointer cell's value (units x 2 for tag 26); negative lengths 0.
size_t rb_LongBytes(uint32_t tag, int32_t len) {
  if (len <= 0) return 0;
  return tag == BT_LONGWCHAR ? static_cast<size_t>(len) * 2 : static_cast<size_t>(len);
}

// A heap copy of n bytes (at least one byte is allocated), or NULL.
void *rb_DupBlock(const void *block, size_t n) {
  // Asking for at least one byte makes a null result mean "no memory" even when n is 0; rb_DupCell
  // relies on this to tell an empty block from a failed copy.
  void *copy = heap_Malloc(n ? n : 1);
  if (copy && n) memcpy(copy, block, n);
  return copy;
}

// Duplicates the block of a pointer cell into *out. A cell without a block
// gives none. false on no memory.
bool rb_DupCell(uint32_t tag, const LongCell &cell, void **out) {
  const void *block = cell.ptr;  // out may alias the cell's own pointer
  *out = block ? rb_DupBlock(block, rb_LongBytes(tag, cell.len)) : nullptr;
  // Tests the saved block and not cell.ptr: with an aliased out, a failed copy has already set
  // cell.ptr to null, which would then pass for a cell without a block.
  return !block || *out;
}

// Frees a pointer cell's block and leaves {0, none}.
void cb_ClearLong(ColumnBuffer *col, uint64_t row) {
  // The indicator is left alone, so callers set it themselves. The row must be one the column
  // holds, which callers check beforehand with cb_HasRow.
  LongCell cell = CB_GetLong(col, row);
  heap_Free(cell.ptr);
  CB_SetLong(col, row, LongCell{0, 0, nullptr});
}

uint32_t rb_ReadU32(const uint8_t *p) {
  uint32_t v;
  // Copied bytewise because a cell can start at an address that is not aligned for a 32-bit read.
  memcpy(&v, p, sizeof v);
  return v;
}

// Frees, in an array being given up, the used columns beyond count that
// still hold arrays (none normally do).
void rb_FreeUnused(ColumnBuffer *cols, uint16_t count, uint16_t capacity, int32_t rows) {
  for (uint32_t k = count; k < capacity; ++k) CB_Free(&cols[k], static_cast<uint32_t>(rows));
}

}  // namespace

// --- Layout and life cycle ---------------------------------------------------

uint64_t CB_TypeWidth(uint32_t tag, uint32_t n) {
  // Widths come from the tag in this order: fixed size, one byte for no type, a LongCell for
  // pointer types, and otherwise prefix + units + terminator. That last sum is rounded up to the
  // prefix size so that prefixes of consecutive cells stay aligned: a 4-byte prefix, 5 one-byte
  // units and no terminator make 9, rounded to 12. The sum is kept in 64 bits, so an oversized n
  // shows up as a width above UINT32_MAX, which callers refuse.
  const uint32_t fixed = BT_FixedWidth(tag);
  if (fixed != 0) return fixed;
  if (tag == BT_NONE) return 1;
  if (BT_IsPointer(tag)) return sizeof(LongCell);
  const uint64_t unit = BT_IsWide(tag) ? 2 : 1;
  const uint64_t prefix = BT_PrefixSize(tag);
  const uint64_t bytes = prefix + unit * n + BT_TerminatorSize(tag);
  return prefix > 1 ? rb_Round(bytes, prefix) : bytes;
}

// Overwrites the fields without freeing anything, so a used buffer must go through RB_Destroy
// first. colCount stays 0 even with a capacity: the caller raises it once the columns are
// described. After a failed allocation the record is a valid empty buffer.
int32_t RB_Init(RowBuffer *rb, uint16_t colCapacity) {
  if (!rb) return ERR_GENERAL;
  rb->rowCapacity = 0;
  rb->colCount = 0;
  rb->rowCount = 0;
  rb->colCapacity = 0;
  rb->cols = nullptr;
  if (colCapacity == 0) return ERR_NONE;
  rb->cols = static_cast<ColumnBuffer *>(heap_Calloc(colCapacity, sizeof(ColumnBuffer)));
  if (!rb->cols) return ERR_NO_MEMORY;
  rb->colCapacity = colCapacity;
  return ERR_NONE;
}

// Needs tag and width set and no arrays held, since the old pointers are overwritten without being
// freed. The column is changed only after both allocations succeed, so a failure leaves it as it
// was. Zero rows succeed and allocate nothing.
int32_t CB_AllocRows(ColumnBuffer *col, uint32_t rows) {
  if (!col) return ERR_GENERAL;
  if (rows == 0) return ERR_NONE;
  // A narrower cell would make CB_GetLong and CB_SetLong run past its end.
  if (BT_IsPointer(col->tag) && col->width < sizeof(LongCell)) return ERR_GENERAL;
  size_t width = col->width;
  // Keeps rows * width + 1 below from wrapping around to a small allocation.
  if (width != 0 && rows > (SIZE_MAX - 1) / width) return ERR_NO_MEMORY;
  // The extra byte keeps the size above 0 for a column of width 0. Zeroed memory matters for
  // pointer columns: a cell of zero bytes holds no block, so CB_Free can walk cells that were
  // never filled.
  uint8_t *data = static_cast<uint8_t *>(heap_Calloc(1, rows * width + 1));
  if (!data) return ERR_NO_MEMORY;
  int16_t *ind = static_cast<int16_t *>(heap_Malloc(rows * sizeof(int16_t)));
  if (!ind) {
    heap_Free(data);
    return ERR_NO_MEMORY;
  }
  for (uint32_t r = 0; r < rows; ++r) ind[r] = kRbIndNull;
  col->data = data;
  col->ind = ind;
  col->allocRows = rows;
  return ERR_NONE;
}

// When a column fails, the earlier ones keep their new arrays and rowCapacity keeps its old value;
// RB_FromColDescs and RB_CreateLike clean up with RB_Destroy. Like CB_AllocRows, this expects
// columns that hold no arrays yet.
int32_t RB_AllocRows(RowBuffer *rb, int32_t rows) {
  if (!rb || rows < 0) return ERR_GENERAL;
  if (rb->colCount > rb->colCapacity || (rb->colCount && !rb->cols)) return ERR_NO_MEMORY;
  if (rows == 0) {
    rb->rowCapacity = 0;
    return ERR_NONE;
  }
  for (uint16_t k = 0; k < rb->colCount; ++k) {
    int32_t rc = CB_AllocRows(&rb->cols[k], static_cast<uint32_t>(rows));
    if (rc != ERR_NONE) return rc;
  }
  rb->rowCapacity = rows;
  return ERR_NONE;
}

// Builds the buffer in three steps: column slots from RB_Init, tag and width for each description,
// then the arrays. The previous content of rb is not freed. On failure rb is left empty, so the
// caller has nothing to release.
int32_t RB_FromColDescs(const ColDesc *descs, uint16_t count, int32_t rows, RowBuffer *rb) {
  if (!rb || (count && !descs) || rows < 0) return ERR_GENERAL;
  int32_t rc = RB_Init(rb, count);
  if (rc != ERR_NONE) return rc;
  rb->colCount = count;
  for (uint16_t k = 0; k < count; ++k) {
    uint64_t width = CB_TypeWidth(static_cast<uint32_t>(descs[k].bufferType),
                                  static_cast<uint32_t>(descs[k].bufferLength));
    // ColumnBuffer stores the width in 32 bits; a larger one would be cut by the cast below and
    // the cells would be too small for their values.
    if (width > UINT32_MAX) {
      RB_Destroy(rb);
      return ERR_NO_MEMORY;
    }
    rb->cols[k].tag = static_cast<uint32_t>(descs[k].bufferType);
    rb->cols[k].width = static_cast<uint32_t>(width);
  }
  rc = RB_AllocRows(rb, rows);
  if (rc != ERR_NONE) RB_Destroy(rb);
  return rc;
}

namespace {

// Whether rb holds exactly the columns descs describe, each with arrays of
// at least rows rows.
bool rb_HasShape(const RowBuffer *rb, const ColDesc *descs, uint16_t count, int32_t rows) {
  // The column capacity must match exactly, while the row capacity may be larger: a buffer with
  // room for 100 rows serves a request for 50.
  if (rb->cols == nullptr || rb->colCount != count || rb->colCapacity != count || rb->rowCapacity < rows) {
    return false;
  }
  for (uint16_t k = 0; k < count; ++k) {
    const ColumnBuffer &col = rb->cols[k];
    // The width is recomputed with the same call that RB_FromColDescs makes, so a reused column is
    // as wide as a newly built one would be.
    if (col.tag != static_cast<uint32_t>(descs[k].bufferType) ||
        col.width != CB_TypeWidth(col.tag, static_cast<uint32_t>(descs[k].bufferLength)) ||
        col.data == nullptr || col.ind == nullptr || col.allocRows < static_cast<uint32_t>(rows)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Reuses the arrays when rb_HasShape finds them fitting, which saves freeing and allocating them
// for each batch of the same shape; otherwise the buffer is destroyed and rebuilt. rb must
// therefore be initialized or zeroed on entry. Either way a success leaves no rows.
int32_t RB_ReshapeFromColDescs(const ColDesc *descs, uint16_t count, int32_t rows, RowBuffer *rb) {
  if (!rb || (count && !descs) || rows < 0) return ERR_GENERAL;
  if (count == 0 || rows == 0 || !rb_HasShape(rb, descs, count, rows)) {
    RB_Destroy(rb);
    return RB_FromColDescs(descs, count, rows, rb);
  }
  for (uint16_t k = 0; k < count; ++k) {
    ColumnBuffer *col = &rb->cols[k];
    if (BT_IsPointer(col->tag)) {
      // Runs over the row capacity and not the row count, because cells past the last row can
      // still own a block, for instance after an RB_CopyRow append that failed halfway.
      const uint32_t n = cb_Usable(col, rb->rowCapacity);
      for (uint32_t r = 0; r < n; ++r) {
        const LongCell held = CB_GetLong(col, r);
        // The cell is emptied before its block is freed, so it never points to freed memory. The
        // length is tested as well because a moved cell keeps its length after losing its pointer.
        if (held.ptr != nullptr || held.len != 0) CB_SetLong(col, r, LongCell{0, 0, nullptr});
        heap_Free(held.ptr);
      }
    }
    static_assert(kRbIndNull == -1, "a 0xFF byte pattern is a NULL indicator");
    // Turning the indicators to NULL is enough for inline columns; their old bytes stay in the
    // cells until a value is written over them.
    memset(col->ind, 0xFF, static_cast<size_t>(rows) * sizeof(int16_t));
  }
  rb->rowCount = 0;
  return ERR_NONE;
}

// Blocks are freed before the data array, which holds the only pointers to them. rows limits that
// walk alone: callers pass 0 for new columns whose cells own nothing yet, and both arrays are
// still freed. Tag and width survive, so the column can be given arrays again.
void CB_Free(ColumnBuffer *col, uint32_t rows) {
  if (!col) return;
  if (BT_IsPointer(col->tag)) {
    uint32_t n = cb_Usable(col, rows);
    for (uint32_t r = 0; r < n; ++r) heap_Free(CB_GetLong(col, r).ptr);
  }
  heap_Free(col->data);
  heap_Free(col->ind);
  col->data = nullptr;
  col->ind = nullptr;
  col->allocRows = 0;
}

// Walks colCapacity and not colCount, so arrays in spare slots are freed as well; a slot whose
// arrays were handed elsewhere must therefore have had its pointers cleared. The record itself is
// not freed: callers that took it from the heap do that afterwards. The emptied buffer can go
// straight to RB_Init.
void RB_Destroy(RowBuffer *rb) {
  if (!rb) return;
  if (rb->cols)
    for (uint16_t k = 0; k < rb->colCapacity; ++k)
      CB_Free(&rb->cols[k], static_cast<uint32_t>(rb->rowCapacity > 0 ? rb->rowCapacity : 0));
  heap_Free(rb->cols);
  rb->cols = nullptr;
  rb->colCapacity = 0;
  rb->rowCapacity = 0;
  rb->colCount = 0;
  rb->rowCount = 0;
}

// --- Rows --------------------------------------------------------------------

int32_t RB_InsertNullRow(RowBuffer *rb, int32_t index) {
  // There must be a spare row, as this function does not grow the buffer; RB_Reserve does. An
  // index equal to rowCount adds the row at the end.
  if (!rb || rb->colCount == 0 || !rb->cols || rb->rowCount >= rb->rowCapacity || index < 0 ||
      index > rb->rowCount)
    return ERR_GENERAL;
  const uint32_t count = static_cast<uint32_t>(rb->rowCount);
  // All columns are checked before the first one is changed, so a refusal leaves the rows aligned
  // across columns.
  for (uint16_t k = 0; k < rb->colCount; ++k)
    if (!cb_HasRow(&rb->cols[k], count)) return ERR_GENERAL;

  const uint32_t at = static_cast<uint32_t>(index);
  for (uint16_t k = 0; k < rb->colCount; ++k) {
    ColumnBuffer *col = &rb->cols[k];
    const size_t w = col->width;
    // The cell past the last row is about to be overwritten or turned NULL:
    // a block left there belongs to nobody else.
    if (BT_IsPointer(col->tag)) cb_ClearLong(col, count);
    if (at < count) {
      // The ranges overlap, hence memmove. With 3 rows and index 1, rows 1 and 2 move to rows 2
      // and 3, and row 1 becomes the gap.
      memmove(CB_Cell(col, at + 1), CB_Cell(col, at), (count - at) * w);
      memmove(&col->ind[at + 1], &col->ind[at], (count - at) * sizeof(int16_t));
      memset(CB_Cell(col, at), 0, w);  // its block, if any, moved down one row
    }
    col->ind[at] = kRbIndNull;
  }
  ++rb->rowCount;
  return ERR_NONE;
}

// Grows to exactly the number of rows asked for and never shrinks. The row count does not change;
// the added rows start out NULL with zeroed cells, as CB_AllocRows leaves them.
int32_t RB_Reserve(RowBuffer *rb, int32_t rows) {
  if (!rb || rows < 0 || rb->colCount > rb->colCapacity || (rb->colCount && !rb->cols)) return ERR_GENERAL;
  if (rows <= rb->rowCapacity) return ERR_NONE;
  // Every column gets its new arrays first, so a refusal leaves the buffer
  // as it was; then the held rows move over and the old arrays go.
  ColumnBuffer *grown = nullptr;
  if (rb->colCount) {
    grown = static_cast<ColumnBuffer *>(heap_Calloc(rb->colCount, sizeof(ColumnBuffer)));
    if (!grown) return ERR_NO_MEMORY;
  }
  for (uint16_t k = 0; k < rb->colCount; ++k) {
    grown[k].tag = rb->cols[k].tag;
    grown[k].width = rb->cols[k].width;
    int32_t rc = CB_AllocRows(&grown[k], static_cast<uint32_t>(rows));
    if (rc != ERR_NONE) {
      // Only the arrays need freeing here: no cell has been copied yet, so the new columns own no
      // blocks. Column k itself got nothing from the failed call.
      for (uint16_t j = 0; j < k; ++j) {
        heap_Free(grown[j].data);
        heap_Free(grown[j].ind);
      }
      heap_Free(grown);
      return rc;
    }
  }
  const uint32_t held = static_cast<uint32_t>(rb->rowCount);
  for (uint16_t k = 0; k < rb->colCount; ++k) {
    ColumnBuffer *col = &rb->cols[k];
    // A column can hold fewer rows than the buffer counts; the rows it lacks stay NULL in the new
    // arrays.
    const uint32_t keep = held < col->allocRows ? held : col->allocRows;
    if (keep) {
      memcpy(grown[k].data, col->data, static_cast<size_t>(keep) * col->width);
      memcpy(grown[k].ind, col->ind, keep * sizeof(int16_t));
    }
    // The pointed blocks now belong to the new cells: free only the arrays.
    heap_Free(col->data);
    heap_Free(col->ind);
    col->data = grown[k].data;
    col->ind = grown[k].ind;
    col->allocRows = grown[k].allocRows;
  }
  heap_Free(grown);
  rb->rowCapacity = rows;
  return ERR_NONE;
}

// Goes column by column and stops at the first difference, so a tag or width mismatch in a later
// column goes unreported once a difference is found. *equal is written only together with
// ERR_NONE.
int32_t RB_CompareRows(const RowBuffer *a, int32_t i, const RowBuffer *b, int32_t j,
                       int32_t *equal) {
  if (!a || !b || !equal || a->rowCount == 0 || b->rowCount == 0 || i < 0 || j < 0 ||
      i >= a->rowCount || j >= b->rowCount || a->colCount != b->colCount)
    return ERR_GENERAL;
  for (uint16_t k = 0; k < a->colCount; ++k) {
    const ColumnBuffer *ca = &a->cols[k];
    const ColumnBuffer *cb = &b->cols[k];
    if (ca->tag != cb->tag || ca->width != cb->width) return ERR_GENERAL;
    if (!cb_HasRow(ca, static_cast<uint32_t>(i)) || !cb_HasRow(cb, static_cast<uint32_t>(j)))
      return ERR_GENERAL;
    bool same;
    if (BT_IsPointer(ca->tag)) {
      LongCell la = CB_GetLong(ca, static_cast<uint32_t>(i));
      LongCell lb = CB_GetLong(cb, static_cast<uint32_t>(j));
      // memcmp needs bytes while the cell counts units: a length of 5 in a tag 26 column compares
      // 10 bytes. Lengths are checked first, so both blocks are read over the same size.
      size_t n = rb_LongBytes(ca->tag, la.len);
      if (la.len != lb.len)
        same = false;
      else if (n == 0)
        same = true;
      else if (!la.ptr || !lb.ptr)
        same = la.ptr == lb.ptr;
      else
        same = memcmp(la.ptr, lb.ptr, n) == 0;
    } else {
      same = memcmp(CB_Cell(ca, static_cast<uint32_t>(i)), CB_Cell(cb, static_cast<uint32_t>(j)),
                    ca->width) == 0;
    }
    if (!same) {
      *equal = 0;
      return ERR_NONE;
    }
  }
  *equal = 1;
  return ERR_NONE;
}

// Writes one row over an existing target row or appends it. With move set, pointer cells hand
// their blocks to the target; inline cells are copied in both modes. Columns are handled in order,
// so an error in a later column leaves the earlier ones already written.
int32_t RB_CopyRow(RowBuffer *target, RowBuffer *source, uint32_t targetRow, uint32_t sourceRow,
                   int move) {
  if (!target || !source || target->colCount != source->colCount || source->rowCount <= 0 ||
      sourceRow >= static_cast<uint32_t>(source->rowCount))
    return ERR_GENERAL;
  const uint32_t count = static_cast<uint32_t>(target->rowCount);
  // Any target row from rowCount up to the capacity means "append", and the row lands directly
  // behind the last one: with 3 rows and a capacity of 10, target row 7 is stored as row 3, while
  // 10 is refused.
  const bool append = targetRow >= count;
  if (append) {
    if (target->rowCapacity <= 0 || targetRow >= static_cast<uint32_t>(target->rowCapacity))
      return ERR_GENERAL;
    targetRow = count;
  }
  // Without this exit, copying a row onto itself would free each pointer cell's block before
  // reading it.
  if (target == source && targetRow == sourceRow) return ERR_NONE;

  for (uint16_t k = 0; k < target->colCount; ++k) {
    ColumnBuffer *tc = &target->cols[k];
    ColumnBuffer *sc = &source->cols[k];
    if (tc->tag != sc->tag || tc->width != sc->width || !cb_HasRow(tc, targetRow) ||
        !cb_HasRow(sc, sourceRow))
      return ERR_GENERAL;
    if (!BT_IsPointer(tc->tag)) {
      memcpy(CB_Cell(tc, targetRow), CB_Cell(sc, sourceRow), tc->width);
      tc->ind[targetRow] = sc->ind[sourceRow];
      continue;
    }
    // Whatever block the target cell held (a NULL cell may hold a widened
    // one) is given up first.
    cb_ClearLong(tc, targetRow);
    // Marked NULL until the new block is in place, so running out of memory below leaves an empty
    // NULL cell and not an old indicator over a cleared one.
    tc->ind[targetRow] = kRbIndNull;
    LongCell cell = CB_GetLong(sc, sourceRow);
    const int16_t ind = sc->ind[sourceRow];
    if (move) {
      // The source gives up the pointer but keeps its length and indicator, so each block has one
      // owner and is freed once.
      LongCell emptied = cell;
      emptied.ptr = nullptr;
      CB_SetLong(sc, sourceRow, emptied);
    } else if (ind == kRbIndNull) {
      // A block left under a NULL indicator is not worth duplicating; the target gets an empty
      // cell.
      cell = LongCell{0, 0, nullptr};
    } else if (!rb_DupCell(tc->tag, cell, &cell.ptr)) {
      return ERR_NO_MEMORY;
    }
    CB_SetLong(tc, targetRow, cell);
    tc->ind[targetRow] = ind;
  }
  // Counted only after the last column is written. If an append fails earlier, blocks already
  // stored in the uncounted row are released when that row is next written or the buffer is
  // destroyed.
  if (append) ++target->rowCount;
  return ERR_NONE;
}

// Moves the rows of source behind those of target. Pointer blocks change owner without being
// copied; the source keeps its row count, lengths and indicators but no blocks, so it still has to
// be destroyed by its owner. The target ends with a capacity equal to its row count, which means a
// later RB_InsertNullRow needs RB_Reserve first.
int32_t RB_AppendRows(RowBuffer *target, RowBuffer *source) {
  if (!target || !source || target == source || target->colCount != source->colCount ||
      target->rowCount < 0 || source->rowCount < 0)
    return ERR_GENERAL;
  const uint16_t ncols = target->colCount;
  const uint32_t told = static_cast<uint32_t>(target->rowCount);
  const uint32_t sold = static_cast<uint32_t>(source->rowCount);
  for (uint16_t k = 0; k < ncols; ++k) {
    const ColumnBuffer *tc = &target->cols[k];
    const ColumnBuffer *sc = &source->cols[k];
    if (tc->tag != sc->tag || tc->width != sc->width) return ERR_GENERAL;
    if ((told && cb_Rows(tc) < told) || (sold && cb_Rows(sc) < sold)) return ERR_GENERAL;
  }
  // Placed after the shape checks, so an empty source with other column types is still reported as
  // an error.
  if (sold == 0) return ERR_NONE;
  const uint64_t total = uint64_t{told} + sold;
  // Row counts are signed 32-bit fields; the sum is formed in 64 bits so that this test sees the
  // true total.
  if (total > INT32_MAX) return ERR_NO_MEMORY;

  // Every new array first, so that a refusal leaves both buffers untouched.
  ColumnBuffer *grown = nullptr;
  if (ncols) {
    grown = static_cast<ColumnBuffer *>(heap_Calloc(ncols, sizeof(ColumnBuffer)));
    if (!grown) return ERR_NO_MEMORY;
  }
  for (uint16_t k = 0; k < ncols; ++k) {
    grown[k].tag = target->cols[k].tag;
    grown[k].width = target->cols[k].width;
    int32_t rc = CB_AllocRows(&grown[k], static_cast<uint32_t>(total));
    if (rc != ERR_NONE) {
      // Zero rows, because the new cells own no blocks yet; just the arrays are released.
      for (uint16_t f = 0; f < k; ++f) CB_Free(&grown[f], 0);
      heap_Free(grown);
      return rc;
    }
  }

  for (uint16_t k = 0; k < ncols; ++k) {
    ColumnBuffer *tc = &target->cols[k];
    ColumnBuffer *sc = &source->cols[k];
    ColumnBuffer *nc = &grown[k];
    const size_t w = tc->width;
    // A target without rows may have no arrays at all, and memcpy must not be given null pointers.
    if (told) {
      memcpy(nc->data, tc->data, told * w);
      memcpy(nc->ind, tc->ind, told * sizeof(int16_t));
    }
    memcpy(CB_Cell(nc, told), sc->data, sold * w);
    memcpy(&nc->ind[told], sc->ind, sold * sizeof(int16_t));
    if (BT_IsPointer(tc->tag)) {
      for (uint32_t r = 0; r < sold; ++r) {  // the blocks now belong to the target
        LongCell cell = CB_GetLong(sc, r);
        cell.ptr = nullptr;
        CB_SetLong(sc, r, cell);
      }
      // Blocks left beyond the old row count belong to nobody else.
      for (uint32_t r = told; r < cb_Rows(tc); ++r) heap_Free(CB_GetLong(tc, r).ptr);
    }
    // Only the arrays go: the blocks of the counted rows are now reached through the copied cells.
    heap_Free(tc->data);
    heap_Free(tc->ind);
    tc->data = nc->data;
    tc->ind = nc->ind;
    tc->allocRows = nc->allocRows;
  }
  heap_Free(grown);
  target->rowCount = static_cast<int32_t>(total);
  target->rowCapacity = static_cast<int32_t>(total);
  return ERR_NONE;
}

// Builds a second buffer and fills row r from row count - 1 - r: three rows are read in the order
// 2, 1, 0. The rows are copied and not moved, so the old buffer is intact if memory runs out. On
// success the old record itself is freed, so it must come from the heap, and other pointers to it
// become invalid.
int32_t RB_ReverseRows(RowBuffer **rb) {
  if (!rb || !*rb) return ERR_GENERAL;
  RowBuffer *old = *rb;
  RowBuffer *rev = nullptr;
  int32_t rc = RB_CreateLike(&rev, old, old->rowCapacity);
  if (rc != ERR_NONE) return rc;
  for (int32_t r = 0; r < old->rowCount && rc == ERR_NONE; ++r)
    rc = RB_CopyRow(rev, old, static_cast<uint32_t>(r), static_cast<uint32_t>(old->rowCount - 1 - r),
                    0);
  if (rc != ERR_NONE) {
    RB_Destroy(rev);
    heap_Free(rev);
    return rc;
  }
  RB_Destroy(old);
  heap_Free(old);
  *rb = rev;
  return ERR_NONE;
}

// --- Whole buffers -----------------------------------------------------------

int32_t RB_Copy(RowBuffer **out, const RowBuffer *source) {
  // The source is only read, and *out is set on success alone. The copy's row capacity is trimmed
  // to the source's row count.
  if (!out || !source || source->rowCount < 0 || source->colCount > source->colCapacity ||
      (source->colCount && !source->cols))
    return ERR_GENERAL;
  RowBuffer *copy = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (!copy) return ERR_NO_MEMORY;
  if (RB_Init(copy, source->colCapacity) != ERR_NONE) {
    heap_Free(copy);
    return ERR_NO_MEMORY;
  }
  if (source->rowCount == 0) {
    *out = copy;
    return ERR_NONE;
  }
  const uint32_t rows = static_cast<uint32_t>(source->rowCount);
  copy->colCount = source->colCount;
  copy->rowCount = source->rowCount;
  // Set before the cells are filled because RB_Destroy uses it to find the blocks that were
  // already duplicated when a later allocation fails.
  copy->rowCapacity = source->rowCount;
  for (uint16_t k = 0; k < source->colCount; ++k) {
    const ColumnBuffer *sc = &source->cols[k];
    ColumnBuffer *cc = &copy->cols[k];
    cc->tag = sc->tag;
    cc->width = sc->width;
    int32_t rc = CB_AllocRows(cc, rows);
    if (rc != ERR_NONE) {
      RB_Destroy(copy);
      heap_Free(copy);
      return rc;
    }
    // When the source column holds fewer rows than the buffer counts, the remaining rows of the
    // copy keep the NULL indicators from CB_AllocRows.
    const uint32_t n = cb_Usable(sc, rows);
    if (n == 0) continue;
    memcpy(cc->ind, sc->ind, n * sizeof(int16_t));
    if (!BT_IsPointer(sc->tag)) {
      memcpy(cc->data, sc->data, n * static_cast<size_t>(sc->width));
      continue;
    }
    // Every row's block is duplicated, NULL rows included; the copy's cell
    // holds no pointer until its duplicate exists.
    for (uint32_t r = 0; r < n; ++r) {
      LongCell cell = CB_GetLong(sc, r);
      void *dup = nullptr;
      if (!rb_DupCell(sc->tag, cell, &dup)) {
        RB_Destroy(copy);
        heap_Free(copy);
        return ERR_NO_MEMORY;
      }
      cell.ptr = dup;
      CB_SetLong(cc, r, cell);
    }
  }
  *out = copy;
  return ERR_NONE;
}

// Takes over column types and widths, not values. A null *out gets a new heap record; a non-null
// one must be an initialized buffer, whose content is destroyed before the new layout is built. On
// failure a new record is freed and *out stays null, while a reused one is left empty for its
// owner.
int32_t RB_CreateLike(RowBuffer **out, const RowBuffer *model, int32_t rows) {
  if (!out || !model || *out == model || rows < 0 || model->colCount > model->colCapacity ||
      (model->colCount && !model->cols))
    return ERR_GENERAL;
  const bool reuse = *out != nullptr;
  RowBuffer *rb = reuse ? *out : static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (!rb) return ERR_NO_MEMORY;
  if (reuse) RB_Destroy(rb);
  int32_t rc = RB_Init(rb, model->colCapacity);
  if (rc == ERR_NONE) {
    rb->colCount = model->colCount;
    for (uint16_t k = 0; k < model->colCount; ++k) {
      rb->cols[k].tag = model->cols[k].tag;
      rb->cols[k].width = model->cols[k].width;
    }
    rc = RB_AllocRows(rb, rows);
  }
  if (rc != ERR_NONE) {
    RB_Destroy(rb);
    if (!reuse) heap_Free(rb);
    return rc;
  }
  *out = rb;
  return ERR_NONE;
}

// --- Columns -----------------------------------------------------------------

int32_t RB_GetColumnInfo(const RowBuffer *rb, uint16_t column, uint32_t *tag, uint32_t *width) {
  if (!rb || !tag || !width || column >= rb->colCount) return ERR_GENERAL;
  *tag = rb->cols[column].tag;
  *width = rb->cols[column].width;
  return ERR_NONE;
}

int32_t RB_InsertColumn(RowBuffer *rb, uint16_t index, uint32_t tag, uint32_t width) {
  if (!rb || index > rb->colCount || rb->colCount == UINT16_MAX ||
      rb->colCount > rb->colCapacity || rb->rowCapacity < 0)
    return ERR_GENERAL;
  ColumnBuffer fresh{tag, width, nullptr, nullptr, 0};
  // Allocated before the buffer is touched, so a failure here or at the slot array leaves the
  // columns as they were. The new column covers the full row capacity and is NULL in each row.
  int32_t rc = CB_AllocRows(&fresh, static_cast<uint32_t>(rb->rowCapacity));
  if (rc != ERR_NONE) return rc;
  const uint16_t count = rb->colCount;
  ColumnBuffer *cols = static_cast<ColumnBuffer *>(heap_Calloc(count + 1u, sizeof(ColumnBuffer)));
  if (!cols) {
    CB_Free(&fresh, 0);
    return ERR_NO_MEMORY;
  }
  if (count) {
    // Copying the structs moves ownership of their arrays to the new slots. Inserting at 1 among 3
    // columns keeps column 0 and shifts columns 1 and 2 to 2 and 3.
    memcpy(cols, rb->cols, index * sizeof(ColumnBuffer));
    memcpy(&cols[index + 1], &rb->cols[index], (count - index) * sizeof(ColumnBuffer));
  }
  cols[index] = fresh;
  // The new slot array has no spare slots, so arrays in the old spare ones would be lost if they
  // were not freed here.
  if (rb->cols) rb_FreeUnused(rb->cols, count, rb->colCapacity, rb->rowCapacity);
  heap_Free(rb->cols);
  rb->cols = cols;
  rb->colCount = static_cast<uint16_t>(count + 1);
  rb->colCapacity = rb->colCount;
  return ERR_NONE;
}

// Later columns move down by one and colCapacity stays the same, leaving one more spare slot at
// the end. No memory is allocated, so nothing can fail after the argument checks.
int32_t RB_DeleteColumn(RowBuffer *rb, uint16_t column) {
  if (!rb || column >= rb->colCount) return ERR_GENERAL;
  ColumnBuffer *cols = rb->cols;
  CB_Free(&cols[column], static_cast<uint32_t>(rb->rowCapacity));
  const uint16_t last = static_cast<uint16_t>(rb->colCount - 1);
  memmove(&cols[column], &cols[column + 1], (last - column) * sizeof(ColumnBuffer));
  // After the shift this slot repeats the pointers of the column before it. RB_Destroy walks spare
  // slots too and would free those arrays twice.
  cols[last].data = nullptr;
  cols[last].ind = nullptr;
  cols[last].allocRows = 0;
  rb->colCount = last;
  return ERR_NONE;
}

// Replaces the content of one column with a deep copy of another, which may belong to the same
// buffer. Tags and widths must match, and the target must have either no rows or as many as the
// source. A source without rows changes nothing.
int32_t RB_CopyColumn(RowBuffer *target, const RowBuffer *source, uint16_t targetColumn,
                      uint16_t sourceColumn) {
  if (!target || !source || (target == source && targetColumn == sourceColumn) ||
      targetColumn >= target->colCount || sourceColumn >= source->colCount ||
      (target->rowCount != 0 && target->rowCount != source->rowCount))
    return ERR_GENERAL;
  ColumnBuffer *tc = &target->cols[targetColumn];
  const ColumnBuffer *sc = &source->cols[sourceColumn];
  if (tc->tag != sc->tag || tc->width != sc->width) return ERR_GENERAL;
  if (source->rowCount <= 0) return ERR_NONE;
  const uint32_t rows = static_cast<uint32_t>(source->rowCount);
  if (cb_Rows(sc) < rows) return ERR_GENERAL;

  ColumnBuffer fresh{sc->tag, sc->width, nullptr, nullptr, 0};
  int32_t rc = CB_AllocRows(&fresh, rows);
  if (rc != ERR_NONE) return rc;
  memcpy(fresh.ind, sc->ind, rows * sizeof(int16_t));
  if (!BT_IsPointer(sc->tag)) {
    memcpy(fresh.data, sc->data, rows * static_cast<size_t>(sc->width));
  } else {
    for (uint32_t r = 0; r < rows; ++r) {
      LongCell cell = CB_GetLong(sc, r);
      if (sc->ind[r] == kRbIndNull) {
        cell = LongCell{0, 0, nullptr};  // a NULL cell's block is never shared
      } else if (!rb_DupCell(sc->tag, cell, &cell.ptr)) {
        // Rows 0 to r - 1 own duplicates at this point and row r does not, so r is the exact
        // number of cells to release.
        CB_Free(&fresh, r);
        return ERR_NO_MEMORY;
      }
      CB_SetLong(&fresh, r, cell);
    }
  }
  // The old column is given up only now that the copy is complete. The new one holds exactly the
  // source's row count, which can be less than the target's row capacity; the allocRows checks
  // cover that difference.
  CB_Free(tc, static_cast<uint32_t>(target->rowCapacity));
  *tc = fresh;
  if (target->rowCount != source->rowCount) {
    // A target without rows takes over the source's count. Its other columns may still hold fewer
    // rows, which cb_Rows reports for each of them.
    target->rowCount = source->rowCount;
    target->rowCapacity = source->rowCount;
  }
  return ERR_NONE;
}

// Puts the source's columns in front of the target's by moving the structs, without copying
// values. Both buffers need the same row count. The source keeps its column count, tags and widths
// but no arrays, so destroying it later does not touch the moved data.
int32_t RB_PrependColumns(RowBuffer *target, RowBuffer *source) {
  if (!target || !source || target == source || !target->cols || !source->cols ||
      target->rowCount != source->rowCount)
    return ERR_GENERAL;
  const uint32_t sum = uint32_t{target->colCount} + source->colCount;
  if (sum > UINT16_MAX) return ERR_GENERAL;
  ColumnBuffer *cols = static_cast<ColumnBuffer *>(heap_Calloc(sum ? sum : 1, sizeof(ColumnBuffer)));
  if (!cols) return ERR_NO_MEMORY;
  memcpy(cols, source->cols, source->colCount * sizeof(ColumnBuffer));
  memcpy(&cols[source->colCount], target->cols, target->colCount * sizeof(ColumnBuffer));
  for (uint16_t k = 0; k < source->colCount; ++k) {  // the arrays moved to the target
    source->cols[k].data = nullptr;
    source->cols[k].ind = nullptr;
    source->cols[k].allocRows = 0;
  }
  // The joined buffer can promise only as many rows as both sides hold: capacities 10 and 6 give
  // 6. A side without columns has no say.
  int32_t capacity = target->rowCapacity;
  if (target->colCount == 0 || (source->colCount && source->rowCapacity < capacity))
    capacity = source->rowCapacity;
  rb_FreeUnused(target->cols, target->colCount, target->colCapacity, target->rowCapacity);
  heap_Free(target->cols);
  target->cols = cols;
  target->colCount = static_cast<uint16_t>(sum);
  target->colCapacity = static_cast<uint16_t>(sum);
  target->rowCapacity = capacity;
  return ERR_NONE;
}

// Makes room for larger values while keeping the present ones. size counts bytes for pointer cells
// and one-byte types, and units for wide inline types. Fixed character and binary columns turn
// into their 4-byte-prefixed types, other inline columns keep their tag, and types outside the
// switch are left alone. byLength matters only for fixed character cells.
int32_t RB_WidenColumn(RowBuffer *rb, uint16_t column, uint64_t size, int byLength) {
  if (!rb || column >= rb->colCount) return ERR_GENERAL;
  ColumnBuffer *col = &rb->cols[column];
  const uint32_t tag = col->tag;
  const uint64_t w = col->width;
  const uint32_t rows = cb_Usable(col, rb->rowCount);

  if (BT_IsPointer(tag)) {
    for (uint32_t r = 0; r < rows; ++r) {
      LongCell cell = CB_GetLong(col, r);
      size_t have = rb_LongBytes(tag, cell.len);
      // Only cells shorter than size get a larger, zero-filled block. The length is not changed,
      // and NULL cells get a block too, so a NULL indicator does not mean that a cell owns
      // nothing.
      if (have >= size) continue;
      if (size > SIZE_MAX) return ERR_NO_MEMORY;
      void *block = heap_Calloc(1, static_cast<size_t>(size));
      if (!block) return ERR_NO_MEMORY;
      if (col->ind[r] != kRbIndNull && have && cell.ptr) memcpy(block, cell.ptr, have);
      heap_Free(cell.ptr);
      cell.ptr = block;
      CB_SetLong(col, r, cell);
    }
    return ERR_NONE;
  }

  uint32_t newTag = tag;
  uint64_t newWidth = 0;
  switch (tag) {
    case BT_FIXCHAR:
    case BT_FIXBIN:
      if (size <= w) return ERR_NONE;
      newTag = tag == BT_FIXCHAR ? BT_VCHAR4 : BT_VBIN4;
      // UINT64_MAX marks a size that would be cut by the cast to 32 bits; the check after the
      // switch turns it into ERR_NO_MEMORY.
      newWidth = size > UINT32_MAX ? UINT64_MAX : CB_TypeWidth(newTag, static_cast<uint32_t>(size));
      break;
    case BT_FIXWCHAR:
      newTag = BT_VWCHAR4;
      newWidth = size > UINT32_MAX ? UINT64_MAX : CB_TypeWidth(newTag, static_cast<uint32_t>(size));
      if (newWidth <= w) return ERR_NONE;
      // Never below what the w bytes of the old cell need behind the prefix.
      if (newWidth < CB_TypeWidth(newTag, static_cast<uint32_t>((w + 1) / 2)))
        newWidth = CB_TypeWidth(newTag, static_cast<uint32_t>((w + 1) / 2));
      break;
    case BT_CSTR:
    case BT_VCHAR1:
    case BT_VCHAR2:
    case BT_VCHAR4:
    case BT_VBIN1:
    case BT_VBIN2:
    case BT_VBIN4:
    case BT_WSTR:
    case BT_VWCHAR4:
      newWidth = size > UINT32_MAX ? UINT64_MAX : CB_TypeWidth(tag, static_cast<uint32_t>(size));
      if (newWidth <= w) return ERR_NONE;
      break;
    default:
      return ERR_NONE;
  }
  if (newWidth > UINT32_MAX) return ERR_NO_MEMORY;

  ColumnBuffer fresh{newTag, static_cast<uint32_t>(newWidth), nullptr, nullptr, 0};
  // Without row capacity the column changes only its tag and width and holds no arrays.
  if (rb->rowCapacity > 0 &&
      CB_AllocRows(&fresh, static_cast<uint32_t>(rb->rowCapacity)) != ERR_NONE)
    return ERR_NO_MEMORY;
  // Indicators are carried over for as many rows as both arrays hold, values just for the counted
  // rows.
  const uint32_t inds = cb_Usable(col, cb_Rows(&fresh));
  if (inds) memcpy(fresh.ind, col->ind, inds * sizeof(int16_t));
  const uint32_t copyRows = rows < cb_Rows(&fresh) ? rows : cb_Rows(&fresh);
  for (uint32_t r = 0; r < copyRows; ++r) {
    const uint8_t *from = CB_Cell(col, r);
    uint8_t *to = CB_Cell(&fresh, r);
    const bool isNull = col->ind[r] == kRbIndNull;
    // Fixed cells carry no length, so one is written in front of the value. For a 5-byte character
    // cell holding "ab" and three NULs, the prefix is 2 with byLength and 5 without it; the 5
    // bytes are copied in both cases. NULL rows get a prefix of 0.
    if (tag == BT_FIXCHAR || tag == BT_FIXWCHAR || tag == BT_FIXBIN) {
      uint32_t prefix = 0;
      if (!isNull) {
        if (tag == BT_FIXBIN)
          prefix = static_cast<uint32_t>(w);
        else if (tag == BT_FIXCHAR)  // bounded: the cell has no terminator
          prefix = byLength ? static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(from), w))
                            : static_cast<uint32_t>(w);
        else
          prefix = byLength ? static_cast<uint32_t>(wstr_Len(from, w / 2))
                            : static_cast<uint32_t>(w / 2);
      }
      memcpy(to, &prefix, sizeof prefix);
      to += sizeof prefix;
    }
    if (!isNull) memcpy(to, from, w);
  }
  CB_Free(col, static_cast<uint32_t>(rb->rowCapacity));
  *col = fresh;
  return ERR_NONE;
}

// --- Cells and transformations -----------------------------------------------

int32_t RB_GetCell(const RowBuffer *rb, int32_t row, uint16_t column, void *target,
                   uint32_t *length) {
  // On entry *length is the room in target in bytes, on return the bytes written. Longer values
  // are cut without an error and no terminator is added. Zero room returns at once, before the
  // indicator is looked at.
  if (!rb || !target || !length || column >= rb->colCount || row < 0 || row >= rb->rowCount)
    return ERR_GENERAL;
  const ColumnBuffer *col = &rb->cols[column];
  const uint32_t r = static_cast<uint32_t>(row);
  if (!cb_HasRow(col, r)) return ERR_GENERAL;
  if (*length == 0) return ERR_NONE;
  // A NULL cell and an empty value both give length 0; a caller that must tell them apart has to
  // read the indicator.
  if (col->ind[r] == kRbIndNull) {
    *length = 0;
    return ERR_NONE;
  }
  const uint8_t *cell = CB_Cell(col, r);
  const uint64_t w = col->width;
  const uint8_t *from = cell;
  uint64_t n = w;
  switch (col->tag) {
    case BT_LONGCHAR:
    case BT_LONGBIN:
    case BT_LONGWCHAR: {
      LongCell lc = CB_GetLong(col, r);
      from = static_cast<const uint8_t *>(lc.ptr);
      // A cell whose block was moved away keeps its length, so the pointer decides whether there
      // is anything to read.
      n = from ? rb_LongBytes(col->tag, lc.len) : 0;
      break;
    }
    case BT_CSTR:
      n = strnlen(reinterpret_cast<const char *>(cell), w);
      break;
    case BT_VCHAR1:
    case BT_VBIN1:
    case BT_VCHAR2:
    case BT_VBIN2:
    case BT_VCHAR4:
    case BT_VBIN4:
    case BT_VWCHAR4: {
      // The prefix counts units; the value never reaches beyond the cell.
      const uint32_t prefix = BT_PrefixSize(col->tag);
      const uint64_t room = CB_ValueRoom(col->tag, col->width);
      from = cell + prefix;
      // A cell narrower than its prefix counts as empty. Units become bytes before the limit
      // applies: a wide prefix of 5 means 10 bytes, cut to 8 if the cell has room for 8.
      n = w >= prefix ? uint64_t{CB_ReadPrefix(cell, prefix)} * (BT_IsWide(col->tag) ? 2 : 1) : 0;
      if (n > room) n = room;
      break;
    }
    case BT_WSTR:
      n = 2 * static_cast<uint64_t>(wstr_Len(cell, w / 2));
      break;
    default:
      break;
  }
  if (n > *length) n = *length;
  if (n) memcpy(target, from, n);
  *length = static_cast<uint32_t>(n);
  return ERR_NONE;
}

namespace {

// The UTF-16 value of a non-NULL cell of a wide column, copied into scratch
// (aligned, at least width / 2 units): its unit count.
uint32_t rb_WideValue(const ColumnBuffer *col, uint32_t row, uint16_t *scratch) {
  // Handles the three inline wide tags and reports 0 units for others. The stored prefix is capped
  // at the room in the cell, so the copy stays within scratch.
  const uint8_t *cell = CB_Cell(col, row);
  const uint32_t w = col->width;
  uint32_t units = 0;
  const uint8_t *from = cell;
  switch (col->tag) {
    case BT_FIXWCHAR:
      units = w / 2;
      break;
    case BT_WSTR:
      units = static_cast<uint32_t>(wstr_Len(cell, w / 2));
      break;
    case BT_VWCHAR4:
      if (w < BT_PrefixSize(BT_VWCHAR4)) return 0;
      units = rb_ReadU32(cell);
      if (units > CB_ValueRoom(BT_VWCHAR4, w) / 2) units = CB_ValueRoom(BT_VWCHAR4, w) / 2;
      from = cell + BT_PrefixSize(BT_VWCHAR4);
      break;
    default:
      return 0;
  }
  // The copy gives the converter aligned units; the cell itself can start at an odd address.
  memcpy(scratch, from, 2 * size_t{units});
  return units;
}

// Narrows one fixed or prefixed wide column (24, 25, 27) into a rebuilt
// column of tag 17 or 20, wide enough for its longest converted value.
int32_t rb_NarrowInline(RowBuffer *rb, ColumnBuffer *col) {
  // Works in two passes: the first converts each value and finds the longest, the second allocates
  // a column of that width and fills it. The old column is replaced only when both have succeeded,
  // so a failure leaves it wide and unchanged.
  const uint32_t rows = cb_Usable(col, rb->rowCount);
  int32_t rc = ERR_NO_MEMORY;
  char **texts = nullptr;
  // Whole units of the cell plus one more: width 7 gives 8 bytes, and width 0 still gives 2, so
  // null can only mean no memory.
  uint16_t *scratch = static_cast<uint16_t *>(heap_Malloc(col->width / 2 * 2 + 2));
  if (rows) texts = static_cast<char **>(heap_Calloc(rows, sizeof(char *)));
  // The converted lengths: a prefixed value keeps a NUL inside it, a
  // terminated one ends at its first NUL.
  const uint32_t newTag = col->tag == BT_VWCHAR4 ? BT_VCHAR4 : BT_CSTR;
  uint32_t *lengths = rows ? static_cast<uint32_t *>(heap_Calloc(rows, sizeof(uint32_t))) : nullptr;
  if (scratch && (texts || !rows) && (lengths || !rows)) {
    rc = ERR_NONE;
    uint64_t longest = 0;
    for (uint32_t r = 0; r < rows && rc == ERR_NONE; ++r) {
      // The null text left for this row makes the second pass skip it; its cell stays zeroed under
      // the NULL indicator copied with the others.
      if (col->ind[r] == kRbIndNull) continue;
      uint32_t units = rb_WideValue(col, r, scratch);
      size_t bytes = 0;
      texts[r] = acp_FromWideNLen(scratch, static_cast<int32_t>(units), &bytes);
      if (!texts[r]) {
        rc = ERR_NO_MEMORY;
        break;
      }
      const uint64_t n = newTag == BT_VCHAR4 ? uint64_t{bytes} : uint64_t{strlen(texts[r])};
      if (n > UINT32_MAX) {
        rc = ERR_NO_MEMORY;
        break;
      }
      lengths[r] = static_cast<uint32_t>(n);
      if (n > longest) longest = n;
    }
    const uint64_t need = longest > UINT32_MAX ? UINT64_MAX
                                               : CB_TypeWidth(newTag, static_cast<uint32_t>(longest));
    // The column never gets narrower than before: with an old width of 12 and a need of 6 it stays
    // 12.
    const uint64_t newWidth = need > col->width ? need : col->width;
    if (rc == ERR_NONE && newWidth > UINT32_MAX) rc = ERR_NO_MEMORY;
    ColumnBuffer fresh{newTag, static_cast<uint32_t>(newWidth), nullptr, nullptr, 0};
    if (rc == ERR_NONE && rb->rowCapacity > 0)
      rc = CB_AllocRows(&fresh, static_cast<uint32_t>(rb->rowCapacity));
    if (rc == ERR_NONE) {
      const uint32_t inds = cb_Usable(col, cb_Rows(&fresh));
      if (inds) memcpy(fresh.ind, col->ind, inds * sizeof(int16_t));
      for (uint32_t r = 0; r < rows && r < cb_Rows(&fresh); ++r) {
        if (!texts[r]) continue;
        const uint32_t n = lengths[r];
        uint8_t *to = CB_Cell(&fresh, r);
        if (newTag == BT_VCHAR4) {
          memcpy(to, &n, sizeof n);
          to += sizeof n;
        }
        memcpy(to, texts[r], n);  // tag 17: the zeroed cell holds the NUL
      }
      CB_Free(col, static_cast<uint32_t>(rb->rowCapacity));
      *col = fresh;
    }
  }
  // Reached on success and on failure alike. The list starts zeroed, so rows that were not
  // converted hold null.
  if (texts)
    for (uint32_t r = 0; r < rows; ++r) heap_Free(texts[r]);
  heap_Free(texts);
  heap_Free(lengths);
  heap_Free(scratch);
  return rc;
}

// Narrows a long wide column (26) into tag 15: every non-NULL cell gets a new
// block of its converted bytes and a length in bytes.
int32_t rb_NarrowLong(RowBuffer *rb, ColumnBuffer *col) {
  // All values are converted before a cell is changed, so a failure leaves the column as tag 26
  // with its old blocks.
  const uint32_t rows = cb_Usable(col, rb->rowCount);
  char **texts = nullptr;
  int32_t *lengths = nullptr;
  if (rows) {
    texts = static_cast<char **>(heap_Calloc(rows, sizeof(char *)));
    lengths = static_cast<int32_t *>(heap_Calloc(rows, sizeof(int32_t)));
    if (!texts || !lengths) {
      heap_Free(texts);
      heap_Free(lengths);
      return ERR_NO_MEMORY;
    }
  }
  for (uint32_t r = 0; r < rows; ++r) {
    if (col->ind[r] == kRbIndNull) continue;
    LongCell cell = CB_GetLong(col, r);
    // A non-NULL cell without a block or with a length of 0 or less is converted as an empty text
    // and then gets a block of its own with length 0.
    int32_t units = cell.ptr && cell.len > 0 ? cell.len : 0;
    // The block comes from malloc, so its units are aligned. The length
    // converted is the cell's: a NUL inside the text is part of it.
    static const SQLWCHAR kEmpty[1] = {0};
    size_t bytes = 0;
    texts[r] = acp_FromWideNLen(units ? static_cast<const SQLWCHAR *>(cell.ptr) : kEmpty, units, &bytes);
    if (!texts[r] || bytes > INT32_MAX) {
      // Includes row r itself, whose text exists when the failure was a length above INT32_MAX.
      for (uint32_t f = 0; f <= r; ++f) heap_Free(texts[f]);
      heap_Free(texts);
      heap_Free(lengths);
      return ERR_NO_MEMORY;
    }
    lengths[r] = static_cast<int32_t>(bytes);
  }
  // Nothing in this pass can fail. NULL cells are skipped and keep the block they own, which
  // CB_Free still finds under the new tag.
  for (uint32_t r = 0; r < rows; ++r) {
    if (!texts[r]) continue;
    LongCell cell = CB_GetLong(col, r);
    heap_Free(cell.ptr);
    cell.ptr = texts[r];
    cell.len = lengths[r];
    CB_SetLong(col, r, cell);
  }
  heap_Free(texts);
  heap_Free(lengths);
  col->tag = BT_LONGCHAR;
  return ERR_NONE;
}

}  // namespace

// Columns are converted one at a time, so an error leaves the earlier ones narrowed and the rest
// wide. A second call skips the narrowed ones by their tag and carries on.
int32_t RB_ToAnsi(RowBuffer *rb) {
  if (!rb) return ERR_GENERAL;
  for (uint16_t k = 0; k < rb->colCount; ++k) {
    ColumnBuffer *col = &rb->cols[k];
    int32_t rc = ERR_NONE;
    if (col->tag == BT_LONGWCHAR)
      rc = rb_NarrowLong(rb, col);
    else if (col->tag == BT_FIXWCHAR || col->tag == BT_WSTR || col->tag == BT_VWCHAR4)
      rc = rb_NarrowInline(rb, col);
    if (rc != ERR_NONE) return rc;
  }
  return ERR_NONE;
}

// Cuts values to max units, bytes for one-byte types, by lowering the stored length or placing an
// earlier terminator; the bytes behind the cut remain in place. The first switch decides whether a
// column can hold anything longer than max, the second cuts its non-NULL rows.
int32_t RB_TruncateValues(RowBuffer *rb, uint64_t max) {
  if (!rb) return ERR_GENERAL;
  for (uint16_t k = 0; k < rb->colCount; ++k) {
    ColumnBuffer *col = &rb->cols[k];
    const uint64_t w = col->width;
    bool work;
    switch (col->tag) {
      case BT_FIXCHAR:
      case BT_FIXBIN:
        work = w > max;
        if (work) {
          // A fixed cell has no length to lower, so the column is first widened by the least
          // amount that gives it a prefix. With width 10 and max 4, each non-NULL prefix starts at
          // 10 and is then cut to 4.
          int32_t rc = RB_WidenColumn(rb, k, w + 1, 0);
          if (rc != ERR_NONE) return rc;
        }
        break;
      case BT_FIXWCHAR:
        work = w / 2 > max;
        if (work) {
          int32_t rc = RB_WidenColumn(rb, k, w / 2 + 1, 0);
          if (rc != ERR_NONE) return rc;
        }
        break;
      case BT_CSTR:
        // One byte belongs to the terminator: a width of 11 holds texts of up to 10 bytes, so max
        // 10 needs no work and max 9 does.
        work = w >= 1 && w - 1 > max;
        break;
      case BT_WSTR:
        work = w / 2 >= 1 && w / 2 - 1 > max;
        break;
      case BT_LONGCHAR:
      case BT_LONGBIN:
      case BT_LONGWCHAR:
      case BT_VCHAR1:
      case BT_VCHAR2:
      case BT_VCHAR4:
      case BT_VBIN1:
      case BT_VBIN2:
      case BT_VBIN4:
      case BT_VWCHAR4:
        // The width says nothing about lengths stored per cell, so these columns are checked row
        // by row.
        work = true;
        break;
      default:
        work = false;
        break;
    }
    if (!work) continue;
    // Read again because RB_WidenColumn replaces the column's content in its slot; col still
    // points to that slot.
    const uint32_t tag = col->tag;  // after widening
    if (tag == BT_FIXCHAR || tag == BT_FIXBIN || tag == BT_FIXWCHAR) return ERR_GENERAL;
    const uint32_t rows = cb_Usable(col, rb->rowCount);
    for (uint32_t r = 0; r < rows; ++r) {
      if (col->ind[r] == kRbIndNull) continue;
      uint8_t *cell = CB_Cell(col, r);
      switch (tag) {
        case BT_LONGCHAR:
        case BT_LONGBIN:
        case BT_LONGWCHAR: {
          LongCell lc = CB_GetLong(col, r);
          if (lc.len > 0 && static_cast<uint64_t>(lc.len) > max) {
            // Lengths of tag 26 count units, so max is applied without conversion. The block keeps
            // its size, and the cast fits because max is below an int32_t length here.
            lc.len = static_cast<int32_t>(max);
            CB_SetLong(col, r, lc);
          }
          break;
        }
        case BT_VCHAR1:
        case BT_VBIN1:
          // The cast loses nothing, since max is smaller than a byte value on this path.
          if (cell[0] > max) cell[0] = static_cast<uint8_t>(max);
          break;
        case BT_VCHAR2:
        case BT_VBIN2: {
          uint16_t p;
          memcpy(&p, cell, sizeof p);
          if (p > max) {
            p = static_cast<uint16_t>(max);
            memcpy(cell, &p, sizeof p);
          }
          break;
        }
        case BT_VCHAR4:
        case BT_VBIN4:
        case BT_VWCHAR4: {
          uint32_t p = rb_ReadU32(cell);
          if (p > max) {
            p = static_cast<uint32_t>(max);
            memcpy(cell, &p, sizeof p);
          }
          break;
        }
        case BT_CSTR:
          cell[max] = 0;  // max < w - 1
          break;
        case BT_WSTR:
          memset(cell + 2 * max, 0, 2);  // max < w / 2 - 1
          break;
        default:
          break;
      }
    }
  }
  return ERR_NONE;
}
