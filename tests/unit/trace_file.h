// The ODBC trace written to a file of a temporary directory, for the tests
// that check the exact lines a call writes. The trace is open from
// construction until Finish or the end of the scope.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/core/trace.h"
#include "tests/support/tempdir.h"

class TraceFile {
 public:
  TraceFile() : path_(dir_.File("trace.log")) {
    setenv("KVB_DEBUGFILE", path_.c_str(), 1);
    TRC_Open(TRC_ODBC);
  }
  ~TraceFile() { Finish(); }
  TraceFile(const TraceFile &) = delete;
  TraceFile &operator=(const TraceFile &) = delete;
  // Closes the trace (once) and returns its lines.
  std::vector<std::string> Finish() {
    if (!closed_) {
      TRC_Close(TRC_ODBC);
      unsetenv("KVB_DEBUGFILE");
      closed_ = true;
    }
    std::vector<std::string> lines;
    std::istringstream in(ReadFileText(path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  TempDir dir_;
  std::string path_;
  bool closed_ = false;
};

// True when one of lines is exactly line.
inline bool HasLine(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines) {
    if (l == line) return true;
  }
  return false;
}

// The lines that begin with one of the prefixes, each ended by "\n": the
// body of a trace without its header and footer lines.
inline std::string LinesStartingWith(const std::vector<std::string> &lines,
                                     std::initializer_list<const char *> prefixes) {
  std::string body;
  for (const std::string &line : lines) {
    for (const char *prefix : prefixes) {
      if (line.rfind(prefix, 0) == 0) {
        body += line + "\n";
        break;
      }
    }
  }
  return body;
}
