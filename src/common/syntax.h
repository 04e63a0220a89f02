// Lexical helpers for the raw HTML and the dialect constructs of Markdown
// source: tags, closing tags, comments, code elements, front matter,
// `details` blocks and link labels.
//
//   auto tag = syntax::parse_html_tag(text, i);          // absent: no tag at i
//   if (tag && tag->name == "details") ...
//   auto d = syntax::parse_details_block(text, i);       // body and end offsets
//
// Every operation works on UTF-8 with byte offsets, stops only at ASCII bytes
// (so each offset it returns is a character boundary) and answers a construct
// that is not there with an absent result, never an error. All are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "markdown_parser/markdown_parser.h"

namespace kova::syntax {

using ByteRange = std::pair<std::size_t, std::size_t>;

struct HtmlTag {
  std::string name;                               // ASCII-lowercased
  std::map<std::string, std::string> attributes;  // lowercased names; values decoded; the last one wins
  bool closing = false;                           // began with "</"
  bool self_closing = false;                      // ended with "/>"
  std::size_t end = 0;                            // just past the final ">"
  std::optional<ByteRange> href_span;             // "a" only: raw value of the last href, without quotes
};

struct CodeElement {
  std::size_t end = 0;  // just past "</code>"
  std::string text;     // content with character references decoded
};

struct DetailsBlock {
  std::size_t body_start = 0;  // just past "</summary>"
  std::size_t body_end = 0;    // the "<" of the closing "</details>"
  std::size_t end = 0;         // just past "</details>"
};

// A text that is either the caller's own (no copy) or a rewritten copy of the
// same byte length.
class TextCopy {
 public:
  TextCopy() = default;
  explicit TextCopy(std::string_view original) : original_(original) {}
  static TextCopy owned(std::string text) {
    TextCopy t;
    t.copy_ = std::move(text);
    t.copied_ = true;
    return t;
  }
  std::string_view view() const { return copied_ ? std::string_view(copy_) : original_; }
  bool changed() const { return copied_; }
  // The copy, made on first use.
  std::string& edit() {
    if (!copied_) {
      copy_.assign(original_);
      copied_ = true;
    }
    return copy_;
  }

 private:
  std::string_view original_;
  std::string copy_;
  bool copied_ = false;
};

std::optional<HtmlTag> parse_html_tag(std::string_view text, std::size_t offset);

struct ImgTag {
  uint64_t start = 0;
  uint64_t end = 0;                               // just past ">"
  std::map<std::string, std::string> attributes;  // lower-case names, decoded values
};
// The first "<img" (any case) in [start, end), when it reads as an opening img tag with a
// `src` attribute that ends by `end`; only that first one is looked at.
std::optional<ImgTag> find_img_tag(std::string_view text, uint64_t start, uint64_t end);
// First closing tag `name` (lowercase) from `start`; nesting is not counted.
std::optional<ByteRange> find_closing_tag(std::string_view text, std::string_view name, std::size_t start);
// First "-->" in the text (callers pass the text after an opening "<!--").
std::optional<std::size_t> find_comment_close(std::string_view text);
// An inline HTML event whose source is a comment gets its exact source bytes.
markdown_parser::Event mark_html_comment(std::string_view text, markdown_parser::Event event);
// Turns one-line comments that share their line with other content into an
// inline "<span   >" of the same length; the toc markers stay.
TextCopy strip_html_comments(std::string_view text, markdown_parser::Extension options);
// Summary content: only properly nested simple inline tags.
bool is_simple_inline_html(std::string_view text);
std::optional<CodeElement> parse_code_element(std::string_view text, std::size_t offset);

// End of the front matter that starts at byte 0.
std::optional<std::size_t> front_matter_end(std::string_view text);
std::optional<DetailsBlock> parse_details_block(std::string_view text, std::size_t offset);
// Where the body of a `details` block opening at `offset` starts (just past its
// "</summary>"), whether or not the block closes: nothing when the opening
// tag and summary are not those of a `details` block.
std::optional<std::size_t> details_body_start(std::string_view text, std::size_t offset);
// Unicode whitespace collapsed, then full lowercase and uppercase mapping.
std::string normalize_link_label(std::string_view label);

// HTML character references (terminated by ";") decoded; anything else stays.
std::string decode_character_references(std::string_view text);
// The UTF-8 text of an HTML5 named reference, given without "&" and ";"; none when unknown.
const char* named_character_reference(std::string_view name);

std::string ascii_lowercase(std::string_view text);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
std::string_view trim_unicode_space(std::string_view text);
bool is_blank(std::string_view text);  // only Unicode White_Space
// The five ASCII whitespace bytes of HTML: space, tab, LF, form feed, CR.
inline bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace kova::syntax
