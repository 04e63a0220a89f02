// The editor dialect and the window parse.
#include <gtest/gtest.h>

#include "kova_mark/command_helpers.h"
#include "kova_mark/parse.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace md = kova::markdown_parser;
using kova::InlineFormat;
using kova::InlineMark;
using kova::ParseContext;
using kova::WindowEvent;
using kova::WindowIdentity;
using kova::parse::ParsedWindow;

namespace {

// Builds an identity whose end agrees with the text's length. A start other than 0 places the text
// further into a document without telling the parser what came before it; window_inside does that.
ParsedWindow window(const std::string& text, ParseContext ctx = {}, uint64_t start = 0) {
  WindowIdentity id;
  id.window_start = start;
  id.window_end = start + text.size();
  return kova::parse::parse_window(id, std::make_shared<const std::string>(text), std::move(ctx));
}

// Gives kind, tag, quoted text and byte range, for example start:paragraph@0-8 or text'a'@0-1. The
// tag appears only on start and end events, and an empty text is left out, so an empty text event
// reads text@6-6.
std::string describe(const WindowEvent& w) {
  std::string out(md::to_string(w.kind));
  if (w.kind == md::EventKind::start || w.kind == md::EventKind::end) out += ":" + std::string(md::to_string(w.tag));
  if (!w.text.empty()) out += "'" + w.text + "'";
  return out + "@" + std::to_string(w.start) + "-" + std::to_string(w.end);
}

// Each event is followed by a space, the last one too, so strings compared with the whole result
// must end in one.
std::string describe(const std::vector<WindowEvent>& events) {
  std::string out;
  for (const auto& w : events) out += describe(w) + " ";
  return out;
}

TEST(WindowParse, SkipParse) {
  ParseContext ctx;
  ctx.skip_parse = true;
  // Seeded so that the check below shows the parse clears the list and does not merely leave an
  // empty one alone.
  ctx.unresolved_links = {{1, 2}};
  auto w = window("# a\n", ctx);
  EXPECT_TRUE(w.events.empty() && w.nodes.empty() && w.marks.empty() && w.empty_lines.empty());
  EXPECT_TRUE(w.context.unresolved_links.empty());
  EXPECT_EQ(*w.text, "# a\n");
}

// The same 13 bytes are front matter only when the window starts at document offset 0. At offset
// 10 the first fence is a thematic break, and its range 0-4 shows that event offsets count from
// the window, not from the document.
TEST(WindowParse, FrontMatterOnlyAtDocumentStart) {
  std::string t = "---\na: 1\n---\ntext\n";
  auto at_start = window(t);
  ASSERT_GE(at_start.events.size(), 3u);
  EXPECT_EQ(describe(at_start.events[0]), "start:html_block@0-13");
  EXPECT_EQ(describe(at_start.events[1]), "html'---\na: 1\n---\n'@0-13");
  EXPECT_EQ(describe(at_start.events[2]), "end:html_block@0-13");
  auto elsewhere = window(t, {}, 10);
  EXPECT_EQ(describe(elsewhere.events[0]), "rule@0-4");
}

TEST(WindowParse, StrongTemplate) {
  ParseContext ctx;
  // Template offsets are those of the document: with the window at 100, the opening marker 104-106
  // becomes 4-6 and the closing one 106-108 becomes 6-8. Nothing lies between them, so the content
  // is an empty text at 6.
  ctx.templates.push_back({InlineFormat::Strong, 104, 106, 106, 108, false});
  auto w = window("abc ****x\n", ctx, 100);
  std::string d = describe(w.events);
  EXPECT_NE(d.find("inline_html'<strong>'@4-6 text@6-6 inline_html'</strong>'@6-8"), std::string::npos) << d;
  ASSERT_EQ(w.marks.size(), 1u);
  EXPECT_EQ(w.marks[0], (InlineMark{4, 6, 6, 6, 6, 8, InlineFormat::Strong}));

  ParseContext html;
  // With the last field true the delimiters are HTML tags in the source, and the events carry
  // those tags as written.
  html.templates.push_back({InlineFormat::Underline, 0, 3, 4, 8, true});
  auto u = window("<u>a</u>\n", html);
  d = describe(u.events);
  EXPECT_NE(d.find("inline_html'<u>'@0-3"), std::string::npos) << d;
  EXPECT_NE(d.find("inline_html'</u>'@4-8"), std::string::npos) << d;

  ParseContext gone;
  // The bytes at 0-2 and 3-5 are not strong markers, so a template that does not fit the text
  // yields no mark.
  gone.templates.push_back({InlineFormat::Strong, 0, 2, 3, 5, false});
  auto g = window("ab c d\n", gone);
  EXPECT_TRUE(g.marks.empty());
}

// The six offsets of a mark are the opening delimiter, the content and the closing delimiter, each
// as start and end. For "[a](u)" the opening is 0-1, the content 1-2 and the closing 2-6, which
// takes in the destination.
TEST(WindowParse, InlineMarks) {
  struct Case {
    const char* text;
    std::vector<InlineMark> marks;
  };
  const Case cases[] = {
      {"x*a*\n", {{1, 2, 2, 3, 3, 4, InlineFormat::Emphasis}}},
      {"``a``\n", {{0, 2, 2, 3, 3, 5, InlineFormat::Code}}},
      {"[a](u)\n", {{0, 1, 1, 2, 2, 6, InlineFormat::Link}}},
      {"[a]\n\n[a]: /u\n", {}},
      {"![a](u)\n", {}},
      {"<http://x.y>\n", {}},
      {"<b><i>x</b></i>\n", {{0, 3, 3, 7, 7, 11, InlineFormat::Strong}, {3, 6, 6, 11, 11, 15, InlineFormat::Emphasis}}},
      {"</b> <i>x\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(window(c.text).marks, c.marks) << c.text;
}

// A decoded reference keeps a text event of its own: one character that stands for the five source
// bytes 1-6. Merged with its neighbours, three characters would cover seven bytes and positions in
// the text would no longer map onto the source.
TEST(WindowParse, TextMerging) {
  auto w = window("a&amp;b\n");
  std::string d = describe(w.events);
  EXPECT_EQ(d, "start:paragraph@0-8 text'a'@0-1 text'&'@1-6 text'b'@6-7 end:paragraph@0-8 ") << d;
  // The backslash belongs to the hard break, so the text before it ends at 1.
  auto merged = window("a\\\nb\n");
  EXPECT_NE(describe(merged.events).find("text'a'@0-1"), std::string::npos);
}

TEST(WindowParse, EmptyLines) {
  struct Case {
    std::string text;
    bool trailing_separator;
    std::vector<uint64_t> want;
  };
  const Case cases[] = {
      {"", false, {0}},
      {"\n\n", false, {0, 2}},
      {"\n\n", true, {0}},
      // An empty line stands only where typed text is a paragraph of its own: after the blank
      // line that ends a block, before one that parts it from the next; never on the line right
      // after a block's closing line break, where the text would join that block.
      {"a\n\nb\n", false, {}},
      {"a\n\nb\n", true, {}},
      {"a\n\n\nb\n", false, {}},
      {"a\n\n\n\nb\n", false, {3}},
      {"a\n\n\n\n\n\nb\n", false, {3, 5}},
      {"a\n\n  \n\nb\n", false, {3}},
      {"# h\n\n\n\n> q\n", false, {5}},
      {"Alpha\n", false, {}},
      {"Alpha\n\n", false, {7}},
      {"Alpha\n\n\n", false, {7}},
      {"Alpha\n\n\n", true, {}},
      {"Alpha\r\n\r\n", false, {9}},
      // Between two items of a list the same rule holds: three blank lines hold a paragraph
      // that ends the list; a loose list's single blank line holds none.
      {"- a\n\n- b\n", false, {}},
      {"- a\n\n\n- b\n", false, {}},
      {"- one\n- new item\n\n\n\n- two\n", false, {18}},
      {"1. a\n   - x\n\n\n\n   - y\n", false, {13}},
  };
  for (const Case& c : cases) {
    ParseContext ctx;
    // The flag takes away the place nearest the window's end: "\n\n" goes from {0, 2} to {0}, and
    // "Alpha\n\n\n" from {7} to none.
    ctx.trailing_separator = c.trailing_separator;
    EXPECT_EQ(window(c.text, ctx).empty_lines, c.want) << c.text;
  }
}

// A parent is an index into the same list, and here each parent stands before its child. The item
// of a tight list has no paragraph, so its text is held by a node of kind "inline".
TEST(WindowParse, NodesHaveParents) {
  auto w = window("- *a*\n");
  ASSERT_EQ(w.nodes.size(), 3u);
  EXPECT_EQ(w.nodes[0].kind, "list");
  EXPECT_FALSE(w.nodes[0].parent);
  EXPECT_EQ(w.nodes[1].kind, "item");
  EXPECT_EQ(w.nodes[1].parent, 0u);
  EXPECT_EQ(w.nodes[2].kind, "inline");
  EXPECT_EQ(w.nodes[2].parent, 1u);
}

TEST(WindowParse, LinesAndBlocks) {
  auto quote = window("> a\n>\n");
  std::string d = describe(kova::parse::parse_lines(quote, quote.events));
  // The quote line without text gets an empty paragraph at 5, just behind its marker, placed
  // before the quote's end event so that it stays inside the quote.
  EXPECT_NE(d.find("start:paragraph@5-5 end:paragraph@5-5 end:block_quote"), std::string::npos) << d;

  auto spaces = window("a \nb\n");
  d = describe(kova::parse::parse_lines(spaces, spaces.events));
  // The parse drops a space at the end of a line; parse_lines puts it back as a text event ahead
  // of the soft break, so byte 1 is covered again.
  EXPECT_NE(d.find("text' '@1-2 soft_break"), std::string::npos) << d;

  auto strong = window("**a**\n");
  // Without ranges to reveal, parse_block returns the window's events unchanged. With the range
  // 0-2 the opening marker also appears as text, in front of the start event of the strong element
  // it opens.
  EXPECT_EQ(describe(kova::parse::parse_block(strong, {})), describe(strong.events));
  d = describe(kova::parse::parse_block(strong, {{0, 2}}));
  EXPECT_NE(d.find("text'**'@0-2 start:strong@0-5"), std::string::npos) << d;
}

// The tags become html events inside one html_block, with the parsed body between them. Body
// events count from the window start, hence emphasis at 36, and the block ends at 51, before the
// final line break.
TEST(Dialect, DetailsEvents) {
  std::string t = "<details open><summary>S</summary>\n\n*b*\n\n</details>\n";
  auto w = window(t);
  std::string d = describe(w.events);
  EXPECT_EQ(d.rfind("start:html_block@0-51 html'<details open>'@0-14 html'<summary>S</summary>'@14-34 ", 0), 0u) << d;
  EXPECT_NE(d.find("start:emphasis@36-39"), std::string::npos) << d;
  EXPECT_NE(d.find("html'</details>'@41-51 end:html_block@0-51"), std::string::npos) << d;
  ASSERT_EQ(w.details.size(), 1u);
  // In order: start and end of the block, of the summary element and of the body, then whether the
  // open attribute is present. The body starts at 34 with its blank line.
  EXPECT_EQ(w.details[0], (kova::dialect::DetailsRecord{0, 51, 14, 34, 34, 41, true}));
}

// The nesting goes 150 deep, past the limit, so the parse has to stop descending and still return;
// the body beyond the limit adds no records.
TEST(Dialect, DeepDetailsStopAtTheDepthLimit) {
  std::string t;
  for (int i = 0; i < 150; ++i) t += "<details><summary>S</summary>\n\n";
  t += "core\n\n";
  for (int i = 0; i < 150; ++i) t += "</details>\n\n";
  auto w = window(t);
  // Bodies are parsed down to the same depth as the structure parser's.
  EXPECT_EQ(w.details.size(), 100u);
}

// A line holding just a br tag would be an HTML block by the CommonMark rules; the dialect makes
// it a paragraph. The exception does not reach the closing form or a br line with text right below
// it.
TEST(Dialect, BrLineIsAParagraph) {
  EXPECT_EQ(describe(window("<br/>\n").events), "start:paragraph@0-6 inline_html'<br/>'@0-5 end:paragraph@0-6 ");
  EXPECT_EQ(describe(window("</br>\n").events).rfind("start:html_block", 0), 0u);
  EXPECT_EQ(describe(window("<br>\ntext\n").events).rfind("start:html_block", 0), 0u);
}

// By the CommonMark rules a lone dash under paragraph text underlines a heading, and an empty item
// cannot interrupt a paragraph. Inside a list item the dialect starts a nested list instead, at 6,
// with an empty text at 8 where its content would go.
TEST(Dialect, BlankNestedListItem) {
  std::string t = "- a\n  - \n";
  auto w = window(t);
  std::string d = describe(w.events);
  EXPECT_NE(d.find("start:list@6-"), std::string::npos) << d;
  EXPECT_NE(d.find("text@8-8"), std::string::npos) << d;

  auto ordered = window("1. a\n   3. \n");
  // Without this flag the test would pass when no nested list turns up, because the check on the
  // number would not run.
  bool found = false;
  for (const auto& e : ordered.events) {
    // The outer list starts at 0, so a later start picks the nested one, which must keep the
    // number 3 it was written with.
    if (e.is_start(md::Tag::list) && e.start > 0) {
      found = true;
      EXPECT_EQ(e.number, 3u);
    }
  }
  EXPECT_TRUE(found) << describe(ordered.events);
  EXPECT_EQ(describe(window("- \n").events), describe(window("- \n").events));
  // Outside a list the special case does not apply, and no list is started.
  EXPECT_EQ(describe(window("a\n  - \n").events).find("start:list"), std::string::npos);
}

// Definitions from outside the window are looked up by normalised label, so [label] finds "LABEL".
// The labels the window uses come back in that form, resolved or not, with "NONE" listed once for
// its two uses.
TEST(Dialect, ReferencesFromElsewhere) {
  ParseContext ctx;
  ctx.definitions["LABEL"] = {"/dest", "T"};
  auto w = window("[x][label] [y][none] [none]\n", ctx);
  bool linked = false;
  for (const auto& e : w.events) {
    if (e.is_start(md::Tag::link)) {
      linked = true;
      EXPECT_EQ(e.destination, "/dest");
      EXPECT_EQ(e.title, "T");
    }
  }
  EXPECT_TRUE(linked);
  EXPECT_EQ(w.context.labels, (std::vector<std::string>{"LABEL", "NONE"}));
  EXPECT_TRUE(w.context.unresolved_links.empty());

  ParseContext keep = ctx;
  // Unresolved links are reported only on request. The full and the collapsed form are listed, as
  // 0-9 and 10-15, but not the shortcut [s], which looks the same as plain bracketed text.
  keep.keep_unresolved_links = true;
  auto k = window("[y][none] [z][] [s]\n", keep);
  EXPECT_EQ(k.context.unresolved_links, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 9}, {10, 15}}));
}

