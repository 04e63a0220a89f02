#include "framework/dispatch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

#include "framework/app.h"
#include "framework/keyboard.h"
#include "framework/window.h"

namespace kova::framework {

namespace {
constexpr const char* kContextProperty = "kovaKeyContext";
constexpr const char* kComposingProperty = "kovaComposing";

// Per-widget key-down listeners, a direct child of the widget so they die with it.
class KeyListeners : public QObject {
 public:
  explicit KeyListeners(QWidget* owner) : QObject(owner) { setObjectName("kova-key-listeners"); }
  std::vector<std::pair<Phase, KeyListener>> listeners;
};

KeyListeners* listeners_of(QWidget* widget, bool create) {
  for (QObject* child : widget->children()) {
    if (auto* l = dynamic_cast<KeyListeners*>(child)) return l;
  }
  return create ? new KeyListeners(widget) : nullptr;
}

// Runs the listeners of one phase along the chain (innermost first); true when one handled the key.
bool run_listeners(const std::vector<QPointer<QWidget>>& chain, KeyDown& down, Phase phase) {
  down.phase = phase;
  auto visit = [&](QWidget* w) {
    auto* l = w ? listeners_of(w, false) : nullptr;
    if (!l) return false;
    auto listeners = l->listeners;  // a listener may add others
    for (auto& [p, fn] : listeners) {
      if (p == phase && fn(down)) return true;
    }
    return false;
  };
  if (phase == Phase::Capture) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (visit(*it)) return true;
    }
  } else {
    for (const auto& w : chain) {
      if (visit(w)) return true;
    }
  }
  return false;
}

bool is_modifier_key(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr || key == Qt::Key_Hyper_L ||
         key == Qt::Key_Hyper_R || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

QWidget* focus_target() {
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus : QApplication::activeWindow();
}

// The prompt `target`'s window shows while the focus is elsewhere: one the window raised on
// its own leaves the keyboard where it was until the user goes to it.
QWidget* prompt_without_focus(QWidget* target) {
  auto* window = qobject_cast<Window*>(target->window());
  QWidget* prompt = window ? window->prompt_view() : nullptr;
  if (!prompt || prompt == target || prompt->isAncestorOf(target)) return nullptr;
  return prompt;
}

bool is_tab(const std::vector<Keystroke>& candidates) {
  const Keystroke& k = candidates.front();
  return k.key == "tab" && !k.ctrl && !k.alt && !k.super && !k.fn;
}
}  // namespace

void set_key_context(QWidget* widget, const std::string& context) {
  widget->setProperty(kContextProperty, QString::fromStdString(context));
}

std::string key_context(const QWidget* widget) {
  return widget->property(kContextProperty).toString().toStdString();
}

ContextStack context_stack(const QWidget* widget) { return context_stack(widget, nullptr); }

ContextStack context_stack(const QWidget* widget, const QWidget* outermost) {
  std::vector<KeyContext> stack;
  for (const QWidget* w = widget; w; w = w == outermost ? nullptr : chain_parent(w)) {
    KeyContext c = KeyContext::parse(key_context(w));
    if (!c.empty()) stack.push_back(std::move(c));
  }
  std::reverse(stack.begin(), stack.end());
  return ContextStack(std::move(stack));
}

void set_composing(QWidget* widget, bool composing) { widget->setProperty(kComposingProperty, composing); }

bool is_composing() {
  auto* d = App::get().key_dispatcher();
  if (d && d->is_composing()) return true;
  QWidget* focus = QApplication::focusWidget();
  return focus && focus->property(kComposingProperty).toBool();
}

void commit_composition() {
  if (auto* d = App::get().key_dispatcher()) d->commit_composition();
}

void on_key_down(QWidget* widget, KeyListener listener, Phase phase) {
  assert_ui_thread("on_key_down");
  listeners_of(widget, true)->listeners.emplace_back(phase, std::move(listener));
}

