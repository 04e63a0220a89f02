// Key dispatch end to end, through real Qt key events with native scan codes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include "drivers.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/keyboard.h"
#include "framework/keymap.h"
#include "widget_grab.h"

using namespace kova::framework;
namespace test = kova::test;

namespace {

// Counts the presses that reach it as ordinary key events.
class KeySink : public QWidget {
 public:
  using QWidget::QWidget;
  // Presses in to_string() form, in arrival order. A press the dispatcher takes adds nothing here,
  // so an empty list shows that the key was consumed.
  std::vector<std::string> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (auto k = keystroke_from_event(e)) keys.push_back(k->to_string());
    // Accepting stops Qt from offering the press to the parent widget as well.
    e->accept();
  }
};

// The window's context is Workspace, and its two focusable children differ in theirs, so one key
// can be sent both where a binding applies and where it does not.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    App::get().start();
    for (const char* a : {"workspace::Quit", "workspace::Save", "editor::Bold", "editor::Chord", "editor::Kill",
                          "editor::Indent", "editor::Zoom", "editor::Reset", "editor::Percent"}) {
      App::get().actions().register_action(a);
    }
    // What a test binds is then the whole keymap; the text field test relies on this when it
    // counts the bindings.
    App::get().keymap().clear();
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    set_key_context(window.get(), "Workspace");
    // The window owns both sinks as their parent, so these raw pointers dangle once TearDown() has
    // reset it.
    editor = new KeySink(window.get());
    editor->setFocusPolicy(Qt::StrongFocus);
    set_key_context(editor, "KovaMark");
    recorder = new KeySink(window.get());
    recorder->setFocusPolicy(Qt::StrongFocus);
    set_key_context(recorder, "Settings ShortcutRecorder");
    window->show();
    // Qt gives keyboard focus only inside the active window, so the tests that call setFocus()
    // need this and the event pass after it.
    QApplication::setActiveWindow(window.get());
    test::process_events();
  }
  // The handlers from record() write to fired, which as the last member would be destroyed before
  // window. Resetting here deletes the window while fired still exists.
  void TearDown() override { window.reset(); }

  void bind(const char* keys, const char* action, const char* context = "") {
    // add() returns something that tests true on failure. The assertion leaves only this helper,
    // so the test goes on, already marked as failed.
    ASSERT_FALSE(App::get().keymap().add(keys, action, context)) << keys;
  }
  // Records every action that reaches the window.
  std::vector<std::string>& record(std::initializer_list<const char*> actions) {
    for (const char* a : actions) {
      // The handlers sit on the window, so an action started at a child has to travel up to be
      // recorded. A later call adds names and keeps what has fired so far.
      on_action(window.get(), a, [this](const Action& act) { fired.push_back(act.name); });
    }
    return fired;
  }

  // Declared first, so it is built before the window and destroyed after it. Its advance() moves
  // the time that the sequence test waits for.
  test::TestApp test_app;
  std::unique_ptr<QWidget> window;
  KeySink* editor = nullptr;
  KeySink* recorder = nullptr;
  std::vector<std::string> fired;
};

TEST_F(Keys, QuitDoesNotFireWhileRecordingAShortcut) {
  // The negated context rules the binding out wherever ShortcutRecorder is set, which is true of
  // recorder and not of editor.
  bind("ctrl-q", "workspace::Quit", "!ShortcutRecorder");
  record({"workspace::Quit"});
  test::press(recorder, "ctrl-q");
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(recorder->keys, (std::vector<std::string>{"ctrl-q"}));  // the recorder gets the key itself
  test::press(editor, "ctrl-q");
  EXPECT_EQ(fired, (std::vector<std::string>{"workspace::Quit"}));
}

TEST_F(Keys, ShiftedSymbolsAndPhysicalKeysOnAUsLayout) {
  // Three of these bindings name the unshifted key and spell out shift, while ctrl-+ names the
  // symbol itself. Both ways of writing a shortcut must match.
  bind("alt-shift-5", "editor::Percent", "KovaMark");
  bind("ctrl-shift-]", "editor::Indent", "KovaMark");
  bind("ctrl-+", "editor::Zoom", "KovaMark");
  bind("ctrl-alt-shift-0", "editor::Reset", "KovaMark");
  record({"editor::Percent", "editor::Indent", "editor::Zoom", "editor::Reset"});
  for (const char* keys : {"alt-shift-5", "ctrl-shift-]", "ctrl-+", "ctrl-alt-shift-0"}) test::press(editor, keys);
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Percent", "editor::Indent", "editor::Zoom", "editor::Reset"}));
  // Had one of the presses been dispatched and also passed on, it would show up here.
  EXPECT_TRUE(editor->keys.empty());
}

