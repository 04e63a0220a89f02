/*
 * Draws the picker panel, turns keys, clicks and wheel turns into calls on the model, and reports
 * picks and dismissals through one callback. A new index, query or tab runs results_changed, which
 * resets the scroll and has relayout fix the panel's size before the repaint. relayout and paint
 * each work out the tab rows and the content's position from the same constants, so the two must
 * change together. open_picker hosts the panel in a popover, ties it to the window's size and the
 * anchor's place, and lets a single outcome through to its caller.
 */
#include "emoji_picker/picker_view.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "components/icons.h"
#include "components/motion.h"
#include "components/widgets.h"
#include "framework/dispatch.h"
#include "framework/phrases.h"
#include "i18n/interface_texts.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::emoji_picker {

namespace {

// Pixel measures shared by relayout, which sums them into the height, and paint, which places the
// parts by them.
constexpr int kPadding = 12;
constexpr int kGap = 8;
constexpr int kHeaderHeight = 26;
constexpr int kSearchHeight = 36;
constexpr int kTabHeight = 24;
constexpr int kTabGap = 3;
constexpr int kStateBoxHeight = 40;
constexpr int kContentGap = 6;
constexpr int kFooterMin = 36;

using components::ui_font;

QFont emoji_font() {
  // fontconfig's colour emoji face first; the interface font for anything it lacks.
  QFont f;
  QStringList families{"Noto Color Emoji"};
  families << components::label_families(fonts::ui_font_family(), {});
  f.setFamilies(families);
  f.setPixelSize(24);
  return f;
}

QColor qc(const color::Hsla& c) { return color::to_qcolor(c); }

// `surface` overlaid with `accent` at 0.12.
QColor tint(const Theme& t) {
  const QColor s = qc(t.surface), a = qc(t.accent);
  // Per channel, 0.88 of the surface plus 0.12 of the accent: 200 and 100 give 176 + 12 = 188. The
  // surface's alpha is kept as it is.
  auto mix = [](double x, double y) { return static_cast<int>(std::lround(x * 0.88 + y * 0.12)); };
  return QColor(mix(s.red(), a.red()), mix(s.green(), a.green()), mix(s.blue(), a.blue()), s.alpha());
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

color::BoxShadow panel_shadow(const Theme& t) {
  color::Hsla c = t.foreground;
  // Scales the alpha the theme gives instead of setting one, so a translucent foreground casts a
  // fainter shadow.
  c.a *= 0.12f;
  return color::BoxShadow{c, 0, 8, 28, 0};
}

// The failure's message wrapped to the content width, and "Retry" after its last line when it
// fits there, else on a line of its own: the whole message stays readable.
struct FailedLayout {
  QRectF message;  // relative to the content's top left
  QRectF retry;
  double height = 0;
};
// relayout takes the height from here and paint the rectangles, so the text fits the space
// reserved for it. With `inner` 328 and a Retry 40 wide, a last line ending at 100 needs 148, and
// Retry goes to x 108 on that line; one ending at 300 needs 348, so Retry goes to x 0, 2 below the
// message.
FailedLayout failed_layout(const QString& failed, const QString& retry, double inner) {
  const QFontMetricsF m(ui_font(13));
  const double line = std::ceil(m.height());
  const double rw = std::ceil(m.horizontalAdvance(retry));
  FailedLayout l;
  const QRectF wrapped =
      framework::wrapped_text_rect(m, QRectF(0, 0, inner, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, failed);
  // At least one line high, even when the wrapped text measures less.
  l.message = QRectF(0, 0, inner, std::max(line, std::ceil(wrapped.height())));
  // Where the last line ends: the width of the text after the last wrap.
  // Wrapped as drawText wraps it, each line placed below the one before (an unplaced line
  // reports 0 as its top, which put Retry over the first line).
  QTextLayout layout(framework::phrase_wrapped(failed), ui_font(13));
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  double last_end = 0, last_top = 0, y = 0;
  for (QTextLine tl = layout.createLine(); tl.isValid(); tl = layout.createLine()) {
    tl.setLineWidth(inner);
    tl.setPosition(QPointF(0, y));
    last_end = tl.naturalTextWidth();
    last_top = y;
    y += tl.height();
  }
  layout.endLayout();
  if (last_end + 8 + rw <= inner) {
    l.retry = QRectF(std::ceil(last_end) + 8, last_top, rw, line);
  } else {
    l.retry = QRectF(0, l.message.bottom() + 2, rw, line);
  }
  l.height = std::max(l.message.bottom(), l.retry.bottom());
  return l;
}

}  // namespace

EmojiPicker::EmojiPicker(framework::PopoverAnchor anchor, IndexLoader loader, QSize window_size, QWidget* parent)
    : framework::Surface(parent),
      model_(std::move(anchor)),
      loader_(std::move(loader)),
      theme_(theme::current()),
      language_(i18n::interface_language()),
      window_(window_size) {
  setObjectName("emoji-picker");
  // The field must exist before load() at the end of the constructor, because load runs relayout,
  // which sets the field's geometry. text() reads language_, which the initializers have already
  // filled.
  field_ = new components::text_field::TextFieldView(text("emoji_search"), this);
  field_->field().style().flush = true;
  field_subscription_ = field_->field().events.subscribe(
      this, [this](const components::text_field::TextFieldEvent& e) { on_search_event(e); });
  // Up and Down are captured before any binding: the popover's keys reach the editor it hangs
  // under (whose "down" moves the caret), and the field's caret would take them too.
  framework::on_key_down(
      this,
      [this](const framework::KeyDown& key) {
        // Returning false leaves the key to other handlers. That covers a held modifier, keys
        // other than Up and Down, and a move the model refuses during composition or without
        // results.
        if (key.candidates.empty()) return false;
        const auto& stroke = key.candidates.front();
        if (stroke.ctrl || stroke.alt || stroke.shift || stroke.super) return false;
        if (stroke.key != "up" && stroke.key != "down") return false;
        if (!model_.move_selection(stroke.key, composing())) return false;
        scroll_to_selection();
        // A move leaves the result list as it was, so the panel keeps its size and a repaint is
        // enough.
        update();
        return true;
      },
      framework::Phase::Capture);
  load();
}

EmojiPicker::~EmojiPicker() = default;

std::string EmojiPicker::text(std::string_view key) const {
  return std::string(i18n::toolbar_text(language_, key));
}

// Runs at construction and again from Retry. The first relayout shows the loading state at once,
// the later one the outcome. Without a loader the model fails straight away, so the panel shows
// the failure instead of waiting for a task that was not started.
void EmojiPicker::load() {
  model_.begin_load();
  relayout();
  if (!loader_) {
    model_.fail_load("no emoji source");
    return relayout();
  }
  // The loader is copied into the task, so the background work reads nothing from this widget,
  // which may be destroyed before the work ends.
  load_task_.emplace(framework::spawn_background([loader = loader_](framework::CancelToken) { return loader(); }));
  load_task_->then_on(this, [this](Expected<std::shared_ptr<const emoji_index::EmojiIndex>> got) {
    if (got)
      model_.finish_load(std::move(*got));
    else
      model_.fail_load(got.error());
    // Failure takes this path as well, since the wrapped message may need another height than the
    // loading line.
    results_changed();
  });
}

void EmojiPicker::set_window_size(QSize window) {
  window_ = window;
  relayout();
}

// Colours have no part in the measurements, so no relayout is needed.
void EmojiPicker::set_theme(const Theme& theme) {
  theme_ = theme;
  update();
}

// Tab labels change width with the language and may wrap into another number of rows, so the panel
// is measured again.
void EmojiPicker::set_language(std::string language) {
  language_ = std::move(language);
  field_->field().set_placeholder(text("emoji_search"));
  relayout();
}

void EmojiPicker::select_tab(std::size_t tab) {
  model_.select_tab(tab);
  results_changed();
}

void EmojiPicker::emit_event(const EmojiPickerEvent& e) {
  if (on_event_) on_event_(e);
}

// A marked range is text the input method has not committed yet. While there is one, the model
// refuses moves, submit and cancel, which leaves those keys to the composition.
bool EmojiPicker::composing() const { return field_->field().marked_range().has_value(); }

void EmojiPicker::on_search_event(const components::text_field::TextFieldEvent& e) {
  using Kind = components::text_field::TextFieldEvent::Kind;
  std::optional<EmojiPickerEvent> out;
  if (e.kind == Kind::Changed) {
    model_.set_query(field_->field().text());
    return results_changed();
  }
  // Any kind other than Changed and Submit is treated as a cancel, so a further kind added to the
  // field would dismiss the picker unless it is handled before this line.
  out = e.kind == Kind::Submit ? model_.submit(composing()) : model_.cancel(composing());
  if (out) emit_event(*out);
}

// A new list has its first result selected, so the view goes back to the top with it.
void EmojiPicker::results_changed() {
  scroll_ = 0;
  relayout();
}

// Scrolls by the least that shows the whole selected row. At scroll 0 the grid of 240 shows rows 0
// to 5; row 6 ends at 280, so the scroll becomes 280 - 240 = 40.
void EmojiPicker::scroll_to_selection() {
  const double top = static_cast<double>(model_.selected_row()) * kRowHeight;
  if (top < scroll_) scroll_ = top;
  if (top + kRowHeight > scroll_ + kGridHeight) scroll_ = top + kRowHeight - kGridHeight;
}

// A window followed earlier loses its filter first, so just one window drives the size. The
// present size is taken at once because the filter hears only later resizes.
void EmojiPicker::follow(QWidget* window, std::function<std::optional<QRect>()> anchor) {
  if (followed_) followed_->removeEventFilter(this);
  followed_ = window;
  anchor_now_ = std::move(anchor);
  if (window) {
    window->installEventFilter(this);
    set_window_size(window->size());
  }
}

// The bounds are asked for at the moment of the press, as a tracked anchor may have moved since
// the panel opened. When the function has none to give, the model has no rectangle to test and the
// press dismisses.
std::optional<EmojiPickerEvent> EmojiPicker::press_outside(QPoint at) {
  if (anchor_now_ && model_.anchor().kind == framework::PopoverAnchor::Kind::Tracked)
    model_.set_tracked_bounds(anchor_now_());
  return model_.press_outside(at);
}

bool EmojiPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == followed_.data() && event->type() == QEvent::Resize) {
    const QSize size = followed_->size();
    if (size != window_) {
      set_window_size(size);
      // The panel may keep its size while the window changes, and then relayout reports nothing;
      // its place can still depend on the window, so the callback runs here regardless.
      if (on_resized_) on_resized_();
    }
    // The resize is observed and not consumed: the window still has to handle it.
    return false;
  }
  return framework::Surface::eventFilter(watched, event);
}

