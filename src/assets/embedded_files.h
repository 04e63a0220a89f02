// The asset source of the UI: icons and the application icon, compiled into the
// program, plus the other compiled-in documents (policies, font aliases, logos,
// math font). Nothing is read from disk; every byte view points into constant data
// and stays valid for the life of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::assets {

// The asset source that start-up installs: load a path's bytes, list paths by prefix.
// Stateless; usable from any thread.
class EmbeddedFiles {
 public:
  // The bytes of "app/128x128.png" or of an icon path, or nothing for an unknown path.
  static std::optional<std::string_view> load(std::string_view path);
  // The listed asset paths that begin with the prefix, in listing order.
  static std::vector<std::string> list(std::string_view prefix);
  // The SVG document of an icon path ("icons/" + name + ".svg"), or nothing.
  // The comparison is exact: case, separators and a leading "/" matter.
  static std::optional<std::string_view> icon_svg(std::string_view path);
};

inline constexpr std::string_view kAppIconPath = "app/128x128.png";

// Every icon path, in name order (includes the icons that are not listed).
std::vector<std::string_view> all_icon_paths();

// The application logo (256 x 256 SVG), light or dark variant.
std::string_view logo_svg(bool dark);
// The notification-area images (64 x 64 SVG): 2 light and 4 dark tile with an accent bar while a
// workspace window is visible, 3 and 5 with a grey bar while none is; empty for other ids.
std::string_view tray_svg(unsigned id);
// The compiled-in JSON texts of the shared viewport policy and the shared resident limits.
std::string_view viewport_policy_json();
std::string_view resident_limits_json();
// The fontconfig file that maps the families the program names to the shipped families.
std::string_view font_aliases_conf();
// The built-in colour themes: a JSON array of theme records.
std::string_view builtin_themes_json();
// The STIX Two Math font file.
std::string_view math_font_file();
// The American English TeX hyphenation patterns (hyph-en-us.tex, with its notice).
std::string_view hyphenation_patterns_en_us();

}  // namespace kova::assets
