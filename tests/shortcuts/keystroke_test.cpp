/*
 * Follows a shortcut from text to finished binding. parse_keystroke turns text into a display form
 * and a keystroke form, check_reserved takes a key press and turns down the system's chords first,
 * build_binding adds an action and the context of a scope, and bindings_conflict compares two
 * results. Refusals come back as values with a message key, so most cases compare keys and not
 * wording. The last two tests run on ShortcutKeymapTest, since they register actions with the
 * application before they build bindings.
 */
#include <gtest/gtest.h>

#include <string>

#include "shortcut_fixture.h"
#include "shortcuts/keystroke.h"

namespace kova::shortcuts::test {
namespace {

// A row with a display form expects success; a row without one expects a refusal and has to fill
// in error, because the test compares the key with it.
struct ParseCase {
  const char* text;
  const char* display;    // null when refused
  const char* keystroke;  // null: not checked
  const char* error = nullptr;
};

class ParseKeystroke : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseKeystroke, DisplayAndKeystrokeFormsOrTheRefusal) {
  const ParseCase& c = GetParam();
  auto parsed = parse_keystroke(c.text);
  if (c.display) {
    // The streamed part runs only on failure, so error() is read only when there is one. The
    // ASSERT also ends the test before the lines below dereference a refused result.
    ASSERT_TRUE(parsed) << parsed.error().key();
    EXPECT_EQ(parsed->display, c.display);
    if (c.keystroke) {
      EXPECT_EQ(parsed->keystroke, c.keystroke);
    }
  } else {
    ASSERT_FALSE(parsed) << parsed->display;
    EXPECT_EQ(parsed.error().key(), c.error);
    // A grammar refusal is a fixed message without arguments, unlike the keymap's refusal further
    // down, which names the key.
    EXPECT_TRUE(parsed.error().args().empty());
  }
}

// The general refusal; a repeated modifier has a key of its own.
constexpr const char* kInvalid = "shortcuts.invalidCombination";

// Aliases and any order of modifiers lead to one form: "Shift+Ctrl+K" gives "Ctrl+Shift+K". A plus
// after the separator is the key itself, so "Ctrl++" gives "ctrl-+", while "Ctrl++K" is refused.
// Repeats are found after aliases are resolved, which is why "Ctrl+Control+K" counts as a
// duplicate. F3 may stand alone or with Shift, but a letter needs Ctrl or Alt: "Shift+A" and
// "Fn+A" are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKeystroke,
    ::testing::Values(ParseCase{"ctrl+shift+k", "Ctrl+Shift+K", "ctrl-shift-k"},
                      ParseCase{"Shift+Ctrl+K", "Ctrl+Shift+K", "ctrl-shift-k"},
                      ParseCase{"Control+Option+Q", "Ctrl+Alt+Q", "ctrl-alt-q"},
                      ParseCase{"⌃⌥k", "Ctrl+Alt+K", "ctrl-alt-k"},
                      ParseCase{"Ctrl++", "Ctrl+Plus", "ctrl-+"},
                      ParseCase{"Ctrl+Plus", "Ctrl+Plus", "ctrl-+"},
                      ParseCase{"ctrl+enter", "Ctrl+Enter", "ctrl-enter"},
                      ParseCase{"ctrl+pagedown", "Ctrl+Pagedown", "ctrl-pagedown"},
                      ParseCase{"F3", "F3", "f3"},
                      ParseCase{"shift+f3", "Shift+F3", "shift-f3"},
                      ParseCase{"alt+shift+5", "Alt+Shift+5", "alt-shift-5"},
                      ParseCase{"Ctrl+\\", "Ctrl+\\", "ctrl-\\"},
                      ParseCase{"  ctrl+alt+-\t", "Ctrl+Alt+-", "ctrl-alt--"},
                      ParseCase{"Ctrl+Fn+F12", "Ctrl+Fn+F12", "ctrl-fn-f12"},
                      ParseCase{"ctrl+é", "Ctrl+É", "ctrl-é"},
                      ParseCase{"Ctrl+Control+K", nullptr, nullptr, "shortcuts.duplicateModifiers"},
                      ParseCase{"Alt+Option+Alt+K", nullptr, nullptr, "shortcuts.duplicateModifiers"},
                      ParseCase{"Cmd+K", nullptr, nullptr, kInvalid},
                      ParseCase{"Command+K", nullptr, nullptr, kInvalid},
                      ParseCase{"⌘K", nullptr, nullptr, kInvalid},
                      ParseCase{"Shift+A", nullptr, nullptr, kInvalid},
                      ParseCase{"A", nullptr, nullptr, kInvalid},
                      ParseCase{"Fn+A", nullptr, nullptr, kInvalid},
                      ParseCase{"Enter", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+F13", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+F01", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+Esc", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+Insert", nullptr, nullptr, kInvalid},
                      ParseCase{"", nullptr, nullptr, kInvalid},
                      ParseCase{"+", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl++K", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+ ", nullptr, nullptr, kInvalid},
                      ParseCase{"Ctrl+ab", nullptr, nullptr, kInvalid}));