// In a window at least 368 wide the panel is 352 and the inner width 328. With one row of tabs and
// a selected result the height is 46 + 36 + 8 + 24 + 8 + 282 + 12 = 416; a second row of tabs adds
// 27.
void EmojiPicker::relayout() {
  const QSize limits = panel_size_limits(window_);
  const int width = limits.width();
  const int inner = std::max(width - 2 * kPadding, 0);
  // Tabs wrap within the inner width.
  const QFontMetricsF tab_metrics(ui_font(13));
  int x = 0, rows = 1;
  for (const auto& tab : kGroupTabs) {
    const int w = static_cast<int>(std::ceil(tab_metrics.horizontalAdvance(qs(text(tab.key))))) + 12;
    // Testing x > 0 keeps a tab wider than the panel on the row it starts, instead of leaving an
    // empty row before it. paint repeats this test and the width of label plus 12, and has to
    // break at the same tabs.
    if (x > 0 && x + w > inner) {
      ++rows;
      x = 0;
    }
    x += w + kTabGap;
  }
  const int tabs_height = rows * kTabHeight + (rows - 1) * kTabGap;
  int content = kStateBoxHeight;
  switch (model_.content_state()) {
    case ContentState::Loading:
    case ContentState::Empty:
      break;
    case ContentState::Failed:
      content = static_cast<int>(std::ceil(failed_layout(qs(text("emoji_failed")), qs(text("emoji_retry")), inner).height));
      break;
    case ContentState::Results:
      // Room for the footer is reserved under the same condition as paint draws it.
      content = kGridHeight + (model_.selected_entry() ? kContentGap + kFooterMin : 0);
      break;
  }
  search_top_ = kPadding + kHeaderHeight + kGap;
  const int height = search_top_ + kSearchHeight + kGap + tabs_height + kGap + content + kPadding;
  // Compared before setFixedSize overwrites the old size. The callback comes last, when the panel
  // and its field have their new geometry, because it may reposition the popover around them.
  const bool resized = size() != QSize(width, height);
  setFixedSize(width, height);
  // The panel's padding, the icon's inset 8, its width 15 and a gap of 7 put the field at 42.
  // paint draws the icon with the same 8 and 15.
  const int field_left = kPadding + 8 + 15 + 7;
  field_->setGeometry(field_left, search_top_ + 1, std::max(width - kPadding - 8 - field_left, 0), kSearchHeight - 2);
  update();
  if (resized && on_resized_) on_resized_();
}

