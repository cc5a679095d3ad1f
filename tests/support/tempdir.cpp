/*
 * Makes a uniquely named directory for a test and deletes it recursively afterwards. If none can
 * be made, path_ is /tmp itself, which the destructor must leave alone.
 */
#include "tests/support/tempdir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  const char *base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zora-XXXXXX";
  std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path());
  // mkdtemp writes the unique name over the X's, so it needs tmpl's own buffer.
  char *made = mkdtemp(tmpl.data());
  path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
  if (path_ != "/tmp") {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

std::string TempDir::Write(const std::string &name, const std::string &text) const {
  std::string p = File(name);
  std::ofstream out(p, std::ios::binary);
  out << text;
  return p;
}

std::string ReadFileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
