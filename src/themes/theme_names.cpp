/*
 * Finds a theme's display name by exact language tag, so "zh" does not match "zh-CN" and falls
 * through to the defaults.
 */
#include "themes/theme_names.h"

namespace kova::theme {

std::string localized_name(const records::ColorTheme& theme, std::string_view language) {
  const auto& names = theme.localized_names;
  if (auto it = names.find(std::string(language)); it != names.end()) return it->second;
  if (auto it = names.find("en-US"); it != names.end()) return it->second;
  return theme.id;
}

}  // namespace kova::theme
