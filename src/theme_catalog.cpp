/*
 * Installs a catalogue with the single built-in theme id as an application global.
 */
#include "theme_catalog.h"

#include "framework/app.h"

namespace kova {

void ThemeCatalog::load_builtin() {
  ThemeCatalog catalog;
  catalog.theme_ids = {"kova-default"};
  framework::App::get().set_global<ThemeCatalog>(std::move(catalog));
}

}  // namespace kova
