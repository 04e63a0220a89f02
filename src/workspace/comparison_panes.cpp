// The shown pair: two document areas side by side, each under a header with its title, and the
// divider between them that the pointer or the keys move.
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "components/icons.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/element.h"
#include "pane_view/host_view.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

constexpr int kHeaderHeight = 29;
constexpr int kDividerWidth = 8;

// A member's header: drag handle, icon and title; the focused member's is highlighted.
class MemberHeader : public QWidget {
 public:
  explicit MemberHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeaderHeight);
    setCursor(Qt::OpenHandCursor);
  }
  void set(uint64_t tab_id, const QString& title, bool focused) {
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
    components::paint_icon_path(p, "icons/file-text.svg", QRectF(x, (height() - 1 - 13) / 2.0, 13, 13), muted);
    x += 13 + 8;
    const QRect box(x, 0, std::max(0, width() - x - 12), height() - 1);
    p.setPen(text);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(title_, Qt::ElideRight, box.width()));
  }

 private:
  QString title_;
  bool focused_ = false;
  uint64_t tab_id_ = 0;
};

}  // namespace

// The divider: its press starts a drag that follows the pointer until the button goes up.
class ComparisonDivider : public QWidget {
 public:
  explicit ComparisonDivider(Workspace* ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    framework::set_element_id(this, "comparison-divider");
    setCursor(Qt::SplitHCursor);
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
    if (e->button() != Qt::LeftButton || !ws_) return QWidget::mousePressEvent(e);
    dragging_ = true;
    ws_->start_divider_drag();
    setFocus(Qt::MouseFocusReason);
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_ || !ws_) return;
    ws_->drag_comparison_divider(static_cast<float>(mapTo(window(), e->position().toPoint()).x()),
                                 e->buttons() & Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    dragging_ = false;
    if (ws_) ws_->end_divider_drag();
    update();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (ws_ && ws_->on_divider_key(e->key(), e->modifiers() & Qt::ShiftModifier)) {
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  QPointer<Workspace> ws_;
  bool dragging_ = false;
};

// The two panes and the divider; the areas are the tabs' own, lent while the pair is shown.
class ComparisonPanes : public QWidget {
 public:
  struct Member {
    uint64_t tab_id = 0;
    QPointer<QWidget> area;
    QString title;
  };

  ComparisonPanes(Workspace* ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    for (int i = 0; i < 2; ++i) {
      pane_[i] = new QWidget(this);
      auto* column = new QVBoxLayout(pane_[i]);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      header_[i] = new MemberHeader(pane_[i]);
      header_[i]->on_press = [this, i](uint64_t tab_id, QPoint at) {
        if (!ws_) return;
        // The member alone is dragged, out of the pair that holds it now.
        if (auto pair = comparison::group_containing(ws_->model().groups, tab_id);
            pair && pair->kind == comparison::ComparisonGroup::Kind::Pair)
          ws_->start_tab_drag(*pair, tab_id, QPointF(header_[i]->mapTo(ws_->window(), at)));
      };
      column->addWidget(header_[i]);
      body_[i] = new QWidget(pane_[i]);
      auto* fill = new QVBoxLayout(body_[i]);
      fill->setContentsMargins(0, 0, 0, 0);
      column->addWidget(body_[i], 1);
    }
    divider_ = new ComparisonDivider(ws, this);
    qApp->installEventFilter(this);
    focus_link_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { on_focus(now); });
  }
  ~ComparisonPanes() override { qApp->removeEventFilter(this); }

  // Shows `members` (a member whose tab is gone is left out); an area lent before and no longer
  // shown goes back to `stack`.
  void show_members(std::vector<Member> members, uint64_t focused, float ratio, QStackedWidget* stack) {
    // Moving the areas moves the keyboard focus by itself: that is no user's choice of a member.
    QPointer<QWidget> had_focus = QApplication::focusWidget();
    rebuilding_ = true;
    for (auto& old : members_) {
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
      if (m.area && m.area->parentWidget() != body_[i]) {
        stack->removeWidget(m.area);
        body_[i]->layout()->addWidget(m.area);
      }
      if (m.area) m.area->show();
    }
    lay_out();
    stack->setCurrentWidget(this);
    if (had_focus && had_focus->isVisible() && QApplication::focusWidget() != had_focus) had_focus->setFocus();
    rebuilding_ = false;
  }

  // Every lent area goes back to the stack.
  void release(QStackedWidget* stack) {
    rebuilding_ = true;
    for (auto& m : members_) {
      if (m.area) stack->addWidget(m.area);
    }
    members_.clear();
    rebuilding_ = false;
  }

  const std::vector<Member>& members() const { return members_; }
  QWidget* divider() const { return divider_; }

 protected:
  void resizeEvent(QResizeEvent*) override { lay_out(); }

  // A press in the pane of a member that is not the active tab activates it first; when the
  // activation has to wait the press goes no further.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress || !ws_ || !isVisible()) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    const auto tab = member_of(w);
    if (!tab || is_active(*tab)) return false;
    ws_->activate_tab_by_id(*tab);
    return !is_active(*tab);
  }