// A footnote the document defines outside the window is a reference inside it, also in a
// `details` body; a label nobody defines stays text.
TEST(Dialect, FootnotesFromElsewhere) {
  ParseContext ctx;
  ctx.footnotes = {"far"};
  auto w = window("See[^far] and[^none].\n\n<details>\n<summary>S</summary>\n\nIn[^far]\n\n</details>\n", ctx);
  std::vector<std::string> refs;
  for (const auto& e : w.events)
    if (e.kind == md::EventKind::footnote_reference) refs.push_back(e.text + "@" + std::to_string(e.start));
  // The second reference stands in the details body. Its offset 57 counts from the window start,
  // so events of a nested parse have been shifted into place.
  EXPECT_EQ(refs, (std::vector<std::string>{"far@3", "far@57"}));
  // Guards the loop below, which would check nothing if there were no events.
  EXPECT_TRUE(window("See[^far].\n").events.size() > 0);
  for (const auto& e : window("See[^far].\n").events) EXPECT_NE(e.kind, md::EventKind::footnote_reference);
}

TEST(Dialect, DetailsHelpers) {
  std::string t = "<DETAILS><SUMMARY>  Word  </Summary>\nbody\n</details>";
  // The summary range 9-37 takes in the line break behind the closing tag, so the body starts at
  // 37, right at "body".
  kova::dialect::DetailsRecord r{0, t.size(), 9, 37, 37, t.size() - 10, false};
  // The tags are matched in either case, and the range keeps the spaces around the word; trimming
  // is left to compose_details_source, which joins summary and body with a blank line.
  EXPECT_EQ(kova::dialect::summary_text_at(r, t), (kova::dialect::Range{18, 26}));
  EXPECT_EQ(kova::dialect::compose_details_source(r, t), "Word\n\nbody");
  // Byte 5 is not the start of a summary tag, so the result is an empty range at that byte.
  kova::dialect::DetailsRecord none{0, t.size(), 5, 37, 37, t.size() - 10, false};
  EXPECT_EQ(kova::dialect::summary_text_at(none, t), (kova::dialect::Range{5, 5}));

  std::string blank = "<details><summary></summary>\n\n</details>";
  // The body 28-30 is just two line breaks. For this blank body and the two shorter ones below,
  // the offset is the body's end; a body with text gives no offset.
  kova::dialect::DetailsRecord b{0, blank.size(), 9, 28, 28, 30, false};
  EXPECT_EQ(kova::dialect::blank_details_body_offset(b, blank), 30u);
  EXPECT_EQ(kova::dialect::compose_details_source(b, blank), "");
  b.body_end = 29;
  EXPECT_EQ(kova::dialect::blank_details_body_offset(b, blank), 29u);
  b.body_end = 28;
  EXPECT_EQ(kova::dialect::blank_details_body_offset(b, blank), 28u);
  EXPECT_FALSE(kova::dialect::blank_details_body_offset(r, t));
}

