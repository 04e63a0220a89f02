/*
 * Draws the text, boxes, rings, shadows and icons of dialog panels through a Canvas that may have
 * no painter. Without one, text still lays out its lines and returns their height while the other
 * drawing helpers do nothing, so the same calls can first measure and then paint. Callers pass
 * unscrolled positions and the helpers add the canvas's dy, also to the span rectangles that text
 * reports. Painter state is saved and restored around the changes made here, so one call does not
 * affect the next.
 */
#include "popovers/panel_paint.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/fonts.h"
#include "app/settings.h"
#include "components/icons.h"
#include "framework/phrases.h"

namespace kova::dialogs::paint {

// Without installed settings the name stays empty, and an empty name counts as blank too, since
// all_of is true for an empty range.
QString dialog_family() {
  std::string family;
  if (auto* s = installed_settings()) family = s->string_value("uiFontFamily");
  const bool blank =
      std::all_of(family.begin(), family.end(), [](unsigned char ch) { return std::isspace(ch); });
  if (blank) family = fonts::ui_font_family();
  return QString::fromStdString(family);
}

// Pixel sizes are whole numbers in Qt and must be above zero: 13.5 becomes 14, and 0.2 becomes 1.
QFont font_of(const QString& family, double px, int weight) {
  QFont f(family);
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QFont font(const Canvas& c, double px, int weight) {
  return font_of(c.family, px, weight);
}

double text_width(const QFont& font, const QString& text) {
  return QFontMetricsF(font).horizontalAdvance(text);
}

// Lays the text out line by line, then reports the span rectangles and paints if asked. The height
// is the line count times line_height, so three lines of 20 give 60 whatever the font's own
// height. Empty text returns 0 at once and leaves rects_of as it was.
double text(Canvas& c, double x, double y, double width, const QString& text, const QFont& font,
            double line_height, const color::Hsla& color, const std::vector<Span>& spans,
            std::vector<std::vector<QRectF>>* rects_of) {
  if (text.isEmpty()) return 0;
  // Line feeds break lines (one UTF-16 unit each way, so span positions hold).
  QString plain = text;
  plain.replace(QChar('\n'), QChar::LineSeparator);
  // Chinese and Japanese lines break between phrases; spans are placed through the offsets.
  const QString shown = framework::phrase_wrapped(plain);
  const std::vector<qsizetype> at = framework::wrapped_offsets(plain, shown);
  auto shown_at = [&](int offset) {
    // Spans may reach past the end: in a text of 10 units, start 8 with length 5 ends at 13 and is
    // held to 10. The offsets therefore need an entry for the end position too.
    return static_cast<int>(at[static_cast<std::size_t>(std::clamp<qsizetype>(offset, 0, plain.size()))]);
  };
  QTextLayout layout(shown, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QList<QTextLayout::FormatRange> formats;
  for (const auto& s : spans) {
    QTextLayout::FormatRange r;
    r.start = shown_at(s.start);
    // Taken from the two mapped ends rather than from s.length, because characters added inside
    // the span make it longer in the shown text.
    r.length = shown_at(s.start + s.length) - r.start;
    r.format.setForeground(color::to_qcolor(s.color));
    r.format.setFontUnderline(s.underline);
    if (s.weight > 0) r.format.setFontWeight(s.weight);
    else if (s.bold) r.format.setFontWeight(QFont::Bold);
    if (s.italic) r.format.setFontItalic(true);
    if (!s.family.isEmpty()) r.format.setFontFamilies(QStringList{s.family});
    if (s.background) r.format.setBackground(color::to_qcolor(*s.background));
    formats.push_back(r);
  }
  layout.setFormats(formats);
  int lines = 0;
  layout.beginLayout();
  for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
    // At least 1 px, so a zero or negative width from a very narrow panel still gives lines to
    // count.
    l.setLineWidth(std::max(1.0, width));
    // Centres the line in its row: with line_height 20 and a natural height of 16, the first line
    // sits at 2 and the second at 22.
    l.setPosition(QPointF(0, lines * line_height + (line_height - l.height()) / 2));
    ++lines;
  }
  layout.endLayout();
  const double height = lines * line_height;
  if (rects_of) {
    // One entry per span, even if it stays empty, so indices match those of spans.
    rects_of->assign(spans.size(), {});
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const int a = shown_at(spans[i].start), b = shown_at(spans[i].start + spans[i].length);
      for (int li = 0; li < layout.lineCount(); ++li) {
        QTextLine l = layout.lineAt(li);
        const int ls = l.textStart(), le = l.textStart() + l.textLength();
        const int s = std::max(a, ls), e = std::min(b, le);
        if (s >= e) continue;
        // In right-to-left text the end can lie left of the start, hence the minimum and the
        // absolute width below.
        const double x0 = l.cursorToX(s), x1 = l.cursorToX(e);
        (*rects_of)[i].push_back(
            QRectF(x + std::min(x0, x1), y + c.dy + li * line_height, std::abs(x1 - x0), line_height));
      }
    }
  }
  if (c.painting()) {
    c.painter->save();
    c.painter->setPen(color::to_qcolor(color));
    layout.draw(c.painter, QPointF(x, y + c.dy));
    c.painter->restore();
  }
  return height;
}

void line(Canvas& c, double x, double y, double width, double height, const QString& text, const QFont& font,
          const color::Hsla& color, Qt::Alignment align) {
  if (!c.painting() || width <= 0) return;
  c.painter->save();
  c.painter->setFont(font);
  c.painter->setPen(color::to_qcolor(color));
  const QRectF r(x, y + c.dy, width, height);
  // Intersecting keeps a clip already set on the painter, such as a scrolled area's, in force.
  c.painter->setClipRect(r, Qt::IntersectClip);
  c.painter->drawText(r, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
  c.painter->restore();
}

void box(Canvas& c, const QRectF& rect, double radius, const color::Hsla& background,
         std::optional<color::Hsla> border, double border_width) {
  if (!c.painting()) return;
  QPainter& p = *c.painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect.translated(0, c.dy);
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, color::to_qcolor(background));
  if (border && border_width > 0) {
    // A stroke is centred on its path, so the path moves in by half the width to keep the border
    // inside the rect. Width 2 and radius 8 give an inset of 1 and a radius of 7.
    const double h = border_width / 2;
    QPainterPath frame;
    frame.addRoundedRect(r.adjusted(h, h, -h, -h), std::max(0.0, radius - h), std::max(0.0, radius - h));
    p.setPen(QPen(color::to_qcolor(*border), border_width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
  }
  p.restore();
}

void ring(Canvas& c, const QRectF& around, double outset, double radius, const color::Hsla& color) {
  if (!c.painting()) return;
  const QRectF r = around.adjusted(-outset, -outset, outset, outset);
  // A clear fill leaves only the 2 px frame, drawn inside the grown rect. The radius applies to
  // that grown rect and is not enlarged by outset.
  box(c, r, radius, color::Hsla{0, 0, 0, 0}, color, 2);
}

void shadow(Canvas& c, const QRectF& rect, double radius, double alpha) {
  if (!c.painting() || alpha <= 0) return;
  // Offset (0, 20), blur 60: rings fading out over the blur radius.
  QPainter& p = *c.painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  constexpr int kSteps = 15;
  const QRectF base = rect.translated(0, 20 + c.dy);
  // The layers grow from 2 to 30 px and each has a fifteenth of alpha, so the overlap is darkest
  // near the base. With alpha 0.3 each adds 0.02; a point 15 px outside a straight edge lies under
  // the 8 largest, about 0.16. The middle is filled as well, so the shadow goes down before the
  // panel's box.
  for (int i = kSteps; i >= 1; --i) {
    const double grow = 30.0 * i / kSteps;
    QColor ring(0, 0, 0);
    ring.setAlphaF(alpha / kSteps);
    QPainterPath path;
    path.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    p.fillPath(path, ring);
  }
  p.restore();
}

void icon(Canvas& c, const char* path, const QRectF& rect, const color::Hsla& color) {
  if (!c.painting()) return;
  components::paint_icon_path(*c.painter, path, rect.translated(0, c.dy), color::to_qcolor(color));
}

}  // namespace kova::dialogs::paint
