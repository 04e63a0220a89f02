/*
 * Paints a popup list of insertable groups with a title, option arrows and a help line, and turns
 * pointer input into actions. show_state stores the host's state, scrolls to a newly selected row
 * and sizes the widget; paint draws from that state and draws nothing before the first one
 * arrives. Clicks change no selection here: act() passes them to the handler, and the panel shows
 * the outcome at the next show_state. Scroll offset and hover marks are kept by the panel itself.
 * While it is shown, an application-wide event filter watches for presses outside it.
 */
#include "quick_insert_panel/quick_insert_panel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "components/icons.h"
#include "editing/quick_insert.h"
#include "framework/element.h"
#include "framework/phrases.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::quick_insert_panel {

namespace {

// Room around the panel for its shadow (offset 8 down, soft edge).
constexpr float kMargin = 14.0f;
// Space between the 1 px frame and the content; show_state and paint both count it, so the height
// and the drawing stay in step.
constexpr float kPad = 6.0f;

QColor qc(const Hsla& c, float alpha_factor = 1.0f) {
  return color::to_qcolor(color::with_alpha_factor(c, alpha_factor));
}

// Sized in pixels rather than points, because the row and text heights in this panel are pixel
// constants.
QFont font_px(float px) {
  QFont f(QString::fromStdString(fonts::ui_font_family()));
  f.setPixelSize(static_cast<int>(std::lround(px)));
  return f;
}

}  // namespace

// An underscore marks the label as a key of the toolbar catalogue; a label without one is shown as
// it stands.
std::string option_text(std::string_view language, std::string_view label) {
  if (label.find('_') == std::string_view::npos) return std::string(label);
  return std::string(i18n::toolbar_text(language, label));
}

// Measures the options of all groups, so the arrows line up from row to row. The font must be the
// 13 px one paint uses for these labels. A widest label of 60.2 gives 61 + 8 = 69, raised to 90;
// one of 120.3 gives 129; from 172 on the result stays at 180.
float option_label_width(std::string_view language) {
  const QFontMetricsF metrics(font_px(13));
  double widest = 0;
  for (const auto& g : quick_insert::groups())
    for (const auto& o : g.options)
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(option_text(language, o.label))));
  // 90 at the least; a longer label ("Display formula") widens the box and the panel instead of losing its end.
  return std::clamp(static_cast<float>(std::ceil(widest)) + 8.0f, 90.0f, 180.0f);
}

QuickInsertPanel::QuickInsertPanel(QWidget* parent) : framework::Surface(parent) {
  framework::set_element_id(this, "quick-insert-panel");
  // Clicks must leave the keyboard focus in the editor, which handles the panel's keys.
  setFocusPolicy(Qt::NoFocus);
  // Lets the margin with the shadow and the rounded corners show what lies behind the panel
  // instead of an opaque rectangle.
  setAttribute(Qt::WA_TranslucentBackground);
}

QuickInsertPanel::~QuickInsertPanel() = default;

// Mirrors the title row in paint: 5 above, a line of 18.2 plus 4 for the box, 8 below, 35.2 in
// all.
float QuickInsertPanel::title_height() const { return 5.0f + 13.0f * 1.4f + 4.0f + 8.0f; }
// The 1 px rule, a gap of 8, two lines of 12 px text at 1.4 and 3 below: 45.6.
float QuickInsertPanel::help_height() const { return 1.0f + 8.0f + 2.0f * 12.0f * 1.4f + 3.0f; }
float QuickInsertPanel::list_height() const {
  return std::min(kListMaxHeight, kRowHeight * static_cast<float>(quick_insert::kGroupCount));
}

void QuickInsertPanel::show_state(const host::QuickInsertPanelState& state) {
  // Compared before state_ is overwritten. Scrolling just on a changed selection keeps the user's
  // wheel position when an update brings the same group again, for example after an option was
  // cycled.
  const bool moved = !state_ || state_->selected_group != state.selected_group;
  state_ = state;
  if (moved) {
    // Scroll to the selected row when it lies outside the list.
    const float top = kRowHeight * static_cast<float>(state.selected_group);
    if (top < scroll_) scroll_ = top;
    // Moves no further than needed. Were rows 40 high and the list 200, row 6 would end at 280, so
    // an offset of 0 would become 80.
    if (top + kRowHeight > scroll_ + list_height()) scroll_ = top + kRowHeight - list_height();
  }
  // The leading 2 is the frame's top and bottom pixel. The sum has to match the steps by which
  // paint advances y.
  const float h = 2.0f + 2.0f * kPad + title_height() + list_height() + help_height();
  // Measured again for each state, so a changed interface language gets a fitting width.
  option_width_ = option_label_width(i18n::interface_language());
  setFixedSize(static_cast<int>(panel_width() + 2 * kMargin), static_cast<int>(std::ceil(h + 2 * kMargin)));
  update();
}

// Without a handler the action is dropped.
void QuickInsertPanel::act(const QuickInsertPanelAction& action) {
  if (handler_) handler_(action);
}

