// The shortcut editor in the settings window, by keys and clicks: finding a command, recording
// and applying a chord, the keys the recorder leaves alone, the popups and their shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/motion.h"
#include "app/settings.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "framework/dispatch.h"
#include "framework/focus_ring.h"
#include "framework/keyboard.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "settings_window/settings_shortcuts.h"
#include "settings_window/settings_window.h"
#include "shortcuts/keystroke.h"
#include "shortcuts/shortcut_registry.h"

namespace kova::settings_window {
namespace {

using Phase = ShortcutRecording::Phase;

// Each test drives a real settings window that SetUp has opened on the shortcuts page with default
// settings. A test finds widgets by element id, acts through click() or press(), and then checks
// up to three things: the widgets, the page state from page(), and the preferences from stored().
// Both action helpers settle the application first, so the next line can read the result.
struct ShortcutEditorTest : testing::Test {
  test::TestApp app;
  platform::RecordingWindowOps ops;

  // The hook and the user loader are in place before the built-in bindings are registered and the
  // window opens, so a later write to shortcutPreferences rebuilds the keymap with the user's
  // chords in it. Settings made from no document leave stored() an empty object until a test
  // writes something.
  void SetUp() override {
    platform::set_window_ops(&ops);
    framework::App::get().install_key_dispatch();
    framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    i18n::set_interface_language("en-US");
    settings::hooks().register_key_bindings = [] { editing::register_builtin_key_bindings(); };
    editing::set_user_shortcut_loader([](framework::Keymap& k) { shortcuts::load_preferences(k); });
    editing::register_builtin_key_bindings();
    SettingsWindow::open();
    settle();
    // The window has to be settled before view() is asked for it, and settled again after the page
    // switch so that a test's first element() call finds the shortcut rows built.
    view()->select_page(settings_pages::kShortcutsPage);
    settle();
  }
  // The hooks, the loader, the language and the window operations are process-wide, so they are
  // put back here and do not leak into the next test.
  void TearDown() override {
    for (auto* w : framework::windows()) delete w;
    // `ops` is a member of the fixture, so the global pointer to it has to go before the fixture
    // does. The windows are deleted first, while it is still installed.
    platform::set_window_ops(nullptr);
    settings::hooks() = {};
    editing::set_user_shortcut_loader({});
    i18n::set_interface_language("zh-CN");
  }
  // Looked up afresh on each call and null once the settings window has gone, so a test that
  // closes the window must not go through view() or page() afterwards.
  SettingsWindow* view() {
    auto* h = framework::App::get().try_global<SettingsWindowHandle>();
    return h && h->window ? h->window->root_as<SettingsWindow>() : nullptr;
  }
  // Handling Qt events can queue more framework work, hence the second idle run after
  // processEvents().
  void settle() {
    app.run_until_idle();
    QApplication::processEvents();
    app.run_until_idle();
  }
  // `index` picks among elements that share an id, such as the filters or a command's key chips.
  // The result is null when there is no such element, and the tests use that as "not shown".
  QWidget* element(const std::string& id, std::size_t index = 0) {
    return qobject_cast<QWidget*>(test::find_element(view(), id, index).object);
  }
  components::Button* button(const std::string& id) { return dynamic_cast<components::Button*>(element(id)); }
  // ASSERT_TRUE in a helper returns from the helper only. After a failed click the test itself
  // goes on, without the settle().
  void click(const std::string& id, std::size_t index = 0) {
    ASSERT_TRUE(test::click_element(view(), id, index)) << id;
    settle();
  }
  void press(const std::string& keys) {
    test::press(view(), keys);
    settle();
  }
  // Returns a copy, so a test can index into it freely without touching the settings.
  static Json stored() { return framework::App::get().global<Settings>().value("shortcutPreferences"); }
  const ShortcutPageState& page() { return view()->state(); }
  // The marker text makes a missing row fail the comparison with a readable message instead of a
  // null dereference.
  QString row_text(const std::string& id) {
    auto* b = qobject_cast<QAbstractButton*>(element("shortcut-edit:" + id));
    return b ? b->text() : QString("(no row)");
  }
};

// `search` is kept for the whole test, so the focus check after the popup closes also shows that
// the same field widget is still in use.
TEST_F(ShortcutEditorTest, FindACommandRecordAChordAndApplyItWithEnter) {
  auto* search = element("shortcut-search");
  ASSERT_TRUE(search);
  test::type_text(search, "code");
  settle();
  EXPECT_TRUE(element("shortcut-edit:insert-code-block"));
  EXPECT_TRUE(element("shortcut-edit:inline-code"));
  EXPECT_FALSE(element("shortcut-edit:bold"));
  // Filtering the list while typing must not take the keyboard out of the search field.
  EXPECT_EQ(QApplication::focusWidget(), search);

  click("shortcut-edit:insert-code-block");
  ASSERT_TRUE(element("shortcut-editor"));
  // An open editor adds ShortcutRecorder to the key context. The context goes back to plain
  // "Settings" once the editor closes, which is checked further down.
  EXPECT_EQ(framework::key_context(view()), "Settings ShortcutRecorder");
  EXPECT_EQ(QApplication::focusWidget(), view()->recorder_focus());
  // No command of the table fires while the popup is open.
  const auto stack = framework::context_stack(view()->recorder_focus());
  // Runs over the current chords of the whole command table, against the context stack the
  // recorder really has, so a command added later is covered as well.
  for (const auto& command : shortcuts::commands()) {
    for (const auto& binding : shortcuts::bindings_for_command(command.id)) {
      // Bindings are written as display chords such as "Ctrl+Shift+K". They are turned into the
      // keymap's own notation before they can be matched.
      const auto parsed = shortcuts::parse_keystroke(binding);
      ASSERT_TRUE(parsed) << binding;
      const auto m = framework::App::get().keymap().match(*framework::parse_keystrokes(parsed->keystroke), stack);
      // A chord may still match something else in this context. Only reaching the command's own
      // action is a failure.
      EXPECT_FALSE(m.binding && m.binding->action == command.action) << binding;
    }
  }
  click("shortcut-add");
  ASSERT_TRUE(button("shortcut-apply"));
  // Add starts a recording with nothing captured yet, so there is nothing to apply.
  EXPECT_EQ(button("shortcut-apply")->variant(), components::ButtonVariant::Disabled);
  press("ctrl-alt-k");
  EXPECT_EQ(page().shortcut_recording, (ShortcutRecording{Phase::Captured, "Ctrl+Alt+K"}));
  EXPECT_EQ(button("shortcut-apply")->variant(), components::ButtonVariant::Primary);
  // Capturing a chord changes the page state only. The settings are written when it is applied,
  // here by Enter.
  EXPECT_EQ(stored(), Json::object());
  press("enter");
  // The entry holds the command's full list, not just the addition: the default Ctrl+Shift+K stays
  // first and the new chord follows it.
  EXPECT_EQ(stored(), (Json{{"__windows", {{"insert-code-block", {"Ctrl+Shift+K", "Ctrl+Alt+K"}}}}}));
  EXPECT_EQ(row_text("insert-code-block"), "Ctrl+Shift+K / Ctrl+Alt+K");
  EXPECT_TRUE(element("shortcut-modified:insert-code-block"));
  EXPECT_TRUE(element("shortcut-reset"));

  // Bold's chord: the conflict shows at once, Apply stays dimmed and Enter stores nothing.
  click("shortcut-add");
  // Bold is untouched in this test, so its default Ctrl+B is still taken.
  press("ctrl-b");
  auto* error = qobject_cast<QLabel*>(element("shortcut-error"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), "Conflicts with “Bold”. Choose another shortcut.");
  EXPECT_EQ(button("shortcut-apply")->variant(), components::ButtonVariant::Disabled);
  press("enter");
  EXPECT_EQ(stored()["__windows"]["insert-code-block"], (Json{"Ctrl+Shift+K", "Ctrl+Alt+K"}));

  // Escape: the recording, then the editor (the focus goes back to the search), then the window.
  press("escape");
  EXPECT_FALSE(page().recording());
  EXPECT_TRUE(element("shortcut-editor"));
  EXPECT_FALSE(element("shortcut-error"));
  press("escape");
  EXPECT_FALSE(page().shortcut_popup);
  EXPECT_FALSE(element("shortcut-editor"));
  EXPECT_EQ(framework::key_context(view()), "Settings");
  EXPECT_EQ(QApplication::focusWidget(), search);
  press("escape");
  // Walks the list of live windows instead of asking view(), so the check does not depend on the
  // stored handle.
  bool open = false;
  for (auto* w : framework::windows()) open = open || w->root_as<SettingsWindow>();
  EXPECT_FALSE(open);
}

// The popup opens with its recorder ringed, and every one of its Tab stops shows a ring of 3:1
// at least against the popup without the keyboard in it.
TEST_F(ShortcutEditorTest, EveryTabStopOfThePopupShowsWhereTheKeyboardIs) {
  click("shortcut-edit:highlight");
  app.advance(framework::Millis(400));  // past the entrance's fade
  settle();
  // The recorder is also the popup's panel here: it holds the first focus, and the pictures are
  // taken of it with its controls.
  auto* panel = view()->recorder_focus();
  ASSERT_EQ(QApplication::focusWidget(), panel);
  // Gives the highest contrast between the two pictures at any pixel that differs, or 1 when none
  // does. One strong pixel is enough, and pictures of different sizes are compared over their
  // common area.
  const auto strongest_change = [](const QImage& a, const QImage& b) {
    double best = 1;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
      for (int x = 0; x < std::min(a.width(), b.width()); ++x)
        if (a.pixel(x, y) != b.pixel(x, y))
          best = std::max(best, framework::contrast_ratio(QColor(a.pixel(x, y)), QColor(b.pixel(x, y))));
    return best;
  };
  const QImage ringed = panel->grab().toImage();
  // Moving the focus out to the window gives the baseline without a ring. Every later picture is
  // compared with this one, not with the stop before it.
  view()->setFocus();
  settle();
  const QImage none = panel->grab().toImage();
  EXPECT_GE(strongest_change(none, ringed), 3.0);
  // The focus comes back with a Tab reason, as it would from the keyboard, so the walk starts at
  // the recorder.
  panel->setFocus(Qt::TabFocusReason);
  settle();
  int stops = 0;
  for (int i = 0; i < 12; ++i) {
    press("tab");
    QWidget* now = QApplication::focusWidget();
    const QImage shot = panel->grab().toImage();
    EXPECT_GE(strongest_change(none, shot), 3.0) << i << " " << (now ? now->objectName().toStdString() : "");
    ++stops;
    if (now == panel) break;
  }
  // The return to the panel counts as a stop too. If Tab went nowhere else the count would be 1,
  // so 2 means that at least one other control took the focus.
  EXPECT_GE(stops, 2);
}

// Plain Tab and Shift+Tab move between the popup's controls even during a recording, while
// Ctrl+Tab is a chord to capture. Both directions are walked, each with a newly opened popup.
TEST_F(ShortcutEditorTest, TabStaysInsideThePopupCtrlTabIsRecorded) {
  QWidget* layer = element("shortcut-dismiss");
  for (const char* tab : {"tab", "shift-tab"}) {
    click("shortcut-edit:highlight");
    click("shortcut-add");
    press("ctrl-tab");
    EXPECT_EQ(page().shortcut_recording.chord, "Ctrl+Tab") << tab;
    // Round the popup's controls and back to the recorder; the keyboard never leaves it.
    layer = element("shortcut-dismiss");
    ASSERT_TRUE(layer);
    // Twelve presses bound the walk, so a loop that never gets back to the recorder fails the test
    // instead of hanging it.
    bool back_at_recorder = false;
    for (int i = 0; i < 12 && !back_at_recorder; ++i) {
      press(tab);
      ASSERT_TRUE(page().shortcut_popup) << tab << i;
      ASSERT_TRUE(layer->isAncestorOf(QApplication::focusWidget())) << tab << i;
      back_at_recorder = QApplication::focusWidget() == view()->recorder_focus();
    }
    EXPECT_TRUE(back_at_recorder) << tab;
    // Tabbing past the controls with Ctrl+Tab captured must not apply it.
    EXPECT_EQ(stored(), Json::object());
    // The first Escape ends the recording and the second closes the editor, so the next round
    // starts from the page.
    press("escape");
    press("escape");
    EXPECT_FALSE(page().shortcut_popup) << tab;
  }
  // Without a popup Tab walks the page: the search field is one of its stops.
  for (int i = 0; i < 200 && QApplication::focusWidget() != element("shortcut-search"); ++i) press("tab");
  // The loop above gives up after 200 presses, and this check then reports a search field that Tab
  // cannot reach.
  EXPECT_EQ(QApplication::focusWidget(), element("shortcut-search"));
}

// Keyboard only: the row's chip opens the popup, Tab reaches "Add binding", Space starts the
// recording, a conflicting chord is refused with its message, Escape cancels, Return on the
// button starts it again and the next chord is applied.
TEST_F(ShortcutEditorTest, ThePopupsButtonsTakeTabSpaceAndReturn) {
  QWidget* row = element("shortcut-edit:bold");
  ASSERT_TRUE(row);
  row->setFocus(Qt::TabFocusReason);
  press("space");
  ASSERT_TRUE(element("shortcut-editor"));
  // Presses Tab until the element has the focus and tells whether it got there; no key is pressed
  // if it has it already. The element is looked up again at each step, so a popup rebuilt by a key
  // press does no harm.
  auto tab_to = [&](const std::string& id) {
    for (int i = 0; i < 12 && QApplication::focusWidget() != element(id); ++i) press("tab");
    return QApplication::focusWidget() == element(id);
  };
  ASSERT_TRUE(tab_to("shortcut-add"));
  press("space");
  EXPECT_TRUE(page().recording());
  // Starting a recording moves the focus from the button to the recorder. Otherwise the following
  // keys would go to the button.
  EXPECT_EQ(QApplication::focusWidget(), view()->recorder_focus());
  press("ctrl-i");
  auto* error = qobject_cast<QLabel*>(element("shortcut-error"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), "Conflicts with “Italic”. Choose another shortcut.");
  press("enter");
  EXPECT_EQ(stored(), Json::object());
  press("escape");
  EXPECT_FALSE(page().recording());
  ASSERT_TRUE(element("shortcut-editor"));

  ASSERT_TRUE(tab_to("shortcut-add"));
  // Enter has two meanings here. On the focused button it starts a recording; with the recorder
  // focused it applies the captured chord, as two presses further down.
  press("enter");
  ASSERT_TRUE(page().recording());
  press("ctrl-alt-j");
  press("enter");
  EXPECT_EQ(stored(), (Json{{"__windows", {{"bold", {"Ctrl+B", "Ctrl+Alt+J"}}}}}));

  // The popup's close button by Return; then Return on a row opens its popup as Space does.
  ASSERT_TRUE(tab_to("shortcut-editor-close"));
  press("enter");
  EXPECT_FALSE(page().shortcut_popup);
  row = element("shortcut-edit:italic");
  ASSERT_TRUE(row);
  row->setFocus(Qt::TabFocusReason);
  press("enter");
  EXPECT_EQ(page().editor_command(), std::optional<std::string>("italic"));
}

TEST_F(ShortcutEditorTest, CtrlAndThePlusKeyAndAHeldKey) {
  click("shortcut-edit:zoom-in");
  // Clicking an existing key records over that position, here slot 0, where "shortcut-add" would
  // append.
  click("shortcut-edit-key", 0);
  ASSERT_EQ(page().shortcut_recording.phase, Phase::Waiting);
  press("ctrl-+");  // Ctrl, Shift and "=" on a US keyboard
  // "+" already separates the parts of a chord, so the key itself is stored as "Plus". The label
  // shows it as the sign, giving "Ctrl++".
  EXPECT_EQ(page().shortcut_recording.chord, "Ctrl+Plus");
  auto* box = element("shortcut-recorder-box");
  ASSERT_TRUE(box);
  std::vector<settings_shortcuts::KeyLabel*> caps;
  for (auto* w : box->findChildren<QWidget*>())
    if (auto* cap = dynamic_cast<settings_shortcuts::KeyLabel*>(w)) caps.push_back(cap);
  // The whole chord is drawn by one KeyLabel, not by one for each key.
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps.front()->text(), "Ctrl++");
  press("escape");

