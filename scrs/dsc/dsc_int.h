// Internals of the dataset cache (dsc.h): temporary files and window reads,
// with the test seam for file creation.
#pragma once

#include <cstdint>
#include <cstdio>

#include "scrs/dsc/dsc.h"

// Creates the data file, then the index file, with one name counter for both;
// state DSC_OPEN. 0, or ERR_GENERAL when either cannot be created (neither is left
// open).
[[nodiscard]] int dsc_Open(DatasetCache *cache);
// One private temporary file in plat_TempDir(), named
// "<dir>/kvbtmp<tick>-<thread>-<counter>" in lower-case hexadecimal; the
// counter is taken and raised for every name tried, and a name that exists
// is retried with the next one. The stream, or NULL (logged).
FILE *dsc_OpenTempFile(uint32_t *counter);
// Empties the buffer and reads at most window-size rows from row first of a
// spilled cache. 0, or ERR_GENERAL when the cache is not spilled, the buffer is
// missing or the read fails.
[[nodiscard]] int dsc_ReadWindow(DatasetCache *cache, RowBuffer *rows, int32_t first);

// Test seam: the function dsc_OpenTempFile creates its files with
// (plat_CreateTempStream's contract); NULL restores plat_CreateTempStream.
using DscCreateTempStream = int (*)(const char *path, FILE **outStream);
void dsc_SetCreateTempStream(DscCreateTempStream create);
