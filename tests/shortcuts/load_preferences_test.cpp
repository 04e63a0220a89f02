#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shortcut_fixture.h"

namespace kova::shortcuts::test {
namespace {

using Texts = std::vector<std::string>;

const Texts& active(const ShortcutRegistry& r, std::string_view id) {
  return r.bindings.at(command_index(*find_command(id)));
}

std::vector<std::string> warning_texts(const ShortcutRegistry& r) {
  std::vector<std::string> out;
  for (const auto& w : r.warnings) out.push_back(i18n_message::render(w, "en-US"));
  return out;
}

const char* const kDefaulted =
    ": Use Ctrl, Command, Alt/Option with a key, or F1–F12; Shift is optional The default shortcut is being used.";

TEST_F(ShortcutKeymapTest, AStoredBindingReplacesTheDefault) {
  const auto& r = load(PrefsJson{{"__windows", {{"bold", {"ctrl+j", "Alt+Shift+B"}}}}, {"__macos", {{"bold", {"x"}}}}});
  EXPECT_TRUE(r.warnings.empty()) << warning_texts(r).front();
  EXPECT_EQ(active(r, "bold"), (Texts{"Ctrl+J", "Alt+Shift+B"}));
  EXPECT_EQ(fired("ctrl-j", {"Workspace", "KovaMark"}), "workspace::Bold");
  EXPECT_EQ(fired("alt-shift-b", {"Workspace"}), "workspace::Bold");
  EXPECT_EQ(fired("ctrl-b", {"Workspace", "KovaMark"}), "");
}

TEST_F(ShortcutKeymapTest, AnEmptyListLeavesTheCommandUnbound) {
  const auto& r = load(PrefsJson{{"__windows", {{"save-file", PrefsJson::array()}}}});
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_TRUE(active(r, "save-file").empty());
  EXPECT_EQ(shortcut_label("save-file"), "");
  EXPECT_EQ(fired("ctrl-s", {"Workspace"}), "");
}

// An unusable stored list falls back to the defaults with one warning; the stored
// value itself is left alone.
TEST_F(ShortcutKeymapTest, AnInvalidStoredListFallsBackToTheDefaults) {
  struct Case {
    const char* what;
    PrefsJson stored;
  };
  const Case cases[] = {
      {"four texts", {"Ctrl+J", "Ctrl+K", "Ctrl+L", "Ctrl+M"}},
      {"a number", {"Ctrl+J", 5}},
      {"not an array", "Ctrl+J"},
      {"a text that does not parse", {"Ctrl+J", "Shift+J"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PrefsJson prefs{{"__windows", {{"bold", c.stored}}}};
    const auto& r = load(prefs);
    EXPECT_EQ(active(r, "bold"), (Texts{"Ctrl+B"}));
    EXPECT_EQ(warning_texts(r), (Texts{std::string("Bold") + kDefaulted}));
    EXPECT_EQ(fired("ctrl-b", {"Workspace", "KovaMark"}), "workspace::Bold");
    EXPECT_EQ(fired("ctrl-j", {"Workspace", "KovaMark"}), "");
  }
}

TEST_F(ShortcutKeymapTest, LegacyMembersAreReadOnlyWithoutAPlatformEntry) {
  // ⌘⇧K is Command+Shift+K, which this platform refuses.
  auto r = &load(PrefsJson{{"menu-link", "⌘⇧K"}});
  EXPECT_EQ(active(*r, "menu-link"), (Texts{"Ctrl+K"}));
  EXPECT_EQ(warning_texts(*r), (Texts{std::string("Edit link") + kDefaulted}));

  // The repeated default of toggle-focus is dropped without a word.
  r = &load(PrefsJson{{"toggle-focus", "Ctrl+Shift+F"}});
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(active(*r, "toggle-focus"), (Texts{"Ctrl+Shift+F", "Ctrl+Alt+S"}));

  r = &load(PrefsJson{{"italic", "⌥⇧I"}, {"bold", 3}});
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(active(*r, "italic"), (Texts{"Alt+Shift+I"}));
  EXPECT_EQ(active(*r, "bold"), (Texts{"Ctrl+B"}));

  r = &load(PrefsJson{{"italic", "Alt+Shift+I"}, {"__windows", {{"italic", {"Ctrl+Alt+I"}}}}});
  EXPECT_EQ(active(*r, "italic"), (Texts{"Ctrl+Alt+I"}));
}

TEST_F(ShortcutKeymapTest, AStoredBindingTakesTheKeysOfAnotherCommandsDefault) {
  const auto& r = load(PrefsJson{{"__windows", {{"italic", {"Ctrl+B"}}}}});
  EXPECT_EQ(active(r, "italic"), (Texts{"Ctrl+B"}));
  EXPECT_TRUE(active(r, "bold").empty());
  EXPECT_EQ(warning_texts(r), (Texts{"Ctrl+B for “Bold” conflicts with an existing binding and is inactive; its saved "
                                     "configuration is preserved."}));
  EXPECT_EQ(fired("ctrl-b", {"Workspace", "KovaMark"}), "workspace::Italic");
}

TEST_F(ShortcutKeymapTest, OfTwoStoredBindingsTheEarlierRowKeepsIt) {
  const auto& r = load(PrefsJson{{"__windows", {{"italic", {"Ctrl+Plus"}}, {"save-file", {"ctrl++"}}}}});
  EXPECT_EQ(active(r, "save-file"), (Texts{"Ctrl+Plus"}));
  EXPECT_TRUE(active(r, "italic").empty());
  // zoom-in's default loses to both stored ones; italic's loss is reported first.
  EXPECT_EQ(warning_texts(r),
            (Texts{"Ctrl++ for “Italic” conflicts with an existing binding and is inactive; its saved configuration "
                   "is preserved.",
                   "Ctrl++ for “Zoom in” conflicts with an existing binding and is inactive; its saved configuration "
                   "is preserved."}));
  EXPECT_EQ(fired("ctrl-+", {"Workspace"}), "workspace::Save");
}

TEST_F(ShortcutKeymapTest, BuiltInBindingsComeFirst) {
  // The text fields' Ctrl+Left holds where the workspace scope does; the editor's
  // Ctrl+Left is a KovaMark binding, which scope 2 also meets.
  const auto& r = load(PrefsJson{{"__windows", {{"find", {"Ctrl+Left"}}, {"bold", {"Ctrl+Right", "Ctrl+J"}}}}});
  EXPECT_TRUE(active(r, "find").empty());
  EXPECT_EQ(active(r, "bold"), (Texts{"Ctrl+J"}));
  EXPECT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(fired("ctrl-left", {"Workspace", "TextField"}), "text_field::FieldHome");
  EXPECT_EQ(fired("ctrl-right", {"Workspace", "KovaMark"}), "editor::MoveWordRight");
  // The keymap still holds the built-in tables in full (the editor's with the context menu's nine,
  // the text field's, the title bar's F10 and Alt letters and the window's F6 pair), ahead of
  // the commands.
  const auto& all = framework::App::get().keymap().bindings();
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].user, i >= 65) << i;
}

TEST_F(ShortcutKeymapTest, AValueThatIsNotAnObjectCountsAsEmpty) {
  for (const PrefsJson& prefs : {PrefsJson(), PrefsJson("x"), PrefsJson::array(), PrefsJson{{"__windows", 1}}}) {
    const auto& r = load(prefs);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(active(r, "redo"), (Texts{"Ctrl+Y", "Ctrl+Shift+Z"}));
  }
}

}  // namespace
}  // namespace kova::shortcuts::test
