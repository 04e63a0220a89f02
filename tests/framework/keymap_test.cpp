/*
 * Checks how key bindings are parsed, stored and chosen. Text is turned into key sequences and
 * context predicates, a binding joins these with a registered action name, and the keymap matches
 * typed keys against a stack of context names running from outermost to innermost. The match depth
 * of a predicate decides between bindings for the same keys, and order and the user flag settle
 * ties. Action names have to be registered before a binding can use them, which the keymap fixture
 * does ahead of each test.
 */
#include <gtest/gtest.h>

#include "framework/actions.h"
#include "framework/app.h"
#include "framework/keymap.h"

using namespace kova::framework;

namespace {

struct PredicateCase {
  std::string predicate;
  std::vector<std::string> stack;
  // The length of the longest stack prefix the predicate matches, or nullopt if it matches none.
  // Zero is a match, the weakest one, so it must not be confused with nullopt.
  std::optional<size_t> depth;
};

class PredicateTest : public ::testing::TestWithParam<PredicateCase> {};

TEST_P(PredicateTest, MatchDepth) {
  const auto& c = GetParam();
  ParseError err;
  auto p = ContextPredicate::parse(c.predicate, &err);
  ASSERT_TRUE(p) << err.message;
  EXPECT_EQ(p->match_depth(c.stack), c.depth) << c.predicate;
}

const std::vector<std::string> kEditor = {"Workspace", "KovaMark"};
const std::vector<std::string> kFieldInEditor = {"Workspace", "KovaMark", "TextField"};

// A plain name is compared with the innermost name of a prefix, while a negated one is looked for
// in the whole stack. So "KovaMark && !TextField" fails on the field stack, although its prefix of
// length 2 ends in KovaMark and holds no TextField.
INSTANTIATE_TEST_SUITE_P(
    Table, PredicateTest,
    ::testing::Values(
        PredicateCase{"", kEditor, 0},
        PredicateCase{"Workspace", kEditor, 1},
        PredicateCase{"KovaMark", kEditor, 2},
        PredicateCase{"KovaMark", kFieldInEditor, 2},
        PredicateCase{"TextField", kEditor, std::nullopt},
        PredicateCase{"KovaMark && !TextField", kEditor, 2},
        PredicateCase{"KovaMark && !TextField", kFieldInEditor, std::nullopt},
        PredicateCase{"(Workspace || KovaMark) && !TextField && !ShortcutRecorder", kEditor, 2},
        PredicateCase{"(Workspace || KovaMark) && !TextField && !ShortcutRecorder", {"Workspace"}, 1},
        PredicateCase{"(Workspace || KovaMark) && !TextField && !ShortcutRecorder", kFieldInEditor, std::nullopt},
        PredicateCase{"!TextField", {}, 0},
        PredicateCase{"Workspace && KovaMark", kEditor, std::nullopt},  // one prefix's innermost has one name
        PredicateCase{"!(Outline)", kEditor, 2},
        PredicateCase{"Workspace || Outline", {"Workspace", "Outline"}, 2}));

TEST(PredicateParse, RejectsMalformed) {
  for (const char* bad : {"(Workspace", "Workspace &&", "&& KovaMark", "Workspace )", "!", "A | B"}) {
    ParseError err;
    EXPECT_FALSE(ContextPredicate::parse(bad, &err)) << bad;
    EXPECT_FALSE(err.message.empty()) << bad;
  }
}

TEST(Keystrokes, ParseAndPrint) {
  struct Case {
    // The canonical form puts ctrl before shift and lowers the case of keys, so "ctrl-A" does not
    // imply shift. A space separates the strokes of a sequence, and in "ctrl--" the last dash is
    // the key itself.
    const char* text;
    const char* canonical;
  } cases[] = {
      {"ctrl-shift-left", "ctrl-shift-left"},
      {"shift-ctrl-left", "ctrl-shift-left"},
      {"alt-enter", "alt-enter"},
      {"ctrl-k ctrl-s", "ctrl-k ctrl-s"},
      {"ctrl--", "ctrl--"},
      {"ctrl-=", "ctrl-="},
      {"F5", "f5"},
      {"ctrl-A", "ctrl-a"},
      {"super-,", "super-,"},
  };
  for (const auto& c : cases) {
    ParseError err;
    auto seq = parse_keystrokes(c.text, &err);
    ASSERT_TRUE(seq) << c.text << ": " << err.message;
    EXPECT_EQ(to_string(*seq), c.canonical);
  }
}

TEST(Keystrokes, RefusesUnknownKeysWithMessage) {
  for (const char* bad : {"ctrl-foo", "hyper-a", "", "ctrl-f25"}) {
    ParseError err;
    EXPECT_FALSE(parse_keystrokes(bad, &err)) << bad;
    EXPECT_FALSE(err.message.empty());
  }
  ParseError err;
  parse_keystrokes("ctrl-foo", &err);
  EXPECT_EQ(err.message, "unknown key \"foo\" in \"ctrl-foo\"");
}

class KeymapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& actions = App::get().actions();
    for (const char* a : {"editor::Undo", "workspace::Save", "text_field::FieldSelectAll", "editor::Chord"}) {
      actions.register_action(a);
    }
  }
  // Dereferences the parse result unchecked, so pass only text that parses.
  static KeySequence keys(const char* s) { return *parse_keystrokes(s); }
  Keymap map;
};

