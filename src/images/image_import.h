// Names of images copied into a document's image folder.
//
//   image_import::sanitize_file_name("a b:c.png")       // "a-b-c.png"
//   image_import::percent_encode_path("a b/图.png")     // "a%20b%2F%E5%9B%BE.png"
#pragma once

#include <string>
#include <string_view>

namespace kova::image_import {

// Control characters, Unicode white space and \ / : * ? " < > | become "-"; the rest stays.
std::string sanitize_file_name(std::string_view name);
// Byte-wise: ASCII letters, digits and - . _ ~ stay, every other byte becomes "%XY" (upper case).
std::string percent_encode_path(std::string_view segment);

}  // namespace kova::image_import
