/*
 * Checks how byte ranges of a document are listed, cut and grouped, and how anchors and snapshot
 * reads resolve, with a real session service beside a scripted structure index. The fixture's
 * open() creates the session and copies its id, revision and length into the shared context and
 * fake, so it has to run before identity() or a collecting call. Tests then set the fake's blocks,
 * state and targets by hand, which lets them describe an index that lags, fails or leaves bytes
 * out. The results are compared by their byte edges, counts and error kinds.
 */
#include <gtest/gtest.h>

#include "document_host/anchors.h"
#include "document_host/geometry.h"
#include "fake_structure.h"
#include "temp_dir.h"

namespace kova::session_window {
namespace {

using test::Json;
using test::ScriptedBlock;
using structure_index::StructureQuery;

class GeometryTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros need it, and a failure here leaves only open(): the
  // test body still goes on. Setting total and indexed to the document's length presents the index
  // as having reached the end, until a test lowers indexed.
  void open(std::string text) {
    auto svc = markdown_session::service_new(dir.path() / "session");
    ASSERT_TRUE(svc);
    service = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
    auto st = markdown_session::open(*service, "owner", std::nullopt, std::move(text), false);
    ASSERT_TRUE(st);
    revision = st->revision;
    fake->total = st->length;
    fake->indexed = st->length;
    ctx.service = service;
    ctx.owner = "owner";
    ctx.document_id = st->document_id;
    ctx.structure = fake;
  }
  StructureIdentity identity() const { return {ctx.document_id, revision, 7}; }
  std::vector<std::pair<uint64_t, uint64_t>> ranges(const std::vector<BlockSummary>& s) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& x : s) out.emplace_back(x.from_byte, x.to_byte);
    return out;
  }

  test::TempDir dir;
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  std::shared_ptr<test::ScriptedStructure> fake = std::make_shared<test::ScriptedStructure>();
  session_calls::SessionContext ctx;
  CancelToken token;
  uint64_t revision = 0;
};

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// An empty range is answered before the index is consulted, so the fake's log of questions stays
// empty too.
TEST_F(GeometryTest, EmptyRangeAsksTheIndexNothing) {
  open("abc");
  auto r = collect_range_metadata(ctx, token, revision, identity(), 2, 2, false, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(fake->asked.empty());
}

// Thirty blocks at twelve a page take three queries. The first page ends with block 11 at byte 120
// and the second with block 23 at byte 240, so those ends are the next cursors; the last page
// holds the remaining six blocks.
TEST_F(GeometryTest, PagesFollowTheCursor) {
  open(std::string(300, 'a'));
  for (uint64_t i = 0; i < 30; ++i) fake->blocks.push_back({i * 10, i * 10 + 10});
  fake->page_items = 12;
  auto r = collect_range_metadata(ctx, token, revision, identity(), 0, 300, false, {});
  ASSERT_TRUE(r);
  // Thirty short semantic blocks page as one group.
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().summaries, 30u);
  EXPECT_EQ(r->front().end, 300u);
  ASSERT_EQ(fake->count(StructureQuery::Kind::BlocksInRange), 3u);
  EXPECT_FALSE(fake->asked[0].cursor);
  EXPECT_EQ(fake->asked[1].cursor->start, 120u);
  EXPECT_EQ(fake->asked[2].cursor->start, 240u);
}

// Slices are cut at multiples of 32760 from the block's start, leaving 1720 bytes after 98280.
// Mounted edges add cuts without shifting that grid: after the cut at 40000 the next one is still
// 65520, not 72760. The 30000-byte mounted range cuts, while the one of 39990 bytes changes
// nothing.
TEST_F(GeometryTest, NonSemanticBlocksAreSlicedAtStepsAndMountedEdges) {
  open(std::string(100000, 'a'));
  fake->blocks = {{0, 100000, false, "html_block", 0, 0, "big"}};
  struct Case {
    std::vector<MountedRange> mounted;
    Ranges expected;
  } cases[] = {
      {{}, {{0, 32760}, {32760, 65520}, {65520, 98280}, {98280, 100000}}},
      {{{40000, 70000}},
       {{0, 32760}, {32760, 40000}, {40000, 65520}, {65520, 70000}, {70000, 98280}, {98280, 100000}}},
      // Over groupBytes: not a mounted window that cuts.
      {{{10, 40000}}, {{0, 32760}, {32760, 65520}, {65520, 98280}, {98280, 100000}}},
  };
  for (const auto& c : cases) {
    auto r = collect_range_summaries(ctx, token, revision, identity(), 0, 100000, false, c.mounted);
    ASSERT_TRUE(r);
    EXPECT_EQ(ranges(*r), c.expected);
    for (const auto& s : *r) {
      // The start byte in the id keeps slices of one block distinct, as they share the block's own
      // id "big".
      EXPECT_EQ(s.id, "big:source:" + std::to_string(s.from_byte));
      EXPECT_EQ(s.layout_units, 1u);
      EXPECT_EQ(s.kind, "source_window");
      EXPECT_EQ(s.mode, "raw");
    }
  }
}