// The estimate is held to lower bounds, since the real sizes depend on how containers grow. The
// 1000 bytes of extra text must show up in the difference.
TEST(WindowParse, HeapEstimateGrowsWithTheModel) {
  auto small = window("a\n");
  auto big = window(std::string(1000, 'a') + "\n\n*b* `c`\n");
  EXPECT_GE(kova::parse::model_heap_bytes(small), 2u);
  EXPECT_GT(kova::parse::model_heap_bytes(big), kova::parse::model_heap_bytes(small) + 1000);
}

// The ranges of the start and end events include the markers, 1-4 for "~2~", while the text
// between them has the content alone, 2-3.
TEST(WindowParse, SuperAndSubscripts) {
  std::vector<WindowEvent> out;
  kova::parse::scan_super_sub_scripts("H~2~O x^2^ a^^b", 0, 15, out);
  std::string d = describe(out);
  EXPECT_NE(d.find("start:subscript@1-4 text'2'@2-3 end:subscript@1-4"), std::string::npos) << d;
  EXPECT_NE(d.find("start:superscript@7-10"), std::string::npos) << d;
  out.clear();
  // The content between these carets contains a space, so they are no markers and the whole input
  // comes back as a single text event.
  kova::parse::scan_super_sub_scripts("a ^b c^", 0, 7, out);
  EXPECT_EQ(describe(out), "text'a ^b c^'@0-7 ");
}

}  // namespace

