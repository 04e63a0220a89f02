/*
 * Drives key presses and named actions through a small widget tree, a window holding an editor
 * that holds a text field, and checks which handler takes them. A key is first matched against the
 * keymap using the contexts from the window in to the focus widget; the bound action then goes
 * from the focus widget outward until a handler takes it, and last to the global handler. The
 * keymap and the global handlers belong to the one App that the tests share, so what a test adds
 * there has to be taken out again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/keymap.h"
#include "drivers.h"
#include "widget_grab.h"

using namespace kova::framework;

namespace {

// The contexts nest as Workspace, KovaMark, TextField, so a key pressed in the field sees all
// three and a key pressed in the editor only the first two.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& app = App::get();
    app.install_key_dispatch();
    for (const char* a : {"editor::Bold", "workspace::Save", "text_field::FieldSelectAll", "editor::Chord"}) {
      app.actions().register_action(a);
    }
    // Bindings live in the shared App, so each test starts from an empty keymap and adds just what
    // it needs.
    app.keymap().clear();
    window = std::make_unique<QWidget>();
    set_key_context(window.get(), "Workspace");
    editor = new QWidget(window.get());
    set_key_context(editor, "KovaMark");
    editor->setFocusPolicy(Qt::StrongFocus);
    field = new QLineEdit(editor);
    set_key_context(field, "TextField");
    window->show();
    // The window has to be active before a widget in it can become the application's focus widget,
    // which press() checks.
    window->activateWindow();
    kova::test::process_events();
  }
  void TearDown() override {
    App::get().keymap().clear();
    // The handler captures a local of the test that set it, gone by now.
    // MenusDispatchByNameFromFocus also counts on nobody answering this action.
    App::get().actions().remove_global_handler("workspace::Save");
    // Deletes the editor and the field too, as children of the window; the raw pointers dangle
    // until the next SetUp.
    window.reset();
  }

  // Delivers the keys the way Qt does: to the focus widget, through the app filter.
  void press(QWidget* focus, const char* keys) {
    focus->setFocus();
    kova::test::process_events();
    // With the focus elsewhere the keys would be matched against another context stack.
    EXPECT_EQ(QApplication::focusWidget(), focus);
    kova::test::press(focus, keys);
  }

  std::unique_ptr<QWidget> window;
  QWidget* editor = nullptr;
  QLineEdit* field = nullptr;
};

TEST_F(DispatchTest, KovaMarkBindingSkipsNestedTextField) {
  // An add that succeeds returns something false, hence ASSERT_FALSE around the bindings here.
  ASSERT_FALSE(App::get().keymap().add("ctrl-b", "editor::Bold", "KovaMark && !TextField"));
  int bold = 0;
  on_action(editor, "editor::Bold", [&](const Action&) { ++bold; });

  press(editor, "ctrl-b");
  EXPECT_EQ(bold, 1);

  press(field, "ctrl-b");
  EXPECT_EQ(bold, 1);
}

// The binding matches at Workspace, yet the walk starts at the focused field, so the editor is
// asked before the window.
TEST_F(DispatchTest, DeclinedActionPassesOutwardThenToGlobal) {
  ASSERT_FALSE(App::get().keymap().add("ctrl-s", "workspace::Save", "Workspace"));
  std::vector<std::string> calls;
  on_action(editor, "workspace::Save", ActionHandler([&](const Action&) {
              calls.push_back("editor-declined");
              return false;
            }));
  App::get().actions().set_global_handler("workspace::Save", [&](const Action&) {
    calls.push_back("global");
    return true;
  });
  press(field, "ctrl-s");
  EXPECT_EQ(calls, (std::vector<std::string>{"editor-declined", "global"}));

  calls.clear();
  // A handler that returns nothing counts as having handled the action, so the global one is no
  // longer reached.
  on_action(window.get(), "workspace::Save", [&](const Action&) { calls.push_back("window"); });
  press(field, "ctrl-s");
  EXPECT_EQ(calls, (std::vector<std::string>{"editor-declined", "window"}));
}

TEST_F(DispatchTest, ArgumentTravelsWithAction) {
  ASSERT_FALSE(App::get().keymap().add("ctrl-1", "editor::Bold", "KovaMark", {{"level", 1}}));
  Json got;
  on_action(editor, "editor::Bold", [&](const Action& a) { got = a.argument; });
  press(editor, "ctrl-1");
  EXPECT_EQ(got, (Json{{"level", 1}}));
}

// While a widget is composing text, its keys are left to it even where a binding matches; once
// composing ends the same key fires again.
TEST_F(DispatchTest, ComposingWidgetKeepsItsKeys) {
  ASSERT_FALSE(App::get().keymap().add("ctrl-b", "editor::Bold", "KovaMark"));
  int bold = 0;
  on_action(editor, "editor::Bold", [&](const Action&) { ++bold; });
  set_composing(editor, true);
  press(editor, "ctrl-b");
  EXPECT_EQ(bold, 0);
  set_composing(editor, false);
  press(editor, "ctrl-b");
  EXPECT_EQ(bold, 1);
}

TEST_F(DispatchTest, TwoStrokeSequence) {
  ASSERT_FALSE(App::get().keymap().add("ctrl-k ctrl-s", "editor::Chord", "KovaMark"));
  int chord = 0;
  on_action(editor, "editor::Chord", [&](const Action&) { ++chord; });
  press(editor, "ctrl-k");
  // The first stroke alone runs nothing; it is held until the second completes the sequence.
  EXPECT_EQ(chord, 0);
  press(editor, "ctrl-s");
  EXPECT_EQ(chord, 1);
}

// The keymap is empty here, so the key filter has to let the letters through to the line edit.
TEST_F(DispatchTest, UnboundKeysReachTheWidget) {
  field->clear();
  press(field, "a");
  kova::test::type_text(field, "bc");
  EXPECT_EQ(field->text(), "abc");
}

TEST_F(DispatchTest, MenusDispatchByNameFromFocus) {
  int bold = 0;
  on_action(editor, "editor::Bold", [&](const Action&) { ++bold; });
  // Without a starting widget the walk begins at the focus, and from the field it reaches the
  // editor's handler.
  field->setFocus();
  kova::test::process_events();
  EXPECT_TRUE(dispatch_action(Action{"editor::Bold", nullptr}));
  EXPECT_EQ(bold, 1);
  // No widget and no global handler takes this one, which is what a false result tells.
  EXPECT_FALSE(dispatch_action(Action{"workspace::Save", nullptr}));
}

}  // namespace

#include <QAction>
#include <QPushButton>

namespace {

TEST_F(DispatchTest, ButtonsAndMenuItemsDispatchByName) {
  int bold = 0;
  on_action(editor, "editor::Bold", [&](const Action&) { ++bold; });
  auto* button = new QPushButton(editor);
  bind_to_action(button, Action{"editor::Bold", nullptr});
  button->click();
  EXPECT_EQ(bold, 1);

  QAction item;
  bind_to_action(&item, Action{"editor::Bold", nullptr});
  // A QAction is not a widget and has no place in the tree, so the focus decides where its action
  // starts.
  editor->setFocus();
  kova::test::process_events();
  item.trigger();
  EXPECT_EQ(bold, 2);
}

}  // namespace

#include <QDialog>

#include "framework/overlay.h"

namespace {

// A bool-returning lambda is the declining form: it compiles as written.
TEST_F(DispatchTest, BoolLambdasMayDeclineAndVoidOnesAlwaysHandle) {
  std::vector<std::string> calls;
  bool take = false;
  on_action(editor, "editor::Bold", [&](const Action&) {
    calls.push_back("editor");
    return take;
  });
  on_action(window.get(), "editor::Bold", [&](const Action&) { calls.push_back("window"); });
  EXPECT_TRUE(dispatch_action(field, Action{"editor::Bold", nullptr}));
  // The first dispatch was declined by the editor and went on to the window; this time the editor
  // takes it and the window is not asked, which leaves three calls in all.
  take = true;
  EXPECT_TRUE(dispatch_action(field, Action{"editor::Bold", nullptr}));
  EXPECT_EQ(calls, (std::vector<std::string>{"editor", "window", "editor"}));
}

// Inside a popover the context stack and the handlers go on into the view that opened it.
TEST_F(DispatchTest, PopoverFieldReachesTheBindingsAndHandlersOfItsOpener) {
  ASSERT_FALSE(App::get().keymap().add("ctrl-s", "workspace::Save", "Workspace"));
  int saves = 0;
  on_action(window.get(), "workspace::Save", [&](const Action&) { ++saves; });
  auto* pop = new Popover(window.get(), editor);
  auto* inner = new QLineEdit;
  set_key_context(inner, "TextField");
  pop->set_content(inner);
  pop->open();
  kova::test::process_events();
  const auto stack = context_stack(inner);
  // The popover adds no entry of its own: the two outer entries come from the opener and its
  // window, the third from the field inside.
  ASSERT_EQ(stack.size(), 3u);
  EXPECT_TRUE(stack[0].contains("Workspace"));
  EXPECT_TRUE(stack[1].contains("KovaMark"));
  EXPECT_TRUE(stack[2].contains("TextField"));
  press(inner, "ctrl-s");
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(dispatch_action(inner, Action{"workspace::Save", nullptr}));
  EXPECT_EQ(saves, 2);
  pop->close_popover();
}

// While a modal dialog is up, only bindings whose context lies inside it fire.
TEST_F(DispatchTest, ModalDialogKeepsOutsideBindingsFromFiring) {
  App::get().actions().register_action("workspace::Quit");
  App::get().actions().register_action("dialog::Confirm");
  ASSERT_FALSE(App::get().keymap().add("ctrl-q", "workspace::Quit", "Workspace"));
  // Bound without a context, it has no place inside the dialog either and must stay silent as
  // well.
  ASSERT_FALSE(App::get().keymap().add("ctrl-w", "workspace::Quit"));
  ASSERT_FALSE(App::get().keymap().add("ctrl-e", "dialog::Confirm", "Dialog"));
  int quits = 0, confirms = 0;
  // Counts the call and returns true, so the action is taken as handled.
  App::get().actions().set_global_handler("workspace::Quit", [&](const Action&) { return ++quits > 0; });
  auto* dialog = new QDialog(window.get());
  set_key_context(dialog, "Dialog");
  on_action(dialog, "dialog::Confirm", [&](const Action&) { ++confirms; });
  auto* dialog_field = new QLineEdit(dialog);
  dialog->setModal(true);
  dialog->show();
  QApplication::setActiveWindow(dialog);
  kova::test::process_events();
  ASSERT_EQ(QApplication::activeModalWidget(), dialog);
  press(dialog_field, "ctrl-q");
  press(dialog_field, "ctrl-w");
  EXPECT_EQ(quits, 0);
  press(dialog_field, "ctrl-e");
  EXPECT_EQ(confirms, 1);
  // Ends the modal state; the window is then made active again so that its field can take the
  // focus.
  delete dialog;
  QApplication::setActiveWindow(window.get());
  kova::test::process_events();
  press(field, "ctrl-q");
  EXPECT_EQ(quits, 1);
  // TearDown removes only the handler of workspace::Save, and this one refers to a local counter.
  App::get().actions().remove_global_handler("workspace::Quit");
}

// A handler says whether its action is enabled now; menus grey out the rest.
TEST_F(DispatchTest, HandlersAnswerWhetherTheirActionIsEnabled) {
  bool can_undo = false;
  App::get().actions().register_action("editor::Undo");
  on_action(editor, "editor::Undo", [&](const Action&) {});
  // The condition is asked anew at each query, so changing can_undo is enough to change the
  // answer.
  set_action_enabled(editor, "editor::Undo", [&] { return can_undo; });
  EXPECT_FALSE(can_dispatch(field, "editor::Undo"));
  can_undo = true;
  EXPECT_TRUE(can_dispatch(field, "editor::Undo"));
  // An enabled handler further out still takes it.
  can_undo = false;
  // This handler has no condition and so counts as enabled, even while the editor's says no.
  on_action(window.get(), "editor::Undo", [&](const Action&) {});
  EXPECT_TRUE(can_dispatch(field, "editor::Undo"));
}

}  // namespace
