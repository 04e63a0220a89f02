// The folder tree's mark of the active document: where a row's highlight sits, how it slides,
// which row shows the document, and how the mark follows the document.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "explorer_panel/tree_mark.h"

using namespace kova;
using namespace kova::explorer_panel;
namespace fs = std::filesystem;

namespace {

// Exercises the highlight on the active document's row, from its geometry up to the full update.
// tree_highlight_anchor turns a depth and a row into a point, tree_highlight_position eases
// between two such points, find_tree_selection picks the row, and follow_tree_mark updates the
// selection and the highlight it is given. Time is passed in as a value, so no test waits. The
// anchors fit 32 + 12 * depth and 8 + 30 * row: depth 2 and row 5 give (56, 158).
TEST(TreeMark, HighlightAnchorOfARow) {
  EXPECT_EQ(tree_highlight_anchor(2, 5), QPointF(56, 158));
  EXPECT_EQ(tree_highlight_anchor(0, 0), QPointF(32, 8));
}

TEST(TreeMark, HighlightEasesToItsEnd) {
  const framework::Instant start{};
  TreeHighlight h{1, QPointF(0, 0), QPointF(0, 100), start};
  EXPECT_EQ(tree_highlight_position(h, start), QPointF(0, 0));
  // Halfway through the 180 ms a cubic ease-out has covered 1 - 0.5^3 = 0.875 of the way, hence
  // 87.5 of 100.
  EXPECT_NEAR(tree_highlight_position(h, start + framework::Millis(90)).y(), 87.5, 1e-6);
  EXPECT_EQ(tree_highlight_position(h, start + framework::Millis(180)), QPointF(0, 100));
  // Past its end the slide holds the final position instead of running on.
  EXPECT_EQ(tree_highlight_position(h, start + framework::Millis(500)), QPointF(0, 100));
}

TEST(TreeMark, RowOfTheDocument) {
  const fs::path root = "/notes";
  // Each entry is a depth, a path, an optional second path and a folder flag. The root isn't
  // listed but takes display row 0, so list index 0 is row 1 and /notes/link.md at index 3 is row
  // 4.
  const std::vector<TreeRow> rows = {
      {1, "/notes/a.md", std::nullopt, false},
      {1, "/notes/sub", std::nullopt, true},
      {2, "/notes/sub/b.md", std::nullopt, false},
      {1, "/notes/link.md", fs::path("/notes/target.md"), false},
  };
  struct Case {
    const char* name;
    std::optional<fs::path> root;
    // Folder that holds the inline editor. Its extra row counts only while that folder is in
    // expanded, and sits directly below it: with /notes/sub on row 2 the editor takes row 3 and
    // b.md moves from 3 to 4, while a.md above stays on 1.
    std::optional<fs::path> editor_parent;
    std::set<fs::path> expanded;
    fs::path document;
    std::optional<TreeSelection> expected;
  } cases[] = {
      {"a file at list index 0", root, std::nullopt, {}, "/notes/a.md", TreeSelection{"/notes/a.md", 1, 1}},
      {"a nested file", root, std::nullopt, {}, "/notes/sub/b.md", TreeSelection{"/notes/sub/b.md", 3, 2}},
      {"by its second path", root, std::nullopt, {}, "/notes/target.md", TreeSelection{"/notes/target.md", 4, 1}},
      {"a folder never matches", root, std::nullopt, {}, "/notes/sub", std::nullopt},
      {"no row", root, std::nullopt, {}, "/elsewhere.md", std::nullopt},
      {"no open folder", std::nullopt, std::nullopt, {}, "/notes/a.md", std::nullopt},
      {"an editor row under the expanded root shifts", root, root, {root}, "/notes/a.md",
       TreeSelection{"/notes/a.md", 2, 1}},
      {"under a collapsed root it does not", root, root, {}, "/notes/a.md", TreeSelection{"/notes/a.md", 1, 1}},
      {"under an expanded folder it shifts the rows below", root, fs::path("/notes/sub"), {"/notes/sub"},
       "/notes/sub/b.md", TreeSelection{"/notes/sub/b.md", 4, 2}},
      {"but not the rows above", root, fs::path("/notes/sub"), {"/notes/sub"}, "/notes/a.md",
       TreeSelection{"/notes/a.md", 1, 1}},
  };
  for (const auto& c : cases) {
    TreeView tree;
    tree.root = c.root;
    tree.rows = rows;
    tree.expanded = c.expanded;
    if (c.editor_parent) tree.inline_editor = TreeInlineEditor{*c.editor_parent};
    EXPECT_EQ(find_tree_selection(tree, c.document), c.expected) << c.name;
  }
}

// Moving the mark between rows 1 and 2 of a tree whose viewport shows rows 0..`visible`-1.
TEST(TreeMark, FollowingSlidesOnlyBetweenVisibleRowsAndSaysWhetherAnythingChanged) {
  const framework::Instant t0{};
  const TreeSelection at_a{"/n/a.md", 1, 1};
  const TreeSelection at_b{"/n/b.md", 2, 1};
  struct Case {
    const char* name;
    std::optional<TreeSelection> old;
    std::optional<fs::path> document;
    // Decides what an unchanged row means: with it set, staying on a.md returns false; without it
    // the same selection returns true. Neither case scrolls.
    bool follow;
    bool reduced;
    // A height of 50 ends above row 2, whose anchor is at 8 + 30 * 2 = 68, so the tree scrolls and
    // the mark jumps. A height of 0 is a hidden tree, which does neither.
    double viewport;
    // A slide begun earlier. Started 90 ms before t0 it stands at 87.5, and the new slide begins
    // there so that the mark doesn't jump; started 180 ms before, it is over and the old row's
    // anchor is used.
    std::optional<TreeHighlight> running;
    bool changed;
    std::optional<TreeSelection> selection;
    std::optional<QPointF> slide_from;  // none: no slide afterwards
    std::vector<uint32_t> scrolls;
  } cases[] = {
      {"a first mark does not slide", std::nullopt, "/n/a.md", true, false, 600, {}, true, at_a, {}, {1}},
      {"between visible rows it slides", at_a, "/n/b.md", true, false, 600, {}, true, at_b,
       tree_highlight_anchor(1, 1), {2}},
      {"from where a running slide is", at_a, "/n/b.md", true, false, 600,
       TreeHighlight{7, QPointF(0, 0), QPointF(0, 100), t0 - framework::Millis(90)}, true, at_b, QPointF(0, 87.5),
       {2}},
      {"a finished slide starts at the old row", at_a, "/n/b.md", true, false, 600,
       TreeHighlight{7, QPointF(0, 0), QPointF(0, 100), t0 - framework::Millis(180)}, true, at_b,
       tree_highlight_anchor(1, 1), {2}},
      {"under reduced motion it jumps", at_a, "/n/b.md", true, true, 600, {}, true, at_b, {}, {2}},
      {"a row below the viewport scrolls without a slide", at_a, "/n/b.md", true, false, 50, {}, true, at_b, {},
       {2}},
      {"a hidden tree neither slides nor scrolls", at_a, "/n/b.md", true, false, 0, {}, true, at_b, {}, {}},
      {"the same row while following changes nothing", at_a, "/n/a.md", true, false, 600,
       TreeHighlight{7, QPointF(0, 0), QPointF(0, 100), t0}, false, at_a, QPointF(0, 0), {}},
      {"the same row without following is shown again", at_a, "/n/a.md", false, false, 600, {}, true, at_a, {}, {}},
      {"no mark and no row while following changes nothing", std::nullopt, "/n/c.md", true, false, 600, {}, false,
       std::nullopt, {}, {}},
      {"a document without a row drops the mark", at_a, "/n/c.md", true, false, 600, {}, true, std::nullopt, {},
       {}},
      {"no document drops the mark", at_a, std::nullopt, false, false, 600, {}, true, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> scrolls;
    TreeView tree;
    tree.root = fs::path("/n");
    tree.rows = {{1, "/n/a.md", std::nullopt, false}, {1, "/n/b.md", std::nullopt, false}};
    tree.viewport_height = c.viewport;
    tree.scroll_to = [&](uint32_t row) { scrolls.push_back(row); };
    std::optional<TreeSelection> selection = c.old;
    std::optional<TreeHighlight> highlight = c.running;
    // Starts at 41, so a new slide must take id 42 and an update without a slide must leave the
    // counter alone.
    uint64_t counter = 41;
    EXPECT_EQ(follow_tree_mark(tree, c.document, {c.follow, c.reduced, t0}, {selection, highlight}, counter),
              c.changed);
    EXPECT_EQ(selection, c.selection);
    EXPECT_EQ(scrolls, c.scrolls);
    if (c.slide_from) {
      ASSERT_TRUE(highlight);
      EXPECT_NEAR(highlight->from.y(), c.slide_from->y(), 1e-6);
      EXPECT_EQ(highlight->from.x(), c.slide_from->x());
      // When nothing changed, the earlier slide is expected to go on, so the checks for a new
      // target, id and start time don't apply.
      if (c.changed) {
        EXPECT_EQ(highlight->to, tree_highlight_anchor(1, 2));
        EXPECT_EQ(highlight->id, 42u);
        EXPECT_EQ(highlight->started, t0);
      }
    } else {
      EXPECT_FALSE(highlight);
      EXPECT_EQ(counter, 41u);
    }
  }
}

}  // namespace
