// The list item model of the list commands: the facts one edit needs about an item, read from
// the window's parse each time a command runs, and the searches over the window's nodes.
//
//   auto item = list_commands::item_at(window, caret);   // the deepest, latest item there
//   // "> 3. [x] a": line_start 0, prefix_end 2, marker_start 2, after_marker 5, content_start 9
//
// Every position is window-local; everything here is pure and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kova::parse {
struct ParsedWindow;
}  // namespace kova::parse

namespace kova::list_commands {

struct ItemMarker {
  size_t item = 0;  // the "item" node
  size_t list = 0;  // its parent "list" node
  uint64_t line_start = 0;
  uint64_t end = 0;  // the node's end, over trailing blanks of its last line; never before content_start
  uint64_t prefix_end = 0;
  uint64_t marker_start = 0;
  uint64_t after_marker = 0;  // first non-blank after the marker, or the line end
  uint64_t content_start = 0;
  bool task = false;
  bool operator==(const ItemMarker&) const = default;
};

std::optional<ItemMarker> item_marker(const parse::ParsedWindow& window, size_t node);
// The deepest, latest item holding the position; none on an empty later line of the item.
std::optional<ItemMarker> item_at(const parse::ParsedWindow& window, uint64_t position);
// The innermost item whose marker stands on the line starting at `line_start`.
std::optional<ItemMarker> item_on_line(const parse::ParsedWindow& window, uint64_t position, uint64_t line_start);
std::vector<ItemMarker> items_of_list(const parse::ParsedWindow& window, size_t list);
// The items from `first` on that a selection [start, end) touches.
std::vector<ItemMarker> items_from(const std::vector<ItemMarker>& items, size_t first, uint64_t start, uint64_t end);
std::optional<ItemMarker> last_item(const parse::ParsedWindow& window, size_t list);
// A list of the same parent ending before `position` with only blank text between.
std::optional<size_t> previous_sibling_list(const parse::ParsedWindow& window, size_t list, uint64_t position);
// The item's last child when it is a list.
std::optional<size_t> nested_list_of(const parse::ParsedWindow& window, size_t item);
// The first item when its marker is a number.
std::optional<ItemMarker> first_ordered_item(std::string_view text, const std::vector<ItemMarker>& items);
// The first CR or LF at or after the position, or the text's end.
uint64_t line_end(std::string_view text, uint64_t position);
// Where a previous item's text ends, for joining the next item's text onto it; none when a
// block ends its content.
std::optional<uint64_t> join_target(const parse::ParsedWindow& window, uint64_t end, uint64_t content_start);

}  // namespace kova::list_commands
