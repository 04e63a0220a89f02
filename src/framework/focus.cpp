#include "framework/focus.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include <unordered_map>
#include <vector>

namespace kova::framework {

namespace {
bool inside(const QWidget* widget, const QWidget* w) { return w && (w == widget || widget->isAncestorOf(w)); }

struct Home {
  QPointer<QWidget> area;
  std::function<QWidget*()> find;
};

std::unordered_map<const QWidget*, Home>& homes() {
  static std::unordered_map<const QWidget*, Home> map;
  return map;
}

// The nearest area with a home that holds `w`, or null.
const Home* home_of(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    auto it = homes().find(w);
    if (it != homes().end() && it->second.area) return &it->second;
  }
  return nullptr;
}

const Home* home_in_window(const QWidget* window) {
  for (const auto& [area, home] : homes())
    if (home.area && home.area->window() == window) return &home;
  return nullptr;
}

QWidget* usable(const Home* home) {
  if (!home || !home->find) return nullptr;
  QWidget* w = home->find();
  if (!w || !w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) return nullptr;
  return w;
}

const QWidget* common_ancestor(const QWidget* a, const QWidget* b) {
  for (const QWidget* w = a; w; w = w->parentWidget())
    if (inside(w, b)) return w;
  return nullptr;
}

// Tells pointer input from key input as events arrive, and sends the keyboard home when a hide
// pushed it onto the window's next tab stop.
class FocusWatch : public QObject {
 public:
  FocusWatch() {
    qApp->installEventFilter(this);
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { moved(old, now); });
  }
  bool from_pointer = false;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        from_pointer = true;
        break;
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
        from_pointer = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void moved(QWidget* old, QWidget* now) {
    // A widget deleted with the focus clears it (now is null); only a hide moves it on.
    if (redirecting_ || !old || !now || old->isVisible() || old->window() != now->window()) return;
    if (!now->window()->isVisible()) return;
    // A view may stand outside the area's subtree (a window-level layer): its window's area.
    const Home* home = home_of(old);
    if (!home) home = home_in_window(now->window());
    if (!home) return;
    // Within the hidden widget's own panel the panel's next control keeps it.
    const QWidget* shared = common_ancestor(old, now);
    if (shared && shared != home->area && home->area->isAncestorOf(shared)) return;
    QWidget* target = usable(home);
    if (target) {
      send_home(target, now);
      return;
    }
    // The home may be the hidden widget itself on its way to another parent (a view moved
    // between panes), shown again later in this turn: it is asked again once the turn is done,
    // unless something else took the keyboard meanwhile.
    QPointer<QWidget> area = home->area, pushed = now;
    QMetaObject::invokeMethod(
        this,
        [this, area, pushed] {
          if (!area || !pushed || QApplication::focusWidget() != pushed) return;
          auto it = homes().find(area.data());
          if (QWidget* later = it != homes().end() ? usable(&it->second) : nullptr) send_home(later, pushed);
        },
        Qt::QueuedConnection);
  }
  void send_home(QWidget* target, QWidget* now) {
    if (inside(target, now)) return;
    redirecting_ = true;
    target->setFocus(Qt::OtherFocusReason);
    redirecting_ = false;
  }
  bool redirecting_ = false;
};

