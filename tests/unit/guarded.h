// Output buffers with guard units on both sides, for the copy-out and
// conversion tests: every unit starts as a fill pattern, so a test can see
// how far a function wrote and that it wrote nothing outside the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

template <typename T>
class Guarded {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr T kFill = static_cast<T>(0x5A5A);

  explicit Guarded(size_t units) : units_(units), mem_(units + 2 * kGuard, kFill) {}
  T *data() { return mem_.data() + kGuard; }
  size_t units() const { return units_; }

  // True when both guards still hold the fill pattern.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; i++)
      if (mem_[i] != kFill || mem_[kGuard + units_ + i] != kFill) return false;
    return true;
  }
  // True when no unit of the buffer was written.
  bool Untouched() const {
    for (size_t i = 0; i < units_; i++)
      if (mem_[kGuard + i] != kFill) return false;
    return true;
  }
  // The units before the first 0 unit of the buffer (all of them if none).
  std::basic_string<T> Text() const {
    std::basic_string<T> s;
    for (size_t i = 0; i < units_ && mem_[kGuard + i] != 0; i++) s.push_back(mem_[kGuard + i]);
    return s;
  }
  // True when the units from index n of the buffer on are untouched.
  bool UntouchedFrom(size_t n) const {
    for (size_t i = n; i < units_; i++)
      if (mem_[kGuard + i] != kFill) return false;
    return true;
  }
  // True when the units after index n of the buffer are untouched.
  bool UntouchedAfter(size_t n) const {
    for (size_t i = n + 1; i < units_; i++)
      if (mem_[kGuard + i] != kFill) return false;
    return true;
  }

 private:
  size_t units_;
  std::vector<T> mem_;
};
