#include "framework/dispatch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

#include "framework/actions.h"
#include "framework/app.h"

namespace kova::framework {

namespace {
constexpr const char* kContextProperty = "kovaKeyContext";
constexpr const char* kComposingProperty = "kovaComposing";

std::string key_name(int key, const QString& text) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "enter";
    case Qt::Key_Escape: return "escape";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "tab";
    case Qt::Key_Space: return "space";
    case Qt::Key_Backspace: return "backspace";
    case Qt::Key_Delete: return "delete";
    case Qt::Key_Insert: return "insert";
    case Qt::Key_Home: return "home";
    case Qt::Key_End: return "end";
    case Qt::Key_PageUp: return "pageup";
    case Qt::Key_PageDown: return "pagedown";
    case Qt::Key_Up: return "up";
    case Qt::Key_Down: return "down";
    case Qt::Key_Left: return "left";
    case Qt::Key_Right: return "right";
    case Qt::Key_Menu: return "menu";
    case Qt::Key_Pause: return "pause";
    case Qt::Key_Print: return "printscreen";
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return "f" + std::to_string(key - Qt::Key_F1 + 1);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  if (key >= 0x21 && key <= 0x7e) return std::string(1, static_cast<char>(key));
  (void)text;
  return {};
}
}  // namespace

void set_key_context(QWidget* widget, const std::string& context) {
  widget->setProperty(kContextProperty, QString::fromStdString(context));
}

std::string key_context(const QWidget* widget) {
  return widget->property(kContextProperty).toString().toStdString();
}

std::vector<std::string> context_stack(const QWidget* widget) {
  std::vector<std::string> stack;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    std::string c = key_context(w);
    if (!c.empty()) stack.push_back(std::move(c));
  }
  std::reverse(stack.begin(), stack.end());
  return stack;
}

void set_composing(QWidget* widget, bool composing) { widget->setProperty(kComposingProperty, composing); }

std::optional<Keystroke> keystroke_from_event(const QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr || key == 0 ||
      key == Qt::Key_unknown) {
    return std::nullopt;
  }
  Keystroke k;
  const auto mods = event->modifiers();
  k.ctrl = mods & Qt::ControlModifier;
  k.alt = mods & Qt::AltModifier;
  k.shift = (mods & Qt::ShiftModifier) || key == Qt::Key_Backtab;
  k.super = mods & Qt::MetaModifier;
  k.key = key_name(key, event->text());
  if (k.key.empty()) return std::nullopt;
  return k;
}

KeyDispatcher::KeyDispatcher(QObject* parent) : QObject(parent) { setObjectName("kova-key-dispatcher"); }

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  // A key press is offered to the filter once per widget it propagates through;
  // only the first delivery (to the focus widget) is ours to judge.
  QWidget* focus = QApplication::focusWidget();
  QWidget* target = focus ? focus : QApplication::activeWindow();
  if (!watched->isWidgetType() || static_cast<QWidget*>(watched) != target) return false;
  if (target->property(kComposingProperty).toBool()) return false;
  auto stroke = keystroke_from_event(static_cast<QKeyEvent*>(event));
  if (!stroke) return false;
  return handle_key(target, *stroke);
}

bool KeyDispatcher::handle_key(QWidget* target, const Keystroke& stroke) {
  App& app = App::get();
  const Instant now = app.clock().now();
  if (!pending_.empty() && (pending_target_ != target || now - pending_since_ > kSequenceTimeout)) {
    pending_.clear();
  }
  KeySequence typed = pending_;
  typed.push_back(stroke);
  const auto stack = context_stack(target);
  KeyMatch m = app.keymap().match(typed, stack);
  if (!m.binding && m.partial) {
    pending_ = std::move(typed);
    pending_since_ = now;
    pending_target_ = target;
    return true;
  }
  const bool had_pending = !pending_.empty();
  pending_.clear();
  if (!m.binding) {
    // A broken sequence swallows its last stroke rather than typing it.
    return had_pending;
  }
  Action action{m.binding->action, m.binding->argument};
  return dispatch_action(target, action) || had_pending;
}

}  // namespace kova::framework
