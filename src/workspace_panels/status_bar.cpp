// The status cluster and its popups: the per-frame values, the count roll, the zoom pop, the
// zoom, statistics and lint popups and the rules that open and close them (the triggers and the
// edit-lock button are in status_chips.cpp).
#include "workspace_panels/status_bar.h"
#include "workspace_panels/status_chips.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/focus.h"
#include "framework/overlay.h"
#include "framework/phrases.h"
#include "framework/surface.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "markdown_lint/lint_report.h"
#include "components/icons.h"
#include "shortcuts/shortcut_registry.h"
#include "themes/color.h"
#include "themes/resolve.h"
#include "themes/transition.h"

namespace kova::workspace_panels {

namespace {

using framework::Instant;
using framework::Millis;

double seconds_between(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

// Zero counts as one digit. 1234 is divided down to 123, 12 and 1, which gives 4.
uint64_t digit_count(uint64_t v) {
  uint64_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// The 53 rules the checker knows, and the 15 the relaxed set leaves out.
constexpr uint16_t kLintRules[] = {1,  3,  4,  5,  7,  9,  10, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24,
                                   25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                                   43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 58, 59, 60};
// Each of these is in kLintRules too, so the relaxed set comes to 53 - 15 = 38 rules.
constexpr uint16_t kRelaxedLeavesOut[] = {7, 9, 10, 12, 13, 27, 28, 30, 33, 34, 37, 38, 39, 40, 41};

QString lint_fill(std::string_view key, std::initializer_list<i18n::Arg> args) {
  return QString::fromStdString(i18n::fill_placeholders(
      i18n::ui_text(key, i18n::Catalogue::MarkdownLint), args));
}

color::Hsla mix(const color::Hsla& a, const color::Hsla& b, float t) { return color::mix_hsla(a, b, t); }

using status::ui_font;

}  // namespace

// ---- count roll ----

void StatusCountRoll::update(const StatusCountReading& reading, Instant now) {
  const uint64_t new_key = reading.key;
  const bool new_has_value = reading.has_value;
  const uint64_t new_value = reading.value;
  const bool has_document_total = reading.has_document_total;
  const uint64_t document_total = reading.document_total;
  const CountScope new_scope = reading.scope;
  // The first reading or another metric drops all that was kept, the width included, so a count of
  // lines neither rolls from a count of words nor keeps its width.
  if (!initialised || key != new_key) {
    *this = StatusCountRoll{};
    initialised = true;
    key = new_key;
  }
  // With reduced motion a roll under way is dropped as well, and the new number stands at once.
  if (reading.without_animation) {
    roll_start.reset();
  } else {
    // A finished roll, or one whose number went away, is cleared before a new one may begin.
    if (roll_start && (now - *roll_start >= kCountRollDuration || !new_has_value)) roll_start.reset();
    // Just a change between document and selection rolls. Typing that takes the document from 120
    // to 121 words keeps the scope and simply replaces the number. The test needs the old scope
    // and value, so it has to come before they are overwritten below.
    if (new_scope != scope && has_value && new_has_value && value != new_value) {
      previous_value = value;
      roll_start = now;
    }
  }
  has_value = new_has_value;
  value = new_value;
  scope = new_scope;
  // The width only grows while the metric stays the same. With 1234 words in the document and 56
  // selected, the 2 digits of the selection are raised to 4 by the document's total, so the chip
  // does not shrink and grow with each selection.
  if (new_has_value || has_document_total) width = std::max(width, digit_count(new_has_value ? new_value : document_total));
  if (new_has_value && has_document_total) width = std::max(width, digit_count(document_total));
}

// Asks the clock and not just roll_start, because the start time stays set until a later update()
// clears it.
bool StatusCountRoll::rolling(Instant now) const { return roll_start && now - *roll_start < kCountRollDuration; }

namespace status {

// Turns the roll into one or two text layers, each with a vertical shift and an opacity. A
// standing number, or the text for no value, is one layer at shift 0 and opacity 1. During a roll
// the previous number leaves while the current one arrives.
RollingCount render_rolling_count(const StatusCountRoll& roll, const QString& no_value_text, Instant now) {
  RollingCount out;
  if (!roll.has_value) {
    out.layers.push_back({no_value_text, 0, 1});
    return out;
  }
  // As many zeros as the widest count so far has digits: a width of 4 gives "0000". It holds the
  // room, whichever number is shown.
  out.sizer = QString(static_cast<qsizetype>(std::max<uint64_t>(roll.width, 1)), QLatin1Char('0'));
  const QString current = QString::number(roll.value);
  if (!roll.rolling(now)) {
    out.layers.push_back({current, 0, 1});
    return out;
  }
  const double p = std::min(1.0, seconds_between(*roll.roll_start, now) / 0.16);
  // The sign sets the direction. Going to a selection, the old number moves from 0 to -3 and the
  // new one from 3 to 0; going back to the document, both run the other way.
  const float d = roll.scope == CountScope::Selection ? 3.0f : -3.0f;
  // The two layers overlap in time: the old one is done at 72 % of the roll, and the new one
  // starts at 15 %. After 80 ms p is 0.5, so the curve is asked for about 0.69 for the old number
  // and 0.41 for the new one.
  const float v = components::motion::solve_easing_curve(static_cast<float>(std::min(p / 0.72, 1.0)));
  const float t = components::motion::solve_easing_curve(static_cast<float>(std::clamp((p - 0.15) / 0.85, 0.0, 1.0)));
  out.layers.push_back({QString::number(roll.previous_value), -d * v, 1 - v});
  out.layers.push_back({current, (1 - t) * d, t});
  return out;
}

double zoom_pop_duration(bool reduced_motion) { return reduced_motion ? 0.08 : 0.12; }

// The slider has 17 stops, 5 apart, from 80 to 160. A fraction of 0.26 gives 4.16 steps, rounded
// to 4, hence 100 %. Fractions outside 0 to 1 land on the ends.
int zoom_slider_percent(double fraction) {
  return 80 + 5 * static_cast<int>(std::lround(16.0 * std::clamp(fraction, 0.0, 1.0)));
}

// The text starts smaller, grows a little past its size and settles at 1. At 0 seconds p is 0, so
// the scale is 0.94, or 0.98 with reduced motion; halfway p is about 1.09, which makes the scale
// about 1.005. Times before the start count as 0.
float zoom_pop_scale(double seconds, bool reduced_motion) {
  const double t = std::min(std::max(seconds, 0.0) / zoom_pop_duration(reduced_motion), 1.0);
  if (t >= 1) return 1.0f;
  const double u = t - 1;
  const double p = 1 + 2.70158 * u * u * u + 1.70158 * u * u;
  const double s = reduced_motion ? 0.02 : 0.06;
  return static_cast<float>(1 - s + s * p);
}

// Picks the text key for the lint trigger; the order of the tests is the priority. A running check
// hides an earlier error or report, and an error hides a report, so an old count is not shown as
// current. A finished check without issues gives "partial".
std::string_view lint_trigger_key(const host::LintState* lint) {
  if (!lint) return "title";
  if (lint->lint_running) return "checking";
  if (lint->lint_error) return "failed";
  if (!lint->lint_report) return "pending";
  if (lint->lint_report->status != markdown_lint::kStatusNone) return "skipped";
  if (lint->lint_report->issue_count > 0) return "count";
  return "partial";
}

// Gives 53 for the default set and 38 for the relaxed one. The lint popup shows this number as its
// coverage.
uint32_t lint_rule_count(bool default_rule_set) {
  uint32_t n = 0;
  for (uint16_t rule : kLintRules) {
    if (!default_rule_set && std::find(std::begin(kRelaxedLeavesOut), std::end(kRelaxedLeavesOut), rule) !=
                                 std::end(kRelaxedLeavesOut)) {
      continue;
    }
    ++n;
  }
  return n;
}

// Pads to three digits, so 7 becomes "MD007". lint_popup_look() uses the result both in the
// issue's title and as the catalogue key of the rule's name, so a change of format would break
// that lookup.
std::string lint_rule_id(uint16_t rule) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "MD%03u", static_cast<unsigned>(rule));
  return buf;
}

// Just the exact words "Above" and "Below" are translated; other details pass through as the
// checker wrote them.
std::string lint_issue_detail(std::string_view language, std::string_view detail) {
  if (detail == "Above") return std::string(i18n::markdown_lint_text(language, "detail_above"));
  if (detail == "Below") return std::string(i18n::markdown_lint_text(language, "detail_below"));
  return std::string(detail);
}

// The numbers match the order count_of_metric() reads the counts in. An unknown value falls back
// to 1, the word count.
uint8_t metric_index(std::string_view value) {
  if (value == "lines") return 0;
  if (value == "visibleChars") return 2;
  if (value == "chars") return 3;
  return 1;
}

}  // namespace status

// The row at the column's lower right corner: the lock button, then the triggers in the order of
// their kinds (zoom, statistics, lint). It places itself by hand and therefore watches its column
// for size changes. What the buttons do is left to the callbacks that StatusBar sets.
class StatusCluster : public QWidget {
 public:
  explicit StatusCluster(QWidget* parent) : QWidget(parent) {
    framework::set_element_id(this, "status-cluster");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    lock = new EditLockButton(this);
    row->addWidget(lock, 0, Qt::AlignVCenter);
    for (uint8_t k = 0; k < 3; ++k) {
      triggers[k] = new StatusTrigger(k, this);
      row->addWidget(triggers[k], 0, Qt::AlignVCenter);
    }
    // The filter on the column is how the cluster learns of a resize; without it the row would
    // stay at its old place until the next place().
    parent->installEventFilter(this);
  }
  EditLockButton* lock = nullptr;
  std::array<StatusTrigger*, 3> triggers{};
  std::function<void()> on_moved;  // the cluster followed its column's size
  std::function<void()> on_escape;  // Escape on a trigger or the lock, with no popup to close

  // 16 px from the column's right edge, 14 px from its bottom.
  void place() {
    // Texts and hidden triggers may have changed since the last layout pass. Activating the layout
    // first makes sizeHint() count them now, and the right edge is worked out from that width.
    if (auto* lay = layout()) lay->activate();
    const QSize size = sizeHint();
    resize(size);
    move(parentWidget()->width() - 16 - size.width(), parentWidget()->height() - 14 - size.height());
    raise();
  }

