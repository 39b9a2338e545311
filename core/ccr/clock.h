// The monotonic time source of the CCR stores, injectable so that tests can
// step time by exact amounts.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace pendrel::ccr {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // The current instant; never goes backwards for the real clock.
  virtual Instant now() const noexcept = 0;
};

// std::chrono::steady_clock. One shared instance serves every store.
class SteadyClock final : public Clock {
 public:
  Instant now() const noexcept override { return std::chrono::steady_clock::now(); }
  static std::shared_ptr<const Clock> shared() {
    static const std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>();
    return clock;
  }
};

// A clock that starts at the clock's epoch and moves only when told to; safe
// to read and advance from any thread.
class ManualClock final : public Clock {
 public:
  Instant now() const noexcept override {
    return Instant(Duration(ticks_.load(std::memory_order_acquire)));
  }
  void advance(Duration by) noexcept { ticks_.fetch_add(by.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<Duration::rep> ticks_{0};
};

}  // namespace pendrel::ccr
