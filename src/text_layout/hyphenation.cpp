/*
 * Splits laid-out text into words and works out where a hyphen could be shown inside them, using
 * Liang patterns held in a trie. Control runs from split_words through split_word to
 * hyphenate_run, which gets break positions from liang_weights and hyphen_positions and appends a
 * placed hyphen to ctx.out for each usable one. SplitContext carries the shared state: text,
 * styled runs, glyphs, the cache of shaped hyphens and the output. Its runs and glyphs must be in
 * text order, since both are searched by bisection. The trie is built from the embedded patterns
 * on first use.
 */
#include "text_layout/hyphenation.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "assets/embedded_files.h"
#include "text_layout/utf8_steps.h"

namespace kova::hyphenation {

namespace {

using layout::utf8::decode;

[[noreturn]] void fatal(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// Builds the trie from pattern text; `error` names the first broken rule.
PatternTrie build_trie(std::string_view text, const char** error) {
  // Node 0 is the root and is never anyone's child, so index 0 can mean "no child" and "no
  // sibling" in the links.
  PatternTrie trie;
  trie.nodes.push_back({});
  *error = nullptr;
  size_t line_start = 0;
  while (line_start <= text.size() && !*error) {
    size_t nl = text.find('\n', line_start);
    std::string_view line = text.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
    // After the last line this steps past text.size(), which ends the outer loop even when the
    // text has no final newline.
    line_start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (size_t pct = line.find('%'); pct != std::string_view::npos) line = line.substr(0, pct);
    size_t i = 0;
    while (i < line.size() && !*error) {
      size_t len = 1;
      if (u_isUWhiteSpace(static_cast<UChar32>(decode(line, i, &len)))) {
        i += len;
        continue;
      }
      size_t j = i;
      while (j < line.size()) {
        size_t l = 1;
        if (u_isUWhiteSpace(static_cast<UChar32>(decode(line, j, &l)))) break;
        j += l;
      }
      std::string_view pattern = line.substr(i, j - i);
      i = j;
      // A digit is stored at the number of letters read before it, so weights[k] belongs to the
      // gap before letter k and the last entry to the gap after the final letter. "a1b" gives {0,
      // 1, 0} with count 2.
      std::array<uint8_t, 10> weights{};
      size_t count = 0;
      size_t node = 0;
      for (char ch : pattern) {
        const auto byte = static_cast<uint8_t>(ch);
        if (byte >= '0' && byte <= '9') {
          if (count >= weights.size()) return *error = "internal error: weight index out of range", trie;
          weights[count] = byte - '0';
          continue;
        }
        if (!((byte >= 'a' && byte <= 'z') || byte == '.'))
          return *error = "assertion failed: byte.is_ascii_lowercase() || byte == b'.'", trie;
        if (count >= MAX_PATTERN) return *error = "assertion failed: count < MAX_PATTERN", trie;
        size_t child = trie.nodes[node].first_child;
        while (child != 0 && trie.nodes[child].byte != byte) child = trie.nodes[child].next_sibling;
        if (child == 0) {
          if (trie.nodes.size() >= NODES) return *error = "assertion failed: nodes.len() < NODES", trie;
          TrieNode fresh;
          // A new child goes to the front of its parent's sibling list. Nodes are linked by index,
          // not pointer, because push_back may move the array.
          fresh.next_sibling = trie.nodes[node].first_child;
          fresh.byte = byte;
          trie.nodes.push_back(fresh);
          child = trie.nodes.size() - 1;
          trie.nodes[node].first_child = static_cast<uint16_t>(child);
        }
        node = child;
        ++count;
      }
      // count + 1 weights are appended below, so this strict comparison lets the array fill to
      // exactly WEIGHTS.
      if (trie.weights.size() + count >= WEIGHTS) return *error = "assertion failed: weights.len() + count < WEIGHTS", trie;
      // If a pattern occurs twice, the later one takes over the node; the earlier weights stay in
      // the array unreferenced and still count towards its size.
      trie.nodes[node].weights_start = static_cast<uint16_t>(trie.weights.size());
      trie.nodes[node].weights_len = static_cast<uint8_t>(count + 1);
      trie.weights.insert(trie.weights.end(), weights.begin(), weights.begin() + static_cast<long>(count) + 1);
      ++trie.pattern_count;
    }
  }
  return trie;
}

std::string_view pattern_section(std::string_view file, const char** error) {
  *error = nullptr;
  size_t open = file.find("\\patterns{");
  if (open == std::string_view::npos) return *error = "fixed en-US patterns", std::string_view{};
  // Skips the 10 characters of the opening marker. The section then ends at the first closing
  // brace.
  open += 10;
  size_t close = file.find('}', open);
  if (close == std::string_view::npos) return *error = "complete en-US patterns", std::string_view{};
  return file.substr(open, close - open);
}

// Separators of words besides white space.
constexpr std::u32string_view kWordSeparators = U"，。、；：！？（）《》“”‘’";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// True for a slash, backslash or @ anywhere, for a dot between two alphanumerics ("example.com",
// but not "end."), and for http, https or www in either case followed by a dot or colon. The
// prefix may start mid-word, so an opening bracket before it does not hide it.
bool looks_like_address(std::string_view word) {
  if (word.find_first_of("/@\\") != std::string_view::npos) return true;
  for (size_t i = 0; i + 2 < word.size(); ++i)
    if (is_ascii_alnum(word[i]) && word[i + 1] == '.' && is_ascii_alnum(word[i + 2])) return true;
  for (std::string_view prefix : {"http", "https", "www"}) {
    for (size_t i = 0; i + prefix.size() < word.size(); ++i) {
      bool same = true;
      for (size_t k = 0; k < prefix.size() && same; ++k)
        same = (word[i + k] | 0x20) == prefix[k] && is_ascii_letter(word[i + k]);
      const char next = word[i + prefix.size()];
      if (same && (next == '.' || next == ':')) return true;
    }
  }
  return false;
}

// A neighbour that joins a letter run into something that must not be hyphenated.
bool blocks_run(char32_t c) {
  if (c == '-' || c == '_') return true;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
  if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK) return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
    // A CJK character beside Latin letters does not extend their word, so the letters may still be
    // hyphenated. Alphabetic characters in U+FF00 to U+FFEF block like other letters, as does the
    // "é" after "caf".
    const bool cjk = kp::is_cjk_char(c) && !(c >= 0xFF00 && c <= 0xFFEF);
    return !cjk;
  }
  return false;
}

bool run_style_blocks(const layout::TextStyle& s) {
  return s.document_font || s.code || s.key || s.highlight != 0 || s.color.tag == 3;
}

// Expects a run of ASCII letters only. Capitals after the first letter reject it, so "Hello"
// passes while "HTML" and "iPhone" do not.
void hyphenate_run(std::string_view run, uint64_t run_offset, SplitContext& ctx) {
  if (run.size() < kMinWord || run.size() > kMaxWord) return;
  for (size_t i = 1; i < run.size(); ++i)
    if (run[i] < 'a' || run[i] > 'z') return;
  if (ctx.out.size() >= kMaxHyphens) return;
  const uint64_t run_end = run_offset + run.size();
  // Finds the first styled run ending after the word starts; from there every run overlapping the
  // word is tested, and one blocking style drops the whole word.
  auto first = std::upper_bound(ctx.runs.begin(), ctx.runs.end(), run_offset,
                                [](uint64_t b, const layout::StyledRun& r) { return b < r.end; });
  for (auto it = first; it != ctx.runs.end() && it->start < run_end; ++it)
    if (run_style_blocks(it->style)) return;
  if (run_end > ctx.text.size()) return;
  for (uint64_t k = run_offset; k < run_end; ++k)
    if (!is_ascii_letter(ctx.text[k])) return;

  std::string lower(run);
  lower[0] = static_cast<char>(lower[0] | 0x20);
  const auto weights = liang_weights(pattern_trie(), lower);
  for (size_t i : hyphen_positions(weights, lower.size())) {
    if (ctx.out.size() >= kMaxHyphens) return;
    const uint64_t p = run_offset + i;
    // A hyphen needs a glyph that starts exactly at the break byte. When a ligature covers the
    // break, no glyph has that offset and the position is skipped.
    auto g = std::lower_bound(ctx.glyphs.begin(), ctx.glyphs.end(), p,
                              [](const layout::PlacedGlyph& gl, uint64_t o) { return gl.offset < o; });
    if (g == ctx.glyphs.end() || g->offset != p || g == ctx.glyphs.begin()) continue;
    const layout::PlacedGlyph& prev = *(g - 1);
    // The next glyph must lie to the right of the previous one, which fails for instance when it
    // has wrapped to the start of another line.
    if (prev.hidden || !(prev.x < g->x)) continue;
    // The style comes from the byte before the break, so the hyphen matches the letter it follows.
    const layout::StyledRun* owner = layout::run_at(ctx.runs, p - 1);
    const layout::TextStyle& style = owner ? owner->style : ctx.plain_style;
    HyphenFontKey key{prev.font_size, style.bold, style.heavy, style.italic, "", false};
    if (const std::string* family = style.family_name()) {
      key.family = *family;
      key.has_family = true;
    }
    auto found = ctx.shapes.find(key);
    if (found == ctx.shapes.end()) {
      // With the cache full, new fonts get no hyphen but cached ones still work, hence continue
      // and not return.
      if (ctx.shapes.size() >= kMaxHyphenFonts) continue;
      const layout::FontRole role = style.document_font ? layout::FontRole::Document : ctx.font_role;
      layout::ShapedLine line =
          ctx.text_system.shape_line("-", key.font_size, {{1, layout::font_for_style(style, role)}});
      // A failed shaping is cached too, as an empty optional, so it is not tried again for the
      // same key.
      std::optional<ShapedHyphen> shaped;
      if (line.run_count == 1 && line.glyphs.size() == 1 && std::isfinite(line.width) && line.width > 0)
        shaped = ShapedHyphen{line.glyphs[0].font_id, line.glyphs[0].glyph_id, key.font_size, line.width};
      found = ctx.shapes.emplace(key, shaped).first;
    }
    if (!found->second) continue;
    float s = ctx.font_size;
    // The shift scales with the run's own size: at a base of 16 and 750 permille, s is 12, giving
    // 2.64 for script -1 and -4.2 for script 1.
    if (style.size_permille != 0) s = s * (static_cast<float>(style.size_permille) / 1000.0f);
    const float shift = style.script == -1 ? s * 0.22f : style.script == 1 ? s * -0.35f : 0.0f;
    const ShapedHyphen& h = *found->second;
    ctx.out.push_back({style.color, h.font_id, h.glyph_id, h.font_size, h.width, shift, p});
  }
}

void split_word(std::string_view word, uint64_t word_offset, SplitContext& ctx) {
  if (word.empty() || looks_like_address(word)) return;
  size_t i = 0;
  while (i < word.size()) {
    if (!is_ascii_letter(word[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < word.size() && is_ascii_letter(word[j])) ++j;
    bool ok = true;
    // Only neighbours inside the same word are looked at. In "abc123" the digit blocks "abc", and
    // in "well-known" the hyphen blocks both halves.
    if (i > 0) ok = !blocks_run(decode(word, layout::utf8::previous(word, i)));
    if (ok && j < word.size()) ok = !blocks_run(decode(word, j));
    if (ok) hyphenate_run(word.substr(i, j - i), word_offset + i, ctx);
    i = j;
  }
}

}  // namespace

// Reports a malformed pattern as nullopt, where build_patterns aborts the process.
std::optional<PatternTrie> parse_patterns(std::string_view patterns) {
  const char* error = nullptr;
  PatternTrie trie = build_trie(patterns, &error);
  if (error) return std::nullopt;
  return trie;
}

PatternTrie build_patterns() {
  const char* error = nullptr;
  std::string_view section = pattern_section(assets::hyphenation_patterns_en_us(), &error);
  if (error) fatal(error);
  PatternTrie trie = build_trie(section, &error);
  if (error) fatal(error);
  // The embedded patterns must fill the trie to exactly these sizes, so changing them means
  // updating NODES and WEIGHTS as well.
  if (trie.nodes.size() != NODES) fatal("assertion failed: nodes.len() == NODES");
  if (trie.weights.size() != WEIGHTS) fatal("assertion failed: weights.len() == WEIGHTS");
  return trie;
}

const PatternTrie& pattern_trie() {
  // Initialised once, even with several threads calling, and never freed, so the reference stays
  // valid during static destruction at exit.
  static const PatternTrie& trie = *new PatternTrie(build_patterns());
  return trie;
}

// The word must be lowercase to match. Entry k of the result is the weight of the gap before
// character k of the dot-padded word, so the gap before word[i] is entry i + 1. A word over
// kMaxWord gets all zeros and thus no breaks.
std::array<uint8_t, kMaxWord + 3> liang_weights(const PatternTrie& trie, std::string_view word) {
  std::array<uint8_t, kMaxWord + 3> out{};
  if (word.size() > kMaxWord) return out;
  std::string padded;
  padded.reserve(word.size() + 2);
  padded += '.';
  padded += word;
  padded += '.';
  for (size_t l = 0; l < padded.size(); ++l) {
    size_t node = 0;
    for (size_t i = l; i < padded.size() && i - l < MAX_PATTERN; ++i) {
      size_t child = trie.nodes[node].first_child;
      while (child != 0 && trie.nodes[child].byte != static_cast<uint8_t>(padded[i])) child = trie.nodes[child].next_sibling;
      if (child == 0) break;
      node = child;
      const TrieNode& n = trie.nodes[node];
      // Overlapping patterns keep the highest weight per gap. For "cabin", padded to ".cabin.",
      // "a1b" matches at l = 2 and sets out[3] to 1; another pattern giving that gap 2 would win
      // and, being even, forbid the break.
      for (size_t q = 0; q < n.weights_len; ++q)
        out[l + q] = std::max(out[l + q], trie.weights[n.weights_start + q]);
    }
  }
  return out;
}

std::vector<size_t> hyphen_positions(const std::array<uint8_t, kMaxWord + 3>& weights, size_t length) {
  std::vector<size_t> out;
  // Leaves at least two letters before a break and three after it. Writing i + 3 <= length avoids
  // the unsigned wrap of length - 3 for short words. With out[3] = 1, "cabin" yields 2, that is
  // "ca-bin".
  for (size_t i = 2; i + 3 <= length; ++i)
    if (weights[i + 1] % 2 == 1) out.push_back(i);
  return out;
}

// Pieces are cut from the original word, so its capitals survive. A word that is too long or holds
// anything but ASCII letters comes back unchanged.
std::string hyphenate_word(std::string_view word) {
  if (word.size() > kMaxWord) return std::string(word);
  std::string lower(word);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  for (char c : lower)
    if (c < 'a' || c > 'z') return std::string(word);
  std::string out;
  size_t from = 0;
  for (size_t i : hyphen_positions(liang_weights(pattern_trie(), lower), lower.size())) {
    out.append(word.substr(from, i - from));
    out += '-';
    from = i;
  }
  out.append(word.substr(from));
  return out;
}

size_t HyphenFontKeyHash::operator()(const HyphenFontKey& k) const {
  size_t h = std::hash<float>()(k.font_size);
  // Each flag adds its own power of two, so different combinations stay distinct before the family
  // is mixed in.
  h = h * 31 + (k.bold ? 1 : 0) + (k.heavy ? 2 : 0) + (k.italic ? 4 : 0) + (k.has_family ? 8 : 0);
  return h * 31 + std::hash<std::string>()(k.family);
}

void split_words(std::string_view span, SplitContext& ctx) {
  size_t word_start = 0;
  size_t i = 0;
  // Runs one step past the end, where separator is still true, so a word touching the end of the
  // span is also handed on.
  while (i <= span.size()) {
    size_t len = 1;
    bool separator = true;
    if (i < span.size()) {
      const char32_t c = decode(span, i, &len);
      separator = u_isUWhiteSpace(static_cast<UChar32>(c)) || kWordSeparators.find(c) != std::u32string_view::npos;
    }
    if (separator) {
      if (i > word_start) split_word(span.substr(word_start, i - word_start), ctx.span_offset + word_start, ctx);
      word_start = i + len;
    }
    i += len;
  }
}

}  // namespace kova::hyphenation
