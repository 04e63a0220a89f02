// Outline views: paging, folds, fold-root serials, release, and following the
// document to a newer generation by shift or by reset.
#include "fixture.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

// Each helper goes through page(), which records a test failure and gives an empty page when a
// query fails; items.at(0) then throws, so a test ends there instead of going on with made-up
// rows.
struct OutlineFixture : IndexFixture {
  // Headings at `level` or deeper start folded: level 2 folds every ## heading, while a level
  // beyond the deepest heading leaves all rows visible.
  std::string open(const StructureIdentity& id, uint64_t level) {
    StructureQuery q;
    q.kind = Kind::OutlineOpen;
    q.level = level;
    return page(id, q).items.at(0)["viewId"];
  }
  // Without `version` whatever generation the view has now is read; with one, the query fails
  // unless the view still has that generation.
  Json outline(const StructureIdentity& id, const std::string& view, uint64_t from = 0,
               std::optional<uint64_t> version = std::nullopt) {
    StructureQuery q;
    q.kind = Kind::OutlinePage;
    q.view_id = view;
    q.from = from;
    q.view_generation = version;
    return page(id, q).items.at(0);
  }
  // Visible rows in order, a folded one marked with "+": "A A1+ " is an open A followed by a
  // folded A1.
  std::string titles(const Json& p) {
    std::string out;
    for (const auto& r : p["rows"]) out += r["title"].get<std::string>() + (r["collapsed"] ? "+ " : " ");
    return out;
  }
};

TEST(Outline, SixHundredHeadingsArePagedBy256) {
  OutlineFixture f;
  std::string text;
  for (int i = 0; i < 600; ++i) text += "## H" + std::to_string(i) + "\n";
  auto id = f.build("doc", text, 1);
  // All headings are level 2, so opening at 9 folds none and the 600 rows split into 256 + 256 +
  // 88.
  auto view = f.open(id, 9);
  EXPECT_EQ(view.size(), 32u);
  auto p0 = f.outline(id, view, 0);
  EXPECT_EQ(p0["rows"].size(), 256u);
  EXPECT_EQ(p0["projectionComplete"], false);
  EXPECT_TRUE(p0["hasCollapsed"].is_boolean());
  auto p1 = f.outline(id, view, 256);
  EXPECT_EQ(p1["rows"][0]["position"], 256);
  // The fold summary comes with the page at row 0; this later page carries null.
  EXPECT_TRUE(p1["hasCollapsed"].is_null());
  auto p2 = f.outline(id, view, 512);
  EXPECT_EQ(p2["rows"].size(), 88u);
  EXPECT_EQ(p2["projectionComplete"], true);
  EXPECT_EQ(p2["visibleCount"], 600);
}

TEST(Outline, FoldsLevelsAndFoldRoot) {
  OutlineFixture f;
  auto id = f.build("doc", "# A\n## A1\n### A1a\n## A2\n# B\n## B1\n", 1);
  auto view = f.open(id, 2);
  auto p = f.outline(id, view);
  // A2 and B1 count as folded though nothing lies below them, and A1a is hidden by A1.
  EXPECT_EQ(f.titles(p), "A A1+ A2+ B B1+ ");
  // A section runs past its subsections: A1 starts at byte 4 and ends at 18, where A2 starts, with
  // A1a inside.
  EXPECT_EQ(p["rows"][1]["toByte"], p["rows"][2]["byte"]);
  EXPECT_EQ(p["rows"][1]["parentByte"], 0);
  EXPECT_EQ(p["hasCollapsed"], true);
  EXPECT_EQ(p["rows"][0].dump().substr(0, 12), "{\"position\":");

  StructureQuery fold;
  fold.kind = Kind::OutlineFold;
  fold.view_id = view;
  // A heading id is its block's id and its index within that block, here the first.
  fold.heading_id = p["rows"][0]["blockId"].get<std::string>() + ":0";
  fold.collapsed = true;
  f.page(id, fold);
  auto folded = f.outline(id, view);
  EXPECT_EQ(f.titles(folded), "A+ B B1+ ");
  EXPECT_EQ(folded["viewGeneration"], 1);
  // The old version's cursor is refused after the reset.
  StructureQuery stale;
  stale.kind = Kind::OutlinePage;
  stale.view_id = view;
  stale.view_generation = 0;
  EXPECT_EQ(f.index.query(f.owner, id, stale).error().code, "outline-cursor-expired");

  StructureQuery root;
  root.kind = Kind::OutlineFoldRoot;
  root.view_id = view;
  // Turning fold root off also opens A again, which was folded by hand above.
  root.serial = 1;
  root.fold_root = false;
  f.page(id, root);
  EXPECT_EQ(f.titles(f.outline(id, view)), "A A1+ A2+ B B1+ ") << "level-1 headings never fold without fold root";
  root.serial = 1;
  root.fold_root = true;
  f.page(id, root);  // an old serial changes nothing
  EXPECT_EQ(f.titles(f.outline(id, view)), "A A1+ A2+ B B1+ ");

  StructureQuery level;
  level.kind = Kind::OutlineLevel;
  level.view_id = view;
  // Level 0 takes in the level-1 headings too, yet A and B stay open because the repeated serial
  // left fold root off.
  level.level = 0;
  f.page(id, level);
  EXPECT_EQ(f.titles(f.outline(id, view)), "A A1+ A2+ B B1+ ") << "level 1 with fold root off";

  StructureQuery release;
  release.kind = Kind::OutlineRelease;
  release.view_id = view;
  f.page(id, release);
  EXPECT_EQ(f.index.query(f.owner, id, release).error().code, "outline-view-expired");
  // Unlike the query, this call succeeds for a view that is already released.
  EXPECT_TRUE(f.index.release_outline_view("doc", view).ok());
}

