/*
 * Runs a small card that announces a release: its summary text, timer, keyboard and mouse
 * handling, and painting. The state lives in a shared UpdateNotice that the Updates global refers
 * to; the widgets hold it weakly and pass their events to the free functions here, which change
 * the state and ask for a redraw where the card must change. render_notice_layer then makes, moves
 * or removes the card to match. The notice's release also marks it as still open: the first action
 * takes it out, and later actions and paints do nothing.
 */
#include "shell/update_notice.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

#include "app/fonts.h"
#include "app/settings.h"
#include "components/icons.h"
#include "components/motion.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/keyboard.h"
#include "framework/overlay.h"
#include "framework/phrases.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "shell/install_ui.h"
#include "shell/update_check.h"
#include "shell/update_dialog.h"
#include "shell/updates.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "themes/transition.h"

namespace kova::updates {

namespace {

using framework::App;

// Works on code points, so the no-break space (0xA0) and the ideographic space (0x3000) are
// trimmed and collapsed like a plain one.
bool notice_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// An all-space input gives an empty string: the first loop takes b up to e, and the second then
// stops at once.
std::u32string trim32(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && notice_space(s[b])) ++b;
  while (e > b && notice_space(s[e - 1])) --e;
  return std::u32string(s.substr(b, e - b));
}

// Whole code points, so that the cut in notice_summary counts a character beyond U+FFFF as one and
// cannot split it.
std::u32string to32(std::string_view text) {
  const auto codes = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
  return std::u32string(codes.begin(), codes.end());
}

std::string to8(const std::u32string& text) {
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// A hook set in screens() answers alone. Without one, a null window or one that is not a
// framework::Window counts as showing no prompt.
bool notice_over_prompt(QWidget* window) {
  if (screens().shows_prompt) return screens().shows_prompt(window);
  auto* w = dynamic_cast<framework::Window*>(window ? window->window() : nullptr);
  return w && w->shows_prompt();
}

void refresh_all() {
  if (screens().refresh) screens().refresh();
  install_ui::redraw_all_windows();
}

// Compares the exact widget, not its children. Handles are null until a card is bound and again
// once their widget is destroyed; they match nothing then, and -1 reads as focus outside the card.
int handle_index(const UpdateNotice& n, const QWidget* w) {
  if (!w) return -1;
  for (int i = 0; i < 4; ++i)
    if (n.focus_handles[static_cast<std::size_t>(i)] && n.focus_handles[static_cast<std::size_t>(i)].data() == w) return i;
  return -1;
}

void focus_handle(UpdateNotice& n, int i) {
  if (QWidget* w = n.focus_handles[static_cast<std::size_t>(i)].data()) w->setFocus(Qt::TabFocusReason);
}

// Leaving the card by keyboard: the remembered focus, else the next element of the window.
void leave_card(UpdateNotice& n, bool forward) {
  if (n.restore_focus) {
    n.restore_focus->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return;
  }
  // With nothing remembered, the walk starts at the card's edge in the direction of travel: the
  // last button going forward, the close button going back.
  QWidget* card = n.focus_handles[3].data();
  QWidget* from = n.focus_handles[forward ? 2 : 0].data();
  if (!card || !from) return;
  QWidget* w = from;
  for (int guard = 0; guard < 10000; ++guard) {
    w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    // The focus chain is a ring, so coming back to the start means that no other widget qualified,
    // and the window itself gets the focus below.
    if (!w || w == from) break;
    if (card->isAncestorOf(w) || w == card) continue;
    if (w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == card->window()) {
      w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
  card->window()->setFocus(Qt::OtherFocusReason);
}

QColor qc(const color::Hsla& c) { return color::to_qcolor(c); }

}  // namespace

// Goes line by line and stops at the first list item that still has text once its marks are gone.
// A line such as "* * *" passes the item test but leaves nothing, so the search goes on.
std::string notice_summary(std::string_view body, std::string_view fallback) {
  const std::u32string text = to32(release_summary(body));
  std::u32string found;
  std::size_t start = 0;
  while (start <= text.size() && found.empty()) {
    auto nl = text.find(U'\n', start);
    std::u32string_view line(text.data() + start, (nl == std::u32string::npos ? text.size() : nl) - start);
    if (line.ends_with(U'\r')) line.remove_suffix(1);
    const std::u32string t = trim32(line);
    // The mark needs a space after it, so "**New** tabs" is not taken for a list item: its second
    // character is another asterisk.
    if (t.size() >= 2 && (t[0] == U'-' || t[0] == U'*' || t[0] == U'+') && notice_space(t[1]) &&
        !trim32(std::u32string_view(t).substr(2)).empty()) {
      std::size_t i = 0;
      while (i < t.size() && (t[i] == U'-' || t[i] == U'*' || t[i] == U'+')) ++i;
      // For the item "- **Fixed**  `tabs`" the leading mark is skipped, kept becomes " Fixed
      // tabs" and joined ends as "Fixed tabs".
      std::u32string kept;
      for (char32_t c : std::u32string_view(t).substr(i))
        if (c != U'`' && c != U'*' && c != U'_' && c != U'~' && c != U'[' && c != U']' && c != U'#') kept += c;
      std::u32string joined;
      bool gap = false;
      for (char32_t c : kept) {
        if (notice_space(c)) {
          // A space is only noted here and written before the next visible character, so leading
          // and trailing ones vanish and a run becomes one.
          gap = !joined.empty();
          continue;
        }
        if (gap) joined += U' ';
        gap = false;
        joined += c;
      }
      found = joined;
    }
    if (nl == std::u32string::npos) break;
    start = nl + 1;
  }
  if (found.empty()) found = to32(fallback);
  if (found.size() > kNoticeSummaryLimit) {
    // 86 characters stay whole; 87 are cut to 85 plus the ellipsis, 86 again. Spaces at the cut
    // are dropped so that the ellipsis sits right after a visible character. The fallback is cut
    // in the same way.
    found.resize(85);
    while (!found.empty() && notice_space(found.back())) found.pop_back();
    found += U'\u2026';
  }
  return to8(found);
}

// A width of 400 is compact and gives a card 372 wide with 14 free on both sides; from 418 up the
// card keeps its full 390. Below 28 the width stops at 0 instead of going negative.
NoticePlacement notice_placement(int content_width) {
  const bool compact = content_width <= 520;
  NoticePlacement p;
  p.right = compact ? 14 : 22;
  p.bottom = compact ? 38 : 44;
  p.width = std::min(390, std::max(0, content_width - 28));
  return p;
}

UpdateNotice::UpdateNotice(records::Release r) : release(std::move(r)) {
  // Reads the member, because r has already been moved from. Absent notes are passed on as empty
  // text.
  summary = notice_summary(release->body.value_or(""), std::string(i18n::ui_text("softwareUpdateNoticeSummary", i18n::Catalogue::Toolbar)));
}

// The timer needs a shared_ptr to watch, so it is started here and not in the constructor. The
// caller must still store the notice in Updates, or the timer finds no match there and does
// nothing.
std::shared_ptr<UpdateNotice> UpdateNotice::create(records::Release release) {
  auto notice = std::make_shared<UpdateNotice>(std::move(release));
  schedule_auto_hide(notice);
  return notice;
}

void schedule_auto_hide(const std::shared_ptr<UpdateNotice>& notice) {
  if (!notice) return;
  notice->auto_hide.reset();
  if (notice->hovered || notice->focus_within) return;
  // The notice owns the timer, so a strong pointer in the callback would make the notice keep
  // itself alive.
  std::weak_ptr<UpdateNotice> weak = notice;
  notice->auto_hide = framework::after(kNoticeAutoHide, QCoreApplication::instance(), [weak] {
    auto n = weak.lock();
    if (!n || n->hovered || n->focus_within) return;
    auto* u = App::get().try_global<Updates>();
    // Another notice may have taken the place since, and the old one's timer must not clear it.
    if (!u || !u->notice || u->notice->view != n) return;
    App::get().update_global<Updates>([](Updates& updates) { updates.notice.reset(); });
    refresh_all();
  });
}

// Taking the release out makes this work once: a second click or key finds it empty and returns. A
// prompt stops the call before that point, so the notice can still be used when the prompt has
// gone.
void apply_notice_action(const std::shared_ptr<UpdateNotice>& notice, NoticeAction action, QWidget* window) {
  if (!notice || notice_over_prompt(window)) return;
  if (!notice->release) return;
  records::Release release = std::move(*notice->release);
  notice->release.reset();
  notice->auto_hide.reset();
  if (notice->restore_focus) {
    // Moving the focus can run the card's focus handlers at once, and sync_notice_focus writes
    // restore_focus, so the target is copied and the field cleared first.
    QPointer<QWidget> to = notice->restore_focus;
    notice->restore_focus = nullptr;
    to->setFocus(Qt::OtherFocusReason);
  }
  if (App::get().try_global<Updates>())
    App::get().update_global<Updates>([](Updates& u) { u.notice.reset(); });
  switch (action) {
    case NoticeAction::ViewDetails:
      if (screens().show_update_dialog) screens().show_update_dialog(window, release, false);
      break;
    case NoticeAction::DismissVersion: {
      // The tag is saved without its prefix: "v1.4.0" is stored as "1.4.0".
      std::string_view tag = release.tag_name;
      while (tag.starts_with('v')) tag.remove_prefix(1);
      if (Settings* s = installed_settings()) s->set_value("softwareUpdateDismissedVersion", std::string(tag), true);
      break;
    }
    // Nothing is saved here; just the current notice goes.
    case NoticeAction::RemindLater: break;
  }
  refresh_all();
}

// The button's index is cast straight to NoticeAction, so the handle order and the enum values
// must stay the same. Enter, Space and Escape count as handled even when a prompt blocks the
// action, which keeps the key from travelling on to the parent widgets.
bool on_action_key_down(const std::shared_ptr<UpdateNotice>& notice, int index, std::string_view key, bool shift,
                        QWidget* window) {
  if (!notice) return false;
  if (key == "enter" || key == "space") {
    apply_notice_action(notice, static_cast<NoticeAction>(index), window);
    return true;
  }
  if (key == "escape") {
    apply_notice_action(notice, NoticeAction::RemindLater, window);
    return true;
  }
  if (key != "tab") return false;
  if (!shift) {
    // Tab goes 0, 1, 2 and then out of the card; with Shift it goes 2, 1, 0 and then out.
    if (index < 2) focus_handle(*notice, index + 1);
    else leave_card(*notice, true);
  } else {
    if (index > 0) focus_handle(*notice, index - 1);
    else leave_card(*notice, false);
  }
  sync_notice_focus(notice, QApplication::focusWidget());
  refresh_all();
  return true;
}

bool on_card_key_down(const std::shared_ptr<UpdateNotice>& notice, std::string_view key, bool shift, QWidget* window) {
  if (!notice) return false;
  if (key == "escape") {
    apply_notice_action(notice, NoticeAction::RemindLater, window);
    return true;
  }
  if (key != "tab") return false;
  // From the card itself, Tab enters at the close button and Shift+Tab at the last action button.
  // Enter and Space are left unhandled, since the card has no action of its own.
  focus_handle(*notice, shift ? 2 : 0);
  sync_notice_focus(notice, QApplication::focusWidget());
  refresh_all();
  return true;
}

// The timer is touched only when the focus crosses the card's edge. This also runs on each render,
// where a restart every time would keep putting off the hiding. While the focus is outside, each
// call stores it, so restore_focus holds the last widget seen there when the card takes over.
void sync_notice_focus(const std::shared_ptr<UpdateNotice>& notice, QWidget* focused) {
  if (!notice) return;
  if (handle_index(*notice, focused) >= 0) {
    if (!notice->focus_within) {
      notice->focus_within = true;
      schedule_auto_hide(notice);
    }
    return;
  }
  if (notice->focus_within) {
    notice->focus_within = false;
    schedule_auto_hide(notice);
  }
  notice->restore_focus = focused;
}

void press_notice_card(const std::shared_ptr<UpdateNotice>& notice) {
  if (!notice) return;
  const int held = handle_index(*notice, QApplication::focusWidget());
  // NoticeButton::mousePressEvent focuses the button before it calls this; going on would move
  // that focus to the card.
  if (held >= 0 && held < 3) return;
  // If the card already has the focus, the earlier widget stays remembered; storing the card would
  // make leaving it lead back to it.
  if (held != 3 && QApplication::focusWidget()) notice->restore_focus = QApplication::focusWidget();
  focus_handle(*notice, 3);
}

// Entering stops the timer. Leaving starts a full new run, not the rest of the old one, unless the
// focus is still inside.
void set_notice_hovered(const std::shared_ptr<UpdateNotice>& notice, bool hovered) {
  if (!notice) return;
  notice->hovered = hovered;
  schedule_auto_hide(notice);
}

namespace {

std::string key_of(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Space: return "space";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    default: return {};
  }
}

// Qt reports Shift+Tab as Key_Backtab, which key_of turns into "tab", so the direction has to be
// recovered here.
bool shift_of(const QKeyEvent* e) { return e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier); }

class NoticeCard;

// One of the card's three controls: the close button (0) or an action button (1, 2).
class NoticeButton : public QWidget {
 public:
  NoticeButton(NoticeCard* card, int index);
  void set_label(QString text) {
    // bind sets the labels again on each render, and an unchanged text needs no repaint.
    if (text == label_) return;
    label_ = std::move(text);
    update();
  }
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  NoticeCard* card_;
  int index_;
  QString label_;
  // Set by a left press on this button, so a release without one is no click.
  bool pressed_ = false;
};

class NoticeCard : public QWidget {
 public:
  static constexpr int kMargin = 10;  // room for the shadow around the card

  explicit NoticeCard(QWidget* window) : QWidget(window) {
    framework::set_element_id(this, "software-update-notice");
    // Click focus only, so the window's Tab order holds the three buttons but not the card.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
    close_ = new NoticeButton(this, 0);
    framework::set_element_id(close_, "update-notice-close");
    later_ = new NoticeButton(this, 1);
    framework::set_element_id(later_, "update-notice-action", 1);
    view_ = new NoticeButton(this, 2);
    framework::set_element_id(view_, "update-notice-action", 2);
    setTabOrder(close_, later_);
    setTabOrder(later_, view_);
  }

  // Gives a strong reference that lasts for the whole call it is passed to, even when that call
  // drops the notice from Updates.
  std::shared_ptr<UpdateNotice> notice() const { return notice_.lock(); }
  QWidget* host() const { return parentWidget(); }

  void bind(const std::shared_ptr<UpdateNotice>& n) {
    if (notice_.lock() != n) {
      notice_ = n;
      // This order defines the indexes used by the key and focus functions. The first three match
      // NoticeAction; the card is last, at 3.
      n->focus_handles = {close_, later_, view_, this};
    }
    framework::set_widget_tooltip(close_, QString::fromStdString(std::string(i18n::ui_text("softwareUpdateDismissVersion", i18n::Catalogue::Toolbar))));
    later_->set_label(QString::fromStdString(std::string(i18n::ui_text("softwareUpdateRemindLater", i18n::Catalogue::Toolbar))));
    view_->set_label(QString::fromStdString(std::string(i18n::ui_text("softwareUpdateViewDetails", i18n::Catalogue::Toolbar))));
    update();
  }

  // Lays the card out for the window; gives the entrance's progress (1 at rest).
  float place(const NoticePlacement& at, float progress) {
    const int card_h = layout_height(at.width);
    // The card starts 12 lower and rises into place: progress 0 gives a lift of 12, 0.5 gives 6
    // and 1 gives 0.
    const int lift = static_cast<int>(std::lround(12.0 * (1.0 - progress)));
    const QWidget* parent = parentWidget();
    // The widget is larger than the painted card by kMargin on each side. In a parent 1000 wide,
    // with right 22 and width 390, x is 578 and the card is painted from 588 to 978.
    const int x = parent->width() - at.right - at.width - kMargin;
    const int y = parent->height() - (at.bottom - lift) - card_h - kMargin;
    setGeometry(x, y, at.width + 2 * kMargin, card_h + 2 * kMargin);
    const QSize later = later_->sizeHint(), view = view_->sizeHint();
    // The 14 below the buttons and their height of 32 are also added up in layout_height; change
    // both together.
    const int row_y = kMargin + card_h - 14 - 32;
    const int right = kMargin + at.width - 16;
    view_->setGeometry(right - view.width(), row_y, view.width(), 32);
    later_->setGeometry(right - view.width() - 8 - later.width(), row_y, later.width(), 32);
    close_->setGeometry(kMargin + at.width - 16 - 26, kMargin + 3 + 16, 26, 26);
    if (progress < 1) {
      // One effect serves the whole entrance and fades the buttons along with the card, since they
      // are its children.
      auto* fx = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
      if (!fx) {
        fx = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(fx);
      }
      fx->setOpacity(progress);
    } else if (graphicsEffect()) {  // the shadow is painted; the fade is done
      setGraphicsEffect(nullptr);
    }
    return progress;
  }

  int focused_index() const {
    auto n = notice_.lock();
    return n ? handle_index(*n, QApplication::focusWidget()) : -1;
  }

 protected:
  bool event(QEvent* e) override {
    // Keys that a focused button leaves unhandled travel up to this parent; hasFocus() keeps them
    // from being taken for the card's own.
    if (e->type() == QEvent::KeyPress && hasFocus()) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (on_card_key_down(notice(), key_of(k), shift_of(k), host())) {
        e->accept();
        return true;
      }
    }
    if (e->type() == QEvent::HoverEnter) set_notice_hovered(notice(), true);
    if (e->type() == QEvent::HoverLeave) set_notice_hovered(notice(), false);
    return QWidget::event(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) press_notice_card(notice());
    e->accept();  // never reaches the document below
  }
  void focusInEvent(QFocusEvent*) override { sync_notice_focus(notice(), this); update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }

  void paintEvent(QPaintEvent*) override {
    auto n = notice();
    if (!n || !n->release) return;
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The large shadow, two soft black layers below the card.
    for (int i = 6; i >= 1; --i) {
      // Six faint rectangles overlap, so the shadow is darkest near the card. The largest, at i =
      // 6, reaches 3 past the sides and 8 below, which fits in kMargin.
      QPainterPath sh;
      sh.addRoundedRect(card.adjusted(-i + 3, -i + 6, i - 3, i + 2), 12 + i, 12 + i);
      p.fillPath(sh, QColor(0, 0, 0, 5));
    }
    QPainterPath body;
    body.addRoundedRect(card, 12, 12);
    p.fillPath(body, qc(t.surface));
    p.save();
    // The clip makes the accent strip follow the rounded top corners. It is lifted before the
    // border is drawn, or the outer half of that line would be lost.
    p.setClipPath(body);
    p.fillRect(QRectF(card.left(), card.top(), card.width(), 3), qc(t.accent));
    p.restore();
    p.setPen(QPen(qc(color::mix_hsla(t.border, t.accent, 0.28f)), 1));
    p.drawPath(body);
    // Icon tile.
    const QRectF tile(card.left() + 16, card.top() + 3 + 16, 42, 42);
    QPainterPath tp;
    tp.addRoundedRect(tile, 10, 10);
    p.fillPath(tp, qc(t.sidebar_active));
    components::paint_icon(p, components::Icon::Download, QRectF(tile.center() - QPointF(10.5, 10.5), QSizeF(21, 21)),
                           qc(t.accent_strong));
    // Text column.
    const double col_x = tile.right() + 12;
    // Must equal the column width in layout_height, or the title may wrap differently from how it
    // was measured. A card 390 wide gives 266 in both.
    const double col_w = std::max(0.0, card.right() - 16 - 26 - 12 - col_x);
    double y = card.top() + 3 + 16;
    const std::string ui = fonts::ui_font_family();
    QFont label = fonts::qt_font(fonts::Font{ui, {}, {}, 700}, 11);
    p.setFont(label);
    p.setPen(qc(t.muted_foreground));
    const QString check = QString::fromStdString(std::string(i18n::ui_text("updateCheck", i18n::Catalogue::Toolbar)));
    const QFontMetricsF lm(label);
    p.drawText(QPointF(col_x, y + lm.ascent() + 2), check);
    QFont chip = fonts::qt_font(fonts::Font{fonts::resolve_font(fonts::FontRole::Document, false, false).family, {}, {}, 400}, 10);
    const QFontMetricsF cm(chip);
    const QString tag = QString::fromStdString(n->release->tag_name);
    const QRectF chip_box(col_x + lm.horizontalAdvance(check) + 8, y, cm.horizontalAdvance(tag) + 12, cm.height() + 4);
    QPainterPath cp;
    cp.addRoundedRect(chip_box, chip_box.height() / 2, chip_box.height() / 2);
    p.fillPath(cp, qc(t.sidebar_active));
    p.setFont(chip);
    p.setPen(qc(t.accent_strong));
    p.drawText(chip_box, Qt::AlignCenter, tag);
    y += std::max(lm.height(), chip_box.height()) + 4;
    QFont title = fonts::qt_font(fonts::Font{ui, {}, {}, 700}, 15);
    p.setFont(title);
    p.setPen(qc(t.heading));
    const QFontMetricsF tm(title);
    framework::draw_wrapped_text(p, QRectF(col_x, y, col_w, tm.height() * 2), Qt::TextWordWrap,
                                 QString::fromStdString(std::string(i18n::ui_text("softwareUpdateNoticeTitle", i18n::Catalogue::Toolbar))));
    y += title_height(col_w) + 6;
    QFont sum = fonts::qt_font(fonts::Font{ui, {}, {}, 400}, 12);
    p.setFont(sum);
    p.setPen(qc(t.muted_foreground));
    p.save();
    // Two lines of 12 * 1.55 = 18.6 make 37.2, so a third line from draw_wrapped starts below the
    // clip and stays hidden.
    p.setClipRect(QRectF(col_x, y, col_w, 37.2));
    draw_wrapped(p, QString::fromStdString(n->summary), sum, QPointF(col_x, y), col_w, 12 * 1.55);
    p.restore();
    // Focus rings, 4 outside the focused control.
    const int f = focused_index();
    if (f >= 0 && f < 3) {
      const QWidget* b = n->focus_handles[static_cast<std::size_t>(f)].data();
      if (b) {
        // Drawn by the card because a button cannot paint outside its own bounds. The line's
        // middle runs 3 outside the button and the pen is 2 wide, so it covers 2 to 4.
        const QRectF ring = QRectF(b->geometry()).adjusted(-4 + 1, -4 + 1, 4 - 1, 4 - 1);
        p.setPen(QPen(qc(t.accent), 2));
        p.setBrush(Qt::NoBrush);
        const double r = f == 0 ? 8 : 9;
        p.drawRoundedRect(ring, r, r);
      }
    }
  }

 private:
  static double title_height(double width) {
    QFont title = fonts::qt_font(fonts::Font{fonts::ui_font_family(), {}, {}, 700}, 15);
    const QFontMetricsF tm(title);
    const QRectF r = framework::wrapped_text_rect(tm, QRectF(0, 0, std::max(1.0, width), 1000), Qt::TextWordWrap,
                                                  QString::fromStdString(std::string(i18n::ui_text("softwareUpdateNoticeTitle", i18n::Catalogue::Toolbar))));
    // At least one line high, even if the measured text comes out lower.
    return std::max(tm.height(), r.height());
  }
  static void draw_wrapped(QPainter& p, const QString& text, const QFont& font, QPointF at, double width, double line) {
    QTextLayout layout(framework::phrase_wrapped(text), font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    double y = 0;
    const QFontMetricsF m(font);
    for (int i = 0; i < 3; ++i) {
      QTextLine l = layout.createLine();
      if (!l.isValid()) break;
      l.setLineWidth(std::max(1.0, width));
      // Centres the font's height in the line: with a height of 15 in 18.6, the text moves down by
      // 1.8.
      l.setPosition(QPointF(0, y + (line - m.height()) / 2));
      y += line;
    }
    layout.endLayout();
    layout.draw(&p, at);
  }
  // Adds up the strip, padding, text or icon tile, and button row. A text height of 90 gives main
  // = 16 + 90 + 13 = 119 and a card of 3 + 119 + 32 + 14 = 168; a short text still leaves room for
  // the 42-high tile.
  int layout_height(int width) const {
    const double col_w = std::max(0.0, width - 16.0 - 42 - 12 - 12 - 26 - 16);
    const QFont label = fonts::qt_font(fonts::Font{fonts::ui_font_family(), {}, {}, 700}, 11);
    const double text = QFontMetricsF(label).height() + 4 + title_height(col_w) + 6 + 37.2;
    const double main = 16 + std::max(42.0, text) + 13;
    return static_cast<int>(std::ceil(3 + main + 32 + 14));
  }

  std::weak_ptr<UpdateNotice> notice_;
  NoticeButton* close_;
  NoticeButton* later_;
  NoticeButton* view_;
};

NoticeButton::NoticeButton(NoticeCard* card, int index) : QWidget(card), card_(card), index_(index) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QSize NoticeButton::sizeHint() const {
  if (index_ == 0) return {26, 26};
  QFont f = fonts::qt_font(fonts::Font{fonts::ui_font_family(), {}, {}, 600}, 12);
  // Measured with the same font that paintEvent uses; a label 80 wide gives a button of 108.
  return {static_cast<int>(std::ceil(QFontMetricsF(f).horizontalAdvance(label_))) + 26 + 2, 32};
}

bool NoticeButton::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const std::string key = key_of(k);
    // Runs before QWidget::event, which would otherwise move the focus on Tab by itself and skip
    // leave_card.
    if (!key.empty() && on_action_key_down(card_->notice(), index_, key, shift_of(k), card_->host())) {
      e->accept();
      return true;
    }
  }
  return QWidget::event(e);
}

void NoticeButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Must come before press_notice_card, which would otherwise find no button focused and focus the
  // card.
  setFocus(Qt::MouseFocusReason);
  pressed_ = true;
  press_notice_card(card_->notice());
  e->accept();
}

void NoticeButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = pressed_ && rect().contains(e->position().toPoint());
  pressed_ = false;
  e->accept();
  // Comes last, since the action can lead to the card's removal and nothing of this button is used
  // afterwards.
  if (click) apply_notice_action(card_->notice(), static_cast<NoticeAction>(index_), card_->host());
}

void NoticeButton::focusInEvent(QFocusEvent*) {
  sync_notice_focus(card_->notice(), this);
  card_->update();
}

void NoticeButton::focusOutEvent(QFocusEvent*) {
  // When the focus moves to another button, focusWidget() already names that one, so focus_within
  // stays set and the timer stays off.
  sync_notice_focus(card_->notice(), QApplication::focusWidget());
  card_->update();
}

void NoticeButton::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool hover = underMouse();
  // The half-pixel inset puts the 1-wide outline on whole pixels inside the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (index_ == 0) {
    if (hover) {
      QPainterPath path;
      path.addRoundedRect(r, 6, 6);
      p.fillPath(path, qc(t.rail));
    }
    components::paint_icon(p, components::Icon::X, QRectF(5.5, 5.5, 15, 15), qc(t.muted_foreground));
    return;
  }
  QPainterPath path;
  path.addRoundedRect(r, 7, 7);
  QColor text;
  if (index_ == 2) {
    p.fillPath(path, qc(hover ? color::mix_hsla(t.accent, color::Hsla{0, 0, 0, 1}, 0.14f) : t.accent));
    p.setPen(QPen(qc(t.accent), 1));
    p.drawPath(path);
    text = QColor(255, 255, 255);
  } else {
    if (hover) p.fillPath(path, qc(t.rail));
    text = qc(t.muted_foreground);
  }
  p.setFont(fonts::qt_font(fonts::Font{fonts::ui_font_family(), {}, {}, 600}, 12));
  p.setPen(text);
  p.drawText(rect(), Qt::AlignCenter, label_);
}

}  // namespace

