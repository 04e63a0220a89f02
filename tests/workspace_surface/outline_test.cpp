// The outline's segments, its SVG text and the cached painter paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workspace_surface/surface_outline.h"
#include "workspace_surface/surface.h"

using namespace kova::workspace_surface;
using kova::shadow::float_text;
using kova::shadow::outline_path;
using kova::shadow::svg_path_data;
using Kind = OutlineSegment::Kind;

namespace {

// The height counts from the origin and includes the inset: with h 300 and inset 30 the body's top
// edge lies at y 30 and its bottom at y 300.
SurfaceGeometry surface(float w, float h, float inset = 30) {
  SurfaceGeometry g;
  g.origin = {0, 0};
  g.size = {w, h};
  g.top_inset = inset;
  return g;
}
// Takes the geometry by value, so the caller's copy stays without a gap.
SurfaceGeometry with_gap(SurfaceGeometry g, float x, float w) {
  g.gap_present = true;
  g.gap_x = x;
  g.gap_width = w;
  return g;
}

// The radii the outline uses, in order: top-left corner, left foot, tab corners, right foot
// (0 where a corner is a plain line), and whether the top edge rises at all.
struct Radii {
  float corner = 0, left_foot = 0, tab = 0, right_foot = 0;
  bool raised = false;
};
// Reads segments by position, so a zero radius has to leave a line in the arc's place; dropping
// that segment would shift every later index. The tab's right corner, segment 8, is not read.
Radii radii_of(const SurfaceGeometry& g) {
  const auto segs = outline_path(g);
  Radii r;
  const float top = g.origin.y + g.top_inset;
  r.raised = false;
  for (const auto& s : segs) {
    // Close carries no point, so its y must not count as a rise. The 0.001 keeps rounding at the
    // top edge from counting either.
    if (s.kind != Kind::Close && s.y < top - 0.001f) r.raised = true;
  }
  // Segment 2 is the corner (an arc, or the line to the top edge).
  r.corner = segs[2].kind == Kind::Arc ? segs[2].radius : 0;
  // A flat outline has just seven segments, so index 10 exists only when the edge rises.
  if (r.raised) {
    r.left_foot = segs[4].kind == Kind::Arc ? segs[4].radius : 0;
    r.tab = segs[6].kind == Kind::Arc ? segs[6].radius : 0;
    r.right_foot = segs[10].kind == Kind::Arc ? segs[10].radius : 0;
  }
  return r;
}

}  // namespace

TEST(Outline, SegmentsOfASurfaceWithARaisedTab) {
  const auto segs = outline_path(with_gap(surface(400, 300), 100, 160));
  // The gap spans x 100 to 260. Each foot has radius 8, so the left one leaves the edge at 92 and
  // reaches x 100 at y 22; the tab corners have radius 12, giving 112 and 248. The flag is true
  // where the outline turns outward and false at the feet.
  const std::vector<OutlineSegment> expected = {
      {Kind::MoveTo, 0, 300},        {Kind::LineTo, 0, 42},         {Kind::Arc, 12, 30, 12, true},
      {Kind::LineTo, 92, 30},        {Kind::Arc, 100, 22, 8, false}, {Kind::LineTo, 100, 12},
      {Kind::Arc, 112, 0, 12, true}, {Kind::LineTo, 248, 0},        {Kind::Arc, 260, 12, 12, true},
      {Kind::LineTo, 260, 22},       {Kind::Arc, 268, 30, 8, false}, {Kind::LineTo, 400, 30},
      {Kind::LineTo, 400, 300},      {Kind::LineTo, 0, 300},        {Kind::Close}};
  EXPECT_EQ(segs, expected);
  EXPECT_EQ(svg_path_data(outline_path(surface(40, 40, 0))), "M0 40 L0 12 A12 12 0 0 1 12 0 L40 0 L40 40 L0 40 Z");
}