TEST_F(Keys, CyrillicTextFromTheSKeyFiresCtrlS) {
  bind("ctrl-s", "workspace::Save", "Workspace");
  record({"workspace::Save"});
  auto s_key = us_position("s");
  ASSERT_TRUE(s_key) << "no xkb keymap data";
  // Neither the key code nor the text contains an s. The native scan code of the US S position is
  // the one link to the ctrl-s binding.
  test::press_raw(editor, 0x044b /* Cyrillic small yeru */, Qt::ControlModifier, QString(QChar(0x044b)),
                  s_key->native_scan_code);
  EXPECT_EQ(fired, (std::vector<std::string>{"workspace::Save"}));
}

TEST_F(Keys, CandidatesComeInOrder) {
  auto five = us_position("5");
  ASSERT_TRUE(five);
  // Alt+Shift+5 as a US layout reports it: the key is already the percent sign. The candidates run
  // from the symbol with all modifiers, through the symbol without shift, to the physical key with
  // shift.
  QKeyEvent percent(QEvent::KeyPress, Qt::Key_Percent, Qt::AltModifier | Qt::ShiftModifier, five->native_scan_code,
                    0, 0, "%");
  std::vector<std::string> got;
  for (const auto& k : candidate_keystrokes(&percent)) got.push_back(k.to_string());
  EXPECT_EQ(got, (std::vector<std::string>{"alt-shift-%", "alt-%", "alt-shift-5"}));
  // For a letter, shift is kept. Dropping it as for a symbol would let Ctrl+Shift+A set off a
  // ctrl-a binding.
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, 0, "");
  got.clear();
  for (const auto& k : candidate_keystrokes(&letter)) got.push_back(k.to_string());
  EXPECT_EQ(got, (std::vector<std::string>{"ctrl-shift-a"}));  // never ctrl-a
}

TEST_F(Keys, AllFifteenTextFieldBindingsLoad) {
  const char* table[][2] = {
      {"backspace", "text_field::FieldBackspace"}, {"delete", "text_field::FieldDelete"},
      {"left", "text_field::FieldLeft"},           {"right", "text_field::FieldRight"},
      {"secondary-a", "text_field::FieldSelectAll"}, {"home", "text_field::FieldHome"},
      {"end", "text_field::FieldEnd"},             {"secondary-left", "text_field::FieldHome"},
      {"secondary-right", "text_field::FieldEnd"}, {"secondary-v", "text_field::FieldPaste"},
      {"secondary-c", "text_field::FieldCopy"},    {"secondary-x", "text_field::FieldCut"},
      {"enter", "text_field::FieldSubmit"},        {"shift-enter", "text_field::FieldSubmitBack"},
      {"escape", "text_field::FieldCancel"},
  };
  for (const auto& row : table) {
    // FieldHome and FieldEnd have two rows each, so registering the same name again has to be
    // harmless.
    App::get().actions().register_action(row[1]);
    EXPECT_FALSE(App::get().keymap().add(row[0], row[1], "TextField")) << row[0];
  }
  // The 15 rows name 13 different actions, so this counts bindings: a second key for an action
  // must not replace the first.
  EXPECT_EQ(App::get().keymap().bindings().size(), 15u);
}