std::vector<Keystroke> candidate_keystrokes(const QKeyEvent* event) {
  std::vector<Keystroke> out;
  const int key = event->key();
  if (key == 0 || key == Qt::Key_unknown || is_modifier_key(key)) return out;
  const auto mods = event->modifiers();
  Keystroke base;
  base.ctrl = mods & Qt::ControlModifier;
  base.alt = mods & Qt::AltModifier;
  base.shift = (mods & Qt::ShiftModifier) || key == Qt::Key_Backtab;
  base.super = mods & Qt::MetaModifier;
  auto add = [&](Keystroke k) {
    if (!k.key.empty() && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(std::move(k));
  };
  // 1. The key as reported.
  Keystroke reported = base;
  reported.key = key_name(key);
  add(reported);
  // 2. Without Shift, for a symbol or digit that Shift produced ("ctrl-+" from Ctrl+Shift+=).
  const bool symbol = reported.key.size() == 1 && !std::isalpha(static_cast<unsigned char>(reported.key[0]));
  if (base.shift && symbol) {
    Keystroke unshifted = reported;
    unshifted.shift = false;
    add(unshifted);
  }
  // 3. The US-layout key at the same physical position ("ctrl-s" on a Cyrillic layout).
  if (auto us = us_key_at(event->nativeScanCode())) {
    Keystroke positional = base;
    positional.key = *us;
    add(positional);
  }
  return out;
}

std::optional<Keystroke> keystroke_from_event(const QKeyEvent* event) {
  auto c = candidate_keystrokes(event);
  if (c.empty()) return std::nullopt;
  return c.front();
}

KeyDispatcher::KeyDispatcher(QObject* parent) : QObject(parent) { setObjectName("kova-key-dispatcher"); }

bool KeyDispatcher::is_aimed_at_focus(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  QWidget* target = focus_target();
  if (!target) return false;
  if (w == target) return true;
  // A press sent to the focus widget's window directly (as QTest::keyClick does)
  // is aimed at the focus too; the propagation of one already judged is not.
  if (!w->isWindow() || !w->isAncestorOf(target)) return false;
  return !(event == passed_event_ && passed_from_ && w->isAncestorOf(passed_from_));
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::InputMethod:
      if (watched->isWidgetType()) track_input_method(static_cast<QWidget*>(watched), event);
      return false;
    case QEvent::KeyRelease:
      passed_event_ = nullptr;
      return false;
    case QEvent::ShortcutOverride: {
      if (!is_aimed_at_focus(watched, event) || is_composing()) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      if (!claims(focus_target(), candidate_keystrokes(key))) return false;
      event->accept();
      return true;
    }
    case QEvent::KeyPress: {
      if (!is_aimed_at_focus(watched, event)) return false;
      QWidget* target = focus_target();
      if (target->property(kComposingProperty).toBool() || is_composing()) return false;
      auto* key = static_cast<QKeyEvent*>(event);
      auto candidates = candidate_keystrokes(key);
      if (candidates.empty()) return false;
      if (handle_press(target, candidates, key->isAutoRepeat(), key)) return true;
      passed_event_ = event;
      passed_from_ = target;
      return false;
    }
    default:
      return false;
  }
}

void KeyDispatcher::track_input_method(QWidget* receiver, QEvent* event) {
  auto* ime = static_cast<QInputMethodEvent*>(event);
  if (!ime->preeditString().isEmpty()) {
    composing_ = receiver;
    preedit_ = ime->preeditString();
  } else if (composing_ == receiver || !composing_) {
    composing_ = nullptr;
    preedit_.clear();
  }
}

bool KeyDispatcher::is_composing() const {
  return composing_ && composing_ == QApplication::focusWidget() && !preedit_.isEmpty();
}

void KeyDispatcher::commit_composition() {
  if (!composing_) return;
  if (auto* im = QGuiApplication::inputMethod()) im->commit();
  // With no platform input method to answer, commit the preedit ourselves.
  if (composing_ && !preedit_.isEmpty()) {
    QPointer<QWidget> target = composing_;
    QInputMethodEvent commit;
    commit.setCommitString(preedit_);
    composing_ = nullptr;
    preedit_.clear();
    QApplication::sendEvent(target, &commit);
  }
}