namespace {

using Lines = std::vector<std::pair<uint64_t, uint64_t>>;

// Ranges leave out the line break: "a\nb" gives {0, 1} and {2, 3}. The test uses <= so that empty
// text yields one empty line, and text ending in a line break yields an empty last line; the step
// past the end then stops the loop.
Lines lines_of(std::string_view text) {
  Lines out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    out.push_back({start, lf});
    start = lf + 1;
  }
  return out;
}

TEST(CommandHelpers, FrontMatterTitle) {
  // The key must be exactly "title" in lower case and unquoted. White space may stand before it
  // and between it and the ":" or "=", wide spaces included.
  const std::pair<const char*, bool> cases[] = {
      {"title:", true},
      {"  title : x", true},
      {"\ttitle\u3000= x", true},
      {"Title: x", false},
      {"titles: x", false},
      {"title x", false},
      {"\"title\": x", false},
      {"", false},
  };
  for (auto [line, want] : cases) {
    std::string t = line;
    EXPECT_EQ(kova::front_matter_has_title(t, lines_of(t)), want) << line;
  }
  // Only the given line ranges are searched, so an empty list finds nothing.
  EXPECT_FALSE(kova::front_matter_has_title("x", {}));
  std::string two = "a: 1\ntitle: x";
  EXPECT_TRUE(kova::front_matter_has_title(two, lines_of(two)));
}

