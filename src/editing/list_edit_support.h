// Small pieces the list structure commands and the list keys share.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "document_host/records.h"
#include "editing/commands.h"
#include "editing/list_commands.h"
#include "editing/list_items.h"
#include "kova_mark/parse.h"

namespace kova::list_commands::support {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Local replacements finished into an outcome in document offsets.
inline commands::CommandOutcome finish_local(const parse::ParsedWindow& w, std::vector<host::Replacement> reps,
                                             uint64_t anchor, uint64_t head) {
  for (auto& r : reps) {
    r.start += w.identity.window_start;
    r.end += w.identity.window_start;
  }
  return finish_edits(std::move(reps), anchor, head);
}

inline commands::CommandOutcome unchanged(uint64_t anchor, uint64_t head) {
  return host::EditPlan{{}, std::nullopt, anchor, head};
}

// The start of the item's second line, or its end when it has one line.
inline uint64_t second_line_start(std::string_view text, const ItemMarker& item, uint64_t from) {
  const size_t lf = text.find('\n', from);
  return lf == std::string_view::npos ? item.end : lf + 1;
}

// The run of digits at the position.
inline uint64_t digit_count(std::string_view text, uint64_t at) {
  uint64_t n = 0;
  while (at + n < text.size() && is_digit(text[at + n])) ++n;
  return n;
}

inline std::optional<uint64_t> read_number(std::string_view digits) {
  uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

inline uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

inline std::optional<size_t> index_of(const std::vector<ItemMarker>& items, const ItemMarker& item) {
  for (size_t k = 0; k < items.size(); ++k)
    if (items[k].item == item.item) return k;
  return std::nullopt;
}

// Every item collected into `reps` without finishing; a refusal when a line cannot move.
std::optional<EditWindowError> lift_collect(const parse::ParsedWindow& w, const std::vector<ItemMarker>& items,
                                            bool drop_boxes, std::vector<host::Replacement>& reps,
                                            bool continue_numbers = false);

// Enter, Backspace and Delete at the selection [s, e) (local), `item` the item there if any.
commands::StepAnswer list_keys(const parse::ParsedWindow& w, const ItemMarker* item, uint64_t anchor, uint64_t head,
                               uint64_t s, uint64_t e, const commands::EditCommand& command);

}  // namespace kova::list_commands::support
