// The TreeDrag model: hover mappings as tables of scripts, validity, plans, settling after a
// drop, highlights and the springs.
#include <gtest/gtest.h>

#include "framework/clock.h"
#include "tree_drag/script.h"
#include "tree_drag/tree_drag.h"

using namespace kova;
using namespace kova::tree_drag;

namespace {

// An expanded explorer tree: a/ with two files, b.md, c/ with e/ holding q.md, then d.md.
constexpr const char* kTree =
    "row 0 d /w/a\n"
    "row 1 f /w/a/x.md\n"
    "row 1 f /w/a/y.md\n"
    "row 0 f /w/b.md\n"
    "row 0 d /w/c\n"
    "row 1 d /w/c/e\n"
    "row 2 f /w/c/e/q.md\n"
    "row 0 f /w/d.md\n";

// Builds the exact line a script prints for one hover, final line break included, so tests can
// compare whole strings. An empty optional becomes null: hover_json("root", {}, 0, true) has
// folder null and slot 0, since a top-level place has no parent folder.
std::string hover_json(const char* kind, std::optional<int> folder, std::optional<int> slot, bool changed) {
  std::string s = std::string("{\"hover\":\"") + kind + "\",\"folder\":" + (folder ? std::to_string(*folder) : "null") +
                  ",\"slot\":" + (slot ? std::to_string(*slot) : "null") + ",\"changed\":" + (changed ? "true" : "false") +
                  "}\n";
  return s;
}

// Gives the last line with its line break kept, so it compares directly with hover_json. For
// "a\nb\n" the end is 3, the search from 2 finds the break at 1, and "b\n" comes back. On empty
// output end - 1 wraps to the largest size, which rfind takes as the whole string, and the result
// is empty.
std::string last_line(const std::string& out) {
  const auto end = out.size() && out.back() == '\n' ? out.size() - 1 : out.size();
  const auto start = out.rfind('\n', end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1);
}

TEST(TreeDragHover, PlainTreeLines) {
  // Dragging d.md (row 7): lines 0..6 are rows 0..6, line 7 is the gap at its own place.
  struct Case {
    float x, y;
    std::string expected;
    const char* why;
  } cases[] = {
      {50, 3, hover_json("root", {}, 0, true), "top 22 % of a folder: before it"},
      {50, 6.7f, hover_json("inside", 0, 1, true), "from 22 % of a folder: its first child"},
      {50, 39, hover_json("inside", 0, 1, true), "upper half of a file: before it"},
      {50, 48, hover_json("inside", 0, 2, true), "lower half of a file: after it"},
      {50, 93, hover_json("inside", 0, 3, true), "top quarter after a/'s last child, right of its indent: a/'s end"},
      {20, 93, hover_json("root", {}, 3, true), "left of the indent: before the line's row"},
      {50, 98, hover_json("root", {}, 3, true), "below the quarter: a file's upper half"},
      {50, 108, hover_json("root", {}, 4, true), "a file's lower half: after it"},
      {50, 135, hover_json("inside", 4, 5, true), "a folder's middle: first child"},
      {50, 152, hover_json("inside", 4, 5, true), "top of a nested folder: before it, in its parent"},
      {50, 400, hover_json("inside", 5, 7, true), "below the list, past the gap: after the last row, in its parent"},
      {50, 215, hover_json("root", {}, 7, false), "the gap line keeps the hover"},
  };
  for (const auto& c : cases) {
    // A new script per case starts each hover from the entry's own place; with one shared drag the
    // changed flag would depend on the case before. std::to_string writes six decimals, so 6.7f
    // reaches the parser as 6.700000, just past 22 % of 30 (6.6).
    const std::string script = std::string(kTree) + "drag /w/d.md\nhover " + std::to_string(c.x) + " " +
                               std::to_string(c.y) + "\n";
    const auto r = run_script(script);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.output, c.expected) << c.why;
  }
}

