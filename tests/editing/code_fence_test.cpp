/*
 * Parses small Markdown windows and checks what the fence reader reports for an offset inside
 * them: the language, content, closing and prefix ranges, and whether the block is closed. For an
 * unclosed block the result then goes to closing_fence_text, which works out what must be appended
 * to close it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "editing/code_blocks.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

parse::ParsedWindow fence_window(std::string text) {
  WindowIdentity id;
  // The size has to be read before the next line moves the text away.
  id.window_end = text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

// The view borrows the window's text, so the window must outlive it.
std::string_view fence_slice(const parse::ParsedWindow& w, uint64_t a, uint64_t b) {
  return std::string_view(*w.text).substr(a, b - a);
}

TEST(CodeFence, ClosedBlockWithLanguage) {
  const auto w = fence_window("```js\ncode\n```\n");
  const auto f = code_blocks::fence_info_at(w, 7);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->closed);
  EXPECT_FALSE(f->single_line);
  EXPECT_EQ(fence_slice(w, f->language_start, f->language_end), "js");
  EXPECT_EQ(fence_slice(w, f->content_start, f->content_end), "code");
  EXPECT_EQ(fence_slice(w, f->closing_start, f->closing_end), "```");
  EXPECT_FALSE(code_blocks::closing_fence_text(*f, *w.text));
  // The very end of a closed block is outside it.
  EXPECT_FALSE(code_blocks::fence_info_at(w, 15));
}

TEST(CodeFence, EmptyAndUnclosedBlocks) {
  const auto empty = fence_window("```\n```\n");
  const auto e = code_blocks::fence_info_at(empty, 4);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->closed);
  EXPECT_EQ(e->content_start, 4u);
  EXPECT_EQ(e->content_end, 4u);

  const auto single = fence_window("```");
  const auto s = code_blocks::fence_info_at(single, 3);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->closed);
  EXPECT_TRUE(s->single_line);
  // The text ends on the opening line, so the closing fence has to bring its own line break.
  EXPECT_EQ(code_blocks::closing_fence_text(*s, *single.text), "\n```");

  const auto open = fence_window("~~~~\nx\n~~~\n");
  const auto o = code_blocks::fence_info_at(open, 5);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->closed);  // a shorter run does not close it
  // The text already ends in a line break, so none is added, and the fence repeats the opening run
  // of four tildes.
  EXPECT_EQ(code_blocks::closing_fence_text(*o, *open.text), "~~~~");

  const auto crlf = fence_window("```\r\nx");
  const auto c = code_blocks::fence_info_at(crlf, 5);
  ASSERT_TRUE(c);
  EXPECT_EQ(code_blocks::closing_fence_text(*c, *crlf.text), "\r\n```");
}

TEST(CodeFence, QuotedBlockKeepsItsPrefix) {
  const auto w = fence_window("> ```\n> x\n> ```\n");
  const auto f = code_blocks::fence_info_at(w, 8);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->closed);
  EXPECT_EQ(fence_slice(w, f->prefix_start, f->prefix_end), "> ");
  // The quote marker before x belongs to the prefix and stays out of the content range.
  EXPECT_EQ(fence_slice(w, f->content_start, f->content_end), "x");
}

TEST(CodeFence, NoFencedBlock) {
  EXPECT_FALSE(code_blocks::fence_info_at(fence_window("    indented\n"), 5));
  EXPECT_FALSE(code_blocks::fence_info_at(fence_window("plain\n"), 2));
}

}  // namespace
}  // namespace kova
