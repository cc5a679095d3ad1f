// Test helpers of the conversion tests: an output buffer with guard bytes on
// both sides, and renderers that turn what a conversion wrote into a short
// string, so that each expected result is one column of a table row.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/conv/conv_ctype.h"

namespace convtest {

// An output buffer of size bytes between two guards of kGuard bytes; every
// byte starts as fill. Renderers show a byte still holding fill as '~'.
class Guarded {
 public:
  static constexpr size_t kGuard = 16;

  explicit Guarded(size_t size, unsigned char fill = 0xFF)
      : bytes_(size + 2 * kGuard, fill), size_(size), fill_(fill) {}

  void *data() { return bytes_.data() + kGuard; }
  const unsigned char *bytes() const { return bytes_.data() + kGuard; }
  size_t size() const { return size_; }
  unsigned char fill() const { return fill_; }

  // True while no byte before or after the buffer was written.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; i++)
      if (bytes_[i] != fill_ || bytes_[kGuard + size_ + i] != fill_) return false;
    return true;
  }

  // True while no byte of the buffer was written.
  bool Untouched() const {
    for (size_t i = 0; i < size_; i++)
      if (bytes()[i] != fill_) return false;
    return true;
  }

 private:
  std::vector<unsigned char> bytes_;
  size_t size_;
  unsigned char fill_;
};

// Narrow bytes as text: the fill byte as '~', NUL as "\0", other bytes as they
// are (UTF-8 text reads as itself; the default fill 0xFF never occurs in it).
inline std::string RenderNarrow(const Guarded &b) {
  std::string out;
  for (size_t i = 0; i < b.size(); i++) {
    const unsigned char c = b.bytes()[i];
    if (c == b.fill())
      out += '~';
    else if (c == 0)
      out += "\\0";
    else
      out += static_cast<char>(c);
  }
  return out;
}

inline void AppendUtf8(std::string *out, uint32_t cp) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 units as text: a unit still holding fill as '~', NUL as "\0", a
// surrogate pair as its character, a lone surrogate as "\uXXXX"; an odd last
// byte as '~' (fill) or "\xNN".
inline std::string RenderWide(const Guarded &b) {
  std::string out;
  const size_t units = b.size() / 2;
  const uint16_t fillUnit = static_cast<uint16_t>(b.fill() * 0x101);
  for (size_t i = 0; i < units; i++) {
    uint16_t u;
    memcpy(&u, b.bytes() + 2 * i, 2);
    if (u == fillUnit) {
      out += '~';
    } else if (u == 0) {
      out += "\\0";
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      uint16_t v;
      memcpy(&v, b.bytes() + 2 * (i + 1), 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        AppendUtf8(&out, 0x10000 + ((u - 0xD800u) << 10) + (v - 0xDC00u));
        i++;
      } else {
        char hex[8];
        snprintf(hex, sizeof hex, "\\u%04X", u);
        out += hex;
      }
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      char hex[8];
      snprintf(hex, sizeof hex, "\\u%04X", u);
      out += hex;
    } else {
      AppendUtf8(&out, u);
    }
  }
  if (b.size() % 2 != 0) {
    const unsigned char c = b.bytes()[b.size() - 1];
    if (c == b.fill()) {
      out += '~';
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Bytes as lower-case hexadecimal pairs separated by blanks, fill as "~~".
inline std::string RenderHex(const Guarded &b) {
  std::string out;
  for (size_t i = 0; i < b.size(); i++) {
    if (i > 0) out += ' ';
    const unsigned char c = b.bytes()[i];
    if (c == b.fill()) {
      out += "~~";
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%02x", c);
      out += hex;
    }
  }
  return out;
}

// A numeric as "p<precision> s<scale> <sign><decimal value>".
inline std::string RenderNumeric(const SQL_NUMERIC_STRUCT &n) {
  __extension__ typedef unsigned __int128 Uint128;
  Uint128 v = 0;
  for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; i--) v = (v << 8) | n.val[i];
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return "p" + std::to_string(n.precision) + " s" + std::to_string(n.scale) + " " +
         (n.sign == 1 ? "+" : n.sign == 0 ? "-" : "?") + digits;
}

// A UTF-16 copy of a char16_t literal, so tests never depend on wchar_t.
inline std::vector<SQLWCHAR> Wide(const char16_t *text) {
  std::vector<SQLWCHAR> out;
  for (; *text != 0; text++) out.push_back(static_cast<SQLWCHAR>(*text));
  return out;
}

// The target record of one conversion; the copy routines ignore the C type.
inline ConvTarget To(int32_t cType, void *data, int64_t bufferLength, int64_t *octetLength,
                     int32_t *errorSlot, int32_t scale = 0, int32_t precision = 0,
                     uint16_t decimalDigits = 0) {
  return ConvTarget{.cType = cType,
                    .data = data,
                    .bufferLength = bufferLength,
                    .octetLength = octetLength,
                    .indicator = nullptr,
                    .errorSlot = errorSlot,
                    .scale = scale,
                    .precision = precision,
                    .decimalDigits = decimalDigits};
}

}  // namespace convtest
