// A text built by appends on the heap. It is not a MemPool, which ends the
// process when memory runs out: a text that cannot grow marks the builder
// failed, and the caller drops what it was building.
#pragma once

#include <cstddef>
#include <cstring>

#include "util/heap.h"

struct TextBuilder {
  char *data = nullptr;  // NUL-terminated once anything was appended
  size_t length = 0;
  size_t capacity = 0;
  bool failed = false;  // an append could not grow the text

  TextBuilder() = default;
  TextBuilder(const TextBuilder &) = delete;
  TextBuilder &operator=(const TextBuilder &) = delete;
  ~TextBuilder() { heap_Free(data); }

  // Appends n bytes; the capacity doubles, so appends cost linear time.
  void Append(const char *bytes, size_t n) {
    if (failed) return;
    if (length + n + 1 > capacity) {
      size_t want = capacity == 0 ? 256 : capacity;
      while (want < length + n + 1) want *= 2;
      auto *grown = static_cast<char *>(heap_Realloc(data, want));
      if (grown == nullptr) {
        failed = true;
        return;
      }
      data = grown;
      capacity = want;
    }
    memcpy(data + length, bytes, n);
    length += n;
    data[length] = '\0';
  }
  void Append(const char *text) { Append(text, strlen(text)); }

  // The text ("" when nothing was appended), now the caller's; null when an
  // append failed.
  char *Take() {
    if (!failed && data == nullptr) Append("", 0);
    if (failed) return nullptr;
    char *text = data;
    data = nullptr;
    length = capacity = 0;
    return text;
  }
};
