// String utilities and the ODBC copy-out rules (see util/str.h).
#include "util/str.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/plat_proc.h"
#include "util/heap.h"

namespace {

// White space as the C locale classifies it, on the byte value.
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

unsigned char UpperAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The number of bytes to keep when text (longer than keep bytes) is cut after
// keep bytes: when the first dropped byte continues a UTF-8 sequence, the cut
// steps back over at most 3 continuation bytes, which drops the whole split
// character of well-formed text and moves a cut in other bytes only a little.
size_t CutAtCharacter(const char *text, size_t keep) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  for (int step = 0; step < 3 && keep > 0 && (p[keep] & 0xC0) == 0x80; step++) keep--;
  // The modified form of a surrogate pair is two 3-byte sequences (ED A0..AF
  // xx, ED B0..BF xx): a cut between them drops the first one too.
  if (keep >= 3 && p[keep - 3] == 0xED && (p[keep - 2] & 0xF0) == 0xA0 && p[keep] == 0xED &&
      (p[keep + 1] & 0xF0) == 0xB0)
    keep -= 3;
  return keep;
}

}  // namespace

size_t str_CutUtf8(const char *text, size_t length, size_t max) {
  return length <= max ? length : CutAtCharacter(text, max);
}

namespace {

// Copies the text (of length bytes) into buffer of size > 0 bytes by the
// copy-out rule; returns the bytes copied, and whether all of it fitted.
size_t CopyCut(const char *source, size_t length, char *buffer, size_t size, bool *whole) {
  size_t keep = length;
  *whole = length < size;
  if (!*whole) keep = CutAtCharacter(source, size - 1);
  memcpy(buffer, source, keep);
  buffer[keep] = '\0';
  return keep;
}

// Length of an ODBC-length text; SQL_NTS takes strlen, other negatives 0.
size_t OdbcLength(const char *text, int64_t length) {
  if (length == SQL_NTS) return strlen(text);
  return length < 0 ? 0 : static_cast<size_t>(length);
}

// New block holding the n bytes at text and a NUL, or null.
char *CopyBytes(const char *text, size_t n) {
  char *copy = static_cast<char *>(heap_Malloc(n + 1));
  if (copy == nullptr) return nullptr;
  if (n > 0) memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

}  // namespace

int32_t str_CopyOut(const char *source, char *buffer, int32_t size, uint16_t *outLength) {
  if (source == nullptr || buffer == nullptr || size <= 0) return -1;
  bool whole;
  size_t copied = CopyCut(source, strlen(source), buffer, static_cast<size_t>(size), &whole);
  if (outLength) *outLength = str_ClampU16(static_cast<int64_t>(copied));
  return whole ? 0 : -1;
}

int32_t str_CopyOutFull(const char *source, char *buffer, int32_t size, int16_t *outLength) {
  if (source == nullptr) return -1;
  size_t length = strlen(source);
  if (outLength) *outLength = str_ClampI16(static_cast<int64_t>(length));
  if (buffer == nullptr) return 0;
  if (size <= 0) return -1;
  bool whole;
  CopyCut(source, length, buffer, static_cast<size_t>(size), &whole);
  return whole ? 0 : -1;
}

int32_t str_DupLen(char **out, const char *source, int64_t length) {
  if (source == nullptr) source = "";
  *out = CopyBytes(source, OdbcLength(source, length));
  return *out ? STR_OK : STR_NO_MEMORY;
}

int32_t str_DupLenUnquoted(char **out, const char *source, int64_t length) {
  if (source != nullptr) {
    size_t n = OdbcLength(source, length);
    if (n > 1 && (source[0] == '\'' || source[0] == '"') && source[n - 1] == source[0])
      return str_DupLen(out, source + 1, static_cast<int64_t>(n - 2));
  }
  return str_DupLen(out, source, length);
}

char *str_Quote(const char *text, int64_t length, int32_t quote) {
  if (text == nullptr) text = "";
  if (quote == ' ') return heap_Strdup(text);
  size_t n = OdbcLength(text, length);
  char *quoted = static_cast<char *>(heap_Malloc(n + 3));
  if (quoted == nullptr) return nullptr;
  quoted[0] = static_cast<char>(quote);
  if (n > 0) memcpy(quoted + 1, text, n);
  quoted[n + 1] = static_cast<char>(quote);
  quoted[n + 2] = '\0';
  return quoted;
}

char *str_Unquote(const char *text, int64_t length, int32_t quote) {
  if (text == nullptr) text = "";
  size_t n = OdbcLength(text, length);
  char q = static_cast<char>(quote);
  if (quote != ' ' && n > 1 && text[0] == q && text[n - 1] == q) return CopyBytes(text + 1, n - 2);
  return heap_Strdup(text);
}

const char *str_MatchKeyword(const char *keyword, const char *text, int32_t exact) {
  if (keyword == nullptr || text == nullptr) return nullptr;
  const auto *k = reinterpret_cast<const unsigned char *>(keyword);
  const auto *t = reinterpret_cast<const unsigned char *>(str_SkipSpaces(text));
  for (; *k != '\0'; k++, t++) {
    if (exact == 1 ? *k != *t : UpperAscii(*k) != UpperAscii(*t)) return nullptr;
  }
  if (*t != '\0' && !IsSpace(*t)) return nullptr;
  return str_SkipSpaces(reinterpret_cast<const char *>(t));
}

const char *str_SkipKeyword(const char *keyword, const char *text) {
  return str_MatchKeyword(keyword, text, 0);
}

const char *str_SkipKeywordExact(const char *keyword, const char *text) {
  return str_MatchKeyword(keyword, text, 1);
}

const char *str_SkipSpaces(const char *text) {
  if (text == nullptr) return nullptr;
  while (IsSpace(static_cast<unsigned char>(*text))) text++;
  return text;
}

char *str_TrimRight(char *text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  size_t n = strlen(text);
  while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) n--;
  text[n] = '\0';
  return n > 0 ? text + n - 1 : nullptr;
}

