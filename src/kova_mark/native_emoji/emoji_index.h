// The emoji index the picker, the shortcode completion and the emoji search read: one entry
// per displayable emoji and skin-tone variant, with its shortcodes and normalised keywords,
// in the data set's order. Built once from a validated catalogue, then shared read-only.
//
//   auto index = emoji_index::build_index(version, std::move(en), std::move(zh), std::move(codes));
//   emoji_index::normalize_shortcode(":Smile:")  // "smile"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outcome.h"

namespace kova::emoji_index {

// What the ranking of a search reads of an entry: the key and names match whole, the
// keywords by substring; ties by order.
struct Candidate {
  std::string key;
  std::vector<std::string> names;
  std::vector<std::string> keywords;  // normalised, unique, none empty
  std::uint64_t order = 0;
  std::uint8_t group = 0;
};

// An emoji: its text is the candidate's key and its shortcodes (as written, then the label
// alias) are the names.
struct EmojiEntry : Candidate {
  std::string hexcode;
  std::string label;            // English
  std::string localized_label;  // Chinese, or the English label when the data has none
  const std::string& unicode() const { return key; }
  const std::vector<std::string>& aliases() const { return names; }
};

struct EmojiIndex {
  std::string version;
  std::vector<EmojiEntry> entries;
};

inline constexpr std::uint64_t kNoOrder = 9'007'199'254'740'991;  // 2^53 - 1
inline constexpr std::size_t kMemoryBudget = 16'777'216;
inline constexpr std::string_view kInvalidShortcodes = "无效的 Emoji 别名数据";
inline constexpr std::string_view kOverBudget = "Emoji 索引超出宿主资源预算";

// NFKC, Unicode white space trimmed, colons at both ends removed, full lower-casing.
std::string normalize_shortcode(std::string_view text);

// The label as a shortcode: lower-cased, every run of other characters between letters or
// digits one "_" ("Flag: Côte d’Ivoire" -> "flag_côte_d_ivoire"); empty when nothing is left.
std::string label_alias(std::string_view label);

// The estimated memory of an index, as the budget counts it.
std::size_t estimate_bytes(const EmojiIndex& index);

Expected<EmojiIndex> build_index(std::string version, nlohmann::ordered_json english,
                                 nlohmann::ordered_json chinese, nlohmann::ordered_json shortcodes);

}  // namespace kova::emoji_index
