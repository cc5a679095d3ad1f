// dlopen_check <shared library> <export list> <internal name list>
//
// Loads a driver library the way a Driver Manager does, with RTLD_NOW (every
// reference bound at once, so a missing symbol fails here and not in the middle
// of a call) and RTLD_LOCAL. Then every name of the export list must resolve
// to an address inside that library, and no name of the internal list may:
// dlsym also searches the library's dependencies, so an internal name that
// resolves into libc or libstdc++ is not a leak. Lists hold one name per line.
// Exit status 0 when all holds, 1 otherwise, with one line per problem.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool readNames(const char *path, std::vector<std::string> &names) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "dlopen_check: cannot read %s\n", path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) names.push_back(line);
  }
  return true;
}

// True when dlsym finds `name` and the address lies in the object `self`.
bool resolvesInside(void *handle, const char *self, const std::string &name) {
  dlerror();
  void *addr = dlsym(handle, name.c_str());
  if (addr == nullptr) return false;
  Dl_info info{};
  return dladdr(addr, &info) != 0 && info.dli_fname != nullptr &&
         std::strcmp(info.dli_fname, self) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <library> <export list> <internal name list>\n", argv[0]);
    return 2;
  }
  std::vector<std::string> exports, internal;
  if (!readNames(argv[2], exports) || !readNames(argv[3], internal)) return 2;

  void *handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::printf("dlopen(%s) failed: %s\n", argv[1], dlerror());
    return 1;
  }
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    std::printf("dlinfo(%s) failed: %s\n", argv[1], dlerror());
    return 1;
  }

  int problems = 0;
  for (const std::string &name : exports) {
    if (!resolvesInside(handle, map->l_name, name)) {
      std::printf("exported name not found in the library: %s\n", name.c_str());
      ++problems;
    }
  }
  for (const std::string &name : internal) {
    if (resolvesInside(handle, map->l_name, name)) {
      std::printf("internal name visible to dlsym: %s\n", name.c_str());
      ++problems;
    }
  }
  std::printf("%s: %zu exported and %zu internal names checked, %d problems\n", argv[1],
              exports.size(), internal.size(), problems);
  // The library stays loaded (NODELETE); its destructor runs at exit.
  return problems == 0 ? 0 : 1;
}
