// Key dispatch: an application event filter that turns key presses into actions.
#pragma once

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

#include "framework/clock.h"
#include "framework/keymap.h"

class QKeyEvent;
class QWidget;

namespace kova::framework {

// Declares the key context of a widget ("Workspace", "KovaMark", "TextField").
void set_key_context(QWidget* widget, const std::string& context);
std::string key_context(const QWidget* widget);
// Contexts from the window down to `widget`, outermost first.
std::vector<std::string> context_stack(const QWidget* widget);

// Marks a widget as having an open input-method composition; key bindings then
// leave its keys alone.
void set_composing(QWidget* widget, bool composing);

// Turns a key event into a keystroke; nullopt for lone modifier presses.
std::optional<Keystroke> keystroke_from_event(const QKeyEvent* event);

class KeyDispatcher : public QObject {
 public:
  explicit KeyDispatcher(QObject* parent = nullptr);
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Handles one key press aimed at `target` (normally the focus widget).
  // Returns true when a binding consumed it.
  bool handle_key(QWidget* target, const Keystroke& stroke);

  // How long a multi-stroke sequence waits for its next stroke.
  static constexpr Millis kSequenceTimeout{1000};

 private:
  KeySequence pending_;
  Instant pending_since_{};
  QPointer<QWidget> pending_target_;
};

}  // namespace kova::framework
