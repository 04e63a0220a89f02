// Changing bindings from the settings page: the check of a new list, storing it, resetting
// every command, the load warnings and the keycap.
#include <gtest/gtest.h>

#include <QImage>

#include <string>
#include <vector>

#include "app/settings.h"
#include "chrome/menu_model.h"
#include "language_scope.h"
#include "records/api.h"
#include "settings_window/settings_shortcuts.h"
#include "shortcut_fixture.h"
#include "shortcuts/binding_change.h"
#include "shortcuts/keystroke.h"
#include "startup/app_main.h"
#include "subprocess.h"
#include "temp_dir.h"
#include "themes/color.h"
#include "themes/theme.h"

namespace kova::shortcuts::test {
namespace {

using Texts = std::vector<std::string>;

// The en-US warning for a stored italic Ctrl+B displacing bold's default. The text names Bold, the
// command that lost its keys, not italic, which holds them. Tests compare it whole, so rewording
// the message breaks them.
const char* const kItalicTakesCtrlB =
    "Ctrl+B for “Bold” conflicts with an existing binding and is inactive; its saved configuration is preserved.";

// A config.json holding one shortcutPreferences value, as the settings store writes it.
std::string config_with(const PrefsJson& preferences) {
  // Nesting must match the path stored_preferences() walks: app, settings, then the setting's
  // name.
  const PrefsJson root{
      {"app", {{"settings", {{"shortcutPreferences", settings::setting_record("shortcutPreferences", preferences, 1)}}}}}};
  return records::write_value(root, true);
}

// ---- kova-tool shortcuts: the calls as the settings page makes them ----

struct ToolCase {
  // Arguments after the leading "shortcuts", which run() inserts itself.
  std::vector<std::string> args;
  PrefsJson answer;          // the whole JSON line, unless `message` is set
  // When empty, no message is looked for, and a "message" member the tool did send would fail the
  // comparison with `answer`.
  const char* message = "";  // for errors: the en-US message the answer carries
};

class ShortcutsTool : public ::testing::Test {
 protected:
  // Runs the tool as a separate process and parses its first output line. Exit code 0 is expected
  // for refusals too, because a refusal is reported in the JSON and not by the exit status.
  // Without a newline, find() gives npos and substr() takes the whole output. Parsing has
  // exceptions turned off, so malformed output yields a discarded value that fails the caller's
  // comparison instead of throwing.
  PrefsJson run(std::vector<std::string> args) {
    args.insert(args.begin(), "shortcuts");
    auto r = kova::test::run_process(kova::test::kova_tool_binary(), args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto line = r.out.substr(0, r.out.find('\n'));
    return PrefsJson::parse(line, nullptr, false);
  }
  kova::test::TempDir dir_;
};

TEST_F(ShortcutsTool, KeyPressesAndBindingChecks) {
  // Only the case that passes --config sees this file. It shows the same request, bold on Ctrl+B,
  // accepted under the defaults and refused once italic holds the keys.
  const std::string italic_b =
      dir_.write("config.json", config_with({{"__windows", {{"italic", {"Ctrl+B"}}}}})).string();
  auto refused = [](const char* key) { return PrefsJson{{"error", key}}; };
  auto display = [](const char* text) { return PrefsJson{{"display", text}}; };
  auto bindings = [](Texts texts) { return PrefsJson{{"bindings", texts}}; };
  const char* const reserved = "shortcuts.systemReserved";
  // Neighbouring cases mark the edges of each rule. Alt+F4 is reserved with or without Shift, yet
  // Ctrl+Alt+F4 is accepted. Ctrl+F and ctrl+f count as duplicates, so texts are compared after
  // normalising. The list of four ends in Shift+B, which the grammar refuses, but the answer is
  // tooMany: the count is checked before that text is reached. Bold may ask for Ctrl+B, its own
  // default, without conflicting with itself.
  const ToolCase cases[] = {
      {{"press", "f4", "--alt"}, refused(reserved)},
      {{"press", "f4", "--alt", "--shift"}, refused(reserved)},
      {{"press", "delete", "--ctrl", "--alt"}, refused(reserved)},
      {{"press", "delete", "--ctrl", "--alt", "--shift"}, refused(reserved)},
      {{"press", "k", "--super", "--ctrl"}, refused(reserved)},
      {{"press", "f4", "--ctrl", "--alt"}, display("Ctrl+Alt+F4")},
      {{"press", "+", "--ctrl"}, display("Ctrl+Plus")},
      {{"press", "a", "--shift"}, refused("shortcuts.invalidCombination")},
      {{"validate", "find", "Ctrl+B"},
       refused("shortcuts.conflict"),
       "Conflicts with “Bold”. Choose another shortcut."},
      {{"validate", "find", "Ctrl+F", "ctrl+f"},
       refused("shortcuts.duplicateBinding"),
       "This command already has this binding"},
      // The text fields' built-in copy is met before the copy command's Ctrl+C.
      {{"validate", "find", "Ctrl+C"},
       refused("shortcuts.conflict"),
       "Conflicts with “an existing editing or window command”. Choose another shortcut."},
      {{"validate", "bold", "Ctrl+B", "Ctrl+Alt+B", "Ctrl+Shift+B", "Shift+B"},
       refused("shortcuts.tooMany"),
       "Up to 3 bindings per command"},
      {{"validate", "no-such-id", "Ctrl+B"}, refused("shortcuts.unknown"), "Unknown shortcut."},
      {{"validate", "bold", "Ctrl+B"}, bindings({"Ctrl+B"})},
      {{"validate", "bold"}, bindings({})},
      {{"validate", "bold", "Ctrl+B", "--config", italic_b},
       refused("shortcuts.conflict"),
       "Conflicts with “Italic”. Choose another shortcut."},
      // The grammar's refusals come through as they stand; texts are normalised in order.
      {{"validate", "bold", "Ctrl+J", "Shift+B"},
       refused("shortcuts.invalidCombination"),
       "Use Ctrl, Command, Alt/Option with a key, or F1–F12; Shift is optional"},
      {{"validate", "bold", "Ctrl+é"},
       refused("shortcuts.parseFailed"),
       "Could not recognize the shortcut: unknown key \"é\" in \"ctrl-é\""},
      {{"validate", "bold", " alt+shift+j ", "ctrl+alt++"}, bindings({"Alt+Shift+J", "Ctrl+Alt+Plus"})},
  };
  // The trace names the failing call, since all cases share the same assertion lines.
  for (const auto& c : cases) {
    std::string call;
    for (const auto& a : c.args) call += a + " ";
    SCOPED_TRACE(call);
    PrefsJson got = run(c.args);
    if (*c.message) {
      // Checked before indexing, because operator[] on a non-const object would insert a null
      // member. A failure here ends the whole test, not just this case.
      ASSERT_TRUE(got.contains("message")) << got.dump();
      EXPECT_EQ(got["message"], c.message);
      // Removed so that the rest can be compared with `answer`, which lists the error key alone.
      got.erase("message");
    }
    EXPECT_EQ(got, c.answer) << got.dump();
  }
}

TEST_F(ShortcutsTool, ParseAndLoadAnswerOneLineEach) {
  // Calls the process directly because run() keeps only the first line, while parse prints one
  // line per text in argument order. The raw strings also fix member order and spacing. Modifiers
  // come out in a set order: shift+ctrl+k becomes ctrl-shift-k.
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"shortcuts", "parse", "shift+ctrl+k", "Shift+A"});
  EXPECT_EQ(r.out,
            "{\"text\":\"shift+ctrl+k\",\"display\":\"Ctrl+Shift+K\",\"keystroke\":\"ctrl-shift-k\"}\n"
            "{\"text\":\"Shift+A\",\"error\":\"shortcuts.invalidCombination\"}\n");

