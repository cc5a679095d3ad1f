// The logger. A call expands its format once (%F, %L, %m), then hands one
// finished line to every handler whose level masks take it. Until the first
// handler is created, lines go nowhere. There is no lock and no
// heap use while writing: handlers are created and closed only at library
// load and unload, and the two line buffers live on the stack.
#include "util/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/plat_ui.h"
#include "util/heap.h"
#include "util/log_testing.h"
#include "util/secret_mask.h"
#include "util/utalloc.h"

namespace {
constexpr size_t kLineSize = 2048;  // both buffers: expanded format and finished line
constexpr size_t kNameMax = 2047;   // longest name log_ParseMask looks up
constexpr int kPartMax = 255;       // longest program or source name in a prefix

const char *const kLevelNames[8] = {"EMERG",  "ALERT",  "CRIT", "ERROR",
                                    "WARNING", "NOTICE", "INFO", "DEBUG"};

// Sentinel of the circular handler list. Its next link stays nullptr until the
// first handler is created; that is the "no handler ever" state.
constinit LogHandler g_sentinel = {};
constinit const char *g_programName = nullptr;  // printed by style 8
constinit LogTimeFn g_timeSource = nullptr;     // nullptr: time()

bool log_EverCreated() { return g_sentinel.next != nullptr; }

int32_t log_ClampLevel(int32_t level) { return level < 0 ? 0 : (level > 7 ? 7 : level); }

// Appends an inserted text (source file, line, errno text) to the expanded
// format, doubling each '%' so the printf step prints it as it is. Returns
// false when the text did not fit; what fitted stays, a doubled '%' whole.
bool log_AppendLiteral(char *out, size_t *len, size_t max, const char *text) {
  size_t n = *len;
  for (; *text; ++text) {
    size_t need = *text == '%' ? 2 : 1;
    if (n + need > max) {
      *len = n;
      return false;
    }
    out[n++] = *text;
    if (need == 2) out[n++] = '%';
  }
  *len = n;
  return true;
}

// Expands the logger's own conversions of a format into out (kLineSize bytes):
// %F becomes the source file ("(null)" without one), %L the line, %m the text
// of the saved errno; every other %-pair is kept for the printf step. Copying
// stops at the end of the format, at its first newline (the rest is dropped)
// or when the buffer is full; a '%' with no conversion after it is dropped and
// a pair is never cut. One newline and the terminator end the result.
void log_ExpandFormat(const char *format, const char *file, int32_t line, int savedErrno,
                      char *out) {
  const size_t max = kLineSize - 2;  // room for the newline and the terminator
  size_t n = 0;
  const char *p = format ? format : "";
  while (*p && *p != '\n') {
    if (*p != '%') {
      if (n >= max) break;
      out[n++] = *p++;
      continue;
    }
    char c = p[1];
    if (c == '\0' || c == '\n') break;
    const char *insert = nullptr;
    char number[16];
    if (c == 'F') {
      insert = file ? file : "(null)";
    } else if (c == 'L') {
      snprintf(number, sizeof number, "%d", line);
      insert = number;
    } else if (c == 'm') {
      insert = sys_ErrnoText(savedErrno);
    }
    if (insert) {
      if (!log_AppendLiteral(out, &n, max, insert)) break;
    } else {
      if (n + 2 > max) break;
      out[n++] = '%';
      out[n++] = c;
    }
    p += 2;
  }
  out[n++] = '\n';
  out[n] = '\0';
}

// Builds the prefix of one line for a handler's style into line (kLineSize
// bytes) and returns its length. Every part ends in a blank; with a level,
// program or source part in the style, the final blank becomes ": ", even when
// that part itself added nothing.
size_t log_BuildPrefix(const LogHandler *h, int32_t level, const struct tm &now,
                       const char *file, int32_t srcLine, char *line) {
  size_t n = 0;
  auto add = [&](int written) {
    if (written > 0) n += static_cast<size_t>(written);
  };
  if (h->style & LOG_STYLE_TIME) {
    unsigned hh = static_cast<unsigned>(now.tm_hour), mi = static_cast<unsigned>(now.tm_min),
             ss = static_cast<unsigned>(now.tm_sec);
    if (h->style & LOG_STYLE_DATELINE)
      add(snprintf(line + n, kLineSize - n, "%02u:%02u:%02u ", hh, mi, ss));
    else
      add(snprintf(line + n, kLineSize - n, "%02u/%02u/%04u %02u:%02u:%02u ",
                   static_cast<unsigned>(now.tm_mon + 1), static_cast<unsigned>(now.tm_mday),
                   static_cast<unsigned>(now.tm_year + 1900), hh, mi, ss));
  }
  if (h->style & LOG_STYLE_LEVEL)
    add(snprintf(line + n, kLineSize - n, "%s ", kLevelNames[level]));
  if ((h->style & LOG_STYLE_PROGRAM) && g_programName)
    add(snprintf(line + n, kLineSize - n, "%.*s ", kPartMax, g_programName));
  if ((h->style & LOG_STYLE_SOURCE) && file)
    add(snprintf(line + n, kLineSize - n, "(%.*s:%d) ", kPartMax, file, srcLine));
  // The parts are bounded, so the prefix is far below the buffer size and
  // always ends in its blank here.
  if (n > 0 && (h->style & (LOG_STYLE_LEVEL | LOG_STYLE_PROGRAM | LOG_STYLE_SOURCE))) {
    line[n - 1] = ':';
    line[n++] = ' ';
  }
  line[n] = '\0';
  return n;
}

// Writes the date line for a handler whose style asks for one, when the day
// differs from the last one it was written for.
void log_DateLine(LogHandler *h, uint32_t level, const struct tm &now, char *line) {
  uint32_t month = static_cast<uint32_t>(now.tm_mon + 1);
  uint32_t day = static_cast<uint32_t>(now.tm_mday);
  uint32_t year = static_cast<uint32_t>(now.tm_year + 1900);
  if (month == h->lastMonth && day == h->lastDay && year == h->lastYear) return;
  if (strftime(line, kLineSize, "\n\t\t%a %b %d %Y\n", &now) > 0 && h->emit)
    h->emit(h, level, line);
  h->lastMonth = month;
  h->lastDay = day;
  h->lastYear = year;
}
}  // namespace

