// The dataset cache (dsc.h): filling from the agent, spilling to private
// temporary files, and windows over the spilled rows.
#include "scrs/dsc/dsc.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "drv_jdbc/agent_ops.h"
#include "platform/plat_proc.h"
#include "scrs/dsc/dsc_int.h"
#include "util/errnums.h"
#include "util/log.h"
#include "util/rowbuf.h"

namespace {

constexpr char kSource[] = "scrs/dsc/dsc.cpp";
constexpr uint32_t kMaxNameTries = 1000;  // names tried per file before giving up

constinit std::atomic<DscCreateTempStream> g_createTempStream{nullptr};  // test seam

int CreateTempStream(const char *path, FILE **outStream) {
  const DscCreateTempStream create = g_createTempStream.load(std::memory_order_acquire);
  return create != nullptr ? create(path, outStream) : plat_CreateTempStream(path, outStream);
}

// Fetches one batch into rows: straight into it while it holds no rows
// (the agent keeps the arrays of a buffer of the result's shape), else
// through a scratch buffer appended to it. *batch is the number of rows the
// fetch delivered (0 on failure).
int FetchBatch(const AgentOps *ops, uint32_t agentStmt, RowBuffer *rows, int32_t *batch) {
  *batch = 0;
  if (rows->rowCount == 0) {
    const int rc = ops->DRV_Fetch(agentStmt, DSC_BATCH_ROWS, rows);
    if (rc == 0) *batch = rows->rowCount;
    return rc;
  }
  RowBuffer scratch{};
  int rc = ops->DRV_Fetch(agentStmt, DSC_BATCH_ROWS, &scratch);
  if (rc == 0 && scratch.rowCount > 0) {
    rc = RB_AppendRows(rows, &scratch);
    if (rc == 0) *batch = scratch.rowCount;
  }
  RB_Destroy(&scratch);
  return rc;
}

// Posts on the agent statement why the temporary files failed: the folder
// and the system's words for cause (an errno value, 0 when none is known).
// A full file system, a quota or a file-size limit reads as a full folder.
void PostFileFailure(uint32_t agentStmt, int cause) {
  const char *dir = plat_TempDir();
  char why[128] = "";
  const char *said = cause != 0 ? strerror_r(cause, why, sizeof why) : nullptr;
  char message[PATH_MAX + 192];
  if (cause == ENOSPC || cause == EDQUOT || cause == EFBIG) {
    snprintf(message, sizeof message, "Temporary folder %s is full: %s", dir, said);
  } else if (said != nullptr) {
    snprintf(message, sizeof message, "Temporary folder %s cannot hold the cache's files: %s", dir, said);
  } else {
    snprintf(message, sizeof message, "Temporary folder %s cannot hold the cache's files", dir);
  }
  log_Write(LOG_ERROR, kSource, __LINE__, "%s", message);
  JDBC_ErrorListPostText(JDBC_StmtErrorList(agentStmt), message, ERR_GENERAL);
}

}  // namespace

void dsc_SetCreateTempStream(DscCreateTempStream create) {
  g_createTempStream.store(create, std::memory_order_release);
}

void DSC_Init(DatasetCache *cache) {
  cache->state = DSC_EMPTY;
  cache->dataFile = nullptr;
  cache->indexFile = nullptr;
  cache->windowSize = DSC_MEMORY_ROWS;
  cache->fileRows = 0;
}

FILE *dsc_OpenTempFile(uint32_t *counter) {
  const char *dir = plat_TempDir();
  if (dir == nullptr || dir[0] == '\0') return nullptr;
  size_t dirLength = strlen(dir);
  if (dirLength > 1 && dir[dirLength - 1] == '/') --dirLength;  // "/tmp/" names "/tmp"
  const uint32_t tick = static_cast<uint32_t>(plat_TickCountMs());
  const uint32_t thread = plat_ThreadId();
  char path[PATH_MAX];
  for (uint32_t tries = 0; tries < kMaxNameTries; ++tries) {
    const uint32_t n = (*counter)++;
    const int length = snprintf(path, sizeof path, "%.*s/kvbtmp%x-%x-%x", static_cast<int>(dirLength),
                                dir, tick, thread, n);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
      log_Write(LOG_ERROR, kSource, __LINE__, "dsc_OpenTempFile: temporary path too long in %s", dir);
      return nullptr;
    }
    FILE *stream = nullptr;
    const int rc = CreateTempStream(path, &stream);
    if (rc == PLAT_TEMP_CREATED) return stream;
    if (rc != PLAT_TEMP_EXISTS) {
      const int cause = errno;  // for the caller's message
      log_Write(LOG_ERROR, kSource, __LINE__, "dsc_OpenTempFile: cannot create %s: %m", path);
      errno = cause;
      return nullptr;
    }
  }
  log_Write(LOG_ERROR, kSource, __LINE__, "dsc_OpenTempFile: no free temporary name in %s", dir);
  return nullptr;
}

int dsc_Open(DatasetCache *cache) {
  uint32_t counter = 0;
  FILE *data = dsc_OpenTempFile(&counter);
  if (data == nullptr) return ERR_GENERAL;
  FILE *index = dsc_OpenTempFile(&counter);
  if (index == nullptr) {
    const int cause = errno;
    fclose(data);
    errno = cause;
    return ERR_GENERAL;
  }
  cache->dataFile = data;
  cache->indexFile = index;
  cache->state = DSC_OPEN;
  log_Write(LOG_DEBUG, kSource, __LINE__, "dsc_Open: Opened temporary files for pDSC=%p",
            static_cast<void *>(cache));
  return 0;
}