TEST_F(Keys, CaptureRunsOuterFirstAndCanStopTheInnerHandler) {
  bind("ctrl-b", "editor::Bold", "KovaMark");
  std::vector<std::string> log;
  // Captured by reference, so changing it later alters the handler that is already registered.
  bool stop = false;
  on_action(editor, "editor::Bold", [&](const Action&) { log.push_back("editor"); });
  on_action(
      window.get(), "editor::Bold",
      [&](const Action&, const DispatchContext& c) {
        log.push_back("window-capture");
        EXPECT_EQ(c.phase, Phase::Capture);
        EXPECT_EQ(c.source, Source::Keyboard);
        // The origin is the widget that got the press, although this handler belongs to the
        // window.
        EXPECT_EQ(c.origin, editor);
        // True ends the dispatch before the editor's handler; false lets it go on, as in the first
        // press.
        return stop;
      },
      Phase::Capture);
  // Key listeners run ahead of the action handlers, so this entry comes first in both rounds, even
  // when the action is then stopped.
  on_key_down(window.get(), [&](const KeyDown& k) {
    log.push_back("key-down-capture " + k.candidates.front().to_string());
    return false;
  }, Phase::Capture);
  test::press(editor, "ctrl-b");
  EXPECT_EQ(log, (std::vector<std::string>{"key-down-capture ctrl-b", "window-capture", "editor"}));
  log.clear();
  stop = true;
  test::press(editor, "ctrl-b");
  EXPECT_EQ(log, (std::vector<std::string>{"key-down-capture ctrl-b", "window-capture"}));
}

TEST_F(Keys, KeyDownListenersSeeUnboundKeysAndRepeats) {
  std::vector<std::string> log;
  // No phase is given, and the log shows that the default is Bubble.
  on_key_down(window.get(), [&](const KeyDown& k) {
    log.push_back(k.candidates.front().to_string() + (k.is_repeat ? " repeat" : "") +
                  (k.phase == Phase::Bubble ? " bubble" : " capture"));
    // True takes the key: ctrl-x is logged but does not reach the editor, while ctrl-y goes on to
    // it.
    return k.candidates.front().key == "x";
  });
  test::press(editor, "ctrl-x");
  test::press(editor, "ctrl-y");
  EXPECT_EQ(log, (std::vector<std::string>{"ctrl-x bubble", "ctrl-y bubble"}));
  EXPECT_EQ(editor->keys, (std::vector<std::string>{"ctrl-y"}));  // ctrl-x was taken
  log.clear();
  // The last argument marks the event as an auto-repeat, which is_repeat must report.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier, 0, 0, 0, "", true);
  QApplication::sendEvent(editor, &repeat);
  EXPECT_EQ(log, (std::vector<std::string>{"ctrl-y repeat bubble"}));
}

TEST_F(Keys, QActionShortcutDoesNotBypassTheKeymap) {
  // A local with a parent: it is destroyed at the end of the test body, before TearDown() deletes
  // the window, so it is not deleted twice.
  QAction quit_item("Quit", window.get());
  quit_item.setShortcut(QKeySequence("Ctrl+Q"));
  window->addAction(&quit_item);
  int triggered = 0;
  QObject::connect(&quit_item, &QAction::triggered, [&] { ++triggered; });
  // Without a binding, Qt's shortcut map is reached and fires the item.
  test::press(editor, "ctrl-q");
  EXPECT_EQ(triggered, 1);

  bind("ctrl-q", "workspace::Quit", "!ShortcutRecorder");
  record({"workspace::Quit"});
  test::press(recorder, "ctrl-q");
  // The binding does not apply in the recorder, yet its presence keeps the key from Qt's shortcut
  // map, so the count stays at 1 and no action fires.
  EXPECT_EQ(triggered, 1);
  EXPECT_TRUE(fired.empty());
  test::press(editor, "ctrl-q");
  EXPECT_EQ(triggered, 1);
  EXPECT_EQ(fired, (std::vector<std::string>{"workspace::Quit"}));
}

