/*
 * Checks the small string functions behind the editing commands, mostly through tables of input
 * and wanted output. Characters are escaped for Markdown, attributes are written as HTML, text is
 * filtered one code point at a time, and events and trailing line breaks are read back as text and
 * counts. The calls take plain values and keep nothing between them, so a row can be added or
 * moved without touching the others.
 */
#include <gtest/gtest.h>

#include "editing/html_attrs.h"
#include "editing/markdown_escape.h"
#include "editing/text_filters.h"

namespace kova {
namespace {

TEST(TextHelpers, EscapeMarkdownCharTable) {
  struct Case {
    char32_t c;
    const char* want;
  };
  const Case cases[] = {
      {U'(', "&#40;"}, {U')', "&#41;"}, {U'[', "&#91;"}, {U']', "&#93;"}, {U'*', "\\*"}, {U'!', "\\!"},
      {U'/', "\\/"},   {U':', "\\:"},   {U'@', "\\@"},   {U'\\', "\\\\"}, {U'`', "\\`"}, {U'{', "\\{"},
      {U'~', "\\~"},   {U' ', " "},     {U'7', "7"},     {U'a', "a"},     {U'\n', "\n"}, {U'中', "中"},
      {U'\U0001F600', "\U0001F600"},
  };
  // Brackets and parentheses become numeric references and other punctuation gets a backslash,
  // while letters, digits, spaces, line feeds and wide characters pass through.
  for (const Case& c : cases) {
    EXPECT_EQ(inline_commands::escape_markdown_char(c.c), c.want) << static_cast<uint32_t>(c.c);
  }
  EXPECT_EQ(inline_commands::escape_markdown_text("f(*x*) 中[1]"), "f&#40;\\*x\\*&#41; 中&#91;1&#93;");
  EXPECT_EQ(inline_commands::escape_markdown_text(""), "");
}

// Values stand in double quotes, so a double quote inside is written as a reference while an
// apostrophe stays. Each attribute brings its own leading space, and href comes out before title
// although it was passed second.
TEST(TextHelpers, Attributes) {
  std::string sink = "<a";
  html_attrs::write_attribute(sink, "title", "say \"hi\" & <go>");
  EXPECT_EQ(sink, "<a title=\"say &quot;hi&quot; &amp; &lt;go&gt;\"");
  EXPECT_EQ(html_attrs::write_attributes({{"title", "t'"}, {"href", "a.md"}}), " href=\"a.md\" title=\"t'\"");
  EXPECT_EQ(html_attrs::write_attributes({}), "");
}

// The blanking filters count characters, not bytes: the three bytes of 中 become one space.
// Zero-width or control characters are either replaced or dropped, depending on the filter.
TEST(TextHelpers, PerCharacterFiltersTable) {
  using F = std::string (*)(std::string_view);
  struct Case {
    const char* name;
    F filter;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"quotes: a wide character is one space", text_filters::blank_prefix_keep_quotes, "> 中", ">  "},
      {"quotes: tab kept, marker blanked", text_filters::blank_prefix_keep_quotes, "\t> - x", "\t>    "},
      {"whitespace: tab and U+3000 kept", text_filters::blank_prefix_keep_whitespace, "\t\u3000-> 1.",
       "\t\u3000 >   "},
      {"controls to spaces", text_filters::control_chars_to_spaces, "a\tb\x7f\u0085c\u00a0", "a b  c\u00a0"},
      {"controls dropped", text_filters::drop_control_chars, "a\r\nb\x01\u009fc", "abc"},
      {"xml keeps tab LF CR and U+0085", text_filters::xml_chars, "a\t\n\r\x01\u0085\uffff\ufffe\u00a0b",
       "a\t\n\r\u0085\u00a0b"},
      {"markers stripped", text_filters::strip_markdown_markers, "**new** and #tag", "new and tag"},
      {"all seven markers", text_filters::strip_markdown_markers, "`*_~[]#x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter(c.in), c.want) << c.name;
  }
}

TEST(TextHelpers, ReplaceCharsTable) {
  struct Case {
    std::optional<char32_t> a, b, c;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "a$b\\c", "a$b\\c"},
      {std::nullopt, std::nullopt, U'$', "a$b", "a$b"},  // C only counts when B is given
      {U'=', std::nullopt, std::nullopt, "x=y", "x=y"},
      {U'#', U'\\', U'€', "#\\€$", "=$$"},
      {U'中', std::nullopt, std::nullopt, "a中b", "a=b"},
  };
  // The character given as A comes out as "=", and giving C without B changes nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(text_filters::replace_chars(c.in, c.a, c.b, c.c), c.want) << c.in;
  }
}

TEST(TextHelpers, CollectedTexts) {
  namespace md = markdown_parser;
  const std::vector<WindowEvent> events = {
      WindowEvent::make(md::EventKind::text, 0, 3, "abc"),
      WindowEvent::make(md::EventKind::code, 3, 6, "cod"),
      WindowEvent::make(md::EventKind::display_math, 6, 12, "x^2"),
      WindowEvent::make(md::EventKind::text, 12, 15, "def"),
  };
  // Text and display math are collected, but the code event is skipped although it lies inside the
  // range.
  EXPECT_EQ(text_filters::events_text_in_range(events, 0, 12), "abcx^2");
  EXPECT_EQ(text_filters::events_text_in_range(events, 1, 15), "x^2def");  // the first text is only partly inside
  EXPECT_EQ(text_filters::concat_texts({"a", "", "bc"}), "abc");
}

// The flag says whether anything stands before the trailing line breaks, and CR LF counts as one
// break. In "a\r\r" nothing is counted, since a carriage return without a line feed is no break
// here.
TEST(TextHelpers, CountTrailingNewlines) {
  using T = text_filters::TrailingNewlines;
  EXPECT_EQ(text_filters::count_trailing_newlines("a\r\n\n"), (T{true, 2}));
  EXPECT_EQ(text_filters::count_trailing_newlines("\n\n"), (T{false, 2}));
  EXPECT_EQ(text_filters::count_trailing_newlines("a"), (T{true, 0}));
  EXPECT_EQ(text_filters::count_trailing_newlines(""), (T{false, 0}));
  EXPECT_EQ(text_filters::count_trailing_newlines("a\r\r"), (T{true, 0}));
}

}  // namespace
}  // namespace kova
