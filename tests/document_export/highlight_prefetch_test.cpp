#include <gtest/gtest.h>

#include <string>

#include "document_export/highlight_prefetch.h"
#include "markdown/highlight.h"
#include "page_fixture.h"

namespace kova {
namespace {

using document_export::HighlightPrefetch;

bool same(const highlight::HighlightedLines& a, const highlight::HighlightedLines& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t j = 0; j < a[i].size(); ++j) {
      if (a[i][j].start != b[i][j].start || a[i][j].end != b[i][j].end) return false;
    }
  }
  return true;
}

// Blocks inside lists and quotes, the same block twice, an unknown language and plain text.
constexpr std::string_view kPiece =
    "# Notes\n\n```cpp\nint main() { return 0; }\n```\n\n"
    "- item\n\n  ```python\n  def f(x):\n      return x * 2\n  ```\n\n"
    "> ```js\n> const a = [1, 2, 3];\n> ```\n\n"
    "```cpp\nint main() { return 0; }\n```\n\n"
    "```nosuchlanguage\nwhatever\n```\n\n"
    "    indented code\n";

TEST(HighlightPrefetch, GivesEachBlockTheLinesItsOwnHighlightingGives) {
  HighlightPrefetch prefetch(3);
  prefetch.start(kPiece);
  const struct {
    std::string code, language;
  } blocks[] = {{"int main() { return 0; }\n", "cpp"},
                {"def f(x):\n    return x * 2\n", "python"},
                {"const a = [1, 2, 3];\n", "js"},
                {"int main() { return 0; }\n", "cpp"}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.language);
    auto got = prefetch.take(b.code, b.language);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(same(*got, highlight::highlight_for_export(b.code, b.language)));
    EXPECT_FALSE(got->empty());
  }
  // Taken twice already; unknown languages and plain text are never queued.
  EXPECT_FALSE(prefetch.take("int main() { return 0; }\n", "cpp"));
  EXPECT_FALSE(prefetch.take("whatever\n", "nosuchlanguage"));
  EXPECT_FALSE(prefetch.take("indented code\n", ""));
  // A new piece forgets what the last one left.
  prefetch.start("```python\nx = 1\n```\n");
  EXPECT_FALSE(prefetch.take("const a = [1, 2, 3];\n", "js"));
  EXPECT_TRUE(prefetch.take("x = 1\n", "python"));
}

TEST(HighlightPrefetch, WithoutWorkersNothingIsHeldAndDroppingItWithWorkQueuedEnds) {
  HighlightPrefetch none(0);
  none.start(kPiece);
  EXPECT_FALSE(none.take("int main() { return 0; }\n", "cpp"));
  std::string many;
  for (int i = 0; i < 200; ++i) many += "```cpp\nint v" + std::to_string(i) + " = " + std::to_string(i) + ";\n```\n\n";
  HighlightPrefetch busy(2);
  busy.start(many);  // dropped with most of it still queued
}

// The page is the same whether code blocks are highlighted ahead or where they stand.
TEST(HighlightPrefetch, ThePageIsTheSameAsWithoutIt) {
  std::string doc(kPiece);
  for (int i = 0; i < 30; ++i) doc += "```python\nprint(" + std::to_string(i) + ")\n```\n\ntext " + std::to_string(i) + "\n\n";
  const auto page = test::export_page(doc);
  ASSERT_FALSE(page.error) << *page.error;
  const auto body = test::export_page(doc, {}, std::nullopt, /*body_only=*/true);
  ASSERT_FALSE(body.error) << *body.error;
  // The body alone is written without the prefetch: its blocks are inside the page unchanged.
  EXPECT_NE(page.html.find(body.html), std::string::npos);
  EXPECT_NE(page.html.find("print"), std::string::npos);
}

}  // namespace
}  // namespace kova