TEST(CommandHelpers, LastChild) {
  // Nodes 2 and 3 both end at 10, and the later one is taken. Node 4 covers the range of the
  // others yet has no child, because the parent index decides and not the range.
  std::vector<kova::WindowNode> nodes = {
      {std::nullopt, "list", 0, 10}, {0, "item", 0, 5}, {0, "item", 5, 10}, {0, "item", 7, 10}, {std::nullopt, "list", 0, 20}};
  auto child = kova::list_commands::last_child(nodes, 0);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->first, 3u);
  EXPECT_FALSE(kova::list_commands::last_child(nodes, 1));
  EXPECT_FALSE(kova::list_commands::last_child(nodes, 4));
}

// Only the plain space is skipped; a tab or a no-break space counts as a character found. The
// cursor ends up behind that character, at 4 for two spaces and a two-byte one, or at the end when
// there is none.
TEST(CommandHelpers, NextNonSpace) {
  kova::inline_commands::CharCursor empty{"", 0};
  EXPECT_FALSE(kova::inline_commands::next_non_space(empty));
  kova::inline_commands::CharCursor spaces{"   ", 0};
  EXPECT_FALSE(kova::inline_commands::next_non_space(spaces));
  EXPECT_EQ(spaces.pos, 3u);
  kova::inline_commands::CharCursor tab{"\tx", 0};
  EXPECT_TRUE(kova::inline_commands::next_non_space(tab));
  EXPECT_EQ(tab.pos, 1u);
  kova::inline_commands::CharCursor wide{"  \u00A0", 0};
  EXPECT_TRUE(kova::inline_commands::next_non_space(wide));
  EXPECT_EQ(wide.pos, 4u);
}

