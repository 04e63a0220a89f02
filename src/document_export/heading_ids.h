// Heading ids shared by the HTML page and the export tree: a slug made of the filtered title's
// pieces joined by "-", made unique within one document by numeric suffixes.
//
//   heading_ids::join_pieces("intro 2")                       // "intro-2"
//   heading_ids::issue(used, counts, "intro")                  // "intro", then "intro-2", ...
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// The other names a heading or a raw HTML anchor answers to, beside the heading ids: the slugs
// Markdown hosts write links for (underscores kept, a "-" per space, a repeat numbered from
// -1), and the `id` or `name` a document gives its own elements. No name is given twice, and
// none that a heading id of the page already holds.
struct ExtraAnchors {
  std::set<std::string> used;                   // every extra name given out
  std::set<std::string> slugs;                  // host-style slugs given out, kept or not
  std::map<std::string, uint64_t> slug_counts;  // per host-style base, the next suffix to try
};
// The host-style slug of a lower-cased title: letters, digits, "-" and "_", each white space
// character a "-" (so "foo — bar" gives "foo--bar"), at most `limit` kept characters.
std::string host_slug_base(std::string_view lowered, uint64_t limit);
// The host-style slug of the next heading of that base, when it is worth writing: not the
// heading's own id, and not a name already given.
std::optional<std::string> host_alias(ExtraAnchors& extra, const std::set<std::string>& heading_ids,
                                      const std::string& base, const std::string& heading_id);
// A document's own anchor name when it can stand as an id: 1 to 8,192 letters, digits, "-",
// "_", "." or ":", not in the exporter's own "kova-" space, not given before.
std::optional<std::string> raw_anchor(ExtraAnchors& extra, const std::set<std::string>& heading_ids,
                                      std::string_view name);

}  // namespace kova::document_export::heading_ids
