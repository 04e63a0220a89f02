/*
 * Keeps one usage entry per handle in a map guarded by the registry's mutex, and answers limit
 * questions by summing the whole map afresh. A handle gets its key from a process-wide counter;
 * record replaces its entry, charge adds to it, and release erases it. No running total is stored,
 * so replacing or dropping an entry needs no correction elsewhere.
 */
#include "viewport/resident_budget.h"

#include <atomic>
#include <limits>

namespace kova::resident_budget {
namespace {

using BudgetWide = unsigned __int128;

struct WideUsage {
  BudgetWide views = 0;
  BudgetWide source_bytes = 0;
  BudgetWide resident_bytes = 0;
};

// Totals in 128 bits: a few dozen 64-bit entries can never wrap them.
WideUsage budget_sums(const std::map<uint64_t, ResidentUsage>& entries) {
  WideUsage s;
  for (const auto& [key, u] : entries) {
    s.views += u.views;
    s.source_bytes += u.source_bytes;
    s.resident_bytes += u.resident_bytes;
  }
  return s;
}

bool budget_exceeds(const WideUsage& s, const ResidentLimits& l) {
  return s.views > l.views || s.source_bytes > l.source_bytes || s.resident_bytes > l.resident_bytes;
}

uint64_t budget_saturate(BudgetWide v) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  return v > max ? max : static_cast<uint64_t>(v);
}

// Relaxed order is enough for fetch_add to hand out distinct keys; no other data is published
// through this counter.
std::atomic<uint64_t> next_budget_key{0};

}  // namespace

std::shared_ptr<ResidentBudget> ResidentBudget::shared() {
  // The shared_ptr itself lives on the heap and is not destroyed at exit, so panes torn down
  // during static destruction still find the registry.
  static const auto& registry = *new auto(std::make_shared<ResidentBudget>(policies::shared_resident_limits()));
  return registry;
}

ResidentUsage ResidentBudget::totals() const {
  std::lock_guard lock(mutex_);
  const WideUsage s = budget_sums(entries_);
  return {budget_saturate(s.views), budget_saturate(s.source_bytes), budget_saturate(s.resident_bytes)};
}

size_t ResidentBudget::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ResidentBudgetHandle::ResidentBudgetHandle(std::shared_ptr<ResidentBudget> registry)
    : registry_(std::move(registry)), key_(next_budget_key.fetch_add(1, std::memory_order_relaxed)) {}

ResidentBudgetHandle::~ResidentBudgetHandle() { release(); }

// Moving the pointer leaves the other handle without a registry, so its destructor erases nothing
// although its key is still set.
ResidentBudgetHandle::ResidentBudgetHandle(ResidentBudgetHandle&& other) noexcept
    : registry_(std::move(other.registry_)), key_(other.key_) {}

ResidentBudgetHandle& ResidentBudgetHandle::operator=(ResidentBudgetHandle&& other) noexcept {
  if (this != &other) {
    // The old entry must go before the key is overwritten, or nothing could find it again.
    release();
    registry_ = std::move(other.registry_);
    key_ = other.key_;
  }
  return *this;
}

void ResidentBudgetHandle::release() {
  if (!registry_) return;
  std::lock_guard lock(registry_->mutex_);
  registry_->entries_.erase(key_);
  registry_.reset();
}

void record(const ResidentBudgetHandle& handle, const ResidentUsage& usage) {
  ResidentBudget* r = handle.registry().get();
  if (!r) return;
  std::lock_guard lock(r->mutex_);
  r->entries_[handle.key()] = usage;
}

bool charge(const ResidentBudgetHandle& handle, const ResidentUsage& delta, bool force) {
  ResidentBudget* r = handle.registry().get();
  // Without a registry even a forced charge is refused.
  if (!r) return false;
  std::lock_guard lock(r->mutex_);
  if (!force) {
    // The test runs on a local sum of all entries plus the delta. With a limit of 32 views, 31
    // held plus 1 passes and 32 held plus 1 does not.
    WideUsage s = budget_sums(r->entries_);
    s.views += delta.views;
    s.source_bytes += delta.source_bytes;
    s.resident_bytes += delta.resident_bytes;
    if (budget_exceeds(s, r->limits_)) return false;
  }
  // Creates a zero entry on the handle's first charge; coming after the test, it leaves no entry
  // behind on refusal.
  ResidentUsage& e = r->entries_[handle.key()];
  e.views = budget_saturate(BudgetWide{e.views} + delta.views);
  e.source_bytes = budget_saturate(BudgetWide{e.source_bytes} + delta.source_bytes);
  e.resident_bytes = budget_saturate(BudgetWide{e.resident_bytes} + delta.resident_bytes);
  return true;
}

bool over_limits(const ResidentBudgetHandle& handle) {
  ResidentBudget* r = handle.registry().get();
  if (!r) return false;
  std::lock_guard lock(r->mutex_);
  return budget_exceeds(budget_sums(r->entries_), r->limits_);
}

}  // namespace kova::resident_budget
