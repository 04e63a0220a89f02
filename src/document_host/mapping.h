// Exact pieces that translate between rendered text and Markdown source, and the builder of
// inline-format edits: delimiter insertions at source positions plus ranges to rewrite, turned
// into one sorted replacement list with the caret kept.
//
//   mapping::FormatPatchSet set;
//   mapping::add_patch_pair(set, 4, 9, "**", "**", 4);
//   auto out = mapping::apply_format_patches(std::move(set), window_start, std::nullopt);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_host/projection.h"

namespace kova::mapping {

using host::EditResult;
using host::Replacement;

struct MappingSegment {
  uint64_t rendered_start = 0, rendered_end = 0;
  uint64_t source_start = 0, source_end = 0;
  bool one_to_one = false;
};

uint64_t span_rendered_offset(const MappingSegment& s, uint64_t source_offset, bool prefer_end);
uint64_t span_source_offset(const MappingSegment& s, uint64_t rendered_offset, bool prefer_end);

// The window-local source ranges of the nodes the selection (or the reveal point) reaches;
// stored in the projection and returned sorted.
const std::vector<std::pair<uint64_t, uint64_t>>& collect_node_ranges(host::LocalProjection& p,
                                                                      const parse::ParsedWindow& window,
                                                                      uint64_t start, uint64_t end);
// Adds `found` to `revealed` (emptied first unless `keep`), without duplicates; returns the
// list sorted.
const std::vector<std::pair<uint64_t, uint64_t>>& merge_revealed(std::vector<std::pair<uint64_t, uint64_t>>& revealed,
                                                                 const std::vector<std::pair<uint64_t, uint64_t>>& found,
                                                                 bool keep);

struct FormatPatch {
  int64_t order_key = 0;
  std::string text;
};

struct FormatPatchSet {
  std::vector<std::pair<uint64_t, uint64_t>> replace_ranges;  // window-local
  std::vector<Replacement> replacements;                       // document offsets
  std::map<uint64_t, std::vector<FormatPatch>> patches;        // window-local position
};

struct CaretAnchor {
  uint64_t position = 0;
  int64_t order_key = 0;
};

struct PatchResult {
  std::vector<Replacement> replacements;
  std::optional<uint64_t> caret;
};

inline constexpr const char* kPatchOverlap = "格式补丁范围发生重叠";

void add_patch_pair(FormatPatchSet& set, uint64_t open_at, uint64_t close_at, std::string open_text,
                    std::string close_text, uint64_t rank);
EditResult<PatchResult> apply_format_patches(FormatPatchSet set, uint64_t window_start,
                                             std::optional<CaretAnchor> caret);

}  // namespace kova::mapping