TEST(TreeDragHover, EdgesOfTheTree) {
  struct Case {
    std::string script;
    std::string expected;  // of the last hover
    const char* why;
  } cases[] = {
      {std::string(kTree) + "drag /w/b.md\nhover 50 213\n", hover_json("inside", 5, 7, true),
       "first line after e/'s last descendant, right of e/'s child indent (46): e/'s end"},
      {std::string(kTree) + "drag /w/b.md\nhover 40 213\n", hover_json("root", {}, 7, true),
       "left of e/'s indent: before d.md"},
      {"row 0 f /w/a.md\nrow 0 d /w/z\ndrag /w/a.md\nhover 40 100\n", hover_json("inside", 1, 2, true),
       "below the list, right of a last folder's indent: appended inside"},
      {"row 0 f /w/a.md\nrow 0 d /w/z\ndrag /w/a.md\nhover 20 100\n", hover_json("root", {}, 2, true),
       "below the list, left of it: after it"},
      {"row 0 f /w/a.md\ndrag /w/a.md\nhover 40 100\n", hover_json("none", {}, {}, true),
       "only the gap left below: nothing"},
      {"drag /w/a.md\nhover 10 10\n", hover_json("none", {}, {}, false), "no rows"},
      {"row 0 d /w/z\ndrag /elsewhere/a.md\nhover 40 5\n", hover_json("none", {}, {}, false),
       "an entry from another list cannot go to the top level"},
      {"row 0 d /w/z\ndrag /elsewhere/a.md\nhover 40 15\n", hover_json("inside", 0, 1, true),
       "but it may go into a folder"},
      {std::string(kTree) + "drag /w/b.md\nhover 50 -40\n", hover_json("root", {}, 0, true), "y clamps at 0"},
  };
  for (const auto& c : cases) {
    const auto r = run_script(c.script);
    ASSERT_FALSE(r.error) << *r.error;
    // Only the last hover counts here, so a script may hover several times before the place under
    // test.
    EXPECT_EQ(last_line(r.output), c.expected) << c.why;
  }
}

TEST(TreeDragHover, FolderDragStaysAmongSiblings) {
  // Dragging c/ (rows 4..6): lines a, x, y, b, gap, d.
  struct Case {
    float y;
    std::string expected;
    const char* why;
  } cases[] = {
      {3, hover_json("root", {}, 0, true), "before a/"},
      {33, hover_json("root", {}, 3, true), "inside a/'s block: after a/, never inside it"},
      {168, hover_json("root", {}, 8, true), "after the last sibling"},
      {125, hover_json("root", {}, 4, false), "the gap line"},
      {400, hover_json("root", {}, 8, true), "past the list: after the last sibling"},
  };
  for (const auto& c : cases) {
    const auto r = run_script(std::string(kTree) + "drag /w/c\nhover 60 " + std::to_string(c.y) + "\n");
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.output, c.expected) << c.why;
  }
  // A nested folder has no other sibling: every place is its own or refused.
  const auto nested = run_script(std::string(kTree) + "drag /w/c/e\nhover 60 3\nhover 60 400\ndrop\n");
  // e/ starts at its own place, inside row 4 at slot 5. The first hover moves it to none and the
  // second brings it back, so both report a change, yet the drop gives no plan because the entry
  // would not move.
  EXPECT_EQ(nested.output, hover_json("none", {}, {}, true) + hover_json("inside", 4, 5, true) + "{\"plan\":null}\n");
}

