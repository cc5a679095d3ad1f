// Test helper: loads a driver library the way a Driver Manager does (its
// constructor attaches), checks one export and exits (its destructor
// detaches). Exit status: 0 loaded, 2 usage, 3 not loaded, 4 export missing.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  return dlsym(lib, "GetSetupDatabase") != nullptr ? 0 : 4;
}
