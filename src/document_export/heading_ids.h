// Heading ids shared by the HTML page and the export tree: a slug made of the filtered title's
// pieces joined by "-", made unique within one document by numeric suffixes.
//
//   heading_ids::join_pieces("intro 2")                       // "intro-2"
//   heading_ids::issue(used, counts, "intro")                  // "intro", then "intro-2", ...
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kova::document_export::heading_ids {

// Lower-cased with the full Unicode mapping.
std::string lowercase(std::string_view text);
// The pieces between runs of white space, joined by "-".
std::string join_pieces(std::string_view text);
// The base itself when unused, else the base with the next free suffix of `counts` (from 2).
std::string issue(std::set<std::string>& used, std::map<std::string, uint64_t>& counts, const std::string& base);

}  // namespace kova::document_export::heading_ids
