// The shortcut editor page's rules over the live keymap: recording a chord, applying it,
// removing and resetting, the search and the filters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/settings.h"
#include "drivers.h"
#include "editing/key_bindings.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "settings_window/shortcut_page.h"
#include "shortcuts/shortcut_registry.h"

namespace kova::settings_window {
namespace {

using Phase = ShortcutRecording::Phase;
using Texts = std::vector<std::string>;
namespace page = shortcut_page;

// For texts that name exactly one keystroke. Text that does not parse fails the test and gives an
// empty keystroke, so the caller can go on without a null check.
framework::Keystroke key(const std::string& text) {
  auto seq = framework::parse_keystrokes(text);
  EXPECT_TRUE(seq && seq->size() == 1) << text;
  return seq ? seq->front() : framework::Keystroke{};
}

// A settings store whose shortcutPreferences writes rebuild the keymap, as at launch.
class ShortcutPageTest : public testing::Test {
 protected:
  // No window is opened: the page functions work on a plain ShortcutPageState and on the global
  // settings and keymap. The hook and the loader link those two, so that an applied chord can be
  // tried at once with fired().
  void SetUp() override {
    framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    i18n::set_interface_language("en-US");
    settings::hooks().register_key_bindings = [] { editing::register_builtin_key_bindings(); };
    editing::set_user_shortcut_loader([](framework::Keymap& k) { shortcuts::load_preferences(k); });
    editing::register_builtin_key_bindings();
  }
  // These are globals shared with the other tests, so nothing of this setup may stay behind.
  void TearDown() override {
    settings::hooks() = {};
    editing::set_user_shortcut_loader({});
    i18n::set_interface_language("zh-CN");
  }
  static Json stored() { return framework::App::get().global<Settings>().value("shortcutPreferences"); }
  // The action the keys would run with the editor focused, or an empty string when nothing is
  // bound. `keys` must be valid, as the parse result is dereferenced unchecked.
  static std::string fired(const std::string& keys) {
    auto m = framework::App::get().keymap().match(*framework::parse_keystrokes(keys), {"Workspace", "KovaMark"});
    return m.binding ? m.binding->action : std::string();
  }
  // The page with the command's editor open, recording into `slot`.
  static ShortcutPageState recording(const std::string& id, std::size_t slot) {
    // `slot` is the position to record into: an existing index replaces that binding, and the
    // index just past the last one appends.
    ShortcutPageState s;
    page::open_popup(s, ShortcutPopup::editor(id));
    page::start_recording(s, id, slot);
    return s;
  }
  // Compares message keys and not rendered text, so the checks do not depend on the language. An
  // empty string means the command has no error.
  static std::string error_key(const ShortcutPageState& s, const std::string& id) {
    auto it = s.shortcut_errors.find(id);
    return it == s.shortcut_errors.end() ? std::string() : std::string(it->second.key());
  }
  // Asks the same grouping the page lists from, so the state's filter, the search text and the
  // open editor all count.
  static bool shown(const ShortcutPageState& s, const std::string& query, const std::string& id,
                    const std::string& language = "en-US") {
    for (const auto& g : page::shown_groups(s, query, language))
      for (const auto& r : g.rows)
        if (r.command->id == id) return true;
    return false;
  }
  test::TestApp app_;
};

// There are two kinds of refusal. A chord that can never be used leaves the recorder waiting with
// an empty chord; one that is merely taken is captured and shown along with its error.
TEST_F(ShortcutPageTest, EachChordIsCheckedAsItIsPressedAndNothingIsWritten) {
  struct Case {
    const char* command;
    std::size_t slot;
    framework::Keystroke press;
    Phase phase;
    const char* chord;
    const char* error;
  };
  framework::Keystroke f13;
  f13.key = "f13";
  // An empty error means the key was accepted. Redo has Ctrl+Y in slot 0 and Ctrl+Shift+Z in slot
  // 1, so Ctrl+Y into slot 1 and Ctrl+Shift+Z into slot 2 both repeat a chord from another slot.
  // Recording Ctrl+Enter over itself in slot 0 of paragraph-after is no duplicate. F5 needs no
  // modifier, while a letter with only Shift is refused.
  const Case cases[] = {
      {"paragraph-after", 0, key("ctrl-enter"), Phase::Captured, "Ctrl+Enter", ""},
      {"highlight", 0, key("shift-enter"), Phase::Waiting, "", "shortcuts.invalidCombination"},
      {"next-tab", 0, key("ctrl-tab"), Phase::Captured, "Ctrl+Tab", ""},
      {"highlight", 0, key("f5"), Phase::Captured, "F5", ""},
      {"highlight", 0, f13, Phase::Waiting, "", "shortcuts.invalidCombination"},
      {"highlight", 0, key("shift-a"), Phase::Waiting, "", "shortcuts.invalidCombination"},
      {"highlight", 0, key("alt-f4"), Phase::Waiting, "", "shortcuts.systemReserved"},
      {"highlight", 0, key("ctrl-alt-delete"), Phase::Waiting, "", "shortcuts.systemReserved"},
      {"highlight", 0, key("super-k"), Phase::Waiting, "", "shortcuts.systemReserved"},
      {"highlight", 0, key("ctrl-super-shift-j"), Phase::Waiting, "", "shortcuts.systemReserved"},
      // Another command's chord, and one the command has in another position.
      {"highlight", 0, key("ctrl-b"), Phase::Captured, "Ctrl+B", "shortcuts.conflict"},
      {"redo", 1, key("ctrl-y"), Phase::Captured, "Ctrl+Y", "shortcuts.duplicateBinding"},
      {"redo", 2, key("ctrl-shift-z"), Phase::Captured, "Ctrl+Shift+Z", "shortcuts.duplicateBinding"},
  };
  for (const auto& c : cases) {
    // Every case gets a new state, so an error from one cannot show up in the next.
    ShortcutPageState s = recording(c.command, c.slot);
    page::take_key(s, c.press, false);
    const std::string what = c.press.to_string() + " for " + c.command;
    EXPECT_EQ(s.shortcut_recording.phase, c.phase) << what;
    EXPECT_EQ(s.shortcut_recording.chord, c.chord) << what;
    EXPECT_EQ(error_key(s, c.command), c.error) << what;
    // Whatever the outcome, pressing a chord alone never reaches the settings.
    EXPECT_EQ(stored(), Json::object()) << what;
  }
  // The conflict names the other command in the interface language.
  ShortcutPageState s = recording("highlight", 0);
  page::take_key(s, key("ctrl-b"), false);
  // The stored message takes the other command's label when it is rendered, hence "Bold" and not
  // its id.
  EXPECT_EQ(i18n_message::render(s.shortcut_errors.at("highlight"), "en-US"),
            "Conflicts with “Bold”. Choose another shortcut.");
  // A refused chord drops the one captured before it and clears nothing else.
  page::take_key(s, key("alt-f4"), false);
  EXPECT_EQ(s.shortcut_recording, (ShortcutRecording{Phase::Waiting, ""}));
  EXPECT_EQ(error_key(s, "highlight"), "shortcuts.systemReserved");
  // An accepted one clears the error.
  page::take_key(s, key("ctrl-alt-j"), false);
  EXPECT_EQ(s.shortcut_recording, (ShortcutRecording{Phase::Captured, "Ctrl+Alt+J"}));
  EXPECT_EQ(error_key(s, "highlight"), "");
}

TEST_F(ShortcutPageTest, RepeatsLoneModifiersEscapeAndAnEmptyEnter) {
  ShortcutPageState s = recording("highlight", 0);
  page::take_key(s, key("ctrl-alt-j"), false);
  // A copy taken after a good capture. The repeats and lone modifiers that follow must leave the
  // recording equal to it.
  const ShortcutPageState captured = s;
  page::take_key(s, key("ctrl-alt-u"), true);  // the key held down
  framework::Keystroke ctrl;
  // Ctrl is marked as held in all three events, as when the modifiers of a chord go down one after
  // another.
  ctrl.ctrl = true;
  for (const char* lone : {"control", "shift", "alt"}) {
    ctrl.key = lone;
    page::take_key(s, ctrl, false);
  }
  EXPECT_EQ(s.shortcut_recording, captured.shortcut_recording);

  // Escape ends the recording and keeps the editor.
  page::take_key(s, key("ctrl-b"), false);
  ASSERT_EQ(error_key(s, "highlight"), "shortcuts.conflict");
  page::take_key(s, key("escape"), false);
  EXPECT_EQ(s.shortcut_recording.phase, Phase::Idle);
  // Ending the recording also removes the conflict message, which belonged to the chord just
  // dropped.
  EXPECT_EQ(error_key(s, "highlight"), "");
  EXPECT_EQ(s.shortcut_popup, ShortcutPopup::editor("highlight"));
  // Keys after the recording ended are the window's, not the recorder's.
  page::take_key(s, key("ctrl-alt-j"), false);
  // A chord that would have been accepted a moment ago must not start a new recording by itself.
  EXPECT_EQ(s.shortcut_recording.phase, Phase::Idle);

  // Enter with nothing captured stays waiting and writes nothing.
  s = recording("highlight", 0);
  page::take_key(s, key("enter"), false);
  EXPECT_EQ(s.shortcut_recording.phase, Phase::Waiting);
  EXPECT_EQ(stored(), Json::object());
}

TEST_F(ShortcutPageTest, PlainEnterAppliesAndTheBindingWorksAtOnce) {
  // The command has one default, in slot 0, so recording into slot 1 appends.
  ShortcutPageState s = recording("insert-code-block", 1);  // Add binding
  page::take_key(s, key("ctrl-alt-k"), false);
  EXPECT_TRUE(page::can_apply(s));
  page::take_key(s, key("enter"), false);
  EXPECT_EQ(s.shortcut_recording.phase, Phase::Idle);
  EXPECT_EQ(stored(), (Json{{"__windows", {{"insert-code-block", {"Ctrl+Shift+K", "Ctrl+Alt+K"}}}}}));
  // The action is looked up in the live keymap, which shows that the write rebuilt it. The old
  // chord has to keep working next to the new one.
  EXPECT_EQ(fired("ctrl-alt-k"), "workspace::CodeBlock");
  EXPECT_EQ(fired("ctrl-shift-k"), "workspace::CodeBlock");
  EXPECT_EQ(shortcuts::shortcut_label("insert-code-block"), "Ctrl+Shift+K / Ctrl+Alt+K");

  // Bold's chord: refused at once, Enter cannot apply it, nothing changes.
  page::start_recording(s, "insert-code-block", 2);
  page::take_key(s, key("ctrl-b"), false);
  EXPECT_FALSE(page::can_apply(s));
  page::take_key(s, key("enter"), false);
  // Enter leaves the refused chord and its error in place, so the user can still see what was
  // wrong and press another.
  EXPECT_EQ(s.shortcut_recording, (ShortcutRecording{Phase::Captured, "Ctrl+B"}));
  EXPECT_EQ(error_key(s, "insert-code-block"), "shortcuts.conflict");
  EXPECT_EQ(stored()["__windows"]["insert-code-block"], (Json{"Ctrl+Shift+K", "Ctrl+Alt+K"}));
  EXPECT_EQ(fired("ctrl-b"), "workspace::Bold");

  // Ctrl+Enter is a chord like any other, not Enter.
  s = recording("paragraph-after", 1);
  page::take_key(s, key("ctrl-alt-enter"), false);
  // add_binding() is called directly here and stores what was captured. Had Ctrl+Alt+Enter been
  // taken for plain Enter, there would be nothing to store.
  page::add_binding(s);
  EXPECT_EQ(stored()["__windows"]["paragraph-after"], (Json{"Ctrl+Enter", "Ctrl+Alt+Enter"}));
}

TEST_F(ShortcutPageTest, AtMostThreeBindingsAndReRecordingKeepsTheCount) {
  ShortcutPageState s;
  page::open_popup(s, ShortcutPopup::editor("redo"));
  // The second argument is the number of bindings the command has now. Add is offered for two and
  // not for three.
  EXPECT_TRUE(page::shows_add(s, 2));
  page::start_recording(s, "redo", 2);
  EXPECT_FALSE(page::shows_add(s, 2));  // not while recording
  page::take_key(s, key("ctrl-alt-y"), false);
  page::add_binding(s);
  EXPECT_EQ(shortcuts::bindings_for_command("redo"), (Texts{"Ctrl+Y", "Ctrl+Shift+Z", "Ctrl+Alt+Y"}));
  EXPECT_FALSE(page::shows_add(s, 3));
  // Recording over slot 0 replaces that binding where it stands. The other two keep their
  // positions and the count stays at three, so the limit does not get in the way.
  page::start_recording(s, "redo", 0);
  page::take_key(s, key("ctrl-alt-u"), false);
  page::add_binding(s);
  EXPECT_EQ(shortcuts::bindings_for_command("redo"), (Texts{"Ctrl+Alt+U", "Ctrl+Shift+Z", "Ctrl+Alt+Y"}));
}

TEST_F(ShortcutPageTest, RemovingResettingAndWhatCountsAsModified) {
  ShortcutPageState s;
  // The registry entry describes the command and its defaults. The current bindings are read
  // through command_row(), which is called again after each change.
  const auto& code = *shortcuts::find_command("insert-code-block");
  // An index past the end is ignored and does not even write the unchanged list.
  page::remove_binding(s, "insert-code-block", 1);  // there is no second one
  EXPECT_EQ(stored(), Json::object());
  page::remove_binding(s, "insert-code-block", 0);
  // An empty array means that the user removed every binding. It differs from having no entry,
  // where the defaults apply.
  EXPECT_EQ(stored()["__windows"]["insert-code-block"], Json::array());
  EXPECT_EQ(fired("ctrl-shift-k"), "");
  auto row = page::command_row(code);
  EXPECT_TRUE(row.bindings.empty());
  EXPECT_TRUE(row.modified);
  // Unassigned looks only at whether there are bindings now; Modified compares them with the
  // defaults. The emptied command is therefore in both, and highlight, which has none by default,
  // only in the first.
  s.shortcut_filter = ShortcutFilter::Unassigned;
  EXPECT_TRUE(shown(s, "", "insert-code-block"));
  EXPECT_FALSE(shown(s, "", "bold"));
  EXPECT_TRUE(shown(s, "", "highlight"));  // never had a binding
  s.shortcut_filter = ShortcutFilter::Modified;
  EXPECT_TRUE(shown(s, "", "insert-code-block"));
  EXPECT_FALSE(shown(s, "", "highlight"));  // unassigned but as it came

  page::reset_command(s, "insert-code-block");
  // The defaults are stored explicitly, and a stored list equal to them does not count as
  // modified.
  EXPECT_EQ(stored()["__windows"]["insert-code-block"], (Json{"Ctrl+Shift+K"}));
  EXPECT_FALSE(page::command_row(code).modified);

  // The defaults in another order are a change of their own.
  const auto& redo = *shortcuts::find_command("redo");
  page::apply_bindings(s, "redo", {"Ctrl+Shift+Z", "Ctrl+Y"});
  EXPECT_TRUE(page::command_row(redo).modified);
  page::apply_bindings(s, "redo", {"Ctrl+Y", "Ctrl+Shift+Z"});
  EXPECT_FALSE(page::command_row(redo).modified);

  // A reset whose defaults went elsewhere meanwhile is refused and changes nothing.
  page::apply_bindings(s, "insert-code-block", {"Ctrl+Alt+K"});
  page::apply_bindings(s, "insert-table", {"Ctrl+Shift+K"});
  page::reset_command(s, "insert-code-block");
  EXPECT_EQ(error_key(s, "insert-code-block"), "shortcuts.conflict");
  EXPECT_EQ(stored()["__windows"]["insert-code-block"], (Json{"Ctrl+Alt+K"}));
}

TEST_F(ShortcutPageTest, SearchMatchesLabelIdAndBindings) {
  struct Case {
    const char* query;
    const char* language;
    bool finds_code_block;
  };
  // The search ignores case and surrounding spaces and looks at the label, the id and the chords.
  // "code" finds the row in Chinese too, through the id insert-code-block. "ctrl+alt+k" finds
  // nothing because this command has only Ctrl+Shift+K.
  const Case cases[] = {
      {"ctrl+shift+k", "en-US", true}, {"code-block", "en-US", true}, {"code", "en-US", true},
      {"  CODE  ", "en-US", true},     {"Insert Code", "en-US", true}, {"", "en-US", true},
      {"插入代码块", "zh-CN", true},   {"code", "zh-CN", true},        {"ctrl+alt+k", "en-US", false},
      {"zoom", "en-US", false},
  };
  ShortcutPageState s;
  for (const auto& c : cases) EXPECT_EQ(shown(s, c.query, "insert-code-block", c.language), c.finds_code_block) << c.query;
  // The " / " label and the "+" of Plus.
  EXPECT_TRUE(shown(s, "ctrl+y / ctrl+shift+z", "redo"));
  // The query is matched against the label as displayed, where the Plus key is a sign.
  EXPECT_TRUE(shown(s, "ctrl++", "zoom-in"));
  EXPECT_TRUE(page::shown_groups(s, "no such command", "en-US").empty());
  // Groups come in display order, each only with rows.
  const auto groups = page::shown_groups(s, "", "en-US");
  ASSERT_EQ(groups.size(), 6u);
  EXPECT_EQ(groups[0].group, "files");
  EXPECT_EQ(groups[5].group, "view");
  std::size_t rows = 0;
  for (const auto& g : groups) rows += g.rows.size();
  // With no query and no filter the groups together must hold the whole command table; a command
  // without a group would make the sum fall short.
  EXPECT_EQ(rows, shortcuts::kCommandCount);
}

TEST_F(ShortcutPageTest, TheOpenEditorsRowStaysWhileItStopsMatching) {
  ShortcutPageState s;
  // Bold starts out modified so that the Modified filter lists it. The reset below then removes
  // the very reason it was listed, while its editor is open.
  page::apply_bindings(s, "bold", {"Ctrl+Alt+B"});
  s.shortcut_filter = ShortcutFilter::Modified;
  page::open_popup(s, ShortcutPopup::editor("bold"));
  page::reset_command(s, "bold");
  EXPECT_TRUE(shown(s, "", "bold"));
  EXPECT_TRUE(shown(s, "nothing like it", "bold"));
  // The exception is for the open command's row alone. A query that matches nothing else leaves
  // just its one group.
  ASSERT_EQ(page::shown_groups(s, "nothing like it", "en-US").size(), 1u);
  page::close_popup(s);
  // Once the popup is closed the filter applies to Bold as well, and it is no longer modified.
  EXPECT_FALSE(shown(s, "", "bold"));
}

TEST_F(ShortcutPageTest, ResetAllRewritesEveryCommandAndKeepsOtherMembers) {
  auto& settings = framework::App::get().global<Settings>();
  // Starts from a document with an id the command table does not know, a changed Bold, and a
  // section for another platform, to tell what a reset rewrites from what it must leave alone.
  settings.set_value("shortcutPreferences", Json{{"__windows", {{"someone-elses", {"Ctrl+J"}}, {"bold", {"Ctrl+J"}}}},
                                                 {"__macos", {{"bold", {"Command+B"}}}}},
                     true);
  ShortcutPageState s;
  page::open_popup(s, ShortcutPopup::menu());
  // The state after the menu's reset entry was chosen. A reset has to clear this flag as well as
  // the popup.
  s.reset_confirm_shown = true;
  page::reset_all(s);
  EXPECT_FALSE(s.shortcut_popup);
  EXPECT_FALSE(s.reset_confirm_shown);
  const Json windows = stored()["__windows"];
  // One entry for each command plus the unknown id, which is kept as it was. Bold's entry is
  // overwritten and not added, so it does not raise the count.
  EXPECT_EQ(windows.size(), shortcuts::kCommandCount + 1);
  EXPECT_EQ(windows["someone-elses"], (Json{"Ctrl+J"}));
  EXPECT_EQ(windows["bold"], (Json{"Ctrl+B"}));
  // A command without defaults is written as an empty list and is not left out.
  EXPECT_EQ(windows["highlight"], Json::array());
  EXPECT_EQ(stored()["__macos"], (Json{{"bold", {"Command+B"}}}));
  // The keymap has followed the reset: Bold answers to its default chord again.
  EXPECT_EQ(fired("ctrl-b"), "workspace::Bold");
}

// Several defaults are joined with " / ", the Plus key appears as its sign, and a command without
// defaults gets a word instead of an empty end.
TEST_F(ShortcutPageTest, TheDefaultLine) {
  EXPECT_EQ(page::default_line(*shortcuts::find_command("redo"), "en-US"), "Default · Ctrl+Y / Ctrl+Shift+Z");
  EXPECT_EQ(page::default_line(*shortcuts::find_command("zoom-in"), "en-US"), "Default · Ctrl++");
  EXPECT_EQ(page::default_line(*shortcuts::find_command("highlight"), "en-US"), "Default · Unassigned");
}

}  // namespace
}  // namespace kova::settings_window