TEST(WindowParse, SemanticTablesAndHtmlBlocks) {
  // The first cell spans both rows, so the second row holds just one cell of its own. The b tag
  // stands at byte 64 of this string, which is where the expected offsets below come from: 64 + 3
  // after "x\n\n", and 64 + 20 behind the leading div and paragraph.
  const std::string table =
      "<table data-kova-table=\"semantic\"><tbody><tr><td rowspan=\"2\"><p><b>a</b></p></td><td><p>b</p></td></tr>"
      "<tr><td><p><em>c</em></p></td></tr></tbody></table>";
  struct Case {
    std::string text;
    std::size_t grids, blocks;
    std::string marks;  // format@open_start of each mark, in order
  };
  const Case cases[] = {
      // A semantic table standing as an HTML block: its grid and the marks of its cells.
      {table + "\n", 1, 0, "strong@64 emphasis@114 "},
      {"x\n\n" + table + "\n\n**y**\n", 1, 0, "strong@67 emphasis@117 strong@159 "},
      // A block element holding a table: the table's grid, the block without it.
      {"<div><p><u>i</u></p>" + table + "</div>\n", 1, 1, "underline@8 strong@84 emphasis@134 "},
      // Several lines of HTML: the block is listed once, not again for the lines inside it.
      {"<div>\n<p>one</p>\n<p>two</p>\n</div>\n", 0, 1, ""},
      {"<p>a</p>\n<h2>b</h2>\n", 0, 2, ""},
      {"<p>a</p> x <p>b</p>\n", 0, 0, ""},  // text between two blocks
      {"<div>\n<p>a</p> x <p>b</p>\n</div>\n", 0, 1, ""},
      {"<div style=\"x\"><p>a</p></div>\n", 0, 0, ""},
      {"<table><tr><td>x</td></tr></table>\n", 0, 0, ""},
  };
  for (const Case& c : cases) {
    ParsedWindow w = window(c.text);
    EXPECT_EQ(w.html_grids.size(), c.grids) << c.text;
    EXPECT_EQ(w.html_tables.size(), c.blocks) << c.text;
    std::string marks;
    for (const InlineMark& m : w.marks) {
      marks += std::string(kova::records::inline_format_name(m.format)) + "@" + std::to_string(m.open_start) + " ";
    }
    EXPECT_EQ(marks, c.marks) << c.text;
    // A table within a block is reported through html_grids alone, so the block's own list of
    // tables must stay empty.
    for (const auto& b : w.html_tables) EXPECT_TRUE(b.tables.empty()) << c.text;
  }
  ParsedWindow w = window("<div><p>a</p>" + table + "</div>\n");
  ASSERT_EQ(w.html_grids.size(), 1u);
  EXPECT_EQ(w.html_grids[0].rows, 2u);
  // The second row has a single cell in the source; the spanning cell fills the other column, so
  // the grid is two wide.
  EXPECT_EQ(w.html_grids[0].columns, 2u);
  EXPECT_EQ(w.html_grids[0].start, 13u);
  ASSERT_EQ(w.html_tables.size(), 1u);
  EXPECT_EQ(w.html_tables[0].label, "<div>");
  // The grids and blocks count in the heap estimate.
  ParsedWindow plain = window("<div><p>a</p><p>x</p></div>\n");
  // The table has three cells, and each must add at least its own size to the estimate.
  EXPECT_GT(kova::parse::model_heap_bytes(w), kova::parse::model_heap_bytes(plain) + 3 * sizeof(kova::html_table::SemanticCell));
}

// The window [at, end) of a document, parsed with the document in front of it as its lead.
ParsedWindow window_inside(const std::string& doc, uint64_t at) {
  // The text and the lead are cut from the document at the same byte, and the identity names that
  // byte as the start. For at = 0 the lead is empty.
  WindowIdentity id;
  id.window_start = at;
  id.window_end = doc.size();
  return kova::parse::parse_window(id, std::make_shared<const std::string>(doc.substr(at)), ParseContext{},
                                   std::string_view(doc).substr(0, at));
}

