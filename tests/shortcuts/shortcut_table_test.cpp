#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/actions.h"
#include "i18n/interface_texts.h"
#include "shortcut_fixture.h"
#include "shortcuts/keystroke.h"
#include "shortcuts/shortcut_table.h"

namespace kova::shortcuts::test {
namespace {

TEST(ShortcutTable, RowsAreWellFormed) {
  const auto table = commands();
  ASSERT_EQ(table.size(), 74u);
  std::set<std::string_view> ids;
  const std::set<std::string_view> groups = {"files", "editing", "search", "format", "insert", "view"};
  for (const auto& c : table) {
    SCOPED_TRACE(std::string(c.id));
    EXPECT_TRUE(ids.insert(c.id).second) << "repeated id";
    EXPECT_EQ(find_command(c.id), &c);
    EXPECT_EQ(&table[command_index(c)], &c);
    EXPECT_TRUE(groups.count(c.group));
    EXPECT_LT(c.scope, kScopeCount);
    EXPECT_TRUE(framework::ActionRegistry::well_formed(std::string(c.action)));
    EXPECT_NE(i18n::app_text("en-US", c.label_key), c.label_key) << "label key missing from the catalogue";
    // Every default is already in display form.
    for (std::string_view d : c.default_texts()) {
      auto parsed = parse_keystroke(d);
      ASSERT_TRUE(parsed) << d;
      EXPECT_EQ(parsed->display, d);
    }
  }
  EXPECT_EQ(find_command("no-such-command"), nullptr);
  EXPECT_EQ(table.front().id, "new-file");
  EXPECT_EQ(table.back().id, "quit");
}

TEST(ShortcutTable, ScopesParseAsContextPredicates) {
  for (std::uint8_t s = 0; s < kScopeCount; ++s) {
    EXPECT_TRUE(framework::ContextPredicate::parse(std::string(scope_predicate(s)))) << int(s);
    EXPECT_NE(i18n::app_text("en-US", scope_label_key(s)), scope_label_key(s));
  }
}

// The defaults load without a warning: none conflicts with another or with the
// built-in tables, none is refused by the keymap, and each fires its action.
TEST_F(ShortcutKeymapTest, DefaultsLoadCompleteAndActive) {
  const auto& registry = load(PrefsJson::object());
  for (const auto& w : registry.warnings) ADD_FAILURE() << en_us(w);
  ASSERT_EQ(registry.bindings.size(), 74u);
  std::size_t count = 0;
  for (const auto& c : commands()) {
    EXPECT_EQ(registry.bindings[command_index(c)], default_bindings(c)) << c.id;
    count += registry.bindings[command_index(c)].size();
  }
  const auto& all = framework::App::get().keymap().bindings();
  // The editor's 33 and its context menu's 9, the text field's 15, the title bar's F10 and five
  // Alt letters and the window's F6 and Shift+F6 come first.
  ASSERT_EQ(all.size(), 33u + 9u + 15u + 6u + 2u + count);
  for (std::size_t i = 65; i < all.size(); ++i) EXPECT_TRUE(all[i].user);

  EXPECT_EQ(fired("ctrl-s", {"Workspace"}), "workspace::Save");
  EXPECT_EQ(fired("ctrl-+", {"Workspace"}), "workspace::ZoomIn");
  EXPECT_EQ(fired("ctrl-\\", {"Workspace", "KovaMark"}), "workspace::ClearFormatting");
  EXPECT_EQ(fired("ctrl-enter", {"Workspace", "KovaMark"}), "kova_mark::ParagraphAfter");
  EXPECT_EQ(fired("ctrl-z", {"Workspace", "Outline"}), "editor::Undo");
  // Bold stays out of text fields, where the field's own Ctrl+C stays too.
  EXPECT_EQ(fired("ctrl-b", {"Workspace", "TextField"}), "");
  EXPECT_EQ(fired("ctrl-c", {"Workspace", "KovaMark", "TextField"}), "text_field::FieldCopy");
  EXPECT_EQ(fired("ctrl-c", {"Workspace", "KovaMark"}), "editor::Copy");
  EXPECT_EQ(fired("ctrl-q", {"Settings", "ShortcutRecorder"}), "");
  // The pane keys reach a card outside the workspace, but not a chord being recorded.
  EXPECT_EQ(fired("f6", {"Workspace", "KovaMark"}), "workspace::FocusNextPane");
  EXPECT_EQ(fired("shift-f6", {}), "workspace::FocusPreviousPane");
  EXPECT_EQ(fired("f6", {"Settings", "ShortcutRecorder"}), "");
}

TEST_F(ShortcutKeymapTest, LabelsBeforeAndAfterTheFirstPass) {
  EXPECT_EQ(framework::App::get().try_global<ShortcutRegistry>(), nullptr);
  EXPECT_EQ(shortcut_label("redo"), "Ctrl+Y / Ctrl+Shift+Z");
  EXPECT_EQ(shortcut_label("zoom-in"), "Ctrl++");
  EXPECT_EQ(bindings_for_command("zoom-in"), std::vector<std::string>{"Ctrl+Plus"});
  EXPECT_EQ(shortcut_label("highlight"), "");
  EXPECT_TRUE(bindings_for_command("no-such-command").empty());
  load(PrefsJson{{"__windows", {{"redo", {"Ctrl+Alt+Y"}}}}});
  EXPECT_EQ(shortcut_label("redo"), "Ctrl+Alt+Y");
  EXPECT_EQ(shortcut_label("zoom-in"), "Ctrl++");
}

}  // namespace
}  // namespace kova::shortcuts::test
