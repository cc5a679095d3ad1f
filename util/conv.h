// Text conversions between UTF-16 (the wide ODBC interface) and UTF-8 (the
// driver's inside text), with the ODBC buffer rules of util/str.h.
//
// Two UTF-8 writers:
//   utf8_*  encode each UTF-16 unit on its own (1, 2 or 3 bytes), so a
//           surrogate pair becomes two 3-byte sequences: the modified UTF-8
//           that JNI reads and writes.
//   acp_*   the narrow code page, which is UTF-8 on this platform, in its
//           standard form: a surrogate pair becomes one 4-byte sequence and
//           an unpaired surrogate its own 3-byte sequence.
// Both families read UTF-8 alike:
//   - a lead byte below 0x80 is a 1-byte sequence, 110xxxxx a 2-byte,
//     1110xxxx a 3-byte and 11110xxx a 4-byte one; every following byte
//     must be 10xxxxxx;
//   - decoding stops at a NUL lead byte, at a byte that cannot lead
//     (10xxxxxx, 11111xxx) and at a bad following byte, keeping what came
//     before; overlong forms are accepted (C0 80 gives U+0000);
//   - a value of 1 to 3 bytes is one unit (surrogates included, so the
//     modified form of a pair decodes back to the pair);
//   - a 4-byte value U+10000..U+10FFFF gives its surrogate pair, a value up
//     to U+FFFF one unit, a value above U+10FFFF gives U+FFFD.
//
// A "character" in counts and limits is one UTF-16 unit. Cuts fall at whole
// characters and never between the two units of a surrogate pair.
//
// Lengths are counts or SQL_NTS (-3) for a NUL-terminated text. Sizes are
// 32-bit and never cut; a negative size counts as 0. A length written to a
// 16-bit out-parameter that does not fit reports that type's maximum.
// New strings come from heap_Malloc/heap_Calloc and are freed with free().
// Nothing here logs or keeps state.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(std::is_same_v<SQLWCHAR, uint16_t>, "wide text is 16-bit UTF-16");

// ---------------------------------------------------------------------------
// Application text: the one UTF-8 rule.
//
// Narrow text from an application (statement texts, parameter values,
// connect strings), and the driver's own UTF-8 made from wide arguments, is
// read by one rule: standard UTF-8, where a surrogate may appear only as the
// per-unit form of a pair (the 3-byte high half directly followed by the
// 3-byte low half, as utf8_FromWideN writes a pair), which reads as the one
// supplementary character it encodes. Refused: a byte that starts no
// sequence, a stray continuation byte, a sequence cut short or with a bad
// following byte, overlong forms (C0 80 included), values above U+10FFFF and
// a surrogate half that is not part of such a pair. Where a call must refuse
// text it answers ERR_BAD_TEXT (22018); the output-copy routines, which
// cannot refuse, read each refused byte as U+FFFD.
//
// The utf8_* decoders further down read the modified UTF-8 that JNI hands
// back (C0 80 for U+0000, any surrogate on its own): they follow
// util/conv_int.h, not this rule, and only ever see text the driver or the
// Java VM made.

// Decodes one character of the rule above at text (count > 0 bytes
// readable). Returns its length, 1 to 4, or 6 for a surrogate pair in
// per-unit form, with its code point in *codePoint; 0 when the bytes at text
// are refused (*codePoint is then unspecified).
[[nodiscard]] inline int32_t utf8_DecodeChar(const unsigned char *text, size_t count,
                                             uint32_t *codePoint) {
  // One standard sequence, a surrogate's 3-byte form included.
  const auto one = [](const unsigned char *p, size_t n, uint32_t *value) -> int32_t {
    const uint32_t b0 = p[0];
    if (b0 < 0x80) {
      *value = b0;
      return 1;
    }
    int32_t need;         // following bytes
    uint32_t lo = 0x80;   // range of the first following byte: excludes
    uint32_t hi = 0xBF;   // overlong forms and values above U+10FFFF
    uint32_t v;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      v = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      v = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      v = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return 0;
    }
    if (n <= static_cast<size_t>(need)) return 0;
    for (int32_t i = 1; i <= need; i++) {
      const uint32_t b = p[i];
      if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
      v = (v << 6) | (b & 0x3F);
    }
    *value = v;
    return need + 1;
  };
  uint32_t value;
  const int32_t length = one(text, count, &value);
  if (length == 0) return 0;
  if (value < 0xD800 || value > 0xDFFF) {
    *codePoint = value;
    return length;
  }
  // A surrogate: only a high half directly followed by a low half.
  uint32_t low;
  if (value > 0xDBFF || count < 6 || one(text + 3, count - 3, &low) != 3 || low < 0xDC00 ||
      low > 0xDFFF) {
    return 0;
  }
  *codePoint = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
  return 6;
}

// Whether the length bytes at text are well-formed by the rule above. An
// absent text is.
[[nodiscard]] bool utf8_IsWellFormed(const char *text, size_t length);

