/*
 * Shows one or two borrowed document areas in fixed panes and passes the user's actions on to the
 * window. show_members moves areas from the stack into the pane bodies and release moves them
 * back, so an area sits in one place at a time. Presses reach the view through an application-wide
 * event filter and focus changes through a signal; both find the member by climbing the widget
 * tree and ask the host to activate it. While areas move, a flag silences the focus handler. The
 * host is held weakly, so each use locks it first and does nothing once it is gone.
 */
#include "comparison/comparison_panes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "components/icons.h"
#include "framework/element.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::comparison {

namespace {

// Includes the 1 px line at the bottom, so the header's content is centred in 28 px.
constexpr int kHeaderHeight = 29;
constexpr int kDividerWidth = 8;

}  // namespace

// A member's header: drag handle, icon and title; the focused member's is highlighted.
class MemberHeader final : public QWidget {
 public:
  explicit MemberHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeaderHeight);
    setCursor(Qt::OpenHandCursor);
  }
  void set(uint64_t tab_id, const QString& title, bool focused) {
    // The id is set before the early return, because another tab may have the same title and focus
    // state.
    framework::set_element_id(this, "comparison-member", tab_id);
    tab_id_ = tab_id;
    if (title_ == title && focused_ == focused) return;
    title_ = title;
    focused_ = focused;
    update();
  }
  const QString& title() const { return title_; }
  uint64_t tab_id() const { return tab_id_; }
  // A left press on the header (the member's drag handle), at a point of this header.
  std::function<void(uint64_t tab_id, QPoint at)> on_press;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // By the time a press arrives here the view's event filter has seen it, so the member is
    // already the active tab or the press was swallowed.
    if (e->button() == Qt::LeftButton && on_press) {
      on_press(tab_id_, e->position().toPoint());
      e->accept();
      return;
    }
    QWidget::mousePressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color::to_qcolor(focused_ ? t.hover_background : t.surface));
    p.fillRect(QRect(0, height() - 1, width(), 1), color::to_qcolor(t.border));
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    const QColor text = color::to_qcolor(focused_ ? t.heading : t.muted_foreground);
    const QColor muted = color::to_qcolor(t.muted_foreground);
    const QFontMetrics fm(f);
    int x = 12;
    const QString handle = QString::fromUtf8("\u283F");
    p.setPen(text);
    p.drawText(QRect(x, 0, fm.horizontalAdvance(handle) + 2, height() - 1), Qt::AlignVCenter, handle);
    x += fm.horizontalAdvance(handle) + 2 + 8;
    // The icon is centred above the bottom line: (29 - 1 - 13) / 2 puts its top at 7.5.
    components::paint_icon_path(p, "icons/file-text.svg", QRectF(x, (height() - 1 - 13) / 2.0, 13, 13), muted);
    x += 13 + 8;
    // A very narrow pane leaves less than nothing for the title, hence the floor of 0.
    const QRect box(x, 0, std::max(0, width() - x - 12), height() - 1);
    p.setPen(text);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(title_, Qt::ElideRight, box.width()));
  }

 private:
  QString title_;
  bool focused_ = false;
  uint64_t tab_id_ = 0;
};