TEST(TreeDragHover, SectionedLists) {
  // Home navigation: one favourite line and its title (h = 2), the first title at line 2,
  // folders f1 f2, the second title, then the documents.
  const std::string nav =
      "sections 2 1\nrow 0 d /h/f1\nrow 0 d /h/f2\nrow 0 f /h/a.md\nrow 0 f /h/b.md\n";
  struct Case {
    std::string script;
    std::string expected;
    const char* why;
  } cases[] = {
      {nav + "drag /h/a.md\nhover 0 5\n", hover_json("none", {}, {}, true), "a favourite line"},
      {nav + "drag /h/a.md\nhover 0 65\n", hover_json("none", {}, {}, true), "a document never goes before K"},
      {nav + "drag /h/a.md\nhover 0 95\n", hover_json("none", {}, {}, true), "nor among the folders"},
      {nav + "drag /h/a.md\nhover 0 165\n", hover_json("root", {}, 2, false), "the second title maps to K"},
      {nav + "drag /h/a.md\nhover 0 228\n", hover_json("root", {}, 4, true), "after b.md"},
      {nav + "drag /h/f2\nhover 0 65\n", hover_json("root", {}, 0, true), "the first title maps to 0"},
      {nav + "drag /h/f2\nhover 0 228\n", hover_json("none", {}, {}, true), "a folder never goes past K"},
      {nav + "drag /h/a.md\nhover 60 165\nhover 0 95\n", hover_json("none", {}, {}, true),
       "no folder takes an entry in a sectioned list"},
  };
  for (const auto& c : cases) {
    const auto r = run_script(c.script);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(last_line(r.output), c.expected) << c.why;
  }
}

// With drops on, the whole folder row takes a document, without the top strip that means "before
// it" in a plain tree: y 95 is only 5 into f1's line and still gives inside. The slot is the one
// after the folder's row. A dragged folder gets a reorder place from the same point.
TEST(TreeDragHover, SectionedFolderDrops) {
  // The same navigation with folder drops: a document over a folder row goes into it.
  const std::string nav =
      "sections 2 1 drops\nrow 0 d /h/f1\nrow 0 d /h/f2\nrow 0 f /h/a.md\nrow 0 f /h/b.md\n";
  struct Case {
    std::string script;
    std::string expected;
    const char* why;
  } cases[] = {
      {nav + "drag /h/a.md\nhover 0 95\n", hover_json("inside", 0, 1, true), "onto f1"},
      {nav + "drag /h/a.md\nhover 0 145\n", hover_json("inside", 1, 2, true), "anywhere on f2"},
      {nav + "drag /h/a.md\nhover 0 95\ndrop\n", R"({"plan":{"target":"/h/f1","siblings":[],"before":null,"after":null}})" "\n",
       "a plan without anchors"},
      {nav + "drag /h/a.md\nhover 0 228\n", hover_json("root", {}, 4, true), "documents still reorder"},
      {nav + "drag /h/f2\nhover 0 95\n", hover_json("root", {}, 0, true), "a folder never goes into one"},
      {nav + "drag /h/a.md\nhover 0 5\n", hover_json("none", {}, {}, true), "a favourite line"},
  };
  for (const auto& c : cases) {
    const auto r = run_script(c.script);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(last_line(r.output), c.expected) << c.why;
  }
  // A third word other than drops is an error, so a misspelled option cannot quietly run as a
  // plain sectioned list.
  EXPECT_TRUE(run_script("sections 2 1 other\n").error);
}

