/*
 * Turns key names into menu steps and routes plain key presses to a menu's callback.
 * menu_key_step() keeps no state: the caller applies the step it returns. take_menu_keys() sets up
 * two routes, a key-down handler and an event filter, and the filter stands aside while the
 * application has a dispatcher, so that one press is not handled twice.
 */
#include "framework/menu_keys.h"

#include <QKeyEvent>
#include <QWidget>

#include "framework/app.h"
#include "framework/dispatch.h"

namespace kova::framework {

MenuKeyStep menu_key_step(std::string_view key, std::optional<size_t> highlighted, size_t count,
                          const std::function<bool(size_t)>& enabled) {
  auto can_run = [&](size_t i) { return i < count && (!enabled || enabled(i)); };
  // The first row after `from` going forward or back (wrapping) that can run.
  auto next = [&](size_t from, bool forward) -> std::optional<size_t> {
    // The last step comes back to `from` itself, so a lone row that can run is found again. Adding
    // count before subtracting keeps the unsigned value from wrapping below zero: with 3 rows,
    // going back from 0 gives (0 + 3 - 1) % 3 = 2.
    for (size_t step = 1; step <= count; ++step) {
      const size_t i = forward ? (from + step) % count : (from + count - step) % count;
      if (can_run(i)) return i;
    }
    return std::nullopt;
  };
  using K = MenuKeyStep::Kind;
  // Comes before the check for no rows, so an empty menu can still be closed.
  if (key == "escape") return {K::Close, std::nullopt};
  if (count == 0) return {};
  std::optional<size_t> to;
  // A highlight past the end, such as one from a longer list, counts as none.
  const bool lit = highlighted && *highlighted < count;
  if (key == "down") {
    // Without a highlight, Down starts at the first row and Up at the last.
    to = next(lit ? *highlighted : count - 1, true);
  } else if (key == "up") {
    to = next(lit ? *highlighted : 0, false);
  } else if (key == "home") {
    // Going forward from the last row, the first step wraps to row 0.
    to = next(count - 1, true);
  } else if (key == "end") {
    to = next(0, false);
  } else if (key == "enter" || key == "space") {
    if (lit && can_run(*highlighted)) return {K::Run, highlighted};
    return {};
  }
  if (!to) return {};
  return {K::Moved, to};
}

namespace {

bool plain(const Keystroke& k) { return !k.ctrl && !k.alt && !k.super; }

// Without the application's dispatcher (a bare window) the plain key events take the same road.
class MenuKeyFilter final : public QObject {
 public:
  MenuKeyFilter(QWidget* menu, std::function<bool(const std::string&)> on_key)
      : QObject(menu), on_key_(std::move(on_key)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || App::get().key_dispatcher()) return false;
    const auto candidates = candidate_keystrokes(static_cast<QKeyEvent*>(event));
    if (candidates.empty() || !plain(candidates.front())) return false;
    on_key_(candidates.front().key);
    return true;
  }

 private:
  std::function<bool(const std::string&)> on_key_;
};

}  // namespace

void take_menu_keys(QWidget* menu, std::function<bool(const std::string& key)> on_key) {
  menu->setFocusPolicy(Qt::StrongFocus);
  // The filter is a child of the menu and is deleted with it.
  menu->installEventFilter(new MenuKeyFilter(menu, on_key));
  on_key_down(
      menu,
      [on_key](const KeyDown& k) {
        if (k.candidates.empty() || !plain(k.candidates.front())) return false;
        on_key(k.candidates.front().key);
        return true;
      },
      Phase::Capture);
  menu->setFocus(Qt::PopupFocusReason);
}

}  // namespace kova::framework
