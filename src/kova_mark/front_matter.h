// Whether a front matter declares a title, for the heading rules that count it as one.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kova {

// A line "title:" or "title=" (after Unicode whitespace, also between the word and the sign)
// among `lines` (byte ranges of `text`) declares a title.
bool front_matter_has_title(std::string_view text, const std::vector<std::pair<uint64_t, uint64_t>>& lines);

}  // namespace kova
