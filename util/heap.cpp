// C-heap wrappers with a one-shot failure injection for tests.
#include "util/heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/plat_alloc.h"

namespace {
// Countdown to the injected failure: 0 is disarmed, 1 fails the next call.
std::atomic<long> g_failCountdown{0};

// True when this allocation is the one chosen to fail.
bool heap_ShouldFail() {
  long cur = g_failCountdown.load(std::memory_order_relaxed);
  while (cur > 0) {
    if (g_failCountdown.compare_exchange_weak(cur, cur - 1, std::memory_order_relaxed))
      return cur == 1;
  }
  return false;
}
}  // namespace

void heap_FailAt(long n) { g_failCountdown.store(n > 0 ? n : 0); }
long heap_FailPending() { return g_failCountdown.load(); }

void *heap_Malloc(size_t size) { return heap_ShouldFail() ? nullptr : malloc(size); }

void *heap_Calloc(size_t count, size_t size) {
  return heap_ShouldFail() ? nullptr : calloc(count, size);
}

void *heap_Realloc(void *block, size_t size) {
  return heap_ShouldFail() ? nullptr : realloc(block, size);
}

char *heap_Strdup(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(heap_Malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

void heap_Free(void *block) { free(block); }

namespace {
// The platform layer allocates its records through these wrappers too, so
// that an injected failure reaches them: installed when the library is loaded.
constexpr PlatAllocator kPlatformAllocator = {heap_Malloc, heap_Calloc, heap_Realloc, heap_Free};
[[maybe_unused]] const bool g_platformAllocatorSet = (plat_SetAllocator(&kPlatformAllocator), true);
}  // namespace
