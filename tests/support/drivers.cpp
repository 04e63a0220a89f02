/*
 * Feeds synthetic keyboard, input-method and mouse events to widgets through
 * QApplication::sendEvent, so handlers have already run when a driver returns. Keyboard and
 * composition calls first settle on a focus widget; mouse calls first resolve an element id to a
 * widget and a local point, and report false when that fails. Handlers may delete the widget they
 * act on, so key presses, clicks and drags track it with QPointer between events. TestApp replaces
 * the application's executors and clock, then drains them in rounds until no work remains.
 */
#include "drivers.h"

#include <QApplication>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "framework/keyboard.h"
#include "widget_grab.h"

// Exported by QtGui for QTest: a ShortcutOverride to `o`, then Qt's shortcut map.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                                const QString& text, bool autorep, ushort count);

namespace kova::test {

namespace {

// Keeps the current focus when it is the widget or a descendant, so an inner editor is not robbed
// of it. Otherwise the window is shown and activated, and pending events are processed before the
// focus is read again. The result can differ from the widget asked for, and is that widget when
// nothing holds focus.
QWidget* focus_in(QWidget* widget) {
  QWidget* focus = QApplication::focusWidget();
  if (focus && (focus == widget || widget->isAncestorOf(focus))) return focus;
  QWidget* window = widget->window();
  if (!window->isVisible()) window->show();
  QApplication::setActiveWindow(window);
  widget->setFocus(Qt::OtherFocusReason);
  process_events();
  focus = QApplication::focusWidget();
  return focus ? focus : widget;
}

// Ends the whole test process, because a mistyped keystroke would otherwise look like a key that
// the application ignored.
[[noreturn]] void refuse(const std::string& what) {
  std::fprintf(stderr, "test driver: %s\n", what.c_str());
  std::abort();
}

// Named keys outside this list, and other names longer than one character, yield no text. Shift
// turns "a" into "A" but leaves "]" as it is, so the caller must pass the shifted symbol itself.
QString text_of(const std::string& key, bool shift) {
  if (key == "enter") return "\r";
  if (key == "tab") return "\t";
  if (key == "backspace") return "\b";
  if (key == "escape") return "\x1b";
  if (key == "space") return " ";
  if (key.size() != 1) return {};
  QChar c(key[0]);
  return QString(shift ? c.toUpper() : c);
}

}  // namespace

void press_raw(QWidget* widget, int qt_key, Qt::KeyboardModifiers mods, const QString& text, quint32 scan_code) {
  QWidget* focus = focus_in(widget);
  QPointer<QWidget> target(focus);
  QKeyEvent override_event(QEvent::ShortcutOverride, qt_key, mods, scan_code, 0, 0, text);
  // Qt events start out accepted; clearing that makes acceptance after delivery mean that a
  // handler claimed the key.
  override_event.ignore();
  QApplication::sendEvent(focus, &override_event);
  bool shortcut_fired = false;
  // A claimed key bypasses the shortcut map and goes on as an ordinary press.
  if (!override_event.isAccepted() && target) {
    shortcut_fired = qt_sendShortcutOverrideEvent(focus, 0, qt_key, mods, text, false, 1);
  }
  // A fired shortcut consumes the press, while the release below is still sent if the widget
  // survived.
  if (!shortcut_fired && target) {
    QKeyEvent down(QEvent::KeyPress, qt_key, mods, scan_code, 0, 0, text);
    QApplication::sendEvent(target, &down);
  }
  if (target) {
    QKeyEvent up(QEvent::KeyRelease, qt_key, mods, scan_code, 0, 0, text);
    QApplication::sendEvent(target, &up);
  }
}

void press(QWidget* widget, const std::string& keystrokes) {
  framework::ParseError error;
  auto seq = framework::parse_keystrokes(keystrokes, &error);
  if (!seq) refuse(error.message);
  for (const auto& stroke : *seq) {
    auto position = framework::us_position(stroke.key);
    if (!position) refuse("no US key for \"" + stroke.key + "\"");
    // Shift counts when it is written out or when the symbol itself needs it, so "?" and "shift-/"
    // both press the slash key with Shift.
    const bool shift = stroke.shift || position->shift;
    // What the US layout reports for the key with these modifiers.
    std::string reported = stroke.key;
    // With "shift-]" the position is unshifted, so the reported key becomes "}". Letters keep
    // their lowercase name here, and text_of raises their case later.
    if (shift && !position->shift) {
      if (auto shifted = framework::us_key_at(position->native_scan_code, true)) {
        if (shifted->size() == 1 && !std::isalpha(static_cast<unsigned char>((*shifted)[0]))) reported = *shifted;
      }
    }
    Qt::KeyboardModifiers mods;
    if (stroke.ctrl) mods |= Qt::ControlModifier;
    if (stroke.alt) mods |= Qt::AltModifier;
    if (shift) mods |= Qt::ShiftModifier;
    if (stroke.super) mods |= Qt::MetaModifier;
    int key = framework::qt_key(reported);
    // Qt reports Shift+Tab as its own key code, which handlers and shortcuts compare against.
    if (key == Qt::Key_Tab && shift) key = Qt::Key_Backtab;
    // Chords carry no text, so a widget that inserts event text does not type the letter of a
    // command.
    const QString text = (stroke.ctrl || stroke.alt || stroke.super) ? QString() : text_of(reported, shift);
    press_raw(widget, key, mods, text, position->native_scan_code);
  }
}

// Sends only press and release, without the shortcut steps of press_raw. The focus widget is
// chosen once, so text keeps going there even if a handler moves the focus midway.
void type_text(QWidget* widget, const QString& text) {
  QWidget* focus = focus_in(widget);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A character above U+FFFF is one key event carrying its surrogate pair.
    const qsizetype units = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    const QString typed = text.mid(i, units);
    // The loop adds one more, so a surrogate pair advances by two in total.
    i += units - 1;
    int key = 0;
    quint32 scan = 0;
    Qt::KeyboardModifiers mods;
    // Characters outside ASCII keep key 0 and scan code 0; only their text identifies them.
    if (c.unicode() < 0x80) {
      const std::string name(1, static_cast<char>(c.toLower().unicode()));
      if (auto pos = framework::us_position(name == " " ? "space" : name)) {
        scan = pos->native_scan_code;
        if (pos->shift || c.isUpper()) mods |= Qt::ShiftModifier;
      }
      key = c == ' ' ? Qt::Key_Space : framework::qt_key(name);
    }
    QKeyEvent down(QEvent::KeyPress, key, mods, scan, 0, 0, typed);
    QApplication::sendEvent(focus, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, scan, 0, 0, typed);
    QApplication::sendEvent(focus, &up);
  }
}