  // A held key: its repeats record nothing, the next press records once.
  click("shortcut-add");
  const auto u = framework::us_position("u");
  ASSERT_TRUE(u);
  // Built by hand because the event needs its auto-repeat flag set, the last argument. Apart from
  // that it is the Ctrl+Alt+U that is accepted below.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier, u->native_scan_code, 0, 0,
                   QString(), true);
  QApplication::sendEvent(QApplication::focusWidget(), &repeat);
  settle();
  EXPECT_EQ(page().shortcut_recording.phase, Phase::Waiting);
  // A lone modifier changes nothing either.
  test::press_raw(view(), Qt::Key_Control, Qt::ControlModifier, QString(), 37);
  settle();
  EXPECT_EQ(page().shortcut_recording.phase, Phase::Waiting);
  press("ctrl-alt-u");
  EXPECT_EQ(page().shortcut_recording.chord, "Ctrl+Alt+U");
  press("enter");
  // Escape dropped the earlier recording over slot 0, so Ctrl+Plus is still there and the new
  // chord comes second.
  EXPECT_EQ(stored()["__windows"]["zoom-in"], (Json{"Ctrl+Plus", "Ctrl+Alt+U"}));
}

TEST_F(ShortcutEditorTest, ThreeBindingsHideAddAndResetShowsForAnyChange) {
  click("shortcut-edit:redo");
  EXPECT_TRUE(element("shortcut-add"));
  EXPECT_FALSE(element("shortcut-reset"));
  click("shortcut-add");
  EXPECT_FALSE(element("shortcut-add"));  // not while recording
  press("ctrl-alt-y");
  press("enter");
  // Three bindings are the limit, so Add stays away even though the recording is over.
  EXPECT_FALSE(element("shortcut-add"));
  EXPECT_TRUE(element("shortcut-edit-key", 2));
  // Positions close up after each removal. From Ctrl+Y, Ctrl+Shift+Z, Ctrl+Alt+Y, taking 0 leaves
  // the last two, and index 1 is then Ctrl+Alt+Y.
  click("shortcut-remove", 0);
  click("shortcut-remove", 1);  // Ctrl+Shift+Z, Ctrl+Alt+Y: now Ctrl+Shift+Z alone
  // Json with one string in braces is an array of one element, not a plain string, so this
  // compares lists.
  EXPECT_EQ(stored()["__windows"]["redo"], (Json{"Ctrl+Shift+Z"}));
  view()->apply_shortcut_bindings("redo", {"Ctrl+Shift+Z", "Ctrl+Y"});
  settle();
  EXPECT_TRUE(element("shortcut-reset"));  // the defaults, reordered
  click("shortcut-reset");
  // Resetting writes the defaults out in their own order; it does not delete the command's entry.
  EXPECT_EQ(stored()["__windows"]["redo"], (Json{"Ctrl+Y", "Ctrl+Shift+Z"}));
  EXPECT_FALSE(element("shortcut-reset"));
  EXPECT_TRUE(element("shortcut-editor"));
}

