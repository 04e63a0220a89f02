// Object sources edited as text: a split cuts the whole source, putting the content back
// unchanged gives the source again, and content that would end the object early is refused or
// fenced longer, so the recomposed source always splits back into the content written.
#include <gtest/gtest.h>

#include "objects/widgets.h"

namespace kova {
namespace {

using widgets::compose_object_source;
using widgets::split_object_source;

struct Source {
  ObjectKind kind;
  const char* text;
};

const Source kSources[] = {
    {ObjectKind::CodeBlock, "```js\nlet a = 1;\n```"},
    {ObjectKind::CodeBlock, "  ~~~~\r\nx\r\n  ~~~~~\r\n"},
    {ObjectKind::CodeBlock, "```\n```\n"},
    {ObjectKind::MermaidDiagram, "```mermaid\ngraph TD\n  A-->B\n```"},
    {ObjectKind::InlineMath, "$a + b$"},
    {ObjectKind::InlineMath, "\\(a \\$ b\\)"},
    {ObjectKind::MathBlock, "$$\nx^2\n$$"},
    {ObjectKind::MathBlock, "$$\r\n$$"},
    {ObjectKind::MathBlock, "\\[\na\\\\]\n\\]"},
    {ObjectKind::InlineComment, "<!--\nnote\n-->"},
    {ObjectKind::InlineComment, "<!-- inline -->"},
    {ObjectKind::FrontMatter, "---\ntitle: x\n---\n"},
};

TEST(ObjectSource, SplitsCoverTheSourceAndUnchangedContentComposesItBack) {
  for (const auto& s : kSources) {
    const auto parts = split_object_source(s.text, s.kind);
    ASSERT_TRUE(parts) << s.text;
    EXPECT_EQ(parts->prefix + parts->content + parts->suffix, s.text);
    EXPECT_EQ(parts->kind, s.kind);
    const auto again = compose_object_source(*parts, parts->content);
    ASSERT_TRUE(again) << s.text;
    EXPECT_EQ(*again, s.text);
  }
}

TEST(ObjectSource, AcceptedContentSplitsBackOutOfItsComposition) {
  // Content a user may type into each kind; what is accepted must come back as typed (less the
  // escapes and line breaks the compose adds), never cut short by its own markup.
  const char* contents[] = {"plain", "```", "````\n```", "~~~", "a $ b", "a \\$ b", "$$", "\\]", "-->", "x -- y",
                            "->", ">", "---", "...", "a\nb", "  ```` ", "  ```", "x\n   ```\ny"};
  for (const auto& s : kSources) {
    const auto parts = split_object_source(s.text, s.kind);
    ASSERT_TRUE(parts);
    for (const std::string content : contents) {
      const auto text = compose_object_source(*parts, content);
      if (!text) continue;
      const auto back = split_object_source(*text, s.kind);
      ASSERT_TRUE(back) << *text;
      std::string want = content;
      if (s.kind == ObjectKind::InlineMath && parts->prefix == "$") {
        want.clear();
        for (std::size_t i = 0; i < content.size(); ++i) {
          std::size_t slashes = 0;
          while (slashes < i && content[i - 1 - slashes] == '\\') ++slashes;
          if (content[i] == '$' && slashes % 2 == 0) want += '\\';
          want += content[i];
        }
      }
      EXPECT_EQ(back->content, want) << s.text << " with " << content << " gives " << *text;
    }
  }
}

TEST(ObjectSource, CommentContentMayNotCloseABareOpening) {
  // "<!-->" and "<!--->" are whole comments, so after a bare "<!--" such content would leave the
  // rest of the comment as visible text.
  const auto bare = split_object_source("<!--note-->", ObjectKind::InlineComment);
  ASSERT_TRUE(bare);
  for (const char* content : {">", "> x", "->", "-> x"})
    EXPECT_EQ(compose_object_source(*bare, content).error(),
              EditWindowError::unsupported("注释内容不能以 > 或 -> 开头"))
        << content;
  EXPECT_EQ(*compose_object_source(*bare, " > x"), "<!-- > x-->");
  EXPECT_EQ(*compose_object_source(*bare, "x ->"), "<!--x ->-->");
  const auto block = split_object_source("<!--\nnote\n-->", ObjectKind::InlineComment);
  ASSERT_TRUE(block);
  EXPECT_EQ(*compose_object_source(*block, "> x"), "<!--\n> x\n-->");
}

TEST(ObjectSource, LongestLineFence) {
  struct Case {
    const char* text;
    char fence;
    std::size_t at_least, longest;
  };
  const Case cases[] = {
      {"```js\r\n````", '`', 0, 4},
      {"  ```", '`', 0, 3},  // an indented line of three still closes a fence of three
      {"a```\n``", '`', 0, 2},
      {"~~~~\n```", '`', 0, 3},
      {"", '`', 0, 0},
      {"``", '`', 5, 5},
      {"\r\n~~~~~\r\n", '~', 0, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(widgets::longest_line_fence(c.text, c.fence, c.at_least), c.longest) << c.text;
}

TEST(ObjectSource, UnescapedMatches) {
  EXPECT_TRUE(widgets::has_unescaped_match({0}, "\\)"));
  EXPECT_FALSE(widgets::has_unescaped_match({1}, "\\\\)"));
  EXPECT_TRUE(widgets::has_unescaped_match({2}, "\\\\\\)"));
  EXPECT_TRUE(widgets::has_unescaped_match({1, 5}, "a\\) \\\\)"));
  EXPECT_FALSE(widgets::has_unescaped_match({}, "anything"));
}

}  // namespace
}  // namespace kova
