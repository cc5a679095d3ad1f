// Ownership of driver-heap blocks by type.
//
// HeapPtr<T> is a std::unique_ptr whose deleter gives the block back to the
// driver heap (util/heap.h): it owns a record or an array of plain records
// allocated with heap_Malloc or heap_Calloc, or an object built in a heap
// block by heap_New. HeapText owns a NUL-terminated text from the heap
// (heap_Strdup, a builder's Take, a function that answers new text).
//
// Every block still comes from heap_Malloc/heap_Calloc, so an injected
// allocation failure (heap_FailAt) reaches the callers as before: heap_New
// answers null and constructs nothing. Nothing here throws.
//
// Threading: none of these types is shared; each owner is one thread's.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "util/heap.h"

// Destroys the object (when its type has a destructor) and frees the block.
template <class T>
struct HeapDeleter {
  void operator()(T *block) const noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) block->~T();
    heap_Free(const_cast<void *>(static_cast<const void *>(block)));
  }
};

// An array from heap_Calloc: plain records, nothing to destroy.
template <class T>
struct HeapDeleter<T[]> {
  static_assert(std::is_trivially_destructible_v<T>, "a heap array holds plain records");
  void operator()(T *block) const noexcept { heap_Free(const_cast<void *>(static_cast<const void *>(block))); }
};

template <class T>
using HeapPtr = std::unique_ptr<T, HeapDeleter<T>>;

// A T built from args in a new heap block; null when the allocation fails.
template <class T, class... Args>
[[nodiscard]] HeapPtr<T> heap_New(Args &&...args) noexcept {
  static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks have malloc's alignment");
  void *block = heap_Malloc(sizeof(T));
  if (block == nullptr) return nullptr;
  return HeapPtr<T>(::new (block) T(std::forward<Args>(args)...));
}

// Destroys and frees an object heap_New built whose ownership was released
// (an object that frees itself on its last reference calls it on itself).
template <class T>
void heap_Delete(T *object) noexcept {
  if (object != nullptr) HeapDeleter<T>{}(object);
}

// An owned NUL-terminated heap text; null stands for no text (or the failed
// allocation that should have made it). Freed at scope end unless released.
class HeapText {
 public:
  HeapText() = default;
  explicit HeapText(char *text) noexcept : text_(text) {}  // takes text over
  ~HeapText() { heap_Free(text_); }
  HeapText(HeapText &&other) noexcept : text_(other.release()) {}
  HeapText &operator=(HeapText &&other) noexcept {
    reset(other.release());
    return *this;
  }
  HeapText(const HeapText &) = delete;
  HeapText &operator=(const HeapText &) = delete;

  char *get() const noexcept { return text_; }
  // The text, or "" for null (printf's %s of null is undefined).
  const char *str() const noexcept { return text_ != nullptr ? text_ : ""; }
  // The slot for a function that answers a new text through a char**; what
  // was held is freed first.
  char **out() noexcept {
    reset();
    return &text_;
  }
  // Hands the text to the caller (who frees it with heap_Free).
  [[nodiscard]] char *release() noexcept {
    char *text = text_;
    text_ = nullptr;
    return text;
  }
  // Frees what is held and holds text instead.
  void reset(char *text = nullptr) noexcept {
    heap_Free(text_);
    text_ = text;
  }

 private:
  char *text_ = nullptr;
};
