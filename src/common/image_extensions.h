// The file extensions an image import accepts, compared case-insensitively in ASCII.
//
//   has_image_file_extension("A.PNG")     // true
//   has_image_file_extension(".png")      // false: a leading dot starts a name, not an extension
#pragma once

#include <array>
#include <string_view>

namespace kova {

inline constexpr std::array<std::string_view, 7> kImageFileExtensions{"png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"};

// The extension of the path's last component (after its last dot, a first-character dot not
// counting), lowered in ASCII; empty when it has none.
inline std::string_view last_component_extension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

inline bool has_image_file_extension(std::string_view path) {
  const std::string_view ext = last_component_extension(path);
  if (ext.empty() || ext.size() > 4) return false;
  for (std::string_view known : kImageFileExtensions) {
    if (known.size() != ext.size()) continue;
    bool same = true;
    for (size_t i = 0; i < ext.size() && same; ++i) {
      const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
      same = c == known[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace kova