bool KeyDispatcher::claims(QWidget* target, const std::vector<Keystroke>& candidates) const {
  if (!target) return false;
  if (!pending_.empty()) return true;
  const Keymap& keymap = App::get().keymap();
  // A stroke bound anywhere is the keymap's to judge, even where its contexts
  // leave it to the widget: no QAction shortcut may fire in its place.
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const Keystroke& k) { return keymap.binds_first_stroke(k); });
}

bool KeyDispatcher::handle_key(QWidget* target, const Keystroke& stroke) { return handle_press(target, {stroke}); }

void KeyDispatcher::clear_pending() {
  pending_.clear();
  pending_fallback_.reset();
  pending_target_ = nullptr;
  pending_timer_.stop();
}

void KeyDispatcher::flush_pending() {
  std::optional<Action> fallback = std::move(pending_fallback_);
  QPointer<QWidget> target = pending_target_;
  clear_pending();
  if (fallback && target) dispatch_action(target, *fallback, DispatchContext{nullptr, Phase::Bubble, Source::Keyboard, false});
}

bool KeyDispatcher::handle_press(QWidget* target, const std::vector<Keystroke>& candidates, bool is_repeat,
                                 const QKeyEvent* event) {
  App& app = App::get();
  const Instant now = app.clock().now();
  if (!pending_.empty()) {
    if (pending_target_ != target) {
      clear_pending();
    } else if (now - pending_since_ > kSequenceTimeout) {
      flush_pending();
    }
  }

  // While a modal dialog is up, only what lies inside it takes part.
  QWidget* modal = QApplication::activeModalWidget();
  // Tab goes into a prompt that shows without the focus, as the next stop after whatever had
  // it, and moves on inside it as a Tab there does.
  if (!modal && pending_.empty() && is_tab(candidates)) {
    if (QWidget* prompt = prompt_without_focus(target)) {
      prompt->setFocus(Qt::TabFocusReason);
      return handle_press(prompt, candidates, is_repeat, event);
    }
  }
  const bool inside_modal = modal && (modal == target || modal->isAncestorOf(target));
  std::vector<QPointer<QWidget>> chain;
  for (QWidget* w = target; w; w = w == modal ? nullptr : chain_parent(w)) chain.emplace_back(w);
  KeyDown down{event, candidates, target, Phase::Capture, is_repeat};
  if (run_listeners(chain, down, Phase::Capture)) return true;

  const ContextStack stack = context_stack(target, modal);
  // Under a modal dialog a binding fires only when its context lies inside it.
  auto allowed = [&](const KeyMatch& m) {
    return !modal || (inside_modal && (m.binding ? m.depth > 0 : m.partial));
  };
  const bool had_pending = !pending_.empty();
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const Keystroke& stroke : candidates) {
      KeySequence typed = pending_;
      typed.push_back(stroke);
      KeyMatch m = app.keymap().match(typed, stack);
      if (!allowed(m)) m = KeyMatch{};
      if (m.partial) {
        pending_ = std::move(typed);
        pending_since_ = now;
        pending_target_ = target;
        if (m.binding) {
          pending_fallback_ = Action{m.binding->action, m.binding->argument};
        } else {
          pending_fallback_.reset();
        }
        pending_timer_ = after(kSequenceTimeout, this, [this] { flush_pending(); });
        return true;
      }
      if (m.binding) {
        clear_pending();
        Action action{m.binding->action, m.binding->argument};
        return dispatch_action(target, action, DispatchContext{nullptr, Phase::Bubble, Source::Keyboard, is_repeat}) ||
               had_pending;
      }
    }
    if (pending_.empty()) break;
    // The sequence broke: its strokes so far fire what they are bound to, and
    // this stroke is tried on its own.
    flush_pending();
    if (!chain.front()) return true;  // the fallback's handler closed the target
  }
  // A broken sequence swallows its last stroke rather than typing it.
  if (had_pending) return true;
  down.phase = Phase::Bubble;
  return run_listeners(chain, down, Phase::Bubble);
}

}  // namespace kova::framework
