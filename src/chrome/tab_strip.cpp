/*
 * Lays out, paints and scrolls a row of tabs, and turns pointer input on them into calls to the
 * owner's handlers. The owner hands over a full set of entries through set_entries, and paint then
 * walks them left to right, drawing each tab, adding its hit boxes and recording its rectangle in
 * tab_rects_. Hover tracking and hidden_entries read those rectangles, so they describe the last
 * paint, while tab_bounds measures afresh. scroll_ is shared by painting, the wheel and reveal,
 * and paint clamps it again because widths may have changed since. Overflow is measured during
 * paint and reported until the owner passes a matching overflow_button.
 */
#include "chrome/tab_strip.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "themes/color.h"
#include "themes/transition.h"
#include "components/icons.h"

namespace kova::chrome {

namespace {

using components::Icon;

// tab_width adds these up and paint places the icon, title, dot and cross with the same values, so
// a change to one side alone would make titles elide too early or run into the dot.
constexpr double kPadding = 12;
constexpr double kTabGap = 8;
constexpr double kTabIconSize = 14;
constexpr double kDotSize = 6;
constexpr double kCloseSize = 14;
constexpr double kButtonMargin = 4;
constexpr double kCorner = 12;

// The font depends on the entry: an active tab is heavier and a preview tab slanted, so the same
// title can measure differently once its tab is activated. Measuring and drawing both have to go
// through here, or the title would not fit the width reserved for it.
QFont tab_font(const QFont& base, const TabStripEntry& e) {
  QFont f = base;
  f.setPixelSize(13);
  if (e.active) f.setWeight(QFont::DemiBold);
  f.setItalic(e.preview);
  return f;
}

// A neutral grey at the given opacity. The clamp keeps the alpha within the 0 to 255 that QColor
// accepts, and rounding stops 15 / 255 from falling to 14 through floating-point error.
QColor shade(double alpha) { return QColor(128, 128, 128, static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255))); }

// A dragged tab's slot at this tab: a 2 px accent bar at its left or right edge, or the combine frame.
void paint_drop_indicator(QPainter& p, framework::HitBoxList& boxes, const QRectF& tab, size_t n, uint8_t drop,
                          const Theme& theme) {
  // Any value other than 0, 1 and 2 ends up as the combine frame, not just 3.
  if (drop == 0) return;
  const QColor accent = color::to_qcolor(theme.accent);
  QRectF marked;
  p.save();
  p.setOpacity(1.0);
  if (drop == 1 || drop == 2) {
    marked = QRectF(drop == 1 ? tab.left() : tab.right() - 2, tab.top(), 2, tab.height());
    p.fillRect(marked, accent);
  } else {
    // The combine frame: 2 px border, the top corners rounded by 6 px, the accent at 10 % inside.
    marked = tab;
    // The 2 px pen is centred on the path, so insetting by 1 px keeps the left, top and right
    // strokes inside the tab. The bottom is not inset, because the frame stands on the strip's
    // lower edge.
    const QRectF r = tab.adjusted(1, 1, -1, 0);
    QPainterPath frame;
    frame.moveTo(r.bottomLeft());
    frame.lineTo(r.left(), r.top() + 6);
    frame.quadTo(r.topLeft(), QPointF(r.left() + 6, r.top()));
    frame.lineTo(r.right() - 6, r.top());
    frame.quadTo(r.topRight(), QPointF(r.right(), r.top() + 6));
    frame.lineTo(r.bottomRight());
    frame.closeSubpath();
    QColor fill = accent;
    fill.setAlphaF(0.10f);
    p.fillPath(frame, fill);
    p.setPen(QPen(accent, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
  }
  p.restore();
  framework::HitBox box;
  box.rect = marked;
  box.id = "tab-drop";
  box.index = n;
  box.hover_only = true;
  boxes.add(std::move(box));
}

}  // namespace

TabStrip::TabStrip(QWidget* parent) : framework::Surface(parent) {
  framework::set_element_id(this, "tabs");
  setFixedHeight(kHeight);
  // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
  // not follow a plain hover.
  setMouseTracking(true);
}

void TabStrip::set_entries(std::vector<TabStripEntry> entries, bool overflow_button) {
  // Animation values take part in the comparison, so a frame of motion passes through, while an
  // identical set costs no layout or repaint.
  if (entries == entries_ && overflow_button == overflow_button_) return;
  const size_t before = entries_.size();
  entries_ = std::move(entries);
  overflow_button_ = overflow_button;
  // The index no longer names a tab, so it is dropped without a hover call. A later
  // set_hovered_tab then has no stale index to send as left.
  if (hovered_tab_ && *hovered_tab_ >= entries_.size()) hovered_tab_.reset();
  // A new tab at the end comes into sight.
  if (entries_.size() > before && !entries_.empty()) reveal(entries_.size() - 1);
  // Closing tabs shrinks the content, which can leave scroll_ past the new end. With 480 px of
  // tabs in 350 px of room the limit is 130; after a 120 px tab closes it is 10.
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content_width() - room()));
  rebuild_hit_boxes();
  update();
}