// The limit of 40 applies to the text as given, so blanks that trimming would drop still count.
TEST(ParseKeystrokeLength, CountsCharactersBeforeTrimming) {
  // 41 characters, of which trimming would leave 6.
  EXPECT_EQ(parse_keystroke("Ctrl+K" + std::string(35, ' ')).error().key(), "shortcuts.maxLength");
  // 40 characters, the symbols counting as one each, are still read.
  auto forty = parse_keystroke("⌃⌥K" + std::string(37, ' '));
  // In UTF-8 the two symbols take three bytes each, so this text has 3 + 3 + 1 + 37 = 44 bytes; a
  // limit counted in bytes would refuse it.
  ASSERT_TRUE(forty);
  EXPECT_EQ(forty->display, "Ctrl+Alt+K");
  // One blank more makes 3 + 38 = 41 characters.
  EXPECT_EQ(parse_keystroke("⌃⌥K" + std::string(38, ' ')).error().key(), "shortcuts.maxLength");
}

// Shift does not free a reserved chord: Alt+F4 and Ctrl+Alt+Delete are refused with and without
// it. Ctrl does matter, as Ctrl+Alt+F4 passes, and Ctrl+Delete passes for want of Alt. Both
// presses with super are refused, whatever their key.
TEST(CheckReserved, RefusesTheSystemsChordsAndParsesTheRest) {
  struct Case {
    framework::Keystroke press;
    const char* display;  // null: refused with `error`
    const char* error = nullptr;
  };
  // The flags go by position, so press("k", true, false, false, true) is Ctrl and super with K. Fn
  // has no parameter and is set by hand below.
  auto press = [](const char* key, bool ctrl, bool alt, bool shift = false, bool super = false) {
    framework::Keystroke k;
    k.key = key;
    k.ctrl = ctrl;
    k.alt = alt;
    k.shift = shift;
    k.super = super;
    return k;
  };
  const char* const reserved = "shortcuts.systemReserved";
  const Case cases[] = {
      {press("f4", false, true), nullptr, reserved},
      {press("f4", false, true, true), nullptr, reserved},
      {press("delete", true, true), nullptr, reserved},
      {press("delete", true, true, true), nullptr, reserved},
      {press("k", true, false, false, true), nullptr, reserved},
      {press("f5", false, false, false, true), nullptr, reserved},
      {press("f4", true, true), "Ctrl+Alt+F4"},
      {press("f4", false, false), "F4"},
      {press("delete", true, false), "Ctrl+Delete"},
      {press("delete", false, true), "Alt+Delete"},
      {press("+", true, false), "Ctrl+Plus"},
      {press("pagedown", true, false, true), "Ctrl+Shift+Pagedown"},
      // What the grammar refuses comes back as it stands.
      {press("a", false, false, true), nullptr, "shortcuts.invalidCombination"},
      {press("escape", true, false), nullptr, "shortcuts.invalidCombination"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press.to_string());
    auto got = check_reserved(c.press);
    if (c.display) {
      ASSERT_TRUE(got) << got.error().key();
      EXPECT_EQ(got->display, c.display);
    } else {
      ASSERT_FALSE(got) << got->display;
      EXPECT_EQ(got.error().key(), c.error);
    }
  }
  // Starts as the reserved Alt+F4; adding Ctrl takes it out of the reserved set, and Fn is shown
  // after Alt.
  framework::Keystroke fn = press("f4", false, true);
  fn.ctrl = true;
  fn.fn = true;
  EXPECT_EQ(check_reserved(fn)->display, "Ctrl+Alt+Fn+F4");
}

