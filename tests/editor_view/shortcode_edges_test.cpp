// The emoji shortcode before the caret: what may stand before its opening colon, how long it
// may be, and where it never opens.
#include <gtest/gtest.h>

#include "editor_view/emoji_trigger.h"

namespace kova::emoji {
namespace {

std::optional<ShortcodeMatch> shortcode_edge(const std::string& text, uint64_t caret) {
  auto shared = std::make_shared<const std::string>(text);
  return shortcode_start_before(parse::parse_window({}, shared, {}), caret);
}

TEST(ShortcodeEdges, WhatMayStandBeforeTheColon) {
  const std::string sixty_four(64, 'a'), sixty_five(65, 'a');
  struct Case {
    std::string text;
    uint64_t caret;
    std::optional<ShortcodeMatch> want;
  } cases[] = {
      {" :smile", 7, ShortcodeMatch{"smile", 1, 7}},
      {" :smile:", 8, ShortcodeMatch{"smile", 1, 8}},
      {":smile", 6, ShortcodeMatch{"smile", 0, 6}},  // the colon opens the text
      {"a:smile", 7, std::nullopt},
      {"é:smile", 8, std::nullopt},  // a Unicode letter
      {"9:smile", 7, std::nullopt},
      {"/:smile", 7, std::nullopt},
      {"::smile", 7, std::nullopt},
      {"$:smile", 7, std::nullopt},
      {"\\:smile", 7, std::nullopt},
      {"_:smile", 7, std::nullopt},
      {"(:smile", 7, ShortcodeMatch{"smile", 1, 7}},
      {" :" + sixty_four, 66, ShortcodeMatch{sixty_four, 1, 66}},
      {" :" + sixty_five, 67, std::nullopt},
      {" :smi le", 8, std::nullopt},  // a blank ends the run before it reaches the colon
      {" :", 2, std::nullopt},
      {" :é", 3, std::nullopt},   // the caret inside a character
      {" :smile", 4, ShortcodeMatch{"sm", 1, 4}},
      {"[x :smile](u)", 9, std::nullopt},  // inside a link
      {"$x :smile$", 9, std::nullopt},     // inside inline math
  };
  for (const auto& c : cases) EXPECT_EQ(shortcode_edge(c.text, c.caret), c.want) << c.text << " @" << c.caret;
}

}  // namespace
}  // namespace kova::emoji
