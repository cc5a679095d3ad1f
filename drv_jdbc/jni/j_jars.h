// The class loader's jar list. The configured jar list names every JDBC
// driver the installation may use; a URLClassLoader opens its jars one after
// another, in list order, until one holds the class asked for, and opening a
// jar reads its whole central directory (thousands of entries for H2 or
// Derby). The jar that holds the JDBC class the first connection names is
// therefore put first, and the class loader searches it alone until a class
// or resource is asked for that it does not hold (KVBClassLoader.java): the
// driver's own classes are found in the first jar opened, and the other jars
// are opened only when needed. Every configured jar stays on the list.
//
// The order is also the class archive's key (j_cds.h): a process that starts
// with one JDBC driver maps the archive recorded for that driver's classes.
//
// Pure functions over files and texts; thread-safe; nothing is logged.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether the zip (jar) file at path names entry in its central directory
// (an exact match of the entry name, e.g. "org/h2/Driver.class"). False when
// the file cannot be read, is no zip file, is a ZIP64 file or its central
// directory is larger than JVM_JAR_DIRECTORY_MAX.
[[nodiscard]] bool JVM_JarHolds(const char *path, const char *entry);
// Central directories read at most by JVM_JarHolds.
inline constexpr uint32_t JVM_JAR_DIRECTORY_MAX = 64u * 1024u * 1024u;

// The jar entry name of a JDBC class named in a connection (its JDBC= text):
// braces and white space around it and anything from the first ';' (the XA
// data source class) are dropped, '.' becomes '/', and ".class" is added.
// Written into out (size bytes); false when no class name is there or it
// does not fit.
[[nodiscard]] bool JVM_ClassEntryName(const char *jdbcClass, char *out, size_t size);

// The class loader's path list: each ':' piece of list (the last one only
// when not empty) as directory + the piece, or the piece alone when it
// starts with '/', joined with ';'. When jdbcClass is not null and a jar of
// the list holds its class (JVM_JarHolds), the first such jar comes first
// and the others follow in list order, and *holderFirst (when not null) is
// set; otherwise the list order stays and it is cleared. A heap text
// (heap_Free), or null when no memory can be had.
[[nodiscard]] char *JVM_ClassPathList(const char *directory, const char *list, const char *jdbcClass,
                                      bool *holderFirst = nullptr);
