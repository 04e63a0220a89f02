// The editing rules' readers: complete HTML blocks, the line breaks owed after an object that
// ends the window, the triple-click unit and the content bounds of a range.
#include <gtest/gtest.h>

#include <memory>

#include "editing/rule_commands.h"
#include "kova_mark/parse.h"

namespace kova {
namespace {

parse::ParsedWindow rules_window(std::string text) {
  WindowIdentity id;
  id.window_end = text.size();
  return parse::parse_window(id, std::make_shared<const std::string>(std::move(text)), ParseContext{});
}

TEST(RuleReaders, CompleteHtmlBlocks) {
  const std::pair<const char*, bool> cases[] = {
      {"<!-- a -->", true},
      {"<!-- a", false},
      {"<hr>", true},
      {"<hr> x", false},
      {"<img src=\"a.png\">\n", true},
      {"<div>a</div>", true},
      {"<div><div>a</div></div>", true},
      {"<div><div>a</div>", false},
      {"<div>a</div> x", false},
      {"<div><!-- </div> -->a</div>", true},
      {"<span>a</span>", false},
      {"</div>", false},
      {"<details><summary>s</summary>b</details>", true},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(editing_rules::is_complete_html_block(text), want) << text;
}

TEST(RuleReaders, LineBreaksOwedAfterAnObject) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a\n\n```\nx\n```", "\n\n"},
      {"a\n\n```\nx\n```\n", "\n"},
      {"a\n\n```\nx\n```\n\n", ""},
      {"a\n\n```\nx\n", std::nullopt},  // unclosed
      {"| a |\n| - |\n| b |\r\n", "\r\n"},
      {"![a](a.png) ![b](b.png){width=20}", "\n\n"},
      {"![a](a.png) text", std::nullopt},
      {"<p>\n<img src=\"a.png\">\n</p>\n", "\n"},
      {"---\n", "\n"},
      // The note of a definition is typed on its own line; below it a block starts.
      {"x[^1]\n\n[^1]: ", std::nullopt},
      {"x[^1]\n\n[^1]: note", std::nullopt},
      {"x[^1]\n\n[^1]: note\n", "\n"},
      {"a\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(editing_rules::last_block_object(rules_window(text)), want) << text;
}

TEST(RuleReaders, AnObjectFillsItsBlockWithOnlyWhiteSpaceAround) {
  // The object is "<img>" wherever it stands in the block, which is the whole text.
  const char* cases_true[] = {"<img>", "  <img>\n", "\r\n\t<img> \n\n", "\u3000<img>\u00a0"};
  const char* cases_false[] = {"x<img>", "<img>.", " <img> x\n", "\u200b<img>"};
  auto fills = [](std::string_view text) {
    const size_t at = text.find("<img>");
    return editing_rules::object_fills_block(text, 0, text.size(), at, at + 5);
  };
  for (const char* text : cases_true) EXPECT_TRUE(fills(text)) << text;
  for (const char* text : cases_false) EXPECT_FALSE(fills(text)) << text;
  EXPECT_FALSE(editing_rules::object_fills_block("a <img>", 2, 7, 1, 6));  // starts before the block
  EXPECT_FALSE(editing_rules::object_fills_block("<img>", 0, 3, 0, 5));    // runs past it
  // Its owner: an image tag paragraph ending the window owes its line breaks only when alone.
  EXPECT_EQ(editing_rules::last_block_object(rules_window("<img src=\"a.png\">\u00a0")), "\n\n");
}

TEST(RuleReaders, TripleClickUnitAndContentBounds) {
  const auto w = rules_window("# Title *x*\n\n```\ncode\n```\n\nplain `c` end\n");
  EXPECT_EQ(editing_rules::node_kind_at(w, 3), (std::pair<uint64_t, uint64_t>{2, 10}));  // "Title *x"
  const auto code = editing_rules::node_kind_at(w, 17);
  EXPECT_EQ(code.first, 13u);
  const auto plain = editing_rules::node_kind_at(w, 30);
  EXPECT_EQ(std::string_view(*w.text).substr(plain.first, plain.second - plain.first), "plain `c` end");
  EXPECT_EQ(editing_rules::node_kind_at(rules_window("a\n\n\nb\n"), 3), (std::pair<uint64_t, uint64_t>{3, 3}));
  EXPECT_EQ(editing_rules::block_bounds_at(w, 0, 12, false), (std::pair<uint64_t, uint64_t>{2, 10}));
  EXPECT_EQ(editing_rules::block_bounds_at(w, 11, 12, false), (std::pair<uint64_t, uint64_t>{11, 12}));
  const auto img = rules_window("![i](a.png) b\n");
  EXPECT_EQ(editing_rules::block_bounds_at(img, 0, 13, false).first, 2u);  // the image's text
  EXPECT_EQ(editing_rules::block_bounds_at(img, 0, 13, true).first, 0u);
}

}  // namespace
}  // namespace kova
