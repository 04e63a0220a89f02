// The catalogue of built-in and user themes.
#pragma once

#include <string>
#include <vector>

namespace kova {

class ThemeCatalog {
 public:
  // Builds the catalogue from the built-in themes and installs it application-wide.
  static void load_builtin();

  std::vector<std::string> theme_ids;
};

}  // namespace kova