// The divider: its press starts a drag that follows the pointer until the button goes up.
class ComparisonDivider final : public QWidget {
 public:
  ComparisonDivider(std::weak_ptr<ComparisonPanesHost> host, QWidget* parent) : QWidget(parent), host_(std::move(host)) {
    framework::set_element_id(this, "comparison-divider");
    setCursor(Qt::SplitHCursor);
    // Only a click gives the divider the focus, and with it the keys; tabbing passes it by.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.fillRect(rect(), color::to_qcolor(underMouse() || dragging_ ? t.accent : t.border));
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mousePressEvent(QMouseEvent* e) override {
    auto host = host_.lock();
    if (e->button() != Qt::LeftButton || !host) return QWidget::mousePressEvent(e);
    dragging_ = true;
    host->start_divider_drag();
    setFocus(Qt::MouseFocusReason);
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    auto host = host_.lock();
    if (!dragging_ || !host) return;
    // The divider itself moves during the drag, so its own coordinates would shift under the
    // pointer; the window's do not.
    host->drag_divider(static_cast<float>(mapTo(window(), e->position().toPoint()).x()),
                       e->buttons() & Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Releasing another button while the left one drags does not end the drag.
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    if (auto host = host_.lock()) host->end_divider_drag();
    // The accent colour also depends on the drag flag, so its end needs a repaint.
    update();
  }
  void keyPressEvent(QKeyEvent* e) override {
    auto host = host_.lock();
    if (host && host->on_divider_key(e->key(), e->modifiers() & Qt::ShiftModifier)) {
      e->accept();
      return;
    }
    // A key the host declines goes to the base class, which lets it travel on to the parent
    // widget.
    QWidget::keyPressEvent(e);
  }

 private:
  std::weak_ptr<ComparisonPanesHost> host_;
  bool dragging_ = false;
};


ComparisonPanes::ComparisonPanes(std::weak_ptr<ComparisonPanesHost> host, QWidget* parent)
    : QWidget(parent), host_(std::move(host)) {
  for (int i = 0; i < 2; ++i) {
    pane_[i] = new QWidget(this);
    auto* column = new QVBoxLayout(pane_[i]);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_[i] = new MemberHeader(pane_[i]);
    header_[i]->on_press = [this, i](uint64_t tab_id, QPoint at) {
      // The pair is looked up at the press, not stored: pairs compare equal only with the same
      // focus and ratio, and both can change while the view is shown.
      auto host = host_.lock();
      if (!host) return;
      // The member alone is dragged, out of the pair that holds it now.
      if (auto pair = group_containing(host->groups(), tab_id); pair && pair->kind == ComparisonGroup::Kind::Pair)
        host->start_member_drag(*pair, tab_id, QPointF(header_[i]->mapTo(window(), at)));
    };
    column->addWidget(header_[i]);
    body_[i] = new QWidget(pane_[i]);
    auto* fill = new QVBoxLayout(body_[i]);
    fill->setContentsMargins(0, 0, 0, 0);
    column->addWidget(body_[i], 1);
  }
  divider_ = new ComparisonDivider(host_, this);
  // Presses land on widgets deep inside the lent areas and would not reliably reach this view, so
  // the filter sits on the application and sorts them out in member_of.
  qApp->installEventFilter(this);
  focus_link_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { on_focus(now); });
}

ComparisonPanes::~ComparisonPanes() { qApp->removeEventFilter(this); }

QWidget* ComparisonPanes::divider() const { return divider_; }

void ComparisonPanes::show_members(std::vector<Member> members, uint64_t focused, float ratio,
                                   QStackedWidget* stack) {
  // Moving the areas moves the keyboard focus by itself: that is no user's choice of a member.
  QPointer<QWidget> had_focus = QApplication::focusWidget();
  // Held until the end, so that on_focus ignores the focus jumps caused by moving the areas.
  rebuilding_ = true;
  for (auto& old : members_) {
    // Members are matched by area, not by tab id. This has to run before the old list is replaced,
    // as that list is the record of what was borrowed.
    const bool kept = std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.area == old.area; });
    if (!kept && old.area) stack->addWidget(old.area);
  }
  members_ = std::move(members);
  focused_ = focused;
  ratio_ = ratio;
  for (size_t i = 0; i < 2; ++i) {
    const bool has = i < members_.size();
    pane_[i]->setVisible(has);
    if (!has) continue;
    const Member& m = members_[i];
    framework::set_element_id(pane_[i], "comparison-pane", m.tab_id);
    header_[i]->set(m.tab_id, m.title, m.tab_id == focused);
    // An area already in its pane is left alone. When two members swap sides, each parent differs
    // and both areas move.
    if (m.area && m.area->parentWidget() != body_[i]) {
      // Leaving the stack does not change the area's parent; adding it to the body's layout does.
      stack->removeWidget(m.area);
      body_[i]->layout()->addWidget(m.area);
    }
    // The stack hides pages that are not current, so an area taken from it has to be shown
    // explicitly.
    if (m.area) m.area->show();
  }
  lay_out();
  stack->setCurrentWidget(this);
  // The tracked pointer turns null if the widget was deleted meanwhile, and a hidden widget is
  // passed over. This happens while the flag is still set, so restoring the focus does not count
  // as choosing a member.
  if (had_focus && had_focus->isVisible() && QApplication::focusWidget() != had_focus) had_focus->setFocus();
  rebuilding_ = false;
}

