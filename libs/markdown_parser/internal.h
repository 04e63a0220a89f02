// Shared helpers of the Markdown parser: character classes, entities, the
// string arena and the HTML/autolink scanners that block and inline parsing
// both need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace kova::markdown_parser::detail {

constexpr std::size_t npos = std::string_view::npos;

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_end(char c) { return c == '\n' || c == '\r'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
inline bool is_ascii_punct(char c) {
  return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) ||
         (c >= 0x7b && c <= 0x7e);
}
// Whitespace of CommonMark: space, tab, LF, VT? no: space, tab, LF, FF, CR.
inline bool is_md_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Decodes one UTF-8 code point at s[i]; invalid bytes decode as U+FFFD with length 1.
uint32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* len);
// Code point ending just before s[i] (i > 0).
uint32_t decode_utf8_before(std::string_view s, std::size_t i);
void append_utf8(std::string& out, uint32_t cp);

bool is_unicode_whitespace(uint32_t cp);
bool is_unicode_punctuation(uint32_t cp);

// Named entity lookup (name without & and ;); empty when unknown.
std::string_view lookup_entity(std::string_view name);

// Tries a character reference at s[i] == '&'. On success returns its length
// and sets `out` to the decoded text (a view of static data or of `scratch`).
std::size_t scan_entity(std::string_view s, std::size_t i, std::string_view& out, std::string& scratch);

// normalize_label into a reused string.
void normalize_label_into(std::string_view label, std::string& out);

// Appends s with backslash escapes and character references decoded.
void unescape_into(std::string_view s, std::string& out);
bool needs_unescape(std::string_view s);

// Stable storage for decoded strings; views stay valid while the arena lives.
// Most parsers never decode anything: the storage is made on first use.
class Arena {
 public:
  std::string_view store(std::string s) {
    items().push_back(std::move(s));
    return items_->back();
  }
  std::string& fresh() {
    items().emplace_back();
    return items_->back();
  }

 private:
  std::deque<std::string>& items() {
    if (!items_) items_ = std::make_unique<std::deque<std::string>>();
    return *items_;
  }
  std::unique_ptr<std::deque<std::string>> items_;
};

// Raw HTML scanners of CommonMark (inline raw HTML); each returns the length
// of the construct at s[i] == '<', or 0.
std::size_t scan_open_tag(std::string_view s, std::size_t i);
std::size_t scan_closing_tag(std::string_view s, std::size_t i);
// Autolinks: returns the length including the angle brackets, or 0.
std::size_t scan_uri_autolink(std::string_view s, std::size_t i);
std::size_t scan_email_autolink(std::string_view s, std::size_t i);

// Memoised forward search for a fixed needle, for scans that may be tried
// from many increasing positions (keeps pathological input linear).
class ForwardFinder {
 public:
  explicit ForwardFinder(std::string_view needle = {}) : needle_(needle) {}
  std::size_t find(std::string_view s, std::size_t from) {
    if (searched_ && from >= from_) {
      if (found_ == npos) return npos;
      if (found_ >= from) return found_;
    }
    from_ = from;
    searched_ = true;
    found_ = s.find(needle_, from);
    return found_;
  }

 private:
  std::string_view needle_;
  std::size_t from_ = 0;
  std::size_t found_ = npos;
  bool searched_ = false;
};

// URL normalisation of the reference renderer: percent-encode what is not
// safe, keep existing %XX escapes.
void append_normalized_url(std::string& out, std::string_view url);
void append_escaped_html(std::string& out, std::string_view text);

}  // namespace kova::markdown_parser::detail
