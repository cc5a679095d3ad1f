// Small operations on narrow (UTF-8) text shared by the whole driver: the
// ODBC copy-out rules, copies of texts given with an ODBC length, quoting,
// keyword matching, trimming, a case-insensitive search, the file-extension
// rule and the host program's name. The UTF-16 copy-outs are in util/conv.h.
//
// Lengths are counts or SQL_NTS (-3) for a NUL-terminated text. Sizes are
// 32-bit and never cut; a negative size counts as 0. Lengths are computed at
// full width; one written through a 16-bit out-parameter that does not fit
// reports that type's maximum (32,767 or 65,535). Case folding touches ASCII
// letters only and white space is the C locale's (blank, \t, \n, \v, \f,
// \r), whatever locale the host application set. Nothing here logs.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>

// Status of the duplicating operations.
enum : int32_t {
  STR_OK = 0,
  STR_NO_MEMORY = 16,  // the internal error number of S1001
};

// Saturating stores for 16-bit length outs.
[[nodiscard]] inline int16_t str_ClampI16(int64_t n) {
  return n > INT16_MAX ? INT16_MAX : n < INT16_MIN ? INT16_MIN : static_cast<int16_t>(n);
}
[[nodiscard]] inline uint16_t str_ClampU16(int64_t n) {
  return n > UINT16_MAX ? UINT16_MAX : n < 0 ? 0 : static_cast<uint16_t>(n);
}

// ---------------------------------------------------------------------------
// Copy-out. Both return 0, or -1 for truncation (the caller posts 01004) or
// for an absent argument. A cut falls at a UTF-8 character boundary: it steps
// back over at most 3 continuation bytes, so the kept bytes end with a whole
// character, and never between the two 3-byte halves of a surrogate pair in
// modified UTF-8. Lengths stay byte counts.

// Absent source or buffer: -1, nothing written. Text and NUL fit: all copied,
// *outLength = its length, 0. Size 0: -1, nothing written. Otherwise the
// whole characters within size - 1 bytes and a NUL, *outLength = the bytes
// copied, -1. outLength may be null.
[[nodiscard]] int32_t str_CopyOut(const char *source, char *buffer, int32_t size,
                                  uint16_t *outLength);
// The ODBC output convention. Absent source: -1, nothing written. Otherwise
// *outLength = the full length first; no buffer: 0 (a length query); text and
// NUL fit: all copied, 0; else the whole characters within size - 1 bytes and
// a NUL (nothing for size 0), -1. buffer and outLength may be null.
[[nodiscard]] int32_t str_CopyOutFull(const char *source, char *buffer, int32_t size,
                                      int16_t *outLength);

// ---------------------------------------------------------------------------
// Copies with an ODBC length. New blocks come from the C heap; free() them.

// *out = a NUL-terminated copy of length bytes of source (NULs inside kept),
// or of the NUL-terminated text for SQL_NTS; an absent source is "". Returns
// STR_OK, or STR_NO_MEMORY with *out = null. A negative length other than
// SQL_NTS counts as 0.
[[nodiscard]] int32_t str_DupLen(char **out, const char *source, int64_t length);
// The bytes of text (length bytes) that fit in max bytes without splitting a
// UTF-8 character: length when it fits, else max stepped back to the start
// of the character the cut would split.
[[nodiscard]] size_t str_CutUtf8(const char *text, size_t length, size_t max);
// str_DupLen without one enclosing pair of quotes: when the text is longer
// than 1 byte and begins and ends with the same ' or " character, both are
// dropped.
[[nodiscard]] int32_t str_DupLenUnquoted(char **out, const char *source, int64_t length);
// New text: quote, the length bytes of text (strlen for SQL_NTS), quote, NUL.
// A blank quote means no quoting: a copy of the whole NUL-terminated text,
// whatever the length (the text must be terminated). An absent text is "".
// Null on no memory.
[[nodiscard]] char *str_Quote(const char *text, int64_t length, int32_t quote);
// New text without the quotes: when quote is not a blank, the length (strlen
// for SQL_NTS) is above 1 and the first and last of the length bytes are the
// quote, the bytes between them; otherwise a copy of the whole NUL-terminated
// text. An absent text is "". Null on no memory.
[[nodiscard]] char *str_Unquote(const char *text, int64_t length, int32_t quote);

// ---------------------------------------------------------------------------
// Keywords and white space.

// Skips leading white space of text, then matches keyword (ASCII letters
// without regard to case, or exactly when exact is 1). Returns null when the
// keyword is not matched or is followed by something other than white space
// (SELECT does not match SELECTX); the text's end when the text ends right
// after it; otherwise the position past the keyword and the white space
// after it.
[[nodiscard]] const char *str_MatchKeyword(const char *keyword, const char *text, int32_t exact);
[[nodiscard]] const char *str_SkipKeyword(const char *keyword, const char *text);
[[nodiscard]] const char *str_SkipKeywordExact(const char *keyword, const char *text);
// Position past the white space at the start of text.
[[nodiscard]] const char *str_SkipSpaces(const char *text);
// Removes trailing white space in place. Returns the last kept character, or
// null when nothing is left (the text is then empty) or for an absent or
// empty text.
char *str_TrimRight(char *text);
// First position of pattern in text, ASCII letters compared without regard
// to case, or null. An empty pattern is found at the text's end; a pattern
// longer than the text is never found.
[[nodiscard]] const char *str_FindNoCase(const char *text, const char *pattern);
// Rewrites in place a decimal number written with an exponent, as Java's
// BigDecimal.toString gives it ("7.70E-8", "-1.2E+3"), into the plain form
// toPlainString gives ("0.0000000770", "-1200"): the same digits, the value's
// own scale, no exponent. A text without an exponent, one that is not such a
// number ("NaN"), or whose plain form with its NUL would not fit size bytes,
// is left as it is. Returns the text's length afterwards.
int32_t str_PlainDecimal(char *text, int32_t size);
// Rewrites in place a money value as PostgreSQL writes it in the monetary
// format its JDBC driver also reads ("$1,234.56", "-$1,234.56",
// "($1,234.56)", "1,234.56"): an optional sign or parentheses, an optional
// '$', digits in groups apart by ',', an optional '.' and fraction digits.
// The result is the plain decimal ("1234.56", "-1234.56"). A text of any
// other shape (another locale's currency format) is left as it is, so that
// its conversion to a number fails rather than giving another value. The
// text only shrinks. Returns the text's length afterwards.
int32_t str_PlainMoney(char *text);

// ---------------------------------------------------------------------------
// Paths and program name.

// The path with its extension rule applied, in a buffer of the calling
// thread, valid until the thread's next call. The extension is the part after
// the last dot when that dot follows the last '/' and is not directly after
// it ("/dir/.profile" has none, ".sql" has one). Mode 1: the extension is
// replaced by extension. Mode 2: "." and extension are appended when the path
// has none. Other modes: the extension and its dot are removed. Null for an
// absent path, or when the result would not fit PATH_MAX plus a dot and the
// extension; nothing is written then, and callers treat it as a file that
// cannot be opened.
[[nodiscard]] const char *str_FileExt(const char *path, const char *extension, int32_t mode);

// The host program's name, upper-cased, from argv[0]; computed once.
[[nodiscard]] const char *sys_ProgramName();
// The computation behind sys_ProgramName for any text, in a buffer of the
// calling thread: the part after the last '/', up to the last dot after it
// (else the first blank, else the end), at most 254 characters, ASCII
// upper-cased; "KRNL386" becomes "WOW", an empty result "Unknown".
[[nodiscard]] const char *sys_ProgramNameFrom(const char *text);