// The three-byte character fills bytes 32759 to 32761, so a cut at 32760 would split it. The edge
// moves back to 32759, and the next slice starts at that same byte so that nothing is lost or
// listed twice.
TEST_F(GeometryTest, SliceEdgesStayOnCharacterBoundaries) {
  std::string text = std::string(32759, 'a') + "中" + std::string(40000, 'b');
  open(text);
  fake->blocks = {{0, text.size(), false, "html_block"}};
  auto r = collect_range_summaries(ctx, token, revision, identity(), 0, text.size(), false, {});
  ASSERT_TRUE(r);
  ASSERT_GE(r->size(), 2u);
  EXPECT_EQ((*r)[0].to_byte, 32759u);
  EXPECT_EQ((*r)[1].from_byte, 32759u);
  EXPECT_EQ(r->back().to_byte, text.size());
}

TEST_F(GeometryTest, LinesAreInterpolatedInTheBlock) {
  open(std::string(10000, 'a'));
  fake->blocks = {{0, 10000, false, "html_block", 10, 1010}};
  auto r = collect_range_summaries(ctx, token, revision, identity(), 0, 10000, false, {{2500, 5000}});
  ASSERT_TRUE(r);
  EXPECT_EQ(ranges(*r), (Ranges{{0, 2500}, {2500, 5000}, {5000, 10000}}));
  const std::pair<uint64_t, uint64_t> lines[] = {{10, 260}, {260, 510}, {510, 1010}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*r)[i].from_line, lines[i].first);
    EXPECT_EQ((*r)[i].to_line, lines[i].second);
  }
  BlockSummary huge;
  huge.from_byte = 0;
  huge.to_byte = 2;
  huge.to_line = UINT64_MAX;
  EXPECT_EQ(interpolated_line(huge, 1), UINT64_MAX / 2);  // the product saturates
}

// With building set, the 17240 bytes after the first full step are not listed, since the block may
// not have reached its final end in a growing index. The caller gets a contiguous start of the
// range instead of a slice that could change later.
TEST_F(GeometryTest, BuildingLeavesTheShortLastSliceOut) {
  open(std::string(50000, 'a'));
  fake->blocks = {{0, 50000, false, "html_block"}};
  auto r = collect_range_summaries(ctx, token, revision, identity(), 0, 50000, true, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(ranges(*r), (Ranges{{0, 32760}}));
}

// Byte 50 lies inside the block 0 to 100. A semantic block is not cut the way an html_block is, so
// the listing is refused as Stale.
TEST_F(GeometryTest, SemanticBlockAcrossTheRangeIsStale) {
  open(std::string(300, 'a'));
  fake->blocks = {{0, 100}, {100, 300}};
  auto r = collect_range_metadata(ctx, token, revision, identity(), 50, 300, false, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditWindowError::Kind::Stale);
  // The second call asks for 0 to 300, which the two blocks tile exactly, so its Stale error can
  // come only from the cancelled token.
  token = CancelToken(std::make_shared<std::atomic<bool>>(true));
  auto cancelled = collect_range_metadata(ctx, token, revision, identity(), 0, 300, false, {});
  EXPECT_EQ(cancelled.error().kind, EditWindowError::Kind::Stale);
}

// The same call is taken through three index states. A ready index has to reach the document's
// end, a building one may stop early and report an incomplete tail, and a failed one passes its
// failure on.
TEST_F(GeometryTest, TailOfAReadyOrBuildingIndex) {
  open(std::string(300, 'a'));
  fake->blocks = {{0, 100}, {100, 200}};
  // The blocks stop at 200 while the index claims to be ready for 300 bytes, so the missing tail
  // is an error and not a partial answer.
  auto gap = extend_window_tail(ctx, token, revision, 0, 300, {});
  ASSERT_FALSE(gap);
  EXPECT_EQ(gap.error(), EditWindowError::context(kTailNotContiguous));
  fake->blocks.push_back({200, 300});
  auto whole = extend_window_tail(ctx, token, revision, 100, 300, {});
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->complete);
  EXPECT_EQ(whole->end, 300u);
  ASSERT_EQ(whole->geometry.size(), 1u);
  EXPECT_EQ(whole->geometry[0].summaries, 2u);
  EXPECT_EQ(whole->geometry[0].start, 100u);
  fake->state = "building";
  fake->indexed = 200;
  auto part = extend_window_tail(ctx, token, revision, 0, 100, {});
  ASSERT_TRUE(part);
  EXPECT_FALSE(part->complete);
  // The end is already the document's length, although the two blocks counted below reach only
  // byte 200. Callers have to look at complete, not at end, to know whether the tail is fully
  // listed.
  EXPECT_EQ(part->end, 300u);
  ASSERT_EQ(part->geometry.size(), 1u);
  EXPECT_EQ(part->geometry[0].summaries, 2u);
  fake->state = "failed";
  auto failed = extend_window_tail(ctx, token, revision, 0, 100, {});
  EXPECT_EQ(failed.error(), host::index_failure("failed"));
}

