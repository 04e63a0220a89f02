// Attributes the renderer reads off the first tag of an HTML fragment.
//
//   html_tags::align_attribute("  <p align=\"center\">")   // "center"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova::html_tags {

// The `align` value of the tag the text begins with (after white space); none when the
// text does not begin with a tag or the tag has none.
std::optional<std::string> align_attribute(std::string_view text);

}  // namespace kova::html_tags