void EmojiPicker::resizeEvent(QResizeEvent* event) { framework::Surface::resizeEvent(event); }

// Works from top to bottom and makes each part's hit box from the rectangle it draws, so pointer
// areas follow the picture. Handlers capture the tab or result positions of this paint. The scroll
// offset is corrected here too, once the number of rows is known.
void EmojiPicker::paint(QPainter& p, framework::HitBoxList& boxes) {
  p.setRenderHint(QPainter::Antialiasing);
  const Theme& t = theme_;
  // Every render states the placeholder; the field redraws only when it differs.
  field_->field().set_placeholder(text("emoji_search"));
  const QColor fg = qc(t.foreground), muted = qc(t.muted_foreground), hover_tint = tint(t);
  const double inner = std::max(width() - 2.0 * kPadding, 0.0);
  // Presses inside the panel stop here.
  framework::HitBox root{QRectF(rect()), "emoji-picker"};
  root.on_press = [](const framework::PointerEvent&) {};
  boxes.add(std::move(root));
  auto hover_box = [&](framework::HitBox& box) { box.on_hover = [this](bool) { update(); }; };
  auto hovered = [&](const char* id, std::size_t index) { return hovered_id() == id && hovered_index() == index; };

  // Header.
  const QRectF header(kPadding, kPadding, inner, kHeaderHeight);
  p.setFont(ui_font(14, 700));
  p.setPen(fg);
  p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, qs(text("emoji")));
  const QRectF close(header.right() - 26, header.top(), 26, 26);
  if (hovered("emoji-close", 0)) {
    p.setPen(Qt::NoPen);
    p.setBrush(hover_tint);
    p.drawRoundedRect(close, 4, 4);
  }
  components::paint_icon_path(p, "icons/x.svg", QRectF(close.center() - QPointF(8, 8), QSizeF(16, 16)), fg);
  {
    framework::HitBox box{close, "emoji-close", Qt::PointingHandCursor, qs(text("emoji_close"))};
    box.on_press = [](const framework::PointerEvent&) {};
    box.on_click = [this] { emit_event(Dismissed{}); };
    hover_box(box);
    boxes.add(std::move(box));
  }

  // Search row.
  const QRectF search(kPadding, search_top_, inner, kSearchHeight);
  p.setPen(QPen(field_->hasFocus() ? qc(t.accent) : qc(t.rail), 1));
  p.setBrush(qc(t.rail));
  p.drawRoundedRect(search.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  components::paint_icon_path(p, "icons/search.svg", QRectF(search.left() + 8, search.center().y() - 7.5, 15, 15),
                              muted);

  // Group tabs.
  const QFont tab_font = ui_font(13);
  const QFontMetricsF tab_metrics(tab_font);
  p.setFont(tab_font);
  double x = 0, y = search.bottom() + kGap;
  const std::size_t current = model_.current_tab();
  for (std::size_t i = 0; i < kGroupTabs.size(); ++i) {
    const QString label = qs(text(kGroupTabs[i].key));
    const double w = std::ceil(tab_metrics.horizontalAdvance(label)) + 12;
    if (x > 0 && x + w > inner) {
      x = 0;
      y += kTabHeight + kTabGap;
    }
    const QRectF r(kPadding + x, y, w, kTabHeight);
    if (i == current || hovered("emoji-group", i)) {
      p.setPen(Qt::NoPen);
      p.setBrush(hover_tint);
      p.drawRoundedRect(r, 4, 4);
    }
    p.setPen(fg);
    p.drawText(r, Qt::AlignCenter, label);
    framework::HitBox box{r, "emoji-group", Qt::PointingHandCursor};
    box.index = i;
    box.text = label;
    box.on_press = [](const framework::PointerEvent&) {};
    box.on_click = [this, i] { select_tab(i); };
    hover_box(box);
    boxes.add(std::move(box));
    x += w + kTabGap;
  }
  // y is the top of the last tab row by now, so the content starts below however many rows the
  // tabs took.
  const double content_top = y + kTabHeight + kGap;

  // Content.
  const QFont small = ui_font(13);
  switch (model_.content_state()) {
    case ContentState::Loading:
    case ContentState::Empty: {
      p.setFont(small);
      p.setPen(muted);
      const QRectF r(kPadding, content_top, inner, kStateBoxHeight);
      const QString message =
          qs(text(model_.content_state() == ContentState::Loading ? "emoji_loading" : "emoji_empty"));
      p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, message);
      framework::HitBox box{r, model_.content_state() == ContentState::Loading ? "emoji-loading" : "emoji-empty"};
      box.text = message;
      box.hover_only = true;
      boxes.add(std::move(box));
      break;
    }
    case ContentState::Failed: {
      p.setFont(small);
      const QString failed = qs(text("emoji_failed")), retry = qs(text("emoji_retry"));
      const FailedLayout l = failed_layout(failed, retry, inner);
      const QPointF at(kPadding, content_top);
      p.setPen(fg);
      framework::draw_wrapped_text(p, l.message.translated(at), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, failed);
      framework::HitBox message{l.message.translated(at), "emoji-failed"};
      message.text = failed;
      message.hover_only = true;
      boxes.add(std::move(message));
      const QRectF link = l.retry.translated(at);
      p.setPen(qc(t.accent_strong));
      p.drawText(link, Qt::AlignLeft | Qt::AlignVCenter, retry);
      framework::HitBox box{link, "emoji-retry", Qt::PointingHandCursor};
      box.text = retry;
      box.on_press = [](const framework::PointerEvent&) {};
      box.on_click = [this] { load(); };
      boxes.add(std::move(box));
      break;
    }
    case ContentState::Results: {
      const QRectF grid(kPadding, content_top, inner, kGridHeight);
      // Clamped at each paint of the results, since a shorter list can leave the old offset past
      // its end. 100 results make 13 rows and allow 520 - 240 = 280; up to 48 results fill at most
      // 6 rows and do not scroll.
      const double max_scroll = std::max(0.0, static_cast<double>(model_.row_count()) * kRowHeight - kGridHeight);
      scroll_ = std::clamp(scroll_, 0.0, max_scroll);
      framework::HitBox area{grid, "emoji-grid"};
      area.on_press = [](const framework::PointerEvent&) {};
      area.on_wheel = [this, max_scroll](const framework::WheelEvent& e) {
        scroll_ = std::clamp(scroll_ - e.pixels(kRowHeight).y(), 0.0, max_scroll);
        update();
        return true;
      };
      boxes.add(std::move(area));
      p.save();
      p.setClipRect(grid);
      p.setFont(emoji_font());
      const double cell_w = inner / kCellsPerRow;
      // Only the rows in view are built.
      const std::size_t first = static_cast<std::size_t>(scroll_ / kRowHeight);
      const std::size_t last =
          std::min(model_.row_count(), static_cast<std::size_t>(std::ceil((scroll_ + kGridHeight) / kRowHeight)));
      for (std::size_t r = first; r < last; ++r) {
        const auto cells = model_.row(r);
        const double top = grid.top() + static_cast<double>(r) * kRowHeight - scroll_;
        for (int k = 0; k < kCellsPerRow; ++k) {
          if (cells[k] < 0) continue;  // filler
          const auto position = static_cast<std::size_t>(cells[k]);
          const auto* e = model_.entry_at(position);
          if (!e) continue;
          const QRectF cell(grid.left() + k * cell_w, top, cell_w, kRowHeight);
          if (position == model_.selected() || hovered("emoji-item", position)) {
            p.setPen(Qt::NoPen);
            p.setBrush(hover_tint);
            p.drawRoundedRect(cell, 4, 4);
          }
          p.setPen(fg);
          const QString emoji = qs(e->unicode());
          p.drawText(cell, Qt::AlignCenter, emoji);
          // The painter's clip limits only the drawing. A cell half scrolled out has its hit box
          // cut to the grid as well, or it would reach over the tabs or the footer.
          framework::HitBox box{cell.intersected(grid), "emoji-item", Qt::PointingHandCursor,
                                qs(cell_tooltip(language_, *e))};
          box.index = position;
          box.text = emoji;
          box.on_press = [](const framework::PointerEvent&) {};
          box.on_click = [this, position] {
            // The position is looked up again at the click, so one beyond the current results
            // gives no event.
            if (auto out = model_.click_cell(position)) emit_event(*out);
          };
          hover_box(box);
          boxes.add(std::move(box));
        }
      }
      p.restore();
      if (const auto* e = model_.selected_entry()) {
        const auto [label, alias] = entry_caption(language_, *e);
        const double top = grid.bottom() + kContentGap;
        p.setFont(ui_font(14));
        p.setPen(fg);
        const QFontMetricsF m14(ui_font(14));
        const QRectF label_rect(kPadding, top, inner, std::ceil(m14.height()));
        // Only the drawn label is elided; the footer's hit box below carries it in full.
        p.drawText(label_rect, Qt::AlignLeft | Qt::AlignVCenter, m14.elidedText(qs(label), Qt::ElideRight, inner));
        p.setFont(small);
        p.setPen(muted);
        const QRectF alias_rect(kPadding, label_rect.bottom() + 3, inner, std::ceil(QFontMetricsF(small).height()));
        const QString alias_text = qs(":" + alias + ":");
        p.drawText(alias_rect, Qt::AlignLeft | Qt::AlignVCenter, alias_text);
        framework::HitBox box{QRectF(kPadding, top, inner, kFooterMin), "emoji-footer"};
        box.text = qs(label) + "\n" + alias_text;
        box.hover_only = true;
        boxes.add(std::move(box));
      }
      break;
    }
  }
}

