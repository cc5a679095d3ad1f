// Test helpers of the text, binary, date-time and GetColumn tests: one
// renderer that turns what a conversion wrote into a short string by C type,
// and UTF-8 to UTF-16 for table rows written as UTF-8.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/conv_testing.h"

namespace getcoltest {

using convtest::Guarded;

// What a conversion left in the target: "~" when nothing was written; else
// by C type: text as convtest renders it (CHAR narrow, WCHAR wide), BINARY
// and unknown types as hexadecimal pairs, integers and BIT in decimal, FLOAT
// "%.9g", DOUBLE "%.17g", NUMERIC "p<precision> s<scale> <sign><value>",
// dates "2024-02-29", times "10:20:30", timestamps "2024-02-29 10:20:30
// f<fraction>", GUIDs in their lower-case text form; "+dirty" follows a
// fixed-size value when bytes after it were written.
inline std::string Render(const Guarded &out, int32_t cType) {
  if (out.Untouched()) return "~";
  const unsigned char *b = out.bytes();
  char buf[96];
  size_t size = 0;  // the fixed size read, for the dirty check
  auto read = [&](void *value, size_t n) {
    memcpy(value, b, n);
    size = n;
  };
  switch (cType) {
    case SQL_C_CHAR:
      return convtest::RenderNarrow(out);
    case SQL_C_WCHAR:
      return convtest::RenderWide(out);
    case SQL_C_BIT:
    case SQL_C_UTINYINT: {
      uint8_t v;
      read(&v, 1);
      snprintf(buf, sizeof buf, "%u", v);
      break;
    }
    case SQL_C_TINYINT:
    case SQL_C_STINYINT: {
      int8_t v;
      read(&v, 1);
      snprintf(buf, sizeof buf, "%d", v);
      break;
    }
    case SQL_C_SHORT:
    case SQL_C_SSHORT: {
      int16_t v;
      read(&v, 2);
      snprintf(buf, sizeof buf, "%d", v);
      break;
    }
    case SQL_C_USHORT: {
      uint16_t v;
      read(&v, 2);
      snprintf(buf, sizeof buf, "%u", v);
      break;
    }
    case SQL_C_LONG:
    case SQL_C_SLONG: {
      int32_t v;
      read(&v, 4);
      snprintf(buf, sizeof buf, "%d", v);
      break;
    }
    case SQL_C_ULONG: {
      uint32_t v;
      read(&v, 4);
      snprintf(buf, sizeof buf, "%u", v);
      break;
    }
    case SQL_C_SBIGINT: {
      int64_t v;
      read(&v, 8);
      snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
      break;
    }
    case SQL_C_UBIGINT: {
      uint64_t v;
      read(&v, 8);
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
      break;
    }
    case SQL_C_FLOAT: {
      float v;
      read(&v, 4);
      snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
      break;
    }
    case SQL_C_DOUBLE: {
      double v;
      read(&v, 8);
      snprintf(buf, sizeof buf, "%.17g", v);
      break;
    }
    case SQL_C_NUMERIC: {
      SQL_NUMERIC_STRUCT v;
      read(&v, sizeof v);
      snprintf(buf, sizeof buf, "%s", convtest::RenderNumeric(v).c_str());
      break;
    }
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      DATE_STRUCT v;
      read(&v, sizeof v);
      snprintf(buf, sizeof buf, "%04d-%02u-%02u", v.year, v.month, v.day);
      break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      TIME_STRUCT v;
      read(&v, sizeof v);
      snprintf(buf, sizeof buf, "%02u:%02u:%02u", v.hour, v.minute, v.second);
      break;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      TIMESTAMP_STRUCT v;
      read(&v, sizeof v);
      snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u f%u", v.year, v.month, v.day,
               v.hour, v.minute, v.second, static_cast<unsigned>(v.fraction));
      break;
    }
    case SQL_C_GUID: {
      SQLGUID v;
      read(&v, sizeof v);
      snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
               static_cast<unsigned>(v.Data1), v.Data2, v.Data3, v.Data4[0], v.Data4[1],
               v.Data4[2], v.Data4[3], v.Data4[4], v.Data4[5], v.Data4[6], v.Data4[7]);
      break;
    }
    default:
      return convtest::RenderHex(out);
  }
  std::string text = buf;
  for (size_t i = size; i < out.size(); i++)
    if (b[i] != out.fill()) return text + "+dirty";
  return text;
}

// UTF-16 of a UTF-8 text (well-formed input only).
inline std::vector<SQLWCHAR> Utf16(const std::string &utf8) {
  std::vector<SQLWCHAR> out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    for (size_t k = 1; k < n; k++) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += n;
    if (cp > 0xFFFF) {
      out.push_back(static_cast<SQLWCHAR>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<SQLWCHAR>(cp));
    }
  }
  return out;
}

}  // namespace getcoltest
