// The call frame's untyped part: handle lookup, the busy rule, locks,
// clearing of diagnostics, release of a freed connection, the failover check
// and the trace lines (see call_frame.h).
#include "odbc/entry/call_frame.h"

#include <cstdio>
#include <cstring>

#include "odbc/handles/diag.h"
#include "platform/plat_proc.h"
#include "util/errnums.h"
#include "util/heap.h"

namespace {
FailoverCheckFn g_failoverCheck = &DrvFailoverCheck;  // replaced by tests only

HandleTable *TableOf(int32_t kind) {
  switch (kind) {
    case HK_ENV:
      return &DrvEnvTable;
    case HK_DBC:
      return &DrvConnTable;
    case HK_STMT:
      return &DrvStmtTable;
    default:
      return &DrvDescTable;
  }
}

uint32_t MagicOfKind(int32_t kind) {
  switch (kind) {
    case HK_ENV:
      return kMagicEnv;
    case HK_DBC:
      return kMagicConn;
    case HK_STMT:
      return kMagicStmt;
    default:
      return kMagicDesc;
  }
}

// Every object begins with its magic number.
uint32_t MagicOf(const void *object) {
  uint32_t magic;
  std::memcpy(&magic, object, sizeof magic);
  return magic;
}

unsigned long ThreadIdForTrace() { return static_cast<unsigned long>(plat_ThreadId()); }

// Appends one conversion of the argument line. conversion is the conversion
// as written ("%08lX"), n its length.
int FormatOne(char *out, size_t size, const char *conversion, size_t n, const TraceArg &arg) {
  char fmt[16];
  if (n >= sizeof fmt) return 0;
  std::memcpy(fmt, conversion, n);
  fmt[n] = '\0';
  const char conv = conversion[n - 1];
  const bool isLong = n >= 2 && conversion[n - 2] == 'l';
  if (conv == 'p') {
    return std::snprintf(out, size, fmt, reinterpret_cast<void *>(static_cast<uintptr_t>(arg.bits)));
  }
  if (conv == 'd' || conv == 'i') {
    return isLong ? std::snprintf(out, size, fmt, static_cast<long>(arg.bits))
                  : std::snprintf(out, size, fmt, static_cast<int>(static_cast<int64_t>(arg.bits)));
  }
  return isLong ? std::snprintf(out, size, fmt, static_cast<unsigned long>(arg.bits))
                : std::snprintf(out, size, fmt, static_cast<unsigned>(arg.bits));
}
}  // namespace

FailoverCheckFn frame_SetFailoverCheck(FailoverCheckFn check) {
  const FailoverCheckFn previous = g_failoverCheck;
  g_failoverCheck = check != nullptr ? check : &DrvFailoverCheck;
  return previous;
}

const char *frame_ResultName(SQLRETURN result) {
  switch (result) {
    case SQL_SUCCESS:
      return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
      return "SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING:
      return "STILL_EXECUTING";
    case SQL_NEED_DATA:
      return "NEED_DATA";
    case SQL_NO_DATA:
      return "NO_DATA_FOUND";
    case SQL_ERROR:
      return "ERROR";
    case SQL_INVALID_HANDLE:
      return "INVALID_HANDLE";
    default:
      return "UNKNOWN_ERROR";
  }
}

void frame_FormatArgs(char *out, const char *format, const TraceArg *args, int count) {
  // The line is built in a buffer with room for a conversion beyond the
  // limit, then cut at kTraceArgsMax characters.
  char line[kTraceArgsMax + 64];
  size_t used = 0;
  int arg = 0;
  for (const char *p = format; *p != '\0' && used < static_cast<size_t>(kTraceArgsMax);) {
    if (*p != '%') {
      line[used++] = *p++;
      continue;
    }
    if (p[1] == '%') {
      line[used++] = '%';
      p += 2;
      continue;
    }
    const char *start = p++;
    while (*p != '\0' && std::strchr("-+ #0123456789l", *p) != nullptr) ++p;
    if (*p == '\0') break;
    ++p;  // the conversion character
    if (arg >= count) break;
    const int written = FormatOne(line + used, sizeof line - used, start,
                                  static_cast<size_t>(p - start), args[arg++]);
    if (written > 0) used += static_cast<size_t>(written);
    if (used >= sizeof line) used = sizeof line - 1;
  }
  if (used > static_cast<size_t>(kTraceArgsMax)) used = kTraceArgsMax;
  std::memcpy(out, line, used);
  out[used] = '\0';
}

