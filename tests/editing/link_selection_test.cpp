// Links over selections: the request's joined text, and a property: linking random selections
// of formatted paragraphs and removing the links again gives back the original bytes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "editing/link_edit.h"
#include "editing/link_selection.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

// Checks that a link laid over a selection can be taken off again without a trace. Text is parsed
// into a window, link_at_selection reads a request from it, apply_link turns the request into an
// edit plan, and the plan is written into a plain string. That string has to be parsed again
// before the next request, because a window describes only the text it was parsed from. Positions
// passed in are document positions, so the window's base is added there and subtracted when edits
// are applied.
parse::ParsedWindow lsel_window(std::string text, uint64_t base) {
  WindowIdentity id;
  id.window_start = base;
  id.window_end = base + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), {});
}

// Works from the last edit to the first, so a replacement of another length does not shift the
// positions still to be used. This relies on the plan's edits being in ascending order.
std::string lsel_applied(std::string text, const host::EditPlan& plan, uint64_t base) {
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend(); ++it)
    text.replace(it->start - base, it->end - it->start, it->text);
  return text;
}

TEST(LinkSelection, RequestJoinsSegmentTexts) {
  const auto w = lsel_window("a **one**\n\n*two* b\n", 50);
  auto req = link_edit::link_at_selection(w, 52, 66);
  ASSERT_TRUE(req);
  EXPECT_TRUE(req->spans_selection);
  EXPECT_EQ(req->text, "one\ntwo");
  EXPECT_FALSE(req->is_link);
  // The selection was given in document positions, but node_range counts from the window start: 52
  // - 50 = 2 and 66 - 50 = 16.
  EXPECT_EQ(req->node_range, (std::pair<uint64_t, uint64_t>(2, 16)));
  auto back = link_edit::link_at_selection(w, 66, 52);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->reversed);
}

TEST(LinkSelection, LinkThenRemoveRestoresRandomSelections) {
  const char* tokens[] = {"word", "**bold**", "*it*", "`co de`", "~~del~~", "x_y", "&amp;", "\\*", "中文", " ", " ", "\n"};
  std::mt19937 rng(54);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int n = 3 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      text += tokens[rng() % std::size(tokens)];
      if (rng() % 5 == 0) text += "\n\n";
    }
    text += "\n";
    const uint64_t base = round % 2 ? 1000 : 0;
    const auto w = lsel_window(text, base);
    // These are byte offsets, so an end can fall inside a multi-byte character. Both stay below
    // the size, which keeps the final line feed out of the selection.
    uint64_t lo = rng() % text.size(), hi = rng() % text.size();
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) continue;
    // A round is dropped when an end lies strictly inside a code span, backticks included; an end
    // exactly on the span's edge is kept.
    bool cuts_code = false;
    for (const InlineMark& m : w.marks)
      if (m.format == InlineFormat::Code && ((m.open_start < lo && lo < m.close_end) || (m.open_start < hi && hi < m.close_end)))
        cuts_code = true;
    if (cuts_code) continue;
    auto req = link_edit::link_at_selection(w, base + lo, base + hi);
    if (!req || !req->spans_selection) continue;  // refused edges and the like
    auto linked = link_edit::apply_link(*req, w, req->text, "https://x");
    if (!linked) continue;
    if (linked->edits.empty()) continue;
    const std::string after = lsel_applied(text, *linked, base);
    const auto w2 = lsel_window(after, base);
    auto req2 = link_edit::link_at_selection(w2, linked->anchor, linked->head);
    ASSERT_TRUE(req2) << text << " [" << lo << "," << hi << ") -> " << after;
    auto removed = link_edit::apply_link(*req2, w2, req2->text, std::nullopt);
    ASSERT_TRUE(removed) << after;
    EXPECT_EQ(lsel_applied(after, *removed, base), text) << "[" << lo << "," << hi << ") via " << after;
    ++checked;
  }
  // Rounds can be skipped at several points above, so this keeps the property from passing with
  // hardly any selection tried.
  EXPECT_GT(checked, 50);
}

}  // namespace
}  // namespace kova
