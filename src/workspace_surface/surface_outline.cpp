/*
 * Turns a SurfaceGeometry into one closed outline and hands it out as SVG text or as part of a
 * QPainterPath. outline_path alone decides the shape; svg_path_data and append_path_segments only
 * translate its segment list, so both forms describe the same figure. The gap clamping and corner
 * radius come from shared helpers, which keeps corner_radius in step with the corner that is
 * drawn. Nothing is cached here: same_geometry lets a caller tell whether an earlier result still
 * applies.
 */
#include "workspace_surface/surface_outline.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace kova::workspace_surface {

namespace {

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

struct Gap {
  bool exists = false;
  float left = 0;
  float right = 0;
};

// The gap clamped to the surface; fmax and fmin take the other side over a NaN.
Gap clamped_gap(const SurfaceGeometry& g) {
  if (!g.gap_present) return {};
  const float x0 = g.origin.x, x1 = g.origin.x + g.size.x;
  const float gl = std::fmax(g.gap_x, x0);
  const float gr = std::fmin(g.gap_x + g.gap_width, x1);
  // A gap of no width or wholly outside the surface counts as none: on a surface from 0 to 1280, a
  // gap at 1300 gives left 1300 and right 1280.
  return {gr > gl, gl, gr};
}

float top_left_radius(const SurfaceGeometry& g, const Gap& gap) {
  const float y1 = g.origin.y + g.size.y, top = g.origin.y + g.top_inset;
  // The corner may not reach past the raised part: a gap starting 5 px from the left edge cuts the
  // radius from 12 to 5, and one at the edge leaves a square corner.
  const float room = gap.exists ? gap.left - g.origin.x : g.size.x;
  return std::fmax(0.0f, std::fmin(std::fmin(12.0f, y1 - top), room));
}

}  // namespace

bool same_geometry(const SurfaceGeometry& a, const SurfaceGeometry& b) {
  if (a.gap_present != b.gap_present) return false;
  if (a.gap_present && (!same(a.gap_x, b.gap_x) || !same(a.gap_width, b.gap_width))) return false;
  return same(a.origin.x, b.origin.x) && same(a.origin.y, b.origin.y) && same(a.size.x, b.size.x) &&
         same(a.size.y, b.size.y) && same(a.top_inset, b.top_inset);
}

float corner_radius(const SurfaceGeometry& g) { return top_left_radius(g, clamped_gap(g)); }

}  // namespace kova::workspace_surface

