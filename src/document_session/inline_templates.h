// Active inline templates (an inline format's delimiters typed with nothing, or only other
// templates, between them) carried across edits by one rule: an edit that touches a delimiter,
// or without allow_inside the template at all, forgets it; every other template is shifted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "records/history.h"
#include "records/piece.h"

namespace kova::inline_templates {

using records::InlineFormat;
using records::InlineTemplate;
using records::TreeEdit;

struct Delimiters {
  std::string_view open;
  std::string_view close;
};
// None for "link", which never has a template.
std::optional<Delimiters> delimiters(InlineFormat format, bool html);
// Delimiter lengths match the format and the content does not run backwards.
bool well_formed(const InlineTemplate& t);

// One edit: bytes [start, end) replaced by `inserted` bytes.
void retain_outside(std::vector<InlineTemplate>& templates, uint64_t start, uint64_t end, uint64_t inserted,
                    bool allow_inside);
// Text edits sorted by position, all against one text: applied from the last to the first, so
// that no earlier position has moved yet.
void retain_outside_all(std::vector<InlineTemplate>& templates, const std::vector<records::SourceEdit>& edits,
                        bool allow_inside);
// Tree edits in application order; an edit's inserted length is the sum of its pieces.
std::vector<InlineTemplate> move_across_edits(std::vector<InlineTemplate> templates,
                                              const std::vector<TreeEdit>& edits, bool allow_inside);

// Sorted by fromByte ascending, toByte descending; exact duplicates removed.
void sort_dedup(std::vector<InlineTemplate>& templates);
// The invariant of a committed list (sorted, unique starts, delimiters apart, contents tiled by
// nested templates).
bool valid_list(const std::vector<InlineTemplate>& templates);

// The outer spans (fromByte, toByte) of a valid list.
std::vector<std::pair<uint64_t, uint64_t>> outer_spans(std::vector<InlineTemplate> templates);

}  // namespace kova::inline_templates