// A plan names the target folder, its shown children without the dragged entry, and at most one
// anchor. A place before a sibling sets before. At the end of a folder in a plain tree both
// anchors are null, while the end of a sectioned list sets after, here to b.md. A drop that would
// leave the entry where it is gives a null plan.
TEST(TreeDragPlan, Plans) {
  const std::string nav = "sections 2 1\nrow 0 d /h/f1\nrow 0 d /h/f2\nrow 0 f /h/a.md\nrow 0 f /h/b.md\n";
  struct Case {
    std::string script;
    std::string expected;
    const char* why;
  } cases[] = {
      {std::string(kTree) + "drag /w/d.md\nhover 50 135\ndrop\n",
       R"({"plan":{"target":"/w/c","siblings":["/w/c/e"],"before":"/w/c/e","after":null}})", "into c/, before e/"},
      {std::string(kTree) + "drag /w/d.md\nhover 50 93\ndrop\n",
       R"({"plan":{"target":"/w/a","siblings":["/w/a/x.md","/w/a/y.md"],"before":null,"after":null}})",
       "at a/'s end"},
      {std::string(kTree) + "drag /w/d.md\ndrop\n", R"({"plan":null})", "its own place"},
      {std::string(kTree) + "drag /w/b.md\nhover 50 108\ndrop\n", R"({"plan":null})",
       "just after itself is still its own place"},
      {std::string(kTree) + "drag /w/c\nhover 60 3\ndrop\n",
       R"({"plan":{"target":"","siblings":["/w/a","/w/b.md","/w/d.md"],"before":"/w/a","after":null}})",
       "a folder to the top"},
      {"row 0 f /w/a.md\nrow 0 d /w/z\ndrag /w/a.md\nhover 40 100\ndrop\n",
       R"({"plan":{"target":"/w/z","siblings":[],"before":null,"after":null}})", "into an empty folder"},
      {nav + "drag /h/a.md\nhover 0 228\ndrop\n",
       R"({"plan":{"target":"","siblings":["/h/f1","/h/f2","/h/b.md"],"before":null,"after":"/h/b.md"}})",
       "sectioned: anchored after the last document"},
      {nav + "drag /h/f2\nhover 0 65\ndrop\n",
       R"({"plan":{"target":"","siblings":["/h/f1","/h/a.md","/h/b.md"],"before":"/h/f1","after":null}})",
       "sectioned: a folder first"},
      {nav + "drag /h/f2\nhover 0 165\ndrop\n", R"({"plan":null})", "sectioned: the last folder at K stays"},
      {"sections 1 0\nrow 0 d /h/f1\ndrag /h/f1\nhover 0 10\ndrop\n", R"({"plan":null})",
       "sectioned: no siblings, no plan"},
      {std::string(kTree) + "drag /w/d.md\nhover 50 135\nend\ndrop\n", R"({"plan":null})", "after the drag ended"},
  };
  for (const auto& c : cases) {
    const auto r = run_script(c.script);
    ASSERT_FALSE(r.error) << *r.error;
    // The expected plans are written without the line break that last_line keeps, so it is added
    // here.
    EXPECT_EQ(last_line(r.output), c.expected + "\n") << c.why;
  }
}

// Each bad line follows a good one, so the number in the message must come from counting lines: a
// parser that restarted or counted from 0 would not say 2. The cases cover missing fields, a depth
// that is no number, an unknown row kind, an unknown command and nan, which a plain float parser
// would accept as a coordinate.
TEST(TreeDragScript, BadLinesAreNamed) {
  for (const char* bad : {"row x f /a\n", "row 0 q /a\n", "row 0 f\n", "sections 1\n", "hover 1\n", "hover 1 nan\n",
                          "frobnicate\n", "drag\n"}) {
    const auto r = run_script(std::string("row 0 f /ok\n") + bad);
    ASSERT_TRUE(r.error) << bad;
    // rfind with position 0 can only match at the start, so this checks the message's prefix and
    // leaves its wording free.
    EXPECT_EQ(r.error->rfind("line 2: ", 0), 0u) << *r.error;
  }
}

// ---- the model through its own interface ----

std::vector<TreeDragRow> tree_rows() {
  // The same tree as kTree, row for row, so indexes mean the same in both halves of the tests: 0
  // is a/, 4 is c/, 5 is e/ and 7 is d.md. A change to one list has to be made in the other.
  return {{"/w/a", "/w/a", 0, true},       {"/w/a/x.md", "/w/a/x.md", 1, false}, {"/w/a/y.md", "/w/a/y.md", 1, false},
          {"/w/b.md", "/w/b.md", 0, false}, {"/w/c", "/w/c", 0, true},           {"/w/c/e", "/w/c/e", 1, true},
          {"/w/c/e/q.md", "/w/c/e/q.md", 2, false}, {"/w/d.md", "/w/d.md", 0, false}};
}

// Each call makes a new DragGeometry with nothing recorded. A test that needs the preview's
// position must keep its payload and record into that one, as the settle and landing tests do.
PathDragPayload payload_for(const Path& path, bool folder) {
  return {path, path, std::make_shared<const std::string>(path.filename().string()), std::make_shared<DragGeometry>(),
          folder};
}