// The fixed parts take 68 px, or 82 with a dirty dot, and the title gets the rest. A clean tab
// with a 40 px title needs 108 and is raised to 120; one with a 150 px title needs 218, is cut to
// 180 and leaves 112 px for the elided title. The index must be valid, as it is not checked here.
double TabStrip::tab_width(size_t entry) const {
  const auto& e = entries_[entry];
  QFontMetricsF metrics(tab_font(font(), e));
  double w = kPadding + kTabIconSize + kTabGap + metrics.horizontalAdvance(QString::fromStdString(e.title)) + kTabGap;
  if (e.dirty) w += kDotSize + kTabGap;
  w += kCloseSize + kPadding;
  return std::clamp(w, double(kMinTabWidth), double(kMaxTabWidth));
}

double TabStrip::content_width() const {
  double w = 0;
  for (size_t i = 0; i < entries_.size(); ++i) w += tab_width(i);
  return w;
}

// Button space is set aside whichever button is shown, so switching between the two never changes
// the measured overflow and cannot make it flip back and forth. A 400 px strip leaves 350; a strip
// too narrow for the paddings gives 0.
double TabStrip::room() const { return std::max(0.0, double(width()) - kLeftPadding - kButtonMargin - kButtonSize); }

// Moves scroll_ by the least needed and requests no repaint itself. With four 120 px tabs and 350
// px of room, revealing the last one (360 to 480) from scroll 0 gives 130. The right edge is
// tested last, so it wins if a tab is wider than the room. An index past the end is ignored.
void TabStrip::reveal(size_t entry) {
  if (entry >= entries_.size()) return;
  double left = 0;
  for (size_t i = 0; i < entry; ++i) left += tab_width(i);
  const double right = left + tab_width(entry);
  if (left < scroll_) scroll_ = left;
  if (right > scroll_ + room()) scroll_ = right - room();
  scroll_ = std::max(0.0, scroll_);
}

QRectF TabStrip::tab_bounds(size_t entry) const {
  if (entry >= entries_.size()) return {};
  // A clamped copy is used since scroll_ may be out of range until the next paint corrects it, for
  // instance after the window was widened. This gives the position that paint would use, without
  // changing state in a const method.
  const double scroll = std::clamp(scroll_, 0.0, std::max(0.0, content_width() - room()));
  double left = kLeftPadding - scroll;
  for (size_t i = 0; i < entry; ++i) left += tab_width(i);
  return QRectF(left, 0, tab_width(entry), height());
}

QRectF TabStrip::viewport_bounds() const { return QRectF(kLeftPadding, 0, room(), height()); }

