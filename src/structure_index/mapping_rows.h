// Rows of a generation's mapping views, read by the change-set steps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <string_view>
#include <vector>

#include "structure_index/db.h"

namespace kova::structure_index {

// Stored rows [from, to) of `source` appear at [from + shift, to + shift) of the generation.
struct SourceRow {
  uint64_t source = 0;
  int64_t from = 0, to = 0, shift = 0;
  int64_t line_shift = 0;  // slug mappings carry no lines: 0
  int64_t lo() const { return from + shift; }
  int64_t hi() const { return to + shift; }
  // The stored range of the projected range [a, b) inside this row; empty when a >= b.
  std::pair<int64_t, int64_t> stored(int64_t a, int64_t b) const {
    return {std::max(from, saturating_minus(a, shift)), std::min(to, saturating_minus(b, shift))};
  }
  static int64_t saturating_minus(int64_t a, int64_t b) {
    int64_t out;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
};

// Every row of `view` ("mappings" or "slug_mappings") for `generation`.
Result<std::vector<SourceRow>> load_rows(Db& db, std::string_view view, uint64_t generation);

}  // namespace kova::structure_index
