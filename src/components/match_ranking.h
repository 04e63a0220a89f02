// Ranking the entries of a searchable index (the emoji catalogue's) for a typed
// query, best first: exact key or name, exact keyword, name prefix, keyword
// prefix, any accepted entry; ties by catalogue order, then index order.
//
//   auto hits = search_filter::rank_matches(index, ":smile:", false, 0, 8);
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kova::components::search_filter {

struct Candidate {
  std::string key;
  std::vector<std::string> names;
  std::vector<std::string> keywords;
  std::uint64_t order = 0;
  std::uint8_t group = 0;
};

// Lower case, white space trimmed, colons at both ends removed: ":Smile:" -> "smile".
std::string normalize_shortcode(std::string_view query);

// Positions into `index` of the accepted candidates, best first, at most `limit`.
std::vector<std::size_t> rank_matches(const std::vector<Candidate>& index, std::string_view query,
                                      bool filter_by_group, std::uint8_t group,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace kova::components::search_filter
