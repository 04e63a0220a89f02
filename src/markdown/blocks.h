// Block syntax tests on single lines of Markdown source.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova::blocks {

struct AtxHeading {
  bool is_heading = false;
  uint8_t hashes = 0;  // the number of hash signs, leading spaces not counted
};

// An ATX heading marker: up to 3 spaces, 1 to 6 hash signs, then the end or a space or tab.
AtxHeading atx_heading_marker(std::string_view line);

// A table delimiter row ("| --- | :-: |"): every cell is hyphens with optional colons at its ends.
bool is_table_delimiter_row(std::string_view text);

}  // namespace kova::blocks
