// The explorer's speed search: which loaded tree entries a query matches. Runs as a background
// body over a shared list of the entries' search keys (normalised by the explorer).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kova::explorer_search {

// The indices, in order, of the keys that contain `query` as a contiguous byte sequence.
std::vector<size_t> match_entries_task(std::shared_ptr<const std::vector<std::string>> keys, std::string query);

}  // namespace kova::explorer_search
