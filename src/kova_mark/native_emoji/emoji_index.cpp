/*
 * Builds the sorted emoji list from three JSON documents. build_index reads the English and
 * Chinese lists into records, flattens each so that skin-tone variants stand beside their base,
 * and joins them and the shortcodes by hexcode. For an entry that passes the group filter it
 * gathers the names first and derives keywords from them, so the names must be complete before the
 * keywords are made. The last step sorts the entries and holds the estimated size against the
 * budget.
 */
#include "kova_mark/native_emoji/emoji_index.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>

#include "records/catalog_records.h"

namespace kova::emoji_index {

namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string lower(std::string_view s) { return to_utf8(from_utf8(s).toLower(icu::Locale::getRoot())); }

// The alphabetic property does not cover digits, so the three number categories are asked for as
// well; that keeps "1", "Ⅳ" and "²" in an alias instead of turning them into separators.
bool alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void add_unique(std::vector<std::string>& list, std::string word) {
  if (word.empty() || std::find(list.begin(), list.end(), word) != list.end()) return;
  list.push_back(std::move(word));
}

// Every entry followed by its skin-tone variants; variants of variants are not used.
std::vector<records::Compact> flatten(std::vector<records::Compact> list) {
  std::vector<records::Compact> out;
  out.reserve(list.size() * 2);
  for (auto& e : list) {
    // The variants are taken out before the entry itself is moved into the result; after that move
    // there would be nothing left to read them from.
    auto skins = std::move(e.skins);
    e.skins.clear();
    out.push_back(std::move(e));
    for (auto& s : skins) {
      s.skins.clear();
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace

// The order of steps matters: NFKC comes first so that a full-width colon becomes ":" and is
// stripped like a typed one. White space is trimmed before the colons, so blanks inside them stay:
// " :a b: " gives "a b", but ": a :" gives " a ". If ICU cannot normalise, the text goes through
// the other steps as it came.
std::string normalize_shortcode(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString s = from_utf8(text);
  if (U_SUCCESS(status)) {
    icu::UnicodeString normalized = nfkc->normalize(s, status);
    if (U_SUCCESS(status)) s = std::move(normalized);
  }
  int32_t start = 0;
  int32_t end = s.length();
  while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
  while (end > start && u_isUWhiteSpace(s.char32At(s.moveIndex32(end, -1)))) end = s.moveIndex32(end, -1);
  while (start < end && s[start] == u':') ++start;
  while (end > start && s[end - 1] == u':') --end;
  return to_utf8(s.tempSubStringBetween(start, end).toLower(icu::Locale::getRoot()));
}

std::string label_alias(std::string_view label) {
  const std::string lowered = lower(label);
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(lowered.data());
  const auto length = static_cast<int32_t>(lowered.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && alphanumeric(c))
      out.append(lowered, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Counts bytes of content plus a flat 160 for an entry and 24 for a name or keyword. An entry with
// 19 bytes in its four strings, one 5-byte name and one 5-byte keyword counts 160 + 19 + 29 + 29 =
// 237.
std::size_t estimate_bytes(const EmojiIndex& index) {
  std::size_t total = index.version.size();
  for (const auto& e : index.entries) {
    total += 160 + e.hexcode.size() + e.key.size() + e.label.size() + e.localized_label.size();
    for (const auto& a : e.names) total += 24 + a.size();
    for (const auto& k : e.keywords) total += 24 + k.size();
  }
  return total;
}

Expected<EmojiIndex> build_index(std::string version, nlohmann::ordered_json english,
                                 nlohmann::ordered_json chinese, nlohmann::ordered_json shortcodes) {
  using R = Expected<EmojiIndex>;
  auto en = records::from_value<std::vector<records::Compact>>(english);
  if (!en) return R::fail(en.message());
  auto zh = records::from_value<std::vector<records::Compact>>(chinese);
  if (!zh) return R::fail(zh.message());
  // Both documents are let go once their records are read, so the JSON trees are not held in
  // memory beside the flattened lists.
  english = nullptr;
  chinese = nullptr;
  const std::vector<records::Compact> en_flat = flatten(std::move(*en));
  const std::vector<records::Compact> zh_flat = flatten(std::move(*zh));
  // The keys are views into zh_flat, so that list must outlive the map and must not be changed
  // while it is in use.
  std::unordered_map<std::string_view, const records::Compact*> zh_by_hexcode;
  for (const auto& e : zh_flat) zh_by_hexcode[e.hexcode] = &e;  // a later entry replaces
  if (!shortcodes.is_object()) return R::fail(std::string(kInvalidShortcodes));
  // The object keeps its document order, so its own lookup is linear: map it once.
  std::unordered_map<std::string_view, const nlohmann::ordered_json*> codes_by_hexcode;
  for (const auto& [key, value] : shortcodes.items()) codes_by_hexcode[key] = &value;

  EmojiIndex index{std::move(version), {}};
  index.entries.reserve(en_flat.size());
  for (const auto& e : en_flat) {
    // Flattened variants are tested by their own group, so a variant without one is dropped even
    // when its base stays.
    if (!e.group || *e.group > 9 || *e.group == 2) continue;
    const auto zh_it = zh_by_hexcode.find(e.hexcode);
    const records::Compact* local = zh_it == zh_by_hexcode.end() ? nullptr : zh_it->second;
    EmojiEntry out;
    out.hexcode = e.hexcode;
    out.key = e.unicode;
    out.label = e.label;
    if (auto c = codes_by_hexcode.find(e.hexcode); c != codes_by_hexcode.end()) {
      const auto& value = *c->second;
      if (value.is_string()) {
        out.names.push_back(value.get<std::string>());
      } else if (value.is_array()) {
        for (const auto& v : value)
          if (v.is_string()) out.names.push_back(v.get<std::string>());
      }
    }
    // The alias goes last, behind the shortcodes as written, and is left out when one of them is
    // identical: with "red_heart" already listed, the label "red heart" adds no name.
    if (std::string alias = label_alias(e.label);
        !alias.empty() && std::find(out.names.begin(), out.names.end(), alias) == out.names.end())
      out.names.push_back(std::move(alias));
    out.localized_label = local ? local->label : e.label;
    // add_unique drops empty and repeated words, so an entry without Chinese data, whose localized
    // label is the English one, gets that label once.
    for (const auto& a : out.names) add_unique(out.keywords, normalize_shortcode(a));
    add_unique(out.keywords, normalize_shortcode(out.label));
    add_unique(out.keywords, normalize_shortcode(out.localized_label));
    for (const auto& t : e.tags) add_unique(out.keywords, normalize_shortcode(t));
    if (local)
      for (const auto& t : local->tags) add_unique(out.keywords, normalize_shortcode(t));
    out.order = e.order.value_or(kNoOrder);
    out.group = *e.group;
    index.entries.push_back(std::move(out));
  }
  // Entries without an order carry kNoOrder and so sink to the end; the stable sort keeps them,
  // and others with equal orders, in the English list's sequence.
  std::stable_sort(index.entries.begin(), index.entries.end(),
                   [](const EmojiEntry& a, const EmojiEntry& b) { return a.order < b.order; });
  if (estimate_bytes(index) > kMemoryBudget) return R::fail(std::string(kOverBudget));
  return index;
}

}  // namespace kova::emoji_index
