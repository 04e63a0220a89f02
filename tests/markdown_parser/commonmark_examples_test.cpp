// Conformance: every CommonMark 0.31.2 example, and the GFM table,
// strikethrough and task-list examples with those extensions on.
#include <gtest/gtest.h>

#include <string>

#include "markdown_parser/markdown_parser.h"
#include "commonmark_examples.h"

namespace md = kova::markdown_parser;

namespace {

using kova::test::CommonMarkExample;

md::Extension extensions_of(const CommonMarkExample& c) {
  if (std::string_view(c.suite) == "gfm") {
    return md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists;
  }
  return md::Extension::none;
}

// The reference renderer writes "<br />" / "<hr />"; GFM output is the same.
std::string render(const CommonMarkExample& c) {
  return md::render_html(c.markdown, extensions_of(c));
}

// The same through the renderer that hands its output over in pieces.
std::string render_in_pieces(const CommonMarkExample& c) {
  md::Parser parser(c.markdown, extensions_of(c));
  std::string out;
  md::render_html(parser, [&](std::string_view piece) { out.append(piece); });
  return out;
}

TEST(CommonMarkExamples, AllPass) {
  for (auto* renderer : {&render, &render_in_pieces}) {
    int failures = 0, total = 0;
    for (const CommonMarkExample& c : kova::test::kCommonMarkExamples) {
      ++total;
      std::string got = renderer(c);
      if (got != c.html) {
        ++failures;
        ADD_FAILURE() << c.suite << " example " << c.number << " (" << c.section << ")\n--- markdown\n"
                      << c.markdown << "--- expected\n"
                      << c.html << "--- got\n"
                      << got;
      }
    }
    EXPECT_EQ(failures, 0) << "of " << total << (renderer == &render ? "" : " rendered in pieces");
  }
}

}  // namespace
