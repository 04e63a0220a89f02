/*
 * Turns the language field's text into decisions: what to list, whether to offer the text as a new
 * tag, and what a submit applies. The field's text is trimmed of Unicode white space first, then
 * compared in ASCII lower case, so letters outside A to Z must match exactly. The trimming and the
 * tag checks share decode, which reports broken UTF-8 as U+FFFD, a character that is neither white
 * space nor a backtick.
 */
#include "editor_view/code_ui.h"

#include <algorithm>

#include "common/utf8_char.h"
#include "kova_mark/parse.h"

namespace kova::code_ui {

namespace {

// The code point at `at` and its length; a broken sequence counts as one byte.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = utf8::sequence_length(b);
  if (at + n > s.size()) return {0xFFFD, 1};
  if (n == 1) return {b < 0x80 ? b : 0xFFFD, 1};
  // The shift keeps the lead byte's payload bits. For 0xC2 0xA0, n is 2 and the mask 0x1F, so c
  // starts as 2 and becomes (2 << 6) | 0x20 = 0xA0, the no-break space.
  char32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto cont = static_cast<unsigned char>(s[at + i]);
    if (!utf8::is_continuation(cont)) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, n};
}

// The byte length of the last code point before `end`.
std::size_t last_length(std::string_view s, std::size_t end) {
  // Needs end above 0, or the subtraction wraps. The walk back covers at most four bytes, the
  // longest UTF-8 sequence.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && utf8::is_continuation(static_cast<unsigned char>(s[start]))) --start;
  return end - start;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// In CommonMark, the info string of a backtick fence cannot hold a backtick, and white space would
// end the language word.
bool has_white_space_or_backtick(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto [c, n] = decode(s, i);
    if (c == '`' || is_white_space(c)) return true;
    i += n;
  }
  return false;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [c, n] = decode(text, 0);
    if (!is_white_space(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const std::size_t n = last_length(text, text.size());
    if (!is_white_space(decode(text, text.size() - n).first)) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string cap_language_text(std::string_view text) {
  if (text.size() <= kLanguageTextLimit) return std::string(text);
  // A three-byte character over bytes 255 to 257 would be split at 256, so the cut falls back to
  // 255.
  return std::string(text.substr(0, utf8::start_at_or_before(text, kLanguageTextLimit)));
}

// The pointers lead into the table that languages() returns and are good only as long as it
// stands.
std::vector<const code_blocks::Language*> listed(std::string_view field_text) {
  const std::string query = ascii_lower(trim_white_space(field_text));
  std::vector<const code_blocks::Language*> out;
  for (const auto& language : code_blocks::languages())
    if (code_blocks::language_matches(language, query)) out.push_back(&language);
  return out;
}

std::optional<std::string> custom_entry(std::string_view field_text) {
  const std::string_view trimmed = trim_white_space(field_text);
  if (trimmed.empty() || has_white_space_or_backtick(trimmed)) return std::nullopt;
  const std::string lower = ascii_lower(trimmed);
  // Only tags are compared here, so an alias can still be offered as a custom entry.
  for (const auto& language : code_blocks::languages())
    if (language.name == lower) return std::nullopt;
  return std::string(trimmed);
}

std::string submit_value(std::string_view field_text) {
  // An exact tag, alias or name wins over the first entry merely containing the text, so "c"
  // gives C rather than the first language whose name holds a "c".
  const std::string query = ascii_lower(trim_white_space(field_text));
  for (const auto& language : code_blocks::languages()) {
    // An empty field skips this pass and takes the first listed entry below.
    if (!query.empty() && (is_current(language, query) || ascii_lower(language.label) == query)) {
      return std::string(language.name);
    }
  }
  const auto entries = listed(field_text);
  if (!entries.empty()) return std::string(entries.front()->name);
  return query;
}

bool is_current(const code_blocks::Language& language, std::string_view current) {
  const std::string lower = ascii_lower(current);
  if (lower.empty()) return false;
  if (language.name == lower) return true;
  return std::any_of(language.aliases.begin(), language.aliases.end(),
                     [&](std::string_view a) { return !a.empty() && a == lower; });
}

bool language_accepted(std::string_view trimmed) {
  // The text must come in trimmed: white space at its ends is refused here, not removed.
  return !trimmed.empty() && trimmed.size() <= kLanguageTextLimit && !has_white_space_or_backtick(trimmed);
}

std::optional<FenceWord> fence_word_at(const parse::ParsedWindow& window, uint64_t block) {
  auto fence = code_blocks::fence_info_at(window, block);
  // The end is checked before substr, which throws when its start lies past the text.
  if (!fence || !window.text || fence->language_end > window.text->size()) return std::nullopt;
  return FenceWord{fence->language_start, fence->language_end,
                   window.text->substr(fence->language_start, fence->language_end - fence->language_start)};
}

}  // namespace kova::code_ui
