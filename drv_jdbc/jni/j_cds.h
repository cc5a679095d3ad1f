// The class-data archive of the Java VM the driver creates. Most of a
// process's start-up goes into loading, parsing and verifying the classes a
// connection needs (the JDK's beyond its default archive, and the JDBC
// driver's from its jar). The first process that creates a VM records them
// and, after its first disconnect, writes them as a dynamic class-data
// archive (HotSpot's AppCDS, layered on the JDK's default archive) into a
// cache folder of the driver's; later processes map that archive instead.
//
// The archive is never required. It is skipped (a trace line, nothing
// else) when a KVB_JVM_OPTS option takes charge of class sharing, when a
// sanitizer runtime is in the process, when the cache folder cannot be made
// or its path does not suit the VM's option syntax; a VM that refuses the
// archive (corrupt, stale, made by another JDK) starts without it, and the
// archive is removed so that the next process writes a new one.
//
// Folder: $XDG_CACHE_HOME/zoradrv when XDG_CACHE_HOME is an absolute path,
// else $HOME/.cache/zoradrv. File: jvm-<key>.jsa, where the key is a hash of
// the libjvm path, size and modification time and of each class-path jar's
// path, size and modification time, so a changed JDK or jar gives a new
// archive. It is written as jvm-<key>.jsa.<pid>.tmp and renamed into place:
// processes writing at once each rename a whole file, the last one stays.
//
// Threads: JVM_ArchivePrepare and JVM_ArchiveCheckMapped run under the JVM
// mutex during VM creation; JVM_ArchiveWrite may run on any attached thread
// and writes at most once per process.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

// What the process does with the archive.
enum class JvmArchiveMode {
  kNone,    // no archive: skipped, or the VM was not created by the driver
  kUse,     // the archive exists: the VM maps it
  kProbe,   // no archive yet: this VM looks whether the JDK's archive maps
  kCreate,  // no archive yet: the VM records what it loads, written later
};

// The cache folder's last component.
inline constexpr char JVM_ARCHIVE_FOLDER[] = "zoradrv";
// Options the archive adds to the VM's at most.
inline constexpr int32_t JVM_ARCHIVE_OPTIONS = 3;

// The plan made before VM creation.
struct JvmArchivePlan {
  JvmArchiveMode mode;   // see above
  char path[4096];       // the archive's path (kUse, kCreate)
  char option[4200];     // "-XX:SharedArchiveFile=<path>" (kUse)
  char marker[4200];     // the file that says the JDK's archive mapped (kProbe, kCreate)
};

// The cache folder: "<xdgCacheHome>/zoradrv" when xdgCacheHome is an
// absolute path, else "<home>/.cache/zoradrv" when home is; written into out
// (size bytes). False when neither gives one or it does not fit.
bool JVM_ArchiveFolder(const char *xdgCacheHome, const char *home, char *out, size_t size);
// The key of the libjvm at libjvm and the ';'-separated jar paths: a 64-bit
// FNV-1a hash over each file's path, size and modification time (a missing
// file counts with its path alone).
uint64_t JVM_ArchiveKey(const char *libjvm, const char *jarPaths);
// Whether one of the user's VM options takes charge of class-data sharing
// (-Xshare:..., -XX:SharedArchiveFile=, -XX:ArchiveClassesAtExit=,
// -XX:+/-RecordDynamicDumpInfo, -XX:SharedClassListFile=,
// -XX:DumpLoadedClassList=): the driver then adds nothing of its own.
bool JVM_UserSharesClasses(char *const *user, int32_t count);

// Fills plan for folder, key and optionsKey (a hash of the user's VM
// options): kUse when the archive file is there and ends with the driver's
// trailer (a file without it is removed); otherwise, when the folder exists
// or could be made (mode 0700, parents included; stale temporary files of
// processes no longer running are removed), kCreate when the marker of
// key and optionsKey is there, else kProbe; kNone otherwise (also for a
// folder whose path holds ':', which the VM's option would split).
void JVM_ArchivePlanFor(const char *folder, uint64_t key, uint64_t optionsKey, JvmArchivePlan *plan);

// The process's plan, made from the environment (XDG_CACHE_HOME, HOME),
// libjvm (the path of the VM library) and the jar paths, unless the user's
// options take charge or a sanitizer runtime is present. Appends the
// plan's VM options to out (room for JVM_ARCHIVE_OPTIONS) and returns how
// many. Called once, by the VM's creation.
int32_t JVM_ArchivePrepare(const char *libjvm, const char *jarPaths, char *const *user, int32_t count,
                           const char **out);
// After a successful creation: in kUse, whether the VM mapped the archive
// (/proc/self/maps names it); a refused archive is removed (trace line). In
// kProbe, whether the VM mapped the JDK's default archive: if so, the
// marker is made, and the next VM with the same options records.
void JVM_ArchiveCheckMapped();
// In kCreate, the first call writes the archive (under a temporary name,
// renamed into place) and leaves env without a pending exception; every
// other call, and every call in the other modes, does nothing. Failures are
// traced only.
void JVM_ArchiveWrite(JNIEnv *env);
// The process's mode (tests and traces).
[[nodiscard]] JvmArchiveMode JVM_ArchiveModeNow();