TEST_F(KeymapTest, DeepestContextThenLaterWins) {
  // add returns an error message on failure and something that tests false on success, hence
  // ASSERT_FALSE.
  ASSERT_FALSE(map.add("ctrl-a", "workspace::Save", "Workspace"));
  ASSERT_FALSE(map.add("ctrl-a", "text_field::FieldSelectAll", "TextField"));
  ASSERT_FALSE(map.add("ctrl-z", "editor::Undo", "KovaMark"));
  ASSERT_FALSE(map.add("ctrl-z", "workspace::Save", "KovaMark", nullptr, /*user=*/true));

  // TextField matches at depth 3 and Workspace at depth 1, so the field's binding wins. Without
  // the field in the stack only the Workspace one is left.
  EXPECT_EQ(map.match(keys("ctrl-a"), {"Workspace", "KovaMark", "TextField"}).binding->action,
            "text_field::FieldSelectAll");
  EXPECT_EQ(map.match(keys("ctrl-a"), {"Workspace", "KovaMark"}).binding->action, "workspace::Save");
  // The user binding shadows the built-in one of equal depth.
  EXPECT_EQ(map.match(keys("ctrl-z"), {"Workspace", "KovaMark"}).binding->action, "workspace::Save");
  map.clear_user_bindings();
  EXPECT_EQ(map.match(keys("ctrl-z"), {"Workspace", "KovaMark"}).binding->action, "editor::Undo");
  EXPECT_EQ(map.match(keys("ctrl-z"), {"Workspace"}).binding, nullptr);
}

TEST_F(KeymapTest, BuiltInAddedAfterUserStaysBehindIt) {
  // Both bindings have an empty context and so equal depth. By order alone the later built-in
  // would win; the user flag has to outrank it.
  ASSERT_FALSE(map.add("ctrl-s", "editor::Undo", "", nullptr, /*user=*/true));
  ASSERT_FALSE(map.add("ctrl-s", "workspace::Save"));
  EXPECT_EQ(map.match(keys("ctrl-s"), {"Workspace"}).binding->action, "editor::Undo");
}

TEST_F(KeymapTest, SequencesReportPartialMatches) {
  ASSERT_FALSE(map.add("ctrl-k ctrl-s", "editor::Chord", "Workspace"));
  auto first = map.match(keys("ctrl-k"), {"Workspace"});
  EXPECT_EQ(first.binding, nullptr);
  // Partial tells the caller that a longer sequence may still follow. It depends on the context
  // too: under Outline the same ctrl-k begins nothing.
  EXPECT_TRUE(first.partial);
  EXPECT_EQ(map.match(keys("ctrl-k ctrl-s"), {"Workspace"}).binding->action, "editor::Chord");
  EXPECT_FALSE(map.match(keys("ctrl-k"), {"Outline"}).partial);
}

TEST_F(KeymapTest, RefusesUnknownActionAndBadContext) {
  EXPECT_EQ(map.add("ctrl-q", "workspace::Nope"), "unknown action \"workspace::Nope\"");
  EXPECT_TRUE(map.add("ctrl-q", "workspace::Save", "(Workspace"));
  // A refused add leaves no half-made binding behind.
  EXPECT_TRUE(map.bindings().empty());
}

TEST_F(KeymapTest, MakeBindingChecksWithoutAdding) {
  // Runs the same checks as add but hands the binding, or the error, to the caller and leaves the
  // map alone.
  auto made = make_binding("ctrl-shift-k", "workspace::Save", "Workspace && !TextField", nullptr, /*user=*/true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->keys, keys("ctrl-shift-k"));
  EXPECT_EQ(made->context.text(), "Workspace && !TextField");
  EXPECT_TRUE(made->user);
  EXPECT_EQ(make_binding("ctrl-esc", "workspace::Save").error(), "unknown key \"esc\" in \"ctrl-esc\"");
  EXPECT_EQ(make_binding("ctrl-q", "workspace::Nope").error(), "unknown action \"workspace::Nope\"");
  EXPECT_FALSE(make_binding("ctrl-q", "workspace::Save", "(Workspace"));
  EXPECT_TRUE(map.bindings().empty());
}

TEST(ActionNames, WellFormed) {
  EXPECT_TRUE(ActionRegistry::well_formed("workspace::Save"));
  EXPECT_TRUE(ActionRegistry::well_formed("text_field::FieldSelectAll"));
  EXPECT_TRUE(ActionRegistry::well_formed("kova_mark::list::Indent"));
  // A name needs at least two parts joined by "::", lower case in front and a capitalised last
  // one; empty parts and stray colons are refused.
  for (const char* bad : {"Save", "workspace::save", "Workspace::Save", "workspace:::Save", "::Save", "a::"}) {
    EXPECT_FALSE(ActionRegistry::well_formed(bad)) << bad;
  }
}

}  // namespace
