// The byte ranges of a laid-out paragraph's lines, for compact expectations.
#pragma once

#include <utility>
#include <vector>

#include "text_layout/layout.h"

namespace kova::layout {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

inline Ranges ranges(const ParagraphLayout& p) {
  Ranges out;
  for (const LayoutLine& l : p.lines) out.emplace_back(l.start, l.end);
  return out;
}

}  // namespace kova::layout
