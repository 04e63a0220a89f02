// The workspace surface's outline: a rectangle with a rounded top-left corner whose top edge
// rises into the active tab's shape, as path segments, as SVG path data and as painter paths.
//
//   SurfaceGeometry g{.gap_present = true, .gap_x = 140, .gap_width = 160,
//                     .origin = {0, 42}, .size = {1280, 778}, .top_inset = 30};
//   for (const OutlineSegment& s : shadow::outline_path(g)) ...
//   std::string d = shadow::svg_path_data(shadow::outline_path(g));   // "M0 820 L0 84 A12 12 0 0 1 12 72 ..."
#pragma once

#include <QPainterPath>

#include <cstdint>
#include <string>
#include <vector>

namespace kova::workspace_surface {

struct Vec2 {
  float x = 0;
  float y = 0;
};

// One surface outline in logical pixels. The region runs from origin over size and includes the
// tab band (top inset high) above the surface's top edge; the raised part spans the gap.
struct SurfaceGeometry {
  bool gap_present = false;
  float gap_x = 0;
  float gap_width = 0;
  Vec2 origin;
  Vec2 size;
  float top_inset = 0;
};
// Field by field, exact (two NaNs of a field count as equal, so a failing geometry stays
// remembered); the gap fields only when both have a gap.
bool same_geometry(const SurfaceGeometry& a, const SurfaceGeometry& b);

struct OutlineSegment {
  enum class Kind : std::uint8_t { MoveTo, LineTo, Arc, Close };
  Kind kind = Kind::MoveTo;
  float x = 0;  // the end point
  float y = 0;
  float radius = 0;    // Arc: a circular arc, small-arc form, no rotation
  bool sweep = false;  // Arc: true turns clockwise (y grows downwards)
  bool operator==(const OutlineSegment&) const = default;
};

// The radius of the rounded top-left corner of the geometry.
float corner_radius(const SurfaceGeometry& g);

// The raised part's height: the tab band of the workspace.
inline constexpr float kRaisedHeight = 30;

}  // namespace kova::workspace_surface

namespace kova::shadow {

using workspace_surface::OutlineSegment;
using workspace_surface::SurfaceGeometry;

std::vector<OutlineSegment> outline_path(const SurfaceGeometry& geometry);

// The shortest decimal text that reads back to the same 32-bit float, never in exponent form.
std::string float_text(float value);
// SVG path data, no separators between segments: "M0 10 L0 2 A2 2 0 0 1 2 0 Z".
std::string svg_path_data(const std::vector<OutlineSegment>& segments);

// The segments as a painter path; false (and `error` set) when a coordinate is not finite.
bool append_path_segments(const std::vector<OutlineSegment>& segments, QPainterPath& path, std::string& error);

}  // namespace kova::shadow
