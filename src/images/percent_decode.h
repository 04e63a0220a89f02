// Percent escapes of image references ("img%20one.png", "%E4%B8%AD.png") decoded before
// the reference becomes a file path.
//
//   markdown_render::percent_decode("a%20b")   // "a b"
//   markdown_render::percent_decode("%C3")     // "%C3": the bytes would not be UTF-8
#pragma once

#include <string>
#include <string_view>

namespace kova::markdown_render {

// Each "%" with two hexadecimal digits becomes that byte; everything else is copied. When
// the bytes are not valid UTF-8 the input comes back unchanged.
std::string percent_decode(std::string_view text);

}  // namespace kova::markdown_render

namespace kova::images {
// The same decoding without the UTF-8 check, for the path of a file address.
std::string percent_decode_bytes(std::string_view text);
}  // namespace kova::images