  const PrefsJson defaults = run({"load"});
  // Must stop the test on a mismatch, as the loop below indexes commands() by row.
  ASSERT_EQ(defaults["bindings"].size(), kCommandCount);
  std::size_t row = 0;
  for (auto it = defaults["bindings"].begin(); it != defaults["bindings"].end(); ++it, ++row) {
    EXPECT_EQ(it.key(), commands()[row].id);
  }
  EXPECT_EQ(defaults["bindings"]["redo"], (Texts{"Ctrl+Y", "Ctrl+Shift+Z"}));
  // A command without default keys is still listed, with an empty array.
  EXPECT_EQ(defaults["bindings"]["export-word"], PrefsJson::array());
  EXPECT_EQ(defaults["warnings"], PrefsJson::array());

  const auto config = dir_.write("config.json", config_with({{"__windows", {{"italic", {"Ctrl+B"}}}}})).string();
  const PrefsJson stored = run({"load", "--config", config});
  EXPECT_EQ(stored["bindings"]["italic"], (Texts{"Ctrl+B"}));
  // Italic's stored binding wins over bold's default, leaving bold with nothing.
  EXPECT_EQ(stored["bindings"]["bold"], PrefsJson::array());
  EXPECT_EQ(stored["warnings"], (Texts{kItalicTakesCtrlB}));
  // Another language renders the same warning in its own words.
  const PrefsJson japanese = run({"load", "--config", config, "--lang", "ja-JP"});
  ASSERT_EQ(japanese["warnings"].size(), 1u);
  // Checks only that the text differs from English, so the translation can be reworded without
  // touching this test.
  EXPECT_NE(japanese["warnings"][0], kItalicTakesCtrlB);
}

// ---- the operations in the application ----

class BindingChange : public ShortcutKeymapTest {
 protected:
  // Clears the hooks that launch() installed, since they live outside the fixture and would
  // otherwise carry over into the next test.
  void TearDown() override {
    settings::hooks() = {};
    ShortcutKeymapTest::TearDown();
  }
  // Start-up over a config.json holding `preferences`.
  Settings& launch(const PrefsJson& preferences) {
    // Null means no preferences are written, so the test starts from the defaults. The write has
    // to come before Settings::load(), which would otherwise miss it. write_config() returns
    // something that tests false on success.
    if (!preferences.is_null()) {
      EXPECT_FALSE(settings::write_config("shortcutPreferences", preferences, true));
    }
    auto& settings = framework::App::get().set_global<Settings>(Settings::load());
    startup::install_settings_hooks();
    editing::register_builtin_key_bindings();
    return settings;
  }
  // shortcutPreferences as config.json holds it now.
  static PrefsJson stored_preferences() {
    // Reads the file again on each call, so the tests see what was really saved and not the
    // settings in memory.
    auto root = records::parse_value(kova::test::read_file(*settings::config_path()));
    EXPECT_TRUE(root);
    const auto& entry = (*root)["app"]["settings"]["shortcutPreferences"];
    // The record keeps the value as JSON text inside a string, hence the second parse.
    return PrefsJson::parse(entry["value_json"].get<std::string>());
  }
  // Returns the shortcut of the first row with this action. The fallback text keeps a missing row
  // apart from an existing row with no shortcut, which gives "".
  static std::string menu_shortcut(chrome::MenuId menu, std::string_view action) {
    chrome::ChromeState state;
    for (const auto& item : chrome::menu_items(state, menu, false, "en-US")) {
      if (chrome::action_text(item.action) == action) return item.shortcut;
    }
    return "(no such row)";
  }
};

TEST_F(BindingChange, StoredBindingsAreSavedAndActiveAtOnce) {
  launch(PrefsJson());
  EXPECT_EQ(menu_shortcut(chrome::kMenuParagraph, "workspace::CodeBlock"), "Ctrl+Shift+K");

  store_bindings("insert-code-block", {"Ctrl+Alt+K"});
  EXPECT_EQ(stored_preferences(), (PrefsJson{{"__windows", {{"insert-code-block", {"Ctrl+Alt+K"}}}}}));
  EXPECT_EQ(fired("ctrl-alt-k", {"Workspace", "KovaMark"}), "workspace::CodeBlock");
  // The stored list replaces the default instead of adding to it, so the old keys go dead without
  // a restart.
  EXPECT_EQ(fired("ctrl-shift-k", {"Workspace", "KovaMark"}), "");
  EXPECT_EQ(shortcut_label("insert-code-block"), "Ctrl+Alt+K");
  EXPECT_EQ(menu_shortcut(chrome::kMenuParagraph, "workspace::CodeBlock"), "Ctrl+Alt+K");

  // An empty list unbinds the command without a warning.
  store_bindings("insert-code-block", {});
  // The empty array has to be stored: a command with no entry would fall back to its default.
  EXPECT_EQ(stored_preferences()["__windows"]["insert-code-block"], PrefsJson::array());
  EXPECT_EQ(fired("ctrl-alt-k", {"Workspace", "KovaMark"}), "");
  EXPECT_EQ(menu_shortcut(chrome::kMenuParagraph, "workspace::CodeBlock"), "");
  EXPECT_FALSE(load_warnings_text());
}

TEST_F(BindingChange, ACheckedListNeverTakesAnotherCommandsKeys) {
  launch(PrefsJson{{"__windows", {{"italic", {"Ctrl+B"}}}}});
  // bold lost Ctrl+B to italic at the load pass; asking for it again is refused.
  EXPECT_EQ(validate_binding_change("bold", {"Ctrl+B"}).error().key(), "shortcuts.conflict");
  auto freed = validate_binding_change("italic", {"Ctrl+I", "Ctrl+B"});
  ASSERT_TRUE(freed);
  EXPECT_EQ(*freed, (Texts{"Ctrl+I", "Ctrl+B"}));
  // Checking stores nothing.
  EXPECT_EQ(stored_preferences(), (PrefsJson{{"__windows", {{"italic", {"Ctrl+B"}}}}}));
  EXPECT_EQ(fired("ctrl-i", {"Workspace", "KovaMark"}), "");
}

TEST_F(BindingChange, ResetGivesEveryCommandItsDefaultsAndKeepsTheRest) {
  // Four kinds of member: an id not in the command table, a command's own entry, a top-level
  // legacy entry, and another platform's section.
  const PrefsJson before{{"__windows", {{"someone-elses", {"Ctrl+J"}}, {"bold", {"Ctrl+J"}}}},
                         {"menu-link", "Ctrl+Alt+L"},
                         {"__macos", {{"bold", {"Command+B"}}}}};
  launch(before);
  EXPECT_EQ(shortcut_label("bold"), "Ctrl+J");
  // menu-link has no entry under __windows here, so the top-level member supplies its keys.
  EXPECT_EQ(shortcut_label("menu-link"), "Ctrl+Alt+L");

  reset_all();
  const PrefsJson after = stored_preferences();
  const PrefsJson& platform = after["__windows"];
  // The foreign member and bold keep their places; every other command follows in table order.
  EXPECT_EQ(platform.size(), kCommandCount + 1);
  EXPECT_EQ(platform["someone-elses"], (Texts{"Ctrl+J"}));
  // These views borrow the keys of `after`, which must stay alive and unchanged until the
  // comparison. The two members that were there before are left out, so only the appended commands
  // are compared.
  std::vector<std::string_view> order;
  for (auto it = platform.begin(); it != platform.end(); ++it) {
    if (it.key() != "someone-elses" && it.key() != "bold") order.push_back(it.key());
  }
  std::vector<std::string_view> table;
  for (const auto& c : commands()) {
    if (c.id != "bold") table.push_back(c.id);
  }
  EXPECT_EQ(order, table);
  for (const auto& c : commands()) {
    EXPECT_EQ(platform[std::string(c.id)], PrefsJson(default_bindings(c))) << c.id;
  }
  EXPECT_EQ(platform["export-word"], PrefsJson::array());
  EXPECT_EQ(platform["redo"], (Texts{"Ctrl+Y", "Ctrl+Shift+Z"}));
  // The legacy member stays in the file, but the new __windows entry for menu-link now takes
  // precedence.
  EXPECT_EQ(after["menu-link"], "Ctrl+Alt+L");
  EXPECT_EQ(after["__macos"], before["__macos"]);

  // Active at once: the legacy member is no longer read.
  EXPECT_EQ(shortcut_label("bold"), "Ctrl+B");
  EXPECT_EQ(shortcut_label("menu-link"), "Ctrl+K");
  EXPECT_EQ(fired("ctrl-b", {"Workspace", "KovaMark"}), "workspace::Bold");
  EXPECT_FALSE(load_warnings_text());
}

TEST_F(BindingChange, ResetOnAFreshFileWritesTheTableInOrder) {
  launch(PrefsJson());
  reset_all();
  const PrefsJson platform = stored_preferences()["__windows"];
  // With no earlier entries to keep in place, the section holds exactly the table.
  ASSERT_EQ(platform.size(), kCommandCount);
  std::size_t row = 0;
  for (auto it = platform.begin(); it != platform.end(); ++it, ++row) EXPECT_EQ(it.key(), commands()[row].id);
}

TEST_F(BindingChange, LoadWarningsAreRenderedInTheInterfaceLanguage) {
  EXPECT_FALSE(load_warnings_text());  // no load pass yet
  // load_warnings_text() takes no language argument, so the scope decides which one it uses.
  kova::test::LanguageScope english("en-US");
  load(PrefsJson::object());
  EXPECT_FALSE(load_warnings_text());

  load(PrefsJson{{"__windows", {{"italic", {"Ctrl+B"}}}}});
  EXPECT_EQ(load_warnings_text(), kItalicTakesCtrlB);

  const auto& r = load(PrefsJson{{"__windows", {{"italic", {"Ctrl+B"}}, {"quit", {"Shift+Q"}}}}});
  ASSERT_EQ(r.warnings.size(), 2u);
  // The Ctrl+B conflict comes last, although italic is listed first in the preferences. Warnings
  // are joined by a newline with none at the end.
  EXPECT_EQ(load_warnings_text(), en_us(r.warnings[0]) + "\n" + kItalicTakesCtrlB);

  kova::test::LanguageScope chinese("zh-CN");
  // No new load happens here: the kept warnings are rendered again on each call, so a language
  // change shows up at once.
  EXPECT_EQ(load_warnings_text(),
            i18n_message::render(r.warnings[0], "zh-CN") + "\n" + i18n_message::render(r.warnings[1], "zh-CN"));
}

TEST_F(BindingChange, TheKeycapShowsPlusAsASymbol) {
  framework::App::get().set_global<Theme>(Theme::builtin_default());
  for (auto [binding, shown] : {std::pair{"Ctrl+Plus", "Ctrl++"}, {"Ctrl+Shift+K", "Ctrl+Shift+K"}, {"F3", "F3"}}) {
    // The label is created without a parent, so the test owns it and must delete it.
    std::unique_ptr<settings_shortcuts::KeyLabel> cap(settings_shortcuts::render_key_label(binding));
    EXPECT_EQ(cap->text().toStdString(), shown);
    EXPECT_EQ(cap->objectName().toStdString(), "shortcut-key");
    // The height is the same for every text; only the width varies.
    EXPECT_EQ(cap->sizeHint().height(), 24);
  }
  // Wider by the padding than its text, with a border of the theme and a rounded corner.
  std::unique_ptr<settings_shortcuts::KeyLabel> plus(settings_shortcuts::render_key_label("Ctrl+Plus"));
  std::unique_ptr<settings_shortcuts::KeyLabel> wide(settings_shortcuts::render_key_label("Ctrl+Alt+Shift+Pagedown"));
  EXPECT_GT(wide->sizeHint().width(), plus->sizeHint().width());
  // Sized first, because grab() paints the widget at its current size and the label was never laid
  // out.
  plus->resize(plus->sizeHint());
  const QImage image = plus->grab().toImage();
  const Theme theme = Theme::builtin_default();
  const auto look = settings_shortcuts::key_label_look(theme);
  EXPECT_EQ(look.background, theme.code_background);
  // The middle of the top row lies on the border, well away from the rounded corners.
  EXPECT_EQ(image.pixelColor(image.width() / 2, 0).rgb(), color::to_qcolor(look.border).rgb());
  // The corner lies outside the rounded box.
  EXPECT_NE(image.pixelColor(0, 0).rgb(), color::to_qcolor(look.border).rgb());
}

}  // namespace
}  // namespace kova::shortcuts::test