void render_notice_layer(QWidget* window, QPointer<QWidget>& card) {
  if (!window) return;
  QWidget* top = window->window();
  auto* u = App::get().try_global<Updates>();
  std::shared_ptr<UpdateNotice> notice = u ? u->notice_for_window(top) : nullptr;
  if (!notice && u && top != window) notice = u->notice_for_window(window);
  if (!notice || !notice->release) {
    if (card) {
      card->hide();
      // A render may be reached from one of this card's own event handlers, so the widget is
      // hidden now and destroyed later.
      card->deleteLater();
      card = nullptr;
    }
    return;
  }
  auto* c = dynamic_cast<NoticeCard*>(card.data());
  if (!c || c->notice() != notice) {
    if (card) card->deleteLater();
    c = new NoticeCard(top);
    card = c;
    // Set only when a card is made, so later renders carry on the same entrance instead of
    // starting it again.
    notice->shown_at = App::get().clock().now();
  }
  // Before the first bind the handles are empty, so whatever has the focus now is remembered as
  // the place to return to.
  sync_notice_focus(notice, QApplication::focusWidget());
  c->bind(notice);
  float progress = 1;
  if (!components::motion::reduce_motion() && notice->shown_at) {
    const auto elapsed = App::get().clock().now() - *notice->shown_at;
    // The share of the 220 ms that has passed: 110 ms gives 0.5, and anything later than the end
    // stays at 1.
    const float raw = std::clamp(static_cast<float>(std::chrono::duration<double, std::milli>(elapsed).count() /
                                                    static_cast<double>(kNoticeEntrance.count())),
                                 0.0f, 1.0f);
    progress = color::solve_easing_curve(raw);
    if (raw < 1) {
      QPointer<QWidget> weak(window);
      // Each render asks for one more frame until the time is up. The window may close before that
      // frame comes, hence the QPointer.
      framework::request_animation_frame(window, [weak] {
        if (weak) refresh_all();
      });
    }
  }
  c->place(notice_placement(top->width()), progress);
  c->show();
  c->raise();
  framework::overlays_of(top).add(c, framework::deferred_layer(50));
}

}  // namespace kova::updates