framework::Popover* open_picker(QWidget* window, QWidget* anchor_widget, const QRectF& rect,
                                framework::PopoverAnchor anchor, IndexLoader loader,
                                std::function<void(const EmojiPickerEvent&)> on_event) {
  auto* pop = new framework::Popover(window, anchor_widget, rect);
  pop->setObjectName("emoji-picker-enter");
  // The fallback point is read before the anchor is moved into the picker on the next line.
  if (anchor.kind == framework::PopoverAnchor::Kind::Tracked) pop->set_fallback_point(anchor.fallback);
  auto* picker = new EmojiPicker(std::move(anchor), std::move(loader), window->size());
  // Heard once: a pick, a dismissal, or the popover closing for any other reason.
  auto done = std::make_shared<bool>(false);
  // The copies of this function held by picker and popover share `done`. It is set before on_event
  // runs, because a handler that closes the popover brings on_closed back here, and that second
  // report must find the flag set.
  auto report = [done, on_event](const EmojiPickerEvent& e) {
    if (*done) return;
    *done = true;
    if (on_event) on_event(e);
  };
  picker->on_event(report);
  // Popover and picker hold callbacks that use each other, and either may be destroyed first, so
  // each side is reached through a pointer that becomes null with its object.
  QPointer<EmojiPicker> guard(picker);
  // A press keeps the popover open when press_outside gives no event, that is, on the tracked
  // anchor. A dismissal returned here is only a yes or no for the popover; the owner hears of it
  // through on_closed.
  pop->set_keep_open_on_press([guard](QPoint at) { return guard && !guard->press_outside(at).has_value(); });
  pop->on_closed([report] { report(Dismissed{}); });
  pop->set_content(picker);
  QPointer<framework::Popover> placed(pop);
  picker->follow(window, [placed]() -> std::optional<QRect> {
    return placed ? placed->anchor_in_window() : std::nullopt;
  });
  // Set after follow, so the sizing done by the constructor and by follow does not place a popover
  // that is still being set up.
  picker->on_resized([placed] {
    if (placed) placed->place();
  });
  pop->set_placement(framework::Placement::BelowLeft);
  pop->set_raised(false);
  pop->set_vertical_scroll(true);
  pop->set_entrance(components::motion::reduce_motion());
  const Theme theme = theme::current();
  const color::BoxShadow shadow = panel_shadow(theme);
  // Theme and shadow are captured by value because the frame is painted after this function has
  // returned.
  pop->set_frame(framework::PopoverFrame{components::shadow_outset(shadow), {}, [theme, shadow](QPainter& p, const QRectF& box) {
                                           p.setRenderHint(QPainter::Antialiasing);
                                           components::paint_box(p, box, 12, color::to_qcolor(theme.surface),
                                                                 color::to_qcolor(theme.border), &shadow);
                                         }});
  pop->open();
  // The search field takes the focus, so typing changes the query without a click first.
  picker->search_field()->setFocus(Qt::OtherFocusReason);
  return pop;
}

}  // namespace kova::emoji_picker