 protected:
  // The triggers leave Escape alone: it comes up here, where nothing is left to close.
  void keyPressEvent(QKeyEvent* e) override {
    // The keypad flag is ignored, while Escape with Shift, Ctrl or another modifier is passed on
    // to QWidget.
    if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && on_escape) {
      on_escape();
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  // Moves the row at once and leaves the rest to on_moved. Returning false lets the column handle
  // its own resize too.
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == parentWidget() && e->type() == QEvent::Resize) {
      place();
      if (on_moved) on_moved();
    }
    return false;
  }
};

// ---- the popups ----

struct PopupLook {
  // Decides which of the groups below the painting reads; the fields of the other two popups keep
  // their defaults.
  uint8_t kind = kStatusNone;
  Theme theme;
  float f = 1;         // the entrance scale of the zoom and statistics popups
  float opacity = 1;   // the overlay's entrance
  // How many pixels lower the content is drawn: 4 as the popup opens, 0 once the entrance is over.
  float slide = 0;
  // zoom
  int zoom = 100;
  std::array<float, 3> zoom_motion{};  // zoom-out, zoom-in, slider
  // statistics
  QString title;
  std::optional<QString> reading;
  std::array<QString, 4> labels;
  std::array<QString, 4> values;
  std::array<float, 4> row_motion{};
  uint8_t chosen = 1;
  // The row the arrow keys stand on. It is tinted only while keyboard_navigation is set, so a
  // popup that has just opened shows no highlight.
  uint64_t highlighted = 0;
  bool keyboard_navigation = false;
  // lint
  QString retry;
  QStringList lint_lines;  // rule set, coverage, boundary
  // Set after an issue could not be opened, until the popup closes or the check is started again.
  std::optional<QString> stale;
  QStringList state_lines; // the state section
  std::optional<QString> checked;
  struct Issue {
    QString title, position, message;
  };
  std::vector<Issue> issues;
  std::optional<QString> footer;
};

// One surface for all three popups. It draws the PopupLook it was given last and reports input
// through the callbacks below, so zoom, metric and report stay with the controller. Its own state
// is the inner focus, the scroll position and the last outside press.
class StatusPopup : public framework::Surface {
 public:
  explicit StatusPopup(QWidget* parent) : Surface(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    // The filter sits on the application because the popup must see events meant for other
    // widgets: presses outside it, and keys typed while the document holds the keyboard.
    qApp->installEventFilter(this);
  }
  ~StatusPopup() override { qApp->removeEventFilter(this); }

  // Asked first for a key that no focused element took; true means the key was used and goes no
  // further.
  std::function<bool(QKeyEvent*)> on_key;
  // A key the popup has no use for, pressed in it (true) or in the window while it shows
  // without the keyboard (false): whether it was taken.
  std::function<bool(QKeyEvent*, bool)> on_passing_key;
  std::function<void(QPoint)> on_outside_press;
  std::function<void(int)> on_step;
  std::function<void()> on_reset;
  // The fraction along the track, 0 to 1, and whether the drag goes on. The call with false, at
  // the release, is the one that commits the zoom.
  std::function<void(double, bool)> on_slider;
  std::function<void(uint8_t)> on_metric;
  std::function<void(uint8_t, bool)> on_row_hover;
  std::function<void(uint8_t, bool)> on_button_hover;  // 0 out, 1 in, 2 slider
  std::function<void()> on_retry;
  std::function<void(uint64_t)> on_issue;

  // Called for each frame while the popup is open. Scroll and inner focus survive as long as the
  // kind stays the same, otherwise the repaints of an animation would throw the reader back to the
  // top.
  void set_look(PopupLook look) {
    const bool kind_changed = look.kind != look_.kind;
    look_ = std::move(look);
    const bool lint = look_.kind == kStatusLint;
    framework::set_element_id(this, lint ? "markdown-lint-popup" : "status-popup");
    setAccessibleName(lint ? i18n::ui_qtext("title", i18n::Catalogue::MarkdownLint) : i18n::ui_qtext(look_.kind == kStatusZoom ? "status_zoom" : "status_stats", i18n::Catalogue::Toolbar));
    // Everything the popup reads out besides its rows, for assistive tools and tests.
    QStringList text;
    if (look_.kind == kStatusStatistics) {
      text << look_.title;
      if (look_.reading) text << *look_.reading;
    } else if (lint) {
      text << look_.lint_lines;
      if (look_.stale) text << *look_.stale;
      text << look_.state_lines;
      if (look_.checked) text << *look_.checked;
      if (look_.footer) text << *look_.footer;
    } else {
      text << QString::number(look_.zoom) + "%";
    }
    // The popup is painted, not built from labels, so this text is how its content can be read
    // without seeing it.
    setAccessibleDescription(text.join('\n'));
    if (kind_changed) {
      scroll_ = 0;
      focus_.reset();
    }
    update();
  }
  // The natural size at scale 1.
  QSizeF natural_size() const {
    // The heights repeat the offsets in paint_zoom(): step row 48, gap 12, slider 20, gap 2, reset
    // button 22, then 12 and 2 at the bottom, 118 in all. A part moved there has to be changed
    // here too.
    if (look_.kind == kStatusZoom) return {180, 48 + 12 + 20 + 2 + 22 + 12 + 2};
    // Follows paint_stats(): the title down to 39, the reading box with its gap (38) when there is
    // one, then four rows of 30 with gaps of 2. That makes 179 without the reading time and 217
    // with it.
    if (look_.kind == kStatusStatistics) return {stats_width(), 39.0 + (look_.reading ? 6 + 32 : 0) + 6 + 4 * 30 + 3 * 2 + 6 + 2};
    return {420, lint_height()};
  }
  // At least 148 px, and as wide as its title and its longest row (label and value) in the
  // interface language, so that neither is cut.
  double stats_width() const {
    const QFontMetricsF title(ui_font(this, 14, 600)), label(ui_font(this, 13, 400)), value(ui_font(this, 14, 600));
    double w = std::max(148.0, 12 + title.horizontalAdvance(look_.title) + 12);
    for (size_t i = 0; i < look_.labels.size() && i < look_.values.size(); ++i)
      w = std::max(w, 6 + 8 + label.horizontalAdvance(look_.labels[i]) + 6 + value.horizontalAdvance(look_.values[i]) + 8 + 6);
    // Rounded up because the widget takes whole pixels; a lost fraction could be enough to cut the
    // longest row.
    return std::ceil(w);
  }
  void set_max_height(double h) { max_height_ = h; }
  // The element inside the popup that holds the keyboard (Tab and Shift+Tab move it through
  // the buttons, the slider and the rows); none until Tab is pressed.
  struct FocusKey {
    // An id and an index instead of a pointer, since the hit boxes and the Tab list are rebuilt
    // with each paint. A key from the last frame still finds its element in the next one.
    std::string id;
    size_t index = 0;
    bool operator==(const FocusKey&) const = default;
  };
  const std::optional<FocusKey>& focused() const { return focus_; }

 protected:
  // Returns true in each case, so Tab does not carry the keyboard out of the popup. Without a
  // focused element it starts at the first one going forward and at the last one going back.
  // Otherwise it wraps: with three elements, forward from 2 gives 0, and back from 0 gives (0 + 2)
  // % 3 = 2.
  bool focusNextPrevChild(bool next) override {
    if (focusables_.empty()) return true;
    const auto n = static_cast<std::ptrdiff_t>(focusables_.size());
    auto it = focus_ ? std::find(focusables_.begin(), focusables_.end(), *focus_) : focusables_.end();
    std::ptrdiff_t i = it - focusables_.begin();
    if (it == focusables_.end()) i = next ? 0 : n - 1;
    else i = (i + (next ? 1 : n - 1)) % n;
    focus_ = focusables_[static_cast<size_t>(i)];
    update();
    return true;
  }
  // Repaints because focus_on() also asks for the keyboard: the ring goes when the keyboard does,
  // while focus_ remembers the element.
  void focusOutEvent(QFocusEvent* e) override {
    Surface::focusOutEvent(e);
    update();
  }
  bool eventFilter(QObject* obj, QEvent* e) override {
    // Shown without the keyboard (a click opened it), the popup sees the window's keys first,
    // as they reach the widget that holds the keyboard.
    if (e->type() == QEvent::KeyPress && isVisible() && !hasFocus() && on_passing_key &&
        obj == QApplication::focusWidget() && static_cast<QWidget*>(obj)->window() == window()) {
      // The cast is valid because obj was compared with the focus widget. That test also makes the
      // popup look at a key once, although an ignored key travels on through the parents and
      // passes this filter again.
      auto* key = static_cast<QKeyEvent*>(e);
      const bool plain = (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
      if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
        // Tab moves the keyboard into the popup, onto its first (or last) element.
        setFocus(Qt::TabFocusReason);
        focusNextPrevChild(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
      }
      // False tells the popup callback that the keyboard is elsewhere. A key it does not take
      // continues to the widget it was meant for.
      auto fn = on_passing_key;
      return fn(key, false);
    }
    // An outside press is observed and not consumed, since the filter returns false at the end.
    // One click can thus close the popup and also act on what lies under it.
    if (e->type() == QEvent::MouseButtonPress && isVisible()) {
      auto* w = qobject_cast<QWidget*>(obj);
      auto* me = static_cast<QMouseEvent*>(e);
      if (w && w->window() == window() && w->isWindow() == false) {
        const QPoint global = me->globalPosition().toPoint();
        if (!rect().contains(mapFromGlobal(global)) && on_outside_press) {
          // Checked once per press, by the innermost widget.
          if (last_press_ != me->timestamp() || last_pos_ != global) {
            // A press that a widget ignores is delivered again to its parent with the same time
            // and place. Both are stored before the callback runs, so the repeats are recognised.
            last_press_ = me->timestamp();
            last_pos_ = global;
            QPointer<StatusPopup> self(this);
            auto fn = on_outside_press;
            fn(global);
          }
        }
      }
    }
    return false;
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Enter or Space on a focused button or row acts as its click.
    const int k = e->key();
    // A focused element comes before the popup's own keys, so Enter on a row reached with Tab acts
    // on that row and not on the one the arrows highlighted. The slider has no click and is left
    // out. The click is taken from the element's hit box, so keyboard and pointer do the same
    // thing.
    if (focus_ && e->modifiers() == Qt::NoModifier && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) &&
        focus_->id != "status-zoom-slider") {
      if (const framework::HitBox* box = hit_boxes().find(focus_->id, focus_->index); box && box->on_click) {
        auto click = box->on_click;  // a copy: the click may repaint or close the popup
        click();
        e->accept();
        return;
      }
    }
    if (on_key && on_key(e)) {
      e->accept();
      return;
    }
    if (on_passing_key) {
      auto fn = on_passing_key;  // a copy: the key may close the popup
      if (fn(e, true)) {
        e->accept();
        return;
      }
    }
    Surface::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    Surface::mousePressEvent(e);
    // Accepted even between the buttons, so a press on the card does not go on to the widgets
    // behind it.
    e->accept();
  }
  void wheelEvent(QWheelEvent* e) override {
    if (look_.kind == kStatusLint) {
      // The furthest scroll is what does not fit: content of 700 px in a popup of 520 px can move
      // by 180. One wheel notch (120 units) moves it 40 px.
      const double limit = std::max(0.0, lint_height() - height());
      scroll_ = std::clamp(scroll_ - e->angleDelta().y() / 120.0 * 40.0, 0.0, limit);
      update();
    }
    // The zoom and statistics popups take the wheel without using it, which keeps the document
    // behind them still.
    e->accept();
  }
  void paint(QPainter& p, framework::HitBoxList& boxes) override;