TEST(TreeDragModel, RowTablesAndDisplayLines) {
  framework::ManualClock clock;
  TreeDrag drag(clock);
  drag.sync_rows(payload_for("/w/c", true), tree_rows(), 1, false);
  EXPECT_EQ(drag.subtree_end(), (std::vector<std::size_t>{3, 2, 3, 4, 7, 7, 7, 8}));
  using P = std::optional<std::size_t>;
  EXPECT_EQ(drag.parent(), (std::vector<P>{P{}, 0, 0, P{}, P{}, 4, 5, P{}}));
  ASSERT_TRUE(drag.dragged());
  EXPECT_EQ(*drag.dragged(), (std::pair<std::size_t, std::size_t>(4, 7)));
  // a x y b [gap] d
  EXPECT_EQ(drag.line_count(), 6u);
  EXPECT_EQ(drag.gap_line(), 4u);
  EXPECT_EQ(drag.row_of_line(3), 3u);
  EXPECT_EQ(drag.row_of_line(4), std::nullopt);
  EXPECT_EQ(drag.row_of_line(5), 7u);
  EXPECT_EQ(drag.line_of_row(7), 5u);
  // A same source and snapshot is ignored; a new snapshot re-bases the drag.
  EXPECT_TRUE(drag.hover_at_position(60, 3, false));
  // The empty row list shows that a repeated snapshot number is not read at all: had it been, the
  // rows and the hover would be gone.
  drag.sync_rows(payload_for("/w/c", true), {}, 1, false);
  EXPECT_EQ(drag.rows().size(), 8u);
  EXPECT_EQ(drag.hover(), TreeHover::root(0));
  // A new snapshot puts the hover back on the dragged entry's own place, root slot 4, and drops
  // the earlier root slot 0, because slots index the old rows.
  drag.sync_rows(payload_for("/w/c", true), tree_rows(), 2, false);
  EXPECT_EQ(drag.hover(), TreeHover::root(4));
}

// update_hover returns whether the stored hover changed, not whether the place was accepted. The
// first call is refused but still moves the hover from the own place to none, so it returns true;
// the second is refused with the hover already none, so it returns false.
TEST(TreeDragModel, FolderDragsShowNoBadgeOrHighlight) {
  framework::ManualClock clock;
  TreeDrag drag(clock);
  drag.sync_rows(payload_for("/w/c", true), tree_rows(), 1, false);
  EXPECT_TRUE(drag.update_hover(TreeHover::inside(0, 1), false));
  EXPECT_EQ(drag.hover(), TreeHover::none()) << "a folder stays among its siblings";
  EXPECT_FALSE(drag.gap_shown());
  EXPECT_FALSE(drag.update_hover(TreeHover::inside(5, 6), false)) << "never into itself";
  EXPECT_FALSE(drag.plan_drop());
  // This place is valid, before a/ at the top level, so the checks below show that even an
  // accepted folder drag lights no row.
  drag.hover_at_position(60, 3, false);
  for (const auto& r : drag.rows()) EXPECT_FALSE(drag.is_drop_target(r.path)) << r.path;
  EXPECT_TRUE(drag.highlights().empty());
  // A file drag badges the hovered folder only.
  drag.end_drag(false);
  drag.sync_rows(payload_for("/w/d.md", false), tree_rows(), 3, false);
  ASSERT_TRUE(drag.hover_at_position(50, 135, false));
  EXPECT_TRUE(drag.is_drop_target("/w/c"));
  EXPECT_FALSE(drag.is_drop_target("/w/a"));
  drag.freeze();
  EXPECT_FALSE(drag.is_drop_target("/w/c")) << "frozen";
  EXPECT_FALSE(drag.hover_at_position(50, 3, false)) << "frozen drags ignore the pointer";
}

