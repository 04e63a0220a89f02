// Whether a parsed quote or list item holds a position, as table insertion asks it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova::table_insert {

struct WindowNode {
  std::string_view kind;  // "quote", "item", "list", "paragraph", ...
  uint64_t start = 0;
  uint64_t end = 0;
};

// A quote or list item holds [start, end), and its end too unless it ends just after a line
// feed inside the window text.
bool is_container_at(const WindowNode& node, uint64_t position, std::string_view text);

}  // namespace kova::table_insert

