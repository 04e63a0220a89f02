#include "document_export/heading_ids.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "common/syntax.h"
#include "common/utf8_char.h"

namespace kova::document_export::heading_ids {

std::string lowercase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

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

std::string issue(std::set<std::string>& used, std::map<std::string, uint64_t>& counts, const std::string& base) {
  uint64_t& n = counts.try_emplace(base, 2).first->second;
  std::string candidate = base;
  while (used.count(candidate)) {
    candidate = base + "-" + std::to_string(n);
    ++n;
  }
  used.insert(candidate);
  return candidate;
}

}  // namespace kova::document_export::heading_ids
