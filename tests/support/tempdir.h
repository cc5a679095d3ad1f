// A fresh directory under $TMPDIR, removed with its contents at scope end.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // path()/name
  std::string File(const std::string &name) const { return path_ + "/" + name; }
  // Writes text to path()/name and returns the full path.
  std::string Write(const std::string &name, const std::string &text) const;

 private:
  std::string path_;
};

// Reads a whole file; "" when it cannot be read.
std::string ReadFileText(const std::string &path);
