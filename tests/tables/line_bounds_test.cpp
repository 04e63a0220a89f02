/*
 * Checks whether a position lies on the same line as a node, from a table of cases; without a node
 * the fallback is the answer.
 */
#include <gtest/gtest.h>

#include "kova_mark/table_model.h"

namespace kova {
namespace {

TEST(TableInsertLines, LineBoundsOfNode) {
  struct Case {
    std::optional<WindowNode> node;
    bool fallback;
    const char* text;
    uint64_t position;
    bool want;
  };
  // The node is one byte long, so the line's end must come from the text: position 7 passes for
  // the node at [4,5).
  const auto at = [](uint64_t start) { return WindowNode{std::nullopt, "paragraph", start, start + 1}; };
  const Case cases[] = {
      {std::nullopt, true, "abc", 1, true},
      {std::nullopt, false, "abc", 1, false},
      {at(0), false, "one line", 5, true},
      {at(0), false, "one\ntwo", 5, false},
      {at(4), false, "one\ntwo", 7, true},
      {at(4), false, "one\ntwo", 3, false},  // the line feed belongs to the first line
      {at(4), false, "one\ntwo", 4, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table_insert::line_bounds_of_node(c.node, c.fallback, c.text, c.position), c.want)
        << '"' << c.text << "\" at " << c.position;
  }
}

}  // namespace
}  // namespace kova
