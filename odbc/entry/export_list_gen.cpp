// Build tool: writes one driver library's linker version script and its plain
// export list from ODBC_EXPORT_LIST (call_list.h), so that the list of
// exported symbols is kept in one place.
//
//   export_list_gen unicode|ansi <version script> <export list> [extra symbol...]
//
// The version script is "{ global: <names>; local: *; };", the export list one
// name a line (read by tests/scripts/check_exports.sh and the tests). Names
// are sorted (byte order) and unique. Extra symbols are added to both files
// (a test library's hooks). Exit status 0, or 1 with a message on stderr.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/entry/call_list.h"

namespace {

struct ExportRow {
  const char *symbol;
  ExportForm form;
};

#define EXPORT_ROW(symbol, form, id) {#symbol, form},
constexpr ExportRow kExports[] = {ODBC_EXPORT_LIST(EXPORT_ROW)};
#undef EXPORT_ROW

// Writes text to path; false, with a message on stderr, when that fails.
bool WriteFile(const char *path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "export_list_gen: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || (std::strcmp(argv[1], "unicode") != 0 && std::strcmp(argv[1], "ansi") != 0)) {
    std::fprintf(stderr, "usage: export_list_gen unicode|ansi <version script> <export list> [symbol...]\n");
    return 1;
  }
  const bool unicode = std::strcmp(argv[1], "unicode") == 0;
  std::vector<std::string> names;
  for (const ExportRow &row : kExports) {
    std::string name = row.symbol;
    if (row.form == EX_TEXT && unicode) name += 'W';
    names.push_back(std::move(name));
  }
  for (int i = 4; i < argc; ++i) names.emplace_back(argv[i]);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());

  std::ostringstream script, list;
  script << "{\n  global:\n";
  for (const std::string &name : names) {
    script << "    " << name << ";\n";
    list << name << "\n";
  }
  script << "  local: *;\n};\n";
  return WriteFile(argv[2], script.str()) && WriteFile(argv[3], list.str()) ? 0 : 1;
}
