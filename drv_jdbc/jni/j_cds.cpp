// The Java VM's class-data archive: its folder, key and plan before the VM
// is created, the check that the VM mapped it, and its writing after the
// first disconnect. See j_cds.h.
#include "drv_jdbc/jni/j_cds.h"

#include <jvmti.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plat_dl.h"
#include "platform/plat_proc.h"
#include "util/log.h"

namespace {

constexpr char kSource[] = "drv_jdbc/jni/j_cds.cpp";
// The JDK's own entry point of "jcmd VM.cds dynamic_dump" (JDK 17): a
// private static native of a class of java.base, which JNI may call.
constexpr char kCdsClass[] = "jdk/internal/misc/CDS";
constexpr char kDumpMethod[] = "dumpDynamicArchive";
constexpr char kDumpSignature[] = "(Ljava/lang/String;)V";
// The VM links a class before it reflects on its members, and does not
// initialise it: Class.getDeclaredConstructors for a class,
// Class.getDeclaredFields for an interface (Java answers an interface's
// constructors without asking the VM).
constexpr char kClassClass[] = "java/lang/Class";
constexpr char kConstructorsMethod[] = "getDeclaredConstructors";
constexpr char kConstructorsSignature[] = "()[Ljava/lang/reflect/Constructor;";
constexpr char kFieldsMethod[] = "getDeclaredFields";
constexpr char kFieldsSignature[] = "()[Ljava/lang/reflect/Field;";
// Linking rounds before the dump: verifying one class may load others.
constexpr int kLinkRounds = 3;
// How this driver records an archive, part of its key: when what goes into
// an archive changes (the linking pass above), an archive an older driver
// recorded is not mapped, and the new one is recorded once.
constexpr char kRecording[] = "linked-3";
constexpr char kFilePrefix[] = "jvm-";
constexpr char kFileSuffix[] = ".jsa";
constexpr char kTempSuffix[] = ".tmp";
constexpr char kMarkerSuffix[] = ".base";
// The trailer the driver appends to an archive it wrote (the VM ignores
// bytes after its regions, and does not notice a file cut short: it maps
// the missing part and dies of SIGBUS on it): the magic, the archive's own
// size, and a hash of its first and last kSampleBytes.
constexpr char kTrailerMagic[8] = {'Z', 'O', 'R', 'A', 'C', 'D', 'S', '1'};
constexpr size_t kSampleBytes = 64 * 1024;
struct Trailer {
  char magic[8];
  uint64_t size;  // bytes before the trailer
  uint64_t hash;  // FNV-1a of the samples
};
static_assert(sizeof(Trailer) == 24, "the trailer is 24 bytes on disk");

// The process's plan: written once under the JVM mutex at VM creation, read
// afterwards.
JvmArchivePlan g_plan = {JvmArchiveMode::kNone, "", "", ""};
std::atomic<bool> g_writeClaimed{false};  // the one write of the process has begun

constexpr uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

uint64_t Fnv(uint64_t hash, const void *data, size_t len) {
  const auto *p = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < len; ++i) hash = (hash ^ p[i]) * kFnvPrime;
  return hash;
}

// Adds one file's path, size and modification time (path alone when it is
// missing) and a separator.
uint64_t FnvFile(uint64_t hash, const char *path, size_t len) {
  char name[4096];
  if (len >= sizeof name) len = sizeof name - 1;
  memcpy(name, path, len);
  name[len] = '\0';
  hash = Fnv(hash, name, len);
  struct stat st;
  if (stat(name, &st) == 0) {
    const int64_t facts[3] = {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                              static_cast<int64_t>(st.st_mtim.tv_nsec)};
    hash = Fnv(hash, facts, sizeof facts);
  }
  return Fnv(hash, "\n", 1);
}

