// The logger: one call, log_Write(level, source, line, format, ...), formatted
// once per call and handed to each output handler that takes the line. With no
// handler ever created, lines go unfiltered to stderr.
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

LogHandler *log_CreateHandler(int32_t highestLevel, uint32_t categoryMask, uint32_t style);
LogHandler *log_CreateCbHandler(LogEmitFn emit, LogCloseFn close, int32_t highestLevel,
                                uint32_t categoryMask, uint32_t style);
LogHandler *log_OpenFP(FILE *stream, int32_t highestLevel, uint32_t categoryMask, uint32_t style);
LogHandler *log_OpenFPClosing(FILE *stream, int32_t highestLevel, uint32_t categoryMask,
                              uint32_t style);
LogHandler *log_OpenFile(const char *path, int32_t highestLevel, uint32_t categoryMask,
                         uint32_t style);
LogHandler *log_OpenNull(int32_t highestLevel, uint32_t categoryMask, uint32_t style);
int log_Close(LogHandler *handler);
void log_CloseAll();
void log_SetLevel(LogHandler *handler, int32_t highestLevel, uint32_t categoryMask);
void log_SetLevelAll(LogHandler *handler, int32_t highestLevel);
int log_ParseMask(const char *text, const LogMaskName *table, uint32_t rowCount, uint32_t *outMask);

// Program name printed by style 8 (nothing sets it in the driver).
void log_SetProgramName(const char *name);
const char *log_ProgramName();

// Replaceable time source (tests fix the time); nullptr restores time().
typedef int64_t (*LogTimeFn)();
void log_SetTimeSource(LogTimeFn fn);
