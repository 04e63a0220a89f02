#include "library/folder_card.h"

#include <algorithm>
#include <cmath>

#include "components/box_shadow.h"

namespace kova::folder_card {

QPainterPath rotated_rounded_rect_path(const QRectF& rect, double angle, double radius, double tx, double ty) {
  const double a = rect.width() / 2, b = rect.height() / 2, r = radius;
  const double cx = rect.x() + a + tx, cy = rect.y() + b + ty;
  const double c = std::cos(angle), s = std::sin(angle);
  auto place = [&](QPointF p) { return QPointF(cx + p.x() * c - p.y() * s, cy + p.x() * s + p.y() * c); };

  const QPointF start(-a + r, -b);
  QPainterPath path;
  path.moveTo(place(start));
  QPointF at = start;
  auto line = [&](QPointF to) {
    if (to == at) return;
    path.lineTo(place(to));
    at = to;
  };
  auto curve = [&](QPointF control, QPointF to) {
    if (to == at) return;
    path.quadTo(place(control), place(to));
    at = to;
  };
  line({a - r, -b});
  curve({a, -b}, {a, -b + r});
  line({a, b - r});
  curve({a, b}, {a - r, b});
  line({-a + r, b});
  curve({-a, b}, {-a, b - r});
  line({-a, -b + r});
  curve({-a, -b}, start);
  path.closeSubpath();
  return path;
}

double body_radius(float scale_x, float scale_y) {
  const float scale = std::isnan(scale_y) ? scale_x : std::min(scale_x, scale_y);
  return 15.0 * scale;
}

float sheet_mix(std::size_t index) {
  static constexpr float kMix[3] = {0.0f, 0.12f, 0.28f};
  return kMix[std::min<std::size_t>(index, 2)];
}

namespace {

uint64_t xorshift(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

double unit(uint64_t state) { return static_cast<double>(state % 1000) / 1000.0; }

}  // namespace

std::vector<TextLineStep> mock_text(const FolderSheet& sheet, std::size_t index, uint64_t seed, QPointF origin,
                                    const Hsla& title_line, const Hsla& text_line) {
  std::vector<TextLineStep> lines;
  if (index == 0) return lines;
  const double w = sheet.width, h = sheet.height;
  const double c = std::cos(sheet.angle), s = std::sin(sheet.angle);
  auto place = [&](double u, double v) {
    return QPointF(origin.x() + sheet.x + w / 2 + (u - w / 2) * c - (v - h / 2) * s,
                   origin.y() + sheet.y + h / 2 + (u - w / 2) * s + (v - h / 2) * c);
  };
  uint64_t state = static_cast<uint64_t>(index) + seed + 1;  // wraps
  // Lines at 16, 30, 38.5, 47, ...: 14 below the title line, 8.5 between the others.
  for (double y = 16; y < h - 14; y += lines.size() == 1 ? 14 : 8.5) {
    const bool title = lines.empty();
    const double r1 = unit(xorshift(state));
    double f = 0.42 + 0.3 * r1;
    if (!title) {
      const double r2 = unit(xorshift(state));
      f = r1 < 0.2 ? 0.3 + 0.3 * r2 : 0.72 + 0.28 * r2;
    }
    lines.push_back({place(12, y), place(12 + f * (w - 24), y), title ? 4.0 : 3.0, title ? title_line : text_line});
  }
  return lines;
}

std::vector<ArtworkStep> plan_artwork(const FolderArtwork& art, QPointF origin) {
  std::vector<ArtworkStep> steps;
  const double ox = origin.x(), oy = origin.y();
  const double r = body_radius(art.scale_x, art.scale_y);
  const QRectF body(ox, oy + art.body_top, art.body_width, art.body_height);
  const float lift = art.lift;
  steps.push_back(ShadowStep{body, r, {art.back_shadow_near, 0, 2 * lift + 1, 5 * lift + 2, 0}});
  steps.push_back(ShadowStep{body, r, {art.back_shadow_far, 0, 9 * lift + 2, 17 * lift + 6, 0}});
  const QPainterPath body_path =
      rotated_rounded_rect_path(QRectF(0, art.body_top, art.body_width, art.body_height), 0, r, ox, oy);
  steps.push_back(FillStep{body_path, art.body_fill});
  steps.push_back(StrokeStep{body_path, art.body_stroke, 0.8,
                             QRectF(QPointF(ox - 1, oy + art.body_top - 1),
                                    QPointF(ox + art.body_width + 1, oy + art.body_top + art.stroke_clip_height))});

  const std::size_t count = std::min<std::size_t>(art.sheets.size(), 3);
  for (std::size_t k = count; k-- > 0;) {
    const FolderSheet& sh = art.sheets[k];
    steps.push_back(ShadowStep{QRectF(ox + sh.x, oy + sh.y, sh.width, sh.height), 10, art.sheet_shadow});
    const QPainterPath path = rotated_rounded_rect_path(QRectF(sh.x, sh.y, sh.width, sh.height), sh.angle, 10, ox, oy);
    steps.push_back(FillStep{path, color::mix_hsla(art.sheet_fill, art.body_fill, sheet_mix(k))});
    steps.push_back(StrokeStep{path, art.sheet_stroke, 1, std::nullopt});
    for (auto& line : mock_text(sh, k, art.seed, origin, art.title_line, art.text_line)) steps.push_back(line);
  }
  return steps;
}

void paint_artwork(QPainter& p, const FolderArtwork& artwork, const QRectF& bounds) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  for (const ArtworkStep& step : plan_artwork(artwork, bounds.topLeft())) {
    if (auto* s = std::get_if<ShadowStep>(&step)) {
      components::paint_box_shadow(p, s->rect, s->radius, s->shadow);
    } else if (auto* f = std::get_if<FillStep>(&step)) {
      p.fillPath(f->path, color::to_qcolor(f->color));
    } else if (auto* st = std::get_if<StrokeStep>(&step)) {
      p.save();
      if (st->clip) p.setClipRect(*st->clip, Qt::IntersectClip);
      p.strokePath(st->path, QPen(color::to_qcolor(st->color), st->width));
      p.restore();
    } else if (auto* l = std::get_if<TextLineStep>(&step)) {
      QPainterPath line(l->from);
      line.lineTo(l->to);
      p.strokePath(line, QPen(color::to_qcolor(l->color), l->width, Qt::SolidLine, Qt::FlatCap));
    }
  }
  p.restore();
}

QPainterPath front_path(const FolderFront& f, QPointF origin) {
  const double ox = origin.x(), y = origin.y() + f.offset_y;
  const double r = body_radius(f.scale_x, f.scale_y);
  QPainterPath path;
  path.moveTo(ox, y + f.shoulder_y);
  path.quadTo(ox, y + f.top_y, ox + f.shoulder_run, y + f.top_y);
  path.lineTo(ox + f.width - f.shoulder_run, y + f.top_y);
  path.quadTo(ox + f.width, y + f.top_y, ox + f.width, y + f.shoulder_y);
  path.lineTo(ox + f.width, y + f.bottom_y - r);
  path.quadTo(ox + f.width, y + f.bottom_y, ox + f.width - r, y + f.bottom_y);
  path.lineTo(ox + r, y + f.bottom_y);
  path.quadTo(ox, y + f.bottom_y, ox, y + f.bottom_y - r);
  path.closeSubpath();
  return path;
}

void paint_front(QPainter& p, const FolderFront& front, const QRectF& bounds) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(front_path(front, bounds.topLeft()), color::to_qcolor(front.fill));
  p.restore();
}

}  // namespace kova::folder_card