// Hash of the first and last kSampleBytes of the size bytes of fd; false
// when they cannot be read.
bool SampleHash(int fd, uint64_t size, uint64_t *hash) {
  static thread_local unsigned char buffer[kSampleBytes];
  uint64_t h = kFnvOffset;
  const uint64_t first = size < kSampleBytes ? size : kSampleBytes;
  const uint64_t offsets[2] = {0, size - first};
  for (const uint64_t offset : offsets) {
    if (pread(fd, buffer, first, static_cast<off_t>(offset)) != static_cast<ssize_t>(first)) return false;
    h = Fnv(h, buffer, first);
  }
  *hash = h;
  return true;
}

// Whether path ends with a trailer that matches its size and samples.
bool TrailerMatches(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  Trailer t;
  uint64_t hash = 0;
  const bool ok = fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof t) &&
                  pread(fd, &t, sizeof t, st.st_size - static_cast<off_t>(sizeof t)) == sizeof t &&
                  memcmp(t.magic, kTrailerMagic, sizeof t.magic) == 0 &&
                  t.size == static_cast<uint64_t>(st.st_size) - sizeof t && SampleHash(fd, t.size, &hash) &&
                  hash == t.hash;
  close(fd);
  return ok;
}

// Appends the trailer to the archive the VM wrote at path.
bool AppendTrailer(const char *path) {
  (void)chmod(path, 0644);  // the VM makes it read-only
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  Trailer t;
  memcpy(t.magic, kTrailerMagic, sizeof t.magic);
  bool ok = fstat(fd, &st) == 0 && st.st_size > 0;
  if (ok) {
    t.size = static_cast<uint64_t>(st.st_size);
    ok = SampleHash(fd, t.size, &t.hash) && pwrite(fd, &t, sizeof t, st.st_size) == sizeof t;
  }
  ok = close(fd) == 0 && ok;
  (void)chmod(path, 0444);
  return ok;
}

