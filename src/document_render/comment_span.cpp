/*
 * Recognises an inline comment element at one exact offset and returns its range and text, or
 * nothing when the tag, its class or its closing does not fit.
 */
#include "document_render/comment_span.h"

#include "structure/syntax.h"

namespace kova::markdown_render {

std::optional<CommentSpan> parse_span_atom(std::string_view text, uint64_t offset) {
  // The length test comes first because substr throws when the offset lies past the end.
  if (offset + 5 > text.size() || syntax::ascii_lowercase(text.substr(offset, 5)) != "<span") return std::nullopt;
  const auto tag = syntax::parse_html_tag(text, offset);
  if (!tag || tag->closing || tag->name != "span") return std::nullopt;
  const auto cls = tag->attributes.find("class");
  const auto data = tag->attributes.find("data-comment");
  if (cls == tag->attributes.end() || data == tag->attributes.end() || cls->second != "comment-inline")
    return std::nullopt;
  uint64_t end = tag->end;
  if (!tag->self_closing) {
    const auto close = syntax::find_closing_tag(text, "span", tag->end);
    // Only blank text may stand between the tags, so a span around visible words is refused.
    if (!close || !syntax::is_blank(text.substr(tag->end, close->first - tag->end))) return std::nullopt;
    end = close->second;
  }
  return CommentSpan{offset, end, data->second};
}

}  // namespace kova::markdown_render
