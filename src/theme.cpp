#include "theme.h"

#include <QPalette>
#include <QWidget>

#include "framework/app.h"

namespace kova {

Theme Theme::builtin_default() { return Theme{"kova-default", false}; }

Theme Theme::builtin_dark() { return Theme{"kova-default", true}; }

namespace theme {

Appearance window_appearance(const QWidget* window) {
  QPalette palette = window ? window->palette() : QPalette();
  return palette.color(QPalette::Window).lightness() < 128 ? Appearance::Dark : Appearance::Light;
}

void resolve_theme(Appearance appearance) {
  auto& app = framework::App::get();
  Theme next = appearance == Appearance::Dark ? Theme::builtin_dark() : Theme::builtin_default();
  if (Theme* current = app.try_global<Theme>(); current && current->id == next.id &&
                                                 current->dark == next.dark) {
    return;
  }
  app.set_global<Theme>(next);
}

}  // namespace theme

}  // namespace kova
