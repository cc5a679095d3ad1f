// Simple case mappings of Unicode 3.2 and the in-place casing of UTF-8 text.
#include "util/unicase.h"

#include <cstddef>
#include <cstring>

#include "util/conv_int.h"
#include "util/heap.h"
#include "util/str.h"
#include "util/unicase_tables.inc"

static_assert(sizeof(uni_UpperTable) / sizeof(uni_UpperTable[0]) == UNI_UPPER_COUNT);
static_assert(sizeof(uni_LowerTable) / sizeof(uni_LowerTable[0]) == UNI_LOWER_COUNT);

namespace {

constexpr uint32_t kCodePointMask = 0x3FFFF;  // bits 0-17
constexpr uint32_t kMagnitudeShift = 18;      // bits 18-30
constexpr uint32_t kMagnitudeMask = 0x1FFF;
constexpr uint32_t kNegative = 0x80000000u;  // bit 31

int32_t EntryDelta(uint32_t entry) {
  auto magnitude = static_cast<int32_t>((entry >> kMagnitudeShift) & kMagnitudeMask);
  return (entry & kNegative) ? -magnitude : magnitude;
}

}  // namespace

int32_t uni_CaseDelta(const uint32_t *table, int32_t count, uint32_t codePoint) {
  if (table == uni_LowerTable) {
    for (const UniCaseException &e : uni_LowerExceptions)
      if (e.codePoint == codePoint) return e.delta;
  }
  int32_t low = 0;
  int32_t high = count - 1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    uint32_t at = table[mid] & kCodePointMask;
    if (codePoint == at) return EntryDelta(table[mid]);
    if (codePoint < at)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return 0;
}

uint32_t uni_ToUpper(uint32_t codePoint) {
  return codePoint +
         static_cast<uint32_t>(uni_CaseDelta(uni_UpperTable, UNI_UPPER_COUNT, codePoint));
}

uint32_t uni_ToLower(uint32_t codePoint) {
  return codePoint +
         static_cast<uint32_t>(uni_CaseDelta(uni_LowerTable, UNI_LOWER_COUNT, codePoint));
}

namespace {

// Maps text in place through map. The source is read from a copy, so a
// mapping that lengthens a character cannot overrun the text still to read.
int32_t MapCase(char *text, int32_t size, uint32_t (*map)(uint32_t)) {
  if (text == nullptr || size <= 0) return 0;
  char *copy = heap_Strdup(text);
  if (copy == nullptr) return STR_NO_MEMORY;
  const auto *in = reinterpret_cast<const unsigned char *>(copy);
  auto *out = reinterpret_cast<unsigned char *>(text);
  size_t room = static_cast<size_t>(size) - 1;  // bytes before the NUL
  size_t written = 0;
  for (;;) {
    uint32_t value;
    uint32_t len = conv::DecodeSeq(in, SIZE_MAX, &value);
    if (len == 0) break;
    unsigned char bytes[4];
    uint32_t n;
    if (len == 4) {
      memcpy(bytes, in, 4);  // a supplementary character stays as it came
      n = 4;
    } else {
      n = conv::PutUnit(map(value) & 0xFFFF, bytes);
    }
    if (room - written < n) break;
    memcpy(out + written, bytes, n);
    written += n;
    in += len;
  }
  out[written] = '\0';
  heap_Free(copy);
  return 0;
}

}  // namespace

int32_t utf8_Upper(char *text, int32_t size) { return MapCase(text, size, uni_ToUpper); }

int32_t utf8_Lower(char *text, int32_t size) { return MapCase(text, size, uni_ToLower); }