// Rewrites each surrogate pair in per-unit form (a 3-byte high half directly
// followed by a 3-byte low half, one character by the rule above) into the
// standard 4-byte sequence of that character, for a reader that takes only
// standard UTF-8: Java's UTF-8 charset reads each half as malformed. Every
// other byte is copied as it is. out holds at least count bytes and may be
// text itself (the text never grows). Returns the bytes written.
size_t utf8_JoinPairs(const char *text, size_t count, char *out);

// ---------------------------------------------------------------------------
// UTF-16 to UTF-8, one unit at a time (modified UTF-8).

// UTF-8 bytes of the first count units (SQL_NTS: up to the NUL unit; a count
// of 0 or below other than SQL_NTS: 0); 0 for an absent text.
[[nodiscard]] size_t utf8_Len(const SQLWCHAR *wide, int32_t count);
// Encodes a NUL-terminated wide text into at most size bytes, whole
// characters only, without terminator. Returns the bytes written.
int32_t utf8_EncodeWide(const SQLWCHAR *wide, char *buffer, int32_t size);
// Encodes at most count units, NUL units included, into at most size bytes,
// whole characters only, without terminator. outUnits (may be null) gets the
// units consumed. Returns the bytes written.
int32_t utf8_FromWideNBuf(const SQLWCHAR *wide, char *buffer, int32_t count, int32_t size,
                          uint32_t *outUnits);
// New NUL-terminated UTF-8 copy; null for an absent text or on no memory.
[[nodiscard]] char *utf8_FromWide(const SQLWCHAR *wide);
// New NUL-terminated UTF-8 copy of the first length units; SQL_NTS stops at
// the NUL unit; another negative length gives "". Null for an absent text or
// on no memory. Every wide entry point converts its text arguments with it.
[[nodiscard]] char *utf8_FromWideN(const SQLWCHAR *wide, int32_t length);
// Copy-out by the str_CopyOut rule with UTF-8 as target. Returns 0 when the
// whole text and its NUL fit (outLength = bytes); -1 for an absent text or
// buffer, for size 0 (nothing written) and when cut (the whole characters
// that fit in size - 1 bytes and a NUL; outLength = bytes written).
[[nodiscard]] int32_t utf8_FromWideBuf(const SQLWCHAR *wide, char *buffer, int32_t size,
                                       int16_t *outLength);

// ---------------------------------------------------------------------------
// UTF-8 to UTF-16.

// Characters of a UTF-8 text up to its NUL (SQL_NTS) or within length bytes
// (NUL bytes inside then count): the bytes outside 0x80..0xBF, a 4-byte lead
// byte (0xF0..0xF7) counting 2 for its surrogate pair. 0 when the first byte
// is NUL or the text is absent. A buffer of this many units plus one always
// holds the decoded text.
[[nodiscard]] int64_t utf8_CharCount(const char *utf8, int32_t length);
// Decodes at most count characters into wide; no terminator. Returns the
// units written.
int32_t utf8_ToWide(const char *utf8, SQLWCHAR *wide, int32_t count);
// Decodes within byteCount bytes and unitCount units; a sequence that would
// run past byteCount is not decoded. outBytes (may be null) gets the bytes
// consumed. Returns the units written; no terminator.
int32_t utf8_ToWideN(const char *utf8, SQLWCHAR *wide, int32_t byteCount, int32_t unitCount,
                     uint32_t *outBytes);
// New NUL-terminated wide copy (2 x utf8_CharCount + 2 bytes); null for an
// absent text or on no memory.
[[nodiscard]] SQLWCHAR *utf8_DupToWide(const char *utf8);
// New zeroed NUL-terminated wide copy of length bytes (or SQL_NTS); null for
// an absent text or on no memory.
[[nodiscard]] SQLWCHAR *utf8_DupToWideN(const char *utf8, int32_t length);
// Copy-out by the str_CopyOut rule, size and outLength in characters: 0 when
// all and a NUL fit; -1 for an absent text or buffer, size 0 (nothing
// written) and a cut (size - 1 characters and a NUL, outLength = units).
[[nodiscard]] int32_t utf8_ToWideBuf(const char *utf8, SQLWCHAR *buffer, int32_t size,
                                     int16_t *outLength);
// Copy-out by the str_CopyOutFull rule, size in bytes: outLength gets the
// text's full length in characters before anything else. 0 when there is no
// buffer (a length query) or all and a NUL fit; -1 for an absent text, for
// size 0 or 1 (nothing written) and when cut (the characters that fit in
// size / 2 - 1 units and a NUL). The wide entry points return text with it.
[[nodiscard]] int32_t utf8_ToWideBufB(const char *utf8, SQLWCHAR *buffer, int32_t size,
                                      int16_t *outLength);
