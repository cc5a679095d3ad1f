// Process information on Linux. The command line comes from
// /proc/self/cmdline, read once; the user from the user database; module
// paths from the dynamic loader.
#include "platform/plat_proc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/plat_alloc.h"

namespace {

thread_local uint32_t t_tid = 0;          // cached gettid() of this thread
pthread_once_t g_forkOnce = PTHREAD_ONCE_INIT;

// In a forked child the forking thread has a new id: forget the cached one.
void ForgetTidInChild() { t_tid = 0; }
void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, ForgetTidInChild); }

// The process discriminator, with kDiscriminatorKnown set once it was read;
// 0 before. A forked child starts again from 0.
constexpr uint64_t kDiscriminatorKnown = uint64_t{1} << 32;
std::atomic<uint64_t> g_discriminator{0};
pthread_once_t g_discriminatorForkOnce = PTHREAD_ONCE_INIT;
void ForgetDiscriminatorInChild() { g_discriminator.store(0, std::memory_order_relaxed); }
void RegisterDiscriminatorForkHandler() { pthread_atfork(nullptr, nullptr, ForgetDiscriminatorInChild); }

// The finaliser of SplitMix64: every input bit reaches every output bit, so
// two processes whose ids and start times differ little still differ widely.
uint64_t Mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  x ^= x >> 31;
  return x;
}

uint32_t ReadDiscriminator() {
  uint32_t value = 0;
  // GRND_NONBLOCK: early in boot the pool may not be ready, and a library
  // must not stall its caller; the fallback below is good enough then.
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) return value;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t seed = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(ts.tv_sec) * 1000000000u ^
                        static_cast<uint64_t>(ts.tv_nsec);
  return static_cast<uint32_t>(Mix64(seed));
}

thread_local char t_userName[PLAT_MAX_USER_NAME + 1];  // plat_UserName's result

pthread_once_t g_cmdOnce = PTHREAD_ONCE_INIT;
const char *g_cmdLine = "";  // command line with blanks, or "" when unreadable
const char *g_argv0 = "";    // first argument

// Copies src into dst (room for max bytes plus NUL), cutting at a UTF-8
// character boundary so that no sequence is split.
void CopyCut(char *dst, const char *src, size_t max) {
  size_t len = strlen(src);
  if (len > max) {
    len = max;
    while (len > 0 && (static_cast<unsigned char>(src[len]) & 0xC0) == 0x80) len--;
  }
  memcpy(dst, src, len);
  dst[len] = '\0';
}

// Reads a whole file into a heap block of *len bytes plus a NUL; nullptr on failure.
char *ReadAll(const char *path, size_t *len) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t cap = 4096, used = 0;
  char *buf = static_cast<char *>(plat_Malloc(cap + 1));
  while (buf) {
    ssize_t n = read(fd, buf + used, cap - used);
    if (n < 0) {
      plat_Free(buf);
      buf = nullptr;
      break;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (used == cap) {
      char *grown = static_cast<char *>(plat_Realloc(buf, cap * 2 + 1));
      if (!grown) {
        plat_Free(buf);
        buf = nullptr;
        break;
      }
      buf = grown;
      cap *= 2;
    }
  }
  close(fd);
  if (buf) {
    buf[used] = '\0';
    *len = used;
  }
  return buf;
}

// Splits /proc/self/cmdline into argv[0] and the blank-separated whole line.
// The blocks stay for the life of the process.
void ReadCommandLine() {
  size_t len = 0;
  char *raw = ReadAll("/proc/self/cmdline", &len);
  if (!raw) return;
  char *argv0 = plat_Strdup(raw);
  if (!argv0) {
    plat_Free(raw);
    return;
  }
  while (len > 0 && raw[len - 1] == '\0') len--;  // the last argument's terminator
  for (size_t i = 0; i < len; i++) {
    if (raw[i] == '\0') raw[i] = ' ';
  }
  raw[len] = '\0';
  g_argv0 = argv0;
  g_cmdLine = raw;
}

}  // namespace

uint32_t plat_ProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t plat_ThreadId() {
  if (t_tid == 0) {
    pthread_once(&g_forkOnce, RegisterForkHandler);
    t_tid = static_cast<uint32_t>(gettid());
  }
  return t_tid;
}

const char *plat_UserName() {
  t_userName[0] = '\0';
  passwd pw;
  passwd *found = nullptr;
  char buf[8192];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name &&
      found->pw_name[0]) {
    CopyCut(t_userName, found->pw_name, PLAT_MAX_USER_NAME);
  } else if (const char *env = getenv("USER")) {
    CopyCut(t_userName, env, PLAT_MAX_USER_NAME);
  }
  return t_userName;
}

const char *plat_CommandLine() {
  pthread_once(&g_cmdOnce, ReadCommandLine);
  return g_cmdLine;
}

const char *plat_Argv0() {
  pthread_once(&g_cmdOnce, ReadCommandLine);
  return g_argv0;
}

bool plat_ModulePath(const void *addr, char *buf, uint32_t size) {
  if (!buf || size == 0) return false;
  buf[0] = '\0';
  Dl_info info;
  link_map *map = nullptr;
  if (!dladdr1(addr, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP)) return false;
  const char *path = map && map->l_name ? map->l_name : info.dli_fname;
  char exe[4096];
  if (!path || path[0] == '\0') {
    // The main program has no name in the loader's list: ask the kernel.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    path = exe;
  }
  size_t len = strlen(path);
  if (len + 1 > size) return false;
  memcpy(buf, path, len + 1);
  return true;
}

void *plat_ModuleBase(const void *addr) {
  Dl_info info;
  if (!dladdr(addr, &info)) return nullptr;
  return info.dli_fbase;
}

const char *plat_TempDir() {
  const char *dir = getenv("TMPDIR");
  struct stat st;
  if (dir && dir[0] && stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  return "/tmp";
}

uint64_t plat_TickCountMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int plat_CreateTempStream(const char *path, FILE **outStream) {
  if (path == nullptr || outStream == nullptr) {
    errno = EINVAL;
    return PLAT_TEMP_FAILED;
  }
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return errno == EEXIST ? PLAT_TEMP_EXISTS : PLAT_TEMP_FAILED;
  (void)unlink(path);  // the open descriptor keeps the file; no name is left behind
  FILE *stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return PLAT_TEMP_FAILED;
  }
  *outStream = stream;
  return PLAT_TEMP_CREATED;
}

uint32_t plat_ProcessDiscriminator() {
  uint64_t known = g_discriminator.load(std::memory_order_acquire);
  if (known != 0) return static_cast<uint32_t>(known);
  pthread_once(&g_discriminatorForkOnce, RegisterDiscriminatorForkHandler);
  const uint64_t read = kDiscriminatorKnown | ReadDiscriminator();
  // Two threads may read at once: the first stored value is the process's.
  if (g_discriminator.compare_exchange_strong(known, read, std::memory_order_acq_rel))
    return static_cast<uint32_t>(read);
  return static_cast<uint32_t>(known);
}

bool plat_CheckPlatform() { return true; }
