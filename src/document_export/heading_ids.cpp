/*
 * Makes the names that links can point at. A heading's id comes from `join_pieces` and is made
 * unique by `issue`; `host_alias` and `raw_anchor` add further names, checked against the heading
 * ids and against `ExtraAnchors::used`. The caller owns the sets and counters and must pass the
 * same ones for a whole document, since uniqueness rests on them alone.
 */
#include "document_export/heading_ids.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "common/heading_slug.h"

namespace kova::document_export::heading_ids {

// The root locale keeps ids the same on every system: under Turkish rules "I" would become a
// dotless letter.
std::string lowercase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// A piece is written out only when it holds something, so "  intro   2 " gives "intro-2" with no
// "-" at either end.
std::string join_pieces(std::string_view text) {
  std::string slug;
  std::string piece;
  auto flush_piece = [&] {
    if (piece.empty()) return;
    if (!slug.empty()) slug += '-';
    slug += piece;
    piece.clear();
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t len = utf8::sequence_length(static_cast<unsigned char>(text[at]));
    // A cut or malformed sequence is read as a single byte, and the bytes after it are tried
    // afresh.
    if (at + len > text.size() || !utf8::is_valid(text.substr(at, len))) len = 1;
    char32_t c = static_cast<unsigned char>(text[at]);
    if (len > 1) utf8::get(reinterpret_cast<const unsigned char*>(text.data() + at), &c);
    if (syntax::is_unicode_space(c)) flush_piece();
    else piece.append(text.substr(at, len));
    at += len;
  }
  flush_piece();
  return slug;
}

// The base "intro" issued three times gives "intro", "intro-2" and "intro-3". The loop also steps
// over a suffixed form that another title already took.
std::string issue(std::set<std::string>& used, std::map<std::string, uint64_t>& counts, const std::string& base) {
  // The counter outlives the call, so a title repeated many times does not try its suffixes from 2
  // again.
  uint64_t& n = counts.try_emplace(base, 2).first->second;
  std::string candidate = base;
  while (used.count(candidate)) {
    candidate = base + "-" + std::to_string(n);
    ++n;
  }
  used.insert(candidate);
  return candidate;
}

std::string host_slug_base(std::string_view lowered, uint64_t limit) {
  const std::string kept = heading_slug::filter_chars_limited(lowered, limit, heading_slug::Underscores::keep);
  // Each white space character is a "-" of its own: "foo — bar" is "foo--bar", "🎉 x" is "-x".
  std::string slug;
  size_t at = 0;
  while (at < kept.size()) {
    size_t len = utf8::sequence_length(static_cast<unsigned char>(kept[at]));
    if (at + len > kept.size() || !utf8::is_valid(std::string_view(kept).substr(at, len))) len = 1;
    char32_t c = static_cast<unsigned char>(kept[at]);
    if (len > 1) utf8::get(reinterpret_cast<const unsigned char*>(kept.data() + at), &c);
    if (syntax::is_unicode_space(c)) slug += '-';
    else slug.append(kept, at, len);
    at += len;
  }
  return slug;
}

// With two headings "intro", the first has the id "intro", so its equal slug is not worth writing.
// The second has the id "intro-2", its slug becomes "intro-1", and that is returned.
std::optional<std::string> host_alias(ExtraAnchors& extra, const std::set<std::string>& heading_ids,
                                      const std::string& base, const std::string& heading_id) {
  if (base.empty()) return std::nullopt;
  uint64_t& n = extra.slug_counts.try_emplace(base, 1).first->second;
  std::string candidate = base;
  if (extra.slugs.contains(candidate)) {
    do candidate = base + "-" + std::to_string(n++);
    while (extra.slugs.contains(candidate));
  }
  // Recorded before the tests below, because a slug that is not written still uses up its number
  // for the next heading of that base.
  extra.slugs.insert(candidate);
  if (candidate == heading_id || heading_ids.contains(candidate) || extra.used.contains(candidate)) return std::nullopt;
  extra.used.insert(candidate);
  return candidate;
}

std::optional<std::string> raw_anchor(ExtraAnchors& extra, const std::set<std::string>& heading_ids,
                                      std::string_view name) {
  constexpr int32_t kLimit = 8192;
  if (name.empty() || name.starts_with("kova-")) return std::nullopt;
  const auto n = static_cast<int32_t>(name.size());
  int32_t count = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c = 0;
    // U8_NEXT moves `i` past the character and gives a negative `c` for malformed UTF-8, which the
    // test below refuses. `count` therefore counts characters, not bytes.
    U8_NEXT(name.data(), i, n, c);
    const bool ok = c == '-' || c == '_' || c == '.' || c == ':' ||
                    (c >= 0 && !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) && heading_slug::slug_char(c));
    if (!ok || ++count > kLimit) return std::nullopt;
  }
  std::string id(name);
  if (heading_ids.contains(id) || extra.used.contains(id)) return std::nullopt;
  // Taken only once the whole name has passed, so a refused name stays free.
  extra.used.insert(id);
  return id;
}

}  // namespace kova::document_export::heading_ids
