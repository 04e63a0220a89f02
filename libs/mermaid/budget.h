// Work limits of one render: the size budgets and the deadline.
//
//   StepBudget budget(deadline);
//   for (...) budget.step();        // throws Abort once the deadline has passed
//
// The clock is read only every kCheckInterval steps, so a check costs a counter
// increment; a render therefore stops at most one interval after its deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kova::mermaid {

inline constexpr size_t kMaxNodes = 2000;
inline constexpr size_t kMaxEdges = 4000;
inline constexpr size_t kMaxLabelChars = 1000;
// Not budgets of the diagram language, but of the work it can ask for: subgraphs
// are boxes laid out like nodes, and long edges become chains of bend points.
inline constexpr size_t kMaxSubgraphs = 2000;
inline constexpr size_t kMaxBends = 250000;

using TimePoint = std::chrono::steady_clock::time_point;

struct Deadline {
  TimePoint at;
  // Empty: std::chrono::steady_clock::now. Tests pass a clock of their own.
  std::function<TimePoint()> clock;
};

// Ends a render from deep inside a stage; render() turns it into its error text.
struct Abort {
  std::string message;
};

class StepBudget {
 public:
  static constexpr uint64_t kCheckInterval = 1000;

  explicit StepBudget(std::optional<Deadline> deadline = std::nullopt) : deadline_(std::move(deadline)) {}

  void step(uint64_t n = 1) {
    steps_ += n;
    if (!deadline_ || steps_ < next_check_) return;
    next_check_ = (steps_ / kCheckInterval + 1) * kCheckInterval;
    ++checks_;
    TimePoint now = deadline_->clock ? deadline_->clock() : std::chrono::steady_clock::now();
    if (now >= deadline_->at) throw Abort{"the render passed its deadline"};
  }

  uint64_t steps() const { return steps_; }
  uint64_t checks() const { return checks_; }

 private:
  std::optional<Deadline> deadline_;
  uint64_t steps_ = 0;
  uint64_t next_check_ = kCheckInterval;
  uint64_t checks_ = 0;
};

}  // namespace kova::mermaid
