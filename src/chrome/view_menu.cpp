#include "chrome/view_menu.h"

namespace kova::view_menu {

void application_menus() {
  // Windows draw their own menus in the title bar; there is no global menu bar to fill yet.
}

}  // namespace kova::view_menu
