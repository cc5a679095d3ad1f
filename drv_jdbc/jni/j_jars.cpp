// The class loader's jar list and the central-directory probe that orders
// it. See j_jars.h for the rules.
#include "drv_jdbc/jni/j_jars.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/heap.h"

namespace {

// Zip record layout (PKWARE APPNOTE 4.3.12 and 4.3.16).
constexpr uint32_t kEndSignature = 0x06054b50;     // end of central directory
constexpr uint32_t kEntrySignature = 0x02014b50;   // central directory file header
constexpr size_t kEndSize = 22;                    // end record without its comment
constexpr size_t kEndCommentMax = 0xFFFF;
constexpr size_t kEntrySize = 46;                  // file header without its variable fields
constexpr uint32_t kZip64Mark = 0xFFFFFFFF;

uint16_t U16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool ReadAt(int fd, void *buffer, size_t n, off_t offset) {
  auto *p = static_cast<unsigned char *>(buffer);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, offset);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

// Owns a heap block for a scope.
struct HeapBlock {
  explicit HeapBlock(size_t n) : bytes(static_cast<unsigned char *>(heap_Malloc(n))) {}
  ~HeapBlock() { heap_Free(bytes); }
  HeapBlock(const HeapBlock &) = delete;
  HeapBlock &operator=(const HeapBlock &) = delete;
  unsigned char *bytes;
};

// Owns a file descriptor for a scope.
struct FileGuard {
  int fd;
  ~FileGuard() {
    if (fd >= 0) close(fd);
  }
};

// Finds the central directory: its file offset and size. The directory is
// taken to end where the end record starts (as the Java runtime does), so a
// jar with bytes in front of its first entry is read right too.
bool FindDirectory(int fd, off_t fileSize, off_t *offset, uint32_t *size) {
  if (fileSize < static_cast<off_t>(kEndSize)) return false;
  const size_t tailSize = static_cast<size_t>(
      fileSize < static_cast<off_t>(kEndSize + kEndCommentMax) ? fileSize : static_cast<off_t>(kEndSize + kEndCommentMax));
  HeapBlock tail(tailSize);
  if (tail.bytes == nullptr || !ReadAt(fd, tail.bytes, tailSize, fileSize - static_cast<off_t>(tailSize))) return false;
  for (size_t at = tailSize - kEndSize + 1; at-- > 0;) {
    const unsigned char *end = tail.bytes + at;
    if (U32(end) != kEndSignature) continue;
    // The comment must reach exactly to the end of the file.
    if (at + kEndSize + U16(end + 20) != tailSize) continue;
    const uint32_t directorySize = U32(end + 12);
    if (directorySize == kZip64Mark || U32(end + 16) == kZip64Mark || U16(end + 10) == 0xFFFF) return false;
    const off_t endOffset = fileSize - static_cast<off_t>(tailSize - at);
    if (directorySize > JVM_JAR_DIRECTORY_MAX || static_cast<off_t>(directorySize) > endOffset) return false;
    *offset = endOffset - static_cast<off_t>(directorySize);
    *size = directorySize;
    return true;
  }
  return false;
}

// The index of the first ';' piece of paths (n pieces) whose jar holds
// entry, or -1.
int32_t HolderIndex(const char *paths, const char *entry) {
  int32_t index = 0;
  for (const char *p = paths;; ++index) {
    const char *semi = strchr(p, ';');
    const size_t len = semi != nullptr ? static_cast<size_t>(semi - p) : strlen(p);
    char path[4096];
    if (len > 0 && len < sizeof path) {
      memcpy(path, p, len);
      path[len] = '\0';
      if (JVM_JarHolds(path, entry)) return index;
    }
    if (semi == nullptr) return -1;
    p = semi + 1;
  }
}

// Moves piece index of the ';' list text to the front, in place.
void MoveToFront(char *text, int32_t index) {
  char *start = text;
  for (int32_t i = 0; i < index; ++i) start = strchr(start, ';') + 1;
  char *semi = strchr(start, ';');
  const size_t len = semi != nullptr ? static_cast<size_t>(semi - start) : strlen(start);
  const size_t before = static_cast<size_t>(start - text);  // the pieces in front, with their ';'
  // text = [before][piece][;rest] -> [piece;][before without its last ';'][;rest]
  char piece[4096];
  if (len >= sizeof piece) return;
  memcpy(piece, start, len);
  memmove(text + len + 1, text, before - 1);
  memcpy(text, piece, len);
  text[len] = ';';
}

}  // namespace

bool JVM_JarHolds(const char *path, const char *entry) {
  if (path == nullptr || entry == nullptr) return false;
  const FileGuard file{open(path, O_RDONLY | O_CLOEXEC)};
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  off_t offset = 0;
  uint32_t size = 0;
  if (!FindDirectory(file.fd, st.st_size, &offset, &size) || size == 0) return false;
  HeapBlock directory(size);
  if (directory.bytes == nullptr || !ReadAt(file.fd, directory.bytes, size, offset)) return false;
  const size_t entryLen = strlen(entry);
  for (size_t at = 0; at + kEntrySize <= size;) {
    const unsigned char *header = directory.bytes + at;
    if (U32(header) != kEntrySignature) return false;
    const size_t nameLen = U16(header + 28);
    const size_t next = at + kEntrySize + nameLen + U16(header + 30) + U16(header + 32);
    if (next > size) return false;
    if (nameLen == entryLen && memcmp(header + kEntrySize, entry, entryLen) == 0) return true;
    at = next;
  }
  return false;
}

bool JVM_ClassEntryName(const char *jdbcClass, char *out, size_t size) {
  static constexpr char kSuffix[] = ".class";
  if (jdbcClass == nullptr || size == 0) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  const char *p = jdbcClass;
  while (blank(*p) || *p == '{') ++p;
  size_t len = 0;
  while (p[len] != '\0' && p[len] != ';' && p[len] != '}') ++len;
  while (len > 0 && blank(p[len - 1])) --len;
  if (len == 0 || len + sizeof kSuffix > size) return false;
  for (size_t i = 0; i < len; ++i) out[i] = p[i] == '.' ? '/' : p[i];
  memcpy(out + len, kSuffix, sizeof kSuffix);
  return true;
}

char *JVM_ClassPathList(const char *directory, const char *list, const char *jdbcClass, bool *holderFirst) {
  if (holderFirst != nullptr) *holderFirst = false;
  const size_t dirLen = strlen(directory);
  // Two passes over the list: the length, then the text.
  char *text = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = 0;
    bool first = true;
    auto put = [&](const char *bytes, size_t n) {
      if (text != nullptr) memcpy(text + at, bytes, n);
      at += n;
    };
    for (const char *p = list;;) {
      const char *colon = strchr(p, ':');
      const size_t len = colon != nullptr ? static_cast<size_t>(colon - p) : strlen(p);
      if (colon != nullptr || len > 0) {
        if (!first) put(";", 1);
        first = false;
        if (len == 0 || p[0] != '/') put(directory, dirLen);
        put(p, len);
      }
      if (colon == nullptr) break;
      p = colon + 1;
    }
    if (text != nullptr) {
      text[at] = '\0';
      break;
    }
    text = static_cast<char *>(heap_Malloc(at + 1));
    if (text == nullptr) return nullptr;
  }
  char entry[1024];
  if (JVM_ClassEntryName(jdbcClass, entry, sizeof entry)) {
    const int32_t index = HolderIndex(text, entry);
    if (index > 0) MoveToFront(text, index);
    if (holderFirst != nullptr) *holderFirst = index >= 0;
  }
  return text;
}
