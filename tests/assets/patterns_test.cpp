/*
 * Checks the pattern table and the calls built on it: lookup by name or number, compilation,
 * searching, and tests on single characters. Each row names an engine, which decides whether a
 * compiled ICU or RE2 object is asked for, while search and find_all take just the id and UTF-8
 * text. The expectations fix the details in which regex engines differ, such as white space,
 * digits and the end of the text.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>
#include <unicode/regex.h>

#include <string>
#include <thread>
#include <vector>

#include "app/patterns.h"

using kova::patterns::Id;
namespace patterns = kova::patterns;

// Comparing addresses shows that a second request returns the same compiled object. Rows whose
// engine is neither ICU nor RE2 skip that step and are checked for lookup only, by name and by the
// id written in decimal. With 18 rows, "19" finds nothing.
TEST(Patterns, AllEighteenCompileOnce) {
  ASSERT_EQ(patterns::table().size(), 18u);
  for (const patterns::Info& i : patterns::table()) {
    SCOPED_TRACE(std::string(i.name));
    if (i.engine == patterns::Engine::Icu) {
      const icu::RegexPattern& p = patterns::compiled(i.id);
      EXPECT_EQ(&p, &patterns::compiled(i.id));
    } else if (i.engine == patterns::Engine::Re2) {
      const re2::RE2& p = patterns::compiled_re2(i.id);
      EXPECT_TRUE(p.ok());
      EXPECT_EQ(&p, &patterns::compiled_re2(i.id));
      // Every lint pattern runs with RE2.
      EXPECT_TRUE(i.module.starts_with("text_document/markdown_lint/"));
    }
    EXPECT_EQ(patterns::find_id(i.name), i.id);
    EXPECT_EQ(patterns::find_id(std::to_string(static_cast<int>(i.id))), i.id);
  }
  EXPECT_EQ(patterns::info(Id::GraphemeExtend).source, R"(\p{gcb=Extend})");
  EXPECT_EQ(patterns::info(Id::ExtendedPictographic).source, R"(\p{Extended_Pictographic})");
  EXPECT_FALSE(patterns::find_id("19"));
  EXPECT_FALSE(patterns::find_id("nothing"));
}

TEST(Patterns, ConcurrentFirstUseBuildsOneValue) {
  // Sized before the threads start: each thread writes its own slot, so no lock is needed and the
  // vector never reallocates under them.
  std::vector<const icu::RegexPattern*> seen(8);
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while the threads run.
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] { seen[t] = &patterns::compiled(Id::HanScript); });
  // The joins must come before the comparison, as they make the writes to seen visible to this
  // thread.
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Patterns, MatchTable) {
  struct Case {
    Id id;
    const char* text;
    bool matches;
  };
  // Non-ASCII text is written as UTF-8 bytes. A literal is split where a hex digit follows an
  // escape, as in "\xC2\x9b" "2J"; otherwise the 2 would be read as part of the escape.
  const Case cases[] = {
      {Id::ExtendedPictographic, "ok \xF0\x9F\x98\x80", true},
      {Id::ExtendedPictographic, "plain text", false},
      {Id::GraphemeExtend, "e\xCC\x81", true},  // combining acute
      {Id::GraphemeExtend, "e", false},
      {Id::ReversedLink, "see (text)[https://x]", true},
      {Id::ReversedLink, "a (note)[^1] footnote", false},
      {Id::EntityOrShortcodeAtEnd, "fish &amp;", true},
      {Id::EntityOrShortcodeAtEnd, "smile :joy:", true},
      {Id::EntityOrShortcodeAtEnd, "&amp; x", false},
      {Id::HtmlOpenTag, "<img src=\"a>b\" alt='x'>", true},
      {Id::AriaHiddenAttribute, " ARIA-HIDDEN = \"true\"", true},
      {Id::AriaHiddenAttribute, " aria-hidden=\"false\"", false},
      {Id::AltAttribute, " ALT=", true},
      {Id::TerminalEscape, "\x1b[31mred", true},
      {Id::TerminalEscape, "\xC2\x9b" "2J", true},
      {Id::TerminalEscape, "[31m", false},
      {Id::InvisibleOnly, "\xE2\x80\x8B\xCC\x81", true},  // zero-width space, combining mark
      {Id::InvisibleOnly, "a\xE2\x80\x8B", false},
      {Id::BareUrlOrEmail, "visit WWW.example.com now", true},
      {Id::BareUrlOrEmail, "mail me@example.org", true},
      {Id::BareUrlOrEmail, "nothing here", false},
      {Id::EntityAtEnd, "&#x1F600;", true},
      {Id::ElementOpenTag, "<a\nhref=\"x\">", true},
      {Id::IdOrNameAttribute, " NAME='top'", true},
      {Id::NotSlugCharacter, "abc-\xE4\xB8\xAD def_", false},
      {Id::NotSlugCharacter, "a.b", true},
      {Id::HeadingIdAttribute, "# Title {#intro-part}", true},
      {Id::HeadingIdAttribute, "{#Intro}", false},
      {Id::LineFragment, "#L10-L20", true},
      {Id::LineFragment, "#L3C2-L4C1", true},
      {Id::LineFragment, "#L10-", false},
      {Id::HanScript, "\xE4\xB8\xAD", true},
      {Id::HanScript, "\xE3\x81\x82", false},  // hiragana
      {Id::WordCharacter, "_", true},
      {Id::WordCharacter, "ab", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(patterns::info(c.id).name) + " on " + c.text);
    EXPECT_EQ(patterns::search(c.id, c.text), c.matches);
  }
}

TEST(Patterns, MatchRangesAreUtf8ByteOffsets) {
  // "中a😀文" : 中 is 3 bytes, 😀 4 bytes.
  std::string text = "\xE4\xB8\xAD" "a" "\xF0\x9F\x98\x80" "\xE6\x96\x87";
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  // Ranges are half open. The characters occupy bytes 0-3, 3-4, 4-8 and 8-11, so the two Han
  // characters give {0, 3} and {8, 11}.
  EXPECT_EQ(patterns::find_all(Id::HanScript, text), (Ranges{{0, 3}, {8, 11}}));
  EXPECT_EQ(patterns::find_all(Id::ExtendedPictographic, text), (Ranges{{4, 8}}));
  EXPECT_TRUE(patterns::find_all(Id::GraphemeExtend, text).empty());
  EXPECT_TRUE(patterns::find_all(Id::HanScript, "").empty());
}

// Takes a whole code point, not a byte; letters and digits outside ASCII count as well.
TEST(Patterns, WordCharacterTest) {
  EXPECT_TRUE(patterns::is_word_char(U'a'));
  EXPECT_TRUE(patterns::is_word_char(U'7'));
  EXPECT_TRUE(patterns::is_word_char(U'_'));
  EXPECT_TRUE(patterns::is_word_char(U'中'));
  EXPECT_TRUE(patterns::is_word_char(U'٣'));  // Arabic-Indic digit
  EXPECT_FALSE(patterns::is_word_char(U'-'));
  EXPECT_FALSE(patterns::is_word_char(U' '));
  EXPECT_FALSE(patterns::is_word_char(U'。'));
}

TEST(Patterns, LintPatternsRunWithRe2) {
  std::vector<patterns::Id> lint;
  for (const patterns::Info& i : patterns::table()) {
    if (i.module.starts_with("text_document/markdown_lint/")) lint.push_back(i.id);
  }
  EXPECT_EQ(lint.size(), 14u);
  // Excluding ICU, rather than requiring RE2, leaves room for patterns answered from character
  // properties, the engine InvisibleOnly has.
  for (patterns::Id id : lint) EXPECT_NE(patterns::info(id).engine, patterns::Engine::Icu) << patterns::info(id).name;
  EXPECT_EQ(patterns::info(Id::InvisibleOnly).engine, patterns::Engine::Property);
}

// RE2's own \s covers ASCII only, so re2_source replaces it with the Unicode White_Space
// characters. Outside a class the list gets its own brackets; inside one it is spliced in, since a
// nested "[" would be a plain member. Telling the cases apart means tracking escapes and class
// starts.
TEST(Patterns, Re2SourceWritesWhiteSpaceOut) {
  // The blank after \r is a member of the set, the ordinary space.
  const std::string ws = R"(\t\n\v\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
  struct Case {
    const char* source;
    std::string want;
  } cases[] = {
      {R"(a\sb)", "a[" + ws + "]b"},
      {R"([^\s<>])", "[^" + ws + "<>]"},
      {R"(\\s)", R"(\\s)"},          // an escaped backslash before "s"
      {R"([]\s])", "[]" + ws + "]"},  // "]" first in a class is a member
      {R"(\d+$)", R"(\d+$)"},
  };
  for (const Case& c : cases) EXPECT_EQ(patterns::re2_source(c.source), c.want) << c.source;
}

// These rows would come out differently under ICU rules, where \d takes digits of other scripts
// and "$" also matches before a final line break.
TEST(Patterns, Re2Semantics) {
  struct Case {
    Id id;
    const char* text;
    bool matches;
  } cases[] = {
      {Id::AltAttribute, "\xE3\x80\x80" "alt=", true},          // ideographic space is White_Space
      {Id::AltAttribute, "\xC2\x85" "alt=", true},            // so is NEL
      {Id::AltAttribute, "\xEF\xBB\xBF" "alt=", false},      // the byte-order mark is not
      {Id::LineFragment, "#L12", true},
      {Id::LineFragment, "#L\xD9\xA1\xD9\xA2", false},        // Arabic-Indic digits: \d is ASCII
      {Id::EntityAtEnd, "fish &amp;", true},
      {Id::EntityAtEnd, "fish &amp;\n", false},                 // "$" is the end of the text
      {Id::EntityOrShortcodeAtEnd, "smile :joy:\n", false},
      {Id::HeadingIdAttribute, "{#a\xD9\xA1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(patterns::info(c.id).name) + " on " + c.text);
    EXPECT_EQ(patterns::search(c.id, c.text), c.matches);
  }
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  // Byte offsets, and every match in turn.
  EXPECT_EQ(patterns::find_all(Id::BareUrlOrEmail, "\xE4\xB8\xAD https://a.b x@y.cn"), (Ranges{{4, 15}, {16, 22}}));
  EXPECT_EQ(patterns::find_all(Id::NotSlugCharacter, "a.b\xE2\x80\x94" "c"), (Ranges{{1, 2}, {3, 6}}));
  // Inputs that drive backtracking engines into long runs come back (no timing asserted).
  std::string tags;
  while (tags.size() < 400000) tags += "<a ";
  EXPECT_TRUE(patterns::find_all(Id::HtmlOpenTag, tags).empty());
  EXPECT_TRUE(patterns::find_all(Id::ElementOpenTag, tags + "\"").empty());
}

TEST(Patterns, PropertyTests) {
  EXPECT_TRUE(patterns::is_default_ignorable(0x200B));
  EXPECT_TRUE(patterns::is_default_ignorable(0x00AD));
  EXPECT_FALSE(patterns::is_default_ignorable(U'a'));
  // "#" has the Emoji property because it begins a keycap sequence, yet it is shown as text by
  // default and is not pictographic.
  EXPECT_TRUE(patterns::has_emoji(U'#'));
  EXPECT_TRUE(patterns::has_emoji(0x1F600));
  EXPECT_FALSE(patterns::has_emoji(U'a'));
  EXPECT_TRUE(patterns::has_emoji_presentation(0x1F600));
  EXPECT_FALSE(patterns::has_emoji_presentation(U'#'));
  EXPECT_TRUE(patterns::is_extended_pictographic(0x00A9));
  EXPECT_FALSE(patterns::is_extended_pictographic(U'#'));
  // A zero-width space, a combining mark and a control character together still count as
  // invisible.
  EXPECT_TRUE(patterns::invisible_only("\xE2\x80\x8B\xCC\x81\x01"));
  // Empty text is not "invisible only", although no visible character is in it.
  EXPECT_FALSE(patterns::invisible_only(""));
  EXPECT_FALSE(patterns::invisible_only("\xE2\x80\x8B "));
}