 private:
  void paint_frame(QPainter& p, const QRectF& r, float radius, const color::Hsla& border, const color::Hsla& bg);
  // The zoom and statistics popups' card.
  void paint_card(QPainter& p);
  void paint_zoom(QPainter& p, framework::HitBoxList& boxes);
  void paint_stats(QPainter& p, framework::HitBoxList& boxes);
  void paint_lint(QPainter& p, framework::HitBoxList& boxes);
  double text_height(const QString& text, const QFont& font, double width) const {
    // The height of 10000 is just room to measure in; the width is what decides where the text
    // wraps.
    QFontMetricsF fm(font);
    return framework::wrapped_text_rect(fm, QRectF(0, 0, width, 10000), Qt::TextWordWrap, text).height();
  }
  double lint_height() const;
  // An issue's title, wrapped to the row: at least its one line of 17 px.
  double issue_title_height(const QString& title, double width) const {
    return std::max(17.0, std::ceil(text_height(title, ui_font(this, 13, 500), width)));
  }

  // Whether the element holds the keyboard now.
  bool focus_on(const char* id, size_t index = 0) const {
    // The remembered element counts as focused only while the popup itself holds the keyboard.
    return focus_ && hasFocus() && focus_->id == id && focus_->index == index;
  }

  PopupLook look_;
  std::vector<FocusKey> focusables_;  // from the last paint, in Tab order
  std::optional<FocusKey> focus_;
  double scroll_ = 0;
  double max_height_ = 520;
  ulong last_press_ = 0;
  QPoint last_pos_;
};

void StatusPopup::paint_frame(QPainter& p, const QRectF& r, float radius, const color::Hsla& border, const color::Hsla& bg) {
  // Moving the edge in by half a pixel centres the 1 px pen on whole pixels, which keeps the
  // border sharp and inside the widget.
  QPainterPath path;
  path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.fillPath(path, color::to_qcolor(bg));
  p.setPen(QPen(color::to_qcolor(border), 1));
  p.drawPath(path);
}

void StatusPopup::paint_card(QPainter& p) {
  const Theme& t = look_.theme;
  paint_frame(p, QRectF(0, 0, width(), height()), 8 * look_.f, color::with_alpha_factor(t.border, 0.82f),
              mix(t.surface, t.rail, 0.03f));
}

void StatusPopup::paint(QPainter& p, framework::HitBoxList& boxes) {
  // The painters below fill this list again as they draw, so the Tab order is the drawing order.
  // It must be empty before they run and complete before the check of the focused element at the
  // end.
  focusables_.clear();
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(look_.opacity);
  p.translate(0, look_.slide);
  if (look_.kind == kStatusZoom) paint_zoom(p, boxes);
  if (look_.kind == kStatusStatistics) paint_stats(p, boxes);
  if (look_.kind == kStatusLint) paint_lint(p, boxes);
  // A focused element that went away (a disabled step button, an issue no longer listed)
  // gives the keyboard back to the popup itself.
  if (focus_ && std::find(focusables_.begin(), focusables_.end(), *focus_) == focusables_.end()) focus_.reset();
}

void StatusPopup::paint_zoom(QPainter& p, framework::HitBoxList& boxes) {
  const Theme& t = look_.theme;
  // Each measure here is multiplied by the entrance scale, and place_popup() sizes the widget by
  // the same curve, so the content keeps filling the card as it grows.
  const float f = look_.f;
  const QRectF r(0, 0, width(), height());
  paint_card(p);
  // The hit boxes keep the callbacks after this paint, so they hold a guarded pointer that turns
  // null when the popup is destroyed.
  QPointer<StatusPopup> self(this);
  // The step row.
  const double row_h = 48 * f;
  for (int i = 0; i < 2; ++i) {
    // At 80 the minus button and at 160 the plus button is switched off. It is drawn at 35 %,
    // keeps its hit box for the tooltip and the forbidden cursor, but is left out of the Tab order
    // and its click does nothing.
    const bool enabled = i == 0 ? look_.zoom > 80 : look_.zoom < 160;
    const float h = look_.zoom_motion[i];
    // The two buttons mirror each other, 12 px from the edges. At a width of 180 and full scale
    // the second one starts at 180 - 12 - 28 = 140.
    const QRectF b(i == 0 ? 12 * f : r.width() - 12 * f - 28 * f, 10 * f, 28 * f, 28 * f);
    p.setOpacity(look_.opacity * (enabled ? 1.0f : 0.35f));
    QPainterPath path;
    path.addRoundedRect(b.adjusted(0.5, 0.5, -0.5, -0.5), 8 * f, 8 * f);
    p.fillPath(path, color::to_qcolor(mix(t.surface, t.rail, (1 - h) * 0.1f)));
    const char* step_id = i == 0 ? "status-zoom-out" : "status-zoom-in";
    p.setPen(QPen(focus_on(step_id) ? color::to_qcolor(t.accent)
                                    : color::to_qcolor(mix(color::with_alpha_factor(t.border, 0.7f), mix(t.border, t.accent, 0.35f), h)),
                  1));
    p.drawPath(path);
    if (enabled) focusables_.push_back({step_id, 0});
    p.setPen(color::to_qcolor(mix(t.heading, t.foreground, h)));
    p.setFont(ui_font(this, 16 * f, 500));
    p.drawText(b, Qt::AlignCenter, i == 0 ? QString(QChar(0x2212)) : QStringLiteral("+"));
    // Undoes the dimming of a switched-off button before the next one and the percentage are
    // drawn.
    p.setOpacity(look_.opacity);
    framework::HitBox box{b, i == 0 ? "status-zoom-out" : "status-zoom-in",
                          enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor, i18n::ui_qtext(i == 0 ? "status_zoom_out" : "status_zoom_in", i18n::Catalogue::Toolbar)};
    const int step = i == 0 ? -5 : 5;
    box.on_click = [self, step, enabled] {
      if (self && self->on_step && enabled) self->on_step(step);
    };
    box.on_hover = [self, i](bool on) {
      if (self && self->on_button_hover) self->on_button_hover(static_cast<uint8_t>(i), on);
    };
    box.text = i == 0 ? QString(QChar(0x2212)) : QStringLiteral("+");
    boxes.add(std::move(box));
  }
  p.setPen(color::to_qcolor(t.heading));
  p.setFont(ui_font(this, 14 * f, 600));
  p.drawText(QRectF(0, 0, r.width(), row_h), Qt::AlignCenter, QString::number(look_.zoom) + "%");
  // The slider and the reset button under its 100 % point.
  const double sx = 12 * f, sy = row_h + 12 * f, sw = 154 * f, sh = 20 * f;
  const QRectF slider(sx, sy, sw, sh);
  // The track ends 7 px inside the slider's box on both sides, the largest radius of the knob, so
  // the knob's centre can reach the ends.
  const double track_l = sx + 7 * f, track_r = sx + sw - 7 * f;
  // At 100 % the value is 20 / 80 = 0.25. At full scale the track runs from 19 to 159, so the knob
  // stands at 19 + 35 = 54.
  const double value = std::clamp((look_.zoom - 80) / 80.0, 0.0, 1.0);
  const double knob_x = track_l + (track_r - track_l) * value;
  p.setPen(Qt::NoPen);
  if (focus_on("status-zoom-slider")) {
    p.setBrush(color::to_qcolor(t.accent, 0.07f));
    p.drawRoundedRect(slider, 4 * f, 4 * f);
  }
  focusables_.push_back({"status-zoom-slider", 0});
  p.setBrush(color::to_qcolor(t.border));
  p.drawRoundedRect(QRectF(track_l, sy + sh / 2 - 2 * f, track_r - track_l, 4 * f), 2 * f, 2 * f);
  p.setBrush(color::to_qcolor(t.accent));
  p.drawRoundedRect(QRectF(track_l, sy + sh / 2 - 2 * f, knob_x - track_l, 4 * f), 2 * f, 2 * f);
  // The radius grows from 6 to 7 with the slider's hover fade.
  const double knob_r = (6 + look_.zoom_motion[2]) * f;
  p.setBrush(color::to_qcolor(t.surface));
  p.setPen(QPen(color::to_qcolor(t.accent), 2));
  p.drawEllipse(QPointF(knob_x, sy + sh / 2), knob_r, knob_r);
  framework::HitBox sbox{slider, "status-zoom-slider", Qt::PointingHandCursor, i18n::ui_qtext("status_zoom", i18n::Catalogue::Toolbar)};
  // The inverse of the knob's place: x = 54 on that track gives 0.25 again. A drag past the ends
  // is held at 0 or 1, and the lower bound of 1 keeps the division away from zero on a tiny track.
  auto fraction_at = [track_l, track_r](const QPointF& at) {
    return std::clamp((at.x() - track_l) / std::max(1.0, track_r - track_l), 0.0, 1.0);
  };
  // A press already counts as dragging, so it moves the zoom without committing it; the release
  // does that, even when the pointer did not move.
  sbox.on_press = [self, fraction_at](const framework::PointerEvent& e) {
    if (self && self->on_slider) self->on_slider(fraction_at(e.position), true);
  };
  sbox.on_drag = [self, fraction_at](const framework::PointerEvent& e) {
    if (self && self->on_slider) self->on_slider(fraction_at(e.position), true);
  };
  sbox.on_release = [self, fraction_at](const framework::PointerEvent& e) {
    if (self && self->on_slider) self->on_slider(fraction_at(e.position), false);
  };
  sbox.on_hover = [self](bool on) {
    if (self && self->on_button_hover) self->on_button_hover(2, on);
  };
  sbox.text = QString::number(look_.zoom);
  boxes.add(std::move(sbox));
  // Centres the reset button under the knob's place for 100 %. At full scale this is 140 * 0.25 +
  // 7 - 22 = 20, so the button starts at 32 and its middle is at 54.
  const double margin = std::max(154 * f - 14, 1.0f) * 0.25 + 7 - 22 * f;
  const QRectF reset(sx + margin, sy + sh + 2 * f, 44 * f, 22 * f);
  p.setBrush(Qt::NoBrush);
  p.setPen(focus_on("status-zoom-reset") ? QPen(color::to_qcolor(t.accent), 1) : QPen(color::to_qcolor(t.border, 0.7f), 1));
  p.drawRoundedRect(reset.adjusted(0.5, 0.5, -0.5, -0.5), 5 * f, 5 * f);
  focusables_.push_back({"status-zoom-reset", 0});
  p.setPen(color::to_qcolor(t.heading));
  p.setFont(ui_font(this, 11 * f, 500));
  p.drawText(reset, Qt::AlignCenter, QStringLiteral("100%"));
  framework::HitBox rbox{reset, "status-zoom-reset", Qt::PointingHandCursor,
                         QString::fromStdString(std::string(i18n::ui_text("menu.zoomReset"))) +
                             " (100%)"};
  rbox.on_click = [self] {
    if (self && self->on_reset) self->on_reset();
  };
  rbox.text = QStringLiteral("100%");
  boxes.add(std::move(rbox));
}

