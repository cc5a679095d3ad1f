// String table of the ANSI build (libzoradrv.so).
#include "resources/strings.h"

namespace {
const ResString kStrings[] = {
    RES_COMMON_STRINGS_LOW,
    {203, "libzoradrv.so"},
    {204, "Tarnwick Ingres Driver (Veltra Edition)"},
    RES_COMMON_STRINGS_HIGH,
};
}  // namespace

const ResString *res_StringTable(uint32_t *count) {
  *count = sizeof kStrings / sizeof kStrings[0];
  return kStrings;
}

bool zora_IsUnicodeBuild() { return false; }
