// Inside of the text conversions: reading and writing one UTF-8 sequence.
// Shared by util/conv.cpp and util/unicase.cpp; not for other callers.
//
// This is the reading of the modified UTF-8 that JNI hands back and the
// driver writes for itself, and it differs on purpose from the one rule for
// application text (utf8_DecodeChar, util/conv.h): overlong forms are
// accepted (C0 80 is JNI's U+0000), a surrogate half is a unit of its own
// whether paired or not (JNI writes a supplementary character as two 3-byte
// halves, and a Java string may hold an unpaired one), and reading stops at
// the first byte it cannot read instead of refusing the text. Application
// text is checked by the rule before it gets here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace conv {

inline constexpr uint16_t kReplacement = 0xFFFD;  // a 4-byte value above U+10FFFF

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one UTF-8 sequence at p, of which at most avail bytes may be read.
// Returns its length (1 to 4) with its value in *value, or 0 where decoding
// stops: a NUL lead byte, a byte that cannot lead, a bad following byte, or a
// sequence longer than avail. Overlong forms are accepted.
inline uint32_t DecodeSeq(const unsigned char *p, size_t avail, uint32_t *value) {
  if (avail == 0) return 0;
  uint32_t lead = p[0];
  uint32_t len;
  uint32_t v;
  if (lead == 0) return 0;
  if (lead < 0x80) {
    *value = lead;
    return 1;
  }
  if (lead < 0xC0) return 0;  // a following byte cannot lead
  if (lead < 0xE0) {
    len = 2;
    v = lead & 0x1F;
  } else if (lead < 0xF0) {
    len = 3;
    v = lead & 0x0F;
  } else if (lead < 0xF8) {
    len = 4;
    v = lead & 0x07;
  } else {
    return 0;
  }
  if (len > avail) return 0;
  // A NUL following byte fails the test, so a NUL-terminated text is never
  // read past its terminator.
  for (uint32_t i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  *value = v;
  return len;
}

// The units of a decoded value: 1 to 3 byte sequences give one unit (their
// value fits 16 bits); a 4-byte value above U+FFFF gives a surrogate pair, or
// U+FFFD beyond U+10FFFF. Returns the unit count (1 or 2).
inline uint32_t ValueToUnits(uint32_t value, uint16_t units[2]) {
  if (value <= 0xFFFF) {
    units[0] = static_cast<uint16_t>(value);
    return 1;
  }
  if (value > 0x10FFFF) {
    units[0] = kReplacement;
    return 1;
  }
  value -= 0x10000;
  units[0] = static_cast<uint16_t>(0xD800 | (value >> 10));
  units[1] = static_cast<uint16_t>(0xDC00 | (value & 0x3FF));
  return 2;
}

// Bytes of one 16-bit unit encoded on its own.
inline uint32_t UnitBytes(uint32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : 3; }

// Writes one unit encoded on its own (1 to 3 bytes); returns the bytes.
inline uint32_t PutUnit(uint32_t u, unsigned char *out) {
  if (u < 0x80) {
    out[0] = static_cast<unsigned char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return 3;
}

// Writes the 4-byte sequence of a supplementary code point.
inline uint32_t PutSupplementary(uint32_t cp, unsigned char *out) {
  out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace conv
