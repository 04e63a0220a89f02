// The inline scan: one range of Markdown (a paragraph, heading, table cell or link text) written
// as the text a reader sees. Markup, destinations, images, math, footnote references, comments
// and known formatting tags are dropped; emphasis delimiters are written and then marked
// removed in "removed" once they pair.
//
//   writing_stats::ScanContext ctx{source, writer, &references, folder};
//   auto r = writing_stats::scan_inline(ctx, start, end, kListFlag, 0);
#pragma once

#include <cstdint>

#include "writing_stats/html.h"

namespace kova::writing_stats {

inline constexpr uint64_t kCellFlag = 4;
inline constexpr uint64_t kMaxInlineDepth = 20;

// Flags: bit 0 drops a task marker at the range start, bit 2 is table-cell mode.
Result<void> scan_inline(ScanContext& ctx, uint64_t start, uint64_t end, uint64_t flags, uint64_t depth);

// The value the inline formatting stack holds for a tag name, or none.
std::optional<uint8_t> inline_format_kind(std::string_view name);

}  // namespace kova::writing_stats