TEST_F(Keys, DeeperSequenceWinsAndTheShorterOneFiresOnTimeout) {
  // ctrl-k is complete in Workspace and also the start of a longer sequence in KovaMark. In the
  // editor both contexts hold, so the dispatcher has to wait for the next stroke.
  bind("ctrl-k", "editor::Kill", "Workspace");
  bind("ctrl-k ctrl-s", "editor::Chord", "KovaMark");
  record({"editor::Kill", "editor::Chord"});
  test::press(editor, "ctrl-k ctrl-s");
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Chord"}));

  fired.clear();
  test::press(editor, "ctrl-k");
  EXPECT_TRUE(fired.empty());
  // One millisecond short of the timeout nothing may fire; the next one reaches it exactly, and
  // the shorter binding runs.
  test_app.advance(KeyDispatcher::kSequenceTimeout - Millis(1));
  EXPECT_TRUE(fired.empty());
  test_app.advance(Millis(1));
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Kill"}));

  // A sequence that breaks fires its exact binding, then the new stroke counts alone.
  fired.clear();
  bind("ctrl-b", "editor::Bold", "KovaMark");
  record({"editor::Bold"});
  // No binding continues ctrl-k with ctrl-b, so Kill fires without waiting for the timeout and
  // ctrl-b then matches Bold.
  test::press(editor, "ctrl-k ctrl-b");
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Kill", "editor::Bold"}));

  // Outside the deeper context the exact binding fires at once.
  fired.clear();
  test::press(recorder, "ctrl-k");
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Kill"}));
}

TEST_F(Keys, CompositionKeepsKeysAndCanBeCommitted) {
  auto* field = new QLineEdit(window.get());
  set_key_context(field, "TextField");
  field->show();
  // Without a context the binding also applies in the text field, so only the composition can hold
  // it back.
  bind("ctrl-b", "editor::Bold");
  record({"editor::Bold"});
  // With no commit text the composition stays open, and the ctrl-b that follows must not be
  // dispatched.
  test::compose(field, "ni");
  EXPECT_TRUE(is_composing());
  test::press(field, "ctrl-b");
  EXPECT_TRUE(fired.empty());
  commit_composition();
  EXPECT_FALSE(is_composing());
  EXPECT_EQ(field->text(), "ni");
  test::press(field, "ctrl-b");
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Bold"}));

  // The third argument is committed text: it ends the composition at once and is added after "ni",
  // and the preedit "zhong" leaves nothing behind.
  test::compose(field, "zhong", QString::fromUtf8("中"));
  EXPECT_FALSE(is_composing());
  EXPECT_EQ(field->text(), QString::fromUtf8("ni中"));
}

TEST_F(Keys, PressSentToTheWindowReachesTheFocus) {
  bind("ctrl-b", "editor::Bold", "KovaMark");
  record({"editor::Bold"});
  editor->setFocus();
  test::process_events();
  // Sent to the window, whose own context is just Workspace. The KovaMark binding can match only
  // if dispatch starts from the focused editor.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
  QApplication::sendEvent(window.get(), &press);
  // The release must not fire the action a second time.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::ControlModifier);
  QApplication::sendEvent(window.get(), &release);
  EXPECT_EQ(fired, (std::vector<std::string>{"editor::Bold"}));
}

TEST_F(Keys, MenusEnableByDispatchAndLabelsComeFromTheKeymap) {
  bind("ctrl-b", "editor::Bold", "KovaMark");
  bind("ctrl-b", "workspace::Save", "KovaMark");  // later: overrides the first here
  bind("ctrl-shift-s", "editor::Bold", "KovaMark");
  // The handler may be empty, since enabling asks whether one can be reached. Save has none, so
  // its item is disabled.
  on_action(editor, "editor::Bold", [](const Action&) {});
  QMenu menu;
  QAction* bold = menu.addAction("Bold");
  QAction* save = menu.addAction("Save");
  bind_to_action(bold, Action{"editor::Bold", nullptr});
  bind_to_action(save, Action{"workspace::Save", nullptr});
  editor->setFocus();
  test::process_events();
  enable_by_dispatch(&menu);
  EXPECT_TRUE(bold->isEnabled());
  EXPECT_FALSE(save->isEnabled());
  // The editor is not on the path from the recorder up to the window, so its Bold handler is out
  // of reach.
  recorder->setFocus();
  test::process_events();
  enable_by_dispatch(&menu);
  EXPECT_FALSE(bold->isEnabled());

  // Taken from the editor directly, so it does not matter that the recorder has the focus now.
  const auto stack = context_stack(editor);
  auto found = App::get().keymap().bindings_for("editor::Bold", stack);
  // Bold has two bindings, but Save took over ctrl-b in the same context, so a menu must show just
  // ctrl-shift-s.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(to_string(found[0]->keys), "ctrl-shift-s");
  EXPECT_EQ(App::get().keymap().label_for("editor::Bold", stack), "Ctrl+Shift+S");
}

}  // namespace
