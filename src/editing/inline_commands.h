// Offsets between a text with LF line ends and its source with CR LF line ends, for the
// renderer, rich copy and the selection conversions.
//
//   auto map = inline_commands::crlf_offset_map("a\nb", "a\r\nb", 100);
//   // {0,1,100,101,exact} {1,2,101,103,inexact} {2,3,103,104,exact}
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kova::inline_commands {


struct OffsetSegment {
  uint64_t normalized_start = 0;
  uint64_t normalized_end = 0;
  uint64_t source_start = 0;  // base added
  uint64_t source_end = 0;
  bool exact = false;  // both ranges hold the same bytes
  bool operator==(const OffsetSegment&) const = default;
};

// In text order. A text that is neither its source nor its source with CR LF folded maps
// as one inexact segment over both.
std::vector<OffsetSegment> crlf_offset_map(std::string_view text, std::string_view source, uint64_t base);

}  // namespace kova::inline_commands