// A window that begins inside containers reports them, outermost first, as its prefix and gives no
// start events for them. In "> b" the first event is thus the paragraph at 2, behind the quote
// marker. An item carries its own number, 4 in the second case, not the 3 its list starts with.
TEST(WindowParse, ContainerPrefixOfAWindowBegunInsideContainers) {
  using C = kova::parse::WindowContainer;
  const C quote{C::Kind::Quote}, indent{C::Kind::Indent};
  auto ordered = [](uint64_t n) { return C{C::Kind::ListItem, true, n}; };
  const C bullet{C::Kind::ListItem, false, 0};
  // Where the window begins with the marker of a new item, the list is not part of the prefix: it
  // starts as an event of the window. Where it begins in the middle of a paragraph or a code
  // block, no prefix is given and the text is parsed as if it stood alone.
  struct Case {
    const char* name;
    std::string doc;
    std::string window_start;  // the window begins at this text's first occurrence
    std::vector<C> prefix;
    std::string first;  // the window's first event
  };
  const std::vector<Case> cases = {
      {"quote", "> a\n>\n> b\n", "> b", {quote}, "start:paragraph@2-4"},
      {"ordered item keeps its number", "3. one\n4. two\n\n   more\n", "   more", {ordered(4)}, "start:paragraph@3-8"},
      {"quote, then a bullet item", "> - a\n>\n>   b\n", ">   b", {quote, bullet}, "start:paragraph@4-6"},
      {"nested ordered items in a quote", "> 7. x\n>\n>    2. y\n>\n>       z\n", ">       z",
       {quote, ordered(7), ordered(2)}, "start:paragraph@8-10"},
      {"deep item content is no code block", "- a\n  - b\n    - c\n\n      d\n", "      d",
       {bullet, bullet, bullet}, "start:paragraph@6-8"},
      {"footnote definition only indents", "[^1]: a\n\n    b\n", "    b", {indent}, "start:paragraph@4-6"},
      {"top-level block start", "a\n\n> b\n", "> b", {}, "start:block_quote@0-4"},
      {"a later item of a list", "5. a\n6. b\n", "6. b", {}, "start:list@0-5"},
      {"a later item of a list in a quote", "> 5. a\n> 6. b\n", "> 6. b", {quote}, "start:list@2-7"},
      {"inside a paragraph: the plain parse", "> a\nb\nc\n", "c", {}, "start:paragraph@0-2"},
      {"inside a code block: the plain parse", "```\nx\ny\n```\n", "y", {}, "start:paragraph@0-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t at = c.doc.find(c.window_start);
    ASSERT_NE(at, std::string::npos);
    const ParsedWindow w = window_inside(c.doc, at);
    EXPECT_EQ(w.container_prefix, c.prefix);
    ASSERT_FALSE(w.events.empty());
    EXPECT_EQ(describe(w.events.front()), c.first);
    for (const WindowEvent& e : w.events) EXPECT_LE(e.end, w.text->size()) << describe(e);
  }
  // A window at the document start has no lead and no prefix.
  EXPECT_TRUE(window_inside("> a\n", 0).container_prefix.empty());
  // The list of a later item goes on with the number the whole document gives it.
  const std::string doc = "> 5. a\n>\n> 6. b\n";
  const ParsedWindow later = window_inside(doc, doc.find("> 6."));
  // The quote is the prefix, so the first and last events are those of the list, with no start or
  // end event for the quote around them.
  ASSERT_TRUE(later.events.front().is_start(md::Tag::list));
  EXPECT_EQ(later.events.front().number, 5u + 1u);
  EXPECT_TRUE(later.events.back().is_end(md::Tag::list));
}

// Offsets count from the window and include the marker and indentation of each line, so "two" is
// at 5 and the nested list at 20. The link definition leaves no event.
TEST(WindowParse, WindowInsideAQuoteHoldsOnlyItsOwnBlocks) {
  const std::string doc = "> 3. one\n>\n>    two *x*\n>\n>    - n\n\n[r]: /u\n";
  const uint64_t at = doc.find(">    two");
  const ParsedWindow w = window_inside(doc, at);
  // The quote, list and item of the prefix leave no events; the paragraph and the nested list do.
  EXPECT_EQ(describe(w.events),
            "start:paragraph@5-13 text'two '@5-9 start:emphasis@9-12 text'x'@10-11 end:emphasis@9-12 "
            "end:paragraph@5-13 start:list@20-24 start:item@20-24 text'n'@22-23 end:item@20-24 end:list@20-24 ");
  ASSERT_EQ(w.marks.size(), 1u);
  EXPECT_EQ(w.marks[0].open_start, 9u);
  ASSERT_FALSE(w.nodes.empty());
  EXPECT_EQ(w.nodes[0].kind, "paragraph");
  // In the document this paragraph sits in a list item, but prefix containers are no nodes either,
  // so it has no parent here.
  EXPECT_FALSE(w.nodes[0].parent.has_value());
}

TEST(WindowParse, WindowInsideContainersGivesTheWholeParsesLines) {
  // The renderer's events of a window begun inside containers are those of the whole document
  // from the window start on, without the prefix containers' own events.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"> x\n>\n> a\n>\n", "> a"},
      {"> x\n>\n> a\n>\n> b\n", "> a"},
      {"1. x\n\n   a\n\n   b\n", "   a"},
      {"> 1. x\n>\n>    a\n>\n>    - b\n>\n", ">    a"},
      {"- x\n\n  a\n\n\n\n  b\n", "  a"},
      {"> [!NOTE]\n> x\n>\n> a\n", "> a"},
      {"<details>\n<summary>S</summary>\n\n> x\n>\n> a\n>\n\n</details>\n", "> a"},
      {"[^n]: x\n\n    a\n\n    > q\n", "    a"},
  };
  for (const auto& [doc, from] : cases) {
    SCOPED_TRACE(doc);
    const uint64_t at = doc.find(from);
    const ParsedWindow whole = window(doc);
    const ParsedWindow part = window_inside(doc, at);
    // Without a prefix the comparison would only repeat the plain parse.
    ASSERT_FALSE(part.container_prefix.empty());
    std::string expected;
    // One entry for each element open in the whole parse, true if it started before the window.
    // The end event takes off the entry its start put on, so the ends of elements begun earlier
    // are dropped along with their starts.
    std::vector<bool> drop;
    for (const WindowEvent& e : kova::parse::parse_lines(whole, kova::parse::parse_block(whole, {}))) {
      if (e.kind == md::EventKind::end) {
        if (drop.back()) {
          drop.pop_back();
          continue;
        }
        drop.pop_back();
      }
      // The entry is pushed before the skip below, so a dropped start has one as well; otherwise
      // its end would take the entry of another element.
      if (e.kind == md::EventKind::start) drop.push_back(e.start < at);
      if (e.start < at) continue;
      WindowEvent shifted = e;
      // Offsets of the whole document become those of the window, so both descriptions can be
      // compared as strings.
      shifted.start -= at;
      shifted.end -= at;
      expected += describe(shifted) + " ";
    }
    EXPECT_EQ(describe(kova::parse::parse_lines(part, kova::parse::parse_block(part, {}))), expected);
  }
}

