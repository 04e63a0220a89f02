/*
 * Looks up align in the first tag behind any leading white space, and returns nothing when the
 * parse or the lookup fails.
 */
#include "editing/html_tags.h"

#include "common/white_space.h"
#include "common/syntax.h"

namespace kova::html_tags {

std::optional<std::string> align_attribute(std::string_view text) {
  auto tag = syntax::parse_html_tag(text, white_space::leading_bytes(text));
  if (!tag) return std::nullopt;
  auto it = tag->attributes.find("align");
  if (it == tag->attributes.end()) return std::nullopt;
  return it->second;
}

}  // namespace kova::html_tags
