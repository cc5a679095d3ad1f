// Captures what the process writes to stderr (file descriptor 2) while alive.
#pragma once

#include <string>

#include "util/heap.h"

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;
  // Stops capturing (once) and returns everything written since construction.
  std::string Finish();

 private:
  int savedFd_ = -1;
  int fileFd_ = -1;
  std::string text_;
  bool done_ = false;
};

struct LogHandler;

// Collects the lines the logger writes while alive, through a handler of its
// own that takes every level and category and adds no prefix: each line as
// the format made it, with its newline. One capture at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;
  // Stops capturing (once) and returns every line written since construction.
  std::string Finish();

 private:
  LogHandler *handler_ = nullptr;
  bool done_ = false;
};

// Arms heap_FailAt(n) for the scope; disarms on exit.
class HeapFailAt {
 public:
  explicit HeapFailAt(long n) { heap_FailAt(n); }
  ~HeapFailAt() { heap_FailAt(0); }
  HeapFailAt(const HeapFailAt &) = delete;
  HeapFailAt &operator=(const HeapFailAt &) = delete;
};
