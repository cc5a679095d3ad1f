// One-character UTF-8 and UTF-16 steps shared by the conversion units. They
// decide what a "whole character" is for every cut the copy routines make.
//
// UTF-8 is read leniently: a surrogate encoded in three bytes (ED A0..BF xx)
// is accepted and yields the surrogate itself, so text written by encoders
// that emit one three-byte sequence per UTF-16 unit converts back unchanged.
// Overlong forms, values above U+10FFFF, stray continuation bytes and
// sequences cut short each read as U+FFFD consuming one byte. UTF-16 is read
// with a surrogate pair as one character; a lone surrogate reads as U+FFFD.
#pragma once

#include <cstdint>

inline constexpr uint32_t CONV_REPLACEMENT = 0xFFFD;  // what an undecodable input becomes

// Decodes the character that starts at text (count > 0 bytes readable).
// Returns the bytes it occupies (1 to 4) and stores its code point.
inline int32_t ConvUtf8Decode(const unsigned char *text, int64_t count, uint32_t *codePoint) {
  const uint32_t b0 = text[0];
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  int32_t need;       // continuation bytes after the lead
  uint32_t lo = 0x80;  // allowed range of the first continuation byte
  uint32_t hi = 0xBF;
  uint32_t value;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms; ED keeps the surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    *codePoint = CONV_REPLACEMENT;
    return 1;
  }
  if (count <= need) {
    *codePoint = CONV_REPLACEMENT;
    return 1;
  }
  for (int32_t i = 1; i <= need; i++) {
    const uint32_t b = text[i];
    const uint32_t low = i == 1 ? lo : 0x80;
    const uint32_t high = i == 1 ? hi : 0xBF;
    if (b < low || b > high) {
      *codePoint = CONV_REPLACEMENT;
      return 1;
    }
    value = (value << 6) | (b & 0x3F);
  }
  *codePoint = value;
  return need + 1;
}

// Bytes of the UTF-8 form of a code point (a surrogate code point, which only
// the UTF-16 reader below never yields, would take 3).
inline int32_t ConvUtf8Size(uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a code point; returns its byte count.
inline int32_t ConvUtf8Encode(uint32_t codePoint, unsigned char *out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<unsigned char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  return 4;
}

// UTF-16 units of a code point as the UTF-8 reader yields it: 2 above U+FFFF,
// else 1 (an encoded surrogate stays one unit).
inline int32_t ConvUtf16Size(uint32_t codePoint) { return codePoint > 0xFFFF ? 2 : 1; }

// Reads the character at units[0] (count > 0 units readable): a valid
// surrogate pair is one character of two units; a lone surrogate reads as
// U+FFFD. Returns the units it occupies.
inline int32_t ConvUtf16Decode(const uint16_t *units, int64_t count, uint32_t *codePoint) {
  const uint32_t u = units[0];
  if (u < 0xD800 || u > 0xDFFF) {
    *codePoint = u;
    return 1;
  }
  if (u <= 0xDBFF && count > 1 && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
    *codePoint = 0x10000 + ((u - 0xD800) << 10) + (units[1] - 0xDC00u);
    return 2;
  }
  *codePoint = CONV_REPLACEMENT;
  return 1;
}
