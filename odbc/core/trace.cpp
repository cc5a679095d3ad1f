// ODBC and XA trace files: naming, opening, header and footer, line writers.
#include "odbc/core/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "odbc/core/drv_section.h"
#include "platform/plat_proc.h"
#include "platform/plat_sync.h"
#include "util/heap.h"
#include "util/mpl.h"
#include "util/secret_mask.h"
#include "util/str.h"

constinit std::atomic<int32_t> TRC_Level{TRC_OFF};
constinit std::atomic<FILE *> TRC_XaStream{nullptr};

namespace {

constinit std::atomic<FILE *> g_odbcStream{nullptr};  // stream of the ODBC trace

// Serialises whole lines and the opening and closing of streams. It is
// constant-initialised and never destroyed: a writer that has just seen the
// level on may enter it at any moment, even while the last trace closes.
constinit PlatLock g_traceLock = PLAT_LOCK_INITIALIZER;

constexpr uint32_t kNameMax = 1024;  // DebugFile value: 1,023 characters and a NUL
constexpr char kStampFormat[] = "%a %b %d %H:%M:%S %Y";  // start and finish lines
constexpr char kNameTimeFormat[] = "%Y%m%d-%H%M%S";      // the $T escape
constexpr size_t kLineBuffer = 1024;  // a line formatted without the heap

class TraceLockScope {
 public:
  TraceLockScope() { plat_LockEnter(&g_traceLock); }
  ~TraceLockScope() { plat_LockLeave(&g_traceLock); }
  TraceLockScope(const TraceLockScope &) = delete;
  TraceLockScope &operator=(const TraceLockScope &) = delete;
};

std::atomic<FILE *> &StreamOf(int32_t kind) { return kind == TRC_XA ? TRC_XaStream : g_odbcStream; }

bool AnyStreamOpen() {
  return g_odbcStream.load(std::memory_order_relaxed) != nullptr ||
         TRC_XaStream.load(std::memory_order_relaxed) != nullptr;
}

// The local time in format into buf ("" when the time cannot be had).
void FormatNow(const char *format, char *buf, size_t size) {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr || strftime(buf, size, format, &local) == 0)
    buf[0] = '\0';
}

void AppendText(MemPool *pool, const char *text) { mpl_Append(pool, text, strlen(text)); }

void StreamSink(void *context, const char *bytes, size_t length) {
  (void)fwrite_unlocked(bytes, 1, length, static_cast<FILE *>(context));
}

// One line into the stream of slot: an optional thread id, the text with its
// secret values masked (util/secret_mask.h), a line break, flushed. The text
// is formatted before the lock is taken: in a stack buffer, or on the heap
// when it is longer (cut to the stack buffer when there is no memory). The
// stream's own lock keeps the logger, which writes into the ODBC stream
// without the trace lock, from splitting the line.
void WriteLine(std::atomic<FILE *> &slot, bool withThreadId, const char *format, va_list args) {
  const long threadId = withThreadId ? static_cast<long>(plat_ThreadId()) : 0;
  char small[kLineBuffer];
  va_list copy;
  va_copy(copy, args);
  const int formatted = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (formatted < 0) return;
  const char *text = small;
  size_t length = static_cast<size_t>(formatted);
  char *large = nullptr;
  if (length >= sizeof small) {
    large = static_cast<char *>(heap_Malloc(length + 1));
    if (large != nullptr) {
      (void)vsnprintf(large, length + 1, format, args);
      text = large;
    } else {
      length = sizeof small - 1;
    }
  }
  {
    TraceLockScope scope;
    FILE *stream = slot.load(std::memory_order_relaxed);
    if (stream != nullptr) {
      flockfile(stream);
      if (withThreadId) fprintf(stream, "[%ld] ", threadId);
      sec_Mask(text, length, StreamSink, stream);
      fputc_unlocked('\n', stream);
      fflush(stream);
      funlockfile(stream);
    }
  }
  heap_Free(large);
}

// The configured trace name into buf: KVB_DEBUGFILE when it is set, else the
// DebugFile key of the driver's section. Returns the name ("" for none).
const char *ConfiguredName(char *buf, uint32_t size) {
  const char *fromEnv = getenv("KVB_DEBUGFILE");
  if (fromEnv != nullptr) return fromEnv;
  buf[0] = '\0';
  GetSetupRegistryValue("ODBC", "DebugFile", "", buf, size);
  return buf;
}

// Opens path for appending, creating it when missing; nullptr when it cannot
// be had. Never truncated: both builds loaded in one process (or two
// processes) may share one trace file, and each opening adds its own header
// after what is there. A new file is readable by its owner only: the trace
// shows SQL texts and data.
FILE *CreateTraceFile(const char *path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE *stream = fdopen(fd, "a");
  if (stream == nullptr) close(fd);
  return stream;
}