// Decodes at most size - 1 characters and a NUL (nothing for size 0). An
// absent text or buffer leaves the buffer untouched. Returns the buffer.
SQLWCHAR *utf8_ToWideCopyN(SQLWCHAR *buffer, const char *utf8, int32_t size);
// Decodes the whole text and a NUL; the caller sizes the buffer
// (utf8_CharCount + 1 units). Returns the buffer.
SQLWCHAR *utf8_ToWideCopy(SQLWCHAR *buffer, const char *utf8);

// ---------------------------------------------------------------------------
// The narrow code page (standard UTF-8) and UTF-16.

// New zeroed NUL-terminated wide copy of length bytes (or SQL_NTS); null for
// an absent text or on no memory.
[[nodiscard]] SQLWCHAR *acp_ToWideDup(const char *text, int32_t length);
// New NUL-terminated narrow copy; null for an absent text or on no memory.
[[nodiscard]] char *acp_FromWideDup(const SQLWCHAR *wide);
// New NUL-terminated narrow copy of length units (SQL_NTS: up to the NUL
// unit; another negative length: ""); null for an absent text or on no memory.
[[nodiscard]] char *acp_FromWideN(const SQLWCHAR *wide, int32_t length);
// The same, with the copy's length in bytes (without its terminator) in
// *outBytes: a NUL unit inside length units is part of the text.
[[nodiscard]] char *acp_FromWideNLen(const SQLWCHAR *wide, int32_t length, size_t *outBytes);
// Copy-out by the str_CopyOutFull rule, size in bytes; outLength gets 2 x the
// text's UTF-16 units (bytes). 0 for no buffer or when all fits; -1 for an
// absent text, size 0 or 1, and when cut (the whole characters that fit in
// size / 2 - 1 units and a NUL).
[[nodiscard]] int32_t acp_ToWideBufB(const char *text, SQLWCHAR *buffer, int32_t size,
                                     int16_t *outLength);
// Converts the whole text and a NUL; the caller sizes the buffer. Returns it.
SQLWCHAR *acp_ToWideCopy(SQLWCHAR *buffer, const char *text);
// All and a NUL when they fit in size characters, otherwise the whole
// characters that fit in size units, without terminator. Returns the buffer.
SQLWCHAR *acp_ToWideCopyN(SQLWCHAR *buffer, const char *text, int32_t size);
// All and a NUL when they fit in size bytes, otherwise the whole characters
// that fit in size bytes, without terminator. Returns the buffer.
char *acp_FromWideCopyN(char *buffer, const SQLWCHAR *wide, int32_t size);
// Re-encodes code-page text as the driver's UTF-8 (utf8_* form) into buffer:
// all and a NUL when they fit, otherwise the whole characters that fit in
// size - 1 bytes and a NUL; size 0 writes nothing. An absent text or buffer,
// or no memory, leaves the buffer untouched. Returns the buffer.
char *acp_ToUtf8Buf(char *buffer, const char *text, int32_t size);

// ---------------------------------------------------------------------------
// Wide copy-outs without conversion; sizes and lengths in characters.

// The max of wstr_Len for a SQL_NTS text whose buffer length nobody knows
// (ODBC gives none): the scan ends only at the NUL unit.
inline constexpr int64_t kWstrUnbounded = INT64_MAX;
// Units of the UTF-16 text at wide before its first NUL unit, reading no more
// than max units: max when none of them is NUL, 0 for an absent text or a
// max of 0 or below. The one scan for a UTF-16 terminator: a caller that
// knows the buffer's length passes it in units, so the scan never reads
// past it. The text may start at any byte address (row-buffer cells are not
// aligned); each unit is read in host order.
[[nodiscard]] int64_t wstr_Len(const void *wide, int64_t max);
// str_CopyOut and str_CopyOutFull (util/str.h) for wide text.
[[nodiscard]] int32_t wstr_CopyOut(const SQLWCHAR *source, SQLWCHAR *buffer, int32_t size,
                                   uint16_t *outLength);
[[nodiscard]] int32_t wstr_CopyOutFull(const SQLWCHAR *source, SQLWCHAR *buffer, int32_t size,
                                       int16_t *outLength);

// The same functions under their 16-bit unit names (SQLWCHAR is uint16_t).
[[nodiscard]] inline size_t utf8_LenU16(const uint16_t *wide, int32_t count) {
  return utf8_Len(wide, count);
}
inline int32_t utf8_EncodeU16(const uint16_t *wide, char *buffer, int32_t size) {
  return utf8_EncodeWide(wide, buffer, size);
}
[[nodiscard]] inline int32_t utf8_FromU16Buf(const uint16_t *wide, char *buffer, int32_t size,
                                             int16_t *outLength) {
  return utf8_FromWideBuf(wide, buffer, size, outLength);
}
[[nodiscard]] inline char *utf8_FromU16(const uint16_t *wide) { return utf8_FromWide(wide); }
inline int32_t utf8_ToU16(const char *utf8, uint16_t *wide, int32_t count) {
  return utf8_ToWide(utf8, wide, count);
}
[[nodiscard]] inline uint16_t *utf8_DupToU16(const char *utf8) { return utf8_DupToWide(utf8); }
