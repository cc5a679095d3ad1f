// Text conversions between UTF-16 and UTF-8 (see util/conv.h). Every entry
// point is a thin rule over two loops: Decode (UTF-8 to units) and Encode
// (units to UTF-8 in either form), both bounded by counts so that the same
// loop measures, fills a buffer or cuts at whole characters.
#include "util/conv.h"

#include <cstring>

#include "util/conv_int.h"
#include "util/heap.h"
#include "util/str.h"

using conv::DecodeSeq;
using conv::IsHighSurrogate;
using conv::IsLowSurrogate;

namespace {

constexpr size_t kNoLimit = SIZE_MAX;

struct Progress {
  size_t bytes;   // UTF-8 bytes read or written
  size_t units;   // UTF-16 units written or read
  bool complete;  // true when the text ended (or decoding stopped) before a limit
};

// Decodes UTF-8 at src, reading at most byteLimit bytes, into at most
// unitLimit units at out (null: count only). A character whose units do not
// all fit is not written, so a surrogate pair (from one 4-byte sequence or
// from two 3-byte ones) is never split.
Progress Decode(const char *src, size_t byteLimit, SQLWCHAR *out, size_t unitLimit) {
  const auto *p = reinterpret_cast<const unsigned char *>(src);
  Progress r{0, 0, false};
  for (;;) {
    uint32_t value;
    uint32_t len = DecodeSeq(p + r.bytes, byteLimit - r.bytes, &value);
    if (len == 0) {
      r.complete = true;
      return r;
    }
    uint16_t units[2];
    uint32_t n = conv::ValueToUnits(value, units);
    if (len < 4 && IsHighSurrogate(value)) {
      // The modified form of a pair: two 3-byte sequences, one character.
      uint32_t low;
      uint32_t lowLen = DecodeSeq(p + r.bytes + len, byteLimit - r.bytes - len, &low);
      if (lowLen > 0 && lowLen < 4 && IsLowSurrogate(low)) {
        units[1] = static_cast<uint16_t>(low);
        n = 2;
        len += lowLen;
      }
    }
    if (unitLimit - r.units < n) return r;
    if (out) {
      out[r.units] = units[0];
      if (n == 2) out[r.units + 1] = units[1];
    }
    r.units += n;
    r.bytes += len;
  }
}

// Decodes a NUL-terminated text within unitLimit units.
Progress DecodeText(const char *src, SQLWCHAR *out, size_t unitLimit) {
  return Decode(src, kNoLimit, out, unitLimit);
}

enum class Form {
  kPerUnit,   // each unit on its own: a pair is two 3-byte sequences
  kStandard,  // a pair is one 4-byte sequence
};

// Encodes units at src into at most capacity bytes at out (null: count
// only). nts: stop at a NUL unit; otherwise count units are encoded, NUL
// units included. A surrogate pair is one character in either form: both
// units are written or neither.
Progress Encode(const SQLWCHAR *src, size_t count, bool nts, Form form, char *out,
                size_t capacity) {
  auto *o = reinterpret_cast<unsigned char *>(out);
  Progress r{0, 0, false};
  while (r.units < count) {
    uint32_t u = src[r.units];
    if (nts && u == 0) break;
    bool pair = IsHighSurrogate(u) && r.units + 1 < count && IsLowSurrogate(src[r.units + 1]);
    uint32_t need;
    if (pair)
      need = form == Form::kStandard ? 4 : 6;
    else
      need = conv::UnitBytes(u);
    if (capacity - r.bytes < need) return r;
    if (o) {
      if (!pair) {
        conv::PutUnit(u, o + r.bytes);
      } else if (form == Form::kStandard) {
        uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (src[r.units + 1] - 0xDC00);
        conv::PutSupplementary(cp, o + r.bytes);
      } else {
        conv::PutUnit(u, o + r.bytes);
        conv::PutUnit(src[r.units + 1], o + r.bytes + 3);
      }
    }
    r.bytes += need;
    r.units += pair ? 2 : 1;
  }
  r.complete = true;
  return r;
}

// A unit count given as an ODBC length: SQL_NTS (nts set, no count limit),
// otherwise the count itself, negatives 0.
size_t UnitCount(int32_t length, bool *nts) {
  *nts = length == SQL_NTS;
  if (*nts) return kNoLimit;
  return length < 0 ? 0 : static_cast<size_t>(length);
}

size_t Size(int32_t size) { return size < 0 ? 0 : static_cast<size_t>(size); }

// New NUL-terminated UTF-8 text of the first length units in the given form.
char *EncodeDup(const SQLWCHAR *wide, int32_t length, Form form, size_t *outBytes = nullptr) {
  if (wide == nullptr) return nullptr;
  bool nts;
  size_t count = UnitCount(length, &nts);
  size_t bytes = Encode(wide, count, nts, form, nullptr, kNoLimit).bytes;
  char *text = static_cast<char *>(heap_Malloc(bytes + 1));
  if (text == nullptr) return nullptr;
  Encode(wide, count, nts, form, text, bytes);
  text[bytes] = '\0';
  if (outBytes != nullptr) *outBytes = bytes;
  return text;
}

// New zeroed wide copy of a UTF-8 text of length bytes (or SQL_NTS), sized
// for unitCount units and a NUL.
SQLWCHAR *DecodeDup(const char *utf8, int32_t length, size_t unitCount) {
  SQLWCHAR *wide = static_cast<SQLWCHAR *>(heap_Calloc(unitCount + 1, sizeof(SQLWCHAR)));
  if (wide == nullptr) return nullptr;
  size_t byteLimit = length == SQL_NTS ? kNoLimit : Size(length);
  Decode(utf8, byteLimit, wide, unitCount);
  return wide;
}

// The str_CopyOutFull rule into a wide buffer of size bytes after the
// length was reported: 0 or -1.
int32_t DecodeIntoBytes(const char *text, SQLWCHAR *buffer, int32_t size) {
  if (buffer == nullptr) return 0;
  size_t units = Size(size) / 2;
  if (units < 1) return -1;
  Progress r = DecodeText(text, buffer, units - 1);
  buffer[r.units] = 0;
  return r.complete ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8, one unit at a time.

size_t utf8_Len(const SQLWCHAR *wide, int32_t count) {
  if (wide == nullptr) return 0;
  bool nts;
  size_t n = UnitCount(count, &nts);
  return Encode(wide, n, nts, Form::kPerUnit, nullptr, kNoLimit).bytes;
}

int32_t utf8_EncodeWide(const SQLWCHAR *wide, char *buffer, int32_t size) {
  if (wide == nullptr || buffer == nullptr) return 0;
  Progress r = Encode(wide, kNoLimit, true, Form::kPerUnit, buffer, Size(size));
  return static_cast<int32_t>(r.bytes);
}

int32_t utf8_FromWideNBuf(const SQLWCHAR *wide, char *buffer, int32_t count, int32_t size,
                          uint32_t *outUnits) {
  Progress r{0, 0, true};
  if (wide != nullptr && buffer != nullptr) {
    bool nts;
    size_t n = UnitCount(count, &nts);
    r = Encode(wide, n, nts, Form::kPerUnit, buffer, Size(size));
  }
  if (outUnits) *outUnits = static_cast<uint32_t>(r.units);
  return static_cast<int32_t>(r.bytes);
}

char *utf8_FromWide(const SQLWCHAR *wide) { return EncodeDup(wide, SQL_NTS, Form::kPerUnit); }

char *utf8_FromWideN(const SQLWCHAR *wide, int32_t length) {
  return EncodeDup(wide, length, Form::kPerUnit);
}

int32_t utf8_FromWideBuf(const SQLWCHAR *wide, char *buffer, int32_t size, int16_t *outLength) {
  if (wide == nullptr || buffer == nullptr || size <= 0) return -1;
  Progress r = Encode(wide, kNoLimit, true, Form::kPerUnit, buffer, Size(size) - 1);
  buffer[r.bytes] = '\0';
  if (outLength) *outLength = str_ClampI16(static_cast<int64_t>(r.bytes));
  return r.complete ? 0 : -1;
}

// ---------------------------------------------------------------------------
// UTF-8 to UTF-16.

int64_t utf8_CharCount(const char *utf8, int32_t length) {
  if (utf8 == nullptr || utf8[0] == '\0') return 0;
  const auto *p = reinterpret_cast<const unsigned char *>(utf8);
  size_t n = length == SQL_NTS ? strlen(utf8) : Size(length);
  int64_t count = 0;
  for (size_t i = 0; i < n; i++) {
    if (p[i] < 0x80 || p[i] > 0xBF) count++;
    if (p[i] >= 0xF0 && p[i] <= 0xF7) count++;  // the second unit of its pair
  }
  return count;
}

int32_t utf8_ToWide(const char *utf8, SQLWCHAR *wide, int32_t count) {
  if (utf8 == nullptr || wide == nullptr) return 0;
  return static_cast<int32_t>(DecodeText(utf8, wide, Size(count)).units);
}

int32_t utf8_ToWideN(const char *utf8, SQLWCHAR *wide, int32_t byteCount, int32_t unitCount,
                     uint32_t *outBytes) {
  Progress r{0, 0, true};
  if (utf8 != nullptr && wide != nullptr) {
    size_t byteLimit = byteCount == SQL_NTS ? kNoLimit : Size(byteCount);
    r = Decode(utf8, byteLimit, wide, Size(unitCount));
  }
  if (outBytes) *outBytes = static_cast<uint32_t>(r.bytes);
  return static_cast<int32_t>(r.units);
}

SQLWCHAR *utf8_DupToWide(const char *utf8) {
  if (utf8 == nullptr) return nullptr;
  size_t chars = static_cast<size_t>(utf8_CharCount(utf8, SQL_NTS));
  auto *wide = static_cast<SQLWCHAR *>(heap_Malloc(2 * chars + 2));
  if (wide == nullptr) return nullptr;
  wide[DecodeText(utf8, wide, chars).units] = 0;
  return wide;
}

SQLWCHAR *utf8_DupToWideN(const char *utf8, int32_t length) {
  if (utf8 == nullptr) return nullptr;
  return DecodeDup(utf8, length, static_cast<size_t>(utf8_CharCount(utf8, length)));
}

int32_t utf8_ToWideBuf(const char *utf8, SQLWCHAR *buffer, int32_t size, int16_t *outLength) {
  if (utf8 == nullptr || buffer == nullptr || size <= 0) return -1;
  Progress r = DecodeText(utf8, buffer, Size(size) - 1);
  buffer[r.units] = 0;
  if (outLength) *outLength = str_ClampI16(static_cast<int64_t>(r.units));
  return r.complete ? 0 : -1;
}

int32_t utf8_ToWideBufB(const char *utf8, SQLWCHAR *buffer, int32_t size, int16_t *outLength) {
  if (utf8 == nullptr) return -1;
  size_t units = DecodeText(utf8, nullptr, kNoLimit).units;
  if (outLength) *outLength = str_ClampI16(static_cast<int64_t>(units));
  return DecodeIntoBytes(utf8, buffer, size);
}

SQLWCHAR *utf8_ToWideCopyN(SQLWCHAR *buffer, const char *utf8, int32_t size) {
  if (buffer == nullptr || utf8 == nullptr || size <= 0) return buffer;
  buffer[DecodeText(utf8, buffer, Size(size) - 1).units] = 0;
  return buffer;
}

SQLWCHAR *utf8_ToWideCopy(SQLWCHAR *buffer, const char *utf8) {
  if (buffer == nullptr || utf8 == nullptr) return buffer;
  buffer[DecodeText(utf8, buffer, kNoLimit).units] = 0;
  return buffer;
}

// ---------------------------------------------------------------------------
// The narrow code page: standard UTF-8.

SQLWCHAR *acp_ToWideDup(const char *text, int32_t length) {
  if (text == nullptr) return nullptr;
  size_t byteLimit = length == SQL_NTS ? kNoLimit : Size(length);
  return DecodeDup(text, length, Decode(text, byteLimit, nullptr, kNoLimit).units);
}

char *acp_FromWideDup(const SQLWCHAR *wide) { return EncodeDup(wide, SQL_NTS, Form::kStandard); }

char *acp_FromWideN(const SQLWCHAR *wide, int32_t length) {
  return EncodeDup(wide, length, Form::kStandard);
}

char *acp_FromWideNLen(const SQLWCHAR *wide, int32_t length, size_t *outBytes) {
  return EncodeDup(wide, length, Form::kStandard, outBytes);
}

int32_t acp_ToWideBufB(const char *text, SQLWCHAR *buffer, int32_t size, int16_t *outLength) {
  if (text == nullptr) return -1;
  size_t units = DecodeText(text, nullptr, kNoLimit).units;
  if (outLength) *outLength = str_ClampI16(2 * static_cast<int64_t>(units));
  return DecodeIntoBytes(text, buffer, size);
}

SQLWCHAR *acp_ToWideCopy(SQLWCHAR *buffer, const char *text) {
  return utf8_ToWideCopy(buffer, text);
}

SQLWCHAR *acp_ToWideCopyN(SQLWCHAR *buffer, const char *text, int32_t size) {
  if (buffer == nullptr || text == nullptr || size <= 0) return buffer;
  Progress r = DecodeText(text, buffer, Size(size));
  if (r.complete && r.units < Size(size)) buffer[r.units] = 0;
  return buffer;
}

char *acp_FromWideCopyN(char *buffer, const SQLWCHAR *wide, int32_t size) {
  if (buffer == nullptr || wide == nullptr || size <= 0) return buffer;
  Progress r = Encode(wide, kNoLimit, true, Form::kStandard, buffer, Size(size));
  if (r.complete && r.bytes < Size(size)) buffer[r.bytes] = '\0';
  return buffer;
}

char *acp_ToUtf8Buf(char *buffer, const char *text, int32_t size) {
  if (buffer == nullptr || text == nullptr || size <= 0) return buffer;
  SQLWCHAR *wide = acp_ToWideDup(text, SQL_NTS);
  if (wide == nullptr) return buffer;
  Progress r = Encode(wide, kNoLimit, true, Form::kPerUnit, buffer, Size(size) - 1);
  buffer[r.bytes] = '\0';
  heap_Free(wide);
  return buffer;
}

// ---------------------------------------------------------------------------
// Wide copy-outs.

int64_t wstr_Len(const void *wide, int64_t max) {
  if (wide == nullptr) return 0;
  const auto *p = static_cast<const unsigned char *>(wide);
  int64_t n = 0;
  for (SQLWCHAR unit; n < max; ++n) {
    memcpy(&unit, p + 2 * n, sizeof unit);
    if (unit == 0) break;
  }
  return n;
}

namespace {

// Copies a wide text of length units into buffer of size > 0 units by the
// copy-out rule, never ending on the first unit of a pair; returns the units
// copied and whether all fitted.
size_t WideCopyCut(const SQLWCHAR *source, size_t length, SQLWCHAR *buffer, size_t size,
                   bool *whole) {
  size_t keep = length;
  *whole = length < size;
  if (!*whole) {
    keep = size - 1;
    if (keep > 0 && IsHighSurrogate(source[keep - 1]) && IsLowSurrogate(source[keep])) keep--;
  }
  memcpy(buffer, source, keep * sizeof(SQLWCHAR));
  buffer[keep] = 0;
  return keep;
}

}  // namespace

int32_t wstr_CopyOut(const SQLWCHAR *source, SQLWCHAR *buffer, int32_t size, uint16_t *outLength) {
  if (source == nullptr || buffer == nullptr || size <= 0) return -1;
  bool whole;
  size_t length = static_cast<size_t>(wstr_Len(source, kWstrUnbounded));
  size_t copied = WideCopyCut(source, length, buffer, Size(size), &whole);
  if (outLength) *outLength = str_ClampU16(static_cast<int64_t>(copied));
  return whole ? 0 : -1;
}

int32_t wstr_CopyOutFull(const SQLWCHAR *source, SQLWCHAR *buffer, int32_t size,
                         int16_t *outLength) {
  if (source == nullptr) return -1;
  int64_t length = wstr_Len(source, kWstrUnbounded);
  if (outLength) *outLength = str_ClampI16(length);
  if (buffer == nullptr) return 0;
  if (size <= 0) return -1;
  bool whole;
  WideCopyCut(source, static_cast<size_t>(length), buffer, Size(size), &whole);
  return whole ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Well-formedness.

bool utf8_IsWellFormed(const char *text, size_t length) {
  if (text == nullptr) return true;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  for (size_t i = 0; i < length;) {
    uint32_t codePoint;
    const int32_t step = utf8_DecodeChar(p + i, length - i, &codePoint);
    if (step == 0) return false;
    i += static_cast<size_t>(step);
  }
  return true;
}

size_t utf8_JoinPairs(const char *text, size_t count, char *out) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0;
  for (size_t i = 0; i < count;) {
    uint32_t codePoint;
    // A pair's high half starts with ED; any other byte is never part of one.
    if (p[i] == 0xED && utf8_DecodeChar(p + i, count - i, &codePoint) == 6) {
      out[at++] = static_cast<char>(0xF0 | (codePoint >> 18));
      out[at++] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
      out[at++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      out[at++] = static_cast<char>(0x80 | (codePoint & 0x3F));
      i += 6;
    } else {
      out[at++] = static_cast<char>(p[i++]);
    }
  }
  return at;
}
