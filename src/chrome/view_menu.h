// The application menu model.
#pragma once

namespace kova::view_menu {

// Builds the application menus in the current language and installs them.
void application_menus();

}  // namespace kova::view_menu