void StatusPopup::paint_stats(QPainter& p, framework::HitBoxList& boxes) {
  const Theme& t = look_.theme;
  const float f = look_.f;
  const QRectF r(0, 0, width(), height());
  paint_card(p);
  // As in paint_zoom(), the row callbacks outlive the paint and check this pointer before they use
  // the popup.
  QPointer<StatusPopup> self(this);
  p.setPen(color::to_qcolor(t.heading));
  p.setFont(ui_font(this, 14 * f, 600));
  p.drawText(QRectF(12 * f, 11 * f, r.width() - 24 * f, 19 * f), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetricsF(p.font()).elidedText(look_.title, Qt::ElideRight, r.width() - 24 * f));
  p.setPen(QPen(color::to_qcolor(t.border), 1));
  p.drawLine(QPointF(1, 39 * f), QPointF(r.width() - 1, 39 * f));
  double y = 39 * f;
  if (look_.reading) {
    const QRectF box(6 * f, y + 6 * f, r.width() - 12 * f, 32 * f);
    QPainterPath path;
    path.addRoundedRect(box, 4 * f, 4 * f);
    p.fillPath(path, color::to_qcolor(t.accent, 0.07f));
    p.setPen(QPen(color::to_qcolor(t.border), 1));
    p.drawPath(path);
    p.setPen(color::to_qcolor(t.muted_foreground));
    p.setFont(ui_font(this, 12 * f, 400));
    framework::draw_wrapped_text(p, box.adjusted(8 * f, 0, -8 * f, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                                 *look_.reading);
    // 6 px of gap and the 32 px box; natural_size() adds the same 38.
    y += 38 * f;
  }
  y += 6 * f;
  for (uint8_t i = 0; i < 4; ++i) {
    const QRectF row(6 * f, y, r.width() - 12 * f, 30 * f);
    // The fade covers hover and the metric in use, up to 7 %. A row reached with the keyboard gets
    // a fixed 12 % instead, so it stands out from both.
    float alpha = 0.07f * look_.row_motion[i];
    if ((look_.keyboard_navigation && look_.highlighted == i) || focus_on("status-metric", i)) alpha = 0.12f;
    focusables_.push_back({"status-metric", i});
    if (alpha > 0) {
      QPainterPath path;
      path.addRoundedRect(row, 8 * f, 8 * f);
      p.fillPath(path, color::to_qcolor(t.accent, alpha));
    }
    // The value keeps its width; the label shrinks.
    const QFont value_font = ui_font(this, 14 * f, 600);
    const double value_w = QFontMetricsF(value_font).horizontalAdvance(look_.values[i]);
    const QFont label_font = ui_font(this, 13 * f, 400);
    // What is left after 8 px of padding on each side, the value and a gap of 6. In a popup 148 px
    // wide the row has 136, so a value of 40 leaves 74 for the label. It stops at 0 when the value
    // alone fills the row.
    const double label_w = std::max(0.0, row.width() - 16 * f - value_w - 6 * f);
    p.setPen(color::to_qcolor(t.muted_foreground));
    p.setFont(label_font);
    p.drawText(QRectF(row.left() + 8 * f, row.top(), label_w, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(label_font).elidedText(look_.labels[i], Qt::ElideRight, label_w));
    p.setPen(color::to_qcolor(t.heading));
    p.setFont(value_font);
    p.drawText(row.adjusted(8 * f, 0, -8 * f, 0), Qt::AlignVCenter | Qt::AlignRight, look_.values[i]);
    framework::HitBox box{row, "status-metric", Qt::PointingHandCursor, {}};
    box.index = i;
    box.text = look_.labels[i] + " " + look_.values[i];
    box.on_click = [self, i] {
      if (self && self->on_metric) self->on_metric(i);
    };
    box.on_hover = [self, i](bool on) {
      if (self && self->on_row_hover) self->on_row_hover(i, on);
    };
    boxes.add(std::move(box));
    // A row of 30 and a gap of 2.
    y += 32 * f;
  }
}

// Adds up the gaps and wrapped texts that paint_lint() draws, at the full width of 420. The
// popup's height and the scroll limit both come from this sum, so a gap changed in one of the two
// methods must be changed in the other, or the end of the list is cut off or followed by empty
// space.
double StatusPopup::lint_height() const {
  const double inner = 420 - 24;
  const QFont normal = ui_font(this, 13, 400);
  double h = 42 + 1;                          // header
  h += 8 + 8;                                 // coverage padding
  for (qsizetype i = 0; i < look_.lint_lines.size(); ++i) h += text_height(look_.lint_lines[i], normal, inner) + (i ? 5 : 0);
  if (look_.stale) h += text_height(*look_.stale, normal, inner) + 8;
  for (qsizetype i = 0; i < look_.state_lines.size(); ++i) h += text_height(look_.state_lines[i], normal, inner) + (i ? 6 : 0);
  // 12 above and 12 below the state section, which takes no room when it has no lines.
  if (!look_.state_lines.empty()) h += 24;
  if (look_.checked) h += text_height(*look_.checked, normal, inner) + 8;
  for (const auto& issue : look_.issues) {
    h += 7 + issue_title_height(issue.title, 420 - 12 - 16) + 3 + 16 + 7 + 4;
    if (!issue.message.isEmpty()) h += 3 + text_height(issue.message, normal, 420 - 12 - 16);
  }
  if (look_.footer) h += 24 + text_height(*look_.footer, normal, inner);
  return h + 2;
}

void StatusPopup::paint_lint(QPainter& p, framework::HitBoxList& boxes) {
  const Theme& t = look_.theme;
  const QRectF r(0, 0, width(), height());
  paint_frame(p, r, 8, t.border, t.surface);
  QPointer<StatusPopup> self(this);
  // From here on the painter works in content coordinates, moved up by scroll_, and the header
  // scrolls along with the rest. Hit boxes need the popup's coordinates, which is why they are
  // moved by -scroll_ on their own.
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
  // Keeps scrolled rows inside the rounded border that was drawn before.
  p.setClipPath(clip);
  p.translate(0, -scroll_);
  const double inner = r.width() - 24;
  const QFont normal = ui_font(this, 13, 400);
  // Header.
  p.setPen(color::to_qcolor(t.foreground));
  p.setFont(ui_font(this, 13, 600));
  p.drawText(QRectF(12, 10, inner, 22), Qt::AlignVCenter | Qt::AlignLeft, i18n::ui_qtext("title", i18n::Catalogue::MarkdownLint));
  p.setFont(normal);
  // The translated word sets the width, with 8 px on each side; the button is then laid out from
  // the right edge.
  const double retry_w = QFontMetricsF(normal).horizontalAdvance(look_.retry) + 16;
  const QRectF retry(r.width() - 12 - retry_w, 10, retry_w, 22);
  if (focus_on("markdown-lint-retry")) {
    QPainterPath tint;
    tint.addRoundedRect(retry, 4, 4);
    p.fillPath(tint, color::to_qcolor(t.accent, 0.10f));
  }
  focusables_.push_back({"markdown-lint-retry", 0});
  p.setPen(color::to_qcolor(t.accent));
  p.drawText(retry, Qt::AlignCenter, look_.retry);
  framework::HitBox rbox{retry.translated(0, -scroll_), "markdown-lint-retry", Qt::PointingHandCursor, {}};
  rbox.text = look_.retry;
  rbox.on_click = [self] {
    if (self && self->on_retry) self->on_retry();
  };
  p.setPen(QPen(color::to_qcolor(t.border), 1));
  p.drawLine(QPointF(1, 42.5), QPointF(r.width() - 1, 42.5));
  double y = 43 + 8;
  // Draws a text at the running y and moves y past it. The height comes from text_height(), which
  // lint_height() uses as well, so measured and drawn lines agree.
  auto lines = [&](const QString& text, const color::Hsla& colour, double left, double width) {
    const double h = text_height(text, normal, width);
    p.setPen(color::to_qcolor(colour));
    p.setFont(normal);
    framework::draw_wrapped_text(p, QRectF(left, y, width, h), Qt::TextWordWrap | Qt::AlignLeft, text);
    y += h;
  };
  for (qsizetype i = 0; i < look_.lint_lines.size(); ++i) {
    if (i) y += 5;
    lines(look_.lint_lines[i], t.muted_foreground, 12, inner);
  }
  y += 8;
  if (look_.stale) {
    lines(*look_.stale, t.accent, 12, inner);
    y += 8;
  }
  if (look_.checked) {
    lines(*look_.checked, t.muted_foreground, 12, inner);
    y += 8;
  }
  if (!look_.state_lines.empty()) {
    y += 12;
    for (qsizetype i = 0; i < look_.state_lines.size(); ++i) {
      if (i) y += 6;
      lines(look_.state_lines[i], t.foreground, 12, inner);
    }
    y += 12;
  }
  for (size_t i = 0; i < look_.issues.size(); ++i) {
    const auto& issue = look_.issues[i];
    // Includes the 3 px gap above the message, which is why the text itself is drawn with msg_h -
    // 3.
    const double msg_h = issue.message.isEmpty() ? 0 : 3 + text_height(issue.message, normal, r.width() - 12 - 16);
    const double title_h = issue_title_height(issue.title, r.width() - 12 - 16);
    const QRectF row(6, y, r.width() - 12, 7 + title_h + 3 + 16 + msg_h + 7);
    QPainterPath path;
    path.addRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if ((look_.keyboard_navigation && look_.highlighted == i) || focus_on("markdown-lint-issue", i))
      p.fillPath(path, color::to_qcolor(t.accent, 0.10f));
    else if (hovered_id() == "markdown-lint-issue" && hovered_index() == i) p.fillPath(path, color::to_qcolor(t.accent, 0.07f));
    p.setPen(QPen(color::to_qcolor(t.border, 0.6f), 1));
    p.drawPath(path);
    p.setPen(color::to_qcolor(t.foreground));
    p.setFont(ui_font(this, 13, 500));
    // The whole title, wrapped: a rule's name may be longer than the row.
    framework::draw_wrapped_text(p, QRectF(row.left() + 8, y + 7, row.width() - 16, title_h),
                                 Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, issue.title);
    // What a wrapped title needs beyond its first line of 17. It pushes the lines under it down:
    // for a title 34 px high it is 17, and the position moves from y + 27 to y + 44.
    const double below = title_h - 17;
    p.setPen(color::to_qcolor(t.muted_foreground));
    p.setFont(normal);
    p.drawText(QRectF(row.left() + 8, y + 27 + below, row.width() - 16, 16), Qt::AlignVCenter | Qt::AlignLeft,
               issue.position);
    if (!issue.message.isEmpty()) {
      framework::draw_wrapped_text(p, QRectF(row.left() + 8, y + 46 + below, row.width() - 16, msg_h - 3),
                                   Qt::TextWordWrap | Qt::AlignLeft, issue.message);
    }
    // Moved back into the popup's coordinates and cut to the part that shows. A row at 300 in the
    // content, scrolled by 120, is hit at 180.
    framework::HitBox box{row.translated(0, -scroll_).intersected(r), "markdown-lint-issue", Qt::PointingHandCursor, {}};
    box.index = i;
    box.text = issue.title + ", " + issue.position;
    box.on_click = [self, i] {
      if (self && self->on_issue) self->on_issue(i);
    };
    // The hover tint is read from the surface while painting, so a repaint is enough and the
    // controller need not know.
    box.on_hover = [self](bool) {
      if (self) self->update();
    };
    // A row scrolled out of the popup gets neither a hit box nor a place in the Tab order. If it
    // held the focus, paint() drops that afterwards.
    if (!box.rect.isEmpty()) {
      boxes.add(std::move(box));
      focusables_.push_back({"markdown-lint-issue", i});
    }
    y += row.height() + 4;
  }
  if (look_.footer) {
    y += 12;
    lines(*look_.footer, t.muted_foreground, 12, inner);
  }
  p.restore();
  boxes.add(std::move(rbox));
}

// ---- the controller ----

namespace {

constexpr int kStatusPopupPriority = 8;
constexpr Millis kPopupEntrance{140};

}  // namespace

StatusBar::StatusBar(StatusBarState& state, StatusBarHooks hooks) : st_(state), hooks_(std::move(hooks)) {}

StatusBar::~StatusBar() = default;

// Null while the home page shows, even when a document is still active behind it, so callers treat
// both cases as having no document.
host::DocumentHost* StatusBar::shown_host() const {
  return hooks_.home_shown() ? nullptr : hooks_.active_host();
}

QWidget* StatusBar::cluster_widget() const { return cluster_.data(); }

void StatusBar::focus_trigger(uint8_t kind) {
  // The bound lets kStatusNone through without an index into the triggers, and a hidden trigger is
  // passed over because it could not show the focus.
  if (cluster_ && kind < 3 && cluster_->triggers[kind]->isVisible()) {
    cluster_->triggers[kind]->setFocus(Qt::OtherFocusReason);
  }
}

// What one frame of the bar reads once and what its steps share.
struct StatusBar::RenderFrame {
  const StatusContext& context;
  const Settings* s = nullptr;
  bool reduced = false;
  host::DocumentHost* host = nullptr;
  framework::Instant now{};
  std::array<bool, 3> shown{};  // by trigger kind: zoom, statistics, lint
  QWidget* focus = nullptr;     // the keyboard's widget as the frame began
  bool popup_focus = false;     // the keyboard is in the open popup
  float zoom_scale = 1;
  uint8_t metric = 1;
  const writing_stats::TextCounts* record = nullptr;  // the selection's counts, else the document's
  QString lint_value;
  bool animating = false;
};

namespace {

// Index 0 is lines, 1 words, 2 visible characters and 3 all characters, as in metric_index().
uint64_t count_of_metric(const writing_stats::TextCounts& c, uint8_t i) {
  return i == 0 ? c.lines : i == 1 ? c.words : i == 2 ? c.visible_chars : c.chars;
}

QString no_count_text() { return QString(QChar(0x2014)); }

}  // namespace

// Runs one frame, and the order matters. The cluster must exist before the context check looks at
// its triggers, a popup that has to close does so before looks are built, and the popup comes last
// because it is anchored to the bounds that sync_cluster() measures. The result says whether
// something still moves and another frame is needed.
bool StatusBar::render(const StatusContext& context, QWidget* column, QWidget* window,
                       framework::Instant now) {
  window_ = window;
  RenderFrame f{context};
  f.s = installed_settings();
  f.reduced = context.reduced_motion;
  f.host = context.host;
  f.now = now;
  // Read before anything is hidden, since hiding a widget can move the keyboard elsewhere.
  f.focus = QApplication::focusWidget();
  // Without installed settings zoom and statistics are shown and lint is not. The order is that of
  // the trigger kinds.
  f.shown = {!f.s || f.s->zoom_control_visible, !f.s || f.s->writing_stats_visible,
             f.s && f.s->lint_enabled && f.s->lint_indicator_visible};
  ensure_cluster(column);
  check_context(f);
  step_trigger_motions(f);
  step_zoom_pop(f);
  read_statistic(f);
  // The lint trigger's text.
  const std::string_view lint_key = status::lint_trigger_key(f.host ? &f.host->lint_state() : nullptr);
  f.lint_value = i18n::ui_qtext(lint_key, i18n::Catalogue::MarkdownLint);
  // The host and its report can be read here because lint_trigger_key() gives "count" only when
  // both exist.
  if (lint_key == "count") {
    f.lint_value = lint_fill("count", {{"count", std::to_string(f.host->lint_state().lint_report->issue_count)}});
  }
  sync_cluster(f);
  sync_popup(f);
  return f.animating;
}

void StatusBar::ensure_cluster(QWidget* column) {
  // The pointer turns null when the column takes the cluster down with it, and the next frame then
  // builds a new one in the column it is given.
  if (cluster_) return;
  cluster_ = new StatusCluster(column);
  // The widgets can outlive the bar, so the callbacks hold a guarded pointer and check it first.
  QPointer<StatusBar> weak(this);
  // The bounds cells and an open popup follow the cluster at the next frame.
  cluster_->on_moved = [weak] {
    if (weak) weak->hooks_.notify();
  };
  cluster_->lock->on_toggle = [weak] {
    if (weak && weak->hooks_.on_edit_lock) weak->hooks_.on_edit_lock();
  };
  cluster_->on_escape = [weak] {
    if (weak && weak->hooks_.active_host && weak->hooks_.active_host()) weak->hooks_.focus_editor();
  };
  for (uint8_t k = 0; k < 3; ++k) {
    cluster_->triggers[k]->on_toggle = [weak, k] {
      if (!weak) return;
      weak->toggle_popup(k);
      weak->hooks_.notify();
    };
    cluster_->triggers[k]->on_hover = [weak, k](bool on) {
      if (!weak) return;
      // Only notes the hover; the fade itself advances in step_trigger_motions() at the next
      // frame.
      weak->st_.trigger_hover[k] = on;
      weak->hooks_.notify();
    };
  }
}

// The context check: another editor view or interface language closes the popups and starts
// the triggers afresh; a hidden trigger's popup closes too, and the keyboard leaves what closed.
void StatusBar::check_context(RenderFrame& f) {
  // Kept as a bare address and just compared, to notice that another view took over.
  const void* view = f.host ? f.context.view : nullptr;
  // A translated text doubles as the mark of the language: when it differs from the one kept, the
  // interface language has changed.
  const std::string stats_text(i18n::ui_text("status_stats", i18n::Catalogue::Toolbar));
  const bool changed =
      st_.context_checked && (view != st_.context_view || stats_text != st_.context_language_text);
  const bool hidden_open = st_.popup < 3 && !f.shown[st_.popup];
  const bool close_due = changed || hidden_open;
  QWidget* focus = f.focus;
  // Worked out before the popup closes and kept in the frame, because sync_popup() needs it when
  // it removes the widget.
  f.popup_focus = popup_ && focus && (focus == popup_ || popup_->isAncestorOf(focus));
  bool trigger_focus = false, hidden_trigger_focus = false;
  for (uint8_t k = 0; k < 3; ++k) {
    if (focus != cluster_->triggers[k]) continue;
    trigger_focus = true;
    hidden_trigger_focus = !f.shown[k];
  }
  // The keyboard moves to the editor in three cases: the popup that held it closes, the context
  // changed while it was on a trigger, or the trigger it was on is now hidden. A trigger that
  // stays visible in the same context keeps it.
  const bool move_focus =
      (close_due && f.popup_focus) || (changed && trigger_focus) || (!changed && hidden_trigger_focus);
  // Also true for the first frame, which counts as unchanged but still has to record its context.
  // Forgetting the last zoom and the count roll keeps the other view's numbers from popping or
  // rolling as if they had changed in place.
  if (!st_.context_checked || close_due) {
    if (st_.popup != kStatusNone) close_popups();
    st_.context_checked = true;
    st_.context_view = view;
    st_.context_language_text = stats_text;
    st_.trigger_hover = {};
    for (uint8_t k = 0; k < 3; ++k) st_.motions[kTriggerMotion + k] = components::motion::Fade{};
    st_.last_seen_zoom.reset();
    st_.zoom_pop_start.reset();
    st_.count_roll.reset();
    st_.trigger_bounds = {};
  }
  // Comes after the reset, so the hook finds the popup state already closed.
  if (move_focus) hooks_.focus_editor();
}

void StatusBar::step_trigger_motions(RenderFrame& f) {
  const Millis hover_time = f.reduced ? Millis(90) : Millis(140);
  for (uint8_t k = 0; k < 3; ++k) {
    auto& motion = st_.motions[kTriggerMotion + k];
    if (f.shown[k]) {
      // An open popup keeps its trigger lifted after the pointer has left it.
      motion.set_target(st_.trigger_hover[k] || st_.popup == k, f.reduced, hover_time, f.now);
    } else {
      // Without bounds a hidden trigger counts neither in chips_inset() nor in outside_press(),
      // and with a new fade it comes back unlifted.
      st_.trigger_bounds[k].reset();
      st_.trigger_hover[k] = false;
      motion = components::motion::Fade{};
    }
  }
}

// Zoom and its pop.
void StatusBar::step_zoom_pop(RenderFrame& f) {
  const int zoom = f.context.zoom;
  if (f.shown[kStatusZoom]) {
    // Needs an earlier zoom to compare with, so the first frame of a view, or of a trigger shown
    // again, does not pop.
    if (st_.last_seen_zoom && *st_.last_seen_zoom != zoom) st_.zoom_pop_start = f.now;
    st_.last_seen_zoom = zoom;
  } else {
    st_.last_seen_zoom.reset();
  }
  if (st_.zoom_pop_start) {
    const double secs = seconds_between(*st_.zoom_pop_start, f.now);
    // When the time is up the frame keeps its scale of 1 and asks for no further frame on account
    // of the pop.
    if (secs >= status::zoom_pop_duration(f.reduced)) {
      st_.zoom_pop_start.reset();
    } else {
      f.zoom_scale = status::zoom_pop_scale(secs, f.reduced);
      f.animating = true;
    }
  }
}

// The statistic, and its count roll.
void StatusBar::read_statistic(RenderFrame& f) {
  f.metric = f.s ? static_cast<uint8_t>(f.s->statistics_metric) : 1;
  const writing_stats::WritingStatsResult* result =
      f.host && f.host->stats_state().stats_result ? &*f.host->stats_state().stats_result : nullptr;
  // A selection's counts take the place of the document's. The pointer is borrowed from the host's
  // result and meant for this frame only; null means there is nothing to count yet, which is shown
  // as a dash.
  f.record = result ? (result->selection_counts ? &*result->selection_counts : &result->document) : nullptr;
  StatusCountReading reading;
  reading.key = f.metric;
  reading.has_value = f.record != nullptr;
  reading.value = f.record ? count_of_metric(*f.record, f.metric) : 0;
  // The document's total goes along even while a selection is shown, because the roll reserves the
  // width from it.
  reading.has_document_total = result != nullptr;
  reading.document_total = result ? count_of_metric(result->document, f.metric) : 0;
  reading.scope = result && result->selection_counts ? CountScope::Selection : CountScope::Document;
  reading.without_animation = f.reduced;
  st_.count_roll.update(reading, f.now);
  if (st_.count_roll.rolling(f.now)) f.animating = true;
}

// The cluster: the edit-lock button and the shown triggers with this frame's looks.
void StatusBar::sync_cluster(RenderFrame& f) {
  const auto* s = f.s;
  auto* host = f.host;
  // The lock needs an open document, and the host read below depends on that test. Without
  // settings the button is shown.
  const bool lock_shown = host && !f.context.home_shown && (!s || s->edit_lock_button_visible);
  const bool cluster_shown = !f.context.home_shown && (lock_shown || f.shown[0] || f.shown[1] || f.shown[2]);
  cluster_->setVisible(cluster_shown);
  cluster_->lock->setVisible(lock_shown);
  if (lock_shown) {
    // Either reason shows as locked: a read-only document or a lock set for the session.
    const bool locked = host->status().read_only || host->session().locked;
    const std::string label(i18n::ui_text(locked ? "documentLock.unlock" : "documentLock.lock"));
    const std::string keys = shortcuts::shortcut_label("toggle-edit-lock");
    cluster_->lock->set_locked(locked, QString::fromStdString(keys.empty() ? label : label + " (" + keys + ")"));
  } else if (f.focus == cluster_->lock) {
    // A hidden button cannot keep the keyboard. The comparison uses the focus from the start of
    // the frame, since the button was hidden just above.
    hooks_.focus_editor();
  }
  // Old bounds would let a popup be anchored to, and an outside press be tested against, chips
  // that are not there.
  if (!cluster_shown) {
    st_.trigger_bounds = {};
    return;
  }
  for (uint8_t k = 0; k < 3; ++k) {
    auto* trig = cluster_->triggers[k];
    trig->setVisible(f.shown[k]);
    if (!f.shown[k]) continue;
    TriggerLook look;
    look.reduced = f.reduced;
    look.lift = st_.motions[kTriggerMotion + k].value(f.now);
    if (st_.motions[kTriggerMotion + k].is_running(f.now)) f.animating = true;
    if (k == kStatusZoom) {
      look.text = QString::number(f.context.zoom) + "%";
      look.label = i18n::ui_qtext("status_zoom", i18n::Catalogue::Toolbar);
      look.scale = f.zoom_scale;
    } else if (k == kStatusStatistics) {
      look.count = status::render_rolling_count(st_.count_roll, no_count_text(), f.now);
      // The unit agrees with the count shown: "1 word", "2 words".
      look.unit = QString::fromUtf8(i18n::toolbar_count_text(
          i18n::interface_language(), kStatsMetrics[st_.count_roll.initialised ? st_.count_roll.key : 1].unit_key,
          st_.count_roll.has_value ? st_.count_roll.value : 0));
      look.label = i18n::ui_qtext("status_word_count", i18n::Catalogue::Toolbar);
    } else {
      look.text = f.lint_value;
      look.label = i18n::ui_qtext("title", i18n::Catalogue::MarkdownLint);
    }
    trig->set_look(std::move(look));
  }
  // The looks just set can change the width of the chips, so the row is placed after them and the
  // bounds are taken after that, in window coordinates.
  cluster_->place();
  for (uint8_t k = 0; k < 3; ++k) {
    auto* trig = cluster_->triggers[k];
    if (f.shown[k]) st_.trigger_bounds[k] = QRectF(trig->mapTo(window_, QPoint(0, 0)), QSizeF(trig->size()));
  }
}

// The open popup: closed, rebuilt for a new opening, given this frame's look and placed.
void StatusBar::sync_popup(RenderFrame& f) {
  const uint8_t kind = st_.popup;
  const bool lint_without_document = kind == kStatusLint && !f.host;
  // close_popups() only changes the state; the widget is taken down here at the next frame. A lint
  // popup without a document loses its widget too, but its kind stays set.
  if (kind == kStatusNone || lint_without_document) {
    if (popup_) {
      const bool had_focus = f.popup_focus;
      popup_->hide();
      popup_->deleteLater();
      popup_ = nullptr;
      // The editor gets the keyboard only if the popup held it and the code that closed the popup
      // did not already settle where it goes.
      if (had_focus && kind == kStatusNone && !focus_placed_) hooks_.focus_editor();
    }
    focus_placed_ = false;
    return;
  }
  focus_placed_ = false;
  // toggle_popup() raises the generation with each opening. Going from zoom to statistics between
  // two frames leaves no frame in between without a popup, and this test still replaces the old
  // widget, whose callbacks are bound to its kind.
  if (popup_ && popup_generation_ != st_.popup_generation) {
    popup_->hide();
    popup_->deleteLater();
    popup_ = nullptr;
  }
  const bool fresh = !popup_;
  if (fresh) create_popup(kind);

  PopupLook look;
  look.kind = kind;
  look.theme = theme::current();
  const double since = seconds_between(st_.popup_opened_at, f.now);
  // Progress of the entrance over 140 ms, straight to 1 with reduced motion. After 70 ms b is 0.5:
  // the opacity is 0.5, the slide 2 px and the scale 0.98 + 0.02 * 0.875 = 0.9975. The lint popup
  // stays at scale 1, as its painting uses none.
  const double b = f.reduced ? 1.0 : std::min(std::max(since, 0.0) / 0.14, 1.0);
  if (!f.reduced && since < 0.14) f.animating = true;
  look.f = kind == kStatusLint ? 1.0f : static_cast<float>(0.98 + 0.02 * (1 - std::pow(1 - b, 3)));
  look.opacity = static_cast<float>(b);
  look.slide = static_cast<float>(4 * (1 - b));
  look.highlighted = st_.highlighted_row;
  look.keyboard_navigation = st_.keyboard_navigation;
  if (kind == kStatusZoom) {
    zoom_popup_look(f, look);
  } else if (kind == kStatusStatistics) {
    statistics_popup_look(f, look);
  } else {
    lint_popup_look(f, look);
  }
  auto* pop = popup_.data();
  // The look goes in first because place_popup() asks for the natural size, which depends on the
  // texts in it.
  pop->set_look(std::move(look));
  place_popup(f, kind, fresh);
}

void StatusBar::create_popup(uint8_t kind) {
  popup_ = new StatusPopup(window_);
  // Ties the widget to this opening, for the comparison in sync_popup().
  popup_generation_ = st_.popup_generation;
  QPointer<StatusBar> weak(this);
  auto* pop = popup_.data();
  // The kind is captured at creation, so input is handled as for the popup that was built,
  // whatever the state says by then.
  pop->on_key = [weak, kind](QKeyEvent* e) { return weak && weak->popup_key(kind, e); };
  pop->on_passing_key = [weak, kind](QKeyEvent* e, bool in_popup) {
    return weak && weak->popup_passing_key(kind, e, in_popup);
  };
  pop->on_outside_press = [weak, kind](QPoint global) {
    if (weak) weak->outside_press(kind, global);
  };
  pop->on_step = [weak](int step) {
    if (weak) weak->step_zoom(step);
  };
  pop->on_reset = [weak] {
    // A step of 0 stands for the return to 100 %.
    if (weak) weak->step_zoom(0);
  };
  pop->on_slider = [weak](double fraction, bool dragging) {
    if (weak) weak->slide_zoom(fraction, dragging);
  };
  pop->on_metric = [weak](uint8_t i) {
    if (!weak) return;
    weak->set_metric(i);
    weak->hooks_.notify();
  };
  pop->on_row_hover = [weak](uint8_t i, bool on) {
    if (!weak) return;
    weak->st_.row_hover[i] = on;
    weak->hooks_.notify();
  };
  pop->on_button_hover = [weak](uint8_t i, bool on) {
    if (!weak) return;
    if (i < 2) weak->st_.step_hover[i] = on;
    else weak->st_.slider_hover = on;
    weak->hooks_.notify();
  };
  pop->on_retry = [weak] {
    if (weak) weak->retry_lint();
  };
  pop->on_issue = [weak](uint64_t i) {
    if (!weak) return;
    auto* h = weak->shown_host();
    // Reads the report at the click. Without a document or a report the call goes on with null,
    // and open_lint_issue() marks it as refused.
    weak->open_lint_issue(h ? h->lint_state().lint_report : nullptr, i);
  };
}

void StatusBar::zoom_popup_look(RenderFrame& f, PopupLook& look) {
  look.zoom = f.context.zoom;
  st_.motions[kZoomOutMotion].set_target(st_.step_hover[0], f.reduced, Millis(140), f.now);
  st_.motions[kZoomInMotion].set_target(st_.step_hover[1], f.reduced, Millis(140), f.now);
  st_.motions[kSliderMotion].set_target(st_.slider_hover, f.reduced, Millis(120), f.now);
  // Relies on the motions for minus, plus and slider lying next to each other in this order.
  for (int i = 0; i < 3; ++i) {
    look.zoom_motion[i] = st_.motions[kZoomOutMotion + i].value(f.now);
    if (st_.motions[kZoomOutMotion + i].is_running(f.now)) f.animating = true;
  }
}

void StatusBar::statistics_popup_look(RenderFrame& f, PopupLook& look) {
  look.title = i18n::ui_qtext("status_stats", i18n::Catalogue::Toolbar);
  look.chosen = f.metric;
  for (uint8_t i = 0; i < 4; ++i) {
    auto& motion = st_.motions[kStatisticRowMotion + i];
    look.labels[i] = i18n::ui_qtext(kStatsMetrics[i].label_key, i18n::Catalogue::Toolbar);
    // All four rows read the same record, so with a selection each of them counts the selection.
    look.values[i] = f.record ? QString::number(count_of_metric(*f.record, i)) : no_count_text();
    // The metric in use keeps its target on, so its row stays tinted without the pointer.
    motion.set_target(f.metric == i || st_.row_hover[i], f.reduced, Millis(140), f.now);
    look.row_motion[i] = motion.value(f.now);
    if (motion.is_running(f.now)) f.animating = true;
  }
  // The reading time needs counts and the setting; otherwise the box is left out and the popup is
  // shorter.
  if (f.record && f.s && f.s->reading_time_visible) {
    look.reading = QString::fromStdString(i18n::fill_placeholders(
        i18n::ui_text("status_reading", i18n::Catalogue::Toolbar),
        {{"minutes", std::to_string(f.record->reading_minutes)}}));
  }
}

// Goes through the states in the order of lint_trigger_key(): running, failed, no report, skipped,
// finished. Each of the first four returns early and leaves the later parts empty, so the popup
// does not list old issues under a check that is running.
void StatusBar::lint_popup_look(RenderFrame& f, PopupLook& look) {
  const auto& lint = f.host->lint_state();
  look.retry = i18n::ui_qtext("retry", i18n::Catalogue::MarkdownLint);
  const uint32_t rules = status::lint_rule_count(lint.lint_default_rules);
  look.lint_lines = {i18n::ui_qtext(lint.lint_default_rules ? "default" : "relaxed", i18n::Catalogue::MarkdownLint),
                     lint_fill("coverage", {{"supported", std::to_string(rules)}, {"total", std::to_string(rules)}}),
                     i18n::ui_qtext("boundary", i18n::Catalogue::MarkdownLint)};
  if (st_.lint_fix_refused) look.stale = i18n::ui_qtext("stale", i18n::Catalogue::MarkdownLint);
  if (lint.lint_running) {
    look.state_lines = {i18n::ui_qtext("checking", i18n::Catalogue::MarkdownLint)};
    return;
  }
  if (lint.lint_error) {
    look.state_lines = {i18n::ui_qtext("failed", i18n::Catalogue::MarkdownLint), QString::fromStdString(*lint.lint_error)};
    return;
  }
  const auto& report = lint.lint_report;
  if (!report) return;
  const auto age = std::chrono::system_clock::now() - report->created;
  // The system clock can be set back, so a negative age is shown as 0 seconds.
  const int64_t seconds = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(age).count());
  look.checked = lint_fill("checked", {{"seconds", std::to_string(seconds)}});
  static constexpr std::string_view kSkipKeys[] = {"source_budget", "line_budget", "syntax_budget",
                                                   "inline_configuration"};
  // Status values below 4 index the keys above, so the two orders must agree. Other values go on
  // as a finished check.
  if (report->status < 4) {
    look.state_lines = {i18n::ui_qtext(kSkipKeys[report->status], i18n::Catalogue::MarkdownLint)};
    return;
  }
  if (report->issue_count == 0) look.state_lines = {i18n::ui_qtext("no_supported_issues", i18n::Catalogue::MarkdownLint)};
  for (const auto& issue : report->issues) {
    const std::string id = status::lint_rule_id(issue.rule);
    PopupLook::Issue row;
    // The id is shown and also looks up the rule's name.
    row.title = QString::fromStdString(id) + " " + QChar(0x00B7) + " " + i18n::ui_qtext(id, i18n::Catalogue::MarkdownLint);
    row.position = lint_fill("position", {{"line", std::to_string(issue.line)}, {"column", std::to_string(issue.column)}});
    row.message = QString::fromStdString(status::lint_issue_detail(i18n::interface_language(), issue.message));
    look.issues.push_back(std::move(row));
  }
  // The report's total can be larger than the number of issues it carries, so both are named.
  look.footer = lint_fill("shown", {{"shown", std::to_string(report->issues.size())},
                                    {"total", std::to_string(report->issue_count)}});
}

// Placement: right edges aligned, 10 px above the trigger (or below when there is more room).
void StatusBar::place_popup(RenderFrame& f, uint8_t kind, bool fresh) {
  auto* pop = popup_.data();
  QWidget* win = window_;
  // A trigger without bounds still gives the popup a place, near the window's top left corner.
  const QRectF anchor = st_.trigger_bounds[kind].value_or(QRectF(16, 14, 0, 0));
  const QSizeF natural = pop->natural_size();
  // The room on each side, less the gap of 10 to the trigger and a margin of 8 to the window's
  // edge.
  const double above = std::max(0.0, anchor.top() - 10 - 8);
  const double below = std::max(0.0, win->height() - anchor.bottom() - 10 - 8);
  double max_h = std::max(above, below);
  // A longer list than this is reached with the wheel.
  if (kind == kStatusLint) max_h = std::min(max_h, 520.0);
  const double scale = kind == kStatusLint ? 1.0 : pop_scale_of(st_, f.now, f.reduced);
  const double w = std::min(natural.width() * scale, win->width() - 16.0);
  const double h = std::min(natural.height() * scale, max_h);
  double y = anchor.top() - 10 - h;
  // Goes below only when it does not fit above and there is more room below. In a window 800 high
  // with a trigger from 200 to 224, above is 182 and below 558, so a popup 300 high goes to 234.
  if (above < h && above < below) y = anchor.bottom() + 10;
  double x = anchor.right() - w;
  // In a window narrower than the popup the upper bound would fall under 8, which std::clamp does
  // not allow; the inner max keeps the range valid.
  x = std::clamp(x, 8.0, std::max(8.0, win->width() - 8 - w));
  y = std::clamp(y, 8.0, std::max(8.0, win->height() - 8 - h));
  pop->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), static_cast<int>(std::lround(w)),
                   static_cast<int>(std::lround(h)));
  // Joining the overlays and showing happen once per widget; later frames just move and resize it.
  if (fresh) {
    framework::overlays_of(window_).add(pop, framework::deferred_layer(kStatusPopupPriority));
    pop->show();
    pop->raise();
  }
  if (focus_popup_) {
    // The request is used up by one frame. Left set, it would pull the keyboard back into the
    // popup with each frame.
    focus_popup_ = false;
    // A click leaves the keyboard in the document: typing and the window's keys go on there.
    if (!popup_from_pointer_) pop->setFocus(Qt::OtherFocusReason);
  }
  pop->update();
}