TEST_F(ShortcutEditorTest, TheMoreMenuTheReferenceAndTheDismissLayer) {
  // Bold gets a chord of its own first, so that cancelling and confirming the reset leave
  // different results.
  view()->apply_shortcut_bindings("bold", {"Ctrl+Alt+B"});
  settle();
  click("shortcuts-more");
  ASSERT_TRUE(element("shortcut-menu"));
  click("shortcuts-reset-all");
  // The first click only replaces the menu's entry with a confirmation. Nothing is reset yet.
  EXPECT_TRUE(page().reset_confirm_shown);
  EXPECT_FALSE(element("shortcuts-reset-all"));
  click("shortcuts-cancel-reset");
  // Cancelling closes the popup altogether and does not go back to the menu.
  EXPECT_FALSE(page().shortcut_popup);
  EXPECT_EQ(stored()["__windows"]["bold"], (Json{"Ctrl+Alt+B"}));
  click("shortcuts-more");
  click("shortcuts-reset-all");
  click("shortcuts-confirm-reset");
  EXPECT_FALSE(page().shortcut_popup);
  // A full reset writes an entry for every command, changed or not, so the object has as many
  // members as the command table.
  EXPECT_EQ(stored()["__windows"].size(), shortcuts::kCommandCount);
  EXPECT_EQ(stored()["__windows"]["bold"], (Json{"Ctrl+B"}));
  EXPECT_EQ(row_text("bold"), "Ctrl+B");

  click("shortcut-reference");
  ASSERT_TRUE(element("shortcut-reference-panel"));
  click("shortcut-reference-close");
  EXPECT_FALSE(element("shortcut-reference-panel"));

  // A press or a wheel over the shell, outside the panel, closes the popup.
  for (int way = 0; way < 2; ++way) {
    click("shortcut-edit:bold");
    auto* layer = element("shortcut-dismiss");
    ASSERT_TRUE(layer && layer->isVisible());
    // A point 4 pixels in from the layer's lower left corner, which lies outside the panel.
    const QPointF corner(4, layer->height() - 4);
    if (way == 0) {
      QMouseEvent down(QEvent::MouseButtonPress, corner, layer->mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(layer, &down);
    } else {
      QWheelEvent wheel(corner, layer->mapToGlobal(corner), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(layer, &wheel);
    }
    settle();
    EXPECT_FALSE(page().shortcut_popup) << way;
    // The layer is read after the popup has closed: it is expected to be hidden, not deleted.
    EXPECT_FALSE(layer->isVisible()) << way;
  }
}

TEST_F(ShortcutEditorTest, RowButtonsTakeTheirShareOfTheWindowWidth) {
  struct Case {
    int window_width;
    int button_max;
  };
  // The last two widths sit on either side of a layout change: at 761 the button may take 310
  // pixels, and one pixel less gives it 411.
  for (const Case c : {Case{1000, 458}, Case{761, 310}, Case{760, 411}}) {
    view()->window()->resize(c.window_width, 620);
    settle();
    auto* row = element("shortcut-edit:bold");
    ASSERT_TRUE(row) << c.window_width;
    EXPECT_EQ(row->maximumWidth(), c.button_max) << c.window_width;
  }
}

TEST_F(ShortcutEditorTest, NoResultsAndTheFilters) {
  test::type_text(element("shortcut-search"), "no such command");
  settle();
  auto* none = qobject_cast<QLabel*>(element("shortcut-no-results"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->text(), "No matching commands");
  // The query has 15 characters, so this empties the field and the filters below act alone.
  for (int i = 0; i < 15; ++i) test::press(element("shortcut-search"), "backspace");
  settle();
  click("shortcut-filter", 2);
  EXPECT_EQ(page().shortcut_filter, ShortcutFilter::Unassigned);
  EXPECT_TRUE(element("shortcut-edit:highlight"));
  EXPECT_FALSE(element("shortcut-edit:bold"));
  click("shortcut-filter", 1);
  EXPECT_FALSE(element("shortcut-edit:highlight"));
  // Every command still has its defaults in this test, so filter 1, for modified commands, has
  // nothing to list.
  EXPECT_TRUE(element("shortcut-no-results"));
}

TEST_F(ShortcutEditorTest, LoadWarningsShowAboveTheList) {
  EXPECT_FALSE(element("shortcut-warnings"));
  // Italic takes Bold's Ctrl+B: the load pass leaves Bold's default inactive and says so.
  framework::App::get().global<Settings>().set_value("shortcutPreferences", Json{{"__windows", {{"italic", {"Ctrl+B"}}}}},
                                                     true);
  // The value was set directly in the settings and not through the page, so the window is told to
  // refresh.
  view()->update();
  settle();
  auto* notice = element("shortcut-warnings");
  ASSERT_TRUE(notice);
  auto* text = notice->findChild<QLabel*>();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text().toStdString(), shortcuts::load_warnings_text().value_or("(none)"));
  // The comparison above would also hold for a text about something else; this makes sure that the
  // command which lost its chord is named.
  EXPECT_NE(text->text().indexOf("Bold"), -1);
}

TEST_F(ShortcutEditorTest, ThePopupEntersUnlessMotionIsReduced) {
  click("shortcut-edit:bold");
  // settle() does not move the test clock on, so right after the click the fade is still running.
  // It takes advance() to finish it.
  EXPECT_TRUE(view()->recorder_focus()->graphicsEffect());  // fading in
  app.advance(framework::Millis(400));
  settle();
  EXPECT_FALSE(view()->recorder_focus()->graphicsEffect());
  press("escape");
  // With reduced motion the popup has to be there at once, without an effect, and still open
  // normally.
  framework::App::get().set_global<MotionPreference>(MotionPreference{true});
  click("shortcut-edit:bold");
  EXPECT_FALSE(view()->recorder_focus()->graphicsEffect());
  EXPECT_TRUE(element("shortcut-editor"));
}

}  // namespace
}  // namespace kova::settings_window
