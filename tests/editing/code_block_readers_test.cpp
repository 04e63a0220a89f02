// The code-block readers the view uses: the prefix of new lines, the content under a selection
// and the fence guard over an outcome built elsewhere.
#include <gtest/gtest.h>

#include <memory>

#include "editing/code_block_commands.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

parse::ParsedWindow readers_window(std::string text, uint64_t start = 0) {
  WindowIdentity id;
  id.window_start = start;
  id.window_end = start + text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

TEST(CodeBlockReaders, LinePrefixInsideTheContentOnly) {
  const auto w = readers_window("> ```\n> ab\n> ```\n");
  EXPECT_EQ(code_blocks::line_prefix_at(w, 8, 10), "> ");
  EXPECT_EQ(code_blocks::line_prefix_at(w, 2, 2), "");   // on the opening fence
  EXPECT_EQ(code_blocks::line_prefix_at(w, 8, 15), "");  // reaching the closing fence
  EXPECT_EQ(code_blocks::line_prefix_at(readers_window("a\n\n```"), 6, 6), "");  // a lone opening line
  EXPECT_EQ(code_blocks::line_prefix_at(readers_window("ab\n"), 1, 1), "");
}

TEST(CodeBlockReaders, ContentUnderASelection) {
  const auto fenced = readers_window("```\nab\ncd\n```\n", 100);
  EXPECT_EQ(code_blocks::block_at_selection(fenced, 105, 108), (std::pair<uint64_t, uint64_t>{104, 109}));
  EXPECT_FALSE(code_blocks::block_at_selection(fenced, 101, 105));
  EXPECT_FALSE(code_blocks::block_at_selection(fenced, 99, 99));  // outside the window
  const auto indented = readers_window("a\n\n    x\n    y\n\nb\n");
  const auto r = code_blocks::block_at_selection(indented, 8, 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string_view(*indented.text).substr(r->first, r->second - r->first), "x\n    y");  // from the start event
  EXPECT_FALSE(code_blocks::block_at_selection(indented, 0, 1));
}

TEST(CodeBlockReaders, GuardLeavesEditsOutsideTheContentAlone) {
  const auto w = readers_window("```\nx\n```\n", 10);
  commands::CommandOutcome out = host::EditPlan{{{"```", 10, 13}}, std::nullopt, 13, 13};
  EXPECT_EQ(code_blocks::guard_fences(w, out), 0u);
  EXPECT_EQ(out->edits.size(), 1u);
  // A fence of four typed inside grows both fences to five and moves the selection by two.
  out = host::EditPlan{{{"````", 14, 15}}, std::nullopt, 18, 18};
  EXPECT_EQ(code_blocks::guard_fences(w, out), 2u);
  ASSERT_EQ(out->edits.size(), 3u);
  EXPECT_EQ(out->edits[0], (host::Replacement{"`````", 10, 13}));
  EXPECT_EQ(out->edits[2], (host::Replacement{"`````", 16, 19}));
  EXPECT_EQ(out->head, 20u);
  commands::CommandOutcome refused = EditWindowError::range();
  EXPECT_EQ(code_blocks::guard_fences(w, refused), 0u);
}

}  // namespace
}  // namespace kova