// Hovering four folders in turn needs a fourth highlight, and the first one is dropped to keep
// three. The list stays in the order the folders were entered, so b is at 0 and e at 2, and only
// the folder under the pointer fades towards 1.
TEST(TreeDragModel, AtMostThreeHighlights) {
  framework::ManualClock clock;
  TreeDrag drag(clock);
  std::vector<TreeDragRow> rows = {{"/t/a", "/t/a", 0, true},
                                   {"/t/b", "/t/b", 0, true},
                                   {"/t/c", "/t/c", 0, true},
                                   {"/t/e", "/t/e", 0, true},
                                   {"/t/x.md", "/t/x.md", 0, false}};
  drag.sync_rows(payload_for("/t/x.md", false), rows, 1, false);
  for (std::size_t folder = 0; folder < 4; ++folder) {
    ASSERT_TRUE(drag.update_hover(TreeHover::inside(folder, folder + 1), false));
    // Time passes between hovers so that each fade has its own start.
    clock.advance(framework::Millis(40));
  }
  ASSERT_EQ(drag.highlights().size(), 3u);
  EXPECT_EQ(drag.highlights()[0].path, "/t/b") << "the oldest went first";
  EXPECT_EQ(drag.highlights()[2].path, "/t/e");
  EXPECT_EQ(drag.highlights()[2].fade.target, 1);
  EXPECT_EQ(drag.highlights()[0].fade.target, 0);
  // Back to b: it is retargeted, not added again.
  ASSERT_TRUE(drag.update_hover(TreeHover::inside(1, 2), false));
  // The count and b's index both stay: coming back reuses the record in place, and nothing else is
  // pushed out.
  EXPECT_EQ(drag.highlights().size(), 3u);
  EXPECT_EQ(drag.highlights()[0].fade.target, 1);
  // Once every fade ran out at 0, the boxes are pruned.
  drag.end_drag(false);
  // Ending the drag sends the lit highlight towards 0 as well; 200 ms outlasts the fade, and
  // asking for the boxes is what removes the finished records.
  clock.advance(framework::Millis(200));
  EXPECT_TRUE(drag.highlight_boxes(0, 0).empty());
}

// A highlight may go only when its fade has finished and rests at 0. One still running stays
// whatever its target, and one resting at 1 stays because its folder is lit.
TEST(TreeDragModel, PruneFinishedAnimations) {
  framework::ManualClock clock;
  auto with_fade = [&](const char* path, bool on) {
    FolderHighlight h;
    h.path = path;
    h.fade.set_target(on, false, kHighlightFade, clock.now());
    return h;
  };
  FolderHighlight never;  // no start: its target counts
  never.path = "/never";
  never.fade.target = 1;
  std::vector<FolderHighlight> list;
  list.push_back(with_fade("/never-lit", false));  // no fade ever ran: its target, 0
  list.push_back(with_fade("/lit", true));
  list.push_back(never);
  clock.advance(framework::Millis(10));
  prune_finished_animations(list, clock.now());
  ASSERT_EQ(list.size(), 2u) << "fades still running stay";
  EXPECT_EQ(list[0].path, "/lit");
  // The fade-out starts at this time, so the two checks after it place its end later than 100 ms
  // and no later than 190 ms.
  list[0].fade.set_target(false, false, kHighlightFade, clock.now());
  clock.advance(framework::Millis(100));
  prune_finished_animations(list, clock.now());
  ASSERT_EQ(list.size(), 2u) << "still fading out";
  clock.advance(framework::Millis(90));
  prune_finished_animations(list, clock.now());
  ASSERT_EQ(list.size(), 1u) << "faded to 0: pruned; one resting at 1 stays";
  EXPECT_EQ(list[0].path, "/never");
}