// mkdir -p with mode 0700 for what it creates; true when path is a
// directory at the end.
bool MakeFolder(const char *path) {
  char text[4096];
  const size_t len = strlen(path);
  if (len == 0 || len >= sizeof text) return false;
  memcpy(text, path, len + 1);
  for (char *p = text + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    if (mkdir(text, 0700) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  if (mkdir(text, 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return stat(text, &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes "<base>.<pid>.tmp" files in folder whose process is gone: what a
// process that ended while writing left behind.
void RemoveStaleTemps(const char *folder, const char *base) {
  DIR *dir = opendir(folder);
  if (dir == nullptr) return;
  const size_t baseLen = strlen(base);
  while (const dirent *e = readdir(dir)) {
    const char *name = e->d_name;
    if (strncmp(name, base, baseLen) != 0 || name[baseLen] != '.') continue;
    char *end = nullptr;
    const long pid = strtol(name + baseLen + 1, &end, 10);
    if (end == name + baseLen + 1 || strcmp(end, kTempSuffix) != 0 || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    char path[4096 + 256];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    (void)unlink(path);
  }
  closedir(dir);
}

bool StartsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Whether the process maps a file at path (the VM maps the archive's
// regions from the file).
bool Mapped(const char *path) {
  FILE *maps = fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  char line[4096 + 256];
  const size_t len = strlen(path);
  bool found = false;
  while (!found && fgets(line, sizeof line, maps) != nullptr) {
    const char *name = strchr(line, '/');
    found = name != nullptr && strncmp(name, path, len) == 0 && (name[len] == '\n' || name[len] == '\0');
  }
  fclose(maps);
  return found;
}

// Whether the process maps a file whose name ends with suffix.
bool MappedSuffix(const char *suffix) {
  FILE *maps = fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  char line[4096 + 256];
  const size_t len = strlen(suffix);
  bool found = false;
  while (!found && fgets(line, sizeof line, maps) != nullptr) {
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
    found = n >= len && strchr(line, '/') != nullptr && strcmp(line + n - len, suffix) == 0;
  }
  fclose(maps);
  return found;
}

// Links each class the VM has loaded but not linked; returns how many it
// linked. Such classes are many: a verifier loads the classes it checks a
// subtype against, and a JDBC driver's exception and helper classes are
// loaded that way without running. JDK 17's dynamic dump leaves every
// unlinked class out ("Not linked"), and later processes read them from
// their jars again (on H2, some 300 of the 700 classes a connection and a
// SELECT 1 load). The link is reflection on the declared members (see
// kConstructorsMethod), which runs no static initialiser; a class that
// fails to link (a class it refers to is missing) stays out of the archive.
// ti is a JVMTI environment without capabilities; env is left without a
// pending exception and with no new local reference.
int32_t LinkLoadedClasses(JNIEnv *env, jvmtiEnv *ti) {
  jint count = 0;
  jclass *classes = nullptr;
  if (ti->GetLoadedClasses(&count, &classes) != JVMTI_ERROR_NONE) return 0;
  // The array's local references, and the constructors' arrays one at a time.
  if (env->EnsureLocalCapacity(count + 8) != JNI_OK) env->ExceptionClear();
  int32_t linked = 0;
  jclass classClass = env->FindClass(kClassClass);
  jmethodID constructors =
      classClass != nullptr ? env->GetMethodID(classClass, kConstructorsMethod, kConstructorsSignature) : nullptr;
  jmethodID fields = classClass != nullptr ? env->GetMethodID(classClass, kFieldsMethod, kFieldsSignature) : nullptr;
  env->ExceptionClear();
  constexpr jint kSkip = JVMTI_CLASS_STATUS_VERIFIED | JVMTI_CLASS_STATUS_ERROR | JVMTI_CLASS_STATUS_ARRAY |
                         JVMTI_CLASS_STATUS_PRIMITIVE;
  for (jint i = 0; i < count; ++i) {
    jint status = 0;
    jboolean isInterface = JNI_FALSE;
    if (constructors != nullptr && fields != nullptr &&
        ti->GetClassStatus(classes[i], &status) == JVMTI_ERROR_NONE && (status & kSkip) == 0 &&
        ti->IsInterface(classes[i], &isInterface) == JVMTI_ERROR_NONE) {
      jobject array = env->CallObjectMethod(classes[i], isInterface ? fields : constructors);
      if (env->ExceptionCheck()) {
        env->ExceptionClear();
      } else {
        ++linked;
      }
      if (array != nullptr) env->DeleteLocalRef(array);
    }
    env->DeleteLocalRef(classes[i]);
  }
  if (classClass != nullptr) env->DeleteLocalRef(classClass);
  (void)ti->Deallocate(reinterpret_cast<unsigned char *>(classes));
  return linked;
}

// Links the loaded classes (see LinkLoadedClasses) in rounds until one
// links none; nothing when the VM gives no JVMTI environment.
void LinkBeforeDump(JNIEnv *env) {
  JavaVM *vm = nullptr;
  jvmtiEnv *ti = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || vm->GetEnv(reinterpret_cast<void **>(&ti), JVMTI_VERSION_1_2) != JNI_OK ||
      ti == nullptr) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: no JVMTI environment; unlinked classes left out");
    return;
  }
  int32_t total = 0;
  for (int round = 0; round < kLinkRounds; ++round) {
    const int32_t linked = LinkLoadedClasses(env, ti);
    total += linked;
    if (linked == 0) break;
  }
  (void)ti->DisposeEnvironment();
  log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: %d loaded classes linked for the dump",
            static_cast<int>(total));
}

}  // namespace

bool JVM_ArchiveFolder(const char *xdgCacheHome, const char *home, char *out, size_t size) {
  int n = -1;
  if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
    n = snprintf(out, size, "%s/%s", xdgCacheHome, JVM_ARCHIVE_FOLDER);
  else if (home != nullptr && home[0] == '/')
    n = snprintf(out, size, "%s/.cache/%s", home, JVM_ARCHIVE_FOLDER);
  return n > 0 && static_cast<size_t>(n) < size;
}

uint64_t JVM_ArchiveKey(const char *libjvm, const char *jarPaths) {
  uint64_t hash = Fnv(kFnvOffset, kRecording, sizeof kRecording - 1);
  if (libjvm != nullptr) hash = FnvFile(hash, libjvm, strlen(libjvm));
  hash = Fnv(hash, "|", 1);
  for (const char *p = jarPaths != nullptr ? jarPaths : ""; *p != '\0';) {
    const char *semi = strchr(p, ';');
    const size_t len = semi != nullptr ? static_cast<size_t>(semi - p) : strlen(p);
    if (len > 0) hash = FnvFile(hash, p, len);
    if (semi == nullptr) break;
    p = semi + 1;
  }
  return hash;
}

bool JVM_UserSharesClasses(char *const *user, int32_t count) {
  static const char *const kPrefixes[] = {
      "-Xshare:", "-XX:SharedArchiveFile=", "-XX:ArchiveClassesAtExit=", "-XX:+RecordDynamicDumpInfo",
      "-XX:-RecordDynamicDumpInfo", "-XX:SharedClassListFile=", "-XX:DumpLoadedClassList="};
  for (int32_t i = 0; i < count; ++i)
    for (const char *prefix : kPrefixes)
      if (StartsWith(user[i], prefix)) return true;
  return false;
}

void JVM_ArchivePlanFor(const char *folder, uint64_t key, uint64_t optionsKey, JvmArchivePlan *plan) {
  plan->mode = JvmArchiveMode::kNone;
  plan->path[0] = '\0';
  plan->option[0] = '\0';
  plan->marker[0] = '\0';
  if (folder == nullptr || folder[0] != '/' || strchr(folder, ':') != nullptr) return;
  char base[64];
  snprintf(base, sizeof base, "%s%016llx%s", kFilePrefix, static_cast<unsigned long long>(key), kFileSuffix);
  const int n = snprintf(plan->path, sizeof plan->path, "%s/%s", folder, base);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof plan->path - 32) {
    plan->path[0] = '\0';
    return;
  }
  struct stat st;
  if (stat(plan->path, &st) == 0) {
    if (S_ISREG(st.st_mode) && TrailerMatches(plan->path)) {
      snprintf(plan->option, sizeof plan->option, "-XX:SharedArchiveFile=%s", plan->path);
      plan->mode = JvmArchiveMode::kUse;
      return;
    }
    // Cut short or not ours: written again by this process.
    log_Write(LOG_INFO, kSource, __LINE__, "Class archive: [%s] damaged; removed", plan->path);
    (void)unlink(plan->path);
  }
  if (!MakeFolder(folder) || access(folder, W_OK | X_OK) != 0) {
    plan->path[0] = '\0';
    return;
  }
  RemoveStaleTemps(folder, base);
  snprintf(plan->marker, sizeof plan->marker, "%s/%s%016llx-%016llx%s", folder, kFilePrefix,
           static_cast<unsigned long long>(key), static_cast<unsigned long long>(optionsKey), kMarkerSuffix);
  plan->mode = access(plan->marker, F_OK) == 0 ? JvmArchiveMode::kCreate : JvmArchiveMode::kProbe;
}

int32_t JVM_ArchivePrepare(const char *libjvm, const char *jarPaths, char *const *user, int32_t count,
                           const char **out) {
  g_plan.mode = JvmArchiveMode::kNone;
  if (JVM_UserSharesClasses(user, count)) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: left to the user's VM options");
    return 0;
  }
  if (plat_SanitizerInProcess()) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: not with a sanitizer runtime");
    return 0;
  }
  char folder[4096];
  if (!JVM_ArchiveFolder(getenv("XDG_CACHE_HOME"), getenv("HOME"), folder, sizeof folder)) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: no cache folder");
    return 0;
  }
  uint64_t optionsKey = kFnvOffset;
  for (int32_t i = 0; i < count; ++i) optionsKey = Fnv(Fnv(optionsKey, user[i], strlen(user[i])), "", 1);
  JVM_ArchivePlanFor(folder, JVM_ArchiveKey(libjvm, jarPaths), optionsKey, &g_plan);
  int32_t n = 0;
  switch (g_plan.mode) {
    case JvmArchiveMode::kNone:
      log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: cache folder [%s] not usable", folder);
      return 0;
    case JvmArchiveMode::kProbe:
      log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: checking the JDK's own archive first");
      return 0;
    case JvmArchiveMode::kUse:
      out[n++] = g_plan.option;
      break;
    case JvmArchiveMode::kCreate:
      out[n++] = "-XX:+RecordDynamicDumpInfo";
      break;
  }
  // The VM reports a refused or skipped archive, and each class it cannot
  // archive, as warnings on standard output: the host's, not ours to write to.
  out[n++] = "-Xlog:cds=off";
  out[n++] = "-Xlog:cds+dynamic=off";
  log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: %s [%s]",
            g_plan.mode == JvmArchiveMode::kUse ? "using" : "recording for", g_plan.path);
  return n;
}