// A partly cut tab counts as hidden; the half pixel only absorbs rounding. With four 120 px tabs,
// 350 px of room and scroll 130, the second tab spans 8 to 128 and starts left of 18, so entries 0
// and 1 are returned. Before the first paint the result is empty.
std::vector<size_t> TabStrip::hidden_entries() const {
  std::vector<size_t> out;
  const double from = kLeftPadding;
  const double to = kLeftPadding + room();
  for (size_t i = 0; i < tab_rects_.size(); ++i) {
    if (tab_rects_[i].left() < from - 0.5 || tab_rects_[i].right() > to + 0.5) out.push_back(i);
  }
  return out;
}

void TabStrip::paint(QPainter& p, framework::HitBoxList& boxes) {
  const Theme theme = theme::current();
  p.setRenderHint(QPainter::Antialiasing);
  // The rail and the raised part under the active tab are the workspace surface's, beneath.

  const double available = room();
  const double content = content_width();
  const bool overflowed = content - available > 0.5;
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, content - available));

  // Refilled in entry order, so that a place in this list is also the entry's index, which
  // mouseMoveEvent and hidden_entries depend on.
  tab_rects_.clear();
  p.save();
  // Cuts off scrolled tabs at both ends, keeping them out of the left padding and from under the
  // button, which is painted after the clip is restored.
  p.setClipRect(QRectF(kLeftPadding, 0, available, height()));
  double x = kLeftPadding - scroll_;
  for (size_t n = 0; n < entries_.size(); ++n) {
    const auto& e = entries_[n];
    const double w = tab_width(n);
    const QRectF tab(x, 0, w, height());
    tab_rects_.push_back(tab);
    x += w;
    const double enter = std::clamp<double>(e.enter, 0, 1);
    p.save();
    p.setOpacity(enter);
    // Only the drawing moves. The rectangle, the hit boxes and the drop indicator stay at the
    // tab's resting place while it slides in.
    p.translate(0, e.enter_offset);

    // The hover shade; the active tab's shape is the surface's raised part beneath the strip.
    QPainterPath shape;
    shape.moveTo(tab.bottomLeft());
    shape.lineTo(tab.left(), tab.top() + kCorner);
    shape.quadTo(tab.topLeft(), QPointF(tab.left() + kCorner, tab.top()));
    shape.lineTo(tab.right() - kCorner, tab.top());
    shape.quadTo(tab.topRight(), QPointF(tab.right(), tab.top() + kCorner));
    shape.lineTo(tab.bottomRight());
    shape.closeSubpath();
    // Fades out as the tab becomes active: full hover gives an alpha of 15 of 255, and at half
    // progress about half of that.
    const double hover_alpha = 15.0 / 255.0 * e.hover * (1.0 - e.active_progress);
    if (hover_alpha > 0) p.fillPath(shape, shade(hover_alpha));

    double cx = tab.left() + kPadding;
    const double mid = tab.center().y();
    const Hsla icon_colour = e.favourite ? theme.accent
                                         : color::mix_hsla(theme.muted_foreground, theme.accent, e.active_progress);
    components::paint_icon(p, e.favourite ? Icon::StarFilled : Icon::FileText,
                               QRectF(cx, mid - kTabIconSize / 2, kTabIconSize, kTabIconSize), color::to_qcolor(icon_colour));
    cx += kTabIconSize + kTabGap;

    const double close_left = tab.right() - kPadding - kCloseSize;
    double title_right = close_left - kTabGap;
    if (e.dirty) title_right -= kDotSize + kTabGap;
    Hsla text = color::mix_hsla(theme.muted_foreground, theme.foreground, e.hover);
    text = color::mix_hsla(text, theme.heading, e.active_progress);
    p.save();
    p.setFont(tab_font(font(), e));
    double title_alpha = e.active ? e.title_opacity : 1.0;
    if (e.preview) title_alpha *= 0.85;
    // setOpacity replaces the current value, so multiplying by it keeps the enter fade. An active
    // preview tab halfway through its title fade comes to 0.5 * 0.85 = 0.425 of the enter opacity.
    p.setOpacity(p.opacity() * title_alpha);
    p.setPen(color::to_qcolor(text));
    const QRectF title_box(cx, tab.top(), std::max(0.0, title_right - cx), tab.height());
    const QString elided = QFontMetricsF(p.font()).elidedText(QString::fromStdString(e.title), Qt::ElideRight,
                                                              title_box.width());
    p.drawText(title_box, Qt::AlignVCenter | Qt::AlignLeft, elided);
    p.restore();

    framework::HitBox tab_box;
    tab_box.rect = tab;
    tab_box.id = "tab";
    tab_box.index = n;
    tab_box.cursor = Qt::PointingHandCursor;
    tab_box.tooltip = QString::fromStdString(e.title);
    // The click callback receives no event, so the press stores its count for it. The same
    // callback serves double clicks, which lets the second press update the count before its click
    // is reported. The count is stored for every button, but only a left press reaches the owner.
    auto on_press = [this, n](const framework::PointerEvent& ev) {
      last_press_clicks_ = std::max(1, ev.click_count);
      if (ev.button == Qt::LeftButton && handlers_.press) handlers_.press(n, ev);
    };
    tab_box.on_press = on_press;
    tab_box.on_double_click = on_press;
    tab_box.on_release = [this, n](const framework::PointerEvent& ev) {
      if (handlers_.release) handlers_.release(n, ev);
    };
    tab_box.on_click = [this, n] {
      if (handlers_.click) handlers_.click(n, last_press_clicks_);
    };
    tab_box.on_context_click = [this, n](const framework::PointerEvent& ev) {
      if (handlers_.context) handlers_.context(n, ev);
    };
    // Follows the axis with the larger movement, vertical on a tie, so an ordinary wheel scrolls
    // the strip sideways too. The result tells whether anything moved and is false once the end is
    // reached.
    tab_box.on_wheel = [this](const framework::WheelEvent& ev) {
      const QPointF d = ev.pixels(20);
      const double by = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
      const double before = scroll_;
      scroll_ = std::clamp(scroll_ - by, 0.0, std::max(0.0, content_width() - room()));
      if (scroll_ != before) update();
      return scroll_ != before;
    };
    boxes.add(std::move(tab_box));

    if (e.dirty) {
      // The dot grows about its centre from 2.4 to 6 px, while its hit box keeps the full size.
      const double scale = 0.4 + 0.6 * std::clamp<double>(e.dirty_dot, 0, 1);
      const QRectF dot(title_right + kTabGap, mid - kDotSize / 2, kDotSize, kDotSize);
      const QRectF drawn(dot.center() - QPointF(kDotSize * scale / 2, kDotSize * scale / 2),
                         QSizeF(kDotSize * scale, kDotSize * scale));
      p.setPen(Qt::NoPen);
      p.setBrush(color::to_qcolor(theme.accent));
      p.drawEllipse(drawn);
      framework::HitBox dirty_box;
      dirty_box.rect = dot;
      dirty_box.id = "tab-dirty";
      dirty_box.index = n;
      dirty_box.hover_only = true;
      boxes.add(std::move(dirty_box));
    }

    const QRectF close(close_left, mid - kCloseSize / 2, kCloseSize, kCloseSize);
    // An inactive tab's cross fades in with the tab's hover, yet its hit box is added whatever the
    // opacity.
    const double close_opacity = e.active ? 1.0 : e.hover;
    if (close_opacity > 0) {
      p.save();
      p.setOpacity(p.opacity() * close_opacity);
      if (e.close_hover > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(shade(0x33 / 255.0 * e.close_hover));
        p.drawEllipse(close);
      }
      const Hsla x_colour = color::mix_hsla(theme.muted_foreground, theme.foreground, e.close_hover);
      components::paint_icon(p, Icon::X, close.adjusted(1, 1, -1, -1), color::to_qcolor(x_colour));
      p.restore();
    }
    framework::HitBox close_box;
    close_box.rect = close;
    close_box.id = "close";
    close_box.index = n;
    close_box.cursor = Qt::PointingHandCursor;
    // Taking the press here keeps it from the tab: a close never starts a drag.
    close_box.on_press = [](const framework::PointerEvent&) {};
    close_box.on_double_click = [](const framework::PointerEvent&) {};
    close_box.on_click = [this, n] {
      if (handlers_.close) handlers_.close(n);
    };
    close_box.on_hover = [this, n](bool inside) {
      if (handlers_.close_hover) handlers_.close_hover(n, inside);
    };
    boxes.add(std::move(close_box));
    p.restore();
    paint_drop_indicator(p, boxes, tab, n, e.drop, theme);
  }
  p.restore();

  // The button follows the last visible tab.
  const double shown = std::min(content, available);
  // Two 120 px tabs put the button at 18 + 240 + 4 = 262. Once the tabs overflow, it stops at the
  // strip's right edge.
  button_bounds_ = QRectF(kLeftPadding + shown + kButtonMargin, height() - 2 - kButtonSize, kButtonSize, kButtonSize);
  framework::HitBox button;
  button.rect = button_bounds_;
  button.cursor = Qt::PointingHandCursor;
  if (overflow_button_) {
    button.id = "tab-overflow";
    button.tooltip = overflow_tooltip_;
    button.on_click = [this] {
      if (handlers_.overflow) handlers_.overflow();
    };
  } else {
    button.id = "new-tab";
    button.tooltip = new_tab_tooltip_;
    button.on_click = [this] {
      if (handlers_.new_tab) handlers_.new_tab();
    };
  }
  // Has to be read before the box is moved into the list, which may leave its id empty.
  const bool button_hovered = hovered_id() == button.id;
  if (button_hovered) {
    p.setPen(Qt::NoPen);
    p.setBrush(color::to_qcolor(theme.hover_background));
    p.drawRoundedRect(button_bounds_, 6, 6);
  }
  components::paint_icon(p, overflow_button_ ? Icon::ChevronDown : Icon::Plus,
                             QRectF(button_bounds_.center() - QPointF(7, 7), QSizeF(14, 14)),
                             color::to_qcolor(theme.muted_foreground));
  boxes.add(std::move(button));

  // Before the strip is laid out in a shown window its width says nothing.
  if (isVisible() && (overflowed != measured_overflow_ || overflowed != overflow_button_)) {
    measured_overflow_ = overflowed;
    // The owner is called from within paint, and again on each paint until set_entries brings the
    // matching flag.
    if (overflowed != overflow_button_ && handlers_.overflow_changed) handlers_.overflow_changed(overflowed);
  }
}