TEST(Outline, RadiiFollowTheGapAndTheSurface) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    SurfaceGeometry g;
    Radii want;
  };
  // The gap is first clamped to the surface: 300 + 500 ends at 400, flush right, so no right foot.
  // A radius then shrinks to the room it has: a 20 px tab gets corners of 10, a gap at 16 leaves
  // 16 - 12 = 4 for the left foot, and height 35 under inset 30 leaves 5 for the corner. A tab
  // flush left replaces both the corner and the left foot with lines.
  const Case cases[] = {
      {"no gap", surface(400, 300), {12, 0, 0, 0, false}},
      {"gap inside", with_gap(surface(400, 300), 100, 160), {12, 8, 12, 8, true}},
      {"gap at the left edge", with_gap(surface(400, 300), 0, 160), {0, 0, 12, 8, true}},
      {"gap at the right edge", with_gap(surface(400, 300), 240, 160), {12, 8, 12, 0, true}},
      {"gap sticking out on the right", with_gap(surface(400, 300), 300, 500), {12, 8, 12, 0, true}},
      {"gap left of the surface", with_gap(surface(400, 300), -300, 200), {12, 0, 0, 0, false}},
      {"gap right of the surface", with_gap(surface(400, 300), 500, 200), {12, 0, 0, 0, false}},
      {"no width after clamping", with_gap(surface(400, 300), -50, 50), {12, 0, 0, 0, false}},
      {"narrow raised part", with_gap(surface(400, 300), 100, 20), {12, 8, 10, 8, true}},
      {"gap close to the corner", with_gap(surface(400, 300), 16, 100), {12, 4, 12, 8, true}},
      {"short surface", surface(400, 35), {5, 0, 0, 0, false}},
      {"NaN gap start: the whole width", with_gap(surface(400, 300), nan, 100), {0, 0, 12, 0, true}},
  };
  for (const auto& c : cases) {
    const Radii got = radii_of(c.g);
    EXPECT_EQ(got.raised, c.want.raised) << c.name;
    EXPECT_FLOAT_EQ(got.corner, c.want.corner) << c.name;
    EXPECT_FLOAT_EQ(got.left_foot, c.want.left_foot) << c.name;
    EXPECT_FLOAT_EQ(got.tab, c.want.tab) << c.name;
    EXPECT_FLOAT_EQ(got.right_foot, c.want.right_foot) << c.name;
  }
}

TEST(Outline, NumbersAreShortAndNeverExponents) {
  struct Case {
    float value;
    const char* text;
  };
  // The text is the shortest decimal that reads back as the same float, hence 0.1 and 0.33333334.
  // Negative zero loses its sign.
  const Case cases[] = {{64, "64"}, {46.5f, "46.5"}, {0.1f, "0.1"}, {-0.0f, "0"}, {1e7f, "10000000"},
                        {1e-7f, "0.0000001"}, {-12.25f, "-12.25"}, {1.0f / 3, "0.33333334"}};
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(OutlinePaths, CachedOnTheExactGeometry) {
  SurfaceState state;
  const auto g = with_gap(surface(400, 300), 100, 160);
  const auto* paths = state.outline_paths(g);
  ASSERT_NE(paths, nullptr);
  EXPECT_EQ(state.outline_builds, 1u);
  EXPECT_FLOAT_EQ(paths->corner_radius, 12);
  // The corner's top is the body's edge, origin plus inset, not the tab's top at 0.
  EXPECT_FLOAT_EQ(paths->corner_top, 30);
  // The fill holds the raised part and the surface, not the band beside it.
  EXPECT_TRUE(paths->fill.contains(QPointF(180, 5)));
  EXPECT_TRUE(paths->fill.contains(QPointF(300, 200)));
  EXPECT_FALSE(paths->fill.contains(QPointF(50, 10)));
  // The arc's centre is (12, 42), about 15.6 px from this point and so beyond the radius of 12.
  EXPECT_FALSE(paths->fill.contains(QPointF(1, 31)));  // outside the rounded corner
  // The stroke runs along the outline, 1 px wide.
  EXPECT_TRUE(paths->stroke.contains(QPointF(180, 0.2)));
  EXPECT_FALSE(paths->stroke.contains(QPointF(180, 5)));
  state.outline_paths(g);
  auto ignored_gap = surface(400, 300);
  ignored_gap.gap_x = 77;  // no gap: its fields do not count
  state.outline_paths(ignored_gap);
  state.outline_paths(surface(400, 300));
  // Of the last three calls only the second built: the first repeats g, and the third equals it
  // once the unused gap_x is disregarded.
  EXPECT_EQ(state.outline_builds, 2u);
  state.outline_paths(surface(400, 301));
  EXPECT_EQ(state.outline_builds, 3u);
}

TEST(OutlinePaths, AFailedBuildIsReportedOnceUntilTheGeometryChanges) {
  SurfaceState state;
  auto bad = surface(400, 300);
  // NaN differs from itself under ==, so a cache key compared that way would miss on the second
  // call and build and report again.
  bad.origin.x = std::numeric_limits<float>::quiet_NaN();
  testing::internal::CaptureStderr();
  EXPECT_EQ(state.outline_paths(bad), nullptr);
  EXPECT_EQ(state.outline_paths(bad), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // Position 0 means the message opens the output; the search from 1 then finds no second one.
  EXPECT_EQ(err.find("工作区边框绘制失败: "), 0u) << err;
  EXPECT_EQ(err.find("工作区边框绘制失败", 1), std::string::npos) << err;
  // A failed build counts too, and its failure is remembered for that geometry.
  EXPECT_EQ(state.outline_builds, 1u);
  EXPECT_NE(state.outline_paths(surface(400, 300)), nullptr);
}
