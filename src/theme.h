// The resolved theme: one application-wide value that every view paints with.
#pragma once

#include <string>

class QWidget;

namespace kova {

struct Theme {
  std::string id = "kova-default";
  bool dark = false;

  // The light built-in palette; never fails.
  static Theme builtin_default();
  // The dark built-in palette.
  static Theme builtin_dark();
};

namespace theme {

enum class Appearance { Light, Dark };

// A window's light or dark appearance, from its palette.
Appearance window_appearance(const QWidget* window);

// Builds the Theme for the selected theme and the appearance and installs it.
void resolve_theme(Appearance appearance);

}  // namespace theme

}  // namespace kova
