// Key contexts as sets: the settings page's probe stacks against the five
// shortcut scopes and the text field's own predicate.
#include <gtest/gtest.h>

#include "framework/keymap.h"

using namespace kova::framework;

namespace {

// These are the columns of kDepth, in the same order: a scope added here needs a new column there
// and a higher bound in the inner loop below.
const char* const kScopes[] = {
    "!ShortcutRecorder",
    "Workspace && !ShortcutRecorder",
    "(Workspace || KovaMark) && !TextField && !ShortcutRecorder",
    "KovaMark && !TextField && !ShortcutRecorder",
    "(KovaMark || Outline) && !TextField && !ShortcutRecorder",
    "TextField",
};

// These are the rows of kDepth. Each stack runs from the outermost entry to the innermost, so in
// {"Workspace", "KovaMark"} KovaMark stands at depth 2.
const ContextStack kProbes[] = {
    {"Workspace"},
    {"Workspace", "KovaMark"},
    {"Workspace", "Outline"},
    {"Workspace", "TextField"},
    {"Workspace", "KovaMark", "TextField"},
    {"KovaMark"},
    {"Settings", "TextField"},
    {"Settings"},
};

// Checked before a cell is turned into a size_t, where -1 would become a huge depth.
constexpr int N = -1;  // does not hold
// Depth per probe stack (rows) and scope (columns).
const int kDepth[8][6] = {
    {1, 1, 1, N, N, N},
    {2, 1, 2, 2, 2, N},
    {2, 1, 1, N, 2, N},
    {2, 1, N, N, N, 2},
    {3, 1, N, N, N, 3},
    {1, N, 1, 1, 1, N},
    {2, N, N, N, N, 2},
    {1, N, N, N, N, N},
};

// A depth counts from 1 at the outermost entry and names the deepest entry where the predicate
// holds. For {"Workspace", "KovaMark"} the first scope gives 2 but the second gives 1, since only
// the outer entry is Workspace. A negated name is looked for in the whole stack: the inner
// TextField rules out the third scope for {"Workspace", "TextField"}, although Workspace matches.
TEST(KeyContexts, ProbeStacksAgainstScopes) {
  for (int s = 0; s < 8; ++s) {
    for (int p = 0; p < 6; ++p) {
      auto predicate = ContextPredicate::parse(kScopes[p]);
      ASSERT_TRUE(predicate) << kScopes[p];
      auto depth = predicate->match_depth(kProbes[s]);
      if (kDepth[s][p] == N) {
        EXPECT_FALSE(depth) << "stack " << s + 1 << ", " << kScopes[p];
      } else {
        EXPECT_EQ(depth, std::optional<size_t>(kDepth[s][p])) << "stack " << s + 1 << ", " << kScopes[p];
      }
    }
  }
}

struct SetCase {
  const char* predicate;
  ContextStack stack;
  // Empty when the predicate must hold nowhere in the stack.
  std::optional<size_t> depth;
};

// Names joined by && must meet in one entry, so Settings and ShortcutRecorder split over two
// entries fail. The != test needs the key to be there: mode=auto passes, an entry without mode
// does not.
TEST(KeyContexts, ContextsAreSetsWithValues) {
  const SetCase cases[] = {
      // One widget declaring two identifiers satisfies each of them.
      {"ShortcutRecorder", {"Settings ShortcutRecorder"}, 1},
      {"Settings", {"Settings ShortcutRecorder"}, 1},
      {"!ShortcutRecorder", {"Settings ShortcutRecorder"}, std::nullopt},
      {"!ShortcutRecorder", {"Workspace", "Settings ShortcutRecorder"}, std::nullopt},
      {"Settings && ShortcutRecorder", {"Settings ShortcutRecorder"}, 1},
      {"Settings && ShortcutRecorder", {"Settings", "ShortcutRecorder"}, std::nullopt},
      {"mode == full", {"Editor mode=full"}, 1},
      {"mode == full", {"Editor mode=auto"}, std::nullopt},
      {"mode != full", {"Editor mode=auto"}, 1},
      {"mode != full", {"Editor"}, std::nullopt},
      {"Editor && mode == full", {"Workspace", "Editor mode=full", "TextField"}, 2},
      {"Workspace && !(mode == full)", {"Workspace", "Editor mode=full"}, std::nullopt},
  };
  for (const auto& c : cases) {
    ParseError error;
    auto p = ContextPredicate::parse(c.predicate, &error);
    ASSERT_TRUE(p) << c.predicate << ": " << error.message;
    EXPECT_EQ(p->match_depth(c.stack), c.depth) << c.predicate;
  }
}

TEST(KeyContexts, ParseAndPrintEntries) {
  // Extra spaces fall away and the second Settings is dropped; the rest print in the order they
  // first appeared.
  KeyContext c = KeyContext::parse("  Settings ShortcutRecorder mode=full Settings ");
  EXPECT_TRUE(c.contains("Settings"));
  EXPECT_TRUE(c.contains("ShortcutRecorder"));
  // A key that carries a value is not an identifier, so only value() finds it.
  EXPECT_FALSE(c.contains("mode"));
  EXPECT_EQ(c.value("mode"), std::optional<std::string_view>("full"));
  EXPECT_EQ(c.to_string(), "Settings ShortcutRecorder mode=full");
  EXPECT_TRUE(KeyContext::parse("   ").empty());
  for (const char* bad : {"mode ==", "== full", "mode = full"}) {
    EXPECT_FALSE(ContextPredicate::parse(bad)) << bad;
  }
}

// The word secondary reads as ctrl and prints back as ctrl. A plus sign after the last hyphen is
// the key itself, and a space parts the strokes of a sequence.
TEST(Keystrokes, SecondaryAndFnParse) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* label;
  } cases[] = {
      {"secondary-a", "ctrl-a", "Ctrl+A"},
      {"secondary-left", "ctrl-left", "Ctrl+Left"},
      {"fn-f5", "fn-f5", "Fn+F5"},
      {"ctrl-alt-shift-fn-k", "ctrl-alt-shift-fn-k", "Ctrl+Alt+Shift+Fn+K"},
      {"ctrl-+", "ctrl-+", "Ctrl+Plus"},
      {"alt-shift-5", "alt-shift-5", "Alt+Shift+5"},
      {"ctrl-k ctrl-s", "ctrl-k ctrl-s", "Ctrl+K Ctrl+S"},
      {"ctrl-pagedown", "ctrl-pagedown", "Ctrl+Pagedown"},
  };
  for (const auto& c : cases) {
    ParseError err;
    auto seq = parse_keystrokes(c.text, &err);
    ASSERT_TRUE(seq) << c.text << ": " << err.message;
    EXPECT_EQ(to_string(*seq), c.canonical);
    EXPECT_EQ(display_label(*seq), c.label);
  }
}

}  // namespace
