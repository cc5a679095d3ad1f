// The ODBC installer library binding (see installer.h).
#include "odbc/core/installer.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/plat_dl.h"
#include "platform/plat_proc.h"
#include "platform/plat_ui.h"
#include "util/conv.h"
#include "util/heap.h"

namespace {

constexpr char kDefaultLibrary[] = "libodbcinst.so.2";
constexpr char kCaption[] = "ODBC Installer Error";
constexpr uint32_t kIconInformation = 0x40;  // MB_ICONINFORMATION
constexpr int kReadSize = 8192;              // every read goes through this many bytes
constexpr int kPathMax = 260;                // paths named in the message, in bytes

constinit std::atomic<void *> g_library{nullptr};             // loaded once, never closed
constinit std::atomic<const char *> g_libraryName{nullptr};  // test seam; nullptr: default

const char *LibraryName() {
  const char *name = g_libraryName.load(std::memory_order_acquire);
  return name != nullptr ? name : kDefaultLibrary;
}

// The library, loading it when it is not loaded yet; nullptr after the
// message line. Two first uses at once load the same library twice, which
// the loader answers with one handle.
void *Library() {
  void *lib = g_library.load(std::memory_order_acquire);
  if (lib != nullptr) return lib;
  lib = plat_DlOpen(LibraryName(), PLAT_DL_NOW);
  if (lib == nullptr) {
    char text[400];
    snprintf(text, sizeof text, "The ODBC installer DLL (%s) is not installed on this system.",
             LibraryName());
    plat_MessageBox(text, kCaption, kIconInformation);
    return nullptr;
  }
  g_library.store(lib, std::memory_order_release);
  return lib;
}

// The full path of the running program, at most kPathMax - 1 bytes; "" if unknown.
void ProgramPath(char *out) {
  const ssize_t n = readlink("/proc/self/exe", out, kPathMax - 1);
  out[n > 0 ? n : 0] = '\0';
}

typedef int (*GetProfileFn)(const char *, const char *, const char *, char *, int, const char *);
typedef int (*ReadFileDsnFn)(const char *, const char *, const char *, char *, uint16_t,
                             uint16_t *);

// Copies at most size - 1 of the n bytes of source (NULs inside kept) and a
// NUL; returns the bytes kept.
int CopyCut(char *buffer, int size, const char *source, int n) {
  if (n < 0) n = 0;
  if (n > size - 1) n = size - 1;
  memcpy(buffer, source, static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

// A UTF-8 copy of a wide argument that may be NULL; ok() is false when the
// copy could not be made for a non-NULL argument.
class Utf8Arg {
 public:
  explicit Utf8Arg(const SQLWCHAR *wide) : text_(wide != nullptr ? acp_FromWideDup(wide) : nullptr),
                                           ok_(wide == nullptr || text_ != nullptr) {}
  ~Utf8Arg() { heap_Free(text_); }
  Utf8Arg(const Utf8Arg &) = delete;
  Utf8Arg &operator=(const Utf8Arg &) = delete;
  const char *get() const { return text_; }
  bool ok() const { return ok_; }

 private:
  char *text_;
  bool ok_;
};

// Decodes the UTF-8 result into buffer (size units, cut at whole characters)
// and returns the units kept. A size of 0 leaves the buffer untouched and
// unterminated, so the count never looks beyond size units.
int ToWideResult(SQLWCHAR *buffer, int size, const char *utf8) {
  utf8_ToWideCopyN(buffer, utf8, size);
  return static_cast<int>(wstr_Len(buffer, size));
}

}  // namespace

void inst_SetLibraryName(const char *name) {
  g_libraryName.store(name, std::memory_order_release);
  g_library.store(nullptr, std::memory_order_release);
}

void *INST_GetProc(const char *name) {
  void *lib = Library();
  if (lib == nullptr) return nullptr;
  void *proc = plat_DlSym(lib, name);
  if (proc != nullptr) return proc;
  char program[kPathMax];
  ProgramPath(program);
  // The library's path, found through any function it does have.
  char libraryPath[kPathMax] = "";
  void *known = plat_DlSym(lib, "SQLGetPrivateProfileString");
  if (known == nullptr || !plat_ModulePath(known, libraryPath, sizeof libraryPath)) {
    snprintf(libraryPath, sizeof libraryPath, "%s", LibraryName());
  }
  char text[1000];
  snprintf(text, sizeof text,
           "The program %s, or one of its DLLs attempted to call the function %s which is not "
           "supported in the loaded ODBC installer DLL (%s).  Press OK to proceed.",
           program, name, libraryPath);
  plat_MessageBox(text, kCaption, kIconInformation);
  return nullptr;
}

int INST_GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                                 char *buffer, int size, const char *fileName) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  auto fn = reinterpret_cast<GetProfileFn>(INST_GetProc("SQLGetPrivateProfileString"));
  if (fn == nullptr) return 0;
  if (size > kReadSize) {
    memset(buffer, 0, static_cast<size_t>(size));
    const int n = fn(section, key, defaultValue, buffer, size, fileName);
    if (n < 0) {
      buffer[0] = '\0';
      return 0;
    }
    buffer[size - 1] = '\0';
    return n > size - 1 ? size - 1 : n;
  }
  char scratch[kReadSize + 1];
  memset(scratch, 0, sizeof scratch);
  const int n = fn(section, key, defaultValue, scratch, kReadSize, fileName);
  if (n < 0) return 0;
  return CopyCut(buffer, size, scratch, n > kReadSize ? kReadSize : n);
}

int INST_ReadFileDSN(const char *fileDsn, const char *appName, const char *key, char *buffer,
                     uint16_t size, uint16_t *outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  auto fn = reinterpret_cast<ReadFileDsnFn>(INST_GetProc("SQLReadFileDSN"));
  if (fn == nullptr) return 0;
  char scratch[kReadSize + 1];
  memset(scratch, 0, sizeof scratch);
  uint16_t got = 0;
  if (fn(fileDsn, appName, key, scratch, kReadSize, &got) <= 0) return 0;
  const int kept = CopyCut(buffer, size, scratch, static_cast<int>(strlen(scratch)));
  if (outLength != nullptr) *outLength = static_cast<uint16_t>(kept);
  return 1;
}

int INST_GetPrivateProfileStringW(const SQLWCHAR *section, const SQLWCHAR *key,
                                  const SQLWCHAR *defaultValue, SQLWCHAR *buffer, int size,
                                  const SQLWCHAR *fileName) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = 0;
  const Utf8Arg s(section), k(key), d(defaultValue), f(fileName);
  if (!s.ok() || !k.ok() || !d.ok() || !f.ok()) return 0;
  char scratch[kReadSize + 1];
  if (INST_GetPrivateProfileString(s.get(), k.get(), d.get(), scratch, sizeof scratch, f.get()) <= 0) {
    return 0;
  }
  return ToWideResult(buffer, size, scratch);
}

int INST_ReadFileDSNW(const SQLWCHAR *fileDsn, const SQLWCHAR *appName, const SQLWCHAR *key,
                      SQLWCHAR *buffer, uint16_t size, uint16_t *outLength) {
  if (outLength != nullptr) *outLength = 0;
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = 0;
  const Utf8Arg f(fileDsn), a(appName), k(key);
  if (!f.ok() || !a.ok() || !k.ok()) return 0;
  char scratch[kReadSize + 1];
  if (INST_ReadFileDSN(f.get(), a.get(), k.get(), scratch, kReadSize, nullptr) == 0) return 0;
  const int kept = ToWideResult(buffer, size, scratch);
  if (outLength != nullptr) *outLength = static_cast<uint16_t>(kept);
  return 1;
}
