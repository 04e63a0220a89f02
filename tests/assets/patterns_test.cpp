#include <gtest/gtest.h>

#include <unicode/regex.h>

#include <string>
#include <thread>
#include <vector>

#include "app/patterns.h"

using kova::patterns::Id;
namespace patterns = kova::patterns;

TEST(Patterns, AllEighteenCompileOnce) {
  ASSERT_EQ(patterns::table().size(), 18u);
  for (const patterns::Info& i : patterns::table()) {
    SCOPED_TRACE(std::string(i.name));
    const icu::RegexPattern& p = patterns::compiled(i.id);
    EXPECT_EQ(&p, &patterns::compiled(i.id));
    EXPECT_EQ(patterns::find_id(i.name), i.id);
    EXPECT_EQ(patterns::find_id(std::to_string(static_cast<int>(i.id))), i.id);
  }
  EXPECT_EQ(patterns::info(Id::GraphemeExtend).source, R"(\p{gcb=Extend})");
  EXPECT_EQ(patterns::info(Id::ExtendedPictographic).source, R"(\p{Extended_Pictographic})");
  EXPECT_FALSE(patterns::find_id("19"));
  EXPECT_FALSE(patterns::find_id("nothing"));
}

TEST(Patterns, ConcurrentFirstUseBuildsOneValue) {
  std::vector<const icu::RegexPattern*> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] { seen[t] = &patterns::compiled(Id::HanScript); });
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Patterns, MatchTable) {
  struct Case {
    Id id;
    const char* text;
    bool matches;
  };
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
  EXPECT_EQ(patterns::find_all(Id::HanScript, text), (Ranges{{0, 3}, {8, 11}}));
  EXPECT_EQ(patterns::find_all(Id::ExtendedPictographic, text), (Ranges{{4, 8}}));
  EXPECT_TRUE(patterns::find_all(Id::GraphemeExtend, text).empty());
  EXPECT_TRUE(patterns::find_all(Id::HanScript, "").empty());
}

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
