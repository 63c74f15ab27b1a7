/// The monotonic timer behind the elapsed seconds the routines return.
#pragma once

#include <chrono>

namespace rdovani {

/// Reads the monotonic clock when built and again on each `elapsed_seconds` call.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}

  /// Returns whole seconds plus nanoseconds / 1e9 since construction; 0 when the clock has not
  /// advanced.
  double elapsed_seconds() const {
    const auto now = std::chrono::steady_clock::now();
    if (now <= start_) return 0.0;
    const auto d = now - start_;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
    return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace rdovani
