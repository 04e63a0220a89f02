// The renderer that hands its HTML over in pieces writes the very bytes of
// the one that returns it whole, also where a piece ends before a block that
// must start on a fresh line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markdown_parser/markdown_parser.h"

namespace md = kova::markdown_parser;

namespace {

// Blocks of many kinds whose lengths drift from copy to copy, so that the
// piece ends fall at every sort of place: inside text, after a tight item's
// text before its nested list, before a rule, a table or a code block.
std::string varied_document(std::size_t bytes) {
  std::string doc;
  for (std::size_t i = 0; doc.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    std::string pad(i % 37, 'x');
    doc += "# Heading " + n + "\n\nText *" + pad + "* with [a link](/u/" + n + " \"t\") and `code`.\n";
    doc += "- item " + n + pad + "\n  - nested\n    1. deeper\n- ~~struck~~ " + n + "\n\n";
    doc += "> quote " + pad + "\n> - in a list\n\n***\n";
    doc += "| a | b |\n|:-|-:|\n| " + n + " | " + pad + " |\n\n";
    doc += "```c\nint x" + n + ";\n```\n    indented " + pad + "\n\n<div>\n" + n + "\n</div>\n\n";
    doc += "- [x] done\n- [ ] open <b>" + n + "</b>\n\n";
  }
  return doc;
}

TEST(MarkdownHtmlPieces, MatchTheWholeOutput) {
  const md::Extension gfm = md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists;
  const std::string doc = varied_document(3'000'000);
  const std::string whole = md::render_html(doc, gfm);

  md::Parser parser(doc, gfm);
  std::string joined;
  std::vector<std::size_t> sizes;
  md::render_html(parser, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    joined.append(piece);
  });
  ASSERT_GT(sizes.size(), 20u);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_GE(sizes[i], 64u * 1024) << "piece " << i;
  EXPECT_LT(sizes.front(), 80u * 1024);  // handed over as it fills, not at the end
  EXPECT_TRUE(joined == whole)
      << "the pieces differ from the whole output first at byte "
      << std::mismatch(joined.begin(), joined.end(), whole.begin(), whole.end()).first - joined.begin();
}

TEST(MarkdownHtmlPieces, EmptyTextWritesNothing) {
  md::Parser parser("", md::Extension::none);
  int calls = 0;
  md::render_html(parser, [&](std::string_view) { ++calls; });
  EXPECT_EQ(calls, 0);
}

}  // namespace