TEST_F(ShortcutKeymapTest, BuildBindingTakesTheScopeAndReportsRefusals) {
  register_actions(framework::App::get().actions());
  auto bold = build_binding("ctrl+b", "workspace::Bold", 2);
  ASSERT_TRUE(bold);
  EXPECT_EQ(framework::to_string(bold->keys), "ctrl-b");
  // Scope 2 becomes this predicate. Its !TextField part is what keeps such a binding from meeting
  // a text field's own in the conflict test below.
  EXPECT_EQ(bold->context.text(), "(Workspace || KovaMark) && !TextField && !ShortcutRecorder");
  EXPECT_TRUE(bold->user);

  EXPECT_EQ(build_binding("Ctrl", "workspace::Bold", 2).error().key(), "shortcuts.invalidCombination");
  // Parsed, but the keymap has no key for it.
  auto refused = build_binding("Ctrl+é", "workspace::Bold", 2);
  ASSERT_FALSE(refused);
  // The message quotes the keystroke form "ctrl-é", not the text as typed, because the refusal
  // comes after parsing.
  EXPECT_EQ(en_us(refused.error()), "Could not recognize the shortcut: unknown key \"é\" in \"ctrl-é\"");
}

// For a conflict, the keys must be equal, the actions must differ and the two contexts must be
// able to hold together. Equal scope numbers are not needed.
TEST_F(ShortcutKeymapTest, ConflictsFollowTheProbeStacks) {
  register_actions(framework::App::get().actions());
  framework::App::get().actions().register_action("text_field::FieldCopy");
  framework::App::get().actions().register_action("text_field::FieldCut");
  // Builds as for a user's shortcut, from display text and a scope number; builtin below takes the
  // keystroke form and a context predicate directly.
  auto command = [](const char* keys, const char* action, std::uint8_t scope) {
    return build_binding(keys, action, scope).value();
  };
  auto builtin = [](const char* keys, const char* action, const char* context) {
    return framework::make_binding(keys, action, context).value();
  };
  const auto find = command("Ctrl+K", "workspace::ToggleFind", 1);
  const auto bold = command("Ctrl+K", "workspace::Bold", 2);
  const auto copy = command("Ctrl+K", "editor::Copy", 3);
  const auto quit = command("Ctrl+K", "workspace::Quit", 0);
  EXPECT_TRUE(bindings_conflict(find, bold));
  EXPECT_TRUE(bindings_conflict(find, copy));
  EXPECT_TRUE(bindings_conflict(quit, copy));
  // Same action, or different keys: never.
  EXPECT_FALSE(bindings_conflict(bold, command("Ctrl+K", "workspace::Bold", 2)));
  // Here the actions differ too, so only the keys can rule the conflict out.
  EXPECT_FALSE(bindings_conflict(bold, command("Ctrl+J", "workspace::Italic", 2)));

  // A text field's built-in binding meets only the scopes that hold inside fields.
  const auto field = builtin("ctrl-k", "text_field::FieldCopy", "TextField");
  // The field's context needs TextField and scope 2 excludes it, so no context stack satisfies
  // both.
  EXPECT_FALSE(bindings_conflict(field, bold));
  EXPECT_FALSE(bindings_conflict(field, copy));
  EXPECT_FALSE(bindings_conflict(field, command("Ctrl+K", "editor::Undo", 4)));
  EXPECT_TRUE(bindings_conflict(field, find));
  EXPECT_TRUE(bindings_conflict(field, quit));
  // A binding without a context holds everywhere.
  EXPECT_TRUE(bindings_conflict(builtin("ctrl-k", "text_field::FieldCut", ""), copy));
}

}  // namespace
}  // namespace kova::shortcuts::test
