// Comments kept in the source: "<!-- text -->" as a block or inline, and inside table
// cells the span <span class="comment-inline" data-comment="text"></span>.
//
//   comments::parse_comment_block("<!--\nnote\n-->")   // "note"
//   comments::parse_comment_block("<!-- TOC -->")      // none: a table-of-contents marker
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::comments {

// The text of a comment when the trimmed text is exactly one HTML comment other than the
// "toc" and "/toc" markers; CR LF read as LF, and the delimiters' padding (one blank or
// tab each side, or the line feeds of a comment written over lines) dropped.
std::optional<std::string> parse_comment_block(std::string_view text);

}  // namespace kova::comments