// Areas that were deleted while lent are skipped. The stack's current page is left as it is, so
// choosing the next one is up to the caller.
void ComparisonPanes::release(QStackedWidget* stack) {
  rebuilding_ = true;
  for (auto& m : members_) {
    if (m.area) stack->addWidget(m.area);
  }
  members_.clear();
  rebuilding_ = false;
}

bool ComparisonPanes::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !isVisible()) return false;
  auto host = host_.lock();
  if (!host) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // The cast gives null for objects that are not widgets, and member_of answers that with no
  // member.
  const auto tab = member_of(w);
  if (!tab || is_active(*host, *tab)) return false;
  host->activate_tab(*tab);
  // activate_tab reports nothing, so the active tab is asked for again. Returning true swallows
  // the press; otherwise it goes on to the widget that was clicked, now in the active tab.
  return !is_active(*host, *tab);
}

void ComparisonPanes::lay_out() {
  const int w = width();
  const int h = height();
  // Also taken with no members, as on a resize before the first show_members. A width of 800 gives
  // a pane of 792 and the divider at the right edge.
  if (members_.size() < 2) {
    // One member left: its pane, then the divider.
    const int pane = std::max(0, w - kDividerWidth);
    pane_[0]->setGeometry(0, 0, pane, h);
    divider_->setGeometry(pane, 0, kDividerWidth, h);
  } else {
    // The ratio applies to the full width, so the divider's 8 px come out of the right pane: 800
    // at 0.5 gives 400, 8 and 392.
    const int left = static_cast<int>(std::lround(ratio_ * static_cast<float>(w)));
    pane_[0]->setGeometry(0, 0, left, h);
    divider_->setGeometry(left, 0, kDividerWidth, h);
    pane_[1]->setGeometry(left + kDividerWidth, 0, std::max(0, w - left - kDividerWidth), h);
  }
  if (auto host = host_.lock(); host && isVisible()) host->set_pair_area_bounds(QRect(mapTo(window(), QPoint(0, 0)), size()));
}

// Climbs from the widget to the pane around it, so headers count as part of their member. The
// divider lies in neither pane and yields none, as does a widget outside this view.
std::optional<uint64_t> ComparisonPanes::member_of(const QWidget* w) const {
  for (; w && w != this; w = w->parentWidget()) {
    for (size_t i = 0; i < members_.size() && i < 2; ++i) {
      if (w == pane_[i]) return members_[i].tab_id;
    }
  }
  return std::nullopt;
}

bool ComparisonPanes::is_active(const ComparisonPanesHost& host, uint64_t tab_id) const {
  // An empty optional equals no id, so no member is active while the home screen shows.
  return host.active_tab_id() == tab_id;
}

void ComparisonPanes::on_focus(QWidget* now) {
  // The new focus widget is null when the focus leaves the application's widgets altogether.
  if (rebuilding_ || !isVisible() || !now) return;
  auto host = host_.lock();
  if (!host) return;
  const auto tab = member_of(now);
  // Compared with the focus last given to show_members, so moving about within that member's pane
  // does nothing.
  if (!tab || *tab == focused_) return;
  // Activation may rebuild widgets and delete this one, so it is tracked and checked afterwards.
  QPointer<QWidget> remembered(now);
  host->activate_tab(*tab);
  // Without the activation the focus is left where it is.
  if (!is_active(*host, *tab)) return;
  if (remembered) {
    // Activating can move the focus elsewhere, so it is put back on the widget the user went to;
    // the active editor is the fallback when that widget is gone.
    remembered->setFocus();
  } else {
    host->focus_active_editor();
  }
}

}  // namespace kova::comparison
