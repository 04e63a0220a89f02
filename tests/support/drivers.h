// Test drivers: real Qt input events through the same paths the platform uses,
// and a scope that gives a test manual executors and a manual clock.
//
//   kova::test::TestApp app;                       // restored when the test ends
//   kova::test::press(editor, "ctrl-k ctrl-s");    // key events with native scan codes
//   kova::test::type_text(field, "héllo");
//   kova::test::compose(field, "ni", "你");        // preedit, then commit
//   kova::test::click_element(window, "chrome-menu-item");   // widget or painted hit box
//   app.advance(Millis(1000));                      // timers, debounces, sequence timeouts
#pragma once

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/element.h"
#include "framework/executor.h"
#include "framework/keymap.h"

class QWidget;

namespace kova::test {

using framework::find_element;

// Presses the keystrokes ("ctrl-shift-]", "ctrl-k ctrl-s") as a US keyboard
// would: a ShortcutOverride, Qt's shortcut map, then the key press and release,
// each with the key's native scan code, to the focused widget. When the focus
// is not inside `widget`, `widget` gets the focus first.
void press(QWidget* widget, const std::string& keystrokes);
// Sends one press with what a layout reports: `qt_key`, `text` and the physical
// key `native_scan_code` (e.g. Cyrillic text from the S key).
void press_raw(QWidget* widget, int qt_key, Qt::KeyboardModifiers modifiers, const QString& text,
               quint32 native_scan_code);
// Types each character as a key press with its text.
void type_text(QWidget* widget, const QString& text);
// Opens an input-method composition with `preedit`; with `commit`, ends it by
// committing that text.
void compose(QWidget* widget, const QString& preedit, std::optional<QString> commit = std::nullopt);

// Mouse input through the widget's own mouse events, at a point of the element
// (its centre by default): a widget by objectName or a surface's hit box.
// Painted boxes of one kind are told apart by their index: ("tab", 2).
bool click_element(QWidget* root, const std::string& id, Qt::MouseButton button = Qt::LeftButton);
bool click_element(QWidget* root, const std::string& id, std::size_t index, Qt::MouseButton button = Qt::LeftButton);
bool double_click_element(QWidget* root, const std::string& id);
bool hover_element(QWidget* root, const std::string& id, std::size_t index = 0);
bool drag_element(QWidget* root, const std::string& id, QPoint by, std::size_t index = 0);
// One press (no release) of the element with the button.
bool press_element(QWidget* root, const std::string& id, std::size_t index = 0, Qt::MouseButton button = Qt::LeftButton);
// Moves the pointer out of every surface under `root` (hover leave).
void leave(QWidget* widget);

// Counts the paint events of the widget it is installed on.
class PaintCount : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Manual foreground, background and blocking executors on one manual clock,
// installed for the scope's life. At its end the executors and clock are
// restored, the globals installed meanwhile removed and the keymap put back.
class TestApp {
 public:
  TestApp();
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  framework::ManualExecutor& foreground() { return foreground_; }
  framework::ManualExecutor& background() { return background_; }
  framework::ManualExecutor& blocking() { return blocking_; }
  framework::ManualClock& clock() { return clock_; }
  // Runs every executor until none has due work left.
  void run_until_idle();
  // Moves the clock, running what comes due on every executor.
  void advance(framework::Millis duration);

 private:
  framework::ManualClock clock_;
  framework::ManualExecutor foreground_{&clock_};
  framework::ManualExecutor background_{&clock_};
  framework::ManualExecutor blocking_{&clock_};
  std::size_t globals_ = 0;
  framework::Keymap keymap_;
};

}  // namespace kova::test
