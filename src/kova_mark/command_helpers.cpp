/*
 * Finds the last-ending child of a node by one scan over the nodes, and moves a cursor past spaces
 * and one character.
 */
#include "kova_mark/command_helpers.h"

#include "common/syntax.h"
#include "common/utf8_char.h"

namespace kova {

namespace list_commands {

std::optional<std::pair<uint64_t, WindowNode>> last_child(const std::vector<WindowNode>& nodes, uint64_t parent) {
  std::optional<std::pair<uint64_t, WindowNode>> best;
  for (uint64_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent != parent) continue;
    if (!best || nodes[i].end >= best->second.end) best = {i, nodes[i]};
  }
  return best;
}

}  // namespace list_commands

namespace inline_commands {

bool next_non_space(CharCursor& c) {
  while (c.pos < c.text.size()) {
    char b = c.text[c.pos];
    // Steps by whole characters: in "  é" the cursor ends at 4, past both bytes of é.
    c.pos = utf8::start_at_or_after(c.text, c.pos + 1);
    if (b != ' ') return true;
  }
  return false;
}

}  // namespace inline_commands

}  // namespace kova
