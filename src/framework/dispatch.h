// Key dispatch: an application event filter that turns key presses into actions.
//
//   set_key_context(recorder, "ShortcutRecorder");            // a set: "Settings ShortcutRecorder" works too
//   on_key_down(dialog, [](const KeyDown& k) { return k.candidates[0].key == "escape"; }, Phase::Capture);
//   if (!is_composing()) save();   // an input-method composition is open in the focused widget
//
// Each press yields candidate keystrokes, tried in order: the reported key, the
// key without Shift (for symbols Shift produced), and the US-layout key at the
// same physical position (from the native scan code). For a press aimed at the
// focused widget: capture key-down listeners run outermost first; then the
// keymap's binding for the context stack is sent as an action (capture action
// handlers outermost first, then the bubbling ones innermost first); keys no
// binding takes go to bubbling key-down listeners, innermost first, and then to
// the widget as ordinary key events. A ShortcutOverride is accepted for every
// stroke the keymap binds, so no QAction shortcut bypasses the keymap's
// contexts. While a sequence waits for its next stroke, an exact binding of the
// strokes so far fires when the sequence timeout passes on the app's clock.
// While a modal dialog is up, the stack and the listeners end at the dialog and
// only bindings whose context lies inside it fire.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/actions.h"
#include "framework/clock.h"
#include "framework/keymap.h"
#include "framework/task.h"

class QKeyEvent;
class QWidget;

namespace kova::framework {

// Declares the key context of a widget: white-space separated identifiers and
// key=value entries ("Workspace", "Settings ShortcutRecorder", "Editor mode=full").
void set_key_context(QWidget* widget, const std::string& context);
std::string key_context(const QWidget* widget);
// Contexts from the window down to `widget`, outermost first (a popover's
// continue into the widget that opened it). With `outermost`, the stack starts there.
ContextStack context_stack(const QWidget* widget);
ContextStack context_stack(const QWidget* widget, const QWidget* outermost);

// Marks a widget as having an open composition that Qt's input-method events do
// not show; key bindings then leave its keys alone.
void set_composing(QWidget* widget, bool composing);
// Whether an input-method composition is open in the focused widget.
bool is_composing();
// Ends the open composition by committing its preedit text.
void commit_composition();

// The candidate keystrokes of a key event, in the order they are tried; empty
// for lone modifier presses.
std::vector<Keystroke> candidate_keystrokes(const QKeyEvent* event);
// The first candidate.
std::optional<Keystroke> keystroke_from_event(const QKeyEvent* event);

struct KeyDown {
  const QKeyEvent* event = nullptr;     // null when the press did not come from Qt
  std::vector<Keystroke> candidates;
  QWidget* origin = nullptr;            // the focused widget the press was aimed at
  Phase phase = Phase::Bubble;
  bool is_repeat = false;
};
// Returns true when it handled the key, which stops it.
using KeyListener = std::function<bool(const KeyDown&)>;
// Listens to presses aimed at `widget` or inside it. Listeners live as long as the widget.
void on_key_down(QWidget* widget, KeyListener listener, Phase phase = Phase::Bubble);

class KeyDispatcher : public QObject {
 public:
  explicit KeyDispatcher(QObject* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Handles one key press aimed at `target` (normally the focus widget).
  // Returns true when a binding or a listener consumed it.
  bool handle_key(QWidget* target, const Keystroke& stroke);
  bool handle_press(QWidget* target, const std::vector<Keystroke>& candidates, bool is_repeat = false,
                    const QKeyEvent* event = nullptr);
  // Whether the keymap has a say on this press (ShortcutOverride).
  bool claims(QWidget* target, const std::vector<Keystroke>& candidates) const;

  bool sequence_pending() const { return !pending_.empty(); }
  bool is_composing() const;
  void commit_composition();

  // How long a multi-stroke sequence waits for its next stroke.
  static constexpr Millis kSequenceTimeout{1000};

 private:
  void track_input_method(QWidget* receiver, QEvent* event);
  void clear_pending();
  // Fires the exact binding of a sequence that timed out or broke.
  void flush_pending();
  bool is_aimed_at_focus(QObject* watched, QEvent* event);

  KeySequence pending_;
  std::optional<Action> pending_fallback_;
  Instant pending_since_{};
  QPointer<QWidget> pending_target_;
  Timer pending_timer_;

  QPointer<QWidget> composing_;
  QString preedit_;

  // A press judged at the focus widget and passed on; its propagation to the
  // ancestors is not judged again.
  const QEvent* passed_event_ = nullptr;
  QPointer<QWidget> passed_from_;
};

}  // namespace kova::framework
