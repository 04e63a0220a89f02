/*
 * Makes a shareable copy of the pane services over the same driver and host, and stores the zoom
 * in the given settings, else in any installed application settings.
 */
#include "pane_view/viewport_services.h"

#include "app/settings.h"

namespace kova::window_panes {

std::shared_ptr<PaneServices> ViewportPaneServices::retain() {
  return std::make_shared<ViewportPaneServices>(driver_, host_, settings_);
}

void ViewportPaneServices::store_zoom_percent(uint32_t percent) {
  if (settings_) settings_->set_value("zoomPercent", percent, false);
  else if (auto* app = installed_settings()) app->set_value("zoomPercent", percent, true);
}

}  // namespace kova::window_panes