// The same curve as the scale in sync_popup(). The two must stay equal, or the content would be
// drawn larger or smaller than its widget.
double StatusBar::pop_scale_of(const StatusBarState& st, framework::Instant now, bool reduced) {
  const double since = seconds_between(st.popup_opened_at, now);
  const double b = reduced ? 1.0 : std::min(std::max(since, 0.0) / 0.14, 1.0);
  return 0.98 + 0.02 * (1 - std::pow(1 - b, 3));
}

// Sorts a key into typed text, a window chord or neither, and decides between popup and document.
// True means the key is used up here; false lets it continue on its way.
bool StatusBar::popup_passing_key(uint8_t kind, QKeyEvent* e, bool in_popup) {
  const auto mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  const bool chord = (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  const QString text = e->text();
  // Arrow keys carry no text and Enter carries a control character, so neither counts as typed. A
  // space does.
  const bool typed =
      !chord && !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
  if (!in_popup) {
    // The keyboard is in the document: the popup's own keys still act on it (Escape closes it),
    // typed text closes it and goes in, and the window's chords act as without it.
    if (!typed && !chord && popup_key(kind, e)) return true;
    if (typed) close_popups();
    return false;
  }
  // No popup takes text or the window's chords: they go to the document, the text closing the popup.
  if (!typed && !chord) return false;
  if (typed) close_popups();
  if (!cluster_ || !framework::return_keyboard_home(cluster_.data())) return false;
  QWidget* home = QApplication::focusWidget();
  // If the keyboard is still in the popup, sending the key there would bring it straight back to
  // this method.
  if (!home || home == popup_.data()) return false;
  // The document gets a new event with the same key, modifiers and text, because the one being
  // handled was addressed to the popup.
  QKeyEvent again(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(), e->nativeModifiers(),
                  text, e->isAutoRepeat(), static_cast<quint16>(e->count()));
  QApplication::sendEvent(home, &again);
  return true;
}

bool StatusBar::popup_key(uint8_t kind, QKeyEvent* e) {
  const int k = e->key();
  if (k == Qt::Key_Escape) {
    close_popups();
    // A popup a click opened gives the keys back to the document; one opened from its chip, to it.
    if (!popup_from_pointer_ || !cluster_ || !framework::return_keyboard_home(cluster_.data())) focus_trigger(kind);
    // Tells sync_popup() that the keyboard has its place, so it does not send it to the editor
    // when it removes the widget.
    focus_placed_ = true;
    hooks_.notify();
    return true;
  }
  if (kind == kStatusZoom) {
    int target = 0;
    if (k == Qt::Key_Up || k == Qt::Key_Right) target = hooks_.zoom() + 5;
    else if (k == Qt::Key_Down || k == Qt::Key_Left) target = hooks_.zoom() - 5;
    else if (k == Qt::Key_Home) target = 80;
    else if (k == Qt::Key_End) target = 160;
    else return false;
    // Keys commit each step at once, unlike the slider, which waits for the release.
    hooks_.set_zoom(target, true);
    hooks_.notify();
    return true;
  }
  if (kind == kStatusStatistics) {
    if (k == Qt::Key_Up || k == Qt::Key_Down) {
      // Adding 3 modulo 4 is one row up: from 0 to 3. Down goes from 3 to 0. The highlight is held
      // to the last row first.
      st_.highlighted_row = (std::min<uint64_t>(st_.highlighted_row, 3) + (k == Qt::Key_Up ? 3 : 1)) % 4;
      st_.keyboard_navigation = true;
      hooks_.notify();
      return true;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
      // The highlight opens on the metric in use, so Enter without an arrow key before it chooses
      // the same one again.
      set_metric(static_cast<uint8_t>(std::min<uint64_t>(st_.highlighted_row, 3)));
      hooks_.notify();
      return true;
    }
    return false;
  }
  host::DocumentHost* host = shown_host();
  const auto report = host ? host->lint_state().lint_report : nullptr;
  if (k == Qt::Key_Up || k == Qt::Key_Down) {
    const uint64_t n = report ? report->issues.size() : 0;
    if (n > 0) {
      // A new report may be shorter than the one the highlight was set in, so the row is brought
      // into range first. With five issues, Up from 0 gives (0 + 4) % 5 = 4.
      const uint64_t row = std::min(st_.highlighted_row, n - 1);
      st_.highlighted_row = (row + (k == Qt::Key_Up ? n - 1 : 1)) % n;
      st_.keyboard_navigation = true;
    }
    hooks_.notify();
    // Taken even when there is nothing to move through; otherwise the arrows would move the caret
    // in the document behind the popup.
    return true;
  }
  if ((k == Qt::Key_Return || k == Qt::Key_Enter) && report) {
    open_lint_issue(report, st_.highlighted_row);
    return true;
  }
  return false;
}

void StatusBar::outside_press(uint8_t kind, QPoint global) {
  // A press reported by a popup that is no longer the open one must not close its successor.
  if (st_.popup != kind) return;
  const QPointF at = window_->mapFromGlobal(global);
  auto inside = [&](uint8_t k) { return st_.trigger_bounds[k] && st_.trigger_bounds[k]->contains(at); };
  if (kind == kStatusLint) {
    // The lint trigger's own click follows and closes the popup. Closing it here as well would
    // make that click open it again.
    if (inside(kStatusLint)) return;
    close_popups();
    focus_placed_ = true;
  } else {
    // During a slider drag the popup stays open.
    if (st_.zoom_change_pending) return;
    // A press on one of the three chips is left to toggle_popup(), which closes this popup and
    // opens the other one if need be.
    if (inside(0) || inside(1) || inside(2)) return;
    QWidget* focus = QApplication::focusWidget();
    const bool had_focus = popup_ && focus && (focus == popup_ || popup_->isAncestorOf(focus));
    close_popups();
    // Set so that the next frame leaves the keyboard where the press puts it.
    focus_placed_ = true;
    if (had_focus && hooks_.active_host()) hooks_.focus_editor();
  }
  hooks_.notify();
}

// A click on the trigger of the open popup closes it and stops; a click on another one closes the
// first and goes on to open its own. The closing has to come first, since close_popups() also
// clears the focus request that is set further down.
void StatusBar::toggle_popup(uint8_t kind) {
  if (st_.popup != kStatusNone) {
    const uint8_t was = st_.popup;
    close_popups();
    if (was == kind) {
      focus_trigger(kind);
      focus_placed_ = true;
      hooks_.notify();
      return;
    }
  }
  host::DocumentHost* host = shown_host();
  // Opening the statistics is a second chance for a count that failed.
  if (kind == kStatusStatistics && host && host->stats_state().stats_failed) host->refresh_writing_stats();
  st_.popup = kind;
  st_.popup_opened_at = framework::App::get().clock().now();
  ++st_.popup_generation;
  const Settings* s = installed_settings();
  // Lint starts at its first issue, the others at the metric in use, or at words without settings.
  st_.highlighted_row = kind == kStatusLint ? 0 : (s ? static_cast<uint8_t>(s->statistics_metric) : 1);
  st_.keyboard_navigation = false;
  focus_popup_ = true;
  // Noted now because later steps depend on how the popup was opened: whether it takes the
  // keyboard, and where Escape returns it.
  popup_from_pointer_ = framework::input_from_pointer();
  hooks_.notify();
}

void StatusBar::close_popups() {
  // A zoom slider drag still going on is written now.
  if (st_.zoom_change_pending) hooks_.set_zoom(hooks_.zoom(), true);
  // Cleared after the pending zoom has been written, so closing again does not write it twice.
  st_.zoom_change_pending = false;
  st_.slider_hover = false;
  st_.lint_fix_refused = false;
  st_.popup = kStatusNone;
  st_.row_hover = {};
  st_.step_hover = {};
  // Runs over the row motions through to the plus button, which relies on those entries being next
  // to each other.
  for (size_t i = kStatisticRowMotion; i <= kZoomInMotion; ++i) st_.motions[i] = components::motion::Fade{};
  st_.motions[kSliderMotion].start.reset();
  st_.motions[kSliderMotion].from = st_.motions[kSliderMotion].target = 0;
  // A popup closed before its first frame must not claim the keyboard for the next one.
  focus_popup_ = false;
  hooks_.notify();
}

void StatusBar::set_metric(uint8_t index) {
  // The index is held to the last entry of the table. Without settings nothing is stored, but the
  // popup still closes.
  if (Settings* s = installed_settings()) s->set_value("writingStatsMetric", Json(std::string(kStatsMetrics[std::min<uint8_t>(index, 3)].value)), true);
  close_popups();
  // Keyboard users keep their place: the statistics trigger, as Escape leaves it.
  focus_trigger(kStatusStatistics);
  focus_placed_ = true;
  hooks_.notify();
}

void StatusBar::step_zoom(int step) {
  // 0 resets to 100; other steps are added to the present zoom. Both are committed at once.
  hooks_.set_zoom(step == 0 ? 100 : hooks_.zoom() + step, true);
  hooks_.notify();
}

void StatusBar::slide_zoom(double fraction, bool dragging) {
  // A release that comes after the popup closed is ignored: close_popups() has already written the
  // zoom. While the drag goes on the zoom is applied but marked as pending, and the release
  // commits it.
  if (st_.popup == kStatusZoom) {
    st_.zoom_change_pending = dragging;
    hooks_.set_zoom(status::zoom_slider_percent(fraction), !dragging);
  }
  hooks_.notify();
}

void StatusBar::retry_lint() {
  // A new check makes the note about the refused issue obsolete.
  st_.lint_fix_refused = false;
  if (host::DocumentHost* host = hooks_.active_host ? hooks_.active_host() : nullptr) host->schedule_lint(true);
  hooks_.notify();
}

// How far up from the window's bottom the chips reach, with a little air: a line revealed
// there would sit under them.
float StatusBar::chips_inset() const {
  // Takes the highest chip. In a window 800 high with a chip starting at 762 the result is 800 -
  // 762 + 8 = 46. Without a window or visible chips it stays 0.
  float inset = 0.0f;
  if (!window_) return inset;
  for (const auto& bounds : st_.trigger_bounds)
    if (bounds) inset = std::max(inset, static_cast<float>(window_->height() - bounds->top() + 8));
  return inset;
}

void StatusBar::open_lint_issue(const std::shared_ptr<const markdown_lint::LintReport>& report,
                                uint64_t index) {
  host::DocumentHost* host = shown_host();
  if (!host || !report) {
    // No document, no report or a failed reveal all end the same way: the popup stays open and
    // lint_popup_look() adds the line that says the result is stale.
    st_.lint_fix_refused = true;
  } else if (host->reveal_lint_issue(report, index, chips_inset())) {
    // Only a successful reveal closes the popup. The keyboard then goes to the editor, and
    // focus_placed_ keeps sync_popup() from moving it once more.
    close_popups();
    hooks_.focus_editor();
    focus_placed_ = true;
  } else {
    st_.lint_fix_refused = true;
  }
  hooks_.notify();
}

}  // namespace kova::workspace_panels
