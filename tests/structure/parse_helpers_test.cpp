// The editor's small parse helpers: inline tag kinds, the caret and tilde scanner, the start of
// a table line's content behind its container's quote markers, and the whitespace-only lines.
#include <gtest/gtest.h>

#include "kova_mark/parse.h"
#include "kova_mark/table_model.h"

namespace parse_helpers_test {

namespace md = kova::markdown_parser;
using kova::InlineFormat;
using kova::WindowEvent;
using kova::parse::TagRole;

// Turns events into one comparable string: the kind, a tag for start and end events alone, the
// text in quotes if there is any, then the range. The text x at bytes 0 to 1 reads text'x'@0-1.
std::string scanned_events(const std::vector<WindowEvent>& events) {
  std::string out;
  for (const auto& w : events) {
    out += md::to_string(w.kind);
    if (w.kind == md::EventKind::start || w.kind == md::EventKind::end) out += ":" + std::string(md::to_string(w.tag));
    if (!w.text.empty()) out += "'" + w.text + "'";
    out += "@" + std::to_string(w.start) + "-" + std::to_string(w.end) + " ";
  }
  return out;
}

TEST(ParseHelpers, HtmlTagKind) {
  struct Case {
    const char* tag;
    InlineFormat format;
    TagRole role;
  } cases[] = {
      {"</STRONG>", InlineFormat::Strong, TagRole::closing},
      {"<strong class=\"x\">", InlineFormat::Strong, TagRole::opening},
      {"  <EM>  ", InlineFormat::Emphasis, TagRole::opening},
      {"<a\thref=\"u\">", InlineFormat::Link, TagRole::opening},
      {"<b>", InlineFormat::Strong, TagRole::opening},
      {"<i>", InlineFormat::Emphasis, TagRole::opening},
      {"</del>", InlineFormat::Strike, TagRole::closing},
      {"<s>", InlineFormat::Strike, TagRole::opening},
      {"<strike>", InlineFormat::Strike, TagRole::opening},
      {"<u>", InlineFormat::Underline, TagRole::opening},
      {"<code>", InlineFormat::Code, TagRole::opening},
      {"<mark>", InlineFormat::Highlight, TagRole::opening},
      {"<sup>", InlineFormat::Superscript, TagRole::opening},
      {"</sub>", InlineFormat::Subscript, TagRole::closing},
      {"<span>", InlineFormat::Strong, TagRole::none},
      {"<br>", InlineFormat::Strong, TagRole::none},
      {"<br/>", InlineFormat::Strong, TagRole::none},
      {"<br />", InlineFormat::Strong, TagRole::none},
      {"<>", InlineFormat::Strong, TagRole::none},
      {"", InlineFormat::Strong, TagRole::none},
      // The slashes come after the angle brackets, never before them.
      {"</<b>", InlineFormat::Strong, TagRole::none},
      {"<<//b>", InlineFormat::Strong, TagRole::opening},
  };
  // Tag names match whatever their case, and leading blanks and attributes do not matter. Tags
  // without an inline format, br among them, give the role none.
  for (const auto& c : cases) {
    const auto [format, role] = kova::parse::html_tag_kind(c.tag);
    EXPECT_EQ(role, c.role) << c.tag;
    // With the role none the format carries no meaning, so the Strong in those rows is only a
    // filler and is not compared.
    if (role != TagRole::none) EXPECT_EQ(format, c.format) << c.tag;
  }
}

TEST(ParseHelpers, SuperAndSubscriptScanner) {
  struct Case {
    const char* text;
    // A half-open byte range within text. Event offsets count from the start of the whole text,
    // not from the range: the case beginning at 1 reports its first text at 1-3.
    uint64_t from, to;
    const char* events;
  } cases[] = {
      {"x^2^", 0, 4, "text'x'@0-1 start:superscript@1-4 text'2'@2-3 end:superscript@1-4 "},
      {"H~2~O", 0, 5, "text'H'@0-1 start:subscript@1-4 text'2'@2-3 end:subscript@1-4 text'O'@4-5 "},
      {"~~a~~", 0, 5, "text'~~a~~'@0-5 "},
      {"^ a^", 0, 4, "text'^ a^'@0-4 "},
      {"\\^a^", 0, 4, "text'\\^a^'@0-4 "},
      {"^^", 0, 2, "text'^^'@0-2 "},
      {"\\\\^a^", 0, 5, "text'\\\\'@0-2 start:superscript@2-5 text'a'@3-4 end:superscript@2-5 "},
      // The backslash before the range still escapes its first marker.
      {"\\^a^b^", 1, 6, "text'^a'@1-3 start:superscript@3-6 text'b'@4-5 end:superscript@3-6 "},
      {"^a\\b^", 0, 5, "text'^a\\b^'@0-5 "},
      {"^a\xE3\x80\x80" "b^", 0, 7, "text'^a\xE3\x80\x80" "b^'@0-7 "},  // an ideographic space
      {"^a^^", 0, 4, "text'^a^^'@0-4 "},
      {"a^b", 0, 3, "text'a^b'@0-3 "},
      {"a^", 0, 2, "text'a^'@0-2 "},
      {"^a^~b~", 0, 6, "start:superscript@0-3 text'a'@1-2 end:superscript@0-3 start:subscript@3-6 text'b'@4-5 end:subscript@3-6 "},
      {"x^a^y", 0, 3, "text'x^a'@0-3 "},  // the closing marker lies beyond the range
      {"", 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<WindowEvent> out;
    // Start and end events both span the markers as well: x^2^ gives 1-4 for them and 2-3 for the
    // text between. A doubled marker, or a blank or backslash inside the pair, leaves the
    // characters as plain text, which is joined into one event with its neighbours.
    kova::parse::scan_super_sub_scripts(c.text, c.from, c.to, out);
    EXPECT_EQ(scanned_events(out), c.events) << c.text;
  }
}

TEST(ParseHelpers, ContentStartAfterPrefix) {
  struct Case {
    const char* text;
    uint64_t at, limit;
    const char* prefix;
    // An offset in the whole text, not in the line: the same quoted line gives 5 at the start of
    // the text and 7 behind the two bytes of x and its line break.
    uint64_t want;
  } cases[] = {
      {"> >  |a|", 0, 8, "> > ", 5},
      {"x\n> >  |a|", 2, 10, "> > ", 7},
      {"> >  |a|", 3, 8, "> > ", 3},    // mid-line: unchanged
      {"> >  |a|", 0, 2, "> > ", 2},    // never past the limit
      {"\t>\t|a|", 0, 6, ">", 3},
      {"|a|", 0, 3, "", 0},
      {"  |a|", 0, 5, "", 2},
      {"> |a|", 0, 5, "> > ", 2},        // fewer markers on the line than in the prefix
  };
  // The line's quote markers are skipped along with the blanks around them, up to as many markers
  // as the prefix holds. A line with fewer markers stops at its content, and an empty prefix still
  // skips leading blanks.
  for (const auto& c : cases)
    EXPECT_EQ(kova::table::content_start_after_prefix(c.text, c.at, c.limit, c.prefix), c.want) << c.text << " @" << c.at;
}

TEST(WhitespaceLineStarts, LinesOfOnlySpacesAndTabs) {
  struct Case {
    const char* name;
    std::string text;
    // The range is half-open, and both ends have to fit the text: an end beyond it, or one before
    // the start, adds nothing instead of being clamped.
    uint64_t first, last;
    std::vector<uint64_t> want;
  } cases[] = {
      {"a letter, two spaces, empty, a tab", "a\n  \n\n\t\n", 0, 8, {2, 6}},
      {"the last line reaching the text's end", "a\n  ", 0, 4, {2}},
      {"CR LF and a lone trailing CR", "  \r\n\r\n\t\r\r\n", 0, 10, {0, 6}},
      {"begun mid-line", "x  \n \n", 1, 6, {4}},
      {"a last line stopping short of the text's end", "a\n  \n \t", 0, 6, {2}},
      {"a last line stopping short, without its line break", "a\n  b", 0, 4, {}},
      {"an empty range", "  \n", 1, 1, {}},
      {"past the text", "  \n", 0, 9, {}},
      {"reversed", "  \n  \n", 3, 1, {}},
  };
  // Only lines holding at least one space or tab are listed, by their start: in the first case 2
  // and 6, but not the empty line at 5. A line must start inside the range and end there too, with
  // its break or at the end of the text. That is why the begun line at 1 is passed over, and why
  // the line at 5 is left out when the range stops at 6, one byte before the text ends.
  for (const auto& c : cases) {
    std::vector<uint64_t> out = {99};  // what the list held stays in front
    // Results are appended, so a caller can gather several ranges in one list but has to clear it
    // to start afresh.
    kova::whitespace_line_starts(c.text, c.first, c.last, out);
    std::vector<uint64_t> want = {99};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want) << c.name;
  }
}

}  // namespace parse_helpers_test