TEST_F(GeometryTest, GapsAreListedAsSourceWhenCovered) {
  // A store that left the blank line after a raw block out of every block (and the document's
  // last bytes): refused as it stands, tiled with source slices when covered.
  open(std::string(300, 'a'));
  fake->blocks = {{0, 100, false, "fence"}, {102, 200}, {200, 290}};
  // In the building case the hole at 100 to 102 is still filled, because a later block proves that
  // the index has passed it; only the unlisted bytes after 290 are held back.
  struct Case {
    uint64_t from, to;
    bool building;
    Ranges expected;
  } cases[] = {
      {0, 300, false, {{0, 100}, {100, 102}, {102, 200}, {200, 290}, {290, 300}}},
      // A growing index may not have listed the end yet: it stays for later.
      {0, 300, true, {{0, 100}, {100, 102}, {102, 200}, {200, 290}}},
      // A range that starts inside the gap.
      {101, 200, false, {{101, 102}, {102, 200}}},
  };
  for (const auto& c : cases) {
    // The default call leaves the hole in place, and listed_with_gap() has to recognise it from
    // the result and the requested range. Further down, the same check has to turn false once the
    // gaps are covered.
    auto plain = collect_range_metadata(ctx, token, revision, identity(), c.from, c.to, c.building, {});
    EXPECT_TRUE(listed_with_gap(plain, c.from, c.to, c.building)) << c.from;
    auto covered = collect_range_summaries(ctx, token, revision, identity(), c.from, c.to, c.building, {}, Gaps::Cover);
    ASSERT_TRUE(covered) << host::display_text(covered.error());
    EXPECT_EQ(ranges(*covered), c.expected) << c.from << " " << c.building;
    auto listed = collect_range_metadata(ctx, token, revision, identity(), c.from, c.to, c.building, {}, Gaps::Cover);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed_with_gap(listed, c.from, c.to, c.building));
  }
  // A tiled document is no gap, and its listing keeps every block as it was.
  fake->blocks = {{0, 100}, {100, 300}};
  auto whole = collect_range_metadata(ctx, token, revision, identity(), 0, 300, false, {});
  EXPECT_FALSE(listed_with_gap(whole, 0, 300, false));
  auto same = collect_range_summaries(ctx, token, revision, identity(), 0, 300, false, {}, Gaps::Cover);
  EXPECT_EQ(ranges(*same), (Ranges{{0, 100}, {100, 300}}));
}