void compose(QWidget* widget, const QString& preedit, std::optional<QString> commit) {
  QWidget* focus = focus_in(widget);
  // The cursor sits after the last preedit character; a length of 0 would hide it.
  QList<QInputMethodEvent::Attribute> attributes{
      QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1)};
  QInputMethodEvent open(preedit, attributes);
  QApplication::sendEvent(focus, &open);
  // Without a commit the composition stays open, which lets a test inspect the preedit state.
  if (!commit) return;
  // The preedit is empty here, so this one event both clears the composition and inserts the text.
  QInputMethodEvent done;
  done.setCommitString(*commit);
  QApplication::sendEvent(focus, &done);
}

namespace {

// The point is in the widget's own coordinates.
struct Spot {
  QWidget* widget = nullptr;
  QPointF point;
};

// Prefers the centre of a painted hit box over that of the whole widget. Objects that are not
// widgets count as not found, which makes the static_cast valid.
std::optional<Spot> locate(QWidget* root, const std::string& id, std::size_t index = 0) {
  auto found = framework::find_element(root, id, index);
  if (!found || !found.object->isWidgetType()) return std::nullopt;
  auto* w = static_cast<QWidget*>(found.object);
  if (found.hit_box) return Spot{w, found.hit_box->rect.center()};
  return Spot{w, QPointF(w->rect().center())};
}

// The button is the one that changed, while held is the state after the event: a press names it in
// both, a release passes NoButton as held, and a move does the reverse.
void send_mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

}  // namespace