bool log_HasHandler() { return log_EverCreated() && g_sentinel.next != &g_sentinel; }

int log_VWrite(int32_t level, const char *file, int32_t line, uint32_t category,
               const char *format, va_list args) {
  // Saved before anything else can change it: %m prints the caller's errno.
  const int savedErrno = errno;
  char expanded[kLineSize];

  // A library writes nothing to its host's standard error: without a
  // handler (no trace file), a line goes nowhere.
  if (!log_EverCreated()) return 0;

  level = log_ClampLevel(level);
  bool prepared = false;  // time read and format expanded, once per call
  struct tm now = {};
  char text[kLineSize];
  for (LogHandler *h = g_sentinel.next; h != &g_sentinel; h = h->next) {
    if (category != 0 && (category & h->levelMask[level]) == 0) continue;
    if (!prepared) {
      time_t t = g_timeSource ? static_cast<time_t>(g_timeSource()) : time(nullptr);
      localtime_r(&t, &now);
      log_ExpandFormat(format, file, line, savedErrno, expanded);
      prepared = true;
    }
    if (h->style & LOG_STYLE_DATELINE) log_DateLine(h, static_cast<uint32_t>(level), now, text);

    size_t n = log_BuildPrefix(h, level, now, file, line, text);
    va_list ap;
    va_copy(ap, args);
    int written = vsnprintf(text + n, kLineSize - n, expanded, ap);
    va_end(ap);
    if (written < 0) {
      text[n] = '\n';
      text[n + 1] = '\0';
    } else if (static_cast<size_t>(written) >= kLineSize - n) {
      // Cut, but still one whole line: the stream's next line starts on its own.
      text[kLineSize - 2] = '\n';
      text[kLineSize - 1] = '\0';
    }
    if (h->emit) h->emit(h, static_cast<uint32_t>(level), text);
  }
  errno = savedErrno;
  return 0;
}

int log_Write(int32_t level, const char *file, int32_t line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  log_VWrite(level, file, line, 1, format, args);
  va_end(args);
  return 0;
}

int log_WriteCat(int32_t level, const char *file, int32_t line, uint32_t category,
                 const char *format, ...) {
  va_list args;
  va_start(args, format);
  log_VWrite(level, file, line, category, format, args);
  va_end(args);
  return 0;
}

#define LOG_FRONT(name, lvl)                        \
  int name(const char *format, ...) {               \
    va_list args;                                   \
    va_start(args, format);                         \
    log_VWrite(lvl, nullptr, 0, 1, format, args);   \
    va_end(args);                                   \
    return 0;                                       \
  }
LOG_FRONT(log_Error, LOG_ERROR)
LOG_FRONT(log_Warning, LOG_WARNING)
LOG_FRONT(log_Info, LOG_INFO)
LOG_FRONT(log_Debug, LOG_DEBUG)
#undef LOG_FRONT

LogHandler *log_CreateHandler(int32_t highestLevel, uint32_t categoryMask, uint32_t style) {
  LogHandler *h = static_cast<LogHandler *>(heap_Calloc(1, sizeof(LogHandler)));
  if (!h) return nullptr;
  h->style = style;
  log_SetLevel(h, highestLevel, categoryMask);
  if (!log_EverCreated()) g_sentinel.next = g_sentinel.prev = &g_sentinel;
  h->next = g_sentinel.next;
  h->prev = &g_sentinel;
  g_sentinel.next->prev = h;
  g_sentinel.next = h;
  return h;
}

LogHandler *log_CreateCbHandler(LogEmitFn emit, LogCloseFn close, int32_t highestLevel,
                                uint32_t categoryMask, uint32_t style) {
  LogHandler *h = log_CreateHandler(highestLevel, categoryMask, style);
  if (h) {
    h->emit = emit;
    h->close = close;
  }
  return h;
}

