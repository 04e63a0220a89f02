// Liang hyphenation with the American English TeX patterns (compiled in from
// resources/hyphenation), and the word splitting that finds the long Latin words of
// a hard line and prepares the hyphen glyph of each hyphenation point.
//
//   const hyphenation::PatternTrie& trie = hyphenation::pattern_trie();
//   auto w = hyphenation::liang_weights(trie, "hyphenation");
//   hyphenation::hyphen_positions(w, 11);   // {2, 6}: hy-phen-ation
//
// The trie is built once per process on first use and then only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text_layout/layout.h"

namespace kova::hyphenation {

inline constexpr size_t NODES = 8399;
inline constexpr size_t WEIGHTS = 25798;
inline constexpr size_t MAX_PATTERN = 9;
inline constexpr size_t kMinWord = 8;
inline constexpr size_t kMaxWord = 80;
inline constexpr size_t kMaxHyphens = 4096;
inline constexpr size_t kMaxHyphenFonts = 64;

struct TrieNode {
  uint16_t first_child = 0;
  uint16_t next_sibling = 0;
  uint16_t weights_start = 0;
  uint8_t weights_len = 0;
  uint8_t byte = 0;
};

struct PatternTrie {
  std::vector<TrieNode> nodes;
  std::vector<uint8_t> weights;
  size_t pattern_count = 0;
};

// Builds the trie from the embedded pattern file; stops the process if that file
// were not the expected one.
PatternTrie build_patterns();
// Builds a trie from pattern text (the part between "\patterns{" and "}"); nothing
// when a pattern is malformed. The limits of the embedded set are not enforced.
std::optional<PatternTrie> parse_patterns(std::string_view patterns);
// The process-wide trie, built on first use.
const PatternTrie& pattern_trie();

// Liang weights of a lower-case ASCII word of at most 80 letters: index i is the gap
// before character i of "." + word + ".".
std::array<uint8_t, kMaxWord + 3> liang_weights(const PatternTrie& trie, std::string_view word);
// Letter indices 2 <= i <= length - 3 whose weight at i + 1 is odd.
std::vector<size_t> hyphen_positions(const std::array<uint8_t, kMaxWord + 3>& weights, size_t length);
// The word with "-" at each hyphenation point ("hy-phen-ation"); case is kept.
std::string hyphenate_word(std::string_view word);

struct HyphenFontKey {
  float font_size = 0;
  bool bold = false, heavy = false, italic = false;
  std::string family;  // empty = none
  bool has_family = false;
  bool operator==(const HyphenFontKey&) const = default;
};
struct HyphenFontKeyHash {
  size_t operator()(const HyphenFontKey& k) const;
};
struct ShapedHyphen {
  layout::FontId font_id = 0;
  uint32_t glyph_id = 0;
  float font_size = 0;
  float width = 0;
};
using HyphenShapeCache = std::unordered_map<HyphenFontKey, std::optional<ShapedHyphen>, HyphenFontKeyHash>;

struct SplitContext {
  std::vector<layout::HyphenGlyph>& out;
  uint64_t span_offset = 0;
  std::string_view text;                          // the paragraph text
  const std::vector<layout::PlacedGlyph>& glyphs;
  const std::vector<layout::StyledRun>& runs;
  float font_size = 0;
  layout::TextStyle plain_style;
  HyphenShapeCache& shapes;
  layout::FontRole font_role = layout::FontRole::Ui;
  layout::TextSystem& text_system;
};

// Appends a HyphenGlyph for every accepted hyphenation point of the span's words.
void split_words(std::string_view span, SplitContext& ctx);

}  // namespace kova::hyphenation
