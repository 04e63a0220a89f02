// The generated table of compiled-in bytes; private to the assets library.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova::assets::detail {

struct IconEntry {
  std::string_view path;
  std::string_view bytes;
};

// Icon paths in byte order of their names.
extern const IconEntry kIconTable[];
extern const size_t kIconCount;

std::string_view app_icon_bytes();
std::string_view logo_light_bytes();
std::string_view logo_dark_bytes();
std::string_view tray_bytes(unsigned id);
std::string_view viewport_policy_bytes();
std::string_view resident_limits_bytes();
std::string_view font_aliases_bytes();
std::string_view builtin_themes_bytes();
std::string_view math_font_bytes();
std::string_view hyphenation_en_us_bytes();

}  // namespace kova::assets::detail
