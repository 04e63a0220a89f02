// Offsets of a window: document ranges made window-local for every edit, and offsets between a
// text with LF line ends and its source with CR LF line ends (renderer, rich copy, selections).
//
//   auto local = inline_commands::window_local_range(text, 1000, 1003, 1005);  // {3, 5} or Range/Utf8
//   auto map = inline_commands::crlf_offset_map("a\nb", "a\r\nb", 100);
//   // {0,1,100,101,exact} {1,2,101,103,inexact} {2,3,103,104,exact}
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "i18n/edit_window_error.h"

namespace kova::inline_commands {

// Document range [start, end] as window-local offsets: Range outside the window or reversed,
// then Utf8 when an end is off a character boundary, then Range when an end falls between a CR
// and its LF (0 and the text length always pass).
BasicResult<std::pair<uint64_t, uint64_t>, EditWindowError> window_local_range(std::string_view text,
                                                                                uint64_t window_start, uint64_t start,
                                                                                uint64_t end);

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