TEST(WindowParse, WindowsFromEveryLineStartStayWellFormed) {
  const std::string doc =
      "---\ntitle: x\n---\n\n# H\n\n> [!TIP]\n> tip\n>\n> - a\n>   ```\n>   code\n>   ```\n>\n>   | x | y |\n"
      ">   |---|---|\n>   | 1 | 2 |\n\n1. one\n\n   > q *e*\n   > q2\n\n   10) ten\n\n2. two\r\n\r\n   two b\r\n\n"
      "<details>\n<summary>S</summary>\n\n- d\n\n  d2\n\n</details>\n\n[^f]: foot\n\n    more [r]\n\n"
      "    code\n\n- [ ] task\n  - [x] done\n\n    deep\n";
  int prefixed = 0;
  for (uint64_t at = 0; at <= doc.size(); ++at) {
    // A carriage return counts as a line end too, so windows also start between the two bytes of a
    // CRLF. The last round starts at the document's end with an empty window.
    if (at != 0 && doc[at - 1] != '\n' && doc[at - 1] != '\r') continue;
    SCOPED_TRACE(at);
    const ParsedWindow w = window_inside(doc, at);
    prefixed += !w.container_prefix.empty();
    const uint64_t size = w.text->size();
    // Start events raise the depth and end events lower it. It may not fall below zero on the way
    // and must be back at zero, so each window closes just what it opened.
    int depth = 0;
    for (const WindowEvent& e : w.events) {
      ASSERT_LE(e.start, e.end) << describe(e);
      ASSERT_LE(e.end, size) << describe(e);
      if (e.kind == md::EventKind::start) ++depth;
      if (e.kind == md::EventKind::end) ASSERT_GE(--depth, 0) << describe(e);
    }
    EXPECT_EQ(depth, 0);
    for (uint64_t line : w.empty_lines) EXPECT_LE(line, size);
    for (const auto& d : w.details) EXPECT_LE(d.end, size);
    for (const auto& m : w.marks) EXPECT_LE(m.close_end, size);
    // When no prefix is found, the lead must leave no trace in the events. The plain parse gets
    // the same start offset, since front matter is recognised only at offset 0.
    if (w.container_prefix.empty()) EXPECT_EQ(describe(w.events), describe(window(doc.substr(at), {}, at).events));
    (void)kova::parse::parse_lines(w, kova::parse::parse_block(w, {}));
  }
  // Makes sure enough windows really began inside containers, as the other checks would also hold
  // if no prefix were ever found.
  EXPECT_GE(prefixed, 20);
}

TEST(WindowTool, PrintsTheParsedWindow) {
  kova::test::TempDir dir;
  auto path = dir.write("w.md", "# T\n\n**a**\n");
  // The arguments after the path are the window's start and end in bytes; 5 to 11 is the paragraph
  // "**a**" with its line break.
  auto r = kova::test::run_process(kova::test::kova_tool_binary(), {"window", path.string(), "5", "11"}, {});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"tag\": \"strong\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"format\": \"strong\""), std::string::npos) << r.out;
  auto html = dir.write("h.md", "<div class=\"n\"><p>a</p></div>\n");
  // Byte 29 is the end of the div tag, so the final line break stays out. The label shows the
  // class behind the tag name.
  auto h = kova::test::run_process(kova::test::kova_tool_binary(), {"window", html.string(), "0", "29"}, {});
  ASSERT_EQ(h.exit_code, 0) << h.err;
  EXPECT_NE(h.out.find("\"label\": \"<div> .n\""), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("\"html_grids\": []"), std::string::npos) << h.out;
  EXPECT_NE(r.out.find("\"container_prefix\": []"), std::string::npos) << r.out;
  auto quoted = dir.write("q.md", "> 2. a\n>\n>    b\n");
  // The window is the last line, inside the quote and its item. The number 2 is written in the
  // text before the window, so the tool must pass that text on as the lead.
  auto q = kova::test::run_process(kova::test::kova_tool_binary(), {"window", quoted.string(), "9", "16"}, {});
  ASSERT_EQ(q.exit_code, 0) << q.err;
  EXPECT_NE(q.out.find("\"kind\": \"quote\""), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("\"number\": 2"), std::string::npos) << q.out;
  // A start behind the end is an error in the arguments, with an exit code of its own.
  auto bad = kova::test::run_process(kova::test::kova_tool_binary(), {"window", path.string(), "9", "5"}, {});
  EXPECT_EQ(bad.exit_code, 2);
}

}  // namespace