// Three blocks this short would normally share one group. The mounted range 100 to 200 forces
// group edges on both of its sides, which gives three entries with only the middle one marked.
TEST_F(GeometryTest, DocumentGeometryMarksMountedEntries) {
  open(std::string(300, 'a'));
  fake->blocks = {{0, 100}, {100, 200}, {200, 300}};
  auto r = document_geometry(ctx, token, revision, {{100, 200}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_FALSE((*r)[0].mounted);
  EXPECT_TRUE((*r)[1].mounted);
  // The first summary ends at 10 and the second starts at 11. One missing byte is enough to refuse
  // the page geometry.
  BlockSummary a{"a", 0, 10}, b{"b", 11, 20};
  auto gap = page_geometry_for_window({a, b}, {});
  EXPECT_EQ(gap.error(), EditWindowError::context(kSummariesNotContiguous));
}

TEST_F(GeometryTest, AnchorsResolveByTheirNamespace) {
  // The hyphen decides the namespace: "fn" and "fnref" alone are ordinary slugs, while "fn-" is a
  // footnote with an empty key.
  struct Case {
    std::string anchor, name_space, key;
  } cases[] = {{"fnref-3", "footnoteReference", "3"}, {"fn-3", "footnote", "3"}, {"fn-", "footnote", ""},
               {"fnref", "slug", "fnref"},            {"fn", "slug", "fn"},        {"intro", "slug", "intro"}};
  for (const auto& c : cases) EXPECT_EQ(split_anchor(c.anchor), std::make_pair(c.name_space, c.key)) << c.anchor;

  open("# Intro\n\ntext[^1]\n\n[^1]: note\n");
  // When both fields are present "byte" wins, so the slug resolves to 4 and not 0. The first
  // footnote has only "fromByte" and falls back to 19, where its definition starts in the text.
  fake->targets[{"slug", "intro"}] = Json{{"byte", 4}, {"fromByte", 0}};
  fake->targets[{"footnote", "1"}] = Json{{"fromByte", 19}};
  // Neither a negative number nor a fraction is a usable byte offset, so this target is reported
  // just like the missing fn-9.
  fake->targets[{"footnote", "2"}] = Json{{"byte", -1}, {"fromByte", 1.5}};
  EXPECT_EQ(*resolve_anchor(ctx, token, revision, "intro"), 4u);
  EXPECT_EQ(*resolve_anchor(ctx, token, revision, "fn-1"), 19u);
  EXPECT_EQ(resolve_anchor(ctx, token, revision, "fn-2").error(), EditWindowError::context("未找到锚点 fn-2"));
  EXPECT_EQ(resolve_anchor(ctx, token, revision, "fn-9").error(), EditWindowError::context("未找到锚点 fn-9"));
}

TEST_F(GeometryTest, SnapshotRangesReadInPieces) {
  std::string text;
  while (text.size() < 3145728 + 16) text += "abc行\r\n";  // eight bytes a line
  open(text);
  // Starts at the second line and spans a whole number of eight-byte lines, so both edges are
  // valid boundaries and a plain substr gives the expected text.
  auto whole = read_snapshot_range(ctx, revision, 8, 8 + 3145728);
  ASSERT_TRUE(whole) << host::display_text(whole.error());
  EXPECT_EQ(*whole, text.substr(8, 3145728));
  // A start inside a character or between CR and LF would not join exactly.
  EXPECT_EQ(read_snapshot_range(ctx, revision, 4, 16).error().kind, EditWindowError::Kind::Range);
  // In each line the three-byte character sits at offsets 3 to 5, CR at 6 and LF at 7, so 4 is
  // inside the character and 7 is between CR and LF.
  EXPECT_EQ(read_snapshot_range(ctx, revision, 7, 16).error().kind, EditWindowError::Kind::Range);
  // The same offset 7 is accepted when the range is empty, as there is no text whose edges could
  // fail to join.
  auto empty = read_snapshot_range(ctx, revision, 7, 7);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(read_snapshot_range(ctx, revision, 0, text.size() + 1).error().kind, EditWindowError::Kind::Range);
  EXPECT_EQ(read_snapshot_range(ctx, revision, 9, 8).error().kind, EditWindowError::Kind::Range);
  EXPECT_EQ(read_snapshot_range(ctx, revision + 1, 0, 1).error().kind, EditWindowError::Kind::Stale);
  // Every path released its snapshot: the document still closes cleanly.
  EXPECT_TRUE(markdown_session::close_document(*service, "owner", ctx.document_id, true));
}

}  // namespace
}  // namespace kova::session_window
