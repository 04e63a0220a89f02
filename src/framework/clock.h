// Time source of every debounce, timer and animation, injectable for tests.
#pragma once

#include <atomic>
#include <chrono>

namespace kova::framework {

using Instant = std::chrono::steady_clock::time_point;
using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that only moves when a test moves it.
class ManualClock final : public Clock {
 public:
  Instant now() const override { return Instant(std::chrono::nanoseconds(ns_.load())); }
  void advance(std::chrono::nanoseconds d) { ns_ += d.count(); }
  void set(Instant t) { ns_ = t.time_since_epoch().count(); }

 private:
  std::atomic<long long> ns_{0};
};

}  // namespace kova::framework