void QuickInsertPanel::showEvent(QShowEvent* event) {
  framework::Surface::showEvent(event);
  // The filter sits on the application because a press outside the panel goes to some other widget
  // and would not reach this one.
  qApp->installEventFilter(this);
}

void QuickInsertPanel::hideEvent(QHideEvent* event) {
  // Taken off again so that a hidden panel does not ask to be dismissed at each press.
  qApp->removeEventFilter(this);
  framework::Surface::hideEvent(event);
}

bool QuickInsertPanel::eventFilter(QObject* watched, QEvent* event) {
  // A press anywhere outside the panel dismisses it (the press itself goes on).
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    const auto* me = static_cast<QMouseEvent*>(event);
    // The rectangle leaves out the margin, so a press on the shadow counts as outside. The
    // position is mapped from global coordinates because the event may belong to another widget.
    const QRectF panel(kMargin, kMargin, panel_width(), height() - 2 * kMargin);
    if (!panel.contains(mapFromGlobal(me->globalPosition()))) act(DismissPanel{});
  }
  return false;
}

// Works downwards with y and adds the hit boxes next to what they cover, so rows and their boxes
// share the same scroll offset.
void QuickInsertPanel::paint(QPainter& p, framework::HitBoxList& boxes) {
  if (!state_) return;
  const Theme theme = theme::current();
  const std::string_view language = i18n::interface_language();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF panel(kMargin, kMargin, panel_width(), height() - 2 * kMargin);
  // Shadow: foreground at 12 %, 8 down, softened by a few widening layers.
  for (int i = 6; i >= 1; --i) {
    const float spread = static_cast<float>(i);  // stays inside the margin below the offset
    QPainterPath s;
    s.addRoundedRect(panel.translated(0, 8).adjusted(-spread, -spread, spread, spread), 12 + spread, 12 + spread);
    // Each of the six layers has 2 %. With an opaque foreground the middle, under all six, reaches
    // about 11.4 %, while the outermost ring gets a single layer, which makes the edge fade.
    p.fillPath(s, qc(theme.foreground, 0.12f / 6.0f));
  }
  QPainterPath frame;
  // The half pixel inset puts the 1 px pen on whole pixels; on the edge itself it would blur over
  // two.
  frame.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(frame, qc(theme.surface));
  p.setPen(QPen(qc(theme.border), 1));
  p.drawPath(frame);

  const float x0 = static_cast<float>(panel.left()) + 1 + kPad;
  const float inner = panel_width() - 2 - 2 * kPad;
  float y = static_cast<float>(panel.top()) + 1 + kPad;

  // Title row: the title and, at the right, the typed trigger in a small box.
  const QFont title_font = font_px(13);
  p.setFont(title_font);
  const float line = 13.0f * 1.4f;
  const QRectF title(x0 + 8, y + 5, inner - 16, line + 4);
  p.setPen(qc(theme.muted_foreground));
  p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, i18n::ui_qtext("quick_title", i18n::Catalogue::Toolbar));
  const QString typed = QString::fromStdString(state_->typed);
  // Five pixels on each side of the text, and at least 20 so that a single narrow character still
  // gets a proper box.
  const float typed_w = std::max(20.0f, static_cast<float>(QFontMetricsF(title_font).horizontalAdvance(typed)) + 10.0f);
  const QRectF typed_box(title.right() - typed_w, title.top(), typed_w, title.height());
  p.setPen(QPen(qc(theme.border), 1));
  p.drawRoundedRect(typed_box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  p.setPen(qc(theme.foreground));
  p.drawText(typed_box, Qt::AlignCenter, typed);
  y += title_height();

  // The group list, clipped and scrolled.
  const QRectF list(x0, y, inner, list_height());
  framework::HitBox list_box{list, "quick-insert-list"};
  list_box.hover_only = true;
  const float max_scroll = kRowHeight * static_cast<float>(quick_insert::kGroupCount) - list_height();
  list_box.on_wheel = [this, max_scroll](const framework::WheelEvent& w) {
    // The offset stays between 0 and the point where the last row meets the list's bottom. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    scroll_ = std::clamp(scroll_ - static_cast<float>(w.pixels(kRowHeight).y()), 0.0f, std::max(max_scroll, 0.0f));
    update();
    return true;
  };
  boxes.add(std::move(list_box));
  p.save();
  p.setClipRect(list);
  const auto& groups = quick_insert::groups();
  for (size_t i = 0; i < groups.size(); ++i) {
    const QRectF row(x0, y + kRowHeight * static_cast<float>(i) - scroll_, inner, kRowHeight);
    // Rows wholly outside the list get neither drawing nor hit boxes.
    if (row.bottom() <= list.top() || row.top() >= list.bottom()) continue;
    // The hit box is cut to the list, so a half scrolled row does not take the pointer over the
    // title or the help line.
    const QRectF visible = row.intersected(list);
    const bool selected = i == state_->selected_group;
    const bool hovered = hovered_row_ == i;
    QPainterPath rp;
    rp.addRoundedRect(row, 4, 4);
    if (selected)
      p.fillPath(rp, qc(theme.accent, 0.10f));
    else if (hovered)
      p.fillPath(rp, qc(theme.rail));
    const QColor ink = selected ? qc(theme.accent_strong) : qc(theme.foreground);
    const QColor soft = selected ? qc(theme.accent_strong) : qc(theme.muted_foreground);
    // Leaving clears the mark just when it still names this row: if the next row's enter comes
    // first, its mark survives. The name and arrow boxes use the same handler, so the row counts
    // as hovered over them too.
    auto hover = [this, i](bool in) {
      if (in) hovered_row_ = i;
      else if (hovered_row_ == i) hovered_row_.reset();
      update();
    };
    framework::HitBox row_box{visible, "quick-insert-row"};
    row_box.index = i;
    row_box.hover_only = true;
    row_box.on_hover = hover;
    boxes.add(std::move(row_box));

    const auto& g = groups[i];
    const bool arrows = g.options.size() >= 2;
    // Arrow, label, arrow: with a label box of 90 this is 138. A group with a single option has
    // nothing to cycle and leaves the width to its name.
    const float right_w = arrows ? 24.0f + option_width_ + 24.0f : 0.0f;
    const QRectF main(row.left(), row.top(), row.width() - 4 - right_w, kRowHeight);
    components::paint_icon_path(p, "icons/quick-" + std::string(g.icon) + ".svg", QRectF(main.left() + 8, main.center().y() - 8, 16, 16),
              soft);
    p.setFont(font_px(14));
    p.setPen(ink);
    // The 42 taken off is the 34 before the text (8, the icon's 16, a gap of 10) and 8 kept free
    // at its end.
    p.drawText(QRectF(main.left() + 8 + 16 + 10, main.top(), main.width() - 42, kRowHeight),
               Qt::AlignLeft | Qt::AlignVCenter, i18n::ui_qtext(g.key, i18n::Catalogue::Toolbar));
    framework::HitBox option_box{main.intersected(list), "quick-insert-option", Qt::PointingHandCursor};
    option_box.index = i;
    option_box.on_click = [this, i] { act(ActivateRow{i}); };
    option_box.on_hover = hover;
    boxes.add(std::move(option_box));
    if (!arrows) continue;
    const float ax = static_cast<float>(main.right());
    const QRectF prev(ax, row.center().y() - 14, 24, 28);
    const QRectF label(ax + 24, row.top(), option_width_, kRowHeight);
    const QRectF next(ax + 24 + option_width_, row.center().y() - 14, 24, 28);
    // This governs the icons alone; the arrows' hit boxes are added for the other rows as well.
    const bool show_arrows = selected || hovered;
    for (const auto& [r, forward] : {std::pair{prev, false}, std::pair{next, true}}) {
      if (hovered_arrow_ == std::pair{i, forward}) {
        QPainterPath ap;
        ap.addRoundedRect(r, 2, 2);
        p.fillPath(ap, qc(theme.accent, 0.14f));
      }
      if (show_arrows)
        components::paint_icon_path(p, forward ? "icons/quick-next.svg" : "icons/quick-previous.svg",
                  QRectF(r.center().x() - 6.5, r.center().y() - 6.5, 13, 13), soft);
      framework::HitBox arrow{r.intersected(list), forward ? "quick-next" : "quick-previous", Qt::PointingHandCursor};
      arrow.index = i;
      // Row and direction are captured by value, since the click comes after this loop has ended.
      arrow.on_click = [this, i, forward = forward] { act(CycleOption{i, forward}); };
      arrow.on_hover = [this, i, forward = forward, hover](bool in) {
        if (in) hovered_arrow_ = std::pair{i, forward};
        else if (hovered_arrow_ == std::pair{i, forward}) hovered_arrow_.reset();
        // Keeps the row marked as well, and its update() is what repaints the arrow's fill, so it
        // comes after hovered_arrow_ has changed.
        hover(in);
      };
      boxes.add(std::move(arrow));
    }
    p.setFont(font_px(13));
    p.setPen(soft);
    const QString shown = QString::fromStdString(
        option_text(language, quick_insert::current_option(*state_, i).label));
    // Centred while it fits; a longer label keeps its start and loses its end at the box edge.
    const bool fits = QFontMetricsF(p.font()).horizontalAdvance(shown) <= label.width();
    p.save();
    p.setClipRect(label);
    p.drawText(label, (fits ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
    p.restore();
  }
  p.restore();
  y += list_height();

  // Help line: the host's hint, else the keys.
  p.setPen(QPen(qc(theme.border), 1));
  p.drawLine(QPointF(x0, y + 0.5), QPointF(x0 + inner, y + 0.5));
  p.setFont(font_px(12));
  p.setPen(qc(theme.muted_foreground));
  const QString help = state_->hint ? QString::fromStdString(*state_->hint) : i18n::ui_qtext("quick_keys", i18n::Catalogue::Toolbar);
  // Starts below the rule and the gap of 8 that help_height() counts, and is 33.6 high, room for
  // two lines.
  framework::draw_wrapped_text(p, QRectF(x0 + 7, y + 1 + 8, inner - 14, 2 * 12 * 1.4),
                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, help);
}

}  // namespace kova::quick_insert_panel
