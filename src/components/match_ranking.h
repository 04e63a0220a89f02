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

#include "kova_mark/native_emoji/emoji_index.h"

namespace kova::components::search_filter {

using Candidate = emoji_index::Candidate;

// The one normalisation of keywords and queries: ":Smile:" -> "smile", "ＯＫ" -> "ok".
using emoji_index::normalize_shortcode;

// Positions into `index` of the accepted candidates, best first, at most `limit`.
std::vector<std::size_t> rank_matches(const std::vector<Candidate>& index, std::string_view query,
                                      bool filter_by_group, std::uint8_t group,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());
std::vector<std::size_t> rank_matches(const std::vector<emoji_index::EmojiEntry>& index, std::string_view query,
                                      bool filter_by_group, std::uint8_t group,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace kova::components::search_filter
