// Rows of a generation's mapping views, read by the change-set steps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "structure_index/db.h"

namespace kova::structure_index {

// Stored rows [from, to) of `source` appear at [from + shift, to + shift) of the generation.
struct SourceRow {
  uint64_t source = 0;
  int64_t from = 0, to = 0, shift = 0;
  int64_t lo() const { return from + shift; }
  int64_t hi() const { return to + shift; }
};

// Every row of `view` ("mappings" or "slug_mappings") for `generation`.
Result<std::vector<SourceRow>> load_rows(Db& db, std::string_view view, uint64_t generation);

}  // namespace kova::structure_index