bool click_element(QWidget* root, const std::string& id, Qt::MouseButton button) {
  return click_element(root, id, 0, button);
}

bool press_element(QWidget* root, const std::string& id, std::size_t index, Qt::MouseButton button) {
  auto spot = locate(root, id, index);
  if (!spot) return false;
  send_mouse(spot->widget, QEvent::MouseButtonPress, spot->point, button, button);
  return true;
}

bool click_element(QWidget* root, const std::string& id, std::size_t index, Qt::MouseButton button) {
  auto spot = locate(root, id, index);
  if (!spot) return false;
  QPointer<QWidget> w(spot->widget);
  send_mouse(w, QEvent::MouseButtonPress, spot->point, button, button);
  // The press may already have destroyed the widget; the click still counts as delivered.
  if (w) send_mouse(w, QEvent::MouseButtonRelease, spot->point, button, Qt::NoButton);
  return true;
}

bool double_click_element(QWidget* root, const std::string& id) {
  auto spot = locate(root, id);
  if (!spot) return false;
  QPointer<QWidget> w(spot->widget);
  // Qt replaces the second press of a double click with MouseButtonDblClick, so a handler sees one
  // plain press, not two.
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                    QEvent::MouseButtonRelease}) {
    if (!w) break;
    const bool down = type != QEvent::MouseButtonRelease;
    send_mouse(w, type, spot->point, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton);
  }
  return true;
}

bool hover_element(QWidget* root, const std::string& id, std::size_t index) {
  auto spot = locate(root, id, index);
  if (!spot) return false;
  QEnterEvent enter(spot->point, spot->widget->mapTo(spot->widget->window(), spot->point),
                    spot->widget->mapToGlobal(spot->point));
  QApplication::sendEvent(spot->widget, &enter);
  send_mouse(spot->widget, QEvent::MouseMove, spot->point, Qt::NoButton, Qt::NoButton);
  return true;
}

bool drag_element(QWidget* root, const std::string& id, QPoint by, std::size_t index) {
  auto spot = locate(root, id, index);
  if (!spot) return false;
  QPointer<QWidget> w(spot->widget);
  const QPointF from = spot->point, to = from + QPointF(by);
  send_mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  // Intermediate moves let drag thresholds be crossed as in a real drag: for an offset of 40
  // pixels they land at 10, 20, 30 and 40.
  for (int step = 1; step <= 4 && w; ++step) {
    send_mouse(w, QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::NoButton, Qt::LeftButton);
  }
  if (w) send_mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  return true;
}

void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

TestApp::TestApp() {
  auto& app = framework::App::get();
  app.set_foreground(&foreground_);
  app.set_background(&background_);
  app.set_blocking(&blocking_);
  app.set_clock(&clock_);
  // The count and the keymap copy mark the state to which the destructor returns.
  globals_ = app.global_count();
  keymap_ = app.keymap();
}

TestApp::~TestApp() {
  auto& app = framework::App::get();
  app.remove_globals_from(globals_);
  app.keymap() = keymap_;
  // Null drops the pointers to members that are about to be destroyed. The globals go first, while
  // the manual executors are still installed.
  app.set_foreground(nullptr);
  app.set_background(nullptr);
  app.set_blocking(nullptr);
  app.set_clock(nullptr);
}

void TestApp::run_until_idle() {
  // Adding the counts runs all three executors each round, where a logical or would skip some.
  // Work may queue more work on another executor, so only a round that ran nothing ends the loop.
  while (background_.run_until_idle() + blocking_.run_until_idle() + foreground_.run_until_idle() > 0) {
  }
}

void TestApp::advance(framework::Millis duration) {
  // Small steps keep chained timers exact: one that rearms itself every 10 ms fires twice in 20
  // ms, whereas a single jump would start the second wait at 20.
  run_until_idle();
  // Every executor shares the clock: step it, letting each run what came due.
  const auto step = framework::Millis(1);
  for (auto left = duration; left.count() > 0; left -= step) {
    clock_.advance(step);
    run_until_idle();
  }
}

}  // namespace kova::test