void TabStrip::set_hovered_tab(std::optional<size_t> entry) {
  if (entry == hovered_tab_) return;
  const auto before = hovered_tab_;
  // Stored before the handlers run, so a handler that leads back here finds the new state. The old
  // tab is told first, so the owner never sees two tabs hovered at once.
  hovered_tab_ = entry;
  if (before && handlers_.hover) handlers_.hover(*before, false);
  if (entry && handlers_.hover) handlers_.hover(*entry, true);
}

void TabStrip::mouseMoveEvent(QMouseEvent* event) {
  std::optional<size_t> over;
  const QPointF at = event->position();
  // The recorded rectangles of scrolled tabs reach beyond the clipped area, and without this test
  // a hidden part would count as hovered under the padding or the button.
  if (at.x() >= kLeftPadding && at.x() <= kLeftPadding + room()) {
    for (size_t i = 0; i < tab_rects_.size(); ++i) {
      // QRectF includes its edges, so a point on the border of two tabs matches both, and the
      // later one wins because the loop runs on.
      if (tab_rects_[i].contains(at)) over = i;
    }
  }
  set_hovered_tab(over);
  framework::Surface::mouseMoveEvent(event);
}

void TabStrip::leaveEvent(QEvent* event) {
  set_hovered_tab(std::nullopt);
  framework::Surface::leaveEvent(event);
}

}  // namespace kova::chrome
