// The four line-edit builders: what an indent inserts and an outdent removes, line by line.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "editing/code_blocks.h"
#include "editing/commands.h"
#include "editing/editing_rules.h"

namespace kova::line_edits {

std::ostream& operator<<(std::ostream& o, const LineEdit& e) {
  return o << "{\"" << e.text << "\"," << e.start << "," << e.end << "}";
}

namespace {

// The line ranges of every line of the text.
std::vector<LineRange> line_edit_lines(std::string_view text) {
  std::vector<LineRange> out;
  uint64_t start = 0;
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const uint64_t end = lf == std::string_view::npos ? text.size() : lf;
    out.push_back({start, end});
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

using Builder = std::function<std::vector<LineEdit>(std::string_view, const std::vector<LineRange>&, bool)>;

TEST(LineEdits, IndentAndOutdentEveryLine) {
  const Builder rules4 = [](std::string_view t, const std::vector<LineRange>& l, bool out) {
    return editing_rules::line_indent_edits(t, l, out, "    ");
  };
  const Builder rules_tab = [](std::string_view t, const std::vector<LineRange>& l, bool out) {
    return editing_rules::line_indent_edits(t, l, out, "\t");
  };
  const Builder list = [](std::string_view t, const std::vector<LineRange>& l, bool out) {
    return commands::list_indent_edits(t, l, out);
  };
  const Builder quote = [](std::string_view, const std::vector<LineRange>& l, bool out) {
    return commands::line_prefix_edits(l, out, "> ");
  };
  struct Case {
    const char* name;
    Builder build;
    const char* text;
    bool outdent;
    std::vector<LineEdit> want;
  } cases[] = {
      {"rules indent", rules4, "a\nb", false, {{"    ", 0, 0}, {"    ", 2, 2}}},
      {"rules outdent: a tab, six blanks, two blanks, none", rules4, "\tx\n      y\n  z\nw", true,
       {{"", 0, 1}, {"", 3, 7}, {"", 11, 13}, {"", 15, 15}}},
      {"rules outdent: a blank line", rules4, "  \nx", true, {{"", 0, 2}, {"", 3, 3}}},
      {"rules outdent by a tab indent takes one blank", rules_tab, "   x", true, {{"", 0, 1}}},
      {"list indent", list, "- a\n- b", false, {{"  ", 0, 0}, {"  ", 4, 4}}},
      {"list outdent: a tab before blanks, three blanks, one blank", list, "\t  - a\n   - b\n - c", true,
       {{"", 0, 1}, {"", 7, 9}, {"", 14, 15}}},
      {"prefix added", quote, "a\n\nb", false, {{"> ", 0, 0}, {"> ", 2, 2}, {"> ", 3, 3}}},
      {"prefix removed by its length", quote, "> a\n> b", true, {{"", 0, 2}, {"", 4, 6}}},
  };
  for (const auto& c : cases) {
    const std::string_view text = c.text;
    EXPECT_EQ(c.build(text, line_edit_lines(text), c.outdent), c.want) << c.name;
  }
}

TEST(LineEdits, CodeBlockLinesAreEditedInsideTheContent) {
  // "> ```\n> a\n>   b\n> ```" inside a quote: the content lines begin after "> ".
  const std::string text = "> ```\n> a\n>   b\n> ```";
  const std::vector<LineRange> lines{{6, 9}, {10, 15}};
  const LineRange content{8, 15};
  EXPECT_EQ(code_blocks::line_indent_edits(text, lines, content, false, "  "),
            (std::vector<LineEdit>{{"  ", 8, 8}, {"  ", 10, 10}}));
  // The second line's prefix lies inside the content range here, so its blanks count from 10:
  // ">" is no blank and nothing is removed there.
  EXPECT_EQ(code_blocks::line_indent_edits(text, lines, content, true, "  "),
            (std::vector<LineEdit>{{"", 8, 8}, {"", 10, 10}}));
  // Content that starts on the line's first blank: up to the indent's length goes.
  const std::string plain = "```\n    x\n```";
  EXPECT_EQ(code_blocks::line_indent_edits(plain, {{4, 9}}, {4, 10}, true, "  "),
            (std::vector<LineEdit>{{"", 4, 6}}));
  EXPECT_EQ(code_blocks::line_indent_edits(plain, {{4, 9}}, {4, 10}, true, "\t"),
            (std::vector<LineEdit>{{"", 4, 5}}));
}

}  // namespace
}  // namespace kova::line_edits
