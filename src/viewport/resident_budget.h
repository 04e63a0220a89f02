// The process-wide record of what every editor pane keeps resident, held against the shared
// limits (32 views, 1 MiB of source, 64 MiB of memory). Each pane owns a handle; the entry
// lives exactly as long as the handle.
//
//   resident_budget::ResidentBudgetHandle budget;                    // one per pane
//   if (resident_budget::charge(budget, {1, len, len}, in_visible_band)) load(window);
//   resident_budget::record(budget, usage_of_pane);                  // after every change
//   bool shrink = resident_budget::over_limits(budget);
//
// Every operation takes the registry's mutex for its whole duration, so a charge is atomic
// with respect to other charges. Sums are exact (no wrap), entries saturate at 2^64 - 1.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "app/policies.h"

namespace kova::resident_budget {

using ResidentLimits = policies::ResidentLimits;

struct ResidentUsage {
  uint64_t views = 0;
  uint64_t source_bytes = 0;
  uint64_t resident_bytes = 0;

  bool operator==(const ResidentUsage&) const = default;
};

class ResidentBudgetHandle;

class ResidentBudget {
 public:
  explicit ResidentBudget(const ResidentLimits& limits) : limits_(limits) {}

  // The registry every pane shares, created on first use with the shared limits.
  static std::shared_ptr<ResidentBudget> shared();

  const ResidentLimits& limits() const { return limits_; }
  // Field-wise sums over every entry, each at most 2^64 - 1.
  ResidentUsage totals() const;
  size_t entry_count() const;

 private:
  friend class ResidentBudgetHandle;
  friend void record(const ResidentBudgetHandle&, const ResidentUsage&);
  friend bool charge(const ResidentBudgetHandle&, const ResidentUsage&, bool);
  friend bool over_limits(const ResidentBudgetHandle&);

  const ResidentLimits limits_;
  mutable std::mutex mutex_;
  std::map<uint64_t, ResidentUsage> entries_;
};

// A pane's entry: a key from a process-wide counter on a shared registry. Dropping the handle
// removes the entry; a moved-from handle owns nothing.
class ResidentBudgetHandle {
 public:
  ResidentBudgetHandle() : ResidentBudgetHandle(ResidentBudget::shared()) {}
  explicit ResidentBudgetHandle(std::shared_ptr<ResidentBudget> registry);
  ~ResidentBudgetHandle();
  ResidentBudgetHandle(ResidentBudgetHandle&& other) noexcept;
  ResidentBudgetHandle& operator=(ResidentBudgetHandle&& other) noexcept;
  ResidentBudgetHandle(const ResidentBudgetHandle&) = delete;
  ResidentBudgetHandle& operator=(const ResidentBudgetHandle&) = delete;

  uint64_t key() const { return key_; }
  const std::shared_ptr<ResidentBudget>& registry() const { return registry_; }

 private:
  void release();

  std::shared_ptr<ResidentBudget> registry_;
  uint64_t key_ = 0;
};

// Sets the handle's entry to `usage`, inserting or replacing it. Never refuses.
void record(const ResidentBudgetHandle& handle, const ResidentUsage& usage);
// Adds `delta` to the handle's entry unless, without `force`, some total plus delta would pass
// its limit (reaching it exactly is allowed); a refusal changes nothing.
bool charge(const ResidentBudgetHandle& handle, const ResidentUsage& delta, bool force);
// Whether some total is above its limit.
bool over_limits(const ResidentBudgetHandle& handle);

}  // namespace kova::resident_budget