void JVM_ArchiveCheckMapped() {
  if (g_plan.mode == JvmArchiveMode::kProbe) {
    // Without the JDK's default archive a VM asked to record for a dynamic
    // one does not start (and ends the process): recording waits until a
    // VM with the same options has been seen to map it.
    if (MappedSuffix(kFileSuffix)) {
      const int fd = open(g_plan.marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
      log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: the JDK's archive is mapped; the next VM records");
    } else {
      log_Write(LOG_INFO, kSource, __LINE__, "Class archive: the JDK's own archive is not mapped; none made");
    }
    g_plan.mode = JvmArchiveMode::kNone;
    return;
  }
  if (g_plan.mode != JvmArchiveMode::kUse) return;
  if (Mapped(g_plan.path)) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: mapped");
    return;
  }
  g_plan.mode = JvmArchiveMode::kNone;
  // Options without the JDK's default archive (the archive's base) refuse
  // every archive: this one stays for the processes without them.
  if (!MappedSuffix(kFileSuffix)) {
    log_Write(LOG_INFO, kSource, __LINE__, "Class archive: not used, the JDK's own archive is not mapped either");
    return;
  }
  // Made over another base archive or for other VM options: the next
  // process writes it again.
  log_Write(LOG_INFO, kSource, __LINE__, "Class archive: the VM refused [%s]; removed", g_plan.path);
  (void)unlink(g_plan.path);
}

