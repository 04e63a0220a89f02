/*
 * Checks how residency charges add up across panes that share a registry. Each handle keys at most
 * one entry: record replaces it, charge adds to it, and dropping the handle takes it out again.
 * Limits are judged on the sum of the entries, so one pane's overrun blocks the others. An
 * unforced charge that would take a field past its limit is refused whole, while a forced one is
 * booked regardless. Apart from the checks of the shared registry and of keys, the budget tests
 * build a private registry with small limits. The last two tests pin the embedded documents and
 * what is read from them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded_files.h"
#include "viewport/resident_budget.h"

namespace kova::resident_budget {
namespace {

constexpr uint64_t kMiB = 1'048'576;
// Views, source bytes and resident bytes, in that order; small enough for a test to reach a limit
// exactly and then step one past it.
constexpr ResidentLimits kSmallLimits{4, 100, 1000};

// Each call makes a new registry, so entries of one test cannot count against another's limits.
std::shared_ptr<ResidentBudget> small_registry() { return std::make_shared<ResidentBudget>(kSmallLimits); }

TEST(ResidentBudget, SharedRegistryUsesTheCompiledInLimits) {
  const auto registry = ResidentBudget::shared();
  EXPECT_EQ(registry, ResidentBudget::shared());
  EXPECT_EQ(registry->limits(), (ResidentLimits{32, kMiB, 64 * kMiB}));
  // A handle built without a registry joins the shared one. The exact-limit charge below therefore
  // needs that registry to hold no other entries while this test runs.
  ResidentBudgetHandle pane;
  EXPECT_EQ(pane.registry(), registry);
  EXPECT_FALSE(over_limits(pane));
  EXPECT_TRUE(charge(pane, {32, kMiB, 64 * kMiB}, false));  // exactly every limit
  EXPECT_FALSE(over_limits(pane));
  EXPECT_FALSE(charge(pane, {0, 1, 0}, false));
}

TEST(ResidentBudget, HandlesTakeDistinctKeys) {
  ResidentBudgetHandle a, b;
  // This handle belongs to another registry than b, and their keys still differ.
  ResidentBudgetHandle c(small_registry());
  EXPECT_NE(a.key(), b.key());
  EXPECT_NE(b.key(), c.key());
}

// Each row charges a fresh two-pane registry (limits 4 views, 100 source, 1000 resident) whose
// other pane already holds `held`.
struct ChargeCase {
  const char* name;
  ResidentUsage held;
  ResidentUsage delta;
  bool force;
  // Both the expected return value and the switch that decides whether delta shows up in the
  // totals.
  bool charged;
  // Can be true for a refused charge too, when held alone was already past a limit.
  bool over_after;
};

class ChargeTest : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(ChargeTest, AgainstTheSums) {
  const ChargeCase& c = GetParam();
  auto registry = small_registry();
  ResidentBudgetHandle other(registry), pane(registry);
  // record does not test the limits, which lets a row start out over them, such as 5 views of 4.
  record(other, c.held);
  EXPECT_EQ(charge(pane, c.delta, c.force), c.charged) << c.name;
  EXPECT_EQ(over_limits(pane), c.over_after) << c.name;
  // A refusal must leave the totals at held; no field of delta may be booked in part.
  const ResidentUsage expected = c.charged ? ResidentUsage{c.held.views + c.delta.views,
                                                           c.held.source_bytes + c.delta.source_bytes,
                                                           c.held.resident_bytes + c.delta.resident_bytes}
                                           : c.held;
  EXPECT_EQ(registry->totals(), expected) << c.name;
}

// Rows come in pairs around each limit: 60 + 40 source bytes reach 100 and pass, 60 + 41 make 101
// and fail. In the last row only the source bytes are too many, yet the view and the resident byte
// that would fit are refused with them.
INSTANTIATE_TEST_SUITE_P(
    Table, ChargeTest,
    ::testing::Values(ChargeCase{"empty registry, below", {}, {1, 10, 10}, false, true, false},
                      ChargeCase{"empty registry, all at the limits", {}, {4, 100, 1000}, false, true, false},
                      ChargeCase{"views to the limit", {3, 0, 0}, {1, 0, 0}, false, true, false},
                      ChargeCase{"one view more", {3, 0, 0}, {2, 0, 0}, false, false, false},
                      ChargeCase{"source to the limit", {0, 60, 0}, {0, 40, 0}, false, true, false},
                      ChargeCase{"one source byte more", {0, 60, 0}, {0, 41, 0}, false, false, false},
                      ChargeCase{"one source byte more, forced", {0, 60, 0}, {0, 41, 0}, true, true, true},
                      ChargeCase{"resident to the limit", {0, 0, 999}, {0, 0, 1}, false, true, false},
                      ChargeCase{"one resident byte more", {0, 0, 999}, {0, 0, 2}, false, false, false},
                      ChargeCase{"a zero charge while over", {5, 0, 0}, {}, false, false, true},
                      ChargeCase{"a zero charge while over, forced", {5, 0, 0}, {}, true, true, true},
                      ChargeCase{"one field over refuses all", {0, 0, 0}, {1, 101, 1}, false, false, false}));

TEST(ResidentBudget, AfterAForcedOverrunEveryUnforcedChargeFails) {
  auto registry = small_registry();
  ResidentBudgetHandle a(registry), b(registry);
  ASSERT_TRUE(charge(a, {1, 90, 10}, false));
  ASSERT_TRUE(charge(b, {1, 20, 10}, true));  // the visible band: 110 of 100 source bytes
  EXPECT_TRUE(over_limits(a));
  // Even a zero charge, or one to a field with room left, is refused while another field is over,
  // and it is refused for both panes.
  for (ResidentUsage delta : {ResidentUsage{}, ResidentUsage{1, 0, 0}, ResidentUsage{0, 0, 1}}) {
    EXPECT_FALSE(charge(a, delta, false));
    EXPECT_FALSE(charge(b, delta, false));
  }
  EXPECT_EQ(registry->totals(), (ResidentUsage{2, 110, 20}));
  record(b, {1, 10, 10});  // re-recorded lower
  EXPECT_FALSE(over_limits(a));
  // The sum is now 90 + 10 = 100 source bytes, exactly the limit, so charging works again.
  EXPECT_TRUE(charge(a, {0, 0, 0}, false));
}

TEST(ResidentBudget, RecordReplacesAndADroppedHandleNoLongerCounts) {
  auto registry = small_registry();
  ResidentBudgetHandle keep(registry);
  std::optional<ResidentBudgetHandle> pane(std::in_place, registry);
  record(*pane, {2, 50, 500});
  // The same figures a second time must not double the totals.
  record(*pane, {2, 50, 500});
  EXPECT_EQ(registry->totals(), (ResidentUsage{2, 50, 500}));
  // Unlike record, charge adds: 2 + 3 = 5 views, one past the limit of 4.
  ASSERT_TRUE(charge(*pane, {3, 0, 0}, true));
  EXPECT_TRUE(over_limits(keep));
  pane.reset();
  // Zero, not one: asking over_limits through keep has not created an entry for it.
  EXPECT_EQ(registry->entry_count(), 0u);
  EXPECT_EQ(registry->totals(), ResidentUsage{});
  EXPECT_FALSE(over_limits(keep));
  EXPECT_TRUE(charge(keep, {4, 100, 1000}, false));
}

TEST(ResidentBudget, AMovedHandleKeepsItsEntryOnce) {
  auto registry = small_registry();
  ResidentBudgetHandle a(registry);
  record(a, {1, 1, 1});
  const uint64_t key = a.key();
  ResidentBudgetHandle b(std::move(a));
  EXPECT_EQ(b.key(), key);
  EXPECT_EQ(registry->entry_count(), 1u);
  {
    ResidentBudgetHandle c(registry);
    record(c, {1, 1, 1});
    c = std::move(b);  // c's own entry goes, b's stays under c
    EXPECT_EQ(registry->entry_count(), 1u);
    EXPECT_EQ(c.key(), key);
  }
  // Only c's destruction removed the entry; a and b are still in scope but were moved from.
  EXPECT_EQ(registry->entry_count(), 0u);
}

TEST(ResidentBudget, RemovingAMissingEntryChangesNothing) {
  auto registry = small_registry();
  ResidentBudgetHandle keep(registry);
  record(keep, {1, 2, 3});
  {
    ResidentBudgetHandle never_recorded(registry);  // no entry to remove when it goes
  }
  EXPECT_EQ(registry->entry_count(), 1u);
  EXPECT_EQ(registry->totals(), (ResidentUsage{1, 2, 3}));
  {
    // A moved-from handle owns no entry any more: its removal finds nothing.
    ResidentBudgetHandle moved(registry);
    record(moved, {1, 1, 1});
    ResidentBudgetHandle taker(std::move(moved));
    // Locals die in reverse order, so gone removes the entry first, then taker and moved go
    // without touching keep's.
    ResidentBudgetHandle gone(std::move(taker));
  }
  EXPECT_EQ(registry->entry_count(), 1u);
  EXPECT_EQ(registry->totals(), (ResidentUsage{1, 2, 3}));
}

TEST(ResidentBudget, HugeForcedChargesNeitherWrapNorHideTheOverrun) {
  auto registry = small_registry();
  ResidentBudgetHandle a(registry), b(registry);
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  ASSERT_TRUE(charge(a, {0, max, 0}, true));
  ASSERT_TRUE(charge(a, {0, max, 0}, true));  // the entry saturates
  // In plain 64-bit arithmetic max + 2 would come out as 1, which looks well within the limit of
  // 100. The total has to stay at max instead.
  ASSERT_TRUE(charge(b, {0, 2, 0}, true));    // the sum passes 2^64 without wrapping to small
  EXPECT_TRUE(over_limits(a));
  EXPECT_FALSE(charge(b, {0, 0, 0}, false));
  EXPECT_EQ(registry->totals().source_bytes, max);
}

TEST(ResidentBudget, ChargesFromManyThreadsNeverPassTheLimit) {
  auto registry = small_registry();
  std::vector<ResidentBudgetHandle> panes;
  // All handles are in place before a thread starts, because growing the vector may move its
  // elements and the threads hold references to them.
  for (int i = 0; i < 8; ++i) panes.emplace_back(registry);
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (auto& pane : panes) {
    threads.emplace_back([&] {
      // 8 threads try 50 times each, 400 bytes against a limit of 100. Exactly 100 grants come out
      // only if checking the sum and adding to it are one step; otherwise two threads could both
      // take the last byte.
      for (int i = 0; i < 50; ++i) granted += charge(pane, {0, 1, 0}, false) ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 100);
  EXPECT_EQ(registry->totals().source_bytes, 100u);
}

// The comparison is byte for byte, CRLF line ends included, so a change to either embedded
// document needs the same change here.
TEST(ResidentLimitsDocument, IsCompiledInVerbatim) {
  EXPECT_EQ(assets::resident_limits_json(),
            "{\r\n"
            "  \"mount\": { \"bytes\": 1048576, \"layoutUnits\": 6000, \"returnBytes\": 838860, "
            "\"returnLayoutUnits\": 4800, \"idleMilliseconds\": 2000 },\r\n"
            "  \"resident\": { \"views\": 32, \"sourceBytes\": 1048576, \"domNodes\": 20000, "
            "\"imageBytes\": 134217728 }\r\n"
            "}\r\n");
  EXPECT_EQ(assets::viewport_policy_json(),
            "{\r\n  \"baseScreens\": 3,\r\n  \"forwardScreens\": 6,\r\n  \"retainScreens\": 3,\r\n"
            "  \"quietMs\": 300,\r\n  \"batchMs\": 4,\r\n  \"groupBytes\": 32768,\r\n  \"groupBlocks\": 64\r\n}\r\n");
}

TEST(ResidentLimitsDocument, OnlyViewsAndSourceBytesAreRead) {
  std::string doc(assets::resident_limits_json());
  // Each search takes the first match, so the order and spelling matter: the quoted "bytes" key
  // hits the mount section and not sourceBytes, and "2000" finds idleMilliseconds before the
  // longer 20000. A text that is not found would make replace throw.
  for (auto [from, to] : {std::pair{"134217728", "1"}, std::pair{"\"bytes\": 1048576", "\"bytes\": 7"},
                          std::pair{"6000", "1"}, std::pair{"838860", "0"}, std::pair{"2000", "9"}}) {
    doc.replace(doc.find(from), std::string(from).size(), to);
  }
  const auto r = policies::read_resident_limits(doc);
  ASSERT_TRUE(r.value) << r.error;
  // The 64 MiB of resident bytes stand nowhere in the document, and changing imageBytes does not
  // move them.
  EXPECT_EQ(*r.value, (ResidentLimits{32, kMiB, 64 * kMiB}));
}

}  // namespace
}  // namespace kova::resident_budget