void frame_TraceCall(const CallEntryInfo &info, uint32_t handle, const TraceArg *args, int count) {
  const unsigned long thread = ThreadIdForTrace();
  switch (info.handleKind) {
    case HK_ENV:
      TRC_Printf("\n[%lX] SQL%s hEnv=%X", thread, info.name, handle);
      break;
    case HK_DBC:
      TRC_Printf("\n[%lX] SQL%s hDbc=%X", thread, info.name, handle);
      break;
    case HK_STMT:
      TRC_Printf("\n[%lX] SQL%s hStmt=%X", thread, info.name, handle);
      break;
    case HK_DESC:
      TRC_Printf("\n[%lX] SQL%s hDesc=%X", thread, info.name, handle);
      break;
    default:
      TRC_Printf("\n[%lX] SQL%s", thread, info.name);
      break;
  }
  if (info.traceFormat[0] != '\0') {
    char line[kTraceArgsMax + 1];
    frame_FormatArgs(line, info.traceFormat, args, count);
    TRC_Printf("%s", line);
  }
}

void frame_TraceResult(const CallEntryInfo &info, SQLRETURN result) {
  TRC_Printf("[%lX] SQL%s: returning SQL_%s", ThreadIdForTrace(), info.name,
             frame_ResultName(result));
}

bool frame_Begin(const CallEntryInfo &info, uint32_t handle, FrameCall *call) {
  const int32_t kind = info.handleKind;
  if (kind == HK_NONE) {
    plat_LockEnter(&DrvHandleLock);
    call->holdsHandleLock = true;
    return true;
  }
  if (kind < HK_ENV || kind > HK_DESC) {
    if (TRC_On()) TRC_Printf("CallODBC: internal error");
    call->result = SQL_ERROR;
    return false;
  }

  plat_LockEnter(&DrvHandleLock);
  void *object = HDL_LookupHeld(TableOf(kind), handle);
  OdbcConn *conn = nullptr;
  if (object != nullptr && MagicOf(object) == MagicOfKind(kind) && kind != HK_ENV) {
    conn = DiagConnOf(kind, object);
  }
  if (object == nullptr || MagicOf(object) != MagicOfKind(kind) ||
      (kind != HK_ENV && conn == nullptr)) {
    plat_LockLeave(&DrvHandleLock);
    call->result = SQL_INVALID_HANDLE;
    return false;
  }
  call->object = object;

  if (kind == HK_ENV) {
    // Environment calls run entirely under the global handle lock.
    if (info.clearDiagnostics == 1) DiagClear(kind, object);
    call->holdsHandleLock = true;
    return true;
  }

  // One call at a time per connection. A refusal keeps the handle's queue
  // and records ERR_FUNCTION_SEQUENCE (except on the busy object itself).
  void *const busy = conn->busy;
  if (busy != nullptr) {
    if (kind != HK_DBC && busy == object) {
      call->result = SQL_STILL_EXECUTING;
    } else {
      *DiagPendingOf(kind, object) = ERR_FUNCTION_SEQUENCE;
      call->result = SQL_ERROR;
    }
    plat_LockLeave(&DrvHandleLock);
    return false;
  }
  conn->busy = object;
  // Decided once per call: the same decision governs the leave.
  call->processLock = DrvThreadSafe.load() == 0;
  plat_LockLeave(&DrvHandleLock);

  if (info.clearDiagnostics == 1) DiagClear(kind, object);
  plat_LockEnter(&conn->callLock);
  if (call->processLock) plat_LockEnter(&DrvCallLock);
  call->conn = conn;
  return true;
}

void frame_End(const CallEntryInfo &info, FrameCall *call, SQLRETURN result) {
  call->result = result;
  if (call->holdsHandleLock) {
    plat_LockLeave(&DrvHandleLock);
    return;
  }
  OdbcConn *conn = call->conn;
  if (call->processLock) plat_LockLeave(&DrvCallLock);
  plat_LockLeave(&conn->callLock);

  if (info.handleKind == HK_DBC && conn->magic == kMagicFreed) {
    // The handler released the connection: its memory and locks go now that
    // no lock of it is held any more.
    plat_LockDestroy(&conn->connLock);
    plat_LockDestroy(&conn->callLock);
    heap_Free(conn);
    return;
  }
  if (result != SQL_SUCCESS && conn->failoverCallback != nullptr && info.clearDiagnostics == 1) {
    call->result = g_failoverCheck(conn, info.handleKind, result);
  }
  conn->busy = nullptr;
}