void JVM_ArchiveWrite(JNIEnv *env) {
  if (g_plan.mode != JvmArchiveMode::kCreate || env == nullptr) return;
  if (g_writeClaimed.exchange(true)) return;
  char temp[sizeof g_plan.path + 32];
  snprintf(temp, sizeof temp, "%s.%u%s", g_plan.path, plat_ProcessId(), kTempSuffix);
  if (env->PushLocalFrame(4) != JNI_OK) {
    env->ExceptionClear();
    return;
  }
  bool written = false;
  LinkBeforeDump(env);
  jclass cds = env->FindClass(kCdsClass);
  jmethodID dump = cds != nullptr ? env->GetStaticMethodID(cds, kDumpMethod, kDumpSignature) : nullptr;
  jstring name = dump != nullptr ? env->NewStringUTF(temp) : nullptr;
  if (name != nullptr) {
    env->CallStaticVoidMethod(cds, dump, name);
    written = !env->ExceptionCheck();
  }
  env->ExceptionClear();
  env->PopLocalFrame(nullptr);
  if (written && AppendTrailer(temp) && rename(temp, g_plan.path) == 0) {
    log_Write(LOG_DEBUG, kSource, __LINE__, "Class archive: written [%s]", g_plan.path);
    return;
  }
  log_Write(LOG_INFO, kSource, __LINE__, "Class archive: not written [%s]", g_plan.path);
  (void)unlink(temp);
}

JvmArchiveMode JVM_ArchiveModeNow() { return g_plan.mode; }
