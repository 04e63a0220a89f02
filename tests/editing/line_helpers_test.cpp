#include <gtest/gtest.h>

#include "editing/commands.h"
#include "editing/inline_commands.h"

namespace kova {
namespace {

TEST(Commands, ListMarkerEndTable) {
  struct Case {
    const char* line;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {"- item", 2},
      {"* item", 2},
      {"+ item", 2},
      {"> quote", 2},
      {"- [ ] task", 6},
      {"* [x] done", 6},
      {"+ [X] done", 6},
      {"  \t- [ ] nested", 9},
      {"- [ ]", 2},  // no blank after the box: a plain bullet
      {"- [y] x", 2},
      {"> [ ] x", 2},  // quotes carry no task box
      {"1. one", 3},
      {"12) twelve", 4},
      {"   3. x", 6},
      {"1.", std::nullopt},
      {"1.x", std::nullopt},
      {". x", std::nullopt},
      {"-item", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"text", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::list_marker_end(c.line), c.want) << '"' << c.line << '"';
  }
}


TEST(Commands, LineMarkersEndTakesEveryLeadingMarker) {
  struct Case {
    const char* line;
    uint64_t want;
  };
  const Case cases[] = {
      {"> - [ ] x", 8}, {"> > quote", 4}, {"1. - a", 5}, {"  - > b", 6},
      {"- ", 2},        {"text", 0},      {"", 0},       {"-item", 0},
      {"- -x", 2},  // the second dash is the item's text
  };
  for (const auto& c : cases) EXPECT_EQ(commands::line_markers_end(c.line), c.want) << '"' << c.line << '"';
}
TEST(Commands, LineStart) {
  EXPECT_EQ(commands::line_start("ab\ncd\nef", 0), 0u);
  EXPECT_EQ(commands::line_start("ab\ncd\nef", 2), 0u);
  EXPECT_EQ(commands::line_start("ab\ncd\nef", 3), 3u);
  EXPECT_EQ(commands::line_start("ab\ncd\nef", 8), 6u);
  EXPECT_EQ(commands::line_start("ab\r\ncd", 5), 4u);
}

TEST(InlineCommands, CrlfOffsetMap) {
  using S = inline_commands::OffsetSegment;
  struct Case {
    const char* text;
    const char* source;
    std::vector<S> want;
  };
  const Case cases[] = {
      {"a\nb", "a\r\nb", {{0, 1, 100, 101, true}, {1, 2, 101, 103, false}, {2, 3, 103, 104, true}}},
      {"same", "same", {{0, 4, 100, 104, true}}},
      {"", "", {{0, 0, 100, 100, true}}},
      {"\n\n", "\r\n\r\n", {{0, 1, 100, 102, false}, {1, 2, 102, 104, false}}},
      {"ab\n", "ab\r\n", {{0, 2, 100, 102, true}, {2, 3, 102, 104, false}}},
      // A lone CR stays a byte of its own.
      {"a\r\nb", "a\r\r\nb", {{0, 2, 100, 102, true}, {2, 3, 102, 104, false}, {3, 4, 104, 105, true}}},
      // Mixed line ends: the LF-only break is part of an exact piece.
      {"a\nb\nc", "a\nb\r\nc", {{0, 3, 100, 103, true}, {3, 4, 103, 105, false}, {4, 5, 105, 106, true}}},
      // Not the same text: one inexact segment over both.
      {"a\nx", "a\r\nb", {{0, 3, 100, 104, false}}},
      {"ab", "a\nb", {{0, 2, 100, 103, false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inline_commands::crlf_offset_map(c.text, c.source, 100), c.want) << c.source;
  }
}

}  // namespace
}  // namespace kova
