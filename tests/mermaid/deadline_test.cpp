// The deadline is checked every 1,000 steps of work, against the given clock.
#include "support.h"

namespace kova::mermaid {
namespace {

// 2,000 nodes in 40 ranks of 50, each linked to two of the next rank: 3,900 edges.
std::string big_graph() {
  std::string s = "flowchart TD\n";
  for (int r = 0; r + 1 < 40; ++r)
    for (int i = 0; i < 50; ++i)
      for (int k = 0; k < 2; ++k)
        s += "n" + std::to_string(r * 50 + i) + " --> n" +
             std::to_string((r + 1) * 50 + (i * 7 + k * 13) % 50) + "\n";
  return s;
}

TEST(MermaidDeadline, StopsAtTheFirstCheckPastTheDeadline) {
  const std::string src = big_graph();
  // Unlimited, the graph renders and costs far more than 15 check intervals.
  RenderResult full = render(src, "", nullptr, "p");
  ASSERT_EQ(full.outcome, Outcome::Svg) << full.error;
  ASSERT_GT(full.steps, 40 * StepBudget::kCheckInterval);
  size_t nodes = 0;
  for (auto& i : full.layout) nodes += i.kind == "node";
  EXPECT_EQ(nodes, 2000u);

  // A clock that moves 10 ms at every reading: the 150 ms deadline is reached at the
  // 15th check, and the render must stop there, not later.
  TimePoint start{};
  int readings = 0;
  Deadline d{start + std::chrono::milliseconds(150),
             [&] { return start + std::chrono::milliseconds(10 * ++readings); }};
  RenderResult r = render(src, "", nullptr, "p", d);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.error, "the render passed its deadline");
  EXPECT_EQ(readings, 15);
  EXPECT_LT(r.steps, full.steps);
  EXPECT_TRUE(r.svg.empty());
}

TEST(MermaidDeadline, StepBudgetReadsTheClockOncePerInterval) {
  TimePoint start{};
  int readings = 0;
  StepBudget b(Deadline{start + std::chrono::hours(1), [&] {
                          ++readings;
                          return start;
                        }});
  for (int i = 0; i < 999; ++i) b.step();
  EXPECT_EQ(readings, 0);
  b.step();
  EXPECT_EQ(readings, 1);
  b.step(2500);  // one check however large the batch
  EXPECT_EQ(readings, 2);
  for (int i = 0; i < 500; ++i) b.step();
  EXPECT_EQ(readings, 3);  // 4,000 crossed
  StepBudget none;
  none.step(1'000'000);
  EXPECT_EQ(none.checks(), 0u);
}

TEST(MermaidDeadline, APassedDeadlineFailsTheRender) {
  Deadline past{std::chrono::steady_clock::now() - std::chrono::seconds(1), {}};
  RenderResult r = render(big_graph(), "", nullptr, "p", past);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_LE(r.steps, 2 * StepBudget::kCheckInterval + 10);
  // A small diagram finishes before its first check.
  EXPECT_EQ(render("graph TD\nA-->B", "", nullptr, "p", past).outcome, Outcome::Svg);
}

}  // namespace
}  // namespace kova::mermaid