void DSC_Close(DatasetCache *cache) {
  if (cache == nullptr) return;
  if (cache->dataFile != nullptr) {
    fclose(cache->dataFile);
    cache->dataFile = nullptr;
    log_Write(LOG_DEBUG, kSource, __LINE__, "DSC_Close: Closed temporary files for pDSC=%p",
              static_cast<void *>(cache));
  }
  if (cache->indexFile != nullptr) {
    fclose(cache->indexFile);
    cache->indexFile = nullptr;
  }
  cache->state = DSC_EMPTY;
  cache->fileRows = 0;
}

int DSC_Fill(DatasetCache *cache, AgentHolder *holder, uint32_t agentStmt, RowBuffer *rows,
             int32_t *outCount) {
  if (cache == nullptr || rows == nullptr) return ERR_GENERAL;
  const AgentOps *ops = holder != nullptr ? holder->table : nullptr;
  if (ops == nullptr || ops->DRV_Fetch == nullptr) return ERR_NOT_CAPABLE;
  RB_Destroy(rows);
  cache->fileRows = 0;
  int32_t total = 0;
  bool firstSpill = true;
  int result = 0;
  for (;;) {
    int32_t batch = 0;
    const int rc = FetchBatch(ops, agentStmt, rows, &batch);
    if (rc != 0) {
      result = rc;
    } else if (cache->state == DSC_SPILLED || rows->rowCount > DSC_MEMORY_ROWS) {
      int ok;
      errno = 0;
      const int32_t written = rows->rowCount;
      if (firstSpill) {
        // Everything so far goes at once; a cache left spilled by an earlier
        // fill is written anew.
        if (cache->state != DSC_SPILLED && dsc_Open(cache) != 0) {
          PostFileFailure(agentStmt, errno);
          return ERR_GENERAL;
        }
        ok = DSC_FileXfer(0, cache->dataFile, cache->indexFile, rows, 0, 0);
        firstSpill = false;
        cache->state = DSC_SPILLED;
        cache->fileRows = 0;
      } else {
        ok = DSC_FileAppend(cache->dataFile, cache->indexFile, rows);
      }
      if (ok != 0) cache->fileRows += written;
      if (ok == 0) {
        // The rows are lost either way: the partial files (they may hold
        // much of a full disk) and the buffer go at once, not when the
        // statement is closed.
        const int cause = errno;
        log_Write(LOG_ERROR, kSource, __LINE__, "DSC_Fill: cannot write temporary files for pDSC=%p",
                  static_cast<void *>(cache));
        DSC_Close(cache);
        RB_Destroy(rows);
        PostFileFailure(agentStmt, cause);
        result = ERR_GENERAL;
      }
      // The next batch is fetched straight into the written rows' arrays.
      rows->rowCount = 0;
    }
    total += batch;
    // The agent delivers one row per call when the result has long columns:
    // only an empty batch ends the result.
    if (result != 0 || batch == 0) break;
  }
  // A spilled cache's owner holds no rows until it loads a window.
  if (cache->state == DSC_SPILLED) RB_Destroy(rows);
  if (outCount != nullptr) *outCount = total;
  return result;
}

int dsc_ReadWindow(DatasetCache *cache, RowBuffer *rows, int32_t first) {
  if (cache->state != DSC_SPILLED || rows == nullptr) return ERR_GENERAL;
  RB_Destroy(rows);
  if (DSC_FileXfer(1, cache->dataFile, cache->indexFile, rows, first, cache->windowSize) == 0) {
    RB_Destroy(rows);
    return ERR_GENERAL;
  }
  return 0;
}

int DSC_LoadWindow(DatasetCache *cache, int32_t start, int32_t size, int32_t *windowStart, RowBuffer *rows) {
  if (cache == nullptr || windowStart == nullptr || rows == nullptr || cache->state != DSC_SPILLED || start < 0 ||
      start >= cache->fileRows || size <= 0) {
    return ERR_GENERAL;
  }
  RB_Destroy(rows);
  if (DSC_FileXfer(1, cache->dataFile, cache->indexFile, rows, start, size) == 0) {
    RB_Destroy(rows);
    return ERR_GENERAL;
  }
  *windowStart = start;
  return 0;
}

int DSC_MoveWindow(DatasetCache *cache, int32_t first, int32_t count, int32_t *windowStart,
                   RowBuffer *rows) {
  if (cache == nullptr || windowStart == nullptr || rows == nullptr || first < 0 || count < 0) {
    return ERR_GENERAL;
  }
  const int64_t want = 2 * static_cast<int64_t>(count);
  const int64_t start = *windowStart;
  if (start != -1 && first >= start && cache->windowSize >= want &&
      start + cache->windowSize >= static_cast<int64_t>(first) + count) {
    return 0;
  }
  // A cache that never spilled holds every row in the owner's buffer.
  if (cache->state != DSC_SPILLED) {
    *windowStart = 0;
    return 0;
  }
  if (want > INT32_MAX) return ERR_GENERAL;
  if (cache->windowSize < want) cache->windowSize = static_cast<int32_t>(want);
  int32_t newStart = first - (cache->windowSize - count) / 2;
  if (newStart <= 0) newStart = 0;
  const int rc = dsc_ReadWindow(cache, rows, newStart);
  if (rc == 0) *windowStart = newStart;
  return rc;
}

int DSC_StoreRow(DatasetCache *cache, int32_t row, const RowBuffer *rows, int32_t bufferRow) {
  if (cache == nullptr || rows == nullptr) return ERR_GENERAL;
  if (cache->state != DSC_SPILLED) return 0;
  if (row < 0 || row >= cache->fileRows) return ERR_GENERAL;
  return DSC_FileReplaceRow(cache->dataFile, cache->indexFile, rows, bufferRow, row) == 1 ? 0 : ERR_GENERAL;
}
