/*
 * Picks the light or dark built-in theme and keeps it as an application global. A fixed mode in
 * the settings overrides the appearance passed in, and the global is replaced only when the id or
 * the darkness differs.
 */
#include "theme.h"

#include <QPalette>
#include <QWidget>

#include "framework/app.h"
#include "settings.h"

namespace kova {

Theme Theme::builtin_default() { return Theme{"kova-default", false}; }

Theme Theme::builtin_dark() { return Theme{"kova-default", true}; }

namespace theme {

Appearance window_appearance(const QWidget* window) {
  QPalette palette = window ? window->palette() : QPalette();
  // Qt lightness runs from 0 to 255, so 127 is still dark and 128 is light. A null window falls
  // back to the default palette.
  return palette.color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

void resolve_theme(Appearance appearance) {
  auto& app = framework::App::get();
  // A fixed light or dark mode wins over the window's appearance.
  if (const Settings* s = app.try_global<Settings>()) {
    if (s->theme_mode == ThemeMode::Light) appearance = Appearance::Light;
    if (s->theme_mode == ThemeMode::Dark) appearance = Appearance::Dark;
  }
  Theme next = appearance == Appearance::Dark ? Theme::builtin_dark() : Theme::builtin_default();
  if (Theme* current = app.try_global<Theme>(); current && current->id == next.id &&
                                                 current->dark == next.dark) {
    return;
  }
  app.set_global<Theme>(next);
}

}  // namespace theme

}  // namespace kova
