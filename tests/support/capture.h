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

// Arms heap_FailAt(n) for the scope; disarms on exit.
class HeapFailAt {
 public:
  explicit HeapFailAt(long n) { heap_FailAt(n); }
  ~HeapFailAt() { heap_FailAt(0); }
  HeapFailAt(const HeapFailAt &) = delete;
  HeapFailAt &operator=(const HeapFailAt &) = delete;
};