TEST(Outline, AViewIsShiftedWhenNoHeadingChangedAndResetOtherwise) {
  OutlineFixture f;
  std::string text;
  // Each section ends with a plain paragraph, so the rescan after an edit stops on a block without a heading.
  for (int i = 0; i < 40; ++i)
    text += "# Head " + std::to_string(i) + "\n\n" + std::string(500, 'x') + "\n\ntail " + std::to_string(i) + "\n\n";
  auto first = f.build("doc", text, 1);
  auto view = f.open(first, 3);
  auto p = f.outline(first, view);
  ASSERT_EQ(p["visibleCount"], 40);

  // A paragraph edit: same headings, shifted.
  std::string edited = text;
  // Ten bytes into the paragraph under heading 20, so no heading line is touched and the headings
  // after it move by 3 bytes.
  const uint64_t at = text.find(std::string(500, 'x'), text.find("# Head 20")) + 10;
  edited.insert(at, "yyy");
  // The span is start and end in the previous text, then the length of the new text; it is handed
  // over before the build of that revision.
  f.index.schedule_build("doc", 2, {{at, at, 3}});
  auto second = f.build("doc", edited, 2);
  // Asking for generation 0 is the check itself: a reset would have made this query fail.
  auto shifted = f.outline(second, view, 0, 0);
  EXPECT_EQ(shifted["viewGeneration"], 0) << "an outstanding cursor stays valid";
  EXPECT_EQ(shifted["rows"][39]["byte"].get<uint64_t>(), edited.find("# Head 39"));

  // A heading renamed: the view is reset.
  std::string renamed = edited;
  const uint64_t h = renamed.find("Head 5");
  // Both words have four letters, so no byte offset moves and the changed title alone causes the
  // reset.
  renamed.replace(h, 4, "Part");
  f.index.schedule_build("doc", 3, {{h, h + 4, 4}});
  auto third = f.build("doc", renamed, 3);
  auto reset = f.outline(third, view);
  EXPECT_EQ(reset["viewGeneration"], 1);
  EXPECT_EQ(reset["rows"][5]["title"], "Part 5");
  EXPECT_EQ(f.integrity(), "ok");
}

TEST(Outline, PositionOfAHeadingAmongTheRows) {
  OutlineFixture f;
  auto id = f.build("doc", "# A\n## A1\n# B\n", 1);
  auto view = f.open(id, 6);
  auto p = f.outline(id, view);
  StructureQuery q;
  q.kind = Kind::OutlinePosition;
  q.view_id = view;
  q.heading_id = p["rows"][2]["blockId"].get<std::string>() + ":0";
  auto item = f.page(id, q).items.at(0);
  // Positions count from 0, so B, the third visible row, is at 2; comparing the dump also fixes
  // the key order.
  EXPECT_EQ(item.dump(), "{\"position\":2,\"complete\":true}");
}

}  // namespace
}  // namespace kova::structure_index::test
