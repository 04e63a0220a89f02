// Conformance: every CommonMark 0.31.2 example, and the GFM table,
// strikethrough and task-list examples with those extensions on.
#include <gtest/gtest.h>

#include <string>

#include "markdown_parser/markdown_parser.h"
#include "spec_cases.h"

namespace md = kova::markdown_parser;

namespace {

using kova::test::SpecCase;

// The reference renderer writes "<br />" / "<hr />"; GFM output is the same.
std::string render(const SpecCase& c) {
  md::Extension ext = md::Extension::none;
  if (std::string_view(c.suite) == "gfm") {
    ext = md::Extension::tables | md::Extension::strikethrough | md::Extension::tasklists;
  }
  return md::render_html(c.markdown, ext);
}

TEST(MarkdownSpec, AllExamplesPass) {
  int failures = 0, total = 0;
  for (const SpecCase& c : kova::test::kSpecCases) {
    ++total;
    std::string got = render(c);
    if (got != c.html) {
      ++failures;
      ADD_FAILURE() << c.suite << " example " << c.number << " (" << c.section << ")\n--- markdown\n"
                    << c.markdown << "--- expected\n"
                    << c.html << "--- got\n"
                    << got;
    }
  }
  EXPECT_EQ(failures, 0) << "of " << total;
}

}  // namespace