const char *str_FindNoCase(const char *text, const char *pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  size_t textLen = strlen(text);
  size_t patLen = strlen(pattern);
  if (patLen > textLen) return nullptr;
  if (patLen == 0) return text + textLen;
  const auto *t = reinterpret_cast<const unsigned char *>(text);
  const auto *p = reinterpret_cast<const unsigned char *>(pattern);
  for (size_t at = 0; at + patLen <= textLen; at++) {
    size_t i = 0;
    while (i < patLen && UpperAscii(t[at + i]) == UpperAscii(p[i])) i++;
    if (i == patLen) return text + at;
  }
  return nullptr;
}

int32_t str_PlainMoney(char *text) {
  const auto length = static_cast<int32_t>(strlen(text));
  const char *p = text;
  const bool parenthesised = *p == '(';
  bool negative = parenthesised || *p == '-';
  if (negative) ++p;
  if (*p == '$') ++p;
  if (!negative && *p == '-') {  // "$-1.00"
    negative = true;
    ++p;
  }
  // Digits and group separators, each separator between digits.
  char plain[64];
  int32_t n = 0;
  if (negative) plain[n++] = '-';
  const char *whole = p;
  for (; (*p >= '0' && *p <= '9') || *p == ','; ++p) {
    if (*p == ',') {
      if (p == whole || p[1] < '0' || p[1] > '9') return length;
      continue;
    }
    if (n + 1 >= static_cast<int32_t>(sizeof plain)) return length;
    plain[n++] = *p;
  }
  if (p == whole) return length;
  if (*p == '.') {
    plain[n++] = *p++;
    const char *fraction = p;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (n + 1 >= static_cast<int32_t>(sizeof plain)) return length;
      plain[n++] = *p;
    }
    if (p == fraction) return length;
  }
  if (parenthesised && *p++ != ')') return length;
  if (*p != '\0') return length;
  memcpy(text, plain, static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

int32_t str_PlainDecimal(char *text, int32_t size) {
  const auto length = static_cast<int32_t>(strlen(text));
  const char *p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Mantissa digits and how many of them follow the point.
  const char *digits = p;
  int32_t count = 0;
  int32_t fraction = 0;
  bool point = false;
  for (; (*p >= '0' && *p <= '9') || (*p == '.' && !point); ++p) {
    if (*p == '.') {
      point = true;
    } else {
      ++count;
      if (point) ++fraction;
    }
  }
  if (count == 0 || (*p != 'E' && *p != 'e')) return length;
  ++p;
  const bool down = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t exponent = 0;
  if (*p < '0' || *p > '9') return length;
  for (; *p >= '0' && *p <= '9'; ++p) {
    exponent = exponent * 10 + (*p - '0');
    if (exponent > size) return length;  // no plain form of that size fits
  }
  if (*p != '\0') return length;
  // value = digits x 10^-scale
  const int64_t scale = fraction - (down ? -exponent : exponent);
  char *unscaled = static_cast<char *>(heap_Malloc(static_cast<size_t>(count) + 1));
  if (unscaled == nullptr) return length;
  int32_t n = 0;
  bool zero = true;
  for (const char *d = digits; n < count; ++d) {
    if (*d == '.') continue;
    if (*d != '0') zero = false;
    unscaled[n++] = *d;
  }
  unscaled[n] = '\0';
  // Sign, digits, trailing zeros for a negative scale; sign, leading "0." and
  // zeros, digits when the point comes before the first digit.
  int64_t plain = negative ? 1 : 0;
  if (scale <= 0) {
    plain += zero ? 1 : count - scale;
  } else if (scale < count) {
    plain += count + 1;
  } else {
    plain += 2 + scale;
  }
  if (plain + 1 > size) {
    heap_Free(unscaled);
    return length;
  }
  char *out = text;
  if (negative) *out++ = '-';
  if (scale <= 0) {
    if (zero) {
      *out++ = '0';
    } else {
      memcpy(out, unscaled, static_cast<size_t>(count));
      out += count;
      memset(out, '0', static_cast<size_t>(-scale));
      out += -scale;
    }
  } else if (scale < count) {
    const auto whole = static_cast<size_t>(count - scale);
    memcpy(out, unscaled, whole);
    out += whole;
    *out++ = '.';
    memcpy(out, unscaled + whole, static_cast<size_t>(scale));
    out += scale;
  } else {
    *out++ = '0';
    *out++ = '.';
    memset(out, '0', static_cast<size_t>(scale - count));
    out += scale - count;
    memcpy(out, unscaled, static_cast<size_t>(count));
    out += count;
  }
  *out = '\0';
  heap_Free(unscaled);
  return static_cast<int32_t>(out - text);
}

// The path limit of the platform plus a dot and an extension of the longest
// file-name length; the result and its NUL must fit.
static constexpr size_t kFileExtBufSize = PATH_MAX + 1 + NAME_MAX + 1;

const char *str_FileExt(const char *path, const char *extension, int32_t mode) {
  static thread_local char t_buffer[kFileExtBufSize];
  if (path == nullptr) return nullptr;
  if (extension == nullptr) extension = "";
  size_t pathLen = strlen(path);
  const char *slash = strrchr(path, '/');
  const char *dot = strrchr(path, '.');
  bool hasExt = dot != nullptr && (slash == nullptr || dot > slash + 1);
  size_t stemLen = hasExt ? static_cast<size_t>(dot - path) : pathLen;
  size_t extLen = strlen(extension);

  size_t keep;  // bytes of the path kept
  bool append;  // whether "." and the extension follow
  if (mode == 1) {
    keep = stemLen;
    append = true;
  } else if (mode == 2) {
    keep = pathLen;
    append = !hasExt;
  } else {
    keep = stemLen;
    append = false;
  }
  size_t total = keep + (append ? 1 + extLen : 0);
  if (total + 1 > kFileExtBufSize) return nullptr;
  memcpy(t_buffer, path, keep);
  if (append) {
    t_buffer[keep] = '.';
    memcpy(t_buffer + keep + 1, extension, extLen);
  }
  t_buffer[total] = '\0';
  return t_buffer;
}

namespace {

constexpr size_t kProgramNameMax = 254;  // characters kept of the name

void ComputeProgramName(const char *text, char out[kProgramNameMax + 1]) {
  if (text == nullptr) text = "";
  const char *start = strrchr(text, '/');
  start = start ? start + 1 : text;
  const char *end = strrchr(start, '.');
  if (end == nullptr) end = strchr(start, ' ');
  if (end == nullptr) end = start + strlen(start);
  size_t n = static_cast<size_t>(end - start);
  if (n > kProgramNameMax) n = kProgramNameMax;
  for (size_t i = 0; i < n; i++)
    out[i] = static_cast<char>(UpperAscii(static_cast<unsigned char>(start[i])));
  out[n] = '\0';
  if (strcmp(out, "KRNL386") == 0) strcpy(out, "WOW");
  if (out[0] == '\0') strcpy(out, "Unknown");
}

struct ProgramName {
  char text[kProgramNameMax + 1];
};

}  // namespace

const char *sys_ProgramNameFrom(const char *text) {
  static thread_local ProgramName t_name;
  ComputeProgramName(text, t_name.text);
  return t_name.text;
}

const char *sys_ProgramName() {
  // argv[0] only: the full command line carries arguments whose slashes and
  // dots would be taken for the program's path. Initialised once, under the
  // language's guard for local statics.
  static const ProgramName s_name = [] {
    ProgramName name;
    ComputeProgramName(plat_Argv0(), name.text);
    return name;
  }();
  return s_name.text;
}
