// One-character UTF-8 and UTF-16 steps shared by the conversion units. They
// decide what a "whole character" is for every cut the copy routines make.
//
// UTF-8 is read by the driver's one rule for text (utf8_DecodeChar,
// util/conv.h): standard UTF-8, with a surrogate pair written unit by unit
// (two 3-byte halves) read as the one character it encodes, so text written
// by encoders that emit one sequence per UTF-16 unit converts back unchanged
// and is never cut between its halves. What the rule refuses (overlong
// forms, values above U+10FFFF, a lone surrogate half, stray continuation
// bytes and sequences cut short) reads here as U+FFFD consuming one byte: an
// output copy has no way to refuse. UTF-16 is read with a surrogate pair as
// one character; a lone surrogate reads as U+FFFD.
#pragma once

#include <cstdint>

#include "util/conv.h"

inline constexpr uint32_t CONV_REPLACEMENT = 0xFFFD;  // what an undecodable input becomes
inline constexpr int32_t CONV_MAX_CHAR_BYTES = 6;     // longest UTF-8 character: a pair in per-unit form

// Decodes the character that starts at text (count > 0 bytes readable).
// Returns the bytes it occupies (1 to 4, 6 for a pair in per-unit form) and
// stores its code point.
inline int32_t ConvUtf8Decode(const unsigned char *text, int64_t count, uint32_t *codePoint) {
  const int32_t size = utf8_DecodeChar(text, static_cast<size_t>(count), codePoint);
  if (size > 0) return size;
  *codePoint = CONV_REPLACEMENT;
  return 1;
}

// Bytes of the standard UTF-8 form of a code point (a surrogate code point,
// which neither reader here yields, would take 3).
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

// UTF-16 units of a code point: 2 above U+FFFF, else 1.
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
