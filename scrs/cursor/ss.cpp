// The static result set (ss.h): the result read once into a dataset cache
// and served from there.
#include "scrs/cursor/ss.h"

#include <algorithm>

#include "scrs/dsc/dsc.h"
#include "util/errnums.h"
#include "util/heap.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/cursor/ss.cpp";

// *out as an empty buffer without columns: a given record is emptied, else a
// new one is stored.
int EmptyBuffer(RowBuffer **out) {
  if (*out != nullptr) {
    RB_Destroy(*out);
    return RB_Init(*out, 0);
  }
  auto *rb = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (rb == nullptr) return ERR_NO_MEMORY;
  const int rc = RB_Init(rb, 0);
  if (rc != ERR_NONE) {
    heap_Free(rb);
    return rc;
  }
  *out = rb;
  return ERR_NONE;
}

// Makes rows [first, first + count) available in the set's window. A
// result held in memory is there already. A spilled one keeps its window
// where it serves the reads: a read that goes on forward from the window
// (NEXT, a forward fetch) loads a window starting at the first row asked
// for, one that goes on backward (PRIOR) a window ending with the last row
// asked for, and any other read (ABSOLUTE, LAST, a bookmark, the first read)
// only the rows asked for; each load is a seek through the row-offset index,
// so a jump costs the rows it reads, not the distance.
int PlaceWindow(StaticResultSet *set, int32_t first, int32_t count) {
  DatasetCache *cache = &set->cache;
  if (cache->state != DSC_SPILLED) return DSC_MoveWindow(cache, first, count, &set->windowStart, set->rows);
  const int64_t start = set->windowStart;
  const int64_t end = start + set->rows->rowCount;
  const int64_t last = int64_t{first} + count;  // one past the rows asked for
  if (start >= 0 && first >= start && last <= end) return ERR_NONE;
  // Rows past the end have nothing to load; the caller delivers none.
  if (first >= cache->fileRows) return ERR_NONE;
  const int32_t size = std::max(cache->windowSize, count);
  int64_t from = first;
  int64_t rows = count;
  if (start >= 0 && first >= start && first <= end) {
    rows = size;  // forward
  } else if (start >= 0 && last >= start && last <= end) {
    from = std::max<int64_t>(0, last - size);  // backward
    rows = last - from;
  }
  return DSC_LoadWindow(cache, static_cast<int32_t>(from), static_cast<int32_t>(rows), &set->windowStart,
                        set->rows);
}

}  // namespace

int SS_Create(StaticResultSet **out) {
  if (out == nullptr) return ERR_GENERAL;
  auto *set = static_cast<StaticResultSet *>(heap_Calloc(1, sizeof(StaticResultSet)));
  if (set == nullptr) return ERR_NO_MEMORY;
  set->rows = static_cast<RowBuffer *>(heap_Calloc(1, sizeof(RowBuffer)));
  if (set->rows == nullptr || RB_Init(set->rows, 0) != ERR_NONE) {
    heap_Free(set->rows);
    heap_Free(set);
    return ERR_NO_MEMORY;
  }
  DSC_Init(&set->cache);
  *out = set;
  return ERR_NONE;
}

void SS_Reset(StaticResultSet *set) {
  if (set == nullptr) return;
  RB_Destroy(set->rows);
  DSC_Close(&set->cache);
  set->nextRow = 0;
  set->windowStart = 0;
}

void SS_Destroy(StaticResultSet **set) {
  if (set == nullptr || *set == nullptr) return;
  SS_Reset(*set);
  heap_Free((*set)->rows);
  heap_Free(*set);
  *set = nullptr;
}

int SS_GetRsltSet(StaticResultSet *set, AgentHolder *holder, uint32_t agentStmt, int32_t *outCount) {
  if (set == nullptr) return ERR_GENERAL;
  SS_Reset(set);
  const int rc = DSC_Fill(&set->cache, holder, agentStmt, set->rows, outCount);
  if (rc != ERR_NONE) {
    log_Write(LOG_ERROR, kSource, __LINE__, "SS_GetRsltSet: Could not fill dataset cache");
    return rc;
  }
  if (set->cache.state == DSC_SPILLED) set->windowStart = -1;
  return ERR_NONE;
}

int SS_GetRows(StaticResultSet *set, int32_t start, int32_t count, RowBuffer **out) {
  if (set == nullptr || out == nullptr || count < 0 || start < SS_CONTINUE) return ERR_GENERAL;
  if (set->nextRow == SS_END_REACHED || count == 0) return EmptyBuffer(out);

  const int32_t first = start == SS_CONTINUE ? set->nextRow : start;
  int rc = PlaceWindow(set, first, count);
  if (rc != ERR_NONE) return rc;

  // A request at or past the end has no rows (never a negative count).
  const int64_t available = int64_t{set->rows->rowCount} + set->windowStart - first;
  const int32_t take = static_cast<int32_t>(std::clamp<int64_t>(available, 0, count));

  const bool allocated = *out == nullptr;
  rc = RB_CreateLike(out, set->rows, take);
  if (rc != ERR_NONE) return rc;  // a new record is not handed out; a given one stays empty
  const uint32_t from = static_cast<uint32_t>(first - set->windowStart);
  for (int32_t i = 0; i < take && rc == ERR_NONE; ++i) {
    rc = RB_CopyRow(*out, set->rows, static_cast<uint32_t>(i), from + static_cast<uint32_t>(i), 0);
  }
  if (rc != ERR_NONE) {
    RB_Destroy(*out);
    if (allocated) {
      heap_Free(*out);
      *out = nullptr;
    }
    return rc;
  }

  if (start == SS_CONTINUE) {
    set->nextRow = take == count ? set->nextRow + count : SS_END_REACHED;
  } else {
    set->nextRow = start;
  }
  return ERR_NONE;
}
