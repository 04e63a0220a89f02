// Object drafts: a commit writes only over the text the draft was made from, in the window it
// was made in.
#include <gtest/gtest.h>

#include "document_host/projection.h"
#include "editing/object_draft.h"

namespace kova {
namespace {

std::shared_ptr<const host::WindowModel> window(std::string text, uint64_t start = 100, uint64_t revision = 3,
                                                uint64_t generation = 2) {
  const uint64_t end = start + text.size();
  return host::make_model(WindowIdentity{"doc", "v1", revision, generation, 0, start, end}, std::move(text), {}, {});
}

TEST(ObjectDraft, CaptureTakesOnlyCharacterBoundaryRangesOfTheWindow) {
  const auto w = window("a 中 $x$");  // 中 is bytes 2..5
  EXPECT_FALSE(ObjectDraft::capture(*w, 3, 5, ObjectKind::InlineMath));
  EXPECT_FALSE(ObjectDraft::capture(*w, 6, 5, ObjectKind::InlineMath));
  EXPECT_FALSE(ObjectDraft::capture(*w, 6, w->length() + 1, ObjectKind::InlineMath));
  // A range ending at the very end of the window is valid.
  const auto d = ObjectDraft::capture(*w, 6, w->length(), ObjectKind::InlineMath);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->captured_text, "$x$");
  EXPECT_EQ(d->draft_text, "$x$");
  EXPECT_EQ(d->identity, w->identity);
  EXPECT_EQ(d->kind, ObjectKind::InlineMath);
}

TEST(ObjectDraft, CommitReplacesTheRangeAndPutsTheCaretAfterIt) {
  const auto w = window("see $x$ here");
  const auto d = ObjectDraft::capture(*w, 4, 7, ObjectKind::InlineMath);
  ASSERT_TRUE(d);
  const auto plan = ObjectDraft::plan_commit(*d, *w, "$y+1$");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->edits.size(), 1u);
  EXPECT_EQ(plan->edits[0], (host::Replacement{"$y+1$", 104, 107}));
  EXPECT_EQ(plan->anchor, 109u);
  EXPECT_EQ(plan->head, 109u);
  // Unchanged text: no replacement, the caret after the object.
  const auto same = ObjectDraft::plan_commit(*d, *w, "$x$");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->edits.empty());
  EXPECT_EQ(same->head, 107u);
  // An empty range captures an empty object; an empty commit changes nothing.
  const auto empty = ObjectDraft::capture(*w, 3, 3, ObjectKind::Link);
  ASSERT_TRUE(empty);
  const auto none = ObjectDraft::plan_commit(*empty, *w, "");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->edits.empty());
  EXPECT_EQ(none->head, 103u);
}

TEST(ObjectDraft, ACommitAfterTheWindowMovedIsStale) {
  const auto w = window("see $x$ here");
  const auto d = ObjectDraft::capture(*w, 4, 7, ObjectKind::InlineMath);
  ASSERT_TRUE(d);
  // Another revision or index generation, the object's text unchanged.
  EXPECT_EQ(ObjectDraft::plan_commit(*d, *window("see $x$ here", 100, 4), "$y$").error(), EditWindowError::stale());
  EXPECT_EQ(ObjectDraft::plan_commit(*d, *window("see $x$ here", 100, 3, 3), "$y$").error(),
            EditWindowError::stale());
  // The identity kept, one byte more before the object: the range no longer holds its text.
  auto shifted = std::make_shared<host::WindowModel>(*window("see  $x$ here"));
  shifted->identity = w->identity;
  EXPECT_EQ(ObjectDraft::plan_commit(*d, *shifted, "$y$").error(), EditWindowError::stale());
  // The range cut by a shorter text.
  auto shorter = std::make_shared<host::WindowModel>(*window("see $x"));
  shorter->identity = w->identity;
  EXPECT_EQ(ObjectDraft::plan_commit(*d, *shorter, "$y$").error(), EditWindowError::stale());
}

TEST(ObjectDraft, ObjectsInsideTableCellsAndHeadings) {
  const auto w = window("# a $x$\n\n| $p$ | b |\n| - | - |\n| c | d |\n\n<table data-kova-table=\"semantic\"><tbody><tr><td><p>q <span class=\"math-inline\" data-tex=\"q\">$q$</span></p></td></tr></tbody></table>\n\nplain $z$\n");
  const std::string& t = *w->text;
  auto at = [&](std::string_view s) { return t.find(s); };
  const auto& parsed = *w->parsed;
  EXPECT_TRUE(ObjectDraft::in_cell_or_heading(at("$x$"), at("$x$") + 3, parsed));
  EXPECT_TRUE(ObjectDraft::in_cell_or_heading(at("$p$"), at("$p$") + 3, parsed));
  EXPECT_TRUE(ObjectDraft::in_cell_or_heading(at("$q$"), at("$q$") + 3, parsed));
  EXPECT_FALSE(ObjectDraft::in_cell_or_heading(at("$z$"), at("$z$") + 3, parsed));
}

}  // namespace
}  // namespace kova