// Reduced motion makes springs reach their target in one step, but a highlight still fades, in 90
// ms. The place is the first child of c/, slot 5 at depth 1, hence a marker at 5 lines down and
// one indent step in.
TEST(TreeDragModel, ReducedMotionJumps) {
  framework::ManualClock clock;
  TreeDrag drag(clock);
  drag.sync_rows(payload_for("/w/d.md", false), tree_rows(), 1, true);
  // This first update places the marker at the gap before the hover moves it. Without it the
  // marker would have no earlier position to jump from, and the check below would prove less.
  drag.update_drag_motion(true);
  ASSERT_TRUE(drag.hover_at_position(50, 135, true));
  EXPECT_EQ(drag.highlights().back().fade.duration, framework::Millis(90));
  clock.advance(framework::Millis(16));
  drag.update_drag_motion(true);
  EXPECT_EQ(drag.marker_y().spring.position, 5 * kLineHeight);
  EXPECT_EQ(drag.marker_x().spring.position, kTreeIndentBase + kIndentStep);
  EXPECT_EQ(drag.highlights().back().top.spring.position, drag.highlights().back().top.spring.target);
  // With motion, the marker glides: it starts where the gap was, then moves by steps.
  TreeDrag moving(clock);
  moving.sync_rows(payload_for("/w/d.md", false), tree_rows(), 1, false);
  moving.update_drag_motion(false);
  EXPECT_EQ(moving.marker_y().spring.position, 7 * kLineHeight);
  ASSERT_TRUE(moving.hover_at_position(50, 135, false));
  clock.advance(framework::Millis(16));
  moving.update_drag_motion(false);
  EXPECT_GT(moving.marker_y().spring.position, 5 * kLineHeight);
  EXPECT_LT(moving.marker_y().spring.position, 7 * kLineHeight);
  EXPECT_TRUE(moving.is_animating());
  // 200 steps of 16 ms are 3.2 seconds, long enough to come to rest. The exact comparison after
  // the loop needs the spring to land on its target, not just close to it.
  for (int i = 0; i < 200; ++i) {
    clock.advance(framework::Millis(16));
    moving.update_drag_motion(false);
  }
  EXPECT_EQ(moving.marker_y().spring.position, 5 * kLineHeight);
}

// After a drop the drag stays frozen on its old rows until a newer snapshot shows the move: the
// old path gone and the entry before its anchor, or the target folder with no children shown.
// Ending sooner would draw the entry at its old place for a moment.
TEST(TreeDragModel, SettleWaitsForTheMove) {
  framework::ManualClock clock;
  // The order is that of a drop: hover, plan, start the landing, then freeze. Freezing first would
  // make the hover be ignored. A failed ASSERT here leaves only this lambda, not the test.
  auto start = [&](TreeDrag& drag) {
    auto payload = payload_for("/w/d.md", false);
    payload.geometry->record(100, 240, 180, 28, 1, true);
    drag.sync_rows(payload, tree_rows(), 1, false);
    drag.update_drag_motion(false);
    ASSERT_TRUE(drag.hover_at_position(50, 135, false));  // into c/, before e/
    ASSERT_TRUE(drag.plan_drop());
    drag.animate_row(true);
    drag.freeze();
  };
  auto moved = [](std::vector<Path> order) {
    std::vector<TreeDragRow> rows;
    for (const auto& p : order) {
      // A path's parts include the root, so /w/a has 3 and gets depth 0, and /w/c/d.md has 4 and
      // gets depth 1. Names without an extension count as folders, which holds for the paths used
      // below.
      const auto depth = static_cast<std::uint64_t>(std::distance(p.begin(), p.end())) - 3;
      rows.push_back({p, p, depth, p.extension().empty()});
    }
    return rows;
  };
  struct Case {
    std::vector<Path> rows;
    bool ends;
    const char* why;
  } cases[] = {
      {{"/w/a", "/w/b.md", "/w/c", "/w/c/e", "/w/d.md"}, false, "the old path is still shown"},
      {{"/w/a", "/w/b.md", "/w/c", "/w/c/d.md", "/w/c/e"}, true, "the entry shows before its anchor"},
      {{"/w/a", "/w/b.md", "/w/c", "/w/c/e", "/w/c/d.md"}, false, "not before the anchor yet"},
      {{"/w/a", "/w/b.md", "/w/c"}, true, "the target folder shows collapsed"},
      {{"/w/a", "/w/b.md", "/w/c", "/w/c/e"}, false, "the target is open but the entry is not there"},
  };
  for (const auto& c : cases) {
    TreeDrag drag(clock);
    start(drag);
    // Snapshot 1 is the one the drag began with, so it says nothing about the move, even when its
    // rows already look right.
    drag.settle_after_drop(1, moved(c.rows), false);
    EXPECT_TRUE(drag.active()) << "the same snapshot is ignored: " << c.why;
    drag.settle_after_drop(2, moved(c.rows), false);
    EXPECT_EQ(!drag.active(), c.ends) << c.why;
    // The record moves to the new path even when the target is collapsed and no row is drawn for
    // it, so a lookup by the old path finds nothing.
    if (c.ends) {
      EXPECT_TRUE(drag.motion("/w/c/d.md")) << "the landing record follows the new path";
      EXPECT_FALSE(drag.motion("/w/d.md"));
      EXPECT_FALSE(drag.frozen());
      EXPECT_TRUE(drag.rows().empty());
    } else {
      EXPECT_TRUE(drag.frozen()) << c.why;
      EXPECT_EQ(drag.rows().size(), 8u) << "the drag-time rows stay: " << c.why;
    }
  }
}