void WriteHeader(int32_t kind) {
  char started[64];
  FormatNow(kStampFormat, started, sizeof started);
  if (kind == TRC_ODBC) {
    TRC_Printf("** Tarnwick ODBC Trace file for %s **", sys_ProgramName());
    TRC_Printf("** started on %s **", started);
  } else {
    TRC_XaPrintf(0, "** Tarnwick XA Trace File **");
    TRC_XaPrintf(0, "** started on %s **", started);
    TRC_XaPrintf(0, "%s", "");
  }
}

void WriteFooter(int32_t kind) {
  char finished[64];
  FormatNow(kStampFormat, finished, sizeof finished);
  if (kind == TRC_ODBC) {
    TRC_Printf("\n** finished on %s **", finished);
    TRC_Printf("** normal end **");
  } else {
    TRC_XaPrintf(0, "\n** finished on %s **", finished);
    TRC_XaPrintf(0, "** normal end **");
  }
}

}  // namespace

FILE *TRC_OdbcStream() { return g_odbcStream.load(std::memory_order_relaxed); }

const char *TRC_BuildFileName(MemPool *pool, const char *configured, int32_t kind) {
  char piece[64];
  for (const char *p = configured; *p != '\0'; ++p) {
    if (*p != '$') {
      mpl_AppendByte(pool, *p);
      continue;
    }
    const char escape = p[1];
    if (escape == '\0') break;  // a trailing "$" is dropped
    ++p;
    switch (escape) {
      case '$':
        mpl_AppendByte(pool, '$');
        break;
      case 'H':
      case 'h':
        mpl_AppendByte(pool, '/');  // the root, as the drive root is elsewhere
        break;
      case 'P':
      case 'p':
        snprintf(piece, sizeof piece, "%ld", static_cast<long>(plat_ProcessId()));
        AppendText(pool, piece);
        break;
      case 'T':
      case 't':
        FormatNow(kNameTimeFormat, piece, sizeof piece);
        AppendText(pool, piece);
        break;
      case 'U':
      case 'u':
        AppendText(pool, plat_UserName());
        break;
      default:
        break;  // an unknown pair is dropped whole
    }
  }
  if (kind == TRC_XA) AppendText(pool, "-xa");
  mpl_AppendByte(pool, '\0');
  return static_cast<const char *>(mpl_Finish(pool));
}

void TRC_Open(int32_t kind) {
  if (kind != TRC_ODBC && kind != TRC_XA) return;
  char setting[kNameMax];
  const char *name = ConfiguredName(setting, sizeof setting);
  if (name[0] == '\0') return;

  TraceLockScope scope;
  if (StreamOf(kind).load(std::memory_order_relaxed) != nullptr) return;
  if (strcmp(name, "stderr") == 0) {
    // Every kind that is not open yet writes to the standard error stream.
    if (g_odbcStream.load(std::memory_order_relaxed) == nullptr)
      g_odbcStream.store(stderr, std::memory_order_relaxed);
    if (TRC_XaStream.load(std::memory_order_relaxed) == nullptr)
      TRC_XaStream.store(stderr, std::memory_order_relaxed);
    if (TRC_Level.load(std::memory_order_relaxed) == TRC_OFF)
      TRC_Level.store(TRC_STDERR, std::memory_order_relaxed);
  } else {
    MemPool pool;
    mpl_Init(&pool);
    FILE *stream = CreateTraceFile(TRC_BuildFileName(&pool, name, kind));
    mpl_Free(&pool);
    if (stream == nullptr) return;
    StreamOf(kind).store(stream, std::memory_order_relaxed);
    TRC_Level.store(TRC_FILES, std::memory_order_relaxed);
  }
  WriteHeader(kind);
}

void TRC_Close(int32_t kind) {
  if (kind != TRC_ODBC && kind != TRC_XA) return;
  TraceLockScope scope;
  FILE *stream = StreamOf(kind).load(std::memory_order_relaxed);
  if (stream == nullptr) return;
  WriteFooter(kind);
  StreamOf(kind).store(nullptr, std::memory_order_relaxed);
  if (stream != stderr) fclose(stream);
  if (!AnyStreamOpen()) TRC_Level.store(TRC_OFF, std::memory_order_relaxed);
}

void TRC_Printf(const char *format, ...) {
  if (!TRC_On()) return;
  va_list args;
  va_start(args, format);
  WriteLine(g_odbcStream, false, format, args);
  va_end(args);
}

void TRC_XaPrintf(int withThreadId, const char *format, ...) {
  if (!TRC_On()) return;
  va_list args;
  va_start(args, format);
  WriteLine(TRC_XaStream, withThreadId != 0, format, args);
  va_end(args);
}
