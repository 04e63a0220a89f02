// Small text helpers the lint and the list and inline commands share.
//
//   front_matter_has_title(text, lines_between_markers)
//   list_commands::last_child(window.nodes, parent)      // the child ending last
//   inline_commands::next_non_space(cursor)              // skips U+0020 only
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kova_mark/parse.h"
#include "kova_mark/front_matter.h"

namespace kova {

namespace list_commands {
// The child of `parent` with the greatest end; the later one on a tie.
std::optional<std::pair<uint64_t, WindowNode>> last_child(const std::vector<WindowNode>& nodes, uint64_t parent);
}  // namespace list_commands

namespace inline_commands {
struct CharCursor {
  std::string_view text;
  std::size_t pos = 0;
};
// Passes spaces and takes the next character; false when the text ran out.
bool next_non_space(CharCursor& cursor);
}  // namespace inline_commands

}  // namespace kova