 private:
  void lay_out() {
    const int w = width();
    const int h = height();
    if (members_.size() < 2) {
      // One member left: its pane, then the divider.
      const int pane = std::max(0, w - kDividerWidth);
      pane_[0]->setGeometry(0, 0, pane, h);
      divider_->setGeometry(pane, 0, kDividerWidth, h);
    } else {
      const int left = static_cast<int>(std::lround(ratio_ * static_cast<float>(w)));
      pane_[0]->setGeometry(0, 0, left, h);
      divider_->setGeometry(left, 0, kDividerWidth, h);
      pane_[1]->setGeometry(left + kDividerWidth, 0, std::max(0, w - left - kDividerWidth), h);
    }
    if (ws_ && isVisible()) ws_->set_pair_area_bounds(QRect(mapTo(window(), QPoint(0, 0)), size()));
  }

  std::optional<uint64_t> member_of(const QWidget* w) const {
    for (; w && w != this; w = w->parentWidget()) {
      for (size_t i = 0; i < members_.size() && i < 2; ++i) {
        if (w == pane_[i]) return members_[i].tab_id;
      }
    }
    return std::nullopt;
  }

  bool is_active(uint64_t tab_id) const {
    const auto& m = ws_->model();
    return !m.home_shown && m.active_tab < m.tabs.size() && m.tabs[m.active_tab].tab_id == tab_id;
  }

  // The keyboard entering the other member's pane makes it the active tab, the focus kept where
  // it went.
  void on_focus(QWidget* now) {
    if (rebuilding_ || !ws_ || !isVisible() || !now) return;
    const auto tab = member_of(now);
    if (!tab || *tab == focused_) return;
    QPointer<QWidget> remembered(now);
    ws_->activate_tab_by_id(*tab);
    if (!is_active(*tab)) return;
    if (remembered) {
      remembered->setFocus();
    } else {
      ws_->focus_active_editor();
    }
  }

  QPointer<Workspace> ws_;
  QWidget* pane_[2]{};
  MemberHeader* header_[2]{};
  QWidget* body_[2]{};
  ComparisonDivider* divider_ = nullptr;
  std::vector<Member> members_;
  uint64_t focused_ = 0;
  float ratio_ = 0.5f;
  bool rebuilding_ = false;
  QMetaObject::Connection focus_link_;
};

void Workspace::start_divider_drag() { model_.divider_dragging = true; }

void Workspace::set_pair_area_bounds(QRect bounds) { model_.pair_area_bounds = bounds; }

void Workspace::end_divider_drag() {
  if (!model_.divider_dragging) return;
  model_.divider_dragging = false;
  schedule_layout_save();
  model_.notify();
}

bool Workspace::render_comparison_panes() {
  const auto pair = active_pair();
  if (!pair) {
    // The frame without a pair ends a divider drag and gives the lent areas back.
    model_.divider_dragging = false;
    model_.pair_area_bounds.reset();
    if (comparison_panes_) comparison_panes_->release(documents_);
    return false;
  }
  if (!comparison_panes_) {
    comparison_panes_ = new ComparisonPanes(this, documents_);
    documents_->addWidget(comparison_panes_);
  }
  std::vector<ComparisonPanes::Member> members;
  for (uint64_t id : {pair->left, pair->right}) {
    const auto at = tab_with_id(id);
    if (!at) continue;  // a member whose tab is gone is skipped
    WorkspaceTab& tab = model_.tabs[*at];
    if (!tab.host) continue;
    QWidget* area = tab.area ? static_cast<QWidget*>(tab.area.get()) : tab.view.get();
    members.push_back({id, area, QString::fromStdString(tab.host->display_title())});
  }
  comparison_panes_->show_members(std::move(members), pair->focused, pair->ratio, documents_);
  return true;
}

}  // namespace kova::workspace