// The landing starts from the preview's recorded position and lift, and taking them marks the
// geometry consumed. Only a row's preview is taken; a card's stays unconsumed and creates no
// motion. The landing flag decides the starting highlight alone, 1 or 0.
TEST(TreeDragModel, LandingTakesThePreviewOnce) {
  framework::ManualClock clock;
  struct Case {
    bool row;
    bool landing;
    bool seeded;
    float highlight;
  } cases[] = {{true, true, true, 1}, {true, false, true, 0}, {false, true, false, 0}};
  for (const auto& c : cases) {
    TreeDrag drag(clock);
    auto payload = payload_for("/w/d.md", false);
    payload.geometry->record(100, 240, 180, 28, 0.8f, c.row);
    drag.sync_rows(payload, tree_rows(), 1, false);
    drag.animate_row(c.landing);
    const auto m = drag.motion("/w/d.md");
    ASSERT_EQ(static_cast<bool>(m), c.seeded) << "a card preview never lands with a row animation";
    EXPECT_EQ(payload.geometry->read().consumed, c.row);
    if (!m) continue;
    EXPECT_EQ(m->start_state, StartState::Pending);
    EXPECT_EQ(m->pending.x, 100);
    EXPECT_EQ(m->pending.y, 240);
    EXPECT_EQ(m->lift.position, 0.8f);
    EXPECT_EQ(m->highlight.position, c.highlight);
    // Consumed: a second drop finds nothing to take.
    m->start_state = StartState::None;
    drag.animate_row(c.landing);
    EXPECT_EQ(m->start_state, StartState::None);
  }
}

TEST(TreeDragModel, MotionsFollowTheDrawnRows) {
  framework::ManualClock clock;
  TreeDrag drag(clock);
  drag.update_drag_motion(false);
  auto a = drag.track_row("/w/a", 0);
  auto b = drag.track_row("/w/b.md", 3);
  EXPECT_EQ(b.slot_y, 90);
  drag.update_drag_motion(false);
  EXPECT_EQ(drag.motion_count(), 2u) << "drawn in the previous frame";
  EXPECT_EQ(drag.track_row("/w/a", 0).motion, a.motion) << "the same record frame after frame";
  drag.update_drag_motion(false);
  EXPECT_EQ(drag.motion_count(), 1u) << "b.md was not drawn last frame";
  EXPECT_FALSE(drag.is_animating()) << "fresh records rest";
}

// The returned value is the current position less the target, to be added when drawing. The first
// call has nowhere to come from and gives 0. Going from row 4 to 5 moves the target down by 30, so
// after one step the offset lies between -30 and 0.
TEST(TreeDragModel, TitleSlides) {
  framework::ManualClock clock;
  TreeDrag drag(clock);
  EXPECT_EQ(drag.animate_to_row(4, false), 0) << "starts at its target";
  clock.advance(framework::Millis(16));
  const float offset = drag.animate_to_row(5, false);
  EXPECT_LT(offset, 0);
  EXPECT_GT(offset, -30);
  EXPECT_TRUE(drag.is_animating());
  EXPECT_EQ(drag.animate_to_row(6, true), 0) << "reduced motion jumps";
  EXPECT_FALSE(drag.is_animating());
}

}  // namespace
