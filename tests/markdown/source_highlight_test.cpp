// Markdown source colouring of single lines.
#include <gtest/gtest.h>

#include "markdown/blocks.h"
#include "markdown/highlight.h"

namespace hl = kova::highlight;

namespace {

// "start-end:colour" plus flags b(old) i(talic) s(trike) u(nderline) c(ode) d(ocument font).
std::string describe(const std::vector<hl::StyledRun>& runs) {
  std::string out;
  for (const hl::StyledRun& r : runs) {
    // The separator goes only between runs, so an empty run list gives "", which is what the
    // plain-line cases expect.
    if (!out.empty()) out += ' ';
    out += std::to_string(r.start) + "-" + std::to_string(r.end) + ":" + std::to_string(r.style.color.tag);
    // Flags are appended in this fixed order, so expected strings must follow it: bold code in the
    // document font over byte 5 with colour 6 reads "5-6:6bcd".
    if (r.style.bold) out += 'b';
    if (r.style.italic) out += 'i';
    if (r.style.strikethrough) out += 's';
    if (r.style.underline) out += 'u';
    if (r.style.code) out += 'c';
    if (r.style.document_font) out += 'd';
  }
  return out;
}

TEST(SourceHighlight, MarkdownLines) {
  struct Case {
    const char* line;
    const char* runs;
  };
  // Offsets are bytes with an exclusive end. Touching runs of one colour stay apart: in "> - [x]
  // word" the bullet is 2-4 and the checkbox 4-7, both 20. A heading's bold carries into its code
  // span, and a ten-digit number is no list marker.
  const Case cases[] = {
      {"## Title", "0-2:4 2-8:1b"},
      {"    ## Title", ""},
      {"#Title", ""},
      {"# A `b` c", "0-1:4 1-4:1b 4-5:4b 5-6:6bcd 6-7:4b 7-9:1b"},
      {"> - [x] word", "0-1:4 2-4:20 4-7:20"},
      {"12) x", "0-4:20"},
      {"1234567890. x", ""},
      {"|---|:-:|", "0-9:4"},
      {"| a | b |", "0-1:4 4-5:4 8-9:4"},
      {"a_b_c", ""},
      {"_a_ x", "0-1:4 1-2:0i 2-3:4"},
      {"~a~", ""},
      {"~~a~~", "0-2:4 2-3:0s 3-5:4"},
      {"**a**", "0-2:4 2-3:0b 3-5:4"},
      {"***a***", "0-3:4 3-4:0bi 4-7:4"},
      {"** a**", ""},
      {"**a `b` c**", "4-5:4 5-6:6cd 6-7:4"},
      {"![alt](src.png)", "0-2:4 2-5:3u 5-15:2"},
      {"[](x)", "0-1:4 1-5:2"},
      {"a \\* b\\", "2-3:4"},
      {"``a`", "1-2:4 2-3:6cd 3-4:4"},
      {"[open", ""},
      {"- [ ] task", "0-2:20 2-5:20"},
      {"* item *em*", "0-2:20 7-8:4 8-10:0i 10-11:4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(hl::highlight_source_line(c.line, hl::SourceLineKind::Markdown)), c.runs) << c.line;
  }
}

// The kind passed in decides the colour, and one run covers the line: the seven bytes of "```rust"
// give 0-7.
TEST(SourceHighlight, WholeLineKinds) {
  EXPECT_EQ(describe(hl::highlight_source_line("```rust", hl::SourceLineKind::Fence)), "0-7:4d");
  EXPECT_EQ(describe(hl::highlight_source_line("x^2", hl::SourceLineKind::DisplayMath)), "0-3:20d");
  EXPECT_EQ(describe(hl::highlight_source_line("title: a", hl::SourceLineKind::FrontMatter)), "0-8:2d");
}

// The base is added to both ends of each run, so the opening backtick at 0-1 becomes 10-11.
TEST(SourceHighlight, InlineSpansShiftByBase) {
  EXPECT_EQ(describe(hl::inline_spans("`x`", 10)), "10-11:4 11-12:6cd 12-13:4");
}

TEST(Blocks, HeadingMarkersAndDelimiterRows) {
  struct H {
    const char* line;
    bool heading;
    int hashes;
  };
  // Up to three spaces may precede the hashes, and a space, a tab or the line end must follow
  // them. A line that is no heading reports 0 hashes, even with seven of them.
  const H headings[] = {{"# a", true, 1},   {"###### a", true, 6}, {"####### a", false, 0},
                        {"   #\ta", true, 1}, {"    # a", false, 0}, {"#", true, 1}, {"#a", false, 0}};
  for (const H& h : headings) {
    const auto m = kova::blocks::atx_heading_marker(h.line);
    EXPECT_EQ(m.is_heading, h.heading) << h.line;
    EXPECT_EQ(m.hashes, h.hashes) << h.line;
  }
  // A row needs a pipe or a colon besides its dashes, and each cell needs a dash: "---", "|:|" and
  // the empty middle cell of "|-||-|" are refused.
  const std::pair<const char*, bool> rows[] = {{"|---|:-:|", true}, {":--", true}, {"---", false},
                                                {"| a | b |", false}, {"|-||-|", false}, {"| :-: |", true},
                                                {"|:|", false}, {" --- | --- ", true}};
  for (const auto& [row, yes] : rows) EXPECT_EQ(kova::blocks::is_table_delimiter_row(row), yes) << row;
}

}  // namespace
