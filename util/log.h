// The logger: one call, log_Write(level, source, line, format, ...), formatted
// once per call and handed to each output handler that takes the line. With no
// handler (the driver creates one only for a trace file), lines go nowhere: a
// library in someone else's process writes nothing to its standard error.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum LogLevel : int32_t {
  LOG_EMERG = 0,
  LOG_ALERT = 1,
  LOG_CRIT = 2,
  LOG_ERROR = 3,
  LOG_WARNING = 4,
  LOG_NOTICE = 5,
  LOG_INFO = 6,
  LOG_DEBUG = 7,
};

// Style flags of a handler.
enum : uint32_t {
  LOG_STYLE_DATELINE = 0x1,  // date line on a new day; time stamp without the date
  LOG_STYLE_TIME = 0x2,      // time stamp
  LOG_STYLE_LEVEL = 0x4,     // level name
  LOG_STYLE_PROGRAM = 0x8,   // program name
  LOG_STYLE_SOURCE = 0x10,   // "(file:line)"
};

struct LogHandler;
typedef void (*LogEmitFn)(LogHandler *handler, uint32_t level, const char *text);
typedef void (*LogCloseFn)(LogHandler *handler);

struct LogHandler {
  LogHandler *next;         // handler list links (circular, through a sentinel)
  LogHandler *prev;
  uint32_t levelMask[8];    // category mask per level
  uint32_t style;           // LOG_STYLE_* flags
  uint32_t lastMonth;       // date of the last date line written
  uint32_t lastDay;
  uint32_t lastYear;
  LogEmitFn emit;           // writes one finished text
  LogCloseFn close;         // run by log_Close, or nullptr
  FILE *file;               // stream of the file handlers
};

struct LogMaskName {
  const char *name;  // exact, case-sensitive name
  uint32_t mask;     // bits it stands for
};

// Writing. The format is printf-style plus %F (source file, "(null)" without
// one), %L (line) and %m (text of errno as it was when the call began). Only
// the text before the format's first newline is written, with one newline;
// a handler's line holds at most 2,047 characters, newline included (cut
// lines keep their newline). Category 0 reaches
// every handler whatever its masks; log_Write and the level fronts use 1.
// Levels outside 0..7 are clamped for handlers. errno is left as it was.
// All return 0.
// No printf attribute: %F, %L and %m mean other things to the compiler.
int log_Write(int32_t level, const char *file, int32_t line, const char *format, ...);
int log_VWrite(int32_t level, const char *file, int32_t line, uint32_t category,
               const char *format, va_list args);
int log_WriteCat(int32_t level, const char *file, int32_t line, uint32_t category,
                 const char *format, ...);
int log_Error(const char *format, ...);
int log_Warning(const char *format, ...);
int log_Info(const char *format, ...);
int log_Debug(const char *format, ...);

// Handlers. Each is linked at the front of the list (lines visit the newest
// first) and takes levels 0..highestLevel for the bits of categoryMask; nullptr
// when the record cannot be allocated. Records are freed by their owner, after
// log_Close.
LogHandler *log_CreateHandler(int32_t highestLevel, uint32_t categoryMask, uint32_t style);
LogHandler *log_CreateCbHandler(LogEmitFn emit, LogCloseFn close, int32_t highestLevel,
                                uint32_t categoryMask, uint32_t style);
LogHandler *log_OpenFP(FILE *stream, int32_t highestLevel, uint32_t categoryMask, uint32_t style);
LogHandler *log_OpenFPClosing(FILE *stream, int32_t highestLevel, uint32_t categoryMask,
                              uint32_t style);
LogHandler *log_OpenFile(const char *path, int32_t highestLevel, uint32_t categoryMask,
                         uint32_t style);
LogHandler *log_OpenNull(int32_t highestLevel, uint32_t categoryMask, uint32_t style);
// Whether a handler is linked, that is whether a line goes anywhere.
[[nodiscard]] bool log_HasHandler();
// Runs the close callback (if any) and unlinks the handler; does not free it.
int log_Close(LogHandler *handler);
// log_Close on every linked handler; lines then go nowhere.
void log_CloseAll();
// Sets categoryMask in the masks of levels 0..highestLevel (clamped to 0..7)
// and clears it in the levels above.
void log_SetLevel(LogHandler *handler, int32_t highestLevel, uint32_t categoryMask);
void log_SetLevelAll(LogHandler *handler, int32_t highestLevel);
// Ors the masks of comma-separated names (exact, case-sensitive) into
// *outMask, which starts at 0. 0, or -1 at the first name not in the table
// (names over 2,047 characters never are); earlier names' bits stay.
int log_ParseMask(const char *text, const LogMaskName *table, uint32_t rowCount, uint32_t *outMask);

// Callbacks of the stream and null handlers, usable by other handlers too.
// log_FileEmit writes the text with one fputs and flushes (nothing without a
// stream); log_FileClose closes the stream once and forgets it.
void log_FileEmit(LogHandler *handler, uint32_t level, const char *text);
void log_FileClose(LogHandler *handler);
void log_NullEmit(LogHandler *handler, uint32_t level, const char *text);
void log_NullClose(LogHandler *handler);

// Program name printed by style 8 (nothing sets it in the driver). The text is
// not copied: it must outlive its use. Without a name, style 8 adds nothing.
void log_SetProgramName(const char *name);
const char *log_ProgramName();

// Replaceable time source in seconds since the epoch, shown in local time
// (tests fix the time); nullptr restores time().
typedef int64_t (*LogTimeFn)();
void log_SetTimeSource(LogTimeFn fn);
