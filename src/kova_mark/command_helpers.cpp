#include "kova_mark/command_helpers.h"

#include "structure/syntax.h"

namespace kova {

namespace markdown_lint {

namespace {
std::string_view skip_leading_space(std::string_view s) {
  return s.substr(static_cast<std::size_t>(syntax::trim_unicode_space(s).data() - s.data()));
}
}  // namespace

bool front_matter_has_title(std::string_view text, const std::vector<std::pair<uint64_t, uint64_t>>& lines) {
  for (auto [from, to] : lines) {
    if (from > to || to > text.size()) continue;
    std::string_view rest = skip_leading_space(text.substr(from, to - from));
    if (rest.substr(0, 5) != "title") continue;
    rest = skip_leading_space(rest.substr(5));
    if (!rest.empty() && (rest[0] == ':' || rest[0] == '=')) return true;
  }
  return false;
}

}  // namespace markdown_lint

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
    std::size_t len = 1;
    while (c.pos + len < c.text.size() && (static_cast<unsigned char>(c.text[c.pos + len]) & 0xC0) == 0x80) ++len;
    c.pos += len;
    if (b != ' ') return true;
  }
  return false;
}

}  // namespace inline_commands

}  // namespace kova