namespace kova::shadow {

using workspace_surface::kRaisedHeight;
using Kind = OutlineSegment::Kind;

// Runs clockwise from the bottom-left corner. Each curve's radius is limited by the room beside
// it, and at radius 0 a plain line takes the arc's place.
std::vector<OutlineSegment> outline_path(const SurfaceGeometry& g) {
  const float x0 = g.origin.x, y0 = g.origin.y;
  const float x1 = x0 + g.size.x, y1 = y0 + g.size.y, top = y0 + g.top_inset;
  const auto gap = workspace_surface::clamped_gap(g);
  const float r = workspace_surface::top_left_radius(g, gap);
  std::vector<OutlineSegment> out;
  auto move = [&](float x, float y) { out.push_back({Kind::MoveTo, x, y}); };
  auto line = [&](float x, float y) { out.push_back({Kind::LineTo, x, y}); };
  auto arc = [&](float radius, bool sweep, float x, float y) { out.push_back({Kind::Arc, x, y, radius, sweep}); };
  move(x0, y1);
  line(x0, top + r);
  if (r > 0) arc(r, true, x0 + r, top);
  else line(x0, top);
  if (gap.exists) {
    const float gl = gap.left, gr = gap.right, gw = gr - gl;
    const float room = gl - x0;
    // The foot curve gets what the corner left over: with the gap 15 px in, r is 12 and a is 3.
    const float a = std::fmax(0.0f, std::fmin(8.0f, room - r));
    line(gl - a, top);
    if (a > 0) arc(a, false, gl, top - a);
    else line(gl, top);
    // Half the width at most, so the two upper curves never overlap; a 16 px gap gives 8 and they
    // meet in the middle.
    const float c = std::fmin(0.5f * gw, 12.0f);
    const float b = top - kRaisedHeight;
    line(gl, b + c);
    if (c > 0) arc(c, true, gl + c, b);
    else line(gl, b);
    line(gr - c, b);
    if (c > 0) arc(c, true, gr, b + c);
    else line(gr, b + c);
    const float f = std::fmax(0.0f, std::fmin(8.0f, x1 - gr));
    line(gr, top - f);
    if (f > 0) arc(f, false, gr + f, top);
    else line(gr, top);
  }
  line(x1, top);
  line(x1, y1);
  line(x0, y1);
  out.push_back({Kind::Close});
  return out;
}

std::string float_text(float value) {
  if (value == 0) value = 0;  // no "-0"
  // Fixed notation of any float fits in 64 characters, so the result's error code is not
  // consulted.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string svg_path_data(const std::vector<OutlineSegment>& segments) {
  std::string d;
  auto point = [&](const OutlineSegment& s) {
    d += float_text(s.x);
    d += ' ';
    d += float_text(s.y);
    d += ' ';
  };
  for (const auto& s : segments) {
    switch (s.kind) {
      case Kind::MoveTo:
        d += 'M';
        point(s);
        break;
      case Kind::LineTo:
        d += 'L';
        point(s);
        break;
      case Kind::Arc:
        d += 'A';
        d += float_text(s.radius) + ' ' + float_text(s.radius) + " 0 0 " + (s.sweep ? "1 " : "0 ");
        point(s);
        break;
      case Kind::Close:
        d += 'Z';
        break;
    }
  }
  return d;
}

namespace {

// A circular small arc from `from` to `to` (the SVG endpoint form without rotation).
void arc_to(QPainterPath& path, QPointF from, QPointF to, double r, bool sweep) {
  const double hx = (from.x() - to.x()) / 2, hy = (from.y() - to.y()) / 2;
  const double half2 = hx * hx + hy * hy;
  // Coinciding end points draw nothing, and half2 is a divisor below.
  if (half2 == 0) return;
  // A radius shorter than half the chord cannot span it, so it grows to a half circle.
  r = std::max(r, std::sqrt(half2));
  // The small arc's centre lies on the side the sweep turns towards.
  const double sign = sweep ? 1.0 : -1.0;
  // From (0, 84) to (12, 72) with radius 12 and sweep: half2 is 72, coef 1, and the centre (12,
  // 84).
  const double coef = sign * std::sqrt(std::max(0.0, (r * r - half2) / half2));
  const double cxp = coef * hy, cyp = -coef * hx;
  const double cx = cxp + (from.x() + to.x()) / 2, cy = cyp + (from.y() + to.y()) / 2;
  const double start = std::atan2((hy - cyp) / r, (hx - cxp) / r);
  // atan2 wraps at half a turn, so the difference can have the wrong sign; in that example it is
  // -270 degrees and becomes 90.
  double delta = std::atan2((-hy - cyp) / r, (-hx - cxp) / r) - start;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  // Qt measures angles counter-clockwise with y up.
  constexpr double kDeg = 180.0 / std::numbers::pi;
  path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -start * kDeg, -delta * kDeg);
}

}  // namespace

bool append_path_segments(const std::vector<OutlineSegment>& segments, QPainterPath& path, std::string& error) {
  // Checked in a pass of its own, so a failure leaves the path untouched.
  for (const auto& s : segments) {
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.radius)) {
      error = "路径坐标不是有限数";  // not a message: a diagnostic, written to standard error
      return false;
    }
  }
  for (const auto& s : segments) {
    switch (s.kind) {
      case Kind::MoveTo:
        path.moveTo(s.x, s.y);
        break;
      case Kind::LineTo:
        path.lineTo(s.x, s.y);
        break;
      case Kind::Arc:
        arc_to(path, path.currentPosition(), QPointF(s.x, s.y), s.radius, s.sweep);
        path.lineTo(s.x, s.y);  // lands exactly on the end point
        break;
      case Kind::Close:
        path.closeSubpath();
        break;
    }
  }
  return true;
}

}  // namespace kova::shadow
