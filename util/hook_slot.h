// A process-wide set of hooks that a higher layer installs in a lower one
// (copied), read whole by any thread. Installation happens at library load
// or in tests, never from two threads at once; a reader gets either the old
// set or the new one, never a mix. Two copies alternate, so the set a reader
// may still hold stays intact across one re-installation.
#pragma once

#include <atomic>

template <typename Hooks>
class HookSlot {
 public:
  constexpr HookSlot() = default;
  explicit constexpr HookSlot(const Hooks *initial) : current_(initial) {}

  // Installs a copy of hooks; NULL installs fallback (NULL by default).
  void Set(const Hooks *hooks, const Hooks *fallback = nullptr) {
    if (hooks == nullptr) {
      current_.store(fallback, std::memory_order_release);
      return;
    }
    Hooks *copy = &copies_[next_];
    next_ ^= 1;
    *copy = *hooks;
    current_.store(copy, std::memory_order_release);
  }
  // The installed set, or NULL.
  const Hooks *Get() const { return current_.load(std::memory_order_acquire); }

 private:
  Hooks copies_[2] = {};
  std::atomic<const Hooks *> current_{nullptr};
  int next_ = 0;
};
