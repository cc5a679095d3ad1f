// Masking of secret values in texts. See secret_mask.h.
#include "util/secret_mask.h"

#include <cstring>

#include "util/heap.h"

namespace {

constexpr char kMask[] = "***";
// Words that make a key secret, lower case.
constexpr const char *kSecretWords[] = {"password", "passwd", "pwd", "secret", "sslkey"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether [key, key + n) contains word (lower case) in any case.
bool ContainsWord(const char *key, size_t n, const char *word) {
  const size_t w = strlen(word);
  for (size_t i = 0; i + w <= n; ++i) {
    size_t j = 0;
    while (j < w && Lower(key[i + j]) == word[j]) ++j;
    if (j == w) return true;
  }
  return false;
}

bool IsSecretKey(const char *key, size_t n) {
  for (const char *word : kSecretWords) {
    if (ContainsWord(key, n, word)) return true;
  }
  return false;
}

// Whether blanks at text[at] lead to another "key=" pair (the arguments of
// a trace line: "szPWD=55D0 cbPWD=-3").
bool NextPairFollows(const char *text, size_t length, size_t at) {
  while (at < length && IsBlank(text[at])) ++at;
  const size_t keyBegin = at;
  while (at < length && IsKeyChar(text[at])) ++at;
  if (at == keyBegin) return false;
  while (at < length && IsBlank(text[at])) ++at;
  return at < length && text[at] == '=';
}

// The end of the value that starts at text[begin] (after the "="), where
// inQuery tells a URL query's value.
size_t ValueEnd(const char *text, size_t length, size_t begin, bool inQuery) {
  if (begin < length && text[begin] == '{') {
    int depth = 0;
    for (size_t i = begin; i < length; ++i) {
      if (text[i] == '{') ++depth;
      if (text[i] == '}' && --depth == 0) return i + 1;
    }
    return length;
  }
  size_t i = begin;
  for (; i < length; ++i) {
    const char c = text[i];
    if (c == ';' || c == '}' || c == '\n' || c == '\r') break;
    if (inQuery && (c == '&' || c == '#' || IsBlank(c))) break;
    if (IsBlank(c) && NextPairFollows(text, length, i)) break;
  }
  return i;
}

// Whether the value at text[begin] is a mask already: "***" alone, or
// followed by a character that ends a value or closes what holds it (a
// bracket or bar of a trace line, a quote, a blank).
bool AlreadyMasked(const char *text, size_t length, size_t begin) {
  constexpr size_t kMaskLength = sizeof kMask - 1;
  if (length - begin < kMaskLength || memcmp(text + begin, kMask, kMaskLength) != 0) return false;
  if (begin + kMaskLength == length) return true;
  return strchr(";&#}])|\"', \t\r\n", text[begin + kMaskLength]) != nullptr;
}

// One secret value: [begin, end) of the text (empty when the key ends the text).
struct Found {
  bool found;
  size_t begin;
  size_t end;
};

// The first secret value whose key starts at or after from.
Found NextSecret(const char *text, size_t length, size_t from) {
  for (size_t eq = from; eq < length; ++eq) {
    if (text[eq] != '=') continue;
    size_t keyEnd = eq;
    while (keyEnd > from && IsBlank(text[keyEnd - 1])) --keyEnd;
    size_t keyBegin = keyEnd;
    while (keyBegin > from && IsKeyChar(text[keyBegin - 1])) --keyBegin;
    if (keyBegin == keyEnd || !IsSecretKey(text + keyBegin, keyEnd - keyBegin)) continue;
    if (AlreadyMasked(text, length, eq + 1)) continue;
    const bool inQuery = keyBegin > 0 && (text[keyBegin - 1] == '?' || text[keyBegin - 1] == '&');
    return Found{true, eq + 1, ValueEnd(text, length, eq + 1, inQuery)};
  }
  return Found{false, length, length};
}

// A sink that counts the bytes, or copies them when the buffer is given.
struct CopyTarget {
  char *buffer;  // NULL while counting
  size_t used;   // bytes seen so far
};

void CopySink(void *context, const char *bytes, size_t length) {
  auto *target = static_cast<CopyTarget *>(context);
  if (target->buffer != nullptr) memcpy(target->buffer + target->used, bytes, length);
  target->used += length;
}

}  // namespace

bool sec_HasSecret(const char *text, size_t length) {
  return text != nullptr && NextSecret(text, length, 0).found;
}

void sec_Mask(const char *text, size_t length, SecretSink sink, void *context) {
  if (text == nullptr) return;
  size_t at = 0;
  while (at < length) {
    const Found found = NextSecret(text, length, at);
    if (found.begin > at) sink(context, text + at, found.begin - at);
    if (!found.found) break;
    sink(context, kMask, sizeof kMask - 1);
    at = found.end;
  }
}

char *sec_MaskDup(const char *text) {
  if (text == nullptr) return nullptr;
  const size_t length = strlen(text);
  CopyTarget target{nullptr, 0};
  sec_Mask(text, length, CopySink, &target);
  target.buffer = static_cast<char *>(heap_Malloc(target.used + 1));
  if (target.buffer == nullptr) return nullptr;
  target.used = 0;
  sec_Mask(text, length, CopySink, &target);
  target.buffer[target.used] = '\0';
  return target.buffer;
}