namespace {

void FileSink(void *context, const char *bytes, size_t length) {
  (void)fwrite(bytes, 1, length, static_cast<FILE *>(context));
}

}  // namespace

// Writes the line with its secret values masked (util/secret_mask.h): a
// logged message may quote a URL or a property list.
void log_FileEmit(LogHandler *handler, uint32_t, const char *text) {
  if (!handler->file) return;
  sec_Mask(text, strlen(text), FileSink, handler->file);
  fflush(handler->file);
}

void log_FileClose(LogHandler *handler) {
  if (!handler->file) return;
  fclose(handler->file);
  handler->file = nullptr;
}

void log_NullEmit(LogHandler *, uint32_t, const char *) {}
void log_NullClose(LogHandler *) {}

LogHandler *log_OpenFP(FILE *stream, int32_t highestLevel, uint32_t categoryMask,
                       uint32_t style) {
  LogHandler *h = log_CreateCbHandler(log_FileEmit, nullptr, highestLevel, categoryMask, style);
  if (h) h->file = stream;
  return h;
}

LogHandler *log_OpenFPClosing(FILE *stream, int32_t highestLevel, uint32_t categoryMask,
                              uint32_t style) {
  LogHandler *h =
      log_CreateCbHandler(log_FileEmit, log_FileClose, highestLevel, categoryMask, style);
  if (h) h->file = stream;
  return h;
}

LogHandler *log_OpenFile(const char *path, int32_t highestLevel, uint32_t categoryMask,
                         uint32_t style) {
  FILE *stream = fopen(path, "a");
  if (!stream) return nullptr;
  LogHandler *h = log_OpenFPClosing(stream, highestLevel, categoryMask, style);
  if (!h) fclose(stream);
  return h;
}

LogHandler *log_OpenNull(int32_t highestLevel, uint32_t categoryMask, uint32_t style) {
  return log_CreateCbHandler(log_NullEmit, log_NullClose, highestLevel, categoryMask, style);
}

// Runs the close callback, unlinks the handler and links it to itself. The
// record is not freed: its owner frees it.
int log_Close(LogHandler *handler) {
  if (!handler) return 0;
  if (handler->close) handler->close(handler);
  if (handler->next) {
    handler->prev->next = handler->next;
    handler->next->prev = handler->prev;
  }
  handler->next = handler->prev = handler;
  return 0;
}

void log_CloseAll() {
  if (!log_EverCreated()) return;
  while (g_sentinel.next != &g_sentinel) log_Close(g_sentinel.next);
}

void log_SetLevel(LogHandler *handler, int32_t highestLevel, uint32_t categoryMask) {
  if (!handler) return;
  int32_t highest = log_ClampLevel(highestLevel);
  for (int32_t l = 0; l < 8; ++l) {
    if (l <= highest)
      handler->levelMask[l] |= categoryMask;
    else
      handler->levelMask[l] &= ~categoryMask;
  }
}

void log_SetLevelAll(LogHandler *handler, int32_t highestLevel) {
  log_SetLevel(handler, highestLevel, 0xFFFFFFFFu);
}

int log_ParseMask(const char *text, const LogMaskName *table, uint32_t rowCount,
                  uint32_t *outMask) {
  if (!outMask) return -1;
  *outMask = 0;
  if (!text) return -1;
  const char *p = text;
  for (;;) {
    const char *end = strchr(p, ',');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    bool found = false;
    // A name longer than any the table can hold is simply not in it.
    if (len <= kNameMax && table) {
      for (uint32_t i = 0; i < rowCount; ++i) {
        const char *name = table[i].name;
        if (name && strlen(name) == len && memcmp(name, p, len) == 0) {
          *outMask |= table[i].mask;
          found = true;
          break;
        }
      }
    }
    if (!found) return -1;
    if (!end) return 0;
    p = end + 1;
  }
}

void log_SetProgramName(const char *name) { g_programName = name; }
const char *log_ProgramName() { return g_programName; }

void log_SetTimeSource(LogTimeFn fn) { g_timeSource = fn; }

void log_TestReset() {
  if (log_EverCreated()) {
    while (g_sentinel.next != &g_sentinel) {
      LogHandler *h = g_sentinel.next;
      g_sentinel.next = h->next;
      h->next = h->prev = h;
    }
  }
  g_sentinel.next = g_sentinel.prev = nullptr;
  g_programName = nullptr;
  g_timeSource = nullptr;
}

namespace {
// The platform layer's message boxes go to the log at level 2 (LOG_CRIT): the
// logger makes itself their default sink when the library is loaded, since
// the platform layer does not include it.
void MessageBoxSink(const char *line) { log_Write(LOG_CRIT, "platform/plat_ui", __LINE__, "%s", line); }
[[maybe_unused]] const bool g_messageBoxSinkSet = (plat_SetDefaultMessageSink(MessageBoxSink), true);
}  // namespace
