/*
 * Draws a folder card in layers: a back body, up to three sheets, the front sheet's title and
 * preview, a flap over the sheets' lower part, and the name and count on that flap. `look` first
 * turns size, motion and theme into plain geometry and colours, which the painting functions then
 * read. `plan_artwork` lists the back's drawing steps in order and `paint_artwork` plays them.
 * `render` takes a resting card from an image cache, paints a moving one live, and puts the star
 * on top of either.
 */
#include "library/folder_card.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>

#include "components/box_shadow.h"
#include "components/widgets.h"
#include "library/document_card.h"

namespace kova::folder_card {

// Builds the outline around the rectangle's centre, turns it by `angle` radians, then moves it by
// `tx`, `ty`. Control points go through `place` too, so the corners turn with the edges. `radius`
// is not clamped: above half the shorter side, the straight edges would run backwards.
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
    // Drops zero-length segments: at radius 0 the corner curves vanish, at half a side that
    // straight edge does.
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

// The smaller scale decides, so scales of 1.2 and 1.0 give 15. A NaN `scale_y` leaves the choice
// to `scale_x`.
double body_radius(float scale_x, float scale_y) {
  const float scale = std::isnan(scale_y) ? scale_x : std::min(scale_x, scale_y);
  return 15.0 * scale;
}

float sheet_mix(std::size_t index) {
  static constexpr float kMix[3] = {0.0f, 0.12f, 0.28f};
  return kMix[std::min<std::size_t>(index, 2)];
}

namespace {

// Advances the caller's state in place, so the order of calls decides the numbers drawn. A state
// of 0 stays 0.
uint64_t xorshift(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

double unit(uint64_t state) { return static_cast<double>(state % 1000) / 1000.0; }

}  // namespace

// The front sheet, index 0, gets no lines because `paint_layers` puts the title and preview there.
// The other sheets draw their line lengths from a generator started from `index` and `seed`, so
// the same card shows the same lines in every frame.
std::vector<TextLineStep> mock_text(const FolderSheet& sheet, std::size_t index, uint64_t seed, QPointF origin,
                                    const Hsla& title_line, const Hsla& text_line) {
  std::vector<TextLineStep> lines;
  if (index == 0) return lines;
  const double w = sheet.width, h = sheet.height;
  const double c = std::cos(sheet.angle), s = std::sin(sheet.angle);
  // Turns sheet coordinates about the sheet's centre, as `rotated_rounded_rect_path` does for the
  // outline, so the lines stay put on a tilted sheet.
  auto place = [&](double u, double v) {
    return QPointF(origin.x() + sheet.x + w / 2 + (u - w / 2) * c - (v - h / 2) * s,
                   origin.y() + sheet.y + h / 2 + (u - w / 2) * s + (v - h / 2) * c);
  };
  uint64_t state = static_cast<uint64_t>(index) + seed + 1;  // wraps
  // Lines at 16, 30, 38.5, 47, ...: 14 below the title line, 8.5 between the others.
  for (double y = 16; y < h - 14; y += lines.size() == 1 ? 14 : 8.5) {
    // The title line takes one draw and the others two; changing that alters every later length.
    // On a sheet 200 wide the title covers 0.42 to 0.72 of 176, about 74 to 127 px.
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
  // With the height `look` sets, the clip ends the outline at the flap's shoulders. The extra
  // pixel on the other sides leaves room for the outer half of the 0.8 stroke.
  steps.push_back(StrokeStep{body_path, art.body_stroke, 0.8,
                             QRectF(QPointF(ox - 1, oy + art.body_top - 1),
                                    QPointF(ox + art.body_width + 1, oy + art.body_top + art.stroke_clip_height))});

  const std::size_t count = std::min<std::size_t>(art.sheets.size(), 3);
  // Sheet 0 is the front one, so it has to be painted last. The test runs before the decrement, so
  // the unsigned `k` visits 2, 1, 0 for three sheets and the body is skipped for none.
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
      // Under a plain shift, the shift can go into the rectangle and the shadow can come from the
      // cache behind `paint_card_shadow`. Scaled or turned painters draw it directly under their
      // transform.
      if (p.transform().type() <= QTransform::TxTranslate) {
        const QPointF d = p.transform().map(QPointF(0, 0));
        p.save();
        p.resetTransform();
        document_card::paint_card_shadow(p, s->rect.translated(d), s->radius, s->shadow);
        p.restore();
      } else {
        components::paint_box_shadow(p, s->rect, s->radius, s->shadow);
      }
    } else if (auto* f = std::get_if<FillStep>(&step)) {
      p.fillPath(f->path, color::to_qcolor(f->color));
    } else if (auto* st = std::get_if<StrokeStep>(&step)) {
      // Without this pair, the clip of the body's outline would also cut the sheets painted after
      // it.
      p.save();
      if (st->clip) p.setClipRect(*st->clip, Qt::IntersectClip);
      p.strokePath(st->path, QPen(color::to_qcolor(st->color), st->width));
      p.restore();
    } else if (auto* l = std::get_if<TextLineStep>(&step)) {
      QPainterPath line(l->from);
      line.lineTo(l->to);
      // A flat cap ends the line exactly at its points; QPen's default square cap would add half
      // the width at both ends.
      p.strokePath(line, QPen(color::to_qcolor(l->color), l->width, Qt::SolidLine, Qt::FlatCap));
    }
  }
  p.restore();
}

// Runs clockwise from the left shoulder. The bottom corners use the same radius rule as the body,
// so the two outlines meet there. A resting card of 240 by 268 has its top at 188, shoulders at
// 194, bottom at 268 and radius 15.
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

// ---- the whole card ------------------------------------------------------------------------

namespace kova::folder_card {

// Values match fields by position, so reordering `FolderColors` would swap colours without a
// compile error.
FolderColors folder_colors(bool dark) {
  using color::hsla_from_hex;
  if (dark)
    return {hsla_from_hex(0x25292E), hsla_from_hex(0x2B2F35), hsla_from_hex(0x4D5157), hsla_from_hex(0x40464D),
            hsla_from_hex(0x4B5057), hsla_from_hex(0xADB2BA), hsla_from_hex(0xE6E8EC)};
  return {hsla_from_hex(0xF5F6F8), hsla_from_hex(0xFAFBFC), hsla_from_hex(0xCBD0D5), hsla_from_hex(0xE2E6EB),
          hsla_from_hex(0xD9DDE2), hsla_from_hex(0x72777E), hsla_from_hex(0x2A2D31)};
}

// This is 64-bit FNV-1a. Reading bytes as unsigned gives non-ASCII names the same hash whatever
// the sign of `char`. `look` uses the result to seed the mock text lines.
uint64_t name_hash(std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {

// One sheet on a card of 240 by 268: place, size and angle in degrees at rest, then the change a
// full lift brings. `dy` is subtracted, so a positive value moves the sheet up.
struct SheetRow {
  float x0, y0, w0, h0, r0, dx, dy, dr;
};
// Front sheet first. Before turning, the bottoms are all at 248 at rest and at 230, 230 and 236 at
// full lift. The settled flap's top stays between 188 and 193, so it covers them.
constexpr SheetRow kSheets[3] = {
    {16, 48, 208, 200, 0, 0, 18, 0},
    {21, 32, 200, 216, 1.1f, 6, 18, 1.7f},
    {27, 16, 194, 232, 2.2f, 10, 12, 2},
};
constexpr double kPi = 3.14159265358979323846;
constexpr std::array<double, 6> kFrontBars = {0.95, 0.84, 0.91, 0.55, 0.94, 0.80};

}  // namespace

// Sheet 1 at full lift, scale 1 and offset 0 gets x = 21 + 6 = 27, y = 32 - 18 = 14 and an angle
// of 1.1 + 1.7 = 2.8 degrees, about 0.049 radians. `offset` is added after scaling, so it must
// come in already scaled.
std::vector<FolderSheet> paper_rects(const std::array<float, 3>& lifts, uint64_t count, float sx, float sy,
                                     float offset) {
  std::vector<FolderSheet> out;
  const auto n = static_cast<std::size_t>(std::min<uint64_t>(count, 3));
  for (std::size_t i = 0; i < n; ++i) {
    const SheetRow& s = kSheets[i];
    const float l = lifts[i];
    out.push_back({(s.x0 + s.dx * l) * sx, (s.y0 - s.dy * l) * sy + offset, s.w0 * sx, s.h0 * sy,
                   static_cast<float>((s.r0 + s.dr * l) * kPi / 180)});
  }
  return out;
}

FolderCardLook look(const FolderCardInfo& info, float width, float height, const FolderCardMotion& mo,
                    const Theme& t) {
  FolderCardLook l;
  l.sx = width / 240;
  l.sy = height / 268;
  l.m = std::min(l.sx, l.sy);
  // Negative values raise the card: full hover gives -3 and a full press on top of it +1, both
  // times `sy`. `flap_top` leaves the offset out because `front_path` adds it through `offset_y`.
  l.offset = l.sy * (4 * mo.press_bounce - 3 * mo.hover);
  // A full press under full hover leaves 0.3. The clamp keeps the shadows in their range when a
  // motion value overshoots.
  l.strength = std::clamp(mo.hover - 0.7f * mo.press_bounce, 0.0f, 1.0f);
  l.flap_top = l.sy * (188 + 3 * mo.flap_drop + 2 * mo.press_bounce);
  l.shoulder = 6 * l.m;
  l.flap_side_top = l.flap_top + l.shoulder;
  const FolderColors c = folder_colors(t.dark);

  FolderArtwork& a = l.back;
  a.sheets = paper_rects(mo.paper_lift, info.document_count, l.sx, l.sy, l.offset);
  a.back_shadow_near = document_card::near_shadow(t);
  a.back_shadow_far = document_card::far_shadow(t);
  a.back_shadow_near.a = std::min(1.0f, a.back_shadow_near.a * (1.55f * l.strength + 0.8f));
  a.back_shadow_far.a = std::min(1.0f, a.back_shadow_far.a * (1.7f * l.strength + 0.7f));
  a.body_fill = c.back;
  a.body_stroke = c.back_outline;
  a.sheet_fill = t.surface;
  a.sheet_stroke = c.sheet_outline;
  a.seed = name_hash(info.name);
  a.title_line = c.first_line;
  a.text_line = c.line;
  a.sheet_shadow = {color::Hsla{0, 0, 0, t.dark ? 0.22f : 0.10f}, 0, 2 * l.sy, 6, 0};
  a.body_top = l.offset;
  a.scale_x = l.sx;
  a.scale_y = l.sy;
  a.body_width = width;
  a.body_height = height;
  a.lift = l.strength;
  a.stroke_clip_height = l.flap_side_top;

  FolderFront& f = l.flap;
  f.fill = c.flap;
  f.scale_x = l.sx;
  f.scale_y = l.sy;
  f.offset_y = l.offset;
  f.shoulder_y = l.flap_side_top;
  f.shoulder_run = l.shoulder;
  f.top_y = l.flap_top;
  f.width = width;
  f.bottom_y = height;

  // Row 0 of `kSheets` never turns, so a plain rectangle describes this sheet exactly. A folder
  // without documents leaves `front_sheet` unset, and `paint_layers` then skips the title and
  // preview.
  if (!a.sheets.empty()) {
    const FolderSheet& s = a.sheets.front();
    l.front_sheet = QRectF(s.x, s.y, s.width, s.height);
  }
  // Margins scale with the card while the rows keep their pixel heights. At rest on 240 by 268 the
  // count row starts at 232, the name row at 208, and the star sits at 198.5, 204.
  const double left = 21 * l.sx, right = width - 19 * l.sx;
  const double bottom = height - 20 * l.sy + l.offset;
  l.count_row = QRectF(left, bottom - 16, right - left, 16);
  l.name_row = QRectF(left, l.count_row.top() - 4 - 20, right - left, 20);
  l.star = QRectF(l.name_row.right() + 5.5 - 28, l.name_row.top() - 4, 28, 28);
  return l;
}

namespace {

// Everything of the card but the star.
void paint_layers(QPainter& p, QPointF origin, const FolderCardInfo& info, float width, float height,
                  const FolderCardLook& l, const Theme& t) {
  const FolderColors c = folder_colors(t.dark);
  const QRectF bounds(origin, QSizeF(width, height));
  // The back and the flap get the origin inside `bounds`, so both calls stay outside the
  // translated blocks. The rectangles used within those blocks are relative to the card.
  paint_back(p, l.back, bounds);

  p.save();
  p.translate(origin);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (l.front_sheet) {
    const QRectF sheet = *l.front_sheet;
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(sheet, 10, 10);
    p.setClipPath(clip, Qt::IntersectClip);
    const QRectF inner = sheet.adjusted(12, 12, -12, -12);
    const QFont title_font = document_card::card_font(info.font_family, 13, 600);
    const QStringList title =
        document_card::clamp_lines(QString::fromStdString(info.preview_title), title_font, inner.width(), 2);
    p.setFont(title_font);
    p.setPen(color::to_qcolor(t.heading));
    for (int i = 0; i < title.size(); ++i)
      p.drawText(QRectF(inner.left(), inner.top() + 18 * i, inner.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                 title[i]);
    const double w = inner.width();
    const double top = inner.top() + 18 * title.size() + 10;
    // An image wins over an error; a null image falls through to the error or, without one, to the
    // bars.
    if (info.preview_image && !info.preview_image->isNull()) {
      const QRectF box(inner.left(), top, w, w * 384 / 448);
      document_card::draw_fitted_image(p, *info.preview_image, box);
    } else if (info.preview_error) {
      const QFont font = components::ui_font(11, 400);
      const QStringList lines = document_card::clamp_lines(QString::fromStdString(*info.preview_error), font, w, 3);
      const double lh = std::ceil(QFontMetricsF(font).height());
      p.setFont(font);
      p.setPen(color::to_qcolor(t.muted_foreground));
      for (int i = 0; i < lines.size(); ++i)
        p.drawText(QRectF(inner.left(), top + lh * i, w, lh), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    } else {
      const QColor bar = color::to_qcolor(c.line);
      for (std::size_t i = 0; i < kFrontBars.size(); ++i) {
        QPainterPath path;
        path.addRoundedRect(QRectF(inner.left(), top + i * (3 + 8.5), kFrontBars[i] * w, 3), 1.5, 1.5);
        p.fillPath(path, bar);
      }
    }
    p.restore();
  }
  p.restore();

  // Has to come after the sheet's content, whose lower part it covers, and before the name and
  // count, which lie on it.
  paint_flap(p, l.flap, bounds);

  p.save();
  p.translate(origin);
  const QFont name_font = components::ui_font(14, 600);
  p.setFont(name_font);
  p.setPen(color::to_qcolor(c.name));
  // The star's box begins 22.5 px before the row's right edge, so ending the name 24 px early
  // leaves 1.5 px between them. The room is kept even when no star is drawn.
  const QRectF name = l.name_row.adjusted(0, 0, -24, 0);
  p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(name_font).elidedText(QString::fromStdString(info.name), Qt::ElideRight, name.width()));
  const QFont count_font = components::ui_font(11, 400);
  p.setFont(count_font);
  p.setPen(color::to_qcolor(c.first_line));
  p.drawText(l.count_row, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(count_font).elidedText(QString::fromStdString(info.item_text), Qt::ElideRight,
                                                 l.count_row.width()));
  p.restore();
}

// A card at rest is painted once into an image and drawn from it until something it shows
// changes: the live painting strokes and fills dozens of paths, too slow for a screen of
// cards in one frame. Moving cards are painted live, so the cache never churns.
struct CardKey {
  // Sizes, position and pixel ratio are held in quarters, so tiny float differences do not create
  // new entries. Any further input that `look` or `paint_layers` comes to read must join this key,
  // or a stale picture would be drawn.
  int w4, h4, fx, fy, dpr4;
  std::array<float, 6> motion;
  std::string name, item_text, preview_title, font_family;
  std::optional<std::string> preview_error;
  qint64 image = 0;
  uint64_t count = 0;
  bool dark = false;
  Hsla near, far, surface, heading, muted;
  QString font;  // the interface font follows a setting
  bool operator==(const CardKey&) const = default;
};
struct CardEntry {
  CardKey key;
  QImage image;
  uint64_t used = 0;
};
constexpr double kCardMargin = 40;  // room for the shadows and the lifted, turned sheets
constexpr std::size_t kCardCacheSize = 32;

// The comparison is exact: 0.999 still counts as moving. Settled values can only be 0 or 1, which
// keeps the number of different keys small.
bool at_rest(const FolderCardMotion& m) {
  auto settled = [](float v) { return v == 0.0f || v == 1.0f; };
  return settled(m.hover) && settled(m.flap_drop) && settled(m.press_bounce) &&
         std::all_of(m.paper_lift.begin(), m.paper_lift.end(), settled);
}

// Returns false without drawing when the card has to be painted live, which `render` then does.
bool paint_cached(QPainter& p, QPointF origin, const FolderCardInfo& info, float width, float height,
                  const FolderCardMotion& mo, const FolderCardLook& l, const Theme& t) {
  // Anything that changes how layers combine draws live, so the picture stays the same.
  if (!p.device() || !at_rest(mo) || p.transform().type() > QTransform::TxTranslate || p.opacity() < 1.0 ||
      p.compositionMode() != QPainter::CompositionMode_SourceOver || width <= 0 || height <= 0 || width > 4096 ||
      height > 4096)
    return false;
  // Splits the position into whole units and a fraction in quarters that is painted into the
  // image: 10.3 becomes 10 and 0.25, -0.3 becomes -1 and 0.75. Truncating instead of `floor` would
  // make the fraction negative left of or above zero.
  const QPointF at = p.transform().map(origin);
  const QPointF whole(std::floor(at.x()), std::floor(at.y()));
  const QPointF fraction(std::round((at.x() - whole.x()) * 4) / 4, std::round((at.y() - whole.y()) * 4) / 4);
  const double dpr = p.device()->devicePixelRatioF();
  CardKey key{static_cast<int>(std::lround(width * 4)),
              static_cast<int>(std::lround(height * 4)),
              static_cast<int>(fraction.x() * 4),
              static_cast<int>(fraction.y() * 4),
              static_cast<int>(std::lround(dpr * 4)),
              {mo.hover, mo.paper_lift[0], mo.paper_lift[1], mo.paper_lift[2], mo.flap_drop, mo.press_bounce},
              info.name,
              info.item_text,
              info.preview_title,
              info.font_family,
              info.preview_error,
              info.preview_image ? info.preview_image->cacheKey() : 0,
              info.document_count,
              t.dark,
              document_card::near_shadow(t),
              document_card::far_shadow(t),
              t.surface,
              t.heading,
              t.muted_foreground,
              components::ui_font(14, 600).key()};
  static std::vector<CardEntry> cache;  // the UI thread's: only it paints cards
  static uint64_t clock = 0;
  auto it = std::find_if(cache.begin(), cache.end(), [&](const CardEntry& e) { return e.key == key; });
  if (it == cache.end()) {
    // A card of 258 by 268 at a pixel ratio of 2 needs 678 by 698 pixels. The extra unit makes
    // room for the fraction, which can round up to 1.
    QImage image(static_cast<int>(std::ceil((width + 2 * kCardMargin + 1) * dpr)),
                 static_cast<int>(std::ceil((height + 2 * kCardMargin + 1) * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the image is moved into the cache. It takes over
      // the hints of `p` so that the stored picture matches live painting.
      QPainter q(&image);
      q.setRenderHints(p.renderHints());
      paint_layers(q, QPointF(kCardMargin, kCardMargin) + fraction, info, width, height, l, t);
    }
    if (cache.size() >= kCardCacheSize)
      cache.erase(std::min_element(cache.begin(), cache.end(),
                                   [](const CardEntry& a, const CardEntry& b) { return a.used < b.used; }));
    cache.push_back({std::move(key), std::move(image), 0});
    // `erase` and `push_back` can invalidate iterators, so the entry is found anew. Its stamp of 0
    // is replaced right below, before a later eviction could pick it as the oldest.
    it = cache.end() - 1;
  }
  it->used = ++clock;
  p.save();
  // `whole` already contains the painter's shift, which would otherwise be applied twice.
  p.resetTransform();
  p.drawImage(whole - QPointF(kCardMargin, kCardMargin), it->image);
  p.restore();
  return true;
}

}  // namespace

// The star is painted on every call, after the card, so it can change without a new cached
// picture. Its box is returned in the coordinates `p` has on entry, also when `star` is empty.
QRectF render(QPainter& p, QPointF origin, const FolderCardInfo& info, float width, float height,
              const FolderCardMotion& motion, const StarPainter& star, const Theme& t) {
  const FolderCardLook l = look(info, width, height, motion, t);
  if (!paint_cached(p, origin, info, width, height, motion, l, t)) paint_layers(p, origin, info, width, height, l, t);
  if (star) {
    p.save();
    p.translate(origin);
    star(p, l.star);
    p.restore();
  }
  return l.star.translated(origin);
}

}  // namespace kova::folder_card