bool takes_tab(const QWidget* w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The entries of one list stop: Tab and Shift+Tab pass over the rest of them, the arrows step
// between them.
class ListStop : public QObject {
 public:
  // Not a child of the list: an owner that rebuilds its entries may clear all its children.
  ListStop(QWidget* list, std::function<QWidget*()> current)
      : QObject(qApp), list_(list), current_(std::move(current)) {
    qApp->installEventFilter(this);
    QObject::connect(list, &QObject::destroyed, this, &QObject::deleteLater);
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::FocusIn) return false;
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w || !list_) return false;
    const std::vector<QWidget*> all = entries();
    const auto at = std::find(all.begin(), all.end(), w);
    if (at == all.end()) return false;
    if (e->type() == QEvent::FocusIn) {
      // Entered from outside by Tab: at the current entry, whichever one the chain reached.
      const auto reason = static_cast<QFocusEvent*>(e)->reason();
      if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
      if (entering_ || stepping_) return false;
      QWidget* target = current();
      if (target && target != w) {
        entering_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<QWidget>(target), reason] {
              entering_ = false;
              if (target && list_ && inside(list_, QApplication::focusWidget())) target->setFocus(reason);
            },
            Qt::QueuedConnection);
      }
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(e);
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    const int index = static_cast<int>(at - all.begin());
    int to = -1;
    switch (key->key()) {
      case Qt::Key_Up:
      case Qt::Key_Left: to = mods == Qt::NoModifier ? std::max(0, index - 1) : -1; break;
      case Qt::Key_Down:
      case Qt::Key_Right: to = mods == Qt::NoModifier ? std::min<int>(all.size() - 1, index + 1) : -1; break;
      case Qt::Key_Home: to = mods == Qt::NoModifier ? 0 : -1; break;
      case Qt::Key_End: to = mods == Qt::NoModifier ? static_cast<int>(all.size()) - 1 : -1; break;
      case Qt::Key_Tab:
        if (mods == Qt::NoModifier) return leave(all.back(), true);
        if (mods == Qt::ShiftModifier) return leave(all.front(), false);
        break;
      case Qt::Key_Backtab: return leave(all.front(), false);
      default: break;
    }
    if (to < 0) return false;
    stepping_ = true;
    all[to]->setFocus(Qt::TabFocusReason);
    stepping_ = false;
    return true;
  }

 private:
  std::vector<QWidget*> entries() const {
    std::vector<QWidget*> out;
    for (QObject* child : list_->children())
      if (auto* w = qobject_cast<QWidget*>(child); w && takes_tab(w)) out.push_back(w);
    return out;
  }
  QWidget* current() const {
    QWidget* w = current_ ? current_() : nullptr;
    if (w && takes_tab(w) && w->parentWidget() == list_) return w;
    const auto all = entries();
    return all.empty() ? nullptr : all.front();
  }
  // The window's next (or previous) tab stop outside the list, from `edge` on.
  bool leave(QWidget* edge, bool forward) {
    QWidget* w = edge;
    for (;;) {
      w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
      if (!w || w == edge) return true;
      if (!inside(list_, w) && w->window() == edge->window() && takes_tab(w)) break;
    }
    w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }

  QPointer<QWidget> list_;
  std::function<QWidget*()> current_;
  bool entering_ = false;
  bool stepping_ = false;
};

FocusWatch& watch() {
  static QPointer<FocusWatch> w;
  if (!w) {
    w = new FocusWatch();
    w->setParent(qApp);
  }
  return *w;
}
}  // namespace

bool has_focus_within(const QWidget* widget) { return inside(widget, QApplication::focusWidget()); }

void on_focus_within(QWidget* widget, std::function<void(bool)> changed) {
  QPointer<QWidget> weak(widget);
  QObject::connect(qApp, &QApplication::focusChanged, widget,
                   [weak, changed = std::move(changed)](QWidget* old, QWidget* now) {
                     if (!weak) return;
                     const bool was = inside(weak, old), is = inside(weak, now);
                     if (was != is) changed(is);
                   });
}

void make_tab_stop(QWidget* control) {
  watch();
  control->setFocusPolicy(Qt::TabFocus);
}

void make_pointer_only(QWidget* control) {
  watch();
  control->setFocusPolicy(Qt::NoFocus);
  if (control->hasFocus()) control->clearFocus();
}

void make_list_stop(QWidget* list, std::function<QWidget*()> current) {
  watch();
  new ListStop(list, std::move(current));
}

void set_keyboard_home(QWidget* area, std::function<QWidget*()> home) {
  watch();
  homes()[area] = Home{area, std::move(home)};
  QObject::connect(area, &QObject::destroyed, qApp, [area] { homes().erase(area); });
}

QWidget* keyboard_home(const QWidget* widget) { return usable(home_of(widget)); }

bool return_keyboard_home(const QWidget* widget) {
  QWidget* target = keyboard_home(widget);
  if (!target) return false;
  if (QApplication::focusWidget() != target) target->setFocus(Qt::OtherFocusReason);
  return true;
}

bool input_from_pointer() { return watch().from_pointer; }

}  // namespace kova::framework
