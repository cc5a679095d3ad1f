// String table of the Unicode build (libzoradrvu.so).
#include "resources/strings.h"

namespace {
// Rows 203 and 204 sit between the shared blocks, which end at 202 and resume at 205, so ids stay
// ascending.
const ResString kStrings[] = {
    RES_COMMON_STRINGS_LOW,
    {203, "libzoradrvu.so"},
    {204, "Tarnwick Ingres Driver (Veltra Edition)(Unicode)"},
    RES_COMMON_STRINGS_HIGH,
};
}  // namespace

const ResString *res_StringTable(uint32_t *count) {
  *count = sizeof kStrings / sizeof kStrings[0];
  // The table has static storage, so callers must not free it.
  return kStrings;
}

bool zora_IsUnicodeBuild() { return true; }
